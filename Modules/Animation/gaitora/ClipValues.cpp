/*
 * Converts between flat curve floats, typed value arrays and skeleton poses. Binding tables give
 * each value its first curve index, and multi-component values read consecutive floats from there;
 * -1 means the value is unbound. The clip path fills unbound values from defaults and records in
 * the mask what was set, while the delta path leaves unbound values alone and has no mask. Both
 * paths share the Euler conversion and end with their float-only counterpart, which can also be
 * called alone. The two skeleton functions move bone transforms in and out of the same arrays
 * through index triples.
 */
#include "Modules/Animation/gaitora/ClipValues.h"

#include <cmath>
#include <cstring>

namespace gaitora
{
using namespace math;

namespace
{
// One row per rotation order. EulerToQuaternion multiplies its first product vector by the row's
// first signs and its second by the second signs, in x, y, z, w order.
const EulerOrderSign kEulerOrderSigns[6] = {
    { { 1, 1, 1, 1 }, { -1, 1, -1, 1 } },
    { { 1, 1, 1, 1 }, { 1, 1, -1, -1 } },
    { { 1, -1, 1, 1 }, { -1, 1, 1, 1 } },
    { { 1, 1, 1, 1 }, { -1, 1, 1, -1 } },
    { { 1, -1, 1, 1 }, { 1, 1, -1, 1 } },
    { { 1, -1, 1, 1 }, { 1, 1, 1, -1 } },
};

// Round to nearest, ties to even: add and subtract 2^23 with the value's sign.
float RoundNearest(float v)
{
    // From 2^23 on, neighbouring floats are 1 apart, so the addition itself rounds the fraction
    // away: 1.75 becomes 8388610 and comes back as 2. The magic number takes the sign of v because
    // -0.5 + 8388608 falls just below 2^23, where halves still fit, and would come back unrounded.
    const float magic = std::copysign(8388608.0f, v);
    // The volatile store makes the compiler keep both steps; folding them under relaxed float
    // rules would return v unchanged.
    volatile float t = v + magic;
    return t - magic;
}

// sin(2 pi v) for v in [-0.25, 0.25].
float SinPoly(float v)
{
    const float v2 = v * v;
    // Odd polynomial in nested form: the argument is in turns, so v = 0.25 is a quarter turn and
    // gives 1.
    return v * (6.283185f + v2 * (-41.34166f + v2 * (81.60182f + v2 * (-76.56862f + v2 * 39.657032f))));
}

// Reads three consecutive floats; w is set to 0 so that the fourth lane never carries the next
// curve's value.
float4 LoadVector(const float* v)
{
    return float4(v[0], v[1], v[2], 0.0f);
}

bool Admitted(const uint8_t* filter, uint32_t i)
{
    return filter == nullptr || filter[i] != 0;
}
}

const EulerOrderSign* EulerOrderSigns()
{
    return kEulerOrderSigns;
}

// Each component is the sum of two signed products of half-angle sines and cosines. For (90, 0, 0)
// the second vector is zero and the first gives about (0.707, 0, 0, 0.707), whatever the order.
float4 EulerToQuaternion(float x, float y, float z, int order)
{
    const float angles[3] = { x, y, z };
    float c[3], s[3];
    for (int i = 0; i < 3; ++i)
    {
        // Half the angle, expressed in turns, which is degrees / 720: 90 degrees gives 0.125.
        const float h = angles[i] * 0.017453292f * 0.5f * 0.15915494f;
        // Subtracting the nearest whole turn leaves a distance of at most 0.5, so 0.25 minus it
        // stays inside SinPoly's range, and sin(90° - x) = cos(x) makes the result a cosine. For h
        // = 0.125 it evaluates SinPoly(0.125), about 0.707.
        c[i] = SinPoly(0.25f - std::fabs(h - RoundNearest(h)));
        // A quarter turn's shift makes the same cosine formula yield the sine.
        const float h2 = h - 0.25f;
        s[i] = SinPoly(0.25f - std::fabs(h2 - RoundNearest(h2)));
    }
    // An unknown order falls back to row 0 instead of indexing past the table.
    if (order < 0 || order > 5)
        order = 0;
    const EulerOrderSign& o = kEulerOrderSigns[order];
    const float4 a(s[0] * c[1] * c[2], s[0] * c[1] * s[2], c[0] * c[1] * s[2], c[0] * c[1] * c[2]);
    const float4 b(c[0] * s[1] * s[2], c[0] * s[1] * c[2], s[0] * s[1] * c[2], s[0] * s[1] * s[2]);
    return float4::Load(o.first) * a + float4::Load(o.second) * b;
}

float4 QuaternionFromCurves(const float* v)
{
    const float4 q(v[0], v[1], v[2], v[3]);
    const float d = Dot(q, q);
    // Written as a negated comparison so that a NaN length also takes the identity. The threshold
    // applies to the squared length, so it corresponds to a length of 1e-15.
    if (!(d > 1e-30f))
    {
        CountDegenerateFallback();
        return QuatIdentity();
    }
    return q * Rsqrt(d);
}

// A value the filter rejects keeps both its contents and its mask entry. An admitted value without
// a curve takes its default, where there is one, and is flagged only if defaultFlag is set.
void FloatValuesFromClip(const ValueArray& defaults, const float* v, const ClipBindingIndices& b, ValueArray& values,
                         ValueArrayMask& mask, bool defaultFlag, const uint8_t* filter)
{
    for (uint32_t i = 0; i < values.m_FloatValues.count; ++i)
    {
        if (!Admitted(filter, i))
            continue;
        const int16_t index = b.m_FloatCurveIndices != nullptr ? b.m_FloatCurveIndices[i] : int16_t(-1);
        if (index == -1)
        {
            if (i < defaults.m_FloatValues.count)
                values.m_FloatValues[i] = defaults.m_FloatValues[i];
        }
        else
            values.m_FloatValues[i] = v[index];
        if (i < mask.m_FloatValues.count)
            mask.m_FloatValues[i] = defaultFlag || index != -1;
    }
}

// The filter is indexed by position within each array, so byte i governs position i, rotation i,
// scale i and float i alike.
void ValuesFromClip(const ValueArray& defaults, const float* v, const ClipBindingIndices& b, size_t entrySize, ValueArray& values,
                    ValueArrayMask& mask, bool defaultFlag, const uint8_t* filter)
{
    auto vectors = [&](BlobArray<float4s>& target, const BlobArray<float4s>& def, BlobArray<uint8_t>& flags, const int16_t* indices) {
        // The usual case, every value admitted and flagged and every default
        // present: one branch per value.
        if (filter == nullptr && indices != nullptr && flags.count >= target.count && def.count >= target.count)
        {
            float4s* out = target.begin();
            const float4s* fallback = def.begin();
            uint8_t* set = flags.begin();
            for (uint32_t i = 0; i < target.count; ++i)
            {
                const int16_t index = indices[i];
                if (index == -1)
                {
                    out[i] = fallback[i];
                    set[i] = defaultFlag;
                }
                else
                {
                    out[i].Store(LoadVector(v + index));
                    set[i] = 1;
                }
            }
            return;
        }
        for (uint32_t i = 0; i < target.count; ++i)
        {
            if (!Admitted(filter, i))
                continue;
            const int16_t index = indices != nullptr ? indices[i] : int16_t(-1);
            if (index == -1)
            {
                // Without a default the value stays as it was, yet the mask entry is still written
                // with defaultFlag.
                if (i < def.count)
                    target[i] = def[i];
                if (i < flags.count)
                    flags[i] = defaultFlag;
            }
            else
            {
                target[i].Store(LoadVector(v + index));
                if (i < flags.count)
                    flags[i] = 1;
            }
        }
    };
    vectors(values.m_PositionValues, defaults.m_PositionValues, mask.m_PositionValues, b.m_PositionCurveIndices);
    for (uint32_t i = 0; i < values.m_QuaternionValues.count; ++i)
    {
        if (!Admitted(filter, i))
            continue;
        const int16_t q = b.m_QuaternionCurveIndices != nullptr ? b.m_QuaternionCurveIndices[i] : int16_t(-1);
        const int16_t e = b.m_EulerCurveIndices != nullptr ? b.m_EulerCurveIndices[i] : int16_t(-1);
        const bool set = q != -1 || e != -1;
        // A quaternion binding wins over an Euler binding for the same value; the Euler curves are
        // then not read.
        if (q != -1)
            values.m_QuaternionValues[i].Store(QuaternionFromCurves(v + q));
        else if (e != -1)
            values.m_QuaternionValues[i].Store(EulerToQuaternion(v[e], v[e + 1], v[e + 2], b.m_RotationOrders ? b.m_RotationOrders[i] : 0));
        else if (i < defaults.m_QuaternionValues.count)
            values.m_QuaternionValues[i] = defaults.m_QuaternionValues[i];
        if (i < mask.m_QuaternionValues.count)
            mask.m_QuaternionValues[i] = set ? 1 : defaultFlag;
    }
    vectors(values.m_ScaleValues, defaults.m_ScaleValues, mask.m_ScaleValues, b.m_ScaleCurveIndices);
    // Ints take every value: the filter is not consulted.
    for (uint32_t i = 0; i < values.m_IntValues.count; ++i)
    {
        const int16_t index = b.m_IntCurveIndices != nullptr ? b.m_IntCurveIndices[i] : int16_t(-1);
        bool set = index != -1;
        if (index == -1)
        {
            if (i < defaults.m_IntValues.count)
                values.m_IntValues[i] = defaults.m_IntValues[i];
        }
        else if (b.m_ObjectReferenceFlags != nullptr && b.m_ObjectReferenceFlags[i] != 0)
        {
            // The sample is a table index carried as a float. The range test comes first because
            // casting a negative, NaN or too large float to an integer is undefined. Such samples
            // become the largest 64-bit value, which no 32-bit m_MappingCount exceeds, so they end
            // in the fallback below.
            const float sampled = v[index];
            const uint64_t entry = sampled >= 0.0f && sampled < 4294967296.0f ? (uint64_t)sampled : ~uint64_t(0);
            // An index past the mapping table keeps the default reference.
            if (b.m_MappingTable != nullptr && entry < b.m_MappingCount)
            {
                uint32_t id;
                // Only the first four bytes of an entry are read. With entrySize 16, a sample of 3
                // reads them at byte 48; memcpy keeps this free of alignment demands.
                std::memcpy(&id, reinterpret_cast<const uint8_t*>(b.m_MappingTable) + entry * entrySize, 4);
                values.m_IntValues[i] = (int32_t)id;
            }
            else
            {
                if (i < defaults.m_IntValues.count)
                    values.m_IntValues[i] = defaults.m_IntValues[i];
                // The curve exists but gave no usable reference, so the mask treats the value as
                // unbound.
                set = false;
            }
        }
        else
        {
            const float sampled = v[index];
            // The cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. Non-finite samples
            // and magnitudes from 2147483520 up, the largest float below 2^31, give 0 without
            // reaching the cast.
            values.m_IntValues[i] = std::isfinite(sampled) && std::fabs(sampled) < 2147483520.0f ? (int32_t)sampled : 0;
        }
        if (i < mask.m_IntValues.count)
            mask.m_IntValues[i] = set ? 1 : defaultFlag;
    }
    FloatValuesFromClip(defaults, v, b, values, mask, defaultFlag, filter);
}

// Start's count drives the loop, and stop and reference may be shorter. Values that are unbound or
// filtered out keep their contents in all three arrays, so the caller must fill them beforehand if
// it reads them. Without reference floats, the start value serves as reference.
void FloatValuesFromValueDeltas(const ValueDelta* d, const float* r, const ClipBindingIndices& b, const uint8_t* filter,
                                ValueArray& start, ValueArray& stop, ValueArray& reference)
{
    for (uint32_t i = 0; i < start.m_FloatValues.count; ++i)
    {
        const int16_t index = b.m_FloatCurveIndices != nullptr ? b.m_FloatCurveIndices[i] : int16_t(-1);
        if (!Admitted(filter, i) || index == -1)
            continue;
        start.m_FloatValues[i] = d[index].m_Start;
        if (i < stop.m_FloatValues.count)
            stop.m_FloatValues[i] = d[index].m_Stop;
        if (i < reference.m_FloatValues.count)
            reference.m_FloatValues[i] = r != nullptr ? r[index] : d[index].m_Start;
    }
}

void ValuesFromValueDeltas(const ValueDelta* d, const float* r, const ClipBindingIndices& b, const uint8_t* filter,
                           ValueArray& start, ValueArray& stop, ValueArray& reference)
{
    auto vectors = [&](BlobArray<float4s>& s, BlobArray<float4s>& e, BlobArray<float4s>& ref, const int16_t* indices) {
        // Null indices end the loop before its first pass, leaving the three arrays as they were.
        for (uint32_t i = 0; i < s.count && indices != nullptr; ++i)
        {
            const int16_t k = indices[i];
            if (!Admitted(filter, i) || k == -1)
                continue;
            // Every component has its own delta record, so a vector bound at curve 10 gathers the
            // starts of records 10, 11 and 12.
            const float4 a(d[k].m_Start, d[k + 1].m_Start, d[k + 2].m_Start, 0.0f);
            s[i].Store(a);
            if (i < e.count)
                e[i].Store(float4(d[k].m_Stop, d[k + 1].m_Stop, d[k + 2].m_Stop, 0.0f));
            if (i < ref.count)
                ref[i].Store(r != nullptr ? float4(r[k], r[k + 1], r[k + 2], 0.0f) : a);
        }
    };
    vectors(start.m_PositionValues, stop.m_PositionValues, reference.m_PositionValues, b.m_PositionCurveIndices);
    vectors(start.m_ScaleValues, stop.m_ScaleValues, reference.m_ScaleValues, b.m_ScaleCurveIndices);
    for (uint32_t i = 0; i < start.m_QuaternionValues.count; ++i)
    {
        if (!Admitted(filter, i))
            continue;
        const int16_t q = b.m_QuaternionCurveIndices != nullptr ? b.m_QuaternionCurveIndices[i] : int16_t(-1);
        const int16_t e = b.m_EulerCurveIndices != nullptr ? b.m_EulerCurveIndices[i] : int16_t(-1);
        const int order = b.m_RotationOrders != nullptr ? b.m_RotationOrders[i] : 0;
        float4 s, t, ref;
        if (q != -1)
        {
            // The four components are stored as they come, without passing through
            // QuaternionFromCurves.
            s = float4(d[q].m_Start, d[q + 1].m_Start, d[q + 2].m_Start, d[q + 3].m_Start);
            t = float4(d[q].m_Stop, d[q + 1].m_Stop, d[q + 2].m_Stop, d[q + 3].m_Stop);
            ref = r != nullptr ? float4(r[q], r[q + 1], r[q + 2], r[q + 3]) : s;
        }
        else if (e != -1)
        {
            s = EulerToQuaternion(d[e].m_Start, d[e + 1].m_Start, d[e + 2].m_Start, order);
            t = EulerToQuaternion(d[e].m_Stop, d[e + 1].m_Stop, d[e + 2].m_Stop, order);
            ref = r != nullptr ? EulerToQuaternion(r[e], r[e + 1], r[e + 2], order) : s;
        }
        else
            continue;
        start.m_QuaternionValues[i].Store(s);
        if (i < stop.m_QuaternionValues.count)
            stop.m_QuaternionValues[i].Store(t);
        if (i < reference.m_QuaternionValues.count)
            reference.m_QuaternionValues[i].Store(ref);
    }
    FloatValuesFromValueDeltas(d, r, b, filter, start, stop, reference);
}

// Any of a bone's three indices may be negative or past its array, and that part is then skipped.
// The sign is tested before the cast, since -1 would turn into a huge unsigned number. If two
// bones name the same value, the later bone wins.
void ValuesFromSkeletonPose(uint32_t boneCount, const xform* pose, const ValueIndexTriple* triples, ValueArray& values)
{
    for (uint32_t bone = 0; bone < boneCount; ++bone)
    {
        const ValueIndexTriple& t = triples[bone];
        if (t.m_PositionIndex >= 0 && (uint32_t)t.m_PositionIndex < values.m_PositionValues.count)
            values.m_PositionValues[t.m_PositionIndex].Store(pose[bone].t);
        if (t.m_QuaternionIndex >= 0 && (uint32_t)t.m_QuaternionIndex < values.m_QuaternionValues.count)
            values.m_QuaternionValues[t.m_QuaternionIndex].Store(pose[bone].q);
        if (t.m_ScaleIndex >= 0 && (uint32_t)t.m_ScaleIndex < values.m_ScaleValues.count)
            values.m_ScaleValues[t.m_ScaleIndex].Store(pose[bone].s);
    }
}

// Bones below startBone are left untouched, as are those whose boneFilter entry is not -1, so here
// -1 means "write this bone". Parts without a valid index take the default pose, not what the pose
// held.
void SkeletonPoseFromValues(uint32_t boneCount, const xform* defaultPose, const ValueArray& values, const ValueIndexTriple* triples,
                            xform* pose, const int32_t* boneFilter, uint32_t startBone)
{
    for (uint32_t bone = startBone; bone < boneCount; ++bone)
    {
        if (boneFilter != nullptr && boneFilter[bone] != -1)
            continue;
        const ValueIndexTriple& t = triples[bone];
        // Working on a copy and storing it at the end replaces the whole transform at once.
        xform x = defaultPose[bone];
        if (t.m_PositionIndex >= 0 && (uint32_t)t.m_PositionIndex < values.m_PositionValues.count)
            x.t = values.m_PositionValues[t.m_PositionIndex].Load();
        if (t.m_QuaternionIndex >= 0 && (uint32_t)t.m_QuaternionIndex < values.m_QuaternionValues.count)
            x.q = values.m_QuaternionValues[t.m_QuaternionIndex].Load();
        if (t.m_ScaleIndex >= 0 && (uint32_t)t.m_ScaleIndex < values.m_ScaleValues.count)
            x.s = values.m_ScaleValues[t.m_ScaleIndex].Load();
        pose[bone] = x;
    }
}
}
