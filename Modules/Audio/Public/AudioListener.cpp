/*
 * Feeds the kit's listener from the game object's transform and routes the object's script filters
 * into the manager's effect group. Joining stores the starting position, registers with the
 * manager, attaches the filters and sends the first attributes. From then on either Update or
 * FixedUpdate sends them, as DecideVelocityUpdateMode chose, and velocity is measured from the
 * position kept by the previous call. Leaving and destruction both unregister.
 */
#include "Modules/Audio/Public/AudioListener.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Transform/Transform.h"

namespace
{
SoundKit::Vector UnitOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    // The threshold avoids a division by nearly zero; (0, 3, 4) has length 5 and gives (0, 0.6,
    // 0.8).
    if (length > 0.00001f)
        return SoundKit::Vector{ v.x / length, v.y / length, v.z / length };
    return SoundKit::Vector{};
}
} // namespace

AudioListener::AudioListener(MemLabelId label, ObjectCreationMode mode) : AudioBehaviour(label, mode) {}

AudioListener::~AudioListener()
{
    // Covers a listener destroyed without leaving first; the manager itself may be gone already.
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveListener(this);
}

void AudioListener::JoinUpdateManagers()
{
    // The first velocity is measured from here, not from the origin.
    if (Transform* transform = GetGameObject().QueryTransform())
    {
        Vector3f p = transform->GetPosition();
        m_Position = SoundKit::Vector{ p.x, p.y, p.z };
    }
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddListener(this);
    AttachFilters();
    UpdateAttributes();
}

void AudioListener::AttachFilters()
{
    AudioManager* manager = GetAudioManagerPtr();
    SoundKit::ChannelGroup* group = manager ? manager->GetChannelGroup_FX_IgnoreVolume() : nullptr;
    if (!group)
        return;
    GameObject& go = GetGameObject();
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Sedge::Component* c = go.GetComponentPtrAtIndex(i);
        if (!c || !c->Is<MonoBehaviour>())
            continue;
        auto* unit = static_cast<SoundKit::DSP*>(static_cast<MonoBehaviour*>(c)->GetOrCreateAudioFilter());
        if (!unit)
            continue;
        // A unit a source on this object already holds stays with the source.
        if (go.QueryComponent<AudioSource>() != nullptr)
        {
            WarningStringObject("GameObject has both an AudioSource and an AudioListener attached. While built-in filters like lowpass are instantiated separately, the custom script DSP filter components may only be used by either the AudioSource or AudioListener at a time. In this case it was attached to the AudioSource firstly, so it remains connected to that.", this);
            continue;
        }
        // Taken out of the chain it is in before the group gets it.
        FMOD_ASSERT(unit->remove());
        FMOD_ASSERT(group->addDSP(unit, nullptr));
    }
}

void AudioListener::LeaveUpdateManagers()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveListener(this);
}

void AudioListener::DecideVelocityUpdateMode()
{
    // 0 means undecided. A rigidbody on the object or a parent picks 1, the fixed step, where
    // physics moves it; otherwise 2, the frame. The answer is kept, so a body added later does not
    // change it here.
    if (m_VelocityUpdateMode != 0)
        return;
    const TypeRecord* body = FindTypeRecordByClassID(kClassRigidbody);
    m_VelocityUpdateMode = body && GetGameObject().FindComponentInSelfOrParents(body) ? 1 : 2;
}

void AudioListener::Update()
{
    DecideVelocityUpdateMode();
    if (m_VelocityUpdateMode == 2)
        UpdateAttributes();
}

void AudioListener::FixedUpdate()
{
    DecideVelocityUpdateMode();
    if (m_VelocityUpdateMode == 1)
        UpdateAttributes();
}

void AudioListener::UpdateAttributes()
{
    Transform* transform = GetGameObjectPtr() ? GetGameObject().QueryTransform() : nullptr;
    if (!transform)
        return;
    const Vector3f p = transform->GetPosition();
    const Matrix4x4f worldToLocal = transform->GetWorldToLocalMatrix();
    std::copy(worldToLocal.m_Data, worldToLocal.m_Data + 16, m_Matrix);
    const float invDelta = GetTimeManager().GetInvDeltaTime();
    // Distance since the last call times the inverse time step: 0.5 units with an inverse of 50
    // give 25 units a second.
    m_Velocity = SoundKit::Vector{ (p.x - m_Position.x) * invDelta, (p.y - m_Position.y) * invDelta, (p.z - m_Position.z) * invDelta };
    const SoundKit::Vector up = UnitOrZero(transform->TransformDirection(Vector3f(0, 1, 0)));
    const SoundKit::Vector forward = UnitOrZero(transform->TransformDirection(Vector3f(0, 0, 1)));
    const SoundKit::Vector position{ p.x, p.y, p.z };
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->UpdateListener(position, m_Velocity, up, forward);
    // Stored last, because the velocity above needs the previous position; it is kept even without
    // a manager.
    m_Position = position;
}
