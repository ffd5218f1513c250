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

// One clip's bound values as (value, curve) pairs, positions, rotations,
// scales and floats in value order, made once per set and read by every
// animator of it: an animator whose values are the set's first ones (fewer
// where constant transforms were dropped) reads each kind's pairs below its
// count of that kind.
struct AnimationSetFlatClip
{
    const uint32_t* pairs = nullptr;
    uint32_t first[4] = {0, 0, 0, 0};
    uint32_t counts[4] = {0, 0, 0, 0};
    // Per kind the lowest value index the pairs cannot stand for (a negative
    // curve index other than -1; for rotations an Euler curve alone): an
    // animator with more values of the kind than that cannot use them.
    uint32_t limits[4] = {0, 0, 0, 0};
    // The tables the pairs were made from, checked before use (a forgotten clip clears them).
    const gaitora::ClipBindingIndices* indices = nullptr;
    const int16_t* tables[4] = {nullptr, nullptr, nullptr, nullptr};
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
    // One per clip of the set.
    AnimationSetFlatClip* flatClips = nullptr;
    uint32_t* flatPairs = nullptr;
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
