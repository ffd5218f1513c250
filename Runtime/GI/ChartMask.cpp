/*
 * Owns the storage of chart masks: allocation under the GI label, release, and a stream form of
 * width, height and values. Create and Read both go through Allocate, which drops the old array
 * first, so a mask has either null data with zero sizes or an array that matches its sizes.
 * Destroy takes what Create returned and frees the array before the struct.
 */
#include "Runtime/GI/ChartMask.h"

#include <cstring>

#include "Platform/Enlighten/GeoStream.h"
#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
void FreeData(ChartMask& mask)
{
    if (mask.data != nullptr)
        SEDGE_FREE(kMemGI, mask.data);
    mask.data = nullptr;
    mask.width = mask.height = 0;
}

bool Allocate(ChartMask& mask, int32_t width, int32_t height)
{
    FreeData(mask);
    const int64_t count = int64_t(width) * int64_t(height);
    // An empty size succeeds with null data and zero sizes, so callers look at the pointer too.
    if (width <= 0 || height <= 0)
        return true;
    mask.data = static_cast<int32_t*>(SEDGE_MALLOC_ALIGNED(kMemGI, size_t(count) * 4, 16));
    if (mask.data == nullptr)
        return false;
    mask.width = width;
    mask.height = height;
    return true;
}
}

ChartMask* ChartMask::Create(int32_t width, int32_t height)
{
    ChartMask* mask = static_cast<ChartMask*>(SEDGE_MALLOC_ALIGNED(kMemGI, sizeof(ChartMask), 16));
    if (mask == nullptr)
        return nullptr;
    *mask = ChartMask {nullptr, 0, 0};
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 and pass the limit.
    if (width < 0 || height < 0 || int64_t(width) * int64_t(height) > INT32_MAX / 4 || !Allocate(*mask, width, height))
    {
        Destroy(mask);
        return nullptr;
    }
    if (mask->data != nullptr)
        std::memset(mask->data, 0, size_t(width) * size_t(height) * 4);
    return mask;
}

void ChartMask::Destroy(ChartMask* mask)
{
    if (mask == nullptr)
        return;
    FreeData(*mask);
    SEDGE_FREE(kMemGI, mask);
}

bool ChartMask::Read(Geo::IGeoStream& stream)
{
    int32_t w = 0, h = 0;
    if (stream.Read(&w, 4, 1) != 1 || stream.Read(&h, 4, 1) != 1)
        return false;
    if (int64_t(w) * int64_t(h) < 1)
    {
        FreeData(*this);
        return true;
    }
    // A damaged size (both negative, or more values than the stream holds)
    // never reaches the allocator.
    const int64_t values = int64_t(w) * int64_t(h);
    if (w < 0 || h < 0 || values > INT32_MAX / 4)
        return false;
    const int64_t bytes = values * 4;
    const int64_t remaining = stream.GetRemaining();
    // A negative remaining count skips this test; the short read below then catches a truncated
    // stream.
    if (remaining >= 0 && bytes > remaining)
        return false;
    if (!Allocate(*this, w, h))
        return false;
    const size_t count = size_t(w) * size_t(h);
    if (stream.Read(data, 4, count) != count)
    {
        FreeData(*this);
        return false;
    }
    return true;
}

bool ChartMask::Write(Geo::IGeoStream& stream) const
{
    // Without data 0 x 0 goes out, which Read takes as an empty mask.
    const size_t count = data != nullptr ? size_t(width) * size_t(height) : 0;
    const int32_t w = count != 0 ? width : 0, h = count != 0 ? height : 0;
    return stream.Write(&w, 4, 1) == 1 && stream.Write(&h, 4, 1) == 1 &&
        (count == 0 || stream.Write(data, 4, count) == count);
}
