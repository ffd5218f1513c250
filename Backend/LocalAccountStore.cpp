/*
 * Keeps the accounts in memory and mirrors them to one text file. Calls that need the accounts go
 * through Load, which reads the file once by way of Parse; after that they work on m_Accounts. A
 * call that changes something checks its input, alters m_Accounts and then has Save write out what
 * Serialize returns. If Save fails the change is taken back, so memory does not run ahead of the
 * file. The FindBy helpers return pointers into m_Accounts, which hold only until that vector
 * grows or is replaced. Nothing here locks, so calls on one store must not overlap.
 */
#include "Backend/LocalAccountStore.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Backend
{
namespace
{
// Parse compares the whole first line with this, so any change to the text makes existing files
// unreadable.
constexpr char kHeader[] = "sedge-accounts 1";
// 8u << 20 is 8388608 bytes. Load stops reading soon after this size and Parse refuses anything
// above it.
constexpr size_t kMaxFileBytes = 8u << 20;
constexpr size_t kMaxAccounts = 100000;
constexpr size_t kMaxDevices = 64;
constexpr size_t kMaxStatistics = 64;
constexpr size_t kMaxDisplayName = 64;

// Both bounds are inclusive and count bytes, not characters.
bool AllOf(const std::string& s, size_t minimum, size_t maximum, bool (*allowed)(char))
{
    if (s.size() < minimum || s.size() > maximum)
        return false;
    return std::all_of(s.begin(), s.end(), allowed);
}

bool NameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}
// Lower case only, which is what Hex writes; an id or display name in upper-case hex is refused.
bool HexChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
// Leaves out the space and the comma, which separate fields and devices in the file.
bool DeviceChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }
// Leaves out "=", "," and the space, so a name cannot run into its value, the next statistic or
// the next field.
bool StatisticChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
// Printable ASCII without the space. Bytes of 128 and above fail whether char is signed or not.
bool HashChar(char c) { return c > ' ' && c < 127; }

// Changes ASCII letters only and ignores the locale, so the same name gives the same key on every
// machine.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: byte 0xE9 must give indexes 14 and 9 ("e9"), while a signed char
    // would shift to a negative index.
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool Unhex(const std::string& hex, std::string& out)
{
    // 128 digits at most, which is a display name of 64 bytes. Checking each digit here also means
    // std::stoi below cannot throw.
    if (hex.size() % 2 != 0 || !AllOf(hex, 0, kMaxDisplayName * 2, HexChar))
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return true;
}

