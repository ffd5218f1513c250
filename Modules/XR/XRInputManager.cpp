/*
 * Each device is matched once, on connection, against tables of named usages, and the matches are
 * kept as feature-to-button or feature-to-axis mappings. The early update then walks those
 * mappings, reads the values and writes them to the legacy input manager without another lookup by
 * usage. Merged button states are kept for two updates, the one being written and the one before,
 * so only changes reach joystick 0. The constructor clears that state and then picks up devices
 * that are already connected.
 */
#include "Modules/XR/XRInputManager.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Input/InputManager.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
RuntimeStatic<XRInputManager> s_Manager(kMemVR, 16, "VR", "XRInputManager");

XRLegacyInputMapping Mapping(const char* usage, int32_t type, int32_t index, int32_t second = -1, bool invert = false, float weight = 0.0f)
{
    return XRLegacyInputMapping{MakeXRInputFeatureUsage(usage), type, index, second, invert, weight};
}

// One row of the hand-controller tables: the role-2 and role-3 numbers.
struct HandRow
{
    const char* usage;
    int32_t type;
    int32_t index[2];
    int32_t second[2];
    bool invert;
    float weight[2];
};

// The type column holds the kXRInputFeature values: 1 binary, 3 one axis, 4 two axes.
// Primary2DAxis, for example, drives axes 0 and 1 for role 2 and axes 3 and 4 for role 3, with the
// second value negated. Several rows may lead to the same number, as Primary2DAxisClick and
// 2DAxisClick do for buttons 8 and 9.
const HandRow kHandRows[] = {
    {"Primary2DAxis", 4, {0, 3}, {1, 4}, true, {0, 0}},
    {"DPad", 4, {5, 5}, {6, 6}, false, {0, 0}},
    {"Trigger", 3, {8, 9}, {-1, -1}, false, {-1.0f, 1.0f}},
    {"Grip", 3, {10, 11}, {-1, -1}, false, {0, 0}},
    {"IndexTouch", 3, {12, 13}, {-1, -1}, false, {0, 0}},
    {"ThumbTouch", 3, {14, 15}, {-1, -1}, false, {0, 0}},
    {"Secondary2DAxis", 4, {16, 18}, {17, 19}, true, {0, 0}},
    {"IndexFinger", 3, {20, 21}, {-1, -1}, false, {0, 0}},
    {"MiddleFinger", 3, {22, 23}, {-1, -1}, false, {0, 0}},
    {"RingFinger", 3, {24, 25}, {-1, -1}, false, {0, 0}},
    {"PinkyFinger", 3, {26, 27}, {-1, -1}, false, {0, 0}},
    {"PrimaryButton", 1, {2, 0}, {-1, -1}, false, {0, 0}},
    {"PrimaryTouch", 1, {12, 10}, {-1, -1}, false, {0, 0}},
    {"SecondaryButton", 1, {3, 1}, {-1, -1}, false, {0, 0}},
    {"SecondaryTouch", 1, {13, 11}, {-1, -1}, false, {0, 0}},
    {"GripButton", 1, {4, 5}, {-1, -1}, false, {0, 0}},
    {"TriggerButton", 1, {14, 15}, {-1, -1}, false, {0, 0}},
    {"MenuButton", 1, {6, 7}, {-1, -1}, false, {0, 0}},
    {"Primary2DAxisClick", 1, {8, 9}, {-1, -1}, false, {0, 0}},
    {"Primary2DAxisTouch", 1, {16, 17}, {-1, -1}, false, {0, 0}},
    {"Thumbrest", 1, {18, 19}, {-1, -1}, false, {0, 0}},
    {"2DAxisClick", 1, {8, 9}, {-1, -1}, false, {0, 0}},
    {"2DAxisTouch", 1, {16, 17}, {-1, -1}, false, {0, 0}},
};

dynamic_array<XRLegacyInputMapping> BuildHand(int side)
{
    dynamic_array<XRLegacyInputMapping> table(kMemVR);
    for (const HandRow& row : kHandRows)
        table.push_back(Mapping(row.usage, row.type, row.index[side], row.second[side], row.invert, row.weight[side]));
    return table;
}

// Built at start-up, before any device can connect.
[[gnu::used]] const void* const s_TablesAtStart[] = {&GetXRLegacyButtonMappings(), &GetXRLegacyAxisMappings(),
    &GetXRLegacyHandMappings(2), &GetXRLegacyHandMappings(3)};
}

