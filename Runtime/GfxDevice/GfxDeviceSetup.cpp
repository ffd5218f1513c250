/*
 * Graphics start-up and shutdown run from here, along with the end-of-frame synchronisation
 * between them. InitializeGfxDevice picks a threading mode, which is narrowed to what the renderer
 * accepts. The API device then comes from the factory registered for that renderer and, depending
 * on the mode, gets a client in front of it. The mode is file-level state that device creation
 * reads back, so it must be set before a device is made. Two player-loop hooks lead into
 * SyncGraphicsJobs, and ShutdownGfxDevice takes them out again before the device is destroyed.
 */
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include <map>
#include <strings.h>
#include <thread>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/utilities/GfxDoubleCache.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/ShaderGpuProgram.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Utilities/Argv.h"

namespace
{
int32_t gfxThreadingMode = kGfxThreadingModeDirect;
NativeProfilerMarker s_WaitForRenderJobsMarker(0, "WaitForRenderJobs", 0);
NativeProfilerMarker s_EndGraphicsJobsMarker(0, "EndGraphicsJobs", 0);
NativeProfilerMarker s_EndDynamicVBOFrameMarker(0, "EndDynamicVBOFrame", 0);
NativeProfilerMarker s_WaitForAsyncUploadMarker(15, "Texture.WaitForAsyncUpload", 0);
ShellMessageHandler s_ShellMessageHandler = nullptr;

// The hooks take no arguments, so each wrapper fixes one sync point. Their addresses also serve as
// identity: shutdown compares against them before clearing a hook.
void SyncAfterScriptUpdate() { SyncGraphicsJobs(1); }
void SyncAfterScriptLateUpdate() { SyncGraphicsJobs(2); }

std::map<int32_t, GfxDeviceFactory>& Factories()
{
    // Built on first use, so a factory can be registered from another file's static initialiser
    // whatever the initialisation order.
    static std::map<int32_t, GfxDeviceFactory> s_Factories;
    return s_Factories;
}

// Graphics boot options; the jobs options are registered and have no effect here.
BootConfig::Parameter<bool> s_ForceDirect("force-gfx-direct", false);
BootConfig::Parameter<bool> s_ForceSingleThreaded("force-gfx-st", false);
BootConfig::Parameter<bool> s_ForceMultiThreaded("force-gfx-mt", false);
BootConfig::Parameter<bool> s_DisableMultiThreaded("gfx-disable-mt-rendering", false);
// Null means the option was not given; ReadGfxJobSyncPoint then keeps the device's own default.
BootConfig::Parameter<const char*> s_JobsSync("gfx-jobs-sync", nullptr);
BootConfig::Parameter<bool> s_EnableGfxJobs("gfx-enable-gfx-jobs", false);
BootConfig::Parameter<bool> s_EnableNativeGfxJobs("gfx-enable-native-gfx-jobs", false);
BootConfig::Parameter<bool> s_ForceGfxJobs("force-gfx-jobs", false);

bool IsInteractiveSession()
{
    for (const char* option : {"batchmode", "automated", "runTests", "runEditorTests", "runNativeTests"})
        if (HasArgument(option))
            return false;
    return true;
}
}

int32_t GetGfxThreadingMode() { return gfxThreadingMode; }
void SetGfxThreadingMode(int32_t mode) { gfxThreadingMode = mode; }

// Returning the replaced factory lets a caller put it back later. Registering A on an empty slot
// returns null, registering B then returns A, and registering null returns B and empties the slot.
GfxDeviceFactory RegisterGfxDeviceFactory(int32_t renderer, GfxDeviceFactory factory)
{
    GfxDeviceFactory previous = nullptr;
    auto it = Factories().find(renderer);
    if (it != Factories().end())
        previous = it->second;
    if (factory)
        Factories()[renderer] = factory;
    else
        Factories().erase(renderer);
    return previous;
}

// The first matching test wins, so the order is the priority: force-gfx-direct beats the other two
// force options, and these beat everything below. Only modes 0, 1 and 2 can come out.
int32_t ChooseGfxThreadingMode()
{
    if (s_ForceDirect.Get())
        return kGfxThreadingModeDirect;
    if (s_ForceSingleThreaded.Get())
        return kGfxThreadingModeNonThreaded;
    if (s_ForceMultiThreaded.Get())
        return kGfxThreadingModeThreaded;
    // Tested before gfx-disable-mt-rendering, so a batchmode run with that option still gets mode
    // 1, not 0.
    if (!IsInteractiveSession())
        return kGfxThreadingModeNonThreaded;
    if (s_DisableMultiThreaded.Get())
        return kGfxThreadingModeDirect;
    // hardware_concurrency may return 0 when the core count is unknown; that counts as a single
    // core and gives direct mode.
    return std::thread::hardware_concurrency() > 1 ? kGfxThreadingModeThreaded : kGfxThreadingModeDirect;
}

