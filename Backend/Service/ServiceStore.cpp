/*
 * Keeps accounts, sign-in identifiers, statistics and sessions in one SQLite file and answers each
 * request with a code and a message. Open must succeed first, since it checks the file, creates or
 * upgrades the tables and leaves the connection in m_Db for the other methods. A typical write
 * checks its input, takes m_Lock, opens a Transaction and commits at the end, so an early return
 * rolls back through the destructor. The lock is recursive because public methods call one another
 * while holding it. Password hashing is the exception: it runs outside m_Lock and is throttled by
 * m_HashSlots.
 */
#include "Backend/Service/ServiceStore.h"

#include <sodium.h>
#include <sqlite3.h>

#include "Backend/Service/ServiceSql.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace Backend::Service
{
namespace
{
// Each hash takes its memory cost (64 MB at the interactive cost): only a few at once.
class HashSlot
{
public:
    // Blocks until a slot is free. The semaphore is held by reference, so it must outlive this
    // object.
    explicit HashSlot(std::counting_semaphore<>& slots) : m_Slots(slots) { m_Slots.acquire(); }
    ~HashSlot() { m_Slots.release(); }

private:
    std::counting_semaphore<>& m_Slots;
};

// Lengths are counted in bytes and tested before any character is looked at.
bool AllOf(const std::string& text, size_t least, size_t most, bool (*good)(unsigned char))
{
    if (text.size() < least || text.size() > most)
        return false;
    // The cast matters because std::isalnum is undefined for the negative values a plain char can
    // hold.
    return std::all_of(text.begin(), text.end(), [good](char c) { return good(static_cast<unsigned char>(c)); });
}

bool NameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; }
bool IdChar(unsigned char c) { return std::isalnum(c) || c == '-'; }

// Reads the decimal digits of `text` at `at` up to `end`: false for none, a sign or more than nine.
bool ReadCost(const std::string& text, size_t& at, char end, uint64_t& value)
{
    // With `end` a comma, "65536,t=2" gives 65536 and leaves `at` on the "t".
    const size_t start = at;
    value = 0;
    // Nine digits keep the value below one billion, so neither this sum nor the caller's
    // multiplication by 1024 can overflow 64 bits.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9)
        value = value * 10 + uint64_t(text[at++] - '0');
    // A tenth digit stops the loop while still being a digit, so it fails here as a wrong
    // terminator, as does text that ends too early.
    if (at == start || at >= text.size() || text[at] != end)
        return false;
    // Steps over the terminator so the next field can be read from `at` directly.
    ++at;
    return true;
}

// A stored hash names the memory, passes and lanes its check will spend: one
// above what this store writes at its strongest would let a damaged file make
// every sign-in of the account take as long and as much memory as it likes.
bool HashCostWithinLimits(const std::string& hash)
{
    // `at` is the read position shared by the steps below. It starts just past the algorithm
    // prefix, which is 10 characters for argon2id and 9 for argon2i.
    size_t at = 0;
    if (hash.rfind("$argon2id$", 0) == 0)
        at = 10;
    else if (hash.rfind("$argon2i$", 0) == 0)
        at = 9;
    else
        return false;
    // "name=digits" ended by `end`.
    auto cost = [&](const char* name, char end, uint64_t& value) {
        // `at` never passes the end of the string, because ReadCost moves only over characters it
        // has seen. That matters because compare throws when its start lies beyond the end;
        // exactly at the end it simply finds no match.
        if (hash.compare(at, 2, name) != 0)
            return false;
        at += 2;
        return ReadCost(hash, at, end, value);
    };
    uint64_t version = 0, memory = 0, passes = 0, lanes = 0;
    // The version field may be absent, but one that is present must be well formed. Its number is
    // read only to get past it.
    if (hash.compare(at, 2, "v=") == 0 && !cost("v=", '$', version))
        return false;
    // The fields are accepted in this order only, the one in which the encoded hash lists them.
    if (!cost("m=", ',', memory) || !cost("t=", ',', passes) || !cost("p=", '$', lanes))
        return false;
    // The memory field counts KiB while libsodium's limit counts bytes, hence the 1024: m=65536
    // becomes 67108864, exactly the interactive limit, and passes, while m=65537 is refused.
    return memory * 1024 <= crypto_pwhash_MEMLIMIT_INTERACTIVE && passes >= 1 && passes <= crypto_pwhash_OPSLIMIT_INTERACTIVE &&
        lanes == 1;
}

// NOCASE makes "Ann" and "ann" the same user name, both for the UNIQUE rule and for lookups by
// that column. UNIQUE still lets many accounts have no name, since SQLite treats NULLs as
// distinct. The `used` column of sessions is not listed here: Migrate adds it, to new files as
// well.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  player_id TEXT NOT NULL UNIQUE,
  user_name TEXT UNIQUE COLLATE NOCASE,
  display_name TEXT NOT NULL,
  password_hash TEXT,
  last_sign_in INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS stored_ids(
  stored_id TEXT PRIMARY KEY,
  player_id TEXT NOT NULL REFERENCES accounts(player_id));
CREATE TABLE IF NOT EXISTS statistics(
  player_id TEXT NOT NULL REFERENCES accounts(player_id),
  name TEXT NOT NULL,
  value INTEGER NOT NULL,
  PRIMARY KEY(player_id, name));
CREATE TABLE IF NOT EXISTS sessions(
  key_hash TEXT PRIMARY KEY,
  player_id TEXT NOT NULL REFERENCES accounts(player_id),
  made INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_of_player ON sessions(player_id, made);
CREATE TABLE IF NOT EXISTS match_reports(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  reporter TEXT NOT NULL REFERENCES accounts(player_id),
  opponent TEXT NOT NULL REFERENCES accounts(player_id),
  claim INTEGER NOT NULL,
  made INTEGER NOT NULL,
  state INTEGER NOT NULL,
  reporter_before INTEGER,
  opponent_before INTEGER);
CREATE INDEX IF NOT EXISTS match_reports_waiting ON match_reports(reporter, opponent, state);
)";
}

