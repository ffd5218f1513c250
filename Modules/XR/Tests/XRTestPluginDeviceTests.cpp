// The test plug-in's device through the real start-up path: the boot key names
// the plug-in, the pre-init step loads it, it connects a device described by
// the text beside it, and every listener, bridge and command runs on it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <rapidjson/document.h>

#include "Modules/XR/Tests/XRTestDevices.h"
#include "Modules/XR/VRInputSubsystem.h"
#include "Modules/XR/XRDisconnectedDeviceInfo.h"
#include "Modules/XR/XRInputDevices.h"
#include "Modules/XR/XRInputManager.h"
#include "Modules/XR/XRInputToISX.h"
#include "Modules/XR/XRInputTracking.h"
#include "Modules/XR/XRPreInit.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"

namespace
{
namespace XR = SedgeEngine::XR;

const char* const kPluginName = "libSedgeXRTestPlugin.so";
std::string s_Console;
std::string s_Tracking;

// Appends each traced line to s_Console, where the tests search for it. vsnprintf cuts a line at
// 2047 characters.
int CaptureConsole(int, const char* format, va_list args)
{
    char line[2048];
    vsnprintf(line, sizeof(line), format, args);
    s_Console += line;
    return 0;
}

// Puts the test's own player settings, input manager and plug-in folder in place and gives the
// saved managers back afterwards. A test may write a device text, then calls StartGraphics to load
// the plug-in, and has to call Unload before it can load it with another text.
class XRTestPluginDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartXRScripts();
        InitializeEngineNoGraphics();
        m_SavedConfig = GetBootConfig();
        m_Folder = ScratchFolder();
        std::filesystem::create_directories(m_Folder + "/Plugins");
        std::filesystem::copy_file(SEDGE_XR_TEST_PLUGIN, m_Folder + "/Plugins/" + kPluginName);
        SetXRPluginFolder(m_Folder.c_str());
        GetBootConfig().SetValue("xrsdk-pre-init-library", kPluginName);
        m_SavedSettings = ManagerInstanceAt(kPlayerSettings);
        m_Settings = Object::Produce<PlayerSettings>();
        m_Settings->enableNativePlatformBackendsForNewInputSystem = true;
        SetManagerInstance(kPlayerSettings, m_Settings);
        m_SavedInput = ManagerInstanceAt(kInputManager);
        m_Input = Object::Produce<InputManager>();
        SetManagerInstance(kInputManager, m_Input);
        ResetNativeInputEventRegistry();
        Restart();
        SetConsoleHook(&CaptureConsole);
        s_Console.clear();
        XR::InputTracking::add_nodeAdded(m_Added);
    }
    void TearDown() override
    {
        // The handler and the hook go first, so the unloading below adds nothing to the captured
        // text.
        XR::InputTracking::remove_nodeAdded(m_Added);
        SetConsoleHook(nullptr);
        Unload();
        Restart();
        SetXRPluginFolder(nullptr);
        GetBootConfig() = m_SavedConfig;
        ResetNativeInputEventRegistry();
        // The saved manager is put back before the test's object is deleted, so the slot never
        // holds a deleted one.
        SetManagerInstance(kPlayerSettings, m_SavedSettings);
        DeleteObjectAndUnregister(m_Settings);
        SetManagerInstance(kInputManager, m_SavedInput);
        DeleteObjectAndUnregister(m_Input);
    }
    // Every XR input service anew, as at engine start.
    static void Restart()
    {
        // Torn down in the exact reverse of the start order below. The registry goes last and
        // comes back first, because the devices the others follow live in it.
        XRPreInitStatic().Destroy();
        VRInputSubsystemStatic().Destroy();
        XRInputToISXStatic().Destroy();
        XRInputManagerStatic().Destroy();
        XRInputTrackingStatic().Destroy();
        XRInputDevicesStatic().Destroy();
        XRDisconnectedDeviceInfoStatic().Destroy();
        XRInputSubsystemRegistryStatic().Destroy();
        XRInputSubsystemRegistry::Instance();
        XRDisconnectedDeviceInfoStatic().Initialize();
        XRInputDevicesStatic().Initialize();
        XRInputTrackingStatic().Initialize();
        XRInputManagerStatic().Initialize();
        XRInputToISXStatic().Initialize();
        VRInputSubsystemStatic().Initialize();
        XRPreInitStatic().Initialize();
    }
    // The graphics start-up runs the pre-init step.
    static void StartGraphics()
    {
        if (InitializeGfxDevice(0) != nullptr)
            ShutdownGfxDevice();
    }
    void Describe(const std::string& text)
    {
        // Replaces the earlier text. The temporary stream closes with the statement, so the file
        // is complete when StartGraphics has the plug-in read it.
        std::ofstream(m_Folder + "/Plugins/SedgeTestXRDevice.txt", std::ios::binary).write(text.data(), std::streamsize(text.size()));
    }
    // The plug-in's device goes before the plug-in does: its haptics record lives in the plug-in.
    void Unload()
    {
        const std::string path = m_Folder + "/Plugins/" + kPluginName;
        // RTLD_NOLOAD finds the plug-in only if it is already open and adds a reference, which
        // keeps its code mapped while disconnect runs. dlclose gives that reference back, and
        // destroying the pre-init service gives up its own. With no plug-in loaded, as in TearDown
        // after a test's own Unload, the disconnect is skipped.
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD))
        {
            if (auto disconnect = reinterpret_cast<void (*)()>(dlsym(handle, "SedgeTestXRPluginDisconnect")))
                disconnect();
            dlclose(handle);
        }
        XRPreInitStatic().Destroy();
        XRPreInitStatic().Initialize();
    }
    static XRConnectedDevice* Device()
    {
        // The tests connect one device at a time, so the first id is the one. The pointer is good
        // only until that device disconnects.
        const auto& ids = XRInputSubsystemRegistry::Instance().GetConnectedDevices();
        return ids.empty() ? nullptr : XRInputSubsystemRegistry::Instance().GetDevice(ids[0]);
    }
    static void Frame()
    {
        XRInputSubsystemRegistry::Instance().Update(kXRInputUpdateEarly);
        XRInputSubsystemRegistry::Instance().Update(kXRInputUpdateBeforeRender);
    }

    BootConfigData m_SavedConfig;
    std::string m_Folder;
    PlayerSettings* m_Settings = nullptr;
    InputManager* m_Input = nullptr;
    Object* m_SavedSettings = nullptr;
    Object* m_SavedInput = nullptr;
    System::Action<XR::XRNodeState>* m_Added = System::Action<XR::XRNodeState>::FromLambda([](XR::XRNodeState s) {
        s_Tracking += "added " + std::to_string(int(s.get_nodeType())) + " ";
    });
};

