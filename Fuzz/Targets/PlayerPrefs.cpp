// The player-preferences file.
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"

SEDGE_FUZZ_TARGET(PlayerPrefs)
{
    PlayerPrefsStore::Entries entries;
    // Input that Parse refuses ends here; only accepted entries go through the round trip.
    if (PlayerPrefsStore::Parse(data, size, entries))
    {
        // What reads back must write the same bytes.
        std::vector<uint8_t> again;
        PlayerPrefsStore::Serialize(entries, again);
        PlayerPrefsStore::Entries twice;
        // The comparison is between entries, so two byte forms of the same entries pass. The trap
        // turns a mismatch into a crash the fuzzer can report.
        if (!PlayerPrefsStore::Parse(again.data(), again.size(), twice) || !(twice == entries))
            __builtin_trap();
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(PlayerPrefs)
{
    PlayerPrefsStore::Entries entries;
    // The kind says which field counts; the other stays 0 or empty.
    entries["language"] = {PlayerPrefsStore::Value::kString, 0, "de"};
    entries["wins"] = {PlayerPrefsStore::Value::kInt, 42, ""};
    entries["empty"] = {PlayerPrefsStore::Value::kString, 0, ""};
    std::vector<uint8_t> bytes;
    PlayerPrefsStore::Serialize(entries, bytes);
    write("prefs", bytes.data(), bytes.size());
}
