/*
 * Checks the room and player objects on their own, without a connection. A FakeHost makes itself
 * the current room host, so whatever the objects under test send, raise or publish lands in its
 * vectors, and a test compares those with what the object has cached. There is one slot for the
 * current host and one for the log sink, so a test holds at most one FakeHost and one QuietLog at
 * a time. A test of a joined room also points the host at that room, because a setter on another
 * room warns.
 */
#include "Network/RoomLayer/RoomHost.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomPlayer.h"
#include "Network/RoomLayer/Rooms.h"

#include <gtest/gtest.h>

#include <map>

using namespace RoomLayer;
using Realtime::KeyValueTable;
using Realtime::Value;

namespace
{
// A networking peer as the room objects see it: records what they send and raise.
struct FakeHost : RoomHost
{
    // While true, changes are stored locally and the tests expect nothing in sent.
    bool offline = false;
    // Not owned; the test points it at a room on its own stack.
    const JoinedRoom* room = nullptr;
    // An ordered map, so ActorNumbers returns the numbers in ascending order.
    std::map<int32_t, PlayerRef> players;
    int32_t master = 0;
    struct Sent
    {
        int32_t actor; // 0 for a room change
        KeyValueTable properties;
        // True when expected values came along, which leaves the decision to the server.
        bool checked;
    };
    std::vector<Sent> sent;
    std::vector<std::pair<NetworkCallback, CallbackArguments>> raised;
    std::vector<std::string> published;

    // Registers on construction, so a test has to create the host before the calls that should be
    // recorded.
    FakeHost() { SetCurrentRoomHost(this); }
    ~FakeHost() override { SetCurrentRoomHost(nullptr); }

    bool IsOfflineMode() const override { return offline; }
    const JoinedRoom* CurrentRoom() const override { return room; }
    PlayerRef FindPlayer(int32_t actor) const override
    {
        auto found = players.find(actor);
        // An unknown actor gives null, like an actor who is not in the room.
        return found == players.end() ? nullptr : found->second;
    }
    std::vector<int32_t> ActorNumbers() const override
    {
        std::vector<int32_t> numbers;
        for (const auto& entry : players)
            numbers.push_back(entry.first);
        return numbers;
    }
    int32_t MasterClientActor() const override { return master; }
    bool SendRoomProperties(const KeyValueTable& properties, const KeyValueTable* expected, bool) override
    {
        // Reports success each time, so the refusal of a send is not covered by these tests. Only
        // the presence of expected values is kept, not the values.
        sent.push_back({0, properties, expected != nullptr});
        return true;
    }
    bool SendPlayerProperties(int32_t actor, const KeyValueTable& properties, const KeyValueTable* expected, bool) override
    {
        sent.push_back({actor, properties, expected != nullptr});
        return true;
    }
    void RaiseCallback(NetworkCallback callback, CallbackArguments arguments) override
    {
        raised.emplace_back(callback, std::move(arguments));
    }
    void PublishLocalNickName(const std::string& name) override { published.push_back(name); }

    void AddPlayers(std::initializer_list<int32_t> actors)
    {
        // Actor 1 is made the local player and all others remote. A list without 1, such as {2, 5,
        // 9}, therefore has no local player.
        for (int32_t actor : actors)
            players[actor] = std::make_shared<RoomPlayer>(actor == 1, actor, std::string());
    }
};

struct QuietLog
{
    int errors = 0, warnings = 0;
    QuietLog()
    {
        SetLogSink([this](LogLevel level, const std::string&) {
            // The comparison yields 0 or 1, so each message raises at most one of the two
            // counters.
            errors += level == LogLevel::Error;
            warnings += level == LogLevel::Warning;
        });
    }
    ~QuietLog() { SetLogSink(nullptr); }
};

// Builds a table in one expression. A default Value() as the value is a null, which the property
// caches take as a request to delete the key.
KeyValueTable Table(std::initializer_list<std::pair<Value, Value>> entries)
{
    KeyValueTable table;
    for (const auto& [key, value] : entries)
        table.SetItem(key, value);
    return table;
}
}

