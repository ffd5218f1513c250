#include "Network/RealtimeService/RoomRoles.h"

#include "Network/Realtime/Protocol/TypeCodedSerializer.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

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
constexpr int16_t InvalidOperation = -2, NotAuthorized = -3, InvalidArgs = -6, Refused = 32752, AuthRejected = 32755,
                  GameFull = 32765, GameClosed = 32764, GameExists = 32766, GameMissing = 32758, NoMatch = 32760,
                  // Our own: the joining user is in the room already, on another connection.
                  UserInRoom = 32746;
}
namespace Ev
{
constexpr uint8_t Leave = 254, Join = 255, Properties = 253, TokenRefresh = 223;
}
// Built-in room properties.
namespace RoomKey
{
constexpr uint8_t Master = 248, Open = 253, MaxPlayers = 255;
}

// Lists a client may send, bounded so that no request makes the thread loop for long.
constexpr size_t kMaxFriendIds = 512;
constexpr size_t kMaxExpectedProperties = 64;
constexpr int64_t kSweepIntervalMs = 100;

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
    int64_t expires = 0;
};

// Where a UDP client's events go: they are handed over outside the world's lock (which
// guards the rooms, not the sessions' queues), and nothing once the client has left.
struct Mailbox
{
    std::mutex lock;
    bool open = true;
    EventPush push;
};

struct Handover
{
    std::shared_ptr<Mailbox> mailbox;
    EventMessage message;
    bool secret;
};

void HandOver(std::vector<Handover>& events)
{
    for (Handover& event : events)
    {
        std::lock_guard<std::mutex> guard(event.mailbox->lock);
        if (event.mailbox->open)
            event.mailbox->push(event.message, event.secret);
    }
    events.clear();
}

struct Client
{
    // TCP clients' events are pushed under the world's lock, UDP clients' through their mailbox.
    EventPush push;
    std::shared_ptr<Mailbox> mailbox;
    bool tcp = false;
    Role role = Role::None;
    std::string userId;
    std::string room;
    int32_t actor = 0;
    bool inLobby = false;
    std::set<uint8_t> groups;
    std::vector<uint8_t> secret;
    std::vector<uint8_t> hmacSecret;
    // Secrets of the last token it used, for its transport to seal with.
    std::vector<uint8_t> pendingSecret;
    std::vector<uint8_t> pendingHmacSecret;
    // The token handed to it last for its next server, void once it gets another.
    std::string nextToken;
    // The seat its last create or join holds on the master server, and its token.
    std::string reservedRoom;
    std::string gameToken;
    int64_t refreshDue = 0;
};

struct CachedEvent
{
    int32_t sender;
    uint8_t code;
    Value data;
    EventMessage message;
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
    // Seats held for joins on their way to the game server: a token, or a client that
    // used one ("c" and its number), and when the seat is given up.
    std::map<std::string, int64_t> reservations;
    std::vector<CachedEvent> cache;
    int64_t cacheBytes = 0;
    // Per sender: cached events and their bytes.
    std::map<int32_t, std::pair<int32_t, int64_t>> cachedBySender;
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

std::string ClientSeat(int64_t client)
{
    return "c" + std::to_string(client);
}
}

struct RoomWorld::Impl
{
    explicit Impl(const RoomRoleSettings& settings) : settings(settings) {}

    OpResponse AnswerFor(int64_t clientId, const OpRequest& request, bool secure);

    const RoomRoleSettings& settings;
    std::map<int64_t, Client> clients;
    std::unordered_map<std::string, Grant> tokens;
    std::map<std::string, Room> rooms;
    int64_t nextClient = 1;
    int32_t nextUser = 1;
    int32_t nextRoom = 1;
    int64_t nextSweep = 0;
    TypeCodedSerializer serializer;
    ByteStream scratch{256};

