/*
 * Folds GI inputs into 128-bit hashes by passing the running hash back in as the seed of the next
 * feed, so the order, width and type of what is fed are all part of the result. The functions
 * ending in Of, with AmbientEnvironmentHash, work from their arguments alone, while their
 * counterparts read the scene's settings and pass them on. EnvironmentHash is the longest path: in
 * skybox mode it goes through SkyboxEnvironmentHash and SkyboxHash to MaterialGIHash and
 * SunDirection. No result is cached here, so a caller that wants to detect a change has to keep
 * the previous hash itself.
 */
#include "Runtime/GI/GIHashes.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GI/HashHelpers.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SedgePropertySheet.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Alpha goes in unconverted. The four floats are one 16-byte feed; feeding them one at a time
// would give another hash for the same colour.
void FeedLinearColor(Hash128& hash, const ColorRGBAf& color)
{
    const float values[4] = {GammaToLinearForGIHash(color.r), GammaToLinearForGIHash(color.g),
        GammaToLinearForGIHash(color.b), color.a};
    FeedHash(hash, values, sizeof(values));
}

// Feeds the name's characters, without the terminator, so the hash depends on the spelling and not
// on the number of the ID.
void FeedName(Hash128& hash, int32_t nameID)
{
    const char* name = FastPropertyName::FromID(nameID).GetName();
    FeedHash(hash, name, std::strlen(name));
}

// A strict order over both words. Which hash comes first means nothing; it only has to be the same
// for the same set of entries, which the sort in MaterialGIHashOf depends on.
bool HashLess(const Hash128& a, const Hash128& b)
{
    if (a.hashData.u64[0] != b.hashData.u64[0])
        return a.hashData.u64[0] < b.hashData.u64[0];
    return a.hashData.u64[1] < b.hashData.u64[1];
}

// The sun transform's negative Z axis in world space. A missing setting, object, game object or
// transform gives (0, 0, -1), the same answer as a sun with no rotation.
Vector3f SunDirection()
{
    RenderSettings* settings = GetRenderSettings();
    Object* object = settings != nullptr ? Object::IDToPointer(settings->GetSunInstanceID(~uint64_t(0))) : nullptr;
    // The type test has to come before the static cast, because the ID is resolved to a plain
    // Object.
    const Light* sun = object != nullptr && object->Is<Light>() ? static_cast<const Light*>(object) : nullptr;
    if (sun == nullptr || sun->GetGameObjectPtr() == nullptr)
        return Vector3f(0.0f, 0.0f, -1.0f);
    Transform* transform = sun->GetGameObject().QueryTransform();
    if (transform == nullptr)
        return Vector3f(0.0f, 0.0f, -1.0f);
    return RotateVectorByQuat(transform->GetRotation(), Vector3f(0.0f, 0.0f, -1.0f));
}
}

// Examples: 0.5 gives (0.555 / 1.055)^2.4, about 0.214, and 2 gives 2^2.2, about 4.59. Negative
// input takes the linear branch, so pow is not reached with a negative base.
float GammaToLinearForGIHash(float value)
{
    if (value <= 0.04045f)
        return value / 12.92f;
    if (value < 1.0f)
        return std::pow((value + 0.055f) / 1.055f, 2.4f);
    if (value == 1.0f)
        return 1.0f;
    return std::pow(value, 2.2f);
}

Hash128 AmbientEnvironmentHash(int32_t ambientMode, const ColorRGBAf& sky, const ColorRGBAf& equator,
    const ColorRGBAf& ground, const Hash128* skyboxEnvironmentHash)
{
    // Skybox mode without a hash falls through to the last branch and is treated as a flat sky
    // colour. There a black sky feeds nothing, whatever its alpha, leaving just the mode and the
    // version.
    Hash128 hash;
    if (ambientMode == RenderSettings::kAmbientSkybox && skyboxEnvironmentHash != nullptr)
        hash = *skyboxEnvironmentHash;
    else if (ambientMode == RenderSettings::kAmbientTrilight)
    {
        FeedLinearColor(hash, sky);
        FeedLinearColor(hash, equator);
        FeedLinearColor(hash, ground);
    }
    else if (sky.r != 0.0f || sky.g != 0.0f || sky.b != 0.0f)
        FeedLinearColor(hash, sky);
    // The mode is fed as the bytes of a float, so mode 1 enters as 1.0f. Feeding the integer
    // instead would change the hash of any environment with a nonzero mode.
    FeedHashValue(hash, float(ambientMode));
    FeedHashValue(hash, kEnvironmentHashVersion);
    return hash;
}

