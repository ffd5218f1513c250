// PNG and JPEG bytes through the engine's decoders: header, then (for images of
// a size a fuzzer may allocate) the whole decode into each target layout; then
// the texture load, whose decode the header's size must have allowed.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageConversion.h"
#include "Runtime/Graphics/Image/ImageDecoder.h"
#include "Runtime/Graphics/Texture2D.h"

namespace
{
void Decode(ImageDecoder& decoder, const uint8_t* data, size_t size, int32_t format)
{
    ImageMemorySource source{data, size};
    decoder.SetReadCallback(&source, ImageMemorySource::Read);
    if (decoder.HasError() || uint64_t(decoder.GetWidth()) * decoder.GetHeight() > (1u << 20))
        return;
    Image image(int32_t(decoder.GetWidth()), int32_t(decoder.GetHeight()), format, kMemTempAlloc);
    decoder.Decode(image.data, image.rowBytes, true, format);
}

// One texture for the whole run: a load replaces its pixels or leaves them.
Texture2D& FuzzTexture()
{
    static Texture2D* s_Texture = nullptr;
    if (s_Texture == nullptr)
        s_Texture = Object::Produce<Texture2D>();
    return *s_Texture;
}

// What a load must keep to: a texture of the header's size, which the budget
// allowed for a file this long; a failed load leaves a texture with pixels.
void LoadIntoTexture(const uint8_t* data, size_t size)
{
    Texture2D& texture = FuzzTexture();
    if (LoadImageIntoTexture(texture, data, size, false))
    {
        if (!IsDecodedSizeWithinBudget(uint32_t(texture.GetDataWidth()), uint32_t(texture.GetDataHeight()), size))
        {
            std::fprintf(stderr, "loaded %d x %d pixels from %zu bytes: past the decode budget\n", texture.GetDataWidth(),
                texture.GetDataHeight(), size);
            std::abort();
        }
    }
    if (!texture.HasPixelData())
    {
        std::fprintf(stderr, "a load left the texture without pixels\n");
        std::abort();
    }
}

void Append(void* context, const void* data, size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}
}

SEDGE_FUZZ_TARGET(ImageDecoding)
{
    if (size == 0)
        return 0;
    if (data[0] == 0xFF)
    {
        for (const int32_t format : {int32_t(kTexFormatRGB24), int32_t(kTexFormatBGRA32)})
        {
            JpegDecoder decoder;
            Decode(decoder, data, size, format);
        }
    }
    else
    {
        for (const int32_t format : {int32_t(kTexFormatARGB32), int32_t(kTexFormatRGBA32)})
        {
            PngDecoder decoder;
            Decode(decoder, data, size, format);
        }
    }
    LoadIntoTexture(data, size);
    return 0;
}

SEDGE_FUZZ_SEEDS(ImageDecoding)
{
    for (const int32_t format : {int32_t(kTexFormatRGB24), int32_t(kTexFormatRGBA32)})
    {
        Image image(13, 9, format);
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x)
                StorePixel32(image.GetRowPtr(y) + x * int32_t(GetBytesFromTextureFormat(format)),
                    ColorRGBA32(uint8_t(x * 19), uint8_t(y * 27), uint8_t(x ^ y), uint8_t(x * y)), format);
        std::vector<uint8_t> png;
        if (EncodeImageToPNG(image, &png, Append))
            write(format == kTexFormatRGB24 ? "rgb.png" : "rgba.png", png.data(), png.size());
        if (format == kTexFormatRGB24)
        {
            std::vector<uint8_t> jpeg;
            if (EncodeImageToJPEG(image.data, image.width, image.height, image.rowBytes, 75, &jpeg, Append))
                write("rgb.jpg", jpeg.data(), jpeg.size());
        }
    }
}
