/*
 * Keeps an animation controller's runtime blob, which is either read from stored form into the
 * asset's allocator or built in code on a separate counting heap. Authoring calls such as AddState
 * append to plain lists, from which BuildAuthoredConstant makes the whole blob afresh instead of
 * patching it. The flag m_ControllerAuthored tells which memory m_Controller points into, and so
 * whether the blob is freed piece by piece or together with the allocator. The animation set also
 * lives in the asset's allocator, so code that resets the allocator nulls that pointer too, and
 * AwakeFromLoad has to run again to bind the clips.
 */
#include "Modules/Animation/AnimatorController.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Modules/Animation/AnimationSetBinding.h"
#include "Modules/Animation/gaitora/StateMachineBuilder.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(AnimatorController, kClassAnimatorController)
IMPLEMENT_OBJECT_SERIALIZE(AnimatorController)

AnimatorController::AnimatorController(MemLabelId label, ObjectCreationMode mode)
    : RuntimeAnimatorController(label, mode)
    , m_AnimationClips(kMemDynamicArray)
    , m_Allocator(4096, label)
    , m_TOS(kMemAnimation)
    , m_StateMachineBehaviours(kMemDynamicArray)
    , m_AuthoredStates(kMemAnimation)
{
}

AnimatorController::~AnimatorController()
{
    // The authored blob is walked before the allocator is reset, because some of its references
    // may point at records held there.
    ReleaseAuthoredConstant();
    m_AnimationSet = nullptr;
    m_Controller = nullptr;
    m_Allocator.Reset();
}

void AnimatorController::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // A set that already exists is kept, so repeated calls are harmless; without a controller
    // there is nothing to bind for. After a rebuild in code the set is null again and the next
    // call makes a new one.
    if (m_AnimationSet != nullptr || m_Controller == nullptr)
        return;
    RegisterClipUsers();
    // Each clip builds its runtime form on first use; an unresolved one gives an empty entry.
    m_AnimationSet = AnimationSetBinding::CreateFromClipPPtrs(m_AnimationClips.data(), uint32_t(m_AnimationClips.size()), m_Allocator);
}

// Works on the bound set only; m_AnimationClips keeps its entry for the motion.
void AnimatorController::ForgetDeletedMotion(AnimationClip* motion)
{
    if (motion == nullptr || m_AnimationSet == nullptr || m_AnimationSet->animationSet == nullptr)
        return;
    gaitora::AnimationSet& set = *m_AnimationSet->animationSet;
    // The scan goes through the whole set because one clip may fill several entries. A match is
    // overwritten with an empty entry rather than removed, so the other clips keep their indices,
    // which the blend-tree leaves refer to.
    for (uint32_t i = 0; i < set.m_ClipCount; ++i)
        if (set.m_Clips[i].m_Clip == motion)
            set.m_Clips[i] = gaitora::AnimationSetClip();
}

void AnimatorController::RebindModifiedMotions()
{
    // Only a set that was already built is replaced. The allocator is not reset here, since a
    // stored blob may share it and m_Controller would be left dangling.
    if (m_AnimationSet != nullptr)
        m_AnimationSet = AnimationSetBinding::CreateFromClipPPtrs(m_AnimationClips.data(), uint32_t(m_AnimationClips.size()), m_Allocator);
}

void AnimatorController::CleanupBeforeDestroy()
{
    ReleaseRuntimeData();
    Super::CleanupBeforeDestroy();
}

void AnimatorController::ReleaseRuntimeData()
{
    // Must come first: it follows pointers inside the blob, which the allocator reset below could
    // invalidate. For a stored blob it does nothing, and the reset frees that one.
    ReleaseAuthoredConstant();
    m_AnimationSet = nullptr;
    m_Controller = nullptr;
    m_TOS.clear();
    m_Allocator.Reset();
    m_AnimationClips.clear();
    m_StateMachineBehaviours.clear();
    m_StateMachineBehaviourVectorDescription.m_StateMachineBehaviourRanges.clear();
    m_StateMachineBehaviourVectorDescription.m_StateMachineBehaviourIndices.clear();
    m_MultiThreadedStateMachine = true;
}

