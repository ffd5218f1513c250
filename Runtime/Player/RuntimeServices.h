#pragma once
// Small services of the player runtime: callbacks run at the end of this or the
// next frame (schedulable from any thread), dynamic libraries, the graphics-device
// events forwarded to native plug-ins, and the answers to platform queries.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

namespace System { struct String; }

class EndOfFrameCallback
{
public:
    virtual void Callback() = 0;
    virtual ~EndOfFrameCallback() {}
};

// Any thread: runs at this frame's trigger, or the next frame's when nextFrame.
void ScheduleEndOfFrameCallback(EndOfFrameCallback* callback, bool nextFrame);
// Main thread (PostLateUpdate/TriggerEndOfFrameCallbacks): runs the current
// parity's queue to empty, then flips the parity.
void TriggerEndOfFrameCallbacks();
// Runs both parities and frees the queues (shutdown).
void DestroyEndOfFrameCallbacks();

// dlopen with every symbol resolved at once; null on failure (a warning when reportErrors).
void* LoadDynamicLibrary(const char* path, bool reportErrors);
void* GetLibrarySymbol(void* library, const char* name);
void UnloadDynamicLibrary(void* library);
// Native plug-ins load only from the data folder's plug-in directory
// ("<data folder>/Plugins"): a bare file name is looked up there; a name with a
// directory, or one that leaves that directory, is refused.
core::string ResolvePluginPath(const char* dataFolder, const char* name);

struct NativePluginRecord
{
    void (*graphicsDeviceEvent)(void* context, int32_t deviceType, int32_t event) = nullptr;
    void (*renderEvent)(int32_t eventID) = nullptr;
    int32_t (*getAudioEffectDefinitions)(void*** definitions) = nullptr;
};
void RegisterNativePlugin(const NativePluginRecord& record);
void ClearNativePlugins();
size_t GetNativePluginCount();
int32_t GetNativePluginAudioEffects(size_t index, void*** definitions);
void NotifyGraphicsDeviceEvent(void* context, int32_t deviceType, int32_t event);
int32_t GetCurrentRendererType();
void IssueRenderEvent(int32_t eventID, bool deviceExists);

// Platform queries.
int32_t GetApplicationPlatform();       // 8
const char* GetPlatformName();          // "iPhonePlayer"
int32_t GetOperatingSystemFamily();     // 0
const char* SystemLanguageCode(int32_t language); // "" outside 0-41
bool IsInteractiveSession();

// The shader property id of a script string's text; -1 for a null string.
int32_t PropertyIdFromScriptString(System::String* name);
