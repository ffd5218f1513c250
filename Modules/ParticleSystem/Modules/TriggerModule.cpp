/*
 * Tests particles against up to kMaxShapes colliders and lists them, kills them or fires
 * sub-emitters as they are inside, outside, entering or leaving. Update gathers the colliders,
 * packs the particles' paths in fours, and has the 3D and 2D physics interfaces mark which lanes
 * are inside. Entering and leaving come from comparing those marks with ps.triggerBits, the flags
 * left by the step before. The order matters: callbacks and exits read the old flags, the flags
 * are then overwritten, and the remaining kills follow.
 */
#include "Modules/ParticleSystem/Modules/TriggerModule.h"

#include <algorithm>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Modules/Physics/Public/IRaycast.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Interfaces/IPhysics2D.h"
#include "Runtime/Modules/ModuleInterfaces.h"

namespace
{
// One stored name per slot: the index here is the index in collisionShapes.
const char* const kShapeNames[TriggerModule::kMaxShapes] = {
    "collisionShape0", "collisionShape1", "collisionShape2", "collisionShape3", "collisionShape4", "collisionShape5"};

// Its whole lifetime used: the next age pass ends it.
void Kill(ParticleSystemParticles& ps, size_t i)
{
    ps.agePercent[i] = 100.0f;
}

// Records the particle in the list when one is given and fires the trigger sub-emitters for it.
void FireTriggerEvent(dynamic_array<uint32_t>* list, size_t i, ParticleSystemUpdateData& data, ParticleSystemParticles& ps)
{
    // The list holds indices, not copies of particles, so an entry is good only while the particle
    // stays at that index.
    if (list != nullptr)
        list->push_back(uint32_t(i));
    if (data.subEmitterCache.typeCount[kSubEmitterTrigger] == 0)
        return;
    // At age 50 % with a 4 s lifetime (inverse 0.25) the sub-emitters get 2 s and 0.5. The kill
    // passes call Kill first, so their events see age 100 and get the full 4 s and 1.
    const float fraction = std::clamp(ps.agePercent[i] * 0.01f, 0.0f, 1.0f);
    EmitTriggerSubEmitters(data, i, fraction / ps.invStartLifetime[i], fraction);
}

// The first collider of the referenced component's game object, by its class
// (the physics modules register them; without one nothing is found).
void GatherCollider(const PPtr<Sedge::Component>& reference, const TypeRecord* collider3D, const TypeRecord* collider2D,
    Collider** out3D, int& count3D, Collider2D** out2D, int& count2D)
{
    // The type check comes before the cast because the ID alone does not prove that the object is
    // a component.
    Object* object = Object::IDToPointer(reference.GetInstanceID());
    if (object == nullptr || !object->Is<Sedge::Component>())
        return;
    GameObject* go = static_cast<Sedge::Component*>(object)->GetGameObjectPtr();
    if (go == nullptr)
        return;
    // Returns at the first match of either kind, so a reference adds at most one collider and
    // arrays of kMaxShapes entries cannot overflow. On an object with both kinds, the one earlier
    // in component order wins.
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Sedge::Component* c = go->GetComponentPtrAtIndex(i);
        const TypeRecord* type = c != nullptr ? c->GetTypeRecord() : nullptr;
        if (type == nullptr)
            continue;
        // Both classes derive from Component alone, so the component's address is theirs.
        if (collider3D != nullptr && type->IsDerivedFrom(collider3D))
        {
            // The cast adjusts no address, so it would break if the collider class gained another
            // base ahead of Component.
            out3D[count3D++] = reinterpret_cast<Collider*>(c);
            return;
        }
        if (collider2D != nullptr && type->IsDerivedFrom(collider2D))
        {
            out2D[count2D++] = reinterpret_cast<Collider2D*>(c);
            return;
        }
    }
}
} // namespace

template<class TransferFunction>
void TriggerModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    for (int i = 0; i < kMaxShapes; ++i)
        transfer.Transfer(collisionShapes[i], kShapeNames[i]);
    transfer.Transfer(inside, "inside");
    transfer.Transfer(outside, "outside");
    transfer.Transfer(enter, "enter");
    transfer.Transfer(exit, "exit");
    transfer.Transfer(radiusScale, "radiusScale");
    // Brings each action into the range from kIgnore to kCallback, so Update meets no value
    // outside it.
    for (int32_t* action : {&inside, &outside, &enter, &exit})
        *action = ClampInt(*action, kIgnore, kCallback);
    // Keeps the scale above zero, so a particle with a positive size is tested with a positive
    // radius.
    radiusScale = AtLeast(radiusScale, 0.0001f);
}

