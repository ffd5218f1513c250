/*
 * Checks a request to decode compressed texture data and routes it by source format to the PVRTC,
 * ASTC or ETC/EAC path. The dispatcher first compares the source length with the computed image
 * size, and each path then applies its own destination rules. PVRTC and ASTC decode into a scratch
 * image and convert pixel by pixel when the destination can't take their output directly, whereas
 * the ETC/EAC decoders write a fixed set of formats. ASTC contexts are cached per thread and
 * created under a global lock. The RGB9e5 pair at the top is independent of the rest.
 */
#include "Runtime/Graphics/Image/TextureDecompression.h"

#include <astcenc.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Logging/LogAssert.h"

// --- RGB9e5 -----------------------------------------------------------------

uint32_t EncodeRGB9E5(float r, float g, float b)
{
    // The largest value the format holds: mantissa 511 at exponent 31, or 511 * 2^7.
    const float kMax = 65408.0f;
    auto clampComponent = [kMax](float v) { return v > 0.0f ? (v < kMax ? v : kMax) : 0.0f; };  // NaN -> 0
    const float c[3] = {clampComponent(r), clampComponent(g), clampComponent(b)};
    const float largest = std::fmax(c[0], std::fmax(c[1], c[2]));
    if (largest <= 0.0f)
        return 0;
    // The exponent comes from the largest component so that its mantissa fills nine bits: 1.0
    // gives exponent 16, scale 2^-8 and mantissa 256. The lower limit of -16 pins tiny values to
    // exponent 0, where they lose mantissa bits instead.
    int32_t exponent = std::max(-16, int32_t(std::floor(std::log2(largest)))) + 16;
    double scale = std::ldexp(1.0, exponent - 24);
    // Rounding can carry the largest mantissa to 512, which does not fit nine bits. For 1.999 the
    // mantissa would be 511.74, rounded to 512; moving to exponent 17 stores 256, which decodes to
    // 2.0.
    if (std::floor(largest / scale + 0.5) == 512.0)
    {
        scale *= 2.0;
        ++exponent;
    }
    uint32_t mantissa[3];
    for (int i = 0; i < 3; ++i)
        mantissa[i] = std::min(uint32_t(std::floor(c[i] / scale + 0.5)), 511u);
    return mantissa[0] | mantissa[1] << 9 | mantissa[2] << 18 | uint32_t(exponent) << 27;
}

ColorRGBAf DecodeRGB9E5(uint32_t packed)
{
    // The 24 is the exponent bias of 15 plus nine mantissa bits. Mantissas have no implied leading
    // one, so 256 at exponent 16 decodes to 256 * 2^-8 = 1.0.
    const int32_t exponent = int32_t(packed >> 27) - 24;
    return ColorRGBAf(std::ldexp(float(packed & 511), exponent), std::ldexp(float((packed >> 9) & 511), exponent),
        std::ldexp(float((packed >> 18) & 511), exponent), 1.0f);
}

// --- ASTC through the kit -----------------------------------------------------

