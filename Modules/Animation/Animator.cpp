#include "Modules/Animation/Animator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "Modules/Animation/AnimationEvent.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/Avatar.h"
#include "Modules/Animation/AvatarBuilder.h"
#include "Modules/Animation/AnimatorEvaluation.h"
#include "Modules/Animation/AnimatorOverrideController.h"
#include "Modules/Animation/CalculateAnimatorSkinMatrices.h"
#include "Modules/Animation/ControllerBindings.h"
#include "Modules/Animation/Director/AnimationClipPlayable.h"
#include "Modules/Animation/Director/AnimatorControllerPlayable.h"
#include "Modules/Animation/HumanoidAvatarPlayback.h"
#include "Modules/Animation/gaitora/Skeleton.h"
#include "Modules/Animation/Director/AnimationPlayableOutput.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/EngineMessages.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Modules/BuiltinMessages.h"
#include "Runtime/Modules/RootMotionData.h"
#include "Runtime/Scripting/ScriptingServices.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformSpatial.h"

// A script's own root motion: sent instead of the system's when a script implements it.
MessageIdentifier kAnimatorMoveMessage("OnAnimatorMove", GetBuiltinMessage(kOnAnimatorMove).options);

namespace
{
// The enabled animators by instance ID, in the order they were enabled.
dynamic_array<int32_t>& ActiveAnimators()
{
    static dynamic_array<int32_t> s_Animators(kMemAnimation);
    return s_Animators;
}

// The same animators as objects, at the same places: an animator leaves both
// lists before it goes, so a frame walks this one without looking IDs up.
dynamic_array<Animator*>& ActiveAnimatorObjects()
{
    static dynamic_array<Animator*> s_Animators(kMemAnimation);
    return s_Animators;
}

// Counts the passes' steps that may run script code (events, behaviours, a
// playback made or bound anew): while it stands still, no animator of a batch
// can have been destroyed or disabled, and the batch is not looked up again.
uint32_t s_ScriptCallouts = 0;

// Counts the playbacks taken away (by scripts or by any other call): while
// it stands still, every animator keeps the playback it had.
uint64_t s_PlaybackReleases = 0;

// The last batch of update passes, whose jobs also prepared each animator's
// process pass (which then needs no preparation of its own): that holds while
// no script has run since the batch began.
struct PreparedUpdate
{
    uint64_t serial = 0;
    uint32_t callouts = 0;
    bool clean = false;
};
uint64_t s_UpdateSerial = 0;
PreparedUpdate s_PreparedUpdate;

// The blob of the controller the last update preparation looked up: the
// animators of a batch share a few controllers, and the lookup (the object
// map's lock and hash) costs as much as the rest of a preparation. Good
// within one batch while no script has run; the batch clears it first.
struct ConstantLookup
{
    int32_t id = 0;
    uint32_t callouts = 0;
    const gaitora::ControllerConstant* constant = nullptr;
};
ConstantLookup s_ConstantLookup;

// The controller an override chain ends at.
RuntimeAnimatorController* BaseControllerOf(RuntimeAnimatorController* controller)
{
    for (int depth = 0; controller != nullptr && controller->Is<AnimatorOverrideController>() && depth < 16; ++depth)
        controller = static_cast<AnimatorOverrideController*>(controller)->GetController();
    return controller;
}

// A changed controller (or a clip it plays) is bound again on the next frame.
void OnDidModifyAnimatorController(Object* receiver, int, MessageData&)
{
    static_cast<Animator*>(receiver)->SetRuntimeAnimatorController(static_cast<Animator*>(receiver)->GetRuntimeAnimatorController());
}

void OnDidModifyOverrideClip(Object* receiver, int, MessageData&)
{
    static_cast<Animator*>(receiver)->OnOverrideClipsChanged();
}

// A clip changed or goes: bound again, and the objects linked to the animator hear of it.
template<const MessageIdentifier& Message>
void OnMotionChanged(Object* receiver, int, MessageData& data)
{
    OnDidModifyAnimatorController(receiver, 0, data);
    static_cast<Animator*>(receiver)->GetLinkList().SendMessage(Message, data);
}

// The rig is built again from the avatar's new description.
void OnDidModifyAvatar(Object* receiver, int, MessageData&)
{
    Animator& animator = *static_cast<Animator*>(receiver);
    animator.SetAvatar(animator.GetAvatar());
}

// A renderer added to the animator's own object is watched from now on.
void OnDidAddComponent(Object* receiver, int, MessageData& data)
{
    Sedge::Component* added = data.GetData<Sedge::Component*>();
    if (added != nullptr && added->Is<Renderer>())
        static_cast<Animator*>(receiver)->UpdateVisibilityRegistration();
}

void InitializeAnimatorClass()
{
    MessageHandler::Get().SetClassMessageCallback(Animator::GetTypeStatic(), kDidAddComponent, &OnDidAddComponent,
        Sedge::Component::GetTypeStatic());
    MessageHandler::Get().SetClassMessageCallback(Animator::GetTypeStatic(), kDidModifyOverrideClip, &OnDidModifyOverrideClip, nullptr);
    MessageHandler::Get().SetClassMessageCallback(Animator::GetTypeStatic(), kDidModifyAnimatorController,
        &OnDidModifyAnimatorController, nullptr);
    MessageHandler::Get().SetClassMessageCallback(Animator::GetTypeStatic(), kDidModifyMotion, &OnMotionChanged<kDidModifyMotion>, nullptr);
    MessageHandler::Get().SetClassMessageCallback(Animator::GetTypeStatic(), kDidDeleteMotion, &OnMotionChanged<kDidDeleteMotion>,
        AnimationClip::GetTypeStatic());
    MessageHandler::Get().SetClassMessageCallback(Animator::GetTypeStatic(), kDidModifyAvatar, &OnDidModifyAvatar, nullptr);
}
void CleanupAnimatorClass() {}
}

namespace
{
// The controller class registers from its own file, which nothing else names:
// naming its record here links it wherever the animator is, so stored
// controllers can be produced.
[[gnu::used]] const TypeRecord* const kLinkedControllerClass = &AnimatorController::s_TypeRecord;
[[gnu::used]] const TypeRecord* const kLinkedOverrideControllerClass = &AnimatorOverrideController::s_TypeRecord;
}

IMPLEMENT_OBJECT_CLASS(Animator, kClassAnimator)
IMPLEMENT_OBJECT_SERIALIZE(Animator)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassAnimator, &InitializeAnimatorClass, nullptr, &CleanupAnimatorClass)

Animator::Animator(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode)
    , m_CullingMode(0)
    , m_UpdateMode(0)
    , m_ApplyRootMotion(0)
    , m_LinearVelocityBlending(0)
    , m_HasTransformHierarchy(1)
    , m_AllowConstantClipSamplingOptimization(1)
    , m_KeepAnimatorControllerStateOnDisable(0)
    , m_AvatarLink(this)
    , m_ControllerLinks(this)
    , m_LinkList(this)
{
}

Animator::~Animator()
{
    LeaveUpdateManagers();
    // Left by CleanupBeforeDestroy when the object was unregistered; this is for
    // an animator deleted without it.
    ReleaseBoundOutputs();
    m_StreamHandles.Clear();
    m_BusyFlags &= ~uint32_t(kSendingStateMessages);
    ReleaseRuntime();
    if (m_RetiredRuntime != nullptr)
        SEDGE_DELETE(m_RetiredRuntime, kMemAnimation);
    m_RetiredRuntime = nullptr;
}

void Animator::ReleaseBoundOutputs()
{
    // The outputs that still drive the animator let it go.
    dynamic_array<AnimatorOutputBinding> outputs(m_BoundOutputs, kMemTempAlloc);
    for (const AnimatorOutputBinding& binding : outputs)
        if (AnimationPlayableOutput* output = binding.Resolve())
            output->ReleaseTarget(this);
    m_BoundOutputs.clear();
}

void Animator::CleanupBeforeDestroy()
{
    // The destructor may run on the batch-delete thread, where a controller or
    // avatar that lives on (or is destroyed meanwhile on the main thread) must
    // not be touched: the animator unlinks here, on the destroying thread. So do
    // the graph outputs that drive it, whose handles the main thread releases.
    ReleaseBoundOutputs();
    m_ControllerLinks.Clear();
    m_AvatarLink.Disconnect();
    m_LinkList.Clear();
    // The renderers would call back into the animator after it went.
    ReleaseRenderers();
    // The frame walks the listed animators without looking their IDs up: one
    // whose ID goes now leaves the list with it, not later on that thread.
    LeaveActiveList();
    Super::CleanupBeforeDestroy();
}

void Animator::Reset()
{
    Super::Reset();
    m_ApplyRootMotion = 0;
    m_UpdateMode = 0;
    m_CullingMode = 0;
    m_HasTransformHierarchy = 1;
    m_KeepAnimatorControllerStateOnDisable = 0;
}

void Animator::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Stored values from outside: unknown modes act as the defaults.
    if (m_UpdateMode < 0 || m_UpdateMode > 2)
        m_UpdateMode = 0;
    if (m_CullingMode < 0 || m_CullingMode > 2)
        m_CullingMode = 0;
    UpdateVisibilityRegistration();
}

void Animator::JoinUpdateManagers()
{
    if (m_InManager)
        return;
    ActiveAnimators().push_back(GetInstanceID());
    ActiveAnimatorObjects().push_back(this);
    m_Listed = true;
    m_InManager = true;
    // The director runs the frame: a playing graph whose output registers this
    // animator's passes at the animation stages (the fixed-update stages for
    // physics-synchronous updates).
    if (DirectorManager* director = GetDirectorManagerPtr())
    {
        const std::string name = std::string(GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetName() : "") + ".Animator";
        PlayableGraph* graph = director->CreateGraph(name.c_str());
        // Unscaled time for update mode 2: its passes take the frame's real delta.
        graph->SetTimeUpdateMode(m_UpdateMode == 2 ? TimeUpdateMode::UnscaledGameTime : TimeUpdateMode::GameTime);
        graph->SetUpdateStage(m_UpdateMode == 1 ? kDirectorFixedUpdate : kDirectorAnimationBegin);
        graph->CreateOutput<AnimationPlayableOutput>(graph)->SetTargetAnimator(this);
        graph->Play();
        m_Graph = graph->GetHandle();
    }
}

void Animator::LeaveUpdateManagers()
{
    if (!m_InManager)
        return;
    LeaveActiveList();
    m_InManager = false;
    if (DirectorManager* director = GetDirectorManagerPtr())
        director->DestroyGraph(m_Graph);
    m_Graph = HPlayableGraph();
    if (!m_KeepAnimatorControllerStateOnDisable)
        ReleaseRuntime();
}

void Animator::LeaveActiveList()
{
    if (!m_Listed)
        return;
    m_Listed = false;
    dynamic_array<Animator*>& objects = ActiveAnimatorObjects();
    auto it = std::find(objects.begin(), objects.end(), this);
    if (it == objects.end())
        return;
    dynamic_array<int32_t>& list = ActiveAnimators();
    list.erase(list.begin() + (it - objects.begin()));
    objects.erase(it);
}

RuntimeAnimatorController* Animator::GetRuntimeAnimatorController() const
{
    return m_Controller;
}

void Animator::SetRuntimeAnimatorController(RuntimeAnimatorController* controller)
{
    // An override with nothing to override would play nothing: the old controller stays.
    if (controller != nullptr && controller->Is<AnimatorOverrideController>() &&
        static_cast<AnimatorOverrideController*>(controller)->GetController() == nullptr)
    {
        ErrorStringObject(FormatText("Could not set Runtime Animator Controller. The controller %s is an AnimatorOverrideController "
                                     "with no AnimatorController to override.", controller->GetName()), this);
        return;
    }
    RuntimeAnimatorController* previous = m_Controller;
    if (previous != controller)
        m_ControllerLinks.Clear();
    m_Controller = controller;
    // Another override of the same base keeps the state machines where they are.
    if (previous != nullptr && controller != nullptr && previous != controller && BaseControllerOf(previous) == BaseControllerOf(controller))
        OnOverrideClipsChanged();
    else
        ReleaseRuntime();
}


const gaitora::ControllerConstant* Animator::Constant() const
{
    RuntimeAnimatorController* controller = m_Controller;
    return controller != nullptr ? controller->GetControllerConstant() : nullptr;
}

