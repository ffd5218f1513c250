/*
 * Runs the player from start-up to exit: engine and graphics start, first scene, drawing and
 * presenting, pause, focus and quit. StartEngineRuntime, PlayerInitEngineNoGraphics,
 * PlayerInitEngineGraphics and PlayerLoadFirstScene build on one another in that order;
 * PlayerCleanup and then StopEngineRuntime take things down again. The steps share one
 * PlayerState, whose flags tell later calls what has been started. Within a frame, RenderFrame
 * opens the device frame and either closes and presents it itself or leaves that to
 * PresentAfterDraw.
 */
#include "Runtime/Player/Player.h"

#include <cstdlib>

#include "Runtime/Allocator/MemoryManager.h"
#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Modules/Cloth/ClothManager.h"
#include "Modules/Terrain/Public/TerrainStartup.h"
#include "Modules/Terrain/Public/SpeedTreeWind.h"
#include "Modules/VFX/VFXStaticData.h"
#include "Modules/Wind/WindZone.h"
#include "Modules/XR/XRPreInit.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/SplashScreen.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobSystem.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/BatchDelete.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Player/RuntimeServices.h"
#include "Runtime/PreloadManager/LoadSceneOperation.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ExecutionOrderManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/FileUtilities.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Utilities/SedgeVersion.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
// The auxiliary modules' start-up resources (terrain, cloth glue, effect data) have
// no caller in the player: these references keep them and their initialisers linked.
[[gnu::used]] void* const s_AuxiliaryModules[] = {reinterpret_cast<void*>(&GetTerrainIndexBufferSlots),
    reinterpret_cast<void*>(&GetMemPoolAllocPool), reinterpret_cast<void*>(&GetSplatState),
    reinterpret_cast<void*>(&GetQuadTreeNodeRendererPool), reinterpret_cast<void*>(&ClothCallbacksStatic),
    reinterpret_cast<void*>(&GetVFXSystemDefaults), reinterpret_cast<void*>(&WindManagerStatic),
    reinterpret_cast<void*>(&SpeedTreeWindManager::Get)};
MessageIdentifier kApplicationPause("OnApplicationPause", MessageIdentifier::kSendToScripts);
MessageIdentifier kApplicationFocus("OnApplicationFocus", MessageIdentifier::kSendToScripts);
MessageIdentifier kApplicationQuit("OnApplicationQuit", MessageIdentifier::kSendToScripts);

// The pause and focus messages carry a bool: script methods taking one receive
// it. Set as soon as the engine's types exist, so every script component (not
// only those of a started player) is checked against the bool.
void GiveStateMessagesTheirBool()
{
    kApplicationPause.parameterClass = kApplicationFocus.parameterClass = FindTypeRecordByClassID(kClassBool);
}
void RegisterStateMessageTypes(void*)
{
    // The runtime can be started again after a stop, and this initializer then runs again, so the
    // check keeps the callback from being registered twice.
    CallbackArray<>& after = GetModuleCallbackTable().afterRuntimeInitializers;
    if (!after.IsRegistered(&GiveStateMessagesTheirBool))
        after.Register(&GiveStateMessagesTheirBool);
}
RegisterRuntimeInitializeAndCleanup s_StateMessages(&RegisterStateMessageTypes, nullptr);

BootConfig::Parameter<bool> s_WaitForNativeDebugger("wait-for-native-debugger", false);
BootConfig::Parameter<bool> s_WaitForManagedDebugger("wait-for-managed-debugger", false);

