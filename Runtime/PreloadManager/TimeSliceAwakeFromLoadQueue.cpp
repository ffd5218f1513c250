/*
 * Spreads the waking of selected loaded objects over main-thread steps, using two rings of
 * instance IDs. The loading thread's per-object callback puts an object in the ring for pending
 * uploads, in the ring for heavy types, or in neither. IntegrateStep drains the upload ring first,
 * then the other, and takes an entry off only after the persistent manager has integrated it.
 * After Release the callback drops objects and a step reports itself finished.
 */
#include "Runtime/PreloadManager/TimeSliceAwakeFromLoadQueue.h"

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Serialize/PersistentManager.h"

namespace
{
AsyncUploadQuery s_UploadInFlight = nullptr;
AsyncUploadVersionQuery s_UploadVersion = nullptr;

bool IsHeavyAsset(const Object& object)
{
    const TypeRecord* type = object.GetTypeRecord();
    return type->IsDerivedFromClassID(kClassAnimationClip) || type->IsDerivedFromClassID(kClassTexture) ||
        type->IsDerivedFromClassID(kClassAudioClip) || type->IsDerivedFromClassID(kClassMesh);
}

// Rounds to the nearest millisecond, so a budget of 2 counts as spent after 1.5 ms.
int64_t ElapsedMs(uint64_t start)
{
    const double ms = double(PlatformTicksToNanoseconds(PlatformClockTicks() - start)) / 1000000.0;
    return int64_t(ms + 0.5);
}
}

void SetAsyncUploadQueries(AsyncUploadQuery inFlight, AsyncUploadVersionQuery currentVersion)
{
    s_UploadInFlight = inFlight;
    s_UploadVersion = currentVersion;
}

TimeSliceAwakeFromLoadQueue::TimeSliceAwakeFromLoadQueue()
    : m_IDs(SEDGE_NEW(dynamic_ringbuffer<int32_t>, kMemSerialization)(1024, 4294967295ull, kMemSerialization))
    , m_Uploads(SEDGE_NEW(dynamic_ringbuffer<UploadEntry>, kMemSerialization)(1024, 4294967295ull, kMemSerialization))
{
}

TimeSliceAwakeFromLoadQueue::~TimeSliceAwakeFromLoadQueue()
{
    Release();
}

void TimeSliceAwakeFromLoadQueue::Release()
{
    // Both pointers are nulled below, so the destructor can call this again after the operation
    // has already released the rings.
    if (m_IDs != nullptr)
        SEDGE_DELETE(m_IDs, kMemSerialization);
    if (m_Uploads != nullptr)
        SEDGE_DELETE(m_Uploads, kMemSerialization);
    m_IDs = nullptr;
    m_Uploads = nullptr;
}

void TimeSliceAwakeFromLoadQueue::OnObjectLoaded(Object* object, void* userData)
{
    TimeSliceAwakeFromLoadQueue& queue = *static_cast<TimeSliceAwakeFromLoadQueue*>(userData);
    if (object == nullptr || queue.m_IDs == nullptr)
        return;
    // The upload query is asked before the type check, so a texture still uploading waits on its
    // version instead of entering the plain ring.
    AsyncUploadState upload = {};
    if (s_UploadInFlight != nullptr && s_UploadInFlight(*object, upload))
        queue.m_Uploads->push_back(UploadEntry{upload.command, upload.version, object->GetInstanceID()});
    else if (IsHeavyAsset(*object))
        queue.m_IDs->push_back(object->GetInstanceID());
}

bool TimeSliceAwakeFromLoadQueue::IntegrateStep(int32_t budgetMs)
{
    if (m_IDs == nullptr)
        return true;
    const uint64_t start = PlatformClockTicks();
    PersistentManager& persistent = GetPersistentManager();
    UploadEntry upload;
    // The clock is read only between entries: one slow object can overrun the budget, and a budget
    // of 0 wakes nothing.
    while (ElapsedMs(start) < budgetMs)
    {
        size_t n = 0;
        const UploadEntry* front = m_Uploads->read_ptr(&n);
        if (front == nullptr)
            break;
        upload = *front;
        // An unchanged version means the upload is still in flight. The front entry then holds up
        // everything behind it, the plain ring included.
        if (s_UploadVersion != nullptr && s_UploadVersion(upload.command) == upload.version)
            return false; // still uploading
        if (!persistent.TryLockIntegration())
            return false;
        persistent.IntegrateObjectAndUnlock(upload.instanceID);
        m_Uploads->read_advance(1);
    }
    while (ElapsedMs(start) < budgetMs)
    {
        size_t n = 0;
        const int32_t* front = m_IDs->read_ptr(&n);
        if (front == nullptr)
            break;
        const int32_t id = *front;
        // When the lock is not obtained the entry stays at the front, and the next step retries
        // it.
        if (!persistent.TryLockIntegration())
            return false;
        persistent.IntegrateObjectAndUnlock(id);
        m_IDs->read_advance(1);
    }
    return m_Uploads->empty() && m_IDs->empty();
}
