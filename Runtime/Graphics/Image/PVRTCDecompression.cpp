// PVRTC1 decoding (2 and 4 bits per pixel): 64-bit blocks in Morton order, each
// with two low-resolution colours and 32 modulation bits. The colour images are
// upscaled bilinearly from the four blocks around a pixel and blended by the
// pixel's modulation weight.
#include <vector>

#include "Runtime/Graphics/Image/TextureDecompression.h"

namespace
{
struct BlockColors
{
    // Colour A and B in 5-bit red, green, blue and 4-bit alpha.
    int32_t a[4];
    int32_t b[4];
};

// Assembles the value byte by byte, so the result is little-endian on any host and the pointer
// needs no alignment.
inline uint32_t LoadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Repeats the top bit in the freed low bit so the full range maps onto the full range: 15 gives 31
// and 8 gives 17, where a plain shift would stop at 30.
inline int32_t Widen4To5(uint32_t v) { return int32_t((v << 1) | (v >> 3)); }
// Fills the two low bits from the top two, so 7 gives 31 and 4 gives 18.
inline int32_t Widen3To5(uint32_t v) { return int32_t((v << 2) | (v >> 1)); }

// Expands one 16-bit colour to the common 5-5-5-4 layout. Bit 15 picks the opaque or the
// translucent packing. In colour A (`first`) bit 0 belongs to the block's mode flag, so its blue
// is one bit shorter than colour B's and starts at bit 1.
void UnpackColor(uint32_t bits, bool first, int32_t out[4])
{
    if (bits & 0x8000)
    {
        out[0] = int32_t((bits >> 10) & 31);
        out[1] = int32_t((bits >> 5) & 31);
        out[2] = first ? Widen4To5((bits >> 1) & 15) : int32_t(bits & 31);
        out[3] = 15;
    }
    else
    {
        out[0] = Widen4To5((bits >> 8) & 15);
        out[1] = Widen4To5((bits >> 4) & 15);
        out[2] = first ? Widen3To5((bits >> 1) & 7) : Widen4To5(bits & 15);
        // Three stored bits become an even number, so this packing tops out at 14 of 15, which is
        // 238 in 8 bits. Only the opaque packing reaches 255.
        out[3] = int32_t(((bits >> 12) & 7) << 1);
    }
}

// Morton index of block (x, y) in a grid of w x h blocks (powers of two): y in
// the even bits, x in the odd bits up to the smaller side, the rest above.
uint32_t TwiddleIndex(uint32_t w, uint32_t h, uint32_t x, uint32_t y)
{
    // Interleaving stops at the smaller side; what remains of the longer side's coordinate is
    // appended above. In a 4 x 2 grid, block (3, 1) interleaves to 3 after one step, leaves rest
    // 1, and ends as 3 | 1 << 2 = 7, the last of the eight blocks.
    const uint32_t minimum = w < h ? w : h;
    uint32_t rest = w < h ? y : x;
    uint32_t twiddled = 0, bit = 1, destination = 1, shift = 0;
    while (bit < minimum)
    {
        if (y & bit)
            twiddled |= destination;
        if (x & bit)
            twiddled |= destination << 1;
        bit <<= 1;
        destination <<= 2;
        ++shift;
    }
    rest >>= shift;
    return twiddled | (rest << (2 * shift));
}

bool IsPowerOfTwo(int32_t v)
{
    // Clearing the lowest set bit leaves zero only for a single-bit value. The sign test is needed
    // because zero would pass the bit test as well.
    return v > 0 && (v & (v - 1)) == 0;
}

inline int32_t Wrap(int32_t v, int32_t size)
{
    // The remainder of a negative value is negative in C++, hence the second step: -1 with size 4
    // becomes 3.
    return ((v % size) + size) % size;
}

// Weights are eighths of colour B, so 0 is pure A and 8 pure B.
const int32_t kWeights4[4] = {0, 3, 5, 8};
// Codes 1 and 2 both blend half and half here; code 2 additionally makes the pixel transparent.
const int32_t kWeightsPunch[4] = {0, 4, 4, 8};
}

