// sedge-relayserver: the relay of the datagram transport. Hosts and peers of a
// relay network join it over UDP on loopback; it forwards their packets
// between the nodes of each network.
//
//   sedge-relayserver [--port N] [--node-timeout-ms N] [--quiet]
//
// Port 0 lets the system choose; the line "listening on udp://127.0.0.1:N"
// names the port either way. It runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <string>

#include "Backend/Service/ServiceFiles.h"
#include "Relay/Service/RelayServer.h"

namespace
{
int Usage(const char* problem)
{
    std::fprintf(stderr, "sedge-relayserver: %s\n", problem);
    std::fprintf(stderr, "usage: sedge-relayserver [--port N] [--node-timeout-ms N] [--quiet]\n");
    return 2;
}
}

int main(int argc, char** argv)
{
    long port = 8446, timeout = 0;
    bool quiet = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc)
        {
            if (!Backend::Service::ParsePort(argv[++i], port))
                return Usage("--port takes 0 to 65535");
        }
        else if (argument == "--node-timeout-ms" && i + 1 < argc)
        {
            // A port's parse bounds it to 65535 ms.
            if (!Backend::Service::ParsePort(argv[++i], timeout) || timeout == 0)
                return Usage("--node-timeout-ms takes 1 to 65535");
        }
        else if (argument == "--quiet")
            quiet = true;
        else
            return Usage(("unknown or incomplete argument " + argument).c_str());
    }
    sigset_t stopping = Backend::Service::BlockStoppingSignals();
    const Backend::Service::ServiceLog log = Backend::Service::StandardOutputLog("sedge-relayserver", quiet);
    Relay::Service::RelayLimits limits;
    if (timeout != 0)
        limits.nodeTimeoutMs = int(timeout);
    Relay::Service::RelayServer relay(log, limits);
    std::string error;
    if (!relay.Start(static_cast<uint16_t>(port), error))
    {
        std::fprintf(stderr, "sedge-relayserver: error: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stdout, "sedge-relayserver: listening on udp://127.0.0.1:%u\n", relay.Port());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopping, &received);
    relay.Stop();
    log("stopped after " + std::to_string(relay.Forwarded()) + " forwarded and " + std::to_string(relay.Dropped()) + " dropped packets");
    return 0;
}
