// The backend service: its store, its request reader, its operations with
// their credential checks, and the whole service over HTTPS on loopback
// (in-process, and as the sedge-backend program).
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Backend/Service/ServiceApi.h"
#include "Backend/Service/ServiceFiles.h"
#include "Backend/Service/ServiceServer.h"
#include "Backend/Service/Tests/ServiceTestSupport.h"

namespace Backend::Service
{
namespace
{
using namespace Testing;
// Each test gets a store of its own in a folder named after the test. googletest builds one
// fixture object per test, so the initialiser already sees the running test's name. The suite's
// name is not part of the folder, so tests on this fixture or one derived from it need different
// names if they run at once.
struct StoreFixture : ::testing::Test
{
    fs::path folder = TestFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ServiceStore store;
    void SetUp() override
    {
        std::string error;
        // Minimum is the cheap hashing cost, which matters as the tests register many accounts. A
        // fatal failure here keeps the test body from running on a store that did not open.
        ASSERT_TRUE(store.Open((folder / "backend.sqlite").string(), ServiceStore::HashCost::Minimum, error)) << error;
    }
};

TEST_F(StoreFixture, AccountsPasswordsAndStoredIds)
{
    // Follows one account through registration, password check and stored ids. Refused
    // registrations write to `again`, so they cannot disturb `id`, which the later checks compare
    // against.
    std::string id, message;
    ASSERT_EQ(0, store.Register("alice", "Alice", "secret-1", id, message));
    std::string again;
    EXPECT_EQ(kErrorUserNameNotAvailable, store.Register("ALICE", "", "secret-2", again, message)) << "names are compared without case";
    // Each call breaks one rule: a name of two characters, then a password of five. Another test
    // registers bob, so three characters are enough for a name.
    EXPECT_EQ(kErrorInvalidInput, store.Register("al", "", "secret-1", again, message));
    EXPECT_EQ(kErrorInvalidInput, store.Register("bob", "", "short", again, message));

    std::string signedIn;
    EXPECT_EQ(0, store.CheckPassword("Alice", "secret-1", signedIn, message));
    EXPECT_EQ(id, signedIn);
    // A wrong password and an unknown name give different codes, so a caller can tell the two
    // apart.
    EXPECT_EQ(kErrorWrongUserNameOrPassword, store.CheckPassword("alice", "secret-2", signedIn, message));
    EXPECT_EQ(kErrorAccountNotFound, store.CheckPassword("nobody", "secret-1", signedIn, message));

    bool created = false;
    std::string device;
    // With false an unknown id is an error and must not create an account on the side; the next
    // call confirms that by reporting `created`.
    EXPECT_EQ(kErrorAccountNotFound, store.SignInWithStoredId("0123456789abcdef", false, device, created, message));
    ASSERT_EQ(0, store.SignInWithStoredId("0123456789abcdef", true, device, created, message));
    EXPECT_TRUE(created);
    EXPECT_NE(device, id);
    // Linking it to alice needs the force flag and the device account's consent; then it signs alice in.
    EXPECT_EQ(kErrorLinkedElsewhere, store.LinkStoredId(id, "0123456789abcdef", false, device, message));
    // Consent is the device account's own id in the argument after the force flag: neither an
    // empty id nor alice's takes its place.
    EXPECT_EQ(kErrorLinkedElsewhere, store.LinkStoredId(id, "0123456789abcdef", true, "", message));
    EXPECT_EQ(kErrorLinkedElsewhere, store.LinkStoredId(id, "0123456789abcdef", true, id, message));
    EXPECT_EQ(0, store.LinkStoredId(id, "0123456789abcdef", true, device, message));
    // `device` is overwritten here: the same stored id led to the device account above and leads
    // to alice now.
    EXPECT_EQ(0, store.SignInWithStoredId("0123456789abcdef", false, device, created, message));
    EXPECT_EQ(id, device);
    EXPECT_FALSE(created);
    // Quotes and spaces make a stored id invalid input, whereas a display name may hold them.
    EXPECT_EQ(kErrorInvalidInput, store.LinkStoredId(id, "x' OR '1'='1", false, "", message));
}

TEST_F(StoreFixture, TextIsStoredAsGivenAndSecretsAreNotKeptInClear)
{
    // Quotes and SQL in a display name are data: every statement binds its values.
    const std::string display = "Bob'); DROP TABLE--";
    std::string id, message;
    ASSERT_EQ(0, store.Register("bob", display, "password-of-bob", id, message));
    const std::string session = store.NewSession(id);
    ASSERT_EQ(64u, session.size());
    EXPECT_EQ(id, store.SessionPlayer(session));
    // 63 of the 64 characters, or none at all, find no player: a session matches whole or not at
    // all.
    EXPECT_EQ("", store.SessionPlayer(session.substr(1)));
    EXPECT_EQ("", store.SessionPlayer(""));
    // Closing and opening again shows that account and session come from the file and not from
    // memory.
    store.Close();
    std::string error;
    ASSERT_TRUE(store.Open((folder / "backend.sqlite").string(), ServiceStore::HashCost::Minimum, error));
    ASSERT_TRUE(store.Account(id).has_value());
    EXPECT_EQ(display, store.Account(id)->displayName);
    EXPECT_EQ(id, store.SessionPlayer(session)) << "sessions outlive a restart";
    store.Close();
    // The write-ahead log is searched as well, since recent rows may still be there and not in the
    // main file. A missing log reads as empty.
    std::string file = ReadAll(folder / "backend.sqlite") + ReadAll(folder / "backend.sqlite-wal");
    EXPECT_EQ(std::string::npos, file.find("password-of-bob"));
    EXPECT_EQ(std::string::npos, file.find(session));
    // The hash has to be found: this proves that the search looks at the stored row, without which
    // the two absences above would mean nothing.
    EXPECT_NE(std::string::npos, file.find("$argon2"));
}

// The costs a stored hash names are what its check spends: an account whose
// hash asks more than the store writes at its strongest is damaged. It cannot
// sign in, and its row is left as it is.
TEST_F(StoreFixture, StoredHashesCostingMoreThanTheStoreWritesAreRefused)
{
    std::string id, message, signedIn;
    ASSERT_EQ(0, store.Register("carol", "", "secret-of-carol", id, message));
    ASSERT_EQ(0, store.CheckPassword("carol", "secret-of-carol", signedIn, message));
    // Closed while a second connection edits the row, and opened again for each check, so the
    // store reads what was just written.
    store.Close();
    const std::string path = (folder / "backend.sqlite").string();
    // A failed ASSERT_ returns from this lambda only, not from the test. The value is bound, so a
    // hash needs no quoting, and SQLITE_TRANSIENT makes SQLite keep its own copy.
    auto sql = [&](const std::string& statement, const std::string& value) {
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
        sqlite3_stmt* step = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, statement.c_str(), -1, &step, nullptr)) << sqlite3_errmsg(db);
        sqlite3_bind_text(step, 1, value.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(SQLITE_DONE, sqlite3_step(step));
        sqlite3_finalize(step);
        sqlite3_close(db);
    };
    // Hash and last sign-in joined by a space. Comparing this text before and after a check shows
    // both that the hash was not rewritten and that no sign-in was recorded.
    auto row = [&] {
        sqlite3* db = nullptr;
        std::string text;
        if (sqlite3_open(path.c_str(), &db) == SQLITE_OK)
        {
            sqlite3_stmt* step = nullptr;
            sqlite3_prepare_v2(db, "SELECT password_hash || ' ' || last_sign_in FROM accounts WHERE user_name = 'carol'", -1, &step, nullptr);
            if (sqlite3_step(step) == SQLITE_ROW)
                text = reinterpret_cast<const char*>(sqlite3_column_text(step, 0));
            sqlite3_finalize(step);
        }
        // sqlite3_open can hand out a handle even when it fails, so it is closed on both paths.
        sqlite3_close(db);
        return text;
    };
    std::string real = row();
    // The hash contains no space, so cutting at the first one drops the sign-in time.
    real = real.substr(0, real.find(' '));
    ASSERT_EQ(0u, real.rfind("$argon2id$", 0));
    // Register's own hash with its memory cost raised to 4 GB.
    std::string raised = real;
    // Replaces the digits between "m=" and the next comma. In "$argon2id$v=19$m=8,t=1" the "m=" is
    // at 15 and the comma at 18, so 18 - 15 - 2 = 1 character is replaced, starting at 17. The
    // cost is counted in KiB.
    raised.replace(raised.find("m=") + 2, raised.find(',', raised.find("m=")) - raised.find("m=") - 2, "4194304");
    struct Case
    {
        std::string hash;
        // A hash within the limits is checked and does not match, since these digests are not
        // those of carol's password. Outside them the answer is a store error, not a wrong
        // password.
        bool withinLimits;
    };
    // The highest costs taken are 65536 KiB, two passes and one lane; 65537 and t=3 each go one
    // step beyond. Other rows break the form: a zero or negative cost, a number too large for 32
    // bits, fields swapped or left out, another Argon2 variant.
    const Case cases[] = {
        {"$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", true}, // what Register writes at its strongest
        {"$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", true},
        {"$argon2id$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", true}, // no version field
        {"$argon2id$v=19$m=65537,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$m=65536,t=3,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$m=8,t=999999999,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$m=8,t=0,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$m=8,t=1,p=2$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$m=99999999999999,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$m=-8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$t=1,m=8,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false}, // costs out of order
        {"$argon2id$v=19$m=8,t=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2d$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {raised, false},
    };
    std::string error;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hash);
        sql("UPDATE accounts SET password_hash = ? WHERE user_name = 'carol'", c.hash);
        // Taken before the store opens, so a change made by Open itself would show as well.
        const std::string before = row();
        ASSERT_TRUE(store.Open(path, ServiceStore::HashCost::Minimum, error)) << error;
        const int32_t code = store.CheckPassword("carol", "secret-of-carol", signedIn, message);
        store.Close();
        if (c.withinLimits)
            EXPECT_EQ(kErrorWrongUserNameOrPassword, code) << message;
        else
        {
            EXPECT_EQ(kErrorStoreUnavailable, code);
            EXPECT_NE(std::string::npos, message.find("damaged")) << message;
        }
        EXPECT_EQ(before, row());
    }
    // The account's own hash back: it signs in again.
    sql("UPDATE accounts SET password_hash = ? WHERE user_name = 'carol'", real);
    // That the real hash works again shows that the refusals came from the stored text and left
    // nothing behind in the account.
    ASSERT_TRUE(store.Open(path, ServiceStore::HashCost::Minimum, error)) << error;
    EXPECT_EQ(0, store.CheckPassword("carol", "secret-of-carol", signedIn, message)) << message;
}

TEST_F(StoreFixture, ADamagedStoreFileIsRefusedAsItWasFound)
{
    std::string id, message, error;
    ASSERT_EQ(0, store.Register("dave", "Dave", "secret-of-dave", id, message));
    // Forty statistics make the file grow past three pages, which the cuts and the garbling below
    // rely on.
    for (int i = 0; i < 40; ++i)
        store.SetStatistic(id, "stat" + std::to_string(i), i, message);
    store.Close();
    const fs::path path = folder / "backend.sqlite";
    const std::string whole = ReadAll(path);
    // Guards the offsets used below, which count in pages of 4096 bytes: the garbled page is the
    // second, bytes 4096 to 8191.
    ASSERT_GT(whole.size(), 4096u * 3);
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::string garbledPage = whole;
    // Changes every seventh byte from 4104 on, 584 in all, and leaves the first eight of the page
    // alone. XOR with a non-zero value is certain to change each byte it touches.
    for (size_t i = 4096 + 8; i < 2 * 4096; i += 7)
        garbledPage[i] = static_cast<char>(garbledPage[i] ^ 0x5a);
    std::string badSchema = whole; // the schema page's first cell pointer points outside the page
    // SQLite's file header takes 100 bytes and the leaf page header after it 8, so the cell
    // pointers begin at 108. The two bytes become 0xfff0, which is 65520 in a page of 4096.
    badSchema[100 + 8] = static_cast<char>(0xff), badSchema[100 + 9] = static_cast<char>(0xf0);
    const Case cases[] = {
        {"header only", whole.substr(0, 101)},
        {"first page only", whole.substr(0, 4096)},
        {"cut in half", whole.substr(0, whole.size() / 2)},
        {"a page garbled", garbledPage},
        {"schema cell outside its page", badSchema},
        {"not a database", std::string("accounts,alice,secret\n")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A log left from the round before could be replayed over the damaged bytes and hide them.
        for (const char* suffix : {"-wal", "-shm"})
            fs::remove(path.string() + suffix);
        {
            // The block closes the stream, so the bytes are written out before the store opens the
            // file.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        EXPECT_FALSE(store.Open(path.string(), ServiceStore::HashCost::Minimum, error));
        EXPECT_NE(std::string::npos, error.find("cannot prepare")) << error;
        store.Close();
        // Byte for byte the same: a refused store is neither repaired nor given new tables.
        EXPECT_EQ(c.bytes, ReadAll(path));
        EXPECT_FALSE(fs::exists(path.string() + "-wal"));
    }
    // The whole file back: it opens with its account.
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << whole;
    }
    // The same store object opens the good file, so the six failed attempts left no state in it
    // that stands in the way.
    ASSERT_TRUE(store.Open(path.string(), ServiceStore::HashCost::Minimum, error)) << error;
    std::string signedIn;
    EXPECT_EQ(0, store.CheckPassword("dave", "secret-of-dave", signedIn, message)) << message;
    EXPECT_EQ(id, signedIn);
}

TEST_F(StoreFixture, RankingsOrderByValueThenByAge)
{
    std::vector<std::string> ids(6);
    std::string message;
    // Players 1 and 3 share 130, so age settles the tie and player 1, written first, leads. The
    // values 130, 130, 110, 100, 90, 70 then belong to players 1, 3, 4, 0, 2, 5.
    const int values[6] = {100, 130, 90, 130, 110, 70};
    for (int i = 0; i < 6; ++i)
    {
        ASSERT_EQ(0, store.Register("player" + std::to_string(i), "P" + std::to_string(i), "password", ids[i], message));
        ASSERT_EQ(0, store.SetStatistic(ids[i], "Rating", values[i], message));
    }
    // A value under another name must not add a row to the Rating list or move player 0 within it.
    ASSERT_EQ(0, store.SetStatistic(ids[0], "Other", 5, message));
    const std::vector<RankingRow> top = store.Ranking("Rating", 0, 20);
    ASSERT_EQ(6u, top.size());
    const int order[6] = {1, 3, 4, 0, 2, 5};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(ids[order[i]], top[i].playerId) << i;
        EXPECT_EQ(i, top[i].position);
    }
    // Positions count from 0 over the whole list, not within the page: starting at 4 leaves two of
    // the six rows, and the first of them still says 4.
    const std::vector<RankingRow> page = store.Ranking("Rating", 4, 20);
    ASSERT_EQ(2u, page.size());
    EXPECT_EQ(4, page[0].position);
    // Around player 0 (fourth): a window of three centred on it.
    const std::vector<RankingRow> around = store.RankingAround("Rating", ids[0], 3);
    ASSERT_EQ(3u, around.size());
    // Player 0 is at position 3, so the window covers 2 to 4: player 4 with 110, player 0 with 100
    // and player 2 with 90.
    EXPECT_EQ(ids[4], around[0].playerId);
    EXPECT_EQ(ids[0], around[1].playerId);
    EXPECT_EQ(3, around[1].position);
    EXPECT_TRUE(store.RankingAround("Rating", "unknown", 3).empty());
    // A name without a value is left out and not answered as 0, so the result can be shorter than
    // the request and has to be read by name.
    const auto statistics = store.Statistics(ids[0], {"Missing", "Other", "Rating"});
    ASSERT_EQ(2u, statistics.size());
    EXPECT_EQ("Other", statistics[0].first);
    EXPECT_EQ(100, statistics[1].second);
    EXPECT_EQ(kErrorInvalidInput, store.SetStatistic(ids[0], "", 1, message));
}

TEST(ServiceRequest, ReadsRequestsAndRefusesWhatItDoesNotRead)
{
    // `path` and `body`, a length, are compared only for complete requests. Input that merely ends
    // early is NeedMore, whereas a broken line is Bad. A query is cut from the path, a missing
    // Content-Length means an empty body, and two different lengths are refused because the end of
    // the body would be ambiguous.
    const struct
    {
        std::string bytes;
        ParseStatus status;
        const char* path;
        size_t body;
    } cases[] = {
        {"POST /Client/GetRanking HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", ParseStatus::Complete, "/Client/GetRanking", 2},
        {"POST /a?b=c HTTP/1.0\r\n\r\n", ParseStatus::Complete, "/a", 0},
        {"POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\n{}", ParseStatus::NeedMore, "", 0},
        {"POST /a HTTP/1.1\r\nContent", ParseStatus::NeedMore, "", 0},
        {"POST /a HTTP/2\r\n\r\n", ParseStatus::Bad, "", 0},
        {"POST a HTTP/1.1\r\n\r\n", ParseStatus::Bad, "", 0},
        {"POST  /a HTTP/1.1\r\n\r\n", ParseStatus::Bad, "", 0},
        {"P(ST /a HTTP/1.1\r\n\r\n", ParseStatus::Bad, "", 0},
        {"POST /a HTTP/1.1\r\nNo colon\r\n\r\n", ParseStatus::Bad, "", 0},
        {"POST /a HTTP/1.1\r\n folded: x\r\n\r\n", ParseStatus::Bad, "", 0},
        {"POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", ParseStatus::Bad, "", 0},
        {"POST /a HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", ParseStatus::Bad, "", 0},
        {"POST /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", ParseStatus::Bad, "", 0},
        {"POST /a HTTP/1.1\r\nContent-Length: 99999999999999\r\n\r\n", ParseStatus::TooLarge, "", 0},
        {"POST /a HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", ParseStatus::TooLarge, "", 0},
        {"POST /a HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a') + "\r\n\r\n", ParseStatus::TooLarge, "", 0},
        {std::string(kMaxHeadBytes + 1, 'a'), ParseStatus::TooLarge, "", 0},
        {"POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", ParseStatus::Unsupported, "", 0},
        {"POST /a HTTP/1.1\r\nX: a\x01" "b\r\n\r\n", ParseStatus::Bad, "", 0},
    };
    // Size is judged from the head alone: 1048577, one more than 1 MiB, is refused though no body
    // byte has come. A head without an end is refused past kMaxHeadBytes; with NeedMore the caller
    // would go on buffering it.
    for (const auto& c : cases)
    {
        HttpRequest request;
        size_t consumed = 0;
        // The message is cut to 80 characters because some inputs are longer than the largest
        // head.
        EXPECT_EQ(c.status, ParseRequest(c.bytes.data(), c.bytes.size(), request, consumed)) << c.bytes.substr(0, 80);
        if (c.status == ParseStatus::Complete)
        {
            EXPECT_EQ(c.path, request.path);
            EXPECT_EQ(c.body, request.body.size());
            EXPECT_EQ(c.bytes.size(), consumed);
        }
    }
    // Two requests in one read: the first is taken, the rest left; headers without case.
    const std::string two = "POST /a HTTP/1.1\r\ncontent-length: 1\r\nConnection: close\r\n\r\nxPOST /b HTTP/1.1\r\n\r\n";
    HttpRequest request;
    size_t consumed = 0;
    ASSERT_EQ(ParseStatus::Complete, ParseRequest(two.data(), two.size(), request, consumed));
    EXPECT_EQ("x", request.body);
    // HTTP/1.1 keeps a connection open by default, so false here comes from the Connection header.
    EXPECT_FALSE(request.keepAlive);
    ASSERT_NE(nullptr, request.Header("CONTENT-LENGTH"));
    // `consumed` tells the caller how much of its buffer is used up; one byte off and the next
    // request would be read from the wrong place.
    EXPECT_EQ(two.find("POST /b"), consumed);
}

// Sessions against a clock the test moves: unused past the idle time or older
// than the lifetime they end, pruning removes them, and a player keeps only its
// newest few.
TEST_F(StoreFixture, SessionsEndIdleOldOrPastTheirNumber)
{
    // Seconds, moved by hand. The clock given to the store reads this local by reference, so it
    // may be asked only while the test body runs.
    int64_t now = 1000000;
    store.SetClock([&] { return now; });
    StoreOptions options;
    options.sessionIdleSeconds = 3600;
    options.sessionLifetimeSeconds = 10 * 3600;
    options.sessionsPerPlayer = 2;
    store.SetOptions(options);
    std::string id, message;
    ASSERT_EQ(0, store.Register("erin", "", "secret-of-erin", id, message));
    const std::string first = store.NewSession(id);
    // Two steps one second short of the idle hour: 7198 seconds after its creation the session
    // still holds, because the first use restarted the count. The third step is one second too
    // long.
    now += 3599;
    EXPECT_EQ(id, store.SessionPlayer(first)) << "used within the idle time";
    now += 3599;
    EXPECT_EQ(id, store.SessionPlayer(first)) << "each use starts the idle time again";
    now += 3601;
    EXPECT_EQ("", store.SessionPlayer(first)) << "unused past the idle time";

    std::string kept = store.NewSession(id);
    // Nine uses 3000 seconds apart stay within the idle hour each time and bring the session's age
    // to 27000 of the 36000 seconds allowed.
    for (int hour = 0; hour < 9; ++hour)
    {
        now += 3000;
        EXPECT_EQ(id, store.SessionPlayer(kept)) << hour;
    }
    now += 6000;
    EXPECT_EQ("", store.SessionPlayer(kept)) << "past its lifetime, however used";

    // `a` and `b` are made in the same second, so the time alone cannot rank them; `a` still
    // counts as the older one when `c` exceeds the limit of two.
    const std::string a = store.NewSession(id), b = store.NewSession(id);
    now += 1;
    const std::string c = store.NewSession(id);
    EXPECT_EQ("", store.SessionPlayer(a)) << "the oldest past the number";
    EXPECT_EQ(id, store.SessionPlayer(b));
    EXPECT_EQ(id, store.SessionPlayer(c));
    EXPECT_EQ(2, store.SessionCount(id));
    // True only for the call that ended the session; the second finds nothing to end. The player's
    // other session, `c`, has to stay untouched.
    EXPECT_TRUE(store.EndSession(b, false));
    EXPECT_FALSE(store.EndSession(b, false));
    EXPECT_EQ(id, store.SessionPlayer(c));
    now += 3601;
    // Only `c` is left to remove. The count of 1 also shows that the rows of the sessions that
    // ended earlier were already gone.
    EXPECT_EQ(1, store.PruneExpired());
    EXPECT_EQ(0, store.SessionCount(id));
}

// Every pair of words two players may say of one match, and what it moves.
TEST_F(StoreFixture, MatchReportsSettleOnlyWhatBothSidesSay)
{
    using C = MatchClaim;
    // From 100 each, a win or loss is worth 10 points: 20 times the difference between the score
    // and the expected 0.5. An abandoned match costs its reporter 10 whatever the other says, so
    // Lost with Abandoned takes 10 from both, and Abandoned with Draw only from the first. Words
    // that contradict each other are a dispute and move nothing.
    const struct
    {
        C first, second;
        int32_t secondCode;
        int32_t firstAfter, secondAfter; // from 100 and 100
    } cases[] = {
        {C::Won, C::Lost, 0, 110, 90},        {C::Lost, C::Won, 0, 90, 110},         {C::Draw, C::Draw, 0, 100, 100},
        {C::Abandoned, C::Won, 0, 90, 110},   {C::Won, C::Abandoned, 0, 110, 90},    {C::Abandoned, C::Abandoned, 0, 90, 90},
        {C::Lost, C::Abandoned, 0, 90, 90},   {C::Abandoned, C::Draw, 0, 90, 100},   {C::Won, C::Won, kErrorMatchDisputed, 100, 100},
        {C::Lost, C::Lost, kErrorMatchDisputed, 100, 100}, {C::Won, C::Draw, kErrorMatchDisputed, 100, 100},
        {C::Draw, C::Lost, kErrorMatchDisputed, 100, 100},
    };
    // Numbers the players, so each case starts with fresh accounts and no report waiting from the
    // case before.
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(n);
        std::string a, b, message;
        const std::string nameA = "first" + std::to_string(n), nameB = "second" + std::to_string(n);
        ++n;
        ASSERT_EQ(0, store.Register(nameA, "", "password-1", a, message));
        ASSERT_EQ(0, store.Register(nameB, "", "password-1", b, message));
        MatchSettlement first, second;
        ASSERT_EQ(0, store.ReportMatch(a, nameB, c.first, first, message)) << message;
        EXPECT_TRUE(first.waiting);
        EXPECT_EQ(c.first == C::Abandoned ? 90 : 100, first.rating) << "only a match left unfinished moves its reporter at once";
        EXPECT_EQ(c.secondCode, store.ReportMatch(b, nameA, c.second, second, message)) << message;
        EXPECT_EQ(c.secondCode == 0, second.settled);
        // `at` throws when no rating is stored, so a missing one cannot be read as some number.
        const auto ratingOf = [&](const std::string& id) { return store.Statistics(id, {"rating"}).at(0).second; };
        EXPECT_EQ(c.firstAfter, ratingOf(a));
        EXPECT_EQ(c.secondAfter, ratingOf(b));
        // Reports answered are used up: another word of the second player waits anew.
        MatchSettlement again;
        // This has to hold after a dispute too: had the first player's report stayed, this word
        // would have been matched against it.
        EXPECT_EQ(0, store.ReportMatch(b, nameA, C::Won, again, message));
        EXPECT_TRUE(again.waiting);
        EXPECT_EQ(c.firstAfter, ratingOf(a));
    }
    // A match left unfinished by both is two losses, each against the other's rating as the match began.
    std::string a, b, message;
    ASSERT_EQ(0, store.Register("leaverA", "", "password-1", a, message));
    ASSERT_EQ(0, store.Register("leaverB", "", "password-1", b, message));
    // WriteStatistic sets the rating directly, which SetStatistic refuses further down.
    ASSERT_EQ(0, store.WriteStatistic(a, "rating", 1500, message));
    ASSERT_EQ(0, store.WriteStatistic(b, "rating", 1200, message));
    MatchSettlement s;
    ASSERT_EQ(0, store.ReportMatch(b, "leaverA", C::Abandoned, s, message));
    // The expected score of 1200 against 1500 is 1 / (1 + 10^(300/400)) = 0.151, so the loss is
    // 3.02 and 1196.98 is rounded down.
    EXPECT_EQ(1196, s.rating) << "floor(1200 - 20 * 0.151)";
    ASSERT_EQ(0, store.ReportMatch(a, "leaverB", C::Abandoned, s, message));
    EXPECT_TRUE(s.settled);
    // Against 1196 the expected score would be about 0.852 and the result 1482, so this number
    // tells the two ways of counting apart.
    EXPECT_EQ(1483, s.rating) << "floor(1500 - 16.98) against 1200, not against B's new rating";
    EXPECT_EQ(kErrorInvalidInput, store.ReportMatch(a, "leaverA", C::Won, s, message)) << "not against oneself";
    EXPECT_EQ(kErrorAccountNotFound, store.ReportMatch(a, "nobody", C::Won, s, message));
    // The lower-case name is reserved for match results. The capitalised Rating that other tests
    // set freely is a different statistic.
    EXPECT_EQ(kErrorStatisticNotWritable, store.SetStatistic(a, "rating", 99999, message));
    // Unanswered reports are bounded per player.
    StoreOptions options;
    options.waitingReportsPerPlayer = 3;
    store.SetOptions(options);
    // Three equal reports against one opponent wait side by side and do not replace each other, so
    // the fourth meets the bound.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, store.ReportMatch(a, "leaverB", C::Won, s, message)) << i;
    EXPECT_EQ(kErrorTooManyMatches, store.ReportMatch(a, "leaverB", C::Won, s, message));
}

TEST(ServiceLimiter, BucketsAndSignInWaits)
{
    // Milliseconds, moved by hand, so the waits can be checked exactly and the test does not
    // sleep.
    int64_t now = 0;
    RateLimits limits;
    limits.addressPerSecond = 10;
    limits.addressBurst = 20;
    limits.freeSignInFailures = 2;
    limits.firstWaitMs = 1000;
    limits.longestWaitMs = 4000;
    limits.failureMemoryMs = 60000;
    limits.trackedPeers = 8;
    RequestLimiter limiter(limits);
    limiter.SetClock([&] { return now; });
    int64_t retry = 0;
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(limiter.AllowAddress("a", retry)) << i;
    EXPECT_FALSE(limiter.AllowAddress("a", retry));
    // At 10 a second one call's worth comes back in 100 ms, and the answer adds one millisecond to
    // that.
    EXPECT_EQ(101, retry);
    EXPECT_TRUE(limiter.AllowAddress("b", retry)) << "another address has its own bucket";
    // 100 ms give back just one call: the next one passes and the one after it is refused.
    now += 100;
    EXPECT_TRUE(limiter.AllowAddress("a", retry));
    EXPECT_FALSE(limiter.AllowAddress("a", retry));

    // Two free failures, then waits of 1, 2, 4, 4 s.
    const int64_t waits[] = {0, 0, 1000, 2000, 4000, 4000};
    // Each failure past the two free ones doubles the wait, from 1000 ms until longestWaitMs holds
    // it at 4000. `now` moves by exactly the wait, so the first check of the next round shows that
    // it is over by then. The sequence takes 11 seconds, well within the 60 for which failures are
    // remembered.
    for (int64_t wait : waits)
    {
        EXPECT_TRUE(limiter.SignInAllowed("Name", "x", retry));
        limiter.SignInFailed("Name", "x");
        if (wait > 0)
        {
            // The name is tried from an address without failures, and the address with a name
            // without failures, so each count is seen to block by itself.
            EXPECT_FALSE(limiter.SignInAllowed("NAME", "y", retry)) << "by name, without case";
            EXPECT_EQ(wait, retry);
            EXPECT_FALSE(limiter.SignInAllowed("other", "x", retry)) << "by address";
        }
        now += wait;
    }
    // Only the name is passed here. The checks after it use address y, because x has failures
    // recorded under it as well.
    limiter.SignInSucceeded("name");
    EXPECT_TRUE(limiter.SignInAllowed("name", "y", retry));
    limiter.SignInFailed("name", "y");
    EXPECT_TRUE(limiter.SignInAllowed("name", "y", retry)) << "a success clears the name's count";
    // Many addresses: what is tracked stays bounded, and a fresh one is still let through.
    for (int i = 0; i < 100; ++i)
        limiter.AllowAddress("peer" + std::to_string(i), retry);
    // With room for 8 peers and a hundred seen, a full table must not turn into a refusal for
    // newcomers.
    EXPECT_TRUE(limiter.AllowAddress("fresh", retry));
}

TEST(ServiceRequest, JsonDepthAndWidthAreBoundedBeforeParsing)
{
    // Depth 32 passes and 33 fails, even with the brackets left open, so the check does not need a
    // complete document. Brackets within a string are text, also after an escaped quote. Width
    // counts values and not bytes, so 100000 digits are a single number.
    const struct
    {
        std::string text;
        bool within;
    } cases[] = {
        {"{\"a\":[1,2,{\"b\":\"[[[[\"}]}", true},
        {std::string(32, '[') + std::string(32, ']'), true},
        {std::string(33, '['), false},
        {"{\"s\":\"" + std::string(100, '{') + "\"}", true}, // brackets in strings do not count
        {"{\"s\":\"\\\"" + std::string(100, '{') + "\"}", true},
        {"[" + std::string(100000, '1') + "]", true}, // one long number is one value
        {[] {
             std::string t = "[";
             // With the last 1 added after the loop this makes 10001 numbers in one array, which
             // is too many.
             for (int i = 0; i < 10000; ++i)
                 t += "1,";
             return t + "1]";
         }(),
         false},
        {[] {
             std::string t = "[";
             // With the final null these are 9998 elements, or 9999 values if the array itself is
             // counted, and they pass. A word such as true counts once, not by its letters.
             for (int i = 0; i < 9997; ++i)
                 t += "true,";
             return t + "null]";
         }(),
         true},
    };
    for (const auto& c : cases)
    {
        std::string why;
        EXPECT_EQ(c.within, JsonWithinLimits(c.text, kMaxJsonDepth, kMaxJsonValues, why)) << c.text.substr(0, 60);
        // `why` is filled exactly when the text is refused.
        EXPECT_EQ(c.within, why.empty());
    }
}

TEST(ServiceRequest, GzipBodiesWithinLimits)
{
    // Repeated letters pack into a small fraction of their size, so the packed length says little
    // about the result; the third argument of GzipInflate bounds what comes out.
    const std::string text = std::string(100000, 'a') + "end";
    const std::string packed = GzipDeflate(text);
    ASSERT_TRUE(LooksGzipped(packed));
    std::string out;
    EXPECT_TRUE(GzipInflate(packed, out));
    EXPECT_EQ(text, out);
    EXPECT_FALSE(GzipInflate(packed, out, 1000)) << "past the limit";
    // After this failure the output is empty, so a caller cannot take a part for the whole.
    EXPECT_TRUE(out.empty());
    // A gzip stream ends with 8 bytes of checksum and length. Dropping 5 leaves the data whole and
    // only the trailer cut, and that alone has to fail.
    EXPECT_FALSE(GzipInflate(packed.substr(0, packed.size() - 5), out)) << "cut short";
    EXPECT_FALSE(GzipInflate(packed + "x", out)) << "trailing bytes";
    // The two bytes that mark gzip, with nothing behind them.
    EXPECT_FALSE(GzipInflate("\x1f\x8b", out));
    EXPECT_FALSE(GzipInflate("", out));
}

// ---- Operations -------------------------------------------------------------

struct ApiFixture : StoreFixture
{
    // Log lines the API hands to the callback below. Over HTTPS they come from the server's
    // threads, so each append takes linesLock.
    std::vector<std::string> lines;
    std::mutex linesLock;
    // Filled by a lambda called in place, so the key is set before SetUp passes the config on.
    ServiceConfig config = [] {
        ServiceConfig c;
        c.secretKey = "title-secret";
        return c;
    }();
    // Declared after the store and the log lines it uses, so it is destroyed before them.
    std::unique_ptr<ServiceApi> api;
    void SetUp() override
    {
        StoreFixture::SetUp();
        api = std::make_unique<ServiceApi>(store, config, [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(linesLock);
            lines.push_back(line);
        });
    }
    // Goes straight to Handle, without request parser, socket or TLS, so a test sees the
    // operation's own answer.
    ServiceAnswer Call(const std::string& path, const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {})
    {
        HttpRequest request;
        request.method = "POST";
        request.path = path;
        request.body = body;
        request.headers = std::move(headers);
        return api->Handle(request);
    }
    // The offsets are the lengths of the texts searched for: 14 for the session key and 12 for the
    // player id. If registration fails the result is empty, and the test is marked as failed but
    // goes on.
    std::string Register(const std::string& name, std::string* playerId = nullptr)
    {
        const ServiceAnswer answer =
            Call("/Client/RegisterAccount", "{\"username\":\"" + name + "\",\"password\":\"password-1\",\"titleId\":\"SEDGE\"}");
        const size_t at = answer.body.find("\"sessionKey\":\"");
        EXPECT_NE(std::string::npos, at) << answer.body;
        if (playerId)
        {
            const size_t p = answer.body.find("\"playerId\":\"") + 12;
            *playerId = answer.body.substr(p, answer.body.find('"', p) - p);
        }
        return at == std::string::npos ? std::string() : answer.body.substr(at + 14, 64);
    }
};

TEST_F(ApiFixture, EveryCallChecksItsCredential)
{
    const std::string session = Register("carol");
    const char* sessionPaths[] = {"/Client/LinkStoredId", "/Client/GetAccountInfo", "/Client/UpdateStats",
                                  "/Client/QueryStats",   "/Client/GetRanking",     "/Client/GetPlayerRanking",
                                  "/Client/SendAdvertisingId"};
    for (const char* path : sessionPaths)
    {
        // Four wrong credentials: none, an empty one, a real session with one character added, and
        // the title's secret key, which belongs to the /Server call and not to these.
        for (const auto& headers : std::vector<std::vector<std::pair<std::string, std::string>>>{
                 {}, {{kSessionKeyHeader, ""}}, {{kSessionKeyHeader, session + "0"}}, {{kSecretKeyHeader, "title-secret"}}})
        {
            const ServiceAnswer answer = Call(path, "{\"statistics\":[{\"name\":\"Rating\",\"value\":1}]}", headers);
            EXPECT_NE(std::string::npos, answer.body.find("\"errorCode\":1074")) << path << answer.body;
            EXPECT_NE(std::string::npos, answer.body.find("\"code\":401")) << path;
        }
        // The lower-case header shows that names are matched without case. An empty object may
        // still be refused for its content, so only the absence of 1074 is checked.
        const ServiceAnswer good = Call(path, "{}", {{"x-backend-session", session}});
        EXPECT_EQ(std::string::npos, good.body.find("1074")) << path << good.body;
    }
    // Secret-key calls: the configured key only, never an empty one.
    EXPECT_NE(std::string::npos, Call("/Server/Lookup", "{\"text\":\"carol\"}").body.find("1074"));
    // Differs from the key only in the case of its last letter, so the value, unlike the header's
    // name, is compared exactly.
    EXPECT_NE(std::string::npos, Call("/Server/Lookup", "{\"text\":\"carol\"}", {{kSecretKeyHeader, "title-secreT"}}).body.find("1074"));
    EXPECT_NE(std::string::npos, Call("/Server/Lookup", "{\"text\":\"carol\"}", {{kSessionKeyHeader, session}}).body.find("1074"));
    EXPECT_NE(std::string::npos, Call("/Server/Lookup", "{\"text\":\"carol\"}", {{kSecretKeyHeader, "title-secret"}}).body.find("\"carol\""));
    // A default config sets no secret key. An empty header would equal it in a plain comparison,
    // so an unset key has to close this call and not open it.
    ServiceApi open(store, ServiceConfig{}, nullptr);
    HttpRequest empty;
    empty.method = "POST";
    empty.path = "/Server/Lookup";
    empty.body = "{\"text\":\"carol\"}";
    empty.headers = {{kSecretKeyHeader, ""}};
    EXPECT_NE(std::string::npos, open.Handle(empty).body.find("1074")) << "an empty key is no key";
    // Nothing secret reaches the log.
    for (const std::string& line : lines)
    {
        EXPECT_EQ(std::string::npos, line.find(session)) << line;
        EXPECT_EQ(std::string::npos, line.find("password-1")) << line;
        EXPECT_EQ(std::string::npos, line.find("title-secret")) << line;
    }
}

TEST_F(ApiFixture, SignInRegistrationStatisticsAndRankings)
{
    std::string aliceId;
    const std::string alice = Register("alice", &aliceId);
    EXPECT_NE(std::string::npos, Call("/Client/RegisterAccount", "{\"username\":\"alice\",\"password\":\"password-1\",\"titleId\":\"SEDGE\"}")
                                     .body.find("\"errorCode\":1009"));
    // The answer names a rejected field under `details` in addition to the code.
    const ServiceAnswer invalid = Call("/Client/RegisterAccount", "{\"username\":\"a\",\"password\":\"p\",\"titleId\":\"SEDGE\"}");
    EXPECT_NE(std::string::npos, invalid.body.find("\"errorCode\":1000"));
    EXPECT_NE(std::string::npos, invalid.body.find("\"details\":{\"password\":[")) << invalid.body;
    // Name and password are good here, so the refusal comes from the title id.
    EXPECT_NE(std::string::npos, Call("/Client/RegisterAccount", "{\"username\":\"zed\",\"password\":\"password-1\",\"titleId\":\"OTHER\"}")
                                     .body.find("\"errorCode\":1000"));
    EXPECT_NE(std::string::npos, Call("/Client/SignInWithPassword", "{\"username\":\"alice\",\"password\":\"wrong-one\",\"titleId\":\"SEDGE\"}")
                                     .body.find("\"errorCode\":1003"));
    const ServiceAnswer signIn =
        Call("/Client/SignInWithPassword", "{\"username\":\"alice\",\"password\":\"password-1\",\"titleId\":\"SEDGE\"}");
    // The spelling matters: successful answers write Code, Status and Data with capitals, and
    // RatingExchange recognises success by that Code.
    EXPECT_NE(std::string::npos, signIn.body.find("{\"Code\":200,\"Status\":\"OK\",\"Data\":{\"playerId\":\"" + aliceId)) << signIn.body;
    EXPECT_NE(std::string::npos, signIn.body.find("\"lastSignIn\":\"20"));

    const auto session = std::vector<std::pair<std::string, std::string>>{{kSessionKeyHeader, alice}};
    EXPECT_EQ("{\"Code\":200,\"Status\":\"OK\",\"Data\":{}}",
              Call("/Client/LinkStoredId", "{\"storedId\":\"00112233445566778899aabbccddeeff\",\"forceLink\":false}", session).body);
    // createAccount is false, so reaching alice here depends on the link made just before.
    const ServiceAnswer stored = Call("/Client/SignInWithStoredId",
                                      "{\"createAccount\":false,\"storedId\":\"00112233445566778899aabbccddeeff\",\"titleId\":\"SEDGE\"}");
    EXPECT_NE(std::string::npos, stored.body.find("\"playerId\":\"" + aliceId)) << stored.body;
    EXPECT_NE(std::string::npos, stored.body.find("\"newlyCreated\":false"));

    EXPECT_EQ("{\"Code\":200,\"Status\":\"OK\",\"Data\":{}}",
              Call("/Client/UpdateStats", "{\"statistics\":[{\"name\":\"Rating\",\"value\":100,\"version\":0}]}", session).body);
    // A value of the wrong type and entries that are not objects are all refused as invalid input.
    for (const char* body : {"{\"statistics\":[{\"name\":\"Rating\",\"value\":\"x\"}]}", "{\"statistics\":[5]}",
                             "{\"statistics\":[[\"Rating\",1]]}"})
        EXPECT_NE(std::string::npos, Call("/Client/UpdateStats", body, session).body.find("\"errorCode\":1000")) << body;
    // Missing was asked for but has no value, so it does not appear in the answer.
    EXPECT_EQ("{\"Code\":200,\"Status\":\"OK\",\"Data\":{\"statistics\":[{\"name\":\"Rating\",\"value\":100,\"version\":0}]}}",
              Call("/Client/QueryStats", "{\"names\":[\"Rating\",\"Missing\"]}", session).body);
    const std::string bob = Register("bob");
    Call("/Client/UpdateStats", "{\"statistics\":[{\"name\":\"Rating\",\"value\":120}]}", {{kSessionKeyHeader, bob}});
    const ServiceAnswer ranking = Call("/Client/GetRanking", "{\"maxCount\":20,\"startPosition\":0,\"statistic\":\"Rating\"}", session);
    // The order is read from where the names stand in the text: bob with 120 comes before alice
    // with 100.
    EXPECT_LT(ranking.body.find("\"displayName\":\"bob\""), ranking.body.find("\"displayName\":\"alice\"")) << ranking.body;
    const ServiceAnswer around = Call("/Client/GetPlayerRanking", "{\"maxCount\":21,\"statistic\":\"Rating\"}", session);
    // Position 1 is second place, since positions start at 0.
    EXPECT_NE(std::string::npos, around.body.find("{\"playerId\":\"" + aliceId + "\",\"displayName\":\"alice\",\"position\":1,\"value\":100}"))
        << around.body;
    EXPECT_NE(std::string::npos, Call("/Client/GetRanking", "{\"maxCount\":1000}", session).body.find("\"errorCode\":1000"));
    const ServiceAnswer account = Call("/Client/GetAccountInfo", "{\"playerId\":\"" + aliceId + "\"}", session);
    EXPECT_NE(std::string::npos, account.body.find("\"account\":{\"playerId\":\"" + aliceId + "\",\"username\":\"alice\""));

    // Bodies it cannot read, unknown paths and methods.
    for (const char* body : {"", "[]", "{", "{\"username\":", "null", "\"text\""})
        EXPECT_NE(std::string::npos, Call("/Client/SignInWithPassword", body).body.find("\"errorCode\":1000")) << body;
    // This and the GET below are judged by their HTTP status, the calls above by the error code in
    // the body.
    EXPECT_EQ(404, Call("/Client/Nothing", "{}").status);
    HttpRequest get;
    get.method = "GET";
    get.path = "/Client/GetRanking";
    EXPECT_EQ(405, api->Handle(get).status);
}

// ---- Over HTTPS -------------------------------------------------------------

struct HttpsFixture : ApiFixture
{
    ServerIdentity identity;
    // The last member, so it is destroyed first, while the API, the store and the identity it was
    // given still exist.
    std::unique_ptr<ServiceServer> server;
    void SetUp() override
    {
        ApiFixture::SetUp();
        std::string error;
        ASSERT_TRUE(MakeServerIdentity(identity, error)) << error;
        server = std::make_unique<ServiceServer>(*api, identity, nullptr);
        server->SetIdleTimeoutMs(5000);
        // Port 0 has the system choose a free one, which Port() then tells, so several runs do not
        // collide.
        ASSERT_TRUE(server->Start(0, error)) << error;
        ASSERT_NE(0, server->Port());
    }
    // curl checks the host of this URL against the certificate, so it has to be a name the
    // certificate carries.
    std::string Url(const std::string& path) const { return "https://localhost:" + std::to_string(server->Port()) + path; }
};

TEST_F(HttpsFixture, GzipBodiesBothWaysAndVerifiedCertificate)
{
    CURL* handle = curl_easy_init();
    // With gzip on, the body goes out packed and a packed answer is asked for. Post unpacks it
    // again, so `encoding` is the evidence that it came that way.
    const HttpsReply registered = Post(handle, Url("/Client/RegisterAccount"), identity.authorityPem,
                                       "{\"username\":\"dave\",\"password\":\"password-1\",\"titleId\":\"SEDGE\"}", {}, true);
    ASSERT_EQ("", registered.error);
    EXPECT_EQ(200, registered.status);
    EXPECT_EQ("gzip", registered.encoding);
    const std::string session = Member(registered.body, "sessionKey");
    ASSERT_EQ(64u, session.size()) << registered.body;
    const HttpsReply stats = Post(handle, Url("/Client/UpdateStats"), identity.authorityPem,
                                  "{\"statistics\":[{\"name\":\"Rating\",\"value\":100}]}", {std::string(kSessionKeyHeader) + ": " + session},
                                  false);
    EXPECT_EQ("{\"Code\":200,\"Status\":\"OK\",\"Data\":{}}", stats.body);
    EXPECT_EQ("", stats.encoding);
    // Another authority's client refuses the server.
    ServerIdentity other;
    std::string error;
    // Made the same way but with an authority of its own, so what the client refuses is the signer
    // and not the form of the certificate.
    ASSERT_TRUE(MakeServerIdentity(other, error));
    const HttpsReply refused = Post(handle, Url("/Client/GetRanking"), other.authorityPem, "{}", {}, false);
    EXPECT_NE("", refused.error);
    curl_easy_cleanup(handle);
    {
        std::lock_guard<std::mutex> lock(linesLock);
        // Two lines for three posts: the refused one failed in the TLS handshake and never became
        // a request. ASSERT_ protects the two index accesses below.
        ASSERT_EQ(2u, lines.size());
        EXPECT_NE(std::string::npos, lines[0].find("/Client/RegisterAccount -> 200 ok gzip")) << lines[0];
        EXPECT_NE(std::string::npos, lines[1].find("/Client/UpdateStats -> 200 ok session:checked")) << lines[1];
    }
}

TEST_F(HttpsFixture, TwentyClientsAtOnce)
{
    constexpr int kClients = 20, kEach = 10;
    std::vector<std::string> sessions(kClients);
    // Registered one after another and without HTTPS, so only the updates run at once.
    for (int i = 0; i < kClients; ++i)
        sessions[i] = Register("client" + std::to_string(i));
    // Each thread writes an element of its own, so no lock is needed. A vector<bool> would pack
    // several flags into one byte and lose that.
    std::vector<int> good(kClients, 0);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            // A curl handle must not be used by two threads at once, so each has its own. `i` is
            // captured by value because the loop moves on while the thread runs.
            CURL* handle = curl_easy_init();
            for (int n = 0; n < kEach; ++n)
            {
                // Even rounds send gzip and odd ones plain text, so both forms alternate on one
                // handle.
                const HttpsReply reply = Post(handle, Url("/Client/UpdateStats"), identity.authorityPem,
                                              "{\"statistics\":[{\"name\":\"Rating\",\"value\":" + std::to_string(i * 100 + n) + "}]}",
                                              {std::string(kSessionKeyHeader) + ": " + sessions[i]}, n % 2 == 0);
                good[i] += reply.body == "{\"Code\":200,\"Status\":\"OK\",\"Data\":{}}" ? 1 : 0;
            }
            curl_easy_cleanup(handle);
        });
    for (std::thread& client : clients)
        client.join();
    for (int i = 0; i < kClients; ++i)
        EXPECT_EQ(kEach, good[i]) << i;
    const std::vector<RankingRow> top = store.Ranking("Rating", 0, 1);
    ASSERT_EQ(1u, top.size());
    // Client 19 writes 1900 to 1909 in order, so the highest value left is 19 * 100 + 10 - 1 =
    // 1909.
    EXPECT_EQ((kClients - 1) * 100 + kEach - 1, top[0].value);
}

