// The sampling half of the legacy Animation component: the curves of every
// state's clip bound under the component's hierarchy, the weights normalised
// layer by layer, and the blended values written.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Modules/Animation/Legacy/AnimationBinder.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Animation/GenericAnimationBindingCache.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Weights at or below this count as zero, both when states are chosen and when a normalised share
// is tested.
constexpr float kWeightThreshold = 0.0001f;
constexpr float kDegToRad = 0.017453292f;

// The key count is tested first because the first and last keys are read next. Curves that fail
// never enter a state's table, so FirstVector and FirstRotation can read key 0 without a check.
template<class Curve>
bool IsValidCurve(const Curve& curve)
{
    if (curve.GetKeyCount() == 0)
        return false;
    return std::isfinite(curve.GetKey(0).time) && std::isfinite(curve.GetKey(curve.GetKeyCount() - 1).time);
}

// Curve pointers carry no type. The cast holds because the binding type picks the evaluator:
// vectors for position, scale and Euler angles, quaternions for rotation, floats for the rest.
Vector3f EvaluateVector(AnimationState::Curve curve, float time)
{
    return static_cast<const AnimationCurveTpl<Vector3f>*>(curve)->Evaluate(time);
}

Vector3f FirstVector(AnimationState::Curve curve)
{
    return static_cast<const AnimationCurveTpl<Vector3f>*>(curve)->GetKey(0).value;
}

// Euler curves hold degrees while the conversion takes radians: 90 becomes about 1.5708.
Quaternionf EulerDegreesToQuaternion(const Vector3f& degrees)
{
    return EulerToQuaternion(degrees * kDegToRad, RotationOrderZXY);
}

// Euler curves are interpolated as angles and converted afterwards, so both kinds reach the blend
// as quaternions.
Quaternionf EvaluateRotation(AnimationState::Curve curve, int kind, float time)
{
    if (kind == kBindTransformEuler)
        return EulerDegreesToQuaternion(EvaluateVector(curve, time));
    return static_cast<const AnimationCurveTpl<Quaternionf>*>(curve)->Evaluate(time);
}

Quaternionf FirstRotation(AnimationState::Curve curve, int kind)
{
    if (kind == kBindTransformEuler)
        return EulerDegreesToQuaternion(FirstVector(curve));
    return static_cast<const AnimationCurveTpl<Quaternionf>*>(curve)->GetKey(0).value;
}

float EvaluateFloat(AnimationState::Curve curve, float time)
{
    return static_cast<const AnimationCurveTpl<float>*>(curve)->Evaluate(time);
}

// A weighted sum of unit quaternions is usually shorter than 1 and can cancel out to nearly
// nothing; identity then avoids a division by almost zero.
Quaternionf NormalizeOrIdentity(const Quaternionf& q)
{
    const float length = std::sqrt(Dot(q, q));
    if (length < 0.00001f)
        return Quaternionf(0, 0, 0, 1);
    return Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);
}

// Layer by layer: higher layers (first in the list) take their share, the rest
// goes to the lower ones; the weights of a binding always total 1 (or all 0).
void NormaliseWeights(const int32_t* layers, const float* raw, const bool* candidate, size_t n, float* w)
{
    // Group numbers follow list order, so the states must already be sorted with equal layers next
    // to each other.
    std::vector<int32_t> group(n, 0);
    std::vector<float> groupWeight(1, 0.0f);
    int32_t g = 0;
    for (size_t j = 0; j < n; ++j)
    {
        if (!candidate[j])
            continue;
        if (j > 0 && layers[j] != layers[j - 1])
        {
            ++g;
            groupWeight.resize(size_t(g) + 1, 0.0f);
        }
        group[j] = g;
        groupWeight[size_t(g)] += raw[j];
    }
    std::vector<float> scale(groupWeight.size());
    float remaining = 1.0f;
    for (size_t k = 0; k < groupWeight.size(); ++k)
    {
        // A group whose weights total more than 1 is scaled down to the share that is left; a
        // lighter one keeps its weights and passes the rest on. Weights 1 and 3 in the top group
        // total 4, so the scale is 0.25 and they become 0.25 and 0.75.
        scale[k] = remaining / std::max(groupWeight[k], 1.0f);
        // The clamp matters for groups heavier than 1: a total of 4 would give 1 - 4 = -3, and
        // lower layers would get negative weights.
        remaining = std::max(0.0f, remaining - groupWeight[k] * remaining);
    }
    float sum = 0.0f;
    for (size_t j = 0; j < n; ++j)
    {
        w[j] = candidate[j] ? scale[size_t(group[j])] * raw[j] : 0.0f;
        sum += w[j];
    }
    // Stretches the result to a total of 1 when the layers leave some share unused. Example: a
    // higher layer at 0.25 and a lower one at 0.5 give 0.25 and 0.75 * 0.5 = 0.375; the sum is
    // 0.625, so the final weights are 0.4 and 0.6. A sum near zero yields all zeros instead of a
    // huge factor.
    const float inverse = sum > kWeightThreshold ? 1.0f / sum : 0.0f;
    for (size_t j = 0; j < n; ++j)
        w[j] *= inverse;
}

