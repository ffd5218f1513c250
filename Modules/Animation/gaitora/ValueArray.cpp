/*
 * Stores, masks and blends animation values kept in one array per type: positions, quaternions,
 * scales, floats, ints and bools. A ValueArrayConstant lists the values, and its counts per type
 * size the matching ValueArray, ValueArrayMask and ValueArrayWeight, so one index addresses the
 * same value, flag and weight; bools have neither flag nor weight. A weighted blend starts from a
 * cleared accumulator mask, takes one accumulate call per input and finishes with an end call.
 * Layers are instead applied one after another, each over the output below it. The full,
 * floats-only and triple forms follow the same per-value rules.
 */
#include "Modules/Animation/gaitora/ValueArray.h"

#include <algorithm>
#include <cstring>

namespace gaitora
{
using namespace math;

namespace
{
// How many values of each type a constant lists. These counts are what the create functions turn
// into block sizes and array lengths.
struct TypeCounts
{
    uint32_t positions = 0, quaternions = 0, scales = 0, floats = 0, ints = 0, bools = 0;
};

// Tallies the entries by m_Type. A null constant gives all zeros, so the create functions then
// make a record with empty arrays. An entry of any other type is left out and gets no storage.
TypeCounts CountTypes(const ValueArrayConstant* constant)
{
    TypeCounts c;
    if (constant == nullptr)
        return c;
    for (const ValueConstant& v : constant->m_ValueArray)
        switch (v.m_Type)
        {
            case kPositionType: ++c.positions; break;
            case kQuaternionType: ++c.quaternions; break;
            case kScaleType: ++c.scales; break;
            case kFloatType: ++c.floats; break;
            case kInt32Type: ++c.ints; break;
            // Bools and triggers share one array, so both add to the same count.
            case kBoolType:
            case kTriggerType: ++c.bools; break;
            default: break;
        }
    return c;
}

// Hands out the next count elements of a block and moves the caller's cursor past them, so the
// order of the Place calls is the order in memory. An empty array gets a null pointer, not the
// address of its neighbour, and leaves the cursor where it was.
template<class T>
void Place(BlobArray<T>& array, uint32_t count, T*& cursor)
{
    array.count = count;
    array.data = count != 0 ? cursor : nullptr;
    cursor += count;
}

template<class T>
void FillArray(BlobArray<T>& array, const T& value)
{
    for (T& element : array)
        element = value;
}

// Copies the elements both arrays have. If the destination is longer, its tail keeps its old
// values: 3 source elements into 5 leave elements 3 and 4 untouched. memmove also allows the two
// ranges to overlap.
template<class T>
void CopyArray(const BlobArray<T>& source, BlobArray<T>& destination)
{
    const uint32_t n = std::min(source.count, destination.count);
    // An empty array can have a null pointer, which must not reach memmove even with a size of
    // zero.
    if (n != 0)
        std::memmove(destination.begin(), source.begin(), n * sizeof(T));
}

// Runs op over each flag of the destination's five arrays, passing the destination's flag first
// and the source's second. The destination decides the length; a source flag past the end of its
// array reads as 0. Each result is written only after both flags are read, so source and
// destination may be the same mask.
template<class Op>
void ForFlags(const ValueArrayMask& s, ValueArrayMask& d, Op op)
{
    // The two tables must list the types in the same order, because k pairs a source array with
    // its destination.
    const BlobArray<uint8_t>* sa[] = { &s.m_PositionValues, &s.m_QuaternionValues, &s.m_ScaleValues, &s.m_FloatValues, &s.m_IntValues };
    BlobArray<uint8_t>* da[] = { &d.m_PositionValues, &d.m_QuaternionValues, &d.m_ScaleValues, &d.m_FloatValues, &d.m_IntValues };
    for (int k = 0; k < 5; ++k)
        for (uint32_t i = 0; i < da[k]->count; ++i)
            (*da[k])[i] = op((*da[k])[i], i < sa[k]->count ? (*sa[k])[i] : uint8_t(0));
}

// Reads a flag with anything out of range counted as unset. A negative index converted to uint32_t
// becomes a huge number, so it also reads as unset.
bool Flag(const BlobArray<uint8_t>& mask, uint32_t i)
{
    return i < mask.count && mask[i] != 0;
}
}

// Makes a constant of count entries that all have the given type. Returns null when either
// allocation fails, with nothing left allocated.
ValueArrayConstant* CreateValueArrayConstant(uint32_t type, uint32_t count, RuntimeBaseAllocator& allocator)
{
    ValueArrayConstant* constant = static_cast<ValueArrayConstant*>(allocator.Allocate(sizeof(ValueArrayConstant), 8));
    if (constant == nullptr)
        return nullptr;
    new (constant) ValueArrayConstant();
    ValueConstant* entries = AllocateArray<ValueConstant>(allocator, count, 4);
    if (count != 0 && entries == nullptr)
    {
        // The record was already allocated when the entries failed, so it is given back before
        // returning.
        allocator.Deallocate(constant);
        return nullptr;
    }
    // The entries share one type, so entry k is also element k of that type's value array. The ID
    // starts at 0 and is left for the caller to set.
    for (uint32_t k = 0; k < count; ++k)
        entries[k] = ValueConstant { 0, type, k };
    constant->m_ValueArray.count = count;
    constant->m_ValueArray.data = entries;
    return constant;
}

// Copies the whole entry table, IDs included. The type 0 given to the create call is only a
// placeholder, since memcpy overwrites each entry.
ValueArrayConstant* CopyValueArrayConstant(const ValueArrayConstant& source, RuntimeBaseAllocator& allocator)
{
    ValueArrayConstant* constant = CreateValueArrayConstant(0, source.m_ValueArray.count, allocator);
    if (constant != nullptr && source.m_ValueArray.count != 0)
        std::memcpy(constant->m_ValueArray.begin(), source.m_ValueArray.begin(), source.m_ValueArray.count * sizeof(ValueConstant));
    return constant;
}

void DestroyValueArrayConstant(ValueArrayConstant* constant, RuntimeBaseAllocator& allocator)
{
    if (constant == nullptr)
        return;
    // The entries are a separate allocation reached through the record, so they must go before it.
    DeallocateIfSet(constant->m_ValueArray.begin(), allocator);
    allocator.Deallocate(constant);
}

// Makes a mask with each flag unset. For 2 positions, 1 quaternion and 3 floats the flags take 6
// bytes: positions at offset 0, the quaternion at 2 and the floats at 3. SetValueArrayMask relies
// on this gapless layout for its single fill.
ValueArrayMask* CreateValueArrayMask(const ValueArrayConstant* constant, RuntimeBaseAllocator& allocator)
{
    // Bools are counted but take no part in the total, because a mask has no flags for them.
    const TypeCounts c = CountTypes(constant);
    // The flags right after the record, in one block: the record and its first flags share a cache line.
    const size_t total = size_t(c.positions) + c.quaternions + c.scales + c.floats + c.ints;
    void* block = allocator.Allocate(sizeof(ValueArrayMask) + total, 8);
    if (block == nullptr)
        return nullptr;
    ValueArrayMask* mask = new (block) ValueArrayMask();
    uint8_t* flags = static_cast<uint8_t*>(block) + sizeof(ValueArrayMask);
    if (total != 0)
        std::memset(flags, 0, total);
    uint8_t* cursor = flags;
    Place(mask->m_PositionValues, c.positions, cursor);
    Place(mask->m_QuaternionValues, c.quaternions, cursor);
    Place(mask->m_ScaleValues, c.scales, cursor);
    Place(mask->m_FloatValues, c.floats, cursor);
    Place(mask->m_IntValues, c.ints, cursor);
    return mask;
}

void DestroyValueArrayMask(ValueArrayMask* mask, RuntimeBaseAllocator& allocator)
{
    if (mask == nullptr)
        return;
    // The flags lie in the same block as the record, so this one call releases both.
    allocator.Deallocate(mask);
}

// Makes one float of weight per position, quaternion, scale, float and int, all starting at 0.
// Returns null when the allocation fails.
ValueArrayWeight* CreateValueArrayWeight(const ValueArrayConstant* constant, RuntimeBaseAllocator& allocator)
{
    const TypeCounts c = CountTypes(constant);
    // The weights right after the record, in one block, as a mask's flags.
    const size_t total = size_t(c.positions) + c.quaternions + c.scales + c.floats + c.ints;
    void* block = allocator.Allocate(sizeof(ValueArrayWeight) + total * sizeof(float), 8);
    if (block == nullptr)
        return nullptr;
    ValueArrayWeight* weight = new (block) ValueArrayWeight();
    float* cursor = reinterpret_cast<float*>(static_cast<uint8_t*>(block) + sizeof(ValueArrayWeight));
    // One block in the order positions, quaternions, scales, floats, ints.
    Place(weight->m_PositionValues, c.positions, cursor);
    Place(weight->m_QuaternionValues, c.quaternions, cursor);
    Place(weight->m_ScaleValues, c.scales, cursor);
    Place(weight->m_FloatValues, c.floats, cursor);
    Place(weight->m_IntValues, c.ints, cursor);
    // This must come after the Place calls, because clearing walks the arrays they set up.
    ClearValueArrayWeight(*weight);
    return weight;
}

// Sets each weight to 0. The accumulate functions restart a value's weight at its first input, so
// a blend depends on a cleared accumulator mask and not on this call.
void ClearValueArrayWeight(ValueArrayWeight& weight)
{
    for (BlobArray<float>* a : { &weight.m_PositionValues, &weight.m_QuaternionValues, &weight.m_ScaleValues,
                                 &weight.m_IntValues, &weight.m_FloatValues })
        FillArray(*a, 0.0f);
}

void DestroyValueArrayWeight(ValueArrayWeight* weight, RuntimeBaseAllocator& allocator)
{
    if (weight == nullptr)
        return;
    // Record and weights are one block, released together.
    allocator.Deallocate(weight);
}

// Makes the record and its value arrays in one block and gives each value a neutral start. Returns
// null if the block can't be allocated. CreateValueArray and CreateFloatValueArray differ only in
// the counts they pass.
static ValueArray* CreateValueArrayWithCounts(const TypeCounts& c, RuntimeBaseAllocator& allocator)
{
    // A position, quaternion or scale takes 16 bytes, a float or int 4 and a bool 1. For 2
    // positions, 1 quaternion, 3 floats and 1 bool that is 48 + 12 + 1 = 61 bytes after the
    // record.
    const size_t size = sizeof(ValueArray) + 16 * (size_t(c.positions) + c.quaternions + c.scales) +
                        4 * (size_t(c.floats) + c.ints) + c.bools;
    void* block = allocator.Allocate(size, 64);
    if (block == nullptr)
        return nullptr;
    ValueArray* values = new (block) ValueArray();
    memory::InPlaceAllocator place(static_cast<char*>(block) + sizeof(ValueArray), size - sizeof(ValueArray));
    // Carves one array out of the space after the record. An empty array gets null and takes no
    // space.
    auto take = [&](auto& array, uint32_t count, size_t align) {
        using T = std::remove_reference_t<decltype(array[0])>;
        array.count = count;
        array.data = count != 0 ? static_cast<T*>(place.Allocate(count * sizeof(T), align)) : nullptr;
    };
    // The arrays go from the strictest alignment to the loosest, 16, then 4, then 1, so no padding
    // is needed between them. The size above has no room for such padding, so a new array must
    // keep this order.
    take(values->m_PositionValues, c.positions, 16);
    take(values->m_QuaternionValues, c.quaternions, 16);
    take(values->m_ScaleValues, c.scales, 16);
    take(values->m_FloatValues, c.floats, 4);
    take(values->m_IntValues, c.ints, 4);
    take(values->m_BoolValues, c.bools, 1);
    FillArray(values->m_PositionValues, float4s {});
    // The identity rotation. An all-zero quaternion would not be a rotation and could not be
    // normalised.
    FillArray(values->m_QuaternionValues, float4s { 0, 0, 0, 1 });
    // A scale of 1 on each axis leaves sizes unchanged; the fourth component is unused padding
    // here and stays 0.
    FillArray(values->m_ScaleValues, float4s { 1, 1, 1, 0 });
    FillArray(values->m_FloatValues, 0.0f);
    FillArray(values->m_IntValues, int32_t(0));
    FillArray(values->m_BoolValues, uint8_t(0));
    return values;
}

ValueArray* CreateValueArray(const ValueArrayConstant* constant, RuntimeBaseAllocator& allocator)
{
    return CreateValueArrayWithCounts(CountTypes(constant), allocator);
}

// Makes an array with room for the constant's floats only. The other arrays are empty, so the full
// functions find nothing to visit in them, while float indices stay the same as in a full array.
ValueArray* CreateFloatValueArray(const ValueArrayConstant* constant, RuntimeBaseAllocator& allocator)
{
    TypeCounts floats;
    floats.floats = CountTypes(constant).floats;
    return CreateValueArrayWithCounts(floats, allocator);
}

void DestroyValueArray(ValueArray* values, RuntimeBaseAllocator& allocator)
{
    if (values != nullptr)
        allocator.Deallocate(values);
}

// Searches the entries in order and returns the first one with this ID, or -1 if there is none or
// the constant is null. The result is the entry's place in the constant; the place in the type's
// value array is that entry's m_Index.
int32_t FindValueIndex(const ValueArrayConstant* constant, uint32_t id)
{
    if (constant == nullptr)
        return -1;
    for (uint32_t i = 0; i < constant->m_ValueArray.count; ++i)
        if (constant->m_ValueArray[i].m_ID == id)
            return (int32_t)i;
    return -1;
}

// Sets each flag to the same value, with one memset when the arrays lie end to end and one per
// array otherwise.
void SetValueArrayMask(ValueArrayMask& mask, bool value)
{
    BlobArray<uint8_t>* const arrays[] = {&mask.m_PositionValues, &mask.m_QuaternionValues, &mask.m_ScaleValues, &mask.m_FloatValues,
        &mask.m_IntValues};
    // A mask made in one block (CreateValueArrayMask) is set with one fill.
    uint8_t* first = nullptr;
    uint8_t* end = nullptr;
    bool contiguous = true;
    // Follows the end of the last array that has flags. Empty arrays are skipped, as their null
    // pointer would look like a gap. With 2 position flags at offset 0, no quaternions or scales,
    // and floats starting at offset 2, the run still counts as contiguous.
    for (BlobArray<uint8_t>* a : arrays)
        if (a->count != 0)
        {
            if (first == nullptr)
                first = a->begin();
            else if (a->begin() != end)
                contiguous = false;
            end = a->begin() + a->count;
        }
    // Each array is empty, so there is nothing to set.
    if (first == nullptr)
        return;
    if (contiguous)
    {
        // The range runs from the first flag of the first array in use to the end of the last one,
        // which is the whole run since no gap was found.
        std::memset(first, value ? 1 : 0, size_t(end - first));
        return;
    }
    for (BlobArray<uint8_t>* a : arrays)
        if (a->count != 0)
            std::memset(a->begin(), value ? 1 : 0, a->count);
}

void SetFloatMask(ValueArrayMask& mask, bool value)
{
    FillArray(mask.m_FloatValues, uint8_t(value));
}

// Takes over the source's flags. A destination flag the source has no entry for becomes 0.
void CopyValueArrayMask(const ValueArrayMask& source, ValueArrayMask& destination)
{
    ForFlags(source, destination, [](uint8_t, uint8_t s) { return s; });
}

// Copies only the float flags and stores them as 0 or 1, whatever non-zero byte the source holds.
// Floats the source doesn't cover become unset.
void CopyFloatMask(const ValueArrayMask& source, ValueArrayMask& destination)
{
    for (uint32_t i = 0; i < destination.m_FloatValues.count; ++i)
        destination.m_FloatValues[i] = Flag(source.m_FloatValues, i);
}

// Sets the destination's flag where either mask has it. Flags beyond the source keep their state,
// since a missing one reads as 0.
void OrValueArrayMask(const ValueArrayMask& source, ValueArrayMask& destination)
{
    ForFlags(source, destination, [](uint8_t d, uint8_t s) { return uint8_t(d || s); });
}

void OrFloatMask(const ValueArrayMask& source, ValueArrayMask& destination)
{
    for (uint32_t i = 0; i < destination.m_FloatValues.count; ++i)
        destination.m_FloatValues[i] = destination.m_FloatValues[i] || Flag(source.m_FloatValues, i);
}

// Keeps a flag only where both masks have it, so destination flags beyond the source are cleared.
void AndValueArrayMask(const ValueArrayMask& source, ValueArrayMask& destination)
{
    ForFlags(source, destination, [](uint8_t d, uint8_t s) { return uint8_t(d && s); });
}

// Flips each flag to exactly 0 or 1. The mask is passed as both source and destination, and the
// second operand is ignored.
void InvertValueArrayMask(ValueArrayMask& mask)
{
    ForFlags(mask, mask, [](uint8_t d, uint8_t) { return uint8_t(!d); });
}

// Writes a flag only if the index lies in the array. A triple may hold a negative index for a part
// it doesn't have, and the sign is tested before the conversion to unsigned.
static void SetAt(BlobArray<uint8_t>& flags, int32_t index, bool value)
{
    if (index >= 0 && (uint32_t)index < flags.count)
        flags[index] = value;
}

void SetTripleMask(const ValueIndexTriple& triple, ValueArrayMask& mask, bool value)
{
    SetAt(mask.m_PositionValues, triple.m_PositionIndex, value);
    SetAt(mask.m_QuaternionValues, triple.m_QuaternionIndex, value);
    SetAt(mask.m_ScaleValues, triple.m_ScaleIndex, value);
}

void ClearTripleMask(const ValueIndexTriple& triple, ValueArrayMask& mask)
{
    SetTripleMask(triple, mask, false);
}

// Copies the three flags of one transform. A part the destination lacks is skipped; a part only
// the source lacks becomes unset in the destination.
void CopyTripleMask(const ValueIndexTriple& triple, const ValueArrayMask& source, ValueArrayMask& destination)
{
    SetAt(destination.m_PositionValues, triple.m_PositionIndex, Flag(source.m_PositionValues, triple.m_PositionIndex));
    SetAt(destination.m_QuaternionValues, triple.m_QuaternionIndex, Flag(source.m_QuaternionValues, triple.m_QuaternionIndex));
    SetAt(destination.m_ScaleValues, triple.m_ScaleIndex, Flag(source.m_ScaleValues, triple.m_ScaleIndex));
}

// Copies all six arrays, bools included, by position and not by ID. Both arrays should therefore
// come from the same layout, as in two arrays made from one constant.
void ValueArrayCopy(const ValueArray& source, ValueArray& destination)
{
    CopyArray(source.m_PositionValues, destination.m_PositionValues);
    CopyArray(source.m_QuaternionValues, destination.m_QuaternionValues);
    CopyArray(source.m_ScaleValues, destination.m_ScaleValues);
    CopyArray(source.m_FloatValues, destination.m_FloatValues);
    CopyArray(source.m_IntValues, destination.m_IntValues);
    CopyArray(source.m_BoolValues, destination.m_BoolValues);
}

void CopyFloatValues(const ValueArray& source, ValueArray& destination)
{
    CopyArray(source.m_FloatValues, destination.m_FloatValues);
}

// Copies the elements whose flag is set and leaves the rest of the destination as it was. An
// element outside the mask or the source counts as not to be copied.
template<class T>
static void CopyMasked(const BlobArray<T>& s, BlobArray<T>& d, const BlobArray<uint8_t>& mask)
{
    for (uint32_t i = 0; i < d.count; ++i)
        if (Flag(mask, i) && i < s.count)
            d[i] = s[i];
}

// Copies the flagged values of five types. Bools stay untouched because a mask holds no flags for
// them; ValueArrayCopy does copy them.
void ValueArrayCopyMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask)
{
    CopyMasked(source.m_PositionValues, destination.m_PositionValues, mask.m_PositionValues);
    CopyMasked(source.m_QuaternionValues, destination.m_QuaternionValues, mask.m_QuaternionValues);
    CopyMasked(source.m_ScaleValues, destination.m_ScaleValues, mask.m_ScaleValues);
    CopyMasked(source.m_FloatValues, destination.m_FloatValues, mask.m_FloatValues);
    CopyMasked(source.m_IntValues, destination.m_IntValues, mask.m_IntValues);
}

