/*
 * Converts planar YUV frames to RGBA on the CPU and runs the GPU passes that decode or composite
 * video textures. Two lazily built caches, the decode pass table and the composite pass, pair a
 * material with a pass index; every draw helper goes through them, so the first call of any of
 * them may load a shader. The cached entries hold plain material pointers, which is why the
 * release function clears them together with the materials. The CPU conversion uses none of this
 * shared state.
 */
#include "Modules/Video/Public/Base/VideoYUV420Convert.h"

#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Utilities/Word.h"

namespace
{
inline uint8_t Clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

const char* const kDecodePassNames[7] = {"YCbCr_TO_RGB1", "YCbCrA_TO_RGBAFull", "YCbCrA_TO_RGBA",
    "Flip_RGBA_To_RGBA", "Flip_RGBASplit_To_RGBA", "Flip_SemiPlanarYCbCr_To_RGB1",
    "Flip_SemiPlanarYCbCrA_To_RGBA"};

// Hide and don't save, not editable.
const int kVideoMaterialHideFlags = 61;

struct DecodePassTable
{
    // The first seven entries follow kDecodePassNames, so a name's position must match its
    // VideoDecodePass value. The remaining entries stay at pass -1 with no material.
    VideoDecodePassEntry entries[kVideoDecodePassTableSize];
    bool built = false;
};
DecodePassTable s_DecodePasses;
VideoShaderMaterial* s_DecodeMaterial = nullptr;
VideoShaderMaterial* s_CompositeMaterial = nullptr;
VideoDecodePassEntry s_CompositePass;
bool s_CompositeBuilt = false;
bool s_ModuleInitialized = false;

FastPropertyName s_AlphaParam;
FastPropertyName s_RightEyeUVOffset;

void ResolveKeptProperties()
{
    if (!s_AlphaParam.IsValid())
        s_AlphaParam.SetName("_AlphaParam");
    if (!s_RightEyeUVOffset.IsValid())
        s_RightEyeUVOffset.SetName("_RightEyeUVOffset");
}

Material* LiveMaterial(const VideoShaderMaterial* holder)
{
    // The holder keeps a reference rather than a plain pointer, so a material the engine has
    // already destroyed comes out as null here.
    return holder != nullptr ? static_cast<Material*>(holder->material) : nullptr;
}

VideoShaderMaterial* LoadVideoShaderMaterial(const char* shaderName)
{
    // A holder is returned even when the shader or material is not found. The callers' null tests
    // on the holder then succeed, and the load is not repeated until the holders are released.
    VideoShaderMaterial* holder = new VideoShaderMaterial();
    Shader* shader = GetScriptMapper().FindShader(shaderName);
    holder->shaderID = shader != nullptr ? shader->GetInstanceID() : 0;
    Material* material = shader != nullptr ? Material::CreateMaterial(shader, kVideoMaterialHideFlags) : nullptr;
    if (material == nullptr)
    {
        ErrorStringMsg("Could not find material %s", shaderName);
        return holder;
    }
    holder->material = material;
    Shader* own = material->GetShader();
    if (own == nullptr)
        ErrorStringMsg("Material %s contains no shader.", shaderName);
    else if (own->GetShaderImpl() == nullptr)
        ErrorStringMsg("Shader %s in material %s contains no internal shader.", own->GetName(), shaderName);
    return holder;
}

VideoDecodePassEntry FindVideoShaderPass(const VideoShaderMaterial* holder, const char* passName)
{
    VideoDecodePassEntry entry;
    Material* material = LiveMaterial(holder);
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    const ShaderImpl* impl = shader != nullptr ? shader->GetShaderImpl() : nullptr;
    if (impl != nullptr && !impl->subShaders.empty())
    {
        // Only the first subshader is searched, ignoring case, and the first match wins. The
        // material is filled in only together with a valid pass, so a null material in an entry
        // also means that the pass was not found.
        const std::vector<ShaderPass>& passes = impl->subShaders[0].passes;
        for (size_t i = 0; i < passes.size(); ++i)
            if (StrIEquals(passes[i].name.c_str(), passName))
            {
                entry.pass = int32_t(i);
                entry.material = material;
                return entry;
            }
    }
    ErrorStringMsg("Could not find video decode shader pass %s in shader %s", passName,
        shader != nullptr ? shader->GetName() : "<not found>");
    return entry;
}

void BuildDecodePassTable()
{
    if (s_DecodeMaterial == nullptr)
        s_DecodeMaterial = LoadVideoShaderMaterial("Hidden/VideoDecode");
    for (int32_t i = 0; i < kVideoDecodePassTableSize; ++i)
        s_DecodePasses.entries[i] = i < 7 ? FindVideoShaderPass(s_DecodeMaterial, kDecodePassNames[i]) : VideoDecodePassEntry();
    // Set even when lookups failed, so the errors are logged once per build and not on every blit.
    s_DecodePasses.built = true;
}

const VideoDecodePassEntry& CompositePass()
{
    if (!s_CompositeBuilt)
    {
        if (s_CompositeMaterial == nullptr)
            s_CompositeMaterial = LoadVideoShaderMaterial("Hidden/VideoComposite");
        s_CompositePass = FindVideoShaderPass(s_CompositeMaterial, "Default");
        s_CompositeBuilt = true;
    }
    return s_CompositePass;
}

void DestroyHolder(VideoShaderMaterial*& holder)
{
    if (holder == nullptr)
        return;
    // The material may be gone already, so it is deleted only if the reference still resolves; the
    // holder itself is always freed.
    if (Material* material = holder->material)
        DeleteObjectAndUnregister(material);
    delete holder;
    holder = nullptr;
}

void BuildTableOnDeviceEvent()
{
    if (!s_DecodePasses.built)
        BuildDecodePassTable();
}
} // namespace

