/*
 * Turns the curves of an animation clip into the compact constant that playback reads. Each curve
 * is sorted into one of three groups: streamed (its keys), dense (a table of frames at the sample
 * rate) or constant (one value). The builder only keeps pointers to the curves, so they must
 * outlive it. The order of calls matters: sample rate, range and event flag first, then the Add
 * calls kind by kind, then CountValues, then Build. Bindings and values are matched by position
 * alone, so the steps that walk a group use one order: positions, rotations, eulers, scales,
 * floats, object curves.
 */
#include "Modules/Animation/GaitoraClipBuilder.h"

#include <cmath>
#include <limits>
#include <vector>

#include "Modules/Animation/gaitora/BuiltinCurveTable.h"
#include "Modules/Animation/gaitora/ClipReaders.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/CRC32.h"

using namespace gaitora;

namespace
{
bool Finite(float v) { return std::isfinite(v); }
bool Finite(const Vector3f& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }
bool Finite(const Quaternionf& q) { return Finite(q.x) && Finite(q.y) && Finite(q.z) && Finite(q.w); }
bool IsNaN(float v) { return std::isnan(v); }
bool IsNaN(const Vector3f& v) { return IsNaN(v.x) || IsNaN(v.y) || IsNaN(v.z); }
bool IsNaN(const Quaternionf& q) { return IsNaN(q.x) || IsNaN(q.y) || IsNaN(q.z) || IsNaN(q.w); }

// A NaN fails every one of these, so a NaN curve is never constant.
bool Same(float a, float b) { return std::fabs(a - b) <= 1e-6f; }
bool Same(const Vector3f& a, const Vector3f& b)
{
    // The limit is on the squared distance, so 1e-12 here means the same 1e-6 as for floats.
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z <= 1e-12f;
}
bool Same(const Quaternionf& a, const Quaternionf& b)
{
    // q and -q are the same rotation, so b is tried with both signs: (0, 0, 0, 1) and (0, 0, 0,
    // -1) compare as the same.
    auto close = [](const Quaternionf& p, float s, const Quaternionf& q) {
        const float x = p.x - s * q.x, y = p.y - s * q.y, z = p.z - s * q.z, w = p.w - s * q.w;
        return x * x + y * y + z * z + w * w <= 1e-12f;
    };
    return close(a, 1.0f, b) || close(a, -1.0f, b);
}
// An infinite slope is not flat, so a curve with such a slope is not constant even when its keys
// hold equal values.
bool Flat(float s) { return Same(s, 0.0f); }
bool Flat(const Vector3f& s) { return Same(s, Vector3f()); }
bool Flat(const Quaternionf& s) { return s.x * s.x + s.y * s.y + s.z * s.z + s.w * s.w <= 1e-12f; }

// Bytes a curve takes per dense frame and per streamed key. A frame is 4 bytes a component; a key
// comes to 12 plus 16 a component, so 28, 60 and 76.
template<class T> struct CurveCost;
template<> struct CurveCost<float> { static constexpr float frame = 4, key = 28; };
template<> struct CurveCost<Vector3f> { static constexpr float frame = 12, key = 60; };
template<> struct CurveCost<Quaternionf> { static constexpr float frame = 16, key = 76; };

// Picks the group of a curve by a chain of tests where the first match wins. The constant test
// comes before forceStreamed, so a flat curve takes one value even when streaming is asked for.
// The sample rate must be above zero, as the key spacing test divides by it.
template<class T>
ClipCurveGroup Classify(const AnimationCurveTpl<T>& curve, float sampleRate, bool forceStreamed)
{
    const int n = curve.GetKeyCount();
    if (n == 0)
        return kCurveRejected;
    // The streamed part orders keys by time: a key with no finite time has no place.
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(curve.GetKey(i).time))
            return kCurveRejected;
    float start, end;
    curve.GetRange(start, end);
    const auto& first = curve.GetKey(0);
    bool constant = !IsNaN(first.value);
    // Both slopes of every key are checked as well as the values: two equal keys with slopes
    // between them still describe a bump.
    for (int i = 0; constant && i < n; ++i)
    {
        const auto& key = curve.GetKey(i);
        constant = Flat(key.inSlope) && Flat(key.outSlope) && Same(key.value, first.value);
    }
    if (constant)
        return kCurveConstant;
    // Samples at a fixed rate cannot hold the jump of a key with an infinite slope, so such a
    // curve keeps its keys. The later keys are checked in the loop below.
    if (forceStreamed || !Finite(first.inSlope) || !Finite(first.outSlope))
        return kCurveStreamed;
    // Streams when the frames would cost more than the keys. A float curve of one second at 30
    // frames needs 30 * 4 = 120 bytes: 4 keys take 112, so it streams, while 5 keys take 140 and
    // it may go dense.
    if ((end - start) * sampleRate * CurveCost<T>::frame > float(n) * CurveCost<T>::key)
        return kCurveStreamed;
    if (n <= 1)
        return kCurveDense;
    for (int i = 1; i < n; ++i)
    {
        const auto& key = curve.GetKey(i);
        if (!Finite(key.inSlope) || !Finite(key.outSlope))
            return kCurveStreamed;
        // Keys closer together than a frame would fall between samples and be lost. The 0.0005 s
        // of slack lets keys set on frames pass despite rounding: at 30 frames a second, gaps
        // below about 0.0328 s stream.
        if (std::fabs(key.time - curve.GetKey(i - 1).time) - 1.0f / sampleRate < -0.0005f)
            return kCurveStreamed;
    }
    return kCurveDense;
}

