// sedge-matchmaker: the matchmaking service. Creates, lists, joins and ends
// matches over HTTPS on loopback, keeps them in memory, and sends every node
// to the relay it is given.
//
//   sedge-matchmaker [--port N] [--relay-address A] [--relay-port N]
//                    [--authority-out FILE] [--database FILE] [--peer-deadline-ms N] [--quiet]
//
// Port 0 lets the system choose; the line "listening on https://localhost:N"
// names the port either way. The certificate authority clients must trust is
// made at each start and written to --authority-out. --database is taken for
// the shared service command line; matches live in memory. It runs until
// SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Backend/Service/ServiceFiles.h"
#include "Backend/Service/ServiceServer.h"
#include "Matchmaker/Service/MatchmakerApi.h"

namespace
{
int Usage(const char* problem)
{
    std::fprintf(stderr, "sedge-matchmaker: %s\n", problem);
    std::fprintf(stderr, "usage: sedge-matchmaker [--port N] [--relay-address A] [--relay-port N] [--authority-out FILE] "
                         "[--database FILE] [--peer-deadline-ms N] [--quiet]\n");
    return 2;
}
}

int main(int argc, char** argv)
{
    long port = 8445, relayPort = 8446, deadline = 0;
    std::string authorityOut, database;
    Matchmaker::Service::RelayAddress relay{"127.0.0.1", 0};
    bool quiet = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        auto next = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string value;
        if (argument == "--port" && next(value))
        {
            if (!Backend::Service::ParsePort(value, port))
                return Usage("--port takes 0 to 65535");
        }
        else if (argument == "--relay-port" && next(value))
        {
            if (!Backend::Service::ParsePort(value, relayPort))
                return Usage("--relay-port takes 0 to 65535");
        }
        else if (argument == "--peer-deadline-ms" && next(value))
        {
            // A port's parse bounds it to 65535 ms, which is what a deadline needs.
            if (!Backend::Service::ParsePort(value, deadline) || deadline == 0)
                return Usage("--peer-deadline-ms takes 1 to 65535");
        }
        else if (argument == "--relay-address" && next(relay.address))
        {
        }
        else if (argument == "--authority-out" && next(authorityOut))
        {
        }
        else if (argument == "--database" && next(database))
        {
        }
        else if (argument == "--quiet")
            quiet = true;
        else
            return Usage(("unknown or incomplete argument " + argument).c_str());
    }
    relay.port = int32_t(relayPort);
    if (authorityOut.empty())
    {
        const std::string folder = Backend::Service::ServiceDataFolder();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        authorityOut = folder + "/matchmaker-authority.pem";
    }

    sigset_t stopping = Backend::Service::BlockStoppingSignals();
    const Backend::Service::ServiceLog log = Backend::Service::StandardOutputLog("sedge-matchmaker", quiet);
    std::string error;
    Backend::Service::ServerIdentity identity;
    if (!Backend::Service::MakeServerIdentity(identity, error) || !Backend::Service::WritePrivateFile(authorityOut, identity.authorityPem))
    {
        std::fprintf(stderr, "sedge-matchmaker: error: %s\n", error.empty() ? ("cannot write " + authorityOut).c_str() : error.c_str());
        return 1;
    }
    Matchmaker::Service::MatchmakerApi api(relay, log);
    Backend::Service::ServiceServer server(api, identity, log);
    if (deadline != 0)
    {
        Backend::Service::ServerLimits limits;
        limits.headDeadlineMs = limits.bodyDeadlineMs = limits.writeDeadlineMs = limits.idleTimeoutMs = int(deadline);
        server.SetLimits(limits);
    }
    if (!server.Start(static_cast<uint16_t>(port), error))
    {
        std::fprintf(stderr, "sedge-matchmaker: error: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stdout, "sedge-matchmaker: listening on https://localhost:%u (relay %s:%ld, authority %s)\n", server.Port(),
                 relay.address.c_str(), relayPort, authorityOut.c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopping, &received);
    server.Stop();
    log("stopped after " + std::to_string(api.Handled()) + " requests");
    return 0;
}
