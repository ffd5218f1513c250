/*
 * Runs the collected heap under the script objects, along with the services built on it: threads,
 * handles, finalizers, the liveness walk, stack traces and calls with boxed arguments. Initialize
 * comes first, since it starts the collector and makes the exception thrown when memory runs out.
 * A new object takes memory from AllocateObjectMemory, out of the thread's open region or the
 * collector, is constructed, and then passes through RegisterNewObject. Thread-locals carry the
 * class under construction and the open region, while one mutex guards both handle tables.
 */
#include "Platform/ScriptRuntime/Runtime.h"
#include "Platform/ScriptRuntime/ObjectRegion.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Platform/ScriptRuntime/Exception.h"
#include "Platform/ScriptRuntime/GCPrivate.h"
// After GCPrivate.h, which sets the collector up for threads.
#include <gc/gc_mark.h>
#include <gc/javaxfc.h>
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/ThreadYield.h"

namespace sr
{
namespace detail
{
#if defined(SR_TRACED_FRAMES_LINKED)
// Newest record of this thread's chain of traced calls; ForEachTracedMethod follows it outwards.
thread_local TracedFrame* t_InnermostFrame = nullptr;
#endif
// One per thread, so threads constructing objects at the same time do not disturb each other.
thread_local Class* t_ConstructingClass = nullptr;

Class* ExchangeConstructingClass(Class* klass)
{
    Class* previous = t_ConstructingClass;
    t_ConstructingClass = klass;
    return previous;
}

void LogError(const char* message)
{
    ErrorString(message);
}

void LogErrorFormat(const char* format, ...)
{
    // Longer messages are cut to 1023 characters and the terminator.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    LogError(buffer);
}
}

namespace
{
constexpr size_t kInitialHeapBytes = 16u << 20;
bool g_Initialized = false;
// The thread that first runs Initialize; finalizers may run only there.
pthread_t g_MainThread;
int64_t g_TimeSliceNs = 0;
System::Exception* g_OutOfMemory = nullptr; // allocated pinned at start-up

// The collector calls this for objects RegisterNewObject registered. A script exception is logged
// and stopped here, so it does not unwind through the collector and the finalizers still queued
// get their turn.
void RunFinalizer(void* obj, void*)
{
    Object* object = static_cast<Object*>(obj);
    try
    {
        object->Finalize();
    }
    catch (const ScriptException& e)
    {
        detail::LogErrorFormat("exception in finalizer of %s: %s", object->GetClass()->FullName().c_str(),
                               ExceptionMessage(e.Object()).c_str());
    }
}
}

// Only the first call has an effect, and the thread that makes it becomes the main thread.
void Initialize()
{
    if (g_Initialized)
        return;
    g_MainThread = pthread_self();
    GC_set_finalize_on_demand(1); // finalizers run only from RunPendingFinalizers
    // Finalizers are registered without ordering, so what a finalizable object refers to must stay
    // in memory until its finalizer has run; this mode makes the collector mark those objects too.
    GC_set_java_finalization(1);
#if SEDGE_THREAD_SANITIZER
    // The collector stops a thread with one signal and lets it go with another,
    // awaited inside the first one's handler. ThreadSanitizer runs a signal that
    // reaches a busy thread late, with every signal blocked, and there queues the
    // go-on signal too; running that one from inside the handler, it forgets the
    // thread's own mask and leaves every signal blocked, so the next collection
    // waits for that thread for ever. A signal it counts as synchronous, as it
    // does SIGSYS, runs at once wherever it lands, and the go-on handler does
    // nothing but end the wait.
    GC_set_thr_restart_signal(SIGSYS);
#endif
    GC_INIT();
    GC_allow_register_threads();
    // A starting heap large enough that short-lived garbage does not force a
    // collection every few hundred kilobytes (each one scans all roots).
    GC_expand_hp(kInitialHeapBytes);
    // Set before the core library registers itself, so a nested Initialize returns at once.
    g_Initialized = true;
    detail::RegisterCoreLibrary();
    // Made up front, because when memory runs out there may be no room left to make the exception
    // that reports it.
    g_OutOfMemory = detail::NewPinnedObject<System::OutOfMemoryException>(ClassOf<System::OutOfMemoryException>());
    g_OutOfMemory->_message = detail::NewPinnedObject<String>(ClassOf<String>()); // empty string
}

bool IsInitialized()
{
    return g_Initialized;
}

namespace
{
Domain g_Domain = { "" };
UnhandledExceptionHandler g_UnhandledExceptionHandler = nullptr;
}

Domain* InitializeDomain(const char* rootDomainName)
{
    Initialize();
    // The first non-empty name stays. Later calls return the same domain with its name unchanged.
    if (g_Domain.name[0] == '\0' && rootDomainName != nullptr)
        g_Domain.name = rootDomainName;
    return &g_Domain;
}

Domain* CurrentDomain()
{
    // Null until Initialize has run.
    return g_Initialized ? &g_Domain : nullptr;
}

void SetUnhandledExceptionHandler(UnhandledExceptionHandler handler)
{
    g_UnhandledExceptionHandler = handler;
}

void HandleUnhandledException(System::Exception* exception)
{
    if (exception == nullptr)
        return;
    // A handler replaces the default output entirely; stderr is used only when none is set.
    if (g_UnhandledExceptionHandler != nullptr)
    {
        g_UnhandledExceptionHandler(exception);
        return;
    }
    std::fprintf(stderr, "Unhandled Exception: %s: %s\n", exception->GetClass()->FullName().c_str(),
                 ExceptionMessage(exception).c_str());
}

bool IsMainThread()
{
    return pthread_equal(pthread_self(), g_MainThread) != 0;
}

// --- object memory

namespace detail
{
// The innermost region open on this thread; the outer ones are linked through m_Outer.
thread_local ObjectRegion* t_Region = nullptr;

// A region's block starts with this in an object's class slot; the liveness
// walk then reads the objects laid one after another behind it.
const char g_RegionBlockTag = 0;
// Two words. The second holds the tag, at the offset where an ordinary object has m_Class, and the
// first object follows.
constexpr size_t kRegionBlockHeader = 16;
// Blocks double in size from here up to kRegionLargestBlock, so a small region costs little and a
// big one needs few blocks.
constexpr size_t kRegionFirstBlock = 1024;
constexpr size_t kRegionLargestBlock = 64 * 1024;
// Checked only when a new block would be needed: a larger object that still fits the current block
// is carved from it.
constexpr size_t kRegionLargestObject = 4 * 1024;

inline bool IsRegionBlock(const void* base)
{
    // Reads the second word, so the block must hold at least 16 bytes; Drain checks that first.
    return static_cast<const void* const*>(base)[1] == &g_RegionBlockTag;
}

inline size_t AlignedObjectSize(size_t size)
{
    // Must round as ObjectRegion::Allocate does: 20 becomes 24, and 24 stays 24.
    return (size + 7) & ~size_t(7);
}

// The bytes an object in a region block takes, from its header alone: strings
// and arrays by their allocators' sizes, anything else its class's instance
// size (the only size a region takes for it).
size_t RegionObjectSize(const Object* obj)
{
    // The result has to match what Allocate consumed, or DrainRegionBlock would land in the middle
    // of an object. A string's or array's length must therefore be in place before a walk.
    const Class* klass = obj->m_Class;
    if (klass->typeCode == TypeCode::String)
        return AlignedObjectSize(StringObjectSize(static_cast<size_t>(static_cast<const String*>(obj)->m_Length)));
    if (klass->rank > 0)
        return AlignedObjectSize(ArrayObjectSize(static_cast<const System::Array*>(obj)->m_Length,
                                                 klass->elementClass->ArrayElementSize(), klass->rank));
    return AlignedObjectSize(klass->instanceSize);
}

// Returns zeroed memory of at least the class's instance size, or throws the shared out-of-memory
// exception. Constructing the object and registering its finalizer are left to the caller.
void* AllocateObjectMemory(Class* klass, size_t size)
{
    // A region takes only objects without a finalizer whose size RegionObjectSize can work out
    // again from the header. One that asks for more than its instance size, and is neither array
    // nor string, gets a block of its own. So does one for which Allocate returns null.
    if (ObjectRegion* region = t_Region; region != nullptr && !klass->hasFinalizer &&
                                         (size <= klass->instanceSize || klass->rank > 0 || klass->typeCode == TypeCode::String))
        if (void* memory = region->Allocate(std::max<size_t>(size, klass->instanceSize), klass->pointerFree))
            return memory;
    size = std::max<size_t>(size, klass->instanceSize);
    // The collector does not look for pointers in atomic memory, which saves marking time for
    // pointer-free classes. It does not clear that memory either, hence the memset below.
    void* memory = klass->pointerFree ? GC_MALLOC_ATOMIC(size) : GC_MALLOC(size);
    if (memory == nullptr)
        throw ScriptException(g_OutOfMemory);
    if (klass->pointerFree)
        std::memset(memory, 0, size);
    return memory;
}

// Runs after construction with m_Class set, so an object whose constructor threw is never
// finalized.
void RegisterNewObject(Object* obj)
{
    if (obj->m_Class->hasFinalizer)
        GC_REGISTER_FINALIZER_NO_ORDER(obj, &RunFinalizer, nullptr, nullptr, nullptr);
}
}

// Regions form a stack for each thread: the constructor pushes this one and the destructor brings
// back the outer one. They must close in reverse order, on the thread that opened them.
ObjectRegion::ObjectRegion() : m_Outer(detail::t_Region)
{
    m_Scanned.nextBlockSize = m_PointerFree.nextBlockSize = detail::kRegionFirstBlock;
    detail::t_Region = this;
}

ObjectRegion::~ObjectRegion()
{
    // What the collector scans must hold no stale words once the region ends.
    ZeroRest(m_Scanned);
    ZeroRest(m_PointerFree);
    detail::t_Region = m_Outer;
}

namespace
{
// Scanned like any object but not cleared by the collector: the region zeroes
// its blocks itself, just ahead of use.
int UnclearedScannedKind()
{
    // The length descriptor with the add-size flag makes the collector scan the whole block, and
    // the last 0 turns its clearing off. The static creates the kind just once.
    static const int kind = static_cast<int>(GC_new_kind(GC_new_free_list(), GC_DS_LENGTH, 1, 0));
    return kind;
}
}

// Keeps the empty slot behind the cursor zeroed, unless the block ends first. Zeroing goes at
// least 4096 bytes at a time: a 1 KiB block is done in one call, while a 64 KiB block is cleared
// in steps as objects fill it.
void ObjectRegion::ZeroAhead(Lane& lane)
{
    constexpr size_t kStep = 4096;
    char* to = std::min(lane.end, std::max(lane.cursor + kEmptySlot, lane.zeroed + kStep));
    if (to > lane.zeroed)
    {
        std::memset(lane.zeroed, 0, static_cast<size_t>(to - lane.zeroed));
        lane.zeroed = to;
    }
}

// Clears what ZeroAhead has not reached. Afterwards zeroed equals end, so a second call does
// nothing, and a lane that never had a block is left alone.
void ObjectRegion::ZeroRest(Lane& lane)
{
    if (lane.zeroed < lane.end)
        std::memset(lane.zeroed, 0, static_cast<size_t>(lane.end - lane.zeroed));
    lane.zeroed = lane.end;
}

// Starts a new block with room for the object and returns the object's address, just behind the
// block header. Null means the object is too large, and AllocateObjectMemory then turns to the
// collector. The lane lets go of its old block, which lives on only while something refers into
// it.
void* ObjectRegion::NewBlock(Lane& lane, size_t size, bool pointerFree)
{
    if (size > detail::kRegionLargestObject)
        return nullptr;
    // No more objects will go into the old block, so its tail is cleared now; the liveness walk
    // has to find an empty slot there.
    ZeroRest(lane);
    size_t blockSize = lane.nextBlockSize;
    // An object of 4096 bytes needs 4128 with header and empty slot, so a 1024-byte block grows to
    // 8192 and the next one starts at 16384.
    while (blockSize < detail::kRegionBlockHeader + size + kEmptySlot)
        blockSize *= 2;
    lane.nextBlockSize = std::min(blockSize * 2, detail::kRegionLargestBlock);
    // A little under the power of two, so the collector's own byte past the
    // end does not round the block up to the next size.
    const size_t request = blockSize - 16;
    void* block = pointerFree ? GC_MALLOC_ATOMIC(request) : GC_generic_malloc(request, UnclearedScannedKind());
    if (block == nullptr)
        throw ScriptException(g_OutOfMemory);
    char* start = static_cast<char*>(block);
    lane.block = block;
    // The collector may round the request up, and the extra bytes are used as well.
    lane.end = start + GC_size(block);
    lane.cursor = start + detail::kRegionBlockHeader + size;
    // Nothing in the block counts as zeroed yet, so ZeroAhead starts at the header.
    lane.zeroed = start;
    ZeroAhead(lane);
    // Written after ZeroAhead, which would otherwise wipe it.
    static_cast<const void**>(block)[1] = &detail::g_RegionBlockTag;
    return start + detail::kRegionBlockHeader;
}

namespace detail
{
// Runs create under a lock and only while the slot is empty, so threads racing through ClassOf end
// up with one class.
Class* CreateClassOnce(std::atomic<Class*>* slot, Class* (*create)())
{
    // Recursive, because creating an array class asks for its element's class, which for an array
    // of arrays comes back here on the same thread.
    static std::recursive_mutex mutex;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // The release store pairs with the acquire load in ClassOf: a thread that sees the pointer
    // also sees the finished class.
    if (slot->load() == nullptr)
        slot->store(create(), std::memory_order_release);
    return slot->load();
}
}

// --- threads

void AttachThread()
{
    // Attaching twice is harmless. Until a thread is registered, the collector neither stops it
    // nor scans its stack, so objects held only there could be freed.
    if (GC_thread_is_registered())
        return;
    GC_stack_base base;
    if (GC_get_stack_base(&base) != GC_SUCCESS)
    {
        detail::LogError("cannot find the stack of a thread being attached");
        return;
    }
    GC_register_my_thread(&base);
}

void DetachThread()
{
    // The main thread stays registered, and detaching a thread that is not attached does nothing.
    if (IsMainThread() || !GC_thread_is_registered())
        return;
    GC_unregister_my_thread();
}

bool IsThreadAttached()
{
    return GC_thread_is_registered() != 0;
}

// Remembers whether the thread was unattached, so that a scope nested in another leaves the
// detaching to the outer one.
ThreadAttachScope::ThreadAttachScope() : attached(!IsThreadAttached())
{
    if (attached)
        AttachThread();
}

ThreadAttachScope::~ThreadAttachScope()
{
    if (attached)
        DetachThread();
}

// --- collector

void CollectGarbage()
{
    // Finalizers of the objects found dead are only queued here; they run in RunPendingFinalizers.
    GC_gcollect();
}

void EnableIncrementalCollection()
{
    GC_enable_incremental();
}

bool IsIncrementalCollection()
{
    return GC_is_incremental_mode() != 0;
}

bool CollectGarbageSlice()
{
    // True while the collector still has work left in the current cycle.
    return GC_collect_a_little() != 0;
}

int64_t GetTimeSliceNanoseconds()
{
    return g_TimeSliceNs;
}

void SetTimeSliceNanoseconds(int64_t nanoseconds)
{
    g_TimeSliceNs = nanoseconds;
    GC_timeval_s tv;
    // The collector takes milliseconds and a remainder: 3500000 ns becomes 3 ms and 500000 ns.
    tv.tv_ms = static_cast<unsigned long>(nanoseconds / 1000000);
    tv.tv_nsec = static_cast<unsigned long>(nanoseconds % 1000000);
    GC_set_time_limit_tv(tv);
}

// The collector's heap size and free bytes both leave out memory it has
// returned to the system (unmapped); that memory still counts as reserved.
size_t HeapUsedSize()
{
    GC_word heapSize = 0, freeBytes = 0, unmapped = 0, sinceGC = 0, total = 0;
    GC_get_heap_usage_safe(&heapSize, &freeBytes, &unmapped, &sinceGC, &total);
    // Includes dead objects that have not been collected yet.
    return static_cast<size_t>(heapSize - freeBytes);
}

size_t HeapReservedSize()
{
    GC_word heapSize = 0, freeBytes = 0, unmapped = 0, sinceGC = 0, total = 0;
    GC_get_heap_usage_safe(&heapSize, &freeBytes, &unmapped, &sinceGC, &total);
    return static_cast<size_t>(heapSize + unmapped);
}

// The collector counts these calls, so each needs its own EnableCollection. The liveness walk can
// thus run while collection is already off.
void DisableCollection()
{
    GC_disable();
}

void EnableCollection()
{
    GC_enable();
}

// --- GC handles
// Strong slots live in uncollectable scanned chunks (roots); weak slots in
// uncollectable atomic chunks the collector clears as disappearing links.
namespace
{
constexpr uint32_t kChunkSize = 1024;

// One kind of handle. A slot's index picks its chunk and its place inside it. Chunks are never
// moved or freed, so a slot's address stays valid for the collector even when the vectors grow.
struct HandleKindTable
{
    std::vector<void**> chunks;
    std::vector<uint32_t> freeList;
    // One byte per slot, nonzero while a handle owns it; TableOf uses it to turn away freed
    // handles.
    std::vector<uint8_t> used;
    bool weak;
};

std::mutex g_HandleMutex;
HandleKindTable g_Strong{{}, {}, {}, false};
HandleKindTable g_Weak{{}, {}, {}, true};

// The caller holds g_HandleMutex. When no slot is free, a whole chunk is added and used grows with
// it, so every index on the free list has its byte.
uint32_t AllocateSlot(HandleKindTable& table)
{
    if (table.freeList.empty())
    {
        uint32_t base = static_cast<uint32_t>(table.chunks.size()) * kChunkSize;
        void** chunk = static_cast<void**>(table.weak ? GC_MALLOC_ATOMIC_UNCOLLECTABLE(kChunkSize * sizeof(void*))
                                                      : GC_MALLOC_UNCOLLECTABLE(kChunkSize * sizeof(void*)));
        std::memset(chunk, 0, kChunkSize * sizeof(void*));
        table.chunks.push_back(chunk);
        table.used.resize(table.used.size() + kChunkSize, 0);
        // Pushed from the highest down, so the lowest index is taken from the back first.
        for (uint32_t i = kChunkSize; i-- > 0;)
            table.freeList.push_back(base + i);
    }
    uint32_t index = table.freeList.back();
    table.freeList.pop_back();
    table.used[index] = 1;
    return index;
}

void** SlotOf(HandleKindTable& table, uint32_t index)
{
    // Index 2050 is slot 2 of chunk 2.
    return &table.chunks[index / kChunkSize][index % kChunkSize];
}

// Splits a handle into its table, from the lowest bit, and its slot index, from the rest: handle 7
// is weak slot 3. For a null result index may be unset or out of range, so callers must test the
// table first.
HandleKindTable* TableOf(GCHandle handle, uint32_t& index)
{
    if (handle == kInvalidHandle)
        return nullptr;
    HandleKindTable* table = (handle & 1) ? &g_Weak : &g_Strong;
    index = handle >> 1;
    if (index >= table->used.size() || !table->used[index])
        return nullptr;
    return table;
}

void* ReadWeakSlot(void* slot)
{
    return *static_cast<void**>(slot);
}
}

// The slot lies in memory the collector scans as a root, so the object lives until FreeHandle. A
// null object still takes up a slot.
GCHandle NewStrongHandle(Object* obj)
{
    std::lock_guard<std::mutex> lock(g_HandleMutex);
    uint32_t index = AllocateSlot(g_Strong);
    *SlotOf(g_Strong, index) = obj;
    return index << 1;
}

GCHandle NewWeakHandle(Object* obj)
{
    std::lock_guard<std::mutex> lock(g_HandleMutex);
    uint32_t index = AllocateSlot(g_Weak);
    // The collector does not scan this chunk, so the pointer alone keeps nothing alive. The link
    // registered below is what clears the slot when the target dies.
    void** slot = SlotOf(g_Weak, index);
    *slot = obj;
    if (obj != nullptr)
    {
        // The link follows the object's block: a region's objects share one.
        void* base = GC_base(obj);
        // A weak handle to a region object is cleared only when its whole block dies, so it can
        // outlast the last reference to the object itself.
        GC_GENERAL_REGISTER_DISAPPEARING_LINK(slot, base != nullptr ? base : obj);
    }
    return (index << 1) | 1;
}

Object* HandleTarget(GCHandle handle)
{
    std::lock_guard<std::mutex> lock(g_HandleMutex);
    uint32_t index;
    HandleKindTable* table = TableOf(handle, index);
    if (table == nullptr)
        return nullptr;
    void** slot = SlotOf(*table, index);
    // A strong slot keeps its target alive by itself and is never cleared by the collector, so a
    // plain read will do.
    if (!table->weak)
        return static_cast<Object*>(*slot);
    // Read under the collector's lock so a collection cannot clear the link
    // between the read and the caller holding the pointer on its stack.
    return static_cast<Object*>(GC_call_with_alloc_lock(&ReadWeakSlot, slot));
}

void FreeHandle(GCHandle handle)
{
    std::lock_guard<std::mutex> lock(g_HandleMutex);
    uint32_t index;
    HandleKindTable* table = TableOf(handle, index);
    if (table == nullptr)
        return;
    void** slot = SlotOf(*table, index);
    // Without this, the death of the old target would later clear the slot under its next owner. A
    // slot that is already null has no link left to remove.
    if (table->weak && *slot != nullptr)
        GC_unregister_disappearing_link(slot);
    *slot = nullptr;
    table->used[index] = 0;
    // The index is handed out again, so a handle must not be used after it is freed.
    table->freeList.push_back(index);
}

// --- finalizers

int RunPendingFinalizers()
{
    if (!IsMainThread())
    {
        detail::LogError("finalizers run only on the main thread");
        return 0;
    }
    // Returns how many finalizers ran.
    return GC_invoke_finalizers();
}

void RunAllFinalizers()
{
    if (!IsMainThread())
    {
        detail::LogError("finalizers run only on the main thread");
        return;
    }
    // Unlike RunPendingFinalizers, this also finalizes objects that are still reachable, which
    // suits shutdown only.
    GC_finalize_all();
}

void SuppressFinalize(Object* obj)
{
    // Registering a null function removes the finalizer set by RegisterNewObject.
    if (obj != nullptr && obj->GetClass()->hasFinalizer)
        GC_REGISTER_FINALIZER_NO_ORDER(obj, nullptr, nullptr, nullptr, nullptr);
}

// --- liveness walk
// A conservative transitive scan of the collected heap, with collection off:
// every word of a reached block that points into another block reaches it.
// Script objects are reported; other blocks (coroutine frames, bounds) are
// walked through.
struct LivenessState
{
    // Null reports objects of every class; otherwise only the filter class and those derived from
    // it. Objects left out are still walked through.
    Class* filter;
    int maxObjects;
    LivenessCallback callback;
    void* userData;
    void (*onWorldStart)();
    // Block bases already reached, which ends cycles. The collector does not see these containers,
    // another reason collection has to stay off during the walk.
    std::unordered_set<const void*> visited;
    std::vector<void*> pending;
    std::vector<Object*> batch;
};

namespace
{
Object* ScriptObjectAt(void* base)
{
    // Tested before the class slot is read, since a block may be smaller than an object header.
    if (GC_size(base) < sizeof(Object))
        return nullptr;
    Class* klass = static_cast<Object*>(base)->m_Class;
    return detail::IsKnownClass(klass) ? static_cast<Object*>(base) : nullptr;
}

void Reach(LivenessState* state, const void* candidate)
{
    // A pointer into the middle of a block gives its start, and one outside the heap gives null
    // and is ignored. Entering the base in visited here, not when it is drained, queues each block
    // at most once.
    void* base = GC_base(const_cast<void*>(candidate));
    if (base != nullptr && state->visited.insert(base).second)
        state->pending.push_back(base);
}

void Flush(LivenessState* state)
{
    // The batch is emptied even without a callback, so it cannot grow without end.
    if (!state->batch.empty() && state->callback != nullptr)
        state->callback(state->batch.data(), static_cast<int>(state->batch.size()), state->userData);
    state->batch.clear();
}

void Report(LivenessState* state, Object* obj)
{
    if (state->filter == nullptr || IsSubclassOf(obj->m_Class, state->filter))
    {
        state->batch.push_back(obj);
        // A maxObjects of 0 or less counts as 1, which reports objects one by one.
        if (static_cast<int>(state->batch.size()) >= std::max(1, state->maxObjects))
            Flush(state);
    }
}

// A region's block is reached whole: each of its objects in turn, up to the
// first slot no object has taken yet.
void DrainRegionBlock(LivenessState* state, void* base)
{
    char* at = static_cast<char*>(base) + detail::kRegionBlockHeader;
    char* end = static_cast<char*>(base) + GC_size(base);
    while (end - at >= static_cast<ptrdiff_t>(sizeof(Object)))
    {
        auto* obj = reinterpret_cast<Object*>(at);
        // The zeroed slot behind the last object has no class, and the walk stops there.
        if (!detail::IsKnownClass(obj->m_Class))
            break;
        const size_t size = detail::RegionObjectSize(obj);
        Report(state, obj);
        if (!obj->m_Class->pointerFree)
        {
            void** cursor = reinterpret_cast<void**>(at);
            // Skips the two header words, the vtable and class pointers. In a 24-byte object only
            // word 2 is looked at.
            for (size_t i = 2; i < size / sizeof(void*); ++i)
                if (cursor[i] != nullptr)
                    Reach(state, cursor[i]);
        }
        at += size;
    }
}

// Uses an explicit stack instead of recursion, so a long linked list cannot exhaust the thread's
// stack.
void Drain(LivenessState* state)
{
    while (!state->pending.empty())
    {
        void* base = state->pending.back();
        state->pending.pop_back();
        // Comes before the script object test, because a region block has the tag where that test
        // expects a class.
        if (GC_size(base) >= detail::kRegionBlockHeader && detail::IsRegionBlock(base))
        {
            DrainRegionBlock(state, base);
            continue;
        }
        Object* obj = ScriptObjectAt(base);
        if (obj != nullptr)
        {
            Report(state, obj);
            if (obj->m_Class->pointerFree)
                continue;
        }
        size_t words = GC_size(base) / sizeof(void*);
        void** cursor = static_cast<void**>(base);
        // A block that is not a script object has no known header, so all its words are
        // candidates.
        for (size_t i = (obj != nullptr ? 2 : 0); i < words; ++i)
            if (cursor[i] != nullptr)
                Reach(state, cursor[i]);
    }
}
}

// Collection stays off from here to EndLiveness, which must be called to turn it back on and free
// the state. In between, the caller walks from as many roots as it likes.
LivenessState* BeginLiveness(Class* filter, int maxObjects, LivenessCallback callback, void* userData,
                             void (*onWorldStop)(), void (*onWorldStart)())
{
    GC_disable();
    if (onWorldStop != nullptr)
        onWorldStop();
    auto* state = new LivenessState();
    state->filter = filter;
    state->maxObjects = maxObjects;
    state->callback = callback;
    state->userData = userData;
    state->onWorldStart = onWorldStart;
    return state;
}

void LivenessFromStatics(LivenessState* state)
{
    for (Class* klass : detail::AllClasses())
        for (Field* field : klass->fields)
        {
            // A static without an address has no storage to read.
            if (!field->IsStatic() || field->staticAddress == nullptr)
                continue;
            Class* type = field->type.GetClass();
            if (type != nullptr && type->valueType)
                continue;
            if (void* value = *static_cast<void**>(field->staticAddress))
                Reach(state, value);
        }
    Drain(state);
}

void LivenessFromRoot(LivenessState* state, Object* root)
{
    if (root == nullptr)
        return;
    // The visited set lasts for the whole walk, so blocks reached from an earlier root are not
    // reported again.
    Reach(state, root);
    Drain(state);
}

void EndLiveness(LivenessState* state)
{
    // The last batch is usually not full, so it goes out here, before onWorldStart is called and
    // collection comes back on.
    Flush(state);
    if (state->onWorldStart != nullptr)
        state->onWorldStart();
    delete state;
    GC_enable();
}

// --- invocation

namespace
{
// Wraps a C++ exception's text in a script exception. If making that fails as well, the
// preallocated out-of-memory object stands in.
System::Exception* NativeFailure(const std::exception& e)
{
    try
    {
        return New<System::Exception>(Str((std::string("native exception: ") + e.what()).c_str()));
    }
    catch (...)
    {
        return g_OutOfMemory;
    }
}
}

namespace
{
#if defined(SR_TRACED_FRAMES_LINKED)
template<class Visit>
void ForEachTracedMethod(Visit&& visit)
{
    for (const detail::TracedFrame* frame = detail::t_InnermostFrame; frame != nullptr; frame = frame->outer)
        visit(frame->method);
}
#else
// This thread's stack, found once per thread.
struct StackBounds
{
    // If the lookup fails both bounds stay 0, and ForEachTracedMethod then finds its frame outside
    // them and reports nothing.
    uintptr_t low = 0;
    uintptr_t high = 0;
    bool known = false;
};

const StackBounds& ThreadStackBounds()
{
    thread_local StackBounds bounds;
    if (!bounds.known)
    {
        // Set before the lookup, so a failed one is not repeated on every trace.
        bounds.known = true;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0)
        {
            void* address = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attributes, &address, &size) == 0)
            {
                bounds.low = reinterpret_cast<uintptr_t>(address);
                bounds.high = bounds.low + size;
            }
            pthread_attr_destroy(&attributes);
        }
    }
    return bounds;
}

