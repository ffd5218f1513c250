// A stored Texture2D read by the sequential reader and by the tolerant reader
// against the class's own tree (with and without byte swapping), then its
// pixels read back whole when it kept any.
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TypeTreeCache.h"

namespace
{
// Loads a texture from the same bytes in one of three ways and reads back the pixels it kept.
// Reader 0 takes the bytes in sequence, while 1 and 2 match them against a type tree, 2 with byte
// swapping. Each pass produces and deletes its own texture, so no object state carries over to the
// next.
void ReadTexture(int reader, const uint8_t* data, size_t size)
{
    Texture2D* texture = Object::Produce<Texture2D>();
    if (reader == 0)
    {
        SequentialBinaryRead in(data, size, 0);
        texture->ReadBinary(in);
    }
    else
    {
        TypeTree tree;
        // The tree is generated from the object itself, so it describes the current layout. It is
        // declared before the reader that is given its root, and so outlives it.
        GenerateTypeTree(texture, 0, tree);
        SafeBinaryRead in;
        in.Init(tree.Root(), data, size, reader == 2 ? uint32_t(kSwapEndianess) : 0u);
        texture->ReadSafeBinary(in);
    }
    if (texture->HasPixelData())
    {
        // Both sides are widened before the multiplication, since 65536 by 65536 would already
        // overflow 32 bits.
        std::vector<ColorRGBA32> pixels(size_t(texture->GetDataWidth()) * size_t(texture->GetDataHeight()));
        texture->GetPixels32(0, pixels.data(), pixels.size());
    }
    DeleteObjectAndUnregister(texture);
}
}

SEDGE_FUZZ_TARGET(TextureFile)
{
    for (int reader = 0; reader < 3; ++reader)
        ReadTexture(reader, data, size);
    return 0;
}

SEDGE_FUZZ_SEEDS(TextureFile)
{
    struct Seed
    {
        const char* name;
        int32_t format, width, height;
        bool mips;
    };
    // The 5 by 3 rgb24 seed has rows of 15 bytes, which is not a multiple of four, and the rgba32
    // seed is non-square with a mip chain.
    const Seed seeds[] = {{"rgba32-mips", kTexFormatRGBA32, 8, 4, true}, {"rgb24", kTexFormatRGB24, 5, 3, false},
        {"alpha8", kTexFormatAlpha8, 4, 4, false}};
    for (const Seed& seed : seeds)
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        texture->SetName(seed.name);
        texture->CreatePixelStorage(seed.width, seed.height, seed.format, seed.mips ? Texture2D::kMipChain : 0u, 1, 0);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        SequentialBinaryWrite out(bytes, 0);
        texture->WriteBinary(out);
        write(seed.name, bytes.data(), bytes.size());
        DeleteObjectAndUnregister(texture);
    }
}
