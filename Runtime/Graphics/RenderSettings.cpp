/*
 * Turns the stored lighting settings (fog, ambient light, halos, reflections) into global shader
 * properties, device vectors and fog keywords. ApplyRenderSettings is the main path: it runs when
 * the active instance loads and when the active scene changes, then calls the update methods in
 * turn. The ambient colours and the indirect specular colour reach the device separately, through
 * SetupAmbientGlobals, which reads what UpdateIndirectSpecularColor last computed. Light refresh,
 * default reflection and sun search go through function pointers that other code installs.
 * Transfer reads and writes the fields and upgrades older data step by step.
 */
#include "Runtime/Graphics/RenderSettings.h"

#include "Runtime/Camera/Light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/CubemapSphericalHarmonics.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// These three hooks stay null until their setters at the end of the file are called, so each use
// tests for null first.
RefreshLightHalosAndFlaresFunction s_RefreshHalos = nullptr;
DefaultReflectionFunction s_SetDefaultReflection = nullptr;
FindBrightestDirectionalLightFunction s_FindBrightest = nullptr;

float GammaToLinear(float v)
{
    return GammaToLinearSpaceChannel(v);
}

ColorRGBAf GammaToLinearRGB(const ColorRGBAf& c)
{
    return ColorRGBAf(GammaToLinear(c.r), GammaToLinear(c.g), GammaToLinear(c.b), c.a);
}

// The value 1 selects linear space; with another value, colours go to the shaders as they are
// stored.
bool LinearColorSpace()
{
    return GetActiveColorSpace() == 1;
}

// In linear colour space r, g, b are linearised; alpha never is.
Vector4f ToActiveSpace(const ColorRGBAf& c)
{
    const ColorRGBAf out = LinearColorSpace() ? GammaToLinearRGB(c) : c;
    return Vector4f(out.r, out.g, out.b, out.a);
}

// A null texture binds ID 0, which is how HandleAllObjectsUnloaded detaches a global from a
// texture that no longer exists.
void SetGlobalTexture(ShaderPropertySheet& sheet, const char* name, Texture* texture)
{
    sheet.SetTextureID(FastPropertyName(name), texture != nullptr ? texture->GetTextureID() : 0,
        texture != nullptr ? int32_t(texture->GetDimension()) : 2, 0);
}

Texture2D* BuiltinSpotCookie()
{
    // Quietly: the built-in resources of a build may ship without the default cookie.
    const int32_t id = BuiltinResourcesInstance().GetResourceInstanceID(Texture2D::GetTypeStatic(), "Soft.psd");
    // ID 0 means the resource was not found. The type test guards the cast, so callers get either
    // a real Texture2D or null.
    Object* object = id != 0 ? DereferencePPtr(id) : nullptr;
    return object != nullptr && object->Is<Texture2D>() ? static_cast<Texture2D*>(object) : nullptr;
}

uint8_t ToByte(float v)
{
    // A stored NaN reads as black, like anything at or below 0.
    if (!(v > 0.0f))
        return 0;
    // Limiting to 1 before scaling keeps the result within a byte: 1.0 gives 255.5, cut to 255.
    // Adding 0.5 rounds to nearest, so 0.212 gives 54.56 and is stored as 54.
    return uint8_t(std::min(v, 1.0f) * 255.0f + 0.5f);
}

// Both scene arguments are ignored; the settings to apply are whichever ones the manager slot
// holds at the time of the call.
void HandleActiveSceneChanged(SedgeScene*, SedgeScene*)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->ApplyRenderSettings();
}

// UnloadAllObjects has destroyed every object, the generated textures among
// them: their references go, and the globals bound to them are unbound, so that
// a later start-up in the same process reads no freed texture.
void HandleAllObjectsUnloaded()
{
    // The four names below are the ones ApplyGeneratedTextures binds. A generated texture bound
    // there under a new name has to be added to this list too.
    ClearGeneratedTextures();
    ShaderPropertySheet& sheet = GlobalShaderPassContext->properties;
    for (const char* name : {"_LightTextureB0", "_LightTexture0", "_ShadowMapTexture", "_HaloFalloff"})
        SetGlobalTexture(sheet, name, nullptr);
}

