/*
 * Loads and stores the project-wide graphics settings and passes the ones that affect lights and
 * halos on to them. The class hooks at the top create the render and halo managers and install two
 * callbacks, so the light colour and halo refreshes below depend on them having run. Serialized
 * data passes through the Transfer templates, whose order of calls is the stored layout;
 * AwakeFromLoad then pushes the result out. Several instances may exist, but just the one in the
 * manager slot hands its intensity flag and halo shader on.
 */
#include "Runtime/Graphics/GraphicsSettings.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Shaders/GpuPrograms/ShaderVariantCollection.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
// Null until the class hook installs a function; while it is null, RecalculateAllLightColors
// returns without touching a light.
LightColorRecalculator s_LightColorRecalculator = nullptr;

// The stored order of the built-in records differs from the in-memory one
// (depth normals before motion vectors).
struct StoredBuiltin
{
    // Slot in m_Builtin, which can differ from the row's position in the table.
    int index;
    const char* name;
};
// Transfer walks the rows from top to bottom, so their order is the stored order. The fifth row,
// for example, writes slot 5 (kDepthNormals) although slot 4 holds the motion vectors. Moving a
// row changes the data layout.
const StoredBuiltin kStoredBuiltins[GraphicsSettings::kBuiltinRecordCount] = {
    {GraphicsSettings::kDeferred, "m_Deferred"},
    {GraphicsSettings::kDeferredReflections, "m_DeferredReflections"},
    {GraphicsSettings::kScreenSpaceShadows, "m_ScreenSpaceShadows"},
    {GraphicsSettings::kLegacyDeferred, "m_LegacyDeferred"},
    {GraphicsSettings::kDepthNormals, "m_DepthNormals"},
    {GraphicsSettings::kMotionVectors, "m_MotionVectors"},
    {GraphicsSettings::kLightHalo, "m_LightHalo"},
    {GraphicsSettings::kLensFlare, "m_LensFlare"},
};

const uint32_t kTransparencySortAxisMetaFlags = 0x200000;

// The cast is unchecked and relies on the object being a Light. RecalculateAllLightColors meets
// this by collecting objects through the light type record.
void RecalculateLightColor(Object& light, bool linearIntensity)
{
    static_cast<Light&>(light).UpdateFinalColor(linearIntensity);
}

// Render settings changed their halo or flare values (0 both, 1 halos, 2
// flares): every light rebuilds what changed. Flares are the lens flare module's.
void RefreshLightHalos(int what)
{
    // A value of 2 concerns flares alone, so there is no halo to rebuild.
    if (what != 0 && what != 1)
        return;
    if (LightManager* lights = GetLightManagerPtr())
        lights->ForEachLight([](Light& light) { light.SetupHalo(); });
}

// The managers are created before the callbacks are installed. CleanupGraphicsSettingsClass goes
// the other way round: callbacks first, then the halo manager, then the render manager.
void InitializeGraphicsSettingsClass()
{
    InitializeRenderManager();
    CreateHaloManager();
    SetLightColorRecalculator(&RecalculateLightColor);
    SetRefreshLightHalosAndFlaresFunction(&RefreshLightHalos);
}

void CleanupGraphicsSettingsClass()
{
    // Removed only if it is still the function installed above; a recalculator set by other code
    // since then stays in place.
    if (s_LightColorRecalculator == &RecalculateLightColor)
        SetLightColorRecalculator(nullptr);
    SetRefreshLightHalosAndFlaresFunction(nullptr);
    DestroyHaloManager();
    CleanupRenderManager();
}
}

template<class TransferFunction>
void BuiltinShaderSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Mode, "m_Mode");
    transfer.Transfer(m_Shader, "m_Shader");
}

template<class TransferFunction>
void TierGraphicsSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(renderingPath, "renderingPath");
    transfer.Transfer(hdrMode, "hdrMode");
    transfer.Transfer(realtimeGICPUUsage, "realtimeGICPUUsage");
    transfer.Transfer(useCascadedShadowMaps, "useCascadedShadowMaps");
    transfer.Transfer(prefer32BitShadowMaps, "prefer32BitShadowMaps");
    transfer.Transfer(enableLPPV, "enableLPPV");
    transfer.Transfer(useHDR, "useHDR");
    // Closes the run of four bools, so that what follows starts on an aligned position even if a
    // flag is added.
    transfer.Align();
}

