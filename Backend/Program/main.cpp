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
//                 [--rated-matches-per-pair N] [--first-byte-deadline-ms N]
//                 [--reserved-connections N] [--realtime-records FILE]
//
// Port 0 lets the system choose; the line "listening on https://localhost:N"
// names the port either way. The certificate authority clients must trust is
// made at each start and written to --authority-out. The secret key comes
// from --secret-key-file or SEDGE_BACKEND_SECRET_KEY; without one every
// secret-key call is refused. It runs until SIGINT or SIGTERM.
//
// The limits: connections in total (default: from the descriptor limit) and
// per address, with a share of the total (--reserved-connections, default a
// quarter) kept for addresses that completed requests before; a connection's
// handshake and first byte must come within the first-byte deadline, a
// request's head, then its body, within theirs; sessions end unused after the idle time, at their
// lifetime, or when a player has more; requests per second per address and
// per signed-in player (0: no limit). "--hash-cost minimum" is for tests only.
// --realtime-records names the file shared with sedge-realtimeserver's --records:
// players then get tickets for its name server, and a match report is taken only
// for two players it saw in the room the report names.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Backend/Service/ServiceApi.h"
#include "Backend/Service/ServiceFiles.h"
#include "Backend/Service/ServiceServer.h"

int main(int argc, char** argv)
{
    long port = 8443;
    std::string database, authorityOut, secretKeyFile, realtimeRecords;
    Backend::Service::ServiceConfig config;
    bool quiet = false;
    Backend::Service::ServerLimits limits;
    Backend::Service::StoreOptions storeOptions;
    auto hashCost = Backend::Service::ServiceStore::HashCost::Interactive;
    Backend::Service::ServiceArguments arguments(
        "sedge-backend", "[--port N] [--database FILE] [--authority-out FILE] [--title-id ID] [--secret-key-file FILE] [--quiet] "
                         "[--max-connections N] [--max-connections-per-address N] [--head-deadline-ms N] [--body-deadline-ms N] "
                         "[--idle-timeout-ms N] [--session-idle-seconds N] [--session-lifetime-seconds N] [--sessions-per-player N] "
                         "[--requests-per-second N] [--account-requests-per-second N] [--hash-cost interactive|minimum] "
                         "[--rated-matches-per-pair N] [--first-byte-deadline-ms N] [--reserved-connections N] [--realtime-records FILE]");
    arguments.Port("--port", port);
    arguments.Text("--database", database);
    arguments.Text("--authority-out", authorityOut);
    arguments.Text("--title-id", config.titleId);
    arguments.Text("--secret-key-file", secretKeyFile);
    arguments.Text("--realtime-records", realtimeRecords);
    arguments.Flag("--quiet", quiet);
    arguments.Choice("--hash-cost",
                     {{"interactive", [&] { hashCost = Backend::Service::ServiceStore::HashCost::Interactive; }},
                      {"minimum", [&] { hashCost = Backend::Service::ServiceStore::HashCost::Minimum; }}},
                     "takes interactive or minimum");
    arguments.Number("--max-connections", 0, 100000, [&](long long v) { limits.maxConnections = static_cast<int>(v); });
    arguments.Number("--max-connections-per-address", 0, 100000, [&](long long v) { limits.maxConnectionsPerAddress = static_cast<int>(v); });
    arguments.Number("--head-deadline-ms", 0, 3600000, [&](long long v) { limits.headDeadlineMs = static_cast<int>(v); });
    arguments.Number("--body-deadline-ms", 0, 3600000, [&](long long v) { limits.bodyDeadlineMs = static_cast<int>(v); });
    arguments.Number("--idle-timeout-ms", 0, 3600000, [&](long long v) { limits.idleTimeoutMs = static_cast<int>(v); });
    arguments.Number("--first-byte-deadline-ms", 0, 3600000, [&](long long v) { limits.firstByteDeadlineMs = static_cast<int>(v); });
    arguments.Number("--reserved-connections", 0, 100000, [&](long long v) { limits.reservedConnections = static_cast<int>(v); });
    arguments.Number("--session-idle-seconds", 0, 1LL << 40, [&](long long v) { storeOptions.sessionIdleSeconds = v; });
    arguments.Number("--session-lifetime-seconds", 0, 1LL << 40, [&](long long v) { storeOptions.sessionLifetimeSeconds = v; });
    arguments.Number("--sessions-per-player", 0, 10000, [&](long long v) { storeOptions.sessionsPerPlayer = static_cast<int32_t>(v); });
    arguments.Number("--rated-matches-per-pair", 0, 100000, [&](long long v) { storeOptions.ratedMatchesPerPairPerDay = static_cast<int32_t>(v); });
    arguments.Number("--requests-per-second", 0, 1000000, [&](long long v) {
        config.limits.addressPerSecond = static_cast<double>(v);
        config.limits.addressBurst = static_cast<double>(v) * 5;
    });
    arguments.Number("--account-requests-per-second", 0, 1000000, [&](long long v) {
        config.limits.accountPerSecond = static_cast<double>(v);
        config.limits.accountBurst = static_cast<double>(v) * 5;
    });
    if (const std::string problem = arguments.Read(argc, argv); !problem.empty())
        return arguments.Usage(problem);
    if (config.titleId.empty())
        return arguments.Usage("--title-id must not be empty");

    if (!secretKeyFile.empty())
    {
        std::ifstream in(secretKeyFile, std::ios::binary);
        if (!in)
            return arguments.Usage("the secret key file cannot be read");
        std::getline(in, config.secretKey);
    }
    else if (const char* key = std::getenv("SEDGE_BACKEND_SECRET_KEY"))
        config.secretKey = key;
    database = Backend::Service::ServiceDataFile(database, "backend.sqlite");
    authorityOut = Backend::Service::ServiceDataFile(authorityOut, "backend-authority.pem");

    // Stopping signals are taken by sigwait, not by a handler.
    const sigset_t stopping = Backend::Service::BlockStoppingSignals();
    const Backend::Service::ServiceLog log = Backend::Service::StandardOutputLog("sedge-backend", quiet);

    Backend::Service::ServiceStore store;
    std::string error;
    if (!store.Open(database, hashCost, error))
        return Backend::Service::ServiceFailure("sedge-backend", error);
    store.SetOptions(storeOptions);
    store.PruneExpired();
    Backend::Service::RealtimeRecords records;
    if (!realtimeRecords.empty())
    {
        if (!records.Open(realtimeRecords, error))
            return Backend::Service::ServiceFailure("sedge-backend", error);
        records.Prune(store.Now(), store.Now() - storeOptions.reportLifetimeSeconds);
        config.realtime = &records;
    }
    Backend::Service::ServerIdentity identity;
    if (!Backend::Service::MakeServerIdentityFile(authorityOut, identity, error))
        return Backend::Service::ServiceFailure("sedge-backend", error);
    if (config.secretKey.empty())
        log("no secret key is set: secret-key calls are refused");
    Backend::Service::ServiceApi api(store, config, log);
    Backend::Service::ServiceServer server(api, identity, log);
    server.SetLimits(limits);
    if (!server.Start(static_cast<uint16_t>(port), error))
        return Backend::Service::ServiceFailure("sedge-backend", error);
    Backend::Service::AnnounceAndWait("sedge-backend: listening on https://localhost:" + std::to_string(server.Port()) + " (title " +
                                          config.titleId + ", store " + database + ", authority " + authorityOut + ", at most " +
                                          std::to_string(server.MaxConnections()) + " connections, " +
                                          std::to_string(server.MaxConnectionsPerAddress()) + " per address)",
                                      stopping);
    server.Stop();
    log("stopped after " + std::to_string(api.Handled()) + " requests");
    return 0;
}
