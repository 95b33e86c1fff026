/*
 * Fills placeholders in log lines and hands the lines to one process-wide sink, guarded by a
 * mutex.
 */
#include "platform/Log.h"

#include <cstdio>
#include <mutex>

namespace kestro::Log {

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
Sink& currentSink() {
    static Sink sink;
    return sink;
}
} // namespace

std::string format(std::string_view pattern, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(pattern.size() + 16);
    size_t next = 0;
    size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == '%' && next < args.size()) {
            if (pattern.compare(i, 2, "%@") == 0) {
                // Inserted text is not scanned again, so a "%@" inside an argument stays.
                out += args[next++];
                i += 2;
                continue;
            }
            if (pattern.compare(i, 4, "%llu") == 0) {
                out += args[next++];
                i += 4;
                continue;
            }
        }
        out += pattern[i++];
    }
    return out;
}

void setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    currentSink() = std::move(sink);
}

void write(const std::string& line) {
    // The sink is copied under the lock but called outside it, so a sink that itself logs or calls
    // setSink does not deadlock. A replaced sink may therefore still receive a line already under
    // way.
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        sink(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

} // namespace kestro::Log