namespace
{
// The kit's table set-up (inside context creation) is not thread-safe: contexts
// are created under one lock, then used by their own thread only.
std::mutex& AstcSetupMutex()
{
    static std::mutex mutex;
    return mutex;
}

// One thread's contexts, indexed by profile (0 LDR, 1 HDR) and AstcBlockIndex. Slots start null
// and are filled on demand; the destructor frees them when the thread ends.
struct AstcContexts
{
    astcenc_context* contexts[2][6] = {};
    ~AstcContexts()
    {
        for (auto& profile : contexts)
            for (astcenc_context*& c : profile)
                if (c != nullptr)
                    astcenc_context_free(c);
    }
};

// Maps a block edge to its cache slot. Edges not listed share the last slot, so another size needs
// its own case and a larger array, or it would pick up a context configured for a different block.
int32_t AstcBlockIndex(int32_t edge)
{
    switch (edge)
    {
        case 4: return 0;
        case 5: return 1;
        case 6: return 2;
        case 8: return 3;
        case 10: return 4;
        default: return 5;
    }
}

astcenc_context* GetAstcContext(int32_t edge, bool hdr)
{
    thread_local AstcContexts cache;
    // A reference, so the allocation below stores its context straight into the cache.
    astcenc_context*& slot = cache.contexts[hdr ? 1 : 0][AstcBlockIndex(edge)];
    // No lock is needed for a hit, because the cache belongs to the calling thread.
    if (slot != nullptr)
        return slot;
    // Held until return, so it covers both the configuration and the allocation.
    std::lock_guard<std::mutex> lock(AstcSetupMutex());
    astcenc_config config;
    astcenc_error status = astcenc_config_init(hdr ? ASTCENC_PRF_HDR : ASTCENC_PRF_LDR, unsigned(edge), unsigned(edge), 1,
        ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config);
    if (status == ASTCENC_SUCCESS)
        status = astcenc_context_alloc(&config, 1, &slot);
    if (status != ASTCENC_SUCCESS)
    {
        PrintConsole("ASTCenc: Internal error: File=%s Line=%d\n", __FILE__, __LINE__);
        // A failed slot stays null, so the next request on this thread tries again.
        slot = nullptr;
    }
    return slot;
}

bool DecompressASTC(int32_t sourceFormat, int32_t destinationFormat, int32_t width, int32_t height,
    const uint8_t* source, size_t sourceSize, int32_t destinationWidth, int32_t destinationHeight, uint8_t* destination)
{
    const int32_t edge = GetCompressedBlockSize(sourceFormat);
    // Relies on the numbering of the format ids: the HDR ASTC formats lie from this one upward and
    // the LDR ones below it.
    const bool hdr = sourceFormat >= kTexFormatASTC_HDR_4x4;
    // Partial blocks at the edges count as whole ones, at 16 bytes each: 10 x 10 pixels with 4 x 4
    // blocks take 3 * 3 * 16 = 144 bytes.
    const size_t needed = size_t((width + edge - 1) / edge) * size_t((height + edge - 1) / edge) * 16;
    if (sourceSize < needed || !CanAddressPixelsOfFormat(destinationFormat))
        return false;
    astcenc_context* context = GetAstcContext(edge, hdr);
    if (context == nullptr)
        return false;
    // The codec writes rows exactly dim_x pixels long, as RGBA bytes here, so it can target the
    // destination only when format and row length both match.
    const bool direct = !hdr && destinationFormat == kTexFormatRGBA32 && destinationWidth == width;
    const size_t pixelBytes = hdr ? 16 : 4;
    std::vector<uint8_t> scratch;
    void* slice = destination;
    if (!direct)
    {
        scratch.resize(size_t(width) * size_t(height) * pixelBytes);
        slice = scratch.data();
    }
    astcenc_image image;
    image.dim_x = unsigned(width);
    // Decoding straight into the destination must stop at its last row; the scratch image has room
    // for the full height.
    image.dim_y = unsigned(direct ? std::min(height, destinationHeight) : height);
    image.dim_z = 1;
    image.data_type = hdr ? ASTCENC_TYPE_F32 : ASTCENC_TYPE_U8;
    // The codec expects an array of slice pointers. With dim_z = 1, the address of the single
    // pointer serves as that array.
    image.data = &slice;
    const astcenc_swizzle swizzle = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    const astcenc_error status = astcenc_decompress_image(context, source, needed, &image, &swizzle, 0);
    // A context must be reset before it decodes another image. This runs ahead of the status test
    // so that a failed decode leaves the cached context reusable too.
    astcenc_decompress_reset(context);
    if (status != ASTCENC_SUCCESS)
    {
        PrintConsole("ASTCenc: Internal error: File=%s Line=%d\n", __FILE__, __LINE__);
        return false;
    }
    if (direct)
        return true;
    const size_t destinationBytes = GetBytesFromTextureFormat(destinationFormat);
    // Copies only the area common to image and destination, from the top left.
    const int32_t rows = std::min(height, destinationHeight), columns = std::min(width, destinationWidth);
    for (int32_t y = 0; y < rows; ++y)
    {
        const uint8_t* in = scratch.data() + size_t(y) * size_t(width) * pixelBytes;
        uint8_t* out = destination + size_t(y) * size_t(destinationWidth) * destinationBytes;
        for (int32_t x = 0; x < columns; ++x)
        {
            if (hdr)
            {
                // Each HDR pixel is four floats. They are copied out because the scratch buffer is
                // an array of bytes.
                float c[4];
                std::memcpy(c, in + size_t(x) * 16, 16);
                StorePixel(out + size_t(x) * destinationBytes, ColorRGBAf(c[0], c[1], c[2], c[3]), destinationFormat);
            }
            else
                StorePixel32(out + size_t(x) * destinationBytes, LoadPixel32(in + size_t(x) * 4, kTexFormatRGBA32),
                    destinationFormat);
        }
    }
    return true;
}

// The two switches below treat EAC RG as their default case, so a format added here needs its own
// case in both.
bool IsETCFamily(int32_t format)
{
    return format == kTexFormatETC_RGB4 || format == kTexFormatETC2_RGB || format == kTexFormatETC2_RGBA1 ||
           format == kTexFormatETC2_RGBA8 || format == kTexFormatEAC_R || format == kTexFormatEAC_RG;
}

// The destination pixel size each ETC/EAC entry writes (0: the entry writes nothing).
size_t ETCDestinationPixelBytes(int32_t source, int32_t destination)
{
    // The pairs with a nonzero size must match those DecompressETCFamily handles. A pair listed
    // here but not there would be reported as decoded with nothing written.
    switch (source)
    {
        case kTexFormatETC_RGB4:
        case kTexFormatETC2_RGB:
            return destination == kTexFormatRGB565 ? 2 : (destination == kTexFormatRGBA32 ? 4 : 0);
        case kTexFormatETC2_RGBA1:
        case kTexFormatETC2_RGBA8:
            return destination == kTexFormatRGBA4444 ? 2 : (destination == kTexFormatRGBA32 ? 4 : 0);
        case kTexFormatEAC_R:
            return destination == kTexFormatR8 ? 1 : (destination == kTexFormatRGBA32 ? 4 : 0);
        default:
            return destination == kTexFormatRG16 ? 2 : (destination == kTexFormatRGBA32 ? 4 : 0);
    }
}

// Reports no result: a pair without a decoder simply falls through. Callers must first check that
// ETCDestinationPixelBytes is not 0.
void DecompressETCFamily(int32_t source, int32_t destination, int32_t width, int32_t height, const uint8_t* data,
    int32_t destinationWidth, int32_t destinationHeight, uint8_t* out)
{
    switch (source)
    {
        // ETC2 RGB extends ETC1, so one decoder reads both.
        case kTexFormatETC_RGB4:
        case kTexFormatETC2_RGB:
            if (destination == kTexFormatRGB565)
                DecompressETCToRGB565(out, data, width, height, destinationWidth, destinationHeight);
            else if (destination == kTexFormatRGBA32)
                DecompressETCToRGBA32(out, data, width, height, destinationWidth, destinationHeight);
            break;
        case kTexFormatETC2_RGBA1:
            if (destination == kTexFormatRGBA4444)
                DecompressETC2A1ToRGBA4444(out, data, width, height, destinationWidth, destinationHeight);
            else if (destination == kTexFormatRGBA32)
                DecompressETC2A1ToRGBA32(out, data, width, height, destinationWidth, destinationHeight);
            break;
        case kTexFormatETC2_RGBA8:
            if (destination == kTexFormatRGBA4444)
                DecompressETC2RGBA8ToRGBA4444(out, data, width, height, destinationWidth, destinationHeight);
            else if (destination == kTexFormatRGBA32)
                DecompressETC2RGBA8ToRGBA32(out, data, width, height, destinationWidth, destinationHeight);
            break;
        case kTexFormatEAC_R:
            if (destination == kTexFormatR8)
                DecompressEACRToR8(out, data, width, height, destinationWidth, destinationHeight);
            else if (destination == kTexFormatRGBA32)
                DecompressEACRToRGBA32(out, data, width, height, destinationWidth, destinationHeight);
            break;
        default:
            if (destination == kTexFormatRG16)
                DecompressEACRGToRG16(out, data, width, height, destinationWidth, destinationHeight);
            else if (destination == kTexFormatRGBA32)
                DecompressEACRGToRGBA32(out, data, width, height, destinationWidth, destinationHeight);
            break;
    }
}
} // namespace

