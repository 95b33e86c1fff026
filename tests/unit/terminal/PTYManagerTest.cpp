/*
 * Runs real shells on pseudo-terminals through a PTYManager and checks what they print, how they
 * end and what is left behind. The callbacks given at spawn feed one recorder, keyed by session
 * id, and the tests wait on it because output and exits arrive later. A terminal also echoes what
 * is typed, so several commands are written such that their result differs from their own text.
 * After a test the manager goes first, then all shells must be gone, and only then are the
 * platform services removed.
 */
#include "terminal/PTYManager.h"

#include "platform/Platform.h"
#include "platform/fake/FakeServices.h"
#include "terminal/PTYSession.h"
#include "unit/terminal/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include <csignal>
#include <future>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {
namespace {

using testing::SessionRecorder;
using testing::waitUntil;
using testing::writeFile;

// Signal 0 sends nothing and only checks that the process exists. A zombie still exists, so ESRCH
// means that the shell has ended and has also been reaped.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class PTYManagerTest : public ::testing::Test {
protected:
    // The manager is a member and so is built before this runs; the services are in place by the
    // time a test spawns a shell.
    void SetUp() override {
        paths = std::make_shared<TempPaths>();
        desktop = std::make_shared<FakeDesktop>();
        PlatformServices services;
        services.desktop = desktop;
        services.paths = paths;
        installPlatform(services);
    }
    void TearDown() override {
        // Destroying the manager ends its shells. The wait is a static call because it has to work
        // without a manager, and it comes before the services are taken away.
        manager.reset();
        EXPECT_TRUE(PTYManager::waitForExit(15000)) << "a shell was left behind";
        installPlatform({});
    }

    // A small fixed environment with a temporary home, so the shells do not depend on the settings
    // or startup files of whoever runs the tests.
    EnvMap env(const std::string& shell) const {
        return {{"KESTRO_SHELL", shell}, {"HOME", paths->homeDir()}, {"PATH", "/usr/bin:/bin"},
                {"LANG", "C.UTF-8"}, {"PS1", "$ "}};
    }
    PTYSpawnResult spawn(const std::string& shell, std::optional<std::string> id = std::nullopt,
                         std::optional<std::string> cwd = std::nullopt, int cols = 80, int rows = 24) {
        return spawnWith(env(shell), std::move(id), std::move(cwd), cols, rows);
    }
    PTYSpawnResult spawnWith(const EnvMap& base, std::optional<std::string> id = std::nullopt,
                             std::optional<std::string> cwd = std::nullopt, int cols = 80, int rows = 24) {
        return manager->spawn(
            id, cwd, cols, rows, base, [this](const std::string& i, std::string_view b) { recorder.data(i, b); },
            [this](const std::string& i, int32_t c) { recorder.exit(i, c); });
    }

    std::shared_ptr<TempPaths> paths;
    std::shared_ptr<FakeDesktop> desktop;
    // Declared before the manager, so it is destroyed after it: the callbacks refer to this
    // recorder as long as sessions can report.
    SessionRecorder recorder;
    std::unique_ptr<PTYManager> manager = std::make_unique<PTYManager>();
};

