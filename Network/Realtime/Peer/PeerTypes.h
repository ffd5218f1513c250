#pragma once
// The realtime client's shared vocabulary: which transport a connection uses,
// the states a connection moves through, the status codes and debug levels the
// listener hears, and the listener itself.
#include "Network/Realtime/Records/Records.h"

#include <cstdint>
#include <string>

namespace Realtime
{
enum class TransportProtocol : uint8_t
{
    ReliableUdp = 0,
    FramedTcp = 1,
    PlainWebSocket = 4,
    SecureWebSocket = 5,
};

enum class PeerConnectionState : uint8_t
{
    Offline = 0,
    Opening = 1,
    Open = 3,
    Closing = 4,
    Expired = 6,
    // Never stored: Open before the init response arrived.
    Handshaking = 10,
};

enum class PeerDebugLevel : uint8_t
{
    Silent = 0,
    Errors = 1,
    Warnings = 2,
    Information = 3,
    Verbose = 5,
};

namespace PeerStatus
{
constexpr int32_t SocketSecurityRefused = 1022;
constexpr int32_t SocketConnectFailed = 1023;
constexpr int32_t Connected = 1024;
constexpr int32_t Disconnected = 1025;
constexpr int32_t SendFailed = 1026;
constexpr int32_t SendRefused = 1030;
constexpr int32_t ReceiveFailed = 1039;
constexpr int32_t TimedOut = 1040;
constexpr int32_t ServerDisconnect = 1041;
constexpr int32_t ServerDisconnectReason3 = 1042;
constexpr int32_t ServerDisconnectReason1 = 1043;
constexpr int32_t EncryptionReady = 1048;
constexpr int32_t EncryptionFailed = 1049;
}

// What the owner of a facade hears. Debug outputs and most statuses arrive on the
// thread that dispatches; some statuses (1024, 1030, 1040, 1041-1043, 1025 when a
// socket stops) come from the pass or thread that found them.
class PeerListener
{
public:
    virtual ~PeerListener() = default;
    virtual void DebugOutput(PeerDebugLevel level, const std::string& text) = 0;
    virtual void OperationAnswered(const OpResponse& response) = 0;
    virtual void StatusReported(int32_t statusCode) = 0;
    virtual void EventArrived(const EventRecord& event) = 0;
};

struct ServerAddressParts
{
    std::string host;
    uint16_t port = 0;
    std::string scheme;
    std::string path;
};
// "host:port" with an optional "scheme://" before and "/path" after; an IPv6 host
// must stand in brackets. False for anything else, or a port outside 0..65535.
bool ParseServerAddress(const std::string& address, ServerAddressParts* parts);

// The library's version: four bytes, as the init request carries them.
constexpr uint8_t kLibraryVersion[4] = {4, 1, 0, 1};
// The application id sent when the owner gives none.
constexpr const char* kDefaultApplicationId = "sedge-realtime-default";
}
