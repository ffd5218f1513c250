/*
 * Keeps the registry of profiler markers, the callback lists told about markers, categories and
 * frames, and the recorders that time markers. A recorder hangs a listener on a marker's chain;
 * begin and end events reach its static callback, which adds up ticks until a frame boundary
 * publishes them as last-frame values. Events can walk a chain while a recorder is being unlinked,
 * so released recorders pass through two alternating arrays before their memory is freed. Marker
 * registration takes the marker-created mutex before the registry lock, and the startup hook fixes
 * the start time before it creates the manager.
 */
#include "Runtime/Profiler/ProfilerManager.h"

#include <cstring>
#include <new>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
struct CategoryInfo
{
    const char* name;
    ProfilerCategoryColor color;
};

// Indexed directly by category number, so the order of the rows must match the category constants.
// A row left out at the end would be zero-filled and have a null name.
const CategoryInfo kCategories[kProfilerCategoryCount] = {
    { "Render", { 123, 158, 5, 255 } },
    { "Scripts", { 52, 136, 167, 255 } },
    { "Managed Jobs", { 52, 136, 167, 255 } },
    { "Compiled Jobs", { 52, 136, 167, 255 } },
    { "GUI", { 122, 123, 30, 255 } },
    { "Physics", { 204, 112, 0, 255 } },
    { "Animation", { 90, 178, 188, 255 } },
    { "AI", { 122, 123, 30, 255 } },
    { "Audio", { 80, 160, 93, 255 } },
    { "Audio Job", { 113, 66, 183, 255 } },
    { "Audio Update Job", { 162, 66, 183, 255 } },
    { "Video", { 122, 123, 30, 255 } },
    { "Particles", { 122, 123, 30, 255 } },
    { "Gi", { 136, 40, 7, 255 } },
    { "Network", { 122, 123, 30, 255 } },
    { "Loading", { 122, 123, 30, 255 } },
    { "Other", { 122, 123, 30, 255 } },
    { "GC", { 114, 104, 12, 255 } },
    { "VSync", { 197, 162, 6, 255 } },
    { "Overhead", { 122, 123, 30, 255 } },
    { "PlayerLoop", { 122, 123, 30, 255 } },
    { "Director", { 122, 123, 30, 255 } },
    { "VR", { 122, 123, 30, 255 } },
    { "NativeMem", { 178, 25, 76, 255 } },
    { "Internal", { 100, 100, 100, 191 } },
    { "FileIO", { 122, 123, 30, 255 } },
    { "UI Layout", { 97, 73, 133, 255 } },
    { "UI Render", { 97, 73, 133, 255 } },
    { "VFX", { 122, 123, 30, 255 } },
    { "Build Interface", { 78, 201, 176, 255 } },
    { "Input", { 78, 201, 240, 255 } },
};

const uint32_t kNameHashSeed = 0x8f37154b;

ProfilerManager* s_Manager = nullptr;

// Markers of the core runtime itself.
NativeProfilerMarker s_FrameTimeMarker(24, "FrameTime", 8);
NativeProfilerMarker s_CollectGlobalStatsMarker(19, "Profiler.CollectGlobalStats", 8);
NativeProfilerMarker s_CollectAudioStatsMarker(19, "Profiler.CollectAudioStats", 8);

// Guards s_StartTime: the release store that sets it comes after the time is written, so a thread
// that sees true through the acquire load also sees the finished value.
std::atomic<bool> s_StartTimeSet { false };
double s_StartTime = 0.0;
Mutex s_StartTimeMutex;

double GetStartTime()
{
    if (!s_StartTimeSet.load(std::memory_order_acquire))
    {
        Mutex::AutoLock lock(s_StartTimeMutex);
        // Checked again under the mutex, because another thread may have set the time while this
        // one waited. Relaxed is enough here, since the mutex already orders the two threads.
        if (!s_StartTimeSet.load(std::memory_order_relaxed))
        {
            s_StartTime = SecondsSinceClockStart();
            s_StartTimeSet.store(true, std::memory_order_release);
        }
    }
    return s_StartTime;
}

void InitializeProfilerRuntime(void*)
{
    GetStartTime();
    CreateProfilerManager();
}

void CleanupProfilerRuntime(void*)
{
    DestroyProfilerManager();
}

