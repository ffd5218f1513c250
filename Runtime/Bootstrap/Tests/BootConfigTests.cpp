#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "Runtime/Bootstrap/BootConfig.h"

TEST(BootConfigTest, ParsesKeysValuesAndRepeats)
{
    BootConfigData config;
    config.Parse("gfx-enable-gfx-jobs=1\r\n max-num-loops-no-job-before-going-idle = 25 \nheadless\n\nplayer-connection-ip=a\nplayer-connection-ip=b");
    EXPECT_TRUE(config.HasKey("headless"));
    EXPECT_EQ(nullptr, config.GetValue("headless", 0));
    EXPECT_STREQ("25", config.GetValue("max-num-loops-no-job-before-going-idle", 0));
    EXPECT_STREQ("1", config.GetValue("gfx-enable-gfx-jobs"));
    EXPECT_STREQ("a", config.GetValue("player-connection-ip", 0));
    EXPECT_STREQ("b", config.GetValue("player-connection-ip", 1));
    EXPECT_EQ(nullptr, config.GetValue("player-connection-ip", 2));
    EXPECT_FALSE(config.HasKey("missing"));
    EXPECT_EQ(nullptr, config.GetValue("missing", 0));
}

TEST(BootConfigTest, LoadsBootConfigFromDataFolder)
{
    char folder[] = "/tmp/sedge-bootconfig-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/boot.config";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs("headless=\n", f);
    std::fclose(f);

    BootConfigData saved = GetBootConfig();
    EXPECT_TRUE(InitializeBootConfig(folder));
    EXPECT_TRUE(BootConfigHasKey("headless"));
    std::remove(path.c_str());
    rmdir(folder);
    EXPECT_FALSE(InitializeBootConfig(folder));
    EXPECT_FALSE(BootConfigHasKey("headless"));
    GetBootConfig() = saved;
}
