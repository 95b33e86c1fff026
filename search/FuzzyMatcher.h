#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestro {

// Quick open's ranking: the query's characters in order anywhere in a path,
// ASCII letters in either case, every other character (a Han character, a
// kana) only as itself. Matches score more when they are consecutive, start
// a word (after '/', '_', '-', '.', a space, at a camelCase hump, a digit run
// or the start of a run of CJK), and fall in the file name rather than its
// folders. A Han character also matches the initial of its Mandarin reading
// (ICU's Han-Latin transliteration, one reading per character), so "bj" finds
// "笔记.md". Paths are indexed once; a query that extends the previous one
// only rescores the paths that still matched.
class FuzzyMatcher {
public:
    struct Match {
        size_t index = 0;  // into the paths given to setPaths
        int score = 0;
        std::vector<uint32_t> positions;  // byte offsets of the matched characters in the path
    };

    FuzzyMatcher();
    ~FuzzyMatcher();
    FuzzyMatcher(const FuzzyMatcher&) = delete;
    FuzzyMatcher& operator=(const FuzzyMatcher&) = delete;

    // Indexes the paths (workspace-relative or absolute, UTF-8); forgets bonuses.
    void setPaths(std::vector<std::string> paths);
    const std::vector<std::string>& paths() const { return paths_; }

    // Added to a path's score whenever it matches: open and recent documents.
    void setBonus(const std::string& path, int bonus);
    void clearBonuses();

    // The best matches, best first (ties: shorter path, then earlier index).
    // An empty query lists the paths with a bonus first, then the rest in order.
    std::vector<Match> rank(std::string_view query, size_t limit = 100);

    // One path scored on its own, without index or bonus; none when the query
    // is not in it.
    static std::optional<Match> score(std::string_view query, std::string_view path);

private:
    struct Index;
    std::unique_ptr<Index> index_;
    std::vector<std::string> paths_;
};

} // namespace kestro
