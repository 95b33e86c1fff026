#pragma once

#include "search/FindBytes.h"
#include "search/SearchQuery.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestro {

// A match inside one line; byte offsets into the text searched.
struct LineMatch {
    uint64_t lineNumber = 0;  // from 1
    size_t lineStart = 0;
    size_t lineEnd = 0;  // the '\n' or the end of the text; a '\r' before it stays in the line
    size_t start = 0;
    size_t end = 0;
};

// The query compiled with PCRE2 (UTF, UCP, JIT). Matching is line by line, as
// in grep: no match spans a line break, and '^' and '$' are a line's ends. One
// pattern is shared by every worker; each worker brings its own Scratch.
class SearchPattern {
public:
    // Throws SearchError for a regular expression PCRE2 refuses. Without
    // prefilter every line goes to PCRE2, even those lacking bytes that every
    // match needs (tests compare the two ways).
    explicit SearchPattern(const SearchQuery& query, bool prefilter = true);
    ~SearchPattern();
    SearchPattern(const SearchPattern&) = delete;
    SearchPattern& operator=(const SearchPattern&) = delete;

    // Bounds on the work of one match attempt; a pattern that exceeds them on
    // some text is reported as running away, never left to run.
    static constexpr uint32_t matchLimit = 5'000'000;
    static constexpr uint32_t depthLimit = 100'000;
    static constexpr size_t jitStackBytes = 1 << 20;

    class Scratch;
    struct ScratchDeleter {
        void operator()(Scratch* scratch) const;
    };
    using ScratchPtr = std::unique_ptr<Scratch, ScratchDeleter>;
    ScratchPtr makeScratch() const;

    enum class Outcome { finished, stopped, cancelled, runaway };

    // Calls onMatch for every non-empty match of valid UTF-8 text in order,
    // until it returns false. The cancel flag is read between chunks of about
    // a megabyte and between matching lines.
    Outcome forEachMatch(std::string_view text, Scratch& scratch, const std::atomic<bool>* cancel,
                         const std::function<bool(const LineMatch&)>& onMatch) const;

    // Inside onMatch: the replacement text for the match being reported ("$1"
    // and "${name}" in regex mode, the text as is otherwise). Throws SearchError.
    std::string replacementFor(Scratch& scratch, std::string_view text, const LineMatch& match,
                               std::string_view replacement) const;

    bool usesJit() const { return jit_; }
    bool isLiteral() const { return literal_; }
    // What lines are looked for before PCRE2 runs (requiredLiteral); empty for none.
    const std::string& requiredBytes() const { return required_.needle(); }

private:
    struct Code;
    std::unique_ptr<Code> code_;
    bool jit_ = false;
    bool literal_ = false;
    BytesFinder required_;
};

} // namespace kestro
