// Workspace scan and event-burst costs. Set KESTRO_WORKSPACE_TREE to scan a
// given folder (compare_workspace_scan.sh does, to compare with find);
// otherwise a tree of 5000 nodes is generated in a temporary folder.

#include "model/InotifySource.h"
#include "model/WorkspaceStore.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeServices.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {
namespace {

void writeSmallFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

// 10 folders of 9 subfolders of 49 files plus 5 files each, and 439 files at
// the top: 4999 entries below the root, 5000 nodes with it.
void makeFiveThousandNodeTree(const std::string& root) {
    ::mkdir(root.c_str(), 0755);
    for (int top = 0; top < 10; ++top) {
        const std::string t = root + "/chapter " + std::to_string(top);
        ::mkdir(t.c_str(), 0755);
        for (int f = 0; f < 5; ++f) writeSmallFile(t + "/note" + std::to_string(f) + ".md", "x");
        for (int sub = 0; sub < 9; ++sub) {
            const std::string s = t + "/section" + std::to_string(sub);
            ::mkdir(s.c_str(), 0755);
            for (int f = 0; f < 49; ++f) writeSmallFile(s + "/page" + std::to_string(f) + ".md", "x");
        }
    }
    for (int f = 0; f < 439; ++f) writeSmallFile(root + "/loose" + std::to_string(f) + ".md", "x");
}

size_t countNodes(const Node& node) {
    size_t n = 1;
    for (const auto& child : node.children) n += countNodes(*child);
    return n;
}

// Waits until every event caused so far has been delivered and handled.
void settle(FakeMainQueue& queue, InotifySource* source, const std::string& marker) {
    writeSmallFile(marker, "m");
    bool seen = false;
    const int wd = source->addWatch(marker, IN_ATTRIB, [&](int, uint32_t) { seen = true; });
    ::utimensat(AT_FDCWD, marker.c_str(), nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        queue.runPending();
        if (!seen) queue.waitForPost(20);
    }
    source->removeWatch(wd);
}

double threadCpuSeconds() {
    timespec ts;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_WorkspaceScan(benchmark::State& state) {
    TempPaths paths;
    std::string root;
    if (const char* given = std::getenv("KESTRO_WORKSPACE_TREE"); given && *given) {
        root = given;
    } else {
        root = paths.root() + "/tree";
        makeFiveThousandNodeTree(root);
    }
    auto queue = std::make_shared<FakeMainQueue>();
    WorkspaceStore store(queue);
    store.open(root);
    for (auto _ : state) {
        store.rescan();
        benchmark::DoNotOptimize(store.root());
    }
    state.counters["nodes"] = static_cast<double>(countNodes(*store.root()));
    state.counters["watches"] = static_cast<double>(store.watchedFolderCount());
}
BENCHMARK(BM_WorkspaceScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// A build tool rewriting 10,000 files below the root: the time is the main
// thread's CPU time from the first event to the end of the rescan.
void BM_WorkspaceRewriteBurst(benchmark::State& state) {
    TempPaths paths;
    const std::string root = paths.root() + "/tree";
    ::mkdir(root.c_str(), 0755);
    std::vector<std::string> files;
    for (int d = 0; d < 20; ++d) {
        const std::string dir = root + "/module" + std::to_string(d);
        ::mkdir(dir.c_str(), 0755);
        for (int f = 0; f < 500; ++f) files.push_back(dir + "/obj" + std::to_string(f) + ".o");
    }
    for (const auto& f : files) writeSmallFile(f, "0");
    const std::string marker = paths.root() + "/marker";

    auto queue = std::make_shared<FakeMainQueue>();
    WorkspaceStore store(queue);
    int notifications = 0;
    store.onDidChange = [&] { ++notifications; };
    store.open(root);
    notifications = 0;
    size_t rescans = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        const size_t before = store.scanCount();
        for (const auto& f : files) writeSmallFile(f, std::to_string(round));
        const double start = threadCpuSeconds();
        settle(*queue, store.eventSource(), marker);
        queue->advance(WorkspaceStore::latencyMs + WorkspaceStore::rescanDelayMs);
        state.SetIterationTime(threadCpuSeconds() - start);
        queue->advance(5000);  // nothing further may come
        rescans += store.scanCount() - before;
    }
    state.counters["rescansPerBurst"] = static_cast<double>(rescans) / static_cast<double>(state.iterations());
    state.counters["notifications"] = notifications;
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["watches"] = static_cast<double>(store.watchedFolderCount());
}
BENCHMARK(BM_WorkspaceRewriteBurst)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
} // namespace kestro

// Weak, so that a main defined by another benchmark file of this program wins.
__attribute__((weak)) int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