const gaitora::StateMachineConstant* Animator::StateMachine() const
{
    const gaitora::ControllerConstant* constant = Constant();
    if (constant == nullptr || constant->m_LayerCount == 0 || constant->m_LayerArray.IsNull())
        return nullptr;
    const gaitora::LayerConstant* layer = constant->m_LayerArray[0].Get();
    if (layer == nullptr || layer->m_StateMachineIndex >= constant->m_StateMachineCount)
        return nullptr;
    const gaitora::StateMachineConstant* machine = constant->m_StateMachineArray[layer->m_StateMachineIndex].Get();
    return machine != nullptr && machine->m_StateConstantArray.count != 0 ? machine : nullptr;
}

bool Animator::HasBoundPlayables() const
{
    return StateMachine() != nullptr;
}

namespace
{
// A store that leaves the line alone when the value is already there: the
// jobs read these lines, and a write would take them from the workers' caches.
template<class T>
inline void StoreIfChanged(T& field, const T& value)
{
    if (!(field == value))
        field = value;
}

// Jobs of the hierarchy are under way (a fence is set).
bool HierarchyJobsPending(const TransformAccess& access)
{
    return access.hierarchy != nullptr && !access.hierarchy->fence.IsEmpty();
}

// The root's hierarchy with its jobs completed. The fence is cleared only when
// set: it shares a line with the change marks the write jobs set.
TransformAccess CompletedAccess(Transform& root)
{
    const TransformAccess access = root.PeekTransformAccess();
    return HierarchyJobsPending(access) ? root.GetTransformAccess() : access;
}
}

// The playback of one animator's controller: the controller playable, the
// animation set bound to the animator's scene and the evaluation records.
struct AnimatorPlayback
{
    // What the passes' main-thread halves read every frame comes first, in
    // cache lines kept apart by who writes them: a line a job wrote costs the
    // main thread a transfer from the worker's cache, per animator. The first
    // two lines are read by both sides and written only when the playback is
    // made or, by the main thread, when a value changes (StoreIfChanged), so
    // they stay in every cache.
    AnimatorControllerPlayable* controller = nullptr;
    // The controller's blob the playback was made for.
    const gaitora::ControllerConstant* constant = nullptr;
    // The output's values (null without them).
    const gaitora::ValueArray* values = nullptr;
    Transform* root = nullptr;
    ControllerBindings* bindings = nullptr;
    // The root's hierarchy and the frame's step as a pass's preparation found
    // them; its job copies them into the pass's record, which the main thread
    // leaves alone.
    TransformAccess access;
    float deltaTime = 0.0f;
    // The records have inputs beside the controller (outputs of their own).
    bool moreInputs = false;
    bool humanoid = false;
    // The bindings have component properties to write (their counts are fixed).
    bool writesProperties = false;
    // The output and the value mask were made: the passes can evaluate.
    bool evaluates = false;
    gaitora::AnimationNodeValues* output = nullptr;
    gaitora::AvatarInput* avatarInput = nullptr;
    gaitora::AvatarMemory* avatarMemory = nullptr;
    gaitora::AvatarWorkspace* avatarWorkspace = nullptr;
    AvatarTransformBindings* avatarBindings = nullptr;
    // The update's preparation set the avatar's per-frame flags (it stepped the state machines).
    bool flagsSetHere = false;
    // A script of the object implements "OnAnimatorMove": it owns the root motion.
    bool scriptMovesRoot = false;
    // Root motion is computed: applied by the system or handed to the script.
    uint8_t rootMotionUsed = 0;
    // The update's preparation left the root's hierarchy and the bindings'
    // and stepping's checks to the job.
    bool preparesInJob = false;
    // The main thread's own line, which the jobs never touch. Set by the
    // process pass's preparation: the hierarchy a write job writes (null: the
    // transforms are written on the main thread), and whether the graph may
    // read the scene outside the animator.
    alignas(64) TransformHierarchy* writeHierarchy = nullptr;
    bool readsScene = false;
    bool updateReady = false;
    bool processReady = false;
    // What the process pass's end does besides the transforms the write jobs
    // wrote, noted at its preparation so that its end reads this line and
    // the jobs' results alone: a humanoid's skeleton, the global skeleton
    // pose of an animator without hierarchy, component properties.
    bool humanoidEnd = false;
    bool globalPoseEnd = false;
    bool propertiesEnd = false;
    // The update batch whose end took the update job's preparation of the process pass.
    uint64_t preparedUpdate = 0;
    // The jobs' results, read by the main thread at a pass's end. Set by the
    // update job: the first layer's state, and events or behaviours to hear of the pass.
    alignas(64) int32_t stateIndex = -1;
    bool messagesPending = false;
    // The job found its preparation needs the main thread: it ran nothing.
    bool preparationDeferred = false;
    // The transforms went to the scene in a write job this frame (changed: some value was new).
    bool transformsWritten = false;
    bool transformsChanged = false;
    // The process pass's preparation as the update job found it (what the
    // preparation would find when no script runs before it): whether it holds
    // (nothing to bind on the main thread), and what it notes.
    bool processPrepared = false;
    bool preparedReadsScene = false;
    bool preparedHumanoid = false;
    bool preparedGlobalPose = false;
    bool preparedProperties = false;
    TransformHierarchy* preparedHierarchy = nullptr;
    dynamic_array<AnimationEventSource> events{kMemAnimation};
    gaitora::memory::HeapAllocator heap{kMemAnimation};
    // The set of the controller, or one of the animator's own when the controller has none.
    const AnimationSetBindings* set = nullptr;
    AnimationSetBindings* ownSet = nullptr;
    AnimatorPlayableDataSet dataSet;
    AnimationPlayableEvaluationConstant evaluationConstant;
    AnimationPlayableEvaluationInput evaluationInput;
    // The clips the animator is a user of while it plays them.
    std::vector<int32_t> usedClips;
    // A generic rig's avatar: one root node at the animator's transform.
    gaitora::AvatarConstant* avatar = nullptr;
    gaitora::AvatarOutput* avatarOutput = nullptr;
    AnimatorRootMotionResults rootMotion;
    // The passes' records, made once; a pass's job runs only when its
    // preparation on the main thread found everything in place. Each in
    // lines of its own: the two passes' jobs ask for their own record only.
    alignas(64) AnimatorEvaluationRecord updateRecord;
    alignas(64) AnimatorEvaluationRecord processRecord;

    ~AnimatorPlayback()
    {
        ReleaseAvatarTransformBindings(avatarBindings, heap);
        gaitora::DestroyAvatarOutput(avatarOutput, heap);
        gaitora::DestroyAvatarWorkspace(avatarWorkspace, heap);
        gaitora::DestroyAvatarMemory(avatarMemory, heap);
        gaitora::DestroyAvatarInput(avatarInput, heap);
        if (controller != nullptr)
            SEDGE_DELETE(controller, kMemAnimation);
        gaitora::DestroyAnimationNodeValues(output, heap);
        gaitora::DestroyValueArrayMask(evaluationInput.m_ValueMask, heap);
        ReleaseControllerBindings(bindings, heap);
        AnimationSetBinding::Destroy(ownSet, heap);
        gaitora::DestroyAvatarConstant(avatar, heap);
    }
};

namespace
{
gaitora::AvatarConstant* CreateRootAvatar(RuntimeBaseAllocator& allocator)
{
    gaitora::Skeleton* skeleton = gaitora::AllocateSkeleton(1, 0, allocator);
    gaitora::SkeletonPose* pose = gaitora::AllocateSkeletonPose(*skeleton, allocator);
    gaitora::SkeletonPose* defaultPose = gaitora::AllocateSkeletonPose(*skeleton, allocator);
    return gaitora::CreateAvatarConstant(skeleton, pose, defaultPose, nullptr, nullptr, -1, gaitora::xform(), allocator);
}

}

template<class F>
bool Animator::SendStateMessages(F&& send)
{
    const int32_t self = GetInstanceID();
    const uint32_t busy = m_BusyFlags;
    ++s_ScriptCallouts;
    m_BusyFlags |= kSendingStateMessages;
    const uint32_t previous = SetScriptCallRestrictions(GetScriptCallRestrictions() | kScriptCallRestrictionNoImmediateDestroy);
    send();
    SetScriptCallRestrictions(previous);
    if (Object::IDToPointer(self) != this)
        return false;
    m_BusyFlags = (m_BusyFlags & ~uint32_t(kSendingStateMessages)) | (busy & kSendingStateMessages);
    if ((m_BusyFlags & kSendingStateMessages) == 0 && m_RetiredRuntime != nullptr)
    {
        SEDGE_DELETE(m_RetiredRuntime, kMemAnimation);
        m_RetiredRuntime = nullptr;
    }
    return true;
}

void Animator::ReleaseRuntime()
{
    if (m_Runtime != nullptr)
        ++s_PlaybackReleases;
    if (m_KeptControllerPlayable != nullptr)
        SEDGE_DELETE(m_KeptControllerPlayable, kMemAnimation);
    m_KeptControllerPlayable = nullptr;
    if (m_Runtime != nullptr && (m_BusyFlags & kSendingStateMessages) != 0 && m_RetiredRuntime == nullptr)
    {
        // Its controller playable is sending: it stops at its next look and goes afterwards.
        for (int32_t id : m_Runtime->usedClips)
        {
            Object* object = Object::IDToPointer(id);
            if (object != nullptr && object->Is<AnimationClip>())
                static_cast<AnimationClip*>(object)->RemoveUser(*this);
        }
        m_Runtime->controller->MarkReleased();
        m_RetiredRuntime = m_Runtime;
        m_Runtime = nullptr;
        m_StateIndex = -1;
        return;
    }
    if (m_Runtime != nullptr)
    {
        for (int32_t id : m_Runtime->usedClips)
        {
            Object* object = Object::IDToPointer(id);
            if (object != nullptr && object->Is<AnimationClip>())
                static_cast<AnimationClip*>(object)->RemoveUser(*this);
        }
        SEDGE_DELETE(m_Runtime, kMemAnimation);
    }
    m_Runtime = nullptr;
    m_StateIndex = -1;
}

void Animator::OnOverrideClipsChanged()
{
    if (m_Runtime == nullptr || m_Runtime->controller == nullptr || (m_BusyFlags & kSendingStateMessages) != 0)
    {
        ReleaseRuntime();
        return;
    }
    AnimatorControllerPlayable* kept = m_Runtime->controller;
    kept->DeallocateBindings();
    m_Runtime->controller = nullptr;
    ReleaseRuntime();
    m_KeptControllerPlayable = kept;
}

AnimationPlayableOutput* AnimatorOutputBinding::Resolve() const
{
    return static_cast<AnimationPlayableOutput*>(output.Resolve());
}

void Animator::Deactivate(int mode)
{
    Super::Deactivate(mode);
    ReleaseRenderers();
}

void Animator::SetCullingMode(int32_t mode)
{
    m_CullingMode = mode >= 0 && mode <= 2 ? mode : 0;
    UpdateVisibilityRegistration();
}

void Animator::UpdateVisibilityRegistration()
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActiveInHierarchy())
        return;
    ReleaseRenderers();
    if (m_CullingMode == 0)
    {
        SetVisible(true);
        return;
    }
    if (Transform* root = go->QueryComponent<Transform>())
        m_CullingRenderers.Watch(*root, &Animator::OnRendererEvent, this);
    SetVisible(m_CullingRenderers.AnyVisible());
}

void Animator::ReleaseRenderers()
{
    m_CullingRenderers.Release(&Animator::OnRendererEvent, this);
}

void Animator::OnRendererEvent(void* userData, void* sender, int kind)
{
    Animator& self = *static_cast<Animator*>(userData);
    if (kind == 0)
        self.SetVisible(true);
    else if (kind == 1)
        self.SetVisible(self.m_CullingRenderers.AnyVisible());
    else if (kind == kWillDestroyEvent)
    {
        self.m_CullingRenderers.Forget(sender);
        self.SetVisible(self.m_CullingRenderers.AnyVisible());
    }
}

