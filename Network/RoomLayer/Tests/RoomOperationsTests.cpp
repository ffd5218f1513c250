/*
 * Checks which operation, parameter keys and send flags each room request produces, without a
 * network. RecordingPeer replaces the sending end of RoomOperationsPeer: requests pass through the
 * real building code and end up in its lists, either as a parameter table or as finished bytes.
 * The tests then compare the sorted keys and chosen values, and for refused requests check that
 * nothing was recorded. The last test sends the same event both ways and requires equal bytes. No
 * answers arrive, so the listener methods other than the debug output do nothing.
 */
#include "Network/RoomLayer/RoomOperations.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomPlayer.h"
#include "Network/RoomLayer/ServerSettings.h"

#include <gtest/gtest.h>

using namespace RoomLayer;
using Realtime::ArrayValue;
using Realtime::KeyValueTable;
using Realtime::ParameterTable;
using Realtime::Value;

namespace
{
// Keeps every operation instead of queuing it on a transport.
struct RecordingPeer : RoomOperationsPeer, Realtime::PeerListener
{
    struct Sent
    {
        uint8_t code;
        ParameterTable params;
        // Tells a null table from an empty one, which the copied params alone cannot do: both
        // would look empty.
        bool hadParams, reliable, encrypt;
        uint8_t channel;
    };
    std::vector<Sent> sent;
    std::vector<std::pair<Realtime::PeerDebugLevel, std::string>> debug;
    // The answer of EncryptionReady. Tests set it to false to act as a link that has no encryption
    // yet.
    bool encryption = true;

    struct Written
    {
        std::vector<uint8_t> bytes;
        bool reliable;
        uint8_t channel;
    };
    std::vector<Written> written;

    explicit RecordingPeer(Realtime::TransportProtocol protocol = Realtime::TransportProtocol::ReliableUdp)
        : RoomOperationsPeer(protocol)
    {
        // The peer is its own listener, so this points into the object itself. A copied or moved
        // peer would still refer to the old one.
        Listener = this;
    }

    bool SendOperation(uint8_t code, const ParameterTable* params, bool reliable, uint8_t channel, bool encrypt) override
    {
        // The table is copied, so a record can still be read after the caller's table has changed
        // or gone.
        sent.push_back({code, params ? *params : ParameterTable(), params != nullptr, reliable, encrypt, channel});
        return true;
    }
    bool SendWrittenOperation(std::span<const std::span<const uint8_t>> parts, bool reliable, uint8_t channel) override
    {
        written.push_back({{}, reliable, channel});
        // The parts are joined in order, so a message handed over in pieces can be compared with
        // one built in a single stream.
        for (const std::span<const uint8_t> part : parts)
            written.back().bytes.insert(written.back().bytes.end(), part.begin(), part.end());
        return true;
    }
    // As the transport does: the bytes after its head go, the stream comes back empty.
    bool SendWrittenMessage(Realtime::ByteStream& message, bool reliable, uint8_t channel) override
    {
        const uint8_t* bytes = message.RawBuffer();
        written.push_back({{bytes + Realtime::TransportPeerBase::kWrittenMessageHead, bytes + message.Length()}, reliable, channel});
        // The emptied stream is part of the contract: a test below checks that its length is 0
        // after the send.
        message.Truncate(0);
        return true;
    }
    bool EncryptionReady() const override { return encryption; }
    // Needs at least one recorded operation. The reference holds until the next one is recorded,
    // since the vector may then move its elements.
    const Sent& Last() const { return sent.back(); }

