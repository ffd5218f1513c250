/*
 * Connects the Input class to the engine's input manager and describes it, its enums and the touch
 * record to the script runtime. Each binding in the first block names an engine entry by its full
 * script signature, and the wrappers below fetch the function pointer with the first pair of
 * parentheses and call it with the second. Structs cross by address, so those wrappers own a local
 * for the engine to fill and return it by value. The register function runs its body once and also
 * brings in the mouse event dispatcher, which reads the mouse through this class.
 */
#include "ScriptAPI/InputLegacyModule/Input.h"

#include "ScriptAPI/InputLegacyModule/SendMouseEvents.h"

namespace SedgeEngine
{
namespace
{
// The text must match the engine's entry exactly, parameter types included, and the function
// pointer type must agree with it, since the compiler cannot compare the two.
sr::InternalCall<bool (*)(KeyCode)> s_GetKeyInt("SedgeEngine.Input::GetKeyInt(SedgeEngine.KeyCode)");
sr::InternalCall<bool (*)(KeyCode)> s_GetKeyUpInt("SedgeEngine.Input::GetKeyUpInt(SedgeEngine.KeyCode)");
sr::InternalCall<bool (*)(KeyCode)> s_GetKeyDownInt("SedgeEngine.Input::GetKeyDownInt(SedgeEngine.KeyCode)");
sr::InternalCall<bool (*)(System::String*)> s_GetKeyDownString("SedgeEngine.Input::GetKeyDownString(System.String)");
sr::InternalCall<float (*)(System::String*)> s_GetAxis("SedgeEngine.Input::GetAxis(System.String)");
sr::InternalCall<float (*)(System::String*)> s_GetAxisRaw("SedgeEngine.Input::GetAxisRaw(System.String)");
sr::InternalCall<bool (*)(System::String*)> s_GetButton("SedgeEngine.Input::GetButton(System.String)");
sr::InternalCall<bool (*)(System::String*)> s_GetButtonDown("SedgeEngine.Input::GetButtonDown(System.String)");
sr::InternalCall<bool (*)(System::String*)> s_GetButtonUp("SedgeEngine.Input::GetButtonUp(System.String)");
sr::InternalCall<bool (*)(int32_t)> s_GetMouseButton("SedgeEngine.Input::GetMouseButton(System.Int32)");
sr::InternalCall<bool (*)(int32_t)> s_GetMouseButtonDown("SedgeEngine.Input::GetMouseButtonDown(System.Int32)");
sr::InternalCall<bool (*)(int32_t)> s_GetMouseButtonUp("SedgeEngine.Input::GetMouseButtonUp(System.Int32)");
// A touch is returned through a pointer: the ampersand in the signature stands for the Touch
// pointer in the function type. The other _Injected entries work the same way for vectors.
sr::InternalCall<void (*)(int32_t, Touch*)> s_GetTouch("SedgeEngine.Input::GetTouch_Injected(System.Int32,SedgeEngine.Touch&)");
sr::InternalCall<int32_t (*)()> s_TouchCount("SedgeEngine.Input::get_touchCount()");
sr::InternalCall<bool (*)()> s_TouchSupported("SedgeEngine.Input::get_touchSupported()");
sr::InternalCall<bool (*)()> s_MousePresent("SedgeEngine.Input::get_mousePresent()");
sr::InternalCall<void (*)(Vector3*)> s_MousePosition("SedgeEngine.Input::get_mousePosition_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Vector2*)> s_MouseScrollDelta("SedgeEngine.Input::get_mouseScrollDelta_Injected(SedgeEngine.Vector2&)");
sr::InternalCall<IMECompositionMode (*)()> s_GetIMEMode("SedgeEngine.Input::get_imeCompositionMode()");
sr::InternalCall<void (*)(IMECompositionMode)> s_SetIMEMode(
    "SedgeEngine.Input::set_imeCompositionMode(SedgeEngine.IMECompositionMode)");
sr::InternalCall<System::String* (*)()> s_CompositionString("SedgeEngine.Input::get_compositionString()");
sr::InternalCall<void (*)(Vector2*)> s_GetCursorPos("SedgeEngine.Input::get_compositionCursorPos_Injected(SedgeEngine.Vector2&)");
// The setter takes an address too, although the vector goes in and not out.
sr::InternalCall<void (*)(Vector2*)> s_SetCursorPos("SedgeEngine.Input::set_compositionCursorPos_Injected(SedgeEngine.Vector2&)");
sr::InternalCall<void (*)(Vector3*)> s_Acceleration("SedgeEngine.Input::get_acceleration_Injected(SedgeEngine.Vector3&)");
}

bool Input::GetKey(KeyCode key) { return s_GetKeyInt()(key); }
bool Input::GetKeyUp(KeyCode key) { return s_GetKeyUpInt()(key); }
bool Input::GetKeyDown(KeyCode key) { return s_GetKeyDownInt()(key); }
// The overload by name goes to its own engine entry; the string is not turned into a KeyCode here.
bool Input::GetKeyDown(System::String* name) { return s_GetKeyDownString()(name); }
float Input::GetAxis(System::String* axisName) { return s_GetAxis()(axisName); }
float Input::GetAxisRaw(System::String* axisName) { return s_GetAxisRaw()(axisName); }
bool Input::GetButton(System::String* buttonName) { return s_GetButton()(buttonName); }
bool Input::GetButtonDown(System::String* buttonName) { return s_GetButtonDown()(buttonName); }
bool Input::GetButtonUp(System::String* buttonName) { return s_GetButtonUp()(buttonName); }
bool Input::GetMouseButton(int32_t button) { return s_GetMouseButton()(button); }
bool Input::GetMouseButtonDown(int32_t button) { return s_GetMouseButtonDown()(button); }
bool Input::GetMouseButtonUp(int32_t button) { return s_GetMouseButtonUp()(button); }
int32_t Input::get_touchCount() { return s_TouchCount()(); }
bool Input::get_touchSupported() { return s_TouchSupported()(); }
bool Input::get_mousePresent() { return s_MousePresent()(); }
IMECompositionMode Input::get_imeCompositionMode() { return s_GetIMEMode()(); }
void Input::set_imeCompositionMode(IMECompositionMode value) { s_SetIMEMode()(value); }
System::String* Input::get_compositionString() { return s_CompositionString()(); }
// The address is that of the by-value parameter, which lives until the call returns.
void Input::set_compositionCursorPos(Vector2 value) { s_SetCursorPos()(&value); }

// The index goes to the engine unchecked; get_touches stays within range by counting from 0 to
// get_touchCount() - 1.
Touch Input::GetTouch(int32_t index)
{
    // Zeroed first, so the fields have defined values before the engine writes them. A zeroed
    // record is not marked as empty: it reads as finger 0, phase Began and type Direct.
    Touch touch{};
    s_GetTouch()(index, &touch);
    return touch;
}

// Builds a new array on each call, with one engine call for the count and one more per touch. With
// three touches that is four calls, the last three for indices 0, 1 and 2. Script code that loops
// over the touches does better to keep the array than to read the property again for each element.
sr::Array<Touch>* Input::get_touches()
{
    // Read once, so that the array length and the loop bound agree.
    const int32_t count = get_touchCount();
    sr::Array<Touch>* touches = sr::Array<Touch>::New(count);
    for (int32_t i = 0; i < count; ++i)
        (*touches)[i] = GetTouch(i);
    return touches;
}

// Starts from a zero vector that the engine overwrites through the pointer; the scroll, cursor and
// acceleration getters below follow the same pattern.
Vector3 Input::get_mousePosition()
{
    Vector3 position{};
    s_MousePosition()(&position);
    return position;
}

Vector2 Input::get_mouseScrollDelta()
{
    Vector2 delta{};
    s_MouseScrollDelta()(&delta);
    return delta;
}

Vector2 Input::get_compositionCursorPos()
{
    Vector2 position{};
    s_GetCursorPos()(&position);
    return position;
}

Vector3 Input::get_acceleration()
{
    Vector3 acceleration{};
    s_Acceleration()(&acceleration);
    return acceleration;
}

// Describes the enums, the touch record and the Input class to the runtime under the names that
// scripts look up. A new member of Input needs its declaration, its binding and an entry here, or
// scripts cannot find it.
void RegisterInputLegacyModule(sr::Image* image)
{
    // One flag for the whole process, not one per image: after the first call, a call with another
    // image registers nothing there.
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the work starts, so a nested call would return instead of defining the types
    // twice.
    s_Registered = true;

    // The names are given as text because C++ keeps no enumerator names at run time; the values
    // come from the enum itself.
    sr::DefineEnum<TouchPhase>(image, "SedgeEngine", "TouchPhase")
        .EnumValue("Began", TouchPhase::Began)
        .EnumValue("Moved", TouchPhase::Moved)
        .EnumValue("Stationary", TouchPhase::Stationary)
        .EnumValue("Ended", TouchPhase::Ended)
        .EnumValue("Canceled", TouchPhase::Canceled);
    sr::DefineEnum<TouchType>(image, "SedgeEngine", "TouchType")
        .EnumValue("Direct", TouchType::Direct)
        .EnumValue("Indirect", TouchType::Indirect)
        .EnumValue("Stylus", TouchType::Stylus);
    sr::DefineEnum<IMECompositionMode>(image, "SedgeEngine", "IMECompositionMode")
        .EnumValue("Auto", IMECompositionMode::Auto)
        .EnumValue("On", IMECompositionMode::On)
        .EnumValue("Off", IMECompositionMode::Off);
    // All fourteen fields are listed, though just five have getters. The sizes add up to the 68
    // bytes asserted in the header: 4 for the finger, 24 for three vectors, 16 for time, taps,
    // phase and type, and 24 for the last six floats. A changed field has to be changed in the
    // struct, here and in the engine's record together.
    sr::DefineValueType<Touch>(image, "SedgeEngine", "Touch")
        .Field("m_FingerId", &Touch::m_FingerId)
        .Field("m_Position", &Touch::m_Position)
        .Field("m_RawPosition", &Touch::m_RawPosition)
        .Field("m_PositionDelta", &Touch::m_PositionDelta)
        .Field("m_TimeDelta", &Touch::m_TimeDelta)
        .Field("m_TapCount", &Touch::m_TapCount)
        .Field("m_Phase", &Touch::m_Phase)
        .Field("m_Type", &Touch::m_Type)
        .Field("m_Pressure", &Touch::m_Pressure)
        .Field("m_maximumPossiblePressure", &Touch::m_maximumPossiblePressure)
        .Field("m_Radius", &Touch::m_Radius)
        .Field("m_RadiusVariance", &Touch::m_RadiusVariance)
        .Field("m_AltitudeAngle", &Touch::m_AltitudeAngle)
        .Field("m_AzimuthAngle", &Touch::m_AzimuthAngle)
        .Method<&Touch::get_fingerId>("get_fingerId")
        .Method<&Touch::get_position>("get_position")
        .Method<&Touch::get_deltaPosition>("get_deltaPosition")
        .Method<&Touch::get_phase>("get_phase")
        .Method<&Touch::get_type>("get_type");
    // Both GetKeyDown overloads share one script name and differ by parameter type; the casts tell
    // the compiler which function each entry means.
    sr::DefineClass<Input, System::Object>(image, "SedgeEngine", "Input")
        .Method<&Input::GetKey>("GetKey", {"key"})
        .Method<&Input::GetKeyUp>("GetKeyUp", {"key"})
        .Method<static_cast<bool (*)(KeyCode)>(&Input::GetKeyDown)>("GetKeyDown", {"key"})
        .Method<static_cast<bool (*)(System::String*)>(&Input::GetKeyDown)>("GetKeyDown", {"name"})
        .Method<&Input::GetAxis>("GetAxis", {"axisName"})
        .Method<&Input::GetAxisRaw>("GetAxisRaw", {"axisName"})
        .Method<&Input::GetButton>("GetButton", {"buttonName"})
        .Method<&Input::GetButtonDown>("GetButtonDown", {"buttonName"})
        .Method<&Input::GetButtonUp>("GetButtonUp", {"buttonName"})
        .Method<&Input::GetMouseButton>("GetMouseButton", {"button"})
        .Method<&Input::GetMouseButtonDown>("GetMouseButtonDown", {"button"})
        .Method<&Input::GetMouseButtonUp>("GetMouseButtonUp", {"button"})
        .Method<&Input::GetTouch>("GetTouch", {"index"})
        .Method<&Input::get_touches>("get_touches")
        .Method<&Input::get_touchCount>("get_touchCount")
        .Method<&Input::get_touchSupported>("get_touchSupported")
        .Method<&Input::get_mousePresent>("get_mousePresent")
        .Method<&Input::get_mousePosition>("get_mousePosition")
        .Method<&Input::get_mouseScrollDelta>("get_mouseScrollDelta")
        .Method<&Input::get_imeCompositionMode>("get_imeCompositionMode")
        .Method<&Input::set_imeCompositionMode>("set_imeCompositionMode", {"value"})
        .Method<&Input::get_compositionString>("get_compositionString")
        .Method<&Input::get_compositionCursorPos>("get_compositionCursorPos")
        .Method<&Input::set_compositionCursorPos>("set_compositionCursorPos", {"value"})
        .Method<&Input::get_acceleration>("get_acceleration");
    // Runs behind the flag above, which matters because that function has no guard of its own.
    RegisterSendMouseEvents(image);
}
}
