#pragma once
// "SedgeEngine.XRModule.dll": the script face of XR input. The engine reports
// device connections to SedgeEngine.XR.InputDevices and tracked-node changes to
// SedgeEngine.XR.InputTracking; scripts subscribe to their events.
#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace SedgeEngine
{
// Script mirrors of a native subsystem instance and descriptor: the pointer is
// the native object's, and goes to zero once the engine has taken it down.
struct IntegratedSubsystem : System::Object
{
    intptr_t m_Ptr;
};

struct IntegratedSubsystemDescriptor : System::Object
{
    intptr_t m_Ptr;
};

// The mirrors scripts hold; the engine's subsystem manager drops them at its
// shutdown, the instances' before the descriptors'.
struct Internal_SubsystemInstances : System::Object
{
    static inline System::Collections::Generic::List<IntegratedSubsystem*>* s_IntegratedSubsystems;

    // Engine-called.
    static void Internal_ClearManagedInstances();
};

struct Internal_SubsystemDescriptors : System::Object
{
    static inline System::Collections::Generic::List<IntegratedSubsystemDescriptor*>* s_IntegratedSubsystemDescriptors;

    // Engine-called.
    static void Internal_ClearManagedDescriptors();
};
}

namespace SedgeEngine::XR
{
inline constexpr char kXRModuleAssembly[] = "SedgeEngine.XRModule.dll";

// A device as scripts hold it: its id, valid once the engine has named it.
struct InputDevice
{
    uint64_t m_DeviceId;
    bool m_Initialized;

    static constexpr bool kPointerFree = true;

    bool get_isValid() const { return m_Initialized; }
};

struct InputDevices : System::Object
{
    static inline System::Action<InputDevice>* deviceConnected;
    static inline System::Action<InputDevice>* deviceDisconnected;

    static void add_deviceConnected(System::Action<InputDevice>* value);
    static void remove_deviceConnected(System::Action<InputDevice>* value);
    static void add_deviceDisconnected(System::Action<InputDevice>* value);
    static void remove_deviceDisconnected(System::Action<InputDevice>* value);

    // Engine-called.
    static void InvokeConnectionEvent(uint64_t deviceId, bool connected);
};

enum class XRNode : int32_t
{
    LeftEye = 0,
    RightEye = 1,
    CenterEye = 2,
    Head = 3,
    LeftHand = 4,
    RightHand = 5,
    GameController = 6,
    TrackingReference = 7,
    HardwareTracker = 8,
};

enum class TrackingStateEventType : int32_t
{
    NodeAdded = 0,
    NodeRemoved = 1,
    TrackingAcquired = 2,
    TrackingLost = 3,
};

// A tracked node as its events carry it.
struct XRNodeState
{
    XRNode m_Type;
    uint64_t m_UniqueID;
    bool m_Tracked;

    static constexpr bool kPointerFree = true;

    XRNode get_nodeType() const { return m_Type; }
    uint64_t get_uniqueID() const { return m_UniqueID; }
    bool get_tracked() const { return m_Tracked; }
};

struct InputTracking : System::Object
{
    static inline System::Action<XRNodeState>* trackingAcquired;
    static inline System::Action<XRNodeState>* trackingLost;
    static inline System::Action<XRNodeState>* nodeAdded;
    static inline System::Action<XRNodeState>* nodeRemoved;

    static void add_trackingAcquired(System::Action<XRNodeState>* value);
    static void remove_trackingAcquired(System::Action<XRNodeState>* value);
    static void add_trackingLost(System::Action<XRNodeState>* value);
    static void remove_trackingLost(System::Action<XRNodeState>* value);
    static void add_nodeAdded(System::Action<XRNodeState>* value);
    static void remove_nodeAdded(System::Action<XRNodeState>* value);
    static void add_nodeRemoved(System::Action<XRNodeState>* value);
    static void remove_nodeRemoved(System::Action<XRNodeState>* value);

    // Engine-called.
    static void InvokeTrackingEvent(TrackingStateEventType eventType, XRNode nodeType, uint64_t uniqueID, bool tracked);
};

void RegisterXRModule(sr::Image* image);
}
