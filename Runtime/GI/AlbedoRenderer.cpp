/*
 * Draws mesh renderers with their shaders' meta passes, laid out in lightmap space, to produce
 * albedo or emission textures for global illumination. The buffer functions read the result back
 * at once and dilate and downsample it into the caller's memory. The readback functions only queue
 * a GPU copy, whose bytes go through the matching Convert function once they have arrived. Both
 * routes share one drawing path, which changes global shader properties and device state and may
 * begin a frame that its caller must end. The dynamic property sheet at the end stores shader
 * values added by name at run time.
 */
#include "Runtime/GI/AlbedoRenderer.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/GI/ChartMask.h"
#include "Runtime/GI/TextureOperations.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/DrawUtil.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableRenderContext.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Transform/Transform.h"

namespace
{
const char kSourceFile[] = "Runtime/GI/AlbedoRenderer.cpp";
constexpr int32_t kLightModeMeta = 11;
constexpr uint32_t kGraphicsFormatRGBAHalf = 48;
constexpr uint32_t kGraphicsFormatRGBA8 = 8;
// Material global-illumination flags.
constexpr uint32_t kRealtimeEmissive = 1, kBakedEmissive = 2, kEmissiveIsBlack = 4;

// What is being drawn. It selects the texture format and the clear colour, and for emission it
// also filters materials by their emission flags.
enum class Target
{
    kAlbedo,
    kEmission,
};

struct OutputProperties
{
    FastPropertyName oneOverBoost{"sedge_OneOverOutputBoost"};
    FastPropertyName maxOutput{"sedge_MaxOutputValue"};
    FastPropertyName useLinear{"sedge_UseLinearSpace"};
};
// The names are built on the first call and not during static initialisation, then shared by later
// calls.
OutputProperties& Outputs()
{
    static OutputProperties properties;
    return properties;
}

// A null renderer is refused along with a missing device, since it would produce no pixels to read
// back.
bool HasDrawingDevice()
{
    if (!HasMainGfxDevice() || MainGfxDevice().GetRenderer() == kGfxRendererNull)
    {
        DebugStringToFile("Error: Global Illumination requires a graphics device to render albedo.", kSourceFile,
            __LINE__, kError);
        return false;
    }
    return true;
}

// Either emission flag selects half floats, which can hold values above 1; otherwise eight bits
// per channel are enough.
int32_t ImageFormatFor(uint32_t flags)
{
    return (flags & (kMetaPassRealtimeEmission | kMetaPassBakedEmission)) != 0 ? kTexFormatRGBAHalf : kTexFormatARGB32;
}

// For log messages, so it accepts null. An object with no name of its own, such as a renderer, is
// reported under its game object's name.
const char* NameOr(const Object* object)
{
    if (object == nullptr)
        return "N/A";
    const NamedObject* named = dynamic_cast<const NamedObject*>(object);
    if (named != nullptr)
        return named->GetName();
    if (const Sedge::Component* component = dynamic_cast<const Sedge::Component*>(object))
        if (const GameObject* go = component->GetGameObjectPtr())
            return go->GetName();
    return "N/A";
}

// One draw of a renderer. The material is null when its slot is empty or holds something else, and
// the sub-mesh index already includes the static batch's offset.
struct DrawItem
{
    Material* material;
    int32_t subMesh;
};

// Draws every entry once with the current fill mode; the caller runs it twice, filled and then as
// wireframe. Nothing is drawn when there is no fallback material at all.
void DrawMetaPasses(GfxDevice& device, uint32_t flags, const dynamic_array<AlbedoRendererEntry>& entries, Target target)
{
    Material* fallback = GetMetaPassDefaultMaterial();
    if (fallback == nullptr)
        return;
    // May be -1 when the fallback has no meta pass; that is only reported when an item actually
    // needs the fallback.
    int32_t fallbackPass = FindMetaPass(fallback->GetShader());
    int32_t fallbackSubShader = fallback->GetShader() != nullptr ? fallback->GetShader()->GetActiveSubShaderIndex() : 0;
    ShaderPassContext& context = *GlobalShaderPassContext;
    ShaderPropertySheet& globals = context.properties;
    const FastPropertyName vertexControl("sedge_MetaVertexControl");
    const FastPropertyName fragmentControl("sedge_MetaFragmentControl");
    // Exactly one of x and y is 1: x with the baked-UV flag, y without it.
    globals.SetVector(vertexControl,
        (flags & kMetaPassBakedUVs) != 0 ? Vector4f(1, 0, 0, 0) : Vector4f(0, 1, 0, 0), 0);
    // Drawing the albedo target turns albedo on even if its flag is missing, while emission
    // depends on the flags alone. The emission target with just the realtime flag gives (0, 1, 0,
    // 0).
    const bool albedo = (flags & kMetaPassAlbedo) != 0 || target == Target::kAlbedo;
    const bool emission = (flags & (kMetaPassRealtimeEmission | kMetaPassBakedEmission)) != 0;
    globals.SetVector(fragmentControl, Vector4f(albedo ? 1.0f : 0.0f, emission ? 1.0f : 0.0f, 0, 0), 0);
    const LightmapSettings* settings = GetLightmapSettings();
    const float boost = settings != nullptr ? const_cast<LightmapSettings*>(settings)->GetGISettings().m_AlbedoBoost : 1.0f;
    // Shaders receive the reciprocal, so a boost of 2 is passed as 0.5. A boost of zero, like
    // missing settings, counts as 1 to avoid dividing by zero.
    globals.SetFloat(Outputs().oneOverBoost, 0, boost != 0.0f ? 1.0f / boost : 1.0f);
    globals.SetFloat(Outputs().maxOutput, 0, 0.97f);
    globals.SetFloat(Outputs().useLinear, 0, GetActiveColorSpace() == 1 ? 1.0f : 0.0f);

    dynamic_array<DrawItem> items(kMemTempAlloc);
    for (const AlbedoRendererEntry& entry : entries)
    {
        items.clear_dealloc();
        // Entries refer to renderers by instance ID, so one that no longer exists resolves to null
        // and is skipped.
        Object* object = Object::IDToPointer(entry.instanceID);
        // Only plain mesh renderers lay their meshes out in lightmap space here.
        if (object == nullptr || object->GetTypeRecord() != MeshRenderer::GetTypeStatic())
            continue;
        MeshRenderer& renderer = *static_cast<MeshRenderer*>(object);
        const Matrix4x4f matrix = renderer.GetRenderingMatrix();
        const StaticBatchInfo& batch = renderer.GetStaticBatchInfo();
        for (int i = 0; i < renderer.GetMaterialCount(); ++i)
        {
            // Materials beyond the batch's sub-mesh count draw its last sub-mesh again. With
            // firstSubMesh 5, subMeshCount 2 and three materials, the items use sub-meshes 5, 6
            // and 6. A count of zero means the renderer is not limited this way.
            int sub = i;
            if (batch.subMeshCount != 0 && sub >= int(batch.subMeshCount))
                sub = int(batch.subMeshCount) - 1;
            Object* slot = Object::IDToPointer(renderer.GetMaterialInstanceID(i));
            Material* material = slot != nullptr && slot->Is<Material>() ? static_cast<Material*>(slot) : nullptr;
            // Null materials are kept so that their sub-mesh is still drawn, with the fallback.
            items.push_back(DrawItem{material, int32_t(batch.firstSubMesh) + sub});
        }
        Mesh* mesh = renderer.GetCachedMesh();
        if (mesh == nullptr || items.empty())
            continue;
        // These place the mesh within the lightmaps and belong to the entry, so setting them once
        // covers all its sub-meshes.
        SetBuiltinVector(device, "sedge_LightmapST", entry.lightmapST);
        SetBuiltinVector(device, "sedge_DynamicLightmapST", entry.realtimeLightmapST);
        for (const DrawItem& item : items)
        {
            Material* material = item.material;
            // A missing material and a shader without a meta pass both give -1 and take the
            // fallback path below.
            int32_t pass = material != nullptr ? FindMetaPass(material->GetShader()) : -1;
            int32_t subShader = -1;
            if (material != nullptr && material->GetShader() != nullptr && pass >= 0)
                subShader = material->GetShader()->GetActiveSubShaderIndex();
            else
            {
                material = fallback;
                pass = fallbackPass;
                subShader = fallbackSubShader;
            }
            if (material == nullptr || pass < 0)
            {
                LogString(FormatText("GI: material '%s' does not have Meta pass, and could not find default material. "
                                     "Object '%s' will not be affecting GI.\n",
                    NameOr(material), NameOr(object)));
                continue;
            }
            if (target == Target::kEmission)
            {
                // A material is drawn only if a requested kind of emission is also enabled on it
                // and it is not marked black. With only realtime requested, flags of 1 pass, 2
                // (baked only) are skipped and 5 (realtime but black) are skipped. The fallback
                // material is held to the same test.
                const uint32_t gi = material->GetLightmapFlags();
                const bool realtime = (flags & kMetaPassRealtimeEmission) != 0 && (gi & kRealtimeEmissive) != 0 &&
                    (gi & kEmissiveIsBlack) == 0;
                const bool baked = (flags & kMetaPassBakedEmission) != 0 && (gi & kBakedEmissive) != 0 &&
                    (gi & kEmissiveIsBlack) == 0;
                if (!realtime && !baked)
                    continue;
            }
            // Returns the vertex channels the pass needs, or a negative value on failure, so the
            // sign has to be checked before the cast in the draw call.
            const int channels = material->SetPass(pass, context, device, subShader);
            if (channels < 0)
            {
                DebugStringToFile(FormatText("GI: Setting up material '%s' failed. Does your shader have compilation "
                                             "errors? Object '%s' will not be affecting GI.",
                                      NameOr(material), NameOr(object)).c_str(),
                    kSourceFile, __LINE__, kError, entry.instanceID);
                continue;
            }
            // The renderer's own values override the material's, as in its scene draws.
            if (const ShaderPropertySheet* own = renderer.GetCustomProperties())
                device.ApplyPropertySheet(*own);
            device.SetWorldMatrix(matrix);
            DrawUtil::DrawMeshRaw(uint32_t(channels), *mesh, item.subMesh, renderer.GetAdditionalVertexStreams());
        }
    }
    // The properties are global: left set, they would reach later draws whose shaders read them.
    globals.SetVector(vertexControl, Vector4f(0, 0, 0, 0), 0);
    globals.SetVector(fragmentControl, Vector4f(0, 0, 0, 0), 0);
}

// Draws the entries into a pooled texture; null when the pool gives none. The
// frame begun here (when the device was outside one) is for the caller to end.
RenderTexture* RenderMetaPassesToTexture(GfxDevice& device, Target target, int32_t width, int32_t height,
    const dynamic_array<AlbedoRendererEntry>& entries, uint32_t flags, bool& begunFrame)
{
    // Set before any early return, so that the caller can test it whatever the result.
    begunFrame = false;
    uint32_t format = kGraphicsFormatRGBAHalf;
    bool sRGB = false;
    if (target == Target::kAlbedo)
    {
        // Albedo uses the device's default colour format, with plain 8-bit RGBA when that is
        // reported as 0. Whether writes are sRGB-encoded follows from the format chosen.
        format = uint32_t(GetGraphicsCaps().GetDefaultGraphicsFormat(0));
        if (format == 0)
            format = kGraphicsFormatRGBA8;
        sRGB = IsSRGBFormat(format);
    }
    RenderBufferManager* manager = GetRenderBufferManager();
    if (manager == nullptr || width <= 0 || height <= 0)
        return nullptr;
    RenderTexture* texture = manager->GetTextures().GetTempBufferBySize(width, height, 0, format, 0, 1);
    if (texture == nullptr)
        return nullptr;
    // Begun only after the last check that can fail, so a caller that gets null has no frame to
    // end.
    if (!device.GetFrameStats().insideFrame)
    {
        device.BeginFrame();
        begunFrame = true;
    }
    const bool savedSRGB = device.GetSRGBWrite();
    device.SetSRGBWrite(sRGB);
    RenderTexture::SetActive(texture, 0, -1, 0);
    device.SetViewport(RectInt(0, 0, width, height));
    const float albedoClear[4] = {0, 0, 0, 0}, emissionClear[4] = {0, 0, 0, 1};
    device.Clear(kGfxClearAll, target == Target::kAlbedo ? albedoClear : emissionClear, 1.0f, 0);

    // Saved because the caller may be in the middle of its own rendering; they are put back after
    // both draws.
    const Matrix4x4f world = device.GetWorldMatrix(), view = device.GetViewMatrix(),
                     projection = device.GetProjectionMatrix();
    device.SetInvertProjectionMatrix(false);
    Matrix4x4f ortho;
    // Maps 0 to 1 in x and y onto the whole viewport, so a lightmap coordinate becomes a texel
    // position directly: x = 0.25 in a texture 256 wide falls at column 64.
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    device.SetProjectionMatrix(ortho);
    device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);
    DrawMetaPasses(device, flags, entries, target);
    // Thin triangles cover no texel centre when filled; their edges do.
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(true);
    DrawMetaPasses(device, flags, entries, target);
    device.SetWireframe(wireframe);