bool IsDirectField(int32_t type)
{
    return type == kBindFloat || type == kBindBool || type == kBindInt || type == kBindEnum;
}

// Objects whose fields the blend wrote directly are woken once after their last write.
void NoteWrite(AnimatedObjectAwaker& awake, const AnimationBoundCurve& bound)
{
    if (IsDirectField(bound.targetType) && bound.targetObject != nullptr)
        awake.Changed(bound.targetObject);
}
}

// Weights of the given states as a whole, with no regard to which properties their clips animate.
// Disabled, additive and near-zero states get 0. The states must come in layer order, and weights
// needs room for count values.
void Animation::CalculateWeights(AnimationState* const* states, size_t count, float* weights)
{
    std::vector<int32_t> layers(count);
    std::vector<float> raw(count);
    // A plain bool array, because std::vector<bool> packs its elements and cannot supply a bool
    // pointer.
    std::unique_ptr<bool[]> candidate(new bool[count]);
    for (size_t j = 0; j < count; ++j)
    {
        layers[j] = states[j]->GetLayer();
        candidate[j] = states[j]->GetEnabled() && states[j]->GetWeight() > kWeightThreshold &&
                       states[j]->GetBlendMode() == AnimationState::kBlend;
        raw[j] = candidate[j] ? states[j]->GetWeight() : 0.0f;
    }
    NormaliseWeights(layers.data(), raw.data(), candidate.get(), count, weights);
}

// Looks each target up again by instance ID, since a stored pointer alone cannot show that its
// object is gone. One mismatch drops all the bindings and requests a rebind, which RebindIfDirty
// carries out later in the same Sample.
void Animation::ValidateBoundCurves()
{
    for (const AnimationBoundCurve& bound : m_BoundCurves)
    {
        if (Object::IDToPointer(bound.targetInstanceID) != bound.targetObject)
        {
            FreeBoundCurves();
            m_DirtyFlags |= kRebindDirty;
            // Leaves at once, because the array being walked has just been freed.
            return;
        }
    }
}

void Animation::RebindIfDirty()
{
    // Flags are collected from every state before either test, so a change on one state rebinds
    // the whole component.
    for (AnimationState* state : m_AnimationStates)
        m_DirtyFlags |= uint32_t(state->TakeDirtyFlags());
    if ((m_DirtyFlags & kRebindDirty) != 0)
        RebuildBindings();
    if ((m_DirtyFlags & kResortDirty) != 0)
    {
        SortAnimationStates();
        m_DirtyFlags &= ~uint32_t(kResortDirty);
        // Bit k of a state mask refers to the k-th cached state, so a new order makes the masks
        // stale. A zero count makes the next cache update rebuild them if any state is active.
        m_ActiveStateCount = 0;
    }
}

namespace
{
// Collecting keys and filling the tables both build keys here, so a lookup matches what was
// inserted. The hash covers only path and attribute; type and script are told apart by the key's
// equality test.
BindingKey MakeBindingKey(const core::string& path, const TypeRecord* type, const char* attribute, Object* script)
{
    BindingKey key;
    key.path = path;
    key.type = type;
    key.attribute = attribute;
    key.script = script;
    key.hash = BindingKey::ComputeHash(key.path, key.attribute);
    return key;
}
}

