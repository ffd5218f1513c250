/*
 * Turns a colour temperature or an HTML-style colour string into a colour. The temperature path
 * evaluates ratios of quadratics, split at 6570 K. The string path looks the text up in a table of
 * names unless it starts with '#', in which case it validates the hex digits, expands short forms
 * and assembles the bytes.
 */
#include "Runtime/Math/ColorUtility.h"

#include <cstring>

ColorRGBAf CorrelatedColorTemperatureToRGB(float kelvin)
{
    // Works in thousands of kelvin, held to 1 to 40: 500 K is treated as 1, 6500 K as 6.5.
    float t = kelvin < 1000.0f ? 1.0f : std::min(kelvin, 40000.0f) / 1000.0f;
    float t2 = t * t;
    float r, g, b;
    if (t < 6.57f)
    {
        r = 1.0f;
        g = clamp01((414.271f * t - 399.809f + 111.543f * t2) / (164.143f * t + 2779.24f + 84.7356f * t2));
    }
    else
    {
        // Both divisors reach zero below t = 4, so these ratios only suit the upper branch. The
        // clamp matters at the split, where red comes to about 1.004.
        r = clamp01((0.216422f * t + 1.35651f + 0.000633715f * t2) / (0.918711f * t - 3.24223f));
        g = clamp01((734.616f * t + 1370.38f + 0.689955f * t2) / (1699.87f * t - 4625.69f));
    }
    if (t > 6.57f)
        b = 1.0f;
    else
        b = clamp01((348.963f - 523.53f * t + 183.62f * t2) / (2848.82f - 214.52f * t + 78.8614f * t2));
    return ColorRGBAf(r, g, b, 1.0f);
}

namespace
{
struct NamedColor
{
    const char* name;
    ColorRGBA32 color;
};

// Lime is full green here and green is the half-level one. Cyan and aqua share a value, as do
// fuchsia and magenta.
const NamedColor kNamedColors[] = {
    {"red", ColorRGBA32(255, 0, 0, 255)},
    {"cyan", ColorRGBA32(0, 255, 255, 255)},
    {"blue", ColorRGBA32(0, 0, 255, 255)},
    {"darkblue", ColorRGBA32(0, 0, 160, 255)},
    {"lightblue", ColorRGBA32(173, 216, 230, 255)},
    {"purple", ColorRGBA32(128, 0, 128, 255)},
    {"yellow", ColorRGBA32(255, 255, 0, 255)},
    {"lime", ColorRGBA32(0, 255, 0, 255)},
    {"fuchsia", ColorRGBA32(255, 0, 255, 255)},
    {"white", ColorRGBA32(255, 255, 255, 255)},
    {"silver", ColorRGBA32(192, 192, 192, 255)},
    {"grey", ColorRGBA32(128, 128, 128, 255)},
    {"black", ColorRGBA32(0, 0, 0, 255)},
    {"orange", ColorRGBA32(255, 165, 0, 255)},
    {"brown", ColorRGBA32(165, 42, 42, 255)},
    {"maroon", ColorRGBA32(128, 0, 0, 255)},
    {"green", ColorRGBA32(0, 128, 0, 255)},
    {"olive", ColorRGBA32(128, 128, 0, 255)},
    {"navy", ColorRGBA32(0, 0, 128, 255)},
    {"teal", ColorRGBA32(0, 128, 128, 255)},
    {"aqua", ColorRGBA32(0, 255, 255, 255)},
    {"magenta", ColorRGBA32(255, 0, 255, 255)},
    {"transparent", ColorRGBA32(0, 0, 0, 0)},
};

inline char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// a is measured by aLength, b by its terminator; lengths must match first so the loop stays inside
// both.
bool EqualsIgnoreCase(const char* a, size_t aLength, const char* b)
{
    size_t bLength = std::strlen(b);
    if (aLength != bLength)
        return false;
    for (size_t i = 0; i < aLength; ++i)
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
            return false;
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}

bool ParseHtmlColor(const core::string& text, ColorRGBA32& out)
{
    // Set before any test, so a failed parse leaves opaque white in out, not the caller's old
    // value.
    out = ColorRGBA32(255, 255, 255, 255);
    const char* s = text.c_str();
    size_t length = text.size();

    if (length == 0 || s[0] != '#')
    {
        for (const NamedColor& named : kNamedColors)
        {
            if (EqualsIgnoreCase(s, length, named.name))
            {
                out = named.color;
                return true;
            }
        }
        return false;
    }

    if (length > 9)
        return false;
    // Rejecting non-hex characters here means HexValue cannot return -1 when the bytes are built
    // below.
    for (size_t i = 1; i < length; ++i)
        if (HexValue(s[i]) < 0)
            return false;

    // Short forms write every digit twice.
    char digits[8];
    size_t digitCount;
    // For example #f80 becomes ff8800, that is 255, 136, 0.
    if (length == 4 || length == 5)
    {
        digitCount = (length - 1) * 2;
        for (size_t i = 1; i < length; ++i)
            digits[(i - 1) * 2] = digits[(i - 1) * 2 + 1] = s[i];
    }
    else if (length == 7 || length == 9)
    {
        digitCount = length - 1;
        std::memcpy(digits, s + 1, digitCount);
    }
    else
        return false;

    // Alpha starts at 255 and is overwritten only when eight digits are present, so #RRGGBB stays
    // opaque.
    ColorRGBA32 result(255, 255, 255, 255);
    for (size_t i = 0; i < digitCount / 2; ++i)
        result[(int)i] = (uint8_t)(HexValue(digits[i * 2]) * 16 + HexValue(digits[i * 2 + 1]));
    out = result;
    return true;
}