void Animator::SetVisible(bool visible)
{
    const bool becameVisible = visible && !m_Visible;
    m_Visible = visible;
    if (!m_InManager)
        return;
    // Coming into view: brought up to date at once, before the frame is drawn
    // (the update too under mode 2, which ran nothing while out of view). Not
    // while one of its own passes is under way: the next frame does it.
    const TimeManager* time = GetTimeManagerPtr();
    const float delta = time == nullptr ? 0.0f : m_UpdateMode == 2 ? time->GetUnscaledDeltaTime() : time->GetDeltaTime();
    AnimatorPlayback* p = becameVisible && delta != 0.0f && m_BusyFlags == 0 ? Playback() : nullptr;
    if (p != nullptr && p->evaluates)
    {
        const bool wasForced = p->avatarWorkspace->m_ForcedUpdate;
        p->avatarWorkspace->m_ForcedUpdate = true;
        p->avatarWorkspace->m_PoseWritten = false;
        const int32_t self = GetInstanceID();
        if (m_CullingMode == 2 || wasForced)
            RunUpdatePass(delta);
        if (Object::IDToPointer(self) != this)
            return;
        RunProcessPass();
        if (Object::IDToPointer(self) != this)
            return;
    }
    ApplyCullingToOutputs();
}

void Animator::ApplyCullingToOutputs()
{
    if (!ShouldRunBehaviours())
        return;
    const bool pause = m_CullingMode == 2 && !m_Visible;
    for (const AnimatorOutputBinding& binding : m_BoundOutputs)
        if (Playable* source = binding.source.Resolve())
        {
            if (pause)
                source->Pause();
            else
                source->Play();
            source->m_Delay = 0.0;
        }
}

AnimatorOutputBinding* Animator::FindBoundOutput(AnimationPlayableOutput& output)
{
    // By handle node: an output being destroyed may have left its version behind.
    for (AnimatorOutputBinding& binding : m_BoundOutputs)
        if (binding.output.node != nullptr && binding.output.node == output.m_HandleNode)
            return &binding;
    return nullptr;
}

void Animator::BindOutput(AnimationPlayableOutput& output)
{
    if (FindBoundOutput(output) != nullptr)
        return;
    AnimatorOutputBinding binding;
    binding.output = output.GetHandle();
    Playable* source = output.GetSourcePlayable();
    binding.source = source != nullptr ? source->GetHandle() : HPlayable::Null();
    // The animator's own controller playable is on no output: its records
    // take it first, before every bound output.
    m_BoundOutputs.push_back(binding);
    // The playables it feeds are evaluated from the next frame on.
    if (output.GetAnimationSource() != nullptr)
    {
        ReleaseRuntime();
        ApplyCullingToOutputs();
    }
}

void Animator::UnbindOutput(AnimationPlayableOutput& output)
{
    AnimatorOutputBinding* binding = FindBoundOutput(output);
    if (binding == nullptr)
        return;
    m_BoundOutputs.erase(binding);
    if (output.GetAnimationSource() != nullptr)
        ReleaseRuntime();
}

void Animator::OnOutputSourceChanged(AnimationPlayableOutput& output, int)
{
    if (FindBoundOutput(output) != nullptr)
        ReleaseRuntime();
}

AnimatorPlayback* Animator::Playback()
{
    return Playback(Constant());
}

AnimatorPlayback* Animator::Playback(const gaitora::ControllerConstant* constant)
{
    // A controller whose blob was made anew (or taken away) starts over.
    if (m_Runtime != nullptr && m_Runtime->constant != constant)
        ReleaseRuntime();
    if (m_Runtime != nullptr || !HasBoundPlayables())
        return m_Runtime;
    GameObject* go = GetGameObjectPtr();
    Transform* root = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    if (root == nullptr)
        return nullptr;
    RuntimeAnimatorController& controller = *m_Controller;
    if (!m_ControllerLinks.IsLinkedTo(controller.GetLinkList()))
    {
        m_ControllerLinks.Clear();
        ObjectLinkList::Connect(m_ControllerLinks, controller.GetLinkList());
    }
    AnimatorPlayback* p = SEDGE_NEW(AnimatorPlayback, kMemAnimation)();
    // The playables keep their clips while bound: a clip that changes or goes
    // tells the animator, which binds again.
    for (const PPtr<AnimationClip>& reference : controller.GetClipList())
        if (AnimationClip* clip = reference)
        {
            clip->AddUser(*this);
            p->usedClips.push_back(clip->GetInstanceID());
        }
    p->constant = Constant();
    p->set = controller.GetAnimationSetBindings();
    if (p->set == nullptr)
    {
        const AnimationClipVector& clips = controller.GetClipList();
        p->ownSet = AnimationSetBinding::CreateFromClipPPtrs(clips.data(), uint32_t(clips.size()), p->heap);
        p->set = p->ownSet;
    }
    // An avatar asset's rig is built on this hierarchy; without one the rig is generic: an avatar of the root alone.
    Object* avatarAsset = m_Avatar;
    if (avatarAsset != nullptr && avatarAsset->Is<Avatar>())
    {
        m_AvatarLink.Connect(static_cast<Avatar*>(avatarAsset)->GetLinkList());
        p->avatar = AvatarBuilder::BuildAvatarConstant(static_cast<Avatar*>(avatarAsset), *go, p->heap);
    }
    if (p->avatar == nullptr)
        p->avatar = CreateRootAvatar(p->heap);
    if (p->avatar != nullptr)
    {
        p->avatarInput = gaitora::CreateAvatarInput(p->heap);
        p->avatarMemory = gaitora::CreateAvatarMemory(p->heap);
        p->avatarWorkspace = gaitora::CreateAvatarWorkspace(*p->avatar, p->heap);
        p->avatarOutput = gaitora::CreateAvatarOutput(*p->avatar, false, p->heap);
        if (p->avatarMemory != nullptr)
            p->avatarMemory->m_AvatarX = TransformWorldPose(*root);
        // The avatar's nodes in the scene, by path or (hierarchy optimised away) the root's children.
        p->avatarBindings = m_HasTransformHierarchy != 0 ? BindAvatarToHierarchy(*root, *p->avatar, p->heap)
                                                         : BindAvatarToExposedTransforms(*root, *p->avatar, p->heap);
    }
    if (p->set != nullptr && p->set->animationSet != nullptr && p->avatarMemory != nullptr && p->avatarWorkspace != nullptr)
        p->bindings = m_HasTransformHierarchy != 0
                          ? BindControllerToHierarchy(*p->set, *root, p->avatar, m_AllowConstantClipSamplingOptimization != 0, p->heap)
                          : BindControllerToAvatar(*p->set, *root, p->avatar, p->avatarBindings,
                                m_AllowConstantClipSamplingOptimization != 0, p->heap);
    if (p->bindings == nullptr)
    {
        SEDGE_DELETE(p, kMemAnimation);
        return nullptr;
    }
    p->writesProperties = p->bindings->floatCount != 0 || p->bindings->integerCount != 0 || p->bindings->objectReferenceCount != 0;
    p->dataSet.animator = this;
    p->dataSet.animationSet = p->set;
    p->dataSet.bindings = p->bindings;
    p->dataSet.values = p->bindings->values->values;
    p->dataSet.defaults = p->bindings->values->defaults;
    p->evaluationConstant.m_Values = p->dataSet.values;
    p->evaluationConstant.m_DefaultValues = p->dataSet.defaults;
    p->evaluationConstant.m_RootMotionIndices = {p->bindings->rootPositionIndex, p->bindings->rootRotationIndex, p->bindings->rootScaleIndex};
    p->evaluationConstant.m_HasRootMotion = p->bindings->rootPositionIndex >= 0 || p->bindings->rootRotationIndex >= 0;
    const int32_t gravity = p->set->animationSet->m_GravityWeightIndex;
    p->evaluationConstant.m_GravityWeightIndex =
        p->dataSet.defaults != nullptr && gravity >= 0 && uint32_t(gravity) < p->dataSet.defaults->m_FloatValues.count ? gravity : -1;
    // A humanoid's playables also evaluate human poses, which the avatar's steps retarget.
    p->evaluationConstant.m_Humanoid = p->avatar != nullptr && gaitora::IsHumanAvatar(*p->avatar);
    p->humanoid = p->evaluationConstant.m_Humanoid;
    p->evaluationInput.m_AvatarConstant = p->avatar;
    p->evaluationInput.m_ValueMask = gaitora::CreateValueArrayMask(p->dataSet.values, p->heap);
    p->output = gaitora::CreateAnimationNodeValues(p->dataSet.values, p->evaluationConstant.m_Humanoid, false, p->heap);
    p->evaluates = p->output != nullptr && p->evaluationInput.m_ValueMask != nullptr;
    p->values = p->output != nullptr ? p->output->m_Values : nullptr;
    if (m_KeptControllerPlayable != nullptr)
    {
        p->controller = m_KeptControllerPlayable;
        m_KeptControllerPlayable = nullptr;
        p->controller->ReplaceAnimatorController(&controller);
        p->controller->RebindStateClips();
    }
    else
        p->controller = SEDGE_NEW(AnimatorControllerPlayable, kMemAnimation)(&controller);
    m_StreamHandles.Resolve(p->dataSet);
    for (AnimatorEvaluationRecord* record : {&p->updateRecord, &p->processRecord})
    {
        record->animator = this;
        record->inputs.push_back({1.0f, p->controller, 0});
        for (const AnimatorOutputBinding& binding : m_BoundOutputs)
            if (AnimationPlayableOutput* output = binding.Resolve())
                if (AnimationPlayable* source = output->GetAnimationSource())
                    record->inputs.push_back({output->GetWeight(), source, int32_t(output->GetStreamMode())});
        record->constant = &p->evaluationConstant;
        record->input = &p->evaluationInput;
        record->output = p->output;
        record->dataSet = &p->dataSet;
    }
    p->moreInputs = p->updateRecord.inputs.size() != 1;
    p->updateRecord.avatarMemory = p->avatarMemory;
    p->updateRecord.avatarWorkspace = p->avatarWorkspace;
    p->updateRecord.avatar = p->avatar;
    p->updateRecord.avatarInput = p->avatarInput;
    p->updateRecord.avatarOutput = p->avatarOutput;
    p->updateRecord.rootMotion = &p->rootMotion;
    // The playback lasts while the controller keeps this blob (checked every frame).
    p->updateRecord.ownController = p->controller;
    p->updateRecord.ownConstant = p->constant;
    static_assert(sizeof(gaitora::ValueIndexTriple) == 3 * sizeof(int32_t), "the node table holds three indices per node");
    p->processRecord.nodeValueIndices = reinterpret_cast<const gaitora::ValueIndexTriple*>(p->bindings->values->nodeValueIndexTable);
    m_Runtime = p;
    return p;
}

const ControllerBindings* Animator::GetGenericBindings()
{
    AnimatorPlayback* p = Playback();
    return p != nullptr ? p->bindings : nullptr;
}

const AvatarTransformBindings* Animator::GetAvatarBindings()
{
    AnimatorPlayback* p = Playback();
    return p != nullptr ? p->avatarBindings : nullptr;
}

bool Animator::GetSkinBoneIndices(const uint32_t* nameIDs, uint32_t count, int32_t* indices)
{
    if (m_HasTransformHierarchy != 0)
        return false;
    AnimatorPlayback* p = Playback();
    const gaitora::Skeleton* skeleton = p != nullptr && p->avatar != nullptr ? p->avatar->m_AvatarSkeleton.Get() : nullptr;
    if (p == nullptr || GetAvatarBindings() == nullptr || skeleton == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        indices[i] = -1;
        for (uint32_t node = 0; node < skeleton->m_Count && indices[i] < 0; ++node)
            if (skeleton->m_ID.Get()[node] == nameIDs[i])
                indices[i] = int32_t(node);
        if (indices[i] < 0)
        {
            Object* avatar = m_Avatar;
            ErrorStringObject(FormatText("The input bones do not match the skeleton of the Avatar(%s).\nPlease check if the Avatar is "
                                         "generated in optimized mode, or if the Avatar is valid for the attached SkinnedMeshRenderer.",
                                  avatar != nullptr ? avatar->GetName() : "NULL"), this);
            return false;
        }
    }
    return true;
}

AnimatorSkinningPose Animator::GetSkinningPose() const
{
    AnimatorSkinningPose pose;
    const AnimatorPlayback* p = m_Runtime;
    if (p == nullptr)
        return pose;
    pose.avatar = p->avatar;
    pose.globalPose = m_HasTransformHierarchy == 0 && p->avatarBindings != nullptr ? p->avatarBindings->globalPose : nullptr;
    pose.poseWritten = p->avatarWorkspace != nullptr && p->avatarWorkspace->m_PoseWritten;
    return pose;
}

