/*
 * Plays legacy animation clips on a game object. m_Animations holds the clip references; the first
 * call that needs states builds one AnimationState for each usable clip, and queued plays add
 * clones to the same list, which owns them all. JoinUpdateManagers decides whether the component
 * is listed for updates, and UpdateAnimation advances the enabled states, starts queued entries
 * and samples the pose. Changes that call for new bindings or a new order raise bits in
 * m_DirtyFlags. Handlers run during an update may destroy the component, which a flag on the stack
 * reports.
 */
#include "Runtime/Animation/Animation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Modules/Animation/Legacy/AnimationManager.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(Animation, kClassAnimation)

namespace
{
void InitializeAnimationClass()
{
    AnimationClip::SetClipChangedCallback(&Animation::OnClipChanged);
    AnimationManager::Create();
    RegisterFieldRename("Animation", "m_PlayFixedFrameRate", "m_AnimatePhysics");
    RegisterFieldRename("Animation", "m_AnimateIfVisible", "m_AnimateOnlyIfVisible");
}

void CleanupAnimationClass()
{
    AnimationClip::SetClipChangedCallback(nullptr);
    AnimationManager::Destroy();
}

double AnimationClockTime()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

// Byte-wise, a longer name greater when the other is its prefix.
bool NameGreater(const core::string& a, const core::string& b)
{
    // "Walk2" is greater than "Walk": the four shared bytes match and the longer name wins. Equal
    // names give false both ways, which a sort needs.
    const size_t n = std::min(a.size(), b.size());
    const int c = std::memcmp(a.c_str(), b.c_str(), n);
    return c != 0 ? c > 0 : a.size() > b.size();
}

// Stored values 2 and 3 become 1 and others pass unchanged. Both SetCullingType and loading go
// through here, so a value set and one loaded end up alike.
int32_t ReadCullingType(int32_t stored)
{
    return stored == 2 || stored == 3 ? 1 : stored;
}
}

IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassAnimation, &InitializeAnimationClass, nullptr, &CleanupAnimationClass)

void Animation::OnClipChanged(AnimationClip* clip, dynamic_array<AnimationState*>& states)
{
    if (clip != nullptr)
    {
        for (AnimationState* state : states)
            state->OnClipChanged();
        return;
    }
    // The clip is going away: its states keep playing time with no curves.
    dynamic_array<AnimationState*> copy(states);
    for (AnimationState* state : copy)
        state->ForgetClip();
    states.clear();
}

Animation::Animation(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode)
    , m_WrapMode(0)
    , m_PlayAutomatically(1)
    , m_AnimatePhysics(0)
    , m_Visible(0)
    , m_CullingType(kCullAlwaysAnimate)
    , m_AnimatedTransforms(kMemAnimation)
    , m_BoundCurves(kMemAnimation)
    , m_AnimationStates(kMemAnimation)
    , m_ActiveStates{}
    , m_ActiveStateCount(0)
    , m_DirtyFlags(0)
    , m_ManagerNode(this)
    , m_SyncLayers(kMemAnimation)
    , m_Animations(kMemAnimation)
    , m_Queue(kMemAnimation)
    , m_Updating(false)
    , m_AliveFlag(nullptr)
{
}

Animation::~Animation()
{
    // Set while UpdateAnimation runs: it points at a local there, and false tells that call to
    // return without touching this object again.
    if (m_AliveFlag != nullptr)
        *m_AliveFlag = false;
    m_Queue.clear();
    ReleaseAnimationStates();
    ClearCullingRenderers();
    m_ManagerNode.RemoveFromList();
}

void Animation::Reset()
{
    Super::Reset();
    Stop();
    m_CullingType = kCullAlwaysAnimate;
    m_WrapMode = 0;
    m_PlayAutomatically = 1;
    m_AnimatePhysics = 0;
    m_Animation = PPtr<AnimationClip>();
    m_Animations.clear();
}

