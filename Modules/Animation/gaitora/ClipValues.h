#pragma once
// Sampled clip floats turned into value arrays through a clip's binding tables:
// three or four floats make a position, a rotation (a quaternion, or Euler angles
// in degrees with a rotation order) or a scale; one float makes a float or an int
// (or an object reference through the mapping table). The same conversion serves
// the clip's start and stop values.
#include <cstdint>

#include "Modules/Animation/gaitora/ValueArray.h"

namespace gaitora
{
// For each value of the target array, its first curve in the clip output, or -1.
struct ClipBindingIndices
{
    int16_t* m_PositionCurveIndices = nullptr;
    int16_t* m_QuaternionCurveIndices = nullptr;
    int16_t* m_EulerCurveIndices = nullptr;
    int16_t* m_RotationOrders = nullptr;
    int16_t* m_ScaleCurveIndices = nullptr;
    int16_t* m_FloatCurveIndices = nullptr;
    int16_t* m_IntCurveIndices = nullptr;
    int16_t* m_ObjectReferenceFlags = nullptr;
    const uint32_t* m_MappingTable = nullptr;
    // Entries of the mapping table (an index past it keeps the default value).
    uint32_t m_MappingCount = 0;
};

struct ValueDelta
{
    float m_Start = 0.0f;
    float m_Stop = 0.0f;
};

struct EulerOrderSign
{
    float first[4];
    float second[4];
};
// The six rotation orders' sign vectors.
const EulerOrderSign* EulerOrderSigns();

// Degrees to a quaternion by the polynomial sine and cosine; not normalised.
float4 EulerToQuaternion(float x, float y, float z, int order);
// The four values normalised, or the identity for a near-zero length.
float4 QuaternionFromCurves(const float* v);

// Fills values and mask from a clip output; a null filter admits every value
// (ints always ignore it). The mapping table's entries are 'entrySize' bytes apart.
void ValuesFromClip(const ValueArray& defaults, const float* output, const ClipBindingIndices& bindings, size_t entrySize,
                    ValueArray& values, ValueArrayMask& mask, bool defaultFlag, const uint8_t* filter = nullptr);
void FloatValuesFromClip(const ValueArray& defaults, const float* output, const ClipBindingIndices& bindings,
                         ValueArray& values, ValueArrayMask& mask, bool defaultFlag, const uint8_t* filter = nullptr);
// Start, stop and reference values from per-curve deltas and reference floats (may be null).
void ValuesFromValueDeltas(const ValueDelta* deltas, const float* reference, const ClipBindingIndices& bindings,
                           const uint8_t* filter, ValueArray& start, ValueArray& stop, ValueArray& referenceValues);
void FloatValuesFromValueDeltas(const ValueDelta* deltas, const float* reference, const ClipBindingIndices& bindings,
                                const uint8_t* filter, ValueArray& start, ValueArray& stop, ValueArray& referenceValues);
// Every bone's position, rotation and scale into the value array at its index triple.
void ValuesFromSkeletonPose(uint32_t boneCount, const xform* pose, const ValueIndexTriple* triples, ValueArray& values);
void SkeletonPoseFromValues(uint32_t boneCount, const xform* defaultPose, const ValueArray& values, const ValueIndexTriple* triples,
                            xform* pose, const int32_t* boneFilter, uint32_t startBone);
}
