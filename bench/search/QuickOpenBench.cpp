// Quick open's listing of a workspace: 50,000 files in about 15,000 nested folders with a
// few .gitignore files, listed the way the picker does it off the main thread
// (the walk, then indexing the paths for the matcher).
#include "search/FuzzyMatcher.h"
#include "search/WorkspaceFiles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace kestro {
namespace {

// Both benchmarks list this one tree, made in a fresh temporary folder. The generator's seed is
// fixed, so each run draws the same folders and file names.
class Tree {
public:
    Tree() {
        char pattern[] = "/tmp/kestro-quick-open-XXXXXX";
        root_ = ::mkdtemp(pattern);
        std::mt19937 rng(7);
        const char* words[] = {"notes", "draft", "design", "readme", "todo", "meeting", "report", "src"};
        const char* cjk[] = {"笔记", "会议", "设计", "读书", "项目", "资料"};
        for (int i = 0; i < 50000; ++i) {
            std::string folder = root_;
            // One to three levels, each named from 14 words and a digit 0 to 2, so 42 names are
            // possible per level and files often share parents.
            const int depth = 1 + static_cast<int>(rng() % 3);
            for (int d = 0; d < depth; ++d) {
                folder += "/";
                folder += rng() % 5 == 0 ? cjk[rng() % 6] : words[rng() % 8];
                folder += std::to_string(rng() % 3);
            }
            std::filesystem::create_directories(folder);
            // The running number keeps names distinct where folder and word coincide. The
            // temporary stream creates an empty file and closes it at once.
            std::ofstream(folder + "/" + words[rng() % 8] + std::to_string(i) + ".md");
        }
        std::ofstream(root_ + "/.gitignore") << "*.tmp\nbuild/\n";
        // A stream creates no folder, so notes1 must already have come up as a first level above;
        // each file has a 1 in 30 chance of that.
        std::ofstream(root_ + "/notes1/.gitignore") << "draft*\n";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) folders_ += entry.is_directory();
    }
    ~Tree() {
        std::error_code ignored;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::filesystem::remove_all(root_, ignored);
    }
    const std::string& root() const { return root_; }
    size_t folders() const { return folders_; }

private:
    std::string root_;
    size_t folders_ = 0;
};

const Tree& tree() {
    // Built on the first call, which both benchmarks make before their timed loop, and removed at
    // program exit.
    static Tree t;
    return t;
}

void BM_WorkspaceFilesList50k(benchmark::State& state) {
    const auto& root = tree().root();
    size_t files = 0;
    for (auto _ : state) {
        auto listed = WorkspaceFiles::list(root);
        files = listed.relativePaths.size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["folders"] = static_cast<double>(tree().folders());
}
BENCHMARK(BM_WorkspaceFilesList50k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WorkspaceFilesListAndIndex50k(benchmark::State& state) {
    const auto& root = tree().root();
    for (auto _ : state) {
        // A new matcher per pass, so indexing starts from empty; its destruction is timed too.
        FuzzyMatcher matcher;
        matcher.setPaths(WorkspaceFiles::list(root).relativePaths);
        benchmark::DoNotOptimize(matcher);
    }
}
BENCHMARK(BM_WorkspaceFilesListAndIndex50k)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace kestro
