/*
 * Works in two stages. The builders resolve a component's references and settings into a plain
 * record, and the evaluation then computes local transform values from records and transform
 * hierarchies alone, without touching components. Every builder calls BuildCommon first, because
 * it resets the record, and then fills in what its kind needs. The evaluation changes no
 * transform: it fills a result and sets flags that tell which parts of it were written.
 * ConstraintEvaluationJob does this for one slice of the batch.
 */
#include "Modules/Animation/Constraints/ConstraintJob.h"

#include <algorithm>
#include <cmath>

#include "Modules/Animation/Constraints/ConstraintComponents.h"
#include "Modules/Animation/Constraints/ConstraintMath.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Rotations in a ConstraintTRS are Euler degrees, so zero is neutral for them and one for scale.
const ConstraintTRS kIdentityTRS = {Vector3f::zero, Vector3f::zero, Vector3f::one};

// In mode 0 both flags follow HasOffsets. Mode 3 sets only offsetsApply, so offsets count while
// the axis bits are ignored. Mode 2 sets neither.
struct CommonState
{
    int32_t mode;
    bool offsetsOn;    // HasOffsets and mode 0
    bool offsetsApply; // offsetsOn or mode 3
};

// Steps shared by every builder: kind, weight, constrained transform, sources.
CommonState BuildCommon(ConstraintJobData& record, const ConstraintBase& constraint, int32_t kind, bool clampWeight)
{
    CommonState state;
    state.mode = constraint.GetEvaluationMode();
    state.offsetsOn = constraint.HasOffsets() && state.mode == 0;
    state.offsetsApply = state.offsetsOn || state.mode == 3;

    record.kind = kind;
    // Starting from neutral values keeps a record that is built again, perhaps for another kind,
    // from carrying old settings over.
    record.atRest = kIdentityTRS;
    record.offset = kIdentityTRS;
    record.translationAxes = record.rotationAxes = record.scaleAxes = 0;
    // NaN has to be caught before the clamp, which would pass it through. With clamping, 1.5
    // becomes 1 and -0.2 becomes 0.
    const float weight = constraint.GetWeight();
    if (state.mode == 2)
        record.weight = 1.0f;
    else if (!clampWeight)
        record.weight = weight;
    else
        record.weight = std::isnan(weight) ? 0.0f : std::clamp(weight, 0.0f, 1.0f);

    // Stays null when there is no game object or transform, and the evaluation then leaves the
    // record without a result.
    record.constrained = TransformAccess::Null();
    if (GameObject* go = constraint.GetGameObjectPtr())
        if (Transform* t = go->QueryTransform())
            record.constrained = t->GetTransformAccess();

    record.sources.clear();
    record.sourceWeights.clear();
    for (const ConstraintSource& source : constraint.GetSources())
    {
        // Skipping unresolved sources keeps accesses and weights parallel but shifts indices: for
        // A, missing, B the record holds A at 0 and B at 1.
        Transform* t = source.sourceTransform.Get();
        if (t == nullptr)
            continue;
        record.sources.push_back(t->GetTransformAccess());
        record.sourceWeights.push_back(source.weight);
    }
    // Sized to the resolved sources because the parent evaluation indexes these arrays by source.
    record.sourceTranslationOffsets.assign(record.sources.size(), Vector3f::zero);
    record.sourceRotationOffsets.assign(record.sources.size(), Vector3f::zero);
    record.worldUpObject = TransformAccess::Null();
    record.worldUpType = 0;
    record.aimVector = record.upVector = record.worldUpVector = Vector3f::zero;
    return state;
}

// The mask by 7 lets a caller pass bits packed above the lowest three, as the parent builder does.
inline int32_t Axes(const CommonState& s, int32_t bits) { return s.offsetsOn ? (bits & 7) : 7; }

TransformAccess AccessOf(const PPtr<Transform>& reference)
{
    Transform* t = reference.Get();
    return t != nullptr ? t->GetTransformAccess() : TransformAccess::Null();
}
} // namespace

// Outside mode 0 the rest position stays zero, so a partial weight then blends from the parent's
// origin.
void BuildPositionConstraintJob(ConstraintJobData& r, const PositionConstraint& c)
{
    const CommonState s = BuildCommon(r, c, kConstraintKindPosition, true);
    if (s.mode == 0)
        r.atRest.translation = c.m_TranslationAtRest;
    if (s.offsetsApply)
        r.offset.translation = c.m_TranslationOffset;
    r.translationAxes = Axes(s, c.m_TranslationAxis);
}

