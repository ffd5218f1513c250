/*
 * Checks the device queries against two kinds of truth: fixed tables for the mappings that take
 * their input as arguments, and the answers of uname, gethostname and sched_getaffinity for those
 * that describe the running machine. The advertising queries are steered through a fake manager
 * that the test installs and removes. Several queries hand out pointers to text they keep, so some
 * checks compare pointers to prove that a copy is reused, and others compare characters.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "Platform/Darwin/Kernel.h"
#include "Platform/Darwin/UIDevice.h"
#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"

namespace
{
TEST(DeviceFacts, ModelsGiveTheirGenerationAndDensity)
{
    struct Case
    {
        const char* model;
        int32_t generation;
        float dpi;
    };
    // A trailing letter, a missing number and a number too long for 32 bits all end at 10001 with
    // 326 dpi, while x86_64 belongs to no family here and gives 0 for both.
    const Case cases[] = {
        {"iPhone10,3", 39, 458.0f}, {"iPhone11,8", 42, 326.0f}, {"iPad7,12", 10002, 264.0f},
        {"iPhone10,3x", 10001, 326.0f}, {"AppleTV6,2", 1002, 0.0f}, {"iPod7,1", 33, 326.0f},
        {"iPad6,11", 34, 264.0f}, {"x86_64", 0, 0.0f}, {"iPhone", 10001, 326.0f}, {"iPhone99999999999,1", 10001, 326.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.generation, SedgeDeviceGenerationForModel(c.model)) << c.model;
        // The density is looked up from the generation just computed, so the two mappings are
        // tested as a chain: iPhone10,3 gives 39, and 39 gives 458.
        EXPECT_FLOAT_EQ(c.dpi, SedgeScreenDPIForGeneration(SedgeDeviceGenerationForModel(c.model))) << c.model;
    }
    EXPECT_EQ(0, SedgeDeviceGenerationForModel(nullptr));
    // The results are bit masks: 30 is binary 11110 and 26 is 11010, so generation 40 lacks just
    // the bit worth 4 that generation 38 has.
    EXPECT_EQ(26, SedgeAllowedRequestOrientationsForGeneration(40));
    EXPECT_EQ(30, SedgeAllowedRequestOrientationsForGeneration(38));
    EXPECT_TRUE(SedgeDeviceGenerationSupportsStylus(27));
    EXPECT_FALSE(SedgeDeviceGenerationSupportsStylus(28));
    EXPECT_NE(nullptr, SedgeGetDeviceModel());
    EXPECT_STREQ("Linux", SedgeGetSystemName());
}

TEST(DeviceFacts, PreferredLanguageComesFromTheLocaleVariables)
{
    struct Case
    {
        const char *language, *lcAll, *lcMessages, *lang;
        const char* expected;
    };
    // The first usable variable wins, in the order of the fields. Of "fr_CA:en" the first item is
    // taken, "C" is passed over for ko_KR, and "sr_RS@latin" loses its modifier. A name with a
    // stray character gives null.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "de-DE"},
        {"fr_CA:en", "de_DE.UTF-8", nullptr, "en_US", "fr-CA"},
        {"", "C", "ko_KR.UTF-8", "en_US", "ko-KR"},
        {nullptr, "C.UTF-8", nullptr, "POSIX", nullptr},
        {nullptr, nullptr, nullptr, "sr_RS@latin", "sr-RS"},
        {nullptr, nullptr, nullptr, "bad;name", nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        const char* got = SedgePreferredLanguageFrom(c.language, c.lcAll, c.lcMessages, c.lang);
        // A std::string must not be built from null, so a null on either side is turned into
        // "(none)" before comparing.
        EXPECT_EQ(std::string(c.expected ? c.expected : "(none)"), std::string(got ? got : "(none)"));
    }
}

TEST(DeviceFacts, FallbackFontsFollowTheLanguage)
{
    const char* fonts[4];
    SedgeCJKFallbackFontsFor("zh-Hans-CN", fonts);
    EXPECT_STREQ("Heiti TC", fonts[0]);
    EXPECT_STREQ("Apple SD Gothic Neo", fonts[3]);
    // The array is reused on purpose: slot 0 still holds "Heiti TC" and has to be overwritten.
    SedgeCJKFallbackFontsFor("ko-KR", fonts);
    EXPECT_STREQ("Apple SD Gothic Neo", fonts[0]);
    EXPECT_STREQ("Hiragino Kaku Gothic ProN", fonts[1]);
    // With no language the Hiragino family leads, the same one that comes second for Korean.
    SedgeCJKFallbackFontsFor(nullptr, fonts);
    EXPECT_STREQ("Hiragino Kaku Gothic ProN", fonts[0]);
    EXPECT_STREQ("Heiti SC", fonts[2]);
    ASSERT_NE(nullptr, SedgeGetCJKFallbackFonts());
    EXPECT_NE(nullptr, SedgeGetCJKFallbackFonts()[3]);
}
}

namespace
{
TEST(DeviceFacts, TheDeviceAnswersItsModelSystemAndProcessors)
{
    utsname names {};
    ASSERT_EQ(0, uname(&names));
    ASSERT_NE(nullptr, SedgeGetDeviceModel());
    EXPECT_STREQ(names.machine, SedgeGetDeviceModel());
    EXPECT_EQ(SedgeDeviceGenerationForModel(names.machine), SedgeGetDeviceGeneration());
    EXPECT_STREQ(names.sysname, SedgeGetSystemName());
    EXPECT_STREQ(names.release, SedgeGetSystemVersion());
    // gethostname may leave a cut name without its terminator, so the last byte is kept out of its
    // reach and stays zero.
    char host[256] = {};
    ASSERT_EQ(0, gethostname(host, sizeof(host) - 1));
    EXPECT_STREQ(host, SedgeGetDeviceName());
    // Answers are kept: the same copy each time.
    EXPECT_EQ(SedgeGetSystemVersion(), SedgeGetSystemVersion());

    // The expected count is that of the processors this process may run on: a process bound to 2
    // of 8 must get 2.
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(set), &set));
    EXPECT_EQ(CPU_COUNT(&set), SedgeGetProcessorCount());
    // The count was already asked for above, so this second call must be answered without another
    // kernel read.
    const uint64_t reads = SysctlReadCount();
    SedgeGetProcessorCount();
    EXPECT_EQ(reads, SysctlReadCount());
}

TEST(DeviceFacts, KernelFactsRefuseWhatTheyCannotAnswer)
{
    // The name and its terminator need more than two bytes. The call must fail without writing a
    // partial name, which the untouched 'x' shows.
    char small[2] = {'x', 'x'};
    size_t size = sizeof(small);
    EXPECT_EQ(-1, sysctlbyname("hw.machine", small, &size, nullptr, 0));
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_EQ('x', small[0]);
    const int unknown[2] = {CTL_HW, 999};
    int value = 0;
    size = sizeof(value);
    EXPECT_EQ(-1, sysctl(unknown, 2, &value, &size, nullptr, 0));
    EXPECT_EQ(ENOENT, errno);
    const int ncpu[2] = {CTL_HW, HW_NCPU};
    // Passing a new value asks for a write, which is refused with EPERM even though the same name
    // can be read.
    EXPECT_EQ(-1, sysctl(ncpu, 2, &value, &size, &value, sizeof(value)));
    EXPECT_EQ(EPERM, errno);
    // A buffer without a size pointer leaves its length unknown, hence EINVAL.
    EXPECT_EQ(-1, sysctl(ncpu, 2, &value, nullptr, nullptr, 0));
    EXPECT_EQ(EINVAL, errno);
}

TEST(DeviceFacts, TheVendorIdentifierIsTheMachinesIdentifierAsAUuid)
{
    const char* vendor = SedgeGetVendorIdentifier();
    ASSERT_NE(nullptr, vendor);
    std::string digits;
    // Dashes and case are the only differences allowed between the two forms, so both are removed
    // before comparing.
    for (const char* p = vendor; *p; ++p)
        if (*p != '-')
            digits += char(std::tolower(*p));
    // 32 hex digits and 4 dashes make 36. The groups are 8-4-4-4-12, which puts the first dash at
    // index 8 and the last at 23.
    EXPECT_EQ(36u, std::strlen(vendor));
    EXPECT_EQ('-', vendor[8]);
    EXPECT_EQ('-', vendor[23]);
    EXPECT_EQ(std::string(GetDeviceUniqueIdentifier()), digits);
    EXPECT_STREQ(vendor, SedgeGetDeviceUniqueIdentifier());
}

// Reads its answers from public fields at each call, so a test can change them while the manager
// stays installed.
class FakeAdvertising : public ASIdentifierManager
{
public:
    NSUUIDPtr advertisingIdentifier() const override { return NSUUID::FromHexDigits(identifier); }
    bool isAdvertisingTrackingEnabled() const override { return tracking; }
    const char* identifier = nullptr;
    bool tracking = false;
};

TEST(DeviceFacts, TheAdvertisingIdentifierFollowsTheManager)
{
    // No advertising framework: nothing to report.
    ASIdentifierManager::ProvideSharedManager(nullptr);
    EXPECT_EQ(nullptr, SedgeGetAdvertisingIdentifier());
    EXPECT_FALSE(SedgeIsAdvertisingTrackingEnabled());

    FakeAdvertising manager;
    ASIdentifierManager::ProvideSharedManager(&manager);
    // A manager without an identifier gives null only while no identifier has been seen yet; later
    // the last one is kept, as the end of this test shows.
    EXPECT_EQ(nullptr, SedgeGetAdvertisingIdentifier());
    EXPECT_FALSE(SedgeIsAdvertisingTrackingEnabled());
    manager.identifier = "e621e1f8c36c495a93fc0c247a3e6e5f";
    manager.tracking = true;
    const char* first = SedgeGetAdvertisingIdentifier();
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", first);
    // Compares pointers: an unchanged identifier must not produce a new copy.
    EXPECT_EQ(first, SedgeGetAdvertisingIdentifier());
    EXPECT_TRUE(SedgeIsAdvertisingTrackingEnabled());
    // A reset identifier replaces the copy; a holder of the old one can still read it.
    manager.identifier = "00000000-0000-0000-0000-000000000001";
    EXPECT_STREQ("00000000-0000-0000-0000-000000000001", SedgeGetAdvertisingIdentifier());
    EXPECT_STREQ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", first);
    // No answer keeps the last one.
    manager.identifier = nullptr;
    EXPECT_STREQ("00000000-0000-0000-0000-000000000001", SedgeGetAdvertisingIdentifier());
    // The manager is a local object, so it has to be taken out before the test returns.
    ASIdentifierManager::ProvideSharedManager(nullptr);
    EXPECT_FALSE(SedgeIsAdvertisingTrackingEnabled());
    EXPECT_FALSE(SedgeMainScreenIsP3());
}
}