// Clips that animate the same property share one key, because Insert returns the existing entry
// for an equal key. Rotation and Euler curves use different attributes and so get separate
// bindings even on one transform.
void Animation::CollectBindingKeys(AnimationClip& clip, BindingKeySet& keys)
{
    auto add = [&](const core::string& path, const TypeRecord* type, const char* attribute, Object* script = nullptr) {
        keys.Insert(MakeBindingKey(path, type, attribute, script));
    };
    const TypeRecord* transformType = &Transform::s_TypeRecord;
    for (const ClipQuaternionCurve& c : clip.GetRotationCurves())
        add(c.path, transformType, "m_LocalRotation");
    for (const ClipVector3Curve& c : clip.GetEulerCurves())
        add(c.path, transformType, "m_LocalEuler");
    for (const ClipVector3Curve& c : clip.GetPositionCurves())
        add(c.path, transformType, "m_LocalPosition");
    for (const ClipVector3Curve& c : clip.GetScaleCurves())
        add(c.path, transformType, "m_LocalScale");
    for (const ClipFloatCurve& c : clip.GetFloatCurves())
        add(c.path, FindTypeRecordByClassID(c.classID), c.attribute.c_str(), c.script);
}

// Works in two passes: the first gathers the keys of all clips and binds them once, the second
// gives each state a table with one curve pointer per binding. All tables share the index of
// m_BoundCurves, which is what lets the blend loops read GetCurves()[b] for any state.
void Animation::RebuildBindings()
{
    BindingKeySet keys;
    keys.Reserve(2048);
    GameObject* go = GetGameObjectPtr();
    Transform* root = go != nullptr ? go->QueryTransform() : nullptr;
    FreeBoundCurves();
    if (root != nullptr)
    {
        for (AnimationState* state : m_AnimationStates)
            if (AnimationClip* clip = state->GetClip())
                CollectBindingKeys(*clip, keys);
        AnimationBinder::Get().BindCurves(keys, *root, m_BoundCurves, m_AnimatedTransforms);
        // Unbound entries go: the bound ones keep their order at the front.
        std::vector<int32_t> position(m_BoundCurves.size(), -1);
        size_t kept = 0;
        for (size_t i = 0; i < m_BoundCurves.size(); ++i)
            if (m_BoundCurves[i].targetType != kUnbound)
            {
                // Records where each old entry lands. If the entries are bound, unbound, bound,
                // position becomes 0, -1, 1 and two entries are kept.
                position[i] = int32_t(kept);
                if (kept != i)
                    m_BoundCurves[kept] = m_BoundCurves[i];
                ++kept;
            }
        m_BoundCurves.resize_initialized(kept);
        // Key values still refer to the array before compaction, so they are translated here. In
        // that example a key with value 2 now gives 1, and the key of the unbound entry gives -1,
        // which the fill below skips.
        for (size_t k = 0; k < keys.size(); ++k)
            keys.SetValue(k, position[size_t(keys.GetValue(k))]);
    }

    // At least one slot, so the allocation size is never zero when nothing is bound.
    const size_t tableSize = std::max<size_t>(m_BoundCurves.size(), 1);
    for (AnimationState* state : m_AnimationStates)
    {
        auto* table = static_cast<AnimationState::Curve*>(
            SEDGE_MALLOC(kMemAnimation, tableSize * sizeof(AnimationState::Curve)));
        // A null entry means the state does not animate that binding. States without a clip keep a
        // table of nulls, so indexing it stays valid.
        std::fill(table, table + tableSize, nullptr);
        state->SetCurves(table, true);
        AnimationClip* clip = state->GetClip();
        if (clip == nullptr || root == nullptr)
            continue;
        // The table stores the address of the curve inside the clip, not a copy. Changes that move
        // or free the clip's curves therefore need a rebind before the next sample.
        auto enter = [&](const core::string& path, const TypeRecord* type, const char* attribute, const void* curve,
                         bool valid, bool transform, Object* script = nullptr) {
            if (!valid)
                return;
            const int32_t at = keys.Find(MakeBindingKey(path, type, attribute, script));
            if (at < 0)
                return;
            const AnimationBoundCurve& bound = m_BoundCurves[size_t(at)];
            // A transform excluded by the state's mixing gets no entry, so the state takes no part
            // in that binding's weights and the others share the full total.
            if (transform && bound.targetObject != nullptr &&
                !state->ShouldMixTransform(*static_cast<Transform*>(bound.targetObject)))
                return;
            table[at] = curve;
        };
        const TypeRecord* transformType = &Transform::s_TypeRecord;
        for (const ClipQuaternionCurve& c : clip->GetRotationCurves())
            enter(c.path, transformType, "m_LocalRotation", &c.curve, IsValidCurve(c.curve), true);
        for (const ClipVector3Curve& c : clip->GetEulerCurves())
            enter(c.path, transformType, "m_LocalEuler", &c.curve, IsValidCurve(c.curve), true);
        for (const ClipVector3Curve& c : clip->GetPositionCurves())
            enter(c.path, transformType, "m_LocalPosition", &c.curve, IsValidCurve(c.curve), true);
        for (const ClipVector3Curve& c : clip->GetScaleCurves())
            enter(c.path, transformType, "m_LocalScale", &c.curve, IsValidCurve(c.curve), true);
        // Float curves pass false for transform, so mixing does not filter them.
        for (const ClipFloatCurve& c : clip->GetFloatCurves())
            enter(c.path, FindTypeRecordByClassID(c.classID), c.attribute.c_str(), &c.curve, IsValidCurve(c.curve), false, c.script);
    }
    // The stored masks described the old tables; a zero count has them computed again once a state
    // is active.
    m_ActiveStateCount = 0;
    m_DirtyFlags &= ~uint32_t(kRebindDirty);
}

