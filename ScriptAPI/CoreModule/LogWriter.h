#pragma once
// The script-side classes that send the class library's console output to the
// engine's log (SedgeEngine.SedgeLogWriter, installed by the class-library
// initializer) and catch exceptions no script frame caught
// (SedgeEngine.UnhandledExceptionHandler).
#include "Platform/ScriptRuntime/System/Services.h"

namespace SedgeEngine
{
struct SedgeLogWriter : System::IO::TextWriter
{
    void Write(char16_t value) override;
    void Write(System::String* value) override;
    void Write(sr::Array<char16_t>* buffer, int32_t index, int32_t count) override;
    System::Text::Encoding* get_Encoding() override { return System::Text::Encoding::get_UTF8(); }

    static void Init();
    static void WriteStringToSedgeLog(System::String* s);
    static void WriteStringToSedgeLogImpl(System::String* s);
};

struct ClassLibraryInitializer : System::Object
{
    static void Init() { SedgeLogWriter::Init(); }
};

struct UnhandledExceptionHandler : System::Object
{
    static inline System::UnhandledExceptionEventHandler* s_Handler;

    static void RegisterUECatcher();
    static void HandleUnhandledException(System::Object* sender, System::UnhandledExceptionEventArgs* args);
    static void iOSNativeUnhandledExceptionHandler(System::String* managedExceptionType, System::String* managedExceptionMessage,
        System::String* managedExceptionStack);
};

void RegisterLogWriter(sr::Image* image);
}