void Animation::ReleaseAnimationStates()
{
    // Queue entries point at states in the list, so they go before the states are deleted.
    m_Queue.clear();
    for (AnimationState* state : m_AnimationStates)
        SEDGE_DELETE(state, kMemAnimation);
    m_AnimationStates.clear();
    m_ActiveStateCount = 0;
}

void Animation::FreeBoundCurves()
{
    m_BoundCurves.clear();
    m_AnimatedTransforms.clear();
    m_ActiveStateCount = 0;
}

AnimationClip* Animation::GetClip() const
{
    return m_Animation;
}

// Sets only the default clip. It has to be in m_Animations as well, or PlayDefaultAnimation finds
// no state for it.
void Animation::SetClip(AnimationClip* clip)
{
    m_Animation = clip;
}

void Animation::AddClip(AnimationClip* clip)
{
    if (clip == nullptr)
        return;
    // The reference is kept even if the clip is not legacy or no states exist yet. Once states
    // exist a new one is added beside them, so those playing are not rebuilt; its wrap mode is the
    // clip's own unless that is 0, then the component's.
    m_Animations.push_back(PPtr<AnimationClip>(clip));
    if (m_AnimationStates.empty() || CheckLegacyClip(clip) == nullptr)
        return;
    AnimationState* state = SEDGE_NEW(AnimationState, kMemAnimation)();
    state->Init(clip->GetName(), clip, clip->GetWrapMode() != 0 ? clip->GetWrapMode() : m_WrapMode, false,
        AnimationClockTime());
    m_AnimationStates.push_back(state);
    m_DirtyFlags |= kRebindDirty | kResortDirty;
}

void Animation::RemoveClip(AnimationClip* clip)
{
    if (clip == nullptr)
        return;
    // Removes every reference to the clip, so one added twice is gone after a single call.
    m_Animations.erase(std::remove_if(m_Animations.begin(), m_Animations.end(),
                           [&](const PPtr<AnimationClip>& p) { return p.GetInstanceID() == clip->GetInstanceID(); }),
        m_Animations.end());
    // The clip's states and the clones queued from them go; nothing keeps
    // pointing at their curve tables.
    std::vector<core::string> names;
    // Names are gathered first, since a clone such as "Walk - Queued Clone" is matched by its
    // parent name "Walk", wherever it stands in the list.
    for (AnimationState* state : m_AnimationStates)
        if (state->GetClip() == clip && !state->IsClone())
            names.push_back(state->GetName());
    for (AnimationState* state : m_AnimationStates)
    {
        const bool own = state->GetClip() == clip;
        const bool clone = state->IsClone() &&
            std::find(names.begin(), names.end(), state->GetParentName()) != names.end();
        if (!own && !clone)
            continue;
        state->Stop();
        state->MarkForDeletion();
    }
    m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(),
                      [](const QueuedAnimation& q) { return q.state->IsMarkedForDeletion(); }),
        m_Queue.end());
    // During an update the list is being walked, so the marked states are left for UpdateAnimation
    // to delete.
    if (!m_Updating)
        for (size_t i = 0; i < m_AnimationStates.size();)
        {
            if (m_AnimationStates[i]->IsMarkedForDeletion())
                DeleteState(i);
            else
                ++i;
        }
    // Shared curve tables are gone with their owners: every state binds anew.
    FreeBoundCurves();
    m_DirtyFlags |= kRebindDirty | kResortDirty;
}

void Animation::DeleteState(size_t index)
{
    AnimationState* state = m_AnimationStates[index];
    m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(), [&](const QueuedAnimation& q) { return q.state == state; }),
        m_Queue.end());
    m_AnimationStates.erase(m_AnimationStates.begin() + index);
    SEDGE_DELETE(state, kMemAnimation);
    m_DirtyFlags |= kResortDirty;
    m_ActiveStateCount = 0;
}

void Animation::SetAnimatePhysics(bool on)
{
    m_AnimatePhysics = on ? 1 : 0;
    if (m_ManagerNode.IsInList())
        JoinUpdateManagers();
}

