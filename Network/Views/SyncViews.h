/*
 * Keeps the settings of transform smoothing in plain models, its running state in one control per
 * quantity, and lets a component tie the two together. Each control reads its model through a
 * reference, so it sees an edit of the view's settings without being rebuilt. The Step methods of
 * the controls take the current value and return the next one; they are not given the object, so
 * the caller has to write the result back. Exchange takes the stream and the current value and
 * keeps what arrived for later steps. All four components take part in serialization through
 * OnViewSerialize; the rigid-body views and the follower use no controls.
 */
#pragma once
// Components that carry one object's movement between the clients of a room, as
// observed components of its view: the transform view (position, rotation and
// scale, smoothed towards what arrived), the rigid-body views (velocities, applied
// on arrival) and a minimal follower of the world pose.
#include "Network/Views/NetworkedView.h"
#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/CoreModule/Vector.h"

#include <deque>

namespace SedgeEngine
{
struct Rigidbody;
struct Rigidbody2D;
}

namespace Rooms
{
// The numbers are explicit because a mode kept or edited as an int32_t has only its number:
// renumbering an entry changes what such values mean, so add new modes with new numbers.
enum class PositionInterpolation : int32_t
{
    Snap = 0,
    MoveAtFixedSpeed = 1,
    MoveAtEstimatedSpeed = 2,
    MoveAtSentSpeed = 3,
    Blend = 4,
};
enum class PositionExtrapolation : int32_t
{
    None = 0,
    SentVelocity = 1,
    EstimatedVelocity = 2,
    FixedSpeedAlongLastMove = 3,
};
enum class RotationInterpolation : int32_t
{
    Snap = 0,
    TurnAtFixedRate = 1,
    Blend = 2,
};
enum class ScaleInterpolation : int32_t
{
    Snap = 0,
    GrowAtFixedRate = 1,
    Blend = 2,
};

struct PositionSyncModel
{
    bool Synchronized = false;
    bool JumpOnLargeError = true;
    float JumpDistance = 3.0f;
    PositionInterpolation Interpolation = PositionInterpolation::MoveAtEstimatedSpeed;
    float MoveSpeed = 1.0f;
    float LerpSpeed = 1.0f;
    PositionExtrapolation Extrapolation = PositionExtrapolation::None;
    float ExtrapolationRate = 1.0f;
    bool IncludeRoundTrip = true;
    int32_t HistoryLength = 1;
    bool DrawErrorLines = true;
};

struct RotationSyncModel
{
    bool Synchronized = false;
    RotationInterpolation Interpolation = RotationInterpolation::TurnAtFixedRate;
    float RotateSpeed = 180.0f;
    float LerpSpeed = 5.0f;
};

struct ScaleSyncModel
{
    bool Synchronized = false;
    ScaleInterpolation Interpolation = ScaleInterpolation::Snap;
    float MoveSpeed = 1.0f;
    float LerpSpeed = 0.0f;
};

// Where the controls read the clocks and rates (the rooms layer's by default; tests set their own).
struct SyncClock
{
    // A double, because a float is too coarse for a clock that runs long: at 131072 s neighbouring
    // floats are 1/64 s apart, about a frame.
    double serverTimeSeconds = 0;
    // In milliseconds, while serverTimeSeconds is in seconds: divide by 1000 before combining
    // them, so 50 becomes 0.05 s.
    float roundTripMs = 0;
    float deltaTime = 0;
    int32_t serializationsPerSecond = 10;
    static SyncClock Now();
};

class PositionSyncControl
{
public:
    // Keeps a reference and no copy, so the model must outlive the control; a temporary passed
    // here would leave m_Model dangling.
    explicit PositionSyncControl(const PositionSyncModel& model) : m_Model(model) {}
    SedgeEngine::Vector3 StepPosition(SedgeEngine::Vector3 current, const SyncClock& clock);
    SedgeEngine::Vector3 ExtrapolationOffset(const SyncClock& clock) const;
    SedgeEngine::Vector3 OldestHistoryPosition() const;
    void Exchange(SedgeEngine::Vector3 current, RoomLayer::SerializationStream& stream, const SyncClock& clock);
    SedgeEngine::Vector3 ReceivedPosition() const { return receivedPosition; }
    // Replaces both values together; they stay in force until the next call and are zero before
    // the first.
    void SetSentMotion(SedgeEngine::Vector3 velocity, float turnSpeed)
    {
        sentVelocity = velocity;
        sentTurnSpeed = turnSpeed;
    }

private:
    // Either use is enough: MoveAtSentSpeed with no extrapolation gives true, while the default
    // model (MoveAtEstimatedSpeed, None) gives false.
    bool SendsMotion() const
    {
        return m_Model.Extrapolation == PositionExtrapolation::SentVelocity || m_Model.Interpolation == PositionInterpolation::MoveAtSentSpeed;
    }
    const PositionSyncModel& m_Model;
    double lastUpdateTime = 0;
    SedgeEngine::Vector3 sentVelocity{};
    float sentTurnSpeed = 0;
    SedgeEngine::Vector3 receivedPosition{};
    std::deque<SedgeEngine::Vector3> history;
    bool snapDone = true;
};

class RotationSyncControl
{
public:
    explicit RotationSyncControl(const RotationSyncModel& model) : m_Model(model) {}
    SedgeEngine::Quaternion StepRotation(SedgeEngine::Quaternion current, float deltaTime) const;
    void Exchange(SedgeEngine::Quaternion current, RoomLayer::SerializationStream& stream);
    SedgeEngine::Quaternion ReceivedRotation() const { return receivedRotation; }

private:
    const RotationSyncModel& m_Model;
    // All zeros until something is received, which is no rotation at all (its length is 0), so it
    // must not be applied as one.
    SedgeEngine::Quaternion receivedRotation{0, 0, 0, 0};
};

class ScaleSyncControl
{
public:
    explicit ScaleSyncControl(const ScaleSyncModel& model) : m_Model(model) {}
    SedgeEngine::Vector3 StepScale(SedgeEngine::Vector3 current, float deltaTime) const;
    void Exchange(SedgeEngine::Vector3 current, RoomLayer::SerializationStream& stream);
    SedgeEngine::Vector3 ReceivedScale() const { return receivedScale; }

private:
    const ScaleSyncModel& m_Model;
    // Starts at the neutral scale, so using it before anything has arrived does not collapse the
    // object to a point.
    SedgeEngine::Vector3 receivedScale{1, 1, 1};
};

// The working state of a transform view: kept for the component (not in its script
// fields, which a clone copies), with references to the component's own models.
struct TransformSyncControls
{
    // The controls have no default constructor, so this struct can be built only from the three
    // models it will refer to.
    PositionSyncControl position;
    RotationSyncControl rotation;
    ScaleSyncControl scale;
};

struct TransformSyncView : SedgeEngine::MonoBehaviour, ViewObserver
{
    PositionSyncModel positionModel;
    RotationSyncModel rotationModel;
    ScaleSyncModel scaleModel;
    NetworkedView* view = nullptr;
    bool receivedUpdate = false;
    bool firstUpdatePending = false;

