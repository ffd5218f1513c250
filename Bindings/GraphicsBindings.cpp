/*
 * Gives scripts immediate drawing, blits, render targets and render textures on top of the
 * graphics device. Wrappers are resolved by need: required objects raise when missing, optional
 * ones become null, and compute buffers are read from the wrapper's first field. Render targets
 * take the longest path: a script holds ScriptRenderBuffer values, which are compared with the
 * surfaces that exist now, checked as a set and then bound. Immediate vertices and mesh draws both
 * read the state left by the last applied material pass, so that pass has to come first.
 */
#include "Bindings/GraphicsBindings.h"

#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxFormatHelpers.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Graphics/DrawUtil.h"
#include "Runtime/Graphics/GraphicsHelper.h"
#include "Runtime/Graphics/ImmediatePassState.h"
#include "Runtime/Graphics/MatrixStack.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Shaders/ComputeBuffer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

namespace
{
// Bit in a surface's flags; such a surface is refused below when its contents would have to be
// loaded or stored.
const uint32_t kSurfaceMemoryless = 0x2000;
// Sizes the local arrays of SetScriptRenderTargets, so the clamp of its count must use the same
// constant.
const int kMaxColorTargets = 8;
}

// Maps a channel from 0..1 to 0..255, rounding to the nearest value: 0.5 becomes 127.5 + 0.5 =
// 128, 1.7 is clamped and gives 255, and -2 gives 0.
uint8_t DrawTextureChannelToByte(float value)
{
    // Comparisons are false for NaN, which becomes 0 instead of an undefined conversion.
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    // The cast cuts off the fraction, so adding a half first makes it round. The largest sum,
    // 255.5, still ends as 255 and fits the byte.
    return uint8_t(clamped * 255.0f + 0.5f);
}

// Returns the surface a script's buffer value stands for, or null if it no longer exists. Scripts
// can keep such a value longer than the surface lives, so the pointer is only compared here and
// never dereferenced; callers may use it once it has matched.
RenderSurfaceBase* ResolveScriptRenderBuffer(const ScriptRenderBuffer& buffer)
{
    if (buffer.surface == nullptr)
        return nullptr;
    // Instance ID 0 marks a buffer of the screen, which has no RenderTexture to look up.
    if (buffer.renderTextureInstanceID == 0)
    {
        // The screen's surfaces belong to the device; anything else is stale.
        if (!HasMainGfxDevice())
            return nullptr;
        GfxDevice& device = MainGfxDevice();
        return buffer.surface == device.GetBackBufferColorSurface() || buffer.surface == device.GetBackBufferDepthSurface()
            ? buffer.surface : nullptr;
    }
    // The owner is found by ID, so a destroyed texture gives null here instead of a dangling
    // pointer.
    Object* object = Object::IDToPointer(buffer.renderTextureInstanceID);
    if (object == nullptr || !object->Is<RenderTexture>())
        return nullptr;
    const RenderTexture* texture = static_cast<RenderTexture*>(object);
    // A texture that is still alive may have replaced its surfaces since the script read them; an
    // old pointer then matches neither and is rejected.
    return buffer.surface == texture->GetColorSurface() || buffer.surface == texture->GetDepthSurface() ? buffer.surface
                                                                                                        : nullptr;
}

