#include "Runtime/Camera/GUITexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/Object.h"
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
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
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
void Forget(void*) { ForgetGUITextureMaterials(); }
RegisterRuntimeInitializeAndCleanup s_Registration(nullptr, &Forget);

const FastPropertyName& MainTex()
{
    static const FastPropertyName name("_MainTex");
    return name;
}

bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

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

Vector2f SnapPoint(const Vector2f& point, Vector2f* pixel)
{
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
    const Vector2f a = SnapPoint(Vector2f(rect.x, rect.y));
    const Vector2f b = SnapPoint(Vector2f(rect.x + rect.width, rect.y + rect.height));
    return Rectf(a.x, a.y, b.x - a.x, b.y - a.y);
}
}

Material* EnsureGUITextureMaterials()
{
    if (auto* material = dynamic_cast<Material*>(Object::IDToPointer(s_GUITextureMaterial)))
        return material;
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
    if (!material.HasProperty(MainTex()))
        return;
    Vector2f scale(1.0f, 1.0f);
    const int32_t dataWidth = texture.GetDataWidth(), dataHeight = texture.GetDataHeight();
    // A mipmapped NPOT 2D texture on a device that restricts NPOT sits in a larger
    // power-of-two allocation: only its data part is sampled.
    const bool restricted = GetGraphicsCaps().npot == 1 && texture.HasMipMap();
    if (texture.GetDimension() == kTexDim2D && (!IsPowerOfTwo(dataWidth) || !IsPowerOfTwo(dataHeight)) && restricted &&
        texture.GetUsageMode() != 6)
    {
        const int32_t limit = texture.HasMipMap() ? std::clamp(Texture::GetMasterTextureLimit(), 0, 30) : 0;
        const int32_t allocatedWidth = texture.GetGPUWidth() >> limit, allocatedHeight = texture.GetGPUHeight() >> limit;
        scale.x = allocatedWidth < 1 ? 1.0f : float(dataWidth >> limit) / float(allocatedWidth);
        scale.y = allocatedHeight < 1 ? 1.0f : float(dataHeight >> limit) / float(allocatedHeight);
    }
    material.SetTextureScaleAndOffset(MainTex(), scale, Vector2f(0.0f, 0.0f));
}

void SetupGUIRectProperties(Material& material, const Rectf& screenRect, const Vector4f& borderWidths,
    const Vector4f& cornerRadiuses)
{
    static const FastPropertyName kRect("_Rect"), kBorderWidths("_BorderWidths"), kCornerRadiuses("_CornerRadiuses");
    const Rectf r = GUIPixelSnap::SnapRect(screenRect);
    const float w = r.width, h = r.height;
    const float rect[4] = {r.x, r.y, std::max(w, 0.0f), std::max(h, 0.0f)};
    material.SetFloatArray(kRect, rect, 4);
    const float limit = std::min(w * 0.5f, h * 0.5f);
    float radii[4];
    for (int i = 0; i < 4; ++i)
        radii[i] = cornerRadiuses[i] < 0.0f ? 0.0f : std::min(cornerRadiuses[i], limit);
    material.SetFloatArray(kCornerRadiuses, radii, 4);
    float widths[4] = {w, h, w, h};
    if (borderWidths.x != 0.0f || borderWidths.y != 0.0f || borderWidths.z != 0.0f || borderWidths.w != 0.0f)
    {
        const float most[4] = {w - radii[0], h - radii[1], w - radii[2], h - radii[3]};
        for (int i = 0; i < 4; ++i)
            widths[i] = std::max(0.0f, std::min(borderWidths[i], most[i]));
    }
    material.SetFloatArray(kBorderWidths, widths, 4);
}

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
        const Vector2f inner1 = GUIPixelSnap::SnapPoint(Vector2f(xMin + float(leftBorder), yMax - float(bottomBorder)));
        const Vector2f inner2 = GUIPixelSnap::SnapPoint(Vector2f(xMax - float(rightBorder), yMin + float(topBorder)));
        const float xs[4] = {xMin, inner1.x, inner2.x, xMax};
        const float us[4] = {uMin, uMin + texel.x * float(leftBorder), uMax - texel.x * float(rightBorder), uMax};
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
    for (int32_t i = pass < 0 ? 0 : pass; i < (pass < 0 ? passCount : pass + 1); ++i)
    {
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