RegisterRuntimeInitializeAndCleanup s_ProfilerInitializer(&InitializeProfilerRuntime, &CleanupProfilerRuntime, -200);
}

const char* GetProfilerCategoryName(int index)
{
    return index >= 0 && index < kProfilerCategoryCount ? kCategories[index].name : nullptr;
}

ProfilerCategoryColor GetProfilerCategoryColor(int index)
{
    return index >= 0 && index < kProfilerCategoryCount ? kCategories[index].color : ProfilerCategoryColor { 0, 0, 0, 0 };
}

uint32_t GetProfilerCategoryColorPacked(int index)
{
    // Red lands in the top byte and alpha in the lowest: r 1, g 2, b 3, a 4 gives 0x01020304. An
    // index out of range gives 0, from the all-zero color.
    const ProfilerCategoryColor c = GetProfilerCategoryColor(index);
    return (uint32_t(c.r) << 24) | (uint32_t(c.g) << 16) | (uint32_t(c.b) << 8) | uint32_t(c.a);
}

double GetTimeSinceStartup()
{
    // The start is read in its own statement before the current time. On a first call that sets
    // the start, the reverse order could give a negative result.
    const double start = GetStartTime();
    return SecondsSinceClockStart() - start;
}

// ---------------------------------------------------------------------------
// Recorder

void ProfilerRecorder::Callback(const NativeProfilerMarker*, int event, int, int, void* userData)
{
    ProfilerRecorder* recorder = static_cast<ProfilerRecorder*>(userData);
    if (!recorder->m_Enabled.load(std::memory_order_relaxed))
        return;
    // The cheap checks come before the spin lock, so events of a disabled recorder or of another
    // thread never contend for it.
    if (recorder->m_HasThreadFilter && !IsCurrentThread(recorder->m_ThreadFilter))
        return;
    ReadWriteSpinLock::AutoWriteLock lock(recorder->m_ValuesLock);
    // Read under the lock, so events from several threads are stamped in the order they are
    // applied.
    const int64_t t = int64_t(PlatformClockTicks());
    if (event == kProfilerMarkerBegin)
    {
        // Subtracting at begin and adding at end sums durations without storing start times.
        // Begins at 10 and 20 with ends at 50 and 70 give -10 - 20 + 50 + 70 = 90, which is 60 for
        // the outer sample plus 30 for the inner one; overlapping time counts once per sample.
        recorder->m_ElapsedTicks -= t;
        recorder->m_SampleCount += 1;
        recorder->m_Depth += 1;
    }
    else if (recorder->m_Depth > 0)
    {
        recorder->m_ElapsedTicks += t;
        recorder->m_Depth -= 1;
    }
}

void ProfilerRecorder::SetThreadFilter(const ThreadId* thread)
{
    m_HasThreadFilter = thread != nullptr;
    if (thread)
        m_ThreadFilter = *thread;
}

// Closes the frame at the given tick and splits samples that are still open across it. With one
// begin at 100 and a boundary at 160, the frame gets -100 + 160 = 60 and the sum restarts at -160;
// an end at 200 then leaves 40 for the next frame.
void ProfilerRecorder::FrameBoundary(uint64_t ticks)
{
    const int64_t t = int64_t(ticks);
    int64_t elapsed, count;
    {
        ReadWriteSpinLock::AutoWriteLock lock(m_ValuesLock);
        elapsed = m_ElapsedTicks + t * m_Depth;
        count = m_SampleCount;
        // A sample still open is counted in the new frame too, as if it had begun at the boundary.
        m_SampleCount = m_Depth;
        m_ElapsedTicks = -t * m_Depth;
    }
    // The published values have their own lock, so reading them does not hold up events, which
    // take only the values lock.
    ReadWriteSpinLock::AutoWriteLock lock(m_LastFrameLock);
    m_LastFrameElapsedTicks = elapsed;
    m_LastFrameSampleCount = count;
}

