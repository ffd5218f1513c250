/*
 * Plays a controller: it steps the state machine of each layer, turns the state times into clip
 * times and blends the layers into the output. BindController builds the runtime in an arena when
 * first needed (parameters, layer records, a private tree of playables), and ReleaseRuntime takes
 * it down. UpdateStateMachines must come before the evaluation and event passes of a frame, which
 * read the states, weights and clip times it leaves. When no layer can change its state or
 * weights, a short step moves the times alone. Whatever could invalidate that shortcut, or the
 * flat program's kept data, has to forget it explicitly.
 */
#include "Modules/Animation/Director/AnimatorControllerPlayable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>

#include "Modules/Animation/Director/AnimationClipPlayable.h"
#include "Modules/Animation/Director/AnimationLayerMixerPlayable.h"
#include "Modules/Animation/Director/AnimationMixerPlayable.h"
#include "Modules/Animation/Director/AnimationPosePlayable.h"
#include "Modules/Animation/Director/AnimationPlayableEvaluation.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/RuntimeAnimatorController.h"
#include "Modules/Animation/gaitora/ControllerConstant.h"
#include "Modules/Animation/gaitora/StateMachine.h"
#include "Modules/Animation/gaitora/StateMachineEvaluation.h"
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Instantiate.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"

using namespace gaitora;

namespace
{
// The reserved word of the playables of a controller's private tree.
constexpr int32_t kInternalPlayableReserved = 7;

// A state's time runs over its clip's length (1 s for none or an empty clip).
float StateClipLength(AnimationClip* clip)
{
    // The result is above zero whatever the clip holds, a NaN length included, since the
    // comparison then fails and 1 is returned.
    return clip != nullptr && clip->GetLength() > 0.0f ? clip->GetLength() : 1.0f;
}

bool IsEmptyHumanPoseMask(const HumanPoseMask& mask)
{
    return mask.word0 == 0 && mask.word1 == 0 && mask.word2 == 0;
}

// The controllers played here carry no state machine behaviours.
class NoBehaviours final : public gaitora::StateMachineBehaviourPlayer
{
public:
    bool IsSenderAlive() const override { return true; }
    bool HasBehaviours() const override { return false; }
    bool IsMainThreadOnly() const override { return true; }
    bool FireStateMachineMessage(uint32_t, uint32_t, uint32_t) override { return false; }
};
}

// The runtime of one layer. BindController makes one for each layer of the constant, even a layer
// without states, so an index into m_Layers is the layer's index. A null machine marks a layer
// that plays nothing, and the passes skip it.
struct ControllerLayerRuntime
{
    // The clip lists take the controller's allocator, so their storage may lie in the arena and
    // has to be gone before the arena is released.
    explicit ControllerLayerRuntime(AnimationPlayableAllocator* allocator)
        : clips{MakeAnimationPlayableVector<AnimationClipPlayable*>(*allocator),
              MakeAnimationPlayableVector<AnimationClipPlayable*>(*allocator)}
    {
    }

    // Both point into the bound controller constant and are not owned: they hold only while that
    // constant does.
    const LayerConstant* layer = nullptr;
    const StateMachineConstant* machine = nullptr;
    // Beside the machine: the passes ask for both of every layer.
    bool started = false;
    // The last valid current state, -1 until the first full step. Readers take a negative value as
    // a layer that has not played yet.
    int32_t stateIndex = -1;
    // These three are owned, made and destroyed through the controller's m_Allocator. If one of
    // them cannot be made, the machine is set to null and the others remain until ReleaseRuntime.
    StateMachineMemory* memory = nullptr;
    StateMachineOutput* output = nullptr;
    StateMachineWorkspace* workspace = nullptr;
    // The layer's private tree: the state machine mixer over the current and
    // next state's blend trees (clip playables by clip ID, then a
    // default-values pose) and the captured pose.
    AnimationStateMachineMixerPlayable* mixer = nullptr;
    // Index 0 is the current state's side and 1 the next state's. The same index selects the clip
    // list and the input of the state machine mixer.
    AnimationBlendTreePlayable* trees[2] = {nullptr, nullptr};
    // Poses 0 and 1 play the default values at the last input of tree 0 and tree 1. Pose 2 is the
    // captured pose at the mixer's input 2.
    AnimationPosePlayable* poses[3] = {nullptr, nullptr, nullptr};
    // A list of one, because the state machine output takes its mixers as a pointer and a count.
    StateMachineMixer* mixers[1] = {nullptr};
    // Also serves as a mark: NoteSteadyLayer compares the input's player with this member's
    // address, and a layer that uses another player does not take steady steps.
    NoBehaviours behaviours;
    // GotoState writes the request here and the input points at it. The address must stay fixed,
    // which it does because m_Layers holds pointers to separately made records.
    StateStartRecord startRecord;
    StateMachineInput input;
    // Per motion slot (current, next) the clip playables by clip ID.
    AnimationPlayableVector<AnimationClipPlayable*> clips[2];
};

// Nothing is bound here: the runtime is built on the first call that needs it. The flat program
// gets the address of the arena, so its storage must be released before the arena is.
AnimatorControllerPlayable::AnimatorControllerPlayable(RuntimeAnimatorController* controller) : m_Controller(controller)
{
    m_Reserved = 3;
    m_Flat.SetArena(&m_Arena);
    SetPrepareThreadSafe(controller != nullptr && controller->IsMultiThreaded());
}

// The private playables may live in arena memory, where nothing else would run their destructors.
AnimatorControllerPlayable::~AnimatorControllerPlayable()
{
    ReleaseRuntime();
}

// Wires two playables of the private tree and clears the changed mark on both ends, so building
// the tree does not leave them marked as having new inputs. Either end may be null, but one that
// is given must be an AnimationPlayable, as the casts do not check it.
void AnimatorControllerPlayable::ConnectAnimationPlayables(Playable* source, Playable* destination, int sourcePort,
    int destinationPort)
{
    Playable::Connect(source, destination, sourcePort, destinationPort);
    if (source != nullptr)
        static_cast<AnimationPlayable*>(source)->m_InputsChanged = 0;
    if (destination != nullptr)
        static_cast<AnimationPlayable*>(destination)->m_InputsChanged = 0;
}

RuntimeAnimatorController* AnimatorControllerPlayable::GetAnimatorController() const
{
    return m_Controller;
}

// Another controller drops the whole runtime: states, parameters and set layer weights start over
// at the next binding. The instance ID is compared beside the pointer because a reference may no
// longer resolve. If ID 40 resolves to null and null is passed, the pointers match but 40 differs
// from 0, so the old runtime is still released.
void AnimatorControllerPlayable::SetAnimatorController(RuntimeAnimatorController* controller)
{
    // The same controller again keeps its state.
    if (controller == GetAnimatorController() && m_Controller.GetInstanceID() == (controller != nullptr ? controller->GetInstanceID() : 0))
        return;
    m_Controller = controller;
    ReleaseRuntime();
    m_Flat.Forget();
    InvalidateBindings();
    SetPrepareThreadSafe(controller != nullptr && controller->IsMultiThreaded());
}

// Unlike SetAnimatorController this keeps the runtime, so states and parameters go on when the new
// controller has the same constant. With a different constant the next BindController releases the
// runtime anyway.
void AnimatorControllerPlayable::ReplaceAnimatorController(RuntimeAnimatorController* controller)
{
    m_Controller = controller;
    m_Flat.Forget();
    ForgetSteadyLayers();
    InvalidateBindings();
    SetPrepareThreadSafe(controller != nullptr && controller->IsMultiThreaded());
}

// Puts the controller's present clips into the existing clip playables without touching the states
// or their times. Positions are matched by clip ID, so the list must keep the order it had at
// binding. Clip playables not made yet need nothing, since MakeClipPlayable reads the list when it
// runs.
void AnimatorControllerPlayable::RebindStateClips()
{
    RuntimeAnimatorController* controller = m_Controller;
    m_Flat.Forget();
    ForgetSteadyLayers();
    if (m_BoundConstant == nullptr || controller == nullptr)
        return;
    const AnimationClipVector& clips = controller->GetClipList();
    for (size_t i = 0; i < m_ClipLengths.size() && i < clips.size(); ++i)
    {
        AnimationClip* clip = clips[i];
        // Written in place, because the blend trees were built with the address of this list.
        m_ClipLengths[i] = StateClipLength(clip);
        for (ControllerLayerRuntime* r : m_Layers)
            for (auto& slot : r->clips)
                if (i < slot.size() && slot[i] != nullptr)
                    slot[i]->SetClip(clip);
    }
    // The trees weighed their motions with the old lengths, so what they kept of that evaluation
    // has to go.
    for (ControllerLayerRuntime* r : m_Layers)
        for (AnimationBlendTreePlayable* tree : r->trees)
            if (tree != nullptr)
                tree->ForgetEvaluation();
}

const ControllerConstant* AnimatorControllerPlayable::Constant() const
{
    RuntimeAnimatorController* controller = m_Controller;
    return controller != nullptr ? controller->GetControllerConstant() : nullptr;
}

// One layer with at least one state is enough. Layers without a usable machine are passed over
// here and get a runtime record without a machine in BindController.
bool AnimatorControllerPlayable::IsValid() const
{
    const ControllerConstant* constant = Constant();
    if (constant == nullptr || constant->m_LayerArray.IsNull())
        return false;
    for (uint32_t i = 0; i < constant->m_LayerCount; ++i)
    {
        const LayerConstant* layer = constant->m_LayerArray[i].Get();
        if (layer == nullptr || layer->m_StateMachineIndex >= constant->m_StateMachineCount)
            continue;
        const StateMachineConstant* machine = constant->m_StateMachineArray[layer->m_StateMachineIndex].Get();
        if (machine != nullptr && machine->m_StateConstantArray.count != 0)
            return true;
    }
    return false;
}

int32_t AnimatorControllerPlayable::GetLayerCount() const
{
    const ControllerConstant* constant = Constant();
    return constant != nullptr ? int32_t(constant->m_LayerCount) : 0;
}

