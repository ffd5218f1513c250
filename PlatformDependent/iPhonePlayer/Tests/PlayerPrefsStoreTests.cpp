// The player-preferences store: typed entries, the "@" rule, persistence across
// a restart, saving that reports failure, and reading damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// Gives each test an empty folder by deleting what an earlier run left. The path goes into a shell
// command inside single quotes, so neither `name` nor the root may contain one. Tests use
// different names to stay out of each other's files.
std::string TestFolder(const char* name)
{
    const char* root = std::getenv("SEDGE_TEST_TMP");
    std::string folder = std::string(root != nullptr ? root : "/tmp") + "/prefs-" + name;
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    return folder;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary that closes at the end of the statement, so a store opened
    // afterwards sees all the bytes.
    std::ofstream(path, std::ios::binary) << bytes;
}

PlayerPrefsStore::Entries SampleEntries()
{
    PlayerPrefsStore::Entries entries;
    entries["language"] = {PlayerPrefsStore::Value::kString, 0, "fr"};
    entries["wins"] = {PlayerPrefsStore::Value::kInt, -7, ""};
    entries[""] = {PlayerPrefsStore::Value::kString, 0, ""};
    // The length is given because the value contains a zero byte: without it the string would end
    // after "a". The four bytes are a, 0, b and 0xff, so lengths and bytes above 127 are tested as
    // well.
    entries["account_id"] = {PlayerPrefsStore::Value::kString, 0, std::string("a\0b\xff", 4)};
    return entries;
}

// The console hook below is a lambda without captures, so it needs a counter outside the test to
// write to.
int s_Errors = 0;

TEST(PlayerPrefsStoreTest, TypedEntriesAndTheAtSignRule)
{
    PlayerPrefsStore store(TestFolder("typed") + "/PlayerPrefs");
    EXPECT_TRUE(store.SetInt("count", 5));
    EXPECT_TRUE(store.SetString("count", "five")); // replaces the integer
    // Asking for the wrong type is like asking for a missing key: the caller's default comes back,
    // not a converted value.
    EXPECT_EQ(store.GetInt("count", 7), 7);
    EXPECT_EQ(store.GetString("count", "x"), "five");
    EXPECT_TRUE(store.SetInt("n", 3));
    EXPECT_EQ(store.GetString("n", "default"), "default");
    // "@" and "_" name two entries: one must not overwrite or delete the other.
    EXPECT_TRUE(store.SetString("user@mail", "a"));
    EXPECT_TRUE(store.SetString("user_mail", "b"));
    EXPECT_EQ(store.GetString("user@mail", ""), "a");
    EXPECT_EQ(store.GetString("user_mail", ""), "b");
    store.DeleteKey("user_mail");
    EXPECT_TRUE(store.HasKey("user@mail"));
    EXPECT_FALSE(store.HasKey("user_mail"));
    // Reads the file again, which shows that the deletion and the surviving entry were both
    // written and not just held in memory.
    store.Reload();
    EXPECT_EQ(store.GetString("user@mail", ""), "a");
    store.DeleteKey("never there");
    EXPECT_EQ(store.GetInt("missing", -1), -1);
}

