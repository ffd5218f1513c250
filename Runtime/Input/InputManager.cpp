/*
 * Keeps the state of keys, mouse, joysticks and emulated touches and turns it into the values of
 * named axes. SetKeyState, SetJoystickAxis and the touch emulation write raw state, ProcessInput
 * merges the joysticks and evaluates the axes, the getters read the result, and EndFrame drops
 * what holds for one frame. ProcessInput has to come before EndFrame, or that frame's presses and
 * mouse movement do not reach the axes. One table ties key codes to names for serialisation,
 * default axes and look-ups. The cursor and device name records at the end are separate from all
 * this.
 */
#include "Runtime/Input/InputManager.h"

#include <cmath>
#include <cstring>
#include <map>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(InputManager, kClassInputManager)
IMPLEMENT_OBJECT_SERIALIZE(InputManager)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassInputManager, &InputManager::InitializeClass, nullptr, &InputManager::CleanupClass)

namespace
{
const char* const kNamedKeys[][2] = {
    {"8", "backspace"}, {"9", "tab"}, {"12", "clear"}, {"13", "return"}, {"19", "pause"}, {"27", "escape"},
    {"32", "space"}, {"127", "delete"},
};
const char* const k271To281[] = {"enter", "equals", "up", "down", "right", "left", "insert", "home", "end",
    "page up", "page down"};
const char* const k300To322[] = {"numlock", "caps lock", "scroll lock", "right shift", "left shift", "right ctrl",
    "left ctrl", "right alt", "left alt", "right cmd", "left cmd", "left super", "right super", "alt gr", "compose",
    "help", "print screen", "sys req", "break", "menu", "power", "euro", "undo"};
const char* const k266To270[] = {"[.]", "[/]", "[*]", "[-]", "[+]"};

// Codes without a name keep an empty string, among them 65 to 90: letters are named by their
// lower-case codes, 97 to 122. The last loop reaches 330 + 20 * 16 + 19 = 669, so kKeyCodeCount
// must be at least 670.
struct KeyNames
{
    core::string names[kKeyCodeCount];
    KeyNames()
    {
        for (const auto& e : kNamedKeys)
            names[std::atoi(e[0])] = e[1];
        for (int c = 33; c <= 64; ++c)
            names[c] = core::string(1, char(c));
        for (int c = 91; c <= 126; ++c)
            names[c] = core::string(1, char(c));
        for (int i = 0; i < 96; ++i)
            names[160 + i] = FormatText("world %d", i);
        for (int i = 0; i < 10; ++i)
            names[256 + i] = FormatText("[%d]", i);
        for (int i = 0; i < 5; ++i)
            names[266 + i] = k266To270[i];
        for (int i = 0; i < 11; ++i)
            names[271 + i] = k271To281[i];
        for (int i = 0; i < 15; ++i)
            names[282 + i] = FormatText("f%d", i + 1);
        for (int i = 0; i < 23; ++i)
            names[300 + i] = k300To322[i];
        for (int i = 0; i < 7; ++i)
            names[323 + i] = FormatText("mouse %d", i);
        for (int i = 0; i < 20; ++i)
            names[330 + i] = FormatText("joystick button %d", i);
        for (int n = 1; n <= 16; ++n)
            for (int m = 0; m < 20; ++m)
                names[330 + 20 * n + m] = FormatText("joystick %d button %d", n, m);
    }
};

const KeyNames& Names()
{
    static const KeyNames s_Names;
    return s_Names;
}

std::map<core::string, int32_t>* s_NameToKey = nullptr;

struct DefaultAxis
{
    const char* name;
    const char* positive;
    const char* negative;
    const char* altPositive;
    const char* altNegative;
    float gravity, dead, sensitivity;
    bool snap, invert;
    int32_t type, axis;
};

// Entries with the same name are separate axes that the getters combine, such as Horizontal from
// keys and from a joystick. Transfer appends entries 15 to 17 by index to old data, so new entries
// must not shift them.
const DefaultAxis kDefaultAxes[18] = {
    {"Horizontal", "right", "left", "d", "a", 3, 0.001f, 3, true, false, 0, 0},
    {"Vertical", "up", "down", "w", "s", 3, 0.001f, 3, true, false, 0, 0},
    {"Fire1", "left ctrl", "", "mouse 0", "", 1000, 0.001f, 1000, false, false, 0, 0},
    {"Fire2", "left alt", "", "mouse 1", "", 1000, 0.001f, 1000, false, false, 0, 0},
    {"Fire3", "left shift", "", "mouse 2", "", 1000, 0.001f, 1000, false, false, 0, 0},
    {"Jump", "space", "", "", "", 1000, 0.001f, 1000, false, false, 0, 0},
    {"Mouse X", "", "", "", "", 0, 0, 0.1f, false, false, 1, 0},
    {"Mouse Y", "", "", "", "", 0, 0, 0.1f, false, false, 1, 1},
    {"Mouse ScrollWheel", "", "", "", "", 0, 0, 0.1f, false, false, 1, 2},
    {"Horizontal", "", "", "", "", 0, 0.19f, 1, false, false, 2, 0},
    {"Vertical", "", "", "", "", 0, 0.19f, 1, false, true, 2, 1},
    {"Fire1", "joystick button 0", "", "", "", 1000, 0.001f, 1000, false, false, 0, 0},
    {"Fire2", "joystick button 1", "", "", "", 1000, 0.001f, 1000, false, false, 0, 0},
    {"Fire3", "joystick button 2", "", "", "", 1000, 0.001f, 1000, false, false, 0, 0},
    {"Jump", "joystick button 3", "", "", "", 1000, 0.001f, 1000, false, false, 0, 0},
    {"Submit", "return", "", "joystick button 0", "", 1000, 0.001f, 1000, false, false, 0, 0},
    {"Submit", "enter", "", "space", "", 1000, 0.001f, 1000, false, false, 0, 0},
    {"Cancel", "escape", "", "joystick button 1", "", 1000, 0.001f, 1000, false, false, 0, 0},
};

InputAxis MakeDefaultAxis(const DefaultAxis& d)
{
    InputAxis a;
    a.SetName(d.name);
    a.positiveKey = NameToKeyCode(d.positive);
    a.negativeKey = NameToKeyCode(d.negative);
    a.altPositiveKey = NameToKeyCode(d.altPositive);
    a.altNegativeKey = NameToKeyCode(d.altNegative);
    a.gravity = d.gravity;
    a.dead = d.dead;
    a.sensitivity = d.sensitivity;
    a.snap = d.snap;
    a.invert = d.invert;
    a.type = d.type;
    a.axis = d.axis;
    return a;
}

// Key codes are stored by name.
template<class TransferFunction>
void TransferKey(TransferFunction& transfer, int32_t& code, const char* name)
{
    core::string text = transfer.IsReading() ? core::string() : core::string(KeyCodeToName(code));
    transfer.Transfer(text, name);
    // The code changes only if the property was really read, so data without it keeps the key
    // already set. A name that is present but unknown gives 0.
    if (transfer.IsReading() && transfer.DidReadLastProperty())
        code = NameToKeyCode(text.c_str());
}

CursorRecord s_Cursor;

struct DeviceEntry
{
    core::string name;
    bool connected;
};
struct DeviceRegistry
{
    // Even at clock time 0 the difference is 2, above the limit of one second, so the first
    // look-up fetches the joystick names at once.
    double lastRefresh = -2.0;
    dynamic_array<core::string> joystickNames = dynamic_array<core::string>(kMemInput);
    dynamic_array<DeviceEntry> devices = dynamic_array<DeviceEntry>(kMemInput);
};
DeviceRegistry* s_DeviceRegistry = nullptr;
PlatformJoystickNamesQuery s_JoystickNames = nullptr;
}

