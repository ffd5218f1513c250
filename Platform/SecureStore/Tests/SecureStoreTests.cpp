// The secure credential store: entries across a restart, owner-only files,
// failed writes, secrets kept out of the log, and damaged files.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Platform/SecureStore/SecureStore.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// The folder is wiped before it is made, so files left by an earlier run cannot affect a test.
// Tests must pass different names, or one would delete the files of another. The root is
// SEDGE_TEST_TMP when that is set, else /tmp.
std::string TestFolder(const char* name)
{
    const char* root = std::getenv("SEDGE_TEST_TMP");
    std::string folder = std::string(root != nullptr ? root : "/tmp") + "/securestore-" + name;
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    return folder;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // when the caller opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Permission bits only. A file that is not there gives 0, so a check against 0600 also fails when
// the file was never written.
mode_t ModeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Every console line while alive, with its level.
struct CapturedLog
{
    // Static because the hook below is a lambda without captures and has no object to write into.
    // Two captures alive at once would therefore share, and clear, the same lines.
    static std::vector<std::pair<int, std::string>>& Lines()
    {
        static std::vector<std::pair<int, std::string>> lines;
        return lines;
    }
    CapturedLog()
    {
        Lines().clear();
        SetConsoleHook([](int level, const char* format, va_list args) -> int {
            char text[1024];
            // Text past 1023 characters is cut, so Mentions can find something only in that first
            // part of a line.
            std::vsnprintf(text, sizeof(text), format, args);
            Lines().push_back({level, text});
            return 0;
        });
    }
    ~CapturedLog() { SetConsoleHook(nullptr); }
    int Errors() const
    {
        int n = 0;
        for (const auto& line : Lines())
            n += line.first == kConsoleLevelError;
        return n;
    }
    bool Mentions(const std::string& text) const
    {
        for (const auto& line : Lines())
            if (line.second.find(text) != std::string::npos)
                return true;
        return false;
    }
};
}

TEST(SecureStoreTest, EntriesSurviveARestartInAnOwnerOnlyFile)
{
    const std::string folder = TestFolder("restart");
    // The "nested" folder does not exist yet, so the first Set has to create it, and its mode can
    // be checked below.
    const std::string path = folder + "/nested/SecureStore";
    {
        SecureStore store(path);
        EXPECT_FALSE(store.Get("device").has_value());
        EXPECT_TRUE(store.Set("device", "5f0c2a9e"));
        // The length is given because the value holds a zero byte. Built from the literal alone it
        // would stop at "pa", and the test would miss a store that cuts values there.
        EXPECT_TRUE(store.Set("account.ada", std::string("pa\0ss", 5)));
        EXPECT_TRUE(store.Set("account.bob", "x"));
        EXPECT_TRUE(store.Delete("account.bob"));
        EXPECT_TRUE(store.Delete("never there"));
    }
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(folder + "/nested"), 0700u);
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);

    // A second object on the same path has no entries in memory, so what it returns must have come
    // from the file.
    SecureStore later(path);
    EXPECT_EQ(later.Get("device").value_or(""), "5f0c2a9e");
    EXPECT_EQ(later.Get("account.ada").value_or(""), std::string("pa\0ss", 5));
    EXPECT_FALSE(later.Has("account.bob"));
    EXPECT_TRUE(later.Has("device"));
}

TEST(SecureStoreTest, AFailedWriteKeepsNothingAndTheOldFileStays)
{
    const std::string folder = TestFolder("blocked");
    // A plain file stands where a folder is needed, so the path below it cannot be created, not
    // even by root.
    WriteBytes(folder + "/blocker", {'x'});
    SecureStore blocked(folder + "/blocker/SecureStore");
    EXPECT_FALSE(blocked.Set("device", "id"));
    EXPECT_FALSE(blocked.Has("device"));
    EXPECT_FALSE(SecureStore("").Set("device", "id"));

    // A folder we may not write: the old file and its entries stay.
    const std::string path = folder + "/locked/SecureStore";
    SecureStore store(path);
    ASSERT_TRUE(store.Set("device", "old"));
    chmod((folder + "/locked").c_str(), 0500);
    if (access((folder + "/locked").c_str(), W_OK) != 0) // root may write anyway
    {
        EXPECT_FALSE(store.Set("device", "new"));
        EXPECT_FALSE(store.Delete("device"));
        EXPECT_EQ(store.Get("device").value_or(""), "old");
    }
    // Write permission comes back so that the next run can delete the folder.
    chmod((folder + "/locked").c_str(), 0700);
    SecureStore later(path);
    EXPECT_EQ(later.Get("device").value_or(""), "old");
}

