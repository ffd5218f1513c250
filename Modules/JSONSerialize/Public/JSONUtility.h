#pragma once
// The native side of the script-side JSON utility: fills a new object of a class,
// or an existing object, from JSON text; parse errors and a root that is not an
// object are reported as argument exceptions and change nothing.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/ScriptingTypes.h"

class JSONRead;
namespace System
{
struct Exception;
struct String;
struct Type;
}

class JSONUtility
{
public:
    // The work of the internal call: the text is copied (and parsed in place in
    // the copy). With a target, its own class decides the fields; without one a
    // new object of klass is made. On failure *exception is set and null returned.
    static ScriptingObjectPtr FromJsonInternal(const core::string& text, ScriptingObjectPtr target, ScriptingClassPtr klass,
        System::Exception** exception);
    // The same on a text of the caller's that the parse may change in place (null-terminated).
    static ScriptingObjectPtr FromJsonInPlace(char* text, ScriptingObjectPtr target, ScriptingClassPtr klass,
        System::Exception** exception);
    // text must stay alive and unchanged by the caller while the read runs (it is parsed in place).
    static ScriptingObjectPtr ReadNewObject(char* text, ScriptingClassPtr klass, core::string& error, uint32_t transferFlags);
    static bool ReadIntoObject(char* text, ScriptingObjectPtr target, core::string& error, uint32_t transferFlags);
    // A reader over the text (parsed in place), or null with the error text set.
    static JSONRead* CreateReader(char* text, core::string& error, uint32_t transferFlags);
    static void DestroyReader(JSONRead* reader);
    // "The document is empty." ... by RapidJSON's error code; "Unknown error." for others.
    static const char* ParseErrorMessage(int code);
};

// Registers "SedgeEngine.JsonUtility::FromJsonInternal".
void RegisterBindings_SedgeEngine_JsonUtility();