// The steps feed one another, so their order matters: legacy jobs on renderer 22 become native
// jobs first, and the native-jobs table below then sees them.
int32_t AdjustGfxThreadingModeForRenderer(int32_t mode, int32_t renderer)
{
    if (mode == kGfxThreadingModeLegacyJobs && renderer == 22)
    {
        PrintConsole("Your project uses PlayerSettings.graphicsJobMode=GraphicsJobsMode.Legacy(1).\n");
        PrintConsole("Legacy Graphics Jobs are not supported on %s. Reverting to Native Graphics Jobs instead.\n",
            GetGfxDeviceRendererName(renderer));
        mode = kGfxThreadingModeNativeJobs;
    }
    // Runs before the table so that the job modes on OpenGL ES end as plain threaded mode; native
    // jobs (4) on renderer 11 become 2.
    if ((renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x) && mode >= 3 && mode <= 5)
        mode = kGfxThreadingModeThreaded;
    if (mode == kGfxThreadingModeNativeJobs)
    {
        static const int32_t kByRenderer[] = {4, 3, 3, 3, 3, 4, 3, 3, 4, 4, 4};
        // The range test guards the index, as the table covers renderers 13 to 23 only. Native
        // jobs on Metal (16) read entry 3 and become mode 3; on Vulkan (21) they read entry 8 and
        // stay 4.
        mode = renderer >= 13 && renderer <= 23 ? kByRenderer[renderer - 13] : kGfxThreadingModeLegacyJobs;
    }
    // A renderer outside this list gets direct mode whatever was requested, forced options
    // included.
    switch (renderer)
    {
        case 2: case 4: case 8: case 11: case 13: case 14: case 16: case 17: case 18: case 21: case 22: case 23:
            return mode;
        default:
            return kGfxThreadingModeDirect;
    }
}

int32_t RendererForShellApi(int32_t api)
{
    switch (api)
    {
        case 2: return kGfxRendererOpenGLES20;
        case 3: return kGfxRendererOpenGLES3x;
        case 4: return kGfxRendererMetal;
        default: return kGfxRendererNull;
    }
}

GfxDevice* CreateApiGfxDevice(int32_t renderer)
{
    // Ownership is recorded before the factory runs, so the factory already sees the calling
    // thread as owner.
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    auto it = Factories().find(renderer);
    return it == Factories().end() ? nullptr : it->second(renderer);
}

GfxDevice* CreateGfxDeviceWithClient(int32_t renderer, uint32_t flags)
{
    const int32_t mode = GetGfxThreadingMode();
    if (mode == kGfxThreadingModeDirect || mode == kGfxThreadingModeDirectNativeJobs)
    {
        GfxDevice* device = CreateApiGfxDevice(renderer);
        SetApiGfxDevice(device);
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
        return device;
    }
    // Mode 1 also reaches this point: it gets a client but no render thread. Modes 2 to 4 start
    // one.
    const bool threaded = mode >= kGfxThreadingModeThreaded && mode <= kGfxThreadingModeNativeJobs;
    PrintConsole("GfxDevice: creating device client; threaded=%i\n", threaded ? 1 : 0);
    GfxDeviceClient* client = SEDGE_NEW(GfxDeviceClient, kMemGfxDevice)(kMemGfxDevice, flags, GfxDeviceClient::kRingSize, nullptr);
    GfxDevice* api = CreateApiGfxDevice(renderer);
    if (api == nullptr)
    {
        // The client was made before the API device, so it has to be freed here when the factory
        // is missing or fails.
        SEDGE_DELETE(client, kMemGfxDevice);
        return nullptr;
    }
    client->SetRealDevice(api);
    SetApiGfxDevice(api);
    if (GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(api))
        threadable->OnCreatedByClient();
    // The worker starts only once the client has its real device.
    if (threaded)
        client->GetWorker()->StartThread();
    client->AcquireThreadOwnership();
    client->ReleaseThreadOwnership();
    return client;
}

// On success the adjusted mode stays in force. On failure the earlier one returns, so an attempt
// with another renderer starts from the unadjusted request.
GfxDevice* CreateGfxDeviceForRenderer(int32_t renderer, uint32_t flags)
{
    const int32_t previous = GetGfxThreadingMode();
    SetGfxThreadingMode(AdjustGfxThreadingModeForRenderer(previous, renderer));
    GfxDevice* device = CreateGfxDeviceWithClient(renderer, flags);
    if (device == nullptr)
        SetGfxThreadingMode(previous);
    return device;
}

CallbackArray<>& GfxDeviceInitializedCallbacks()
{
    static CallbackArray<> s_Callbacks;
    return s_Callbacks;
}

CallbackArray<>& GfxDeviceCleanupCallbacks()
{
    static CallbackArray<> s_Callbacks;
    return s_Callbacks;
}

CallbackArray<>& GfxDeviceResourceRecreationCallbacks()
{
    static CallbackArray<> s_Callbacks;
    return s_Callbacks;
}

void SetShellMessageHandler(ShellMessageHandler handler) { s_ShellMessageHandler = handler; }

