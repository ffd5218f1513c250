/*
 * Maps a compression kind to a newly allocated decompressor and frees it again; both LZ4 kinds
 * share one decompressor class.
 */
#include "Runtime/Utilities/Compression/Decompressor.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/Compression/Lz4Decompressor.h"
#include "Runtime/Utilities/Compression/LzmaDecompressor.h"

IDecompressor* CreateDecompressor(int32_t kind, MemLabelId label)
{
    switch (kind)
    {
        case kCompressionNone:
            // Null is also the result for an unsupported kind, but only that case logs an error,
            // so callers must check for null either way.
            return nullptr;
        case kCompressionLzma:
            return SEDGE_NEW(LzmaDecompressor, label)();
        case kCompressionLz4:
        case kCompressionLz4HC:
            return SEDGE_NEW(Lz4Decompressor, label)();
        default:
            ErrorStringMsg("Decompressing this format (%d) is not supported on this platform.", int(kind));
            return nullptr;
    }
}

void DestroyDecompressor(IDecompressor* decompressor, MemLabelId label)
{
    SEDGE_DELETE(decompressor, label);
}
