/*
 * Holds the block that unallocated tables point at, and the content hash behind string-like keys.
 */
#include "Runtime/Containers/hash_set.h"

#include <xxhash.h>

namespace core
{
namespace hash_set_detail
{
// With 4-byte values, an empty table reads its hash at byte 4 and its tags at bytes 8 to 23,
// within these 256 bytes.
alignas(64) const uint32_t kEmptySlots[64] = {
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
};
}

uint32_t HashBytes(const void* data, size_t size)
{
    return XXH32(data, size, 0);
}
}
