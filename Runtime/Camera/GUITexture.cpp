/*
 * Draws textures as a plain quad or a nine-slice mesh, by two routes. DrawGUITexture snaps its
 * rectangle with the shared state in s_Snap, writes its values into a material and draws that
 * material's passes. The component route starts at RenderGUIElement, which rebuilds the element's
 * own property sheet when the texture's size or mip limit has changed, sets a pixel projection and
 * lets DrawElement apply the shader's passes with that sheet. Both routes fill a chunk of the
 * device's dynamic vertex buffer before drawing, and both rely on the built-in material, found by
 * instance ID and made on demand.
 */
#include "Runtime/Camera/GUITexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/SedgePropertySheet.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Set through SetMatrices and SetTargetSize and read by each snap. The two matrices have to be
// inverses of each other, or a snapped point comes back in the wrong place.
struct PixelSnapState
{
    Matrix4x4f guiToClip = Matrix4x4f::identity;
    Matrix4x4f clipToGUI = Matrix4x4f::identity;
    float width = 0.0f;
    float height = 0.0f;
};
PixelSnapState s_Snap;

// Instance ID, not a pointer: a material destroyed elsewhere is made again.
int32_t s_GUITextureMaterial = 0;
const int32_t kGUITextureHideFlags = 61;

const FastPropertyName& MainTex()
{
    static const FastPropertyName name("_MainTex");
    return name;
}

// 0 counts as a power of two: an empty texture samples nothing to scale.
bool IsPowerOfTwo(int32_t v) { return v >= 0 && (v & (v - 1)) == 0; }

// The clamp to 0..30 keeps the result a valid shift count for the 32-bit sizes in MainTexScale.
int32_t MipLimitOf(const Texture& texture)
{
    return texture.HasMipMap() ? std::clamp(Texture::GetMasterTextureLimit(), 0, 30) : 0;
}

// "_MainTex_ST"'s scale: a mipmapped NPOT 2D texture on a device that restricts
// NPOT sits in a larger power-of-two allocation, and only its data part is sampled.
Vector2f MainTexScale(const Texture& texture, int32_t dataWidth, int32_t dataHeight)
{
    Vector2f scale(1.0f, 1.0f);
    const bool restricted = GetGraphicsCaps().npot == 1 && texture.HasMipMap();
    if (texture.GetDimension() == kTexDim2D && (!IsPowerOfTwo(dataWidth) || !IsPowerOfTwo(dataHeight)) && restricted &&
        texture.GetUsageMode() != 6)
    {
        // Both sizes are shifted by the limit, so the ratio is that of the largest mip level in
        // use. With 100 x 60 texels of data in a 128 x 64 allocation and a limit of 1, the scale
        // is 50 / 64 = 0.78125 by 30 / 32 = 0.9375.
        const int32_t limit = MipLimitOf(texture);
        const int32_t allocatedWidth = texture.GetGPUWidth() >> limit, allocatedHeight = texture.GetGPUHeight() >> limit;
        // A high limit can shift a small allocation down to 0; the scale is then 1 instead of a
        // division by zero.
        scale.x = allocatedWidth < 1 ? 1.0f : float(dataWidth >> limit) / float(allocatedWidth);
        scale.y = allocatedHeight < 1 ? 1.0f : float(dataHeight >> limit) / float(allocatedHeight);
    }
    return scale;
}

struct GUIVertex
{
    float x, y, u, v;
};

// The nine-slice index list: two triangles per cell of the 4 x 4 vertex grid.
void NineSliceIndices(uint16_t out[54])
{
    int n = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            // v is the cell's first corner, v + 1 the next column and v + 4 the next row. The last
            // cell has v = 10 and gives 10, 14, 11, 11, 14, 15, so no index passes 15, and 9 cells
            // of 6 fill the 54 entries.
            const uint16_t v = uint16_t(4 * r + c);
            const uint16_t cell[6] = {v, uint16_t(v + 4), uint16_t(v + 1), uint16_t(v + 1), uint16_t(v + 4),
                uint16_t(v + 5)};
            for (uint16_t i : cell)
                out[n++] = i;
        }
}

