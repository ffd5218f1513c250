/*
 * One body per type serves reading, writing and the other passes, so the order of the calls is the
 * stored layout, and changing that order changes the data. The mode goes first, because it decides
 * which blocks the later fields are read into or written from. What a visitor can do is asked at
 * compile time, so version declarations, old-data branches and repairs after reading drop out for
 * visitors they do not apply to. Old data is converted while it is read, through temporaries, into
 * the same members the current layout fills.
 */
#pragma once
// The stored forms of MinMaxCurve (version 2) and MinMaxGradient (version 2, with
// its gradients stored as "Gradient" version 2), for every transfer visitor.
// A curve or gradient that the mode does not use is written as a default one and
// read into a temporary that is dropped; after every read the curve's polynomial
// flag is rebuilt and the gradients' key counts are repaired.
#include "Modules/ParticleSystem/ParticleSystemCurves.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace particle_transfer
{
// True for a visitor that has a StoredVersionAtMost member; the test is on the member, not on a
// list of visitor types. For the rest, oldColors and oldConstants stay false and the current
// layout is used.
template<class T>
constexpr bool kIsSafeRead = requires(T& t) { t.StoredVersionAtMost(1); };

// A colour of old data: one 32-bit word, red in the lowest byte.
struct StoredColor32
{
    uint32_t rgba = 0xFFFFFFFFu;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(rgba, "rgba"); }
    // Each byte is divided by 255, so 0xFF0000FF gives red 1, green 0, blue 0 and alpha 1. Alpha
    // needs no mask, since shifting the unsigned word right by 24 leaves just its top byte.
    ColorRGBAf ToFloat() const
    {
        return ColorRGBAf((rgba & 0xFF) / 255.0f, ((rgba >> 8) & 0xFF) / 255.0f, ((rgba >> 16) & 0xFF) / 255.0f,
            (rgba >> 24) / 255.0f);
    }
};

// A Gradient in the particle system's stored layout.
struct GradientField
{
    // Borrowed, not owned: it must point to a live Gradient for the whole Transfer call, which
    // dereferences it without a test.
    Gradient* gradient;
    static const char* GetTypeString() { return "Gradient"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kKeys[8] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
        static const char* const kColorTimes[8] = {"ctime0", "ctime1", "ctime2", "ctime3", "ctime4", "ctime5", "ctime6", "ctime7"};
        static const char* const kAlphaTimes[8] = {"atime0", "atime1", "atime2", "atime3", "atime4", "atime5", "atime6", "atime7"};
        Gradient& g = *gradient;
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        bool oldColors = false;
        if constexpr (kIsSafeRead<TransferFunction>)
            oldColors = transfer.StoredVersionAtMost(1);
        for (int i = 0; i < 8; ++i)
        {
            if (oldColors)
            {
                // The temporary starts from the key's present colour, so a visitor that leaves it
                // untouched gives that colour back, rounded to bytes, instead of the default
                // white.
                StoredColor32 c;
                c.rgba = ColorToBytes(g.m_Keys[i]).GetUInt32();
                transfer.Transfer(c, kKeys[i]);
                g.m_Keys[i] = c.ToFloat();
            }
            else
                transfer.Transfer(g.m_Keys[i], kKeys[i]);
        }
        for (int i = 0; i < 8; ++i)
            transfer.Transfer(g.m_ColorTimes[i], kColorTimes[i]);
        for (int i = 0; i < 8; ++i)
            transfer.Transfer(g.m_AlphaTimes[i], kAlphaTimes[i]);
        transfer.Transfer(g.m_Mode, "m_Mode");
        transfer.Transfer(g.m_NumColorKeys, "m_NumColorKeys");
        transfer.Transfer(g.m_NumAlphaKeys, "m_NumAlphaKeys");
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
        {
            // Stored counts are held to kMaxKeys before the two validation calls, so those never
            // start from a larger count out of the data.
            if (g.m_NumColorKeys > Gradient::kMaxKeys)
                g.m_NumColorKeys = Gradient::kMaxKeys;
            if (g.m_NumAlphaKeys > Gradient::kMaxKeys)
                g.m_NumAlphaKeys = Gradient::kMaxKeys;
            g.ValidateColorKeys();
            g.ValidateAlphaKeys();
        }
    }
};

