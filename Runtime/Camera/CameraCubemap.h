#pragma once
// Cubemap rendering helpers and the cubemap filters of the reflection probes.
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class RenderTexture;
class Texture;

// The outcome of one convolution step. A failure (no textures, filter shaders
// missing) is told apart from both progress and completion.
enum ConvolveResult : int32_t
{
    kConvolveFailed = -1,
    kConvolveInProgress = 0,
    kConvolveDone = 1,
};

// The view matrix of cube face 0-5 (+X, -X, +Y, -Y, +Z, -Z) seen from a position.
Matrix4x4f CubemapFaceViewMatrix(int face, const Vector3f& position);

// Blends two cubemaps into every mip level of the destination ("Hidden/CubeBlend");
// false without the shader.
bool BlendCubemap(Texture* a, Texture* b, RenderTexture* destination, float t);
// One time slice of the specular convolution from source into destination
// ("Hidden/CubeCopy", "Hidden/CubeBlur").
ConvolveResult ConvolveCubemap(Texture* source, Texture* destination, uint32_t flags, int faceMask, int firstMip,
    int lastMip, bool finish);
// Forgets the cached filter materials (shutdown); they are not destroyed.
void ForgetCubemapFilterMaterials();