// As the dynamic vertex buffer holds them: position, colour, uv (the static format of mask 25).
struct GUIChunkVertex
{
    // The offsets are 0, 12 and 16. They have to agree with g_VertexFormatPosColorUV0, from which
    // both drawing routes take their vertex declaration.
    float x, y, z;
    ColorRGBA32 color;
    float u, v;
};
static_assert(sizeof(GUIChunkVertex) == 24, "GUI vertices are 24 bytes");

NativeProfilerMarker s_GUITextureDrawMarker(0, "GUITexture.Draw", 0);

// Writes the vertices and indices into one chunk of the dynamic vertex buffer.
bool FillChunk(GfxDevice& device, const GUIVertex* vertices, int vertexCount, const uint16_t* indices, int indexCount,
    ColorRGBA32 color)
{
    DynamicVBO& vbo = device.GetOrCreateDynamicVBO();
    void* vertexMemory = nullptr;
    void* indexMemory = nullptr;
    if (!vbo.GetChunkIndexed(sizeof(GUIChunkVertex), uint32_t(vertexCount), uint32_t(indexCount), kPrimitiveTriangles,
            &vertexMemory, &indexMemory)
        || vertexMemory == nullptr || indexMemory == nullptr)
        return false;
    GUIChunkVertex* out = static_cast<GUIChunkVertex*>(vertexMemory);
    for (int i = 0; i < vertexCount; ++i)
        out[i] = GUIChunkVertex{vertices[i].x, vertices[i].y, 0.0f, color, vertices[i].u, vertices[i].v};
    std::memcpy(indexMemory, indices, sizeof(uint16_t) * size_t(indexCount));
    // Released with the counts written, before any draw. DrawChunk is later called on the same
    // buffer without naming a chunk, so no other chunk should be filled between this call and the
    // draws that use it.
    vbo.ReleaseChunk(uint32_t(vertexCount), uint32_t(indexCount));
    return true;
}
}

namespace GUIPixelSnap
{
void SetMatrices(const Matrix4x4f& guiToClip, const Matrix4x4f& clipToGUI)
{
    s_Snap.guiToClip = guiToClip;
    s_Snap.clipToGUI = clipToGUI;
}

void SetTargetSize(float width, float height)
{
    s_Snap.width = width;
    s_Snap.height = height;
}

// Goes from GUI space to clip space, on to whole pixels and back, so the result is still in GUI
// units but lies on the pixel grid.
Vector2f SnapPoint(const Vector2f& point, Vector2f* pixel)
{
    // The negated comparisons make a NaN size count as no target too.
    if (!(s_Snap.width > 0.0f) || !(s_Snap.height > 0.0f))
    {
        if (pixel != nullptr)
            *pixel = point;
        return point;
    }
    // x, y and z rows only: no perspective division.
    const Matrix4x4f& m = s_Snap.guiToClip;
    const float cx = m.Get(0, 0) * point.x + m.Get(0, 1) * point.y + m.Get(0, 3);
    const float cy = m.Get(1, 0) * point.x + m.Get(1, 1) * point.y + m.Get(1, 3);
    const float cz = m.Get(2, 0) * point.x + m.Get(2, 1) * point.y + m.Get(2, 3);
    // Clip -1..1 maps to 0..width. Adding 0.48 instead of 0.5 sends an exact half down: 10.5
    // becomes floor(10.98) = 10, while 10.6 becomes floor(11.08) = 11.
    const float px = std::floor(s_Snap.width * (cx + 1.0f) * 0.5f + 0.48f);
    const float py = std::floor(s_Snap.height * (cy + 1.0f) * 0.5f + 0.48f);
    if (pixel != nullptr)
        *pixel = Vector2f(px, py);
    const Vector4f snapped(px / s_Snap.width * 2.0f - 1.0f, py / s_Snap.height * 2.0f - 1.0f, cz, 1.0f);
    const Vector4f back = s_Snap.clipToGUI.MultiplyVector4(snapped);
    return Vector2f(back.x, back.y);
}

Rectf SnapRect(const Rectf& rect)
{
    // Both corners are snapped and the size follows from them. The size may change slightly, but
    // two rectangles with the same edge coordinates keep a common edge.
    const Vector2f a = SnapPoint(Vector2f(rect.x, rect.y));
    const Vector2f b = SnapPoint(Vector2f(rect.x + rect.width, rect.y + rect.height));
    return Rectf(a.x, a.y, b.x - a.x, b.y - a.y);
}
}