// Checks the whole set of targets before binding it. On failure it returns false with a message
// that is a string literal, so the caller may keep the pointer; errorIndex stays -1 except for the
// one message that contains %d. Failures in the resolving loop leave the surfaces untouched, while
// the later memoryless failures have already reset their load and store actions to 0.
bool SetScriptRenderTargets(const ScriptRenderBuffer* colors, int32_t count, const ScriptRenderBuffer& depth,
    int32_t mipLevel, int32_t cubeFace, int32_t depthSlice, const char** error, int32_t* errorIndex)
{
    *errorIndex = -1;
    // Entries past the eighth are ignored without an error: a count of 10 binds 8. A zero or
    // negative count is reported below.
    const int32_t n = std::min(count, int32_t(kMaxColorTargets));
    if (colors == nullptr || n <= 0)
    {
        *error = "Graphics.SetRenderTarget called with empty (or null) color RenderBuffer array.";
        return false;
    }
    // Depth is required even if the script only wants colour. It is resolved before the colours
    // because each of them is compared with it.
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
        // The first colour sets the side, screen or texture, for the others, hence i > 0. This
        // comes before the depth test so that a mixed array gets its own message: colours from
        // texture then screen, with a texture depth, stop here at i = 1.
        if (i > 0 && surface->isBackBuffer != colorSurfaces[0]->isBackBuffer)
        {
            *error = "Graphics.SetRenderTarget called with the color RenderBuffer array having both from-RT and "
                     "from-Screen RenderBuffers.";
            return false;
        }
        // With the test above, this means that all colours and the depth come from the same side.
        if (surface->isBackBuffer != depthSurface->isBackBuffer)
        {
            *error = surface->isBackBuffer
                ? "Graphics.SetRenderTarget called with color RenderBuffer from screen and depth RenderBuffer from RenderTexture"
                : "Graphics.SetRenderTarget called with depth RenderBuffer from screen and color RenderBuffer from RenderTexture";
            return false;
        }
        colorSurfaces[i] = surface;
        Object* owner = Object::IDToPointer(colors[i].renderTextureInstanceID);
        // The owner stays null when the ID does not name a render texture.
        owners[i] = owner != nullptr && owner->Is<RenderTexture>() ? static_cast<RenderTexture*>(owner) : nullptr;
    }
    // The requested actions are used by this binding once.
    uint8_t loads[kMaxColorTargets] = {};
    uint8_t stores[kMaxColorTargets] = {};
    for (int32_t i = 0; i < n; ++i)
    {
        // The actions are moved into local arrays and cleared on the surfaces, so a request that
        // fails in the checks below does not leave them behind for a later binding.
        loads[i] = colorSurfaces[i]->loadAction;
        stores[i] = colorSurfaces[i]->storeAction;
        colorSurfaces[i]->loadAction = colorSurfaces[i]->storeAction = 0;
    }
    const uint8_t depthLoad = depthSurface->loadAction;
    const uint8_t depthStore = depthSurface->storeAction;
    depthSurface->loadAction = depthSurface->storeAction = 0;
    // Action 0 is the load or store that the message speaks of, so a memoryless surface needs a
    // non-zero value for both: load 2 with store 0 still fails. The caller fills %d from
    // errorIndex.
    for (int32_t i = 0; i < n; ++i)
        if ((colorSurfaces[i]->flags & kSurfaceMemoryless) && (loads[i] == 0 || stores[i] == 0))
        {
            *error = "Memoryless color RenderBuffer with index %d can't be used with load/store action.";
            *errorIndex = i;
            return false;
        }
    // Depth follows the same rule, but there is only one such surface, so no index is reported.
    if ((depthSurface->flags & kSurfaceMemoryless) && (depthLoad == 0 || depthStore == 0))
    {
        *error = "Memoryless depth RenderBuffer can't be used with load/store action.";
        return false;
    }
    // The device takes the actions from the surfaces when it binds them.
    for (int32_t i = 0; i < n; ++i)
    {
        // The actions go back only now that the checks have passed; SetActive below must find them
        // on the surfaces.
        colorSurfaces[i]->loadAction = loads[i];
        colorSurfaces[i]->storeAction = stores[i];
    }
    depthSurface->loadAction = depthLoad;
    depthSurface->storeAction = depthStore;
    RenderTexture::SetActive(n, colorSurfaces, depthSurface, owners, mipLevel, cubeFace, depthSlice, 0);
    // Cleared again after the bind, so the next one starts from 0 unless a script sets new
    // actions.
    for (int32_t i = 0; i < n; ++i)
        colorSurfaces[i]->loadAction = colorSurfaces[i]->storeAction = 0;
    depthSurface->loadAction = depthSurface->storeAction = 0;
    return true;
}

