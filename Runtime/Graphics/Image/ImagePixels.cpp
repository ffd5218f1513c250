// Per-format pixel conversions of the image code: one pixel read or written at
// an address, in floats or in bytes.
#include <cmath>
#include <cstring>

#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/TextureDecompression.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Half.h"

namespace
{
// trunc(min(x, 1) * n + 0.5) for x >= 0, else 0 (NaN included).
inline uint32_t Quantize(float x, float n)
{
    // The test is negated because comparisons with NaN are false: NaN takes this return and never
    // reaches the integer cast below, which would be undefined for it.
    if (!(x > 0.0f))
        return 0;
    // Clamping before scaling keeps the result within n, so packed fields cannot spill into their
    // neighbours. With n = 255, 0.5 gives 127.5 + 0.5 = 128, and 2.0 gives 255.
    return uint32_t((x < 1.0f ? x : 1.0f) * n + 0.5f);
}

// Copies bytes instead of casting the pointer, so p needs no 2-byte alignment. The value is in the
// byte order of the machine.
inline uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Keeps the low 16 bits of v; the packing callers build values that fit.
inline void Store16(uint8_t* p, uint32_t v)
{
    const uint16_t s = uint16_t(v);
    std::memcpy(p, &s, 2);
}

// The index counts floats, not bytes, and p may be unaligned.
inline float LoadFloat(const uint8_t* p, int index)
{
    float v;
    std::memcpy(&v, p + index * 4, 4);
    return v;
}

inline void StoreFloat(uint8_t* p, int index, float v)
{
    std::memcpy(p + index * 4, &v, 4);
}

// The index counts 2-byte halves, so channel 3 starts at byte 6.
inline float LoadHalf(const uint8_t* p, int index)
{
    return HalfToFloat(Load16(p + index * 2));
}

inline void StoreHalf(uint8_t* p, int index, float v)
{
    Store16(p + index * 2, FloatToHalf(v));
}

// Byte to float as written into float and half formats.
inline float ByteToFloat(uint8_t b)
{
    // The factor is about 1/255. A product can differ in its last bits from the division by 255
    // that LoadPixel uses.
    return float(b) * 0.003921569f;
}

// Repeats the top bits in the freed low bits so that the full range is reached: 31 becomes 248 | 7
// = 255, where a shift alone would stop at 248, and 16 becomes 128 | 4 = 132.
inline uint8_t Widen5(uint32_t x) { return uint8_t((x << 3) | (x >> 2)); }
// The same for six bits: 63 becomes 252 | 3 = 255 and 32 becomes 128 | 2 = 130.
inline uint8_t Widen6(uint32_t x) { return uint8_t((x << 2) | (x >> 4)); }

// Only logs; the load functions then return opaque white themselves.
void ReportUnsupportedRead(int32_t format)
{
    ErrorStringMsg("Unsupported TextureFormat(%d) for GetPixel operations.", int(format));
}

// Only logs; the store functions leave the pixel's bytes as they were.
void ReportUnsupportedWrite(int32_t format)
{
    ErrorStringMsg("Unsupported TextureFormat(%d) for SetPixel operations.", int(format));
}

// Selects the formats that LoadPixel32 reads through LoadPixel, having no byte path of its own for
// them.
bool IsFloatPixelFormat(int32_t format)
{
    switch (format)
    {
        case kTexFormatARGBFloat: case kTexFormatRHalf: case kTexFormatRGHalf: case kTexFormatRGBAHalf:
        case kTexFormatRFloat: case kTexFormatRGFloat: case kTexFormatRGBAFloat: case kTexFormatRGB9e5Float:
        case kTexFormatRGBFloat:
            return true;
        default:
            return false;
    }
}
} // namespace

// Answers from the format number alone and logs nothing, so it can be asked before a load or
// store, which would report an error for a format it lacks.
bool CanAddressPixelsOfFormat(int32_t format)
{
    switch (format)
    {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 13: case 14: case 15: case 16:
        case 17: case 18: case 19: case 20: case 22: case 23: case 62: case 63: case 1000: case 1001: case 1002:
            return true;
        default:
            return false;
    }
}