TEST(RoomInfo, CachesBuiltInAndCustomProperties)
{
    FakeHost host;
    RoomInfo room(std::string("r"), nullptr);
    // Three kinds of keys: byte keys are built in, text keys are custom, and the int32 key 7 is
    // neither and gets dropped. Of five entries only mode counts as custom.
    KeyValueTable first = Table({{Value(RoomKey::MaxPlayers), Value(uint8_t(2))}, {Value(RoomKey::IsOpen), Value(false)},
        {Value(RoomKey::PlayerCount), Value(uint8_t(1))}, {Value("mode"), Value("duel")}, {Value(int32_t(7)), Value(int32_t(1))}});
    room.CacheProperties(&first);
    EXPECT_EQ(room.MaxPlayers(), 2);
    EXPECT_FALSE(room.IsOpen());
    EXPECT_EQ(room.PlayerCount(), 1);
    EXPECT_EQ(room.CustomProperties()->Count(), 1u);

    // A removed room keeps everything else as it was.
    KeyValueTable removed = Table({{Value(RoomKey::Removed), Value(true)}, {Value(RoomKey::MaxPlayers), Value(uint8_t(9))},
        {Value("mode"), Value()}});
    // The removal mark wins over the rest of the table: MaxPlayers stays 2 instead of 9, and the
    // null for mode deletes nothing.
    room.CacheProperties(&removed);
    EXPECT_TRUE(room.IsDelisted);
    EXPECT_EQ(room.MaxPlayers(), 2);
    EXPECT_EQ(room.CustomProperties()->Count(), 1u);

    RoomInfo other(std::string("s"), nullptr);
    KeyValueTable deleted = Table({{Value("mode"), Value("x")}});
    other.CacheProperties(&deleted);
    deleted = Table({{Value("mode"), Value()}});
    // Without the removal mark the same null does delete: mode was stored by the first pass, and
    // the count goes from 1 to 0.
    other.CacheProperties(&deleted);
    EXPECT_EQ(other.CustomProperties()->Count(), 0u);
    EXPECT_FALSE(room == other);
    // Equality goes by name: room is delisted and has cached values, yet it equals a fresh room
    // that is also called r.
    EXPECT_TRUE(room == RoomInfo(std::string("r"), nullptr));
}

TEST(RoomInfo, BuiltInKeyOfTheWrongTypeIsAnError)
{
    struct Case
    {
        uint8_t key;
        Value value;
    };
    // Near misses: each value looks plausible but has the wrong type. MaxPlayers must be a byte
    // and not an int32, IsOpen a bool and not a byte, MasterClientId an int32 and not a byte.
    const Case cases[] = {{RoomKey::MaxPlayers, Value(int32_t(4))}, {RoomKey::IsOpen, Value(uint8_t(1))},
        {RoomKey::MasterClientId, Value(uint8_t(1))}, {RoomKey::ExpectedUsers, Value("u")}, {RoomKey::Removed, Value(int32_t(1))}};
    for (const Case& c : cases)
    {
        // A new room for every case, so nothing cached before one throw can influence the next.
        RoomInfo room(std::string("r"), nullptr);
        KeyValueTable table = Table({{Value(c.key), c.value}});
        EXPECT_THROW(room.CacheProperties(&table), PropertyTypeError) << int(c.key);
    }
}

TEST(RoomInfo, MasterSwitchIsRaisedOnlyAfterTheFirstAssignment)
{
    FakeHost host;
    host.AddPlayers({1, 2});
    RoomInfo room(std::string("r"), nullptr);
    KeyValueTable assign = Table({{Value(RoomKey::MasterClientId), Value(int32_t(1))}});
    // The first assignment only tells who the master is, so it sets MasterFromServer and raises
    // nothing.
    room.CacheProperties(&assign);
    EXPECT_TRUE(room.MasterFromServer);
    EXPECT_TRUE(host.raised.empty());
    // The same table again, still with actor 1: the second pass raises the callback although the
    // number has not changed.
    room.CacheProperties(&assign);
    ASSERT_EQ(host.raised.size(), 1u);
    EXPECT_EQ(host.raised[0].first, NetworkCallback::OnMasterClientChanged);
}

