/*
 * Turns value arrays and their constants into two stored forms and reads the sequential one back.
 * The blob writers reserve a fixed record, then append the elements of each array; the validators
 * walk that record with the same strides and alignments. The stream writers append counts and
 * packed elements; the value reader walks the counts to find each section, then allocates, then
 * copies. Writers, validator and reader share the order positions, quaternions, scales, floats,
 * ints, bools, so a change to one must be made in the others.
 */
#include "Modules/Animation/gaitora/ValueArrayTransfer.h"

#include <cstring>

namespace gaitora
{
namespace
{
// Record layout: six {count, pad, offset pointer} of 16 bytes.
const size_t kValueArraySize = 96;

template<class T>
void WriteElements(BlobWriter& writer, size_t field, const BlobArray<T>& array, size_t stride, size_t align)
{
    // field is the position of the array's 16-byte header, while the returned position is that of
    // its elements. PutArray runs for empty arrays too, and just the copy is skipped.
    const size_t elements = writer.PutArray(field, array.count, stride, align);
    if (array.count != 0)
        writer.PutBytes(elements, array.begin(), array.count * stride);
}

struct ArrayShape
{
    size_t stride;
    size_t align;
};
// Indexed in record order, entry k describing the header at offset 16 * k. The pairs must equal
// those WriteValueArrayBlob passes, or validation would judge the blob by a different layout.
const ArrayShape kShapes[6] = { { 16, 16 }, { 16, 16 }, { 16, 16 }, { 4, 4 }, { 4, 4 }, { 1, 1 } };

void AppendBytes(std::vector<uint8_t>& stream, const void* data, size_t size)
{
    if (size == 0)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    stream.insert(stream.end(), p, p + size);
}

void PadTo4(std::vector<uint8_t>& stream)
{
    while (stream.size() % 4 != 0)
        stream.push_back(0);
}

// Cursor over borrowed bytes. position must not pass size, or size - position would wrap around to
// a huge number; code that moves position directly has to keep this rule too.
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    bool Take(void* out, size_t n)
    {
        if (n > size - position)
            return false;
        std::memcpy(out, data + position, n);
        position += n;
        return true;
    }
    bool Count(uint32_t& count, size_t elementSize)
    {
        // Dividing the bytes left avoids a product that could overflow. With 20 bytes left after
        // the count and 12-byte elements, 20 / 12 gives 1, so a count of 2 is refused. Negative
        // counts are refused before the cast. The elements themselves are not skipped.
        int32_t n;
        if (!Take(&n, 4) || n < 0 || (size_t)n > (size - position) / elementSize)
            return false;
        count = (uint32_t)n;
        return true;
    }
    // Clamped to size, so a stream that ends without its padding still reads: at position 83 of 83
    // bytes it stays there, with 84 bytes it moves to 84.
    void Align4() { position = std::min(size, (position + 3) & ~size_t(3)); }
};
}

size_t WriteValueArrayBlob(BlobWriter& writer, const ValueArray& values)
{
    // A position is kept rather than a pointer, so it still holds as the blob grows behind the
    // record.
    const size_t root = writer.Reserve(kValueArraySize, 8);
    WriteElements(writer, root + 0, values.m_PositionValues, 16, 16);
    WriteElements(writer, root + 16, values.m_QuaternionValues, 16, 16);
    WriteElements(writer, root + 32, values.m_ScaleValues, 16, 16);
    WriteElements(writer, root + 48, values.m_FloatValues, 4, 4);
    WriteElements(writer, root + 64, values.m_IntValues, 4, 4);
    WriteElements(writer, root + 80, values.m_BoolValues, 1, 1);
    return root;
}

size_t WriteValueArrayConstantBlob(BlobWriter& writer, const ValueArrayConstant& constant)
{
    const size_t root = writer.Reserve(16, 8);
    WriteElements(writer, root, constant.m_ValueArray, sizeof(ValueConstant), 4);
    return root;
}

bool ValidateValueArrayBlob(const BlobValidator& blob, size_t position)
{
    if ((position & 7) != 0 || !blob.Contains(position, kValueArraySize))
        return false;
    // Contains has covered the whole record by now, so even the last header, at position + 80,
    // lies inside the blob.
    for (int k = 0; k < 6; ++k)
    {
        uint32_t count;
        size_t elements;
        if (!blob.Array(position + 16 * k, kShapes[k].stride, kShapes[k].align, count, elements))
            return false;
    }
    return true;
}

bool ValidateValueArrayConstantBlob(const BlobValidator& blob, size_t position)
{
    uint32_t count;
    size_t elements;
    return (position & 7) == 0 && blob.Array(position, sizeof(ValueConstant), 4, count, elements);
}