TEST_F(PTYManagerTest, GeneratedAndGivenIdsAndEchoRoundTrip) {
    auto first = spawn("/bin/sh");
    auto second = spawn("/bin/sh");
    auto named = spawn("/bin/sh", std::string("mine"));
    ASSERT_TRUE(first.success && second.success && named.success);
    // Generated ids count from 1 in a new manager, and the fixture makes a new one for each test.
    EXPECT_EQ(first.id, "term-1");
    EXPECT_EQ(second.id, "term-2");
    EXPECT_EQ(named.id, "mine");
    EXPECT_EQ(first.shell, "/bin/sh");
    EXPECT_EQ(first.cwd, paths->homeDir());
    EXPECT_GT(first.pid.value_or(0), 0);
    EXPECT_EQ(manager->sessionCount(), 3u);

    nlohmann::json payload = first.payload();
    EXPECT_EQ(payload["success"], true);
    EXPECT_EQ(payload["id"], "term-1");
    // On success the key is left out entirely, not set to null.
    EXPECT_FALSE(payload.contains("error"));

    // The echoed input holds the expression, so "round21trip" can only come from the shell having
    // worked it out.
    EXPECT_TRUE(manager->write("mine", "echo round$((20+1))trip\n"));
    EXPECT_TRUE(recorder.waitForOutput("mine", "round21trip"));
    // Output is reported under the id of its own session and must not show up under another.
    EXPECT_EQ(recorder.output("term-1").find("round21trip"), std::string::npos);
}

// A normal exit reports its status, and death by a signal reports 128 plus the signal number: KILL
// is 9, giving 137, and HUP is 1, giving 129.
TEST_F(PTYManagerTest, ExitCodesFromStatusAndSignals) {
    struct Case {
        const char* shell;
        const char* command;
        int code;
    };
    const std::vector<Case> cases = {
        {"/bin/sh", "exit 3\n", 3},
        {"/bin/sh", "kill -KILL $$\n", 137},
        {"/bin/bash", "kill -HUP $$\n", 129},
        {"/bin/sh", "kill -HUP $$\n", 129},
    };
    for (const auto& c : cases) {
        auto result = spawn(c.shell);
        ASSERT_TRUE(result.success);
        ASSERT_TRUE(manager->write(result.id, c.command));
        ASSERT_TRUE(recorder.waitForExit(result.id)) << c.command;
        auto exits = recorder.exits();
        // The cases run one after another, each waiting for its exit, so the last record belongs
        // to this shell.
        EXPECT_EQ(exits.back(), (std::pair<std::string, int>{result.id, c.code})) << c.shell << " " << c.command;
        // By the time an exit is reported the session has already left the manager, so lookups and
        // writes under its id fail.
        EXPECT_FALSE(manager->session(result.id));
        EXPECT_FALSE(manager->write(result.id, "echo\n"));
    }
}

TEST_F(PTYManagerTest, ShellThatCannotRunExitsWith127) {
    EnvMap base = env("");
    // With KESTRO_SHELL removed, the choice falls to SHELL, which names a file that does not
    // exist.
    base.erase("KESTRO_SHELL");
    base["SHELL"] = paths->root() + "/no-such-shell";
    auto result = spawnWith(base);
    // Spawning still succeeds because the child process was created. That the shell could not be
    // started shows only later, as exit code 127.
    ASSERT_TRUE(result.success);
    ASSERT_TRUE(recorder.waitForExit(result.id));
    EXPECT_EQ(recorder.exits().back().second, 127);
}

TEST_F(PTYManagerTest, DisposeEndsTheShellWithoutAnExitReport) {
    auto result = spawn("/bin/sh");
    ASSERT_TRUE(manager->write(result.id, "echo up\n"));
    ASSERT_TRUE(recorder.waitForOutput(result.id, "up"));
    EXPECT_TRUE(manager->dispose(result.id));
    // The first call removes the id at once, so the second finds nothing to dispose of.
    EXPECT_FALSE(manager->dispose(result.id));
    // Without this wait the empty exit list would prove little, as a wrong report might simply not
    // have arrived yet.
    ASSERT_TRUE(PTYManager::waitForExit(15000));
    EXPECT_TRUE(processGone(*result.pid));
    EXPECT_TRUE(recorder.exits().empty());
}

