/*
 * Merges the bindings of several clips into one animation set, so that each animated property has
 * a single slot whichever clip drives it. Create walks the clips once to collect the distinct
 * bindings and find out which stay constant, then sorts and numbers them by kind. A second walk
 * fills per-clip tables that map each slot to a curve of that clip, with -1 for none.
 * MakeFlatClips then condenses the tables into slot and curve pairs. Both walks count curves with
 * Width, and the value list follows the sorted order; these must stay in step or slots point at
 * wrong curves.
 */
#include "Modules/Animation/AnimationSetBinding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Modules/Animation/gaitora/BuiltinCurveTable.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/CRC32.h"

using namespace gaitora;

namespace
{
// A record's state only moves forward, from unseen to constant to varying. kTypeNone marks a
// binding that gets no slot in the curve tables.
enum : uint32_t
{
    kStateUnseen = 0,
    kStateConstant = 2,
    kStateVarying = 3,
    kTypeNone = 10,
};

bool IsRotationKind(uint32_t attribute) { return attribute == kBindTransformRotation || attribute == kBindTransformEuler; }

// Keys that BindingEqual calls equal must hash alike, so both rotation kinds use one fixed value.
// Other attributes are multiplied by 65537, which repeats their low 16 bits in the upper half:
// attribute 3 becomes 0x30003. Type and script are left out, which can only cause extra
// collisions.
struct BindingHash
{
    size_t operator()(const GenericBinding& b) const
    {
        return b.path ^ (IsRotationKind(b.attribute) ? 0x20002u : b.attribute * 65537u);
    }
};

// A quaternion curve in one clip and an Euler curve in another that drive the same path count as
// one binding and share a slot. Their customType is ignored because for Euler curves it holds the
// rotation order, which may differ between clips.
struct BindingEqual
{
    bool operator()(const GenericBinding& a, const GenericBinding& b) const
    {
        const bool rotations = IsRotationKind(a.attribute) && IsRotationKind(b.attribute);
        return a.path == b.path && (a.attribute == b.attribute || rotations) && a.typeID == b.typeID &&
               a.isPPtrCurve == b.isPPtrCurve && (rotations || a.customType == b.customType) && a.script == b.script;
    }
};

// What Create knows of one distinct binding. The first walk sets state and constants, the
// numbering sets type and index, and the second walk only reads them. The index counts within the
// binding's own kind, not over the whole set.
struct ValueRecord
{
    uint32_t type = kTypeNone;
    int32_t index = -1;
    uint32_t state = kStateUnseen;
    float constants[4] = {};
};

using BindingMap = std::unordered_map<GenericBinding, ValueRecord, BindingHash, BindingEqual>;

// Float curves of this sort get no slot and no entry in the value list, yet they still take up a
// curve in the clip and must be counted when stepping through it.
bool IsAnimatorValue(const GenericBinding& b) { return b.typeID == kClassAnimator && b.customType == kBindBuiltinCurve; }

int KindOrder(uint32_t attribute)
{
    return attribute == kBindTransformPosition ? 0 : (IsRotationKind(attribute) ? 1 : (attribute == kBindTransformScale ? 2 : 3));
}

// Puts transforms first, grouped as positions, rotations, scales and the rest, by path within each
// group. With paths 5 and 9 the order is position 5, position 9, rotation 5, rotation 9. Other
// bindings are ordered by the fields that tell them apart, which makes the numbering independent
// of the hash map's iteration order.
bool SortsBefore(const GenericBinding& a, const GenericBinding& b)
{
    const bool ta = IsTransformBinding(a), tb = IsTransformBinding(b);
    if (ta != tb)
        return ta;
    if (ta)
    {
        if (KindOrder(a.attribute) != KindOrder(b.attribute))
            return KindOrder(a.attribute) < KindOrder(b.attribute);
        return a.path < b.path;
    }
    if (a.typeID != b.typeID)
        return a.typeID < b.typeID;
    if (a.isPPtrCurve != b.isPPtrCurve)
        return a.isPPtrCurve < b.isPPtrCurve;
    if (a.customType != b.customType)
        return a.customType < b.customType;
    if (a.path != b.path)
        return a.path < b.path;
    if (a.script != b.script)
        return a.script < b.script;
    auto attribute = [](uint32_t v) { return v == kBindTransformEuler ? uint32_t(kBindTransformRotation) : v; };
    return attribute(a.attribute) < attribute(b.attribute);
}

// Callers fill with -1 where the array holds curve indices, since 0 is a real curve, and with 0
// for flags and rotation orders.
template<class T>
T* AllocateFilled(RuntimeBaseAllocator& allocator, size_t n, T value, size_t align)
{
    T* array = AllocateArray<T>(allocator, n, align);
    for (size_t i = 0; i < n; ++i)
        array[i] = value;
    return array;
}

// Curves are numbered through the streamed, dense and constant parts in that order, so the
// constant ones are the last. Create relies on this to find where they begin.
uint32_t ClipCurveCount(const Clip& clip)
{
    return clip.m_StreamedClip.curveCount + clip.m_DenseClip.m_CurveCount + clip.m_ConstantClip.data.count;
}

// A clip whose curves the 16-bit tables cannot index is left without them.
bool HasUsableData(const AnimationSetClipSource& source)
{
    if (source.clip == nullptr || source.muscleClip == nullptr || source.bindings == nullptr ||
        source.muscleClip->m_Clip.IsNull())
        return false;
    // The tables hold int16_t and use -1 for no curve. With 32767 curves the highest index is
    // 32766, which still fits.
    if (ClipCurveCount(*source.muscleClip->m_Clip) > 0x7FFF)
    {
        ErrorString("An animation clip has more curves than an animation set can index (32767): the clip is left out");
        return false;
    }
    return true;
}
}

