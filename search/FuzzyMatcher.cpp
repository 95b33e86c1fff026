/*
 * Ranks paths against a typed query whose characters must appear in order, though not side by
 * side. setPaths flattens the paths into shared arrays of folded characters, pinyin initials,
 * position bonuses and byte offsets; rank discards most misses by a bit mask, scores the rest and
 * works out highlight positions only for the results it returns. It also remembers which paths
 * matched, so that a longer query with the same beginning rechecks only those. Since rank updates
 * that memory, calls on one matcher must not overlap.
 */
#include "search/FuzzyMatcher.h"

#include "model/Utf8.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace kestro {

namespace {

constexpr int scoreMatch = 16;
constexpr int gapStart = -3;
constexpr int gapExtension = -1;
constexpr int bonusFolder = 10;    // first character, or right after '/'
constexpr int bonusBoundary = 8;   // after '_', '-', '.', ' ', or entering CJK
constexpr int bonusCamel = 7;      // camelCase hump, digits after letters
constexpr int bonusConsecutive = 6;
constexpr int bonusInCjkRun = 2;   // a Han character is often a word of its own
constexpr int bonusName = 3;       // per character matched in the file name
constexpr int firstCharMultiplier = 2;

bool isHan(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3134F);
}

bool isCjk(char32_t c) {
    return isHan(c) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7A3);
}

bool isLower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isSeparator(char32_t c) { return c == '_' || c == '-' || c == '.' || c == ' '; }

char32_t fold(char32_t c) { return isUpper(c) ? c + 32 : c; }

// Takes the characters before folding, since a camelCase hump is visible only in the original
// case. The order of the tests matters: a digit right after '/' earns the folder bonus, not the
// camel one.
uint8_t bonusAt(char32_t previous, char32_t current, bool first) {
    if (current == '/' || isSeparator(current)) return 0;
    if (first || previous == '/') return bonusFolder;
    if (isSeparator(previous)) return bonusBoundary;
    if (isLower(previous) && isUpper(current)) return bonusCamel;
    if (!isDigit(previous) && isDigit(current)) return bonusCamel;
    if (isCjk(current)) return isCjk(previous) ? bonusInCjkRun : bonusBoundary;
    return 0;
}

// Letters take bits 0 to 25, digits 26 to 35, and everything else shares 36 to 63. Characters that
// collide can only let a path through to the full match, never reject one that fits.
uint64_t maskBit(char32_t c) {
    if (isLower(c)) return 1ULL << (c - 'a');
    if (isDigit(c)) return 1ULL << (26 + (c - '0'));
    return 1ULL << (36 + c % 28);
}

// Initial letters of Mandarin readings, from ICU's transliterator; each Han
// character is asked once per process.
class PinyinInitials {
public:
    static PinyinInitials& shared() {
        static PinyinInitials instance;
        return instance;
    }

    char32_t initial(char32_t han) {
        // The instance is shared by all matchers, so the lock covers both the cache and the
        // transliterator.
        std::lock_guard lock(mutex_);
        auto it = cache_.find(han);
        if (it != cache_.end()) return it->second;
        // Zero means no Latin initial was found; it is cached too, so the character isn't tried
        // again. For 中 the reading "zhong" gives 'z'.
        char32_t result = 0;
        if (transliterator_) {
            icu::UnicodeString s(static_cast<UChar32>(han));
            transliterator_->transliterate(s);
            if (s.length() > 0) {
                const char32_t c = fold(static_cast<char32_t>(s.char32At(0)));
                if (isLower(c)) result = c;
            }
        }
        cache_.emplace(han, result);
        return result;
    }

private:
    PinyinInitials() {
        UErrorCode status = U_ZERO_ERROR;
        transliterator_.reset(
            icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        // Without a transliterator every initial is 0, and Han characters then match only as
        // themselves.
        if (U_FAILURE(status)) transliterator_.reset();
    }
    std::mutex mutex_;
    std::unique_ptr<icu::Transliterator> transliterator_;
    std::unordered_map<char32_t, char32_t> cache_;
};

// A path's slice of the shared arrays. nameStart counts characters from begin, not from the start
// of the arrays.
struct Entry {
    uint32_t begin = 0;
    uint32_t length = 0;
    uint32_t nameStart = 0;
    int64_t altBegin = -1;  // pinyin initials, one per character, when the path has Han characters
    uint64_t mask = 0;
    int bonus = 0;
};

struct Scored {
    int score;
    uint32_t index;
    uint32_t byteLength;
};

} // namespace

// chars, bonuses and offsets run in parallel, one element per character; alts has elements only
// for paths with Han characters, hence the separate altBegin. Entries have the same order as
// paths_.
struct FuzzyMatcher::Index {
    std::vector<Entry> entries;
    std::vector<char32_t> chars;  // folded
    std::vector<char32_t> alts;
    std::vector<uint8_t> bonuses;
    std::vector<uint32_t> offsets;
    std::unordered_map<std::string, size_t> byPath;