// False before binding as well, since m_Layers is then empty.
bool AnimatorControllerPlayable::LayerHasIKPass(int32_t layer) const
{
    return IsValid() && layer >= 0 && size_t(layer) < m_Layers.size() && m_Layers[size_t(layer)]->layer != nullptr &&
           m_Layers[size_t(layer)]->layer->m_IKPass;
}

// Makes an object of the runtime in the arena, or on the heap when the arena gives no memory. A
// playable also gets the arena for its own records. What is made here must go through
// DeletePrivate, before the arena is released.
template<class T, class... Args>
T* AnimatorControllerPlayable::NewPrivate(Args&&... args)
{
    void* p = m_Arena.Allocate(sizeof(T), alignof(T));
    T* object = p != nullptr ? new (p) T(std::forward<Args>(args)...) : SEDGE_NEW(T, kMemAnimation)(std::forward<Args>(args)...);
    if constexpr (std::is_base_of_v<AnimationPlayable, T>)
        object->m_Allocator.SetArena(&m_Arena);
    return object;
}

template<class T>
void AnimatorControllerPlayable::DeletePrivate(T* object)
{
    if (object == nullptr)
        return;
    // The arena frees its memory as a whole, so an object inside it only has its destructor run.
    // The test has to be made for each object, because a single runtime may mix arena and heap
    // objects.
    if (m_Arena.Owns(object))
        object->~T();
    else
        SEDGE_DELETE(object, kMemAnimation);
}

// Takes down what BindController and the later passes built and leaves the object ready to bind
// again. The order matters: objects first, then the lists that held them, then the arena. It can
// be called with nothing bound or with a binding that stopped halfway.
void AnimatorControllerPlayable::ReleaseRuntime()
{
    DestroyStateMachineBehaviours();
    // The mixers go before the clip playables they mix.
    DeletePrivate(m_LayerMixer);
    m_LayerMixer = nullptr;
    for (ControllerLayerRuntime* layer : m_Layers)
    {
        DeletePrivate(layer->mixer);
        for (AnimationBlendTreePlayable* tree : layer->trees)
            DeletePrivate(tree);
        for (AnimationPosePlayable* pose : layer->poses)
            DeletePrivate(pose);
        for (auto& slot : layer->clips)
            for (AnimationClipPlayable* clip : slot)
                DeletePrivate(clip);
        // These go back through m_Allocator while it still has the arena set, as it had when they
        // were made.
        DestroyStateMachineWorkspace(layer->workspace, m_Allocator);
        DestroyStateMachineOutput(layer->output, m_Allocator);
        DestroyStateMachineMemory(layer->memory, m_Allocator);
        DeletePrivate(layer);
    }
    // Nothing may keep storage in the arena past its release.
    ReleaseVectorStorage(m_Layers);
    ReleaseVectorStorage(m_FlatSources);
    m_Allocator.Deallocate(m_SteadyLayers);
    m_Allocator.Deallocate(m_SteadyParameters);
    m_SteadyLayers = nullptr;
    m_SteadyParameters = nullptr;
    m_SteadyParametersKept = false;
    m_LayerCount = 0;
    // The flat program allocates from the same arena, so its storage goes before the arena's
    // release below.
    m_Flat.Release();
    DestroyValueArray(m_Parameters, m_Allocator);
    m_Parameters = nullptr;
    m_FloatParameters = nullptr;
    m_FloatParameterCount = 0;
    m_LastStepTimesOnly = false;
    m_PlayingLayers = 0;
    m_BaseStateIndex = -1;
    ReleaseVectorStorage(m_TriggerScratch);
    // Cleared only now that the blend trees, which hold this list's address, are gone.
    m_ClipLengths.clear();
    ReleaseVectorStorage(m_LayerWeights);
    // Everything made in the arena is gone.
    m_Allocator.SetArena(nullptr);
    m_Arena.Release();
    // With no bound constant, the next BindController builds everything anew, even for the same
    // controller.
    m_BoundConstant = nullptr;
}

// Builds the fixed part of a layer's tree: two blend trees, three poses and the mixer over them.
// The machine, the clip lengths and m_LayerMixer must be set before the call. Clip playables are
// not made here; MakeClipPlayable connects each one when a state first uses it.
void AnimatorControllerPlayable::BuildLayerTree(ControllerLayerRuntime& r, uint32_t layer)
{
    // Made in the order a steady step reads them (the mixer, the current
    // state's tree, the capture pose), what transitions and defaults use after.
    r.mixer = NewPrivate<AnimationStateMachineMixerPlayable>();
    r.mixer->m_Reserved = kInternalPlayableReserved;
    r.mixers[0] = r.mixer;
    const auto makeTree = [&]() {
        AnimationBlendTreePlayable* tree = NewPrivate<AnimationBlendTreePlayable>(&m_ClipLengths);
        tree->m_Reserved = kInternalPlayableReserved;
        // Room is made for as many motions as the machine can have leaves and for the float
        // parameters, so the lists need not grow while playing.
        tree->ReserveLists(GetStateMachineLeafCount(*r.machine), m_Parameters != nullptr ? m_Parameters->m_FloatValues.count : 0);
        // One input for each clip ID and one more for the defaults. With 3 clips the tree has 4
        // inputs: clips at 0 to 2, the default-values pose at 3.
        tree->SetInputCount(int(m_ClipLengths.size()) + 1);
        return tree;
    };
    r.trees[0] = makeTree();
    r.poses[2] = NewPrivate<AnimationPosePlayable>();
    r.poses[2]->m_Reserved = kInternalPlayableReserved;
    r.trees[1] = makeTree();
    for (int slot = 0; slot < 2; ++slot)
    {
        r.poses[slot] = NewPrivate<AnimationPosePlayable>();
        r.poses[slot]->m_Reserved = kInternalPlayableReserved;
        r.poses[slot]->m_UseDefaultValues = true;
    }
    for (int slot = 0; slot < 2; ++slot)
    {
        ConnectAnimationPlayables(r.poses[slot], r.trees[slot], 0, int(m_ClipLengths.size()));
        ConnectAnimationPlayables(r.trees[slot], r.mixer, 0, slot);
    }
    // Input 2 lies beside the two trees, and the mixer must be told which input is the pose, since
    // GetPosePlayable is how the step looks for a pending capture.
    ConnectAnimationPlayables(r.poses[2], r.mixer, 0, 2);
    r.mixer->SetPoseInputIndex(2);
    ConnectAnimationPlayables(r.mixer, m_LayerMixer, 0, int(layer));
    m_LayerMixer->SetLayerInternalSource(int(layer), r.mixer);
    m_LayerMixer->SetLayerAdditive(int(layer), r.layer != nullptr && r.layer->m_LayerBlendingMode == 1);
    // Without a skeleton mask and with an empty body mask no masks are set, so the layer mixer
    // keeps its own defaults for this layer.
    if (r.layer != nullptr && (!r.layer->m_SkeletonMask.IsNull() || !IsEmptyHumanPoseMask(r.layer->m_BodyMask)))
    {
        // A layer built without a body mask (all words 0) blends the whole body.
        const HumanPoseMask body = IsEmptyHumanPoseMask(r.layer->m_BodyMask) ? FullHumanPoseMask() : r.layer->m_BodyMask;
        m_LayerMixer->SetLayerMasks(int(layer), body, r.layer->m_SkeletonMask.IsNull() ? nullptr : r.layer->m_SkeletonMask.Get());
    }
}

namespace
{
// About what binding a controller and its first frames put in the arena: the
// layers' records and playables, a clip playable with its sampling records
// for each clip a layer's states blend at once, the flat program's lists.
size_t EstimateArenaSize(const ControllerConstant& constant, size_t clipCount)
{
    constexpr size_t kClipRecords = 1536;
    constexpr size_t kStateMachineRecords = 1024;
    constexpr size_t kMost = 64 * 1024;
    size_t size = 2048 + sizeof(AnimationLayerMixerPlayable);
    for (uint32_t i = 0; i < constant.m_LayerCount; ++i)
    {
        const LayerConstant* layer = constant.m_LayerArray[i].Get();
        // The layer's runtime and its steady record.
        size += sizeof(ControllerLayerRuntime) + 256 + 64;
        if (layer == nullptr || layer->m_StateMachineIndex >= constant.m_StateMachineCount)
            continue;
        const StateMachineConstant* machine = constant.m_StateMachineArray[layer->m_StateMachineIndex].Get();
        if (machine == nullptr || machine->m_StateConstantArray.count == 0)
            continue;
        // Counts the clips a layer can blend at once, not the whole list. With 20 clips and 6
        // leaves it counts 6; with no leaves it counts 1; with no clips in the list it counts 0.
        const size_t clips = std::min<size_t>(clipCount, std::max<uint32_t>(1, GetStateMachineLeafCount(*machine)));
        size += sizeof(AnimationStateMachineMixerPlayable) + 2 * sizeof(AnimationBlendTreePlayable) + 3 * sizeof(AnimationPosePlayable) +
                kStateMachineRecords + clips * (sizeof(AnimationClipPlayable) + kClipRecords);
        // Further layers could only add to the size, so the cap is already the answer.
        if (size > kMost)
            return kMost;
    }
    return std::min(size, kMost);
}
}

