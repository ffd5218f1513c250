#pragma once
// Prepares the clips of one controller or animator for evaluation: one
// animation set with an entry per clip, the list of every distinct animated
// value of all clips, per clip the table of which curve feeds which value, and
// the distinct bindings by kind that the animator binds to scene objects.
#include <cstdint>

#include "Modules/Animation/GaitoraClipBuilder.h"
#include "Modules/Animation/gaitora/ControllerMemory.h"

// One clip's runtime data as the binding reads it; null members for a clip without any.
struct AnimationSetClipSource
{
    const void* clip = nullptr;
    const gaitora::ClipMuscleConstant* muscleClip = nullptr;
    const AnimationClipBindingConstant* bindings = nullptr;
};

struct AnimationSetTransformKey
{
    uint32_t path = 0;
    uint32_t attribute = 0;
};

struct AnimationSetBindings
{
    uint32_t floatBindingCount = 0;
    GenericBinding* floatBindings = nullptr;
    uint32_t intBindingCount = 0;
    GenericBinding* intBindings = nullptr;
    uint32_t objectBindingCount = 0;
    GenericBinding* objectBindings = nullptr;
    // Transforms up to the last one some clip animates or clips disagree on.
    uint64_t varyingTransformPrefix = 0;
    uint32_t transformCount = 0;
    AnimationSetTransformKey* transformKeys = nullptr;
    // The constant words (3 or 4 each) of the other transforms, in transform order.
    uint32_t defaultValueCount = 0;
    uint32_t* defaultValues = nullptr;
    gaitora::AnimationSet* animationSet = nullptr;
};

// Curves a binding covers: 3, 4, 3, 3 for transform kinds 1 to 4, else 1.
uint32_t GetBindingCurveCount(uint32_t kind);
bool IsTransformBinding(const GenericBinding& binding);

namespace AnimationSetBinding
{
// Everything from the allocator. A clip with more curves than 16-bit indices
// reach keeps its entry without binding tables, with an error.
AnimationSetBindings* Create(const AnimationSetClipSource* clips, uint32_t count, RuntimeBaseAllocator& allocator);
// The clips behind the references, each with its runtime form built when it has none.
AnimationSetBindings* CreateFromClipPPtrs(const PPtr<AnimationClip>* clips, uint32_t count, RuntimeBaseAllocator& allocator);
void Destroy(AnimationSetBindings* bindings, RuntimeBaseAllocator& allocator);
}