TEST(JoinedRoom, SettersSendChangesOnlyOnlineAndOnlyWhenChanged)
{
    QuietLog log;
    FakeHost host;
    JoinedRoom room(std::string("r"), nullptr);
    host.room = &room;

    // 300 does not fit the byte sent to the server. It is limited to 255 with a warning; a plain
    // conversion would have wrapped to 300 - 256 = 44.
    room.SetMaxPlayers(300);
    EXPECT_EQ(log.warnings, 1);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].properties.GetItem(Value(RoomKey::MaxPlayers)), Value(uint8_t(255)));
    EXPECT_EQ(room.MaxPlayers(), 255);
    // 255 is already stored and a new room starts open, so neither call may add to sent.
    room.SetMaxPlayers(255);
    room.SetIsOpen(true);
    EXPECT_EQ(host.sent.size(), 1u);
    room.SetIsVisible(false);
    // The third message after MaxPlayers and IsVisible, hence index 2 below. It travels as an
    // int32, not as a byte.
    room.SetSetting246(3);
    ASSERT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(host.sent[2].properties.GetItem(Value(RoomKey::Setting246)), Value(int32_t(3)));

    host.offline = true;
    room.SetIsOpen(false);
    room.SetSetting245(8);
    EXPECT_EQ(host.sent.size(), 3u);
    EXPECT_FALSE(room.IsOpen());
    EXPECT_EQ(room.Setting245(), 8);

    // A room that is not the current one warns and still stores.
    JoinedRoom stale(std::string("old"), nullptr);
    stale.SetIsOpen(false);
    // One warning from the limit of 255 and one from here; the offline changes in between added
    // none.
    EXPECT_EQ(log.warnings, 2);
    EXPECT_FALSE(stale.IsOpen());
}

TEST(JoinedRoom, CustomPropertiesSendTextKeysAndApplyWhenUnchecked)
{
    FakeHost host;
    JoinedRoom room(std::string("r"), nullptr);
    host.room = &room;
    // Only text keys are custom properties, so the entry with the int32 key 1 is dropped and one
    // of the two is sent.
    KeyValueTable change = Table({{Value(int32_t(1)), Value(int32_t(2))}, {Value("turn"), Value(int32_t(3))}});
    room.UpdateCustomProperties(&change);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].properties.Count(), 1u);
    EXPECT_FALSE(host.sent[0].checked);
    // Without expected values the change is applied and raised at once, before any answer from a
    // server.
    EXPECT_EQ(room.CustomProperties()->GetItem(Value("turn")), Value(int32_t(3)));
    ASSERT_EQ(host.raised.size(), 1u);
    EXPECT_EQ(host.raised[0].first, NetworkCallback::OnRoomPropsChanged);

    // With expected values the server decides: nothing changes here.
    KeyValueTable next = Table({{Value("turn"), Value(int32_t(4))}});
    KeyValueTable expected = Table({{Value("turn"), Value(int32_t(3))}});
    room.UpdateCustomProperties(&next, &expected);
    EXPECT_EQ(host.sent.size(), 2u);
    EXPECT_TRUE(host.sent[1].checked);
    // Still 3: the request for 4 has been sent, but the local value waits for the server's word.
    EXPECT_EQ(room.CustomProperties()->GetItem(Value("turn")), Value(int32_t(3)));
    EXPECT_EQ(host.raised.size(), 1u);

    // Offline: merged and raised, nothing sent.
    host.offline = true;
    // The same arguments as before, but with no server to ask the new value 4 is stored at once
    // and a second callback raised.
    room.UpdateCustomProperties(&next, &expected);
    EXPECT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(room.CustomProperties()->GetItem(Value("turn")), Value(int32_t(4)));
    EXPECT_EQ(host.raised.size(), 2u);
    EXPECT_EQ(room.PlayerCount(), 0);
}

TEST(RoomPlayer, CachesBuiltInPropertiesAndDeletesNullCustomOnes)
{
    RoomPlayer player(false, 3, std::string());
    player.CustomProperties->SetItem(Value("score"), Value(int32_t(4)));
    // Score is deleted by its null, level is added and the int32 key 7 is dropped, which leaves
    // one custom property. The name and the inactive flag go to their own members and are not
    // counted.
    KeyValueTable received = Table({{Value(PlayerKey::NickName), Value("Ann")}, {Value(PlayerKey::IsInactive), Value(true)},
        {Value("score"), Value()}, {Value("level"), Value(int32_t(2))}, {Value(int32_t(7)), Value(int32_t(1))}});
    player.CacheProperties(&received);
    EXPECT_EQ(player.NickName(), "Ann");
    EXPECT_TRUE(player.IsInactive);
    EXPECT_FALSE(player.CustomProperties->ContainsKey(Value("score")));
    EXPECT_EQ(player.CustomProperties->Count(), 1u);
    // AllProperties puts the name back under its built-in key, next to the custom ones.
    EXPECT_EQ(player.AllProperties()->GetItem(Value(PlayerKey::NickName)), Value("Ann"));

    KeyValueTable wrong = Table({{Value(PlayerKey::NickName), Value(int32_t(5))}});
    EXPECT_THROW(player.CacheProperties(&wrong), PropertyTypeError);
    // The failed update must leave the earlier name in place.
    EXPECT_EQ(player.NickName(), "Ann");
}

