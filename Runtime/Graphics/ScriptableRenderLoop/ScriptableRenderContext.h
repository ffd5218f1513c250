#pragma once
// The bridge to a script-side render pipeline: whether one is active, the
// per-call context that owns the pipeline run's command buffers, temporary
// render textures and culling results, and the render call with its guard
// against cameras rendered from inside the pipeline.
#include <cstdint>
#include <utility>

#include "Runtime/Allocator/PageAllocator.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class Camera;
class Material;
class Shader;
struct ConstantBufferParam;
struct RenderNode;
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
    // The pipeline run's per-frame memory, freed with the context.
    PageBumpAllocator& GetAllocator() { return m_Allocator; }
    const int32_t* GetCounters() const { return m_Counters; }

private:
    PageAllocator* m_Pages = nullptr;
    PageBumpAllocator m_Allocator;
    dynamic_array<std::pair<uintptr_t, uintptr_t>> m_Commands;
    dynamic_array<std::pair<int32_t, RenderTexture*>> m_TemporaryTextures;
    ScriptableRenderCallback m_Callback = nullptr;
    void* m_CallbackArgument = nullptr;
    // Two zeroed words, then the groups {1, 0, 0, 0} and {1, 0, 0}: prepared for
    // the script-side recording, which nothing here fills yet.
    int32_t m_Counters[9] = {0, 0, 1, 0, 0, 0, 1, 0, 0};
    dynamic_array<RenderingCommandBuffer*> m_CommandBuffers;
    dynamic_array<CullResults*> m_CullResults;
    dynamic_array<uintptr_t> m_Recorded;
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

// The flags of an instancing constant buffer set: 0 (size 0) unless it is named
// "SedgeInstancing_PerDraw0"; 0x80000000 when it holds more than one buffer or a
// member other than the four matrix arrays at their offsets (flags 1, 2, 4, 8).
uint32_t GetInstancingPerDrawLayout(const ConstantBufferParam* buffers, size_t count, int32_t& size);

// What a pipeline's draw call overrides of the passes' render state.
enum RenderStateOverrideMask : uint32_t
{
    kOverrideBlend = 1u << 0,
    kOverrideRaster = 1u << 1,
    kOverrideDepth = 1u << 2,
    kOverrideStencil = 1u << 3,
};
struct RenderStateOverrideBlock
{
    GfxBlendState blend;
    GfxDepthState depth;
    GfxRasterState raster;
    GfxStencilState stencil;
    int32_t stencilReference = 0;
    uint32_t mask = 0;
};
struct RenderStateOverrides
{
    GfxBlendState blend;
    GfxDepthState depth;
    GfxRasterState raster;
    GfxStencilState stencil;
};
// Copies the states the mask names into out (the others are left as they are).
void ExtractRenderStateOverrides(const RenderStateOverrideBlock& block, RenderStateOverrides& out,
    int32_t& stencilReference);

// Whether the per-material batcher may draw the node's material with this subshader.
bool IsNodeNewBatcherCompatible(const RenderNode& node, const Shader& shader, int32_t subShaderIndex,
    int32_t materialIndex);

// The profiler markers of scriptable drawing (category 0, flags 8).
enum ScriptableDrawMarker
{
    kMarkerRenderLoopPrepare,
    kMarkerRenderLoopSort,
    kMarkerRenderLoopDraw,
    kMarkerRenderLoopNewBatcherDraw,
    kMarkerRenderLoopScheduleDraw,
    kMarkerStdRenderApplyShader,
    kMarkerSRPBRenderApplyShader,
    kMarkerShadowsSort,
    kMarkerShadowsSplitAndSortCasters,
    kMarkerShadowsExtractCasters,
    kMarkerShadowsDraw,
    kMarkerShadowLoopNewBatcherDraw,
    kMarkerShadowsPrepareDrawShadows,
    kMarkerShadowsExecuteDrawShadows,
    kMarkerShadowsScheduleRenderJobs,
    kMarkerShadowsExtractShaderPassContext,
    kMarkerStdShadowApplyShader,
    kMarkerSRPBShadowApplyShader,
    kScriptableDrawMarkerCount
};
class NativeProfilerMarker;
NativeProfilerMarker& GetScriptableDrawMarker(ScriptableDrawMarker which);