namespace
{
void RaiseTargetError(const char* error, int32_t index)
{
    // A set index means the message contains %d and has to serve as the format itself. Other
    // messages are passed as data through "%s". The first raise must leave the function, or the
    // second would follow it.
    if (index >= 0)
        RaiseArgumentException(error, index);
    RaiseArgumentException("%s", error);
}

// Translates the script's mode number into the device's primitive type, since the two numberings
// differ: mode 1 becomes device type 3 and mode 2 becomes type 4. Numbers without a case, such as
// 3 or 6, raise.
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
        // type has no value on this path, so the raise must not return.
        default: RaiseArgumentException("Invalid mode for GL.Begin: %i", mode);
    }
    // The vertex channels are those of the last applied pass, so changing the pass between Begin
    // and End does not alter the mask given here.
    MainGfxDevice().ImmediateBegin(type, uint32_t(GetImmediatePassState().channelMask));
}

void GL_End()
{
    MainGfxDevice().ImmediateEnd();
}

void GL_Vertex3(float x, float y, float z)
{
    MainGfxDevice().ImmediateVertex(x, y, z);
}

void GL_TexCoord3(float x, float y, float z)
{
    // Sets the coordinate for all texture units at once; GL_MultiTexCoord3 addresses a single
    // unit.
    MainGfxDevice().ImmediateTexCoordAll(x, y, z);
}

void GL_MultiTexCoord3(int32_t unit, float x, float y, float z)
{
    MainGfxDevice().ImmediateTexCoord(unit, x, y, z);
}

void GL_ImmediateColor(float r, float g, float b, float a)
{
    MainGfxDevice().ImmediateColor(r, g, b, a);
}

// Works on the engine's matrix stack, so each push needs a matching GL_PopMatrix, or later drawing
// inherits the wrong matrices.
void GL_PushMatrix()
{
    GLPushMatrix(MainGfxDevice());
}

void GL_PopMatrix()
{
    GLPopMatrix(MainGfxDevice());
}

void GL_LoadOrtho()
{
    // The unit rectangle makes positions fractions of the target: x = 0.5 is the middle whatever
    // its width in pixels.
    GLLoad2DMatrix(MainGfxDevice(), Rectf(0.0f, 0.0f, 1.0f, 1.0f));
}

// Only while a camera renders: its pixel rectangle.
void GL_LoadPixelMatrix()
{
    if (const CurrentCameraState* camera = GetCurrentCameraState())
        GLLoad2DMatrix(MainGfxDevice(), camera->pixelRect);
}

void GL_LoadIdentity()
{
    GLLoadIdentity(MainGfxDevice());
}

void GL_LoadProjectionMatrix_Injected(const Matrix4x4f* matrix)
{
    GLLoadProjectionMatrix(MainGfxDevice(), *matrix);
}

void GL_GetGPUProjectionMatrix_Injected(const Matrix4x4f* projection, bool renderIntoTexture, Matrix4x4f* result)
{
    // Worked out in a local copy, because the calculation changes the matrix in place and the
    // script's input is const. It also keeps the result right if both pointers name the same
    // matrix.
    Matrix4x4f m = *projection;
    const bool openGL = GetGraphicsCaps().openGLDepthRange;
    // The last argument is true only for a texture target on a device without the OpenGL depth
    // range. With openGL true it is false, whatever renderIntoTexture says.
    MainGfxDevice().CalculateDeviceProjectionMatrix(m, openGL, renderIntoTexture && !openGL);
    *result = m;
}

void GL_GLClear_Injected(bool clearDepth, bool clearColor, const ColorRGBAf* background, float depth)
{
    // Colour uses bit 0, while clearDepth sets two bits together (2 + 4). Depth alone gives 6,
    // both give 7, and neither gives 0.
    const uint32_t flags = (clearColor ? 1u : 0u) | (clearDepth ? 6u : 0u);
    const float color[4] = {background->r, background->g, background->b, background->a};
    GraphicsHelper::Clear(flags, color, depth, 0, *GlobalShaderPassContext);
}

void GL_ClearWithSkybox(bool clearDepth, ScriptingObjectPtr camera)
{
    // The camera is optional: a missing one is passed on as null and does not raise.
    ClearWithSkybox(clearDepth, NativeOrNull<Camera>(camera));
}

