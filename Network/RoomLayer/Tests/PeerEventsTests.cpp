// The networking peer's answer and event handling without a connection: a peer
// placed inside a room of actors 1 (local), 3 and 5.
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetworkPeer.h"

#include <gtest/gtest.h>

using namespace RoomLayer;
using Realtime::ArrayValue;
using Realtime::EventRecord;
using Realtime::KeyValueTable;
using Realtime::OpResponse;
using Realtime::Value;

namespace
{
// The log sink and the receivers write into these members, and the tests judge the peer mostly by
// them. Each test gets a new fixture, so the counters start at zero. The config is declared before
// the peer and therefore destroyed after it; the peer writes results such as FriendsList into it.
struct InRoom : ::testing::Test
{
    RoomNetworkConfig config;
    std::unique_ptr<RoomNetworkPeer> peer;
    std::vector<NetworkCallback> callbacks;
    std::vector<CallbackArguments> arguments;
    std::vector<std::pair<uint8_t, int32_t>> gameEvents;
    int errors = 0, warnings = 0;
    std::vector<std::string> lines;

    void SetUp() override
    {
        // Installed before the peer is built, so lines logged during the set-up count too. The
        // comparisons add 0 or 1 to the counters.
        SetLogSink([this](LogLevel level, const std::string& text) {
            lines.push_back(text);
            errors += level == LogLevel::Error;
            warnings += level == LogLevel::Warning;
        });
        config.CallbackReceivers.push_back([this](NetworkCallback callback, const CallbackArguments& args) {
            callbacks.push_back(callback);
            arguments.push_back(args);
        });
        config.EventReceived.push_back([this](uint8_t code, const Value&, int32_t sender) { gameEvents.emplace_back(code, sender); });
        peer = std::make_unique<RoomNetworkPeer>(config, "me", Realtime::TransportProtocol::ReliableUdp);
        peer->server = ServerRole::Game;
        peer->SetState(NetworkClientState::InRoom);
        // The room must exist before the lines below that reach through activeRoom.
        peer->activeRoom = std::make_shared<JoinedRoom>(std::string("room"), nullptr);
        peer->activeRoom->IsLocalClientInside = true;
        peer->ChangeLocalActorNumber(1);
        peer->AddMissingActors({3, 5});
        peer->activeRoom->SetMasterClientId(1);
    }
    void TearDown() override
    {
        // The peer goes first, while the sink is still in place for anything it logs on the way
        // out. The sink captures this fixture, so it must be removed before the fixture is
        // destroyed.
        peer.reset();
        SetLogSink(nullptr);
    }
    // Parameter 254 carries the sender and 245 the content. A null content leaves 245 out
    // altogether, so tests can send events without one.
    EventRecord Event(uint8_t code, int32_t sender, Value content = Value())
    {
        EventRecord event;
        event.EventCode = code;
        event.Params.Set(254, Value(sender));
        if (!content.IsNull())
            event.Params.Set(245, content);
        return event;
    }
    // Counts since the fixture was built, or since the test last cleared callbacks.
    size_t Count(NetworkCallback callback) const { return static_cast<size_t>(std::count(callbacks.begin(), callbacks.end(), callback)); }
};

// The content of a master assignment: a table with the new master's actor number under the byte
// key 1.
Value MasterContent(int32_t actor)
{
    auto table = std::make_shared<KeyValueTable>();
    table->SetItem(Value(uint8_t(1)), Value(actor));
    return Value(table);
}

Value Ints(std::vector<int32_t> numbers)
{
    return Value(ArrayValue::Of('i', std::vector<Value>(numbers.begin(), numbers.end())));
}
}

// The master role is handed on only by the current master client.
TEST_F(InRoom, MasterAssignmentOnlyFromTheMasterClient)
{
    struct Case
    {
        const char* name;
        int32_t sender;
        int32_t master;
    };
    // Each event asks for actor 5 as master. Only sender 1, the current master, gets it; for
    // senders 3 and 9 the master stays 1.
    const Case cases[] = {
        {"from a player who is not the master", 3, 1},
        {"from an actor not in the room", 9, 1},
        {"from the master client", 1, 5},
    };
    for (const Case& c : cases)
    {
        // Restores the starting master, so a case does not depend on the ones before it.
        peer->activeRoom->SetMasterClientId(1);
        peer->EventArrived(Event(RoomEventCode::MasterAssignment, c.sender, MasterContent(5)));
        EXPECT_EQ(peer->MasterActorNumber(), c.master) << c.name;
    }
    // One warning for each of the two refused senders. The count runs from SetUp, so neither the
    // set-up nor the accepted case may warn.
    EXPECT_EQ(warnings, 2);
}

