#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"

#include <map>
#include <mutex>

namespace
{
// The keyboard belongs to the main thread; the lock keeps the window layer's
// input and the engine's calls apart where they meet.
std::mutex s_Mutex;
KeyboardShellState s_State;
KeyboardShell::StatusListener s_Listener = nullptr;

// Types 0-10 of the script API to the platform's keyboard types (8 has no own type).
const int32_t kPlatformKeyboardType[11] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 9, 10};

void ApplyHideInput()
{
    s_State.inputHidden = s_State.hideInputWish;
    s_State.returnKeyType = s_State.inputHidden ? 9 : 0;
}

// Sets a new status and hides the keyboard; the listener hears of it outside the lock.
void ChangeStatus(std::unique_lock<std::mutex>& lock, int32_t status)
{
    s_State.status = status;
    s_State.active = false;
    KeyboardShell::StatusListener listener = s_Listener;
    lock.unlock();
    if (listener != nullptr)
        listener(status);
}
}

namespace KeyboardShell
{
void Show(const KeyboardShowParameters& p)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    const int32_t type = p.keyboardType >= 0 && p.keyboardType <= 10 ? p.keyboardType : 0;
    s_State.created = true;
    s_State.active = true;
    s_State.status = kKeyboardVisible;
    s_State.platformKeyboardType = kPlatformKeyboardType[type];
    s_State.platformAutocorrection = p.autocorrection ? 0 : 1;
    s_State.platformAppearance = p.alert ? 1 : 0;
    s_State.multiline = p.multiline;
    s_State.secure = p.secure;
    s_State.text = p.text;
    s_State.placeholder = p.placeholder;
    s_State.characterLimit = p.characterLimit;
    s_State.selectionStart = int32_t(p.text.size());
    s_State.selectionLength = 0;
    ApplyHideInput();
}

void Activate()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    if (!s_State.created)
        return;
    s_State.active = true;
    s_State.status = kKeyboardVisible;
    ApplyHideInput();
}

void Deactivate()
{
    std::unique_lock<std::mutex> lock(s_Mutex);
    if (!s_State.created)
        return;
    if (s_State.status == kKeyboardVisible)
        ChangeStatus(lock, kKeyboardLostFocus);
    else
        s_State.active = false;
}

core::string GetText()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_State.text;
}

void SetText(const char* utf8)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_State.text = utf8 != nullptr ? utf8 : "";
}

bool IsActive()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_State.created && s_State.active;
}

int32_t GetStatus()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_State.status;
}

void SetCharacterLimit(int32_t limit)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_State.characterLimit = limit;
}

void GetSelection(int32_t& start, int32_t& length)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    start = s_State.created ? s_State.selectionStart : 0;
    length = s_State.created ? s_State.selectionLength : 0;
}

void SetSelection(int32_t start, int32_t length)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    if (!s_State.created)
        return;
    s_State.selectionStart = start;
    s_State.selectionLength = length;
}

void SetHideInput(bool hide)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_State.hideInputWish = hide;
    if (s_State.created && s_State.active)
        ApplyHideInput();
}

void SetStatusListener(StatusListener listener)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_Listener = listener;
}

void SimulateTyping(const char* utf8)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    if (!s_State.created || !s_State.active || utf8 == nullptr)
        return;
    s_State.text += utf8;
    s_State.selectionStart = int32_t(s_State.text.size());
    s_State.selectionLength = 0;
}

void SimulateDone()
{
    std::unique_lock<std::mutex> lock(s_Mutex);
    if (s_State.created && s_State.status == kKeyboardVisible)
        ChangeStatus(lock, kKeyboardDone);
}

void SimulateCancel()
{
    std::unique_lock<std::mutex> lock(s_Mutex);
    if (s_State.created)
        ChangeStatus(lock, kKeyboardCanceled);
}

void SimulateFocusLost()
{
    std::unique_lock<std::mutex> lock(s_Mutex);
    if (s_State.created && s_State.status == kKeyboardVisible)
        ChangeStatus(lock, kKeyboardLostFocus);
}

KeyboardShellState GetState()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_State;
}

void Reset()
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_State = KeyboardShellState();
}
}

namespace
{
std::mutex s_SoundMutex;
std::map<uint32_t, uint32_t> s_SoundCounts;
}

void PlaySystemSound(uint32_t soundID)
{
    std::lock_guard<std::mutex> lock(s_SoundMutex);
    ++s_SoundCounts[soundID];
}

uint32_t GetSystemSoundCount(uint32_t soundID)
{
    std::lock_guard<std::mutex> lock(s_SoundMutex);
    auto it = s_SoundCounts.find(soundID);
    return it != s_SoundCounts.end() ? it->second : 0;
}