// Gives each unset value its default and then marks the whole array as set. Non-zero flags end as
// exactly 1.
template<class T>
static void FillUnsetAll(const BlobArray<T>& defaults, BlobArray<T>& values, BlobArray<uint8_t>& mask)
{
    if (mask.count == 0)
        return;
    // Every value set (the usual layer over a full base): only the flags stay.
    if (std::memchr(mask.begin(), 0, mask.count) != nullptr)
    {
        // Only indices present in all three arrays are filled. A flag past that range still
        // becomes 1 below, although its value was not written.
        const uint32_t n = std::min({mask.count, values.count, defaults.count});
        for (uint32_t i = 0; i < n; ++i)
            if (mask[i] == 0)
                values[i] = defaults[i];
    }
    std::memset(mask.begin(), 1, mask.count);
}

void ValueArrayFillUnsetAll(const ValueArray& defaults, ValueArray& values, ValueArrayMask& mask)
{
    FillUnsetAll(defaults.m_PositionValues, values.m_PositionValues, mask.m_PositionValues);
    FillUnsetAll(defaults.m_QuaternionValues, values.m_QuaternionValues, mask.m_QuaternionValues);
    FillUnsetAll(defaults.m_ScaleValues, values.m_ScaleValues, mask.m_ScaleValues);
    FillUnsetAll(defaults.m_FloatValues, values.m_FloatValues, mask.m_FloatValues);
    FillUnsetAll(defaults.m_IntValues, values.m_IntValues, mask.m_IntValues);
}

