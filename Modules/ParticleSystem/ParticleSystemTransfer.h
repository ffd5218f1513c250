#pragma once
// Every transfer visitor a particle-system settings group is compiled for, and the
// macro that compiles a Transfer template defined in a .cpp for all five of them
// (type-tree builder, tolerant reader, sequential reader and writer, remapper).
#include "Modules/ParticleSystem/ParticleSystemCurvesTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

#define INSTANTIATE_PARTICLE_TRANSFER(ClassName) \
    template void ClassName::Transfer<TypeTreeBuilder>(TypeTreeBuilder&); \
    template void ClassName::Transfer<SafeBinaryRead>(SafeBinaryRead&); \
    template void ClassName::Transfer<SequentialBinaryRead>(SequentialBinaryRead&); \
    template void ClassName::Transfer<SequentialBinaryWrite>(SequentialBinaryWrite&); \
    template void ClassName::Transfer<InstanceIDRemapTransfer>(InstanceIDRemapTransfer&);

namespace particle_transfer
{
// The tolerant reader's stored node version, when the visitor has one.
template<class TransferFunction>
bool StoredVersionAtMost(TransferFunction& transfer, int32_t version)
{
    if constexpr (kIsSafeRead<TransferFunction>)
        return transfer.StoredVersionAtMost(version);
    else
    {
        (void)transfer;
        (void)version;
        return false;
    }
}

template<class TransferFunction>
void DeclareVersion(TransferFunction& transfer, int32_t version)
{
    if constexpr (requires { transfer.DeclareVersion(version); })
        transfer.DeclareVersion(version);
}

// Three curve fields, then a switch and the alignment after it (the over-lifetime
// modules' common form).
template<class TransferFunction>
void TransferThreeCurvesAndSwitch(TransferFunction& transfer, MinMaxCurve& a, const char* aName, MinMaxCurve& b,
    const char* bName, MinMaxCurve& c, const char* cName, bool& flag, const char* flagName)
{
    transfer.Transfer(a, aName);
    transfer.Transfer(b, bName);
    transfer.Transfer(c, cName);
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(flag, flagName);
        transfer.Align();
    }
}

// A curve field followed by its polynomial rebuild (the transfer of the curve
// already rebuilds after reading; writers and the remapper rebuild here too).
template<class TransferFunction>
void TransferCurve(TransferFunction& transfer, MinMaxCurve& curve, const char* name)
{
    transfer.Transfer(curve, name);
    curve.Rebuild();
}

template<class TransferFunction>
void TransferCurveNonNegative(TransferFunction& transfer, MinMaxCurve& curve, const char* name)
{
    transfer.Transfer(curve, name);
    curve.ClampScalarsAtLeast(0.0f);
}
} // namespace particle_transfer
