#include "Bindings/GraphicsBindings.h"

#include <algorithm>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ImmediatePassState.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

namespace
{
const uint32_t kSurfaceMemoryless = 0x2000;
const int kMaxColorTargets = 8;
}

RenderSurfaceBase* ResolveScriptRenderBuffer(const ScriptRenderBuffer& buffer)
{
    if (buffer.surface == nullptr)
        return nullptr;
    if (buffer.renderTextureInstanceID == 0)
    {
        // The screen's surfaces belong to the device; anything else is stale.
        if (!HasMainGfxDevice())
            return nullptr;
        GfxDevice& device = MainGfxDevice();
        return buffer.surface == device.GetBackBufferColorSurface() || buffer.surface == device.GetBackBufferDepthSurface()
            ? buffer.surface : nullptr;
    }
    Object* object = Object::IDToPointer(buffer.renderTextureInstanceID);
    if (object == nullptr || !object->Is<RenderTexture>())
        return nullptr;
    const RenderTexture* texture = static_cast<RenderTexture*>(object);
    return buffer.surface == texture->GetColorSurface() || buffer.surface == texture->GetDepthSurface() ? buffer.surface
                                                                                                        : nullptr;
}

bool SetScriptRenderTargets(const ScriptRenderBuffer* colors, int32_t count, const ScriptRenderBuffer& depth,
    int32_t mipLevel, int32_t cubeFace, int32_t depthSlice, const char** error, int32_t* errorIndex)
{
    *errorIndex = -1;
    const int32_t n = std::min(count, int32_t(kMaxColorTargets));
    if (colors == nullptr || n <= 0)
    {
        *error = "Graphics.SetRenderTarget called with empty (or null) color RenderBuffer array.";
        return false;
    }
    RenderSurfaceBase* depthSurface = ResolveScriptRenderBuffer(depth);
    if (depthSurface == nullptr)
    {
        *error = "Graphics.SetRenderTarget called with bad depth RenderBuffer.";
        return false;
    }
    RenderSurfaceBase* colorSurfaces[kMaxColorTargets] = {};
    RenderTexture* owners[kMaxColorTargets] = {};
    for (int32_t i = 0; i < n; ++i)
    {
        RenderSurfaceBase* surface = ResolveScriptRenderBuffer(colors[i]);
        if (surface == nullptr)
        {
            *error = "Graphics.SetRenderTarget called with bad color RenderBuffer.";
            return false;
        }
        if (i > 0 && surface->isBackBuffer != colorSurfaces[0]->isBackBuffer)
        {
            *error = "Graphics.SetRenderTarget called with the color RenderBuffer array having both from-RT and "
                     "from-Screen RenderBuffers.";
            return false;
        }
        if (surface->isBackBuffer != depthSurface->isBackBuffer)
        {
            *error = surface->isBackBuffer
                ? "Graphics.SetRenderTarget called with color RenderBuffer from screen and depth RenderBuffer from RenderTexture"
                : "Graphics.SetRenderTarget called with depth RenderBuffer from screen and color RenderBuffer from RenderTexture";
            return false;
        }
        colorSurfaces[i] = surface;
        Object* owner = Object::IDToPointer(colors[i].renderTextureInstanceID);
        owners[i] = owner != nullptr && owner->Is<RenderTexture>() ? static_cast<RenderTexture*>(owner) : nullptr;
    }
    // The requested actions are used by this binding once.
    uint8_t loads[kMaxColorTargets] = {};
    uint8_t stores[kMaxColorTargets] = {};
    for (int32_t i = 0; i < n; ++i)
    {
        loads[i] = colorSurfaces[i]->loadAction;
        stores[i] = colorSurfaces[i]->storeAction;
        colorSurfaces[i]->loadAction = colorSurfaces[i]->storeAction = 0;
    }
    const uint8_t depthLoad = depthSurface->loadAction;
    const uint8_t depthStore = depthSurface->storeAction;
    depthSurface->loadAction = depthSurface->storeAction = 0;
    for (int32_t i = 0; i < n; ++i)
        if ((colorSurfaces[i]->flags & kSurfaceMemoryless) && (loads[i] == 0 || stores[i] == 0))
        {
            *error = "Memoryless color RenderBuffer with index %d can't be used with load/store action.";
            *errorIndex = i;
            return false;
        }
    if ((depthSurface->flags & kSurfaceMemoryless) && (depthLoad == 0 || depthStore == 0))
    {
        *error = "Memoryless depth RenderBuffer can't be used with load/store action.";
        return false;
    }
    // The device takes the actions from the surfaces when it binds them.
    for (int32_t i = 0; i < n; ++i)
    {
        colorSurfaces[i]->loadAction = loads[i];
        colorSurfaces[i]->storeAction = stores[i];
    }
    depthSurface->loadAction = depthLoad;
    depthSurface->storeAction = depthStore;
    RenderTexture::SetActive(n, colorSurfaces, depthSurface, owners, mipLevel, cubeFace, depthSlice, 0);
    for (int32_t i = 0; i < n; ++i)
        colorSurfaces[i]->loadAction = colorSurfaces[i]->storeAction = 0;
    depthSurface->loadAction = depthSurface->storeAction = 0;
    return true;
}

