/*
 * Keeps collected events, crash reports and request rows in one SQLite database. Open creates the
 * tables and prunes, which also sets the running count that the quota check uses, so it must
 * succeed before the other calls. StoreBlock and StoreCrashReport compare that count with the
 * bound before inserting and raise it once the rows are in, while pruning computes it anew from
 * the tables. The calls that read or write rows take m_Lock, so the count and the rows change
 * together.
 */
#include "Collector/Service/CollectorStore.h"

#include <sqlite3.h>

#include <ctime>

#include "Backend/Service/ServiceSql.h"

namespace Collector::Service
{
using Backend::Service::Statement;
using Backend::Service::Transaction;

SqliteCollectorStore::~SqliteCollectorStore()
{
    if (m_Db != nullptr)
        sqlite3_close(m_Db);
}

bool SqliteCollectorStore::Exec(const char* sql)
{
    return sqlite3_exec(m_Db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqliteCollectorStore::Open(const std::string& path, std::string& error)
{
    if (sqlite3_open_v2(path.c_str(), &m_Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
    {
        error = "cannot open the store " + path + ": " + (m_Db != nullptr ? sqlite3_errmsg(m_Db) : "out of memory");
        // SQLite can hand back a handle even when opening fails, and it has to be closed; its
        // message is read before that.
        sqlite3_close(m_Db);
        m_Db = nullptr;
        return false;
    }
    // Waits up to five seconds for a lock held by another connection instead of failing at once.
    sqlite3_busy_timeout(m_Db, 5000);
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") ||
        !Exec("CREATE TABLE IF NOT EXISTS requests (id INTEGER PRIMARY KEY, kind TEXT NOT NULL, status INTEGER NOT NULL, "
              "bytes INTEGER NOT NULL, at INTEGER NOT NULL)") ||
        !Exec("CREATE TABLE IF NOT EXISTS blocks (block_id TEXT PRIMARY KEY, header TEXT NOT NULL, events INTEGER NOT NULL, "
              "at INTEGER NOT NULL)") ||
        !Exec("CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY, block_id TEXT NOT NULL, type TEXT NOT NULL, "
              "name TEXT NOT NULL, body TEXT NOT NULL)") ||
        !Exec("CREATE TABLE IF NOT EXISTS crash_reports (id INTEGER PRIMARY KEY, body TEXT NOT NULL, at INTEGER NOT NULL)"))
    {
        error = std::string("cannot prepare the store: ") + sqlite3_errmsg(m_Db);
        return false;
    }
    // PruneLocked expects the lock held. This call also counts what an existing file holds, so the
    // quota covers rows from earlier runs.
    std::lock_guard<std::mutex> lock(m_Lock);
    PruneLocked(int64_t(std::time(nullptr)));
    return true;
}

// The caller holds m_Lock. A failure up to the commit returns early and leaves m_BodyBytes as it
// was.
void SqliteCollectorStore::PruneLocked(int64_t now)
{
    // With now at 10000000 and the default retention of 2592000 this is 7408000; a row of exactly
    // that time stays.
    const int64_t before = now - m_Bounds.retentionSeconds;
    Transaction transaction(m_Db);
    if (!transaction.Open())
        return;
    Statement requests(m_Db, "DELETE FROM requests WHERE at < ?");
    // Events carry no time and find theirs through their block, so they go before the blocks; the
    // other way round they would no longer match and would stay.
    Statement events(m_Db, "DELETE FROM events WHERE block_id IN (SELECT block_id FROM blocks WHERE at < ?)");
    Statement blocks(m_Db, "DELETE FROM blocks WHERE at < ?");
    Statement reports(m_Db, "DELETE FROM crash_reports WHERE at < ?");
    if (!requests.Bind(before).Run() || !events.Bind(before).Run() || !blocks.Bind(before).Run() || !reports.Bind(before).Run() ||
        !transaction.Commit())
        return;
    // SUM over an empty table is NULL, which would make the whole sum NULL, hence COALESCE.
    Statement sum(m_Db, "SELECT (SELECT COALESCE(SUM(LENGTH(body)), 0) FROM events) + (SELECT COALESCE(SUM(LENGTH(body)), 0) FROM crash_reports)");
    m_BodyBytes = sum.Step() ? uint64_t(sum.Int(0)) : 0;
}

void SqliteCollectorStore::Prune(int64_t now)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    PruneLocked(now);
}

uint64_t SqliteCollectorStore::BodyBytes()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_BodyBytes;
}

void SqliteCollectorStore::RecordRequest(const RequestRow& row)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Statement insert(m_Db, "INSERT INTO requests (kind, status, bytes, at) VALUES (?, ?, ?, ?)");
    insert.Bind(row.kind).Bind(int64_t(row.status)).Bind(row.bytes).Bind(int64_t(std::time(nullptr))).Run();
}

// The id is looked up before the quota, so a block sent again is a Duplicate even when the store
// is full. Lookup and inserts share one lock, so two threads sending the same block cannot both
// store it.
StoreResult SqliteCollectorStore::StoreBlock(const std::string& blockId, const DataBlockContents& contents)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Transaction transaction(m_Db);
    if (!transaction.Open())
        return StoreResult::Failed;
    {
        Statement known(m_Db, "SELECT 1 FROM blocks WHERE block_id = ?");
        if (known.Bind(blockId).Step())
            return StoreResult::Duplicate;
    }
    uint64_t bytes = 0;
    for (const CollectedEvent& event : contents.events)
        bytes += event.text.size();
    // Reaching the bound exactly is allowed: with 3000000 allowed and 2900000 kept, 100000 more
    // fit and 100001 do not.
    if (!Fits(bytes))
        return StoreResult::Full;
    Statement block(m_Db, "INSERT INTO blocks (block_id, header, events, at) VALUES (?, ?, ?, ?)");
    if (!block.Bind(blockId).Bind(contents.header).Bind(int64_t(contents.events.size())).Bind(int64_t(std::time(nullptr))).Run())
        return StoreResult::Failed;
    for (const CollectedEvent& event : contents.events)
    {
        Statement insert(m_Db, "INSERT INTO events (block_id, type, name, body) VALUES (?, ?, ?, ?)");
        if (!insert.Bind(blockId).Bind(event.type).Bind(event.name).Bind(event.text).Run())
            return StoreResult::Failed;
    }
    if (!transaction.Commit())
        return StoreResult::Failed;
    // Raised after the commit, so a failed block uses up no quota.
    m_BodyBytes += bytes;
    return StoreResult::Stored;
}

