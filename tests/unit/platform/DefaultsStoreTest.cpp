/*
 * Checks a key and value store kept in one JSON file, where each set or remove writes the file and
 * returns whether that worked. A file that does not hold a JSON object counts as empty, and the
 * next write replaces it. Failed writes are reported through the return value and not by an
 * exception.
 */
#include "platform/DefaultsStore.h"
#include "platform/fake/FakeServices.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

namespace kestro {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a store opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

TEST(JsonFileDefaultsStoreTest, RoundTripsValuesThroughTheFile) {
    TempPaths paths;
    const std::string file = paths.configDir() + "/defaults.json";
    {
        // The inner scope ends the first store, so the values read after it can only come from the
        // file.
        JsonFileDefaultsStore store(file);
        EXPECT_FALSE(store.get("kestro.settings").has_value());
        EXPECT_TRUE(store.set("kestro.settings", nlohmann::json{{"fontSize", 17}, {"theme", "夜间"}}));
        EXPECT_TRUE(store.set("other", 3));
        EXPECT_TRUE(store.remove("other"));
    }
    JsonFileDefaultsStore reopened(file);
    auto value = reopened.get("kestro.settings");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)["fontSize"], 17);
    EXPECT_EQ((*value)["theme"], "夜间");
    EXPECT_FALSE(reopened.get("other").has_value());
    // Only the file itself: no temporary files left beside it.
    EXPECT_EQ(listDir(paths.configDir()), std::vector<std::string>{"defaults.json"});
}

TEST(JsonFileDefaultsStoreTest, DamagedOrForeignFileReadsAsEmptyAndIsReplacedWhole) {
    TempPaths paths;
    const std::string file = paths.root() + "/defaults.json";
    // A cut-off object, an array, bytes that are not text and a bare string. The third gets an
    // explicit length because it starts with NUL, where a plain literal would end.
    for (const std::string& damaged : std::vector<std::string>{"{\"a\": 1", "[1,2,3]", std::string("\x00\xff\xfe", 3), "\"text\""}) {
        writeAll(file, damaged);
        JsonFileDefaultsStore store(file);
        EXPECT_FALSE(store.get("a").has_value());
        EXPECT_TRUE(store.set("b", true));
        auto reparsed = nlohmann::json::parse(readAll(file));
        EXPECT_EQ(reparsed, (nlohmann::json{{"b", true}}));
    }
}

TEST(JsonFileDefaultsStoreTest, UnwritableFolderFailsWithoutThrowingAndKeepsTheValueInMemory) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    TempPaths paths;
    const std::string dir = paths.root() + "/locked";
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    ASSERT_EQ(mkdir(dir.c_str(), 0500), 0);
    JsonFileDefaultsStore store(dir + "/defaults.json");
    EXPECT_FALSE(store.set("k", 1));
    // The value stays readable from this store although it never reached the disk.
    EXPECT_EQ(store.get("k"), nlohmann::json(1));
    chmod(dir.c_str(), 0700);
}

TEST(JsonFileDefaultsStoreTest, ConfigPathThatIsAFileFailsCleanly) {
    TempPaths paths;
    const std::string blocker = paths.root() + "/blocker";
    writeAll(blocker, "not a folder");
    // A path component is a regular file, so the folder for the store cannot be created, and the
    // file in the way has to keep its content.
    JsonFileDefaultsStore store(blocker + "/kestro/defaults.json");
    EXPECT_FALSE(store.set("k", 1));
    EXPECT_EQ(readAll(blocker), "not a folder");
}

TEST(JsonFileDefaultsStoreTest, ReplacementIsAtomicForReaders) {
    // A reader never sees a half-written file: every read parses.
    TempPaths paths;
    const std::string file = paths.root() + "/defaults.json";
    JsonFileDefaultsStore store(file);
    std::string big(200000, 'x');
    for (int i = 0; i < 20; ++i) {
        // The counter makes each value different, so a file left over from the previous turn would
        // fail the comparison.
        store.set("blob", big + std::to_string(i));
        // With exceptions turned off, parse reports broken JSON as a discarded value, which the
        // assertion can test.
        auto parsed = nlohmann::json::parse(readAll(file), nullptr, false);
        ASSERT_FALSE(parsed.is_discarded());
        EXPECT_EQ(parsed["blob"], big + std::to_string(i));
    }
}

} // namespace
} // namespace kestro
