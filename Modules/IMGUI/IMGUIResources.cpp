/*
 * Creates the materials and clip texture shared by GUI draws when they are first needed, and
 * publishes the matrix that lets shaders cut what lies outside the current clip rectangle. The
 * caches hold instance IDs rather than pointers, so a lookup notices when an object has been
 * destroyed; the material getters and GetDefaultSkin then make or load it again. Creating a
 * material also creates the clip texture and binds it globally. SetGUIClipRect is a separate path:
 * it snaps the rectangle, stores it and writes its matrix into the device's built-in shader
 * values.
 */
#include "Modules/IMGUI/IMGUIResources.h"

#include <cmath>
#include <limits>

#include "Modules/IMGUI/IMGUIConstants.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// Single-channel 8-bit format of the clip texture.
const uint32_t kClipTextureGraphicsFormat = 54;
// One ring texel on either side leaves 14 of 16 texels opaque. The constants 0.875 (14/16) and
// 0.0625 (1/16) in the matrix code rest on this size and must change with it.
const int32_t kClipTextureSize = 16;
const int kGUIMaterialHideFlags = 61;
const int kClipTextureHideFlags = 125;

// Instance IDs indexed by the enum below; 0 means nothing is cached.
int32_t s_Materials[4] = {};
int32_t s_ClipTexture = 0;
Rectf s_ClipRect(0, 0, 1, 1);
int32_t s_DefaultSkin = 0;

// The order must match kShaderNames, as one index picks both the shader name and the s_Materials
// slot.
enum { kBlit, kClip, kTextClip, kRoundedRect };
const char* const kShaderNames[4] = {kGUIBlitShaderName, kGUIClipShaderName, kGUITextClipShaderName,
    kGUIRoundedRectShaderName};

Texture2D* EnsureClipTexture()
{
    if (auto* texture = dynamic_cast<Texture2D*>(Object::IDToPointer(s_ClipTexture)))
        return texture;
    Texture2D* texture = CreateTexture2DFromCode(kInstantiateOrCreateFromCodeAwakeFromLoad, kMemBaseObject);
    texture->SetHideFlags(kClipTextureHideFlags);
    texture->SetName(kGUIClipTextureName);
    const int32_t format = int32_t(GraphicsFormatToTextureFormat(kClipTextureGraphicsFormat));
    ImageReference level;
    if (texture->CreatePixelStorage(kClipTextureSize, kClipTextureSize, format, 0u, 1, 0) &&
        texture->GetWritableImageReference(0, 0, level))
    {
        // Opaque inside, a transparent one-texel ring: what samples outside the clip rect is cut.
        const int32_t bpp = int32_t(GetBytesFromTextureFormat(texture->GetFormat()));
        for (int32_t y = 0; y < kClipTextureSize; ++y)
        {
            uint8_t* row = level.GetRowPtr(y);
            for (int32_t x = 0; x < kClipTextureSize; ++x)
            {
                const bool ring = x == 0 || y == 0 || x == kClipTextureSize - 1 || y == kClipTextureSize - 1;
                // Every byte of a texel gets the same value, so the fill works for whatever texel
                // size the format has.
                for (int32_t b = 0; b < bpp; ++b)
                    row[x * bpp + b] = ring ? 0 : 255;
            }
        }
        // Nearest filtering keeps the step from ring to inside sharp. Clamping makes coordinates
        // beyond 0..1 read the transparent ring; repeating would bring the opaque inside back.
        TextureSettings& settings = texture->GetSettings();
        settings.m_FilterMode = kTexFilterNearest;
        settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = kTexWrapClamp;
        settings.m_Aniso = 0;
        texture->ApplySettings();
        texture->UploadAsIs();
    }
    s_ClipTexture = texture->GetInstanceID();
    return texture;
}

// A missing shader gives null and leaves the slot at 0, so the next call looks for the shader
// again.
Material* GetMaterial(int which)
{
    if (auto* material = dynamic_cast<Material*>(Object::IDToPointer(s_Materials[which])))
        return material;
    s_Materials[which] = 0;
    Shader* shader = GetScriptMapper().FindShader(kShaderNames[which]);
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kGUIMaterialHideFlags);
    if (which != kTextClip)
    {
        // The colour space is read when the material is created, not at each draw.
        static const FastPropertyName kManualTex2SRGB("_ManualTex2SRGB");
        material->SetFloat(kManualTex2SRGB, GetActiveColorSpace() == 1 ? 1.0f : 0.0f);
    }
    Texture2D* clip = EnsureClipTexture();
    static const FastPropertyName kClipTextureProperty("_GUIClipTexture");
    GlobalShaderPassContext->properties.SetTextureID(kClipTextureProperty, uint32_t(clip->GetTextureID()), kTexDim2D, 0);
    s_Materials[which] = material->GetInstanceID();
    return material;
}

