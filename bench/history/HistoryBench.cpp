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
//   BM_LongHistoryList   the list of a 1 MB document's 10,000 versions from the
//                        index alone, as the history window asks for it (goal for
//                        the list on screen: ≤ 50 ms)
//   BM_LongHistoryText   one version's text from the middle of that history: at
//                        the middle of its delta chain (/10) and at its end (/20,
//                        the longest chain the store writes)
//   BM_Merge3            the three-way merge of a 1 MB Markdown document with
//                        200 scattered line edits on each side (counters: the
//                        changed stretches, and the conflicts among them)
#include "history/HistoryStore.h"
#include "history/Merge3.h"
#include "history/Sqlite.h"
#include "platform/fake/FakeServices.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <sqlite3.h>

#include <fstream>
#include <optional>
#include <stdexcept>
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

// A history of 10,000 versions of a 1 MB document. Recording them one by one
// would take the worker minutes, so the first 20 (a full text and the 19
// deltas after it: one whole chain) are recorded, and the store's rows are
// copied as 499 more chains after them, each a little later. What a reader
// does with them (the index query, decoding along a chain) is the same as
// with 10,000 distinct versions.
struct LongHistory {
    static constexpr int chain = 20;
    static constexpr int copies = 500;
    Folder folder;
    std::string directory = folder.paths.root() + "/History";

    LongHistory() {
        std::ofstream(folder.file()) << "x";
        HistoryOptions options;
        options.directory = directory;
        {
            HistoryStore store(options);
            std::mt19937 random(11);
            std::string text = markdown(1 << 20, 5);
            for (int i = 0; i < chain; ++i) {
                for (int e = 0; e < 3; ++e) edit(text, random);
                store.record(folder.file(), std::string(text), HistoryReason::autosave, "utf-8");
                store.flush();
            }
        }
        sqlite::Connection db(directory + "/history.sqlite", SQLITE_OPEN_READWRITE);
        if (db.queryInt("SELECT COUNT(*) FROM versions WHERE base IS NULL") != 1 ||
            db.queryInt("SELECT MAX(depth) FROM versions") != chain - 1)
            throw std::runtime_error("the first versions are not one chain");
        sqlite::Transaction t(db);
        const int64_t step = int64_t{chain} * 5 * 60 * 1000;  // a version every five minutes
        for (int k = 1; k < copies; ++k) {
            sqlite::Statement copy(db, "INSERT INTO versions(id, document, time, reason, size, words, encoding, hash, "
                                       "base, depth, data) SELECT id + ?1, document, time + ?2, reason, size, words, "
                                       "encoding, hash, base + ?1, depth, data FROM versions WHERE id <= ?3");
            copy.bind(1, int64_t{k} * chain).bind(2, k * step).bind(3, int64_t{chain}).run();
        }
        t.commit();
    }
    static LongHistory& shared() {
        static LongHistory history;
        return history;
    }
};

void BM_LongHistoryList(benchmark::State& state) {
    auto& history = LongHistory::shared();
    HistoryOptions options;
    options.directory = history.directory;
    HistoryStore store(options);
    size_t count = 0;
    for (auto _ : state) {
        auto versions = store.versions(history.folder.file(), false);
        count = versions.size();
        benchmark::DoNotOptimize(versions);
    }
    state.counters["versions"] = static_cast<double>(count);
}
BENCHMARK(BM_LongHistoryList)->Unit(benchmark::kMillisecond);

void BM_LongHistoryText(benchmark::State& state) {
    auto& history = LongHistory::shared();
    HistoryOptions options;
    options.directory = history.directory;
    HistoryStore store(options);
    // In the 250th of the 500 chains: the middle of the history.
    const int64_t id = int64_t{LongHistory::copies / 2} * LongHistory::chain + state.range(0);
    size_t bytes = 0;
    for (auto _ : state) {
        auto text = store.text(history.folder.file(), id);
        if (!text || text->damaged) {
            state.SkipWithError("version not readable");
            return;
        }
        bytes = text->text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["text_bytes"] = static_cast<double>(bytes);
    state.counters["chain_depth"] = static_cast<double>(state.range(0) - 1);
}
BENCHMARK(BM_LongHistoryText)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// Whole-line edits at scattered places of one side: a line rewritten, a new
// line after it, or the line deleted.
std::string editLines(const std::string& base, int edits, unsigned seed) {
    auto lines = Merge3::linesWithBreaks(base);
    std::vector<std::string> out(lines.begin(), lines.end());
    std::mt19937 random(seed);
    for (int i = 0; i < edits; ++i) {
        size_t at = random() % out.size();
        switch (random() % 3) {
        case 0: out[at].insert(out[at].size() > 0 ? out[at].size() - 1 : 0, " 改动 " + std::to_string(seed) + "." + std::to_string(i)); break;
        case 1: out.insert(out.begin() + static_cast<std::ptrdiff_t>(at) + 1, "新的一行 " + std::to_string(seed) + "." + std::to_string(i) + "\n"); break;
        default: out.erase(out.begin() + static_cast<std::ptrdiff_t>(at)); break;
        }
    }
    std::string text;
    for (const auto& line : out) text += line;
    return text;
}

void BM_Merge3(benchmark::State& state) {
    const std::optional<std::string> base = markdown(1 << 20, 13);
    const std::string ours = editLines(*base, 200, 1), theirs = editLines(*base, 200, 2);
    std::vector<Merge3::Chunk> result;
    for (auto _ : state) {
        result = Merge3::merge(base, ours, theirs);
        benchmark::DoNotOptimize(result);
    }
    size_t changed = 0;
    for (const auto& chunk : result) changed += chunk.kind != Merge3::Chunk::Kind::same;
    state.counters["lines"] = static_cast<double>(Merge3::linesWithBreaks(*base).size());
    state.counters["changed_chunks"] = static_cast<double>(changed);
    state.counters["conflicts"] = static_cast<double>(Merge3::conflicts(result));
}
BENCHMARK(BM_Merge3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