    TransformSyncControls& Controls();
    void Awake();
    // Runs on each enabling, so a view that was switched off and on again counts as waiting for a
    // first update once more.
    void OnEnable() { firstUpdatePending = true; }
    void Update();
    void OnDestroy();
    void OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo& info) override;
    void SetSentMotion(SedgeEngine::Vector3 velocity, float turnSpeed) { Controls().position.SetSentMotion(velocity, turnSpeed); }
    // The per-frame step with given clocks (Update uses the layer's).
    void Step(const SyncClock& clock);
};

struct RigidbodySyncView : SedgeEngine::MonoBehaviour, ViewObserver
{
    // The two switches are independent and each adds one value to a write: both on gives two
    // values, both off gives none.
    bool SendVelocity = true;
    bool SendAngularVelocity = true;
    SedgeEngine::Component* body = nullptr;

    void Awake();
    void OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo& info) override;
};

struct Rigidbody2DSyncView : SedgeEngine::MonoBehaviour, ViewObserver
{
    bool SendVelocity = true;
    bool SendAngularVelocity = true;
    SedgeEngine::Rigidbody2D* body = nullptr;

    void Awake();
    void OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo& info) override;
};

struct SmoothFollowSync : NetworkedBehaviour, ViewObserver
{
    // Multiplied by the frame time to give the share of the remaining way: 5 over a frame of 0.1 s
    // goes half of it.
    float FollowRate = 5.0f;
    SedgeEngine::Vector3 targetPosition{};
    SedgeEngine::Quaternion targetRotation{0, 0, 0, 1};

    void Start();
    void Update();
    void OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo& info) override;
};

void RegisterSyncViews(sr::Image* image);
}