void InitializeRenderSettingsClass()
{
    // The second name of each pair is the one Transfer asks for, so data saved under the first
    // name still finds its field.
    RegisterFieldRename("RenderSettings", "m_Ambient", "m_AmbientLight");
    RegisterFieldRename("RenderSettings", "m_AmbientSkyboxAmount", "m_AmbientIntensity");
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    // Testing for an existing registration keeps each handler in its list once, even if this
    // initialisation runs again.
    if (!callbacks.activeSceneChanged.IsRegistered(&HandleActiveSceneChanged))
        callbacks.activeSceneChanged.Register(&HandleActiveSceneChanged);
    if (!callbacks.afterCleanupObjects.IsRegistered(&HandleAllObjectsUnloaded))
        callbacks.afterCleanupObjects.Register(&HandleAllObjectsUnloaded);
}

void CleanupRenderSettingsClass()
{
    GetGlobalCallbacks().activeSceneChanged.Unregister(&HandleActiveSceneChanged);
    GetGlobalCallbacks().afterCleanupObjects.Unregister(&HandleAllObjectsUnloaded);
}
}

// Encodes a linear value with the sRGB curve: a straight line near 0, a power curve up to 1. For
// example 0.002 gives about 0.026 and 0.5 gives about 0.735. Negative input gives 0.
float RenderSettingsLinearToGamma(float v)
{
    if (v <= 0.0f)
        return 0.0f;
    if (v <= 0.0031308f)
        return v * 12.92f;
    if (v < 1.0f)
        return 1.055f * std::pow(v, 0.4166667f) - 0.055f;
    if (v == 1.0f)
        return 1.0f;
    // Values above 1 are not clamped but follow a plain power, so intensities can pass through:
    // 2.0 gives about 1.37. The curve joins up at 1, where the power is also 1.
    return std::pow(v, 0.45454547f);
}

// These defaults are repeated in Reset, so a changed default has to be changed in both places. The
// spot cookie is not looked up here; ApplyRenderSettings fills it in if it is still missing.
RenderSettings::RenderSettings(MemLabelId label, ObjectCreationMode mode)
    : LevelGameManager(label, mode), m_Fog(false), m_FogColor(0.5f, 0.5f, 0.5f, 1.0f), m_FogMode(kFogExp2),
      m_FogDensity(0.01f), m_LinearFogStart(0.0f), m_LinearFogEnd(300.0f),
      m_AmbientSkyColor(0.212f, 0.227f, 0.259f, 1.0f), m_AmbientEquatorColor(0.114f, 0.125f, 0.133f, 1.0f),
      m_AmbientGroundColor(0.047f, 0.043f, 0.035f, 1.0f), m_AmbientIntensity(1.0f), m_AmbientMode(kAmbientSkybox),
      m_SubtractiveShadowColor(0.42f, 0.478f, 0.627f, 1.0f), m_HaloStrength(0.5f), m_FlareStrength(1.0f),
      m_FlareFadeSpeed(3.0f), m_DefaultReflectionMode(0), m_DefaultReflectionResolution(128), m_ReflectionBounces(1),
      m_ReflectionIntensity(1.0f), m_IndirectSpecularColor(0.0f, 0.0f, 0.0f, 1.0f), m_UseRadianceAmbientProbe(false)
{
    m_AmbientProbe.SetZero();
    m_AmbientProbeInUse.SetZero();
}

