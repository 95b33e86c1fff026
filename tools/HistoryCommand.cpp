// kestro-tool history list|show|diff|restore FILE [N]: the document's earlier
// versions as the program keeps them. list prints them newest first; show
// prints version N's text; diff prints a unified diff from version N to the
// file as it is now; restore records the file as it is ("恢复前") and then
// writes version N's text over it the way the editor saves.
#include "history/HistoryStore.h"
#include "history/LineDiff.h"
#include "model/FileEngine.h"
#include "model/FilePath.h"
#include "platform/Paths.h"
#include "tools/ToolCommand.h"

#include <charconv>
#include <limits>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>

namespace kestro::tool {

namespace {

// The absolute form of the path the user named, as the editor records it.
std::string absolutePath(const std::string& path) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string result(real);
        std::free(real);
        return result;
    }
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return FilePath::join(cwd, path);
}

std::string timeText(int64_t ms) {
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm {};
    localtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
    return out;
}

std::optional<int64_t> parseNumber(const std::string& s) {
    int64_t n = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (error != std::errc() || end != s.data() + s.size() || n <= 0) return std::nullopt;
    return n;
}

std::unique_ptr<HistoryStore> openStore() {
    HistoryOptions options;
    options.directory = FilePath::join(XdgPaths().appSupportDir(), "History");
    // The program thins the history by the user's settings, which the tool
    // does not know: it never drops a version itself.
    options.pruneEveryMs = std::numeric_limits<int64_t>::max();
    options.database.retention.maxBytes = std::numeric_limits<uint64_t>::max();
    return std::make_unique<HistoryStore>(std::move(options));
}

// Version N of the document, or a message on standard error.
std::optional<VersionText> versionText(HistoryStore& store, const std::string& file, int64_t n) {
    std::optional<VersionText> version = store.text(file, n);
    if (!version) {
        std::fprintf(stderr, "kestro-tool history: %s 没有编号为 %lld 的版本\n", file.c_str(), static_cast<long long>(n));
        return std::nullopt;
    }
    if (version->damaged) {
        std::fprintf(stderr, "kestro-tool history: 版本 %lld 已损坏，无法读取\n", static_cast<long long>(n));
        return std::nullopt;
    }
    return version;
}

// The file's text now; empty when it is gone.
std::optional<LoadedFile> currentFile(const std::string& file, bool* exists) {
    *exists = FileEngine::stamp(file).has_value();
    if (!*exists) return LoadedFile{};
    try {
        return FileEngine::read(file);
    } catch (const FileError& e) {
        std::fprintf(stderr, "%s\n", e.description().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestro-tool history: %s\n", e.what());
    }
    return std::nullopt;
}

int list(HistoryStore& store, const std::string& file) {
    std::vector<VersionInfo> versions = store.versions(file);
    if (versions.empty()) {
        std::fprintf(stderr, "kestro-tool history: %s 没有历史版本\n", file.c_str());
        return 1;
    }
    std::printf("编号\t时间\t原因\t大小(字节)\t字数\t编码\n");
    for (const VersionInfo& v : versions)
        std::printf("%lld\t%s\t%s\t%llu\t%llu\t%s%s\n", static_cast<long long>(v.id), timeText(v.timeMs).c_str(),
                    v.reason.c_str(), static_cast<unsigned long long>(v.size), static_cast<unsigned long long>(v.words),
                    v.encoding.c_str(), v.damaged ? "\t已损坏" : "");
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int show(HistoryStore& store, const std::string& file, int64_t n) {
    auto version = versionText(store, file, n);
    if (!version) return 1;
    std::fwrite(version->text.data(), 1, version->text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int diff(HistoryStore& store, const std::string& file, int64_t n) {
    auto version = versionText(store, file, n);
    if (!version) return 1;
    bool exists = false;
    auto current = currentFile(file, &exists);
    if (!current) return 1;
    std::string out = LineDiff::unified(version->text, current->text, file + "\t(版本 " + std::to_string(n) + ")",
                                        file + (exists ? "\t(当前)" : "\t(已删除)"));
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int restore(HistoryStore& store, const std::string& file, int64_t n) {
    auto version = versionText(store, file, n);
    if (!version) return 1;
    bool exists = false;
    auto current = currentFile(file, &exists);
    if (!current) return 1;
    // Only ever the file the user named: paths in the database are never written to.
    if (exists) {
        store.record(file, std::move(current->text), HistoryReason::beforeRestore, current->encoding);
        store.flush();
    }
    try {
        FileEngine::write(file, version->text, version->encoding.empty() ? "utf-8" : version->encoding);
    } catch (const FileError& e) {
        std::fprintf(stderr, "%s\n", e.description().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestro-tool history: %s\n", e.what());
        return 1;
    }
    std::printf("已将 %s 恢复为版本 %lld\n", file.c_str(), static_cast<long long>(n));
    return 0;
}

int run(const std::vector<std::string>& args) {
    if (args.size() < 2 || args[1].empty()) return usageError("history");
    const std::string& action = args[0];
    bool needsNumber = action == "show" || action == "diff" || action == "restore";
    if (action != "list" && !needsNumber) return usageError("history");
    if (args.size() != (needsNumber ? 3u : 2u)) return usageError("history");
    std::optional<int64_t> n;
    if (needsNumber && !(n = parseNumber(args[2]))) return usageError("history");

    std::string file = absolutePath(args[1]);
    auto store = openStore();
    if (action == "list") return list(*store, file);
    if (action == "show") return show(*store, file, *n);
    if (action == "diff") return diff(*store, file, *n);
    return restore(*store, file, *n);
}

const ToolCommandRegistrar registrar({"history", "list|show|diff|restore FILE [N]", run});

} // namespace

} // namespace kestro::tool