bool IsTransformClass(int32_t classID)
{
    // Classes derived from the transform count too. When the class has no type record, only the
    // transform's own ID matches.
    const TypeRecord* type = FindTypeRecordByClassID(classID);
    return type != nullptr ? type->IsDerivedFromClassID(kClassTransform) : classID == kClassTransform;
}

// Hashes attribute names as well as paths; the built-in curve lookup takes this same hash.
uint32_t PathHash(const core::string& path)
{
    return Crc32Compute(path.c_str(), path.size());
}

// Writes the components in x, y, z, w order. It reads key 0 unchecked, which holds because
// Classify rejects a curve without keys.
template<class T>
void WriteFirstValue(const AnimationCurveTpl<T>& curve, float* out)
{
    const T& v = curve.GetKey(0).value;
    if constexpr (std::is_same_v<T, float>)
        out[0] = v;
    else if constexpr (std::is_same_v<T, Vector3f>)
    {
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
    }
    else
    {
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
        out[3] = v.w;
    }
}
}

// These overloads are the way in from outside: the template stays private to this file.
ClipCurveGroup ClassifyCurve(const AnimationCurveTpl<float>& c, float r, bool f) { return Classify(c, r, f); }
ClipCurveGroup ClassifyCurve(const AnimationCurveTpl<Vector3f>& c, float r, bool f) { return Classify(c, r, f); }
ClipCurveGroup ClassifyCurve(const AnimationCurveTpl<Quaternionf>& c, float r, bool f) { return Classify(c, r, f); }

GenericBinding CreateTransformBinding(const core::string& path, uint32_t kind)
{
    GenericBinding binding;
    binding.path = PathHash(path);
    binding.attribute = kind;
    binding.typeID = kClassTransform;
    return binding;
}

// Empties the builder for another clip. An index of -1 means the clip has no such built-in curve,
// and the inverted infinite range means no curve has set one, which DenseRange and Build replace
// with finite times.
void GaitoraClipBuilder::Reset()
{
    for (int32_t& index : indexArray)
        index = -1;
    for (Group& group : groups)
        group = Group();
    totalBindingCount = totalValueCount = 0;
    hasEvents = false;
    startTime = std::numeric_limits<float>::infinity();
    stopTime = -std::numeric_limits<float>::infinity();
    sampleRate = 30.0f;
}

