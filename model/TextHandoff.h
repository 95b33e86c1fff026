#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestro {

// Counts document transitions in the main window so that a text answer for an
// older transition is never applied to a newer one.
class TextHandoff {
public:
    using Completion = std::function<void(const std::string& text)>;
    using Request = std::function<void(Completion)>;
    using Action = std::function<void(const std::string& text)>;

    TextHandoff();
    ~TextHandoff();
    TextHandoff(const TextHandoff&) = delete;
    TextHandoff& operator=(const TextHandoff&) = delete;

    uint64_t generation() const;
    void setGeneration(uint64_t generation);
    // Starts a new transition (wrapping at 2^64) and returns its token.
    uint64_t advance();

    // Starts request if token is current; action runs with the text only if this
    // object is still alive and token is still current when the text arrives.
    void run(uint64_t token, const Request& request, Action action);

private:
    struct State {
        uint64_t generation = 0;
    };
    // Completions hold this weakly: once the handoff is gone they do nothing.
    std::shared_ptr<State> state_;
};

} // namespace kestro
