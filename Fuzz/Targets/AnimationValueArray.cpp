// Value arrays and value-array constants in their sequential stored form, and a
// value array's contiguous blob through the bounds validator.
#include "Fuzz/FuzzTarget.h"
#include "Modules/Animation/gaitora/ValueArrayTransfer.h"

#include <cstring>
#include <limits>
#include <vector>

using namespace gaitora;

// Hands the same bytes to three independent readers: the stream reader for value-array constants,
// the one for value arrays, and the blob validator. What a stream reader accepts is used once, to
// create an array or to be written back, and then destroyed; a blob that validates is read through
// in place. The seeds derive all three forms from one small constant and its array.
SEDGE_FUZZ_INIT(AnimationValueArray) { EnsureFuzzEngine(); }

SEDGE_FUZZ_TARGET(AnimationValueArray)
{
    memory::HeapAllocator heap(kMemAnimation);
    size_t consumed = 0;
    if (ValueArrayConstant* constant = ReadValueArrayConstantStream(data, size, consumed, heap))
    {
        ValueArray* values = CreateValueArray(constant, heap);
        DestroyValueArray(values, heap);
        DestroyValueArrayConstant(constant, heap);
    }
    if (ValueArray* values = ReadValueArrayStream(data, size, consumed, heap))
    {
        std::vector<uint8_t> again;
        WriteValueArrayStream(*values, again);
        DestroyValueArray(values, heap);
    }
    // The blob form, read in place from an aligned copy.
    std::vector<uint64_t> aligned(size / 8 + 2);
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0)
        std::memcpy(aligned.data(), data, size);
    const uint8_t* blob = reinterpret_cast<const uint8_t*>(aligned.data());
    // The validator gets the real input size, not the padded buffer's: 20 input bytes sit in 20 /
    // 8 + 2 = 4 words, 32 bytes, but only 20 count.
    if (ValidateValueArrayBlob(BlobValidator(blob, size), 0))
    {
        const ValueArray* read = reinterpret_cast<const ValueArray*>(blob);
        float sum = 0.0f;
        // Summing touches every element, so each validated array is read over its full length.
        for (float f : read->m_FloatValues)
            sum += f;
        for (const float4s& p : read->m_PositionValues)
            sum += p.x;
        for (uint8_t b : read->m_BoolValues)
            sum += b;
        (void)sum;
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(AnimationValueArray)
{
    EnsureFuzzEngine();
    memory::HeapAllocator heap(kMemAnimation);
    ValueArrayConstant* constant = CreateValueArrayConstant(kFloatType, 3, heap);
    // The position and the bool both have index 0, because an index counts within the array of its
    // own type.
    constant->m_ValueArray[1].m_Type = kPositionType;
    constant->m_ValueArray[1].m_Index = 0;
    constant->m_ValueArray[2].m_Type = kBoolType;
    constant->m_ValueArray[2].m_Index = 0;
    ValueArray* values = CreateValueArray(constant, heap);
    values->m_FloatValues[0] = 1.5f;
    std::vector<uint8_t> bytes;
    WriteValueArrayStream(*values, bytes);
    write("values.bin", bytes.data(), bytes.size());
    bytes.clear();
    WriteValueArrayConstantStream(*constant, bytes);
    write("constant.bin", bytes.data(), bytes.size());
    BlobWriter blob;
    WriteValueArrayBlob(blob, *values);
    write("blob.bin", blob.GetBuffer().data(), blob.GetBuffer().size());
    // An array's offset pointer at the largest offset: the validator's sum once overflowed.
    std::vector<uint8_t> far = blob.GetBuffer();
    const int64_t largest = std::numeric_limits<int64_t>::max();
    if (far.size() >= 32)
    {
        // The pointer being replaced fills bytes 24 to 31, hence the check for at least 32 bytes.
        std::memcpy(far.data() + 24, &largest, 8);
        write("blob-pointer-of-the-largest-offset.bin", far.data(), far.size());
    }
    DestroyValueArray(values, heap);
    DestroyValueArrayConstant(constant, heap);
}
