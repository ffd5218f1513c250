/*
 * Stores particles as one array per component, with optional arrays that come into use once their
 * channel is switched on. ForEachArray lists the arrays in use, and Reserve, Resize and
 * CopyParticle build on it, so one index means the same particle throughout. Bit sets and trails
 * lie outside that list and are handled separately. Resizing makes room for whole groups of four,
 * so code that works in groups may touch the slots behind the last particle.
 */
#include "Modules/ParticleSystem/ParticleSystemParticles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// A switched-on array: as long as the particles, capacity at least the positions',
// the whole last group filled with the channel's default.
template<class Array, class V>
void FillNew(Array& a, size_t count, size_t capacity, V value)
{
    // For count 5 and capacity 6, padded is 8: room is made for 8, the size becomes 5 and slots 0
    // to 7 are written. The reserve must come first, as the loop writes past the size through
    // data().
    const size_t padded = ParticleSystemParticles::RoundUp4(count);
    if (a.capacity() < std::max(capacity, padded))
        a.reserve(std::max(capacity, padded), true);
    a.resize_uninitialized(count);
    for (size_t i = 0; i < padded; ++i)
        a.data()[i] = value;
}

template<class Array>
void ReserveExact(Array& a, size_t n)
{
    if (a.capacity() < n)
        a.reserve(n, true);
}

// The size becomes n but the capacity covers the whole last group, so 5 elements get room for 8.
// Added elements are left unset.
template<class Array>
void ResizePadded(Array& a, size_t n)
{
    const size_t padded = ParticleSystemParticles::RoundUp4(n);
    if (a.capacity() < padded)
        a.reserve(padded, true);
    a.resize_uninitialized(n);
}

void ResizeBits(ParticleBits& bits, size_t n)
{
    bits.resize(n, false);
}
} // namespace

ParticleSystemParticles::ParticleSystemParticles(MemLabelId inLabel)
    : label(inLabel), color(inLabel), randomSeed(inLabel), trailWord(inLabel), agePercent(inLabel), invStartLifetime(inLabel),
      speedModifier(inLabel), collisionEvents(inLabel), trails(inLabel), meshIndex(inLabel), emitAccumulatorCount(0),
      referenceCount(1)
{
    for (int i = 0; i < 3; ++i)
    {
        position[i] = ParticleFloatArray(inLabel);
        velocity[i] = ParticleFloatArray(inLabel);
        animatedVelocity[i] = ParticleFloatArray(inLabel);
        initialVelocity[i] = ParticleFloatArray(inLabel);
        axisOfRotation[i] = ParticleFloatArray(inLabel);
        rotation[i] = ParticleFloatArray(inLabel);
        rotationalSpeed[i] = ParticleFloatArray(inLabel);
        startSize[i] = ParticleFloatArray(inLabel);
        size[i] = ParticleFloatArray(inLabel);
        noiseVectorA[i] = ParticleFloatArray(inLabel);
        noiseVectorB[i] = ParticleFloatArray(inLabel);
    }
    for (int i = 0; i < 4; ++i)
    {
        customData1[i] = ParticleFloatArray(inLabel);
        customData2[i] = ParticleFloatArray(inLabel);
    }
    for (ParticleFloatArray& a : emitAccumulator)
        a = ParticleFloatArray(inLabel);
    for (auto& list : triggerLists)
        list = dynamic_array<uint32_t>(inLabel);
    // With the flags down, ForEachArray skips the optional arrays until SwitchOnChannel has filled
    // them.
    for (bool& c : m_Channels)
        c = false;
    m_Allocated3DRotation = m_Allocated3DSize = false;
}

