#include "search/TextMatches.h"

#include <cstring>

namespace kestro {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

uint32_t utf16Length(std::string_view text) {
    constexpr uint64_t high = 0x8080808080808080ULL;
    constexpr uint64_t ones = 0x0101010101010101ULL;
    uint32_t units = 0;
    size_t i = 0;
    // Eight bytes at a time: a unit per byte that is no continuation (10xxxxxx),
    // one more per four-byte lead (11110xxx); each test leaves one bit per byte,
    // summed by the multiplication.
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if ((w & high) == 0) {
            units += 8;
            continue;
        }
        const uint64_t continuations = w & ~(w << 1) & high;
        const uint64_t fourByteLeads = w & (w << 1) & (w << 2) & (w << 3) & high;
        units += 8 - static_cast<uint32_t>(((continuations >> 7) * ones) >> 56);
        units += static_cast<uint32_t>(((fourByteLeads >> 7) * ones) >> 56);
    }
    for (char c : text.substr(i)) {
        const auto b = static_cast<unsigned char>(c);
        // One unit per scalar, two for those beyond the BMP (4-byte leads).
        units += (b & 0xC0) != 0x80;
        units += b >= 0xF0;
    }
    return units;
}

SearchMatch MatchCollector::match(const LineMatch& m) {
    size_t visibleEnd = m.lineEnd;
    if (visibleEnd > m.lineStart && text_[visibleEnd - 1] == '\r') --visibleEnd;

    if (m.lineStart != lineStart_ || m.start < counted_) {
        lineStart_ = m.lineStart;
        counted_ = m.lineStart;
        units_ = 0;
    }
    units_ += utf16Length(text_.substr(counted_, m.start - counted_));
    counted_ = m.start;

    size_t from = m.lineStart;
    size_t to = visibleEnd;
    if (to - from > WorkspaceSearch::maxPreviewBytes) {
        if (m.start > from + WorkspaceSearch::previewLeadBytes) from = m.start - WorkspaceSearch::previewLeadBytes;
        while (from < m.start && continuation(text_[from])) ++from;
        to = std::min(visibleEnd, from + WorkspaceSearch::maxPreviewBytes);
        while (to > from && to < visibleEnd && continuation(text_[to])) --to;
    }
    const size_t matchEnd = std::min(m.end, to);

    // The windows of a long line's matches overlap: the text stored last is
    // the end of previews_, and grows by what the next window adds.
    if (stored_ && from >= storedFrom_ && from <= storedTo_) {
        if (to > storedTo_) {
            previews_.append(text_.data() + storedTo_, to - storedTo_);
            storedTo_ = to;
        }
    } else {
        storedAt_ = previews_.size();
        storedFrom_ = from;
        storedTo_ = to;
        stored_ = true;
        previews_.append(text_.data() + from, to - from);
    }
    const std::string_view preview = text_.substr(from, to - from);

    SearchMatch out;
    out.line = static_cast<uint32_t>(m.lineNumber);
    out.offset = static_cast<uint32_t>(m.start);
    out.length = static_cast<uint32_t>(m.end - m.start);
    out.column = units_;
    out.previewOffset = static_cast<uint32_t>(from - m.lineStart);
    out.previewAt = static_cast<uint32_t>(storedAt_ + (from - storedFrom_));
    out.previewLength = static_cast<uint8_t>(to - from);
    out.start = static_cast<uint8_t>(m.start - from);
    out.end = static_cast<uint8_t>(std::max(matchEnd, m.start) - from);
    // An uncut line's preview starts where the column was counted from.
    out.start16 = static_cast<uint8_t>(from == m.lineStart ? units_ : utf16Length(preview.substr(0, out.start)));
    out.end16 = static_cast<uint8_t>(out.start16 + utf16Length(preview.substr(out.start, out.end - out.start)));
    return out;
}

} // namespace kestro