    std::u32string lastQuery;
    std::vector<uint32_t> lastCandidates;
    bool lastValid = false;

    void add(std::string_view path) {
        Entry e;
        e.begin = static_cast<uint32_t>(chars.size());
        char32_t previous = 0;
        bool first = true;
        bool han = false;
        size_t i = 0;
        while (i < path.size()) {
            const size_t at = i;
            const char32_t c = Utf8::next(path, i);
            chars.push_back(fold(c));
            bonuses.push_back(bonusAt(previous, c, first));
            offsets.push_back(static_cast<uint32_t>(at));
            e.mask |= maskBit(fold(c));
            // The slash is already pushed, so this is the position after it, and the last slash
            // wins: "src/main.cpp" gives 4, a path without slashes 0.
            if (c == '/') e.nameStart = static_cast<uint32_t>(chars.size() - e.begin);
            han = han || isHan(c);
            previous = c;
            first = false;
        }
        e.length = static_cast<uint32_t>(chars.size() - e.begin);
        if (han) {
            e.altBegin = static_cast<int64_t>(alts.size());
            for (uint32_t j = 0; j < e.length; ++j) {
                const char32_t c = chars[e.begin + j];
                const char32_t a = isHan(c) ? PinyinInitials::shared().initial(c) : c;
                alts.push_back(a ? a : c);
                // The Han character's own bit is already set; adding its initial lets a query in
                // either form pass the mask.
                if (a) e.mask |= maskBit(a);
            }
        }
        entries.push_back(e);
    }
};

namespace {

struct View {
    const char32_t* chars;
    const char32_t* alts;  // may be null
    const uint8_t* bonuses;
    uint32_t length;
    uint32_t nameStart;

    bool eq(uint32_t j, char32_t q) const { return chars[j] == q || (alts && alts[j] == q); }
};

// The alignment that ends earliest, tightened from its end backwards, scored
// as matched left to right from its start; searched from `from` on.
int align(const View& v, const std::u32string& q, uint32_t from, std::vector<uint32_t>* positions) {
    // The query must not be empty, or m - 1 below would wrap around; rank handles empty queries
    // before coming here.
    const size_t m = q.size();
    uint32_t j = from;
    size_t qi = 0;
    while (j < v.length && qi < m) {
        if (v.eq(j, q[qi])) ++qi;
        ++j;
    }
    if (qi < m) return INT_MIN;
    const uint32_t end = j - 1;
    uint32_t start = end;
    qi = m - 1;
    // The forward pass proved that a match lies between from and end, so this stops before start
    // can go below from. For "ab" in "axxab" the forward pass takes 0 and 4, and walking back
    // moves the start to 3.
    for (;;) {
        if (v.eq(start, q[qi])) {
            if (qi == 0) break;
            --qi;
        }
        --start;
    }

    int score = 0;
    int chunkBonus = 0;
    int64_t previous = -1;
    qi = 0;
    for (j = start; j <= end && qi < m; ++j) {
        if (!v.eq(j, q[qi])) continue;
        int bonus = v.bonuses[j];
        if (qi > 0 && previous == static_cast<int64_t>(j) - 1) {
            // A run keeps the bonus of its first character, so "main" in "src/main.cpp" earns 10
            // on each letter. The first is doubled: 16 + 20 + 3 = 39, then three times 16 + 10 + 3
            // = 29, 126 in all.
            bonus = std::max({bonus, bonusConsecutive, chunkBonus});
        } else {
            // One skipped character costs 3, two cost 4, three cost 5.
            if (qi > 0) score += gapStart + static_cast<int>(j - previous - 2) * gapExtension;
            chunkBonus = bonus;
        }
        if (qi == 0) bonus *= firstCharMultiplier;
        score += scoreMatch + bonus + (j >= v.nameStart ? bonusName : 0);
        if (positions) positions->push_back(j);
        previous = j;
        ++qi;
    }
    return score;
}

// Either the whole path or its file name alone, whichever scores better: the
// earliest alignment of the whole path may start in a folder.
int best(const View& v, const std::u32string& q, std::vector<uint32_t>* positions) {
    const int whole = align(v, q, 0, nullptr);
    if (whole == INT_MIN) return INT_MIN;
    // With "ab" and "a/b/ab" the whole path aligns to the two folders for 59, while the name alone
    // scores 68 and wins.
    const int name = v.nameStart > 0 ? align(v, q, v.nameStart, nullptr) : INT_MIN;
    const uint32_t from = name > whole ? v.nameStart : 0;
    if (positions) align(v, q, from, positions);
    return std::max(whole, name);
}

std::u32string foldedQuery(std::string_view query) {
    std::u32string q;
    size_t i = 0;
    while (i < query.size()) q.push_back(fold(Utf8::next(query, i)));
    return q;
}

} // namespace

