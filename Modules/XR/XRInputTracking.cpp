#include "Modules/XR/XRInputTracking.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
RuntimeStatic<XRInputTracking> s_Tracking(kMemVR, 16, "VR", "XRInputTracking");
bool s_ResolveAgain = false;
bool s_TrackingReady = false;

void ResolveAgain() { s_ResolveAgain = true; }
void SetTrackingReady() { s_TrackingReady = true; }
void SetTrackingReadyAfterLoad(int32_t, AwakeFromLoadQueue&, int32_t) { s_TrackingReady = true; }

const char* const kNodeTypeWords[] = {"Left Eye", "Right Eye", "Center Eye", "Head"};

XRTrackingNodeTemplate MakeTemplate(uint32_t role, const char* prefix, uint32_t nodeType)
{
    static const char* const kSuffixes[] = {"Position", "Rotation", "Velocity", "AngularVelocity", "Acceleration", "AngularAcceleration"};
    XRTrackingNodeTemplate t;
    t.role = role;
    t.nodeType = nodeType;
    for (int i = 0; i < 6; ++i)
        t.usages[i] = MakeXRInputFeatureUsage((core::string(prefix) + kSuffixes[i]).c_str());
    return t;
}

dynamic_array<XRTrackingNodeTemplate> BuildTemplates()
{
    dynamic_array<XRTrackingNodeTemplate> table(kMemVR);
    table.push_back(MakeTemplate(1, "LeftEye", 0));
    table.push_back(MakeTemplate(1, "RightEye", 1));
    table.push_back(MakeTemplate(1, "CenterEye", 2));
    table.push_back(MakeTemplate(1, "Camera", 2));
    table.push_back(MakeTemplate(1, "Device", 3));
    for (uint32_t role = 2; role <= 6; ++role)
        table.push_back(MakeTemplate(role, "Device", role + 2));
    return table;
}

const XRInputFeatureUsage& TrackingStateUsage()
{
    static const XRInputFeatureUsage usage = MakeXRInputFeatureUsage("TrackingState");
    return usage;
}

const XRInputFeatureUsage& IsTrackedUsage()
{
    static const XRInputFeatureUsage usage = MakeXRInputFeatureUsage("IsTracked");
    return usage;
}

// Built once at start-up, before any device can connect.
[[gnu::used]] const dynamic_array<XRTrackingNodeTemplate>& s_TemplatesAtStart = GetXRTrackingNodeTemplates();
}

const dynamic_array<XRTrackingNodeTemplate>& GetXRTrackingNodeTemplates()
{
    static const dynamic_array<XRTrackingNodeTemplate> s_Templates = BuildTemplates();
    return s_Templates;
}

bool IsXRTrackingReady()
{
    return s_TrackingReady;
}

void ClearXRTrackingReadyForTests()
{
    s_TrackingReady = false;
}

XRInputTracking::XRInputTracking()
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    if (!callbacks.clearScriptingCaches.IsRegistered(&ResolveAgain))
        callbacks.clearScriptingCaches.Register(&ResolveAgain);
    if (!callbacks.event42.IsRegistered(&SetTrackingReady))
        callbacks.event42.Register(&SetTrackingReady);
    if (!callbacks.sceneObjectsAwoken.IsRegistered(&SetTrackingReadyAfterLoad))
        callbacks.sceneObjectsAwoken.Register(&SetTrackingReadyAfterLoad);
    ReplayConnectedDevices();
}

XRInputTracking::~XRInputTracking()
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.clearScriptingCaches.Unregister(&ResolveAgain);
    callbacks.event42.Unregister(&SetTrackingReady);
    callbacks.sceneObjectsAwoken.Unregister(&SetTrackingReadyAfterLoad);
}

void XRInputTracking::OnDeviceConnected(XRConnectedDevice* device)
{
    if (device == nullptr)
        return;
    for (const XRTrackingNodeTemplate& t : GetXRTrackingNodeTemplates())
    {
        if (t.role != device->role || device->FindFeatureByUsage(t.usages[1]) < 0)
            continue;
        XRTrackedNode& node = m_Nodes.emplace_back();
        node.name = t.nodeType < 4 ? FormatText("%s - %s", device->name.c_str(), kNodeTypeWords[t.nodeType]) : device->name;
        node.nodeType = t.nodeType;
        node.uniqueId = device->deviceId;
        node.device = device;
        for (int i = 0; i < 6; ++i)
            node.features[i] = device->FindFeatureByUsage(t.usages[i]);
        node.features[6] = device->FindFeatureByUsage(TrackingStateUsage());
        node.features[7] = device->FindFeatureByUsage(IsTrackedUsage());
        m_Pending.push_back(XRTrackingEvent{kXRTrackingNodeAdded, t.nodeType, device->deviceId, false});
    }
}

void XRInputTracking::OnDeviceDisconnected(XRConnectedDevice* device)
{
    if (device == nullptr)
        return;
    for (size_t i = 0; i < m_Nodes.size();)
    {
        const XRTrackedNode& node = m_Nodes[i];
        if (node.uniqueId != device->deviceId)
        {
            ++i;
            continue;
        }
        if (node.tracked)
            m_Pending.push_back(XRTrackingEvent{kXRTrackingLost, node.nodeType, node.uniqueId, true});
        m_Pending.push_back(XRTrackingEvent{kXRTrackingNodeRemoved, node.nodeType, node.uniqueId, node.tracked});
        m_Nodes.erase(m_Nodes.begin() + i);
    }
}

void XRInputTracking::OnUpdate(uint32_t)
{
    if (!s_TrackingReady)
        return;
    for (XRTrackedNode& node : m_Nodes)
    {
        bool tracked = true;
        if (node.features[7] >= 0)
        {
            bool value = false;
            tracked = node.device != nullptr && ReadBinaryFeature(*node.device, uint32_t(node.features[7]), value) && value;
        }
        if (tracked != node.tracked)
        {
            m_Pending.push_back(XRTrackingEvent{tracked ? kXRTrackingAcquired : kXRTrackingLost, node.nodeType, node.uniqueId, tracked});
            node.tracked = tracked;
        }
    }
    Report();
}

void XRInputTracking::Report()
{
    dynamic_array<XRTrackingEvent> taken(kMemVR);
    taken.swap(m_Pending);
    if (taken.empty() || ManagerInstanceAt(kMonoManager) == nullptr)
        return;
    if (s_ResolveAgain || m_Class == nullptr)
    {
        m_Class = FindManagedClass("SedgeEngine.dll", "SedgeEngine.XR", "InputTracking");
        m_Method = m_Class != nullptr ? FindManagedMethod(m_Class, "InvokeTrackingEvent", 4) : nullptr;
        s_ResolveAgain = false;
    }
    if (m_Method == nullptr)
        return;
    for (const XRTrackingEvent& event : taken)
    {
        ScriptingInvocation invocation(m_Method);
        invocation.AddEnum(int32_t(event.eventType));
        invocation.AddEnum(int32_t(event.nodeType));
        invocation.AddUInt64(event.uniqueId);
        invocation.AddBoolean(event.tracked);
        invocation.SetLogException(true);
        invocation.Invoke();
    }
}

RuntimeStatic<XRInputTracking>& XRInputTrackingStatic()
{
    return s_Tracking;
}
