/*
 * Turns JSON text into nlohmann values and back. Reading is a recursive descent over one cursor
 * shared by the parser's methods: the method for a value starts on its first byte and leaves the
 * cursor just past it on success, while a failure at any depth ends the whole parse without a
 * value. Writing walks the value recursively and appends to the caller's string, which is cut back
 * to its old length on failure. Both directions share the eight-byte ASCII scan and the UTF-8
 * check, so they can copy text in runs.
 */
#include "platform/JsonText.h"

#include "platform/Utf8Append.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <cstring>

namespace kestro {

namespace {

// Bounds the recursion, since a nested container costs stack frames. The outermost container is
// level 1, so 512 nested arrays parse and the 513th opening bracket is refused.
constexpr int maxDepth = 512;

// Whether eight bytes hold no quote, backslash, control or non-ASCII byte:
// plain ASCII that JSON strings carry as it is, read and written alike.
bool plainAscii8(const unsigned char* p) {
    // These constants repeat one byte eight times, so one subtraction or XOR works on eight bytes
    // at once and a match shows as a byte's top bit. A borrow can only mark bytes above one that
    // really matched, so the yes-or-no answer stays exact even where the marked positions are not.
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    uint64_t w;
    // Reads from any alignment; byte order does not matter, as the test only asks whether some
    // byte matches. The caller must have eight bytes left.
    std::memcpy(&w, p, 8);
    auto hasZero = [](uint64_t v) { return (v - ones) & ~v & highs; };
    // A tab gives 0x09 - 0x20 = 0xE9, whose top bit is set, so it is marked; a space gives 0x00
    // and passes.
    const uint64_t control = (w - ones * 0x20) & ~w & highs;
    return ((w & highs) | control | hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\'))) == 0;
}

// Length of the valid UTF-8 sequence at p (first byte >= 0x80), or 0.
size_t utf8Length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    // The bound is tested first, so a sequence cut off by the end of the text counts as invalid
    // and is not read past.
    auto cont = [&](size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        // The second byte settles both cases: E0 9F BF would be U+07FF, which fits in two bytes,
        // and ED A0 80 would be U+D800.
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0)) return 0;  // overlong, surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90)) return 0;  // overlong, beyond U+10FFFF
        return 4;
    }
    // What remains are stray continuation bytes (0x80 to 0xBF), the leads 0xC0 and 0xC1, which
    // could only spell ASCII in two bytes, and 0xF5 upwards, which lies beyond U+10FFFF.
    return 0;
}

// Good for one text: the cursor is not reset. The text is viewed, not copied, so it must outlive
// the parser; strings in the result are copies.
class Parser {
public:
    explicit Parser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    std::optional<nlohmann::json> parseDocument() {
        nlohmann::json value;
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;  // a byte-order mark
        skipSpace();
        if (!parseValue(value, 0)) return std::nullopt;
        skipSpace();
        // One value makes the whole document, so "1 2" fails here.
        if (p_ != end_) return std::nullopt;
        return value;
    }

private:
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // Compares just the word's own letters: "truex" gets through here and fails in the caller,
    // where the x is neither a comma, a closing bracket nor the end.
    bool literal(const char* word, size_t length) {
        if (static_cast<size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) return false;
        p_ += length;
        return true;
    }

    // The first byte picks the kind of value; an unknown one goes to parseNumber, which refuses
    // it. The depth passed in is that of the enclosing container, 0 at the top.
    bool parseValue(nlohmann::json& out, int depth) {
        if (p_ >= end_) return false;
        switch (*p_) {
        case '{': return parseObject(out, depth + 1);
        case '[': return parseArray(out, depth + 1);
        case '"': {
            std::string s;
            if (!parseString(s)) return false;
            out = std::move(s);
            return true;
        }
        case 't':
            if (!literal("true", 4)) return false;
            out = true;
            return true;
        case 'f':
            if (!literal("false", 5)) return false;
            out = false;
            return true;
        case 'n':
            if (!literal("null", 4)) return false;
            out = nullptr;
            return true;
        default: return parseNumber(out);
        }
    }

    bool parseObject(nlohmann::json& out, int depth) {
        if (depth > maxDepth) return false;
        ++p_;
        out = nlohmann::json::object();
        // The reference holds through the loop because out is not assigned again; members are
        // parsed into a value of their own and then moved in.
        auto& object = out.get_ref<nlohmann::json::object_t&>();
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        while (true) {
            skipSpace();
            // This also refuses a trailing comma: after the comma in {"a":1,} comes a brace, not a
            // quote.
            if (p_ >= end_ || *p_ != '"') return false;
            std::string key;
            if (!parseString(key)) return false;
            skipSpace();
            if (p_ >= end_ || *p_ != ':') return false;
            ++p_;
            skipSpace();
            nlohmann::json value;
            if (!parseValue(value, depth)) return false;
            object.insert_or_assign(std::move(key), std::move(value));  // the last of duplicate keys wins
            skipSpace();
            if (p_ >= end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != '}') return false;
            ++p_;
            return true;
        }
    }

