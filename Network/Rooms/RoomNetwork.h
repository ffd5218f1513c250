#pragma once
// The rooms layer's client over the local room service: one shared server in
// this process, any number of clients. A client connects, enters the lobby and
// a named room, sees the room's players with their custom properties and
// raises custom events addressed to actor numbers. Everything a client hears
// (connection steps, players leaving, property and name changes, events) is
// queued and delivered to its callbacks by Service, on the caller's thread,
// so that two clients in one process take turns like two devices.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace Rooms
{
struct RoomClient;

// A player's custom properties: integer values by key.
struct KeyValueTable : System::Object
{
    System::Collections::Generic::List<System::String*>* keys;
    System::Collections::Generic::List<int32_t>* values;

    KeyValueTable();
    bool TryGet(System::String* key, int32_t* value);
    void Set(System::String* key, int32_t value);
    void Remove(System::String* key);
};

struct RoomPlayer : System::Object
{
    int32_t actorNumber;
    System::String* nickName;
    bool isLocal;
    KeyValueTable* customProperties;

    RoomPlayer();
    explicit RoomPlayer(System::String* nick);
};

using PlayerList = System::Collections::Generic::List<RoomPlayer*>;

// What a client tells its owner. Every handler does nothing unless overridden.
struct NetworkCallbacks
{
    virtual ~NetworkCallbacks() = default;
    virtual void OnServerReady() {}
    virtual void OnLobbyReady() {}
    virtual void OnRoomEntered() {}
    virtual void OnOtherPlayerLeft(RoomPlayer*) {}
    virtual void OnConnectionClosed() {}
    virtual void OnConnectFailed(int32_t) {}
    virtual void OnConnectionFailed(int32_t) {}
    virtual void OnEvent(int32_t, System::Object*, int32_t) {}
};

// One queued notification of a client.
struct RoomMessage : System::Object
{
    int32_t kind;
    int32_t actor;
    int32_t code;
    System::Object* content;
    System::String* text;
    int32_t value;
};

struct RoomClient : System::Object
{
    enum : int32_t
    {
        kDisconnected = 0,
        kConnecting = 1,
        kConnected = 2,
        kInLobby = 3,
        kInRoom = 4,
    };

    int32_t state;
    bool everConnected;
    System::String* version;
    System::String* roomName;
    RoomPlayer* localPlayer;
    PlayerList* players; // the room's players, the local one included, in joining order
    System::Collections::Generic::List<RoomMessage*>* inbox;
    // The owner that hears the callbacks (kept alive with the client).
    System::Object* owner;
    NetworkCallbacks* callbacks;

    RoomClient();
    static RoomClient* Create(System::Object* owner, NetworkCallbacks* callbacks);

    bool ConnectWithSettings(System::String* versionText);
    bool Reconnect();
    void Disconnect();
    bool EnterLobby();
    bool EnterOrCreateRoom(System::String* name);
    // False when the code is above 199 or the client is not in a room.
    bool RaiseEvent(int32_t code, System::Object* content, bool reliable, System::Collections::Generic::List<int32_t>* targetActors);
    void SetLocalPlayerName(System::String* text);
    void SetCustomProperty(System::String* key, int32_t value);

    RoomPlayer* LocalPlayer() { return localPlayer; }
    PlayerList* AllPlayers();
    PlayerList* OtherPlayers();
    RoomPlayer* Find(int32_t actorNumber);

    // Delivers the queued notifications in arrival order; returns how many.
    int32_t Service();
    int32_t Pending() { return inbox->get_Count(); }

    void Post(int32_t kind, int32_t actor = -1, int32_t code = 0, System::Object* content = nullptr, System::String* text = nullptr, int32_t value = 0);
};

// The local room service: the server every client of this process reaches.
struct LocalRoomService : System::Object
{
    System::Collections::Generic::List<RoomClient*>* clients; // clients in the room
    System::String* roomName;
    int32_t nextActor;
    bool available;

    static LocalRoomService* Instance();
    // A fresh server: no room, actors from 1; every client is forgotten.
    static void Reset();

private:
    static inline LocalRoomService* s_Instance = nullptr;
};

void RegisterRoomNetwork(sr::Image* image);
}
