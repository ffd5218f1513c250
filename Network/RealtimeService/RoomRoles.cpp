#include "Network/RealtimeService/RoomRoles.h"

#include "Network/Realtime/Support/SupportRoutines.h"

#include <algorithm>

namespace RealtimeService
{
using namespace Realtime;

namespace
{
// Operation codes and keys the rooms layer uses.
namespace Op
{
constexpr uint8_t ServerSettings = 218, RegionList = 220, FriendQuery = 222, JoinRandom = 225, Join = 226, Create = 227,
                  ExitLobby = 228, EnterLobby = 229, Authenticate = 230, AuthenticateOnce = 231, GroupChange = 248,
                  SetProperties = 252, RaiseEvent = 253, Leave = 254, WebCall = 219;
}
namespace Key
{
constexpr uint8_t EncryptionData = 192, EncryptionMode = 193;
constexpr uint8_t FriendIds = 1, FriendRooms = 2, Region = 210, Token = 221, ApplicationId = 224, UserId = 225,
                  Address = 230, ExpectedValues = 231, GroupsAdd = 238, GroupsRemove = 239, Group = 240, Code = 244,
                  Data = 245, Recipients = 246, Cache = 247, GameProps = 248, PlayerProps = 249, Properties = 251,
                  Actors = 252, TargetActor = 253, Actor = 254, RoomName = 255, JoinMode = 215, Inactive = 233, Master = 203,
                  WebMessage = 206, WebResult = 207, WebParameters = 208, WebPath = 209;
}
namespace Code
{
constexpr int16_t InvalidOperation = -2, NotAuthorized = -3, Refused = 32752, AuthRejected = 32755, GameFull = 32765,
                  GameClosed = 32764, GameExists = 32766, GameMissing = 32758, NoMatch = 32760, InvalidArgs = -6;
}
namespace Ev
{
constexpr uint8_t Leave = 254, Join = 255, Properties = 253;
}

enum class Role
{
    None,
    Name,
    Master,
    Game,
};

struct Grant
{
    Role role = Role::Master;
    std::string userId;
    std::string room;
    // Datagram encryption's two secrets, handed out by the name server (empty: none).
    std::vector<uint8_t> secret;
    std::vector<uint8_t> hmacSecret;
};

struct Client
{
    EventPush push;
    bool tcp = false;
    Role role = Role::None;
    std::string userId;
    std::string room;
    int32_t actor = 0;
    bool inLobby = false;
    std::set<uint8_t> groups;
    std::vector<uint8_t> secret;
    std::vector<uint8_t> hmacSecret;
};

struct CachedEvent
{
    int32_t sender;
    EventRecord event;
};

struct Room
{
    std::string name;
    std::shared_ptr<KeyValueTable> properties = std::make_shared<KeyValueTable>();
    std::map<int32_t, int64_t> actors; // actor -> client
    std::map<int32_t, std::shared_ptr<KeyValueTable>> actorProperties;
    int32_t nextActor = 1;
    int32_t master = 0;
    uint8_t maxPlayers = 0;
    bool open = true;
    bool visible = true;
    // Reserved by the master server before the first actor arrives.
    int pendingJoins = 0;
    std::vector<CachedEvent> cache;
};

std::shared_ptr<KeyValueTable> TableOf(const Value& value)
{
    const auto* table = value.TryGet<std::shared_ptr<KeyValueTable>>();
    return table && *table ? *table : nullptr;
}

// A typed entry of a table under a one-byte key; null when absent or of another kind.
template<class T>
const T* Entry(const KeyValueTable& table, uint8_t key)
{
    const Value* value = table.Find(Value(key));
    return value ? value->TryGet<T>() : nullptr;
}

std::string TextOf(const Value& value)
{
    const auto* text = value.TryGet<std::string>();
    return text ? *text : std::string();
}

std::vector<uint8_t> NewSecret()
{
    std::vector<uint8_t> secret(32);
    SecureRandomBytes(secret.data(), secret.size());
    return secret;
}

// The encryption data of an authentication answer: mode 10 and the two secrets.
Value DatagramEncryptionData(const std::vector<uint8_t>& secret, const std::vector<uint8_t>& hmacSecret)
{
    auto data = std::make_shared<KeyValueTable>();
    data->SetItem(Value(uint8_t(0)), Value(uint8_t(10)));
    data->SetItem(Value(uint8_t(1)), Value(secret));
    data->SetItem(Value(uint8_t(2)), Value(hmacSecret));
    return Value(std::move(data));
}

std::string NewToken()
{
    uint8_t bytes[16];
    SecureRandomBytes(bytes, sizeof(bytes));
    static const char* kHex = "0123456789abcdef";
    std::string token;
    for (uint8_t b : bytes)
    {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

Value IntArray(const std::vector<int32_t>& numbers)
{
    return Value(ArrayValue::Of('i', std::vector<Value>(numbers.begin(), numbers.end())));
}
}

struct RoomWorld::Impl
{
    std::map<int64_t, Client> clients;
    std::map<std::string, Grant> tokens;
    std::map<std::string, Room> rooms;
    int64_t nextClient = 1;
    int32_t nextUser = 1;
    int32_t nextRoom = 1;

    std::vector<int32_t> ActorList(const Room& room) const
    {
        std::vector<int32_t> list;
        for (const auto& entry : room.actors)
            list.push_back(entry.first);
        return list;
    }

    // Events wait until the answer of the operation that caused them is queued.
    std::vector<std::pair<int64_t, EventRecord>> deferred;

    void Push(int64_t clientId, const EventRecord& event) { deferred.emplace_back(clientId, event); }

    void Flush()
    {
        auto events = std::move(deferred);
        deferred.clear();
        for (const auto& [clientId, event] : events)
        {
            auto it = clients.find(clientId);
            if (it != clients.end() && it->second.push)
                it->second.push(event);
        }
    }

    void ToRoom(const Room& room, const EventRecord& event, int32_t except = 0)
    {
        for (const auto& [actor, clientId] : room.actors)
            if (actor != except)
                Push(clientId, event);
    }

    void LeaveRoom(Client& client)
    {
        auto it = rooms.find(client.room);
        if (it == rooms.end() || client.actor == 0)
        {
            client.room.clear();
            client.actor = 0;
            return;
        }
        Room& room = it->second;
        const int32_t leaving = client.actor;
        room.actors.erase(leaving);
        room.actorProperties.erase(leaving);
        // The events the leaver cached go with it.
        room.cache.erase(std::remove_if(room.cache.begin(), room.cache.end(),
                             [&](const CachedEvent& cached) { return cached.sender == leaving; }),
            room.cache.end());
        if (room.master == leaving)
            room.master = room.actors.empty() ? 0 : room.actors.begin()->first;
        EventRecord event;
        event.EventCode = Ev::Leave;
        event.Params.Set(Key::Actor, Value(leaving));
        event.Params.Set(Key::Inactive, Value(false));
        event.Params.Set(Key::Master, Value(room.master));
        ToRoom(room, event);
        client.room.clear();
        client.actor = 0;
        if (room.actors.empty() && room.pendingJoins <= 0)
            rooms.erase(it);
    }
};

RoomWorld::RoomWorld(RoomRoleSettings settings) : m_Impl(std::make_unique<Impl>()), m_Settings(std::move(settings)) {}
RoomWorld::~RoomWorld() = default;

int64_t RoomWorld::AddClient(EventPush push, bool tcp)
{
    const int64_t id = m_Impl->nextClient++;
    m_Impl->clients[id].push = std::move(push);
    m_Impl->clients[id].tcp = tcp;
    return id;
}

void RoomWorld::RemoveClient(int64_t clientId)
{
    auto it = m_Impl->clients.find(clientId);
    if (it == m_Impl->clients.end())
        return;
    m_Impl->LeaveRoom(it->second);
    m_Impl->clients.erase(it);
    m_Impl->Flush();
}

ConnectGrant RoomWorld::AcceptConnectToken(int64_t clientId, const std::string& token)
{
    ConnectGrant result;
    result.answer.OpCode = Op::AuthenticateOnce;
    auto found = m_Impl->clients.find(clientId);
    auto grant = m_Impl->tokens.find(token);
    if (found == m_Impl->clients.end() || grant == m_Impl->tokens.end())
    {
        result.answer.AnswerCode = Code::AuthRejected;
        result.answer.AnswerText = "unknown token";
        return result;
    }
    Client& client = found->second;
    client.role = grant->second.role;
    client.userId = grant->second.userId;
    client.room = grant->second.role == Role::Game ? grant->second.room : std::string();
    client.secret = grant->second.secret;
    client.hmacSecret = grant->second.hmacSecret;
    result.accepted = true;
    result.answer.Params.Set(Key::Token, Value(grant->first));
    result.answer.Params.Set(Key::UserId, Value(client.userId));
    if (!client.tcp)
    {
        result.secret = client.secret;
        result.hmacSecret = client.hmacSecret;
    }
    return result;
}

void RoomWorld::FlushEvents() { m_Impl->Flush(); }

size_t RoomWorld::RoomCount() const { return m_Impl->rooms.size(); }

OpResponse RoomWorld::Answer(int64_t clientId, const OpRequest& request, bool encrypted)
{
    Impl& w = *m_Impl;
    OpResponse response;
    response.OpCode = request.OpCode;
    auto found = w.clients.find(clientId);
    if (found == w.clients.end())
    {
        response.AnswerCode = Code::InvalidOperation;
        return response;
    }
    Client& client = found->second;
    const ParameterTable& p = request.Params;
    // The next server is reached over the transport this client uses.
    const std::string& address = client.tcp && !m_Settings.tcpAddress.empty() ? m_Settings.tcpAddress : m_Settings.address;
    auto fail = [&](int16_t code, const char* text) {
        response.AnswerCode = code;
        response.AnswerText = text;
        return response;
    };

    switch (request.OpCode)
    {
        case Op::Authenticate:
        case Op::AuthenticateOnce:
        {
            // Secrets travel only encrypted.
            if (!encrypted)
                return fail(Code::AuthRejected, "authentication must be encrypted");
            const Value* token = p.Find(Key::Token);
            if (token)
            {
                auto grant = w.tokens.find(TextOf(*token));
                if (grant == w.tokens.end())
                    return fail(Code::AuthRejected, "unknown token");
                client.role = grant->second.role;
                client.userId = grant->second.userId;
                client.room = grant->second.role == Role::Game ? grant->second.room : std::string();
                client.secret = grant->second.secret;
                client.hmacSecret = grant->second.hmacSecret;
                response.Params.Set(Key::Token, Value(grant->first));
                return response;
            }
            const std::string app = TextOf(p.Get(Key::ApplicationId));
            if (!m_Settings.applicationIds.empty() &&
                std::find(m_Settings.applicationIds.begin(), m_Settings.applicationIds.end(), app) == m_Settings.applicationIds.end())
                return fail(Code::AuthRejected, "unknown application id");
            client.role = Role::Name;
            client.userId = TextOf(p.Get(Key::UserId));
            if (client.userId.empty())
                client.userId = "user" + std::to_string(w.nextUser++);
            const std::string issued = NewToken();
            Grant& granted = w.tokens[issued];
            granted = Grant{Role::Master, client.userId, {}, {}, {}};
            // Datagram encryption (mode 10) on the servers after this one: the secrets go
            // to the client in this answer, which travels encrypted, and with the token to
            // the servers it connects to next.
            const Value* modeValue = p.Find(Key::EncryptionMode);
            const uint8_t* mode = modeValue ? modeValue->TryGet<uint8_t>() : nullptr;
            if (request.OpCode == Op::AuthenticateOnce && mode && *mode == 10 && !client.tcp)
            {
                granted.secret = NewSecret();
                granted.hmacSecret = NewSecret();
                response.Params.Set(Key::EncryptionData, DatagramEncryptionData(granted.secret, granted.hmacSecret));
            }
            response.Params.Set(Key::Token, Value(issued));
            response.Params.Set(Key::UserId, Value(client.userId));
            response.Params.Set(Key::Address, Value(address));
            return response;
        }
        case Op::RegionList:
        {
            std::vector<Value> codes, addresses;
            for (const std::string& region : m_Settings.regions)
            {
                codes.emplace_back(region);
                addresses.emplace_back(address);
            }
            response.Params.Set(Key::Region, Value(ArrayValue::Of('s', codes)));
            response.Params.Set(Key::Address, Value(ArrayValue::Of('s', addresses)));
            return response;
        }
        default:
            break;
    }

    if (client.role == Role::None || client.role == Role::Name)
        return fail(Code::NotAuthorized, "not authenticated");

    if (request.OpCode == Op::WebCall)
    {
        // On the master and game servers alike; the answer echoes the path.
        const auto* path = p.Get(Key::WebPath).TryGet<std::string>();
        if (!path)
            return fail(Code::InvalidArgs, "a web call needs a path");
        if (!m_Settings.webService)
            return fail(Code::InvalidOperation, "no web service for this application");
        const WebCallAnswer answer = m_Settings.webService(*path, p.Get(Key::WebParameters));
        response.Params.Set(Key::WebPath, Value(*path));
        response.Params.Set(Key::WebResult, Value(answer.resultCode));
        if (answer.data)
            response.Params.Set(Key::WebParameters, Value(answer.data));
        if (!answer.message.empty())
            response.Params.Set(Key::WebMessage, Value(answer.message));
        return response;
    }

    if (client.role == Role::Master)
    {
        switch (request.OpCode)
        {
            case Op::ServerSettings: return response;
            case Op::EnterLobby: client.inLobby = true; return response;
            case Op::ExitLobby: client.inLobby = false; return response;
            case Op::FriendQuery:
            {
                std::vector<Value> online, rooms;
                if (const auto* ids = p.Get(Key::FriendIds).TryGet<std::shared_ptr<ArrayValue>>(); ids && *ids)
                    for (const Value& id : (*ids)->items)
                    {
                        std::string room;
                        bool on = false;
                        for (const auto& entry : w.clients)
                            if (entry.second.userId == TextOf(id) && entry.second.role != Role::None)
                            {
                                on = true;
                                room = entry.second.room;
                            }
                        online.emplace_back(on);
                        rooms.emplace_back(room);
                    }
                response.Params.Set(Key::FriendIds, Value(ArrayValue::Of('o', online)));
                response.Params.Set(Key::FriendRooms, Value(ArrayValue::Of('s', rooms)));
                return response;
            }
            case Op::Create:
            case Op::Join:
            case Op::JoinRandom:
            {
                std::string name = TextOf(p.Get(Key::RoomName));
                if (request.OpCode == Op::JoinRandom)
                {
                    const auto expected = TableOf(p.Get(Key::GameProps));
                    name.clear();
                    for (auto& [roomName, room] : w.rooms)
                    {
                        const size_t count = room.actors.size() + static_cast<size_t>(room.pendingJoins);
                        if (!room.open || (room.maxPlayers && count >= room.maxPlayers))
                            continue;
                        bool match = true;
                        if (expected)
                            for (const auto& [key, value] : *expected)
                            {
                                if (key == Value(uint8_t(255)))
                                    match = match && value == Value(room.maxPlayers);
                                else
                                    match = match && room.properties->GetItem(key) == value;
                            }
                        if (match)
                        {
                            name = roomName;
                            break;
                        }
                    }
                    if (name.empty())
                        return fail(Code::NoMatch, "no match found");
                }
                else if (request.OpCode == Op::Create)
                {
                    if (name.empty())
                        name = "room" + std::to_string(w.nextRoom++);
                    if (w.rooms.count(name))
                        return fail(Code::GameExists, "a room of that name exists");
                    w.rooms[name].name = name;
                }
                else
                {
                    const bool createIfMissing = p.Get(Key::JoinMode) == Value(uint8_t(1));
                    auto it = w.rooms.find(name);
                    if (it == w.rooms.end())
                    {
                        if (!createIfMissing || name.empty())
                            return fail(Code::GameMissing, "no room of that name");
                        w.rooms[name].name = name;
                    }
                    else
                    {
                        Room& room = it->second;
                        const size_t count = room.actors.size() + static_cast<size_t>(room.pendingJoins);
                        if (!room.open)
                            return fail(Code::GameClosed, "the room is closed");
                        if (room.maxPlayers && count >= room.maxPlayers)
                            return fail(Code::GameFull, "the room is full");
                    }
                }
                ++w.rooms[name].pendingJoins;
                const std::string issued = NewToken();
                w.tokens[issued] = Grant{Role::Game, client.userId, name, client.secret, client.hmacSecret};
                response.Params.Set(Key::Token, Value(issued));
                response.Params.Set(Key::Address, Value(address));
                response.Params.Set(Key::RoomName, Value(name));
                return response;
            }
            default: return fail(Code::InvalidOperation, "not an operation of the master server");
        }
    }

    // The game server.
    auto roomIt = w.rooms.find(client.room);
    if (roomIt == w.rooms.end())
        return fail(Code::GameMissing, "the room is gone");
    Room& room = roomIt->second;
    switch (request.OpCode)
    {
        case Op::Create:
        case Op::Join:
        {
            if (client.actor != 0)
                return fail(Code::InvalidOperation, "already in the room");
            --room.pendingJoins;
            if (room.actors.empty() && room.nextActor == 1)
            {
                // The first arrival sets the room up from its options.
                if (const auto game = TableOf(p.Get(Key::GameProps)))
                {
                    for (const auto& [key, value] : *game)
                        room.properties->SetItem(key, value);
                    if (const auto* max = Entry<uint8_t>(*game, 255))
                        room.maxPlayers = *max;
                    if (const auto* open = Entry<bool>(*game, 253))
                        room.open = *open;
                }
            }
            const int32_t actor = room.nextActor++;
            client.actor = actor;
            room.actors[actor] = clientId;
            auto props = TableOf(p.Get(Key::PlayerProps));
            room.actorProperties[actor] = props ? std::make_shared<KeyValueTable>(*props) : std::make_shared<KeyValueTable>();
            if (room.master == 0)
                room.master = actor;
            room.properties->SetItem(Value(uint8_t(248)), Value(room.master));

            auto players = std::make_shared<KeyValueTable>();
            for (const auto& [number, table] : room.actorProperties)
                players->SetItem(Value(number), Value(table));
            response.Params.Set(Key::Actors, IntArray(w.ActorList(room)));
            response.Params.Set(Key::Actor, Value(actor));
            response.Params.Set(Key::GameProps, Value(std::make_shared<KeyValueTable>(*room.properties)));
            response.Params.Set(Key::PlayerProps, Value(players));

            EventRecord join;
            join.EventCode = Ev::Join;
            join.Params.Set(Key::Actor, Value(actor));
            join.Params.Set(Key::PlayerProps, Value(room.actorProperties[actor]));
            join.Params.Set(Key::Actors, IntArray(w.ActorList(room)));
            w.ToRoom(room, join);
            // The room's cached events, for the one who arrived.
            for (const CachedEvent& cached : room.cache)
                w.Push(clientId, cached.event);
            return response;
        }
        case Op::Leave:
            w.LeaveRoom(client);
            return response;
        case Op::SetProperties:
        {
            const auto props = TableOf(p.Get(Key::Properties));
            if (!props)
                return fail(Code::InvalidArgs, "no properties");
            const Value* actorValue = p.Find(Key::Actor);
            const int32_t* target = actorValue ? actorValue->TryGet<int32_t>() : nullptr;
            std::shared_ptr<KeyValueTable> into = room.properties;
            if (target)
            {
                auto it = room.actorProperties.find(*target);
                if (it == room.actorProperties.end())
                    return fail(Code::InvalidArgs, "no such actor");
                into = it->second;
            }
            if (const auto expected = TableOf(p.Get(Key::ExpectedValues)))
                for (const auto& [key, value] : *expected)
                    if (into->GetItem(key) != value)
                        return fail(Code::Refused, "expected values differ");
            for (const auto& [key, value] : *props)
            {
                if (value.IsNull())
                    into->Remove(key);
                else
                    into->SetItem(key, value);
            }
            if (!target)
            {
                if (const auto* open = Entry<bool>(*props, 253))
                    room.open = *open;
                if (const auto* max = Entry<uint8_t>(*props, 255))
                    room.maxPlayers = *max;
                if (const auto* master = Entry<int32_t>(*props, 248); master && room.actors.count(*master))
                    room.master = *master;
            }
            EventRecord event;
            event.EventCode = Ev::Properties;
            event.Params.Set(Key::TargetActor, Value(target ? *target : 0));
            event.Params.Set(Key::Properties, Value(std::make_shared<KeyValueTable>(*props)));
            event.Params.Set(Key::Actor, Value(client.actor));
            w.ToRoom(room, event);
            return response;
        }
        case Op::RaiseEvent:
        {
            const uint8_t* code = p.Get(Key::Code).TryGet<uint8_t>();
            if (!code)
                return fail(Code::InvalidArgs, "no event code");
            EventRecord event;
            event.EventCode = *code;
            if (const Value* data = p.Find(Key::Data))
                event.Params.Set(Key::Data, *data);
            event.Params.Set(Key::Actor, Value(client.actor));
            const uint8_t cache = p.Get(Key::Cache).TryGet<uint8_t>() ? p.Get(Key::Cache).Get<uint8_t>() : 0;
            if (cache == 6)
            {
                // Removal: events of that code (0: any) cached by the named actors (by default the
                // sender; 0 names the room's own), whose content holds every entry of a filter table.
                std::vector<int32_t> senders{client.actor};
                if (const auto* targets = p.Get(Key::Actors).TryGet<std::shared_ptr<ArrayValue>>(); targets && *targets)
                {
                    senders.clear();
                    for (const Value& t : (*targets)->items)
                        if (const auto* actor = t.TryGet<int32_t>())
                            senders.push_back(*actor);
                }
                const auto* filterValue = p.Get(Key::Data).TryGet<std::shared_ptr<KeyValueTable>>();
                const KeyValueTable* filter = filterValue ? filterValue->get() : nullptr;
                auto matches = [&](const CachedEvent& c) {
                    if (*code != 0 && c.event.EventCode != *code)
                        return false;
                    if (std::find(senders.begin(), senders.end(), c.sender) == senders.end())
                        return false;
                    if (filter == nullptr)
                        return true;
                    const auto* data = c.event.Params.Get(Key::Data).TryGet<std::shared_ptr<KeyValueTable>>();
                    if (!data || !*data)
                        return false;
                    for (const auto& [key, value] : *filter)
                    {
                        const Value* held = (*data)->Find(key);
                        if (held == nullptr || !(*held == value))
                            return false;
                    }
                    return true;
                };
                room.cache.erase(std::remove_if(room.cache.begin(), room.cache.end(), matches), room.cache.end());
                return response;
            }
            if (cache == 7)
            {
                // Removal of what actors who left had cached; the event itself goes to nobody.
                room.cache.erase(std::remove_if(room.cache.begin(), room.cache.end(),
                                     [&](const CachedEvent& c) { return c.sender != 0 && room.actors.count(c.sender) == 0; }),
                    room.cache.end());
                return response;
            }
            if (cache == 4 || cache == 5)
                room.cache.push_back({cache == 5 ? 0 : client.actor, event});
            const uint8_t group = p.Get(Key::Group).TryGet<uint8_t>() ? p.Get(Key::Group).Get<uint8_t>() : 0;
            auto wants = [&](int32_t actor) {
                if (group == 0)
                    return true;
                auto c = w.clients.find(room.actors[actor]);
                return c != w.clients.end() && c->second.groups.count(group) > 0;
            };
            if (const auto* targets = p.Get(Key::Actors).TryGet<std::shared_ptr<ArrayValue>>(); targets && *targets)
            {
                for (const Value& t : (*targets)->items)
                    if (const auto* actor = t.TryGet<int32_t>(); actor && room.actors.count(*actor) && wants(*actor))
                        w.Push(room.actors[*actor], event);
                return response;
            }
            const uint8_t recipients = p.Get(Key::Recipients).TryGet<uint8_t>() ? p.Get(Key::Recipients).Get<uint8_t>() : 0;
            for (const auto& [actor, other] : room.actors)
            {
                const bool to = recipients == 1 ? true : recipients == 2 ? actor == room.master : actor != client.actor;
                if (to && wants(actor))
                    w.Push(other, event);
            }
            return response;
        }
        case Op::GroupChange:
        {
            auto apply = [&](uint8_t key, bool add) {
                const auto* groups = p.Get(key).TryGet<std::shared_ptr<ArrayValue>>();
                if (!groups || !*groups)
                    return;
                if ((*groups)->items.empty())
                {
                    if (!add)
                        client.groups.clear();
                    return;
                }
                for (const Value& g : (*groups)->items)
                    if (const auto* number = g.TryGet<uint8_t>())
                        add ? (void)client.groups.insert(*number) : (void)client.groups.erase(*number);
            };
            apply(Key::GroupsRemove, false);
            apply(Key::GroupsAdd, true);
            return response;
        }
        default: return fail(Code::InvalidOperation, "not an operation of the game server");
    }
}
}
