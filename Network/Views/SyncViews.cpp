/*
 * Keeps remote copies of an object in step with its owner by writing and reading its state through
 * a serialization stream. OnViewSerialize runs on both sides: in write mode it appends the current
 * values, in read mode it stores what arrived. Between updates, Update moves the remote copy
 * towards the stored values, for TransformSyncView through its position, rotation and scale
 * controls. The stream holds bare values in order, so both ends need the same settings and the
 * same sequence of calls. The controls live in a map keyed by view address, filled on demand and
 * erased in OnDestroy.
 */
#include "Network/Views/SyncViews.h"

#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/Views/ViewValues.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"

#include <memory>
#include <unordered_map>

namespace Rooms
{
namespace S = SedgeEngine;
using RoomLayer::RoomNetwork;
using RoomLayer::StreamTypeError;
using Realtime::Value;

namespace
{
S::Vector3 Engine(const RoomLayer::NetVector3& v) { return S::Vector3{v.x, v.y, v.z}; }

// Takes the next value off the stream and throws StreamTypeError when it is no vector, so a sender
// and a reader that disagree about the order fail here instead of moving the object to a wrong
// place.
S::Vector3 NextVector3(RoomLayer::SerializationStream& stream)
{
    const Value value = stream.NextValue();
    const RoomLayer::NetVector3* v = RoomLayer::AsVector3(value);
    if (!v)
        throw StreamTypeError("a 3D vector was expected");
    return Engine(*v);
}

S::Quaternion NextRotation(RoomLayer::SerializationStream& stream)
{
    // Held in a local so that the pointer obtained below is read while the value is still alive.
    const Value value = stream.NextValue();
    const RoomLayer::NetRotation* q = RoomLayer::AsRotation(value);
    if (!q)
        throw StreamTypeError("a rotation was expected");
    return S::Quaternion{q->x, q->y, q->z, q->w};
}

float NextFloat(RoomLayer::SerializationStream& stream)
{
    const Value value = stream.NextValue();
    const float* f = value.TryGet<float>();
    if (!f)
        throw StreamTypeError("a float was expected");
    return *f;
}

Value Box(S::Vector3 v) { return RoomLayer::BoxVector3({v.x, v.y, v.z}); }
Value Box(S::Quaternion q) { return RoomLayer::BoxRotation({q.x, q.y, q.z, q.w}); }

// Allocated once and not deleted, so views destroyed during shutdown can still erase their entry.
std::unordered_map<const TransformSyncView*, std::unique_ptr<TransformSyncControls>>& SyncStates()
{
    static auto* states = new std::unordered_map<const TransformSyncView*, std::unique_ptr<TransformSyncControls>>();
    return *states;
}
}

// Gathers all time inputs at one moment, so the controls in a step work from the same figures. The
// stepping code takes them as a parameter and does not ask the network itself. Without a peer the
// round trip counts as zero.
SyncClock SyncClock::Now()
{
    SyncClock clock;
    clock.serverTimeSeconds = RoomNetwork::ServerTimeSeconds();
    RoomLayer::RoomNetworkPeer* peer = RoomNetwork::Peer();
    clock.roundTripMs = peer ? static_cast<float>(peer->SmoothedRtt()) : 0.0f;
    clock.deltaTime = S::Time::get_deltaTime();
    clock.serializationsPerSecond = RoomNetwork::SerializationsPerSecond();
    return clock;
}

// ---- Position, rotation and scale controls ------------------------------------------------

S::Vector3 PositionSyncControl::OldestHistoryPosition() const { return history.empty() ? receivedPosition : history.front(); }

S::Vector3 PositionSyncControl::ExtrapolationOffset(const SyncClock& clock) const
{
    // Seconds since the last exchange as seen on this client. The round trip, if included, is in
    // milliseconds and is converted: 80 ms adds 0.08.
    float t = static_cast<float>(clock.serverTimeSeconds - lastUpdateTime);
    if (m_Model.IncludeRoundTrip)
        t += clock.roundTripMs / 1000.0f;
    switch (m_Model.Extrapolation)
    {
        // Carries the sent velocity forward and turns the result about the vertical axis by the
        // angle turned in that time. With velocity (0, 0, 4), no turning and t of 0.25, the offset
        // is (0, 0, 1).
        case PositionExtrapolation::SentVelocity: return S::Quaternion::Euler(0, t * sentTurnSpeed, 0) * (sentVelocity * t);
        case PositionExtrapolation::EstimatedVelocity:
            // Derives the speed from the received positions. With one position in the history, a
            // move of 0.5 at 10 updates per second makes 5 units per second, so t of 0.1 gives an
            // offset of 0.5.
            return (receivedPosition - OldestHistoryPosition()) * static_cast<float>(clock.serializationsPerSecond) * t;
        case PositionExtrapolation::FixedSpeedAlongLastMove:
        {
            // Uses only the direction of the move and takes the speed from the model. A move too
            // short to have a direction gives no offset, which also avoids dividing by zero.
            const S::Vector3 move = receivedPosition - OldestHistoryPosition();
            const float length = move.get_magnitude();
            return length < 1e-5f ? S::Vector3{} : move / length * m_Model.ExtrapolationRate * t;
        }
        default: return S::Vector3{};
    }
}

// Returns the next position and leaves the transform to the caller. The target is the received
// position plus the extrapolated offset, so it goes on moving between updates when extrapolation
// is on.
S::Vector3 PositionSyncControl::StepPosition(S::Vector3 current, const SyncClock& clock)
{
    const S::Vector3 target = receivedPosition + ExtrapolationOffset(clock);
    const float dt = clock.deltaTime;
    S::Vector3 result = current;
    switch (m_Model.Interpolation)
    {
        case PositionInterpolation::Snap:
            // Jumps once per update. On later frames the current position is returned, so whatever
            // else moves the object is not overruled until Exchange clears snapDone.
            if (!snapDone)
            {
                snapDone = true;
                result = target;
            }
            break;
        case PositionInterpolation::MoveAtFixedSpeed: result = S::Vector3::MoveTowards(current, target, dt * m_Model.MoveSpeed); break;
        case PositionInterpolation::MoveAtEstimatedSpeed:
            if (!history.empty())
            {
                // Average distance per update times updates per second: 1.5 units over a history
                // of 3 at 10 updates per second gives 5 units per second. An empty history would
                // mean dividing by zero, so the object then stays where it is.
                const float speed = S::Vector3::Distance(receivedPosition, OldestHistoryPosition()) / static_cast<float>(history.size()) *
                                    static_cast<float>(clock.serializationsPerSecond);
                result = S::Vector3::MoveTowards(current, target, dt * speed);
            }
            break;
        case PositionInterpolation::MoveAtSentSpeed:
        {
            const float speed = sentVelocity.get_magnitude();
            // A sent speed of zero would make steps of zero length and the object would never
            // arrive, so it is put on the target directly.
            result = speed == 0 ? target : S::Vector3::MoveTowards(current, target, dt * speed);
            break;
        }
        case PositionInterpolation::Blend:
            // The factor is held between 0 and 1, so a long frame ends on the target and does not
            // overshoot it.
            result = S::Vector3::Lerp(current, target, std::clamp(dt * m_Model.LerpSpeed, 0.0f, 1.0f));
            break;
    }
    // Checked after the interpolation and against the received position, without the offset.
    // Beyond JumpDistance the object is set there at once instead of travelling the whole way.
    if (m_Model.JumpOnLargeError && S::Vector3::Distance(result, receivedPosition) > m_Model.JumpDistance)
        result = receivedPosition;
    return result;
}

// Writes or reads one update. A control that is switched off touches no values, so Synchronized
// must agree on both ends or the reader takes the values meant for the next control.
void PositionSyncControl::Exchange(S::Vector3 current, RoomLayer::SerializationStream& stream, const SyncClock& clock)
{
    if (!m_Model.Synchronized)
        return;
    if (stream.IsWriteMode())
    {
        stream.AppendValue(Box(current));
        // The owner keeps its own value as the received one, so ReceivedPosition gives the last
        // exchanged position on either side.
        receivedPosition = current;
        // The extra values are present only when the settings need them, and the read branch makes
        // the same test to stay aligned.
        if (SendsMotion())
        {
            stream.AppendValue(Box(sentVelocity));
            stream.AppendValue(Value(sentTurnSpeed));
        }
    }
    else
    {
        const S::Vector3 p = NextVector3(stream);
        if (SendsMotion())
        {
            sentVelocity = NextVector3(stream);
            sentTurnSpeed = NextFloat(stream);
        }
        // The first update seeds the received position, so the history starts with a real point
        // and the first estimated move is zero rather than a leap from the default value.
        if (history.empty())
            receivedPosition = p;
        // The history holds positions before the latest one. With a length of 2, updates A, B, C
        // and D leave B and C in it and D as the received position.
        history.push_back(receivedPosition);
        receivedPosition = p;
        // The limit is raised to at least 0: with a negative one the loop would go on after the
        // history is empty and pop from an empty container.
        while (static_cast<int32_t>(history.size()) > std::max(m_Model.HistoryLength, 0))
            history.pop_front();
    }
    // The time at which this client handled the update, not a time sent along with it.
    // ExtrapolationOffset counts from here.
    lastUpdateTime = clock.serverTimeSeconds;
    snapDone = false;
}

// Modes other than the two listed take the received rotation at once. The fixed rate is scaled by
// frame time, so a RotateSpeed of 180 and a frame of 0.02 s turn by at most 3.6.
S::Quaternion RotationSyncControl::StepRotation(S::Quaternion current, float deltaTime) const
{
    switch (m_Model.Interpolation)
    {
        case RotationInterpolation::TurnAtFixedRate: return S::Quaternion::RotateTowards(current, receivedRotation, m_Model.RotateSpeed * deltaTime);
        case RotationInterpolation::Blend: return S::Quaternion::Lerp(current, receivedRotation, m_Model.LerpSpeed * deltaTime);
        default: return receivedRotation;
    }
}

void RotationSyncControl::Exchange(S::Quaternion current, RoomLayer::SerializationStream& stream)
{
    if (!m_Model.Synchronized)
        return;
    if (stream.IsWriteMode())
    {
        stream.AppendValue(Box(current));
        receivedRotation = current;
    }
    else
        receivedRotation = NextRotation(stream);
}

// Same pattern as StepRotation, but nothing limits the time since the last update: the scale
// simply approaches the received one.
S::Vector3 ScaleSyncControl::StepScale(S::Vector3 current, float deltaTime) const
{
    switch (m_Model.Interpolation)
    {
        case ScaleInterpolation::GrowAtFixedRate: return S::Vector3::MoveTowards(current, receivedScale, m_Model.MoveSpeed * deltaTime);
        case ScaleInterpolation::Blend: return S::Vector3::Lerp(current, receivedScale, m_Model.LerpSpeed * deltaTime);
        default: return receivedScale;
    }
}

void ScaleSyncControl::Exchange(S::Vector3 current, RoomLayer::SerializationStream& stream)
{
    if (!m_Model.Synchronized)
        return;
    if (stream.IsWriteMode())
    {
        stream.AppendValue(Box(current));
        receivedScale = current;
    }
    else
        receivedScale = NextVector3(stream);
}

// ---- The transform view -------------------------------------------------------------------

TransformSyncControls& TransformSyncView::Controls()
{
    // Creates the controls on first use, so a serialization that comes before Awake also finds
    // them. The map holds pointers, so the returned reference stays valid when other views are
    // added.
    std::unique_ptr<TransformSyncControls>& state = SyncStates()[this];
    if (!state)
        state.reset(new TransformSyncControls{PositionSyncControl(positionModel), RotationSyncControl(rotationModel), ScaleSyncControl(scaleModel)});
    return *state;
}

void TransformSyncView::Awake()
{
    view = NetworkedView::GetView(this);
    Controls();
}

// Without this, a later view allocated at the same address would take over the old controls and
// their history.
void TransformSyncView::OnDestroy() { SyncStates().erase(this); }

void TransformSyncView::OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo&)
{
    TransformSyncControls& sync = Controls();
    S::Transform* transform = get_transform();
    const SyncClock clock = SyncClock::Now();
    // Position, rotation, scale is the order of the values in the stream. Changing it on one end
    // alone breaks the reader.
    sync.position.Exchange(transform->get_localPosition(), stream, clock);
    sync.rotation.Exchange(transform->get_localRotation(), stream);
    sync.scale.Exchange(transform->get_localScale(), stream);
    // Debug lines for remote copies: red from the received to the actual position, with an upright
    // line at each end, green at the actual and red at the received one.
    if (S::Object::op_Implicit(view) && !view->get_IsLocallyControlled() && positionModel.DrawErrorLines)
    {
        S::Vector3 target = sync.position.ReceivedPosition();
        if (S::Transform* parent = transform->get_parent(); S::Object::op_Implicit(parent))
            target = target + parent->get_position();
        const S::Vector3 at = transform->get_position();
        const S::Vector3 up{0, 1, 0};
        S::Debug::DrawLine(target, at, S::Color{1, 0, 0, 1}, 2.0f);
        S::Debug::DrawLine(at, at + up, S::Color{0, 1, 0, 1}, 2.0f);
        S::Debug::DrawLine(target, target + up, S::Color{1, 0, 0, 1}, 2.0f);
    }
    // The rest concerns received values; the writer's transform is already where it should be.
    if (!stream.IsReadMode())
        return;
    receivedUpdate = true;
    // The first update is applied outright, so a new copy starts in its place and does not glide
    // there from where it was created. Later updates are left to Step.
    if (!firstUpdatePending)
        return;
    firstUpdatePending = false;
    if (positionModel.Synchronized)
        transform->set_localPosition(sync.position.ReceivedPosition());
    if (rotationModel.Synchronized)
        transform->set_localRotation(sync.rotation.ReceivedRotation());
    if (scaleModel.Synchronized)
        transform->set_localScale(sync.scale.ReceivedScale());
}

