/*
 * Passes queries for state machines, names and behaviours down to a base controller, and answers
 * clip queries from a list of its own in which paired clips are swapped. That list and the
 * bindings built from it are caches, filled by const getters on first request and dropped
 * together. A change comes in through SetController, SetOverride or a message from the base, and
 * takes the same path each time: clear the caches, notify the linked objects, tell the scripts.
 * LinkBase cuts base chains that loop, which the forwarding getters depend on.
 */
#include "Modules/Animation/AnimatorOverrideController.h"

#include "Modules/Animation/AnimationSetBinding.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(AnimatorOverrideController, kClassAnimatorOverrideController)
IMPLEMENT_OBJECT_SERIALIZE(AnimatorOverrideController)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassAnimatorOverrideController, &AnimatorOverrideController::InitializeClass, nullptr,
    &AnimatorOverrideController::CleanupClass)

namespace
{
// The base (or a clip) changed: what was made from it goes, and the animators hear of it.
void OnBaseChanged(Object* receiver, int, MessageData&)
{
    // The caches go before the notice, so a listener that asks for clips while being told gets a
    // list built from the changed base.
    AnimatorOverrideController& controller = *static_cast<AnimatorOverrideController*>(receiver);
    controller.ClearOverrideCaches();
    controller.NotifyLinked();
    controller.TellScriptsOfChange();
}

// The base's clips changed, its blob did not: so did this controller's clips.
void OnBaseClipsChanged(Object* receiver, int, MessageData&)
{
    AnimatorOverrideController& controller = *static_cast<AnimatorOverrideController*>(receiver);
    controller.ClearOverrideCaches();
    // Sending the same message on lets an override controller stacked on this one land in this
    // callback too, so the news climbs the chain.
    controller.NotifyLinked(kDidModifyOverrideClip);
    controller.TellScriptsOfChange();
}
}

void AnimatorOverrideController::InitializeClass()
{
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kDidModifyAnimatorController, &OnBaseChanged, nullptr);
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kDidModifyOverrideClip, &OnBaseClipsChanged, nullptr);
}

AnimatorOverrideController::AnimatorOverrideController(MemLabelId label, ObjectCreationMode mode)
    : RuntimeAnimatorController(label, mode), m_Clips(kMemDynamicArray), m_BindingAllocator(label), m_BaseLink(this),
      m_EffectiveClips(label)
{
}

AnimatorOverrideController::~AnimatorOverrideController()
{
    ClearOverrideCaches();
}

void AnimatorOverrideController::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Linking precedes the rebuild: the getters used there call down the chain and check only for
    // a base that is this very controller, so a longer loop must be cut first.
    LinkBase();
    NotifyLinked();
    if (m_AnimationSet == nullptr)
        RebuildOverrides();
}

void AnimatorOverrideController::CleanupBeforeDestroy()
{
    // With the link gone, messages from the base no longer reach the controller while it is torn
    // down.
    UnlinkBase();
    ClearOverrideCaches();
    Super::CleanupBeforeDestroy();
}

void AnimatorOverrideController::LinkBase()
{
    UnlinkBase();
    // A base that is this controller (or plays it) would lead back here for ever.
    RuntimeAnimatorController* base = m_Controller;
    // The base is at depth 0, so a chain of 65 controllers passes and a 66th trips the limit. This
    // catches loops that never return to this controller, such as a base B that plays C while C
    // plays B.
    int depth = 0;
    for (RuntimeAnimatorController* c = base; c != nullptr; ++depth)
    {
        // A chain this long loops somewhere further on.
        if (c == this || depth > 64)
        {
            ErrorStringObject(FormatText("The override controller %s overrides itself: it plays nothing", GetName()), this);
            m_Controller = nullptr;
            return;
        }
        c = c->Is<AnimatorOverrideController>() ? static_cast<AnimatorOverrideController*>(c)->GetController() : nullptr;
    }
    // Reached only by a chain that ends; after a cut loop the link stays disconnected.
    if (base != nullptr)
        m_BaseLink.Connect(base->GetLinkList());
}

void AnimatorOverrideController::UnlinkBase()
{
    m_BaseLink.Disconnect();
}

// The override pairs survive a change of base; those that match none of its clips have no effect.
// The caches are cleared after LinkBase because it may reset m_Controller to null.
void AnimatorOverrideController::SetController(RuntimeAnimatorController* controller)
{
    m_Controller = controller;
    LinkBase();
    ClearOverrideCaches();
    NotifyLinked();
    TellScriptsOfChange();
}

void AnimatorOverrideController::TellScriptsOfChange()
{
    // Only a controller scripts hold can have a script listening.
    ScriptingObjectPtr wrapper = ScriptingWrapperFor(this);
    if (wrapper == nullptr)
        return;
    // Looked up until found, then kept for all later calls.
    static sr::Method* s_Method = nullptr;
    if (s_Method == nullptr)
        if (sr::Class* klass = FindManagedClass("SedgeEngine.AnimationModule.dll", "SedgeEngine", "AnimatorOverrideController"))
            s_Method = FindManagedMethod(klass, "OnInvalidateOverrideController", 1);
    if (s_Method == nullptr)
        return;
    ScriptingInvocation invocation(s_Method);
    invocation.AddObject(wrapper);
    invocation.SetLogException(true, GetInstanceID());
    invocation.Invoke();
}