// Draws with the pass the last Material.SetPass applied, in the rendering
// camera's view when a camera renders.
void Graphics_Internal_DrawMeshNow2_Injected(ScriptingObjectPtr mesh, int32_t subsetIndex, const Matrix4x4f* matrix)
{
    Mesh& native = SelfOrRaise<Mesh>(mesh);
    const ImmediatePassState& pass = GetImmediatePassState();
    // The pass state keeps the shader's instance ID, not a pointer, so a shader destroyed since
    // SetPass is noticed here.
    if (Object::IDToPointer(pass.shaderInstanceID) == nullptr)
    {
        ErrorString("DrawMesh requires material.SetPass before!");
        return;
    }
    // A mask of -1 marks a pass that was not applied successfully. It must be caught before the
    // cast below, which would turn it into a mask with all bits set.
    if (pass.channelMask == -1)
    {
        ErrorString("DrawMesh requires a successful material.SetPass before!");
        return;
    }
    GfxDevice& device = MainGfxDevice();
    // A copy of the current view, taken before the camera's matrix replaces it, so that the last
    // line can put it back.
    const Matrix4x4f view = device.GetViewMatrix();
    if (const CurrentCameraState* camera = GetCurrentCameraState())
        device.SetViewMatrix(camera->worldToCameraMatrix);
    DrawUtil::DrawMesh(uint32_t(pass.channelMask), native, subsetIndex, *matrix, 1);
    // Restored so that the camera's view does not leak into later draws. When no camera renders,
    // this sets the same matrix again.
    device.SetViewMatrix(view);
}

void Graphics_Internal_SetRandomWriteTargetBuffer(int32_t index, ScriptingObjectPtr buffer, bool preserveCounterValue)
{
    // The native buffer is held directly in the wrapper's first field, so it is read from there
    // and not through the instance lookup used for textures.
    ComputeBuffer* native = static_cast<ComputeBuffer*>(FirstFieldPointer(buffer));
    // The counter is reset before the buffer is bound, unless the script asks to keep it. A null
    // buffer skips this and passes null for the slot.
    if (native != nullptr && !preserveCounterValue)
        native->SetCounterValue(0);
    MainGfxDevice().SetRandomWriteTargetBuffer(index, native != nullptr ? native->GetGfxBuffer() : nullptr);
}

void Graphics_ClearRandomWriteTargets()
{
    MainGfxDevice().ClearRandomWriteTargets();
}

// A 2D-array source is copied into the matching slice of an array destination.
int32_t DestinationSliceFor(const Texture* source)
{
    // Yields -1 for a 2D-array source and slice 0 for the rest, including a null source.
    return source != nullptr && source->GetDimension() == kTexDim2DArray ? -1 : 0;
}

void Graphics_Blit2(ScriptingObjectPtr source, ScriptingObjectPtr dest)
{
    Texture* src = NativeOrNull<Texture>(source);
    // Scale (1, 1) and offset (0, 0) take the whole source. Source and destination are optional
    // and may reach the blit as null.
    ImageFilters::Blit(*GlobalShaderPassContext, src, NativeOrNull<RenderTexture>(dest), -1, DestinationSliceFor(src),
        Vector2f(1, 1), Vector2f(0, 0), ImageFilters::kBlitSetRenderTarget);
}

void Graphics_Internal_BlitMaterial5(ScriptingObjectPtr source, ScriptingObjectPtr dest, ScriptingObjectPtr mat,
    int32_t pass, bool setRT)
{
    // The material is the one required argument; it is resolved first, so a missing one raises
    // before any drawing.
    Material& material = ArgumentOrRaise<Material>(mat, "mat");
    Texture* src = NativeOrNull<Texture>(source);
    // With setRT false the flags are 0, and the blit is not asked to set the render target.
    ImageFilters::BlitMaterial(*GlobalShaderPassContext, src, NativeOrNull<RenderTexture>(dest), DestinationSliceFor(src),
        material, pass, setRT ? uint32_t(ImageFilters::kBlitSetRenderTarget) : 0u, -1, Vector2f(1, 1), Vector2f(0, 0));
}

void Graphics_Internal_BlitMultiTap4(ScriptingObjectPtr source, ScriptingObjectPtr dest, ScriptingObjectPtr mat,
    System::Array* offsets)
{
    Material& material = ArgumentOrRaise<Material>(mat, "mat");
    MarshalledArray array(offsets);
    // Null raises, but an empty array is accepted and reaches the blit as zero offsets.
    if (array.IsNull())
        RaiseArgumentNullException("offsets");
    // Kept in a named variable because the blit receives a raw pointer into it.
    const dynamic_array<Vector2f> view = array.ToView<Vector2f>();
    Texture* src = NativeOrNull<Texture>(source);
    ImageFilters::BlitMultiTap(*GlobalShaderPassContext, src, NativeOrNull<RenderTexture>(dest), DestinationSliceFor(src),
        material, int32_t(view.size()), view.data(), -1);
}