// Leaves an existing root alone, so a transfer that writes keeps the blob it is about to write. If
// the allocation fails, m_Controller stays null.
void AnimatorController::ReserveController(uint64_t limit)
{
    if (m_Controller != nullptr)
        return;
    // The size comes from the stored data, so the limit wins when it is smaller. With 100 bytes
    // left to read, Transfer passes 8 * 100 + 65536 = 66336, and a stored size of 4000000000
    // reserves just 66336 bytes.
    if (m_ControllerSize != 0)
        m_Allocator.Reserve(size_t(std::min<uint64_t>(m_ControllerSize, limit)));
    void* memory = m_Allocator.Allocate(sizeof(gaitora::ControllerConstant), 8);
    if (memory == nullptr)
        return;
    std::memset(memory, 0, sizeof(gaitora::ControllerConstant));
    m_Controller = new (memory) gaitora::ControllerConstant();
}

void AnimatorController::RefuseInvalidController()
{
    if (m_Controller == nullptr)
        return;
    // The validator returns a null reason for a sound blob and a text for a damaged one.
    if (const char* reason = controllerstore::ValidateControllerConstant(*m_Controller))
    {
        ErrorStringObject(FormatText("The animator controller %s is damaged (%s): it plays nothing", GetName(), reason), this);
        // Refused: an empty root stands in, so the evaluators never see the damaged records.
        m_Controller = nullptr;
        // The pointer has to be null before ReserveController, which otherwise returns early, and
        // the zero size keeps it from reserving room again. The damaged records stay in the
        // allocator, unreferenced, until its next reset.
        m_ControllerSize = 0;
        ReserveController();
    }
}

// Linear search by hash; an unknown hash gives an empty string, not an error.
core::string AnimatorController::StringFromID(uint32_t id) const
{
    for (const TOSEntry& e : m_TOS)
        if (e.first == id)
            return e.second;
    return core::string();
}

void AnimatorController::AddName(const char* name)
{
    const uint32_t id = AnimatorStringToHash(name);
    for (const TOSEntry& e : m_TOS)
        if (e.first == id)
            return;
    TOSEntry entry;
    entry.first = id;
    entry.second = name;
    m_TOS.push_back(entry);
}

// The clip's position in the list is the motion index that states use, so clips must be added in
// that order. A state may name a motion before its clip exists: the rebuild here then gives it the
// clip.
void AnimatorController::AddClip(AnimationClip* clip)
{
    m_AnimationClips.push_back(PPtr<AnimationClip>(clip));
    BuildAuthoredConstant();
}

void AnimatorController::AddState(const char* name, int32_t motion, const char* trigger, bool loop, float speed)
{
    AuthoredState state;
    state.nameID = AnimatorStringToHash(name);
    // A null and an empty trigger both become 0, which the build reads as a state without an
    // any-state transition.
    state.triggerID = trigger != nullptr && trigger[0] != '\0' ? AnimatorStringToHash(trigger) : 0;
    state.motion = motion;
    state.loop = loop;
    state.speed = speed;
    // The state joins the layer last added: 0 for the base layer before any AddLayer call, 1 after
    // the first, and so on. The order of the calls therefore decides the layer.
    state.layer = uint32_t(m_AuthoredLayers.size());
    m_AuthoredStates.push_back(state);
    AddName(name);
    if (state.triggerID != 0)
        AddName(trigger);
    BuildAuthoredConstant();
}

