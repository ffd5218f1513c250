/*
 * Carries script log calls through a replaceable handler to the engine's log. The static Debug
 * logging methods fetch one shared Logger, which drops what its switch and filter refuse and
 * passes the rest to its ILogHandler; the default DebugLogHandler formats the text and makes the
 * engine internal call. The Logger is created by Debug's class constructor, so code here reaches
 * it through TheLogger, which makes sure that constructor has run. A failed assertion either
 * raises an exception or comes back into Debug as an Assert message. Line drawing and the debug
 * build query go straight to the engine.
 */
#include "ScriptAPI/CoreModule/Debug.h"

#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/Object.h"

namespace SedgeEngine
{
namespace
{
// Each handle pairs a signature string with a C++ function pointer type. The compiler cannot
// compare the two, so a parameter changed in one must be changed in the other. Using a handle
// takes two calls: s_InternalLog() gives the pointer, and the second pair of parentheses calls it.
sr::InternalCall<void (*)(LogType, LogOption, System::String*, ScriptObjectPtr)> s_InternalLog(
    "SedgeEngine.DebugLogHandler::Internal_Log(SedgeEngine.LogType,SedgeEngine.LogOption,System.String,SedgeEngine.Object)");
sr::InternalCall<void (*)(System::Exception*, ScriptObjectPtr)> s_InternalLogException(
    "SedgeEngine.DebugLogHandler::Internal_LogException(System.Exception,SedgeEngine.Object)");
sr::InternalCall<bool (*)()> s_IsDebugBuild("SedgeEngine.Debug::get_isDebugBuild()");
// The by-reference types of the signature are plain pointers on the C++ side, which is why
// DrawLine_Injected passes addresses.
sr::InternalCall<void (*)(Vector3*, Vector3*, Color*, float, bool)> s_DrawLine(
    "SedgeEngine.Debug::DrawLine_Injected(SedgeEngine.Vector3&,SedgeEngine.Vector3&,SedgeEngine.Color&,System.Single,System.Boolean)");

// Wraps one value in the argument array that LogFormat takes, to fill the "{0}" of Logger::Log.
sr::Array<System::Object*>* OneArgument(System::Object* value)
{
    auto* args = sr::Array<System::Object*>::New(1);
    (*args)[0] = value;
    return args;
}

// The access point to the shared logger for the code in this file. The cast is unchecked, so
// s_Logger must hold a Logger and not some other ILogger.
Logger& TheLogger()
{
    // s_Logger is filled only by Debug::StaticConstructor. Without this line, the first log call
    // could read the field before anything was stored in it.
    sr::RunClassConstructor(sr::ClassOf<Debug>());
    return *sr::Ref<Logger>(static_cast<Logger*>(Debug::s_Logger));
}
}

// Gives the text of any script value, for log messages and for both sides of an assertion message.
System::String* ScriptValueToString(System::Object* value)
{
    // Null becomes the empty string here; Logger::GetString tests for null itself because it wants
    // the word "Null" instead.
    if (value == nullptr)
        return sr::EmptyString();
    const sr::Class* klass = value->GetClass();
    // Picks out structs: value types with the general ValueType code that are not enums. If the
    // struct declares its own ToString, that is invoked on the address of the value inside the
    // box, because an instance method of a value type works on the value and not on the boxed
    // object. A struct that declares none falls through to FormatObject, like everything else.
    if (klass->valueType && klass->typeCode == sr::TypeCode::ValueType && !klass->isEnum)
        if (const sr::Method* method = sr::FindMethod(klass, "ToString", 0, sr::kFindInstanceOnly | sr::kFindDeclaredOnly))
            return static_cast<System::String*>(method->invoker(method, sr::UnboxAddress(value), nullptr));
    return sr::FormatObject(value, nullptr);
}

// --- DebugLogHandler

void DebugLogHandler::LogFormat(LogType logType, SedgeEngine::Object* context, System::String* format, sr::Array<System::Object*>* args)
{
    // Format and arguments are merged only here, so a message that the Logger refuses is never
    // formatted, and a replaced handler receives the two parts separately.
    Internal_Log(logType, LogOption::None, System::String::Format(format, args), context);
}

void DebugLogHandler::LogException(System::Exception* exception, SedgeEngine::Object* context)
{
    // The argument error is raised on the script side, before the engine is called.
    if (exception == nullptr)
        sr::Raise(sr::NewArgumentNullException("exception"));
    Internal_LogException(exception, context);
}

// `obj` is null for messages logged without a context object.
void DebugLogHandler::Internal_Log(LogType level, LogOption options, System::String* msg, SedgeEngine::Object* obj)
{
    s_InternalLog()(level, options, msg, obj);
}

void DebugLogHandler::Internal_LogException(System::Exception* exception, SedgeEngine::Object* obj)
{
    s_InternalLogException()(exception, obj);
}

// --- Logger

Logger::Logger(ILogHandler* logHandler)
{
    // A new logger starts switched on with its filter at Log, so a plain Log message passes: Log
    // <= Log.
    set_logHandler(logHandler);
    m_LogEnabled = true;
    m_FilterLogType = LogType::Log;
}

ILogHandler* Logger::get_logHandler()
{
    // The handler is stored as a plain object and cast back at each use. The result is null when
    // no handler is set or when the stored object does not implement ILogHandler.
    return dynamic_cast<ILogHandler*>(m_LogHandler);
}

void Logger::set_logHandler(ILogHandler* value)
{
    m_LogHandler = sr::AsObject(value);
}

// Decides for both Log and LogFormat whether a message goes on to the handler.
bool Logger::IsLogTypeAllowed(LogType logType)
{
    if (!m_LogEnabled)
        return false;
    // Exception passes whenever logging is on, whatever the filter says. A filter set to Exception
    // is a special case that lets nothing else through, so it has to be tested before the
    // comparison. With any other filter, types up to and including the filter's value pass; a
    // filter of Warning, for instance, lets Warning itself through.
    return logType == LogType::Exception || (m_FilterLogType != LogType::Exception && logType <= m_FilterLogType);
}

System::String* Logger::GetString(System::Object* message)
{
    return message == nullptr ? sr::Str("Null") : ScriptValueToString(message);
}

void Logger::Log(LogType logType, System::Object* message)
{
    // The message goes in as the argument of "{0}" and not as the format, so braces in its text
    // are printed as they are: "a {1} b" stays "a {1} b". GetString runs inside the test, so a
    // refused message is not converted to text either.
    if (IsLogTypeAllowed(logType))
        sr::Ref<ILogHandler>(get_logHandler())->LogFormat(logType, nullptr, sr::Str("{0}"), OneArgument(GetString(message)));
}

void Logger::Log(LogType logType, System::Object* message, SedgeEngine::Object* context)
{
    if (IsLogTypeAllowed(logType))
        sr::Ref<ILogHandler>(get_logHandler())->LogFormat(logType, context, sr::Str("{0}"), OneArgument(GetString(message)));
}

// Unlike Log, this hands the caller's own format and arguments on unchanged, so braces in the
// format are placeholders.
void Logger::LogFormat(LogType logType, System::String* format, sr::Array<System::Object*>* args)
{
    if (IsLogTypeAllowed(logType))
        sr::Ref<ILogHandler>(get_logHandler())->LogFormat(logType, nullptr, format, args);
}

void Logger::LogFormat(LogType logType, SedgeEngine::Object* context, System::String* format, sr::Array<System::Object*>* args)
{
    if (IsLogTypeAllowed(logType))
        sr::Ref<ILogHandler>(get_logHandler())->LogFormat(logType, context, format, args);
}

void Logger::LogException(System::Exception* exception, SedgeEngine::Object* context)
{
    // Only the switch is tested. That agrees with IsLogTypeAllowed, which accepts Exception under
    // every filter.
    if (m_LogEnabled)
        sr::Ref<ILogHandler>(get_logHandler())->LogException(exception, context);
}

// --- Debug

void Debug::StaticConstructor()
{
    // The handler is created first because the Logger takes it in its constructor. Scripts may
    // replace the handler later through set_logHandler, while the Logger itself stays the same.
    s_Logger = sr::New<Logger>(sr::New<DebugLogHandler>());
}

ILogger* Debug::get_logger()
{
    // Goes through TheLogger as well, so asking for the logger before anything was logged still
    // returns a finished one.
    return &TheLogger();
}

// The methods from here to LogException differ only in the log type and the arguments they pass
// on; filtering and formatting happen in the Logger and its handler.
void Debug::Log(System::Object* message) { TheLogger().Log(LogType::Log, message); }
void Debug::Log(System::Object* message, SedgeEngine::Object* context) { TheLogger().Log(LogType::Log, message, context); }
void Debug::LogFormat(System::String* format, sr::Array<System::Object*>* args) { TheLogger().LogFormat(LogType::Log, format, args); }
void Debug::LogError(System::Object* message) { TheLogger().Log(LogType::Error, message); }
void Debug::LogError(System::Object* message, SedgeEngine::Object* context) { TheLogger().Log(LogType::Error, message, context); }
void Debug::LogErrorFormat(System::String* format, sr::Array<System::Object*>* args) { TheLogger().LogFormat(LogType::Error, format, args); }
void Debug::LogErrorFormat(SedgeEngine::Object* context, System::String* format, sr::Array<System::Object*>* args)
{
    TheLogger().LogFormat(LogType::Error, context, format, args);
}
void Debug::LogWarning(System::Object* message) { TheLogger().Log(LogType::Warning, message); }
void Debug::LogWarning(System::Object* message, SedgeEngine::Object* context) { TheLogger().Log(LogType::Warning, message, context); }
void Debug::LogWarningFormat(System::String* format, sr::Array<System::Object*>* args)
{
    TheLogger().LogFormat(LogType::Warning, format, args);
}
void Debug::LogWarningFormat(SedgeEngine::Object* context, System::String* format, sr::Array<System::Object*>* args)
{
    TheLogger().LogFormat(LogType::Warning, context, format, args);
}
// Assert::Fail reports through this when it does not raise.
void Debug::LogAssertion(System::Object* message) { TheLogger().Log(LogType::Assert, message); }
void Debug::LogException(System::Exception* exception) { TheLogger().LogException(exception, nullptr); }
void Debug::LogException(System::Exception* exception, SedgeEngine::Object* context) { TheLogger().LogException(exception, context); }

bool Debug::get_isDebugBuild()
{
    return s_IsDebugBuild()();
}

// The by-value parameters are local copies, which gives the reference form something to point at
// even when the caller passed temporaries.
void Debug::DrawLine(Vector3 start, Vector3 end, Color color, float duration, bool depthTest)
{
    DrawLine_Injected(start, end, color, duration, depthTest);
}

void Debug::DrawLine_Injected(Vector3& start, Vector3& end, Color& color, float duration, bool depthTest)
{
    s_DrawLine()(&start, &end, &color, duration, depthTest);
}

// Offers an exception to a handler that a script has installed. True means it was passed to that
// handler; false leaves the logging to the caller.
bool Debug::CallOverridenDebugHandler(System::Exception* exception, SedgeEngine::Object* obj)
{
    Logger& logger = TheLogger();
    System::Object* handler = logger.m_LogHandler;
    // The class is compared exactly, so a handler derived from DebugLogHandler counts as replaced
    // and does receive the exception.
    if (handler != nullptr && handler->GetClass() == sr::ClassOf<DebugLogHandler>())
        return false;
    // With logging switched off the replaced handler would never see it: the
    // engine logs the exception itself instead of letting it vanish.
    if (!logger.m_LogEnabled)
        return false;
    logger.LogException(exception, obj);
    return true;
}

// --- Assertions

namespace Assertions
{
System::String* AssertionException::get_Message()
{
    System::String* message = System::Exception::get_Message();
    // The user's text goes on a line of its own after the base message; without one, the base
    // message is returned unchanged.
    if (m_UserMessage != nullptr)
        return System::String::Concat(message, sr::Str("\n"), m_UserMessage);
    return message;
}

// Raises or logs, depending on raiseExceptions. The two paths order the text differently: the
// exception shows the failure first and the user's message after it, while the log shows the
// user's message first.
void Assert::Fail(System::String* message, System::String* userMessage)
{
    if (raiseExceptions)
        sr::Raise(sr::New<AssertionException>(message, userMessage));
    // Reached only when not raising. The default text supplies a message if there is none: a user
    // message of "Bad count" and a null message give "Bad count\nAssertion has failed\n".
    if (message == nullptr)
        message = sr::Str("Assertion has failed\n");
    if (userMessage != nullptr)
        message = System::String::Concat(userMessage, sr::Str("\n"), message);
    Debug::LogAssertion(message);
}

void Assert::AreEqual(int32_t expected, int32_t actual)
{
    // The arguments swap places: this method takes expected first, GetEqualityMessage takes actual
    // first. The numbers are boxed because the message builder works on objects.
    if (expected != actual)
        Fail(AssertionMessageUtil::GetEqualityMessage(sr::Box(actual), sr::Box(expected), true), nullptr);
}

void Assert::AreEqual(SedgeEngine::Object* expected, SedgeEngine::Object* actual, System::String* message)
{
    // Object's own inequality operator decides, not a comparison of the two pointers.
    if (SedgeEngine::Object::op_Inequality(actual, expected))
        Fail(AssertionMessageUtil::GetEqualityMessage(actual, expected, true), message);
}

// For an expected 3 and an actual 5 with expectEqual true, the parts are "Values are not equal."
// and "5 == 3", which gives "Assertion failure. Values are not equal.\nExpected: 5 == 3". The
// second part states the condition that should have held, with the actual value on the left.
System::String* AssertionMessageUtil::GetEqualityMessage(System::Object* actual, System::Object* expected, bool expectEqual)
{
    System::String* failure = sr::Format("Values are {0}equal.", sr::Str(expectEqual ? "not " : ""));
    // The operator is the third argument but is printed in the middle, through {2}.
    System::String* expectation =
        sr::Format("{0} {2} {1}", ScriptValueToString(actual), ScriptValueToString(expected), sr::Str(expectEqual ? "==" : "!="));
    return sr::Format("Assertion failure. {0}\nExpected: {1}", failure, expectation);
}
}

// Defines the enums and interfaces before the classes that use them, and DebugLogHandler and
// Logger before Debug.
void RegisterDebug(sr::Image* image)
{
    using Args = sr::Array<System::Object*>*;
    sr::DefineEnum<LogType>(image, "SedgeEngine", "LogType")
        .EnumValue("Error", LogType::Error)
        .EnumValue("Assert", LogType::Assert)
        .EnumValue("Warning", LogType::Warning)
        .EnumValue("Log", LogType::Log)
        .EnumValue("Exception", LogType::Exception);
    sr::DefineEnum<LogOption>(image, "SedgeEngine", "LogOption")
        .EnumValue("None", LogOption::None)
        .EnumValue("NoStacktrace", LogOption::NoStacktrace);
    // Interface methods have no body of their own, so they are flagged abstract as well as
    // virtual; the implementing classes below register theirs with VirtualMethod under the same
    // names.
    sr::DefineInterface<ILogHandler>(image, "SedgeEngine", "ILogHandler")
        .Method<static_cast<void (ILogHandler::*)(LogType, SedgeEngine::Object*, System::String*, Args)>(&ILogHandler::LogFormat)>(
            "LogFormat", {"logType", "context", "format", "args"}, sr::kMethodPublic | sr::kMethodVirtual | sr::kMethodAbstract)
        .Method<&ILogHandler::LogException>("LogException", {"exception", "context"},
            sr::kMethodPublic | sr::kMethodVirtual | sr::kMethodAbstract);
    // Registers no methods of its own, only the tie to ILogHandler.
    sr::DefineInterface<ILogger>(image, "SedgeEngine", "ILogger").Interface<ILogHandler>();
    sr::DefineClass<DebugLogHandler, System::Object>(image, "SedgeEngine", "DebugLogHandler")
        .Interface<ILogHandler>()
        .VirtualMethod<&DebugLogHandler::LogFormat>("LogFormat", {"logType", "context", "format", "args"})
        .VirtualMethod<&DebugLogHandler::LogException>("LogException", {"exception", "context"})
        .Method<&DebugLogHandler::Internal_Log>("Internal_Log", {"level", "options", "msg", "obj"}, sr::kMethodPrivate)
        .Method<&DebugLogHandler::Internal_LogException>("Internal_LogException", {"exception", "obj"}, sr::kMethodPrivate);

    using L = Logger;
    // The casts separate the two Log and the two LogFormat overloads, which differ only by the
    // context parameter. The three private fields are the whole state of a logger.
    sr::DefineClass<L, System::Object>(image, "SedgeEngine", "Logger")
        .Interface<ILogger>()
        .Interface<ILogHandler>()
        .Field("m_LogHandler", &L::m_LogHandler, sr::kFieldPrivate)
        .Field("m_LogEnabled", &L::m_LogEnabled, sr::kFieldPrivate)
        .Field("m_FilterLogType", &L::m_FilterLogType, sr::kFieldPrivate)
        .VirtualMethod<&L::get_logHandler>("get_logHandler")
        .Method<&L::set_logHandler>("set_logHandler", {"value"})
        .Method<&L::get_logEnabled>("get_logEnabled")
        .Method<&L::set_logEnabled>("set_logEnabled", {"value"})
        .Method<&L::get_filterLogType>("get_filterLogType")
        .Method<&L::set_filterLogType>("set_filterLogType", {"value"})
        .Method<&L::IsLogTypeAllowed>("IsLogTypeAllowed", {"logType"})
        .Method<&L::GetString>("GetString", {"message"}, sr::kMethodPrivate)
        .VirtualMethod<static_cast<void (L::*)(LogType, System::Object*)>(&L::Log)>("Log", {"logType", "message"})
        .VirtualMethod<static_cast<void (L::*)(LogType, System::Object*, SedgeEngine::Object*)>(&L::Log)>("Log", {"logType", "message", "context"})
        .VirtualMethod<static_cast<void (L::*)(LogType, System::String*, Args)>(&L::LogFormat)>("LogFormat", {"logType", "format", "args"})
        .VirtualMethod<static_cast<void (L::*)(LogType, SedgeEngine::Object*, System::String*, Args)>(&L::LogFormat)>(
            "LogFormat", {"logType", "context", "format", "args"})
        .VirtualMethod<&L::LogException>("LogException", {"exception", "context"});

    using D = Debug;
    using O = System::Object*;
    // ClassConstructor ties StaticConstructor to the class; this is what RunClassConstructor in
    // TheLogger sets off. Every overload has its own entry, including DrawLine with and without
    // depthTest.
    sr::DefineClass<D, System::Object>(image, "SedgeEngine", "Debug")
        .StaticField("s_Logger", &D::s_Logger, sr::kFieldPrivate)
        .Method<&D::get_logger>("get_logger")
        .Method<static_cast<void (*)(O)>(&D::Log)>("Log", {"message"})
        .Method<static_cast<void (*)(O, SedgeEngine::Object*)>(&D::Log)>("Log", {"message", "context"})
        .Method<&D::LogFormat>("LogFormat", {"format", "args"})
        .Method<static_cast<void (*)(O)>(&D::LogError)>("LogError", {"message"})
        .Method<static_cast<void (*)(O, SedgeEngine::Object*)>(&D::LogError)>("LogError", {"message", "context"})
        .Method<static_cast<void (*)(System::String*, Args)>(&D::LogErrorFormat)>("LogErrorFormat", {"format", "args"})
        .Method<static_cast<void (*)(SedgeEngine::Object*, System::String*, Args)>(&D::LogErrorFormat)>("LogErrorFormat", {"context", "format", "args"})
        .Method<static_cast<void (*)(O)>(&D::LogWarning)>("LogWarning", {"message"})
        .Method<static_cast<void (*)(O, SedgeEngine::Object*)>(&D::LogWarning)>("LogWarning", {"message", "context"})
        .Method<static_cast<void (*)(System::String*, Args)>(&D::LogWarningFormat)>("LogWarningFormat", {"format", "args"})
        .Method<static_cast<void (*)(SedgeEngine::Object*, System::String*, Args)>(&D::LogWarningFormat)>("LogWarningFormat",
            {"context", "format", "args"})
        .Method<&D::LogAssertion>("LogAssertion", {"message"})
        .Method<static_cast<void (*)(System::Exception*)>(&D::LogException)>("LogException", {"exception"})
        .Method<static_cast<void (*)(System::Exception*, SedgeEngine::Object*)>(&D::LogException)>("LogException", {"exception", "context"})
        .Method<&D::get_isDebugBuild>("get_isDebugBuild")
        .Method<static_cast<void (*)(Vector3, Vector3, Color, float, bool)>(&D::DrawLine)>("DrawLine",
            {"start", "end", "color", "duration", "depthTest"})
        .Method<static_cast<void (*)(Vector3, Vector3, Color, float)>(&D::DrawLine)>("DrawLine", {"start", "end", "color", "duration"})
        .Method<&D::DrawLine_Injected>("DrawLine_Injected", {"start", "end", "color", "duration", "depthTest"}, sr::kMethodPrivate)
        .Method<&D::CallOverridenDebugHandler>("CallOverridenDebugHandler", {"exception", "obj"}, sr::kMethodPrivate)
        .ClassConstructor<&D::StaticConstructor>();

    sr::DefineClass<Assertions::AssertionException, System::Exception>(image, "SedgeEngine.Assertions", "AssertionException")
        .Field("m_UserMessage", &Assertions::AssertionException::m_UserMessage, sr::kFieldPrivate);
    // ExpectEqual is a template, and only its int32_t instance is registered, so scripts can call
    // no other.
    sr::DefineClass<Assertions::AssertionHelpers, System::Object>(image, "SedgeEngine.Assertions", "AssertionHelpers")
        .Method<static_cast<void (*)(int32_t, int32_t, System::String*)>(&Assertions::AssertionHelpers::ExpectEqual<int32_t>)>(
            "ExpectEqual", {"expected", "actual", "message"});
    // raiseExceptions is registered without the private flag that s_Logger carries, so scripts can
    // switch Fail between raising and logging.
    sr::DefineClass<Assertions::Assert, System::Object>(image, "SedgeEngine.Assertions", "Assert")
        .StaticField("raiseExceptions", &Assertions::Assert::raiseExceptions)
        .Method<&Assertions::Assert::Fail>("Fail", {"message", "userMessage"})
        .Method<static_cast<void (*)(int32_t, int32_t)>(&Assertions::Assert::AreEqual)>("AreEqual", {"expected", "actual"})
        .Method<static_cast<void (*)(SedgeEngine::Object*, SedgeEngine::Object*, System::String*)>(&Assertions::Assert::AreEqual)>(
            "AreEqual", {"expected", "actual", "message"});
    sr::DefineClass<Assertions::AssertionMessageUtil, System::Object>(image, "SedgeEngine.Assertions", "AssertionMessageUtil")
        .Method<&Assertions::AssertionMessageUtil::GetEqualityMessage>("GetEqualityMessage", {"actual", "expected", "expectEqual"});
}
}