void Graphics_Internal_DrawTexture(const ScriptDrawTextureArguments* args)
{
    // No arguments means nothing to draw; this is not an error.
    if (args == nullptr)
        return;
    // The script's float colour is reduced to bytes, so values above 1 are lost: a red of 2.0
    // arrives as 255.
    const ColorRGBA32 color(DrawTextureChannelToByte(args->color.r), DrawTextureChannelToByte(args->color.g),
        DrawTextureChannelToByte(args->color.b), DrawTextureChannelToByte(args->color.a));
    DrawGUITexture(args->screenRect, NativeOrNull<Texture>(args->texture), args->sourceRect, args->leftBorder,
        args->rightBorder, args->topBorder, args->bottomBorder, color, args->borderWidths, args->cornerRadiuses,
        NativeOrNull<Material>(args->material), args->pass);
}

void Graphics_Internal_DrawProceduralIndirectNow(int32_t topology, ScriptingObjectPtr bufferWithArgs, int32_t argsOffset)
{
    const ComputeBuffer* buffer = static_cast<ComputeBuffer*>(FirstFieldPointer(bufferWithArgs));
    // The topology is passed on as given, without the mapping that GL_Begin applies to its modes.
    // A missing buffer becomes a null graphics buffer.
    DrawUtil::DrawProceduralIndirect(topology, buffer != nullptr ? buffer->GetGfxBuffer() : nullptr, uint32_t(argsOffset));
}

int32_t Graphics_Internal_GetMaxDrawMeshInstanceCount()
{
    // A fixed number that does not depend on the device.
    return 1023;
}

void Graphics_Internal_SetRTSimple_Injected(const ScriptRenderBuffer* color, const ScriptRenderBuffer* depth, int32_t mip,
    int32_t face, int32_t slice)
{
    const char* error = nullptr;
    int32_t index = -1;
    // One buffer is treated as an array of length 1, so single and multiple targets obey the same
    // rules.
    if (!SetScriptRenderTargets(color, 1, *depth, mip, face, slice, &error, &index))
        RaiseTargetError(error, index);
}

void Graphics_Internal_SetMRTSimple_Injected(System::Array* colors, const ScriptRenderBuffer* depth, int32_t mip,
    int32_t face, int32_t slice)
{
    MarshalledArray array(colors);
    // Null is reported under the parameter's name. An empty array passes this test and is rejected
    // in SetScriptRenderTargets, where its count of 0 gives the message about an empty array.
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
    // The same call that RenderTexture_SetActive makes when the script passes null.
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
}

// Builds the native object behind a script's new render texture. Create is not called here, so
// size and format can still be set through the setters; RenderBufferOf calls it when a buffer is
// asked for.
void RenderTexture_Internal_Create(ScriptingObjectPtr wrapper)
{
    RenderTexture* texture = Object::Produce<RenderTexture>();
    texture->SetTextureFlag(RenderTextureFlags::CreatedFromScript, true);
    texture->Reset();
    // Attached before the awake step, so code run by that step can already find the script object.
    AttachManagedWrapper(wrapper, texture);
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}

void RenderTexture_SetActive(ScriptingObjectPtr texture)
{
    RenderTexture::SetActive(NativeOrNull<RenderTexture>(texture), 0, -1, 0, 0);
}

// Fills the value that scripts later hand to the render target calls. The ID and the surface
// belong together: ResolveScriptRenderBuffer finds the texture by the ID and accepts the surface
// only if it is still that texture's.
void RenderBufferOf(ScriptingObjectPtr self, bool depth, ScriptRenderBuffer* ret)
{
    RenderTexture* texture = NativeOrNull<RenderTexture>(self);
    // A missing texture does not raise but gives ID 0 with a null surface, which
    // ResolveScriptRenderBuffer turns down if the script tries to bind it.
    if (texture == nullptr)
    {
        *ret = ScriptRenderBuffer{0, nullptr};
        return;
    }
    // Must come before the surfaces are read, because a texture that has not been created yet may
    // not have them.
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
    // Rounds the requested bits up to one of three settings: 0 or less gives 0, 1 to 16 gives 1,
    // and more, such as 24 or 32, gives 2.
    SelfOrRaise<RenderTexture>(self).SetDepthFormat(bits <= 0 ? 0u : bits <= 16 ? 1u : 2u);
}

