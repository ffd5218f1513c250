/*
 * Splits animated data by type, so one value is reached in two steps: a constant's entry gives its
 * type and index, and the array of that type holds it at that index. The Create functions take
 * such a constant and shape values, masks and weights after it, so one index fits them alike.
 * Blending runs in stages over shared state: the weights are cleared, accumulate calls update
 * accumulator, mask and weights together, and an end call then rewrites the values from what was
 * gathered. The Triple functions work on the vector values at three given indices.
 */
#pragma once
// Value arrays: the six typed arrays every animated value travels in, the
// constant that says which value lives where, the mask and weight companions,
// and the blend arithmetic of the mixers and layer mixers.
#include <cstdint>

#include "Modules/Animation/gaitora/Blob.h"
#include "Modules/Animation/gaitora/math/float4.h"

namespace gaitora
{
using math::float4;

// The numbers are stored data: m_Type goes into streams and blobs as it stands, so renumbering an
// entry would change the meaning of what was stored before. Six of the types name an array of
// ValueArray when a stream is read back; kTriggerType takes no part there.
enum ValueType : uint32_t
{
    kFloatType = 1,
    kInt32Type = 3,
    kBoolType = 4,
    kPositionType = 6,
    kQuaternionType = 7,
    kScaleType = 8,
    kTriggerType = 9,
};

// Stored form of a float4, used as a blob array element. Load and Store pass the address of x and
// rely on y, z and w following it without a gap, so the four members must stay together and in
// this order.
struct alignas(16) float4s
{
    float x = 0, y = 0, z = 0, w = 0;
    float4 Load() const { return float4::Load(&x); }
    void Store(float4 v) { v.Store(&x); }
};
static_assert(sizeof(float4s) == 16, "vector slots are 16 bytes");
// Positions and scales: three lanes in a 16-byte slot, the fourth carried along.
typedef float4s float3;

// m_Index counts within the array of m_Type, not over the whole set: two positions followed by one
// float carry the indices 0, 1 and 0. Entries are copied to streams and blobs as raw 12-byte
// records, so a new or reordered field changes the stored form.
struct ValueConstant
{
    uint32_t m_ID = 0;
    uint32_t m_Type = 0;
    uint32_t m_Index = 0;
};

struct ValueArrayConstant
{
    BlobArray<ValueConstant> m_ValueArray;
};

// The field order is also the record layout of the blob form, with the arrays at offsets 0, 16,
// 32, 48, 64 and 80. Swapping two fields would break that match while the size, and so the
// assertion below, stays the same.
struct ValueArray
{
    BlobArray<float3> m_PositionValues;
    BlobArray<float4s> m_QuaternionValues;
    BlobArray<float3> m_ScaleValues;
    BlobArray<float> m_FloatValues;
    BlobArray<int32_t> m_IntValues;
    BlobArray<uint8_t> m_BoolValues;
};
static_assert(sizeof(ValueArray) == 96, "six blob arrays");

// One byte per value, at the index the value has in ValueArray. Bools have no flags here, so this
// type gives a masked operation no per-value say over them.
struct ValueArrayMask
{
    BlobArray<uint8_t> m_PositionValues;
    BlobArray<uint8_t> m_QuaternionValues;
    BlobArray<uint8_t> m_ScaleValues;
    BlobArray<uint8_t> m_FloatValues;
    BlobArray<uint8_t> m_IntValues;
};

// Note the field order: int weights before float weights.
struct ValueArrayWeight
{
    // Weights are floats for each type, integers included; bools have none, as in the mask.
    BlobArray<float> m_PositionValues;
    BlobArray<float> m_QuaternionValues;
    BlobArray<float> m_ScaleValues;
    BlobArray<float> m_IntValues;
    BlobArray<float> m_FloatValues;
};

// Names up to three values handled together, one per vector array. The indices are signed so that
// the default, -1, can leave a part unbound.
struct ValueIndexTriple
{
    int32_t m_PositionIndex = -1;
    int32_t m_QuaternionIndex = -1;
    int32_t m_ScaleIndex = -1;
};

// The default rotation and scale are neutral. SetupHumanFromPose depends on this when it assigns a
// fresh xform to rootX before measuring the body rotation.
struct xform
{
    float4 t;
    float4 q = math::QuatIdentity();
    float4 s = float4(1.0f, 1.0f, 1.0f, 1.0f);
};

// Creation and release.
ValueArrayConstant* CreateValueArrayConstant(uint32_t type, uint32_t count, RuntimeBaseAllocator& allocator);
ValueArrayConstant* CopyValueArrayConstant(const ValueArrayConstant& constant, RuntimeBaseAllocator& allocator);
void DestroyValueArrayConstant(ValueArrayConstant* constant, RuntimeBaseAllocator& allocator);
// Mask and weights hold no link back to their constant. Pair them with values made from the same
// constant, or one index would mean different values in each.
ValueArrayMask* CreateValueArrayMask(const ValueArrayConstant* constant, RuntimeBaseAllocator& allocator);
void DestroyValueArrayMask(ValueArrayMask* mask, RuntimeBaseAllocator& allocator);
ValueArrayWeight* CreateValueArrayWeight(const ValueArrayConstant* constant, RuntimeBaseAllocator& allocator);
void ClearValueArrayWeight(ValueArrayWeight& weight);
void DestroyValueArrayWeight(ValueArrayWeight* weight, RuntimeBaseAllocator& allocator);
// ReadValueArrayStream passes entries whose ids are all 0, so types and entry counts alone must be
// enough to size the result. It also expects null on failure.
ValueArray* CreateValueArray(const ValueArrayConstant* constant, RuntimeBaseAllocator& allocator);
ValueArray* CreateFloatValueArray(const ValueArrayConstant* constant, RuntimeBaseAllocator& allocator);
void DestroyValueArray(ValueArray* values, RuntimeBaseAllocator& allocator);
int32_t FindValueIndex(const ValueArrayConstant* constant, uint32_t id);

// Mask algebra; counts are the destination's.
void SetValueArrayMask(ValueArrayMask& mask, bool value);
void SetFloatMask(ValueArrayMask& mask, bool value);
void CopyValueArrayMask(const ValueArrayMask& source, ValueArrayMask& destination);
void CopyFloatMask(const ValueArrayMask& source, ValueArrayMask& destination);
void OrValueArrayMask(const ValueArrayMask& source, ValueArrayMask& destination);
void OrFloatMask(const ValueArrayMask& source, ValueArrayMask& destination);
void AndValueArrayMask(const ValueArrayMask& source, ValueArrayMask& destination);
void InvertValueArrayMask(ValueArrayMask& mask);
void SetTripleMask(const ValueIndexTriple& triple, ValueArrayMask& mask, bool value);
void ClearTripleMask(const ValueIndexTriple& triple, ValueArrayMask& mask);
void CopyTripleMask(const ValueIndexTriple& triple, const ValueArrayMask& source, ValueArrayMask& destination);

// Copies.
void ValueArrayCopy(const ValueArray& source, ValueArray& destination);
void CopyFloatValues(const ValueArray& source, ValueArray& destination);
void ValueArrayCopyMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask);
// In one pass what inverting `mask`, and-ing `admitted` into it, copying the
// defaults where it is set and inverting it again do: values `mask` lacks and
// `admitted` holds take their default; `mask` ends as mask OR NOT admitted.
void ValueArrayFillUnset(const ValueArray& defaults, const ValueArrayMask& admitted, ValueArray& values, ValueArrayMask& mask);
// In one pass what inverting `mask`, copying `defaults` where it is then set
// and setting every flag do: the values `mask` lacks take their default.
void ValueArrayFillUnsetAll(const ValueArray& defaults, ValueArray& values, ValueArrayMask& mask);
void CopyFloatValuesMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask);
void CopyTripleValues(const ValueIndexTriple& triple, const ValueArray& source, ValueArray& destination);
void ValueArrayCopyById(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                        const ValueArrayConstant& destinationConstant, ValueArray& destination, const int32_t* map);
void ValueArrayCopyByIdReverse(const ValueArrayConstant& sourceConstant, const ValueArray& source,
                               const ValueArrayConstant& destinationConstant, ValueArray& destination, const int32_t* map);

