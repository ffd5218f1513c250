/*
 * Computes small textures from formulas and keeps them in one global set, g_Set.
 * BuildGeneratedTextures fills the set, then derives from it the fallback records in g_TexEnvs,
 * the main device's built-in texture values and the render settings' bindings, so the textures
 * must exist before those steps run. The getters and ID lookups read g_Set and give null or 0
 * until a build has run. Clearing resets both globals without destroying a texture; destroying
 * copies the set, clears, then deletes the objects. The rotation generator lives outside the set
 * and survives both.
 */
#include "Runtime/Graphics/GeneratedTextures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/CubemapArray.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Half.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// The two masks differ in one bit, 64, which kHideDefault leaves out. Cubemaps, layered textures
// and dither masks take kHideDefault; the others take kHideGenerated, SedgeDefault2D among them.
enum { kHideGenerated = 125, kHideDefault = 61 };
// The values are row numbers of the descriptor table in GraphicsFormat.cpp (21 is R16 UNorm, 45 is
// R16 SFloat) and must stay in step with it.
enum : uint32_t
{
    kFormatR8 = 5,
    kFormatRGBA8sRGB = 4,
    kFormatRGBA8 = 8,
    kFormatR16 = 21,
    kFormatR16Half = 45,
    kFormatRGBA16Half = 48,
    kFormatAlpha8 = 54,
};

// Holds each value from 0 to 15 once, so the number of lit pixels in a mask level depends on the
// level alone.
const uint8_t kDither[16] = {0, 12, 3, 15, 8, 4, 11, 7, 2, 14, 1, 13, 10, 6, 9, 5};

// Assigning a fresh GeneratedSet forgets the textures and leaves the objects alive. A texture
// added here must also join the list in DestroyGeneratedTextures, which names the members by hand.
struct GeneratedSet
{
    bool built = false;
    Texture2D* normalMap = nullptr;
    Texture2D* white = nullptr;
    Texture2D* black = nullptr;
    Texture2D* randomRotation = nullptr;
    Texture2D* red = nullptr;
    Texture2D* grey = nullptr;
    Texture2D* linearGrey = nullptr;
    Texture2D* grayscaleRamp = nullptr;
    Texture2D* halo = nullptr;
    Texture2D* attenuation = nullptr;
    Texture2D* defaultTexture = nullptr;
    Texture2D* ditherMask = nullptr;
    Texture2D* ditherMask2D = nullptr;
    Texture2D* nhxRoughness = nullptr;
    Cubemap* blackCube = nullptr;
    Cubemap* defaultCube = nullptr;
    Texture3D* default3D = nullptr;
    Texture2DArray* default2DArray = nullptr;
    CubemapArray* defaultCubeArray = nullptr;
    Texture3D* ditherMask3D = nullptr;
};
GeneratedSet g_Set;

// The records texture properties fall back to, by dimension, plus the
// multisampled records of dimensions 2 and 5.
ShaderTextureProperty MakeEmptyTexEnv() { return ShaderTextureProperty{0, 0, kShaderTexDimAny, 0, 0, -1}; }
struct DefaultTexEnvs
{
    ShaderTextureProperty byDimension[7];
    ShaderTextureProperty multisampled2D;
    ShaderTextureProperty multisampled2DArray;
    DefaultTexEnvs()
    {
        for (ShaderTextureProperty& p : byDimension)
            p = MakeEmptyTexEnv();
        multisampled2D = multisampled2DArray = MakeEmptyTexEnv();
    }
};
DefaultTexEnvs g_TexEnvs;

// Rewrites four fields and leaves the rest of the record as it was. A null texture gives ID 0 and
// dimension 0, whatever dimension was passed.
void AssignTexEnv(ShaderTextureProperty& record, const Texture* texture, int32_t dimension, bool multisampled)
{
    record.textureID = texture != nullptr ? texture->GetTextureID() : 0;
    record.dimension = texture != nullptr ? dimension : 0;
    record.textureExtra = 0;
    record.multisampled = multisampled ? 1 : 0;
}

