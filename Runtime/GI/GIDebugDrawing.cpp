/*
 * Draws with debug materials that are made on demand and set up anew before each use. The texture
 * view maps a unit square onto the viewport and draws the same quad each time, so the viewport
 * alone decides where a quad lands: first the frame, then the texture one pixel inside it. Wire
 * bounds instead use the projection and view already on the device and replace only the world
 * matrix. Both put back the device state they saved, even when a material pass cannot be set.
 */
#include "Runtime/GI/GIDebugDrawing.h"

#include <algorithm>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/EnlightenSceneMapping.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
constexpr int32_t kRGB9e5GraphicsFormat = 73;

const ColorRGBAf kWireColour(51.0f / 255.0f, 111.0f / 255.0f, 244.0f / 255.0f, 95.0f / 255.0f);
const ColorRGBAf kHighlightColour(250.0f / 255.0f, 250.0f / 255.0f, 0.0f, 95.0f / 255.0f);
const ColorRGBAf kScaledFrameColour(1.0f, 1.0f, 1.0f, 1.0f);
const ColorRGBAf kOwnSizeFrameColour(242.0f / 255.0f, 184.0f / 255.0f, 68.0f / 255.0f, 1.0f);

// Made on first use and kept; a missing shader is asked for again next time.
Material* DebugMaterial(const char* shaderName, int32_t& instanceID)
{
    // An instance ID is kept rather than a pointer, so a material destroyed in the meantime is
    // looked up and made again instead of being reached through a stale pointer. The type check
    // covers an ID that now names something else.
    Object* kept = instanceID != 0 ? Object::IDToPointer(instanceID) : nullptr;
    if (kept != nullptr && kept->Is<Material>())
        return static_cast<Material*>(kept);
    Shader* shader = GetScriptMapper().FindShader(shaderName);
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, 61);
    // Zero after a failed creation makes the next call try again.
    instanceID = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

Material* TextureMaterial()
{
    static int32_t id = 0;
    return DebugMaterial("Hidden/GIDebug/TextureUV", id);
}
Material* ColourMaterial()
{
    static int32_t id = 0;
    return DebugMaterial("Unlit/Color", id);
}
Material* LayoutMaterial()
{
    static int32_t id = 0;
    return DebugMaterial("Hidden/GIDebug/UV1sAsPositions", id);
}

// Picks the UV set and scale-offset: kinds 5, 6 and 8 to 14 use the baked ones, the others, 7
// among them, the dynamic ones.
bool UsesBakedUVs(int32_t kind)
{
    return kind == 5 || kind == 6 || (kind >= 8 && kind <= 14);
}

bool SetColourPass(GfxDevice& device, const ColorRGBAf& colour)
{
    Material* material = ColourMaterial();
    if (material == nullptr)
        return false;
    material->SetColor(FastPropertyName("_Color"), colour);
    // A negative result means the pass was not set, and the callers then draw nothing with it.
    return material->SetPass(0, *GlobalShaderPassContext, device) >= 0;
}

bool SetTexturePass(GfxDevice& device, Texture* texture, int32_t kind)
{
    Material* material = TextureMaterial();
    if (material == nullptr)
        return false;
    material->SetTexture(FastPropertyName("_MainTex"), texture);
    material->SetFloat(FastPropertyName("_StaticUV1"), UsesBakedUVs(kind) ? 1.0f : 0.0f);
    Vector4f decode(-1.0f, 1.0f, 0.0f, 0.0f);
    // Kind 5 takes the scene's lightmap decode values and keeps the default when there are no
    // settings. Kind 3 gets a first factor of 5 only where the device does not support the RGB9e5
    // format.
    if (kind == 5)
    {
        if (const LightmapSettings* settings = GetLightmapSettings())
            decode = settings->GetLightmapDecodeValues();
    }
    else if (kind == 3 && !GetGraphicsCaps().IsFormatSupported(kRGB9e5GraphicsFormat, 0, 0))
        decode = Vector4f(5.0f, 1.0f, 0.0f, 0.0f);
    material->SetVector(FastPropertyName("_Decode_HDR"), decode);
    // Any colour space other than 1 counts as gamma here; only kinds 2 and 3 are then converted by
    // the shader.
    const bool gamma = GetActiveColorSpace() != 1;
    material->SetFloat(FastPropertyName("_ConvertToLinearSpace"), (kind == 2 || kind == 3) && gamma ? 1.0f : 0.0f);
    material->SetFloat(FastPropertyName("_Exposure"), 0.0f);
    // The identity scale-offset shows the whole texture instead of the part an earlier draw had
    // selected. It has to be set before the pass.
    SetLightmapScaleOffsetBuiltins(1.0f, 1.0f, 0.0f, 0.0f);
    return material->SetPass(0, *GlobalShaderPassContext, device) >= 0;
}