Material* EnsureGUITextureMaterials()
{
    if (auto* material = dynamic_cast<Material*>(Object::IDToPointer(s_GUITextureMaterial)))
        return material;
    // Cleared before the shader lookup, so a failed lookup leaves no stale ID and the next call
    // tries again.
    s_GUITextureMaterial = 0;
    Shader* shader = GetScriptMapper().FindShader("Hidden/Internal-GUITexture");
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kGUITextureHideFlags);
    s_GUITextureMaterial = material->GetInstanceID();
    return material;
}

void ForgetGUITextureMaterials() { s_GUITextureMaterial = 0; }

void SetupGUITextureProperties(Material& material, Texture& texture)
{
    static const FastPropertyName kManualTex2SRGB("_ManualTex2SRGB");
    material.SetTexture(MainTex(), &texture);
    material.SetFloat(kManualTex2SRGB, GetActiveColorSpace() == 1 ? 1.0f : 0.0f);
    // A caller's material may have a shader without _MainTex, and then there is no scale to set.
    if (!material.HasProperty(MainTex()))
        return;
    material.SetTextureScaleAndOffset(MainTex(), MainTexScale(texture, texture.GetDataWidth(), texture.GetDataHeight()),
        Vector2f(0.0f, 0.0f));
}

void SetupGUIRectProperties(Material& material, const Rectf& screenRect, const Vector4f& borderWidths,
    const Vector4f& cornerRadiuses)
{
    static const FastPropertyName kRect("_Rect"), kBorderWidths("_BorderWidths"), kCornerRadiuses("_CornerRadiuses");
    // Snapped as in DrawGUITexture, so the rectangle the shader receives matches the mesh's outer
    // corners.
    const Rectf r = GUIPixelSnap::SnapRect(screenRect);
    const float w = r.width, h = r.height;
    const float rect[4] = {r.x, r.y, std::max(w, 0.0f), std::max(h, 0.0f)};
    material.SetFloatArray(kRect, rect, 4);
    // Half the shorter side is the largest radius at which neighbouring corners don't overlap: on
    // a 100 x 40 rectangle a radius of 30 becomes 20.
    const float limit = std::min(w * 0.5f, h * 0.5f);
    float radii[4];
    for (int i = 0; i < 4; ++i)
        radii[i] = cornerRadiuses[i] < 0.0f ? 0.0f : std::min(cornerRadiuses[i], limit);
    material.SetFloatArray(kCornerRadiuses, radii, 4);
    // Four zero widths mean that no outline was asked for: the full sides are sent, so the border
    // covers the whole rectangle.
    float widths[4] = {w, h, w, h};
    if (borderWidths.x != 0.0f || borderWidths.y != 0.0f || borderWidths.z != 0.0f || borderWidths.w != 0.0f)
    {
        // Each width is held between 0 and its side less the matching radius: with height 40 and a
        // radius of 20, a second width of 30 becomes 20.
        const float most[4] = {w - radii[0], h - radii[1], w - radii[2], h - radii[3]};
        for (int i = 0; i < 4; ++i)
            widths[i] = std::max(0.0f, std::min(borderWidths[i], most[i]));
    }
    material.SetFloatArray(kBorderWidths, widths, 4);
}

