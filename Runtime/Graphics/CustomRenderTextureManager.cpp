/*
 * Owns the single manager for custom render texture updates and ties its lifetime to the engine.
 * Static registration installs a callback at runtime start, that callback creates the manager once
 * engine graphics are initialised, and shutdown removes both. Update does its work at most once
 * per frame unless forced, and creates the blit material and depth state on its first pass. When
 * device resources are recreated, a second callback builds them anew.
 */
#include "Runtime/Graphics/CustomRenderTextureManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
CustomRenderTextureManager* s_Manager = nullptr;
NativeProfilerMarker s_UpdateMarker(0, "CustomRenderTextures.Update", 0);
const char* const kUpdateMarkerName = "CustomRenderTextures.Update";

// The position in this table is the index into m_PropertyIDs, so the order must agree with the
// property enumeration.
const char* const kPropertyNames[CustomRenderTextureManager::kPropertyCount] = {
    "CustomRenderTextureCenters", "CustomRenderTextureSizesAndRotations", "CustomRenderTexturePrimitiveIDs",
    "CustomRenderTextureParameters", "_CustomRenderTextureInfo", "_SelfTexture2D", "_SelfTexture3D",
    "_SelfTextureCube",
};
const int kBlitMaterialHideFlags = 61;
} // namespace

CustomRenderTextureManager::CustomRenderTextureManager()
{
    for (int i = 0; i < kPropertyCount; ++i)
        m_PropertyIDs[i] = FastPropertyName(kPropertyNames[i]).index;
}

void CustomRenderTextureManager::Create()
{
    // Makes repeated graphics initialisation harmless: the existing manager and its single
    // callback registration stay.
    if (s_Manager != nullptr)
        return;
    s_Manager = SEDGE_NEW(CustomRenderTextureManager, kMemRenderer)();
    GfxDeviceResourceRecreationCallbacks().Register(&CustomRenderTextureManager::ReinitializeAll);
}

void CustomRenderTextureManager::Destroy()
{
    if (s_Manager == nullptr)
        return;
    // Unregistered before the manager is deleted, mirroring the order in Create, so the device
    // callback list keeps no entry for a manager that is gone.
    GfxDeviceResourceRecreationCallbacks().Unregister(&CustomRenderTextureManager::ReinitializeAll);
    // The blit material is an engine object: forgotten here, collected with the others.
    s_Manager->m_BlitMaterial = nullptr;
    SEDGE_DELETE(s_Manager, kMemRenderer);
    s_Manager = nullptr;
}

CustomRenderTextureManager* GetCustomRenderTextureManager() { return s_Manager; }

void CustomRenderTextureManager::Update(bool force)
{
    const TimeManager* time = GetTimeManagerPtr();
    const int32_t frame = time != nullptr ? time->GetFrameCount() : 0;
    // A second call in the same frame returns here, unless force is set. Without a time manager
    // the frame counts as 0, so repeated unforced calls do nothing after the first pass.
    if (frame == m_LastFrame && !force)
        return;
    s_UpdateMarker.Begin();
    GfxDevice* device = HasMainGfxDevice() ? &MainGfxDevice() : nullptr;
    if (device != nullptr)
        device->BeginDebugGroup(kUpdateMarkerName);
    m_LastFrame = frame;
    if (!m_ResourcesReady)
        InitResources();
    // No custom render texture exists in this program: there is nothing to draw.
    if (device != nullptr)
        device->EndDebugGroup(kUpdateMarkerName);
    s_UpdateMarker.End();
}

void CustomRenderTextureManager::InitResources()
{
    // Marks the resources as ready for Update, which then skips this method. ReinitializeAll calls
    // it directly, whatever the flag says, because a depth state made earlier belongs to the old
    // device resources.
    m_ResourcesReady = true;
    Shader* shader = GetScriptMapper().FindShader("Hidden/BlitCopy");
    m_BlitMaterial = Material::CreateMaterial(shader, kBlitMaterialHideFlags);
    if (HasMainGfxDevice())
    {
        GfxDepthState depth;
        // Together these two settings take depth out of the blit: nothing is written to the depth
        // buffer and no pixel is rejected by it.
        depth.depthWrite = 0;
        depth.depthFunc = kFuncAlways;
        m_DepthState = MainGfxDevice().CreateDepthState(depth);
    }
}

void CustomRenderTextureManager::ReinitializeAll()
{
    // The device callback takes no object, so it reaches the manager through the static pointer.
    if (s_Manager != nullptr)
        s_Manager->InitResources();
}

namespace
{
void CreateWithGraphics() { CustomRenderTextureManager::Create(); }

void RegisterCreation(void*)
{
    CallbackArray<>& event = GetGlobalCallbacks().initializedEngineGraphics;
    // The check keeps a repeated runtime initialisation from adding the callback twice.
    if (!event.IsRegistered(&CreateWithGraphics))
        event.Register(&CreateWithGraphics);
}

void DestroyAtShutdown(void*)
{
    // Removed first, so that a later graphics event cannot create a new manager after shutdown.
    GetGlobalCallbacks().initializedEngineGraphics.Unregister(&CreateWithGraphics);
    CustomRenderTextureManager::Destroy();
}
// Constructing this object registers the pair above; the manager itself is not created until the
// graphics event fires.
RegisterRuntimeInitializeAndCleanup s_Lifecycle(&RegisterCreation, &DestroyAtShutdown);
} // namespace
