// Block-compressed texture data through the CPU decoders: the first bytes choose
// the source format, the destination layout and the size; the rest is the data.
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/TextureDecompression.h"

namespace
{
const int32_t kSources[] = {kTexFormatETC_RGB4, kTexFormatETC2_RGB, kTexFormatETC2_RGBA1, kTexFormatETC2_RGBA8,
    kTexFormatEAC_R, kTexFormatEAC_RG, kTexFormatPVRTC_RGB2, kTexFormatPVRTC_RGBA4, kTexFormatASTC_4x4,
    kTexFormatASTC_6x6, kTexFormatASTC_12x12, kTexFormatASTC_HDR_4x4, kTexFormatEAC_R_SIGNED, kTexFormatDXT1};
const int32_t kDestinations[] = {kTexFormatRGBA32, kTexFormatRGB565, kTexFormatRGBA4444, kTexFormatR8, kTexFormatRG16,
    kTexFormatRGBAFloat};
}

SEDGE_FUZZ_TARGET(TextureBlocks)
{
    if (size < 4)
        return 0;
    const int32_t source = kSources[data[0] % (sizeof(kSources) / sizeof(kSources[0]))];
    const int32_t destination = kDestinations[data[1] % (sizeof(kDestinations) / sizeof(kDestinations[0]))];
    const int32_t width = 1 + data[2] % 64, height = 1 + data[3] % 64;
    // Room for the widest pixel any decoder writes.
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 16);
    DecompressNativeTextureFormat(source, destination, width, height, data + 4, size - 4, width, height, out.data());
    return 0;
}

SEDGE_FUZZ_SEEDS(TextureBlocks)
{
    for (uint8_t format = 0; format < 12; ++format)
    {
        std::vector<uint8_t> input = {format, 0, 15, 15};
        for (int i = 0; i < 16 * 16 * 2; ++i)
            input.push_back(uint8_t(i * 37 + format));
        write(("format" + std::to_string(format)).c_str(), input.data(), input.size());
    }
}