    bool parseArray(nlohmann::json& out, int depth) {
        if (depth > maxDepth) return false;
        ++p_;
        out = nlohmann::json::array();
        auto& array = out.get_ref<nlohmann::json::array_t&>();
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        while (true) {
            skipSpace();
            // The element is created first and parsed in place. Nested parsing touches only that
            // element, so the reference from back() holds. In [1,] the bracket after the comma
            // reaches parseNumber, which fails the parse.
            array.emplace_back();
            if (!parseValue(array.back(), depth)) return false;
            skipSpace();
            if (p_ >= end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']') return false;
            ++p_;
            return true;
        }
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Leaves the cursor alone unless all four digits are good. For "00e9" the value grows as 0, 0,
    // 14, 233.
    bool readHex4(uint32_t& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = hex(p_[i]);
            if (v < 0) return false;
            out = out * 16 + static_cast<uint32_t>(v);
        }
        p_ += 4;
        return true;
    }

    // Bytes up to the closing quote, so a long text is allocated once instead of
    // growing through copies; an upper bound of what the string decodes to.
    size_t spanToClosingQuote() const {
        // Expects the cursor just past the opening quote. A quote closes the string only after an
        // even number of backslashes: in a\"b" the first quote has one before it and is skipped,
        // the second has none, so the result is 4 bytes for 3 decoded characters.
        const char* q = p_;
        while (q < end_) {
            q = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end_ - q)));
            if (!q) break;
            size_t backslashes = 0;
            for (const char* b = q; b > p_ && b[-1] == '\\'; --b) ++backslashes;
            if (backslashes % 2 == 0) return static_cast<size_t>(q - p_);
            ++q;
        }
        // Without a closing quote the rest of the text is still an upper bound, and parseString
        // then fails on it.
        return static_cast<size_t>(end_ - p_);
    }

    // Copies late: run marks the first byte not yet in out, while p moves ahead over ASCII and
    // valid UTF-8 alike. The run is flushed only at an escape, a quote or a control byte, so text
    // without escapes is appended in one piece. On failure out may hold part of the string.
    bool parseString(std::string& out) {
        ++p_;  // opening quote
        if (end_ - p_ > 64) out.reserve(spanToClosingQuote());
        const auto* p = reinterpret_cast<const unsigned char*>(p_);
        const auto* end = reinterpret_cast<const unsigned char*>(end_);
        const auto* run = p;
        while (true) {
            // Plain ASCII goes in runs, eight bytes at a time where possible; this
            // loop is where big texts spend their time.
            while (end - p >= 8 && plainAscii8(p)) p += 8;
            while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
            // Running out of bytes here means that the closing quote never came.
            if (p >= end) return false;
            const unsigned char c = *p;
            if (c >= 0x80) {
                const size_t n = utf8Length(p, end);
                if (n == 0) return false;
                p += n;
                continue;
            }
            out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
            if (c == '"') {
                p_ = reinterpret_cast<const char*>(p + 1);
                return true;
            }
            if (c < 0x20) return false;
            // An escape.
            if (p + 1 >= end) return false;
            // The shared cursor moves past the backslash and its letter before the switch, because
            // readHex4 reads from it; p and run are reloaded from it afterwards.
            p_ = reinterpret_cast<const char*>(p + 2);
            switch (p[1]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t cp;
                if (!readHex4(cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low;
                    const char* save = p_;
                    if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' && (p_ += 2, readHex4(low)) && low >= 0xDC00 &&
                        low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        p_ = save;
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                Utf8::append(out, static_cast<char32_t>(cp));
                break;
            }
            default: return false;
            }
            p = reinterpret_cast<const unsigned char*>(p_);
            run = p;
        }
    }

    // Whether a well-formed, non-zero JSON number is smaller than 1 in magnitude,
    // from the place of its first significant digit and its exponent: "0.9e311"
    // is big although it starts with "0", "1000e-2" is not small although its
    // exponent is negative.
    static bool belowOne(std::string_view number) {
        int64_t place = 0;       // decimal place of the first significant digit
        bool found = false;
        int64_t digitsBefore = 0;  // integer digits from the first significant one
        size_t i = number[0] == '-' ? 1 : 0;
        for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
            if (found || number[i] != '0') {
                found = true;
                ++digitsBefore;
            }
        }
        // "1000e-2" has four integer digits, so place is 3 and 3 - 2 = 1 is not below one. "0.05"
        // takes the other branch, which counts down to -2. For "0.9e311" the sum is -1 + 311 =
        // 310.
        if (found) {
            place = digitsBefore - 1;
        } else if (i < number.size() && number[i] == '.') {
            for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
                --place;
                if (number[i] != '0') {
                    found = true;
                    break;
                }
            }
        }
        if (!found) return true;  // zero itself
        const size_t e = number.find_first_of("eE");
        int64_t exponent = 0;
        if (e != std::string_view::npos) {
            size_t k = e + 1;
            const bool negative = k < number.size() && number[k] == '-';
            if (k < number.size() && (number[k] == '-' || number[k] == '+')) ++k;
            // Past a billion the sign alone decides.
            for (; k < number.size() && exponent < 1000000000; ++k) exponent = exponent * 10 + (number[k] - '0');
            if (negative) exponent = -exponent;
        }
        return place + exponent < 0;
    }

    // Checks the JSON grammar by hand before converting, since from_chars also takes spellings
    // that JSON forbids, such as "1." or "inf".
    bool parseNumber(nlohmann::json& out) {
        const char* start = p_;
        const char* q = p_;
        if (q < end_ && *q == '-') ++q;
        if (q >= end_) return false;
        // A leading zero stands alone: "01" stops after the 0, and the 1 left over makes the
        // caller fail.
        if (*q == '0') {
            ++q;
        } else if (*q >= '1' && *q <= '9') {
            while (q < end_ && *q >= '0' && *q <= '9') ++q;
        } else {
            return false;
        }
        bool integral = true;
        if (q < end_ && *q == '.') {
            integral = false;
            ++q;
            if (q >= end_ || *q < '0' || *q > '9') return false;
            while (q < end_ && *q >= '0' && *q <= '9') ++q;
        }
        if (q < end_ && (*q == 'e' || *q == 'E')) {
            integral = false;
            ++q;
            if (q < end_ && (*q == '+' || *q == '-')) ++q;
            if (q >= end_ || *q < '0' || *q > '9') return false;
            while (q < end_ && *q >= '0' && *q <= '9') ++q;
        }
        p_ = q;
        // Whole numbers with a minus are tried as int64_t, the others as uint64_t. So
        // 18446744073709551615 stays exact, while 18446744073709551616 overflows and falls through
        // to double.
        if (integral) {
            if (*start == '-') {
                int64_t v;
                auto r = std::from_chars(start, q, v);
                if (r.ec == std::errc() && r.ptr == q) {
                    out = v;
                    return true;
                }
            } else {
                uint64_t v;
                auto r = std::from_chars(start, q, v);
                if (r.ec == std::errc() && r.ptr == q) {
                    out = v;
                    return true;
                }
            }
        }
        // Fractions, exponents and integers too big for 64 bits become doubles.
        double d = 0;
        auto r = std::from_chars(start, q, d);
        if (r.ptr != q) return false;
        // Overflow and underflow arrive as the same error code, so belowOne tells them apart:
        // "1e-400" becomes 0, "-1e-400" becomes -0 and "1e400" fails.
        if (r.ec == std::errc::result_out_of_range) {
            // Too small rounds to zero; too big is refused, as infinity is no JSON value.
            if (!belowOne(std::string_view(start, static_cast<size_t>(q - start)))) return false;
            d = *start == '-' ? -0.0 : 0.0;
        }
        out = d;
        return true;
    }

    // Stays between the start of the text and end_. It is compared with end_ before a read, as a
    // string_view need not end in a null byte.
    const char* p_;
    const char* end_;
};