// Every frame that called this one lies between it and the top of the stack; a
// live record there is a word holding its method followed by its seal. After a
// match the scan steps over the whole record. On another stack (a signal
// handler's) there is nothing to report.
template<class Visit>
__attribute__((noinline)) void ForEachTracedMethod(Visit&& visit)
{
    const StackBounds& bounds = ThreadStackBounds();
    // The stack grows downwards, so callers lie above this frame. Rounding down to 8 puts the scan
    // on word boundaries.
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & ~uintptr_t(7);
    if (here < bounds.low || here >= bounds.high)
        return;
    // The condition keeps both words of a candidate below the top of the stack.
    for (uintptr_t at = here; at + 2 * sizeof(uintptr_t) <= bounds.high; at += sizeof(uintptr_t))
    {
        uintptr_t words[2];
        std::memcpy(words, reinterpret_cast<const void*>(at), sizeof(words));
        // The seal is mixed with the record's own address, so a copy of a record at another place
        // on the stack does not match.
        if (words[1] != (at ^ detail::kTracedFrameSeal) || words[0] == 0)
            continue;
        visit(reinterpret_cast<const Method*>(words[0]));
        // Together with the loop's own step this moves 16 bytes on, past the method and the seal.
        at += sizeof(uintptr_t);
    }
}
#endif
}

