#pragma once
// What the backend service keeps: accounts with their password hashes
// (libsodium's crypto_pwhash), the stored sign-in identifiers linked to them,
// their statistics, the sessions handed out at sign-in (each ends when unused
// for a while, at an age, at sign-out, or when its player has too many), and
// the players' reports of their matches, from which the service alone decides
// the rating statistic. One SQLite file; every change runs in a transaction and
// every statement binds its values.
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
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
inline constexpr int32_t kErrorStatisticNotWritable = 1020;
inline constexpr int32_t kErrorMatchDisputed = 1021;
inline constexpr int32_t kErrorTooManyMatches = 1022;
inline constexpr int32_t kErrorPairLimit = 1023;
inline constexpr int32_t kErrorNotSeenTogether = 1024;
inline constexpr int32_t kErrorTooManyRequests = 1199;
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

// What a player says of a match it played, in its own view.
enum class MatchClaim : int32_t
{
    Won = 0,
    Lost = 1,
    Draw = 2,
    Abandoned = 3, // left unfinished: counts as the reporter's loss
};

// What a report came to.
struct MatchSettlement
{
    bool settled = false;   // both sides' reports agreed and every rating they move has moved
    bool waiting = false;   // kept until the opponent's report comes
    int32_t ratingBefore = 0;
    int32_t rating = 0;     // the reporter's rating now
    int32_t opponentRating = 0;
};

struct StoreOptions
{
    int64_t sessionIdleSeconds = 14 * 86400;     // unused this long, a session ends
    int64_t sessionLifetimeSeconds = 60 * 86400; // and at this age whatever its use
    int32_t sessionsPerPlayer = 8;               // a new one ends the oldest past this
    std::string ratingStatistic = "rating";      // decided by the service only
    int32_t startingRating = 100;                // a new account's, and a missing one's
    int32_t waitingReportsPerPlayer = 20;        // unanswered match reports a player may have
    int64_t reportLifetimeSeconds = 14 * 86400;  // an unanswered report is dropped at this age
    int32_t ratedMatchesPerPairPerDay = 5;       // past this, two players' matches move no rating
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
    void SetOptions(const StoreOptions& options);
    const StoreOptions& Options() const { return m_Options; }
    // Seconds since 1970; tests move it.
    void SetClock(std::function<int64_t()> clock);

    // Each answers 0 or an error code, with `message` saying why.
    int32_t Register(const std::string& userName, const std::string& displayName, const std::string& password, std::string& playerId,
                     std::string& message);
    int32_t CheckPassword(const std::string& userName, const std::string& password, std::string& playerId, std::string& message);
    // An unknown identifier with `create` set makes an account for it.
    int32_t SignInWithStoredId(const std::string& storedId, bool create, std::string& playerId, bool& created, std::string& message);
    // An identifier linked to another account moves only with `force` and that
    // account's consent: `ownerConsent` is the player whose live session the caller showed.
    int32_t LinkStoredId(const std::string& playerId, const std::string& storedId, bool force, const std::string& ownerConsent,
                         std::string& message);
    // A client's write: the rating statistic is refused (kErrorStatisticNotWritable).
    int32_t SetStatistic(const std::string& playerId, const std::string& name, int32_t value, std::string& message);
    // The service's own write, any statistic.
    int32_t WriteStatistic(const std::string& playerId, const std::string& name, int32_t value, std::string& message);
    // The reporter's word on its match against the account named `opponentName`. Two
    // reports that agree settle the match: both ratings move by the rating rule in one
    // transaction, from the values they have then. A reporter's own loss of a match left
    // unfinished moves its rating at once. Reports that disagree settle nothing.
    int32_t ReportMatch(const std::string& reporterId, const std::string& opponentName, MatchClaim claim, MatchSettlement& settlement,
                        std::string& message);
    // The player's values of the names asked for that it has, in the order asked.
    std::vector<std::pair<std::string, int32_t>> Statistics(const std::string& playerId, const std::vector<std::string>& names);
    // Ranked by value, highest first; ties by the order the accounts were made.
    std::vector<RankingRow> Ranking(const std::string& statistic, int32_t start, int32_t count);
    std::vector<RankingRow> RankingAround(const std::string& statistic, const std::string& playerId, int32_t count);
    std::optional<AccountRow> Account(const std::string& playerId);
    std::optional<AccountRow> AccountByName(const std::string& userName);

    // A new random session key for the player (kept as its hash only); the player's
    // oldest sessions past the per-player number end, and every expired one goes.
    std::string NewSession(const std::string& playerId);
    // The player the live session key belongs to (its use noted), or empty.
    std::string SessionPlayer(const std::string& sessionKey);
    // Ends the session; with `everywhere`, every session of its player. False for a key not live.
    bool EndSession(const std::string& sessionKey, bool everywhere);
    // Removes the expired sessions and unanswered reports; how many sessions went.
    int PruneExpired();
    // Live sessions of the player.
    int SessionCount(const std::string& playerId);

    // Seconds since 1970 on the store's clock.
    int64_t Now() const { return m_Clock ? m_Clock() : static_cast<int64_t>(std::time(nullptr)); }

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
    int32_t RatingOf(const std::string& playerId);
    bool WriteRating(const std::string& playerId, int32_t value);
    bool Migrate();

    std::recursive_mutex m_Lock;
    sqlite3* m_Db = nullptr;
    HashCost m_Cost = HashCost::Interactive;
    StoreOptions m_Options;
    std::function<int64_t()> m_Clock;
    std::counting_semaphore<> m_HashSlots{4};
};

// The hex form of `size` random bytes (libsodium's generator).
std::string RandomHex(size_t size);
// A key or ticket as the store keeps it (the hex of its hash): a reader of the file
// learns nothing it could present.
std::string SecretHash(const std::string& secret);
}