void ConvertYUV420ToRGBA(YUV420Frame& frame, const ImageReference& target)
{
    // The frame's size and stride fields are outputs here: whatever the caller put in them is
    // replaced by the target's before the plane pointers are checked.
    frame.width = target.GetWidth();
    frame.height = target.GetHeight();
    frame.targetStride = target.GetRowBytes();
    frame.targetPixels = target.GetImageData();
    if (frame.targetPixels == nullptr || frame.y == nullptr || frame.cb == nullptr || frame.cr == nullptr)
        return;
    // Separate alpha without a plane pointer falls through to opaque 255. With split alpha each Y
    // row must hold twice the target's width, because pixel x takes its alpha from yRow[x +
    // width].
    const bool separateAlpha = frame.hasAlpha && frame.alphaInSeparatePlane && frame.a != nullptr;
    const bool splitAlpha = frame.hasAlpha && !frame.alphaInSeparatePlane;
    const uint8_t* cbRow = frame.cb;
    const uint8_t* crRow = frame.cr;
    for (int32_t y = 0; y < frame.height; ++y)
    {
        const uint8_t* yRow = frame.y + size_t(y) * size_t(frame.yStride);
        const uint8_t* aRow = separateAlpha ? frame.a + size_t(y) * size_t(frame.aStride) : nullptr;
        uint8_t* out = frame.targetPixels + size_t(y) * size_t(frame.targetStride);
        for (int32_t x = 0; x < frame.width; ++x)
        {
            // The constants fold in the offsets 16 and 128, and the shift drops the fraction. Y 16
            // with both chroma at 128 gives 1184 + 13056 - 14240 = 0 for red; Y 235 gives 16206 >>
            // 6 = 253 in all three channels.
            const int32_t c = 74 * int32_t(yRow[x]);
            const int32_t cb = cbRow[x >> 1];
            const int32_t cr = crRow[x >> 1];
            out[0] = Clamp255((c + 102 * cr - 14240) >> 6);
            out[1] = Clamp255((c - 52 * cr - 25 * cb + 8672) >> 6);
            out[2] = Clamp255((c + 127 * cb - 17440) >> 6);
            out[3] = aRow != nullptr ? aRow[x] : splitAlpha ? yRow[x + frame.width] : uint8_t(255);
            out += 4;
        }
        // Two rows share one chroma row, so the chroma pointers move on only after odd rows: rows
        // 0 and 1 read chroma row 0, rows 2 and 3 read row 1.
        if (y & 1)
        {
            cbRow += frame.cbStride;
            crRow += frame.crStride;
        }
    }
}

void PrepareVideoDecodeMaterials()
{
    if (!s_DecodePasses.built)
        BuildDecodePassTable();
    CompositePass();
}

// Builds the table as a side effect when needed, and judges by entry 0 alone.
bool IsVideoDecodeAvailable() { return GetVideoDecodePass(0).material != nullptr; }

VideoDecodePassEntry GetVideoDecodePass(int32_t index)
{
    if (!s_DecodePasses.built)
        BuildDecodePassTable();
    if (index < 0 || index >= kVideoDecodePassTableSize)
        return VideoDecodePassEntry();
    return s_DecodePasses.entries[index];
}

bool VideoDecodeBlit(int32_t index, Texture* source, RenderTexture* target, bool adjustToLinear, const float scale[2],
    const float offset[2])
{
    const VideoDecodePassEntry entry = GetVideoDecodePass(index);
    if (entry.material == nullptr)
        return false;
    // The material is shared by all decode passes and keeps its keywords between calls, so the
    // keyword is set or cleared on each blit.
    if (adjustToLinear)
        entry.material->EnableKeyword("ADJUST_TO_LINEARSPACE");
    else
        entry.material->DisableKeyword("ADJUST_TO_LINEARSPACE");
    if (entry.pass < 0)
        return false;
    // The old contents of the target are given up before drawing, so the blit has to cover all of
    // it.
    if (target != nullptr)
        target->DiscardContents(true, true);
    // The blit switches the render target, so the active one is remembered and put back for the
    // caller.
    RenderTexture* active = RenderTexture::GetActive();
    ImageFilters::BlitMaterial(*GlobalShaderPassContext, source, target, -1, *entry.material, entry.pass,
        ImageFilters::kBlitSetRenderTarget | ImageFilters::kBlitSetMainTexture, -1, Vector2f(scale[0], scale[1]),
        Vector2f(offset[0], offset[1]));
    RenderTexture::SetActive(active, 0, -1, 0, 0);
    return true;
}

