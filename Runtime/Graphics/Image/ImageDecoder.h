#pragma once
// Decoders of PNG (libpng) and JPEG (libjpeg-turbo) files read through a
// callback, and PNG writing. Files are top-down, engine images bottom-up: the
// decoders fill rows in reverse when asked to flip, the encoder writes the last
// stored row first. Library errors are caught and reported as the error flag;
// nothing is thrown.
#include <cstddef>
#include <cstdint>

#include "Runtime/Graphics/Image/ImageConversion.h"

class ImageReference;

// Delivers up to `count` bytes into destination; returns how many it delivered.
typedef size_t (*ImageReadFunction)(void* state, void* destination, size_t count);

// A read callback over bytes in memory.
struct ImageMemorySource
{
    const uint8_t* data;
    size_t remaining;
    static size_t Read(void* state, void* destination, size_t count);
};

// The largest side the decoders accept: larger headers are refused before any allocation.
enum { kMaxDecodedImageSide = 16384 };

class ImageDecoder
{
public:
    virtual ~ImageDecoder() = default;
    // Stores the source and reads the header.
    void SetReadCallback(void* state, ImageReadFunction read);
    virtual void ReadHeader() = 0;
    // Decodes the whole image into destination (height rows of rowBytes) in the
    // given TextureFormat; the error flag is set on failure or an unsupported format.
    virtual void Decode(void* destination, int32_t rowBytes, bool flip, int32_t format) = 0;

    bool HasError() const { return m_Error; }
    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    // Bytes from the source (what the libraries' read callbacks call).
    size_t ReadSource(void* destination, size_t count);

protected:
    void Fail();

    bool m_Error = false;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    void* m_ReadState = nullptr;
    ImageReadFunction m_Read = nullptr;
};

// Decodes into RGBA32, ARGB32 and BGRA32.
class PngDecoder : public ImageDecoder
{
public:
    ~PngDecoder() override;
    void ReadHeader() override;
    void Decode(void* destination, int32_t rowBytes, bool flip, int32_t format) override;

private:
    void Destroy();
    void* m_Png = nullptr;   // png_structp
    void* m_Info = nullptr;  // png_infop
};

// Decodes into RGB24, RGBA32, ARGB32, BGR24 and BGRA32.
class JpegDecoder : public ImageDecoder
{
public:
    ~JpegDecoder() override;
    void ReadHeader() override;
    void Decode(void* destination, int32_t rowBytes, bool flip, int32_t format) override;
    // After a decode: the file ended before the image did, and the codec filled
    // the rest (grey). The decode itself still counts as done.
    bool DataEndedEarly() const { return m_EndedEarly; }

    struct State;

private:
    void Destroy();
    State* m_State = nullptr;
    bool m_EndedEarly = false;
};

// Encodes an image as an 8-bit PNG: RGBA when its format has alpha, else RGB
// (other formats are converted first), rows written from the last stored one.
// The bytes go to `write` in order. False when the image or the library fails.
bool EncodeImageToPNG(const ImageReference& image, void* writerContext, ImageWriteFunction write);