// Both branches transfer one curve under the given name, so the stored fields are the same in
// every mode and what follows keeps its place. When the curve is used, isMax picks the block that
// is transferred in place.
template<class TransferFunction>
void TransferCurveField(TransferFunction& transfer, MinMaxCurve& owner, bool used, bool isMax, const char* name)
{
    if (used)
    {
        CurveBlock& block = isMax ? owner.EnsureMaxCurve() : owner.EnsureMinCurve();
        transfer.Transfer(block.curve, name);
        return;
    }
    AnimationCurve unused(owner.memLabel);
    transfer.Transfer(unused, name);
}
} // namespace particle_transfer

// The mode has to be transferred before the curves: the test for old constants and the choice of
// curve blocks both use the value just read.
template<class TransferFunction>
void MinMaxCurve::Transfer(TransferFunction& transfer)
{
    using namespace particle_transfer;
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // Nothing to remap: only the blocks the mode uses come into being.
        if (minMaxState == kMinMaxCurveCurve || minMaxState == kMinMaxCurveTwoCurves)
            EnsureMaxCurve();
        if (minMaxState == kMinMaxCurveTwoCurves)
            EnsureMinCurve();
        return;
    }
    else
    {
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        transfer.Transfer(minMaxState, "minMaxState");
        transfer.Align();
        transfer.Transfer(scalar, "scalar");
        transfer.Transfer(minScalar, "minScalar");
        bool oldConstants = false;
        if constexpr (kIsSafeRead<TransferFunction>)
            oldConstants = transfer.StoredVersionAtMost(1) && minMaxState == kMinMaxCurveTwoConstants;
        if (oldConstants)
        {
            // The two constants were stored as the first keys of the two curves.
            AnimationCurve storedMax(memLabel), storedMin(memLabel);
            transfer.Transfer(storedMax, "maxCurve");
            transfer.Transfer(storedMin, "minCurve");
            // Both results need the multiplier as it was stored, and scalar is itself one of them.
            // With scalar 2 and first keys 3 (max) and 1 (min), minScalar becomes 2 and scalar
            // becomes 6; a curve without keys counts as 0.
            const float storedScalar = scalar;
            minScalar = (storedMin.GetKeyCount() > 0 ? storedMin.GetKey(0).value : 0.0f) * storedScalar;
            scalar = (storedMax.GetKeyCount() > 0 ? storedMax.GetKey(0).value : 0.0f) * storedScalar;
        }
        else
        {
            // A single curve lives in the max block; the min block is needed for two curves alone.
            // In the other modes both fields go through the temporary.
            const bool maxUsed = minMaxState == kMinMaxCurveCurve || minMaxState == kMinMaxCurveTwoCurves;
            TransferCurveField(transfer, *this, maxUsed, true, "maxCurve");
            TransferCurveField(transfer, *this, minMaxState == kMinMaxCurveTwoCurves, false, "minCurve");
        }
        // Comes after both branches, since either one may have changed the scalars or the curves
        // that Rebuild works from.
        if constexpr (TransferFunction::IsReading())
            Rebuild();
    }
}

// Old data differs here in the two colours alone. GradientField deals with its own version, so
// both versions share the gradient part at the end.
template<class TransferFunction>
void MinMaxGradient::Transfer(TransferFunction& transfer)
{
    using namespace particle_transfer;
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    transfer.Transfer(minMaxState, "minMaxState");
    transfer.Align();
    bool oldColors = false;
    if constexpr (kIsSafeRead<TransferFunction>)
        oldColors = transfer.StoredVersionAtMost(1);
    if (oldColors)
    {
        StoredColor32 minC, maxC;
        minC.rgba = ColorToBytes(minColor).GetUInt32();
        maxC.rgba = ColorToBytes(maxColor).GetUInt32();
        transfer.Transfer(minC, "minColor");
        transfer.Transfer(maxC, "maxColor");
        minColor = minC.ToFloat();
        maxColor = maxC.ToFloat();
    }
    else
    {
        transfer.Transfer(minColor, "minColor");
        transfer.Transfer(maxColor, "maxColor");
    }
    // Declared before the two fields that may point at them, so they live long enough. The mode is
    // known by now, so a gradient it uses is transferred in place.
    Gradient unusedMax, unusedMin;
    GradientField maxField{ModeNeedsMaxGradient(minMaxState) ? &EnsureMaxGradient() : &unusedMax};
    transfer.Transfer(maxField, "maxGradient");
    GradientField minField{minMaxState == kMinMaxGradientTwoGradients ? &EnsureMinGradient() : &unusedMin};
    transfer.Transfer(minField, "minGradient");
}
