#include "Network/RealtimeService/RoomRoles.h"

#include "Network/Realtime/Protocol/TypeCodedSerializer.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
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
constexpr uint8_t AuthBody = 214, AuthKind = 217;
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
// Where a client's events go: they are handed over once no room or table lock is
// held, and nothing once the client has left.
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

struct Room;

struct Client
{
    // Held by its own operations (one at a time: a connection is served by one worker)
    // and by the sweep that refreshes its token; taken before any room's lock.
    std::mutex lock;
    int64_t id = 0;
    bool gone = false;
    std::shared_ptr<Mailbox> mailbox;
    bool tcp = false;
    Role role = Role::None;
    std::string userId;
    std::string room;
    // The room it entered on the game server, kept so that its operations find it
    // without the rooms table's lock.
    std::shared_ptr<Room> entered;
    int32_t actor = 0;
    bool inLobby = false;
    std::set<uint8_t> groups;
    std::vector<uint8_t> secret;
    std::vector<uint8_t> hmacSecret;
    // Secrets of the last token it used, for its transport to seal with.
    std::vector<uint8_t> pendingSecret;
    std::vector<uint8_t> pendingHmacSecret;
    std::atomic<bool> hasPendingSecrets{false};
    // The token handed to it last for its next server, void once it gets another.
    std::string nextToken;
    // The seat its last create or join holds on the master server, and its token.
    std::string reservedRoom;
    std::string gameToken;
    int64_t refreshDue = 0;
    // What friend queries see of it: written by its own operations under the clients
    // table's lock, read by others under it.
    Role shownRole = Role::None;
    std::string shownUser;
    std::string shownRoom;
};

// A player in a room, as the room's operations need it without locking the player.
struct Seat
{
    int64_t client = 0;
    std::string userId;
    std::set<uint8_t> groups;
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
    // Guards all below. Taken after the rooms table's lock where both are held.
    std::mutex lock;
    // Out of the rooms table: whoever kept it looks the name up again.
    bool removed = false;
    std::string name;
    std::shared_ptr<KeyValueTable> properties = std::make_shared<KeyValueTable>();
    std::map<int32_t, Seat> actors;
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

using RoomPtr = std::shared_ptr<Room>;
using RoomGuard = std::unique_lock<std::mutex>;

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


// Locks, each held briefly: a client's own (outermost), the rooms table's, a room's,
// then the tokens' and the clients table's (innermost, nothing taken under them).
// Rooms go on side by side; a worker preempted inside one stops only that room.
struct RoomWorld::Impl
{
    explicit Impl(const RoomRoleSettings& settings) : settings(settings)
    {
        static std::atomic<uint64_t> worlds{0};
        serial = ++worlds;
    }

    // Rooms whose last player or seat may have gone during a call, to remove after it.
    using Emptied = std::vector<RoomPtr>;

    OpResponse AnswerFor(Client& client, const OpRequest& request, bool secure, Emptied& emptied);

    const RoomRoleSettings& settings;
    mutable std::mutex addressLock;
    std::string address;
    std::string tcpAddress;

    mutable std::shared_mutex clientsLock;
    std::map<int64_t, std::shared_ptr<Client>> clients;
    mutable std::mutex tokensLock;
    std::unordered_map<std::string, Grant> tokens;
    mutable std::mutex roomsLock;
    std::map<std::string, RoomPtr> rooms;
    int32_t nextRoom = 1;

    std::atomic<int64_t> nextClient{1};
    std::atomic<int32_t> nextUser{1};
    std::atomic<int64_t> nextSweep{0};
    uint64_t serial = 0;

