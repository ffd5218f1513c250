#include "Modules/ParticleSystem/Modules/SettingsModules.h"

#include <algorithm>

#include "Modules/ParticleSystem/ParticleSystemTransfer.h"

namespace
{
constexpr float kMaxScalar = 100000.0f;

// Within [lo, hi]; a value that is not a number takes lo.
float ClampSetting(float v, float lo, float hi)
{
    return v >= lo ? std::min(v, hi) : lo;
}

template<class TransferFunction>
void TransferClampedCurve(TransferFunction& transfer, MinMaxCurve& curve, const char* name)
{
    transfer.Transfer(curve, name);
    curve.ClampScalars(-kMaxScalar, kMaxScalar);
}
} // namespace

template<class TransferFunction>
void NoiseModule::Transfer(TransferFunction& transfer)
{
    using namespace particle_transfer;
    constexpr bool plain = !TransferFunction::IsRemapPPtrTransfer();
    TransferEnabled(transfer);
    TransferClampedCurve(transfer, strength, "strength");
    TransferClampedCurve(transfer, strengthY, "strengthY");
    TransferClampedCurve(transfer, strengthZ, "strengthZ");
    if constexpr (plain)
    {
        transfer.Transfer(separateAxes, "separateAxes");
        transfer.Align();
        transfer.Transfer(frequency, "frequency");
        transfer.Transfer(damping, "damping");
        transfer.Align();
        transfer.Transfer(octaves, "octaves");
        transfer.Transfer(octaveMultiplier, "octaveMultiplier");
        transfer.Transfer(octaveScale, "octaveScale");
        transfer.Transfer(quality, "quality");
    }
    frequency = ClampSetting(frequency, 0.0001f, kMaxScalar);
    octaves = octaves > 4 ? 4 : octaves < 2 ? 1 : octaves;
    octaveMultiplier = ClampSetting(octaveMultiplier, 0.0f, 1.0f);
    octaveScale = ClampSetting(octaveScale, 1.0f, 4.0f);
    quality = std::clamp(quality, 0, 2);
    TransferClampedCurve(transfer, scrollSpeed, "scrollSpeed");
    TransferClampedCurve(transfer, remap, "remap");
    TransferClampedCurve(transfer, remapY, "remapY");
    TransferClampedCurve(transfer, remapZ, "remapZ");
    if constexpr (plain)
    {
        transfer.Transfer(remapEnabled, "remapEnabled");
        transfer.Align();
    }
    TransferCurve(transfer, positionAmount, "positionAmount");
    TransferCurve(transfer, rotationAmount, "rotationAmount");
    TransferCurve(transfer, sizeAmount, "sizeAmount");
}

INSTANTIATE_PARTICLE_TRANSFER(NoiseModule)