// Null hashes like the empty string. Different names can share a hash, so look-ups compare the
// text as well. The unsigned multiplication wraps, which is well defined.
uint32_t InputAxisNameHash(const char* name)
{
    uint32_t h = 2166136261u;
    for (const char* p = name != nullptr ? name : ""; *p != '\0'; ++p)
    {
        h ^= uint8_t(*p);
        h *= 16777619u;
    }
    return h;
}

// A code out of range gives the empty string, which NameToKeyCode turns back into 0. The pointer
// leads into the static name table, so the caller must not free it.
const char* KeyCodeToName(int32_t code)
{
    if (code < 0 || code >= kKeyCodeCount)
        return "";
    return Names().names[code].c_str();
}

int32_t NameToKeyCode(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    if (s_NameToKey != nullptr)
    {
        auto it = s_NameToKey->find(core::string(name));
        return it == s_NameToKey->end() ? 0 : it->second;
    }
    // Before the class initialisation built the map: the last code with the name wins.
    int32_t found = 0;
    for (int32_t c = 0; c < kKeyCodeCount; ++c)
        if (Names().names[c] == name)
            found = c;
    return found;
}

// Joystick 0 stands for the buttons named without a joystick number. Joystick 2 with button 3 lies
// 20 * 2 + 3 = 43 past kJoystickButton0, the same spacing as in KeyNames.
int32_t JoystickButtonKeyCode(int32_t joystick, int32_t button)
{
    if (joystick < 0 || joystick > 16 || button < 0 || button > 19)
        return 0;
    return kJoystickButton0 + 20 * joystick + button;
}