    device.SetSRGBWrite(savedSRGB);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    return texture;
}

// The synchronous route: it waits for the pixels, so the pooled texture can be handed back before
// returning.
bool RenderMetaPassesToImage(Target target, int32_t width, int32_t height,
    const dynamic_array<AlbedoRendererEntry>& entries, uint32_t flags, Image& read)
{
    GfxDevice& device = MainGfxDevice();
    bool begunFrame = false;
    RenderTexture* texture = RenderMetaPassesToTexture(device, target, width, height, entries, flags, begunFrame);
    if (texture == nullptr)
        return false;
    // No texture is named here: the read takes the target left active by the drawing, so it must
    // precede SetActive(nullptr).
    const bool ok = device.ReadbackImage(read, 0, 0, width, height, 0, 0);
    // The texture is returned and the frame ended even when the read failed; the result is
    // examined only after that.
    GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(texture);
    if (begunFrame)
        device.EndFrame();
    RenderTexture::SetActive(nullptr);
    if (!ok)
        return false;
    // The 8-bit image has its channels in ARGB order while the later dilation expects RGBA, so
    // they are swapped in place. An albedo image read as half floats needs no swap.
    if (target == Target::kAlbedo && read.GetFormat() == kTexFormatARGB32)
        ConvertARGB32ToRGBA32(read.GetImageData(), width, height);
    return true;
}