int32_t RenderTexture_get_width(ScriptingObjectPtr self)
{
    // Width, like height, is read from the descriptor, so it is available before the texture is
    // created.
    return SelfOrRaise<RenderTexture>(self).GetRenderTextureDesc().width;
}

void RenderTexture_set_width(ScriptingObjectPtr self, int32_t width)
{
    SelfOrRaise<RenderTexture>(self).SetWidth(width);
}

int32_t RenderTexture_get_height(ScriptingObjectPtr self)
{
    return SelfOrRaise<RenderTexture>(self).GetRenderTextureDesc().height;
}

void RenderTexture_set_height(ScriptingObjectPtr self, int32_t height)
{
    SelfOrRaise<RenderTexture>(self).SetHeight(height);
}

int32_t RenderTexture_get_graphicsFormat(ScriptingObjectPtr self)
{
    return int32_t(SelfOrRaise<RenderTexture>(self).GetGraphicsFormat());
}

void RenderTexture_set_graphicsFormat(ScriptingObjectPtr self, int32_t format)
{
    SelfOrRaise<RenderTexture>(self).SetColorFormat(uint32_t(format));
}

void RenderTexture_SetSRGBReadWrite(ScriptingObjectPtr self, bool sRGB)
{
    SelfOrRaise<RenderTexture>(self).SetSRGBReadWrite(sRGB);
}

void RenderTexture_SetRenderTextureDescriptor_Injected(ScriptingObjectPtr self, const RenderTextureDesc* desc)
{
    SelfOrRaise<RenderTexture>(self).SetRenderTextureDescFromScript(*desc);
}

void RenderTexture_GetDescriptor_Injected(ScriptingObjectPtr self, RenderTextureDesc* ret)
{
    *ret = SelfOrRaise<RenderTexture>(self).GetRenderTextureDesc();
}

void RenderTexture_DiscardContents(ScriptingObjectPtr self, bool color, bool depth)
{
    SelfOrRaise<RenderTexture>(self).DiscardContents(color, depth);
}

void RenderTexture_MarkRestoreExpected(ScriptingObjectPtr self)
{
    SelfOrRaise<RenderTexture>(self).MarkRestoreExpected();
}

ScriptingObjectPtr RenderTexture_GetTemporary_Internal_Injected(const RenderTextureDesc* desc)
{
    RenderBufferManager* manager = GetRenderBufferManager();
    // Without a manager there is no pool to take from, and the script gets null.
    if (manager == nullptr)
        return nullptr;
    // The pool takes its own copy, so changes it makes to the descriptor do not reach the script's
    // const one.
    RenderTextureDesc copy = *desc;
    RenderTexture* texture = manager->GetTextures().GetTempBuffer(copy);
    return texture != nullptr ? ScriptingWrapperFor(texture) : nullptr;
}

void RenderTexture_ReleaseTemporary(ScriptingObjectPtr texture)
{
    // Returns the texture to the pool it came from; without a manager the call does nothing.
    if (RenderBufferManager* manager = GetRenderBufferManager())
        manager->GetTextures().ReleaseTempBuffer(NativeOrNull<RenderTexture>(texture));
}

uint32_t GraphicsFormatUtility_GetGraphicsFormat_Native_TextureFormat(int32_t format, bool sRGB)
{
    // Passes the sRGB wish on as it is, whereas the render-texture variant below also looks at the
    // project's colour space.
    return GetGraphicsFormat(format, sRGB);
}

// sRGB only when asked for and the project renders in linear space; 0 for a
// value that is no render-texture format.
int32_t GraphicsFormatUtility_GetGraphicsFormat_Native_RenderTextureFormat(int32_t format, bool sRGB)
{
    return GetGraphicsFormatForRTFormat(format, sRGB && GetActiveColorSpace() == 1);
}

