// The local account store the backend client answers from: the error codes of
// its calls, the file it keeps (owner-only, no password in the clear, replaced
// whole), a damaged file kept untouched, leaderboards, and random damage.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "Backend/LocalAccountStore.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

namespace
{
using Backend::LocalAccountStore;
using Backend::StoredAccount;

// Read as binary so that comparisons cover the exact bytes. A file that cannot be opened gives an
// empty string, not an error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test framework builds a new fixture for each test, and with it a new folder object, so the
// tests do not build on one another's accounts.
class AccountStoreTest : public ::testing::Test
{
protected:
    std::string Path() const { return folder.Path() + "/data/backend-accounts"; }
    // Each call makes a new store on the same path, which is how the tests play a restart. The
    // lowest hash cost keeps the many registrations and sign-ins quick.
    LocalAccountStore Store() const { return LocalAccountStore(Path(), LocalAccountStore::HashCost::Minimum); }
    TestFolder folder;
};

// One store goes through all the steps in order, and later steps rely on earlier ones: Robin must
// exist for the name clash, and the last registration creates the Kim who takes over the device.
TEST_F(AccountStoreTest, CallsAnswerTheBackendsErrorCodes)
{
    LocalAccountStore store = Store();
    std::string id, message, other;
    EXPECT_EQ(store.CheckPassword("Robin", "secret-1", id, message), Backend::kErrorAccountNotFound);
    ASSERT_EQ(store.Register("Robin", "Robin", "secret-1", id, message), 0) << message;
    struct Case
    {
        const char* name;
        const char* password;
        int32_t code;
    };
    // Each refused row breaks one rule: a name already taken, a name of two characters, a space in
    // the name, a password of five characters. The last row shows that a password may hold a space
    // where a name may not.
    const Case registrations[] = {
        {"robin", "another-1", Backend::kErrorUserNameNotAvailable}, // names are looked up without regard to case
        {"ab", "secret-1", Backend::kErrorInvalidInput},
        {"has space", "secret-1", Backend::kErrorInvalidInput},
        {"Kim", "short", Backend::kErrorInvalidInput},
        {"Kim", "long enough", 0},
    };
    for (const Case& c : registrations)
        EXPECT_EQ(store.Register(c.name, c.name, c.password, other, message), c.code) << c.name;
    // An empty password counts as a wrong one, while an empty name is invalid input and is not
    // looked up as an unknown account.
    const Case signIns[] = {
        {"Robin", "secret-1", 0},
        {"ROBIN", "secret-1", 0},
        {"Robin", "secret-2", Backend::kErrorWrongUserNameOrPassword},
        {"Robin", "", Backend::kErrorWrongUserNameOrPassword},
        {"Nobody", "secret-1", Backend::kErrorAccountNotFound},
        {"", "secret-1", Backend::kErrorInvalidInput},
    };
    for (const Case& c : signIns)
    {
        std::string found;
        EXPECT_EQ(store.CheckPassword(c.name, c.password, found, message), c.code) << c.name << " " << c.password;
        if (c.code == 0)
        {
            EXPECT_EQ(found, id);
        }
    }

    // Devices: unknown ones are refused unless asked to make an account; a link moves with force only.
    EXPECT_EQ(store.FindDevice("dev-1", false, other, message), Backend::kErrorAccountNotFound);
    EXPECT_EQ(store.LinkDevice(id, "dev-1", false, message), 0);
    EXPECT_EQ(store.FindDevice("dev-1", false, other, message), 0);
    EXPECT_EQ(other, id);
    std::string kim;
    ASSERT_EQ(store.CheckPassword("Kim", "long enough", kim, message), 0);
    // The device already belongs to Robin, so without force Kim's link is refused; with force the
    // same identifier then finds Kim.
    EXPECT_EQ(store.LinkDevice(kim, "dev-1", false, message), Backend::kErrorInvalidInput);
    EXPECT_EQ(store.LinkDevice(kim, "dev-1", true, message), 0);
    EXPECT_EQ(store.FindDevice("dev-1", false, other, message), 0);
    EXPECT_EQ(other, kim);
    EXPECT_EQ(store.FindDevice("bad device!", false, other, message), Backend::kErrorInvalidInput);
    // The same lookup with the flag set makes an account for the unknown device, so the id must be
    // a new one.
    EXPECT_EQ(store.FindDevice("dev-2", true, other, message), 0);
    EXPECT_NE(other, id);
}

// The display name holds a space on purpose: the fields of a stored account line are separated by
// spaces, so the name has to survive that on its way back.
TEST_F(AccountStoreTest, TheFileIsTheOwnersOnlyAndHoldsNoPassword)
{
    std::string id, message;
    {
        // The block ends this store before the file is examined, so the checks below see what
        // reached the disk.
        LocalAccountStore store = Store();
        ASSERT_EQ(store.Register("Robin", "Robin Hood", "plain-secret", id, message), 0) << message;
        ASSERT_EQ(store.SetStatistic(id, "rating", 100, message), 0);
    }
    struct stat info{};
    ASSERT_EQ(::stat(Path().c_str(), &info), 0);
    // The mask drops the file type bits that stat returns in the same field; 0600 is read and
    // write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = ReadFile(Path());
    EXPECT_EQ(text.find("plain-secret"), std::string::npos);
    // Without this check the one above would also pass on an empty file.
    EXPECT_NE(text.find("$argon2"), std::string::npos);
    // A new store (a restart) reads everything back.
    LocalAccountStore again = Store();
    std::optional<StoredAccount> account = again.Find(id);
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->displayName, "Robin Hood");
    EXPECT_EQ(account->statistics.at("rating"), 100);
    std::string found;
    EXPECT_EQ(again.CheckPassword("robin", "plain-secret", found, message), 0);
}

