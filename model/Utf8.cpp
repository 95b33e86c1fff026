/*
 * Validation and decoding share one classifier, sequenceLength(), so isValid() accepts exactly the
 * sequences next() decodes without substituting U+FFFD. lowerCased() validates first and picks its
 * path from the result: ICU for valid text, the ASCII-only fallback for the rest.
 */
#include "model/Utf8.h"

#include "platform/AsciiCase.h"

#include <cstring>

namespace kestro::Utf8 {

namespace {

// Length of the valid sequence starting at p (at most end - p bytes), or 0.
inline size_t sequenceLength(const unsigned char* p, const unsigned char* end) {
    unsigned char b = p[0];
    if (b < 0x80) return 1;
    size_t left = static_cast<size_t>(end - p);
    // C0 and C1 are left out as lead bytes: they could only encode values below 0x80, which fit in
    // one byte.
    if (b >= 0xC2 && b <= 0xDF) return (left >= 2 && (p[1] & 0xC0) == 0x80) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        if (b == 0xE0 && p[1] < 0xA0) return 0;   // overlong
        if (b == 0xED && p[1] >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
        if (b == 0xF0 && p[1] < 0x90) return 0;   // overlong
        if (b == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

} // namespace

bool isValid(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // Skip ASCII eight bytes at a time; most text is mostly ASCII.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            // A set high bit in one of the eight bytes sends the word to the stepwise code below,
            // whatever the byte order.
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        // The skip can stop exactly at the end, where *p must not be read.
        if (p >= end) break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        size_t n = sequenceLength(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

// Needs i < bytes.size(), since the lead byte is read before any length check.
char32_t next(std::string_view bytes, size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i;
    const auto* end = reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size();
    size_t n = sequenceLength(p, end);
    char32_t c;
    switch (n) {
    case 1: c = p[0]; break;
    // For example C3 A9: 0x03 << 6 is 0xC0, plus 0x29 gives U+00E9.
    case 2: c = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu); break;
    case 3: c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu); break;
    case 4: c = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu); break;
    default: i += 1; return 0xFFFD;
    }
    i += n;
    return c;
}

} // namespace kestro::Utf8

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kestro::Utf8 {

std::string lowerCased(std::string_view text) {
    if (!isValid(text)) return asciiLower(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The result may differ in byte length (U+0130 grows from two bytes to three), so offsets into
    // text don't carry over.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace kestro::Utf8
