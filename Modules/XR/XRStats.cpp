/*
 * Carries numbers from plug-in threads to the main thread through an atomic ring buffer, so that
 * readers get values frame by frame. SetStatFloat stamps a record with the writing thread's frame
 * index; ApplyQueue, run at frame completion, copies the records of the frame being processed into
 * the table that GetXRStatValue reads. The main and render threads count frames separately, and
 * their counts have to start at 0 together with processedFrame for the stamps to match. The
 * plug-in entries create the service on demand, and DestroyXRStats takes back its callbacks, ids
 * and counters.
 */
#include "Modules/XR/XRStats.h"

#include <atomic>
#include <cstring>
#include <unordered_map>

#include "Modules/XR/XRFrameCallbacks.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/PluginInterface/PluginInterface.h"
#include "Runtime/Threads/AtomicCircularBuffer.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
struct StatRecord
{
    uint32_t statId;
    float value;
    int32_t frame;
};
static_assert(sizeof(StatRecord) == 12, "a queued value is 12 bytes");

struct StringHash
{
    size_t operator()(const core::string& s) const { return std::hash<std::string_view>()(std::string_view(s.c_str(), s.size())); }
};

struct XRStats
{
    std::unordered_map<void*, std::unordered_map<core::string, uint32_t, StringHash>> sources;
    // The frame ApplyQueue handles next; records stamped lower than this are dropped.
    int32_t processedFrame = 0;
    MultiWriterSingleReaderAtomicCircularBuffer queue{32768};
    dynamic_array<float> values = dynamic_array<float>(kMemVR);
    dynamic_array<uint32_t> resetList = dynamic_array<uint32_t>(kMemDynamicArray);
};

std::atomic<int32_t> s_LastStatId{-1};
// One counter per thread. A plug-in thread other than the main and render threads has to call
// IncrementStatFrame once a frame, or its stamps fall behind and its values are dropped.
thread_local int32_t t_FrameIndex = 0;
// Written by the main thread only (the entries that create or destroy it are not concurrent).
std::atomic<XRStats*> s_Stats{nullptr};

void Queue(XRStats& stats, const StatRecord& record)
{
    if (void* slot = stats.queue.ReserveForWrite(sizeof(StatRecord)))
        stats.queue.CommitWrite(slot, &record, 0, sizeof(StatRecord));
}

void AdvanceFrame(const void*) { ++t_FrameIndex; }
void AdvanceRenderFrame(int32_t) { ++t_FrameIndex; }
void ResetRenderFrame(int32_t) { t_FrameIndex = 0; }

void OnRenderThread(PluginEventCallback callback)
{
    // With a device the callback goes out as a plug-in event and so changes the render thread's
    // copy of t_FrameIndex; without one it runs at once on the caller.
    if (HasMainGfxDevice())
        MainGfxDevice().IssuePluginEvent(callback, 0);
    else
        callback(0);
}

void FrameStarted(const void*) { OnRenderThread(&AdvanceRenderFrame); }

void ApplyQueue(const void* user)
{
    XRStats& stats = *static_cast<XRStats*>(const_cast<void*>(user));
    // Ids run from 0 to s_LastStatId, so a last id of 4 needs 5 slots.
    const int32_t count = s_LastStatId.load() + 1;
    if (count > static_cast<int32_t>(stats.values.size()))
        stats.values.resize_initialized(static_cast<size_t>(count), 0.0f);
    // Records for later frames are set aside here, because queuing them again inside the loop
    // would make it read them back endlessly.
    dynamic_array<StatRecord> later(kMemTempAlloc);
    uint32_t length = 0;
    while (stats.queue.PeekLength(length))
    {
        uint8_t payload[64];
        if (length > sizeof(payload))
            break;
        stats.queue.Read(payload);
        StatRecord record;
        std::memcpy(&record, payload, sizeof(record));
        // With processedFrame at 7, a stamp of 7 is applied (the last one read for an id wins), 8
        // is held and 6 is dropped.
        if (record.frame == stats.processedFrame && record.statId < stats.values.size())
            stats.values[record.statId] = record.value;
        else if (record.frame > stats.processedFrame)
            later.push_back(record);
    }
    // The zeros go in ahead of the held records: if a zero and a held 3.5 both carry frame 8, the
    // next pass applies 0 first and 3.5 after it.
    for (uint32_t id : stats.resetList)
        Queue(stats, StatRecord{id, 0.0f, stats.processedFrame + 1});
    for (const StatRecord& record : later)
        Queue(stats, record);
    ++stats.processedFrame;
}

void TearDownAtShutdown() { DestroyXRStats(); }

XRStats& Stats()
{
    if (XRStats* stats = s_Stats.load())
        return *stats;
    XRStats* stats = SEDGE_NEW(XRStats, kMemVR)();
    s_Stats.store(stats);
    XRFrameCallbacks& frame = GetXRFrameCallbacks();
    // The service pointer is the user data of these three registrations, so DestroyXRStats has to
    // pass the same pointer to remove them.
    frame.beforeEarlyUpdate.Register(&AdvanceFrame, stats);
    frame.frameStarted.Register(&FrameStarted, stats);
    frame.frameComplete.Register(&ApplyQueue, stats);
    GetGlobalCallbacks().event43.Register(&TearDownAtShutdown);
    return *stats;
}

