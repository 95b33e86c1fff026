/*
 * Makes real changes to files in a temporary folder and checks what FileWatcher reports, while a
 * fake main queue supplies the time. A change raises file system events, settle() lets them reach
 * the watcher, and advancing the queue runs the delayed check that may call onChange, which
 * appends to reports. No test waits for the debounce in real time. Modification times are set
 * explicitly, because the watcher's verdict depends on them and quick successive writes could
 * otherwise share one.
 */
#include "model/FileWatcher.h"

#include "FileWatcherTestSupport.h"
#include "platform/AtomicFile.h"
#include "platform/fake/FakeServices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace kestro {
namespace {

using testing::setMtime;
using testing::writeFile;

// Equality compares path and kind, so a whole sequence of reports can be checked against a literal
// vector, order included.
struct Report {
    std::string url;
    ChangeKind kind;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << (r.kind == ChangeKind::modified ? "modified " : "deleted ") << r.url;
}

// Each test starts with an existing file and a watcher that is not yet watching, so it can prepare
// the disk before calling watch().
class FileWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = paths.root() + "/docs";
        // Kept apart from docs so that the marker used for settling causes no events in the
        // watched folder.
        markerDir = paths.root() + "/marker";
        makeDirectories(dir);
        makeDirectories(markerDir);
        file = dir + "/note.md";
        writeFile(file, "hello\n");
        setMtime(file, nextTime());
        watcher.onChange = [this](const std::string& url, ChangeKind kind) { reports.push_back({url, kind}); };
    }

    // A fresh modification time for each outside change.
    time_t nextTime() { return clock += 10; }

    // Delivers events without moving the fake clock, so a check that they start stays pending
    // afterwards.
    void settle() { testing::settle(*queue, watcher.eventSource(), markerDir + "/m"); }

    // Lets the events arrive, then runs the debounce.
    void settleAndCheck(int64_t ms = FileWatcher::debounceMs) {
        // The order matters: the events start the debounce, so advancing first would let the time
        // pass before there is a timer to run.
        settle();
        queue->advance(ms);
    }

    void outsideAppend(const std::string& text) {
        writeFile(file, text, true);
        // Set after the write, which would otherwise replace it with the current time.
        setMtime(file, nextTime());
    }

    // What sed -i, VS Code and most editors do: a new file renamed over the old.
    void outsideReplace(const std::string& text) {
        const std::string tmp = dir + "/.note.md.tmp";
        writeFile(tmp, text);
        setMtime(tmp, nextTime());
        ASSERT_EQ(std::rename(tmp.c_str(), file.c_str()), 0);
    }

    void outsideCreate(const std::string& text) {
        writeFile(file, text);
        setMtime(file, nextTime());
    }

    std::vector<Report> modifiedOnce() const { return {{file, ChangeKind::modified}}; }

    TempPaths paths;
    std::string dir, markerDir, file;
    // A fixed start in whole seconds: the file gets 1600000010 in SetUp and the first change
    // 1600000020, so no two changes share a time.
    time_t clock = 1600000000;
    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>();
    // Declared after queue because members are initialised in order of declaration and the watcher
    // is built from it.
    FileWatcher watcher{queue};
    std::vector<Report> reports;
};

TEST_F(FileWatcherTest, BurstOfAppendsGivesOneReportAfterTheQuietPeriodAndKeepsTheInode) {
    watcher.watch(file);
    ASSERT_TRUE(watcher.isWatchingFile());
    outsideAppend("a\n");
    outsideAppend("b\n");
    outsideAppend("c\n");
    // One millisecond short of the quiet period nothing may be reported; the single step below
    // completes it. The three appends arrive with no fake time between them and must merge into
    // one report.
    settleAndCheck(FileWatcher::debounceMs - 1);
    EXPECT_TRUE(reports.empty());
    queue->advance(1);
    EXPECT_EQ(reports, modifiedOnce());

    reports.clear();
    // An append keeps the inode, so the watch has to go on working after a report without being
    // set up again.
    outsideAppend("d\n");
    settleAndCheck();
    EXPECT_EQ(reports, modifiedOnce());
}

