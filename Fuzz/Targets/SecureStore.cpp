// The secure credential store's file.
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Platform/SecureStore/SecureStore.h"

SEDGE_FUZZ_TARGET(SecureStore)
{
    SecureStore::Entries entries;
    if (SecureStore::Parse(data, size, entries))
    {
        // What reads back must write the same entries.
        std::vector<uint8_t> again;
        SecureStore::Serialize(entries, again);
        SecureStore::Entries twice;
        if (!SecureStore::Parse(again.data(), again.size(), twice) || twice != entries)
            __builtin_trap();
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(SecureStore)
{
    SecureStore::Entries entries;
    entries["device"] = "5f0c2a9e-43b1-4c1e-9a57-0d8b7e6a1f22";
    entries["account.ada"] = "correct horse";
    entries[""] = "";
    std::vector<uint8_t> bytes;
    SecureStore::Serialize(entries, bytes);
    write("store", bytes.data(), bytes.size());
}