    int64_t Now() const
    {
        if (settings.clock)
            return settings.clock();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    std::vector<int32_t> ActorList(const Room& room) const
    {
        std::vector<int32_t> list;
        for (const auto& entry : room.actors)
            list.push_back(entry.first);
        return list;
    }

    // An event as its receivers read it; SerializerError when its content can't be written.
    EventMessage Encode(const EventRecord& event)
    {
        scratch.SetLength(0);
        scratch.SetPosition(0);
        scratch.WriteByte(0xF3);
        scratch.WriteByte(0x04);
        serializer.WriteEventRecord(scratch, event, false);
        return std::make_shared<const std::vector<uint8_t>>(scratch.RawBuffer(), scratch.RawBuffer() + scratch.Length());
    }

    // Whether a value a client gave can be written back to others.
    bool Writable(const Value& value)
    {
        try
        {
            scratch.SetLength(0);
            scratch.SetPosition(0);
            serializer.WriteValue(scratch, value, true);
            return true;
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    // Events wait until the answer of the operation that caused them is queued; each
    // worker's wait apart, so that one flushes only what its own answers caused.
    struct Deferred
    {
        int64_t client;
        EventMessage message;
        bool secret;
    };
    std::unordered_map<std::thread::id, std::vector<Deferred>> deferredByThread;
    std::vector<Deferred>& Deferrals() { return deferredByThread[std::this_thread::get_id()]; }

    // `secret`: the event carries a token, and goes only where it travels encrypted.
    void Push(int64_t clientId, const EventMessage& message, bool secret = false) { Deferrals().push_back({clientId, message, secret}); }

    // The UDP clients' events go into `later`, to be handed over once the lock is let go.
    void Flush(std::vector<Handover>& later)
    {
        std::vector<Deferred>& waiting = Deferrals();
        if (waiting.empty())
            return;
        auto events = std::move(waiting);
        waiting.clear();
        for (const Deferred& event : events)
        {
            auto it = clients.find(event.client);
            if (it == clients.end())
                continue;
            if (it->second.mailbox)
                later.push_back({it->second.mailbox, event.message, event.secret});
            else if (it->second.push)
                it->second.push(event.message, event.secret);
        }
    }

    void ToRoom(const Room& room, const EventMessage& message, int32_t except = 0)
    {
        for (const auto& [actor, clientId] : room.actors)
            if (actor != except)
                Push(clientId, message);
    }

    std::string Issue(Grant grant)
    {
        grant.expires = Now() + settings.tokenLifetimeMs;
        std::string token = NewToken();
        tokens.emplace(token, std::move(grant));
        return token;
    }

    // The client's token for its next server (the master's role): the one before is void.
    std::string IssueNext(Client& client)
    {
        if (!client.nextToken.empty())
            tokens.erase(client.nextToken);
        client.nextToken = Issue(Grant{Role::Master, client.userId, {}, client.secret, client.hmacSecret, 0});
        client.refreshDue = Now() + settings.tokenRefreshMs;
        return client.nextToken;
    }

    void DropReservation(const std::string& roomName, const std::string& key)
    {
        auto it = rooms.find(roomName);
        if (it == rooms.end())
            return;
        it->second.reservations.erase(key);
        RemoveIfUnused(it);
    }

    // A room with nobody in it and no seat held goes.
    void RemoveIfUnused(std::map<std::string, Room>::iterator it)
    {
        if (it->second.actors.empty() && it->second.reservations.empty())
            rooms.erase(it);
    }

    // The client's create or join before this one: its seat and its token are given up.
    void CancelReservation(Client& client)
    {
        if (!client.gameToken.empty())
            tokens.erase(client.gameToken);
        if (!client.reservedRoom.empty())
            DropReservation(client.reservedRoom, client.gameToken);
        client.gameToken.clear();
        client.reservedRoom.clear();
    }

    size_t Occupancy(Room& room)
    {
        const int64_t now = Now();
        for (auto it = room.reservations.begin(); it != room.reservations.end();)
            it = it->second <= now ? room.reservations.erase(it) : std::next(it);
        return room.actors.size() + room.reservations.size();
    }

    void Uncache(Room& room, const std::function<bool(const CachedEvent&)>& drop)
    {
        auto kept = room.cache.begin();
        for (auto it = room.cache.begin(); it != room.cache.end(); ++it)
        {
            if (drop(*it))
            {
                const int64_t bytes = static_cast<int64_t>(it->message->size());
                room.cacheBytes -= bytes;
                auto& sender = room.cachedBySender[it->sender];
                sender.first -= 1;
                sender.second -= bytes;
                if (sender.first <= 0)
                    room.cachedBySender.erase(it->sender);
                continue;
            }
            if (kept != it)
                *kept = std::move(*it);
            ++kept;
        }
        room.cache.erase(kept, room.cache.end());
    }

    void LeaveRoom(int64_t clientId, Client& client)
    {
        auto it = rooms.find(client.room);
        if (it == rooms.end())
        {
            client.room.clear();
            client.actor = 0;
            return;
        }
        Room& room = it->second;
        room.reservations.erase(ClientSeat(clientId));
        if (client.actor == 0)
        {
            client.room.clear();
            RemoveIfUnused(it);
            return;
        }
        const int32_t leaving = client.actor;
        room.actors.erase(leaving);
        room.actorProperties.erase(leaving);
        // The events the leaver cached go with it.
        Uncache(room, [&](const CachedEvent& cached) { return cached.sender == leaving; });
        if (room.master == leaving)
            room.master = room.actors.empty() ? 0 : room.actors.begin()->first;
        EventRecord event;
        event.EventCode = Ev::Leave;
        event.Params.Set(Key::Actor, Value(leaving));
        event.Params.Set(Key::Inactive, Value(false));
        event.Params.Set(Key::Master, Value(room.master));
        ToRoom(room, Encode(event));
        client.room.clear();
        client.actor = 0;
        RemoveIfUnused(it);
    }

    void Sweep()
    {
        const int64_t now = Now();
        for (auto it = tokens.begin(); it != tokens.end();)
            it = it->second.expires <= now ? tokens.erase(it) : std::next(it);
        for (auto it = rooms.begin(); it != rooms.end();)
        {
            auto next = std::next(it);
            Occupancy(it->second);
            RemoveIfUnused(it);
            it = next;
        }
        for (auto& [id, client] : clients)
        {
            if ((client.role != Role::Master && client.role != Role::Game) || client.refreshDue > now)
                continue;
            EventRecord refresh;
            refresh.EventCode = Ev::TokenRefresh;
            refresh.Params.Set(Key::Token, Value(IssueNext(client)));
            Push(id, Encode(refresh), true);
        }
    }
};

RoomWorld::RoomWorld(RoomRoleSettings settings) : m_Settings(std::move(settings)) { m_Impl = std::make_unique<Impl>(m_Settings); }
RoomWorld::~RoomWorld() = default;

int64_t RoomWorld::AddClient(EventPush push, bool tcp)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    const int64_t id = m_Impl->nextClient++;
    Client& client = m_Impl->clients[id];
    if (tcp)
        client.push = std::move(push);
    else
    {
        client.mailbox = std::make_shared<Mailbox>();
        client.mailbox->push = std::move(push);
    }
    client.tcp = tcp;
    return id;
}

void RoomWorld::RemoveClient(int64_t clientId)
{
    std::vector<Handover> later;
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        auto it = m_Impl->clients.find(clientId);
        if (it == m_Impl->clients.end())
            return;
        if (it->second.mailbox)
        {
            // Waits for a hand-over under way; none follows (the session goes once this returns).
            std::lock_guard<std::mutex> closing(it->second.mailbox->lock);
            it->second.mailbox->open = false;
        }
        m_Impl->LeaveRoom(clientId, it->second);
        // Its token for the next server stays: a client leaving for another server uses it there.
        m_Impl->clients.erase(it);
        m_Impl->Flush(later);
    }
    HandOver(later);
}

ConnectGrant RoomWorld::AcceptConnectToken(int64_t, const std::string& token)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    // The init request travels before anything is encrypted: a token seen there is void.
    m_Impl->tokens.erase(token);
    ConnectGrant result;
    result.answer.OpCode = Op::AuthenticateOnce;
    result.answer.AnswerCode = Code::AuthRejected;
    result.answer.AnswerText = "a token is accepted only in an encrypted authentication";
    return result;
}

