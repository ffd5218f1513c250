/*
 * Declares what a project overrides to render its own way and the records the engine shares with
 * it. An asset creates a pipeline, and RenderPipelineManager keeps one of each in static fields
 * and routes render calls to the pipeline. SupportedRenderingFeatures is a replaceable static
 * object of bit masks and flags that lighting queries read. The culling structs mirror engine
 * memory, so the order and size of their fields are part of the contract.
 */
#pragma once
// SedgeEngine.Rendering: the engine's entry points into a project's own render
// pipeline, the pipeline and asset bases such a project derives from, the
// rendering features a pipeline declares (asked by the engine's lighting), the
// batch renderer's culling callback and the graphics-settings flag scripts read.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/LowLevel.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine::Rendering
{
// A handle around an address supplied by the engine; two contexts are equal when they hold the
// same address, whatever it points to.
struct ScriptableRenderContext
{
    void* m_Ptr;

    static constexpr bool kPointerFree = true;
    bool Equals(ScriptableRenderContext other) const { return m_Ptr == other.m_Ptr; }
};

// The cameras the engine hands over are SedgeEngine.Camera wrappers.
using CameraArray = sr::Array<SedgeEngine::Object*>;

// Derived pipelines must implement Render and may override DisposeCore to release what they hold.
// Render calls from the manager arrive through InternalRender.
struct RenderPipeline : System::Object
{
    // Set at the end of Dispose and not cleared again here, so a disposed pipeline is replaced by
    // a new one from the asset, not revived.
    bool disposed = false;

    virtual void Render(ScriptableRenderContext context, CameraArray* cameras) = 0;
    // Dispose passes true. The empty body lets a pipeline without resources leave it out.
    virtual void DisposeCore(bool) {}

    // Raises ObjectDisposedException once disposed.
    void InternalRender(ScriptableRenderContext context, CameraArray* cameras);
    void Dispose();
    bool get_disposed() const { return disposed; }
};

// A factory for pipelines. The manager creates one when it has no live pipeline for the asset, so
// CreatePipeline can run several times over an asset's life and should return a fresh, undisposed
// object.
struct RenderPipelineAsset : ScriptableObject
{
    RenderPipelineAsset() {}
    explicit RenderPipelineAsset(ScriptConstruct c) : ScriptableObject(c) {}

    virtual RenderPipeline* CreatePipeline() = 0;
    RenderPipeline* InternalCreatePipeline() { return CreatePipeline(); }

    // The engine objects a pipeline may supply; none in the base.
#define SEDGE_PIPELINE_ASSET_DEFAULTS(X)                                                                   \
    X(defaultMaterial) X(autodeskInteractiveShader) X(autodeskInteractiveTransparentShader)                \
    X(autodeskInteractiveMaskedShader) X(terrainDetailLitShader) X(terrainDetailGrassShader)               \
    X(terrainDetailGrassBillboardShader) X(defaultParticleMaterial) X(defaultLineMaterial)                \
    X(defaultTerrainMaterial) X(defaultUIMaterial) X(defaultUIOverdrawMaterial)                           \
    X(defaultUIETC1SupportedMaterial) X(default2DMaterial) X(defaultShader) X(defaultSpeedTree7Shader)     \
    X(defaultSpeedTree8Shader) X(defaultSpriteMaskMaterial)
// Generates a virtual getter for each name in the list above. Null means that the pipeline
// supplies no object of that kind.
#define SEDGE_PIPELINE_ASSET_GETTER(name) \
    virtual SedgeEngine::Object* get_##name() { return nullptr; }
    SEDGE_PIPELINE_ASSET_DEFAULTS(SEDGE_PIPELINE_ASSET_GETTER)
#undef SEDGE_PIPELINE_ASSET_GETTER
};

struct RenderPipelineManager : System::Object
{
    struct FrameRenderingHandler : sr::TypedDelegate<FrameRenderingHandler, void, CameraArray*>
    {
    };

    // These two belong together: the pipeline was created by the stored asset. Change them through
    // PrepareRenderPipeline or CleanupRenderPipeline, which also dispose the old pipeline.
    static inline RenderPipelineAsset* s_CurrentPipelineAsset;
    static inline RenderPipeline* s_CurrentPipeline;
    static inline FrameRenderingHandler* beginFrameRendering;

    static RenderPipeline* get_currentPipeline() { return s_CurrentPipeline; }
    static void add_beginFrameRendering(FrameRenderingHandler* value) { CombineIntoEvent(beginFrameRendering, value); }
    static void remove_beginFrameRendering(FrameRenderingHandler* value) { RemoveFromEvent(beginFrameRendering, value); }

    // Engine-called.
    static void CleanupRenderPipeline();
    static void DoRenderLoop_Internal(RenderPipelineAsset* pipe, CameraArray* cameras, void* loopPtr);
    static void PrepareRenderPipeline(RenderPipelineAsset* pipe);
};

// Describes what the active pipeline can do. The mode fields queried below are bit masks, while
// the mixed mode queries take an index.
struct SupportedRenderingFeatures : System::Object
{
    int32_t m_ReflectionProbeModes = 0;
    // Zero states no preference, so FallbackMixedLightingModeByRef searches the supported modes
    // instead.
    int32_t m_DefaultMixedLightingModes = 0;
    // 7 is 1 + 2 + 4, which allows the mixed mode indices 0, 1 and 2.
    int32_t m_MixedLightingModes = 7;
    int32_t m_LightmapBakeTypes = 7;
    // Only bit 1 is set, so a query for any higher bit is refused until a pipeline widens the
    // mask.
    int32_t m_LightmapsModes = 1;
    bool m_EnlightenLightmapper = true;
    bool m_OtherLightmapper = true;
    bool m_RendererProbes = true;
    bool m_ParticleSystemInstancing = true;
    int32_t m_OverridesEnvironmentLighting = 0;
    bool m_RendererPriority = true;

    static inline SupportedRenderingFeatures* s_Active;

    static void StaticConstructor();
    static SupportedRenderingFeatures* get_active();
    // Replaces the whole object and merges nothing. Null is accepted; get_active then creates one
    // with the defaults.
    static void set_active(SupportedRenderingFeatures* value) { s_Active = value; }

    int32_t get_defaultMixedLightingModes() const { return m_DefaultMixedLightingModes; }
    int32_t get_mixedLightingModes() const { return m_MixedLightingModes; }
    int32_t get_lightmapBakeTypes() const { return m_LightmapBakeTypes; }
    int32_t get_lightmapsModes() const { return m_LightmapsModes; }

    static bool IsMixedLightingModeSupported(int32_t mixedMode);
    static bool IsLightmapBakeTypeSupported(int32_t bakeType);
    // Engine-called: the answer goes through the address.
    static void FallbackMixedLightingModeByRef(void* fallbackModePtr);
    static void IsMixedLightingModeSupportedByRef(int32_t mixedMode, void* isSupportedPtr);
    static void IsLightmapBakeTypeSupportedByRef(int32_t bakeType, void* isSupportedPtr);
    static void IsLightmapsModeSupportedByRef(int32_t lightmapsMode, void* isSupportedPtr);
};

// A view record read directly from engine memory, so fields must keep their order and types.
struct CullingViewParameters
{
    int32_t m_A;
    Vector3 m_V;
    float m_F1;
    float m_F2;
    int32_t m_B;

    static constexpr bool kPointerFree = true;
    bool Equals(const CullingViewParameters& other) const;
    int32_t GetHashCode() const;
};
// 4 + 12 for the vector + 4 + 4 + 4 = 28. The check catches a change of size, but not two fields
// of equal size being swapped.
static_assert(sizeof(CullingViewParameters) == 28, "the engine's view record is 28 bytes");

// Carries data both ways: the addresses and counts come in from the engine, and the fence goes
// back to it.
struct BatchRendererCullingOutput
{
    // Has to be at least as large as CullingJobHandle::bytes, whose full size is copied into it.
    uint8_t m_CullingJobsFence[16];
    void* m_CullingPlanes;
    void* m_BatchVisibility;
    void* m_VisibleIndices;
    int32_t m_CullingPlanesCount;
    int32_t m_BatchVisibilityCount;
    int32_t m_VisibleIndicesCount;

    static constexpr bool kPointerFree = true;
};

// One batch's record: its instances are [offset, offset + instancesCount) of
// the visible indices; the callback writes visibleCount (-1 until it does).
struct BatchVisibility
{
    // With offset 8 and instancesCount 4, the batch owns slots 8 to 11 of the visible indices.
    int32_t offset;
    int32_t instancesCount;
    int32_t visibleCount;

    static constexpr bool kPointerFree = true;
};

// What the callback receives, by value. Copying it copies only the array views, so writes through
// any copy reach the same engine buffers.
struct BatchCullingContext
{
    Sedge::Collections::NativeArray<Vector4> cullingPlanes;
    Sedge::Collections::NativeArray<BatchVisibility> batchVisibility;
    Sedge::Collections::NativeArray<int32_t> visibleIndices;
    CullingViewParameters viewParameters;

    static constexpr bool kPointerFree = true;
};

// The fence of the jobs a culling callback scheduled.
struct CullingJobHandle
{
    uint8_t bytes[16];
    static constexpr bool kPointerFree = true;
};

struct BatchRendererGroup : System::Object
{
    struct OnPerformCulling : sr::TypedDelegate<OnPerformCulling, CullingJobHandle, BatchRendererGroup*, BatchCullingContext>
    {
    };
    void* m_GroupHandle = nullptr;
    // Must be set before the engine asks for culling: InvokeOnPerformCulling raises a null
    // reference error otherwise.
    OnPerformCulling* m_PerformCulling = nullptr;

    // Engine-called.
    static void InvokeOnPerformCulling(BatchRendererGroup* group, sr::Out<BatchRendererCullingOutput> context,
        sr::Out<CullingViewParameters> lodParameters);
};

struct GraphicsSettings : System::Object
{
    static bool get_lightsUseLinearIntensity();
};
}

namespace SedgeEngine
{
void RegisterRenderPipeline(sr::Image* image);
}
