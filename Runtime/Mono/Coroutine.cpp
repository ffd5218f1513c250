/*
 * Steps script enumerators and turns what they yield into the wait that resumes them. Run calls
 * MoveNext, ProcessCurrent reads the yielded value, and ProcessYieldedValue picks a delayed call,
 * an async completion callback or a place in another coroutine's waiter chain. Callbacks come back
 * through ContinueCoroutine to Run. Each wait owns one reference, taken before it is set up and
 * given back by CleanupCoroutine or by the coroutine waited for. Stop clears m_Behaviour, which
 * the stepping code tests before it goes on.
 */
#include "Runtime/Mono/Coroutine.h"

#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingClassesTable.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
// The engine assembly's name reaches the module assemblies (the core module among them).
const char kEngineAssembly[] = "SedgeEngine.dll";
// Script handle objects (Coroutine, AsyncOperation) keep their native pointer
// and WaitForSeconds its seconds in the first field after the object header.
const size_t kFirstFieldOffset = 16;

// Resumes on the next frame's first Update pass.
const uint32_t kNextFrameMode = kRunDynamicFrameRate | kWaitForNextFrame;

// Raised in Create and lowered in Free, so a finished record kept for its script handle still
// counts.
int s_LiveRecords = 0;

// The script classes and methods the stepping looks at, found by name on
// first use (a miss is looked up again, so late registration is seen).
struct CoroutineScriptClasses
{
    sr::Class* waitForSeconds;
    sr::Class* waitForFixedUpdate;
    sr::Class* waitForEndOfFrame;
    sr::Class* coroutine;
    sr::Class* asyncOperation;
    // The two methods below are looked up only when this goes from null to found, so the three are
    // filled and cleared together.
    sr::Class* iEnumerator;
    // The interface's own declarations; ResolveEnumeratorMethods turns them into a given
    // enumerator's implementations.
    sr::Method* moveNext;
    sr::Method* current;
    sr::Method* invokeMoveNext;
};
CoroutineScriptClasses s_Classes = {};
// Kept outside the cache structure so that clearing the cache does not lead to a second
// registration.
bool s_CallbacksRegistered = false;

// Serves as both registered callbacks. Every cached pointer goes at once, and the next use looks
// it up again.
void ClearCoroutineScriptClasses()
{
    s_Classes = CoroutineScriptClasses();
}

void RegisterClearCallback()
{
    if (s_CallbacksRegistered)
        return;
    s_CallbacksRegistered = true;
    RegisterScriptingClassesCallbacks(&ClearCoroutineScriptClasses, &ClearCoroutineScriptClasses);
}

// Fills the caller's slot on demand. The result can be null, which IsOfClass treats as no match.
sr::Class* EngineClass(sr::Class*& slot, const char* name)
{
    if (slot == nullptr)
    {
        // Registered before the slot is filled, so no class pointer is cached without a callback
        // to clear it.
        RegisterClearCallback();
        slot = FindManagedClass(kEngineAssembly, "SedgeEngine", name);
    }
    return slot;
}

sr::Class* EnumeratorInterface()
{
    if (s_Classes.iEnumerator == nullptr)
    {
        RegisterClearCallback();
        s_Classes.iEnumerator = FindCoreLibraryClass("System.Collections", "IEnumerator");
        if (s_Classes.iEnumerator != nullptr)
        {
            s_Classes.moveNext = FindManagedMethod(s_Classes.iEnumerator, "MoveNext", 0);
            s_Classes.current = FindManagedMethod(s_Classes.iEnumerator, "get_Current", 0);
        }
    }
    return s_Classes.iEnumerator;
}

sr::Method* InvokeMoveNextMethod()
{
    if (s_Classes.invokeMoveNext == nullptr)
    {
        RegisterClearCallback();
        s_Classes.invokeMoveNext = FindManagedMethodByName(kEngineAssembly, "SedgeEngine", "SetupCoroutine", "InvokeMoveNext");
    }
    return s_Classes.invokeMoveNext;
}