// The hash has no key or salt, so the same secret gives the same text each time. Finding a session
// by key_hash depends on that.
std::string SecretHash(const std::string& secret)
{
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof(hash), reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nullptr, 0);
    // Two hex digits per byte, plus the terminating zero that sodium_bin2hex writes.
    char hex[sizeof(hash) * 2 + 1];
    sodium_bin2hex(hex, sizeof(hex), hash, sizeof(hash));
    return hex;
}

std::string RandomHex(size_t size)
{
    std::vector<unsigned char> bytes(size);
    randombytes_buf(bytes.data(), bytes.size());
    // The extra character is room for libsodium's terminating zero, dropped again by pop_back. For
    // 8 bytes the buffer is 17 characters and the result 16.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

ServiceStore::~ServiceStore() { Close(); }

// Can be called again on an open store, whose old connection is closed first. The order of the
// setup statements matters: SQLite ignores a foreign_keys change inside a transaction and cannot
// switch to WAL in one, so the first comes before BEGIN and the other after COMMIT.
bool ServiceStore::Open(const std::string& path, HashCost cost, std::string& error)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    Close();
    m_Cost = cost;
    // sodium_init returns 1 when the library is already initialized, so only a negative result is
    // a failure.
    if (sodium_init() < 0)
    {
        error = "libsodium could not start";
        return false;
    }
    if (sqlite3_open_v2(path.c_str(), &m_Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
    {
        // SQLite usually hands back a connection even when opening fails. It carries the error
        // text and must still be closed; it is null only when memory ran out.
        error = "cannot open " + path + ": " + (m_Db ? sqlite3_errmsg(m_Db) : "out of memory");
        Close();
        return false;
    }
    // Another connection's write lock is waited for up to five seconds before a statement fails as
    // busy.
    sqlite3_busy_timeout(m_Db, 5000);
    // A damaged file is refused as it was found: it is checked before anything writes, and the
    // tables are made in one transaction, so a half-made schema rolls back. WAL with NORMAL
    // syncing after that: a commit survives the process; the file stays whole on power loss.
    if (!Exec("PRAGMA foreign_keys=ON") || !Whole() || !Exec("BEGIN IMMEDIATE") || !Exec(kSchema) || !Migrate() || !Exec("COMMIT") ||
        !Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL"))
    {
        // The text is taken before the rollback, because the next call on the connection replaces
        // it.
        error = "cannot prepare " + path + ": " + sqlite3_errmsg(m_Db);
        // Autocommit is off only while a transaction is open, so this rolls back just when the
        // failure came between BEGIN and COMMIT.
        if (!sqlite3_get_autocommit(m_Db))
            Exec("ROLLBACK");
        Close();
        return false;
    }
    return true;
}

// Files of earlier builds: their sessions had no time of last use (their age stands for it).
bool ServiceStore::Migrate()
{
    Statement columns(m_Db, "SELECT 1 FROM pragma_table_info('sessions') WHERE name = 'used'");
    if (columns.Step())
        return true;
    // The default of 0 alone would make old sessions look unused since 1970, and the idle limit
    // would end them at once. Copying `made` prevents that.
    return Exec("ALTER TABLE sessions ADD COLUMN used INTEGER NOT NULL DEFAULT 0") && Exec("UPDATE sessions SET used = made");
}

void ServiceStore::SetOptions(const StoreOptions& options)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Options = options;
}

// An empty function puts the store back on the system time, as Now tests for one.
void ServiceStore::SetClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Clock = std::move(clock);
}

// Harmless on a store that is already closed. sqlite3_close refuses while a statement is
// unfinalized, so no Statement may outlive the method that created it.
void ServiceStore::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_Db)
        sqlite3_close(m_Db);
    m_Db = nullptr;
}

