#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestro::LineDiff {

// One line of an edit script from old to new.
struct Line {
    enum class Kind { same, removed, added };
    Kind kind;
    std::string_view text;  // without its line break; points into the inputs
};

// Splits at "\n" (a "\r\n" keeps its "\r", so line-ending changes show).
std::vector<std::string_view> splitLines(std::string_view text);

// A shortest edit script between the lines of oldText and newText (Myers).
std::vector<Line> diff(std::string_view oldText, std::string_view newText);
// The same over lines already split.
std::vector<Line> diff(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b);

// The unified diff ("--- oldName", "+++ newName", "@@ -a,b +c,d @@" hunks with
// `context` lines around each change). Empty when the texts are equal.
std::string unified(std::string_view oldText, std::string_view newText, const std::string& oldName,
                    const std::string& newName, int context = 3);

} // namespace kestro::LineDiff
