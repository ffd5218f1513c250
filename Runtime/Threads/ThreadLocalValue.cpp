/*
 * Backs each per-thread value with a pthread key that lives as long as its object, and ties that
 * key to runtime clean-up, which swaps it for a fresh one.
 */
#include "Runtime/Threads/ThreadLocalValue.h"

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"

namespace
{
const uint32_t kFatalThreadLocalKeyCreation = 0x1000001;
}

ThreadLocalKey CreateThreadLocalKey()
{
    // Zeroed so that a defined value is returned even when the fatal-error hook comes back.
    ThreadLocalKey key {};
    if (pthread_key_create(&key, nullptr) != 0)
        ReportFatalError(kFatalThreadLocalKeyCreation);
    return key;
}

void DeleteThreadLocalKey(ThreadLocalKey key)
{
    pthread_key_delete(key);
}

ThreadLocalValueBase::ThreadLocalValueBase()
{
    m_Key = CreateThreadLocalKey();
    m_HasKey = true;
    RegisterRuntimeInitializer(m_Node, nullptr, &ThreadLocalValueBase::RuntimeCleanup, -1000000, this);
}

ThreadLocalValueBase::~ThreadLocalValueBase()
{
    // Taken off the list before the key goes, so clean-up cannot call into a destroyed object.
    UnregisterRuntimeInitializer(m_Node);
    if (m_HasKey)
        DeleteThreadLocalKey(m_Key);
    m_HasKey = false;
}

void ThreadLocalValueBase::RuntimeCleanup(void* self)
{
    static_cast<ThreadLocalValueBase*>(self)->ResetKey();
}

void ThreadLocalValueBase::ResetKey()
{
    if (m_HasKey)
        DeleteThreadLocalKey(m_Key);
    m_Key = CreateThreadLocalKey();
    m_HasKey = true;
}