FuzzyMatcher::FuzzyMatcher() : index_(std::make_unique<Index>()) {}
FuzzyMatcher::~FuzzyMatcher() = default;

void FuzzyMatcher::setPaths(std::vector<std::string> paths) {
    paths_ = std::move(paths);
    // A fresh index also drops the bonuses and the remembered query, so setBonus has to follow
    // setPaths.
    index_ = std::make_unique<Index>();
    index_->entries.reserve(paths_.size());
    for (size_t i = 0; i < paths_.size(); ++i) {
        index_->add(paths_[i]);
        // For a duplicate path emplace keeps the first index, and setBonus then reaches only that
        // entry.
        index_->byPath.emplace(paths_[i], i);
    }
}

void FuzzyMatcher::setBonus(const std::string& path, int bonus) {
    auto it = index_->byPath.find(path);
    if (it != index_->byPath.end()) index_->entries[it->second].bonus = bonus;
}

void FuzzyMatcher::clearBonuses() {
    for (auto& e : index_->entries) e.bonus = 0;
}

std::vector<FuzzyMatcher::Match> FuzzyMatcher::rank(std::string_view query, size_t limit) {
    Index& ix = *index_;
    const std::u32string q = foldedQuery(query);
    std::vector<Match> out;
    // Nothing to match: paths come by bonus, equal ones in the order given, with no positions.
    if (q.empty()) {
        ix.lastValid = false;
        std::vector<uint32_t> order(ix.entries.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return ix.entries[a].bonus > ix.entries[b].bonus; });
        for (size_t i = 0; i < order.size() && i < limit; ++i) out.push_back(Match{order[i], ix.entries[order[i]].bonus, {}});
        return out;
    }

    uint64_t queryMask = 0;
    for (char32_t c : q) queryMask |= maskBit(c);

    // Typing one more character can only lose matches, never gain them.
    const bool narrowing = ix.lastValid && q.size() >= ix.lastQuery.size() &&
                           q.compare(0, ix.lastQuery.size(), ix.lastQuery) == 0;
    std::vector<uint32_t> candidates;
    std::vector<Scored> scored;
    auto consider = [&](uint32_t i) {
        const Entry& e = ix.entries[i];
        // Every bit of the query must be present in the path; this is cheap and spares most
        // alignments.
        if ((e.mask & queryMask) != queryMask) return;
        View v{ix.chars.data() + e.begin, e.altBegin >= 0 ? ix.alts.data() + e.altBegin : nullptr,
               ix.bonuses.data() + e.begin, e.length, e.nameStart};
        const int s = best(v, q, nullptr);
        if (s == INT_MIN) return;
        // Recorded before limit is applied, since a path ranked too low now may come out on top
        // for a longer query.
        candidates.push_back(i);
        // The caller's bonus shifts the rank but never decides whether a path matches, so changing
        // it leaves the remembered candidates valid.
        scored.push_back(Scored{s + e.bonus, i, static_cast<uint32_t>(paths_[i].size())});
    };
    if (narrowing) {
        for (uint32_t i : ix.lastCandidates) consider(i);
    } else {
        for (uint32_t i = 0; i < ix.entries.size(); ++i) consider(i);
    }
    ix.lastQuery = q;
    ix.lastCandidates = std::move(candidates);
    ix.lastValid = true;

    // Shorter paths win ties, and the index settles the rest, which makes the order fixed although
    // partial_sort isn't stable.
    auto better = [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.byteLength != b.byteLength) return a.byteLength < b.byteLength;
        return a.index < b.index;
    };
    const size_t n = std::min(limit, scored.size());
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(n), scored.end(), better);
    out.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        const Entry& e = ix.entries[scored[k].index];
        View v{ix.chars.data() + e.begin, e.altBegin >= 0 ? ix.alts.data() + e.altBegin : nullptr,
               ix.bonuses.data() + e.begin, e.length, e.nameStart};
        Match match{scored[k].index, scored[k].score, {}};
        std::vector<uint32_t> positions;
        best(v, q, &positions);
        // Positions count characters until here; the caller gets byte offsets into the path, so
        // the 'a' in "中a" is reported at 3.
        for (uint32_t p : positions) match.positions.push_back(ix.offsets[e.begin + p]);
        out.push_back(std::move(match));
    }
    return out;
}

std::optional<FuzzyMatcher::Match> FuzzyMatcher::score(std::string_view query, std::string_view path) {
    FuzzyMatcher one;
    one.setPaths({std::string(path)});
    auto found = one.rank(query, 1);
    // rank returns every path for an empty query, so that case is turned into no match here.
    if (found.empty() || foldedQuery(query).empty()) return std::nullopt;
    return found.front();
}

} // namespace kestro