TEST_F(HttpsFixture, MalformedRequestsAreRefusedAndTheServerGoesOn)
{
    // Set up by hand, since Post gives each body a known length and has no way to send it in
    // chunks.
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, Url("/Client/GetRanking").c_str());
    curl_blob blob{const_cast<char*>(identity.authorityPem.data()), identity.authorityPem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 15000L);
    // This header makes libcurl send the body chunked, which the request parser answers with
    // Unsupported.
    curl_slist* list = curl_slist_append(nullptr, "Transfer-Encoding: chunked");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "{}");
    std::string body;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    // The refusal has to arrive as a full HTTP response; a connection merely dropped would be an
    // error here.
    EXPECT_EQ(CURLE_OK, curl_easy_perform(handle));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(501, status);
    // The handle still points to the freed list, but Post resets the handle before using it again.
    curl_slist_free_all(list);
    const HttpsReply after = Post(handle, Url("/Client/GetRanking"), identity.authorityPem, "{}", {}, false);
    // 1074 is the ordinary answer to a call without a session, so this request got past the parser
    // and reached the API.
    EXPECT_NE(std::string::npos, after.body.find("1074")) << after.body;
    curl_easy_cleanup(handle);
}

// The command line every service program reads: values, bounds, and the
// first problem named as the program prints it.
TEST(ServiceArguments, TakeTheirValuesAndNameTheFirstProblem)
{
    // `line` is what follows the program's name. The other fields are what Read has to return and
    // leave behind, where 80, 5 and none are the values set beforehand.
    struct Case
    {
        std::vector<const char*> line;
        std::string problem;
        long port;
        std::string name;
        bool quiet;
        long long level;
        std::string cost;
    };
    // The word after an option that takes a value is its value, even if it looks like an option,
    // and of a repeated option the last value stays. A refused value leaves its variable as it
    // was. Twenty nines exceed a 64-bit integer and have to be reported, not wrapped into the
    // range.
    const Case cases[] = {
        {{}, "", 80, "", false, 5, "none"},
        {{"--port", "0", "--name", "a b", "--quiet", "--level", "9", "--cost", "low"}, "", 0, "a b", true, 9, "low"},
        {{"--port", "65535", "--level", "1", "--cost", "minimal"}, "", 65535, "", false, 1, "minimal"},
        {{"--port", "5", "--port", "7"}, "", 7, "", false, 5, "none"},
        {{"--name", "--quiet"}, "", 80, "--quiet", false, 5, "none"},
        {{"--port", "65536"}, "--port takes 0 to 65535", 80, "", false, 5, "none"},
        {{"--port", "-1"}, "--port takes 0 to 65535", 80, "", false, 5, "none"},
        {{"--port", "12x"}, "--port takes 0 to 65535", 80, "", false, 5, "none"},
        {{"--port"}, "unknown or incomplete argument --port", 80, "", false, 5, "none"},
        {{"--level", "0"}, "--level takes a whole number from 1 to 9", 80, "", false, 5, "none"},
        {{"--level", ""}, "--level takes a whole number from 1 to 9", 80, "", false, 5, "none"},
        {{"--level", "99999999999999999999"}, "--level takes a whole number from 1 to 9", 80, "", false, 5, "none"},
        {{"--timeout", "0"}, "--timeout takes 1 to 65535", 80, "", false, 5, "none"},
        {{"--cost", "high"}, "--cost takes low or minimal", 80, "", false, 5, "none"},
        {{"--quiet", "--name"}, "unknown or incomplete argument --name", 80, "", true, 5, "none"},
        {{"quiet"}, "unknown or incomplete argument quiet", 80, "", false, 5, "none"},
        // It stops at the first problem: nothing after it is taken.
        {{"--port", "1", "--level", "x", "--name", "b"}, "--level takes a whole number from 1 to 9", 1, "", false, 5, "none"},
    };
    for (const Case& c : cases)
    {
        // Set anew for each case, because Read stores into these through the references and
        // lambdas given below.
        long port = 80, timeout = 0;
        std::string name, cost = "none";
        bool quiet = false;
        long long level = 5;
        ServiceArguments arguments("sedge-test", "[--port N]");
        arguments.Port("--port", port);
        arguments.Text("--name", name);
        arguments.Flag("--quiet", quiet);
        // Without a text of its own the message is made from the bounds; --timeout in the next
        // call brings its own.
        arguments.Number("--level", 1, 9, [&](long long v) { level = v; });
        arguments.Number("--timeout", 1, 65535, [&](long long v) { timeout = long(v); }, "takes 1 to 65535");
        arguments.Choice("--cost", {{"low", [&] { cost = "low"; }}, {"minimal", [&] { cost = "minimal"; }}}, "takes low or minimal");
        std::vector<const char*> argv = {"sedge-test"};
        argv.insert(argv.end(), c.line.begin(), c.line.end());
        std::string shown;
        for (const char* word : c.line)
            shown += std::string(word) + " ";
        EXPECT_EQ(c.problem, arguments.Read(int(argv.size()), argv.data())) << shown;
        EXPECT_EQ(c.port, port) << shown;
        EXPECT_EQ(c.name, name) << shown;
        EXPECT_EQ(c.quiet, quiet) << shown;
        EXPECT_EQ(c.level, level) << shown;
        EXPECT_EQ(c.cost, cost) << shown;
    }
}

