#pragma once
// SedgeEngine.PlayerPrefs: the small persistent key-value store of scripts
// (integers and strings; every member crosses into the engine's store).
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
struct PlayerPrefsException : System::Exception
{
    explicit PlayerPrefsException(System::String* error) : System::Exception(error) {}
};

struct PlayerPrefs : System::Object
{
    // A write the store refuses raises PlayerPrefsException.
    static void SetInt(System::String* key, int32_t value);
    static void SetString(System::String* key, System::String* value);
    static int32_t GetInt(System::String* key, int32_t defaultValue);
    static int32_t GetInt(System::String* key) { return GetInt(key, 0); }
    static System::String* GetString(System::String* key, System::String* defaultValue);
    static System::String* GetString(System::String* key) { return GetString(key, sr::EmptyString()); }
    static bool HasKey(System::String* key);
    static void DeleteKey(System::String* key);

    static bool TrySetInt(System::String* key, int32_t value);
    static bool TrySetSetString(System::String* key, System::String* value);
};

void RegisterPlayerPrefs(sr::Image* image);
}