// Like the other Add calls, it classifies with the current sampleRate, so that must be set before.
// One binding is added per curve, not per component.
void GaitoraClipBuilder::AddPositionCurve(const AnimationCurveTpl<Vector3f>& curve, const GenericBinding& binding, bool f)
{
    const ClipCurveGroup g = ClassifyCurve(curve, sampleRate, f);
    // Must return before the group is used as an index: a rejected curve belongs to no group and
    // leaves no binding.
    if (g == kCurveRejected)
        return;
    groups[g].positions.push_back(&curve);
    groups[g].bindings.push_back(binding);
}

void GaitoraClipBuilder::AddEulerCurve(const AnimationCurveTpl<Vector3f>& curve, const GenericBinding& binding, bool f)
{
    const ClipCurveGroup g = ClassifyCurve(curve, sampleRate, f);
    if (g == kCurveRejected)
        return;
    groups[g].eulers.push_back(&curve);
    groups[g].bindings.push_back(binding);
}

void GaitoraClipBuilder::AddScaleCurve(const AnimationCurveTpl<Vector3f>& curve, const GenericBinding& binding, bool f)
{
    const ClipCurveGroup g = ClassifyCurve(curve, sampleRate, f);
    if (g == kCurveRejected)
        return;
    groups[g].scales.push_back(&curve);
    groups[g].bindings.push_back(binding);
}

void GaitoraClipBuilder::AddRotationCurve(const AnimationCurveTpl<Quaternionf>& curve, const GenericBinding& binding, bool f)
{
    const ClipCurveGroup g = ClassifyCurve(curve, sampleRate, f);
    if (g == kCurveRejected)
        return;
    groups[g].rotations.push_back(&curve);
    groups[g].bindings.push_back(binding);
}

void GaitoraClipBuilder::AddFloatCurve(const AnimationCurve& curve, const GenericBinding& binding, bool f)
{
    // Refused before anything is stored, so curves and bindings stay in step.
    if (IsTransformClass(binding.typeID))
    {
        WarningString("Cannot bind generic curve on Transform component, only position, rotation and scale curve are supported.");
        return;
    }
    const ClipCurveGroup g = ClassifyCurve(curve, sampleRate, f);
    if (g == kCurveRejected)
        return;
    groups[g].floats.push_back(&curve);
    groups[g].bindings.push_back(binding);
    // The second copy runs parallel to floats, so CountValues can find a float's binding without
    // knowing how many bindings of other kinds precede it.
    groups[g].floatBindings.push_back(binding);
}

// Object references cannot be interpolated, so these curves always stream, as steps. An empty
// curve, a transform target or one key with a time that is not finite drops the whole curve
// without a warning.
void GaitoraClipBuilder::AddPPtrCurve(const PPtrCurve& curve, const GenericBinding& binding)
{
    if (curve.curve.empty() || IsTransformClass(binding.typeID))
        return;
    for (const PPtrKeyframe& key : curve.curve)
        if (!std::isfinite(key.time))
            return;
    groups[kCurveStreamed].pptrs.push_back(&curve);
    groups[kCurveStreamed].bindings.push_back(binding);
}

