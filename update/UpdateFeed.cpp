/*
 * Turns the body of an update feed into an UpdateItem or an UpdateError, and settles which feed
 * address applies. parse puts the fields it reads through the checks defined here, isValidVersion
 * for the version and isAllowedURL for both addresses. compareVersions relies on its input having
 * passed isValidVersion, because it compares digit strings without checking them. Nothing is kept
 * between calls; configuredURL reads the environment and the defaults afresh each time.
 */
#include "update/UpdateFeed.h"

#include "platform/DefaultsStore.h"
#include "platform/JsonFields.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include <cstdlib>

// Without an address from the build there is nothing to check against.
#ifndef KESTRO_UPDATE_FEED_URL
#define KESTRO_UPDATE_FEED_URL ""
#endif

namespace kestro::UpdateFeed {

namespace {

bool isLoopbackHost(const std::string& host) {
    if (g_ascii_strcasecmp(host.c_str(), "localhost") == 0) return true;
    GInetAddress* address = g_inet_address_new_from_string(host.c_str());
    if (!address) return false;
    const bool loopback = g_inet_address_get_is_loopback(address);
    g_object_unref(address);
    return loopback;
}

// The parts are views into the caller's characters and must not outlive them. Empty parts are
// kept: "1..2" gives "1", "" and "2", which is how isValidVersion notices stray dots.
std::vector<std::string_view> versionParts(std::string_view version) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = version.find('.', start);
        parts.push_back(version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Numeric comparison of digit strings of any length.
int compareNumbers(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    // With leading zeros gone, the longer digit string is the larger number, so "10" beats "9" and
    // nothing is converted that could overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

bool isAllowedURL(std::string_view url) {
    // g_uri_parse needs a terminated string, which a string_view does not promise.
    const std::string text(url);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    bool allowed = false;
    if (scheme && host && *host) {
        if (g_ascii_strcasecmp(scheme, "https") == 0) {
            allowed = true;
        } else if (g_ascii_strcasecmp(scheme, "http") == 0) {
            allowed = isLoopbackHost(host);
        }
    }
    // scheme and host point into uri, so it is released only after the last look at them.
    g_uri_unref(uri);
    return allowed;
}

bool isValidVersion(std::string_view version) {
    // The limit covers the whole string, so a single part can still exceed 64-bit integers;
    // compareNumbers copes with that.
    if (version.empty() || version.size() > 64) return false;
    for (std::string_view part : versionParts(version)) {
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
    }
    return true;
}

int compareVersions(std::string_view a, std::string_view b) {
    const auto pa = versionParts(a);
    const auto pb = versionParts(b);
    // The first differing part decides. The shorter version is padded with zeros, so 1.2 equals
    // 1.2.0, while 1.10 is above 1.9 because 10 and 9 compare as numbers.
    for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const std::string_view x = i < pa.size() ? pa[i] : std::string_view("0");
        const std::string_view y = i < pb.size() ? pb[i] : std::string_view("0");
        if (int c = compareNumbers(x, y); c != 0) return c;
    }
    return 0;
}

std::variant<UpdateItem, UpdateError> parse(std::string_view body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    // Parsing runs with exceptions off, so malformed text yields a discarded value, which is not
    // an object and ends here like a top-level array.
    if (!json.is_object()) return makeError(InvalidFeed, "更新信息无法识别", "内容不是 JSON 对象");

    auto text = [&](const char* key) -> std::string {
        const std::string* value = JsonFields::string(json, key);
        return value ? *value : std::string();
    };

    UpdateItem item;
    item.displayVersion = text("version");
    if (!isValidVersion(item.displayVersion)) return makeError(InvalidFeed, "更新信息无法识别", "缺少有效的版本号");

    if (auto build = JsonFields::integer(json, "build"); build && *build >= 0) {
        item.buildVersion = std::to_string(*build);
    } else {
        item.buildVersion = text("build");
    }
    // The build goes into log lines and alerts: plain tokens only.
    const bool plainBuild = !item.buildVersion.empty() && item.buildVersion.size() <= 64 &&
                            std::all_of(item.buildVersion.begin(), item.buildVersion.end(), [](char c) {
                                return g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_';
                            });
    // An unusable build does not reject the feed. The version stands in, having already passed as
    // digits and dots of at most 64 characters.
    if (!plainBuild) item.buildVersion = item.displayVersion;

    // Both addresses end up in the browser, so only web pages we would fetch ourselves.
    item.downloadURL = text("downloadPage");
    if (!isAllowedURL(item.downloadURL)) {
        return makeError(InvalidFeed, "更新信息无法识别", "下载页面地址缺失或不是 HTTPS 地址");
    }
    item.releaseNotesURL = text("releaseNotes");
    // Release notes are optional: a disallowed address is dropped and the update is still
    // reported, whereas a bad download page fails the whole feed.
    if (!item.releaseNotesURL.empty() && !isAllowedURL(item.releaseNotesURL)) item.releaseNotesURL.clear();
    return item;
}

std::string buildTimeURL() { return KESTRO_UPDATE_FEED_URL; }

// A variable that is set but empty still wins, since getenv then returns a non-null pointer. A
// null defaults skips the middle step. The address comes back as written, without going through
// isAllowedURL.
std::string configuredURL(const DefaultsStore* defaults) {
    // The environment wins, so that test runs and packaged sessions can turn
    // checks off without touching the user's defaults.
    if (const char* fromEnvironment = std::getenv("KESTRO_UPDATE_FEED_URL")) return fromEnvironment;
    if (defaults) {
        // An empty string here is the user's (or the administrator's) "never check".
        if (auto value = defaults->get(feedURLDefaultsKey); value && value->is_string()) return value->get<std::string>();
    }
    return buildTimeURL();
}

UpdateError makeError(ErrorCode code, std::string description, std::string reason,
                      std::shared_ptr<const UpdateError> underlying) {
    return UpdateError{errorDomain, code, std::move(description), std::move(reason), std::move(underlying)};
}

} // namespace kestro::UpdateFeed