void Animation::SetCullingType(int32_t type)
{
    m_CullingType = ReadCullingType(type);
    // Without states nothing is watched yet; BuildAnimationStates starts the watch when it makes
    // them.
    if (m_CullingType == kCullBasedOnRenderers && !m_AnimationStates.empty())
        RefreshCullingRenderers();
    else
        ClearCullingRenderers();
    if (IsAddedToManagers())
        JoinUpdateManagers();
}

// A null clip passes through with no warning, so callers treat a missing clip and a non-legacy one
// alike.
AnimationClip* Animation::CheckLegacyClip(AnimationClip* clip)
{
    if (clip == nullptr || clip->IsLegacy())
        return clip;
    WarningStringObject(FormatText("The AnimationClip '%s' used by the Animation component '%s' must be marked as Legacy.",
                            clip->GetName(), GetName()),
        clip);
    return nullptr;
}

void Animation::BuildAnimationStates()
{
    // Does nothing once there is a state; later changes come through AddClip and RemoveClip. If
    // every clip is refused the list stays empty, and the next call tries again.
    if (!m_AnimationStates.empty() || m_Animations.empty())
        return;
    ReleaseAnimationStates();
    m_AnimationStates.reserve(m_Animations.size());
    const double now = AnimationClockTime();
    for (const PPtr<AnimationClip>& reference : m_Animations)
    {
        AnimationClip* clip = CheckLegacyClip(reference);
        if (clip == nullptr)
            continue;
        AnimationState* state = SEDGE_NEW(AnimationState, kMemAnimation)();
        state->Init(clip->GetName(), clip, clip->GetWrapMode() != 0 ? clip->GetWrapMode() : m_WrapMode, false, now);
        m_AnimationStates.push_back(state);
    }
    if (m_CullingType == kCullBasedOnRenderers)
        RefreshCullingRenderers();
    m_DirtyFlags |= kRebindDirty;
    // Has to follow the loop, as JoinUpdateManagers keeps a component without states out while
    // behaviours run.
    JoinUpdateManagers();
}

size_t Animation::GetAnimationStateCount()
{
    BuildAnimationStates();
    return m_AnimationStates.size();
}

AnimationState* Animation::GetAnimationStateAtIndex(size_t index)
{
    BuildAnimationStates();
    return index < m_AnimationStates.size() ? m_AnimationStates[index] : nullptr;
}

AnimationState* Animation::FindAnimationStateWithClip(const AnimationClip* clip)
{
    for (AnimationState* state : m_AnimationStates)
        if (state->GetClip() == clip)
            return state;
    return nullptr;
}

AnimationState* Animation::GetState(const core::string& name)
{
    BuildAnimationStates();
    for (AnimationState* state : m_AnimationStates)
        if (state->GetName() == name)
            return state;
    return nullptr;
}

// Compares addresses only, so it can be asked about a state that may already have been deleted;
// UpdateAnimation relies on that.
bool Animation::IsInStateList(const AnimationState* state) const
{
    return std::find(m_AnimationStates.begin(), m_AnimationStates.end(), state) != m_AnimationStates.end();
}

void Animation::ReportNotAttached(const AnimationState& state)
{
    ErrorStringObject(FormatText("The animation state %s could not be played because it is not attached to the animation "
                                 "component!\nYou have to provide an animation state that is attached to the same "
                                 "animation component.",
                          state.GetName().c_str()),
        this);
}

bool Animation::PlayDefaultAnimation(int mode)
{
    AnimationClip* clip = m_Animation;
    if (clip == nullptr)
        return false;
    BuildAnimationStates();
    AnimationState* state = FindAnimationStateWithClip(clip);
    if (state == nullptr)
    {
        LogStringObject("Default clip could not be found in attached animations list.", this);
        return false;
    }
    Play(*state, mode);
    return true;
}

// A queued play waits for its own layer to finish; other modes start at once at full weight, since
// a fade length of 0 skips fading.
void Animation::Play(AnimationState& state, int mode)
{
    if (mode == kQueue)
        QueueCrossFade(state, false, kStopSameLayer, 0.0f);
    else
        CrossFade(state, mode, true, 0.0f);
}