// One instance serves the whole process and outlives a stop of the engine. ResetPlayerFrameState
// puts back only the frame flags and the stats; pause, focus, exit code and the count of presented
// frames stay.
struct PlayerState
{
    int32_t pause = kPlayerRunning;
    bool renderingEnabled = true;
    bool frameAwaitingPresent = true;
    // Lets PresentAfterDraw show one frame at status 0; the first call of that function clears it,
    // whatever its status.
    bool firstFramePresentPending = true;
    // Starts as true, so a first unforced SetPlayerFocus(true) sends nothing.
    bool lastFocus = true;
    bool graphicsInitialized = false;
    bool runtimeStarted = false;
    // A frame the player began on the device and has not ended yet.
    bool deviceInsideFrame = false;
    int32_t presentedFrames = 0;
    GfxDeviceStats lastFrameStats;
    // The exit code of the quit that went through, kept past the input manager.
    int32_t exitCode = 0;
    core::string dataFolder;
};

PlayerState& State()
{
    static PlayerState s_State;
    return s_State;
}

// The core script classes (SedgeEngine.Application's static methods among them);
// none without the script layer.
const CoreScriptingClasses* ScriptClasses()
{
    return ManagerInstanceAt(kMonoManager) != nullptr ? GetCoreScriptingClasses() : nullptr;
}

void SendToAll(const MessageIdentifier& message, const bool* value)
{
    // The bool travels as one byte tagged with the bool type record, matching the parameterClass
    // given to the pause and focus messages. Null sends the message without a parameter, as
    // quitting does.
    MessageData data;
    if (value != nullptr)
        data.SetData<uint8_t>(*value ? 1 : 0, FindTypeRecordByClassID(kClassBool));
    SendMessageToAllActiveGameObjects(message, data);
}

void RunDelayedCalls(uint32_t mode)
{
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->Update(mode);
}

GfxDevice* Device()
{
    return HasMainGfxDevice() ? &MainGfxDevice() : nullptr;
}

// The device a frame draws with: none when it is lost and cannot be recovered.
GfxDevice* DeviceForFrame()
{
    GfxDevice* device = Device();
    if (device == nullptr)
        return nullptr;
    // Recovery counts only when the device also reports a valid state afterwards: if
    // HandleInvalidState returns true but IsValidState stays false, the frame is still skipped.
    if (!device->IsValidState() && (!device->HandleInvalidState() || !device->IsValidState()))
    {
        DebugStringToFile("Skipped rendering frame because GfxDevice is in invalid state (device lost)",
            "./Runtime/Misc/Player", 776, kLog);
        return nullptr;
    }
    return device;
}

void EndDeviceFrame(GfxDevice& device)
{
    // Does nothing unless RenderFrame has opened a frame, so PresentAfterDraw can call it after a
    // frame that was skipped or has already ended.
    if (!State().deviceInsideFrame)
        return;
    device.EndFrame();
    State().deviceInsideFrame = false;
}

void DoPresent()
{
    PlayerState& state = State();
    if (GfxDevice* device = Device())
    {
        device->PresentFrameWithSyncInterval(-1);
        ++state.presentedFrames;
    }
    // Cleared even without a device: nothing is shown or counted then, but no frame is left
    // waiting to be presented.
    state.frameAwaitingPresent = false;
}

void RegisterDefaultResources(const char* applicationFolder)
{
    PersistentManager& persistent = GetPersistentManager();
    // A null folder counts as an empty one. With "/app" the default resources are looked for in
    // /app/Data, while the built-in extra resources keep their name as a relative path.
    const core::string base = applicationFolder != nullptr ? applicationFolder : "";
    persistent.SetPathRemap("library/sedge default resources", JoinPath(base, "Data/sedge default resources").c_str());
    persistent.SetPathRemap("Resources/sedge_builtin_extra", "Resources/sedge_builtin_extra");
}
}

void ResetPlayerFrameState()
{
    PlayerState& state = State();
    state.frameAwaitingPresent = true;
    state.firstFramePresentPending = true;
    state.deviceInsideFrame = false;
    state.lastFrameStats = GfxDeviceStats();
}

