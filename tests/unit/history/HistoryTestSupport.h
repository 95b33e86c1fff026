#pragma once

#include "history/HistoryStore.h"
#include "history/Sqlite.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/fake/FakeServices.h"

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestro::test {

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Text that zstd cannot shrink, so sizes in the store are predictable.
inline std::string noise(size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(bytes, '\0');
    for (char& c : s) c = static_cast<char>(random() % 256);
    return s;
}

// A document of numbered lines; edit(n) changes one line in a way that depends on n.
inline std::string document(int lines, int edit) {
    std::string s;
    for (int i = 0; i < lines; ++i) {
        s += "第" + std::to_string(i) + "行 line " + std::to_string(i);
        if (i == (edit * 7) % lines) s += " edited " + std::to_string(edit);
        s += '\n';
    }
    return s;
}

// A store in a fresh folder, on a virtual clock, with the log recorded.
struct HistoryFixture {
    std::shared_ptr<TempPaths> paths = std::make_shared<TempPaths>();
    std::atomic<int64_t> clock{1'800'000'000'000};  // some day in 2027
    std::mutex logMutex;
    std::vector<std::string> log;
    HistoryOptions options;
    std::unique_ptr<HistoryStore> store;

    HistoryFixture() {
        PlatformServices services;
        services.paths = paths;
        installPlatform(services);
        Log::setSink([this](const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        });
        options.directory = HistoryStore::defaultDirectory();
        options.clock = [this] { return clock.load(); };
        options.database.busyTimeoutMs = 0;
    }
    ~HistoryFixture() {
        store.reset();
        Log::setSink(nullptr);
        installPlatform({});
    }

    HistoryStore& open() {
        store.reset();
        store = std::make_unique<HistoryStore>(options);
        return *store;
    }
    std::string file(const std::string& name) const { return paths->homeDir() + "/" + name; }
    std::string databaseFile() const { return options.directory + "/" + HistoryStore::fileName; }

    bool logged(const std::string& part) {
        std::lock_guard lock(logMutex);
        for (const auto& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    // A side connection to look at or damage the database directly.
    sqlite::Connection inspect() {
        return sqlite::Connection(databaseFile(), SQLITE_OPEN_READWRITE);
    }
};

} // namespace kestro::test
