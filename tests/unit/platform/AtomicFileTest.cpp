/*
 * Checks replacing a file as a whole, through a first write, an overwrite and a write into a
 * folder that does not exist. A test hook lists the folder while a write is under way, and the
 * mode, content and neighbours of the file are examined afterwards.
 */
#include "platform/AtomicFile.h"
#include "platform/fake/FakeServices.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    // readdir gives no particular order, so names are sorted for comparing.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Drops the file type and keeps the permission bits.
    return st.st_mode & 07777;
}

// Drafts, the session and settings go through the same writer as documents:
// private new files, kept permissions, nothing left beside them.
TEST(WriteFileAtomically, ReplacesPrivatelyAndLeavesNothingBeside) {
    TempPaths paths;
    const std::string dir = paths.tempDir();
    const std::string file = dir + "/settings.json";
    std::vector<std::string> inFlight;
    // The hook refers to the local inFlight, so the hooks are reset at the end of the test.
    atomicWriteTestHooks().afterContentFlushed = [&](const std::string& folder) { inFlight = listDir(folder); };

    ASSERT_TRUE(writeFileAtomically(file, "{}"));
    EXPECT_EQ(modeOf(file), 0600u);
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(writeFileAtomically(file, "{\"a\":1}"));
    EXPECT_EQ(readAll(file), "{\"a\":1}");
    EXPECT_EQ(modeOf(file), 0644u);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"settings.json"});
    // Not every file system supports unnamed temporary files, so this tries one and checks the
    // listing only where it works.
    const int unnamed = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        ::close(unnamed);
        EXPECT_EQ(inFlight, std::vector<std::string>{"settings.json"}) << "no name until the content is flushed";
    }

    std::string error;
    EXPECT_FALSE(writeFileAtomically(dir + "/missing/x.json", "x", &error));
    EXPECT_EQ(error, dir + "/missing/x.json: No such file or directory");
    atomicWriteTestHooks() = {};
}

} // namespace
} // namespace kestro