// Seeded at program start with seed 0: a rebuilt set continues the sequence.
struct RotationRandom
{
    uint32_t x = 0, y = 1, z = 0x6C078966u, w = 0x714ACB3Fu;
    // One xorshift step over 128 bits of state: three words move down and the new w mixes the old
    // w with the old x. Four zero words would produce zeros for ever, so the start values must not
    // all be 0.
    uint32_t Next()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
};
// One build draws 256 numbers, one for each pixel of the 16 x 16 rotation texture. A call of
// NextRandomRotationPixel from elsewhere shifts what the next build gets.
RotationRandom g_Rotation;

// Maps -1..1 to 0..255, rounding by the added 0.5: -1 gives 0, 0 gives 128 and 1 gives 255. The
// clamp keeps values outside the range from wrapping in the byte cast.
uint8_t UnitToByte(float v)
{
    return uint8_t(int32_t(255.0f * std::clamp(0.5f * v + 0.5f, 0.0f, 1.0f) + 0.5f));
}

// Both formats have the same byte layout; they differ in whether a sampler decodes the colours
// from sRGB. Textures whose bytes are data, such as the normal map, ask for kFormatRGBA8 directly.
uint32_t ByColorSpace()
{
    return GetActiveColorSpace() == 1 ? kFormatRGBA8sRGB : kFormatRGBA8;
}

// pixel(out, x, y, width, height) writes one pixel of the format at `out`, for
// every pixel of level 0: pixels at the format's size, rows width pixels apart.
template<class PixelFunction>
void FillTexturePixels(Texture2D& texture, PixelFunction pixel)
{
    ImageReference level;
    if (!texture.GetWritableImageReference(0, 0, level))
        return;
    const int32_t width = texture.GetDataWidth(), height = texture.GetDataHeight();
    const int32_t bpp = int32_t(GetBytesFromTextureFormat(texture.GetFormat()));
    // Rows run in order with x fastest. This matters for the random rotations, whose pixel
    // function ignores its position and draws the next number.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixel(level.GetRowPtr(y) + x * bpp, x, y, width, height);
}

template<class PixelFunction>
Texture2D* BuildGeneratedTexture(const char* name, int32_t width, int32_t height, uint32_t graphicsFormat, bool mipChain,
    int32_t hideFlags, PixelFunction pixel)
{
    // If the storage cannot be created, the caller still gets a non-null texture, but one with
    // neither name nor pixels, so the WrapClamp and FilterPoint calls after a build have an object
    // to work on.
    Texture2D* texture = CreateTexture2DFromCode(kInstantiateOrCreateFromCodeAwakeFromLoad, kMemBaseObject);
    texture->SetHideFlags(hideFlags);
    const int32_t format = int32_t(GraphicsFormatToTextureFormat(graphicsFormat));
    if (!texture->CreatePixelStorage(width, height, format, mipChain ? Texture2D::kMipChain : 0u, 1, 0))
        return texture;
    texture->SetStoredColorSpaceNoApply(IsSRGBFormat(graphicsFormat) ? 1 : 0);
    texture->SetName(name);
    texture->GetSettings().m_Aniso = 0;
    FillTexturePixels(*texture, pixel);
    // The pixel function fills level 0 alone; when a mip chain is asked for, the lower levels are
    // derived from it here.
    if (mipChain)
        texture->RegenerateMipsAndUpload();
    else
        texture->UploadAsIs();
    return texture;
}

// Captures the bytes by value, so the returned function stays valid after Solid returns. It needs
// a format of four bytes a pixel.
auto Solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return [=](uint8_t* p, int32_t, int32_t, int32_t, int32_t) {
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    };
}

// Makes lookups past an end read the edge texel. With wrapping, the dark end of the attenuation
// row would blend into its bright start.
void WrapClamp(Texture2D* texture)
{
    TextureSettings& s = texture->GetSettings();
    s.m_WrapU = s.m_WrapV = s.m_WrapW = kTexWrapClamp;
    texture->ApplySettings();
}

void FilterPoint(Texture2D* texture)
{
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->GetSettings().m_Aniso = 0;
    texture->ApplySettings();
}

// The tail of the curve is small, so 16 bits are preferred: at t = 0.82 it is about 0.023, which
// is 6 steps of 255 but 1524 steps of 65535.
uint32_t AttenuationFormat()
{
    return GetGraphicsCaps().IsFormatSupported(kFormatR16, 0, 0) ? kFormatR16 : kFormatR8;
}

