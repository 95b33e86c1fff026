/*
 * Walks one document's times from newest to oldest and picks by age alone: young ones all stay,
 * older ones only as the first met in their hour or day, and the rest go.
 */
#include "history/HistoryRetention.h"

#include <cstddef>

namespace kestro {

namespace {
// Rounds down where / rounds toward zero, so times before 1970 fall in full-width buckets too:
// floorDiv(-1, hourMs) is -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
} // namespace

std::vector<bool> HistoryRetention::keep(const std::vector<int64_t>& times, int64_t nowMs) const {
    std::vector<bool> kept(times.size(), false);
    // Newest first, so the first version met in an hour or a day is the one kept.
    bool haveBucket = false;
    int64_t lastBucket = 0, lastWidth = 0;
    for (size_t i = times.size(); i-- > 0;) {
        int64_t age = nowMs - times[i];
        int64_t width;
        if (age < keepAllForMs) {
            kept[i] = true;
            continue;
        } else if (age < hourlyForMs) {
            width = hourMs;
        } else if (age < dailyForMs) {
            width = dayMs;
        } else {
            continue;
        }
        int64_t bucket = floorDiv(times[i], width);
        // Widths must match as well, because an hour's number and a day's number can be equal for
        // different spans.
        if (haveBucket && width == lastWidth && bucket == lastBucket) continue;
        kept[i] = true;
        haveBucket = true;
        lastBucket = bucket;
        lastWidth = width;
    }
    return kept;
}

} // namespace kestro
