/*
 * Keeps the preferences in a map in memory and mirrors them to one checksummed binary file.
 * Getters, setters and DeleteKey take the lock and load the file on first need; changes mark the
 * map dirty and SaveLocked rewrites the whole file before the call returns. Lookups try the stored
 * entries, then the older key spelling if such a file was loaded, then the registered defaults.
 * The flat functions at the end forward to one process-wide store, which the shutdown callback
 * reaches through g_Store.
 */
#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"
#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"

#include <atomic>
#include <cstring>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PrivateFile.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
const char kMagic[4] = {'S', 'P', 'R', 'F'};
// Version 1 stored every "@" of a key as "_"; version 2 stores keys as written.
const uint32_t kVersion = 2;
// Accepted on reading only: Serialize writes kVersion whatever version was loaded.
const uint32_t kVersionRewrittenKeys = 1;
// A preferences file is small; anything larger is not ours.
const size_t kMaxFileSize = 64u << 20;

// Unsigned arithmetic wraps modulo 2^32, which the hash relies on. Changing either constant or the
// xor-then-multiply order would make existing files fail their checksum.
uint32_t Fnv1a(const uint8_t* data, size_t size)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    // Low byte first whatever the host's byte order: 258 goes out as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutBytes(std::vector<uint8_t>& out, const std::string& s)
{
    PutU32(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Reads inside [data, end) only.
struct Reader
{
    // p never passes end, since each read checks Remaining first; otherwise the unsigned
    // difference would wrap to a huge size.
    const uint8_t* p;
    const uint8_t* end;

    size_t Remaining() const { return size_t(end - p); }
    bool U8(uint8_t& v)
    {
        if (Remaining() < 1)
            return false;
        v = *p++;
        return true;
    }
    bool U32(uint32_t& v)
    {
        if (Remaining() < 4)
            return false;
        v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        p += 4;
        return true;
    }
    bool Bytes(std::string& s)
    {
        uint32_t length;
        // The length is compared with what is left instead of being added to p, so a huge value
        // cannot carry the pointer out of range.
        if (!U32(length) || length > Remaining())
            return false;
        s.assign(reinterpret_cast<const char*>(p), length);
        p += length;
        return true;
    }
};

// Null until GetPlayerPrefsStore first runs, so shutdown does not create a store just to sync it.
std::atomic<PlayerPrefsStore*> g_Store{nullptr};

void SyncAtShutdown(void*)
{
    if (PlayerPrefsStore* store = g_Store.load())
        store->Sync();
}

RegisterRuntimeInitializeAndCleanup s_SyncAtShutdown(nullptr, SyncAtShutdown, 0);
}

PlayerPrefsStore::PlayerPrefsStore(std::string filePath) : m_FilePath(std::move(filePath))
{
}

// Not reversible: "a@b" and "a_b" both become "a_b".
std::string PlayerPrefsStore::RewriteKey(const std::string& key)
{
    std::string rewritten = key;
    for (char& c : rewritten)
        if (c == '@')
            c = '_';
    return rewritten;
}

void PlayerPrefsStore::Serialize(const Entries& entries, std::vector<uint8_t>& out)
{
    out.assign(kMagic, kMagic + 4);
    PutU32(out, kVersion);
    PutU32(out, uint32_t(entries.size()));
    for (const auto& [key, value] : entries)
    {
        out.push_back(value.kind);
        PutBytes(out, key);
        if (value.kind == Value::kInt)
            PutU32(out, uint32_t(value.intValue));
        else
            PutBytes(out, value.stringValue);
    }
    // The hash is computed before PutU32 appends to the buffer, so it covers everything but
    // itself. An empty map gives 4 + 4 + 4 + 4 = 16 bytes, the smallest size Parse accepts.
    PutU32(out, Fnv1a(out.data(), out.size()));
}

bool PlayerPrefsStore::Parse(const uint8_t* data, size_t size, Entries& out, uint32_t* versionOut)
{
    out.clear();
    // The size test comes before the comparison and also keeps size - 4 below from wrapping.
    if (data == nullptr || size < 16 || std::memcmp(data, kMagic, 4) != 0)
        return false;
    Reader checksum{data + size - 4, data + size};
    uint32_t stored;
    if (!checksum.U32(stored) || stored != Fnv1a(data, size - 4))
        return false;
    // This range leaves out the magic at the front and the checksum at the back.
    Reader r{data + 4, data + size - 4};
    // The count is held against a division, which cannot overflow as count * 9 could: with 20
    // bytes left, a count above 2 is refused before the loop starts.
    uint32_t version, count;
    // The smallest entry is a kind byte, an empty key and a value: 9 bytes.
    if (!r.U32(version) || (version != kVersion && version != kVersionRewrittenKeys) || !r.U32(count) ||
        count > r.Remaining() / 9)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t kind;
        std::string key;
        Value value;
        bool ok = r.U8(kind) && r.Bytes(key);
        if (ok && kind == Value::kInt)
        {
            uint32_t v = 0;
            ok = r.U32(v);
            value.kind = Value::kInt;
            value.intValue = int32_t(v);
        }
        else if (ok && kind == Value::kString)
        {
            ok = r.Bytes(value.stringValue);
            value.kind = Value::kString;
        }
        else
            ok = false;
        if (!ok)
        {
            out.clear();
            return false;
        }
        // If a key occurs twice, the later entry wins.
        out[key] = std::move(value);
    }
    // Bytes left over mean that the count and the content disagree, so the whole file is refused.
    if (r.Remaining() != 0)
    {
        out.clear();
        return false;
    }
    if (versionOut != nullptr)
        *versionOut = version;
    return true;
}