Texture2D* BuildAttenuation(uint32_t format)
{
    switch (format)
    {
        case kFormatR16:
            return BuildGeneratedTexture("SedgeAttenuation", 1024, 1, format, false, kHideGenerated, [](uint8_t* p, int32_t x, int32_t, int32_t w, int32_t) {
                const uint16_t v = uint16_t(int32_t(AttenuationTexel(x, w) * 65535.0f + 0.5f));
                std::memcpy(p, &v, 2);
            });
        case kFormatR16Half:
        case kFormatRGBA16Half:
            return BuildGeneratedTexture("SedgeAttenuation", 1024, 1, format, false, kHideGenerated, [format](uint8_t* p, int32_t x, int32_t, int32_t w, int32_t) {
                const uint16_t h = FloatToHalf(AttenuationTexel(x, w));
                // Writes one half for the single-channel format, or the same half to all four
                // channels.
                for (int i = 0; i < (format == kFormatR16Half ? 1 : 4); ++i)
                    std::memcpy(p + 2 * i, &h, 2);
            });
        case kFormatR8:
        case kFormatAlpha8:
            return BuildGeneratedTexture("SedgeAttenuation", 1024, 1, format, false, kHideGenerated, [](uint8_t* p, int32_t x, int32_t, int32_t w, int32_t) {
                p[0] = uint8_t(int32_t(AttenuationTexel(x, w) * 255.0f + 0.5f));
            });
        default:
            WarningStringMsg("TextureFormat %d is not supported as attenuation texture, falling back to Alpha8", int(format));
            // The recursion ends after one step, because kFormatAlpha8 has a case of its own
            // above.
            return BuildAttenuation(kFormatAlpha8);
    }
}

Cubemap* BuildSolidCubemap(const char* name, uint32_t graphicsFormat, ColorRGBA32 color)
{
    Cubemap* cube = Object::Produce<Cubemap>(0, kMemBaseObject, kCreateObjectDefault);
    cube->Reset();
    cube->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    cube->SetHideFlags(kHideDefault);
    if (!cube->InitTexture(1, 1, graphicsFormat, 0, -1))
        return cube;
    cube->SetName(name);
    cube->GetSettings().m_Aniso = 0;
    for (int32_t face = 0; face < 6; ++face)
    {
        ImageReference level;
        if (cube->GetWritableImageReference(face, 0, level))
            level.ClearImage(color);
    }
    cube->UploadAsIs();
    return cube;
}

// A layered texture of 1 x 1 texels (per layer) in the grey of the defaults.
template<class T>
T* BuildLayeredDefault(const char* name, uint32_t graphicsFormat, int32_t width, int32_t height, int32_t depth,
    const uint8_t* pixels)
{
    T* texture = Object::Produce<T>(0, kMemBaseObject, kCreateObjectDefault);
    texture->Reset();
    texture->SetHideFlags(kHideDefault);
    if (!texture->InitTexture(width, height, depth, graphicsFormat, 0, -1))
        return texture;
    texture->SetName(name);
    texture->GetSettings().m_Aniso = 0;
    // Copies as many bytes as the texture holds, so the caller's array must be that long: 4 bytes
    // for one RGBA8 texel, 24 for six faces, 256 for the 4 x 4 x 16 dither mask.
    std::memcpy(texture->GetWritablePixelData(), pixels, texture->GetDataSize());
    texture->UploadTexture();
    return texture;
}

// Builds what the device supports and leaves the other pointers null; the fallback record of such
// a dimension then gets ID 0.
void BuildLayeredDefaults(uint32_t byColorSpace)
{
    const uint8_t grey[4] = {128, 128, 128, 128};
    g_Set.blackCube = BuildSolidCubemap("SedgeBlackCube", byColorSpace, ColorRGBA32(0, 0, 0, 0));
    if (GetGraphicsCaps().supports3DTextures)
        g_Set.default3D = BuildLayeredDefault<Texture3D>("SedgeDefault3D", byColorSpace, 1, 1, 1, grey);
    if (GetGraphicsCaps().Supports2DArrayTextures())
        g_Set.default2DArray = BuildLayeredDefault<Texture2DArray>("SedgeDefault2DArray", byColorSpace, 1, 1, 1, grey);
    if (GetGraphicsCaps().SupportsCubeArrayTextures())
    {
        // One cube: the grey texel on each of its six faces.
        uint8_t faces[6 * 4];
        std::memset(faces, 128, sizeof(faces));
        g_Set.defaultCubeArray = BuildLayeredDefault<CubemapArray>("SedgeDefaultCubeArray", byColorSpace, 1, 1, 1, faces);
    }
    g_Set.defaultCube = BuildSolidCubemap("SedgeDefaultCube", byColorSpace, ColorRGBA32(128, 128, 128, 128));
}

