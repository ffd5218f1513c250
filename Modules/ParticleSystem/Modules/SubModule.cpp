/*
 * Keeps a particle system's list of child systems, reads it from current and older stored data,
 * and drives the children that emit along a living parent. Transfer fills subEmitters and brings
 * version 1 fields into the same list. CollectSubEmitters resolves the references, sorts them and
 * removes repeats, so its output holds each type as one contiguous run. UpdateBirthEmission does
 * not touch the list: it reads the birth run from data.subEmitterCache and hands each parent's
 * time window to EmitBirthSubEmitter.
 */
#include "Modules/ParticleSystem/Modules/SubModule.h"

#include <algorithm>
#include <cfloat>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Runtime/BaseClasses/GameObject.h"

using namespace particle_transfer;

namespace
{
// Added to a parent's seed before the start delay is drawn, so the parent gets the same delay at
// each step without storing it.
constexpr uint32_t kStartDelayRandomOffset = 0x34BFA39Au;

// The six emitter fields of version 1 data, in stored order, with their types.
constexpr struct
{
    const char* name;
    int32_t type;
} kOldFields[] = {{"subEmitterBirth", kSubEmitterBirth}, {"subEmitterBirth1", kSubEmitterBirth},
    {"subEmitterCollision", kSubEmitterCollision}, {"subEmitterCollision1", kSubEmitterCollision},
    {"subEmitterDeath", kSubEmitterDeath}, {"subEmitterDeath1", kSubEmitterDeath}};

// Pairs an entry with its resolved system so that sorting and the repeat test need no second
// lookup. The entry pointer leads into subEmitters, so the list must not change while these are in
// use.
struct Kept
{
    const SubEmitterData* entry;
    ParticleSystem* system;
};

// Type first, then the emitter's instance ID: the order the cache groups by.
bool SubEmitterEntryLess(const Kept& a, const Kept& b)
{
    if (a.entry->type != b.entry->type)
        return a.entry->type < b.entry->type;
    return a.entry->emitter.GetInstanceID() < b.entry->emitter.GetInstanceID();
}

// Pulls values to the nearer bound: type 7 becomes 4 and -1 becomes 0. CollectSubEmitters indexes
// countsPerType with the type and relies on this range.
void ClampEntry(SubEmitterData& entry)
{
    entry.type = ClampInt(entry.type, 0, kSubEmitterTypeCount - 1);
    entry.emitProbability = ClampFloat(entry.emitProbability, 0.0f, 1.0f);
}
} // namespace

template<class TransferFunction>
void SubEmitterData::Transfer(TransferFunction& transfer)
{
    DeclareVersion(transfer, 3);
    transfer.Transfer(emitter, "emitter");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(type, "type");
        transfer.Transfer(properties, "properties");
        transfer.Transfer(emitProbability, "emitProbability");
        // Older elements knew fewer inherited values.
        if (StoredVersionAtMost(transfer, 1))
            properties &= ~int32_t(InheritsLifetime);
        // Version 1 elements pass both tests: properties of 31 become 23 and then 7, while version
        // 2 turns 31 into 15.
        if (StoredVersionAtMost(transfer, 2))
            properties &= ~int32_t(InheritsLifeFraction);
    }
    ClampEntry(*this);
}

template<class TransferFunction>
void SubModule::Transfer(TransferFunction& transfer)
{
    DeclareVersion(transfer, 2);
    TransferEnabled(transfer);
    transfer.Transfer(subEmitters, "subEmitters");
    if (StoredVersionAtMost(transfer, 1))
    {
        // The six old fields describe the whole list, so entries held from before the read must
        // not mix with them.
        subEmitters.clear();
        // Walks the fields in pairs of one type: f = 2 reads subEmitterCollision and
        // subEmitterCollision1 and files both as collision entries, with the default properties
        // and probability.
        for (size_t f = 0; f < std::size(kOldFields); f += 2)
        {
            PPtr<ParticleSystem> pair[2];
            transfer.Transfer(pair[0], kOldFields[f].name);
            transfer.Transfer(pair[1], kOldFields[f + 1].name);
            for (const PPtr<ParticleSystem>& emitter : pair)
                if (emitter.GetInstanceID() != 0)
                {
                    SubEmitterData entry;
                    entry.emitter = emitter;
                    entry.type = kOldFields[f].type;
                    subEmitters.push_back(entry);
                }
        }
        // Old data that names no emitter leaves one blank entry, the case GetSubEmittersCount
        // reports as 0.
        if (subEmitters.empty())
            subEmitters.push_back(SubEmitterData());
    }
}
INSTANTIATE_PARTICLE_TRANSFER(SubModule)

int SubModule::GetSubEmitters(ParticleSystem** out, int capacity) const
{
    int n = 0;
    for (const SubEmitterData& entry : subEmitters)
    {
        ParticleSystem* child = entry.emitter.Get();
        if (child == nullptr || n >= capacity)
            continue;
        // Searches what is already written, so entries A, B, A give A, B and a return of 2.
        bool seen = false;
        for (int i = 0; i < n; ++i)
            seen = seen || out[i] == child;
        if (!seen)
            out[n++] = child;
    }
    return n;
}

