/*
 * Connects the animation module to the rest of the engine through hooks, callbacks and one
 * interface object. RegisterAnimationModule records the field renames at once and hands the start
 * and clean-up functions to the module table. Starting builds the shared tables, installs the
 * function hooks, publishes a GaitoraAnimation as the animation interface and subscribes to new
 * script cache entries. From then on each new entry passes through ClassifyScriptCacheEntry, which
 * sets its two animation flags. A single flag guards both directions, so start and clean-up must
 * alternate to have an effect.
 */
#include "Modules/Animation/AnimationModuleRegistration.h"

#include "Modules/Animation/AnimatedPropertyBuilder.h"
#include "Modules/Animation/Animator.h"
#include "Modules/Animation/CalculateAnimatorSkinMatrices.h"
#include "Modules/Animation/Constraints/ConstraintComponents.h"
#include "Modules/Animation/Constraints/ConstraintManager.h"
#include "Modules/Animation/GaitoraClipBuilder.h"
#include "Modules/Animation/HumanTrait.h"
#include "Modules/Animation/HumanoidAvatarPlayback.h"
#include "Modules/Animation/StateMachineBehaviourPlayer.h"
#include "Modules/Animation/gaitora/BuiltinCurveTable.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/GenericAnimationBindingCache.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
constexpr char kAnimationAssembly[] = "SedgeEngine.AnimationModule.dll";

// Lets code that knows only IAnimation reach this module. It holds no state of its own: each
// method forwards to the generic binding cache, an Animator or the property evaluator code.
class GaitoraAnimation final : public IAnimation
{
public:
    void RegisterAnimationBinding(const TypeRecord* type, int32_t customType, IAnimationBinding* binding) override
    {
        GetGenericAnimationBindingCache().RegisterIAnimationBinding(type, customType, binding);
    }
    void UnregisterAnimationBinding(int32_t customType, IAnimationBinding* binding) override
    {
        GetGenericAnimationBindingCache().UnregisterIAnimationBinding(customType, binding);
    }
    bool GetSkeletonIndicesFromHashes(Sedge::Component& animator, const uint32_t* hashes, uint32_t count, int32_t* output) override
    {
        // The type test must come before the cast, since callers pass any component; one that is
        // not an Animator gives false and leaves output untouched.
        return animator.Is<Animator>() && static_cast<Animator&>(animator).GetSkinBoneIndices(hashes, count, output);
    }
    const void* GetAnimatorGenericBindings(Sedge::Component& animator) override
    {
        return animator.Is<Animator>() ? static_cast<Animator&>(animator).GetGenericBindings() : nullptr;
    }
    AnimatedPropertyEvaluator* CreateAnimatedPropertyEvaluator(Object* object, ScriptingObjectPtr scriptObject) override
    {
        // An object that is not an AnimationClip becomes null here, and that null is what the
        // builder receives.
        AnimationClip* clip = dynamic_cast<AnimationClip*>(object);
        return BuildAnimatedPropertyEvaluator(clip, scriptObject);
    }
    void DestroyAnimatedPropertyEvaluator(AnimatedPropertyEvaluator*& evaluator) override
    {
        // The pointer is taken by reference and cleared after the delete, so destroying the same
        // variable twice is harmless.
        if (evaluator == nullptr)
            return;
        SEDGE_DELETE(evaluator, kMemAnimation);
        evaluator = nullptr;
    }
};

// Is 1 from the start of InitializeAnimationModule until clean-up begins, and 0 otherwise.
uint8_t s_AnimationModuleInitialized = 0;
GaitoraAnimation* s_AnimationModule = nullptr;

// RegisterModule takes three hooks, and this module has no work for the first of them.
void DoNothing() {}

// Adapts the callback's untyped argument to the typed classifier. The same function pointer serves
// to register and to unregister.
void ClassifyScriptCacheEntry(void* entry)
{
    ClassifyAnimationScriptClass(static_cast<ScriptCache*>(entry));
}

const ModuleDescriptor s_AnimationModuleDescriptor = {nullptr, 0};

// The constraint classes and their manager register through statics of their
// own files: naming them here links them wherever the module is.
[[gnu::used]] const TypeRecord* const kLinkedConstraintClasses[] = {&PositionConstraint::s_TypeRecord,
    &RotationConstraint::s_TypeRecord, &ScaleConstraint::s_TypeRecord, &ParentConstraint::s_TypeRecord,
    &AimConstraint::s_TypeRecord, &LookAtConstraint::s_TypeRecord};
