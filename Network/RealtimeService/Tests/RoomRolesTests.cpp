// The service's room roles without sockets: each client is a push that records
// the events it would be sent.
#include "Network/RealtimeService/RoomRoles.h"

#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/RealtimeService/MemoryDatagramLink.h"

#include "Network/Realtime/Protocol/TypeCodedSerializer.h"

#include <gtest/gtest.h>

#include "Runtime/Allocator/MemoryManager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

using namespace RealtimeService;
using Realtime::ArrayValue;
using Realtime::EventRecord;
using Realtime::KeyValueTable;
using Realtime::OpRequest;
using Realtime::OpResponse;
using Realtime::Value;

namespace
{
RoomRoleSettings TestSettings(int64_t* clock = nullptr)
{
    RoomRoleSettings settings;
    settings.address = "127.0.0.1:1";
    settings.applicationIds = {"app"};
    settings.regions = {"eu", "us"};
    if (clock)
        settings.clock = [clock] { return *clock; };
    return settings;
}

struct World
{
    explicit World(RoomRoleSettings settings = TestSettings()) : world(std::move(settings)) {}
    RoomWorld world;
    struct Client
    {
        int64_t id = 0;
        std::vector<EventRecord> events;
        std::string token;
    };
    std::vector<std::unique_ptr<Client>> clients;

    Client& Add()
    {
        auto client = std::make_unique<Client>();
        Client* raw = client.get();
        client->id = world.AddClient([raw](const EventMessage& message, bool) {
            Realtime::TypeCodedSerializer serializer;
            Realtime::ByteStream stream(message->data() + 2, static_cast<int32_t>(message->size() - 2));
            raw->events.push_back(serializer.ReadEventRecord(stream));
        });
        clients.push_back(std::move(client));
        return *raw;
    }

    OpResponse Ask(Client& client, uint8_t code, Realtime::ParameterTable params, bool encrypted = true)
    {
        OpRequest request;
        request.OpCode = code;
        request.Params = std::move(params);
        OpResponse response = world.Answer(client.id, request, encrypted);
        world.FlushEvents();
        if (const auto* token = response.Params.Get(221).TryGet<std::string>())
            client.token = *token;
        return response;
    }

    // Name server, then master server.
    void ToMaster(Client& client)
    {
        EXPECT_EQ(Ask(client, 230, {{224, Value("app")}}).AnswerCode, 0);
        EXPECT_EQ(Ask(client, 230, {{221, Value(client.token)}}).AnswerCode, 0);
    }

    // Name server, master server, then the room on the game server; the actor number.
    int32_t IntoRoom(Client& client, uint8_t joinCode, const std::string& room, Realtime::ParameterTable extra = {})
    {
        ToMaster(client);
        Realtime::ParameterTable params = extra;
        params.Set(255, Value(room));
        const OpResponse master = Ask(client, joinCode, params);
        EXPECT_EQ(master.AnswerCode, 0) << master.ToTextFull();
        EXPECT_EQ(Ask(client, 230, {{221, Value(client.token)}}).AnswerCode, 0);
        const OpResponse game = Ask(client, joinCode, extra);
        EXPECT_EQ(game.AnswerCode, 0) << game.ToTextFull();
        const auto* actor = game.Params.Get(254).TryGet<int32_t>();
        return actor ? *actor : 0;
    }
};

Value Table(std::initializer_list<std::pair<Value, Value>> entries)
{
    auto table = std::make_shared<KeyValueTable>();
    for (const auto& [k, v] : entries)
        table->SetItem(k, v);
    return Value(table);
}

Value Ints(std::vector<int32_t> numbers)
{
    return Value(ArrayValue::Of('i', std::vector<Value>(numbers.begin(), numbers.end())));
}
}

TEST(RoomRoles, AuthenticationRefusals)
{
    struct Case
    {
        const char* name;
        Realtime::ParameterTable params;
        bool encrypted;
        int16_t code;
    };
    const Case cases[] = {
        {"known application", {{224, Value("app")}}, true, 0},
        {"unknown application", {{224, Value("other")}}, true, 32755},
        {"in the clear", {{224, Value("app")}}, false, 32755},
        {"unknown token", {{221, Value("forged")}}, true, 32755},
    };
    for (const Case& c : cases)
    {
        World w;
        auto& client = w.Add();
        EXPECT_EQ(w.Ask(client, 230, c.params, c.encrypted).AnswerCode, c.code) << c.name;
    }
    World w;
    auto& client = w.Add();
    EXPECT_EQ(w.Ask(client, 227, {{255, Value("r")}}).AnswerCode, -3);
    const OpResponse regions = w.Ask(client, 220, {});
    EXPECT_EQ(regions.Params.Get(210).Get<std::shared_ptr<ArrayValue>>()->items.size(), 2u);
}

