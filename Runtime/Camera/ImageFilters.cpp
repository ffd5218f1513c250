/*
 * Copies textures by drawing a full-screen quad with a material, and chains a camera's image
 * effects on top of such copies. Blit picks a cached built-in material and passes through
 * BlitMaterial to BlitShaderPasses, which binds the target, fills a property sheet and draws the
 * quad once per usable pass; BlitMultiTap is a separate path with several texture coordinates per
 * corner. ImageEffectList keeps effects sorted, and RenderImageEffects runs them from source to
 * destination through pooled temporaries, handing each one back once it has been read. The entry
 * points for opaque and final effects take their textures from the current camera stack.
 */
#include "Runtime/Camera/ImageFilters.h"

#include <cmath>
#include <vector>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/SedgePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Indexed by the same constants as s_BlitMaterials, so the order here must match the kBlit
// indices: a name moved on its own would load the wrong shader for a blit without any error.
const char* const kBlitShaderNames[ImageFilters::kBuiltinBlitMaterialCount] = {
    "Hidden/BlitCopy",
    "Hidden/VR/BlitTexArraySlice",
    "Hidden/BlitCopyDepth",
    "Hidden/ConvertTexture",
    "Hidden/BlitToDepth",
    "Hidden/BlitToDepth_MSAA",
    "Hidden/VR/BlitTexArraySliceToDepth",
    "Hidden/VR/BlitTexArraySliceToDepth_MSAA",
    "Hidden/VR/BlitFromTex2DToTexArraySlice",
};
const int32_t kBlitMaterialHideFlags = 61;

// Instance IDs, not pointers: a material destroyed elsewhere is made again.
int32_t s_BlitMaterials[ImageFilters::kBuiltinBlitMaterialCount] = {};

// Adapts ClearBlitMaterialCache to the callback signature. It is registered as the cleanup half
// only; nothing has to run at initialization because materials are made on demand.
void ClearCache(void*) { ImageFilters::ClearBlitMaterialCache(); }
RegisterRuntimeInitializeAndCleanup s_Registration(nullptr, &ClearCache);

// The name is a function-local static, so it is built on first use and not during static
// initialization, when whatever property names depend on may not be ready.
const FastPropertyName& MainTexName()
{
    static const FastPropertyName name("_MainTex");
    return name;
}

// Looks at the target bound now, not at the blit's destination, so it must be asked before the new
// target is bound. With no active render texture the answer is false.
bool IsMultisampledActive()
{
    const RenderTexture* active = RenderTexture::GetActive();
    return active != nullptr && active->GetRenderTextureDesc().antiAliasing > 1;
}

// Only array, 3D and cube array targets keep the requested slice; for other dimensions it becomes
// 0. A negative slice passes through unchanged for those three, which the image effect chain
// relies on when it asks for -1.
int32_t SliceFor(const RenderTexture& dest, int32_t slice)
{
    const TextureDimension dim = dest.GetDimension();
    return (dim == kTexDim2DArray || dim == kTexDim3D || dim == kTexDimCubeArray) ? slice : 0;
}

// Binds the destination at mip 0 with the face; null, or one that cannot be
// made, binds the back buffer.
void BindDestination(RenderTexture* dest, int32_t slice, int32_t cubeFace, uint32_t activateFlags)
{
    if (dest != nullptr && (dest->IsCreated() || dest->Create()))
        RenderTexture::SetActive(dest, 0, cubeFace, SliceFor(*dest, slice), activateFlags);
    else
        RenderTexture::SetActive(nullptr, 0, -1, 0, activateFlags);
}

