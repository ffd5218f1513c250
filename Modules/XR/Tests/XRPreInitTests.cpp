/*
 * Exercises the XR pre-init service with no provider, with a provider registered by hand through
 * the plug-in interface table, and with a real library named by the boot key. The fixture supplies
 * a new service and a scratch player folder; the graphics start-up then registers the table and
 * opens the library. A test therefore sets the boot key and installs files first, calls
 * StartGraphics next and queries the service last. Log captures and dlopen probes show what the
 * start-up did where the service's own answers cannot.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Modules/XR/XRPreInit.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/PluginInterface/PluginInterface.h"

namespace
{
const char* const kPluginName = "libSedgeXRTestPlugin.so";

void* RegisteredPreInitTable()
{
    return PluginInterfaceRegistryInstance()->GetInterfaceSplit(kXRPreInitInterfaceGUIDHigh, kXRPreInitInterfaceGUIDLow);
}

bool LibraryIsLoaded(const std::string& path)
{
    // RTLD_NOLOAD yields a handle only for a library that is already in the process, but that
    // handle still takes a reference. Without the dlclose below, the probe itself would keep the
    // library loaded and the check after shutdown would fail.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

// A fresh service, a scratch player folder and the boot configuration restored afterwards.
class XRPreInitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedConfig = GetBootConfig();
        XRPreInitStatic().Destroy();
        XRPreInitStatic().Initialize();
        m_Folder = ScratchFolder();
        std::filesystem::create_directories(m_Folder + "/Plugins");
        SetXRPluginFolder(m_Folder.c_str());
    }
    void TearDown() override
    {
        XRPreInitStatic().Destroy();
        XRPreInitStatic().Initialize();
        SetXRPluginFolder(nullptr);
        GetBootConfig() = m_SavedConfig;
    }
    std::string InstallPlugin()
    {
        const std::string path = m_Folder + "/Plugins/" + kPluginName;
        // copy_file throws when the target exists, so a test can call this once per folder.
        std::filesystem::copy_file(SEDGE_XR_TEST_PLUGIN, path);
        return path;
    }
    // What the graphics start-up does before it creates the device (no renderer is registered here).
    static void StartGraphics()
    {
        // A null device is the expected result; one that does come up is shut down at once so that
        // the step can run again.
        if (InitializeGfxDevice(0) != nullptr)
            ShutdownGfxDevice();
    }

    BootConfigData m_SavedConfig;
    std::string m_Folder;
};

uint64_t s_ProviderValue = 0;
bool ProviderValue(void*, uint64_t* value)
{
    *value = s_ProviderValue;
    // QueryValue without a provider returns true, so false here tells the test that the callback
    // answered.
    return false;
}
bool ProviderList(void* userData, uint32_t, uint32_t* count, char* buffer)
{
    // Writes the buffer and reads userData unchecked: register it with a uint32_t behind userData
    // and query with a real buffer. The count taken from userData shows that the pointer is handed
    // back to the callback.
    buffer[0] = 'x';
    *count = *static_cast<uint32_t*>(userData);
    return false;
}

TEST_F(XRPreInitTest, QueriesWithoutAProviderAnswerTheDefaults)
{
    XRPreInit& preInit = GetXRPreInit();
    uint64_t value = 7;
    // The two value queries differ in their default: this one returns true, QueryValueFor false.
    // Both must overwrite the 7 with 0.
    EXPECT_TRUE(preInit.QueryValue(&value));
    EXPECT_EQ(value, 0u);
    value = 7;
    EXPECT_FALSE(preInit.QueryValueFor(1, 2, &value));
    EXPECT_EQ(value, 0u);

    struct Case
    {
        uint32_t capacity;
        bool buffer;
        bool countPointer;
        uint32_t count;
        char first;
    };
    // An empty list is one terminator: with room for 5, 'q' becomes '\0' and the count goes from
    // 99 to 1. With capacity 0 or no buffer the text keeps its 'q' and the count becomes 0, and a
    // null count pointer leaves 99 in place.
    const Case cases[] = {{5, true, true, 1, '\0'}, {5, true, false, 99, '\0'}, {0, true, true, 0, 'q'},
        {5, false, true, 0, 'q'}, {0, false, false, 99, 'q'}};
    for (int list = 1; list <= 2; ++list)
        for (const Case& c : cases)
        {
            char text[5] = {'q', 'q', 'q', 'q', 'q'};
            uint32_t count = 99;
            const bool answer = list == 1 ? preInit.QueryNameList1(c.capacity, c.countPointer ? &count : nullptr, c.buffer ? text : nullptr)
                                          : preInit.QueryNameList2(c.capacity, c.countPointer ? &count : nullptr, c.buffer ? text : nullptr);
            EXPECT_TRUE(answer);
            EXPECT_EQ(count, c.count) << list << " " << c.capacity;
            EXPECT_EQ(text[0], c.first) << list << " " << c.capacity;
        }
}

TEST_F(XRPreInitTest, ARegistrationReplacesAllFieldsAndNullIsIgnored)
{
    StartGraphics();
    auto* table = static_cast<XRPreInitPluginInterface*>(RegisteredPreInitTable());
    ASSERT_NE(table, nullptr);
    uint32_t listCount = 3;
    const XRPreInitProvider full = {&listCount, &ProviderValue, nullptr, &ProviderList, &ProviderList};
    table->RegisterProvider(&full);
    // Must leave the provider above in place, as the 42 and the count of 3 below prove.
    table->RegisterProvider(nullptr);
    XRPreInit& preInit = GetXRPreInit();
    s_ProviderValue = 42;
    uint64_t value = 0;
    EXPECT_FALSE(preInit.QueryValue(&value));
    EXPECT_EQ(value, 42u);
    char text[2] = {};
    uint32_t count = 0;
    EXPECT_FALSE(preInit.QueryNameList2(2, &count, text));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(text[0], 'x');

    // ProviderList would read through this null user data, so withData replaces it before a list
    // is queried.
    const XRPreInitProvider partial = {nullptr, nullptr, nullptr, nullptr, &ProviderList};
    listCount = 4;
    const XRPreInitProvider withData = {&listCount, nullptr, nullptr, nullptr, &ProviderList};
    table->RegisterProvider(&partial);
    table->RegisterProvider(&withData);
    value = 9;
    // Callbacks absent from the new provider fall back to the defaults instead of staying from the
    // first one.
    EXPECT_TRUE(preInit.QueryValue(&value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(preInit.QueryNameList1(2, &count, text));
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(preInit.QueryNameList2(2, &count, text));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(GetXRPreInitInterface(), static_cast<IXRPreInit*>(&preInit));
}

TEST_F(XRPreInitTest, WithoutTheBootKeyOnlyTheInterfaceIsRegistered)
{
    GetBootConfig().Clear();
    InstallPlugin();
    TestLogCapture log;
    StartGraphics();
    EXPECT_NE(RegisteredPreInitTable(), nullptr);
    EXPECT_FALSE(GetXRPreInit().HasLibrary());
    // The start log names the interfaces and says nothing else.
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], "XR interfaces registered: pre-init, stats, trace, input subsystem, input provider");
}

TEST_F(XRPreInitTest, TheLibraryOpensOnceItsEntryRunsOnceAndItClosesAtShutdown)
{
    const std::string path = InstallPlugin();
    GetBootConfig().SetValue("xrsdk-pre-init-library", kPluginName);
    StartGraphics();
    // The second start finds the library open; the plug-in's own counter below must still read 1.
    StartGraphics();
    uint64_t entryCalls = 0;
    EXPECT_TRUE(GetXRPreInit().QueryValue(&entryCalls));
    EXPECT_EQ(entryCalls, 1u);
    uint64_t sum = 0;
    EXPECT_TRUE(GetXRPreInit().QueryValueFor(40, 2, &sum));
    EXPECT_EQ(sum, 42u);
    EXPECT_TRUE(LibraryIsLoaded(path));

    XRPreInitStatic().Destroy();
    EXPECT_EQ(GetXRPreInitInterface(), nullptr);
    // One close has to be enough: a second reference taken by the repeated start would keep the
    // library in the process.
    EXPECT_FALSE(LibraryIsLoaded(path));
    // A new lifetime answers the defaults until the step has run again.
    uint64_t value = 5;
    EXPECT_FALSE(GetXRPreInit().QueryValueFor(40, 2, &value));
    EXPECT_EQ(value, 0u);
    StartGraphics();
    EXPECT_TRUE(GetXRPreInit().QueryValueFor(1, 2, &value));
    EXPECT_EQ(value, 3u);
}

TEST_F(XRPreInitTest, NamesOutsideThePluginsFolderAreRefused)
{
    const std::string installed = InstallPlugin();
    struct Case
    {
        std::string name;
        const char* logged;
    };
    // The first name is the full path of a file that exists, so it is the form of the name that is
    // refused and not a failed open.
    const Case cases[] = {{installed, "names no file of the data folder's Plugins directory"},
        {"Plugins/" + std::string(kPluginName), "names no file of the data folder's Plugins directory"},
        {"../Plugins/" + std::string(kPluginName), "names no file of the data folder's Plugins directory"},
        {"..", "names no file of the data folder's Plugins directory"},
        {"libMissing.so", "Plugins: Couldn't open"},
        // A name the system's library search would find must not be found elsewhere.
        {"libc.so.6", "Plugins: Couldn't open"}};
    for (const Case& c : cases)
    {
        GetBootConfig().SetValue("xrsdk-pre-init-library", c.name.c_str());
        TestLogCapture log;
        StartGraphics();
        EXPECT_FALSE(GetXRPreInit().HasLibrary()) << c.name;
        EXPECT_TRUE(log.Contains(c.logged)) << c.name;
        EXPECT_NE(RegisteredPreInitTable(), nullptr);
    }
}

// Damaged library files (cut short, random bytes, a damaged header) are refused and reported, or load
// when what was lost is not mapped; start-up goes on either way.
TEST_F(XRPreInitTest, DamagedLibraryFilesAreReportedAndSkipped)
{
    std::ifstream in(SEDGE_XR_TEST_PLUGIN, std::ios::binary);
    const std::vector<char> original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Header offsets up to 56 are indexed below, and the size is a divisor.
    ASSERT_GT(original.size(), 64u);
    std::mt19937 random(124);
    for (int round = 0; round < 36; ++round)
    {
        std::vector<char> bytes;
        // The remainder is below the full size, so a cut loses at least one byte and may leave an
        // empty file.
        if (round % 3 == 0)
            bytes.assign(original.begin(), original.begin() + random() % original.size());
        else if (round % 3 == 1)
        {
            bytes.resize(random() % 4096);
            for (char& b : bytes)
                b = static_cast<char>(random());
        }
        else
        {
            // The header's identity and the segment table's place and shape.
            bytes = original;
            const int fields[] = {0, 4, 5, 16, 18, 32, 52, 54, 56};
            // The mask lies between 1 and 255 and is never 0, so the byte really changes.
            bytes[fields[random() % 9]] ^= static_cast<char>(1 + random() % 255);
        }
        // A fresh file name each round: the loader caches what it has seen by name.
        const std::string name = "libDamaged" + std::to_string(round) + ".so";
        // The temporary stream closes at the end of the statement, so the whole file is written
        // out before the loader opens it.
        std::ofstream(m_Folder + "/Plugins/" + name, std::ios::binary).write(bytes.data(), bytes.size());
        GetBootConfig().SetValue("xrsdk-pre-init-library", name.c_str());
        TestLogCapture log;
        StartGraphics();
        // A cut that keeps every mapped segment (only the section tables go) still loads.
        const bool loaded = GetXRPreInit().HasLibrary();
        // Exactly one of the two holds: a library is held, or the failed open was logged.
        EXPECT_NE(loaded, log.Contains("Plugins: Couldn't open")) << round;
        EXPECT_TRUE(round % 3 != 1 || !loaded) << round;
        XRPreInitStatic().Destroy();
        XRPreInitStatic().Initialize();
    }
}
}
