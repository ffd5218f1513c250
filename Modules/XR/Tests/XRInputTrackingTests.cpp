/*
 * Checks how connected XR devices become tracked nodes and when scripts hear about them.
 * Connecting a device creates nodes according to its role and rotation features, and the two
 * update points compare tracking states and raise the added, removed, acquired and lost events.
 * Nothing is raised until a ready callback has run, so the fixture clears that flag before a test.
 * Recorders for the four events write to one string, which lets a test check their order across
 * events.
 */
#include <gtest/gtest.h>

#include <string>

#include "Modules/XR/Tests/XRTestDevices.h"
#include "Modules/XR/XRInputTracking.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"

namespace
{
namespace XR = SedgeEngine::XR;

std::string s_Seen;

// The mark is a template argument, so the lambda captures nothing and each mark has its own code.
// An untracked node of type 5 on device 4, when added, is written as "a5:4f ".
template<char Mark>
System::Action<XR::XRNodeState>* Recorder()
{
    return System::Action<XR::XRNodeState>::FromLambda([](XR::XRNodeState s) {
        s_Seen += std::string(1, Mark) + std::to_string(int(s.get_nodeType())) + ":" + std::to_string(s.get_uniqueID()) +
                  (s.get_tracked() ? "t " : "f ");
    });
}

// Added 'a', removed 'r', acquired 'q', lost 'l': node type, id, tracked.
class XRInputTrackingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartXRScripts();
        XRInputTrackingStatic().Destroy();
        XRInputSubsystemRegistryStatic().Destroy();
        XRInputSubsystemRegistry::Instance();
        XRInputTrackingStatic().Initialize();
        // The flag outlives a single test, so without this an earlier scene load would let reports
        // start at once.
        ClearXRTrackingReadyForTests();
        XR::InputTracking::add_nodeAdded(added);
        XR::InputTracking::add_nodeRemoved(removed);
        XR::InputTracking::add_trackingAcquired(acquired);
        XR::InputTracking::add_trackingLost(lost);
        s_Seen.clear();
    }
    void TearDown() override
    {
        // Removes the same action objects that SetUp added, which is why the fixture keeps them as
        // members.
        XR::InputTracking::remove_nodeAdded(added);
        XR::InputTracking::remove_nodeRemoved(removed);
        XR::InputTracking::remove_trackingAcquired(acquired);
        XR::InputTracking::remove_trackingLost(lost);
    }
    static void Early() { (*GetPlayerLoopSlot("EarlyUpdate/XRUpdate"))(); }
    static void BeforeRender() { SendFrameStarted(); }
    static std::string Take()
    {
        // Copies and then clears, so the next call returns just what was raised after this one.
        std::string seen = s_Seen;
        s_Seen.clear();
        return seen;
    }
    System::Action<XR::XRNodeState>* added = Recorder<'a'>();
    System::Action<XR::XRNodeState>* removed = Recorder<'r'>();
    System::Action<XR::XRNodeState>* acquired = Recorder<'q'>();
    System::Action<XR::XRNodeState>* lost = Recorder<'l'>();
};

TEST_F(XRInputTrackingTest, DevicesGetTheNodesOfTheirRoleWhoseRotationTheyHave)
{
    struct Case
    {
        uint32_t role;
        std::initializer_list<XRTestFeature> features;
        const char* names; // node names, then node types
    };
    // Role 1 makes a node for each rotation it knows, so two of them can give two Center Eye
    // nodes. Roles 2, 3 and 6 make one node from DeviceRotation, under the bare device name, and
    // the LeftEyeRotation of role 2 is ignored. Role 7 makes none.
    const Case cases[] = {
        {1, {{"CenterEyeRotation", 6}, {"CameraRotation", 6}, {"LeftEyePosition", 5}}, "Dev - Center Eye|2 Dev - Center Eye|2 "},
        {1, {{"LeftEyeRotation", 6}, {"RightEyeRotation", 6}, {"DeviceRotation", 6}},
            "Dev - Left Eye|0 Dev - Right Eye|1 Dev - Head|3 "},
        // Position alone makes no node.
        {1, {{"CenterEyePosition", 5}}, ""},
        {2, {{"DeviceRotation", 6}, {"LeftEyeRotation", 6}}, "Dev|4 "},
        {3, {{"DeviceRotation", 6}}, "Dev|5 "},
        {6, {{"DeviceRotation", 6}}, "Dev|8 "},
        {7, {{"DeviceRotation", 6}}, ""},
    };
    uint64_t id = 1;
    for (const Case& c : cases)
    {
        XRConnectedDevice device;
        MakeXRTestDevice(device, "Dev", c.role, id++, c.features);
        XRInputSubsystemRegistry::Instance().DeviceConnected(&device);
        std::string names;
        for (const XRTrackedNode& node : XRInputTrackingStatic()->GetNodes())
            names += std::string(node.name.c_str()) + "|" + std::to_string(node.nodeType) + " ";
        EXPECT_EQ(names, c.names) << "role " << c.role;
        // The device lives for one iteration, and the nodes must go with it at once, without
        // waiting for an update.
        XRInputSubsystemRegistry::Instance().DeviceDisconnected(&device);
        EXPECT_TRUE(XRInputTrackingStatic()->GetNodes().empty());
    }
}