TEST_F(InRoom, GameEventsOnlyFromPlayersInTheRoom)
{
    peer->EventArrived(Event(7, 3, Value(int32_t(1))));
    peer->EventArrived(Event(7, 9, Value(int32_t(1))));
    // Built by hand because Event() always sets a sender.
    EventRecord noSender;
    noSender.EventCode = 7;
    peer->EventArrived(noSender);
    // Of three events with code 7 only the one from actor 3 is delivered; the unknown actor 9 and
    // the missing sender each cost a warning.
    EXPECT_EQ(gameEvents, (std::vector<std::pair<uint8_t, int32_t>>{{7, 3}}));
    EXPECT_EQ(warnings, 2);
    // A sender that is not a number is a protocol error, refused.
    EventRecord badSender;
    // Text in place of the sender's number raises an error instead of a warning, and the list of
    // delivered events stays at one.
    badSender.EventCode = 7;
    badSender.Params.Set(254, Value("three"));
    peer->EventArrived(badSender);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(gameEvents.size(), 1u);
}

TEST_F(InRoom, PlayersJoinLeaveAndTheMasterIsElected)
{
    EventRecord join = Event(RoomEventCode::ActorJoin, 7);
    auto props = std::make_shared<KeyValueTable>();
    // The byte key 255 in the property table holds the nickname the new player is checked for
    // below.
    props->SetItem(Value(uint8_t(255)), Value("Eve"));
    join.Params.Set(249, Value(props));
    peer->EventArrived(join);
    // ASSERT stops the test here, since the next line dereferences the player.
    ASSERT_NE(peer->PlayerById(7), nullptr);
    EXPECT_EQ(peer->PlayerById(7)->NickName(), "Eve");
    EXPECT_EQ(Count(NetworkCallback::OnPlayerArrived), 1u);

    // The master leaves without the service naming a new one: the lowest other actor.
    peer->EventArrived(Event(RoomEventCode::ActorLeave, 1));
    // Actors 3, 5 and 7 remain, so the lowest is 3.
    EXPECT_EQ(peer->MasterActorNumber(), 3);
    EXPECT_EQ(Count(NetworkCallback::OnMasterClientChanged), 1u);
    // A leave naming the new master (203) is taken as it is.
    EventRecord leave = Event(RoomEventCode::ActorLeave, 3);
    leave.Params.Set(203, Value(int32_t(7)));
    peer->EventArrived(leave);
    // Without parameter 203 the lowest remaining actor, 5, would have been elected, so 7 shows
    // that the named master wins.
    EXPECT_EQ(peer->MasterActorNumber(), 7);
    EXPECT_EQ(peer->PlayerById(3), nullptr);
    // The leaves of actors 1 and 3. The inactive leave below raises the presence callback instead.
    EXPECT_EQ(Count(NetworkCallback::OnPlayerDeparted), 2u);

    // Becoming inactive keeps the player; twice warns.
    EventRecord inactive = Event(RoomEventCode::ActorLeave, 5);
    inactive.Params.Set(233, Value(true));
    inactive.Params.Set(203, Value(int32_t(0)));
    peer->EventArrived(inactive);
    EXPECT_NE(peer->PlayerById(5), nullptr);
    EXPECT_EQ(Count(NetworkCallback::OnPlayerPresenceChanged), 1u);
    // Earlier steps may have warned already, so only the increase is checked.
    const int before = warnings;
    peer->EventArrived(inactive);
    EXPECT_EQ(warnings, before + 1);
    // A leave for an actor never seen changes nothing.
    peer->EventArrived(Event(RoomEventCode::ActorLeave, 42));
    // The total for the whole test, so none of the joins and leaves above may log an error besides
    // this one.
    EXPECT_EQ(errors, 1);
}