bool RoomWorld::TakeDatagramSecrets(int64_t clientId, std::vector<uint8_t>& secret, std::vector<uint8_t>& hmacSecret)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    auto it = m_Impl->clients.find(clientId);
    if (it == m_Impl->clients.end() || it->second.pendingSecret.empty() || it->second.pendingHmacSecret.empty())
        return false;
    secret = std::move(it->second.pendingSecret);
    hmacSecret = std::move(it->second.pendingHmacSecret);
    it->second.pendingSecret.clear();
    it->second.pendingHmacSecret.clear();
    return true;
}

void RoomWorld::Tick()
{
    std::vector<Handover> later;
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        const int64_t now = m_Impl->Now();
        if (now < m_Impl->nextSweep)
            return;
        m_Impl->nextSweep = now + kSweepIntervalMs;
        m_Impl->Sweep();
        m_Impl->Flush(later);
    }
    HandOver(later);
}

void RoomWorld::FlushEvents()
{
    std::vector<Handover> later;
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        m_Impl->Flush(later);
    }
    HandOver(later);
}

size_t RoomWorld::RoomCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Impl->rooms.size();
}

size_t RoomWorld::TokenCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Impl->tokens.size();
}

size_t RoomWorld::ClientCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Impl->clients.size();
}

OpResponse RoomWorld::Answer(int64_t clientId, const OpRequest& request, bool secure)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    try
    {
        return m_Impl->AnswerFor(clientId, request, secure);
    }
    catch (const std::exception& error)
    {
        // Whatever a client sent, the service goes on: the operation is refused.
        m_Impl->Deferrals().clear();
        OpResponse response;
        response.OpCode = request.OpCode;
        response.AnswerCode = Code::InvalidOperation;
        response.AnswerText = std::string("the operation can't be handled: ") + error.what();
        return response;
    }
}

