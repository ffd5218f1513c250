// Block-compressed texture data through the CPU decoders: the first bytes choose
// the source format, the destination layout, the size (sides up to 4096) and how
// much smaller than the image the destination is; the rest is the data. The
// destination is exactly as large as its declared size (empty when the data is
// too short for the image), so a decoder that writes a pixel more than it was
// given is caught.
#include <cstring>
#include <memory>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/TextureDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
const int32_t kSources[] = {kTexFormatETC_RGB4, kTexFormatETC2_RGB, kTexFormatETC2_RGBA1, kTexFormatETC2_RGBA8,
    kTexFormatEAC_R, kTexFormatEAC_RG, kTexFormatPVRTC_RGB2, kTexFormatPVRTC_RGBA4, kTexFormatASTC_4x4,
    kTexFormatASTC_6x6, kTexFormatASTC_12x12, kTexFormatASTC_HDR_4x4, kTexFormatEAC_R_SIGNED, kTexFormatDXT1};
const int32_t kDestinations[] = {kTexFormatRGBA32, kTexFormatRGB565, kTexFormatRGBA4444, kTexFormatR8, kTexFormatRG16,
    kTexFormatRGBAFloat, kTexFormatRGB24, kTexFormatR16, kTexFormatAlpha8};
const size_t kHeaderBytes = 7;

int32_t Side(const uint8_t* p)
{
    return 1 + int32_t((uint32_t(p[0]) | uint32_t(p[1]) << 8) % 4096);
}
}

SEDGE_FUZZ_TARGET(TextureBlocks)
{
    if (size < kHeaderBytes)
        return 0;
    const int32_t source = kSources[data[0] % (sizeof(kSources) / sizeof(kSources[0]))];
    const int32_t destination = kDestinations[data[1] % (sizeof(kDestinations) / sizeof(kDestinations[0]))];
    const int32_t width = Side(data + 2), height = Side(data + 4);
    // Destinations up to three pixels narrower or shorter than the image (at least one pixel).
    const int32_t destinationWidth = width > (data[6] & 3) ? width - (data[6] & 3) : 1;
    const int32_t destinationHeight = height > ((data[6] >> 2) & 3) ? height - ((data[6] >> 2) & 3) : 1;
    // Data too short for the image must be refused before anything is written: the
    // destination is then empty (large sides would otherwise cost up to 256 MB per
    // input). Not cleared either way: the sanitizer sees a write past the end
    // whatever the bytes hold.
    const uint64_t needed = GetCompressedImageSourceSize(source, width, height);
    const bool enough = needed != 0 && size - kHeaderBytes >= needed;
    const size_t bytes =
        enough ? size_t(destinationWidth) * size_t(destinationHeight) * GetBytesFromTextureFormat(destination) : 0;
    std::unique_ptr<uint8_t[]> out(new uint8_t[bytes]);
    DecompressNativeTextureFormat(source, destination, width, height, data + kHeaderBytes, size - kHeaderBytes,
        destinationWidth, destinationHeight, out.get());
    return 0;
}

SEDGE_FUZZ_SEEDS(TextureBlocks)
{
    for (uint8_t format = 0; format < 12; ++format)
    {
        std::vector<uint8_t> input = {format, 0, 15, 0, 15, 0, 0};
        for (int i = 0; i < 16 * 16 * 2; ++i)
            input.push_back(uint8_t(i * 37 + format));
        write(("format" + std::to_string(format)).c_str(), input.data(), input.size());
    }
}