// --- writing ---

bool appendString(std::string& out, const std::string& s) {
    static const char* hex = "0123456789abcdef";
    // Room for some escapes and what follows, so a long text is not copied again.
    if (s.size() > 4096) out.reserve(out.size() + s.size() + s.size() / 16 + 256);
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    const auto* run = p;
    while (true) {
        while (end - p >= 8 && plainAscii8(p)) p += 8;
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
        if (p >= end) break;
        const unsigned char c = *p;
        if (c >= 0x80) {
            const size_t n = utf8Length(p, end);
            // By now out holds the opening quote and perhaps some text; appendCompactJson removes
            // them.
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
    // The longest 64-bit values take 20 characters, such as -9223372036854775808, so to_chars
    // cannot run out of room.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

bool appendValue(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: out += "null"; return true;
    case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return true;
    case nlohmann::json::value_t::number_integer: appendInteger(out, value.get<int64_t>()); return true;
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
        // The default nlohmann object is a sorted map, so members come out in key order, not in
        // the order they were read.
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
            // The strict handler makes the library throw on invalid UTF-8 instead of replacing it.
            // NaN and infinities come out as null.
            out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        } catch (const nlohmann::json::exception&) {
            return false;
        }
        return true;
    }
}

} // namespace

std::optional<nlohmann::json> parseJsonText(std::string_view text) { return Parser(text).parseDocument(); }


bool appendCompactJson(std::string& out, const nlohmann::json& value) {
    const size_t mark = out.size();
    if (appendValue(out, value)) return true;
    out.resize(mark);
    return false;
}

} // namespace kestro
