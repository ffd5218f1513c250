/*
 * Implements small system services for scripts: thread ids, per-thread synchronization contexts, a
 * manual reset event, text output and the unhandled-exception event, and registers their script
 * classes. RegisterServicesLibrary has to run before a context is set, since it makes the table
 * and the lock that the context calls share. Text output funnels into Write(String*), so a writer
 * only has to override that one to receive everything. Unhandled exceptions reach a dispatcher
 * that is installed when a handler is added, and go from there to the combined handlers or to
 * standard error.
 */
#include "Platform/ScriptRuntime/System/Services.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "Platform/ScriptRuntime/System/BaseTypes.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"

namespace System
{
namespace
{
// Starts at 1 because 0 marks a thread that has not yet been given an id.
std::atomic<int32_t> g_NextThreadId{1};

// Contexts by managed thread id; the dictionary is a root through this static.
Collections::Generic::Dictionary<int32_t, Threading::SynchronizationContext*>* g_Contexts;
Object* g_ContextsLock;
// A thread's own entry is set by that thread alone, so each thread keeps a copy
// of it and reads that without the lock (the engine asks for it every frame);
// a copy counts only for the table it came from: a new one is a new generation.
std::atomic<uint32_t> g_ContextsGeneration{0};
// A fresh copy has generation 0. Registration raises the global generation to at least 1, so a
// thread's first lookup after it misses and goes to the table.
struct ThreadContext
{
    uint32_t generation = 0;
    Threading::SynchronizationContext* context = nullptr;
};
thread_local ThreadContext t_Context;

// Writes to standard output as UTF-8.
struct StandardOutputWriter : IO::TextWriter
{
    void Write(String* value) override
    {
        if (value == nullptr)
            return;
        const std::string text = sr::ToUtf8(value);
        // Writes by size and not as a C string, so a zero character inside the text does not cut
        // it short.
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
};

IO::TextWriter* g_ConsoleOut;
AppDomain* g_Domain;

// Reads the handler once into a local, so a removal on another thread cannot turn it null between
// the check and the call. It stays installed after the last handler is removed, and then reports
// to standard error.
void DispatchUnhandledException(Exception* exception)
{
    UnhandledExceptionEventHandler* handler = AppDomain::s_UnhandledException;
    if (handler == nullptr)
    {
        std::fprintf(stderr, "Unhandled Exception: %s: %s\n", exception->GetClass()->FullName().c_str(),
            sr::ExceptionMessage(exception).c_str());
        return;
    }
    handler->Invoke(AppDomain::get_CurrentDomain(), sr::New<UnhandledExceptionEventArgs>(exception, true));
}
}

// Ids are handed out in the order in which threads first ask. The counter only goes up, so a new
// thread does not take over the context entry of one that has ended.
int32_t Environment::get_CurrentManagedThreadId()
{
    thread_local int32_t t_Id = 0;
    if (t_Id == 0)
        t_Id = g_NextThreadId.fetch_add(1);
    return t_Id;
}

namespace Threading
{
sr::Class* SendOrPostCallback::CreateScriptClass()
{
    return sr::DefineClass<SendOrPostCallback, MulticastDelegate>(sr::CoreImage(), "System.Threading", "SendOrPostCallback")
        .Method<&SendOrPostCallback::Invoke>("Invoke", {"state"})
        .Get();
}

void SynchronizationContext::Send(SendOrPostCallback* d, Object* state)
{
    sr::Ref<SendOrPostCallback>(d)->Invoke(state);
}

// Runs the callback on the calling thread before returning, just as Send does; nothing is queued
// here.
void SynchronizationContext::Post(SendOrPostCallback* d, Object* state)
{
    sr::Ref<SendOrPostCallback>(d)->Invoke(state);
}

// Makes a plain base context and carries nothing over, so a derived context that does not override
// this gets a base object as its copy.
SynchronizationContext* SynchronizationContext::CreateCopy()
{
    return sr::New<SynchronizationContext>();
}

SynchronizationContext* SynchronizationContext::get_Current()
{
    // Before registration there is no table to look in, so the answer is simply null.
    if (g_ContextsLock == nullptr)
        return nullptr;
    // Read before the table is consulted: if a new table is installed in between, the copy is
    // stored under the old number and the next call looks again. Reading it afterwards could label
    // an old entry as current.
    const uint32_t generation = g_ContextsGeneration.load(std::memory_order_acquire);
    if (t_Context.generation == generation)
        return t_Context.context;
    LockScope lock(g_ContextsLock);
    SynchronizationContext* context = nullptr;
    g_Contexts->TryGetValue(Environment::get_CurrentManagedThreadId(), context);
    // A null result is kept as well, so a thread without a context also skips the lock next time.
    t_Context = {generation, context};
    return context;
}

// Changes only the calling thread's entry, and null removes it. The thread's copy is updated too,
// because otherwise get_Current would go on returning the previous context while the generation
// stays the same.
void SynchronizationContext::SetSynchronizationContext(SynchronizationContext* context)
{
    const uint32_t generation = g_ContextsGeneration.load(std::memory_order_acquire);
    LockScope lock(g_ContextsLock);
    if (context == nullptr)
        g_Contexts->Remove(Environment::get_CurrentManagedThreadId());
    else
        g_Contexts->set_Item(Environment::get_CurrentManagedThreadId(), context);
    t_Context = {generation, context};
}

// Wakes all waiters, and the event stays signalled until Reset, so later WaitOne calls return at
// once.
bool ManualResetEvent::Set()
{
    LockScope lock(this);
    m_Signalled = true;
    Monitor::PulseAll(this);
    return true;
}

bool ManualResetEvent::Reset()
{
    LockScope lock(this);
    m_Signalled = false;
    return true;
}

bool ManualResetEvent::WaitOne(int32_t millisecondsTimeout)
{
    LockScope lock(this);
    // Checks the flag again after each wake-up, since a Reset may have run before this thread got
    // the lock back. A negative timeout keeps waiting until the event is signalled.
    while (!m_Signalled)
        if (!Monitor::Wait(this, millisecondsTimeout) && millisecondsTimeout >= 0)
            return m_Signalled;
    return true;
}
}

namespace IO
{
void TextWriter::Write(char16_t value)
{
    Write(sr::NewString(&value, 1));
}

// Discards the text. The other Write forms and WriteLine end up here unless a derived writer
// overrides it.
void TextWriter::Write(String*)
{
}

// The names in the exceptions are "value", "startIndex" and "length", not the parameter names, so
// callers that look at them see those.
void TextWriter::Write(sr::Array<char16_t>* buffer, int32_t index, int32_t count)
{
    if (buffer == nullptr)
        sr::Raise(sr::NewArgumentNullException("value"));
    if (index < 0 || count < 0)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str(index < 0 ? "startIndex" : "length")));
    // Subtracting avoids the overflow that index + count could have. With length 5, index 4 and
    // count 2 are refused (4 > 3), while index 5 and count 0 pass and write an empty string.
    if (index > buffer->get_Length() - count)
        sr::Raise(sr::New<ArgumentOutOfRangeException>(sr::Str("startIndex")));
    Write(sr::NewString(buffer->data() + index, count));
}

// A null value still ends the line: the standard output writer ignores the null, and the line
// break follows as a separate write.
void TextWriter::WriteLine(String* value)
{
    Write(value);
    Write(sr::Str("\n"));
}

Text::Encoding* TextWriter::get_Encoding()
{
    return Text::Encoding::get_UTF8();
}
}