template<class TransferFunction>
void ShaderDefineBits::Transfer(TransferFunction& transfer)
{
    // Always one word: a stored array of another length keeps only its first word.
    dynamic_array<uint32_t> words(kMemTempAlloc);
    // Pushed first so that writing emits an array of one element. On reading, the transfer
    // replaces the content: a stored {5, 9} gives 5, and an empty array gives 0.
    words.push_back(bits);
    transfer.TransferSTLStyleArray(words);
    if constexpr (TransferFunction::IsReading())
        bits = words.empty() ? 0u : words[0];
    transfer.Align();
}

template<class TransferFunction>
void PlatformShaderDefines::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(shaderPlatform, "shaderPlatform");
    // The array counts from 0 but the stored names count from 1, so defines_Tier[0] is
    // "defines_Tier1".
    transfer.Transfer(defines_Tier[0], "defines_Tier1");
    transfer.Transfer(defines_Tier[1], "defines_Tier2");
    transfer.Transfer(defines_Tier[2], "defines_Tier3");
    transfer.Align();
}

// Lists the members that have no default of their own; the built-in records and tier settings get
// theirs from the initializers in their structs.
GraphicsSettings::GraphicsSettings(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_AlwaysIncludedShaders(kMemRenderer), m_PreloadedShaders(kMemRenderer),
      m_ShaderDefinesPerShaderCompiler(kMemDynamicArray), m_TransparencySortMode(0),
      m_TransparencySortAxis(0.0f, 0.0f, 1.0f), m_LightsUseLinearIntensity(false),
      m_LightsUseColorTemperature(false), m_RealtimeRectangleLights(false)
{
}

GraphicsSettings::~GraphicsSettings() = default;

// Restores defaults for part of the state. The built-in records get their mode back but keep their
// shader references, and the always included shaders, sprite material, render pipeline and shader
// defines are left as they are.
void GraphicsSettings::ResetFromContext()
{
    for (BuiltinShaderSettings& b : m_Builtin)
        b.m_Mode = 1;
    m_PreloadedShaders.clear();
    for (TierGraphicsSettings& tier : m_TierSettings)
        tier = TierGraphicsSettings();
    m_TransparencySortMode = 0;
    m_TransparencySortAxis = Vector3f(0.0f, 0.0f, 1.0f);
    m_LightsUseLinearIntensity = false;
    m_LightsUseColorTemperature = false;
    m_RealtimeRectangleLights = false;
}

// Translates the public kind into a slot, because the two numberings differ: kind 2 (legacy
// deferred) is slot 3, kind 3 (screen space shadows) is slot 2. Indexing m_Builtin directly with a
// kind would pick the wrong record.
BuiltinShaderSettings& GraphicsSettings::GetBuiltinShaderSettings(int kind)
{
    switch (kind)
    {
    case kBuiltinShaderDeferredReflections: return m_Builtin[kDeferredReflections];
    case kBuiltinShaderLegacyDeferred: return m_Builtin[kLegacyDeferred];
    case kBuiltinShaderScreenSpaceShadows: return m_Builtin[kScreenSpaceShadows];
    case kBuiltinShaderDepthNormals: return m_Builtin[kDepthNormals];
    case kBuiltinShaderMotionVectors: return m_Builtin[kMotionVectors];
    case kBuiltinShaderLightHalo: return m_Builtin[kLightHalo];
    case kBuiltinShaderLensFlare: return m_Builtin[kLensFlare];
    default: return m_Builtin[kDeferred];
    }
}

// Does not look at m_Mode, so whether the feature is switched on is for the caller to check.
Shader* GraphicsSettings::EnsureBuiltinShaderMaterial(BuiltinShaderSettings& settings, Material*& cached,
    int minimumPasses)
{
    Shader* shader = settings.m_Shader;
    if (shader == nullptr)
        return nullptr;
    const ShaderImpl* impl = shader->GetShaderImpl();
    const int active = shader->GetActiveSubShaderIndex();
    // The negative test has to come before the cast to size_t, which would turn -1 into a huge
    // index. Passes are counted in the active subshader, not over the whole shader.
    if (impl == nullptr || impl->subShaders.empty() || active < 0 || size_t(active) >= impl->subShaders.size()
        || int(impl->subShaders[size_t(active)].passes.size()) < minimumPasses)
    {
        ErrorStringObject(FormatText("This custom render path shader needs to have at least %i passes.", minimumPasses),
            shader);
        return nullptr;
    }
    // An existing material is re-pointed rather than replaced, so pointers to it stay valid when
    // the settings name another shader.
    if (cached != nullptr)
    {
        if (cached->GetShader() != shader)
            cached->SetShader(shader);
    }
    else
    {
        cached = Material::CreateMaterial(shader, 61);
    }
    return shader;
}

TierGraphicsSettings& GraphicsSettings::GetActiveTierSettings()
{
    // GetTierSettings clamps the index, so an active tier of 5 would give the third record.
    return GetTierSettings(GetGraphicsCaps().activeTier);
}

void GraphicsSettings::WarmUpPreloadedShaders()
{
    // Entries whose reference does not resolve to a collection are skipped.
    for (const PPtr<ShaderVariantCollection>& entry : m_PreloadedShaders)
        if (ShaderVariantCollection* collection = entry)
            collection->WarmUp(false);
}

// Copies the first entry for the running platform into m_CurrentPlatformDefines. A later duplicate
// is ignored, and without a match the earlier copy stays; the returned platform does not tell
// these cases apart.
int32_t GraphicsSettings::SelectPlatformShaderDefines()
{
    const int32_t platform = HasMainGfxDevice()
        ? int32_t(GetShaderCompilerPlatform(MainGfxDevice().GetRenderer())) : int32_t(kShaderCompilerPlatformNone);
    for (const PlatformShaderDefines& entry : m_ShaderDefinesPerShaderCompiler)
    {
        if (entry.shaderPlatform == platform)
        {
            m_CurrentPlatformDefines = entry;
            break;
        }
    }
    return platform;
}

int32_t GraphicsSettings::GetDefaultSpriteMaterial(bool none) const
{
    // No scriptable pipeline supplies a 2D material in this system.
    return none ? 0 : m_SpritesDefaultMaterial.GetInstanceID();
}

// Reads into a copy so that a changed flag can be noticed. With the flag at false, a stored true
// sets it and recalculates the lights, while a stored false or an absent field does nothing. A
// change of the colour temperature flag also recalculates, still passing the linear intensity
// flag.
template<class TransferFunction>
void GraphicsSettings::TransferLightFlag(TransferFunction& transfer, bool& flag, const char* name)
{
    bool value = flag;
    transfer.Transfer(value, name);
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.DidReadLastProperty() && value != flag)
        {
            flag = value;
            ApplyLightsUseLinearIntensity();
            RecalculateAllLightColors(m_LightsUseLinearIntensity);
        }
    }
}