// Writes one line per traced method, innermost first, in the form "at Class:Method (A,B) [0x00000]
// in: <unknown>:0". The offset and file are fixed text. Records without a method or declaring
// class are left out.
std::string CurrentStackTrace()
{
    std::string text;
    ForEachTracedMethod([&text](const Method* method) {
        if (method == nullptr || method->declaringClass == nullptr)
            return;
        text += "at ";
        text += method->declaringClass->FullName();
        text += ':';
        text += method->name;
        text += " (";
        for (size_t p = 0; p < method->parameters.size(); ++p)
        {
            if (p != 0)
                text += ',';
            text += method->parameters[p].type.Name();
        }
        text += ") [0x00000] in: <unknown>:0\n";
    });
    return text;
}

namespace detail
{
void AttachStackTrace(System::Exception* exception)
{
    // The shared out-of-memory object is raised from anywhere: a trace on it would be stale.
    if (exception == nullptr || exception == g_OutOfMemory || exception->_stackTraceString != nullptr)
        return;
    try
    {
        const std::string text = CurrentStackTrace();
        if (!text.empty())
            exception->_stackTraceString = Str(text.c_str());
    }
    catch (...)
    {
        // No trace rather than a second failure while raising.
    }
}
}

namespace detail
{
// Call this only from inside a catch block: it rethrows the exception in flight to sort it by
// type. The result goes to the out pointer, which may be null.
void TakeCurrentException(System::Exception** exception)
{
    try
    {
        throw;
    }
    catch (const ScriptException& e)
    {
        if (exception != nullptr)
            *exception = e.Object();
    }
    catch (const std::bad_alloc&)
    {
        // Must come before the std::exception handler, from which bad_alloc derives and which
        // would allocate again.
        if (exception != nullptr)
            *exception = g_OutOfMemory;
    }
    catch (const std::exception& e)
    {
        // A C++ failure inside script code still must not unwind into the engine.
        if (exception != nullptr)
            *exception = NativeFailure(e);
    }
}

// Stores a result as the caller's variable expects it: a pointer for a reference class, the bytes
// behind the header for a value class. By-reference returns, unknown classes and a null box for a
// value leave the target untouched.
void CopyBoxedResult(const Method* method, Object* boxed, void* result)
{
    Class* klass = method->returnType.GetClass();
    if (klass == nullptr || method->returnType.byRef)
        return;
    if (!klass->valueType)
        *static_cast<Object**>(result) = boxed;
    else if (boxed != nullptr)
        std::memcpy(result, UnboxAddress(boxed), klass->instanceSize - 16);
}
}