void RenderSettings::Reset()
{
    Super::Reset();
    m_Fog = false;
    m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    m_FogMode = kFogExp2;
    m_FogDensity = 0.01f;
    m_LinearFogStart = 0.0f;
    m_LinearFogEnd = 300.0f;
    m_AmbientSkyColor = ColorRGBAf(0.212f, 0.227f, 0.259f, 1.0f);
    m_AmbientEquatorColor = ColorRGBAf(0.114f, 0.125f, 0.133f, 1.0f);
    m_AmbientGroundColor = ColorRGBAf(0.047f, 0.043f, 0.035f, 1.0f);
    m_AmbientIntensity = 1.0f;
    m_AmbientMode = kAmbientSkybox;
    m_SubtractiveShadowColor = ColorRGBAf(0.42f, 0.478f, 0.627f, 1.0f);
    m_SkyboxMaterial = PPtr<Material>();
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_FlareFadeSpeed = 3.0f;
    m_HaloTexture = PPtr<Texture2D>();
    // If the built-in cookie cannot be found this stores a null reference, and ApplyRenderSettings
    // tries the lookup again.
    m_SpotCookie = PPtr<Texture2D>(BuiltinSpotCookie());
    m_DefaultReflectionMode = 0;
    m_DefaultReflectionResolution = 128;
    m_ReflectionBounces = 1;
    m_ReflectionIntensity = 1.0f;
    m_CustomReflection = PPtr<Cubemap>();
    m_IndirectSpecularColor = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);
    m_UseRadianceAmbientProbe = false;
}

// Rounds to the nearest power of two from 16 to 2048, with ties going up. For 100 the neighbours
// are 64 and 128, at distances 36 and 28, so the result is 128; 90 gives 64, and the midpoint 96
// gives 128.
int32_t RoundReflectionResolution(int32_t resolution)
{
    if (resolution <= 16)
        return 16;
    if (resolution >= 2048)
        return 2048;
    int32_t lower = 16;
    // Ends with lower <= resolution < 2 * lower. The early returns keep resolution between 17 and
    // 2047, so the doubling cannot overflow.
    while (lower * 2 <= resolution)
        lower *= 2;
    const int32_t upper = lower * 2;
    const int32_t rounded = resolution - lower >= upper - resolution ? upper : lower;
    return std::min(std::max(rounded, 16), 2048);
}

// Brings loaded or edited values into the ranges the rest of the code expects: density and halo
// strength 0 to 1, bounces 1 to 5, and a power of two for the reflection resolution.
void RenderSettings::CheckConsistency()
{
    Super::CheckConsistency();
    m_FogDensity = std::min(std::max(m_FogDensity, 0.0f), 1.0f);
    m_HaloStrength = std::min(std::max(m_HaloStrength, 0.0f), 1.0f);
    m_DefaultReflectionResolution = RoundReflectionResolution(m_DefaultReflectionResolution);
    // A reversed range is opened to a tiny one: start 50 and end 20 become 50 and 50.01. Equal
    // values are left alone, as UpdateFogGlobals copes with an empty range.
    if (m_LinearFogEnd < m_LinearFogStart)
        m_LinearFogEnd = m_LinearFogStart + 0.01f;
    m_ReflectionBounces = std::min(std::max(m_ReflectionBounces, 1), 5);
}

void RenderSettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Settings that are not the active instance must not touch the global shader state when they
    // load; HandleActiveSceneChanged applies whichever settings are active after a scene switch.
    if (int(mode) == 0 && IsActiveInstance())
        ApplyRenderSettings();
}

// Active means being the very object in the manager slot, so at most one instance passes this test
// at a time.
bool RenderSettings::IsActiveInstance() const
{
    return ManagerInstanceAtOrNull(kRenderSettings) == this;
}

// Returns null when the slot is empty or holds an object of another type, so callers have to test
// the result.
RenderSettings* GetRenderSettings()
{
    Object* manager = ManagerInstanceAtOrNull(kRenderSettings);
    return manager != nullptr && manager->Is<RenderSettings>() ? static_cast<RenderSettings*>(manager) : nullptr;
}

Material* RenderSettings::GetSkyboxMaterial() const
{
    return m_SkyboxMaterial;
}

int32_t RenderSettings::GetSunInstanceID(uint64_t sceneCullingMask) const
{
    // An assigned sun wins only while its object is in memory. Otherwise the search hook chooses a
    // light using the culling mask, and 0 means there is no sun.
    if (m_Sun.instanceID != 0 && Object::IDToPointer(m_Sun.instanceID) != nullptr)
        return m_Sun.instanceID;
    return s_FindBrightest != nullptr ? s_FindBrightest(sceneCullingMask) : 0;
}

