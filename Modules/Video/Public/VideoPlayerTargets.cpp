// Where a video player's frames go besides its own texture: a camera's near or
// far plane (a quad handed to the camera with the canvases' geometry), a render
// texture (the fitted picture or a cube-map layout), or a texture property of
// a renderer.
#include <algorithm>

#include "Modules/UI/CanvasBatchIntermediateRenderer.h"
#include "Modules/UI/CanvasManager.h"
#include "Modules/UI/UIJobs.h"
#include "Modules/Video/Public/Base/VideoClipPlayback.h"
#include "Modules/Video/Public/Base/VideoYUV420Convert.h"
#include "Modules/Video/Public/VideoPlayer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureCopy.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SedgePropertySheet.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Uploaded as raw bytes, so the member order has to agree with kQuadChannels: position first, then
// the coordinate set.
struct QuadVertex
{
    float x, y, z, u, v;
};
static_assert(sizeof(QuadVertex) == 20, "the quad's vertices are position and one coordinate set");

const uint32_t kQuadChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);

// The cube-map layouts a frame may hold: the cell of each face and its quad.
struct CubeLayout
{
    int32_t columns, rows;
    // Column and row by face index, with rows counted up from v = 0. Face 2 of kCross3x4 is {1,
    // 3}, so it reads u from 1/3 to 2/3 and v from 3/4 to 1.
    int32_t cells[6][2];
    // Set where the face of index 5 lies half a turn round in the frame; UpdateRenderTarget then
    // reverses both axes of its quad.
    bool lastFaceTurned;
};
const CubeLayout kCross3x4 = {3, 4, {{2, 2}, {0, 2}, {1, 3}, {1, 1}, {1, 2}, {1, 0}}, true};
const CubeLayout kCross4x3 = {4, 3, {{2, 1}, {0, 1}, {1, 2}, {1, 0}, {1, 1}, {3, 1}}, false};
const CubeLayout kStrip1x6 = {1, 6, {{0, 5}, {0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}}, false};
const CubeLayout kStrip6x1 = {6, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, false};

// Tall frames choose between the two tall layouts, the rest between the two wide ones. Each limit
// is the midpoint of the pair's own aspects: 0.4583 between 1/6 and 3/4, 3.6667 between 4/3 and 6.
// A 1024x768 frame gives 1.33 and reads as kCross4x3; an aspect of exactly 1 goes there too.
const CubeLayout& CubeLayoutFor(float aspect)
{
    if (aspect < 1.0f)
        return aspect > 0.4583333f ? kCross3x4 : kStrip1x6;
    return aspect < 3.6666667f ? kCross4x3 : kStrip6x1;
}

bool ActiveAndEnabled(const VideoPlayer& player)
{
    return player.GetGameObjectPtr() != nullptr && player.IsAddedToManagers();
}
} // namespace

void VideoPlayer::Reset()
{
    Super::Reset();
    ResetFromContext();
}

// The default mode follows the components beside the player: a Renderer wins over a Camera when
// both are there. The mode is only stored; neither the texture nor the camera callback is attached
// here.
void VideoPlayer::ResetFromContext()
{
    m_Url.clear();
    m_DataSource = 0;
    m_TargetCameraAlpha = 1.0f;
    m_TargetCamera3DLayout = kVideo3DNone;
    m_AspectRatio = kVideoAspectFitHorizontally;
    m_TargetCamera = nullptr;
    m_TargetTexture = nullptr;
    m_TargetMaterialRenderer = nullptr;
    // Takes the texture off the renderer it was last put on. That renderer is found by its
    // recorded ID, so clearing m_TargetMaterialRenderer beforehand does not lose it.
    ApplyMaterialTarget(kVideoRenderNone);
    m_TargetMaterialProperty.SetName("_MainTex");
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr)
        m_RenderMode = kVideoRenderAPIOnly;
    else if (go->QueryComponent<Renderer>() != nullptr)
        m_RenderMode = kVideoRenderMaterialOverride;
    else if (Camera* camera = go->QueryComponent<Camera>())
    {
        m_RenderMode = kVideoRenderCameraFarPlane;
        m_TargetCamera = camera;
    }
    else
        m_RenderMode = kVideoRenderRenderTexture;
}

