#include <gtest/gtest.h>

#include <string>

#include "Classes/DeviceInfoProviders.h"
#include "Modules/SedgeAnalytics/AnalyticsPlatform.h"

using namespace SedgeEngine::Analytics;

TEST(DeviceInfoProviders, InstallModesHaveTheirTexts)
{
    struct Case
    {
        int32_t kind;
        const char* text;
    };
    const Case cases[] = {
        {1, "store"}, {2, "dev_release"}, {3, "adhoc"}, {4, "enterprise"}, {5, "editor"}, {0, ""}, {6, ""}, {-1, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(InstallModeText(c.kind), c.text) << c.kind;
}

TEST(DeviceInfoProviders, ProcessorsAreCountedFromTheirEntries)
{
    const std::string twoCores = "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: A processor of sorts\n\n"
                                 "processor\t: 1\nvendor_id\t: GenuineIntel\nflags\t\t: fpu processor_like\n\n";
    EXPECT_EQ(CpuCountFromCpuInfo(twoCores), 2u);
    EXPECT_EQ(CpuCountFromCpuInfo(""), 0u);
    EXPECT_EQ(CpuCountFromCpuInfo("model name : processor\n"), 0u);
}

// The machine's own facts reach the record: nothing the running process can
// read is left at its empty value.
TEST(DeviceInfoProviders, TheRecordHoldsThisMachinesFacts)
{
    const DeviceInfoValues values = CollectDeviceInfo();
    EXPECT_FALSE(values.cpu.empty());
    EXPECT_NE(values.cpu, "UNKNOWN");
    EXPECT_GE(values.cpuCount, 1u);
    EXPECT_EQ(values.cpuFreq, 0u);
    EXPECT_GE(values.ram, 1u);
    EXPECT_NE(values.osVersion.find(' '), std::string::npos);
    EXPECT_GT(values.osVersion.size(), 2u);
    EXPECT_FALSE(values.model.empty());
    // Bits 6, 11, 30 and 31 are always set.
    EXPECT_EQ(values.flags & 0xC0000840u, 0xC0000840u);
    // Without a graphics device the capability bits that are always set still are.
    EXPECT_EQ(values.gfxFlags & 0x44811u, 0x44811u);
    EXPECT_EQ(values.gfxTex & 0x11u, 0x11u);
    EXPECT_EQ(values.gfxRt & 0x1u, 0x1u);
}
