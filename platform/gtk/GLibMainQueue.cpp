/*
 * Runs posted and delayed callbacks on GLib's default main context. Each callback is moved to the
 * heap and given to a GLib source with a destroy function, so it is freed when the source goes. A
 * delayed call also shares its state with the returned handle, which can cancel it.
 */
#include "platform/gtk/GLibMainQueue.h"

#include <glib.h>

#include <atomic>

namespace kestro {

namespace {

struct PostedCall {
    std::function<void()> fn;
};

gboolean runPosted(gpointer data) {
    auto* call = static_cast<PostedCall*>(data);
    call->fn();
    return G_SOURCE_REMOVE;
}

void freePosted(gpointer data) { delete static_cast<PostedCall*>(data); }

// Shared between the handle and the GLib source so that either side may go first.
struct TimerState {
    std::function<void()> fn;
    guint sourceId = 0;
    bool active = true;
};

class GLibTimer final : public Timer {
public:
    explicit GLibTimer(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
    void cancel() override {
        if (!state_->active) return;
        state_->active = false;
        if (state_->sourceId != 0) {
            // Removing the source runs freeTimer, which drops the source's reference; state_ keeps
            // the state alive for the next line.
            g_source_remove(state_->sourceId);
            state_->sourceId = 0;
        }
    }
    bool isActive() const override { return state_->active; }

private:
    std::shared_ptr<TimerState> state_;
};

gboolean fireTimer(gpointer data) {
    auto state = *static_cast<std::shared_ptr<TimerState>*>(data);
    state->sourceId = 0;
    if (state->active) {
        // Cleared before the call, so inside fn isActive() is already false and cancel() does
        // nothing.
        state->active = false;
        // Moved out so that the captures go when the call ends, not when the last handle does.
        auto fn = std::move(state->fn);
        fn();
    }
    return G_SOURCE_REMOVE;
}

void freeTimer(gpointer data) { delete static_cast<std::shared_ptr<TimerState>*>(data); }

} // namespace

void GLibMainQueue::post(std::function<void()> fn) {
    // g_main_context_invoke would run at once when called on the main thread;
    // posting must always defer, so add an idle source instead.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runPosted, new PostedCall{std::move(fn)}, freePosted);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

std::shared_ptr<Timer> GLibMainQueue::after(int64_t delayMs, std::function<void()> fn) {
    auto state = std::make_shared<TimerState>();
    state->fn = std::move(fn);
    // A zero or negative delay still goes through the main loop; fn does not run inside after().
    const guint interval = delayMs <= 0 ? 0 : static_cast<guint>(delayMs);
    state->sourceId = g_timeout_add_full(G_PRIORITY_DEFAULT, interval, fireTimer,
                                         new std::shared_ptr<TimerState>(state), freeTimer);
    return std::make_shared<GLibTimer>(state);
}

int64_t GLibMainQueue::nowMs() const { return g_get_monotonic_time() / 1000; }

} // namespace kestro
