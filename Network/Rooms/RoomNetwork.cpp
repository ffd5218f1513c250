/*
 * Implements rooms as direct calls between clients in one process, joined by the LocalRoomService
 * singleton, whose clients list holds those currently in the room. A request changes the calling
 * client's own state, and what others must learn goes through Post into their inboxes, to be
 * applied when each of them runs Service. Clients therefore hold separate copies of one another's
 * players, which lag until the inbox is drained. The required order is ConnectWithSettings, a
 * Service call that delivers the ready message, EnterLobby, then EnterOrCreateRoom.
 */
#include "Network/Rooms/RoomNetwork.h"

#include <string>

#include "ScriptAPI/CoreModule/Debug.h"

namespace Rooms
{
namespace
{
using IntList = System::Collections::Generic::List<int32_t>;

// Values of RoomMessage::kind. Service has a case for each, so a new kind needs one there too; the
// default branch drops unknown kinds, though they still count as handled.
enum MessageKind : int32_t
{
    kServerReady,
    kLobbyReady,
    kRoomEntered,
    kPlayerJoined,
    kPlayerLeft,
    kPropertyChanged,
    kNameChanged,
    kEventArrived,
    kClosed,
};

// Maps null to an empty string, so comparisons made through it treat a null and an empty script
// string as equal.
std::string Text(System::String* s)
{
    return s != nullptr ? sr::ToUtf8(s) : std::string();
}

void Warn(const std::string& line)
{
    SedgeEngine::Debug::LogWarning(sr::Str(line.c_str()));
}

// The copy gets its own property table, so later changes to the original reach it only through
// kPropertyChanged and kNameChanged messages.
RoomPlayer* CopyOf(RoomPlayer* p, bool local)
{
    auto* copy = sr::New<RoomPlayer>(p->nickName);
    copy->actorNumber = p->actorNumber;
    copy->isLocal = local;
    for (int32_t i = 0; i < p->customProperties->keys->get_Count(); ++i)
        copy->customProperties->Set((*p->customProperties->keys)[i], (*p->customProperties->values)[i]);
    return copy;
}

// Every other client in the room hears the message.
template<class F>
void ToOthers(RoomClient* from, F&& post)
{
    // Posting only fills inboxes and runs no callback, so the clients list cannot change while
    // this loop walks it.
    for (RoomClient* c : *LocalRoomService::Instance()->clients)
        if (c != from)
            post(c);
}
}

// Two parallel lists form the table: the value of keys[i] is values[i], so each change must touch
// both at the same index. Lookups are linear and compare key text, not string identity.
KeyValueTable::KeyValueTable()
{
    keys = sr::New<System::Collections::Generic::List<System::String*>>();
    values = sr::New<IntList>();
}

// On a miss *value is left untouched, so the caller must check the result or preset a default.
bool KeyValueTable::TryGet(System::String* key, int32_t* value)
{
    const std::string k = Text(key);
    for (int32_t i = 0; i < keys->get_Count(); ++i)
        if (Text((*keys)[i]) == k)
        {
            *value = (*values)[i];
            return true;
        }
    return false;
}

void KeyValueTable::Set(System::String* key, int32_t value)
{
    const std::string k = Text(key);
    for (int32_t i = 0; i < keys->get_Count(); ++i)
        if (Text((*keys)[i]) == k)
        {
            (*values)[i] = value;
            return;
        }
    // Reached only when no key matched, which keeps keys unique; Remove relies on that when it
    // stops at the first match.
    keys->Add(key);
    values->Add(value);
}

void KeyValueTable::Remove(System::String* key)
{
    const std::string k = Text(key);
    for (int32_t i = 0; i < keys->get_Count(); ++i)
        if (Text((*keys)[i]) == k)
        {
            // Both removals use the same index to keep the lists aligned: from a=1, b=2, removing
            // a leaves keys [b] and values [2].
            keys->RemoveAt(i);
            values->RemoveAt(i);
            return;
        }
}

RoomPlayer::RoomPlayer()
{
    // Marks a player that has not entered a room; the service hands out numbers from 1 upwards.
    actorNumber = -1;
    nickName = sr::EmptyString();
    customProperties = sr::New<KeyValueTable>();
}

RoomPlayer::RoomPlayer(System::String* nick) : RoomPlayer()
{
    nickName = nick != nullptr ? nick : sr::EmptyString();
}

RoomClient::RoomClient()
{
    players = sr::New<PlayerList>();
    inbox = sr::New<System::Collections::Generic::List<RoomMessage*>>();
    version = sr::EmptyString();
    roomName = sr::EmptyString();
}

// Service calls callbacks without a null check, so it must be a valid object that lives as long as
// the client is serviced.
RoomClient* RoomClient::Create(System::Object* owner, NetworkCallbacks* callbacks)
{
    auto* client = sr::New<RoomClient>();
    client->owner = owner;
    client->callbacks = callbacks;
    return client;
}

// The meaning of text depends on the kind: the nickname for a join or a rename, the key for a
// property change. content is passed on as a pointer, so all receivers of one event share the same
// object.
void RoomClient::Post(int32_t kind, int32_t actor, int32_t code, System::Object* content, System::String* text, int32_t value)
{
    auto* m = sr::New<RoomMessage>();
    m->kind = kind;
    m->actor = actor;
    m->code = code;
    m->content = content;
    m->text = text;
    m->value = value;
    inbox->Add(m);
}

bool RoomClient::ConnectWithSettings(System::String* versionText)
{
    if (state != kDisconnected)
    {
        Warn("rooms: connect refused, the client is not disconnected");
        return false;
    }
    if (!LocalRoomService::Instance()->available)
    {
        SedgeEngine::Debug::LogError(sr::Str("rooms: no server settings"));
        return false;
    }
    version = versionText != nullptr ? versionText : sr::EmptyString();
    // The client stays in this state until Service delivers kServerReady, so EnterLobby is refused
    // right after this call returns.
    state = kConnecting;
    everConnected = true;
    Post(kServerReady);
    return true;
}

// Reuses the version of the last accepted connect, and therefore needs one such connect first.
bool RoomClient::Reconnect()
{
    if (!everConnected || state != kDisconnected)
    {
        Warn("rooms: reconnect refused");
        return false;
    }
    return ConnectWithSettings(version);
}

void RoomClient::Disconnect()
{
    if (state == kDisconnected)
        return;
    if (state == kInRoom)
    {
        LocalRoomService* server = LocalRoomService::Instance();
        server->clients->Remove(this);
        // The actor number must be read before localPlayer is cleared below, since the others find
        // the leaver by it.
        const int32_t actor = localPlayer->actorNumber;
        ToOthers(this, [actor](RoomClient* c) { c->Post(kPlayerLeft, actor); });
    }
    state = kDisconnected;
    players->Clear();
    localPlayer = nullptr;
    // Goes to this client's own inbox, so OnConnectionClosed runs at the next Service and not
    // inside Disconnect.
    Post(kClosed);
}

bool RoomClient::EnterLobby()
{
    if (state != kConnected)
        return false;
    // Unlike connecting, this takes effect at once, so a room can be entered before OnLobbyReady
    // has been delivered.
    state = kInLobby;
    Post(kLobbyReady);
    return true;
}

bool RoomClient::EnterOrCreateRoom(System::String* name)
{
    if (state != kInLobby || Text(name).empty())
    {
        SedgeEngine::Debug::LogError(sr::Str("rooms: the client cannot enter a room now"));
        return false;
    }
    LocalRoomService* server = LocalRoomService::Instance();
    // An empty service takes whatever name the first client brings; after that only the same name
    // is accepted until the last client leaves.
    if (server->clients->get_Count() == 0)
        server->roomName = name;
    else if (Text(server->roomName) != Text(name))
    {
        SedgeEngine::Debug::LogError(sr::Str("rooms: the local service holds one room only"));
        return false;
    }
    auto* me = sr::New<RoomPlayer>(localPlayer != nullptr ? localPlayer->nickName : nullptr);
    // Numbers are not reused: if actors 1 and 2 both leave, the next client to enter becomes 3,
    // even in a newly named room.
    me->actorNumber = server->nextActor++;
    me->isLocal = true;
    localPlayer = me;
    roomName = name;
    players->Clear();
    // Runs before this client joins the clients list, so it copies just those already present.
    // Clients are appended as they enter, which puts players in joining order with the local one
    // last.
    for (RoomClient* c : *server->clients)
        players->Add(CopyOf(c->localPlayer, false));
    players->Add(me);
    server->clients->Add(this);
    state = kInRoom;
    const int32_t actor = me->actorNumber;
    ToOthers(this, [actor, me](RoomClient* c) { c->Post(kPlayerJoined, actor, 0, nullptr, me->nickName); });
    Post(kRoomEntered);
    return true;
}

// The sender is skipped even if its own number is listed. A null targetActors addresses everybody
// else, while an empty list addresses nobody, and the call still returns true. The reliable flag
// has no effect here.
bool RoomClient::RaiseEvent(int32_t code, System::Object* content, bool, IntList* targetActors)
{
    if (code < 0 || code > 199 || state != kInRoom)
    {
        Warn("rooms: event " + std::to_string(code) + " not raised");
        return false;
    }
    const int32_t from = localPlayer->actorNumber;
    for (RoomClient* c : *LocalRoomService::Instance()->clients)
    {
        if (c == this)
            continue;
        bool wanted = targetActors == nullptr;
        if (!wanted)
            for (int32_t a : *targetActors)
                wanted = wanted || a == c->localPlayer->actorNumber;
        if (wanted)
            c->Post(kEventArrived, from, code, content);
    }
    return true;
}

void RoomClient::SetLocalPlayerName(System::String* text)
{
    if (Text(text).empty())
        return;
    // A player created here already carries the new name, so the comparison below returns early.
    // Nothing needs announcing, because a client in a room always has a local player.
    if (localPlayer == nullptr)
        localPlayer = sr::New<RoomPlayer>(text);
    if (Text(localPlayer->nickName) == Text(text))
        return;
    localPlayer->nickName = text;
    if (state == kInRoom)
    {
        const int32_t actor = localPlayer->actorNumber;
        ToOthers(this, [actor, text](RoomClient* c) { c->Post(kNameChanged, actor, 0, nullptr, text); });
    }
}

// The local table changes immediately; other clients see the value after their next Service.
// Outside a room nothing is sent, and without a local player the call does nothing.
void RoomClient::SetCustomProperty(System::String* key, int32_t value)
{
    if (localPlayer == nullptr)
        return;
    localPlayer->customProperties->Set(key, value);
    if (state == kInRoom)
    {
        const int32_t actor = localPlayer->actorNumber;
        ToOthers(this, [actor, key, value](RoomClient* c) { c->Post(kPropertyChanged, actor, 0, nullptr, key, value); });
    }
}

// Returns a new list, so callers may iterate it while players come and go, but its entries are the
// client's own player objects.
PlayerList* RoomClient::AllPlayers()
{
    auto* all = sr::New<PlayerList>();
    all->AddRange(players);
    return all;
}

PlayerList* RoomClient::OtherPlayers()
{
    auto* others = sr::New<PlayerList>();
    // Compares pointers, which works because EnterOrCreateRoom adds the localPlayer object itself
    // to the list.
    for (RoomPlayer* p : *players)
        if (p != localPlayer)
            others->Add(p);
    return others;
}

RoomPlayer* RoomClient::Find(int32_t actorNumber)
{
    for (RoomPlayer* p : *players)
        if (p->actorNumber == actorNumber)
            return p;
    return nullptr;
}

// The count is tested again on each pass, so messages posted by a callback are handled in the same
// call. If OnServerReady calls EnterLobby and OnLobbyReady calls EnterOrCreateRoom, one Service
// after connecting goes all the way into the room and returns 3.
int32_t RoomClient::Service()
{
    int32_t handled = 0;
    while (inbox->get_Count() > 0)
    {
        RoomMessage* m = (*inbox)[0];
        // Removed before it is handled, so a callback that calls Service itself does not get the
        // same message again.
        inbox->RemoveAt(0);
        ++handled;
        switch (m->kind)
        {
            case kServerReady:
                // Must precede the callback, so that OnServerReady can already call EnterLobby.
                state = kConnected;
                callbacks->OnServerReady();
                break;
            case kLobbyReady:
                callbacks->OnLobbyReady();
                break;
            case kRoomEntered:
                callbacks->OnRoomEntered();
                break;
            case kPlayerJoined:
            {
                auto* p = sr::New<RoomPlayer>(m->text);
                p->actorNumber = m->actor;
                // An actor already listed is not added twice. Joins raise no callback; the owner
                // notices them through the player lists.
                if (Find(m->actor) == nullptr)
                    players->Add(p);
                break;
            }
            case kPlayerLeft:
                if (RoomPlayer* p = Find(m->actor))
                {
                    players->Remove(p);
                    // The player is off the list by now, so the handler sees the remaining players
                    // and still gets the leaver's data.
                    callbacks->OnOtherPlayerLeft(p);
                }
                break;
            case kPropertyChanged:
                if (RoomPlayer* p = Find(m->actor))
                    p->customProperties->Set(m->text, m->value);
                break;
            case kNameChanged:
                if (RoomPlayer* p = Find(m->actor))
                    p->nickName = m->text;
                break;
            case kEventArrived:
                // Events still queued when the client has left the room are dropped.
                if (state == kInRoom)
                    callbacks->OnEvent(m->code, m->content, m->actor);
                break;
            case kClosed:
                callbacks->OnConnectionClosed();
                break;
            default:
                break;
        }
    }
    return handled;
}

LocalRoomService* LocalRoomService::Instance()
{
    if (s_Instance == nullptr)
    {
        s_Instance = sr::New<LocalRoomService>();
        s_Instance->clients = sr::New<System::Collections::Generic::List<RoomClient*>>();
        s_Instance->roomName = sr::EmptyString();
        s_Instance->nextActor = 1;
        s_Instance->available = true;
    }
    return s_Instance;
}

// Clients are not told: each keeps its state, player list and inbox as they were, while the new
// service starts with an empty clients list.
void LocalRoomService::Reset()
{
    s_Instance = nullptr;
    Instance();
}

void RegisterRoomNetwork(sr::Image* image)
{
    sr::DefineClass<KeyValueTable, System::Object>(image, "Rooms", "KeyValueTable")
        .Field("keys", &KeyValueTable::keys)
        .Field("values", &KeyValueTable::values);
    sr::DefineClass<RoomPlayer, System::Object>(image, "Rooms", "RoomPlayer")
        .Field("actorNumber", &RoomPlayer::actorNumber)
        .Field("nickName", &RoomPlayer::nickName)
        .Field("isLocal", &RoomPlayer::isLocal)
        .Field("customProperties", &RoomPlayer::customProperties);
    sr::DefineClass<RoomMessage, System::Object>(image, "Rooms", "RoomMessage")
        .Field("kind", &RoomMessage::kind)
        .Field("actor", &RoomMessage::actor)
        .Field("code", &RoomMessage::code)
        .Field("content", &RoomMessage::content)
        .Field("text", &RoomMessage::text)
        .Field("value", &RoomMessage::value);
    // callbacks has no entry here: it is a plain C++ interface pointer, while owner is the script
    // object behind it.
    sr::DefineClass<RoomClient, System::Object>(image, "Rooms", "RoomClient")
        .Field("state", &RoomClient::state)
        .Field("everConnected", &RoomClient::everConnected)
        .Field("version", &RoomClient::version)
        .Field("roomName", &RoomClient::roomName)
        .Field("localPlayer", &RoomClient::localPlayer)
        .Field("players", &RoomClient::players)
        .Field("inbox", &RoomClient::inbox)
        .Field("owner", &RoomClient::owner);
    sr::DefineClass<LocalRoomService, System::Object>(image, "Rooms", "LocalRoomService")
        .Field("clients", &LocalRoomService::clients)
        .Field("roomName", &LocalRoomService::roomName)
        .Field("nextActor", &LocalRoomService::nextActor)
        .Field("available", &LocalRoomService::available);
}
}
