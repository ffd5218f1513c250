/*
 * Passes script calls on player preferences to the native store, converting managed strings on the
 * way in and the string result on the way out. Nothing is cached here, so each call goes to the
 * store.
 */
#include "Bindings/PlayerPrefsBindings.h"

#include <string>

#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
// Keys and values as UTF-8; a null script string is the empty string.
std::string Text(System::String* s)
{
    MarshalledString text(s);
    // Pointer and length are given together, so a zero character inside the text does not cut it
    // short. Both ToCore results last until the end of the statement, after the copy is made.
    return std::string(text.ToCore().c_str(), text.ToCore().size());
}

bool PlayerPrefs_TrySetInt(System::String* key, int32_t value)
{
    return PlayerPrefsSetInt(Text(key), value);
}

bool PlayerPrefs_TrySetSetString(System::String* key, System::String* value)
{
    return PlayerPrefsSetString(Text(key), Text(value));
}

int32_t PlayerPrefs_GetInt(System::String* key, int32_t defaultValue)
{
    return PlayerPrefsGetInt(Text(key), defaultValue);
}

System::String* PlayerPrefs_GetString(System::String* key, System::String* defaultValue)
{
    const std::string value = PlayerPrefsGetString(Text(key), Text(defaultValue));
    // Built from data and size for the same reason as in Text, so a stored value keeps its full
    // length.
    return ScriptingStringFromCore(core::string(value.data(), value.size()));
}

bool PlayerPrefs_HasKey(System::String* key)
{
    return PlayerPrefsHasKey(Text(key));
}

void PlayerPrefs_DeleteKey(System::String* key)
{
    PlayerPrefsDeleteKey(Text(key));
}
}

void RegisterBindings_SedgeEngine_PlayerPrefs()
{
    AddInternalCall("SedgeEngine.PlayerPrefs::TrySetInt", &PlayerPrefs_TrySetInt);
    AddInternalCall("SedgeEngine.PlayerPrefs::TrySetSetString", &PlayerPrefs_TrySetSetString);
    AddInternalCall("SedgeEngine.PlayerPrefs::GetInt", &PlayerPrefs_GetInt);
    AddInternalCall("SedgeEngine.PlayerPrefs::GetString", &PlayerPrefs_GetString);
    AddInternalCall("SedgeEngine.PlayerPrefs::HasKey", &PlayerPrefs_HasKey);
    AddInternalCall("SedgeEngine.PlayerPrefs::DeleteKey", &PlayerPrefs_DeleteKey);
}
