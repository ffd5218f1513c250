/*
 * Clears render targets, draws textured quads and binds render targets on a graphics device. A
 * clear goes straight to the device when the viewport spans the whole active target and
 * single-pass stereo is off; otherwise it is drawn as a quad with a built-in shader. A blit takes
 * two steps that share the device's dynamic vertex buffer: the quad is filled first, then drawn.
 * Binding copies the load and store actions held on the surfaces into a setup, corrects those of
 * memoryless surfaces and hands the setup to the device.
 */
#include "Runtime/Graphics/GraphicsHelper.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// One shader pass for each combination of the three low clear flag bits, 2 x 2 x 2 = 8.
const int kClearPassCount = 8;

// Position and first texture coordinate.
StaticVertexFormat s_BlitVertexFormat((1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0));
struct BlitVertex
{
    float x, y, z;
    float u, v;
};
// Five 4-byte floats without padding. This size is also the vertex stride requested from the
// dynamic buffer, so it must agree with s_BlitVertexFormat.
static_assert(sizeof(BlitVertex) == 20, "blit vertex layout");

// Memoryless surfaces are made with this flag (they start without contents).
const uint32_t kSurfaceMemorylessFlag = kSurfaceCreateStartDontCare;

Shader* GetInternalClearShader()
{
    // Before the built-in resources are ready the result is null, and ClearWithQuad then draws
    // nothing.
    if (!BuiltinResourcesInstance().IsReady())
        return nullptr;
    return static_cast<Shader*>(BuiltinResourcesInstance().GetResource(Shader::GetTypeStatic(), "Internal-Clear.shader"));
}
}

namespace GraphicsHelper
{
bool ViewportCoversRenderTarget(GfxDevice& device)
{
    // Without a colour surface in slot 0 there is no size to compare, so the answer is false and
    // Clear takes the quad path.
    const RenderSurfaceBase* target = device.GetActiveRenderColorSurface(0);
    if (target == nullptr)
        return false;
    const RectInt viewport = device.GetViewport();
    // A negative level counts as level 0, which keeps the shifts below valid. A 1024x4 target at
    // level 3 gives 128x1, since 4 >> 3 is 0 and is raised to 1.
    const int32_t mip = std::max(device.GetActiveMipLevel(), 0);
    const int32_t width = std::max(1, int32_t(target->width) >> mip);
    const int32_t height = std::max(1, int32_t(target->height) >> mip);
    return viewport.x == 0 && viewport.y == 0 && viewport.width == width && viewport.height == height;
}

void ClearWithQuad(uint32_t flags, const float color[4], ShaderPassContext& context)
{
    Shader* shader = GetInternalClearShader();
    ShaderImpl* impl = shader != nullptr ? shader->GetShaderImpl() : nullptr;
    if (impl == nullptr || impl->activeSubShaderIndex < 0 || size_t(impl->activeSubShaderIndex) >= impl->subShaders.size())
        return;
    SubShader& sub = impl->subShaders[size_t(impl->activeSubShaderIndex)];
    // The mask in flags & 7 yields 0 to 7, so exactly eight passes keep the index in range. Flags
    // of 5 select pass 5.
    if (sub.passes.size() != kClearPassCount)
        return;
    GfxDevice& device = MainGfxDevice();
    DeviceMatrixScope matrices(device);
    LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f);
    const ShaderSubProgram* variants[kProgramSlotCount] = {};
    // Must run before ImmediateBegin, which needs the vertex channels returned here.
    const int channels = ApplyPass(device, sub.passes[flags & 7], 0, nullptr, context, context.keywords, variants,
        shader);
    // Wireframe would draw just the quad's edges, so it is switched off for the draw and the
    // previous state is put back afterwards.
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(false);
    device.ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
    device.ImmediateColor(color[0], color[1], color[2], color[3]);
    device.ImmediateVertex(0.0f, 0.0f, -100.0f);
    device.ImmediateVertex(0.0f, 1.0f, -100.0f);
    device.ImmediateVertex(1.0f, 1.0f, -100.0f);
    device.ImmediateVertex(1.0f, 0.0f, -100.0f);
    device.ImmediateEnd();
    device.SetWireframe(wireframe);
}

void Clear(uint32_t flags, const float color[4], float depth, int32_t stencil, ShaderPassContext& context)
{
    GfxDevice& device = MainGfxDevice();
    if (!ViewportCoversRenderTarget(device))
    {
        ClearWithQuad(flags, color, context);
        return;
    }
    // Under single-pass stereo the quad is used even when the viewport covers the whole target.
    if (device.GetSinglePassStereo() != 0)
    {
        ClearWithQuad(flags, color, context);
        return;
    }
    device.Clear(flags, color, depth, stencil);
}

