#pragma once

#include <string>

namespace kestro {

// Turns a relative link of a Markdown document into an existing file next to it.
class NativeRelativeLink {
public:
    struct Resolution {
        enum class Kind { ok, invalid };
        Kind kind = Kind::invalid;
        std::string value;  // the resolved file's path (ok) or the reason (invalid)

        static Resolution ok(std::string path) { return {Kind::ok, std::move(path)}; }
        static Resolution invalid(std::string reason) { return {Kind::invalid, std::move(reason)}; }
        bool isOK() const { return kind == Kind::ok; }
        bool operator==(const Resolution&) const = default;
    };

    // docDir is the folder of the active document's file, or empty when it has none.
    static Resolution resolve(const std::string& href, const std::string& docDir);
};

} // namespace kestro
