// Operation answers and events as the rooms layer's networking peer receives
// them from the service (after the client's framing): the first byte picks an
// answer or an event, the rest is its body. The peer sits inside a room of three
// players; whatever arrives is handled or refused with an error, never read past
// its end.
#include "Fuzz/FuzzTarget.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetworkPeer.h"
#include "Network/Realtime/Protocol/TypeCodedSerializer.h"

using namespace RoomLayer;
using Realtime::Value;

namespace
{
// Puts the peer straight into the joined state by writing its fields, with no connection or
// handshake. The local player is actor 1 and the others are 2 and 3; the seeds below are built
// around these numbers.
std::unique_ptr<RoomNetworkPeer> PeerInRoom(RoomNetworkConfig& config)
{
    auto peer = std::make_unique<RoomNetworkPeer>(config, "fuzz", Realtime::TransportProtocol::ReliableUdp);
    peer->server = ServerRole::Game;
    peer->SetState(NetworkClientState::InRoom);
    peer->activeRoom = std::make_shared<JoinedRoom>(std::string("room"), nullptr);
    peer->activeRoom->IsLocalClientInside = true;
    // The local player takes number 1 here, so the next line adds just the two others.
    peer->ChangeLocalActorNumber(1);
    peer->AddMissingActors({2, 3});
    // Actor 1 is both the local player and the master, so a leave event for actor 1 touches both
    // roles at once.
    peer->activeRoom->SetMasterClientId(1);
    // A friend request of two names is left pending, so that a friend answer has something to be
    // matched with. The answer-friends seed carries two results for it.
    peer->friendQuery = TextList{"a", "b"};
    peer->fetchingFriends = true;
    return peer;
}
}

// Config, peer and serializer are made anew for each input, so changes one input makes to the room
// do not carry over to the next.
SEDGE_FUZZ_TARGET(RoomAnswers)
{
    if (size < 1)
        return 0;
    RegisterRoomValueTypes();
    // Log output is dropped while the peer runs, and the earlier sink is kept to be put back at
    // the end.
    const LogSink previous = SetLogSink([](LogLevel, const std::string&) {});
    RoomNetworkConfig config;
    // Empty receivers, so that there is a listener of each kind to call when the peer reports
    // something.
    config.EventReceived.push_back([](uint8_t, const Value&, int32_t) {});
    config.CallbackReceivers.push_back([](NetworkCallback, const CallbackArguments&) {});
    auto peer = PeerInRoom(config);
    Realtime::TypeCodedSerializer serializer;
    // The size check above keeps this length from going below zero. An input of one byte gives an
    // empty body.
    Realtime::ByteStream in(data + 1, static_cast<int32_t>(size - 1));
    // A record is read completely before the peer sees it, so one that fails to parse never
    // reaches the handlers. Just SerializerError counts as a refusal; an exception of another type
    // leaves the target.
    try
    {
        // Only the lowest bit counts: 0, 2 and 4 all mean an answer, 1 and 3 an event.
        if (data[0] & 1)
            peer->EventArrived(serializer.ReadEventRecord(in));
        else
            peer->OperationAnswered(serializer.ReadOpResponse(in));
    }
    catch (const Realtime::SerializerError&)
    {
    }
    // The peer goes before the sink is restored, so whatever its teardown logs is dropped too.
    peer.reset();
    SetLogSink(previous);
    return 0;
}

