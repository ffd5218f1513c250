// ETC1, ETC2 and EAC block decoding (the Khronos ETC2/EAC formats: individual,
// differential, T, H and planar colour modes, punch-through alpha, 8-bit EAC
// blocks), written into the engine's destination packings.
#include <algorithm>
#include <cstring>

#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/TextureDecompression.h"

namespace
{
// The row is the 3-bit table number of a sub-block, the column the 2-bit pixel index: 0 and 1
// brighten by the small and large step, 2 and 3 darken by them. Row 0 with index 3 gives -8.
const int kIntensityModifiers[8][4] = {
    {2, 8, -2, -8}, {5, 17, -5, -17}, {9, 29, -9, -29}, {13, 42, -13, -42},
    {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183},
};

// Paint colour offsets of the T and H modes, selected by a 3-bit number that each mode assembles
// differently.
const int kDistances[8] = {3, 6, 11, 16, 23, 32, 41, 64};

// The row is the block's 4-bit table number, the column the 3-bit pixel index. Columns 0 to 3
// lower the base value; columns 4 to 7 raise it or leave it unchanged.
const int kEACModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10}, {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9}, {-2, -4, -8, -10, 1, 3, 7, 9}, {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9}, {-1, -2, -3, -10, 0, 1, 2, 9}, {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8},
};

// 16 pixels of a block, row by row, each R, G, B, A.
struct ScratchBlock
{
    // Indexed [y][x][channel]. The pixel indices in a block run down the columns instead, so the
    // decoders compute their bit position as 4x + y and must not walk this array linearly.
    uint8_t p[4][4][4];
};

// Both bounds are inclusive: Bits(w, 63, 59) shifts by 59 and masks with 31. A field may be at
// most 32 bits wide to fit the result.
inline uint32_t Bits(uint64_t word, int high, int low)
{
    return uint32_t((word >> low) & ((uint64_t(1) << (high - low + 1)) - 1));
}

// Needed because modifiers are added to full-range colours: 255 + 183 = 438 becomes 255.
inline uint8_t Clamp255(int v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// These widen a value to 8 bits by repeating its top bits below it, so that 0 stays 0 and the
// largest value becomes 255. Extend4(9) is 153, and Extend5(16) is 128 + 4 = 132. The input must
// not exceed its width, or the bits overlap.
inline uint8_t Extend4(uint32_t v) { return uint8_t((v << 4) | v); }
inline uint8_t Extend5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
inline uint8_t Extend6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }
inline uint8_t Extend7(uint32_t v) { return uint8_t((v << 1) | (v >> 6)); }

// The 2-bit index of pixel (x, y): most significant bit at 16 + k, least at k, k = 4x + y.
inline int PixelIndex(uint64_t word, int x, int y)
{
    // Pixel (1, 2) has k = 6, so its index comes from bits 22 and 6.
    const int k = 4 * x + y;
    return int((((word >> (16 + k)) & 1) << 1) | ((word >> k) & 1));
}

// Colours may lie outside 0 to 255 and are clamped here, which lets the callers add offsets
// freely. Alpha is merely cast and must already be in range.
inline void SetPixel(ScratchBlock& b, int x, int y, int r, int g, int bl, int a)
{
    uint8_t* p = b.p[y][x];
    p[0] = Clamp255(r);
    p[1] = Clamp255(g);
    p[2] = Clamp255(bl);
    p[3] = uint8_t(a);
}

