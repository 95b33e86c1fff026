#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kestro::sqlite {

// A failed SQLite call: its result code (extended) and message.
class Error : public std::runtime_error {
public:
    Error(int code, const std::string& message);
    int code() const { return code_; }
    int primaryCode() const { return code_ & 0xff; }
    // The file is not a database or its pages are damaged.
    bool isDamage() const;
    bool isBusy() const;
    bool isFull() const;

private:
    int code_;
};

// One owned connection.
class Connection {
public:
    Connection() = default;
    // flags are sqlite3_open_v2's; throws Error.
    Connection(const std::string& path, int flags);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    explicit operator bool() const { return db_ != nullptr; }
    sqlite3* get() const { return db_; }
    void close();

    void exec(const char* sql);
    // The first column of the first row, as text or integer.
    std::string queryText(const char* sql);
    int64_t queryInt(const char* sql);
    int64_t lastInsertId() const;
    int changes() const;
    void check(int rc) const;

private:
    sqlite3* db_ = nullptr;
};

// One owned prepared statement; bind indexes start at 1, columns at 0.
class Statement {
public:
    Statement(Connection& db, const char* sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bindNull(int index);
    // True while there is a row; throws Error on failure.
    bool step();
    void run() { step(); }
    void reset();

    int64_t integer(int column) const;
    bool isNull(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;

private:
    Connection& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE now, ROLLBACK unless commit() was called.
class Transaction {
public:
    explicit Transaction(Connection& db);
    ~Transaction();
    void commit();

private:
    Connection& db_;
    bool open_ = true;
};

} // namespace kestro::sqlite
