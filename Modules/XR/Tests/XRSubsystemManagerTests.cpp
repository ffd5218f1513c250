/*
 * Checks the order in which the XR subsystem manager takes down what was added to it. The traced
 * types append a mark to s_Trace when they are stopped, notified or destroyed, so one string
 * comparison covers the whole sequence. The second test follows the script-side lists instead,
 * with a listener that reads their sizes in the middle of the shutdown. Both destroy the manager
 * before filling it and leave a new one behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "Modules/XR/Tests/XRTestDevices.h"
#include "Modules/XR/XRSubsystemManager.h"
#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
std::string s_Trace;

struct TracedObject : XRSubsystemObject
{
    explicit TracedObject(char mark) : mark(mark) {}
    ~TracedObject() override { s_Trace += mark; }
    char mark;
};

// Lives on the test's stack: the manager calls it but does not own it.
struct TracedListener : IXRSubsystemShutdownListener
{
    explicit TracedListener(char mark) : mark(mark) {}
    void OnSubsystemManagerShutdown() override { s_Trace += mark; }
    char mark;
};

// Leaves two marks: the lower-case letter when stopped, the capital when destroyed ('b' - 'a' +
// 'A' is 'B'). A '?' appears in place of the capital if the registration still holds its pointer.
struct TracedInstance : XRSubsystemInstance
{
    explicit TracedInstance(char mark) : mark(mark) {}
    ~TracedInstance() override
    {
        // Its owner's record is already cleared when it goes.
        s_Trace += registration != nullptr && registration->pointer == nullptr ? char(mark - 'a' + 'A') : '?';
    }
    void Stop() override { s_Trace += mark; }
    char mark;
};

TEST(XRSubsystemManager, ShutdownTakesEverythingDownInItsOrder)
{
    XRSubsystemManagerStatic().Destroy();
    XRSubsystemManager& manager = GetXRSubsystemManager();
    // Each record points at itself merely to be non-null, so that the clearing can be seen.
    XRSubsystemRegistration records[2] = {{&records[0], 1}, {&records[1], 1}};
    TracedListener first('1'), second('2');
    const char instances[] = "ab";
    for (int i = 0; i < 2; ++i)
    {
        TracedInstance* instance = SEDGE_NEW(TracedInstance, kMemVR)(instances[i]);
        instance->registration = &records[i];
        manager.AddInstance(instance);
    }
    // Must be ignored; the trace below has no place for it.
    manager.AddInstance(nullptr);
    manager.AddShutdownListener(&first);
    manager.AddShutdownListener(&second);
    manager.AddDescriptor(SEDGE_NEW(XRSubsystemDescriptorRecord, kMemVR)());
    manager.AddDescriptorObject(SEDGE_NEW(TracedObject, kMemVR)('d'));
    manager.AddLateObject(SEDGE_NEW(TracedObject, kMemVR)('L'));
    manager.AddLateObject(SEDGE_NEW(TracedObject, kMemVR)('M'));
    manager.SetStarted(true);
    s_Trace.clear();
    XRSubsystemManagerStatic().Destroy();
    // Every instance stopped before any is destroyed; listeners, descriptor objects, then the late objects.
    EXPECT_EQ(s_Trace, "abAB12dLM");
    EXPECT_EQ(records[0].count, 0u);
    EXPECT_EQ(records[1].pointer, nullptr);
    // With nothing added (as at every shutdown here) the manager goes quietly.
    GetXRSubsystemManager();
    s_Trace.clear();
    XRSubsystemManagerStatic().Destroy();
    EXPECT_EQ(s_Trace, "");
    GetXRSubsystemManager();
}

// The script layer's mirrors go at the manager's shutdown: the instances' before
// the shutdown listeners hear of it, the descriptors' after; with scripting
// stopped neither script method runs and the mirrors are left as they were.
TEST(XRSubsystemManager, ShutdownDropsTheScriptMirrorsInstancesFirst)
{
    namespace SE = SedgeEngine;
    using SE::Internal_SubsystemDescriptors;
    using SE::Internal_SubsystemInstances;
    StartXRScripts();
    struct MirrorWatch : IXRSubsystemShutdownListener
    {
        void OnSubsystemManagerShutdown() override
        {
            // Written as instances/descriptors, at the moment the listeners are called.
            s_Trace += std::to_string(Internal_SubsystemInstances::s_IntegratedSubsystems->get_Count()) + "/" +
                std::to_string(Internal_SubsystemDescriptors::s_IntegratedSubsystemDescriptors->get_Count()) + " ";
        }
    } watch;
    for (const bool scripting : {true, false})
    {
        SCOPED_TRACE(scripting ? "scripting runs" : "scripting stopped");
        XRSubsystemManagerStatic().Destroy();
        GetXRSubsystemManager().AddShutdownListener(&watch);
        auto* instance = sr::New<SE::IntegratedSubsystem>();
        auto* descriptor = sr::New<SE::IntegratedSubsystemDescriptor>();
        // A non-zero mark that shows later whether the shutdown cleared the pointer.
        instance->m_Ptr = descriptor->m_Ptr = 0x40;
        Internal_SubsystemInstances::s_IntegratedSubsystems = sr::New<System::Collections::Generic::List<SE::IntegratedSubsystem*>>();
        Internal_SubsystemInstances::s_IntegratedSubsystems->Add(instance);
        // A null entry has to be passed over, and it counts in the list's size.
        Internal_SubsystemInstances::s_IntegratedSubsystems->Add(nullptr);
        Internal_SubsystemDescriptors::s_IntegratedSubsystemDescriptors =
            sr::New<System::Collections::Generic::List<SE::IntegratedSubsystemDescriptor*>>();
        Internal_SubsystemDescriptors::s_IntegratedSubsystemDescriptors->Add(descriptor);
        Object* scripts = ManagerInstanceAt(kMonoManager);
        // Taking the script manager away is how the test stops scripting; it is put back right
        // after the shutdown, before the checks.
        if (!scripting)
            SetManagerInstance(kMonoManager, nullptr);
        s_Trace.clear();
        XRSubsystemManagerStatic().Destroy();
        SetManagerInstance(kMonoManager, scripts);
        // With scripting the instances are already gone and the descriptor is still there, 0/1;
        // without it both lists are whole, 2/1, the null entry included.
        EXPECT_EQ(s_Trace, scripting ? "0/1 " : "2/1 ");
        EXPECT_EQ(Internal_SubsystemDescriptors::s_IntegratedSubsystemDescriptors->get_Count(), scripting ? 0 : 1);
        EXPECT_EQ(instance->m_Ptr, scripting ? 0 : 0x40);
        EXPECT_EQ(descriptor->m_Ptr, scripting ? 0 : 0x40);
        GetXRSubsystemManager();
    }
}
}
