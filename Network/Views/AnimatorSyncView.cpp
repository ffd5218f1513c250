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

namespace Rooms
{
namespace S = SedgeEngine;
using RoomLayer::RoomNetwork;
using Realtime::ArrayValue;
using Realtime::Value;

namespace
{
std::map<const AnimatorSyncView*, AnimatorSyncState>& States()
{
    static auto* states = new std::map<const AnimatorSyncView*, AnimatorSyncState>();
    return *states;
}

bool Known(AnimatorParamKind kind)
{
    return kind == AnimatorParamKind::Float || kind == AnimatorParamKind::Int || kind == AnimatorParamKind::Bool ||
           kind == AnimatorParamKind::Trigger;
}

Value ReadParameter(::Animator& animator, const SyncedParameter& p)
{
    const uint32_t id = AnimatorStringToHash(p.ParamName.c_str());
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
    const uint32_t id = AnimatorStringToHash(p.ParamName.c_str());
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
                if (!fireTrigger)
                    animator.SetBool(id, *b);
                else if (*b)
                    animator.SetTrigger(id);
                return true;
            }
            return false;
    }
    return false;
}
}

AnimatorSyncState& AnimatorSyncView::State() { return States()[this]; }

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

void AnimatorSyncView::OnDestroy() { States().erase(this); }

bool AnimatorSyncView::LayerIsListed(int32_t layer)
{
    const auto& layers = State().layers;
    return std::any_of(layers.begin(), layers.end(), [&](const SyncedLayer& l) { return l.LayerIndex == layer; });
}

bool AnimatorSyncView::ParameterIsListed(const std::string& name)
{
    const auto& parameters = State().parameters;
    return std::any_of(parameters.begin(), parameters.end(), [&](const SyncedParameter& p) { return p.ParamName == name; });
}

AnimatorSyncMode AnimatorSyncView::LayerMode(int32_t layer)
{
    for (const SyncedLayer& l : State().layers)
        if (l.LayerIndex == layer)
            return l.Mode;
    return AnimatorSyncMode::Off;
}

AnimatorSyncMode AnimatorSyncView::ParameterMode(const std::string& name)
{
    for (const SyncedParameter& p : State().parameters)
        if (p.ParamName == name)
            return p.Mode;
    return AnimatorSyncMode::Off;
}

void AnimatorSyncView::SetLayerMode(int32_t layer, AnimatorSyncMode mode)
{
    modesChanged = true;
    for (SyncedLayer& l : State().layers)
        if (l.LayerIndex == layer)
        {
            l.Mode = mode;
            return;
        }
    State().layers.push_back({mode, layer});
}

void AnimatorSyncView::SetParameterMode(const std::string& name, AnimatorParamKind kind, AnimatorSyncMode mode)
{
    modesChanged = true;
    for (SyncedParameter& p : State().parameters)
        if (p.ParamName == name)
        {
            p.Mode = mode;
            return;
        }
    State().parameters.push_back({kind, mode, name});
}

void AnimatorSyncView::Update()
{
    ::Animator* native = Native();
    const bool controlled = S::Object::op_Implicit(view) && view->get_IsLocallyControlled();
    if (native != nullptr && native->GetApplyRootMotion() && !controlled && RoomNetwork::HasConnection())
        native->SetApplyRootMotion(false);
    AnimatorSyncState& state = State();
    RoomLayer::JoinedRoom* room = RoomNetwork::ActiveRoom();
    if (room == nullptr || room->PlayerCount() <= 1)
    {
        state.sampleQueue->Reset();
        return;
    }
    if (native == nullptr)
        return;
    if (controlled)
    {
        state.sampleQueue->BeginSample();
        for (const SyncedLayer& l : state.layers)
            if (l.Mode == AnimatorSyncMode::Continuous)
                state.sampleQueue->AppendValue(Value(native->GetLayerWeight(l.LayerIndex)));
        for (const SyncedParameter& p : state.parameters)
            if (p.Mode == AnimatorSyncMode::Continuous && Known(p.Kind))
                state.sampleQueue->AppendValue(ReadParameter(*native, p));
        for (const SyncedParameter& p : state.parameters)
            if (p.Mode == AnimatorSyncMode::Discrete && p.Kind == AnimatorParamKind::Trigger &&
                native->IsTriggerSet(AnimatorStringToHash(p.ParamName.c_str())))
            {
                state.raisedTriggers.push_back(p.ParamName);
                break;
            }
        return;
    }
    if (!state.sampleQueue->HasValues())
        return;
    for (const SyncedLayer& l : state.layers)
        if (l.Mode == AnimatorSyncMode::Continuous)
        {
            const Value weight = state.sampleQueue->NextValue();
            if (const float* f = weight.TryGet<float>())
                native->SetLayerWeight(l.LayerIndex, *f);
        }
    for (const SyncedParameter& p : state.parameters)
        if (p.Mode == AnimatorSyncMode::Continuous && Known(p.Kind))
            ApplyParameter(*native, p, state.sampleQueue->NextValue(), false);
}

