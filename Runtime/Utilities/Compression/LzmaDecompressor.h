#pragma once
// LZMA blocks through the LZMA SDK's decoder: 5 property bytes, then the
// raw stream. The one-shot and the streamed paths decode the same bytes.
#include "Runtime/Utilities/Compression/Decompressor.h"

class LzmaDecompressor : public IDecompressor
{
public:
    CompressionKind GetKind() const override { return kCompressionLzma; }
    bool Decompress(const void* source, size_t& sourceSize, void* destination, size_t& destinationSize) override;
    bool CreateStreamState(void*& state, uint64_t totalOutputSize = UINT64_MAX) override;
    void DestroyStreamState(void* state) override;
    bool DecompressStream(void* state, const void* source, size_t& sourceSize, void* destination,
        size_t& destinationSize, bool isLast) override;
};
