#pragma once

#include "history/HistoryRetention.h"
#include "history/Sqlite.h"

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <string>
#include <vector>

namespace kestro {

// The reasons a version was recorded, as the history window shows them.
namespace HistoryReason {
inline constexpr const char* autosave = "自动保存";
inline constexpr const char* beforeOutsideChange = "外部修改前";
inline constexpr const char* beforeReload = "重新加载前";
inline constexpr const char* beforeTrash = "移到废纸篓前";
inline constexpr const char* beforeRestore = "恢复前";
inline constexpr const char* beforeReplace = "替换前";
inline constexpr const char* onOpen = "打开时";
inline constexpr const char* beforeRename = "重命名前";
inline constexpr const char* beforeOverwrite = "覆盖前";
inline constexpr const char* beforeMerge = "合并前";
inline constexpr const char* theirs = "其他程序的版本";
inline constexpr const char* merged = "合并结果";
} // namespace HistoryReason

// One stored version as a list shows it.
struct VersionInfo {
    int64_t id = 0;
    int64_t timeMs = 0;  // milliseconds since the Unix epoch
    std::string reason;
    uint64_t size = 0;   // bytes of the UTF-8 text
    uint64_t words = 0;
    std::string encoding;
    bool damaged = false;  // its text cannot be read back intact

    bool operator==(const VersionInfo&) const = default;
};

// A version's text, or the news that it is damaged.
struct VersionText {
    std::string text;
    std::string encoding;
    bool damaged = false;
};

// A document whose file is no longer where it was last seen.
struct DeletedDocument {
    std::string path;
    VersionInfo last;
};

// One version to store.
struct RecordRequest {
    std::string path;
    std::string text;
    std::string reason;
    std::string encoding;
    int64_t timeMs = 0;
    // The file's identity when it was queued; zero when it had none.
    uint64_t device = 0;
    uint64_t inode = 0;
};

struct HistoryDatabaseOptions {
    HistoryRetention retention;
    int fullTextEvery = 20;  // no delta chain is longer than this
    int busyTimeoutMs = 5000;
    int64_t maxPageCount = 0;  // for tests: a "disk" this many pages big; 0: no limit
};

// The version store on one SQLite connection, used from one thread at a time.
// Every method throws sqlite::Error for the failures of the database itself;
// HistoryStore decides what they mean.
class HistoryDatabase {
public:
    static constexpr int schemaVersion = 1;

    // Why open refused a database file.
    struct Refused {
        enum class Why { damaged, locked, newer } why;
        std::string detail;
    };

    // Opens or creates the database for writing: WAL, the schema, a quick
    // integrity check. Returns the reason instead when the file must be set aside.
    static std::variant<HistoryDatabase, Refused> openForWriting(const std::string& file, const HistoryDatabaseOptions& options);
    // Opens an existing database for reading only.
    static HistoryDatabase openForReading(const std::string& file, const HistoryDatabaseOptions& options);

    HistoryDatabase(HistoryDatabase&&) = default;
    HistoryDatabase& operator=(HistoryDatabase&&) = default;

    enum class Recorded { stored, identical };
    Recorded record(const RecordRequest& request);

    // A document's versions, newest first; empty when it has none. checkTexts
    // decodes every version to set its damaged flag (all of them once, in
    // order); without it the list comes from the index alone.
    std::vector<VersionInfo> versions(const std::string& path, bool checkTexts = true);
    // None when the version is not one of path's document.
    std::optional<VersionText> text(const std::string& path, int64_t versionId);
    // Documents whose file is gone, the most recently changed first.
    std::vector<DeletedDocument> deletedDocuments();

    // Applies the time rules to every document and then the size limit.
    void prune(int64_t nowMs);
    // Drops the oldest versions (each document's newest stays) until the
    // stored texts fit in maxBytes.
    void enforceSizeLimit();
    // The documents at from, or inside it when it is a folder, are known
    // under to from now on. One whose new path already has a history keeps
    // its old path (and shows among the deleted documents).
    void moveDocuments(const std::string& from, const std::string& to);
    // The document at from is now the one at to (a draft saved to a file):
    // its versions join to's history, each in its place by age, or become it
    // when to has none.
    void adoptDocument(const std::string& from, const std::string& to);
    // Every version of every document goes.
    void clear();
    void setRetention(const HistoryRetention& retention) { options_.retention = retention; }
    // The bytes of stored (compressed) texts.
    uint64_t storedBytes();
    bool overSizeLimit() { return storedBytes() > options_.retention.maxBytes; }

private:
    HistoryDatabase(sqlite::Connection db, HistoryDatabaseOptions options);

    struct Row {
        int64_t id = 0;
        std::optional<int64_t> base;
        int depth = 0;
        std::string hash;
    };

    std::optional<int64_t> findDocument(const std::string& path, uint64_t device, uint64_t inode, bool adopt);
    // The text of a version, decoded along its chain; none when damaged.
    std::optional<std::string> decode(int64_t versionId);
    // Removes the versions in drop from one document, re-encoding the kept
    // ones whose base goes so every chain stays readable and short.
    void dropVersions(int64_t document, const std::vector<int64_t>& drop);
    void encode(const std::string& text, const std::string* baseText, int baseDepth, std::string& data, bool& isDelta) const;

    sqlite::Connection db_;
    HistoryDatabaseOptions options_;
    std::optional<uint64_t> bytes_;  // storedBytes, once counted
};

} // namespace kestro
