#pragma once
// Small services the sprite, particle, mesh and device code share: whether the
// frame buffer's depth may stay in tile memory, the sprite-mask stencil states,
// vertex colours in the active colour space, the resizing of sprite tiling
// meshes and barycentric weights on a triangle.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class GfxDevice;
class SharedMeshData;
struct DeviceStencilState;

// The player setting framebufferDepthMemorylessMode.
enum FramebufferDepthMemorylessMode : int32_t
{
    kMemorylessDepthNever = 0,
    kMemorylessDepthForced = 1,
    kMemorylessDepthAutomatic = 2,
};

// Mode 1, or mode 2 with the given automatic flag set. The platform layer also
// requires that the device supports memoryless surfaces.
bool ShouldUseMemorylessDepth(bool automaticFlag);
// The same with the stored automatic flag.
bool ShouldUseMemorylessDepth();
bool IsMemorylessDepthForced();
// True at start-up; cleared by a device that had to grab a memoryless frame
// buffer, set again whenever a scene unloads.
bool GetAutomaticMemorylessFlag();
void SetAutomaticMemorylessFlag(bool value);

// Kinds of a renderer's sprite-mask interaction.
enum SpriteMaskInteraction : int32_t
{
    kSpriteMaskInteractionNone = 0,
    kSpriteMaskInteractionVisibleInside = 1,
    kSpriteMaskInteractionVisibleOutside = 2,
};
// The device's cached stencil state for the kind; null for any other kind
// (without asking the device).
const DeviceStencilState* CreateMaskInteractionStencilState(GfxDevice& device, int32_t kind);
// Masks write values of at least 1, so the states compare against 1.
void ApplyMaskInteractionStencilState(GfxDevice& device, const DeviceStencilState* state);

// Gamma to linear for one channel (alpha is never converted).
float GammaToLinearSpaceChannel(float value);
// And back: the sRGB curve, 1 at 1 and a 2.2 root above it.
float LinearToGammaSpaceChannel(float value);
// Converted to linear when the project renders in linear space, then packed.
ColorRGBA32 ColorToActiveColorSpace32(const ColorRGBAf& color);

// Exactly the position and first texture-coordinate channels (mask 0x11) for
// `vertexCount` vertices, in the default formats; kept data stays in place.
void ResizeTilingVertices(SharedMeshData& mesh, uint32_t vertexCount);
// A 16-bit index buffer of `indexCount` indices.
void ResizeTilingIndices(SharedMeshData& mesh, uint32_t indexCount);

// Weights (wA, wB, wC) with P = wA A + wB B + wC C, computed in the coordinate
// plane that drops the axis of the triangle normal's largest component.
Vector3f TriangleBarycentricCoordinates(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p);