// Sizes the groups for Build and records where the built-in curves' values lie. It sets its counts
// afresh, so it can run again after curves move between groups. A clip with events and no values
// still counts as worth building.
bool GaitoraClipBuilder::CountValues()
{
    uint64_t total = 0;
    totalBindingCount = 0;
    for (Group& group : groups)
    {
        uint64_t values = 0, keys = 0;
        // Adds up both the values per frame and the key values: a position curve with 5 keys adds
        // 3 values and 15 key values.
        auto count = [&](const auto& curves, uint64_t width) {
            for (const auto* curve : curves)
            {
                values += width;
                if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<std::decay_t<decltype(curve)>>>, PPtrCurve>)
                    keys += curve->curve.size() * width;
                else
                    keys += uint64_t(curve->GetKeyCount()) * width;
            }
        };
        count(group.positions, 3);
        count(group.rotations, 4);
        count(group.eulers, 3);
        count(group.scales, 3);
        // The index is global: the values of earlier groups, plus this group's wider curves, which
        // come before its floats. With one position and one rotation in the first group, its
        // floats start at 7.
        const uint64_t floatStart = total + values;
        for (size_t i = 0; i < group.floats.size(); ++i)
        {
            const GenericBinding& binding = group.floatBindings[i];
            // A built-in index past the array keeps its binding but gets no slot. With duplicates,
            // the last one counted wins.
            if (binding.typeID == kClassAnimator && binding.customType == kBindBuiltinCurve && binding.attribute < kClipIndexCount)
                indexArray[binding.attribute] = int32_t(floatStart + i);
        }
        count(group.floats, 1);
        count(group.pptrs, 1);
        group.valueCount = values;
        group.keyValueCount = keys;
        total += values;
        totalBindingCount += group.bindings.size();
    }
    totalValueCount = total;
    return hasEvents || totalValueCount != 0;
}

// Writes the groups in order into a clip taken from the allocator. CountValues must have run on
// the current groups, since the buffers are sized from its counts. Returns null when the clip or
// the constant cannot be allocated; the bindings are filled by then.
ClipMuscleConstant* GaitoraClipBuilder::Build(AnimationClipBindingConstant& bindings, RuntimeBaseAllocator& allocator)
{
    bindings.genericBindings.clear();
    bindings.pptrCurveMapping.clear();
    bindings.genericBindings.reserve(totalBindingCount);
    // Group by group, each in the order its curves were added: the same order the values are laid
    // out in below.
    for (const Group& group : groups)
        for (const GenericBinding& binding : group.bindings)
            bindings.genericBindings.push_back(binding);

    Clip* clip = CreateClip(allocator);
    ClipMuscleConstant* constant = CreateClipMuscleConstant(allocator);
    if (clip == nullptr || constant == nullptr)
        return nullptr;
    const Group& streamedGroup = groups[kCurveStreamed];
    const Group& denseGroup = groups[kCurveDense];
    const Group& constantGroup = groups[kCurveConstant];
    StreamedClipBuilder streamed((int32_t)streamedGroup.valueCount, (size_t)streamedGroup.keyValueCount);
    const uint32_t constants = (uint32_t)constantGroup.valueCount;
    float* constantValues = AllocateArray<float>(allocator, constants, 4);
    for (uint32_t i = 0; i < constants; ++i)
        constantValues[i] = 0.0f;
    clip->m_ConstantClip.data.count = constants;
    clip->m_ConstantClip.data.data = constantValues;
    const auto [begin, end] = DenseRange();
    // The dense part samples every curve over the clip's whole range, not the curve's own, so a
    // short curve also pays for the full length.
    DenseClipBuilder dense(clip->m_DenseClip, (uint32_t)denseGroup.valueCount, allocator, begin, end, sampleRate);

    for (int g = 0; g < 3; ++g)
    {
        const Group& group = groups[g];
        // Value positions restart at 0 in each group, because each part of the clip has storage of
        // its own.
        uint32_t index = 0;
        // Writes one curve to the part its group stands for, then moves on by its width: after a
        // position and a rotation the next curve starts at 7.
        auto hand = [&](const auto* curve, uint32_t width) {
            if (g == kCurveConstant)
                WriteFirstValue(*curve, constantValues + index);
            else if (g == kCurveDense)
            {
                using Curve = std::remove_cv_t<std::remove_pointer_t<decltype(curve)>>;
                if constexpr (std::is_same_v<Curve, AnimationCurve>)
                    dense.SampleFloatCurve(index, *curve);
                else if constexpr (std::is_same_v<Curve, AnimationCurveTpl<Vector3f>>)
                    dense.SampleVector3Curve(index, *curve);
                else
                    dense.SampleQuaternionCurve(index, *curve);
            }
            else
            {
                using Curve = std::remove_cv_t<std::remove_pointer_t<decltype(curve)>>;
                if constexpr (std::is_same_v<Curve, AnimationCurve>)
                    streamed.AddFloatCurve((int32_t)index, *curve);
                else if constexpr (std::is_same_v<Curve, AnimationCurveTpl<Vector3f>>)
                    streamed.AddVector3Curve((int32_t)index, *curve);
                else
                    streamed.AddQuaternionCurve((int32_t)index, *curve);
            }
            index += width;
        };
        for (const auto* c : group.positions)
            hand(c, 3);
        for (const auto* c : group.rotations)
            hand(c, 4);
        for (const auto* c : group.eulers)
            hand(c, 3);
        for (const auto* c : group.scales)
            hand(c, 3);
        for (const auto* c : group.floats)
            hand(c, 1);
        for (const PPtrCurve* c : group.pptrs)
        {
            // Each key's value is the position of its object in the mapping.
            const size_t first = bindings.pptrCurveMapping.size();
            // With curves of 2 and 3 keys, the first takes mapping entries 0 and 1 and the
            // second's values are 2, 3 and 4. A float holds such positions exactly up to 16777216.
            std::vector<float> times, values;
            for (size_t k = 0; k < c->curve.size(); ++k)
            {
                times.push_back(c->curve[k].time);
                values.push_back(float(first + k));
                bindings.pptrCurveMapping.push_back(c->curve[k].value.GetInstanceID());
            }
            // Goes to the streamed part without looking at g, since AddPPtrCurve puts object
            // curves in that group only.
            streamed.AddConstantCurve((int32_t)index, times.data(), values.data(), (int)times.size());
            ++index;
        }
    }
    // The streamed keys are gathered first and written out once every curve is in.
    streamed.WriteTo(clip->m_StreamedClip, allocator);
    constant->m_Clip = clip;
    // A clip without a usable curve range, such as one with events alone, gets the range 0 to 1.
    constant->m_StartTime = std::isfinite(startTime) ? startTime : 0.0f;
    constant->m_StopTime = std::isfinite(stopTime) ? stopTime : 1.0f;
    for (uint32_t i = 0; i < kClipIndexCount; ++i)
        constant->m_IndexArray[i] = indexArray[i];
    return constant;
}

