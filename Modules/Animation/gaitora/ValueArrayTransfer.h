#pragma once
// The blob form (size and write passes) and the sequential stored form of value
// arrays and value array constants. The readers bound every count by the bytes
// they have and refuse damaged data.
#include <cstdint>
#include <vector>

#include "Modules/Animation/gaitora/BlobWriter.h"
#include "Modules/Animation/gaitora/ValueArray.h"

namespace gaitora
{
// Appends a value array at the writer's end; returns the record's position.
size_t WriteValueArrayBlob(BlobWriter& writer, const ValueArray& values);
size_t WriteValueArrayConstantBlob(BlobWriter& writer, const ValueArrayConstant& constant);
// Checks a value array record at 'position' of a contiguous blob.
bool ValidateValueArrayBlob(const BlobValidator& blob, size_t position);
bool ValidateValueArrayConstantBlob(const BlobValidator& blob, size_t position);

// Sequential stored form: for each array an int32 count and its elements
// (positions and scales 12 bytes), padded to 4 after the bools and at the end.
void WriteValueArrayStream(const ValueArray& values, std::vector<uint8_t>& stream);
// Reads into a fresh value array (one block, as CreateValueArray makes it); null
// when the stream is damaged.
ValueArray* ReadValueArrayStream(const uint8_t* data, size_t size, size_t& consumed, RuntimeBaseAllocator& allocator);
void WriteValueArrayConstantStream(const ValueArrayConstant& constant, std::vector<uint8_t>& stream);
ValueArrayConstant* ReadValueArrayConstantStream(const uint8_t* data, size_t size, size_t& consumed, RuntimeBaseAllocator& allocator);
}
