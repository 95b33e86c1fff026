#pragma once

#include <string>

namespace kestro {

// Naming and referencing of image files inserted into Markdown documents.
class ImageAssetStore {
public:
    static constexpr uint64_t maxImageSize = 20971520;
    static constexpr int maxCandidates = 1000;

    // A file base name from a suggested name: no extension, no characters that
    // trouble Markdown or paths; "image" when nothing is left.
    static std::string sanitizeBaseName(const std::string& name);
    // base.ext, base-1.ext, ... up to base-999.ext: the first free one in dir.
    static std::string pickAvailablePath(const std::string& dir, const std::string& baseName, const std::string& ext);
    // path relative to the folder base, or path itself when they share only the root.
    static std::string relativize(const std::string& path, const std::string& base);
    // The reference written into the document: each path piece percent-encoded;
    // absolute paths become file URLs.
    static std::string markdownSafeRef(const std::string& path);
};

} // namespace kestro
