#pragma once
// What the backend and the realtime service know of each other's players, in
// one SQLite file both open (or, in one process, one store they share):
// - tickets: the backend gives a signed-in player a single-use ticket; the
//   realtime service redeems it at its name server and takes the player id it
//   names, never the user id the client states. Only a hash of a ticket is kept.
// - rooms: the realtime service writes which players it had together in which
//   room, and when it last saw them so; the backend rates a match only between
//   players the realtime service saw in the room the report names.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace Backend::Service
{
class RealtimeRecords
{
public:
    RealtimeRecords() = default;
    ~RealtimeRecords();
    RealtimeRecords(const RealtimeRecords&) = delete;
    RealtimeRecords& operator=(const RealtimeRecords&) = delete;

    // A file both services open (":memory:" for one process); false with `error`.
    bool Open(const std::string& path, std::string& error);

    // The backend's side: a new ticket for the player, good once until `expiresUnix`;
    // empty when the store cannot keep it.
    std::string IssueTicket(const std::string& playerId, int64_t expiresUnix);
    // Whether the realtime service saw the two players in the room at or after `sinceUnix`.
    bool SawTogether(const std::string& room, const std::string& a, const std::string& b, int64_t sinceUnix);

    // The realtime service's side: the player the ticket was issued to, once, before it
    // expires (`nowUnix`); none for any other text.
    std::optional<std::string> RedeemTicket(const std::string& ticket, int64_t nowUnix);
    // The two players are in the room together at `nowUnix`.
    bool SeenTogether(const std::string& room, const std::string& a, const std::string& b, int64_t nowUnix);
    // Drops tickets past their time and rooms not seen since `beforeUnix`.
    void Prune(int64_t nowUnix, int64_t beforeUnix);

private:
    std::mutex m_Lock;
    sqlite3* m_Db = nullptr;
};
}