// Without kBlitSetRenderTarget the caller's current binding is kept, and dest is then ignored. Two
// states force a rebind anyway: a multisampled active target, which is bound with the resolve
// flag, and bound random write targets. A caller that omits the flag must therefore still pass the
// dest it has bound.
void SetBlitRenderTarget(GfxDevice& device, RenderTexture* dest, int32_t slice, uint32_t flags, int32_t cubeFace)
{
    const bool multisampled = IsMultisampledActive();
    if ((flags & ImageFilters::kBlitSetRenderTarget) == 0 && !multisampled && !device.HasRandomWriteTargets())
        return;
    uint32_t activate = multisampled ? uint32_t(kRTActivateResolveBound) : 0u;
    if (flags & ImageFilters::kBlitKeepViewport)
        activate |= kRTActivateKeepViewport;
    BindDestination(dest, slice, cubeFace, activate);
}

// Camera depth textures are sampled whole: no eye of a stereo device scales them.
void SetCameraDepthScaleOffsets(ShaderPropertySheet& sheet)
{
    static const FastPropertyName kNames[] = {FastPropertyName("_CameraDepthTexture_ST"),
        FastPropertyName("_CameraDepthNormalsTexture_ST"), FastPropertyName("_LastCameraDepthTexture_ST"),
        FastPropertyName("_LastCameraDepthNormalsTexture_ST")};
    for (const FastPropertyName& name : kNames)
        sheet.SetVector(name, Vector4f(1.0f, 1.0f, 0.0f, 0.0f), 0);
}

// A negative texel height is how a texture reports that its rows are stored upside down; the blits
// answer by swapping V.
bool IsFlippedSource(const Texture* source) { return source != nullptr && source->GetTexelSize().y < 0.0f; }

// Saves what a blit changes on the device (matrices, wireframe) and loads the
// 0..1 orthographic projection; puts everything back when it ends.
class BlitDeviceScope
{
public:
    // The initializers run before the body, so the matrices and the wireframe state are captured
    // before the body overwrites them. Keep the members declared in this order and do not move the
    // captures below the two device calls.
    explicit BlitDeviceScope(GfxDevice& device) : m_Device(device), m_Matrices(device), m_Wireframe(device.GetWireframe())
    {
        device.SetWireframe(false);
        LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f);
    }
    ~BlitDeviceScope() { m_Device.SetWireframe(m_Wireframe); }
    BlitDeviceScope(const BlitDeviceScope&) = delete;
    BlitDeviceScope& operator=(const BlitDeviceScope&) = delete;

private:
    GfxDevice& m_Device;
    DeviceMatrixScope m_Matrices;
    bool m_Wireframe;
};

// The corners of the blit quad in drawing order, at depth 0.1.
const float kQuadCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

void DrawBlitQuad(GfxDevice& device, uint32_t channels, float u, float v, float w, float h, bool flip)
{
    const float vBottom = flip ? v + h : v;
    const float vTop = flip ? v : v + h;
    const float uvs[4][2] = {{u, vBottom}, {u, vTop}, {u + w, vTop}, {u + w, vBottom}};
    device.ImmediateBegin(kPrimitiveQuads, channels);
    for (int i = 0; i < 4; ++i)
    {
        device.ImmediateTexCoordAll(uvs[i][0], uvs[i][1], 0.0f);
        device.ImmediateVertex(kQuadCorners[i][0], kQuadCorners[i][1], 0.1f);
    }
    device.ImmediateEnd();
}

