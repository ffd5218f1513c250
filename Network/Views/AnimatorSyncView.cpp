/*
 * Plays one client's animator on the others. On the controlling side Update samples the continuous
 * weights and parameters each frame, and OnViewSerialize writes the modes when they changed, then
 * the samples, then the discrete values. The receiving side reads in that same order, and its
 * Update replays the samples. No value carries a layer or parameter name, so both sides must hold
 * the same lists in the same order, with the same modes, for each value to land where it belongs.
 * The sample queue and raised triggers live outside the component, from Awake to OnDestroy.
 */
#include "Network/Views/AnimatorSyncView.h"

#include "Modules/Animation/Animator.h"
#include "Modules/Animation/RuntimeAnimatorController.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/RoomLayer/Rooms.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"

#include <algorithm>
#include <map>
#include <optional>

namespace Rooms
{
namespace S = SedgeEngine;
using RoomLayer::RoomNetwork;
using Realtime::ArrayValue;
using Realtime::Value;

namespace
{
// Keyed by the component's address. A map keeps its entries in place, so the reference State()
// hands out stays good while other components come and go.
std::map<const AnimatorSyncView*, AnimatorSyncState>& States()
{
    // Allocated once and not destroyed at exit, so a component torn down during static destruction
    // can still erase its entry.
    static auto* states = new std::map<const AnimatorSyncView*, AnimatorSyncState>();
    return *states;
}

// Each live entry of a stored list, in order.
template<class T, class F>
void ForEach(System::Collections::Generic::List<T*>* list, F&& visit)
{
    // Null entries are passed over, so they take no slot in what is sent, read or counted through
    // this walk.
    for (int32_t i = 0; i < list->get_Count(); ++i)
        if (T* entry = list->get_Item(i))
            visit(*entry);
}

// Counted by the same walk that writes the mode array, so the two agree when a list holds null
// entries.
template<class T>
int32_t LiveCount(System::Collections::Generic::List<T*>* list)
{
    int32_t count = 0;
    ForEach(list, [&](T&) { ++count; });
    return count;
}

// A stored kind is a plain number and may match no enumerator. Writer and reader both skip such an
// entry; if just one of them did, the values after it would shift by one.
bool Known(AnimatorParamKind kind)
{
    return kind == AnimatorParamKind::Float || kind == AnimatorParamKind::Int || kind == AnimatorParamKind::Bool ||
           kind == AnimatorParamKind::Trigger;
}

// Trigger shares the default branch with Bool, so a continuous trigger travels as its current
// state.
Value ReadParameter(::Animator& animator, const SyncedParameter& p)
{
    const uint32_t id = AnimatorStringToHash(p.Name().c_str());
    switch (p.Kind)
    {
        case AnimatorParamKind::Float:
        {
            float v = 0;
            animator.GetFloat(id, v);
            return Value(v);
        }
        case AnimatorParamKind::Int:
        {
            int32_t v = 0;
            animator.GetInteger(id, v);
            return Value(v);
        }
        default:
        {
            bool v = false;
            animator.GetBool(id, v);
            return Value(v);
        }
    }
}

// False when the value is not of the kind's type (the reading stops there).
bool ApplyParameter(::Animator& animator, const SyncedParameter& p, const Value& value, bool fireTrigger)
{
    const uint32_t id = AnimatorStringToHash(p.Name().c_str());
    switch (p.Kind)
    {
        case AnimatorParamKind::Float:
            if (const float* f = value.TryGet<float>())
                return animator.SetFloat(id, *f), true;
            return false;
        case AnimatorParamKind::Int:
            if (const int32_t* n = value.TryGet<int32_t>())
                return animator.SetInteger(id, *n), true;
            return false;
        case AnimatorParamKind::Bool:
            if (const bool* b = value.TryGet<bool>())
                return animator.SetBool(id, *b), true;
            return false;
        case AnimatorParamKind::Trigger:
            if (const bool* b = value.TryGet<bool>())
            {
                // Replayed samples copy the trigger's state, so false clears it. A discrete value
                // reports an event: true fires the trigger and false leaves it as it is.
                if (!fireTrigger)
                    animator.SetBool(id, *b);
                else if (*b)
                    animator.SetTrigger(id);
                return true;
            }
            return false;
    }
    // Reached by a kind outside the enumeration, which the callers filter out with Known() first.
    return false;
}
}

std::string SyncedParameter::Name() const { return ParamName != nullptr ? sr::ToUtf8(ParamName) : std::string(); }

// Makes an empty entry when there is none. Its sampleQueue is null until Awake fills it, and
// Update and OnViewSerialize use the queue without a check, so Awake has to come first.
AnimatorSyncState& AnimatorSyncView::State() { return States()[this]; }

System::Collections::Generic::List<SyncedLayer*>* AnimatorSyncView::Layers()
{
    // The new list is kept in the field, so an entry SetLayerMode adds to it is still there on the
    // next call.
    if (layers == nullptr)
        layers = sr::New<System::Collections::Generic::List<SyncedLayer*>>();
    return layers;
}

System::Collections::Generic::List<SyncedParameter*>* AnimatorSyncView::Parameters()
{
    if (parameters == nullptr)
        parameters = sr::New<System::Collections::Generic::List<SyncedParameter*>>();
    return parameters;
}

::Animator* AnimatorSyncView::Native() const
{
    return S::Object::op_Implicit(animator) ? static_cast<::Animator*>(animator->GetCachedPtr()) : nullptr;
}

void AnimatorSyncView::Awake()
{
    animator = S::Typed::GetComponent<S::Animator>(get_gameObject());
    view = NetworkedView::GetView(this);
    State().sampleQueue = std::make_unique<RoomLayer::StreamSampleQueue>(120);
}

// Without the erase, a later component at the same address would start with this one's samples and
// triggers.
void AnimatorSyncView::OnDestroy() { States().erase(this); }

// An entry whose mode is Off counts as listed; LayerMode cannot tell that from a layer with no
// entry.
bool AnimatorSyncView::LayerIsListed(int32_t layer)
{
    bool listed = false;
    ForEach(Layers(), [&](const SyncedLayer& l) { listed = listed || l.LayerIndex == layer; });
    return listed;
}

bool AnimatorSyncView::ParameterIsListed(const std::string& name)
{
    bool listed = false;
    ForEach(Parameters(), [&](const SyncedParameter& p) { listed = listed || p.Name() == name; });
    return listed;
}

AnimatorSyncMode AnimatorSyncView::LayerMode(int32_t layer)
{
    // The optional keeps "not found yet" apart from "found as Off". With two entries for one
    // layer, Off and then Continuous, the answer is Off, and SetLayerMode changes that same first
    // entry.
    std::optional<AnimatorSyncMode> mode;
    ForEach(Layers(), [&](const SyncedLayer& l) {
        if (!mode && l.LayerIndex == layer)
            mode = l.Mode;
    });
    return mode.value_or(AnimatorSyncMode::Off);
}

AnimatorSyncMode AnimatorSyncView::ParameterMode(const std::string& name)
{
    std::optional<AnimatorSyncMode> mode;
    ForEach(Parameters(), [&](const SyncedParameter& p) {
        if (!mode && p.Name() == name)
            mode = p.Mode;
    });
    return mode.value_or(AnimatorSyncMode::Off);
}

// Marks the modes as changed even when the value is the same, so the next write sends them again
// and drops the samples gathered so far. Adding an entry lengthens the mode array, which a
// receiver refuses unless its own lists have grown as well.
void AnimatorSyncView::SetLayerMode(int32_t layer, AnimatorSyncMode mode)
{
    modesChanged = true;
    bool found = false;
    ForEach(Layers(), [&](SyncedLayer& l) {
        if (!found && l.LayerIndex == layer)
            l.Mode = mode, found = true;
    });
    if (found)
        return;
    auto* entry = sr::New<SyncedLayer>();
    entry->Mode = mode;
    entry->LayerIndex = layer;
    Layers()->Add(entry);
}

// `kind` matters just for a new entry; one already listed under this name keeps its kind.
void AnimatorSyncView::SetParameterMode(const std::string& name, AnimatorParamKind kind, AnimatorSyncMode mode)
{
    modesChanged = true;
    bool found = false;
    ForEach(Parameters(), [&](SyncedParameter& p) {
        if (!found && p.Name() == name)
            p.Mode = mode, found = true;
    });
    if (found)
        return;
    auto* entry = sr::New<SyncedParameter>();
    entry->Kind = kind;
    entry->Mode = mode;
    entry->ParamName = sr::Str(name.c_str());
    Parameters()->Add(entry);
}

void AnimatorSyncView::Update()
{
    ::Animator* native = Native();
    const bool controlled = S::Object::op_Implicit(view) && view->get_IsLocallyControlled();
    // Someone else controls this object, so its animation must not move it as well. Nothing here
    // turns root motion back on when control changes.
    if (native != nullptr && native->GetApplyRootMotion() && !controlled && RoomNetwork::HasConnection())
        native->SetApplyRootMotion(false);
    AnimatorSyncState& state = State();
    RoomLayer::JoinedRoom* room = RoomNetwork::ActiveRoom();
    // With nobody else in the room there is no one to sample for, and old samples must not be sent
    // to the next player who joins.
    if (room == nullptr || room->PlayerCount() <= 1)
    {
        state.sampleQueue->Reset();
        return;
    }
    if (native == nullptr)
        return;
    if (controlled)
    {
        // A sample is the continuous layers and then the continuous parameters, in list order: two
        // such layers and one float make three values a frame. The replay below takes them in the
        // same order.
        state.sampleQueue->BeginSample();
        ForEach(Layers(), [&](const SyncedLayer& l) {
            if (l.Mode == AnimatorSyncMode::Continuous)
                state.sampleQueue->AppendValue(Value(native->GetLayerWeight(l.LayerIndex)));
        });
        ForEach(Parameters(), [&](const SyncedParameter& p) {
            if (p.Mode == AnimatorSyncMode::Continuous && Known(p.Kind))
                state.sampleQueue->AppendValue(ReadParameter(*native, p));
        });
        // A trigger can be raised and used up between two serialisations, so each frame looks for
        // one and notes its name until the next write. One frame notes at most one, the first in
        // list order.
        bool raised = false;
        ForEach(Parameters(), [&](const SyncedParameter& p) {
            if (!raised && p.Mode == AnimatorSyncMode::Discrete && p.Kind == AnimatorParamKind::Trigger &&
                native->IsTriggerSet(AnimatorStringToHash(p.Name().c_str())))
            {
                state.raisedTriggers.push_back(p.Name());
                raised = true;
            }
        });
        return;
    }
    // With no samples at hand the animator keeps the values it was last given.
    if (!state.sampleQueue->HasValues())
        return;
    ForEach(Layers(), [&](const SyncedLayer& l) {
        if (l.Mode != AnimatorSyncMode::Continuous)
            return;
        // Taken from the queue before its type is checked, so a value of the wrong type costs this
        // layer its update but leaves the later ones aligned.
        const Value weight = state.sampleQueue->NextValue();
        if (const float* f = weight.TryGet<float>())
            native->SetLayerWeight(l.LayerIndex, *f);
    });
    ForEach(Parameters(), [&](const SyncedParameter& p) {
        if (p.Mode == AnimatorSyncMode::Continuous && Known(p.Kind))
            ApplyParameter(*native, p, state.sampleQueue->NextValue(), false);
    });
}

void AnimatorSyncView::OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo&)
{
    ::Animator* native = Native();
    // Without an animator nothing is written or read, and modesChanged stays set for a later
    // write.
    if (native == nullptr)
        return;
    AnimatorSyncState& state = State();
    if (stream.IsWriteMode())
    {
        if (modesChanged)
        {
            // The waiting samples were laid out by the old modes and would be misread under the
            // new ones, so they go before WriteTo runs.
            state.sampleQueue->Reset();
            std::vector<Value> modes;
            // One byte for each live entry, Off ones included, layers before parameters.
            ForEach(Layers(), [&](const SyncedLayer& l) { modes.emplace_back(static_cast<uint8_t>(l.Mode)); });
            ForEach(Parameters(), [&](const SyncedParameter& p) { modes.emplace_back(static_cast<uint8_t>(p.Mode)); });
            stream.AppendValue(Value(ArrayValue::Of('b', std::move(modes))));
            modesChanged = false;
        }
        state.sampleQueue->WriteTo(stream);
        ForEach(Layers(), [&](const SyncedLayer& l) {
            if (l.Mode == AnimatorSyncMode::Discrete)
                stream.AppendValue(Value(native->GetLayerWeight(l.LayerIndex)));
        });
        ForEach(Parameters(), [&](const SyncedParameter& p) {
            if (p.Mode != AnimatorSyncMode::Discrete || !Known(p.Kind))
                return;
            // True when the trigger was noted in some frame since the last write, however many
            // times.
            if (p.Kind == AnimatorParamKind::Trigger)
                stream.AppendValue(Value(std::find(state.raisedTriggers.begin(), state.raisedTriggers.end(), p.Name()) !=
                                         state.raisedTriggers.end()));
            else
                stream.AppendValue(ReadParameter(*native, p));
        });
        // Cleared after the walk, so each raise is reported in one write.
        state.raisedTriggers.clear();
        return;
    }
    // The mode array is optional, so it is peeked at first; a value that is not one stays in the
    // stream for the sample queue.
    const Value next = stream.PeekValue();
    if (const auto* array = next.TryGet<std::shared_ptr<ArrayValue>>(); array && *array && (*array)->elementCode == 'b')
    {
        stream.NextValue();
        const ArrayValue::Items& modes = (*array)->items;
        // Only the modes travel: an array for other lists than this side's is refused whole.
        const int32_t layerCount = LiveCount(Layers()), parameterCount = LiveCount(Parameters());
        // Two layers and three parameters need exactly five entries. On a mismatch the modes stay
        // as they were and the rest of the stream goes unread, since its layout follows modes this
        // side did not take.
        if (modes.size() != size_t(layerCount + parameterCount))
        {
            RoomLayer::LogError("an animator mode array of " + std::to_string(modes.size()) + " entries for " +
                                std::to_string(layerCount) + " layers and " + std::to_string(parameterCount) +
                                " parameters is refused");
            return;
        }
        auto modeAt = [&](size_t i) {
            const uint8_t* mode = modes[i].TryGet<uint8_t>();
            // An entry that is no byte, or is above 2, becomes Off: 7 reads as Off, 2 as
            // Continuous.
            return static_cast<AnimatorSyncMode>(mode && *mode <= 2 ? *mode : 0);
        };
        // One index runs through both walks: after two layers the first parameter takes modes[2].
        size_t i = 0;
        ForEach(Layers(), [&](SyncedLayer& l) { l.Mode = modeAt(i++); });
        ForEach(Parameters(), [&](SyncedParameter& p) { p.Mode = modeAt(i++); });
    }
    state.sampleQueue->ReadFrom(stream);
    // A value of another type ends the reading; what was applied stays.
    bool reading = true;
    // The walk cannot be left early, so `reading` turns the remaining visits into no-ops.
    ForEach(Layers(), [&](const SyncedLayer& l) {
        if (!reading || l.Mode != AnimatorSyncMode::Discrete)
            return;
        const Value weight = stream.NextValue();
        if (const float* f = weight.TryGet<float>())
            native->SetLayerWeight(l.LayerIndex, *f);
        else
            reading = false;
    });
    ForEach(Parameters(), [&](const SyncedParameter& p) {
        // Once `reading` is false, no further value is taken from the stream.
        if (reading && p.Mode == AnimatorSyncMode::Discrete && Known(p.Kind))
            reading = ApplyParameter(*native, p, stream.NextValue(), true);
    });
}

