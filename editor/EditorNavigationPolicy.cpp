/*
 * Decides what the web view does with a navigation, and supplies the address helpers this needs. A
 * user's click is judged by its scheme alone and does not proceed inside the view; other loads are
 * compared with the editor page and the current address. Comparison goes through comparableForm,
 * so differences in spelling do not matter.
 */
#include "editor/EditorNavigationPolicy.h"

#include "platform/AsciiCase.h"
#include "platform/PercentDecoding.h"

#include <cctype>

namespace kestro::EditorNavigationPolicy {

namespace {

// The address without its fragment, with scheme and host in lower case and the
// path's escapes undone, so that two spellings of one file compare equal.
// None when the text is not an absolute address.
std::optional<std::string> comparableForm(const std::string& url) {
    const std::string scheme = schemeOf(url);
    if (scheme.empty()) return std::nullopt;
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7f || c == ' ') return std::nullopt;
    }
    std::string rest = url.substr(scheme.size() + 1);
    // The fragment goes first, because a question mark after the # belongs to it and must not be
    // taken for a query.
    if (auto hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);

    std::string out = asciiLower(scheme) + ":";
    if (rest.compare(0, 2, "//") == 0) {
        size_t end = rest.find_first_of("/?", 2);
        if (end == std::string::npos) end = rest.size();
        out += "//" + asciiLower(rest.substr(2, end - 2));
        rest.erase(0, end);
        if (rest.empty() || rest[0] == '?') rest.insert(0, "/");
    }
    std::string query;
    if (auto q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q);
        rest.resize(q);
    }
    out += PercentDecoding::lenient(rest);
    out += query;
    return out;
}

} // namespace

std::string schemeOf(const std::string& url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
    for (size_t i = 1; i < url.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (c == ':') return url.substr(0, i);
        // A character outside the scheme alphabet before any colon means a relative address:
        // notes/a:b stops at the slash and has no scheme.
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

std::string fileURL(const std::string& path) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Works byte by byte, so 笔 becomes %E7%AC%94. Escaping # and ? keeps them part of the
            // path instead of starting a fragment or query.
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

bool sameDocument(const std::string& url, const std::optional<std::string>& other) {
    if (!other) return false;
    return comparableForm(url) == comparableForm(*other);
}

EditorNavigationDecision decide(const NavigationAction& action, const std::optional<std::string>& editorPageURL) {
    const std::string& target = action.url;
    if (target.empty()) return EditorNavigationDecision::allow();

    if (action.userInitiated) {
        const std::string scheme = asciiLower(schemeOf(target));
        if (scheme == "http" || scheme == "https" || scheme == "mailto") {
            return EditorNavigationDecision::openExternally(target);
        }
        // Document-relative links reach us as "openRelativeLink" messages instead.
        return EditorNavigationDecision::cancel();
    }

    std::optional<std::string> current;
    // An empty current address stays none, which sameDocument treats as matching nothing.
    if (!action.currentURL.empty()) current = action.currentURL;
    if (sameDocument(target, editorPageURL) || sameDocument(target, current) || target == "about:blank") {
        return EditorNavigationDecision::allow();
    }
    return EditorNavigationDecision::cancel();
}

} // namespace kestro::EditorNavigationPolicy
