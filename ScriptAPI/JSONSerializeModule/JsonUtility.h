#pragma once
// "SedgeEngine.JSONSerializeModule.dll": SedgeEngine.JsonUtility, which fills
// script objects from JSON text through the engine's JSON reader.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
inline constexpr char kJSONSerializeModuleAssembly[] = "SedgeEngine.JSONSerializeModule.dll";

struct JsonUtility : System::Object
{
    // A new object of the type filled from the text; null for a null or empty text.
    static System::Object* FromJson(System::String* json, System::Type* type);
    // The typed form: raises InvalidCastException when the result is not a T.
    template<class T>
    static T* FromJson(System::String* json)
    {
        System::Object* result = FromJson(json, sr::TypeObjectOf(sr::ClassOf<T>()));
        return result != nullptr ? sr::Cast<T>(result) : nullptr;
    }
    // Fills an existing object (by its own class) from the text; nothing for a null or empty text.
    static void FromJsonOverwrite(System::String* json, System::Object* objectToOverwrite);

    static System::Object* FromJsonInternal(System::String* json, System::Object* objectToOverwrite, System::Type* type);
};

void RegisterJSONSerializeModule(sr::Image* image);
}
