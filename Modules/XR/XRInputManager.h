#pragma once
// XRInputManager: XR controllers as joysticks of the legacy input manager. Every
// device with a mappable feature becomes a joystick named after it; at each
// early update its buttons and axes are copied into that joystick, the two hand
// controllers' triggers are summed into one shared axis, and every controller's
// buttons are merged into the any-joystick's. Main thread only.
#include "Modules/XR/XRInputSubsystemRegistry.h"

struct XRLegacyInputMapping
{
    XRInputFeatureUsage usage;
    int32_t featureType;
    int32_t inputIndex; // button number for binary features, else the axis
    int32_t secondAxis; // -1 when none
    bool invertSecondAxis;
    float triggerWeight;
};

struct XRLegacyControllerMapping
{
    int32_t featureIndex;
    int32_t featureType;
    int32_t inputIndex;
    int32_t secondAxis;
    bool invert;
    float weight;
};

struct XRLegacyController
{
    int64_t deviceId = -1;
    XRConnectedDevice* device = nullptr;
    dynamic_array<XRLegacyControllerMapping> mappings{kMemVR};
};

enum
{
    kXRLegacyButtonCount = 20,
    kXRLegacyButtonUnreported = 0xFF,
};

class XRInputManager : public IXRInputSubsystemListener
{
public:
    XRInputManager();
    void OnReset() override;
    void OnDeviceConnected(XRConnectedDevice* device) override;
    void OnDeviceDisconnected(XRConnectedDevice* device) override;
    void OnUpdate(uint32_t updateType) override;

    const dynamic_array<XRLegacyController>& GetControllers() const { return m_Controllers; }

private:
    void Update();

    dynamic_array<XRLegacyController> m_Controllers{kMemVR};
    uint8_t m_Buttons[kXRLegacyButtonCount][2];
    int m_Current = 0;
};

// The generic button and axis tables, then the hand-controller tables of roles 2 and 3.
const dynamic_array<XRLegacyInputMapping>& GetXRLegacyButtonMappings();
const dynamic_array<XRLegacyInputMapping>& GetXRLegacyAxisMappings();
const dynamic_array<XRLegacyInputMapping>& GetXRLegacyHandMappings(uint32_t role);
RuntimeStatic<XRInputManager>& XRInputManagerStatic();