// Positions double as texture coordinates, so the whole texture covers the unit square. The caller
// sets the pass first.
void DrawQuad(GfxDevice& device)
{
    device.ImmediateBegin(kPrimitiveQuads, 0xFFFFFFFFu);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners)
    {
        device.ImmediateTexCoordAll(c[0], c[1], 0.0f);
        device.ImmediateVertex(c[0], c[1], 0.0f);
    }
    device.ImmediateEnd();
}

// The renderer's lightmap layout over the texture; drawn only with a culling
// module that hands out the renderer's mesh.
void DrawUVLayout(GfxDevice& device, Renderer& renderer, int32_t kind, const ColorRGBAf& colour)
{
    const bool baked = UsesBakedUVs(kind);
    // For dynamic kinds the scene mapping's scale-offset within the system replaces the renderer's
    // own, because the texture on view belongs to a single system. Without settings or an entry
    // the renderer's value stays.
    Vector4f st = baked ? renderer.GetLightmapST() : renderer.GetLightmapSTDynamic();
    if (!baked)
        if (const LightmapSettings* settings = GetLightmapSettings())
            if (const EnlightenRendererInformation* info =
                    settings->GetEnlightenSceneMapping().GetRendererInformation(renderer.GetInstanceID()))
                st = info->dynamicLightmapSTInSystem;
    Material* material = LayoutMaterial();
    if (material == nullptr)
        return;
    material->SetColor(FastPropertyName("_Color"), colour);
    material->SetFloat(FastPropertyName("_StaticUV1"), baked ? 1.0f : 0.0f);
    SetLightmapScaleOffsetBuiltins(st.x, st.y, st.z, st.w);
    if (material->SetPass(0, *GlobalShaderPassContext, device) < 0)
        return;
    if (GetUmbraInterface() == nullptr)
        return;
    // No culling module in this engine hands out meshes: the interface is null above.
}
} // namespace

void SetLightmapScaleOffsetBuiltins(float x, float y, float z, float w)
{
    if (!HasMainGfxDevice())
        return;
    // Both vectors get the same values, so a shader sees them whichever UV set it reads.
    SetBuiltinVector(MainGfxDevice(), "sedge_LightmapST", Vector4f(x, y, z, w));
    SetBuiltinVector(MainGfxDevice(), "sedge_DynamicLightmapST", Vector4f(x, y, z, w));
}

void GITextureViewSize(int32_t width, int32_t height, int32_t screenWidth, int32_t screenHeight, float scale,
    int32_t& shownWidth, int32_t& shownHeight)
{
    // Written first so that the early return leaves valid results. That return also keeps a zero
    // width or height out of the divisions below.
    shownWidth = width;
    shownHeight = height;
    if (scale <= 0.0f || width <= 0 || height <= 0)
        return;
    // The ten pixels leave five on each side at scale 1, matching the texture's offset of 5. On a
    // 1920 x 1080 screen the limits are 1910 x 1070.
    const int32_t maxWidth = int32_t((float(screenWidth) - 10.0f + 0.5f) * scale);
    const int32_t maxHeight = int32_t((float(screenHeight) - 10.0f + 0.5f) * scale);
    const float aspect = float(height) / float(width);
    // Fits the width first and lets the height limit win. With those limits a 512 x 256 texture
    // has aspect 0.5 and becomes 1910 x 955, while a square one is cut to 1070 x 1070.
    shownHeight = std::min(int32_t(aspect * float(maxWidth)), maxHeight);
    shownWidth = int32_t(float(shownHeight) / aspect);
}

