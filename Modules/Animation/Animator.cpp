#include "Modules/Animation/Animator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Modules/Animation/AnimatorController.h"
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
    , m_SetTriggers(kMemAnimation)
{
}

Animator::~Animator()
{
    LeaveUpdateManagers();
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
    {
        m_StateIndex = -1;
        m_StateTime = 0.0f;
        m_SetTriggers.clear();
    }
}

RuntimeAnimatorController* Animator::GetRuntimeAnimatorController() const
{
    return m_Controller;
}

void Animator::SetRuntimeAnimatorController(RuntimeAnimatorController* controller)
{
    m_Controller = controller;
    m_StateIndex = -1;
    m_StateTime = 0.0f;
    m_StateStarted = false;
    m_SetTriggers.clear();
}

const ControllerConstant* Animator::Constant() const
{
    RuntimeAnimatorController* controller = m_Controller;
    return controller != nullptr ? controller->GetControllerConstant() : nullptr;
}

bool Animator::HasBoundPlayables() const
{
    return Constant() != nullptr;
}

bool Animator::IsTrigger(uint32_t id) const
{
    const ControllerConstant* constant = Constant();
    if (constant == nullptr || id == 0)
        return false;
    for (const StateConstant& s : constant->m_StateConstantArray)
        if (s.m_TriggerID == id)
            return true;
    return false;
}

int32_t Animator::SetTrigger(uint32_t id)
{
    if (!HasBoundPlayables())
        return kNoBoundOutput;
    if (!IsTrigger(id))
        return kParameterMissing;
    if (!IsTriggerSet(id))
        m_SetTriggers.push_back(id);
    return kSucceeded;
}

int32_t Animator::ResetTrigger(uint32_t id)
{
    if (!HasBoundPlayables())
        return kNoBoundOutput;
    if (!IsTrigger(id))
        return kParameterMissing;
    auto it = std::find(m_SetTriggers.begin(), m_SetTriggers.end(), id);
    if (it != m_SetTriggers.end())
        m_SetTriggers.erase(it);
    return kSucceeded;
}

bool Animator::IsTriggerSet(uint32_t id) const
{
    return std::find(m_SetTriggers.begin(), m_SetTriggers.end(), id) != m_SetTriggers.end();
}

void Animator::ReportParameterStatus(int32_t status, const char* parameter) const
{
    if (status == kParameterMissing)
        WarningStringObject(FormatText("Parameter '%s' does not exist.", parameter), this);
}

uint32_t Animator::GetCurrentStateNameHash() const
{
    const ControllerConstant* constant = Constant();
    if (constant == nullptr || m_StateIndex < 0 || size_t(m_StateIndex) >= constant->m_StateConstantArray.size())
        return 0;
    return constant->m_StateConstantArray[size_t(m_StateIndex)].m_NameID;
}

void Animator::EnterState(int32_t index)
{
    m_StateIndex = index;
    m_StateTime = 0.0f;
    m_StateStarted = false;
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
    const ControllerConstant* constant = Constant();
    if (constant == nullptr || (m_BusyFlags & kFiringEvents) != 0)
        return;
    const size_t stateCount = constant->m_StateConstantArray.size();
    if (m_StateIndex < 0 || size_t(m_StateIndex) >= stateCount)
        EnterState(constant->m_DefaultState < stateCount ? int32_t(constant->m_DefaultState) : 0);

    // Any-state transitions: the first state whose trigger is set, which consumes the trigger.
    for (size_t i = 0; i < stateCount; ++i)
    {
        const uint32_t trigger = constant->m_StateConstantArray[i].m_TriggerID;
        if (trigger == 0 || !IsTriggerSet(trigger))
            continue;
        ResetTrigger(trigger);
        EnterState(int32_t(i));
        break;
    }

    const StateConstant& state = constant->m_StateConstantArray[size_t(m_StateIndex)];
    const AnimationClipVector& clips = m_Controller->GetClipList();
    AnimationClip* clip = state.m_MotionIndex >= 0 && size_t(state.m_MotionIndex) < clips.size()
        ? clips[size_t(state.m_MotionIndex)].Get() : nullptr;
    const float speed = std::isfinite(state.m_Speed) ? state.m_Speed : 1.0f;
    const float step = std::isfinite(deltaTime) && deltaTime > 0.0f ? deltaTime * speed : 0.0f;
    const bool firstFrame = !m_StateStarted;
    m_StateStarted = true;
    // The first frame of a state also passes the events at its start time.
    const float from = firstFrame ? std::nextafter(m_StateTime, -std::numeric_limits<float>::infinity()) : m_StateTime;
    m_StateTime += step;
    if (clip == nullptr)
        return;

    const float length = clip->GetLength();
    const float to = m_StateTime;
    if (state.m_Loop && length > 0.0f)
    {
        // The time wraps into the clip; the events of every pass the frame covered fire after the sample.
        m_StateTime = std::fmod(m_StateTime, length);
        SampleAndWrite(*clip, m_StateTime);
        FireEvents(*clip, from, to, true);
        return;
    }
    // A clip that does not loop holds its last values; its events fire once.
    if (!firstFrame && from >= length)
        return;
    SampleAndWrite(*clip, std::min(to, length));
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
