/*
 * Writes a JSON value as compact text at the end of the caller's string. appendValue walks the
 * tree recursively and sends strings and object keys through appendString, which copies clean
 * stretches in bulk and checks non-ASCII bytes as UTF-8. A failure travels up as false and may
 * leave partial text behind; appendCompactJson then cuts the string back to its earlier length.
 */
#include "editor/BridgeJson.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <cstring>

namespace kestro {

namespace {

// Whether eight bytes need no escaping and are plain ASCII.
bool plainAscii8(const unsigned char* p) {
    // Tests eight bytes in one word. Subtracting 0x20 sets the high bit of a control byte (0x0A
    // becomes 0xEA) but not of a letter (0x41 becomes 0x21), and XOR turns a searched character
    // into zero. A borrow can start only at a byte that matched, so the answer for the whole word
    // is exact.
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    uint64_t w;
    // The text may start at any address, so the word is copied rather than read through a cast
    // pointer. Byte order does not matter, as each byte gets the same tests.
    std::memcpy(&w, p, 8);
    auto hasZero = [](uint64_t v) { return (v - ones) & ~v & highs; };
    const uint64_t control = (w - ones * 0x20) & ~w & highs;
    return ((w & highs) | control | hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\'))) == 0;
}

// Length of the valid UTF-8 sequence at p (first byte >= 0x80), or 0.
size_t utf8Length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    // The bound is checked before the byte is read, so a sequence cut off at the end of the text
    // yields 0.
    auto cont = [&](size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    // C0 and C1 could only begin overlong forms, so two-byte sequences start at C2.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0)) return 0;  // overlong, surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90)) return 0;  // overlong, beyond U+10FFFF
        return 4;
    }
    return 0;
}

bool appendString(std::string& out, const std::string& s) {
    static const char* hex = "0123456789abcdef";
    // Room for some escapes and what follows, so a long text is not copied again.
    if (s.size() > 4096) out.reserve(out.size() + s.size() + s.size() / 16 + 256);
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    // Start of the bytes not yet copied. For a"b the a is flushed, the escaped quote follows, and
    // run moves on to b, which the last append writes. Valid multi-byte characters just advance p
    // and go out with the next flush.
    const auto* run = p;
    while (true) {
        while (end - p >= 8 && plainAscii8(p)) p += 8;
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
        if (p >= end) break;
        const unsigned char c = *p;
        if (c >= 0x80) {
            const size_t n = utf8Length(p, end);
            if (n == 0) return false;
            p += n;
            continue;
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        run = ++p;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    out += '"';
    return true;
}

template <typename Int>
void appendInteger(std::string& out, Int value) {
    // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
    // room.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

bool appendValue(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: out += "null"; return true;
    case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return true;
    case nlohmann::json::value_t::number_integer: appendInteger(out, value.get<int64_t>()); return true;
    // Kept apart from the signed case so that values above 9223372036854775807 come out unchanged.
    case nlohmann::json::value_t::number_unsigned: appendInteger(out, value.get<uint64_t>()); return true;
    case nlohmann::json::value_t::string: return appendString(out, value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            if (!appendValue(out, element)) return false;
        }
        out += ']';
        return true;
    }
    case nlohmann::json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            if (!first) out += ',';
            first = false;
            if (!appendString(out, key)) return false;
            out += ':';
            if (!appendValue(out, element)) return false;
        }
        out += '}';
        return true;
    }
    default:
        // Floats (and the rarer kinds) in the library's own spelling.
        try {
            // The strict handler throws on invalid UTF-8, which becomes false here like the other
            // failures.
            out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        } catch (const nlohmann::json::exception&) {
            return false;
        }
        return true;
    }
}

} // namespace

bool appendCompactJson(std::string& out, const nlohmann::json& value) {
    const size_t mark = out.size();
    if (appendValue(out, value)) return true;
    out.resize(mark);
    return false;
}

} // namespace kestro
