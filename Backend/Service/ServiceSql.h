#pragma once
// The store's two SQLite helpers: a prepared statement whose values are bound
// by position (never spliced into the text), and a transaction that rolls back
// unless committed, and the opening of a file two services share. Internal to the
// services' store files.
#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace Backend::Service
{
// One prepared statement with its values bound by position; finalized on scope exit.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_Statement, nullptr) != SQLITE_OK)
            m_Statement = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_Statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ready() const { return m_Statement != nullptr; }
    Statement& Bind(const std::string& text)
    {
        if (m_Statement)
            sqlite3_bind_text(m_Statement, ++m_Index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int64_t value)
    {
        if (m_Statement)
            sqlite3_bind_int64(m_Statement, ++m_Index, value);
        return *this;
    }
    Statement& BindNull()
    {
        if (m_Statement)
            sqlite3_bind_null(m_Statement, ++m_Index);
        return *this;
    }
    // True while a row is there.
    bool Step()
    {
        if (!m_Statement)
            return false;
        m_Last = sqlite3_step(m_Statement);
        return m_Last == SQLITE_ROW;
    }
    // Runs a statement that gives no rows; true when it completed.
    bool Run()
    {
        Step();
        return m_Last == SQLITE_DONE;
    }
    std::string Text(int column) const
    {
        const unsigned char* text = sqlite3_column_text(m_Statement, column);
        return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(m_Statement, column)))
                    : std::string();
    }
    int64_t Int(int column) const { return sqlite3_column_int64(m_Statement, column); }
    bool IsNull(int column) const { return sqlite3_column_type(m_Statement, column) == SQLITE_NULL; }

private:
    sqlite3_stmt* m_Statement = nullptr;
    int m_Index = 0;
    int m_Last = SQLITE_OK;
};

// Commits when told, rolls back otherwise.
class Transaction
{
public:
    // A closed store opens no transaction: its callers answer "store unavailable" through Open().
    explicit Transaction(sqlite3* db) : m_Db(db) { m_Open = db != nullptr && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK; }
    ~Transaction()
    {
        if (m_Open)
            sqlite3_exec(m_Db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool Open() const { return m_Open; }
    bool Commit()
    {
        if (!m_Open)
            return false;
        m_Open = false;
        return sqlite3_exec(m_Db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* m_Db;
    bool m_Open;
};

// A store file two processes share, made when absent: each waits briefly for the
// other's write, and `schema`'s statements run in turn. Null with `error` (naming
// `what`) when it cannot be opened or set up.
inline sqlite3* OpenSharedStore(const std::string& path, const std::string& what, std::initializer_list<const char*> schema, std::string& error)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
    {
        error = "cannot open " + what + " " + path + ": " + (db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 2000);
    bool ready = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
                 sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const char* sql : schema)
        ready = ready && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ready)
    {
        error = "cannot set up " + what + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}
}