// Pass -1 draws every pass of the material in order; another value must be a valid pass index. The
// result tells whether at least one quad was drawn, so a material whose passes are all skipped
// returns false even though the target has been bound.
bool BlitShaderPasses(ShaderPassContext& context, Texture* source, RenderTexture* dest, int32_t destSlice,
    Material& material, int32_t pass, uint32_t flags, int32_t cubeFace, const Vector2f& scale, const Vector2f& offset)
{
    const int32_t passCount = material.GetPassCount();
    // Checked before the device is touched, so a bad pass number leaves the target, matrices and
    // wireframe state as they were.
    if (pass != -1 && (pass < 0 || pass >= passCount))
    {
        ErrorStringMsg("Invalid pass number (%d) for Graphics.Blit (Material \"%s\" with %d passes)", pass,
            material.GetName(), passCount);
        return false;
    }
    GfxDevice& device = MainGfxDevice();
    BlitDeviceScope scope(device);
    SetBlitRenderTarget(device, dest, destSlice, flags, cubeFace);
    const bool flip = IsFlippedSource(source);
    float uvWidth = 1.0f, uvHeight = 1.0f;
    // A texture stored padded holds its image in the lower-left part of the allocation.
    if (source != nullptr && source->GetUsageMode() == 6 && source->GetGPUWidth() > 0 && source->GetGPUHeight() > 0)
    {
        // Shrinks the UV range to the part that holds the image: a 100 pixel wide image in a 128
        // pixel allocation gives 100 / 128 = 0.78125, and the right edge of the quad samples there
        // instead of at 1.
        uvWidth = float(source->GetDataWidth()) / float(source->GetGPUWidth());
        uvHeight = float(source->GetDataHeight()) / float(source->GetGPUHeight());
    }
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.ReserveProperties(8);
    sheet.ReserveValueBytes(160);
    // Without this flag the material keeps the main texture it already has, and source only
    // decides the flip and the UV range. Scale and offset are then unused too, as they travel with
    // the texture property.
    if (flags & ImageFilters::kBlitSetMainTexture)
    {
        AssignTextureToSheet(sheet, MainTexName(), source);
        sheet.SetTextureScaleOffset(TexturePropertyNames(MainTexName()), scale, offset);
    }
    SetCameraDepthScaleOffsets(sheet);
    bool drawn = false;
    // With pass -1 the range is 0 to passCount - 1, which is empty for a material without passes;
    // otherwise both ends are the one requested pass.
    const int32_t first = pass == -1 ? 0 : pass;
    const int32_t last = pass == -1 ? passCount - 1 : pass;
    for (int32_t p = first; p <= last; ++p)
    {
        // A result of -1 means the pass cannot be drawn, and it is skipped. Otherwise the value is
        // the set of vertex channels the quad has to supply. The sheet is applied after SetPass,
        // and again for each pass, so that the blit's values go on top of the pass just set.
        const int channels = material.SetPass(p, context, device);
        if (channels == -1)
            continue;
        device.ApplyPropertySheet(sheet);
        DrawBlitQuad(device, uint32_t(channels), 0.0f, 0.0f, uvWidth, uvHeight, flip);
        drawn = true;
    }
    return drawn;
}
}

