// The terminal page in the real engine: a shell's prompt appears, typed text is
// echoed and run. Needs a display (xvfb-run) and the bundled pages
// (KESTRO_WEB_DIR). With KESTRO_RENDER_MIB set, also measures how fast the page
// takes in that much output.
#include "platform/Platform.h"
#include "platform/fake/FakeServices.h"
#include "platform/gtk/GLibMainQueue.h"
#include "platform/gtk/GtkWebView.h"
#include "window/EditorHostSplitViewController.h"
#include "terminal/PTYManager.h"
#include "terminal/TerminalViewController.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace kestro {
namespace {

// Runs GLib's default main context on the calling thread until done() holds, or returns false once
// boundMs has passed. GTK delivers its events through this loop, so a wait that merely slept would
// stall the window and the page. done() is tested before the clock, so a condition that already
// holds succeeds whatever the bound.
template <typename Done>
bool spinUntil(Done done, int64_t boundMs) {
    // g_get_monotonic_time counts microseconds: a bound of 10000 ms becomes 10,000,000.
    const int64_t deadline = g_get_monotonic_time() + boundMs * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        // The iteration does not block, and returns FALSE when nothing was dispatched. Only then
        // does the loop sleep for 1 ms, so a backlog of events is worked off at full speed.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

class TerminalPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* webDir = std::getenv("KESTRO_WEB_DIR");
        struct stat st {};
        // Only the file's existence matters; st is there because stat needs somewhere to write.
        if (!webDir || ::stat((std::string(webDir) + "/terminal.html").c_str(), &st) != 0) {
            GTEST_SKIP() << "KESTRO_WEB_DIR has no terminal.html";
        }
        // Asked once: after a failed first call GTK counts itself initialised and
        // says yes, and the next test would build widgets without a display.
        static const bool haveDisplay = gtk_init_check();
        if (!haveDisplay) GTEST_SKIP() << "no display";
        pages = webDir;
        paths = std::make_shared<TempPaths>();
        desktop = std::make_shared<FakeDesktop>();
        queue = std::make_shared<GLibMainQueue>();
        PlatformServices services;
        services.mainQueue = queue;
        services.desktop = desktop;
        services.paths = paths;
        installPlatform(services);

        web = std::make_shared<GtkWebView>();
        controller = TerminalViewController::create(queue);
        // The tests look for bash's prompt and for Chinese text in the output, so the shell and a
        // UTF-8 locale are named here.
        controller->setBaseEnvironment(EnvMap{{"KESTRO_SHELL", "/bin/bash"},
                                              {"HOME", paths->homeDir()},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"LANG", "C.UTF-8"}});
        editor = gtk_label_new("editor");
        split = std::make_unique<EditorHostSplitViewController>(editor, web->widget());
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 1000, 900);
        gtk_window_set_child(GTK_WINDOW(window), split->widget());
        gtk_window_present(GTK_WINDOW(window));
        controller->loadView(web, pages);
        ASSERT_TRUE(spinUntil([&] { return controller->isReady(); }, 60000)) << "the page never posted ready";
        // The split has no height until GTK has laid out the window, and the pane's height is
        // later checked as a third of it: 900 gives 300, while 300 gives 160, the lower limit.
        ASSERT_TRUE(spinUntil([&] { return split->splitHeight() > 0; }, 10000));
        split->setTerminalVisible(true);
        controller->applyTheme(true);
        controller->setVisible(true, paths->homeDir());
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped, and then nothing was built. The
        // controller is created after both skip checks, so it stands for the rest.
        if (!controller) return;
        controller->pty().disposeAll();
        // The shells must be gone before the controller is released; a shell that outlives its
        // disposal fails the test here.
        EXPECT_TRUE(PTYManager::waitForExit(15000));
        controller.reset();
        split.reset();
        gtk_window_destroy(GTK_WINDOW(window));
        // Our reference to the web view is kept until the window holding its widget has been
        // destroyed.
        web.reset();
        // An empty set replaces this test's services, so they do not stay installed for the next
        // test.
        installPlatform({});
    }

    // The text on the terminal's screen as the page draws it.
    std::string screen() {
        std::string text;
        bool done = false;
        web->evaluate("(() => { const rows = document.querySelector('.term-pane.active .xterm-rows');"
                      " return rows ? rows.innerText : ''; })()",
                      [&](const ScriptResult& result) {
                          // The value comes back as JSON text, so the string is quoted and escaped
                          // until parsed. Parsing runs with exceptions off: malformed text yields
                          // a discarded value, which is_string() turns down, and text stays empty.
                          if (result.json) {
                              auto parsed = nlohmann::json::parse(*result.json, nullptr, false);
                              if (parsed.is_string()) text = parsed.get<std::string>();
                          }
                          done = true;
                      });
        // evaluate answers through its callback, so the main loop has to run here. Called from
        // screenShows, this is a loop within that function's own loop.
        spinUntil([&] { return done; }, 10000);
        return text;
    }
    // Looks at the screen every 100 ms, so the looking does not slow the page.
    bool screenShows(const std::string& text, int64_t boundMs = 30000) {
        // Zero lies in the past, so the first look happens at once.
        int64_t nextLook = 0;
        return spinUntil(
            [&] {
                const int64_t now = g_get_monotonic_time();
                if (now < nextLook) return false;
                nextLook = now + 100 * 1000;
                return screen().find(text) != std::string::npos;
            },
            boundMs);
    }
    // Types into the emulator as the keyboard's text input would.
    void type(const std::string& text) {
        // dump() turns the text into a quoted, escaped literal, so quotes or a carriage return in
        // it cannot break the script. No callback is passed: the call does not wait for the
        // script, and callers watch for the effect with screenShows.
        web->evaluate("(() => { const t = document.querySelector('.term-pane.active .xterm-helper-textarea');"
                      " t.dispatchEvent(new InputEvent('input', {data: " +
                      nlohmann::json(text).dump() + ", inputType: 'insertText'})); })()");
    }

    std::string pages;
    std::shared_ptr<TempPaths> paths;
    std::shared_ptr<FakeDesktop> desktop;
    std::shared_ptr<GLibMainQueue> queue;
    std::shared_ptr<GtkWebView> web;
    std::shared_ptr<TerminalViewController> controller;
    std::unique_ptr<EditorHostSplitViewController> split;
    GtkWidget* editor = nullptr;
    GtkWidget* window = nullptr;
};