// How many consecutive curves a transform binding takes. A position, a quaternion and a scale in a
// row use 3 + 4 + 3 = 10 curves, so a binding after them starts at curve 10.
uint32_t GetBindingCurveCount(uint32_t kind)
{
    switch (kind)
    {
        case kBindTransformPosition: return 3;
        case kBindTransformRotation: return 4;
        case kBindTransformScale: return 3;
        case kBindTransformEuler: return 3;
        default: return 1;
    }
}

bool IsTransformBinding(const GenericBinding& binding)
{
    return binding.typeID == kClassTransform;
}

namespace
{
// The type is tested first because another component's attribute may happen to equal a transform
// kind; such a binding still has just one curve.
uint32_t Width(const GenericBinding& b) { return IsTransformBinding(b) ? GetBindingCurveCount(b.attribute) : 1; }
}

namespace
{
// The pairs of every clip of the set, in one array.
void MakeFlatClips(AnimationSetBindings& result, std::array<uint32_t, 4> counts, RuntimeBaseAllocator& allocator)
{
    const AnimationSet& set = *result.animationSet;
    if (set.m_ClipCount == 0)
        return;
    result.flatClips = AllocateArray<AnimationSetFlatClip>(allocator, set.m_ClipCount, 8);
    if (result.flatClips == nullptr)
        return;
    std::vector<uint32_t> pairs;
    for (uint32_t c = 0; c < set.m_ClipCount; ++c)
    {
        AnimationSetFlatClip& flat = *new (&result.flatClips[c]) AnimationSetFlatClip();
        const ClipBindingIndices& indices = set.m_Clips[c].m_Bindings;
        // Points into the set rather than copying, so the flat clips are valid only as long as the
        // set is.
        flat.indices = &indices;
        const int16_t* tables[4] = {indices.m_PositionCurveIndices, indices.m_QuaternionCurveIndices, indices.m_ScaleCurveIndices,
            indices.m_FloatCurveIndices};
        for (uint32_t kind = 0; kind < 4; ++kind)
        {
            flat.tables[kind] = tables[kind];
            // Kept as a position in the shared array, not as a pointer, because the vector may
            // move its storage while it grows.
            flat.first[kind] = uint32_t(pairs.size() / 2);
            flat.limits[kind] = counts[kind];
            for (uint32_t i = 0; tables[kind] != nullptr && i < counts[kind]; ++i)
            {
                // Pairs cannot express a rotation driven only by an Euler curve, so the list stops
                // there. With quaternion entries 0, -1, 8 and an Euler curve in slot 1, the limit
                // becomes 1 and only (0, 0) is stored; slot 2 is left out even though it has a
                // curve.
                const bool eulerAlone = kind == 1 && indices.m_EulerCurveIndices != nullptr && indices.m_EulerCurveIndices[i] != -1 &&
                                        tables[kind][i] == -1;
                if (tables[kind][i] < -1 || eulerAlone)
                {
                    flat.limits[kind] = i;
                    break;
                }
                if (tables[kind][i] != -1)
                {
                    pairs.push_back(i);
                    pairs.push_back(uint32_t(tables[kind][i]));
                    ++flat.counts[kind];
                }
            }
            // Without a rotation table an Euler curve alone binds the first rotation it names.
            if (kind == 1 && tables[kind] == nullptr && indices.m_EulerCurveIndices != nullptr)
                for (uint32_t i = 0; i < counts[kind] && flat.limits[kind] == counts[kind]; ++i)
                    if (indices.m_EulerCurveIndices[i] != -1)
                        flat.limits[kind] = i;
        }
    }
    // Without a single pair the flat clips are kept with all their counts at 0, and no pair array
    // is allocated.
    if (pairs.empty())
        return;
    result.flatPairs = AllocateArray<uint32_t>(allocator, pairs.size(), 16);
    if (result.flatPairs == nullptr)
    {
        // The counts would refer to pairs that do not exist, so the flat clips are given up too.
        // The pointer is cleared because Destroy frees whatever is still set.
        allocator.Deallocate(result.flatClips);
        result.flatClips = nullptr;
        return;
    }
    std::memcpy(result.flatPairs, pairs.data(), pairs.size() * sizeof(uint32_t));
    // Each clip gets the start of the one shared array and finds its own part through first.
    for (uint32_t c = 0; c < set.m_ClipCount; ++c)
        result.flatClips[c].pairs = result.flatPairs;
}
}