void BuildDitherMaskTextures()
{
    g_Set.ditherMask = BuildGeneratedTexture("SedgeDitherMask", 4, 4, kFormatAlpha8, false, kHideDefault,
        [](uint8_t* p, int32_t x, int32_t y, int32_t, int32_t) { p[0] = DitherMaskPixel(4 * y + x); });
    FilterPoint(g_Set.ditherMask);
    // Sixteen 4 x 4 levels stacked along y: y / 4 picks the level and y % 4 the row in it. Pixel
    // (1, 9) is level 2, k = 4 * 1 + 1 = 5.
    g_Set.ditherMask2D = BuildGeneratedTexture("SedgeDitherMask2D", 4, 64, kFormatAlpha8, false, kHideDefault,
        [](uint8_t* p, int32_t x, int32_t y, int32_t, int32_t) { p[0] = DitherMaskLevelPixel(y / 4, 4 * (y % 4) + x); });
    FilterPoint(g_Set.ditherMask2D);
    if (GetGraphicsCaps().supports3DTextures)
    {
        // Depth slice s is level s of the stacked 2D mask.
        uint8_t slices[256];
        for (int32_t i = 0; i < 256; ++i)
            slices[i] = DitherMaskLevelPixel(i / 16, i % 16);
        g_Set.ditherMask3D = BuildLayeredDefault<Texture3D>("SedgeDitherMask3D", kFormatAlpha8, 4, 4, 16, slices);
        g_Set.ditherMask3D->GetSettings().m_FilterMode = kTexFilterNearest;
        g_Set.ditherMask3D->UploadTexture();
    }
}
} // namespace

// Falls off with the squared distance from the centre; the min holds the corners at 0. The
// half-texel shift makes opposite pixels equal. At 64 x 64, pixel (32, 32) has u = v = 0.5 / 32
// and gives 255, while pixel (0, 0) has a squared sum of about 1.94 and gives 0. Width and height
// must be at least 2, as their halves are divisors.
uint8_t HaloPixel(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int32_t hw = width / 2, hh = height / 2;
    const float u = (float(x - hw) + 0.5f) / float(hw), v = (float(y - hh) + 0.5f) / float(hh);
    return uint8_t(int32_t(255.0f * (1.0f - std::min(u * u + v * v, 1.0f)) + 0.5f));
}

// Up to 0.64 the curve is 1 / (1 + 25t); from there a linear factor falls from 1 to 0, without
// which the value would jump from 1 / 26 to 0 at the end. Expects t >= 0, since the denominator
// reaches 0 at t = -0.04.
float LightAttenuation(float t)
{
    if (t > 1.0f)
        return 0.0f;
    const float a = 1.0f / (1.0f + 25.0f * t);
    return t < 0.64f ? a : a * (1.0f - (t - 0.64f) / 0.36f);
}

// Texel x stands for t = x / width, so the row does not reach t = 1 by itself: the last of 1024
// texels would round to 7 in 16 bits. Forcing it to 0 makes clamped lookups beyond the range give
// no light.
float AttenuationTexel(int32_t x, int32_t width)
{
    return x >= width - 1 ? 0.0f : LightAttenuation(float(x) / float(width));
}

// Encodes a random rotation as the matrix c, -s, s, c. Angle 0 gives the bytes 255, 128, 128, 255.
void NextRandomRotationPixel(uint8_t out[4])
{
    float f;
    // Read as a float, these bits are slightly more than 2^-23, so the 23 random bits times this
    // value span 0 to 1 and the angle spans a full turn.
    const uint32_t bits = 0x34000001u;
    std::memcpy(&f, &bits, 4);
    const float angle = float(g_Rotation.Next() & 0x7FFFFFu) * f * 6.2831855f;
    const float s = std::sin(angle), c = std::cos(angle);
    out[0] = UnitToByte(c);
    out[1] = UnitToByte(-s);
    out[2] = UnitToByte(s);
    out[3] = out[0];
}