// Works in three passes: unpack every block, fill the weights that 2-bit blocks leave out, then
// blend per pixel. The filling needs neighbours from later blocks, so it can't be merged into the
// first pass. The caller must provide `height` rows of destination, because that count is not
// passed in.
bool DecompressPVRTC(const uint8_t* source, size_t sourceSize, int32_t width, int32_t height, bool twoBitMode,
    int32_t destinationWidth, uint8_t* destination)
{
    // An empty image counts as decoded, even with null pointers, so this test comes before the
    // argument checks.
    if (height < 1)
        return true;
    if (source == nullptr || destination == nullptr || !IsPowerOfTwo(width) || !IsPowerOfTwo(height) ||
        destinationWidth < width)
        return false;
    const int32_t blockWidth = twoBitMode ? 8 : 4, blockHeight = 4;
    // The grid has at least two blocks each way, so a 4 x 4 image at four bits still needs 2 x 2
    // blocks, or 32 bytes. Both counts stay powers of two, as TwiddleIndex requires.
    const int32_t blocksX = width / blockWidth < 2 ? 2 : width / blockWidth;
    const int32_t blocksY = height / blockHeight < 2 ? 2 : height / blockHeight;
    const size_t blockCount = size_t(blocksX) * size_t(blocksY);
    if (sourceSize / 8 < blockCount)
        return false;

    // Colours, modes and per-pixel modulation weights of the whole grid.
    std::vector<BlockColors> colors(blockCount);
    const int32_t gridWidth = blocksX * blockWidth, gridHeight = blocksY * blockHeight;
    // -1 marks a weight the block data does not supply. Rows are gridWidth apart, which exceeds
    // `width` for images smaller than the minimum grid.
    std::vector<int8_t> weights(size_t(gridWidth) * size_t(gridHeight), -1);
    std::vector<uint8_t> transparent(weights.size());
    std::vector<uint8_t> subMode(blockCount);  // 2-bit mode: 0 one bit per pixel, 1 all four, 2 horizontal, 3 vertical
    for (int32_t by = 0; by < blocksY; ++by)
        for (int32_t bx = 0; bx < blocksX; ++bx)
        {
            // Colours are kept row by row, while the source address below follows Morton order.
            const size_t index = size_t(by) * size_t(blocksX) + size_t(bx);
            const uint8_t* block = source + size_t(TwiddleIndex(uint32_t(blocksX), uint32_t(blocksY), uint32_t(bx), uint32_t(by))) * 8;
            uint32_t modulation = LoadLE32(block);
            const uint32_t colorWord = LoadLE32(block + 4);
            UnpackColor(colorWord & 0xFFFF, true, colors[index].a);
            UnpackColor(colorWord >> 16, false, colors[index].b);
            const bool modeBit = (colorWord & 1) != 0;
            const int32_t px = bx * blockWidth, py = by * blockHeight;
            auto at = [&](int32_t x, int32_t y) -> size_t { return size_t(py + y) * size_t(gridWidth) + size_t(px + x); };
            if (!twoBitMode)
            {
                for (int32_t y = 0; y < 4; ++y)
                    for (int32_t x = 0; x < 4; ++x)
                    {
                        // Two bits per pixel, lowest bits first: pixel (1, 2) uses bits 18 and 19.
                        const uint32_t v = (modulation >> (2 * (y * 4 + x))) & 3;
                        weights[at(x, y)] = int8_t(modeBit ? kWeightsPunch[v] : kWeights4[v]);
                        transparent[at(x, y)] = modeBit && v == 2;
                    }
            }
            else if (!modeBit)
            {
                subMode[index] = 0;
                for (int32_t y = 0; y < 4; ++y)
                    for (int32_t x = 0; x < 8; ++x)
                        weights[at(x, y)] = int8_t(((modulation >> (y * 8 + x)) & 1) ? 8 : 0);
            }
            else
            {
                uint8_t mode = 1;
                // Bit 0 doubles as a flag, so it must be tested before the step below overwrites
                // it. When set, bit 20 gives the direction. That bit is also the low half of pixel
                // (4, 2)'s code, so it is then rebuilt from bit 21, leaving that pixel only codes
                // 0 and 3.
                if (modulation & 1)
                {
                    mode = (modulation & (1u << 20)) ? 3 : 2;
                    if (modulation & (1u << 21))
                        modulation |= 1u << 20;
                    else
                        modulation &= ~(1u << 20);
                }
                // Pixel (0, 0) lost its low bit to the flag in the same way, so its code becomes 0
                // or 3 too.
                if (modulation & 2)
                    modulation |= 1;
                else
                    modulation &= ~1u;
                subMode[index] = mode;
                // Only pixels where x + y is even have a code: 16 codes of two bits use up the
                // 32-bit word. The others keep -1 for the later pass.
                for (int32_t y = 0; y < 4; ++y)
                    for (int32_t x = 0; x < 8; ++x)
                        if (((x ^ y) & 1) == 0)
                        {
                            weights[at(x, y)] = int8_t(kWeights4[modulation & 3]);
                            modulation >>= 2;
                        }
            }
        }
    // Fill the checkerboard holes of the 2-bit interpolated blocks from their neighbours (which may lie in other blocks).
    if (twoBitMode)
        for (int32_t y = 0; y < gridHeight; ++y)
            for (int32_t x = 0; x < gridWidth; ++x)
            {
                const size_t i = size_t(y) * size_t(gridWidth) + size_t(x);
                if (weights[i] >= 0)
                    continue;
                // Neighbours wrap round the grid edges. Block and grid sizes are even, so a hole's
                // four neighbours all lie on the stored half of the checkerboard. Filled values
                // therefore never feed another hole, and filling in place is independent of scan
                // order.
                auto w = [&](int32_t dx, int32_t dy) {
                    const int8_t v = weights[size_t(Wrap(y + dy, gridHeight)) * size_t(gridWidth) + size_t(Wrap(x + dx, gridWidth))];
                    return int32_t(v < 0 ? 0 : v);
                };
                const uint8_t mode = subMode[size_t(y / blockHeight) * size_t(blocksX) + size_t(x / blockWidth)];
                // Averages round to nearest: 3 and 8 give (3 + 8 + 1) / 2 = 6. The result stays
                // within 0 to 8.
                int32_t value;
                if (mode == 2)
                    value = (w(-1, 0) + w(1, 0) + 1) / 2;
                else if (mode == 3)
                    value = (w(0, -1) + w(0, 1) + 1) / 2;
                else
                    value = (w(-1, 0) + w(1, 0) + w(0, -1) + w(0, 1) + 2) / 4;
                weights[i] = int8_t(value);
            }

    const int32_t total = blockWidth * blockHeight;
    for (int32_t y = 0; y < height; ++y)
    {
        // A block's colour sits at its centre, so coordinates shift by half a block. Row 0 gives v
        // = -2, by0 = -1 and fy = 2, halfway between the wrapped last block row and row 0. Plain
        // division would truncate -2 / 4 to 0, hence the explicit -1.
        const int32_t v = y - blockHeight / 2;
        const int32_t by0 = v >= 0 ? v / blockHeight : -1;
        const int32_t fy = v - by0 * blockHeight;
        const int32_t rows[2] = {Wrap(by0, blocksY), Wrap(by0 + 1, blocksY)};
        uint8_t* out = destination + size_t(y) * size_t(destinationWidth) * 4;
        for (int32_t x = 0; x < width; ++x)
        {
            const int32_t u = x - blockWidth / 2;
            const int32_t bx0 = u >= 0 ? u / blockWidth : -1;
            const int32_t fx = u - bx0 * blockWidth;
            const int32_t cols[2] = {Wrap(bx0, blocksX), Wrap(bx0 + 1, blocksX)};
            // The four weights add up to `total`. At four bits, pixel (3, 2) has fx = 1 and fy =
            // 0, giving 12, 4, 0, 0.
            const int32_t w[4] = {(blockWidth - fx) * (blockHeight - fy), fx * (blockHeight - fy), (blockWidth - fx) * fy, fx * fy};
            const BlockColors* c[4] = {&colors[size_t(rows[0]) * size_t(blocksX) + size_t(cols[0])],
                &colors[size_t(rows[0]) * size_t(blocksX) + size_t(cols[1])],
                &colors[size_t(rows[1]) * size_t(blocksX) + size_t(cols[0])],
                &colors[size_t(rows[1]) * size_t(blocksX) + size_t(cols[1])]};
            const size_t pixel = size_t(y) * size_t(gridWidth) + size_t(x);
            const int32_t weight = weights[pixel];
            for (int ch = 0; ch < 4; ++ch)
            {
                const int32_t sumA = w[0] * c[0]->a[ch] + w[1] * c[1]->a[ch] + w[2] * c[2]->a[ch] + w[3] * c[3]->a[ch];
                const int32_t sumB = w[0] * c[0]->b[ch] + w[1] * c[1]->b[ch] + w[2] * c[2]->b[ch] + w[3] * c[3]->b[ch];
                const int32_t maximum = ch == 3 ? 15 : 31;
                // Upscaled colours in 8 bits, rounded.
                const int32_t a8 = (sumA * 255 + total * maximum / 2) / (total * maximum);
                const int32_t b8 = (sumB * 255 + total * maximum / 2) / (total * maximum);
                // Weights 0 and 8 return a8 and b8 exactly. With a8 = 100, b8 = 200 and weight 3
                // the result is 1100 >> 3 = 137.
                out[x * 4 + ch] = uint8_t(((b8 - a8) * weight + a8 * 8) >> 3);
            }
            // Must follow the channel loop, which has just written a blended alpha. Red, green and
            // blue keep their blend.
            if (transparent[pixel])
                out[x * 4 + 3] = 0;
        }
    }
    return true;
}