void ProfilerRecorder::SetEnabled(ProfilerRecorder* recorder, bool enabled)
{
    if (recorder->m_Enabled.load(std::memory_order_relaxed) == enabled)
        return;
    recorder->m_Enabled.store(enabled, std::memory_order_relaxed);
    if (!enabled)
    {
        // Publishes the partial frame before the running sums are cleared, so the last-frame
        // getters still return what was measured up to now.
        recorder->FrameBoundary(PlatformClockTicks());
        ReadWriteSpinLock::AutoWriteLock lock(recorder->m_ValuesLock);
        // Ends that arrive while disabled are ignored, so a depth kept from here would never be
        // paid back and would inflate each frame after the recorder is enabled again.
        recorder->m_Depth = 0;
        recorder->m_ElapsedTicks = 0;
        recorder->m_SampleCount = 0;
    }
}

int64_t ProfilerRecorder::GetLastFrameElapsedTicks()
{
    ReadWriteSpinLock::AutoReadLock lock(m_LastFrameLock);
    return m_LastFrameElapsedTicks;
}

int64_t ProfilerRecorder::GetLastFrameSampleCount()
{
    ReadWriteSpinLock::AutoReadLock lock(m_LastFrameLock);
    return m_LastFrameSampleCount;
}

int64_t ProfilerRecorder::GetCurrentElapsedTicks()
{
    ReadWriteSpinLock::AutoReadLock lock(m_ValuesLock);
    return m_ElapsedTicks;
}

int64_t ProfilerRecorder::GetCurrentSampleCount()
{
    ReadWriteSpinLock::AutoReadLock lock(m_ValuesLock);
    return m_SampleCount;
}

// ---------------------------------------------------------------------------
// Manager

size_t ProfilerManager::NameHash::operator()(const std::string& name) const
{
    return XXH32(name.data(), name.size(), kNameHashSeed);
}

ProfilerManager::ProfilerManager()
{
    // Takes in the markers that were linked into the static list before the manager existed. No
    // callbacks run here; AddMarkerCreatedCallback replays these markers to whoever subscribes
    // later.
    WriteLockScope lock(m_RegistryLock);
    for (NativeProfilerMarker* marker = NativeProfilerMarker::GetFirstMarker(); marker != nullptr; marker = marker->m_Next)
        RegisterLocked(marker, true);
}

ProfilerManager::~ProfilerManager()
{
    // Each call empties one of the two released arrays and switches to the other, so two calls
    // empty both.
    FreeReleasedRecorders();
    FreeReleasedRecorders();
    {
        Mutex::AutoLock lock(m_RecordersMutex);
        for (ProfilerRecorder* recorder : m_Recorders)
        {
            {
                ReadWriteSpinLock::AutoWriteLock listenerLock(m_ListenerLock);
                // The chain head lives outside the recorder. Freeing a recorder that is still
                // linked would leave a dangling listener in the chain.
                std::atomic<ProfilerMarkerListener*>* chain = recorder->m_Chain;
                ProfilerMarkerListener* prev = nullptr;
                for (ProfilerMarkerListener* l = chain->load(); l != nullptr; prev = l, l = l->next)
                {
                    if (l == &recorder->m_Listener)
                    {
                        if (prev)
                            __atomic_store_n(&prev->next, l->next, __ATOMIC_RELEASE);
                        else
                            chain->store(l->next, std::memory_order_release);
                        break;
                    }
                }
            }
            recorder->~ProfilerRecorder();
            SEDGE_FREE(kMemProfiler, recorder);
        }
        m_Recorders.clear();
    }
    WriteLockScope lock(m_RegistryLock);
    m_NameMap.clear();
    m_Markers.clear();
}

void ProfilerManager::RegisterLocked(NativeProfilerMarker* marker, bool fromList)
{
    // The map keeps the first marker of each name; emplace changes nothing when the name is
    // already there.
    auto inserted = m_NameMap.emplace(marker->m_Name, marker);
    if (!inserted.second)
    {
        NativeProfilerMarker* existing = inserted.first->second;
        // Markers from the static list share the ID of their name whatever their category. One
        // registered later shares it only if the category matches too; otherwise it gets a new ID
        // below, while a lookup by name still finds the first marker.
        if (fromList || existing->m_Category == marker->m_Category)
        {
            marker->m_Id = existing->m_Id;
            if (!fromList)
                return;
            // A static duplicate is still listed, so the marker count can exceed the number of
            // distinct IDs. Bit 0 of the stored address is a tag, and readers must mask it off
            // before using the pointer.
            m_Markers.push_back(reinterpret_cast<uintptr_t>(marker) | 1u);
            return;
        }
    }
    marker->m_Id = ++m_LastId;
    m_Markers.push_back(reinterpret_cast<uintptr_t>(marker) | 1u);
}