template<class TransferFunction>
void GraphicsSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Compiled in just for transfer types that offer DeclareVersion; the version test at the end
    // is guarded the same way.
    if constexpr (requires { transfer.DeclareVersion(12); })
        transfer.DeclareVersion(12);
    // Remapping is concerned with references, so the modes and the stored order are bypassed for
    // the built-in records. The fields after this branch are shared by both paths.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // References in their in-memory order.
        for (BuiltinShaderSettings& b : m_Builtin)
            transfer.Transfer(b.m_Shader, "m_Shader");
    }
    else
    {
        for (const StoredBuiltin& stored : kStoredBuiltins)
            transfer.Transfer(m_Builtin[stored.index], stored.name);
    }
    transfer.Transfer(m_AlwaysIncludedShaders, "m_AlwaysIncludedShaders");
    transfer.Align();
    transfer.Transfer(m_PreloadedShaders, "m_PreloadedShaders");
    transfer.Align();
    transfer.Transfer(m_SpritesDefaultMaterial, "m_SpritesDefaultMaterial");
    transfer.Transfer(m_CustomRenderPipeline, "m_CustomRenderPipeline");
    transfer.Transfer(m_TransparencySortMode, "m_TransparencySortMode");
    transfer.Transfer(m_TransparencySortAxis, "m_TransparencySortAxis", kTransparencySortAxisMetaFlags);
    transfer.Transfer(m_TierSettings[0], "m_TierSettings_Tier1");
    transfer.Transfer(m_TierSettings[1], "m_TierSettings_Tier2");
    transfer.Transfer(m_TierSettings[2], "m_TierSettings_Tier3");
    transfer.Transfer(m_ShaderDefinesPerShaderCompiler, "m_ShaderDefinesPerShaderCompiler");
    transfer.Align();
    TransferLightFlag(transfer, m_LightsUseLinearIntensity, "m_LightsUseLinearIntensity");
    TransferLightFlag(transfer, m_LightsUseColorTemperature, "m_LightsUseColorTemperature");
    if constexpr (requires { transfer.StoredVersionAtMost(10); })
    {
        // Has to follow the two flag transfers, since it overrides what they read: data of version
        // 10 ends with both flags off, data of version 11 keeps its values. For the settings in
        // use, AwakeFromLoad then brings the lights' intensity mode in line.
        if (transfer.StoredVersionAtMost(10))
        {
            m_LightsUseLinearIntensity = false;
            m_LightsUseColorTemperature = false;
        }
    }
}

