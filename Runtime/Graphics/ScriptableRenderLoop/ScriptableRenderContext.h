#pragma once
// The bridge to a script-side render pipeline: whether one is active, the
// per-call context that owns the pipeline run's command buffers, temporary
// render textures and culling results, and the render call with its guard
// against cameras rendered from inside the pipeline.
#include <cstdint>
#include <utility>

#include "Runtime/Containers/dynamic_array.h"

class Camera;
class Material;
class RenderTexture;
class RenderingCommandBuffer;
struct CullResults;

typedef void (*ScriptableRenderCallback)(void* argument);

class ScriptableRenderContext
{
public:
    ScriptableRenderContext();
    ~ScriptableRenderContext();
    ScriptableRenderContext(const ScriptableRenderContext&) = delete;
    ScriptableRenderContext& operator=(const ScriptableRenderContext&) = delete;

    // One reference is held until the context goes.
    void AddCommandBuffer(RenderingCommandBuffer* buffer);
    // Owned: destroyed with the context.
    void AddCullResults(CullResults* results);
    // The temporaries command buffers executed on this context take; returned on destruction.
    dynamic_array<std::pair<int32_t, RenderTexture*>>& GetTemporaryRenderTextures() { return m_TemporaryTextures; }

    void SetRenderCallback(ScriptableRenderCallback callback, void* argument)
    {
        m_Callback = callback;
        m_CallbackArgument = argument;
    }
    ScriptableRenderCallback GetRenderCallback() const { return m_Callback; }
    void* GetRenderCallbackArgument() const { return m_CallbackArgument; }
    size_t GetCommandListCapacity() const { return m_Commands.capacity(); }

private:
    dynamic_array<std::pair<uintptr_t, uintptr_t>> m_Commands;
    dynamic_array<std::pair<int32_t, RenderTexture*>> m_TemporaryTextures;
    ScriptableRenderCallback m_Callback = nullptr;
    void* m_CallbackArgument = nullptr;
    dynamic_array<RenderingCommandBuffer*> m_CommandBuffers;
    dynamic_array<CullResults*> m_CullResults;
};

// Scripting runs, the graphics settings name a pipeline asset and its script object exists.
bool IsScriptableRenderPipelineActive();

// Hands the cameras to the pipeline's "DoRenderLoop_Internal"; false when there is
// no scripting or no pipeline. Replaceable for tests of the render call.
typedef bool (*ScriptablePipelineInvoker)(ScriptableRenderContext& context, const dynamic_array<Camera*>& cameras);
ScriptablePipelineInvoker SetScriptablePipelineInvoker(ScriptablePipelineInvoker invoker);

// The render call, then the cameras' intermediate renderers are cleared. A call
// from inside a running one is logged once and still renders; one nested deeper
// is refused.
void RenderScriptablePipeline(ScriptableRenderContext& context, const dynamic_array<Camera*>& cameras,
    ScriptableRenderCallback callback, void* argument);
void ClearCameraIntermediateRenderers(const dynamic_array<Camera*>& cameras);
void ClearAllIntermediateRenderers();

// Kinds 0-7 ask the pipeline asset for its default materials; others give null.
Material* GetRenderPipelineDefaultMaterial(int32_t kind);
// The name of the asset's getter for a kind, or null above 7.
const char* GetRenderPipelineDefaultMaterialGetter(int32_t kind);