bool IsOfClass(sr::Class* klass, sr::Class* other)
{
    // Without the null test a class that was not found would reach the subclass check; with it,
    // the yielded value simply falls through to the next kind.
    return other != nullptr && ManagedClassIsSubclassOf(klass, other);
}

void* FirstFieldPointer(ScriptingObjectPtr object)
{
    void* value = nullptr;
    // Copies the raw bytes, so no script-side layout has to be declared as a C++ type here.
    std::memcpy(&value, reinterpret_cast<char*>(object) + kFirstFieldOffset, sizeof(value));
    return value;
}

int32_t BehaviourInstanceID(const MonoBehaviour* behaviour)
{
    // A stopped coroutine has no behaviour and reports 0.
    return behaviour != nullptr ? behaviour->GetInstanceID() : 0;
}
}

// --- list

void Coroutine::LinkFront(Coroutine*& head)
{
    if (head == nullptr)
    {
        m_Next = m_Prev = this;
    }
    else
    {
        // The circle closes at the head, so the oldest record is found without a walk. With B
        // newest and A oldest, linking C gives C to B to A and back to C through m_Next.
        Coroutine* oldest = head->m_Prev;
        m_Next = head;
        m_Prev = oldest;
        head->m_Prev = this;
        oldest->m_Next = this;
    }
    head = this;
}

void Coroutine::Unlink(Coroutine*& head)
{
    // Makes a call for an unlisted record harmless.
    if (!IsInList())
        return;
    if (m_Next == this)
    {
        if (head == this)
            head = nullptr;
    }
    else
    {
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        // The next older record becomes the newest one when the head itself leaves.
        if (head == this)
            head = m_Next;
    }
    // IsInList reads m_Next, so the links must be null for the record to count as unlisted.
    m_Next = m_Prev = nullptr;
}

// --- waiters

void Coroutine::AddWaiter(Coroutine* waiter)
{
    waiter->m_NextWaiter = nullptr;
    // Walks the addresses of the links rather than the records, so an empty chain and an append
    // behind the last waiter are the same write. With A already waiting, the loop stops at A's
    // m_NextWaiter.
    Coroutine** link = &m_Waiter;
    while (*link != nullptr)
        link = &(*link)->m_NextWaiter;
    *link = waiter;
}

void Coroutine::RemoveWaiter(Coroutine* waiter)
{
    // A waiter that is not in the chain leaves it unchanged.
    for (Coroutine** link = &m_Waiter; *link != nullptr; link = &(*link)->m_NextWaiter)
    {
        if (*link == waiter)
        {
            *link = waiter->m_NextWaiter;
            waiter->m_NextWaiter = nullptr;
            return;
        }
    }
}

// --- stepping

