// The shape module's texture: the texels new particles read, the clip and tint
// rules and the bilinear filter.
#include "Modules/ParticleSystem/Modules/ShapeModule.h"

#include "Modules/ParticleSystem/Modules/ShapeModuleDetail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinningData.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"

using namespace particle_transfer;
using namespace particles;
using namespace shape_detail;

namespace
{
// Texel (x, y) of the sampler's copy, the coordinates held inside the texture.
ColorRGBA32 Texel(const ShapeTextureSampler& s, int x, int y)
{
    // Needs a width and height of at least 1, since std::clamp is undefined when its upper bound
    // is below its lower one.
    x = std::clamp(x, 0, s.width - 1);
    y = std::clamp(y, 0, s.height - 1);
    // Rows are stored one after another: with a width of 4, texel (1, 2) is at index 9. The
    // factors are widened before the multiplication so that a large texture cannot overflow int.
    return s.pixels[size_t(x) + size_t(s.width) * size_t(y)];
}

// Truncation to an index, never outside [0, limit - 1] (nor from a NaN).
int TexelIndex(float x, int limit)
{
    // A NaN fails the comparison and takes the 0 branch, so it never reaches the int cast, which
    // would be undefined for it.
    return x >= 0.0f ? std::min(int(x), limit - 1) : 0;
}

// a + (b - a) x f / 256 per channel, in 8-bit fixed point.
ColorRGBA32 BlendTexels(const ColorRGBA32& a, const ColorRGBA32& b, int f)
{
    // With f in 0..255 the result stays between a and b and fits a byte. The shift rounds down, so
    // b itself may not be reached: from 0 to 255 with f = 255 gives 254.
    ColorRGBA32 out;
    for (int c = 0; c < 4; ++c)
        out[c] = uint8_t(int(a[c]) + ((int(b[c]) - int(a[c])) * f >> 8));
    return out;
}
} // namespace

// Returns false, leaving the sampler untouched, only when there is no texture. A true result can
// still come with null pixels, so test those before sampling. The pixels are borrowed from the
// module and stay valid only while its texel array is neither resized nor destroyed.
bool ShapeTextureSampler::Setup(ShapeTextureSampler& sampler, const ShapeModule& module)
{
    if (module.m_CachedTexture == nullptr)
        return false;
    sampler.pixels = module.m_TexturePixels.data();
    // Compared in 64 bits because a product such as 65536 x 65536 does not fit an int.
    const int64_t count = int64_t(module.m_TexturePixels.size());
    sampler.width = module.m_CachedTexture->GetDataWidth();
    sampler.height = module.m_CachedTexture->GetDataHeight();
    // A copy that does not hold the texture's texels (it failed) samples nothing.
    if (sampler.width <= 0 || sampler.height <= 0 || int64_t(sampler.width) * sampler.height != count)
        sampler.pixels = nullptr;
    // Sample uses this as an index into the four channels of a texel, so it has to stay within
    // 0..3.
    sampler.clipChannel = std::clamp(module.m_TextureClipChannel, 0, 3);
    // Scaled to compare with a byte: 0.5 becomes 128, which clips 127 and keeps 128. 1.0 becomes
    // 256 and clips every texel; anything below 1/256 becomes 0 and clips none.
    sampler.clipThreshold = int32_t(module.m_TextureClipThreshold * 256.0f);
    sampler.colorAffects = module.m_TextureColorAffectsParticles;
    sampler.alphaAffects = module.m_TextureAlphaAffectsParticles;
    sampler.bilinear = module.m_TextureBilinearFiltering;
    return true;
}

// Reads four coordinate pairs and writes four texels. The pixels must not be null.
void ShapeTextureSampler::Sample(const float u[4], const float v[4], ColorRGBA32 out[4]) const
{
    for (int i = 0; i < 4; ++i)
    {
        // The cap keeps a coordinate of 1 on the last texel: with a width of 4 it gives 3.9996, so
        // index 3. Larger coordinates end there too; the texture does not repeat.
        float x = std::min(u[i], 0.9999f) * float(width), y = std::min(v[i], 0.9999f) * float(height);
        ColorRGBA32 c;
        if (!bilinear)
            c = Texel(*this, TexelIndex(x, width), TexelIndex(y, height));
        else
        {
            // Texel centres lie at half positions, so the shift makes a whole number mean a
            // centre. With a width of 4, u = 0.5 gives 2.0, then 1.5: texels 1 and 2 blended with
            // fx = 127.
            x = std::max(x - 0.5f, 0.0f);
            y = std::max(y - 0.5f, 0.0f);
            const int x0 = TexelIndex(x, width), y0 = TexelIndex(y, height);
            // On the last column or row both neighbours are the same texel, so the edge blends
            // with itself.
            const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
            const int fx = int((x - std::floor(x)) * 255.0f), fy = int((y - std::floor(y)) * 255.0f);
            const ColorRGBA32 a = BlendTexels(Texel(*this, x0, y0), Texel(*this, x1, y0), fx);
            const ColorRGBA32 b = BlendTexels(Texel(*this, x0, y1), Texel(*this, x1, y1), fx);
            c = BlendTexels(a, b, fy);
        }
        // Tested on the texel as read, before the switches below overwrite channels. Otherwise
        // clipping by alpha would see 255 whenever alpha does not affect the particles.
        if (int32_t(c[clipChannel]) < clipThreshold)
            c.a = 0;
        else
        {
            if (!colorAffects)
                c.r = c.g = c.b = 255;
            if (!alphaAffects)
                c.a = 255;
        }
        out[i] = c;
    }
}

// Tints up to four particles starting at first. With 10 particles and first = 8 only two are
// changed, but u and v must still hold four readable values.
void ShapeTextureSampler::SampleAndApply(ParticleSystemParticles& ps, size_t first, const float u[4], const float v[4]) const
{
    ColorRGBA32 texels[4];
    Sample(u, v, texels);
    const size_t count = ps.GetParticleCount();
    for (size_t i = 0; i < 4 && first + i < count; ++i)
    {
        ColorRGBA32 c(ps.color[first + i]);
        for (int k = 0; k < 4; ++k)
            c[k] = MultiplyColorByte(c[k], texels[i][k]);
        ps.color[first + i] = c.GetUInt32();
        // The alpha tested is the product, so a particle whose own colour was already transparent
        // dies too. With a threshold of 0 transparent particles live on. The particle is only
        // marked through its age; the count and the indices do not change here.
        if (clipThreshold >= 1 && c.a == 0)
            ps.agePercent[first + i] = kParticleDeadAge;
    }
}