// The asynchronous route. True means the request was accepted, not that the pixels have arrived.
// The texture is kept in the slots and not released here, because the GPU may still have to copy
// from it.
bool RenderMetaPassesForReadback(Target target, int32_t width, int32_t height,
    const dynamic_array<AlbedoRendererEntry>& entries, AlbedoReadbackSlots& slots, uint32_t flags)
{
    // Checked before any drawing, since without a readback buffer for this target the result could
    // not be delivered.
    AsyncGPUReadbackBuffer* request = target == Target::kAlbedo ? slots.albedo : slots.emission;
    if (request == nullptr)
        return false;
    GfxDevice& device = MainGfxDevice();
    bool begunFrame = false;
    RenderTexture* texture = RenderMetaPassesToTexture(device, target, width, height, entries, flags, begunFrame);
    if (texture == nullptr)
        return false;
    // One texture per record: an earlier one (albedo's, before emission's) waits in the pool's in-use list.
    if (slots.texture != nullptr && slots.texture != texture)
        GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(slots.texture);
    slots.texture = texture;
    // Graphics formats of the bytes handed back: 8-bit RGBA, or four half floats.
    const uint32_t format = target == Target::kAlbedo ? kGraphicsFormatRGBA8 : kGraphicsFormatRGBAHalf;
    const int32_t status = request->RequestTextureMip(texture, 0, format);
    if (begunFrame)
        device.EndFrame();
    RenderTexture::SetActive(nullptr);
    // A request that is still pending counts as success.
    return status != kReadbackError;
}

