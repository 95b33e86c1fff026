#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::Merge3 {

// One stretch of a three-way merge. Each side's text is whole lines with
// their line breaks (the last line of a text may have none).
struct Chunk {
    enum class Kind {
        same,      // unchanged on both sides
        ours,      // changed on our side only: ours is taken
        theirs,    // changed on their side only: theirs is taken
        both,      // the same change on both sides
        conflict,  // changed differently on both sides (or, without a base, any difference)
    };
    Kind kind = Kind::same;
    std::string base, ours, theirs;
    // A conflict's text as the user settled it (one side, or edited by hand).
    std::optional<std::string> resolution;

    // What the merged text holds here; an unsettled conflict holds nothing yet.
    std::string merged() const;
    bool operator==(const Chunk&) const = default;
};

// Splits at "\n", each line keeping its break.
std::vector<std::string_view> linesWithBreaks(std::string_view text);

// A line-based diff3 of ours and theirs against base: changes that do not
// overlap are taken from both sides at once. Without a base every difference
// between the two is a conflict.
std::vector<Chunk> merge(const std::optional<std::string>& base, const std::string& ours, const std::string& theirs);

size_t conflicts(const std::vector<Chunk>& chunks);
size_t unsettled(const std::vector<Chunk>& chunks);
// The merged text, chunk after chunk.
std::string text(const std::vector<Chunk>& chunks);

} // namespace kestro::Merge3