// Works like FillUnsetAll, but a default is used only where the admitted mask allows it.
template<class T>
static void FillUnset(const BlobArray<T>& defaults, const BlobArray<uint8_t>& admitted, BlobArray<T>& values, BlobArray<uint8_t>& mask)
{
    // Every value set (the usual pass): nothing to fill, the flags become 1.
    if (mask.count != 0 && std::memchr(mask.begin(), 0, mask.count) == nullptr)
    {
        std::memset(mask.begin(), 1, mask.count);
        return;
    }
    for (uint32_t i = 0; i < mask.count; ++i)
    {
        const bool set = mask[i] != 0;
        const bool admit = i < admitted.count && admitted[i] != 0;
        // A value that is already set is kept, and one that isn't admitted keeps its old content.
        // The defaults and values are checked on their own, as either may be shorter than the
        // mask.
        if (!set && admit && i < values.count && i < defaults.count)
            values[i] = defaults[i];
        mask[i] = uint8_t(set || !admit);
    }
}

void ValueArrayFillUnset(const ValueArray& defaults, const ValueArrayMask& admitted, ValueArray& values, ValueArrayMask& mask)
{
    FillUnset(defaults.m_PositionValues, admitted.m_PositionValues, values.m_PositionValues, mask.m_PositionValues);
    FillUnset(defaults.m_QuaternionValues, admitted.m_QuaternionValues, values.m_QuaternionValues, mask.m_QuaternionValues);
    FillUnset(defaults.m_ScaleValues, admitted.m_ScaleValues, values.m_ScaleValues, mask.m_ScaleValues);
    FillUnset(defaults.m_FloatValues, admitted.m_FloatValues, values.m_FloatValues, mask.m_FloatValues);
    FillUnset(defaults.m_IntValues, admitted.m_IntValues, values.m_IntValues, mask.m_IntValues);
}

void CopyFloatValuesMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask)
{
    CopyMasked(source.m_FloatValues, destination.m_FloatValues, mask.m_FloatValues);
}

// Copies one element if both arrays have it. A negative index means the part is absent and does
// nothing.
template<class T>
static void CopyAt(const BlobArray<T>& s, BlobArray<T>& d, int32_t index)
{
    if (index >= 0 && (uint32_t)index < s.count && (uint32_t)index < d.count)
        d[index] = s[index];
}

void CopyTripleValues(const ValueIndexTriple& triple, const ValueArray& source, ValueArray& destination)
{
    CopyAt(source.m_PositionValues, destination.m_PositionValues, triple.m_PositionIndex);
    CopyAt(source.m_QuaternionValues, destination.m_QuaternionValues, triple.m_QuaternionIndex);
    CopyAt(source.m_ScaleValues, destination.m_ScaleValues, triple.m_ScaleIndex);
}

// Copies between two different places, since the same value can sit at another index in another
// layout.
template<class T>
static void CopyOne(const BlobArray<T>& s, uint32_t si, BlobArray<T>& d, uint32_t di)
{
    if (si < s.count && di < d.count)
        d[di] = s[si];
}

// Picks the array that belongs to the type and copies one value within it. Both indices count
// within that type's array, not within the constant. An unlisted type copies nothing.
static void CopyValueOfType(uint32_t type, const ValueArray& s, uint32_t si, ValueArray& d, uint32_t di)
{
    switch (type)
    {
        case kFloatType: CopyOne(s.m_FloatValues, si, d.m_FloatValues, di); break;
        case kInt32Type: CopyOne(s.m_IntValues, si, d.m_IntValues, di); break;
        case kBoolType:
        case kTriggerType: CopyOne(s.m_BoolValues, si, d.m_BoolValues, di); break;
        case kPositionType: CopyOne(s.m_PositionValues, si, d.m_PositionValues, di); break;
        case kQuaternionType: CopyOne(s.m_QuaternionValues, si, d.m_QuaternionValues, di); break;
        case kScaleType: CopyOne(s.m_ScaleValues, si, d.m_ScaleValues, di); break;
        default: break;
    }
}

// Copies values between two layouts. The map has one element for each destination entry and gives
// the source entry to read. With a map of {2, -1}, destination entry 0 takes source entry 2, and
// entry 1 keeps its value.
void ValueArrayCopyById(const ValueArrayConstant& sc, const ValueArray& s, const ValueArrayConstant& dc, ValueArray& d, const int32_t* map)
{
    for (uint32_t i = 0; i < dc.m_ValueArray.count; ++i)
    {
        const int32_t m = map[i];
        // The sign is tested first, so that a -1 is not read as a large unsigned number. Entries
        // without a partner are simply skipped.
        if (m < 0 || (uint32_t)m >= sc.m_ValueArray.count)
            continue;
        const ValueConstant& se = sc.m_ValueArray[m];
        const ValueConstant& de = dc.m_ValueArray[i];
        // The two layouts may give an entry different types, and then nothing is copied. Bool and
        // trigger also count as different here, though they share an array.
        if (se.m_Type == de.m_Type)
            CopyValueOfType(de.m_Type, s, se.m_Index, d, de.m_Index);
    }
}

// The same copy with the map turned round: it has one element for each source entry and gives the
// destination entry to write. If two source entries name the same destination, the later one wins.
void ValueArrayCopyByIdReverse(const ValueArrayConstant& sc, const ValueArray& s, const ValueArrayConstant& dc, ValueArray& d, const int32_t* map)
{
    for (uint32_t i = 0; i < sc.m_ValueArray.count; ++i)
    {
        const int32_t m = map[i];
        if (m < 0 || (uint32_t)m >= dc.m_ValueArray.count)
            continue;
        const ValueConstant& se = sc.m_ValueArray[i];
        const ValueConstant& de = dc.m_ValueArray[m];
        if (se.m_Type == de.m_Type)
            CopyValueOfType(se.m_Type, s, se.m_Index, d, de.m_Index);
    }
}

