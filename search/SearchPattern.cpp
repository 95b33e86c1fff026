/*
 * Compiles a query into one PCRE2 pattern and finds its matches line by line. forEachMatch looks
 * for a candidate line, either by the bytes every match must contain or by running PCRE2 over a
 * large chunk, then matches that line alone and reports its non-empty matches. What matching
 * writes to lives in a Scratch, so threads can share the pattern but not a Scratch. replacementFor
 * reads the match left in that Scratch and so works only inside the callback, before matching goes
 * on.
 */
#include "search/SearchPattern.h"

#include "search/LineCount.h"
#include "search/RequiredLiteral.h"
#include "model/Utf8.h"
#include "search/SearchError.h"

// Must come before pcre2.h: it makes the plain pcre2_ names mean the 8-bit functions, which take
// UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kestro {

namespace {

// Scripts that write words without spaces: a match that starts or ends in
// one of them needs no word boundary on that side.
constexpr std::string_view unspacedScript = "[\\p{Han}\\p{Hiragana}\\p{Katakana}]";

// Han, Hiragana and Katakana, the scripts of unspacedScript.
bool unspaced(char32_t c) {
    // A literal's ends are judged by these ranges, a regular expression's by unspacedScript, so a
    // change to one needs the same in the other. 中 is U+4E2D, between 0x4E00 and 0x9FFF.
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3005 && c <= 0x3007) || (c >= 0x3021 && c <= 0x3029) ||
           (c >= 0x3038 && c <= 0x303B) || (c >= 0x3041 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF66 && c <= 0xFF9D) || (c >= 0x20000 && c <= 0x3134F);
}

// Puts a backslash before ASCII characters that are neither letters, digits nor NUL, so "a.b"
// becomes "a\.b". Letters and digits stay bare because a backslash would give them a meaning, as
// in "\b" or "\1"; bytes from 0x80 on belong to UTF-8 sequences that a backslash would split.
std::string escapedLiteral(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && !std::isalnum(u) && u != 0) out += '\\';
        out += c;
    }
    return out;
}

// Counts the bytes that are no continuation (10xxxxxx): an offset of 3 in "é(" gives 2 characters.
// An offset beyond the text counts the whole text.
size_t characterCount(std::string_view text, size_t bytes) {
    size_t n = 0;
    for (size_t i = 0; i < bytes && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    return n;
}

std::string pcreMessage(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(buffer);
}

// The errors that mean a limit or memory ran out; other negative codes do not count as running
// away.
bool isRunaway(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
           rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY;
}

size_t utf8Length(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// A chunk holds more than this unless the text ends first, as forEachMatch extends it to the next
// line break.
constexpr size_t chunkBytes = 1 << 20;

} // namespace

// Defined only here, which keeps pcre2.h out of the header. Freeing the null code left when
// compilation throws does nothing.
struct SearchPattern::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

// PCRE2 writes to these during a match, so one Scratch serves one thread at a time. The match data
// is sized for the groups of the given pattern and belongs with that pattern alone.
class SearchPattern::Scratch {
public:
    explicit Scratch(const pcre2_code* code) {
        data = pcre2_match_data_create_from_pattern(code, nullptr);
        context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context, matchLimit);
        pcre2_set_depth_limit(context, depthLimit);
        pcre2_set_heap_limit(context, 64 * 1024);  // KiB, for the interpreter
        // Starts at 32 KiB and may grow to jitStackBytes. If it cannot be created, none is
        // assigned and JIT code keeps to its default stack.
        stack = pcre2_jit_stack_create(32 * 1024, jitStackBytes, nullptr);
        if (stack) pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~Scratch() {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* stack = nullptr;
};

SearchPattern::SearchPattern(const SearchQuery& query, bool prefilter) : code_(std::make_unique<Code>()) {
    literal_ = !query.regex;
    std::string body = query.regex ? query.pattern : escapedLiteral(query.pattern);
    // UCP makes \w know letters beyond ASCII, which the whole-word checks rely on; MULTILINE lets
    // '^' match after each line break inside a chunk.
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE;
    if (!query.caseSensitive) options |= PCRE2_CASELESS;
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    // A '\r' ends a line too, so '$' matches before the '\r' that a line keeps from "\r\n".
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    auto compile = [&](const std::string& pattern, bool reportErrors) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                         &error, &offset, context);
        if (!code && reportErrors) {
            pcre2_compile_context_free(context);
            // PCRE2 counts bytes; the user typed characters.
            throw SearchError::invalidPattern(pcreMessage(error), characterCount(pattern, offset));
        }
        return code;
    };
    // The typed pattern is checked on its own first, so that its errors
    // point into what was typed and nothing in it can close the word wrapper.
    pcre2_code* code = compile(body, true);
    if (query.wholeWord) {
        // This code served only the check. It is freed before the next compile, so that a throw
        // there cannot leak it.
        pcre2_code_free(code);
        const std::string s(unspacedScript);
        std::string before = "(?:(?<!\\w)|(?=" + s + "))";
        std::string after = "(?:(?!\\w)|(?<=" + s + "))";
        if (literal_) {
            // A literal's own ends decide, and a plain lookbehind in front
            // keeps PCRE2's scan for the first character.
            size_t i = 0;
            const char32_t first = Utf8::next(query.pattern, i);
            char32_t last = first;
            while (i < query.pattern.size()) last = Utf8::next(query.pattern, i);
            // "cat" gets both checks and becomes "(?<!\w)(?:cat\E)(?!\w)"; "中文" gets neither and
            // is found inside other text.
            before = unspaced(first) ? "" : "(?<!\\w)";
            after = unspaced(last) ? "" : "(?!\\w)";
        }
        // "\E" ends a "\Q" the pattern may have left open.
        code = compile(before + "(?:" + body + "\\E)" + after, true);
    }
    pcre2_compile_context_free(context);
    code_->code = code;
    // JIT is optional: when it cannot take the pattern, forEachMatch uses pcre2_match instead.
    jit_ = pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE) == 0;
    if (prefilter) required_ = BytesFinder(requiredLiteral(query));
}