uint32_t RegisterStatSource(void* source)
{
    // A handle registered twice keeps the statistics it already has.
    Stats().sources.try_emplace(source);
    return 0;
}

uint32_t RegisterStatDefinition(void* source, const char* name, uint32_t flags)
{
    XRStats& stats = Stats();
    // The scan stops after 128 characters, so 127 is the longest name accepted.
    if (name == nullptr || strnlen(name, 128) >= 128)
    {
        WarningString("XRStats::RegisterStatDefinition Failed. The name was invalid.");
        return 0xFFFFFFFFu;
    }
    auto it = stats.sources.find(source);
    if (it == stats.sources.end())
    {
        WarningString("XRStats::RegisterStatDefinition failed. Subsystem handle was invalid");
        return 0xFFFFFFFFu;
    }
    // A name defined again under the same source gets its first id back, and the new flags are
    // ignored.
    auto named = it->second.find(core::string(name));
    if (named != it->second.end())
        return named->second;
    // fetch_add returns the old value, so from -1 the first id is 0.
    const uint32_t id = static_cast<uint32_t>(s_LastStatId.fetch_add(1) + 1);
    it->second.emplace(core::string(name), id);
    if ((flags & kXRStatResetEachFrame) != 0)
        stats.resetList.push_back(id);
    return id;
}

uint32_t SetStatFloat(uint32_t statId, float value)
{
    XRStats& stats = Stats();
    // The test for a negative last id has to come before the cast, which would turn -1 into the
    // largest unsigned number and let the range check pass.
    const int32_t last = s_LastStatId.load();
    if (statId == 0xFFFFFFFFu || last < 0 || statId > static_cast<uint32_t>(last))
        return 2;
    void* slot = stats.queue.ReserveForWrite(sizeof(StatRecord));
    if (slot == nullptr)
    {
        WarningString("XRStats::SetStatFloat failed. Stats queue full! Stats for this frame will be lost.");
        return 1;
    }
    const StatRecord record{statId, value, t_FrameIndex};
    stats.queue.CommitWrite(slot, &record, 0, sizeof(StatRecord));
    return 0;
}

void IncrementStatFrame()
{
    Stats();
    ++t_FrameIndex;
}

uint32_t UnregisterStatSource(void* source)
{
    XRStats& stats = Stats();
    // The ids of a removed source stay taken until the whole service is destroyed.
    if (stats.sources.erase(source) == 0)
        return 2;
    // The reference above dangles after this call, so nothing may use it from here on.
    if (stats.sources.empty())
        DestroyXRStats();
    return 0;
}

// The entries are matched by position and must keep the order of the struct's fields.
const XRStatsPluginInterface s_Interface = {&RegisterStatSource, &RegisterStatDefinition, &SetStatFloat,
    &IncrementStatFrame, &UnregisterStatSource};

void RegisterInterface(void*)
{
    PluginInterfaceRegistryInstance()->RegisterInterfaceSplit(kXRStatsInterfaceGUIDHigh, kXRStatsInterfaceGUIDLow,
        const_cast<XRStatsPluginInterface*>(&s_Interface));
}
void CleanupStats(void*) { DestroyXRStats(); }
RegisterRuntimeInitializeAndCleanup s_Registrar(&RegisterInterface, &CleanupStats, 0);
}

const XRStatsPluginInterface& GetXRStatsPluginInterface()
{
    return s_Interface;
}

bool XRStatsExist()
{
    return s_Stats.load() != nullptr;
}

bool GetXRStatValue(uint32_t statId, float& value)
{
    XRStats* stats = s_Stats.load();
    // The table grows in ApplyQueue, so a newly defined statistic yields false until that has run.
    if (stats == nullptr || statId >= stats->values.size())
        return false;
    value = stats->values[statId];
    return true;
}

void DestroyXRStats()
{
    // Swapping in null first lets a repeated call return early, and the object is deleted once.
    XRStats* stats = s_Stats.exchange(nullptr);
    if (stats == nullptr)
        return;
    // The callbacks hold the pointer, so they have to be removed before the delete below.
    if (XRFrameCallbacksStatic().IsInitialized())
    {
        XRFrameCallbacks& frame = GetXRFrameCallbacks();
        frame.beforeEarlyUpdate.Unregister(&AdvanceFrame, stats);
        frame.frameStarted.Unregister(&FrameStarted, stats);
        frame.frameComplete.Unregister(&ApplyQueue, stats);
    }
    GetGlobalCallbacks().event43.Unregister(&TearDownAtShutdown);
    // A new service begins at frame 0 without ids, so both go back to that start. The next line
    // resets the calling thread's counter, and the event after it the render thread's.
    s_LastStatId.store(-1);
    t_FrameIndex = 0;
    OnRenderThread(&ResetRenderFrame);
    SEDGE_DELETE(stats, kMemVR);
}
