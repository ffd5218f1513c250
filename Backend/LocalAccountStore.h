#pragma once
// The accounts the backend client answers from while the game has no backend
// service of its own: players with their user names, password hashes
// (libsodium's crypto_pwhash), linked device identifiers and statistics, kept
// in one file in the per-user data folder and replaced atomically on change.
//
// File: the line "sedge-accounts 1", then one line per account:
//   account <player id> <user name> <display name, hex> <password hash or -> <devices or -> <statistics or ->
// devices separated by ",", statistics as name=value separated by ",".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Backend
{
// The error codes the client answers with.
inline constexpr int32_t kErrorInvalidInput = 1000;
inline constexpr int32_t kErrorAccountNotFound = 1001;
inline constexpr int32_t kErrorWrongUserNameOrPassword = 1003;
inline constexpr int32_t kErrorUserNameNotAvailable = 1009;
inline constexpr int32_t kErrorStoreUnavailable = 1123;

struct StoredAccount
{
    std::string playerId;
    std::string userName; // as registered; looked up without regard to case
    std::string displayName;
    std::string passwordHash; // empty for an account made by device
    std::vector<std::string> devices;
    std::map<std::string, int32_t> statistics;
};

struct LeaderboardRow
{
    std::string playerId;
    std::string displayName;
    int32_t position = 0;
    int32_t value = 0;
};

class LocalAccountStore
{
public:
    // How costly a password hash is; tests choose the cheapest.
    enum class HashCost
    {
        Interactive,
        Minimum,
    };

    explicit LocalAccountStore(std::string filePath, HashCost cost = HashCost::Interactive);

    // Each answers 0 or one of the error codes; `message` tells why.
    int32_t Register(const std::string& userName, const std::string& displayName, const std::string& password,
                     std::string& playerId, std::string& message);
    int32_t CheckPassword(const std::string& userName, const std::string& password, std::string& playerId, std::string& message);
    // An unknown device with `create` set makes an account for it.
    int32_t FindDevice(const std::string& deviceId, bool create, std::string& playerId, std::string& message);
    int32_t LinkDevice(const std::string& playerId, const std::string& deviceId, bool force, std::string& message);
    int32_t SetStatistic(const std::string& playerId, const std::string& name, int32_t value, std::string& message);
    // Ranked by value, highest first; ties keep the order of the accounts.
    std::vector<LeaderboardRow> Leaderboard(const std::string& statistic, int32_t start, int32_t count);
    std::vector<LeaderboardRow> LeaderboardAround(const std::string& statistic, const std::string& playerId, int32_t count);

    std::optional<StoredAccount> Find(const std::string& playerId);
    const std::string& GetFilePath() const { return m_FilePath; }

    // The rules the store holds names and passwords to.
    static bool ValidUserName(const std::string& name);
    static bool ValidPassword(const std::string& password);

    static std::string Serialize(const std::vector<StoredAccount>& accounts);
    // False with `error` for anything that is not such a file; `out` is then empty.
    static bool Parse(const std::string& text, std::vector<StoredAccount>& out, std::string& error);

private:
    // False (with the message) when the file exists but cannot be read: it is then never written over.
    bool Load(std::string& message);
    bool Save(std::string& message);
    StoredAccount* FindByName(const std::string& userName);
    StoredAccount* FindById(const std::string& playerId);
    // The account of the id, or none with the call's answer in `code`.
    StoredAccount* Known(const std::string& playerId, int32_t& code, std::string& message);
    std::string NewPlayerId();

    std::string m_FilePath;
    HashCost m_Cost;
    std::vector<StoredAccount> m_Accounts;
    bool m_Loaded = false;
};
}
