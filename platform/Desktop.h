#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestro {

// Hand-offs to the rest of the desktop.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Opens a web or mail address with the user's default handler.
    virtual bool openURL(const std::string& url) = 0;
    // Shows the item selected in the file manager (or at least its folder).
    virtual void reveal(const std::string& path) = 0;

    virtual void noteRecentDocument(const std::string& path) = 0;
    virtual std::vector<std::string> recentDocuments() = 0;
    virtual void clearRecentDocuments() = 0;

    // Puts rich and plain text on the clipboard together.
    virtual void copyToClipboard(const std::string& html, const std::string& plainText) = 0;

    // Moves the item to the Trash; returns the failure's description, or nothing.
    virtual std::optional<std::string> trash(const std::string& path) = 0;
};

} // namespace kestro