// The controlling client moves its object itself, so following received values there would work
// against it. Without a connection the copy stands still.
void TransformSyncView::Update()
{
    if (!S::Object::op_Implicit(view) || view->get_IsLocallyControlled() || !RoomNetwork::HasConnection())
        return;
    Step(SyncClock::Now());
}

void TransformSyncView::Step(const SyncClock& clock)
{
    // Until an update has been read the stored values are only defaults, and stepping would pull
    // the object towards them.
    if (!receivedUpdate)
        return;
    TransformSyncControls& sync = Controls();
    S::Transform* transform = get_transform();
    if (positionModel.Synchronized)
        transform->set_localPosition(sync.position.StepPosition(transform->get_localPosition(), clock));
    if (rotationModel.Synchronized)
        transform->set_localRotation(sync.rotation.StepRotation(transform->get_localRotation(), clock.deltaTime));
    if (scaleModel.Synchronized)
        transform->set_localScale(sync.scale.StepScale(transform->get_localScale(), clock.deltaTime));
}

// ---- Rigid bodies ------------------------------------------------------------------------

void RigidbodySyncView::Awake() { body = S::Typed::GetComponent<S::Rigidbody>(get_gameObject()); }

namespace
{
// Velocities go out on the owner's side and are applied at once on the others.
void ExchangeBody(S::Component* body, bool velocity, bool angular, RoomLayer::SerializationStream& stream)
{
    // With no body nothing is written or read, so the stream stays aligned only if both ends have
    // the body or both lack it.
    if (!S::Object::op_Implicit(body))
        return;
    if (stream.IsWriteMode())
        WriteBody(body, velocity, angular, stream);
    else
        ReadBody(body, velocity, angular, stream);
}
}

