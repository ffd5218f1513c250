/*
 * Abstract boundary through which callers drive real-time GI without including the manager or the
 * GI kit; EnlightenRuntimeManager implements it. It holds no state, and forward declarations are
 * enough for its engine types.
 */
#pragma once
// What the rest of the engine may ask of real-time global illumination, through
// GetEnlightenInterface (null while it is not running).
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

class EnlightenSceneMapping;
class Object;
class SharedLightData;

class IEnlighten
{
public:
    virtual bool SetRendererEmission(Object* renderer, const float colour[4]) = 0;
    virtual bool UpdateRendererMaterials(int32_t rendererInstanceID) = 0;
    virtual void GetSceneGIDataFolder(int32_t sceneHandle, core::string& folder) = 0;
    virtual void UpdateSceneGIData(int32_t sceneHandle) = 0;
    virtual void SyncToSceneMapping(int32_t sceneHandle, const core::string& folder,
                                    const EnlightenSceneMapping& mapping) = 0;
    virtual bool LoadSceneGIData(int32_t sceneHandle, const core::string& folder,
                                 const EnlightenSceneMapping& mapping) = 0;
    virtual void UpdateAllMaterials() = 0;
    // The manager only overwrites its stored environment hash with all ones here; no environment
    // data is touched during the call.
    virtual void InvalidateEnvironment() = 0;
    // Sets a flag in the manager; this interface offers no call that clears it.
    virtual void SuspendUpdates() = 0;
    virtual void Unused() = 0;
    virtual bool AreAllOutputsReady() = 0;
    virtual bool GetSynchronousMode() const = 0;
    virtual void SetSynchronousMode(bool on) = 0;
    virtual int32_t GetEnvironmentResolution() const = 0;
    virtual bool SetEnvironmentData(const float* texels, size_t count) = 0;
    // Counts systems whose albedo is pending, not materials or renderers.
    virtual size_t GetPendingMaterialUpdateCount() const = 0;
    virtual bool GetAsyncAlbedoReadback() const = 0;
    virtual void SetAsyncAlbedoReadback(bool on) = 0;
    virtual void SetFrameLights(const SharedLightData* const* lights, size_t count) = 0;
};