// x gives n as a fourth root, so about half of the columns lie above n = 0.84; y gives r, from 0
// to just under 1. The exponent p follows from r: in the millions for row 0, about 1.1 for row 63
// of 64.
float NHxRoughness(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const float n = std::pow(float(x) / float(width - 1), 0.25f);
    const float r = float(y) / (float(height) - 0.5f);
    // At r = 0 the argument is 0.998, so the logarithm is not 0 and the division is defined. The
    // result is negative; squaring it for p removes the sign.
    const float l = 10.0f / std::log2(0.968f * (1.0f - r) + 0.03f);
    const float p = 0.25f * l * l;
    float v = std::clamp(std::pow(n, p) * ((p + 2.0f) / 6.2831855f) / 445.72195f, 0.0f, 1.0f);
    // Applies the sRGB curve in code, since the R16 and R8 formats of this texture are plain UNorm
    // and imply no encoding.
    if (v <= 0.0f)
        v = 0.0f;
    else if (v <= 0.0031308f)
        v *= 12.92f;
    else if (v < 1.0f)
        v = 1.055f * std::pow(v, 0.41666669f) - 0.055f;
    if (x >= width - 1 || r <= 0.05f)
        v *= r / 0.05f;
    return v;
}

uint8_t DitherMaskPixel(int32_t k)
{
    return uint8_t(16 * kDither[k & 15]);
}

// Levels 0 to 7 light as many pixels as their number; from 8 on, the test takes the upper
// thresholds and lights level + 1. Level 7 has 7 lit pixels, level 8 has 9 and level 15 all 16.
uint8_t DitherMaskLevelPixel(int32_t level, int32_t k)
{
    const int32_t b = kDither[k & 15];
    return (level < 8 ? b < level : b >= 15 - level) ? 255 : 0;
}

