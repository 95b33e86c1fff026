// Quick open per keystroke the way the picker runs it: QuickPicker::setQuery
// over the workspace's 50,000 files plus a few open and recent documents (two
// indexes ranked and merged, rows built with their highlights). p95 over every
// keystroke of a few typed queries, as the matcher's own benchmark does.
#include "model/WorkspaceStore.h"
#include "platform/Platform.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeServices.h"
#include "workflows/DocumentOpener.h"
#include "workflows/QuickOpen.h"
#include "workflows/QuickPicker.h"
#include "workflows/WindowContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace kestro {
namespace {

struct Setup {
    std::shared_ptr<TempPaths> paths = std::make_shared<TempPaths>();
    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<WindowContext> context;
    std::shared_ptr<QuickOpen> quickOpen;
    std::string root;

    Setup() {
        PlatformServices services;
        services.paths = paths;
        services.mainQueue = queue;
        services.desktop = desktop;
        installPlatform(services);
        root = paths->root() + "/ws";
        // A fixed seed makes each run draw the same sequence, so timings of two runs are taken
        // over comparable trees.
        std::mt19937 rng(11);
        const char* words[] = {"notes", "draft", "design", "readme", "todo", "meeting", "report", "src"};
        const char* cjk[] = {"笔记", "会议", "设计", "读书", "项目", "资料"};
        for (int i = 0; i < 50000; ++i) {
            std::string folder = root;
            // One to three folder levels, each a word and a digit from 0 to 2, such as
            // notes0/src2. The few possible names make many files share folders.
            const int depth = 1 + static_cast<int>(rng() % 3);
            for (int d = 0; d < depth; ++d) {
                folder += "/";
                folder += rng() % 5 == 0 ? cjk[rng() % 6] : words[rng() % 8];
                folder += std::to_string(rng() % 3);
            }
            std::filesystem::create_directories(folder);
            const bool han = rng() % 4 == 0;
            // The running number keeps file names distinct even where folder and words coincide.
            // About one name in four is a pair of Chinese words, such as 笔记会议123.md.
            std::ofstream(folder + "/" + (han ? std::string(cjk[rng() % 6]) + cjk[rng() % 6] : words[rng() % 8]) +
                          std::to_string(i) + ".md");
        }
        WindowDependencies deps;
        deps.queue = queue;
        deps.desktop = desktop;
        context = std::make_shared<WindowContext>(deps);
        context->workspace->open(root);
        for (int i = 0; i < 8; ++i) {
            const std::string path = paths->root() + "/open" + std::to_string(i) + ".md";
            std::ofstream(path) << "x";
            // These files lie beside the workspace folder, not inside it, so opening the workspace
            // does not bring them in; they have to be supplied as open and recent documents.
            context->openFiles.add(DocumentOpener::readForOpening(path), false);
            desktop->recent.push_back(paths->root() + "/recent" + std::to_string(i) + ".md");
            std::ofstream(desktop->recent.back()) << "y";
        }
        quickOpen = std::make_shared<QuickOpen>(context, nullptr);
    }
};

const std::vector<std::string> typedQueries = {"meetnotes", "readme", "srchengine", "读书笔记", "bjhy", "dsgn/todo"};

void BM_QuickOpenKeystroke(benchmark::State& state) {
    // Static, so the tree of 50,000 files is built once even if the library calls this function
    // several times.
    static Setup setup;
    QuickPicker picker(setup.quickOpen->makeSource());
    // Run before the timed loop, so that this queued work is not charged to a keystroke.
    setup.queue->runPending();  // the listing
    std::vector<double> times;
    for (auto _ : state) {
        for (const auto& q : typedQueries) {
            for (size_t end = 1; end <= q.size(); ++end) {
                // A prefix may not end inside a UTF-8 character, so lengths followed by a
                // continuation byte (10xxxxxx) are skipped. The 12 bytes of 读书笔记 give four
                // keystrokes, at 3, 6, 9 and 12 bytes.
                if (end < q.size() && (static_cast<unsigned char>(q[end]) & 0xC0) == 0x80) continue;
                const auto t = std::chrono::steady_clock::now();
                picker.setQuery(q.substr(0, end));
                benchmark::DoNotOptimize(picker.rows());
                times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
            }
            // Clears the picker outside the timed span, so the next query starts from an empty
            // one.
            picker.setQuery("");
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["paths"] = static_cast<double>(setup.quickOpen->listedFileCount());
    state.counters["p50_ms"] = times[times.size() / 2];
    // The queries make 42 keystrokes, 840 over the 20 iterations, so this reads index 798 of the
    // sorted times. The integer division stays below the size for any non-empty list.
    state.counters["p95_ms"] = times[times.size() * 95 / 100];
    state.counters["max_ms"] = times.back();
}
// The time the library reports covers a whole pass over the queries; the figures per keystroke are
// in the counters.
BENCHMARK(BM_QuickOpenKeystroke)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace kestro

BENCHMARK_MAIN();