// Both rectangles are {x, y, width, height}. The result may reach outside `rect`, with a negative
// offset, when the picture is larger than the room it gets. Without a playback the picture counts
// as 0 by 0.
void VideoPlayer::FitRect(const float rect[4], float fitted[4]) const
{
    const float x = rect[0], y = rect[1], W = rect[2], H = rect[3];
    float vw = m_Playback ? float(m_Playback->GetWidth()) : 0.0f;
    const float vh = m_Playback ? float(m_Playback->GetHeight()) : 0.0f;
    // Pixels that are not square change the width only: 720 wide at 16:15 counts as 768. A render
    // texture takes the stored width as it is, and a zero denominator leaves the width alone.
    if (m_Playback && m_Playback->GetPixelAspectRatioDenominator() != 0 && m_RenderMode != kVideoRenderRenderTexture)
        vw = vw * float(m_Playback->GetPixelAspectRatioNumerator()) / float(m_Playback->GetPixelAspectRatioDenominator());
    const float a = vw / (vh != 0.0f ? vh : 1.0f);
    const float t = W / (H != 0.0f ? H : 1.0f);
    int32_t mode = m_AspectRatio;
    // Inside and outside reduce to one of the two plain fits by comparing aspects. A 1920x1080
    // picture in {0, 0, 1000, 1000} has a = 1.78 and t = 1: inside fits horizontally, giving {0,
    // 218.75, 1000, 562.5}; outside fits vertically and is about 1778 wide, with 389 cut off at
    // either side.
    if (mode == kVideoAspectFitInside)
        mode = a > t ? kVideoAspectFitHorizontally : kVideoAspectFitVertically;
    else if (mode == kVideoAspectFitOutside)
        mode = a < t ? kVideoAspectFitHorizontally : kVideoAspectFitVertically;
    switch (mode)
    {
    // Centred at its own size: 1920 in a width of 1000 starts at x - 460.
    case kVideoAspectNoScaling:
        fitted[0] = x - (vw - W) / 2;
        fitted[1] = y - (vh - H) / 2;
        fitted[2] = vw;
        fitted[3] = vh;
        break;
    case kVideoAspectFitVertically:
    {
        const float w = vw * H / (vh != 0.0f ? vh : 1.0f);
        fitted[0] = x - (w - W) / 2;
        fitted[1] = 0;
        fitted[2] = w;
        fitted[3] = H;
        break;
    }
    case kVideoAspectFitHorizontally:
    {
        const float h = vh * W / (vw != 0.0f ? vw : 1.0f);
        fitted[0] = 0;
        fitted[1] = y - (h - H) / 2;
        fitted[2] = W;
        fitted[3] = h;
        break;
    }
    case kVideoAspectStretch:
        fitted[0] = x;
        fitted[1] = y;
        fitted[2] = W;
        fitted[3] = H;
        break;
    default: fitted[0] = fitted[1] = fitted[2] = fitted[3] = 0; break;
    }
}

// Undoes the last binding before making a new one, so at most one renderer property is on record.
// It can be called again whenever the mode, renderer, property or texture changes; a texture that
// does not exist yet is bound only by a later call.
void VideoPlayer::ApplyMaterialTarget(int32_t mode)
{
    // The old renderer is looked up by instance ID instead of a kept pointer; when the lookup
    // finds none, there is nothing to clear. The recorded property ID clears the right slot even
    // after m_TargetMaterialProperty has been renamed.
    if (m_MaterialPropertyID != -1)
        if (Renderer* previous = dynamic_cast<Renderer*>(Object::IDToPointer(m_MaterialRendererID)))
        {
            ShaderPropertySheet& sheet = previous->GetWritablePropertySheet();
            AssignTextureToSheet(sheet, FastPropertyName::FromID(m_MaterialPropertyID), nullptr);
            sheet.ComputeHash();
        }
    // Reset before the early returns, so a call that binds nothing leaves no stale record for the
    // next one to clear.
    m_MaterialPropertyID = -1;
    m_MaterialRendererID = 0;
    if (mode != kVideoRenderMaterialOverride || Object::IDToPointer(m_TextureID) == nullptr ||
        !m_TargetMaterialProperty.IsValid())
        return;
    // An explicitly set renderer comes first, then the one on the player's own game object.
    Renderer* renderer = m_TargetMaterialRenderer;
    if (renderer == nullptr && GetGameObjectPtr() != nullptr)
        renderer = GetGameObject().QueryComponent<Renderer>();
    if (renderer == nullptr)
        return;
    ShaderPropertySheet& sheet = renderer->GetWritablePropertySheet();
    AssignTextureToSheet(sheet, m_TargetMaterialProperty, m_Texture);
    sheet.ComputeHash();
    m_MaterialRendererID = renderer->GetInstanceID();
    m_MaterialPropertyID = m_TargetMaterialProperty.index;
}