TEST(RoomRoles, JoinLeaveAndMasterClient)
{
    World w;
    auto& ann = w.Add();
    auto& bo = w.Add();
    EXPECT_EQ(w.IntoRoom(ann, 227, "r", {{248, Table({{Value(uint8_t(255)), Value(uint8_t(2))}})}}), 1);
    EXPECT_EQ(w.IntoRoom(bo, 226, "r"), 2);
    ASSERT_FALSE(ann.events.empty());
    EXPECT_EQ(ann.events.back().EventCode, 255);
    EXPECT_EQ(ann.events.back().Params.Get(254), Value(int32_t(2)));

    // The room is full for a third player.
    auto& eve = w.Add();
    w.Ask(eve, 230, {{224, Value("app")}});
    w.Ask(eve, 230, {{221, Value(eve.token)}});
    EXPECT_EQ(w.Ask(eve, 226, {{255, Value("r")}}).AnswerCode, 32765);
    EXPECT_EQ(w.Ask(eve, 226, {{255, Value("missing")}}).AnswerCode, 32758);
    EXPECT_EQ(w.Ask(eve, 227, {{255, Value("r")}}).AnswerCode, 32766);
    EXPECT_EQ(w.Ask(eve, 225, {}).AnswerCode, 32760);

    // The master leaves: the other hears the new master.
    bo.events.clear();
    w.world.RemoveClient(ann.id);
    ASSERT_EQ(bo.events.size(), 1u);
    EXPECT_EQ(bo.events[0].EventCode, 254);
    EXPECT_EQ(bo.events[0].Params.Get(203), Value(int32_t(2)));
    w.world.RemoveClient(bo.id);
    EXPECT_EQ(w.world.RoomCount(), 0u);
}

TEST(RoomRoles, EventsGoToTheirTargetsGroupsAndCache)
{
    World w;
    auto& a = w.Add();
    auto& b = w.Add();
    auto& c = w.Add();
    w.IntoRoom(a, 227, "r");
    w.IntoRoom(b, 226, "r");
    w.IntoRoom(c, 226, "r");
    struct Case
    {
        const char* name;
        Realtime::ParameterTable params;
        std::vector<bool> gets; // a, b, c
    };
    w.Ask(c, 248, {{238, Value(ArrayValue::Of('b', {Value(uint8_t(5))}))}});
    const Case cases[] = {
        {"others", {{244, Value(uint8_t(1))}}, {false, true, true}},
        {"all", {{244, Value(uint8_t(1))}, {246, Value(uint8_t(1))}}, {true, true, true}},
        {"master", {{244, Value(uint8_t(1))}, {246, Value(uint8_t(2))}}, {true, false, false}},
        {"target actor 3", {{244, Value(uint8_t(1))}, {252, Ints({3})}}, {false, false, true}},
        {"unknown target", {{244, Value(uint8_t(1))}, {252, Ints({9})}}, {false, false, false}},
        {"group 5", {{244, Value(uint8_t(1))}, {240, Value(uint8_t(5))}}, {false, false, true}},
    };
    for (const Case& test : cases)
    {
        for (auto* client : {&a, &b, &c})
            client->events.clear();
        EXPECT_EQ(w.Ask(a, 253, test.params).AnswerCode, 0) << test.name;
        const std::vector<bool> got = {!a.events.empty(), !b.events.empty(), !c.events.empty()};
        EXPECT_EQ(got, test.gets) << test.name;
        for (auto* client : {&a, &b, &c})
        {
            if (!client->events.empty())
            {
                EXPECT_EQ(client->events[0].Params.Get(254), Value(int32_t(1))) << test.name;
            }
        }
    }
    EXPECT_EQ(w.Ask(a, 253, {}).AnswerCode, -6);

    // A cached event reaches a player who arrives later, until its sender leaves.
    w.Ask(a, 253, {{244, Value(uint8_t(3))}, {247, Value(uint8_t(4))}, {245, Value(int32_t(7))}});
    auto& d = w.Add();
    w.IntoRoom(d, 226, "r");
    bool cached = false;
    for (const EventRecord& event : d.events)
        cached = cached || (event.EventCode == 3 && event.Params.Get(245) == Value(int32_t(7)));
    EXPECT_TRUE(cached);
}