AnimatorControllerPlayable* Animator::GetControllerPlayable()
{
    AnimatorPlayback* p = Playback();
    return p != nullptr ? p->controller : nullptr;
}


int32_t Animator::TriggerSlot(uint32_t id) const
{
    const gaitora::ControllerConstant* constant = Constant();
    if (constant == nullptr || id == 0 || constant->m_Values.IsNull())
        return -1;
    for (const gaitora::ValueConstant& value : constant->m_Values->m_ValueArray)
        if (value.m_ID == id && value.m_Type == gaitora::kTriggerType)
            return int32_t(value.m_Index);
    return -1;
}

namespace
{
gaitora::ValueArray* ParametersOf(AnimatorPlayback* p)
{
    return p != nullptr && p->controller != nullptr ? p->controller->GetParameters() : nullptr;
}
}

namespace
{
// The controller playables the animator's parameter calls reach, in order: its
// own first, then those of the outputs bound to it (a graph a script made). False
// when it has neither a controller of its own nor a bound output with a source.
bool CollectControllers(Animator& animator, dynamic_array<AnimatorControllerPlayable*>& controllers)
{
    bool bound = animator.HasBoundPlayables();
    AnimatorControllerPlayable* own = bound ? animator.GetControllerPlayable() : nullptr;
    if (own != nullptr)
        controllers.push_back(own);
    for (const AnimatorOutputBinding& binding : animator.GetBoundOutputs())
        if (AnimationPlayableOutput* output = binding.Resolve())
            if (AnimationPlayable* source = output->GetAnimationSource())
            {
                bound = true;
                dynamic_array<AnimatorControllerPlayable*> found(kMemTempAlloc);
                source->CollectControllerPlayables(found);
                for (AnimatorControllerPlayable* controller : found)
                    if (std::find(controllers.begin(), controllers.end(), controller) == controllers.end())
                        controllers.push_back(controller);
            }
    return bound;
}

// Gets and queries ask the first controller; the statuses say why not.
template<class F>
int32_t WithController(Animator& animator, F&& f)
{
    dynamic_array<AnimatorControllerPlayable*> controllers(kMemTempAlloc);
    if (!CollectControllers(animator, controllers))
        return Animator::kNoBoundOutput;
    return controllers.empty() ? int32_t(Animator::kNothingDone) : f(*controllers[0]);
}

// A change reaches every controller, even past a failure, so that several
// controllers driving one animator stay in step; the statuses are or-ed.
template<class F>
int32_t WithEveryController(Animator& animator, F&& f)
{
    dynamic_array<AnimatorControllerPlayable*> controllers(kMemTempAlloc);
    if (!CollectControllers(animator, controllers))
        return Animator::kNoBoundOutput;
    int32_t status = Animator::kNothingDone;
    for (AnimatorControllerPlayable* controller : controllers)
        status |= f(*controller);
    return status;
}
}

int32_t Animator::SetFloat(uint32_t id, float value)
{
    return WithEveryController(*this, [&](AnimatorControllerPlayable& c) { return c.SetFloat(id, value); });
}

int32_t Animator::SetInteger(uint32_t id, int32_t value)
{
    return WithEveryController(*this, [&](AnimatorControllerPlayable& c) { return c.SetInteger(id, value); });
}

int32_t Animator::SetBool(uint32_t id, bool value)
{
    return WithEveryController(*this, [&](AnimatorControllerPlayable& c) { return c.SetBool(id, value); });
}

int32_t Animator::GetFloat(uint32_t id, float& value)
{
    value = 0.0f;
    const int32_t status = WithController(*this, [&](AnimatorControllerPlayable& c) { return c.GetFloat(id, value); });
    return status == kNothingDone ? int32_t(kNoBoundOutput) : status;
}

int32_t Animator::GetInteger(uint32_t id, int32_t& value)
{
    value = 0;
    const int32_t status = WithController(*this, [&](AnimatorControllerPlayable& c) { return c.GetInteger(id, value); });
    return status == kNothingDone ? int32_t(kNoBoundOutput) : status;
}

int32_t Animator::GetBool(uint32_t id, bool& value)
{
    value = false;
    const int32_t status = WithController(*this, [&](AnimatorControllerPlayable& c) { return c.GetBool(id, value); });
    return status == kNothingDone ? int32_t(kNoBoundOutput) : status;
}

float Animator::GetLayerWeight(int32_t layer)
{
    float weight = -1.0f;
    WithController(*this, [&](AnimatorControllerPlayable& c) {
        weight = c.GetLayerWeight(layer);
        return int32_t(kSucceeded);
    });
    return weight;
}

void Animator::SetLayerWeight(int32_t layer, float weight)
{
    WithEveryController(*this, [&](AnimatorControllerPlayable& c) {
        c.SetLayerWeight(layer, weight);
        return int32_t(kSucceeded);
    });
}

bool Animator::IsInTransition(int32_t layer)
{
    AnimatorControllerPlayable* controller = HasBoundPlayables() ? GetControllerPlayable() : nullptr;
    return controller != nullptr && controller->IsInTransition(layer);
}

bool Animator::GetAnimatorStateInfo(int32_t layer, int32_t which, AnimatorStateInfo& info)
{
    AnimatorControllerPlayable* controller = HasBoundPlayables() ? GetControllerPlayable() : nullptr;
    return controller != nullptr && controller->GetAnimatorStateInfo(layer, which, info);
}

bool Animator::GetAnimatorTransitionInfo(int32_t layer, AnimatorTransitionInfo& info)
{
    AnimatorControllerPlayable* controller = HasBoundPlayables() ? GetControllerPlayable() : nullptr;
    return controller != nullptr && controller->GetAnimatorTransitionInfo(layer, info);
}

void Animator::Play(uint32_t stateHash, int32_t layer, float normalizedTime)
{
    if (AnimatorControllerPlayable* controller = HasBoundPlayables() ? GetControllerPlayable() : nullptr)
        controller->GotoState(layer, stateHash, normalizedTime, 0.0f, 0.0f);
}

int32_t Animator::SetTrigger(uint32_t id)
{
    return SetBool(id, true);
}

int32_t Animator::ResetTrigger(uint32_t id)
{
    return SetBool(id, false);
}

bool Animator::IsTriggerSet(uint32_t id) const
{
    const int32_t slot = TriggerSlot(id);
    const gaitora::ValueArray* parameters = ParametersOf(m_Runtime);
    return slot >= 0 && parameters != nullptr && uint32_t(slot) < parameters->m_BoolValues.count &&
           parameters->m_BoolValues[size_t(slot)] != 0;
}

void Animator::ReportParameterStatus(int32_t status, const char* parameter) const
{
    if (status == kParameterMissing)
        WarningStringObject(FormatText("Parameter '%s' does not exist.", parameter), this);
    else if (status == kParameterTypeMismatch)
        WarningStringObject(FormatText("Parameter type '%s' does not match.", parameter), this);
    else if (status == kControlledByCurve)
        WarningStringObject(FormatText("Parameter '%s' is controlled by a curve.", parameter), this);
}

uint32_t Animator::GetCurrentStateNameHash() const
{
    const gaitora::StateMachineConstant* machine = StateMachine();
    if (machine == nullptr || m_StateIndex < 0 || uint32_t(m_StateIndex) >= machine->m_StateConstantArray.count)
        return 0;
    return machine->m_StateConstantArray[size_t(m_StateIndex)]->m_NameID;
}

float Animator::GetCurrentStateTime() const
{
    AnimatorStateInfo info;
    if (m_Runtime == nullptr || m_Runtime->controller == nullptr || m_StateIndex < 0 ||
        !m_Runtime->controller->GetAnimatorStateInfo(0, 0, info))
        return 0.0f;
    return info.m_NormalizedTime;
}

namespace
{
// Delivers a clip's events as messages to the animator's game object and ends
// the scan when a receiver took away what the animator was playing.
class AnimatorMessageReceiver final : public AnimatorEventReceiver
{
public:
    AnimatorMessageReceiver(Animator& animator, const AnimationClip& clip, const int32_t& stateIndex,
        const PPtr<RuntimeAnimatorController>& controller, uint32_t& busyFlags, float weight)
        : m_Animator(animator), m_Self(animator.GetInstanceID()), m_Clip(clip), m_ClipID(clip.GetInstanceID()),
          m_CurrentState(stateIndex), m_StateIndex(stateIndex), m_Controller(controller),
          m_ControllerID(controller.GetInstanceID()), m_BusyFlags(busyFlags)
    {
        m_ClipInfo.m_ClipInstanceID = m_ClipID;
        m_ClipInfo.m_Weight = weight;
    }
    bool FireAnimationEvent(const AnimationEvent& event, const AnimatorEventScan&) override
    {
        // The state the event's clip plays in, as the base layer reports it.
        AnimatorStateInfo info;
        m_Animator.GetAnimatorStateInfo(0, 0, info);
        m_BusyFlags |= Animator::kFiringEvents;
        if (!AnimationEventDelivery::Fire(event, m_Animator, nullptr, &info, &m_ClipInfo))
        {
            m_BusyFlags &= ~uint32_t(Animator::kFiringEvents);
            return false;
        }
        if (Object::IDToPointer(m_Self) != &m_Animator)
            return false;
        m_BusyFlags &= ~uint32_t(Animator::kFiringEvents);
        return Object::IDToPointer(m_ClipID) == &m_Clip && m_Animator.IsAddedToManagers() &&
               m_Controller.GetInstanceID() == m_ControllerID && m_CurrentState == m_StateIndex &&
               m_Animator.HasBoundPlayables();
    }
private:
    Animator& m_Animator;
    int32_t m_Self;
    const AnimationClip& m_Clip;
    int32_t m_ClipID;
    // The animator's state as it changes, and the one the scan began in.
    const int32_t& m_CurrentState;
    int32_t m_StateIndex;
    const PPtr<RuntimeAnimatorController>& m_Controller;
    int32_t m_ControllerID;
    uint32_t& m_BusyFlags;
    AnimatorClipInfo m_ClipInfo;
};
}

bool Animator::FireEvents(const AnimationClip& clip, float from, float to, bool loop, float weight, bool fireAtPassStart)
{
    if (clip.GetEvents().empty())
        return true;
    AnimatorEventScan scan;
    scan.from = from;
    scan.to = to;
    scan.loop = loop;
    // An event at a pass's start fires as that pass begins (unless the window
    // stops on that boundary: the pass does not begin).
    scan.fireEventsAtZeroOnLastPass = fireAtPassStart;
    AnimatorMessageReceiver receiver(*this, clip, m_StateIndex, m_Controller, m_BusyFlags, weight);
    return clip.FireAnimatorEvents(scan, receiver);
}

void Animator::FireCollectedEvents()
{
    AnimatorPlayback* p = m_Runtime;
    if (p == nullptr || p->events.empty())
        return;
    ++s_ScriptCallouts;
    // The receivers may take the playback away: the list is taken first.
    dynamic_array<AnimationEventSource> events(p->events, kMemTempAlloc);
    p->events.clear();
    const int32_t self = GetInstanceID();
    for (const AnimationEventSource& source : events)
    {
        if (Object::IDToPointer(self) != this || m_Runtime != p)
            return;
        AnimationClipPlayable& playable = static_cast<AnimationClipPlayable&>(*source.playable);
        AnimationClip* clip = playable.GetAnimationClip();
        if (clip == nullptr)
            continue;
        // A clip that does not loop fires its events once; the leaf's cycle offset moves the window.
        const float offset = playable.GetCycleOffsetTime();
        if (!playable.m_Loop && !playable.m_Entered && playable.m_PreviousTime + offset >= clip->GetLength())
            continue;
        if (!FireEvents(*clip, source.from, source.to, playable.m_Loop, source.weight, source.fire))
            return;
    }
}