// Returns null when the set itself cannot be made. Entry i of the set belongs to clips[i],
// including clips that turn out unusable. The allocator must be the one later given to Destroy.
AnimationSetBindings* AnimationSetBinding::Create(const AnimationSetClipSource* clips, uint32_t count,
    RuntimeBaseAllocator& allocator)
{
    AnimationSet* set = CreateAnimationSet(count, allocator);
    if (set == nullptr)
        return nullptr;
    set->m_SecondIndex = 4;
    std::vector<uint8_t> usable(count, 0);
    BindingMap map;
    for (uint32_t i = 0; i < count; ++i)
    {
        const AnimationSetClipSource& source = clips[i];
        AnimationSetClip& entry = set->m_Clips[i];
        entry.m_Clip = source.clip;
        // One clip with a curve in its index array is enough to raise the flag for the whole set.
        // This is checked before the usable test, so clips left out below count as well.
        if (source.muscleClip != nullptr)
            for (int k = 0; k < 14; ++k)
                if (source.muscleClip->m_IndexArray[k] >= 0)
                    set->m_Flags |= 1u;
        if (source.bindings != nullptr)
        {
            // The set borrows this table from the clip's binding constant, which therefore has to
            // outlive the set and stay unchanged.
            entry.m_Bindings.m_MappingTable = reinterpret_cast<const uint32_t*>(source.bindings->pptrCurveMapping.data());
            entry.m_Bindings.m_MappingCount = (uint32_t)source.bindings->pptrCurveMapping.size();
        }
        // Remembered for the second walk, so the curve limit is tested, and its error reported,
        // once per clip.
        usable[i] = HasUsableData(source) ? 1 : 0;
        if (!usable[i])
            continue;
        const Clip& clip = *source.muscleClip->m_Clip;
        const uint32_t total = ClipCurveCount(clip);
        const uint32_t firstConstant = total - clip.m_ConstantClip.data.count;
        uint32_t c = 0;
        for (const GenericBinding& binding : source.bindings->genericBindings)
        {
            // Creates the record the first time a binding appears and finds the same one for later
            // clips.
            ValueRecord& record = map[binding];
            const uint32_t w = Width(binding);
            // A value can be constant only if all its curves lie in the constant part. With 14
            // other curves and 6 constants, a quaternion at 14 ends at 18 and qualifies, while a
            // scale at 18 would end at 21, past the total of 20, and counts as varying. The last
            // test also keeps the reads below inside the constant data.
            if (c < firstConstant || !IsTransformBinding(binding) || c + w > total)
                record.state = kStateVarying;
            else if (record.state == kStateUnseen)
            {
                record.state = kStateConstant;
                for (uint32_t k = 0; k < w && k < 4; ++k)
                    record.constants[k] = clip.m_ConstantClip.data[c - firstConstant + k];
            }
            else if (record.state == kStateConstant)
            {
                // Later clips are compared with the constants of the first one that had them. A
                // difference above 1e-6 in one component makes the binding varying for the whole
                // set; a clip that lacks the binding changes nothing.
                for (uint32_t k = 0; k < w && k < 4; ++k)
                    if (std::fabs(record.constants[k] - clip.m_ConstantClip.data[c - firstConstant + k]) > 1e-6f)
                        record.state = kStateVarying;
            }
            c += w;
        }
    }

    std::vector<GenericBinding> sorted;
    sorted.reserve(map.size());
    for (const auto& entry : map)
        sorted.push_back(entry.first);
    std::sort(sorted.begin(), sorted.end(), SortsBefore);

    // Each kind has its own counter, and slots are handed out in sorted order. The lists built
    // below follow the same order, so position n in a list is slot n of its table.
    uint32_t positions = 0, quaternions = 0, scales = 0, ints = 0, floats = 0, objects = 0;
    for (const GenericBinding& b : sorted)
    {
        ValueRecord& record = map[b];
        if (IsTransformBinding(b))
        {
            if (b.attribute == kBindTransformPosition)
                record.type = 6, record.index = int32_t(positions++);
            else if (IsRotationKind(b.attribute))
                record.type = 7, record.index = int32_t(quaternions++);
            else if (b.attribute == kBindTransformScale)
                record.type = 8, record.index = int32_t(scales++);
            else
                record.type = kTypeNone, record.index = -1;
        }
        else if (b.isIntCurve)
            record.type = 3, record.index = int32_t(ints++);
        else if (!b.isPPtrCurve)
        {
            if (IsAnimatorValue(b))
                record.type = kTypeNone, record.index = -1;
            else
                record.type = 1, record.index = int32_t(floats++);
        }
    }
    // Object references share the int table and come after all ints, so they can be numbered only
    // once the ints are counted. With 3 ints, the first object reference gets index 3.
    for (const GenericBinding& b : sorted)
        if (!IsTransformBinding(b) && !b.isIntCurve && b.isPPtrCurve)
        {
            ValueRecord& record = map[b];
            record.type = 3;
            record.index = int32_t(ints + objects++);
        }

    std::vector<GenericBinding> floatList, intList, objectList;
    std::vector<AnimationSetTransformKey> transformList;
    std::vector<uint32_t> defaults;
    uint64_t prefix = 0;
    for (const GenericBinding& b : sorted)
    {
        const ValueRecord& record = map[b];
        if (IsTransformBinding(b))
        {
            transformList.push_back({b.path, b.attribute});
            // The prefix ends just after the last varying transform. For varying, constant,
            // varying, constant it is 3, so a constant key can lie inside it; such a key still
            // adds its values to the defaults.
            if (record.state == kStateVarying)
                prefix = transformList.size();
            else
                for (uint32_t k = 0; k < Width(b) && k < 4; ++k)
                {
                    uint32_t word;
                    // Keeps the exact bits of the float in an integer word, so 1.0f is stored as
                    // 0x3F800000; memcpy does this without breaking the aliasing rules.
                    std::memcpy(&word, &record.constants[k], 4);
                    defaults.push_back(word);
                }
        }
        else if (b.isIntCurve)
            intList.push_back(b);
        else if (b.isPPtrCurve)
            objectList.push_back(b);
        else if (!IsAnimatorValue(b))
            floatList.push_back(b);
    }

    for (uint32_t i = 0; i < count; ++i)
    {
        if (!usable[i])
            continue;
        const AnimationSetClipSource& source = clips[i];
        AnimationSetClip& entry = set->m_Clips[i];
        ClipBindingIndices& t = entry.m_Bindings;
        // Every usable clip gets tables of the full set's size, so one slot number means the same
        // property in each of them.
        t.m_PositionCurveIndices = AllocateFilled<int16_t>(allocator, positions, -1, 2);
        t.m_QuaternionCurveIndices = AllocateFilled<int16_t>(allocator, quaternions, -1, 2);
        t.m_EulerCurveIndices = AllocateFilled<int16_t>(allocator, quaternions, -1, 2);
        t.m_RotationOrders = AllocateFilled<int16_t>(allocator, quaternions, 0, 2);
        t.m_ScaleCurveIndices = AllocateFilled<int16_t>(allocator, scales, -1, 2);
        t.m_FloatCurveIndices = AllocateFilled<int16_t>(allocator, floats, -1, 2);
        t.m_IntCurveIndices = AllocateFilled<int16_t>(allocator, ints + objects, -1, 2);
        t.m_ObjectReferenceFlags = AllocateFilled<int16_t>(allocator, ints + objects, 0, 2);
        const uint32_t total = ClipCurveCount(*source.muscleClip->m_Clip);
        uint32_t c = 0, afterVarying = 0;
        for (const GenericBinding& binding : source.bindings->genericBindings)
        {
            const ValueRecord& record = map[binding];
            // The cast loses nothing for a curve inside the clip, since usable clips have at most
            // 32767. For a start beyond the total the switch below picks kTypeNone, and the value
            // is not used.
            const int16_t curve = (int16_t)c;
            // Bindings past the clip's curves feed nothing.
            switch (c + Width(binding) <= total ? record.type : kTypeNone)
            {
                case 1: t.m_FloatCurveIndices[record.index] = curve; break;
                case 3:
                    t.m_IntCurveIndices[record.index] = curve;
                    // Tells object references from plain ints, as both kinds sit in the same
                    // table.
                    if (binding.isPPtrCurve)
                        t.m_ObjectReferenceFlags[record.index] = 1;
                    break;
                case 6: t.m_PositionCurveIndices[record.index] = curve; break;
                case 7:
                    // The quaternion entry of this slot stays -1 unless the clip also has a
                    // quaternion curve for it. MakeFlatClips recognises an Euler-only rotation by
                    // exactly that combination.
                    if (binding.attribute == kBindTransformEuler)
                    {
                        t.m_EulerCurveIndices[record.index] = curve;
                        t.m_RotationOrders[record.index] = binding.customType;
                    }
                    else
                        t.m_QuaternionCurveIndices[record.index] = curve;
                    break;
                case 8: t.m_ScaleCurveIndices[record.index] = curve; break;
                default: break;
            }
            // Steps on even when nothing was stored, because a skipped binding still occupies its
            // curves and the next one would otherwise be mapped too early.
            c += Width(binding);
            // Marks the curve after the last binding that varies anywhere in the set. For a
            // varying position and quaternion followed by a constant scale it is 7, which leaves
            // out the 3 scale curves.
            if (record.state == kStateVarying)
                afterVarying = c;
        }
        // Curves named by the muscle clip's index array must be covered too. If afterVarying is 7
        // and the largest index is 8, the count is 9; an array with nothing but -1 adds 0.
        int32_t largest = -1;
        for (int32_t index : source.muscleClip->m_IndexArray)
            largest = std::max(largest, index);
        // In 64 bits: a damaged clip can name the largest index an int holds.
        entry.m_CurveCount = std::max<uint64_t>(afterVarying, uint64_t(int64_t(largest) + 1));
    }

    const uint32_t values = uint32_t(floatList.size() + intList.size() + objectList.size() + transformList.size());
    ValueArrayConstant* list = CreateValueArrayConstant(kFloatType, values, allocator);
    // Entries go in as floats, ints, object references and then transforms. The index restarts for
    // each type, except that object references continue after the ints: with 2 ints, the first
    // object reference has index 2. Transforms are identified by their path, the others by their
    // attribute.
    uint32_t v = 0;
    for (uint32_t i = 0; i < floatList.size(); ++i, ++v)
        list->m_ValueArray[v] = {floatList[i].attribute, kFloatType, i};
    for (uint32_t i = 0; i < intList.size(); ++i, ++v)
        list->m_ValueArray[v] = {intList[i].attribute, kInt32Type, i};
    for (uint32_t i = 0; i < objectList.size(); ++i, ++v)
        list->m_ValueArray[v] = {objectList[i].attribute, kInt32Type, uint32_t(intList.size()) + i};
    // Counting in list order gives the same numbers as the slots assigned earlier, and the final
    // counts are the table lengths passed to MakeFlatClips.
    uint32_t p = 0, q = 0, s = 0;
    for (const AnimationSetTransformKey& key : transformList)
    {
        ValueConstant& value = list->m_ValueArray[v++];
        value.m_ID = key.path;
        if (key.attribute == kBindTransformPosition)
            value.m_Type = kPositionType, value.m_Index = p++;
        else if (IsRotationKind(key.attribute))
            value.m_Type = kQuaternionType, value.m_Index = q++;
        else if (key.attribute == kBindTransformScale)
            value.m_Type = kScaleType, value.m_Index = s++;
    }
    set->m_Values = list;
    const int32_t gravity = FindValueIndex(list, Crc32Compute("GravityWeight", 13));
    // The search returns a place in the whole value list, while the set needs the index within the
    // value's own type; -1 means no clip binds it.
    set->m_GravityWeightIndex = gravity >= 0 ? (int32_t)list->m_ValueArray[gravity].m_Index : -1;

    AnimationSetBindings* result = static_cast<AnimationSetBindings*>(allocator.Allocate(sizeof(AnimationSetBindings), 8));
    new (result) AnimationSetBindings();
    // Takes the element type from the destination pointer and constructs each element in place,
    // since the allocator returns plain memory. The result owns these copies, so the vectors may
    // go out of scope.
    auto copy = [&](const auto& from, auto*& to, uint32_t& n) {
        using T = std::remove_reference_t<decltype(*to)>;
        n = (uint32_t)from.size();
        to = AllocateArray<T>(allocator, from.size(), 4);
        for (size_t i = 0; i < from.size(); ++i)
            new (&to[i]) T(from[i]);
    };
    copy(floatList, result->floatBindings, result->floatBindingCount);
    copy(intList, result->intBindings, result->intBindingCount);
    copy(objectList, result->objectBindings, result->objectBindingCount);
    copy(transformList, result->transformKeys, result->transformCount);
    copy(defaults, result->defaultValues, result->defaultValueCount);
    result->varyingTransformPrefix = prefix;
    result->animationSet = set;
    // Comes last because it reads the finished curve tables of the set.
    MakeFlatClips(*result, {p, q, s, uint32_t(floatList.size())}, allocator);
    return result;
}

