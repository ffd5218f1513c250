#include "Runtime/Misc/AsyncOperation.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Object.h"

AsyncOperation::AsyncOperation()
    : m_RefCount(1)
    , m_Done(false)
    , m_AllowSceneActivation(true)
    , m_CoroutineCallback(nullptr)
    , m_CoroutineCleanup(nullptr)
    , m_CoroutineUserData(nullptr)
    , m_CoroutineObjectInstanceID(0)
{
}

AsyncOperation::~AsyncOperation() = default;

void AsyncOperation::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        AsyncOperation* self = this;
        SEDGE_DELETE(self, kMemDefault);
    }
}

void AsyncOperation::SetCoroutineCallback(CoroutineCallback callback, int32_t objectInstanceID, void* userData,
    CoroutineCleanup cleanup)
{
    m_CoroutineCallback = callback;
    m_CoroutineObjectInstanceID = objectInstanceID;
    m_CoroutineUserData = userData;
    m_CoroutineCleanup = cleanup;
}

void AsyncOperation::ClearCoroutineCallback()
{
    m_CoroutineCallback = nullptr;
    m_CoroutineCleanup = nullptr;
    m_CoroutineUserData = nullptr;
    m_CoroutineObjectInstanceID = 0;
}

void AsyncOperation::Complete()
{
    m_Done.store(true, std::memory_order_release);
    InvokeCoroutine();
}

void AsyncOperation::InvokeCoroutine()
{
    if (m_CoroutineCallback == nullptr)
        return;
    // Cleared before the calls: the clean-up may drop the last reference the
    // coroutine held, and the callback may yield this operation again.
    const CoroutineCallback callback = m_CoroutineCallback;
    const CoroutineCleanup cleanup = m_CoroutineCleanup;
    void* const userData = m_CoroutineUserData;
    const int32_t instanceID = m_CoroutineObjectInstanceID;
    ClearCoroutineCallback();
    // Keep this operation alive across the calls.
    Retain();
    if (instanceID != 0)
    {
        if (Object* object = Object::IDToPointer(instanceID))
            callback(object, userData);
    }
    if (cleanup != nullptr)
        cleanup(userData);
    Release();
}
