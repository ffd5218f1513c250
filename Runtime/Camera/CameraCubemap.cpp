// Rendering a camera into the faces of a cubemap, and the two cubemap filters
// the reflection probes use (blending two cubemaps, the mip-chain convolution),
// all drawn as full-screen face quads.
#include "Runtime/Camera/CameraCubemap.h"
#include "Runtime/Camera/CullResults.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/IntermediateRendererManager.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Camera x, y and z axes in world space per face (+X, -X, +Y, -Y, +Z, -Z).
const float kFaceRows[6][3][3] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}},
    {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
    {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};

// Cube directions at the corners of each face's quad.
const float kFaceQuad[6][4][3] = {
    {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}},
    {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
    {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
    {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},
    {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
};

// One step of 1/65536 below 1. The convolution lowers the depth by a further step after each face
// it draws, while the blend draws each face of a level once and stays at this value.
const float kFirstFaceDepth = 0.99998474f;
const float kFaceDepthStep = 1.5258789e-05f;
const int kFilterHideFlags = 61;

// Instance IDs, not pointers: a material destroyed elsewhere is made again.
int32_t s_BlendMaterial = 0;
int32_t s_CopyMaterial = 0;
int32_t s_BlurMaterial = 0;

// Returns the cached material while its ID still resolves to a live Material; otherwise creates
// one from the named shader and stores the new ID through the reference. A missing shader resets
// the ID to 0 and gives null, so the next call looks the shader up again.
Material* FilterMaterial(int32_t& cached, const char* shaderName)
{
    if (Object* object = Object::IDToPointer(cached))
        if (object->Is<Material>())
            return static_cast<Material*>(object);
    Shader* shader = GetScriptMapper().FindShader(shaderName);
    if (shader == nullptr)
    {
        cached = 0;
        return nullptr;
    }
    Material* material = Material::CreateMaterial(shader, kFilterHideFlags);
    cached = material->GetInstanceID();
    return material;
}

// Fits the callback signature that the registration below takes; no initialise step is paired with
// it because the materials are made on first use.
void ForgetMaterials(void*)
{
    ForgetCubemapFilterMaterials();
}
RegisterRuntimeInitializeAndCleanup s_Cleanup(nullptr, &ForgetMaterials);

// Falls back to an empty name so that the error messages can be formatted for a camera without a
// game object.
const char* NameOf(const Camera& camera)
{
    GameObject* go = camera.GetGameObjectPtr();
    return go != nullptr ? go->GetName() : "";
}

// The state a filter run draws with: the material and pass, a property sheet
// applied before each face and then emptied.
struct FaceDrawing
{
    GfxDevice& device;
    Material* material = nullptr;
    int pass = 0;
    ShaderPropertySheet sheet{kMemTempAlloc};

    explicit FaceDrawing(GfxDevice& d) : device(d) {}

    // Draws one face of one mip level as a quad over the unit square. Callers must refill the
    // sheet before every call, because each draw leaves it empty.
    void Draw(RenderTexture* target, int mip, int face, float depth)
    {
        RenderTexture::SetActive(target, mip, face, 0, 0);
        const int channels = material->SetPass(pass, *GlobalShaderPassContext, device);
        device.ApplyPropertySheet(sheet);
        // Cleared before the early return, so a pass that could not be set does not leave its
        // values to the next face.
        sheet.Clear(true);
        if (channels == -1)
            return;
        // Corner 0 at (0, 0), then 3, 2, 1 around the quad.
        const int order[4] = {0, 3, 2, 1};
        const float positions[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        device.ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
        for (int i = 0; i < 4; ++i)
        {
            // The corner's cube direction serves as the texture coordinate, so interpolation gives
            // each pixel the direction to sample. On face 0 the corners are (1, ±1, ±1) and the
            // centre of the quad gets (1, 0, 0).
            const float* dir = kFaceQuad[face][order[i]];
            device.ImmediateTexCoordAll(dir[0], dir[1], dir[2]);
            device.ImmediateVertex(positions[i][0], positions[i][1], depth);
        }
        device.ImmediateEnd();
    }
};

void SetFilterMode(RenderTexture* texture, int32_t mode)
{
    if (texture == nullptr)
        return;
    texture->GetSettings().m_FilterMode = mode;
    texture->ApplySettings();
}
}

// Drops the IDs without destroying the materials; the next FilterMaterial call finds 0 and creates
// a new one.
void ForgetCubemapFilterMaterials()
{
    s_BlendMaterial = s_CopyMaterial = s_BlurMaterial = 0;
}

// Each row is a camera axis, with the negated dot product of that axis and the position as its
// translation, so the position itself maps to the origin. For face 4 at (1, 2, 3) the rows are (1,
// 0, 0, -1), (0, -1, 0, 2) and (0, 0, -1, 3): the point (1, 2, 8) becomes (0, 0, -5), five units
// ahead along negative z.
Matrix4x4f CubemapFaceViewMatrix(int face, const Vector3f& position)
{
    Matrix4x4f view = Matrix4x4f::identity;
    for (int row = 0; row < 3; ++row)
    {
        const float* r = kFaceRows[face][row];
        view.SetRow(row, Vector4f(r[0], r[1], r[2], -(r[0] * position.x + r[1] * position.y + r[2] * position.z)));
    }
    return view;
}

// Borrows the camera: after checking the target it points the camera at a temporary texture, culls
// and renders once per requested face, copies each result into the target and then puts the camera
// and device settings back. The checks come first, so a rejected target changes nothing.
bool Camera::RenderToCubemap(Texture* target, int faceMask, float supersample, int eye)
{
    // Past the checks exactly one of these two is non-null, and the later steps choose their way
    // of copying by it.
    Cubemap* cubemap = target != nullptr && target->Is<Cubemap>() ? static_cast<Cubemap*>(target) : nullptr;
    RenderTexture* renderTexture = target != nullptr && target->Is<RenderTexture>()
        ? static_cast<RenderTexture*>(target) : nullptr;
    if (cubemap != nullptr)
    {
        if (!cubemap->IsReadable())
        {
            ErrorStringObject(FormatText("Unable to render to cubemap for camera with name '%s'. Make sure it's marked "
                "as 'Readable'.", NameOf(*this)), this);
            return false;
        }
    }
    else if (renderTexture != nullptr)
    {
        if (renderTexture->GetDimension() != kTexDimCube)
        {
            ErrorStringObject(FormatText("Render texture must be a cubemap for camera with name '%s'", NameOf(*this)),
                this);
            return false;
        }
    }
    else
    {
        ErrorStringObject(FormatText("A valid cubemap texture or render texture must be provided for camera with name "
            "'%s'.", NameOf(*this)), this);
        return false;
    }
    if (!HasMainGfxDevice())
        return false;
    GfxDevice& device = MainGfxDevice();
    // A device frame is opened only when none is open, and whoever opened it closes it: each
    // return from here on has to end the frame when this is true.
    const bool begunFrame = !device.GetFrameStats().insideFrame;
    if (begunFrame)
        device.BeginFrame();
    if (!device.IsValidState())
    {
        if (begunFrame)
            device.EndFrame();
        return false;
    }

    const int32_t faceSize = target->GetDataWidth();
    // Factors below 1 count as 1, so the temporary is never smaller than a face: a face of 128 at
    // factor 2 renders at 256.
    const int32_t size = std::max(1, int32_t(float(faceSize) * std::max(supersample, 1.0f)));
    const uint32_t colorFormat = renderTexture != nullptr ? renderTexture->GetGraphicsFormat()
                                                          : uint32_t(GetGraphicsCaps().GetDefaultGraphicsFormat(0));
    const int32_t antiAliasing = renderTexture != nullptr ? renderTexture->GetRenderTextureDesc().antiAliasing : 1;
    RenderBufferManager* buffers = GetRenderBufferManager();
    RenderTexture* temporary = buffers != nullptr
        ? buffers->GetTextures().GetTempBufferBySize(size, size, 2, colorFormat, 0, antiAliasing) : nullptr;
    if (temporary == nullptr)
    {
        ErrorStringObject(FormatText("Error while rendering to cubemap for camera with name '%s'. Failed to get "
            "temporary render texture.", NameOf(*this)), this);
        if (begunFrame)
            device.EndFrame();
        return false;
    }

    DeviceState state;
    SaveDeviceState(state);
    // Read before the camera is redirected, as are the fields below before they are overwritten;
    // the restore at the end depends on these copies.
    RenderTexture* savedTarget = GetTargetTexture();
    SetTargetTexture(temporary);
    const int32_t savedPath = m_RenderingPath;
    const float savedFov = m_FieldOfView;
    const float savedSavedFov = m_SavedFieldOfView;
    const float savedAspect = m_Aspect;
    const bool savedImplicitAspect = m_ImplicitAspect;
    const bool savedInvert = device.GetInvertProjection();
    {
        CameraStackRenderingScope stack(*this);
        // Tests the resolved path, not the stored one, so a camera that follows the tier settings
        // is judged by what it would really use. Anything but 1 or 3 renders as 1 until the
        // restore.
        const int32_t effective = GetRenderingPath();
        if (effective != 1 && effective != 3)
            m_RenderingPath = 1;
        // In a perspective view, 90 degrees at aspect 1 spans exactly one face, since the tangent
        // of 45 degrees is 1, and neighbouring faces meet at their edges.
        m_FieldOfView = 90.0f;
        m_SavedFieldOfView = 0.0f;
        m_Aspect = 1.0f;
        m_ImplicitAspect = false;
        // The fields are written directly, not through setters, so the cached projections have to
        // be marked stale by hand.
        SetDirty();
        device.SetInvertProjectionMatrix(true);
        if (renderTexture != nullptr)
            renderTexture->DiscardContents(true, true);

        // Read once, so that the faces share one centre.
        const Vector3f position = GetPosition();
        for (int face = 0; face < 6; ++face)
        {
            if ((faceMask & (1 << face)) == 0)
                continue;
            m_CurrentTargetTexture = temporary;
            const bool stereoEye = eye == 0 || eye == 1;
            if (stereoEye)
            {
                // This flag is global state: it is set before the cull and removed right after the
                // render, so that the copy below does not run with it.
                GlobalShaderPassContext->flags |= kPassFlagOmniDirectionalStereo;
                Transform* transform = GetGameObject().QueryComponent<Transform>();
                const Matrix4x4f worldToLocal = transform != nullptr ? transform->GetWorldToLocalMatrixNoScale()
                                                                     : Matrix4x4f::identity;
                // The inverse transform already brings the camera to the origin, hence the zero
                // position here. It also turns the faces with the camera, whereas the other branch
                // keeps them on the world axes.
                SetWorldToCameraMatrix(CubemapFaceViewMatrix(face, Vector3f(0.0f, 0.0f, 0.0f)) * worldToLocal);
            }
            else
                SetWorldToCameraMatrix(CubemapFaceViewMatrix(face, position));
            // Every face looks another way, so each needs its own culling results.
            CullResults results;
            Cull(results, nullptr, "");
            UpdateVelocity();
            StandaloneRender(results, kRenderForce | kRenderSetViewport, nullptr, nullptr);
            if (IntermediateRendererManager* intermediate = GetIntermediateRendererManagerPtr())
                intermediate->ClearIntermediateRenderers(GetInstanceID(), 0);
            // Drops the depth only; the colour is still needed by the copy that follows.
            temporary->DiscardContents(false, true);
            if (stereoEye)
                GlobalShaderPassContext->flags &= ~kPassFlagOmniDirectionalStereo;

            if (cubemap != nullptr)
            {
                RenderTexture* readFrom = temporary;
                RenderTexture* downsampled = nullptr;
                // The read below takes faceSize by faceSize pixels from the corner, so the larger
                // image is first scaled down to that size on the device.
                if (supersample >= 2.0f)
                {
                    downsampled = buffers->GetTextures().GetTempBufferBySize(faceSize, faceSize, 0, colorFormat, 0, 1);
                    // Gives up this face only and goes on with the next; the stereo flag is
                    // already cleared at this point.
                    if (downsampled == nullptr)
                    {
                        ErrorStringObject(FormatText("Error while rendering to cubemap for camera with name '%s'. "
                            "Failed to get temporary render texture.", NameOf(*this)), this);
                        continue;
                    }
                    if (Material* copy = ImageFilters::GetBlitMaterial(ImageFilters::kBlitCopy))
                        ImageFilters::BlitMaterial(*GlobalShaderPassContext, temporary, downsampled, 0, *copy, 0,
                            ImageFilters::kBlitSetRenderTarget | ImageFilters::kBlitSetMainTexture, -1,
                            Vector2f(1, 1), Vector2f(0, 0));
                    readFrom = downsampled;
                }
                RenderTexture::SetActive(readFrom);
                cubemap->ReadPixels(device, face, 0, 0, faceSize, faceSize, 0, 0, false, false);
                if (downsampled != nullptr)
                    buffers->GetTextures().ReleaseTempBuffer(downsampled);
            }
            else if (Material* copy = ImageFilters::GetBlitMaterial(ImageFilters::kBlitCopy))
            {
                // Draws straight into the chosen face, so nothing is read back, and a larger
                // temporary is scaled by the same draw.
                ImageFilters::BlitMaterial(*GlobalShaderPassContext, temporary, renderTexture, 0, *copy, 0,
                    ImageFilters::kBlitSetRenderTarget | ImageFilters::kBlitSetMainTexture, face, Vector2f(1, 1),
                    Vector2f(0, 0));
            }
        }
    }
    // Ends the use of the face matrices set in the loop, so the view follows the transform again.
    m_ImplicitWorldToCameraMatrix = true;
    m_RenderingPath = savedPath;
    m_FieldOfView = savedFov;
    m_SavedFieldOfView = savedSavedFov;
    m_Aspect = savedAspect;
    m_ImplicitAspect = savedImplicitAspect;
    SetDirty();
    // Has to precede the release of the temporary, or the camera would still point at a texture
    // handed back to the pool.
    SetTargetTexture(savedTarget);
    RestoreDeviceState(state);
    device.SetInvertProjectionMatrix(savedInvert);
    buffers->GetTextures().ReleaseTempBuffer(temporary);
    // The loop filled the cubemap's pixels one face at a time; a single upload after the last one
    // sends them to the device.
    if (cubemap != nullptr)
        cubemap->UploadToDevice(device);
    if (begunFrame)
        device.EndFrame();
    return true;
}

// Mixes two cubemaps into the destination by drawing its six faces on each level, with the weight
// clamped to 0..1. It returns false before drawing when the shader, destination or device is
// missing.
bool BlendCubemap(Texture* a, Texture* b, RenderTexture* destination, float t)
{
    Material* material = FilterMaterial(s_BlendMaterial, "Hidden/CubeBlend");
    if (material == nullptr || destination == nullptr || !HasMainGfxDevice())
        return false;
    GfxDevice& device = MainGfxDevice();
    material->SetTexture(FastPropertyName("_TexA"), a);
    material->SetTexture(FastPropertyName("_TexB"), b);
    material->SetFloat(FastPropertyName("_value"), std::min(std::max(t, 0.0f), 1.0f));
    {
        DeviceMatrixScope matrices(device);
        LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f);
        FaceDrawing drawing(device);
        drawing.material = material;
        const int32_t width = destination->GetDataWidth();
        // With no mip chain, or one that is generated automatically, level 0 is enough. Otherwise
        // the loop runs until the width shifts to zero: 128 gives levels 0 to 7.
        const bool singleLevel = !destination->HasMipMap()
            || (destination->GetRenderTextureDesc().flags & RenderTextureFlags::AutoGenerateMips) != 0;
        for (int level = 0; (width >> level) > 0; ++level)
        {
            for (int face = 0; face < 6; ++face)
            {
                // Set again for each face because Draw empties the sheet.
                drawing.sheet.SetFloat(FastPropertyName("_Level"), 0, float(level));
                drawing.Draw(destination, level, face, kFirstFaceDepth);
            }
            if (singleLevel)
                break;
        }
        RenderTexture::SetActive(nullptr);
    }
    return true;
}

// Builds a blurred mip chain, with the two render textures taking turns as input and output. Work
// can be spread over calls by face mask and mip range; the finished levels are gathered in the
// source, not the destination. Only render textures are accepted, and the failing returns come
// before any filter mode or frame is touched.
ConvolveResult ConvolveCubemap(Texture* source, Texture* destination, uint32_t flags, int faceMask, int firstMip,
    int lastMip, bool finish)
{
    if (source == nullptr || destination == nullptr || !HasMainGfxDevice())
        return kConvolveFailed;
    Material* copy = FilterMaterial(s_CopyMaterial, "Hidden/CubeCopy");
    Material* blur = FilterMaterial(s_BlurMaterial, "Hidden/CubeBlur");
    if (copy == nullptr || blur == nullptr)
        return kConvolveFailed;
    RenderTexture* S = source->Is<RenderTexture>() ? static_cast<RenderTexture*>(source) : nullptr;
    RenderTexture* D = destination->Is<RenderTexture>() ? static_cast<RenderTexture*>(destination) : nullptr;
    if (S == nullptr || D == nullptr)
        return kConvolveFailed;
    GfxDevice& device = MainGfxDevice();
    // Nearest filtering makes a read at a whole level take that level alone, without blending in
    // its neighbours.
    SetFilterMode(S, kTexFilterNearest);
    SetFilterMode(D, kTexFilterNearest);
    const bool begunFrame = !device.GetFrameStats().insideFrame;
    if (begunFrame)
        device.BeginFrame();
    ConvolveResult result = kConvolveInProgress;
    {
        DeviceMatrixScope matrices(device);
        LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f);
        FaceDrawing drawing(device);
        float depth = kFirstFaceDepth;
        // Depth is captured by reference, so it keeps falling over all levels and materials of the
        // run; a face outside the mask uses up no step.
        auto drawFaces = [&](Material* material, Texture* from, RenderTexture* into, int level, float sourceLevel,
                             bool blurring, float texel) {
            drawing.material = material;
            material->SetTexture(FastPropertyName("_MainTex"), from);
            for (int face = 0; face < 6; ++face)
            {
                if ((faceMask & (1 << face)) == 0)
                    continue;
                if (blurring)
                {
                    drawing.sheet.SetFloat(FastPropertyName("_Texel"), 0, texel);
                    drawing.sheet.SetFloat(FastPropertyName("_Scale"), 0, 1.0f);
                    drawing.sheet.SetFloat(FastPropertyName("_Radius"), 0, 3.0f);
                }
                drawing.sheet.SetFloat(FastPropertyName("_Level"), 0, sourceLevel);
                drawing.Draw(into, level, face, depth);
                depth -= kFaceDepthStep;
            }
        };
        const int32_t w = S->GetDataWidth();
        int lastSize = 0;
        if (w >= 2)
        {
            int size = w / 2;
            // For a width of 128 this starts at 1/64, which is one texel of the level being read,
            // measured on the quad's directions from -1 to 1. It doubles as the size halves.
            float texel = 1.0f / float(size);
            for (int i = 1; size >= 1; ++i)
            {
                if (i <= lastMip)
                {
                    if (i >= firstMip)
                    {
                        // Level i is blurred from level i - 1, which lies in the other texture:
                        // level 1 goes from source to destination, level 2 back to the source.
                        // Afterwards odd levels are in the destination and even ones in the
                        // source.
                        const bool odd = (i & 1) != 0;
                        drawFaces(blur, odd ? static_cast<Texture*>(S) : D, odd ? D : S, i, float(i - 1), true, texel);
                    }
                    else if (S != D && i == firstMip - 1 && (i & 1) != 0 && (flags & 1u) == 0)
                    {
                        // A range that starts on an even level reads the odd level before it from
                        // the destination, so that level is copied over first. With firstMip 2,
                        // level 1 is copied and then blurred into level 2. Bit 0 of the flags
                        // skips this.
                        drawFaces(copy, S, D, i, float(firstMip - 1), false, 0.0f);
                    }
                    // Also recorded for levels before the range, so it becomes 1 exactly when
                    // lastMip reaches the smallest level: 7 for a width of 128.
                    lastSize = size;
                }
                texel *= 2.0f;
                size /= 2;
            }
        }
        if (lastSize == 1 && finish)
        {
            const int levels = S->GetMipmapCount();
            // Completes the chain in the destination: the odd levels of the range are already
            // there, so only the even ones and those before the range are copied.
            for (int j = 0; j < levels; ++j)
                if (j < firstMip || (j >= firstMip && (j & 1) == 0))
                    drawFaces(copy, S, D, j, float(j), false, 0.0f);
            // The pass below samples fractional levels, which needs blending between mips.
            SetFilterMode(D, kTexFilterTrilinear);
            float k = 1.0f / 6.0f;
            int size = w / 2;
            for (int level = 1; size >= 1; ++level)
            {
                // Here k is level / 6. At width 128, level 1 gives r = 256 * (1/6)^1.9, about
                // 8.51.
                const float r = 2.0f * float(w) * std::pow(k, 1.9f);
                int L = 0;
                for (int candidate = 8; candidate >= 0; --candidate)
                {
                    // Finds the largest power of two not above r, from 256 down; when none fits, L
                    // stays 0.
                    if (std::ldexp(1.0f, candidate) <= r)
                    {
                        L = candidate;
                        break;
                    }
                }
                const float power = std::ldexp(1.0f, L);
                // A piecewise linear form of log2(r) - 1, continuous where L changes. For r =
                // 8.51, L is 3 and the level is 2 + 0.51 / 8, about 2.06. The one-pixel level
                // reads level 7, the last of a 128 chain.
                const float sourceLevel = size == 1 ? 7.0f : float(L - 1) + (r - power) / power;
                drawFaces(copy, D, S, level, sourceLevel, false, 0.0f);
                k += 1.0f / 6.0f;
                size /= 2;
            }
            // Face 5 stands for the end of a pass over the faces, so a caller that spreads them
            // over calls sees "done" only from a call whose mask includes it.
            result = (faceMask & (1 << 5)) != 0 ? kConvolveDone : kConvolveInProgress;
        }
        else if (S != D && w >= 2)
        {
            int size = w / 2;
            int copiedSize = 0;
            for (int i = 1; size >= 1; i += 2, size /= 4)
            {
                if (i >= firstMip && i <= lastMip)
                {
                    // Even levels were blurred into the source already; copying the odd ones back
                    // completes its chain for this range.
                    drawFaces(copy, D, S, i, float(i), false, 0.0f);
                    copiedSize = size;
                }
            }
            // Done also requires that the one-pixel level was among those copied: at width 128
            // levels 1, 3, 5 and 7 have sizes 64, 16, 4 and 1.
            result = (faceMask & (1 << 5)) != 0 && copiedSize == 1 ? kConvolveDone : kConvolveInProgress;
        }
        RenderTexture::SetActive(nullptr);
    }
    if (begunFrame)
        device.EndFrame();
    // Until the chain is complete the source stays on nearest filtering, ready for the next call.
    if (result == kConvolveDone)
        SetFilterMode(S, kTexFilterTrilinear);
    return result;
}
