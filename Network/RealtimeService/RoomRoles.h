#pragma once
// The roles of our realtime service for the rooms layer, on one address: the
// name server (authentication without a token: a token for the master, the
// master address, the region list), the master server (lobby, create, join and
// random join: a token for the room and the game server's address) and the game
// server (the room: actors, properties with expected-value checks, events relayed
// to their targets, groups and the event cache, join and leave events, the master
// client). A token names the role, the user and the room it was issued for; it is
// used once, only inside an encrypted operation or a sealed connection, and expires.
// A connection has the role its authentication gave it; a player writes only its own
// properties (the master client any player's), and only the master client changes
// the room's settings and hands on the master role. Where the backend's players are
// the service's, a user id is the backend's, from a ticket it issued, and the service
// tells who it had in a room together. Rooms, seats held for a join,
// cached events and tokens are bounded. Nothing a client sends is let out as an
// exception: a refused operation is answered with its error. The service's workers
// share one world, and each room has its own lock (rooms share only the tables of
// clients, tokens and rooms, each with its own): a worker stalled inside one room holds
// up no other. The events an answer causes wait for the same thread's FlushEvents,
// called once the answer is queued, so that they follow it; a client's events are
// handed to its push outside every lock, never once it left.
#include "Network/Realtime/Records/Records.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace RealtimeService
{
// An event as the client reads it (the message head 0xF3 0x04, then the record), made
// once for all its receivers.
using EventMessage = std::shared_ptr<const std::vector<uint8_t>>;
// Sends one event to a connection; `secret`: it carries a token and is sent only
// encrypted (dropped where that can't be).
using EventPush = std::function<void(const EventMessage& message, bool secret)>;

// What the web service answered a web call: its result code, the data it returned
// (text keys) and a message.
struct WebCallAnswer
{
    uint8_t resultCode = 0;
    std::shared_ptr<Realtime::KeyValueTable> data;
    std::string message;
};
// Forwards a web call (path, parameters) to the application's web service; runs on
// the worker of the calling client (several at once).
using WebService = std::function<WebCallAnswer(const std::string& path, const Realtime::Value& parameters)>;

struct RoomRoleSettings
{
    // The address clients are told to connect to for the master and game roles.
    std::string address;
    // Application ids accepted at the name server; empty accepts any.
    std::vector<std::string> applicationIds;
    std::vector<std::string> regions = {"eu"};
    // The address told to clients on the framed-TCP side.
    std::string tcpAddress;
    // Where web calls go; none: they are refused.
    WebService webService;
    // The backend's players. With it, the name server takes a player only with a ticket
    // the backend issued (the authentication body, which travels encrypted), and the
    // player's user id is the one the backend names for it, whatever the client states;
    // none: the ticket is refused.
    std::function<std::optional<std::string>(const std::string& ticket)> redeemTicket;
    // Told whenever two players are in one room together, by the user ids they have here.
    std::function<void(const std::string& room, const std::string& a, const std::string& b)> seenTogether;
    // A token not used within this time is void.
    int64_t tokenLifetimeMs = 60000;
    // A seat the master server holds for a join that has not reached the game server.
    int64_t reservationLifetimeMs = 10000;
    // Connected clients get a fresh token for their next server this often (event 223).
    int64_t tokenRefreshMs = 30000;
    // The room event cache, per room and per sender.
    int32_t maxCachedEventsPerRoom = 1000;
    int64_t maxCachedBytesPerRoom = 1 << 20;
    int32_t maxCachedEventsPerActor = 250;
    int64_t maxCachedBytesPerActor = 256 * 1024;
    // Milliseconds of a steady clock; none: the system's.
    std::function<int64_t()> clock;
};

// What a token in a connection's init request earns: the refusal the service pushes
// after the init response (a token never counts there: the init travels in the clear).
struct ConnectGrant
{
    bool accepted = false;
    Realtime::OpResponse answer;
};

class RoomWorld
{
public:
    explicit RoomWorld(RoomRoleSettings settings);
    ~RoomWorld();

    // A client of the UDP side, or of the framed-TCP side (told the TCP address).
    int64_t AddClient(EventPush push, bool tcp = false);
    // The client's connection ended: it leaves its room.
    void RemoveClient(int64_t client);
    // The answer to an operation of the client (events to others go out through their
    // pushes). `secure`: the operation came encrypted or over sealed datagrams, so its
    // answer may carry secrets.
    Realtime::OpResponse Answer(int64_t client, const Realtime::OpRequest& request, bool secure);
    // After an answer: the datagram secrets the client's token carried, to seal its
    // datagrams with from now on (false: none).
    bool TakeDatagramSecrets(int64_t client, std::vector<uint8_t>& secret, std::vector<uint8_t>& hmacSecret);

    // A connection whose init request carried a token: refused, and the token is void.
    ConnectGrant AcceptConnectToken(int64_t client, const std::string& token);

    // Expires tokens and seats, removes rooms nobody entered and hands out fresh tokens;
    // the service calls it every few milliseconds.
    void Tick();
    // Sends the events this thread's last answers caused; called once their answers are queued.
    void FlushEvents();
    size_t RoomCount() const;
    size_t TokenCount() const;
    size_t ClientCount() const;
    void SetAddress(std::string address);
    void SetTcpAddress(std::string address);

private:
    struct Impl;
    RoomRoleSettings m_Settings;
    std::unique_ptr<Impl> m_Impl;
};
}