// The two shorter overloads end here. The checks come before FillChunk, so a rejected call takes
// up no chunk, but a bad pass number is found after the material has received its new properties.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder,
    int32_t rightBorder, int32_t topBorder, int32_t bottomBorder, ColorRGBA32 color, const Vector4f& borderWidths,
    const Vector4f& cornerRadiuses, Material* material, int32_t pass)
{
    Material* builtin = EnsureGUITextureMaterials();
    if (texture == nullptr)
    {
        ErrorString("DrawGUITexture: texture is null");
        return;
    }
    const Vector2f texel = texture->GetTexelSize();
    // Turns sourceRect's fractions of the texture's data into uv; the factor is 1 when the texel
    // size is the reciprocal of the data size.
    const float uScale = texel.x * float(texture->GetDataWidth());
    const float vScale = texel.y * float(texture->GetDataHeight());
    const Rectf r = GUIPixelSnap::SnapRect(screenRect);
    const float xMin = r.x, yMin = r.y, xMax = r.x + r.width, yMax = r.y + r.height;
    const float uMin = uScale * sourceRect.x, uMax = uScale * (sourceRect.x + sourceRect.width);
    const float vMin = vScale * sourceRect.y, vMax = vScale * (sourceRect.y + sourceRect.height);

    GUIVertex vertices[16];
    uint16_t indices[54];
    int indexCount = 0;
    if (leftBorder != 0 || rightBorder != 0 || topBorder != 0 || bottomBorder != 0)
    {
        // inner1 is the inner corner at the left and bottom, inner2 the one at the right and top.
        // Snapping them too puts the inner ends of the borders on whole pixels.
        const Vector2f inner1 = GUIPixelSnap::SnapPoint(Vector2f(xMin + float(leftBorder), yMax - float(bottomBorder)));
        const Vector2f inner2 = GUIPixelSnap::SnapPoint(Vector2f(xMax - float(rightBorder), yMin + float(topBorder)));
        const float xs[4] = {xMin, inner1.x, inner2.x, xMax};
        // Border cells cover a fixed number of texels while the middle stretches. With a texel
        // size of 1 / 64, x from 10 to 110 and borders of 8 and 12, xs is 10, 18, 98, 110 and us
        // is 0, 0.125, 0.8125, 1.
        const float us[4] = {uMin, uMin + texel.x * float(leftBorder), uMax - texel.x * float(rightBorder), uMax};
        // y grows downwards, so row 0 is the bottom edge at yMax and pairs with vMin, which keeps
        // the texture upright.
        const float ys[4] = {yMax, inner1.y, inner2.y, yMin};
        const float vs[4] = {vMin, vMin + texel.y * float(bottomBorder), vMax - texel.y * float(topBorder), vMax};
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                vertices[4 * row + column] = GUIVertex{xs[column], ys[row], us[column], vs[row]};
        NineSliceIndices(indices);
        indexCount = 54;
    }
    else
    {
        vertices[0] = GUIVertex{xMin, yMax, uMin, vMin};
        vertices[1] = GUIVertex{xMax, yMax, uMax, vMin};
        vertices[2] = GUIVertex{xMin, yMin, uMin, vMax};
        vertices[3] = GUIVertex{xMax, yMin, uMax, vMax};
        // The corner order of a nine-slice cell, with 2 vertices to a row instead of 4, so both
        // meshes have the same winding.
        const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
        std::copy(quad, quad + 6, indices);
        indexCount = 6;
    }
    if (material == nullptr)
        material = builtin;
    if (material == nullptr)
    {
        ErrorString("DrawGUITexture: material is null");
        return;
    }
    SetupGUITextureProperties(*material, *texture);
    SetupGUIRectProperties(*material, screenRect, borderWidths, cornerRadiuses);
    const int32_t passCount = material->GetPassCount();
    if (pass >= passCount)
    {
        ErrorStringMsg("Invalid pass number (%d) for Graphics.DrawTexture. Material=%s, npasses=%d", pass,
            material->GetName(), passCount);
        return;
    }
    GfxDevice& device = MainGfxDevice();
    if (!FillChunk(device, vertices, indexCount == 54 ? 16 : 4, indices, indexCount, color))
        return;
    MeshVertexFormat* format = g_VertexFormatPosColorUV0.GetFormat();
    // With 3 passes, pass -1 runs i from 0 to 2 and pass 1 runs i = 1 alone. The chunk was filled
    // once and is drawn again for each pass.
    for (int32_t i = pass < 0 ? 0 : pass; i < (pass < 0 ? passCount : pass + 1); ++i)
    {
        // The returned channels decide which vertex declaration fits the pass; on -1 the pass is
        // left out and the loop goes on.
        const int channels = material->SetPass(i, *GlobalShaderPassContext, device);
        if (channels == -1)
            continue;
        s_GUITextureDrawMarker.Begin();
        device.BeginDebugGroup("GUITexture.Draw");
        VertexDeclaration* declaration = format != nullptr ? format->GetVertexDeclaration(device, uint32_t(channels)) : nullptr;
        device.GetOrCreateDynamicVBO().DrawChunk(declaration);
        device.EndDebugGroup("GUITexture.Draw");
        s_GUITextureDrawMarker.End();
    }
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, ColorRGBA32 color, Material* material, int32_t pass)
{
    DrawGUITexture(screenRect, texture, Rectf(0, 0, 1, 1), 0, 0, 0, 0, color, Vector4f(0, 0, 0, 0), Vector4f(0, 0, 0, 0),
        material, pass);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, int32_t leftBorder, int32_t rightBorder, int32_t topBorder,
    int32_t bottomBorder, ColorRGBA32 color, Material* material, int32_t pass)
{
    DrawGUITexture(screenRect, texture, Rectf(0, 0, 1, 1), leftBorder, rightBorder, topBorder, bottomBorder, color,
        Vector4f(0, 0, 0, 0), Vector4f(0, 0, 0, 0), material, pass);
}

