/*
 * Request and answer are tied by a token: run() compares it with the shared counter before asking
 * and again in the completion, so an advance() in between drops the answer.
 */
#include "model/TextHandoff.h"

namespace kestro {

TextHandoff::TextHandoff() : state_(std::make_shared<State>()) {}
TextHandoff::~TextHandoff() = default;

uint64_t TextHandoff::generation() const { return state_->generation; }
void TextHandoff::setGeneration(uint64_t generation) { state_->generation = generation; }
uint64_t TextHandoff::advance() { return ++state_->generation; }

void TextHandoff::run(uint64_t token, const Request& request, Action action) {
    if (token != state_->generation || !request) return;
    std::weak_ptr<State> weak = state_;
    request([weak, token, action = std::move(action)](const std::string& text) {
        // Locking keeps the counter alive until the action returns.
        auto state = weak.lock();
        if (!state || state->generation != token) return;
        if (action) action(text);
    });
}

} // namespace kestro