// Planar blocks have no pixel indices; the bits hold three colours, at the origin, at x = 4 and at
// y = 4, and each pixel is computed from them. With red 0 at the origin and 255 at x = 4, pixel
// (3, 0) gets (3 * 255 + 2) >> 2 = 191. Towards the far corner the sum can leave the byte range,
// which SetPixel corrects.
void DecodePlanar(uint64_t w, ScratchBlock& b)
{
    const int ro = Extend6(Bits(w, 62, 57));
    // Green and blue are gathered from separate pieces. The bits passed over, such as 55, are not
    // colour data: they make the differential sums in DecodeColorBlock come out so that this mode
    // is chosen.
    const int go = Extend7(Bits(w, 56, 56) << 6 | Bits(w, 54, 49));
    const int bo = Extend6(Bits(w, 48, 48) << 5 | Bits(w, 44, 43) << 3 | Bits(w, 41, 39));
    const int rh = Extend6(Bits(w, 38, 34) << 1 | Bits(w, 32, 32));
    const int gh = Extend7(Bits(w, 31, 25));
    const int bh = Extend6(Bits(w, 24, 19));
    const int rv = Extend6(Bits(w, 18, 13));
    const int gv = Extend7(Bits(w, 12, 6));
    const int bv = Extend6(Bits(w, 5, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            SetPixel(b, x, y, (x * (rh - ro) + y * (rv - ro) + 4 * ro + 2) >> 2,
                (x * (gh - go) + y * (gv - go) + 4 * go + 2) >> 2, (x * (bh - bo) + y * (bv - bo) + 4 * bo + 2) >> 2, 255);
}

// T and H modes: four paint colours picked directly by the pixel index; with
// punch-through and the opaque bit clear, index 2 is transparent black.
void DecodePaint(uint64_t w, ScratchBlock& b, const int paint[4][3], bool transparentIndex2)
{
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const int i = PixelIndex(w, x, y);
            if (transparentIndex2 && i == 2)
                SetPixel(b, x, y, 0, 0, 0, 0);
            else
                SetPixel(b, x, y, paint[i][0], paint[i][1], paint[i][2], 255);
        }
}

// Index 0 paints the first colour unchanged; the other three paint the second colour raised by d,
// plain, and lowered by d. Red of the first colour is split around bit 58, which helps to push the
// red sum out of range and so marks the mode.
void DecodeT(uint64_t w, ScratchBlock& b, bool transparentIndex2)
{
    const int r1 = Extend4(Bits(w, 60, 59) << 2 | Bits(w, 57, 56)), g1 = Extend4(Bits(w, 55, 52)), b1 = Extend4(Bits(w, 51, 48));
    const int r2 = Extend4(Bits(w, 47, 44)), g2 = Extend4(Bits(w, 43, 40)), b2 = Extend4(Bits(w, 39, 36));
    // Bit 33 lies between the pieces and is skipped, as it is the differential or opaque bit. Bits
    // 35 and 34 holding 2 and bit 32 set give entry 5, a distance of 32.
    const int d = kDistances[Bits(w, 35, 34) << 1 | Bits(w, 32, 32)];
    const int paint[4][3] = {{r1, g1, b1}, {r2 + d, g2 + d, b2 + d}, {r2, g2, b2}, {r2 - d, g2 - d, b2 - d}};
    DecodePaint(w, b, paint, transparentIndex2);
}

// Both colours are used in a raised and a lowered form, so unlike in T mode none of the four
// paints is a stored colour itself.
void DecodeH(uint64_t w, ScratchBlock& b, bool transparentIndex2)
{
    const uint32_t r1 = Bits(w, 62, 59), g1 = Bits(w, 58, 56) << 1 | Bits(w, 52, 52);
    const uint32_t b1 = Bits(w, 51, 51) << 3 | Bits(w, 49, 47);
    const uint32_t r2 = Bits(w, 46, 43), g2 = Bits(w, 42, 39), b2 = Bits(w, 38, 35);
    const uint32_t c1 = r1 << 8 | g1 << 4 | b1, c2 = r2 << 8 | g2 << 4 | b2;
    // The block stores two bits of the distance number; the third is the order of the two colours,
    // compared as packed 4-bit values before widening. With both stored bits set, colours 0x123
    // and 0x456 give entry 6 (41), and the same colours swapped give entry 7 (64).
    const int d = kDistances[Bits(w, 34, 34) << 2 | Bits(w, 32, 32) << 1 | (c1 >= c2 ? 1 : 0)];
    const int R1 = Extend4(r1), G1 = Extend4(g1), B1 = Extend4(b1), R2 = Extend4(r2), G2 = Extend4(g2), B2 = Extend4(b2);
    const int paint[4][3] = {{R1 + d, G1 + d, B1 + d}, {R1 - d, G1 - d, B1 - d}, {R2 + d, G2 + d, B2 + d}, {R2 - d, G2 - d, B2 - d}};
    DecodePaint(w, b, paint, transparentIndex2);
}

// Decodes an ETC2 RGB block (ETC1 blocks are a subset); with punchThrough the
// differential bit is the opaque bit of an ETC2 RGBA1 block.
void DecodeColorBlock(uint64_t w, ScratchBlock& b, bool punchThrough)
{
    // Bit 33 has two meanings. In plain blocks it chooses between individual and differential
    // colours; in punch-through blocks the colours are differential either way, and a clear bit
    // allows transparent pixels.
    const bool differentialBit = Bits(w, 33, 33) != 0;
    const bool differential = punchThrough || differentialBit;
    const bool transparent = punchThrough && !differentialBit;
    int base[2][3];
    if (differential)
    {
        const int r = int(Bits(w, 63, 59)), g = int(Bits(w, 55, 51)), bl = int(Bits(w, 47, 43));
        // Sign-extends the 3-bit differences by moving them to the top of the word and shifting
        // back arithmetically: 7 becomes -1 and 4 becomes -4.
        const int dr = int(Bits(w, 58, 56) << 29) >> 29, dg = int(Bits(w, 50, 48) << 29) >> 29, db = int(Bits(w, 42, 40) << 29) >> 29;
        const int r2 = r + dr, g2 = g + dg, b2 = bl + db;
        // A sum outside 0 to 31 is not an error but selects another mode: red 31 with difference 1
        // gives 32 and means T. The tests must stay in the order red, green, blue, since in a T
        // block the green and blue bits are ordinary payload and may go out of range too.
        if (r2 < 0 || r2 > 31)
            return DecodeT(w, b, transparent);
        if (g2 < 0 || g2 > 31)
            return DecodeH(w, b, transparent);
        // Planar takes no transparency argument, because its pixels are opaque even when the
        // opaque bit is clear.
        if (b2 < 0 || b2 > 31)
            return DecodePlanar(w, b);
        base[0][0] = Extend5(uint32_t(r)); base[0][1] = Extend5(uint32_t(g)); base[0][2] = Extend5(uint32_t(bl));
        base[1][0] = Extend5(uint32_t(r2)); base[1][1] = Extend5(uint32_t(g2)); base[1][2] = Extend5(uint32_t(b2));
    }
    else
    {
        // Individual mode: each half has its own 4-bit colour, so no sum can go out of range and
        // the special modes cannot occur.
        base[0][0] = Extend4(Bits(w, 63, 60)); base[1][0] = Extend4(Bits(w, 59, 56));
        base[0][1] = Extend4(Bits(w, 55, 52)); base[1][1] = Extend4(Bits(w, 51, 48));
        base[0][2] = Extend4(Bits(w, 47, 44)); base[1][2] = Extend4(Bits(w, 43, 40));
    }
    const int tables[2] = {int(Bits(w, 39, 37)), int(Bits(w, 36, 34))};
    const bool flip = Bits(w, 32, 32) != 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // With the flip bit the halves lie one above the other, without it side by side. The
            // half selects both the base colour and the modifier table.
            const int sub = flip ? (y >= 2) : (x >= 2);
            const int i = PixelIndex(w, x, y);
            if (transparent && i == 2)
            {
                SetPixel(b, x, y, 0, 0, 0, 0);
                continue;
            }
            // In blocks with transparency, index 0 means the exact base colour instead of a small
            // step up. Indices 1 and 3 keep their large steps.
            const int m = (transparent && i == 0) ? 0 : kIntensityModifiers[tables[sub]][i];
            SetPixel(b, x, y, base[sub][0] + m, base[sub][1] + m, base[sub][2] + m, 255);
        }
}