// Makes the standard output writer on first use, unless SetOut has already put another one in
// place.
IO::TextWriter* Console::get_Out()
{
    if (g_ConsoleOut == nullptr)
        g_ConsoleOut = sr::New<StandardOutputWriter>();
    return g_ConsoleOut;
}

void Console::SetOut(IO::TextWriter* writer)
{
    if (writer == nullptr)
        sr::Raise(sr::NewArgumentNullException("newOut"));
    g_ConsoleOut = writer;
}

sr::Class* UnhandledExceptionEventHandler::CreateScriptClass()
{
    return sr::DefineClass<UnhandledExceptionEventHandler, MulticastDelegate>(sr::CoreImage(), "System", "UnhandledExceptionEventHandler")
        .Method<&UnhandledExceptionEventHandler::Invoke>("Invoke", {"sender", "e"})
        .Get();
}

AppDomain* AppDomain::get_CurrentDomain()
{
    if (g_Domain == nullptr)
        g_Domain = sr::New<AppDomain>();
    return g_Domain;
}

void AppDomain::add_UnhandledException(UnhandledExceptionEventHandler* handler)
{
    // Installed before the handler is published, so a handler is never in the list without the
    // dispatcher that calls it. Repeating this on later calls installs the same function again.
    sr::SetUnhandledExceptionHandler(&DispatchUnhandledException);
    UnhandledExceptionEventHandler* current = s_UnhandledException;
    while (true)
    {
        UnhandledExceptionEventHandler* combined = sr::Combine(current, handler);
        // Succeeds only if the list is still the one that was combined. If another thread changed
        // it meanwhile, the loop starts over from the new list, so neither thread's handler is
        // lost.
        if (Threading::Interlocked::CompareExchange(s_UnhandledException, combined, current) == current)
            return;
        current = s_UnhandledException;
    }
}

