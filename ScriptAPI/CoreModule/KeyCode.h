#pragma once
// SedgeEngine.KeyCode: the input manager's key codes (1-669, 0 for none) by the
// names scripts use. Mouse buttons 0-6 are the codes 323-329.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
enum class KeyCode : int32_t
{
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    A = 97,
    Z = 122,
    Delete = 127,
    Keypad0 = 256,
    Keypad9 = 265,
    KeypadPeriod = 266,
    KeypadDivide = 267,
    KeypadMinus = 269,
    KeypadPlus = 270,
    KeypadEnter = 271,
    KeypadEquals = 272,
    UpArrow = 273,
    DownArrow = 274,
    RightArrow = 275,
    LeftArrow = 276,
    Insert = 277,
    Home = 278,
    End = 279,
    PageUp = 280,
    PageDown = 281,
    F1 = 282,
    F15 = 296,
    Mouse0 = 323,
    Mouse6 = 329,
};

void RegisterKeyCode(sr::Image* image);
}
