#include "history/HistoryDatabase.h"

#include "history/VersionCodec.h"
#include "history/WordCount.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace kestro {

namespace {

constexpr const char* schema = R"sql(
PRAGMA auto_vacuum = INCREMENTAL;
CREATE TABLE documents(
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    device INTEGER NOT NULL DEFAULT 0,
    inode INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX documents_file ON documents(device, inode);
CREATE TABLE versions(
    id INTEGER PRIMARY KEY,
    document INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
    time INTEGER NOT NULL,
    reason TEXT NOT NULL,
    size INTEGER NOT NULL,
    words INTEGER NOT NULL,
    encoding TEXT NOT NULL,
    hash BLOB NOT NULL,
    base INTEGER,
    depth INTEGER NOT NULL,
    data BLOB NOT NULL
);
CREATE INDEX versions_document ON versions(document, id);
PRAGMA user_version = 1;
)sql";

// A chain longer than this is not one we wrote (fullTextEvery keeps them short).
constexpr int maxChainWalk = 10000;

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void configure(sqlite::Connection& db, const HistoryDatabaseOptions& options) {
    sqlite3_busy_timeout(db.get(), options.busyTimeoutMs);
    db.exec("PRAGMA foreign_keys = ON");
}

VersionInfo infoFrom(sqlite::Statement& s) {
    VersionInfo v;
    v.id = s.integer(0);
    v.timeMs = s.integer(1);
    v.reason = s.text(2);
    v.size = static_cast<uint64_t>(s.integer(3));
    v.words = static_cast<uint64_t>(s.integer(4));
    v.encoding = s.text(5);
    return v;
}

} // namespace

HistoryDatabase::HistoryDatabase(sqlite::Connection db, HistoryDatabaseOptions options)
    : db_(std::move(db)), options_(std::move(options)) {}

std::variant<HistoryDatabase, HistoryDatabase::Refused> HistoryDatabase::openForWriting(const std::string& file,
                                                                                     const HistoryDatabaseOptions& options) {
    using Why = Refused::Why;
    try {
        sqlite::Connection db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW);
        configure(db, options);
        int64_t version = db.queryInt("PRAGMA user_version");
        if (version > schemaVersion)
            return Refused{Why::newer, "schema " + std::to_string(version)};
        std::string mode = db.queryText("PRAGMA journal_mode = WAL");
        if (mode != "wal") return Refused{Why::locked, "journal mode " + mode};
        std::string check = db.queryText("PRAGMA quick_check(1)");
        if (check != "ok") return Refused{Why::damaged, check};
        if (version == 0) {
            sqlite::Transaction t(db);
            db.exec(schema);
            t.commit();
        }
        db.exec("PRAGMA synchronous = NORMAL");
        if (options.maxPageCount > 0)
            db.exec(("PRAGMA max_page_count = " + std::to_string(options.maxPageCount)).c_str());
        return HistoryDatabase(std::move(db), options);
    } catch (const sqlite::Error& e) {
        if (e.isBusy()) return Refused{Why::locked, e.what()};
        if (e.isDamage()) return Refused{Why::damaged, e.what()};
        throw;
    }
}

HistoryDatabase HistoryDatabase::openForReading(const std::string& file, const HistoryDatabaseOptions& options) {
    sqlite::Connection db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    configure(db, options);
    db.exec("PRAGMA query_only = ON");
    return HistoryDatabase(std::move(db), options);
}

