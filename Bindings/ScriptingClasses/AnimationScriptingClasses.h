/*
 * Lists once the animation script classes, and one method, that native code needs, so that
 * declaration and definition grow from the same rows and cannot drift apart. The list is a macro
 * that takes two other macros, CLASS and METHOD, and applies one of them to each row. The
 * declaring macro at the end expands it here, and the matching source file hands the same list to
 * the defining macro along with the module name.
 */
#pragma once
// The script classes and methods of "SedgeEngine.AnimationModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

// Each row but the last ends in a backslash, so a row added after StateMachineBehaviour needs one
// put on the row before it. A // comment inside the list would swallow the rows after it, since
// lines are joined before comments are removed. The field is an identifier of its own and must be
// unique: the method's row joins class and method in its field, while its last string is the
// method name alone. Namespaces differ between similar names: AnimationStream is under
// SedgeEngine.Experimental.Animations, AnimationClipPlayable under SedgeEngine.Animations.
#define SEDGE_ANIMATION_SCRIPTING_CLASSES(CLASS, METHOD) \
    CLASS(AnimationEvent, Required, "SedgeEngine", "AnimationEvent") \
    CLASS(AimConstraint, Optional, "SedgeEngine.Animations", "AimConstraint") \
    CLASS(AnimationClipPlayable, Required, "SedgeEngine.Animations", "AnimationClipPlayable") \
    CLASS(AnimationLayerMixerPlayable, Required, "SedgeEngine.Animations", "AnimationLayerMixerPlayable") \
    CLASS(AnimationMixerPlayable, Required, "SedgeEngine.Animations", "AnimationMixerPlayable") \
    CLASS(AnimationMotionXToDeltaPlayable, Required, "SedgeEngine.Animations", "AnimationMotionXToDeltaPlayable") \
    CLASS(AnimationOffsetPlayable, Required, "SedgeEngine.Animations", "AnimationOffsetPlayable") \
    CLASS(AnimationPlayableOutput, Required, "SedgeEngine.Animations", "AnimationPlayableOutput") \
    CLASS(AnimationPosePlayable, Required, "SedgeEngine.Animations", "AnimationPosePlayable") \
    CLASS(AnimationRemoveScalePlayable, Required, "SedgeEngine.Animations", "AnimationRemoveScalePlayable") \
    CLASS(AnimatorControllerPlayable, Required, "SedgeEngine.Animations", "AnimatorControllerPlayable") \
    CLASS(ConstraintSource, Optional, "SedgeEngine.Animations", "ConstraintSource") \
    CLASS(LookAtConstraint, Optional, "SedgeEngine.Animations", "LookAtConstraint") \
    CLASS(NotKeyableAttribute, Required, "SedgeEngine.Animations", "NotKeyableAttribute") \
    CLASS(ParentConstraint, Optional, "SedgeEngine.Animations", "ParentConstraint") \
    CLASS(PositionConstraint, Optional, "SedgeEngine.Animations", "PositionConstraint") \
    CLASS(RotationConstraint, Optional, "SedgeEngine.Animations", "RotationConstraint") \
    CLASS(ScaleConstraint, Optional, "SedgeEngine.Animations", "ScaleConstraint") \
    CLASS(AnimationState, Optional, "SedgeEngine", "AnimationState") \
    CLASS(Animator, Optional, "SedgeEngine", "Animator") \
    CLASS(AnimatorClipInfo, Optional, "SedgeEngine", "AnimatorClipInfo") \
    CLASS(AnimatorControllerParameter, Optional, "SedgeEngine", "AnimatorControllerParameter") \
    CLASS(AnimatorOverrideController, Optional, "SedgeEngine", "AnimatorOverrideController") \
    METHOD(AnimatorOverrideController_OnInvalidateOverrideController, Required, "SedgeEngine", "AnimatorOverrideController", "OnInvalidateOverrideController") \
    CLASS(AnimatorStateInfo, Required, "SedgeEngine", "AnimatorStateInfo") \
    CLASS(AnimatorTransitionInfo, Required, "SedgeEngine", "AnimatorTransitionInfo") \
    CLASS(Avatar, Optional, "SedgeEngine", "Avatar") \
    CLASS(AvatarMask, Optional, "SedgeEngine", "AvatarMask") \
    CLASS(AnimationHumanStream, Required, "SedgeEngine.Experimental.Animations", "AnimationHumanStream") \
    CLASS(AnimationScriptPlayable, Required, "SedgeEngine.Experimental.Animations", "AnimationScriptPlayable") \
    CLASS(AnimationStream, Required, "SedgeEngine.Experimental.Animations", "AnimationStream") \
    CLASS(HumanBone, Required, "SedgeEngine", "HumanBone") \
    CLASS(RuntimeAnimatorController, Optional, "SedgeEngine", "RuntimeAnimatorController") \
    CLASS(SharedBetweenAnimatorsAttribute, Required, "SedgeEngine", "SharedBetweenAnimatorsAttribute") \
    CLASS(SkeletonBone, Required, "SedgeEngine", "SkeletonBone") \
    CLASS(StateMachineBehaviour, Required, "SedgeEngine", "StateMachineBehaviour")

// Has to follow the list it expands. The name Animation and the list must be the same here and in
// the defining macro, or the two would describe different tables.
SEDGE_DECLARE_SCRIPTING_CLASSES(Animation, SEDGE_ANIMATION_SCRIPTING_CLASSES)