namespace
{
// PVRTC decodes to RGBA32; other destinations get the pixels converted, so
// every destination receives pixels of its own size.
bool DecompressPVRTCInto(int32_t sourceFormat, int32_t destinationFormat, int32_t width, int32_t height,
    const uint8_t* source, size_t sourceSize, int32_t destinationWidth, int32_t destinationHeight, uint8_t* destination)
{
    const bool twoBit = sourceFormat == kTexFormatPVRTC_RGB2 || sourceFormat == kTexFormatPVRTC_RGBA2;
    // The decoder writes every row and column of the image.
    if (destinationWidth < width || destinationHeight < height)
        return false;
    if (destinationFormat == kTexFormatRGBA32)
        return DecompressPVRTC(source, sourceSize, width, height, twoBit, destinationWidth, destination);
    // Refuses before the scratch image is allocated and decoded.
    if (!CanAddressPixelsOfFormat(destinationFormat))
        return false;
    // Scratch rows are packed `width` pixels apart, while the copy below steps the destination by
    // destinationWidth.
    std::vector<uint8_t> scratch(size_t(width) * size_t(height) * 4);
    if (!DecompressPVRTC(source, sourceSize, width, height, twoBit, width, scratch.data()))
        return false;
    const size_t pixelBytes = GetBytesFromTextureFormat(destinationFormat);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            StorePixel32(destination + (size_t(y) * size_t(destinationWidth) + size_t(x)) * pixelBytes,
                LoadPixel32(scratch.data() + (size_t(y) * size_t(width) + size_t(x)) * 4, kTexFormatRGBA32), destinationFormat);
    return true;
}
} // namespace

