// The local account store's file as the store itself meets it: loaded from disk,
// a sign-in checked against it, a device linked and an account registered (both
// saving the file). A file the store refuses is damaged and must be left exactly
// as it was; one it accepts must be written back readable, with its accounts kept.
#include <cstdio>
#include <string>
#include <vector>

#include "Backend/LocalAccountStore.h"
#include "Fuzz/FuzzTarget.h"

namespace
{
std::string ReadAll(const char* path)
{
    std::string text;
    if (FILE* f = std::fopen(path, "rb"))
    {
        char buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}
} // namespace

SEDGE_FUZZ_TARGET(AccountStoreFile)
{
    const char* path = WriteFuzzScratchFile("backend-accounts", data, size);
    const std::string before(reinterpret_cast<const char*>(data), size);
    std::vector<Backend::StoredAccount> parsed;
    std::string error;
    const bool readable = Backend::LocalAccountStore::Parse(before, parsed, error);
    Backend::LocalAccountStore store(path, Backend::LocalAccountStore::HashCost::Minimum);
    std::string id, message;
    const std::string user = parsed.empty() ? "Robin" : parsed[0].userName;
    // A hash at the store's strongest cost takes a tenth of a second to check: the
    // round stays quick with the cheapest only (what parsing allows is the unit tests').
    if (parsed.empty() || parsed[0].passwordHash.find("$m=8,t=1,p=1$") != std::string::npos)
        store.CheckPassword(user, "secret-1", id, message);
    store.LinkDevice(parsed.empty() ? "0123456789abcdef" : parsed[0].playerId, "fuzz-device", true, message);
    const int32_t registered = store.Register("fuzzer", "Fuzzer", "secret-2", id, message);
    const std::string after = ReadAll(path);
    if (!readable)
    {
        // Damaged: refused, and never written over.
        if (registered != Backend::kErrorStoreUnavailable || after != before)
            __builtin_trap();
        return 0;
    }
    std::vector<Backend::StoredAccount> saved;
    if (!Backend::LocalAccountStore::Parse(after, saved, error) || saved.size() < parsed.size())
        __builtin_trap();
    for (size_t i = 0; i < parsed.size(); ++i)
        if (saved[i].playerId != parsed[i].playerId || saved[i].passwordHash != parsed[i].passwordHash)
            __builtin_trap();
    return 0;
}

SEDGE_FUZZ_SEEDS(AccountStoreFile)
{
    // A store our own code wrote: an account with a real hash of "secret-1" at the
    // cheapest cost, and one made for a device.
    const std::string path = std::string(WriteFuzzScratchFile("seed-folder-marker", nullptr, 0)) + ".accounts";
    std::remove(path.c_str());
    {
        Backend::LocalAccountStore store(path, Backend::LocalAccountStore::HashCost::Minimum);
        std::string id, device, message;
        store.Register("Robin", "Robin Hood", "secret-1", id, message);
        store.LinkDevice(id, "5f0c2a9e-43b1-4c1e-9a57-0d8b7e6a1f22", false, message);
        store.SetStatistic(id, "rating", 120, message);
        store.FindDevice("a-device", true, device, message);
    }
    const std::string text = ReadAll(path.c_str());
    write("accounts", text.data(), text.size());
    std::remove(path.c_str());
    const std::string empty = Backend::LocalAccountStore::Serialize({});
    write("empty", empty.data(), empty.size());
}
