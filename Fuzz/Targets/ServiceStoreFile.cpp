// The backend service's store file: any bytes as the SQLite file the service
// opens, then what the service asks of it (a sign-in by name and password and by
// stored identifier, the account, statistics and rankings, a registration, a
// statistic's change, a session). A file the store cannot open is left as it was.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Backend/Service/ServiceStore.h"
#include "Fuzz/FuzzTarget.h"

namespace
{
using Backend::Service::ServiceStore;
using Backend::Service::MatchClaim;
using Backend::Service::MatchSettlement;

std::string StorePath()
{
    // In memory where the machine has it: the store syncs its file at every checkpoint.
    static const std::string path = [] {
        std::error_code ignored;
        const std::filesystem::path folder =
            std::filesystem::is_directory("/dev/shm", ignored) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
        return (folder / ("sedge-fuzz-store-" + std::to_string(getpid()) + ".sqlite")).string();
    }();
    return path;
}

void RemoveStore(const std::string& path)
{
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(path + suffix, ignored);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Exercise(ServiceStore& store)
{
    std::string id, message, other;
    bool created = false;
    store.CheckPassword("alice", "secret-of-alice", id, message);
    store.CheckPassword("bob", "", other, message);
    store.SignInWithStoredId("device-0001", false, other, created, message);
    store.SignInWithStoredId("device-new", true, other, created, message);
    for (const std::string& player : {id, other, std::string("0011223344556677")})
    {
        store.Account(player);
        store.Statistics(player, {"rating", "wins"});
        store.RankingAround("rating", player, 3);
        store.SetStatistic(player, "wins", 15, message);
        store.WriteStatistic(player, "rating", 1500, message);
        store.SessionPlayer(store.NewSession(player));
    }
    store.AccountByName("alice");
    store.Ranking("rating", 0, 10);
    store.Register("carol", "Carol", "secret-of-carol", other, message);
    store.LinkStoredId(other, "device-0001", true, id, message);
    // The stored match reports and sessions, whatever the file holds of them.
    MatchSettlement settlement;
    for (MatchClaim claim : {MatchClaim::Won, MatchClaim::Abandoned})
    {
        store.ReportMatch(id, "bob", claim, settlement, message);
        store.ReportMatch(other, "alice", MatchClaim::Lost, settlement, message);
    }
    store.EndSession(store.NewSession(other), true);
    store.PruneExpired();
}
}

SEDGE_FUZZ_TARGET(ServiceStoreFile)
{
    const std::string path = StorePath();
    RemoveStore(path);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    ServiceStore store;
    std::string error;
    if (store.Open(path, ServiceStore::HashCost::Minimum, error))
    {
        Exercise(store);
        store.Close();
    }
    else if (ReadFile(path) != std::vector<uint8_t>(data, data + size))
        __builtin_trap(); // a file the store refused was written over
    RemoveStore(path);
    return 0;
}

SEDGE_FUZZ_SEEDS(ServiceStoreFile)
{
    const std::string path = StorePath() + "-seed";
    auto make = [&](const char* name, int accounts) {
        RemoveStore(path);
        {
            ServiceStore store;
            std::string error, id, message, other;
            bool created = false;
            if (!store.Open(path, ServiceStore::HashCost::Minimum, error))
                return;
            if (accounts > 0)
            {
                store.Register("alice", "Alice", "secret-of-alice", id, message);
                store.WriteStatistic(id, "rating", 1200, message);
                store.NewSession(id);
            }
            if (accounts > 1)
            {
                store.SignInWithStoredId("device-0001", true, other, created, message);
                store.WriteStatistic(other, "rating", 1300, message);
                store.SetStatistic(other, "wins", 4, message);
                store.Register("bob", "", "secret-of-bob", other, message);
                store.LinkStoredId(other, "device-0002", false, "", message);
                MatchSettlement settlement;
                store.ReportMatch(other, "alice", MatchClaim::Won, settlement, message);
            }
            store.Close();
        }
        const std::vector<uint8_t> bytes = ReadFile(path);
        write(name, bytes.data(), bytes.size());
    };
    make("empty-store", 0);
    make("one-account", 1);
    make("accounts-ids-statistics", 2);
    RemoveStore(path);
}