    void DebugOutput(Realtime::PeerDebugLevel level, const std::string& text) override { debug.emplace_back(level, text); }
    void OperationAnswered(const Realtime::OpResponse&) override {}
    void StatusReported(int32_t) override {}
    void EventArrived(const Realtime::EventRecord&) override {}
};

std::vector<uint8_t> Keys(const ParameterTable& params)
{
    std::vector<uint8_t> keys;
    for (const auto& entry : params)
        keys.push_back(entry.first);
    // Sorted, so that the comparisons do not depend on the order in which the table is walked. The
    // expected lists must therefore be in rising order.
    std::sort(keys.begin(), keys.end());
    return keys;
}

const KeyValueTable& TableAt(const ParameterTable& params, uint8_t key)
{
    // The key must hold a table. The reference stays good for as long as the parameters keep that
    // table, because they share its ownership.
    return *params.Get(key).Get<std::shared_ptr<KeyValueTable>>();
}

KeyValueTable Table(std::initializer_list<std::pair<Value, Value>> entries)
{
    KeyValueTable table;
    for (const auto& [key, value] : entries)
        table.SetItem(key, value);
    return table;
}
}

TEST(RoomOperations, LobbyRequests)
{
    RecordingPeer peer;
    const LobbyRef emptyKind0(std::string(), 0);
    const LobbyRef named(std::string("games"), 2);
    // The default lobby, an unnamed one of kind 0 and a null pointer are the same request. They go
    // out with no table at all rather than an empty one.
    for (const LobbyRef* lobby : {&LobbyRef::DefaultLobby, &emptyKind0, static_cast<const LobbyRef*>(nullptr)})
    {
        peer.SendEnterLobby(lobby);
        EXPECT_EQ(peer.Last().code, RoomOpCode::EnterLobby);
        EXPECT_FALSE(peer.Last().hadParams);
    }
    peer.SendEnterLobby(&named);
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{212, 213}));
    peer.SendExitLobby();
    EXPECT_EQ(peer.Last().code, RoomOpCode::ExitLobby);
    EXPECT_FALSE(peer.Last().hadParams);

    const size_t before = peer.sent.size();
    // A room list can be asked for only in a lobby like the named one. The default kind and null
    // are refused before anything is sent, hence the unchanged count.
    EXPECT_FALSE(peer.SendRoomListQuery(&emptyKind0, std::string("x")));
    EXPECT_FALSE(peer.SendRoomListQuery(nullptr, std::nullopt));
    EXPECT_EQ(peer.sent.size(), before);
    EXPECT_TRUE(peer.SendRoomListQuery(&named, std::nullopt));
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{212, 213, 245}));
    // A missing filter does not drop the key: 245 is sent and holds null.
    EXPECT_TRUE(peer.Last().params.Get(245).IsNull());
}

TEST(RoomOperations, RoomEntryRequestLayouts)
{
    RecordingPeer peer;
    RoomCreationOptions options;
    options.MaxPlayers = 2;
    const KeyValueTable player = Table({{Value("nick"), Value("a")}});
    // An empty lobby kind does not matter here. What separates the two lobbies is that one has a
    // name and the other has none.
    const LobbyRef lobby(std::string("l"), 0);
    const LobbyRef unnamed(std::nullopt, 0);

    struct Case
    {
        const char* name;
        bool create, onGame, createIfMissing, rejoin;
        const LobbyRef* lobby;
        std::vector<uint8_t> keys;
    };
    // The master server gets only what it needs to place the room. The game server also gets the
    // player's 249 and 250, and the option keys 191, 232, 241 and 248 when the room may be
    // created. A plain join leaves the lobby out. An unnamed lobby is dropped by create, but join
    // or create still sends 212 and 213 for it.
    const Case cases[] = {
        {"create on the master server", true, false, false, false, &lobby, {212, 213, 255}},
        {"create on the game server", true, true, false, false, &lobby, {191, 212, 213, 232, 241, 248, 249, 250, 255}},
        {"create with an unnamed lobby", true, false, false, false, &unnamed, {255}},
        {"join on the master server", false, false, false, false, &lobby, {255}},
        {"join on the game server", false, true, false, false, &lobby, {249, 250, 255}},
        {"join or create on the game server", false, true, true, false, &lobby, {191, 212, 213, 215, 232, 241, 248, 249, 250, 255}},
        {"join or create, unnamed lobby", false, false, true, false, &unnamed, {212, 213, 215, 255}},
        {"rejoin", false, false, false, true, nullptr, {215, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RoomEntryRequest request;
        request.RoomName = "room";
        // The request only points at the options, lobby and player properties, so they are
        // declared outside the loop and outlive each send.
        request.Options = &options;
        request.Lobby = c.lobby;
        request.PlayerProperties = &player;
        request.OnGameServer = c.onGame;
        request.CreateIfMissing = c.createIfMissing;
        request.Rejoin = c.rejoin;
        c.create ? peer.SendCreateRoom(request) : peer.SendJoinRoom(request);
        EXPECT_EQ(peer.Last().code, c.create ? RoomOpCode::CreateRoom : RoomOpCode::JoinRoom);
        EXPECT_EQ(Keys(peer.Last().params), c.keys);
    }

    RoomEntryRequest both;
    // With both flags set, 215 carries a single byte of 3 and the lobby pair still goes along. No
    // room name was given, so 255 is missing, and the expected users add 238.
    both.CreateIfMissing = both.Rejoin = true;
    both.Lobby = &lobby;
    both.OnGameServer = false;
    both.ExpectedUsers = TextList{"u1"};
    peer.SendJoinRoom(both);
    EXPECT_EQ(peer.Last().params.Get(215), Value(uint8_t(3)));
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{212, 213, 215, 238}));
}

