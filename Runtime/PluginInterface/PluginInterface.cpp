#include "Runtime/PluginInterface/PluginInterface.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/PluginInterface/PluginInterfaceProfilerCallbacks.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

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

PluginInterfaceRegistry s_Registry = {GetByGuid, RegisterByGuid, GetSplit, RegisterSplit};
PluginGraphicsInterface s_Graphics = {GetRenderer, RegisterDeviceEventCallback, UnregisterDeviceEventCallback, ReserveEventIDRange};
// Start-up: the registry table (order -10), the profiler callbacks (-9), the graphics interface (0).
void InitializeRegistry(void*) {}
void InitializeProfilerCallbacks(void*)
{
    CreateProfilerCallbacksState();
    RegisterByGuid(&kPluginProfilerCallbacksGUID, GetPluginProfilerCallbacks());
    RegisterByGuid(&kPluginProfilerCallbacks2GUID, GetPluginProfilerCallbacks2());
}
void CleanupProfilerCallbacks(void*) { DestroyProfilerCallbacksState(); }
void InitializeGraphicsInterface(void*) { RegisterByGuid(&kPluginGraphicsInterfaceGUID, &s_Graphics); }
void CleanupRegistry(void*) { Interfaces().clear(); }

RegisterRuntimeInitializeAndCleanup s_RegistryInit(InitializeRegistry, CleanupRegistry, -10);
RegisterRuntimeInitializeAndCleanup s_ProfilerInit(InitializeProfilerCallbacks, CleanupProfilerCallbacks, -9);
RegisterRuntimeInitializeAndCleanup s_GraphicsInit(InitializeGraphicsInterface, nullptr, 0);

// Extension lists and the reserved keywords.
std::vector<ShaderCompilerExtensionRecord>& CompilerExtensions()
{
    static std::vector<ShaderCompilerExtensionRecord> s_List;
    return s_List;
}
std::vector<RenderExtensionRecord>& RenderExtensions()
{
    static std::vector<RenderExtensionRecord> s_List;
    return s_List;
}
}

PluginInterfaceRegistry* PluginInterfaceRegistryInstance()
{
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

namespace
{
std::vector<PluginRenderEventFunc>& RenderEvents()
{
    static std::vector<PluginRenderEventFunc> s_Events;
    return s_Events;
}
}

bool RegisterPluginRenderEvent(PluginRenderEventFunc function)
{
    std::vector<PluginRenderEventFunc>& events = RenderEvents();
    if (function == nullptr || std::find(events.begin(), events.end(), function) != events.end())
        return false;
    events.push_back(function);
    return true;
}

void UnregisterPluginRenderEvent(PluginRenderEventFunc function)
{
    std::vector<PluginRenderEventFunc>& events = RenderEvents();
    events.erase(std::remove(events.begin(), events.end(), function), events.end());
}

int32_t GetPluginRenderEventCount() { return int32_t(RenderEvents().size()); }

PluginRenderEventFunc GetPluginRenderEvent(int32_t index)
{
    return index >= 0 && size_t(index) < RenderEvents().size() ? RenderEvents()[size_t(index)] : nullptr;
}

void AddShaderCompilerExtension(const ShaderCompilerExtensionRecord& record) { CompilerExtensions().push_back(record); }
void AddRenderExtension(const RenderExtensionRecord& record) { RenderExtensions().push_back(record); }

void ClearPluginExtensions()
{
    CompilerExtensions().clear();
    RenderExtensions().clear();
    GetShaderCompilerExtPluginConfigure() = SedgeShaderCompilerExtPluginConfigure();
}

SedgeShaderCompilerExtPluginConfigure& GetShaderCompilerExtPluginConfigure()
{
    static SedgeShaderCompilerExtPluginConfigure s_Configure;
    return s_Configure;
}

void SedgeShaderCompilerExtPluginConfigure::ReserveKeyword(const char* keywordName)
{
    if (keywordName != nullptr)
        reservedKeywords.Enable(GetGlobalKeywordMap().GetOrCreate(keywordName));
}

bool AnyReservedKeyword(const ShaderKeywordSet& keywords)
{
    for (int i = 0; i < ShaderKeywordSet::kWordCount; ++i)
        if (keywords.words[i] & GetShaderCompilerExtPluginConfigure().reservedKeywords.words[i])
            return true;
    return false;
}

bool IsProgramTypeClaimedByExtension(int32_t programType)
{
    for (const ShaderCompilerExtensionRecord& r : CompilerExtensions())
        if (r.programTypeMask & (1u << (uint32_t(programType) % 32)))
            return true;
    return false;
}

bool IsStageClaimedByExtension(int32_t stage)
{
    for (const ShaderCompilerExtensionRecord& r : CompilerExtensions())
        if (r.stageMask & (1u << (uint32_t(stage) % 32)))
            return true;
    return false;
}

void RunRenderExtensions(int32_t a, int32_t b)
{
    for (const RenderExtensionRecord& r : RenderExtensions())
        if (r.run)
            r.run(a, b);
}

bool QueryRenderExtension(int32_t feature, int32_t mode)
{
    const std::vector<RenderExtensionRecord>& list = RenderExtensions();
    if (list.empty() || mode < 0 || mode > 2)
        return false;
    bool any = false;
    for (const RenderExtensionRecord& r : list)
        if (r.query)
            any |= r.query(feature, mode);
    switch (mode)
    {
        case 0: return !any;
        case 1: return any;
        default: return false;  // mode 2 only notifies
    }
}