IMPLEMENT_OBJECT_CLASS(GraphicsSettings, kClassGraphicsSettings)
IMPLEMENT_OBJECT_SERIALIZE(GraphicsSettings)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassGraphicsSettings, &InitializeGraphicsSettingsClass, nullptr,
    &CleanupGraphicsSettingsClass)

void GraphicsSettings::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void GraphicsSettings::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

GraphicsSettings* GetGraphicsSettingsPtr()
{
    // The type is checked before the cast; an empty slot or a manager of another type gives null.
    Object* manager = ManagerInstanceAtOrNull(kGraphicsSettings);
    return manager != nullptr && manager->Is(GraphicsSettings::GetTypeStatic())
        ? static_cast<GraphicsSettings*>(manager) : nullptr;
}

GraphicsSettings& GetGraphicsSettings()
{
    // Dereferenced without a test, so the manager must already be in its slot. Code that may run
    // earlier has to use GetGraphicsSettingsPtr.
    return *GetGraphicsSettingsPtr();
}

void GraphicsSettings::ApplyLightsUseLinearIntensity()
{
    // Only the settings in use decide how every light's colour is computed.
    if (GetGraphicsSettingsPtr() == this)
        Light::SetLightsUseLinearIntensity(m_LightsUseLinearIntensity);
}

void GraphicsSettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (GetGraphicsSettingsPtr() != this)
        return;
    // Compares with the flag the lights currently use, so a load that changes nothing spares the
    // walk over all lights.
    if (Light::GetLightsUseLinearIntensity() != m_LightsUseLinearIntensity)
    {
        ApplyLightsUseLinearIntensity();
        RecalculateAllLightColors(m_LightsUseLinearIntensity);
    }
    // Done even when the intensity flag is unchanged, because the halo shader may have changed by
    // itself.
    if (HaloManager* halos = GetHaloManagerPtr())
        halos->SetHaloShader(m_Builtin[kLightHalo].m_Shader);
}

LightColorRecalculator GetLightColorRecalculator()
{
    return s_LightColorRecalculator;
}

void SetLightColorRecalculator(LightColorRecalculator recalculator)
{
    s_LightColorRecalculator = recalculator;
}

void RecalculateAllLightColors(bool linearIntensity)
{
    const TypeRecord* lightType = FindTypeRecordByClassID(kClassLight);
    // Tested before collecting, so that nothing is gathered when no function could process it.
    if (s_LightColorRecalculator == nullptr || lightType == nullptr)
        return;
    dynamic_array<Object*> lights(kMemTempAlloc);
    Object::CollectObjectsOfType(lightType, lights, false);
    for (Object* light : lights)
        s_LightColorRecalculator(*light, linearIntensity);
}
