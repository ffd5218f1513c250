#pragma once
// The input manager (manager slot 1): which keys and buttons are held, went down
// or went up in this frame, the mouse (or the average touch), the joysticks'
// axes, the characters typed, and the named virtual axes that turn keys, mouse
// movement and joystick axes into smoothed values between -1 and 1. It also
// carries the application's quit request. Main thread only.
#include <cstdint>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/dynamic_bitset.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Vector2.h"

enum : int32_t
{
    kKeyCodeCount = 670,
    kMouseButton0 = 323,
    kJoystickButton0 = 330,
    kJoystickSlotCount = 17,
    kJoystickAxisCount = 28,
};

// 32-bit FNV-1a of the name's bytes.
uint32_t InputAxisNameHash(const char* name);

// The key-name table: a code outside 0-669 or without a name gives "".
const char* KeyCodeToName(int32_t code);
// Exact, case-sensitive; an empty or unknown name gives 0.
int32_t NameToKeyCode(const char* name);
// "joystick button 0" + 20 x joystick + button; 0 when out of range.
int32_t JoystickButtonKeyCode(int32_t joystick, int32_t button);

struct InputAxis
{
    enum Type : int32_t
    {
        kKeyOrMouseButton = 0,
        kMouseMovement = 1,
        kJoystickAxis = 2,
    };

    core::string name;
    uint32_t nameHash = InputAxisNameHash("");
    core::string descriptiveName;
    core::string descriptiveNegativeName;
    int32_t positiveKey = 0;
    int32_t negativeKey = 0;
    int32_t altPositiveKey = 0;
    int32_t altNegativeKey = 0;
    int32_t joyNum = 0;
    int32_t type = kKeyOrMouseButton;
    float value = 0.0f;
    float rawValue = 0.0f;
    int32_t axis = 0;
    float gravity = 0.0f;
    float dead = 0.001f;
    float sensitivity = 0.1f;
    bool snap = false;
    bool invert = false;