TEST(RoomPlayer, OnlyTheLocalPlayerChangesItsNameAndNumber)
{
    QuietLog log;
    FakeHost host;
    RoomPlayer remote(false, 2, std::string("Bo"));
    // Each of the two refused calls logs one error and changes nothing.
    remote.SetNickName(std::string("Eve"));
    remote.ChangeLocalActorId(9);
    EXPECT_EQ(log.errors, 2);
    EXPECT_EQ(remote.NickName(), "Bo");
    EXPECT_EQ(remote.ActorId(), 2);

    RoomPlayer local(true, -1, std::string("Me"));
    // An empty name, no name and the name already held are all ignored, so nothing is published
    // before the change to Ann.
    local.SetNickName(std::string(""));
    local.SetNickName(std::nullopt);
    local.SetNickName(std::string("Me"));
    EXPECT_TRUE(host.published.empty());
    local.SetNickName(std::string("Ann"));
    EXPECT_EQ(host.published, std::vector<std::string>{"Ann"});
    // Unlike the remote player above, the local one may go from -1, no room, to a real number.
    local.ChangeLocalActorId(4);
    EXPECT_EQ(local.ActorId(), 4);
}

TEST(RoomPlayer, PlayerPropertiesWaitForTheServerOnlyWhenChecked)
{
    FakeHost host;
    host.AddPlayers({1, 2});
    PlayerRef me = host.players[1];
    // The byte key 1 belongs to the built-in range, so only ready is sent.
    KeyValueTable change = Table({{Value("ready"), Value(true)}, {Value(uint8_t(1)), Value(int32_t(0))}});
    me->UpdateCustomProperties(&change);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].actor, 1);
    EXPECT_EQ(host.sent[0].properties.Count(), 1u);
    EXPECT_TRUE(me->CustomProperties->ContainsKey(Value("ready")));
    ASSERT_EQ(host.raised.size(), 1u);
    EXPECT_EQ(host.raised[0].first, NetworkCallback::OnPlayerPropsChanged);

    KeyValueTable expected = Table({{Value("ready"), Value(true)}});
    KeyValueTable next = Table({{Value("ready"), Value(false)}});
    me->UpdateCustomProperties(&next, &expected);
    EXPECT_EQ(host.sent.size(), 2u);
    // The checked request for false was sent, but the cached value stays true and no callback is
    // raised.
    EXPECT_EQ(me->CustomProperties->GetItem(Value("ready")), Value(true));
    EXPECT_EQ(host.raised.size(), 1u);
}

TEST(RoomPlayer, NextInRoomWrapsToTheLowestNumber)
{
    FakeHost host;
    host.AddPlayers({2, 5, 9});
    struct Case
    {
        int32_t after, next;
    };
    // The next higher number wins, and past the highest it wraps: 9 gives 2. The starting number
    // need not be in the room: 7 gives 9, and 1 gives 2.
    for (const Case c : {Case{5, 9}, Case{9, 2}, Case{7, 9}, Case{2, 5}, Case{1, 2}})
    {
        const PlayerRef next = RoomPlayer::NextInRoomAfterId(c.after);
        ASSERT_NE(next, nullptr) << c.after;
        EXPECT_EQ(next->ActorId(), c.next) << c.after;
    }
    host.players.erase(5);
    host.players.erase(9);
    // With only actor 2 left there is no next player; the result is null and not player 2 himself.
    EXPECT_EQ(RoomPlayer::NextInRoomAfterId(2), nullptr);
    EXPECT_EQ(RoomPlayer::NextInRoomAfter(nullptr), nullptr);
}

TEST(RoomCreationOptions, JoinedRoomTakesTheOptions)
{
    RoomCreationOptions options;
    EXPECT_TRUE(options.IsVisible);
    EXPECT_EQ(options.AutoCleanUp, CleanUpOnLeave());
    options.IsOpen = false;
    options.MaxPlayers = 2;
    options.InitialCustomProperties = std::make_shared<KeyValueTable>(Table({{Value("mode"), Value("duel")}}));
    options.PropertiesListedInLobby = {"mode"};
    // No FakeHost is alive here: taking over the options needs no current host.
    JoinedRoom room(std::string("r"), &options);
    EXPECT_FALSE(room.IsOpen());
    EXPECT_EQ(room.MaxPlayers(), 2);
    EXPECT_FALSE(room.AutoCleanUp());
    EXPECT_EQ(room.CustomProperties()->GetItem(Value("mode")), Value("duel"));
    EXPECT_EQ(room.PropertiesListedInLobby, TextList{"mode"});
}