TEST(SecureStoreTest, AFileOthersCouldReadIsClosedToThem)
{
    const std::string path = TestFolder("loose") + "/SecureStore";
    std::vector<uint8_t> bytes;
    SecureStore::Serialize({{"device", "id"}}, bytes);
    WriteBytes(path, bytes);
    // Group and others can read the file before the store opens it. The Get below, without any
    // Set, has to bring the mode down to 0600.
    chmod(path.c_str(), 0644);
    SecureStore store(path);
    EXPECT_EQ(store.Get("device").value_or(""), "id");
    EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(SecureStoreTest, DamageIsReportedOnceByPathNeverWithItsContents)
{
    const std::string folder = TestFolder("damaged");
    const std::string path = folder + "/SecureStore";
    std::vector<uint8_t> bytes;
    SecureStore::Serialize({{"account.ada", "hunter2-secret"}}, bytes);
    bytes[bytes.size() - 1] ^= 0x55; // checksum no longer matches
    WriteBytes(path, bytes);
    {
        CapturedLog log;
        SecureStore store(path);
        EXPECT_FALSE(store.Has("account.ada"));
        // Reload drops the entries, so the next Get reads the damaged file a second time. The
        // count of one error shows that the report is remembered across a Reload.
        store.Reload();
        EXPECT_FALSE(store.Get("account.ada").has_value());
        EXPECT_EQ(log.Errors(), 1);
        EXPECT_TRUE(log.Mentions(path));
        EXPECT_FALSE(log.Mentions("hunter2"));
        EXPECT_FALSE(log.Mentions("account.ada"));
        // The next write replaces it with a sound file; nothing it holds is logged.
        EXPECT_TRUE(store.Set("device", "secret-device-id"));
        EXPECT_FALSE(log.Mentions("secret-device-id"));
    }
    EXPECT_EQ(SecureStore(path).Get("device").value_or(""), "secret-device-id");

    // A link planted in the store's place is not followed.
    const std::string target = folder + "/elsewhere";
    // The target is a sound file, so the link itself is the only reason left for the store to
    // refuse it.
    SecureStore::Serialize({{"device", "planted"}}, bytes);
    WriteBytes(target, bytes);
    const std::string linked = folder + "/Linked";
    ASSERT_EQ(symlink(target.c_str(), linked.c_str()), 0);
    {
        CapturedLog log;
        SecureStore store(linked);
        EXPECT_FALSE(store.Has("device"));
        EXPECT_EQ(log.Errors(), 1);
    }
}

TEST(SecureStoreTest, RandomDamageNeverCrashesAndParsesOnlyStrings)
{
    // The pair of empty strings covers lengths of zero for both key and value.
    SecureStore::Entries entries{{"device", "5f0c2a9e-43b1"}, {"account.ada", "pw"}, {"", ""}};
    std::vector<uint8_t> sound;
    SecureStore::Serialize(entries, sound);
    SecureStore::Entries parsed;
    ASSERT_TRUE(SecureStore::Parse(sound.data(), sound.size(), parsed));
    EXPECT_EQ(parsed, entries);

    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 4000; ++round)
    {
        std::vector<uint8_t> bytes = sound;
        const int changes = 1 + int(random() % 4);
        for (int c = 0; c < changes; ++c)
        {
            switch (random() % 3)
            {
            // The XOR value is 1 to 255 and never 0, so this case does change the byte.
            case 0: bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255); break;
            case 1: bytes.resize(random() % bytes.size()); break;
            default: bytes.insert(bytes.begin() + long(random() % (bytes.size() + 1)), uint8_t(random())); break;
            }
            // An empty buffer must leave the loop, since the next round would take a remainder by
            // size zero.
            if (bytes.empty())
                break;
        }
        SecureStore::Entries out;
        // Changes can cancel out, as when an inserted last byte is cut off again, so a successful
        // parse is no failure here. The rule tested is that a refused file leaves no entries
        // behind.
        if (!SecureStore::Parse(bytes.data(), bytes.size(), out))
        {
            EXPECT_TRUE(out.empty());
        }
    }
}