// Defined here, where Code is a complete type that unique_ptr can delete.
SearchPattern::~SearchPattern() = default;

SearchPattern::ScratchPtr SearchPattern::makeScratch() const { return ScratchPtr(new Scratch(code_->code)); }

void SearchPattern::ScratchDeleter::operator()(Scratch* scratch) const { delete scratch; }

SearchPattern::Outcome SearchPattern::forEachMatch(std::string_view text, Scratch& scratch,
                                                   const std::atomic<bool>* cancel,
                                                   const std::function<bool(const LineMatch&)>& onMatch) const {
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    const size_t n = text.size();
    // Neither branch checks the UTF-8, so text must be valid before it comes here. start is an
    // offset into s rather than a shifted pointer, which lets '^' and lookbehinds see what stands
    // before it.
    auto run = [&](PCRE2_SPTR s, size_t length, size_t start) {
        if (jit_) return pcre2_jit_match(code_->code, s, length, start, 0, scratch.data, scratch.context);
        return pcre2_match(code_->code, s, length, start, PCRE2_NO_UTF_CHECK, scratch.data, scratch.context);
    };
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(scratch.data);

    size_t counted = 0;      // line numbers are known up to here
    uint64_t line = 1;       // the line at `counted`
    const auto lineAround = [&](size_t from, size_t at, size_t& lineStart, size_t& lineEnd) {
        lineStart = from;
        if (at > from) {
            const void* before = memrchr(text.data() + from, '\n', at - from);
            if (before) lineStart = static_cast<size_t>(static_cast<const char*>(before) - text.data()) + 1;
        }
        const void* after = std::memchr(text.data() + at, '\n', n - at);
        lineEnd = after ? static_cast<size_t>(static_cast<const char*>(after) - text.data()) : n;
    };
    // Every match of one line in turn; the line on its own decides, so that
    // no match runs into the next one. -1 when all is well, else the outcome.
    const auto matchLine = [&](size_t lineStart, size_t lineEnd) -> int {
        // Adds only the breaks since the last line matched, so lines must come in ascending order.
        // In "a\nb\nc" the line at 4 has two breaks before it and is number 3.
        line += countNewlines(text.data() + counted, lineStart - counted);
        counted = lineStart;
        const size_t lineLength = lineEnd - lineStart;
        PCRE2_SPTR lineSubject = subject + lineStart;
        size_t offset = 0;
        while (offset <= lineLength) {
            const int rc = run(lineSubject, lineLength, offset);
            if (rc == PCRE2_ERROR_NOMATCH) break;
            if (rc < 0) return static_cast<int>(isRunaway(rc) ? Outcome::runaway : Outcome::finished);
            const size_t ms = ovector[0];
            const size_t me = ovector[1];
            if (me > ms) {
                LineMatch m{line, lineStart, lineEnd, lineStart + ms, lineStart + me};
                if (!onMatch(m)) return static_cast<int>(Outcome::stopped);
                offset = me;
            } else {
                // Empty matches find nothing to show or replace.
                const size_t at = std::max(me, offset);
                if (at >= lineLength) break;
                // Steps over a whole character, as a match may not start inside a UTF-8 sequence.
                // With "x*" on "aé" the offsets go 0, 1, 3, and 3 is the line's end.
                offset = at + utf8Length(static_cast<unsigned char>(lineSubject[at]));
            }
        }
        // No Outcome is negative, so the callers can test for >= 0.
        return -1;
    };

    size_t pos = 0;  // always the start of a line
    if (!required_.needle().empty()) {
        // Only lines holding the required bytes can match; PCRE2 sees those alone.
        while (pos < n) {
            const char* found = required_.find(text.data() + pos, text.data() + n);
            if (!found) break;
            size_t lineStart = 0, lineEnd = 0;
            const size_t at = static_cast<size_t>(found - text.data());
            lineAround(pos, at, lineStart, lineEnd);
            if (const int outcome = matchLine(lineStart, lineEnd); outcome >= 0) return static_cast<Outcome>(outcome);
            // Moving past the line means it is matched once, however often it holds the bytes. For
            // a last line without a break this is n + 1, which ends the loop.
            pos = lineEnd + 1;
            if (cancel && cancel->load(std::memory_order_relaxed)) return Outcome::cancelled;
        }
        return Outcome::finished;
    }
    while (pos < n) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return Outcome::cancelled;
        size_t chunkEnd = n;
        // The chunk ends just after a '\n', so no line is cut in two; without a further break it
        // takes the rest of the text.
        if (n - pos > chunkBytes) {
            const void* nl = std::memchr(text.data() + pos + chunkBytes, '\n', n - pos - chunkBytes);
            if (nl) chunkEnd = static_cast<size_t>(static_cast<const char*>(nl) - text.data()) + 1;
        }
        // Whole chunks first: most of the text has no match at all, and one
        // call over it is much cheaper than one call per line.
        const int rc = run(subject, chunkEnd, pos);
        if (rc == PCRE2_ERROR_NOMATCH) {
            pos = chunkEnd;
            continue;
        }
        if (rc < 0) return isRunaway(rc) ? Outcome::runaway : Outcome::finished;
        size_t lineStart = 0, lineEnd = 0;
        // The chunk's match only points to a line. It may have run over a line break, as "a\s+b"
        // can, so matchLine searches that line again by itself and may find nothing there.
        lineAround(pos, ovector[0], lineStart, lineEnd);
        if (const int outcome = matchLine(lineStart, lineEnd); outcome >= 0) return static_cast<Outcome>(outcome);
        pos = lineEnd + 1;
        if (cancel && cancel->load(std::memory_order_relaxed)) return Outcome::cancelled;
    }
    return Outcome::finished;
}