// Name and hash must change together: the getters pass over an axis with another hash before they
// look at its text.
void InputAxis::SetName(const char* text)
{
    name = text != nullptr ? text : "";
    nameHash = InputAxisNameHash(name.c_str());
}

template<class TransferFunction>
void InputAxis::Transfer(TransferFunction& transfer)
{
    if constexpr (requires { transfer.DeclareVersion(3); })
        transfer.DeclareVersion(3);
    transfer.Transfer(name, "m_Name");
    // The hash is not stored, so it is rebuilt from the name just read; with the old one the axis
    // could not be found.
    if (transfer.IsReading())
        nameHash = InputAxisNameHash(name.c_str());
    transfer.Transfer(descriptiveName, "descriptiveName");
    transfer.Transfer(descriptiveNegativeName, "descriptiveNegativeName");
    TransferKey(transfer, negativeKey, "negativeButton");
    TransferKey(transfer, positiveKey, "positiveButton");
    TransferKey(transfer, altNegativeKey, "altNegativeButton");
    TransferKey(transfer, altPositiveKey, "altPositiveButton");
    transfer.Transfer(gravity, "gravity");
    transfer.Transfer(dead, "dead");
    transfer.Transfer(sensitivity, "sensitivity");
    transfer.Transfer(snap, "snap");
    transfer.Transfer(invert, "invert");
    transfer.Align();
    transfer.Transfer(type, "type");
    transfer.Transfer(axis, "axis");
    transfer.Transfer(joyNum, "joyNum");
}

InputManager::InputManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , m_Axes(label)
    , m_KeysHeld(kKeyCodeCount, false, label)
    , m_KeysDown(kKeyCodeCount, false, label)
    , m_KeysUp(kKeyCodeCount, false, label)
    , m_MouseDelta(0.0f, 0.0f)
    , m_ScrollDelta(0.0f, 0.0f)
    , m_MousePosition(0.0f, 0.0f)
    , m_JoystickAxes(label)
    , m_JoystickSlotsRead(0)
    , m_CompositionCursorPos(0.0f, 0.0f)
    , m_TextFieldInput(false)
    , m_IMECompositionMode(0)
    , m_QuitRequested{false, false}
    , m_ExitCode(0)
    , m_EmulateMouseFromTouches(true)
    , m_PreviousTouchCount(0)
    , m_PreviousTouchPosition(0.0f, 0.0f)
{
    // A manager created without stored data, as GetInputManager can do, thus has usable axes from
    // the start.
    AppendDefaultAxes();
    m_JoystickAxes.resize_initialized(kJoystickSlotCount, dynamic_array<float>(label));
    for (dynamic_array<float>& slot : m_JoystickAxes)
        slot.resize_initialized(kJoystickAxisCount, 0.0f);
}