// Collects the blending states in list order and records, per binding, which of them have a curve.
// Returns true when the cached path can be used, and false when the cache filled up before the end
// of the list, in which case Sample takes the uncached path.
bool Animation::UpdateActiveStateCache()
{
    int32_t count = 0;
    bool changed = false;
    size_t i = 0;
    for (; i < m_AnimationStates.size() && count < kMaxActiveStates; ++i)
    {
        AnimationState* s = m_AnimationStates[i];
        if (s->GetClip() == nullptr || !s->GetEnabled() || s->GetWeight() <= kWeightThreshold ||
            s->GetBlendMode() != AnimationState::kBlend)
            continue;
        // Old entries are only compared by address, never dereferenced here, so leftovers from an
        // earlier, longer list do no harm.
        changed = changed || m_ActiveStates[count] != s;
        m_ActiveStates[count++] = s;
    }
    // States past this point have not been looked at, so the cache cannot be taken as complete
    // even if they turn out to be disabled.
    if (count == kMaxActiveStates && i < m_AnimationStates.size())
        return false;
    // With the same states in the same order the masks still hold. Weight changes alone do not
    // matter, because weights are read afresh in each blend.
    if (!changed && count == m_ActiveStateCount)
        return true;
    m_ActiveStateCount = count;
    for (size_t b = 0; b < m_BoundCurves.size(); ++b)
    {
        uint32_t mask = 0;
        for (int32_t k = 0; k < count; ++k)
            if (m_ActiveStates[k]->GetCurves() != nullptr && m_ActiveStates[k]->GetCurves()[b] != nullptr)
                mask |= 1u << k;
        m_BoundCurves[b].stateMask = mask;
    }
    return true;
}

// Expects three consecutive floats for position and scale and four for rotation; callers pass the
// address of x and rely on the components being adjacent. Euler bindings fall into the rotation
// branch because their value is already a quaternion.
void Animation::WriteTransformValue(const AnimationBoundCurve& bound, int kind, const float* value)
{
    Transform& t = *static_cast<Transform*>(bound.targetObject);
    if (kind == kBindTransformPosition)
        t.SetLocalPosition(Vector3f(value[0], value[1], value[2]));
    else if (kind == kBindTransformScale)
        t.SetLocalScale(Vector3f(value[0], value[1], value[2]));
    else
        t.SetLocalRotation(Quaternionf(value[0], value[1], value[2], value[3]));
}