// A mask is used only if its size matches the image exactly, because it is indexed texel for
// texel; a 512 by 512 mask is ignored for a 256 by 256 image.
const int32_t* MaskFor(const ChartMask* mask, int32_t width, int32_t height)
{
    return mask != nullptr && mask->data != nullptr && mask->width == width && mask->height == height ? mask->data
                                                                                                        : nullptr;
}

// Writes the image to the destination, either as a plain copy or dilated and downsampled. The
// plain copy is full size and ignores the counts and the mask, so the destination must then hold
// width * height * texelBytes bytes. A missing source or destination leaves everything untouched.
void ConvertImage(const ImageReference& image, int32_t downsampleCount, int32_t dilationPasses, void* destination,
    bool convert, const ChartMask* chartMask, size_t texelBytes)
{
    if (destination == nullptr || image.GetImageData() == nullptr)
        return;
    const int32_t width = image.GetWidth(), height = image.GetHeight();
    if (!convert)
    {
        // Rows may be padded: copy each one.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(destination) + size_t(y) * size_t(width) * texelBytes, image.GetRowPtr(y),
                size_t(width) * texelBytes);
        return;
    }
    // Stays empty unless rows are padded. It is declared out here because texels may point into it
    // until the dilation has finished.
    std::vector<uint8_t> packed;
    const void* texels = image.GetImageData();
    // The dilation is given no row pitch, so rows must be contiguous. Three 4-byte texels take 12
    // bytes; if the image steps 16 per row, the rows are packed first.
    if (size_t(image.GetRowBytes()) != size_t(width) * texelBytes)
    {
        packed.resize(size_t(width) * size_t(height) * texelBytes);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(packed.data() + size_t(y) * size_t(width) * texelBytes, image.GetRowPtr(y),
                size_t(width) * texelBytes);
        texels = packed.data();
    }
    const TextureOperationImage source{texels, width, height};
    if (texelBytes == 4)
        DilateAndDownsampleRGBA32(source, downsampleCount, dilationPasses, destination, MaskFor(chartMask, width, height));
    else
        DilateAndDownsampleRGBAHalf(source, downsampleCount, dilationPasses, destination,
            MaskFor(chartMask, width, height));
}