// The per-value rules, shared by the full, floats-only and index-triple forms.
namespace
{
enum Kind { kVector, kQuat, kScalar };

inline float4 LoadAt(const BlobArray<float4s>& a, uint32_t i) { return a[i].Load(); }

// Adds one weighted input to a running sum. The caller must make sure that i is inside acc, which
// is the one array not checked here. The sum isn't usable as a result until EndVector has run,
// above all for a rotation, whose sum is not of unit length.
void AccumulateVector(const BlobArray<float4s>& in, const BlobArray<uint8_t>& inMask, BlobArray<float4s>& acc,
                      BlobArray<uint8_t>& accMask, BlobArray<float>& weights, float w, uint32_t i, bool quat)
{
    if (!Flag(inMask, i) || i >= in.count || i >= accMask.count || i >= weights.count)
        return;
    // The first input for a value restarts both its sum and its weight, so leftovers from an
    // earlier blend don't matter as long as the mask was cleared.
    if (!accMask[i])
    {
        weights[i] = 0.0f;
        acc[i].Store(float4());
        accMask[i] = 1;
    }
    weights[i] += w;
    const float4 value = LoadAt(acc, i);
    // A quaternion and its negative are the same rotation. Turning the input to the side of the
    // running sum keeps two such inputs from cancelling out.
    const float4 input = quat ? QuatAlign(LoadAt(in, i), value) : LoadAt(in, i);
    acc[i].Store(value + w * input);
}

// The float form of the weighted sum. An input of 10 at weight 0.25 and one of 20 at 0.5 leave a
// sum of 12.5 and a weight of 0.75, which EndFloat completes.
void AccumulateFloat(const BlobArray<float>& in, const BlobArray<uint8_t>& inMask, BlobArray<float>& acc,
                     BlobArray<uint8_t>& accMask, BlobArray<float>& weights, float w, uint32_t i)
{
    if (!Flag(inMask, i) || i >= in.count || i >= accMask.count || i >= weights.count)
        return;
    if (!accMask[i])
    {
        weights[i] = 0.0f;
        acc[i] = 0.0f;
        accMask[i] = 1;
    }
    weights[i] += w;
    acc[i] += w * in[i];
}

// Ints are not averaged: the input with the largest weight supplies the value. The weights array
// therefore holds the largest weight so far, not a sum.
void AccumulateInt(const BlobArray<int32_t>& in, const BlobArray<uint8_t>& inMask, BlobArray<int32_t>& acc,
                   BlobArray<uint8_t>& accMask, BlobArray<float>& weights, float w, uint32_t i)
{
    if (!Flag(inMask, i) || i >= in.count || i >= accMask.count || i >= weights.count)
        return;
    if (!accMask[i])
    {
        // Starting below 0 lets a first input of weight 0 still be taken.
        weights[i] = -1.0f;
        acc[i] = 0;
        accMask[i] = 1;
    }
    // The strict comparison keeps the earlier input on a tie. With 7 at 0.3, 9 at 0.5 and 4 at
    // 0.5, the result is 9.
    if (w > weights[i])
    {
        weights[i] = w;
        acc[i] = in[i];
    }
}

// Completes one accumulated vector or rotation. If the weights sum to less than 1, the default
// supplies the rest; at 1 or more the default isn't used. Values without any input are left alone.
void EndVector(const BlobArray<float4s>* defaults, const BlobArray<uint8_t>& mask, const BlobArray<float>& weights,
               BlobArray<float4s>& values, uint32_t i, bool quat)
{
    if (!Flag(mask, i) || i >= weights.count)
        return;
    float4 value = LoadAt(values, i);
    if (defaults != nullptr && i < defaults->count && weights[i] < 1.0f)
    {
        const float4 d = quat ? QuatAlign(LoadAt(*defaults, i), value) : LoadAt(*defaults, i);
        value += (1.0f - weights[i]) * d;
    }
    // A weighted sum of unit quaternions is generally not of unit length, so a rotation is
    // normalised whether or not a default was added.
    if (quat)
        value = QuatNormalize(value);
    values[i].Store(value);
}

// Completes one float. A sum of 12.5 at weight 0.75 with a default of 4 becomes 12.5 + 0.25 * 4 =
// 13.5. Without a default the sum stays as it is.
void EndFloat(const BlobArray<float>* defaults, const BlobArray<uint8_t>& mask, const BlobArray<float>& weights,
              BlobArray<float>& values, uint32_t i)
{
    if (!Flag(mask, i) || i >= weights.count || defaults == nullptr || i >= defaults->count)
        return;
    if (weights[i] < 1.0f)
        values[i] += (1.0f - weights[i]) * (*defaults)[i];
}

// Puts one value of a layer over what lies below it. A value the layer hasn't set changes neither
// the output nor its flag.
void LayerVector(const BlobArray<float4s>& base, const BlobArray<float4s>& layer, const BlobArray<uint8_t>& layerMask,
                 bool additive, BlobArray<float4s>& out, BlobArray<uint8_t>& outMask, float w, uint32_t i, bool quat)
{
    if (!Flag(layerMask, i) || i >= out.count || i >= layer.count)
        return;
    const bool hasOutput = Flag(outMask, i);
    if (!hasOutput && i >= base.count)
        return;
    // The value below is the output if an earlier layer wrote it, and the base otherwise. This is
    // why layers must be applied from the bottom up with the same output mask.
    const float4 prior = hasOutput ? LoadAt(out, i) : LoadAt(base, i);
    const float4 l = LoadAt(layer, i);
    float4 result;
    // An additive rotation is a difference multiplied on the right of the prior one, matching how
    // ValueArraySub forms it.
    if (additive)
        result = quat ? QuatMul(prior, QuatWeight(l, w)) : prior + w * l;
    else if (w >= 1.0f)
        result = l;
    else if (quat)
        result = QuatNormalize(prior + w * (QuatAlign(l, prior) - prior));
    else
        result = prior + w * (l - prior);
    out[i].Store(result);
    if (i < outMask.count)
        outMask[i] = 1;
}

// The float form of LayerVector. With 2 below, a layer value of 6 and a weight of 0.25, an
// override gives 1.5 + 1.5 = 3 and an additive layer gives 2 + 1.5 = 3.5.
void LayerFloat(const BlobArray<float>& base, const BlobArray<float>& layer, const BlobArray<uint8_t>& layerMask,
                bool additive, BlobArray<float>& out, BlobArray<uint8_t>& outMask, float w, uint32_t i)
{
    if (!Flag(layerMask, i) || i >= out.count || i >= layer.count)
        return;
    const bool hasOutput = Flag(outMask, i);
    if (!hasOutput && i >= base.count)
        return;
    const float prior = hasOutput ? out[i] : base[i];
    if (additive)
        out[i] = prior + w * layer[i];
    else if (w >= 1.0f)
        out[i] = layer[i];
    else
        out[i] = layer[i] * w + (1.0f - w) * prior;
    if (i < outMask.count)
        outMask[i] = 1;
}

// An int can't be blended part of the way, so the layer either replaces the value below or leaves
// it. There is no additive form.
void LayerInt(const BlobArray<int32_t>& base, const BlobArray<int32_t>& layer, const BlobArray<uint8_t>& layerMask,
              BlobArray<int32_t>& out, BlobArray<uint8_t>& outMask, float w, uint32_t i)
{
    if (!Flag(layerMask, i) || i >= out.count || i >= layer.count)
        return;
    const bool hasOutput = Flag(outMask, i);
    if (!hasOutput && i >= base.count)
        return;
    const int32_t prior = hasOutput ? out[i] : base[i];
    // A weight of exactly 0.5 still keeps the lower value.
    const bool take = w > 0.5f;
    out[i] = take ? layer[i] : prior;
    if (i < outMask.count)
        outMask[i] = take;
}
}