bool ServiceStore::Exec(const char* sql) { return sqlite3_exec(m_Db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool ServiceStore::Whole()
{
    // quick_check answers a single row reading "ok" for a sound file and descriptions of the
    // problems otherwise, so the first row decides.
    Statement check(m_Db, "PRAGMA quick_check");
    return check.Step() && check.Text(0) == "ok";
}

// Hands the code back so that a caller can set the message and return in one statement. A code
// without its own case gets the store-unavailable text, so methods answering such a code write
// their message themselves.
int32_t ServiceStore::Fail(int32_t code, std::string& message)
{
    switch (code)
    {
    case kErrorInvalidInput: message = "Invalid input parameters"; break;
    case kErrorAccountNotFound: message = "User not found"; break;
    case kErrorWrongUserNameOrPassword: message = "Invalid username or password"; break;
    case kErrorUserNameNotAvailable: message = "User name not available"; break;
    case kErrorLinkedElsewhere: message = "The identifier is linked to another account"; break;
    default: message = "The account store is unavailable"; break;
    }
    return code;
}

bool ServiceStore::ValidUserName(const std::string& name) { return AllOf(name, 3, 20, NameChar); }
// The limits count bytes, so a password with accented letters reaches them sooner than its visible
// length suggests.
bool ServiceStore::ValidPassword(const std::string& password) { return password.size() >= 6 && password.size() <= 100; }
bool ServiceStore::ValidStoredId(const std::string& id) { return AllOf(id, 1, 100, IdChar); }
bool ServiceStore::ValidStatisticName(const std::string& name) { return AllOf(name, 1, 50, NameChar); }

// Gives 16 hex digits. Nothing checks here that the id is unused; the UNIQUE rule on player_id
// would make the insert fail instead.
std::string ServiceStore::NewPlayerId() { return RandomHex(8); }

// Hashes first, then checks the name and inserts the account with its rating in one transaction,
// so no account is left without its rating. `playerId` is written only on success.
int32_t ServiceStore::Register(const std::string& userName, const std::string& displayName, const std::string& password,
                               std::string& playerId, std::string& message)
{
    if (!ValidUserName(userName) || !ValidPassword(password) || displayName.size() > 25)
        return Fail(kErrorInvalidInput, message);
    char hash[crypto_pwhash_STRBYTES];
    const bool cheap = m_Cost == HashCost::Minimum;
    // Hashing is slow on purpose; it runs outside the lock.
    int hashed;
    {
        // The inner scope gives the slot back before m_Lock is taken, so a thread waiting for the
        // store does not keep others from hashing.
        HashSlot slot(m_HashSlots);
        hashed = crypto_pwhash_str(hash, password.data(), password.size(), cheap ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                   cheap ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE);
    }
    // libsodium fails here mostly when it cannot get the memory for the hash.
    if (hashed != 0)
        return Fail(kErrorStoreUnavailable, message);
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Declared after the lock and therefore destroyed before it, so a rollback still runs under
    // the lock.
    Transaction transaction(m_Db);
    if (!transaction.Open())
        return Fail(kErrorStoreUnavailable, message);
    {
        // Looking first lets a taken name have its own error code. The column's collation applies,
        // so "ann" finds "Ann".
        Statement taken(m_Db, "SELECT 1 FROM accounts WHERE user_name = ?");
        if (taken.Bind(userName).Step())
            return Fail(kErrorUserNameNotAvailable, message);
    }
    const std::string id = NewPlayerId();
    Statement insert(m_Db, "INSERT INTO accounts(player_id, user_name, display_name, password_hash, last_sign_in) VALUES(?, ?, ?, ?, ?)");
    if (!insert.Bind(id).Bind(userName).Bind(displayName.empty() ? userName : displayName).Bind(std::string(hash))
             .Bind(Now())
             .Run())
    {
        // Another connection may have taken the name since the check.
        Statement taken(m_Db, "SELECT 1 FROM accounts WHERE user_name = ?");
        return Fail(taken.Bind(userName).Step() ? kErrorUserNameNotAvailable : kErrorStoreUnavailable, message);
    }
    // A new account starts at the starting rating: the service's value, not the client's.
    if (!WriteRating(id, m_Options.startingRating) || !transaction.Commit())
        return Fail(kErrorStoreUnavailable, message);
    playerId = id;
    return 0;
}

// Reads the row under the lock, verifies without it, then lets TouchSignIn take it again. Other
// calls can therefore proceed during the slow verification.
int32_t ServiceStore::CheckPassword(const std::string& userName, const std::string& password, std::string& playerId,
                                    std::string& message)
{
    // An empty password is checked like any other: it tells "no such name" from "wrong password".
    if (userName.empty() || userName.size() > 100 || password.size() > 100)
        return Fail(kErrorInvalidInput, message);
    std::string hash, id;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // Tested under the lock, because Close clears the pointer under the same lock.
        if (!m_Db)
            return Fail(kErrorStoreUnavailable, message);
        Statement find(m_Db, "SELECT player_id, password_hash FROM accounts WHERE user_name = ?");
        if (!find.Bind(userName).Step())
            return Fail(kErrorAccountNotFound, message);
        id = find.Text(0);
        hash = find.Text(1);
    }
    // A NULL password_hash reads as empty text: such an account has no password that could match.
    if (hash.empty())
        return Fail(kErrorWrongUserNameOrPassword, message);
    // A damaged account: it cannot sign in, and its row stays as it is.
    if (!HashCostWithinLimits(hash))
    {
        // Fail supplies the general text, which the next line replaces with a more exact one; the
        // code stays the same.
        Fail(kErrorStoreUnavailable, message);
        message = "The account's stored password is damaged";
        return kErrorStoreUnavailable;
    }
    int verified;
    {
        // Shares its slots with Register, so at most four hashes run at once across both.
        HashSlot slot(m_HashSlots);
        verified = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size());
    }
    if (verified != 0)
        return Fail(kErrorWrongUserNameOrPassword, message);
    TouchSignIn(id);
    playerId = id;
    return 0;
}