// Channels that the format lacks read as 1, so R8 gives (r, 1, 1, 1). Integer channels are divided
// by their largest value and land in 0 to 1; float and half channels pass through without a clamp.
// The caller must supply an address with a whole pixel behind it, as nothing is checked here.
ColorRGBAf LoadPixel(const uint8_t* p, int32_t format)
{
    switch (format)
    {
        case kTexFormatAlpha8: return ColorRGBAf(1.0f, 1.0f, 1.0f, p[0] / 255.0f);
        case kTexFormatARGB4444:
        {
            // Alpha is in the top four bits: 0xF840 gives alpha 15/15, red 8/15, green 4/15 and
            // blue 0. The top field needs no mask because v holds only 16 bits.
            const uint32_t v = Load16(p);
            return ColorRGBAf(((v >> 8) & 15) / 15.0f, ((v >> 4) & 15) / 15.0f, (v & 15) / 15.0f, (v >> 12) / 15.0f);
        }
        case kTexFormatRGB24: return ColorRGBAf(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f);
        case kTexFormatRGBA32: return ColorRGBAf(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
        case kTexFormatARGB32: return ColorRGBAf(p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f, p[0] / 255.0f);
        case kTexFormatARGBFloat: return ColorRGBAf(LoadFloat(p, 1), LoadFloat(p, 2), LoadFloat(p, 3), LoadFloat(p, 0));
        case kTexFormatRGB565:
        {
            // Red has the top five bits, green the middle six and blue the low five, hence the
            // divisor 63 for green alone.
            const uint32_t v = Load16(p);
            return ColorRGBAf((v >> 11) / 31.0f, ((v >> 5) & 63) / 63.0f, (v & 31) / 31.0f, 1.0f);
        }
        case kTexFormatBGR24: return ColorRGBAf(p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 1.0f);
        case kTexFormatR16: return ColorRGBAf(Load16(p) / 65535.0f, 1.0f, 1.0f, 1.0f);
        case kTexFormatRGBA4444:
        {
            const uint32_t v = Load16(p);
            return ColorRGBAf((v >> 12) / 15.0f, ((v >> 8) & 15) / 15.0f, ((v >> 4) & 15) / 15.0f, (v & 15) / 15.0f);
        }
        case kTexFormatBGRA32: return ColorRGBAf(p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f);
        case kTexFormatRHalf: return ColorRGBAf(LoadHalf(p, 0), 1.0f, 1.0f, 1.0f);
        case kTexFormatRGHalf: return ColorRGBAf(LoadHalf(p, 0), LoadHalf(p, 1), 1.0f, 1.0f);
        case kTexFormatRGBAHalf: return ColorRGBAf(LoadHalf(p, 0), LoadHalf(p, 1), LoadHalf(p, 2), LoadHalf(p, 3));
        case kTexFormatRFloat: return ColorRGBAf(LoadFloat(p, 0), 1.0f, 1.0f, 1.0f);
        case kTexFormatRGFloat: return ColorRGBAf(LoadFloat(p, 0), LoadFloat(p, 1), 1.0f, 1.0f);
        case kTexFormatRGBAFloat: return ColorRGBAf(LoadFloat(p, 0), LoadFloat(p, 1), LoadFloat(p, 2), LoadFloat(p, 3));
        case kTexFormatRGB9e5Float:
        {
            // The three colours share one 32-bit word, so the word is loaded whole and unpacked by
            // the decoder.
            uint32_t v;
            std::memcpy(&v, p, 4);
            return DecodeRGB9E5(v);
        }
        case kTexFormatRGBFloat: return ColorRGBAf(LoadFloat(p, 0), LoadFloat(p, 1), LoadFloat(p, 2), 1.0f);
        case kTexFormatRG16: return ColorRGBAf(p[0] / 255.0f, p[1] / 255.0f, 1.0f, 1.0f);
        case kTexFormatR8: return ColorRGBAf(p[0] / 255.0f, 1.0f, 1.0f, 1.0f);
        case kTexFormatABGR32: return ColorRGBAf(p[3] / 255.0f, p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f);
        case kTexFormatLuminance8:
        {
            const float l = p[0] / 255.0f;
            return ColorRGBAf(l, l, l, 1.0f);
        }
        case kTexFormatARGB1555:
        {
            // Alpha is the single top bit, so the shift by 15 already yields exactly 0 or 1 and
            // needs no division.
            const uint32_t v = Load16(p);
            return ColorRGBAf(((v >> 10) & 31) / 31.0f, ((v >> 5) & 31) / 31.0f, (v & 31) / 31.0f, float(v >> 15));
        }
        default:
            ReportUnsupportedRead(format);
            return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    }
}

// Integer formats are converted without floats, so 8-bit channels come back exactly as stored.
// Channels that the format lacks read as 255.
ColorRGBA32 LoadPixel32(const uint8_t* p, int32_t format)
{
    switch (format)
    {
        case kTexFormatAlpha8: return ColorRGBA32(255, 255, 255, p[0]);
        case kTexFormatARGB4444:
        {
            // Multiplying by 17 repeats the four bits in both halves of the byte: 15 becomes 255
            // and 8 becomes 136.
            const uint32_t v = Load16(p);
            return ColorRGBA32(uint8_t(((v >> 8) & 15) * 17), uint8_t(((v >> 4) & 15) * 17), uint8_t((v & 15) * 17),
                uint8_t((v >> 12) * 17));
        }
        case kTexFormatRGB24: return ColorRGBA32(p[0], p[1], p[2], 255);
        case kTexFormatRGBA32: return ColorRGBA32(p[0], p[1], p[2], p[3]);
        case kTexFormatARGB32: return ColorRGBA32(p[1], p[2], p[3], p[0]);
        case kTexFormatRGB565:
        {
            const uint32_t v = Load16(p);
            return ColorRGBA32(Widen5(v >> 11), Widen6((v >> 5) & 63), Widen5(v & 31), 255);
        }
        case kTexFormatBGR24: return ColorRGBA32(p[2], p[1], p[0], 255);
        // Keeps the high byte and drops the low one without rounding: 0x80FF reads as 128.
        case kTexFormatR16: return ColorRGBA32(uint8_t(Load16(p) >> 8), 255, 255, 255);
        case kTexFormatRGBA4444:
        {
            const uint32_t v = Load16(p);
            return ColorRGBA32(uint8_t((v >> 12) * 17), uint8_t(((v >> 8) & 15) * 17), uint8_t(((v >> 4) & 15) * 17),
                uint8_t((v & 15) * 17));
        }
        case kTexFormatBGRA32: return ColorRGBA32(p[2], p[1], p[0], p[3]);
        case kTexFormatRG16: return ColorRGBA32(p[0], p[1], 255, 255);
        case kTexFormatR8: return ColorRGBA32(p[0], 255, 255, 255);
        case kTexFormatABGR32: return ColorRGBA32(p[3], p[2], p[1], p[0]);
        case kTexFormatLuminance8: return ColorRGBA32(p[0], p[0], p[0], 255);
        case kTexFormatARGB1555:
        {
            const uint32_t v = Load16(p);
            return ColorRGBA32(Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31), (v >> 15) ? 255 : 0);
        }
        default:
            // Float formats take the detour through LoadPixel, and the ColorRGBA32 constructor
            // turns the result into bytes. This has to come before the report, since these formats
            // are supported.
            if (IsFloatPixelFormat(format))
                return ColorRGBA32(LoadPixel(p, format));
            ReportUnsupportedRead(format);
            return ColorRGBA32(255, 255, 255, 255);
    }
}