// Nothing here reads these two constants, so without the used attribute the compiler could drop
// them, and the references that pull in the constraint code would go too.
[[gnu::used]] void (*const kLinkedConstraintHook)() = &ConstraintManagerUpdateHook;
}

void ClassifyAnimationScriptClass(ScriptCache* cache)
{
    // Entries without a class are left as they are, since there is nothing to test.
    if (cache == nullptr || cache->klass == nullptr)
        return;
    // Looked up quietly: a build whose script layer lacks these classes has no
    // state machine behaviours.
    const sr::Class* behaviour = FindManagedClass(kAnimationAssembly, "SedgeEngine", "StateMachineBehaviour");
    const sr::Class* shared = FindManagedClass(kAnimationAssembly, "SedgeEngine", "SharedBetweenAnimatorsAttribute");
    // Both flags are written on every call, so an entry classified again does not keep an old
    // value; a managed class that was not found counts as 0.
    cache->isStateMachineBehaviour = behaviour != nullptr && ManagedClassIsSubclassOf(cache->klass, behaviour) ? 1 : 0;
    cache->sharedBetweenAnimators = shared != nullptr && ManagedClassHasAttribute(cache->klass, shared) ? 1 : 0;
}

bool IsAnimationModuleInitialized()
{
    return s_AnimationModuleInitialized != 0;
}

void InitializeAnimationModule()
{
    if (s_AnimationModuleInitialized != 0)
        return;
    // Raised before the work, so a call made from within one of the steps below returns at once.
    s_AnimationModuleInitialized = 1;
    // Before any clip binds its curves of the animator's own type.
    gaitora::BuildBuiltinCurveTable();
    HumanTrait::InitializeTables();
    SetSkinMatricesHook(&CalculateAnimatorSkinMatrices);
    AnimationClip::SetMuscleClipBuilder(&BuildClipRuntimeData);
    s_AnimationModule = SEDGE_NEW_ALIGNED(GaitoraAnimation, kMemAnimation, 16)();
    SetAnimationInterface(s_AnimationModule);
    // Only entries created after this point are classified through the callback.
    GetGlobalCallbacks().scriptCacheCreated.Register(&ClassifyScriptCacheEntry);
    StateMachineBehaviourPlayer::RegisterMessages();
    InitializeAnimatorIKMessage();
}

void CleanupAnimationModule()
{
    if (s_AnimationModuleInitialized != 1)
        return;
    // Lowering the flag lets a later InitializeAnimationModule build everything again.
    s_AnimationModuleInitialized = 0;
    GetGlobalCallbacks().scriptCacheCreated.Unregister(&ClassifyScriptCacheEntry);
    AnimationClip::SetMuscleClipBuilder(nullptr);
    SetSkinMatricesHook(nullptr);
    SEDGE_DELETE(s_AnimationModule, kMemAnimation);
    s_AnimationModule = nullptr;
    SetAnimationInterface(nullptr);
    HumanTrait::CleanupTables();
    gaitora::ReleaseBuiltinCurveTable();
}

void RegisterStateMachineRenames()
{
    RegisterFieldRename("StateConstant", "m_ID", "m_PathID");
    RegisterFieldRename("StateConstant", "m_MotionSetCount", "m_SynchronizedLayerCount");
    RegisterFieldRename("StateMachineConstant", "m_MotionSetCount", "m_SynchronizedLayerCount");
    RegisterFieldRename("ControllerConstant", "m_HumanLayerCount", "m_LayerCount");
    RegisterFieldRename("ControllerConstant", "m_HumanLayerArray", "m_LayerArray");
}

void RegisterAnimationClipRenames()
{
    RegisterFieldRename("AnimationClip", "m_UseCompression", "m_Compressed");
    RegisterFieldRename("AnimationClip", "m_MuscleClipInfo", "m_AnimationClipSettings");
}

void RegisterAnimationModule(ModuleCallbackTable& table)
{
    // Renames are registered here and not in the start hook, so they are in place even before the
    // module starts.
    RegisterStateMachineRenames();
    RegisterAnimationClipRenames();
    RegisterModule(table, s_AnimationModuleDescriptor, &DoNothing, &InitializeAnimationModule, &CleanupAnimationModule);
}