Texture2D* RenderSettings::GetSpotCookie()
{
    return m_SpotCookie;
}

void RenderSettings::ApplyRenderSettings()
{
    if (!IsActiveInstance())
        return;
    ApplyGeneratedTextures();
    ShaderPropertySheet& sheet = GlobalShaderPassContext->properties;
    // Gives the per-light properties defined starting values, with a light colour of zero, so a
    // shader that reads them before a light has set them adds no light.
    sheet.SetFloat(FastPropertyName("_LightAsQuad"), 0, 0.0f);
    sheet.SetVector(FastPropertyName("_LightPos"), Vector4f(0.0f, 0.0f, 0.0f, 1.0f), 0);
    sheet.SetVector(FastPropertyName("_LightDir"), Vector4f(0.0f, 0.0f, 1.0f, 0.0f), 0);
    sheet.SetVector(FastPropertyName("_LightColor"), Vector4f(0.0f, 0.0f, 0.0f, 0.0f), 0);
    sheet.SetVector(FastPropertyName("sedge_Lightmap_HDR"), Vector4f(0.0f, 0.0f, 0.0f, 0.0f), 0);
    sheet.SetVector(FastPropertyName("sedge_DynamicLightmap_HDR"), Vector4f(0.0f, 0.0f, 0.0f, 0.0f), 0);
    // Covers settings that were never reset or whose cookie reference no longer resolves. A failed
    // lookup leaves it null and is repeated on the next call.
    if (m_SpotCookie.Get() == nullptr)
        m_SpotCookie = PPtr<Texture2D>(BuiltinSpotCookie());
    // Fills m_AmbientProbeInUse on the CPU side; nothing is sent to the device by this step.
    UpdateAmbientProbe();
    UpdateFogGlobals();
    RefreshLightHalosAndFlares(0);
    UpdateDefaultReflection();
    UpdateIndirectSpecularColor();
}

void RenderSettings::ApplyGeneratedTextures()
{
    if (!IsActiveInstance())
        return;
    ShaderPropertySheet& sheet = GlobalShaderPassContext->properties;
    SetGlobalTexture(sheet, "_LightTextureB0", GetAttenuationTexture());
    SetGlobalTexture(sheet, "_LightTexture0", GetWhiteTexture());
    SetGlobalTexture(sheet, "_ShadowMapTexture", GetWhiteTexture());
    UpdateHaloFalloffTexture();
}