// f gets the float arrays, fu the colours, seeds and trail words, fi the mesh indices. A new
// per-particle array has to be listed here, or Resize and CopyParticle pass it by and its entries
// no longer match the particles.
template<class F, class FU, class FI>
void ParticleSystemParticles::ForEachArray(F f, FU fu, FI fi)
{
    for (int i = 0; i < 3; ++i)
    {
        f(position[i]);
        f(velocity[i]);
        f(animatedVelocity[i]);
    }
    f(rotation[2]);
    f(startSize[0]);
    fu(color);
    fu(randomSeed);
    f(agePercent);
    f(invStartLifetime);
    if (m_Channels[kParticleChannelAxisOfRotation])
        for (ParticleFloatArray& a : axisOfRotation)
            f(a);
    // The allocation flag decides here, not the channel flag; SwitchOnChannel raises it once the x
    // and y arrays are filled.
    if (m_Allocated3DRotation)
    {
        f(rotation[0]);
        f(rotation[1]);
    }
    if (m_Channels[kParticleChannelRotationalSpeed])
    {
        f(rotationalSpeed[2]);
        if (m_Allocated3DRotation)
        {
            f(rotationalSpeed[0]);
            f(rotationalSpeed[1]);
        }
    }
    if (m_Allocated3DSize)
    {
        f(startSize[1]);
        f(startSize[2]);
    }
    if (m_Channels[kParticleChannelSize])
    {
        f(size[0]);
        if (m_Allocated3DSize)
        {
            f(size[1]);
            f(size[2]);
        }
    }
    if (m_Channels[kParticleChannelInitialVelocity])
        for (ParticleFloatArray& a : initialVelocity)
            f(a);
    if (m_Channels[kParticleChannelNoiseA])
        for (ParticleFloatArray& a : noiseVectorA)
            f(a);
    if (m_Channels[kParticleChannelNoiseB])
        for (ParticleFloatArray& a : noiseVectorB)
            f(a);
    if (m_Channels[kParticleChannelSpeedModifier])
        f(speedModifier);
    if (m_Channels[kParticleChannelTrailWord])
        fu(trailWord);
    if (m_Channels[kParticleChannelMeshIndex])
        fi(meshIndex);
    if (m_Channels[kParticleChannelCustomData1])
        for (ParticleFloatArray& a : customData1)
            f(a);
    if (m_Channels[kParticleChannelCustomData2])
        for (ParticleFloatArray& a : customData2)
            f(a);
    for (int i = 0; i < emitAccumulatorCount; ++i)
        f(emitAccumulator[i]);
}

void ParticleSystemParticles::Reserve(size_t n)
{
    auto r = [n](auto& a) { ReserveExact(a, n); };
    ForEachArray(r, r, r);
    if (m_Channels[kParticleChannelLightBits])
        lightBits.reserve(n);
    if (m_Channels[kParticleChannelTriggerBits])
        triggerBits.reserve(n);
    if (m_Channels[kParticleChannelTrails])
        trails.Resize(n);
}

// Added particles get cleared bits, reset trails and zero custom data; their other values mean
// nothing until the caller writes them, for instance with WriteParticles.
void ParticleSystemParticles::Resize(size_t n)
{
    // Read before the arrays change, so that the loops below touch just the added particles:
    // growing from 5 to 7 resets 5 and 6, shrinking resets none.
    const size_t old = GetParticleCount();
    auto r = [n](auto& a) { ResizePadded(a, n); };
    ForEachArray(r, r, r);
    if (m_Channels[kParticleChannelLightBits])
        ResizeBits(lightBits, n);
    if (m_Channels[kParticleChannelTriggerBits])
        ResizeBits(triggerBits, n);
    if (m_Channels[kParticleChannelTrails])
    {
        trails.Resize(RoundUp4(n));
        for (size_t i = old; i < n; ++i)
            trails.ResetParticle(i);
    }
    for (size_t i = old; i < n; ++i)
    {
        if (m_Channels[kParticleChannelCustomData1])
            for (ParticleFloatArray& a : customData1)
                a[i] = 0.0f;
        if (m_Channels[kParticleChannelCustomData2])
            for (ParticleFloatArray& a : customData2)
                a[i] = 0.0f;
    }
}

// Overwrites dst in the arrays in use, accumulators included, and leaves src as it is. Both must
// be below the particle count, since only the bit sets are checked for range.
void ParticleSystemParticles::CopyParticle(size_t dst, size_t src)
{
    if (dst == src)
        return;
    auto c = [dst, src](auto& a) { a[dst] = a[src]; };
    ForEachArray(c, c, c);
    if (m_Channels[kParticleChannelLightBits] && src < lightBits.size() && dst < lightBits.size())
        lightBits[dst] = bool(lightBits[src]);
    if (m_Channels[kParticleChannelTriggerBits] && src < triggerBits.size() && dst < triggerBits.size())
        triggerBits[dst] = bool(triggerBits[src]);
    if (m_Channels[kParticleChannelTrails])
        trails.CopyParticle(dst, src);
}