bool AnimatorController::AddStateMachineBehaviour(const char* state, MonoBehaviour* behaviour, int32_t layer)
{
    const uint32_t id = AnimatorStringToHash(state);
    bool found = false;
    // Looks only among the states added in code. The name and the layer must both match, since the
    // same state name may occur in several layers.
    for (const AuthoredState& s : m_AuthoredStates)
        found = found || (s.nameID == id && int32_t(s.layer) == layer);
    if (!found || behaviour == nullptr)
        return false;
    // The ranges are rebuilt from (key, behaviour) pairs, sorted by key as the
    // player looks them up.
    StateMachineBehaviourVectorDescription& d = m_StateMachineBehaviourVectorDescription;
    // The existing ranges are unrolled into one pair per behaviour, so that the new one can be
    // sorted in among them.
    std::vector<std::pair<std::pair<uint32_t, int32_t>, uint32_t>> pairs;
    for (const StateBehaviourRange& range : d.m_StateMachineBehaviourRanges)
        for (uint32_t i = 0; i < range.second.m_Count; ++i)
            pairs.push_back({{range.first.m_StateID, range.first.m_LayerIndex},
                d.m_StateMachineBehaviourIndices[range.second.m_StartIndex + i]});
    // The index is taken before the push below, so it is the position the new behaviour is about
    // to get.
    pairs.push_back({{id, layer}, uint32_t(m_StateMachineBehaviours.size())});
    m_StateMachineBehaviours.push_back(PPtr<MonoBehaviour>(behaviour));
    // Keys order by state hash, then by layer. The sort must be stable so that behaviours of one
    // state keep the order in which they were attached.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    d.m_StateMachineBehaviourRanges.clear();
    d.m_StateMachineBehaviourIndices.clear();
    // Adjacent pairs with equal keys share one range. Attaching to states with hashes 9, 5 and 9
    // gives indices 1, 0, 2, with the range of 5 starting at 0 with count 1 and the range of 9
    // starting at 1 with count 2.
    for (const auto& pair : pairs)
    {
        if (d.m_StateMachineBehaviourRanges.empty() || d.m_StateMachineBehaviourRanges.back().first.m_StateID != pair.first.first ||
            d.m_StateMachineBehaviourRanges.back().first.m_LayerIndex != pair.first.second)
        {
            StateBehaviourRange range;
            range.first.m_StateID = pair.first.first;
            range.first.m_LayerIndex = pair.first.second;
            range.second.m_StartIndex = uint32_t(d.m_StateMachineBehaviourIndices.size());
            d.m_StateMachineBehaviourRanges.push_back(range);
        }
        d.m_StateMachineBehaviourRanges.back().second.m_Count += 1;
        d.m_StateMachineBehaviourIndices.push_back(pair.second);
    }
    NotifyLinked();
    return true;
}

// The index counts the states of the base layer in the order they were added. It may be set before
// those states exist; while it is out of range the build uses state 0.
void AnimatorController::SetDefaultState(uint32_t index)
{
    m_AuthoredDefaultState = index;
    BuildAuthoredConstant();
}

void AnimatorController::AddParameter(const char* name, uint32_t type)
{
    const uint32_t id = AnimatorStringToHash(name);
    // Triggers are not accepted here: the build derives them from the states' trigger names. Any
    // other type leaves the controller unchanged.
    if (type != gaitora::kFloatType && type != gaitora::kInt32Type && type != gaitora::kBoolType)
        return;
    for (const AuthoredParameter& p : m_AuthoredParameters)
        if (p.id == id)
            return;
    m_AuthoredParameters.push_back({id, type});
    AddName(name);
    BuildAuthoredConstant();
}

