/*
 * Locates the folder of the bundled web pages by trying candidates in order and testing each for
 * the wanted page. Environment and disk are read on each call, so the answer can change while the
 * program runs.
 */
#include "editor/EditorResources.h"

#include <kestro/Version.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kestro {

namespace {

bool isFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a linked page counts, but a folder of that name does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The installed data folder relative to the running binary, so a relocated
// prefix (cmake --install --prefix ...) finds its own pages.
std::string prefixDataDirOfExecutable() {
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string exe(buffer, static_cast<size_t>(n));
    auto slash = exe.find_last_of('/');
    if (slash == std::string::npos) return {};
    std::string binDir = exe.substr(0, slash);
    slash = binDir.find_last_of('/');
    if (slash == std::string::npos) return {};
    // A binary at /opt/k/bin/kestro yields /opt/k/share/kestro/web.
    return binDir.substr(0, slash) + "/share/kestro/web";
}

} // namespace

std::optional<std::string> webResourcesBaseDir(const std::string& page) {
    std::vector<std::string> candidates;
    // An empty variable counts as unset, and a folder without the page falls through to the next
    // candidate.
    if (const char* overrideDir = std::getenv("KESTRO_WEB_DIR"); overrideDir && *overrideDir) {
        candidates.emplace_back(overrideDir);
    }
    if (auto relocated = prefixDataDirOfExecutable(); !relocated.empty()) candidates.push_back(relocated);
    candidates.emplace_back(std::string(KESTRO_INSTALL_DATADIR) + "/kestro/web");
    candidates.emplace_back(KESTRO_BUILD_WEBDIR);
    for (const auto& dir : candidates) {
        if (isFile(dir + "/" + page)) return dir;
    }
    return std::nullopt;
}

} // namespace kestro