// Rebuilds the probe in use from one of three sources: the stored probe scaled by intensity, the
// stored probe as it is, or the ambient colours. Skybox mode without a skybox material falls
// through to the colours and ends as flat sky colour.
void RenderSettings::UpdateAmbientProbe()
{
    SphericalHarmonicsL2& probe = m_AmbientProbeInUse;
    if (m_AmbientMode == kAmbientSkybox && m_SkyboxMaterial.Get() != nullptr)
    {
        // AddWeighted accumulates, so the previous contents must be cleared first. The intensity
        // is stored gamma encoded and is linearised here before it scales the probe.
        probe.SetZero();
        probe.AddWeighted(m_AmbientProbe, GammaToLinear(m_AmbientIntensity));
        return;
    }
    if (m_AmbientMode == kAmbientCustom)
    {
        // A custom probe is taken unscaled; m_AmbientIntensity has no effect in this mode.
        probe = m_AmbientProbe;
        return;
    }
    // The probe is built from linear colours whatever the active colour space, unlike the vectors
    // sent by SetupAmbientGlobals, which follow that space.
    const ColorRGBAf sky = GammaToLinearRGB(m_AmbientSkyColor);
    const ColorRGBAf equator = GammaToLinearRGB(m_AmbientEquatorColor);
    const ColorRGBAf ground = GammaToLinearRGB(m_AmbientGroundColor);
    probe.SetZero();
    const bool trilight = m_AmbientMode == kAmbientTrilight || m_AmbientMode == 2;
    if (!trilight)
    {
        probe.AddAmbient(sky);
        return;
    }
    // Starts from the equator colour in all directions and adds light from above and below that
    // carries only the difference to it. A difference may be negative: with the default colours
    // the ground is darker than the equator, so the light from below subtracts.
    if (m_UseRadianceAmbientProbe)
    {
        probe.AddAmbient(equator);
        probe.AddDirectionalLight(Vector3f(0.0f, 1.0f, 0.0f), ColorRGBAf(sky.r - equator.r, sky.g - equator.g,
            sky.b - equator.b, sky.a - equator.a));
        probe.AddDirectionalLight(Vector3f(0.0f, -1.0f, 0.0f), ColorRGBAf(ground.r - equator.r,
            ground.g - equator.g, ground.b - equator.b, ground.a - equator.a));
        return;
    }
    // Six 2 x 2 faces (+X, -X, +Y, -Y, +Z, -Z) in 8-bit ARGB, projected into the probe.
    const ColorRGBAf faceColors[6] = {equator, equator, sky, ground, equator, equator};
    // Per face: the two axes spanning it and the face centre (the face's view axis negated).
    const Vector3f axes[6][3] = {
        {Vector3f(0, 0, -1), Vector3f(0, -1, 0), Vector3f(1, 0, 0)},
        {Vector3f(0, 0, 1), Vector3f(0, -1, 0), Vector3f(-1, 0, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, 1, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, -1, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1)},
        {Vector3f(-1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, -1)},
    };
    for (int face = 0; face < 6; ++face)
    {
        uint8_t pixels[2 * 2 * 4];
        const ColorRGBAf& c = faceColors[face];
        // All four pixels of a face get the same colour. ToByte cuts channels at 1, so brighter
        // colours saturate on this path, while the radiance path above keeps them.
        for (int p = 0; p < 4; ++p)
        {
            pixels[p * 4 + 0] = ToByte(c.a);
            pixels[p * 4 + 1] = ToByte(c.r);
            pixels[p * 4 + 2] = ToByte(c.g);
            pixels[p * 4 + 3] = ToByte(c.b);
        }
        // The row size of 8 is two pixels of four bytes. The image refers to the local array, so
        // it has to be projected before the next face refills the pixels.
        ImageReference image(2, 2, 8, kTexFormatARGB32, pixels);
        AddCubeFaceToSH(probe, image, face, axes[face][0], axes[face][1], axes[face][2]);
    }
}

// Works out one set of fog values, then sends them to the device and selects the matching shader
// keyword. Without a device the vectors are skipped but the keywords are still updated.
void RenderSettings::UpdateFogGlobals()
{
    int32_t mode = 0;
    // With fog off these values remain: zero density and a far-away range, together with no fog
    // keyword.
    float start = 10000.0f, end = 20000.0f, density = 0.0f, k = 0.0f;
    if (m_Fog && m_FogMode != kFogDisabled)
    {
        mode = m_FogMode;
        start = m_LinearFogStart;
        end = m_LinearFogEnd;
        density = m_FogDensity;
        if (mode == kFogLinear)
        {
            // k is the inverse of the fog range, or 0 when the range is too small to divide by.
            // Start 0 and end 300 give k = 0.00333, so the last two parameters below are -0.00333
            // and 1; distance * -k + end * k then falls from 1 at distance 0 to 0 at distance 300.
            k = end - start;
            k = std::fabs(k) > 0.0001f ? 1.0f / k : 0.0f;
        }
    }
    if (HasMainGfxDevice())
    {
        GfxDevice& device = MainGfxDevice();
        SetBuiltinVector(device, "sedge_FogStart", Vector4f(start, start, start, start));
        SetBuiltinVector(device, "sedge_FogEnd", Vector4f(end, end, end, end));
        SetBuiltinVector(device, "sedge_FogDensity", Vector4f(density, density, density, density));
        if (mode == kFogLinear)
            SetBuiltinVector(device, "sedge_FogParams", Vector4f(density * 1.2011224f, density * 1.4426950f, -k,
                end * k));
        else
            SetBuiltinVector(device, "sedge_FogParams", Vector4f(density * 1.2011224f, density * 1.4426950f, 0.0f,
                0.0f));
        SetBuiltinVector(device, "sedge_FogColor", ToActiveSpace(m_FogColor));
    }
    ShaderKeywordSet& keywords = GlobalShaderPassContext->keywords;
    // Clearing all three first guarantees that at most one fog keyword is on afterwards, including
    // after a change of mode; a mode that matches none of them leaves all three off.
    keywords.Disable(kKeywordFogLinear);
    keywords.Disable(kKeywordFogExp);
    keywords.Disable(kKeywordFogExp2);
    if (mode == kFogLinear)
        keywords.Enable(kKeywordFogLinear);
    else if (mode == kFogExp)
        keywords.Enable(kKeywordFogExp);
    else if (mode == kFogExp2)
        keywords.Enable(kKeywordFogExp2);
}

