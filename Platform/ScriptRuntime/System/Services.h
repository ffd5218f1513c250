#pragma once
// Class-library services the engine's script API stands on: the managed thread
// id, synchronization contexts and a manual-reset wait handle, the console's
// text writer, the domain's unhandled-exception event and the
// obsolete attribute.
#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/System/Text.h"

namespace System
{
struct Environment
{
    // A small number per OS thread, fixed the first time the thread asks.
    static int32_t get_CurrentManagedThreadId();
};

namespace Threading
{
struct SendOrPostCallback : sr::TypedDelegate<SendOrPostCallback, void, Object*>
{
    static sr::Class* CreateScriptClass();
};

// The per-thread context that asynchronous code posts its continuations to.
// The base runs Post on a pool thread in the class library; here it runs the
// callback at once, which is what code without a context of its own expects.
struct SynchronizationContext : Object
{
    virtual void Send(SendOrPostCallback* d, Object* state);
    virtual void Post(SendOrPostCallback* d, Object* state);
    virtual SynchronizationContext* CreateCopy();

    static SynchronizationContext* get_Current();
    static void SetSynchronizationContext(SynchronizationContext* context);
};

// A wait handle that stays signalled until Reset; waiting threads sleep on the
// object's monitor.
struct ManualResetEvent : Object
{
    bool m_Signalled;

    explicit ManualResetEvent(bool initialState) { m_Signalled = initialState; }
    bool Set();
    bool Reset();
    // -1 waits without limit; false when the time ran out.
    bool WaitOne(int32_t millisecondsTimeout = -1);
    void Dispose() {}
};
}

namespace IO
{
struct TextWriter : Object
{
    virtual void Write(char16_t value);
    virtual void Write(String* value);
    // Raises the class library's argument exceptions for a bad slice.
    virtual void Write(sr::Array<char16_t>* buffer, int32_t index, int32_t count);
    void WriteLine(String* value);
    virtual Text::Encoding* get_Encoding();
};
}

struct Console
{
    // Standard output until SetOut replaces it.
    static IO::TextWriter* get_Out();
    static void SetOut(IO::TextWriter* writer);
    static void Write(String* value) { get_Out()->Write(value); }
    static void WriteLine(String* value) { get_Out()->WriteLine(value); }
};

struct UnhandledExceptionEventArgs : Object
{
    Object* _exception;
    bool _isTerminating;

    UnhandledExceptionEventArgs(Object* exception, bool isTerminating)
    {
        _exception = exception;
        _isTerminating = isTerminating;
    }
    Object* get_ExceptionObject() { return _exception; }
    bool get_IsTerminating() { return _isTerminating; }
};

struct UnhandledExceptionEventHandler : sr::TypedDelegate<UnhandledExceptionEventHandler, void, Object*, UnhandledExceptionEventArgs*>
{
    static sr::Class* CreateScriptClass();
};

// The runtime's one domain, as scripts see it.
struct AppDomain : Object
{
    static inline UnhandledExceptionEventHandler* s_UnhandledException;

    static AppDomain* get_CurrentDomain();
    // Handlers run, in order, for every exception no script frame caught.
    void add_UnhandledException(UnhandledExceptionEventHandler* handler);
    void remove_UnhandledException(UnhandledExceptionEventHandler* handler);
};

struct ObsoleteAttribute : Attribute
{
    String* _message;
    bool _error;

    ObsoleteAttribute() {}
    explicit ObsoleteAttribute(String* message, bool error = false)
    {
        _message = message;
        _error = error;
    }
    String* get_Message() { return _message; }
    bool get_IsError() { return _error; }
};
}

namespace sr
{
void RegisterServicesLibrary();
}
