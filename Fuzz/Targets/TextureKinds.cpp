// Stored cubemaps, render textures, volume, array and cube-array textures read by
// the sequential reader and by the tolerant reader against the class's own tree
// (with and without byte swapping); a cubemap that kept pixels reads every face
// back, a render texture is awoken so its descriptor is put in range, and the
// layered kinds are awoken so kept pixels or stream data reach an upload.
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/CubemapArray.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// A layered texture read, awoken (without a device: nothing is uploaded) and its
// kept pixels rebuilt level by level, which walks every layer of the buffer.
template<class T>
void ReadLayered(int reader, const uint8_t* data, size_t size)
{
    T* texture = ReadFuzzObject<T>(reader, data, size);
    texture->AwakeFromLoad(kDidLoadThreaded);
    texture->RebuildMipMap();
    DeleteObjectAndUnregister(texture);
}
} // namespace

// The first byte picks the kind: 0 cubemap, 1 render texture, 2 volume, 3 2D array, 4 cube array.
SEDGE_FUZZ_TARGET(TextureKinds)
{
    if (size < 1)
        return 0;
    const int kind = data[0] % 5;
    for (int reader = 0; reader < 3; ++reader)
    {
        if (kind == 0)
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
        else if (kind == 1)
        {
            RenderTexture* rt = ReadFuzzObject<RenderTexture>(reader, data + 1, size - 1);
            rt->AwakeFromLoad(kDidLoadThreaded);
            rt->GetRuntimeMemorySize();
            DeleteObjectAndUnregister(rt);
        }
        else if (kind == 2)
            ReadLayered<Texture3D>(reader, data + 1, size - 1);
        else if (kind == 3)
            ReadLayered<Texture2DArray>(reader, data + 1, size - 1);
        else
            ReadLayered<CubemapArray>(reader, data + 1, size - 1);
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

    // The layered kinds with their pixels inline, and with them in a stream file: the
    // inline form ends with the pixel count, the pixels and an empty stream record.
    auto emitBoth = [&](const char* name, uint8_t kind, Object& object, uint32_t dataSize) {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        bytes.push_back(kind);
        SequentialBinaryWrite out(bytes, 0);
        object.WriteBinary(out);
        write((core::string(name) + "-inline").c_str(), bytes.data(), bytes.size());
        bytes.resize_uninitialized(bytes.size() - (4 + dataSize + 12));
        const char path[] = "texture.resS";
        const uint32_t record[4] = { 0, 16, dataSize, uint32_t(sizeof(path) - 1) };
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(record), reinterpret_cast<const uint8_t*>(record + 4));
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(path), reinterpret_cast<const uint8_t*>(path) + sizeof(path) - 1);
        write((core::string(name) + "-streamed").c_str(), bytes.data(), bytes.size());
    };
    Texture3D* volume = Object::Produce<Texture3D>();
    volume->InitTexture(4, 2, 2, 8, 1, 0);
    emitBoth("texture3d-mips", 2, *volume, volume->GetDataSize());
    DeleteObjectAndUnregister(volume);
    Texture2DArray* array = Object::Produce<Texture2DArray>();
    array->InitTexture(4, 4, 3, 8, 1, 0);
    emitBoth("texture2darray-mips", 3, *array, array->GetDataSize());
    DeleteObjectAndUnregister(array);
    GetGraphicsCaps().shaderCaps |= kShaderCapsCubeArray;
    CubemapArray* cubes = Object::Produce<CubemapArray>();
    cubes->InitTexture(4, 4, 2, 8, 1, 0);
    emitBoth("cubemaparray-mips", 4, *cubes, cubes->GetDataSize());
    DeleteObjectAndUnregister(cubes);
}