void DrawGITextureView(Texture* texture, Object* renderer, int32_t kind, float scale)
{
    if (texture == nullptr || !HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    // Kept because each quad below sets its own viewport; the last line puts it back.
    const RectInt viewport = device.GetViewport();
    DeviceMatrixScope matrices(device);
    int32_t width = 0, height = 0;
    // A shell without a screen (tools, tests) fits the texture to the viewport.
    ScreenManager* screen = GetScreenManagerPtr();
    GITextureViewSize(texture->GetDataWidth(), texture->GetDataHeight(),
        screen != nullptr ? screen->GetWidth() : viewport.width, screen != nullptr ? screen->GetHeight() : viewport.height,
        scale, width, height);
    Matrix4x4f ortho;
    // Maps x and y from 0 to 1 onto the full viewport, so DrawQuad fills whichever one is set.
    ortho.SetOrtho(0.0f, 1.0f, 1.0f, 0.0f, -1.0f, 1.0f);
    device.SetProjectionMatrix(ortho);
    device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);
    if (SetColourPass(device, scale > 0.0f ? kScaledFrameColour : kOwnSizeFrameColour))
    {
        // The frame is a filled quad two pixels larger than the texture and starts one pixel
        // earlier. The texture drawn over it leaves a one-pixel rim, so the order matters: 1910 x
        // 955 gets a frame of 1912 x 957.
        device.SetViewport(RectInt(4, 4, width + 2, height + 2));
        DrawQuad(device);
        bool drawn = false;
        if (SetTexturePass(device, texture, kind))
        {
            device.SetViewport(RectInt(5, 5, width, height));
            DrawQuad(device);
            drawn = true;
        }
        // The viewport is still the texture's, so UVs from 0 to 1 fall on the matching texels. The
        // type check is what makes the cast below valid.
        if (drawn && renderer != nullptr && scale > 0.0f && renderer->Is<Renderer>())
            DrawUVLayout(device, *static_cast<Renderer*>(renderer), kind, kHighlightColour);
    }
    device.SetViewport(viewport);
}

void DrawWireBounds(const AABB& bounds)
{
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    const Vector3f& c = bounds.GetCenter();
    const Vector3f& e = bounds.m_Extent;
    // The extent is half the box's size, so each side moves out by 1% of it: centre 0 and extent 2
    // give -2.02 to 2.02. This keeps the lines off faces that lie on the bounds; an axis of zero
    // extent gets no margin.
    const Vector3f lo(c.x - e.x - 0.01f * e.x, c.y - e.y - 0.01f * e.y, c.z - e.z - 0.01f * e.z);
    const Vector3f hi(c.x + e.x + 0.01f * e.x, c.y + e.y + 0.01f * e.y, c.z + e.z + 0.01f * e.z);
    // The corners are already in world space, so the device's world matrix must be identity while
    // they are drawn and is restored below.
    const Matrix4x4f world = device.GetWorldMatrix();
    device.SetWorldMatrix(Matrix4x4f::identity);
    if (SetColourPass(device, kWireColour))
    {
        auto line = [&](const Vector3f& a, const Vector3f& b) {
            device.ImmediateVertex(a.x, a.y, a.z);
            device.ImmediateVertex(b.x, b.y, b.z);
        };
        device.ImmediateBegin(kPrimitiveLines, 0xFFFFFFFFu);
        // One closed ring at the bottom and one at the top; the modulo joins corner 3 back to
        // corner 0.
        for (float y : {lo.y, hi.y})
        {
            const Vector3f ring[4] = {{lo.x, y, lo.z}, {hi.x, y, lo.z}, {hi.x, y, hi.z}, {lo.x, y, hi.z}};
            for (int i = 0; i < 4; ++i)
                line(ring[i], ring[(i + 1) % 4]);
        }
        // Four uprights join the rings, which makes 12 edges and 24 vertices in all.
        for (const auto& xz : {std::pair(lo.x, lo.z), std::pair(hi.x, lo.z), std::pair(hi.x, hi.z), std::pair(lo.x, hi.z)})
            line(Vector3f(xz.first, lo.y, xz.second), Vector3f(xz.first, hi.y, xz.second));
        device.ImmediateEnd();
    }
    device.SetWorldMatrix(world);
}
