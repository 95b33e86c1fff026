/*
 * Turns a link's text into the path of an existing file, working through cheap text checks before
 * it touches the disk. The link is trimmed, rejected if it is empty, rooted, a bare fragment or
 * query, or carries a scheme, then cut at its query or fragment and unescaped. What remains is
 * joined to the document's folder, resolved through symbolic links and tested with stat. Each
 * rejection returns a reason as text.
 */
#include "model/NativeRelativeLink.h"

#include "model/FilePath.h"
#include "model/Utf8.h"
#include "platform/PercentDecoding.h"

#include <unicode/uchar.h>

#include <cstdlib>
#include <sys/stat.h>

namespace kestro {

namespace {

bool isSpaceOrNewline(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The end only moves past characters that are not white space, so inner spaces stay: " a b " gives
// start 1 and end 4, hence "a b".
std::string trim(const std::string& s) {
    std::string_view v(s);
    size_t start = 0;
    while (start < v.size()) {
        size_t next = start;
        if (!isSpaceOrNewline(Utf8::next(v, next))) break;
        start = next;
    }
    size_t end = start, i = start;
    while (i < v.size()) {
        char32_t c = Utf8::next(v, i);
        if (!isSpaceOrNewline(c)) end = i;
    }
    return s.substr(start, end - start);
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "^[A-Za-z][A-Za-z0-9+.-]*:"
bool startsWithScheme(const std::string& s) {
    if (s.empty() || !isAsciiLetter(s[0])) return false;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':') return true;
        if (!isAsciiLetter(c) && !isDigit(c) && c != '+' && c != '.' && c != '-') return false;
    }
    return false;
}

std::string resolvedOr(const std::string& path) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::string out = resolved;
        std::free(resolved);
        return out;
    }
    return path;
}

} // namespace

NativeRelativeLink::Resolution NativeRelativeLink::resolve(const std::string& href, const std::string& docDir) {
    const std::string h = trim(href);
    if (h.empty()) return Resolution::invalid("空链接");
    if (h[0] == '/' || h[0] == '#' || h[0] == '?') return Resolution::invalid("不是站内相对链接");
    if (startsWithScheme(h)) return Resolution::invalid("不支持的链接协议");
    // Cut before unescaping, so an escaped mark stays in the name: "a%23b.md#top" becomes
    // "a%23b.md" here and "a#b.md" below.
    const std::string path = h.substr(0, h.find_first_of("?#"));
    if (path.empty()) return Resolution::invalid("链接路径无效");
    // Paths are bytes on this platform, so escapes of a legacy file name are
    // kept as they are instead of being required to form UTF-8.
    auto escaped = PercentDecoding::strict(path);
    if (!escaped) return Resolution::invalid("链接路径无效");
    std::string decoded = std::move(*escaped);
    // Done after unescaping, so a backslash written as %5C becomes a separator too.
    for (char& c : decoded)
        if (c == '\\') c = '/';
    if (decoded.empty()) return Resolution::invalid("链接未指向文件");
    if (docDir.empty()) return Resolution::invalid("当前文档尚未保存，无法定位相对链接");
    // No file name can hold a NUL byte.
    if (decoded.find('\0') != std::string::npos || docDir.find('\0') != std::string::npos)
        return Resolution::invalid("目标文件不存在");

    const std::string base = resolvedOr(docDir);
    // A path realpath cannot resolve goes on as joined, and the stat below turns it into an error.
    const std::string target = FilePath::standardized(resolvedOr(base + "/" + decoded));
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return Resolution::invalid("目标文件不存在");
    if (S_ISDIR(st.st_mode)) return Resolution::invalid("链接指向的是文件夹");
    return Resolution::ok(target);
}

} // namespace kestro