bool Animator::BeginUpdatePass(float deltaTime)
{
    if ((m_BusyFlags & kFiringEvents) != 0)
        return false;
    AnimatorPlayback* const before = m_Runtime;
    const int32_t controllerID = m_Controller.GetInstanceID();
    if (s_ConstantLookup.id != controllerID || s_ConstantLookup.callouts != s_ScriptCallouts)
        s_ConstantLookup = {controllerID, s_ScriptCallouts, Constant()};
    AnimatorPlayback* p = Playback(s_ConstantLookup.constant);
    if (p != before)
        ++s_ScriptCallouts;
    if (p == nullptr || !p->evaluates)
        return false;
    // Out of view under mode 2 nothing runs, but for the catch-up on coming into view.
    if (m_CullingMode == 2 && !m_Visible && !p->avatarWorkspace->m_ForcedUpdate)
        return false;
    p->updateReady = false;
    StoreIfChanged(p->deltaTime, std::isfinite(deltaTime) && deltaTime > 0.0f ? deltaTime : 0.0f);
    // A lone controller that stepped on a worker last frame, with no root
    // motion then or now (it reads the scene's pose here), has the rest of
    // its preparation read in its job: the main thread's share of the pass
    // is what bounds the batch on many workers.
    StoreIfChanged(p->preparesInJob, p == before && p->root != nullptr && p->rootMotionUsed == 0 && m_ApplyRootMotion == 0 &&
                                         !p->moreInputs && !p->flagsSetHere && m_RetiredRuntime == nullptr);
    if (p->preparesInJob)
    {
        p->updateReady = true;
        return true;
    }
    return FinishUpdatePreparation(*p);
}

bool Animator::FinishUpdatePreparationInJob(AnimatorPlayback& p)
{
    // What needs the main thread (a new root, a script that now takes the
    // root motion, the hierarchy's jobs completed, bindings made, state
    // machines stepped there) leaves the whole preparation to it, after the
    // jobs: none of it calls a script unless the controller stepped there
    // before, which keeps it off this path. The object and its scripts'
    // method tables are only read here, while the main thread waits.
    GameObject& go = GetGameObject();
    if (go.QueryComponent<Transform>() != p.root || go.WillHandleMessage(kAnimatorMoveMessage))
        return false;
    const TransformAccess access = p.root->PeekTransformAccess();
    if (HierarchyJobsPending(access) || p.controller->BindingsPending() || p.controller->StepsOnMainThread())
        return false;
    StoreIfChanged(p.access, access);
    return true;
}

bool Animator::FinishUpdatePreparation(AnimatorPlayback& playback)
{
    AnimatorPlayback* const p = &playback;
    AnimatorEvaluationRecord& record = p->updateRecord;
    StoreIfChanged(p->root, GetGameObject().QueryComponent<Transform>());
    StoreIfChanged(p->scriptMovesRoot, GetGameObject().WillHandleMessage(kAnimatorMoveMessage));
    StoreIfChanged(p->rootMotionUsed, uint8_t(m_ApplyRootMotion != 0 || p->scriptMovesRoot ? 1 : 0));
    if (p->root != nullptr)
    {
        StoreIfChanged(p->access, CompletedAccess(*p->root));
        // The root's pose this frame, as the scene has it, for its root motion.
        if (p->rootMotionUsed != 0)
        {
            p->avatarWorkspace->m_AvatarX = TransformWorldPose(*p->root);
            p->avatarMemory->m_AvatarX = p->avatarWorkspace->m_AvatarX;
        }
    }
    // Bindings are made here, not in the jobs: a clip builds its runtime form once.
    if (p->controller->BindingsPending())
    {
        ++s_ScriptCallouts;
        p->controller->PrepareBindings(p->dataSet);
    }
    for (size_t i = 1; p->moreInputs && i < record.inputs.size(); ++i)
        if (AnimationPlayable* source = record.inputs[i].playable)
            if (source->BindingsPending())
            {
                ++s_ScriptCallouts;
                source->PrepareBindings(p->dataSet);
            }
    m_StreamHandles.RefreshTransformAccesses();
    // Behaviours may be told of sub-state machines as the state machine steps,
    // and a controller that is not multi-threaded keeps off the workers: those
    // controllers step here, on the main thread. A lone controller of neither
    // kind has nothing to step here.
    const bool mainThread = p->moreInputs || p->controller->StepsOnMainThread() || m_RetiredRuntime != nullptr;
    // The frame's avatar flags are set in the job, unless the state machines
    // step here first: they see them, and a behaviour's change of root
    // motion waits for the next frame.
    StoreIfChanged(p->flagsSetHere, mainThread);
    if (mainThread)
    {
        record.deltaTime = p->deltaTime;
        record.transformAccess = p->access;
        record.ownControllerID = m_Controller.GetInstanceID();
        p->avatarWorkspace->m_PoseWritten = false;
        p->evaluationInput.m_RootMotionUsed = p->rootMotionUsed;
    }
    if (mainThread && (!SendStateMessages([&] { AnimatorEvaluation::UpdateStateMachines(record, true); }) || m_Runtime != p))
        return false;
    p->updateReady = true;
    return true;
}

void Animator::UpdatePassJob()
{
    AnimatorPlayback* p = m_Runtime;
    p->updateRecord.deltaTime = p->deltaTime;
    p->updateRecord.transformAccess = p->access;
    p->updateRecord.ownControllerID = m_Controller.GetInstanceID();
    if (!p->flagsSetHere)
    {
        p->avatarWorkspace->m_PoseWritten = false;
        p->evaluationInput.m_RootMotionUsed = p->rootMotionUsed;
    }
    // The avatar's step is read by the passes alone: set here, off the main thread.
    p->avatarInput->m_DeltaTime = p->updateRecord.deltaTime;
    gaitora::UpdateAvatarFirstFrame(*p->avatarMemory, p->updateRecord.deltaTime);
    AnimatorEvaluation::UpdatePass(*this, p->updateRecord);
    p->controller->AnticipateFlatEvaluation();
    // The clips whose events the states may have passed, gathered here off
    // the main thread (a read of the playables and clips); fired at the end.
    p->events.clear();
    p->controller->CollectAnimationEvents(p->events, 1.0f);
    // What the pass's end needs of the controller, read while its records are in the cache.
    p->controller->CompleteFirstEvaluation();
    p->stateIndex = p->controller->GetCurrentStateIndex(0);
    p->messagesPending = !p->events.empty() || p->controller->HasStateMachineBehaviours();
    PrepareProcessPass(*p);
}

void Animator::PrepareProcessPass(AnimatorPlayback& p) const
{
    // As BeginProcessPass finds them, with the root and its access that this
    // frame's update preparation took.
    p.processPrepared = p.values != nullptr && p.root != nullptr && p.stateIndex >= 0 && !p.controller->BindingsPending();
    p.preparedHierarchy = !p.humanoid && m_HasTransformHierarchy != 0 && p.bindings != nullptr ? p.access.hierarchy : nullptr;
    p.preparedReadsScene = p.moreInputs || !m_StreamHandles.m_TransformSceneHandles.empty() || !m_StreamHandles.m_PropertySceneHandles.empty();
    p.preparedHumanoid = p.humanoid;
    p.preparedGlobalPose = m_HasTransformHierarchy == 0 && p.avatarBindings != nullptr;
    p.preparedProperties = p.writesProperties;
}

namespace
{
// The update job's preparation of the process pass taken, noted on the main
// thread's line and in the batch's note.
// What the process pass's jobs need of a prepared playback.
Animator::ProcessNote NoteOf(const AnimatorPlayback& p)
{
    return {p.writeHierarchy, p.readsScene, false};
}

void TakeProcessPreparation(AnimatorPlayback& p, uint64_t serial, Animator::ProcessNote& note)
{
    p.writeHierarchy = p.preparedHierarchy;
    p.readsScene = p.preparedReadsScene;
    p.humanoidEnd = p.preparedHumanoid;
    p.globalPoseEnd = p.preparedGlobalPose;
    p.propertiesEnd = p.preparedProperties;
    p.preparedUpdate = serial;
    p.processReady = true;
    note = NoteOf(p);
}
}

bool Animator::EndUpdatePass(uint64_t serial, ProcessNote& note)
{
    AnimatorPlayback* p = m_Runtime;
    if (p == nullptr || !p->updateReady)
        return false;
    p->updateReady = false;
    // The job's preparation of the process pass, noted on the main thread's
    // line while this line and the results are in the cache; it is taken only
    // when no script has run when the process pass comes (RunProcessPasses).
    // Out of view the process pass is skipped.
    const bool culled = Culled();
    const bool prepared = p->processPrepared && !culled;
    if (culled && p->deltaTime != 0.0f)
        p->avatarWorkspace->m_ForcedUpdate = false;
    if (prepared)
        TakeProcessPreparation(*p, serial, note);
    if (p->scriptMovesRoot)
    {
        // The script moves the object by the motion it reads; the system applies none.
        const int32_t self = GetInstanceID();
        ++s_ScriptCallouts;
        MessageData none;
        if (!SendStateMessages([&] { GetGameObject().SendMessageAny(kAnimatorMoveMessage, none); }) || Object::IDToPointer(self) != this ||
            m_Runtime != p)
            return prepared;
    }
    else if (m_ApplyRootMotion != 0 && p->root != nullptr)
        SendBuiltinRootMotion(*p->root, p->rootMotion);
    // The jobs read the animator's line: it is written only on a change of state.
    StoreIfChanged(m_StateIndex, p->stateIndex);
    if (!p->messagesPending)
        return prepared;
    // An event's receiver may destroy the animator: nothing of it is read after that.
    const int32_t self = GetInstanceID();
    FireCollectedEvents();
    if (Object::IDToPointer(self) != this)
        return prepared;
    // Then the behaviours hear of the states entered, updated and left, and of the move.
    for (uint32_t mask : {uint32_t(kStateMessageEnter | kStateMessageExit | kStateMessageUpdate), uint32_t(kStateMessageMove)})
    {
        if (Object::IDToPointer(self) != this || m_Runtime != p || !p->controller->HasStateMachineBehaviours())
            return prepared;
        if (!SendStateMessages([&] { p->controller->FireBehaviourMessages(mask, -1); }))
            return prepared;
    }
    return prepared;
}

bool Animator::EndUpdatePassInJob(AnimatorPlayback& p, uint64_t serial, ProcessNote& note)
{
    // As EndUpdatePass takes the preparation when it has nothing else to do.
    if (!p.updateReady || !p.processPrepared || p.messagesPending || p.scriptMovesRoot || m_ApplyRootMotion != 0 || Culled())
        return false;
    p.updateReady = false;
    TakeProcessPreparation(p, serial, note);
    note.endedInJob = true;
    StoreIfChanged(m_StateIndex, p.stateIndex);
    return true;
}

