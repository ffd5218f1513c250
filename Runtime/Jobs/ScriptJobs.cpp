/*
 * Runs one script job on the calling thread while it holds a slot from a shared free list.
 * ExecuteScriptJob takes the slot, patches the items' data with it, calls the compiled function or
 * the bridge, then returns the slot. A thread-local value holds the slot and the kind of job
 * meanwhile; ThrowFromCompiledJob reads it to decide whether it may throw. The free list is the
 * main state shared between threads.
 */
#include "Runtime/Jobs/ScriptJobs.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/ThreadYield.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/ThreadLocalValue.h"

namespace
{
// Slots run from 0 to 127, so these bits never overlap a slot number, and slot 0 in a running job
// still differs from the idle value 0.
const uint32_t kCompiledJobBit = 0x40000000u;
const uint32_t kBridgedJobBit = 0x20000000u;
const int32_t kSlotListBusy = -2;
const int32_t kSlotListEnd = -1;
const uint32_t kExceptionLogMode = 0x460100;

// Carries a compiled job's exception back to ExecuteScriptJob.
struct ScriptJobAbort
{
    uint32_t slot;
};

struct SlotList
{
    // First free slot, or kSlotListEnd when none is left, or kSlotListBusy while TakeSlot unlinks
    // one. The links in next are accessed atomically because GetFreeScriptJobSlotCount walks them
    // without the lock.
    std::atomic<int32_t> head;
    int32_t next[kScriptJobSlotCount];

    SlotList()
    {
        for (int i = 0; i < kScriptJobSlotCount; ++i)
            next[i] = i + 1 < kScriptJobSlotCount ? i + 1 : kSlotListEnd;
        head.store(0, std::memory_order_relaxed);
    }
};

SlotList s_Slots;
ThreadLocalValue<uint32_t> s_CurrentSlot;
std::atomic<ScriptJobBridgeInvoker> s_BridgeInvoker { nullptr };
std::atomic<bool> s_JobCompilerActive { false };
ScriptJobScopeHook s_OpenTempScope = nullptr;
ScriptJobScopeHook s_CloseTempScope = nullptr;

// One step of a wait on the slot list. Now and then a yield ThreadSanitizer sees:
// the thread being waited for may be stopped by the script collector, whose
// signal reaches this one only inside such a call.
void SlotSpin(int& spins)
{
    if ((++spins & 63) == 0)
        ThreadYield();
    else
        CpuRelax();
}

// -2 on the head is a short lock while a thread takes or returns a slot; with
// all 128 slots taken, callers spin until one returns.
int32_t TakeSlot()
{
    for (int spins = 0;;)
    {
        int32_t head = s_Slots.head.load(std::memory_order_acquire);
        // Both negative marks fail the first test, so an empty list and a locked one are waited
        // out alike. Holding the mark keeps next[head] stable: no other thread can take or return
        // a slot between the read of the link and the store of the new head.
        if (head >= 0 && s_Slots.head.compare_exchange_weak(head, kSlotListBusy, std::memory_order_acquire))
        {
            const int32_t next = __atomic_load_n(&s_Slots.next[head], __ATOMIC_RELAXED);
            __atomic_store_n(&s_Slots.next[head], kSlotListEnd, __ATOMIC_RELAXED);
            // Publishes the new head and releases the lock in one store; taking the last slot
            // stores -1.
            s_Slots.head.store(next, std::memory_order_release);
            return head;
        }
        SlotSpin(spins);
    }
}

void ReturnSlot(int32_t slot)
{
    for (int spins = 0;;)
    {
        int32_t head = s_Slots.head.load(std::memory_order_acquire);
        if (head == kSlotListBusy)
        {
            SlotSpin(spins);
            continue;
        }
        // The link is written before the exchange makes the slot visible. If the exchange fails,
        // the loop links again to the newer head. A head of -1 is fine here: the slot becomes the
        // only entry.
        __atomic_store_n(&s_Slots.next[slot], head, __ATOMIC_RELAXED);
        if (s_Slots.head.compare_exchange_weak(head, slot, std::memory_order_release))
            return;
    }
}

void PrepareItems(const ScriptJobItem* items, int count, int32_t slot)
{
    for (int i = 0; i < count; ++i)
    {
        const ScriptJobReflectionData* d = items[i].description;
        uint8_t* data = static_cast<uint8_t*>(items[i].data);
        if (d == nullptr || data == nullptr)
            continue;
        // One is added so that a written safety value is never 0: slot 0 gives 1, slot 127 gives
        // 128.
        const uint32_t safety = uint32_t(slot + 1);
        for (int k = 0; k < d->safetyFieldCount; ++k)
            std::memcpy(data + d->safetyFieldOffsets[k], &safety, sizeof(safety));
        for (int k = 0; k < d->deferredReferenceCount; ++k)
        {
            uint64_t value;
            std::memcpy(&value, data + d->deferredReferenceOffsets[k], sizeof(value));
            // Bit 0 marks a reference not yet resolved; the other bits are the source address. The
            // copy writes 12 bytes, 4 more than the reference itself, so the field needs that room
            // behind it. A value with bit 0 clear is left alone.
            if (value & 1)
            {
                const void* source = reinterpret_cast<const void*>(uintptr_t(value & ~uint64_t(1)));
                std::memmove(data + d->deferredReferenceOffsets[k], source, 12);
            }
        }
    }
}
}

