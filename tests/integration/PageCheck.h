#pragma once
// Checks and main-loop waits shared by the integration programs that drive the
// real pages: each check prints one line, and failures() counts the failed ones.

#include "editor/DocStats.h"
#include "model/TextEdits.h"

#include <glib.h>

#include <cstdio>
#include <functional>
#include <string>

namespace kestro::pagecheck {

inline int& failures() {
    static int count = 0;
    return count;
}

inline void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    if (!ok) ++failures();
}

// Runs the main loop until done() holds or boundMs have passed; true if it held.
inline bool spinUntil(const std::function<bool()>& done, int boundMs) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(boundMs) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        if (!done()) g_usleep(1000);
    }
    return true;
}

// The page's edits applied to the text last reported, as the window applies
// them; false (and a failed check) when they do not fit it.
inline bool applyReported(std::string& text, const ContentEdits& edits) {
    size_t length = Utf16::length(text);
    Utf16Mark mark;
    const bool ok = applyEdits(text, length, edits.edits, edits.length16, edits.check, mark) == EditOutcome::applied;
    check(ok, "the page's edits fit the text it reported before");
    return ok;
}

// Runs the main loop for ms milliseconds.
inline void spinFor(int ms) {
    const gint64 until = g_get_monotonic_time() + static_cast<gint64>(ms) * 1000;
    while (g_get_monotonic_time() < until) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
}

} // namespace kestro::pagecheck