void PlayerPrefsStore::EnsureLoaded()
{
    if (m_Loaded)
        return;
    // Set before the read, so a missing or damaged file is not tried again on each access; Reload
    // clears it.
    m_Loaded = true;
    m_Entries.clear();
    if (m_FilePath.empty())
        return;
    std::vector<uint8_t> bytes;
    bool exists = false;
    // An absent file is the normal first run and returns below without a report.
    const bool read = ReadPrivateFile(m_FilePath, kMaxFileSize, bytes, exists);
    if (!exists)
        return;
    uint32_t version = 0;
    if (read && Parse(bytes.data(), bytes.size(), m_Entries, &version))
    {
        m_RewrittenKeysFile = version == kVersionRewrittenKeys;
        return;
    }
    // Reload leaves this flag alone, so one store object reports damage at most once.
    if (!m_DamageReported)
    {
        m_DamageReported = true;
        ErrorString(FormatText("The player preferences in '%s' are damaged or unreadable; they start empty.", m_FilePath.c_str()));
    }
}

// The caller holds m_Mutex. m_Dirty is cleared only after a successful write, so after a failure
// the next setter or Sync tries again. With nothing pending the result is true even when there is
// no file path.
bool PlayerPrefsStore::SaveLocked()
{
    if (!m_Dirty)
        return true;
    if (m_FilePath.empty())
        return false;
    std::vector<uint8_t> bytes;
    Serialize(m_Entries, bytes);
    if (!WritePrivateFileAtomically(m_FilePath, bytes))
        return false;
    m_Dirty = false;
    return true;
}

bool PlayerPrefsStore::SetInt(const std::string& key, int32_t value)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Loading must come first: the save writes the whole map, and without the old entries it would
    // replace the file with this key alone.
    EnsureLoaded();
    Value& v = m_Entries[key];
    // All three fields are set, so a key that held a string keeps nothing of it; operator==
    // compares them all.
    v.kind = Value::kInt;
    v.intValue = value;
    v.stringValue.clear();
    m_Dirty = true;
    return SaveLocked();
}

bool PlayerPrefsStore::SetString(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    EnsureLoaded();
    Value& v = m_Entries[key];
    v.kind = Value::kString;
    v.intValue = 0;
    v.stringValue = value;
    m_Dirty = true;
    return SaveLocked();
}