void BuildGeneratedTextures()
{
    // Resets the earlier set without destroying its textures. The flag has to be raised
    // afterwards, as the reset puts it back to false.
    if (g_Set.built)
        ClearGeneratedTextures();
    g_Set.built = true;
    const uint32_t byColorSpace = ByColorSpace();
    g_Set.normalMap = BuildGeneratedTexture("SedgeNormalMap", 4, 4, kFormatRGBA8, false, kHideGenerated, Solid(127, 127, 255, 255));
    g_Set.white = BuildGeneratedTexture("SedgeWhite", 4, 4, byColorSpace, false, kHideGenerated, Solid(255, 255, 255, 255));
    g_Set.black = BuildGeneratedTexture("SedgeBlack", 4, 4, byColorSpace, false, kHideGenerated, Solid(0, 0, 0, 0));
    g_Set.randomRotation = BuildGeneratedTexture("SedgeRandomRotation", 16, 16, kFormatRGBA8, false, kHideGenerated,
        [](uint8_t* p, int32_t, int32_t, int32_t, int32_t) { NextRandomRotationPixel(p); });
    g_Set.red = BuildGeneratedTexture("SedgeRed", 4, 4, byColorSpace, true, kHideGenerated, Solid(255, 0, 0, 0));
    g_Set.grey = BuildGeneratedTexture("SedgeGrey", 4, 4, byColorSpace, false, kHideGenerated, Solid(127, 127, 127, 127));
    // Same bytes as SedgeGrey, but in the plain format whatever the colour space. Where SedgeGrey
    // is sRGB, its 127 samples as about 0.21; here it stays at about 0.50.
    g_Set.linearGrey = BuildGeneratedTexture("SedgeLinearGrey", 4, 4, kFormatRGBA8, false, kHideGenerated, Solid(127, 127, 127, 127));
    g_Set.grayscaleRamp = BuildGeneratedTexture("SedgeGrayscaleRamp", 256, 2, kFormatRGBA8, false, kHideGenerated,
        [](uint8_t* p, int32_t x, int32_t, int32_t, int32_t) { std::memset(p, x, 4); });
    WrapClamp(g_Set.grayscaleRamp);
    g_Set.halo = BuildGeneratedTexture("SedgeHalo", 64, 64, kFormatAlpha8, false, kHideGenerated,
        [](uint8_t* p, int32_t x, int32_t y, int32_t w, int32_t h) { p[0] = HaloPixel(x, y, w, h); });
    WrapClamp(g_Set.halo);
    g_Set.attenuation = BuildAttenuation(AttenuationFormat());
    WrapClamp(g_Set.attenuation);
    g_Set.defaultTexture = BuildGeneratedTexture("SedgeDefault2D", 16, 16, byColorSpace, false, kHideGenerated, Solid(128, 128, 128, 128));
    BuildLayeredDefaults(byColorSpace);
    BuildDitherMaskTextures();
    const bool r16 = GetGraphicsCaps().IsFormatSupported(kFormatR16, 0, 0);
    g_Set.nhxRoughness = BuildGeneratedTexture("SedgeNHxRoughness", 256, 64, r16 ? kFormatR16 : kFormatR8, false, kHideGenerated,
        [r16](uint8_t* p, int32_t x, int32_t y, int32_t w, int32_t h) {
            const float v = NHxRoughness(x, y, w, h);
            if (r16)
            {
                const uint16_t value = uint16_t(int32_t(v * 65535.0f + 0.5f));
                std::memcpy(p, &value, 2);
            }
            else
                p[0] = uint8_t(int32_t(v * 255.0f + 0.5f));
        });
    WrapClamp(g_Set.nhxRoughness);

    // The records unbound texture properties fall back to.
    for (int32_t i = 0; i < 7; ++i)
    {
        const Texture* texture = GetDefaultTexture(i);
        if (i == kTexDimAny)
            texture = nullptr; // filled from the 2D entry below, as the last step
        AssignTexEnv(g_TexEnvs.byDimension[i], texture, i, false);
    }
    AssignTexEnv(g_TexEnvs.multisampled2D, GetDefaultTexture(kTexDim2D), kTexDim2D, true);
    AssignTexEnv(g_TexEnvs.multisampled2DArray, GetDefaultTexture(kTexDim2DArray), kTexDim2DArray, true);
    AssignTexEnv(g_TexEnvs.byDimension[kTexDimAny], GetDefaultTexture(kTexDim2D), kTexDimAny, false);
    if (HasMainGfxDevice())
        SetBuiltinTextureProperties(MainGfxDevice());
    // Settings made before the build (a start-up after everything was unloaded)
    // bind the new textures.
    if (RenderSettings* settings = GetRenderSettings())
        settings->ApplyGeneratedTextures();
}

void DestroyGeneratedTextures()
{
    // The set is copied and cleared before a texture is destroyed, so meanwhile the getters return
    // null and the fallback records do not hold the ID of a deleted texture.
    const GeneratedSet set = g_Set;
    ClearGeneratedTextures();
    for (Texture* t : std::initializer_list<Texture*>{set.normalMap, set.white, set.black, set.randomRotation, set.red,
             set.grey, set.linearGrey, set.grayscaleRamp, set.halo, set.attenuation, set.defaultTexture, set.ditherMask,
             set.ditherMask2D, set.nhxRoughness, set.blackCube, set.defaultCube, set.default3D, set.default2DArray,
             set.defaultCubeArray, set.ditherMask3D})
        if (t != nullptr)
            DestroyObjectImmediate(t);
}

// Touches these two globals alone: IDs already copied into a device's built-in values stay there
// until SetBuiltinTextureProperties runs again.
void ClearGeneratedTextures()
{
    g_Set = GeneratedSet();
    g_TexEnvs = DefaultTexEnvs();
}

uint32_t GetBlackTextureID() { return g_Set.black != nullptr ? g_Set.black->GetTextureID() : 0; }
uint32_t GetBlackCubeTextureID() { return g_Set.blackCube != nullptr ? g_Set.blackCube->GetTextureID() : 0; }

uint32_t GetDefaultTextureID(int32_t dimension)
{
    const Texture* texture = GetDefaultTexture(dimension);
    return texture != nullptr ? texture->GetTextureID() : 0;
}

// The reference points into g_TexEnvs, so its content changes with the next build or clear.
// Dimensions out of range get a static empty record that outlives the call.
const ShaderTextureProperty& GetDefaultTexEnv(int32_t dimension, bool multisampled)
{
    if (multisampled)
        return dimension == kTexDim2DArray ? g_TexEnvs.multisampled2DArray : g_TexEnvs.multisampled2D;
    static const ShaderTextureProperty kNone = MakeEmptyTexEnv();
    return dimension >= 0 && dimension < 7 ? g_TexEnvs.byDimension[dimension] : kNone;
}