namespace
{
// The full forms' vector loops: the counts are checked once for the whole array.
bool AllFlagsSet(const uint8_t* flags, uint32_t n)
{
    // memchr looks for a zero byte, so any non-zero flag counts as set. For n of 0 it finds none
    // and the answer is true, which is why callers test n themselves.
    return std::memchr(flags, 0, n) == nullptr;
}

// Ors the flags together without stopping early. The caller looks at the first flag beforehand, so
// an accumulator that starts with a set flag never pays for this pass.
bool NoFlagSet(const uint8_t* flags, uint32_t n)
{
    uint8_t any = 0;
    for (uint32_t i = 0; i < n; ++i)
        any |= flags[i];
    return any == 0;
}

// Adds one input to a whole array of sums by the rules of AccumulateVector. Making quat a template
// parameter settles that choice outside the loops.
template<bool quat>
void AccumulateVectorsOf(const BlobArray<float4s>& in, const BlobArray<uint8_t>& inMask, BlobArray<float4s>& acc,
                         BlobArray<uint8_t>& accMask, BlobArray<float>& weights, float w)
{
    // Taking the shortest count covers all five arrays at once, so the loops need no range checks.
    // Elements past it are left untouched.
    const uint32_t n = std::min({ acc.count, in.count, inMask.count, accMask.count, weights.count });
    const float4s* input = in.begin();
    float4s* values = acc.begin();
    const uint8_t* inFlags = inMask.begin();
    uint8_t* flags = accMask.begin();
    float* wt = weights.begin();
    // The usual blend has every value: the first input fills the empty
    // accumulator, the others add to a full one. Both without the per-value
    // branches, and to the same bits as the loop below.
    if (n != 0 && AllFlagsSet(inFlags, n))
    {
        // The first flag tells which of the two the accumulator can be.
        if (flags[0] == 0 && NoFlagSet(flags, n))
        {
            // The addition to 0.0f isn't idle: it turns a weight of -0.0 into +0.0, as the general
            // loop does.
            for (uint32_t i = 0; i < n; ++i)
                wt[i] = 0.0f + w;
            std::memset(flags, 1, n);
            for (uint32_t i = 0; i < n; ++i)
            {
                // With an empty sum there is no earlier rotation to align to, so this variant
                // stands in for QuatAlign against zero.
                const float4 x = quat ? QuatAlignToZero(input[i].Load()) : input[i].Load();
                values[i].Store(float4() + w * x);
            }
            return;
        }
        // A partly filled accumulator fails this test as well as the one above and goes to the
        // general loop.
        if (flags[0] != 0 && AllFlagsSet(flags, n))
        {
            for (uint32_t i = 0; i < n; ++i)
                wt[i] += w;
            for (uint32_t i = 0; i < n; ++i)
            {
                const float4 value = values[i].Load();
                const float4 x = quat ? QuatAlign(input[i].Load(), value) : input[i].Load();
                values[i].Store(value + w * x);
            }
            return;
        }
    }
    // Handles any mix of set and unset flags, on the input side and in the accumulator.
    for (uint32_t i = 0; i < n; ++i)
    {
        if (!inFlags[i])
            continue;
        // For a first input the sum starts from this fresh value, so the old content of the
        // accumulator isn't read.
        float4 value;
        if (!flags[i])
        {
            wt[i] = 0.0f;
            flags[i] = 1;
        }
        else
            value = values[i].Load();
        wt[i] += w;
        const float4 x = quat ? QuatAlign(input[i].Load(), value) : input[i].Load();
        values[i].Store(value + w * x);
    }
}

void AccumulateVectors(const BlobArray<float4s>& in, const BlobArray<uint8_t>& inMask, BlobArray<float4s>& acc,
                       BlobArray<uint8_t>& accMask, BlobArray<float>& weights, float w, bool quat)
{
    // Turns the runtime choice into the matching template, once per array.
    if (quat)
        AccumulateVectorsOf<true>(in, inMask, acc, accMask, weights, w);
    else
        AccumulateVectorsOf<false>(in, inMask, acc, accMask, weights, w);
}

// Completes a whole array of sums by the rules of EndVector.
template<bool quat>
void EndVectorsOf(const BlobArray<float4s>* defaults, const BlobArray<uint8_t>& mask, const BlobArray<float>& weights,
                  BlobArray<float4s>& values)
{
    const uint32_t n = std::min({ values.count, mask.count, weights.count });
    // How many elements have a default: 0 when there are no defaults, and possibly fewer than n
    // when their array is shorter.
    const uint32_t nd = defaults != nullptr ? std::min(n, defaults->count) : 0;
    // Without defaults a position or scale stays as accumulated: nothing to visit.
    if (!quat && nd == 0)
        return;
    float4s* v = values.begin();
    const uint8_t* flags = mask.begin();
    const float* wt = weights.begin();
    const float4s* d = defaults != nullptr ? defaults->begin() : nullptr;
    if (quat && nd == 0 && n != 0 && AllFlagsSet(flags, n))
    {
        // Nothing to fill in: every rotation is only normalised.
        for (uint32_t i = 0; i < n; ++i)
            v[i].Store(QuatNormalize(v[i].Load()));
        return;
    }
    // Visits only values that received an input. Unset ones keep their content and can be filled
    // afterwards through ValueArrayFillUnsetAll.
    for (uint32_t i = 0; i < n; ++i)
    {
        if (!flags[i])
            continue;
        float4 value = v[i].Load();
        // Testing i against nd also guards the pointer d, which is null when there are no
        // defaults.
        if (i < nd && wt[i] < 1.0f)
        {
            const float4 fallback = quat ? QuatAlign(d[i].Load(), value) : d[i].Load();
            value += (1.0f - wt[i]) * fallback;
        }
        if (quat)
            value = QuatNormalize(value);
        v[i].Store(value);
    }
}

void EndVectors(const BlobArray<float4s>* defaults, const BlobArray<uint8_t>& mask, const BlobArray<float>& weights,
                BlobArray<float4s>& values, bool quat)
{
    if (quat)
        EndVectorsOf<true>(defaults, mask, weights, values);
    else
        EndVectorsOf<false>(defaults, mask, weights, values);
}
}

// Adds one input to the blend. Clear accMask before the first input, call this once per input,
// then call ValueArrayBlendEnd. Bools aren't blended.
void ValueArrayBlendAccumulate(const ValueArray& in, const ValueArrayMask& inMask, ValueArray& acc, ValueArrayMask& accMask,
                               ValueArrayWeight& weights, float w)
{
    AccumulateVectors(in.m_PositionValues, inMask.m_PositionValues, acc.m_PositionValues, accMask.m_PositionValues, weights.m_PositionValues, w, false);
    AccumulateVectors(in.m_QuaternionValues, inMask.m_QuaternionValues, acc.m_QuaternionValues, accMask.m_QuaternionValues, weights.m_QuaternionValues, w, true);
    AccumulateVectors(in.m_ScaleValues, inMask.m_ScaleValues, acc.m_ScaleValues, accMask.m_ScaleValues, weights.m_ScaleValues, w, false);
    FloatValueArrayBlendAccumulate(in, inMask, acc, accMask, weights, w);
    // The loop bound provides the check on acc that AccumulateInt leaves to its caller.
    for (uint32_t i = 0; i < acc.m_IntValues.count; ++i)
        AccumulateInt(in.m_IntValues, inMask.m_IntValues, acc.m_IntValues, accMask.m_IntValues, weights.m_IntValues, w, i);
}

void FloatValueArrayBlendAccumulate(const ValueArray& in, const ValueArrayMask& inMask, ValueArray& acc, ValueArrayMask& accMask,
                                    ValueArrayWeight& weights, float w)
{
    for (uint32_t i = 0; i < acc.m_FloatValues.count; ++i)
        AccumulateFloat(in.m_FloatValues, inMask.m_FloatValues, acc.m_FloatValues, accMask.m_FloatValues, weights.m_FloatValues, w, i);
}

// Finishes the blend after the last input: fills missing weight from the defaults, which may be
// null, and normalises rotations. Ints need no such step, since the strongest input was already
// stored whole. Running it twice would add the default share again, because the weights don't
// change.
void ValueArrayBlendEnd(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights, ValueArray& values)
{
    EndVectors(defaults ? &defaults->m_PositionValues : nullptr, mask.m_PositionValues, weights.m_PositionValues, values.m_PositionValues, false);
    EndVectors(defaults ? &defaults->m_QuaternionValues : nullptr, mask.m_QuaternionValues, weights.m_QuaternionValues, values.m_QuaternionValues, true);
    EndVectors(defaults ? &defaults->m_ScaleValues : nullptr, mask.m_ScaleValues, weights.m_ScaleValues, values.m_ScaleValues, false);
    FloatValueArrayBlendEnd(defaults, mask, weights, values);
}