// Reports have no id, so the same text sent twice makes two rows.
StoreResult SqliteCollectorStore::StoreCrashReport(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!Fits(text.size()))
        return StoreResult::Full;
    Statement insert(m_Db, "INSERT INTO crash_reports (body, at) VALUES (?, ?)");
    if (!insert.Bind(text).Bind(int64_t(std::time(nullptr))).Run())
        return StoreResult::Failed;
    m_BodyBytes += text.size();
    return StoreResult::Stored;
}

std::vector<RequestRow> SqliteCollectorStore::Requests()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<RequestRow> rows;
    Statement select(m_Db, "SELECT kind, status, bytes FROM requests ORDER BY id");
    while (select.Step())
        rows.push_back({select.Text(0), int(select.Int(1)), select.Int(2)});
    return rows;
}

std::vector<EventRow> SqliteCollectorStore::Events()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<EventRow> rows;
    Statement select(m_Db, "SELECT block_id, type, name, body FROM events ORDER BY id");
    while (select.Step())
        rows.push_back({select.Text(0), select.Text(1), select.Text(2), select.Text(3)});
    return rows;
}

std::vector<std::string> SqliteCollectorStore::CrashReports()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<std::string> rows;
    Statement select(m_Db, "SELECT body FROM crash_reports ORDER BY id");
    while (select.Step())
        rows.push_back(select.Text(0));
    return rows;
}
}