// Texture units per GUI unit along one axis: a width of 140 gives 0.875 / 140 = 0.00625. Zero and
// negative sizes give infinity, so a negative size never mirrors the mapping.
float ClipScale(float size)
{
    return size <= 0.0f ? std::numeric_limits<float>::infinity() : 0.875f / size;
}
}

Material* GetGUIBlitMaterial() { return GetMaterial(kBlit); }
Material* GetGUIClipMaterial() { return GetMaterial(kClip); }
Material* GetGUIBlendMaterial() { return GetMaterial(kClip); }
Material* GetGUITextClipMaterial() { return GetMaterial(kTextClip); }
Material* GetGUIRoundedRectMaterial() { return GetMaterial(kRoundedRect); }

// Creates nothing: null until a material has been made, and again after ForgetGUIResources.
Texture2D* GetGUIClipTexture()
{
    return dynamic_cast<Texture2D*>(Object::IDToPointer(s_ClipTexture));
}

void ForgetGUIResources()
{
    for (int32_t& id : s_Materials)
        id = 0;
    s_ClipTexture = 0;
    s_DefaultSkin = 0;
}

// For a rect with x 100 and width 140 the scale is 0.00625 and the offset 0.0625 - 0.625 =
// -0.5625. So x 100 maps to 0.0625 and x 240 to 0.9375, the two edges of the opaque inside.
Matrix4x4f MakeGUIClipTextureMatrix(const Rectf& r)
{
    Matrix4x4f t;
    t.SetIdentity();
    t.Get(0, 0) = ClipScale(r.width);
    t.Get(1, 1) = ClipScale(r.height);
    t.Get(0, 3) = 0.0625f - r.x * t.Get(0, 0);
    t.Get(1, 3) = 0.0625f - r.y * t.Get(1, 1);
    t.Get(2, 2) = 0.0f;
    t.Get(2, 3) = 1.0f;
    t.Get(3, 3) = 1.0f;
    return t;
}

void SetGUIClipRect(const Rectf& rect)
{
    // Stored before the device check, so GetGUIClipRect returns the snapped rect even when there
    // is no device.
    s_ClipRect = AlignRectToDevice(rect);
    if (!HasMainGfxDevice())
        return;
    static const FastPropertyName kMatrix("sedge_GUIClipTextureMatrix");
    if (!kMatrix.IsBuiltinMatrix())
        return;
    BuiltinShaderParamValues& values = MainGfxDevice().GetBuiltinParamValuesForWrite();
    values.matrices[kMatrix.BuiltinIndex()] = MakeGUIClipTextureMatrix(s_ClipRect);
    values.dirty = 1;
}

const Rectf& GetGUIClipRect()
{
    return s_ClipRect;
}

Rectf AlignRectToDevice(const Rectf& rect)
{
    return GUIPixelSnap::SnapRect(rect);
}

Rectf AlignRectToDevice(const Rectf& rect, int32_t& widthInPixels, int32_t& heightInPixels)
{
    // Both corners are snapped and the size is taken from them, so rects that share a corner still
    // share it afterwards. Device corners at x 30 and 10 give a width of 20.
    Vector2f a, b;
    const Vector2f p0 = GUIPixelSnap::SnapPoint(Vector2f(rect.x, rect.y), &a);
    const Vector2f p1 = GUIPixelSnap::SnapPoint(Vector2f(rect.x + rect.width, rect.y + rect.height), &b);
    widthInPixels = int32_t(std::fabs(b.x - a.x));
    heightInPixels = int32_t(std::fabs(b.y - a.y));
    return Rectf(p0.x, p0.y, p1.x - p0.x, p1.y - p0.y);
}

Object* GetDefaultSkin()
{
    if (Object* skin = Object::IDToPointer(s_DefaultSkin))
        return skin;
    // The skin's script comes first, as a scene's scripts load before its objects,
    // so the skin is read into an instance of its class.
    BuiltinResourcesInstance().GetResource(MonoScript::GetTypeStatic(), "GUISkin");
    Object* skin = BuiltinResourcesInstance().GetResource(MonoBehaviour::GetTypeStatic(), kGUIDefaultSkinName);
    // A failed load stores 0, so the next call tries again.
    s_DefaultSkin = skin != nullptr ? skin->GetInstanceID() : 0;
    return skin;
}