// Each way another program saves must give exactly one report, and the change
// after it must still be seen.
struct SaveStyle {
    const char* name;
    std::function<void(const std::string& dir, const std::string& file, time_t mtime)> save;
};

// WithParamInterface adds the parameter to the existing fixture, so its helpers stay available.
class FileWatcherSaveStyleTest : public FileWatcherTest, public ::testing::WithParamInterface<SaveStyle> {};

TEST_P(FileWatcherSaveStyleTest, ReportsOnceAndKeepsFollowingTheFile) {
    watcher.watch(file);
    GetParam().save(dir, file, nextTime());
    settleAndCheck();
    EXPECT_EQ(reports, modifiedOnce());
    EXPECT_TRUE(watcher.isWatchingFile());

    reports.clear();
    // Goes to whatever file now has the name. A watcher still attached to the replaced inode would
    // miss it.
    outsideAppend("later\n");
    settleAndCheck();
    EXPECT_EQ(reports, modifiedOnce());
}

// InPlace keeps the inode; the other three put a different file under the name. In the last two
// the name is briefly absent, but no fake time passes before it is back, so the check finds a file
// and must not report a deletion.
INSTANTIATE_TEST_SUITE_P(
    Editors, FileWatcherSaveStyleTest,
    ::testing::Values(
        SaveStyle{"InPlace",
                  [](const std::string&, const std::string& file, time_t t) {
                      writeFile(file, "rewritten\n");
                      setMtime(file, t);
                  }},
        SaveStyle{"TemporaryThenRename",
                  [](const std::string& dir, const std::string& file, time_t t) {
                      writeFile(dir + "/sedXYZ", "new\n");
                      setMtime(dir + "/sedXYZ", t);
                      ASSERT_EQ(std::rename((dir + "/sedXYZ").c_str(), file.c_str()), 0);
                  }},
        SaveStyle{"BackupRenameWriteDelete",  // vim with writebackup
                  [](const std::string&, const std::string& file, time_t t) {
                      // The watched inode lives on as note.md~ until the last step, so its events
                      // alone would describe the wrong file.
                      ASSERT_EQ(std::rename(file.c_str(), (file + "~").c_str()), 0);
                      writeFile(file, "new\n");
                      setMtime(file, t);
                      ASSERT_EQ(std::remove((file + "~").c_str()), 0);
                  }},
        SaveStyle{"UnlinkThenCreate",  // git checkout
                  [](const std::string&, const std::string& file, time_t t) {
                      ASSERT_EQ(std::remove(file.c_str()), 0);
                      writeFile(file, "new\n");
                      setMtime(file, t);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileWatcherTest, DeleteAndRecreateTwiceGivesTwoPairsAndFolderNoiseIsSilent) {
    watcher.watch(file);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        reports.clear();
        ASSERT_EQ(std::remove(file.c_str()), 0);
        settleAndCheck();
        EXPECT_EQ(reports, (std::vector<Report>{{file, ChangeKind::deleted}}));
        EXPECT_TRUE(watcher.isWaitingForFile());

        // While the watcher waits for the file, changes to its neighbours must not count as its
        // return, even after 5000 ms.
        writeFile(dir + "/other.md", "x");
        std::remove((dir + "/other.md").c_str());
        settleAndCheck(5000);
        EXPECT_EQ(reports.size(), 1u);

        outsideCreate("back\n");
        settleAndCheck();
        // The list was not cleared after the deletion, so this also checks the order within the
        // pair.
        EXPECT_EQ(reports, (std::vector<Report>{{file, ChangeKind::deleted}, {file, ChangeKind::modified}}));
        EXPECT_TRUE(watcher.isWatchingFile());
        EXPECT_FALSE(watcher.isWaitingForFile());
    }
    reports.clear();
    outsideAppend("more\n");
    settleAndCheck();
    EXPECT_EQ(reports, modifiedOnce());
}

TEST_F(FileWatcherTest, ReturnIsReportedOnceAfterItsWritesSettle) {
    watcher.watch(file);
    ASSERT_EQ(std::remove(file.c_str()), 0);
    settleAndCheck();
    reports.clear();

    // Created empty, then filled in several writes: one report, for the whole.
    writeFile(file, "");
    settle();
    outsideAppend("part 1\n");
    settle();
    // The second part arrives 100 ms into the quiet period and must join the pending report
    // instead of adding another.
    queue->advance(100);
    outsideAppend("part 2\n");
    settleAndCheck();
    EXPECT_EQ(reports, modifiedOnce());
}

TEST_F(FileWatcherTest, TouchThatRestoresTheOldTimeIsSilent) {
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    watcher.watch(file);
    // Restores seconds and nanoseconds exactly. Events still arrive, also from the chmod, but the
    // time equals the one found when watching began, so nothing counts as changed.
    setMtime(file, before.st_mtim.tv_sec, before.st_mtim.tv_nsec);
    ::chmod(file.c_str(), 0600);
    settleAndCheck(5000);
    EXPECT_TRUE(reports.empty());
}

TEST_F(FileWatcherTest, ReplacementWithTheSameTimeIsSilentButStillFollowed) {
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    watcher.watch(file);
    // cp -p then mv: a new inode carrying the old time.
    const std::string tmp = dir + "/copy";
    writeFile(tmp, "hello\n");
    setMtime(tmp, before.st_mtim.tv_sec, before.st_mtim.tv_nsec);
    ASSERT_EQ(std::rename(tmp.c_str(), file.c_str()), 0);
    settleAndCheck(5000);
    EXPECT_TRUE(reports.empty());

    // Reaches only the new inode, so a report here proves that the watcher moved over to it
    // although it had stayed silent.
    outsideAppend("edited\n");
    settleAndCheck();
    EXPECT_EQ(reports, modifiedOnce());
}

TEST_F(FileWatcherTest, OwnAtomicSaveIsSilentAndLaterOutsideChangesAreSeen) {
    watcher.watch(file);
    for (int save = 0; save < 2; ++save) {
        // The order of a save: mark before the disk changes, confirm once the write has succeeded,
        // then rebuild, because the atomic save has put a new file under the name.
        watcher.markSelfWrite();
        ASSERT_TRUE(writeFileAtomically(file, "saved " + std::to_string(save) + "\n"));
        watcher.confirmSelfWrite();
        // The path is spelled differently on purpose; it must still be recognised as the watched
        // file.
        watcher.rebuildIfWatching(dir + "/./note.md");
        settleAndCheck(5000);
    }
    EXPECT_TRUE(reports.empty());

    outsideAppend("outside\n");
    settleAndCheck();
    EXPECT_EQ(reports, modifiedOnce());
}

TEST_F(FileWatcherTest, OwnSaveOfAFileThatWasDeletedIsSilent) {
    watcher.watch(file);
    ASSERT_EQ(std::remove(file.c_str()), 0);
    settleAndCheck();
    ASSERT_EQ(reports.size(), 1u);
    reports.clear();

    watcher.markSelfWrite();
    // Here the watcher is waiting for the file, so its return would count as a change were it not
    // marked as the program's own.
    ASSERT_TRUE(writeFileAtomically(file, "saved again\n"));
    watcher.confirmSelfWrite();
    watcher.rebuildIfWatching(file);
    settleAndCheck(5000);
    EXPECT_TRUE(reports.empty());

    outsideAppend("outside\n");
    settleAndCheck();
    EXPECT_EQ(reports, modifiedOnce());
}

TEST_F(FileWatcherTest, DeletionRightAfterMarkIsOwnButALaterOneIsNot) {
    struct Case {
        int64_t delayMs;
        bool reported;
    };
    for (const Case c : {Case{0, false}, Case{1000, false}, Case{1300, true}}) {
        SCOPED_TRACE(c.delayMs);
        // The previous round deleted the file, so it has to exist again before watch() is called.
        writeFile(file, "x");
        watcher.watch(file);
        reports.clear();
        watcher.markSelfWrite();
        // The window is measured on the queue's clock, so the delay needs no real waiting.
        queue->advance(c.delayMs);
        ASSERT_EQ(std::remove(file.c_str()), 0);  // the program trashing it
        // The check runs debounceMs later: within the window up to 1249 ms.
        settleAndCheck();
        EXPECT_EQ(reports.size(), c.reported ? 1u : 0u);
        // Holds in the unreported cases too: silence concerns the report, not the watcher's state.
        EXPECT_TRUE(watcher.isWaitingForFile());
    }
}

TEST_F(FileWatcherTest, ReturnAfterOwnTrashIsReported) {
    watcher.watch(file);
    watcher.markSelfWrite();
    ASSERT_EQ(std::remove(file.c_str()), 0);
    settleAndCheck();
    EXPECT_TRUE(reports.empty());

    // The mark excuses the program's own deletion; a file that someone else then puts there must
    // be reported.
    outsideCreate("someone else\n");
    settleAndCheck();
    EXPECT_EQ(reports, modifiedOnce());
}

TEST_F(FileWatcherTest, WatchOfAMissingFileWaitsAndReportsItsCreation) {
    const std::string missing = dir + "/later.md";
    watcher.watch(missing);
    EXPECT_TRUE(watcher.isWaitingForFile());
    EXPECT_FALSE(watcher.isWatchingFile());

    writeFile(missing, "now\n");
    settleAndCheck();
    // A first appearance is reported as modified; there is no separate kind for creation.
    EXPECT_EQ(reports, (std::vector<Report>{{missing, ChangeKind::modified}}));
    EXPECT_TRUE(watcher.isWatchingFile());
}

TEST_F(FileWatcherTest, MissingFolderLeavesNothingWatched) {
    watcher.watch(paths.root() + "/nowhere/x.md");
    EXPECT_FALSE(watcher.isWatchingFile());
    EXPECT_FALSE(watcher.isWaitingForFile());
    // The requested path is remembered even though neither the file nor its folder can be watched.
    EXPECT_EQ(watcher.watchedURL(), paths.root() + "/nowhere/x.md");
}

TEST_F(FileWatcherTest, StopAndRetarget) {
    const std::string other = dir + "/other.md";
    writeFile(other, "o");
    watcher.watch(file);
    outsideAppend("pending\n");
    // Brings the events in without advancing the clock, so a check is pending when stop() is
    // called.
    settle();
    watcher.stop();  // cancels the pending check
    queue->advance(1000);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(watcher.watchedURL());
    EXPECT_EQ(queue->pendingTimerCount(), 0u);

    watcher.watch(file);
    watcher.retarget(file, other);
    EXPECT_EQ(watcher.watchedURL(), other);
    // Changes the old file, which must no longer cause a report; the one expected below names the
    // new path.
    outsideAppend("ignored\n");
    writeFile(other, "changed", true);
    setMtime(other, nextTime());
    settleAndCheck();
    EXPECT_EQ(reports, (std::vector<Report>{{other, ChangeKind::modified}}));

    // Rebuilding for a file we do not watch changes nothing.
    watcher.rebuildIfWatching(file);
    EXPECT_EQ(watcher.watchedURL(), other);
}

// The queue is shared and outlives the watcher, so callbacks already placed on it must do nothing
// once their owner is gone.
TEST_F(FileWatcherTest, DestroyedWatcherIgnoresQueuedEventsAndTimers) {
    auto owned = std::make_unique<FileWatcher>(queue);
    int calls = 0;
    owned->onChange = [&](const std::string&, ChangeKind) { ++calls; };
    owned->watch(file);
    outsideAppend("x\n");
    // Starts the debounce, so a timer is pending at the moment of destruction.
    testing::settle(*queue, owned->eventSource(), markerDir + "/m");
    outsideAppend("y\n");  // may still be in flight
    owned.reset();
    // First delivers events still queued, then the next line runs the timers, which covers both
    // ways a late callback could arrive.
    queue->runPending();
    queue->advance(1000);
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace kestro