// The outcome is dropped on purpose of the signature: a sign-in that has already succeeded does
// not fail because its time could not be written.
void ServiceStore::TouchSignIn(const std::string& playerId)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    Statement touch(m_Db, "UPDATE accounts SET last_sign_in = ? WHERE player_id = ?");
    touch.Bind(Now()).Bind(playerId).Run();
}

int32_t ServiceStore::SignInWithStoredId(const std::string& storedId, bool create, std::string& playerId, bool& created,
                                         std::string& message)
{
    // Set before the first return, so the caller gets a defined value on failures too.
    created = false;
    if (!ValidStoredId(storedId))
        return Fail(kErrorInvalidInput, message);
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The transaction takes the write lock before the lookup. Two sign-ins with the same new
    // identifier thus cannot both find it missing and make two accounts.
    Transaction transaction(m_Db);
    if (!transaction.Open())
        return Fail(kErrorStoreUnavailable, message);
    Statement find(m_Db, "SELECT player_id FROM stored_ids WHERE stored_id = ?");
    if (find.Bind(storedId).Step())
    {
        playerId = find.Text(0);
        // Nothing has been written yet; this ends the transaction before TouchSignIn. Otherwise
        // the new time would belong to the transaction and be undone by its rollback on return.
        transaction.Commit();
        TouchSignIn(playerId);
        return 0;
    }
    if (!create)
        return Fail(kErrorAccountNotFound, message);
    const std::string id = NewPlayerId();
    Statement account(m_Db, "INSERT INTO accounts(player_id, display_name, last_sign_in) VALUES(?, ?, ?)");
    Statement link(m_Db, "INSERT INTO stored_ids(stored_id, player_id) VALUES(?, ?)");
    // The account row must come first, because stored_ids refers to it and foreign keys are
    // enforced.
    if (!account.Bind(id).Bind(std::string()).Bind(Now()).Run() || !link.Bind(storedId).Bind(id).Run() ||
        !transaction.Commit())
        return Fail(kErrorStoreUnavailable, message);
    playerId = id;
    created = true;
    return 0;
}