void BuildRotationConstraintJob(ConstraintJobData& r, const RotationConstraint& c)
{
    const CommonState s = BuildCommon(r, c, kConstraintKindRotation, true);
    if (s.mode == 0)
        r.atRest.rotation = c.m_RotationAtRest;
    if (s.offsetsApply)
        r.offset.rotation = c.m_RotationOffset;
    r.rotationAxes = Axes(s, c.m_RotationAxis);
}

// Rest and offset keep the neutral value of one when they are not taken from the component.
void BuildScaleConstraintJob(ConstraintJobData& r, const ScaleConstraint& c)
{
    const CommonState s = BuildCommon(r, c, kConstraintKindScale, true);
    if (s.mode == 0)
        r.atRest.scale = c.m_ScaleAtRest;
    if (s.offsetsApply)
        r.offset.scale = c.m_ScaleOffset;
    r.scaleAxes = Axes(s, c.m_ScalingAxis);
}

void BuildParentConstraintJob(ConstraintJobData& r, const ParentConstraint& c)
{
    const CommonState s = BuildCommon(r, c, kConstraintKindParent, true);
    if (s.mode == 0)
    {
        r.atRest.translation = c.m_TranslationAtRest;
        r.atRest.rotation = c.m_RotationAtRest;
    }
    r.offset = ConstraintTRS{Vector3f::zero, Vector3f::zero, Vector3f::zero};
    r.translationAxes = Axes(s, c.m_AffectAxes);
    // With m_AffectAxes = 41, translation gets 41 & 7 = 1, which is X, and rotation gets 41 >> 3 =
    // 5, which is X and Z.
    r.rotationAxes = Axes(s, c.m_AffectAxes >> 3);
    // The per-source offsets of the sources that resolved, in their order.
    r.sourceTranslationOffsets.clear();
    r.sourceRotationOffsets.clear();
    const dynamic_array<ConstraintSource>& sources = c.GetSources();
    for (size_t i = 0; i < sources.size(); ++i)
    {
        // Has to be the same test as in BuildCommon, or offsets would slip to the wrong source.
        // For A, missing, B with offsets a, b, c the record receives a and c.
        if (sources[i].sourceTransform.Get() == nullptr)
            continue;
        // Offset arrays shorter than the source list read as zero.
        r.sourceTranslationOffsets.push_back(i < c.m_TranslationOffsets.size() ? c.m_TranslationOffsets[i] : Vector3f::zero);
        r.sourceRotationOffsets.push_back(i < c.m_RotationOffsets.size() ? c.m_RotationOffsets[i] : Vector3f::zero);
    }
}

void BuildAimConstraintJob(ConstraintJobData& r, const AimConstraint& c)
{
    const CommonState s = BuildCommon(r, c, kConstraintKindAim, true);
    if (s.mode == 0)
        r.atRest.rotation = c.m_RotationAtRest;
    if (s.offsetsApply)
        r.offset.rotation = c.m_RotationOffset;
    r.rotationAxes = Axes(s, c.m_AffectRotation);
    r.aimVector = c.m_AimVector;
    r.upVector = c.m_UpVector;
    r.worldUpVector = c.m_WorldUpVector;
    // The component's enum values pass through unchanged; the aim evaluation switches on the same
    // numbers.
    r.worldUpType = c.m_UpType;
    r.worldUpObject = AccessOf(c.m_WorldUpObject);
}

// Shares the aim evaluation but differs from the aim builder: the weight is not clamped, the rest
// rotation needs HasOffsets as well as mode 0, and the axis bits are always full.
void BuildLookAtConstraintJob(ConstraintJobData& r, const LookAtConstraint& c)
{
    const CommonState s = BuildCommon(r, c, kConstraintKindAim, false);
    if (s.offsetsOn)
        r.atRest.rotation = c.m_RotationAtRest;
    if (s.offsetsApply)
        r.offset.rotation = c.m_RotationOffset;
    r.rotationAxes = 7;
    r.aimVector = Vector3f(0.0f, 0.0f, 1.0f);
    r.upVector = c.m_UpAxis;
    // 1 takes the up direction from the object and 0 uses world +Y. Neither reads worldUpVector,
    // which stays zero.
    r.worldUpType = c.m_UseUpObject ? 1 : 0;
    r.worldUpObject = AccessOf(c.m_WorldUpObject);
}

