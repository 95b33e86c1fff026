#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeServices.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace kestro::test {

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool pathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline std::string fixture(const std::string& name) { return readBytes(std::string(KESTRO_FIXTURES_DIR) + "/model/" + name); }

// A fresh folder tree with the fake platform installed for the test's lifetime.
struct Sandbox {
    std::shared_ptr<TempPaths> paths = std::make_shared<TempPaths>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();

    Sandbox() {
        PlatformServices services;
        services.paths = paths;
        services.desktop = desktop;
        installPlatform(services);
    }
    ~Sandbox() { installPlatform({}); }

    std::string dir() const { return paths->homeDir(); }
    std::string file(const std::string& name) const { return dir() + "/" + name; }
};

} // namespace kestro::test