// Starts target and brings the other states down, in target's layer only or, with kStopAll, in all
// layers. Fades of 0.001 or less are applied at once. If target is not in the list, the others
// have still been faded or stopped when the error is reported.
void Animation::CrossFade(AnimationState& target, int playModeFlags, bool clearQueue, float fadeLength)
{
    const bool stopAll = (playModeFlags & kStopAll) != 0;
    bool found = false;
    for (AnimationState* state : m_AnimationStates)
    {
        if (!stopAll && state->GetLayer() != target.GetLayer())
            continue;
        if (state == &target)
        {
            found = true;
            // A state that is already playing keeps its time and is not restarted. One being
            // enabled takes the present clock time as its last update, so the time it stood still
            // is not played.
            if (!state->GetEnabled())
            {
                state->SetLastGlobalTime(AnimationClockTime());
                state->SetEnabled(true);
            }
            if (fadeLength > 0.001f)
                state->SetFadeTarget(false, 1.0f, fadeLength);
            else
            {
                state->SetWeight(1.0f);
                state->ClearFade();
            }
            state->SetFadeLength(fadeLength);
        }
        else if (fadeLength > 0.001f)
            state->SetFadeTarget(true, 0.0f, fadeLength);
        else
        {
            state->Stop();
            state->SetWeight(0.0f);
        }
    }
    // Waiting clones in the affected layers are dropped and marked; UpdateAnimation deletes them.
    // UpdateQueuedAnimations passes false, or the entry it is starting would be marked as well.
    if (clearQueue)
    {
        for (size_t i = 0; i < m_Queue.size();)
        {
            AnimationState* clone = m_Queue[i].state;
            if (!stopAll && clone->GetLayer() != target.GetLayer())
            {
                ++i;
                continue;
            }
            m_Queue.erase(m_Queue.begin() + i);
            clone->Stop();
            clone->SetQueuedClone(true);
            clone->MarkForDeletion();
        }
    }
    if (!found)
        ReportNotAttached(target);
}

// Plays a clone and not the state itself, so the original can be playing at the same time with its
// own time and weight. Returns null, after an error, if state is not attached; otherwise the clone
// belongs to m_AnimationStates.
AnimationState* Animation::QueueCrossFade(AnimationState& state, bool playNow, int playMode, float fadeLength)
{
    AnimationState* clone = CloneQueuedState(state);
    if (clone == nullptr)
    {
        ReportNotAttached(state);
        return nullptr;
    }
    clone->SetQueuedClone(true);
    if (playNow)
        CrossFade(*clone, playMode, true, fadeLength);
    else
        m_Queue.push_back(QueuedAnimation{playMode, fadeLength, clone});
    return clone;
}

AnimationState* Animation::CloneQueuedState(AnimationState& state)
{
    BuildAnimationStates();
    if (!IsInStateList(&state))
        return nullptr;
    AnimationState* clone = SEDGE_NEW(AnimationState, kMemAnimation)();
    core::string name(state.GetName());
    name += " - Queued Clone";
    clone->Init(name, state.GetClip(), state.GetWrapMode(), true, AnimationClockTime());
    clone->SetParentName(state.GetName());
    clone->SetLayer(state.GetLayer());
    // The clone uses the curve table of its source without owning it, so no new binding is needed:
    // its dirty flags are cleared and only the order has to be redone.
    clone->SetCurves(state.GetCurves(), false);
    clone->ClearDirtyFlags();
    m_AnimationStates.push_back(clone);
    m_DirtyFlags |= kResortDirty;
    return clone;
}

// The queue goes too, since with nothing enabled the waiting entries would start at the next
// update.
void Animation::Stop()
{
    for (AnimationState* state : m_AnimationStates)
        state->Stop();
    m_Queue.clear();
}

bool Animation::IsPlaying()
{
    for (AnimationState* state : m_AnimationStates)
        if (state->GetEnabled())
            return true;
    return false;
}