namespace ImageFilters
{
// Returns null for an index out of range or a shader that cannot be found, so callers must check
// the result. The material belongs to the cache entry and is shared by later blits, so values set
// on it stay until they are overwritten.
Material* GetBlitMaterial(int32_t index)
{
    if (index < 0 || index >= kBuiltinBlitMaterialCount)
        return nullptr;
    // The cast also rejects an ID that no longer leads to a Material; in that case the code below
    // makes a new one and replaces the stored ID.
    if (auto* cached = dynamic_cast<Material*>(Object::IDToPointer(s_BlitMaterials[index])))
        return cached;
    Shader* shader = GetScriptMapper().FindShader(kBlitShaderNames[index]);
    if (shader == nullptr)
    {
        // The entry is left at 0 and not marked as failed, so the next call looks for the shader
        // again and can succeed once it is available.
        ErrorString("Unable to blit. Shader is not yet initialized!");
        s_BlitMaterials[index] = 0;
        return nullptr;
    }
    Material* material = Material::CreateMaterial(shader, kBlitMaterialHideFlags);
    s_BlitMaterials[index] = material->GetInstanceID();
    return material;
}

Material* GetConvertTextureMaterial() { return GetBlitMaterial(kBlitConvertTexture); }

// Only forgets the IDs; the materials themselves are not destroyed here. The next request for an
// index creates a new material.
void ClearBlitMaterialCache()
{
    for (int32_t& id : s_BlitMaterials)
        id = 0;
}

// Chooses how to copy from the kinds of source and destination. A null source with a real
// destination is a pixel grab, which uses neither a material nor the slices, scale, offset and
// flags. Everything else is drawn with a built-in material, using all of its passes.
bool Blit(ShaderPassContext& context, Texture* source, RenderTexture* dest, int32_t sourceSlice, int32_t destSlice,
    const Vector2f& scale, const Vector2f& offset, uint32_t flags)
{
    if (source == nullptr && dest != nullptr)
    {
        // Grab the back buffer: the rendering camera's pixels, else the destination's size.
        int32_t x = 0, y = 0, width = dest->GetDataWidth(), height = dest->GetDataHeight();
        if (const CurrentCameraState* camera = GetCurrentCameraState())
        {
            const Rectf& r = camera->pixelRect;
            x = int32_t(std::floor(r.x + 0.5f));
            y = int32_t(std::floor(r.y + 0.5f));
            // Rounds both edges and subtracts, instead of rounding the width, so that neighbouring
            // camera rectangles meet without a gap or overlap. For x = 10.4 and width = 20.3 the
            // left edge is 10, the right edge is floor(31.2) = 31, and the width is 21.
            width = int32_t(std::floor(r.x + r.width + 0.5f)) - x;
            height = int32_t(std::floor(r.y + r.height + 0.5f)) - y;
        }
        dest->GrabPixels(x, y, width, height);
        return dest->IsCreated();
    }
    // Reading and writing one texture in a draw is not possible, so nothing is done. Two nulls
    // also end here, which means source is not null from this point on.
    if (source == static_cast<Texture*>(dest))
        return false;
    // A source slice counts from 0, but a destination slice only from 1: slice 0 of an array can
    // be reached by a plain copy, since binding the target already selects it. A sourceSlice of -1
    // asks for no particular slice.
    const bool srcArray = sourceSlice >= 0 && source != nullptr && source->GetDimension() == kTexDim2DArray;
    const bool dstArray = destSlice >= 1 && (dest == nullptr || dest->GetDimension() == kTexDim2DArray);
    // The order of the tests matters. A depth source wins over any slice handling; a 2D source
    // going into an array slice comes next; the general array case takes the rest. For example, a
    // colour array with sourceSlice 2 drawn to a 2D target uses kBlitTexArraySlice with
    // _ArraySliceIndex 2.
    int32_t index = kBlitCopy;
    bool sliced = false;
    if (source != nullptr && source->IsDepthTexture())
        index = kBlitCopyDepth;
    else if (source != nullptr && source->GetDimension() == kTexDim2D && dstArray)
        index = kBlitFromTex2DToTexArraySlice, sliced = true;
    else if (srcArray || dstArray)
        index = kBlitTexArraySlice, sliced = true;
    Material* material = GetBlitMaterial(index);
    if (material == nullptr)
        return false;
    // The material is shared between calls, so the slice has to be written for each sliced blit;
    // otherwise the value of the previous one would be used.
    if (sliced)
        material->SetFloat(FastPropertyName("_ArraySliceIndex"), float(sourceSlice));
    return BlitMaterial(context, source, dest, destSlice, *material, -1, flags, -1, scale, offset);
}

// A material that declares _MainTex gets the source even when the caller did not set the flag. A
// material without that property is drawn as it is, unless the flag was passed explicitly.
bool BlitMaterial(ShaderPassContext& context, Texture* source, RenderTexture* dest, int32_t destSlice, Material& material,
    int32_t pass, uint32_t flags, int32_t cubeFace, const Vector2f& scale, const Vector2f& offset)
{
    if ((flags & kBlitSetMainTexture) == 0 && material.HasProperty(MainTexName()))
        flags |= kBlitSetMainTexture;
    return BlitShaderPasses(context, source, dest, destSlice, material, pass, flags, cubeFace, scale, offset);
}

// Draws the quad with offsetCount texture coordinates per corner, each shifted by its own offset,
// so one pass can read several taps of the source. Offsets are in source texels: 1.5 on a 256
// pixel wide source moves U by 1.5 / 256, about 0.00586. Unlike Blit, it binds the destination
// every time and draws all passes.
bool BlitMultiTap(ShaderPassContext& context, Texture* source, RenderTexture* dest, int32_t destSlice, Material& material,
    int32_t offsetCount, const Vector2f* offsets, int32_t cubeFace)
{
    GfxDevice& device = MainGfxDevice();
    BindDestination(dest, destSlice, cubeFace, IsMultisampledActive() ? uint32_t(kRTActivateResolveBound) : 0u);
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.ReserveProperties(8);
    sheet.ReserveValueBytes(160);
    bool hasMain = false, flipped = false;
    float stepX = 0.0f, stepY = 0.0f;
    if (source != nullptr)
    {
        hasMain = material.HasProperty(MainTexName());
        if (hasMain)
            AssignTextureToSheet(sheet, MainTexName(), source);
        flipped = IsFlippedSource(source);
        stepX = source->GetDataWidth() > 0 ? 1.0f / float(source->GetDataWidth()) : 0.0f;
        stepY = source->GetDataHeight() > 0 ? 1.0f / float(source->GetDataHeight()) : 0.0f;
    }
    if (hasMain)
        sheet.SetTextureScaleOffset(TexturePropertyNames(MainTexName()), Vector2f(1, 1), Vector2f(0, 0));
    SetCameraDepthScaleOffsets(sheet);
    BlitDeviceScope scope(device);
    const float bottom = flipped ? 1.0f : 0.0f;
    const float top = flipped ? 0.0f : 1.0f;
    // When V runs the other way the vertical offsets must run the other way too, so that a tap
    // keeps its direction in the image. With a height of 100 and a y offset of 2, V moves by +0.02
    // normally and by -0.02 when flipped.
    const float sign = flipped ? -1.0f : 1.0f;
    const float baseUVs[4][2] = {{0, bottom}, {0, top}, {1, top}, {1, bottom}};
    static const FastPropertyName kBlurOffsets("_BlurOffsets");
    bool drawn = false;
    for (int32_t p = 0; p < material.GetPassCount(); ++p)
    {
        // Only the first offset is passed to the shader, with the last component telling it
        // whether the source is flipped. It is set before SetPass so that the pass picks it up.
        if (offsetCount > 0)
            material.SetColor(kBlurOffsets, ColorRGBAf(offsets[0].x, offsets[0].y, 0.0f, flipped ? 1.0f : 0.0f));
        const int channels = material.SetPass(p, context, device);
        if (channels == -1)
            continue;
        device.ApplyPropertySheet(sheet);
        device.ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
        for (int i = 0; i < 4; ++i)
        {
            for (int32_t j = 0; j < offsetCount; ++j)
                device.ImmediateTexCoord(j, baseUVs[i][0] + offsets[j].x * stepX,
                    baseUVs[i][1] + sign * offsets[j].y * stepY, 0.0f);
            device.ImmediateVertex(kQuadCorners[i][0], kQuadCorners[i][1], 0.1f);
        }
        device.ImmediateEnd();
        drawn = true;
    }
    // The source was supplied through the sheet; this clears the material's own slot, so _MainTex
    // on the material is null after the call whatever it held before.
    if (hasMain)
        material.SetTexture(MainTexName(), nullptr);
    return drawn;
}
}