TEST_F(XRTestPluginDeviceTest, TheBuiltInControllerReachesEveryBridge)
{
    s_Tracking.clear();
    auto* connected = System::Action<XR::InputDevice>::FromLambda([](XR::InputDevice d) {
        s_Tracking += "connected " + std::to_string(uint32_t(d.m_DeviceId)) + " ";
    });
    // Added before the plug-in loads, because the device connects during StartGraphics.
    XR::InputDevices::add_deviceConnected(connected);
    GetGlobalCallbacks().event42.Invoke();
    // No text file was written, so the plug-in describes its built-in controller.
    StartGraphics();
    XRConnectedDevice* device = Device();
    ASSERT_NE(device, nullptr) << s_Console;
    EXPECT_EQ(device->name, "Sedge Test Controller");
    EXPECT_NE(s_Console.find("[XR] test plug-in: device connected; statistic"), std::string::npos) << s_Console;
    Frame();
    // The legacy joystick: the right hand's trigger, the shared trigger axis, the stick and the primary button.
    const int32_t joystick = InputDeviceNameRegistryFindOrAdd("Sedge Test Controller") + 1;
    EXPECT_EQ(m_Input->GetJoystickAxis(joystick, 9), 0.5f);
    EXPECT_EQ(m_Input->GetJoystickAxis(joystick, 2), 0.5f);
    EXPECT_EQ(m_Input->GetJoystickAxis(joystick, 3), 0.25f);
    EXPECT_EQ(m_Input->GetJoystickAxis(joystick, 4), -0.5f);
    EXPECT_TRUE(m_Input->GetKey(JoystickButtonKeyCode(joystick, 0)));
    // The same button also shows under number 0, which the + 1 above keeps free of a single
    // device.
    EXPECT_TRUE(m_Input->GetKey(JoystickButtonKeyCode(0, 0)));
    // The input system's device: its description and a state event of the values.
    ASSERT_EQ(XRInputToISXStatic()->GetDevices().size(), 1u);
    const XRToISXDevice& bridged = *XRInputToISXStatic()->GetDevices()[0];
    // The event carries 24 bytes before the device state, which must follow byte for byte.
    EXPECT_EQ(std::memcmp(bridged.GetStateEvent().data() + 24, device->state.data(), device->state.size()), 0);
    EXPECT_NE(XRDeviceDescriptionJSON(*device).find("\"product\":\"Sedge Test Controller\""), std::string::npos);
    // The connection and the right hand's tracked node, reported to scripts.
    XR::InputDevices::remove_deviceConnected(connected);
    // The 1 is the device id and the 5 the node type; the order shows that the connection handler
    // ran before the node was added.
    EXPECT_EQ(s_Tracking, "connected 1 added 5 ");
    ASSERT_EQ(XRInputTrackingStatic()->GetNodes().size(), 1u);
    EXPECT_TRUE(XRInputTrackingStatic()->GetNodes()[0].tracked);
    // A haptic command through the input system reaches the plug-in.
    const float impulse[3] = {0.0f, 0.5f, 0.1f};
    uint8_t payload[12];
    std::memcpy(payload, impulse, 12);
    EXPECT_EQ(SendInputDeviceCommand(bridged.GetInputSystemId(), kXRHapticImpulseCommand, payload, 12), 1);
    EXPECT_NE(s_Console.find("[XR] test plug-in: haptic impulse on device 1 channel 0 amplitude 0.50 for 0.10 s"), std::string::npos)
        << s_Console;
    // Removed, it is recorded as disconnected.
    const uint64_t id = device->deviceId;
    // The device pointer must not be used after this, hence the id copied just before.
    Unload();
    EXPECT_EQ(Device(), nullptr);
    ASSERT_NE(XRDisconnectedDeviceInfoStatic()->Find(id), nullptr);
    EXPECT_EQ(XRDisconnectedDeviceInfoStatic()->Find(id)->name, "Sedge Test Controller");
    EXPECT_TRUE(XRInputManagerStatic()->GetControllers().empty());
    EXPECT_TRUE(XRInputToISXStatic()->GetDevices().empty());
    EXPECT_NE(s_Console.find("[XR] test plug-in: device disconnected"), std::string::npos);
}