// Script values are plain integers: outside the table they are no format.
bool GraphicsFormatUtility_IsSRGBFormat(int32_t format)
{
    // The range is tested before the cast, since -1 would become 4294967295. The && keeps the
    // lookup from running for such values.
    return format >= 0 && format < int32_t(kGraphicsFormatCount) && IsSRGBFormat(uint32_t(format));
}

int32_t GraphicsFormatUtility_GetRenderTextureFormat(int32_t format)
{
    // Tested before the cast as in IsSRGBFormat; a format outside the table gives
    // kRenderTextureFormatNone.
    if (format < 0 || format >= int32_t(kGraphicsFormatCount))
        return kRenderTextureFormatNone;
    return int32_t(GetRenderTextureFormat(uint32_t(format)));
}

bool GraphicsFormatUtility_IsCompressedTextureFormat(int32_t format)
{
    return IsCompressedTextureFormat(format);
}
}

void RegisterBindings_SedgeEngine_GL()
{
    AddInternalCall("SedgeEngine.GL::Begin", &GL_Begin);
    AddInternalCall("SedgeEngine.GL::End", &GL_End);
    AddInternalCall("SedgeEngine.GL::Vertex3", &GL_Vertex3);
    AddInternalCall("SedgeEngine.GL::TexCoord3", &GL_TexCoord3);
    AddInternalCall("SedgeEngine.GL::MultiTexCoord3", &GL_MultiTexCoord3);
    AddInternalCall("SedgeEngine.GL::ImmediateColor", &GL_ImmediateColor);
    AddInternalCall("SedgeEngine.GL::PushMatrix", &GL_PushMatrix);
    AddInternalCall("SedgeEngine.GL::PopMatrix", &GL_PopMatrix);
    AddInternalCall("SedgeEngine.GL::LoadOrtho", &GL_LoadOrtho);
    AddInternalCall("SedgeEngine.GL::LoadPixelMatrix", &GL_LoadPixelMatrix);
    AddInternalCall("SedgeEngine.GL::LoadIdentity", &GL_LoadIdentity);
    // Functions bound to names ending in _Injected take structs by pointer and give struct results
    // back through a last pointer parameter, so a new one has to follow the same shape.
    AddInternalCall("SedgeEngine.GL::LoadProjectionMatrix_Injected", &GL_LoadProjectionMatrix_Injected);
    AddInternalCall("SedgeEngine.GL::GetGPUProjectionMatrix_Injected", &GL_GetGPUProjectionMatrix_Injected);
    AddInternalCall("SedgeEngine.GL::GLClear_Injected", &GL_GLClear_Injected);
    AddInternalCall("SedgeEngine.GL::ClearWithSkybox", &GL_ClearWithSkybox);
}

void RegisterBindings_SedgeEngine_Graphics()
{
    AddInternalCall("SedgeEngine.Graphics::Internal_GetMaxDrawMeshInstanceCount", &Graphics_Internal_GetMaxDrawMeshInstanceCount);
    AddInternalCall("SedgeEngine.Graphics::Internal_SetRTSimple_Injected", &Graphics_Internal_SetRTSimple_Injected);
    AddInternalCall("SedgeEngine.Graphics::Internal_SetMRTSimple_Injected", &Graphics_Internal_SetMRTSimple_Injected);
    AddInternalCall("SedgeEngine.Graphics::Internal_SetNullRT", &Graphics_Internal_SetNullRT);
    AddInternalCall("SedgeEngine.Graphics::Internal_DrawMeshNow2_Injected", &Graphics_Internal_DrawMeshNow2_Injected);
    AddInternalCall("SedgeEngine.Graphics::Internal_SetRandomWriteTargetBuffer",
        &Graphics_Internal_SetRandomWriteTargetBuffer);
    AddInternalCall("SedgeEngine.Graphics::ClearRandomWriteTargets", &Graphics_ClearRandomWriteTargets);
    AddInternalCall("SedgeEngine.Graphics::Blit2", &Graphics_Blit2);
    AddInternalCall("SedgeEngine.Graphics::Internal_BlitMaterial5", &Graphics_Internal_BlitMaterial5);
    AddInternalCall("SedgeEngine.Graphics::Internal_BlitMultiTap4", &Graphics_Internal_BlitMultiTap4);
    AddInternalCall("SedgeEngine.Graphics::Internal_DrawTexture", &Graphics_Internal_DrawTexture);
    AddInternalCall("SedgeEngine.Graphics::Internal_DrawProceduralIndirectNow",
        &Graphics_Internal_DrawProceduralIndirectNow);
}

