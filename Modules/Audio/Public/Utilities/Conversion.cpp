/*
 * Converts blocks of samples between the kit's PCM formats and floats in both directions. Writing
 * goes through Scale, which saturates, while reading multiplies by the inverse power of two.
 * Neither direction checks buffer sizes, so the caller must provide room for every value, using
 * SampleFormatBytes for the encoded side.
 */
#include "Modules/Audio/Public/Utilities/Conversion.h"

#include <cmath>
#include <cstring>

#include "Runtime/Logging/LogAssert.h"

using namespace SoundKit;

namespace
{
int32_t Scale(float x, float scale, int32_t lo, int32_t hi)
{
    // Truncation toward zero, saturated; NaN stores 0.
    double v = double(x) * scale;
    // NaN is the one value unequal to itself; it has to go before the cast, which is undefined for
    // it.
    if (!(v == v))
        return 0;
    // For PCM16, 1.0 gives 32768 and is stored as 32767, while 0.5 gives 16384 unchanged. Limiting
    // before the cast also keeps infinities out of it.
    if (v >= double(hi))
        return hi;
    if (v <= double(lo))
        return lo;
    return int32_t(v);
}
} // namespace

int SampleFormatBytes(SoundFormat format)
{
    switch (format)
    {
    case kFormatPCM8: return 1;
    case kFormatPCM16: return 2;
    case kFormatPCM24: return 3;
    case kFormatPCMFloat: return 4;
    default: return 0;
    }
}

unsigned ConvertFloatToFormat(const float* src, unsigned count, SoundFormat format, void* dest)
{
    uint8_t* out = static_cast<uint8_t*>(dest);
    switch (format)
    {
    case kFormatPCM8:
        for (unsigned i = 0; i < count; ++i)
            out[i] = uint8_t(int8_t(Scale(src[i], 128.0f, -128, 127)));
        return count;
    case kFormatPCM16:
        for (unsigned i = 0; i < count; ++i)
        {
            int16_t v = int16_t(Scale(src[i], 32768.0f, -32768, 32767));
            // memcpy because dest need not be aligned for 16-bit values.
            std::memcpy(out + size_t(i) * 2, &v, 2);
        }
        return count;
    case kFormatPCM24:
        for (unsigned i = 0; i < count; ++i)
        {
            int32_t v = Scale(src[i], 8388608.0f, -8388608, 8388607);
            // Lowest byte first, whatever the byte order of the machine.
            out[size_t(i) * 3 + 0] = uint8_t(v);
            out[size_t(i) * 3 + 1] = uint8_t(v >> 8);
            out[size_t(i) * 3 + 2] = uint8_t(v >> 16);
        }
        return count;
    case kFormatPCMFloat:
        std::memcpy(out, src, size_t(count) * 4);
        return count;
    default:
        return 0;
    }
}

unsigned ConvertFormatToFloat(const void* src, unsigned bytes, SoundFormat format, float* dest)
{
    const uint8_t* in = static_cast<const uint8_t*>(src);
    switch (format)
    {
    case kFormatPCM8:
        for (unsigned i = 0; i < bytes; ++i)
            dest[i] = float(int8_t(in[i])) * (1.0f / 128.0f);
        return bytes;
    case kFormatPCM16:
        // A trailing partial sample is ignored: 7 bytes give 3 floats.
        for (unsigned i = 0; i < bytes / 2; ++i)
        {
            int16_t v;
            std::memcpy(&v, in + size_t(i) * 2, 2);
            dest[i] = float(v) * (1.0f / 32768.0f);
        }
        return bytes / 2;
    case kFormatPCM24:
        for (unsigned i = 0; i < bytes / 3; ++i)
        {
            const uint8_t* b = in + size_t(i) * 3;
            // The top byte is sign-extended before the shift, so it fills bits 16 to 31. Bytes 00
            // 00 80 become 0xFF800000, which is -8388608 and reads as -1.0.
            int32_t v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(int32_t(int8_t(b[2]))) << 16);
            dest[i] = float(v) * (1.0f / 8388608.0f);
        }
        return bytes / 3;
    case kFormatPCMFloat:
        // Rounded down to whole floats, so up to 3 leftover bytes are not copied.
        std::memcpy(dest, in, size_t(bytes / 4) * 4);
        return bytes / 4;
    default:
        DebugStringToFile("Conversion from this format NOT supported", "./Modules/Audio/Public/Utilities/Conversion", __LINE__, kError);
        return 0;
    }
}
