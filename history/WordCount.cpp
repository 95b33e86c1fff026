/*
 * Counts words in one forward pass over UTF-8 text, sorting each code point into separator, CJK or
 * other. A single flag remembers whether the pass is inside a run of other characters, so a run is
 * counted at its first character and no text is copied.
 */
#include "history/WordCount.h"

#include "model/Utf8.h"

namespace kestro {

namespace {

bool isCjk(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2FA1F) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

bool isSeparator(char32_t c) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return true;
    if (c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
        c == 0x205F || c == 0xFEFF)
        return true;
    // Ideographic space and CJK punctuation (、。「」…), full-width punctuation.
    if (c >= 0x3000 && c <= 0x303F) return true;
    if ((c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
        (c >= 0xFF5B && c <= 0xFF65))
        return true;
    return false;
}

} // namespace

uint64_t countWords(std::string_view text) {
    uint64_t words = 0;
    bool inWord = false;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c;
        // ASCII skips the decoder. Both branches must move i forward, or the loop would not end.
        if (b < 0x80) {
            c = b;
            ++i;
        } else {
            c = Utf8::next(text, i);
        }
        if (isSeparator(c)) {
            inWord = false;
        } else if (isCjk(c)) {
            // "ab中cd" gives 3: the run ab, the character itself, and cd, which counts anew because
            // the flag is cleared here.
            ++words;
            inWord = false;
        } else if (!inWord) {
            ++words;
            inWord = true;
        }
    }
    return words;
}

} // namespace kestro