std::optional<int64_t> HistoryDatabase::findDocument(const std::string& path, uint64_t device, uint64_t inode, bool adopt) {
    {
        sqlite::Statement s(db_, "SELECT id FROM documents WHERE path = ?");
        s.bind(1, path);
        if (s.step()) return s.integer(0);
    }
    if (inode == 0) return std::nullopt;
    // Renamed by another program: the same file under a path we have not seen.
    // Only a document whose own path is gone can be it; otherwise the inode was
    // merely reused by another file.
    sqlite::Statement s(db_, "SELECT id, path FROM documents WHERE device = ? AND inode = ?");
    s.bind(1, static_cast<int64_t>(device)).bind(2, static_cast<int64_t>(inode));
    while (s.step()) {
        if (fileExists(s.text(1))) continue;
        int64_t id = s.integer(0);
        if (adopt) {
            sqlite::Statement u(db_, "UPDATE documents SET path = ? WHERE id = ?");
            u.bind(1, path).bind(2, id).run();
        }
        return id;
    }
    return std::nullopt;
}

void HistoryDatabase::encode(const std::string& text, const std::string* baseText, int baseDepth, std::string& data,
                             bool& isDelta) const {
    isDelta = false;
    if (baseText && baseDepth + 1 < options_.fullTextEvery) {
        data = VersionCodec::compressDelta(text, *baseText);
        isDelta = !data.empty() || text.empty();
        // A rewrite makes a poor delta; a full text then costs no more and ends the chain.
        if (isDelta && data.size() * 4 < text.size()) return;
        std::string full = VersionCodec::compressFull(text);
        if (!isDelta || full.size() <= data.size()) {
            data = std::move(full);
            isDelta = false;
        }
        return;
    }
    data = VersionCodec::compressFull(text);
}

HistoryDatabase::Recorded HistoryDatabase::record(const RecordRequest& request) {
    const std::string hash = VersionCodec::hash(request.text);
    const uint64_t words = countWords(request.text);

    // The last version of the document, and the new one encoded against it.
    struct Plan {
        std::optional<Row> last;
        bool identical = false;
        std::string data;
        bool isDelta = false;
    };
    auto lastOf = [&](int64_t document, Plan& plan) {
        sqlite::Statement s(db_, "SELECT id, base, depth, hash, encoding FROM versions WHERE document = ? ORDER BY id DESC LIMIT 1");
        s.bind(1, document);
        if (!s.step()) return;
        plan.last = Row{s.integer(0), s.isNull(1) ? std::nullopt : std::optional<int64_t>(s.integer(1)),
                        static_cast<int>(s.integer(2)), s.blob(3)};
        plan.identical = VersionCodec::matches(request.text, plan.last->hash) && s.text(4) == request.encoding;
    };
    auto encodeAgainstLast = [&](Plan& plan) {
        if (plan.identical) return;
        // The base is decoded from the database, not remembered from the last
        // record: a delta on a chain damaged since would be damaged as well.
        std::optional<std::string> baseText;
        if (plan.last) baseText = decode(plan.last->id);  // none when damaged: then a full text
        encode(request.text, baseText ? &*baseText : nullptr, plan.last ? plan.last->depth : 0, plan.data, plan.isDelta);
    };

    // Decoding and compressing happen before the write lock is taken, so
    // another writer (kestro-tool beside the program) waits only for the insert.
    Plan planned;
    std::optional<int64_t> known = findDocument(request.path, request.device, request.inode, false);
    if (known) lastOf(*known, planned);
    encodeAgainstLast(planned);

    sqlite::Transaction t(db_);
    std::optional<int64_t> document = findDocument(request.path, request.device, request.inode, true);
    if (!document) {
        sqlite::Statement s(db_, "INSERT INTO documents(path, device, inode) VALUES (?, ?, ?)");
        s.bind(1, request.path).bind(2, static_cast<int64_t>(request.device)).bind(3, static_cast<int64_t>(request.inode)).run();
        document = db_.lastInsertId();
    } else if (request.inode != 0) {
        // Our own saves replace the file, so its inode moves on with every save.
        sqlite::Statement s(db_, "UPDATE documents SET device = ?, inode = ? WHERE id = ?");
        s.bind(1, static_cast<int64_t>(request.device)).bind(2, static_cast<int64_t>(request.inode)).bind(3, *document).run();
    }
    Plan plan;
    lastOf(*document, plan);
    bool sameBase = (plan.last ? plan.last->id : 0) == (planned.last ? planned.last->id : 0);
    if (sameBase && (known == document || !planned.last)) plan = std::move(planned);
    else encodeAgainstLast(plan);  // someone wrote in between
    if (plan.identical) {
        t.commit();  // keeps a path or inode update
        return Recorded::identical;
    }

    sqlite::Statement s(db_, "INSERT INTO versions(document, time, reason, size, words, encoding, hash, base, depth, data) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, *document).bind(2, request.timeMs).bind(3, request.reason).bind(4, static_cast<int64_t>(request.text.size()));
    s.bind(5, static_cast<int64_t>(words)).bind(6, request.encoding).bindBlob(7, hash);
    if (plan.isDelta) s.bind(8, plan.last->id).bind(9, static_cast<int64_t>(plan.last->depth + 1));
    else s.bindNull(8).bind(9, int64_t{0});
    s.bindBlob(10, plan.data).run();
    t.commit();
    if (bytes_) *bytes_ += plan.data.size();
    return Recorded::stored;
}

std::optional<std::string> HistoryDatabase::decode(int64_t versionId) {
    // Collect the chain back to its full text, then apply it forwards.
    struct Link {
        std::optional<int64_t> base;
        std::string data;
        std::string hash;
    };
    std::vector<Link> chain;
    sqlite::Statement s(db_, "SELECT base, data, hash FROM versions WHERE id = ?");
    int64_t id = versionId;
    for (int i = 0; i < maxChainWalk; ++i) {
        s.reset();
        s.bind(1, id);
        if (!s.step()) return std::nullopt;  // a base that is gone
        Link link{s.isNull(0) ? std::nullopt : std::optional<int64_t>(s.integer(0)), s.blob(1), s.blob(2)};
        bool full = !link.base;
        if (link.base) id = *link.base;
        chain.push_back(std::move(link));
        if (full) break;
    }
    if (chain.empty() || chain.back().base) return std::nullopt;
    // Two buffers taking turns as base and result: a long chain of a large
    // text costs two allocations, not one (and its page faults) per link.
    std::string text, next;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!VersionCodec::decompressInto(it->data, it->base ? std::string_view(text) : std::string_view(), next))
            return std::nullopt;
        std::swap(text, next);
    }
    if (!VersionCodec::matches(text, chain.front().hash)) return std::nullopt;
    return text;
}