// An 8-bit EAC block into one channel of the scratch block.
void DecodeEACBlock(uint64_t w, ScratchBlock& b, int channel)
{
    // Each value is the base plus multiplier times modifier, clamped: base 128, multiplier 2,
    // table 0 and index 7 give 128 + 28 = 156. A multiplier of 0 yields a flat block.
    const int base = int(Bits(w, 63, 56)), multiplier = int(Bits(w, 55, 52));
    const int* modifiers = kEACModifiers[Bits(w, 51, 48)];
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
        {
            const int k = 4 * x + y;
            // The 16 indices fill the low 48 bits, first pixel on top: k = 0 shifts by 45, k = 15
            // by 0.
            const int index = int((w >> (45 - 3 * k)) & 7);
            // The other three channels are not touched, so the caller has to clear the block
            // beforehand.
            b.p[y][x][channel] = Clamp255(base + multiplier * modifiers[index]);
        }
}

// --- Writers into the destination packings ----------------------------------

inline void Store16(uint8_t* p, uint32_t v)
{
    const uint16_t s = uint16_t(v);
    // A copy instead of a pointer cast, as the destination is a byte pointer without guaranteed
    // 16-bit alignment.
    std::memcpy(p, &s, 2);
}

inline uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Region pixel (x, y) from the scratch, averaged over 2x2 at half size.
template<class Write>
void WriteRegion(const ScratchBlock& b, uint8_t* destination, int32_t rowBytes, int32_t regionWidth,
    int32_t regionHeight, int32_t pixelBytes, bool half, Write write)
{
    for (int32_t y = 0; y < regionHeight; ++y)
    {
        uint8_t* row = destination + size_t(y) * size_t(rowBytes);
        for (int32_t x = 0; x < regionWidth; ++x)
        {
            uint8_t c[4];
            // The average rounds down: 1, 2, 2, 2 sum to 7 and give 1. Alpha is averaged like the
            // colours, without weighting them by it.
            if (half)
                for (int ch = 0; ch < 4; ++ch)
                    c[ch] = uint8_t((b.p[2 * y][2 * x][ch] + b.p[2 * y][2 * x + 1][ch] + b.p[2 * y + 1][2 * x][ch] +
                                        b.p[2 * y + 1][2 * x + 1][ch]) >> 2);
            else
                std::memcpy(c, b.p[y][x], 4);
            write(row + size_t(x) * size_t(pixelBytes), c);
        }
    }
}