namespace
{
// The inset is stored as a version-2 rectangle node.
struct PixelInsetRect
{
    // A reference, so reading through the wrapper fills m_PixelInset directly.
    Rectf& rect;
    static const char* GetTypeString() { return "Rectf"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        rect.Transfer(transfer);
    }
};

ColorRGBA32 ToRGBA32(const ColorRGBAf& c)
{
    // Clamping first keeps the value within a byte, and the added 0.5 rounds to nearest: the
    // default 0.5 gives 127.5 + 0.5 = 128.
    auto channel = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return ColorRGBA32(channel(c.r), channel(c.g), channel(c.b), channel(c.a));
}

// Returns a shader only if it has a ShaderImpl, so BuildSheet and DrawElement can dereference
// GetShaderImpl() after testing the shader alone.
Shader* GUITextureShader()
{
    Material* material = EnsureGUITextureMaterials();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    return shader != nullptr && shader->GetShaderImpl() != nullptr ? shader : nullptr;
}
}

IMPLEMENT_OBJECT_CLASS(GUITexture, kClassGUITexture)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassGUITexture, &GUITexture::InitializeClass, nullptr, &GUITexture::CleanupClass)

void GUITexture::InitializeClass()
{
    GUIPixelSnap::SetMatrices(Matrix4x4f::identity, Matrix4x4f::identity);
}

void GUITexture::CleanupClass()
{
    ForgetGUITextureMaterials();
}

// The recorded data sizes start at 0, so the first render of a non-empty texture sees a difference
// and builds the sheet for its real size.
GUITexture::GUITexture(MemLabelId label, ObjectCreationMode mode)
    : GUIElement(label, mode), m_LastMipLimit(Texture::GetMasterTextureLimit())
{
}

GUITexture::~GUITexture()
{
    if (m_Sheet != nullptr)
        m_Sheet->Release();
}

void GUITexture::Reset()
{
    Super::Reset();
    m_Color = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
    m_PixelInset = Rectf();
    m_LeftBorder = m_RightBorder = m_TopBorder = m_BottomBorder = 0;
}

template<class TransferFunction>
void GUITexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Texture, "m_Texture");
    transfer.Transfer(m_Color, "m_Color");
    PixelInsetRect inset{m_PixelInset};
    transfer.Transfer(inset, "m_PixelInset");
    transfer.Transfer(m_LeftBorder, "m_LeftBorder");
    transfer.Transfer(m_RightBorder, "m_RightBorder");
    transfer.Transfer(m_TopBorder, "m_TopBorder");
    transfer.Transfer(m_BottomBorder, "m_BottomBorder");
}

