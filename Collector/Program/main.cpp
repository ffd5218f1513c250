// sedge-collector: the cloud services' collector. Serves the configuration
// answer, takes analytics data blocks and crash reports over HTTPS on
// loopback, and keeps them in one SQLite file.
//
//   sedge-collector [--port N] [--database FILE] [--config FILE]
//                   [--authority-out FILE] [--quiet]
//
// Port 0 lets the system choose; the line "listening on https://localhost:N"
// names the port either way. The configuration answer is the text of the
// --config file, read at each request (without one, configuration requests
// are answered 503). The certificate authority clients must trust is made at
// each start and written to --authority-out. It runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Backend/Service/ServiceFiles.h"
#include "Backend/Service/ServiceServer.h"
#include "Collector/Service/CollectorApi.h"

namespace
{
int Usage(const char* problem)
{
    std::fprintf(stderr, "sedge-collector: %s\n", problem);
    std::fprintf(stderr, "usage: sedge-collector [--port N] [--database FILE] [--config FILE] [--authority-out FILE] [--quiet]\n");
    return 2;
}
}

int main(int argc, char** argv)
{
    long port = 8444;
    std::string database, authorityOut;
    Collector::Service::CollectorConfig config;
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
        else if (argument == "--database" && next(database))
        {
        }
        else if (argument == "--config" && next(config.configFile))
        {
        }
        else if (argument == "--authority-out" && next(authorityOut))
        {
        }
        else if (argument == "--quiet")
            quiet = true;
        else
            return Usage(("unknown or incomplete argument " + argument).c_str());
    }
    const std::string folder = Backend::Service::ServiceDataFolder();
    std::error_code ignored;
    if (database.empty() || authorityOut.empty())
        std::filesystem::create_directories(folder, ignored);
    if (database.empty())
        database = folder + "/collector.sqlite";
    if (authorityOut.empty())
        authorityOut = folder + "/collector-authority.pem";

    // Stopping signals are taken by sigwait below, not by a handler.
    sigset_t stopping = Backend::Service::BlockStoppingSignals();
    const Backend::Service::ServiceLog log = Backend::Service::StandardOutputLog("sedge-collector", quiet);

    Collector::Service::SqliteCollectorStore store;
    std::string error;
    if (!store.Open(database, error))
    {
        std::fprintf(stderr, "sedge-collector: error: %s\n", error.c_str());
        return 1;
    }
    Backend::Service::ServerIdentity identity;
    if (!Backend::Service::MakeServerIdentity(identity, error) || !Backend::Service::WritePrivateFile(authorityOut, identity.authorityPem))
    {
        std::fprintf(stderr, "sedge-collector: error: %s\n", error.empty() ? ("cannot write " + authorityOut).c_str() : error.c_str());
        return 1;
    }
    Collector::Service::CollectorApi api(store, config, log);
    Backend::Service::ServiceServer server(api, identity, log);
    if (!server.Start(static_cast<uint16_t>(port), error))
    {
        std::fprintf(stderr, "sedge-collector: error: %s\n", error.c_str());
        return 1;
    }
    // Always printed: whoever started the service reads the port from it.
    std::fprintf(stdout, "sedge-collector: listening on https://localhost:%u (store %s, configuration %s, authority %s)\n",
                 server.Port(), database.c_str(), config.configFile.empty() ? "none" : config.configFile.c_str(),
                 authorityOut.c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopping, &received);
    server.Stop();
    log("stopped after " + std::to_string(api.Handled()) + " requests");
    return 0;
}