// Substitutes without matching again, so the scratch must be the one forEachMatch is using and the
// subject the same line it matched. A later match in that scratch would overwrite the groups that
// "$1" refers to.
std::string SearchPattern::replacementFor(Scratch& scratch, std::string_view text, const LineMatch& match,
                                          std::string_view replacement) const {
    // The match data still holds this match, made on its line alone.
    const auto* lineSubject = reinterpret_cast<PCRE2_SPTR>(text.data() + match.lineStart);
    const size_t lineLength = match.lineEnd - match.lineStart;
    // REPLACEMENT_ONLY returns the new text without the rest of the line, and UNSET_EMPTY turns a
    // group that took no part into nothing instead of an error.
    uint32_t options = PCRE2_SUBSTITUTE_MATCHED | PCRE2_SUBSTITUTE_REPLACEMENT_ONLY | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH |
                       PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_NO_UTF_CHECK;
    if (literal_) options |= PCRE2_SUBSTITUTE_LITERAL;
    std::string out(replacement.size() + 64, '\0');
    // The first call guesses the size; on overflow length becomes the size needed, with the
    // closing zero. A 5-byte replacement gets 69 bytes; if it grows to 200, the second call has
    // 201 and the result is cut to 200.
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE length = out.size();
        const int rc = pcre2_substitute(code_->code, lineSubject, lineLength, match.start - match.lineStart, options,
                                        scratch.data, scratch.context,
                                        reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                                        reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
        if (rc == PCRE2_ERROR_NOMEMORY) {
            out.resize(length);
            continue;
        }
        if (rc < 0) throw SearchError::invalidReplacement(pcreMessage(rc));
        out.resize(length);
        return out;
    }
    throw SearchError::invalidReplacement(pcreMessage(PCRE2_ERROR_NOMEMORY));
}

} // namespace kestro