// Integer formats clamp each channel to 0 to 1 and round to the nearest step; plain float formats
// keep values outside that range. Channels that the format lacks are dropped. StorePixel32 relies
// on this function for its float and half formats.
void StorePixel(uint8_t* p, const ColorRGBAf& c, int32_t format)
{
    switch (format)
    {
        case kTexFormatAlpha8: p[0] = uint8_t(Quantize(c.a, 255.0f)); break;
        case kTexFormatARGB4444:
            // Alpha 1, red 0.5, green 0 and blue 1 quantize to 15, 8, 0 and 15, which pack to
            // 0xF80F.
            Store16(p, Quantize(c.a, 15.0f) << 12 | Quantize(c.r, 15.0f) << 8 | Quantize(c.g, 15.0f) << 4 | Quantize(c.b, 15.0f));
            break;
        case kTexFormatRGB24:
            p[0] = uint8_t(Quantize(c.r, 255.0f)); p[1] = uint8_t(Quantize(c.g, 255.0f)); p[2] = uint8_t(Quantize(c.b, 255.0f));
            break;
        case kTexFormatRGBA32:
            p[0] = uint8_t(Quantize(c.r, 255.0f)); p[1] = uint8_t(Quantize(c.g, 255.0f));
            p[2] = uint8_t(Quantize(c.b, 255.0f)); p[3] = uint8_t(Quantize(c.a, 255.0f));
            break;
        case kTexFormatARGB32:
            p[0] = uint8_t(Quantize(c.a, 255.0f)); p[1] = uint8_t(Quantize(c.r, 255.0f));
            p[2] = uint8_t(Quantize(c.g, 255.0f)); p[3] = uint8_t(Quantize(c.b, 255.0f));
            break;
        case kTexFormatARGBFloat:
            StoreFloat(p, 0, c.a); StoreFloat(p, 1, c.r); StoreFloat(p, 2, c.g); StoreFloat(p, 3, c.b);
            break;
        case kTexFormatRGB565:
            // Red 1, green 0.5 and blue 0 quantize to 31, 32 and 0, which pack to 0xF800 | 0x0400
            // = 0xFC00.
            Store16(p, Quantize(c.r, 31.0f) << 11 | Quantize(c.g, 63.0f) << 5 | Quantize(c.b, 31.0f));
            break;
        case kTexFormatBGR24:
            p[0] = uint8_t(Quantize(c.b, 255.0f)); p[1] = uint8_t(Quantize(c.g, 255.0f)); p[2] = uint8_t(Quantize(c.r, 255.0f));
            break;
        case kTexFormatR16: Store16(p, Quantize(c.r, 65535.0f)); break;
        case kTexFormatRGBA4444:
            Store16(p, Quantize(c.r, 15.0f) << 12 | Quantize(c.g, 15.0f) << 8 | Quantize(c.b, 15.0f) << 4 | Quantize(c.a, 15.0f));
            break;
        case kTexFormatBGRA32:
            p[0] = uint8_t(Quantize(c.b, 255.0f)); p[1] = uint8_t(Quantize(c.g, 255.0f));
            p[2] = uint8_t(Quantize(c.r, 255.0f)); p[3] = uint8_t(Quantize(c.a, 255.0f));
            break;
        case kTexFormatRHalf: StoreHalf(p, 0, c.r); break;
        case kTexFormatRGHalf: StoreHalf(p, 0, c.r); StoreHalf(p, 1, c.g); break;
        case kTexFormatRGBAHalf: StoreHalf(p, 0, c.r); StoreHalf(p, 1, c.g); StoreHalf(p, 2, c.b); StoreHalf(p, 3, c.a); break;
        case kTexFormatRFloat: StoreFloat(p, 0, c.r); break;
        case kTexFormatRGFloat: StoreFloat(p, 0, c.r); StoreFloat(p, 1, c.g); break;
        case kTexFormatRGBAFloat:
            StoreFloat(p, 0, c.r); StoreFloat(p, 1, c.g); StoreFloat(p, 2, c.b); StoreFloat(p, 3, c.a);
            break;
        case kTexFormatRGB9e5Float:
        {
            // Alpha is not stored. The colours are passed on without Quantize, because the format
            // can hold values above 1.
            const uint32_t v = EncodeRGB9E5(c.r, c.g, c.b);
            std::memcpy(p, &v, 4);
            break;
        }
        case kTexFormatRGBFloat: StoreFloat(p, 0, c.r); StoreFloat(p, 1, c.g); StoreFloat(p, 2, c.b); break;
        case kTexFormatRG16: p[0] = uint8_t(Quantize(c.r, 255.0f)); p[1] = uint8_t(Quantize(c.g, 255.0f)); break;
        case kTexFormatR8: p[0] = uint8_t(Quantize(c.r, 255.0f)); break;
        case kTexFormatABGR32:
            p[0] = uint8_t(Quantize(c.a, 255.0f)); p[1] = uint8_t(Quantize(c.b, 255.0f));
            p[2] = uint8_t(Quantize(c.g, 255.0f)); p[3] = uint8_t(Quantize(c.r, 255.0f));
            break;
        // The weights add up to 1, and clamping happens after the sum. Pure green gives 0.587 *
        // 255 + 0.5 = 150.185 and stores 150.
        case kTexFormatLuminance8: p[0] = uint8_t(Quantize(0.299f * c.r + 0.587f * c.g + 0.114f * c.b, 255.0f)); break;
        case kTexFormatARGB1555:
            // One bit of alpha makes rounding a threshold: 0.5 and above stores 1, anything lower
            // stores 0.
            Store16(p, Quantize(c.a, 1.0f) << 15 | Quantize(c.r, 31.0f) << 10 | Quantize(c.g, 31.0f) << 5 | Quantize(c.b, 31.0f));
            break;
        default: ReportUnsupportedWrite(format); break;
    }
}