INSTANTIATE_PARTICLE_TRANSFER(TriggerModule)

void TriggerModule::Update(ParticleSystemUpdateData& data, ParticleSystemParticles& ps, size_t first, size_t end, const float dt[4]) const
{
    // Emptied before the early return, so a step with nothing to do leaves no indices from an
    // earlier one in these two lists. A second call in the same step would drop what the first one
    // put there.
    ps.triggerLists[kTriggerInside].resize_uninitialized(0);
    ps.triggerLists[kTriggerOutside].resize_uninitialized(0);
    if (first >= end || (inside == kIgnore && outside == kIgnore && enter == kIgnore && exit == kIgnore))
        return;
    // Old flags are needed to report an entry and to notice an exit. Killing on entry needs none,
    // since that pass kills whatever is inside now. The channel is queried only after this call,
    // which may change whether it is present.
    ps.SetTriggerInsideFlagsKept(enter == kCallback || exit != kIgnore);
    const bool flags = ps.Has(kParticleChannelTriggerBits);

    // Looked up by name on the first call and kept for later ones. GatherCollider skips the test
    // for a type that is null.
    static const TypeRecord* const collider3DType = FindTypeRecordByName("Collider");
    static const TypeRecord* const collider2DType = FindTypeRecordByName("Collider2D");
    Collider* colliders3D[kMaxShapes];
    Collider2D* colliders2D[kMaxShapes];
    int count3D = 0, count2D = 0;
    for (const PPtr<Sedge::Component>& reference : collisionShapes)
        GatherCollider(reference, collider3DType, collider2DType, colliders3D, count3D, colliders2D, count2D);
    // An interface is requested only when there are colliders of its kind; a null one leaves that
    // kind out of the test.
    IRaycast* raycast = count3D > 0 ? GetRaycastInterface() : nullptr;
    IPhysics2D* physics2D = count2D > 0 ? GetPhysics2DInterface() : nullptr;
    if (raycast == nullptr && physics2D == nullptr)
    {
        // Nothing to be inside of: the particles flagged inside leave, with no sub-emitters.
        if (flags)
        {
            for (size_t i = 0; i < end && i < ps.triggerBits.size(); ++i)
            {
                if (!ps.triggerBits[i])
                    continue;
                if (exit == kKill)
                    Kill(ps, i);
                else if (exit == kCallback)
                    ps.triggerLists[kTriggerExit].push_back(uint32_t(i));
            }
            // Cleared once the exits are handled, so the same particles do not leave again at the
            // next step.
            ps.triggerBits.reset();
        }
        return;
    }

    const size_t n = end - first;
    // Rounds up to whole packets of four: 6 particles take 2 packets.
    const size_t packets = (n + 3) / 4;
    dynamic_array<ParticleTriggerBatch> batches(kMemTempAlloc);
    batches.resize_initialized(packets);
    const bool size3D = ps.Has(kParticleChannel3DSize);
    const ParticleFloatArray* sizes = ps.Has(kParticleChannelSize) ? ps.size : ps.startSize;
    const bool toWorld = data.settings->moveWithTransform != kSimulationSpaceWorld;
    for (size_t k = 0; k < packets; ++k)
    {
        ParticleTriggerBatch& b = batches[k];
        for (int lane = 0; lane < 4; ++lane)
        {
            // Lanes past the end repeat the packet's first particle, so they hold valid
            // coordinates, and carry end as their index. With first 0 and end 6, lanes 2 and 3 of
            // the second packet copy particle 4 under index 6; their results are not read back.
            const size_t at = first + 4 * k + size_t(lane);
            const size_t i = at < end ? at : first + 4 * k;
            const float step = dt[i & 3];
            Vector3f current(ps.position[0][i], ps.position[1][i], ps.position[2][i]);
            // The start of the path is rebuilt by stepping back along the total velocity: at x = 5
            // with velocities 2 and 1 and a step of 0.1, it starts at 4.7.
            Vector3f previous(current.x - (ps.velocity[0][i] + ps.animatedVelocity[0][i]) * step,
                current.y - (ps.velocity[1][i] + ps.animatedVelocity[1][i]) * step,
                current.z - (ps.velocity[2][i] + ps.animatedVelocity[2][i]) * step);
            // Both ends go through the present matrix, so the path shows the particle's own motion
            // and not that of the system's transform.
            if (toWorld)
            {
                current = data.state->simulationToWorld.MultiplyPoint3(current);
                previous = data.state->simulationToWorld.MultiplyPoint3(previous);
            }
            // A particle with separate axis sizes is tested as a sphere around its largest one.
            const float s = size3D ? std::max({sizes[0][i], sizes[1][i], sizes[2][i]}) : sizes[0][i];
            b.paths.index[lane] = int32_t(at < end ? at : end);
            b.paths.startX[lane] = previous.x;
            b.paths.startY[lane] = previous.y;
            b.paths.startZ[lane] = previous.z;
            b.paths.endX[lane] = current.x;
            b.paths.endY[lane] = current.y;
            b.paths.endZ[lane] = current.z;
            // Half the size, scaled: size 2 with a scale of 1 gives a radius of 1.
            b.paths.radius[lane] = 0.5f * radiusScale * s;
            b.result[lane] = 0;
        }
    }
    if (raycast != nullptr)
        raycast->TestParticleBatchesAgainstColliders(batches, colliders3D, count3D);
    if (physics2D != nullptr)
    {
        // The 2D test takes its own layout, so the paths are copied over lane by lane, with the
        // end point's z standing for the whole path.
        dynamic_array<ParticleTriggerBlock2D> blocks(kMemTempAlloc);
        blocks.resize_initialized(packets);
        for (size_t k = 0; k < packets; ++k)
            for (int lane = 0; lane < 4; ++lane)
            {
                const ParticleBatch& p = batches[k].paths;
                ParticleTriggerBlock2D& q = blocks[k];
                q.index[lane] = p.index[lane];
                q.startX[lane] = p.startX[lane];
                q.startY[lane] = p.startY[lane];
                q.z[lane] = p.endZ[lane];
                q.endX[lane] = p.endX[lane];
                q.endY[lane] = p.endY[lane];
                q.result[lane] = 0;
            }
        physics2D->TestParticleTriggers(blocks.data(), int(packets), colliders2D, count2D);
        // Merged with OR, so being inside a collider of either kind is enough and the 3D results
        // are kept.
        for (size_t k = 0; k < packets; ++k)
            for (int lane = 0; lane < 4; ++lane)
                batches[k].result[lane] |= blocks[k].result[lane];
    }
    // Undoes the packing: with first 0, particle 6 is packet 1, lane 2. Bit 0 of the result is the
    // inside mark.
    auto isInside = [&](size_t i) { return (batches[(i - first) / 4].result[(i - first) & 3] & 1) != 0; };
    // Without the channel, or past the end of the flags, a particle counts as having been outside.
    auto wasInside = [&](size_t i) { return flags && i < ps.triggerBits.size() && ps.triggerBits[i]; };
    dynamic_array<uint32_t>* lists = ps.triggerLists;
    if (inside == kCallback)
        for (size_t i = first; i < end; ++i)
            if (isInside(i))
                FireTriggerEvent(&lists[kTriggerInside], i, data, ps);
    if (outside == kCallback)
        for (size_t i = first; i < end; ++i)
            if (!isInside(i))
                FireTriggerEvent(&lists[kTriggerOutside], i, data, ps);
    // Both this pass and the exit passes need the old flags, so they must stay ahead of the loop
    // that overwrites triggerBits.
    if (enter == kCallback)
        for (size_t i = first; i < end; ++i)
            if (isInside(i) && !wasInside(i))
                FireTriggerEvent(&lists[kTriggerEnter], i, data, ps);
    if (exit == kCallback)
        for (size_t i = first; i < end; ++i)
            if (!isInside(i) && wasInside(i))
                FireTriggerEvent(&lists[kTriggerExit], i, data, ps);
    // No list is passed for a kill: the particle fires its sub-emitters but is not reported to a
    // callback.
    if (exit == kKill)
        for (size_t i = first; i < end; ++i)
            if (!isInside(i) && wasInside(i))
            {
                Kill(ps, i);
                FireTriggerEvent(nullptr, i, data, ps);
            }
    // From here on the flags describe this step, ready for the next comparison; the kill passes
    // below use isInside alone.
    if (flags)
        for (size_t i = first; i < end && i < ps.triggerBits.size(); ++i)
            ps.triggerBits[i] = isInside(i);
    // Entering particles are a subset of those inside, so one pass serves both settings and fires
    // once per particle even when both are set to kill.
    if (inside == kKill || enter == kKill)
        for (size_t i = first; i < end; ++i)
            if (isInside(i))
            {
                Kill(ps, i);
                FireTriggerEvent(nullptr, i, data, ps);
            }
    if (outside == kKill)
        for (size_t i = first; i < end; ++i)
            if (!isInside(i))
            {
                Kill(ps, i);
                FireTriggerEvent(nullptr, i, data, ps);
            }
}