TEST_F(XRTestPluginDeviceTest, DescriptionsAreReadLineByLine)
{
    struct Case
    {
        const char* text;
        const char* name; // null: no device
        size_t features;
        const char* traced;
    };
    // The second case shows that a bad feature line costs only itself: type 0 and a custom size of
    // 200 add nothing and Grip remains. Without a name line the device connects under an empty
    // name. The last case has 33 features of 128 bytes, 4224 in all, and no device results.
    const Case cases[] = {
        {"name Wand\nrole 2\nfeature Trigger 3 Trigger\n", "Wand", 1, "device connected"},
        {"name Wand\nfeature Trigger 0\ncustom Blob 200\nfeature Grip 1 Grip\n", "Wand", 1, "device connected"},
        {"name Wand\nrole 99\nwhat is this\n", "Wand", 0, "description line 3 not understood"},
        {"role 1\nfeature X 1\n", "", 1, "device connected"},
        // Features past the state limit: refused whole.
        {"name Big\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\n"
         "custom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\n"
         "custom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\n"
         "custom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\ncustom A 128\n"
         "custom A 128\n",
            nullptr, 0, "the device description was refused"},
    };
    for (const Case& c : cases)
    {
        s_Console.clear();
        Describe(c.text);
        StartGraphics();
        XRConnectedDevice* device = Device();
        EXPECT_EQ(device != nullptr, c.name != nullptr) << c.text;
        // The second condition keeps a device that should not exist from being compared with a
        // null name.
        if (device != nullptr && c.name != nullptr)
        {
            EXPECT_EQ(device->name, c.name);
            EXPECT_EQ(device->features.size(), c.features) << c.text;
        }
        EXPECT_NE(s_Console.find(c.traced), std::string::npos) << c.text << s_Console;
        // The plug-in reads its text when it loads, so each case needs it gone first.
        Unload();
        EXPECT_EQ(Device(), nullptr);
    }
}