std::vector<VersionInfo> HistoryDatabase::versions(const std::string& path, bool checkTexts) {
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    std::optional<int64_t> document = findDocument(path, exists ? st.st_dev : 0, exists ? st.st_ino : 0, false);
    if (!document) return {};
    std::vector<VersionInfo> result;
    if (!checkTexts) {
        sqlite::Statement s(db_, "SELECT id, time, reason, size, words, encoding FROM versions WHERE document = ? ORDER BY id DESC");
        s.bind(1, *document);
        while (s.step()) result.push_back(infoFrom(s));
        return result;
    }
    // Oldest first, so each delta decodes from the text just decoded.
    sqlite::Statement s(db_, "SELECT id, time, reason, size, words, encoding, base, data, hash FROM versions "
                             "WHERE document = ? ORDER BY id");
    s.bind(1, *document);
    // The text just decoded and the one being decoded take turns in two buffers.
    int64_t previousId = 0;
    bool havePrevious = false;
    std::string previous, text;
    while (s.step()) {
        VersionInfo v = infoFrom(s);
        std::optional<int64_t> base = s.isNull(6) ? std::nullopt : std::optional<int64_t>(s.integer(6));
        bool read = false;
        if (!base) {
            read = VersionCodec::decompressInto(s.blob(7), {}, text);
        } else if (havePrevious && *base == previousId) {
            read = VersionCodec::decompressInto(s.blob(7), previous, text);
        } else if (auto decoded = decode(v.id)) {
            text = std::move(*decoded);
            read = true;
        }
        read = read && VersionCodec::matches(text, s.blob(8));
        v.damaged = !read;
        std::swap(previous, text);
        havePrevious = read;
        previousId = v.id;
        result.push_back(std::move(v));
    }
    std::reverse(result.begin(), result.end());
    return result;
}