TEST(RoomOperations, RoomOptions)
{
    struct Case
    {
        const char* name;
        bool cleanUp;
        int32_t s235, s236;
        bool s239, extra;
        int32_t flags;
        std::vector<uint8_t> keys;
    };
    // The flags in 191 add up from bits. The base is 1 and clean-up adds 2, which makes 3.
    // Setting239 and ExtraFlag together add 8 + 16, so the last row gives 3 + 24 = 27. A zero in
    // Setting235 or Setting236 leaves its key out, but -1 is treated differently: it is sent for
    // 235 and not for 236.
    const Case cases[] = {
        {"defaults without clean-up", false, 0, 0, false, false, 1, {191, 232, 241, 248}},
        {"clean-up", true, 0, 0, false, false, 3, {191, 232, 241, 248}},
        {"235 of -1 is sent", false, -1, 0, false, false, 1, {191, 232, 235, 241, 248}},
        {"236 of -1 is not", false, 0, -1, false, false, 1, {191, 232, 241, 248}},
        {"235 and 236 positive", false, 5, 6, false, false, 1, {191, 232, 235, 236, 241, 248}},
        {"239 and the extra flag", true, 0, 0, true, true, 27, {191, 232, 239, 241, 248}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RoomCreationOptions options;
        options.AutoCleanUp = c.cleanUp;
        options.Setting235 = c.s235;
        options.Setting236 = c.s236;
        options.Setting239 = c.s239;
        options.ExtraFlag = c.extra;
        ParameterTable request;
        RoomOperationsPeer::AppendRoomOptions(request, &options);
        EXPECT_EQ(Keys(request), c.keys);
        EXPECT_EQ(request.Get(191), Value(c.flags));
        EXPECT_EQ(request.Get(241), Value(c.cleanUp));
        const KeyValueTable& game = TableAt(request, 248);
        EXPECT_EQ(game.GetItem(Value(uint8_t(253))), Value(true));
        EXPECT_EQ(game.GetItem(Value(uint8_t(254))), Value(true));
        EXPECT_TRUE(game.GetItem(Value(uint8_t(250))).Get<std::shared_ptr<ArrayValue>>()->items.empty());
        // Inside the room's table, 249 follows the clean-up choice and is left out when that is
        // off, while 253, 254 and 250 are there in all rows. No player limit is set in these rows,
        // so 255 is absent.
        EXPECT_EQ(game.ContainsKey(Value(uint8_t(249))), c.cleanUp);
        EXPECT_FALSE(game.ContainsKey(Value(uint8_t(255))));
    }
    ParameterTable request;
    RoomCreationOptions options;
    options.MaxPlayers = 2;
    // Custom properties are merged into the same table as the built-in byte keys. Only the string
    // key gets through; the integer key 3 is dropped.
    options.InitialCustomProperties = std::make_shared<KeyValueTable>(Table({{Value("m"), Value(int32_t(1))}, {Value(int32_t(3)), Value(true)}}));
    RoomOperationsPeer::AppendRoomOptions(request, &options);
    const KeyValueTable& game = TableAt(request, 248);
    EXPECT_EQ(game.GetItem(Value(uint8_t(255))), Value(uint8_t(2)));
    EXPECT_TRUE(game.ContainsKey(Value("m")));
    EXPECT_FALSE(game.ContainsKey(Value(int32_t(3))));
}

TEST(RoomOperations, RandomJoinPropertyAndEventRequests)
{
    RecordingPeer peer;
    RandomJoinRequest random;
    random.ExpectedMaxPlayers = 2;
    peer.SendJoinRandomRoom(random);
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{248}));
    // The player limit is the table's one entry, sent as a byte. Without a limit or properties,
    // the next request has no 248 at all.
    EXPECT_EQ(TableAt(peer.Last().params, 248).Count(), 1u);
    EXPECT_EQ(TableAt(peer.Last().params, 248).GetItem(Value(uint8_t(255))), Value(uint8_t(2)));
    random = RandomJoinRequest();
    random.MatchFillRule = 1;
    random.LobbyFilter = "";
    peer.SendJoinRandomRoom(random);
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{223}));

    const KeyValueTable props = Table({{Value("a"), Value(int32_t(1))}, {Value(uint8_t(9)), Value(int32_t(2))}});
    // Actor number 0 and a null table are both refused before anything is sent.
    EXPECT_FALSE(peer.SendPlayerProperties(0, &props, nullptr, false));
    EXPECT_FALSE(peer.SendPlayerProperties(2, nullptr, nullptr, false));
    const KeyValueTable empty;
    // The empty table of expected values adds no 231, and the last argument adds 234. The room
    // request further down has expected values and a false there, so it carries 231 but no 234,
    // and no 254 because it names no actor.
    EXPECT_TRUE(peer.SendPlayerProperties(2, &props, &empty, true));
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{234, 250, 251, 254}));
    peer.SendPlayerCustomProperties(2, &props);
    // Two properties go in and one comes out: the byte key 9 is removed so that custom properties
    // cannot overwrite built-in ones.
    EXPECT_EQ(TableAt(peer.Last().params, 251).Count(), 1u);
    peer.SendRoomProperties(&props, &props, false);
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{231, 250, 251}));
    peer.SendRoomProperty(253, Value(false));
    EXPECT_EQ(TableAt(peer.Last().params, 251).GetItem(Value(uint8_t(253))), Value(false));

    // Null content and null options leave just the event code. The defaults are no encryption and
    // channel 0.
    peer.SendRoomEvent(7, Value(), false, nullptr);
    EXPECT_EQ(peer.Last().code, RoomOpCode::RaiseEvent);
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{244}));
    EXPECT_FALSE(peer.Last().reliable);
    EXPECT_FALSE(peer.Last().encrypt);
    EXPECT_EQ(peer.Last().channel, 0);
    EventSendOptions options;
    options.CacheMode = EventCaching::AddToRoomCache;
    options.Recipients = EventRecipients::All;
    options.Group = 3;
    options.TargetActorNumbers = std::vector<int32_t>{2};
    options.WebForward = true;
    options.Channel = 1;
    options.EncryptPayload = true;
    peer.SendRoomEvent(7, Value(int32_t(5)), true, &options);
    // The content and five of the options add six keys to 244. Channel and encryption are not in
    // the table: they travel beside it as arguments of SendOperation.
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{234, 240, 244, 245, 246, 247, 252}));
    EXPECT_TRUE(peer.Last().encrypt);
    EXPECT_EQ(peer.Last().channel, 1);
    // An options object can be used again: Reset takes back the cache mode and the actor list set
    // above.
    options.Reset();
    EXPECT_EQ(options.CacheMode, 0);
    EXPECT_FALSE(options.TargetActorNumbers.has_value());

    const size_t before = peer.sent.size();
    // Here true does not mean that something was sent. A request for the value already in force by
    // default counts as done.
    EXPECT_TRUE(peer.SendServerSettings(false));
    EXPECT_EQ(peer.sent.size(), before);
    peer.SendServerSettings(true);
    EXPECT_EQ(peer.Last().code, RoomOpCode::ServerSettings);
    peer.SendLeaveRoom(false);
    // Leaving for good still sends a table, though an empty one. Only a player who may come back
    // adds 233.
    EXPECT_TRUE(peer.Last().params.Empty());
    peer.SendLeaveRoom(true);
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{233}));
    peer.SendFriendQuery(TextList{});
    EXPECT_TRUE(peer.Last().params.Empty());
    const std::vector<uint8_t> add = {1, 2};
    // The null list is left out, so just the groups to add are in the request.
    peer.SendGroupChange(nullptr, &add);
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{238}));
    peer.SendRegionListRequest("app");
    EXPECT_TRUE(peer.Last().encrypt);
}

