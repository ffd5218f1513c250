#pragma once
// The registry of profiler markers (ids, lookup by name), listeners and time
// recorders built on them, the category table and the time since start-up.
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Threads/ReaderWriterLock.h"
#include "Runtime/Threads/Thread.h"

enum { kProfilerCategoryCount = 31 };

struct ProfilerCategoryColor
{
    uint8_t r, g, b, a;
};

// Null / all zero for an index outside the table.
const char* GetProfilerCategoryName(int index);
ProfilerCategoryColor GetProfilerCategoryColor(int index);
uint32_t GetProfilerCategoryColorPacked(int index);  // 0xRRGGBBAA

// Seconds since the engine's start time (taken at start-up, or by the first call).
double GetTimeSinceStartup();

typedef void (*ProfilerCategoryCallback)(int categoryIndex, void* userData);
typedef void (*ProfilerMarkerCreatedCallback)(const NativeProfilerMarker* marker, void* userData);
typedef void (*ProfilerFrameCallback)(void* userData);

// Accumulates the time spent inside one marker per frame. Its first part is the
// listener hooked into the marker's chain.
class ProfilerRecorder
{
public:
    static void SetEnabled(ProfilerRecorder* recorder, bool enabled);
    bool IsEnabled() const { return m_Enabled.load(std::memory_order_relaxed); }
    // Null: every thread; otherwise only events of that thread count.
    void SetThreadFilter(const ThreadId* thread);

    // Closes the frame at the given tick count: open samples are cut there and
    // continue into the new frame.
    void FrameBoundary(uint64_t ticks);

    int64_t GetLastFrameElapsedTicks();
    int64_t GetLastFrameSampleCount();
    int64_t GetCurrentElapsedTicks();
    int64_t GetCurrentSampleCount();
    int32_t GetDepth() const { return m_Depth; }

private:
    friend class ProfilerManager;
    static void Callback(const NativeProfilerMarker* marker, int event, int, int, void* userData);

    ProfilerMarkerListener m_Listener {};
    std::atomic<bool> m_Enabled { false };
    bool m_HasThreadFilter = false;
    ThreadId m_ThreadFilter {};
    int32_t m_Depth = 0;
    ReadWriteSpinLock m_ValuesLock;
    int64_t m_ElapsedTicks = 0;
    int64_t m_SampleCount = 0;
    ReadWriteSpinLock m_LastFrameLock;
    int64_t m_LastFrameElapsedTicks = 0;
    int64_t m_LastFrameSampleCount = 0;
    std::atomic<ProfilerMarkerListener*>* m_Chain = nullptr;
    std::atomic<int32_t> m_RefCount { 1 };
};

class ProfilerManager
{
public:
    ProfilerManager();
    ~ProfilerManager();
    ProfilerManager(const ProfilerManager&) = delete;
    ProfilerManager& operator=(const ProfilerManager&) = delete;

    NativeProfilerMarker* GetMarker(const char* name);
    void RegisterMarker(NativeProfilerMarker* marker);
    int32_t GetMarkerCount();
    NativeProfilerMarker* GetMarkerAt(int32_t index);

    void AddCategoryCallback(ProfilerCategoryCallback callback, void* userData);
    void RemoveCategoryCallback(ProfilerCategoryCallback callback, void* userData);
    void AddMarkerCreatedCallback(ProfilerMarkerCreatedCallback callback, void* userData);
    void RemoveMarkerCreatedCallback(ProfilerMarkerCreatedCallback callback, void* userData);
    void AddFrameCallback(ProfilerFrameCallback callback, void* userData);
    void RemoveFrameCallback(ProfilerFrameCallback callback, void* userData);
    // Runs the frame callbacks in order.
    void InvokeFrameCallbacks();

    ProfilerRecorder* CreateRecorder(std::atomic<ProfilerMarkerListener*>* listenerChain);
    void ReleaseRecorder(ProfilerRecorder* recorder);
    // Frees the recorders released before the previous call.
    void FreeReleasedRecorders();

    // Chains change only under this lock.
    ReadWriteSpinLock& GetListenerLock() { return m_ListenerLock; }

private:
    template<class F>
    struct CallbackEntry
    {
        F callback;
        void* userData;
    };
    struct NameHash
    {
        size_t operator()(const std::string& name) const;
    };

    void RegisterLocked(NativeProfilerMarker* marker, bool fromList);

    int32_t m_LastId = -1;
    ReaderWriterLock m_RegistryLock;
    std::unordered_map<std::string, NativeProfilerMarker*, NameHash> m_NameMap;
    std::vector<uintptr_t> m_Markers;  // bit 0 set: not owned by the manager
    Mutex m_CategoryCallbacksMutex;
    std::vector<CallbackEntry<ProfilerCategoryCallback>> m_CategoryCallbacks;
    Mutex m_MarkerCreatedMutex;
    std::vector<CallbackEntry<ProfilerMarkerCreatedCallback>> m_MarkerCreatedCallbacks;
    Mutex m_FrameCallbacksMutex;
    std::vector<CallbackEntry<ProfilerFrameCallback>> m_FrameCallbacks;
    ReadWriteSpinLock m_ListenerLock;
    Mutex m_RecordersMutex;
    std::vector<ProfilerRecorder*> m_Recorders;
    Mutex m_ReleasedMutex;
    std::vector<ProfilerRecorder*> m_Released[2];
    int m_CurrentReleased = 0;
};

ProfilerManager* GetProfilerManager();
// Creates the manager (skipped when one exists) and registers every marker
// created so far; destroys it. Run as a runtime initialiser and its clean-up.
void CreateProfilerManager();
void DestroyProfilerManager();