// Defaults live apart from m_Entries, so they are never saved, and they outlast Reload.
// Registering a key again replaces its default.
void PlayerPrefsStore::RegisterDefaults(const Entries& defaults)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& entry : defaults)
        m_Registered[entry.first] = entry.second;
}

// The result points into one of the maps and holds only while the lock is held, so the getters
// copy the value out first. With "a_b" = 5 from a first-format file, a lookup of "a@b" misses the
// exact key and then finds 5.
const PlayerPrefsStore::Value* PlayerPrefsStore::FindLocked(const std::string& key)
{
    EnsureLoaded();
    auto it = m_Entries.find(key);
    // A file of the older format holds "a@b" as "a_b".
    if (it == m_Entries.end() && m_RewrittenKeysFile && key.find('@') != std::string::npos)
        it = m_Entries.find(RewriteKey(key));
    if (it != m_Entries.end())
        return &it->second;
    auto registered = m_Registered.find(key);
    return registered != m_Registered.end() ? &registered->second : nullptr;
}

int32_t PlayerPrefsStore::GetInt(const std::string& key, int32_t defaultValue)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const Value* value = FindLocked(key);
    // A stored entry of the wrong kind still hides a registered default: with "x" stored as a
    // string and 7 registered, GetInt returns the caller's default, not 7.
    return value != nullptr && value->kind == Value::kInt ? value->intValue : defaultValue;
}

std::string PlayerPrefsStore::GetString(const std::string& key, const std::string& defaultValue)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const Value* value = FindLocked(key);
    return value != nullptr && value->kind == Value::kString ? value->stringValue : defaultValue;
}

bool PlayerPrefsStore::HasKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return FindLocked(key) != nullptr;
}

// Removes stored entries only, so HasKey stays true for a key with a registered default. When
// nothing is erased, no write takes place.
void PlayerPrefsStore::DeleteKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    EnsureLoaded();
    if (m_Entries.erase(key) != 0 ||
        (m_RewrittenKeysFile && key.find('@') != std::string::npos && m_Entries.erase(RewriteKey(key)) != 0))
    {
        m_Dirty = true;
        SaveLocked();
    }
}

bool PlayerPrefsStore::Sync()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // No load is needed: m_Dirty is only set after one, so an untouched store reads and writes
    // nothing.
    return SaveLocked();
}

void PlayerPrefsStore::Reload()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Runs before the clearing below, which drops the entries in memory.
    SaveLocked();
    m_Loaded = false;
    m_Dirty = false;
    m_RewrittenKeysFile = false;
    m_Entries.clear();
}

PlayerPrefsStore& GetPlayerPrefsStore()
{
    // The initialiser runs once even with several threads calling. The store is never deleted, so
    // it remains valid for the shutdown callback. Without a folder the path is empty: values then
    // last only in memory and setters return false.
    static PlayerPrefsStore* s_Store = [] {
        const char* folder = SedgeGetLibraryPath();
        auto* store = new PlayerPrefsStore(folder != nullptr ? std::string(folder) + "/PlayerPrefs" : std::string());
        g_Store.store(store);
        return store;
    }();
    return *s_Store;
}

bool PlayerPrefsSetInt(const std::string& key, int32_t value) { return GetPlayerPrefsStore().SetInt(key, value); }
bool PlayerPrefsSetString(const std::string& key, const std::string& value) { return GetPlayerPrefsStore().SetString(key, value); }
int32_t PlayerPrefsGetInt(const std::string& key, int32_t defaultValue) { return GetPlayerPrefsStore().GetInt(key, defaultValue); }
std::string PlayerPrefsGetString(const std::string& key, const std::string& defaultValue)
{
    return GetPlayerPrefsStore().GetString(key, defaultValue);
}
bool PlayerPrefsHasKey(const std::string& key) { return GetPlayerPrefsStore().HasKey(key); }
void PlayerPrefsDeleteKey(const std::string& key) { GetPlayerPrefsStore().DeleteKey(key); }
// The result is dropped here; a failed save stays pending for a later attempt.
void PlayerPrefsSync() { GetPlayerPrefsStore().Sync(); }
