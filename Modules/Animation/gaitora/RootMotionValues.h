#pragma once
// The root's transforms of a clip: from two sampled outputs with the clip's
// stop and start values (the frame's root motion), or from the per-curve
// deltas and reference pose alone; and the three root values of a sample.
#include <cstdint>

#include "Modules/Animation/gaitora/ClipMuscleConstant.h"

namespace gaitora
{
// Transforms 0 and 1 from outputs A and B, 2 from the stop values, 3 from the start values.
struct RootMotionSample
{
    xform m_X[4];
    bool m_PositionFound = false;
    bool m_RotationFound = false;
};

// Value indices are the root's position and rotation values (-1 for none).
void RootMotionFromClip(int32_t positionIndex, int32_t rotationIndex, const ClipMuscleConstant& constant, const float* outputA,
    const float* outputB, const ClipBindingIndices& bindings, RootMotionSample& sample);
// Start, stop and reference transforms of the root where `filter` (per value; null admits all) admits each value.
void RootMotionFromValueDeltas(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, const ClipMuscleConstant& constant,
    const ClipBindingIndices& bindings, const uint8_t* filter, xform& start, xform& stop, xform& reference);
// The three root values of a clip output into `values` and `mask`, by the rules of ValuesFromClip.
void RootValuesFromClip(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, const ValueArray& defaults,
    const float* output, const ClipBindingIndices& bindings, ValueArray& values, ValueArrayMask& mask, bool defaultFlag);
}