void SetScriptJobBridgeInvoker(ScriptJobBridgeInvoker invoker) { s_BridgeInvoker.store(invoker); }
void SetJobCompilerActive(bool active) { s_JobCompilerActive.store(active); }
bool IsJobCompilerActive() { return s_JobCompilerActive.load(); }

void SetScriptJobTempMemoryHooks(ScriptJobScopeHook open, ScriptJobScopeHook close)
{
    // These are plain pointers, not atomics, so they must be set while no other thread runs script
    // jobs.
    s_OpenTempScope = open;
    s_CloseTempScope = close;
}

uint32_t GetCurrentScriptJobSlotValue()
{
    return s_CurrentSlot.GetValue();
}

int GetFreeScriptJobSlotCount()
{
    int count = 0;
    int32_t head;
    for (int spins = 0; (head = s_Slots.head.load(std::memory_order_acquire)) == kSlotListBusy;)
        SlotSpin(spins);
    // The walk takes no lock, so links may change under it; the bound ends it after at most 129
    // steps. The count is exact only while no thread takes or returns slots.
    for (int32_t i = head; i >= 0 && count <= kScriptJobSlotCount; i = __atomic_load_n(&s_Slots.next[i], __ATOMIC_RELAXED))
        ++count;
    return count;
}

void ExecuteScriptJob(const ScriptJobItem* items, int count, int jobKind, void* firstArgument, void* secondArgument)
{
    // Refused before a slot is taken, so there is none to give back.
    if (items == nullptr || count < 1 || count > 3)
        return;
    const int32_t slot = TakeSlot();
    PrepareItems(items, count, slot);

    void* data[3] = { nullptr, nullptr, nullptr };
    for (int i = 0; i < count; ++i)
        data[i] = items[i].data;
    // The first item's description alone selects the code to run; those of the other items serve
    // only to patch their data.
    const ScriptJobReflectionData* description = items[0].description;

    CompiledScriptJobFunction compiled = nullptr;
    // The range test guards the array index. A kind outside 0 to 3, or one without a compiled
    // function, goes through the bridge.
    if (IsJobCompilerActive() && description != nullptr && jobKind >= 0 && jobKind < kScriptJobKindCount)
        compiled = description->compiledFunctions[jobKind];

    if (compiled != nullptr)
    {
        if (s_OpenTempScope)
            s_OpenTempScope();
        // Set after the open hook and cleared before the close hook, so the compiled bit covers
        // just the call inside the try block.
        s_CurrentSlot = uint32_t(slot) | kCompiledJobBit;
        try
        {
            compiled(data[0], data[1], data[2], firstArgument, secondArgument, nullptr, -1);
        }
        catch (const ScriptJobAbort&)
        {
            // Already logged by ThrowFromCompiledJob; the job ends here.
        }
        // Reached after a normal return and after an abort, so the scope is closed and the slot
        // returned in both cases.
        s_CurrentSlot = 0u;
        if (s_CloseTempScope)
            s_CloseTempScope();
    }
    else
    {
        s_CurrentSlot = uint32_t(slot) | kBridgedJobBit;
        // Loaded once into a local, so the pointer tested is the pointer called even if another
        // thread replaces it.
        if (ScriptJobBridgeInvoker invoker = s_BridgeInvoker.load())
            invoker(description, data, count, firstArgument, secondArgument, nullptr, -1);
        else
            ErrorString("Script job could not run: no scripting bridge is installed");
    }
    s_CurrentSlot = 0u;
    ReturnSlot(slot);
}

void ThrowFromCompiledJob(const char* exceptionType, const char* message)
{
    std::string text = exceptionType ? exceptionType : "Exception";
    text += ": ";
    text += message ? message : "";
    text += "\nThis exception was thrown from a job compiled with the job compiler, which has limited exception support. "
            "Turn off \"Jobs > Job Compiler > Enable Compilation\" to see the full exception and its stack trace.";
    DebugStringToFile(text.c_str(), "", -1, kExceptionLogMode);
    const uint32_t value = s_CurrentSlot.GetValue();
    // Without the compiled bit the function returns to its caller after logging. With it, the kind
    // bits are masked off: 0x40000005 throws slot 5.
    if (value & kCompiledJobBit)
        throw ScriptJobAbort { value & ~(kCompiledJobBit | kBridgedJobBit) };
}