Hash128 SkyboxHashOf(const Hash128& materialHash, const Vector3f& sunDirection)
{
    return HashChain128(materialHash, Hash128(), HashQuantizedVector3(sunDirection.x, sunDirection.y, sunDirection.z));
}

Hash128 MaterialGIHashOf(const SedgePropertySheet& properties, uint32_t lightmapFlags, const char* keywords,
    size_t keywordsLength, int32_t colorSpace, float albedoBoost)
{
    // Each property is hashed on its own from a fresh start, and the entries are sorted before
    // they are joined; that is what removes the list order. Feeding properties straight into one
    // running hash would bring it back.
    std::vector<Hash128> entries;
    entries.reserve(properties.m_TexEnvs.size() + properties.m_Floats.size() + properties.m_Colors.size());
    for (const auto& [nameID, texEnv] : properties.m_TexEnvs)
    {
        Hash128 entry;
        FeedName(entry, nameID);
        FeedHashValue(entry, texEnv.m_Scale.x);
        FeedHashValue(entry, texEnv.m_Scale.y);
        FeedHashValue(entry, texEnv.m_Offset.x);
        FeedHashValue(entry, texEnv.m_Offset.y);
        // Without a texture the entry ends after scale and offset, so assigning one changes the
        // hash. Swapping it for another with equal wrap and filter modes does not.
        if (const Texture* texture = texEnv.m_Texture.Get())
        {
            const TextureSettings& settings = texture->GetSettings();
            FeedHashValue(entry, settings.m_WrapU);
            FeedHashValue(entry, settings.m_WrapV);
            FeedHashValue(entry, settings.m_WrapW);
            FeedHashValue(entry, settings.m_FilterMode);
        }
        entries.push_back(entry);
    }
    for (const auto& [nameID, value] : properties.m_Floats)
    {
        Hash128 entry;
        FeedName(entry, nameID);
        FeedHashValue(entry, value);
        entries.push_back(entry);
    }
    for (const auto& [nameID, value] : properties.m_Colors)
    {
        Hash128 entry;
        FeedName(entry, nameID);
        const float channels[4] = {value.r, value.g, value.b, value.a};
        FeedHash(entry, channels, sizeof(channels));
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(), HashLess);
    Hash128 hash;
    std::vector<uint64_t> block;
    block.reserve(entries.size() * 2);
    for (const Hash128& entry : entries)
    {
        block.push_back(entry.hashData.u64[0]);
        block.push_back(entry.hashData.u64[1]);
    }
    FeedHash(hash, block.data(), block.size() * sizeof(uint64_t));
    FeedHashValue(hash, lightmapFlags);
    // The keyword text is taken as it stands: the same keywords in another order give another
    // hash.
    FeedHash(hash, keywords, keywordsLength);
    FeedHashValue(hash, colorSpace);
    FeedHashValue(hash, albedoBoost);
    return hash;
}

