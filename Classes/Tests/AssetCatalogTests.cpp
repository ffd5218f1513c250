/*
 * Exercises a file system handler that serves names under the res: prefix, read-only, from a
 * folder on disk. The fixture writes that folder before each test, and each test puts its own
 * handler over it. One test follows an entry from open to close and watches its position; the
 * others check which names resolve and which operations are refused.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Classes/AssetCatalogFileSystem.h"

namespace
{
class AssetCatalogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* base = std::getenv("SEDGE_TEST_TMP");
        // The process id keeps test runs at the same time out of each other's folders.
        m_Folder = std::string(base && *base ? base : "/tmp") + "/res-" + std::to_string(getpid());
        std::system(("mkdir -p '" + m_Folder + "/sub' '" + m_Folder + "/dir'").c_str());
        std::ofstream(m_Folder + "/ten.bin") << "0123456789";
        std::ofstream(m_Folder + "/sub/a.txt") << "abc";
        // This file lies beside the asset folder, so the climbing test aims at something that
        // exists; a refusal then cannot be mistaken for a missing file.
        std::ofstream(m_Folder + "/../secret-" + std::to_string(getpid())) << "secret";
    }
    FileSystemEntry Entry(const char* path)
    {
        FileSystemEntry entry;
        std::strncpy(entry.path, path, sizeof(entry.path) - 1);
        return entry;
    }
    std::string m_Folder;
};

TEST_F(AssetCatalogTest, ReadsSeeksAndSizesFromTheAsset)
{
    AssetCatalogFileSystemHandler fs("res:", m_Folder.c_str());
    FileSystemEntry entry = Entry("res:ten.bin");
    ASSERT_TRUE(fs.Open(entry, kReadPermission, 0));
    EXPECT_EQ(10u, fs.Size(entry));
    EXPECT_TRUE(fs.Seek(entry, 10, kFileOriginBegin));
    // Offset 10, the size, is a valid position but 11 is not, and the failed seek leaves the
    // position at 10.
    EXPECT_FALSE(fs.Seek(entry, 11, kFileOriginBegin));
    EXPECT_EQ(10, fs.Position(entry));
    char buffer[16] = {};
    uint64_t read = 0;
    // Ten bytes are asked for at offset 7 and three are left, so the read succeeds short. It does
    // not move the position, which is why the next Read, at 10, succeeds with 0 bytes.
    ASSERT_TRUE(fs.ReadAt(entry, 7, 10, buffer, read));
    EXPECT_EQ(3u, read);
    EXPECT_EQ(std::string("789"), std::string(buffer, 3));
    EXPECT_EQ(10, fs.Position(entry));
    ASSERT_TRUE(fs.Read(entry, 4, buffer, read));
    EXPECT_EQ(0u, read);
    // From the end, the offset counts backwards: 10 - 2 = 8.
    EXPECT_TRUE(fs.Seek(entry, 2, kFileOriginEnd));
    EXPECT_EQ(8, fs.Position(entry));
    EXPECT_TRUE(fs.Close(entry));
    EXPECT_FALSE(fs.Close(entry));
    EXPECT_FALSE(fs.Seek(entry, 0, kFileOriginBegin));
}

TEST_F(AssetCatalogTest, SlashesAfterTheRootNameTheSameAssetAndWritesFail)
{
    AssetCatalogFileSystemHandler fs("res:", m_Folder.c_str());
    for (const char* path : {"res:sub/a.txt", "res:/sub/a.txt", "res://sub/a.txt"})
    {
        FileSystemEntry entry = Entry(path);
        EXPECT_TRUE(fs.Exists(entry)) << path;
        EXPECT_EQ(3u, fs.Size(entry)) << path;
    }
    FileSystemEntry entry = Entry("res:ten.bin");
    EXPECT_FALSE(fs.Open(entry, kWritePermission, 0));
    EXPECT_FALSE(fs.CreateAsDirectory(entry));
    EXPECT_FALSE(fs.Delete(entry, false));
    EXPECT_FALSE(fs.SetLength(entry, 0));
    EXPECT_TRUE(fs.Lock(entry, 0));
    FileSystemEntry missing = Entry("res:missing");
    EXPECT_EQ(0u, fs.Size(missing));
    EXPECT_FALSE(fs.Exists(missing));
    FileSystemEntry folder = Entry("res:dir");
    EXPECT_FALSE(fs.Open(folder, kReadPermission, 0));
}

TEST_F(AssetCatalogTest, NamesThatClimbOutAreRefused)
{
    AssetCatalogFileSystemHandler fs("res:", m_Folder.c_str());
    const std::string outside = "../secret-" + std::to_string(getpid());
    const std::string refused[] = {"res:" + outside, "res:sub/../../secret", "res:..", "res:sub/..", "res:a\\b", "res:", "res:///"};
    for (const std::string& path : refused)
    {
        FileSystemEntry entry = Entry(path.c_str());
        EXPECT_FALSE(fs.Open(entry, kReadPermission, 0)) << path;
        EXPECT_FALSE(fs.Exists(entry)) << path;
        EXPECT_EQ(0u, fs.Size(entry)) << path;
    }
    core::string name;
    // Only a whole component of two dots is refused; a name that merely starts with them is
    // accepted.
    EXPECT_TRUE(fs.AssetName("res:..hidden/a", name));
    EXPECT_FALSE(fs.HandlesPath("Res:a"));
    EXPECT_EQ(core::string("res:/a"), fs.ToAbsolutePath("a"));
}
}