void AnimatorSyncView::OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo&)
{
    ::Animator* native = Native();
    if (native == nullptr)
        return;
    AnimatorSyncState& state = State();
    if (stream.IsWriteMode())
    {
        if (modesChanged)
        {
            state.sampleQueue->Reset();
            std::vector<Value> modes;
            for (const SyncedLayer& l : state.layers)
                modes.emplace_back(static_cast<uint8_t>(l.Mode));
            for (const SyncedParameter& p : state.parameters)
                modes.emplace_back(static_cast<uint8_t>(p.Mode));
            stream.AppendValue(Value(ArrayValue::Of('b', std::move(modes))));
            modesChanged = false;
        }
        state.sampleQueue->WriteTo(stream);
        for (const SyncedLayer& l : state.layers)
            if (l.Mode == AnimatorSyncMode::Discrete)
                stream.AppendValue(Value(native->GetLayerWeight(l.LayerIndex)));
        for (const SyncedParameter& p : state.parameters)
        {
            if (p.Mode != AnimatorSyncMode::Discrete || !Known(p.Kind))
                continue;
            if (p.Kind == AnimatorParamKind::Trigger)
                stream.AppendValue(Value(std::find(state.raisedTriggers.begin(), state.raisedTriggers.end(), p.ParamName) !=
                                         state.raisedTriggers.end()));
            else
                stream.AppendValue(ReadParameter(*native, p));
        }
        state.raisedTriggers.clear();
        return;
    }
    const Value next = stream.PeekValue();
    if (const auto* array = next.TryGet<std::shared_ptr<ArrayValue>>(); array && *array && (*array)->elementCode == 'b')
    {
        stream.NextValue();
        const ArrayValue::Items& modes = (*array)->items;
        // Only the modes travel: an array for other lists than this side's is refused whole.
        if (modes.size() != state.layers.size() + state.parameters.size())
        {
            RoomLayer::LogError("an animator mode array of " + std::to_string(modes.size()) + " entries for " +
                                std::to_string(state.layers.size()) + " layers and " + std::to_string(state.parameters.size()) +
                                " parameters is refused");
            return;
        }
        auto modeAt = [&](size_t i) {
            const uint8_t* mode = modes[i].TryGet<uint8_t>();
            return static_cast<AnimatorSyncMode>(mode && *mode <= 2 ? *mode : 0);
        };
        size_t i = 0;
        for (SyncedLayer& l : state.layers)
            l.Mode = modeAt(i++);
        for (SyncedParameter& p : state.parameters)
            p.Mode = modeAt(i++);
    }
    state.sampleQueue->ReadFrom(stream);
    for (const SyncedLayer& l : state.layers)
        if (l.Mode == AnimatorSyncMode::Discrete)
        {
            const Value weight = stream.NextValue();
            const float* f = weight.TryGet<float>();
            if (!f)
                return;
            native->SetLayerWeight(l.LayerIndex, *f);
        }
    for (const SyncedParameter& p : state.parameters)
        if (p.Mode == AnimatorSyncMode::Discrete && Known(p.Kind))
            if (!ApplyParameter(*native, p, stream.NextValue(), true))
                return;
}

void RegisterAnimatorSyncView(sr::Image* image)
{
    sr::DefineClass<AnimatorSyncView, S::MonoBehaviour>(image, "", "AnimatorSyncView")
        .Attribute<S::ComponentMenuPath>("Pelion Networking/Pelion Animator View")
        .Field("animator", &AnimatorSyncView::animator, sr::kFieldPrivate)
        .Field("view", &AnimatorSyncView::view, sr::kFieldPrivate)
        .Method<&AnimatorSyncView::Awake>("Awake")
        .Method<&AnimatorSyncView::Update>("Update")
        .Method<&AnimatorSyncView::OnDestroy>("OnDestroy");
}
}
