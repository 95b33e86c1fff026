#include "model/TextEdits.h"

#include "model/Utf8.h"

#include <algorithm>
#include <cstring>

namespace kestro {

namespace {

// Units are counted byte by byte: every byte that is not a continuation byte
// starts a character (one unit), and a four-byte lead adds the second half of
// its surrogate pair. For valid UTF-8 that is exactly the UTF-16 length.
inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
inline size_t unitsOfLead(unsigned char c) { return isContinuation(c) ? 0 : (c >= 0xF0 ? 2 : 1); }

// Units in the eight bytes at p, a word at a time.
inline size_t unitsIn8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    constexpr uint64_t ones = 0x0101010101010101ULL;
    // A continuation byte is 10xxxxxx: bit 7 set and bit 6 clear.
    const uint64_t continuation = (w >> 7) & ~(w >> 6) & ones;
    // A four-byte lead is 11110xxx: bits 7..4 all set (0xF8 and above never occur in UTF-8).
    const uint64_t four = (w >> 7) & (w >> 6) & (w >> 5) & (w >> 4) & ones;
    return 8 - static_cast<size_t>(__builtin_popcountll(continuation)) + static_cast<size_t>(__builtin_popcountll(four));
}

// Where each edit's removed range lies in the text before, in bytes.
struct ByteRange {
    size_t from;
    size_t to;
};

std::optional<std::vector<ByteRange>> byteRanges(std::string_view text, size_t length16,
                                                 const std::vector<TextEdit>& edits, Utf16Mark mark) {
    std::vector<ByteRange> ranges;
    ranges.reserve(edits.size());
    if (mark.unit > length16 || mark.byte > text.size()) mark = {};
    size_t last = 0;
    for (const auto& edit : edits) {
        if (edit.from > edit.to || edit.to > length16 || edit.from < last) return std::nullopt;
        Utf16Mark start = mark.unit <= edit.from ? mark : Utf16Mark{};
        auto from = Utf16::byteOfUnit(text, edit.from, start);
        if (!from) return std::nullopt;
        auto to = Utf16::byteOfUnit(text, edit.to, {*from, edit.from});
        if (!to) return std::nullopt;
        ranges.push_back({*from, *to});
        mark = {*to, edit.to};
        last = edit.to;
    }
    return ranges;
}

struct Fnv {
    uint32_t hash = 2166136261u;
    void add(uint32_t unit) { hash = (hash ^ unit) * 16777619u; }
};

// Feeds the UTF-16 units of text[from, to) (whole characters) to the hash.
void hashUnits(Fnv& fnv, std::string_view text, size_t from, size_t to) {
    std::string_view part = text.substr(from, to - from);
    for (size_t i = 0; i < part.size();) {
        const char32_t c = Utf8::next(part, i);
        if (c > 0xFFFF) {
            fnv.add(0xD800 + ((c - 0x10000) >> 10));
            fnv.add(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            fnv.add(c);
        }
    }
}

// The byte that starts the context before `byte`: whole characters back until
// at least `units` units are covered, or the start.
size_t contextBefore(std::string_view text, size_t byte, size_t units) {
    size_t covered = 0;
    while (byte > 0 && covered < units) {
        size_t start = byte - 1;
        while (start > 0 && byte - start < 4 && isContinuation(static_cast<unsigned char>(text[start]))) --start;
        covered += std::max<size_t>(1, unitsOfLead(static_cast<unsigned char>(text[start])));
        byte = start;
    }
    return byte;
}

// The byte that ends the context after `byte`.
size_t contextAfter(std::string_view text, size_t byte, size_t units) {
    size_t covered = 0;
    while (byte < text.size() && covered < units) {
        covered += std::max<size_t>(1, unitsOfLead(static_cast<unsigned char>(text[byte])));
        ++byte;
        while (byte < text.size() && isContinuation(static_cast<unsigned char>(text[byte]))) ++byte;
    }
    return byte;
}

// The check over the inserted ranges of the text after, given in bytes.
uint32_t checkOf(std::string_view after, const std::vector<ByteRange>& inserted) {
    Fnv fnv;
    for (const auto& range : inserted) {
        hashUnits(fnv, after, contextBefore(after, range.from, Utf16::checkContext),
                  contextAfter(after, range.to, Utf16::checkContext));
    }
    return fnv.hash;
}

// Where each edit's inserted text lands in the text after.
std::vector<ByteRange> insertedRanges(const std::vector<ByteRange>& removed, const std::vector<TextEdit>& edits) {
    std::vector<ByteRange> out;
    out.reserve(edits.size());
    ptrdiff_t shift = 0;
    for (size_t i = 0; i < edits.size(); ++i) {
        const size_t start = static_cast<size_t>(static_cast<ptrdiff_t>(removed[i].from) + shift);
        out.push_back({start, start + edits[i].text.size()});
        shift += static_cast<ptrdiff_t>(edits[i].text.size()) - static_cast<ptrdiff_t>(removed[i].to - removed[i].from);
    }
    return out;
}

// Few edits are made in place; many (a replace of every match) in one pass.
constexpr size_t inPlaceEdits = 4;

} // namespace

size_t Utf16::length(std::string_view utf8) {
    size_t units = 0;
    size_t i = 0;
    for (; i + 8 <= utf8.size(); i += 8) units += unitsIn8(utf8.data() + i);
    for (; i < utf8.size(); ++i) units += unitsOfLead(static_cast<unsigned char>(utf8[i]));
    return units;
}

std::optional<size_t> Utf16::byteOfUnit(std::string_view utf8, size_t unit, Utf16Mark from) {
    if (from.unit > unit || from.byte > utf8.size()) from = {};
    size_t byte = from.byte;
    size_t at = from.unit;
    // Whole words while they cannot reach the unit (eight bytes hold at most eight units).
    while (at + 8 < unit && byte + 8 <= utf8.size()) {
        at += unitsIn8(utf8.data() + byte);
        byte += 8;
    }
    // A word may have ended inside a character whose lead was counted.
    while (byte < utf8.size() && isContinuation(static_cast<unsigned char>(utf8[byte]))) ++byte;
    while (at < unit) {
        if (byte >= utf8.size()) return std::nullopt;
        at += unitsOfLead(static_cast<unsigned char>(utf8[byte]));
        ++byte;
        while (byte < utf8.size() && isContinuation(static_cast<unsigned char>(utf8[byte]))) ++byte;
    }
    // Past it: the unit is the second half of a pair.
    if (at != unit) return std::nullopt;
    return byte;
}

uint32_t editsCheck(std::string_view after, const std::vector<TextEdit>& edits) {
    std::vector<ByteRange> inserted;
    ptrdiff_t shift = 0;
    Utf16Mark mark;
    for (const auto& edit : edits) {
        const size_t unit = static_cast<size_t>(static_cast<ptrdiff_t>(edit.from) + shift);
        auto byte = Utf16::byteOfUnit(after, unit, mark);
        if (!byte) return 0;
        inserted.push_back({*byte, *byte + edit.text.size()});
        mark = {*byte, unit};
        shift += static_cast<ptrdiff_t>(Utf16::length(edit.text)) - static_cast<ptrdiff_t>(edit.to - edit.from);
    }
    return checkOf(after, inserted);
}

EditOutcome applyEdits(std::string& text, size_t& length16, const std::vector<TextEdit>& edits, size_t expectLength16,
                       uint32_t expectCheck, Utf16Mark& mark) {
    auto removed = byteRanges(text, length16, edits, mark);
    if (!removed) return EditOutcome::outOfRange;
    size_t newLength = length16;
    for (const auto& edit : edits) newLength = newLength - (edit.to - edit.from) + Utf16::length(edit.text);
    if (newLength != expectLength16) return EditOutcome::lengthMismatch;

    std::vector<std::string> taken;
    std::string before;
    if (edits.size() <= inPlaceEdits) {
        // Back to front, so the earlier ranges stay where they are.
        taken.resize(edits.size());
        for (size_t i = edits.size(); i-- > 0;) {
            taken[i] = text.substr(removed->at(i).from, removed->at(i).to - removed->at(i).from);
            text.replace(removed->at(i).from, removed->at(i).to - removed->at(i).from, edits[i].text);
        }
    } else {
        std::string after;
        after.reserve(text.size());
        size_t at = 0;
        for (size_t i = 0; i < edits.size(); ++i) {
            after.append(text, at, removed->at(i).from - at);
            after += edits[i].text;
            at = removed->at(i).to;
        }
        after.append(text, at, std::string::npos);
        before.swap(text);
        text.swap(after);
    }

    const auto inserted = insertedRanges(*removed, edits);
    if (checkOf(text, inserted) != expectCheck) {
        if (edits.size() <= inPlaceEdits) {
            for (size_t i = edits.size(); i-- > 0;)
                text.replace(inserted[i].from, inserted[i].to - inserted[i].from, taken[i]);
        } else {
            text.swap(before);
        }
        return EditOutcome::checkMismatch;
    }
    length16 = newLength;
    // The text before the first edit is as it was.
    mark = edits.empty() ? mark : Utf16Mark{removed->front().from, edits.front().from};
    return EditOutcome::applied;
}

} // namespace kestro
