#pragma once
// What the backend service keeps: accounts with their password hashes
// (libsodium's crypto_pwhash), the stored sign-in identifiers linked to them,
// their statistics, and the sessions handed out at sign-in. One SQLite file;
// every change runs in a transaction and every statement binds its values.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace Backend::Service
{
// The error codes the service answers with (the client's screens map them).
inline constexpr int32_t kErrorInvalidInput = 1000;
inline constexpr int32_t kErrorAccountNotFound = 1001;
inline constexpr int32_t kErrorWrongUserNameOrPassword = 1003;
inline constexpr int32_t kErrorUserNameNotAvailable = 1009;
inline constexpr int32_t kErrorLinkedElsewhere = 1012;
inline constexpr int32_t kErrorStoreUnavailable = 1123;

struct AccountRow
{
    std::string playerId;
    std::string userName;
    std::string displayName;
    int64_t lastSignIn = 0; // seconds since 1970, 0 before the first
};

struct RankingRow
{
    std::string playerId;
    std::string displayName;
    int32_t position = 0;
    int32_t value = 0;
};

class ServiceStore
{
public:
    enum class HashCost
    {
        Interactive,
        Minimum, // tests
    };

    ServiceStore() = default;
    ~ServiceStore();
    ServiceStore(const ServiceStore&) = delete;
    ServiceStore& operator=(const ServiceStore&) = delete;

    // Opens (making when missing) the file and its tables; false with `error`.
    bool Open(const std::string& path, HashCost cost, std::string& error);
    void Close();

    // Each answers 0 or an error code, with `message` saying why.
    int32_t Register(const std::string& userName, const std::string& displayName, const std::string& password, std::string& playerId,
                     std::string& message);
    int32_t CheckPassword(const std::string& userName, const std::string& password, std::string& playerId, std::string& message);
    // An unknown identifier with `create` set makes an account for it.
    int32_t SignInWithStoredId(const std::string& storedId, bool create, std::string& playerId, bool& created, std::string& message);
    int32_t LinkStoredId(const std::string& playerId, const std::string& storedId, bool force, std::string& message);
    int32_t SetStatistic(const std::string& playerId, const std::string& name, int32_t value, std::string& message);
    // The player's values of the names asked for that it has, in the order asked.
    std::vector<std::pair<std::string, int32_t>> Statistics(const std::string& playerId, const std::vector<std::string>& names);
    // Ranked by value, highest first; ties by the order the accounts were made.
    std::vector<RankingRow> Ranking(const std::string& statistic, int32_t start, int32_t count);
    std::vector<RankingRow> RankingAround(const std::string& statistic, const std::string& playerId, int32_t count);
    std::optional<AccountRow> Account(const std::string& playerId);
    std::optional<AccountRow> AccountByName(const std::string& userName);

    // A new random session key for the player (kept as its hash only).
    std::string NewSession(const std::string& playerId);
    // The player the session key belongs to, or empty.
    std::string SessionPlayer(const std::string& sessionKey);

    static bool ValidUserName(const std::string& name);
    static bool ValidPassword(const std::string& password);
    static bool ValidStoredId(const std::string& id);
    static bool ValidStatisticName(const std::string& name);

private:
    bool Exec(const char* sql);
    // True when the file reads as a whole database; reads only.
    bool Whole();
    int32_t Fail(int32_t code, std::string& message);
    std::string NewPlayerId();
    void TouchSignIn(const std::string& playerId);

    std::recursive_mutex m_Lock;
    sqlite3* m_Db = nullptr;
    HashCost m_Cost = HashCost::Interactive;
};

// The hex form of `size` random bytes (libsodium's generator).
std::string RandomHex(size_t size);
}
