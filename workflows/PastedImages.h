#pragma once

#include <map>
#include <optional>
#include <string>

namespace kestro {

// Storing images pasted into a Markdown document next to it, and the
// addresses the page may hand to the desktop.
namespace PastedImages {

struct Stored {
    std::string src;                   // the reference to insert
    std::string alt;
    // Set when the item was not stored: the message to show, or empty to skip silently.
    std::optional<std::string> error;
};

// Decodes item["data"] (strict Base64), checks the size and writes it under
// docDir/assets with a free name. "ext" must be 1–8 lower-case letters or
// digits after lower-casing, otherwise "png" is used, so no name can leave
// the assets folder.
Stored store(const std::map<std::string, std::string>& item, const std::string& docDir);

// The reference for a chosen image file relative to base (absolute file URL
// when they share only the root).
std::string reference(const std::string& path, const std::string& base);

// The extension a pasted item is stored with.
std::string safeExtension(const std::string& ext);

// "mailto:" addresses keep only the to, cc, bcc, subject and body fields;
// anything else is returned unchanged.
std::string safeExternalURL(const std::string& url);

} // namespace PastedImages

} // namespace kestro
