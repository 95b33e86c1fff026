#pragma once

#include "terminal/PTYSupport.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

class PTYSession;

// Failures of terminal sessions, with the text shown to the user.
struct PTYError {
    enum class Kind { sessionNotFound, writeFailed, forkFailed };
    Kind kind;
    std::string detail;  // the id, or the write failure's detail

    static PTYError sessionNotFound(std::string id) { return {Kind::sessionNotFound, std::move(id)}; }
    static PTYError writeFailed(std::string detail) { return {Kind::writeFailed, std::move(detail)}; }
    static PTYError forkFailed() { return {Kind::forkFailed, {}}; }
    std::string description() const;
};

struct PTYSpawnResult {
    bool success = false;
    std::string id;
    std::optional<int32_t> pid;
    std::optional<std::string> shell;
    std::optional<std::string> cwd;
    std::optional<std::string> error;

    // {"success", "id"} always; "pid", "shell", "cwd", "error" when present.
    nlohmann::json payload() const;
};

struct PTYRevealResult {
    bool success = false;
    std::optional<std::string> cwd;
    std::optional<std::string> error;
};

// The live terminal sessions of one terminal view, by id. Callable from any
// thread. The table lock is never held while a session is called.
class PTYManager {
public:
    using DataCallback = std::function<void(const std::string& id, std::string_view bytes)>;
    using ExitCallback = std::function<void(const std::string& id, int32_t code)>;

    PTYManager();
    // Ends every session still running: no shell outlives its terminal.
    ~PTYManager();
    PTYManager(const PTYManager&) = delete;
    PTYManager& operator=(const PTYManager&) = delete;

    PTYSpawnResult spawn(const std::optional<std::string>& id, const std::optional<std::string>& cwd, int cols,
                         int rows, const EnvMap& env, DataCallback onData, ExitCallback onExit);
    bool write(const std::string& id, std::string_view data);
    void resize(const std::string& id, int cols, int rows);
    // The page has taken in that many more bytes of the session's output.
    void acknowledge(const std::string& id, int64_t bytes);
    bool dispose(const std::string& id);
    void disposeAll();
    PTYRevealResult revealCwd(const std::string& id, const std::optional<std::string>& reported);
    std::optional<std::string> validatedCwd(const std::string& id, const std::optional<std::string>& reported);

    size_t sessionCount() const;
    std::shared_ptr<PTYSession> session(const std::string& id) const;

    // Waits until every disposed or ended shell has been waited for, bounded
    // by timeoutMs; for quitting without leaving processes behind.
    static bool waitForExit(int64_t timeoutMs);

    struct Registry {
        mutable std::mutex lock;
        std::map<std::string, std::shared_ptr<PTYSession>> sessions;
        int64_t sequence = 0;
    };

private:
    std::shared_ptr<Registry> registry_;
};

} // namespace kestro