// The path without a limit on the number of states. Candidates and weights are worked out anew for
// each binding from the states that have a curve there, so a state lacking the curve does not
// dilute the others.
void Animation::BlendGeneric()
{
    const size_t n = m_AnimationStates.size();
    std::vector<int32_t> layers(n);
    std::vector<float> raw(n), w(n);
    std::unique_ptr<bool[]> candidate(new bool[n]);
    // Layers do not depend on the binding, so they are read once outside the loop.
    for (size_t j = 0; j < n; ++j)
        layers[j] = m_AnimationStates[j]->GetLayer();
    AnimatedObjectAwaker awake;
    for (size_t b = 0; b < m_BoundCurves.size(); ++b)
    {
        const AnimationBoundCurve& bound = m_BoundCurves[b];
        const int32_t type = bound.targetType;
        if (type == kUnbound)
            continue;
        for (size_t j = 0; j < n; ++j)
        {
            const AnimationState* s = m_AnimationStates[j];
            candidate[j] = s->GetClip() != nullptr && s->GetEnabled() && s->GetWeight() > kWeightThreshold &&
                           s->GetCurves() != nullptr && s->GetCurves()[b] != nullptr &&
                           s->GetBlendMode() == AnimationState::kBlend;
            raw[j] = candidate[j] ? s->GetWeight() : 0.0f;
        }
        NormaliseWeights(layers.data(), raw.data(), candidate.get(), n, w.data());
        auto contributes = [&](size_t j) { return candidate[j] && w[j] > kWeightThreshold; };
        bool any = false;
        if (type == kBindTransformPosition || type == kBindTransformScale)
        {
            Vector3f sum(0, 0, 0);
            for (size_t j = 0; j < n; ++j)
                if (contributes(j))
                {
                    const AnimationState* s = m_AnimationStates[j];
                    sum += EvaluateVector(s->GetCurves()[b], s->GetWrappedTime()) * w[j];
                    any = true;
                }
            // With no contributing state the property is not written and keeps its current value.
            if (any)
                WriteTransformValue(bound, type, &sum.x);
        }
        else if (type == kBindTransformRotation || type == kBindTransformEuler)
        {
            Quaternionf sum(0, 0, 0, 0);
            for (size_t j = 0; j < n; ++j)
                if (contributes(j))
                {
                    const AnimationState* s = m_AnimationStates[j];
                    Quaternionf q = EvaluateRotation(s->GetCurves()[b], type, s->GetWrappedTime());
                    // q and -q are the same rotation, but adding opposite signs would cancel. Each
                    // quaternion is turned to the side of the sum so far; the first meets a zero
                    // sum, gives a dot product of 0 and stays as it is.
                    if (Dot(q, sum) < 0.0f)
                        q = Quaternionf(-q.x, -q.y, -q.z, -q.w);
                    sum = Quaternionf(sum.x + q.x * w[j], sum.y + q.y * w[j], sum.z + q.z * w[j], sum.w + q.w * w[j]);
                    any = true;
                }
            if (any)
            {
                const Quaternionf q = NormalizeOrIdentity(sum);
                WriteTransformValue(bound, type, &q.x);
            }
        }
        else
        {
            float value = 0.0f, best = -1.0f;
            for (size_t j = 0; j < n; ++j)
                if (contributes(j))
                {
                    const AnimationState* s = m_AnimationStates[j];
                    const float v = EvaluateFloat(s->GetCurves()[b], s->GetWrappedTime());
                    // Enum values cannot be averaged: values 1 and 3 at weights 0.4 and 0.6 would
                    // give 2.2, which is neither. The heaviest state's value is taken instead, and
                    // on a tie the earlier state wins.
                    if (type == kBindEnum)
                    {
                        if (w[j] > best)
                            best = w[j], value = v;
                    }
                    else
                        value += w[j] * v;
                    any = true;
                }
            if (any)
            {
                AnimationBinder::SetBoundFloat(bound, value);
                NoteWrite(awake, bound);
            }
        }
    }
    // Comes after the loop, when the last direct field has been written and noted.
    awake.Flush();
}