// Generates functions of one common signature, so that they can be handed to the block walkers.
// The scratch block is cleared because an EAC decoder fills a single channel while WriteRegion
// reads all four. PixelBytes is either a constant or the pixelBytes argument; the void cast keeps
// the constant case free of an unused parameter warning.
#define ETC_BLOCK_FUNCTION(Name, Decode, Half, PixelBytes, Body) \
    void Name(uint64_t word, uint8_t* destination, int32_t rowBytes, int32_t, int32_t, int32_t regionWidth, \
        int32_t regionHeight, int32_t pixelBytes) \
    { \
        ScratchBlock b; \
        std::memset(&b, 0, sizeof(b)); \
        Decode; \
        (void)pixelBytes; \
        WriteRegion(b, destination, rowBytes, regionWidth, regionHeight, PixelBytes, Half, \
            [](uint8_t* p, const uint8_t* c) { Body; }); \
    }

// Packing keeps the top bits: 255, 128, 0 becomes 0xFC00. Among the functions below, "Into" marks
// those that leave part of the pixel alone, so that a second block can complete what a first one
// wrote.
ETC_BLOCK_FUNCTION(ETC2RGBTo565, DecodeColorBlock(word, b, false), false, 2,
    Store16(p, uint32_t(c[0] >> 3) << 11 | uint32_t(c[1] >> 2) << 5 | uint32_t(c[2] >> 3)))
