#pragma once

#include <cstdint>
#include <string_view>

namespace kestro {

// The word count shown beside a version: each CJK character (Han, kana, Hangul)
// counts as one word, and so does each run of other characters between spaces
// and CJK characters. CJK punctuation separates like a space. Text that is not
// UTF-8 is counted as best it can (each bad byte reads as U+FFFD).
uint64_t countWords(std::string_view text);

} // namespace kestro
