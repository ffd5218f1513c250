/*
 * Notes script fields whose target component has no script instance yet and fills them later.
 * DeferScriptComponentReference turns a slot into a weak handle on its holder plus an offset and
 * queues it under a lock; ResolveDeferredScriptReferences moves the entries that can be decided
 * out of the queue, frees their handles and writes the instances. An entry leaves the queue once,
 * filled or dropped, while one whose component cannot be found by its ID yet stays for a later
 * call.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/DeferredScriptReferences.h"

#include <atomic>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Mutex.h"

namespace
{
struct DeferredReference
{
    // Weak: a holder that dies with its component before the load ends is dropped.
    sr::GCHandle holder;
    // Relative to the holder, whose address is taken afresh from the handle when the slot is
    // filled.
    size_t offset;
    int32_t instanceID;
    sr::Class* fieldClass;
};

Mutex s_Lock;
// Native memory holds no script object: holders only through weak handles.
std::vector<DeferredReference> s_Pending;
// Mirrors the size of s_Pending, so that a call with nothing queued returns without taking the
// lock.
std::atomic<size_t> s_PendingCount{0};
}  // namespace

bool DeferScriptComponentReference(int32_t instanceID, sr::Class* fieldClass, ScriptingObjectPtr holder, void* slot)
{
    if (instanceID == 0 || holder == nullptr || slot == nullptr)
        return false;
    Object* target = Object::IDToPointer(instanceID);
    if (target == nullptr)
        if (PersistentManager* manager = GetPersistentManagerPtr())
            target = manager->FindOrLoadObjectOnLoadingThread(instanceID);
    // A component that already has its instance needs no note; the false answer leaves the slot to
    // the caller.
    if (target == nullptr || !target->Is<MonoBehaviour>() || static_cast<MonoBehaviour*>(target)->GetScriptInstance() != nullptr)
        return false;
    const auto* base = reinterpret_cast<const uint8_t*>(holder);
    const auto* at = static_cast<const uint8_t*>(slot);
    if (at < base)
        return false;
    // Made after the last refusal, so a refused slot leaves no handle behind.
    DeferredReference entry{sr::NewWeakHandle(holder), size_t(at - base), instanceID, fieldClass};
    Mutex::AutoLock lock(s_Lock);
    s_Pending.push_back(entry);
    s_PendingCount.store(s_Pending.size(), std::memory_order_release);
    return true;
}

void ResolveDeferredScriptReferences()
{
    if (s_PendingCount.load(std::memory_order_acquire) == 0)
        return;
    std::vector<DeferredReference> ready;
    {
        Mutex::AutoLock lock(s_Lock);
        size_t kept = 0;
        for (const DeferredReference& entry : s_Pending)
        {
            // A component not handed over yet is still being loaded: it waits.
            if (sr::HandleTarget(entry.holder) != nullptr && Object::IDToPointer(entry.instanceID) == nullptr)
                s_Pending[kept++] = entry;
            else
                ready.push_back(entry);
        }
        s_Pending.resize(kept);
        s_PendingCount.store(kept, std::memory_order_release);
    }
    // Runs outside the lock, on entries no longer in the queue; the handle is freed before the
    // checks, so a dropped entry frees it too.
    for (const DeferredReference& entry : ready)
    {
        ScriptingObjectPtr holder = sr::HandleTarget(entry.holder);
        sr::FreeHandle(entry.holder);
        Object* target = Object::IDToPointer(entry.instanceID);
        if (holder == nullptr || target == nullptr || !target->Is<MonoBehaviour>())
            continue;
        ScriptingObjectPtr instance = static_cast<MonoBehaviour*>(target)->GetScriptInstance();
        if (instance == nullptr)
            continue;
        if (entry.fieldClass != nullptr && !sr::IsAssignableFrom(entry.fieldClass, ManagedObjectClass(instance)))
        {
            WarningStringMsg("The object %d of class '%s' cannot be stored in a field of class '%s'; the field is set to null.",
                int(entry.instanceID), ManagedClassName(ManagedObjectClass(instance)), ManagedClassName(entry.fieldClass));
            continue;
        }
        auto** slot = reinterpret_cast<ScriptingObjectPtr*>(reinterpret_cast<uint8_t*>(holder) + entry.offset);
        // Only a slot the read left empty is filled: code may have set it since.
        if (*slot == nullptr)
            *slot = instance;
    }
}