uint64_t GetCompressedImageSourceSize(int32_t format, int32_t width, int32_t height)
{
    // The 0 for other formats doubles as the "not supported" answer that
    // DecompressNativeTextureFormat tests for.
    if (IsPVRTCTextureFormat(format) || IsETCFamily(format) || IsASTCTextureFormat(format))
        return CalculateImageSize(width, height, format);
    return 0;
}

bool DecompressNativeTextureFormat(int32_t sourceFormat, int32_t destinationFormat, int32_t width, int32_t height,
    const uint8_t* source, size_t sourceSize, int32_t destinationWidth, int32_t destinationHeight, uint8_t* destination)
{
    // Matches the early success in DecompressPVRTC. It has to come first, since the checks below
    // reject a height under 1.
    if (height < 1 && IsPVRTCTextureFormat(sourceFormat))
        return true;
    const uint64_t needed = GetCompressedImageSourceSize(sourceFormat, width, height);
    if (needed == 0 || width <= 0 || height <= 0 || source == nullptr || destination == nullptr || sourceSize < needed)
        return false;
    if (IsPVRTCTextureFormat(sourceFormat))
        return DecompressPVRTCInto(sourceFormat, destinationFormat, width, height, source, sourceSize, destinationWidth,
            destinationHeight, destination);
    // Dispatched ahead of the destination size test below, because this path clips to the
    // destination itself.
    if (IsASTCTextureFormat(sourceFormat))
        return DecompressASTC(sourceFormat, destinationFormat, width, height, source, sourceSize, destinationWidth,
            destinationHeight, destination);
    // The ETC walks decode whole images into a destination at least as large.
    if (destinationWidth < width || destinationHeight < height)
        return false;
    // The last chance to refuse a format pair, as the call below returns nothing.
    if (ETCDestinationPixelBytes(sourceFormat, destinationFormat) == 0)
        return false;
    DecompressETCFamily(sourceFormat, destinationFormat, width, height, source, destinationWidth, destinationHeight,
        destination);
    return true;
}