std::optional<VersionText> HistoryDatabase::text(const std::string& path, int64_t versionId) {
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    std::optional<int64_t> document = findDocument(path, exists ? st.st_dev : 0, exists ? st.st_ino : 0, false);
    if (!document) return std::nullopt;
    sqlite::Statement s(db_, "SELECT encoding FROM versions WHERE id = ? AND document = ?");
    s.bind(1, versionId).bind(2, *document);
    if (!s.step()) return std::nullopt;
    VersionText result;
    result.encoding = s.text(0);
    std::optional<std::string> text = decode(versionId);
    result.damaged = !text;
    if (text) result.text = std::move(*text);
    return result;
}

std::vector<DeletedDocument> HistoryDatabase::deletedDocuments() {
    std::vector<DeletedDocument> result;
    sqlite::Statement s(db_, "SELECT v.id, v.time, v.reason, v.size, v.words, v.encoding, d.path FROM documents d "
                             "JOIN versions v ON v.id = (SELECT MAX(id) FROM versions WHERE document = d.id) "
                             "ORDER BY v.time DESC, v.id DESC");
    while (s.step()) {
        std::string path = s.text(6);
        if (fileExists(path)) continue;
        VersionInfo last = infoFrom(s);
        last.damaged = !decode(last.id);
        result.push_back({std::move(path), std::move(last)});
    }
    return result;
}

