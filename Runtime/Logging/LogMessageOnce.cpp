/*
 * Forwards a message to PostLogEntry unless its (instanceID, mode, message) triple was already
 * recorded. The triples sit in an ordered set in a runtime static, guarded by a mutex; lookup and
 * recording are one step under that lock, and posting follows after its release. Clearing the set
 * lets the same triples be posted again.
 */
#include <cstddef>
#include <set>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
// Standard-container storage under the Utility label.
template<class T>
struct UtilityAllocator
{
    typedef T value_type;
    UtilityAllocator() = default;
    template<class U> UtilityAllocator(const UtilityAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(SEDGE_MALLOC_ALIGNED(kMemUtility, n * sizeof(T), alignof(T) > 16 ? alignof(T) : 16)); }
    void deallocate(T* p, size_t) { SEDGE_FREE(kMemUtility, p); }
    // The allocator has no state, so one instance can free what another allocated.
    template<class U> bool operator==(const UtilityAllocator<U>&) const { return true; }
    template<class U> bool operator!=(const UtilityAllocator<U>&) const { return false; }
};

struct LogOnceKey
{
    int32_t instanceID;
    uint32_t mode;
    core::string message;
};

struct LogOnceLess
{
    bool operator()(const LogOnceKey& a, const LogOnceKey& b) const
    {
        // The integers go first, so strings are compared only when both match.
        if (a.instanceID != b.instanceID)
            return a.instanceID < b.instanceID;
        if (a.mode != b.mode)
            return a.mode < b.mode;
        return a.message < b.message;
    }
};

// Any thread may log once: the set is guarded by its own lock.
struct LogMessages
{
    Mutex lock;
    std::set<LogOnceKey, LogOnceLess, UtilityAllocator<LogOnceKey> > seen;
};

RuntimeStatic<LogMessages> s_LogMessages(kMemUtility, 16, "Log System", "LogMessages");

// True when the triple was not seen before (and is now recorded).
bool FirstTimeSeen(const core::string& message, uint32_t mode, int32_t instanceID)
{
    LogMessages* messages = s_LogMessages.Get();
    // While Get() yields null nothing can be recorded, so the message counts as new and is posted,
    // repeats included.
    if (messages == nullptr)
        return true;
    Mutex::AutoLock lock(messages->lock);
    LogOnceKey key{ instanceID, mode, core::string(message, kMemUtility) };
    return messages->seen.insert(std::move(key)).second;
}
}

void LogMessageOnce(const core::string& message, uint32_t mode, int32_t instanceID)
{
    if (!FirstTimeSeen(message, mode, instanceID))
        return;

    // The lock is free again here, so console or listener code that calls LogMessageOnce during
    // the post cannot deadlock on it.
    LogEntryData entry;
    entry.message = message.c_str();
    entry.file = "";
    entry.line = 0;
    entry.column = -1;
    entry.mode = mode;
    entry.instanceID = instanceID;
    PostLogEntry(entry);
}

void ClearLogMessagesOnce()
{
    LogMessages* messages = s_LogMessages.Get();
    if (messages == nullptr)
        return;
    Mutex::AutoLock lock(messages->lock);
    messages->seen.clear();
}
