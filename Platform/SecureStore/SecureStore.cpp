/*
 * Keeps a small map of secret strings in memory, backed by a private file. The file is read on
 * first use, under the same mutex that guards every access. A change is made on a copy, written to
 * disk and only then taken over in memory, so a failed write leaves the old entries in place. An
 * empty path means there is no storage: lookups find nothing and Set fails.
 */
#include "Platform/SecureStore/SecureStore.h"

#include <sys/stat.h>
#include <vector>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"
#include "PlatformDependent/iPhonePlayer/PrivateFile.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// A few identifiers and passwords; anything larger is not ours.
const size_t kMaxFileSize = 1u << 20;
}

// Borrows the PlayerPrefs file format, storing each entry as a string value with its number set to
// 0.
void SecureStore::Serialize(const Entries& entries, std::vector<uint8_t>& out)
{
    PlayerPrefsStore::Entries stored;
    for (const auto& [key, value] : entries)
        stored[key] = {PlayerPrefsStore::Value::kString, 0, value};
    PlayerPrefsStore::Serialize(stored, out);
}

bool SecureStore::Parse(const uint8_t* data, size_t size, Entries& out)
{
    out.clear();
    PlayerPrefsStore::Entries stored;
    if (!PlayerPrefsStore::Parse(data, size, stored))
        return false;
    for (auto& [key, value] : stored)
    {
        // Serialize writes strings only, so any other kind means the file is not one of ours. It
        // is rejected as a whole, with no partial result left behind.
        if (value.kind != PlayerPrefsStore::Value::kString)
        {
            out.clear();
            return false;
        }
        out[key] = std::move(value.stringValue);
    }
    return true;
}

SecureStore::SecureStore(std::string filePath) : m_FilePath(std::move(filePath))
{
}

void SecureStore::EnsureLoadedLocked()
{
    if (m_Loaded)
        return;
    // Set before the file is read, so a missing or damaged file is not tried again on every call;
    // Reload clears it.
    m_Loaded = true;
    m_Entries.clear();
    if (m_FilePath.empty())
        return;
    std::vector<uint8_t> bytes;
    bool exists = false;
    const bool read = ReadPrivateFile(m_FilePath, kMaxFileSize, bytes, exists);
    if (!exists)
        return;
    // A file that others could read (copied in, or made by an old build) is
    // closed to them before its secrets are used.
    struct stat info;
    // lstat does not follow a symbolic link, so only a regular file gets its mode changed. For
    // example, 0644 & 077 = 044 is not zero, and the mode becomes 0600.
    if (lstat(m_FilePath.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
        chmod(m_FilePath.c_str(), 0600);
    if (read && Parse(bytes.data(), bytes.size(), m_Entries))
        return;
    // Reload leaves this flag alone, so the message appears at most once per store.
    if (!m_DamageReported)
    {
        m_DamageReported = true;
        ErrorString(FormatText("The secure store '%s' is damaged or unreadable; it starts empty.", m_FilePath.c_str()));
    }
}

std::optional<std::string> SecureStore::Get(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    EnsureLoadedLocked();
    auto it = m_Entries.find(key);
    if (it == m_Entries.end())
        return std::nullopt;
    return it->second;
}

bool SecureStore::Has(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    EnsureLoadedLocked();
    return m_Entries.count(key) != 0;
}

bool SecureStore::Set(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    EnsureLoadedLocked();
    if (m_FilePath.empty())
        return false;
    Entries changed = m_Entries;
    changed[key] = value;
    std::vector<uint8_t> bytes;
    Serialize(changed, bytes);
    // The reader refuses files above this limit, so a larger one must not be written: it could not
    // be loaded again.
    if (bytes.size() > kMaxFileSize || !WritePrivateFileAtomically(m_FilePath, bytes))
        return false;
    m_Entries.swap(changed);
    return true;
}

bool SecureStore::Delete(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    EnsureLoadedLocked();
    // A key that is not there counts as deleted, and the file is not touched.
    if (m_Entries.count(key) == 0)
        return true;
    Entries changed = m_Entries;
    changed.erase(key);
    std::vector<uint8_t> bytes;
    Serialize(changed, bytes);
    if (m_FilePath.empty() || !WritePrivateFileAtomically(m_FilePath, bytes))
        return false;
    m_Entries.swap(changed);
    return true;
}

// Reads nothing itself; the next access loads the file again.
void SecureStore::Reload()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Loaded = false;
    m_Entries.clear();
}

SecureStore& GetSecureStore()
{
    // Created on first use and never deleted, so the reference stays valid even while other static
    // objects are being destroyed at exit.
    static SecureStore* s_Store = [] {
        const char* folder = GetDocumentsDirectory();
        return new SecureStore(folder != nullptr ? std::string(folder) + "/SecureStore" : std::string());
    }();
    return *s_Store;
}
