#pragma once
// Hashes of the GI inputs (ambient environment, skybox material, lights, light
// records), compared from frame to frame so the GI runtime redoes expensive
// work only when an input really changed; and the two distance fall-off curves
// sampled into the light fall-off tables. Every hash is built by feeding values
// to SpookyHash128 with the current hash as seeds, from (0, 0).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Hash128.h"
#include "Runtime/Utilities/SpookyHash.h"

class Material;
class SedgePropertySheet;
class SharedLightData;

inline void FeedHash(Hash128& hash, const void* data, size_t size)
{
    SpookyHash128(data, size, &hash.hashData.u64[0], &hash.hashData.u64[1]);
}

template<class T>
void FeedHashValue(Hash128& hash, const T& value)
{
    FeedHash(hash, &value, sizeof(T));
}

// The environment hash's version stamp, fed last.
constexpr int32_t kEnvironmentHashVersion = 201512230;

// Gamma to linear as the environment hash converts colours: the sRGB curve
// below 1, 1 at 1, and a 2.2 power above.
float GammaToLinearForGIHash(float value);

// The ambient part of the environment hash. skyboxEnvironmentHash is used for
// mode 0 when there is a skybox material (null otherwise).
Hash128 AmbientEnvironmentHash(int32_t ambientMode, const ColorRGBAf& sky, const ColorRGBAf& equator,
    const ColorRGBAf& ground, const Hash128* skyboxEnvironmentHash);
// The material's hash chained with the quantised sun direction.
Hash128 SkyboxHashOf(const Hash128& materialHash, const Vector3f& sunDirection);
// The GI-relevant state of a material, independent of the order of its
// property lists; textures enter only through their wrap and filter modes.
Hash128 MaterialGIHashOf(const SedgePropertySheet& properties, uint32_t lightmapFlags, const char* keywords,
    size_t keywordsLength, int32_t colorSpace, float albedoBoost);
Hash128 LightGIHashOf(const SharedLightData& light, bool lightsUseLinearIntensity, bool lightsUseColorTemperature);

// The same over the scene's state: the render settings, the graphics and GI
// settings, the active colour space.
Hash128 EnvironmentHash();
Hash128 SkyboxEnvironmentHash();
Hash128 SkyboxHash(const Material* skybox);
Hash128 MaterialGIHash(const Material* material);
Hash128 LightGIHash(const SharedLightData& light);

// The 84 bytes of an 88-byte light record after its instance ID.
Hash128 LightDataGIContentHash(const void* record);

inline float InverseSquareFalloff(float squaredDistance)
{
    return 1.0f / std::max(squaredDistance, 0.0001f);
}

// invSquaredRange = 1 / max(range^2, 0.0001).
inline float InverseSquareWindowedFalloff(float squaredDistance, float invSquaredRange)
{
    const float ratio = squaredDistance * invSquaredRange;
    const float window = std::clamp(1.0f - ratio * ratio, 0.0f, 1.0f);
    return InverseSquareFalloff(squaredDistance) * window * window;
}