    int64_t Now() const
    {
        if (settings.clock)
            return settings.clock();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // The address of the next server, over the transport this client uses.
    std::string AddressFor(const Client& client) const
    {
        std::lock_guard<std::mutex> guard(addressLock);
        return client.tcp && !tcpAddress.empty() ? tcpAddress : address;
    }

    std::shared_ptr<Client> FindClient(int64_t id) const
    {
        std::shared_lock<std::shared_mutex> guard(clientsLock);
        auto it = clients.find(id);
        return it == clients.end() ? nullptr : it->second;
    }

    // Friend queries see the client's role, user and room as its last operation left them.
    void Show(Client& client)
    {
        if (client.shownRole == client.role && client.shownUser == client.userId && client.shownRoom == client.room)
            return;
        std::unique_lock<std::shared_mutex> guard(clientsLock);
        client.shownRole = client.role;
        client.shownUser = client.userId;
        client.shownRoom = client.room;
    }

    static std::vector<int32_t> ActorList(const Room& room)
    {
        std::vector<int32_t> list;
        for (const auto& entry : room.actors)
            list.push_back(entry.first);
        return list;
    }

    // Each thread writes with its own serializer and buffer.
    static TypeCodedSerializer& Serializer()
    {
        thread_local TypeCodedSerializer serializer;
        return serializer;
    }
    static ByteStream& Scratch()
    {
        thread_local ByteStream scratch{256};
        return scratch;
    }

    // An event as its receivers read it; SerializerError when its content can't be written.
    static EventMessage Encode(const EventRecord& event)
    {
        ByteStream& scratch = Scratch();
        scratch.SetLength(0);
        scratch.SetPosition(0);
        scratch.WriteByte(0xF3);
        scratch.WriteByte(0x04);
        Serializer().WriteEventRecord(scratch, event, false);
        return std::make_shared<const std::vector<uint8_t>>(scratch.RawBuffer(), scratch.RawBuffer() + scratch.Length());
    }

    // Whether a value a client gave can be written back to others.
    static bool Writable(const Value& value)
    {
        try
        {
            ByteStream& scratch = Scratch();
            scratch.SetLength(0);
            scratch.SetPosition(0);
            Serializer().WriteValue(scratch, value, true);
            return true;
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    // Events wait until the answer of the operation that caused them is queued; each
    // thread's wait apart, so that one flushes only what its own answers caused.
    struct Deferred
    {
        int64_t client;
        EventMessage message;
        bool secret;
    };
    using DeferredByWorld = std::unordered_map<uint64_t, std::vector<Deferred>>;
    static DeferredByWorld& AllDeferrals()
    {
        thread_local DeferredByWorld waiting;
        return waiting;
    }
    std::vector<Deferred>& Deferrals() { return AllDeferrals()[serial]; }
    void DropDeferrals() { AllDeferrals().erase(serial); }

    // `secret`: the event carries a token, and goes only where it travels encrypted.
    void Push(int64_t clientId, const EventMessage& message, bool secret = false) { Deferrals().push_back({clientId, message, secret}); }

    // This thread's waiting events into `later`, to be handed over once no lock is held.
    void Flush(std::vector<Handover>& later)
    {
        DeferredByWorld& all = AllDeferrals();
        auto it = all.find(serial);
        if (it == all.end())
            return;
        const std::vector<Deferred> events = std::move(it->second);
        all.erase(it);
        std::shared_lock<std::shared_mutex> guard(clientsLock);
        for (const Deferred& event : events)
        {
            auto client = clients.find(event.client);
            if (client != clients.end())
                later.push_back({client->second->mailbox, event.message, event.secret});
        }
    }

    void ToRoom(const Room& room, const EventMessage& message, int32_t except = 0)
    {
        for (const auto& [actor, seat] : room.actors)
            if (actor != except)
                Push(seat.client, message);
    }

    std::string Issue(Grant grant)
    {
        grant.expires = Now() + settings.tokenLifetimeMs;
        std::string token = NewToken();
        std::lock_guard<std::mutex> guard(tokensLock);
        tokens.emplace(token, std::move(grant));
        return token;
    }

    void Void(const std::string& token)
    {
        std::lock_guard<std::mutex> guard(tokensLock);
        tokens.erase(token);
    }

    // The client's token for its next server (the master's role): the one before is void.
    std::string IssueNext(Client& client)
    {
        if (!client.nextToken.empty())
            Void(client.nextToken);
        client.nextToken = Issue(Grant{Role::Master, client.userId, {}, client.secret, client.hmacSecret, 0});
        client.refreshDue = Now() + settings.tokenRefreshMs;
        return client.nextToken;
    }

    // The room of that name, locked; null when there is none.
    RoomPtr FindRoom(const std::string& name, RoomGuard& guard)
    {
        std::lock_guard<std::mutex> tables(roomsLock);
        auto it = rooms.find(name);
        if (it == rooms.end())
            return nullptr;
        guard = RoomGuard(it->second->lock);
        return it->second;
    }

    // The room the client's game connection is for, locked; null when it is gone.
    RoomPtr RoomOf(Client& client, RoomGuard& guard)
    {
        if (client.entered)
        {
            guard = RoomGuard(client.entered->lock);
            if (!client.entered->removed)
                return client.entered;
            guard = RoomGuard();
        }
        client.entered = FindRoom(client.room, guard);
        return client.entered;
    }

    // A new room under the rooms table's lock, locked.
    RoomPtr NewRoom(const std::string& name, RoomGuard& guard)
    {
        auto room = std::make_shared<Room>();
        room->name = name;
        guard = RoomGuard(room->lock);
        rooms[name] = room;
        return room;
    }

    // A room with nobody in it and no seat held goes; called with no room's lock held.
    void RemoveIfUnused(const RoomPtr& room)
    {
        std::lock_guard<std::mutex> tables(roomsLock);
        std::lock_guard<std::mutex> guard(room->lock);
        RemoveIfUnusedLocked(room);
    }

    // The same with the rooms table's lock and the room's held.
    void RemoveIfUnusedLocked(const RoomPtr& room)
    {
        if (room->removed || !room->actors.empty() || !room->reservations.empty())
            return;
        room->removed = true;
        auto it = rooms.find(room->name);
        if (it != rooms.end() && it->second == room)
            rooms.erase(it);
    }

    void DropReservation(const std::string& roomName, const std::string& key, Emptied& emptied)
    {
        RoomGuard guard;
        RoomPtr room = FindRoom(roomName, guard);
        if (!room)
            return;
        room->reservations.erase(key);
        emptied.push_back(room);
    }

    // The client's create or join before this one: its seat and its token are given up.
    void CancelReservation(Client& client, Emptied& emptied)
    {
        if (!client.gameToken.empty())
            Void(client.gameToken);
        if (!client.reservedRoom.empty())
            DropReservation(client.reservedRoom, client.gameToken, emptied);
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

    static void Uncache(Room& room, const std::function<bool(const CachedEvent&)>& drop)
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

    // Called with no room's lock held.
    void LeaveRoom(Client& client, Emptied& emptied)
    {
        RoomGuard guard;
        RoomPtr found = client.room.empty() ? nullptr : RoomOf(client, guard);
        client.entered.reset();
        if (!found)
        {
            client.room.clear();
            client.actor = 0;
            return;
        }
        Room& room = *found;
        emptied.push_back(found);
        room.reservations.erase(ClientSeat(client.id));
        if (client.actor == 0)
        {
            client.room.clear();
            return;
        }
        const int32_t leaving = client.actor;
        room.actors.erase(leaving);
        // Together until now: what the backend's check of a report reads.
        if (settings.seenTogether)
            for (const auto& [number, seat] : room.actors)
                settings.seenTogether(room.name, seat.userId, client.userId);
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
    }

    void Sweep()
    {
        const int64_t now = Now();
        {
            std::lock_guard<std::mutex> guard(tokensLock);
            for (auto it = tokens.begin(); it != tokens.end();)
                it = it->second.expires <= now ? tokens.erase(it) : std::next(it);
        }
        {
            // A room busy in another worker is looked at on the next sweep.
            std::lock_guard<std::mutex> tables(roomsLock);
            for (auto it = rooms.begin(); it != rooms.end();)
            {
                const RoomPtr room = it->second;
                ++it;
                RoomGuard guard(room->lock, std::try_to_lock);
                if (!guard.owns_lock())
                    continue;
                Occupancy(*room);
                RemoveIfUnusedLocked(room);
            }
        }
        std::vector<std::shared_ptr<Client>> all;
        {
            std::shared_lock<std::shared_mutex> guard(clientsLock);
            all.reserve(clients.size());
            for (const auto& entry : clients)
                all.push_back(entry.second);
        }
        for (const auto& client : all)
        {
            std::unique_lock<std::mutex> guard(client->lock, std::try_to_lock);
            if (!guard.owns_lock() || client->gone || (client->role != Role::Master && client->role != Role::Game) ||
                client->refreshDue > now)
                continue;
            EventRecord refresh;
            refresh.EventCode = Ev::TokenRefresh;
            refresh.Params.Set(Key::Token, Value(IssueNext(*client)));
            Push(client->id, Encode(refresh), true);
        }
    }
};

RoomWorld::RoomWorld(RoomRoleSettings settings) : m_Settings(std::move(settings))
{
    m_Impl = std::make_unique<Impl>(m_Settings);
    m_Impl->address = m_Settings.address;
    m_Impl->tcpAddress = m_Settings.tcpAddress;
}
RoomWorld::~RoomWorld() = default;

void RoomWorld::SetAddress(std::string address)
{
    std::lock_guard<std::mutex> guard(m_Impl->addressLock);
    m_Impl->address = std::move(address);
}

void RoomWorld::SetTcpAddress(std::string address)
{
    std::lock_guard<std::mutex> guard(m_Impl->addressLock);
    m_Impl->tcpAddress = std::move(address);
}

int64_t RoomWorld::AddClient(EventPush push, bool tcp)
{
    auto client = std::make_shared<Client>();
    client->id = m_Impl->nextClient++;
    client->mailbox = std::make_shared<Mailbox>();
    client->mailbox->push = std::move(push);
    client->tcp = tcp;
    std::unique_lock<std::shared_mutex> guard(m_Impl->clientsLock);
    m_Impl->clients.emplace(client->id, client);
    return client->id;
}

void RoomWorld::RemoveClient(int64_t clientId)
{
    const std::shared_ptr<Client> client = m_Impl->FindClient(clientId);
    if (!client)
        return;
    {
        // Waits for a hand-over under way; none follows (the session goes once this returns).
        std::lock_guard<std::mutex> closing(client->mailbox->lock);
        client->mailbox->open = false;
    }
    Impl::Emptied emptied;
    {
        std::lock_guard<std::mutex> own(client->lock);
        client->gone = true;
        m_Impl->LeaveRoom(*client, emptied);
    }
    for (const RoomPtr& room : emptied)
        m_Impl->RemoveIfUnused(room);
    {
        // Its token for the next server stays: a client leaving for another server uses it there.
        std::unique_lock<std::shared_mutex> guard(m_Impl->clientsLock);
        m_Impl->clients.erase(clientId);
    }
    FlushEvents();
}

ConnectGrant RoomWorld::AcceptConnectToken(int64_t, const std::string& token)
{
    // The init request travels before anything is encrypted: a token seen there is void.
    m_Impl->Void(token);
    ConnectGrant result;
    result.answer.OpCode = Op::AuthenticateOnce;
    result.answer.AnswerCode = Code::AuthRejected;
    result.answer.AnswerText = "a token is accepted only in an encrypted authentication";
    return result;
}

bool RoomWorld::TakeDatagramSecrets(int64_t clientId, std::vector<uint8_t>& secret, std::vector<uint8_t>& hmacSecret)
{
    const std::shared_ptr<Client> client = m_Impl->FindClient(clientId);
    // Almost every answer has none: known without the client's lock.
    if (!client || !client->hasPendingSecrets.load())
        return false;
    std::lock_guard<std::mutex> own(client->lock);
    client->hasPendingSecrets = false;
    if (client->pendingSecret.empty() || client->pendingHmacSecret.empty())
        return false;
    secret = std::move(client->pendingSecret);
    hmacSecret = std::move(client->pendingHmacSecret);
    client->pendingSecret.clear();
    client->pendingHmacSecret.clear();
    return true;
}

void RoomWorld::Tick()
{
    // One sweep at a time, whichever thread ticks.
    const int64_t now = m_Impl->Now();
    int64_t due = m_Impl->nextSweep.load();
    if (now < due || !m_Impl->nextSweep.compare_exchange_strong(due, now + kSweepIntervalMs))
        return;
    m_Impl->Sweep();
    FlushEvents();
}

void RoomWorld::FlushEvents()
{
    std::vector<Handover> later;
    m_Impl->Flush(later);
    HandOver(later);
}

size_t RoomWorld::RoomCount() const
{
    std::lock_guard<std::mutex> guard(m_Impl->roomsLock);
    return m_Impl->rooms.size();
}

size_t RoomWorld::TokenCount() const
{
    std::lock_guard<std::mutex> guard(m_Impl->tokensLock);
    return m_Impl->tokens.size();
}

size_t RoomWorld::ClientCount() const
{
    std::shared_lock<std::shared_mutex> guard(m_Impl->clientsLock);
    return m_Impl->clients.size();
}

OpResponse RoomWorld::Answer(int64_t clientId, const OpRequest& request, bool secure)
{
    OpResponse response;
    response.OpCode = request.OpCode;
    const std::shared_ptr<Client> client = m_Impl->FindClient(clientId);
    if (!client)
    {
        response.AnswerCode = Code::InvalidOperation;
        return response;
    }
    Impl::Emptied emptied;
    {
        std::lock_guard<std::mutex> own(client->lock);
        try
        {
            response = m_Impl->AnswerFor(*client, request, secure, emptied);
        }
        catch (const std::exception& error)
        {
            // Whatever a client sent, the service goes on: the operation is refused.
            m_Impl->DropDeferrals();
            response = OpResponse();
            response.OpCode = request.OpCode;
            response.AnswerCode = Code::InvalidOperation;
            response.AnswerText = std::string("the operation can't be handled: ") + error.what();
        }
        m_Impl->Show(*client);
    }
    for (const RoomPtr& room : emptied)
        m_Impl->RemoveIfUnused(room);
    return response;
}

OpResponse RoomWorld::Impl::AnswerFor(Client& client, const OpRequest& request, bool secure, Emptied& emptied)
{
    Impl& w = *this;
    const int64_t clientId = client.id;
    OpResponse response;
    response.OpCode = request.OpCode;
    const ParameterTable& p = request.Params;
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
                Grant used;
                {
                    // A token is used once.
                    std::lock_guard<std::mutex> guard(w.tokensLock);
                    auto grant = w.tokens.find(TextOf(*token));
                    if (grant == w.tokens.end() || grant->second.expires <= w.Now())
                        return fail(Code::AuthRejected, "unknown token");
                    used = std::move(grant->second);
                    w.tokens.erase(grant);
                }
                const std::string usedToken = TextOf(*token);
                if (client.actor != 0)
                    w.LeaveRoom(client, emptied);
                client.role = used.role;
                client.userId = used.userId;
                client.room = used.role == Role::Game ? used.room : std::string();
                client.entered.reset();
                client.secret = used.secret;
                client.hmacSecret = used.hmacSecret;
                if (!client.tcp)
                {
                    client.pendingSecret = used.secret;
                    client.pendingHmacSecret = used.hmacSecret;
                    client.hasPendingSecrets = !used.secret.empty();
                }
                if (used.role == Role::Game)
                {
                    // The seat the master held for the token is now this client's.
                    RoomGuard guard;
                    if (RoomPtr room = w.RoomOf(client, guard))
                    {
                        room->reservations.erase(usedToken);
                        room->reservations[ClientSeat(clientId)] = w.Now() + settings.reservationLifetimeMs;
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
            if (settings.redeemTicket)
            {
                // The backend's record names the player: a stated user id is no credential.
                const Value* kind = p.Find(Key::AuthKind);
                const Value* body = p.Find(Key::AuthBody);
                if (kind == nullptr || body == nullptr || kind->TryGet<uint8_t>() == nullptr || *kind->TryGet<uint8_t>() == 255)
                    return fail(Code::AuthRejected, "a ticket of the backend is needed");
                const std::optional<std::string> player = settings.redeemTicket(TextOf(*body));
                if (!player || player->empty())
                    return fail(Code::AuthRejected, "the backend issued no such ticket");
                client.role = Role::Name;
                client.userId = *player;
            }
            else
            {
                client.role = Role::Name;
                client.userId = TextOf(p.Get(Key::UserId));
                if (client.userId.empty())
                    client.userId = "user" + std::to_string(w.nextUser++);
            }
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
            response.Params.Set(Key::Address, Value(w.AddressFor(client)));
            return response;
        }
        case Op::RegionList:
        {
            const std::string address = w.AddressFor(client);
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
                    {
                        std::shared_lock<std::shared_mutex> guard(w.clientsLock);
                        for (const auto& entry : w.clients)
                            if (entry.second->shownRole != Role::None)
                                where[entry.second->shownUser] = entry.second->shownRoom;
                    }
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
                w.CancelReservation(client, emptied);
                std::lock_guard<std::mutex> tables(w.roomsLock);
                RoomGuard guard;
                RoomPtr target;
                if (request.OpCode == Op::JoinRandom)
                {
                    const auto expected = TableOf(p.Get(Key::GameProps));
                    if (expected && expected->Count() > kMaxExpectedProperties)
                        return fail(Code::InvalidArgs, "too many expected properties");
                    for (auto& [roomName, candidate] : w.rooms)
                    {
                        RoomGuard looking(candidate->lock);
                        Room& room = *candidate;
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
                            target = candidate;
                            guard = std::move(looking);
                            break;
                        }
                    }
                    if (!target)
                        return fail(Code::NoMatch, "no match found");
                }
                else if (request.OpCode == Op::Create)
                {
                    if (name.empty())
                        name = "room" + std::to_string(w.nextRoom++);
                    if (w.rooms.count(name))
                        return fail(Code::GameExists, "a room of that name exists");
                    target = w.NewRoom(name, guard);
                }
                else
                {
                    const bool createIfMissing = p.Get(Key::JoinMode) == Value(uint8_t(1));
                    auto it = w.rooms.find(name);
                    if (it == w.rooms.end())
                    {
                        if (!createIfMissing || name.empty())
                            return fail(Code::GameMissing, "no room of that name");
                        target = w.NewRoom(name, guard);
                    }
                    else
                    {
                        target = it->second;
                        guard = RoomGuard(target->lock);
                        Room& room = *target;
                        const size_t count = w.Occupancy(room);
                        if (!room.open)
                            return fail(Code::GameClosed, "the room is closed");
                        if (room.maxPlayers && count >= room.maxPlayers)
                            return fail(Code::GameFull, "the room is full");
                    }
                }
                name = target->name;
                const std::string issued = w.Issue(Grant{Role::Game, client.userId, name, client.secret, client.hmacSecret, 0});
                target->reservations[issued] = w.Now() + settings.reservationLifetimeMs;
                client.reservedRoom = name;
                client.gameToken = issued;
                response.Params.Set(Key::Token, Value(issued));
                response.Params.Set(Key::Address, Value(w.AddressFor(client)));
                response.Params.Set(Key::RoomName, Value(name));
                return response;
            }
            default: return fail(Code::InvalidOperation, "not an operation of the master server");
        }
    }

    // The game server: the client's room, locked for the operation.
    RoomGuard guard;
    const RoomPtr roomRef = w.RoomOf(client, guard);
    if (!roomRef)
        return fail(Code::GameMissing, "the room is gone");
    Room& room = *roomRef;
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
            for (const auto& [actor, seat] : room.actors)
                if (seat.userId == client.userId)
                    return fail(Code::UserInRoom, "the user is in the room already");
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
            if (settings.seenTogether)
                for (const auto& [number, seat] : room.actors)
                    settings.seenTogether(room.name, seat.userId, client.userId);
            room.actors[actor] = Seat{clientId, client.userId, client.groups};
            room.actorProperties[actor] = props ? std::make_shared<KeyValueTable>(*props) : std::make_shared<KeyValueTable>();
            if (room.master == 0)
                room.master = actor;
            room.properties->SetItem(Value(RoomKey::Master), Value(room.master));

            auto players = std::make_shared<KeyValueTable>();
            for (const auto& [number, table] : room.actorProperties)
                players->SetItem(Value(number), Value(std::make_shared<KeyValueTable>(*table)));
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
            // The room's lock goes first: leaving takes it again.
            guard.unlock();
            w.LeaveRoom(client, emptied);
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
                auto seat = room.actors.find(actor);
                return seat != room.actors.end() && seat->second.groups.count(group) > 0;
            };
            if (targets && *targets)
            {
                for (int32_t actor : targetActors)
                    if (room.actors.count(actor) && wants(actor))
                        w.Push(room.actors[actor].client, message);
                return response;
            }
            const uint8_t recipients = p.Get(Key::Recipients).TryGet<uint8_t>() ? p.Get(Key::Recipients).Get<uint8_t>() : 0;
            for (const auto& [actor, seat] : room.actors)
            {
                const bool to = recipients == 1 ? true : recipients == 2 ? actor == room.master : actor != client.actor;
                if (to && wants(actor))
                    w.Push(seat.client, message);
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
            if (auto seat = room.actors.find(client.actor); client.actor != 0 && seat != room.actors.end())
                seat->second.groups = client.groups;
            return response;
        }
        default: return fail(Code::InvalidOperation, "not an operation of the game server");
    }
}
}
