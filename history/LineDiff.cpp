/*
 * Compares two texts line by line and yields an edit script of kept, removed and added lines, or a
 * unified diff built from that script. Texts are split into views, equal lines at both ends are
 * set aside, and the differing middle is turned into integer ids for the search. The script it
 * returns is indexed from the start of that middle, so the prefix length is added back before
 * views are picked. The returned lines own no characters: the compared texts must outlive them.
 */
#include "history/LineDiff.h"

#include <algorithm>
#include <unordered_map>

namespace kestro::LineDiff {

namespace {

// Beyond this many differing lines the trace of the search would take too much
// memory; the differing middle is then shown as removed and added as a whole.
constexpr int maxEditDistance = 4000;

using Kind = Line::Kind;

// Myers' greedy search over line ids a[0..n) and b[0..m), appending the script.
void myers(const std::vector<int>& a, const std::vector<int>& b, std::vector<std::pair<Kind, int>>& out) {
    const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
    const int max = n + m;
    if (max == 0) return;
    // The trace keeps one copy of v per round, up to limit + 1 of them. At the cap of 4000 that is
    // 4001 copies of 8003 ints, about 32 million.
    const int limit = std::min(max, maxEditDistance);
    // Diagonals k = x - y run from -limit to limit and each step reads k - 1 and k + 1, so the
    // array has one spare slot at either end.
    const int offset = limit + 1;
    std::vector<int> v(2 * offset + 1, 0);
    std::vector<std::vector<int>> trace;
    int found = -1;
    for (int d = 0; d <= limit && found < 0; ++d) {
        // Saved before the round changes v, so trace[d] holds the furthest points of round d - 1,
        // which are what round d steps from and what the walk back must read.
        trace.push_back(v);
        for (int k = -d; k <= d; k += 2) {
            // v holds the furthest x reached on each diagonal. A step comes down from k + 1 (a
            // line of b added, x unchanged) or right from k - 1 (a line of a removed, x + 1),
            // whichever got further; a tie goes right. At d = 0 the zero in v[offset + 1] starts
            // the search at x = 0.
            int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1] : v[offset + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) ++x, ++y;
            v[offset + k] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0) {
        for (int i = 0; i < n; ++i) out.emplace_back(Kind::removed, i);
        for (int j = 0; j < m; ++j) out.emplace_back(Kind::added, j);
        return;
    }
    // Walk back through the trace; the script comes out reversed.
    std::vector<std::pair<Kind, int>> reversed;
    int x = n, y = m;
    // Each round made exactly one edit followed by a run of equal lines, so going backwards the
    // run is undone first, then the edit. For a = {0}, b = {1} the search ends at d = 2; the walk
    // emits added 0, then removed 0, which reads as removed, added once reversed.
    for (int d = found; d > 0; --d) {
        const std::vector<int>& pv = trace[d];
        int k = x - y;
        // The same test as in the search, on the same values, so it retraces the step that was
        // taken; the two must be changed together.
        bool down = (k == -d || (k != d && pv[offset + k - 1] < pv[offset + k + 1]));
        int prevK = down ? k + 1 : k - 1;
        int prevX = pv[offset + prevK];
        int prevY = prevX - prevK;
        while (x > prevX && y > prevY) reversed.emplace_back(Kind::same, --x), --y;
        if (down) reversed.emplace_back(Kind::added, --y);
        else reversed.emplace_back(Kind::removed, --x);
    }
    while (x > 0 && y > 0) reversed.emplace_back(Kind::same, --x), --y;
    out.insert(out.end(), reversed.rbegin(), reversed.rend());
}

} // namespace

// A final "\n" ends the last line and starts no empty one: "a\nb\n" and "a\nb" both give a, b. An
// empty text gives no lines, while "\n" gives one empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<Line> diff(std::string_view oldText, std::string_view newText) {
    return diff(splitLines(oldText), splitLines(newText));
}