TEST_F(InRoom, TablesAndArraysOfTheWrongLengthAreRefused)
{
    struct Case
    {
        const char* name;
        std::vector<Value> online, rooms;
        bool replaced;
    };
    // The query asks for two friends, so both arrays need two entries. In "online longer" the
    // arrays agree with each other at three, which shows that the length is held against the query
    // and not just between the arrays.
    const Case cases[] = {
        {"matching", {Value(true), Value(false)}, {Value("r"), Value("")}, true},
        {"online shorter", {Value(true)}, {Value("r"), Value("")}, false},
        {"online longer", {Value(true), Value(true), Value(true)}, {Value("r"), Value(""), Value("")}, false},
        {"rooms shorter", {Value(true), Value(false)}, {Value("r")}, false},
    };
    for (const Case& c : cases)
    {
        // Every case starts with an empty list, no callbacks and a query under way, because the
        // answer before it ended the query.
        config.FriendsList.clear();
        callbacks.clear();
        peer->friendQuery = TextList{"a", "b"};
        peer->fetchingFriends = true;
        OpResponse answer;
        answer.OpCode = 222;
        answer.Params.Set(1, Value(ArrayValue::Of('o', c.online)));
        answer.Params.Set(2, Value(ArrayValue::Of('s', c.rooms)));
        peer->OperationAnswered(answer);
        EXPECT_EQ(config.FriendsList.size(), c.replaced ? 2u : 0u) << c.name;
        // A refused answer still ends the query and raises the callback once; otherwise the peer
        // would go on waiting for friends.
        EXPECT_FALSE(peer->fetchingFriends) << c.name;
        EXPECT_EQ(Count(NetworkCallback::OnFriendListRefreshed), 1u) << c.name;
    }

    EventRecord lobby = Event(RoomEventCode::LobbyCounts, -1);
    lobby.Params.Set(213, Value(ArrayValue::Of('s', {Value("a"), Value("b")})));
    // One entry against two in the other three arrays. The whole event is refused, with no partial
    // tallies and no callback.
    lobby.Params.Set(212, Value(ArrayValue::Of('b', {Value(uint8_t(0))})));
    lobby.Params.Set(229, Ints({1, 2}));
    lobby.Params.Set(228, Ints({1, 2}));
    peer->EventArrived(lobby);
    EXPECT_TRUE(peer->lobbyTallies.empty());
    EXPECT_EQ(Count(NetworkCallback::OnLobbyStatsReceived), 0u);
    // Only this array changes, so its length alone decides between refusal and the two tallies
    // expected below.
    lobby.Params.Set(212, Value(ArrayValue::Of('b', {Value(uint8_t(0)), Value(uint8_t(2))})));
    peer->EventArrived(lobby);
    EXPECT_EQ(peer->lobbyTallies.size(), 2u);

    OpResponse regions;
    regions.OpCode = 220;
    regions.Params.Set(210, Value(ArrayValue::Of('s', {Value("eu"), Value("us")})));
    // Two region codes but one address: the region list stays unset rather than being filled with
    // the one pair that fits.
    regions.Params.Set(230, Value(ArrayValue::Of('s', {Value("127.0.0.1:1")})));
    peer->OperationAnswered(regions);
    EXPECT_FALSE(peer->regions.has_value());
}

TEST_F(InRoom, PropertyEventsReachTheirTarget)
{
    auto change = std::make_shared<KeyValueTable>();
    change->SetItem(Value("score"), Value(int32_t(4)));
    EventRecord toPlayer = Event(RoomEventCode::PropertiesChanged, 3);
    // Parameter 253 picks the target: 3 is the player with that actor number, and 0 in the copy
    // below is the room.
    toPlayer.Params.Set(253, Value(int32_t(3)));
    toPlayer.Params.Set(251, Value(change));
    peer->EventArrived(toPlayer);
    EXPECT_EQ(peer->PlayerById(3)->CustomProperties->GetItem(Value("score")), Value(int32_t(4)));

    EventRecord toRoom = toPlayer;
    toRoom.Params.Set(253, Value(int32_t(0)));
    peer->EventArrived(toRoom);
    EXPECT_EQ(peer->activeRoom->CustomProperties()->GetItem(Value("score")), Value(int32_t(4)));
    // Outside the room the room part changes nothing and raises nothing.
    peer->activeRoom->IsLocalClientInside = false;
    // Drops the callbacks of the two deliveries above, so that the empty list below speaks for the
    // last event alone.
    callbacks.clear();
    change->SetItem(Value("score"), Value(int32_t(9)));
    peer->EventArrived(toRoom);
    EXPECT_TRUE(callbacks.empty());
}

// Tokens never reach the log, whatever answer or event carries them and at any detail.
TEST_F(InRoom, TokensAreNeverLogged)
{
    // A higher log detail makes the check cover the more talkative output as well.
    config.LogDetail = 2;
    const std::string token = "secret-token-0123";
    OpResponse regions;
    regions.OpCode = 220;
    regions.Params.Set(221, Value(token));
    regions.Params.Set(210, Value(ArrayValue::Of('s', {Value("eu")})));
    peer->OperationAnswered(regions);
    OpResponse refused;
    refused.OpCode = 230;
    refused.AnswerCode = 32755;
    refused.Params.Set(221, Value(token));
    peer->OperationAnswered(refused);
    EventRecord error = Event(RoomEventCode::ServiceError, -1);
    error.Params.Set(221, Value(token));
    // With the receivers gone, the peer handles the error event with no one listening.
    config.EventReceived.clear();
    peer->EventArrived(error);
    EventRecord refresh = Event(RoomEventCode::TokenRefresh, -1);
    refresh.Params.Set(221, Value(token));
    peer->EventArrived(refresh);
    EventRecord leave = Event(RoomEventCode::ActorLeave, 3);
    leave.Params.Set(221, Value(token));
    peer->EventArrived(leave);
    // Without any logged line the loop below would pass without checking anything.
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    // The peer did take the token in, so its absence from the log does not come from the messages
    // being ignored.
    EXPECT_EQ(peer->cachedToken, token);
}
