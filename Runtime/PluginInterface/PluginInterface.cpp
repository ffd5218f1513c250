#include "Runtime/PluginInterface/PluginInterface.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Profiler/ProfilerManager.h"

const PluginInterfaceGUID kPluginGraphicsInterfaceGUID = {0x7CBA0A9CA4DDB544ull, 0x8C5AD4926EB17B11ull};
const PluginInterfaceGUID kPluginProfilerCallbacksGUID = {0x572FDB38CE3C4B1Full, 0xA6071A9A7C4F52D8ull};
const PluginInterfaceGUID kPluginProfilerCallbacks2GUID = {0x5DEB59E88F2D4571ull, 0x81E8583069A5E33Cull};

namespace
{
enum { kMaxDeviceEventCallbacks = 128, kCallbackSlots = 4 };

std::map<std::pair<uint64_t, uint64_t>, void*>& Interfaces()
{
    static std::map<std::pair<uint64_t, uint64_t>, void*> s_Map;
    return s_Map;
}

void* GetSplit(uint64_t high, uint64_t low)
{
    auto it = Interfaces().find({high, low});
    return it == Interfaces().end() ? nullptr : it->second;
}

void RegisterSplit(uint64_t high, uint64_t low, void* table)
{
    Interfaces().emplace(std::make_pair(high, low), table);  // the first registration of a GUID wins
}

void* GetByGuid(const PluginInterfaceGUID* guid) { return guid ? GetSplit(guid->high, guid->low) : nullptr; }
void RegisterByGuid(const PluginInterfaceGUID* guid, void* table)
{
    if (guid)
        RegisterSplit(guid->high, guid->low, table);
}

// Graphics device events.
PluginDeviceEventCallback s_DeviceCallbacks[kMaxDeviceEventCallbacks];
int32_t s_DeviceCallbackCount = 0;
int32_t s_LastRenderer = 4;
std::atomic<int32_t> s_EventIdCounter {11};

int32_t GetRenderer() { return s_LastRenderer; }

void RegisterDeviceEventCallback(PluginDeviceEventCallback callback)
{
    if (s_DeviceCallbackCount >= kMaxDeviceEventCallbacks)
    {
        DebugStringToFile("Callback registration failed. Increase kMaxCallback.", "Runtime/Core/Callbacks/CallbackArray", 0, kError);
        return;
    }
    s_DeviceCallbacks[s_DeviceCallbackCount++] = callback;
}

void UnregisterDeviceEventCallback(PluginDeviceEventCallback callback)
{
    UnregisterGfxDeviceEventCallback(callback);
}

int32_t ReserveEventIDRange(int32_t count)
{
    return s_EventIdCounter.fetch_add(count) + count;
}

// Profiler callbacks: four slots of each creation kind.
struct Slot
{
    void* callback = nullptr;
    void* userData = nullptr;
};
std::mutex s_SlotMutex;
Slot s_CategorySlots[kCallbackSlots];

void CategoryTrampoline(int categoryIndex, void* slotAddress)
{
    const Slot* slot = static_cast<const Slot*>(slotAddress);
    if (slot->callback == nullptr)
        return;
    const ProfilerCategoryColor color = GetProfilerCategoryColor(categoryIndex);
    (void)color;
    PluginProfilerCategoryDesc desc {uint16_t(categoryIndex), GetProfilerCategoryColorPacked(categoryIndex), ""};
    reinterpret_cast<PluginCreateCategoryCallback>(slot->callback)(&desc, slot->userData);
}

int32_t RegisterCreateCategoryCallback(PluginCreateCategoryCallback callback, void* userData)
{
    ProfilerManager* profiler = GetProfilerManager();
    if (profiler == nullptr || callback == nullptr)
        return -1;
    std::unique_lock<std::mutex> lock(s_SlotMutex);
    for (Slot& slot : s_CategorySlots)
        if (slot.callback == nullptr)
        {
            slot.callback = reinterpret_cast<void*>(callback);
            slot.userData = userData;
            lock.unlock();
            profiler->AddCategoryCallback(CategoryTrampoline, &slot);
            return 0;
        }
    return -1;
}

int32_t UnregisterCreateCategoryCallback(PluginCreateCategoryCallback callback, void* userData)
{
    ProfilerManager* profiler = GetProfilerManager();
    if (profiler == nullptr)
        return -1;
    std::lock_guard<std::mutex> lock(s_SlotMutex);
    for (Slot& slot : s_CategorySlots)
        if (slot.callback == reinterpret_cast<void*>(callback) && slot.userData == userData)
        {
            profiler->RemoveCategoryCallback(CategoryTrampoline, &slot);
            slot = Slot();
            return 0;
        }
    return -1;
}

int32_t RegisterFrameCallback(PluginFrameCallback callback, void* userData)
{
    ProfilerManager* profiler = GetProfilerManager();
    if (profiler == nullptr)
        return -1;
    profiler->AddFrameCallback(callback, userData);
    return 0;
}

int32_t UnregisterFrameCallback(PluginFrameCallback callback, void* userData)
{
    ProfilerManager* profiler = GetProfilerManager();
    if (profiler == nullptr)
        return -1;
    profiler->RemoveFrameCallback(callback, userData);
    return 0;
}

int32_t Unavailable(void*, void*) { return -1; }
int32_t UnavailableMarker(const void*, void*, void*) { return -1; }

PluginInterfaceRegistry s_Registry = {GetByGuid, RegisterByGuid, GetSplit, RegisterSplit};
PluginGraphicsInterface s_Graphics = {GetRenderer, RegisterDeviceEventCallback, UnregisterDeviceEventCallback, ReserveEventIDRange};
PluginProfilerCallbacks s_Profiler = {RegisterCreateCategoryCallback, UnregisterCreateCategoryCallback, Unavailable, Unavailable,
    UnavailableMarker, UnavailableMarker, RegisterFrameCallback, UnregisterFrameCallback, Unavailable, Unavailable};

bool s_Published = false;
void Publish()
{
    if (s_Published)
        return;
    s_Published = true;
    RegisterByGuid(&kPluginGraphicsInterfaceGUID, &s_Graphics);
    RegisterByGuid(&kPluginProfilerCallbacksGUID, &s_Profiler);
}
}

PluginInterfaceRegistry* PluginInterfaceRegistryInstance()
{
    Publish();
    return &s_Registry;
}

void InvokeGfxDeviceEventCallbacks(int32_t eventType, int32_t renderer)
{
    if (eventType == kGfxDeviceEventInitialize)
        s_LastRenderer = renderer;
    for (int32_t i = 0; i < s_DeviceCallbackCount; ++i)
        s_DeviceCallbacks[i](eventType);
}

bool UnregisterGfxDeviceEventCallback(PluginDeviceEventCallback callback)
{
    for (int32_t i = 0; i < s_DeviceCallbackCount; ++i)
        if (s_DeviceCallbacks[i] == callback)
        {
            for (int32_t j = i + 1; j < s_DeviceCallbackCount; ++j)
                s_DeviceCallbacks[j - 1] = s_DeviceCallbacks[j];
            --s_DeviceCallbackCount;
            return true;
        }
    return false;
}

int32_t GetGfxDeviceEventCallbackCount() { return s_DeviceCallbackCount; }

bool AnyReservedKeyword(const ShaderKeywordSet&) { return false; }
bool IsProgramTypeClaimedByExtension(int32_t) { return false; }
bool IsStageClaimedByExtension(int32_t) { return false; }
bool QueryRenderExtension(int32_t, int32_t) { return false; }