// Makes an object from its class alone. Null comes back for a class that cannot be constructed and
// also when a script exception is thrown, whose details are dropped; NewObjectConstructed passes
// them on.
Object* NewObject(Class* klass)
{
    if (klass == nullptr || klass->construct == nullptr || klass->IsAbstract())
        return nullptr;
    try
    {
        void* memory = detail::AllocateObjectMemory(klass, klass->instanceSize);
        // Lets the Object constructor run by construct pick up the class, before m_Class is
        // assigned below.
        detail::ConstructingScope constructing(klass);
        klass->construct(memory);
        Object* obj = static_cast<Object*>(memory);
        obj->m_Class = klass;
        detail::RegisterNewObject(obj);
        return obj;
    }
    catch (const ScriptException&)
    {
        return nullptr;
    }
}

// Unlike NewObject, this returns the object even when its constructor throws, along with the
// exception. The result is null only if the class cannot be constructed or memory ran out.
Object* NewObjectConstructed(Class* klass, System::Exception** exception)
{
    if (exception != nullptr)
        *exception = nullptr;
    if (klass == nullptr || klass->construct == nullptr || klass->IsAbstract())
        return nullptr;
    void* memory = nullptr;
    try
    {
        memory = detail::AllocateObjectMemory(klass, klass->instanceSize);
        detail::ConstructingScope constructing(klass);
        klass->construct(memory);
        static_cast<Object*>(memory)->m_Class = klass;
        detail::RegisterNewObject(static_cast<Object*>(memory));
    }
    catch (const ScriptException& e)
    {
        if (exception != nullptr)
            *exception = e.Object();
        // The half-built object is handed back, so its header must be valid. It was not
        // registered, so its finalizer will not run.
        if (memory != nullptr)
            static_cast<Object*>(memory)->m_Class = klass;
    }
    return static_cast<Object*>(memory);
}
}

