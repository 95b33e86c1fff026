#pragma once

#include "model/TextEdits.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// Counts reported by the editor page; what counts as a word is the page's call.
struct DocStats {
    int64_t chars = 0;
    int64_t words = 0;
    int64_t lines = 0;

    bool operator==(const DocStats&) const = default;
};

// One heading of the page's outline. `pos` is the page's own position and only
// ever goes back to it in "scrollTo".
struct DocOutlineItem {
    int64_t level = 0;
    std::string text;
    int64_t pos = 0;

    bool operator==(const DocOutlineItem&) const = default;
};

// A report of edits: what changed since the page's last report, with the new
// length and the check of the text (see TextEdits.h).
struct ContentEdits {
    std::vector<TextEdit> edits;
    size_t length16 = 0;
    uint32_t check = 0;
};

} // namespace kestro
