#pragma once
// Keeps an animator's chosen parameters and layer weights the same on every client
// of a room, as an observed component of the view beside it: discrete values travel
// with each serialisation, continuous ones are sampled every frame and replayed.
#include "Network/Views/NetworkedView.h"

#include <memory>
#include <string>
#include <vector>

class Animator;

namespace Rooms
{
enum class AnimatorSyncMode : int32_t
{
    Off = 0,
    Discrete = 1,
    Continuous = 2,
};

enum class AnimatorParamKind : int32_t
{
    Float = 1,
    Int = 3,
    Bool = 4,
    Trigger = 9,
};

// The entries are stored with the component (a scene or prefab carries them).
struct SyncedLayer : System::Object
{
    AnimatorSyncMode Mode = AnimatorSyncMode::Off;
    int32_t LayerIndex = 0;
};

struct SyncedParameter : System::Object
{
    AnimatorParamKind Kind = AnimatorParamKind::Float;
    AnimatorSyncMode Mode = AnimatorSyncMode::Off;
    System::String* ParamName = nullptr;
    std::string Name() const;
};

// What the component keeps beside its script fields.
struct AnimatorSyncState
{
    std::unique_ptr<RoomLayer::StreamSampleQueue> sampleQueue;
    std::vector<std::string> raisedTriggers;
};

struct AnimatorSyncView : SedgeEngine::MonoBehaviour, ViewObserver
{
    SedgeEngine::Component* animator = nullptr;
    NetworkedView* view = nullptr;
    System::Collections::Generic::List<SyncedLayer*>* layers = nullptr;
    System::Collections::Generic::List<SyncedParameter*>* parameters = nullptr;
    bool modesChanged = true;

    void Awake();
    void Update();
    void OnDestroy();
    void OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo& info) override;

    bool LayerIsListed(int32_t layer);
    bool ParameterIsListed(const std::string& name);
    AnimatorSyncMode LayerMode(int32_t layer);
    AnimatorSyncMode ParameterMode(const std::string& name);
    void SetLayerMode(int32_t layer, AnimatorSyncMode mode);
    void SetParameterMode(const std::string& name, AnimatorParamKind kind, AnimatorSyncMode mode);
    // The lists themselves (an absent stored list reads as an empty one).
    System::Collections::Generic::List<SyncedLayer*>* Layers();
    System::Collections::Generic::List<SyncedParameter*>* Parameters();
    AnimatorSyncState& State();

private:
    ::Animator* Native() const;
};

void RegisterAnimatorSyncView(sr::Image* image);
}
