#pragma once
// The secure credential store: the device sign-in identifier and per-account
// passwords, kept out of the plain preferences. One file that only its owner
// may read ("SecureStore", mode 0600, in the per-user data folder), replaced
// atomically on every change. Keys and values are never logged; a damaged file
// is reported once, by its path, and reads as empty.
//
// Thread-safe: one lock guards the entries and the file.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class SecureStore
{
public:
    // `filePath` empty: nothing is stored (writes report failure).
    explicit SecureStore(std::string filePath);

    std::optional<std::string> Get(const std::string& key);
    bool Has(const std::string& key);
    // False when the file could not be written; the entry is then not kept.
    bool Set(const std::string& key, const std::string& value);
    // Absent keys are no error; false only when the file could not be written.
    bool Delete(const std::string& key);
    // Forgets the entries; the next access reads the file again (a restart).
    void Reload();

    const std::string& GetFilePath() const { return m_FilePath; }

    typedef std::map<std::string, std::string> Entries;
    // The file: the preferences file layout with string entries only (it
    // carries a checksum and bounds every length).
    static void Serialize(const Entries& entries, std::vector<uint8_t>& out);
    // False for anything that is not such a file; `out` is then empty.
    static bool Parse(const uint8_t* data, size_t size, Entries& out);

private:
    void EnsureLoadedLocked();

    std::mutex m_Mutex;
    std::string m_FilePath;
    Entries m_Entries;
    bool m_Loaded = false;
    bool m_DamageReported = false;
};

// The player's store, in the per-user data folder; a store that writes nothing
// when that folder is unknown.
SecureStore& GetSecureStore();
