#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// How a document is shown in the editor page.
enum class ViewMode { markdown, code, plain };

std::string_view rawValue(ViewMode mode);
// Accepts exactly "markdown", "code" and "plain" (case-sensitive).
std::optional<ViewMode> viewModeFromRawValue(std::string_view raw);

// The format of a document, derived from its file name extension alone.
struct FileFormat {
    std::string ext;                  // normalized: lower case, no leading dot
    ViewMode mode = ViewMode::plain;
    std::optional<std::string> lang;  // language for code colouring; absent for Markdown
    bool outline = false;

    bool operator==(const FileFormat&) const = default;
};

// The fixed table from extensions to formats.
class FormatRegistry {
public:
    struct Entry {
        std::vector<std::string> exts;
        ViewMode mode;
        std::optional<std::string> lang;
        bool outline;
    };

    // Looks up a path extension (or the literal ".md" for documents without file).
    static FileFormat describe(std::string_view ext);
    // Drops one leading dot, then lower-cases the whole string (full Unicode).
    static std::string normalizeExt(std::string_view ext);
    static const std::vector<Entry>& entries();
};

} // namespace kestro
