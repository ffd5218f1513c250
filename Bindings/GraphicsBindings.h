#pragma once
// The internal calls of SedgeEngine.GL (immediate primitives), SedgeEngine.Graphics
// (render-target binding) and SedgeEngine.RenderTexture (creation, sizes and formats,
// descriptor, temporaries, activation, buffers), and the checks that turn a script RenderBuffer back into a surface.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

struct RenderSurfaceBase;

// The script value type RenderBuffer: the owning render texture's instance ID (0
// for the screen) and the surface it named when it was made.
struct ScriptRenderBuffer
{
    int32_t renderTextureInstanceID;
    RenderSurfaceBase* surface;
};

// The record Graphics.DrawTexture hands to Internal_DrawTexture by reference;
// the call reads it and leaves it as it was.
struct ScriptDrawTextureArguments
{
    Rectf screenRect;
    Rectf sourceRect;
    int32_t leftBorder;
    int32_t rightBorder;
    int32_t topBorder;
    int32_t bottomBorder;
    ColorRGBAf color;
    Vector4f borderWidths;
    Vector4f cornerRadiuses;
    int32_t pass;
    ScriptingObjectPtr texture;
    ScriptingObjectPtr material;
};

// One colour channel as 8 bits: clamped to 0-1 (NaN as 0), times 255, plus 0.5, truncated.
uint8_t DrawTextureChannelToByte(float value);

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