// --- Image effects ---------------------------------------------------------------

namespace
{
NativeProfilerMarker s_ImageEffectsMarker(8, "Camera.ImageEffects", 0);

// Keeps the list ordered by kind and then by position, with equal entries in the order they were
// added. For one kind with positions 1, 3, 3, inserting 2 walks back past both 3s and lands at
// index 1, while another 3 goes to the end. An entry lower than everything goes to the front.
void InsertSorted(std::vector<ImageEffectEntry>& list, const ImageEffectEntry& entry)
{
    // From the back: after the last entry of a lower kind, or of the same kind at or before its position.
    size_t at = 0;
    for (size_t i = list.size(); i > 0; --i)
    {
        const ImageEffectEntry& e = list[i - 1];
        if (e.kind < entry.kind || (e.kind == entry.kind && e.position <= entry.position))
        {
            at = i;
            break;
        }
    }
    list.insert(list.begin() + ptrdiff_t(at), entry);
}

uint32_t EffectColorFormat(bool hdr) { return hdr ? 48u : 8u; }

// Can return null, either without a buffer manager or when the pool gives nothing. A texture
// obtained here is on loan and has to go back through ReturnTemp.
RenderTexture* TakeTemp(int32_t width, int32_t height, bool hdr, uint32_t flags)
{
    RenderBufferManager* buffers = GetRenderBufferManager();
    if (buffers == nullptr)
        return nullptr;
    RenderTexture* t = buffers->GetTextures().GetTempBufferBySize(width, height, 0, EffectColorFormat(hdr), flags, 1);
    if (t != nullptr)
        t->SetName("ImageEffects Temp");
    return t;
}

// A camera-sized temporary.
RenderTexture* GetImageEffectTemp(bool hdr, bool array)
{
    return TakeTemp(-1, -1, hdr, array ? RenderBufferManager::kCreate2DArray : 0u);
}

// A temporary shaped like `like`, without the dynamic scaling when asked.
RenderTexture* GetImageEffectTempLike(const RenderTexture& like, bool hdr, bool clearDynamicScale)
{
    const RenderTextureDesc& d = like.GetRenderTextureDesc();
    uint32_t flags = d.dimension == kTexDim2DArray ? RenderBufferManager::kCreate2DArray : 0u;
    // Dynamic scaling is inherited from the model texture unless the caller clears it, which the
    // effect chain does when the effect that reads or writes the texture runs after scaling.
    if ((d.flags & RenderTextureFlags::DynamicScale) != 0 && !clearDynamicScale)
        flags |= RenderBufferManager::kCreateDynamicScale;
    return TakeTemp(d.width, d.height, hdr, flags);
}

void ReturnTemp(RenderTexture* texture)
{
    if (texture != nullptr)
        if (RenderBufferManager* buffers = GetRenderBufferManager())
            buffers->GetTextures().ReleaseTempBuffer(texture);
}

void PrepareImageEffectTarget(RenderTexture* texture)
{
    if (texture != nullptr && !texture->IsCreated())
        texture->Create();
}

// An effect's target is drawn whole: a multisampled one need not keep its samples
// (flag 4; clear: it keeps them). The back buffer's surfaces for null.
void MarkMultisampledTarget(RenderTexture* texture, bool flag)
{
    GfxDevice& device = MainGfxDevice();
    RenderSurfaceBase* color = texture != nullptr ? texture->GetColorSurface() : device.GetBackBufferColorSurface();
    RenderSurfaceBase* depth = texture != nullptr ? texture->GetDepthSurface() : device.GetBackBufferDepthSurface();
    // The colour surface decides for both: if it is missing or has a single sample, the depth
    // surface is left alone as well.
    if (color == nullptr || color->samples <= 1)
        return;
    const uint32_t flags = flag ? 4u : 0u;
    device.SetRenderSurfaceFlags(color, flags);
    if (depth != nullptr)
        device.SetRenderSurfaceFlags(depth, flags);
}

// Creates the destination first so that the callback receives a usable target; a null destination
// is passed on as null. An entry without a callback writes nothing to its destination.
void InvokeImageEffect(RenderTexture* source, RenderTexture* destination, const ImageEffectEntry& entry)
{
    s_ImageEffectsMarker.Begin();
    GfxDevice& device = MainGfxDevice();
    device.BeginDebugGroup("Camera.ImageEffects");
    if (destination != nullptr && !destination->IsCreated())
        destination->Create();
    if (entry.callback != nullptr)
        entry.callback(entry.userData, source, destination);
    device.EndDebugGroup("Camera.ImageEffects");
    s_ImageEffectsMarker.End();
}

// Array destinations get -1, which is below the limit Blit uses for sliced destinations. The copy
// therefore takes the plain path and -1 reaches the target binding unchanged.
int32_t SliceFor(const RenderTexture* destination)
{
    return destination != nullptr && destination->GetDimension() == kTexDim2DArray ? -1 : 0;
}
}

