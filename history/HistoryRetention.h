#pragma once

#include <cstdint>
#include <vector>

namespace kestro {

// How long versions are kept, and how much disk they may take.
struct HistoryRetention {
    static constexpr int64_t hourMs = 3600 * 1000;
    static constexpr int64_t dayMs = 24 * hourMs;

    int64_t keepAllForMs = dayMs;        // every version younger than this
    int64_t hourlyForMs = 7 * dayMs;     // then the newest of each hour
    int64_t dailyForMs = 90 * dayMs;     // then the newest of each day; older ones go
    uint64_t maxBytes = 1ull << 30;      // the oldest versions go first beyond this

    // Which of one document's versions to keep at nowMs. times are the
    // versions' times in milliseconds, oldest first; the result says, for each,
    // whether it stays.
    std::vector<bool> keep(const std::vector<int64_t>& times, int64_t nowMs) const;
};

} // namespace kestro
