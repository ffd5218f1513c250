/*
 * Connects script keyboard objects to the platform's on-screen keyboard. Each script object owns a
 * small native record, made by Create and freed by Destroy, while the visible state (text,
 * selection, activity, status) lives in the shell and is shared by all of them. Instance calls
 * therefore check that the record exists and then talk to the shell; the static ones go to the
 * shell directly. A counter tracks how many records are alive.
 */
#include "Bindings/TouchScreenKeyboardBindings.h"

#include <atomic>

#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// Atomic because a record can be freed on a thread other than the one that made it.
std::atomic<int> s_LiveRecords{0};
const char kKeyboardSourceFile[] = "Runtime/Export/TouchScreenKeyboard/TouchScreenKeyboard.bindings";
// The platform's vibration sound.
const uint32_t kVibrationSound = 4095;

// Returns the new record as an opaque pointer for the script object to keep and later hand to
// Internal_Destroy. The argument block is checked first because Create takes it by reference.
void* TouchScreenKeyboard_InternalConstructorHelper(TouchScreenKeyboardConstructorArguments* arguments, System::String* text,
    System::String* placeholder)
{
    NotNullOrRaise(arguments, "arguments");
    MarshalledString textArgument(text);
    MarshalledString placeholderArgument(placeholder);
    // The converted strings are temporaries that last until Create returns, so the pointers must
    // not be kept beyond that call.
    return KeyboardBindings::Create(*arguments, textArgument.ToCore().c_str(), placeholderArgument.ToCore().c_str());
}

// Adapts Destroy to the untyped callback that the job queue takes.
void DestroyKeyboardJob(void* record)
{
    KeyboardBindings::Destroy(static_cast<KeyboardOnScreen*>(record));
}

// A keyboard the collector finalizes is destroyed from the finalizer thread:
// its record goes to the main thread, which owns the shell keyboard.
void TouchScreenKeyboard_Internal_Destroy(void* record)
{
    if (record == nullptr)
        return;
    // Without a queue there is nowhere to post the job, so the record is freed at once on the
    // calling thread. On the main thread it is also freed directly.
    BackgroundJobQueue* queue = GetBackgroundJobQueue();
    if (!IsMainThread() && queue != nullptr)
        queue->ScheduleMainThreadJob(&DestroyKeyboardJob, record);
    else
        DestroyKeyboardJob(record);
}

System::String* TouchScreenKeyboard_get_text(ScriptingObjectPtr self)
{
    // Called for its check alone: it raises when the script object has no record. The text itself
    // comes from the shell, so two keyboard objects read the same text.
    OwnedValueOrRaise<KeyboardOnScreen>(self);
    return ScriptingStringFromCore(KeyboardShell::GetText());
}

void TouchScreenKeyboard_set_text(ScriptingObjectPtr self, System::String* text)
{
    OwnedValueOrRaise<KeyboardOnScreen>(self);
    MarshalledString value(text);
    KeyboardShell::SetText(value.ToCore().c_str());
}

bool TouchScreenKeyboard_get_active(ScriptingObjectPtr self)
{
    OwnedValueOrRaise<KeyboardOnScreen>(self);
    return KeyboardShell::IsActive();
}

// Shows or dismisses the shell's keyboard; the record is left alone and stays valid either way.
void TouchScreenKeyboard_set_active(ScriptingObjectPtr self, bool active)
{
    OwnedValueOrRaise<KeyboardOnScreen>(self);
    if (active)
        KeyboardShell::Activate();
    else
        KeyboardShell::Deactivate();
}

int32_t TouchScreenKeyboard_get_status(ScriptingObjectPtr self)
{
    OwnedValueOrRaise<KeyboardOnScreen>(self);
    return KeyboardShell::GetStatus();
}

void TouchScreenKeyboard_set_characterLimit(ScriptingObjectPtr self, int32_t limit)
{
    // The limit is written to the record and pushed to the shell, so the two agree after this
    // call.
    OwnedValueOrRaise<KeyboardOnScreen>(self).characterLimit = limit;
    KeyboardShell::SetCharacterLimit(limit);
}

void TouchScreenKeyboard_set_hideInput(bool hide)
{
    KeyboardShell::SetHideInput(hide);
}

bool TouchScreenKeyboard_get_visible()
{
    // The same shell query as get_active, but without an object, so it works when no record
    // exists.
    return KeyboardShell::IsActive();
}

void TouchScreenKeyboard_GetSelection(int32_t* start, int32_t* length)
{
    // The shell fills locals that start at zero, so either output pointer may be null and the
    // other still gets its value.
    int32_t s = 0, l = 0;
    KeyboardShell::GetSelection(s, l);
    if (start != nullptr)
        *start = s;
    if (length != nullptr)
        *length = l;
}

