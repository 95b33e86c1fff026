#include "platform/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace kestro {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// XDG says relative values are invalid and must be ignored.
std::string xdgDir(const char* name, const std::string& fallback) {
    std::string v = env(name);
    if (!v.empty() && v.front() == '/') return v;
    return fallback;
}

} // namespace

std::string XdgPaths::homeDir() const {
    std::string home = env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string XdgPaths::appSupportDir() const {
    return xdgDir("XDG_DATA_HOME", homeDir() + "/.local/share") + "/Kestro/native";
}

std::string XdgPaths::configDir() const {
    return xdgDir("XDG_CONFIG_HOME", homeDir() + "/.config") + "/kestro";
}

std::string XdgPaths::tempDir() const {
    // The runtime folder is private to the user by definition; /tmp is shared.
    std::string runtime = xdgDir("XDG_RUNTIME_DIR", "");
    if (!runtime.empty()) return runtime;
    // Without one, a folder of our own under the user's cache: in the shared
    // /tmp another user could create our folder's name first.
    return xdgDir("XDG_CACHE_HOME", homeDir() + "/.cache") + "/kestro/tmp";
}

} // namespace kestro