#ifdef SEDGE_BACKEND_PROGRAM
// The program as a user starts it: port 0, its own files, stopped by SIGTERM.
TEST(ServiceProgram, StartsServesAndStops)
{
    const fs::path folder = TestFolder("program");
    {
        // The block closes the file before the program reads it. The newline at its end is not
        // part of the key, as the lookup below sends the key without it and is accepted.
        std::ofstream key(folder / "secret");
        key << "program-secret\n";
    }
    int out[2];
    ASSERT_EQ(0, pipe(out));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        const std::string database = (folder / "b.sqlite").string(), authority = (folder / "ca.pem").string(),
                          secret = (folder / "secret").string();
        // A variadic call needs a null of pointer type at the end of its list, hence the cast.
        execl(SEDGE_BACKEND_PROGRAM, "sedge-backend", "--port", "0", "--database", database.c_str(), "--authority-out", authority.c_str(),
              "--secret-key-file", secret.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the write end has to go, or the reads after the child's exit would wait
    // for an end of output that never comes.
    close(out[1]);
    // Its first line names the port; read it with a bound.
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[512];
    // The stream takes over the descriptor, so fclose closes it too.
    FILE* stream = fdopen(out[0], "r");
    while (output.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline && std::fgets(buffer, sizeof(buffer), stream))
        output += buffer;
    const size_t at = output.find("listening on https://localhost:");
    ASSERT_NE(std::string::npos, at) << output;
    const int port = std::atoi(output.c_str() + at + 31);
    ASSERT_GT(port, 0);
    const std::string authority = ReadAll(folder / "ca.pem");
    CURL* handle = curl_easy_init();
    const std::string base = "https://localhost:" + std::to_string(port);
    // The secret key is accepted, so the answer is 1001 for a player who does not exist and not
    // 1074 for the credential.
    const HttpsReply lookup = Post(handle, base + "/Server/Lookup", authority, "{\"text\":\"nobody\"}",
                                   {std::string(kSecretKeyHeader) + ": program-secret"}, true);
    EXPECT_NE(std::string::npos, lookup.body.find("\"errorCode\":1001")) << lookup.body << lookup.error;
    curl_easy_cleanup(handle);
    kill(child, SIGTERM);
    int status = 0;
    // The rest of the output is read only after this returns, so what the program still prints has
    // to fit in the pipe's buffer.
    waitpid(child, &status, 0);
    while (std::fgets(buffer, sizeof(buffer), stream))
        output += buffer;
    fclose(stream);
    // Status 0 means that the program handled SIGTERM and left by itself; dying of the signal
    // would make WIFEXITED false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // The API error travels in a response with HTTP status 200. The log line names the kind of
    // credential, not its value.
    EXPECT_NE(std::string::npos, output.find("/Server/Lookup -> 200 error 1001 secret:checked gzip")) << output;
    EXPECT_NE(std::string::npos, output.find("stopped after 1 requests")) << output;
    EXPECT_EQ(std::string::npos, output.find("error:")) << output;
    EXPECT_EQ(std::string::npos, output.find("program-secret")) << output;
    // Read and write for the owner and nothing for anyone else; the mask leaves just the nine
    // permission bits to compare.
    EXPECT_EQ(0600u, static_cast<unsigned>(fs::status(folder / "ca.pem").permissions() & fs::perms::all));
}
#endif
}
}
