// sedge-backend: the game's backend service. Serves the backend client's
// operations over HTTPS on loopback, keeping accounts, statistics and
// rankings in one SQLite file.
//
//   sedge-backend [--port N] [--database FILE] [--authority-out FILE]
//                 [--title-id ID] [--secret-key-file FILE] [--quiet]
//                 [--max-connections N] [--max-connections-per-address N]
//                 [--head-deadline-ms N] [--body-deadline-ms N] [--idle-timeout-ms N]
//                 [--session-idle-seconds N] [--session-lifetime-seconds N]
//                 [--sessions-per-player N] [--requests-per-second N]
//                 [--account-requests-per-second N] [--hash-cost interactive|minimum]
//
// Port 0 lets the system choose; the line "listening on https://localhost:N"
// names the port either way. The certificate authority clients must trust is
// made at each start and written to --authority-out. The secret key comes
// from --secret-key-file or SEDGE_BACKEND_SECRET_KEY; without one every
// secret-key call is refused. It runs until SIGINT or SIGTERM.
//
// The limits: connections in total (default: from the descriptor limit) and
// per address; a request's handshake and head, then its body, must arrive
// within their deadlines; sessions end unused after the idle time, at their
// lifetime, or when a player has more; requests per second per address and
// per signed-in player (0: no limit). "--hash-cost minimum" is for tests only.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

#include "Backend/Service/ServiceApi.h"
#include "Backend/Service/ServiceFiles.h"
#include "Backend/Service/ServiceServer.h"

namespace
{
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

int Usage(const char* problem)
{
    std::fprintf(stderr, "sedge-backend: %s\n", problem);
    std::fprintf(stderr, "usage: sedge-backend [--port N] [--database FILE] [--authority-out FILE] [--title-id ID] "
                         "[--secret-key-file FILE] [--quiet] [--max-connections N] [--max-connections-per-address N] "
                         "[--head-deadline-ms N] [--body-deadline-ms N] [--idle-timeout-ms N] [--session-idle-seconds N] "
                         "[--session-lifetime-seconds N] [--sessions-per-player N] [--requests-per-second N] "
                         "[--account-requests-per-second N] [--hash-cost interactive|minimum]\n");
    return 2;
}
}