ETC_BLOCK_FUNCTION(PunchThroughTo4444, DecodeColorBlock(word, b, true), false, 2,
    Store16(p, uint32_t(c[0] >> 4) << 12 | uint32_t(c[1] >> 4) << 8 | uint32_t(c[2] >> 4) << 4 | uint32_t(c[3] >> 4)))
ETC_BLOCK_FUNCTION(EACAlphaTo4444, DecodeEACBlock(word, b, 3), false, 2, Store16(p, uint32_t(c[3] >> 4)))
ETC_BLOCK_FUNCTION(ETC2RGBInto4444, DecodeColorBlock(word, b, false), false, 2,
    Store16(p, uint32_t(c[0] >> 4) << 12 | uint32_t(c[1] >> 4) << 8 | uint32_t(c[2] >> 4) << 4 | (Load16(p) & 15u)))
ETC_BLOCK_FUNCTION(ETC2RGBToRGBA32, DecodeColorBlock(word, b, false), false, pixelBytes,
    p[0] = c[0]; p[1] = c[1]; p[2] = c[2]; p[3] = 255)
ETC_BLOCK_FUNCTION(ETC2RGBToRGBA32Half, DecodeColorBlock(word, b, false), true, 4,
    p[0] = c[0]; p[1] = c[1]; p[2] = c[2]; p[3] = 255)
ETC_BLOCK_FUNCTION(PunchThroughToRGBA32, DecodeColorBlock(word, b, true), false, pixelBytes, std::memcpy(p, c, 4))
ETC_BLOCK_FUNCTION(PunchThroughToRGBA32Half, DecodeColorBlock(word, b, true), true, 4, std::memcpy(p, c, 4))
ETC_BLOCK_FUNCTION(EACAlphaToRGBA32, DecodeEACBlock(word, b, 3), false, pixelBytes, p[3] = c[3])
ETC_BLOCK_FUNCTION(EACAlphaToRGBA32Half, DecodeEACBlock(word, b, 3), true, 4, p[3] = c[3])
ETC_BLOCK_FUNCTION(ETC2RGBIntoRGBA32, DecodeColorBlock(word, b, false), false, pixelBytes,
    p[0] = c[0]; p[1] = c[1]; p[2] = c[2])
ETC_BLOCK_FUNCTION(ETC2RGBIntoRGBA32Half, DecodeColorBlock(word, b, false), true, 4, p[0] = c[0]; p[1] = c[1]; p[2] = c[2])
ETC_BLOCK_FUNCTION(EACRedToRGBA32, DecodeEACBlock(word, b, 0), false, pixelBytes,
    p[0] = c[0]; p[1] = 0; p[2] = 0; p[3] = 255)
ETC_BLOCK_FUNCTION(EACGreenIntoByte1, DecodeEACBlock(word, b, 1), false, pixelBytes, p[1] = c[1])
ETC_BLOCK_FUNCTION(EACRedToByte0, DecodeEACBlock(word, b, 0), false, pixelBytes, p[0] = c[0])
#undef ETC_BLOCK_FUNCTION
} // namespace

void DecompressETCToRGB565(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    // Formats with a single block per 4 by 4 pixels fill the second reader and decoder with the
    // pair that does nothing.
    DecompressBlocks16(ReadBlock8, ETC2RGBTo565, ReadNoBlock, DecodeNoBlock, d, s, w, h, dw, dh);
}

void DecompressETC2A1ToRGBA4444(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    DecompressBlocks16(ReadBlock8, PunchThroughTo4444, ReadNoBlock, DecodeNoBlock, d, s, w, h, dw, dh);
}

void DecompressETC2RGBA8ToRGBA4444(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    // Alpha has to come first: EACAlphaTo4444 overwrites the whole 16-bit pixel, and
    // ETC2RGBInto4444 then reads it back to keep the low four bits. In the other order the colour
    // would be lost.
    DecompressBlocks16(ReadBlock16First, EACAlphaTo4444, ReadBlock16Second, ETC2RGBInto4444, d, s, w, h, dw, dh);
}

