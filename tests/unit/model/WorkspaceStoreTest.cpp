/*
 * Runs a WorkspaceStore on real temporary folders while a fake main queue supplies the time. A
 * change on disk reaches the store through its event source, waits out the stream latency and the
 * rescan delay as queue time, and then causes a rescan that calls onDidChange only if the listed
 * tree differs. Tests therefore let the events arrive first and advance the queue second, then
 * compare scan counts, notification counts and the tree. Opening a folder scans and notifies at
 * once, so counts in most tests start from one.
 */
#include "model/WorkspaceStore.h"

#include "FileWatcherTestSupport.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/fake/FakeServices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace kestro {
namespace {

using testing::writeFile;

std::vector<std::string> childNames(const Node& node) {
    std::vector<std::string> names;
    for (const auto& child : node.children) {
        // Keeps the last path component and marks folders with a slash, so a folder cannot pass
        // for a file of the same name.
        names.push_back(child->url.substr(child->url.rfind('/') + 1) + (child->isDirectory ? "/" : ""));
    }
    return names;
}

size_t countNodes(const Node& node) {
    size_t n = 1;
    for (const auto& child : node.children) n += countNodes(*child);
    return n;
}

class WorkspaceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = paths.root() + "/ws";
        makeDirectories(root);
        // The marker folder lies beside the workspace, not in it, so the file used for waiting
        // adds nothing to the scanned tree.
        makeDirectories(paths.root() + "/marker");
        store.onDidChange = [this] { ++changes; };
    }

    void settle() { testing::settle(*queue, store.eventSource(), paths.root() + "/marker/m"); }

    // Lets the events arrive, then runs the stream latency and the rescan delay.
    void settleAndRescan() {
        // The events have to be in before time moves, since it is their arrival that starts the
        // delays.
        settle();
        queue->advance(WorkspaceStore::latencyMs + WorkspaceStore::rescanDelayMs);
    }

    void mkdir(const std::string& rel) { makeDirectories(root + "/" + rel); }
    void touch(const std::string& rel) { writeFile(root + "/" + rel, "x"); }

    TempPaths paths;
    std::string root;
    // Declared before the store because members are initialised in this order and the store's
    // initialiser takes the queue. The test and the store share ownership of it.
    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>();
    WorkspaceStore store{queue};
    int changes = 0;
};

TEST_F(WorkspaceStoreTest, FoldersFirstNaturalOrderNoHiddenEntriesNoLinks) {
    // Digits compare as numbers, so a2 comes before a10 and z2 before z10, and letter case does
    // not split the list: File1, file2, file10. Names equal but for case still need a fixed order,
    // b.md before B.md.
    for (const char* f : {"b.md", "a10.md", "a2.md", "File1.txt", "file10.txt", "file2.txt", "B.md"}) touch(f);
    mkdir("A");
    mkdir("z2");
    mkdir("z10");
    mkdir(".git");
    touch(".hidden.md");
    // Relative targets resolve from the link's own folder, so both links point at entries that
    // exist. They are missing from the list for being links, not for being broken.
    ASSERT_EQ(::symlink("b.md", (root + "/link").c_str()), 0);
    ASSERT_EQ(::symlink("A", (root + "/linkdir").c_str()), 0);
    store.open(root);
    ASSERT_TRUE(store.root());
    EXPECT_EQ(childNames(*store.root()),
              (std::vector<std::string>{"A/", "z2/", "z10/", "a2.md", "a10.md", "b.md", "B.md", "File1.txt",
                                        "file2.txt", "file10.txt"}));
    // The queue has not been advanced, so this notification came from within open itself.
    EXPECT_EQ(changes, 1);
}

TEST_F(WorkspaceStoreTest, SignatureListsEveryNodeDepthFirstWithFoldersMarked) {
    mkdir("A/B");
    touch("A/B/x.md");
    touch("A/y.md");
    touch("c.md");
    store.open(root);
    // Lines are joined by newlines with none after the last. The slash after a folder means that a
    // file replaced by a folder of the same name gives a different signature.
    EXPECT_EQ(WorkspaceStore::signature(*store.root()),
              root + "/\n" + root + "/A/\n" + root + "/A/B/\n" + root + "/A/B/x.md\n" + root + "/A/y.md\n" + root +
                  "/c.md");
}

TEST_F(WorkspaceStoreTest, NamesThatAreNotUtf8AreKeptInAStableOrder) {
    // The bytes 0xFE and 0xFF occur nowhere in valid UTF-8, yet the file system accepts them in
    // names.
    touch("\xff.md");
    touch("\xfe.md");
    touch("ok.md");
    store.open(root);
    const auto first = childNames(*store.root());
    EXPECT_EQ(first.size(), 3u);
    EXPECT_NE(std::find(first.begin(), first.end(), "\xff.md"), first.end());
    store.open(root);
    EXPECT_EQ(childNames(*store.root()), first);
}

