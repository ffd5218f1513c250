// Stored cubemaps and render textures read by the sequential reader and by the
// tolerant reader against the class's own tree (with and without byte swapping);
// a cubemap that kept pixels reads every face back, a render texture is awoken so
// its descriptor is put in range.
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TypeTreeCache.h"

// The first byte picks the kind; the rest is the stored object.
SEDGE_FUZZ_TARGET(TextureKinds)
{
    if (size < 1)
        return 0;
    const bool cube = (data[0] & 1) == 0;
    for (int reader = 0; reader < 3; ++reader)
    {
        if (cube)
        {
            Cubemap* cubemap = ReadFuzzObject<Cubemap>(reader, data + 1, size - 1);
            if (cubemap->HasPixelData())
                for (int32_t face = 0; face < cubemap->GetImageCount(); ++face)
                {
                    std::vector<ColorRGBA32> pixels(size_t(cubemap->GetDataWidth()) * size_t(cubemap->GetDataHeight()));
                    cubemap->GetPixels32Rect(0, 0, cubemap->GetDataWidth(), cubemap->GetDataHeight(), 0, pixels.data(), face);
                }
            DeleteObjectAndUnregister(cubemap);
        }
        else
        {
            RenderTexture* rt = ReadFuzzObject<RenderTexture>(reader, data + 1, size - 1);
            rt->AwakeFromLoad(kDidLoadThreaded);
            rt->GetRuntimeMemorySize();
            DeleteObjectAndUnregister(rt);
        }
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(TextureKinds)
{
    auto emit = [&](const char* name, uint8_t kind, Object& object) {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        bytes.push_back(kind);
        SequentialBinaryWrite out(bytes, 0);
        object.WriteBinary(out);
        write(name, bytes.data(), bytes.size());
    };
    Cubemap* cubemap = Object::Produce<Cubemap>();
    cubemap->InitTexture(4, 4, 8, Texture2D::kMipChain, -1);
    emit("cubemap-4-mips", 0, *cubemap);
    DeleteObjectAndUnregister(cubemap);
    RenderTexture* rt = Object::Produce<RenderTexture>();
    rt->SetDimension(5);
    rt->SetVolumeDepth(3);
    rt->SetAntiAliasing(4);
    emit("rendertexture-array", 1, *rt);
    DeleteObjectAndUnregister(rt);
}
