#include "Runtime/PluginInterface/PluginInterfaceProfilerCallbacks.h"

#include <mutex>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"

namespace
{
enum { kCreationSlots = 4 };

struct Slot
{
    void* callback = nullptr;
    void* userData = nullptr;
};

struct MarkerEventPair
{
    NativeProfilerMarker* marker;
    ProfilerMarkerListener* entry;
};

struct alignas(64) ProfilerCallbacksState
{
    std::mutex categoryLock;
    Slot categorySlots[kCreationSlots];
    std::mutex markerLock;
    Slot markerSlots[kCreationSlots];
    ReadWriteSpinLock eventLock;
    std::vector<MarkerEventPair> eventPairs;
    std::mutex freeMutex;
    std::vector<ProfilerMarkerListener*> freeLists[2];
    int32_t receiving = 0;
};

ProfilerCallbacksState* s_State = nullptr;

ProfilerManager* Profiler() { return s_State ? GetProfilerManager() : nullptr; }

void CategoryTrampoline(int categoryIndex, void* slotAddress)
{
    const Slot* slot = static_cast<const Slot*>(slotAddress);
    if (slot->callback == nullptr)
        return;
    const char* name = GetProfilerCategoryName(categoryIndex);
    PluginProfilerCategoryDesc desc {uint16_t(categoryIndex), GetProfilerCategoryColorPacked(categoryIndex), name ? name : ""};
    reinterpret_cast<PluginCreateCategoryCallback>(slot->callback)(&desc, slot->userData);
}

void MarkerTrampoline(const NativeProfilerMarker* marker, void* slotAddress)
{
    const Slot* slot = static_cast<const Slot*>(slotAddress);
    if (slot->callback != nullptr)
        reinterpret_cast<PluginCreateMarkerCallback>(slot->callback)(marker, slot->userData);
}

// Puts (callback, user data) into the first empty slot; null when all four are taken.
Slot* TakeSlot(std::mutex& lock, Slot (&slots)[kCreationSlots], void* callback, void* userData)
{
    std::lock_guard<std::mutex> guard(lock);
    for (Slot& slot : slots)
        if (slot.callback == nullptr)
        {
            slot.callback = callback;
            slot.userData = userData;
            return &slot;
        }
    return nullptr;
}

Slot* FindSlot(Slot (&slots)[kCreationSlots], void* callback, void* userData)
{
    for (Slot& slot : slots)
        if (slot.callback == callback && slot.userData == userData)
            return &slot;
    return nullptr;
}

int32_t RegisterCreateCategoryCallback(PluginCreateCategoryCallback callback, void* userData)
{
    ProfilerManager* profiler = Profiler();
    if (profiler == nullptr || callback == nullptr)
        return -1;
    Slot* slot = TakeSlot(s_State->categoryLock, s_State->categorySlots, reinterpret_cast<void*>(callback), userData);
    if (slot == nullptr)
        return -1;
    profiler->AddCategoryCallback(CategoryTrampoline, slot);
    return 0;
}

int32_t UnregisterCreateCategoryCallback(PluginCreateCategoryCallback callback, void* userData)
{
    ProfilerManager* profiler = Profiler();
    if (profiler == nullptr)
        return -1;
    std::lock_guard<std::mutex> guard(s_State->categoryLock);
    Slot* slot = FindSlot(s_State->categorySlots, reinterpret_cast<void*>(callback), userData);
    if (slot == nullptr)
        return -1;
    profiler->RemoveCategoryCallback(CategoryTrampoline, slot);
    *slot = Slot();
    return 0;
}

int32_t RegisterCreateMarkerCallback(PluginCreateMarkerCallback callback, void* userData)
{
    ProfilerManager* profiler = Profiler();
    if (profiler == nullptr || callback == nullptr)
        return -1;
    Slot* slot = TakeSlot(s_State->markerLock, s_State->markerSlots, reinterpret_cast<void*>(callback), userData);
    if (slot == nullptr)
        return -1;
    profiler->AddMarkerCreatedCallback(MarkerTrampoline, slot);
    return 0;
}

int32_t UnregisterCreateMarkerCallback(PluginCreateMarkerCallback callback, void* userData)
{
    ProfilerManager* profiler = Profiler();
    if (profiler == nullptr)
        return -1;
    std::lock_guard<std::mutex> guard(s_State->markerLock);
    // The other slots keep their places, so their callbacks keep being called.
    // A pair that was never registered is a failure the caller hears of.
    Slot* slot = FindSlot(s_State->markerSlots, reinterpret_cast<void*>(callback), userData);
    if (slot == nullptr)
        return -1;
    profiler->RemoveMarkerCreatedCallback(MarkerTrampoline, slot);
    *slot = Slot();
    return 0;
}

void Unlink(ProfilerManager& profiler, NativeProfilerMarker* marker, ProfilerMarkerListener* entry)
{
    ReadWriteSpinLock::AutoWriteLock lock(profiler.GetListenerLock());
    std::atomic<ProfilerMarkerListener*>* chain = marker->GetListenerChain();
    ProfilerMarkerListener* prev = nullptr;
    for (ProfilerMarkerListener* l = chain->load(std::memory_order_relaxed); l != nullptr; prev = l, l = l->next)
        if (l == entry)
        {
            // Events already walking the chain may still reach the entry: it is freed later.
            if (prev)
                __atomic_store_n(&prev->next, l->next, __ATOMIC_RELEASE);
            else
                chain->store(l->next, std::memory_order_release);
            return;
        }
}

int32_t RegisterMarkerEventCallback(const NativeProfilerMarker* marker, PluginMarkerEventCallback callback, void* userData)
{
    ProfilerManager* profiler = Profiler();
    if (profiler == nullptr || marker == nullptr || callback == nullptr)
        return -1;
    NativeProfilerMarker* target = const_cast<NativeProfilerMarker*>(marker);
    ProfilerMarkerListener* entry = static_cast<ProfilerMarkerListener*>(
        SEDGE_MALLOC_ALIGNED(kMemProfiler, sizeof(ProfilerMarkerListener), 16));
    *entry = ProfilerMarkerListener {callback, userData, nullptr};
    {
        ReadWriteSpinLock::AutoWriteLock lock(s_State->eventLock);
        s_State->eventPairs.push_back({target, entry});
    }
    ReadWriteSpinLock::AutoWriteLock lock(profiler->GetListenerLock());
    std::atomic<ProfilerMarkerListener*>* chain = target->GetListenerChain();
    entry->next = chain->load(std::memory_order_relaxed);
    chain->store(entry, std::memory_order_release);
    return 0;
}

int32_t UnregisterMarkerEventCallback(const NativeProfilerMarker* marker, PluginMarkerEventCallback callback, void* userData)
{
    ProfilerManager* profiler = Profiler();
    if (profiler == nullptr)
        return -1;
    std::vector<MarkerEventPair> removed;
    {
        ReadWriteSpinLock::AutoWriteLock lock(s_State->eventLock);
        std::vector<MarkerEventPair>& pairs = s_State->eventPairs;
        for (size_t i = 0; i < pairs.size();)
        {
            const ProfilerMarkerListener* e = pairs[i].entry;
            const bool matches = e->callback == callback && (userData == nullptr || e->userData == userData)
                && (marker == nullptr || pairs[i].marker == marker);
            if (!matches)
            {
                ++i;
                continue;
            }
            removed.push_back(pairs[i]);
            pairs[i] = pairs.back();  // a removed pair is replaced by the last one
            pairs.pop_back();
            if (marker != nullptr)
                break;  // for one marker only its first matching pair
        }
    }
    if (removed.empty())
        return -1;
    for (const MarkerEventPair& pair : removed)
        Unlink(*profiler, pair.marker, pair.entry);
    std::lock_guard<std::mutex> guard(s_State->freeMutex);
    for (const MarkerEventPair& pair : removed)
        s_State->freeLists[s_State->receiving].push_back(pair.entry);
    return 0;
}

// Once per profiler frame: frees the list filled before the previous frame.
void StateFrameCallback(void*)
{
    ProfilerCallbacksState* state = s_State;
    if (state == nullptr)
        return;
    std::lock_guard<std::mutex> guard(state->freeMutex);
    if (state->freeLists[0].empty() && state->freeLists[1].empty())
        return;
    const int32_t other = 1 - state->receiving;
    for (ProfilerMarkerListener* entry : state->freeLists[other])
        SEDGE_FREE(kMemProfiler, entry);
    state->freeLists[other].clear();
    state->receiving = other;
}

int32_t RegisterFrameCallback(PluginFrameCallback callback, void* userData)
{
    ProfilerManager* profiler = Profiler();
    if (profiler == nullptr || callback == nullptr)
        return -1;
    profiler->AddFrameCallback(callback, userData);
    return 0;
}

int32_t UnregisterFrameCallback(PluginFrameCallback callback, void* userData)
{
    ProfilerManager* profiler = Profiler();
    if (profiler == nullptr)
        return -1;
    profiler->RemoveFrameCallback(callback, userData);
    return 0;
}

// The engine keeps no thread registry that plug-ins could hook.
int32_t NoThreadRegistry(void*, void*) { return -1; }
int32_t Nothing(void*, void*) { return 0; }

PluginProfilerCallbacks s_Callbacks = {RegisterCreateCategoryCallback, UnregisterCreateCategoryCallback,
    RegisterCreateMarkerCallback, UnregisterCreateMarkerCallback, RegisterMarkerEventCallback,
    UnregisterMarkerEventCallback, RegisterFrameCallback, UnregisterFrameCallback, NoThreadRegistry, NoThreadRegistry};
PluginProfilerCallbacks2 s_Callbacks2 = {s_Callbacks, Nothing, Nothing};
}