// --- reflection invocation with boxed arguments

namespace sr
{
namespace
{
bool IsNumeric(TypeCode code)
{
    // Relies on the order of TypeCode: the codes ConvertPrimitive handles must lie between Char
    // and R8.
    return code >= TypeCode::Char && code <= TypeCode::R8;
}

// Widening and narrowing between primitive values, as Convert does for the
// argument conversions of reflection.
void ConvertPrimitive(TypeCode from, const void* source, TypeCode to, void* target)
{
    // On x86-64 Linux a long double has a 64-bit mantissa, so every I8 and U8 value passes through
    // exactly; a double would keep only 53 bits.
    long double value = 0;
    switch (from)
    {
        case TypeCode::Char: value = *static_cast<const char16_t*>(source); break;
        case TypeCode::I1: value = *static_cast<const int8_t*>(source); break;
        case TypeCode::U1: value = *static_cast<const uint8_t*>(source); break;
        case TypeCode::I2: value = *static_cast<const int16_t*>(source); break;
        case TypeCode::U2: value = *static_cast<const uint16_t*>(source); break;
        case TypeCode::I4: value = *static_cast<const int32_t*>(source); break;
        case TypeCode::U4: value = *static_cast<const uint32_t*>(source); break;
        case TypeCode::I8: value = *static_cast<const int64_t*>(source); break;
        case TypeCode::U8: value = *static_cast<const uint64_t*>(source); break;
        case TypeCode::R4: value = *static_cast<const float*>(source); break;
        case TypeCode::R8: value = *static_cast<const double*>(source); break;
        default: break;
    }
    switch (to)
    {
        case TypeCode::Char: *static_cast<char16_t*>(target) = static_cast<char16_t>(value); break;
        case TypeCode::I1: *static_cast<int8_t*>(target) = static_cast<int8_t>(value); break;
        case TypeCode::U1: *static_cast<uint8_t*>(target) = static_cast<uint8_t>(value); break;
        case TypeCode::I2: *static_cast<int16_t*>(target) = static_cast<int16_t>(value); break;
        case TypeCode::U2: *static_cast<uint16_t*>(target) = static_cast<uint16_t>(value); break;
        // A fraction is cut towards zero: 2.9 becomes 2.
        case TypeCode::I4: *static_cast<int32_t*>(target) = static_cast<int32_t>(value); break;
        case TypeCode::U4: *static_cast<uint32_t*>(target) = static_cast<uint32_t>(value); break;
        case TypeCode::I8: *static_cast<int64_t*>(target) = static_cast<int64_t>(value); break;
        case TypeCode::U8: *static_cast<uint64_t*>(target) = static_cast<uint64_t>(value); break;
        case TypeCode::R4: *static_cast<float*>(target) = static_cast<float>(value); break;
        case TypeCode::R8: *static_cast<double*>(target) = static_cast<double>(value); break;
        default: break;
    }
}

constexpr int kMaxConvertedArguments = 16;
}

// Checks and converts the boxed arguments, builds the pointer array the invoker takes, calls it
// and copies by-reference objects back into boxedArgs. Script exceptions, including those from the
// checks, end up in the out pointer with a null result. A null result alone therefore does not
// mean failure.
Object* InvokeConverted(const Method* method, void* target, Object** boxedArgs, int count, System::Exception** exception)
{
    if (exception != nullptr)
        *exception = nullptr;
    try
    {
        if (method == nullptr)
            RaiseNullReference();
        // Comes before the loop, since storage and pointers have room for kMaxConvertedArguments
        // entries only.
        if (count != method->ParameterCount() || count > kMaxConvertedArguments)
            Raise<System::ArgumentException>("Parameter count mismatch.");
        // Converted values and by-reference reference slots live here; the
        // stack is scanned, so references stay alive.
        alignas(16) uint64_t storage[kMaxConvertedArguments][4] = {};
        void* pointers[kMaxConvertedArguments] = {};
        for (int i = 0; i < count; ++i)
        {
            const TypeDesc& type = method->parameters[static_cast<size_t>(i)].type;
            Class* klass = type.GetClass();
            Object* arg = boxedArgs[i];
            if (klass == nullptr)
                Raise<System::ArgumentException>("Parameter of an undeclared class.");
            if (!klass->valueType)
            {
                // Null is accepted for any reference parameter.
                if (arg != nullptr && !IsInstanceOf(arg, klass))
                    Raise<System::ArgumentException>(("Object of type '" + arg->m_Class->FullName() + "' cannot be converted to type '" + klass->FullName() + "'.").c_str());
                if (type.byRef)
                {
                    *reinterpret_cast<Object**>(storage[i]) = arg;
                    // The invoker gets the address of a slot it can overwrite; the loop after the
                    // call copies the slot back.
                    pointers[i] = storage[i];
                }
                else
                    pointers[i] = arg;
                continue;
            }
            if (arg == nullptr)
            {
                // null stands for the default value, which needs room.
                if (klass->instanceSize - 16 > sizeof(storage[i]))
                    arg = BoxValue(klass, GC_MALLOC(klass->instanceSize));
                else
                {
                    // The storage starts zeroed and holds 32 bytes per argument. A value class of
                    // instanceSize 48 just fits; a larger one gets a zeroed box above.
                    pointers[i] = storage[i];
                    continue;
                }
            }
            Class* from = arg->m_Class;
            // Enums count as their underlying type, so an enum over I4 goes to an I4 parameter, or
            // the other way round, without conversion.
            Class* fromBase = from->isEnum ? from->elementClass : from;
            Class* toBase = klass->isEnum ? klass->elementClass : klass;
            if (from == klass || fromBase == toBase)
                pointers[i] = UnboxAddress(arg); // by-reference parameters write into the box
            else if (IsNumeric(fromBase->typeCode) && IsNumeric(toBase->typeCode))
            {
                ConvertPrimitive(fromBase->typeCode, UnboxAddress(arg), toBase->typeCode, storage[i]);
                pointers[i] = storage[i];
            }
            else
                Raise<System::ArgumentException>(("Object of type '" + from->FullName() + "' cannot be converted to type '" + klass->FullName() + "'.").c_str());
        }
        if (target != nullptr && method->declaringClass->valueType)
        {
            // Methods of a value class work on the bare value, so a boxed target is moved past its
            // header.
            Object* boxedTarget = static_cast<Object*>(target);
            if (boxedTarget->m_Class == method->declaringClass)
                target = UnboxAddress(boxedTarget);
        }
        // Placed after the checks, so this method shows up in stack traces only while it is being
        // called.
        detail::TracedFrame frame(method);
        Object* result = method->invoker(method, target, pointers);
        // Not reached when the method throws, so boxedArgs then keeps its original references.
        for (int i = 0; i < count; ++i)
            if (method->parameters[static_cast<size_t>(i)].type.byRef && !method->parameters[static_cast<size_t>(i)].type.GetClass()->valueType)
                boxedArgs[i] = *reinterpret_cast<Object**>(storage[i]);
        return result;
    }
    catch (const ScriptException& e)
    {
        if (exception != nullptr)
            *exception = e.Object();
        return nullptr;
    }
}
}