// Null is a regular answer: before a build, for an index outside 0 to 23, and for 19 on a device
// without 3D textures.
Texture* GetBuiltinTexture(int32_t builtinIndex)
{
    switch (builtinIndex)
    {
        case 0: case 14: return g_Set.white;
        case 1: case 11: case 12: case 13: case 15: case 16: case 17: return g_Set.black;
        case 2: return g_Set.red;
        case 3: case 4: return g_Set.grey;
        case 5: case 6: return g_Set.linearGrey;
        case 7: case 8: return g_Set.grayscaleRamp;
        case 9: return g_Set.normalMap;
        case 10: case 23: return g_Set.blackCube;
        case 18: return g_Set.ditherMask;
        case 19: return g_Set.ditherMask3D;
        case 20: return g_Set.ditherMask2D;
        case 21: return g_Set.randomRotation;
        case 22: return g_Set.nhxRoughness;
        default: return nullptr; // 24, 25 belong to reflection probes and light probe volumes
    }
}

uint32_t GetBuiltinTextureIDByName(const char* name)
{
    int index = -1;
    if (name == nullptr || !GetBuiltinTexturePropertyIndex(name, index))
        return 0;
    const Texture* texture = GetBuiltinTexture(index);
    return texture != nullptr ? texture->GetTextureID() : 0;
}

void SetBuiltinTextureProperties(GfxDevice& device)
{
    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
    for (int32_t i = 0; i < kBuiltinGeneratedTextureCount; ++i)
    {
        const Texture* texture = GetBuiltinTexture(i);
        ShaderTextureProperty record;
        static_assert(sizeof(record) == sizeof(BuiltinTextureValue), "built-in texture values are texture properties");
        // The value is copied out, patched and copied back whole, which preserves the fields that
        // AssignTexEnv does not set. The types are distinct, so bytes are copied instead of
        // casting a pointer, and this depends on their equal size.
        std::memcpy(static_cast<void*>(&record), static_cast<const void*>(&values.textures[i]), sizeof(record));
        AssignTexEnv(record, texture, texture != nullptr ? int32_t(texture->GetDimension()) : 0, false);
        values.dirty = 1;
        std::memcpy(static_cast<void*>(&values.textures[i]), static_cast<const void*>(&record), sizeof(record));
    }
}

Texture2D* GetWhiteTexture() { return g_Set.white; }
Texture2D* GetBlackTexture() { return g_Set.black; }
Texture2D* GetRedTexture() { return g_Set.red; }
Texture2D* GetGreyTexture() { return g_Set.grey; }
Texture2D* GetLinearGreyTexture() { return g_Set.linearGrey; }
Texture2D* GetGrayscaleRampTexture() { return g_Set.grayscaleRamp; }
Texture2D* GetNormalMapTexture() { return g_Set.normalMap; }
Texture2D* GetAttenuationTexture() { return g_Set.attenuation; }
Texture2D* GetHaloTexture() { return g_Set.halo; }
Texture2D* GetRandomRotationTexture() { return g_Set.randomRotation; }
Texture2D* GetDitherMaskTexture() { return g_Set.ditherMask; }
Texture2D* GetDitherMask2DTexture() { return g_Set.ditherMask2D; }
Texture2D* GetNHxRoughnessTexture() { return g_Set.nhxRoughness; }

Cubemap* GetBlackCubeTexture() { return g_Set.blackCube; }
Texture3D* GetDitherMask3DTexture() { return g_Set.ditherMask3D; }

// Answers kTexDimAny with the 2D texture, which is why the build loop has to override that entry.
Texture* GetDefaultTexture(int32_t dimension)
{
    switch (dimension)
    {
        case kTexDimAny:
        case kTexDim2D: return g_Set.defaultTexture;
        case kTexDim3D: return g_Set.default3D;
        case kTexDimCube: return g_Set.defaultCube;
        case kTexDim2DArray: return g_Set.default2DArray;
        case kTexDimCubeArray: return g_Set.defaultCubeArray;
        default: return nullptr;
    }
}
