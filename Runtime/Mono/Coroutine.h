#pragma once
// The native record of a running coroutine: a script enumerator that a script
// component steps once per wait. The record is owned by its reference count:
// the creator, each running step, each pending continuation and each wait on
// it hold one. A record whose count reached zero is finished; it lives on only
// while its script-side handle object does.
#include <cstdint>

#include "Runtime/Core/ScriptingTypes.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

class Object;
class MonoBehaviour;
class AsyncOperation;

struct Coroutine
{
    // Membership in the owning behaviour's list: a circle whose head (the
    // behaviour's pointer) is the newest record. m_Next goes to the next older
    // record, m_Prev to the next newer one; both are null when not listed.
    Coroutine* m_Next = nullptr;
    Coroutine* m_Prev = nullptr;
    ManagedObjectHandle m_Enumerator;   // strong
    ManagedObjectHandle m_ScriptObject; // the script-side Coroutine, strong while running
    ScriptingMethodPtr m_Method = nullptr; // the method that made the enumerator; used to stop by name
    ScriptingMethodPtr m_MoveNext = nullptr;
    ScriptingMethodPtr m_Current = nullptr;
    MonoBehaviour* m_Behaviour = nullptr; // cleared when stopped
    int32_t m_RefCount = 1;
    uint8_t m_IsFinished = 0;
    uint8_t m_IsNested = 0;
    // The coroutines waiting for this one to finish: the first in m_Waiter, the
    // others chained through their own m_NextWaiter (a coroutine waits on one
    // thing at a time, so one link per record serves).
    Coroutine* m_Waiter = nullptr;
    Coroutine* m_NextWaiter = nullptr;
    Coroutine* m_WaitingOn = nullptr;
    AsyncOperation* m_AsyncOperation = nullptr; // counted reference

    bool IsInList() const { return m_Next != nullptr; }
    void AddRef() { ++m_RefCount; }

    // Links the record at the front of `head`'s list / takes it out.
    void LinkFront(Coroutine*& head);
    void Unlink(Coroutine*& head);

    // Steps the enumerator once and schedules what its yielded value asks.
    // Returns whether the record still exists; `threw` reports a script
    // exception in MoveNext.
    static bool Run(Coroutine* coroutine, bool* threw = nullptr);
    // Drops one reference; at zero finishes the record. 1 while references remain.
    static int Release(Coroutine* coroutine);
    // The script handle object's finaliser.
    static void ReleaseFromScript(Coroutine* coroutine);
    // Takes the record out of its behaviour and cancels what it waits on.
    static void Stop(Coroutine* coroutine);

    // The delayed-call and completion callback, and its clean-up.
    static int ContinueCoroutine(Object* object, void* userData);
    static void CleanupCoroutine(void* userData);

    // A new record holding one reference (the creator's).
    static Coroutine* Create();
    // Number of records allocated and not yet freed (leak checks).
    static int GetLiveRecordCount();

private:
    void ProcessCurrent();
    void ProcessYieldedValue(ScriptingObjectPtr value);
    void Schedule(uint32_t mode, float delay);
    void AddWaiter(Coroutine* waiter);
    void RemoveWaiter(Coroutine* waiter);
    static void Free(Coroutine* coroutine);
};

// The script-side handle of a record: a new SedgeEngine.Coroutine holding the
// record's address, kept strongly by the record while it runs. Null for null.
ScriptingObjectPtr CreateManagedCoroutine(Coroutine* coroutine);
// The record a script-side handle object stands for; null for null.
Coroutine* CoroutineFromManaged(ScriptingObjectPtr object);
// System.Collections.IEnumerator; null before the core library is up.
sr::Class* ManagedEnumeratorInterface();
// The enumerator's MoveNext and Current getter; false unless it implements
// System.Collections.IEnumerator.
bool ResolveEnumeratorMethods(ScriptingObjectPtr enumerator, ScriptingMethodPtr& moveNext, ScriptingMethodPtr& current);
