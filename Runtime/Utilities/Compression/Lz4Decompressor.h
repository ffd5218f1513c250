/*
 * Declares a decoder that holds no data between calls: whole blocks go through Decompress, and the
 * streaming methods only satisfy the interface.
 */
#pragma once
// LZ4 blocks through liblz4's bounds-checked decoder. LZ4 blocks cannot be streamed.
#include "Runtime/Utilities/Compression/Decompressor.h"

class Lz4Decompressor : public IDecompressor
{
public:
    // Also the answer for blocks of kind 3, which share this decoder.
    CompressionKind GetKind() const override { return kCompressionLz4; }
    bool Decompress(const void* source, size_t& sourceSize, void* destination, size_t& destinationSize) override;
    bool CreateStreamState(void*& state, uint64_t totalOutputSize = UINT64_MAX) override;
    void DestroyStreamState(void* state) override;
    bool DecompressStream(void* state, const void* source, size_t& sourceSize, void* destination,
        size_t& destinationSize, bool isLast) override;
};
