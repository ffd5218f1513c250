#pragma once
// The application shell's on-screen keyboard, reached through plain functions.
// There is one keyboard; it exists from its first Show. On Linux no system
// keyboard appears: the shell keeps the keyboard's state and the shell's own
// input (typing, the Done and Cancel buttons, focus loss) is delivered through
// the Simulate* functions, as the window layer or a test drives it.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

enum KeyboardStatus : int32_t
{
    kKeyboardVisible = 0,
    kKeyboardDone = 1,
    kKeyboardCanceled = 2,
    kKeyboardLostFocus = 3,
};

struct KeyboardShowParameters
{
    int32_t keyboardType;   // 0-10; 8 opens the default keyboard
    bool autocorrection;
    bool multiline;
    bool secure;
    bool alert;
    core::string text;
    core::string placeholder;
    int32_t characterLimit;
};

// What the shell keyboard is showing, as the platform would be asked for it.
struct KeyboardShellState
{
    bool created = false;
    bool active = false;
    int32_t status = kKeyboardVisible;
    int32_t platformKeyboardType = 0;
    int32_t platformAutocorrection = 0; // 0 default, 1 off
    int32_t platformAppearance = 0;     // 0 default, 1 alert
    bool multiline = false;
    bool secure = false;
    core::string text;
    core::string initialText; // what the field showed when it opened; a cancel returns it
    core::string placeholder;
    int32_t characterLimit = 0;
    int32_t selectionStart = 0;
    int32_t selectionLength = 0;
    bool hideInputWish = false;
    bool inputHidden = false;   // applied to the input views
    int32_t returnKeyType = 0;  // 9 (done) while input is hidden
};

namespace KeyboardShell
{
// Opens the keyboard with status 0 and active true; applies a pending hide-input wish.
void Show(const KeyboardShowParameters& parameters);
// Shows the keyboard again; nothing when it was never created.
void Activate();
// Ends input as lost focus (status 3 when it was 0) and hides; nothing when never created.
void Deactivate();
core::string GetText();
void SetText(const char* utf8);
bool IsActive();
int32_t GetStatus();
void SetCharacterLimit(int32_t limit);
// (0, 0) when never created.
void GetSelection(int32_t& start, int32_t& length);
void SetSelection(int32_t start, int32_t length);
void SetHideInput(bool hide);

// Status changes (done, canceled, lost focus) go to this listener.
typedef void (*StatusListener)(int32_t status);
void SetStatusListener(StatusListener listener);

// --- the shell's own input
void SimulateTyping(const char* utf8);
void SimulateDone();
void SimulateCancel();
void SimulateFocusLost();

KeyboardShellState GetState();
// Back to never created (shutdown and tests).
void Reset();
}

// System sounds of the platform; 4095 is the vibration sound. Linux has no
// vibration: each request is counted.
void PlaySystemSound(uint32_t soundID);
uint32_t GetSystemSoundCount(uint32_t soundID);