void ResetFrameStatsKeepingLast(GfxDevice& device)
{
    // The sync goes into the command stream before the reset, so the snapshot
    // the render thread takes holds the whole frame.
    device.SynchronizeStats();
    State().lastFrameStats = device.GetFrameStats();
    device.ResetFrameStats();
}

const GfxDeviceStats& GetLastFrameStats()
{
    return State().lastFrameStats;
}

bool IsFrameAwaitingPresent()
{
    return State().frameAwaitingPresent;
}

int32_t GetPresentedFrameCount()
{
    return State().presentedFrames;
}

const char* GetPlayerDataFolder()
{
    // Points into the stored string, so the text holds only until the next
    // PlayerInitEngineNoGraphics replaces the folder.
    return State().dataFolder.c_str();
}

bool IsEngineRuntimeStarted()
{
    return State().runtimeStarted;
}

void StartEngineRuntime()
{
    PlayerState& state = State();
    if (state.runtimeStarted)
        return;
    SetMainThread();
    // Set before the work below, so a call made from an initializer returns at once instead of
    // starting the runtime again. The initializers come last so that they find the allocators and
    // the file system in place.
    state.runtimeStarted = true;
    EnsureMainThreadAllocators();
    CreateVirtualFileSystem();
    CallRuntimeInitializers();
}

bool InitializeEngine()
{
    SetMainThread();
    InitializeJobSystem();
    StartBatchDeleteThread();
    if (!InitializeEngineNoGraphics())
        return false;
    // Reached only when the engine part has succeeded, so a failed start leaves neither a screen
    // manager nor loop callbacks from this function.
    CreateScreenManager();
    RegisterPlayerLoopCallbacks();
    return true;
}

