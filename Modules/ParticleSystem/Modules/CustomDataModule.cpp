// The custom data module: its stored form and the two per-particle streams the
// renderer's custom vertex streams hand to shaders, each off, a vector of curves
// over the particle's age, or a colour.
#include <algorithm>
#include <cstdio>

#include "Modules/ParticleSystem/Modules/SettingsModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Runtime/Math/Gradient.h"

namespace
{
constexpr uint32_t kVectorRandomOffset = 0x73A7F7BBu; // + 4 x stream + component
constexpr uint32_t kColorRandomOffset = 0x73A7F7BAu;  // - stream

enum : int32_t
{
    kCustomDisabled = 0,
    kCustomVector = 1,
    kCustomColor = 2,
};

ColorRGBAf GradientAt(const Gradient* g, float t)
{
    return g != nullptr ? g->Evaluate(t) : ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
}

// The colour of a gradient by its mode, in float.
ColorRGBAf Evaluate(const MinMaxGradient& g, float t, float r)
{
    switch (g.GetMode())
    {
    case kMinMaxGradientColor:
        return g.maxColor;
    case kMinMaxGradientTwoColors:
        return Lerp(g.minColor, g.maxColor, r);
    case kMinMaxGradientGradient:
        return GradientAt(g.maxGradient, t);
    case kMinMaxGradientTwoGradients:
        return Lerp(GradientAt(g.minGradient, t), GradientAt(g.maxGradient, t), r);
    default:
        return GradientAt(g.maxGradient, r); // a random colour: the gradient at the draw
    }
}
} // namespace

template<class TransferFunction>
void CustomDataModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    char name[32];
    for (int k = 0; k < 2; ++k)
    {
        if constexpr (!TransferFunction::IsRemapPPtrTransfer())
        {
            std::snprintf(name, sizeof(name), "mode%d", k);
            transfer.Transfer(mode[k], name);
            std::snprintf(name, sizeof(name), "vectorComponentCount%d", k);
            transfer.Transfer(vectorComponentCount[k], name);
        }
        mode[k] = ClampInt(mode[k], 0, 2);
        vectorComponentCount[k] = vectorComponentCount[k] < 2 ? 1 : std::min(vectorComponentCount[k], 4);
        std::snprintf(name, sizeof(name), "color%d", k);
        transfer.Transfer(colors[k], name);
        for (int j = 0; j < 4; ++j)
        {
            std::snprintf(name, sizeof(name), "vector%d_%d", k, j);
            particle_transfer::TransferCurve(transfer, vectors[k][j], name);
        }
    }
}

INSTANTIATE_PARTICLE_TRANSFER(CustomDataModule)

void CustomDataModule::Update(ParticleSystemParticles& ps, size_t first, size_t end) const
{
    end = std::min(end, ps.GetParticleCount());
    for (int k = 0; k < 2; ++k)
    {
        if (mode[k] == kCustomDisabled || !ps.Has(k == 0 ? kParticleChannelCustomData1 : kParticleChannelCustomData2))
            continue;
        ParticleFloatArray* out = k == 0 ? ps.customData1 : ps.customData2;
        if (mode[k] == kCustomVector)
        {
            const int components = std::clamp(vectorComponentCount[k], 1, 4);
            for (int j = 0; j < components; ++j)
                for (size_t i = first; i < end; ++i)
                    out[j][i] = vectors[k][j].Evaluate(ps.agePercent[i] * 0.01f,
                        ParticleSeededRandom(ps.randomSeed[i] + kVectorRandomOffset + uint32_t(4 * k + j)));
            continue;
        }
        // The slice only: the slices of an update together cover every particle.
        for (size_t i = first; i < end; ++i)
        {
            const ColorRGBAf c = Evaluate(colors[k], ps.agePercent[i] * 0.01f,
                ParticleSeededRandom(ps.randomSeed[i] + kColorRandomOffset - uint32_t(k)));
            out[0][i] = c.r;
            out[1][i] = c.g;
            out[2][i] = c.b;
            out[3][i] = c.a;
        }
    }
}