// Renders into a temporary image and converts from it, so the destination is not written when
// rendering or the read-back fails.
bool RenderToBuffer(Target target, int32_t width, int32_t height, const dynamic_array<AlbedoRendererEntry>& entries,
    void* destination, int32_t downsampleCount, int32_t dilationPasses, uint32_t flags, bool convert,
    const ChartMask* chartMask)
{
    if (width <= 0 || height <= 0)
        return false;
    Image image(width, height, ImageFormatFor(flags), kMemTempAlloc);
    if (image.GetImageData() == nullptr || !RenderMetaPassesToImage(target, width, height, entries, flags, image))
        return false;
    // The read-back's texel size is the format's, whatever the target.
    const size_t texelBytes = image.GetFormat() == kTexFormatRGBAHalf ? 8 : 4;
    ConvertImage(image, downsampleCount, dilationPasses, destination, convert, chartMask, texelBytes);
    return true;
}
} // namespace

bool RenderAlbedoToBuffer(int32_t width, int32_t height, const dynamic_array<AlbedoRendererEntry>& entries,
    void* destination, int32_t downsampleCount, int32_t dilationPasses, uint32_t flags, bool convert,
    const ChartMask* chartMask)
{
    if (!HasDrawingDevice())
        return false;
    return RenderToBuffer(Target::kAlbedo, width, height, entries, destination, downsampleCount, dilationPasses, flags,
        convert, chartMask);
}

bool RenderEmissionToBuffer(int32_t width, int32_t height, const dynamic_array<AlbedoRendererEntry>& entries,
    void* destination, int32_t downsampleCount, int32_t dilationPasses, uint32_t flags, bool convert,
    const ChartMask* chartMask)
{
    // Returns quietly: unlike the albedo version, no error is logged for a missing device.
    if (!HasMainGfxDevice())
        return false;
    return RenderToBuffer(Target::kEmission, width, height, entries, destination, downsampleCount, dilationPasses,
        flags, convert, chartMask);
}