namespace
{
// A generic animator's transform writes: its hierarchy and its place in the batch.
struct HierarchyWrite
{
    TransformHierarchy* hierarchy;
    uint32_t index;
};

// `work(i, ahead)` for each i below `count`; the thread runs items i + 1 to
// i + ahead next and no other thread runs them: it holds a few of its lane's
// items claimed, so the work may read theirs ahead. Each thread has a lane of
// consecutive items, the same every pass, so that an animator's records stay
// in the cache of the processor that last worked on them (moving them between
// processors costs more than the work); it takes its lane's items from the
// front one at a time. A thread done with its own takes single items from the back of the
// lane with most left: an item run elsewhere takes two to four times as long,
// so stealing whole runs made the frame wait for them, and the last few items
// of a lane whose thread is at work are left to it. A lane whose thread has not
// started it (late, or busy elsewhere) is emptied by the others.
template<class Work>
void RunBatchedJobs(uint32_t count, const Work& work)
{
    if (count == 0)
        return;
    enum : uint32_t { kMaxLanes = 129, kLeftToOwner = 2, kHeld = 3 };
    // The items left of a lane: front in the low half, end in the high one.
    struct alignas(64) Lane
    {
        std::atomic<uint64_t> range;
        uint32_t first;
    };
    struct Lanes
    {
        const Work* work;
        uint32_t count;
        Lane lane[kMaxLanes];
    };
    const auto pack = [](uint32_t front, uint32_t end) { return uint64_t(front) | (uint64_t(end) << 32); };
    Lanes lanes;
    lanes.work = &work;
    lanes.count = std::min<uint32_t>({uint32_t(GetJobWorkerCount() + 1), kMaxLanes, count});
    for (uint32_t l = 0; l < lanes.count; ++l)
    {
        lanes.lane[l].first = uint32_t(uint64_t(count) * l / lanes.count);
        lanes.lane[l].range.store(pack(lanes.lane[l].first, uint32_t(uint64_t(count) * (l + 1) / lanes.count)),
            std::memory_order_relaxed);
    }
    JobFence fence;
    // A job for each lane; each job works its thread's lane, then helps.
    ScheduleJobForEach(fence, [](void* user, unsigned) {
        Lanes& r = *static_cast<Lanes*>(user);
        const uint32_t own = uint32_t(GetJobWorkerIndex() + 1) % r.count;
        std::atomic<uint64_t>& mine = r.lane[own].range;
        // Claimed and not yet run, in order (two threads may share a lane
        // when there are fewer items than threads).
        uint32_t held[kHeld];
        uint32_t heldCount = 0;
        for (;;)
        {
            uint64_t range = mine.load(std::memory_order_relaxed);
            while (heldCount < kHeld && uint32_t(range) < uint32_t(range >> 32))
                if (mine.compare_exchange_weak(range, range + 1, std::memory_order_relaxed))
                {
                    held[heldCount++] = uint32_t(range);
                    range = range + 1;
                }
            if (heldCount == 0)
                break;
            uint32_t ahead = 0;
            while (ahead + 1 < heldCount && held[ahead + 1] == held[0] + ahead + 1)
                ++ahead;
            const uint32_t item = held[0];
            for (uint32_t k = 1; k < heldCount; ++k)
                held[k - 1] = held[k];
            --heldCount;
            (*r.work)(item, ahead);
        }
        for (;;)
        {
            uint32_t victim = r.count;
            uint64_t most = 0;
            for (uint32_t k = 1; k < r.count; ++k)
            {
                const uint32_t l = (own + k) % r.count;
                const uint64_t other = r.lane[l].range.load(std::memory_order_relaxed);
                const uint32_t front = uint32_t(other), end = uint32_t(other >> 32);
                const uint32_t left = end > front ? end - front : 0;
                // A lane not started comes first, whole.
                const uint64_t worth = front == r.lane[l].first ? uint64_t(left) << 32 : left > kLeftToOwner ? left - kLeftToOwner : 0;
                if (worth > most)
                {
                    most = worth;
                    victim = l;
                }
            }
            if (victim == r.count)
                return;
            std::atomic<uint64_t>& theirs = r.lane[victim].range;
            uint64_t other = theirs.load(std::memory_order_relaxed);
            while (uint32_t(other) < uint32_t(other >> 32))
                if (theirs.compare_exchange_weak(other, other - (uint64_t(1) << 32), std::memory_order_relaxed))
                {
                    (*r.work)(uint32_t(other >> 32) - 1, 0u);
                    break;
                }
        }
    }, &lanes, lanes.count, nullptr, JobQueue::kImmediateMode | JobQueue::kSpreadFlag);
    CompleteJobFence(fence);
}

// Whether two of the writes name one hierarchy.
bool HasSharedHierarchy(const HierarchyWrite* writes, uint32_t count)
{
    if (count < 2)
        return false;
    core::hash_set<const TransformHierarchy*> seen(kMemTempAlloc);
    seen.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        if (!seen.insert(writes[i].hierarchy).second)
            return true;
    return false;
}
}

void Animator::PrefetchAhead(Animator* const* animators, size_t count, size_t i, PassHalf half)
{
    // Three steps, each reading what the one before asked for, and only the
    // lines the half reads: the misses are many and the processor can have
    // only so many under way.
    const bool begin = half == PassHalf::kBeginUpdate || half == PassHalf::kBeginProcess;
    if (const Animator* a = i + 12 < count ? animators[i + 12] : nullptr)
    {
        // The object's first line (its game object and identifier), its state.
        __builtin_prefetch(a);
        __builtin_prefetch(&a->m_Runtime);
        __builtin_prefetch(&a->m_BusyFlags);
        if (half == PassHalf::kBeginProcess)
            __builtin_prefetch(&a->m_StreamHandles);
    }
    if (const Animator* a = i + 8 < count ? animators[i + 8] : nullptr)
        if (const AnimatorPlayback* p = a->m_Runtime)
        {
            // At the beginnings the lines read by both sides, the main
            // thread's own and the root's object; at the ends the main
            // thread's own and the jobs' results.
            const char* lines = reinterpret_cast<const char*>(p);
            if (begin)
            {
                __builtin_prefetch(lines);
                __builtin_prefetch(lines + 64);
                __builtin_prefetch(a->GetGameObjectPtr());
            }
            __builtin_prefetch(lines + 128);
            if (!begin)
                __builtin_prefetch(lines + 192);
        }
    if (half == PassHalf::kEndProcess)
    {
        // The hierarchy a write job changed, which the end queues for dispatch.
        if (const Animator* a = i + 4 < count ? animators[i + 4] : nullptr)
            if (const AnimatorPlayback* p = a->m_Runtime)
                if (p->transformsChanged && p->writeHierarchy != nullptr)
                    __builtin_prefetch(&p->writeHierarchy->changeDispatchIndex);
        return;
    }
    if (half == PassHalf::kEndUpdate)
        return;
    // Not for the preparations the update jobs read.
    if (const Animator* a = i + 4 < count ? animators[i + 4] : nullptr)
        if (const AnimatorPlayback* p = a->m_Runtime; p != nullptr && !(half == PassHalf::kBeginUpdate && p->preparesInJob))
        {
            // The object's components, which the beginnings look through.
            if (const GameObject* go = a->GetGameObjectPtr())
                __builtin_prefetch(go->GetComponentContainer().data());
            // The controller's binding marks, flags and behaviours, and the
            // root's access (which ends past its first line).
            for (int line = 0; line < 4; ++line)
                __builtin_prefetch(reinterpret_cast<const char*>(p->controller) + 64 * line);
            __builtin_prefetch(p->root);
            __builtin_prefetch(reinterpret_cast<const char*>(p->root) + 64);
            __builtin_prefetch(p->access.hierarchy);
        }
}

namespace
{
void PrefetchLines(const void* p, size_t bytes, bool write = false)
{
    for (size_t offset = 0; offset < bytes; offset += 64)
        if (write)
            __builtin_prefetch(static_cast<const char*>(p) + offset, 1);
        else
            __builtin_prefetch(static_cast<const char*>(p) + offset);
}

// What the process job writes: the output's values, then the transforms
// through the bindings, in the root's hierarchy.
void PrefetchProcessTargets(const AnimatorPlayback& p)
{
    if (const gaitora::AnimationNodeValues* out = p.output)
    {
        PrefetchLines(out->m_Values, 256, true);
        PrefetchLines(out->m_Mask, 128, true);
    }
    PrefetchLines(p.evaluationInput.m_ValueMask, 128);
    const ControllerBindings* b = p.bindings;
    if (b == nullptr)
        return;
    PrefetchLines(b->transformWrites, sizeof(TransformWrite) * size_t(b->transformCount));
    // The bound transforms usually take the hierarchy's first slots.
    if (const TransformHierarchy* h = p.access.hierarchy)
    {
        const size_t n = std::min<size_t>(h->capacity, size_t(b->transformCount) + 1);
        PrefetchLines(h->localTransforms, sizeof(TransformTRS) * n, true);
        PrefetchLines(h->transforms, sizeof(Transform*) * n);
        PrefetchLines(h->systemChanged, sizeof(uint64_t) * n, true);
        PrefetchLines(h->systemInterested, sizeof(uint64_t) * n);
        PrefetchLines(h->deepChildCount, sizeof(uint32_t) * n);
    }
}
}

void Animator::PrefetchJobAhead(Animator* const* animators, size_t count, size_t i, uint32_t ahead, bool process)
{
    // A job's animator reads some hundred lines spread over its records; the
    // jobs of the next few ask for them step by step, each step reading what
    // the one before asked for, so that they arrive while this one runs. The
    // first steps read only what the main thread writes; the controller's
    // records, which jobs write, are read only for the items this thread
    // holds (`ahead`), which no other job runs meanwhile.
    if (i + 6 < count)
        __builtin_prefetch(&animators[i + 6]->m_Runtime);
    if (i + 5 < count)
        if (const AnimatorPlayback* p = animators[i + 5]->m_Runtime)
        {
            // The playback's first lines and the pass's own record; the root
            // motion results, read with root motion only, are asked for below.
            PrefetchLines(p, size_t(reinterpret_cast<const char*>(&p->rootMotion) - reinterpret_cast<const char*>(p)));
            PrefetchLines(process ? &p->processRecord : &p->updateRecord, sizeof(AnimatorEvaluationRecord));
        }
    if (i + 4 < count)
        if (const AnimatorPlayback* p = animators[i + 4]->m_Runtime)
        {
            PrefetchLines(p->controller, p->controller->FrameBytes(p->rootMotionUsed != 0));
            PrefetchLines(p->output, 64, true);
            if (p->rootMotionUsed != 0)
                PrefetchLines(&p->rootMotion, sizeof(AnimatorRootMotionResults), !process);
            if (process)
            {
                PrefetchLines(p->processRecord.inputs.data(), 64);
                PrefetchLines(p->bindings, 64);
                PrefetchLines(p->access.hierarchy, sizeof(TransformHierarchy));
                PrefetchLines(p->evaluationInput.m_ValueMask, 64);
            }
            else
            {
                // The object and the root's access, for a preparation left to the job.
                if (p->preparesInJob)
                {
                    __builtin_prefetch(animators[i + 4]->GetGameObjectPtr());
                    PrefetchLines(p->root, 128);
                }
                // The avatar's per-frame fields and the pass's lists, written every frame.
                PrefetchLines(p->updateRecord.inputs.data(), 64);
                PrefetchLines(&p->avatarInput->m_DeltaTime, 4, true);
                PrefetchLines(&p->avatarMemory->m_FirstEval, 1, true);
                PrefetchLines(&p->avatarWorkspace->m_PoseWritten, 1, true);
            }
        }
    if (i + 3 < count && process)
        if (const AnimatorPlayback* p = animators[i + 3]->m_Runtime)
            PrefetchProcessTargets(*p);
    // The object's components, and its root's hierarchy's jobs, which a preparation
    // left to the job looks through. The hierarchy is the root's as it stands (the
    // main thread alone writes it), not the playback's noted one: that is the job's
    // to write, and the one of the frame before when the root has moved since.
    if (i + 3 < count && !process)
        if (const AnimatorPlayback* p = animators[i + 3]->m_Runtime; p != nullptr && p->preparesInJob)
        {
            if (const GameObject* go = animators[i + 3]->GetGameObjectPtr())
                __builtin_prefetch(go->GetComponentContainer().data());
            if (p->root != nullptr)
                if (const TransformHierarchy* h = p->root->PeekTransformAccess().hierarchy)
                    __builtin_prefetch(&h->fence);
        }
    if (ahead >= 2)
        if (const AnimatorPlayback* p = animators[i + 2]->m_Runtime; p != nullptr && p->controller != nullptr)
            p->controller->PrefetchRecords();
    if (ahead >= 1)
        if (const AnimatorPlayback* p = animators[i + 1]->m_Runtime; p != nullptr && p->controller != nullptr)
        {
            p->controller->PrefetchRecordTargets();
            // The job's own list (it grows it).
            if (!process)
                PrefetchLines(p->events.data(), 64, true);
        }
}

namespace
{
AnimatorPassTimes* s_PassTimes = nullptr;

// The time since the last mark goes to a phase, when times are kept.
class PassClock
{
public:
    PassClock() : m_Last(s_PassTimes != nullptr ? Now() : 0) {}
    void Mark(AnimatorPassTimes::Phase phase)
    {
        if (s_PassTimes == nullptr)
            return;
        const uint64_t now = Now();
        s_PassTimes->ns[phase] += now - m_Last;
        m_Last = now;
    }

private:
    static uint64_t Now()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    }
    uint64_t m_Last;
};
}

void SetAnimatorPassTimes(AnimatorPassTimes* times)
{
    s_PassTimes = times;
}