// A free identifier is linked at once, and one already linked to this player is a success without
// a write. For one owned by A, player B needs `force` and an `ownerConsent` equal to A's id; any
// other value is refused.
int32_t ServiceStore::LinkStoredId(const std::string& playerId, const std::string& storedId, bool force, const std::string& ownerConsent,
                                   std::string& message)
{
    if (!ValidStoredId(storedId))
        return Fail(kErrorInvalidInput, message);
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    Transaction transaction(m_Db);
    if (!transaction.Open())
        return Fail(kErrorStoreUnavailable, message);
    Statement owner(m_Db, "SELECT player_id FROM stored_ids WHERE stored_id = ?");
    if (owner.Bind(storedId).Step())
    {
        if (owner.Text(0) == playerId)
            return 0;
        if (!force)
            return Fail(kErrorLinkedElsewhere, message);
        // The owner compared is the one read inside this transaction, so consent from a previous
        // owner does not count.
        if (ownerConsent != owner.Text(0))
        {
            message = "The identifier is linked to another account; moving it needs that account's session";
            return kErrorLinkedElsewhere;
        }
    }
    // stored_id is the primary key, so REPLACE swaps the owner instead of adding a second row. A
    // player may hold several identifiers. An unknown `playerId` breaks the foreign key and ends
    // as store unavailable.
    Statement link(m_Db, "INSERT OR REPLACE INTO stored_ids(stored_id, player_id) VALUES(?, ?)");
    if (!link.Bind(storedId).Bind(playerId).Run() || !transaction.Commit())
        return Fail(kErrorStoreUnavailable, message);
    return 0;
}

int32_t ServiceStore::SetStatistic(const std::string& playerId, const std::string& name, int32_t value, std::string& message)
{
    // The comparison is case-sensitive, like the name column in the table, so "Rating" would be a
    // separate, ordinary statistic when the option is "rating".
    if (name == m_Options.ratingStatistic)
    {
        message = "The rating is decided by the service from match reports";
        return kErrorStatisticNotWritable;
    }
    return WriteStatistic(playerId, name, value, message);
}

int32_t ServiceStore::WriteStatistic(const std::string& playerId, const std::string& name, int32_t value, std::string& message)
{
    if (!ValidStatisticName(name))
        return Fail(kErrorInvalidInput, message);
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // SQLite does not nest BEGIN, so calling this while another Transaction is open on the store
    // answers store unavailable.
    Transaction transaction(m_Db);
    if (!transaction.Open())
        return Fail(kErrorStoreUnavailable, message);
    // Inserts the first value and overwrites later ones, so there is one row per player and name.
    Statement set(m_Db, "INSERT INTO statistics(player_id, name, value) VALUES(?, ?, ?) "
                        "ON CONFLICT(player_id, name) DO UPDATE SET value = excluded.value");
    if (!set.Bind(playerId).Bind(name).Bind(static_cast<int64_t>(value)).Run() || !transaction.Commit())
        return Fail(kErrorStoreUnavailable, message);
    return 0;
}

// Names the player has no value for are skipped, so the result can be shorter than `names` and
// must be matched by name, not by index. A name asked for twice comes back twice.
std::vector<std::pair<std::string, int32_t>> ServiceStore::Statistics(const std::string& playerId, const std::vector<std::string>& names)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    std::vector<std::pair<std::string, int32_t>> found;
    if (!m_Db)
        return found;
    for (const std::string& name : names)
    {
        Statement get(m_Db, "SELECT value FROM statistics WHERE player_id = ? AND name = ?");
        if (get.Bind(playerId).Bind(name).Step())
            found.emplace_back(name, static_cast<int32_t>(get.Int(0)));
    }
    return found;
}