void InputManager::InitializeClass()
{
    if (s_NameToKey != nullptr)
        return;
    s_NameToKey = new std::map<core::string, int32_t>();
    // A later code overwrites an earlier one of the same name, which gives the same answer as the
    // search in NameToKeyCode. Unnamed codes stay out of the map.
    for (int32_t c = 0; c < kKeyCodeCount; ++c)
        if (!Names().names[c].empty())
            (*s_NameToKey)[Names().names[c]] = c;
}

void InputManager::CleanupClass()
{
    delete s_NameToKey;
    s_NameToKey = nullptr;
}

// Appends without clearing, so a caller that wants the defaults alone empties m_Axes first, as
// Reset does. The new axes have not been evaluated yet, hence the end of the at-rest state.
void InputManager::AppendDefaultAxes()
{
    m_AxesAtRest = false;
    for (const DefaultAxis& d : kDefaultAxes)
        m_Axes.push_back(MakeDefaultAxis(d));
}

void InputManager::Reset()
{
    Super::Reset();
    m_Axes.clear();
    m_CompositionString.clear();
    AppendDefaultAxes();
}

template<class TransferFunction>
void InputManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A pass that does not write may replace axes, and ProcessInput must not skip the new ones.
    if constexpr (!TransferFunction::IsWriting())
        m_AxesAtRest = false;
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        for (InputAxis& a : m_Axes)
            a.nameHash = InputAxisNameHash(a.name.c_str());
    }
    else
    {
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        transfer.Transfer(m_Axes, "m_Axes");
        if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        {
            // Data of version 1 had no submit and cancel axes.
            if (transfer.StoredVersionAtMost(1))
                for (int i = 15; i < 18; ++i)
                    m_Axes.push_back(MakeDefaultAxis(kDefaultAxes[i]));
        }
    }
}

void InputManager::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void InputManager::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

// Only a real change sets a down or up flag and moves m_HeldKeyCount. A repeated press therefore
// counts once, and the counter stays equal to the number of set bits in m_KeysHeld, which
// ProcessInput relies on to skip key look-ups.
void InputManager::SetKeyState(int32_t code, bool down)
{
    if (code < 0 || code >= kKeyCodeCount)
        return;
    if (down)
    {
        if (!m_KeysHeld.test(size_t(code)))
        {
            m_KeysDown.set(size_t(code));
            m_AnyKeyDown = true;
            ++m_HeldKeyCount;
        }
        m_KeysHeld.set(size_t(code));
    }
    else
    {
        if (m_KeysHeld.test(size_t(code)))
        {
            m_KeysUp.set(size_t(code));
            m_AnyKeyUp = true;
            --m_HeldKeyCount;
        }
        m_KeysHeld.reset(size_t(code));
    }
}

// Slot 0 is the combined slot: ProcessInput clears and refills it, so a value written to it
// directly lasts only until then. The bit of another slot stays set until ClearInputState, even
// when its readings return to 0. The shift needs slot numbers below 32.
void InputManager::SetJoystickAxis(int32_t slot, int32_t axis, float value)
{
    if (slot < 0 || size_t(slot) >= m_JoystickAxes.size())
        return;
    dynamic_array<float>& values = m_JoystickAxes[size_t(slot)];
    if (axis < 0 || size_t(axis) >= values.size())
        return;
    values[size_t(axis)] = value;
    if (slot != 0)
        m_JoystickSlotsRead |= 1u << slot;
    else
        m_CombinedSlotWritten = true;
}

float InputManager::GetJoystickAxis(int32_t slot, int32_t axis) const
{
    if (slot < 0 || size_t(slot) >= m_JoystickAxes.size())
        return 0.0f;
    const dynamic_array<float>& values = m_JoystickAxes[size_t(slot)];
    if (axis < 0 || size_t(axis) >= values.size())
        return 0.0f;
    return values[size_t(axis)];
}

inline bool InputManager::IsInSet(const dynamic_bitset& set, int32_t code) const
{
    return code >= 0 && code < kKeyCodeCount && set.test(size_t(code));
}