TEST(RoomOperations, AuthenticationLayouts)
{
    RecordingPeer peer;
    AuthenticationData auth(std::string("user"));
    auth.AuthKind = 3;
    auth.AddAuthParameter("name", "a b&c");
    auth.SetAuthBody(std::optional<std::string>("body"));
    ASSERT_TRUE(peer.SendAuthentication("app", "1.0", &auth, std::string("eu"), true));
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{210, 211, 214, 216, 217, 220, 224, 225}));
    EXPECT_TRUE(peer.Last().encrypt);
    // The values are percent-encoded so that a space or an ampersand cannot break the query apart:
    // "a b&c" becomes "a%20b%26c".
    EXPECT_EQ(peer.Last().params.Get(216), Value("name=a%20b%26c"));

    auth.AuthToken = "";
    peer.SendAuthentication("app", "1.0", &auth, std::string("eu"), false);
    // Once a token is set it stands in for everything else: 221 is the only key left, although the
    // same id, version, provider data and region are passed in.
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{221}));
    EXPECT_TRUE(peer.Last().encrypt);

    AuthenticationData plain;
    // No region, provider or user is given, so the keys of the first request that carry them are
    // missing. 193 and 195 are specific to this operation.
    peer.SendAuthenticationOnce("app", "1.0", &plain, std::nullopt, 10, 1);
    EXPECT_EQ(peer.Last().code, RoomOpCode::AuthenticateOnce);
    EXPECT_EQ(Keys(peer.Last().params), (std::vector<uint8_t>{193, 195, 220, 224}));
    EXPECT_EQ(peer.Last().params.Get(195), Value(uint8_t(0)));
}