// The range the dense frames cover. Without a finite stop it shrinks to the single time `begin`,
// where Build gives the clip a stop time of 1.
std::pair<float, float> GaitoraClipBuilder::DenseRange() const
{
    const float begin = std::isfinite(startTime) ? startTime : 0.0f;
    return {begin, std::isfinite(stopTime) ? stopTime : begin};
}

// Needs the counts of CountValues. Nothing is changed here: the caller decides whether to stream
// instead.
bool GaitoraClipBuilder::DenseTableOverBudget() const
{
    const Group& dense = groups[kCurveDense];
    if (dense.valueCount == 0)
        return false;
    const auto [begin, end] = DenseRange();
    // Worked out in doubles, as the product for a damaged clip could overflow an integer.
    const double tableBytes = double(DenseClipFrameCount(begin, end, sampleRate)) * double(dense.valueCount) * sizeof(float);
    // A float key streams in 28 bytes, a vector or quaternion component in about 20.
    const double streamedBytes = double(dense.keyValueCount) * 28.0;
    // Small tables pass whatever the ratio, thanks to the floor. Above it, 100 float curves of 10
    // keys would stream in 28000 bytes, so the table may take 224000, which is 560 frames.
    return tableBytes > std::max(kDenseTableFloorBytes, 8.0 * streamedBytes);
}