void CreateProfilerCallbacksState()
{
    if (s_State != nullptr)
        return;
    s_State = SEDGE_NEW_ALIGNED(ProfilerCallbacksState, kMemProfiler, 64)();
    if (ProfilerManager* profiler = GetProfilerManager())
        profiler->AddFrameCallback(StateFrameCallback, nullptr);
}

void DestroyProfilerCallbacksState()
{
    ProfilerCallbacksState* state = s_State;
    if (state == nullptr)
        return;
    if (ProfilerManager* profiler = GetProfilerManager())
    {
        for (Slot& slot : state->categorySlots)
            if (slot.callback)
                profiler->RemoveCategoryCallback(CategoryTrampoline, &slot);
        for (Slot& slot : state->markerSlots)
            if (slot.callback)
                profiler->RemoveMarkerCreatedCallback(MarkerTrampoline, &slot);
        profiler->RemoveFrameCallback(StateFrameCallback, nullptr);
        for (const MarkerEventPair& pair : state->eventPairs)
            Unlink(*profiler, pair.marker, pair.entry);
    }
    for (const MarkerEventPair& pair : state->eventPairs)
        SEDGE_FREE(kMemProfiler, pair.entry);
    for (auto& list : state->freeLists)
        for (ProfilerMarkerListener* entry : list)
            SEDGE_FREE(kMemProfiler, entry);
    s_State = nullptr;
    SEDGE_DELETE(state, kMemProfiler);
}

bool HasProfilerCallbacksState() { return s_State != nullptr; }
PluginProfilerCallbacks* GetPluginProfilerCallbacks() { return &s_Callbacks; }
PluginProfilerCallbacks2* GetPluginProfilerCallbacks2() { return &s_Callbacks2; }

int32_t GetProfilerCallbacksPendingFrees()
{
    if (s_State == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(s_State->freeMutex);
    return int32_t(s_State->freeLists[0].size() + s_State->freeLists[1].size());
}
