// Output throughput of a terminal session: a program in the session writes a
// file to its terminal and the reader hands every chunk to the data callback.
// compare_pty_throughput.sh runs this against `script`, which relays a
// pseudo-terminal the same way.
#include "terminal/PTYManager.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string benchFile() {
    const char* file = std::getenv("KESTRO_BENCH_FILE");
    return file ? file : "";
}

void BM_SessionCatThroughput(benchmark::State& state) {
    const std::string file = benchFile();
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0) {
        state.SkipWithError("set KESTRO_BENCH_FILE to the file to cat");
        return;
    }
    // A "shell" that only cats the file, so shell start-up is not measured.
    char dir[] = "/tmp/kestro-bench-XXXXXX";
    if (!::mkdtemp(dir)) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::string shell = std::string(dir) + "/cat-shell";
    std::ofstream(shell) << "#!/bin/sh\nexec cat \"$KESTRO_BENCH_FILE\"\n";
    ::chmod(shell.c_str(), 0755);

    int64_t total = 0;
    for (auto _ : state) {
        kestro::PTYManager manager;
        std::mutex lock;
        std::condition_variable done;
        bool exited = false;
        std::atomic<int64_t> bytes{0};
        kestro::EnvMap env{{"KESTRO_SHELL", shell}, {"KESTRO_BENCH_FILE", file}, {"LANG", "C.UTF-8"},
                           {"PATH", "/usr/bin:/bin"}, {"HOME", dir}};
        auto result = manager.spawn(
            std::nullopt, std::string(dir), 80, 24, env,
            [&](const std::string&, std::string_view chunk) { bytes += static_cast<int64_t>(chunk.size()); },
            [&](const std::string&, int32_t) {
                std::lock_guard<std::mutex> guard(lock);
                exited = true;
                done.notify_all();
            });
        if (!result.success) {
            state.SkipWithError("spawn failed");
            break;
        }
        std::unique_lock<std::mutex> guard(lock);
        done.wait(guard, [&] { return exited; });
        total += bytes.load();
    }
    state.SetBytesProcessed(total);
    state.counters["terminal_bytes"] = static_cast<double>(total) / static_cast<double>(state.iterations());
    ::unlink(shell.c_str());
    ::rmdir(dir);
}

BENCHMARK(BM_SessionCatThroughput)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
