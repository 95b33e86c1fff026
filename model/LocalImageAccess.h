#pragma once

// Which local pictures a document may show or carry into an export. A
// document written by someone else names files with relative paths, absolute
// paths and symbolic links; only a picture whose real location (every link
// resolved) lies inside the document's folder or the open workspace is read,
// and only when its bytes start like a picture.

#include "platform/ImageSniff.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestro {

class LocalImageAccess {
public:
    // Larger files are not served; no document picture needs more.
    static constexpr std::size_t maxImageSize = 50u * 1024u * 1024u;
    // The scheme the editor page loads document pictures through.
    static constexpr const char* scheme = "kestro-image";

    struct Image {
        std::string bytes;
        ImageSniff::Kind kind;
        std::string mime;
    };

    // The folder of the document the editor shows (none for an unsaved one).
    void setDocumentFolder(std::optional<std::string> folder);
    // The open workspace's root folder, if any.
    void setWorkspaceRoot(std::optional<std::string> folder);
    // A picture the user chose themselves (insert image): served wherever it
    // lies, for the rest of the session.
    void allowFile(const std::string& path);

    // The picture at this absolute path, or nothing when it resolves outside
    // both folders, is not a regular file, is too large or is not a picture.
    std::optional<Image> read(const std::string& path) const;

    // The absolute path a "kestro-image:///…" address names (escapes undone),
    // or nothing for any other address.
    static std::optional<std::string> pathOfURL(const std::string& url);

    // The one instance the editor page's scheme handler asks.
    static LocalImageAccess& shared();

private:
    std::vector<std::string> roots() const;

    std::optional<std::string> documentFolder_;
    std::optional<std::string> workspaceRoot_;
    std::set<std::string> chosenFiles_;  // real paths
};

namespace RealPath {
// The path with every symbolic link resolved, or nothing when it does not exist.
std::optional<std::string> of(const std::string& path);
// Whether child (a resolved path) is root (a resolved folder) or lies below it.
bool isInside(const std::string& child, const std::string& root);
} // namespace RealPath

} // namespace kestro
