#pragma once
// The internal calls of SedgeEngine.TouchScreenKeyboard (the shell's on-screen
// keyboard, with a small native record per script keyboard object) and of
// SedgeEngine.Handheld (vibration).
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

void RegisterBindings_SedgeEngine_Handheld();
void RegisterBindings_SedgeEngine_TouchScreenKeyboard();

// TouchScreenKeyboard_InternalConstructorHelperArguments, as the script passes it.
struct TouchScreenKeyboardConstructorArguments
{
    int32_t keyboardType;
    int32_t autocorrection;
    int32_t multiline;
    int32_t secure;
    int32_t alert;
    int32_t characterLimit;
};

// The native record a script keyboard object owns.
struct KeyboardOnScreen
{
    int32_t keyboardType;
    core::string placeholder;
    uint8_t autocorrection;
    uint8_t multiline;
    uint8_t secure;
    uint8_t alert;
    int32_t characterLimit;
};

namespace KeyboardBindings
{
// Makes the record and opens the shell keyboard with these parameters.
KeyboardOnScreen* Create(const TouchScreenKeyboardConstructorArguments& arguments, const char* text, const char* placeholder);
void Destroy(KeyboardOnScreen* record);
// Records made and not yet destroyed.
int LiveRecordCount();
}
