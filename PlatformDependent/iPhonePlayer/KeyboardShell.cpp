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

// Length of UTF-8 text in UTF-16 units, the unit of the character limit.
size_t Utf16Length(const core::string& text)
{
    size_t units = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The longest head of the UTF-8 text that fits in `budget` UTF-16 units; a code
// point needing a surrogate pair is never split.
core::string Utf16Head(const char* utf8, size_t budget)
{
    core::string head;
    size_t units = 0;
    for (const char* p = utf8; *p != 0;)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        const size_t bytes = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        const size_t need = c >= 0xF0 ? 2 : 1;
        if (units + need > budget)
            break;
        size_t n = 0;
        while (n < bytes && p[n] != 0)
            ++n;
        head.append(p, n);
        units += need;
        p += n;
    }
    return head;
}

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
    s_State.initialText = p.text;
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
    // A cancelled keyboard gives back the text it started with.
    return s_State.status == kKeyboardCanceled ? s_State.initialText : s_State.text;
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
    // Typing past the limit is cut to what still fits, never refused outright.
    const size_t limit = s_State.characterLimit > 0 ? size_t(s_State.characterLimit) : 0;
    const size_t current = Utf16Length(s_State.text);
    if (limit == 0)
        s_State.text += utf8;
    else if (current < limit)
        s_State.text += Utf16Head(utf8, limit - current);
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
