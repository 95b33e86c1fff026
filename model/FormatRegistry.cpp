/*
 * Turns a file name extension into the way its document is shown, colored and outlined. The lookup
 * normalizes its input, scans one static table row by row and falls back to plain text when no row
 * matches. A separate pair of functions converts view modes to their string names and back.
 */
#include "model/FormatRegistry.h"

#include "model/Utf8.h"


namespace kestro {

std::string_view rawValue(ViewMode mode) {
    switch (mode) {
    case ViewMode::markdown: return "markdown";
    case ViewMode::code: return "code";
    case ViewMode::plain: return "plain";
    }
    // Reached only by a value outside the enumerators, for example one made by a cast; such a mode
    // counts as plain.
    return "plain";
}

std::optional<ViewMode> viewModeFromRawValue(std::string_view raw) {
    if (raw == "markdown") return ViewMode::markdown;
    if (raw == "code") return ViewMode::code;
    if (raw == "plain") return ViewMode::plain;
    return std::nullopt;
}

const std::vector<FormatRegistry::Entry>& FormatRegistry::entries() {
    using M = ViewMode;
    // Built on the first call and shared from then on. Lookup compares bytes exactly with
    // normalized input, so an extension added here must be lower case and without a dot, or it
    // never matches.
    static const std::vector<Entry> table = {
        {{"md", "markdown", "mdown", "mkd", "mdx"}, M::markdown, std::nullopt, true},
        {{"txt", "text", "bat", "cmd", "csv", "tsv", "log"}, M::plain, "text", false},
        {{"sql", "plsql", "pls", "pks", "pkb", "pck", "pkh", "prc", "fnc", "trg", "typ", "tps", "tpb"}, M::code, "plsql", true},
        {{"json", "jsonc"}, M::code, "json", false},
        {{"yaml", "yml"}, M::code, "yaml", false},
        {{"ini", "cfg", "conf", "properties", "env", "toml"}, M::code, "ini", false},
        {{"xml", "html", "htm", "svg"}, M::code, "xml", false},
        {{"css"}, M::code, "css", false},
        {{"scss"}, M::code, "scss", false},
        {{"less"}, M::code, "less", false},
        {{"js", "mjs", "cjs", "jsx"}, M::code, "javascript", false},
        {{"ts", "mts", "cts", "tsx"}, M::code, "typescript", false},
        {{"py", "pyw"}, M::code, "python", true},
        {{"java"}, M::code, "java", false},
        {{"c", "h"}, M::code, "c", false},
        {{"cpp", "cc", "cxx", "hpp", "hh"}, M::code, "cpp", false},
        {{"cs"}, M::code, "csharp", false},
        {{"go"}, M::code, "go", false},
        {{"rs"}, M::code, "rust", false},
        {{"rb"}, M::code, "ruby", false},
        {{"php"}, M::code, "php", false},
        {{"kt"}, M::code, "kotlin", false},
        {{"swift"}, M::code, "swift", false},
        {{"lua"}, M::code, "lua", false},
        {{"pl", "pm"}, M::code, "perl", false},
        {{"sh", "bash", "zsh"}, M::code, "bash", false},
        {{"diff", "patch"}, M::code, "diff", false},
    };
    return table;
}

std::string FormatRegistry::normalizeExt(std::string_view ext) {
    // Only one dot goes: "..md" becomes ".md", which no row holds.
    if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    return Utf8::lowerCased(ext);
}

FileFormat FormatRegistry::describe(std::string_view ext) {
    std::string n = normalizeExt(ext);
    for (const Entry& entry : entries()) {
        for (const std::string& e : entry.exts) {
            // The first match wins, so an extension listed in two rows would get the earlier one.
            // ".MD" becomes "md" and gives Markdown with no language and with an outline.
            if (e == n) return FileFormat{n, entry.mode, entry.lang, entry.outline};
        }
    }
    // Unknown and empty extensions land here; the result still carries the normalized extension.
    return FileFormat{n, ViewMode::plain, std::string("text"), false};
}

} // namespace kestro
