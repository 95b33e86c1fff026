#pragma once

#include <cstddef>
#include <string>

namespace kestro {

// What the search panel asks for.
struct SearchQuery {
    std::string pattern;
    bool caseSensitive = false;
    // Letters, digits or '_' may not touch the match on either side, except
    // where the match begins or ends with a Han, Hiragana or Katakana
    // character: those scripts write words without spaces, so "中文" is found
    // inside "学习中文很有趣" while "cat" is not found inside "concatenate".
    bool wholeWord = false;
    bool regex = false;
    std::string include;  // "*.md, docs/**"; empty means every file
    std::string exclude;  // "node_modules, *.min.js"
    bool followGitignore = true;
    // The search stops once this many matches were found and says so.
    size_t maxMatches = 20000;
};

} // namespace kestro
