// The history window's side by side of two versions of a 1 MB Markdown
// document a few hundred lines apart: the line script, changed lines paired
// and the changed characters inside them marked.

#include "workflows/VersionHistory.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace kestro {
namespace {

std::vector<std::string> documentLines(size_t bytes) {
    std::mt19937 random(7);
    const std::string words[] = {"的", "文档", "版本", "history", "version", "一段", "文字", "text", "比较", "lines"};
    std::vector<std::string> lines;
    size_t size = 0;
    for (int n = 0; size < bytes; ++n) {
        std::string line = n % 40 == 0 ? "## 第 " + std::to_string(n / 40) + " 节" : std::string();
        if (line.empty() && n % 3 != 2) {
            for (int w = 0; w < 24; ++w) line += words[random() % 10] + (w % 4 == 3 ? "，" : " ");
        }
        size += line.size() + 1;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

void BM_CompareVersions(benchmark::State& state) {
    auto lines = documentLines(1 << 20);
    const std::string older = joined(lines);
    // Lines rewritten in part, added and removed at scattered places.
    std::mt19937 random(3);
    const int changes = static_cast<int>(state.range(0));
    for (int i = 0; i < changes; ++i) {
        size_t at = random() % lines.size();
        switch (i % 3) {
        case 0: lines[at].insert(lines[at].size() / 2, "改动 changed " + std::to_string(i)); break;
        case 1: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "新的一行 " + std::to_string(i)); break;
        default: lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at)); break;
        }
    }
    const std::string newer = joined(lines);
    size_t rows = 0;
    for (auto _ : state) {
        auto diff = VersionHistory::compare(older, newer);
        rows = diff.size();
        benchmark::DoNotOptimize(diff);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_CompareVersions)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestro
