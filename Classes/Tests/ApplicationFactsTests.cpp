/*
 * Checks what the program can tell about itself: its image paths, its string conversions, its
 * install mode and its bundle's version texts. The profile tests wrap a dictionary in binary bytes
 * with Profile and hand the reader a pointer and a size; whole profiles must give an exact mode,
 * damaged ones just some mode from 1 to 4. The bundle test writes an Info.json, loads its folder,
 * and only then asks a new record through the provider, since a record keeps its first answers.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Classes/ApplicationFacts.h"
#include "PlatformDependent/iPhonePlayer/PlatformStrings.h"
#include "Runtime/Misc/ApplicationInfo.h"

namespace
{
// The lengths 6 and 4 are passed because both byte runs hold a zero: taken as plain C strings, the
// first would end after three bytes and the last would lose its final byte.
std::string Profile(const std::string& dict)
{
    // The property list sits inside binary signing data, as in a real profile.
    return std::string("\x30\x82\x1f\x00\x06\x09", 6) + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x\">\n<plist version=\"1.0\">\n<dict>\n" + dict +
           "</dict>\n</plist>" + std::string("\xa0\x82\x0b\x00", 4);
}

const std::string kDevices = "<key>ProvisionedDevices</key>\n<array>\n<string>00008030-0001</string>\n</array>\n";

TEST(ApplicationFacts, TheExecutableAndTheOtherImagesTheLoaderHolds)
{
    // The path must name this test binary, so the test holds only while the program is built as
    // SedgeShellTests.
    const core::string executable = SedgeExecutablePath();
    EXPECT_NE(core::string::npos, executable.find("/SedgeShellTests"));
    bool libc = false;
    for (const core::string& image : SedgeLoadedImagePaths())
    {
        EXPECT_NE(executable, image);
        // The result is accumulated, so one image with libc.so in its path is enough, wherever it
        // stands in the list.
        libc |= image.find("libc.so") != core::string::npos;
    }
    EXPECT_TRUE(libc);
}

TEST(ApplicationFacts, PlatformStringsConvert)
{
    // Null converts to an empty string in both directions, so callers need no check of their own.
    EXPECT_EQ(core::string(), SedgeStringFromNSString(nullptr));
    // The accented letter is two bytes in UTF-8, and the round trip must keep both.
    EXPECT_EQ(core::string("caf\xc3\xa9"), SedgeStringFromNSString(SedgeNSStringFromCString("caf\xc3\xa9")));
    EXPECT_EQ(NSString::string(), SedgeNSStringFromCString(nullptr));
    EXPECT_STREQ("", SedgeNSStringFromCString(nullptr)->UTF8String());
}

TEST(ApplicationFacts, ProvisioningProfilesGiveTheirInstallMode)
{
    // ProvisionsAllDevices set to true gives 4. Otherwise a device list with at least one entry
    // and a get-task-allow value are both needed: true then gives 2 and false gives 3. When either
    // is absent, when the device array is empty, or when there is no property list, the mode is 1.
    const struct
    {
        std::string bytes;
        int32_t mode;
    } cases[] = {
        {"", 1},
        {"no property list here", 1},
        {Profile("<key>Name</key><string>Store</string>"), 1},
        {Profile("<key>ProvisionsAllDevices</key><true/>"), 4},
        {Profile("<key>ProvisionsAllDevices</key><false/>" + kDevices +
                 "<key>Entitlements</key><dict><key>get-task-allow</key><true/></dict>"), 2},
        {Profile(kDevices + "<!-- signed for testers --><key>Entitlements</key><dict><key>application-identifier</key>"
                 "<string>A.b</string><key>get-task-allow</key><false/></dict>"), 3},
        {Profile("<key>ProvisionedDevices</key><array/><key>Entitlements</key><dict><key>get-task-allow</key><true/></dict>"), 1},
        {Profile(kDevices), 1},
        {Profile("<key>Entitlements</key><dict><key>get-task-allow</key><true/></dict>"), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mode, InstallModeFromProvisioningProfile(c.bytes.data(), c.bytes.size())) << c.bytes;
}

TEST(ApplicationFacts, DamagedProfilesReadAsAStoreInstallOrTheirMode)
{
    const std::string valid = Profile("<key>ProvisionsAllDevices</key><false/>" + kDevices +
        "<key>Entitlements</key><dict><key>get-task-allow</key><true/></dict>");
    uint32_t seed = 99;
    // A fixed seed and unsigned arithmetic, which wraps by definition, make the damage repeatable
    // without a random device.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 400; ++i)
    {
        std::string bytes = valid;
        switch (i % 4)
        {
            // The new size is at most one less than the old, so at least one byte is lost and the
            // profile may become empty.
            case 0: bytes.resize(next() % bytes.size()); break;
            case 1:
                for (int flips = 0; flips < 4; ++flips)
                    bytes[next() % bytes.size()] ^= char(1u << (next() % 8));
                break;
            // The start is below the size, so erase cannot throw; it takes 0 to 15 bytes and stops
            // at the end of the string.
            case 2: bytes.erase(next() % bytes.size(), next() % 16); break;
            default:
            {
                // Deep nesting must not run the reader off its stack.
                std::string deep;
                for (int k = 0; k < 5000; ++k)
                    deep += "<array>";
                // The 6 is the length of the opening dict tag, so the 5000 arrays, none of them
                // closed, become the value of a key in the outer dictionary.
                bytes.insert(bytes.find("<dict>") + 6, "<key>x</key>" + deep);
                break;
            }
        }
        const int32_t mode = InstallModeFromProvisioningProfile(bytes.data(), bytes.size());
        EXPECT_TRUE(mode >= 1 && mode <= 4) << mode;
    }
}
}

namespace
{
TEST(ApplicationFacts, TheRecordAsksTheBundleInOrderAndKeepsTheAnswers)
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/sedge-bundle-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string info = std::string(folder) + "/Info.json";
    // A bad key does not spoil the others: with the number 7 as build version, the short version
    // 2.0 is still read. Text that is an array, is cut off or does not exist leaves all three
    // answers empty.
    const struct
    {
        const char* text; // null: no Info.json at all
        const char* identifier;
        const char* bundleVersion;
        const char* version;
    } cases[] = {
        {R"({"CFBundleIdentifier":"com.sedge.game","CFBundleVersion":"41","CFBundleShortVersionString":"1.4"})",
         "com.sedge.game", "41", "1.4"},
        // Without a short version the build version answers.
        {R"({"CFBundleIdentifier":"com.sedge.game","CFBundleVersion":"41"})", "com.sedge.game", "41", "41"},
        // A key of the wrong kind falls through like a missing one.
        {R"({"CFBundleVersion":7,"CFBundleShortVersionString":"2.0"})", "", "", "2.0"},
        {"[1,2]", "", "", ""},
        {"{\"CFBundleVersion\":", "", "", ""},
        {nullptr, "", "", ""},
    };
    for (const auto& c : cases)
    {
        // The previous case's file goes first; otherwise the case without an Info.json would read
        // the one before it.
        std::remove(info.c_str());
        if (c.text != nullptr)
        {
            FILE* file = std::fopen(info.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs(c.text, file);
            std::fclose(file);
        }
        SedgeLoadBundleInfo(folder);
        // Each case needs a new record, because a shared one would go on answering 1.4 from the
        // first case.
        ApplicationInfoCache record(kMemManager);
        record.SetProvider(SedgeBundleInfoProvider());
        EXPECT_STREQ(SedgeApplicationIdentifier(record).c_str(), c.identifier) << (c.text ? c.text : "none");
        EXPECT_STREQ(SedgeBundleVersion(record).c_str(), c.bundleVersion) << (c.text ? c.text : "none");
        EXPECT_STREQ(SedgeApplicationVersion(record).c_str(), c.version) << (c.text ? c.text : "none");
        // No profile beside this program: a store install.
        EXPECT_STREQ(SedgeInstallerName(record).c_str(), "Apple Store");
        EXPECT_EQ(record.GetInstallKind(), 1);
        // Kept once asked: a later bundle change does not reach this record.
        SedgeLoadBundleInfo("/nonexistent");
        EXPECT_STREQ(SedgeApplicationVersion(record).c_str(), c.version);
    }
    // rmdir removes only an empty folder, so the file has to go before it.
    std::remove(info.c_str());
    rmdir(folder);
    SedgeLoadBundleInfo(nullptr);
}
}