bool Coroutine::Run(Coroutine* coroutine, bool* threw)
{
    // The script can stop this coroutine or drop its other references during MoveNext; this
    // reference keeps the record valid until the call is over.
    coroutine->AddRef();
    ScriptingObjectPtr enumerator = coroutine->m_Enumerator.Target();
    const int32_t contextID = BehaviourInstanceID(coroutine->m_Behaviour);
    System::Exception* exception = nullptr;
    bool goesOn = false;
    if (sr::Method* invokeMoveNext = InvokeMoveNextMethod())
    {
        bool result = false;
        ScriptingInvocation invocation(invokeMoveNext);
        invocation.AddObject(enumerator);
        // The helper reports through this address, so `result` must outlive the call, and false
        // stands if nothing is written.
        invocation.AddIntPtr(&result);
        invocation.SetLogException(true, contextID);
        invocation.Invoke(&exception);
        goesOn = exception == nullptr && result;
    }
    else
    {
        // Without the script-side helper, step the enumerator directly.
        ScriptingInvocation invocation(enumerator, coroutine->m_MoveNext);
        invocation.SetLogException(true, contextID);
        goesOn = invocation.InvokeReturningBool(&exception);
    }

    // Read before Release, which may free the record. A count of 1 means the step held the last
    // reference, so no field may be touched afterwards and `threw` is left unwritten.
    const int32_t count = coroutine->m_RefCount;
    Release(coroutine);
    if (count == 1)
        return false;
    if (threw != nullptr)
        *threw = exception != nullptr;
    // After an exception nothing is scheduled and the waiters are not resumed; they lose their
    // wait when the last reference goes.
    if (exception != nullptr)
        return true;

    if (goesOn)
    {
        // MoveNext may have stopped the coroutine, in which case the yielded value is not read.
        if (coroutine->m_Behaviour != nullptr)
            coroutine->ProcessCurrent();
        return true;
    }

    // The enumerator finished: resume whoever waits for it.
    coroutine->AddRef();
    // The chain is detached before any waiter runs, because a resumed waiter can run script that
    // changes this record's waits.
    Coroutine* waiter = coroutine->m_Waiter;
    coroutine->m_Waiter = nullptr;
    while (waiter != nullptr)
    {
        // Saved first: running or releasing the waiter may free it or give it a new place in
        // another chain.
        Coroutine* next = waiter->m_NextWaiter;
        waiter->m_NextWaiter = nullptr;
        waiter->m_WaitingOn = nullptr;
        if (waiter->m_Behaviour != nullptr)
        {
            // Set before the waiter runs, so that if it yields this same coroutine again it
            // continues at once instead of waiting on something already over.
            coroutine->m_IsFinished = 1;
            Run(waiter);
        }
        // The reference the wait held.
        Release(waiter);
        waiter = next;
    }
    // Again read before Release; more than 1 means somebody besides this block still holds the
    // record.
    const int32_t remaining = coroutine->m_RefCount;
    Release(coroutine);
    return remaining > 1;
}

// Reads the enumerator's current value after a successful MoveNext and sets up the next wait from
// it.
void Coroutine::ProcessCurrent()
{
    ScriptingObjectPtr enumerator = m_Enumerator.Target();
    ScriptingInvocation invocation(m_Current);
    // A struct enumerator is held boxed, and its getter needs the address of the data inside the
    // box rather than the object.
    if (enumerator != nullptr && ManagedClassIsValueType(ManagedObjectClass(enumerator)))
        invocation.SetValueTypeTarget(UnboxManagedValue(enumerator));
    else
        invocation.SetTarget(enumerator);
    invocation.SetLogException(true, BehaviourInstanceID(m_Behaviour));
    System::Exception* exception = nullptr;
    ScriptingObjectPtr value = invocation.Invoke(&exception);
    // A getter that throws schedules nothing, so this step does not arrange another one.
    if (exception != nullptr)
        return;
    if (value != nullptr)
    {
        ProcessYieldedValue(value);
        return;
    }
    // A yielded null waits for the next frame. The reference belongs to the pending call, and
    // CleanupCoroutine gives it back.
    AddRef();
    Schedule(kNextFrameMode, 0.0f);
}

// The caller must have taken a reference beforehand; this hands it to the delayed call.
void Coroutine::Schedule(uint32_t mode, float delay)
{
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    if (manager == nullptr)
    {
        // With no manager there will be no clean-up call, so the wait's reference is dropped here
        // and the coroutine is not resumed.
        Release(this);
        return;
    }
    manager->CallDelayed(&ContinueCoroutine, BehaviourInstanceID(m_Behaviour), this, &CleanupCoroutine, mode, delay, 0.0f);
}