void AppDomain::remove_UnhandledException(UnhandledExceptionEventHandler* handler)
{
    UnhandledExceptionEventHandler* current = s_UnhandledException;
    while (true)
    {
        UnhandledExceptionEventHandler* removed = sr::Remove(current, handler);
        if (Threading::Interlocked::CompareExchange(s_UnhandledException, removed, current) == current)
            return;
        current = s_UnhandledException;
    }
}
}

namespace sr
{
void RegisterServicesLibrary()
{
    using namespace System;
    Image* core = CoreImage();
    DefineClass<Threading::SynchronizationContext, Object>(core, "System.Threading", "SynchronizationContext")
        .VirtualMethod<&Threading::SynchronizationContext::Send>("Send", {"d", "state"})
        .VirtualMethod<&Threading::SynchronizationContext::Post>("Post", {"d", "state"})
        .VirtualMethod<&Threading::SynchronizationContext::CreateCopy>("CreateCopy")
        .Method<&Threading::SynchronizationContext::get_Current>("get_Current")
        .Method<&Threading::SynchronizationContext::SetSynchronizationContext>("SetSynchronizationContext", {"syncContext"});
    DefineClass<Threading::ManualResetEvent, Object>(core, "System.Threading", "ManualResetEvent")
        .Method<&Threading::ManualResetEvent::Set>("Set")
        .Method<&Threading::ManualResetEvent::Reset>("Reset")
        .Method<&Threading::ManualResetEvent::WaitOne>("WaitOne", {"millisecondsTimeout"});
    // Write has three overloads, so each cast picks the one to register; the bare member name
    // would be ambiguous.
    DefineClass<IO::TextWriter, Object>(core, "System.IO", "TextWriter")
        .VirtualMethod<static_cast<void (IO::TextWriter::*)(char16_t)>(&IO::TextWriter::Write)>("Write", {"value"})
        .VirtualMethod<static_cast<void (IO::TextWriter::*)(String*)>(&IO::TextWriter::Write)>("Write", {"value"})
        .VirtualMethod<static_cast<void (IO::TextWriter::*)(Array<char16_t>*, int32_t, int32_t)>(&IO::TextWriter::Write)>(
            "Write", {"buffer", "index", "count"})
        .Method<&IO::TextWriter::WriteLine>("WriteLine", {"value"})
        .VirtualMethod<&IO::TextWriter::get_Encoding>("get_Encoding");
    DefineClass<StandardOutputWriter, IO::TextWriter>(core, "System.IO", "StandardOutputWriter");
    DefineClass<UnhandledExceptionEventArgs, Object>(core, "System", "UnhandledExceptionEventArgs")
        .Field("_exception", &UnhandledExceptionEventArgs::_exception, kFieldPrivate)
        .Field("_isTerminating", &UnhandledExceptionEventArgs::_isTerminating, kFieldPrivate)
        .Method<&UnhandledExceptionEventArgs::get_ExceptionObject>("get_ExceptionObject")
        .Method<&UnhandledExceptionEventArgs::get_IsTerminating>("get_IsTerminating");
    DefineClass<AppDomain, Object>(core, "System", "AppDomain")
        .Method<&AppDomain::get_CurrentDomain>("get_CurrentDomain")
        .Method<&AppDomain::add_UnhandledException>("add_UnhandledException", {"value"})
        .Method<&AppDomain::remove_UnhandledException>("remove_UnhandledException", {"value"});
    DefineClass<ObsoleteAttribute, Attribute>(core, "System", "ObsoleteAttribute")
        .Field("_message", &ObsoleteAttribute::_message, kFieldPrivate)
        .Field("_error", &ObsoleteAttribute::_error, kFieldPrivate)
        .Method<&ObsoleteAttribute::get_Message>("get_Message")
        .Method<&ObsoleteAttribute::get_IsError>("get_IsError");

    // Each run makes a new table and lock. The generation is raised last, so a thread that sees
    // the new number also sees the new table, and copies taken from an earlier table stop
    // counting.
    g_Contexts = New<Collections::Generic::Dictionary<int32_t, Threading::SynchronizationContext*>>();
    g_ContextsLock = New<Object>();
    g_ContextsGeneration.fetch_add(1, std::memory_order_acq_rel);
}
}