// Tokens and credentials never travel in the clear: without an encrypted link
// both authentications refuse and send nothing.
TEST(RoomOperations, AuthenticationWithoutEncryptionSendsNothing)
{
    struct Case
    {
        const char* name;
        bool once;
        std::optional<std::string> token;
        uint8_t kind;
    };
    // Both operations run with and without a token. The kinds 255 and 3 also cover a login with no
    // provider, so the refusal does not depend on what the login contains.
    const Case cases[] = {
        {"token", false, std::string("secret-token"), 255},
        {"provider", false, std::nullopt, 3},
        {"no provider", false, std::nullopt, 255},
        {"once with a token", true, std::string("secret-token"), 255},
        {"once with a provider", true, std::nullopt, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingPeer peer;
        peer.encryption = false;
        AuthenticationData auth(std::string("user"));
        auth.AuthToken = c.token;
        auth.AuthKind = c.kind;
        const bool sent = c.once ? peer.SendAuthenticationOnce("app", "1", &auth, std::nullopt, 0, 0)
                                 : peer.SendAuthentication("app", "1", &auth, std::nullopt, false);
        EXPECT_FALSE(sent);
        EXPECT_TRUE(peer.sent.empty());
        // The refusal may be explained in the debug output, but that text must not repeat the
        // token.
        for (const auto& line : peer.debug)
            EXPECT_EQ(line.second.find("secret-token"), std::string::npos);
    }
}

TEST(RoomOperations, AnswerRecords)
{
    AuthenticationData auth;
    auth.AddAuthParameter("k", "v");
    auth.AddAuthParameter("x y", "~z");
    // Pairs are joined with an ampersand in the order they were added. Names are encoded as well
    // as values, and the tilde stays as it is.
    EXPECT_EQ(auth.AuthQuery, "k=v&x%20y=~z");
    auth.SetAuthBody(std::optional<std::string>(""));
    EXPECT_TRUE(auth.AuthBody.IsNull());
    auth.AuthToken = "hidden";
    // The text form is made for logs, so the token must not show up in it.
    EXPECT_EQ(auth.ToText().find("hidden"), std::string::npos);

    FriendStatus status{"f", true, std::string("")};
    EXPECT_FALSE(status.InRoom());
    status.RoomName = "r";
    EXPECT_TRUE(status.InRoom());

    Realtime::OpResponse answer;
    answer.Params.Set(209, Value("path"));
    answer.Params.Set(207, Value(uint8_t(1)));
    answer.Params.Set(208, Value(std::make_shared<KeyValueTable>(Table({{Value("a"), Value(int32_t(1))}}))));
    answer.Params.Set(206, Value(int32_t(4)));
    const WebCallResult result(answer);
    EXPECT_EQ(result.Path, "path");
    EXPECT_EQ(result.ResultCode, 1);
    ASSERT_NE(result.Data, nullptr);
    EXPECT_FALSE(result.Message.has_value());
    // An answer without 207 is not an error; the result code then reads -1.
    EXPECT_EQ(WebCallResult(Realtime::OpResponse()).ResultCode, -1);
    // The type is strict. The same number 1 is accepted as a byte above but throws as a 32-bit
    // integer.
    answer.Params.Set(207, Value(int32_t(1)));
    EXPECT_THROW(WebCallResult result2(answer), PropertyTypeError);
    EXPECT_TRUE(LobbyRef::DefaultLobby.IsDefault());
}

TEST(RoomOperations, AnEventWhoseContentIsBytesGoesOutAsItsTableWouldBeWritten)
{
    // A transport that takes written operations gets the message the table path's table serialises to;
    // options only the table path writes keep it; a transport without written operations keeps it always.
    // Content written in place after the operation's room goes as the same message.
    RecordingPeer udp;
    RecordingPeer tcp(Realtime::TransportProtocol::FramedTcp);
    // The content is already serialised. Both peers share this one object, so a difference in the
    // output can come only from the path taken.
    auto content = std::make_shared<Realtime::EncodedValue>();
    content->bytes = {'h', 0, 1, 'b', 10, 'i', 0, 0, 1, 44};
    struct Row
    {
        const char* name;
        EventSendOptions options;
        bool hasOptions, reliable, written;
    };
    std::vector<Row> rows = {{"no options", {}, false, false, true}, {"default options", {}, true, true, true}};
    // Builds a reliable row from default options changed by one function. The last argument says
    // whether the byte path is expected to take it.
    const auto row = [&](const char* name, auto set, bool written) {
        Row made{name, {}, true, true, written};
        set(made.options);
        rows.push_back(made);
    };
    row("cached", [](EventSendOptions& o) { o.CacheMode = EventCaching::AddToRoomCache; }, true);
    row("recipients", [](EventSendOptions& o) { o.Recipients = EventRecipients::All; }, true);
    row("group", [](EventSendOptions& o) { o.Group = 3; }, true);
    row("all three on channel 1", [](EventSendOptions& o) {
        o.CacheMode = EventCaching::RemoveFromRoomCache;
        o.Recipients = EventRecipients::All;
        o.Group = 255;
        o.Channel = 1;
    }, true);
    row("actor list", [](EventSendOptions& o) { o.TargetActorNumbers = std::vector<int32_t>{2, 3}; }, false);
    row("web forward", [](EventSendOptions& o) { o.WebForward = true; }, false);
    row("encrypted", [](EventSendOptions& o) { o.EncryptPayload = true; }, false);
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        // The address of a row's options is taken only now that the list is complete; adding rows
        // could move them.
        const EventSendOptions* options = r.hasOptions ? &r.options : nullptr;
        const size_t writtenBefore = udp.written.size();
        const size_t sentBefore = udp.sent.size();
        // The framed peer goes first. It always records a table, which then serves as the
        // reference for the other peer's bytes.
        ASSERT_TRUE(tcp.SendRoomEvent(9, Value(content), r.reliable, options));
        ASSERT_TRUE(udp.SendRoomEvent(9, Value(content), r.reliable, options));
        EXPECT_TRUE(tcp.written.empty());
        // One of the two counts must grow by one and the other must stand still, so an event that
        // is sent twice or lost is caught.
        ASSERT_EQ(udp.written.size(), writtenBefore + (r.written ? 1 : 0));
        ASSERT_EQ(udp.sent.size(), sentBefore + (r.written ? 0 : 1));
        if (!r.written)
        {
            // For these rows both peers use the table, so equal keys are enough and there are no
            // bytes to compare.
            EXPECT_EQ(Keys(udp.Last().params), Keys(tcp.Last().params));
            continue;
        }
        Realtime::ByteStream expected;
        // The expected message is made by serialising the recorded table with the ordinary writer.
        // The byte path must give the same bytes, or a receiver could tell the two apart.
        Realtime::TypeCodedSerializer().WriteOpRequest(expected, tcp.Last().code, &tcp.Last().params, false);
        EXPECT_EQ(udp.written.back().bytes, expected.CopyBytes());
        EXPECT_EQ(udp.written.back().reliable, tcp.Last().reliable);
        EXPECT_EQ(udp.written.back().channel, tcp.Last().channel);
        // SendWrittenOperation has no encryption argument, so a row that asks for encryption must
        // not get this far.
        EXPECT_FALSE(tcp.Last().encrypt);
        Realtime::ByteStream inPlace;
        // The position is moved ahead first to leave space for the operation's head, which the
        // send fills in. The content then stays where it was written.
        inPlace.SetPosition(RoomOperationsPeer::kWrittenEventHead);
        inPlace.Write(content->bytes.data(), int32_t(content->bytes.size()));
        ASSERT_TRUE(udp.SendWrittenRoomEvent(9, inPlace, r.reliable, options ? *options : EventSendOptions::Default));
        EXPECT_EQ(udp.written.back().bytes, expected.CopyBytes());
        EXPECT_EQ(udp.written.back().reliable, tcp.Last().reliable);
        EXPECT_EQ(udp.written.back().channel, tcp.Last().channel);
        // The stream comes back empty, so a caller who wants to use it again must leave the space
        // for the head once more.
        EXPECT_EQ(inPlace.Length(), 0);
    }
    // Without content there is nothing to raise.
    Realtime::ByteStream headOnly;
    // Only the space for the head is set aside and no content follows, so the call returns false
    // and records nothing.
    headOnly.SetPosition(RoomOperationsPeer::kWrittenEventHead);
    const size_t writtenBefore = udp.written.size();
    EXPECT_FALSE(udp.SendWrittenRoomEvent(9, headOnly, true, EventSendOptions::Default));
    EXPECT_EQ(udp.written.size(), writtenBefore);
}