// Tests the value's class against the known wait kinds in turn, subclasses included. Whatever
// matches none of them, or matches but offers nothing to wait on, ends in the next-frame wait at
// the bottom.
void Coroutine::ProcessYieldedValue(ScriptingObjectPtr value)
{
    // Stopped while its Current getter ran: nothing more is scheduled.
    if (m_Behaviour == nullptr)
        return;
    sr::Class* klass = ManagedObjectClass(value);

    if (IsOfClass(klass, EngineClass(s_Classes.waitForSeconds, "WaitForSeconds")))
    {
        AddRef();
        float seconds = 0.0f;
        std::memcpy(&seconds, reinterpret_cast<char*>(value) + kFirstFieldOffset, sizeof(seconds));
        if (std::isnan(seconds))
        {
            ErrorString("float.NaN has been passed into WaitForSeconds which will result in an infinite wait time.");
            // A NaN due time would never come and would break the ordering of
            // the delayed calls: wait for the next frame instead.
            seconds = 0.0f;
        }
        // The next-frame flag is kept along with the delay: 2.5 seconds passes 2.5, and 0 still
        // resumes no earlier than the next frame.
        Schedule(kNextFrameMode, seconds);
        return;
    }
    if (IsOfClass(klass, EngineClass(s_Classes.waitForFixedUpdate, "WaitForFixedUpdate")))
    {
        AddRef();
        // The next-frame flag is left out here, unlike in the other delayed waits by time.
        Schedule(kRunFixedFrameRate, 0.0f);
        return;
    }
    if (IsOfClass(klass, EngineClass(s_Classes.waitForEndOfFrame, "WaitForEndOfFrame")))
    {
        AddRef();
        Schedule(kEndOfFrame, -1.0f);
        return;
    }
    if (IsOfClass(klass, EnumeratorInterface()))
    {
        Coroutine* nested = nullptr;
        // No reference has been taken yet, so a failed creation can return without giving one
        // back.
        if (!m_Behaviour->CreateCoroutine(value, nullptr, &nested))
            return;
        AddRef();
        if (nested != nullptr)
        {
            // Stop follows these marks to find the continuation that really is pending under a
            // nested chain.
            nested->m_IsNested = 1;
            m_IsNested = 1;
            nested->m_Waiter = this;
            m_WaitingOn = nested;
        }
        else
        {
            // Creation succeeded but left no record to wait on, so there would be nobody to resume
            // this one.
            Schedule(kNextFrameMode, 0.0f);
        }
        return;
    }
    if (IsOfClass(klass, EngineClass(s_Classes.coroutine, "Coroutine")))
    {
        Coroutine* other = static_cast<Coroutine*>(FirstFieldPointer(value));
        // A handle the engine never filled, or a coroutine waiting on itself,
        // is a plain value: waiting on it would never end.
        if (other != nullptr && other != this)
        {
            if (other->m_IsFinished)
            {
                // Steps again right away, inside the current step. No wait is set up, so no
                // reference is taken.
                ContinueCoroutine(m_Behaviour, this);
                return;
            }
            // This only logs; the wait is added all the same.
            if (other->m_Waiter != nullptr)
                LogStringObject("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another coroutine!",
                    m_Behaviour);
            // Every waiter resumes when it finishes, in the order they came.
            AddRef();
            other->AddWaiter(this);
            // The back link lets Release take this record out of the other's chain.
            m_WaitingOn = other;
            return;
        }
    }
    else if (IsOfClass(klass, EngineClass(s_Classes.asyncOperation, "AsyncOperation")))
    {
        AsyncOperation* operation = static_cast<AsyncOperation*>(FirstFieldPointer(value));
        // One reference covers all three exits below: each passes it to a delayed call or to the
        // completion callback.
        AddRef();
        if (operation == nullptr || operation->IsDone())
        {
            Schedule(kNextFrameMode, 0.0f);
            return;
        }
        // The operation holds a single coroutine callback, so a second yielder must not replace
        // the first and gets a next-frame wait instead.
        if (operation->HasCoroutineCallback())
        {
            ErrorString("This asynchronous operation is already being yielded from another coroutine. An asynchronous operation can only be yielded once.");
            Schedule(kNextFrameMode, 0.0f);
            return;
        }
        operation->SetCoroutineCallback(&ContinueCoroutine, BehaviourInstanceID(m_Behaviour), this, &CleanupCoroutine);
        if (m_AsyncOperation != nullptr)
            m_AsyncOperation->Release();
        // Counted because Stop and Release later ask the operation whether its callback still
        // belongs to this coroutine.
        operation->Retain();
        m_AsyncOperation = operation;
        return;
    }

    // Reached by ordinary values, and by a Coroutine handle that is unfilled or refers to this
    // coroutine itself.
    AddRef();
    Schedule(kNextFrameMode, 0.0f);
}

// --- references

