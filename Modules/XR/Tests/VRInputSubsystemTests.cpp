/*
 * Drives VR input subsystems, the descriptor registry and the XR profiler markers, and compares
 * the results with tables of expected values. The fixture gives each of its tests an empty device
 * registry, and fake provider functions such as SendImpulse, placed in a Record, append what they
 * receive to s_Calls. Command packs words into a byte buffer, sends it to the subsystem and can
 * hand the bytes back, so a test sees both result code and reply. In the haptic and descriptor
 * tables, rows build on the state left by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Modules/XR/Tests/XRTestDevices.h"
#include "Modules/XR/VRInputSubsystem.h"
#include "Modules/XR/XRInputSubsystemDescriptors.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/PluginInterface/PluginInterface.h"
#include "Runtime/Profiler/ProfilerMarker.h"

namespace
{
std::string s_Calls;

// std::to_string prints a float with six decimals, so amplitude 0.5 and duration 0.01 on channel 1
// of device 1 become "impulse 1/1/0.500000/0.010000 ", the exact text the table expects.
bool SendImpulse(int32_t device, int32_t channel, float amplitude, float duration)
{
    s_Calls += "impulse " + std::to_string(device) + "/" + std::to_string(channel) + "/" + std::to_string(amplitude) + "/" +
               std::to_string(duration) + " ";
    return true;
}
// Leaves no mark in s_Calls, so the buffer rows are judged by the samples held in the channel
// instead.
bool SendBuffer() { return true; }
void StopHaptics(int32_t device) { s_Calls += "stop " + std::to_string(device) + " "; }
bool GetCapabilities(int32_t, XRHapticCapabilities* c)
{
    *c = XRHapticCapabilities{2, true, true, 0, 1000, 256, 0};
    return true;
}
void Recenter(uint32_t what, uint64_t id) { s_Calls += "recenter " + std::to_string(what) + "@" + std::to_string(id) + " "; }

// Plays a provider's function table. Entries start as null, which marks a function the provider
// lacks; a test fills only the slots it needs.
struct Record
{
    void* entries[kXRHapticsRecordSize] = {};
};

// Two features are enough to check offsets: a 4-byte axis at offset 0, then a 1-byte button at
// offset 4, 5 bytes of state in all.
SedgeXRInputDeviceDefinition Definition(const char* name)
{
    SedgeXRInputDeviceDefinition d;
    d.SetName(name);
    d.AddFeatureWithUsage("Trigger", kXRInputFeatureAxis1D, "Trigger");
    d.AddFeatureWithUsage("Primary", kXRInputFeatureBinary, "PrimaryButton");
    return d;
}

class XRVRInputSubsystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Calls.clear();
        XRInputSubsystemRegistryStatic().Destroy();
        XRInputSubsystemRegistry::Instance();
    }
    void TearDown() override
    {
        XRInputSubsystemRegistryStatic().Destroy();
        XRInputSubsystemRegistry::Instance();
    }
    // Device 1 has two haptic channels with impulses and buffers; device 2 has no haptics.
    void AddDevices(VRInputSubsystem& subsystem, void* const* haptics)
    {
        subsystem.AddDevice(1, Definition("Hand"));
        subsystem.AddDevice(2, Definition("Other"));
        subsystem.SetHapticsProvider(haptics);
        // The 7 and the 9 differ from what GetCapabilities gives, so reading them back shows that
        // the reply comes from here. The 256 given as maximum buffer size is reported as 4096.
        subsystem.SetHaptics(1, XRHapticCapabilities{2, true, true, 7, 1000, 256, 9});
    }
    // Sends the words as the start of a zeroed buffer. The size is passed apart from them, so a
    // row can claim a length too short for its content. out, when given, must have room for 20
    // bytes, because that many are copied whatever the size is.
    static int32_t Command(VRInputSubsystem& s, uint32_t code, int32_t device, std::initializer_list<uint32_t> words, uint32_t size,
        uint8_t* out = nullptr)
    {
        uint8_t buffer[4104] = {};
        size_t at = 0;
        for (uint32_t w : words)
        {
            std::memcpy(buffer + at, &w, 4);
            at += 4;
        }
        // The device number fills the low half of the 64-bit id and 1 the high half. The cast to
        // uint32_t keeps a negative number from spreading its sign into the high half.
        const int32_t result = s.SendDeviceCommand(code, (uint64_t(1) << 32) | uint32_t(device), buffer, size);
        if (out != nullptr)
            std::memcpy(out, buffer, 20);
        return result;
    }
    // Commands carry floats as raw 32-bit words. Copying the bytes keeps that pattern, while a
    // plain cast of 0.5f would give 0.
    static uint32_t Bits(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }
    // Shows a channel as text, for example "1,2,3, pending 3 at 0". The device must have been
    // given haptics and the channel must exist, since the lookup result is used directly.
    static std::string Channel(const VRInputSubsystem& s, int32_t device, size_t channel)
    {
        const XRHapticChannel& c = s.GetHaptics()->devices.find(device)->second.channels[channel];
        std::string bytes;
        for (uint8_t b : c.samples)
            bytes += std::to_string(b) + ",";
        return bytes + " pending " + std::to_string(c.pending) + " at " + std::to_string(c.position);
    }
};

TEST_F(XRVRInputSubsystemTest, DevicesGetIdsOfTheSubsystemAndAStateOfTheirFeatures)
{
    VRInputSubsystem subsystem;
    XRConnectedDevice* hand = subsystem.AddDevice(7, Definition("Hand"));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(subsystem.AddDevice(7, Definition("Again")), nullptr);
    const uint64_t id = hand->deviceId;
    EXPECT_EQ(XRInputSubsystemRegistry::Instance().GetDevice(id), hand);
    EXPECT_EQ(uint32_t(id), 7u);
    EXPECT_EQ(subsystem.GetDevice(7), hand); // the low half alone finds it
    EXPECT_EQ(hand->state.size(), 5u);
    EXPECT_EQ(hand->featureOffsets[1], 4u);
    ASSERT_EQ(subsystem.GetDeviceIds().size(), 1u);
    EXPECT_EQ(subsystem.GetDeviceIds()[0], 7u);
    // A state past the limit is refused.
    SedgeXRInputDeviceDefinition big;
    big.SetName("Big");
    // 40 blobs of 128 bytes make 5120 bytes of state.
    for (int i = 0; i < 40; ++i)
        big.AddCustomFeature("Blob", 128);
    EXPECT_EQ(subsystem.AddDevice(8, big), nullptr);
    EXPECT_TRUE(subsystem.RemoveDevice(7));
    EXPECT_FALSE(subsystem.RemoveDevice(7));
    EXPECT_TRUE(XRInputSubsystemRegistry::Instance().GetConnectedDevices().empty());
}

TEST_F(XRVRInputSubsystemTest, UpdatesReportTheDevicesWhenInputIsSwitched)
{
    VRInputSubsystem subsystem;
    subsystem.AddDevice(1, Definition("A"));
    subsystem.AddDevice(2, Definition("B"));
    XRInputSubsystemRegistry& registry = XRInputSubsystemRegistry::Instance();
    struct Case
    {
        bool enabled;
        size_t connected;
    };
    // The repeated false checks that switching off twice changes nothing, the last row that both
    // devices come back without being added again.
    const Case cases[] = {{true, 2}, {false, 0}, {false, 0}, {true, 2}};
    for (const Case& c : cases)
    {
        registry.SetInputEnabled(c.enabled);
        registry.Update(kXRInputUpdateEarly);
        EXPECT_EQ(registry.GetConnectedDevices().size(), c.connected) << c.enabled;
        EXPECT_EQ(subsystem.IsInputEnabled(), c.enabled);
    }
}

TEST_F(XRVRInputSubsystemTest, HapticCommands)
{
    Record impulses, buffers, none;
    impulses.entries[kXRHapticsSendImpulse] = reinterpret_cast<void*>(&SendImpulse);
    impulses.entries[kXRHapticsStop] = reinterpret_cast<void*>(&StopHaptics);
    buffers.entries[kXRHapticsSendBuffer] = reinterpret_cast<void*>(&SendBuffer);
    buffers.entries[kXRHapticsGetCapabilities] = reinterpret_cast<void*>(&GetCapabilities);
    struct Case
    {
        void* const* record;
        uint32_t code;
        int32_t device;
        // The braced lists live as long as the cases array, so the loop can read them; a Case
        // copied elsewhere would not keep its words alive.
        std::initializer_list<uint32_t> words;
        uint32_t size;
        int32_t result;
        const char* calls;
        const char* channel0; // after the command; null: not checked
    };
    // At the 1000 Hz set by AddDevices, 0.01 s is 10 samples, and 0.5 of 255 is 127.5, stored as
    // 127. That gives the ten 127s of the buffer rows.
    const float half = 0.5f, tenth = 0.01f, negative = -1.0f;
    // The rows share one subsystem, so channel 0 keeps its samples between them. Channels count
    // from 0, so 2 is past the end. A count of 4097 gives result 2 and a count of 0 succeeds, both
    // without touching the samples. The word 0x00030201 is the bytes 1, 2, 3 in little-endian
    // memory; they overwrite the first three samples, the other seven stay, and only 3 are
    // pending. A size of 10 is too short for 8 bytes of header plus 3 samples.
    const Case cases[] = {
        {impulses.entries, kXRHapticImpulseCommand, 1, {1, Bits(half), Bits(tenth)}, 12, 0, "impulse 1/1/0.500000/0.010000 ", nullptr},
        // Ignored, yet handled.
        {impulses.entries, kXRHapticImpulseCommand, 1, {0, Bits(negative), Bits(tenth)}, 12, 0, "", nullptr},
        {impulses.entries, kXRHapticImpulseCommand, 1, {0, Bits(half), Bits(negative)}, 12, 0, "", nullptr},
        {impulses.entries, kXRHapticImpulseCommand, 1, {2, Bits(half), Bits(tenth)}, 12, 0, "", nullptr},
        {impulses.entries, kXRHapticImpulseCommand, 2, {0, Bits(half), Bits(tenth)}, 12, 1, "", nullptr},
        {impulses.entries, kXRHapticImpulseCommand, 1, {0, Bits(half)}, 8, 1, "", nullptr},
        // Without the provider's impulse: the samples of rate x duration at the amplitude.
        {buffers.entries, kXRHapticImpulseCommand, 1, {0, Bits(half), Bits(tenth)}, 12, 0, "",
            "127,127,127,127,127,127,127,127,127,127, pending 10 at 0"},
        {buffers.entries, kXRHapticBufferCommand, 1, {0, 4097}, 4104, 2, "", "127,127,127,127,127,127,127,127,127,127, pending 10 at 0"},
        {buffers.entries, kXRHapticBufferCommand, 1, {0, 0}, 4104, 0, "", "127,127,127,127,127,127,127,127,127,127, pending 10 at 0"},
        {buffers.entries, kXRHapticBufferCommand, 1, {0, 3, 0x00030201}, 4104, 0, "", "1,2,3,127,127,127,127,127,127,127, pending 3 at 0"},
        // A count past the caller's buffer is refused.
        {buffers.entries, kXRHapticBufferCommand, 1, {0, 3}, 10, 1, "", "1,2,3,127,127,127,127,127,127,127, pending 3 at 0"},
        {buffers.entries, kXRHapticBufferCommand, 2, {0, 3}, 4104, 1, "", nullptr},
        {impulses.entries, kXRHapticStopCommand, 1, {}, 0, 0, "stop 1 ", nullptr},
        {none.entries, kXRHapticStopCommand, 1, {}, 0, 0, "", nullptr},
        {none.entries, kXRHapticCapabilitiesCommand, 1, {}, 19, 1, "", nullptr},
        {none.entries, kXRHapticCapabilitiesCommand, 2, {}, 20, 1, "", nullptr},
        {none.entries, kXRHapticStateCommand, 1, {5}, 12, 1, "", nullptr},
        {none.entries, 0x41424344, 1, {}, 0, 1, "", nullptr},
    };
    VRInputSubsystem subsystem;
    AddDevices(subsystem, impulses.entries);
    for (const Case& c : cases)
    {
        s_Calls.clear();
        subsystem.SetHapticsProvider(c.record);
        EXPECT_EQ(Command(subsystem, c.code, c.device, c.words, c.size), c.result) << std::hex << c.code << " " << c.size;
        EXPECT_EQ(s_Calls, c.calls) << std::hex << c.code;
        if (c.channel0 != nullptr)
        {
            EXPECT_EQ(Channel(subsystem, 1, 0), c.channel0) << std::hex << c.code;
        }
    }
    uint8_t out[20];
    ASSERT_EQ(Command(subsystem, kXRHapticCapabilitiesCommand, 1, {}, 20, out), 0);
    XRHapticCapabilities capabilities;
    std::memcpy(&capabilities, out, 20);
    EXPECT_EQ(capabilities.numChannels, 2u);
    EXPECT_EQ(capabilities.reserved, 7);
    EXPECT_EQ(capabilities.bufferFrequencyHz, 1000u);
    EXPECT_EQ(capabilities.bufferMaxSize, 4096u);
    EXPECT_EQ(capabilities.bufferOptimalSize, 9u);
    ASSERT_EQ(Command(subsystem, kXRHapticStateCommand, 1, {0}, 12, out), 0);
    uint32_t position, length;
    std::memcpy(&position, out + 4, 4);
    std::memcpy(&length, out + 8, 4);
    EXPECT_EQ(position, 0u);
    // Ten is the number of samples the channel stores, not the 3 of the last accepted buffer
    // command.
    EXPECT_EQ(length, 10u);
}

TEST_F(XRVRInputSubsystemTest, WithoutHapticsOrProviderEveryCommandFails)
{
    VRInputSubsystem subsystem;
    subsystem.AddDevice(1, Definition("Hand"));
    for (uint32_t code : {kXRHapticCapabilitiesCommand, kXRHapticImpulseCommand, kXRHapticStateCommand, kXRHapticStopCommand,
             kXRHapticBufferCommand, kXRRecenterCommand})
        EXPECT_EQ(Command(subsystem, code, 1, {0, 1, 1}, code == kXRHapticCapabilitiesCommand ? 20 : 4104), 1) << std::hex << code;
    Record provider;
    provider.entries[kXRProviderRecenter] = reinterpret_cast<void*>(&Recenter);
    subsystem.SetProvider(provider.entries);
    EXPECT_EQ(Command(subsystem, kXRRecenterCommand, 1, {}, 0), 0);
    // The provider gets the whole 64-bit id, here 4294967297, not just the device number.
    EXPECT_EQ(s_Calls, "recenter 15@" + std::to_string((uint64_t(1) << 32) | 1) + " ");
}

TEST(XRInputSubsystemDescriptors, OnlyEnabledDevicesAreKeptTheLaterOfOneIdLast)
{
    InitializeEngineNoGraphics();
    Object* saved = ManagerInstanceAt(kBuildSettings);
    BuildSettings* settings = Object::Produce<BuildSettings>();
    settings->enabledVRDevices.push_back(core::string("MockHMD"));
    settings->enabledVRDevices.push_back(core::string("oculus"));
    SetManagerInstance(kBuildSettings, settings);
    XRInputSubsystemDescriptorRegistryStatic().Destroy();
    XRInputSubsystemDescriptorRegistryStatic().Initialize();
    auto* plugin = static_cast<XRInputSubsystemPluginInterface*>(
        PluginInterfaceRegistryInstance()->GetInterfaceSplit(kXRInputSubsystemGUIDHigh, kXRInputSubsystemGUIDLow));
    ASSERT_NE(plugin, nullptr);
    struct Case
    {
        const char* id;
        char mark;
        const char* kept; // id:mark of every descriptor, in order
    };
    // Ids match a whole enabled name without regard to case: OpenVR is not enabled and mock is
    // only part of a name, so both are dropped. MOCKHMD equals mockhmd, so it replaces that entry
    // and goes to the end.
    const Case cases[] = {
        {"mockhmd", 'a', "mockhmd:a "},
        {"OpenVR", 'b', "mockhmd:a "},
        {"Oculus", 'c', "mockhmd:a Oculus:c "},
        {"MOCKHMD", 'd', "Oculus:c MOCKHMD:d "},
        {"mock", 'e', "Oculus:c MOCKHMD:d "},
    };
    for (const Case& c : cases)
    {
        XRInputSubsystemDescriptor d{};
        std::strcpy(d.bytes, c.id);
        // A byte far from the id tells two descriptors of one id apart. d ends with each pass, yet
        // earlier marks are still read in later ones, so the registry must hold copies.
        d.bytes[863] = c.mark;
        plugin->RegisterDescriptor(&d);
        std::string kept;
        for (const XRInputSubsystemDescriptor& k : XRInputSubsystemDescriptorRegistryStatic()->GetDescriptors())
            kept += std::string(k.GetId()) + ":" + k.bytes[863] + " ";
        EXPECT_EQ(kept, c.kept) << c.id;
    }
    // An id with no end is refused.
    XRInputSubsystemDescriptor unterminated;
    std::memset(unterminated.bytes, 'M', sizeof(unterminated.bytes));
    plugin->RegisterDescriptor(&unterminated);
    plugin->RegisterDescriptor(nullptr);
    EXPECT_EQ(XRInputSubsystemDescriptorRegistryStatic()->GetDescriptors().size(), 2u);
    EXPECT_EQ(plugin->QueryVRDevice(), nullptr);
    // The old settings go back before the test object is deleted, so the manager slot does not
    // point at a deleted object.
    SetManagerInstance(kBuildSettings, saved);
    DeleteObjectAndUnregister(settings);
}

TEST(XRProfilerMarkers, ExistWithTheirCategories)
{
    struct Case
    {
        const char* name;
        uint16_t category;
    };
    const Case cases[] = {{"XR.WaitForGPU", 18}, {"XR.CheckForDevice", 22}, {"XR.UpdateInput", 22}, {"XR.Blit", 22},
        {"XR.SetRenderTarget", 22}, {"XR.DeviceSDK", 22}, {"XR.MirrorToGameView", 22}, {"XR.BlitDepth", 22}};
    for (const Case& c : cases)
    {
        const NativeProfilerMarker* found = nullptr;
        // Markers form one global linked list, and the test makes none itself: each must already
        // be linked in. The walk goes on after a match, so the last marker of a name is the one
        // checked.
        for (const NativeProfilerMarker* m = NativeProfilerMarker::GetFirstMarker(); m != nullptr; m = m->GetNextInGlobalList())
            if (std::strcmp(m->GetName(), c.name) == 0)
                found = m;
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->GetCategory(), c.category) << c.name;
        EXPECT_EQ(found->GetFlags(), 8) << c.name;
    }
}
}