TEST_F(PTYManagerTest, ShellIgnoringTermAndHangupIsStillEndedAndReaped) {
    // Interactive bash ignores SIGTERM by itself; this one ignores SIGHUP too.
    auto stubborn = spawn("/bin/bash");
    auto plain = spawn("/bin/sh");
    // An empty trap makes the shell ignore both signals, so asking it to end is not enough;
    // SIGKILL is the one that cannot be ignored.
    ASSERT_TRUE(manager->write(stubborn.id, "trap '' TERM HUP; echo trapped\n"));
    ASSERT_TRUE(recorder.waitForOutput(stubborn.id, "trapped\r\n"));
    manager->disposeAll();
    // The sessions are forgotten at once while the processes are still ending, so a count of 0
    // does not mean that the shells are gone.
    EXPECT_EQ(manager->sessionCount(), 0u);
    ASSERT_TRUE(PTYManager::waitForExit(15000));
    EXPECT_TRUE(processGone(*stubborn.pid)) << "killed and reaped, no zombie";
    EXPECT_TRUE(processGone(*plain.pid));
    EXPECT_TRUE(recorder.exits().empty());
}

// A second spawn under the same id replaces the entry but leaves the older process running. From
// then on the id means the newer shell for writes, output and exits.
TEST_F(PTYManagerTest, ReusedIdTakesOverAndTheOlderShellsExitIsNotReported) {
    auto older = spawn("/bin/sh", std::string("x"));
    auto newer = spawn("/bin/sh", std::string("x"));
    ASSERT_TRUE(older.success && newer.success);
    EXPECT_NE(older.pid, newer.pid);
    EXPECT_EQ(manager->sessionCount(), 1u);
    EXPECT_FALSE(processGone(*older.pid)) << "the older shell is not signalled";
    ASSERT_TRUE(manager->write("x", "echo $$\n"));
    // The shell replaces $$ with its own pid, so the number shows which of the two shells got the
    // input.
    EXPECT_TRUE(recorder.waitForOutput("x", std::to_string(*newer.pid)));
    ::kill(*older.pid, SIGKILL);
    // The older shell is reaped before the newer one is told to exit. If its death were reported,
    // a 137 would stand in the list beside the 4.
    ASSERT_TRUE(waitUntil([&] { return processGone(*older.pid); }));
    ASSERT_TRUE(manager->write("x", "exit 4\n"));
    ASSERT_TRUE(recorder.waitForExit("x"));
    EXPECT_EQ(recorder.exits(), (std::vector<std::pair<std::string, int>>{{"x", 4}}));
}

TEST_F(PTYManagerTest, WritesAndResizesOfUnknownOrEmptyAreRefusedAndSizesReachTheShell) {
    auto result = spawn("/bin/sh", std::nullopt, std::nullopt, 0, -5);  // raised to 1 x 1
    EXPECT_FALSE(manager->write(result.id, ""));
    EXPECT_FALSE(manager->write("nope", "echo\n"));
    // An unknown id has no session to resize; the call must simply do nothing.
    manager->resize("nope", 10, 10);
    ASSERT_TRUE(manager->write(result.id, "stty size\n"));
    EXPECT_TRUE(recorder.waitForOutput(result.id, "1 1"));
    manager->resize(result.id, 100, 30);
    manager->resize(result.id, 0, 50);  // ignored
    // A terminal's size is held in 16-bit fields, so an uncapped 70000 would wrap round to 4464.
    manager->resize(result.id, 70000, 70000);  // capped
    manager->resize(result.id, 100, 30);
    ASSERT_TRUE(manager->write(result.id, "stty size\n"));
    // stty prints rows before columns, so a resize to 100 columns and 30 rows reads "30 100".
    EXPECT_TRUE(recorder.waitForOutput(result.id, "30 100"));
}

