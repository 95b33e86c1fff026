/*
 * Decides whether a '/'-separated relative path matches glob patterns, both for a comma-separated
 * search field and for .gitignore rules. Everything rests on globMatch, a backtracking matcher
 * that has to consume the whole pattern and the whole path. PathPatterns also tries the folders
 * above a path, while IgnoreRules tests just the path it is given. IgnoreStack keeps one rule set
 * per folder that has rules, pushed by enter() and popped by leave() in walking order, and asks
 * the deepest first.
 */
#include "search/PathPatterns.h"

#include "model/StoreFile.h"

namespace kestro {

namespace {

// One character of a class such as "[a-z]" at p; p moves past the class.
bool classMatch(const char*& p, const char* pe, unsigned char c, bool& wellFormed) {
    const char* start = p;
    ++p;  // '['
    bool negated = false;
    if (p < pe && (*p == '!' || *p == '^')) {
        negated = true;
        ++p;
    }
    bool found = false;
    // A ']' directly after the opening, or after '!' or '^', is a member and not the end: "[]a]"
    // matches ']' or 'a'.
    bool first = true;
    while (p < pe && (*p != ']' || first)) {
        first = false;
        unsigned char lo = static_cast<unsigned char>(*p);
        if (lo == '\\' && p + 1 < pe) lo = static_cast<unsigned char>(*++p);
        ++p;
        unsigned char hi = lo;
        // A '-' right before the closing bracket is a plain member, so "[a-]" matches 'a' or '-'.
        if (p + 1 < pe && *p == '-' && p[1] != ']') {
            hi = static_cast<unsigned char>(p[1]);
            p += 2;
        }
        if (c >= lo && c <= hi) found = true;
    }
    if (p >= pe) {
        // No closing bracket: the '[' is an ordinary character.
        p = start;
        wellFormed = false;
        return false;
    }
    ++p;  // ']'
    wellFormed = true;
    return found != negated;
}

// Plain characters advance p and s together; a star recurses on the rest of the pattern from one
// possible end after another, shortest first, and returns the outcome itself.
bool matchFrom(const char* p, const char* pe, const char* s, const char* se) {
    while (p < pe) {
        const char c = *p;
        if (c == '*') {
            if (p + 1 < pe && p[1] == '*') {
                p += 2;
                while (p < pe && *p == '*') ++p;
                if (p < pe && *p == '/') {
                    ++p;
                    if (matchFrom(p, pe, s, se)) return true;
                    for (const char* t = s; t < se; ++t)
                        if (*t == '/' && matchFrom(p, pe, t + 1, se)) return true;
                    return false;
                }
                for (const char* t = s;; ++t) {
                    if (matchFrom(p, pe, t, se)) return true;
                    if (t == se) return false;
                }
            }
            ++p;
            for (const char* t = s;; ++t) {
                if (matchFrom(p, pe, t, se)) return true;
                if (t == se || *t == '/') return false;
            }
        }
        // Stars are handled above this check because they can match nothing at the end of the
        // path; whatever follows needs a character.
        if (s == se) return false;
        if (c == '?') {
            if (*s == '/') return false;
            // '?' takes a whole UTF-8 character: the lead byte here, then its continuation bytes
            // (10xxxxxx), so "?.md" matches "笔.md".
            ++s;
            while (s < se && (static_cast<unsigned char>(*s) & 0xC0) == 0x80) ++s;
            ++p;
            continue;
        }
        if (c == '[') {
            bool wellFormed = false;
            const bool hit = classMatch(p, pe, static_cast<unsigned char>(*s), wellFormed);
            if (wellFormed) {
                // The slash is refused even on a hit, since a negated class such as "[!x]" would
                // otherwise cross into the next folder.
                if (!hit || *s == '/') return false;
                ++s;
                continue;
            }
        }
        char literal = c;
        // A backslash that ends the pattern has nothing to escape and stands for itself.
        if (c == '\\' && p + 1 < pe) literal = *++p;
        if (*s != literal) return false;
        ++p;
        ++s;
    }
    return s == se;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string_view lastName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

bool globMatch(std::string_view pattern, std::string_view path) {
    return matchFrom(pattern.data(), pattern.data() + pattern.size(), path.data(), path.data() + path.size());
}

PathPatterns::PathPatterns(std::string_view field) {
    size_t pos = 0;
    // The last piece sets comma to field.size(), so pos ends one past it and stops the loop; an
    // empty field runs once and adds nothing.
    while (pos <= field.size()) {
        size_t comma = field.find(',', pos);
        if (comma == std::string_view::npos) comma = field.size();
        std::string_view g = trimmed(field.substr(pos, comma - pos));
        pos = comma + 1;
        while (g.size() >= 2 && g.substr(0, 2) == "./") g.remove_prefix(2);
        while (!g.empty() && g.back() == '/') g.remove_suffix(1);
        // Remembered before the slash is removed: "/src" is stored as "src" but matches only from
        // the root. Trailing slashes are already gone, so "docs/" still matches at any depth.
        bool anchored = false;
        if (!g.empty() && g.front() == '/') {
            g.remove_prefix(1);
            anchored = true;
        }
        if (g.empty()) continue;
        anchored = anchored || g.find('/') != std::string_view::npos;
        globs_.push_back(Glob{std::string(g), anchored});
    }
}

bool PathPatterns::matches(std::string_view relativePath) const {
    for (const Glob& glob : globs_) {
        // The path itself or any folder above it.
        size_t end = relativePath.size();
        size_t begin = 0;
        if (glob.anchored) {
            for (;;) {
                if (globMatch(glob.text, relativePath.substr(0, end))) return true;
                // Starting at end - 1 skips the slash the last cut was made at. For "src/a/b.ts"
                // the candidates are the whole path, then "src/a", then "src".
                const size_t slash = relativePath.rfind('/', end - 1);
                if (slash == std::string_view::npos || slash == 0) break;
                end = slash;
            }
        } else {
            while (begin <= relativePath.size()) {
                size_t slash = relativePath.find('/', begin);
                if (slash == std::string_view::npos) slash = relativePath.size();
                // Each name on the path is tested alone, so "node_modules" matches
                // "lib/node_modules/x.js" at its second name.
                if (globMatch(glob.text, relativePath.substr(begin, slash - begin))) return true;
                begin = slash + 1;
            }
        }
    }
    return false;
}

IgnoreRules::IgnoreRules(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        // The '\r' goes first, or it would shield the spaces before it from the trimming below.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Trailing spaces are dropped unless escaped; leading ones belong to the name.
        while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        Rule rule;
        if (line.front() == '!') {
            rule.negated = true;
            line.remove_prefix(1);
        } else if (line.size() >= 2 && line[0] == '\\' && (line[1] == '!' || line[1] == '#')) {
            line.remove_prefix(1);
        }
        if (!line.empty() && line.back() == '/') {
            // The closing slash is taken off before the search for '/' below, so "build/" still
            // matches by name at any depth, while "/build" and "a/b" are tied to the folder of the
            // rules.
            rule.directoryOnly = true;
            while (!line.empty() && line.back() == '/') line.remove_suffix(1);
        }
        if (line.empty()) continue;
        if (line.find('/') != std::string_view::npos) {
            rule.anchored = true;
            if (line.front() == '/') line.remove_prefix(1);
        }
        if (line.empty()) continue;
        rule.glob = std::string(line);
        rules_.push_back(std::move(rule));
    }
}

// Goes through the rules backwards, so the first hit is the last rule written. Folders above the
// path are not tried: "build/" says nothing about the file "build/a.o", so a walk has to stop at
// the ignored folder itself.
IgnoreRules::Verdict IgnoreRules::check(std::string_view relativePath, bool isDirectory) const {
    const std::string_view name = lastName(relativePath);
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if (it->directoryOnly && !isDirectory) continue;
        if (globMatch(it->glob, it->anchored ? relativePath : name))
            return it->negated ? Verdict::kept : Verdict::ignored;
    }
    return Verdict::undecided;
}

namespace {

constexpr uint64_t maxIgnoreFileSize = 1 << 20;

// A file for which readStoreFile gives no value counts as empty, and so adds no rules.
std::string ignoreFile(const std::string& path) {
    return readStoreFile(path, maxIgnoreFileSize).value_or(std::string());
}

} // namespace

bool IgnoreStack::enter(const std::string& folderPath, const std::string& relativeFolder) {
    std::string text = ignoreFile(folderPath + "/.gitignore");
    // The exclude file goes in front because later rules win, which lets the root .gitignore
    // override it. The '\n' keeps its last line from running into the first line of .gitignore.
    if (relativeFolder.empty()) text = ignoreFile(folderPath + "/.git/info/exclude") + "\n" + text;
    IgnoreRules rules(text);
    // No level is pushed here, so a leave() after false would pop the rules of a folder further
    // up.
    if (rules.empty()) return false;
    levels_.push_back(Level{relativeFolder, std::move(rules)});
    return true;
}

bool IgnoreStack::ignored(std::string_view relativePath, bool isDirectory) const {
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
        std::string_view inLevel = relativePath;
        // Cuts the level's folder and its slash: "src/a.ts" becomes "a.ts" for the level "src".
        // The path must lie inside every folder on the stack, as remove_prefix does not check the
        // length.
        if (!it->relativeFolder.empty()) inLevel.remove_prefix(it->relativeFolder.size() + 1);
        const auto verdict = it->rules.check(inLevel, isDirectory);
        // A kept verdict ends the search as well, so a "!name" rule in a deeper folder overrides
        // an ignore rule from above.
        if (verdict != IgnoreRules::Verdict::undecided) return verdict == IgnoreRules::Verdict::ignored;
    }
    return false;
}

} // namespace kestro