TEST(RoomRoles, PropertiesWithExpectedValues)
{
    World w;
    auto& a = w.Add();
    auto& b = w.Add();
    w.IntoRoom(a, 227, "r");
    w.IntoRoom(b, 226, "r");
    b.events.clear();
    EXPECT_EQ(w.Ask(a, 252, {{251, Table({{Value("turn"), Value(int32_t(1))}})}, {250, Value(true)}}).AnswerCode, 0);
    ASSERT_EQ(b.events.size(), 1u);
    EXPECT_EQ(b.events[0].EventCode, 253);
    EXPECT_EQ(b.events[0].Params.Get(253), Value(int32_t(0)));
    // The expected value no longer holds: refused, nobody hears of it.
    b.events.clear();
    EXPECT_EQ(w.Ask(a, 252, {{251, Table({{Value("turn"), Value(int32_t(3))}})}, {231, Table({{Value("turn"), Value(int32_t(2))}})}})
                  .AnswerCode,
        32752);
    EXPECT_TRUE(b.events.empty());
    EXPECT_EQ(w.Ask(a, 252, {{251, Table({{Value("turn"), Value(int32_t(3))}})}, {231, Table({{Value("turn"), Value(int32_t(1))}})}})
                  .AnswerCode,
        0);
    // A player's properties; an actor not in the room is refused.
    EXPECT_EQ(w.Ask(a, 252, {{251, Table({{Value("ready"), Value(true)}})}, {254, Value(int32_t(2))}}).AnswerCode, 0);
    EXPECT_EQ(w.Ask(a, 252, {{251, Table({{Value("ready"), Value(true)}})}, {254, Value(int32_t(9))}}).AnswerCode, -6);
    EXPECT_EQ(w.Ask(a, 252, {}).AnswerCode, -6);
}

// A token is used once, within its lifetime, for the room it names; a seat the master
// holds for a join lasts a few seconds; a client holds one seat at a time; a room nobody
// entered goes.
TEST(RoomRoles, TokensAndSeatsAreSingleShortLivedAndBound)
{
    int64_t now = 1000;
    RoomRoleSettings settings = TestSettings(&now);
    settings.tokenLifetimeMs = 5000;
    settings.reservationLifetimeMs = 2000;
    World w(settings);
    auto& ann = w.Add();
    ASSERT_EQ(w.Ask(ann, 230, {{224, Value("app")}}).AnswerCode, 0);
    const std::string masterToken = ann.token;
    ASSERT_EQ(w.Ask(ann, 230, {{221, Value(masterToken)}}).AnswerCode, 0);
    // Used: the same token again is refused, on this connection and on another.
    auto& eve = w.Add();
    EXPECT_EQ(w.Ask(eve, 230, {{221, Value(masterToken)}}).AnswerCode, 32755);
    // A room token comes only in an encrypted answer.
    EXPECT_EQ(w.Ask(ann, 227, {{255, Value("r")}}, false).AnswerCode, -3);
    // Many creates from one client hold one seat and leave one room.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(w.Ask(ann, 227, {{255, Value("r" + std::to_string(i))}}).AnswerCode, 0);
    EXPECT_EQ(w.world.RoomCount(), 1u);
    const std::string gameToken = ann.token;
    // The seat and the token expire; the room nobody entered goes.
    now += 6000;
    w.world.Tick();
    EXPECT_EQ(w.world.RoomCount(), 0u);
    auto& late = w.Add();
    EXPECT_EQ(w.Ask(late, 230, {{221, Value(gameToken)}}).AnswerCode, 32755);

    // A game token admits to its own room only.
    auto& bo = w.Add();
    w.IntoRoom(bo, 227, "mine");
    EXPECT_EQ(w.Ask(ann, 227, {{255, Value("other")}}).AnswerCode, 0);
    auto& ann2 = w.Add();
    ASSERT_EQ(w.Ask(ann2, 230, {{221, Value(ann.token)}}).AnswerCode, 0);
    EXPECT_EQ(w.Ask(ann2, 226, {{255, Value("mine")}}).AnswerCode, -3);
    now += 100000;
    w.world.Tick();
    // Expired tokens are gone from memory too.
    EXPECT_LE(w.world.TokenCount(), w.world.ClientCount());
}

