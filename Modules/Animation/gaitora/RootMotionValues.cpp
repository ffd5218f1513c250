/*
 * Reads the root's transform out of a clip through the binding tables, which map a value index to
 * the clip's first curve for it. RootMotionFromClip gathers it at two samples and at the clip's
 * stop and start, RootMotionFromValueDeltas takes start, stop and reference pose from the clip
 * constant alone, and RootValuesFromClip writes one sample into a value array with its mask. All
 * three prefer quaternion curves to Euler curves and put a neutral or default value where no curve
 * is bound.
 */
#include "Modules/Animation/gaitora/RootMotionValues.h"

namespace gaitora
{
using namespace math;

namespace
{
// Gives -1 for a missing table or a negative value; the table can hold -1 itself for a value
// without a curve. The upper end is not checked, so the index must lie within the table.
int32_t CurveOf(const int16_t* indices, int32_t value)
{
    return indices != nullptr && value >= 0 ? indices[value] : -1;
}

int RotationOrderOf(const ClipBindingIndices& b, int32_t value)
{
    return b.m_RotationOrders != nullptr && value >= 0 ? b.m_RotationOrders[value] : 0;
}

// Without a filter every value passes, but a negative index never does.
bool Admitted(const uint8_t* filter, int32_t value)
{
    return value >= 0 && (filter == nullptr || filter[value] != 0);
}
}

// The slots are filled in the order ExtractClipRootMotion reads from a GenericRootReference:
// sample a, sample b, stop, start. The samples are read without a bounds check, so both must hold
// all the components of each bound curve group.
void RootMotionFromClip(int32_t positionIndex, int32_t rotationIndex, const ClipMuscleConstant& constant, const float* a,
    const float* b, const ClipBindingIndices& bindings, RootMotionSample& sample)
{
    const int32_t p = CurveOf(bindings.m_PositionCurveIndices, positionIndex);
    const int32_t q = CurveOf(bindings.m_QuaternionCurveIndices, rotationIndex);
    const int32_t e = CurveOf(bindings.m_EulerCurveIndices, rotationIndex);
    const uint32_t deltas = constant.m_ValueArrayDelta.count;
    const ValueDelta* d = constant.m_ValueArrayDelta.begin();
    // Start and stop values of curves a clip without deltas does not have read as 0.
    auto start = [&](int32_t k) { return d != nullptr && uint32_t(k) < deltas ? d[k].m_Start : 0.0f; };
    auto stop = [&](int32_t k) { return d != nullptr && uint32_t(k) < deltas ? d[k].m_Stop : 0.0f; };
    // The flags tell a missing curve from one that happens to be at zero, which the transforms
    // alone cannot show.
    sample.m_PositionFound = p != -1;
    sample.m_RotationFound = q != -1 || e != -1;
    if (p == -1)
        for (xform& x : sample.m_X)
            x.t = float4();
    else
    {
        sample.m_X[0].t = float4(a[p], a[p + 1], a[p + 2], 0.0f);
        sample.m_X[1].t = float4(b[p], b[p + 1], b[p + 2], 0.0f);
        sample.m_X[2].t = float4(stop(p), stop(p + 1), stop(p + 2), 0.0f);
        sample.m_X[3].t = float4(start(p), start(p + 1), start(p + 2), 0.0f);
    }
    if (q != -1)
    {
        sample.m_X[0].q = QuaternionFromCurves(a + q);
        sample.m_X[1].q = QuaternionFromCurves(b + q);
        sample.m_X[2].q = float4(stop(q), stop(q + 1), stop(q + 2), stop(q + 3));
        sample.m_X[3].q = float4(start(q), start(q + 1), start(q + 2), start(q + 3));
    }
    else if (e != -1)
    {
        // One rotation order serves all four slots, so they can be compared with each other.
        const int order = RotationOrderOf(bindings, rotationIndex);
        sample.m_X[0].q = EulerToQuaternion(a[e], a[e + 1], a[e + 2], order);
        sample.m_X[1].q = EulerToQuaternion(b[e], b[e + 1], b[e + 2], order);
        sample.m_X[2].q = EulerToQuaternion(stop(e), stop(e + 1), stop(e + 2), order);
        sample.m_X[3].q = EulerToQuaternion(start(e), start(e + 1), start(e + 2), order);
    }
    else
        for (xform& x : sample.m_X)
            x.q = QuatIdentity();
    // Scale curves are not read here, so the transforms carry only position and rotation.
    for (xform& x : sample.m_X)
        x.s = float4(1.0f, 1.0f, 1.0f, 1.0f);
}

// Each of position, scale and rotation is decided separately, so one missing group leaves the
// others intact. Start, stop and reference always get a value.
void RootMotionFromValueDeltas(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, const ClipMuscleConstant& constant,
    const ClipBindingIndices& bindings, const uint8_t* filter, xform& start, xform& stop, xform& reference)
{
    const uint32_t deltas = constant.m_ValueArrayDelta.count;
    const ValueDelta* d = constant.m_ValueArrayDelta.begin();
    const float* r = constant.m_ValueArrayReferencePose.count != 0 ? constant.m_ValueArrayReferencePose.begin() : nullptr;
    const uint32_t references = constant.m_ValueArrayReferencePose.count;
    // A curve group lies inside the deltas (and the reference pose) or is taken as missing.
    auto inside = [&](int32_t k, uint32_t width) { return k >= 0 && d != nullptr && uint32_t(k) + width <= deltas; };
    auto hasReference = [&](int32_t k, uint32_t width) { return r != nullptr && uint32_t(k) + width <= references; };
    // The member pointer lets the same steps fill either the position or the scale of all three
    // transforms.
    auto vector = [&](int32_t value, const int16_t* indices, float4 missing, float4 xform::*lane) {
        const int32_t k = CurveOf(indices, value);
        if (!Admitted(filter, value) || !inside(k, 3))
        {
            start.*lane = stop.*lane = reference.*lane = missing;
            return;
        }
        start.*lane = float4(d[k].m_Start, d[k + 1].m_Start, d[k + 2].m_Start, 0.0f);
        stop.*lane = float4(d[k].m_Stop, d[k + 1].m_Stop, d[k + 2].m_Stop, 0.0f);
        // Without a full reference pose the start value stands in, so the reference does not
        // differ from the start.
        reference.*lane = hasReference(k, 3) ? float4(r[k], r[k + 1], r[k + 2], 0.0f) : start.*lane;
    };
    vector(positionIndex, bindings.m_PositionCurveIndices, float4(), &xform::t);
    vector(scaleIndex, bindings.m_ScaleCurveIndices, float4(1.0f, 1.0f, 1.0f, 1.0f), &xform::s);

    const int32_t q = CurveOf(bindings.m_QuaternionCurveIndices, rotationIndex);
    const int32_t e = CurveOf(bindings.m_EulerCurveIndices, rotationIndex);
    // Euler curves are tried only when no quaternion curve is bound. A bound quaternion group that
    // runs past the deltas gives the identity instead of falling back to Euler.
    if (Admitted(filter, rotationIndex) && inside(q, 4))
    {
        start.q = float4(d[q].m_Start, d[q + 1].m_Start, d[q + 2].m_Start, d[q + 3].m_Start);
        stop.q = float4(d[q].m_Stop, d[q + 1].m_Stop, d[q + 2].m_Stop, d[q + 3].m_Stop);
        reference.q = hasReference(q, 4) ? float4(r[q], r[q + 1], r[q + 2], r[q + 3]) : start.q;
    }
    else if (Admitted(filter, rotationIndex) && q == -1 && inside(e, 3))
    {
        const int order = RotationOrderOf(bindings, rotationIndex);
        start.q = EulerToQuaternion(d[e].m_Start, d[e + 1].m_Start, d[e + 2].m_Start, order);
        stop.q = EulerToQuaternion(d[e].m_Stop, d[e + 1].m_Stop, d[e + 2].m_Stop, order);
        reference.q = hasReference(e, 3) ? EulerToQuaternion(r[e], r[e + 1], r[e + 2], order) : start.q;
    }
    else
        start.q = stop.q = reference.q = QuatIdentity();
}

// Only the entries at the three given indices are written, so other entries of values and mask
// keep what they had.
void RootValuesFromClip(int32_t positionIndex, int32_t rotationIndex, int32_t scaleIndex, const ValueArray& defaults,
    const float* v, const ClipBindingIndices& b, ValueArray& values, ValueArrayMask& mask, bool defaultFlag)
{
    auto vector = [&](int32_t i, BlobArray<float4s>& target, const BlobArray<float4s>& def, BlobArray<uint8_t>& flags,
                      const int16_t* indices) {
        // An index outside the target leaves both value and mask untouched.
        if (i < 0 || uint32_t(i) >= target.count)
            return;
        const int32_t k = CurveOf(indices, i);
        if (k == -1)
        {
            // Without a curve the default is copied; if the defaults are too short, the entry
            // keeps its old value.
            if (uint32_t(i) < def.count)
                target[i] = def[i];
        }
        else
            target[i].Store(float4(v[k], v[k + 1], v[k + 2], 0.0f));
        // A bound curve sets the flag to 1; otherwise the caller chooses through defaultFlag
        // whether a default counts as present.
        if (uint32_t(i) < flags.count)
            flags[i] = k != -1 ? 1 : defaultFlag;
    };
    vector(positionIndex, values.m_PositionValues, defaults.m_PositionValues, mask.m_PositionValues, b.m_PositionCurveIndices);
    vector(scaleIndex, values.m_ScaleValues, defaults.m_ScaleValues, mask.m_ScaleValues, b.m_ScaleCurveIndices);
    const int32_t i = rotationIndex;
    // Rotation comes last, so leaving here skips nothing of position or scale.
    if (i < 0 || uint32_t(i) >= values.m_QuaternionValues.count)
        return;
    const int32_t q = CurveOf(b.m_QuaternionCurveIndices, i);
    const int32_t e = CurveOf(b.m_EulerCurveIndices, i);
    if (q != -1)
        values.m_QuaternionValues[i].Store(QuaternionFromCurves(v + q));
    else if (e != -1)
        values.m_QuaternionValues[i].Store(EulerToQuaternion(v[e], v[e + 1], v[e + 2], RotationOrderOf(b, i)));
    else if (uint32_t(i) < defaults.m_QuaternionValues.count)
        values.m_QuaternionValues[i] = defaults.m_QuaternionValues[i];
    // Either kind of rotation curve counts as bound, under the same rule as for position and
    // scale.
    if (uint32_t(i) < mask.m_QuaternionValues.count)
        mask.m_QuaternionValues[i] = q != -1 || e != -1 ? 1 : defaultFlag;
}
}