void AnimatorOverrideController::SetOverride(AnimationClip* original, AnimationClip* replacement)
{
    if (original == nullptr)
        return;
    bool found = false;
    // The loop stops once a pair is found, so erasing inside it never skips an element. A null
    // replacement for a clip without a pair adds nothing, yet the notices below still go out.
    for (size_t i = 0; i < m_Clips.size() && !found; ++i)
        if (m_Clips[i].m_OriginalClip == PPtr<AnimationClip>(original))
        {
            if (replacement != nullptr)
                m_Clips[i].m_OverrideClip = replacement;
            else
                m_Clips.erase(m_Clips.begin() + i);
            found = true;
        }
    if (!found && replacement != nullptr)
        m_Clips.push_back({PPtr<AnimationClip>(original), PPtr<AnimationClip>(replacement)});
    ClearOverrideCaches();
    NotifyLinked(kDidModifyOverrideClip);
    TellScriptsOfChange();
}

const gaitora::ControllerConstant* AnimatorOverrideController::GetControllerConstant() const
{
    RuntimeAnimatorController* base = m_Controller;
    return base != nullptr && base != this ? base->GetControllerConstant() : nullptr;
}

const AnimationSetBindings* AnimatorOverrideController::GetAnimationSetBindings() const
{
    // Without a base blob nothing is built and null is returned, so a later call tries again.
    if (m_AnimationSet == nullptr && GetControllerConstant() != nullptr)
    {
        const AnimationClipVector& clips = GetClipList();
        m_AnimationSet = AnimationSetBinding::CreateFromClipPPtrs(clips.data(), uint32_t(clips.size()), m_BindingAllocator);
    }
    return m_AnimationSet;
}

const AnimationClipVector& AnimatorOverrideController::GetClipList() const
{
    if (m_EffectiveClipsValid)
        return m_EffectiveClips;
    m_EffectiveClips.clear();
    RuntimeAnimatorController* base = m_Controller;
    // One entry per base entry, in the same order: base clips A, B, A with the pair A to C give C,
    // B, C. If the base is itself an override that already turned A into B, a pair here must name
    // B to match.
    if (base != nullptr && base != this)
        for (const PPtr<AnimationClip>& entry : base->GetClipList())
        {
            // The first pair for the clip decides; a replacement that is gone leaves the clip.
            PPtr<AnimationClip> effective = entry;
            for (const AnimationClipOverride& pair : m_Clips)
                if (pair.m_OriginalClip == entry)
                {
                    if (AnimationClip* replacement = pair.m_OverrideClip)
                        effective = replacement;
                    break;
                }
            m_EffectiveClips.push_back(effective);
        }
    // A flag is needed because an empty list is also a valid result, which the count alone could
    // not tell from an unbuilt one.
    m_EffectiveClipsValid = true;
    return m_EffectiveClips;
}

core::string AnimatorOverrideController::StringFromID(uint32_t id) const
{
    RuntimeAnimatorController* base = m_Controller;
    return base != nullptr && base != this ? base->StringFromID(id) : core::string();
}

bool AnimatorOverrideController::IsMultiThreaded() const
{
    RuntimeAnimatorController* base = m_Controller;
    return base != nullptr && base != this && base->IsMultiThreaded();
}

const dynamic_array<PPtr<MonoBehaviour>>* AnimatorOverrideController::GetBehaviours() const
{
    RuntimeAnimatorController* base = m_Controller;
    return base != nullptr && base != this ? base->GetBehaviours() : nullptr;
}

const StateMachineBehaviourVectorDescription* AnimatorOverrideController::GetBehaviourDescription() const
{
    RuntimeAnimatorController* base = m_Controller;
    return base != nullptr && base != this ? base->GetBehaviourDescription() : nullptr;
}

void AnimatorOverrideController::ClearOverrideCaches()
{
    m_EffectiveClips.clear();
    m_EffectiveClipsValid = false;
    // The bindings are released through the same allocator that GetAnimationSetBindings created
    // them with.
    AnimationSetBinding::Destroy(m_AnimationSet, m_BindingAllocator);
    m_AnimationSet = nullptr;
}

void AnimatorOverrideController::RebuildOverrides()
{
    ClearOverrideCaches();
    if (GetControllerConstant() == nullptr)
    {
        m_Clips.clear();
        m_Clips.shrink_to_fit();
        return;
    }
    // A user of the clips it plays, the replacements among them, so it hears when they change.
    RegisterClipUsers();
    // Called for its side effect: it fills m_AnimationSet now instead of at the first request.
    GetAnimationSetBindings();
}
