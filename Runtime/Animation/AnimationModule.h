#pragma once
// The animation module as the rest of the engine reaches it: through the
// IAnimation interface published by GetAnimationInterface (Runtime/Modules/
// ModuleInterfaces.h), null while the module is not running.
#include <cstdint>

#include "Runtime/Modules/ModuleInterfaces.h"

class AnimatedPropertyEvaluator;
class IAnimationBinding;
class Object;
struct TypeRecord;
namespace Sedge { class Component; }
namespace System { struct Object; }

// Sent by an animator to the objects bound to its skeleton when that skeleton
// changes; they drop their binding and bind again when next asked.
enum : int32_t { kAnimatorSkeletonChangedEvent = 3 };
struct ModuleCallbackTable;

class IAnimation
{
public:
    virtual ~IAnimation() = default;
    // Registers a custom binding for a class (and its subclasses) under its fixed index.
    virtual void RegisterAnimationBinding(const TypeRecord* type, int32_t customType, IAnimationBinding* binding) = 0;
    // Withdraws a binding before its owner deletes it.
    virtual void UnregisterAnimationBinding(int32_t customType, IAnimationBinding* binding) = 0;
    // Maps bone-name hashes to indices into the animator's skeleton; false when a
    // hash names no bone of it (output then unspecified).
    virtual bool GetSkeletonIndicesFromHashes(Sedge::Component& animator, const uint32_t* hashes, uint32_t count,
        int32_t* output) = 0;
    // An evaluator of the clip's float curves on the script object's fields;
    // null when the object is not an animation clip.
    virtual AnimatedPropertyEvaluator* CreateAnimatedPropertyEvaluator(Object*, System::Object*) { return nullptr; }
    // Destroys the evaluator and nulls the pointer; a null pointer stays null.
    virtual void DestroyAnimatedPropertyEvaluator(AnimatedPropertyEvaluator*& evaluator) { evaluator = nullptr; }
    // The animator's bindings of its controller's curves to the scene; null
    // while it plays nothing.
    virtual const void* GetAnimatorGenericBindings(Sedge::Component&) { return nullptr; }
};

// The module's hooks (Modules/Animation/AnimationModuleRegistration): initialisation
// publishes the interface (once), clean-up destroys it and clears the slot.
void InitializeAnimationModule();
void CleanupAnimationModule();
// Adds the module's descriptor and hooks to the registration table.
void RegisterAnimationModule(ModuleCallbackTable& table);