namespace
{
// The last update batch whose every animator took its job's preparation of
// the process pass (serial 0: none): the animators and their identifiers in
// batch order, for that batch's process pass. The passes' lists are swapped
// in and out of it: each frame reuses its storage.
struct PreparedBatch
{
    uint64_t serial = 0;
    uint64_t releases = 0;
    dynamic_array<Animator*> animators{kMemAnimation};
    dynamic_array<int32_t> ids{MemLabelId(kMemAnimation)};
    dynamic_array<Animator::ProcessNote> notes{kMemAnimation};
    // The hierarchies of the last process batch's write jobs, in order, and
    // whether two were one: a batch writing the same ones needs no new look.
    dynamic_array<TransformHierarchy*> written{kMemAnimation};
    bool writtenShared = false;

    void Swap(dynamic_array<Animator*>& ready, dynamic_array<int32_t>& readyIds, dynamic_array<Animator::ProcessNote>& readyNotes)
    {
        ready.swap(animators);
        readyIds.swap(ids);
        readyNotes.swap(notes);
    }
    // Empty lists for a pass in the batch's storage; nothing stays noted.
    void Lend(dynamic_array<Animator*>& ready, dynamic_array<int32_t>& readyIds, dynamic_array<Animator::ProcessNote>& readyNotes)
    {
        serial = 0;
        Swap(ready, readyIds, readyNotes);
        ready.clear();
        readyIds.clear();
        readyNotes.clear();
    }
    // An update batch's lists become the batch, noted under `noted` (0: none).
    void Note(dynamic_array<Animator*>& ready, dynamic_array<int32_t>& readyIds, dynamic_array<Animator::ProcessNote>& readyNotes,
        uint64_t noted, uint64_t playbackReleases)
    {
        Swap(ready, readyIds, readyNotes);
        serial = noted;
        releases = playbackReleases;
    }
    // A process batch's storage back, unless an update batch run meanwhile
    // (by a script's call) noted its own.
    void Return(dynamic_array<Animator*>& ready, dynamic_array<int32_t>& readyIds, dynamic_array<Animator::ProcessNote>& readyNotes)
    {
        if (serial != 0)
            return;
        Swap(ready, readyIds, readyNotes);
    }
};

PreparedBatch& ThePreparedBatch()
{
    static PreparedBatch batch;
    return batch;
}
}

void Animator::RunUpdatePasses(Animator* const* animators, size_t count, float deltaTime)
{
    RunUpdatePasses(animators, count, deltaTime, deltaTime);
}

void Animator::RunUpdatePasses(Animator* const* animators, size_t count, float deltaTime, float unscaledDeltaTime)
{
    PassClock clock;
    PreparedBatch& batch = ThePreparedBatch();
    dynamic_array<Animator*> ready(kMemAnimation);
    dynamic_array<int32_t> ids(kMemAnimation);
    dynamic_array<ProcessNote> notes(kMemAnimation);
    batch.Lend(ready, ids, notes);
    ready.reserve(count);
    ids.reserve(count);
    const uint32_t callouts = s_ScriptCallouts;
    const uint64_t serial = ++s_UpdateSerial;
    s_PreparedUpdate = PreparedUpdate();
    s_ConstantLookup = ConstantLookup();
    for (size_t i = 0; i < count; ++i)
    {
        // Not past a script's call: it may have destroyed any of them.
        if (s_ScriptCallouts == callouts)
            PrefetchAhead(animators, count, i, PassHalf::kBeginUpdate);
        if (animators[i] != nullptr && animators[i]->BeginUpdatePass(animators[i]->m_UpdateMode == 2 ? unscaledDeltaTime : deltaTime))
        {
            ready.push_back(animators[i]);
            ids.push_back(animators[i]->GetInstanceID());
        }
    }
    // A batch run by a script's call inside another's preparations leaves
    // nothing noted for the outer one.
    s_ConstantLookup = ConstantLookup();
    clock.Mark(AnimatorPassTimes::kUpdateBegin);
    std::atomic<bool> deferred{false};
    // The ends the jobs take the main thread passes by.
    notes.resize_initialized(ready.size(), ProcessNote());
    RunBatchedJobs(uint32_t(ready.size()), [&](uint32_t i, uint32_t ahead) {
        PrefetchJobAhead(ready.data(), ready.size(), i, ahead, false);
        Animator& animator = *ready[i];
        AnimatorPlayback& p = *animator.m_Runtime;
        p.preparationDeferred = p.preparesInJob && !animator.FinishUpdatePreparationInJob(p);
        if (p.preparationDeferred)
            deferred.store(true, std::memory_order_relaxed);
        else
        {
            animator.UpdatePassJob();
            animator.EndUpdatePassInJob(p, serial, notes[i]);
        }
    });
    // The preparations the jobs left, in batch order, each with its job here.
    for (size_t i = 0; deferred.load(std::memory_order_relaxed) && i < ready.size(); ++i)
    {
        if (s_ScriptCallouts != callouts && Object::IDToPointer(ids[i]) != ready[i])
            continue;
        AnimatorPlayback* p = ready[i]->m_Runtime;
        if (p == nullptr || !p->preparationDeferred)
            continue;
        p->preparationDeferred = false;
        p->updateReady = false;
        if (ready[i]->FinishUpdatePreparation(*p))
            ready[i]->UpdatePassJob();
    }
    clock.Mark(AnimatorPassTimes::kUpdateJobs);
    // Root motion and events in batch order; an event receiver may destroy any of them.
    size_t prepared = 0;
    const bool endsHere = std::any_of(notes.begin(), notes.end(), [](const ProcessNote& note) { return !note.endedInJob; });
    for (size_t i = 0; i < ready.size(); ++i)
    {
        const bool alive = s_ScriptCallouts == callouts || Object::IDToPointer(ids[i]) == ready[i];
        if (notes[i].endedInJob)
        {
            prepared += alive ? 1 : 0;
            continue;
        }
        if (s_ScriptCallouts == callouts && endsHere)
            PrefetchAhead(ready.data(), ready.size(), i, PassHalf::kEndUpdate);
        if (alive)
            prepared += ready[i]->EndUpdatePass(serial, notes[i]) ? 1 : 0;
    }
    s_PreparedUpdate = {serial, callouts, s_ScriptCallouts == callouts};
    // Every animator of the batch ready for its process pass: that pass takes
    // the batch's list as it is.
    const bool whole = s_PreparedUpdate.clean && prepared == count && ready.size() == count;
    batch.Note(ready, ids, notes, whole ? serial : 0, s_PlaybackReleases);
    clock.Mark(AnimatorPassTimes::kUpdateEnd);
}

void Animator::RunUpdatePass(float deltaTime)
{
    Animator* self = this;
    RunUpdatePasses(&self, 1, deltaTime);
}

// A body on the object (a 2D or 3D rigid body) takes the motion itself; when
// none does, the transform moves.
void Animator::SendBuiltinRootMotion(Transform& root, const AnimatorRootMotionResults& motion)
{
    const gaitora::float4 dq = motion.deltaRotation;
    Quaternionf delta(dq.x(), dq.y(), dq.z(), dq.w());
    const float length2 = delta.x * delta.x + delta.y * delta.y + delta.z * delta.z + delta.w * delta.w;
    if (!(length2 > 1e-30f))
        delta = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    RootMotionData data;
    data.deltaPosition = Vector3f(motion.deltaPosition.x(), motion.deltaPosition.y(), motion.deltaPosition.z());
    data.targetRotation = root.GetRotation() * delta;
    data.gravityWeight = motion.gravityWeight;
    MessageData message;
    message.SetData(&data, nullptr);
    root.GetGameObject().SendMessageAny(kAnimatorMoveBuiltinMessage, message);
    if (!data.didApply)
        ApplyRootMotion(root, motion);
}

void Animator::ApplyRootMotion(Transform& root, const AnimatorRootMotionResults& motion)
{
    const Vector3f d(motion.deltaPosition.x(), motion.deltaPosition.y(), motion.deltaPosition.z());
    const Quaternionf q(motion.deltaRotation.x(), motion.deltaRotation.y(), motion.deltaRotation.z(), motion.deltaRotation.w());
    if (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f)
        root.SetPosition(root.GetPosition() + d);
    if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f)
        root.SetRotation(root.GetRotation() * q);
}

Vector3f Animator::GetDeltaPosition() const
{
    const gaitora::float4 d = m_Runtime != nullptr ? m_Runtime->rootMotion.deltaPosition : gaitora::float4(0, 0, 0, 0);
    return Vector3f(d.x(), d.y(), d.z());
}

Quaternionf Animator::GetDeltaRotation() const
{
    const gaitora::float4 q = m_Runtime != nullptr ? m_Runtime->rootMotion.deltaRotation : gaitora::math::QuatIdentity();
    return Quaternionf(q.x(), q.y(), q.z(), q.w());
}

Vector3f Animator::GetVelocity() const
{
    const gaitora::float4 v = m_Runtime != nullptr ? m_Runtime->rootMotion.velocity : gaitora::float4(0, 0, 0, 0);
    return Vector3f(v.x(), v.y(), v.z());
}

Vector3f Animator::GetAngularVelocity() const
{
    const gaitora::float4 v = m_Runtime != nullptr ? m_Runtime->rootMotion.angularVelocity : gaitora::float4(0, 0, 0, 0);
    return Vector3f(v.x(), v.y(), v.z());
}

bool Animator::BeginProcessPass()
{
    if ((m_BusyFlags & kFiringEvents) != 0 || Culled())
        return false;
    AnimatorPlayback* p = m_Runtime;
    GameObject* go = GetGameObjectPtr();
    Transform* root = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    if (p == nullptr || p->values == nullptr || root == nullptr || m_StateIndex < 0)
        return false;
    StoreIfChanged(p->root, root);
    // The root's hierarchy, its jobs completed.
    StoreIfChanged(p->access, CompletedAccess(*root));
    if (p->controller->BindingsPending())
        p->controller->PrepareBindings(p->dataSet);
    // A generic animator with its hierarchy writes its transforms in a job.
    p->writeHierarchy = !p->humanoid && m_HasTransformHierarchy != 0 && p->bindings != nullptr ? p->access.hierarchy : nullptr;
    p->readsScene = p->moreInputs || !m_StreamHandles.m_TransformSceneHandles.empty() ||
                    !m_StreamHandles.m_PropertySceneHandles.empty();
    p->humanoidEnd = p->humanoid;
    p->globalPoseEnd = m_HasTransformHierarchy == 0 && p->avatarBindings != nullptr;
    p->propertiesEnd = p->writesProperties;
    // The end of the pass cleared transformsWritten, on the jobs' line.
    p->processReady = true;
    return true;
}

void Animator::ProcessPassJob()
{
    AnimatorPlayback& p = *m_Runtime;
    p.processRecord.transformAccess = p.access;
    AnimatorEvaluation::ProcessPass(p.processRecord);
    // A step past the catch-up ends it; the job's own line.
    if (p.deltaTime != 0.0f)
        p.avatarWorkspace->m_ForcedUpdate = false;
}

void Animator::EndProcessPass()
{
    AnimatorPlayback* p = m_Runtime;
    if (p == nullptr || !p->processReady)
        return;
    p->processReady = false;
    // A humanoid's skeleton, and the transforms the write jobs left (animators
    // without hierarchy), are written here; then the properties, which reach
    // other components.
    if (p->humanoidEnd)
        ApplyHumanoidAvatar(*p->avatar, *p->avatarInput, *p->avatarMemory, *p->avatarWorkspace, *p->avatarOutput,
            p->output->m_HasHuman ? p->output->m_HumanPose : nullptr, p->avatarBindings);
    if (p->globalPoseEnd)
        StoreGlobalSkeletonPose(*p->avatar, *p->avatarOutput, p->bindings, *p->values, TransformWorldPose(*p->root),
            *p->avatarBindings, *p->avatarWorkspace);
    if (p->transformsWritten)
    {
        // The write job wrote the hierarchy noted at the preparation.
        p->transformsWritten = false;
        if (p->transformsChanged && p->writeHierarchy != nullptr)
            QueueTransformHierarchy(*p->writeHierarchy);
    }
    else
    {
        WriteTransformBindings(*p->bindings, *p->values, *p->root, 0);
        WriteRootTransformValues(*p->bindings, *p->values, *p->root, p->rootMotionUsed != 0, 0);
    }
    if (!p->propertiesEnd)
        return;
    const ControllerBindings& bindings = *p->bindings;
    WriteFloatBindings(bindings, *p->values);
    WriteIntegerBindings(bindings, *p->values);
    WriteObjectReferenceBindings(bindings, *p->values);
}