// Registers DrawOnCamera for the two camera modes and removes it for the others. Removing first
// keeps repeated calls from drawing the quad twice.
void VideoPlayer::ApplyCameraTarget(int32_t mode)
{
    UI::CanvasManager* canvases = UI::GetCanvasManager();
    if (canvases == nullptr)
        return;
    UI::CanvasManager::CameraGeometryCallbacks& callbacks = canvases->GetCameraGeometryCallbacks();
    if (callbacks.IsRegistered(&VideoPlayer::DrawOnCamera, this))
        callbacks.Unregister(&VideoPlayer::DrawOnCamera, this);
    if ((mode == kVideoRenderCameraFarPlane || mode == kVideoRenderCameraNearPlane) &&
        static_cast<Camera*>(m_TargetCamera) != nullptr)
        callbacks.Register(&VideoPlayer::DrawOnCamera, this);
}

// The player arrives as the callback's user data. The callback is not tied to one camera, so
// others than the target are turned away here.
void VideoPlayer::DrawOnCamera(const void* player, Camera* camera, Camera*)
{
    VideoPlayer& self = *const_cast<VideoPlayer*>(static_cast<const VideoPlayer*>(player));
    if (camera == nullptr || !ActiveAndEnabled(self) || !self.m_FirstFramePresented ||
        camera != static_cast<Camera*>(self.m_TargetCamera) || self.m_Texture == nullptr)
        return;
    self.DrawQuadOnCamera(*camera);
}