// Removing first makes a second Add of an equal entry move it instead of duplicating it, and keeps
// the command buffer count from rising twice. Every kind other than kImageEffectOpaque goes into
// the final list.
void ImageEffectList::Add(const ImageEffectEntry& entry)
{
    Remove(entry);
    InsertSorted(entry.kind == kImageEffectOpaque ? m_Opaque : m_Final, entry);
    if (entry.usesCommandBuffer)
        ++m_CommandBufferCount;
}

// Searches both lists and takes out every equal entry. The argument must not refer to an element
// of these lists, because erase shifts another entry into its place while the loop is still
// comparing.
void ImageEffectList::Remove(const ImageEffectEntry& entry)
{
    for (std::vector<ImageEffectEntry>* list : {&m_Opaque, &m_Final})
        for (size_t i = 0; i < list->size();)
        {
            // The count follows the flag of the stored entry, not of the argument, so it drops by
            // exactly what Add had put in. The index stays put after an erase, since the next
            // entry has moved into that slot.
            if ((*list)[i] == entry)
            {
                if ((*list)[i].usesCommandBuffer)
                    --m_CommandBufferCount;
                list->erase(list->begin() + ptrdiff_t(i));
            }
            else
                ++i;
        }
}

namespace ImageFilters
{
// Runs the effects in list order, each reading what the previous one wrote. With three effects the
// path is source, temporary 1, temporary 2, destination. The caller owns source and destination;
// only temporaries taken here are returned to the pool.
void RenderImageEffects(ShaderPassContext& context, RenderTexture* source, RenderTexture* destination,
    const std::vector<ImageEffectEntry>& effects)
{
    s_ImageEffectsMarker.Begin();
    GfxDevice& device = MainGfxDevice();
    device.BeginDebugGroup("Camera.ImageEffects");
    const Vector2f one(1, 1), zero(0, 0);
    if (effects.empty())
    {
        if (source != destination)
        {
            MarkMultisampledTarget(destination, true);
            PrepareImageEffectTarget(destination);
            // Binding the destination for the copy can change the viewport, so it is saved and put
            // back for whatever the caller draws next.
            const RectInt viewport = device.GetViewport();
            Blit(context, source, destination, -1, SliceFor(destination), one, zero, kBlitSetRenderTarget);
            device.SetViewport(viewport);
        }
        device.EndDebugGroup("Camera.ImageEffects");
        s_ImageEffectsMarker.End();
        return;
    }
    // Decides the format of the temporaries. It starts from the source, false for a null one, and
    // can only go from true to false: if the second of four effects transforms to LDR, the first
    // temporary is HDR and the second and third are not.
    bool hdr = source != nullptr && IsFloatFormat(source->GetGraphicsFormat());
    RenderTexture* current = source;
    size_t first = 0;
    // An effect that runs after scaling needs an input without dynamic scaling, so the source is
    // first copied to a camera-sized temporary. A single in-place effect skips this, and its
    // separate output is handled near the end.
    if (effects[0].kind == kImageEffectAfterScale && !(source == destination && effects.size() == 1))
    {
        RenderTexture* scaled = GetImageEffectTemp(hdr, source != nullptr && source->GetDimension() == kTexDim2DArray);
        PrepareImageEffectTarget(scaled);
        Blit(context, source, scaled, -1, 0, one, zero, kBlitSetRenderTarget);
        current = scaled;
    }
    // Stops before the last effect, which writes to the real destination and not to a temporary.
    for (size_t i = first; i + 1 < effects.size(); ++i)
    {
        hdr = hdr && !effects[i].transformsToLDR;
        const bool nextAfterScale = effects[i + 1].kind == kImageEffectAfterScale;
        RenderTexture* output = current != nullptr ? GetImageEffectTempLike(*current, hdr, nextAfterScale)
                                                   : GetImageEffectTemp(hdr, false);
        PrepareImageEffectTarget(output);
        InvokeImageEffect(current, output, effects[i]);
        // The input can go back to the pool only after the effect has read it. The first input may
        // be the caller's source, which must not be released.
        if (current != source)
            ReturnTemp(current);
        current = output;
    }
    const ImageEffectEntry& last = effects.back();
    RenderTexture* output = destination;
    bool temporaryOutput = false;
    // Happens for a single effect running in place. With two effects on the same source and
    // destination, the first writes to a temporary, so the second can write straight to the
    // destination.
    if (current == destination)
    {
        // One texture would be read and written at once.
        const bool afterScale = last.kind == kImageEffectAfterScale;
        output = destination != nullptr ? GetImageEffectTempLike(*destination, hdr, afterScale) : GetImageEffectTemp(hdr, false);
        temporaryOutput = true;
    }
    MarkMultisampledTarget(output, true);
    PrepareImageEffectTarget(output);
    InvokeImageEffect(current, output, last);
    if (current != source)
        ReturnTemp(current);
    if (temporaryOutput)
    {
        MarkMultisampledTarget(output, true);
        PrepareImageEffectTarget(destination);
        Blit(context, output, destination, -1, SliceFor(destination), one, zero, kBlitSetRenderTarget);
        // Released only after the copy back has read it.
        ReturnTemp(output);
    }
    device.EndDebugGroup("Camera.ImageEffects");
    s_ImageEffectsMarker.End();
}
}