void HistoryDatabase::dropVersions(int64_t document, const std::vector<int64_t>& dropList) {
    if (dropList.empty()) return;
    std::set<int64_t> drop(dropList.begin(), dropList.end());
    std::vector<Row> rows;
    {
        sqlite::Statement s(db_, "SELECT id, base, depth, hash FROM versions WHERE document = ? ORDER BY id");
        s.bind(1, document);
        while (s.step())
            rows.push_back({s.integer(0), s.isNull(1) ? std::nullopt : std::optional<int64_t>(s.integer(1)),
                            static_cast<int>(s.integer(2)), s.blob(3)});
    }
    sqlite::Statement load(db_, "SELECT data FROM versions WHERE id = ?");
    sqlite::Statement rewrite(db_, "UPDATE versions SET base = ?, depth = ?, data = ? WHERE id = ?");
    sqlite::Statement redepth(db_, "UPDATE versions SET depth = ? WHERE id = ?");

    // Walk oldest first, decoding each version from the one before it. A kept
    // version whose base goes is encoded again against the previous kept one
    // (or in full), and depths are counted again so no chain grows too long.
    int64_t decodedId = 0;
    std::optional<std::string> decoded;
    int64_t keptId = 0;  // none yet (row ids start at 1)
    std::optional<std::string> keptText;
    int keptDepth = 0;
    std::map<int64_t, int> newDepth;
    // Versions before the chain of the first one dropped stay as they are; the
    // walk starts at that chain, seeded with the last version before it.
    size_t start = 0;
    while (start < rows.size() && !drop.count(rows[start].id)) ++start;
    if (start == rows.size()) return;
    while (start > 0 && rows[start].base) --start;
    for (size_t i = 0; i < start; ++i) newDepth[rows[i].id] = rows[i].depth;
    if (start > 0) {
        decodedId = rows[start - 1].id;
        decoded = decode(decodedId);
        if (decoded) keptId = decodedId, keptText = decoded, keptDepth = rows[start - 1].depth;
    }
    for (size_t index = start; index < rows.size(); ++index) {
        const Row& row = rows[index];
        bool dropped = drop.count(row.id) != 0;
        // Dropped versions are decoded too: the next one may be a delta against them.
        std::optional<std::string> text;
        load.reset();
        load.bind(1, row.id);
        if (load.step()) {
            if (!row.base) text = VersionCodec::decompressFull(load.blob(0));
            else if (decoded && *row.base == decodedId) text = VersionCodec::decompressDelta(load.blob(0), *decoded);
            else text = decode(row.id);
        }
        if (text && !VersionCodec::matches(*text, row.hash)) text.reset();
        decoded = text;
        decodedId = row.id;
        if (dropped) continue;

        bool baseGone = row.base && (drop.count(*row.base) || !newDepth.count(*row.base));
        int depth = !row.base ? 0 : baseGone ? (keptId ? keptDepth + 1 : options_.fullTextEvery) : newDepth[*row.base] + 1;
        if (text && (baseGone || depth >= options_.fullTextEvery)) {
            std::string data;
            bool isDelta = false;
            encode(*text, keptText ? &*keptText : nullptr, keptDepth, data, isDelta);
            if (keptId == 0) isDelta = false;
            rewrite.reset();
            if (isDelta) rewrite.bind(1, keptId).bind(2, static_cast<int64_t>(keptDepth + 1));
            else rewrite.bindNull(1).bind(2, int64_t{0});
            rewrite.bindBlob(3, data).bind(4, row.id).run();
            depth = isDelta ? keptDepth + 1 : 0;
        } else if (!text) {
            // Damaged already: leave it as it is, it cannot get worse.
            depth = row.depth;
        } else if (depth != row.depth) {
            redepth.reset();
            redepth.bind(1, static_cast<int64_t>(depth)).bind(2, row.id).run();
        }
        newDepth[row.id] = depth;
        keptId = row.id;
        keptText = text;
        keptDepth = depth;
        if (!text) keptId = 0, keptDepth = 0;
    }

    sqlite::Statement remove(db_, "DELETE FROM versions WHERE id = ?");
    for (int64_t id : drop) {
        remove.reset();
        remove.bind(1, id).run();
    }
    bytes_.reset();
}

void HistoryDatabase::prune(int64_t nowMs) {
    std::map<int64_t, std::vector<std::pair<int64_t, int64_t>>> byDocument;  // document -> (id, time), oldest first
    {
        sqlite::Statement s(db_, "SELECT document, id, time FROM versions ORDER BY document, id");
        while (s.step()) byDocument[s.integer(0)].emplace_back(s.integer(1), s.integer(2));
    }
    for (const auto& [document, versions] : byDocument) {
        std::vector<int64_t> times;
        for (const auto& v : versions) times.push_back(v.second);
        std::vector<bool> keep = options_.retention.keep(times, nowMs);
        std::vector<int64_t> drop;
        for (size_t i = 0; i < versions.size(); ++i)
            if (!keep[i]) drop.push_back(versions[i].first);
        if (drop.empty()) continue;
        sqlite::Transaction t(db_);
        dropVersions(document, drop);
        t.commit();
    }
    {
        sqlite::Transaction t(db_);
        db_.exec("DELETE FROM documents WHERE NOT EXISTS (SELECT 1 FROM versions WHERE document = documents.id)");
        t.commit();
    }
    enforceSizeLimit();
}

void HistoryDatabase::moveDocuments(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || from == to) return;
    sqlite::Transaction t(db_);
    // substr rather than LIKE: a path may hold "%" or "_".
    sqlite::Statement s(db_, "UPDATE OR IGNORE documents SET path = ?2 || substr(path, length(?1) + 1) "
                             "WHERE path = ?1 OR substr(path, 1, length(?1) + 1) = ?1 || '/'");
    s.bind(1, from).bind(2, to).run();
    t.commit();
}