// Makes the runtime for the given constant and returns at once if it is already bound, so callers
// may ask on every call. A different constant, null included, first releases the old runtime. If a
// needed allocation fails the object stays unbound and a later call tries again, so callers must
// still check m_Parameters or m_Layers.
void AnimatorControllerPlayable::BindController(const ControllerConstant* constant)
{
    if (m_BoundConstant != nullptr && m_BoundConstant != constant)
        ReleaseRuntime();
    if (m_BoundConstant != nullptr || constant == nullptr || !IsValid())
        return;
    m_BoundConstant = constant;
    const AnimationClipVector& clipList = m_Controller->GetClipList();
    // The size has to be known before the first allocation opens a block. It is an estimate only:
    // needing more than this is no error.
    m_Arena.SetFirstBlockSize(EstimateArenaSize(*constant, clipList.size()));
    m_Allocator.SetArena(&m_Arena);
    m_Parameters = CreateValueArray(constant->m_Values.Get(), m_Allocator);
    // Without this copy the parameters would not start at the controller's default values.
    if (m_Parameters != nullptr && !constant->m_DefaultValues.IsNull())
        ValueArrayCopy(*constant->m_DefaultValues, *m_Parameters);
    m_FloatParameterCount = m_Parameters != nullptr ? m_Parameters->m_FloatValues.count : 0;
    // A direct pointer to the float values, for the comparison made on every step. It holds as
    // long as m_Parameters does.
    m_FloatParameters = m_FloatParameterCount != 0 ? m_Parameters->m_FloatValues.begin() : nullptr;
    // Beside the parameters a steady step compares.
    m_SteadyParameters = m_FloatParameterCount != 0
                             ? static_cast<uint32_t*>(m_Allocator.Allocate(m_FloatParameterCount * sizeof(uint32_t), alignof(uint32_t)))
                             : nullptr;
    m_SteadyLayers = static_cast<SteadyLayer*>(m_Allocator.Allocate(constant->m_LayerCount * sizeof(SteadyLayer), alignof(SteadyLayer)));
    if (m_SteadyLayers == nullptr || (m_FloatParameterCount != 0 && m_SteadyParameters == nullptr))
    {
        ReleaseRuntime();
        return;
    }
    // The allocation is raw memory, so each record has to be constructed before a field is set.
    for (uint32_t i = 0; i < constant->m_LayerCount; ++i)
        new (&m_SteadyLayers[i]) SteadyLayer();
    // A layer that plays nothing has a record that never asks for a full step.
    for (uint32_t i = 0; i < constant->m_LayerCount; ++i)
        m_SteadyLayers[i].ready = true;
    // One zeroed entry for each bool value. All layers' workspaces point into this one list, so it
    // must not be resized while they exist.
    m_TriggerScratch.assign(m_Parameters != nullptr ? m_Parameters->m_BoolValues.count : 0, 0);
    m_ClipLengths.reserve(clipList.size());
    for (const PPtr<AnimationClip>& reference : clipList)
        m_ClipLengths.push_back(StateClipLength(reference));
    m_Layers.reserve(constant->m_LayerCount);
    m_LayerMixer = NewPrivate<AnimationLayerMixerPlayable>();
    m_LayerMixer->m_Reserved = kInternalPlayableReserved;
    m_LayerMixer->SetInputCount(int(constant->m_LayerCount));
    for (uint32_t i = 0; i < constant->m_LayerCount; ++i)
    {
        const LayerConstant* layer = constant->m_LayerArray[i].Get();
        const StateMachineConstant* machine = layer != nullptr && layer->m_StateMachineIndex < constant->m_StateMachineCount
                                                  ? constant->m_StateMachineArray[layer->m_StateMachineIndex].Get()
                                                  : nullptr;
        ControllerLayerRuntime* r = NewPrivate<ControllerLayerRuntime>(&m_Allocator);
        r->layer = layer;
        // Added before the machine is checked, so a layer without states still takes its place and
        // the later indices stay right.
        m_Layers.push_back(r);
        if (machine == nullptr || machine->m_StateConstantArray.count == 0)
            continue;
        r->machine = machine;
        r->memory = CreateStateMachineMemory(*machine, m_Allocator);
        r->output = CreateStateMachineOutput(m_Allocator);
        r->workspace = CreateStateMachineWorkspace(*machine, GetStateMachineLeafCount(*machine), m_Allocator);
        if (r->memory == nullptr || r->output == nullptr || r->workspace == nullptr)
        {
            // Without its records the layer counts as playing nothing. Its steady record stays
            // ready with null memory, so it does not keep the other layers from steady steps.
            r->machine = nullptr;
            continue;
        }
        r->workspace->m_Parameters = constant->m_Values.Get();
        r->workspace->m_TriggerScratch = m_TriggerScratch.empty() ? nullptr : m_TriggerScratch.data();
        // The clip playables' lists beside the layer's records, the tree after them.
        for (auto& slot : r->clips)
            slot.assign(m_ClipLengths.size(), nullptr);
        BuildLayerTree(*r, i);
        r->output->m_Mixers = r->mixers;
        r->output->m_MixerCount = uint32_t(std::size(r->mixers));
        r->input.m_Parameters = m_Parameters;
        r->input.m_StartRecord = &r->startRecord;
        r->input.m_BehaviourPlayer = &r->behaviours;
        // Stage 1 is the first evaluation. The layer goes to stage 2 after its first full step or
        // through CompleteFirstEvaluation, and a steady step requires stage 2.
        r->input.m_EvaluationStage = 1;
        r->input.m_LayerIndex = i;
        r->input.m_SteadySteps = m_SteadySteps;
        // A layer that plays starts out not ready, so its first step is a full one.
        m_SteadyLayers[i].memory = r->memory;
        m_SteadyLayers[i].ready = false;
    }
    // Set once the layer records are complete: the loops over the steady records run to this count
    // and find nothing before.
    m_LayerCount = uint32_t(m_Layers.size());
    m_FirstEvaluationPending = true;
    CreateStateMachineBehaviours();
    // The list is walked anew, because making the behaviours can run their awake code, which may
    // have changed the controller. Layers use the shared player only if behaviours exist;
    // otherwise each keeps its own empty one, which NoteSteadyLayer looks for.
    for (ControllerLayerRuntime* r : m_Layers)
    {
        if (HasStateMachineBehaviours())
            r->input.m_BehaviourPlayer = &m_BehaviourPlayer;
        else
            r->input.m_BehaviourPlayer = &r->behaviours;
    }
}

namespace
{
// A behaviour whose script has no cache counts as not shared, so it is cloned and later destroyed.
bool IsSharedBetweenAnimators(const MonoBehaviour& behaviour)
{
    const ScriptCache* cache = behaviour.GetScriptReference().GetCache();
    return cache != nullptr && cache->sharedBetweenAnimators != 0;
}
}

// Fills m_Behaviours with one ID for each entry of the controller's list, in the same order: the
// source's own ID for a shared or unresolved behaviour, the clone's ID otherwise. A list that is
// already filled is kept. The result tells whether there are behaviours now.
bool AnimatorControllerPlayable::CreateStateMachineBehaviours()
{
    RuntimeAnimatorController* controller = m_Controller;
    if (!IsValid() || !m_Behaviours.empty() || controller == nullptr)
        return !m_Behaviours.empty();
    const dynamic_array<PPtr<MonoBehaviour>>* list = controller->GetBehaviours();
    if (list == nullptr || list->empty())
        return false;
    // Copied: a behaviour's awake may change the controller.
    dynamic_array<PPtr<MonoBehaviour>> sources(*list, kMemTempAlloc);
    m_Behaviours.reserve(sources.size());
    m_BehaviourPlayer.SetPlayable(this);
    core::string className;
    for (const PPtr<MonoBehaviour>& source : sources)
    {
        MonoBehaviour* behaviour = source;
        if (behaviour == nullptr || behaviour->GetScriptClass() == nullptr)
        {
            // The place is kept even without a usable behaviour, so later entries do not move up.
            m_Behaviours.push_back(source.GetInstanceID());
            continue;
        }
        // Joined as namespace, dot and name: Game and Patrol give Game.Patrol, an empty namespace
        // just Patrol. It is declared outside the loop because the error below names the last
        // behaviour handled.
        className = core::string(ManagedClassNamespace(behaviour->GetScriptClass()));
        className += className.empty() ? "" : ".";
        className += ManagedClassName(behaviour->GetScriptClass());
        if (IsSharedBetweenAnimators(*behaviour))
        {
            m_Behaviours.push_back(source.GetInstanceID());
            continue;
        }
        Object* copy = CloneObject(*behaviour);
        MonoBehaviour* clone = dynamic_cast<MonoBehaviour*>(copy);
        // A failed clone leaves 0 in its place, which keeps the order of the list.
        m_Behaviours.push_back(clone != nullptr ? clone->GetInstanceID() : 0);
        if (copy != nullptr)
            copy->SetHideFlags(61);
    }
    // Read again after the cloning: a list that had entries and is now empty means an awake reset
    // the controller, so the IDs gathered here no longer belong to it.
    const dynamic_array<PPtr<MonoBehaviour>>* after = controller->GetBehaviours();
    if ((after == nullptr || after->empty()) && !m_Behaviours.empty())
    {
        m_Behaviours.clear();
        ErrorString(FormatText("An animator Reset was caused during %s::Awake. This will lead to undefined behaviour",
            className.c_str()));
        return false;
    }
    return !m_Behaviours.empty();
}

// Destroys the clones made for this controller; shared behaviours are left alone. The IDs move to
// a local list and the member is emptied first, so code that runs during the destruction finds no
// behaviours here.
void AnimatorControllerPlayable::DestroyStateMachineBehaviours()
{
    dynamic_array<int32_t> behaviours(m_Behaviours, kMemTempAlloc);
    m_Behaviours.clear();
    m_Behaviours.shrink_to_fit();
    for (int32_t id : behaviours)
    {
        // Looked up by ID, since a behaviour may already be gone: it then gives null and is passed
        // over.
        MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(Object::IDToPointer(id));
        if (behaviour != nullptr && !IsSharedBetweenAnimators(*behaviour))
            DestroyObjectHighLevel(behaviour);
    }
}

const StateMachineBehaviourVectorDescription* AnimatorControllerPlayable::GetStateMachineBehaviourVectorDescription() const
{
    RuntimeAnimatorController* controller = m_Controller;
    return controller != nullptr ? controller->GetBehaviourDescription() : nullptr;
}

