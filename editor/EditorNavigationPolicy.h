#pragma once

#include "platform/WebView.h"

#include <optional>
#include <string>

namespace kestro {

struct EditorNavigationDecision {
    enum class Kind { OpenExternally, Allow, Cancel };

    Kind kind = Kind::Cancel;
    std::string url;  // only for OpenExternally

    static EditorNavigationDecision openExternally(std::string url) { return {Kind::OpenExternally, std::move(url)}; }
    static EditorNavigationDecision allow() { return {Kind::Allow, {}}; }
    static EditorNavigationDecision cancel() { return {Kind::Cancel, {}}; }

    bool operator==(const EditorNavigationDecision&) const = default;
};

// The editor page never navigates away from itself: clicked web and mail links go
// to the system, and only loads of the page itself (or a blank page) proceed.
namespace EditorNavigationPolicy {

// editorPageURL is the page's own address, or none when its resources are missing.
EditorNavigationDecision decide(const NavigationAction& action, const std::optional<std::string>& editorPageURL);

// Whether two addresses name the same document, ignoring the fragment.
bool sameDocument(const std::string& url, const std::optional<std::string>& other);

// "file://" address for an absolute local path.
std::string fileURL(const std::string& path);

// The scheme as written ("HTTPS" stays upper case), or empty when the text has none.
std::string schemeOf(const std::string& url);

} // namespace EditorNavigationPolicy

} // namespace kestro
