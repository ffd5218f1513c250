#pragma once
// CPU images: ImageReference is a view of a rectangle of pixels in one
// TextureFormat, Image owns such a buffer. Every pixel operation of the engine
// (conversion, scaling, mipmaps, pixel reads and writes, reads of block-compressed
// data) goes through them. Row 0 is the first row in memory; texture data and
// the file codecs take it as the bottom row of the picture.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/Color.h"

// Formats an image may have: 1-9, 13-23, 62, 63, 1000 and 1002.
bool IsValidImageFormat(int32_t format);
// Channels of a format for the resampler (-1 when it cannot resample the format).
int32_t GetImageChannelCount(int32_t format);

class ImageReference
{
public:
    enum BlitMode
    {
        kBlitCopy = 0,
        kBlitClosest = 1,
        kBlitBilinearScale = 2,
        kBlitHighQuality = 3,
    };
    enum ClearMode
    {
        kClearColor = 1,
        kClearAlpha = 2,
        kClearColorAlpha = 3,
    };

    ImageReference() = default;
    // The data pointer is kept only for a valid size and image format.
    ImageReference(int32_t width, int32_t height, int32_t rowBytes, int32_t format, void* data);

    bool IsValidImage() const;
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    int32_t GetRowBytes() const { return rowBytes; }
    int32_t GetFormat() const { return format; }
    uint8_t* GetImageData() const { return data; }
    uint8_t* GetRowPtr(int32_t y) const { return data + size_t(y) * size_t(rowBytes); }

    // The part of this image inside the rectangle (clamped to the image).
    ImageReference ClipImage(int32_t x, int32_t y, int32_t width, int32_t height) const;

    // Copies `source` into this image (modes above; mode 3 resamples through
    // the high-quality path). Nothing happens unless both have data.
    void BlitImage(const ImageReference& source, BlitMode mode = kBlitCopy);
    // Copies `source` with its first row at (x, y), clipped, without scaling.
    void BlitImageAt(int32_t x, int32_t y, const ImageReference& source);
    // The same with the source taken bottom-up.
    void BlitImageFlippedAt(int32_t x, int32_t y, const ImageReference& source);
    void FlipImageY();
    void ClearImage(const ColorRGBA32& color, ClearMode mode = kClearColorAlpha);

    // Single pixels; x and y are wrapped, or clamped when asked.
    ColorRGBAf GetPixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, bool clampX, bool clampY, const ColorRGBAf& color);

    // Public for the device layer's plain readback targets.
    int32_t format = kTexFormatRGBA32;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    uint8_t* data = nullptr;
};

class Image : public ImageReference
{
public:
    explicit Image(MemLabelId label = kMemImage) : m_Label(label) {}
    Image(int32_t width, int32_t height, int32_t format, MemLabelId label = kMemImage, int32_t minimumRowBytes = 0);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // New size and format; keeps the buffer when it is large enough (with
    // exactSize: exactly the same size). Kept contents are not converted.
    void Reformat(int32_t width, int32_t height, int32_t format, bool exactSize = false);
    void ReformatFrom(const ImageReference& source, bool exactSize = false);

private:
    void Allocate(size_t size);
    void Free();

    MemLabelId m_Label;
    size_t m_Capacity = 0;
};

// One pixel at an address in any image format of the layout table. Unsupported
// formats log and read as (1, 1, 1, 1) or write nothing.
ColorRGBAf LoadPixel(const uint8_t* address, int32_t format);
ColorRGBA32 LoadPixel32(const uint8_t* address, int32_t format);
void StorePixel(uint8_t* address, const ColorRGBAf& color, int32_t format);
void StorePixel32(uint8_t* address, const ColorRGBA32& color, int32_t format);
// Whether LoadPixel/StorePixel handle the format (no message).
bool CanAddressPixelsOfFormat(int32_t format);

// Reads and writes of texture data: block-compressed formats are decoded by
// whole blocks (see DecompressImageRegion). All check their rectangles against
// the image and log what they refuse.
ColorRGBAf GetImagePixel(const uint8_t* data, int32_t width, int32_t height, int32_t format, bool clampX, bool clampY,
    int32_t x, int32_t y);
ColorRGBAf GetImagePixelBilinear(const uint8_t* data, int32_t width, int32_t height, int32_t format, bool clampX,
    bool clampY, float u, float v);
bool GetImagePixels(const uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
    int32_t blockWidth, int32_t blockHeight, ColorRGBAf* out);
bool GetImagePixels32(const uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
    int32_t blockWidth, int32_t blockHeight, ColorRGBA32* out);
bool SetImagePixels(uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
    int32_t blockWidth, int32_t blockHeight, size_t colorCount, const ColorRGBAf* colors);
// Writes one pixel with wrapping or clamping (the texture's SetPixel).
void SetImagePixel(ImageReference& image, int32_t x, int32_t y, bool clampX, bool clampY, const ColorRGBAf& color);

// The decoded blocks that cover a rectangle of block-compressed data.
struct DecompressedRegion
{
    uint8_t* buffer = nullptr;  // temporary memory, freed by the caller (kMemTempAlloc)
    int32_t blockSize = 4;
    int32_t bufferWidth = 0;
    int32_t bufferHeight = 0;
    bool isFloat = false;
    int32_t originX = 0;  // the buffer's first pixel in the image
    int32_t originY = 0;
};
bool DecompressImageRegion(const uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
    int32_t regionWidth, int32_t regionHeight, DecompressedRegion& out);
void FreeDecompressedRegion(DecompressedRegion& region);

// Fills levels 1 .. mipCount - 1 of an uncompressed chain from level 0.
void CreateMipMap(uint8_t* data, int32_t width, int32_t height, int32_t depth, int32_t mipCount, int32_t format);

// Converts images between GraphicsFormats (compressed sources are decoded):
// layerCount layers, each tightly packed in the source.
bool ConvertGraphicsFormatImages(uint32_t sourceFormat, const void* source, uint32_t destinationFormat,
    void* destination, uint32_t destinationRowBytes, int32_t width, int32_t height, int32_t layerCount);

// The 4x4 block walks that drive the block decoders.
typedef uint64_t (*BlockReadFunction)(const uint8_t* source, size_t blockIndex);
typedef void (*BlockDecodeFunction)(uint64_t block, uint8_t* destination, int32_t destinationRowBytes,
    int32_t blockWidth, int32_t blockHeight, int32_t regionWidth, int32_t regionHeight, int32_t pixelBytes);
uint64_t ReadBlock8(const uint8_t* source, size_t blockIndex);
uint64_t ReadBlock16First(const uint8_t* source, size_t blockIndex);
uint64_t ReadBlock16Second(const uint8_t* source, size_t blockIndex);
uint64_t ReadNoBlock(const uint8_t* source, size_t blockIndex);
void DecodeNoBlock(uint64_t, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
void DecompressBlocks16(BlockReadFunction readFirst, BlockDecodeFunction decodeFirst, BlockReadFunction readSecond,
    BlockDecodeFunction decodeSecond, uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
void DecompressBlocks32(BlockReadFunction readFirst, BlockDecodeFunction decodeFirst, BlockReadFunction readSecond,
    BlockDecodeFunction decodeSecond, uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
    int32_t destinationWidth, int32_t destinationHeight);