// A halo texture assigned in the settings takes precedence over the generated one.
void RenderSettings::UpdateHaloFalloffTexture()
{
    Texture2D* halo = m_HaloTexture;
    SetGlobalTexture(GlobalShaderPassContext->properties, "_HaloFalloff", halo != nullptr ? halo : GetHaloTexture());
}

void RenderSettings::RefreshLightHalosAndFlares(int what)
{
    // The lights rebuild their halos with the strength of the settings in use.
    if (IsActiveInstance())
        Light::SetHaloStrength(m_HaloStrength);
    // Values outside 0 to 2 are dropped. The halo strength is set before the hook runs so that
    // halos rebuilt by it pick up the new value.
    if (what >= 0 && what <= 2 && s_RefreshHalos != nullptr)
        s_RefreshHalos(what);
}

void RenderSettings::UpdateDefaultReflection()
{
    if (!IsActiveInstance() || s_SetDefaultReflection == nullptr)
        return;
    // Mode 0 uses the cubemap generated from the skybox, other modes the custom one. The ID is
    // passed on without resolving the cubemap here.
    const int32_t cubemap = m_DefaultReflectionMode == 0 ? m_GeneratedSkyboxReflection.GetInstanceID()
                                                         : m_CustomReflection.GetInstanceID();
    s_SetDefaultReflection(cubemap, m_ReflectionIntensity);
}

