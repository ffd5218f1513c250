#pragma once
// XRInputTracking: turns XR devices into tracked nodes (eyes, head, hand
// controllers, further trackers) from a fixed template table and reports to
// SedgeEngine.XR.InputTracking.InvokeTrackingEvent when a node is added or
// removed and when it gains or loses tracking. Nothing is reported before the
// first scene has loaded (the tracking-ready flag). Main thread only.
#include "Modules/XR/XRInputSubsystemRegistry.h"

namespace sr { struct Class; struct Method; }

enum XRTrackingEventType : uint32_t
{
    kXRTrackingNodeAdded = 0,
    kXRTrackingNodeRemoved = 1,
    kXRTrackingAcquired = 2,
    kXRTrackingLost = 3,
};

struct XRTrackingNodeTemplate
{
    uint32_t role;
    // Position, rotation, velocity, angular velocity, acceleration, angular acceleration.
    XRInputFeatureUsage usages[6];
    uint32_t nodeType;
};

struct XRTrackedNode
{
    core::string name;
    uint32_t nodeType = 0;
    uint64_t uniqueId = 0;
    XRConnectedDevice* device = nullptr;
    // The six pose features in template order, then tracking state and is-tracked; -1 when missing.
    int32_t features[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool tracked = false;
};

struct XRTrackingEvent
{
    uint32_t eventType;
    uint32_t nodeType;
    uint64_t uniqueId;
    bool tracked;
};

class XRInputTracking : public IXRInputSubsystemListener
{
public:
    XRInputTracking();
    ~XRInputTracking() override;
    void OnDeviceConnected(XRConnectedDevice* device) override;
    void OnDeviceDisconnected(XRConnectedDevice* device) override;
    void OnUpdate(uint32_t updateType) override;

    const dynamic_array<XRTrackedNode>& GetNodes() const { return m_Nodes; }
    const dynamic_array<XRTrackingEvent>& GetPendingEvents() const { return m_Pending; }

private:
    void Report();

    const sr::Class* m_Class = nullptr;
    const sr::Method* m_Method = nullptr;
    dynamic_array<XRTrackedNode> m_Nodes{kMemVR};
    dynamic_array<XRTrackingEvent> m_Pending{kMemVR};
};

const dynamic_array<XRTrackingNodeTemplate>& GetXRTrackingNodeTemplates();
// Set once the first scene load has finished; never cleared.
bool IsXRTrackingReady();
// Tests start again from before the first scene load.
void ClearXRTrackingReadyForTests();
RuntimeStatic<XRInputTracking>& XRInputTrackingStatic();