void Animator::EndProcessPassInJob(AnimatorPlayback& p, ProcessEnd& end)
{
    // As EndProcessPass after a write job, when nothing else is left to it.
    if (!p.processReady || !p.transformsWritten || p.humanoidEnd || p.globalPoseEnd || p.propertiesEnd)
        return;
    p.processReady = false;
    p.transformsWritten = false;
    end.queue = p.transformsChanged ? p.writeHierarchy : nullptr;
    end.ended = true;
}

void Animator::WriteTransformsInJob()
{
    AnimatorPlayback& p = *m_Runtime;
    const gaitora::ValueArray& values = *p.values;
    bool changed = WriteTransformBindings(*p.bindings, values, *p.root, 0, true);
    changed |= WriteRootTransformValues(*p.bindings, values, *p.root, p.rootMotionUsed != 0, 0, true);
    p.transformsChanged = changed;
    p.transformsWritten = true;
}

void Animator::RunProcessJobs(dynamic_array<Animator*>& ready, const dynamic_array<ProcessNote>& notes, dynamic_array<ProcessEnd>& ends)
{
    // A generic animator with its hierarchy writes its transforms in a job;
    // no two jobs write one hierarchy. An animator alone on its hierarchy
    // writes at the end of its process job, while its values are still in the
    // cache; the animators of a shared hierarchy write in one job after every
    // process job. Humanoids and animators without hierarchy write on the main
    // thread, where their skeleton steps read the scene first. An animator
    // whose graph may read the scene elsewhere (outputs of its own, scene
    // handles) keeps every write of the batch after the process jobs.
    dynamic_array<HierarchyWrite> writes(kMemTempAlloc);
    writes.reserve(ready.size());
    bool readsScene = false;
    for (uint32_t i = 0; i < uint32_t(ready.size()); ++i)
    {
        readsScene |= notes[i].readsScene;
        // The preparation completed the hierarchy's jobs.
        if (notes[i].hierarchy != nullptr)
            writes.push_back({notes[i].hierarchy, i});
    }
    // 1: writes in its process job; the groups of the others, by hierarchy.
    dynamic_array<uint8_t> ownJob(kMemTempAlloc);
    ownJob.resize_initialized(ready.size(), 0);
    dynamic_array<uint32_t> groups(kMemTempAlloc);
    dynamic_array<uint32_t> grouped(kMemTempAlloc);
    uint32_t count = uint32_t(writes.size());
    // Usually every hierarchy has one animator: a set of the hierarchies
    // finds that without sorting them (which costs the main thread more),
    // and the batch usually writes the same hierarchies as the last one.
    PreparedBatch& batch = ThePreparedBatch();
    bool same = batch.written.size() == count;
    for (uint32_t w = 0; same && w < count; ++w)
        same = batch.written[w] == writes[w].hierarchy;
    if (!same)
    {
        batch.written.resize_uninitialized(count);
        for (uint32_t w = 0; w < count; ++w)
            batch.written[w] = writes[w].hierarchy;
        batch.writtenShared = HasSharedHierarchy(writes.data(), count);
    }
    if (!readsScene && !batch.writtenShared)
    {
        for (const HierarchyWrite& write : writes)
            ownJob[write.index] = 1;
        count = 0;
    }
    // By hierarchy, in batch order within one (the index breaks the ties).
    std::sort(writes.begin(), writes.begin() + count, [](const HierarchyWrite& a, const HierarchyWrite& b) {
        return a.hierarchy != b.hierarchy ? a.hierarchy < b.hierarchy : a.index < b.index;
    });
    for (uint32_t i = 0; i < count; ++i)
    {
        const bool shared = (i > 0 && writes[i].hierarchy == writes[i - 1].hierarchy) ||
                            (i + 1 < count && writes[i].hierarchy == writes[i + 1].hierarchy);
        if (!shared && !readsScene)
        {
            ownJob[writes[i].index] = 1;
            continue;
        }
        if (grouped.empty() || writes[i].hierarchy != writes[i - 1].hierarchy)
            groups.push_back(uint32_t(grouped.size()));
        grouped.push_back(writes[i].index);
    }
    RunBatchedJobs(uint32_t(ready.size()), [&](uint32_t i, uint32_t ahead) {
        PrefetchJobAhead(ready.data(), ready.size(), i, ahead, true);
        ready[i]->ProcessPassJob();
        if (ownJob[i] != 0)
        {
            ready[i]->WriteTransformsInJob();
            ready[i]->EndProcessPassInJob(*ready[i]->m_Runtime, ends[i]);
        }
    });
    const uint32_t groupCount = uint32_t(groups.size());
    groups.push_back(uint32_t(grouped.size()));
    RunBatchedJobs(groupCount, [&](uint32_t group, uint32_t) {
        for (uint32_t w = groups[group]; w < groups[group + 1]; ++w)
            ready[grouped[w]]->WriteTransformsInJob();
    });
}

void Animator::RunProcessPasses(Animator* const* animators, size_t count)
{
    PassClock clock;
    dynamic_array<Animator*> ready(kMemAnimation);
    dynamic_array<int32_t> ids(kMemAnimation);
    dynamic_array<ProcessNote> notes(kMemAnimation);
    const uint32_t callouts = s_ScriptCallouts;
    // No script has run since the last update batch began: what its jobs
    // prepared holds for the animators whose preparation its end took.
    const uint64_t prepared = s_PreparedUpdate.clean && s_PreparedUpdate.callouts == callouts ? s_PreparedUpdate.serial : 0;
    // The update batch's end found every one of these animators ready, and
    // none has lost its playback since: nothing of them is read here. The
    // first process batch after it takes the list, whatever its animators.
    PreparedBatch& batch = ThePreparedBatch();
    const bool whole = prepared != 0 && batch.serial == prepared && batch.releases == s_PlaybackReleases &&
                       batch.animators.size() == count && std::equal(animators, animators + count, batch.animators.begin());
    if (whole)
    {
        // The update's lists as they stand are this pass's.
        batch.serial = 0;
        batch.Swap(ready, ids, notes);
        count = 0;
    }
    else
        batch.Lend(ready, ids, notes);
    ready.reserve(count);
    ids.reserve(count);
    notes.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        Animator* animator = animators[i];
        if (prepared != 0 && animator != nullptr && animator->m_Runtime != nullptr &&
            animator->m_Runtime->preparedUpdate == prepared && (animator->m_BusyFlags & kFiringEvents) == 0 && !animator->Culled())
        {
            AnimatorPlayback& p = *animator->m_Runtime;
            p.processReady = true;
            ready.push_back(animator);
            ids.push_back(animator->GetInstanceID());
            notes.push_back(NoteOf(p));
            continue;
        }
        if (s_ScriptCallouts == callouts)
            PrefetchAhead(animators, count, i, PassHalf::kBeginProcess);
        // The update's end may have noted it ready before a script ran.
        if (animator != nullptr && animator->m_Runtime != nullptr)
            animator->m_Runtime->processReady = false;
        if (animators[i] != nullptr && animators[i]->BeginProcessPass())
        {
            ready.push_back(animators[i]);
            ids.push_back(animators[i]->GetInstanceID());
            notes.push_back(NoteOf(*animators[i]->m_Runtime));
        }
    }
    clock.Mark(AnimatorPassTimes::kProcessBegin);
    dynamic_array<ProcessEnd> ends(kMemTempAlloc);
    ends.resize_initialized(ready.size(), ProcessEnd());
    RunProcessJobs(ready, notes, ends);
    clock.Mark(AnimatorPassTimes::kProcessJobs);
    int32_t passes = 0;
    const bool endsHere = std::any_of(ends.begin(), ends.end(), [](const ProcessEnd& end) { return !end.ended; });
    for (size_t i = 0; i < ready.size(); ++i)
    {
        // The hierarchies the jobs changed are queued in batch order.
        if (i + 4 < ends.size() && ends[i + 4].queue != nullptr)
            __builtin_prefetch(&ends[i + 4].queue->changeDispatchIndex);
        if (ends[i].ended)
        {
            if (ends[i].queue != nullptr)
                QueueTransformHierarchy(*ends[i].queue);
            continue;
        }
        Animator* animator = ready[i];
        if (s_ScriptCallouts == callouts && endsHere)
            PrefetchAhead(ready.data(), ready.size(), i, PassHalf::kEndProcess);
        const AnimatorPlayback* before = animator->m_Runtime;
        animator->EndProcessPass();
        // The preparation's note, unless the playback was made anew meanwhile.
        const AnimatorPlayback* p = animator->m_Runtime;
        if (p != nullptr && (p == before ? p->humanoidEnd : p->humanoid))
            passes = std::max(passes, p->controller->GetLayerCount());
    }
    clock.Mark(AnimatorPassTimes::kProcessEnd);
    // The IK passes, a layer at a time over the batch; a receiver may destroy any animator.
    for (int32_t layer = 0; layer < passes; ++layer)
        for (size_t i = 0; i < ready.size(); ++i)
            if (Object::IDToPointer(ids[i]) == ready[i])
                ready[i]->RunIKPass(layer);
    batch.Return(ready, ids, notes);
}

void Animator::RunIKPass(int32_t layer)
{
    AnimatorPlayback* p = m_Runtime;
    if (p == nullptr || !p->evaluationConstant.m_Humanoid || (m_BusyFlags & kInIKPass) != 0 || !p->controller->LayerHasIKPass(layer))
        return;
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActiveInHierarchy())
        return;
    const int32_t self = GetInstanceID();
    m_BusyFlags |= kInIKPass;
    SendAnimatorIK(*go, layer);
    if (Object::IDToPointer(self) != this)
        return;
    // Then the behaviours of the layer's states.
    if ((p = m_Runtime) != nullptr && p->controller->HasStateMachineBehaviours() &&
        !SendStateMessages([&] { p->controller->FireBehaviourMessages(kStateMessageIK, layer); }))
        return;
    m_BusyFlags &= ~uint32_t(kInIKPass);
    // The receiver may have taken the playback away.
    if ((p = m_Runtime) == nullptr || p->avatar == nullptr || p->root == nullptr)
        return;
    ReapplyHumanoidIK(*p->avatar, *p->avatarInput, *p->avatarMemory, *p->avatarWorkspace, *p->avatarOutput, p->avatarBindings);
    if (m_HasTransformHierarchy == 0 && p->avatarBindings != nullptr && p->output->m_Values != nullptr)
        StoreGlobalSkeletonPose(*p->avatar, *p->avatarOutput, p->bindings, *p->output->m_Values, TransformWorldPose(*p->root),
            *p->avatarBindings, *p->avatarWorkspace);
}

void Animator::RunProcessPass()
{
    Animator* self = this;
    RunProcessPasses(&self, 1);
}

void Animator::UpdateAnimator(float deltaTime)
{
    // An event receiver of the update pass may destroy the animator.
    const int32_t self = GetInstanceID();
    RunUpdatePass(deltaTime);
    if (Object::IDToPointer(self) == this)
        RunProcessPass();
}

namespace
{
// The enabled animators of the list that still exist.
void LiveAnimators(const dynamic_array<int32_t>& ids, dynamic_array<Animator*>& animators)
{
    animators.clear();
    for (int32_t id : ids)
    {
        Object* object = Object::IDToPointer(id);
        if (object != nullptr && object->Is<Animator>() && static_cast<Animator*>(object)->IsAddedToManagers())
            animators.push_back(static_cast<Animator*>(object));
    }
}
}

void UpdateAnimators(float deltaTime)
{
    // Animators enabled by event receivers take part from the next frame; the
    // ones they destroy or disable drop out before the process passes.
    dynamic_array<int32_t> ids(ActiveAnimators(), kMemTempAlloc);
    dynamic_array<Animator*> animators(kMemTempAlloc);
    animators.reserve(ids.size());
    for (Animator* animator : ActiveAnimatorObjects())
        if (animator->IsAddedToManagers())
            animators.push_back(animator);
    const uint32_t callouts = s_ScriptCallouts;
    Animator::RunUpdatePasses(animators.data(), animators.size(), deltaTime);
    if (s_ScriptCallouts != callouts)
        LiveAnimators(ids, animators);
    Animator::RunProcessPasses(animators.data(), animators.size());
}

size_t GetActiveAnimatorCount()
{
    return ActiveAnimators().size();
}