// m_KeysDown is included because a key pressed and released within one frame is no longer held,
// yet must still move its axis.
inline bool InputManager::IsPressed(int32_t code) const
{
    return IsInSet(m_KeysHeld, code) || IsInSet(m_KeysDown, code);
}

bool InputManager::GetKey(int32_t code) const { return IsPressed(code); }
bool InputManager::GetKeyDown(int32_t code) const { return IsInSet(m_KeysDown, code); }
bool InputManager::GetKeyUp(int32_t code) const { return IsInSet(m_KeysUp, code); }

// Inline in the frame's loop over the axes (used in this file alone).
inline void InputManager::EvaluateAxis(InputAxis& axis, float dt, bool anyKey)
{
    // The stored value is the inverted one. Undoing that first lets snap and gravity work in the
    // direction of the keys; the end of the method inverts again.
    if (axis.invert)
        axis.value = -axis.value;
    switch (axis.type)
    {
        case InputAxis::kKeyOrMouseButton:
        {
            // A caller may pass anyKey as false only when no key is held and none went down: the
            // result is then that of four failed look-ups.
            const bool positive = anyKey && (IsPressed(axis.positiveKey) || IsPressed(axis.altPositiveKey));
            const bool negative = anyKey && (IsPressed(axis.negativeKey) || IsPressed(axis.altNegativeKey));
            axis.rawValue = 0.0f;
            // Opposite keys cancel in rawValue, while value stays where it was, without gravity,
            // until one of them is released.
            if (positive && negative)
                break;
            if (positive)
            {
                // Snap sets an opposite value to 0 for this frame, and growth starts in the next.
                // Without snap both rates pull: with sensitivity and gravity 3, dt 0.1 and value
                // -0.5, the first step gives -0.2 and the second, as that is still negative, 0.1.
                if (axis.snap && axis.value < 0.0f)
                    axis.value = 0.0f;
                else
                {
                    axis.value += dt * axis.sensitivity;
                    if (axis.value < 0.0f)
                        axis.value += dt * axis.gravity;
                }
                axis.value = std::min(axis.value, 1.0f);
                axis.rawValue = 1.0f;
            }
            else if (negative)
            {
                if (axis.snap && axis.value > 0.0f)
                    axis.value = 0.0f;
                else
                {
                    axis.value -= dt * axis.sensitivity;
                    if (axis.value > 0.0f)
                        axis.value -= dt * axis.gravity;
                }
                axis.value = std::max(axis.value, -1.0f);
                axis.rawValue = -1.0f;
            }
            else if (axis.gravity != 0.0f)
            {
                // The limit at 0 keeps a long frame from carrying the value over to the other
                // side. With gravity 0 this branch is not entered, and the value stays after the
                // release.
                if (axis.value > 0.0f)
                    axis.value = std::max(0.0f, axis.value - axis.gravity * dt);
                else if (axis.value < 0.0f)
                    axis.value = std::min(0.0f, axis.value + axis.gravity * dt);
            }
            break;
        }
        case InputAxis::kMouseMovement:
        {
            float source;
            switch (axis.axis)
            {
                case 0: source = m_MouseDelta.x; break;
                case 1: source = m_MouseDelta.y; break;
                case 3: source = m_ScrollDelta.x; break;
                // Axis 2 has no case of its own: it and the unlisted numbers read the vertical
                // scroll.
                default: source = m_ScrollDelta.y; break;
            }
            axis.rawValue = source;
            // The delta is already the movement of the whole frame, so it is not multiplied by dt,
            // and it is not limited to -1 to 1.
            axis.value = axis.sensitivity * source;
            break;
        }
        case InputAxis::kJoystickAxis:
        {
            const float reading = GetJoystickAxis(axis.joyNum, axis.axis);
            axis.rawValue = reading;
            // The dead zone is compared after sensitivity is applied. What lies beyond it is
            // stretched over 0 to 1, so the value leaves the zone without a jump: with dead 0.19
            // and sensitivity 1, a reading of 0.595 gives (0.595 - 0.19) / 0.81 = 0.5.
            const float s = reading * axis.sensitivity;
            if (s > 1.0f)
                axis.value = 1.0f;
            else if (s < -1.0f)
                axis.value = -1.0f;
            else if (s > -axis.dead && s < axis.dead)
                axis.value = 0.0f;
            else
                axis.value = (s > 0.0f ? 1.0f : -1.0f) * (std::fabs(s) - axis.dead) / (1.0f - axis.dead);
            break;
        }
        default:
            break;
    }
    if (axis.invert)
    {
        axis.value = -axis.value;
        axis.rawValue = -axis.rawValue;
    }
}