void FloatValueArrayBlendEnd(const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights, ValueArray& values)
{
    for (uint32_t i = 0; i < values.m_FloatValues.count; ++i)
        EndFloat(defaults ? &defaults->m_FloatValues : nullptr, mask.m_FloatValues, weights.m_FloatValues, values.m_FloatValues, i);
}

namespace
{
// The usual override layer: every value of the layer and of the output below
// it set. The loop of LayerVector without its per-value checks, to the same bits.
template<bool quat>
bool LayerFullVectors(const BlobArray<float4s>& layer, const BlobArray<uint8_t>& layerMask, bool additive, BlobArray<float4s>& out,
                      BlobArray<uint8_t>& outMask, float w)
{
    // The layer sets the length, so each of the other arrays must reach at least that far.
    const uint32_t n = layer.count;
    // Returns false before anything is written, so the caller can run the per-value loop from the
    // start. The base isn't needed here, since a full output mask means each value below comes
    // from the output.
    if (additive || n == 0 || out.count < n || layerMask.count < n || outMask.count < n || !AllFlagsSet(layerMask.begin(), n) ||
        !AllFlagsSet(outMask.begin(), n))
        return false;
    float4s* values = out.begin();
    const float4s* over = layer.begin();
    for (uint32_t i = 0; i < n; ++i)
    {
        const float4 prior = values[i].Load();
        const float4 l = over[i].Load();
        if (w >= 1.0f)
            values[i].Store(l);
        else if (quat)
            values[i].Store(QuatNormalize(prior + w * (QuatAlign(l, prior) - prior)));
        else
            values[i].Store(prior + w * (l - prior));
    }
    // The flags were all non-zero already; this makes them exactly 1, as LayerVector would.
    std::memset(outMask.begin(), 1, n);
    return true;
}
}

// Applies one layer to the output. Call it once per layer from the bottom up, starting with a
// cleared outMask. Each vector array tries the quick full pass first and falls back to
// LayerVector. The base serves only values that no earlier layer wrote.
void ValueArrayLayerBlend(const ValueArray& base, const ValueArray& layer, const ValueArrayMask& layerMask, bool additive,
                          ValueArray& out, ValueArrayMask& outMask, float w)
{
    if (!LayerFullVectors<false>(layer.m_PositionValues, layerMask.m_PositionValues, additive, out.m_PositionValues, outMask.m_PositionValues, w))
        for (uint32_t i = 0; i < layer.m_PositionValues.count; ++i)
            LayerVector(base.m_PositionValues, layer.m_PositionValues, layerMask.m_PositionValues, additive, out.m_PositionValues, outMask.m_PositionValues, w, i, false);
    if (!LayerFullVectors<true>(layer.m_QuaternionValues, layerMask.m_QuaternionValues, additive, out.m_QuaternionValues, outMask.m_QuaternionValues, w))
        for (uint32_t i = 0; i < layer.m_QuaternionValues.count; ++i)
            LayerVector(base.m_QuaternionValues, layer.m_QuaternionValues, layerMask.m_QuaternionValues, additive, out.m_QuaternionValues, outMask.m_QuaternionValues, w, i, true);
    if (!LayerFullVectors<false>(layer.m_ScaleValues, layerMask.m_ScaleValues, additive, out.m_ScaleValues, outMask.m_ScaleValues, w))
        for (uint32_t i = 0; i < layer.m_ScaleValues.count; ++i)
            LayerVector(base.m_ScaleValues, layer.m_ScaleValues, layerMask.m_ScaleValues, additive, out.m_ScaleValues, outMask.m_ScaleValues, w, i, false);
    FloatValueArrayLayerBlend(base, layer, layerMask, additive, out, outMask, w);
    for (uint32_t i = 0; i < layer.m_IntValues.count; ++i)
        LayerInt(base.m_IntValues, layer.m_IntValues, layerMask.m_IntValues, out.m_IntValues, outMask.m_IntValues, w, i);
}

void FloatValueArrayLayerBlend(const ValueArray& base, const ValueArray& layer, const ValueArrayMask& layerMask, bool additive,
                               ValueArray& out, ValueArrayMask& outMask, float w)
{
    for (uint32_t i = 0; i < layer.m_FloatValues.count; ++i)
        LayerFloat(base.m_FloatValues, layer.m_FloatValues, layerMask.m_FloatValues, additive, out.m_FloatValues, outMask.m_FloatValues, w, i);
}

// Turns one value into its difference from the reference. For a rotation that is the inverse of
// the reference times the value, so that reference times result gives the value back. The
// conjugate is the inverse only for a unit quaternion.
static void SubVector(const BlobArray<float4s>& ref, BlobArray<float4s>& values, uint32_t i, bool quat)
{
    if (i >= ref.count || i >= values.count)
        return;
    const float4 r = LoadAt(ref, i);
    const float4 v = LoadAt(values, i);
    values[i].Store(quat ? QuatNormalize(QuatMul(QuatConj(r), v)) : v - r);
}

// Turns the flagged values into differences from the reference, the form an additive layer
// expects. A position of 5 with a reference of 3 becomes 2. Values without a reference keep their
// absolute content.
void ValueArraySub(const ValueArray& ref, const ValueArrayMask& mask, ValueArray& values)
{
    for (uint32_t i = 0; i < values.m_PositionValues.count; ++i)
        if (Flag(mask.m_PositionValues, i))
            SubVector(ref.m_PositionValues, values.m_PositionValues, i, false);
    for (uint32_t i = 0; i < values.m_QuaternionValues.count; ++i)
        if (Flag(mask.m_QuaternionValues, i))
            SubVector(ref.m_QuaternionValues, values.m_QuaternionValues, i, true);
    for (uint32_t i = 0; i < values.m_ScaleValues.count; ++i)
        if (Flag(mask.m_ScaleValues, i))
            SubVector(ref.m_ScaleValues, values.m_ScaleValues, i, false);
    FloatValueArraySub(ref, mask, values);
}

void FloatValueArraySub(const ValueArray& ref, const ValueArrayMask& mask, ValueArray& values)
{
    for (uint32_t i = 0; i < values.m_FloatValues.count; ++i)
        if (Flag(mask.m_FloatValues, i) && i < ref.m_FloatValues.count)
            values.m_FloatValues[i] -= ref.m_FloatValues[i];
}

// Adds the weighted difference from b to a onto out. For vectors, out 10, a 7, b 4 and w 0.5 give
// 10 + 0.5 * 3 = 11.5. For rotations the difference is conj(b) * a, weighted and then multiplied
// on the right; the order matters, since rotations don't commute.
static float4 AdditiveVector(float4 out, float4 a, float4 b, float w, bool quat)
{
    return quat ? QuatNormalize(QuatMul(out, QuatWeight(QuatMul(QuatConj(b), a), w))) : out + w * (a - b);
}

// Leaves the output alone when either operand is missing. The caller must keep i inside out.
static void AddVector(const BlobArray<float4s>& a, const BlobArray<float4s>& b, BlobArray<float4s>& out, uint32_t i, float w, bool quat)
{
    if (i >= a.count || i >= b.count)
        return;
    out[i].Store(AdditiveVector(LoadAt(out, i), LoadAt(a, i), LoadAt(b, i), w, quat));
}