namespace
{
// Mask 5 with value (1, 2, 3) and current (7, 8, 9) gives (1, 8, 3).
inline Vector3f MaskAxes(const Vector3f& value, const Vector3f& current, int32_t mask)
{
    return Vector3f((mask & 1) ? value.x : current.x, (mask & 2) ? value.y : current.y, (mask & 4) ? value.z : current.z);
}

// Zero and NaN both give 0.
inline float SignOf(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }


// Rotation stored from masked Euler angles of U (radians).
Quaternionf MaskedRotation(const Quaternionf& u, const Quaternionf& current, int32_t mask)
{
    return EulerToQuaternionYXZ(MaskEulerAxes(QuaternionToEulerYXZ(u), current, mask));
}

// Does not divide by the sum, so the weights have to arrive normalised. Sources at x = 0 and x =
// 10 with weights 0.25 and 0.75 give 7.5.
Vector3f WeightedWorldPosition(const ConstraintJobData& r, const float* w)
{
    Vector3f t = Vector3f::zero;
    for (size_t k = 0; k < r.sources.size(); ++k)
        t += HierarchyWorldPosition(*r.sources[k].hierarchy, int32_t(r.sources[k].index)) * w[k];
    return t;
}

float SumOf(const std::vector<float>& weights)
{
    float sum = 0.0f;
    for (float w : weights)
        sum += w;
    return sum;
}
} // namespace