void RigidbodySyncView::OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo&)
{
    ExchangeBody(body, SendVelocity, SendAngularVelocity, stream);
}

void Rigidbody2DSyncView::Awake() { body = S::Typed::GetComponent<S::Rigidbody2D>(get_gameObject()); }

void Rigidbody2DSyncView::OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo&)
{
    // The shared helper takes a plain component, so 2D and 3D bodies use the same path.
    ExchangeBody(body, SendVelocity, SendAngularVelocity, stream);
}

// ---- The smooth follower ------------------------------------------------------------------

void SmoothFollowSync::Start()
{
    NetworkedView* own = get_View();
    bool observed = false;
    // Looks for this component in the view's list, because only then does the view's serialization
    // reach it. A missing view or list counts as not observed.
    if (S::Object::op_Implicit(own) && own->syncedComponents != nullptr)
        for (int32_t i = 0; i < own->syncedComponents->get_Count(); ++i)
            observed = observed || own->syncedComponents->get_Item(i) == static_cast<S::Component*>(this);
    // Only a warning: Update still runs, but without updates its targets would not change.
    if (!observed)
        RoomLayer::LogWarning("the SmoothFollowSync on '" + sr::ToUtf8(get_gameObject()->get_name()) + "' is not observed by its view");
}

void SmoothFollowSync::Update()
{
    NetworkedView* own = get_View();
    if (!S::Object::op_Implicit(own) || own->get_IsLocallyControlled())
        return;
    // The share of the remaining gap closed in a frame: a rate of 5 and a frame of 0.02 s close a
    // tenth. The copy therefore moves fast when far off and slows as it arrives.
    const float factor = S::Time::get_deltaTime() * FollowRate;
    S::Transform* transform = get_transform();
    transform->set_position(S::Vector3::Lerp(transform->get_position(), targetPosition, factor));
    transform->set_rotation(S::Quaternion::Lerp(transform->get_rotation(), targetRotation, factor));
}