// Queues the albedo copy and returns; when the bytes arrive they are to be passed to
// ConvertAlbedoImage.
bool RenderAlbedoForReadback(int32_t width, int32_t height, const dynamic_array<AlbedoRendererEntry>& entries,
    AlbedoReadbackSlots& slots, uint32_t flags)
{
    if (!HasDrawingDevice())
        return false;
    return RenderMetaPassesForReadback(Target::kAlbedo, width, height, entries, slots, flags);
}

bool RenderEmissionForReadback(int32_t width, int32_t height, const dynamic_array<AlbedoRendererEntry>& entries,
    AlbedoReadbackSlots& slots, uint32_t flags)
{
    if (!HasMainGfxDevice())
        return false;
    return RenderMetaPassesForReadback(Target::kEmission, width, height, entries, slots, flags);
}

// The readback asks for 8-bit RGBA, hence 4 bytes per texel.
void ConvertAlbedoImage(const ImageReference& image, int32_t downsampleCount, int32_t dilationPasses,
    void* destination, bool convert, const ChartMask* chartMask)
{
    ConvertImage(image, downsampleCount, dilationPasses, destination, convert, chartMask, 4);
}

// The readback asks for four half floats of 2 bytes each, hence 8 bytes per texel.
void ConvertEmissionImage(const ImageReference& image, int32_t downsampleCount, int32_t dilationPasses,
    void* destination, bool convert, const ChartMask* chartMask)
{
    ConvertImage(image, downsampleCount, dilationPasses, destination, convert, chartMask, 8);
}

// Looks only in the active sub-shader, and the last meta pass wins: with meta passes at 1 and 3
// the result is 3. Returns -1 when there is no shader, no valid sub-shader or no such pass.
int32_t FindMetaPass(const Shader* shader)
{
    if (shader == nullptr || shader->GetShaderImpl() == nullptr)
        return -1;
    const ShaderImpl& impl = *shader->GetShaderImpl();
    const int32_t active = impl.activeSubShaderIndex;
    if (active < 0 || size_t(active) >= impl.subShaders.size())
        return -1;
    const std::vector<ShaderPass>& passes = impl.subShaders[size_t(active)].passes;
    // The test happens before the decrement, so an empty list ends at once and the unsigned index
    // never wraps inside the body.
    for (size_t i = passes.size(); i-- > 0;)
        if (passes[i].lightModeIndex == kLightModeMeta)
            return int32_t(i);
    return -1;
}