int main(int argc, char** argv)
{
    long port = 8443;
    std::string database, authorityOut, secretKeyFile;
    Backend::Service::ServiceConfig config;
    bool quiet = false;
    Backend::Service::ServerLimits limits;
    Backend::Service::StoreOptions storeOptions;
    auto hashCost = Backend::Service::ServiceStore::HashCost::Interactive;
    // Whole numbers from 0 to `most`.
    auto number = [](const std::string& text, long long most, long long& value) {
        char* end = nullptr;
        errno = 0;
        value = std::strtoll(text.c_str(), &end, 10);
        return end != text.c_str() && *end == '\0' && errno == 0 && value >= 0 && value <= most;
    };
    struct NumberOption
    {
        const char* name;
        long long most;
        std::function<void(long long)> set;
    };
    const NumberOption numbers[] = {
        {"--max-connections", 100000, [&](long long v) { limits.maxConnections = static_cast<int>(v); }},
        {"--max-connections-per-address", 100000, [&](long long v) { limits.maxConnectionsPerAddress = static_cast<int>(v); }},
        {"--head-deadline-ms", 3600000, [&](long long v) { limits.headDeadlineMs = static_cast<int>(v); }},
        {"--body-deadline-ms", 3600000, [&](long long v) { limits.bodyDeadlineMs = static_cast<int>(v); }},
        {"--idle-timeout-ms", 3600000, [&](long long v) { limits.idleTimeoutMs = static_cast<int>(v); }},
        {"--session-idle-seconds", 1LL << 40, [&](long long v) { storeOptions.sessionIdleSeconds = v; }},
        {"--session-lifetime-seconds", 1LL << 40, [&](long long v) { storeOptions.sessionLifetimeSeconds = v; }},
        {"--sessions-per-player", 10000, [&](long long v) { storeOptions.sessionsPerPlayer = static_cast<int32_t>(v); }},
        {"--requests-per-second", 1000000, [&](long long v) {
             config.limits.addressPerSecond = static_cast<double>(v);
             config.limits.addressBurst = static_cast<double>(v) * 5;
         }},
        {"--account-requests-per-second", 1000000, [&](long long v) {
             config.limits.accountPerSecond = static_cast<double>(v);
             config.limits.accountBurst = static_cast<double>(v) * 5;
         }},
    };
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
        else if (argument == "--authority-out" && next(authorityOut))
        {
        }
        else if (argument == "--title-id" && next(config.titleId))
        {
        }
        else if (argument == "--secret-key-file" && next(secretKeyFile))
        {
        }
        else if (argument == "--quiet")
            quiet = true;
        else if (argument == "--hash-cost" && next(value))
        {
            if (value == "minimum")
                hashCost = Backend::Service::ServiceStore::HashCost::Minimum;
            else if (value != "interactive")
                return Usage("--hash-cost takes interactive or minimum");
        }
        else
        {
            const NumberOption* option = nullptr;
            for (const NumberOption& candidate : numbers)
                if (argument == candidate.name)
                    option = &candidate;
            long long parsed = 0;
            if (option == nullptr || !next(value))
                return Usage(("unknown or incomplete argument " + argument).c_str());
            if (!number(value, option->most, parsed))
                return Usage((argument + " takes a whole number from 0 to " + std::to_string(option->most)).c_str());
            option->set(parsed);
        }
    }
    if (config.titleId.empty())
        return Usage("--title-id must not be empty");

    if (!secretKeyFile.empty())
    {
        std::ifstream in(secretKeyFile, std::ios::binary);
        if (!in)
            return Usage("the secret key file cannot be read");
        std::getline(in, config.secretKey);
    }
    else
        config.secretKey = Environment("SEDGE_BACKEND_SECRET_KEY");

    std::error_code ignored;
    if (database.empty() || authorityOut.empty())
        std::filesystem::create_directories(Backend::Service::ServiceDataFolder(), ignored);
    if (database.empty())
        database = Backend::Service::ServiceDataFolder() + "/backend.sqlite";
    if (authorityOut.empty())
        authorityOut = Backend::Service::ServiceDataFolder() + "/backend-authority.pem";

    // Stopping signals are taken by sigwait below, not by a handler.
    sigset_t stopping = Backend::Service::BlockStoppingSignals();
    const Backend::Service::ServiceLog log = Backend::Service::StandardOutputLog("sedge-backend", quiet);

    Backend::Service::ServiceStore store;
    std::string error;
    if (!store.Open(database, hashCost, error))
    {
        std::fprintf(stderr, "sedge-backend: error: %s\n", error.c_str());
        return 1;
    }
    store.SetOptions(storeOptions);
    store.PruneExpired();
    Backend::Service::ServerIdentity identity;
    if (!Backend::Service::MakeServerIdentity(identity, error) || !Backend::Service::WritePrivateFile(authorityOut, identity.authorityPem))
    {
        std::fprintf(stderr, "sedge-backend: error: %s\n", error.empty() ? ("cannot write " + authorityOut).c_str() : error.c_str());
        return 1;
    }
    if (config.secretKey.empty())
        log("no secret key is set: secret-key calls are refused");
    Backend::Service::ServiceApi api(store, config, log);
    Backend::Service::ServiceServer server(api, identity, log);
    server.SetLimits(limits);
    if (!server.Start(static_cast<uint16_t>(port), error))
    {
        std::fprintf(stderr, "sedge-backend: error: %s\n", error.c_str());
        return 1;
    }
    // Always printed: whoever started the service reads the port from it.
    std::fprintf(stdout, "sedge-backend: listening on https://localhost:%u (title %s, store %s, authority %s, at most %d connections, %d per address)\n",
                 server.Port(), config.titleId.c_str(), database.c_str(), authorityOut.c_str(), server.MaxConnections(),
                 server.MaxConnectionsPerAddress());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopping, &received);
    server.Stop();
    log("stopped after " + std::to_string(api.Handled()) + " requests");
    return 0;
}
