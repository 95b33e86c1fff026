// Two programs in one: `kestro_search_bench search [options] PATTERN ROOT`
// runs one workspace search the way the window does and prints its timings
// (and with --list every match, for compare_rg.sh); without "search" it is the
// Google Benchmark of quick open's ranking over 50,000 paths.
#include "search/FuzzyMatcher.h"
#include "search/SearchError.h"
#include "search/WorkspaceSearch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace kestro {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns 0 after a finished search, even one without matches, 1 for a SearchError and 2 for wrong
// usage. Timings go to stderr and matches to stdout, so the list can be piped on its own.
int searchMain(int argc, char** argv) {
    SearchQuery query;
    query.caseSensitive = true;
    // The largest size_t, so the match limit never cuts the list short in practice.
    query.maxMatches = static_cast<size_t>(-1);
    unsigned threads = 0;
    bool list = false;
    int repeat = 1;
    std::vector<std::string> positional;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-i") query.caseSensitive = false;
        else if (a == "-w") query.wholeWord = true;
        else if (a == "-e") query.regex = true;
        else if (a == "--list") list = true;
        else if (a == "--no-ignore") query.followGitignore = false;
        else if (a == "--repeat" && i + 1 < argc) repeat = std::stoi(argv[++i]);
        else if (a == "-j" && i + 1 < argc) threads = static_cast<unsigned>(std::stoul(argv[++i]));
        else positional.push_back(a);
    }
    // An unknown option, or a last -j or --repeat without its number, lands among the positional
    // arguments. `search -x foo dir` therefore has three of them and ends here.
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: %s search [-i] [-w] [-e] [-j N] [--list] [--repeat N] PATTERN ROOT\n", argv[0]);
        return 2;
    }
    query.pattern = positional[0];
    WorkspaceSearch search(threads);
    // Later searches of one WorkspaceSearch, as while typing, reuse what the
    // first learnt about legacy encodings.
    for (int r = 1; r < repeat; ++r) {
        // With --repeat 3 this loop runs two searches whose results are dropped, and the one
        // reported in full follows below. The default of 1 skips the loop.
        const auto t = std::chrono::steady_clock::now();
        search.start(query, positional[1], {}, [](auto&&) {}, [](auto&&) {});
        search.wait();
        std::fprintf(stderr, "search %d: %.4f s\n", r, secondsSince(t));
    }
    // Held by the batch callback while it appends to files and sets firstBatch, so batches cannot
    // interleave.
    std::mutex mutex;
    std::vector<FileMatches> files;
    // Stays -1, and is printed so, when no batch arrives.
    double firstBatch = -1;
    SearchSummary summary;
    const auto start = std::chrono::steady_clock::now();
    try {
        search.start(
            query, positional[1], {},
            [&](std::vector<FileMatches>&& batch) {
                std::lock_guard lock(mutex);
                if (firstBatch < 0) firstBatch = secondsSince(start);
                for (auto& f : batch) files.push_back(std::move(f));
            },
            [&](SearchSummary&& s) { summary = std::move(s); });
    } catch (const SearchError& error) {
        std::fprintf(stderr, "%s\n", error.description().c_str());
        return 1;
    }
    // The callbacks write to this function's locals by reference, and the code below reads those
    // without the lock, so the search has to be over before going on. The wait is part of the
    // total time.
    search.wait();
    const double total = secondsSince(start);
    if (list) {
        // The last two columns are a start and an exclusive end, both shifted by the preview's
        // offset: previewOffset 100, start 5 and length 3 print 105 and 108.
        for (const auto& f : files)
            for (const auto& m : f.matches)
                std::printf("%s\t%u\t%u\t%u\n", f.relativePath.c_str(), m.line, m.previewOffset + m.start,
                            m.previewOffset + m.start + m.length);
    }
    // What the results hold: the matches and their previews.
    size_t resultBytes = 0;
    // Capacity, not size, so memory reserved but unused counts as well. The path strings and the
    // FileMatches objects themselves are left out. The MB printed below are millions of bytes.
    for (const auto& f : files) resultBytes += f.matches.capacity() * sizeof(SearchMatch) + f.previews.capacity();
    std::fprintf(stderr,
                 "seconds %.4f first %.4f matches %llu files %llu searched %llu binary %llu large %llu unreadable %zu "
                 "threads %u results %.1f MB\n",
                 total, firstBatch, static_cast<unsigned long long>(summary.matches),
                 static_cast<unsigned long long>(summary.filesWithMatches),
                 static_cast<unsigned long long>(summary.filesSearched),
                 static_cast<unsigned long long>(summary.binaryFilesSkipped),
                 static_cast<unsigned long long>(summary.largeFilesSkipped), summary.unreadable.size(),
                 search.threadCount(), resultBytes / 1e6);
    return 0;
}

// ---- quick open -------------------------------------------------------

