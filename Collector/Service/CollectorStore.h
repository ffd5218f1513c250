#pragma once
// What the collector keeps: one row per request it answered (kind, outcome,
// size), the events of every data block it accepted (a block is stored once,
// by its id, however often it is sent), and crash reports. What it keeps is
// bounded: rows older than the retention are pruned, and a block or report that
// would take the kept bodies past the quota is refused (Full). The interface is
// all the service sees; SQLite is the embedded store, and a deployment past
// one machine puts the same interface on PostgreSQL.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Collector/Service/CollectorBlocks.h"

struct sqlite3;

namespace Collector::Service
{
struct RequestRow
{
    std::string kind; // "config", "events", "crash"
    int status = 0;
    int64_t bytes = 0;
};

struct EventRow
{
    std::string blockId;
    std::string type;
    std::string name;
    std::string text;
};

enum class StoreResult
{
    Stored,
    Duplicate, // a block of that id was stored before
    Full,      // past the store's quota
    Failed,
};

struct StoreBounds
{
    uint64_t maxBodyBytes = uint64_t(1) << 30;   // events' and crash reports' bodies kept at once; 0: no quota
    int64_t retentionSeconds = 30 * 86400;        // rows older than this are pruned
};

class CollectorStore
{
public:
    virtual ~CollectorStore() = default;
    virtual void RecordRequest(const RequestRow& row) = 0;
    virtual StoreResult StoreBlock(const std::string& blockId, const DataBlockContents& contents) = 0;
    virtual StoreResult StoreCrashReport(const std::string& text) = 0;
    // Removes the rows older than the retention (at `now`, seconds since 1970).
    virtual void Prune(int64_t now) = 0;
    virtual std::vector<RequestRow> Requests() = 0;
    virtual std::vector<EventRow> Events() = 0;
    virtual std::vector<std::string> CrashReports() = 0;
};

class SqliteCollectorStore : public CollectorStore
{
public:
    SqliteCollectorStore() = default;
    ~SqliteCollectorStore() override;
    SqliteCollectorStore(const SqliteCollectorStore&) = delete;
    SqliteCollectorStore& operator=(const SqliteCollectorStore&) = delete;

    // Opens or creates the file (":memory:" for a store of one run); false with `error`.
    bool Open(const std::string& path, std::string& error);
    // Before Open.
    void SetBounds(const StoreBounds& bounds) { m_Bounds = bounds; }
    uint64_t BodyBytes();

    void RecordRequest(const RequestRow& row) override;
    StoreResult StoreBlock(const std::string& blockId, const DataBlockContents& contents) override;
    StoreResult StoreCrashReport(const std::string& text) override;
    void Prune(int64_t now) override;
    std::vector<RequestRow> Requests() override;
    std::vector<EventRow> Events() override;
    std::vector<std::string> CrashReports() override;

private:
    bool Exec(const char* sql);
    bool Fits(uint64_t bytes) const { return m_Bounds.maxBodyBytes == 0 || m_BodyBytes + bytes <= m_Bounds.maxBodyBytes; }
    void PruneLocked(int64_t now);
    StoreBounds m_Bounds;
    uint64_t m_BodyBytes = 0;

    sqlite3* m_Db = nullptr;
    // One writer at a time: a block's rows go in one transaction.
    std::mutex m_Lock;
};
}