void ProfilerManager::RegisterMarker(NativeProfilerMarker* marker)
{
    // Held from registration through the callbacks, so a subscriber added meanwhile learns of this
    // marker exactly once, either from its replay or from this call.
    Mutex::AutoLock callbacksLock(m_MarkerCreatedMutex);
    int32_t idBefore;
    {
        WriteLockScope lock(m_RegistryLock);
        idBefore = m_LastId;
        RegisterLocked(marker, false);
    }
    if (m_LastId == idBefore)
        return;  // shares the id of a marker already known
    // The registry lock is already released here, so a callback may look up markers without
    // deadlocking on it.
    for (const auto& entry : m_MarkerCreatedCallbacks)
        entry.callback(marker, entry.userData);
}

NativeProfilerMarker* ProfilerManager::GetMarker(const char* name)
{
    ReadLockScope lock(m_RegistryLock);
    // A null name is replaced first, because building a std::string from a null pointer is
    // undefined.
    auto it = m_NameMap.find(name ? name : "");
    return it == m_NameMap.end() ? nullptr : it->second;
}

int32_t ProfilerManager::GetMarkerCount()
{
    ReadLockScope lock(m_RegistryLock);
    return int32_t(m_Markers.size());
}

NativeProfilerMarker* ProfilerManager::GetMarkerAt(int32_t index)
{
    ReadLockScope lock(m_RegistryLock);
    if (index < 0 || size_t(index) >= m_Markers.size())
        return nullptr;
    return reinterpret_cast<NativeProfilerMarker*>(m_Markers[index] & ~uintptr_t(1));
}

namespace
{
template<class V, class F>
void RemoveFirst(V& entries, F callback, void* userData)
{
    // Both the function and its user data must match, and one entry goes per call: a pair added
    // twice needs two removals. The return follows the erase at once because erasing invalidates
    // the iterator.
    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        if (it->callback == callback && it->userData == userData)
        {
            entries.erase(it);
            return;
        }
    }
}
}

void ProfilerManager::AddCategoryCallback(ProfilerCategoryCallback callback, void* userData)
{
    Mutex::AutoLock lock(m_CategoryCallbacksMutex);
    m_CategoryCallbacks.push_back({ callback, userData });
    for (const auto& entry : m_CategoryCallbacks)
        for (int i = 0; i < kProfilerCategoryCount; ++i)
            entry.callback(i, entry.userData);
}

void ProfilerManager::RemoveCategoryCallback(ProfilerCategoryCallback callback, void* userData)
{
    Mutex::AutoLock lock(m_CategoryCallbacksMutex);
    RemoveFirst(m_CategoryCallbacks, callback, userData);
}

void ProfilerManager::AddMarkerCreatedCallback(ProfilerMarkerCreatedCallback callback, void* userData)
{
    Mutex::AutoLock lock(m_MarkerCreatedMutex);
    m_MarkerCreatedCallbacks.push_back({ callback, userData });
    // The list is copied so that the callbacks run without the registry lock.
    std::vector<uintptr_t> markers;
    {
        ReadLockScope registryLock(m_RegistryLock);
        markers = m_Markers;
    }
    for (const auto& entry : m_MarkerCreatedCallbacks)
        for (uintptr_t m : markers)
            entry.callback(reinterpret_cast<NativeProfilerMarker*>(m & ~uintptr_t(1)), entry.userData);
}

void ProfilerManager::RemoveMarkerCreatedCallback(ProfilerMarkerCreatedCallback callback, void* userData)
{
    Mutex::AutoLock lock(m_MarkerCreatedMutex);
    RemoveFirst(m_MarkerCreatedCallbacks, callback, userData);
}

void ProfilerManager::AddFrameCallback(ProfilerFrameCallback callback, void* userData)
{
    Mutex::AutoLock lock(m_FrameCallbacksMutex);
    m_FrameCallbacks.push_back({ callback, userData });
}

void ProfilerManager::RemoveFrameCallback(ProfilerFrameCallback callback, void* userData)
{
    Mutex::AutoLock lock(m_FrameCallbacksMutex);
    RemoveFirst(m_FrameCallbacks, callback, userData);
}

