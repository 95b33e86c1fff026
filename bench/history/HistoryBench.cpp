// Version history: what a version costs on disk, and what record() costs its caller.
//
//   BM_BytesPerVersion   a 1 MB Markdown document, 100 versions of small edits
//                        (typing-sized insertions and deletions); counters give the
//                        stored bytes per version (full texts included) and that as a
//                        share of the text (goal ≤ 2 %)
//   BM_RecordCallerCost  record() of a 1 MB text with the worker idle: the time the
//                        saving thread loses (goal ≤ 1 ms)
//   BM_ListVersions      the list of those 100 versions, with every text checked
//                        (/1) and from the index alone (/0)
#include "history/HistoryStore.h"
#include "history/Sqlite.h"
#include "platform/fake/FakeServices.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <sqlite3.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kestro;

// Markdown-like text: headings, paragraphs of words from a large vocabulary
// (Latin and CJK), lists and code, about `bytes` long.
std::string markdown(size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> vocabulary;
    const char* cjk[] = {"的", "文", "档", "编", "辑", "器", "版", "本", "历", "史", "保", "存", "恢", "复", "字", "数"};
    for (int i = 0; i < 6000; ++i) {
        std::string w;
        if (i % 3 == 0) {
            int n = 1 + static_cast<int>(random() % 3);
            for (int j = 0; j < n; ++j) w += cjk[random() % 16];
        } else {
            int n = 2 + static_cast<int>(random() % 9);
            for (int j = 0; j < n; ++j) w += static_cast<char>('a' + random() % 26);
        }
        vocabulary.push_back(w);
    }
    std::string out;
    int paragraph = 0;
    while (out.size() < bytes) {
        if (paragraph % 7 == 0) out += "## " + vocabulary[random() % 600] + " " + vocabulary[random() % 600] + "\n\n";
        if (paragraph % 5 == 3) {
            for (int i = 0; i < 4; ++i) out += "- " + vocabulary[random() % 2000] + " " + vocabulary[random() % 6000] + "\n";
            out += "\n";
        }
        int words = 40 + static_cast<int>(random() % 80);
        for (int i = 0; i < words; ++i) {
            // Zipf-like: small indexes far more often.
            size_t index = static_cast<size_t>(std::pow(static_cast<double>(random() % 10000) / 10000.0, 3) * 6000);
            out += vocabulary[std::min<size_t>(index, 5999)];
            out += i + 1 == words ? ".\n\n" : " ";
        }
        ++paragraph;
    }
    return out;
}

// A small edit somewhere: a few typed words, or a few characters deleted.
void edit(std::string& text, std::mt19937& random) {
    size_t at = random() % text.size();
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;  // not inside a character
    if (random() % 3 == 0) text.erase(at, std::min<size_t>(text.size() - at, 1 + random() % 12));
    else text.insert(at, " new words typed here " + std::to_string(random() % 1000));
}

struct Folder {
    TempPaths paths;
    std::string file() const { return paths.homeDir() + "/bench.md"; }
};

void BM_BytesPerVersion(benchmark::State& state) {
    const int versions = 100;
    double perVersion = 0, fullShare = 0, workerMs = 0;
    for (auto _ : state) {
        Folder folder;
        std::ofstream(folder.file()) << "x";
        HistoryOptions options;
        options.directory = folder.paths.root() + "/History";
        std::mt19937 random(42);
        std::string text = markdown(1 << 20, 7);
        {
            HistoryStore store(options);
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < versions; ++i) {
                for (int e = 0; e < 3; ++e) edit(text, random);
                store.record(folder.file(), std::string(text), HistoryReason::autosave, "utf-8");
                store.flush();
            }
            workerMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / versions;
        }
        sqlite::Connection db(options.directory + "/history.sqlite", SQLITE_OPEN_READONLY);
        double total = static_cast<double>(db.queryInt("SELECT SUM(length(data)) FROM versions"));
        double fulls = static_cast<double>(db.queryInt("SELECT SUM(length(data)) FROM versions WHERE base IS NULL"));
        perVersion = total / versions;
        fullShare = fulls / total;
        state.counters["text_bytes"] = static_cast<double>(text.size());
        state.counters["full_text_bytes"] = static_cast<double>(db.queryInt("SELECT MAX(length(data)) FROM versions WHERE base IS NULL"));
        state.counters["delta_bytes_median"] = static_cast<double>(db.queryInt(
            "SELECT length(data) FROM versions WHERE base IS NOT NULL ORDER BY length(data) LIMIT 1 OFFSET "
            "(SELECT COUNT(*) FROM versions WHERE base IS NOT NULL) / 2"));
        state.counters["db_file_bytes_per_version"] =
            static_cast<double>(db.queryInt("PRAGMA page_count") * db.queryInt("PRAGMA page_size")) / versions;
    }
    state.counters["bytes_per_version"] = perVersion;
    state.counters["percent_of_text"] = perVersion * 100.0 / (1 << 20);
    state.counters["full_texts_share"] = fullShare;
    state.counters["worker_ms_per_version"] = workerMs;  // decode the base, compress, write
}
BENCHMARK(BM_BytesPerVersion)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RecordCallerCost(benchmark::State& state) {
    Folder folder;
    std::ofstream(folder.file()) << "x";
    HistoryOptions options;
    options.directory = folder.paths.root() + "/History";
    HistoryStore store(options);
    std::mt19937 random(1);
    std::string text = markdown(1 << 20, 9);
    for (auto _ : state) {
        state.PauseTiming();
        store.flush();  // the worker idle, as between two saves
        edit(text, random);
        std::string copy = text;  // the caller's own copy, made before it saves
        state.ResumeTiming();
        store.record(folder.file(), std::move(copy), HistoryReason::autosave, "utf-8");
    }
    store.flush();
}
BENCHMARK(BM_RecordCallerCost)->Unit(benchmark::kMicrosecond)->Iterations(200);


void BM_ListVersions(benchmark::State& state) {
    static Folder folder;
    static std::string directory = [] {
        std::ofstream(folder.file()) << "x";
        HistoryOptions options;
        options.directory = folder.paths.root() + "/History";
        HistoryStore store(options);
        std::mt19937 random(5);
        std::string text = markdown(1 << 20, 3);
        for (int i = 0; i < 100; ++i) {
            edit(text, random);
            store.record(folder.file(), std::string(text), HistoryReason::autosave, "utf-8");
            store.flush();
        }
        return options.directory;
    }();
    HistoryOptions options;
    options.directory = directory;
    HistoryStore store(options);
    for (auto _ : state) benchmark::DoNotOptimize(store.versions(folder.file(), state.range(0) != 0));
}
BENCHMARK(BM_ListVersions)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