int Coroutine::Release(Coroutine* coroutine)
{
    // Past this line the record is finished and is torn down in a fixed order.
    if (--coroutine->m_RefCount > 0)
        return 1;

    // Script may still hold the handle, and a coroutine yielding it must see that nothing is left
    // to wait for.
    coroutine->m_IsFinished = 1;
    // Waiters lose their wait without being resumed.
    Coroutine* waiter = coroutine->m_Waiter;
    coroutine->m_Waiter = nullptr;
    while (waiter != nullptr)
    {
        Coroutine* next = waiter->m_NextWaiter;
        waiter->m_NextWaiter = nullptr;
        // Cleared before the nested Release, so a waiter that is torn down there does not reach
        // back into this record's chain.
        waiter->m_WaitingOn = nullptr;
        Release(waiter);
        waiter = next;
    }
    // Without this the other coroutine would keep a pointer to a record about to be freed.
    if (coroutine->m_WaitingOn != nullptr)
    {
        coroutine->m_WaitingOn->RemoveWaiter(coroutine);
        coroutine->m_WaitingOn = nullptr;
    }
    // Needs the behaviour for its list head, so it comes before the pointer is cleared.
    if (coroutine->m_Behaviour != nullptr)
        coroutine->Unlink(coroutine->m_Behaviour->GetActiveCoroutines());
    coroutine->m_Behaviour = nullptr;
    if (AsyncOperation* operation = coroutine->m_AsyncOperation)
    {
        coroutine->m_AsyncOperation = nullptr;
        // Another coroutine may have registered with the operation since, and its callback must
        // stay.
        if (operation->GetCoroutineUserData() == coroutine)
            operation->ClearCoroutineCallback();
        operation->Release();
    }
    ManagedObjectHandle::Release(coroutine->m_Enumerator);
    // A script handle stores the record's address, so with one alive the memory has to stay until
    // the finaliser; without one nobody else would free it.
    if (!coroutine->m_ScriptObject.HasTarget())
        Free(coroutine);
    else
        ManagedObjectHandle::Release(coroutine->m_ScriptObject); // freed by the handle's finaliser
    return 0;
}

void Coroutine::ReleaseFromScript(Coroutine* coroutine)
{
    if (coroutine == nullptr)
        return;
    // References remain, so only the handle is let go and the memory is left to the last Release.
    if (coroutine->m_RefCount != 0)
    {
        ManagedObjectHandle::Release(coroutine->m_ScriptObject);
        return;
    }
    if (coroutine->IsInList())
    {
        ErrorString("coroutine->IsInList()");
        if (coroutine->m_Behaviour != nullptr)
            coroutine->Unlink(coroutine->m_Behaviour->GetActiveCoroutines());
        // Also covers a listed record without a behaviour, where no list head is available to
        // unlink from.
        coroutine->m_Next = coroutine->m_Prev = nullptr;
    }
    Free(coroutine);
}

void Coroutine::Free(Coroutine* coroutine)
{
    // Counterpart of Create: the counter and the memory label have to match there.
    --s_LiveRecords;
    SEDGE_DELETE(coroutine, kMemMono);
}

int Coroutine::GetLiveRecordCount()
{
    return s_LiveRecords;
}

Coroutine* Coroutine::Create()
{
    ++s_LiveRecords;
    // Starts with a count of 1 from the member initialiser, which the creator must give back
    // through Release.
    return SEDGE_NEW(Coroutine, kMemMono)();
}

// --- continuation

int Coroutine::ContinueCoroutine(Object* object, void* userData)
{
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    // The object must be the very behaviour the coroutine runs on; a stopped coroutine or a
    // behaviour that no longer resolves only logs. The reference is not dropped here, since
    // CleanupCoroutine does that.
    if (coroutine->m_Behaviour != nullptr && object == coroutine->m_Behaviour)
        Run(coroutine);
    else
        ErrorString("Coroutine continue failure");
    return 1;
}

void Coroutine::CleanupCoroutine(void* userData)
{
    Release(static_cast<Coroutine*>(userData));
}

// --- stopping