// A file of the first format stored "a@b" as "a_b": the old entry still answers.
TEST(PlayerPrefsStoreTest, FirstFormatFilesKeepTheirRewrittenKeys)
{
    const std::string path = TestFolder("legacy") + "/PlayerPrefs";
    PlayerPrefsStore::Entries entries;
    entries["user_mail"] = {PlayerPrefsStore::Value::kString, 0, "old"};
    std::vector<uint8_t> bytes;
    // Serialize writes the current format, so the file is made in that form and then patched into
    // one of version 1.
    PlayerPrefsStore::Serialize(entries, bytes);
    bytes[4] = 1; // the version, then the checksum again
    uint32_t hash = 2166136261u;
    // FNV-1a over everything except the last four bytes, which hold the checksum. Without this
    // step the changed version byte would make the file count as damaged. Writing i + 4 < size
    // avoids a subtraction that could wrap.
    for (size_t i = 0; i + 4 < bytes.size(); ++i)
        hash = (hash ^ bytes[i]) * 16777619u;
    // Stored lowest byte first: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        bytes[bytes.size() - 4 + size_t(i)] = uint8_t(hash >> (8 * i));
    WriteBytes(path, std::string(bytes.begin(), bytes.end()));
    PlayerPrefsStore store(path);
    EXPECT_EQ(store.GetString("user@mail", ""), "old");
    EXPECT_EQ(store.GetString("user_mail", ""), "old");
    // Deleting under the "@" name must remove the rewritten entry too, or the lookup would find it
    // again under "user_mail".
    store.DeleteKey("user@mail");
    EXPECT_FALSE(store.HasKey("user@mail"));
}

TEST(PlayerPrefsStoreTest, EntriesSurviveARestartAndSavingReportsFailure)
{
    const std::string folder = TestFolder("restart");
    {
        // The "nested" folder does not exist yet, so the first write has to create it. The inner
        // block destroys this store before the next one opens the file.
        PlayerPrefsStore store(folder + "/nested/PlayerPrefs");
        EXPECT_TRUE(store.SetInt("wins", 12));
        EXPECT_TRUE(store.SetString("name", "Ada"));
    }
    PlayerPrefsStore later(folder + "/nested/PlayerPrefs");
    EXPECT_EQ(later.GetInt("wins", 0), 12);
    EXPECT_EQ(later.GetString("name", ""), "Ada");
    later.Reload();
    EXPECT_EQ(later.GetInt("wins", 0), 12);

    // A folder that cannot be made (a file stands in the way) refuses the write.
    WriteBytes(folder + "/blocker", "x");
    // "blocker" is a regular file, so no folder can be made at that path and every write below it
    // must fail.
    PlayerPrefsStore blocked(folder + "/blocker/PlayerPrefs");
    // False means the value was not saved; the next line shows that it was still changed in
    // memory.
    EXPECT_FALSE(blocked.SetInt("wins", 1));
    EXPECT_EQ(blocked.GetInt("wins", 0), 1); // kept in memory all the same
    EXPECT_FALSE(blocked.Sync());
    EXPECT_FALSE(PlayerPrefsStore("").SetInt("a", 1));
}

TEST(PlayerPrefsStoreTest, ADamagedFileIsReportedOnceAndReadAsEmpty)
{
    const std::string path = TestFolder("damaged") + "/PlayerPrefs";
    WriteBytes(path, "SPRF this is not a preferences file");
    s_Errors = 0;
    // Counts error messages only: the comparison adds 1 for an error and 0 for any other level.
    SetConsoleHook([](int level, const char*, va_list) -> int {
        s_Errors += level == kConsoleLevelError;
        return 0;
    });
    PlayerPrefsStore store(path);
    EXPECT_FALSE(store.HasKey("anything"));
    // Reads the same damaged file a second time, yet the count checked below must stay at one.
    store.Reload();
    EXPECT_EQ(store.GetInt("anything", 4), 4);
    SetConsoleHook(nullptr);
    EXPECT_EQ(s_Errors, 1);
    // The next write replaces it with a sound file.
    EXPECT_TRUE(store.SetInt("fresh", 1));
    // A second store on the same path has nothing in memory, so the value can only come from the
    // file.
    EXPECT_EQ(PlayerPrefsStore(path).GetInt("fresh", 0), 1);
}

