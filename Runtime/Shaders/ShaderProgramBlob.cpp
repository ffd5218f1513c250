/*
 * Packs shader programs into per-platform LZ4 slices and reads them back. Writing builds an entry
 * table with padded data, then compresses it onto the end of the shared blob while four parallel
 * arrays record its platform and range. Reading picks the slice for a renderer, checks its range,
 * decompresses it and validates the entry table before single entries are handed out as pointers
 * into the slice. The current renderer kind is kept separately in an atomic.
 */
#include "Runtime/Shaders/ShaderProgramBlob.h"

#include <atomic>
#include <cstring>
#include <lz4.h>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// Indexed by renderer kind, so its order must follow that enum; 21 means no platform. Kind 11
// gives 9 (GLES3x), and kinds 2 and 18 share platform 4.
const uint32_t kCompilerPlatformOfRenderer[kGfxRendererCount] = {
    21, 21, 4, 21, 21, 21, 21, 21, 5, 21, 21, 9, 21, 11, 12, 21, 14, 15, 4, 21, 21, 18, 19, 20};

// Relaxed access is enough because the value stands alone and publishes no other data.
std::atomic<int32_t> s_BlobRenderer{kGfxRendererNull};

// LZ4 cannot expand a block by more than 255 times: a larger stated length is damage.
const uint64_t kMaxLz4Expansion = 255;
// LZ4 takes lengths as int, so anything longer could not be passed to it.
const uint32_t kMaxLz4Length = 0x7FFFFFFEu;

// Copies the bytes because the address may be unaligned; the value is read in the machine's own
// byte order.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}
}

uint32_t GetShaderCompilerPlatform(int32_t renderer)
{
    if (renderer < 0 || renderer >= kGfxRendererCount)
        return kShaderCompilerPlatformNone;
    return kCompilerPlatformOfRenderer[renderer];
}

void SetShaderBlobRenderer(int32_t renderer)
{
    s_BlobRenderer.store(renderer, std::memory_order_relaxed);
}

int32_t GetShaderBlobRenderer()
{
    return s_BlobRenderer.load(std::memory_order_relaxed);
}

int FindCompilerPlatformIndex(const dynamic_array<uint32_t>& platforms, int32_t renderer)
{
    // The null renderer takes the first slice whatever its platform, and an empty list gives -1
    // without an error.
    if (renderer == kGfxRendererNull)
        return platforms.empty() ? -1 : 0;
    const uint32_t platform = GetShaderCompilerPlatform(renderer);
    for (size_t i = 0; i < platforms.size(); ++i)
        if (platforms[i] == platform)
            return int(i);
    ErrorString(FormatText("Desired shader compiler platform %u is not available in shader blob", platform));
    return -1;
}

void ShaderProgramSlices::Clear()
{
    platforms.clear();
    offsets.clear();
    compressedLengths.clear();
    decompressedLengths.clear();
    compressedBlob.clear();
}

void CopyShaderProgramSlices(const ShaderProgramSlices& from, ShaderProgramSlices& to)
{
    to.platforms = from.platforms;
    to.offsets = from.offsets;
    to.compressedLengths = from.compressedLengths;
    to.decompressedLengths = from.decompressedLengths;
    to.compressedBlob = from.compressedBlob;
}

namespace
{
bool IsEntryTableSound(const dynamic_array<uint8_t>& slice)
{
    if (slice.size() < 4)
        return false;
    const uint64_t count = ReadU32(slice.data());
    // The sum is 64-bit, so a huge count cannot wrap round and pass. Two entries need 4 + 2 * 8 =
    // 20 bytes.
    if (4 + count * 8 > slice.size())
        return false;
    for (uint64_t k = 0; k < count; ++k)
    {
        const uint64_t offset = ReadU32(slice.data() + 4 + k * 8);
        const uint64_t length = ReadU32(slice.data() + 8 + k * 8);
        if (offset + length > slice.size())
            return false;
    }
    return true;
}
}

