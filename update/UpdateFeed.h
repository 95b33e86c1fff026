#pragma once

#include "update/UpdateService.h"

#include <string>
#include <string_view>
#include <variant>

namespace kestro {

class DefaultsStore;

// The feed is a small JSON object:
//   {"version": "1.2.0", "build": "120",
//    "downloadPage": "https://...", "releaseNotes": "https://..."}
namespace UpdateFeed {

constexpr const char* errorDomain = "KestroUpdateError";
enum ErrorCode : long {
    InvalidFeedURL = 1,
    NetworkFailure = 2,
    HTTPStatus = 3,
    InvalidFeed = 4,
    TimedOut = 5,
    FeedTooLarge = 6,
};

// HTTPS anywhere; plain HTTP only to this machine (127.0.0.0/8, ::1, localhost).
bool isAllowedURL(std::string_view url);

// Dotted decimal versions ("1.10.2"); a missing part counts as 0.
bool isValidVersion(std::string_view version);
int compareVersions(std::string_view a, std::string_view b);

std::variant<UpdateItem, UpdateError> parse(std::string_view body);

constexpr const char* feedURLDefaultsKey = "kestro.updateFeedURL";

// The address fixed at build time; empty when the build turned checks off.
std::string buildTimeURL();
// The environment variable KESTRO_UPDATE_FEED_URL when set, else the defaults
// key when it holds a string, else the build's address. Empty means that
// update checks are off: nothing is ever fetched.
std::string configuredURL(const DefaultsStore* defaults);

UpdateError makeError(ErrorCode code, std::string description, std::string reason = {},
                      std::shared_ptr<const UpdateError> underlying = nullptr);

} // namespace UpdateFeed

} // namespace kestro
