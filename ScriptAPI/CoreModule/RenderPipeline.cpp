/*
 * Drives a project's render pipeline for the engine. DoRenderLoop_Internal first lets
 * PrepareRenderPipeline match the static asset and pipeline to the asset passed in, then hands the
 * cameras to that pipeline. Lighting questions are answered from the active
 * SupportedRenderingFeatures: the ByRef methods hold the rules and write through an address, and
 * the bool-returning ones wrap them. Batch culling presents the engine's buffers to a script
 * callback as native arrays and copies back the job fence it returns. The registration function at
 * the end publishes the types and members under their script names.
 */
#include "ScriptAPI/CoreModule/RenderPipeline.h"

#include <cstring>

#include "ScriptAPI/CoreModule/Mathf.h"

namespace SedgeEngine::Rendering
{
namespace
{
sr::InternalCall<bool (*)()> s_LightsUseLinearIntensity("SedgeEngine.Rendering.GraphicsSettings::get_lightsUseLinearIntensity()");

// Bit values, tested against m_LightmapBakeTypes. The value 1 is the one that gets extra checks in
// IsLightmapBakeTypeSupportedByRef, and mixed mode queries depend on it too.
constexpr int32_t kBakeTypeRealtime = 1;
constexpr int32_t kBakeTypeBaked = 2;
}

void RenderPipeline::InternalRender(ScriptableRenderContext context, CameraArray* cameras)
{
    // The test comes before the virtual Render, so an override reached through here need not check
    // for disposal itself. ToString puts the pipeline's own description into the message.
    if (disposed)
        sr::Raise(sr::New<System::ObjectDisposedException>(System::String::Concat(sr::Str("The render pipeline "), ToString(),
            sr::Str(" has been disposed. Do not call Render on it."))));
    Render(context, cameras);
}

void RenderPipeline::Dispose()
{
    // DisposeCore runs while disposed is still false, so if an override raises, the flag stays
    // clear and a later call runs it again. Nothing here stops a second Dispose;
    // CleanupRenderPipeline tests the flag before calling.
    DisposeCore(true);
    sr::SuppressFinalize(this);
    disposed = true;
}

void RenderPipelineManager::CleanupRenderPipeline()
{
    // Without a live pipeline nothing changes, not even the stored asset. PrepareRenderPipeline
    // therefore stores the new asset itself after this call.
    if (s_CurrentPipeline == nullptr || s_CurrentPipeline->disposed)
        return;
    // Disposal comes before the statics are cleared, so get_currentPipeline still returns this
    // pipeline while DisposeCore runs. If it raises, the statics and the features keep their
    // values.
    s_CurrentPipeline->Dispose();
    s_CurrentPipelineAsset = nullptr;
    s_CurrentPipeline = nullptr;
    // Features declared for the old pipeline must not outlive it, so an object with the field
    // defaults takes their place.
    SupportedRenderingFeatures::set_active(sr::New<SupportedRenderingFeatures>());
}

// Brings both statics in line with pipe. The same asset with a live pipeline passes through
// unchanged; a different asset, or a pipeline disposed in the meantime, leads to a new one.
void RenderPipelineManager::PrepareRenderPipeline(RenderPipelineAsset* pipe)
{
    // Assets are compared by address. Going from asset A to asset B disposes A's pipeline, stores
    // B and then falls through to the creation below.
    if (pipe != s_CurrentPipelineAsset)
    {
        CleanupRenderPipeline();
        s_CurrentPipelineAsset = pipe;
    }
    // The asset must pass the engine object's own truth test before it is dereferenced below;
    // otherwise no pipeline is created.
    if (!SedgeEngine::Object::op_Implicit(s_CurrentPipelineAsset))
        return;
    if (s_CurrentPipeline != nullptr && !s_CurrentPipeline->disposed)
        return;
    // CreatePipeline may return null. s_CurrentPipeline is then null and the next call tries
    // again.
    s_CurrentPipeline = s_CurrentPipelineAsset->InternalCreatePipeline();
}

void RenderPipelineManager::DoRenderLoop_Internal(RenderPipelineAsset* pipe, CameraArray* cameras, void* loopPtr)
{
    PrepareRenderPipeline(pipe);
    // Can be null when there is no usable asset or when the asset created nothing; the cameras are
    // then skipped without an error.
    if (s_CurrentPipeline == nullptr)
        return;
    // The address in loopPtr is only wrapped here, not read; the pipeline receives it as its
    // context.
    s_CurrentPipeline->InternalRender(ScriptableRenderContext{loopPtr}, cameras);
}

void SupportedRenderingFeatures::StaticConstructor() { s_Active = sr::New<SupportedRenderingFeatures>(); }

SupportedRenderingFeatures* SupportedRenderingFeatures::get_active()
{
    // The class constructor fills s_Active, so it has to run before the field is read. The null
    // test after it covers a later set_active(nullptr), so callers get an object either way.
    sr::RunClassConstructor(sr::ClassOf<SupportedRenderingFeatures>());
    if (s_Active == nullptr)
        s_Active = sr::New<SupportedRenderingFeatures>();
    return s_Active;
}

// Passes the address of a local to the ByRef form, so both share one rule and the null-address
// exception cannot arise from here.
bool SupportedRenderingFeatures::IsLightmapBakeTypeSupported(int32_t bakeType)
{
    bool supported = false;
    IsLightmapBakeTypeSupportedByRef(bakeType, &supported);
    return supported;
}

bool SupportedRenderingFeatures::IsMixedLightingModeSupported(int32_t mixedMode)
{
    bool supported = false;
    IsMixedLightingModeSupportedByRef(mixedMode, &supported);
    return supported;
}

void SupportedRenderingFeatures::IsLightmapsModeSupportedByRef(int32_t lightmapsMode, void* isSupportedPtr)
{
    if (isSupportedPtr == nullptr)
        sr::Raise<System::ArgumentException>("isSupportedPtr is null", "isSupportedPtr");
    // Supported means that no requested bit lies outside the mask. With the default mask 1, mode 1
    // passes, mode 3 leaves bit 2 over and fails, and mode 0 passes because it requests nothing.
    const bool supported = (lightmapsMode & ~get_active()->m_LightmapsModes) == 0;
    // Exactly one byte is written, so the caller's target needs room for a bool and no particular
    // alignment.
    std::memcpy(isSupportedPtr, &supported, 1);
}

void SupportedRenderingFeatures::IsLightmapBakeTypeSupportedByRef(int32_t bakeType, void* isSupportedPtr)
{
    if (isSupportedPtr == nullptr)
        sr::Raise<System::ArgumentException>("isSupportedPtr is null", "isSupportedPtr");
    SupportedRenderingFeatures* active = get_active();
    // The same subset test as for lightmap modes, followed by a stricter rule for the value 1.
    // With m_LightmapBakeTypes at 5, type 1 passes the mask, but type 2 does not, so type 1 is
    // refused as well. The nested call asks about 2, which skips that branch, so the recursion
    // ends after one step.
    bool supported = (bakeType & ~active->m_LightmapBakeTypes) == 0;
    // Mixed lighting needs baked lighting and at least one mixed mode.
    if (supported && bakeType == kBakeTypeRealtime)
        supported = IsLightmapBakeTypeSupported(kBakeTypeBaked) && active->m_MixedLightingModes != 0;
    std::memcpy(isSupportedPtr, &supported, 1);
}

void SupportedRenderingFeatures::IsMixedLightingModeSupportedByRef(int32_t mixedMode, void* isSupportedPtr)
{
    if (isSupportedPtr == nullptr)
        sr::Raise<System::ArgumentException>("isSupportedPtr is null", "isSupportedPtr");
    bool supported = false;
    // mixedMode is an index, while the field is a bit mask: 0, 1 and 2 select bits 1, 2 and 4.
    // With a mask of 5, modes 0 and 2 are supported and 1 is not. The range test comes first and
    // keeps the shift count valid; an index outside it yields false, not an exception.
    if (mixedMode >= 0 && mixedMode <= 2 && IsLightmapBakeTypeSupported(kBakeTypeRealtime))
        supported = (get_active()->m_MixedLightingModes & (1 << mixedMode)) != 0;
    std::memcpy(isSupportedPtr, &supported, 1);
}

// Picks the mixed mode to fall back on and writes it as an index from 0 to 2, not as a mask bit. A
// declared default wins if the mask contains it; otherwise the highest supported index is taken.
void SupportedRenderingFeatures::FallbackMixedLightingModeByRef(void* fallbackModePtr)
{
    if (fallbackModePtr == nullptr)
        sr::Raise<System::ArgumentException>("fallbackModePtr is null", "fallbackModePtr");
    SupportedRenderingFeatures* active = get_active();
    const int32_t defaults = active->m_DefaultMixedLightingModes;
    // Zero is also the answer when no mixed mode is supported, so the result alone does not prove
    // support.
    int32_t mode = 0;
    // Turns a single default bit into its index: 4 gives 2, 2 gives 1 and 1 gives 0. With the
    // field defaults of 0 and 7 this branch is skipped, and the search below finds bit 4 set and
    // writes 2.
    if (defaults != 0 && (defaults & ~active->m_MixedLightingModes) == 0)
        mode = defaults == 4 ? 2 : defaults == 2 ? 1 : 0;
    else if (IsMixedLightingModeSupported(2))
        mode = 2;
    else if (IsMixedLightingModeSupported(1))
        mode = 1;
    std::memcpy(fallbackModePtr, &mode, sizeof(mode));
}

bool CullingViewParameters::Equals(const CullingViewParameters& other) const
{
    // The floats are compared with ==, so a NaN in m_F1 or m_F2 makes a record unequal even to
    // itself.
    return m_A == other.m_A && m_V.Equals(other.m_V) && m_F1 == other.m_F1 && m_F2 == other.m_F2 && m_B == other.m_B;
}

int32_t CullingViewParameters::GetHashCode() const
{
    // Mixes the same fields that Equals compares; a field added to one belongs in the other, or
    // equal records could hash differently. The arithmetic is unsigned because the products are
    // expected to wrap, which would be undefined for int32_t.
    uint32_t hash = static_cast<uint32_t>(m_A);
    hash = (hash * 397u) ^ static_cast<uint32_t>(m_V.GetHashCode());
    hash = (hash * 397u) ^ static_cast<uint32_t>(SingleHash(m_F1));
    hash = (hash * 397u) ^ static_cast<uint32_t>(SingleHash(m_F2));
    hash = (hash * 397u) ^ static_cast<uint32_t>(m_B);
    return static_cast<int32_t>(hash);
}

void BatchRendererGroup::InvokeOnPerformCulling(BatchRendererGroup* group, sr::Out<BatchRendererCullingOutput> context,
    sr::Out<CullingViewParameters> lodParameters)
{
    // Both are checked before the output record is touched, so a missing group or callback leaves
    // it unchanged and schedules nothing.
    if (group == nullptr || group->m_PerformCulling == nullptr)
        sr::RaiseNullReference();
    BatchRendererCullingOutput& output = *context;
    using Sedge::Collections::Allocator;
    using Sedge::Collections::LowLevel::Unsafe::NativeArrayUtility;
    // The arrays are laid over the engine's buffers with Allocator::None, so they own no memory
    // and the callback writes its results straight into those buffers. The view parameters, by
    // contrast, are copied by value.
    const BatchCullingContext culling{
        NativeArrayUtility::WrapExistingData<Vector4>(output.m_CullingPlanes, output.m_CullingPlanesCount, Allocator::None),
        NativeArrayUtility::WrapExistingData<BatchVisibility>(output.m_BatchVisibility, output.m_BatchVisibilityCount, Allocator::None),
        NativeArrayUtility::WrapExistingData<int32_t>(output.m_VisibleIndices, output.m_VisibleIndicesCount, Allocator::None),
        *lodParameters};
    // The batched jobs start whether the callback succeeds or raises.
    try
    {
        const CullingJobHandle fence = group->m_PerformCulling->Invoke(group, culling);
        // Reached only when the callback returns. If it raises, the fence keeps the bytes the
        // engine passed in.
        std::memcpy(output.m_CullingJobsFence, fence.bytes, sizeof(fence.bytes));
    }
    catch (...)
    {
        // Jobs the callback scheduled before raising still have to be started; the exception then
        // goes on to the caller unchanged.
        Sedge::Jobs::JobHandle::ScheduleBatchedJobs();
        throw;
    }
    Sedge::Jobs::JobHandle::ScheduleBatchedJobs();
}

// The first pair of parentheses yields the engine function, the second calls it.
bool GraphicsSettings::get_lightsUseLinearIntensity() { return s_LightsUseLinearIntensity()(); }
}

