#pragma once
// The live particles of one system as a structure of arrays: one array of 32-bit
// values per attribute and axis, all as long as the particle count; index i of
// every array is particle i. Optional attributes ("channels") exist only once
// something switched them on. Arrays are 16-byte aligned and their capacity is
// kept at a multiple of 4, so a 4-wide pass may read and write a whole last group.
//
// The storage and the module block share one reference count kept here: the
// system holds one reference, geometry jobs take more while they read.
#include <atomic>
#include <cstdint>

#include <boost/dynamic_bitset.hpp>

#include "Modules/ParticleSystem/ParticleTrails.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

typedef dynamic_array<float, 16> ParticleFloatArray;
typedef dynamic_array<uint32_t, 16> ParticleUIntArray;
typedef dynamic_array<int32_t, 16> ParticleIntArray;
typedef boost::dynamic_bitset<uint32_t> ParticleBits;

// A collision of one particle with a collider (the collision module appends them).
struct ParticleCollisionEvent
{
    Vector3f intersection;
    Vector3f normal;
    Vector3f velocity;
    int32_t colliderInstanceID;
    int32_t receiverInstanceID;
};

// The script side's particle record: 32 words.
struct ParticleRecord
{
    enum { kFlag3DSize = 1, kFlag3DRotation = 2, kFlagMeshIndex = 4 };
    Vector3f position;
    Vector3f velocity;
    Vector3f animatedVelocity;
    Vector3f initialVelocity;
    Vector3f axisOfRotation;
    Vector3f rotation;
    Vector3f angularVelocity;
    Vector3f startSize;
    uint32_t startColor;
    uint32_t randomSeed;
    float remainingLifetime;
    float startLifetime;
    int32_t meshIndex;
    float emitAccumulator[2];
    uint32_t flags;
};
static_assert(sizeof(ParticleRecord) == 128, "the script particle record is 32 words");

enum ParticleChannel
{
    kParticleChannelAxisOfRotation,
    kParticleChannel3DRotation,
    kParticleChannelRotationalSpeed,
    kParticleChannel3DSize,
    kParticleChannelSize,
    kParticleChannelInitialVelocity,
    kParticleChannelNoiseA,
    kParticleChannelNoiseB,
    kParticleChannelSpeedModifier,
    kParticleChannelTrails,
    kParticleChannelLightBits,
    kParticleChannelCustomData1,
    kParticleChannelCustomData2,
    kParticleChannelTrailWord,
    kParticleChannelMeshIndex,
    kParticleChannelTriggerBits,
    kParticleChannelCount
};

enum ParticleTriggerList { kTriggerInside, kTriggerOutside, kTriggerEnter, kTriggerExit, kTriggerListCount };

// agePercent above this is dead: the float just above 100 (bits 0x42C80001).
constexpr float kParticleDeadAge = 100.00001f;

class ParticleSystemParticles
{
public:
    explicit ParticleSystemParticles(MemLabelId label = MemLabelId(kMemParticles));
    ParticleSystemParticles(const ParticleSystemParticles&) = delete;
    ParticleSystemParticles& operator=(const ParticleSystemParticles&) = delete;

    size_t GetParticleCount() const { return position[0].size(); }
    size_t GetCapacity() const { return position[0].capacity(); }
    // Every present array gets exactly n of capacity when it has less.
    void Reserve(size_t n);
    // Every present array becomes n long (capacity grown to a multiple of 4).
    void Resize(size_t n);
    void CopyParticle(size_t dst, size_t src);
    // Removes particle i: the last particle moves into its slot.
    void RemoveParticle(size_t i);
    void Clear();

    bool Has(ParticleChannel c) const { return m_Channels[c]; }
    void SwitchOnChannel(ParticleChannel c);
    // The flags of 3D rotation and 3D size may be cleared again (arrays stay), and
    // the trails flag when trails are off.
    void SetChannelFlag(ParticleChannel c, bool on) { m_Channels[c] = on; }
    // The trigger test's inside flags, kept only while it asks for them: made all
    // clear when the wish comes, released when it goes.
    void SetTriggerInsideFlagsKept(bool keep);
    void SetEmitAccumulatorCount(int n);
    int GetEmitAccumulatorCount() const { return emitAccumulatorCount; }

    // Script records of particles first .. first + count - 1.
    void ReadParticles(ParticleRecord* records, size_t count, size_t first) const;
    void WriteParticles(const ParticleRecord* records, size_t count, size_t first);

    // Rounded up to a whole group of 4.
    static size_t RoundUp4(size_t n) { return (n + 3) & ~size_t(3); }

    void AddReference() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
    // True for the holder that dropped the last reference.
    bool ReleaseReference() { return referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1; }

    MemLabelId label;
    ParticleFloatArray position[3];
    ParticleFloatArray velocity[3];
    ParticleFloatArray animatedVelocity[3];
    ParticleFloatArray initialVelocity[3];
    ParticleFloatArray axisOfRotation[3];
    ParticleFloatArray rotation[3];        // z (index 2) always; x and y with 3D rotation
    ParticleFloatArray rotationalSpeed[3]; // z with the channel; x and y with 3D rotation too
    ParticleFloatArray startSize[3];       // x always; y and z with 3D size
    ParticleFloatArray size[3];            // x with the size channel; y and z with 3D size too
    ParticleUIntArray color;
    ParticleUIntArray randomSeed;
    ParticleUIntArray trailWord;
    ParticleFloatArray agePercent;
    ParticleFloatArray invStartLifetime;
    ParticleFloatArray noiseVectorA[3];
    ParticleFloatArray noiseVectorB[3];
    ParticleFloatArray speedModifier;
    ParticleFloatArray emitAccumulator[2];
    ParticleBits lightBits;
    dynamic_array<ParticleCollisionEvent> collisionEvents;
    dynamic_array<uint32_t> triggerLists[kTriggerListCount];
    ParticleBits triggerBits;
    ParticleTrails trails;
    ParticleFloatArray customData1[4];
    ParticleFloatArray customData2[4];
    ParticleIntArray meshIndex;
    int32_t emitAccumulatorCount;
    std::atomic<int32_t> referenceCount;

private:
    // Calls f for every present float array (uint arrays through fu, int through fi).
    template<class F, class FU, class FI>
    void ForEachArray(F f, FU fu, FI fi);
    bool m_Channels[kParticleChannelCount];
    // The 3D rotation and size arrays, once made, stay while their flags come and go.
    bool m_Allocated3DRotation;
    bool m_Allocated3DSize;
};