IMPLEMENT_OBJECT_SERIALIZE(GUITexture)
INSTANTIATE_OBJECT_TRANSFER(GUITexture)

void GUITexture::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // If no size has been recorded yet, the scale comes out as 1, because 0 counts as a power of
    // two; the first render then rebuilds the sheet.
    BuildSheet();
}

Texture* GUITexture::GetTexture() const
{
    return m_Texture.Get();
}

void GUITexture::SetTexture(Texture* texture)
{
    m_Texture = PPtr<Texture>(texture);
}

void GUITexture::BuildSheet()
{
    Shader* shader = GUITextureShader();
    Texture* texture = GetTexture();
    if (texture == nullptr)
        return;
    if (m_Sheet != nullptr)
        m_Sheet->Release();
    m_Sheet = nullptr;
    // Starting from the shader's defaults keeps its values for the properties that this element
    // doesn't set.
    const ShaderPropertySheet* defaults = shader != nullptr ? shader->GetShaderImpl()->defaultProperties : nullptr;
    m_Sheet = defaults != nullptr ? SEDGE_NEW(ShaderPropertySheet, GetMemoryLabel())(GetMemoryLabel(), *defaults)
                                  : SEDGE_NEW(ShaderPropertySheet, GetMemoryLabel())(GetMemoryLabel());
    AssignTextureToSheet(*m_Sheet, MainTex(), texture);
    if (m_Sheet->FindPropertyIndex(MainTex(), kShaderPropTexture) < 0)
        return;
    // Uses the recorded sizes, so RenderGUIElement has to update them before it calls BuildSheet.
    m_Sheet->SetTextureScaleOffset(TexturePropertyNames(MainTex()), MainTexScale(*texture, m_LastDataWidth, m_LastDataHeight),
        Vector2f(0.0f, 0.0f));
}

Rectf GUITexture::GetScreenRect(const Rectf& cameraRect)
{
    GameObject* go = GetGameObjectPtr();
    Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
    const Vector3f p = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    const Vector3f s = transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
    const float w = cameraRect.width, h = cameraRect.height;
    const Rectf& inset = m_PixelInset;
    // The scale spreads around the position, then the inset shifts and enlarges in pixels. With
    // position 0.5, scale 0.2, a camera 1000 wide and an inset of x 10 and width 20, x is 400 + 10
    // = 410, right is 600 + 30 = 630 and the width is 220. A scale of 0 leaves just the inset's
    // size.
    const float x = (p.x - s.x * 0.5f) * w + inset.x;
    const float y = (p.y - s.y * 0.5f) * h + inset.y;
    const float right = (p.x + s.x * 0.5f) * w + inset.x + inset.width;
    const float top = (p.y + s.y * 0.5f) * h + inset.y + inset.height;
    return Rectf(x, y, right - x, top - y);
}

void GUITexture::RenderGUIElement(const Rectf& cameraRect, ShaderPassContext& context)
{
    Texture* texture = GetTexture();
    if (texture == nullptr || !HasMainGfxDevice())
        return;
    const int32_t mipLimit = MipLimitOf(*texture);
    // The uv scale in the sheet depends on these three values; while they stay the same the sheet
    // is reused.
    if (texture->GetDataWidth() != m_LastDataWidth || texture->GetDataHeight() != m_LastDataHeight ||
        mipLimit != m_LastMipLimit)
    {
        m_LastDataWidth = texture->GetDataWidth();
        m_LastDataHeight = texture->GetDataHeight();
        m_LastMipLimit = mipLimit;
        BuildSheet();
    }
    GfxDevice& device = MainGfxDevice();
    const Matrix4x4f world = device.GetWorldMatrix(), view = device.GetViewMatrix(),
                     projection = device.GetProjectionMatrix();
    // The projection starts at 0, 0, in line with GetScreenRect, which ignores cameraRect's x and
    // y and works from the camera's own corner.
    LoadPixelMatrix(Rectf(0.0f, 0.0f, cameraRect.width, cameraRect.height), device, true);
    // The vertices are in pixels already: no object transform applies.
    device.SetWorldMatrix(Matrix4x4f::identity);
    DrawElement(GetScreenRect(cameraRect), context);
    device.SetWorldMatrix(world);
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
}

