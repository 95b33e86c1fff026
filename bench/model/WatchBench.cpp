// How long an outside write takes to reach the file watcher on the main queue
// (through inotify and the reader thread), and that each write is one report.

#include "model/FileWatcher.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeServices.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro {
namespace {

void BM_WatchEventDelivery(benchmark::State& state) {
    TempPaths paths;
    const std::string file = paths.root() + "/watched.md";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    auto queue = std::make_shared<FakeMainQueue>();
    FileWatcher watcher(queue);
    int64_t reports = 0;
    watcher.onChange = [&](const std::string&, ChangeKind) { ++reports; };
    watcher.watch(file);
    time_t mtime = 1600000000;
    bool lost = false;
    for (auto _ : state) {
        (void)!::write(fd, "x", 1);
        // A fresh time per write, whatever the file system's granularity.
        timespec times[2] = {{mtime, 0}, {++mtime, 0}};
        ::futimens(fd, times);
        // Delivered once the debounced check is scheduled.
        while (queue->pendingTimerCount() == 0) {
            if (!queue->waitForPost(5000)) {
                lost = true;
                break;
            }
            queue->runPending();
        }
        if (lost) break;
        queue->advance(FileWatcher::debounceMs);
    }
    ::close(fd);
    if (lost) state.SkipWithError("an event never arrived");
    state.counters["reportsPerWrite"] =
        static_cast<double>(reports) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_WatchEventDelivery)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
} // namespace kestro