// Resolves the clip references and passes them on to Create. The temporary source array can go
// afterwards, because the set keeps pointers to the clips and their mapping data, not to the
// sources.
AnimationSetBindings* AnimationSetBinding::CreateFromClipPPtrs(const PPtr<AnimationClip>* clips, uint32_t count,
    RuntimeBaseAllocator& allocator)
{
    dynamic_array<AnimationSetClipSource> sources(kMemDynamicArray);
    sources.resize_initialized(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        AnimationClip* clip = clips[i].Get();
        // A reference that does not resolve keeps an empty source, so the clips after it do not
        // shift to other set entries.
        if (clip == nullptr)
            continue;
        // Has to run before the next lines, which read the muscle clip and the bindings.
        clip->EnsureMuscleClip();
        sources[i].clip = clip;
        sources[i].muscleClip = clip->GetValidMuscleClip();
        sources[i].bindings = &clip->GetClipBindingConstant();
    }
    return Create(sources.data(), count, allocator);
}

// Accepts null. The arrays are optional and freed only when set, and the bindings object itself
// goes last because all the other pointers are read from it.
void AnimationSetBinding::Destroy(AnimationSetBindings* bindings, RuntimeBaseAllocator& allocator)
{
    if (bindings == nullptr)
        return;
    DestroyAnimationSet(bindings->animationSet, allocator);
    DeallocateIfSet(bindings->flatClips, allocator);
    DeallocateIfSet(bindings->flatPairs, allocator);
    DeallocateIfSet(bindings->floatBindings, allocator);
    DeallocateIfSet(bindings->intBindings, allocator);
    DeallocateIfSet(bindings->objectBindings, allocator);
    DeallocateIfSet(bindings->transformKeys, allocator);
    DeallocateIfSet(bindings->defaultValues, allocator);
    allocator.Deallocate(bindings);
}
