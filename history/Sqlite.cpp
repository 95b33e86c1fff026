/*
 * Wraps SQLite handles in owning C++ objects and turns failed calls into Error exceptions. A
 * Connection owns the database handle; Statement and Transaction keep a reference to the
 * Connection object itself, so it must outlive them and not be moved from while they are in use. A
 * statement is prepared, bound, stepped for rows and reset before it is used again. Cleanup in the
 * destructors ignores failures, so nothing throws from there.
 */
#include "history/Sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace kestro::sqlite {

Error::Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
// These tests compare the low byte, so extended codes match too: 517, a busy snapshot, masks to 5,
// SQLITE_BUSY.
bool Error::isDamage() const { return primaryCode() == SQLITE_CORRUPT || primaryCode() == SQLITE_NOTADB; }
bool Error::isBusy() const { return primaryCode() == SQLITE_BUSY || primaryCode() == SQLITE_LOCKED; }
bool Error::isFull() const { return primaryCode() == SQLITE_FULL; }

Connection::Connection(const std::string& path, int flags) {
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still hands back a handle that holds the message and has to be
        // closed. The message is copied first because it belongs to the handle; db_ is null when
        // SQLite could not allocate one.
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error(rc, message);
    }
    sqlite3_extended_result_codes(db_, 1);
}

// The source is left null, so its destructor closes nothing.
Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
    // The v2 call lets statements that are still open outlive this: SQLite frees the connection
    // when the last one is finalized.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void Connection::check(int rc) const {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    // The code and message come from the connection's latest call, so check must follow directly
    // on the call that returned rc.
    throw Error(db_ ? sqlite3_extended_errcode(db_) : rc, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
}

void Connection::exec(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

// Rows after the first are not read. No row and a NULL both give an empty string, and 0 in
// queryInt.
std::string Connection::queryText(const char* sql) {
    Statement s(*this, sql);
    return s.step() ? s.text(0) : std::string();
}

int64_t Connection::queryInt(const char* sql) {
    Statement s(*this, sql);
    return s.step() ? s.integer(0) : 0;
}

int64_t Connection::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }

Statement::Statement(Connection& db, const char* sql) : db_(db) {
    // Only the first statement in sql is compiled; text after it is ignored. If this throws, the
    // destructor does not run, but SQLite leaves stmt_ null on failure, so nothing leaks.
    db_.check(sqlite3_prepare_v2(db.get(), sql, -1, &stmt_, nullptr));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, int64_t value) {
    db_.check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not last until step().
    db_.check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    // A zero-length blob must still be a blob, not NULL.
    static const char empty = 0;
    db_.check(sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bindNull(int index) {
    db_.check(sqlite3_bind_null(stmt_, index));
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Read before the reset, as later calls can replace the connection's error. The reset ends the
    // failed run so that it holds no locks.
    int code = sqlite3_extended_errcode(db_.get());
    std::string message = sqlite3_errmsg(db_.get());
    sqlite3_reset(stmt_);
    throw Error(code, message);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // A reset alone keeps the bound values; clearing makes them NULL, so none carries over into
    // the next run.
    sqlite3_clear_bindings(stmt_);
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
    // The text is fetched before its length because the fetch may convert the value to UTF-8 and
    // change the byte count. A NULL reads as an empty string; use isNull before this call to tell
    // them apart, since a conversion makes the column type unreliable.
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::string Statement::blob(int column) const {
    const void* p = sqlite3_column_blob(stmt_, column);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

// IMMEDIATE takes the write lock here, so a busy database fails at the start and not midway
// through the writes. Transactions do not nest: a second BEGIN on the connection throws.
Transaction::Transaction(Connection& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    // Calls SQLite directly because exec would throw, and a throw from a destructor ends the
    // program.
    if (open_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_.exec("COMMIT");
    // Cleared only after COMMIT succeeds; if that throws, the destructor still rolls back.
    open_ = false;
}

} // namespace kestro::sqlite