// Results are local to the constrained transform's parent. When flags stays 0 the result was not
// written and must not be used. Transforms are read as they stand at the time of the call, so a
// source driven by another constraint shows whatever has been stored in it by then.
void EvaluateConstraintRecord(const ConstraintJobData& r, ConstraintResult& result, int32_t& flags)
{
    flags = 0;
    if (r.constrained.IsNull())
        return;
    const TransformHierarchy& H = *r.constrained.hierarchy;
    const int32_t self = int32_t(r.constrained.index);
    // A negative index marks a root, where local and world space are the same and the conversions
    // below are skipped.
    const int32_t parent = H.parentIndices[self];
    const bool hasParent = parent >= 0;
    const TransformTRS& current = H.localTransforms[self];

    const size_t n = r.sources.size();
    const float sum = SumOf(r.sourceWeights);
    // With nothing to follow, the rest values are written in full; weight and axis bits play no
    // part. Weights of 1 and -1 also end here, as their sum is 0.
    if (n == 0 || sum == 0.0f)
    {
        switch (r.kind)
        {
            case kConstraintKindPosition:
                result.position = r.atRest.translation;
                flags = kConstraintWrotePosition;
                break;
            case kConstraintKindScale:
                result.scale = r.atRest.scale;
                flags = kConstraintWroteScale;
                break;
            case kConstraintKindParent:
                result.position = r.atRest.translation;
                result.rotation = EulerDegreesToQuaternionYXZ(r.atRest.rotation);
                flags = kConstraintWrotePosition | kConstraintWroteRotation;
                break;
            case kConstraintKindRotation:
            case kConstraintKindAim:
                result.rotation = EulerDegreesToQuaternionYXZ(r.atRest.rotation);
                flags = kConstraintWroteRotation;
                break;
            default:
                break;
        }
        return;
    }

    // Normalised weights; a single source keeps its own.
    float stackWeights[32];
    std::vector<float> heapWeights;
    float* w = stackWeights;
    // Up to 32 sources need no allocation for the weights. heapWeights lives outside this block
    // because w may point into it until the end.
    if (n > 32)
    {
        heapWeights.resize(n);
        w = heapWeights.data();
    }
    if (n == 1)
        w[0] = r.sourceWeights[0];
    else
    {
        // Weights 1, 1 and 2 become 0.25, 0.25 and 0.5. A NaN sum turns all of them into zero
        // instead of spreading NaN.
        const float again = SumOf(r.sourceWeights);
        for (size_t k = 0; k < n; ++k)
            w[k] = (again == 0.0f || std::isnan(again)) ? 0.0f : r.sourceWeights[k] / again;
    }

    switch (r.kind)
    {
        case kConstraintKindPosition:
        {
            Vector3f t = WeightedWorldPosition(r, w);
            // The blend of sources is done in world space and only then brought into the parent's
            // space, where the offset, the rest position and the current position are expressed.
            if (hasParent)
                t = InverseTransformPoint(H, parent, t);
            t += r.offset.translation;
            // Rest 2, target 10 and weight 0.25 give 2 + 8 * 0.25 = 4.
            t = r.atRest.translation + (t - r.atRest.translation) * r.weight;
            result.position = MaskAxes(t, current.position, r.translationAxes);
            flags = kConstraintWrotePosition;
            break;
        }
        case kConstraintKindRotation:
        {
            std::vector<Quaternionf> rotations(n);
            for (size_t k = 0; k < n; ++k)
                rotations[k] = HierarchyWorldRotation(*r.sources[k].hierarchy, int32_t(r.sources[k].index));
            Quaternionf u = BlendSourceRotations(rotations.data(), w, uint32_t(n));
            if (hasParent)
                u = InverseTransformRotation(H, parent, u);
            // Multiplied on the right, so the offset turns about the axes of the blended rotation
            // rather than the parent's.
            u = u * EulerDegreesToQuaternionYXZ(r.offset.rotation);
            u = NlerpTo(EulerDegreesToQuaternionYXZ(r.atRest.rotation), u, r.weight);
            result.rotation = MaskedRotation(u, current.rotation, r.rotationAxes);
            flags = kConstraintWroteRotation;
            break;
        }
        case kConstraintKindScale:
        {
            // Scales combine as a weighted geometric mean: 4 and 1 with equal weights give about
            // 4^0.5 * 1^0.5 = 2. Signs multiply, so two mirrored sources cancel out.
            Vector3f s = Vector3f::one;
            for (size_t k = 0; k < n; ++k)
            {
                const Vector3f L = HierarchyLossyScale(*r.sources[k].hierarchy, int32_t(r.sources[k].index));
                // Uses the stored weight over the sum, not w, so a single source gets exponent 1
                // whatever its weight.
                const float e = r.sourceWeights[k] / sum;
                s = Vector3f(s.x * SignOf(L.x) * ApproxPow(std::fabs(L.x), e), s.y * SignOf(L.y) * ApproxPow(std::fabs(L.y), e),
                    s.z * SignOf(L.z) * ApproxPow(std::fabs(L.z), e));
            }
            if (hasParent)
                s = DivideByAncestorScales(H, parent, s);
            // Amounts to multiplying the offset in once per source with exponent 1 / sum, which is
            // why an even count loses its sign. Two sources of weight 1 give exponent 1; two of
            // weight 0.5 give 2, so an offset of 3 acts as about 9.
            const float exponent = float(n) / sum;
            auto factor = [&](float o) {
                const float sign = (n % 2 == 0) ? 1.0f : SignOf(o);
                return sign * ApproxPow(std::fabs(o), exponent);
            };
            s = Scale(s, Vector3f(factor(r.offset.scale.x), factor(r.offset.scale.y), factor(r.offset.scale.z)));
            // An infinite or NaN axis falls back to 1 before the blend, which would otherwise
            // carry it into the result.
            for (int i = 0; i < 3; ++i)
                if (!std::isfinite(s[i]))
                    s[i] = 1.0f;
            s = r.atRest.scale + (s - r.atRest.scale) * r.weight;
            result.scale = MaskAxes(s, current.scale, r.scaleAxes);
            flags = kConstraintWroteScale;
            break;
        }
        case kConstraintKindParent:
        {
            std::vector<RigidMatrix> m(n);
            for (size_t k = 0; k < n; ++k)
                m[k] = HierarchyRigidMatrix(*r.sources[k].hierarchy, int32_t(r.sources[k].index));
            // Each offset turns with its source: a source at (5, 0, 0) turned 90 degrees about Y
            // with offset (0, 0, 2) contributes (7, 0, 0) before weighting.
            Vector3f t = Vector3f::zero;
            for (size_t k = 0; k < n; ++k)
                t += (m[k].position + m[k].rotation.MultiplyVector3(r.sourceTranslationOffsets[k])) * w[k];
            Quaternionf u = Quaternionf::identity();
            // The first source that counts is taken whole, and each later one pulls the result
            // toward itself by its own weight. The outcome therefore depends on the order of the
            // sources.
            bool first = true;
            for (size_t k = 0; k < n; ++k)
            {
                // Written as a negated comparison so that NaN weights are skipped together with
                // tiny and negative ones.
                if (!(w[k] >= 1e-6f))
                    continue;
                const Quaternionf x = RotationMatrixToQuaternion(m[k].rotation);
                const Quaternionf o = NormalizeOr(EulerDegreesToQuaternionYXZ(r.sourceRotationOffsets[k]), Quaternionf::identity());
                u = NlerpTo(u, x * o, first ? 1.0f : w[k]);
                first = false;
            }
            u = NormalizeOr(u, Quaternionf::identity());
            if (hasParent)
                t = InverseTransformPoint(H, parent, t);
            t = r.atRest.translation + (t - r.atRest.translation) * r.weight;
            result.position = MaskAxes(t, current.position, r.translationAxes);
            if (hasParent)
                u = InverseTransformRotation(H, parent, u);
            u = NlerpTo(EulerDegreesToQuaternionYXZ(r.atRest.rotation), u, r.weight);
            result.rotation = MaskedRotation(u, current.rotation, r.rotationAxes);
            flags = kConstraintWrotePosition | kConstraintWroteRotation;
            break;
        }
        case kConstraintKindAim:
        {
            const Vector3f target = WeightedWorldPosition(r, w);
            const Vector3f P = HierarchyWorldPosition(H, self);
            // Zero when the object sits on the target, as there is no direction to aim along.
            const Vector3f dir = NormalizeOr(target - P, Vector3f::zero);
            const Vector3f aim = NormalizeOr(r.aimVector, Vector3f::zero);
            const bool hasUpObject = !r.worldUpObject.IsNull();
            Vector3f W;
            switch (r.worldUpType)
            {
                case 1:
                    // Without an up object the world origin takes its place.
                    W = (hasUpObject ? HierarchyWorldPosition(*r.worldUpObject.hierarchy, int32_t(r.worldUpObject.index))
                                     : Vector3f::zero) - P;
                    break;
                case 2:
                    W = hasUpObject ? Rotate(HierarchyWorldRotation(*r.worldUpObject.hierarchy, int32_t(r.worldUpObject.index)),
                                          r.worldUpVector)
                                    : r.worldUpVector;
                    break;
                case 3:
                    W = r.worldUpVector;
                    break;
                case 4:
                    W = Vector3f::zero;
                    break;
                // Type 0 and any unknown value use world +Y.
                default:
                    W = Vector3f(0.0f, 1.0f, 0.0f);
                    break;
            }
            // Swings the aim vector onto the target direction. This leaves the roll about that
            // direction open, which the twist below settles.
            const Quaternionf q1 = FromToRotation(aim, dir);
            const Vector3f u = NormalizeOr(r.upVector, Vector3f::zero);
            const Vector3f u1 = Rotate(q1, u);
            const Vector3f Wn = NormalizeOr(W, Vector3f::zero);
            // The double cross product leaves the part of the up vector perpendicular to dir,
            // negated: for dir (0, 0, 1) and up (0, 1, 0) it is (0, -1, 0). Up below is built the
            // same way, so the sign cancels between the two.
            const Vector3f Wp = NormalizeOr(Cross(NormalizeOr(Cross(Wn, dir), Vector3f::zero), dir), Vector3f::zero);
            const Vector3f u1n = NormalizeUnchecked(u1);
            const Vector3f Up = NormalizeOr(Cross(NormalizeOr(Cross(u1n, dir), Vector3f::zero), dir), Vector3f::zero);
            Quaternionf twist = Quaternionf::identity();
            // Wp is zero when no up direction is wanted or when it runs along dir; the roll from
            // q1 is then kept.
            if (Dot(Wp, Wp) > 1e-12f)
            {
                twist = FromToRotation(Up, Wp);
                // A w near zero means a half turn, for which two opposite vectors do not fix an
                // axis. Taking dir as the axis keeps the aim on the target.
                if (std::fabs(twist.w) <= 1e-6f)
                {
                    twist.x = dir.x;
                    twist.y = dir.y;
                    twist.z = dir.z;
                }
            }
            Quaternionf G = twist * q1;
            const float sqr = Dot(G, G);
            // Falls back to no rotation when the length is too small to divide by or is NaN.
            G = (sqr > 1e-30f && !std::isnan(sqr)) ? G / std::sqrt(sqr) : Quaternionf::identity();
            if (hasParent)
                G = InverseTransformRotation(H, parent, G);
            // The offset comes after the change to the parent's space and before the blend from
            // rest, so a weight of 0 gives the rest rotation without any offset.
            G = NormalizeOr(G * EulerDegreesToQuaternionYXZ(r.offset.rotation), Quaternionf::identity());
            G = NlerpTo(EulerDegreesToQuaternionYXZ(r.atRest.rotation), G, r.weight);
            result.rotation = MaskedRotation(G, current.rotation, r.rotationAxes);
            flags = kConstraintWroteRotation;
            break;
        }
        default:
            break;
    }
}

void ConstraintEvaluationJob(ConstraintBatchJobData* data, unsigned jobIndex)
{
    // Records, results and flags share one index, so slices that do not overlap write to separate
    // entries. Start 8 with count 4 covers 8 to 11, and a count of 0 does nothing.
    const JobRange& range = data->ranges[jobIndex];
    for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        EvaluateConstraintRecord(data->jobs[i], data->results[i], data->resultFlags[i]);
}