// Writes the four corners of a unit quad into the dynamic buffer; DrawBlitQuad then draws them. On
// false nothing was written, so there is no chunk to draw.
bool FillBlitQuad(GfxDevice& device, bool flipVertically, const Rectf& uv)
{
    // With uv.y 0.25 and height 0.5 the lower corners get v 0.25 and the upper ones 0.75; flipping
    // exchanges the two values.
    float vLow = uv.y, vHigh = uv.y + uv.height;
    if (flipVertically)
        std::swap(vLow, vHigh);
    DynamicVBO& vbo = device.GetOrCreateDynamicVBO();
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!vbo.GetChunkIndexed(sizeof(BlitVertex), 4, 0, kPrimitiveQuads, &vertices, &indices) || vertices == nullptr)
        return false;
    const BlitVertex quad[4] = {
        {0.0f, 0.0f, 0.1f, uv.x, vLow},
        {0.0f, 1.0f, 0.1f, uv.x, vHigh},
        {1.0f, 1.0f, 0.1f, uv.x + uv.width, vHigh},
        {1.0f, 0.0f, 0.1f, uv.x + uv.width, vLow},
    };
    std::memcpy(vertices, quad, sizeof(quad));
    vbo.ReleaseChunk(4, 0);
    return true;
}

// Draws the chunk most recently released to the dynamic buffer, so call it right after a
// successful FillBlitQuad, before other code fills the same buffer.
void DrawBlitQuad(GfxDevice& device, uint32_t channelMask)
{
    MeshVertexFormat* format = s_BlitVertexFormat.GetFormat();
    VertexDeclaration* declaration = format != nullptr ? format->GetVertexDeclaration(device, channelMask) : nullptr;
    device.GetOrCreateDynamicVBO().DrawChunk(declaration);
}

// Gives the width of the surface itself, not reduced for the active mip level, and 0 when no
// colour target is bound.
int32_t GetRenderTargetWidth(GfxDevice& device)
{
    const RenderSurfaceBase* target = device.GetActiveRenderColorSurface(0);
    return target != nullptr ? int32_t(target->width) : 0;
}

int32_t GetRenderTargetHeight(GfxDevice& device)
{
    const RenderSurfaceBase* target = device.GetActiveRenderColorSurface(0);
    return target != nullptr ? int32_t(target->height) : 0;
}

bool IsMemorylessSurface(const RenderSurfaceBase* surface)
{
    return surface != nullptr && (surface->flags & kSurfaceMemorylessFlag) != 0;
}

// Action 0 asks to keep contents, which a memoryless surface cannot do, so it becomes "don't care"
// with a warning. Changes are made in the setup; the surfaces keep their own values.
void ValidateMemorylessActions(RenderTargetSetup& setup)
{
    const uint32_t count = std::min<uint32_t>(setup.colorCount, kMaxSupportedRenderTargets);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!IsMemorylessSurface(setup.colorSurfaces[i]))
            continue;
        if (setup.colorLoadActions[i] == 0)
        {
            LogMessageOnce("Ignoring color surface load action as it is memoryless", kScriptingWarning);
            setup.colorLoadActions[i] = kLoadActionDontCare;
        }
        if (setup.colorStoreActions[i] == 0)
        {
            LogMessageOnce("Ignoring color surface store action as it is memoryless", kScriptingWarning);
            setup.colorStoreActions[i] = kStoreActionDontCare;
        }
    }
    if (IsMemorylessSurface(setup.depthSurface))
    {
        if (setup.depthLoadAction == 0)
        {
            LogMessageOnce("Ignoring depth surface load action as it is memoryless", kScriptingWarning);
            setup.depthLoadAction = kLoadActionDontCare;
        }
        if (setup.depthStoreAction == 0)
        {
            LogMessageOnce("Ignoring depth surface store action as it is memoryless", kScriptingWarning);
            setup.depthStoreAction = kStoreActionDontCare;
        }
    }
}

void SetRenderTargets(GfxDevice& device, int32_t colorCount, RenderSurfaceBase* const* colorSurfaces,
    RenderSurfaceBase* depthSurface, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice, uint32_t flags)
{
    RenderTargetSetup setup;
    // Clamping happens while the count is still signed: -1 becomes 0 instead of a huge unsigned
    // number, and a large count stops at the array size.
    setup.colorCount = uint32_t(std::clamp<int32_t>(colorCount, 0, kMaxSupportedRenderTargets));
    // Moves the requested actions from a surface into the setup and resets the surface to 0, so
    // the next binding starts from the default unless new actions are set.
    auto take = [](RenderSurfaceBase* surface, uint8_t& load, uint8_t& store) {
        load = surface->loadAction;
        store = surface->storeAction;
        // The request holds for one binding, except on memoryless surfaces.
        if (!IsMemorylessSurface(surface))
            surface->loadAction = surface->storeAction = 0;
    };
    for (uint32_t i = 0; i < setup.colorCount; ++i)
    {
        setup.colorSurfaces[i] = colorSurfaces[i];
        if (colorSurfaces[i] != nullptr)
            take(colorSurfaces[i], setup.colorLoadActions[i], setup.colorStoreActions[i]);
    }
    setup.depthSurface = depthSurface;
    if (depthSurface != nullptr)
        take(depthSurface, setup.depthLoadAction, setup.depthStoreAction);
    setup.mipLevel = mipLevel;
    setup.cubemapFace = cubeFace;
    setup.depthSlice = depthSlice;
    setup.flags = flags;
    // Has to follow the copying above, as it checks the actions in the setup, and precede the
    // device call that uses them.
    ValidateMemorylessActions(setup);
    device.SetRenderTargets(setup);
}
}
