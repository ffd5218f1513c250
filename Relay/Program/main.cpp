// sedge-relayserver: the relay of the datagram transport. Hosts and peers of a
// relay network join it over UDP on loopback; it forwards their packets
// between the nodes of each network.
//
//   sedge-relayserver [--port N] [--node-timeout-ms N] [--issued FILE] [--quiet]
//
// It admits what the matchmaker issued, read from --issued (the matchmaker's
// --database; both default to issued-networks.sqlite in the data folder).
// Port 0 lets the system choose; the line "listening on udp://127.0.0.1:N"
// names the port either way. It runs until SIGINT or SIGTERM.
#include <signal.h>

#include <string>

#include "Backend/Service/ServiceFiles.h"
#include "Relay/Service/RelayServer.h"

int main(int argc, char** argv)
{
    long port = 8446, timeout = 0;
    bool quiet = false;
    std::string issuedPath;
    Backend::Service::ServiceArguments arguments("sedge-relayserver", "[--port N] [--node-timeout-ms N] [--issued FILE] [--quiet]");
    arguments.Text("--issued", issuedPath);
    arguments.Port("--port", port);
    arguments.Number("--node-timeout-ms", 1, 65535, [&](long long v) { timeout = long(v); }, "takes 1 to 65535");
    arguments.Flag("--quiet", quiet);
    if (const std::string problem = arguments.Read(argc, argv); !problem.empty())
        return arguments.Usage(problem);
    const sigset_t stopping = Backend::Service::BlockStoppingSignals();
    const Backend::Service::ServiceLog log = Backend::Service::StandardOutputLog("sedge-relayserver", quiet);
    Relay::Service::RelayLimits limits;
    if (timeout != 0)
        limits.nodeTimeoutMs = int(timeout);
    std::string error;
    Relay::Service::IssuedNetworks issued;
    if (!issued.Open(Backend::Service::ServiceDataFile(issuedPath, "issued-networks.sqlite"), error))
        return Backend::Service::ServiceFailure("sedge-relayserver", error);
    Relay::Service::RelayServer relay(log, limits, &issued);
    if (!relay.Start(static_cast<uint16_t>(port), error))
        return Backend::Service::ServiceFailure("sedge-relayserver", error);
    Backend::Service::AnnounceAndWait("sedge-relayserver: listening on udp://127.0.0.1:" + std::to_string(relay.Port()), stopping);
    relay.Stop();
    log("stopped after " + std::to_string(relay.Forwarded()) + " forwarded and " + std::to_string(relay.Dropped()) + " dropped packets");
    return 0;
}