TEST_F(PTYManagerTest, WriteToAShellThatNeverReadsGivesUpWhenDisposed) {
    // Raw mode: a full input queue holds the writer back instead of dropping.
    const std::string fakeShell = paths->root() + "/deaf";
    // The exec turns the script into sleep under the same pid, which keeps the terminal open but
    // never reads from it.
    writeFile(fakeShell, "#!/bin/sh\nstty raw -echo\necho deaf\nexec /bin/sleep 30\n", 0755);
    auto result = spawn(fakeShell);
    ASSERT_TRUE(result.success);
    // "deaf" is printed after stty has run, so raw mode is on once it arrives.
    ASSERT_TRUE(recorder.waitForOutput(result.id, "deaf"));
    // One MiB is far more than the terminal's input queue holds, so the call blocks and has to run
    // on another thread.
    auto writing = std::async(std::launch::async, [&] { return manager->write(result.id, std::string(1 << 20, 'x')); });
    EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "the input queue is full";
    EXPECT_TRUE(manager->dispose(result.id));
    ASSERT_EQ(writing.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    // Disposing of the session must wake the blocked writer, and a write that was cut short
    // reports false.
    EXPECT_FALSE(writing.get());
}

TEST_F(PTYManagerTest, AcknowledgingReceiverHoldsAFloodBackUntilItCatchesUp) {
    auto result = spawn("/bin/sh");
    const std::string& id = result.id;
    // Acknowledging 0 bytes takes nothing off the count but tells the session to hold output back
    // from now on.
    manager->acknowledge(id, 0);  // this receiver acknowledges what it takes in
    // Sends eight million x characters and then the end mark. The quotes inside the mark keep the
    // echoed command from matching it.
    ASSERT_TRUE(manager->write(id, "head -c 8000000 /dev/zero | tr '\\0' x; echo; echo fl''ood-end\n"));
    const size_t limit = PTYSession::unacknowledgedLimit;
    ASSERT_TRUE(waitUntil([&] { return recorder.outputSize(id) > limit; }));
    EXPECT_FALSE(recorder.waitForOutput(id, "flood-end", 500)) << "held back while nothing is acknowledged";
    // A read started just below the limit can still bring in a whole chunk, so the total may pass
    // the limit by one chunk at most.
    EXPECT_LE(recorder.outputSize(id), limit + PTYSession::readChunkSize);
    size_t acknowledged = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const size_t size = recorder.outputSize(id);
            // Only bytes not yet acknowledged are passed on: with 200 already acknowledged and 300
            // received, this sends 100.
            manager->acknowledge(id, static_cast<int64_t>(size - acknowledged));
            acknowledged = size;
            // The cheap size test comes first, so the huge output is not fetched and searched on
            // every poll.
            return size > 8000000 && recorder.output(id).find("flood-end") != std::string::npos;
        },
        60000));
}

TEST_F(PTYManagerTest, MissingStartFolderFallsBackToHome) {
    auto result = spawn("/bin/sh", std::nullopt, paths->root() + "/gone");
    // The result names the folder really used, not the one asked for, and the shell's own pwd
    // confirms it below.
    EXPECT_EQ(result.cwd, paths->homeDir());
    ASSERT_TRUE(manager->write(result.id, "echo at:$(pwd)\n"));
    EXPECT_TRUE(recorder.waitForOutput(result.id, "at:" + paths->homeDir()));
}

