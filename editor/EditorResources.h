#pragma once

#include <optional>
#include <string>

namespace kestro {

// Where the bundled pages live. First hit wins: $KESTRO_WEB_DIR (for running
// from unusual places), the installed share/kestro/web, then the build tree's web
// folder. A candidate counts only when it holds the named page.
std::optional<std::string> webResourcesBaseDir(const std::string& page = "index.html");

} // namespace kestro
