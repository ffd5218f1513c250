/*
 * Implements the engine's entry points into the XR script classes and registers those classes with
 * the script runtime. Subscriptions go into static delegate fields; when the engine reports a
 * device or node change, the matching Invoke function picks one field, packs the arguments into a
 * small value struct and calls the delegate if there is one. At shutdown the two clear functions
 * cut the script mirrors loose from their native objects. RegisterXRModule ties it together by
 * publishing types, fields and methods under the names that scripts and the engine look up.
 */
#include "ScriptAPI/XRModule/XR.h"

#include "ScriptAPI/CoreModule/Bindings.h"

namespace SedgeEngine
{
namespace
{
// Zeroes the native pointer in each listed mirror before emptying the list. The order matters: a
// script may still hold a mirror, and once the list is cleared nothing here could reach it to
// reset its pointer. For a list of A, null, B, the pointers of A and B become 0, the null entry is
// skipped and the count drops to 0. The list object itself stays in its static field.
template<class T>
void Drop(System::Collections::Generic::List<T*>*& mirrors)
{
    // The static lists start out null, so clearing before a list was ever created does nothing.
    if (mirrors == nullptr)
        return;
    for (int32_t i = 0; i < mirrors->get_Count(); ++i)
        if (T* mirror = mirrors->get_ItemValue(i))
            mirror->m_Ptr = 0;
    mirrors->Clear();
}
}

// Both clear functions share the template because the two mirror types have an m_Ptr of their own
// and no common base that declares it.
void Internal_SubsystemInstances::Internal_ClearManagedInstances() { Drop(s_IntegratedSubsystems); }

void Internal_SubsystemDescriptors::Internal_ClearManagedDescriptors() { Drop(s_IntegratedSubsystemDescriptors); }
}