void AnimatorController::AddBlendTreeState(const char* name, const std::vector<int32_t>& motions, const std::vector<float>& x,
    const std::vector<float>& y, const char* parameterX, const char* parameterY, uint32_t blendType, const char* trigger, bool loop)
{
    // Checked before anything is stored, so a refused call changes neither the lists nor the blob.
    if (motions.empty() || x.size() != motions.size() || y.size() != motions.size() ||
        (blendType != gaitora::kBlendSimpleDirectional2D && blendType != gaitora::kBlendFreeformCartesian2D))
    {
        ErrorStringObject(FormatText("Blend tree state '%s' needs one position per motion and a simple directional or cartesian blend",
            name), this);
        return;
    }
    m_AuthoredTrees.push_back({motions, x, y, AnimatorStringToHash(parameterX), AnimatorStringToHash(parameterY), blendType});
    // This stores only the names. The two parameters get their value slots through AddParameter.
    AddName(parameterX);
    AddName(parameterY);
    AuthoredState state;
    state.nameID = AnimatorStringToHash(name);
    state.triggerID = trigger != nullptr && trigger[0] != '\0' ? AnimatorStringToHash(trigger) : 0;
    // The state has no single motion; its tree index below decides what it plays.
    state.motion = -1;
    state.loop = loop;
    state.speed = 1.0f;
    state.layer = uint32_t(m_AuthoredLayers.size());
    state.tree = int32_t(m_AuthoredTrees.size() - 1);
    m_AuthoredStates.push_back(state);
    AddName(name);
    if (state.triggerID != 0)
        AddName(trigger);
    BuildAuthoredConstant();
}

// No rebuild is needed here, because a layer without states is left out of the blob; the first
// state added to it triggers one.
void AnimatorController::AddLayer(const char* name, float weight, bool additive, bool ikPass)
{
    m_AuthoredLayers.push_back({AnimatorStringToHash(name), weight, additive, ikPass});
    AddName(name);
}

// The states are kept as hashes and looked up at each build, so a transition may be declared
// before its states. Until both ends exist in one layer, the build skips it.
void AnimatorController::AddTransition(const char* from, const char* to, const char* parameter, uint32_t mode, float threshold,
    float duration)
{
    const core::string path = core::string(from) + " -> " + to;
    m_AuthoredTransitions.push_back({AnimatorStringToHash(from), AnimatorStringToHash(to), AnimatorStringToHash(parameter), mode,
        threshold, duration, AnimatorStringToHash(path.c_str())});
    AddName(path.c_str());
    BuildAuthoredConstant();
}

namespace
{
// A tree of one 2D node over its leaves, with the node's precomputed child pairs.
gaitora::BlendTreeConstant* Build2dTree(gaitora::StateMachineBuilder& b, const std::vector<int32_t>& motions,
    const std::vector<float>& xs, const std::vector<float>& ys, uint32_t parameterX, uint32_t parameterY, uint32_t type)
{
    using namespace gaitora;
    const size_t n = motions.size();
    std::vector<BlendTreeNodeConstant*> nodes;
    // The root is node 0 and child i is node i + 1, so the child indices, the positions and the
    // leaves must all follow the order of the motions.
    BlendTreeNodeConstant* root = b.New<BlendTreeNodeConstant>();
    root->m_BlendType = type;
    root->m_BlendEventID = parameterX;
    root->m_BlendEventYID = parameterY;
    std::vector<uint32_t> children;
    for (size_t i = 0; i < n; ++i)
        children.push_back(uint32_t(i + 1));
    root->m_ChildIndices = b.Array(children);
    std::vector<float2> positions(n);
    std::vector<float> magnitudes, inverse;
    std::vector<float2> pairs;
    std::vector<MotionNeighborList> neighbours(n);
    for (size_t i = 0; i < n; ++i)
    {
        positions[i] = {xs[i], ys[i]};
        magnitudes.push_back(std::sqrt(xs[i] * xs[i] + ys[i] * ys[i]));
    }
    // The pair tables are flat, with the entry for (i, j) at j * n + i, holding the vector from
    // child i to child j.
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i)
        {
            const float2 v{positions[j].x - positions[i].x, positions[j].y - positions[i].y};
            const float m = v.x * v.x + v.y * v.y;
            pairs.push_back(v);
            // Holds the inverse of the squared distance. Children at (0, 0) and (2, 0) give 1 / 4
            // = 0.25; a child paired with itself, or two at the same point, give 0 instead of a
            // division by zero.
            inverse.push_back(m > 0.0f ? 1.0f / m : 0.0f);
        }
    // Each child lists all the others as neighbours; of three children, child 1 gets 0 and 2.
    for (size_t i = 0; i < n; ++i)
    {
        std::vector<uint32_t> others;
        for (size_t j = 0; j < n; ++j)
            if (j != i)
                others.push_back(uint32_t(j));
        neighbours[i].m_NeighborArray = b.Array(others);
    }
    Blend2dDataConstant* data = b.New<Blend2dDataConstant>();
    data->m_ChildPositionArray = b.Array(positions);
    data->m_ChildMagnitudeArray = b.Array(magnitudes);
    data->m_ChildPairVectorArray = b.Array(pairs);
    data->m_ChildPairAvgMagInvArray = b.Array(inverse);
    data->m_ChildNeighborListArray = b.Array(neighbours);
    root->m_Blend2dData = data;
    nodes.push_back(root);
    for (int32_t motion : motions)
    {
        BlendTreeNodeConstant* leaf = b.New<BlendTreeNodeConstant>();
        leaf->m_ClipID = uint32_t(motion);
        leaf->m_Duration = 1.0f;
        nodes.push_back(leaf);
    }
    BlendTreeConstant* tree = b.New<BlendTreeConstant>();
    tree->m_NodeArray = b.Pointers(nodes);
    return tree;
}
}