TEST_F(WorkspaceStoreTest, AFolderGivesAtMostItsFirst500SortedEntries) {
    // Files are created from the highest number down, so creation order cannot pass for sorted
    // order. The cut has to follow the sorting: f10.md stands tenth and f500.md last, with f501.md
    // to f600.md dropped.
    for (int i = 600; i >= 1; --i) touch("f" + std::to_string(i) + ".md");
    store.open(root);
    const auto names = childNames(*store.root());
    ASSERT_EQ(names.size(), WorkspaceStore::maxEntriesPerFolder);
    EXPECT_EQ(names.front(), "f1.md");
    EXPECT_EQ(names[9], "f10.md");
    EXPECT_EQ(names.back(), "f500.md");
}

TEST_F(WorkspaceStoreTest, TreeIsCutAfter5000NodesInDepthFirstOrder) {
    // Each folder holds 520 files and contributes 501 nodes: the root and nine
    // folders take 4510, the tenth gets 490 and the eleventh none.
    for (int d = 1; d <= 11; ++d) {
        char name[8];
        std::snprintf(name, sizeof name, "d%02d", d);
        mkdir(name);
        for (int f = 1; f <= 520; ++f) touch(std::string(name) + "/f" + std::to_string(f));
    }
    store.open(root);
    const Node& tree = *store.root();
    EXPECT_EQ(countNodes(tree), static_cast<size_t>(WorkspaceStore::maxNodes));
    ASSERT_EQ(tree.children.size(), 10u);
    EXPECT_EQ(tree.children[8]->children.size(), 500u);
    EXPECT_EQ(tree.children[9]->url, root + "/d10");
    // The folder's own node uses one of the 490 left, so 489 files fit.
    EXPECT_EQ(tree.children[9]->children.size(), 489u);
    EXPECT_EQ(tree.children[9]->children.back()->url, root + "/d10/f489");
}

TEST_F(WorkspaceStoreTest, FoldersBelowDepth7AreNotListed) {
    std::string rel;
    for (int level = 1; level <= 9; ++level) {
        rel += (level > 1 ? "/l" : "l") + std::to_string(level);
        mkdir(rel);
        // Every level gets a file as well, so an empty child list further down comes from the
        // depth limit and not from an empty folder.
        touch(rel + "/f.md");
    }
    store.open(root);
    const Node* node = store.root().get();
    for (int depth = 1; depth <= 8; ++depth) {
        ASSERT_FALSE(node->children.empty()) << "depth " << depth;
        // Folders sort ahead of files, so front is the next level and not f.md.
        node = node->children.front().get();
        ASSERT_TRUE(node->isDirectory);
        EXPECT_EQ(node->url.substr(node->url.rfind('/') + 1), "l" + std::to_string(depth));
    }
    EXPECT_TRUE(node->children.empty());  // l8, at depth 8
}

TEST_F(WorkspaceStoreTest, ContentChangeRescansSilentlyAndANewFileNotifiesOnce) {
    touch("a.md");
    store.open(root);
    ASSERT_EQ(changes, 1);
    const size_t scans = store.scanCount();

    writeFile(root + "/a.md", "more", true);
    settle();
    // Stopping one millisecond short shows that the rescan waits for both delays in full; the next
    // step of 1 sets it off.
    queue->advance(WorkspaceStore::latencyMs + WorkspaceStore::rescanDelayMs - 1);
    EXPECT_EQ(store.scanCount(), scans);
    queue->advance(1);
    EXPECT_EQ(store.scanCount(), scans + 1);
    // The rescan ran but found the same names and folders, so it stayed silent.
    EXPECT_EQ(changes, 1);

    touch("b.md");
    settleAndRescan();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(store.scanCount(), scans + 2);
    EXPECT_EQ(childNames(*store.root()), (std::vector<std::string>{"a.md", "b.md"}));
}

TEST_F(WorkspaceStoreTest, BurstOfRewritesGivesOneRescanAndNoNotification) {
    for (int i = 0; i < 300; ++i) touch("f" + std::to_string(i));
    store.open(root);
    const size_t scans = store.scanCount();
    for (int i = 0; i < 300; ++i) writeFile(root + "/f" + std::to_string(i), "rewritten");
    settleAndRescan();
    // The extra time would bring out a second rescan if the burst had left one waiting.
    queue->advance(5000);
    EXPECT_EQ(store.scanCount(), scans + 1);
    EXPECT_EQ(changes, 1);
}

