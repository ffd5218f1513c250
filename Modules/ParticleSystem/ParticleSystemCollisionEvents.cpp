/*
 * Turns what a particle update recorded about collisions and triggers into script messages, event
 * queries and physics forces, and shares out the raycasts that later updates may spend. Events
 * must be sorted by receiver first, because both the message sender and the event query treat
 * neighbouring entries with one receiver as a group. The two query functions sync the system's job
 * themselves. The message, budget and force passes do not, so they must run while no job is
 * touching the particles or state.
 */
#include "Modules/ParticleSystem/ParticleSystemCollisionEvents.h"

#include <algorithm>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/Physics/Public/IRaycast.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Interfaces/IPhysics2D.h"
#include "Runtime/Modules/BuiltinMessages.h"
#include "Runtime/Modules/ModuleInterfaces.h"

MessageIdentifier kParticleCollisionMessage(
    "OnParticleCollision", GetBuiltinMessage(kOnParticleCollision).options, nullptr, "GameObject");
MessageIdentifier kParticleTriggerMessage("OnParticleTrigger", GetBuiltinMessage(kOnParticleTrigger).options);

namespace
{
// The game object of the component an event names; null when the ID names no
// live component.
GameObject* ReceiverGameObject(int32_t receiverInstanceID)
{
    // An ID can outlive its object or name something other than a component, so both cases yield
    // null before the cast.
    Object* object = Object::IDToPointer(receiverInstanceID);
    if (object == nullptr || !object->Is<Sedge::Component>())
        return nullptr;
    return static_cast<Sedge::Component*>(object)->GetGameObjectPtr();
}

// Compares addresses without dereferencing `object`, so it may be called with a pointer whose
// object a handler has just destroyed. The ID has to be read while the object is still alive.
bool StillLive(int32_t instanceID, const Object* object)
{
    return Object::IDToPointer(instanceID) == object;
}

void Send(GameObject& target, const MessageIdentifier& message, GameObject* argument)
{
    MessageData data;
    if (argument != nullptr)
        data.SetData<Object*>(argument, argument->GetTypeRecord());
    target.SendMessageAny(message, data);
}
} // namespace

// The strict comparison keeps events of one receiver in recorded order: receivers 7, 3, 7, 3
// become 3, 3, 7, 7, with each pair in its old sequence.
void SortCollisionEvents(dynamic_array<ParticleCollisionEvent>& events)
{
    // Insertion sort: stable, in place, and the lists are short and mostly grouped already.
    for (size_t i = 1; i < events.size(); ++i)
    {
        const ParticleCollisionEvent e = events[i];
        size_t j = i;
        for (; j > 0 && events[j - 1].receiverInstanceID > e.receiverInstanceID; --j)
            events[j] = events[j - 1];
        events[j] = e;
    }
}

// Collision events stay in place afterwards, so scripts can still query them; only the trigger
// lists are emptied, even when no message was sent.
void SendCollisionAndTriggerMessages(ParticleSystem& system)
{
    GameObject* self = system.GetGameObjectPtr();
    ParticleSystemParticles& particles = system.GetParticles();
    // A game object in the middle of (de)activation or destruction gets no script calls.
    const bool quiet = self == nullptr || self->IsActivating() || self->IsDestroying();
    const ParticleSystemModules& m = system.GetModules();
    // IDs are taken before any handler runs, since they could not be read from a destroyed object
    // later.
    const int32_t systemID = system.GetInstanceID();
    const int32_t selfID = self != nullptr ? self->GetInstanceID() : 0;
    if (!quiet)
    {
        // Adds one restriction to those already in force and keeps the previous set, which is put
        // back before the early return below.
        const uint32_t restrictions =
            SetScriptCallRestrictions(GetScriptCallRestrictions() | kScriptCallRestrictionNoImmediateDestroy);
        if (m.collision.enabled && m.collision.collisionMessages)
        {
            // Handlers may destroy either side: every step re-checks both.
            for (size_t i = 0; i < particles.collisionEvents.size() && StillLive(systemID, &system);)
            {
                const int32_t receiver = particles.collisionEvents[i].receiverInstanceID;
                // Finds the end of this receiver's run, so each run gives one exchange of
                // messages, not one per event: receivers 3, 3, 7 give two rounds. The index moves
                // on before sending, so a vanished receiver is simply skipped.
                size_t end = i + 1;
                while (end < particles.collisionEvents.size() && particles.collisionEvents[end].receiverInstanceID == receiver)
                    ++end;
                i = end;
                GameObject* other = ReceiverGameObject(receiver);
                if (other == nullptr)
                    continue;
                const int32_t otherID = other->GetInstanceID();
                Send(*self, kParticleCollisionMessage, other);
                // The first handler may have destroyed either object, and this call needs both:
                // one as target, the other as argument.
                if (StillLive(otherID, other) && StillLive(selfID, self))
                    Send(*other, kParticleCollisionMessage, self);
                if (!StillLive(selfID, self))
                    break;
            }
        }
        if (m.trigger.enabled && StillLive(systemID, &system) && StillLive(selfID, self))
        {
            Send(*self, kParticleTriggerMessage, nullptr);
            // The handler may have rewritten the particles' ages.
            if (StillLive(systemID, &system))
                for (size_t i = 0; i < particles.GetParticleCount(); ++i)
                    particles.agePercent[i] = std::min(particles.agePercent[i], kParticleDeadAge);
        }
        SetScriptCallRestrictions(restrictions);
        // The particle storage belongs to the system, so the cleanup below must not run once the
        // system is gone.
        if (!StillLive(systemID, &system))
            return;
    }
    for (dynamic_array<uint32_t>& list : particles.triggerLists)
        list.resize_uninitialized(0);
}

