/*
 * Checks the data, persistent and cache paths of the application, using a temporary folder and
 * environment variables that the tests point into it. The fixture brings up the virtual file
 * system before each test body runs. The tests then set the variables first and query the paths
 * afterwards, because the answers depend on the environment at that moment.
 */
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "PlatformDependent/iPhonePlayer/Tests/PlatformEnvironment.h"
#include "Runtime/Utilities/ApplicationDataPaths.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

namespace
{
class ApplicationDataPathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureVirtualFileSystem();
        ASSERT_TRUE(m_Folder.IsValid());
    }

    TestFolder m_Folder;
    // Declared after m_Folder, so it is destroyed first, while the folder object it may refer to
    // by path still exists.
    ScopedPlatformEnvironment m_Environment;
};

TEST_F(ApplicationDataPathsTest, DataAndStreamingAssets)
{
    const core::string data = GetDataPath();
    EXPECT_EQ(std::string(GetApplicationContentsPath().c_str()) + "/Data", data.c_str());
    EXPECT_EQ(std::string(data.c_str()) + "/Raw", GetStreamingAssetsPath().c_str());
}

TEST_F(ApplicationDataPathsTest, WritableFoldersAreCreated)
{
    // The test does not create data or cache itself, so the queries below have to make both
    // levels, for example data and data/sedge3d.
    m_Environment.Set("XDG_DATA_HOME", m_Folder.Item("data").c_str());
    m_Environment.Set("XDG_CACHE_HOME", m_Folder.Item("cache").c_str());

    const core::string persistent = GetPersistentDataPath();
    EXPECT_EQ(m_Folder.Item("data/sedge3d"), persistent.c_str());
    EXPECT_TRUE(IsDirectoryCreated(persistent));
    EXPECT_EQ(persistent, GetPersistentDataPath()); // the platform caches the folder
    EXPECT_EQ(MemLabelId(kMemString), persistent.get_memory_label());

    const core::string caches = GetTemporaryCachePath();
    EXPECT_EQ(m_Folder.Item("cache/sedge3d"), caches.c_str());
    EXPECT_TRUE(IsDirectoryCreated(caches));
}

TEST_F(ApplicationDataPathsTest, UnavailableFolderGivesEmptyString)
{
    // A file where the folder should go: it can be neither found nor created.
    m_Folder.WriteFile("blocked", "file");
    m_Environment.Set("XDG_DATA_HOME", m_Folder.Item("blocked").c_str());
    const core::string persistent = GetPersistentDataPath();
    EXPECT_TRUE(persistent.empty());
    EXPECT_EQ(MemLabelId(kMemString), persistent.get_memory_label());

    // No environment to go by at all.
    m_Environment.Set("XDG_CACHE_HOME", nullptr);
    m_Environment.Set("HOME", nullptr);
    // Without either variable a platform may still know a caches folder by other means. The empty
    // result is therefore expected just where the lookup gives null.
    if (GetCachesDirectory() == nullptr)
    {
        EXPECT_TRUE(GetTemporaryCachePath().empty());
    }
}
}