const dynamic_array<XRLegacyInputMapping>& GetXRLegacyButtonMappings()
{
    // Built on the first call and not changed afterwards, so callers can keep the returned
    // reference.
    static const dynamic_array<XRLegacyInputMapping> s_Table = [] {
        dynamic_array<XRLegacyInputMapping> table(kMemVR);
        for (int i = 0; i < kXRLegacyButtonCount; ++i)
            table.push_back(Mapping(FormatText("ButtonId%d", i).c_str(), kXRInputFeatureBinary, i));
        return table;
    }();
    return s_Table;
}

const dynamic_array<XRLegacyInputMapping>& GetXRLegacyAxisMappings()
{
    static const dynamic_array<XRLegacyInputMapping> s_Table = [] {
        dynamic_array<XRLegacyInputMapping> table(kMemVR);
        // Usage names count axes from 1 and the input manager from 0, so AxisId1 leads to axis 0.
        for (int n = 1; n <= kJoystickAxisCount; ++n)
            table.push_back(Mapping(FormatText("AxisId%d", n).c_str(), kXRInputFeatureAxis1D, n - 1));
        return table;
    }();
    return s_Table;
}

const dynamic_array<XRLegacyInputMapping>& GetXRLegacyHandMappings(uint32_t role)
{
    static const dynamic_array<XRLegacyInputMapping> s_Left = BuildHand(0);
    static const dynamic_array<XRLegacyInputMapping> s_Right = BuildHand(1);
    // Any role but 2 gets the role-3 table, so callers check the role first.
    return role == 2 ? s_Left : s_Right;
}

XRInputManager::XRInputManager()
{
    // m_Buttons has no initial value of its own, so it is filled here before the first update
    // compares it.
    OnReset();
    ReplayConnectedDevices();
}

void XRInputManager::OnReset()
{
    std::memset(m_Buttons, kXRLegacyButtonUnreported, sizeof(m_Buttons));
    m_Current = 0;
}

void XRInputManager::OnDeviceConnected(XRConnectedDevice* device)
{
    if (device == nullptr)
        return;
    XRLegacyController* controller = nullptr;
    auto add = [&](int32_t feature, int32_t type, int32_t index, int32_t second, bool invert, float weight) {
        // The controller is made at the first matching feature, so a device with none gets no
        // joystick. The pointer stays good because no other controller is added during this call.
        if (controller == nullptr)
        {
            controller = &m_Controllers.emplace_back();
            controller->deviceId = int64_t(device->deviceId);
            controller->device = device;
            InputDeviceNameRegistryFindOrAdd(device->name.c_str());
            InputDeviceNameRegistrySetConnected(device->name.c_str(), true);
        }
        controller->mappings.push_back(XRLegacyControllerMapping{feature, type, index, second, invert, weight});
    };
    for (const XRLegacyInputMapping& m : GetXRLegacyButtonMappings())
    {
        const int32_t feature = device->FindFeatureByUsage(m.usage);
        if (feature >= 0 && GetFeatureType(*device, uint32_t(feature)) == kXRInputFeatureBinary)
            add(feature, kXRInputFeatureBinary, m.inputIndex, -1, false, 0.0f);
    }
    for (const XRLegacyInputMapping& m : GetXRLegacyAxisMappings())
    {
        const int32_t feature = device->FindFeatureByUsage(m.usage);
        const int32_t type = feature >= 0 ? GetFeatureType(*device, uint32_t(feature)) : kXRInputFeatureInvalid;
        // A two-axis feature takes the named axis and the next one: AxisId3 gives axes 2 and 3.
        // The last axis has no neighbour, so its second index is -1.
        if (type == kXRInputFeatureAxis1D || type == kXRInputFeatureAxis2D)
            add(feature, type, m.inputIndex, type == kXRInputFeatureAxis2D && m.inputIndex + 1 < kJoystickAxisCount ? m.inputIndex + 1 : -1,
                false, 0.0f);
    }
    // These mappings come on top of the generic ones, so a feature with usages from both kinds of
    // table is copied to both places.
    if (device->role == 2 || device->role == 3)
        for (const XRLegacyInputMapping& m : GetXRLegacyHandMappings(device->role))
        {
            const int32_t feature = device->FindFeatureByUsage(m.usage);
            if (feature >= 0 && GetFeatureType(*device, uint32_t(feature)) == m.featureType)
                add(feature, m.featureType, m.inputIndex, m.secondAxis, m.invertSecondAxis, m.triggerWeight);
        }
}