void WriteValueArrayStream(const ValueArray& values, std::vector<uint8_t>& stream)
{
    // Vectors go out one by one because positions and scales store just the first 12 bytes of each
    // 16-byte slot; their w is dropped.
    auto vectors = [&](const BlobArray<float4s>& array, size_t lanes) {
        const int32_t count = (int32_t)array.count;
        AppendBytes(stream, &count, 4);
        for (const float4s& v : array)
            AppendBytes(stream, static_cast<const void*>(&v), lanes * 4);
    };
    vectors(values.m_PositionValues, 3);
    vectors(values.m_QuaternionValues, 4);
    vectors(values.m_ScaleValues, 3);
    int32_t count = (int32_t)values.m_FloatValues.count;
    AppendBytes(stream, &count, 4);
    AppendBytes(stream, values.m_FloatValues.begin(), count * 4);
    count = (int32_t)values.m_IntValues.count;
    AppendBytes(stream, &count, 4);
    AppendBytes(stream, values.m_IntValues.begin(), count * 4);
    count = (int32_t)values.m_BoolValues.count;
    AppendBytes(stream, &count, 4);
    AppendBytes(stream, values.m_BoolValues.begin(), count);
    // Padding is counted from the start of the vector, while the reader aligns relative to its
    // data pointer. The two agree when the record starts at a multiple of 4.
    PadTo4(stream);
}

ValueArray* ReadValueArrayStream(const uint8_t* data, size_t size, size_t& consumed, RuntimeBaseAllocator& allocator)
{
    // First pass: the counts, each bounded by the bytes left.
    Reader r { data, size };
    uint32_t counts[6];
    const size_t elementSizes[6] = { 12, 16, 12, 4, 4, 1 };
    std::vector<size_t> starts(6);
    for (int k = 0; k < 6; ++k)
    {
        if (!r.Count(counts[k], elementSizes[k]))
            return nullptr;
        // With counts 2, 1, 1, 1, 0 and 3 the sections start at 4, 32, 52, 68, 76 and 80; the
        // bools end at 83 and consumed becomes 84.
        starts[k] = r.position;
        r.position += counts[k] * elementSizes[k];
    }
    r.Align4();
    consumed = r.position;

    // CreateValueArray takes its sizes from a constant, so a temporary one is built with one entry
    // per stored element.
    ValueArrayConstant shape;
    std::vector<ValueConstant> entries;
    const uint32_t types[6] = { kPositionType, kQuaternionType, kScaleType, kFloatType, kInt32Type, kBoolType };
    for (int k = 0; k < 6; ++k)
        for (uint32_t i = 0; i < counts[k]; ++i)
            entries.push_back(ValueConstant { 0, types[k], i });
    shape.m_ValueArray.count = (uint32_t)entries.size();
    // Points into the local vector, so it is set after the last push_back, which may move the
    // storage.
    shape.m_ValueArray.data = entries.empty() ? nullptr : entries.data();
    ValueArray* values = CreateValueArray(&shape, allocator);
    if (values == nullptr)
        return nullptr;
    auto vectors = [&](BlobArray<float4s>& array, size_t start, size_t lanes) {
        for (uint32_t i = 0; i < array.count; ++i)
        {
            // w is preloaded from the slot, so a 12-byte copy keeps it and a 16-byte copy replaces
            // it. memcpy also copes with stream bytes that are not aligned for float.
            float lane[4] = { 0.0f, 0.0f, 0.0f, array[i].w };
            std::memcpy(lane, data + start + i * lanes * 4, lanes * 4);
            array[i].x = lane[0];
            array[i].y = lane[1];
            array[i].z = lane[2];
            array[i].w = lane[3];
        }
    };
    vectors(values->m_PositionValues, starts[0], 3);
    vectors(values->m_QuaternionValues, starts[1], 4);
    vectors(values->m_ScaleValues, starts[2], 3);
    // Positions and scales read x, y, z only: their fourth lane stays as created.
    for (float4s& s : values->m_ScaleValues)
        s.w = 0.0f;
    if (counts[3] != 0)
        std::memcpy(values->m_FloatValues.begin(), data + starts[3], counts[3] * 4);
    if (counts[4] != 0)
        std::memcpy(values->m_IntValues.begin(), data + starts[4], counts[4] * 4);
    if (counts[5] != 0)
        std::memcpy(values->m_BoolValues.begin(), data + starts[5], counts[5]);
    return values;
}

void WriteValueArrayConstantStream(const ValueArrayConstant& constant, std::vector<uint8_t>& stream)
{
    const int32_t count = (int32_t)constant.m_ValueArray.count;
    AppendBytes(stream, &count, 4);
    // Two entries take 4 + 24 = 28 bytes. The size is a multiple of 4 for any count, so no padding
    // follows.
    AppendBytes(stream, constant.m_ValueArray.begin(), count * sizeof(ValueConstant));
}

ValueArrayConstant* ReadValueArrayConstantStream(const uint8_t* data, size_t size, size_t& consumed, RuntimeBaseAllocator& allocator)
{
    Reader r { data, size };
    uint32_t count;
    if (!r.Count(count, sizeof(ValueConstant)))
        return nullptr;
    // The type 0 is temporary: the copy below overwrites each entry, type included.
    ValueArrayConstant* constant = CreateValueArrayConstant(0, count, allocator);
    if (constant == nullptr)
        return nullptr;
    if (count != 0)
        std::memcpy(constant->m_ValueArray.begin(), data + r.position, count * sizeof(ValueConstant));
    consumed = r.position + count * sizeof(ValueConstant);
    return constant;
}
}
