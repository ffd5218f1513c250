#pragma once
// The player-preferences store: integers and strings under string keys, kept in
// one file of the per-user preferences folder ("PlayerPrefs" in
// GetLibraryFolder()). Keys are kept as written: "a@b" and "a_b" are two
// entries (a file of the first format, which stored every "@" as "_", is still
// read, its "a_b" answering for "a@b"). Each write is saved at once, atomically (a
// temporary file renamed over the old one), so a setter can report a store that
// cannot be written; Sync saves any change still pending (pause and shutdown).
// A damaged or truncated file is reported once and read as empty.
//
// Thread-safe: one lock guards the entries and the file.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class PlayerPrefsStore
{
public:
    struct Value
    {
        enum Kind : uint8_t
        {
            kInt = 1,
            kString = 2,
            kOther = 3, // a registered default of another type (a number with a fraction, a switch)
        };
        Kind kind = kInt;
        int32_t intValue = 0;
        std::string stringValue;
        bool operator==(const Value& o) const { return kind == o.kind && intValue == o.intValue && stringValue == o.stringValue; }
    };
    typedef std::map<std::string, Value> Entries;

    // `filePath` empty: nothing is ever written (writes report failure).
    explicit PlayerPrefsStore(std::string filePath);

    bool SetInt(const std::string& key, int32_t value);
    bool SetString(const std::string& key, const std::string& value);
    // The stored integer; the default when the key is absent or holds a string.
    int32_t GetInt(const std::string& key, int32_t defaultValue);
    // The stored string; the default when the key is absent or holds an integer.
    std::string GetString(const std::string& key, const std::string& defaultValue);
    bool HasKey(const std::string& key);
    // Absent keys are no error.
    void DeleteKey(const std::string& key);
    // Saves pending changes; false when the file could not be written.
    bool Sync();
    // Forgets the entries; the next access reads the file again (a restart).
    void Reload();
    const std::string& GetFilePath() const { return m_FilePath; }

    // The file format: "SPRF", version 2, the entry count, the entries (kind
    // byte, key length and bytes, then a 32-bit integer or a length and bytes),
    // and an FNV-1a checksum of everything before it. Little-endian.
    static void Serialize(const Entries& entries, std::vector<uint8_t>& out);
    // False for anything that is not such a file; `out` is then empty.
    static bool Parse(const uint8_t* data, size_t size, Entries& out, uint32_t* version = nullptr);

    // The first format's key spelling: every "@" as "_".
    static std::string RewriteKey(const std::string& key);

    // Defaults that show through where no entry of the key is stored (the
    // settings pages' defaults); their keys are taken as written. A default of
    // another type reads as the caller's default; HasKey counts every default.
    void RegisterDefaults(const Entries& defaults);

private:
    const Value* FindLocked(const std::string& key);
    Entries m_Registered;

    void EnsureLoaded();
    bool SaveLocked();

    std::mutex m_Mutex;
    std::string m_FilePath;
    Entries m_Entries;
    bool m_Loaded = false;
    bool m_Dirty = false;
    bool m_DamageReported = false;
    bool m_RewrittenKeysFile = false;
};

// The store of the running application (its file in the preferences folder).
PlayerPrefsStore& GetPlayerPrefsStore();

// The flat functions behind the scripts' PlayerPrefs calls, on the running
// application's store. The setters report whether the store could be written.
bool PlayerPrefsSetInt(const std::string& key, int32_t value);
bool PlayerPrefsSetString(const std::string& key, const std::string& value);
int32_t PlayerPrefsGetInt(const std::string& key, int32_t defaultValue);
std::string PlayerPrefsGetString(const std::string& key, const std::string& defaultValue);
bool PlayerPrefsHasKey(const std::string& key);
void PlayerPrefsDeleteKey(const std::string& key);
// Flushes what is pending (the engine pausing or resuming).
void PlayerPrefsSync();