void HistoryDatabase::adoptDocument(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || from == to) return;
    auto idOf = [this](const std::string& path) -> std::optional<int64_t> {
        sqlite::Statement s(db_, "SELECT id FROM documents WHERE path = ?");
        s.bind(1, path);
        if (s.step()) return s.integer(0);
        return std::nullopt;
    };
    sqlite::Transaction t(db_);
    const std::optional<int64_t> source = idOf(from);
    if (!source) return;
    if (const std::optional<int64_t> target = idOf(to)) {
        // Row ids are the order of recording, so the joined list reads by age;
        // a delta keeps its base by id, whichever document that came from.
        sqlite::Statement move(db_, "UPDATE versions SET document = ? WHERE document = ?");
        move.bind(1, *target).bind(2, *source).run();
        sqlite::Statement drop(db_, "DELETE FROM documents WHERE id = ?");
        drop.bind(1, *source).run();
    } else {
        // The file's identity comes with its next version.
        sqlite::Statement rename(db_, "UPDATE documents SET path = ?, device = 0, inode = 0 WHERE id = ?");
        rename.bind(1, to).bind(2, *source).run();
    }
    t.commit();
}

void HistoryDatabase::clear() {
    sqlite::Transaction t(db_);
    db_.exec("DELETE FROM versions");
    db_.exec("DELETE FROM documents");
    t.commit();
    bytes_.reset();
    // The texts leave the disk too, not only the index.
    db_.exec("PRAGMA incremental_vacuum");
    db_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

uint64_t HistoryDatabase::storedBytes() {
    if (!bytes_) bytes_ = static_cast<uint64_t>(db_.queryInt("SELECT COALESCE(SUM(length(data)), 0) FROM versions"));
    return *bytes_;
}

void HistoryDatabase::enforceSizeLimit() {
    // Dropping a full text alone gains nothing: the delta after it becomes a
    // full text in its place. So whole chains go, oldest first; only within a
    // document's newest chain do single versions go (each document keeps its
    // newest version whatever the limit).
    struct Unit {
        int64_t time;
        int64_t document;
        std::vector<int64_t> ids;
        uint64_t bytes = 0;
    };
    for (int round = 0; round < 4; ++round) {
        uint64_t total = storedBytes();
        if (total <= options_.retention.maxBytes) break;
        struct Version {
            int64_t id, document, time;
            bool full;
            uint64_t bytes;
        };
        std::map<int64_t, std::vector<Version>> byDocument;
        {
            sqlite::Statement s(db_, "SELECT id, document, time, base IS NULL, length(data) FROM versions ORDER BY document, id");
            while (s.step())
                byDocument[s.integer(1)].push_back(
                    {s.integer(0), s.integer(1), s.integer(2), s.integer(3) != 0, static_cast<uint64_t>(s.integer(4))});
        }
        std::vector<Unit> units;
        for (const auto& [document, versions] : byDocument) {
            size_t newestChain = 0;
            for (size_t i = 0; i < versions.size(); ++i)
                if (versions[i].full) newestChain = i;
            for (size_t i = 0; i + 1 < versions.size(); ++i) {
                if (i == 0 || i >= newestChain || versions[i].full) units.push_back({versions[i].time, document, {}, 0});
                units.back().ids.push_back(versions[i].id);
                units.back().bytes += versions[i].bytes;
            }
        }
        std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.time < b.time; });
        std::map<int64_t, std::vector<int64_t>> drop;
        for (const Unit& unit : units) {
            if (total <= options_.retention.maxBytes) break;
            auto& ids = drop[unit.document];
            ids.insert(ids.end(), unit.ids.begin(), unit.ids.end());
            total -= std::min(total, unit.bytes);
        }
        if (drop.empty()) break;
        sqlite::Transaction t(db_);
        for (const auto& [document, ids] : drop) dropVersions(document, ids);
        t.commit();
    }
    db_.exec("PRAGMA incremental_vacuum");
}

} // namespace kestro
