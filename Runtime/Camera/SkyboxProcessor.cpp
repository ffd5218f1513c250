/*
 * Fills six cube faces of linear float texels from the ambient mode in the render settings.
 * Trilight mode paints each face in one colour, skybox mode draws the sky material into a
 * temporary target face by face and reads it back, and the remaining cases fill the faces with the
 * flat sky colour. The first two paths pass through an Image and ConvertEnvironmentFace. The
 * capture changes device state, so it saves the active target, viewport, sRGB write and culling
 * first and restores them at the end.
 */
#include "Runtime/Camera/SkyboxProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CameraCubemap.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Graphics/TextureFormat.h"

void ConvertEnvironmentFace(const SkyboxCaptureContext& context, const ImageReference& image, int32_t face,
                            bool gammaEncoded)
{
    const int32_t format = image.GetFormat();
    const int32_t size = image.GetWidth();
    // The image must be square because its width alone gives the face stride. A wrong format,
    // missing memory or a face outside 0 to 5 returns without writing.
    if ((format != kTexFormatARGB32 && format != kTexFormatARGBFloat) || context.destination == nullptr ||
        image.GetImageData() == nullptr || size <= 0 || image.GetHeight() != size || face < 0 || face > 5)
        return;
    // Faces lie one after another with four floats per texel: face 2 at size 4 starts at float 2 *
    // 4 * 4 * 4 = 128.
    float* out = context.destination + size_t(face) * size_t(size) * size_t(size) * 4;
    for (int32_t y = 0; y < size; ++y)
    {
        const uint8_t* row = image.GetRowPtr(y);
        for (int32_t x = 0; x < size; ++x, out += 4)
        {
            float argb[4];
            if (format == kTexFormatARGB32)
                for (int c = 0; c < 4; ++c)
                    argb[c] = float(row[size_t(x) * 4 + size_t(c)]) / 255.0f;
            else
                std::memcpy(argb, row + size_t(x) * 16, 16);
            for (int c = 0; c < 3; ++c)
            {
                // Element 0 of argb is alpha and is skipped. The intensity scales the gamma value,
                // not the linear one: a linear 1.0 at intensity 0.5 becomes gamma 0.5 and is
                // stored as about 0.21.
                const float channel = argb[c + 1];
                const float v = (gammaEncoded ? channel : LinearToGammaSpaceChannel(channel)) * context.intensity;
                out[c] = GammaToLinearSpaceChannel(v);
            }
            out[3] = 1.0f;
        }
    }
}

// The ambient intensity is not applied here. A size of zero or less writes nothing and still
// returns true; size 2 writes 6 * 2 * 2 = 24 texels, or 96 floats.
bool FillEnvironmentFlat(const ColorRGBAf& colour, int32_t size, float* destination)
{
    const float linear[4] = {GammaToLinearSpaceChannel(colour.r), GammaToLinearSpaceChannel(colour.g),
                             GammaToLinearSpaceChannel(colour.b), colour.a};
    const size_t texels = size > 0 ? size_t(6) * size_t(size) * size_t(size) : 0;
    for (size_t i = 0; i < texels; ++i)
        std::copy(linear, linear + 4, destination + i * 4);
    return true;
}