TEST_F(AccountStoreTest, ADamagedFileIsReportedAndNeverWrittenOver)
{
    std::string id, message;
    ASSERT_EQ(Store().Register("Robin", "Robin", "secret-1", id, message), 0);
    std::string text = ReadFile(Path());
    // The first match lies in the header word, if the file starts as the text in the parse test
    // below does: sedge-accounts becomes sedge-acounts, and the account line itself stays whole.
    text.replace(text.find("account"), 7, "acount");
    // The temporary stream closes at the end of the statement, so the damaged text is on disk
    // before the next store reads it.
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << text;
    LocalAccountStore store = Store();
    // The earlier registration wrote to the same string; emptied, it can hold "damaged" only from
    // the call that follows.
    message.clear();
    EXPECT_EQ(store.Register("Kim", "Kim", "secret-2", id, message), Backend::kErrorStoreUnavailable);
    EXPECT_NE(message.find("damaged"), std::string::npos) << message;
    EXPECT_EQ(store.CheckPassword("Robin", "secret-1", id, message), Backend::kErrorStoreUnavailable);
    EXPECT_EQ(ReadFile(Path()), text);
}

// The costs a stored hash names are what its check spends: a file asking more than
// the store's strongest setting is damaged, whichever digit was changed.
TEST_F(AccountStoreTest, HashesCostingMoreThanTheStoreAllowsAreRefusedAtParse)
{
    struct Case
    {
        const char* hash;
        bool accepted;
    };
    // The accepted rows cover both ends: 65536 KiB (64 MiB) with two passes, and 8 KiB with one.
    // Most refused rows change one thing, such as 65537 for a single step too many or
    // 99999999999999, which does not fit in 32 bits and must not wrap round to a small cost.
    const Case cases[] = {
        {"$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", true}, // what Register writes at its strongest
        {"$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", true},
        {"$argon2id$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", true}, // no version field
        {"$argon2id$v=19$m=65537,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$m=4194304,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false}, // 4 GB
        {"$argon2id$v=19$m=65536,t=3,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$m=8,t=999999999,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$m=8,t=0,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$m=8,t=1,p=2$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$m=99999999999999,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$m=-8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2id$v=19$t=1,m=8,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false}, // costs out of order
        {"$argon2id$v=19$m=8,t=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
        {"$argon2d$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", false},
    };
    for (const Case& c : cases)
    {
        // A whole file with one account is written by hand, so the hash is the one part that
        // differs between the rows.
        const std::string text = std::string("sedge-accounts 1\naccount 0123456789abcdef Robin - ") + c.hash + " - -\n";
        std::vector<StoredAccount> out;
        std::string error;
        EXPECT_EQ(LocalAccountStore::Parse(text, out, error), c.accepted) << c.hash;
        if (!c.accepted)
        {
            // The wording shows that the hash check refused the text, and not some other rule of
            // the format.
            EXPECT_NE(error.find("costs more"), std::string::npos) << c.hash << ": " << error;
        }
    }

    // A real store whose hash had its memory cost raised: no sign-in, and the file stays as it is.
    std::string id, message;
    ASSERT_EQ(Store().Register("Robin", "Robin", "secret-1", id, message), 0) << message;
    std::string text = ReadFile(Path());
    const size_t m = text.find("$m=");
    ASSERT_NE(m, std::string::npos);
    // Replaces from "$m=" up to the next comma, so $m=8,t=1 becomes $m=4194304,t=1 and the other
    // costs stay as they were.
    text.replace(m, text.find(',', m) - m, "$m=4194304");
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << text;
    LocalAccountStore store = Store();
    message.clear();
    EXPECT_EQ(store.CheckPassword("Robin", "secret-1", id, message), Backend::kErrorStoreUnavailable);
    EXPECT_NE(message.find("damaged"), std::string::npos) << message;
    EXPECT_EQ(store.Register("Kim", "Kim", "secret-2", id, message), Backend::kErrorStoreUnavailable);
    EXPECT_EQ(ReadFile(Path()), text);
}

TEST_F(AccountStoreTest, LeaderboardsRankByValue)
{
    LocalAccountStore store = Store();
    std::vector<std::string> ids;
    // Ranked, these give player2 (150), player0 (120), player3 (100), player4 (90) and player1
    // (80), at positions 0 to 4.
    const int32_t values[] = {120, 80, 150, 100, 90};
    for (int i = 0; i < 5; ++i)
    {
        std::string id, message;
        // No display name is given; the user name is expected in its place further down.
        ASSERT_EQ(store.Register("player" + std::to_string(i), "", "secret-1", id, message), 0);
        ASSERT_EQ(store.SetStatistic(id, "rating", values[i], message), 0);
        ids.push_back(id);
    }
    std::vector<Backend::LeaderboardRow> top = store.Leaderboard("rating", 0, 3);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].displayName, "player2");
    EXPECT_EQ(top[0].value, 150);
    EXPECT_EQ(top[2].position, 2);
    // Starting at position 4 of five leaves one row, and a start past the end gives an empty list,
    // not an error.
    EXPECT_EQ(store.Leaderboard("rating", 4, 20).size(), 1u);
    EXPECT_TRUE(store.Leaderboard("rating", 9, 20).empty());
    // The player is last, so a window of three cannot be centred on the row: it moves up to
    // positions 2, 3 and 4 and stays full.
    std::vector<Backend::LeaderboardRow> around = store.LeaderboardAround("rating", ids[1], 3); // 80 is last
    ASSERT_EQ(around.size(), 3u);
    EXPECT_EQ(around.back().playerId, ids[1]);
    EXPECT_EQ(around.front().position, 2);
}

TEST_F(AccountStoreTest, RandomDamage)
{
    std::vector<StoredAccount> accounts(3);
    for (int i = 0; i < 3; ++i)
    {
        accounts[i].playerId = std::string(15, 'a') + char('0' + i);
        accounts[i].userName = "user" + std::to_string(i);
        accounts[i].displayName = "User number " + std::to_string(i);
        accounts[i].passwordHash = "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g";
        accounts[i].devices = {"dev-" + std::to_string(i), "other-" + std::to_string(i)};
        accounts[i].statistics = {{"rating", 100 + i}, {"wins", i}};
    }
    const std::string valid = LocalAccountStore::Serialize(accounts);
    std::vector<StoredAccount> back;
    std::string error;
    ASSERT_TRUE(LocalAccountStore::Parse(valid, back, error)) << error;
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].statistics.at("rating"), 102);
    EXPECT_EQ(back[1].displayName, "User number 1");
    // Comparing the text written again also covers the fields not checked one by one, such as the
    // devices and the hash.
    EXPECT_EQ(LocalAccountStore::Serialize(back), valid);

    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round)
    {
        std::string damaged = valid;
        // Four kinds of damage take turns, 750 rounds each: a cut at any length, one to four
        // flipped bits, a run of 1 to 40 equal bytes, and a number too large to store.
        switch (round % 4)
        {
            case 0:
                damaged.resize(random() % damaged.size());
                break;
            case 1:
                for (int flips = 1 + random() % 4; flips > 0; --flips)
                    damaged[random() % damaged.size()] ^= static_cast<char>(1 << (random() % 8));
                break;
            case 2:
                damaged.insert(random() % damaged.size(), std::string(1 + random() % 40, static_cast<char>(random())));
                break;
            default:
                // The first "100" is the first account's rating; its twenty-digit replacement is
                // beyond even an unsigned 64-bit integer.
                damaged.replace(damaged.find("100"), 3, "99999999999999999999");
                break;
        }
        std::vector<StoredAccount> out;
        // A refused text must leave no half-read accounts behind. Some damage still parses, for
        // instance a flipped bit inside a name, but it must not yield more accounts than were
        // written.
        if (!LocalAccountStore::Parse(damaged, out, error))
            EXPECT_TRUE(out.empty());
        else
            EXPECT_LE(out.size(), 3u);
    }
}
}
