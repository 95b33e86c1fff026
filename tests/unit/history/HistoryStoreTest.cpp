/*
 * Drives a history store through a real database in a test folder and checks what comes back.
 * Calls to record() only queue a version, and flush() waits for the store's worker, so a test
 * flushes before it counts or compares. Time comes from the fixture's clock, which the tests move
 * by hand to give versions their ages. Settings in options have to be in place before open()
 * builds the store. Where the public calls are not enough, inspect() gives a connection of its own
 * to the same database, to read rows or spoil them.
 */
#include "HistoryTestSupport.h"

#include "history/HistoryStore.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <map>
#include <thread>
#include <unistd.h>

namespace kestro::test {
namespace {

class HistoryStoreTest : public ::testing::Test, public HistoryFixture {};

TEST_F(HistoryStoreTest, ManyVersionsReadBackThroughDeltasAndFullTexts) {
    auto& store = open();
    std::string path = file("notes.md");
    std::vector<std::string> texts;
    for (int i = 0; i < 45; ++i) {
        texts.push_back(document(400, i));
        writeFile(path, texts.back());
        // One second between versions gives each its own time, and all 45 stay far below the age
        // of a day at which thinning starts.
        clock += 1000;
        store.record(path, texts.back(), HistoryReason::autosave, i % 2 ? "gb18030" : "utf-8");
    }
    store.flush();

    std::vector<VersionInfo> versions = store.versions(path);
    ASSERT_EQ(versions.size(), texts.size());
    for (size_t i = 0; i < versions.size(); ++i) {
        const VersionInfo& v = versions[i];
        // With 45 texts, versions[0] is texts[44] and versions[44] is texts[0]. The encoding
        // follows the same index, so a mix-up of order shows there too.
        size_t recorded = texts.size() - 1 - i;  // newest first
        EXPECT_FALSE(v.damaged);
        EXPECT_EQ(v.reason, "自动保存");
        EXPECT_EQ(v.size, texts[recorded].size());
        EXPECT_EQ(v.words, 400u * 5 + 2);  // "第N行 line N": 第, N, 行, line, N; one line is " edited K"
        EXPECT_EQ(v.encoding, recorded % 2 ? "gb18030" : "utf-8");
        auto text = store.text(path, v.id);
        ASSERT_TRUE(text);
        EXPECT_FALSE(text->damaged);
        EXPECT_EQ(text->text, texts[recorded]) << "version " << recorded;
        EXPECT_EQ(text->encoding, v.encoding);
    }

    // Deltas mostly, a full text every 20th version, and the small edits cost little.
    auto db = inspect();
    // A row without a base holds a full text. Versions 1, 21 and 41 are the full ones among 45,
    // hence 3.
    EXPECT_EQ(db.queryInt("SELECT COUNT(*) FROM versions WHERE base IS NULL"), 3);
    // Depth is the number of deltas to apply on top of a full text. A full text at every 20th
    // version leaves at most 19, which bounds the work of reading one version.
    EXPECT_LT(db.queryInt("SELECT MAX(depth) FROM versions"), 20);
    // The largest delta has to stay under a twentieth of a whole text. A store that quietly wrote
    // full texts under a base would fail here.
    EXPECT_LT(db.queryInt("SELECT MAX(length(data)) FROM versions WHERE base IS NOT NULL"),
              static_cast<int64_t>(texts[0].size() / 20));
}

// Only the newest stored version counts for the comparison, and it is compared by text and
// encoding but not by reason. Five calls therefore leave four versions.
TEST_F(HistoryStoreTest, AVersionLikeTheLastIsNotStoredAgain) {
    auto& store = open();
    std::string path = file("a.md");
    writeFile(path, "x");
    store.record(path, "one", HistoryReason::autosave, "utf-8");
    store.record(path, "one", HistoryReason::beforeReload, "utf-8");   // same text: skipped
    store.record(path, "two", HistoryReason::autosave, "utf-8");
    store.record(path, "one", HistoryReason::autosave, "utf-8");       // same as an older one: kept
    store.record(path, "one", HistoryReason::autosave, "gb18030");     // same text, new encoding: kept
    store.flush();
    std::vector<std::string> reasons;
    std::vector<std::string> encodings;
    for (const auto& v : store.versions(path)) reasons.push_back(v.reason), encodings.push_back(v.encoding);
    // The skipped call is the one with another reason, so four autosave labels prove that the
    // repeat left no row and did not relabel the version before it.
    EXPECT_EQ(reasons, (std::vector<std::string>{"自动保存", "自动保存", "自动保存", "自动保存"}));
    EXPECT_EQ(encodings, (std::vector<std::string>{"gb18030", "utf-8", "utf-8", "utf-8"}));
}

TEST_F(HistoryStoreTest, ADamagedVersionIsReportedAndTheOthersStillRead) {
    auto& store = open();
    std::string path = file("a.md");
    writeFile(path, "x");
    std::vector<std::string> texts;
    for (int i = 0; i < 5; ++i) {
        texts.push_back(document(200, i));
        store.record(path, texts.back(), HistoryReason::autosave, "utf-8");
    }
    store.flush();
    std::vector<VersionInfo> before = store.versions(path);
    ASSERT_EQ(before.size(), 5u);
    // The list is newest first, but of five versions index 2 is the middle one from either end: it
    // holds texts[2].
    int64_t third = before[2].id;
    {
        // Flip bytes in the middle of the third version's delta; the fourth
        // and fifth are deltas against it and go down with it.
        auto db = inspect();
        // The first 12 bytes and the length stay as they were, so the row still looks plausible
        // and the damage has to be noticed when the delta is applied or its result checked.
        sqlite::Statement s(db, "UPDATE versions SET data = substr(data, 1, 12) || randomblob(length(data) - 12) WHERE id = ?");
        s.bind(1, third).run();
    }
    std::vector<VersionInfo> after = store.versions(path);
    ASSERT_EQ(after.size(), 5u);
    std::vector<bool> damaged;
    for (const auto& v : after) damaged.push_back(v.damaged);
    // Newest first: texts[4] and texts[3] need texts[2], which is spoiled, while texts[1] and
    // texts[0] come before it in the chain and need nothing from it.
    EXPECT_EQ(damaged, (std::vector<bool>{true, true, true, false, false}));
    // Without reading the texts the list is the same, only unflagged.
    std::vector<VersionInfo> unchecked = store.versions(path, false);
    // The flags are cleared so that the comparison covers all other fields: the unchecked list
    // must differ in nothing else.
    for (auto& v : after) v.damaged = false;
    EXPECT_EQ(unchecked, after);
    EXPECT_TRUE(store.text(path, third)->damaged);
    EXPECT_EQ(store.text(path, after[3].id)->text, texts[1]);
    EXPECT_EQ(store.text(path, after[4].id)->text, texts[0]);

    // The next version does not build on the damaged one.
    store.record(path, texts[0] + "more", HistoryReason::autosave, "utf-8");
    store.flush();
    std::vector<VersionInfo> latest = store.versions(path);
    // A delta against the spoiled version could not be read back either, so an undamaged result
    // shows that the store chose another way to save this text.
    EXPECT_FALSE(latest[0].damaged);
    EXPECT_EQ(store.text(path, latest[0].id)->text, texts[0] + "more");
}

// The first databases stored SHA-256 checksums; their versions still read.
TEST_F(HistoryStoreTest, VersionsWithTheEarlierChecksumStillVerify) {
    auto& store = open();
    std::string path = file("a.md");
    writeFile(path, "x");
    store.record(path, "old text", HistoryReason::autosave, "utf-8");
    store.record(path, "new text", HistoryReason::autosave, "utf-8");
    store.flush();
    auto versions = store.versions(path);
    // Returns the 32 raw bytes of the digest, not its hex form, because the hash column is
    // compared as a blob.
    auto sha256 = [](const std::string& text) {
        GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
        g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
        std::string digest(32, '\0');
        // Goes in as the room in the buffer and comes out as the number of bytes written, so it
        // has to be set before the call.
        gsize length = 32;
        g_checksum_get_digest(sum, reinterpret_cast<guint8*>(digest.data()), &length);
        g_checksum_free(sum);
        return digest;
    };
    {
        auto db = inspect();
        sqlite::Statement s(db, "UPDATE versions SET hash = ? WHERE id = ?");
        s.bindBlob(1, sha256("new text")).bind(2, versions[0].id).run();
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // is needed before the second row.
        s.reset();
        // The older version gets a well-formed digest of a different text. If the store merely
        // accepted a digest of this kind without comparing it, the damaged check below would fail.
        s.bindBlob(1, sha256("something else")).bind(2, versions[1].id).run();
    }
    EXPECT_EQ(store.text(path, versions[0].id)->text, "new text");
    EXPECT_TRUE(store.text(path, versions[1].id)->damaged);
}

// A database file the store must not use: it is renamed with the suffix and a new one started.
struct SetAsideCase {
    const char* name;
    // Expected between the database name and a dash in the log line, so it tells which reason the
    // store found for giving up the file.
    const char* suffix;
    // Makes the closed database unusable. What is put into holder lives until the end of the test,
    // so a lock can outlast this call and still be held when the store opens again.
    void (*spoil)(HistoryFixture&, std::unique_ptr<sqlite::Connection>& holder);
};

// The fixture is a base of its own beside the gtest class, so the spoil functions can take it as a
// plain HistoryFixture reference.
class HistorySetAsideTest : public ::testing::TestWithParam<SetAsideCase>, public HistoryFixture {};

TEST_P(HistorySetAsideTest, TheFileIsSetAsideAndANewOneStarted) {
    std::string path = file("a.md");
    writeFile(path, "x");
    open().record(path, "old history", HistoryReason::autosave, "utf-8");
    store->flush();
    // The store has to be gone before the file is spoiled; an open connection could write its own
    // pages over the damage or hold on to the old file.
    store.reset();

    std::unique_ptr<sqlite::Connection> holder;
    GetParam().spoil(*this, holder);
    auto& reopened = open();
    reopened.record(path, "new history", HistoryReason::autosave, "utf-8");
    reopened.flush();

    auto versions = reopened.versions(path);
    // Exactly one version: the old history went away with the file set aside, and nothing of it
    // was carried into the new database.
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(reopened.text(path, versions[0].id)->text, "new history");
    EXPECT_TRUE(logged(std::string("[history] set aside as ") + databaseFile() + "." + GetParam().suffix + "-"));
    struct stat st {};
    ASSERT_EQ(::stat(databaseFile().c_str(), &st), 0);
    // The replacement file needs the same private mode as a first one, since it will hold document
    // texts as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HistorySetAsideTest,
    ::testing::Values(
        SetAsideCase{"NewerSchema", "newer",
                     [](HistoryFixture& f, std::unique_ptr<sqlite::Connection>&) {
                         // Only the schema number changes; the tables stay intact. The store must
                         // turn the file down for its number alone. The temporary connection
                         // closes at the end of the statement.
                         f.inspect().exec("PRAGMA user_version = 99");
                     }},
        SetAsideCase{"NotADatabase", "damaged",
                     [](HistoryFixture& f, std::unique_ptr<sqlite::Connection>&) {
                         ::unlink((f.databaseFile() + "-wal").c_str());
                         ::unlink((f.databaseFile() + "-shm").c_str());
                         // The write-ahead log and its index are removed first, or SQLite could
                         // take pages from the log in place of these bytes. A file of plain x has
                         // no SQLite header at all.
                         writeFile(f.databaseFile(), std::string(8192, 'x'));
                     }},
        SetAsideCase{"DamagedPages", "damaged",
                     [](HistoryFixture& f, std::unique_ptr<sqlite::Connection>&) {
                         // Keep the header, spoil the schema page and everything after it.
                         std::string bytes;
                         {
                             // Read in a scope of its own, so the stream is closed before the same
                             // path is written again.
                             std::ifstream in(f.databaseFile(), std::ios::binary);
                             bytes.assign(std::istreambuf_iterator<char>(in), {});
                         }
                         // The SQLite file header takes the first 100 bytes. Mixing in the index
                         // makes the filler vary: byte 100 becomes 0xA5 ^ 0x64 = 0xC1, byte 101
                         // becomes 0xC0.
                         for (size_t i = 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ i);
                         writeFile(f.databaseFile(), bytes);
                     }},
        SetAsideCase{"LockedByAnotherProgram", "locked",
                     [](HistoryFixture& f, std::unique_ptr<sqlite::Connection>& holder) {
                         holder = std::make_unique<sqlite::Connection>(f.databaseFile(), SQLITE_OPEN_READWRITE);
                         // In WAL mode an exclusive transaction alone still lets others read. The
                         // exclusive locking mode, set before the transaction begins, shuts
                         // readers out too.
                         holder->exec("PRAGMA locking_mode = EXCLUSIVE");
                         holder->exec("BEGIN EXCLUSIVE");
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryStoreTest, ARenameByAnotherProgramKeepsTheHistory) {
    auto& store = open();
    std::string before = file("draft.md"), after = file("final.md");
    writeFile(before, "v1");
    store.record(before, "v1", HistoryReason::onOpen, "utf-8");
    store.flush();
    ASSERT_EQ(::rename(before.c_str(), after.c_str()), 0);

    // Found by the file's device and inode until the next version names it anew.
    ASSERT_EQ(store.versions(after).size(), 1u);
    // Both views hold at once here: the history is found through the new name, yet the path on
    // record is still the old one, which no longer exists.
    EXPECT_TRUE(store.deletedDocuments().size() == 1);  // its old path is gone
    store.record(after, "v2", HistoryReason::autosave, "utf-8");
    store.flush();
    auto versions = store.versions(after);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(store.text(after, versions[1].id)->text, "v1");
    EXPECT_TRUE(store.versions(before).empty());
    EXPECT_TRUE(store.deletedDocuments().empty());

    // A new file at the old path is a document of its own.
    writeFile(before, "other");
    // The renamed file still occupies its inode, so the new file at the old path is sure to have a
    // different one and cannot be taken for the same document.
    store.record(before, "other", HistoryReason::onOpen, "utf-8");
    store.flush();
    EXPECT_EQ(store.versions(before).size(), 1u);
    EXPECT_EQ(store.versions(after).size(), 2u);
}

TEST_F(HistoryStoreTest, OurRenameMovesAFoldersHistoriesUnlessTheTargetHasOneAndClearEmptiesAll) {
    auto& store = open();
    const std::string dir = file("book"), moved = file("book 2");
    ::mkdir(dir.c_str(), 0755);
    ::mkdir(moved.c_str(), 0755);
    // "book_x" shares the prefix but is not inside "book".
    for (const char* name : {"/a.md", "/sub/b.md"}) store.record(dir + name, name, HistoryReason::onOpen, "utf-8");
    store.record(dir + "_x.md", "x", HistoryReason::onOpen, "utf-8");
    store.record(moved + "/sub/b.md", "already there", HistoryReason::onOpen, "utf-8");
    // No flush comes before this, so the records above may still be queued. The rename must act as
    // if they had been stored first.
    store.renamed(dir, moved);
    store.flush();
    ASSERT_EQ(store.versions(moved + "/a.md").size(), 1u);
    EXPECT_EQ(store.text(moved + "/a.md", store.versions(moved + "/a.md")[0].id)->text, "/a.md");
    EXPECT_EQ(store.versions(dir + "_x.md").size(), 1u);
    // The target path had a history of its own: both stay, the moved one under its old path.
    EXPECT_EQ(store.versions(dir + "/sub/b.md").size(), 1u);
    EXPECT_EQ(store.text(moved + "/sub/b.md", store.versions(moved + "/sub/b.md")[0].id)->text, "already there");

    // Stricter rules apply at once.
    clock += 10 * HistoryRetention::dayMs;
    HistoryRetention week;
    // With both limits at 7 days nothing older than a week is kept, not even a document's newest
    // version. The versions here are 10 days old; under the default rules a lone one of that age
    // would stay.
    week.dailyForMs = week.hourlyForMs = 7 * HistoryRetention::dayMs;
    store.setRetention(week);
    store.flush();
    EXPECT_TRUE(store.versions(moved + "/a.md").empty());
    EXPECT_EQ(store.retention().dailyForMs, week.dailyForMs);

    store.record(moved + "/a.md", "new", HistoryReason::onOpen, "utf-8");
    // Called right after a record without a flush: a version still waiting in the queue must not
    // turn up after the clearing.
    EXPECT_TRUE(store.clear());
    EXPECT_TRUE(store.versions(moved + "/a.md").empty());
    EXPECT_TRUE(store.deletedDocuments().empty());
    store.record(moved + "/a.md", "after", HistoryReason::onOpen, "utf-8");
    store.flush();
    EXPECT_EQ(store.versions(moved + "/a.md").size(), 1u) << "the store goes on after clearing";
}

TEST_F(HistoryStoreTest, AnAdoptedHistoryJoinsTheTargetsByAgeAndStaysReadableThroughThinning) {
    options.pruneEveryMs = 1000LL * HistoryRetention::dayMs;  // only when asked
    auto& store = open();
    // A draft's key is no file; the file it is saved as has a history of its own.
    const std::string draft = file("draft-key"), target = file("saved.md"), fresh = file("fresh.md");
    writeFile(target, "t");
    std::map<int64_t, std::string> byTime;
    // Two delta chains recorded in turn, each version a little later.
    for (int n = 0; n < 60; ++n) {
        clock += 10 * 60 * 1000;
        // Every third version goes to the file and the two after it to the draft, so 20 and 40
        // versions interleave in time. Simply appending one history to the other would give the
        // wrong order.
        const bool ofDraft = n % 3 != 0;
        byTime[clock.load()] = document(80, n) + (ofDraft ? "draft\n" : "file\n");
        store.record(ofDraft ? draft : target, byTime[clock.load()], HistoryReason::autosave, "utf-8");
    }
    store.adopted(draft, target);
    // Adopting a key without a history must leave the target as it is; the count below would show
    // otherwise.
    store.adopted(file("no-such-key"), target);
    store.flush();
    EXPECT_TRUE(store.versions(draft).empty());
    auto versions = store.versions(target);
    ASSERT_EQ(versions.size(), byTime.size());
    // The map sorts by time upwards, so walking it backwards gives the newest-first order of the
    // list.
    auto expected = byTime.rbegin();
    for (const auto& v : versions) {
        EXPECT_FALSE(v.damaged);
        EXPECT_EQ(v.timeMs, expected->first) << "newest first, the two histories by age";
        EXPECT_EQ(store.text(target, v.id)->text, (expected++)->second);
    }

    // The file's next version builds on the newest of the joined ones.
    clock += 10 * 60 * 1000;
    byTime[clock.load()] = document(80, 99);
    store.record(target, byTime[clock.load()], HistoryReason::autosave, "utf-8");
    // Two days on the versions thin to one an hour, cutting across both chains.
    clock += 2 * HistoryRetention::dayMs;
    store.prune();
    store.flush();
    versions = store.versions(target);
    // The 61 versions lie 10 minutes apart and span 10 hours, so one an hour leaves about 11, well
    // under the limit of 30.
    ASSERT_LT(versions.size(), byTime.size() / 2);
    for (const auto& v : versions) {
        EXPECT_FALSE(v.damaged);
        EXPECT_EQ(store.text(target, v.id)->text, byTime[v.timeMs]);
    }
    // Counts deltas whose base row is gone. Thinning may drop a base only if the versions built on
    // it are stored anew.
    EXPECT_EQ(inspect().queryInt("SELECT COUNT(*) FROM versions v WHERE base IS NOT NULL AND NOT EXISTS "
                                 "(SELECT 1 FROM versions b WHERE b.id = v.base)"),
              0);

    // A target without a history takes the draft's as it is.
    store.record(draft, "only", HistoryReason::autosave, "utf-8");
    // The draft key was emptied by the first adoption and is used again here, so it must start a
    // new history and hand over just that one.
    store.adopted(draft, fresh);
    store.flush();
    ASSERT_EQ(store.versions(fresh).size(), 1u);
    EXPECT_EQ(store.text(fresh, store.versions(fresh)[0].id)->text, "only");
    EXPECT_TRUE(store.versions(draft).empty());
}

TEST_F(HistoryStoreTest, DeletedDocumentsListTheirLastVersion) {
    auto& store = open();
    std::string kept = file("kept.md"), trashed = file("trashed.md");
    writeFile(kept, "k");
    writeFile(trashed, "t");
    store.record(kept, "kept", HistoryReason::autosave, "utf-8");
    store.record(trashed, "first", HistoryReason::autosave, "utf-8");
    clock += 5000;
    // Queued before the file goes to the trash; the worker gets to it after.
    store.record(trashed, "last words", HistoryReason::beforeTrash, "big5");
    ASSERT_EQ(::unlink(trashed.c_str()), 0);
    store.flush();

    auto deleted = store.deletedDocuments();
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].path, trashed);
    EXPECT_EQ(deleted[0].last.reason, "移到废纸篓前");
    EXPECT_EQ(deleted[0].last.encoding, "big5");
    // The version carries the time it was recorded.
    EXPECT_EQ(deleted[0].last.timeMs, clock.load());
    EXPECT_EQ(store.text(trashed, deleted[0].last.id)->text, "last words");
    // A version id of another document is not read through this one's path.
    EXPECT_FALSE(store.text(kept, deleted[0].last.id));
}

TEST_F(HistoryStoreTest, ThinningByAgeKeepsTheRemainingVersionsReadable) {
    options.pruneEveryMs = 1000LL * HistoryRetention::dayMs;  // only when asked
    auto& store = open();
    std::string path = file("long.md");
    writeFile(path, "x");
    const int64_t start = clock.load();
    std::map<int64_t, std::string> byTime;
    // 100 days of a version every 3 hours, then a day of one every 10 minutes.
    int n = 0;
    for (int64_t t = start; t < start + 100 * HistoryRetention::dayMs; t += 3 * HistoryRetention::hourMs) {
        clock = t;
        byTime[t] = document(120, n++);
        store.record(path, byTime[t], HistoryReason::autosave, "utf-8");
        if (n % 100 == 0) store.flush();  // the queue drops what goes beyond its bound
    }
    // 144 steps of 10 minutes make the last 24 hours, on top of 800 versions from 100 days at 8 a
    // day.
    for (int i = 0; i < 144; ++i) {
        clock += 10 * 60 * 1000;
        byTime[clock.load()] = document(120, n++);
        store.record(path, byTime[clock.load()], HistoryReason::autosave, "utf-8");
    }
    store.flush();
    std::vector<int64_t> times;
    for (const auto& [t, text] : byTime) times.push_back(t);
    // The rules themselves serve as the yardstick, so this test checks that the store applies them
    // and keeps the texts intact, not the rules as such. They expect times oldest first, which is
    // the map's order.
    std::vector<bool> expected = HistoryRetention{}.keep(times, clock.load());
    size_t expectedCount = std::count(expected.begin(), expected.end(), true);
    // Guards the test itself: unless most versions are due to go, few deltas would lose their base
    // and the checks below would prove little.
    ASSERT_LT(expectedCount, times.size() / 2);

    ASSERT_EQ(store.versions(path).size(), times.size());
    store.prune();
    store.flush();
    auto versions = store.versions(path);
    ASSERT_EQ(versions.size(), expectedCount);
    for (const auto& v : versions) {
        ASSERT_TRUE(byTime.count(v.timeMs));
        EXPECT_FALSE(v.damaged);
        EXPECT_EQ(store.text(path, v.id)->text, byTime[v.timeMs]);
    }
    // Two days on, the last day's versions thin to one an hour: the drops now
    // start in the middle of the history, after versions left as they were.
    clock += 2 * HistoryRetention::dayMs;
    times.clear();
    // Inserting at the front turns the newest-first list into the oldest-first order the rules
    // expect.
    for (const auto& v : versions) times.insert(times.begin(), v.timeMs);
    expected = HistoryRetention{}.keep(times, clock.load());
    expectedCount = std::count(expected.begin(), expected.end(), true);
    ASSERT_LT(expectedCount, versions.size());
    store.prune();
    store.flush();
    versions = store.versions(path);
    ASSERT_EQ(versions.size(), expectedCount);
    for (const auto& v : versions) {
        EXPECT_FALSE(v.damaged);
        EXPECT_EQ(store.text(path, v.id)->text, byTime[v.timeMs]);
    }

    auto db = inspect();
    // Rewriting versions that lost their base must respect the chain limit as well.
    EXPECT_LT(db.queryInt("SELECT MAX(depth) FROM versions"), 20);
    // Every delta's base is still there.
    EXPECT_EQ(db.queryInt("SELECT COUNT(*) FROM versions v WHERE base IS NOT NULL AND NOT EXISTS "
                          "(SELECT 1 FROM versions b WHERE b.id = v.base)"),
              0);
}

TEST_F(HistoryStoreTest, TheSizeLimitDropsTheOldestAndKeepsEachDocumentsNewest) {
    options.database.retention.maxBytes = 40 * 1024;
    auto& store = open();
    std::string a = file("a.md"), b = file("b.md");
    writeFile(a, "a");
    writeFile(b, "b");
    // Edits on incompressible text: every delta is small, every full text 10 KiB.
    std::string baseA = noise(10 * 1024, 1), baseB = noise(10 * 1024, 2);
    std::map<int64_t, std::string> texts;
    for (int i = 0; i < 60; ++i) {
        clock += 1000;
        std::string t = (i % 2 ? baseB : baseA);
        // Five bytes replace five, so each text keeps its size. For i = 59 the edit lands at 59 *
        // 37 = 2183 and reads EDIT9. Edits pile up, as the changed text becomes the next base.
        t.replace(static_cast<size_t>(i * 37) % t.size(), 5, "EDIT" + std::to_string(i % 10));
        (i % 2 ? baseB : baseA) = t;
        store.record(i % 2 ? b : a, t, HistoryReason::autosave, "utf-8");
        texts[clock.load()] = t;
    }
    store.flush();
    auto db = inspect();
    EXPECT_LE(db.queryInt("SELECT SUM(length(data)) FROM versions"), 40 * 1024);
    for (const std::string& path : {a, b}) {
        auto versions = store.versions(path);
        ASSERT_FALSE(versions.empty());
        // The last round, i = 59, is odd and belongs to b, so the newest version of a is one
        // second older.
        EXPECT_EQ(versions[0].timeMs, clock.load() - (path == a ? 1000 : 0));
        for (const auto& v : versions) EXPECT_EQ(store.text(path, v.id)->text, texts[v.timeMs]);
    }
    // The first version was recorded 59 seconds before the last, which is exactly this bound. A
    // later minimum proves that the oldest was dropped.
    EXPECT_GT(db.queryInt("SELECT MIN(time) FROM versions"), clock.load() - 60 * 1000 + 1000);
}

TEST_F(HistoryStoreTest, AFullDiskSkipsTheVersionAndTheNextOnesStillGetIn) {
    options.database.maxPageCount = 40;  // 160 KiB of database pages
    auto& store = open();
    std::string path = file("a.md");
    writeFile(path, "x");
    store.record(path, "small", HistoryReason::autosave, "utf-8");
    // A mebibyte of noise does not compress, so it cannot fit into 160 KiB of pages and its insert
    // has to fail.
    store.record(path, noise(1 << 20, 3), HistoryReason::autosave, "utf-8");
    store.record(path, "small again", HistoryReason::autosave, "utf-8");
    store.flush();
    auto versions = store.versions(path);
    ASSERT_EQ(versions.size(), 2u);
    // The version after the failed one must build on what was really stored, not on the text that
    // did not get in.
    EXPECT_EQ(store.text(path, versions[0].id)->text, "small again");
    EXPECT_TRUE(logged("[history] disk full, version of " + path + " skipped"));
}

TEST_F(HistoryStoreTest, RecordingWhileReadingOnAnotherThread) {
    auto& store = open();
    std::string path = file("busy.md");
    writeFile(path, "x");
    std::map<std::string, bool> recorded;
    std::vector<std::string> texts;
    // Built before the thread starts and unchanged from then on, so both threads can read the
    // texts without a lock.
    for (int i = 0; i < 120; ++i) texts.push_back(document(300, i));
    std::thread writer([&] {
        for (const auto& t : texts) store.record(path, t, HistoryReason::autosave, "utf-8");
    });
    int reads = 0;
    while (reads < 200) {
        auto versions = store.versions(path);
        for (const auto& v : versions) ASSERT_FALSE(v.damaged);
        if (!versions.empty()) {
            auto text = store.text(path, versions[0].id);
            ASSERT_TRUE(text);
            ASSERT_FALSE(text->damaged);
            ASSERT_NE(std::find(texts.begin(), texts.end(), text->text), texts.end());
        }
        ++reads;
        // Leaves early once every version is visible; otherwise the reader stops after 200 rounds,
        // however far the writer has come.
        if (versions.size() == texts.size()) break;
    }
    writer.join();
    // Flushing makes sense only after the join, when no further record can be queued.
    store.flush();
    EXPECT_EQ(store.versions(path).size(), texts.size());
}

// kestro-tool restoring beside the running program: two writers on one
// database, each building deltas on whatever the other wrote last.
TEST_F(HistoryStoreTest, TwoWritersOnOneDatabase) {
    options.database.busyTimeoutMs = 10000;  // a lock wait, not a timer: the other writer's insert
    auto& first = open();
    // Built from the same options, so it opens the same database with its own connection and its
    // own queue.
    HistoryStore second(options);
    std::string path = file("shared.md");
    writeFile(path, "x");
    std::vector<std::string> texts;
    for (int i = 0; i < 80; ++i) texts.push_back(document(200, i));
    std::thread other([&] {
        for (int i = 1; i < 80; i += 2) second.record(path, texts[static_cast<size_t>(i)], HistoryReason::autosave, "utf-8");
        second.flush();
    });
    // This store takes the 40 even texts and the other the 40 odd ones. All texts differ, so none
    // may be skipped as a repeat.
    for (int i = 0; i < 80; i += 2) first.record(path, texts[static_cast<size_t>(i)], HistoryReason::autosave, "utf-8");
    first.flush();
    other.join();
    auto versions = first.versions(path);
    EXPECT_EQ(versions.size(), texts.size());
    for (const auto& v : versions) {
        auto text = first.text(path, v.id);
        ASSERT_TRUE(text);
        EXPECT_FALSE(text->damaged);
        // How the two writers interleave is not fixed, so each text is looked up among all of them
        // instead of by position.
        EXPECT_NE(std::find(texts.begin(), texts.end(), text->text), texts.end());
    }
}

TEST_F(HistoryStoreTest, TheFolderAndFilesArePrivate) {
    auto& store = open();
    std::string path = file("a.md");
    writeFile(path, "x");
    store.record(path, "text", HistoryReason::autosave, "utf-8");
    store.flush();
    // The log holds recently written texts, so it needs the same protection as the database.
    // SQLite removes it when the last connection closes, so the store has to stay open during
    // these checks.
    for (const auto& [name, mode] : std::vector<std::pair<std::string, unsigned>>{
             {options.directory, 0700}, {databaseFile(), 0600}, {databaseFile() + "-wal", 0600}}) {
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, mode) << name;
    }
}

} // namespace
} // namespace kestro::test