// Brings the enabled states of a layer to the same relative position and pace, using averages
// weighted by state weight. With equal weights and speed 1, lengths 2 and 4 both at time 1 average
// 0.375 of the way, so they are set to times 0.75 and 1.5 and to speeds 0.75 and 1.5.
void Animation::SyncLayer(int32_t layer)
{
    float weightSum = 0.0f, speedSum = 0.0f, timeSum = 0.0f;
    for (AnimationState* s : m_AnimationStates)
    {
        // A length of 0 is left out because it would divide by zero.
        if (!s->GetEnabled() || s->GetLayer() != layer || s->GetRangeStop() == 0.0f)
            continue;
        const float w = std::max(s->GetWeight(), 0.0f);
        weightSum += w;
        speedSum += w * s->GetSpeed() / s->GetRangeStop();
        timeSum += w * float(s->GetTime()) / s->GetRangeStop();
    }
    if (weightSum <= 0.0001f)
        return;
    for (AnimationState* s : m_AnimationStates)
    {
        if (!s->GetEnabled() || s->GetLayer() != layer)
            continue;
        s->SetEffectiveSpeed(speedSum / weightSum * s->GetRangeStop());
        s->SetTime(double(timeSum / weightSum * s->GetRangeStop()));
    }
}

void Animation::UpdateAnimation(double globalTime)
{
    bool alive = true;
    // Updates can nest, as SetVisible calls this too. Each call has its own flag, the outer one is
    // kept to be restored, and a call that finds the component gone passes the news outward.
    bool* const outerFlag = m_AliveFlag;
    m_AliveFlag = &alive;
    const bool wasUpdating = m_Updating;
    m_Updating = true;
    for (int32_t layer : m_SyncLayers)
        SyncLayer(layer);

    bool needsSample = false;
    std::vector<AnimationState*> stopped;
    // Goes by index and reads the size each time, because handlers run by a state may add clones
    // to the list.
    for (size_t i = 0; i < m_AnimationStates.size();)
    {
        AnimationState* state = m_AnimationStates[i];
        if (state->GetEnabled())
        {
            const AnimationState::UpdateResult result = state->UpdateAnimation(this, globalTime);
            if (result == AnimationState::kTargetDestroyed || !alive)
            {
                // A handler destroyed this component: nothing of it may be touched.
                if (outerFlag != nullptr)
                    *outerFlag = false;
                return;
            }
            if (result == AnimationState::kStoppedItself && !state->IsMarkedForDeletion())
                stopped.push_back(state);
        }
        if (state->GetClip() != nullptr && state->GetEnabled() && state->GetWeight() > 0.0001f)
            needsSample = true;
        m_DirtyFlags |= uint32_t(state->TakeDirtyFlags());
        if (state->IsMarkedForDeletion())
        {
            stopped.erase(std::remove(stopped.begin(), stopped.end(), state), stopped.end());
            DeleteState(i);
            continue;
        }
        ++i;
    }
    // Runs after the states have moved on, so the time left is that of this update, and before
    // sampling, so an entry started now is part of the pose.
    UpdateQueuedAnimations(needsSample);

    // A state that stopped itself is sampled once more where it stopped, at a
    // weight just above the blend threshold: alone, it still sets its last pose.
    stopped.erase(std::remove_if(stopped.begin(), stopped.end(), [&](AnimationState* s) { return !IsInStateList(s); }),
        stopped.end());
    for (AnimationState* state : stopped)
    {
        state->SetSavedWeight(state->GetWeight());
        state->SetWeight(0.0001001f);
        state->SwapWrappedTimeWithSaved();
        state->SetEnabled(true);
        needsSample = true;
    }
    if (needsSample)
    {
        Sample();
        if (!alive)
        {
            if (outerFlag != nullptr)
                *outerFlag = false;
            return;
        }
        for (AnimationState* state : stopped)
        {
            // Sampling may have removed the state, so it is looked up again before use.
            if (!IsInStateList(state))
                continue;
            state->SetWeight(state->GetSavedWeight());
            state->SwapWrappedTimeWithSaved();
            state->SetEnabled(false);
        }
    }
    m_Updating = wasUpdating;
    m_AliveFlag = outerFlag;
}