// Prefers the render pipeline's default material, but only if it has a meta pass, and otherwise
// uses one shared material made from the Standard shader. Null when that shader cannot be found or
// the material cannot be created.
Material* GetMetaPassDefaultMaterial()
{
    if (Material* pipeline = GetRenderPipelineDefaultMaterial(0))
        if (FindMetaPass(pipeline->GetShader()) >= 0)
            return pipeline;
    Shader* standard = GetScriptMapper().FindShader("Standard");
    if (standard == nullptr)
        return nullptr;
    // Remembered by instance ID and not by pointer, so a material destroyed in the meantime is
    // noticed and a new one is made.
    static int32_t standardID = 0;
    Object* kept = standardID != 0 ? Object::IDToPointer(standardID) : nullptr;
    if (kept != nullptr && kept->Is<Material>())
    {
        Material* material = static_cast<Material*>(kept);
        // The lookup may now return a different shader object than the one the material was made
        // with.
        if (material->GetShader() != standard)
            material->SetShader(standard);
        return material;
    }
    Material* material = Material::CreateMaterial(standard, 61);
    // Zero after a failed creation makes the next call try again.
    standardID = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

// Returns the value's byte offset in the high 32 bits and its table index in the low 32, or all
// ones in the low half for an extra entry. Index 3 at offset 32 gives 0x0000002000000003; an extra
// at offset 64 gives 0x00000040FFFFFFFF. All 64 bits set means the value could not be added.
uint64_t DynamicPropertySheet::FindOrAddProperty(int32_t nameID, int32_t type, uint32_t size, uint32_t flags,
    int32_t arraySize)
{
    const uint64_t none = 0xFFFFFFFFu;
    // With the add-new flag both searches are skipped and an entry is appended even if the name
    // exists already.
    if ((flags & kShaderPropFlagAddNew) == 0)
    {
        if (type >= 0 && type < kShaderPropKindCount)
        {
            const int index = FindPropertyIndex(FastPropertyName::FromID(nameID), ShaderPropertyKind(type));
            if (index >= 0)
            {
                if ((flags & kShaderPropFlagGamma) != 0)
                {
                    PrepareForWrite();
                    // Marks the existing property as a colour for good, so later writes without
                    // the flag are converted as well.
                    m_Descriptors[size_t(index)] |= kShaderPropGammaMark;
                }
                return uint64_t(GetValueOffset(index)) << 32 | uint32_t(index);
            }
        }
        for (const ExtraEntry& extra : m_Extra)
            if (extra.nameID == nameID && extra.type == type)
                return uint64_t(extra.descriptor & kShaderPropOffsetMask) << 32 | none;
    }
    // New values go at the end of the buffer, so offsets handed out earlier stay valid; the buffer
    // itself may move as it grows.
    const size_t offset = m_Values.size();
    // The descriptor holds 20 bits of offset: a value beyond them would alias another's bytes.
    if (offset > kShaderPropOffsetMask)
        return ~uint64_t(0);
    PrepareForWrite();
    // Clamped to its field's width, since a larger count would spill into the neighbouring bits of
    // the descriptor.
    const uint32_t count = uint32_t(std::clamp(arraySize, 0, int32_t(kShaderPropArraySizeMask)));
    m_Extra.push_back(ExtraEntry{type, nameID,
        count << kShaderPropArraySizeShift | (flags & kShaderPropFlagGamma) << 30 | uint32_t(offset)});
    // Zero-filled, so a value read before its first write is zero.
    m_Values.resize_initialized(offset + size, 0);
    return uint64_t(offset) << 32 | none;
}

// Writes a four-float value, adding the property if needed, and converts it to linear space when
// it is a colour and the project renders in linear.
void DynamicPropertySheet::SetVector(int32_t nameID, const float value[4], uint32_t flags)
{
    const uint64_t slot = FindOrAddProperty(nameID, kShaderPropVector, 16, flags, 1);
    const uint32_t offset = uint32_t(slot >> 32);
    // Covers both a failed add and a slot with fewer than 16 bytes behind it; the value is then
    // dropped.
    if (slot == ~uint64_t(0) || size_t(offset) + 16 > m_Values.size())
        return;
    // The low half of an extra entry, 0xFFFFFFFF, turns into -1 here, so the sign tells table
    // properties from extras.
    const int32_t index = int32_t(uint32_t(slot));
    bool colour = (flags & kShaderPropFlagGamma) != 0;
    // Without the flag from the caller, the mark stored in the property's descriptor decides.
    if (!colour)
    {
        if (index >= 0)
            colour = (GetDescriptor(index) & kShaderPropGammaMark) != 0;
        else
            for (const ExtraEntry& extra : m_Extra)
                if (extra.nameID == nameID && extra.type == kShaderPropVector)
                    colour = (extra.descriptor & kShaderPropGammaMark) != 0;
    }
    float stored[4] = {value[0], value[1], value[2], value[3]};
    // Alpha is never converted: 0.5 in all four channels is stored as about 0.21 in the first
    // three and 0.5 in the last.
    if (colour && GetActiveColorSpace() == 1)
        for (int c = 0; c < 3; ++c)
            stored[c] = GammaToLinearSpaceChannel(value[c]);
    // Copied as bytes because an offset into the byte buffer need not be aligned for floats.
    std::memcpy(m_Values.data() + offset, stored, sizeof(stored));
}

// Gives a zero vector when the 16 bytes do not fit: with 24 bytes stored, offset 8 can be read but
// offset 12 would need 28.
Vector4f DynamicPropertySheet::VectorAt(uint32_t offset) const
{
    float v[4] = {0, 0, 0, 0};
    if (size_t(offset) + 16 <= m_Values.size())
        std::memcpy(v, m_Values.data() + offset, 16);
    return Vector4f(v[0], v[1], v[2], v[3]);
}