TEST_F(WorkspaceStoreTest, EventsStillArrivingPostponeTheRescanUpToALimit) {
    touch("a.md");
    store.open(root);
    const size_t scans = store.scanCount();
    // A writer that touches the file every 250 ms: without postponing, a
    // rescan would slip into every gap longer than the rescan delay.
    auto writeAndWait = [&](int64_t ms) {
        writeFile(root + "/a.md", "x", true);
        settle();
        queue->advance(ms);
    };
    for (int i = 0; i < 6; ++i) writeAndWait(250);  // 1.5 s of writing
    // Six gaps of 250 ms have passed without a scan, because each new event pushed the rescan
    // back.
    EXPECT_EQ(store.scanCount(), scans);
    queue->advance(WorkspaceStore::latencyMs + WorkspaceStore::rescanDelayMs);
    EXPECT_EQ(store.scanCount(), scans + 1);

    // A writer that never stops still sees the tree refreshed now and then.
    for (int i = 0; i < 80; ++i) writeAndWait(250);  // 20 s
    // Takes off the scan already counted after the first pause. Over 20 s of constant writing
    // there may be at most one rescan per maxPostponeMs, and at least one per maxPostponeMs plus a
    // second, which leaves room for the delays and the 250 ms steps.
    const size_t during = store.scanCount() - scans - 1;
    EXPECT_GE(during, 20000 / (WorkspaceStore::maxPostponeMs + 1000));
    EXPECT_LE(during, 20000 / WorkspaceStore::maxPostponeMs);
    EXPECT_EQ(changes, 1);
}

TEST_F(WorkspaceStoreTest, NewFoldersAreWatchedAfterTheRescanThatFindsThem) {
    store.open(root);
    mkdir("sub");
    settleAndRescan();
    EXPECT_EQ(changes, 2);
    // The root and sub. Without the second watch, the file created in sub below would go
    // unnoticed.
    EXPECT_EQ(store.watchedFolderCount(), 2u);

    touch("sub/x.md");
    settleAndRescan();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(childNames(*store.root()->children.front()), std::vector<std::string>{"x.md"});
}

TEST_F(WorkspaceStoreTest, RenamedAndDeletedFoldersAreFollowed) {
    mkdir("old");
    touch("old/a.md");
    store.open(root);
    ASSERT_EQ(std::rename((root + "/old").c_str(), (root + "/new").c_str()), 0);
    settleAndRescan();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(childNames(*store.root()), std::vector<std::string>{"new/"});

    // A change made under the new name shows that the renamed folder is still being watched and
    // that its events lead to a rescan.
    touch("new/b.md");
    settleAndRescan();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(childNames(*store.root()->children.front()), (std::vector<std::string>{"a.md", "b.md"}));

    removeTree(root + "/new");
    settleAndRescan();
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(store.root()->children.empty());
    EXPECT_EQ(store.watchedFolderCount(), 1u);
}

TEST_F(WorkspaceStoreTest, ReopeningTheSameFolderNotifiesAgain) {
    touch("a.md");
    store.open(root);
    store.open(root);
    // The tree is the same both times: open notifies regardless, unlike a rescan.
    EXPECT_EQ(changes, 2);
}

TEST_F(WorkspaceStoreTest, CloseForgetsTheTreeAndStopsWatching) {
    store.open(root);
    touch("a.md");
    // The event has arrived but its rescan has not run, so close has pending work to cancel; the
    // timer count below has to drop to zero.
    settle();
    store.close();
    queue->advance(5000);
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.root());
    EXPECT_FALSE(store.isWatching());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(queue->pendingTimerCount(), 0u);
    store.rescan();  // nothing to scan
    EXPECT_EQ(changes, 1);
}

// Permission bits do not stop root, so as root the check runs in a child
// that has given up its privileges. Returns false if that was not possible.
bool runWithoutPrivileges(const std::string& tempRoot, const std::function<bool()>& check, bool& result) {
    if (::geteuid() != 0) {
        result = check();
        return true;
    }
    // The child works on a copy of memory, so whatever the check stores there is lost to the
    // parent. Its answer travels in the exit code: 0 for true, 1 for false and 3 when the
    // privileges could not be dropped.
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::chmod(tempRoot.c_str(), 0755);
        // The group goes first, because after setuid the process may no longer change it. _exit
        // ends the child without running the exit handlers and static destructors it inherited
        // from the test program.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal, for example after a crash in the check, also counts as not run,
    // and result is left untouched.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 3) return false;
    result = WEXITSTATUS(status) == 0;
    return true;
}