// Sends the messages in the mask that the last step noted for each layer, or for one layer if it
// is not -1. The result tells whether some behaviour was called. Any message can take the runtime
// away, so the method returns as soon as the sender or the layer is gone.
bool AnimatorControllerPlayable::FireBehaviourMessages(uint32_t mask, int32_t layer)
{
    if (!HasStateMachineBehaviours())
        return false;
    bool called = false;
    for (size_t i = 0; i < m_Layers.size(); ++i)
    {
        if (layer != -1 && size_t(layer) != i)
            continue;
        // Read afresh: a behaviour may take the runtime away.
        if (i >= m_Layers.size() || m_Layers[i]->machine == nullptr || m_Layers[i]->stateIndex < 0 || !IsSenderAlive())
            return called;
        const StateMachineOutput& out = *m_Layers[i]->output;
        // The events are named by the roles the states had before the step, but a finished
        // transition has already moved the states on. The former current state is then found as
        // the previous one (2) and the former next state as the current one (0). Otherwise they
        // are 0 and 1.
        const bool finished = out.m_TransitionFinished;
        const struct
        {
            uint32_t events;
            int32_t which;
        } groups[3] = {{out.m_CurrentStateEvents, finished ? 2 : 0}, {out.m_InterruptedStateEvents, 3},
            {out.m_NextStateEvents, finished ? 0 : 1}};
        for (const auto& group : groups)
        {
            if ((group.events & kStateEventsUnset) != 0 || (group.events & mask) == 0)
                continue;
            AnimatorStateInfo info;
            if (!GetAnimatorStateInfo(int32_t(i), group.which, info))
                continue;
            // Each set bit is one message, sent from the lowest bit up to the IK message. Events
            // of 5 under a full mask send bit 1, then bit 4.
            for (uint32_t bit = 1; bit <= kStateMessageIK; bit <<= 1)
                if ((group.events & mask & bit) != 0)
                {
                    // The call stands before the or, so a message is still sent after an earlier
                    // one was answered.
                    called = m_BehaviourPlayer.FireStateMessage(info, int32_t(i), bit) || called;
                    // Returning here keeps the loop from reading the layer's output after a
                    // behaviour has released it.
                    if (!IsSenderAlive() || i >= m_Layers.size())
                        return called;
                }
        }
    }
    return called;
}

// Looks only at the controller's constant, so it works before binding. A type of 0 accepts a
// parameter of any type, while an ID of 0 is not found. The index counts within the values of the
// parameter's own type.
bool AnimatorControllerPlayable::FindParameter(uint32_t id, uint32_t type, uint32_t& index) const
{
    const ControllerConstant* constant = Constant();
    if (constant == nullptr || id == 0 || constant->m_Values.IsNull())
        return false;
    for (const ValueConstant& value : constant->m_Values->m_ValueArray)
        if (value.m_ID == id && (type == 0 || value.m_Type == type))
        {
            index = value.m_Index;
            return true;
        }
    return false;
}

// Binds first, so the parameters can be reached before the first update. Null if no valid
// controller could be bound.
ValueArray* AnimatorControllerPlayable::GetParameters()
{
    BindController(Constant());
    return m_Parameters;
}

// Finds where a parameter's value lies in the array of its type and binds the controller if
// needed. The first entry with the ID decides: a wrong type is reported as a mismatch and the
// search does not go on. The caller passes the same type twice when only one is allowed. The slot
// is written only on success.
int32_t AnimatorControllerPlayable::ParameterSlot(uint32_t id, uint32_t type, uint32_t otherType, uint32_t& slot)
{
    BindController(Constant());
    const ControllerConstant* constant = Constant();
    if (m_Parameters == nullptr || constant == nullptr || constant->m_Values.IsNull())
        return kNoValidState;
    for (const ValueConstant& value : constant->m_Values->m_ValueArray)
        if (value.m_ID == id)
        {
            if (value.m_Type != type && value.m_Type != otherType)
                return kParameterTypeMismatch;
            slot = value.m_Index;
            return kParameterSucceeded;
        }
    return kParameterDoesNotExist;
}

int32_t AnimatorControllerPlayable::SetFloat(uint32_t id, float value)
{
    uint32_t slot = 0;
    const int32_t status = ParameterSlot(id, kFloatType, kFloatType, slot);
    // The value goes straight into the array. The steady step needs no notice, because the next
    // update compares the bits of the float values.
    if (status == kParameterSucceeded && slot < m_Parameters->m_FloatValues.count)
        m_Parameters->m_FloatValues[slot] = value;
    return status;
}

int32_t AnimatorControllerPlayable::SetInteger(uint32_t id, int32_t value)
{
    uint32_t slot = 0;
    const int32_t status = ParameterSlot(id, kInt32Type, kInt32Type, slot);
    if (status == kParameterSucceeded && slot < m_Parameters->m_IntValues.count)
        m_Parameters->m_IntValues[slot] = value;
    return status;
}

int32_t AnimatorControllerPlayable::SetBool(uint32_t id, bool value)
{
    uint32_t slot = 0;
    // Triggers share the bool array and are accepted here too. A trigger set this way stays 1
    // until a step consumes it or it is set to false.
    const int32_t status = ParameterSlot(id, kBoolType, kTriggerType, slot);
    if (status == kParameterSucceeded && slot < m_Parameters->m_BoolValues.count)
        m_Parameters->m_BoolValues[slot] = value ? 1 : 0;
    return status;
}

// The value is written only when the parameter is found, so the caller should give it a start
// value. GetInteger and GetBool follow the same rule.
int32_t AnimatorControllerPlayable::GetFloat(uint32_t id, float& value)
{
    uint32_t slot = 0;
    const int32_t status = ParameterSlot(id, kFloatType, kFloatType, slot);
    if (status == kParameterSucceeded && slot < m_Parameters->m_FloatValues.count)
        value = m_Parameters->m_FloatValues[slot];
    return status;
}

int32_t AnimatorControllerPlayable::GetInteger(uint32_t id, int32_t& value)
{
    uint32_t slot = 0;
    const int32_t status = ParameterSlot(id, kInt32Type, kInt32Type, slot);
    if (status == kParameterSucceeded && slot < m_Parameters->m_IntValues.count)
        value = m_Parameters->m_IntValues[slot];
    return status;
}

int32_t AnimatorControllerPlayable::GetBool(uint32_t id, bool& value)
{
    uint32_t slot = 0;
    const int32_t status = ParameterSlot(id, kBoolType, kTriggerType, slot);
    if (status == kParameterSucceeded && slot < m_Parameters->m_BoolValues.count)
        value = m_Parameters->m_BoolValues[slot] != 0;
    return status;
}

// Gives -1 for a layer that does not exist. The first layer is always 1; another has the weight
// that was set or else the controller's default. It needs no binding, as it reads the controller's
// constant.
float AnimatorControllerPlayable::GetLayerWeight(int32_t layer) const
{
    const ControllerConstant* constant = Constant();
    if (constant == nullptr || layer < 0 || uint32_t(layer) >= constant->m_LayerCount)
        return -1.0f;
    if (layer == 0)
        return 1.0f;
    if (size_t(layer) < m_LayerWeights.size() && m_LayerWeights[size_t(layer)] >= 0.0f)
        return m_LayerWeights[size_t(layer)];
    const LayerConstant* record = constant->m_LayerArray[size_t(layer)].Get();
    return record != nullptr ? record->m_DefaultWeight : -1.0f;
}

// Ignores the first layer, unknown layers and weights that are not finite; others are clamped to 0
// to 1. The weight reaches the mixer at the next evaluation pass.
void AnimatorControllerPlayable::SetLayerWeight(int32_t layer, float weight)
{
    const ControllerConstant* constant = Constant();
    if (constant == nullptr || layer <= 0 || uint32_t(layer) >= constant->m_LayerCount || !std::isfinite(weight))
        return;
    // A negative entry means not set, so the other layers keep their default weight. Setting layer
    // 2 of 4 to 1.5 gives -1, -1, 1, -1.
    if (m_LayerWeights.size() < constant->m_LayerCount)
        m_LayerWeights.resize(constant->m_LayerCount, -1.0f);
    m_LayerWeights[size_t(layer)] = std::clamp(weight, 0.0f, 1.0f);
    // Without this UpdateLayerWeights would return early and the mixer would keep the old weight.
    m_Flat.ForgetLayers();
}

// Gives the playable for a clip on one side of a layer, making it on first use. Null for an ID
// outside the list or for a clip the controller does not have.
AnimationClipPlayable* AnimatorControllerPlayable::ClipPlayable(ControllerLayerRuntime& layer, int slot, int32_t clipID)
{
    if (clipID < 0 || size_t(clipID) >= layer.clips[slot].size())
        return nullptr;
    // Made once, looked up every frame.
    AnimationClipPlayable* made = layer.clips[slot][size_t(clipID)];
    return made != nullptr ? made : MakeClipPlayable(layer, slot, clipID);
}

// Makes the playable, stores it in the layer's list and connects it to the tree input with the
// clip's ID. The ID must already be in range for both the slot and the controller's list. A
// missing clip leaves the entry null, so the next call asks again.
AnimationClipPlayable* AnimatorControllerPlayable::MakeClipPlayable(ControllerLayerRuntime& layer, int slot, int32_t clipID)
{
    AnimationClip* clip = m_Controller->GetClipList()[size_t(clipID)];
    if (clip == nullptr)
        return nullptr;
    AnimationClipPlayable*& playable = layer.clips[slot][size_t(clipID)];
    playable = NewPrivate<AnimationClipPlayable>(clip);
    playable->m_Reserved = kInternalPlayableReserved;
    playable->SetClipIndex(clipID);
    ConnectAnimationPlayables(playable, layer.trees[slot], 0, clipID);
    // AllocateBindings has already gone through the clips that existed then, so one made later
    // must be bound here. With no data set yet, AllocateBindings will reach it.
    if (m_DataSet != nullptr)
        playable->PrepareBindings(*m_DataSet);
    return playable;
}

