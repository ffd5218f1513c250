#pragma once
// Byte-level output of the particle vertex writers: values appended at a moving
// cursor, and values placed into a particle's staged record at the place its
// stream's target names.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Modules/ParticleSystem/ParticleVertexStreams.h"
#include "Runtime/Math/Vector3.h"

namespace particle_output
{
inline void Put(uint8_t*& out, const void* data, size_t bytes)
{
    std::memcpy(out, data, bytes);
    out += bytes;
}

inline void PutVector(uint8_t*& out, const Vector3f& v)
{
    const float f[3] = {v.x, v.y, v.z};
    Put(out, f, sizeof(f));
}

// Nothing without a record or when the stream has no place in it.
inline void Stage(uint8_t* record, const VertexStreamTargets& targets, uint8_t code, const float* values, size_t count)
{
    const int32_t offset = targets.offset[code];
    if (record != nullptr && offset >= 0)
        std::memcpy(record + offset, values, count * sizeof(float));
}
} // namespace particle_output