void ProfilerManager::InvokeFrameCallbacks()
{
    // Held while the callbacks run, so a removal from another thread returns only after the
    // current pass; the user data is then no longer in use by it.
    Mutex::AutoLock lock(m_FrameCallbacksMutex);
    for (const auto& entry : m_FrameCallbacks)
        entry.callback(entry.userData);
}

ProfilerRecorder* ProfilerManager::CreateRecorder(std::atomic<ProfilerMarkerListener*>* listenerChain)
{
    void* mem = SEDGE_MALLOC_ALIGNED(kMemProfiler, sizeof(ProfilerRecorder), 64);
    if (mem == nullptr)
        return nullptr;
    ProfilerRecorder* recorder = new(mem) ProfilerRecorder();
    recorder->m_Listener.callback = &ProfilerRecorder::Callback;
    recorder->m_Listener.userData = recorder;
    recorder->m_Chain = listenerChain;
    {
        Mutex::AutoLock lock(m_RecordersMutex);
        m_Recorders.push_back(recorder);
    }
    ReadWriteSpinLock::AutoWriteLock lock(m_ListenerLock);
    // The link to the old head is written before the release store publishes the listener, so an
    // event walking the chain sees either the old chain or a complete new entry.
    recorder->m_Listener.next = listenerChain->load(std::memory_order_relaxed);
    listenerChain->store(&recorder->m_Listener, std::memory_order_release);
    return recorder;
}

void ProfilerManager::ReleaseRecorder(ProfilerRecorder* recorder)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (recorder == nullptr || recorder->m_RefCount.fetch_sub(1) != 1)
        return;
    ProfilerRecorder::SetEnabled(recorder, false);
    {
        ReadWriteSpinLock::AutoWriteLock lock(m_ListenerLock);
        std::atomic<ProfilerMarkerListener*>* chain = recorder->m_Chain;
        ProfilerMarkerListener* prev = nullptr;
        for (ProfilerMarkerListener* l = chain->load(std::memory_order_relaxed); l != nullptr; prev = l, l = l->next)
        {
            if (l != &recorder->m_Listener)
                continue;
            // Events already walking the chain may still reach this listener:
            // it stays readable until the released array is emptied.
            if (prev)
                __atomic_store_n(&prev->next, l->next, __ATOMIC_RELEASE);
            else
                chain->store(l->next, std::memory_order_release);
            break;
        }
    }
    {
        Mutex::AutoLock lock(m_RecordersMutex);
        for (size_t i = 0; i < m_Recorders.size(); ++i)
        {
            if (m_Recorders[i] == recorder)
            {
                // The last element fills the gap, which avoids shifting but does not keep the
                // order of recorders.
                m_Recorders[i] = m_Recorders.back();
                m_Recorders.pop_back();
                break;
            }
        }
    }
    Mutex::AutoLock lock(m_ReleasedMutex);
    m_Released[m_CurrentReleased].push_back(recorder);
}

void ProfilerManager::FreeReleasedRecorders()
{
    Mutex::AutoLock lock(m_ReleasedMutex);
    // Recorders released before the previous call: no event can still be walking them.
    const int older = 1 - m_CurrentReleased;
    for (ProfilerRecorder* recorder : m_Released[older])
    {
        recorder->~ProfilerRecorder();
        SEDGE_FREE(kMemProfiler, recorder);
    }
    m_Released[older].clear();
    m_CurrentReleased = older;
}

ProfilerManager* GetProfilerManager()
{
    return s_Manager;
}

void CreateProfilerManager()
{
    if (s_Manager != nullptr)
        return;
    // If the allocation fails the global stays null, so callers of GetProfilerManager must handle
    // null.
    void* mem = SEDGE_MALLOC_ALIGNED(kMemProfiler, sizeof(ProfilerManager), 64);
    if (mem != nullptr)
        s_Manager = new(mem) ProfilerManager();
}

void DestroyProfilerManager()
{
    if (s_Manager == nullptr)
        return;
    ProfilerManager* manager = s_Manager;
    // Cleared before destruction, so GetProfilerManager no longer hands out the manager while it
    // is being torn down.
    s_Manager = nullptr;
    // Placement new built the object, so its destructor is called by hand before the memory goes
    // back under the same label.
    manager->~ProfilerManager();
    SEDGE_FREE(kMemProfiler, manager);
}