GfxDevice* InitializeGfxDevice(int32_t shellApi)
{
    // Overwrites any mode set earlier through SetGfxThreadingMode.
    SetGfxThreadingMode(ChooseGfxThreadingMode());
    GetGlobalCallbacks().beforeGraphicsDeviceCreated.Invoke();
    GfxDevice* device = CreateGfxDeviceForRenderer(RendererForShellApi(shellApi), 0);
    if (device == nullptr)
        return nullptr;
    ReadGfxJobSyncPoint(*device);
    SetMainGfxDevice(device);
    SetTextureGfxDevice(device);
    if (!device->IsThreadedClient())
    {
        SetApiGfxDevice(device);
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    }
    FinalizeGraphicsCaps(device->GetRenderer());
    // Shaders read the program slice of this renderer from their blobs.
    SetShaderBlobRenderer(device->GetRenderer());
    RenderTextureMap::Create();
    if (GetGraphicsCaps().hasGPUFences)
        GPUFenceManager::Create();
    // The back buffer is the first render target.
    RenderTargetSetup backBuffer;
    // Fields not set here keep their defaults: mip 0, no cube face, and load and store actions of
    // 0, which load and store the contents.
    backBuffer.colorSurfaces[0] = device->GetBackBufferColorSurface();
    backBuffer.depthSurface = device->GetBackBufferDepthSurface();
    backBuffer.colorCount = 1;
    device->SetRenderTargets(backBuffer);
    PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    hooks.afterScriptUpdateHook = SyncAfterScriptUpdate;
    hooks.afterScriptLateUpdateHook = SyncAfterScriptLateUpdate;
    // Runs after the main device, capabilities, back buffer and hooks are in place, so callbacks
    // can rely on them.
    GfxDeviceInitializedCallbacks().Invoke();
    if (s_ShellMessageHandler)
        s_ShellMessageHandler("callbackGfxInited");
    return device;
}

void ShutdownGfxDevice()
{
    if (!HasMainGfxDevice())
        return;
    // Callbacks run first, while the device is still installed and able to take their clean-up
    // work.
    GfxDeviceCleanupCallbacks().Invoke();
    // Shader programs belong to this device: freed while it still runs.
    ReleaseAllShaderGpuPrograms();
    PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    // Cleared only if still ours; a hook that other code installed since start-up is left alone.
    if (hooks.afterScriptUpdateHook == SyncAfterScriptUpdate)
        hooks.afterScriptUpdateHook = nullptr;
    if (hooks.afterScriptLateUpdateHook == SyncAfterScriptLateUpdate)
        hooks.afterScriptLateUpdateHook = nullptr;
    // The render thread ends before the device is destroyed.
    StopMainGfxRenderThread();
    SetTextureGfxDevice(nullptr);
    DestroyMainGfxDevice();
    SetShaderBlobRenderer(kGfxRendererNull);
    // No reader is left: the tables the devices' caches retired can go now, without
    // waiting out the frames they would otherwise be kept for.
    for (int pass = 0; pass < 4 && GetGfxDoubleCachePendingDeletions() != 0; ++pass)
        ProcessGfxDoubleCacheDeletions();
}

void StopMainGfxRenderThread()
{
    if (HasMainGfxDevice() && MainGfxDevice().IsThreadedClient())
        static_cast<GfxDeviceClient&>(MainGfxDevice()).StopRenderThread();
}

void ReadGfxJobSyncPoint(GfxDevice& device)
{
    int32_t point = device.GetDefaultJobSyncPoint();
    if (const char* value = s_JobsSync.Get())
    {
        // A name's position is its sync point number, matched without regard to case:
        // "After-Script-Update" gives 1, the value SyncAfterScriptUpdate passes. An unknown name
        // leaves the default.
        static const char* const kNames[] = {"end-of-frame", "after-script-update", "after-script-late-update", "wait-for-present"};
        for (int32_t i = 0; i < 4; ++i)
            if (strcasecmp(value, kNames[i]) == 0)
                point = i;
    }
    device.SetJobSyncPoint(point);
}

void SyncGraphicsJobs(int32_t point)
{
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    // Only the call matching the device's sync point does the work, so both hooks can stay
    // installed: with point 2, the Update hook returns here and the LateUpdate hook proceeds.
    // Point 4 matches unconditionally.
    if (point != 4 && point != device.GetJobSyncPoint())
        return;
    ProfilerMarkerScope endJobs(s_EndGraphicsJobsMarker);
    {
        ProfilerMarkerScope wait(s_WaitForRenderJobsMarker);
        // Geometry jobs are ended before the dynamic vertex buffer and the job set close their
        // frame.
        device.EndGeometryJobFrame();
    }
    {
        ProfilerMarkerScope endFrame(s_EndDynamicVBOFrameMarker);
        device.GetOrCreateDynamicVBO().EndFrame();
    }
    GetGeometryJobSet().EndFrame(device);
    device.RunEndOfFrameCallbacks();
    // The frame fence is set after the job set's EndFrame and the end-of-frame callbacks, so it
    // follows whatever they submit.
    GetGeometryJobSet().SetFrameFence(device);
    ProcessPendingGPUFences(device);
    ProcessGfxDoubleCacheDeletions();
}
