#pragma once
// Choosing the fastest region: each listed region is pinged several times over
// the realtime client's UDP ping, the lowest average round trip wins and is
// remembered in the player preferences for the next run. The pings advance one
// step per frame of the layer's service loop.
#include "Network/RoomLayer/ServerSettings.h"
#include "Network/Realtime/Peer/ServerPing.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace RoomLayer
{
class RegionPinger
{
public:
    using PingFactory = std::function<std::unique_ptr<Realtime::ServerPing>()>;
    // Milliseconds of a steady clock.
    using Clock = std::function<int64_t()>;

    static inline int32_t PingsPerRegion = 5;
    static inline bool SkipFirstPing = true;
    static inline int32_t MaxPingMs = 800;
    // The port of the service's ping responder.
    static inline uint16_t ResponderPort = 5055;

    explicit RegionPinger(Clock clock = {});
    ~RegionPinger();

    // Starts the pings of one region; its Ping is written as they come back.
    void PingRegion(CloudRegion& region);
    // One step of every running region ping.
    void Step();
    bool AllPingsFinished() const { return PingsInFlight == 0; }
    static const CloudRegion* LowestPingRegion(const std::vector<CloudRegion>& regions);
    static std::string LookUpAddress(const std::string& host);
    // The host of a region's address without its port and secure-socket scheme.
    static std::string PingHost(const std::string& address);

    int32_t PingsInFlight = 0;

private:
    struct Job;
    int64_t Now() const;
    Clock m_Clock;
    std::vector<std::unique_ptr<Job>> m_Jobs;
};

// The service side of the layer's loop: the remembered region, the ping-all procedure,
// and the application's pause and quit, which the game hands on.
struct RoomNetworkService
{
    static inline bool AppQuitting = false;
    // The application went to the background (true) or came back: the background timer.
    static void OnApplicationPause(bool paused);
    // The application ends: no connect any more, the tick stops, the connection goes.
    static void OnApplicationQuit();
    // The kind of ping the regions are measured with (UDP by default).
    static inline RegionPinger::PingFactory PingType;
    static RegionCode StoredBestRegion();
    static void SetStoredBestRegion(RegionCode region);
};
}
