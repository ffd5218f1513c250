/*
 * Decodes a whole LZ4 block with a single liblz4 call and turns down streaming, so the caller must
 * offer the full block and room for its whole output.
 */
#include "Runtime/Utilities/Compression/Lz4Decompressor.h"

#include <lz4.h>

namespace
{
const size_t kMaxLz4Size = 0x7ffffffe;
}

bool Lz4Decompressor::Decompress(const void* source, size_t& sourceSize, void* destination, size_t& destinationSize)
{
    // Both sizes are cast to int below, where a larger value could turn negative. 0x7fffffff is
    // already refused, and sourceSize then keeps its value.
    if (sourceSize > kMaxLz4Size || destinationSize > kMaxLz4Size)
    {
        destinationSize = 0;
        return false;
    }
    const int produced = LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination),
        int(sourceSize), int(destinationSize));
    // The whole source counts as consumed; an empty result is a failure.
    destinationSize = produced > 0 ? size_t(produced) : 0;
    return produced > 0;
}

bool Lz4Decompressor::CreateStreamState(void*&, uint64_t)
{
    return false;
}

void Lz4Decompressor::DestroyStreamState(void*)
{
}

bool Lz4Decompressor::DecompressStream(void*, const void*, size_t& sourceSize, void*, size_t& destinationSize, bool)
{
    sourceSize = 0;
    destinationSize = 0;
    return false;
}
