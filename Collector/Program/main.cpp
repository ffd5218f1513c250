// sedge-collector: the cloud services' collector. Serves the configuration
// answer, takes analytics data blocks and crash reports over HTTPS on
// loopback, and keeps them in one SQLite file.
//
//   sedge-collector [--port N] [--database FILE] [--config FILE]
//                   [--authority-out FILE] [--quiet]
//                   [--requests-per-second N] [--body-bytes-per-second N]
//                   [--max-store-bytes N] [--retention-days N]
//
// Port 0 lets the system choose; the line "listening on https://localhost:N"
// names the port either way. The configuration answer is the text of the
// --config file, read at each request (without one, configuration requests
// are answered 503). The certificate authority clients must trust is made at
// each start and written to --authority-out. It runs until SIGINT or SIGTERM.
// Each address has its rate of requests and of body bytes (0: none; past it,
// 429); the kept bodies have a quota (0: none; past it, 507) and rows older than
// the retention are pruned.
#include <signal.h>

#include <string>

#include "Backend/Service/ServiceFiles.h"
#include "Backend/Service/ServiceServer.h"
#include "Collector/Service/CollectorApi.h"

int main(int argc, char** argv)
{
    long port = 8444;
    std::string database, authorityOut;
    Collector::Service::CollectorConfig config;
    bool quiet = false;
    Collector::Service::StoreBounds bounds;
    Backend::Service::ServiceArguments arguments("sedge-collector",
                                                 "[--port N] [--database FILE] [--config FILE] [--authority-out FILE] [--quiet] "
                                                 "[--requests-per-second N] [--body-bytes-per-second N] [--max-store-bytes N] "
                                                 "[--retention-days N]");
    arguments.Port("--port", port);
    arguments.Text("--database", database);
    arguments.Text("--config", config.configFile);
    arguments.Text("--authority-out", authorityOut);
    arguments.Flag("--quiet", quiet);
    arguments.Number("--requests-per-second", 0, 1000000, [&](long long v) { config.requestsPerSecond = double(v); });
    arguments.Number("--body-bytes-per-second", 0, 1LL << 40, [&](long long v) { config.bodyBytesPerSecond = double(v); });
    arguments.Number("--max-store-bytes", 0, 1LL << 50, [&](long long v) { bounds.maxBodyBytes = uint64_t(v); });
    arguments.Number("--retention-days", 1, 36500, [&](long long v) { bounds.retentionSeconds = int64_t(v) * 86400; });
    if (const std::string problem = arguments.Read(argc, argv); !problem.empty())
        return arguments.Usage(problem);
    database = Backend::Service::ServiceDataFile(database, "collector.sqlite");
    authorityOut = Backend::Service::ServiceDataFile(authorityOut, "collector-authority.pem");

    // Stopping signals are taken by sigwait, not by a handler.
    const sigset_t stopping = Backend::Service::BlockStoppingSignals();
    const Backend::Service::ServiceLog log = Backend::Service::StandardOutputLog("sedge-collector", quiet);

    Collector::Service::SqliteCollectorStore store;
    store.SetBounds(bounds);
    std::string error;
    if (!store.Open(database, error))
        return Backend::Service::ServiceFailure("sedge-collector", error);
    Backend::Service::ServerIdentity identity;
    if (!Backend::Service::MakeServerIdentityFile(authorityOut, identity, error))
        return Backend::Service::ServiceFailure("sedge-collector", error);
    Collector::Service::CollectorApi api(store, config, log);
    Backend::Service::ServiceServer server(api, identity, log);
    if (!server.Start(static_cast<uint16_t>(port), error))
        return Backend::Service::ServiceFailure("sedge-collector", error);
    Backend::Service::AnnounceAndWait("sedge-collector: listening on https://localhost:" + std::to_string(server.Port()) + " (store " +
                                          database + ", configuration " + (config.configFile.empty() ? "none" : config.configFile) +
                                          ", authority " + authorityOut + ")",
                                      stopping);
    server.Stop();
    log("stopped after " + std::to_string(api.Handled()) + " requests");
    return 0;
}
