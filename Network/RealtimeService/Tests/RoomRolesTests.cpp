// The service's room roles without sockets: each client is a push that records
// the events it would be sent.
#include "Network/RealtimeService/RoomRoles.h"

#include "Network/Realtime/Protocol/TypeCodedSerializer.h"

#include <gtest/gtest.h>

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

    // Name server, master server, then the room on the game server; the actor number.
    int32_t IntoRoom(Client& client, uint8_t joinCode, const std::string& room, Realtime::ParameterTable extra = {})
    {
        EXPECT_EQ(Ask(client, 230, {{224, Value("app")}}).AnswerCode, 0);
        EXPECT_EQ(Ask(client, 230, {{221, Value(client.token)}}).AnswerCode, 0);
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
    // Content that reads but can't be written again (an array of arrays): refused, nobody gets it.
    b.events.clear();
    auto arrays = Realtime::ArrayValue::Of('a');
    EXPECT_EQ(w.Ask(a, 253, {{244, Value(uint8_t(3))}, {245, Value(arrays)}}).AnswerCode, -6);
    EXPECT_TRUE(b.events.empty());
    EXPECT_EQ(w.Ask(a, 252, {{251, Table({{Value("x"), Value(arrays)}})}}).AnswerCode, -6);
    EXPECT_TRUE(b.events.empty());
}