OpResponse RoomWorld::Impl::AnswerFor(int64_t clientId, const OpRequest& request, bool secure)
{
    Impl& w = *this;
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
    const std::string& address = client.tcp && !settings.tcpAddress.empty() ? settings.tcpAddress : settings.address;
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
            if (!secure)
                return fail(Code::AuthRejected, "authentication must be encrypted");
            const Value* token = p.Find(Key::Token);
            if (token)
            {
                auto grant = w.tokens.find(TextOf(*token));
                if (grant == w.tokens.end() || grant->second.expires <= w.Now())
                    return fail(Code::AuthRejected, "unknown token");
                // A token is used once.
                const Grant used = std::move(grant->second);
                const std::string usedToken = grant->first;
                w.tokens.erase(grant);
                if (client.actor != 0)
                    w.LeaveRoom(clientId, client);
                client.role = used.role;
                client.userId = used.userId;
                client.room = used.role == Role::Game ? used.room : std::string();
                client.secret = used.secret;
                client.hmacSecret = used.hmacSecret;
                if (!client.tcp)
                {
                    client.pendingSecret = used.secret;
                    client.pendingHmacSecret = used.hmacSecret;
                }
                if (used.role == Role::Game)
                {
                    // The seat the master held for the token is now this client's.
                    auto room = w.rooms.find(used.room);
                    if (room != w.rooms.end())
                    {
                        room->second.reservations.erase(usedToken);
                        room->second.reservations[ClientSeat(clientId)] = w.Now() + settings.reservationLifetimeMs;
                    }
                }
                response.Params.Set(Key::Token, Value(w.IssueNext(client)));
                response.Params.Set(Key::UserId, Value(client.userId));
                return response;
            }
            const std::string app = TextOf(p.Get(Key::ApplicationId));
            if (!settings.applicationIds.empty() &&
                std::find(settings.applicationIds.begin(), settings.applicationIds.end(), app) == settings.applicationIds.end())
                return fail(Code::AuthRejected, "unknown application id");
            client.role = Role::Name;
            client.userId = TextOf(p.Get(Key::UserId));
            if (client.userId.empty())
                client.userId = "user" + std::to_string(w.nextUser++);
            // Datagram encryption (mode 10) on the servers after this one: the secrets go
            // to the client in this answer, which travels encrypted, and with the token to
            // the servers it connects to next.
            const Value* modeValue = p.Find(Key::EncryptionMode);
            const uint8_t* mode = modeValue ? modeValue->TryGet<uint8_t>() : nullptr;
            client.secret.clear();
            client.hmacSecret.clear();
            if (request.OpCode == Op::AuthenticateOnce && mode && *mode == 10 && !client.tcp)
            {
                client.secret = NewSecret();
                client.hmacSecret = NewSecret();
                response.Params.Set(Key::EncryptionData, DatagramEncryptionData(client.secret, client.hmacSecret));
            }
            response.Params.Set(Key::Token, Value(w.IssueNext(client)));
            // The name server's clients get no refreshed tokens: they go on at once.
            client.refreshDue = INT64_MAX;
            response.Params.Set(Key::UserId, Value(client.userId));
            response.Params.Set(Key::Address, Value(address));
            return response;
        }
        case Op::RegionList:
        {
            std::vector<Value> codes, addresses;
            for (const std::string& region : settings.regions)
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
        if (!settings.webService)
            return fail(Code::InvalidOperation, "no web service for this application");
        const WebCallAnswer answer = settings.webService(*path, p.Get(Key::WebParameters));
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
                {
                    if ((*ids)->items.size() > kMaxFriendIds)
                        return fail(Code::InvalidArgs, "too many friends in one query");
                    std::unordered_map<std::string, std::string> where;
                    for (const auto& entry : w.clients)
                        if (entry.second.role != Role::None)
                            where[entry.second.userId] = entry.second.room;
                    for (const Value& id : (*ids)->items)
                    {
                        auto at = where.find(TextOf(id));
                        online.emplace_back(at != where.end());
                        rooms.emplace_back(at != where.end() ? at->second : std::string());
                    }
                }
                response.Params.Set(Key::FriendIds, Value(ArrayValue::Of('o', online)));
                response.Params.Set(Key::FriendRooms, Value(ArrayValue::Of('s', rooms)));
                return response;
            }
            case Op::Create:
            case Op::Join:
            case Op::JoinRandom:
            {
                // The answer carries the room's token.
                if (!secure)
                    return fail(Code::NotAuthorized, "a room is entered only through an encrypted operation");
                std::string name = TextOf(p.Get(Key::RoomName));
                w.CancelReservation(client);
                if (request.OpCode == Op::JoinRandom)
                {
                    const auto expected = TableOf(p.Get(Key::GameProps));
                    if (expected && expected->Count() > kMaxExpectedProperties)
                        return fail(Code::InvalidArgs, "too many expected properties");
                    name.clear();
                    for (auto& [roomName, room] : w.rooms)
                    {
                        const size_t count = w.Occupancy(room);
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
                        const size_t count = w.Occupancy(room);
                        if (!room.open)
                            return fail(Code::GameClosed, "the room is closed");
                        if (room.maxPlayers && count >= room.maxPlayers)
                            return fail(Code::GameFull, "the room is full");
                    }
                }
                const std::string issued = w.Issue(Grant{Role::Game, client.userId, name, client.secret, client.hmacSecret, 0});
                w.rooms[name].reservations[issued] = w.Now() + settings.reservationLifetimeMs;
                client.reservedRoom = name;
                client.gameToken = issued;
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
    const bool isMaster = client.actor != 0 && client.actor == room.master;
    switch (request.OpCode)
    {
        case Op::Create:
        case Op::Join:
        {
            if (client.actor != 0)
                return fail(Code::InvalidOperation, "already in the room");
            // The token was for one room.
            if (const auto* named = p.Get(Key::RoomName).TryGet<std::string>(); named && !named->empty() && *named != room.name)
                return fail(Code::NotAuthorized, "the token was issued for another room");
            for (const auto& [actor, other] : room.actors)
            {
                auto c = w.clients.find(other);
                if (c != w.clients.end() && c->second.userId == client.userId)
                    return fail(Code::UserInRoom, "the user is in the room already");
            }
            const bool first = room.actors.empty() && room.nextActor == 1;
            if (!first && !room.open)
                return fail(Code::GameClosed, "the room is closed");
            if (room.maxPlayers && room.actors.size() >= room.maxPlayers)
                return fail(Code::GameFull, "the room is full");
            const auto game = TableOf(p.Get(Key::GameProps));
            const auto props = TableOf(p.Get(Key::PlayerProps));
            if ((first && game && !w.Writable(Value(game))) || (props && !w.Writable(Value(props))))
                return fail(Code::InvalidArgs, "properties that can't be sent on");
            room.reservations.erase(ClientSeat(clientId));
            if (first && game)
            {
                // The first arrival sets the room up from its options.
                for (const auto& [key, value] : *game)
                    room.properties->SetItem(key, value);
                if (const auto* max = Entry<uint8_t>(*game, RoomKey::MaxPlayers))
                    room.maxPlayers = *max;
                if (const auto* open = Entry<bool>(*game, RoomKey::Open))
                    room.open = *open;
            }
            const int32_t actor = room.nextActor++;
            client.actor = actor;
            room.actors[actor] = clientId;
            room.actorProperties[actor] = props ? std::make_shared<KeyValueTable>(*props) : std::make_shared<KeyValueTable>();
            if (room.master == 0)
                room.master = actor;
            room.properties->SetItem(Value(RoomKey::Master), Value(room.master));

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
            w.ToRoom(room, w.Encode(join));
            // The room's cached events, for the one who arrived.
            for (const CachedEvent& cached : room.cache)
                w.Push(clientId, cached.message);
            return response;
        }
        case Op::Leave:
            w.LeaveRoom(clientId, client);
            // Its way back to the master server, when the answer travels encrypted.
            if (secure)
                response.Params.Set(Key::Token, Value(w.IssueNext(client)));
            return response;
        case Op::SetProperties:
        {
            if (client.actor == 0)
                return fail(Code::NotAuthorized, "not in the room");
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
                // A player's properties are its own; the master client may write anyone's.
                if (*target != client.actor && !isMaster)
                    return fail(Code::NotAuthorized, "only the player or the master client writes a player's properties");
                into = it->second;
            }
            else if (!isMaster)
            {
                // The room's settings (byte keys: open, visible, size, master...) are the master client's.
                for (const auto& entry : *props)
                    if (entry.first.Kind() != ValueKind::Text)
                        return fail(Code::NotAuthorized, "only the master client changes the room's settings");
            }
            if (!w.Writable(Value(props)))
                return fail(Code::InvalidArgs, "properties that can't be sent on");
            if (const auto expected = TableOf(p.Get(Key::ExpectedValues)))
                for (const auto& [key, value] : *expected)
                    if (into->GetItem(key) != value)
                        return fail(Code::Refused, "expected values differ");
            EventRecord event;
            event.EventCode = Ev::Properties;
            event.Params.Set(Key::TargetActor, Value(target ? *target : 0));
            event.Params.Set(Key::Properties, Value(std::make_shared<KeyValueTable>(*props)));
            event.Params.Set(Key::Actor, Value(client.actor));
            const EventMessage message = w.Encode(event);
            for (const auto& [key, value] : *props)
            {
                if (value.IsNull())
                    into->Remove(key);
                else
                    into->SetItem(key, value);
            }
            if (!target)
            {
                if (const auto* open = Entry<bool>(*props, RoomKey::Open))
                    room.open = *open;
                if (const auto* max = Entry<uint8_t>(*props, RoomKey::MaxPlayers))
                    room.maxPlayers = *max;
                if (const auto* master = Entry<int32_t>(*props, RoomKey::Master); master && room.actors.count(*master))
                    room.master = *master;
                room.properties->SetItem(Value(RoomKey::Master), Value(room.master));
            }
            w.ToRoom(room, message);
            return response;
        }
        case Op::RaiseEvent:
        {
            if (client.actor == 0)
                return fail(Code::NotAuthorized, "not in the room");
            const uint8_t* code = p.Get(Key::Code).TryGet<uint8_t>();
            if (!code)
                return fail(Code::InvalidArgs, "no event code");
            const uint8_t cache = p.Get(Key::Cache).TryGet<uint8_t>() ? p.Get(Key::Cache).Get<uint8_t>() : 0;
            const auto* targets = p.Get(Key::Actors).TryGet<std::shared_ptr<ArrayValue>>();
            std::set<int32_t> targetActors;
            if (targets && *targets)
                for (const Value& t : (*targets)->items)
                    if (const auto* actor = t.TryGet<int32_t>())
                        targetActors.insert(*actor);
            if (cache == 6)
            {
                // Removal: events of that code (0: any) cached by the named actors (by default the
                // sender; 0 names the room's own), whose content holds every entry of a filter table.
                if (!(targets && *targets))
                    targetActors = {client.actor};
                const auto* filterValue = p.Get(Key::Data).TryGet<std::shared_ptr<KeyValueTable>>();
                const KeyValueTable* filter = filterValue ? filterValue->get() : nullptr;
                w.Uncache(room, [&](const CachedEvent& c) {
                    if (*code != 0 && c.code != *code)
                        return false;
                    if (targetActors.count(c.sender) == 0)
                        return false;
                    if (filter == nullptr)
                        return true;
                    const auto* data = c.data.TryGet<std::shared_ptr<KeyValueTable>>();
                    if (!data || !*data)
                        return false;
                    for (const auto& [key, value] : *filter)
                    {
                        const Value* held = (*data)->Find(key);
                        if (held == nullptr || !(*held == value))
                            return false;
                    }
                    return true;
                });
                return response;
            }
            if (cache == 7)
            {
                // Removal of what actors who left had cached; the event itself goes to nobody.
                w.Uncache(room, [&](const CachedEvent& c) { return c.sender != 0 && room.actors.count(c.sender) == 0; });
                return response;
            }
            EventRecord event;
            event.EventCode = *code;
            if (const Value* data = p.Find(Key::Data))
                event.Params.Set(Key::Data, *data);
            event.Params.Set(Key::Actor, Value(client.actor));
            EventMessage message;
            try
            {
                message = w.Encode(event);
            }
            catch (const std::exception&)
            {
                return fail(Code::InvalidArgs, "an event whose content can't be sent on");
            }
            if (cache == 4 || cache == 5)
            {
                const int32_t sender = cache == 5 ? 0 : client.actor;
                const int64_t bytes = static_cast<int64_t>(message->size());
                auto& held = room.cachedBySender[sender];
                if (static_cast<int32_t>(room.cache.size()) >= settings.maxCachedEventsPerRoom ||
                    room.cacheBytes + bytes > settings.maxCachedBytesPerRoom || held.first >= settings.maxCachedEventsPerActor ||
                    held.second + bytes > settings.maxCachedBytesPerActor)
                {
                    if (held.first == 0)
                        room.cachedBySender.erase(sender);
                    return fail(Code::Refused, "the room's event cache is full");
                }
                held.first += 1;
                held.second += bytes;
                room.cacheBytes += bytes;
                room.cache.push_back({sender, *code, event.Params.Get(Key::Data), message});
            }
            const uint8_t group = p.Get(Key::Group).TryGet<uint8_t>() ? p.Get(Key::Group).Get<uint8_t>() : 0;
            auto wants = [&](int32_t actor) {
                if (group == 0)
                    return true;
                auto c = w.clients.find(room.actors[actor]);
                return c != w.clients.end() && c->second.groups.count(group) > 0;
            };
            if (targets && *targets)
            {
                for (int32_t actor : targetActors)
                    if (room.actors.count(actor) && wants(actor))
                        w.Push(room.actors[actor], message);
                return response;
            }
            const uint8_t recipients = p.Get(Key::Recipients).TryGet<uint8_t>() ? p.Get(Key::Recipients).Get<uint8_t>() : 0;
            for (const auto& [actor, other] : room.actors)
            {
                const bool to = recipients == 1 ? true : recipients == 2 ? actor == room.master : actor != client.actor;
                if (to && wants(actor))
                    w.Push(other, message);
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