TEST_F(XRInputTrackingTest, NodesKeepTheirDevicesFeatures)
{
    XRConnectedDevice device;
    MakeXRTestDevice(device, "Hand", 2, 7,
        {{"IsTracked", kXRInputFeatureBinary}, {"DevicePosition", 5}, {"DeviceRotation", 6}, {"DeviceAngularVelocity", 5},
            {"TrackingState", kXRInputFeatureAxis1D}});
    XRInputSubsystemRegistry::Instance().DeviceConnected(&device);
    ASSERT_EQ(XRInputTrackingStatic()->GetNodes().size(), 1u);
    const XRTrackedNode& node = XRInputTrackingStatic()->GetNodes()[0];
    // The array is indexed by kind of feature and holds the feature's place in the device, or -1
    // when it is absent. DevicePosition was added second, so slot 0 holds 1; IsTracked was added
    // first but belongs to slot 7, which holds 0.
    const int32_t expected[8] = {1, 2, -1, 3, -1, -1, 4, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(node.features[i], expected[i]) << i;
    EXPECT_EQ(node.device, &device);
    XRInputSubsystemRegistry::Instance().DeviceDisconnected(&device);
}

TEST_F(XRInputTrackingTest, EventsWaitForTheFirstSceneLoadThenGoOnceInOrder)
{
    XRConnectedDevice hmd, hand;
    // Two rotations give the headset two nodes with the same type and id, which is why its events
    // appear twice below.
    MakeXRTestDevice(hmd, "HMD", 1, 3, {{"CenterEyeRotation", 6}, {"CameraRotation", 6}});
    MakeXRTestDevice(hand, "Hand", 3, 4, {{"DeviceRotation", 6}, {"IsTracked", kXRInputFeatureBinary}});
    struct Step
    {
        void (*act)(XRConnectedDevice& hmd, XRConnectedDevice& hand);
        const char* seen;
    };
    // The steps share both devices and the reported state, so they must run in this order.
    const Step steps[] = {
        {[](XRConnectedDevice& hmd, XRConnectedDevice& hand) {
             XRInputSubsystemRegistry::Instance().DeviceConnected(&hmd);
             XRInputSubsystemRegistry::Instance().DeviceConnected(&hand);
             Early();
             BeforeRender();
         },
            ""},
        // The first scene load sets the flag; then the node without an is-tracked feature is tracked at once.
        {[](XRConnectedDevice&, XRConnectedDevice&) {
             AwakeFromLoadQueue queue;
             // All nodes are announced as added and untracked before any is acquired. The hand has
             // an is-tracked feature that still reads 0, so it gets no acquired event.
             GetGlobalCallbacks().sceneObjectsAwoken.Invoke(1, queue, 0);
             Early();
         },
            "a2:3f a2:3f a5:4f q2:3t q2:3t "},
        {[](XRConnectedDevice&, XRConnectedDevice&) { BeforeRender(); }, ""},
        // A change is reported at the first update point that sees it.
        {[](XRConnectedDevice&, XRConnectedDevice& hand) {
             SetXRTestValue(hand, "IsTracked", uint8_t(1));
             // The frame-started update reports the change, and the early update after it adds
             // nothing.
             BeforeRender();
             Early();
         },
            "q5:4t "},
        {[](XRConnectedDevice&, XRConnectedDevice& hand) {
             SetXRTestValue(hand, "IsTracked", uint8_t(0));
             Early();
         },
            "l5:4f "},
        // Untracked: removed only. Tracked: lost, then removed, both tracked.
        {[](XRConnectedDevice& hmd, XRConnectedDevice& hand) {
             // The hand was lost in the step before, so it has no second lost event. The headset's
             // nodes are handled one after the other, lost and then removed, and not in two
             // groups.
             XRInputSubsystemRegistry::Instance().DeviceDisconnected(&hand);
             XRInputSubsystemRegistry::Instance().DeviceDisconnected(&hmd);
             Early();
         },
            "r5:4f l2:3t r2:3t l2:3t r2:3t "},
    };
    for (const Step& step : steps)
    {
        step.act(hmd, hand);
        EXPECT_EQ(Take(), step.seen);
    }
}

TEST_F(XRInputTrackingTest, EitherReadyListStartsTheReports)
{
    struct Case
    {
        const char* list;
        void (*run)();
    };
    // The second case raises a different callback list, which must start the reports just as the
    // scene load does.
    const Case cases[] = {{"scene objects awoken", [] {
                               AwakeFromLoadQueue queue;
                               GetGlobalCallbacks().sceneObjectsAwoken.Invoke(1, queue, 0);
                           }},
        {"list 42", [] { GetGlobalCallbacks().event42.Invoke(); }}};
    for (const Case& c : cases)
    {
        // Without this the second case would begin with reports already started by the first, and
        // its early check for silence would fail.
        ClearXRTrackingReadyForTests();
        XRConnectedDevice hand;
        MakeXRTestDevice(hand, "Hand", 2, 8, {{"DeviceRotation", 6}});
        XRInputSubsystemRegistry::Instance().DeviceConnected(&hand);
        Early();
        EXPECT_EQ(Take(), "") << c.list;
        c.run();
        Early();
        // The hand has no is-tracked feature, so one update both adds it and reports it as
        // tracked.
        EXPECT_EQ(Take(), "a4:8f q4:8t ") << c.list;
        XRInputSubsystemRegistry::Instance().DeviceDisconnected(&hand);
        // Delivers the lost and removed events now, so they do not appear in the next case.
        Early();
        EXPECT_EQ(Take(), "l4:8t r4:8t ") << c.list;
    }
}
}