TEST_F(TerminalPageTest, SessionShowsAPromptAndEchoesTypedText) {
    // The system's bash start-up file sets its own prompt ("user@host:~$").
    ASSERT_TRUE(screenShows("@")) << screen();
    EXPECT_EQ(controller->pty().sessionCount(), 1u);
    // The pane took a third of the split, within its limits.
    EXPECT_EQ(split->terminalHeight(), std::clamp(split->splitHeight() / 3, 160, 480));
    // The shell works out the sum, so "typed-42" can only come from the command having run; the
    // echoed line still reads $((6*7)). The closing \r is the Enter key.
    type("echo typed-$((6*7)) 中文\r");
    ASSERT_TRUE(screenShows("typed-42 中文")) << screen();
    EXPECT_NE(screen().find("echo typed-$((6*7)) 中文"), std::string::npos) << "the typed line is echoed";
}

// A measurement, not a check of speed: it prints the rate and sets no lower limit, failing only if
// the prompt or the end marker does not appear in time.
TEST_F(TerminalPageTest, RenderRate) {
    const char* mibText = std::getenv("KESTRO_RENDER_MIB");
    if (!mibText) GTEST_SKIP() << "set KESTRO_RENDER_MIB to measure";
    const long mib = std::atol(mibText);
    const std::string file = paths->root() + "/out.txt";
    {
        std::ofstream out(file, std::ios::binary);
        const std::string line = "cc -O2 -c src/module/file.c -o build/module/file.o  # 进度 42% ok\n";
        // Whole lines are written until the size is reached, so the file may exceed it by less
        // than one line.
        for (size_t written = 0; written < size_t(mib) * 1024 * 1024; written += line.size()) out << line;
    }
    // Waiting for the prompt first keeps the shell's start-up out of the measured time.
    ASSERT_TRUE(screenShows("@"));
    const auto start = std::chrono::steady_clock::now();
    // The marker is computed for the same reason as above: the echoed command holds $((1+1)), so
    // "render-2-done" shows only after cat has finished. The wait is bounded at 1,800,000 ms, half
    // an hour.
    type("cat " + file + "; echo render-$((1+1))-done\r");
    ASSERT_TRUE(screenShows("render-2-done", 1800000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("terminal page rendered %ld MiB in %.1f s: %.2f MiB/s\n", mib, seconds, double(mib) / seconds);
}

} // namespace
} // namespace kestro