TEST_F(PTYManagerTest, ChildStartsCleanAndTheMasterIsCloseOnExec) {
    // A "shell" that becomes a long sleep, so its state can be read from outside.
    const std::string fakeShell = paths->root() + "/sleeper";
    writeFile(fakeShell, "#!/bin/sh\nexec /bin/sleep 30\n", 0755);
    // Left open on purpose while spawning, so that a child which fails to close inherited
    // descriptors gives itself away.
    int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    ASSERT_GE(leaked, 3);
    struct sigaction ignore {}, previous {};
    // An ignored signal stays ignored across exec, unlike one with a handler, so the child has to
    // reset it itself.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR1, &ignore, &previous);
    // The descriptor and the ignored signal need to last only until the child has been created.
    // Both are undone right after, before a failing check could leave the test early.
    auto result = spawn(fakeShell);
    ::sigaction(SIGUSR1, &previous, nullptr);
    ::close(leaked);
    ASSERT_TRUE(result.success);

    const std::string proc = "/proc/" + std::to_string(*result.pid);
    // The script first runs in sh; its state is judged only once the process has become sleep.
    ASSERT_TRUE(waitUntil([&] {
        char target[256] = {};
        ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof target - 1);
        // readlink adds no terminating null, so the length it returns sets the end of the string.
        return n > 0 && std::string(target, n).find("sleep") != std::string::npos;
    }));
    auto openFds = [&] {
        std::vector<std::string> fds;
        if (DIR* d = ::opendir((proc + "/fd").c_str())) {
            while (dirent* e = ::readdir(d)) {
                if (e->d_name[0] != '.') fds.emplace_back(e->d_name);
            }
            ::closedir(d);
        }
        // readdir gives no fixed order, and the comparison with the expected list needs one.
        std::sort(fds.begin(), fds.end());
        return fds;
    };
    // Right after exec, sleep itself may briefly hold a descriptor while it loads
    // its locale; an inherited one would stay open for good. So wait until the
    // set has been just 0-2 for a while before judging.
    const std::vector<std::string> expected{"0", "1", "2"};
    auto stableSince = std::chrono::steady_clock::now();
    waitUntil([&] {
        if (openFds() != expected) {
            // Any other set of descriptors restarts the clock, so the 300 ms must pass without a
            // break.
            stableSince = std::chrono::steady_clock::now();
            return false;
        }
        return std::chrono::steady_clock::now() - stableSince > std::chrono::milliseconds(300);
    }, 5000);
    // The result of the wait is not used; this check decides, and it prints the descriptors when
    // it fails.
    EXPECT_EQ(openFds(), expected);
    const std::string status = testing::readFile(proc + "/status");
    // These masks have one bit per signal, so all zeros means that the child ignores none and, on
    // the next line, blocks none.
    EXPECT_NE(status.find("SigIgn:\t0000000000000000"), std::string::npos) << status;
    EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;

    auto session = manager->session(result.id);
    ASSERT_TRUE(session);
    // Without this flag, programs started later by this process would inherit the terminal's
    // master side.
    EXPECT_TRUE(::fcntl(session->master(), F_GETFD) & FD_CLOEXEC);
    // Gives up the test's own hold on the session before it is disposed of.
    session.reset();
    EXPECT_TRUE(manager->dispose(result.id));
}

TEST_F(PTYManagerTest, BashAndZshReportTheirFolderWithOsc7) {
    const std::string folder = paths->homeDir() + "/proj";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const char* shell : {"/bin/bash", "/usr/bin/zsh"}) {
        // A shell that is not installed is passed over, not counted as a failure.
        if (::access(shell, X_OK) != 0) continue;
        auto result = spawn(shell, std::nullopt, folder);
        ASSERT_TRUE(result.success);
        EXPECT_TRUE(recorder.waitForOutput(result.id, "\x1b]7;file://")) << shell;
        // The report ends with a BEL right after the path, so this matches the whole folder and
        // not just the start of a longer path.
        EXPECT_TRUE(recorder.waitForOutput(result.id, folder + "\x07")) << shell;
        ASSERT_TRUE(manager->write(result.id, "cd /\n"));
        EXPECT_TRUE(recorder.waitForOutput(result.id, "\x1b]7;file://" + std::string() )) << shell;
        std::string out = recorder.output(result.id);
        ASSERT_TRUE(waitUntil([&] {
            out = recorder.output(result.id);
            // Reports for the starting folder stay in the recorded output, so only the latest one
            // tells where the shell is now. If its BEL has not arrived yet, the next poll tries
            // again.
            auto last = out.rfind("\x1b]7;file://");
            auto bell = out.find('\x07', last);
            if (bell == std::string::npos) return false;
            const std::string reported = out.substr(last, bell - last);
            return reported.size() > 1 && reported.back() == '/' && reported.find(folder) == std::string::npos;
        })) << shell;
        manager->dispose(result.id);
    }
}