// Steps all layers by the given time and leaves the states, weights and clip times for the passes
// that follow. The passed constant is taken only if its ID is that of the controller held here;
// otherwise the constant is looked up. If the parameters are unchanged and all layers are ready,
// only the times move; else each layer with a machine takes a full step.
void AnimatorControllerPlayable::UpdateStateMachines(float deltaTime, int32_t controllerID, const ControllerConstant* constant)
{
    // The controller's lookup takes the object map's lock, which every worker shares.
    BindController(constant != nullptr && controllerID != 0 && controllerID == m_Controller.GetInstanceID() ? constant : Constant());
    // What the program took of the times is the last frame's.
    m_Flat.ForgetTimes();
    // Whether every layer stays in its state outside a transition with its
    // tree's weights: the program then takes only the times.
    m_StepKeptWeights = false;
    // A negative, infinite or NaN time counts as 0: the machines are still evaluated but do not
    // advance.
    const float dt = std::isfinite(deltaTime) && deltaTime > 0.0f ? deltaTime : 0.0f;
    // A script may have written the parameters in place: their bits tell.
    const bool sameParameters = SameSteadyParameters();
    if (!sameParameters)
        ForgetSteadyLayers();
    m_LastStepTimesOnly = sameParameters && StepSteadyLayers(dt);
    if (m_LastStepTimesOnly)
    {
        // Every layer kept its weights; no trigger was consumed.
        m_StepKeptWeights = true;
        return;
    }
    bool kept = true;
    for (size_t layerIndex = 0; layerIndex < m_Layers.size(); ++layerIndex)
    {
        ControllerLayerRuntime* r = m_Layers[layerIndex];
        if (r->machine == nullptr)
            continue;
        SteadyLayer& steady = m_SteadyLayers[layerIndex];
        // Cleared before the evaluation, so a layer that leaves the loop early takes a full step
        // next time.
        steady.ready = false;
        const bool firstFrame = !r->started;
        if (firstFrame)
        {
            PrepareStateMachine(*r->machine, r->input, *r->output, *r->memory, *r->workspace);
            r->started = true;
        }
        // This and the next two values are read before the evaluation overwrites them; comparing
        // them afterwards shows what the step changed.
        const uint32_t previousState = r->memory->m_CurrentStateIndex;
        // A time that falls shows that the same state began again: from 2.4 to 0.1 is a new entry,
        // though the index did not change.
        const float previousTime = r->memory->m_CurrentStateTime;
        const bool wasInTransition = r->memory->m_InTransition || r->memory->m_InterruptedPoseActive;
        r->input.m_DeltaTime = dt;
        EvaluateStateMachine(*r->machine, r->input, *r->output, *r->memory, *r->workspace);
        // A behaviour message took the controller's state away.
        if (ShouldStopEvaluation(r->input))
        {
            // The rest of the step is given up, since the layers can no longer be relied on. The
            // kept parameters are not updated and no trigger is reset.
            m_Flat.Forget();
            ForgetSteadyLayers();
            return;
        }
        r->input.m_EvaluationStage = 2;
        // An interruption freezes the pose the layer had in its transition.
        m_LayerMixer->KeepLayerPose(int(r->input.m_LayerIndex), r->memory->m_InTransition);
        // Asks for a default pose pass. PrepareDefaultPose clears this mark and hands the layer's
        // last pose to the mixer.
        if (AnimationPosePlayable* pose = r->mixer->GetPosePlayable(); pose != nullptr && pose->m_CapturePending)
            m_DefaultPosePending = 1;

        const uint32_t stateIndex = r->memory->m_CurrentStateIndex;
        // Without a valid state no clip times can be set. The layer keeps its last state index and
        // the flat program is made to forget.
        if (stateIndex >= r->machine->m_StateConstantArray.count)
        {
            kept = false;
            continue;
        }
        r->stateIndex = int32_t(stateIndex);
        if (layerIndex == 0)
            m_BaseStateIndex = r->stateIndex;
        // The bits are only ever added until the runtime is released. UpdateLayerWeights reads
        // them for the first 32 layers and asks the layer's record for later ones.
        if (layerIndex < 32)
            m_PlayingLayers |= 1u << layerIndex;
        // A state entered this frame (another, or the same one again) starts its clips over.
        const bool entered = firstFrame || stateIndex != previousState || r->memory->m_CurrentStateTime < previousTime ||
                             r->output->m_TransitionFinished;
        const StateConstant& state = *r->machine->m_StateConstantArray[size_t(stateIndex)];
        // One layer that entered a state, was or is in a transition, or changed its tree weights
        // is enough to make the flat program prepare in full.
        kept = kept && !entered && !wasInTransition && !r->memory->m_InTransition && !r->memory->m_InterruptedPoseActive &&
               r->trees[0]->WeightsKept();
        // The step that finishes a transition still blends the state it left on
        // the current side (its motions move over next step): its clips go on at
        // that state's own time.
        const bool leftOnCurrentSide = r->output->m_TransitionFinished && !r->memory->m_InterruptedPoseActive &&
                                       r->memory->m_PreviousStateIndex < r->machine->m_StateConstantArray.count;
        const StateConstant& sideState =
            leftOnCurrentSide ? *r->machine->m_StateConstantArray[size_t(r->memory->m_PreviousStateIndex)] : state;
        const float sideTime = leftOnCurrentSide ? r->memory->m_PreviousStateTime : r->memory->m_CurrentStateTime;
        const bool sideEntered = entered && !leftOnCurrentSide;
        for (const AnimationBlendTreePlayable::Leaf& leaf : r->trees[0]->GetLeaves())
        {
            // A clip playable made here is a new input.
            kept = kept && leaf.clipID >= 0 && size_t(leaf.clipID) < r->clips[0].size() && r->clips[0][size_t(leaf.clipID)] != nullptr;
            AnimationClipPlayable* playable = ClipPlayable(*r, 0, leaf.clipID);
            if (playable == nullptr)
                continue;
            r->trees[0]->SetLeafMotion(leaf, *playable);
            // Normalized state time to the clip's seconds, unwrapped.
            const float length = playable->GetClipLength();
            // A 2 s clip whose state time goes from 1.20 to 1.25 gets 2.4 to 2.5 s, so the clip
            // can see that it is in its second round.
            const float scale = length > 0.0f ? length : 1.0f;
            const float to = sideTime * scale;
            float from = previousTime * scale;
            if (sideEntered)
            {
                // The first frame of a state also passes the events at its start time.
                const float advanced = to - dt * std::fabs(sideState.m_Speed);
                // One float step below the start, so an event exactly at the start lies inside the
                // window. With a time of 0.02 s reached in a step of 0.02 s at speed 1, the start
                // is 0 and the window begins just under it.
                from = std::nextafter(std::max(0.0f, advanced), -std::numeric_limits<float>::infinity());
            }
            playable->SetClipTimes(from, to, (sideState.m_Loop || playable->ClipLoops()) && length > 0.0f, sideEntered);
            playable->SetStateMachineMemory(r->memory);
        }
        const uint32_t next = r->memory->m_NextStateIndex;
        // The next side is touched only while the mixer gives it weight and its state exists.
        // Outside a transition its tree may still hold the motions of an earlier one.
        if (r->mixer->GetInputWeight(1) > 0.0f && next < r->machine->m_StateConstantArray.count)
        {
            const StateConstant& nextState = *r->machine->m_StateConstantArray[size_t(next)];
            for (const AnimationBlendTreePlayable::Leaf& leaf : r->trees[1]->GetLeaves())
                if (AnimationClipPlayable* playable = ClipPlayable(*r, 1, leaf.clipID))
                {
                    r->trees[1]->SetLeafMotion(leaf, *playable);
                    const float length = playable->GetClipLength();
                    const float to = r->memory->m_NextStateTime * (length > 0.0f ? length : 1.0f);
                    // The window's start is worked back from its end: at 0.5 s, with a step of 0.1
                    // s and speed 2, it runs from 0.3 s. It does not go below 0.
                    playable->SetClipTimes(std::max(0.0f, to - dt * std::fabs(nextState.m_Speed)), to,
                        (nextState.m_Loop || playable->ClipLoops()) && length > 0.0f, false);
                    playable->SetStateMachineMemory(r->memory);
                }
        }
        // Comes after the loops above, because the steady record takes pointers to the clip
        // playables they may have made.
        NoteSteadyLayer(*r, steady, entered);
    }
    // Noted only once all layers were evaluated with these values. A step that stopped early keeps
    // the old copy, so the next one is full again.
    if (!sameParameters)
        KeepSteadyParameters();
    m_StepKeptWeights = kept;
    if (!kept)
        m_Flat.Forget();
    // The triggers the evaluation consumed are reset.
    for (size_t i = 0; i < m_TriggerScratch.size(); ++i)
        if (m_TriggerScratch[i] != 0)
        {
            // Reset after the last layer, so every layer of this step still reads the trigger as
            // set.
            m_Parameters->m_BoolValues[i] = 0;
            m_TriggerScratch[i] = 0;
        }
}

// Makes the next step a full one. Needed after whatever a steady step would not notice: a
// requested state, other clips, new bindings. Layers without memory stay ready, as they have
// nothing to evaluate.
void AnimatorControllerPlayable::ForgetSteadyLayers()
{
    m_LastStepTimesOnly = false;
    for (uint32_t i = 0; i < m_LayerCount; ++i)
        m_SteadyLayers[i].ready = m_SteadyLayers[i].memory == nullptr;
}

// Tells whether the float parameters still have the values of the last full step. Ints and bools
// are not compared: a ready layer is in a state without transitions that could test them.
bool AnimatorControllerPlayable::SameSteadyParameters() const
{
    const uint32_t n = m_FloatParameterCount;
    if (!m_SteadyParametersKept)
        return false;
    // Compared as bits: a NaN equals itself and does not force full steps forever, while 0 and -0
    // count as different, which costs just one full step.
    for (uint32_t i = 0; i < n; ++i)
        if (std::bit_cast<uint32_t>(m_FloatParameters[i]) != m_SteadyParameters[i])
            return false;
    return true;
}

// Marks the copy as kept even without float parameters; the comparison then has nothing to check
// and succeeds. With no layers the arrays may not exist, so nothing is noted.
void AnimatorControllerPlayable::KeepSteadyParameters()
{
    if (m_LayerCount == 0)
        return;
    for (uint32_t i = 0; i < m_FloatParameterCount; ++i)
        m_SteadyParameters[i] = std::bit_cast<uint32_t>(m_FloatParameters[i]);
    m_SteadyParametersKept = true;
}