void RegisterAnimatorSyncView(sr::Image* image)
{
    sr::DefineEnum<AnimatorSyncMode>(image, "", "AnimatorSyncMode");
    sr::DefineEnum<AnimatorParamKind>(image, "", "AnimatorParamKind");
    sr::DefineClass<SyncedLayer, System::Object>(image, "", "SyncedLayer")
        .Flags(sr::kClassSerializable)
        .Field("Mode", &SyncedLayer::Mode)
        .Field("LayerIndex", &SyncedLayer::LayerIndex);
    sr::DefineClass<SyncedParameter, System::Object>(image, "", "SyncedParameter")
        .Flags(sr::kClassSerializable)
        .Field("Kind", &SyncedParameter::Kind)
        .Field("Mode", &SyncedParameter::Mode)
        .Field("ParamName", &SyncedParameter::ParamName);
    // modesChanged is not registered, so a stored component still begins with it true and its
    // first write carries the modes. OnViewSerialize is reached through the ViewObserver override
    // instead of by name.
    sr::DefineClass<AnimatorSyncView, S::MonoBehaviour>(image, "", "AnimatorSyncView")
        .Attribute<S::ComponentMenuPath>("Pelion Networking/Pelion Animator View")
        .Field("animator", &AnimatorSyncView::animator, sr::kFieldPrivate)
        .Field("view", &AnimatorSyncView::view, sr::kFieldPrivate)
        .Field("layers", &AnimatorSyncView::layers)
        .Field("parameters", &AnimatorSyncView::parameters)
        .Method<&AnimatorSyncView::Awake>("Awake")
        .Method<&AnimatorSyncView::Update>("Update")
        .Method<&AnimatorSyncView::OnDestroy>("OnDestroy");
}
}
