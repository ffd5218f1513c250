#pragma once
// Script logging: SedgeEngine.Debug hands each message to one logger, the
// logger filters it and passes it to its handler, and the default handler
// (SedgeEngine.DebugLogHandler) crosses into the engine's log. Also the
// assertions the engine's own script code uses.
#include <type_traits>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Color.h"

namespace SedgeEngine
{
struct Object;

enum class LogType : int32_t
{
    Error = 0,
    Assert = 1,
    Warning = 2,
    Log = 3,
    Exception = 4,
};

enum class LogOption : int32_t
{
    None = 0,
    NoStacktrace = 1,
};

struct ILogHandler
{
    virtual void LogFormat(LogType logType, SedgeEngine::Object* context, System::String* format, sr::Array<System::Object*>* args) = 0;
    virtual void LogException(System::Exception* exception, SedgeEngine::Object* context) = 0;
};

struct ILogger : ILogHandler
{
    using ILogHandler::LogFormat;
    virtual ILogHandler* get_logHandler() = 0;
    virtual void Log(LogType logType, System::Object* message) = 0;
    virtual void Log(LogType logType, System::Object* message, SedgeEngine::Object* context) = 0;
    virtual void LogFormat(LogType logType, System::String* format, sr::Array<System::Object*>* args) = 0;
};

struct DebugLogHandler : System::Object, ILogHandler
{
    void LogFormat(LogType logType, SedgeEngine::Object* context, System::String* format, sr::Array<System::Object*>* args) override;
    void LogException(System::Exception* exception, SedgeEngine::Object* context) override;

    static void Internal_Log(LogType level, LogOption options, System::String* msg, SedgeEngine::Object* obj);
    static void Internal_LogException(System::Exception* exception, SedgeEngine::Object* obj);
};

struct Logger : System::Object, ILogger
{
    // The handler as a script object (an ILogHandler).
    System::Object* m_LogHandler;
    bool m_LogEnabled;
    LogType m_FilterLogType;

    explicit Logger(ILogHandler* logHandler);

    ILogHandler* get_logHandler() override;
    void set_logHandler(ILogHandler* value);
    bool get_logEnabled() { return m_LogEnabled; }
    void set_logEnabled(bool value) { m_LogEnabled = value; }
    LogType get_filterLogType() { return m_FilterLogType; }
    void set_filterLogType(LogType value) { m_FilterLogType = value; }
    bool IsLogTypeAllowed(LogType logType);
    static System::String* GetString(System::Object* message);

    void Log(LogType logType, System::Object* message) override;
    void Log(LogType logType, System::Object* message, SedgeEngine::Object* context) override;
    void LogFormat(LogType logType, System::String* format, sr::Array<System::Object*>* args) override;
    void LogFormat(LogType logType, SedgeEngine::Object* context, System::String* format, sr::Array<System::Object*>* args) override;
    void LogException(System::Exception* exception, SedgeEngine::Object* context) override;
};

struct Debug : System::Object
{
    // The one logger, made by the class constructor (enabled, filter Log).
    static inline System::Object* s_Logger;

    static void StaticConstructor();
    static ILogger* get_logger();

    static void Log(System::Object* message);
    static void Log(System::Object* message, SedgeEngine::Object* context);
    static void LogFormat(System::String* format, sr::Array<System::Object*>* args);
    static void LogError(System::Object* message);
    static void LogError(System::Object* message, SedgeEngine::Object* context);
    static void LogErrorFormat(System::String* format, sr::Array<System::Object*>* args);
    static void LogErrorFormat(SedgeEngine::Object* context, System::String* format, sr::Array<System::Object*>* args);
    static void LogWarning(System::Object* message);
    static void LogWarning(System::Object* message, SedgeEngine::Object* context);
    static void LogWarningFormat(System::String* format, sr::Array<System::Object*>* args);
    static void LogWarningFormat(SedgeEngine::Object* context, System::String* format, sr::Array<System::Object*>* args);
    static void LogAssertion(System::Object* message);
    static void LogException(System::Exception* exception);
    static void LogException(System::Exception* exception, SedgeEngine::Object* context);

    static bool get_isDebugBuild();
    static void DrawLine(Vector3 start, Vector3 end, Color color, float duration, bool depthTest);
    static void DrawLine(Vector3 start, Vector3 end, Color color, float duration) { DrawLine(start, end, color, duration, true); }
    static void DrawLine_Injected(Vector3& start, Vector3& end, Color& color, float duration, bool depthTest);

    // Engine-called for every script exception it is about to log: true when a
    // replaced handler took it, false when the engine should log it itself.
    static bool CallOverridenDebugHandler(System::Exception* exception, SedgeEngine::Object* obj);

    // C++ conveniences for script-layer code: Debug::Log("text").
    static void Log(const char* text) { Log(sr::Str(text)); }
    static void LogError(const char* text) { LogError(sr::Str(text)); }
    static void LogWarning(const char* text) { LogWarning(sr::Str(text)); }
};

// The text of any script value: strings as they are, numbers in the invariant
// culture, value types through their own ToString.
System::String* ScriptValueToString(System::Object* value);

namespace Assertions
{
struct AssertionException : System::Exception
{
    System::String* m_UserMessage;

    AssertionException(System::String* message, System::String* userMessage)
        : System::Exception(message)
    {
        m_UserMessage = userMessage;
    }
    System::String* get_Message() override;
};

struct Assert : System::Object
{
    static inline bool raiseExceptions = true;

    static void Fail(System::String* message, System::String* userMessage);
    static void AreEqual(int32_t expected, int32_t actual);
    static void AreEqual(SedgeEngine::Object* expected, SedgeEngine::Object* actual, System::String* message);
};

struct AssertionMessageUtil : System::Object
{
    static System::String* GetEqualityMessage(System::Object* actual, System::Object* expected, bool expectEqual);
};

// Equality assertions over any value type: engine objects compare with engine
// equality (a destroyed object equals null), everything else with the comparer.
struct AssertionHelpers : System::Object
{
    // The class library's default equality: operator== for plain values, Equals for script objects.
    template<class T>
    struct DefaultComparer
    {
        bool operator()(const T& a, const T& b) const
        {
            if constexpr (std::is_pointer_v<T> && std::is_base_of_v<System::Object, std::remove_pointer_t<T>>)
                return a == b || (a != nullptr && a->Equals(b));
            else
                return a == b;
        }
    };

    template<class T, class Comparer>
    static void ExpectEqual(T expected, T actual, System::String* message, Comparer comparer)
    {
        if constexpr (std::is_pointer_v<T> && std::is_base_of_v<SedgeEngine::Object, std::remove_pointer_t<T>>)
            Assert::AreEqual(static_cast<SedgeEngine::Object*>(expected), static_cast<SedgeEngine::Object*>(actual), message);
        else if (!comparer(actual, expected))
            Assert::Fail(AssertionMessageUtil::GetEqualityMessage(AsScriptValue(actual), AsScriptValue(expected), true), message);
    }
    template<class T>
    static void ExpectEqual(T expected, T actual, System::String* message)
    {
        ExpectEqual(expected, actual, message, DefaultComparer<T>{});
    }

private:
    template<class T>
    static System::Object* AsScriptValue(T value)
    {
        if constexpr (std::is_pointer_v<T>)
            return value;
        else
            return sr::Box(value);
    }
};
}

void RegisterDebug(sr::Image* image);
}