// The mask replaces the tests for clip, curve and blend mode, which were made when the cache was
// built. Only the first m_ActiveStateCount weights are written, and states outside the mask get 0.
// Fixed arrays avoid heap allocation for the inputs.
void Animation::CalculateWeightsCached(uint32_t mask, float* weights) const
{
    const int32_t n = m_ActiveStateCount;
    int32_t layers[kMaxActiveStates];
    float raw[kMaxActiveStates];
    bool candidate[kMaxActiveStates];
    for (int32_t k = 0; k < n; ++k)
    {
        layers[k] = m_ActiveStates[k]->GetLayer();
        candidate[k] = (mask >> k & 1u) != 0;
        raw[k] = candidate[k] ? m_ActiveStates[k]->GetWeight() : 0.0f;
    }
    NormaliseWeights(layers, raw, candidate, size_t(n), weights);
}

// Gives each binding the blend of its masked states, reading weights and times live. Requires a
// successful UpdateActiveStateCache just before, since masks, cached states and curve tables must
// agree.
void Animation::BlendCached()
{
    const int32_t n = m_ActiveStateCount;
    float w[kMaxActiveStates] = {};
    // Zero works as a start value because bindings with an empty mask are skipped, so the first
    // one blended computes its weights.
    uint32_t previousMask = 0;
    AnimatedObjectAwaker awake;
    for (size_t b = 0; b < m_BoundCurves.size(); ++b)
    {
        const AnimationBoundCurve& bound = m_BoundCurves[b];
        const uint32_t mask = bound.stateMask;
        if (mask == 0 || bound.targetType == kUnbound)
            continue;
        // Neighbouring bindings often have curves in the same states, and equal masks mean equal
        // weights, so the last result is reused. Both variables are local, so weight changes are
        // picked up on the next call.
        if (mask != previousMask)
        {
            CalculateWeightsCached(mask, w);
            previousMask = mask;
        }
        const int32_t type = bound.targetType;
        if (type == kBindTransformPosition || type == kBindTransformScale)
        {
            Vector3f sum(0, 0, 0);
            for (int32_t k = 0; k < n; ++k)
                if ((mask >> k & 1u) != 0)
                    sum += EvaluateVector(m_ActiveStates[k]->GetCurves()[b], m_ActiveStates[k]->GetWrappedTime()) * w[k];
            WriteTransformValue(bound, type, &sum.x);
        }
        else if (type == kBindTransformRotation || type == kBindTransformEuler)
        {
            Quaternionf sum(0, 0, 0, 0);
            for (int32_t k = 0; k < n; ++k)
                if ((mask >> k & 1u) != 0)
                {
                    Quaternionf q = EvaluateRotation(m_ActiveStates[k]->GetCurves()[b], type, m_ActiveStates[k]->GetWrappedTime());
                    if (Dot(q, sum) < 0.0f)
                        q = Quaternionf(-q.x, -q.y, -q.z, -q.w);
                    sum = Quaternionf(sum.x + q.x * w[k], sum.y + q.y * w[k], sum.z + q.z * w[k], sum.w + q.w * w[k]);
                }
            const Quaternionf q = NormalizeOrIdentity(sum);
            WriteTransformValue(bound, type, &q.x);
        }
        else
        {
            float value = 0.0f, best = -1.0f;
            // A non-empty mask is enough to write a summed value, while an enum also needs a state
            // whose share is above the threshold.
            bool any = type != kBindEnum;
            for (int32_t k = 0; k < n; ++k)
            {
                if ((mask >> k & 1u) == 0)
                    continue;
                const float v = EvaluateFloat(m_ActiveStates[k]->GetCurves()[b], m_ActiveStates[k]->GetWrappedTime());
                if (type == kBindEnum)
                {
                    if (w[k] > kWeightThreshold && w[k] > best)
                        best = w[k], value = v, any = true;
                }
                else
                    value += w[k] * v;
            }
            if (any)
            {
                AnimationBinder::SetBoundFloat(bound, value);
                NoteWrite(awake, bound);
            }
        }
    }
    awake.Flush();
}

