/*
 * Prepares the names and references of pictures that go with a Markdown document. A suggested name
 * is first reduced to a clean stem, which then gets a free path in a folder; that path can be made
 * relative to a base folder and finally percent-encoded as a reference. The functions share no
 * state and hand on plain strings, so each can be used alone. Encoding belongs last, because the
 * path functions compare and join unencoded names.
 */
#include "model/ImageAssetStore.h"

#include "model/FilePath.h"
#include "model/Utf8.h"

#include <unicode/uchar.h>

#include <chrono>
#include <sys/stat.h>

namespace kestro {

namespace {

bool isReplacedPunctuation(char32_t c) {
    switch (c) {
    case '\\': case '/': case '(': case ')': case '[': case ']': case '#': case '%': case '&': case '\'':
    case '"': case '`': case '^': case '|': case '<': case '>': case ':': case '*': case '?': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// The regular-expression class \s: [\t\n\f\r\p{Z}].
bool isRegexSpace(char32_t c) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r') return true;
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Uses lstat so that a symbolic link whose target is gone still counts as a taken name.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

std::string ImageAssetStore::sanitizeBaseName(const std::string& name) {
    std::string stem = FilePath::deletingExtension(FilePath::lastComponent(name));
    // Trim spaces and tabs.
    size_t start = stem.find_first_not_of(" \t");
    if (start == std::string::npos) stem.clear();
    else stem = stem.substr(start, stem.find_last_not_of(" \t") - start + 1);

    // Replace each run of troublesome characters by one "-", collapsing runs of
    // "-" on the way; bytes of a name that is not UTF-8 are kept as they are.
    std::string out;
    size_t i = 0;
    while (i < stem.size()) {
        size_t next = i;
        char32_t c = Utf8::next(stem, next);
        if (isReplacedPunctuation(c) || isRegexSpace(c) || c == '-') {
            // A dash is added only if the output doesn't already end in one. "my  photo (1).png"
            // has the stem "my  photo (1)", which becomes "my-photo-1-" here and "my-photo-1" once
            // the outer dashes are trimmed.
            if (out.empty() || out.back() != '-') out += '-';
        } else {
            // Copies the original bytes instead of encoding c again, so a byte sequence that did
            // not decode passes through unchanged.
            out.append(stem, i, next - i);
        }
        i = next;
    }
    size_t first = out.find_first_not_of('-');
    // An empty stem, or one made up only of replaced characters, ends here.
    if (first == std::string::npos) return "image";
    out = out.substr(first, out.find_last_not_of('-') - first + 1);
    return out.empty() ? "image" : out;
}

// Nothing is created: the result is a path that was free when checked. The extension is
// lower-cased but the base name keeps its case, so "Pic" and "PNG" try "Pic.png", then
// "Pic-1.png".
std::string ImageAssetStore::pickAvailablePath(const std::string& dir, const std::string& baseName,
                                               const std::string& ext) {
    const std::string e = Utf8::lowerCased(ext);
    for (int i = 0; i < maxCandidates; ++i) {
        std::string name = i == 0 ? baseName + "." + e : baseName + "-" + std::to_string(i) + "." + e;
        std::string candidate = FilePath::join(dir, name);
        if (!exists(candidate)) return candidate;
    }
    // All 1000 candidates are taken, so the current time in milliseconds becomes the suffix; this
    // name isn't looked up on disk.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch()).count();
    return FilePath::join(dir, baseName + "-" + std::to_string(ms) + "." + e);
}

std::string ImageAssetStore::relativize(const std::string& path, const std::string& base) {
    auto b = FilePath::components(base);
    auto p = FilePath::components(path);
    size_t shared = 0;
    while (shared < b.size() && shared < p.size() && b[shared] == p[shared]) ++shared;
    // The root is itself a component, so a count of 1 means that nothing else is shared. The path
    // is then returned as it was given, not standardized.
    if (shared < 2) return path;
    std::string out;
    auto add = [&](const std::string& piece) {
        if (!out.empty()) out += '/';
        out += piece;
    };
    // One ".." for each base folder below the shared part. For "/home/a/pics/x.png" and base
    // "/home/a/docs", three components are shared, which gives "../pics/x.png". A path equal to
    // the base gives an empty string.
    for (size_t i = shared; i < b.size(); ++i) add("..");
    for (size_t i = shared; i < p.size(); ++i) add(p[i]);
    return out;
}

std::string ImageAssetStore::markdownSafeRef(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    const bool absolute = !path.empty() && path.front() == '/';
    std::string joined;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) {
            if (!joined.empty()) joined += '/';
            for (size_t k = i; k < j; ++k) {
                // The byte must be unsigned: a negative char would make the shift below index
                // outside the digit table. Bytes C3 A9 become "%C3%A9".
                auto c = static_cast<unsigned char>(path[k]);
                if (isUnreserved(c)) {
                    joined += static_cast<char>(c);
                } else {
                    joined += '%';
                    joined += hex[c >> 4];
                    joined += hex[c & 0xF];
                }
            }
        }
        i = j + 1;
    }
    return absolute ? "file:///" + joined : joined;
}

} // namespace kestro