TEST_F(WorkspaceStoreTest, UnreadableMissingOrFileRootGivesAChildlessRootAndOneNotification) {
    const std::string locked = paths.root() + "/locked";
    // The locked folder has a child, so an empty list means it could not be read.
    makeDirectories(locked + "/inside");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    touch("plain.md");
    for (const std::string& path : {paths.root() + "/missing", root + "/plain.md", locked}) {
        SCOPED_TRACE(path);
        bool ok = false;
        ASSERT_TRUE(runWithoutPrivileges(paths.root(), [&] {
            // The check builds its own queue, store and counter and judges them on the spot, since
            // only its bool gets back when it runs in a child.
            auto queue = std::make_shared<FakeMainQueue>();
            WorkspaceStore store(queue);
            int changes = 0;
            store.onDidChange = [&] { ++changes; };
            store.open(path);
            return store.root() && store.root()->children.empty() && changes == 1;
        }, ok));
        EXPECT_TRUE(ok);
    }
    ::chmod(locked.c_str(), 0700);
}

TEST_F(WorkspaceStoreTest, EntriesThatCannotBeReadAreLeftOut) {
    mkdir("closed");
    touch("closed/a.md");
    mkdir("listable");  // readable but not searchable: no entry's attributes can be read
    touch("listable/b.md");
    touch("open.md");
    ::chmod((root + "/closed").c_str(), 0);
    ::chmod((root + "/listable").c_str(), 0444);
    ::chmod(root.c_str(), 0755);
    // With mode 0 the names in closed cannot be listed at all; with 0444 those in listable can,
    // but looking up what they are fails. Both folders stay in the tree without children, and the
    // readable file beside them is unaffected.
    bool ok = false;
    ASSERT_TRUE(runWithoutPrivileges(paths.root(), [&] {
        auto queue = std::make_shared<FakeMainQueue>();
        WorkspaceStore store(queue);
        store.open(root);
        const Node& tree = *store.root();
        return childNames(tree) == std::vector<std::string>{"closed/", "listable/", "open.md"} &&
               tree.children[0]->children.empty() && tree.children[1]->children.empty();
    }, ok));
    EXPECT_TRUE(ok);
    ::chmod((root + "/closed").c_str(), 0700);
    ::chmod((root + "/listable").c_str(), 0700);
}

TEST_F(WorkspaceStoreTest, WatchLimitDegradesToTheWatchesAlreadyHeld) {
    std::vector<std::string> lines;
    // The sink holds a reference to the local lines, so it is taken out again before the test
    // returns.
    Log::setSink([&](const std::string& line) { lines.push_back(line); });
    store.open(root);
    ASSERT_TRUE(store.isWatching());
    InotifySource* source = store.eventSource();
    const size_t held = source->watchCount();
    // The system runs out of watches, except for the test's own marker.
    auto rescanAtLimit = [&] {
        // Waiting for events needs a watch for the marker, so the limit is lifted first. It drops
        // back to the number held before time moves on, so the rescan that then runs finds no
        // watch to spare for a new folder.
        source->setWatchLimit(SIZE_MAX);
        settle();
        source->setWatchLimit(held);
        queue->advance(WorkspaceStore::latencyMs + WorkspaceStore::rescanDelayMs);
    };

    mkdir("sub");
    rescanAtLimit();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(store.watchedFolderCount(), 1u);
    // Failing to watch sub is logged once. Two more waits at the limit follow, one with a rescan,
    // and the count checked at the end is still one.
    EXPECT_EQ(lines.size(), 1u);

    touch("sub/unseen.md");  // its folder has no watch
    rescanAtLimit();
    EXPECT_EQ(changes, 2);

    touch("seen.md");  // the root still has one; the rescan also finds the other file
    rescanAtLimit();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(childNames(*store.root()), (std::vector<std::string>{"sub/", "seen.md"}));
    EXPECT_EQ(lines.size(), 1u);
    Log::setSink(nullptr);
}

TEST_F(WorkspaceStoreTest, DestroyedStoreIgnoresPendingWork) {
    auto owned = std::make_unique<WorkspaceStore>(queue);
    int calls = 0;
    owned->onDidChange = [&] { ++calls; };
    owned->open(root);
    touch("a.md");
    testing::settle(*queue, owned->eventSource(), paths.root() + "/marker/m");
    // The store goes away after the event has arrived, while the queue lives on in the fixture.
    // Advancing it must neither reach the destroyed store nor call back, so the one call from open
    // is all there is.
    owned.reset();
    queue->advance(5000);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace kestro
