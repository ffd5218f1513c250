/*
 * Forwards script preference calls to the engine's store and turns a refused write into an
 * exception. The setters go through TrySetInt and TrySetSetString, whose false result leads to
 * RaiseRefused, while reads, HasKey and DeleteKey pass straight through. No value is cached here,
 * so each read asks the store again.
 */
#include "ScriptAPI/CoreModule/PlayerPrefs.h"

namespace SedgeEngine
{
namespace
{
using String = System::String;
sr::InternalCall<bool (*)(String*, int32_t)> s_TrySetInt("SedgeEngine.PlayerPrefs::TrySetInt(System.String,System.Int32)");
// The doubled "Set" is part of the name the call is bound by, so it must not be tidied on one side
// only.
sr::InternalCall<bool (*)(String*, String*)> s_TrySetSetString("SedgeEngine.PlayerPrefs::TrySetSetString(System.String,System.String)");
sr::InternalCall<int32_t (*)(String*, int32_t)> s_GetInt("SedgeEngine.PlayerPrefs::GetInt(System.String,System.Int32)");
sr::InternalCall<String* (*)(String*, String*)> s_GetString("SedgeEngine.PlayerPrefs::GetString(System.String,System.String)");
sr::InternalCall<bool (*)(String*)> s_HasKey("SedgeEngine.PlayerPrefs::HasKey(System.String)");
sr::InternalCall<void (*)(String*)> s_DeleteKey("SedgeEngine.PlayerPrefs::DeleteKey(System.String)");

// Shared by both setters; noreturn tells the compiler that control does not come back to them.
[[noreturn]] void RaiseRefused()
{
    sr::Raise(sr::New<PlayerPrefsException>(sr::Str("Could not store preference value")));
}
}

// Returns normally only if the store accepted the value; callers that prefer a bool can use
// TrySetInt.
void PlayerPrefs::SetInt(String* key, int32_t value)
{
    if (!TrySetInt(key, value))
        RaiseRefused();
}

void PlayerPrefs::SetString(String* key, String* value)
{
    if (!TrySetSetString(key, value))
        RaiseRefused();
}

// The default is handed to the store, which picks the result, so this side cannot tell a stored
// value from a default. HasKey answers that.
int32_t PlayerPrefs::GetInt(String* key, int32_t defaultValue) { return s_GetInt()(key, defaultValue); }
String* PlayerPrefs::GetString(String* key, String* defaultValue) { return s_GetString()(key, defaultValue); }
bool PlayerPrefs::HasKey(String* key) { return s_HasKey()(key); }
void PlayerPrefs::DeleteKey(String* key) { s_DeleteKey()(key); }
bool PlayerPrefs::TrySetInt(String* key, int32_t value) { return s_TrySetInt()(key, value); }
bool PlayerPrefs::TrySetSetString(String* key, String* value) { return s_TrySetSetString()(key, value); }

void RegisterPlayerPrefs(sr::Image* image)
{
    using P = PlayerPrefs;
    sr::DefineClass<PlayerPrefsException, System::Exception>(image, "SedgeEngine", "PlayerPrefsException");
    // GetInt and GetString are overloaded, so a bare &P::GetInt would be ambiguous; each cast
    // selects one overload by its signature. Both overloads share one script name and differ in
    // their parameter lists.
    sr::DefineClass<P, System::Object>(image, "SedgeEngine", "PlayerPrefs")
        .Method<&P::SetInt>("SetInt", {"key", "value"})
        .Method<&P::SetString>("SetString", {"key", "value"})
        .Method<static_cast<int32_t (*)(String*, int32_t)>(&P::GetInt)>("GetInt", {"key", "defaultValue"})
        .Method<static_cast<int32_t (*)(String*)>(&P::GetInt)>("GetInt", {"key"})
        .Method<static_cast<String* (*)(String*, String*)>(&P::GetString)>("GetString", {"key", "defaultValue"})
        .Method<static_cast<String* (*)(String*)>(&P::GetString)>("GetString", {"key"})
        .Method<&P::HasKey>("HasKey", {"key"})
        .Method<&P::DeleteKey>("DeleteKey", {"key"})
        .Method<&P::TrySetInt>("TrySetInt", {"key", "value"}, sr::kMethodPrivate)
        .Method<&P::TrySetSetString>("TrySetSetString", {"key", "value"}, sr::kMethodPrivate);
}
}
