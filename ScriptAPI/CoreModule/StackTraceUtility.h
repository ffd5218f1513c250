#pragma once
// Script-side helpers the engine calls to turn script failures into text:
// SedgeEngine.StackTraceUtility (exception and stack texts) and the liveness
// probe SedgeEngine.ScriptingUtility.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
struct StackTraceUtility : System::Object
{
    // Never null after the class constructor; empty until the engine sets it.
    static inline System::String* projectFolder;

    static void StaticConstructor();
    static void SetProjectFolder(System::String* folder);
    // The script stack of the caller, formatted (the runtime records no frames,
    // so this is the empty text).
    static System::String* ExtractStackTrace();
    // The innermost exception's "Type: message" line and the chain's traces.
    static void ExtractStringFromExceptionInternal(System::Object* exception, sr::Out<System::String*> message,
        sr::Out<System::String*> stackTrace);
    static System::String* PostprocessStacktrace(System::String* stackTrace, bool stripEngineInternalInformation);
};

struct ScriptingUtility : System::Object
{
    static bool IsManagedCodeWorking() { return true; }
};

// Registers both classes into the core module's image (once per process).
void RegisterStackTraceUtility(sr::Image* image);
}
