#include "Runtime/Graphics/GraphicsHelper.h"

#include <algorithm>

#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
const int kClearPassCount = 8;

Shader* GetInternalClearShader()
{
    if (!BuiltinResourcesInstance().IsReady())
        return nullptr;
    return static_cast<Shader*>(BuiltinResourcesInstance().GetResource(Shader::GetTypeStatic(), "Internal-Clear.shader"));
}
}

namespace GraphicsHelper
{
bool ViewportCoversRenderTarget(GfxDevice& device)
{
    const RenderSurfaceBase* target = device.GetActiveRenderColorSurface(0);
    if (target == nullptr)
        return false;
    const RectInt viewport = device.GetViewport();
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
    if (sub.passes.size() != kClearPassCount)
        return;
    GfxDevice& device = MainGfxDevice();
    DeviceMatrixScope matrices(device);
    LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f);
    const ShaderSubProgram* variants[kProgramSlotCount] = {};
    const int channels = ApplyPassStates(device, sub.passes[flags & 7], 0, nullptr, context, context.keywords, variants,
        shader);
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
    if (device.GetSinglePassStereo() != 0)
    {
        ClearWithQuad(flags, color, context);
        return;
    }
    device.Clear(flags, color, depth, stencil);
}
}
