// sedge-matchmaker: the matchmaking service. Creates, lists, joins and ends
// matches over HTTPS on loopback, keeps them in memory, and sends every node
// to the relay it is given.
//
//   sedge-matchmaker [--port N] [--relay-address A] [--relay-port N]
//                    [--authority-out FILE] [--database FILE] [--peer-deadline-ms N] [--quiet]
//
// Port 0 lets the system choose; the line "listening on https://localhost:N"
// names the port either way. The certificate authority clients must trust is
// made at each start and written to --authority-out. Matches live in memory;
// what it issues (each network and node) goes to --database (default
// issued-networks.sqlite in the data folder), which the relay reads (its
// --issued); it is cleared at start. It runs until SIGINT or SIGTERM.
#include <signal.h>

#include <string>

#include "Backend/Service/ServiceFiles.h"
#include "Backend/Service/ServiceServer.h"
#include "Matchmaker/Service/MatchmakerApi.h"

int main(int argc, char** argv)
{
    long port = 8445, relayPort = 8446, deadline = 0;
    std::string authorityOut, database;
    Matchmaker::Service::RelayAddress relay{"127.0.0.1", 0};
    bool quiet = false;
    Backend::Service::ServiceArguments arguments("sedge-matchmaker", "[--port N] [--relay-address A] [--relay-port N] [--authority-out FILE] "
                                                                     "[--database FILE] [--peer-deadline-ms N] [--quiet]");
    arguments.Port("--port", port);
    arguments.Port("--relay-port", relayPort);
    arguments.Number("--peer-deadline-ms", 1, 65535, [&](long long v) { deadline = long(v); }, "takes 1 to 65535");
    arguments.Text("--relay-address", relay.address);
    arguments.Text("--authority-out", authorityOut);
    arguments.Text("--database", database);
    arguments.Flag("--quiet", quiet);
    if (const std::string problem = arguments.Read(argc, argv); !problem.empty())
        return arguments.Usage(problem);
    relay.port = int32_t(relayPort);
    authorityOut = Backend::Service::ServiceDataFile(authorityOut, "matchmaker-authority.pem");

    const sigset_t stopping = Backend::Service::BlockStoppingSignals();
    const Backend::Service::ServiceLog log = Backend::Service::StandardOutputLog("sedge-matchmaker", quiet);
    std::string error;
    Backend::Service::ServerIdentity identity;
    if (!Backend::Service::MakeServerIdentityFile(authorityOut, identity, error))
        return Backend::Service::ServiceFailure("sedge-matchmaker", error);
    Relay::Service::IssuedNetworks issued;
    if (!issued.Open(Backend::Service::ServiceDataFile(database, "issued-networks.sqlite"), error) || !issued.Clear())
        return Backend::Service::ServiceFailure("sedge-matchmaker", error.empty() ? "cannot clear the issued networks' store" : error);
    Matchmaker::Service::MatchmakerApi api(relay, log, {}, &issued);
    Backend::Service::ServiceServer server(api, identity, log);
    if (deadline != 0)
    {
        Backend::Service::ServerLimits limits;
        limits.headDeadlineMs = limits.bodyDeadlineMs = limits.writeDeadlineMs = limits.idleTimeoutMs = int(deadline);
        server.SetLimits(limits);
    }
    if (!server.Start(static_cast<uint16_t>(port), error))
        return Backend::Service::ServiceFailure("sedge-matchmaker", error);
    Backend::Service::AnnounceAndWait("sedge-matchmaker: listening on https://localhost:" + std::to_string(server.Port()) + " (relay " +
                                          relay.address + ":" + std::to_string(relayPort) + ", authority " + authorityOut + ")",
                                      stopping);
    server.Stop();
    log("stopped after " + std::to_string(api.Handled()) + " requests");
    return 0;
}