// Each seed is written by the same serializer the target reads with, behind the selector byte that
// leads to the matching branch.
SEDGE_FUZZ_SEEDS(RoomAnswers)
{
    RegisterRoomValueTypes();
    Realtime::TypeCodedSerializer serializer;
    auto table = [](std::initializer_list<std::pair<Value, Value>> entries) {
        auto t = std::make_shared<Realtime::KeyValueTable>();
        for (const auto& [k, v] : entries)
            t->SetItem(k, v);
        return t;
    };
    auto ints = [](std::vector<int32_t> n) { return Value(Realtime::ArrayValue::Of('i', std::vector<Value>(n.begin(), n.end()))); };
    auto texts = [](std::vector<std::string> n) { return Value(Realtime::ArrayValue::Of('s', std::vector<Value>(n.begin(), n.end()))); };
    // Selector 0 has its lowest bit clear, so the target reads the rest with ReadOpResponse.
    auto answer = [&](const char* name, Realtime::OpResponse response) {
        Realtime::ByteStream out(0);
        out.WriteByte(0);
        serializer.WriteOpResponse(out, response, false);
        const auto bytes = out.CopyBytes();
        write(name, bytes.data(), bytes.size());
    };
    // The counterpart for events: selector 1 leads to ReadEventRecord.
    auto event = [&](const char* name, Realtime::EventRecord record) {
        Realtime::ByteStream out(0);
        out.WriteByte(1);
        serializer.WriteEventRecord(out, record, false);
        const auto bytes = out.CopyBytes();
        write(name, bytes.data(), bytes.size());
    };
    // The answer disagrees with the prepared room on purpose of coverage: it gives number 4 where
    // the peer holds 1, and its actor list has 4 but lacks 3.
    Realtime::OpResponse join;
    join.OpCode = RoomOpCode::JoinRoom;
    join.Params.Set(RoomParamKey::ActorList, ints({1, 2, 4}));
    join.Params.Set(RoomParamKey::ActorNr, Value(int32_t(4)));
    join.Params.Set(RoomParamKey::GameProperties, Value(table({{Value(uint8_t(255)), Value(uint8_t(2))}, {Value(uint8_t(248)), Value(int32_t(1))}})));
    // Nested tables: the outer key is an actor number as an int, the inner key a byte.
    join.Params.Set(RoomParamKey::PlayerProperties,
        Value(table({{Value(int32_t(1)), Value(table({{Value(uint8_t(255)), Value("Ann")}}))}})));
    answer("answer-join", join);
    Realtime::OpResponse friends;
    friends.OpCode = RoomOpCode::FriendQuery;
    friends.Params.Set(1, Value(Realtime::ArrayValue::Of('o', {Value(true), Value(false)})));
    friends.Params.Set(2, texts({"room", ""}));
    answer("answer-friends", friends);
    // Two regions but one address, so the arrays differ in length.
    Realtime::OpResponse regions;
    regions.OpCode = RoomOpCode::RegionList;
    regions.Params.Set(RoomParamKey::Region, texts({"eu", "us"}));
    regions.Params.Set(RoomParamKey::ServerAddress, texts({"127.0.0.1:1"}));
    answer("answer-regions-short", regions);
    // A nonzero answer code with a text and no parameters.
    Realtime::OpResponse auth;
    auth.OpCode = RoomOpCode::Authenticate;
    auth.AnswerCode = 32755;
    auth.AnswerText = "refused";
    answer("answer-auth-refused", auth);

    // Actor 5 is new to the room, and the list names it beside the three already there.
    Realtime::EventRecord arrive;
    arrive.EventCode = RoomEventCode::ActorJoin;
    arrive.Params.Set(RoomParamKey::ActorNr, Value(int32_t(5)));
    arrive.Params.Set(RoomParamKey::PlayerProperties, Value(table({{Value(uint8_t(255)), Value("Eve")}})));
    arrive.Params.Set(RoomParamKey::ActorList, ints({1, 2, 3, 5}));
    event("event-join", arrive);
    // The actor leaving is number 1, the peer's own and the current master, and actor 2 is named
    // as successor.
    Realtime::EventRecord leave;
    leave.EventCode = RoomEventCode::ActorLeave;
    leave.Params.Set(RoomParamKey::ActorNr, Value(int32_t(1)));
    leave.Params.Set(RoomParamKey::NewMasterClient, Value(int32_t(2)));
    event("event-leave", leave);
    Realtime::EventRecord props;
    props.EventCode = RoomEventCode::PropertiesChanged;
    props.Params.Set(RoomParamKey::TargetActor, Value(int32_t(2)));
    props.Params.Set(RoomParamKey::Properties, Value(table({{Value("score"), Value(int32_t(3))}})));
    props.Params.Set(RoomParamKey::ActorNr, Value(int32_t(2)));
    event("event-properties", props);
    Realtime::EventRecord master;
    master.EventCode = RoomEventCode::MasterAssignment;
    master.Params.Set(RoomParamKey::EventContent, Value(table({{Value(uint8_t(1)), Value(int32_t(3))}})));
    master.Params.Set(RoomParamKey::ActorNr, Value(int32_t(1)));
    event("event-master", master);
    // The code is a bare number here, not one of the RoomEventCode names, and the content is a
    // plain int, not a table.
    Realtime::EventRecord game;
    game.EventCode = 7;
    game.Params.Set(RoomParamKey::EventContent, Value(int32_t(9)));
    game.Params.Set(RoomParamKey::ActorNr, Value(int32_t(2)));
    event("event-game", game);
    // Names and both counts have two entries, the kinds one, so walking them by the name count
    // would overrun the kinds.
    Realtime::EventRecord lobby;
    lobby.EventCode = RoomEventCode::LobbyCounts;
    lobby.Params.Set(RoomParamKey::LobbyName, texts({"a", "b"}));
    lobby.Params.Set(RoomParamKey::LobbyKind, Value(Realtime::ArrayValue::Of('b', {Value(uint8_t(0))})));
    lobby.Params.Set(RoomParamKey::PeerCount, ints({1, 2}));
    lobby.Params.Set(RoomParamKey::RoomCount, ints({1, 2}));
    event("event-lobby-short", lobby);
}
