#include "Modules/Animation/Animator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/gaitora/StateMachineBuilder.h"
#include "Modules/Animation/Director/AnimationPlayableOutput.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Scripting/ScriptingServices.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// The enabled animators by instance ID, in the order they were enabled.
dynamic_array<int32_t>& ActiveAnimators()
{
    static dynamic_array<int32_t> s_Animators(kMemAnimation);
    return s_Animators;
}

void InitializeAnimatorClass() {}
void CleanupAnimatorClass() {}

Transform* TransformAt(Transform& root, const core::string& path)
{
    if (path.empty())
        return &root;
    return root.FindRelativeTransformWithPath(path.c_str());
}

// The colour channel an attribute names ("m_Color.r" ... "m_Color.a"), or -1.
int ColorChannel(const core::string& attribute)
{
    static const char* const kChannels[] = {"m_Color.r", "m_Color.g", "m_Color.b", "m_Color.a"};
    for (int i = 0; i < 4; ++i)
        if (attribute == kChannels[i])
            return i;
    return -1;
}
}

namespace
{
// The controller class registers from its own file, which nothing else names:
// naming its record here links it wherever the animator is, so stored
// controllers can be produced.
[[gnu::used]] const TypeRecord* const kLinkedControllerClass = &AnimatorController::s_TypeRecord;
}