namespace SedgeEngine::XR
{
// The delegate field is static, so one subscriber list serves the whole class. A null field stands
// for no subscribers, which the Invoke function relies on.
void InputDevices::add_deviceConnected(System::Action<InputDevice>* value) { CombineIntoEvent(deviceConnected, value); }
void InputDevices::remove_deviceConnected(System::Action<InputDevice>* value) { RemoveFromEvent(deviceConnected, value); }
void InputDevices::add_deviceDisconnected(System::Action<InputDevice>* value) { CombineIntoEvent(deviceDisconnected, value); }
void InputDevices::remove_deviceDisconnected(System::Action<InputDevice>* value) { RemoveFromEvent(deviceDisconnected, value); }

// Connection and disconnection differ only in which delegate is called; the handler gets the same
// kind of device value in both cases.
void InputDevices::InvokeConnectionEvent(uint64_t deviceId, bool connected)
{
    // The flag is set to true here even for a disconnection, so get_isValid tells a handler that
    // the device has an id, not that it is still connected.
    const InputDevice device{deviceId, true};
    // The conditional picks the field first and the if then tests it, so an event without
    // subscribers is skipped. With connected false and only deviceConnected subscribed, nothing is
    // called.
    if (System::Action<InputDevice>* handlers = connected ? deviceConnected : deviceDisconnected)
        handlers->Invoke(device);
}

void InputTracking::add_trackingAcquired(System::Action<XRNodeState>* value) { CombineIntoEvent(trackingAcquired, value); }
void InputTracking::remove_trackingAcquired(System::Action<XRNodeState>* value) { RemoveFromEvent(trackingAcquired, value); }
void InputTracking::add_trackingLost(System::Action<XRNodeState>* value) { CombineIntoEvent(trackingLost, value); }
void InputTracking::remove_trackingLost(System::Action<XRNodeState>* value) { RemoveFromEvent(trackingLost, value); }
void InputTracking::add_nodeAdded(System::Action<XRNodeState>* value) { CombineIntoEvent(nodeAdded, value); }
void InputTracking::remove_nodeAdded(System::Action<XRNodeState>* value) { RemoveFromEvent(nodeAdded, value); }
void InputTracking::add_nodeRemoved(System::Action<XRNodeState>* value) { CombineIntoEvent(nodeRemoved, value); }
void InputTracking::remove_nodeRemoved(System::Action<XRNodeState>* value) { RemoveFromEvent(nodeRemoved, value); }

// Maps the event type to one of the four delegate fields and raises it with the node's state.
void InputTracking::InvokeTrackingEvent(TrackingStateEventType eventType, XRNode nodeType, uint64_t uniqueID, bool tracked)
{
    // Starting from null covers two cases with the one test below: an event nobody subscribed to,
    // and an eventType outside the four cases. A value of 7, for instance, matches no case and the
    // function returns quietly.
    System::Action<XRNodeState>* handlers = nullptr;
    switch (eventType)
    {
        case TrackingStateEventType::NodeAdded: handlers = nodeAdded; break;
        case TrackingStateEventType::NodeRemoved: handlers = nodeRemoved; break;
        case TrackingStateEventType::TrackingAcquired: handlers = trackingAcquired; break;
        case TrackingStateEventType::TrackingLost: handlers = trackingLost; break;
    }
    // The event type is not part of the state. A handler knows it only from the event it
    // subscribed to, so one handler added to both nodeAdded and nodeRemoved cannot tell them apart
    // by its argument.
    if (handlers != nullptr)
        handlers->Invoke(XRNodeState{nodeType, uniqueID, tracked});
}

// The strings are the names under which the runtime finds each member, so renaming a C++ member
// without its string, or the reverse, breaks the pairing without a compile error.
void RegisterXRModule(sr::Image* image)
{
    sr::DefineClass<IntegratedSubsystem, System::Object>(image, "SedgeEngine", "IntegratedSubsystem")
        .Field("m_Ptr", &IntegratedSubsystem::m_Ptr, sr::kFieldPrivate);
    sr::DefineClass<IntegratedSubsystemDescriptor, System::Object>(image, "SedgeEngine", "IntegratedSubsystemDescriptor")
        .Field("m_Ptr", &IntegratedSubsystemDescriptor::m_Ptr, sr::kFieldPrivate);
    using SI = Internal_SubsystemInstances;
    sr::DefineClass<SI, System::Object>(image, "SedgeEngine", "Internal_SubsystemInstances")
        .StaticField("s_IntegratedSubsystems", &SI::s_IntegratedSubsystems, sr::kFieldPrivate)
        .Method<&SI::Internal_ClearManagedInstances>("Internal_ClearManagedInstances", {}, sr::kMethodPrivate);
    using SD = Internal_SubsystemDescriptors;
    sr::DefineClass<SD, System::Object>(image, "SedgeEngine", "Internal_SubsystemDescriptors")
        .StaticField("s_IntegratedSubsystemDescriptors", &SD::s_IntegratedSubsystemDescriptors, sr::kFieldPrivate)
        .Method<&SD::Internal_ClearManagedDescriptors>("Internal_ClearManagedDescriptors", {}, sr::kMethodPrivate);
    const char* ns = "SedgeEngine.XR";
    // Registered as a value type, unlike the classes around it: scripts hold the id and flag
    // directly, with no object behind them.
    sr::DefineValueType<InputDevice>(image, ns, "InputDevice")
        .Field("m_DeviceId", &InputDevice::m_DeviceId, sr::kFieldPrivate)
        .Field("m_Initialized", &InputDevice::m_Initialized, sr::kFieldPrivate)
        .Method<&InputDevice::get_isValid>("get_isValid");
    using D = InputDevices;
    sr::DefineClass<D, System::Object>(image, ns, "InputDevices")
        .StaticField("deviceConnected", &D::deviceConnected, sr::kFieldPrivate)
        .StaticField("deviceDisconnected", &D::deviceDisconnected, sr::kFieldPrivate)
        .Method<&D::add_deviceConnected>("add_deviceConnected", {"value"})
        .Method<&D::remove_deviceConnected>("remove_deviceConnected", {"value"})
        .Method<&D::add_deviceDisconnected>("add_deviceDisconnected", {"value"})
        .Method<&D::remove_deviceDisconnected>("remove_deviceDisconnected", {"value"})
        .Method<&D::InvokeConnectionEvent>("InvokeConnectionEvent", {"deviceId", "connected"}, sr::kMethodPrivate);
    // Enumerators are listed by hand, so a new XRNode value needs its own line here to be known by
    // name.
    sr::DefineEnum<XRNode>(image, ns, "XRNode")
        .EnumValue("LeftEye", XRNode::LeftEye)
        .EnumValue("RightEye", XRNode::RightEye)
        .EnumValue("CenterEye", XRNode::CenterEye)
        .EnumValue("Head", XRNode::Head)
        .EnumValue("LeftHand", XRNode::LeftHand)
        .EnumValue("RightHand", XRNode::RightHand)
        .EnumValue("GameController", XRNode::GameController)
        .EnumValue("TrackingReference", XRNode::TrackingReference)
        .EnumValue("HardwareTracker", XRNode::HardwareTracker);
    sr::DefineEnum<TrackingStateEventType>(image, ns, "TrackingStateEventType")
        .EnumValue("NodeAdded", TrackingStateEventType::NodeAdded)
        .EnumValue("NodeRemoved", TrackingStateEventType::NodeRemoved)
        .EnumValue("TrackingAcquired", TrackingStateEventType::TrackingAcquired)
        .EnumValue("TrackingLost", TrackingStateEventType::TrackingLost);
    sr::DefineValueType<XRNodeState>(image, ns, "XRNodeState")
        .Field("m_Type", &XRNodeState::m_Type, sr::kFieldPrivate)
        .Field("m_UniqueID", &XRNodeState::m_UniqueID, sr::kFieldPrivate)
        .Field("m_Tracked", &XRNodeState::m_Tracked, sr::kFieldPrivate)
        .Method<&XRNodeState::get_nodeType>("get_nodeType")
        .Method<&XRNodeState::get_uniqueID>("get_uniqueID")
        .Method<&XRNodeState::get_tracked>("get_tracked");
    using T = InputTracking;
    // The four delegate fields are private while the add and remove methods are not, so scripts
    // change subscriptions through the pairs. InvokeTrackingEvent is private as well, as the
    // engine is its caller.
    sr::DefineClass<T, System::Object>(image, ns, "InputTracking")
        .StaticField("trackingAcquired", &T::trackingAcquired, sr::kFieldPrivate)
        .StaticField("trackingLost", &T::trackingLost, sr::kFieldPrivate)
        .StaticField("nodeAdded", &T::nodeAdded, sr::kFieldPrivate)
        .StaticField("nodeRemoved", &T::nodeRemoved, sr::kFieldPrivate)
        .Method<&T::add_trackingAcquired>("add_trackingAcquired", {"value"})
        .Method<&T::remove_trackingAcquired>("remove_trackingAcquired", {"value"})
        .Method<&T::add_trackingLost>("add_trackingLost", {"value"})
        .Method<&T::remove_trackingLost>("remove_trackingLost", {"value"})
        .Method<&T::add_nodeAdded>("add_nodeAdded", {"value"})
        .Method<&T::remove_nodeAdded>("remove_nodeAdded", {"value"})
        .Method<&T::add_nodeRemoved>("add_nodeRemoved", {"value"})
        .Method<&T::remove_nodeRemoved>("remove_nodeRemoved", {"value"})
        .Method<&T::InvokeTrackingEvent>("InvokeTrackingEvent", {"eventType", "nodeType", "uniqueID", "tracked"}, sr::kMethodPrivate);
}
}