bool PlayerInitEngineNoGraphics(const char* dataFolder, const char* applicationFolder)
{
    PlayerState& state = State();
    // The debugger prompts wait for a native dialog this platform does not have.
    (void)s_WaitForNativeDebugger.Get();
    state.dataFolder = dataFolder != nullptr ? dataFolder : "";
    // The current directory is set early because the file names used further down, such as
    // globalgamemanagers, are relative to the data folder.
    VirtualFileSystem::SetCurrentDirectory(state.dataFolder.c_str());
    GetPersistentManager();
    RegisterDefaultResources(applicationFolder);
    if (!InitializeEngine())
    {
        PrintConsole("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
        return false;
    }
    GiveStateMessagesTheirBool();
    // The XR pre-init library is looked up in this folder when the graphics device is about to be created.
    SetXRPluginFolder(state.dataFolder.c_str());
    // The data may come packed: the archive is asked before the disk.
    if (VirtualFileSystem* fileSystem = VirtualFileSystemInstance())
        fileSystem->InstallPlayerData(state.dataFolder.c_str(), JoinPath(state.dataFolder, "data.sedge3d").c_str());
    // Checked after the player data is installed, since the file may exist only inside the
    // archive.
    if (!FileExistsAtPath("globalgamemanagers"))
    {
        PrintConsole("No GlobalGameManagers file was found at %s, quitting player!\n", state.dataFolder.c_str());
        return false;
    }
    // An empty text means success, anything else is the reason for the failure. The screen set-up
    // below reads the PlayerSettings this loads, so it cannot move further up.
    const core::string error = LoadEarlyGlobalManagers("globalgamemanagers");
    if (!error.empty())
    {
        PrintConsole("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }
    // The screen takes its orientation rules from the player settings.
    ScreenManager* screen = GetScreenManagerPtr();
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (screen != nullptr && settings != nullptr)
    {
        bool allowed[4];
        for (int32_t i = 0; i < 4; ++i)
            allowed[i] = settings->GetAutorotationAllowed(i);
        screen->ApplyOrientationsFromPlayerSettings(allowed);
        // A stored value of 4 selects autorotation, for which the allowed directions have just
        // been applied; other values are passed on as they are.
        if (settings->defaultScreenOrientation == 4)
            screen->RequestOrientation(kAutoRotation);
        else
            screen->RequestDefaultOrientation(settings->defaultScreenOrientation);
    }
    GetGlobalCallbacks().initializedEngineNoGraphics.Invoke();
    return true;
}

bool InitializePlayerGraphics()
{
    PlayerState& state = State();
    if (state.graphicsInitialized)
        return true;
    PrintConsole("Initialize engine version: %s\n", GetSedgeBuildFullVersion());
    if (!InitializeEngineGraphics())
        return false;
    // The platform's lower-resolution target gets its texture once the device exists.
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->GetLowerResBlitTexture();
    InitializeBuiltinResources();
    // The textures unset texture properties draw with ("white", "bump", ...) and
    // the lighting lookups.
    if (HasMainGfxDevice())
        BuildGeneratedTextures();
    // Every unusable shader falls back to the error shader: without it nothing can be drawn.
    if (Shader::GetErrorShader() == nullptr)
    {
        PrintConsole("InitializePlayerGraphics: the built-in shader Internal-ErrorShader.shader is missing\n");
        return false;
    }
    // Set only once the steps above have succeeded, so a call after a failure runs them again,
    // while one after a success returns at once. CleanupPlayerEngine reads the same flag to decide
    // whether the built-in resources have to be unloaded.
    state.graphicsInitialized = true;
    if (GfxDevice* device = Device())
        device->SetSRGBWrite(GetActiveColorSpace() == 1);
    GetGlobalCallbacks().initializedEngineGraphics.Invoke();
    return true;
}

bool PlayerInitEngineGraphics()
{
    if (!InitializePlayerGraphics())
    {
        PrintConsole("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return false;
    }
    if (HasMainGfxDevice())
    {
        // The answer depends on both the renderer and the colour space, so it can be asked only
        // now that the device exists. An empty message means that the requirements are met;
        // otherwise start-up stops before the remaining managers are loaded.
        const core::string unsupported = GetGraphicsRequirementMessage(MainGfxDevice().GetRenderer(), GetActiveColorSpace() == 1);
        if (!unsupported.empty())
        {
            PrintConsole("PlayerInitEngineGraphics: GPU not supported; %s\n", unsupported.c_str());
            return false;
        }
    }
    if (std::getenv("SEDGE_GIVE_CHANCE_TO_ATTACH_DEBUGGER") != nullptr)
        (void)s_WaitForManagedDebugger.Get();
    const core::string error = LoadGlobalManagers("globalgamemanagers", "globalgamemanagers.assets", 0xFFFFFFFFu);
    if (!error.empty())
    {
        PrintConsole("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }
    // Applied again because the managers just loaded may have changed the active colour space
    // since InitializePlayerGraphics set it.
    if (GfxDevice* device = Device())
        device->SetSRGBWrite(GetActiveColorSpace() == 1);
    GetGlobalCallbacks().didInitializeGraphicsDevice.Invoke();
    return true;
}

AsyncOperation* PlayerLoadFirstScene(bool async)
{
    RuntimeSceneManager& scenes = GetSceneManager();
    GetGlobalCallbacks().initializedEngineWithActiveScene.Invoke(scenes.GetActiveScene());
    GetTimeManager().ResetTime();
    ResolvedScene first;
    // Without build settings the path stays empty, but the load still has its target, because the
    // level file, the shared assets file and build index 0 are fixed here.
    if (const BuildSettings* build = GetBuildSettings())
        first.scenePath = build->GetScenePathAtIndex(0);
    first.levelFileName = "level0";
    first.sharedAssetsPath = "sharedassets0.assets";
    first.buildIndex = 0;
    LoadSceneParameters parameters;
    parameters.mode = kLoadSceneFirst;
    if (!async)
    {
        // The scene has finished loading when this returns, so there is no operation to hand back;
        // callers must expect null from a synchronous load.
        scenes.LoadSceneAndWait(first, parameters);
        return nullptr;
    }
    return scenes.LoadScene(first, parameters);
}

// --- frames

bool IsRenderingEnabled()
{
    return State().renderingEnabled;
}

void SetRenderingEnabled(bool enabled)
{
    State().renderingEnabled = enabled;
}

void PlayerRenderLoadingFrame(bool present)
{
    // The splash screen draws into the main display's back buffer.
    GfxDevice* device = DeviceForFrame();
    if (device == nullptr)
        return;
    // This frame is opened and closed here without touching deviceInsideFrame, so the function
    // must not run between RenderFrame(false) and PresentAfterDraw. It also bypasses DoPresent, so
    // loading frames are not counted as presented.
    device->BeginFrame();
    DrawSplashScreenFrame();
    device->EndFrame();
    if (present)
        device->PresentFrame();
}

void RenderFrame(bool present)
{
    PlayerState& state = State();
    GfxDevice* device = DeviceForFrame();
    if (device == nullptr)
        return;
    device->SetSRGBWrite(GetActiveColorSpace() == 1);
    // A frame left open by an earlier RenderFrame(false) is continued, because the device must not
    // begin a second one before the first has ended.
    if (!state.deviceInsideFrame)
    {
        device->BeginFrame();
        state.deviceInsideFrame = true;
    }
    // The cameras that draw into textures first, then the screen's in depth order
    // on the back buffer; the overlays then draw over it.
    if (RenderManager* cameras = GetRenderManagerPtr())
    {
        cameras->RenderOffscreenCameras();
        // Drops the target that the offscreen cameras may have left active, so that the next
        // cameras draw on the back buffer. The reset after them does the same for the overlays.
        RenderTexture::SetActive(nullptr);
        cameras->RenderCameras(0, nullptr, nullptr);
        RenderTexture::SetActive(nullptr);
    }
    const PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    if (hooks.CanvasOverlayHook != nullptr)
        hooks.CanvasOverlayHook(0);
    if (hooks.ImmediateGuiRenderHook != nullptr)
        hooks.ImmediateGuiRenderHook(0);
    // Stays true until DoPresent runs. With present false the device frame also stays open, and
    // the caller has to finish both through PresentAfterDraw.
    state.frameAwaitingPresent = true;
    if (present)
    {
        EndDeviceFrame(*device);
        DoPresent();
    }
}

void PresentFrame()
{
    // Does not end an open device frame, so after RenderFrame(false) use PresentAfterDraw, which
    // ends it first.
    DoPresent();
}

void PresentAfterDraw(int status)
{
    PlayerState& state = State();
    // The frame ends whether or not it is shown now: a deferring device shows it
    // before the next frame's update.
    if (GfxDevice* device = Device())
        EndDeviceFrame(*device);
    // Status 1 presents, 0 presents only while the first frame is pending, and other values do not
    // present. After a reset, calls with 0, 0 and 1 show the first and the third frame; a first
    // call with 2 shows nothing and uses up the pending first frame.
    const bool present = status == 1 || (status == 0 && state.firstFramePresentPending);
    state.firstFramePresentPending = false;
    if (present)
        DoPresent();
}

void SendFrameStarted()
{
    // Straight-line: each hook read just before its turn.
    const PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    if (hooks.FrameStartHookXR != nullptr)
        hooks.FrameStartHookXR();
    if (hooks.FrameStartHookA != nullptr)
        hooks.FrameStartHookA();
    if (hooks.FrameStartHookB != nullptr)
        hooks.FrameStartHookB();
    if (hooks.BeforeRenderHook != nullptr)
        hooks.BeforeRenderHook();
}

void SendFrameComplete(bool withXRHook)
{
    // Read once, so the debug group is opened and closed on the same device. The delayed calls and
    // the XR hook run even without a device.
    GfxDevice* device = Device();
    if (device != nullptr)
        device->BeginDebugGroup("PlayerEndOfFrame");
    RunDelayedCalls(kEndOfFrame);
    const PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    if (withXRHook && hooks.FrameCompleteHookXR != nullptr)
        hooks.FrameCompleteHookXR();
    if (device != nullptr)
        device->EndDebugGroup("PlayerEndOfFrame");
}

void UpdateCanvasesHooks()
{
    const PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    if (hooks.CanvasUpdateHook1 != nullptr)
        hooks.CanvasUpdateHook1();
    if (hooks.CanvasUpdateHook2 != nullptr)
        hooks.CanvasUpdateHook2();
}

void CleanupCachedData()
{
    const PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    if (hooks.CachedDataCleanupHook != nullptr)
        hooks.CachedDataCleanupHook();
}

void CompleteSceneLoad()
{
    GetGlobalCallbacks().didLoadScene.Invoke();
    if (ManagerInstanceAt(kMonoManager) != nullptr)
        CollectManagedGarbageAndFinalize();
    if (Object* physics = ManagerInstanceAt(kPhysicsManager))
        physics->AwakeFromLoad(kDefaultAwakeFromLoad);
    // The level in force reaches the systems the new scene's objects joined.
    if (QualitySettings* quality = GetQualitySettingsIfLoaded())
        quality->ApplySettings();
    // Comes last so that the delayed calls find physics awakened and the quality level applied to
    // the new scene.
    RunDelayedCalls(kAfterLoadingCompleted);
}

// --- pause, focus, memory

void SetPlayerPause(int32_t state, bool notify)
{
    PlayerState& s = State();
    // Besides repeats, a request to pause a suspended player is ignored: from suspended the only
    // way on is back to running.
    if (state == s.pause || (state == kPlayerPaused && s.pause == kPlayerSuspended))
        return;
    if (GetBuildSettings() == nullptr)
        return;
    GetTimeManager().NotifyPauseChanged();
    s.pause = state;
    // Entering kPlayerPaused is not announced, but leaving it is: running, paused, running invokes
    // the callback once, with false, at the last step.
    if ((state == kPlayerRunning || state == kPlayerSuspended) && notify)
        GetGlobalCallbacks().playerPauseChanged.Invoke(state == kPlayerSuspended);
}

int32_t GetPlayerPause()
{
    return State().pause;
}

void SendApplicationPauseMessage(bool paused)
{
    SendToAll(kApplicationPause, &paused);
}

void ApplicationPauseEntry(bool paused)
{
    // Scripts are told before the state changes, and they get the message even when SetPlayerPause
    // then ignores the call because the state is already the requested one.
    SendToAll(kApplicationPause, &paused);
    SetPlayerPause(paused ? kPlayerSuspended : kPlayerRunning, true);
}

void SetPlayerFocus(bool focused, bool force)
{
    PlayerState& s = State();
    // Returns before lastFocus is stored, so a change that comes before the build settings are
    // loaded is not remembered, and the same value sent later still counts as a change.
    if (GetBuildSettings() == nullptr)
        return;
    if (focused == s.lastFocus && !force)
        return;
    // Stored before the scripts are called, so an unforced call they make with the same value ends
    // at the check above.
    s.lastFocus = focused;
    if (ScriptClasses() != nullptr)
        CoreScriptingClassesInvoker::Application_InvokeFocusChanged(focused);
    SendToAll(kApplicationFocus, &focused);
}

void PlayerLowMemory()
{
    GetGlobalCallbacks().lowMemory.Invoke();
    if (const CoreScriptingClasses* classes = ScriptClasses())
        InvokeScriptingClassesMethod<void>(classes->Application_CallLowMemory, nullptr, nullptr);
}

// --- quitting

bool RequestQuit(bool force)
{
    State().exitCode = 0;
    // Before the player settings are loaded the quit is granted at once with exit code 0: no
    // message is sent, no veto is asked for and no scene is unloaded.
    if (GetPlayerSettingsPtr() == nullptr)
        return true;
    InputManager& input = GetInputManager();
    // A quit a script asked for (Application.Quit) keeps its exit code; any
    // other quit (a signal, the end of input) exits with 0.
    const int32_t exitCode = input.ShouldQuit() ? input.GetExitCode() : 0;
    input.SetQuitFlags(true);
    input.SetExitCode(exitCode);
    // Goes out before the veto is asked for, so scripts can receive OnApplicationQuit for a quit
    // that is then called off.
    SendToAll(kApplicationQuit, nullptr);
    // Without the script method nobody can veto the quit.
    const CoreScriptingClasses* classes = ScriptClasses();
    // The script method is called even for a forced quit, since force is tested after it; force
    // only takes away the effect of a refusal.
    if (classes != nullptr && classes->Application_Internal_ApplicationWantsToQuit != nullptr &&
        !CoreScriptingClassesInvoker::Application_Internal_ApplicationWantsToQuit() && !force)
    {
        input.SetQuitFlags(false);
        input.SetExitCode(0);
    }
    // Asks the input manager again instead of using the veto's answer, so a quit called off
    // through its flags in the meantime also stops here.
    if (!force && !input.ShouldQuit())
        return false;
    // Read again because script code that ran since may have set another exit code. The copy in
    // State is what GetPlayerExitCode returns once the input manager is gone.
    State().exitCode = input.GetExitCode();
    if (classes != nullptr)
        CoreScriptingClassesInvoker::Application_Internal_ApplicationQuit();
    // Preloading stops first, then unfinished loads are abandoned, so nothing is still coming in
    // while the loaded scenes are unloaded.
    if (PreloadManager* preload = GetPreloadManagerPtr())
        preload->Shutdown();
    RuntimeSceneManager& scenes = GetSceneManager();
    scenes.AbandonLoadingScenes();
    scenes.UnloadAllScenes();
    return true;
}

void UnloadAllObjects()
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.beforeCleanupObjects.Invoke(nullptr);

    dynamic_array<Object*> gameObjects(kMemTempAlloc);
    Object::CollectObjectsOfType(GameObject::GetTypeStatic(), gameObjects);
    // Objects are kept as IDs and looked up again before each destruction, because destroying one
    // can take others with it, such as the children of a root; a stored pointer could then be
    // dangling.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    for (Object* o : gameObjects)
        ids.push_back(o->GetInstanceID());
    auto isRoot = [](GameObject& go) {
        Transform* t = go.QueryTransform();
        return t == nullptr || t->GetParent() == nullptr;
    };
    for (int32_t id : ids)
    {
        Object* o = Object::IDToPointer(id);
        if (o != nullptr && !o->IsPersistent() && !HasExclusionHideFlag(o) && isRoot(*static_cast<GameObject*>(o)))
            DestroyObjectHighLevel(o);
    }
    // Takes the roots that the first pass spared for their hide flag. Those without a Transform,
    // and persistent GameObjects, are left to deleteAll.
    for (int32_t id : ids)
    {
        Object* o = Object::IDToPointer(id);
        if (o != nullptr && !o->IsPersistent() && static_cast<GameObject*>(o)->QueryTransform() != nullptr &&
            isRoot(*static_cast<GameObject*>(o)))
            DestroyObjectHighLevel(o);
    }
    // With the scripts gone, the wrappers nothing reaches any more release their
    // native parts (an async operation a script held) before the engine goes.
    if (ManagerInstanceAt(kMonoManager) != nullptr)
        CollectManagedGarbageAndFinalize();

    // Every other object; managers last, from the highest slot down.
    auto deleteAll = [](bool respectExclusion) {
        dynamic_array<Object*> all(kMemTempAlloc);
        Object::CollectObjectsOfType(Object::GetTypeStatic(), all);
        dynamic_array<int32_t> allIDs(kMemTempAlloc);
        for (Object* o : all)
            if (!o->Is<GameManager>() && !(respectExclusion && HasExclusionHideFlag(o)))
                allIDs.push_back(o->GetInstanceID());
        for (int32_t id : allIDs)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectHighLevel(o);
    };
    // Objects without the exclusion flag go first, so the flagged ones outlive them; the second
    // call then takes those too.
    deleteAll(true);
    deleteAll(false);
    // Slot 0 is left out because its manager has to outlast the others; the last loop below takes
    // it. A slot is emptied before its manager is destroyed, so a lookup made during the
    // destruction finds null and not an object half gone.
    for (int slot = kManagerCount - 1; slot >= 1; --slot)
        if (Object* manager = ManagerInstanceAt(slot))
        {
            SetManagerInstance(slot, nullptr);
            DestroyObjectHighLevel(manager);
        }
    // Collects what remains: the manager of slot 0, managers that are in no slot, and objects
    // created while others were being destroyed.
    dynamic_array<Object*> rest(kMemTempAlloc);
    Object::CollectObjectsOfType(Object::GetTypeStatic(), rest);
    dynamic_array<int32_t> restIDs(kMemTempAlloc);
    for (Object* o : rest)
        restIDs.push_back(o->GetInstanceID());
    for (int32_t id : restIDs)
        if (Object* o = Object::IDToPointer(id))
        {
            if (ManagerInstanceAt(0) == o)
                SetManagerInstance(0, nullptr);
            DestroyObjectHighLevel(o);
        }
    callbacks.afterCleanupObjects.Invoke();
}

void CleanupPlayerEngine()
{
    // The main thread takes the device for good: a render thread left running
    // would go on scheduling geometry jobs while the job system is destroyed.
    StopMainGfxRenderThread();
    UnloadAllObjects();
    CleanupEngine();
    ReleaseScreenManager();
    PlayerState& state = State();
    // Tested before the flag is cleared, because the built-in resources were loaded only if
    // graphics start-up got through. Clearing it lets a later InitializePlayerGraphics do its work
    // again.
    if (state.graphicsInitialized)
        BuiltinResourcesInstance().UnloadAll();
    state.graphicsInitialized = false;
    StopBatchDeleteThread();
}

bool PlayerCleanup(bool forceQuit)
{
    PlayerState& state = State();
    // Written directly and not through SetPlayerPause, so no pause callback fires while the quit
    // is being decided. A refused quit sets the player to running.
    state.pause = kPlayerSuspended;
    if (!RequestQuit(forceQuit))
    {
        state.pause = kPlayerRunning;
        return false;
    }
    GetGlobalCallbacks().playerQuit.Invoke();
    // Runs only after the quit was accepted, when RequestQuit has already shut down preloading.
    // The job system goes last, mirroring InitializeEngine, which starts it first, so that engine
    // code being torn down can still use it.
    DestroyPreloadManager();
    CleanupPlayerEngine();
    StopJobWorkers();
    CleanupJobSystem();
    return true;
}

int32_t GetPlayerExitCode()
{
    return State().exitCode;
}

void StopEngineRuntime()
{
    PlayerState& state = State();
    if (!state.runtimeStarted)
        return;
    // Cleared first, so a second call does nothing. The cleanups then run while the file system
    // still exists, and the memory manager is tidied last because the steps before it still
    // release memory.
    state.runtimeStarted = false;
    CallRuntimeCleanups();
    DestroyVirtualFileSystem();
    VirtualFileSystem::SetCurrentDirectory("");
    ReleaseLoops();
    MemoryManagerFrameMaintenance(true);
    MemoryManagerThreadCleanup();
}

namespace
{
bool s_PlayerWindowed = false;
}

void SetPlayerWindowed(bool windowed) { s_PlayerWindowed = windowed; }
bool IsPlayerWindowed() { return s_PlayerWindowed; }