void InputManager::ProcessInput()
{
    dynamic_array<float>& all = m_JoystickAxes[0];
    // The combined slot is already clear when no device wrote a reading.
    if (m_JoystickSlotsRead != 0 || m_CombinedSlotWritten)
        for (float& v : all)
            v = 0.0f;
    m_CombinedSlotWritten = false;
    // Only the slots a device ever wrote to can hold a reading.
    for (uint32_t slots = m_JoystickSlotsRead; slots != 0; slots &= slots - 1)
    {
        const dynamic_array<float>& values = m_JoystickAxes[size_t(__builtin_ctz(slots))];
        // The reading furthest from 0 wins with its sign kept: -0.8 on one joystick beats 0.5 on
        // another.
        for (size_t i = 0; i < values.size() && i < all.size(); ++i)
            if (std::fabs(values[i]) > std::fabs(all[i]))
                all[i] = values[i];
    }
    // Most frames hold no key: the key axes then skip their four look-ups each.
    const bool anyKey = m_HeldKeyCount != 0 || m_AnyKeyDown;
    // Without any input, axes that came to rest in the last frame without input
    // stay as they are: that evaluation would give them the same values again.
    const bool noInput = !anyKey && m_JoystickSlotsRead == 0 && m_MouseDelta.x == 0.0f && m_MouseDelta.y == 0.0f
        && m_ScrollDelta.x == 0.0f && m_ScrollDelta.y == 0.0f;
    // One full evaluation without input has to come first, since it is the one that brings the
    // mouse axes back to 0.
    if (noInput && m_AxesAtRest)
        return;
    const float dt = GetTimeManager().GetDeltaTime();
    bool atRest = noInput;
    for (InputAxis& axis : m_Axes)
    {
        EvaluateAxis(axis, dt, anyKey);
        // A key axis still falling back under gravity moves on in the next frame.
        if (axis.type == InputAxis::kKeyOrMouseButton && axis.value != 0.0f && axis.gravity != 0.0f)
            atRest = false;
    }
    m_AxesAtRest = atRest;
}

void InputManager::EvaluateAxis(InputAxis& axis, float dt)
{
    // The caller may pass one of m_Axes and leave it away from rest, so the next ProcessInput must
    // evaluate again.
    m_AxesAtRest = false;
    EvaluateAxis(axis, dt, true);
}

// Held keys and joystick readings stay, because they last until a new state is written.
void InputManager::EndFrame()
{
    // Most frames no key went down or up: the sets are already clear.
    if (m_AnyKeyDown)
        m_KeysDown.reset();
    m_AnyKeyDown = false;
    if (m_AnyKeyUp)
        m_KeysUp.reset();
    m_AnyKeyUp = false;
    m_MouseDelta = Vector2f(0.0f, 0.0f);
    m_ScrollDelta = Vector2f(0.0f, 0.0f);
    m_InputString.clear();
}

// Held keys vanish without an up flag, and a release reported later records nothing because the
// key no longer counts as held. The counter and flags must be reset together with the sets they
// describe.
void InputManager::ClearInputState()
{
    m_AxesAtRest = false;
    for (InputAxis& a : m_Axes)
        a.value = a.rawValue = 0.0f;
    m_KeysHeld.reset();
    m_KeysDown.reset();
    m_KeysUp.reset();
    m_HeldKeyCount = 0;
    m_AnyKeyDown = false;
    m_AnyKeyUp = false;
    for (dynamic_array<float>& slot : m_JoystickAxes)
        for (float& v : slot)
            v = 0.0f;
    m_JoystickSlotsRead = 0;
    m_MouseDelta = Vector2f(0.0f, 0.0f);
    m_ScrollDelta = Vector2f(0.0f, 0.0f);
}