TEST_F(PTYManagerTest, GbkLocaleGetsUtf8CharacterTypeAndKeepsLang) {
    EnvMap base = env("/bin/sh");
    base["LANG"] = "zh_CN.GBK";
    auto result = spawnWith(base);
    ASSERT_TRUE(manager->write(result.id, "echo \"ctype=$LC_CTYPE lang=$LANG term=$TERM\"\n"));
    // LC_CTYPE switches to a UTF-8 locale while LANG keeps its GBK value. The expected name comes
    // from the same resolver because it can differ between machines.
    EXPECT_TRUE(recorder.waitForOutput(result.id,
                                       "ctype=" + PTYSupport::resolveUtf8Locale("zh_CN") +
                                           " lang=zh_CN.GBK term=xterm-256color"));
}

TEST_F(PTYManagerTest, RevealShowsTheShellsRealFolderNotTheReportedOne) {
    auto result = spawn("/bin/sh");
    const std::string folder = paths->homeDir() + "/docs";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // "moved" is printed only if cd succeeded, so once it arrives the shell is in the folder.
    ASSERT_TRUE(manager->write(result.id, "cd '" + folder + "' && echo mov''ed\n"));  // the echoed input does not match
    ASSERT_TRUE(recorder.waitForOutput(result.id, "moved\r\n"));

    // Anything printed in the terminal can claim a folder; the kernel's answer wins.
    for (const std::optional<std::string>& claimed : {std::optional<std::string>("/etc"), std::optional<std::string>(folder + "/x"),
                                                      std::optional<std::string>(), std::optional<std::string>("")}) {
        // The claims are another folder, a path that does not exist, none at all and an empty one.
        // The answer is the same for all four.
        auto reveal = manager->revealCwd(result.id, claimed);
        EXPECT_TRUE(reveal.success);
        EXPECT_EQ(reveal.cwd, folder);
    }
    // Four calls must have revealed the real folder four times and nothing else.
    EXPECT_EQ(desktop->revealed, (std::vector<std::string>(4, folder)));

    // With no session there is no process to ask, so even a claimed folder that exists is refused.
    auto reveal = manager->revealCwd("term-99", folder);
    EXPECT_FALSE(reveal.success);
    EXPECT_FALSE(reveal.cwd);
    EXPECT_EQ(reveal.error, "会话不存在或已退出（term-99）");
    EXPECT_FALSE(manager->validatedCwd("term-99", folder));
}

TEST_F(PTYManagerTest, ErrorTexts) {
    EXPECT_EQ(PTYError::writeFailed("EIO").description(), "写入终端失败：EIO");
    EXPECT_EQ(PTYError::forkFailed().description(), "无法创建伪终端（forkpty 失败）");
    PTYSpawnResult failed;
    failed.id = "term-3";
    failed.error = PTYError::forkFailed().description();
    // The comparison covers the whole object, so a failed spawn must not carry further keys such
    // as a pid or a folder.
    EXPECT_EQ(failed.payload(), (nlohmann::json{{"success", false}, {"id", "term-3"}, {"error", "无法创建伪终端（forkpty 失败）"}}));
}

TEST_F(PTYManagerTest, DestroyingTheManagerEndsItsShells) {
    auto result = spawn("/bin/bash");
    ASSERT_TRUE(manager->write(result.id, "echo alive\n"));
    ASSERT_TRUE(recorder.waitForOutput(result.id, "alive\r\n"));
    // No dispose call is made here: the manager's destructor alone has to end the shell, and
    // TearDown's later reset then finds nothing left.
    manager.reset();
    ASSERT_TRUE(PTYManager::waitForExit(15000));
    EXPECT_TRUE(processGone(*result.pid));
}

} // namespace
} // namespace kestro