// The last particle moves into the gap, so order is not kept: removing index 1 of 5 puts particle
// 4 there and leaves 4 particles. A loop that removes while walking upwards must look at i again.
// An index past the end is ignored.
void ParticleSystemParticles::RemoveParticle(size_t i)
{
    const size_t count = GetParticleCount();
    if (i >= count)
        return;
    CopyParticle(i, count - 1);
    Resize(count - 1);
}

void ParticleSystemParticles::Clear()
{
    Resize(0);
    for (auto& list : triggerLists)
        list.resize_uninitialized(0);
    triggerBits.reset();
}

// Unlike SwitchOnChannel, this can also turn its channel off. Asking for the present state changes
// nothing, so flags survive repeated calls.
void ParticleSystemParticles::SetTriggerInsideFlagsKept(bool keep)
{
    if (keep == m_Channels[kParticleChannelTriggerBits])
        return;
    if (keep)
    {
        SwitchOnChannel(kParticleChannelTriggerBits);
        return;
    }
    m_Channels[kParticleChannelTriggerBits] = false;
    // Swapping with an empty temporary discards the old bits. If they stayed, switching on again
    // would bring them back, because resize sets only the bits it adds.
    ParticleBits().swap(triggerBits);
}

// Gives the particles that already exist a default value in the new arrays, so that these match
// the others at once. A channel that is already on keeps its contents.
void ParticleSystemParticles::SwitchOnChannel(ParticleChannel c)
{
    const size_t count = GetParticleCount();
    const size_t capacity = std::max(GetCapacity(), RoundUp4(count));
    const size_t padded = RoundUp4(count);
    switch (c)
    {
    case kParticleChannel3DRotation:
        // Rotational speed and 3D rotation can be switched on in either order: whichever comes
        // second adds the x and y speeds. Zero in x and y leaves a particle turned about z as it
        // was.
        if (!m_Allocated3DRotation)
        {
            FillNew(rotation[0], count, capacity, 0.0f);
            FillNew(rotation[1], count, capacity, 0.0f);
            if (m_Channels[kParticleChannelRotationalSpeed])
            {
                FillNew(rotationalSpeed[0], count, capacity, 0.0f);
                FillNew(rotationalSpeed[1], count, capacity, 0.0f);
            }
            m_Allocated3DRotation = true;
        }
        break;
    case kParticleChannel3DSize:
        if (!m_Allocated3DSize)
        {
            // y and z start as copies of x, so a uniform size is unchanged: 2 becomes (2, 2, 2).
            // The copy covers the padded group, which Resize made room for in the x arrays.
            for (int axis = 1; axis < 3; ++axis)
            {
                // An empty system has no arrays to copy (their data may be null).
                FillNew(startSize[axis], count, capacity, 0.0f);
                if (padded > 0)
                    std::memcpy(startSize[axis].data(), startSize[0].data(), padded * sizeof(float));
                if (m_Channels[kParticleChannelSize])
                {
                    FillNew(size[axis], count, capacity, 0.0f);
                    if (padded > 0)
                        std::memcpy(size[axis].data(), size[0].data(), padded * sizeof(float));
                }
            }
            m_Allocated3DSize = true;
        }
        break;
    default:
        if (m_Channels[c])
            return;
        switch (c)
        {
        case kParticleChannelAxisOfRotation:
            FillNew(axisOfRotation[0], count, capacity, 0.0f);
            FillNew(axisOfRotation[1], count, capacity, 1.0f);
            FillNew(axisOfRotation[2], count, capacity, 0.0f);
            break;
        case kParticleChannelRotationalSpeed:
            FillNew(rotationalSpeed[2], count, capacity, 0.0f);
            if (m_Allocated3DRotation)
            {
                FillNew(rotationalSpeed[0], count, capacity, 0.0f);
                FillNew(rotationalSpeed[1], count, capacity, 0.0f);
            }
            break;
        case kParticleChannelSize:
            // The current sizes are 0 until a pass such as ComputeCurrentSizesPass copies the
            // start sizes in.
            FillNew(size[0], count, capacity, 0.0f);
            if (m_Allocated3DSize)
            {
                FillNew(size[1], count, capacity, 0.0f);
                FillNew(size[2], count, capacity, 0.0f);
            }
            break;
        case kParticleChannelInitialVelocity:
            for (ParticleFloatArray& a : initialVelocity)
                FillNew(a, count, capacity, 0.0f);
            break;
        case kParticleChannelNoiseA:
            for (ParticleFloatArray& a : noiseVectorA)
                FillNew(a, count, capacity, 0.0f);
            break;
        case kParticleChannelNoiseB:
            for (ParticleFloatArray& a : noiseVectorB)
                FillNew(a, count, capacity, 0.0f);
            break;
        case kParticleChannelSpeedModifier:
            FillNew(speedModifier, count, capacity, 1.0f);
            break;
        case kParticleChannelTrails:
            // Trails are set up for the full capacity rather than the count, and slots without a
            // particle are reset too.
            trails.Resize(capacity);
            for (size_t i = 0; i < capacity; ++i)
                trails.ResetParticle(i);
            break;
        case kParticleChannelLightBits:
            lightBits.resize(count, false);
            break;
        case kParticleChannelCustomData1:
            for (ParticleFloatArray& a : customData1)
                FillNew(a, count, capacity, 0.0f);
            break;
        case kParticleChannelCustomData2:
            for (ParticleFloatArray& a : customData2)
                FillNew(a, count, capacity, 0.0f);
            break;
        case kParticleChannelTrailWord:
            FillNew(trailWord, count, capacity, 0u);
            break;
        case kParticleChannelMeshIndex:
            // ReadParticles also reports -1 when this channel is off.
            FillNew(meshIndex, count, capacity, -1);
            break;
        case kParticleChannelTriggerBits:
            triggerBits.resize(count, false);
            break;
        default:
            break;
        }
        break;
    }
    // Raised last, when the arrays have their full length. A channel with no case of its own gets
    // its flag and nothing else.
    m_Channels[c] = true;
}

