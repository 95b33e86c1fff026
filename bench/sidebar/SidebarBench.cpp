// Sidebar costs on screen (needs a display; run under xvfb-run):
//  - BM_SidebarWorkspaceReload: a 5000-node workspace with every folder open,
//    from a rescan's change notification to the list laid out again
//    (reloadDataPreservingState + size allocation), with nothing changed
//    (/0) and with a file renamed before each rescan (/1);
//  - BM_SidebarOutlineRefresh: one keystroke in a document with 700 headings
//    (dirty dot and heading texts change, counts stay) through
//    reloadOpenFilesAndOutline + allocation; BM_SidebarOutlineGrow when the
//    keystroke adds a heading. Times are main-thread CPU time; wall_ms beside.
// With --show=light or --show=dark it instead shows the sidebar on this
// repository's files in a window until killed, for screenshots.

#include "model/FilePath.h"
#include "model/OpenFilesModel.h"
#include "model/WorkspaceStore.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeServices.h"
#include "sidebar/SidebarController.h"
#include "sidebar/SidebarView.h"
#include "sidebar/gtk/SidebarWidget.h"

#include <benchmark/benchmark.h>
#include <glibmm/main.h>
#include <gtkmm/init.h>
#include <gtkmm/listview.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {
namespace {

// Creates an empty file, or empties an existing one. A failed open is ignored.
void writeSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// 10 folders of 9 subfolders of 49 files plus 5 files each, and 439 files at
// the top: 4999 entries below the root, 5000 nodes with it.
void makeFiveThousandNodeTree(const std::string& root) {
    ::mkdir(root.c_str(), 0755);
    for (int top = 0; top < 10; ++top) {
        const std::string t = root + "/chapter " + std::to_string(top);
        ::mkdir(t.c_str(), 0755);
        for (int f = 0; f < 5; ++f) writeSmallFile(t + "/note" + std::to_string(f) + ".md");
        for (int sub = 0; sub < 9; ++sub) {
            const std::string s = t + "/section" + std::to_string(sub);
            ::mkdir(s.c_str(), 0755);
            for (int f = 0; f < 49; ++f) writeSmallFile(s + "/page" + std::to_string(f) + ".md");
        }
    }
    // Each chapter adds 456 entries: itself, 5 notes and 9 sections of 50 (the folder and its 49
    // pages). Ten make 4560, and these 439 bring the total to 4999.
    for (int f = 0; f < 439; ++f) writeSmallFile(root + "/loose" + std::to_string(f) + ".md");
}

// Lists a folder before the folders inside it. The expansion loop depends on this order, since a
// nested folder gets a row only once its parent is open.
void collectFolders(const Node& node, std::vector<std::string>& out) {
    if (!node.isDirectory) return;
    out.push_back(node.url);
    for (const auto& child : node.children) collectFolders(*child, out);
}

// The two texts differ when dirty is set ("edited" against "text") and are equal otherwise, which
// is how a document here starts out modified or unmodified.
std::shared_ptr<OpenDocument> document(const std::string& url, bool dirty) {
    return std::make_shared<OpenDocument>(url, std::nullopt, dirty ? "edited" : "text", "text", "utf-8",
                                          FormatRegistry::describe(FilePath::extension(url)));
}

// A window with the sidebar, laid out by hand so that each measurement
// includes the list's layout without waiting for the frame clock.
struct Screen {
    std::shared_ptr<SidebarController> controller = SidebarController::create();
    Gtk::Window window;
    // Not owned here: the widget is managed, so the window that holds it as its child destroys it.
    SidebarWidget* sidebar = nullptr;