int SubModule::GetSubEmittersCount() const
{
    // Longer lists count their empty entries too: two entries naming no system give 2, though
    // CollectSubEmitters writes none of them.
    if (subEmitters.size() == 1 && subEmitters[0].emitter.Get() == nullptr)
        return 0;
    return int(subEmitters.size());
}

int SubModule::CollectSubEmitters(ParticleSystem** systems, int32_t* properties, float* probabilities,
    int countsPerType[kSubEmitterTypeCount]) const
{
    // Cleared before the enabled test, so a caller reads zeros rather than old counts when the
    // module is off.
    for (int t = 0; t < kSubEmitterTypeCount; ++t)
        countsPerType[t] = 0;
    if (!enabled)
        return 0;
    dynamic_array<Kept> kept(kMemTempAlloc);
    kept.reserve(subEmitters.size());
    for (const SubEmitterData& entry : subEmitters)
    {
        ParticleSystem* system = entry.emitter.Get();
        // Only the object's own flag counts, not its parents'.
        if (system != nullptr && system->GetGameObjectPtr() != nullptr && system->GetGameObject().IsActive())
            kept.push_back(Kept{&entry, system});
    }
    // The repeat test below compares neighbours only, so equal pairs must be adjacent. Sorting
    // also lets a caller find a type's run by adding up the counts before it: with counts 2, 0, 1,
    // 0, 0 the death entry is at index 2.
    std::sort(kept.begin(), kept.end(), SubEmitterEntryLess);
    int written = 0;
    for (size_t k = 0; k < kept.size(); ++k)
    {
        const SubEmitterData& entry = *kept[k].entry;
        if (k > 0 && kept[k - 1].system == kept[k].system && kept[k - 1].entry->type == entry.type)
            continue;
        systems[written] = kept[k].system;
        if (properties != nullptr)
            properties[written] = entry.properties;
        if (probabilities != nullptr)
            probabilities[written] = entry.emitProbability;
        ++countsPerType[entry.type];
        ++written;
    }
    return written;
}

// Each child is tested against each parent in the range; the parent's age minus the child's start
// delay gives the child's local time, and no state is kept between steps.
void SubModule::UpdateBirthEmission(ParticleSystemUpdateData& data, size_t first, size_t end, const float dt[4])
{
    const int count = data.subEmitterCache.typeCount[kSubEmitterBirth];
    const ParticleSystemParticles& ps = *data.particles;
    end = std::min(end, ps.GetParticleCount());
    if (first >= end || count == 0)
        return;
    for (int i = 0; i < count; ++i)
    {
        const SubEmitterCacheEntry& entry = data.subEmitterCache.entries[data.subEmitterCache.typeStart[kSubEmitterBirth] + i];
        if (entry.system == nullptr)
            continue;
        const ParticleSystemReadOnlyState& child = entry.system->GetMainSettings();
        const float limit = child.looping ? FLT_MAX : child.lengthInSec;
        // Groups start at first, so a particle's lane, and with it its dt, is its offset from
        // first modulo 4.
        for (size_t g = first; g < end; g += 4)
        {
            float norm[4], local[4], prevNorm[4], prevLocal[4];
            bool active[4] = {false, false, false, false};
            bool any = false;
            for (size_t lane = 0; lane < 4 && g + lane < end; ++lane)
            {
                const size_t p = g + lane;
                const float r = ParticleSeededRandom(ps.randomSeed[p] + kStartDelayRandomOffset);
                const float delay = child.startDelay.Evaluate(0.0f, r);
                const float a = ps.agePercent[p], inv = ps.invStartLifetime[p];
                // The parent's age past the delay, as a fraction of its lifetime and then in
                // seconds. With a 4 s lifetime (inv 0.25), age 50 % and a delay of 1 s, norm is
                // 0.25 and local is 1 s.
                norm[lane] = 0.01f * a - inv * delay;
                local[lane] = norm[lane] / inv;
                // The same two values one step earlier: with dt 0.1 the example gives 0.225 and
                // 0.9 s. In the step where the delay runs out, prevLocal is negative while local
                // is not.
                prevNorm[lane] = 0.01f * (a - 100.0f * dt[lane] * inv) - inv * delay;
                prevLocal[lane] = prevNorm[lane] / inv;
                active[lane] = norm[lane] >= 0.0f && norm[lane] < 1.0f && local[lane] < limit;
                any = any || active[lane];
            }
            if (!any)
                continue;
            for (size_t lane = 0; lane < 4 && g + lane < end; ++lane)
                if (active[lane])
                    EmitBirthSubEmitter(data, i, g + lane, prevLocal[lane], local[lane], norm[lane]);
        }
    }
}
