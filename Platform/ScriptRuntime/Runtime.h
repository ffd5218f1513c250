#pragma once
// Start-up, the collector, threads, GC handles, finalizers, the liveness walk
// and invocation of script methods from native code.
#include <cstdint>

#include "Platform/ScriptRuntime/Metadata.h"

namespace System
{
struct Exception;
}

namespace sr
{
// Starts the collector and declares the core class library into
// "mscorlib.dll". Call once on the main thread before anything else; later
// calls do nothing.
void Initialize();
bool IsInitialized();
bool IsMainThread();

// --- the single domain: every image and object lives in it.
struct Domain
{
    const char* name;
};
// Starts the runtime (as Initialize) and names its domain; the first name
// given stays.
Domain* InitializeDomain(const char* rootDomainName);
// The domain, or null before the runtime started.
Domain* CurrentDomain();

// --- unhandled exceptions: an exception that no script frame caught and that
// its native caller hands on. Without a handler it is printed to stderr.
using UnhandledExceptionHandler = void (*)(System::Exception* exception);
void SetUnhandledExceptionHandler(UnhandledExceptionHandler handler);
void HandleUnhandledException(System::Exception* exception);

// --- threads: every thread that touches script objects attaches first.
void AttachThread();
void DetachThread();
bool IsThreadAttached();
// Attaches for the lifetime of the scope when the thread was not attached.
struct ThreadAttachScope
{
    ThreadAttachScope();
    ~ThreadAttachScope();
    ThreadAttachScope(const ThreadAttachScope&) = delete;
    ThreadAttachScope& operator=(const ThreadAttachScope&) = delete;
    bool attached;
};

// --- collector
void CollectGarbage(); // full collection
// Incremental collection: once enabled it stays on.
void EnableIncrementalCollection();
bool IsIncrementalCollection();
// One slice of collection work; true when more work remains.
bool CollectGarbageSlice();
int64_t GetTimeSliceNanoseconds();
void SetTimeSliceNanoseconds(int64_t nanoseconds);
size_t HeapUsedSize();
size_t HeapReservedSize();
void DisableCollection(); // nests
void EnableCollection();

// --- GC handles: 32-bit values, kInvalidHandle = none.
using GCHandle = uint32_t;
constexpr GCHandle kInvalidHandle = 0xffffffffu;
// Strong handles keep the object alive (objects never move: pinned).
GCHandle NewStrongHandle(Object* obj);
// Weak handles read null once the object is unreachable.
GCHandle NewWeakHandle(Object* obj);
Object* HandleTarget(GCHandle handle);
void FreeHandle(GCHandle handle);

// --- finalizers: queued by the collector, run only by this pump.
// Call on the main thread (once per frame). Returns how many ran.
int RunPendingFinalizers();
// At shutdown, on the main thread: the finalizer of every object that still has
// one runs, reachable or not, so what script objects hold natively goes back.
// Nothing may use those objects afterwards.
void RunAllFinalizers();
// The object's finalizer will not run (an owner already released what it held).
void SuppressFinalize(Object* obj);

// --- the liveness walk: finds objects reachable from statics and roots.
struct LivenessState;
using LivenessCallback = void (*)(Object** objects, int count, void* userData);
// `filter` null reports every class. Collection stays off until EndLiveness.
LivenessState* BeginLiveness(Class* filter, int maxObjects, LivenessCallback callback, void* userData,
                             void (*onWorldStop)() = nullptr, void (*onWorldStart)() = nullptr);
void LivenessFromStatics(LivenessState* state);
void LivenessFromRoot(LivenessState* state, Object* root);
void EndLiveness(LivenessState* state);

// --- invocation from native code: a script exception never escapes; it comes
// back through `exception` (set to null when none).
inline Object* Invoke(const Method* method, void* target, void** args, System::Exception** exception);
// As Invoke, the result unboxed: the value itself is written at `result` (room
// for the return type's value; an Object* for a reference result) and nothing
// is allocated for it. False when an exception came back.
inline bool InvokeValue(const Method* method, void* target, void** args, void* result, System::Exception** exception);
// The typed form: R must be the method's return type (its C++ side).
template<class R>
R InvokeAs(const Method* method, void* target, void** args, System::Exception** exception)
{
    R result{};
    InvokeValue(method, target, args, &result, exception);
    return result;
}
// Boxed arguments converted to the parameter types (reflection).
Object* InvokeConverted(const Method* method, void* target, Object** boxedArgs, int count, System::Exception** exception);
// The script methods this thread is running through Invoke, innermost first, one
// "at Ns.Class:Method (Types) [0x00000] in: <unknown>:0" line each; empty outside
// script code. Raised exceptions take it as their stack trace.
std::string CurrentStackTrace();
// Allocates without running script code beyond the C++ default constructor.
Object* NewObject(Class* klass);
// Allocates and runs the default constructor; an exception comes back in `exception`.
Object* NewObjectConstructed(Class* klass, System::Exception** exception);

namespace detail
{
// Each script method entered through Invoke leaves a record in the native frame
// of the call: the method, and a seal made from the record's own address, which
// is cleared on the way out. Entering a frame is then two stores to the stack
// and leaving it one, with nothing thread-local to read or write; the rare stack
// trace (an exception raised, a log that wants one) reads the thread's stack
// from the asking frame up and takes every sealed record, innermost first.
// AddressSanitizer may move locals off the stack, and ThreadSanitizer takes the scan's reads of locals
// other threads write for races, so their builds link the records through a thread-local instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SR_TRACED_FRAMES_LINKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SR_TRACED_FRAMES_LINKED 1
#endif
#endif

#if defined(SR_TRACED_FRAMES_LINKED)
struct TracedFrame;
extern thread_local TracedFrame* t_InnermostFrame;
struct TracedFrame
{
    explicit TracedFrame(const Method* m) : method(m), outer(t_InnermostFrame) { t_InnermostFrame = this; }
    ~TracedFrame() { t_InnermostFrame = outer; }
    TracedFrame(const TracedFrame&) = delete;
    TracedFrame& operator=(const TracedFrame&) = delete;