void DecompressETCToRGBA32(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    DecompressBlocks32(ReadBlock8, ETC2RGBToRGBA32, ReadNoBlock, DecodeNoBlock, d, s, w, h, dw, dh);
}

void DecompressETCToRGBA32Half(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    DecompressBlocks32(ReadBlock8, ETC2RGBToRGBA32Half, ReadNoBlock, DecodeNoBlock, d, s, w, h, dw, dh);
}

void DecompressETC2A1ToRGBA32(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    DecompressBlocks32(ReadBlock8, PunchThroughToRGBA32, ReadNoBlock, DecodeNoBlock, d, s, w, h, dw, dh);
}

void DecompressETC2A1ToRGBA32Half(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    // Transparent pixels are black and count in the average. Three opaque pixels of 200 and one
    // transparent give colour 600 >> 2 = 150 and alpha 765 >> 2 = 191.
    DecompressBlocks32(ReadBlock8, PunchThroughToRGBA32Half, ReadNoBlock, DecodeNoBlock, d, s, w, h, dw, dh);
}

void DecompressETC2RGBA8ToRGBA32(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    // The two passes write separate bytes, alpha byte 3 and colour bytes 0 to 2, so neither needs
    // to read back the other's result.
    DecompressBlocks32(ReadBlock16First, EACAlphaToRGBA32, ReadBlock16Second, ETC2RGBIntoRGBA32, d, s, w, h, dw, dh);
}

void DecompressETC2RGBA8ToRGBA32Half(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    DecompressBlocks32(ReadBlock16First, EACAlphaToRGBA32Half, ReadBlock16Second, ETC2RGBIntoRGBA32Half, d, s, w, h, dw, dh);
}

void DecompressEACRToRGBA32(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    DecompressBlocks32(ReadBlock8, EACRedToRGBA32, ReadNoBlock, DecodeNoBlock, d, s, w, h, dw, dh);
}

void DecompressEACRGToRGBA32(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    // Red has to come first, because its writer sets green to 0 and alpha to 255; the second pass
    // then replaces the green byte.
    DecompressBlocks32(ReadBlock16First, EACRedToRGBA32, ReadBlock16Second, EACGreenIntoByte1, d, s, w, h, dw, dh);
}

void DecompressEACRToR8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    // One-byte pixels: the block walk of the other entries with a pixel size of 1.
    if (w <= 0 || h <= 0)
        return;
    // Partly covered blocks count as whole ones: a width of 5 needs 2 blocks.
    const int32_t blocksX = (w + 3) / 4, blocksY = (h + 3) / 4;
    // Advances for skipped blocks too, so it stays in step with the source when the destination is
    // smaller than the image.
    size_t k = 0;
    for (int32_t i = 0; i < blocksY; ++i)
        for (int32_t j = 0; j < blocksX; ++j, ++k)
        {
            // Clips to the destination size: with dw = 5, block column 1 has one pixel left. Zero
            // or less means the block lies outside and is skipped.
            const int32_t rw = std::min(4, dw - 4 * j), rh = std::min(4, dh - 4 * i);
            // Rows are dw bytes apart, without padding. The offset is multiplied as size_t so that
            // large images do not overflow 32 bits.
            if (rw > 0 && rh > 0)
                EACRedToByte0(ReadBlock8(s, k), d + size_t(4 * i) * size_t(dw) + size_t(4 * j), dw, 4, 4, rw, rh, 1);
        }
}

void DecompressEACRGToRG16(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    // Each pass writes one byte of the two-byte pixel, red at 0 and green at 1, and leaves the
    // other alone.
    DecompressBlocks16(ReadBlock16First, EACRedToByte0, ReadBlock16Second, EACGreenIntoByte1, d, s, w, h, dw, dh);
}
