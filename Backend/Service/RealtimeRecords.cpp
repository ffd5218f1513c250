/*
 * Keeps two SQLite tables behind one mutex: hashed single-use tickets, and pairs of players seen
 * together in a room. Open has to succeed first; until then m_Db is null and the other methods
 * answer empty, none or false, or do nothing. IssueTicket stores the row that RedeemTicket
 * deletes, SeenTogether writes the row that SawTogether reads, and Prune clears old rows from both
 * tables.
 */
#include "Backend/Service/RealtimeRecords.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>

#include "Backend/Service/ServiceSql.h"
#include "Backend/Service/ServiceStore.h"

namespace Backend::Service
{
namespace
{
constexpr size_t kTicketBytes = 32;
// The file never holds a ticket in clear (SecretHash): a reader of it redeems nothing.
}

RealtimeRecords::~RealtimeRecords()
{
    if (m_Db != nullptr)
        sqlite3_close(m_Db);
}

bool RealtimeRecords::Open(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (sodium_init() < 0)
    {
        error = "cannot start libsodium";
        return false;
    }
    m_Db = OpenSharedStore(path, "the realtime records",
        {"CREATE TABLE IF NOT EXISTS tickets(hash TEXT PRIMARY KEY, player_id TEXT NOT NULL, expires INTEGER NOT NULL)",
         "CREATE TABLE IF NOT EXISTS together(room TEXT NOT NULL, first TEXT NOT NULL, second TEXT NOT NULL, "
         "seen INTEGER NOT NULL, PRIMARY KEY(room, first, second))"},
        error);
    return m_Db != nullptr;
}

std::string RealtimeRecords::IssueTicket(const std::string& playerId, int64_t expiresUnix)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const std::string ticket = RandomHex(kTicketBytes);
    // The ticket is handed out only once its row is stored, so a caller never holds one that
    // cannot be found later.
    if (m_Db == nullptr || playerId.empty() ||
        !Statement(m_Db, "INSERT INTO tickets(hash, player_id, expires) VALUES(?, ?, ?)").Bind(SecretHash(ticket)).Bind(playerId).Bind(expiresUnix).Run())
        return {};
    return ticket;
}

std::optional<std::string> RealtimeRecords::RedeemTicket(const std::string& ticket, int64_t nowUnix)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Two hex digits per byte make 64 characters; any other length is turned away before hashing
    // or touching the database.
    if (m_Db == nullptr || ticket.size() != 2 * kTicketBytes)
        return std::nullopt;
    const std::string hash = SecretHash(ticket);
    Transaction transaction(m_Db);
    if (!transaction.Open())
        return std::nullopt;
    Statement found(m_Db, "SELECT player_id, expires FROM tickets WHERE hash = ?");
    found.Bind(hash);
    if (!found.Step())
        return std::nullopt;
    const std::string player = found.Text(0);
    const int64_t expires = found.Int(1);
    // Used once: gone whether it was still good or not.
    if (!Statement(m_Db, "DELETE FROM tickets WHERE hash = ?").Bind(hash).Run() || !transaction.Commit() || expires <= nowUnix)
        return std::nullopt;
    // Reached only after the delete and the commit both succeeded. The expiry second itself is
    // already too late: a ticket with expires 1000 is good at 999 and refused at 1000.
    return player;
}

bool RealtimeRecords::SeenTogether(const std::string& room, const std::string& a, const std::string& b, int64_t nowUnix)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Db == nullptr || a.empty() || b.empty() || a == b)
        return false;
    // The pair is stored smaller id first, so (a, b) and (b, a) share one row. MAX keeps the time
    // from moving back: after 500, a late 480 leaves 500.
    return Statement(m_Db, "INSERT INTO together(room, first, second, seen) VALUES(?, ?, ?, ?) "
                           "ON CONFLICT(room, first, second) DO UPDATE SET seen = MAX(seen, excluded.seen)")
        .Bind(room)
        .Bind(std::min(a, b))
        .Bind(std::max(a, b))
        .Bind(nowUnix)
        .Run();
}

bool RealtimeRecords::SawTogether(const std::string& room, const std::string& a, const std::string& b, int64_t sinceUnix)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Db == nullptr || a.empty() || b.empty() || a == b)
        return false;
    // The ids must be sorted as in SeenTogether, or a pair given the other way round would not be
    // found.
    Statement found(m_Db, "SELECT 1 FROM together WHERE room = ? AND first = ? AND second = ? AND seen >= ?");
    return found.Bind(room).Bind(std::min(a, b)).Bind(std::max(a, b)).Bind(sinceUnix).Step();
}

void RealtimeRecords::Prune(int64_t nowUnix, int64_t beforeUnix)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Db == nullptr)
        return;
    Statement(m_Db, "DELETE FROM tickets WHERE expires <= ?").Bind(nowUnix).Run();
    Statement(m_Db, "DELETE FROM together WHERE seen < ?").Bind(beforeUnix).Run();
}
}