// Decides after a full step whether the layer's next step may move the times alone, and if so
// records what that step needs. Every test that fails leaves the layer not ready, which costs time
// but not correctness. The negated comparisons of speed and length also turn away NaN, and the
// length must be above 0 because StepSteadyLayers divides by it.
void AnimatorControllerPlayable::NoteSteadyLayer(ControllerLayerRuntime& r, SteadyLayer& steady, bool entered)
{
    steady.ready = false;
    const StateMachineOutput& out = *r.output;
    const StateMachineMemory& mem = *r.memory;
    // What the step wrote of its records, the next steady step would write
    // again as it stands: nothing of it needs writing then.
    if (!m_SteadySteps || !out.m_SteadyStep || entered || mem.m_InTransition || mem.m_InterruptedPoseActive ||
        mem.m_StartRecordPending || mem.m_PromoteNextMotions || mem.m_RebindMotions || out.m_Interrupted || out.m_TransitionFinished ||
        out.m_CurrentStateEvents != kStateEventsUpdated || out.m_NextStateEvents != kStateEventsUnset ||
        out.m_InterruptedStateEvents != kStateEventsUnset || r.input.m_BehaviourPlayer != &r.behaviours ||
        r.input.m_EvaluationStage != 2 || !(out.m_SteadySpeed >= 0.0f) || !(out.m_SteadyLength > 0.0f) || r.stateIndex < 0 ||
        uint32_t(r.stateIndex) != mem.m_CurrentStateIndex || uint32_t(r.stateIndex) >= r.machine->m_StateConstantArray.count)
        return;
    // A transition to test, a pose to capture or a next state's clips need the full step.
    const StateConstant& state = *r.machine->m_StateConstantArray[size_t(r.stateIndex)];
    if (state.m_TransitionConstantArray.count != 0 || r.machine->m_AnyStateTransitionConstantArray.count != 0)
        return;
    if (const AnimationPosePlayable* pose = r.mixer->GetPosePlayable(); pose != nullptr && pose->m_CapturePending)
        return;
    if (!r.trees[0]->WeightsKept() || r.mixer->GetInputWeight(1) > 0.0f)
        return;
    const AnimationPlayableVector<AnimationBlendTreePlayable::Leaf>& leaves = r.trees[0]->GetLeaves();
    // The record has room for a fixed number of clips; a state that blends more takes a full step
    // each time.
    if (leaves.size() > size_t(SteadyLayer::kClips))
        return;
    for (size_t k = 0; k < leaves.size(); ++k)
    {
        const int32_t clipID = leaves[k].clipID;
        if (clipID < 0 || size_t(clipID) >= r.clips[0].size() || r.clips[0][size_t(clipID)] == nullptr)
            return;
        // The pointer stays valid as long as the record, since clip playables are deleted only in
        // ReleaseRuntime, which frees the records too.
        steady.clips[k] = r.clips[0][size_t(clipID)];
    }
    steady.clipCount = uint8_t(leaves.size());
    steady.loop = state.m_Loop;
    steady.speed = out.m_SteadySpeed;
    steady.length = out.m_SteadyLength;
    // Set last, when the whole record is filled.
    steady.ready = true;
}

// First of two rounds of cache hints: this one asks for the records, and PrefetchRecordTargets
// then reads them to reach what they point to. Leaving time between the rounds is what makes them
// useful. The hints change no result.
void AnimatorControllerPlayable::PrefetchRecords() const
{
    for (uint32_t i = 0; i < m_LayerCount && m_SteadyLayers != nullptr; ++i)
        __builtin_prefetch(&m_SteadyLayers[i]);
    if (m_LayerMixer != nullptr && ReadsLayerMixer())
    {
        // One hint for every 64 bytes of the mixer, which covers the whole object.
        for (size_t line = 0; line < sizeof(AnimationLayerMixerPlayable); line += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(m_LayerMixer) + line);
        __builtin_prefetch(m_LayerWeights.data());
    }
    __builtin_prefetch(m_Layers.data());
    m_Flat.PrefetchLists();
}

// The second round: it reads the steady records itself, so calling it without PrefetchRecords
// would wait for the memory the hints are meant to hide.
void AnimatorControllerPlayable::PrefetchRecordTargets() const
{
    for (uint32_t i = 0; i < m_LayerCount && m_SteadyLayers != nullptr; ++i)
    {
        const SteadyLayer& steady = m_SteadyLayers[i];
        // The 1 asks for the line for writing, as the step stores the new state time there.
        if (steady.memory != nullptr)
            __builtin_prefetch(steady.memory, 1);
    }
    if (m_LayerMixer != nullptr && ReadsLayerMixer())
        m_LayerMixer->PrefetchLayerRecords();
    for (const ControllerLayerRuntime* r : m_Layers)
        __builtin_prefetch(r);
    m_Flat.PrefetchLeaves();
}

// Moves the state and clip times of all layers without evaluating a machine. It returns false with
// nothing changed if a layer needs the full step, and also when there are no layers.
bool AnimatorControllerPlayable::StepSteadyLayers(float dt)
{
    if (m_LayerCount == 0)
        return false;
    // All layers are checked before one is moved; otherwise the full step after a refusal would
    // advance the moved ones twice.
    for (uint32_t i = 0; i < m_LayerCount; ++i)
        if (!m_SteadyLayers[i].ready)
            return false;
    // As the steady step and the clips' times after it move them.
    for (uint32_t i = 0; i < m_LayerCount; ++i)
    {
        SteadyLayer& steady = m_SteadyLayers[i];
        if (steady.memory == nullptr)
            continue;
        const float previous = steady.memory->m_CurrentStateTime;
        // A state of 2 s at speed 1 goes in a step of 0.02 s from 0.50 to 0.51. The time is not
        // wrapped, so it goes on past 1.
        const float time = previous + steady.speed * dt / steady.length;
        steady.memory->m_CurrentStateTime = time;
        for (uint32_t k = 0; k < steady.clipCount; ++k)
        {
            AnimationClipPlayable* playable = steady.clips[k];
            const float length = playable->GetClipLength();
            const float scale = length > 0.0f ? length : 1.0f;
            // Each clip gets the state's time scaled by its own length, so blended clips of
            // different lengths stay in step. The window starts where the last one ended.
            playable->SetClipTimes(previous * scale, time * scale, (steady.loop || playable->ClipLoops()) && length > 0.0f, false);
        }
    }
    return true;
}

// Moves layers that have been started from the first evaluation stage to the second. The flag
// stays up while a layer with a machine has not started.
void AnimatorControllerPlayable::CompleteFirstEvaluation()
{
    // Once every layer is past its first evaluation the layers are not looked at.
    if (!m_FirstEvaluationPending)
        return;
    bool pending = false;
    for (ControllerLayerRuntime* r : m_Layers)
        if (r->machine != nullptr && r->started && r->input.m_EvaluationStage == 1)
            r->input.m_EvaluationStage = 2;
        else if (r->machine != nullptr && !r->started)
            pending = true;
    m_FirstEvaluationPending = pending;
}

// The base layer's index has its own copy, so this common question does not have to reach the
// layer's record. Gives -1 for an unknown layer or one that has not played.
int32_t AnimatorControllerPlayable::GetCurrentStateIndex(int32_t layer) const
{
    if (layer == 0)
        return m_LayerCount != 0 ? m_BaseStateIndex : -1;
    return layer >= 0 && size_t(layer) < m_Layers.size() ? m_Layers[size_t(layer)]->stateIndex : -1;
}

// Reaches the layers already bound, while BindController passes the setting to later ones.
// Existing records are dropped, so switching it off takes effect with the very next step.
void AnimatorControllerPlayable::SetSteadySteps(bool on)
{
    m_SteadySteps = on;
    ForgetSteadyLayers();
    for (ControllerLayerRuntime* r : m_Layers)
        r->input.m_SteadySteps = on;
}

// Reads what the last full evaluation reported. A step of the times alone does not write the
// output, but it needs a layer that reported steady, so the answer still holds.
bool AnimatorControllerPlayable::LastStepWasSteady(int32_t layer) const
{
    return layer >= 0 && size_t(layer) < m_Layers.size() && m_Layers[size_t(layer)]->output != nullptr &&
           m_Layers[size_t(layer)]->output->m_SteadyStep;
}

bool AnimatorControllerPlayable::ValidateLayerIndex(int32_t layer) const
{
    const ControllerConstant* constant = Constant();
    if (constant != nullptr && layer >= 0 && uint32_t(layer) < constant->m_LayerCount)
        return true;
    WarningString(FormatText("Invalid Layer Index '%d'", layer));
    return false;
}