namespace
{
// Clamps, then rounds to the nearest byte: 0.5 gives 127.5 + 0.5, so 128, and 1.7 gives 255.
uint8_t ToByte(float channel)
{
    return uint8_t(std::clamp(channel, 0.0f, 1.0f) * 255.0f + 0.5f);
}

constexpr uint32_t kGraphicsFormatRGBAHalf = 48;
constexpr uint32_t kGraphicsFormatRGBA8 = 8;
constexpr uint32_t kDepth16 = 1;
constexpr int32_t kRenderUse = 4;
// Six-pass skyboxes: the pass of each face (+X, -X, +Y, -Y, +Z, -Z).
constexpr int kFacePass[6] = {2, 3, 4, 5, 0, 1};

// Counts the passes of the active subshader. A missing shader or an index out of range gives 0,
// which sends CaptureSkybox down the sphere path.
int SkyboxPassCount(Material& material)
{
    Shader* shader = material.GetShader();
    const ShaderImpl* impl = shader != nullptr ? shader->GetShaderImpl() : nullptr;
    if (impl == nullptr || impl->activeSubShaderIndex < 0 || size_t(impl->activeSubShaderIndex) >= impl->subShaders.size())
        return 0;
    return int(impl->subShaders[size_t(impl->activeSubShaderIndex)].passes.size());
}

// The skybox drawn into each cube face on the GPU and read back.
bool CaptureSkybox(const RenderSettings& settings, Material& skybox, int32_t size, float* destination)
{
    if (!HasMainGfxDevice() || size <= 0)
        return false;
    GfxDevice& device = MainGfxDevice();
    // A frame is begun only when the device is not inside one already, and each later exit must
    // end just that frame.
    const bool begunFrame = !device.GetFrameStats().insideFrame;
    if (begunFrame)
        device.BeginFrame();
    if (device.GetRenderer() == kGfxRendererNull)
    {
        if (begunFrame)
            device.EndFrame();
        return false;
    }
    RenderBufferManager* pool = GetRenderBufferManager();
    RenderTexture* target = nullptr;
    int32_t imageFormat = kTexFormatARGB32;
    // Half floats keep sky values above 1, which eight-bit channels would cut off. The image
    // format has to change along with the target, as ConvertEnvironmentFace reads texels by it.
    if (pool != nullptr && GetGraphicsCaps().IsFormatSupported(int32_t(kGraphicsFormatRGBAHalf), kRenderUse, 0))
    {
        target = pool->GetTextures().GetTempBufferBySize(size, size, kDepth16, kGraphicsFormatRGBAHalf, 0, 1);
        imageFormat = kTexFormatARGBFloat;
    }
    if (target == nullptr && pool != nullptr)
    {
        target = pool->GetTextures().GetTempBufferBySize(size, size, kDepth16, kGraphicsFormatRGBA8, 0, 1);
        imageFormat = kTexFormatARGB32;
    }
    // A null pool ends here too, so the release further down needs no check of its own.
    if (target == nullptr)
    {
        if (begunFrame)
            device.EndFrame();
        return false;
    }
    SkyboxCaptureContext context;
    context.destination = destination;
    context.intensity = settings.m_AmbientIntensity;

    RenderTexture* const previous = RenderTexture::GetActive();
    const bool savedSRGB = device.GetSRGBWrite();
    const RectInt viewport = device.GetViewport();
    bool ok = true;
    {
        DeviceMatrixScope matrices(device);
        Image image(size, size, imageFormat, kMemTempAlloc);
        RenderTexture::SetActive(target, 0, -1, 0);
        device.SetViewport(RectInt(0, 0, size, size));
        // The faces are seen from inside the cube: the winding turns over.
        const bool invert = device.GetInvertCulling();
        device.SetInvertCulling(true);
        Matrix4x4f projection;
        // Ninety degrees at aspect 1 makes each view cover exactly one cube face.
        projection.SetPerspective(90.0f, 1.0f, 0.1f, 10.0f);
        device.SetProjectionMatrix(projection);
        // The direction towards the sun: a light shines along its local +Z, so -Z is rotated by
        // the light's rotation. Without a sun light the unrotated -Z stays.
        Vector3f sunDirection(0.0f, 0.0f, -1.0f);
        Object* sunObject = Object::IDToPointer(settings.GetSunInstanceID(~uint64_t(0)));
        if (sunObject != nullptr && sunObject->Is<Light>())
        {
            GameObject* go = static_cast<Light*>(sunObject)->GetGameObjectPtr();
            Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
            if (transform != nullptr && transform->PeekTransformAccess().hierarchy == nullptr)
            {
                WarningString("Transform hierarchy isn't initialized yet, ProcessSkybox will not render the skybox.");
                // Only the flag is cleared, because the device state has already changed and must
                // still be restored below.
                ok = false;
            }
            else if (transform != nullptr)
                sunDirection = RotateVectorByQuat(transform->GetRotation(), Vector3f(0.0f, 0.0f, -1.0f));
        }
        if (ok)
        {
            SetBuiltinVector(device, "_WorldSpaceLightPos0", Vector4f(sunDirection.x, sunDirection.y, sunDirection.z, 0.0f));
            SetBuiltinVector(device, "glstate_lightmodel_ambient", Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
            const bool gammaEncoded = target->IsSRGBColorFormat() || GetActiveColorSpace() != 1;
            const bool sixPasses = SkyboxPassCount(skybox) == 6;
            std::vector<float> faces(size_t(6) * size_t(size) * size_t(size) * 4, 0.0f);
            context.destination = faces.data();
            const float clear[4] = {0, 0, 0, 0};
            for (int face = 0; face < 6 && ok; ++face)
            {
                device.SetViewMatrix(CubemapFaceViewMatrix(face, Vector3f(0.0f, 0.0f, 0.0f)));
                // The sky lies well inside the far plane.
                Matrix4x4f world;
                world.SetScale(Vector3f(5.0f, 5.0f, 5.0f));
                device.SetWorldMatrix(world);
                // One target serves all six faces, so each turn clears the face before it and must
                // read its own back before the next turn.
                device.Clear(kGfxClearAll, clear, 1.0f, 0);
                if (sixPasses)
                    DrawSkyboxFace(skybox, kFacePass[face]);
                else
                    DrawSkyboxSphere(skybox);
                ok = device.ReadbackImage(image, 0, 0, size, size, 0, 0);
                if (ok)
                    ConvertEnvironmentFace(context, image, face, gammaEncoded);
            }
            // Nothing reaches the caller's faces unless all six came back.
            if (ok)
                std::copy(faces.begin(), faces.end(), destination);
        }
        device.SetInvertCulling(invert);
    }
    // Reached on success and failure alike. The target is released only once the previous one is
    // active again.
    device.SetSRGBWrite(savedSRGB);
    RenderTexture::SetActive(previous);
    device.SetViewport(viewport);
    pool->GetTextures().ReleaseTempBuffer(target);
    if (begunFrame)
        device.EndFrame();
    return ok;
}
}

bool ProcessSkybox(int32_t size, float* destination)
{
    const RenderSettings* settings = GetRenderSettings();
    if (destination == nullptr || settings == nullptr || size < 0)
        return false;
    if (settings->m_AmbientMode == RenderSettings::kAmbientTrilight)
    {
        const ColorRGBAf faces[6] = {settings->m_AmbientEquatorColor, settings->m_AmbientEquatorColor,
                                     settings->m_AmbientSkyColor,     settings->m_AmbientGroundColor,
                                     settings->m_AmbientEquatorColor, settings->m_AmbientEquatorColor};
        Image image(size, size, kTexFormatARGB32);
        SkyboxCaptureContext context;
        context.destination = destination;
        context.intensity = 1.0f;
        for (int32_t face = 0; face < 6; ++face)
        {
            // Alpha comes first to match the ARGB32 layout that ConvertEnvironmentFace reads.
            // Passing through bytes limits these colours to 0..1 in steps of 1/255.
            const uint8_t argb[4] = {ToByte(faces[face].a), ToByte(faces[face].r), ToByte(faces[face].g),
                                     ToByte(faces[face].b)};
            for (int32_t y = 0; y < size; ++y)
                for (int32_t x = 0; x < size; ++x)
                    std::memcpy(image.GetRowPtr(y) + size_t(x) * 4, argb, 4);
            // The settings colours count as gamma encoded, so they are only made linear. At size 0
            // the call returns at once and the result is still true.
            ConvertEnvironmentFace(context, image, face, true);
        }
        return true;
    }
    // Skybox mode without a material falls through to the flat fill, but a failed capture returns
    // false and does not fall back.
    if (settings->m_AmbientMode == RenderSettings::kAmbientSkybox)
        if (Material* skybox = settings->GetSkyboxMaterial())
            return CaptureSkybox(*settings, *skybox, size, destination);
    return FillEnvironmentFlat(settings->m_AmbientSkyColor, size, destination);
}