// Gives the longest remaining time over all enabled states and over one layer. A once-only state
// of length 2 at time 1.5 leaves 0.5; looping kinds leave infinity, so an entry behind them waits
// until they stop. With nothing enabled both are 0.
void Animation::GetQueueTimes(int32_t layer, float& allStates, float& layerStates) const
{
    allStates = 0.0f;
    layerStates = 0.0f;
    for (const AnimationState* s : m_AnimationStates)
    {
        if (!s->GetEnabled())
            continue;
        const float left = s->GetWrapMode() >= kWrapLoop ? std::numeric_limits<float>::infinity()
                                                         : s->GetRangeStop() - float(s->GetTime());
        allStates = std::max(allStates, left);
        if (s->GetLayer() == layer)
            layerStates = std::max(layerStates, left);
    }
}

// An entry starts when its fade is at least as long as the time left, so the fade ends about when
// the old state does: fade 0.3 with 0.25 left starts now, fade 0 waits until the end.
void Animation::UpdateQueuedAnimations(bool& needsSample)
{
    float allTime = -1.0f, layerTime = -1.0f;
    int32_t cachedLayer = -1;
    for (size_t i = 0; i < m_Queue.size();)
    {
        const QueuedAnimation entry = m_Queue[i];
        float chosen;
        if (entry.playMode == kStopAll)
        {
            if (allTime < 0.0f)
                GetQueueTimes(entry.state->GetLayer(), allTime, layerTime);
            chosen = allTime;
        }
        else
        {
            if (cachedLayer != entry.state->GetLayer() || layerTime < 0.0f)
            {
                cachedLayer = entry.state->GetLayer();
                GetQueueTimes(cachedLayer, allTime, layerTime);
            }
            chosen = layerTime;
        }
        if (entry.fadeLength >= chosen)
        {
            CrossFade(*entry.state, entry.playMode, false, entry.fadeLength);
            m_Queue.erase(m_Queue.begin() + i);
            needsSample = true;
            // The state just started now counts as playing, so the times are worked out again; the
            // next entry of that layer then waits behind it.
            allTime = layerTime = -1.0f;
            continue;
        }
        ++i;
    }
}

void Animation::SortAnimationStates()
{
    // Higher layers come first, and within a layer names run backwards, so "Walk - Queued Clone"
    // stands before "Walk". The stable sort keeps equal names in their present order.
    std::stable_sort(m_AnimationStates.begin(), m_AnimationStates.end(), [](const AnimationState* a, const AnimationState* b) {
        if (a->GetLayer() != b->GetLayer())
            return a->GetLayer() > b->GetLayer();
        return NameGreater(a->GetName(), b->GetName());
    });
}

void Animation::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    ClearCullingRenderers();
    if (m_CullingType == kCullBasedOnRenderers && !m_AnimationStates.empty())
        RefreshCullingRenderers();
    GameObject* go = GetGameObjectPtr();
    if ((int32_t(mode) & 0xD) != 0 && m_PlayAutomatically != 0 && go != nullptr && go->IsActiveInHierarchy() &&
        ShouldRunBehaviours())
        PlayDefaultAnimation(kStopAll);
}

void Animation::Deactivate(int mode)
{
    Stop();
    if (!m_BoundCurves.empty())
    {
        FreeBoundCurves();
        m_DirtyFlags |= kRebindDirty;
    }
    Super::Deactivate(mode);
}

void Animation::CleanupBeforeDestroy()
{
    ReleaseAnimationStates();
    // Leaving the list and releasing the renderers stops updates and visibility events from
    // reaching a component that is going away.
    LeaveUpdateManagers();
    ClearCullingRenderers();
    FreeBoundCurves();
    m_DirtyFlags |= kRebindDirty;
    Super::CleanupBeforeDestroy();
}

