#pragma once

// The "kestro-image:" scheme through which the editor page loads the pictures
// a document names. The page cannot see where a symbolic link leads; the
// handler here asks the provider, which resolves the real file, checks where
// it lies and what its bytes are, and answers with the picture or an error.

#include <functional>
#include <optional>
#include <string>

namespace kestro::LocalImageScheme {

struct Served {
    std::string bytes;
    std::string mime;
};

// url: the whole "kestro-image:///…" address. Nothing means "not served".
using Provider = std::function<std::optional<Served>(const std::string& url)>;

void setProvider(Provider provider);
// Registers the scheme on the web context once; every web view calls it.
void ensureRegistered();

} // namespace kestro::LocalImageScheme