// Frees from the inside out, since the pointers to the inner records are read from the outer ones.
void AnimatorController::ReleaseAuthoredConstant()
{
    using namespace gaitora;
    if (!m_ControllerAuthored)
        return;
    // The flag and the pointer are cleared before the walk, so a second call finds nothing to free
    // and no reader is left with the old blob.
    m_ControllerAuthored = false;
    ControllerConstant* constant = m_Controller;
    m_Controller = nullptr;
    if (constant == nullptr)
        return;
    RuntimeBaseAllocator& a = m_AuthoredHeap;
    auto releaseTransition = [&a](TransitionConstant* t) {
        if (t == nullptr)
            return;
        for (const OffsetPtr<ConditionConstant>& c : t->m_ConditionConstantArray)
            DeallocateIfSet(c.Get(), a);
        DeallocateIfSet(t->m_ConditionConstantArray.begin(), a);
        a.Deallocate(t);
    };
    for (uint32_t m = 0; m < constant->m_StateMachineCount; ++m)
    {
        StateMachineConstant* machine = constant->m_StateMachineArray[m].Get();
        if (machine == nullptr)
            continue;
        for (const OffsetPtr<StateConstant>& pointer : machine->m_StateConstantArray)
        {
            StateConstant* state = pointer.Get();
            if (state == nullptr)
                continue;
            for (const OffsetPtr<BlendTreeConstant>& tree : state->m_BlendTreeConstantArray)
                DestroyBlendTreeConstant(tree.Get(), a);
            for (const OffsetPtr<TransitionConstant>& t : state->m_TransitionConstantArray)
                releaseTransition(t.Get());
            // The state's trees and transitions have to be gone by now, because their pointers are
            // read from the state.
            DestroyStateConstantShell(state, a);
        }
        for (const OffsetPtr<TransitionConstant>& t : machine->m_AnyStateTransitionConstantArray)
            releaseTransition(t.Get());
        DestroyStateMachineConstantShell(machine, a);
    }
    for (uint32_t l = 0; l < constant->m_LayerCount; ++l)
        DeallocateIfSet(constant->m_LayerArray[l].Get(), a);
    DestroyValueArrayConstant(constant->m_Values.Get(), a);
    // The float and integer arrays are unset when the build had no such parameters, so each array
    // is checked by itself.
    if (ValueArray* defaults = constant->m_DefaultValues.Get())
    {
        DeallocateIfSet(defaults->m_FloatValues.begin(), a);
        DeallocateIfSet(defaults->m_IntValues.begin(), a);
        DeallocateIfSet(defaults->m_BoolValues.begin(), a);
        a.Deallocate(defaults);
    }
    DestroyControllerConstantShell(constant, a);
}