// Damaged descriptions (cut, random bytes, lines repeated, numbers and names
// pushed to their limits): the device is refused with a trace or connects with a
// state that holds every feature and a description that is valid JSON, and every
// bridge runs on it.
TEST_F(XRTestPluginDeviceTest, DamagedDescriptionsAreRefusedOrConnectWhole)
{
    const std::string base =
        "name Sedge Test Controller\nrole 3\nmanufacturer Sedge\nserial TC-0001\nfeature Trigger 3 Trigger\n"
        "feature Stick 4 Primary2DAxis\nfeature Primary 1 PrimaryButton\nfeature Rotation 6 DeviceRotation\n"
        "feature Tracked 1 IsTracked\ncustom Blob 12\nhaptics 1 320\n";
    const std::string longName(200, 'n');
    std::string tooLarge;
    for (int i = 0; i < 33; ++i)
        tooLarge += "custom Blob 128\n";
    // The numbers sit on both sides of a limit: 4294967295 is the largest 32-bit value and
    // 4294967296 one more, 128 the custom size used above and 129 one more. The bytes ff fe are
    // not valid UTF-8, and a quote with a backslash breaks the JSON unless escaped.
    const std::string pieces[] = {"4294967295", "4294967296", "0", "-1", "128", "129", "\xff\xfe", "\"\\", "\n", " ", "feature ",
        "custom ", "haptics 4294967295 4294967295\n", "role 7\n", "name ", longName, tooLarge};
    // A fixed seed, so a failing round number can be run again with the same text.
    std::mt19937 random(124);
    GetGlobalCallbacks().event42.Invoke();
    for (int round = 0; round < 40; ++round)
    {
        std::string text = base;
        const int damages = 1 + int(random() % 6);
        for (int d = 0; d < damages; ++d)
        {
            // The + 1 allows a position at the very end, which resize, insert and substr accept,
            // and avoids a division by zero once the text is cut to nothing.
            const size_t at = random() % (text.size() + 1);
            switch (random() % 4)
            {
                case 0: text.resize(at); break;
                case 1: text.insert(at, 1, char(random())); break;
                case 2: text.insert(at, pieces[random() % std::size(pieces)]); break;
                default: text.insert(at, text.substr(at, random() % 64)); break;
            }
        }
        s_Console.clear();
        Describe(text);
        StartGraphics();
        XRConnectedDevice* device = Device();
        const bool connected = s_Console.find("device connected") != std::string::npos;
        const bool refused = s_Console.find("was refused") != std::string::npos;
        EXPECT_EQ(device != nullptr, connected) << round << s_Console;
        EXPECT_NE(connected, refused) << round << s_Console;
        if (device != nullptr)
        {
            size_t end = 0;
            for (size_t i = 0; i < device->features.size(); ++i)
                end = std::max<size_t>(end, device->featureOffsets[i] + XRFeatureValueSize(device->features[i]));
            // end is the furthest byte a feature reaches. Equality means that no value runs past
            // the state and nothing is left over at its end; with no features both are 0.
            EXPECT_EQ(end, device->state.size()) << round;
            rapidjson::Document json;
            json.Parse(XRDeviceDescriptionJSON(*device).c_str());
            EXPECT_FALSE(json.HasParseError()) << round;
            Frame();
            // Zeroed payloads: 20 bytes for the capabilities query, the whole 4104 for the other
            // commands. The results are not compared; the calls only have to come back.
            uint8_t payload[4104] = {};
            for (uint32_t code : {kXRHapticCapabilitiesCommand, kXRHapticImpulseCommand, kXRHapticStateCommand, kXRHapticBufferCommand,
                     kXRHapticStopCommand})
                XRInputSubsystemRegistry::Instance().SendDeviceCommand(code, device->deviceId, payload,
                    code == kXRHapticCapabilitiesCommand ? 20 : sizeof(payload));
        }
        Unload();
        EXPECT_EQ(Device(), nullptr) << round;
    }
}
}