// The count never goes down and stops at 2. Going from 1 to 2 fills the second array and keeps the
// first; a later call with 0 leaves both.
void ParticleSystemParticles::SetEmitAccumulatorCount(int n)
{
    n = std::clamp(n, 0, 2);
    const size_t count = GetParticleCount();
    const size_t capacity = std::max(GetCapacity(), RoundUp4(count));
    for (int i = emitAccumulatorCount; i < n; ++i)
        FillNew(emitAccumulator[i], count, capacity, 0.0f);
    emitAccumulatorCount = std::max(emitAccumulatorCount, n);
}

// The range [first, first + count) must lie within the particles, as nothing here checks it.
void ParticleSystemParticles::ReadParticles(ParticleRecord* records, size_t count, size_t first) const
{
    for (size_t k = 0; k < count; ++k)
    {
        const size_t i = first + k;
        ParticleRecord& r = records[k];
        r.position = Vector3f(position[0][i], position[1][i], position[2][i]);
        r.velocity = Vector3f(velocity[0][i], velocity[1][i], velocity[2][i]);
        r.animatedVelocity = Vector3f(animatedVelocity[0][i], animatedVelocity[1][i], animatedVelocity[2][i]);
        r.initialVelocity = Has(kParticleChannelInitialVelocity)
            ? Vector3f(initialVelocity[0][i], initialVelocity[1][i], initialVelocity[2][i]) : Vector3f(0, 0, 0);
        // Without the channel the axis reads as z (not the channel's fill value y).
        r.axisOfRotation = Has(kParticleChannelAxisOfRotation)
            ? Vector3f(axisOfRotation[0][i], axisOfRotation[1][i], axisOfRotation[2][i]) : Vector3f(0, 0, 1);
        const bool rot3D = Has(kParticleChannel3DRotation);
        r.rotation = Vector3f(rot3D ? rotation[0][i] : 0.0f, rot3D ? rotation[1][i] : 0.0f, rotation[2][i]);
        if (Has(kParticleChannelRotationalSpeed))
            r.angularVelocity = Vector3f(rot3D ? rotationalSpeed[0][i] : 0.0f, rot3D ? rotationalSpeed[1][i] : 0.0f,
                rotationalSpeed[2][i]);
        const bool size3D = Has(kParticleChannel3DSize);
        const float x = startSize[0][i];
        r.startSize = Vector3f(x, size3D ? startSize[1][i] : x, size3D ? startSize[2][i] : x);
        r.startColor = color[i];
        r.randomSeed = randomSeed[i];
        // Lifetimes are rebuilt from the inverse and the age in percent: an inverse of 0.5 at age
        // 25 gives a life of 2 with 1.5 remaining.
        r.startLifetime = 1.0f / invStartLifetime[i];
        r.remainingLifetime = r.startLifetime * (1.0f - 0.01f * agePercent[i]);
        r.meshIndex = Has(kParticleChannelMeshIndex) ? meshIndex[i] : -1;
        for (int a = 0; a < 2; ++a)
            r.emitAccumulator[a] = a < emitAccumulatorCount ? emitAccumulator[a][i] : 0.0f;
        // Bit 1 marks 3D rotation and bit 0 3D size, so both together give 3.
        r.flags = (uint32_t(rot3D) << 1) | uint32_t(size3D);
    }
}

