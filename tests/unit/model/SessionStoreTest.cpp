/*
 * Checks saving and restoring a session: the open files, the active file and the workspace, kept
 * as one JSON record. Encoding, decoding and the restore order are tried in memory, while persist
 * and load go through session.json under the app support folder, so those tests set up a Sandbox
 * first. A record that is absent or damaged loads as nullopt, which is a different result from an
 * empty Session.
 */
#include "ModelTestSupport.h"
#include "platform/AtomicFile.h"
#include "model/SessionStore.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kestro {
namespace {

using test::readBytes;
using test::Sandbox;
using test::writeBytes;

using Paths = std::vector<std::string>;

TEST(SessionStoreTest, OrderForRestore) {
    // The active path moves to the end and the others keep their order. An active path missing
    // from the list is not added, and a repeated one collapses: A, B, A with A active gives B, A.
    EXPECT_EQ(SessionStore::orderForRestore({"A", "B", "C"}, "B"), (Paths{"A", "C", "B"}));
    EXPECT_EQ(SessionStore::orderForRestore({"A", "B", "C"}, "D"), (Paths{"A", "B", "C"}));
    EXPECT_EQ(SessionStore::orderForRestore({"A", "B", "C"}, std::nullopt), (Paths{"A", "B", "C"}));
    EXPECT_EQ(SessionStore::orderForRestore({"A", "B", "A"}, "A"), (Paths{"B", "A"}));
}

TEST(SessionStoreTest, PersistAndLoadRoundTrip) {
    Sandbox box;
    EXPECT_EQ(SessionStore::sessionFileURL(), box.paths->appSupportDir() + "/session.json");
    EXPECT_EQ(SessionStore::load(), std::nullopt);
    Session session{{"/a/one.md", "/b/二.md"}, "/b/二.md", "/b"};
    SessionStore::persist(session);
    EXPECT_EQ(SessionStore::load(), session);
    auto json = nlohmann::json::parse(readBytes(SessionStore::sessionFileURL()));
    EXPECT_EQ(json["openFiles"][1], "/b/二.md");
    EXPECT_EQ(json["workspace"], "/b");

    SessionStore::persist(Session{});
    // Unset optionals leave their keys out instead of writing null, while openFiles is written
    // even when empty, because decoding refuses a record without it.
    EXPECT_EQ(readBytes(SessionStore::sessionFileURL()), R"({"openFiles":[]})");
}

TEST(SessionStoreTest, PathsThatAreNotUtf8AreLeftOutNotTheRecord) {
    // 0xE9 opens a three-byte UTF-8 sequence, but a full stop follows it, so the path is not valid
    // UTF-8.
    Session session{{"/a/caf\xE9.md", "/a/ok.md"}, "/a/caf\xE9.md", "/w"};
    auto decoded = SessionStore::decodeSession(SessionStore::encodeSession(session));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->openFiles, Paths{"/a/ok.md"});
    EXPECT_EQ(decoded->activeFile, std::nullopt);
    EXPECT_EQ(decoded->workspace, "/w");
}

struct DecodeCase {
    const char* json;
    std::optional<Session> want;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.json).substr(0, 24)); }

class SessionDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SessionDecode, Reads) { EXPECT_EQ(SessionStore::decodeSession(GetParam().json), GetParam().want); }

// openFiles is required and has to be an array of strings; the other two keys may be absent or
// null, and unknown keys are ignored. One value of the wrong type refuses the whole record.
INSTANTIATE_TEST_SUITE_P(
    Records, SessionDecode,
    ::testing::Values(DecodeCase{R"({"openFiles":["\/x.md"]})", Session{{"/x.md"}, std::nullopt, std::nullopt}},
                      DecodeCase{R"({"openFiles":[],"activeFile":null,"workspace":null,"extra":1})", Session{}},
                      DecodeCase{R"({"activeFile":"/x.md"})", std::nullopt},
                      DecodeCase{R"({"openFiles":"/x.md"})", std::nullopt},
                      DecodeCase{R"({"openFiles":["/x.md", 3]})", std::nullopt},
                      DecodeCase{R"({"openFiles":[],"activeFile":7})", std::nullopt},
                      DecodeCase{R"(["openFiles"])", std::nullopt}, DecodeCase{"", std::nullopt},
                      DecodeCase{"{\"openFiles\":[\"\xFF\"]}", std::nullopt}));

TEST(SessionStoreTest, UnreadableRecordsRestoreNothing) {
    Sandbox box;
    writeBytes(SessionStore::sessionFileURL(), "{\"openFiles\": [");
    EXPECT_EQ(SessionStore::load(), std::nullopt);
    writeBytes(SessionStore::sessionFileURL(), "");
    // Growing the empty file with truncate puts it one byte over the limit without writing that
    // much data.
    ASSERT_EQ(::truncate(SessionStore::sessionFileURL().c_str(), static_cast<off_t>(SessionStore::maxSessionFileSize + 1)), 0);
    EXPECT_EQ(SessionStore::load(), std::nullopt);
}

TEST(SessionStoreTest, UnwritableFolderKeepsPreviousRecordSilently) {
    Sandbox box;
    makeDirectories(box.paths->appSupportDir() + "/session.json");  // a folder in the way
    SessionStore::persist(Session{{"/a.md"}, std::nullopt, std::nullopt});
    EXPECT_EQ(SessionStore::load(), std::nullopt);
}

} // namespace
} // namespace kestro