namespace SedgeEngine
{
// Publishes the types to the script image. The strings are the names used for lookup from outside
// C++, so renaming a C++ member leaves them as they are, and changing a string changes what
// scripts and the engine can find.
void RegisterRenderPipeline(sr::Image* image)
{
    using namespace Rendering;
    const char* ns = "SedgeEngine.Rendering";
    sr::DefineValueType<ScriptableRenderContext>(image, ns, "ScriptableRenderContext")
        .Field("m_Ptr", &ScriptableRenderContext::m_Ptr, sr::kFieldPrivate)
        .Method<&ScriptableRenderContext::Equals>("Equals", {"other"});
    // DisposeCore is published as Dispose with its disposing flag, so its script name differs from
    // its C++ name. Render is marked abstract to match the pure virtual in the header.
    sr::DefineClass<RenderPipeline, System::Object>(image, ns, "RenderPipeline")
        .Flags(sr::kClassAbstract)
        .Field("disposed", &RenderPipeline::disposed, sr::kFieldPrivate)
        .Method<&RenderPipeline::Render>("Render", {"context", "cameras"}, sr::kMethodPublic | sr::kMethodVirtual | sr::kMethodAbstract)
        .VirtualMethod<&RenderPipeline::DisposeCore>("Dispose", {"disposing"})
        .Method<&RenderPipeline::InternalRender>("InternalRender", {"context", "cameras"}, sr::kMethodPrivate)
        .Method<&RenderPipeline::get_disposed>("get_disposed");
    auto asset = sr::DefineClass<RenderPipelineAsset, ScriptableObject>(image, ns, "RenderPipelineAsset");
    asset.Flags(sr::kClassAbstract)
        .Method<&RenderPipelineAsset::CreatePipeline>("CreatePipeline", {}, sr::kMethodPublic | sr::kMethodVirtual | sr::kMethodAbstract)
        .Method<&RenderPipelineAsset::InternalCreatePipeline>("InternalCreatePipeline", {}, sr::kMethodPrivate);
// Expands the header's getter list into one virtual registration for each name, for example
// get_defaultMaterial, so a name added to that list is declared and registered together.
#define SEDGE_PIPELINE_ASSET_METHOD(name) asset.VirtualMethod<&RenderPipelineAsset::get_##name>("get_" #name);
    SEDGE_PIPELINE_ASSET_DEFAULTS(SEDGE_PIPELINE_ASSET_METHOD)
#undef SEDGE_PIPELINE_ASSET_METHOD
    using M = RenderPipelineManager;
    sr::DefineClass<M, System::Object>(image, ns, "RenderPipelineManager")
        .StaticField("s_CurrentPipelineAsset", &M::s_CurrentPipelineAsset, sr::kFieldPrivate)
        .StaticField("s_CurrentPipeline", &M::s_CurrentPipeline, sr::kFieldPrivate)
        .StaticField("beginFrameRendering", &M::beginFrameRendering, sr::kFieldPrivate)
        .Method<&M::get_currentPipeline>("get_currentPipeline")
        .Method<&M::add_beginFrameRendering>("add_beginFrameRendering", {"value"})
        .Method<&M::remove_beginFrameRendering>("remove_beginFrameRendering", {"value"})
        .Method<&M::CleanupRenderPipeline>("CleanupRenderPipeline", {}, sr::kMethodPrivate)
        .Method<&M::DoRenderLoop_Internal>("DoRenderLoop_Internal", {"pipe", "cameras", "loopPtr"}, sr::kMethodPrivate)
        .Method<&M::PrepareRenderPipeline>("PrepareRenderPipeline", {"pipe"}, sr::kMethodPrivate);
    sr::DefineClass<M::FrameRenderingHandler, System::MulticastDelegate>(image, ns, "FrameRenderingHandler")
        .NestedIn<M>()
        .Method<&M::FrameRenderingHandler::Invoke>("Invoke", {"cameras"});
    using F = SupportedRenderingFeatures;
    // The ByRef queries and their bool wrappers are registered as private, while the mask getters
    // keep the default access.
    sr::DefineClass<F, System::Object>(image, ns, "SupportedRenderingFeatures")
        .Field("m_ReflectionProbeModes", &F::m_ReflectionProbeModes, sr::kFieldPrivate)
        .Field("m_DefaultMixedLightingModes", &F::m_DefaultMixedLightingModes, sr::kFieldPrivate)
        .Field("m_MixedLightingModes", &F::m_MixedLightingModes, sr::kFieldPrivate)
        .Field("m_LightmapBakeTypes", &F::m_LightmapBakeTypes, sr::kFieldPrivate)
        .Field("m_LightmapsModes", &F::m_LightmapsModes, sr::kFieldPrivate)
        .Field("m_EnlightenLightmapper", &F::m_EnlightenLightmapper, sr::kFieldPrivate)
        .Field("m_OtherLightmapper", &F::m_OtherLightmapper, sr::kFieldPrivate)
        .Field("m_RendererProbes", &F::m_RendererProbes, sr::kFieldPrivate)
        .Field("m_ParticleSystemInstancing", &F::m_ParticleSystemInstancing, sr::kFieldPrivate)
        .Field("m_OverridesEnvironmentLighting", &F::m_OverridesEnvironmentLighting, sr::kFieldPrivate)
        .Field("m_RendererPriority", &F::m_RendererPriority, sr::kFieldPrivate)
        .StaticField("s_Active", &F::s_Active, sr::kFieldPrivate)
        .Method<&F::get_active>("get_active")
        .Method<&F::set_active>("set_active", {"value"})
        .Method<&F::get_defaultMixedLightingModes>("get_defaultMixedLightingModes")
        .Method<&F::get_mixedLightingModes>("get_mixedLightingModes")
        .Method<&F::get_lightmapBakeTypes>("get_lightmapBakeTypes")
        .Method<&F::get_lightmapsModes>("get_lightmapsModes")
        .Method<&F::IsMixedLightingModeSupported>("IsMixedLightingModeSupported", {"mixedMode"}, sr::kMethodPrivate)
        .Method<&F::IsLightmapBakeTypeSupported>("IsLightmapBakeTypeSupported", {"bakeType"}, sr::kMethodPrivate)
        .Method<&F::FallbackMixedLightingModeByRef>("FallbackMixedLightingModeByRef", {"fallbackModePtr"}, sr::kMethodPrivate)
        .Method<&F::IsMixedLightingModeSupportedByRef>("IsMixedLightingModeSupportedByRef", {"mixedMode", "isSupportedPtr"},
            sr::kMethodPrivate)
        .Method<&F::IsLightmapBakeTypeSupportedByRef>("IsLightmapBakeTypeSupportedByRef", {"bakeType", "isSupportedPtr"},
            sr::kMethodPrivate)
        .Method<&F::IsLightmapsModeSupportedByRef>("IsLightmapsModeSupportedByRef", {"lightmapsMode", "isSupportedPtr"},
            sr::kMethodPrivate)
        .ClassConstructor<&F::StaticConstructor>();
    sr::DefineValueType<CullingViewParameters>(image, ns, "CullingViewParameters")
        .Field("m_A", &CullingViewParameters::m_A, sr::kFieldPrivate)
        .Field("m_V", &CullingViewParameters::m_V, sr::kFieldPrivate)
        .Field("m_F1", &CullingViewParameters::m_F1, sr::kFieldPrivate)
        .Field("m_F2", &CullingViewParameters::m_F2, sr::kFieldPrivate)
        .Field("m_B", &CullingViewParameters::m_B, sr::kFieldPrivate)
        .Method<&CullingViewParameters::GetHashCode>("GetHashCode");
    sr::DefineValueType<BatchRendererCullingOutput>(image, ns, "BatchRendererCullingOutput");
    sr::DefineValueType<BatchVisibility>(image, ns, "BatchVisibility")
        .Field("offset", &BatchVisibility::offset)
        .Field("instancesCount", &BatchVisibility::instancesCount)
        .Field("visibleCount", &BatchVisibility::visibleCount);
    // Registered by name and type alone; its fields are not exposed through this table.
    sr::DefineValueType<BatchCullingContext>(image, ns, "BatchCullingContext");
    sr::DefineValueType<CullingJobHandle>(image, ns, "CullingJobHandle");
    using G = BatchRendererGroup;
    sr::DefineClass<G, System::Object>(image, ns, "BatchRendererGroup")
        .Field("m_GroupHandle", &G::m_GroupHandle, sr::kFieldPrivate)
        .Field("m_PerformCulling", &G::m_PerformCulling, sr::kFieldPrivate)
        .Method<&G::InvokeOnPerformCulling>("InvokeOnPerformCulling", {"group", "context", "lodParameters"}, sr::kMethodPrivate);
    // Nested in BatchRendererGroup on the script side, as in C++. The Invoke signature has to stay
    // in step with the call in InvokeOnPerformCulling.
    sr::DefineClass<G::OnPerformCulling, System::MulticastDelegate>(image, ns, "OnPerformCulling")
        .NestedIn<G>()
        .Method<&G::OnPerformCulling::Invoke>("Invoke", {"rendererGroup", "cullingContext"});
    sr::DefineClass<GraphicsSettings, System::Object>(image, ns, "GraphicsSettings")
        .Method<&GraphicsSettings::get_lightsUseLinearIntensity>("get_lightsUseLinearIntensity");
}
}