std::vector<Line> diff(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    size_t suffix = 0;
    // The suffix may not reach into the prefix, or a line would count twice: for x, x against x
    // the prefix takes the one line of b and the suffix stays 0. This also keeps the middle's
    // bounds from crossing.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;

    // One map serves both sides, so equal lines get equal ids and the search compares ints. A new
    // line takes the map's current size as its id: A, B, A becomes 0, 1, 0.
    std::unordered_map<std::string_view, int> ids;
    auto intern = [&](const std::vector<std::string_view>& lines) {
        std::vector<int> out;
        for (size_t i = prefix; i < lines.size() - suffix; ++i)
            out.push_back(ids.emplace(lines[i], static_cast<int>(ids.size())).first->second);
        return out;
    };
    std::vector<int> ia = intern(a), ib = intern(b);
    std::vector<std::pair<Kind, int>> script;
    myers(ia, ib, script);

    std::vector<Line> result;
    for (size_t i = 0; i < prefix; ++i) result.push_back({Kind::same, a[i]});
    for (auto [kind, index] : script) {
        size_t i = prefix + static_cast<size_t>(index);
        result.push_back({kind, kind == Kind::added ? b[i] : a[i]});
    }
    for (size_t i = a.size() - suffix; i < a.size(); ++i) result.push_back({Kind::same, a[i]});
    return result;
}

std::string unified(std::string_view oldText, std::string_view newText, const std::string& oldName,
                    const std::string& newName, int context) {
    std::vector<Line> lines = diff(oldText, newText);
    std::vector<size_t> changes;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind != Kind::same) changes.push_back(i);
    if (changes.empty()) return {};

    std::string out = "--- " + oldName + "\n+++ " + newName + "\n";
    // Old and new line numbers (1-based) at each script position.
    std::vector<int> oldAt(lines.size() + 1), newAt(lines.size() + 1);
    int o = 1, n = 1;
    for (size_t i = 0; i < lines.size(); ++i) {
        oldAt[i] = o, newAt[i] = n;
        if (lines[i].kind != Kind::added) ++o;
        if (lines[i].kind != Kind::removed) ++n;
    }
    // The extra entry lets a hunk that ends at the last line look up its end position like any
    // other.
    oldAt[lines.size()] = o, newAt[lines.size()] = n;

    const size_t ctx = static_cast<size_t>(std::max(context, 0));
    size_t c = 0;
    while (c < changes.size()) {
        // The comparison comes first because these are unsigned: a change nearer the top than the
        // context would wrap around instead of starting at 0.
        size_t start = changes[c] > ctx ? changes[c] - ctx : 0;
        size_t end = std::min(lines.size(), changes[c] + 1 + ctx);
        // Changes closer than twice the context share one hunk.
        while (c + 1 < changes.size() && changes[c + 1] <= end + ctx) {
            // With a context of 3, a change at 10 gives end 14. A next change at 17 joins the hunk
            // (17 <= 14 + 3) and moves end to 21; one at 18 starts its own.
            ++c;
            end = std::min(lines.size(), changes[c] + 1 + ctx);
        }
        ++c;
        int oldCount = oldAt[end] - oldAt[start], newCount = newAt[end] - newAt[start];
        // An empty side is numbered by the line before it, as diff -u does.
        int oldStart = oldCount == 0 ? oldAt[start] - 1 : oldAt[start];
        int newStart = newCount == 0 ? newAt[start] - 1 : newAt[start];
        // Two lines added to an empty text give "@@ -0,0 +1,2 @@".
        out += "@@ -" + std::to_string(oldStart) + "," + std::to_string(oldCount) + " +" + std::to_string(newStart) + "," +
               std::to_string(newCount) + " @@\n";
        for (size_t i = start; i < end; ++i) {
            out += lines[i].kind == Kind::same ? ' ' : lines[i].kind == Kind::removed ? '-' : '+';
            out.append(lines[i].text);
            out += '\n';
        }
    }
    return out;
}

} // namespace kestro::LineDiff