    const Method* const method;
    TracedFrame* const outer;
};
#else
constexpr uintptr_t kTracedFrameSeal = 0x9e3779b97f4a7c15u;
struct TracedFrame
{
    // Volatile: nothing in this thread reads the record back before the scan,
    // which the compiler cannot see.
    explicit TracedFrame(const Method* m)
    {
        method = m;
        seal = reinterpret_cast<uintptr_t>(this) ^ kTracedFrameSeal;
    }
    ~TracedFrame() { seal = 0; }
    TracedFrame(const TracedFrame&) = delete;
    TracedFrame& operator=(const TracedFrame&) = delete;

    const Method* volatile method;
    volatile uintptr_t seal;
};
#endif

// Called from a catch-all handler: hands a script exception, an allocation
// failure or a C++ failure back through `exception` (may be null); anything
// else goes on unwinding.
void TakeCurrentException(System::Exception** exception);
// The result of a method without a value invoker, copied out of its box.
void CopyBoxedResult(const Method* method, Object* boxed, void* result);
}

// The calls are inline so that a call costs the frame and the method's own
// invoker; what happens on an exception stays out of line.
inline Object* Invoke(const Method* method, void* target, void** args, System::Exception** exception)
{
    if (exception != nullptr)
        *exception = nullptr;
    try
    {
        detail::TracedFrame frame(method);
        if (method->returnsVoid)
        {
            method->valueInvoker(method, target, args, nullptr);
            return nullptr;
        }
        return method->invoker(method, target, args);
    }
    catch (...)
    {
        detail::TakeCurrentException(exception);
    }
    return nullptr;
}

inline bool InvokeValue(const Method* method, void* target, void** args, void* result, System::Exception** exception)
{
    if (exception != nullptr)
        *exception = nullptr;
    try
    {
        detail::TracedFrame frame(method);
        if (method->valueInvoker != nullptr)
            method->valueInvoker(method, target, args, result);
        else
            detail::CopyBoxedResult(method, method->invoker(method, target, args), result);
        return true;
    }
    catch (...)
    {
        detail::TakeCurrentException(exception);
    }
    return false;
}
}
