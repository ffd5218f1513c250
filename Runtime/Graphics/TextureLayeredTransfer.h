/*
 * Reads, checks and writes the fields of a layered texture, then gets its pixels to the device.
 * TransferLayeredTexture walks one field order for all kinds of transfer; when reading, it tests
 * shape, format, mip count and byte size against each other before it keeps pixels in the owner's
 * store or accepts stream data. AwakeLayeredTexture picks the stream or the buffer as the source
 * of the upload. TextureLayerStore::Upload sends a buffer and ties the texture ID to the device
 * and generation it was created for.
 */
#pragma once
// The stored form of the volume and array textures: one reader and writer for
// Texture3D, Texture2DArray and CubemapArray (included by their sources only).
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace layeredtexture
{
// The format a file names, in range, as the project's colour space wants it.
inline uint32_t NormalizeStoredFormat(int32_t format, int32_t colorSpace)
{
    // The test runs on the signed value, so a negative number cannot turn into a large unsigned
    // index.
    if (format < 0 || format > kGraphicsFormatLast)
        return kGraphicsFormatNone;
    const uint32_t f = uint32_t(format);
    // The sRGB member needs both a linear project and a stored colour space of 1. A format without
    // the chosen member is kept as it is.
    const uint32_t member = GetActiveColorSpace() == 1 && colorSpace == 1 ? GetSRGBFormat(f) : GetLinearFormat(f);
    return member != kGraphicsFormatNone ? member : f;
}

// A requested mip count in 1..full is kept; any other gives the full count (1 without a chain).
inline int32_t ResolveMipCount(int32_t width, int32_t height, int32_t depth, bool mipChain, int32_t requested)
{
    // With a full chain of 4 levels, requests 1 to 4 are kept, while 0, -1 and 5 all give 4.
    const int32_t full = mipChain ? CalculateMipMapCount3D(width, height, depth) : 1;
    return requested >= 1 && requested <= full ? requested : full;
}
} // namespace layeredtexture

template<class Send>
bool TextureLayerStore::Upload(Texture& owner, TextureID& id, Send send)
{
    GfxDevice* device = GetTextureGfxDevice();
    // No data means no upload: the device never sees a null buffer.
    if (device == nullptr || m_Data == nullptr || m_Size == 0)
        return false;
    // An ID is reused as long as the device and its generation are those it was created for. A new
    // one is made before send runs, because send receives just the device and has to reach the ID
    // through the caller's variable.
    if (id == 0 || m_Device != device || m_Generation != GetTextureGfxDeviceGeneration())
    {
        id = device->CreateTextureID();
        m_Device = device;
        m_Generation = GetTextureGfxDeviceGeneration();
    }
    send(*device);
    device->SetTextureName(id, owner.GetName());
    m_Uploaded = true;
    owner.RegisterTextureID();
    return true;
}