// Neither adds particles nor turns channels on: the caller must Resize first, and fields whose
// channel is off are dropped. The record's flags are not consulted.
void ParticleSystemParticles::WriteParticles(const ParticleRecord* records, size_t count, size_t first)
{
    for (size_t k = 0; k < count; ++k)
    {
        const size_t i = first + k;
        const ParticleRecord& r = records[k];
        for (int a = 0; a < 3; ++a)
        {
            position[a][i] = r.position[a];
            velocity[a][i] = r.velocity[a];
            animatedVelocity[a][i] = r.animatedVelocity[a];
        }
        if (Has(kParticleChannelInitialVelocity))
            for (int a = 0; a < 3; ++a)
                initialVelocity[a][i] = r.initialVelocity[a];
        if (Has(kParticleChannelAxisOfRotation))
            for (int a = 0; a < 3; ++a)
                axisOfRotation[a][i] = r.axisOfRotation[a];
        rotation[2][i] = r.rotation.z;
        const bool rot3D = Has(kParticleChannel3DRotation);
        if (rot3D)
        {
            rotation[0][i] = r.rotation.x;
            rotation[1][i] = r.rotation.y;
        }
        if (Has(kParticleChannelRotationalSpeed))
        {
            rotationalSpeed[2][i] = r.angularVelocity.z;
            if (rot3D)
            {
                rotationalSpeed[0][i] = r.angularVelocity.x;
                rotationalSpeed[1][i] = r.angularVelocity.y;
            }
        }
        startSize[0][i] = r.startSize.x;
        if (Has(kParticleChannel3DSize))
        {
            startSize[1][i] = r.startSize.y;
            startSize[2][i] = r.startSize.z;
        }
        color[i] = r.startColor;
        randomSeed[i] = r.randomSeed;
        const float start = r.startLifetime;
        // A zero or infinite life has no usable percentage, as 0 / 0 and infinity / infinity are
        // NaN. Otherwise a life of 2 with 0.5 remaining gives age 75, and nothing remaining gives
        // the dead age.
        if (start == 0.0f || std::isinf(start))
            agePercent[i] = 0.0f;
        else if (r.remainingLifetime <= 0.0f)
            agePercent[i] = kParticleDeadAge;
        else
            agePercent[i] = (start - r.remainingLifetime) / start * 100.0f;
        // A life of 0 is stored as infinity, which ReadParticles turns back into 0; an infinite
        // life is stored as 0 and comes back infinite.
        invStartLifetime[i] = 1.0f / start;
        if (Has(kParticleChannelMeshIndex))
            meshIndex[i] = r.meshIndex;
        for (int a = 0; a < emitAccumulatorCount; ++a)
            emitAccumulator[a][i] = r.emitAccumulator[a];
        // The slot may now hold a different particle, so its flag starts over.
        if (Has(kParticleChannelTriggerBits) && i < triggerBits.size())
            triggerBits[i] = false;
    }
}