int GetCollisionEventCount(ParticleSystem& system)
{
    system.SyncJobs();
    return int(system.GetParticles().collisionEvents.size());
}

// Returns the number of events written, at most `capacity`: five matching events with room for
// three give 3. Copying covers the first run whose receiver belongs to the requested game object.
int GetCollisionEvents(ParticleSystem& system, int32_t gameObjectInstanceID, ScriptParticleCollisionEvent* out, int capacity)
{
    system.SyncJobs();
    if (capacity < 1 || out == nullptr)
        return 0;
    const dynamic_array<ParticleCollisionEvent>& events = system.GetParticles().collisionEvents;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const GameObject* go = ReceiverGameObject(events[i].receiverInstanceID);
        // Events name a component while the caller names a game object, so the owner is compared;
        // a receiver that no longer resolves counts as ID 0.
        if ((go != nullptr ? go->GetInstanceID() : 0) != gameObjectInstanceID)
            continue;
        int n = 0;
        for (size_t k = i; k < events.size() && n < capacity && events[k].receiverInstanceID == events[i].receiverInstanceID; ++k)
        {
            const ParticleCollisionEvent& e = events[k];
            out[n++] = ScriptParticleCollisionEvent{e.intersection, e.normal, e.velocity, e.colliderInstanceID};
        }
        return n;
    }
    return 0;
}

// The answer depends on the countdown, which the budget pass steps; asked after that pass, it
// describes the next one.
bool UsesWorldCollisionThisFrame(const ParticleSystem& system)
{
    const CollisionModule& collision = system.GetModules().collision;
    return collision.enabled && collision.type == 1 && system.m_CollisionSkipCountdown == 0 &&
        system.GetGameObjectPtr() != nullptr && system.GetGameObject().IsActiveInHierarchy();
}

void UpdateCollisionQueryBudget(ParticleSystem* const* systems, size_t count, int32_t budget)
{
    size_t sharing = 0;
    for (size_t i = 0; i < count; ++i)
    {
        ParticleSystem& s = *systems[i];
        const int32_t quality = s.GetModules().collision.quality;
        if (quality != s.m_LastCollisionQuality)
        {
            s.m_LastCollisionQuality = quality;
            // Quality 2 queries on one pass in five: the countdown starts at 4, reaches 0 after
            // four passes, allows the fifth and returns to 4. Other qualities query on every pass.
            s.m_CollisionSkipInterval = quality == 2 ? 4 : 0;
            s.m_CollisionSkipCountdown = s.m_CollisionSkipInterval;
        }
        s.m_RaycastBudget = 0;
        s.m_SharesRaycastBudget = false;
        if (UsesWorldCollisionThisFrame(s))
        {
            // Quality below 1 gets one raycast per particle, outside the shared budget.
            if (quality < 1)
                s.m_RaycastBudget = int32_t(std::min<size_t>(s.GetParticleCount(), INT32_MAX));
            else
            {
                s.m_SharesRaycastBudget = true;
                ++sharing;
            }
        }
        s.m_CollisionSkipCountdown = s.m_CollisionSkipCountdown == 0 ? s.m_CollisionSkipInterval : s.m_CollisionSkipCountdown - 1;
    }
    if (sharing == 0)
        return;
    // The first pass grants equal shares capped by particle count; the second hands the remainder
    // out in list order. With budget 100 and 10, 50 and 80 particles, the share is 33, the grants
    // are 10, 33 and 33, and the remaining 24 raise them to 10, 50 and 40. A negative budget
    // grants nothing.
    const int64_t share = std::max<int64_t>(int64_t(budget) / int64_t(sharing), 0);
    int64_t left = budget;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < count; ++i)
        {
            ParticleSystem& s = *systems[i];
            if (!s.m_SharesRaycastBudget)
                continue;
            const int64_t particles = int64_t(std::min<size_t>(s.GetParticleCount(), INT32_MAX));
            if (pass == 0)
            {
                s.m_RaycastBudget = int32_t(std::min(share, particles));
                left = std::max<int64_t>(left - s.m_RaycastBudget, 0);
            }
            else
            {
                const int64_t extra = std::max<int64_t>(std::min(particles - s.m_RaycastBudget, left), 0);
                s.m_RaycastBudget += int32_t(extra);
                left -= extra;
            }
        }
}

void ReleaseCollisionQueries(ParticleSystem* const* systems, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        ParticleSystemState& state = systems[i]->GetState();
        if (state.collisionForces.empty() && state.collisionForces2D.empty())
            continue;
        if (systems[i]->GetModules().collision.collisionMode != 0)
        {
            if (IPhysics2D* physics = GetPhysics2DInterface(); physics != nullptr && !state.collisionForces2D.empty())
                physics->ApplyParticleForces(state.collisionForces2D);
        }
        else if (IRaycast* raycast = GetRaycastInterface(); raycast != nullptr && !state.collisionForces.empty())
            raycast->ApplyParticleForces(state.collisionForces);
        // Both lists are emptied even if no physics interface took them, so old forces are not
        // applied on a later call.
        state.collisionForces.resize_uninitialized(0);
        state.collisionForces2D.resize_uninitialized(0);
    }
}
