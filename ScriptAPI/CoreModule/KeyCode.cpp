/*
 * Publishes the key names to scripts, generating the names of consecutive codes in loops so that
 * the enumeration needs to declare only the two ends of each run.
 */
#include "ScriptAPI/CoreModule/KeyCode.h"

#include <string>

namespace SedgeEngine
{
void RegisterKeyCode(sr::Image* image)
{
    auto keys = sr::DefineEnum<KeyCode>(image, "SedgeEngine", "KeyCode");
    // A run of codes named by a prefix and a number counted from `firstNumber`.
    auto run = [&keys](KeyCode first, KeyCode last, const char* prefix, int32_t firstNumber) {
        // The last code is included. For the keypad run, code 258 gives 0 + 258 - 256 = 2 and so
        // the name Keypad2. The temporary string lives until the EnumValue call returns, which
        // keeps the c_str() pointer valid during the call.
        for (int32_t c = int32_t(first); c <= int32_t(last); ++c)
            keys.EnumValue((prefix + std::to_string(firstNumber + c - int32_t(first))).c_str(), KeyCode(c));
    };
    keys.EnumValue("None", KeyCode::None)
        .EnumValue("Backspace", KeyCode::Backspace)
        .EnumValue("Tab", KeyCode::Tab)
        .EnumValue("Return", KeyCode::Return)
        .EnumValue("Escape", KeyCode::Escape)
        .EnumValue("Space", KeyCode::Space);
    // The codes are those of the lower-case ASCII letters, but the names are upper-case: code 99
    // is 'A' + 99 - 97, the name C.
    for (int32_t c = int32_t(KeyCode::A); c <= int32_t(KeyCode::Z); ++c)
        keys.EnumValue(std::string(1, char('A' + c - int32_t(KeyCode::A))).c_str(), KeyCode(c));
    keys.EnumValue("Delete", KeyCode::Delete);
    run(KeyCode::Keypad0, KeyCode::Keypad9, "Keypad", 0);
    keys.EnumValue("KeypadPeriod", KeyCode::KeypadPeriod)
        .EnumValue("KeypadDivide", KeyCode::KeypadDivide)
        .EnumValue("KeypadMinus", KeyCode::KeypadMinus)
        .EnumValue("KeypadPlus", KeyCode::KeypadPlus)
        .EnumValue("KeypadEnter", KeyCode::KeypadEnter)
        .EnumValue("KeypadEquals", KeyCode::KeypadEquals)
        .EnumValue("UpArrow", KeyCode::UpArrow)
        .EnumValue("DownArrow", KeyCode::DownArrow)
        .EnumValue("RightArrow", KeyCode::RightArrow)
        .EnumValue("LeftArrow", KeyCode::LeftArrow)
        .EnumValue("Insert", KeyCode::Insert)
        .EnumValue("Home", KeyCode::Home)
        .EnumValue("End", KeyCode::End)
        .EnumValue("PageUp", KeyCode::PageUp)
        .EnumValue("PageDown", KeyCode::PageDown);
    // Function keys count from 1, so 282 becomes F1 and 296 becomes F15; the mouse buttons below
    // count from 0.
    run(KeyCode::F1, KeyCode::F15, "F", 1);
    run(KeyCode::Mouse0, KeyCode::Mouse6, "Mouse", 0);
}
}