namespace
{
// The account id breaks ties, which makes the order total: pages neither repeat nor skip a row
// while the data is unchanged. RankingAround counts by the same order, and the two must change
// together.
const char* const kRankingSql = "SELECT a.player_id, a.display_name, s.value FROM statistics s JOIN accounts a ON a.player_id = s.player_id "
                                "WHERE s.name = ? ORDER BY s.value DESC, a.id ASC LIMIT ? OFFSET ?";
}

std::vector<RankingRow> ServiceStore::Ranking(const std::string& statistic, int32_t start, int32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    std::vector<RankingRow> rows;
    if (!m_Db || start < 0 || count <= 0)
        return rows;
    Statement get(m_Db, kRankingSql);
    // At most 100 rows are given, whatever was asked.
    get.Bind(statistic).Bind(static_cast<int64_t>(std::min(count, 100))).Bind(static_cast<int64_t>(start));
    // Positions count from zero, so the first row of a page carries `start` itself.
    for (int32_t position = start; get.Step(); ++position)
        rows.push_back({get.Text(0), get.Text(1), position, static_cast<int32_t>(get.Int(2))});
    return rows;
}

std::vector<RankingRow> ServiceStore::RankingAround(const std::string& statistic, const std::string& playerId, int32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Db || count <= 0)
        return {};
    // The player's place: those ranked before it by the same order.
    Statement place(m_Db, "SELECT COUNT(*) FROM statistics s JOIN accounts a ON a.player_id = s.player_id, "
                          "(SELECT s2.value AS v, a2.id AS i FROM statistics s2 JOIN accounts a2 ON a2.player_id = s2.player_id "
                          " WHERE s2.name = ? AND s2.player_id = ?) me "
                          "WHERE s.name = ? AND (s.value > me.v OR (s.value = me.v AND a.id < me.i))");
    int64_t position = 0;
    {
        // Without this check a player with no value would count zero players ahead of it and be
        // shown the top of the table.
        Statement has(m_Db, "SELECT 1 FROM statistics WHERE name = ? AND player_id = ?");
        if (!has.Bind(statistic).Bind(playerId).Step())
            return {};
    }
    // The statistic is bound twice because the inner query, which comes first in the text, needs
    // it as well as the outer one.
    if (place.Bind(statistic).Bind(playerId).Bind(statistic).Step())
        position = place.Int(0);
    // Capped before it is halved. With 1000 asked, half would be 500, and the 100 rows Ranking
    // returns would end long before the player.
    count = std::min(count, 100);
    // For position 10 and a count of 5 the window starts at 8 and covers 8 to 12. For position 1
    // it would start at -1, so it is held at 0 and covers 0 to 4.
    const int64_t start = std::max<int64_t>(0, position - count / 2);
    return Ranking(statistic, static_cast<int32_t>(start), count);
}

// A closed store and an unknown player both give no value. An account without a user name has it
// as empty text.
std::optional<AccountRow> ServiceStore::Account(const std::string& playerId)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Db)
        return std::nullopt;
    Statement get(m_Db, "SELECT player_id, user_name, display_name, last_sign_in FROM accounts WHERE player_id = ?");
    if (!get.Bind(playerId).Step())
        return std::nullopt;
    return AccountRow{get.Text(0), get.Text(1), get.Text(2), get.Int(3)};
}

std::optional<AccountRow> ServiceStore::AccountByName(const std::string& userName)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Db)
        return std::nullopt;
    // Matches regardless of ASCII case through the column's collation, and returns the name as it
    // was registered.
    Statement get(m_Db, "SELECT player_id, user_name, display_name, last_sign_in FROM accounts WHERE user_name = ?");
    if (!get.Bind(userName).Step())
        return std::nullopt;
    return AccountRow{get.Text(0), get.Text(1), get.Text(2), get.Int(3)};
}