// Narrow fields take the high bits of each byte without rounding, unlike StorePixel: byte 15
// stores 0 in a 4-bit field here, while 15/255 would round to 1 there. Values widened by
// LoadPixel32 survive the trip back, as 8 * 17 = 136 and 136 >> 4 = 8.
void StorePixel32(uint8_t* p, const ColorRGBA32& c, int32_t format)
{
    switch (format)
    {
        case kTexFormatAlpha8: p[0] = c.a; break;
        case kTexFormatARGB4444: Store16(p, uint32_t(c.a >> 4) << 12 | uint32_t(c.r >> 4) << 8 | uint32_t(c.g >> 4) << 4 | uint32_t(c.b >> 4)); break;
        case kTexFormatRGB24: p[0] = c.r; p[1] = c.g; p[2] = c.b; break;
        case kTexFormatRGBA32: p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a; break;
        case kTexFormatARGB32: p[0] = c.a; p[1] = c.r; p[2] = c.g; p[3] = c.b; break;
        case kTexFormatRGB565: Store16(p, uint32_t(c.r >> 3) << 11 | uint32_t(c.g >> 2) << 5 | uint32_t(c.b >> 3)); break;
        case kTexFormatBGR24: p[0] = c.b; p[1] = c.g; p[2] = c.r; break;
        // The byte becomes the high half and the low half is zero, so LoadPixel32 gets the same
        // byte back; 255 is stored as 65280.
        case kTexFormatR16: Store16(p, uint32_t(c.r) << 8); break;
        case kTexFormatRGBA4444: Store16(p, uint32_t(c.r >> 4) << 12 | uint32_t(c.g >> 4) << 8 | uint32_t(c.b >> 4) << 4 | uint32_t(c.a >> 4)); break;
        case kTexFormatBGRA32: p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = c.a; break;
        // These formats share one path: the bytes are scaled to 0 to 1 and StorePixel does the
        // packing.
        case kTexFormatRHalf:
        case kTexFormatRGHalf:
        case kTexFormatRGBAHalf:
        case kTexFormatRFloat:
        case kTexFormatRGFloat:
        case kTexFormatRGBAFloat:
        case kTexFormatRGB9e5Float:
        case kTexFormatRGBFloat:
            StorePixel(p, ColorRGBAf(ByteToFloat(c.r), ByteToFloat(c.g), ByteToFloat(c.b), ByteToFloat(c.a)), format);
            break;
        case kTexFormatRG16: p[0] = c.r; p[1] = c.g; break;
        case kTexFormatR8: p[0] = c.r; break;
        case kTexFormatABGR32: p[0] = c.a; p[1] = c.b; p[2] = c.g; p[3] = c.r; break;
        // The cast drops the fraction: pure green gives 149.685 and stores 149, where StorePixel
        // rounds to 150.
        case kTexFormatLuminance8: p[0] = uint8_t(0.299f * c.r + 0.587f * c.g + 0.114f * c.b); break;
        case kTexFormatARGB1555:
            // The alpha bit is the top bit of the byte, so 128 and above stores 1 and 127 stores
            // 0.
            Store16(p, uint32_t(c.a >> 7) << 15 | uint32_t(c.r >> 3) << 10 | uint32_t(c.g >> 3) << 5 | uint32_t(c.b >> 3));
            break;
        default: ReportUnsupportedWrite(format); break;
    }
}