// Notes a request to enter a state; the layer's next full step carries it out, so state queries
// still show the old state after this returns. False means nothing was requested. The state must
// be in the layer's own machine: a synchronized layer is refused.
bool AnimatorControllerPlayable::GotoState(int32_t layer, uint32_t stateID, float normalizedTime, float transitionDuration,
    float transitionTime)
{
    BindController(Constant());
    const ControllerConstant* constant = Constant();
    if (!IsValid() || constant == nullptr)
        return false;
    // Layer -1 searches for the first layer whose own machine has the state, passing over
    // synchronized layers. A state ID of 0 means the base layer. If nothing is found the layer
    // stays -1 and the check below refuses it.
    if (layer == -1)
    {
        if (stateID == 0)
            layer = 0;
        for (uint32_t i = 0; layer == -1 && i < constant->m_LayerCount; ++i)
        {
            const LayerConstant* record = constant->m_LayerArray[i].Get();
            if (record == nullptr || record->m_StateMachineSynchronizedLayerIndex != 0 ||
                record->m_StateMachineIndex >= constant->m_StateMachineCount)
                continue;
            if (FindStateIndex(*constant->m_StateMachineArray[record->m_StateMachineIndex], stateID) >= 0)
                layer = int32_t(i);
        }
        if (layer == -1)
            WarningString("Animator.GotoState: State could not be found");
    }
    // The first test uses the controller's constant, the second the layers really bound, as the
    // binding may have failed.
    if (!ValidateLayerIndex(layer) || size_t(layer) >= m_Layers.size())
        return false;
    const LayerConstant* record = constant->m_LayerArray[size_t(layer)].Get();
    if (record == nullptr || record->m_StateMachineIndex == ~0u)
        return false;
    if (record->m_StateMachineIndex >= constant->m_StateMachineCount)
    {
        WarningString("Animator.GotoState: Cannot find statemachine");
        return false;
    }
    if (record->m_StateMachineSynchronizedLayerIndex != 0)
    {
        WarningString("Calling Animator.GotoState on Synchronize layer");
        return false;
    }
    ControllerLayerRuntime& r = *m_Layers[size_t(layer)];
    if (r.memory == nullptr)
        return false;
    // Negative infinity stands for no given time. If the layer already plays this state outside a
    // transition, it goes on undisturbed and the call succeeds; otherwise the state starts at 0.
    // The ID may be that of the full path, the name or the path.
    if (normalizedTime == -std::numeric_limits<float>::infinity())
    {
        AnimatorStateInfo current;
        if (!IsInTransition(layer) && GetAnimatorStateInfo(layer, 0, current) &&
            (current.m_FullPath == stateID || current.m_Name == stateID ||
                r.machine->m_StateConstantArray[size_t(r.stateIndex)]->m_PathID == stateID))
            return true;
        normalizedTime = 0.0f;
    }
    // The steady records must go with it: a steady step does not look at the start record, so the
    // request would wait unseen.
    r.memory->m_StartRecordPending = true;
    ForgetSteadyLayers();
    // The record starts from its defaults, so a second request before the next step replaces the
    // first completely.
    r.startRecord = StateStartRecord();
    r.startRecord.m_StateID = stateID;
    r.startRecord.m_NormalizedTime = normalizedTime;
    r.startRecord.m_TransitionDuration = transitionDuration;
    r.startRecord.m_TransitionTime = transitionTime;
    return true;
}

bool AnimatorControllerPlayable::IsInTransition(int32_t layer) const
{
    if (layer < 0 || size_t(layer) >= m_Layers.size())
        return false;
    const ControllerLayerRuntime& r = *m_Layers[size_t(layer)];
    return r.memory != nullptr && r.memory->m_InTransition;
}

// Describes a state by its role: 0 current, 1 next, 2 previous, 3 interrupted. The info is reset
// first, so a failed call leaves defaults and not old values.
bool AnimatorControllerPlayable::GetAnimatorStateInfo(int32_t layer, int32_t which, AnimatorStateInfo& info) const
{
    info = AnimatorStateInfo();
    if (layer < 0 || size_t(layer) >= m_Layers.size())
        return false;
    const ControllerLayerRuntime& r = *m_Layers[size_t(layer)];
    if (r.machine == nullptr || r.memory == nullptr || r.stateIndex < 0)
        return false;
    const StateMachineMemory& m = *r.memory;
    const uint32_t indices[4] = {uint32_t(r.stateIndex), m.m_NextStateIndex, m.m_PreviousStateIndex, m.m_InterruptedStateIndex};
    // The next state is given only during a transition, since outside one its index may be left
    // over from the last.
    if (which < 0 || which > 3 || (which == 1 && !IsInTransition(layer)))
        return false;
    const uint32_t index = indices[which];
    if (index >= r.machine->m_StateConstantArray.count)
        return false;
    const StateConstant& state = *r.machine->m_StateConstantArray[index];
    info.m_FullPath = state.m_FullPathID;
    info.m_Name = state.m_NameID;
    info.m_Path = state.m_PathID;
    info.m_Tag = state.m_TagID;
    // These lists have the same order as the indices above; a new role must be added to all four.
    const float times[4] = {m.m_CurrentStateTime, m.m_NextStateTime, m.m_PreviousStateTime, m.m_InterruptedStateTime};
    const float lengths[4] = {m.m_CurrentStateDuration, m.m_NextStateDuration, m.m_PreviousStateDuration,
        m.m_InterruptedStateDuration};
    const float speeds[4] = {m.m_CurrentStateSpeedParameter, m.m_NextStateSpeedParameter, m.m_PreviousStateSpeedParameter,
        m.m_InterruptedStateSpeedParameter};
    info.m_NormalizedTime = times[which];
    info.m_Length = lengths[which];
    info.m_Speed = state.m_Speed;
    // A state without a speed parameter has 0 or all bits set as its ID, and the multiplier then
    // stays at its default.
    if (state.m_SpeedParamID != 0 && state.m_SpeedParamID != uint32_t(-1))
        info.m_SpeedMultiplier = speeds[which];
    info.m_Loop = state.m_Loop;
    return true;
}

// Describes the layer's running transition. The info is left as it was when there is none.
bool AnimatorControllerPlayable::GetAnimatorTransitionInfo(int32_t layer, AnimatorTransitionInfo& info) const
{
    if (!IsInTransition(layer))
        return false;
    const ControllerLayerRuntime& r = *m_Layers[size_t(layer)];
    if (r.machine == nullptr)
        return false;
    // The running transition: an any-state one, or one of its source state's.
    const uint32_t index = uint32_t(r.memory->m_TransitionIndex);
    const TransitionConstant* transition = nullptr;
    // The transition index counts within its source's own list: source -1 is the any-state list,
    // while source 2 with index 1 is the second transition of state 2. Another negative source
    // becomes a huge unsigned number and fails the range test.
    if (r.memory->m_TransitionSource == -1)
    {
        if (index < r.machine->m_AnyStateTransitionConstantArray.count)
            transition = r.machine->m_AnyStateTransitionConstantArray[index].Get();
    }
    else if (uint32_t(r.memory->m_TransitionSource) < r.machine->m_StateConstantArray.count)
    {
        const StateConstant& source = *r.machine->m_StateConstantArray[size_t(r.memory->m_TransitionSource)];
        if (index < source.m_TransitionConstantArray.count)
            transition = source.m_TransitionConstantArray[index].Get();
    }
    if (transition == nullptr)
        return false;
    info.m_FullPath = transition->m_FullPathID;
    info.m_UserName = transition->m_UserID;
    info.m_Name = transition->m_ID;
    info.m_HasFixedDuration = r.memory->m_FixedDuration;
    info.m_Duration = r.memory->m_TransitionDuration;
    info.m_NormalizedTime = r.memory->m_TransitionProgress;
    info.m_AnyState = r.memory->m_TransitionSource == -1;
    return true;
}

// Hands each layer's weight to the layer mixer; a layer that has not played yet gets 0. The mixer
// must exist, which both evaluation passes check before they call this.
void AnimatorControllerPlayable::UpdateLayerWeights()
{
    // The program keeps the weights of the last pass only while nothing that
    // changes them came since (a weight set, a binding, a step that did not
    // keep the layers' weights: a layer starting to play or a transition's
    // pose kept), so the mixer still holds them.
    if (m_Flat.LayersKept())
        return;
    for (size_t i = 0; i < m_LayerCount; ++i)
    {
        // With bits 101 the layers 0 and 2 play and layer 1 does not.
        const bool playing = i < 32 ? (m_PlayingLayers >> i & 1u) != 0 : m_Layers[i]->machine != nullptr && m_Layers[i]->stateIndex >= 0;
        // The first layer is the base; the others blend over it by their weight
        // (set, else the layer's default), read from the bound blob: the
        // controller is not looked up every pass.
        float weight = 0.0f;
        if (playing && i == 0)
            weight = 1.0f;
        else if (playing && i < m_LayerWeights.size() && m_LayerWeights[i] >= 0.0f)
            weight = m_LayerWeights[i];
        else if (playing)
        {
            const LayerConstant* layer = i < m_BoundConstant->m_LayerCount ? m_BoundConstant->m_LayerArray[i].Get() : nullptr;
            // A negative default counts as 0, while set weights were already clamped in
            // SetLayerWeight.
            weight = layer != nullptr ? std::max(0.0f, layer->m_DefaultWeight) : 0.0f;
        }
        // Every pass sets them: unchanged, the mixer's lines stay clean.
        if (!m_LayerMixer->HoldsInputWeight(int(i), weight))
            m_LayerMixer->SetInputWeight(int(i), weight);
    }
}

void AnimatorControllerPlayable::ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant,
    const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output)
{
    // Cleared before the early return, so a pass without root motion does not leave the last
    // frame's motion. The flag saves clearing it again while it is still clear.
    if (!m_RootMotionCleared)
    {
        InitRootMotionResult(m_RootMotion);
        m_RootMotionCleared = true;
    }
    if (input.m_RootMotionUsed == 0 || m_LayerMixer == nullptr || m_Layers.empty() || m_Layers[0]->machine == nullptr ||
        m_Layers[0]->stateIndex < 0)
        return;
    // The layers' motions blended by their weights, each layer's from its
    // current and next states' clips by their blend-tree and transition weights.
    UpdateLayerWeights();
    m_LayerMixer->ProcessRootMotion(constant, input, output);
    // A copy of the mixer's result is kept here, which also means it must be cleared before the
    // next pass.
    m_RootMotion = m_LayerMixer->m_RootMotion;
    m_RootMotionCleared = false;
    // The delta is written only if the output has a place for motion, and only then is the output
    // marked as having some.
    if (output.m_MotionOutput != nullptr)
    {
        output.m_MotionOutput->m_DX = RootMotionDeltaXForm(m_RootMotion);
        output.m_MotionOutput->m_GravityWeight = m_RootMotion.m_GravityWeight;
        output.m_HasMotion = true;
    }
}

// Writes the blended pose by one of two ways: the flat program when it is enabled and can prepare
// this evaluation, otherwise the tree of playables. The choice is made anew on each pass, so a
// refusal affects only that pass.
void AnimatorControllerPlayable::ProcessAnimation(const AnimationPlayableEvaluationConstant& constant,
    const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output)
{
    if (output.m_Values == nullptr || output.m_Mask == nullptr || constant.m_Values == nullptr || m_LayerMixer == nullptr)
        return;
    // Must come before both ways, as both take the layers' weights from the mixer.
    UpdateLayerWeights();
    m_LastEvaluationFlat = m_FlatEvaluation && PrepareFlatEvaluation(constant, input, output);
    if (m_LastEvaluationFlat)
        m_Flat.Evaluate(constant, *m_LayerMixer, output);
    else
        m_LayerMixer->ProcessAnimation(constant, input, output);
}