void TouchScreenKeyboard_SetSelection(int32_t start, int32_t length)
{
    KeyboardShell::SetSelection(start, length);
}

void Handheld_Vibrate()
{
    PlaySystemSound(kVibrationSound);
}
}

// Builds the record, then asks the shell to show a keyboard with the same settings. The caller
// owns the returned record and must pass it to Destroy exactly once.
KeyboardOnScreen* KeyboardBindings::Create(const TouchScreenKeyboardConstructorArguments& a, const char* text, const char* placeholder)
{
    void* memory = AllocateForNew(sizeof(KeyboardOnScreen), kMemDefault, alignof(KeyboardOnScreen), kKeyboardSourceFile, __LINE__);
    // Placement new into labelled memory. The flags arrive as integers and are reduced to 0 or 1,
    // so a value of 256 becomes 1 where a plain cast to uint8_t would give 0. The placeholder is
    // copied, so the record does not depend on the caller's string.
    KeyboardOnScreen* record = new(memory) KeyboardOnScreen{a.keyboardType, core::string(placeholder), uint8_t(a.autocorrection != 0),
        uint8_t(a.multiline != 0), uint8_t(a.secure != 0), uint8_t(a.alert != 0), 0};
    KeyboardShowParameters show;
    show.keyboardType = a.keyboardType;
    show.autocorrection = a.autocorrection != 0;
    show.multiline = a.multiline != 0;
    show.secure = a.secure != 0;
    show.alert = a.alert != 0;
    show.text = text;
    show.placeholder = placeholder;
    show.characterLimit = a.characterLimit;
    KeyboardShell::Show(show);
    // Relaxed order is enough: the counter must not lose updates, but no other data is published
    // through it.
    s_LiveRecords.fetch_add(1, std::memory_order_relaxed);
    return record;
}

// Frees the record and makes no shell call itself, so hiding the keyboard is a separate step
// through set_active. Null is accepted and leaves the count unchanged.
void KeyboardBindings::Destroy(KeyboardOnScreen* record)
{
    if (record == nullptr)
        return;
    // Memory from placement new needs an explicit destructor call, which releases the placeholder
    // string, before it is freed under the label it was allocated with.
    record->~KeyboardOnScreen();
    FreeWithLabel(record, kMemDefault);
    s_LiveRecords.fetch_sub(1, std::memory_order_relaxed);
}

// A snapshot: other threads may change the count straight after the load.
int KeyboardBindings::LiveRecordCount()
{
    return s_LiveRecords.load(std::memory_order_relaxed);
}

void RegisterBindings_SedgeEngine_Handheld()
{
    AddInternalCall("SedgeEngine.Handheld::Vibrate", &Handheld_Vibrate);
}

// The constructor helper and Internal_Destroy form a pair: the pointer returned by the first is
// the one the second expects.
void RegisterBindings_SedgeEngine_TouchScreenKeyboard()
{
    AddInternalCall("SedgeEngine.TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper",
        &TouchScreenKeyboard_InternalConstructorHelper);
    AddInternalCall("SedgeEngine.TouchScreenKeyboard::Internal_Destroy", &TouchScreenKeyboard_Internal_Destroy);
    AddInternalCall("SedgeEngine.TouchScreenKeyboard::get_text", &TouchScreenKeyboard_get_text);
    AddInternalCall("SedgeEngine.TouchScreenKeyboard::set_text", &TouchScreenKeyboard_set_text);
    AddInternalCall("SedgeEngine.TouchScreenKeyboard::get_active", &TouchScreenKeyboard_get_active);
    AddInternalCall("SedgeEngine.TouchScreenKeyboard::set_active", &TouchScreenKeyboard_set_active);
    AddInternalCall("SedgeEngine.TouchScreenKeyboard::get_status", &TouchScreenKeyboard_get_status);
    AddInternalCall("SedgeEngine.TouchScreenKeyboard::set_characterLimit", &TouchScreenKeyboard_set_characterLimit);
    AddInternalCall("SedgeEngine.TouchScreenKeyboard::set_hideInput", &TouchScreenKeyboard_set_hideInput);
    AddInternalCall("SedgeEngine.TouchScreenKeyboard::get_visible", &TouchScreenKeyboard_get_visible);
    AddInternalCall("SedgeEngine.TouchScreenKeyboard::GetSelection", &TouchScreenKeyboard_GetSelection);
    AddInternalCall("SedgeEngine.TouchScreenKeyboard::SetSelection", &TouchScreenKeyboard_SetSelection);
}