// Runs after each authoring change and derives the blob only from the authored lists, so the
// records of an earlier build must not be held across such a call.
void AnimatorController::BuildAuthoredConstant()
{
    using namespace gaitora;
    // The blob and the animation set are made anew: the old blob is released,
    // the set (and any stored blob) goes with the asset's allocator.
    ReleaseAuthoredConstant();
    m_AnimationSet = nullptr;
    m_Controller = nullptr;
    m_Allocator.Reset();
    if (m_AuthoredStates.empty())
        return;
    // Reset after the old blob is released, so the count covers this build alone.
    m_AuthoredHeap.bytes = 0;
    StateMachineBuilder b(m_AuthoredHeap);
    std::vector<ValueConstant> parameters;
    // Each kind counts its own slots; triggers share the bools'.
    uint32_t floats = 0, ints = 0, bools = 0;
    // Parameters typed float, bool, float get slots 0, 0 and 1 within their kinds; the first
    // trigger added later then takes bool slot 1.
    for (const AuthoredParameter& p : m_AuthoredParameters)
        parameters.push_back(ValueConstant{p.id, p.type,
            p.type == kFloatType ? floats++ : p.type == kInt32Type ? ints++ : bools++});
    // The base layer has no entry in m_AuthoredLayers, hence the extra one; layer l is described
    // by entry l - 1.
    const uint32_t layerCount = uint32_t(m_AuthoredLayers.size()) + 1;
    std::vector<StateMachineConstant*> machines;
    for (uint32_t l = 0; l < layerCount; ++l)
    {
        std::vector<StateConstant*> states;
        std::vector<TransitionConstant*> anyState;
        for (const AuthoredState& authored : m_AuthoredStates)
        {
            if (authored.layer != l)
                continue;
            // An index of -1 or one past the clip list gives a state without a clip rather than a
            // bad reference.
            const bool plays = authored.motion >= 0 && size_t(authored.motion) < m_AnimationClips.size();
            BlendTreeConstant* tree = plays ? b.Clip(uint32_t(authored.motion)) : nullptr;
            if (authored.tree >= 0)
            {
                const AuthoredBlendTree& t = m_AuthoredTrees[size_t(authored.tree)];
                tree = Build2dTree(b, t.motions, t.x, t.y, t.parameterX, t.parameterY, t.blendType);
            }
            StateConstant* state = b.State(authored.nameID, tree);
            state->m_Speed = authored.speed;
            state->m_Loop = authored.loop;
            const uint32_t index = uint32_t(states.size());
            states.push_back(state);
            if (authored.triggerID == 0)
                continue;
            // One trigger parameter per name; every state it enters has an any-state transition on it.
            bool known = false;
            for (const ValueConstant& p : parameters)
                known = known || p.m_ID == authored.triggerID;
            // A name that is already listed, whether from AddParameter or from another state's
            // trigger, keeps its one entry and type.
            if (!known)
                parameters.push_back(ValueConstant{authored.triggerID, kTriggerType, bools++});
            // The target is the state's position within this layer, not in m_AuthoredStates, and
            // the zero duration makes the switch immediate.
            TransitionConstant* enter = b.Transition(index, 0.0f, {b.Condition(kConditionIf, authored.triggerID)});
            enter->m_CanTransitionToSelf = true;
            // The transition takes the state's hash as its ID, so StringFromID answers with the
            // state's name.
            enter->m_FullPathID = enter->m_ID = authored.nameID;
            anyState.push_back(enter);
        }
        // A layer without states gets no machine. The layer loop further down applies the same
        // test, which keeps both numberings in step.
        if (states.empty())
            continue;
        // Transitions between the layer's states, by their names.
        auto stateIndex = [&](uint32_t nameID) {
            for (size_t i = 0; i < states.size(); ++i)
                if (states[i]->m_NameID == nameID)
                    return int32_t(i);
            return -1;
        };
        // Transitions are grouped by source state first, because each state is given its whole
        // list at once. Within a list they keep the order of the AddTransition calls.
        std::vector<std::vector<TransitionConstant*>> outgoing(states.size());
        for (const AuthoredTransition& authored : m_AuthoredTransitions)
        {
            const int32_t from = stateIndex(authored.fromID);
            const int32_t to = stateIndex(authored.toID);
            // Both names must be found in this layer. A transition whose two names occur in
            // several layers is built in each of them.
            if (from < 0 || to < 0)
                continue;
            TransitionConstant* t = b.Transition(uint32_t(to), authored.duration,
                {b.Condition(authored.mode, authored.parameterID, authored.threshold)});
            t->m_FullPathID = t->m_ID = authored.pathID;
            outgoing[size_t(from)].push_back(t);
        }
        for (size_t i = 0; i < states.size(); ++i)
            if (!outgoing[i].empty())
                b.SetTransitions(states[i], outgoing[i]);
        StateMachineConstant* machine = b.Machine(states, anyState);
        // The chosen default applies to the base layer only; further layers start in their first
        // state. With three states, an index of 5 falls back to 0.
        machine->m_DefaultState = l == 0 && m_AuthoredDefaultState < states.size() ? m_AuthoredDefaultState : 0;
        machines.push_back(machine);
    }
    if (machines.empty())
        return;

    // The value records can only be made now, because the loop above may still have added trigger
    // parameters and bool slots.
    ValueArrayConstant* values = b.New<ValueArrayConstant>();
    values->m_ValueArray = b.Array(parameters);
    ValueArray* defaults = b.New<ValueArray>();
    defaults->m_BoolValues = b.Array(std::vector<uint8_t>(bools, 0));
    if (floats != 0)
        defaults->m_FloatValues = b.Array(std::vector<float>(floats, 0.0f));
    if (ints != 0)
        defaults->m_IntValues = b.Array(std::vector<int32_t>(ints, 0));

    // One layer per state machine; a layer without states is left out.
    std::vector<LayerConstant*> layerRecords;
    // Here l runs over all layers while machine counts only those with states. If layer 1 of 0, 1
    // and 2 is empty, layer 2 gets machine 1.
    for (uint32_t l = 0, machine = 0; l < layerCount; ++l)
    {
        bool hasStates = false;
        for (const AuthoredState& authored : m_AuthoredStates)
            hasStates = hasStates || authored.layer == l;
        if (!hasStates)
            continue;
        LayerConstant* layer = b.New<LayerConstant>();
        // The base layer has fixed settings: full weight, no additive blending and an IK pass.
        layer->m_DefaultWeight = l == 0 ? 1.0f : m_AuthoredLayers[l - 1].weight;
        layer->m_LayerBlendingMode = l != 0 && m_AuthoredLayers[l - 1].additive ? 1 : 0;
        layer->m_IKPass = l == 0 || m_AuthoredLayers[l - 1].ikPass;
        layer->m_StateMachineIndex = machine++;
        layerRecords.push_back(layer);
    }
    ControllerConstant* constant = b.New<ControllerConstant>();
    const uint32_t count = uint32_t(machines.size());
    constant->m_LayerCount = count;
    OffsetPtr<LayerConstant>* layers = AllocateOffsetPtrArray(m_AuthoredHeap, count, OffsetPtr<LayerConstant>());
    // The machine count is a valid bound for layerRecords too, since both loops skipped the same
    // layers.
    for (uint32_t i = 0; i < count; ++i)
        layers[i] = layerRecords[i];
    constant->m_LayerArray = layers;
    constant->m_StateMachineCount = count;
    OffsetPtr<StateMachineConstant>* machineArray = AllocateOffsetPtrArray(m_AuthoredHeap, count, OffsetPtr<StateMachineConstant>());
    for (uint32_t i = 0; i < count; ++i)
        machineArray[i] = machines[i];
    constant->m_StateMachineArray = machineArray;
    constant->m_Values = values;
    constant->m_DefaultValues = defaults;
    m_Controller = constant;
    // Set together with the pointer: without the flag, ReleaseAuthoredConstant would skip this
    // blob and its blocks would stay live in the heap.
    m_ControllerAuthored = true;
    // Upper bound of the blob's bytes: what the readers reserve.
    m_ControllerSize = uint32_t(m_AuthoredHeap.bytes);
}