TEST(RoomRoles, GameServerRefusesIntrudersAndWritesOfOthers)
{
    World w;
    auto& ann = w.Add();
    auto& bo = w.Add();
    auto& eve = w.Add();
    ASSERT_EQ(w.IntoRoom(ann, 227, "r", {{248, Table({{Value(uint8_t(255)), Value(uint8_t(3))}})}}), 1);
    ASSERT_EQ(w.IntoRoom(bo, 226, "r"), 2);
    // Eve holds a seat (a token from the master) before the room closes.
    ASSERT_EQ(w.Ask(eve, 230, {{224, Value("app")}}).AnswerCode, 0);
    ASSERT_EQ(w.Ask(eve, 230, {{221, Value(eve.token)}}).AnswerCode, 0);
    ASSERT_EQ(w.Ask(eve, 226, {{255, Value("r")}}).AnswerCode, 0);
    ASSERT_EQ(w.Ask(eve, 230, {{221, Value(eve.token)}}).AnswerCode, 0);

    struct Case
    {
        const char* name;
        World::Client* who;
        Realtime::ParameterTable params;
        int16_t code;
    };
    const Case cases[] = {
        {"another's player properties", &bo, {{251, Table({{Value("score"), Value(int32_t(9))}})}, {254, Value(int32_t(1))}}, -3},
        {"own player properties", &bo, {{251, Table({{Value("score"), Value(int32_t(9))}})}, {254, Value(int32_t(2))}}, 0},
        {"a room setting by a guest", &bo, {{251, Table({{Value(uint8_t(253)), Value(false)}})}}, -3},
        {"the master role taken by a guest", &bo, {{251, Table({{Value(uint8_t(248)), Value(int32_t(2))}})}}, -3},
        {"a custom room property by a guest", &bo, {{251, Table({{Value("turn"), Value(int32_t(1))}})}}, 0},
        {"the master client writes a player's", &ann, {{251, Table({{Value("team"), Value(int32_t(1))}})}, {254, Value(int32_t(2))}}, 0},
        {"the master client closes the room", &ann, {{251, Table({{Value(uint8_t(253)), Value(false)}})}}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.Ask(*c.who, 252, c.params).AnswerCode, c.code) << c.name;
    // The room closed while Eve's token was on its way: the game server refuses her.
    EXPECT_EQ(w.Ask(eve, 226, {{255, Value("r")}}).AnswerCode, 32764);

    // A second connection of a user already in the room is refused.
    auto& again = w.Add();
    ASSERT_EQ(w.Ask(again, 230, {{224, Value("app")}, {225, Value("user2")}}).AnswerCode, 0);
    World fresh;
    auto& one = fresh.Add();
    auto& two = fresh.Add();
    auto& twin = fresh.Add();
    fresh.IntoRoom(one, 227, "duel");
    Realtime::ParameterTable sameUser{{224, Value("app")}, {225, Value("same")}};
    ASSERT_EQ(fresh.Ask(two, 230, sameUser).AnswerCode, 0);
    ASSERT_EQ(fresh.Ask(twin, 230, sameUser).AnswerCode, 0);
    for (auto* client : {&two, &twin})
    {
        ASSERT_EQ(fresh.Ask(*client, 230, {{221, Value(client->token)}}).AnswerCode, 0);
        ASSERT_EQ(fresh.Ask(*client, 226, {{255, Value("duel")}}).AnswerCode, 0);
        ASSERT_EQ(fresh.Ask(*client, 230, {{221, Value(client->token)}}).AnswerCode, 0);
    }
    EXPECT_EQ(fresh.Ask(two, 226, {}).AnswerCode, 0);
    EXPECT_EQ(fresh.Ask(twin, 226, {}).AnswerCode, 32746);
}

TEST(RoomRoles, EventCacheIsBoundedAndUnwritableContentRefused)
{
    RoomRoleSettings settings = TestSettings();
    settings.maxCachedEventsPerActor = 5;
    settings.maxCachedEventsPerRoom = 8;
    World w(settings);
    auto& a = w.Add();
    auto& b = w.Add();
    w.IntoRoom(a, 227, "r");
    w.IntoRoom(b, 226, "r");
    int cachedByA = 0;
    for (int i = 0; i < 20; ++i)
        cachedByA += w.Ask(a, 253, {{244, Value(uint8_t(3))}, {247, Value(uint8_t(4))}, {245, Value(int32_t(i))}}).AnswerCode == 0;
    EXPECT_EQ(cachedByA, 5);
    int cachedByB = 0;
    for (int i = 0; i < 20; ++i)
        cachedByB += w.Ask(b, 253, {{244, Value(uint8_t(3))}, {247, Value(uint8_t(4))}, {245, Value(int32_t(i))}}).AnswerCode == 0;
    EXPECT_EQ(cachedByB, 3);
    // Content that can't be written again (a typed array of nulls, which the reader no
    // longer makes but the world is not to pass on either): refused, nobody gets it.
    b.events.clear();
    auto arrays = Realtime::ArrayValue::Of('*');
    EXPECT_EQ(w.Ask(a, 253, {{244, Value(uint8_t(3))}, {245, Value(arrays)}}).AnswerCode, -6);
    EXPECT_TRUE(b.events.empty());
    EXPECT_EQ(w.Ask(a, 252, {{251, Table({{Value("x"), Value(arrays)}})}}).AnswerCode, -6);
    EXPECT_TRUE(b.events.empty());
}

// The cache's byte caps, per sender and per room: events of a kilobyte each.
TEST(RoomRoles, EventCacheIsBoundedInBytes)
{
    struct Case
    {
        const char* name;
        int64_t perActor, perRoom;
        int cachedByA, cachedByB;
    };
    const Case cases[] = {
        {"sender's bytes", 4500, 1 << 20, 4, 4},
        {"room's bytes", 1 << 20, 8500, 8, 0},
        {"both", 4500, 6500, 4, 2},
    };
    for (const Case& c : cases)
    {
        RoomRoleSettings settings = TestSettings();
        settings.maxCachedBytesPerActor = c.perActor;
        settings.maxCachedBytesPerRoom = c.perRoom;
        World w(settings);
        auto& a = w.Add();
        auto& b = w.Add();
        w.IntoRoom(a, 227, "r");
        w.IntoRoom(b, 226, "r");
        const Value kilobyte(Value::Bytes(1000, 0x17));
        int cached[2] = {0, 0};
        for (int who = 0; who < 2; ++who)
            for (int i = 0; i < 20; ++i)
                cached[who] += w.Ask(who == 0 ? a : b, 253, {{244, Value(uint8_t(3))}, {247, Value(uint8_t(4))}, {245, kilobyte}}).AnswerCode == 0;
        EXPECT_EQ(cached[0], c.cachedByA) << c.name;
        EXPECT_EQ(cached[1], c.cachedByB) << c.name;
    }
}

// Every operation, on the master server and in a room, with each parameter one that
// can't be written back: an answer that can be sent, and the room plays on.
TEST(RoomRoles, EveryOperationWithParametersThatCannotBeWrittenBack)
{
    const uint8_t operations[] = {218, 219, 220, 222, 225, 226, 227, 228, 229, 230, 231, 248, 252, 253, 254, 100};
    const uint8_t keys[] = {1, 2, 206, 208, 209, 210, 215, 221, 224, 225, 231, 233, 238, 239, 240, 244, 245, 246, 247, 248, 249,
        250, 251, 252, 253, 254, 255};
    const Value arrays(Realtime::ArrayValue::Of('*'));
    const Value unwritable[] = {arrays, Table({{Value("x"), arrays}}), Table({{Value(uint8_t(253)), arrays}})};
    Realtime::TypeCodedSerializer serializer;
    for (const uint8_t op : operations)
    {
        for (const uint8_t key : keys)
        {
            for (const Value& value : unwritable)
            {
                World w;
                auto& ann = w.Add();
                auto& bo = w.Add();
                auto& cid = w.Add();
                w.IntoRoom(ann, 227, "r");
                w.IntoRoom(bo, 226, "r");
                w.ToMaster(cid);
                for (auto* who : {&cid, &ann})
                {
                    Realtime::ParameterTable params{{key, value}};
                    if (op == 253 && key != 244)
                        params.Set(244, Value(uint8_t(1)));
                    const OpResponse answer = w.Ask(*who, op, params);
                    Realtime::ByteStream out;
                    EXPECT_NO_THROW(serializer.WriteOpResponse(out, answer, false))
                        << int(op) << " with key " << int(key) << (who == &ann ? " in the room" : " on the master");
                }
                // Bo is still in the room and hears Ann.
                bo.events.clear();
                w.Ask(ann, 253, {{244, Value(uint8_t(9))}, {245, Value(int32_t(1))}});
                const bool heard = !bo.events.empty() && bo.events.back().EventCode == 9;
                EXPECT_TRUE(heard || op == 254) << int(op) << " with key " << int(key);
            }
        }
    }
}

// A token for a room that filled after its seat expired: the game server refuses it too.
TEST(RoomRoles, GameServerRefusesAJoinPastTheMaximum)
{
    int64_t now = 1000;
    RoomRoleSettings settings = TestSettings(&now);
    settings.tokenLifetimeMs = 10000;
    settings.reservationLifetimeMs = 2000;
    World w(settings);
    auto& ann = w.Add();
    auto& bo = w.Add();
    auto& eve = w.Add();
    ASSERT_EQ(w.IntoRoom(ann, 227, "r", {{248, Table({{Value(uint8_t(255)), Value(uint8_t(2))}})}}), 1);
    w.ToMaster(eve);
    ASSERT_EQ(w.Ask(eve, 226, {{255, Value("r")}}).AnswerCode, 0);
    const std::string seat = eve.token;
    now += 2500;
    w.world.Tick();
    ASSERT_EQ(w.IntoRoom(bo, 226, "r"), 2);
    ASSERT_EQ(w.Ask(eve, 230, {{221, Value(seat)}}).AnswerCode, 0);
    EXPECT_EQ(w.Ask(eve, 226, {{255, Value("r")}}).AnswerCode, 32765);
}

namespace
{
// A client of the service over the in-memory network, keeping the last token it was given.
struct FacadeClient : Realtime::PeerListener
{
    Realtime::PeerFacade facade{Realtime::TransportProtocol::ReliableUdp};
    std::string token;
    int32_t actor = 0;
    int16_t lastCode = -1;

    void DebugOutput(Realtime::PeerDebugLevel, const std::string&) override {}
    void OperationAnswered(const OpResponse& response) override
    {
        lastCode = response.AnswerCode;
        if (const auto* t = response.Params.Get(221).TryGet<std::string>())
            token = *t;
        if (const auto* a = response.Params.Get(254).TryGet<int32_t>())
            actor = *a;
    }
    void StatusReported(int32_t) override {}
    void EventArrived(const EventRecord& event) override
    {
        if (const auto* t = event.Params.Get(221).TryGet<std::string>(); t && event.EventCode == 223)
            token = *t;
    }
};

void Settle(MemoryDatagramNetwork& network, std::vector<std::unique_ptr<FacadeClient>>& clients)
{
    for (int round = 0, quiet = 0; round < 200 && quiet < 3; ++round)
    {
        for (auto& client : clients)
        {
            for (int i = 0; i < 64 && client->facade.DispatchIncoming(); ++i)
            {
            }
            for (int i = 0; i < 64 && client->facade.SendOutgoing(); ++i)
            {
            }
        }
        quiet = network.Pump() == 0 ? quiet + 1 : 0;
    }
}

// The client's operation, once the network has settled: its answer's code.
int16_t Ask(MemoryDatagramNetwork& network, std::vector<std::unique_ptr<FacadeClient>>& clients, FacadeClient& client, uint8_t code,
            Realtime::ParameterTable params)
{
    client.lastCode = -1;
    client.facade.SendOperation(code, &params, true, 0, true);
    Settle(network, clients);
    return client.lastCode;
}

// A new encrypted connection of the client to the service (the last one closed first).
void Reconnect(MemoryDatagramNetwork& network, std::vector<std::unique_ptr<FacadeClient>>& clients, FacadeClient& client)
{
    if (client.facade.GetPeerState() != Realtime::PeerConnectionState::Offline)
    {
        client.facade.Disconnect();
        Settle(network, clients);
    }
    ASSERT_TRUE(client.facade.Connect(MemoryDatagramNetwork::kServiceAddress, "app"));
    Settle(network, clients);
    ASSERT_TRUE(client.facade.StartEncryption());
    Settle(network, clients);
    ASSERT_TRUE(client.facade.EncryptionAvailable());
}
}

// Dropping the service with players still in a room: each session leaving wakes the
// others with its leave event, and that must not reach the worker's lists once gone.
TEST(RoomRoles, AServiceDroppedWithPlayersInTheirRoom)
{
    RoomRoleSettings settings = TestSettings();
    auto network = std::make_unique<MemoryDatagramNetwork>(settings);
    std::vector<std::unique_ptr<FacadeClient>> clients;
    for (int i = 0; i < 3; ++i)
    {
        clients.push_back(std::make_unique<FacadeClient>());
        clients.back()->facade.Listener = clients.back().get();
        network->Attach(clients.back()->facade);
    }
    auto ask = [&](FacadeClient& client, uint8_t code, Realtime::ParameterTable params) { return Ask(*network, clients, client, code, params); };
    auto connect = [&](FacadeClient& client) { Reconnect(*network, clients, client); };
    for (size_t i = 0; i < clients.size(); ++i)
    {
        FacadeClient& client = *clients[i];
        const uint8_t code = i == 0 ? 227 : 226;
        connect(client);
        EXPECT_EQ(ask(client, 230, {{224, Value("app")}, {225, Value("player" + std::to_string(i))}}), 0);
        connect(client);
        EXPECT_EQ(ask(client, 230, {{221, Value(client.token)}}), 0);
        EXPECT_EQ(ask(client, code, {{255, Value("r")}}), 0);
        connect(client);
        EXPECT_EQ(ask(client, 230, {{221, Value(client.token)}}), 0);
        EXPECT_EQ(ask(client, code, {}), 0);
        EXPECT_EQ(client.actor, static_cast<int32_t>(i + 1));
    }
    // The clients go without a word (their links first, as a process would end), then the service.
    for (auto& client : clients)
        client->facade.Listener = nullptr;
    clients.clear();
    network.reset();
}

// Visits as players make them, 60 batches of 20 of each kind: a whole visit (name
// server, master, a room on the game server, a cached event, gone) to a room one
// player holds all along or to rooms of their own, one whose join finds no room, and
// one that stops at the master server. Nothing is kept per visit: what grows, with
// visits to the held room only, are spare blocks kept for reuse (the reliable
// transport's spare commands among them, 256 a thread with buffers of up to 2 kB),
// which fill over the first few hundred visits and then hold; after them the memory
// is flat, and the player who stays is still heard. The figure is the memory the
// engine's allocators hand out after each batch.
TEST(RoomRoles, VisitsLeaveNothingBehind)
{
    enum class Visit
    {
        HeldRoom,
        OwnRooms,
        NoSuchRoom,
        MasterOnly,
    };
    const struct
    {
        Visit visit;
        const char* what;
    } kinds[] = {{Visit::HeldRoom, "to the held room"}, {Visit::OwnRooms, "to rooms of their own"},
        {Visit::NoSuchRoom, "to a room that is not there"}, {Visit::MasterOnly, "to the master server only"}};
    constexpr int kBatches = 60;
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.what);
        int64_t clock = 1000;
        RoomRoleSettings settings = TestSettings(&clock);
        auto network = std::make_unique<MemoryDatagramNetwork>(settings);
        std::vector<std::unique_ptr<FacadeClient>> clients;
        auto add = [&] {
            clients.push_back(std::make_unique<FacadeClient>());
            clients.back()->facade.Listener = clients.back().get();
            network->Attach(clients.back()->facade);
            return clients.back().get();
        };
        auto ask = [&](FacadeClient& client, uint8_t code, Realtime::ParameterTable params) { return Ask(*network, clients, client, code, params); };
        auto connect = [&](FacadeClient& client) { Reconnect(*network, clients, client); };
        // Name server, master; then, unless `masterOnly`, the room: the master's answer
        // code for it, and on success the game server's.
        auto visit = [&](FacadeClient& client, const std::string& user, uint8_t code, const std::string& room, bool masterOnly) {
            connect(client);
            EXPECT_EQ(ask(client, 230, {{224, Value("app")}, {225, Value(user)}}), 0);
            connect(client);
            EXPECT_EQ(ask(client, 230, {{221, Value(client.token)}}), 0);
            if (masterOnly)
                return int16_t(0);
            const int16_t master = ask(client, code, {{255, Value(room)}});
            if (master != 0)
                return master;
            connect(client);
            EXPECT_EQ(ask(client, 230, {{221, Value(client.token)}}), 0);
            EXPECT_EQ(ask(client, code, {}), 0) << user;
            return int16_t(0);
        };
        FacadeClient& host = *add();
        ASSERT_EQ(0, visit(host, "host", 227, "home", false));
        std::vector<size_t> held;
        for (int batch = 0; batch < kBatches; ++batch)
        {
            std::vector<FacadeClient*> visitors;
            for (int i = 0; i < 20; ++i)
                visitors.push_back(add());
            for (int i = 0; i < 20; ++i)
            {
                const std::string user = "v" + std::to_string(batch) + "-" + std::to_string(i);
                const std::string own = "r" + std::to_string(batch) + "-" + std::to_string(i / 2);
                switch (kind.visit)
                {
                    case Visit::HeldRoom: EXPECT_EQ(0, visit(*visitors[i], user, 226, "home", false)); break;
                    // Even ones make the room the next one joins.
                    case Visit::OwnRooms: EXPECT_EQ(0, visit(*visitors[i], user, i % 2 == 0 ? 227 : 226, own, false)); break;
                    case Visit::NoSuchRoom: EXPECT_EQ(32758, visit(*visitors[i], user, 226, "nowhere", false)); break;
                    case Visit::MasterOnly: EXPECT_EQ(0, visit(*visitors[i], user, 0, "", true)); break;
                }
                if (kind.visit == Visit::HeldRoom || kind.visit == Visit::OwnRooms)
                {
                    EXPECT_EQ(ask(*visitors[i], 253, {{244, Value(uint8_t(7))}, {245, Value(user)}, {247, Value(uint8_t(4))}}), 0);
                }
            }
            for (FacadeClient* visitor : visitors)
                visitor->facade.Disconnect();
            Settle(*network, clients);
            std::erase_if(clients, [&](const std::unique_ptr<FacadeClient>& c) {
                return std::find(visitors.begin(), visitors.end(), c.get()) != visitors.end();
            });
            // Past every token's and seat's lifetime.
            clock += settings.tokenLifetimeMs + settings.reservationLifetimeMs;
            for (int i = 0; i < 3; ++i)
            {
                network->Pump();
                Settle(*network, clients);
            }
            EXPECT_EQ(1u, network->ServiceSide().SessionCount()) << "batch " << batch;
            EXPECT_EQ(1u, network->ServiceSide().RoomCount()) << "batch " << batch;
            EXPECT_EQ(1u, network->ServiceSide().TokenCount()) << "batch " << batch;
            // The service's alone: the link's free datagram buffers grow to the longest
            // datagrams each has carried, at no fixed pace.
            held.push_back(GetMemoryManager().GetTotalAllocatedMemory() - network->SpareBytes());
        }
        std::string figures;
        for (size_t bytes : held)
            figures += std::to_string(bytes / 1024) + " ";
        std::printf("memory handed out after each batch of 20 visits %s (kB): %s\n", kind.what, figures.c_str());
        // No more than the spare commands' bound in all, and flat once it is reached: under
        // 10 bytes a visit over the last 400 visits.
        EXPECT_LT(double(held.back()) - double(held[0]), 256.0 * 2048 + 64 * 1024) << figures;
        EXPECT_LT(double(held.back()) - double(held[kBatches - 21]), 10.0 * 20 * 20) << figures;
        EXPECT_EQ(ask(host, 253, {{244, Value(uint8_t(8))}}), 0) << "the host plays on";
        for (auto& client : clients)
            client->facade.Listener = nullptr;
        clients.clear();
        network.reset();
    }
}