// Lets the flat program prepare ahead of the evaluation pass. It needs the list that
// PrepareFlatEvaluation makes, so it does nothing before the first such call. It passes on whether
// the step kept the weights, so it belongs after UpdateStateMachines.
void AnimatorControllerPlayable::AnticipateFlatEvaluation()
{
    if (m_FlatEvaluation && m_LayerMixer != nullptr && !m_FlatSources.empty() && m_FlatSources.size() == m_LayerCount)
        m_Flat.Anticipate(*m_LayerMixer, m_FlatSources.data(), m_FlatSources.size(), m_StepKeptWeights);
}

bool AnimatorControllerPlayable::PrepareFlatEvaluation(const AnimationPlayableEvaluationConstant& constant,
    const AnimationPlayableEvaluationInput& input, const AnimationNodeValues& output)
{
    // The layers' playables stay from binding to release: their list is made once.
    if (m_FlatSources.size() != m_LayerCount)
    {
        // ReleaseRuntime empties this list, so a new binding with layers makes it again. Layers
        // without a machine keep an entry with null playables, which keeps the indices right.
        m_FlatSources.assign(m_Layers.size(), AnimationFlatLayerSource());
        for (size_t i = 0; i < m_Layers.size(); ++i)
        {
            ControllerLayerRuntime& r = *m_Layers[i];
            m_FlatSources[i].mixer = r.mixer;
            for (int slot = 0; slot < 2; ++slot)
            {
                m_FlatSources[i].trees[slot] = r.trees[slot];
                // The address of the list and not its contents, so clip playables made later are
                // seen too.
                m_FlatSources[i].clips[slot] = &r.clips[slot];
            }
        }
    }
    return m_Flat.Prepare(constant, input, output, *m_LayerMixer, m_FlatSources.data(), m_FlatSources.size());
}

// Adds the controller's clips to the list, played or not, and needs no binding. Missing clips are
// left out; a clip listed twice is added twice.
void AnimatorControllerPlayable::CollectAnimationClips(dynamic_array<AnimationClip*>& clips)
{
    if (RuntimeAnimatorController* controller = m_Controller)
        for (const PPtr<AnimationClip>& clip : controller->GetClipList())
            if (AnimationClip* c = clip)
                clips.push_back(c);
}

// Gives each layer's mixer the pose the layer mixer kept for that layer, from which a pending
// capture can be taken. The state passed in is not used, since it does not tell the layers apart.
// The pending mark is cleared even if nothing can be prepared.
void AnimatorControllerPlayable::PrepareDefaultPose(AnimatorPlayableDataSet& dataSet, AnimationNodeState&)
{
    m_DefaultPosePending = 0;
    if (!IsValid() || m_LayerMixer == nullptr)
        return;
    for (size_t i = 0; i < m_Layers.size(); ++i)
        if (AnimationStateMachineMixerPlayable* mixer = m_Layers[i]->mixer)
        {
            AnimationNodeState layer;
            layer.source = m_LayerMixer->GetLayerPose(int(i));
            mixer->PrepareDefaultPose(dataSet, layer);
        }
}

// Adds only the playables already made. A clip used on both sides of a layer appears as two
// playables, each with its own times.
void AnimatorControllerPlayable::CollectClipPlayables(dynamic_array<AnimationClipPlayable*>& playables)
{
    for (ControllerLayerRuntime* r : m_Layers)
        for (auto& slot : r->clips)
            for (AnimationClipPlayable* clip : slot)
                if (clip != nullptr)
                    playables.push_back(clip);
}

void AnimatorControllerPlayable::CollectAnimationEvents(dynamic_array<AnimationEventSource>& events, float weight)
{
    // After a step of the times alone the layers play the clips of their
    // steady records: without an event among them there is nothing to pass.
    if (m_LastStepTimesOnly)
    {
        // The steady records name all clips in play here, so a short look at them can spare the
        // walk over the layers and trees.
        bool any = false;
        for (uint32_t i = 0; i < m_LayerCount; ++i)
            for (uint32_t k = 0; k < m_SteadyLayers[i].clipCount; ++k)
            {
                const AnimationClip* clip = m_SteadyLayers[i].clips[k]->GetBoundClip();
                any = any || (clip != nullptr && !clip->GetEvents().empty());
            }
        if (!any)
            return;
    }
    // Both sides of each layer's state machine mixer pass their clips' events, the
    // current state's and the next's, each clip by its share of the layer's weight;
    // a state that the step left passes its last window with weight 0 (the clip
    // clamps it to the transition's end). A clip at weight 0 in a weighted blend
    // only takes the blend's weight, so that it does not count as entering later.
    for (ControllerLayerRuntime* r : m_Layers)
    {
        if (r->machine == nullptr || r->stateIndex < 0)
            continue;
        // The layer's weight as the layer mixer takes it (read here: out of view its passes may not run).
        const size_t layer = r->input.m_LayerIndex;
        // Follows the rule of UpdateLayerWeights: 1 for the base, then the set weight, then the
        // default. A change to one must be made in the other, or events and pose would use
        // different weights.
        float layerWeight = 1.0f;
        if (layer > 0 && layer < m_LayerWeights.size() && m_LayerWeights[layer] >= 0.0f)
            layerWeight = m_LayerWeights[layer];
        else if (layer > 0)
        {
            const LayerConstant* record =
                m_BoundConstant != nullptr && layer < m_BoundConstant->m_LayerCount ? m_BoundConstant->m_LayerArray[layer].Get() : nullptr;
            layerWeight = record != nullptr ? std::max(0.0f, record->m_DefaultWeight) : 0.0f;
        }
        // A layer without weight passes no events, not even on entering or leaving a state.
        if (layerWeight == 0.0f)
            continue;
        for (int side = 0; side < 2; ++side)
        {
            // The captured pose stands in for the current state's motions.
            if (side == 0 && r->memory->m_InterruptedPoseActive)
                continue;
            // A layer weight of 0.5, a given weight of 1 and a mixer weight of 0.4 make 0.2; a
            // motion with weight 0.5 then passes its events at 0.1.
            const float g = layerWeight * weight * r->mixer->GetInputWeight(side);
            const uint32_t mask = side == 0 ? r->output->m_CurrentStateEvents : r->output->m_NextStateEvents;
            // A side whose state is entered or left in this step passes its events even if its
            // weight comes out as 0, so a short state does not lose them.
            const bool marked = mask != kStateEventsUnset && (mask & (kStateEventEnter | kStateEventExit)) != 0;
            const bool leaving = mask != kStateEventsUnset && (mask & kStateEventExit) != 0;
            for (const AnimationBlendTreePlayable::Leaf& leaf : r->trees[side]->GetLeaves())
            {
                // Only looked up, not made: a clip without a playable has been given no times, so
                // it has no window to pass.
                AnimationClipPlayable* playable = leaf.clipID >= 0 && size_t(leaf.clipID) < r->clips[side].size()
                                                      ? r->clips[side][size_t(leaf.clipID)]
                                                      : nullptr;
                if (playable == nullptr)
                    continue;
                if (leaf.weight == 0.0f)
                {
                    if (g > 0.0f)
                        playable->SetEventWeight(g);
                }
                else if (marked || g * leaf.weight != 0.0f)
                    playable->AnimationClipPlayable::CollectAnimationEvents(events, leaving ? 0.0f : g * leaf.weight);
            }
        }
    }
}

void AnimatorControllerPlayable::CollectControllerPlayables(dynamic_array<AnimatorControllerPlayable*>& playables)
{
    playables.push_back(this);
}

// Binds the private tree to an Animator's data set. The data set is kept by address until
// DeallocateBindings, so it must live that long. Clip playables made afterwards bind themselves
// through MakeClipPlayable.
void AnimatorControllerPlayable::AllocateBindings(AnimatorPlayableDataSet& dataSet)
{
    AnimationPlayable::AllocateBindings(dataSet);
    m_DataSet = &dataSet;
    // The flat program and the steady records may rest on the earlier bindings.
    m_Flat.Forget();
    ForgetSteadyLayers();
    // Set before the binding, which may make the behaviours, so the player already knows its
    // Animator then.
    m_BehaviourPlayer.SetAnimator(dataSet.animator);
    BindController(Constant());
    for (ControllerLayerRuntime* r : m_Layers)
    {
        for (auto& slot : r->clips)
            for (AnimationClipPlayable* clip : slot)
                if (clip != nullptr)
                    clip->PrepareBindings(dataSet);
        // The pose an interruption freezes.
        if (r->poses[2] != nullptr)
            r->poses[2]->PrepareBindings(dataSet);
    }
}

// Gives up the bindings of the whole private tree but keeps the playables, the states and the
// parameters, so play goes on from the same place after a new AllocateBindings.
void AnimatorControllerPlayable::DeallocateBindings()
{
    ForgetSteadyLayers();
    for (ControllerLayerRuntime* r : m_Layers)
    {
        for (auto& slot : r->clips)
            for (AnimationClipPlayable* clip : slot)
                if (clip != nullptr)
                    clip->DeallocateBindings();
        if (r->mixer != nullptr)
            r->mixer->DeallocateBindings();
        for (AnimationBlendTreePlayable* tree : r->trees)
            if (tree != nullptr)
                tree->DeallocateBindings();
        for (AnimationPosePlayable* pose : r->poses)
            if (pose != nullptr)
                pose->DeallocateBindings();
    }
    if (m_LayerMixer != nullptr)
        m_LayerMixer->DeallocateBindings();
    // A clip playable made from now on is not bound on creation but waits for the next
    // AllocateBindings.
    m_DataSet = nullptr;
    m_Flat.Release();
    AnimationPlayable::DeallocateBindings();
}
