#pragma once

#include "search/SearchPattern.h"
#include "search/WorkspaceSearch.h"

#include <string_view>

namespace kestro {

// UTF-16 code units of valid UTF-8 text.
uint32_t utf16Length(std::string_view text);

// Turns the line matches of one text into results, counting UTF-16 columns
// from the previous match of the same line rather than from its start.
class MatchCollector {
public:
    explicit MatchCollector(std::string_view text) : text_(text) {}
    SearchMatch match(const LineMatch& m);

private:
    std::string_view text_;
    size_t lineStart_ = static_cast<size_t>(-1);
    size_t counted_ = 0;
    uint32_t units_ = 0;
};

} // namespace kestro