bool DecompressShaderProgramSlice(const ShaderProgramSlices& slices, int32_t renderer, const char* shaderName,
    dynamic_array<uint8_t>& destination)
{
    destination.clear();
    // Having no slices is not an error: the caller gets true and an empty destination.
    if (slices.platforms.empty())
        return true;
    const int index = FindCompilerPlatformIndex(slices.platforms, renderer);
    if (index < 0)
        return false;
    const char* name = shaderName ? shaderName : "";
    const size_t i = size_t(index);
    // The arrays are separate data and may differ in length, so each is checked before it is
    // indexed.
    if (i >= slices.decompressedLengths.size() || i >= slices.compressedLengths.size() || i >= slices.offsets.size())
    {
        ErrorString(FormatText("Shader '%s' has no program slice %d in its blob.", name, index));
        return false;
    }
    const uint64_t offset = slices.offsets[i];
    const uint64_t compressed = slices.compressedLengths[i];
    const uint64_t decompressed = slices.decompressedLengths[i];
    // Checked before allocating, so a damaged length cannot ask for a huge buffer: 100 compressed
    // bytes may claim at most 25,500. Offsets are added in 64 bits and cannot wrap.
    if (compressed == 0 || decompressed == 0 || offset + compressed > slices.compressedBlob.size() ||
        compressed > kMaxLz4Length || decompressed > kMaxLz4Length || decompressed > compressed * kMaxLz4Expansion)
    {
        ErrorString(FormatText("Shader '%s' has a program slice outside its blob.", name));
        return false;
    }
    destination.resize_uninitialized(size_t(decompressed));
    const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(slices.compressedBlob.data() + offset),
        reinterpret_cast<char*>(destination.data()), int(compressed), int(decompressed));
    // Decoding must yield exactly the stated length, since a shorter result would leave
    // uninitialised bytes at the end.
    if (produced != int(decompressed) || !IsEntryTableSound(destination))
    {
        ErrorString(FormatText("Shader '%s' has a damaged program slice.", name));
        destination.clear();
        return false;
    }
    return true;
}

// Repeats the range checks, so it also works on a slice that did not come from
// DecompressShaderProgramSlice. The pointer stays valid only while the slice keeps its storage. On
// failure the outputs are null and 0.
bool GetShaderProgramEntry(const dynamic_array<uint8_t>& slice, uint32_t k, const uint8_t*& data, uint32_t& length)
{
    data = nullptr;
    length = 0;
    if (slice.size() < 4 || k >= ReadU32(slice.data()) || 4 + uint64_t(k) * 8 + 8 > slice.size())
        return false;
    const uint64_t offset = ReadU32(slice.data() + 4 + uint64_t(k) * 8);
    const uint64_t size = ReadU32(slice.data() + 8 + uint64_t(k) * 8);
    if (offset + size > slice.size())
        return false;
    data = slice.data() + offset;
    length = uint32_t(size);
    return true;
}

void BuildShaderProgramSlice(const dynamic_array<uint8_t>* const* entries, size_t count, dynamic_array<uint8_t>& slice)
{
    slice.clear();
    auto put = [&](uint32_t value) {
        const size_t at = slice.size();
        slice.resize_uninitialized(at + 4);
        std::memcpy(slice.data() + at, &value, 4);
    };
    put(uint32_t(count));
    // Data starts right after the table. Entries of 5 and 8 bytes get offsets 20 and 28, and the
    // slice ends at 36.
    uint32_t offset = uint32_t(4 + count * 8);
    for (size_t k = 0; k < count; ++k)
    {
        put(offset);
        put(uint32_t(entries[k]->size()));
        // Offsets advance by the size rounded up to 4, while the table keeps the true length. The
        // copy loop below must pad the same way, or the offsets would point at the wrong bytes.
        offset += uint32_t((entries[k]->size() + 3) & ~size_t(3));
    }
    for (size_t k = 0; k < count; ++k)
    {
        const size_t at = slice.size();
        const size_t padded = (entries[k]->size() + 3) & ~size_t(3);
        slice.resize_initialized(at + padded, 0);
        // An empty entry may have a null data pointer, which memcpy must not be given.
        if (!entries[k]->empty())
            std::memcpy(slice.data() + at, entries[k]->data(), entries[k]->size());
    }
}

bool AppendShaderProgramSlice(ShaderProgramSlices& slices, uint32_t platform, const dynamic_array<uint8_t>& slice)
{
    if (slice.size() > kMaxLz4Length)
        return false;
    // Reserves LZ4's worst case at the end of the blob; the unused part is cut off after
    // compression.
    const int bound = LZ4_compressBound(int(slice.size()));
    const size_t at = slices.compressedBlob.size();
    slices.compressedBlob.resize_uninitialized(at + size_t(bound));
    const int written = LZ4_compress_default(reinterpret_cast<const char*>(slice.data()),
        reinterpret_cast<char*>(slices.compressedBlob.data() + at), int(slice.size()), bound);
    if (written <= 0)
    {
        // Restores the old blob size. The other arrays are not touched until compression succeeds,
        // so all stay in step after a failure.
        slices.compressedBlob.resize_uninitialized(at);
        return false;
    }
    slices.compressedBlob.resize_uninitialized(at + size_t(written));
    slices.platforms.push_back(platform);
    slices.offsets.push_back(uint32_t(at));
    slices.compressedLengths.push_back(uint32_t(written));
    slices.decompressedLengths.push_back(uint32_t(slice.size()));
    return true;
}
