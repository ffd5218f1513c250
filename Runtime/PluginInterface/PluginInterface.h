#pragma once
// The table of interfaces native plug-ins reach the engine through: an interface
// is asked for by its 128-bit GUID; the engine publishes its graphics-device
// events and profiler callbacks here, and plug-ins may publish their own.
#include <cstdint>

#include "Runtime/Shaders/Keywords/ShaderKeywordSet.h"

struct PluginInterfaceGUID
{
    uint64_t high;
    uint64_t low;
};

// The table handed to plug-ins: plain functions in this order.
struct PluginInterfaceRegistry
{
    void* (*GetInterface)(const PluginInterfaceGUID* guid);
    void (*RegisterInterface)(const PluginInterfaceGUID* guid, void* table);
    void* (*GetInterfaceSplit)(uint64_t high, uint64_t low);
    void (*RegisterInterfaceSplit)(uint64_t high, uint64_t low, void* table);
};

enum GfxDeviceEventType : int32_t
{
    kGfxDeviceEventInitialize = 0,
    kGfxDeviceEventShutdown = 1,
    kGfxDeviceEventBeforeReset = 2,
    kGfxDeviceEventAfterReset = 3,
};

typedef void (*PluginDeviceEventCallback)(int32_t eventType);

struct PluginGraphicsInterface
{
    int32_t (*GetRenderer)();
    void (*RegisterDeviceEventCallback)(PluginDeviceEventCallback callback);
    void (*UnregisterDeviceEventCallback)(PluginDeviceEventCallback callback);
    int32_t (*ReserveEventIDRange)(int32_t count);
};

struct PluginProfilerCategoryDesc
{
    uint16_t id;
    uint32_t color;
    const char* name;
};

class NativeProfilerMarker;
typedef void (*PluginCreateCategoryCallback)(const PluginProfilerCategoryDesc* desc, void* userData);
typedef void (*PluginCreateMarkerCallback)(const NativeProfilerMarker* marker, void* userData);
typedef void (*PluginMarkerEventCallback)(const NativeProfilerMarker* marker, int event, int arg0, int arg1, void* userData);
typedef void (*PluginFrameCallback)(void* userData);

struct PluginProfilerCallbacks
{
    int32_t (*RegisterCreateCategoryCallback)(PluginCreateCategoryCallback callback, void* userData);
    int32_t (*UnregisterCreateCategoryCallback)(PluginCreateCategoryCallback callback, void* userData);
    int32_t (*RegisterCreateMarkerCallback)(PluginCreateMarkerCallback callback, void* userData);
    int32_t (*UnregisterCreateMarkerCallback)(PluginCreateMarkerCallback callback, void* userData);
    int32_t (*RegisterMarkerEventCallback)(const NativeProfilerMarker* marker, PluginMarkerEventCallback callback, void* userData);
    int32_t (*UnregisterMarkerEventCallback)(const NativeProfilerMarker* marker, PluginMarkerEventCallback callback, void* userData);
    int32_t (*RegisterFrameCallback)(PluginFrameCallback callback, void* userData);
    int32_t (*UnregisterFrameCallback)(PluginFrameCallback callback, void* userData);
    int32_t (*RegisterCreateThreadCallback)(void* callback, void* userData);
    int32_t (*UnregisterCreateThreadCallback)(void* callback, void* userData);
};

// The second version: the same ten entries and two that do nothing.
struct PluginProfilerCallbacks2
{
    PluginProfilerCallbacks first;
    int32_t (*Reserved0)(void* callback, void* userData);
    int32_t (*Reserved1)(void* callback, void* userData);
};

extern const PluginInterfaceGUID kPluginGraphicsInterfaceGUID;
extern const PluginInterfaceGUID kPluginProfilerCallbacksGUID;
extern const PluginInterfaceGUID kPluginProfilerCallbacks2GUID;

PluginInterfaceRegistry* PluginInterfaceRegistryInstance();

// The engine side of graphics-device events: records the renderer of an
// initialise event, then runs the registered callbacks with the event.
void InvokeGfxDeviceEventCallbacks(int32_t eventType, int32_t renderer);
// Returns whether a registered entry matched (and was removed).
bool UnregisterGfxDeviceEventCallback(PluginDeviceEventCallback callback);
int32_t GetGfxDeviceEventCallbackCount();

// The render-event functions of loaded plug-ins: a command-buffer event reaches each.
typedef void (*PluginRenderEventFunc)(int32_t eventId);
bool RegisterPluginRenderEvent(PluginRenderEventFunc function);
void UnregisterPluginRenderEvent(PluginRenderEventFunc function);
int32_t GetPluginRenderEventCount();
PluginRenderEventFunc GetPluginRenderEvent(int32_t index);

// Shader-compiler extensions and render extensions: lists that stay empty unless
// code outside the engine fills them; every query is false while they are.
struct ShaderCompilerExtensionRecord
{
    uint8_t reserved[16];
    uint32_t programTypeMask;
    uint32_t stageMask;
};
typedef void (*RenderExtensionRunCallback)(int32_t a, int32_t b);
typedef bool (*RenderExtensionQueryCallback)(int32_t feature, int32_t mode);
struct RenderExtensionRecord
{
    void* owner;
    RenderExtensionRunCallback run;
    RenderExtensionQueryCallback query;
};
void AddShaderCompilerExtension(const ShaderCompilerExtensionRecord& record);
void AddRenderExtension(const RenderExtensionRecord& record);
void ClearPluginExtensions();
// What a shader-compiler extension configures: the global keywords it reserves
// (keyword k: bit k mod 64 of word k / 64) and the program types and stages it asks for.
class ISedgeShaderCompilerExtPluginConfigure
{
public:
    virtual ~ISedgeShaderCompilerExtPluginConfigure() {}
    // Null is ignored; a new name is added to the global keyword map.
    virtual void ReserveKeyword(const char* keywordName) = 0;
    virtual void SetProgramTypeMask(uint32_t mask) = 0;
    virtual void SetStageMask(uint32_t mask) = 0;
};

class SedgeShaderCompilerExtPluginConfigure : public ISedgeShaderCompilerExtPluginConfigure
{
public:
    void ReserveKeyword(const char* keywordName) override;
    void SetProgramTypeMask(uint32_t mask) override { programTypeMask |= mask; }
    void SetStageMask(uint32_t mask) override { stageMask |= mask; }

    ShaderKeywordSet reservedKeywords;
    uint32_t programTypeMask = 0;
    uint32_t stageMask = 0;
};
// The one configure object of the process.
SedgeShaderCompilerExtPluginConfigure& GetShaderCompilerExtPluginConfigure();
void RunRenderExtensions(int32_t a, int32_t b);

bool AnyReservedKeyword(const ShaderKeywordSet& keywords);
bool IsProgramTypeClaimedByExtension(int32_t programType);
bool IsStageClaimedByExtension(int32_t stage);
bool QueryRenderExtension(int32_t feature, int32_t mode);