    void SetName(const char* text);
    static const char* GetTypeString() { return "InputAxis"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct InputTouchSample
{
    Vector2f position;
    int32_t phase;    // 0 began, 1 moved, 2 stationary, 3 ended, 4 cancelled
    int32_t type;     // 0 direct, 1 indirect, 2 stylus
    int32_t tapCount;
};

class InputManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(InputManager, GlobalGameManager)
public:
    InputManager(MemLabelId label, ObjectCreationMode mode);

    void CheckConsistency() override { ClearInputState(); }
    void Reset() override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    static void InitializeClass();
    static void CleanupClass();

    // --- feeding
    void SetKeyState(int32_t code, bool down);
    void SetJoystickAxis(int32_t slot, int32_t axis, float value);
    void SetMousePosition(const Vector2f& position) { m_MousePosition = position; }
    void SetMouseDelta(const Vector2f& delta) { m_MouseDelta = delta; }
    void SetScrollDelta(const Vector2f& delta) { m_ScrollDelta = delta; }
    void AppendInputString(const char* text) { m_InputString += text; }
    // Touches of this frame turned into mouse buttons 0-2, position and delta.
    void EmulateMouseFromTouches(int displayIndex, const InputTouchSample* touches, size_t count);

    // --- per frame
    void ProcessInput();
    void EndFrame();
    void ClearInputState();
    void EvaluateAxis(InputAxis& axis, float deltaTime);

    // --- queries
    bool GetKey(int32_t code) const;
    bool GetKeyDown(int32_t code) const;
    bool GetKeyUp(int32_t code) const;
    float GetAxis(const char* name) const;
    float GetAxisRaw(const char* name) const;
    bool GetButton(const char* name) const;
    bool GetButtonDown(const char* name) const;
    bool GetButtonUp(const char* name) const;
    float GetJoystickAxis(int32_t slot, int32_t axis) const;
    const Vector2f& GetMousePosition() const { return m_MousePosition; }
    const Vector2f& GetMouseDelta() const { return m_MouseDelta; }
    const Vector2f& GetScrollDelta() const { return m_ScrollDelta; }
    const core::string& GetInputString() const { return m_InputString; }
    const core::string& GetCompositionString() const { return m_CompositionString; }
    // The input method's pending text; no platform of ours writes it, tests stand in for one.
    void SetCompositionString(const core::string& text) { m_CompositionString = text; }
    Vector2f GetCompositionCursorPos() const { return m_CompositionCursorPos; }
    void SetCompositionCursorPos(const Vector2f& p) { m_CompositionCursorPos = p; }
    int32_t GetIMECompositionMode() const { return m_IMECompositionMode; }
    void SetIMECompositionMode(int32_t mode) { m_IMECompositionMode = mode; }
    bool IsTextFieldInput() const { return m_TextFieldInput; }
    void SetTextFieldInput(bool on) { m_TextFieldInput = on; }

    // --- quit request
    void QuitApplication(int32_t exitCode);
    bool ShouldQuit() const { return m_QuitRequested[0] || m_QuitRequested[1]; }
    void SetQuitFlags(bool quit)
    {
        m_QuitRequested[0] = m_QuitRequested[1] = quit;
    }
    int32_t GetExitCode() const { return m_ExitCode; }
    void SetExitCode(int32_t code) { m_ExitCode = code; }

    // Axes changed through this reference are evaluated again in the next frame;
    // a caller changing them after a frame asks for them again.
    dynamic_array<InputAxis>& GetAxes()
    {
        m_AxesAtRest = false;
        return m_Axes;
    }
    const dynamic_array<InputAxis>& GetAxes() const { return m_Axes; }
    void AppendDefaultAxes();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    // anyKey false: no key is held or down this frame.
    void EvaluateAxis(InputAxis& axis, float deltaTime, bool anyKey);
    bool IsPressed(int32_t code) const;
    bool IsInSet(const dynamic_bitset& set, int32_t code) const;

    dynamic_array<InputAxis> m_Axes;
    dynamic_bitset m_KeysHeld;
    dynamic_bitset m_KeysDown;
    dynamic_bitset m_KeysUp;
    // The keys set in m_KeysHeld, and whether m_KeysDown has any: a frame asks
    // these rather than scanning the sets.
    uint32_t m_HeldKeyCount = 0;
    bool m_AnyKeyDown = false;
    bool m_AnyKeyUp = false; // m_KeysUp has any
    // The last frame had no input and left every axis where a frame without
    // input leaves it (ProcessInput may then skip them).
    bool m_AxesAtRest = false;
    Vector2f m_MouseDelta;
    Vector2f m_ScrollDelta;
    Vector2f m_MousePosition;
    dynamic_array<dynamic_array<float>> m_JoystickAxes;
    uint32_t m_JoystickSlotsRead; // bit per slot above 0 that SetJoystickAxis wrote to
    bool m_CombinedSlotWritten = false; // SetJoystickAxis wrote to slot 0 since the last frame
    core::string m_InputString;
    core::string m_CompositionString;
    Vector2f m_CompositionCursorPos;
    bool m_TextFieldInput;
    int32_t m_IMECompositionMode;
    bool m_QuitRequested[2];
    int32_t m_ExitCode;
    bool m_EmulateMouseFromTouches;
    int m_PreviousTouchCount;
    Vector2f m_PreviousTouchPosition;
};

InputManager& GetInputManager();
InputManager* GetInputManagerPtr();

// The default cursor as the player settings give it (recorded only on this platform).
struct CursorRecord
{
    int32_t textureInstanceID = 0;
    Vector2f hotspot = Vector2f(0.0f, 0.0f);
};
void SetDefaultCursor(int32_t textureInstanceID, const Vector2f& hotspot);
const CursorRecord& GetDefaultCursor();

// Registered input devices by name; an index past the platform's joysticks.
int InputDeviceNameRegistryFindOrAdd(const char* deviceName);
void InputDeviceNameRegistrySetConnected(const char* deviceName, bool connected);
typedef void (*PlatformJoystickNamesQuery)(dynamic_array<core::string>& out);
void SetPlatformJoystickNamesQuery(PlatformJoystickNamesQuery query);