    // Presents the window and runs the pending main loop work, so that the first showing is not
    // part of a later measurement.
    Screen() {
        sidebar = Gtk::make_managed<SidebarWidget>(controller);
        window.set_child(*sidebar);
        window.set_default_size(260, 1000);
        window.present();
        settle();
    }
    // GTK expects a widget to be measured before it is allocated, so the order matters. The
    // baselines are of no interest and share the variables of the sizes; -1 means no baseline. The
    // size is the window's default, so each pass lays out the same area.
    void layout() {
        int min = 0, natural = 0;
        sidebar->measure(Gtk::Orientation::VERTICAL, 260, min, natural, min, natural);
        sidebar->size_allocate(Gtk::Allocation(0, 0, 260, 1000), -1);
    }
    // Runs main loop work without blocking and stops when none is pending. The limit of 1000
    // rounds ends it even if some source is always ready, such as a running animation.
    static void settle() {
        for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
    }
};

double threadCpuSeconds() {
    // Counts the CPU time of the calling thread only, so work on other threads does not show up
    // here.
    timespec ts;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double wallSeconds() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs one measured step: the reported time is the main thread's CPU time
// (the machine is shared, so wall time mostly measures the neighbours); the
// wall time goes into a counter.
template <class F> void measure(benchmark::State& state, double& wallTotal, F&& step) {
    // Runs the step once per call. The caller's benchmark has to be registered with UseManualTime
    // for the time set here to be used, and it divides wallTotal by the iterations afterwards.
    const double cpu0 = threadCpuSeconds(), wall0 = wallSeconds();
    step();
    state.SetIterationTime(threadCpuSeconds() - cpu0);
    wallTotal += wallSeconds() - wall0;
}

bool haveDisplay(benchmark::State& state) {
    // GTK is initialised on the first call only, and later benchmarks reuse the answer. On false
    // the state already carries the error, so the caller must return without entering its loop.
    static const bool ok = gtk_init_check();
    if (!ok) {
        state.SkipWithError("no display (run under xvfb-run)");
        return false;
    }
    // gtk_init_check sets up only the C library. gtkmm's own type wrappers need this call before
    // the first C++ widget is made, as no Gtk::Application does it here.
    Gtk::init_gtkmm_internals();
    return true;
}

void BM_SidebarWorkspaceReload(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    TempPaths paths;
    const std::string root = paths.root() + "/tree";
    makeFiveThousandNodeTree(root);
    auto queue = std::make_shared<FakeMainQueue>();
    WorkspaceStore store(queue);
    OpenFilesModel files;
    files.add(document(paths.root() + "/a.md", false), true);
    // Declared after the store and the files, so it is destroyed before them: the controller is
    // handed plain pointers to both.
    Screen screen;
    screen.controller->setModels(&files, &store);
    store.open(root);
    screen.controller->reloadDataPreservingState();
    std::vector<std::string> folders;
    collectFolders(*store.root(), folders);
    // Open every folder the way a user would, one by one.
    for (const auto& folder : folders) {
        // The row count is read anew each time because opening a folder adds rows. The search
        // starts from the top for each folder and stops at the match, as the later row numbers
        // have then shifted.
        for (size_t i = 0; i < screen.sidebar->view().rowCount(); ++i) {
            const auto item = screen.sidebar->view().itemAt(i);
            if (item.kind == SidebarItemKind::node && item.node->url == folder) {
                screen.sidebar->view().setExpanded(i, true);
                screen.controller->rowExpansionChanged(item, true);
                break;
            }
        }
    }
    // Lays out and handles the newly opened rows before timing starts, so the first iteration does
    // not pay for them.
    screen.layout();
    Screen::settle();
    double wall = 0;
    int added = 0;
    for (auto _ : state) {
        // Argument 1: each rescan finds a file deep in an open folder renamed
        // (the tree is at its node limit, so the count stays).
        if (state.range(0) == 1) {
            const std::string folder = root + "/chapter 4/section4/";
            // Alternates the direction: the first pass renames page0.md to renamed.md, the second
            // renames it back, so the source name exists each time. The counter starts at 0
            // together with a newly made tree.
            const bool odd = added++ % 2 == 0;
            ::rename((folder + (odd ? "page0.md" : "renamed.md")).c_str(), (folder + (odd ? "renamed.md" : "page0.md")).c_str());
        }
        // Outside the measured step, so the reported time holds the sidebar's work and not the
        // scan.
        store.rescan();
        measure(state, wall, [&] {
            screen.controller->reloadDataPreservingState();
            screen.layout();
        });
        // Finishes what this pass left in the main loop, so it does not run into the next pass.
        Screen::settle();
    }
    state.counters["rows"] = static_cast<double>(screen.sidebar->view().rowCount());
    // Seconds summed over the passes, turned into average milliseconds per pass.
    state.counters["wall_ms"] = benchmark::Counter(wall * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SidebarWorkspaceReload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// Levels cycle through 1, 2 and 3. An odd variant adds " x" to the titles, and the variant also
// shifts the positions: item 2 of variant 3 has level 3, the title "Heading 2 x" and position 243.
// Two successive variants therefore differ in each item.
std::vector<SidebarOutlineItem> headings(size_t count, int variant) {
    std::vector<SidebarOutlineItem> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back({1 + static_cast<int64_t>(i % 3), "Heading " + std::to_string(i) + (variant % 2 ? " x" : ""),
                       static_cast<int64_t>(i * 120 + variant)});
    return out;
}

void outlineRefresh(benchmark::State& state, bool grow) {
    if (!haveDisplay(state)) return;
    TempPaths paths;
    OpenFilesModel files;
    std::shared_ptr<OpenDocument> active;
    for (int i = 0; i < 10; ++i) {
        auto doc = document(paths.root() + "/doc" + std::to_string(i) + ".md", false);
        files.add(doc, true);
        active = doc;
    }
    Screen screen;
    // No workspace is attached, so the measured reload has only open files and the outline to deal
    // with.
    screen.controller->setModels(&files, nullptr);
    screen.controller->setShowOutlineSection(true);
    screen.controller->setOutlineItems(headings(700, 0));
    screen.controller->reloadDataPreservingState();
    screen.layout();
    Screen::settle();
    int variant = 0;
    double wall = 0;
    for (auto _ : state) {
        ++variant;
        // Odd passes make the text differ from the "text" the document was built with, even passes
        // make it equal again, so the modified state flips on each pass.
        active->updateContent(variant % 2 ? "edited" : "text");
        // When growing, odd passes have 701 headings and even ones 700, so the reported time
        // averages adding a heading and removing it. The list is built before the step, so only
        // handing it over is timed.
        auto items = headings(grow && variant % 2 ? 701 : 700, variant);
        measure(state, wall, [&] {
            screen.controller->setOutlineItems(std::move(items));
            screen.controller->reloadOpenFilesAndOutline();
            screen.controller->select(active);
            screen.layout();
        });
        Screen::settle();
    }
    state.counters["wall_ms"] = benchmark::Counter(wall * 1e3 / static_cast<double>(state.iterations()));
}

void BM_SidebarOutlineRefresh(benchmark::State& state) { outlineRefresh(state, false); }
void BM_SidebarOutlineGrow(benchmark::State& state) { outlineRefresh(state, true); }
BENCHMARK(BM_SidebarOutlineRefresh)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_SidebarOutlineGrow)->Unit(benchmark::kMicrosecond)->UseManualTime();

// MARK: The window for screenshots

std::string readText(const std::string& path) {
    // A file that cannot be opened gives an empty string, and so an empty outline.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Collects the headings written with # signs, each with the byte offset at which its line starts.
std::vector<SidebarOutlineItem> outlineOf(const std::string& markdown) {
    std::vector<SidebarOutlineItem> out;
    std::istringstream lines(markdown);
    std::string line;
    int64_t pos = 0;
    bool fence = false;
    while (std::getline(lines, line)) {
        // A line starting with three backticks opens or closes a code block. Inside one the level
        // stays 0, so a shell comment such as "# install" is not taken for a heading.
        if (line.rfind("```", 0) == 0) fence = !fence;
        size_t level = 0;
        while (!fence && level < line.size() && line[level] == '#') ++level;
        // One to six # signs followed by a space: "## Build" gives level 2 and "Build", while
        // "#tag", a bare "##" and seven signs give nothing.
        if (level > 0 && level <= 6 && level < line.size() && line[level] == ' ')
            out.push_back({static_cast<int64_t>(level), line.substr(level + 1), pos});
        // Adds back the newline that getline drops: after "# A" the next line starts at offset 4.
        pos += static_cast<int64_t>(line.size()) + 1;
    }
    return out;
}

// Returns 77 if GTK finds no display, and otherwise 0 once the window is closed.
int show(const std::string& appearance) {
    if (!gtk_init_check()) return 77;
    Gtk::init_gtkmm_internals();
    // The default settings belong to a display, so this has to follow the initialisation. A value
    // other than "dark" gives the light look.
    Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = appearance == "dark";
    const std::string repo = KESTRO_SOURCE_DIR;
    auto queue = std::make_shared<FakeMainQueue>();
    WorkspaceStore store(queue);
    OpenFilesModel files;
    auto readme = document(repo + "/bench/README.md", false);
    auto notes = document(repo + "/docs/一份很长很长的会议记录与后续行动计划（第二稿，待审阅）.md", true);
    files.add(document(repo + "/README.md", false), false);
    files.add(notes, false);
    // Built directly because document() needs a path and this one has none.
    files.add(std::make_shared<OpenDocument>(std::nullopt, std::nullopt, "", "", "utf-8", FormatRegistry::describe("md")), false);
    files.add(readme, true);

    auto controller = SidebarController::create();
    Gtk::Window window;
    window.set_title("Kestro");
    window.set_default_size(300, 940);
    auto* sidebar = Gtk::make_managed<SidebarWidget>(controller);
    window.set_child(*sidebar);
    controller->setModels(&files, &store);
    controller->setShowOutlineSection(true);
    controller->setOutlineItems(outlineOf(readText(repo + "/README.md")));
    store.open(repo);
    controller->reloadDataPreservingState();
    controller->expandWorkspaceRoot();
    // A parent comes before its child, as "/tests/unit" has a row only after "/tests" is open. A
    // folder that is not found is passed over.
    for (const char* folder : {"/sidebar", "/tests", "/tests/unit"}) {
        for (size_t i = 0; i < sidebar->view().rowCount(); ++i) {
            const auto item = sidebar->view().itemAt(i);
            if (item.kind == SidebarItemKind::node && item.node->url == repo + folder) {
                sidebar->view().setExpanded(i, true);
                controller->rowExpansionChanged(item, true);
                break;
            }
        }
    }
    controller->select(readme);
    window.present();
    auto loop = Glib::MainLoop::create();
    // Connected ahead of the default handler. Returning false lets the window close as usual,
    // while quitting the loop makes run() below return.
    window.signal_close_request().connect([loop] { loop->quit(); return false; }, false);
    loop->run();
    return 0;
}

} // namespace
} // namespace kestro

int main(int argc, char** argv) {
    // Looked for before the library parses the arguments, as it would report --show as
    // unrecognized. The 7 is the length of "--show=", so "--show=dark" passes on "dark".
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--show=", 7) == 0) return kestro::show(argv[i] + 7);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
