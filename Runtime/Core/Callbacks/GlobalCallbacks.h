#pragma once
// GlobalCallbacks: the engine-wide events, one CallbackArray per event at a fixed
// position (0 to 72). The object is built by a static initialiser before any module
// registers and lives until process exit; reach it through GetGlobalCallbacks().
//
// Events whose owner is not written yet carry a neutral name (eventNN) and the
// argument list known so far (an opaque pointer where the event passes something);
// their owners give them their final name and arguments.
#include <cstdint>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Logging/LogAssert.h"

class SedgeScene;
class MarkContext;
class AwakeFromLoadQueue;
class GameObject;
class Camera;

struct GlobalCallbacks
{
    // 0: a scene load operation, after the objects of the scenes it replaces were collected.
    CallbackArray<> afterSceneReplaced;
    // 1: the time manager, after it resets its clocks.
    CallbackArray<> didResetTime;
    // 2: caches derived from script classes empty themselves.
    CallbackArray<> clearScriptingCaches;
    // 3: a scene was unloaded (its root objects destroyed); the scene handle.
    CallbackArray<int32_t> sceneUnloaded;
    CallbackArray<> event4;
    // 5: after the assets that nothing references were unloaded.
    CallbackArray<> didUnloadUnusedAssets;
    // 6: the asset-loading thread, at every turn of its loop.
    CallbackArray<void*> loadingThreadTick;
    // 7: a scene load operation, before the loaded objects are woken (scene handle, queue, mode).
    CallbackArray<int32_t, AwakeFromLoadQueue&, int32_t> sceneObjectsAwakening;
    // 8: the same moment for one kind of load operation.
    CallbackArray<int32_t, AwakeFromLoadQueue&, int32_t> event8;
    // 9: a scene load operation, after the loaded objects were woken (scene handle, queue, mode).
    CallbackArray<int32_t, AwakeFromLoadQueue&, int32_t> sceneObjectsAwoken;
    // 10, 11: scene manager events (source, destination) and (game object, previous scene).
    CallbackArray<SedgeScene*, SedgeScene*> scenesMerged;
    CallbackArray<GameObject*, SedgeScene*> gameObjectChangedScene;
    // 12: the splash screen changed state; the new state.
    CallbackArray<int32_t> splashScreenStateChanged;
    // 13: the unused-asset collector marks what listeners keep alive.
    CallbackArray<MarkContext&> collectExtraRoots;
    // 14: the scripting bridge created its script cache.
    CallbackArray<void*> scriptCacheCreated;
    // 15: a scene has been loaded.
    CallbackArray<> didLoadScene;
    CallbackArray<> event16;
    CallbackArray<> event17;
    // 18: start-up, before the graphics device exists (the application has finished launching).
    CallbackArray<> initializedEngineNoGraphics;
    // 19: the graphics device is about to be created.
    CallbackArray<> beforeGraphicsDeviceCreated;
    // 20: the graphics part of engine initialisation.
    CallbackArray<> initializedEngineGraphics;
    // 21: start-up, once the graphics device exists.
    CallbackArray<> didInitializeGraphicsDevice;
    CallbackArray<> event22;
    CallbackArray<> event23;
    // 24, 25, 26: clean-up when the application terminates, in this order.
    CallbackArray<void*> beforeCleanupObjects;
    CallbackArray<> worldDestroyed;
    CallbackArray<> afterCleanupObjects;
    CallbackArray<> event27;
    CallbackArray<> event28;
    CallbackArray<> event29;
    // 30: the script manager finished setting up scripting.
    CallbackArray<> scriptingRuntimeLoaded;
    CallbackArray<> event31;
    CallbackArray<> event32;
    CallbackArray<> event33;
    // 34: the audio configuration changed.
    CallbackArray<> audioConfigurationChanged;
    CallbackArray<> event35;
    // 36: the player's pause state changed; true for paused.
    CallbackArray<bool> playerPauseChanged;
    CallbackArray<> event37;
    // 38: the operating system's low-memory warning.
    CallbackArray<> lowMemory;
    // 39: the application is about to terminate, before the clean-up.
    CallbackArray<> playerQuit;
    CallbackArray<> event40;
    CallbackArray<> event41;
    CallbackArray<> event42;
    CallbackArray<> event43;
    CallbackArray<> event44;
    // 45: start-up after the graphics device exists, with the active scene.
    CallbackArray<SedgeScene*> initializedEngineWithActiveScene;
    CallbackArray<void*> event46;
    // 47: a camera starts rendering.
    CallbackArray<Camera&> beforeCameraRender;
    // 48: after each culling pass (visible lists, flag).
    CallbackArray<void*, bool> cullingResults;
    // 49 to 64: one visible-renderer event per renderer type (list data, count, camera info).
    CallbackArray<void*, int32_t, void*> visibleRenderersByType[16];
    // 65: every dispatched log entry, with its type and the main-thread flag.
    CallbackArray<const LogEntryData&, LogType, bool> logMessage;
    // 66: the active scene changed (previous scene or null, new scene).
    CallbackArray<SedgeScene*, SedgeScene*> activeSceneChanged;
    // 67: a game object's scene mask changed.
    CallbackArray<GameObject*> gameObjectSceneMaskChanged;
    CallbackArray<void*> event68;
    // 69: the light probes changed.
    CallbackArray<> lightProbesChanged;
    // 70: scene load operations, with a flag.
    CallbackArray<bool> event70;
    CallbackArray<> event71;
    CallbackArray<void*> event72;
};

GlobalCallbacks& GetGlobalCallbacks();