// Fits the picture in screen pixels, turns the four corners into world space and hands the quad to
// the camera as a batch. FitRect sees the camera's pixel rectangle, so the aspect mode works
// against the viewport.
void VideoPlayer::DrawQuadOnCamera(Camera& camera)
{
    Material* material = GetVideoCompositeMaterial();
    if (material == nullptr)
        return;
    const Rectf pixels = camera.GetPixelRect();
    const float rect[4] = {pixels.x, pixels.y, pixels.width, pixels.height};
    float fitted[4];
    FitRect(rect, fitted);
    // The quad sits slightly inside the clip range. With near 0.3 and far 1000, the near quad is
    // at about 0.35, raised to 0.5 in stereo; the far one is at about 990, or 950 in stereo.
    const float d = camera.GetFar() - camera.GetNear();
    const bool stereo = camera.GetStereoEnabled();
    float z;
    if (m_RenderMode == kVideoRenderCameraNearPlane)
    {
        z = camera.GetNear() + d * 5e-5f;
        if (stereo)
            z = std::max(z, 0.5f);
    }
    else
        z = camera.GetFar() - (stereo ? 0.05f : 0.01f) * d;
    const float x = fitted[0], y = fitted[1], w = fitted[2], h = fitted[3];
    // The corners run bottom left, top left, top right, bottom right; `uv` and the index list rely
    // on this order.
    const Vector3f screen[4] = {{x, y, z}, {x, y + h, z}, {x + w, y + h, z}, {x + w, y, z}};
    // A 3D layout shows one half of the frame: the left half side by side, the upper half (v from
    // 0.5 to 1) over-under.
    const float uMax = m_TargetCamera3DLayout == kVideo3DSideBySide ? 0.5f : 1.0f;
    const float vMin = m_TargetCamera3DLayout == kVideo3DOverUnder ? 0.5f : 0.0f;
    const float uv[4][2] = {{0, vMin}, {0, 1}, {uMax, 1}, {uMax, vMin}};
    QuadVertex vertices[4];
    MinMaxAABB bounds;
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f p = camera.ScreenToWorldPoint(screen[i]);
        vertices[i] = {p.x, p.y, p.z, uv[i][0], uv[i][1]};
        // The first corner starts the box, so the bounds hold nothing but the quad.
        if (i == 0)
            bounds = MinMaxAABB(p, p);
        else
            bounds.Encapsulate(p);
    }
    GfxDevice& device = MainGfxDevice();
    // Made at the first draw and kept. The indices never change and are uploaded once; the
    // vertices follow the camera and are written at each draw.
    if (m_QuadBuffers == nullptr)
    {
        GfxBufferDesc v;
        v.size = sizeof(vertices);
        v.stride = sizeof(QuadVertex);
        v.target = kGfxBufferTargetVertex;
        v.usage = 1;
        v.mode = kGfxBufferModeDynamic;
        GfxBufferDesc i = v;
        i.size = 6 * sizeof(uint16_t);
        i.stride = 2;
        i.target = kGfxBufferTargetIndex;
        m_QuadBuffers = SEDGE_NEW(UI::UIMeshBuffers, kMemDefault)();
        m_QuadBuffers->label = kMemDefault;
        m_QuadBuffers->vertexBuffer = device.CreateBuffer(v);
        m_QuadBuffers->indexBuffer = device.CreateBuffer(i);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        device.UpdateBuffer(m_QuadBuffers->indexBuffer, indices, 0);
    }
    device.UpdateBuffer(m_QuadBuffers->vertexBuffer, vertices, 0);

    material->SetTexture(FastPropertyName("_MainTex"), m_Texture);
    material->SetFloat(FastPropertyName("_AlphaParam"), m_TargetCameraAlpha);
    // Added to the quad's coordinates, the offset reaches the other half: u 0 to 0.5 becomes 0.5
    // to 1, v 0.5 to 1 becomes 0 to 0.5.
    const Vector4f eyeOffset = m_TargetCamera3DLayout == kVideo3DSideBySide ? Vector4f(0.5f, 0, 0, 0)
        : m_TargetCamera3DLayout == kVideo3DOverUnder                       ? Vector4f(0, -0.5f, 0, 0)
                                                                            : Vector4f(0, 0, 0, 0);
    material->SetVector(FastPropertyName("_RightEyeUVOffset"), eyeOffset);

    Matrix4x4f identity;
    identity.SetIdentity();
    // The matrix is identity because the vertices are in world space already.
    UI::CanvasBatchIntermediateRenderer* renderer = UI::CanvasBatchIntermediateRenderer::Create(nullptr, m_QuadBuffers,
        int32_t(kQuadChannels), identity, 0, ToAABB(bounds), material->GetInstanceID(), int(GetGameObject().GetLayer()), 0,
        &camera, false);
    if (renderer == nullptr)
        return;
    // Allocated only once the renderer exists, so the return above leaks nothing. Release gives up
    // this function's own reference after the hand-over.
    ShaderPropertySheet* sheet = SEDGE_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    if (m_TargetMaterialProperty.IsValid())
        AssignTextureToSheet(*sheet, m_TargetMaterialProperty, m_Texture);
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangles;
    range.indexCount = 6;
    range.vertexCount = 4;
    renderer->AddSubBatch(range, sheet);
    sheet->Release();
}

// Acts only while m_UsesTargetTexture is set; UpdateRenderTarget acts only while it is not, so a
// target is never filled by both.
void VideoPlayer::CopyToTargetTexture()
{
    RenderTexture* target = m_TargetTexture;
    // Frames converted on the device went straight into it.
    if (!m_UsesTargetTexture || target == nullptr || m_Texture == nullptr || m_Texture == target)
        return;
    if (!target->IsCreated())
        target->Create();
    // A platform playback converts its frame into the target on the GPU; when
    // that fails the target keeps its picture (the own texture holds no newer one).
    if (m_FramesOnGPU)
        m_Playback->BlitToRenderTexture(target);
    else if (!m_Playback || !m_Playback->BlitToRenderTexture(target))
        CopyTexture(m_Texture, target);
}