// Uses world position and rotation, whereas TransformSyncView exchanges local ones. Under a moving
// parent the two therefore behave differently.
void SmoothFollowSync::OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo&)
{
    S::Transform* transform = get_transform();
    if (stream.IsWriteMode())
    {
        stream.AppendValue(Box(transform->get_position()));
        stream.AppendValue(Box(transform->get_rotation()));
        return;
    }
    // Read in the order written, position first. These are only targets; Update does the moving.
    targetPosition = NextVector3(stream);
    targetRotation = NextRotation(stream);
}

void RegisterSyncViews(sr::Image* image)
{
    // TransformSyncView stands for the whole set, so a second call with the same image defines
    // nothing twice.
    if (image == nullptr || sr::FindClass(image, "", "TransformSyncView") != nullptr)
        return;
    // The enums and the models are defined before the view whose fields use them; keep that order
    // when adding types.
    sr::DefineEnum<PositionInterpolation>(image, "", "PositionInterpolation");
    sr::DefineEnum<PositionExtrapolation>(image, "", "PositionExtrapolation");
    sr::DefineEnum<RotationInterpolation>(image, "", "RotationInterpolation");
    sr::DefineEnum<ScaleInterpolation>(image, "", "ScaleInterpolation");
    using PM = PositionSyncModel;
    sr::DefineValueType<PM>(image, "", "PositionSyncModel")
        .Flags(sr::kClassSerializable)
        .Field("Synchronized", &PM::Synchronized)
        .Field("JumpOnLargeError", &PM::JumpOnLargeError)
        .Field("JumpDistance", &PM::JumpDistance)
        .Field("Interpolation", &PM::Interpolation)
        .Field("MoveSpeed", &PM::MoveSpeed)
        .Field("LerpSpeed", &PM::LerpSpeed)
        .Field("Extrapolation", &PM::Extrapolation)
        .Field("ExtrapolationRate", &PM::ExtrapolationRate)
        .Field("IncludeRoundTrip", &PM::IncludeRoundTrip)
        .Field("HistoryLength", &PM::HistoryLength)
        .Field("DrawErrorLines", &PM::DrawErrorLines);
    using RM = RotationSyncModel;
    sr::DefineValueType<RM>(image, "", "RotationSyncModel")
        .Flags(sr::kClassSerializable)
        .Field("Synchronized", &RM::Synchronized)
        .Field("Interpolation", &RM::Interpolation)
        .Field("RotateSpeed", &RM::RotateSpeed)
        .Field("LerpSpeed", &RM::LerpSpeed);
    using SM = ScaleSyncModel;
    sr::DefineValueType<SM>(image, "", "ScaleSyncModel")
        .Flags(sr::kClassSerializable)
        .Field("Synchronized", &SM::Synchronized)
        .Field("Interpolation", &SM::Interpolation)
        .Field("MoveSpeed", &SM::MoveSpeed)
        .Field("LerpSpeed", &SM::LerpSpeed);
    // The three models are the settings from which Controls builds the run-time state. That state
    // is not registered, so scripts see the settings but not the history or the received values.
    sr::DefineClass<TransformSyncView, S::MonoBehaviour>(image, "", "TransformSyncView")
        .Attribute<S::ComponentMenuPath>("Pelion Networking/Pelion Transform View")
        .Field("positionModel", &TransformSyncView::positionModel)
        .Field("rotationModel", &TransformSyncView::rotationModel)
        .Field("scaleModel", &TransformSyncView::scaleModel)
        .Field("view", &TransformSyncView::view, sr::kFieldPrivate)
        .Method<&TransformSyncView::Awake>("Awake")
        .Method<&TransformSyncView::OnEnable>("OnEnable")
        .Method<&TransformSyncView::Update>("Update")
        .Method<&TransformSyncView::OnDestroy>("OnDestroy")
        .Method<&TransformSyncView::SetSentMotion>("SetSentMotion", {"velocity", "turnSpeed"});
    sr::DefineClass<RigidbodySyncView, S::MonoBehaviour>(image, "", "RigidbodySyncView")
        .Attribute<S::ComponentMenuPath>("Pelion Networking/Pelion Rigidbody View")
        .Field("SendVelocity", &RigidbodySyncView::SendVelocity)
        .Field("SendAngularVelocity", &RigidbodySyncView::SendAngularVelocity)
        .Method<&RigidbodySyncView::Awake>("Awake");
    sr::DefineClass<Rigidbody2DSyncView, S::MonoBehaviour>(image, "", "Rigidbody2DSyncView")
        .Attribute<S::ComponentMenuPath>("Pelion Networking/Pelion Rigidbody 2D View")
        .Field("SendVelocity", &Rigidbody2DSyncView::SendVelocity)
        .Field("SendAngularVelocity", &Rigidbody2DSyncView::SendAngularVelocity)
        .Method<&Rigidbody2DSyncView::Awake>("Awake");
    // The targets are registered as private: they are filled from the stream, and FollowRate is
    // the only setting.
    sr::DefineClass<SmoothFollowSync, NetworkedBehaviour>(image, "", "SmoothFollowSync")
        .Field("FollowRate", &SmoothFollowSync::FollowRate)
        .Field("targetPosition", &SmoothFollowSync::targetPosition, sr::kFieldPrivate)
        .Field("targetRotation", &SmoothFollowSync::targetRotation, sr::kFieldPrivate)
        .Method<&SmoothFollowSync::Start>("Start")
        .Method<&SmoothFollowSync::Update>("Update");
}
}