// Moves every dense curve to the streamed group and leaves the dense one empty. The counts are
// stale afterwards, so CountValues must run again before Build.
void GaitoraClipBuilder::StreamDenseCurves()
{
    Group& dense = groups[kCurveDense];
    Group& streamed = groups[kCurveStreamed];
    // Both groups hold their bindings kind by kind, in the order Build walks the
    // curves: each kind's dense curves follow its streamed ones.
    dynamic_array<GenericBinding> bindings(kMemDynamicArray);
    bindings.reserve(streamed.bindings.size() + dense.bindings.size());
    size_t fromStreamed = 0, fromDense = 0;
    // Merges one kind: its streamed bindings, then its dense ones. `into.size()` must be read
    // before the insert at the end, while it still counts the streamed curves alone. One streamed
    // position and float joined by two dense positions give the bindings position, position,
    // position, float.
    auto join = [&](auto& into, const auto& from) {
        bindings.insert(bindings.end(), streamed.bindings.begin() + fromStreamed,
            streamed.bindings.begin() + fromStreamed + into.size());
        bindings.insert(bindings.end(), dense.bindings.begin() + fromDense, dense.bindings.begin() + fromDense + from.size());
        fromStreamed += into.size();
        fromDense += from.size();
        into.insert(into.end(), from.begin(), from.end());
    };
    join(streamed.positions, dense.positions);
    join(streamed.rotations, dense.rotations);
    join(streamed.eulers, dense.eulers);
    join(streamed.scales, dense.scales);
    join(streamed.floats, dense.floats);
    // What remains are the bindings of the object curves, which have no dense counterpart and stay
    // last.
    bindings.insert(bindings.end(), streamed.bindings.begin() + fromStreamed, streamed.bindings.end());
    streamed.bindings = std::move(bindings);
    // Appended in the same order as the floats themselves, so the two lists stay parallel.
    streamed.floatBindings.insert(streamed.floatBindings.end(), dense.floatBindings.begin(), dense.floatBindings.end());
    dense = Group();
    // The built-in curves have moved to other value positions; the next CountValues fills these in
    // again.
    for (int32_t& index : indexArray)
        index = -1;
}

