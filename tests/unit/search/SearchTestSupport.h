/*
 * Gives the search tests a throwaway folder and a blocking way to run a search. `runSearch` starts
 * a WorkspaceSearch, gathers its batches and final summary under a lock, waits for the end and
 * returns the files sorted by path. Tests can then compare whole results in a fixed order although
 * several threads produced them.
 */
#pragma once

#include "search/WorkspaceSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestro::test {

// A temporary workspace folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        // `mkdtemp` overwrites the X's in place, so this must be a writable array and not a
        // pointer to a literal. The returned pointer refers to the same local array, hence the
        // copy into `path_`.
        char pattern[] = "/tmp/kestro-search-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempFolder() {
        std::error_code ignored;
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the same folder a second time, possibly while the other object still
    // uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

    void write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path target = file(relative);
        std::filesystem::create_directories(target.parent_path());
        // Binary mode keeps bytes such as `\r\n` and encoding marks exactly as given.
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // A file that can't be opened reads as an empty string.
    std::string read(const std::string& relative) const {
        std::ifstream in(file(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};

// What one search delivered, files sorted by relative path.
struct Collected {
    std::vector<FileMatches> files;
    SearchSummary summary;
    size_t batches = 0;
    bool done = false;

    // The pointer refers into `files`, so it is valid while this object lives and the vector is
    // unchanged; null means the path had no result.
    const FileMatches* find(const std::string& relativePath) const {
        for (const auto& f : files)
            if (f.relativePath == relativePath) return &f;
        return nullptr;
    }

    // "rel:line:matched text" for every match, in order.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& f : files)
            for (const auto& m : f.matches)
                out.push_back(f.relativePath + ":" + std::to_string(m.line) + ":" +
                              std::string(f.preview(m).substr(m.start, m.end - m.start)));
        return out;
    }
};

// An invalid pattern makes `start` throw, and the exception passes on to the caller.
inline Collected runSearch(const SearchQuery& query, const std::string& root,
                           std::unordered_map<std::string, std::string> openDocuments = {}, unsigned threads = 2) {
    WorkspaceSearch search(threads);
    Collected c;
    std::mutex mutex;
    search.start(
        query, root, std::move(openDocuments),
        [&](std::vector<FileMatches>&& batch) {
            std::lock_guard lock(mutex);
            ++c.batches;
            for (auto& f : batch) c.files.push_back(std::move(f));
        },
        [&](SearchSummary&& summary) {
            std::lock_guard lock(mutex);
            c.summary = std::move(summary);
            c.done = true;
        });
    // The callbacks hold references to `c` and `mutex`, so the search must be over before either
    // is read without the lock or goes out of scope.
    search.wait();
    std::sort(c.files.begin(), c.files.end(),
              [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
    return c;
}

} // namespace kestro::test