bool VideoDecodeBlitTwoPlanes(int32_t index, Texture* main, Texture* second, RenderTexture* target, bool adjustToLinear)
{
    const VideoDecodePassEntry entry = GetVideoDecodePass(index);
    if (entry.material == nullptr)
        return false;
    entry.material->SetTexture(FastPropertyName("_SecondTex"), second);
    const float scale[2] = {1.0f, 1.0f}, offset[2] = {0.0f, 0.0f};
    return VideoDecodeBlit(index, main, target, adjustToLinear, scale, offset);
}

bool VideoDecodeBlitThreePlanes(int32_t index, Texture* main, Texture* second, Texture* third, RenderTexture* target,
    bool adjustToLinear)
{
    const VideoDecodePassEntry entry = GetVideoDecodePass(index);
    if (entry.material == nullptr)
        return false;
    // Only passes 0 to 2 are given a third plane; for other indices it is ignored and the call
    // equals the two-plane blit.
    if (index >= 0 && index <= 2)
        entry.material->SetTexture(FastPropertyName("_ThirdTex"), third);
    return VideoDecodeBlitTwoPlanes(index, main, second, target, adjustToLinear);
}

bool VideoCompositeDraw(Texture* source, float x0, float y0, float x1, float y1, float z, float tu0, float tv0,
    float tu1, float tv1)
{
    const VideoDecodePassEntry& entry = CompositePass();
    if (entry.material == nullptr || entry.pass < 0)
        return false;
    // The two kept names are resolved on the first draw instead of during static initialization.
    ResolveKeptProperties();
    Material& material = *entry.material;
    const FastPropertyName mainTex("_MainTex");
    material.SetTexture(mainTex, source);
    material.SetFloat(s_AlphaParam, 1.0f);
    material.SetVector(s_RightEyeUVOffset, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    GfxDevice& device = MainGfxDevice();
    const int channels = material.SetPass(entry.pass, *GlobalShaderPassContext, device);
    // With -1 no quad is drawn, yet the texture is still cleared and the result is true.
    if (channels != -1)
    {
        device.ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
        device.ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
        // Texture corners follow the vertex corners, (tu0, tv0) at (x0, y0) and (tu1, tv1) at (x1,
        // y1), so passing tv0 = 1 and tv1 = 0 turns the picture upside down.
        device.ImmediateTexCoordAll(tu0, tv0, 0.0f);
        device.ImmediateVertex(x0, y0, z);
        device.ImmediateTexCoordAll(tu0, tv1, 0.0f);
        device.ImmediateVertex(x0, y1, z);
        device.ImmediateTexCoordAll(tu1, tv1, 0.0f);
        device.ImmediateVertex(x1, y1, z);
        device.ImmediateTexCoordAll(tu1, tv0, 0.0f);
        device.ImmediateVertex(x1, y0, z);
        device.ImmediateEnd();
    }
    // The material outlives this draw, so it must not go on referring to the caller's texture.
    material.SetTexture(mainTex, nullptr);
    return true;
}

Material* GetVideoCompositeMaterial() { return CompositePass().material; }

void ReleaseVideoDecodeMaterials()
{
    DestroyHolder(s_CompositeMaterial);
    DestroyHolder(s_DecodeMaterial);
    // These entries point straight at the deleted material. Clearing the built flag as well makes
    // the next lookup load the shader again.
    for (VideoDecodePassEntry& entry : s_DecodePasses.entries)
        entry.material = nullptr;
    s_DecodePasses.built = false;
    s_CompositePass = VideoDecodePassEntry();
    s_CompositeBuilt = false;
}

void InitializeVideoDecodeModule()
{
    if (s_ModuleInitialized)
        return;
    // Once registered, the table is built on a device resource event if it is not built yet; the
    // flag keeps the registration single and paired with the clean-up.
    GfxDeviceResourceRecreationCallbacks().Register(&BuildTableOnDeviceEvent);
    s_ModuleInitialized = true;
}

void CleanupVideoDecodeModule()
{
    if (!s_ModuleInitialized)
        return;
    GfxDeviceResourceRecreationCallbacks().Unregister(&BuildTableOnDeviceEvent);
    s_ModuleInitialized = false;
}
