#pragma once
// Block decompressors, obtained by compression kind. Each decodes a whole block
// in one call; LZMA can also decode a block piece by piece through a stream
// state, which the archive reader uses for blocks read in windows.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"

enum CompressionKind : int32_t
{
    kCompressionNone = 0,
    kCompressionLzma = 1,
    kCompressionLz4 = 2,
    kCompressionLz4HC = 3, // decoded exactly like kCompressionLz4
    kCompressionKindCount = 5, // kinds 0-4 have a slot; 4 has no decoder
};

enum { kCompressionKindMask = 0x3f };

// LZMA input: 5 property bytes, then the raw LZMA1 stream.
enum { kLzmaPropertiesSize = 5 };

class IDecompressor
{
public:
    virtual ~IDecompressor() {}

    virtual CompressionKind GetKind() const = 0;

    // Decodes one complete block. On entry destinationSize is the room available,
    // on return the bytes produced; sourceSize returns the input consumed.
    virtual bool Decompress(const void* source, size_t& sourceSize, void* destination, size_t& destinationSize) = 0;

    // Creates a streaming state in the slot, or resets the one there for a new
    // stream. totalOutputSize, when known, bounds what the decoder may allocate:
    // no stream needs a history longer than its whole output.
    virtual bool CreateStreamState(void*& state, uint64_t totalOutputSize = UINT64_MAX) = 0;
    virtual void DestroyStreamState(void* state) = 0;

    // Decodes as much as fits. On return sourceSize is the input consumed and
    // destinationSize the output produced; isLast says the source holds the rest.
    virtual bool DecompressStream(void* state, const void* source, size_t& sourceSize, void* destination,
        size_t& destinationSize, bool isLast) = 0;
};

// Kinds 2 and 3 give an LZ4 decoder, 1 an LZMA decoder, allocated under the
// label; 0 gives null silently; any other kind logs an error and gives null.
// The caller owns the object and deletes it with the same label.
IDecompressor* CreateDecompressor(int32_t kind, MemLabelId label);
void DestroyDecompressor(IDecompressor* decompressor, MemLabelId label);