template<class Owner, class TransferFunction>
void TransferLayeredTexture(Owner& o, TransferFunction& transfer, const LayeredStoredForm& form)
{
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        // An owner with m_CubemapCount has square faces: no height is stored, the width stands in
        // for it, and each cube counts as six layers.
        constexpr bool cubes = requires { o.m_CubemapCount; };
        bool oldFormat = false, mipFlag = false;
        if constexpr (requires { transfer.DeclareVersion(3); })
            transfer.DeclareVersion(form.version);
        if constexpr (requires { transfer.StoredVersionAtMost(2); })
        {
            // Older tolerant-read nodes hold a TextureFormat in "m_Format"; version 1 a mip flag.
            oldFormat = transfer.StoredVersionAtMost(form.version - 1);
            mipFlag = transfer.StoredVersionIs(1);
        }
        // These go through locals so that file values can be checked before the object takes them.
        // Width, height and depth are read straight into the object and zeroed later if they prove
        // wrong.
        int32_t colorSpace = o.m_ColorSpace > 0 ? 1 : 0, format = int32_t(o.m_Format), mipCount = o.GetMipmapCount();
        uint32_t dataSize = o.m_Store.GetSize();
        transfer.Transfer(colorSpace, "m_ColorSpace");
        transfer.Transfer(format, "m_Format");
        transfer.Transfer(o.m_Width, "m_Width");
        int32_t* heightField = nullptr;
        int32_t* depthField = nullptr;
        if constexpr (cubes)
        {
            transfer.Transfer(o.m_CubemapCount, "m_CubemapCount");
            depthField = &o.m_CubemapCount;
        }
        else
        {
            transfer.Transfer(o.m_Height, "m_Height");
            transfer.Transfer(o.m_Depth, "m_Depth");
            heightField = &o.m_Height;
            depthField = &o.m_Depth;
        }
        bool mipMap = false;
        if (mipFlag)
            transfer.Transfer(mipMap, "m_MipMap");
        else
            transfer.Transfer(mipCount, "m_MipCount");
        if (form.alignAfterMipCount)
            transfer.Align();
        transfer.Transfer(dataSize, "m_DataSize");
        transfer.Transfer(o.m_TextureSettings, "m_TextureSettings");
        transfer.Transfer(o.m_IsReadable, "m_IsReadable");
        transfer.Align();
        int32_t size = int32_t(o.m_Store.GetSize());
        StreamingInfo stream = o.m_StreamData;
        if constexpr (TransferFunction::IsWriting())
        {
            transfer.Transfer(size, "image data");
            if (size > 0)
                transfer.Write(o.m_Store.GetData(), size_t(size));
            transfer.Align();
            transfer.Transfer(stream, "m_StreamData");
        }
        else if constexpr (TransferFunction::IsReading())
        {
            // The length is read apart from the bytes, so all checks below run before memory is
            // allocated for them.
            transfer.TransferTypelessDataSize(size, "image data");
            o.m_Store.DeleteDeviceTexture(o.m_TexID);
            o.m_Store.Free();
            o.m_ColorSpace = colorSpace;
            // This conversion has to come first, since NormalizeStoredFormat takes the number as a
            // GraphicsFormat.
            if (oldFormat && IsValidTextureFormat(format))
                format = int32_t(GetGraphicsFormat(format, colorSpace == 1));
            o.m_Format = layeredtexture::NormalizeStoredFormat(format, colorSpace);
            // Everything below comes from a file: the stored sizes must describe the bytes that follow.
            const int32_t height = heightField ? *heightField : o.m_Width;
            const int32_t depth = *depthField;
            const bool shapeOk = o.m_Width >= 1 && height >= 1 && depth >= 1 && o.m_Width <= form.maxSide &&
                height <= form.maxSide && depth <= form.maxDepth && o.m_Format != kGraphicsFormatNone &&
                (!form.volume || !IsCompressedFormat(o.m_Format));
            // Depth shrinks along the mip chain of a volume only; array layers keep their count,
            // so they enter as depth 1.
            const int32_t full = shapeOk ? CalculateMipMapCount3D(o.m_Width, height, form.volume ? depth : 1) : 1;
            if (mipFlag)
                mipCount = mipMap ? full : 1;
            const bool mipsOk = mipCount >= 1 && mipCount <= full;
            o.SetMipCount(mipsOk ? mipCount : 1);
            // A bad shape or mip count makes the size 0, which rejects any stored bytes. Two cubes
            // of 4x4 at 4 bytes a pixel with one level give a layer of 64, 12 layers and a chain
            // of 768 bytes.
            const uint64_t layer = shapeOk && mipsOk
                ? ComputeBlockMipChainSize(o.m_Width, height, form.volume ? depth : 1, o.m_Format, mipCount) : 0;
            const uint64_t layers = form.volume ? 1 : uint64_t(shapeOk ? depth : 0) * (cubes ? 6 : 1);
            const uint64_t chain = layer * layers;
            uint8_t* pixels = nullptr;
            // Three numbers must agree: the size computed from the shape, the length in front of
            // the bytes and m_DataSize. The computed size stays 64 bits wide, so a huge shape
            // cannot match by being cut to 32 bits.
            if (size != 0 && (chain == 0 || chain != uint64_t(uint32_t(size)) || dataSize != uint32_t(size)))
                ErrorStringObject(FormatText("%s '%s' has stored data that does not match its size %dx%dx%d, format %d "
                                             "and %d mip levels; its pixels are dropped",
                                      form.className, o.GetName(), o.m_Width, height, depth, format, mipCount),
                    &o);
            else if (size != 0 && o.m_Store.Allocate(chain, form.volume ? GetGraphicsFormatBlockSize(o.m_Format) : 0, -1))
                pixels = o.m_Store.GetData();
            // Called with a null target too, so that dropped bytes are still passed over and
            // m_StreamData is read from its own place.
            transfer.TransferTypelessDataBytes(size, pixels);
            if constexpr (requires { o.m_SliceSize; })
                o.m_SliceSize = pixels ? uint32_t(layer) : 0;
            if (!shapeOk)
            {
                // All sizes go to zero together, so that no later code meets a half-valid shape.
                o.m_Width = *depthField = 0;
                if (heightField)
                    *heightField = 0;
            }
            o.m_TextureSettings.CheckConsistency();
            if (shapeOk)
                o.SetTexelSize(Vector2f(1.0f / float(o.m_Width), 1.0f / float(height)));
            transfer.Transfer(stream, "m_StreamData");
            o.m_UploadHandle = AsyncUploadHandle();
            // Stream data counts only when the file held no inline bytes and the shape and mip
            // count passed; otherwise the stream is cleared.
            if (pixels == nullptr && size == 0 && stream.size != 0 && !stream.path.empty() && shapeOk && mipsOk)
                o.SetStreamedData(stream, o.CurrentAssetPath().c_str());
            else
                o.SetStreamedData(StreamingInfo(), nullptr);
        }
        else
        {
            transfer.TransferTypelessDataSize(size, "image data");
            transfer.TransferTypelessDataBytes(size, nullptr);
            transfer.Transfer(stream, "m_StreamData");
        }
    }
}


// Uploads a loaded or created layered texture: from its stream file when its
// pixels lie there (and a device exists), else from its buffer.
template<class T>
void AwakeLayeredTexture(T& texture, AwakeFromLoadMode mode)
{
    if (texture.HasStreamedData() && !texture.HasPixelData())
    {
        if (GetTextureGfxDevice() == nullptr)
            return;
        // A request that was already started is kept; a second one would read the same data again.
        if (texture.GetUploadHandle().request == nullptr)
            texture.RequestStreamedUpload(0, true);
        if (texture.UploadFromStreamedData())
            return;
    }
    // Reached also when the streamed upload did not succeed. Without pixels, UploadTexture runs
    // only if the mode has a bit besides the instantiate-or-create one.
    if ((mode & ~kInstantiateOrCreateFromCodeAwakeFromLoad) != 0 || texture.HasPixelData())
        texture.UploadTexture();
}