namespace
{
// The pending continuation of `target` itself, or of a nested coroutine it waits for.
bool IsContinuationOf(void* userData, void* target)
{
    const Coroutine* entry = static_cast<const Coroutine*>(userData);
    // If A waits on nested B, B's pending call matches both B and A as the target.
    return entry == target || (entry->m_IsNested && entry->m_Waiter == target);
}
}

void Coroutine::Stop(Coroutine* coroutine)
{
    MonoBehaviour* behaviour = coroutine->m_Behaviour;
    // A null behaviour means the coroutine was stopped or finished before, so a second Stop does
    // nothing.
    if (behaviour == nullptr)
        return;
    coroutine->Unlink(behaviour->GetActiveCoroutines());
    // Cleared before the cancelling below, so that a step still under way finds no behaviour and
    // schedules nothing more.
    coroutine->m_Behaviour = nullptr;
    const int32_t instanceID = behaviour->GetInstanceID();
    DelayedCallManager* manager = GetDelayedCallManagerPtr();

    if (coroutine->m_WaitingOn != nullptr)
    {
        // If A waits on nested B and B on nested C, the pending call is C's, so the walk ends at
        // C. A coroutine not marked as nested ends the walk, because it runs on its own account.
        Coroutine* deepest = coroutine;
        while (deepest->m_WaitingOn != nullptr && deepest->m_WaitingOn->m_IsNested)
            deepest = deepest->m_WaitingOn;
        if (manager != nullptr)
            manager->CancelCallDelayed(instanceID, &ContinueCoroutine, &IsContinuationOf, deepest);
    }
    else if (AsyncOperation* operation = coroutine->m_AsyncOperation)
    {
        // Detached only while the operation's callback still carries this coroutine.
        if (operation->GetCoroutineUserData() == coroutine)
            operation->DetachCoroutineObject();
        if (manager != nullptr)
            manager->CancelCallDelayed(instanceID, &ContinueCoroutine, &IsContinuationOf, coroutine);
    }
}

// --- script handle

ScriptingObjectPtr CreateManagedCoroutine(Coroutine* coroutine)
{
    if (coroutine == nullptr)
        return nullptr;
    ScriptingObjectPtr object = NewManagedObject(EngineClass(s_Classes.coroutine, "Coroutine"));
    if (object == nullptr)
    {
        // The coroutine is not stopped by this. With no handle object, the last Release frees the
        // record directly.
        ErrorString("The script class SedgeEngine.Coroutine is missing: the coroutine runs without a handle.");
        return nullptr;
    }
    void* address = coroutine;
    // The same field that FirstFieldPointer reads back in CoroutineFromManaged.
    std::memcpy(reinterpret_cast<char*>(object) + kFirstFieldOffset, &address, sizeof(address));
    // Strong, so the handle object cannot be collected and finalised while the record is running.
    ManagedObjectHandle::AcquireStrong(coroutine->m_ScriptObject, object);
    return object;
}

Coroutine* CoroutineFromManaged(ScriptingObjectPtr object)
{
    return object != nullptr ? static_cast<Coroutine*>(FirstFieldPointer(object)) : nullptr;
}

bool ResolveEnumeratorMethods(ScriptingObjectPtr enumerator, ScriptingMethodPtr& moveNext, ScriptingMethodPtr& current)
{
    moveNext = current = nullptr;
    // EnumeratorInterface also fills the cached moveNext and current that the next lines read, so
    // this test has to come first.
    if (enumerator == nullptr || !IsOfClass(ManagedObjectClass(enumerator), EnumeratorInterface()))
        return false;
    moveNext = const_cast<sr::Method*>(ManagedVirtualMethodOf(enumerator, s_Classes.moveNext));
    current = const_cast<sr::Method*>(ManagedVirtualMethodOf(enumerator, s_Classes.current));
    // Both are required: stepping needs MoveNext, and ProcessCurrent invokes the getter.
    return moveNext != nullptr && current != nullptr;
}

sr::Class* ManagedEnumeratorInterface()
{
    return EnumeratorInterface();
}
