#pragma once
// The roles of our realtime service for the rooms layer, on one address: the
// name server (authentication without a token: a token for the master, the
// master address, the region list), the master server (lobby, create, join and
// random join: a token for the room and the game server's address) and the game
// server (the room: actors, properties with expected-value checks, events relayed
// to their targets, groups and the event cache, join and leave events, the master
// client). A token names the role and room it was issued for; a connection has
// the role its authentication gave it. Everything runs on the service thread.
#include "Network/Realtime/Records/Records.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace RealtimeService
{
// Sends one event to a connection.
using EventPush = std::function<void(const Realtime::EventRecord& event)>;

// What the web service answered a web call: its result code, the data it returned
// (text keys) and a message.
struct WebCallAnswer
{
    uint8_t resultCode = 0;
    std::shared_ptr<Realtime::KeyValueTable> data;
    std::string message;
};
// Forwards a web call (path, parameters) to the application's web service; runs on
// the service thread.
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
};

// What a token in a connection's init request grants: the authentication answer the
// service pushes after the init response (a refusal when the token is unknown), and
// the datagram secrets when the client asked the name server for datagram encryption.
struct ConnectGrant
{
    bool accepted = false;
    Realtime::OpResponse answer;
    std::vector<uint8_t> secret;
    std::vector<uint8_t> hmacSecret;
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
    // The answer to an operation of the client (events to others go out through their pushes).
    Realtime::OpResponse Answer(int64_t client, const Realtime::OpRequest& request, bool encrypted);

    // A connection whose init request carried a token (authentication once): the client
    // takes the role the token was issued for.
    ConnectGrant AcceptConnectToken(int64_t client, const std::string& token);

    // Sends the events the last answers caused; called once their answers are queued.
    void FlushEvents();
    size_t RoomCount() const;
    void SetAddress(std::string address) { m_Settings.address = std::move(address); }
    void SetTcpAddress(std::string address) { m_Settings.tcpAddress = std::move(address); }

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
    RoomRoleSettings m_Settings;
};
}