namespace
{
// Among axes of the same name the value furthest from 0 wins with its sign, and the first wins a
// tie: keys at 0.4 and a stick at -0.7 give -0.7. An unknown name gives 0.
template<class Pick>
float LargestMagnitude(const dynamic_array<InputAxis>& axes, const char* name, Pick pick)
{
    const uint32_t hash = InputAxisNameHash(name);
    float best = 0.0f;
    bool found = false;
    for (const InputAxis& a : axes)
    {
        if (a.nameHash != hash || a.name != (name != nullptr ? name : ""))
            continue;
        const float v = pick(a);
        if (!found || std::fabs(v) > std::fabs(best))
            best = v;
        found = true;
    }
    return best;
}
}

float InputManager::GetAxis(const char* name) const
{
    return LargestMagnitude(m_Axes, name, [](const InputAxis& a) { return a.value; });
}

// Only key axes answer with rawValue, which is -1, 0 or 1 without the gradual rise. Mouse and
// joystick axes return the same as GetAxis, sensitivity and dead zone included.
float InputManager::GetAxisRaw(const char* name) const
{
    return LargestMagnitude(m_Axes, name,
        [](const InputAxis& a) { return a.type == InputAxis::kKeyOrMouseButton ? a.rawValue : a.value; });
}

// Reads the key sets rather than the axis value, so the answer does not wait for ProcessInput. The
// negative keys count as well as the positive ones.
bool InputManager::GetButton(const char* name) const
{
    const uint32_t hash = InputAxisNameHash(name);
    for (const InputAxis& a : m_Axes)
        if (a.nameHash == hash && a.name == name &&
            (IsPressed(a.positiveKey) || IsPressed(a.negativeKey) || IsPressed(a.altPositiveKey) || IsPressed(a.altNegativeKey)))
            return true;
    return false;
}

bool InputManager::GetButtonDown(const char* name) const
{
    const uint32_t hash = InputAxisNameHash(name);
    for (const InputAxis& a : m_Axes)
        if (a.type == InputAxis::kKeyOrMouseButton && a.nameHash == hash && a.name == name &&
            (GetKeyDown(a.positiveKey) || GetKeyDown(a.negativeKey) || GetKeyDown(a.altPositiveKey) || GetKeyDown(a.altNegativeKey)))
            return true;
    return false;
}

// One released key is enough, even while another key of the same axis is still held. The answer
// holds until EndFrame clears m_KeysUp.
bool InputManager::GetButtonUp(const char* name) const
{
    const uint32_t hash = InputAxisNameHash(name);
    for (const InputAxis& a : m_Axes)
        if (a.type == InputAxis::kKeyOrMouseButton && a.nameHash == hash && a.name == name &&
            (GetKeyUp(a.positiveKey) || GetKeyUp(a.negativeKey) || GetKeyUp(a.altPositiveKey) || GetKeyUp(a.altNegativeKey)))
            return true;
    return false;
}