namespace ImageFilters
{
namespace
{
CameraStackRenderingState* CurrentStack()
{
    RenderManager* manager = GetRenderManagerPtr();
    return manager != nullptr ? manager->GetCurrentRenderStack() : nullptr;
}
}

// The effects run in place: the stack's current source is also the destination. An empty list
// therefore changes nothing, a single effect goes through a temporary and is copied back. Returns
// null without a current stack, and then no effect runs.
RenderTexture* RenderOpaqueImageEffects(const ImageEffectList& effects)
{
    CameraStackRenderingState* stack = CurrentStack();
    if (stack == nullptr)
        return nullptr;
    RenderTexture* source = stack->GetCurrentSource();
    RenderImageEffects(*GlobalShaderPassContext, source, source, effects.GetOpaque());
    return stack->GetCurrentTarget();
}

// Without a current stack nothing is rendered and the camera's current target is returned, or null
// if there is no camera either. Otherwise the effects go from the stack's current source to its
// final target.
RenderTexture* RenderFinalImageEffects(const ImageEffectList& effects)
{
    CameraStackRenderingState* stack = CurrentStack();
    RenderManager* manager = GetRenderManagerPtr();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (stack == nullptr)
        return camera != nullptr ? camera->GetCurrentTargetTexture() : nullptr;
    RenderTexture* source = stack->GetCurrentSource();
    RenderTexture* destination = stack->GetFinalTarget();
    RenderImageEffects(*GlobalShaderPassContext, source, destination, effects.GetFinal());
    // After the last camera of the stack the result is in the camera's own target texture; earlier
    // cameras hand on the target the stack is still using.
    if (stack->IsLastCamera() && camera != nullptr)
        return camera->GetTargetTexture();
    return stack->GetCurrentTarget();
}
}
