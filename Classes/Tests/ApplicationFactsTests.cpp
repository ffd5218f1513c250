#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Classes/ApplicationFacts.h"

namespace
{
std::string Profile(const std::string& dict)
{
    // The property list sits inside binary signing data, as in a real profile.
    return std::string("\x30\x82\x1f\x00\x06\x09", 6) + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x\">\n<plist version=\"1.0\">\n<dict>\n" + dict +
           "</dict>\n</plist>" + std::string("\xa0\x82\x0b\x00", 4);
}

const std::string kDevices = "<key>ProvisionedDevices</key>\n<array>\n<string>00008030-0001</string>\n</array>\n";

TEST(ApplicationFacts, ProvisioningProfilesGiveTheirInstallMode)
{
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
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 400; ++i)
    {
        std::string bytes = valid;
        switch (i % 4)
        {
            case 0: bytes.resize(next() % bytes.size()); break;
            case 1:
                for (int flips = 0; flips < 4; ++flips)
                    bytes[next() % bytes.size()] ^= char(1u << (next() % 8));
                break;
            case 2: bytes.erase(next() % bytes.size(), next() % 16); break;
            default:
            {
                // Deep nesting must not run the reader off its stack.
                std::string deep;
                for (int k = 0; k < 5000; ++k)
                    deep += "<array>";
                bytes.insert(bytes.find("<dict>") + 6, "<key>x</key>" + deep);
                break;
            }
        }
        const int32_t mode = InstallModeFromProvisioningProfile(bytes.data(), bytes.size());
        EXPECT_TRUE(mode >= 1 && mode <= 4) << mode;
    }
}
}