Hash128 LightGIHashOf(const SharedLightData& light, bool lightsUseLinearIntensity, bool lightsUseColorTemperature)
{
    Hash128 hash;
    FeedHashValue(hash, int32_t(light.m_Type));
    Matrix4x4f localToWorld = light.m_LocalToWorld;
    // Elements 12 to 14 hold the translation. A directional light shines the same from anywhere,
    // so moving it from (0, 3, 0) to (5, 3, 0) must not count as a change; rotating it still does.
    if (light.m_Type == kLightDirectional)
    {
        localToWorld.m_Data[12] = 0.0f;
        localToWorld.m_Data[13] = 0.0f;
        localToWorld.m_Data[14] = 0.0f;
        localToWorld.m_Data[15] = 1.0f;
    }
    FeedHashValue(hash, HashQuantizedMatrix(localToWorld));
    // Area lights reach further by half their extent: a 3 by 4 rectangle with range 10 is hashed
    // as 10 + 0.5 * 5 = 12.5, a disc with m_AreaSize.x of 2 as 11.
    float range = light.m_Range;
    if (light.m_Type == kLightRectangle)
        range += 0.5f * std::sqrt(light.m_AreaSize.x * light.m_AreaSize.x + light.m_AreaSize.y * light.m_AreaSize.y);
    else if (light.m_Type == kLightDisc)
        range += 0.5f * light.m_AreaSize.x;
    FeedHashValue(hash, range);
    FeedHashValue(hash, light.m_SpotAngle);
    // The light's colour times intensity stands for its appearance.
    const float finalColor[4] = {light.m_FinalColor.r, light.m_FinalColor.g, light.m_FinalColor.b, light.m_FinalColor.a};
    FeedHash(hash, finalColor, sizeof(finalColor));
    FeedHashValue(hash, light.m_BounceIntensity);
    FeedHashValue(hash, int32_t(light.m_Shadows.m_Type));
    FeedHashValue(hash, light.m_ColorTemperature);
    FeedHashValue(hash, uint8_t(lightsUseLinearIntensity ? 1 : 0));
    FeedHashValue(hash, uint8_t(lightsUseColorTemperature ? 1 : 0));
    // Constant feeds that carry no light state but are links in the chain; dropping one would
    // change the hash of each light.
    FeedHashValue(hash, int32_t(0));
    FeedHashValue(hash, int32_t(0));
    FeedHashValue(hash, int64_t(0));
    return hash;
}

Hash128 EnvironmentHash()
{
    const RenderSettings* settings = GetRenderSettings();
    if (settings == nullptr)
        return AmbientEnvironmentHash(0, ColorRGBAf(0, 0, 0, 0), ColorRGBAf(0, 0, 0, 0), ColorRGBAf(0, 0, 0, 0), nullptr);
    // The skybox hash walks the whole material, so it is computed only when the mode uses it. The
    // pointer passed below refers to the local skyboxHash, which lives until the call returns.
    const bool skybox = settings->m_AmbientMode == RenderSettings::kAmbientSkybox && settings->GetSkyboxMaterial() != nullptr;
    const Hash128 skyboxHash = skybox ? SkyboxEnvironmentHash() : Hash128();
    return AmbientEnvironmentHash(settings->m_AmbientMode, settings->m_AmbientSkyColor, settings->m_AmbientEquatorColor,
        settings->m_AmbientGroundColor, skybox ? &skyboxHash : nullptr);
}

// Ambient intensity enters here and not in EnvironmentHash itself, so outside skybox mode changing
// it leaves the environment hash alone.
Hash128 SkyboxEnvironmentHash()
{
    const RenderSettings* settings = GetRenderSettings();
    Hash128 hash = SkyboxHash(settings != nullptr ? settings->GetSkyboxMaterial() : nullptr);
    FeedHashValue(hash, settings != nullptr ? settings->m_AmbientIntensity : 0.0f);
    return hash;
}

Hash128 SkyboxHash(const Material* skybox)
{
    return SkyboxHashOf(MaterialGIHash(skybox), SunDirection());
}

Hash128 MaterialGIHash(const Material* material)
{
    if (material == nullptr)
        return Hash128();
    // Without lightmap settings the boost counts as 1. The const_cast only serves to call the
    // accessor; the value is read, not written.
    const LightmapSettings* lightmapSettings = GetLightmapSettings();
    const float albedoBoost =
        lightmapSettings != nullptr ? const_cast<LightmapSettings*>(lightmapSettings)->GetGISettings().m_AlbedoBoost : 1.0f;
    const core::string& keywords = material->GetShaderKeywordsString();
    return MaterialGIHashOf(material->GetSavedProperties(), material->GetLightmapFlags(), keywords.c_str(),
        keywords.size(), GetActiveColorSpace(), albedoBoost);
}

Hash128 LightGIHash(const SharedLightData& light)
{
    const GraphicsSettings& settings = GetGraphicsSettings();
    return LightGIHashOf(light, settings.GetLightsUseLinearIntensity(), settings.GetLightsUseColorTemperature());
}

// Records that differ only in their first 4 bytes hash alike. The rest is hashed as raw bytes, so
// padding within it must be filled consistently by whoever writes the record.
Hash128 LightDataGIContentHash(const void* record)
{
    Hash128 hash;
    FeedHash(hash, static_cast<const uint8_t*>(record) + 4, 84);
    return hash;
}