// y grows upwards here, the opposite of DrawGUITexture, so row 0 is y0 with the bottom border. Row
// 0 is thus the bottom row on both routes, and they can share NineSliceIndices.
void GUITexture::DrawElement(const Rectf& rect, ShaderPassContext& context)
{
    Shader* shader = GUITextureShader();
    Texture* texture = GetTexture();
    if (shader == nullptr || texture == nullptr || m_Sheet == nullptr || !HasMainGfxDevice())
        return;
    const ColorRGBA32 color = ToRGBA32(m_Color);
    const float texW = float(texture->GetDataWidth()), texH = float(texture->GetDataHeight());
    // The edges are rounded, not the size, so elements with a common edge still meet. Halves go up
    // here, unlike in SnapPoint: 10.5 becomes 11.
    auto round = [](float v) { return std::floor(v + 0.5f); };
    const float x0 = round(rect.x), x3 = round(rect.x + rect.width);
    const float y0 = round(rect.y), y3 = round(rect.y + rect.height);
    const float xs[4] = {x0, x0 + float(m_LeftBorder), x3 - float(m_RightBorder), x3};
    const float ys[4] = {y0, y0 + float(m_BottomBorder), y3 - float(m_TopBorder), y3};
    // An empty texture has no texels to keep: its borders take no texture space.
    const float us[4] = {0.0f, texW > 0.0f ? float(m_LeftBorder) / texW : 0.0f,
        texW > 0.0f ? 1.0f - float(m_RightBorder) / texW : 1.0f, 1.0f};
    // These are fractions of the data: on a 64-texel side, 16-texel borders end at 0.25 and 0.75.
    // The scale stored in the sheet then maps them onto the data part of a larger allocation.
    const float vs[4] = {0.0f, texH > 0.0f ? float(m_BottomBorder) / texH : 0.0f,
        texH > 0.0f ? 1.0f - float(m_TopBorder) / texH : 1.0f, 1.0f};
    GUIVertex vertices[16];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            vertices[4 * row + column] = GUIVertex{xs[column], ys[row], us[column], vs[row]};
    uint16_t indices[54];
    NineSliceIndices(indices);

    GfxDevice& device = MainGfxDevice();
    if (!FillChunk(device, vertices, 16, indices, 54, color))
        return;
    ShaderImpl& impl = *shader->GetShaderImpl();
    if (impl.subShaders.empty())
        return;
    // The list is not empty at this point, so the upper bound is at least 0, and an index outside
    // the list ends at its nearest entry.
    SubShader& sub = impl.subShaders[size_t(std::clamp(impl.activeSubShaderIndex, 0, int32_t(impl.subShaders.size()) - 1))];
    MeshVertexFormat* format = g_VertexFormatPosColorUV0.GetFormat();
    for (ShaderPass& pass : sub.passes)
    {
        const ShaderSubProgram* variants[kProgramSlotCount];
        s_GUITextureDrawMarker.Begin();
        device.BeginDebugGroup("GUITexture.Draw");
        const int channels = ApplyPass(device, pass, 0, m_Sheet, context, context.keywords, variants, shader);
        // On -1 the draw alone is skipped; the debug group and the marker are still closed, so
        // each begin has its end.
        if (channels != -1)
        {
            VertexDeclaration* declaration =
                format != nullptr ? format->GetVertexDeclaration(device, uint32_t(channels)) : nullptr;
            device.GetOrCreateDynamicVBO().DrawChunk(declaration);
        }
        device.EndDebugGroup("GUITexture.Draw");
        s_GUITextureDrawMarker.End();
    }
}