// The number of live touches decides the buttons, not which touch it is: two touches hold buttons
// 0 and 1. A call without touches is needed too, as it releases the buttons of touches that are
// gone.
void InputManager::EmulateMouseFromTouches(int displayIndex, const InputTouchSample* touches, size_t count)
{
    if (!m_EmulateMouseFromTouches)
        return;
    int live = 0;
    // A touch in phase 3 no longer presses a button, but it still counts towards the position
    // below.
    for (size_t i = 0; i < count; ++i)
        if (touches[i].phase != 3 && touches[i].phase != 4 && touches[i].type != 1)
            ++live;
    bool pressed[3];
    for (int i = 0; i < 3; ++i)
    {
        pressed[i] = i < live;
        // Only buttons the previous call pressed are released, so one held by other means is left
        // alone. Going from two touches to one releases button 1 and leaves button 2 untouched.
        if (pressed[i])
            SetKeyState(kMouseButton0 + i, true);
        else if (i < m_PreviousTouchCount)
            SetKeyState(kMouseButton0 + i, false);
    }
    m_PreviousTouchCount = live;

    // A cancelled touch has no meaningful position: it is left out of the average,
    // which divides by the touches really summed.
    Vector2f sum(0.0f, 0.0f);
    int summed = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (touches[i].phase == 4 || touches[i].type == 1)
            continue;
        sum.x += touches[i].position.x;
        sum.y += touches[i].position.y;
        ++summed;
    }
    // With nothing to average, the position stays, so a release is reported where the pointer last
    // was.
    if (summed > 0)
    {
        m_MousePosition = Vector2f(sum.x / float(summed), sum.y / float(summed));
        m_MouseDelta = Vector2f(m_MousePosition.x - m_PreviousTouchPosition.x, m_MousePosition.y - m_PreviousTouchPosition.y);
        m_ScrollDelta = Vector2f(0.0f, 0.0f);
        m_PreviousTouchPosition = m_MousePosition;
    }
    int largestTapCount = 0;
    for (size_t i = 0; i < count; ++i)
        largestTapCount = std::max(largestTapCount, touches[i].tapCount);
    // Comes last because the queued events take position and deltas from the input manager, which
    // must be up to date by then.
    QueueMouseMotionAndButtonEvents(displayIndex, pressed, largestTapCount);
}

// Records the request and the exit code; nothing is shut down here.
void InputManager::QuitApplication(int32_t exitCode)
{
    m_QuitRequested[0] = m_QuitRequested[1] = true;
    m_ExitCode = exitCode;
}

InputManager* GetInputManagerPtr()
{
    Object* o = ManagerInstanceAt(kInputManager);
    return o != nullptr && o->Is<InputManager>() ? static_cast<InputManager*>(o) : nullptr;
}

// Creates and registers the manager when there is none; GetInputManagerPtr is the way to ask
// without creating one.
InputManager& GetInputManager()
{
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
    {
        input = Object::Produce<InputManager>(0, kMemBaseObject);
        SetManagerInstance(kInputManager, input);
    }
    return *input;
}

void SetDefaultCursor(int32_t textureInstanceID, const Vector2f& hotspot)
{
    s_Cursor.textureInstanceID = textureInstanceID;
    s_Cursor.hotspot = hotspot;
}

const CursorRecord& GetDefaultCursor()
{
    return s_Cursor;
}

void SetPlatformJoystickNamesQuery(PlatformJoystickNamesQuery query)
{
    s_JoystickNames = query;
}

// Devices are numbered after the joystick names: with two names, the first device gets 2. Its
// place in the list is fixed, as no entry is removed here, but the returned number moves when the
// count of names changes. Null gives -1.
int InputDeviceNameRegistryFindOrAdd(const char* deviceName)
{
    if (deviceName == nullptr)
        return -1;
    if (s_DeviceRegistry == nullptr)
        s_DeviceRegistry = SEDGE_NEW(DeviceRegistry, kMemInput)();
    DeviceRegistry& r = *s_DeviceRegistry;
    size_t index = r.devices.size();
    for (size_t i = 0; i < r.devices.size(); ++i)
        if (r.devices[i].name == deviceName)
        {
            index = i;
            break;
        }
    if (index == r.devices.size())
        r.devices.push_back(DeviceEntry{core::string(deviceName), true});
    const double now = SecondsSinceClockStart();
    // Calls within a second of the last refresh use the cached names. Without a platform query the
    // list is empty and adds nothing to the number.
    if (now - r.lastRefresh > 1.0)
    {
        r.joystickNames.clear();
        if (s_JoystickNames != nullptr)
            s_JoystickNames(r.joystickNames);
        r.lastRefresh = now;
    }
    return int(index + r.joystickNames.size());
}

// The entry is flagged and kept, since removing it would renumber the devices behind it. A name
// that is not registered is ignored.
void InputDeviceNameRegistrySetConnected(const char* deviceName, bool connected)
{
    if (s_DeviceRegistry == nullptr || deviceName == nullptr)
        return;
    for (DeviceEntry& e : s_DeviceRegistry->devices)
        if (e.name == deviceName)
            e.connected = connected;
}
