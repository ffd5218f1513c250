// The records the backend and the realtime service share: a ticket is good once,
// before its time, in whichever process redeems it, and the file never holds it in
// clear; two players seen in a room are found in either order, only in that room and
// only since the time asked.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Backend/Service/RealtimeRecords.h"
#include "Backend/Service/Tests/ServiceTestSupport.h"

namespace Backend::Service
{
namespace
{
TEST(RealtimeRecords, ATicketIsGoodOnceBeforeItsTimeAndNeverStoredInClear)
{
    const std::string path = (Testing::TestFolder("realtime-records") / "records.sqlite").string();
    RealtimeRecords backend, realtime;
    std::string error;
    ASSERT_TRUE(backend.Open(path, error)) << error;
    ASSERT_TRUE(realtime.Open(path, error)) << error;
    const std::string first = backend.IssueTicket("player-1", 1000);
    const std::string second = backend.IssueTicket("player-2", 1000);
    const std::string late = backend.IssueTicket("player-3", 500);
    ASSERT_EQ(first.size(), 64u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(backend.IssueTicket("", 1000).empty()) << "a ticket names a player";
    {
        std::ifstream in(path + "-wal", std::ios::binary);
        std::ifstream main(path, std::ios::binary);
        const std::string bytes = std::string(std::istreambuf_iterator<char>(in), {}) + std::string(std::istreambuf_iterator<char>(main), {});
        EXPECT_EQ(bytes.find(first), std::string::npos);
        EXPECT_EQ(bytes.find(first.substr(0, 16)), std::string::npos);
    }
    struct Case
    {
        const char* what;
        std::string ticket;
        int64_t now;
        std::optional<std::string> player;
    } cases[] = {
        {"a good ticket, in the other process", first, 900, "player-1"},
        {"the same ticket again", first, 900, std::nullopt},
        {"at its time", late, 500, std::nullopt},
        {"once refused for its time, gone", late, 100, std::nullopt},
        {"another's ticket with a letter changed", std::string(second).replace(0, 1, second[0] == 'a' ? "b" : "a"), 900, std::nullopt},
        {"a short text", second.substr(0, 63), 900, std::nullopt},
        {"nothing", "", 900, std::nullopt},
        {"the other good ticket", second, 999, "player-2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(realtime.RedeemTicket(c.ticket, c.now), c.player) << c.what;
}

TEST(RealtimeRecords, PlayersSeenTogetherAreFoundInTheirRoomSinceTheTimeAsked)
{
    RealtimeRecords records;
    std::string error;
    ASSERT_TRUE(records.Open(":memory:", error)) << error;
    ASSERT_TRUE(records.SeenTogether("room", "b", "a", 100));
    ASSERT_TRUE(records.SeenTogether("room", "a", "b", 50)) << "an earlier sighting keeps the later time";
    EXPECT_FALSE(records.SeenTogether("room", "a", "a", 100)) << "not with oneself";
    struct Case
    {
        const char* what;
        const char *room, *a, *b;
        int64_t since;
        bool seen;
    } cases[] = {
        {"as seen", "room", "a", "b", 100, true},
        {"the other order", "room", "b", "a", 0, true},
        {"after the last sighting", "room", "a", "b", 101, false},
        {"another room", "other", "a", "b", 0, false},
        {"a third player", "room", "a", "c", 0, false},
        {"one player twice", "room", "a", "a", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(records.SawTogether(c.room, c.a, c.b, c.since), c.seen) << c.what;
    records.Prune(1000, 101);
    EXPECT_FALSE(records.SawTogether("room", "a", "b", 0)) << "pruned";
}
}
}