namespace
{
void RaiseTargetError(const char* error, int32_t index)
{
    if (index >= 0)
        RaiseArgumentException(error, index);
    RaiseArgumentException("%s", error);
}

void GL_Begin(int32_t mode)
{
    GfxPrimitiveType type;
    switch (mode)
    {
        case 1: type = GfxPrimitiveType(3); break;
        case 2: type = GfxPrimitiveType(4); break;
        case 4: type = kPrimitiveTriangles; break;
        case 5: type = kPrimitiveTriangleStrip; break;
        case 7: type = kPrimitiveQuads; break;
        default: RaiseArgumentException("Invalid mode for GL.Begin: %i", mode);
    }
    MainGfxDevice().ImmediateBegin(type, uint32_t(GetImmediatePassState().channelMask));
}

void GL_End()
{
    MainGfxDevice().ImmediateEnd();
}

int32_t Graphics_Internal_GetMaxDrawMeshInstanceCount()
{
    return 1023;
}

void Graphics_Internal_SetRTSimple_Injected(const ScriptRenderBuffer* color, const ScriptRenderBuffer* depth, int32_t mip,
    int32_t face, int32_t slice)
{
    const char* error = nullptr;
    int32_t index = -1;
    if (!SetScriptRenderTargets(color, 1, *depth, mip, face, slice, &error, &index))
        RaiseTargetError(error, index);
}

void Graphics_Internal_SetMRTSimple_Injected(System::Array* colors, const ScriptRenderBuffer* depth, int32_t mip,
    int32_t face, int32_t slice)
{
    MarshalledArray array(colors);
    if (array.IsNull())
        RaiseArgumentNullException("color");
    const dynamic_array<ScriptRenderBuffer> view = array.ToView<ScriptRenderBuffer>();
    const char* error = nullptr;
    int32_t index = -1;
    if (!SetScriptRenderTargets(view.data(), int32_t(view.size()), *depth, mip, face, slice, &error, &index))
        RaiseTargetError(error, index);
}

void Graphics_Internal_SetNullRT()
{
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
}

void RenderTexture_Internal_Create(ScriptingObjectPtr wrapper)
{
    RenderTexture* texture = Object::Produce<RenderTexture>();
    texture->SetTextureFlag(kRTCreatedFromScript, true);
    texture->Reset();
    AttachManagedWrapper(wrapper, texture);
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}

void RenderTexture_SetActive(ScriptingObjectPtr texture)
{
    RenderTexture::SetActive(NativeOrNull<RenderTexture>(texture), 0, -1, 0, 0);
}

void RenderBufferOf(ScriptingObjectPtr self, bool depth, ScriptRenderBuffer* ret)
{
    RenderTexture* texture = NativeOrNull<RenderTexture>(self);
    if (texture == nullptr)
    {
        *ret = ScriptRenderBuffer{0, nullptr};
        return;
    }
    texture->Create();
    *ret = ScriptRenderBuffer{texture->GetInstanceID(), depth ? texture->GetDepthSurface() : texture->GetColorSurface()};
}

void RenderTexture_GetColorBuffer_Injected(ScriptingObjectPtr self, ScriptRenderBuffer* ret)
{
    RenderBufferOf(self, false, ret);
}

void RenderTexture_GetDepthBuffer_Injected(ScriptingObjectPtr self, ScriptRenderBuffer* ret)
{
    RenderBufferOf(self, true, ret);
}

void RenderTexture_set_depth(ScriptingObjectPtr self, int32_t bits)
{
    SelfOrRaise<RenderTexture>(self).SetDepthFormat(bits <= 0 ? 0u : bits <= 16 ? 1u : 2u);
}

uint32_t GraphicsFormatUtility_GetGraphicsFormat_Native_TextureFormat(int32_t format, bool sRGB)
{
    return GetGraphicsFormat(format, sRGB);
}
}

void RegisterBindings_SedgeEngine_GL()
{
    AddInternalCall("SedgeEngine.GL::Begin", &GL_Begin);
    AddInternalCall("SedgeEngine.GL::End", &GL_End);
}

void RegisterBindings_SedgeEngine_Graphics()
{
    AddInternalCall("SedgeEngine.Graphics::Internal_GetMaxDrawMeshInstanceCount", &Graphics_Internal_GetMaxDrawMeshInstanceCount);
    AddInternalCall("SedgeEngine.Graphics::Internal_SetRTSimple_Injected", &Graphics_Internal_SetRTSimple_Injected);
    AddInternalCall("SedgeEngine.Graphics::Internal_SetMRTSimple_Injected", &Graphics_Internal_SetMRTSimple_Injected);
    AddInternalCall("SedgeEngine.Graphics::Internal_SetNullRT", &Graphics_Internal_SetNullRT);
}

void RegisterBindings_SedgeEngine_Experimental_Rendering_GraphicsFormatUtility()
{
    AddInternalCall("SedgeEngine.Experimental.Rendering.GraphicsFormatUtility::GetGraphicsFormat_Native_TextureFormat",
        &GraphicsFormatUtility_GetGraphicsFormat_Native_TextureFormat);
}

void RegisterBindings_SedgeEngine_RenderTexture()
{
    AddInternalCall("SedgeEngine.RenderTexture::Internal_Create", &RenderTexture_Internal_Create);
    AddInternalCall("SedgeEngine.RenderTexture::SetActive", &RenderTexture_SetActive);
    AddInternalCall("SedgeEngine.RenderTexture::GetColorBuffer_Injected", &RenderTexture_GetColorBuffer_Injected);
    AddInternalCall("SedgeEngine.RenderTexture::GetDepthBuffer_Injected", &RenderTexture_GetDepthBuffer_Injected);
    AddInternalCall("SedgeEngine.RenderTexture::set_depth", &RenderTexture_set_depth);
}