// Adds each additive state's change since its clip's first key to the transform's current local
// value. It therefore has to run after the normal blend, which would otherwise overwrite the
// result.
void Animation::BlendAdditive()
{
    std::vector<AnimationState*> additive;
    for (AnimationState* s : m_AnimationStates)
        if (s->GetBlendMode() == AnimationState::kAdditive && s->GetClip() != nullptr && s->GetEnabled() &&
            s->GetWeight() > kWeightThreshold)
            additive.push_back(s);
    if (additive.empty())
        return;
    for (size_t b = 0; b < m_BoundCurves.size(); ++b)
    {
        const AnimationBoundCurve& bound = m_BoundCurves[b];
        const int32_t type = bound.targetType;
        // Only the four transform bindings take additive motion; other properties are skipped.
        if (type < kBindTransformPosition || type > kBindTransformEuler)
            continue;
        Transform& t = *static_cast<Transform*>(bound.targetObject);
        bool any = false;
        if (type == kBindTransformPosition || type == kBindTransformScale)
        {
            Vector3f v = type == kBindTransformPosition ? t.GetLocalPosition() : t.GetLocalScale();
            for (AnimationState* s : additive)
            {
                AnimationState::Curve curve = s->GetCurves() != nullptr ? s->GetCurves()[b] : nullptr;
                if (curve == nullptr)
                    continue;
                // Additive weights are not normalised against each other; each is just limited to
                // the range 0 to 1, so several states can add up.
                const float a = std::clamp(s->GetWeight(), 0.0f, 1.0f);
                // With a first key of 2, a current value of 5 and weight 0.5, a component moves by
                // (5 - 2) * 0.5 = 1.5. At the first key the offset is zero.
                v += (EvaluateVector(curve, s->GetWrappedTime()) - FirstVector(curve)) * a;
                any = true;
            }
            if (any)
                WriteTransformValue(bound, type, &v.x);
            continue;
        }
        Quaternionf current = t.GetLocalRotation();
        for (AnimationState* s : additive)
        {
            AnimationState::Curve curve = s->GetCurves() != nullptr ? s->GetCurves()[b] : nullptr;
            if (curve == nullptr)
                continue;
            const float a = std::clamp(s->GetWeight(), 0.0f, 1.0f);
            // The rotation from the first key to the current one. The conjugate stands in for the
            // inverse, which is exact for unit quaternions.
            Quaternionf delta = Conjugate(FirstRotation(curve, type)) * EvaluateRotation(curve, type, s->GetWrappedTime());
            // Picks the sign nearer to identity, so that the partial rotation below takes the
            // short way round.
            if (delta.w < 0.0f)
                delta = Quaternionf(-delta.x, -delta.y, -delta.z, -delta.w);
            // Blends from identity towards delta by the weight, then normalises. For 90 degrees
            // about x at weight 0.5, delta is (0.707, 0, 0, 0.707); the mix (0.354, 0, 0, 0.854)
            // normalises to (0.383, 0, 0, 0.924), which is 45 degrees.
            const Quaternionf partial = NormalizeOrIdentity(
                Quaternionf(a * delta.x, a * delta.y, a * delta.z, (1.0f - a) + a * delta.w));
            // Multiplying on the right applies the change in the transform's own rotated frame,
            // and the order of the additive states affects the result.
            current = current * partial;
            any = true;
        }
        if (any)
        {
            const Quaternionf q = NormalizeOrIdentity(current);
            WriteTransformValue(bound, type, &q.x);
        }
    }
}

// Runs one full sampling pass. Stale targets are dropped before the rebind so that the rebind can
// replace them, and both come before any curve table or target is used.
void Animation::Sample()
{
    ValidateBoundCurves();
    RebindIfDirty();
    if (m_BoundCurves.empty())
        return;
    if (UpdateActiveStateCache())
    {
        // With no active blending state the masks may be out of date, so the cached blend is
        // skipped; additive states can still apply.
        if (m_ActiveStateCount != 0)
            BlendCached();
    }
    else
        BlendGeneric();
    BlendAdditive();
    // Queued after both passes, so each transform's final values are in place first.
    for (Transform* t : m_AnimatedTransforms)
        t->QueueHierarchyForDispatch();
}