void XRInputManager::OnDeviceDisconnected(XRConnectedDevice* device)
{
    if (device == nullptr)
        return;
    for (size_t i = 0; i < m_Controllers.size(); ++i)
        if (m_Controllers[i].deviceId == int64_t(device->deviceId))
        {
            InputDeviceNameRegistrySetConnected(device->name.c_str(), false);
            m_Controllers.erase(m_Controllers.begin() + i);
            return;
        }
}

void XRInputManager::OnUpdate(uint32_t updateType)
{
    if (updateType == kXRInputUpdateEarly && !m_Controllers.empty())
        Update();
}

void XRInputManager::Update()
{
    InputManager* input = GetInputManagerPtr();
    for (auto& button : m_Buttons)
        button[m_Current] = kXRLegacyButtonUnreported;
    float triggerSum = 0.0f;
    bool weighted = false;
    dynamic_array<int32_t> joysticks(kMemTempAlloc);
    for (const XRLegacyController& controller : m_Controllers)
    {
        const char* name = controller.device != nullptr ? controller.device->name.c_str() : "";
        // Joystick 0 is the merged one, so device numbers start one above the registry's index.
        const int32_t joystick = InputDeviceNameRegistryFindOrAdd(name) + 1;
        // Repeated at each update because devices may share a name: when one of them leaves, the
        // name is marked disconnected, and this line sets it back for the other.
        InputDeviceNameRegistrySetConnected(name, true);
        joysticks.push_back(joystick);
        if (controller.device == nullptr)
            continue;
        const XRConnectedDevice& device = *controller.device;
        for (const XRLegacyControllerMapping& m : controller.mappings)
        {
            if (m.featureType == kXRInputFeatureAxis2D)
            {
                float value[2];
                if (ReadAxis2DFeature(device, uint32_t(m.featureIndex), value) && input != nullptr)
                {
                    input->SetJoystickAxis(joystick, m.inputIndex, value[0]);
                    input->SetJoystickAxis(joystick, m.secondAxis, m.invert ? -value[1] : value[1]);
                }
            }
            else if (m.featureType == kXRInputFeatureAxis1D)
            {
                float value;
                if (ReadAxis1DFeature(device, uint32_t(m.featureIndex), value))
                {
                    // Features other than the hand triggers have weight 0 and add nothing. The
                    // flag is kept apart from the sum, because two triggers pulled equally give 0
                    // and the shared axis must still be written.
                    triggerSum += m.weight * value;
                    weighted = weighted || m.weight != 0.0f;
                    if (input != nullptr)
                        input->SetJoystickAxis(joystick, m.inputIndex, value);
                }
            }
            else if (m.featureType == kXRInputFeatureBinary)
            {
                bool value;
                if (ReadBinaryFeature(device, uint32_t(m.featureIndex), value))
                {
                    // Joysticks past the table have no key codes.
                    const int32_t key = JoystickButtonKeyCode(joystick, m.inputIndex);
                    if (input != nullptr && key != 0)
                        input->SetKeyState(key, value);
                    if (m.inputIndex >= 0 && m.inputIndex < kXRLegacyButtonCount)
                    {
                        uint8_t& merged = m_Buttons[m.inputIndex][m_Current];
                        // The first report replaces the unreported mark and later ones are OR-ed
                        // in, so 0 from one controller and 1 from another give 1. OR-ing into 0xFF
                        // would leave 0xFF and lose the press.
                        merged = merged == kXRLegacyButtonUnreported ? uint8_t(value) : uint8_t(merged | uint8_t(value));
                    }
                }
            }
        }
    }
    if (weighted && input != nullptr)
    {
        // The role-2 trigger counts negative and the role-3 trigger positive: 0.25 and 1.0 give
        // 0.75. Every controller's joystick gets this value on axis 2.
        const float shared = std::clamp(triggerSum, -1.0f, 1.0f);
        for (int32_t joystick : joysticks)
            input->SetJoystickAxis(joystick, 2, shared);
    }
    // Only a change since the previous update is sent. A button that goes from 1 to unreported
    // counts as released, since only 1 means pressed.
    for (int b = 0; b < kXRLegacyButtonCount; ++b)
        if (m_Buttons[b][m_Current] != m_Buttons[b][1 - m_Current] && input != nullptr)
            input->SetKeyState(JoystickButtonKeyCode(0, b), m_Buttons[b][m_Current] == 1);
    // The column just written becomes the previous one for the next update.
    m_Current = 1 - m_Current;
}

RuntimeStatic<XRInputManager>& XRInputManagerStatic()
{
    return s_Manager;
}