// Draws the current frame into the target and puts back the device state it changed. Until a first
// frame has been presented the target is left untouched.
void VideoPlayer::UpdateRenderTarget()
{
    RenderTexture* target = m_TargetTexture;
    if (m_RenderMode != kVideoRenderRenderTexture || m_UsesTargetTexture || target == nullptr)
        return;
    if (!m_Playback || !m_Playback->IsStarted() || !m_FirstFramePresented || m_Texture == nullptr)
        return;
    GfxDevice& device = MainGfxDevice();
    RenderTexture* active = RenderTexture::GetActive();
    const Matrix4x4f projection = device.GetProjectionMatrix();
    const Matrix4x4f view = device.GetViewMatrix();
    const Matrix4x4f world = device.GetWorldMatrix();
    // Binding a target sets the viewport to all of it; the caller's comes back after.
    const RectInt viewport = device.GetViewport();
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrix(identity);
    // The view goes after the projection: setting it makes the view-projection product.
    auto loadProjection = [&](const Matrix4x4f& projection) {
        device.SetProjectionMatrix(projection);
        device.SetViewMatrix(identity);
    };
    if (target->GetDimension() == kTexDimCube)
    {
        // A cube map ignores the aspect mode: the shape of the stored frame alone selects the
        // layout.
        const float aspect = float(m_Texture->GetDataWidth()) / float(std::max(1, m_Texture->GetDataHeight()));
        const CubeLayout& layout = CubeLayoutFor(aspect);
        Matrix4x4f ortho;
        ortho.SetOrtho(0, 1, 0, 1, -1, 100);
        for (int face = 0; face < 6; ++face)
        {
            RenderTexture::SetActive(target, 0, face, 0, 0);
            loadProjection(ortho);
            const float c = float(layout.cells[face][0]), r = float(layout.cells[face][1]);
            const float C = float(layout.columns), R = float(layout.rows);
            const bool turned = layout.lastFaceTurned && face == 5;
            // The colour is kept; the depth a face holds must not hide the picture.
            const float none[4] = {0, 0, 0, 0};
            device.Clear(kGfxClearDepth, none, 1.0f, 0);
            // Turning reverses both axes of the quad, which is half a turn. The cell gives the
            // coordinates: face 5 of kCross4x3, {3, 1}, reads u 0.75 to 1 and v 1/3 to 2/3.
            VideoCompositeDraw(m_Texture, turned ? 1.0f : 0.0f, turned ? 0.0f : 1.0f, turned ? 0.0f : 1.0f,
                turned ? 1.0f : 0.0f, 0, c / C, r / R, (c + 1) / C, (r + 1) / R);
        }
    }
    else
    {
        RenderTexture::SetActive(target);
        const float clear[4] = {0, 0, 0, 0};
        // Whatever the fitted picture does not cover stays transparent black.
        device.Clear(kGfxClearAll, clear, 1.0f, 0);
        const float W = float(target->GetDataWidth()), H = float(target->GetDataHeight());
        const float rect[4] = {0, 0, W, H};
        float f[4];
        FitRect(rect, f);
        // The unit square lands on the fitted rectangle of the target's pixels.
        const float w = f[2] != 0.0f ? f[2] : 1.0f, h = f[3] != 0.0f ? f[3] : 1.0f;
        Matrix4x4f ortho;
        // For the fit {0, 218.75, 1000, 562.5} in a 1000x1000 target, y runs from -0.389 to 1.389,
        // so 0 to 1 covers pixels 218.75 to 781.25. A zero size was replaced by 1 to keep the
        // divisions defined.
        ortho.SetOrtho(-f[0] / w, (W - f[0]) / w, -f[1] / h, (H - f[1]) / h, -1, 100);
        loadProjection(ortho);
        VideoCompositeDraw(m_Texture, 0, 0, 1, 1, 0, 0, 0, 1, 1);
    }
    // Projection before view, as in loadProjection; the viewport goes last because binding the old
    // target would overwrite it.
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    RenderTexture::SetActive(active);
    device.SetViewport(viewport);
}
