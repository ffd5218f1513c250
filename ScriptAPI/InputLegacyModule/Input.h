#pragma once
// "SedgeEngine.InputLegacyModule.dll": SedgeEngine.Input, the script face of the
// engine's input manager (keys, named buttons and axes, mouse buttons and
// position, scroll, touches, IME composition, acceleration), and the touch
// record it hands out. Every member is one internal call: the engine checks the
// arguments and raises.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/KeyCode.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
inline constexpr char kInputLegacyModuleAssembly[] = "SedgeEngine.InputLegacyModule.dll";

enum class TouchPhase : int32_t
{
    Began = 0,
    Moved = 1,
    Stationary = 2,
    Ended = 3,
    Canceled = 4,
};

enum class TouchType : int32_t
{
    Direct = 0,
    Indirect = 1,
    Stylus = 2,
};

enum class IMECompositionMode : int32_t
{
    Auto = 0,
    On = 1,
    Off = 2,
};

// One touch of the frame, copied whole from the engine (68 bytes).
struct Touch
{
    int32_t m_FingerId;
    Vector2 m_Position;
    Vector2 m_RawPosition;
    Vector2 m_PositionDelta;
    float m_TimeDelta;
    int32_t m_TapCount;
    TouchPhase m_Phase;
    TouchType m_Type;
    float m_Pressure;
    float m_maximumPossiblePressure;
    float m_Radius;
    float m_RadiusVariance;
    float m_AltitudeAngle;
    float m_AzimuthAngle;

    static constexpr bool kPointerFree = true;

    int32_t get_fingerId() const { return m_FingerId; }
    Vector2 get_position() const { return m_Position; }
    Vector2 get_deltaPosition() const { return m_PositionDelta; }
    TouchPhase get_phase() const { return m_Phase; }
    TouchType get_type() const { return m_Type; }
};
static_assert(sizeof(Touch) == 68, "the engine copies the touch record whole");

struct Input : System::Object
{
    static bool GetKey(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyDown(System::String* name);
    static float GetAxis(System::String* axisName);
    static float GetAxisRaw(System::String* axisName);
    static bool GetButton(System::String* buttonName);
    static bool GetButtonDown(System::String* buttonName);
    static bool GetButtonUp(System::String* buttonName);
    static bool GetMouseButton(int32_t button);
    static bool GetMouseButtonDown(int32_t button);
    static bool GetMouseButtonUp(int32_t button);
    static Touch GetTouch(int32_t index);
    static sr::Array<Touch>* get_touches();
    static int32_t get_touchCount();
    static bool get_touchSupported();
    static bool get_mousePresent();
    static Vector3 get_mousePosition();
    static Vector2 get_mouseScrollDelta();
    static IMECompositionMode get_imeCompositionMode();
    static void set_imeCompositionMode(IMECompositionMode value);
    static System::String* get_compositionString();
    static Vector2 get_compositionCursorPos();
    static void set_compositionCursorPos(Vector2 value);
    static Vector3 get_acceleration();
};

// Registers the module's classes into `image` (the image of
// kInputLegacyModuleAssembly); calls after the first do nothing.
void RegisterInputLegacyModule(sr::Image* image);
}