namespace
{
// The animator's controllers carry no state machine behaviours.
class AnimatorNoBehaviours final : public gaitora::StateMachineBehaviourPlayer
{
public:
    bool IsSenderAlive() const override { return true; }
    bool HasBehaviours() const override { return false; }
    bool IsMainThreadOnly() const override { return true; }
    void FireStateMachineMessage(uint32_t, uint32_t, uint32_t) override {}
};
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
{
}

Animator::~Animator()
{
    LeaveUpdateManagers();
    ReleaseRuntime();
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
}

void Animator::JoinUpdateManagers()
{
    if (m_InManager)
        return;
    ActiveAnimators().push_back(GetInstanceID());
    m_InManager = true;
    // The director runs the frame: a playing graph whose output registers this
    // animator's passes at the animation stages (the fixed-update stages for
    // physics-synchronous updates).
    if (DirectorManager* director = GetDirectorManagerPtr())
    {
        PlayableGraph* graph = director->CreateGraph("Animator");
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
    dynamic_array<int32_t>& list = ActiveAnimators();
    auto it = std::find(list.begin(), list.end(), GetInstanceID());
    if (it != list.end())
        list.erase(it);
    m_InManager = false;
    if (DirectorManager* director = GetDirectorManagerPtr())
        director->DestroyGraph(m_Graph);
    m_Graph = HPlayableGraph();
    if (!m_KeepAnimatorControllerStateOnDisable)
        ReleaseRuntime();
}

RuntimeAnimatorController* Animator::GetRuntimeAnimatorController() const
{
    return m_Controller;
}

void Animator::SetRuntimeAnimatorController(RuntimeAnimatorController* controller)
{
    m_Controller = controller;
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

// The evaluation records of one animator for the blob they were made for.
struct AnimatorStateMachineRuntime
{
    gaitora::memory::HeapAllocator heap{kMemAnimation};
    const gaitora::ControllerConstant* constant = nullptr;
    const gaitora::StateMachineConstant* machine = nullptr;
    gaitora::ValueArray* parameters = nullptr;
    gaitora::StateMachineMemory* memory = nullptr;
    gaitora::StateMachineOutput* output = nullptr;
    gaitora::StateMachineWorkspace* workspace = nullptr;
    dynamic_array<uint8_t> triggerScratch{kMemAnimation};
    std::vector<float> clipLengths;
    gaitora::WeightStateMachineMixer mixer;
    gaitora::StateMachineMixer* mixers[1] = {&mixer};
    AnimatorNoBehaviours behaviours;
    gaitora::StateStartRecord startRecord;
    gaitora::StateMachineInput input;
    bool started = false;

    ~AnimatorStateMachineRuntime()
    {
        gaitora::DestroyStateMachineWorkspace(workspace, heap);
        gaitora::DestroyStateMachineOutput(output, heap);
        gaitora::DestroyStateMachineMemory(memory, heap);
        gaitora::DestroyValueArray(parameters, heap);
    }
};

void Animator::ReleaseRuntime()
{
    if (m_Runtime != nullptr)
        SEDGE_DELETE(m_Runtime, kMemAnimation);
    m_Runtime = nullptr;
    m_StateIndex = -1;
}

AnimatorStateMachineRuntime* Animator::Runtime()
{
    const gaitora::StateMachineConstant* machine = StateMachine();
    // A controller whose blob was made anew (or taken away) starts over.
    if (m_Runtime != nullptr && (m_Runtime->constant != Constant() || m_Runtime->machine != machine))
        ReleaseRuntime();
    if (m_Runtime != nullptr || machine == nullptr)
        return m_Runtime;
    const gaitora::ControllerConstant& constant = *Constant();
    AnimatorStateMachineRuntime* r = SEDGE_NEW(AnimatorStateMachineRuntime, kMemAnimation)();
    r->constant = &constant;
    r->machine = machine;
    r->parameters = gaitora::CreateValueArray(constant.m_Values.Get(), r->heap);
    if (r->parameters != nullptr && !constant.m_DefaultValues.IsNull())
        gaitora::ValueArrayCopy(*constant.m_DefaultValues, *r->parameters);
    r->memory = gaitora::CreateStateMachineMemory(*machine, r->heap);
    r->output = gaitora::CreateStateMachineOutput(r->heap);
    r->workspace = gaitora::CreateStateMachineWorkspace(*machine, gaitora::GetStateMachineLeafCount(*machine), r->heap);
    r->triggerScratch.resize_initialized(r->parameters != nullptr ? r->parameters->m_BoolValues.count : 0, 0);
    r->workspace->m_Parameters = constant.m_Values.Get();
    r->workspace->m_TriggerScratch = r->triggerScratch.empty() ? nullptr : r->triggerScratch.data();
    // A state's time runs over its clip's length (1 s for none or an empty clip).
    for (const PPtr<AnimationClip>& reference : m_Controller->GetClipList())
    {
        AnimationClip* clip = reference;
        r->clipLengths.push_back(clip != nullptr && clip->GetLength() > 0.0f ? clip->GetLength() : 1.0f);
    }
    r->mixer.clipLengths = &r->clipLengths;
    r->output->m_Mixers = r->mixers;
    r->input.m_Parameters = r->parameters;
    r->input.m_StartRecord = &r->startRecord;
    r->input.m_BehaviourPlayer = &r->behaviours;
    r->input.m_EvaluationStage = 1;
    m_Runtime = r;
    return r;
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

int32_t Animator::SetTrigger(uint32_t id)
{
    if (!HasBoundPlayables())
        return kNoBoundOutput;
    const int32_t slot = TriggerSlot(id);
    AnimatorStateMachineRuntime* r = Runtime();
    if (slot < 0 || r == nullptr || r->parameters == nullptr || uint32_t(slot) >= r->parameters->m_BoolValues.count)
        return kParameterMissing;
    r->parameters->m_BoolValues[size_t(slot)] = 1;
    return kSucceeded;
}

int32_t Animator::ResetTrigger(uint32_t id)
{
    if (!HasBoundPlayables())
        return kNoBoundOutput;
    const int32_t slot = TriggerSlot(id);
    AnimatorStateMachineRuntime* r = Runtime();
    if (slot < 0 || r == nullptr || r->parameters == nullptr || uint32_t(slot) >= r->parameters->m_BoolValues.count)
        return kParameterMissing;
    r->parameters->m_BoolValues[size_t(slot)] = 0;
    return kSucceeded;
}

bool Animator::IsTriggerSet(uint32_t id) const
{
    const int32_t slot = TriggerSlot(id);
    return slot >= 0 && m_Runtime != nullptr && m_Runtime->parameters != nullptr &&
           uint32_t(slot) < m_Runtime->parameters->m_BoolValues.count && m_Runtime->parameters->m_BoolValues[size_t(slot)] != 0;
}

void Animator::ReportParameterStatus(int32_t status, const char* parameter) const
{
    if (status == kParameterMissing)
        WarningStringObject(FormatText("Parameter '%s' does not exist.", parameter), this);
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
    return m_Runtime != nullptr && m_Runtime->memory != nullptr && m_StateIndex >= 0 ? m_Runtime->memory->m_CurrentStateTime : 0.0f;
}

void Animator::SampleAndWrite(const AnimationClip& clip, float time)
{
    GameObject* go = GetGameObjectPtr();
    Transform* root = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    if (root == nullptr)
        return;
    for (const ClipVector3Curve& c : clip.GetPositionCurves())
        if (Transform* t = TransformAt(*root, c.path); t != nullptr && c.curve.IsValid())
            t->SetLocalPosition(c.curve.EvaluateClamp(time));
    for (const ClipVector3Curve& c : clip.GetEulerCurves())
        if (Transform* t = TransformAt(*root, c.path); t != nullptr && c.curve.IsValid())
        {
            const Vector3f degrees = c.curve.EvaluateClamp(time);
            t->SetLocalRotation(EulerToQuaternion(Vector3f(Deg2Rad(degrees.x), Deg2Rad(degrees.y), Deg2Rad(degrees.z))));
        }
    for (const ClipVector3Curve& c : clip.GetScaleCurves())
        if (Transform* t = TransformAt(*root, c.path); t != nullptr && c.curve.IsValid())
            t->SetLocalScale(c.curve.EvaluateClamp(time));
    for (const ClipFloatCurve& c : clip.GetFloatCurves())
    {
        // Colour channels of sprite renderers are the properties bound here; other curves bind to nothing.
        const int channel = ColorChannel(c.attribute);
        if (channel < 0 || c.classID != kClassSpriteRenderer || !c.curve.IsValid())
            continue;
        Transform* t = TransformAt(*root, c.path);
        SpriteRenderer* renderer = t != nullptr ? t->GetGameObject().QueryComponent<SpriteRenderer>() : nullptr;
        if (renderer == nullptr)
            continue;
        ColorRGBAf colour = renderer->GetColor();
        (&colour.r)[channel] = c.curve.EvaluateClamp(time);
        renderer->SetColor(colour);
    }
}

namespace
{
// Delivers a clip's events as messages to the animator's game object and ends
// the scan when a receiver took away what the animator was playing.
class AnimatorMessageReceiver final : public AnimatorEventReceiver
{
public:
    AnimatorMessageReceiver(Animator& animator, const AnimationClip& clip, const int32_t& stateIndex,
        const PPtr<RuntimeAnimatorController>& controller, uint32_t& busyFlags)
        : m_Animator(animator), m_Self(animator.GetInstanceID()), m_Clip(clip), m_ClipID(clip.GetInstanceID()),
          m_CurrentState(stateIndex), m_StateIndex(stateIndex), m_Controller(controller),
          m_ControllerID(controller.GetInstanceID()), m_BusyFlags(busyFlags)
    {
    }
    bool FireAnimationEvent(const AnimationEvent& event, const AnimatorEventScan&) override
    {
        GameObject* go = m_Animator.GetGameObjectPtr();
        if (go == nullptr || !go->IsActiveInHierarchy())
            return false;
        // The receiver may change the clip's events: the name is copied before the call.
        const core::string name = event.functionName;
        m_BusyFlags |= Animator::kFiringEvents;
        SendMessageToGameObject(*go, name.c_str(), nullptr, kCallFromScript);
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
};
}

bool Animator::FireEvents(const AnimationClip& clip, float from, float to, bool loop)
{
    if (clip.GetEvents().empty())
        return true;
    AnimatorEventScan scan;
    scan.from = from;
    scan.to = to;
    scan.loop = loop;
    // An event at a pass's start fires as that pass begins.
    scan.fireEventsAtZeroOnLastPass = true;
    AnimatorMessageReceiver receiver(*this, clip, m_StateIndex, m_Controller, m_BusyFlags);
    return clip.FireAnimatorEvents(scan, receiver);
}

void Animator::UpdateAnimator(float deltaTime)
{
    if ((m_BusyFlags & kFiringEvents) != 0)
        return;
    AnimatorStateMachineRuntime* r = Runtime();
    if (r == nullptr || r->memory == nullptr || r->output == nullptr || r->workspace == nullptr || r->parameters == nullptr)
        return;
    const bool firstFrame = !r->started;
    if (firstFrame)
    {
        gaitora::PrepareStateMachine(*r->machine, r->input, *r->output, *r->memory, *r->workspace);
        r->started = true;
    }
    const uint32_t previousState = r->memory->m_CurrentStateIndex;
    const float previousTime = r->memory->m_CurrentStateTime;
    r->input.m_DeltaTime = std::isfinite(deltaTime) && deltaTime > 0.0f ? deltaTime : 0.0f;
    gaitora::EvaluateStateMachine(*r->machine, r->input, *r->output, *r->memory, *r->workspace);
    r->input.m_EvaluationStage = 2;
    // The triggers the evaluation consumed are reset.
    for (size_t i = 0; i < r->triggerScratch.size(); ++i)
        if (r->triggerScratch[i] != 0)
        {
            r->parameters->m_BoolValues[i] = 0;
            r->triggerScratch[i] = 0;
        }

    const uint32_t stateIndex = r->memory->m_CurrentStateIndex;
    if (stateIndex >= r->machine->m_StateConstantArray.count)
        return;
    m_StateIndex = int32_t(stateIndex);
    // A state entered this frame (another, or the same one again) starts its clip over.
    const bool entered = firstFrame || stateIndex != previousState || r->memory->m_CurrentStateTime < previousTime ||
                         r->output->m_TransitionFinished;
    const gaitora::StateConstant& state = *r->machine->m_StateConstantArray[size_t(stateIndex)];
    int32_t clipID = -1;
    if (state.m_BlendTreeConstantArray.count != 0 && !state.m_BlendTreeConstantArray[0].IsNull())
    {
        const gaitora::BlendTreeConstant& tree = *state.m_BlendTreeConstantArray[0];
        if (tree.m_NodeArray.count != 0 && !tree.m_NodeArray[0].IsNull())
            clipID = int32_t(tree.m_NodeArray[0]->m_ClipID);
    }
    const AnimationClipVector& clips = m_Controller->GetClipList();
    AnimationClip* clip = clipID >= 0 && size_t(clipID) < clips.size() ? clips[size_t(clipID)].Get() : nullptr;
    if (clip == nullptr)
        return;

    // Normalized state time to the clip's seconds, unwrapped: a looping clip's n-th pass starts at n x length.
    const float length = clip->GetLength();
    const float to = r->memory->m_CurrentStateTime * (length > 0.0f ? length : 1.0f);
    float from = entered ? 0.0f : previousTime * (length > 0.0f ? length : 1.0f);
    if (entered)
    {
        // The first frame of a state also passes the events at its start time.
        const float advanced = to - r->input.m_DeltaTime * std::fabs(state.m_Speed);
        from = std::nextafter(std::max(0.0f, advanced), -std::numeric_limits<float>::infinity());
    }
    const bool loop = (state.m_Loop || clip->IsLooping()) && length > 0.0f;
    if (loop)
    {
        SampleAndWrite(*clip, std::fmod(std::max(0.0f, to), length));
        FireEvents(*clip, from, to, true);
        return;
    }
    // A clip that does not loop holds its last values; its events fire once.
    if (!entered && from >= length)
        return;
    SampleAndWrite(*clip, std::clamp(to, 0.0f, length));
    FireEvents(*clip, from, to, false);
}


void UpdateAnimators(float deltaTime)
{
    // Animators enabled or destroyed by event receivers take part from the next frame.
    dynamic_array<int32_t> ids(ActiveAnimators(), kMemTempAlloc);
    for (int32_t id : ids)
    {
        Object* object = Object::IDToPointer(id);
        if (object == nullptr || !object->Is<Animator>())
            continue;
        Animator& animator = static_cast<Animator&>(*object);
        if (animator.IsAddedToManagers())
            animator.UpdateAnimator(deltaTime);
    }
}

size_t GetActiveAnimatorCount()
{
    return ActiveAnimators().size();
}
