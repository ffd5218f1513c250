#pragma once
// The internal calls of SedgeEngine.GL (immediate primitives), SedgeEngine.Graphics
// (render-target binding) and SedgeEngine.RenderTexture (creation, activation,
// buffers, depth), and the checks that turn a script RenderBuffer back into a surface.
#include <cstdint>

struct RenderSurfaceBase;

// The script value type RenderBuffer: the owning render texture's instance ID (0
// for the screen) and the surface it named when it was made.
struct ScriptRenderBuffer
{
    int32_t renderTextureInstanceID;
    RenderSurfaceBase* surface;
};

// The surface a script buffer names, only while it is still that render
// texture's colour or depth surface (or the device's back-buffer surface for the
// screen); null for a buffer whose texture or surface is gone.
RenderSurfaceBase* ResolveScriptRenderBuffer(const ScriptRenderBuffer& buffer);

// Binds the colour buffers (first 8) and the depth buffer after the checks;
// false with the exception's message in `error` when a check fails.
bool SetScriptRenderTargets(const ScriptRenderBuffer* colors, int32_t count, const ScriptRenderBuffer& depth,
    int32_t mipLevel, int32_t cubeFace, int32_t depthSlice, const char** error, int32_t* errorIndex);

void RegisterBindings_SedgeEngine_GL();
void RegisterBindings_SedgeEngine_Graphics();
void RegisterBindings_SedgeEngine_RenderTexture();
void RegisterBindings_SedgeEngine_Experimental_Rendering_GraphicsFormatUtility();