// Adds the weighted change from b to a to the flagged values of out. Ints and bools are left as
// they are.
void ValueArrayAdditiveAdd(const ValueArray& a, const ValueArray& b, const ValueArrayMask& mask, ValueArray& out, float w)
{
    for (uint32_t i = 0; i < out.m_PositionValues.count; ++i)
        if (Flag(mask.m_PositionValues, i))
            AddVector(a.m_PositionValues, b.m_PositionValues, out.m_PositionValues, i, w, false);
    for (uint32_t i = 0; i < out.m_QuaternionValues.count; ++i)
        if (Flag(mask.m_QuaternionValues, i))
            AddVector(a.m_QuaternionValues, b.m_QuaternionValues, out.m_QuaternionValues, i, w, true);
    for (uint32_t i = 0; i < out.m_ScaleValues.count; ++i)
        if (Flag(mask.m_ScaleValues, i))
            AddVector(a.m_ScaleValues, b.m_ScaleValues, out.m_ScaleValues, i, w, false);
    FloatValueArrayAdditiveAdd(a, b, mask, out, w);
}

// The float form, on its own so that a floats-only array can use it directly. A float missing from
// a or b stays unchanged.
void FloatValueArrayAdditiveAdd(const ValueArray& a, const ValueArray& b, const ValueArrayMask& mask, ValueArray& out, float w)
{
    for (uint32_t i = 0; i < out.m_FloatValues.count; ++i)
        if (Flag(mask.m_FloatValues, i) && i < a.m_FloatValues.count && i < b.m_FloatValues.count)
            out.m_FloatValues[i] += w * (a.m_FloatValues[i] - b.m_FloatValues[i]);
}

// Tells whether a triple's part exists in an array of this length. It also gives the per-value
// functions the bound they don't check themselves, such as i inside acc in AccumulateVector.
static bool Present(int32_t index, uint32_t count)
{
    return index >= 0 && (uint32_t)index < count;
}

// Accumulates the position, rotation and scale of a single transform, by the same rules and into
// the same arrays as the full form. A part with a negative index is skipped.
void TripleBlendAccumulate(const ValueIndexTriple& t, const ValueArray& in, const ValueArrayMask& inMask, ValueArray& acc,
                           ValueArrayMask& accMask, ValueArrayWeight& weights, float w)
{
    if (Present(t.m_PositionIndex, acc.m_PositionValues.count))
        AccumulateVector(in.m_PositionValues, inMask.m_PositionValues, acc.m_PositionValues, accMask.m_PositionValues, weights.m_PositionValues, w, t.m_PositionIndex, false);
    if (Present(t.m_QuaternionIndex, acc.m_QuaternionValues.count))
        AccumulateVector(in.m_QuaternionValues, inMask.m_QuaternionValues, acc.m_QuaternionValues, accMask.m_QuaternionValues, weights.m_QuaternionValues, w, t.m_QuaternionIndex, true);
    if (Present(t.m_ScaleIndex, acc.m_ScaleValues.count))
        AccumulateVector(in.m_ScaleValues, inMask.m_ScaleValues, acc.m_ScaleValues, accMask.m_ScaleValues, weights.m_ScaleValues, w, t.m_ScaleIndex, false);
}

// Completes a single transform after its last input. As with the full form, it should run once per
// blend.
void TripleBlendEnd(const ValueIndexTriple& t, const ValueArray* defaults, const ValueArrayMask& mask, const ValueArrayWeight& weights,
                    ValueArray& values)
{
    // A position or scale needs the default array; a rotation is normalised either way.
    if (defaults != nullptr && Present(t.m_PositionIndex, values.m_PositionValues.count))
        EndVector(&defaults->m_PositionValues, mask.m_PositionValues, weights.m_PositionValues, values.m_PositionValues, t.m_PositionIndex, false);
    if (Present(t.m_QuaternionIndex, values.m_QuaternionValues.count))
        EndVector(defaults ? &defaults->m_QuaternionValues : nullptr, mask.m_QuaternionValues, weights.m_QuaternionValues, values.m_QuaternionValues, t.m_QuaternionIndex, true);
    if (defaults != nullptr && Present(t.m_ScaleIndex, values.m_ScaleValues.count))
        EndVector(&defaults->m_ScaleValues, mask.m_ScaleValues, weights.m_ScaleValues, values.m_ScaleValues, t.m_ScaleIndex, false);
}

// Layers a single transform. The index is checked against the layer here, while LayerVector checks
// the output and the base. Note that w comes before outMask in this signature, unlike in the full
// form.
void TripleLayerBlend(const ValueIndexTriple& t, const ValueArray& base, const ValueArray& layer, const ValueArrayMask& layerMask,
                      bool additive, ValueArray& out, float w, ValueArrayMask& outMask)
{
    if (Present(t.m_PositionIndex, layer.m_PositionValues.count))
        LayerVector(base.m_PositionValues, layer.m_PositionValues, layerMask.m_PositionValues, additive, out.m_PositionValues, outMask.m_PositionValues, w, t.m_PositionIndex, false);
    if (Present(t.m_QuaternionIndex, layer.m_QuaternionValues.count))
        LayerVector(base.m_QuaternionValues, layer.m_QuaternionValues, layerMask.m_QuaternionValues, additive, out.m_QuaternionValues, outMask.m_QuaternionValues, w, t.m_QuaternionIndex, true);
    if (Present(t.m_ScaleIndex, layer.m_ScaleValues.count))
        LayerVector(base.m_ScaleValues, layer.m_ScaleValues, layerMask.m_ScaleValues, additive, out.m_ScaleValues, outMask.m_ScaleValues, w, t.m_ScaleIndex, false);
}

// Subtracts a reference given as one transform, without consulting a mask, so each part that
// exists is changed. The rotation keeps the reference on the left, as in SubVector.
void TripleSub(const ValueIndexTriple& t, const xform& ref, ValueArray& values)
{
    if (Present(t.m_PositionIndex, values.m_PositionValues.count))
        values.m_PositionValues[t.m_PositionIndex].Store(LoadAt(values.m_PositionValues, t.m_PositionIndex) - ref.t);
    if (Present(t.m_QuaternionIndex, values.m_QuaternionValues.count))
        values.m_QuaternionValues[t.m_QuaternionIndex].Store(
            QuatNormalize(QuatMul(QuatConj(ref.q), LoadAt(values.m_QuaternionValues, t.m_QuaternionIndex))));
    if (Present(t.m_ScaleIndex, values.m_ScaleValues.count))
        values.m_ScaleValues[t.m_ScaleIndex].Store(LoadAt(values.m_ScaleValues, t.m_ScaleIndex) - ref.s);
}

// Adds the weighted change from transform b to transform a to each part that exists, again without
// a mask. When a and b are equal, positions and scales stay as they were for any finite weight.
void TripleAdditiveAdd(const ValueIndexTriple& t, const xform& a, const xform& b, ValueArray& values, float w)
{
    if (Present(t.m_PositionIndex, values.m_PositionValues.count))
        values.m_PositionValues[t.m_PositionIndex].Store(AdditiveVector(LoadAt(values.m_PositionValues, t.m_PositionIndex), a.t, b.t, w, false));
    if (Present(t.m_QuaternionIndex, values.m_QuaternionValues.count))
        values.m_QuaternionValues[t.m_QuaternionIndex].Store(AdditiveVector(LoadAt(values.m_QuaternionValues, t.m_QuaternionIndex), a.q, b.q, w, true));
    if (Present(t.m_ScaleIndex, values.m_ScaleValues.count))
        values.m_ScaleValues[t.m_ScaleIndex].Store(AdditiveVector(LoadAt(values.m_ScaleValues, t.m_ScaleIndex), a.s, b.s, w, false));
}
}