// Removes the node first and adds it back only if the conditions hold, so one call serves to join,
// to leave and to switch lists. While behaviours run, the component needs to be enabled, to have
// states, and to be visible unless it always animates.
void Animation::JoinUpdateManagers()
{
    m_ManagerNode.RemoveFromList();
    AnimationManager* manager = AnimationManager::Get();
    GameObject* go = GetGameObjectPtr();
    if (manager == nullptr || go == nullptr || !go->IsActiveInHierarchy())
        return;
    if (ShouldRunBehaviours())
    {
        if (!GetEnabled() || (m_Visible == 0 && m_CullingType != kCullAlwaysAnimate) || m_AnimationStates.empty())
            return;
        manager->Add(m_ManagerNode, m_AnimatePhysics != 0);
    }
    else
        manager->Add(m_ManagerNode, false);
}

void Animation::LeaveUpdateManagers()
{
    m_ManagerNode.RemoveFromList();
}

void Animation::RefreshCullingRenderers()
{
    ClearCullingRenderers();
    GameObject* go = GetGameObjectPtr();
    if (Transform* root = go != nullptr ? go->QueryTransform() : nullptr)
        m_CullingRenderers.Watch(*root, &Animation::CullingRendererEvent, this);
    RecomputeVisibility();
}

void Animation::ClearCullingRenderers()
{
    m_CullingRenderers.Release(&Animation::CullingRendererEvent, this);
}

void Animation::CullingRendererEvent(void* userData, void* renderer, int kind)
{
    Animation& self = *static_cast<Animation*>(userData);
    // One visible renderer is enough for kind 0; for kind 1 the others may still be visible, so
    // all are asked again. A renderer about to be destroyed is forgotten first, so that it is not
    // counted.
    if (kind == 0)
        self.SetVisible(true);
    else if (kind == 1)
        self.RecomputeVisibility();
    else if (kind == kWillDestroyEvent)
    {
        self.m_CullingRenderers.Forget(renderer);
        self.RecomputeVisibility();
    }
}

void Animation::RecomputeVisibility()
{
    SetVisible(m_CullingRenderers.AnyVisible());
}

void Animation::SetVisible(bool visible)
{
    m_Visible = visible ? 1 : 0;
    if (!ShouldRunBehaviours())
        return;
    // Read before JoinUpdateManagers, which takes the node out of its list.
    const bool wasListed = m_ManagerNode.IsInList();
    JoinUpdateManagers();
    // Coming back into view: catch up at once.
    if (!wasListed && m_ManagerNode.IsInList())
        UpdateAnimation(AnimationClockTime());
}

// The order of the fields is the stored layout and has to stay. A remap pass touches only the clip
// references and returns before the plain values.
template<class TransferFunction>
void Animation::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(3); })
        transfer.DeclareVersion(3);
    transfer.Transfer(m_Animation, "m_Animation");
    transfer.Transfer(m_Animations, "m_Animations");
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        if constexpr (requires { transfer.Align(); })
            transfer.Align();
        transfer.Transfer(m_WrapMode, "m_WrapMode");
        transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically");
        transfer.Transfer(m_AnimatePhysics, "m_AnimatePhysics");
        if constexpr (requires { transfer.Align(); })
            transfer.Align();
        bool oldForm = false;
        if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        {
            // Version 2 stored a flag in place of the culling type: true becomes
            // kCullBasedOnRenderers, false kCullAlwaysAnimate, and the newer field is then not
            // read.
            if (transfer.StoredVersionIs(2))
            {
                bool onlyIfVisible = false;
                transfer.Transfer(onlyIfVisible, "m_AnimateOnlyIfVisible");
                m_CullingType = onlyIfVisible ? kCullBasedOnRenderers : kCullAlwaysAnimate;
                oldForm = true;
            }
        }
        if (!oldForm)
            transfer.Transfer(m_CullingType, "m_CullingType");
        // A clip list read anew makes new states on next use.
        if constexpr (TransferFunction::IsReading())
        {
            m_CullingType = ReadCullingType(m_CullingType);
            ReleaseAnimationStates();
            FreeBoundCurves();
            m_DirtyFlags |= kRebindDirty;
        }
    }
}

IMPLEMENT_OBJECT_SERIALIZE(Animation)