namespace
{
// Set on the thread whose next clock reading is to wait.
thread_local bool t_StallHere = false;
}

TEST(RoomRoles, AWorkerHeldUpInOneRoomHoldsUpNoOther)
{
    // The master's join of room "slow" reads the clock with that room locked; the reading waits
    // until released, as a worker would that was preempted there. Room "quick" plays meanwhile.
    std::promise<void> stalled, release;
    std::shared_future<void> released = release.get_future().share();
    RoomRoleSettings settings = TestSettings();
    settings.clock = [&] {
        if (t_StallHere)
        {
            t_StallHere = false;
            stalled.set_value();
            released.wait();
        }
        return int64_t(1000);
    };
    World w(settings);
    auto& host = w.Add();
    auto& guest = w.Add();
    auto& a = w.Add();
    auto& b = w.Add();
    w.IntoRoom(host, 227, "slow");
    w.ToMaster(guest);
    w.IntoRoom(a, 227, "quick");
    w.IntoRoom(b, 226, "quick");
    a.events.clear();
    b.events.clear();

    auto held = std::async(std::launch::async, [&] {
        t_StallHere = true;
        return w.Ask(guest, 226, {{255, Value("slow")}}).AnswerCode;
    });
    const bool stalledThere = stalled.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!stalledThere)
        release.set_value();
    ASSERT_TRUE(stalledThere);
    auto play = std::async(std::launch::async, [&] {
        for (int i = 0; i < 3; ++i)
        {
            w.Ask(a, 253, {{244, Value(uint8_t(5))}, {245, Value(int32_t(i))}});
            w.Ask(b, 253, {{244, Value(uint8_t(5))}, {245, Value(int32_t(i))}});
        }
    });
    const bool played = play.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    release.set_value();
    play.get();
    EXPECT_TRUE(played) << "room quick waited for room slow";
    EXPECT_EQ(held.get(), 0);
    for (auto* client : {&a, &b})
    {
        ASSERT_EQ(client->events.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(client->events[i].Params.Get(245), Value(int32_t(i)));
    }
}

