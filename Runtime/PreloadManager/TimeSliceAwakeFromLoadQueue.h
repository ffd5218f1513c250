#pragma once
// Objects the loading thread creates that are heavy to wake (textures, meshes,
// audio and animation clips) are woken on the main thread a few per frame within
// a time budget; an object whose GPU upload is still in flight only after the
// upload finished. One producer (the loading thread), one consumer (the main
// thread).
#include <cstdint>

#include "Runtime/Containers/dynamic_ringbuffer.h"

class Object;

// The GPU side tells whether an object has an upload in flight: a command and
// the version that marks it in flight. Nothing uploads asynchronously on this
// build until a graphics device registers a query.
struct AsyncUploadState
{
    const void* command;
    uint64_t version;
};
typedef bool (*AsyncUploadQuery)(Object& object, AsyncUploadState& out);
typedef uint64_t (*AsyncUploadVersionQuery)(const void* command);
void SetAsyncUploadQueries(AsyncUploadQuery inFlight, AsyncUploadVersionQuery currentVersion);

class TimeSliceAwakeFromLoadQueue
{
public:
    TimeSliceAwakeFromLoadQueue();
    ~TimeSliceAwakeFromLoadQueue();
    TimeSliceAwakeFromLoadQueue(const TimeSliceAwakeFromLoadQueue&) = delete;
    TimeSliceAwakeFromLoadQueue& operator=(const TimeSliceAwakeFromLoadQueue&) = delete;

    // The per-object callback of a threaded load (loading thread).
    static void OnObjectLoaded(Object* object, void* queue);
    // Loading thread: appends an instance ID to wake in order.
    void AddInstanceID(int32_t instanceID) { m_IDs->push_back(instanceID); }
    // Main thread: wakes entries while the elapsed time is below the budget;
    // true when both rings are empty.
    bool IntegrateStep(int32_t budgetMs);
    // Frees both rings (main thread, when the operation finishes).
    void Release();

private:
    struct UploadEntry
    {
        const void* command;
        uint64_t version;
        int32_t instanceID;
    };

    dynamic_ringbuffer<int32_t>* m_IDs;
    dynamic_ringbuffer<UploadEntry>* m_Uploads;
};