TEST(PlayerPrefsStoreTest, WritesFromSeveralThreadsAreAllKept)
{
    const std::string path = TestFolder("threads") + "/PlayerPrefs";
    PlayerPrefsStore store(path);
    constexpr int kThreads = 4;
    constexpr int kWrites = 16;
    std::vector<std::thread> writers;
    // `t` is captured by value because the loop changes it while the threads run; the store is
    // shared by reference. The thread number is part of each key, so the 4 x 16 = 64 writes never
    // meet on one key.
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&store, t] {
            for (int i = 0; i < kWrites; ++i)
            {
                const std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
                // Even steps write integers and odd ones strings: thread 2 stores 2006 under
                // "t2_6" and the text "t2_7" under "t2_7".
                EXPECT_TRUE(i % 2 == 0 ? store.SetInt(key, t * 1000 + i) : store.SetString(key, key));
                store.GetInt("t0_0", 0); // readers interleave with the writes
            }
        });
    // All writers must finish before the file is read back, and a std::thread destroyed while
    // still joinable would end the program.
    for (std::thread& writer : writers)
        writer.join();

    // Every write reached the file: a restart sees all of them.
    PlayerPrefsStore later(path);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kWrites; ++i)
        {
            const std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
            if (i % 2 == 0)
                EXPECT_EQ(later.GetInt(key, -1), t * 1000 + i) << key;
            else
                EXPECT_EQ(later.GetString(key, ""), key);
        }
}

TEST(PlayerPrefsStoreTest, FormatRoundTripsAndRefusesRandomDamage)
{
    std::vector<uint8_t> good;
    PlayerPrefsStore::Serialize(SampleEntries(), good);
    PlayerPrefsStore::Entries parsed;
    ASSERT_TRUE(PlayerPrefsStore::Parse(good.data(), good.size(), parsed));
    EXPECT_EQ(parsed, SampleEntries());

    // Damage with and without a matching checksum, so the checks behind it run too.
    auto reseal = [](std::vector<uint8_t>& bytes) {
        // Truncation can leave fewer than four bytes. There is no room for a checksum then, and
        // size - 4 would wrap around.
        if (bytes.size() < 4)
            return;
        uint32_t hash = 2166136261u;
        for (size_t i = 0; i + 4 < bytes.size(); ++i)
            hash = (hash ^ bytes[i]) * 16777619u;
        for (int i = 0; i < 4; ++i)
            bytes[bytes.size() - 4 + size_t(i)] = uint8_t(hash >> (8 * i));
    };
    // A fixed seed makes every run damage the same bytes, so a failure can be repeated.
    std::mt19937 random(20240611);
    int accepted = 0;
    for (int round = 0; round < 2000; ++round)
    {
        std::vector<uint8_t> bytes = good;
        switch (round % 4)
        {
            // The new size is between 0 and size - 1, so at least one byte is lost.
            case 0: bytes.resize(random() % bytes.size()); break;
            case 1:
                // The bound is drawn anew on each pass but is at least 1 and at most 3, so one to
                // three bits are flipped.
                for (int f = 0; f < 1 + int(random() % 3); ++f)
                    bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
                break;
            case 2: // a huge count or length somewhere in the body
            {
                // Starts between byte 8 and the last byte before the checksum. With 60 bytes that
                // is 8 to 55, and the loop stops at 56, so a late start overwrites fewer than four
                // bytes.
                const size_t at = 8 + random() % (bytes.size() - 12);
                for (size_t i = 0; i < 4 && at + i < bytes.size() - 4; ++i)
                    bytes[at + i] = 0xff;
                break;
            }
            // The new byte may equal the old one, which leaves the file intact; a successful parse
            // is therefore no failure in itself.
            case 3: bytes[4 + random() % (bytes.size() - 8)] = uint8_t(random()); break;
        }
        // Even rounds are the truncations and the huge lengths, so those reach the checks behind
        // the checksum. Bit flips and single bytes fall on odd rounds and keep the old checksum.
        if (round % 2 == 0)
            reseal(bytes);
        PlayerPrefsStore::Entries out;
        // A refused file must leave no entries behind, not even those read before the damage was
        // found.
        if (PlayerPrefsStore::Parse(bytes.data(), bytes.size(), out))
            ++accepted;
        else
            EXPECT_TRUE(out.empty());
    }
    EXPECT_LT(accepted, 2000);
}
}