// Blending.
void ValueArrayBlendAccumulate(const ValueArray& input, const ValueArrayMask& inputMask, ValueArray& accumulator,
                               ValueArrayMask& accumulatorMask, ValueArrayWeight& weights, float w);
// Belongs after the last accumulate call: mask and weights are read-only here and the values are
// rewritten. Run between two inputs, it would leave the next accumulate call with finished values
// instead of partial ones.
void ValueArrayBlendEnd(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights,
                        ValueArray& values);
void ValueArrayLayerBlend(const ValueArray& base, const ValueArray& layer, const ValueArrayMask& layerMask, bool additive,
                          ValueArray& output, ValueArrayMask& outputMask, float w);
// Works in place, so copy the values first if the absolute ones are still needed.
void ValueArraySub(const ValueArray& reference, const ValueArrayMask& mask, ValueArray& values);
void ValueArrayAdditiveAdd(const ValueArray& a, const ValueArray& b, const ValueArrayMask& mask, ValueArray& output, float w);

void FloatValueArrayBlendAccumulate(const ValueArray& input, const ValueArrayMask& inputMask, ValueArray& accumulator,
                                    ValueArrayMask& accumulatorMask, ValueArrayWeight& weights, float w);
void FloatValueArrayBlendEnd(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights,
                             ValueArray& values);
void FloatValueArrayLayerBlend(const ValueArray& base, const ValueArray& layer, const ValueArrayMask& layerMask,
                               bool additive, ValueArray& output, ValueArrayMask& outputMask, float w);
void FloatValueArraySub(const ValueArray& reference, const ValueArrayMask& mask, ValueArray& values);
void FloatValueArrayAdditiveAdd(const ValueArray& a, const ValueArray& b, const ValueArrayMask& mask, ValueArray& output, float w);

void TripleBlendAccumulate(const ValueIndexTriple& triple, const ValueArray& input, const ValueArrayMask& inputMask,
                           ValueArray& accumulator, ValueArrayMask& accumulatorMask, ValueArrayWeight& weights, float w);
void TripleBlendEnd(const ValueIndexTriple& triple, const ValueArray* defaults, const ValueArrayMask& mask,
                    const ValueArrayWeight& weights, ValueArray& values);
// Here w comes before outputMask, while the two array-wide layer blends take it last.
void TripleLayerBlend(const ValueIndexTriple& triple, const ValueArray& base, const ValueArray& layer,
                      const ValueArrayMask& layerMask, bool additive, ValueArray& output, float w, ValueArrayMask& outputMask);
void TripleSub(const ValueIndexTriple& triple, const xform& reference, ValueArray& values);
void TripleAdditiveAdd(const ValueIndexTriple& triple, const xform& a, const xform& b, ValueArray& values, float w);
}