// The returned key is 64 hex digits and exists in plain form only here; an empty result means no
// session was made.
std::string ServiceStore::NewSession(const std::string& playerId)
{
    const std::string key = RandomHex(32);
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    Transaction transaction(m_Db);
    if (!transaction.Open())
        return {};
    const int64_t now = Now();
    Statement add(m_Db, "INSERT INTO sessions(key_hash, player_id, made, used) VALUES(?, ?, ?, ?)");
    // Past the per-player number, the oldest go: a key handed out long ago stops working.
    Statement trim(m_Db, "DELETE FROM sessions WHERE player_id = ? AND key_hash NOT IN "
                         "(SELECT key_hash FROM sessions WHERE player_id = ? ORDER BY made DESC, rowid DESC LIMIT ?)");
    // The insert runs before the trim so that the new session is counted. With a limit of 8, a
    // ninth session removes the oldest. Rows made in the same second are ordered by rowid, newest
    // first. The floor of 1 keeps a limit of 0 from deleting the session just added.
    if (!add.Bind(SecretHash(key)).Bind(playerId).Bind(now).Bind(now).Run() ||
        !trim.Bind(playerId).Bind(playerId).Bind(static_cast<int64_t>(std::max(1, m_Options.sessionsPerPlayer))).Run() ||
        !transaction.Commit())
        return {};
    // Runs after the commit, so a failed cleanup cannot cost the player the new session.
    PruneExpired();
    return key;
}

// An empty result covers an unknown key, an expired one and a closed store alike.
std::string ServiceStore::SessionPlayer(const std::string& sessionKey)
{
    // Bounds the input before it is hashed; the keys NewSession makes are 64 characters long.
    if (sessionKey.empty() || sessionKey.size() > 128)
        return {};
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Db)
        return {};
    const int64_t now = Now();
    const std::string hash = SecretHash(sessionKey);
    // Both limits are strict, the exact opposite of the deletion in PruneExpired. With a lifetime
    // of 5184000 seconds, a session made at time 0 can live at 5183999 and has ended at 5184000.
    Statement get(m_Db, "SELECT player_id, used FROM sessions WHERE key_hash = ? AND made > ? AND used > ?");
    if (!get.Bind(hash).Bind(now - m_Options.sessionLifetimeSeconds).Bind(now - m_Options.sessionIdleSeconds).Step())
        return {};
    std::string player = get.Text(0);
    // Its use is noted at most once a minute: a call is not a write.
    if (get.Int(1) < now - 60)
    {
        // A session noted at 1000 is written again from 1061 on, not at 1060. The stored time can
        // lag the real last use by about a minute, so the idle limit may strike that much early.
        Statement touch(m_Db, "UPDATE sessions SET used = ? WHERE key_hash = ?");
        touch.Bind(now).Bind(hash).Run();
    }
    return player;
}

bool ServiceStore::EndSession(const std::string& sessionKey, bool everywhere)
{
    // An expired key answers false here, even if its row has not been removed yet.
    const std::string player = SessionPlayer(sessionKey);
    if (player.empty())
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (everywhere)
    {
        Statement end(m_Db, "DELETE FROM sessions WHERE player_id = ?");
        return end.Bind(player).Run();
    }
    Statement end(m_Db, "DELETE FROM sessions WHERE key_hash = ?");
    // Run reports that the deletion completed, not that a row went, so a session ended meanwhile
    // by another call still gives true.
    return end.Bind(SecretHash(sessionKey)).Run();
}

int ServiceStore::PruneExpired()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Db)
        return 0;
    const int64_t now = Now();
    Statement sessions(m_Db, "DELETE FROM sessions WHERE made <= ? OR used <= ?");
    if (!sessions.Bind(now - m_Options.sessionLifetimeSeconds).Bind(now - m_Options.sessionIdleSeconds).Run())
        return 0;
    // Read before the next deletion, because sqlite3_changes reports only the latest one.
    const int gone = sqlite3_changes(m_Db);
    // Reports in any other state stay, however old. The outcome of this deletion does not affect
    // the returned count.
    Statement reports(m_Db, "DELETE FROM match_reports WHERE state = 0 AND made <= ?");
    reports.Bind(now - m_Options.reportLifetimeSeconds).Run();
    return gone;
}

int ServiceStore::SessionCount(const std::string& playerId)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_Db)
        return 0;
    const int64_t now = Now();
    // Applies the same limits as SessionPlayer, so expired sessions still waiting to be pruned are
    // not counted.
    Statement count(m_Db, "SELECT COUNT(*) FROM sessions WHERE player_id = ? AND made > ? AND used > ?");
    return count.Bind(playerId).Bind(now - m_Options.sessionLifetimeSeconds).Bind(now - m_Options.sessionIdleSeconds).Step()
               ? static_cast<int>(count.Int(0))
               : 0;
}
}