// Overwrites the stored m_IndirectSpecularColor, so a loaded value lasts only until this runs.
// Without a skybox material the result is opaque black.
void RenderSettings::UpdateIndirectSpecularColor()
{
    if (m_SkyboxMaterial.Get() == nullptr)
    {
        m_IndirectSpecularColor = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    // The array holds nine coefficients per channel, so 0, 9 and 18 are the constant terms of red,
    // green and blue. They come from the stored probe, not the one in use, so the ambient mode and
    // ambient intensity do not affect this colour.
    const float* sh = m_AmbientProbe.sh;
    float rgb[3] = {sh[0] * m_ReflectionIntensity, sh[9] * m_ReflectionIntensity, sh[18] * m_ReflectionIntensity};
    // Coefficients are linear, so they are encoded only when the project renders in gamma space.
    if (!LinearColorSpace())
        for (float& v : rgb)
            v = RenderSettingsLinearToGamma(v);
    m_IndirectSpecularColor = ColorRGBAf(rgb[0], rgb[1], rgb[2], m_ReflectionIntensity);
}

// Halves all four components after the colour space conversion. In gamma space the default sky red
// of 0.212 gives 0.106, and alpha 1 gives 0.5.
Vector4f RenderSettings::GetLightModelAmbient() const
{
    const Vector4f c = ToActiveSpace(m_AmbientSkyColor);
    return Vector4f(c.x * 0.5f, c.y * 0.5f, c.z * 0.5f, c.w * 0.5f);
}

// Returns the colour exactly as stored, without the conversion that the shader vectors get.
Vector4f RenderSettings::GetAmbientSkyColor() const
{
    return Vector4f(m_AmbientSkyColor.r, m_AmbientSkyColor.g, m_AmbientSkyColor.b, m_AmbientSkyColor.a);
}

// Call this after UpdateIndirectSpecularColor, whose result it sends. Does nothing when there is
// no device.
void RenderSettings::SetupAmbientGlobals()
{
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    SetBuiltinVector(device, "glstate_lightmodel_ambient", GetLightModelAmbient());
    SetBuiltinVector(device, "sedge_AmbientSky", ToActiveSpace(m_AmbientSkyColor));
    SetBuiltinVector(device, "sedge_AmbientEquator", ToActiveSpace(m_AmbientEquatorColor));
    SetBuiltinVector(device, "sedge_AmbientGround", ToActiveSpace(m_AmbientGroundColor));
    const ColorRGBAf& specular = m_IndirectSpecularColor;
    // Sent without ToActiveSpace because this colour was already put into the active space when it
    // was computed; converting again would darken it.
    SetBuiltinVector(device, "sedge_IndirectSpecColor", Vector4f(specular.r, specular.g, specular.b, specular.a));
    SetBuiltinVector(device, "sedge_ShadowColor", ToActiveSpace(m_SubtractiveShadowColor));
}

void RenderSettings::SetUseFog(bool fog)
{
    m_Fog = fog;
    UpdateFogGlobals();
}

// Returns the fog amount, not the remaining visibility: density 0.01 at distance 100 gives 1 -
// e^-1, about 0.632. The second component is always 1.
Vector2f ComputeFogAmountExp2(float density, float distance)
{
    const float d = density * distance;
    return Vector2f(1.0f - std::exp(-(d * d)), 1.0f);
}

// The names and the order of the calls define the stored layout, so a change to them needs a new
// version and an upgrade step below.
template<class TransferFunction>
void RenderSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Checked at compile time, since not every transfer type has this function; the same method
    // serves them all.
    if constexpr (requires { transfer.DeclareVersion(9); })
        transfer.DeclareVersion(9);
    transfer.Transfer(m_Fog, "m_Fog");
    // The bool does not fill a whole alignment unit, so padding is needed before the colour that
    // follows.
    transfer.Align();
    transfer.Transfer(m_FogColor, "m_FogColor");
    transfer.Transfer(m_FogMode, "m_FogMode");
    transfer.Transfer(m_FogDensity, "m_FogDensity");
    transfer.Transfer(m_LinearFogStart, "m_LinearFogStart");
    transfer.Transfer(m_LinearFogEnd, "m_LinearFogEnd");
    transfer.Transfer(m_AmbientSkyColor, "m_AmbientSkyColor");
    transfer.Transfer(m_AmbientEquatorColor, "m_AmbientEquatorColor");
    transfer.Transfer(m_AmbientGroundColor, "m_AmbientGroundColor");
    transfer.Transfer(m_AmbientIntensity, "m_AmbientIntensity");
    transfer.Transfer(m_AmbientMode, "m_AmbientMode");
    transfer.Align();
    transfer.Transfer(m_SubtractiveShadowColor, "m_SubtractiveShadowColor");
    transfer.Transfer(m_SkyboxMaterial, "m_SkyboxMaterial");
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    transfer.Transfer(m_FlareStrength, "m_FlareStrength");
    transfer.Transfer(m_FlareFadeSpeed, "m_FlareFadeSpeed");
    transfer.Transfer(m_HaloTexture, "m_HaloTexture");
    transfer.Transfer(m_SpotCookie, "m_SpotCookie");
    transfer.Transfer(m_DefaultReflectionMode, "m_DefaultReflectionMode");
    transfer.Transfer(m_DefaultReflectionResolution, "m_DefaultReflectionResolution");
    transfer.Transfer(m_ReflectionBounces, "m_ReflectionBounces");
    transfer.Transfer(m_ReflectionIntensity, "m_ReflectionIntensity");
    transfer.Transfer(m_CustomReflection, "m_CustomReflection");
    transfer.Transfer(m_AmbientProbe, "m_AmbientProbe");
    transfer.Transfer(m_GeneratedSkyboxReflection, "m_GeneratedSkyboxReflection");
    transfer.Transfer(m_Sun, "m_Sun");
    transfer.Transfer(m_IndirectSpecularColor, "m_IndirectSpecularColor");
    transfer.Transfer(m_UseRadianceAmbientProbe, "m_UseRadianceAmbientProbe");

    if constexpr (requires { transfer.StoredVersionAtMost(1); })
    {
        // The upgrade steps run from oldest to newest and build on each other, so very old data
        // passes through all of them. Keep new steps at the end.
        if (transfer.StoredVersionAtMost(1))
        {
            // Reading into a copy keeps the current sky colour when the old property is absent.
            // Data this old had one ambient colour, so it is spread to all three and the mode
            // becomes flat.
            ColorRGBAf ambient = m_AmbientSkyColor;
            transfer.Transfer(ambient, "m_AmbientLight");
            if (transfer.DidReadLastProperty())
                m_AmbientSkyColor = ambient;
            m_AmbientEquatorColor = m_AmbientGroundColor = m_AmbientSkyColor;
            m_AmbientMode = kAmbientFlat;
        }
        // Flat mode now reads the sky colour, so the equator colour of older data is moved there.
        // After the step above both are equal and nothing changes.
        if (transfer.StoredVersionAtMost(4) && m_AmbientMode == kAmbientFlat)
            m_AmbientSkyColor = m_AmbientEquatorColor;
        if (transfer.StoredVersionAtMost(5))
        {
            // UpdateAmbientProbe linearises the intensity when it uses it, so an older linear
            // value is encoded here: 0.5 becomes about 0.735.
            if (m_AmbientMode != kAmbientTrilight && LinearColorSpace())
                m_AmbientIntensity = RenderSettingsLinearToGamma(m_AmbientIntensity);
            m_ReflectionIntensity = RenderSettingsLinearToGamma(m_ReflectionIntensity);
        }
        // The colour modes no longer apply m_AmbientIntensity, so its effect is multiplied into
        // the colours once: red 0.2 with intensity 2 becomes 0.4. This must follow the step above,
        // as it uses the converted intensity.
        if (transfer.StoredVersionAtMost(6))
        {
            for (ColorRGBAf* c : {&m_AmbientSkyColor, &m_AmbientEquatorColor, &m_AmbientGroundColor})
                *c = ColorRGBAf(c->r * m_AmbientIntensity, c->g * m_AmbientIntensity, c->b * m_AmbientIntensity,
                    c->a * m_AmbientIntensity);
        }
        if (transfer.StoredVersionAtMost(7))
        {
            ColorRGBAf mixed = m_SubtractiveShadowColor;
            transfer.Transfer(mixed, "m_MixedShadowColor");
            if (transfer.DidReadLastProperty())
                m_SubtractiveShadowColor = mixed;
        }
        // Keeps older scenes on the six-face projection in UpdateAmbientProbe, so their ambient
        // light does not change.
        if (transfer.StoredVersionAtMost(8))
            m_UseRadianceAmbientProbe = false;
    }
}

// Ties the two class callbacks to the class: the first registers the field renames and global
// handlers, the second removes the handlers.
IMPLEMENT_OBJECT_CLASS(RenderSettings, kClassRenderSettings)
IMPLEMENT_OBJECT_SERIALIZE(RenderSettings)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassRenderSettings, &InitializeRenderSettingsClass, nullptr,
    &CleanupRenderSettingsClass)

void RenderSettings::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void RenderSettings::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

// Only stores the hook; nothing is refreshed until the next RefreshLightHalosAndFlares. Passing
// null turns the refresh off.
void SetRefreshLightHalosAndFlaresFunction(RefreshLightHalosAndFlaresFunction function)
{
    s_RefreshHalos = function;
}

// The current reflection is not sent on registration, so a hook installed late first hears of it
// at the next UpdateDefaultReflection.
void SetDefaultReflectionFunction(DefaultReflectionFunction function)
{
    s_SetDefaultReflection = function;
}

// While this is null, GetSunInstanceID can return only an assigned sun, or 0.
void SetFindBrightestDirectionalLightFunction(FindBrightestDirectionalLightFunction function)
{
    s_FindBrightest = function;
}
