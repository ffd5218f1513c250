#include "Runtime/Camera/SkyboxProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Graphics/TextureFormat.h"

void ConvertEnvironmentFace(const SkyboxCaptureContext& context, const ImageReference& image, int32_t face,
                            bool gammaEncoded)
{
    const int32_t format = image.GetFormat();
    const int32_t size = image.GetWidth();
    if ((format != kTexFormatARGB32 && format != kTexFormatARGBFloat) || context.destination == nullptr ||
        image.GetImageData() == nullptr || size <= 0 || image.GetHeight() != size || face < 0 || face > 5)
        return;
    float* out = context.destination + size_t(face) * size_t(size) * size_t(size) * 4;
    for (int32_t y = 0; y < size; ++y)
    {
        const uint8_t* row = image.GetRowPtr(y);
        for (int32_t x = 0; x < size; ++x, out += 4)
        {
            float argb[4];
            if (format == kTexFormatARGB32)
                for (int c = 0; c < 4; ++c)
                    argb[c] = float(row[size_t(x) * 4 + size_t(c)]) / 255.0f;
            else
                std::memcpy(argb, row + size_t(x) * 16, 16);
            for (int c = 0; c < 3; ++c)
            {
                const float channel = argb[c + 1];
                const float v = (gammaEncoded ? channel : LinearToGammaSpaceChannel(channel)) * context.intensity;
                out[c] = GammaToLinearSpaceChannel(v);
            }
            out[3] = 1.0f;
        }
    }
}

bool FillEnvironmentFlat(const ColorRGBAf& colour, int32_t size, float* destination)
{
    const float linear[4] = {GammaToLinearSpaceChannel(colour.r), GammaToLinearSpaceChannel(colour.g),
                             GammaToLinearSpaceChannel(colour.b), colour.a};
    const size_t texels = size > 0 ? size_t(6) * size_t(size) * size_t(size) : 0;
    for (size_t i = 0; i < texels; ++i)
        std::copy(linear, linear + 4, destination + i * 4);
    return true;
}

namespace
{
uint8_t ToByte(float channel)
{
    return uint8_t(std::clamp(channel, 0.0f, 1.0f) * 255.0f + 0.5f);
}
}

bool ProcessSkybox(int32_t size, float* destination)
{
    const RenderSettings* settings = GetRenderSettings();
    if (destination == nullptr || settings == nullptr || size < 0)
        return false;
    if (settings->m_AmbientMode == RenderSettings::kAmbientTrilight)
    {
        const ColorRGBAf faces[6] = {settings->m_AmbientEquatorColor, settings->m_AmbientEquatorColor,
                                     settings->m_AmbientSkyColor,     settings->m_AmbientGroundColor,
                                     settings->m_AmbientEquatorColor, settings->m_AmbientEquatorColor};
        Image image(size, size, kTexFormatARGB32);
        SkyboxCaptureContext context;
        context.destination = destination;
        context.intensity = 1.0f;
        for (int32_t face = 0; face < 6; ++face)
        {
            const uint8_t argb[4] = {ToByte(faces[face].a), ToByte(faces[face].r), ToByte(faces[face].g),
                                     ToByte(faces[face].b)};
            for (int32_t y = 0; y < size; ++y)
                for (int32_t x = 0; x < size; ++x)
                    std::memcpy(image.GetRowPtr(y) + size_t(x) * 4, argb, 4);
            ConvertEnvironmentFace(context, image, face, true);
        }
        return true;
    }
    // A skybox is not captured on the GPU in this build: its scene is lit by the ambient sky colour.
    return FillEnvironmentFlat(settings->m_AmbientSkyColor, size, destination);
}
