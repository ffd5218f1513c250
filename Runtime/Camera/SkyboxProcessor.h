#pragma once
// The environment the GI solver lights the scene from: six square faces of
// linear RGBA float texels (+X, -X, +Y, -Y, +Z, -Z, each face row by row),
// filled from the scene's ambient settings.
#include <cstdint>

#include "Runtime/Math/Color.h"

class ImageReference;

struct SkyboxCaptureContext
{
    float* destination = nullptr;
    float intensity = 1.0f;
};

// Fills size x size texels per face from the render settings; false for a null
// destination or without render settings.
bool ProcessSkybox(int32_t size, float* destination);
// One face from an ARGB32 or four-float ARGB image of size x size texels into
// the context's destination (other formats leave the face alone): the colour,
// gamma encoded (or made so), times the intensity, back to linear; alpha 1.
void ConvertEnvironmentFace(const SkyboxCaptureContext& context, const ImageReference& image, int32_t face,
                            bool gammaEncoded);
// The colour made linear (alpha kept) in every texel of the six faces.
bool FillEnvironmentFlat(const ColorRGBAf& colour, int32_t size, float* destination);