TEST(RoomRoles, RoomsPlayOnSeveralThreadsWhileOthersComeAndGo)
{
    // Each room's two players raise numbered events on a thread of their own while another
    // thread creates, joins, queries and leaves rooms and the clock sweeps: every event
    // arrives once and in order. (Under the thread sanitizer: no race between them.)
    constexpr int kRooms = 4, kEvents = 300;
    World w;
    std::vector<std::pair<World::Client*, World::Client*>> pairs;
    for (int r = 0; r < kRooms; ++r)
    {
        auto& first = w.Add();
        auto& second = w.Add();
        const std::string name = "room" + std::to_string(r);
        w.IntoRoom(first, 227, name);
        w.IntoRoom(second, 226, name);
        first.events.clear();
        second.events.clear();
        pairs.emplace_back(&first, &second);
    }
    auto& comer = w.Add();
    auto& asker = w.Add();
    w.ToMaster(asker);
    std::atomic<bool> done{false};
    std::thread churn([&] {
        for (int i = 0; i < 30 || !done; ++i)
        {
            const std::string name = "churn" + std::to_string(i % 3);
            w.IntoRoom(comer, 226, name, {{215, Value(uint8_t(1))}});
            w.Ask(comer, 253, {{244, Value(uint8_t(6))}, {247, Value(uint8_t(4))}});
            w.Ask(asker, 222, {{1, Value(ArrayValue::Of('s', {Value("user1"), Value("nobody")}))}});
            w.Ask(asker, 225, {});
            w.Ask(comer, 254, {});
            w.world.Tick();
        }
    });
    std::vector<std::thread> players;
    for (auto& [first, second] : pairs)
        players.emplace_back([&, first = first, second = second] {
            for (int i = 0; i < kEvents; ++i)
                for (World::Client* sender : {first, second})
                    EXPECT_EQ(w.Ask(*sender, 253, {{244, Value(uint8_t(5))}, {245, Value(int32_t(i))}}).AnswerCode, 0);
        });
    for (auto& player : players)
        player.join();
    done = true;
    churn.join();
    for (auto& [first, second] : pairs)
        for (World::Client* receiver : {first, second})
        {
            std::vector<Value> got;
            for (const EventRecord& event : receiver->events)
                if (event.EventCode == 5)
                    got.push_back(event.Params.Get(245));
            std::vector<Value> sent;
            for (int i = 0; i < kEvents; ++i)
                sent.emplace_back(int32_t(i));
            EXPECT_EQ(got, sent);
        }
}