// Builds the constant for a clip's curves and fills `bindings` to match. useHighQualityCurve keeps
// every curve that is not constant as keys. Returns null only when an allocation fails; a clip
// with nothing to play gives an empty constant.
ClipMuscleConstant* BuildMuscleClip(const AnimationClip& clip, const dynamic_array<PPtrCurve>& pptrCurves,
    bool useHighQualityCurve, AnimationClipBindingConstant& bindings, RuntimeBaseAllocator& allocator)
{
    GaitoraClipBuilder builder;
    // Set before any curve is added, as the classification depends on it. The comparison also
    // turns a NaN rate into 30.
    builder.sampleRate = clip.GetSampleRate() > 0.0f ? clip.GetSampleRate() : 30.0f;
    float start = std::numeric_limits<float>::infinity(), stop = -start;
    // Widens the clip's range by one curve. A NaN bound changes nothing, because std::min and
    // std::max return their first argument when the comparison fails.
    auto range = [&](const auto& curve) {
        float a, b;
        curve.GetRange(a, b);
        start = std::min(start, a);
        stop = std::max(stop, b);
    };
    for (const ClipVector3Curve& c : clip.GetPositionCurves())
        range(c.curve);
    for (const ClipQuaternionCurve& c : clip.GetRotationCurves())
        range(c.curve);
    for (const ClipVector3Curve& c : clip.GetEulerCurves())
        range(c.curve);
    for (const ClipVector3Curve& c : clip.GetScaleCurves())
        range(c.curve);
    for (const ClipFloatCurve& c : clip.GetFloatCurves())
        range(c.curve);
    builder.startTime = start;
    builder.stopTime = stop;
    builder.hasEvents = !clip.GetEvents().empty();
    // The kinds must be added in this order, the one Build walks: bindings share one list per
    // group, so another order would pair curves with the wrong bindings.
    for (const ClipVector3Curve& c : clip.GetPositionCurves())
        builder.AddPositionCurve(c.curve, CreateTransformBinding(c.path, kBindTransformPosition), useHighQualityCurve);
    for (const ClipQuaternionCurve& c : clip.GetRotationCurves())
        builder.AddRotationCurve(c.curve, CreateTransformBinding(c.path, kBindTransformRotation), useHighQualityCurve);
    for (const ClipVector3Curve& c : clip.GetEulerCurves())
        builder.AddEulerCurve(c.curve, CreateTransformBinding(c.path, kBindTransformEuler), useHighQualityCurve);
    for (const ClipVector3Curve& c : clip.GetScaleCurves())
        builder.AddScaleCurve(c.curve, CreateTransformBinding(c.path, kBindTransformScale), useHighQualityCurve);
    for (const ClipFloatCurve& c : clip.GetFloatCurves())
    {
        GenericBinding binding;
        binding.path = PathHash(c.path);
        binding.attribute = PathHash(c.attribute);
        binding.typeID = c.classID;
        binding.script = c.script.GetInstanceID();
        // The animator's own curves bind to their built-in index.
        if (c.classID == kClassAnimator)
            if (const int32_t index = FindBuiltinCurveIndex(binding.attribute); index != -1)
            {
                // The index replaces the name's hash, and customType tells the two meanings of
                // `attribute` apart. CountValues relies on both.
                binding.attribute = uint32_t(index);
                binding.customType = kBindBuiltinCurve;
            }
        builder.AddFloatCurve(c.curve, binding, useHighQualityCurve);
    }
    for (const PPtrCurve& c : pptrCurves)
    {
        GenericBinding binding;
        binding.path = PathHash(c.path);
        binding.attribute = PathHash(c.attribute);
        binding.typeID = c.classID;
        binding.script = c.script.GetInstanceID();
        binding.isPPtrCurve = 1;
        builder.AddPPtrCurve(c, binding);
    }
    bool counted = builder.CountValues();
    // A curve goes dense by its own range, but the dense frames cover the clip's:
    // a short dense curve beside a long one in a damaged clip would ask for a frame
    // table of millions of frames (seconds and gigabytes from a few hundred bytes).
    // Past what the dense keys would take streamed, with room, such a clip streams
    // every curve that is not constant.
    if (counted && !useHighQualityCurve && builder.DenseTableOverBudget())
    {
        // Moving the curves changes the sizes and value positions, hence the second count.
        builder.StreamDenseCurves();
        counted = builder.CountValues();
    }
    if (!counted)
    {
        // Leaves no bindings from an earlier use of the caller's object beside an empty constant.
        bindings.genericBindings.clear();
        bindings.pptrCurveMapping.clear();
        return CreateClipMuscleConstant(allocator);
    }
    return builder.Build(bindings, allocator);
}

// Builds the clip's runtime constant, applies its settings and reports its size in `blobSize`. The
// result may be null, with size 0, when the build failed.
ClipMuscleConstant* BuildClipRuntimeData(AnimationClip& clip, AnimationClipBindingConstant& bindings,
    RuntimeBaseAllocator& allocator, uint32_t& blobSize)
{
    ClipMuscleConstant* constant =
        BuildMuscleClip(clip, clip.GetPPtrCurves(), clip.GetUseHighQualityCurve(), bindings, allocator);
    // Without settings of its own a clip plays the range of its curves.
    AnimationClipSettings settings = clip.GetAnimationClipSettings();
    // Only the start and stop times are replaced; the other settings stay as the clip returned
    // them.
    if (constant != nullptr && !clip.HasAnimationClipSettings())
    {
        settings.m_StartTime = constant->m_StartTime;
        settings.m_StopTime = constant->m_StopTime;
    }
    // The empty constant of a clip with nothing to play has no clip inside, so there is nothing to
    // apply settings to.
    if (constant != nullptr && !constant->m_Clip.IsNull())
        // The clip's humanoid curves are read from the constant being built:
        // the clip holds no runtime form yet.
        AnimationClip::ApplyClipSettings(clip, settings, gaitora::HasHumanCurves(*constant), *constant, bindings, allocator);
    // An empty constant (no values, no events) has size 0: players take it as no muscle clip.
    blobSize = constant != nullptr && (!bindings.genericBindings.empty() || !clip.GetEvents().empty())
                   ? (uint32_t)ComputeMuscleClipSize(*constant)
                   : 0;
    return constant;
}
