/*
 * Carries an operation from its first reference to its completion: Complete marks it done, resumes
 * the waiting coroutine, raises the script event and drops the script wrapper. The four coroutine
 * fields are set and cleared together, and a null callback means that nobody waits. They are plain
 * fields without a lock, so they belong to one thread, while the reference count and the done flag
 * are atomic.
 */
#include "Runtime/Misc/AsyncOperation.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Threads/AtomicThreadFence.h"

AsyncOperation::AsyncOperation(MemLabelId label)
    : m_Label(label)
    , m_RefCount(1)
    , m_Done(false)
    , m_CoroutineCallback(nullptr)
    , m_CoroutineCleanup(nullptr)
    , m_CoroutineUserData(nullptr)
    , m_CoroutineObjectInstanceID(0)
{
}

AsyncOperation::~AsyncOperation()
{
    ReleaseScriptWrapper();
}

void AsyncOperation::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means that this call dropped the
    // last reference.
    if (m_RefCount.fetch_sub(1, std::memory_order_release) == 1)
    {
        // Pairs with the release decrements of the other owners, so their writes to the operation
        // are visible before the destructor runs.
        AtomicThreadFence(std::memory_order_acquire);
        AsyncOperation* self = this;
        SEDGE_DELETE(self, m_Label);
    }
}

void AsyncOperation::SetCoroutineCallback(CoroutineCallback callback, int32_t ownerInstanceID, void* userData,
    CoroutineCleanup cleanup)
{
    m_CoroutineCallback = callback;
    m_CoroutineObjectInstanceID = ownerInstanceID;
    m_CoroutineUserData = userData;
    m_CoroutineCleanup = cleanup;
}

void AsyncOperation::SetCoroutineOwner(const Object* owner)
{
    m_CoroutineObjectInstanceID = owner != nullptr ? owner->GetInstanceID() : 0;
}

void AsyncOperation::CancelCoroutineCallback()
{
    // The callback decides whether there is anything to cancel; without one the clean-up is not
    // run either.
    if (m_CoroutineCallback == nullptr)
        return;
    const CoroutineCleanup cleanup = m_CoroutineCleanup;
    void* const userData = m_CoroutineUserData;
    // The fields are emptied first, so a clean-up that looks at this operation finds no waiting
    // coroutine.
    ClearCoroutineCallback();
    if (cleanup != nullptr)
        cleanup(userData);
}

void AsyncOperation::ClearCoroutineCallback()
{
    m_CoroutineCallback = nullptr;
    m_CoroutineCleanup = nullptr;
    m_CoroutineUserData = nullptr;
    m_CoroutineObjectInstanceID = 0;
}

void AsyncOperation::SetScriptWrapper(ScriptingObjectPtr wrapper)
{
    ReleaseScriptWrapper();
    if (wrapper != nullptr)
        ManagedObjectHandle::AcquireStrong(m_ScriptWrapper, wrapper);
}

void AsyncOperation::ReleaseScriptWrapper()
{
    if (m_ScriptWrapper.HasTarget())
        ManagedObjectHandle::Release(m_ScriptWrapper);
}

void AsyncOperation::Complete()
{
    // Stored before the callbacks run, so code resumed by them already reads the base IsDone as
    // true.
    m_Done.store(true, std::memory_order_release);
    InvokeCoroutine();
}

void AsyncOperation::InvokeCoroutine()
{
    // Keep this operation alive across the calls: the clean-up may drop the last
    // reference the coroutine held.
    Retain();
    if (m_CoroutineCallback != nullptr)
    {
        // Cleared before the calls: the callback may yield this operation again.
        const CoroutineCallback callback = m_CoroutineCallback;
        const CoroutineCleanup cleanup = m_CoroutineCleanup;
        void* const userData = m_CoroutineUserData;
        const int32_t instanceID = m_CoroutineObjectInstanceID;
        ClearCoroutineCallback();
        // An ID of 0 means the coroutine was detached. A destroyed owner is caught by the lookup,
        // and in both cases the clean-up below still runs.
        if (instanceID != 0)
        {
            if (Object* object = Object::IDToPointer(instanceID))
                callback(object, userData);
        }
        if (cleanup != nullptr)
            cleanup(userData);
    }
    if (m_ScriptWrapper.HasTarget())
    {
        if (ScriptingObjectPtr wrapper = m_ScriptWrapper.Target())
        {
            if (const sr::Method* method = FindManagedMethodByName("SedgeEngine.CoreModule.dll", "SedgeEngine",
                    "AsyncOperation", "InvokeCompletionEvent"))
            {
                ScriptingInvocation invocation(wrapper, method);
                invocation.SetLogException(true);
                invocation.Invoke();
            }
        }
        ReleaseScriptWrapper();
    }
    Release();
}