std::vector<std::string> makePaths(size_t n) {
    // The fixed seed gives the same list on each call, so the three benchmarks, each with its own
    // static copy, work on equal paths.
    std::mt19937 rng(29);
    const std::vector<std::string> words = {"notes",  "draft",   "chapter", "index",  "readme", "config", "guide",
                                            "design", "meeting", "journal", "todo",   "report", "summary", "api",
                                            "search", "engine",  "window",  "editor", "theme",  "export"};
    const std::vector<std::string> cjk = {"笔记", "会议", "设计", "日记", "报告", "总结", "草稿", "中文", "文档", "计划"};
    // Captures the generator by reference, so each pick advances the one shared sequence.
    auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
    std::vector<std::string> paths;
    paths.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::string p;
        const int depth = 1 + static_cast<int>(rng() % 4);
        // One to four folders such as "meeting-17/", about one in five of them with a CJK name.
        for (int d = 0; d < depth; ++d) p += (rng() % 5 == 0 ? pick(cjk) : pick(words)) + "-" + std::to_string(rng() % 40) + "/";
        // A quarter of the file names are two CJK words; the others are two English words, half of
        // them joined by an underscore, as in "design_todo123.md".
        if (rng() % 4 == 0) p += pick(cjk) + pick(cjk);
        else p += pick(words) + (rng() % 2 ? "_" : "") + pick(words);
        p += std::to_string(i) + (rng() % 3 ? ".md" : ".txt");
        paths.push_back(std::move(p));
    }
    return paths;
}

// The queries cover words run together, a whole word, a word with letters left out, CJK text, the
// pinyin initials of 笔记会议, and an abbreviation that crosses a folder separator.
const std::vector<std::string> typedQueries = {"meetnotes", "readme", "srchengine", "中文笔记", "bjhy", "dsgn/todo"};

// Each keystroke of each query typed in turn; p95 over every keystroke.
void BM_FuzzyKeystroke(benchmark::State& state) {
    // Static, so the paths are generated once even if the library calls this function again.
    static const std::vector<std::string> paths = makePaths(50000);
    FuzzyMatcher matcher;
    matcher.setPaths(paths);
    std::vector<double> times;
    for (auto _ : state) {
        for (const auto& q : typedQueries) {
            // Prefixes by character, so CJK queries grow one character at a time.
            for (size_t end = 1; end <= q.size(); ++end) {
                // `end` counts bytes. If the byte after the prefix is a UTF-8 continuation byte
                // (10xxxxxx), the prefix would cut a character, so it is skipped. The 12 bytes of
                // "中文笔记" give four prefixes, ending at 3, 6, 9 and 12. The full query is accepted
                // without looking past its end.
                if (end < q.size() && (static_cast<unsigned char>(q[end]) & 0xC0) == 0x80) continue;
                const auto t = std::chrono::steady_clock::now();
                auto ranked = matcher.rank(std::string_view(q).substr(0, end), 100);
                benchmark::DoNotOptimize(ranked);
                // Milliseconds for this one ranking. The clearing call below stays out of these
                // samples but is part of the iteration time the library reports.
                times.push_back(secondsSince(t) * 1000);
            }
            matcher.rank("", 100);  // the field is cleared between queries
        }
    }
    // Percentiles are read by position, so the samples must be sorted first. The queries have 42
    // prefixes, so 20 iterations give 840 samples: p50 is at index 420 and p95 at index 798.
    std::sort(times.begin(), times.end());
    state.counters["keystrokes"] = static_cast<double>(times.size());
    state.counters["p50_ms"] = times[times.size() / 2];
    state.counters["p95_ms"] = times[times.size() * 95 / 100];
    state.counters["max_ms"] = times.back();
}
BENCHMARK(BM_FuzzyKeystroke)->Unit(benchmark::kMillisecond)->Iterations(20);

// The worst single keystroke: a first character, scoring all 50,000 paths.
void BM_FuzzyFirstKeystroke(benchmark::State& state) {
    static const std::vector<std::string> paths = makePaths(50000);
    FuzzyMatcher matcher;
    matcher.setPaths(paths);
    for (auto _ : state) {
        // Puts the matcher back to an empty query, so each pass ranks "e" as a first character.
        // This call is timed as well.
        matcher.rank("", 100);
        benchmark::DoNotOptimize(matcher.rank("e", 100));
    }
}
BENCHMARK(BM_FuzzyFirstKeystroke)->Unit(benchmark::kMillisecond);

// Each pass indexes into a new matcher, whose destruction is also timed; the paths are made before
// the loop.
void BM_FuzzyIndex50k(benchmark::State& state) {
    static const std::vector<std::string> paths = makePaths(50000);
    for (auto _ : state) {
        FuzzyMatcher matcher;
        matcher.setPaths(paths);
        benchmark::DoNotOptimize(matcher);
    }
}
BENCHMARK(BM_FuzzyIndex50k)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestro

int main(int argc, char** argv) {
    // Checked before the library sees the arguments, because the search options are not its own.
    // The word counts only as the first argument.
    if (argc > 1 && std::strcmp(argv[1], "search") == 0) return kestro::searchMain(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