// Returns one part more than there are separators, keeping empty ones: "a,b," gives "a", "b" and
// "", and an empty string gives one empty part. Parse relies on this to see whether the last line
// was ended.
std::vector<std::string> Split(const std::string& s, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t end = s.find(separator, start);
        parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

bool ParseValue(const std::string& text, int32_t& value)
{
    // Eleven characters are enough for the longest value, "-2147483648".
    if (text.empty() || text.size() > 11)
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The end check refuses trailing characters, as in "12x". The range check is still needed
    // because "2147483648" passes the length test but does not fit in int32_t.
    if (errno != 0 || end != text.c_str() + text.size() || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

// Reads the decimal digits of `text` at `at` up to `end`: false for none, a sign or more than nine.
bool ReadCost(const std::string& text, size_t& at, char end, uint64_t& value)
{
    const size_t start = at;
    value = 0;
    // Nine digits keep the value below 1000000000, so the caller's multiplication by 1024 cannot
    // overflow 64 bits.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9)
        value = value * 10 + uint64_t(text[at++] - '0');
    if (at == start || at >= text.size() || text[at] != end)
        return false;
    // Steps over the end character, so `at` is left on the next parameter.
    ++at;
    return true;
}

// A stored hash names the memory, passes and lanes its check will spend: one
// above what this store writes at its strongest would let the file make every
// sign-in take as long and as much memory as it likes.
bool HashCostWithinLimits(const std::string& hash)
{
    size_t at = 0;
    if (hash.rfind("$argon2id$", 0) == 0)
        at = 10;
    else if (hash.rfind("$argon2i$", 0) == 0)
        at = 9;
    else
        return false;
    // "name=digits" ended by `end`.
    auto cost = [&](const char* name, char end, uint64_t& value) {
        // `at` can reach the end of the string but not pass it, so compare sees an empty rest
        // there and does not throw.
        if (hash.compare(at, 2, name) != 0)
            return false;
        at += 2;
        return ReadCost(hash, at, end, value);
    };
    uint64_t version = 0, memory = 0, passes = 0, lanes = 0;
    // The version may be absent; if it is there, it must be well formed. Its number is not
    // compared with anything.
    if (hash.compare(at, 2, "v=") == 0 && !cost("v=", '$', version))
        return false;
    // The order is fixed, since each step starts where the one before left `at`. For
    // "m=65536,t=2,p=1$" this yields 65536, 2 and 1.
    if (!cost("m=", ',', memory) || !cost("t=", ',', passes) || !cost("p=", '$', lanes))
        return false;
    // The hash states its memory in KiB and libsodium's limit is in bytes: 65536 * 1024 =
    // 67108864.
    return memory * 1024 <= crypto_pwhash_MEMLIMIT_INTERACTIVE && passes >= 1 && passes <= crypto_pwhash_OPSLIMIT_INTERACTIVE &&
        lanes == 1;
}

bool SodiumReady()
{
    // Runs once per process. sodium_init answers 1 if the library was already started, so only a
    // negative result is a failure.
    static const bool s_Ready = sodium_init() >= 0;
    return s_Ready;
}

// The answer of a refused call: its code, with the backend's text for it.
int32_t Refuse(int32_t code, std::string& message)
{
    switch (code)
    {
        case kErrorInvalidInput:
            message = "Invalid input parameters";
            break;
        case kErrorAccountNotFound:
            message = "User not found";
            break;
        case kErrorWrongUserNameOrPassword:
            message = "Invalid username or password";
            break;
        case kErrorUserNameNotAvailable:
            message = "User name not available";
            break;
        // A code without a text here leaves the caller's message as it was.
        default:
            break;
    }
    return code;
}

std::string RandomHex(size_t bytes)
{
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return Hex(raw);
}
}

LocalAccountStore::LocalAccountStore(std::string filePath, HashCost cost) : m_FilePath(std::move(filePath)), m_Cost(cost) {}

bool LocalAccountStore::ValidUserName(const std::string& name)
{
    return AllOf(name, 3, 20, NameChar);
}

// Counts bytes, so a password with non-ASCII letters reaches the limits with fewer characters.
bool LocalAccountStore::ValidPassword(const std::string& password)
{
    return password.size() >= 6 && password.size() <= 100;
}

// Writes seven fields separated by single spaces for each account. An empty field becomes "-" so
// that the count stays at seven. The display name is the one field that may hold spaces or line
// breaks, which is why it goes out as hex: "Al B" becomes "416c2042".
std::string LocalAccountStore::Serialize(const std::vector<StoredAccount>& accounts)
{
    std::ostringstream out;
    out << kHeader << '\n';
    for (const StoredAccount& a : accounts)
    {
        out << "account " << a.playerId << ' ' << a.userName << ' ' << (a.displayName.empty() ? "-" : Hex(a.displayName)) << ' '
            << (a.passwordHash.empty() ? "-" : a.passwordHash) << ' ';
        if (a.devices.empty())
            out << '-';
        for (size_t i = 0; i < a.devices.size(); ++i)
            out << (i ? "," : "") << a.devices[i];
        out << ' ';
        if (a.statistics.empty())
            out << '-';
        bool first = true;
        for (const auto& [name, value] : a.statistics)
        {
            out << (first ? "" : ",") << name << '=' << value;
            first = false;
        }
        out << '\n';
    }
    return out.str();
}

bool LocalAccountStore::Parse(const std::string& text, std::vector<StoredAccount>& out, std::string& error)
{
    out.clear();
    // Clears whatever was read so far, so a failure halfway through never leaves a partial list
    // with the caller.
    auto fail = [&](size_t line, const char* what) {
        out.clear();
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    };
    if (text.size() > kMaxFileBytes)
        return fail(0, "the file is too large");
    std::vector<std::string> lines = Split(text, '\n');
    // An existing file with no content gives one empty line and fails here; it is not taken for an
    // empty store.
    if (lines.empty() || lines[0] != kHeader)
        return fail(1, "not an account store");
    // Serialize ends each line with a line break, so the last part must be empty. Text after the
    // last break means the file was cut off within a record.
    if (!lines.back().empty())
        return fail(lines.size(), "the last line is cut short");
    lines.pop_back();
    for (size_t i = 1; i < lines.size(); ++i)
    {
        const std::vector<std::string> fields = Split(lines[i], ' ');
        if (fields.size() != 7 || fields[0] != "account")
            return fail(i + 1, "not an account record");
        if (out.size() >= kMaxAccounts)
            return fail(i + 1, "too many accounts");
        StoredAccount a;
        a.playerId = fields[1];
        a.userName = fields[2];
        if (!AllOf(a.playerId, 16, 16, HexChar))
            return fail(i + 1, "bad player id");
        if (!ValidUserName(a.userName))
            return fail(i + 1, "bad user name");
        if (fields[3] != "-" && !Unhex(fields[3], a.displayName))
            return fail(i + 1, "bad display name");
        if (fields[4] != "-")
        {
            // STRBYTES counts the terminating zero, hence the minus one. The prefix is tested
            // before the cost check reads the parameters.
            if (!AllOf(fields[4], 1, crypto_pwhash_STRBYTES - 1, HashChar) || fields[4].rfind("$argon2", 0) != 0)
                return fail(i + 1, "bad password hash");
            if (!HashCostWithinLimits(fields[4]))
                return fail(i + 1, "a password hash costs more than this store allows");
            a.passwordHash = fields[4];
        }
        if (fields[5] != "-")
        {
            a.devices = Split(fields[5], ',');
            if (a.devices.size() > kMaxDevices)
                return fail(i + 1, "too many devices");
            for (const std::string& d : a.devices)
                if (!AllOf(d, 1, 100, DeviceChar))
                    return fail(i + 1, "bad device identifier");
        }
        if (fields[6] != "-")
        {
            const std::vector<std::string> stats = Split(fields[6], ',');
            if (stats.size() > kMaxStatistics)
                return fail(i + 1, "too many statistics");
            for (const std::string& s : stats)
            {
                const size_t eq = s.find('=');
                int32_t value = 0;
                if (eq == std::string::npos || !AllOf(s.substr(0, eq), 1, 32, StatisticChar) || !ParseValue(s.substr(eq + 1), value))
                    return fail(i + 1, "bad statistic");
                a.statistics[s.substr(0, eq)] = value;
            }
        }
        // Compares with the accounts accepted so far. "Ann" and "ann" count as the same name,
        // because FindByName would only ever reach the first of them.
        for (const StoredAccount& other : out)
            if (other.playerId == a.playerId || Lower(other.userName) == Lower(a.userName))
                return fail(i + 1, "an account appears twice");
        out.push_back(std::move(a));
    }
    return true;
}

bool LocalAccountStore::Load(std::string& message)
{
    // After the first success memory is the authority: later edits to the file are not seen, and
    // the next Save replaces them.
    if (m_Loaded)
        return true;
    if (m_FilePath.empty())
    {
        message = "no folder for the account store";
        return false;
    }
    FILE* file = std::fopen(m_FilePath.c_str(), "rb");
    if (file == nullptr)
    {
        // Only a file that does not exist counts as an empty store. Any other error is refused, as
        // going on would let the next Save replace accounts that could not be read.
        if (errno != ENOENT)
        {
            message = "the account store cannot be read";
            return false;
        }
        m_Accounts.clear();
        m_Loaded = true;
        return true;
    }
    std::string text;
    char buffer[65536];
    size_t n = 0;
    // The size is tested after the read, so an oversized file leaves text above the limit and
    // Parse refuses it, rather than accepting a shortened copy.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= kMaxFileBytes)
        text.append(buffer, n);
    std::fclose(file);
    std::string error;
    // On failure Parse leaves m_Accounts empty and m_Loaded stays false, so the next call reads
    // the file again.
    if (!Parse(text, m_Accounts, error))
    {
        // A damaged store is kept as it is for someone to look at, never written over.
        message = "the account store " + m_FilePath + " is damaged (" + error + ")";
        return false;
    }
    m_Loaded = true;
    return true;
}

bool LocalAccountStore::Save(std::string& message)
{
    const std::string text = Serialize(m_Accounts);
    const std::string temporary = m_FilePath + ".tmp";
    const size_t slash = m_FilePath.rfind('/');
    if (slash != std::string::npos && slash > 0)
    {
        // Make the folders on the way (the data folder may not exist yet).
        std::string folder = m_FilePath.substr(0, slash);
        // For the folder "/a/b" this makes "/a", then "/a/b", where find returns npos and ends the
        // loop. The result of mkdir is ignored because the folder often exists; a folder that
        // could not be made shows up when open fails.
        for (size_t at = 1; at != std::string::npos;)
        {
            at = folder.find('/', at + 1);
            ::mkdir(folder.substr(0, at).c_str(), 0700);
        }
    }
    // Truncating drops what an interrupted save may have left. A newly made file can be read and
    // written by its owner only.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    // write may take only part of the text, so this goes on from `done`. An interrupted call is
    // repeated; an error or a zero result ends the loop as a failure.
    for (size_t done = 0; written && done < text.size();)
    {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        written = w > 0;
        done += written ? static_cast<size_t>(w) : 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the real name on an
    // incomplete file.
    written = written && ::fsync(fd) == 0;
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    // The rename puts the new file in place in one step. If anything failed before it, the old
    // file is still whole and only the temporary one is removed.
    if (!written || std::rename(temporary.c_str(), m_FilePath.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        message = "the account store cannot be written";
        return false;
    }
    return true;
}

StoredAccount* LocalAccountStore::FindByName(const std::string& userName)
{
    const std::string key = Lower(userName);
    for (StoredAccount& a : m_Accounts)
        if (Lower(a.userName) == key)
            return &a;
    return nullptr;
}

StoredAccount* LocalAccountStore::FindById(const std::string& playerId)
{
    for (StoredAccount& a : m_Accounts)
        if (a.playerId == playerId)
            return &a;
    return nullptr;
}

// Load and FindById in one step. The pointer is into m_Accounts, so the caller can change the
// account through it and then call Save.
StoredAccount* LocalAccountStore::Known(const std::string& playerId, int32_t& code, std::string& message)
{
    if (!Load(message))
    {
        code = kErrorStoreUnavailable;
        return nullptr;
    }
    StoredAccount* a = FindById(playerId);
    if (a == nullptr)
        code = Refuse(kErrorAccountNotFound, message);
    return a;
}

// Draws 8 random bytes, giving the 16 hex digits Parse expects, until the id is unused. The
// accounts must be loaded first, or the test has nothing to compare with.
std::string LocalAccountStore::NewPlayerId()
{
    for (;;)
    {
        std::string id = RandomHex(8);
        if (FindById(id) == nullptr)
            return id;
    }
}

std::optional<StoredAccount> LocalAccountStore::Find(const std::string& playerId)
{
    std::string message;
    if (!Load(message))
        return std::nullopt;
    // Hands out a copy, so the caller can keep it across later changes and cannot alter the store
    // through it.
    if (StoredAccount* a = FindById(playerId))
        return *a;
    return std::nullopt;
}

int32_t LocalAccountStore::Register(const std::string& userName, const std::string& displayName, const std::string& password,
                                    std::string& playerId, std::string& message)
{
    if (!ValidUserName(userName) || !ValidPassword(password) || displayName.size() > kMaxDisplayName)
        return Refuse(kErrorInvalidInput, message);
    if (!SodiumReady() || !Load(message))
    {
        // Load sets a message when it fails, so one that is still empty points to libsodium. This
        // needs the caller to pass in an empty message.
        if (message.empty())
            message = "the password hashing library did not start";
        return kErrorStoreUnavailable;
    }
    // Tested before hashing, which is by far the slowest step here.
    if (FindByName(userName) != nullptr)
        return Refuse(kErrorUserNameNotAvailable, message);
    char hash[crypto_pwhash_STRBYTES];
    const bool cheap = m_Cost == HashCost::Minimum;
    // The resulting string carries its own salt and cost parameters, so nothing else has to be
    // stored to verify it later.
    if (crypto_pwhash_str(hash, password.data(), password.size(), cheap ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          cheap ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    {
        message = "the password could not be hashed";
        return kErrorStoreUnavailable;
    }
    StoredAccount a;
    a.playerId = NewPlayerId();
    a.userName = userName;
    a.displayName = displayName.empty() ? userName : displayName;
    a.passwordHash = hash;
    m_Accounts.push_back(a);
    if (!Save(message))
    {
        // The new account is the last one, so removing the last element restores the list exactly.
        // playerId is set only after a successful save.
        m_Accounts.pop_back();
        return kErrorStoreUnavailable;
    }
    playerId = a.playerId;
    return 0;
}

int32_t LocalAccountStore::CheckPassword(const std::string& userName, const std::string& password, std::string& playerId, std::string& message)
{
    if (userName.empty() || userName.size() > 100 || password.size() > 100)
        return Refuse(kErrorInvalidInput, message);
    if (!SodiumReady() || !Load(message))
        return kErrorStoreUnavailable;
    StoredAccount* a = FindByName(userName);
    if (a == nullptr)
        return Refuse(kErrorAccountNotFound, message);
    // An account made by device has no hash and so cannot be entered by password. The cost comes
    // from the stored hash, not from m_Cost, so hashes of both costs can be checked.
    if (a->passwordHash.empty() || crypto_pwhash_str_verify(a->passwordHash.c_str(), password.data(), password.size()) != 0)
        return Refuse(kErrorWrongUserNameOrPassword, message);
    playerId = a->playerId;
    return 0;
}

int32_t LocalAccountStore::FindDevice(const std::string& deviceId, bool create, std::string& playerId, std::string& message)
{
    if (!AllOf(deviceId, 1, 100, DeviceChar))
        return Refuse(kErrorInvalidInput, message);
    if (!Load(message))
        return kErrorStoreUnavailable;
    // The first account holding the device wins, in file order.
    for (const StoredAccount& a : m_Accounts)
        if (std::find(a.devices.begin(), a.devices.end(), deviceId) != a.devices.end())
        {
            playerId = a.playerId;
            return 0;
        }
    if (!create)
        return Refuse(kErrorAccountNotFound, message);
    StoredAccount a;
    a.playerId = NewPlayerId();
    a.userName = "device-" + a.playerId;
    a.displayName = a.userName;
    a.devices.push_back(deviceId);
    m_Accounts.push_back(a);
    if (!Save(message))
    {
        m_Accounts.pop_back();
        return kErrorStoreUnavailable;
    }
    playerId = a.playerId;
    return 0;
}

int32_t LocalAccountStore::LinkDevice(const std::string& playerId, const std::string& deviceId, bool force, std::string& message)
{
    if (!AllOf(deviceId, 1, 100, DeviceChar))
        return Refuse(kErrorInvalidInput, message);
    int32_t code = 0;
    StoredAccount* owner = Known(playerId, code, message);
    if (owner == nullptr)
        return code;
    // Copies the whole list, since a forced link can change the previous owner as well as the new
    // one.
    std::vector<StoredAccount> before = m_Accounts;
    for (StoredAccount& a : m_Accounts)
    {
        auto it = std::find(a.devices.begin(), a.devices.end(), deviceId);
        if (it == a.devices.end() || &a == owner)
            continue;
        // Without `force` the first other owner ends the call, before anything has been changed.
        if (!force)
        {
            message = "The device is linked to another account";
            return kErrorInvalidInput;
        }
        a.devices.erase(it);
    }
    // A device already linked to this account is not added twice, though the store is still saved.
    if (std::find(owner->devices.begin(), owner->devices.end(), deviceId) == owner->devices.end())
    {
        // At 64 devices the first in the list, the one linked longest ago, makes room for the new
        // one.
        if (owner->devices.size() >= kMaxDevices)
            owner->devices.erase(owner->devices.begin());
        owner->devices.push_back(deviceId);
    }
    if (!Save(message))
    {
        m_Accounts = std::move(before);
        return kErrorStoreUnavailable;
    }
    return 0;
}

int32_t LocalAccountStore::SetStatistic(const std::string& playerId, const std::string& name, int32_t value, std::string& message)
{
    if (!AllOf(name, 1, 32, StatisticChar))
        return Refuse(kErrorInvalidInput, message);
    int32_t code = 0;
    StoredAccount* a = Known(playerId, code, message);
    if (a == nullptr)
        return code;
    // The limit applies to new names only; an existing statistic can still be updated when the
    // account is full.
    if (a->statistics.size() >= kMaxStatistics && a->statistics.count(name) == 0)
    {
        message = "Too many statistics";
        return kErrorInvalidInput;
    }
    const std::map<std::string, int32_t> before = a->statistics;
    a->statistics[name] = value;
    if (!Save(message))
    {
        a->statistics = before;
        return kErrorStoreUnavailable;
    }
    return 0;
}

std::vector<LeaderboardRow> LocalAccountStore::Leaderboard(const std::string& statistic, int32_t start, int32_t count)
{
    std::vector<LeaderboardRow> rows;
    std::string message;
    if (!Load(message))
        return rows;
    for (const StoredAccount& a : m_Accounts)
        if (auto it = a.statistics.find(statistic); it != a.statistics.end())
            rows.push_back({a.playerId, a.displayName, 0, it->second});
    std::stable_sort(rows.begin(), rows.end(), [](const LeaderboardRow& x, const LeaderboardRow& y) { return x.value > y.value; });
    // Positions start at 0 and are given before the range is cut out, so a row keeps its rank in
    // the full list.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].position = static_cast<int32_t>(i);
    // Clamping keeps both iterators within the rows. With 5 rows, start 3 and count 10, first is 3
    // and last is min(5, 13) = 5, so two rows come back. A negative count returns none.
    const size_t first = static_cast<size_t>(std::clamp<int64_t>(start, 0, static_cast<int64_t>(rows.size())));
    const size_t last = std::min(rows.size(), first + static_cast<size_t>(std::max(count, 0)));
    return std::vector<LeaderboardRow>(rows.begin() + static_cast<ptrdiff_t>(first), rows.begin() + static_cast<ptrdiff_t>(last));
}

std::vector<LeaderboardRow> LocalAccountStore::LeaderboardAround(const std::string& statistic, const std::string& playerId, int32_t count)
{
    std::vector<LeaderboardRow> all = Leaderboard(statistic, 0, INT32_MAX);
    // Stays 0 for a player without this statistic, who then gets the top of the list.
    int32_t at = 0;
    for (const LeaderboardRow& r : all)
        if (r.playerId == playerId)
            at = r.position;
    const int32_t wanted = std::max(count, 0);
    int32_t start = std::max(0, at - wanted / 2);
    // Moves the window back so that it stays full near the end. With 10 rows, position 8 and count
    // 5, start is 8 - 2 = 6, then min(6, 10 - 5) = 5, which gives positions 5 to 9. With fewer
    // rows than wanted the difference is negative and start becomes 0.
    start = std::max(0, std::min(start, static_cast<int32_t>(all.size()) - wanted));
    return Leaderboard(statistic, start, wanted);
}
}
