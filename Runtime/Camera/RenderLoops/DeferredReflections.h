#pragma once
// Reflections of the deferred shading path: the scene's default reflection over
// every G-buffer pixel, then each reflection probe over its box (lower
// importance first, later probes blending over earlier ones), into a target of
// their own that is then added to the light buffer.
#include <cstdint>

#include "Runtime/Math/Vector3.h"

class Material;
struct RenderSurfaceBase;
class RenderTexture;
class CameraStackRenderingState;
struct CameraRenderContext;
struct ShaderPassContext;

// Whether probe a draws before probe b: lower importance first; at equal
// importance the one whose box half-size is longer first.
bool CompareReflectionProbes(int32_t importanceA, const Vector3f& halfSizeA, int32_t importanceB,
    const Vector3f& halfSizeB);

// The reflections target's colour format: the camera target's choice without
// the deferred restriction (HDR formats when `hdr`, else 10-bit ones when
// renderable, else the device default).
uint32_t GetDeferredReflectionsFormat(bool hdr);

// Draws the reflections with pass 0 of `material` into the camera stack's
// "Deferred Reflections" texture over `depth` (the G-buffer's depth and
// stencil). Null when the texture cannot be made.
RenderTexture* RenderDeferredReflections(CameraRenderContext& context, CameraStackRenderingState& stack,
    RenderSurfaceBase* depth, bool hdr, Material& material, ShaderPassContext& passContext);

// Adds the reflections to the light buffer with pass 1 of `material`: added to
// an HDR light buffer, multiplied into the encoded one otherwise.
void AddReflectionsToLightBuffer(CameraRenderContext& context, RenderTexture* reflections, RenderTexture* lightTarget,
    RenderSurfaceBase* depth, bool hdr, Material& material, ShaderPassContext& passContext);