void RegisterBindings_SedgeEngine_Experimental_Rendering_GraphicsFormatUtility()
{
    // These take plain integers from scripts, so the range checks sit in the functions and not in
    // the binding.
    AddInternalCall("SedgeEngine.Experimental.Rendering.GraphicsFormatUtility::GetGraphicsFormat_Native_TextureFormat",
        &GraphicsFormatUtility_GetGraphicsFormat_Native_TextureFormat);
    AddInternalCall("SedgeEngine.Experimental.Rendering.GraphicsFormatUtility::GetGraphicsFormat_Native_RenderTextureFormat",
        &GraphicsFormatUtility_GetGraphicsFormat_Native_RenderTextureFormat);
    AddInternalCall("SedgeEngine.Experimental.Rendering.GraphicsFormatUtility::IsSRGBFormat", &GraphicsFormatUtility_IsSRGBFormat);
    AddInternalCall("SedgeEngine.Experimental.Rendering.GraphicsFormatUtility::GetRenderTextureFormat",
        &GraphicsFormatUtility_GetRenderTextureFormat);
    AddInternalCall("SedgeEngine.Experimental.Rendering.GraphicsFormatUtility::IsCompressedTextureFormat",
        &GraphicsFormatUtility_IsCompressedTextureFormat);
}

void RegisterBindings_SedgeEngine_RenderTexture()
{
    // The setters and getters registered here expect a wrapper that Internal_Create or the
    // temporary pool has already tied to a native texture.
    AddInternalCall("SedgeEngine.RenderTexture::Internal_Create", &RenderTexture_Internal_Create);
    AddInternalCall("SedgeEngine.RenderTexture::SetActive", &RenderTexture_SetActive);
    AddInternalCall("SedgeEngine.RenderTexture::GetColorBuffer_Injected", &RenderTexture_GetColorBuffer_Injected);
    AddInternalCall("SedgeEngine.RenderTexture::GetDepthBuffer_Injected", &RenderTexture_GetDepthBuffer_Injected);
    AddInternalCall("SedgeEngine.RenderTexture::set_depth", &RenderTexture_set_depth);
    AddInternalCall("SedgeEngine.RenderTexture::get_width", &RenderTexture_get_width);
    AddInternalCall("SedgeEngine.RenderTexture::set_width", &RenderTexture_set_width);
    AddInternalCall("SedgeEngine.RenderTexture::get_height", &RenderTexture_get_height);
    AddInternalCall("SedgeEngine.RenderTexture::set_height", &RenderTexture_set_height);
    AddInternalCall("SedgeEngine.RenderTexture::get_graphicsFormat", &RenderTexture_get_graphicsFormat);
    AddInternalCall("SedgeEngine.RenderTexture::set_graphicsFormat", &RenderTexture_set_graphicsFormat);
    AddInternalCall("SedgeEngine.RenderTexture::SetSRGBReadWrite", &RenderTexture_SetSRGBReadWrite);
    AddInternalCall("SedgeEngine.RenderTexture::SetRenderTextureDescriptor_Injected",
        &RenderTexture_SetRenderTextureDescriptor_Injected);
    AddInternalCall("SedgeEngine.RenderTexture::GetDescriptor_Injected", &RenderTexture_GetDescriptor_Injected);
    AddInternalCall("SedgeEngine.RenderTexture::DiscardContents", &RenderTexture_DiscardContents);
    AddInternalCall("SedgeEngine.RenderTexture::MarkRestoreExpected", &RenderTexture_MarkRestoreExpected);
    AddInternalCall("SedgeEngine.RenderTexture::GetTemporary_Internal_Injected", &RenderTexture_GetTemporary_Internal_Injected);
    AddInternalCall("SedgeEngine.RenderTexture::ReleaseTemporary", &RenderTexture_ReleaseTemporary);
}
