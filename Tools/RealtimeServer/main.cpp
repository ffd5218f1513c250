// sedge-realtimeserver: runs our realtime service for two-process runs.
//   sedge-realtimeserver [--bind ADDRESS] [--port PORT] [--seconds N] [--quiet]
//                        [--echo] [--app-id ID]... [--workers N] [--legacy-key-exchange]
//                        [--max-sessions N] [--max-per-address N] [--records FILE]
// Serves the rooms layer's name, master and game roles on one address (the game
// points its server settings' name server at it); --echo answers every operation
// with its own parameters instead. --app-id limits the applications the name
// server accepts. --workers spreads the clients over N threads (one socket each on
// the port); --legacy-key-exchange also accepts the earlier 768-bit key exchange;
// --max-sessions and --max-per-address set the caps on sessions (a load test from one
// address raises the second). --records names the file shared with sedge-backend's
// --realtime-records: the name server then takes a player only with a ticket the
// backend issued, and writes who it had in a room together.
// Prints the port it listens on, then one line per session event, until it is
// interrupted or N seconds have passed.
#include "Backend/Service/RealtimeRecords.h"
#include "Network/RealtimeService/RealtimeService.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace
{
std::atomic<bool> s_Stop{false};
void OnSignal(int) { s_Stop = true; }
}

int main(int argc, char** argv)
{
    RealtimeService::ServiceSettings settings;
    settings.udpPort = 5055;
    settings.roomRoles = true;
    double seconds = 0;
    bool quiet = false;
    std::string recordsPath;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--bind" && i + 1 < argc)
            settings.bindAddress = argv[++i];
        else if (arg == "--port" && i + 1 < argc)
            settings.udpPort = static_cast<uint16_t>(std::atoi(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--quiet")
            quiet = true;
        else if (arg == "--echo")
            settings.roomRoles = false;
        else if (arg == "--app-id" && i + 1 < argc)
            settings.rooms.applicationIds.push_back(argv[++i]);
        else if (arg == "--workers" && i + 1 < argc)
            settings.workers = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--legacy-key-exchange")
            settings.legacyKeyExchange = true;
        else if (arg == "--max-sessions" && i + 1 < argc)
            settings.maxSessions = settings.maxTcpConnections = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--max-per-address" && i + 1 < argc)
            settings.maxSessionsPerAddress = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--records" && i + 1 < argc)
            recordsPath = argv[++i];
        else
        {
            std::fprintf(stderr, "usage: %s [--bind ADDRESS] [--port PORT] [--seconds N] [--quiet] [--echo] [--app-id ID]... [--workers N] "
                "[--legacy-key-exchange] [--max-sessions N] [--max-per-address N] [--records FILE]\n", argv[0]);
            return 2;
        }
    }
    if (!quiet)
        settings.log = [](const std::string& line) {
            std::printf("service: %s\n", line.c_str());
            std::fflush(stdout);
        };
    Backend::Service::RealtimeRecords records;
    if (!recordsPath.empty())
    {
        std::string error;
        if (!records.Open(recordsPath, error))
        {
            std::fprintf(stderr, "sedge-realtimeserver: %s\n", error.c_str());
            return 1;
        }
        settings.rooms.redeemTicket = [&records](const std::string& ticket) { return records.RedeemTicket(ticket, std::time(nullptr)); };
        settings.rooms.seenTogether = [&records](const std::string& room, const std::string& a, const std::string& b) {
            records.SeenTogether(room, a, b, std::time(nullptr));
        };
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    RealtimeService::Service service(settings);
    std::string error;
    if (!service.Start(&error))
    {
        std::fprintf(stderr, "sedge-realtimeserver: %s\n", error.c_str());
        return 1;
    }
    std::printf("sedge-realtimeserver listening on %s udp port %u\n", settings.bindAddress.c_str(), service.Port());
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    while (!s_Stop.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds))
            break;
    }
    service.Stop();
    std::printf("sedge-realtimeserver stopped: %lld operations answered, %lld sessions\n",
        static_cast<long long>(service.Counters().operationsAnswered.load()), static_cast<long long>(service.Counters().sessionsOpened.load()));
    return 0;
}
