/*
 * Carries two things to the engine: console text and exceptions that nobody caught. Init makes a
 * SedgeLogWriter the console's output, after which the Write overloads all end in
 * WriteStringToSedgeLog and its native call. RegisterUECatcher subscribes a handler to the
 * application domain; that handler logs the exception and then reports it to the engine. Neither
 * path is connected until its own set-up function has run.
 */
#include "ScriptAPI/CoreModule/LogWriter.h"

#include "ScriptAPI/CoreModule/Debug.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<void (*)(System::String*)> s_WriteString("SedgeEngine.SedgeLogWriter::WriteStringToSedgeLogImpl(System.String)");
sr::InternalCall<void (*)(System::String*, System::String*, System::String*)> s_NativeHandler(
    "SedgeEngine.UnhandledExceptionHandler::iOSNativeUnhandledExceptionHandler(System.String,System.String,System.String)");
}

void SedgeLogWriter::Write(char16_t value)
{
    // The length is given explicitly because a single character has no terminator. Each character
    // written this way makes a new string and a separate native call.
    WriteStringToSedgeLog(sr::NewString(&value, 1));
}

void SedgeLogWriter::Write(System::String* value)
{
    // Null writes nothing, while an empty string is still passed on.
    if (value != nullptr)
        WriteStringToSedgeLog(value);
}

// The base has to be named explicitly in the call: an unqualified Write with these arguments would
// come straight back to this override and never end.
void SedgeLogWriter::Write(sr::Array<char16_t>* buffer, int32_t index, int32_t count)
{
    // The base builds the slice's string (and refuses a bad slice), then calls Write(String).
    System::IO::TextWriter::Write(buffer, index, count);
}

void SedgeLogWriter::Init()
{
    System::Console::SetOut(sr::New<SedgeLogWriter>());
}

void SedgeLogWriter::WriteStringToSedgeLog(System::String* s)
{
    WriteStringToSedgeLogImpl(s);
}

void SedgeLogWriter::WriteStringToSedgeLogImpl(System::String* s)
{
    s_WriteString()(s);
}

void UnhandledExceptionHandler::RegisterUECatcher()
{
    // The delegate is created once and kept in the static field. The check covers only its
    // creation; the subscription below runs on every call, so call this once.
    if (s_Handler == nullptr)
        s_Handler = System::UnhandledExceptionEventHandler::New<&UnhandledExceptionHandler::HandleUnhandledException>();
    System::AppDomain::get_CurrentDomain()->add_UnhandledException(s_Handler);
}

void UnhandledExceptionHandler::HandleUnhandledException(System::Object*, System::UnhandledExceptionEventArgs* args)
{
    // The event carries a plain object, so the cast yields null when what was thrown is not an
    // Exception.
    System::Exception* exception = sr::As<System::Exception>(sr::Ref<System::UnhandledExceptionEventArgs>(args)->get_ExceptionObject());
    if (exception == nullptr)
    {
        // Without an exception there is nothing to log, but the engine is still told, with null
        // for all three texts.
        iOSNativeUnhandledExceptionHandler(nullptr, nullptr, nullptr);
        return;
    }
    // The log gets the whole chain before the engine hears of it.
    for (System::Exception* e = exception; e != nullptr; e = e->get_InnerException())
        Debug::LogException(e);
    // Only the outermost exception is reported here. If A wraps B, the log receives A and then B,
    // while the engine gets A's type name, message and stack.
    iOSNativeUnhandledExceptionHandler(exception->GetType()->get_FullName(), exception->get_Message(), exception->get_StackTrace());
}

void UnhandledExceptionHandler::iOSNativeUnhandledExceptionHandler(System::String* managedExceptionType,
    System::String* managedExceptionMessage, System::String* managedExceptionStack)
{
    s_NativeHandler()(managedExceptionType, managedExceptionMessage, managedExceptionStack);
}

void RegisterLogWriter(sr::Image* image)
{
    using W = SedgeLogWriter;
    // Write has three overloads, so each needs a static_cast to say which one is meant;
    // get_Encoding has one and needs none. They are registered as virtual because they override
    // TextWriter's methods and are reached through that base.
    sr::DefineClass<W, System::IO::TextWriter>(image, "SedgeEngine", "SedgeLogWriter")
        .VirtualMethod<static_cast<void (W::*)(char16_t)>(&W::Write)>("Write", {"value"})
        .VirtualMethod<static_cast<void (W::*)(System::String*)>(&W::Write)>("Write", {"s"})
        .VirtualMethod<static_cast<void (W::*)(sr::Array<char16_t>*, int32_t, int32_t)>(&W::Write)>("Write", {"buffer", "index", "count"})
        .VirtualMethod<&W::get_Encoding>("get_Encoding")
        .Method<&W::Init>("Init")
        .Method<&W::WriteStringToSedgeLog>("WriteStringToSedgeLog", {"s"})
        .Method<&W::WriteStringToSedgeLogImpl>("WriteStringToSedgeLogImpl", {"s"}, sr::kMethodPrivate);
    sr::DefineClass<ClassLibraryInitializer, System::Object>(image, "SedgeEngine", "ClassLibraryInitializer")
        .Method<&ClassLibraryInitializer::Init>("Init");
    using U = UnhandledExceptionHandler;
    // The field is registered by its address, so scripts and the C++ code share the same
    // s_Handler.
    sr::DefineClass<U, System::Object>(image, "SedgeEngine", "UnhandledExceptionHandler")
        .StaticField("s_Handler", &U::s_Handler, sr::kFieldPrivate)
        .Method<&U::RegisterUECatcher>("RegisterUECatcher")
        .Method<&U::HandleUnhandledException>("HandleUnhandledException", {"sender", "args"}, sr::kMethodPrivate)
        .Method<&U::iOSNativeUnhandledExceptionHandler>("iOSNativeUnhandledExceptionHandler",
            {"managedExceptionType", "managedExceptionMessage", "managedExceptionStack"}, sr::kMethodPrivate);
}
}
