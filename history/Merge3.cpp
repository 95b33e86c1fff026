/*
 * Merges two edited texts, with or without their common base, into an ordered list of chunks that
 * covers every line of the inputs. With a base, each side is diffed against it and the base lines
 * kept by both sides act as anchors; what lies between two anchors becomes one chunk, classed by
 * which sides differ from the base. Without one, the two sides are diffed directly. Callers may
 * then set a conflict's resolution, count the ones left, and join the chunks into the merged text.
 */
#include "history/Merge3.h"

#include "history/LineDiff.h"

namespace kestro::Merge3 {

namespace {

using Lines = std::vector<std::string_view>;
// The largest size_t, so it can't equal a real line index.
constexpr size_t none = static_cast<size_t>(-1);

std::string join(const Lines& lines, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out.append(lines[i]);
    return out;
}

// For each line of a, the line of b it stays as (none when removed).
std::vector<size_t> matches(const Lines& a, const Lines& b) {
    // Kept lines get rising indexes, which lets merge walk all three texts forwards only. For x,
    // y, z against x, z the result is 0, none, 1.
    std::vector<size_t> at(a.size(), none);
    size_t i = 0, j = 0;
    for (const auto& line : LineDiff::diff(a, b)) {
        switch (line.kind) {
        case LineDiff::Line::Kind::same: at[i++] = j++; break;
        case LineDiff::Line::Kind::removed: ++i; break;
        case LineDiff::Line::Kind::added: ++j; break;
        }
    }
    return at;
}

void append(std::vector<Chunk>& out, Chunk chunk) {
    // Dropping empty chunks lets twoWay flush before every equal line without checking whether
    // anything was pending.
    if (chunk.base.empty() && chunk.ours.empty() && chunk.theirs.empty()) return;
    // Neighbouring unchanged stretches read as one.
    if (chunk.kind == Chunk::Kind::same && !out.empty() && out.back().kind == Chunk::Kind::same) {
        out.back().base += chunk.base;
        out.back().ours += chunk.ours;
        out.back().theirs += chunk.theirs;
        return;
    }
    out.push_back(std::move(chunk));
}

std::vector<Chunk> twoWay(const std::string& ours, const std::string& theirs) {
    const Lines o = linesWithBreaks(ours), t = linesWithBreaks(theirs);
    std::vector<Chunk> out;
    // Collects a run of differences: lines only in ours show up as removed, lines only in theirs
    // as added. Its base stays empty, as there is none.
    Chunk pending{Chunk::Kind::conflict, {}, {}, {}, std::nullopt};
    auto flush = [&] {
        append(out, std::move(pending));
        // The moved-from strings have no guaranteed content, so the next run starts from a fresh
        // chunk.
        pending = Chunk{Chunk::Kind::conflict, {}, {}, {}, std::nullopt};
    };
    for (const auto& line : LineDiff::diff(o, t)) {
        if (line.kind == LineDiff::Line::Kind::same) {
            flush();
            const std::string text(line.text);
            append(out, Chunk{Chunk::Kind::same, text, text, text, std::nullopt});
        } else {
            (line.kind == LineDiff::Line::Kind::removed ? pending.ours : pending.theirs).append(line.text);
        }
    }
    // Differences after the last equal line have nothing else to flush them.
    flush();
    return out;
}

} // namespace

std::string Chunk::merged() const {
    switch (kind) {
    case Kind::same:
    case Kind::ours:
    case Kind::both: return ours;
    case Kind::theirs: return theirs;
    // A resolution may be an empty string, meaning the stretch is settled as nothing. The merged
    // text is then the same as for an open conflict; only unsettled() tells them apart.
    case Kind::conflict: return resolution.value_or(std::string());
    }
    return ours;
}

std::vector<std::string_view> linesWithBreaks(std::string_view text) {
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The break is part of the line, so joining the lines gives back the exact text, and a
        // last line "b" differs from "b\n".
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::vector<Chunk> merge(const std::optional<std::string>& baseText, const std::string& ours, const std::string& theirs) {
    // An empty base is not the same as no base: with it, two differing non-empty texts become one
    // conflict as a whole, while twoWay still finds their shared lines.
    if (!baseText) return twoWay(ours, theirs);
    const Lines b = linesWithBreaks(*baseText), o = linesWithBreaks(ours), t = linesWithBreaks(theirs);
    const std::vector<size_t> inOurs = matches(b, o), inTheirs = matches(b, t);
    std::vector<Chunk> out;
    size_t i = 0, j = 0, k = 0;
    while (i < b.size() || j < o.size() || k < t.size()) {
        // Both sides kept this base line and neither has anything to place before it. If a side
        // inserted lines here, its match lies further on than j or k and the stretch below picks
        // them up.
        if (i < b.size() && inOurs[i] == j && inTheirs[i] == k) {
            const std::string line(b[i]);
            append(out, Chunk{Chunk::Kind::same, line, line, line, std::nullopt});
            ++i, ++j, ++k;
            continue;
        }
        // The next base line both sides kept ends this stretch.
        size_t next = i;
        while (next < b.size() && (inOurs[next] == none || inTheirs[next] == none)) ++next;
        const size_t oEnd = next < b.size() ? inOurs[next] : o.size();
        const size_t tEnd = next < b.size() ? inTheirs[next] : t.size();
        Chunk chunk{Chunk::Kind::conflict, join(b, i, next), join(o, j, oEnd), join(t, k, tEnd), std::nullopt};
        // With base b, ours X and theirs b, the second test holds and our change is taken. When
        // both sides insert different lines at the same spot the base part is empty, no test holds
        // and the chunk stays a conflict.
        if (chunk.ours == chunk.base) chunk.kind = Chunk::Kind::theirs;
        else if (chunk.theirs == chunk.base) chunk.kind = Chunk::Kind::ours;
        else if (chunk.ours == chunk.theirs) chunk.kind = Chunk::Kind::both;
        append(out, std::move(chunk));
        // All three positions land on the shared anchor, so the next pass takes it as unchanged,
        // or on the ends of the texts, which finishes the loop.
        i = next, j = oEnd, k = tEnd;
    }
    return out;
}

size_t conflicts(const std::vector<Chunk>& chunks) {
    size_t n = 0;
    for (const auto& c : chunks) n += c.kind == Chunk::Kind::conflict;
    return n;
}

size_t unsettled(const std::vector<Chunk>& chunks) {
    size_t n = 0;
    for (const auto& c : chunks) n += c.kind == Chunk::Kind::conflict && !c.resolution;
    return n;
}

// Open conflicts add nothing here, so unsettled() should be 0 before the result is taken as
// complete.
std::string text(const std::vector<Chunk>& chunks) {
    std::string out;
    for (const auto& c : chunks) out += c.merged();
    return out;
}

} // namespace kestro::Merge3
