#pragma once

#include "search/SearchPattern.h"
#include "search/WorkspaceSearch.h"

#include <string_view>

namespace kestro {

// UTF-16 code units of valid UTF-8 text.
uint32_t utf16Length(std::string_view text);

// Turns the line matches of one text into results, counting UTF-16 columns
// from the previous match of the same line rather than from its start. The
// previews go to previews (FileMatches::previews), a line once for all its
// matches: a preview is a slice of the text stored last when it starts within it.
class MatchCollector {
public:
    MatchCollector(std::string_view text, std::string& previews) : text_(text), previews_(previews) {}
    SearchMatch match(const LineMatch& m);

private:
    std::string_view text_;
    std::string& previews_;
    size_t lineStart_ = static_cast<size_t>(-1);
    size_t counted_ = 0;
    uint32_t units_ = 0;
    // The text last copied to previews_, and where it went.
    size_t storedFrom_ = 0, storedTo_ = 0, storedAt_ = 0;
    bool stored_ = false;
};

} // namespace kestro
