#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// Glob over '/'-separated relative paths: '*' and '?' stay within one name,
// '**' crosses folders ("**/" also matches no folder at all), "[a-z]" and
// "[!x]" are byte classes, '\' takes the next character literally.
bool globMatch(std::string_view pattern, std::string_view path);

// The include or exclude field of a search: globs separated by commas.
// A glob without '/' names a file or folder at any depth ("node_modules",
// "*.min.js"); one with '/' is taken from the workspace root ("docs/**",
// "src/*.ts"). Either way a named folder stands for everything inside it.
class PathPatterns {
public:
    PathPatterns() = default;
    explicit PathPatterns(std::string_view field);

    bool empty() const { return globs_.empty(); }
    bool matches(std::string_view relativePath) const;

private:
    struct Glob {
        std::string text;
        bool anchored = false;
    };
    std::vector<Glob> globs_;
};

// The rules of one .gitignore, for paths relative to its folder.
class IgnoreRules {
public:
    enum class Verdict { undecided, ignored, kept };

    explicit IgnoreRules(std::string_view text);

    bool empty() const { return rules_.empty(); }
    // The last rule naming the path decides, as in git.
    Verdict check(std::string_view relativePath, bool isDirectory) const;

private:
    struct Rule {
        std::string glob;
        bool negated = false;
        bool directoryOnly = false;
        bool anchored = false;
    };
    std::vector<Rule> rules_;
};

// The ignore rules in force while walking down a workspace: those of every
// folder on the way that has a .gitignore (and, at the root, the repository's
// .git/info/exclude), the deepest deciding first, as in git.
class IgnoreStack {
public:
    // Reads the folder's rules; true when it has any, and leave() is due when
    // the walk goes back up out of it.
    bool enter(const std::string& folderPath, const std::string& relativeFolder);
    void leave() { levels_.pop_back(); }
    bool empty() const { return levels_.empty(); }
    bool ignored(std::string_view relativePath, bool isDirectory) const;

private:
    struct Level {
        std::string relativeFolder;  // "" for the root
        IgnoreRules rules;
    };
    std::vector<Level> levels_;
};

} // namespace kestro
