#include "Runtime/GfxDevice/extensions/StereoSupportExt.h"

#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/PluginInterface/PluginInterface.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace
{
const char* const kStereoSource = "Runtime/GfxDevice/extensions/StereoSupportExt";

void ReportStereo(const char* message)
{
    DebugStringToFile(message, kStereoSource, 0, kError);
}

// Left eye for eye 0 and "both", right eye for eye 1.
int32_t EyeSlot(int32_t eye) { return eye == kStereoEyeRight ? 1 : 0; }

const Matrix4x4f kZeroMatrix = [] {
    Matrix4x4f m;
    std::memset(m.m_Data, 0, sizeof(m.m_Data));
    return m;
}();
}

DefaultGfxDeviceImpl& DefaultGfxDeviceImpl::Instance()
{
    static DefaultGfxDeviceImpl s_Instance;
    return s_Instance;
}

const StereoConstantBufferNames& StereoConstantBufferNames::Get()
{
    static const StereoConstantBufferNames s_Names = {
        FastPropertyName::PropertyToID("SedgeStereoGlobals"),
        FastPropertyName::PropertyToID("SedgeStereoGlobals_LeftRight"),
        FastPropertyName::PropertyToID("SedgeStereoEyeIndex"),
        FastPropertyName::PropertyToID("SedgeEyeIndex_Left"),
        FastPropertyName::PropertyToID("SedgeEyeIndex_Right"),
        FastPropertyName::PropertyToID("SedgeStereoEyeIndices"),
        FastPropertyName::PropertyToID("SedgeStereoEyeIndices_LeftRight"),
        FastPropertyName::PropertyToID("SedgeDrawCallInfo"),
    };
    return s_Names;
}

void StereoSupportExt::WriteMatrix(int32_t image, uint32_t offset, const Matrix4x4f& m)
{
    std::memcpy(images[image].bytes + offset, m.m_Data, 64);
}

void StereoSupportExt::WriteVector(int32_t image, uint32_t offset, const float v[4])
{
    std::memcpy(images[image].bytes + offset, v, 16);
}

Matrix4x4f StereoSupportExt::ReadMatrix(int32_t image, uint32_t offset) const
{
    Matrix4x4f m;
    std::memcpy(m.m_Data, images[image].bytes + offset, 64);
    return m;
}

void GfxDevice::InitStereo(ISinglePassStereoImpl* impl, GfxDevice* device)
{
    StereoSupportExt& s = m_Stereo;
    if (impl != nullptr)
        s.impl = impl;
    else if (s.impl == nullptr)
        s.impl = &DefaultGfxDeviceImpl::Instance();
    s.device = device;

    const float unit[4] = {1, 1, 0, 0};
    const float left[4] = {0.5f, 1, 0, 0};
    const float right[4] = {0.5f, 1, 0.5f, 0};
    s.WriteVector(0, StereoSupportExt::kOffsetEyeScaleOffset, unit);
    s.WriteVector(0, StereoSupportExt::kOffsetEyeScaleOffset + 16, unit);
    s.WriteVector(1, StereoSupportExt::kOffsetEyeScaleOffset, left);
    s.WriteVector(1, StereoSupportExt::kOffsetEyeScaleOffset + 16, right);
    const StereoConstantBufferNames& names = StereoConstantBufferNames::Get();
    s.impl->CreateStereoConstantBuffer(0, names.globals, StereoSupportExt::kImageSize, s.images[0].bytes, 1.0f, 0.0f);
    s.impl->CreateStereoConstantBuffer(1, names.globalsLeftRight, StereoSupportExt::kImageSize, s.images[1].bytes, 0.5f, 0.5f);
    device->BindStereoConstantBuffers(names.globalsLeftRight, names.globalsLeftRight, names.globals, StereoSupportExt::kImageSize);

    if (s.impl->supportsEyeIndexArrays)
    {
        const float zeros[8] = {};
        const float leftRight[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        device->SetConstantBufferData(ConstantBufferKey(names.eyeIndices, 32), zeros, 32);
        device->SetConstantBufferData(ConstantBufferKey(names.eyeIndicesLeftRight, 32), leftRight, 32);
        device->BindStereoConstantBuffers(names.eyeIndicesLeftRight, names.eyeIndicesLeftRight, names.eyeIndices, 32);
    }
    else
    {
        if (device->GetRenderer() != kGfxRendererVulkan)
        {
            const int32_t zero[4] = {0, 0, 0, 0};
            const int32_t one[4] = {1, 0, 0, 0};
            device->SetConstantBufferData(ConstantBufferKey(names.eyeIndex, 16), zero, 16);
            device->SetConstantBufferData(ConstantBufferKey(names.eyeIndexLeft, 16), zero, 16);
            device->SetConstantBufferData(ConstantBufferKey(names.eyeIndexRight, 16), one, 16);
        }
        device->BindStereoConstantBuffers(names.eyeIndexLeft, names.eyeIndexRight, names.eyeIndex, 16);
    }
    device->SetSinglePassStereo(kSinglePassStereoNone);
    s.currentEye = kStereoEyeBoth;
    device->SetStereoActiveEye(3);
}

void GfxDevice::SetStereoActive(bool active) { m_Stereo.stereoActive = active; }

const RectInt& GfxDevice::GetStereoEyeRect(int32_t index) const
{
    static const RectInt kNone;
    return index >= 0 && index < 4 ? m_Stereo.eyeRects[index] : kNone;
}

void GfxDevice::UpdateStereoViewProjection(int32_t eye)
{
    StereoSupportExt& s = m_Stereo;
    const int32_t e = EyeSlot(eye);
    s.matrices.viewProjection[e] = s.matrices.gpuProjection[e] * s.matrices.view[e];
    const int32_t image = eye == kStereoEyeBoth ? 0 : 1;
    const uint32_t offset = StereoSupportExt::kOffsetViewProj + 64 * (image == 0 ? 0 : e);
    s.WriteMatrix(image, offset, s.matrices.viewProjection[e]);
    s.impl->SetStereoConstantBufferMatrix(image, offset, s.matrices.viewProjection[e]);
}

void GfxDevice::SetStereoMatrix(int32_t eye, int32_t type, const Matrix4x4f& m)
{
    StereoSupportExt& s = m_Stereo;
    StereoSupportExt::EyeMatrices& eyes = s.matrices;
    const int32_t e = EyeSlot(eye);
    const bool openGLDepthRange = GetGraphicsCaps().openGLDepthRange;
    // The eye's own matrices, kept for reading back and deriving.
    Matrix4x4f* kept = nullptr;
    switch (type)
    {
        case kStereoMatrixProjection:
            eyes.projection[e] = m;
            eyes.gpuProjection[e] = m;
            CalculateDeviceProjectionMatrix(eyes.gpuProjection[e], openGLDepthRange, m_InvertProjection != 0);
            break;
        case kStereoMatrixView:
            eyes.view[e] = m;
            eyes.viewProjection[e] = eyes.gpuProjection[e] * eyes.view[e];
            break;
        case kStereoMatrixWorldToCamera: kept = eyes.worldToCamera; break;
        case kStereoMatrixCameraToWorld: kept = eyes.cameraToWorld; break;
        case kStereoMatrixCameraProjection: kept = eyes.cameraProjection; break;
        case kStereoMatrixCameraInvProjection: kept = eyes.cameraInvProjection; break;
        default:
            ReportStereo("Trying to set an unsupported stereo matrix.");
            return;
    }
    if (kept)
        kept[e] = m;
    // A mono matrix set while stereo is on stands for both eyes.
    if (eye == kStereoEyeBoth && s.stereoActive)
        for (int32_t other = 0; other < 2; ++other)
            GfxDevice::SetStereoMatrix(other, type, m);

    // The constant-buffer image: image 0 for "both", image 1 for one eye.
    const int32_t image = eye == kStereoEyeBoth ? 0 : 1;
    const uint32_t pair = 64 * uint32_t(e);
    auto send = [&](uint32_t base, const Matrix4x4f& value) {
        s.WriteMatrix(image, base + pair, value);
        s.impl->SetStereoConstantBufferMatrix(image, base + pair, value);
    };
    switch (type)
    {
        case kStereoMatrixProjection:
        {
            Matrix4x4f gpu = m;
            CalculateDeviceProjectionMatrix(gpu, openGLDepthRange, m_InvertProjection != 0);
            send(StereoSupportExt::kOffsetGpuProjection, gpu);
            break;
        }
        case kStereoMatrixView:
        {
            Matrix4x4f inverse;
            m.InvertAffine(inverse);
            send(StereoSupportExt::kOffsetView, m);
            send(StereoSupportExt::kOffsetInvView, inverse);
            const uint32_t vp = StereoSupportExt::kOffsetViewProj + pair;
            s.impl->SetStereoConstantBufferMatrix(image, vp, s.ReadMatrix(image, vp));
            UpdateStereoViewProjection(eye);
            break;
        }
        case kStereoMatrixWorldToCamera: send(StereoSupportExt::kOffsetWorldToCamera, m); break;
        case kStereoMatrixCameraProjection: send(StereoSupportExt::kOffsetCameraProjection, m); break;
        case kStereoMatrixCameraInvProjection: send(StereoSupportExt::kOffsetCameraInvProjection, m); break;
        case kStereoMatrixCameraToWorld:
        {
            send(StereoSupportExt::kOffsetCameraToWorld, m);
            const float position[4] = {m.m_Data[12], m.m_Data[13], m.m_Data[14], 1.0f};
            const uint32_t offset = StereoSupportExt::kOffsetCameraPosition + 16 * uint32_t(e);
            s.WriteVector(image, offset, position);
            s.impl->SetStereoConstantBufferVector(image, offset, position);
            break;
        }
        default:
            ReportStereo("Invalid param to SetStereoMatrix()");
            break;
    }
}

void GfxDevice::GetStereoMatrix(int32_t eye, int32_t type, Matrix4x4f& out) const
{
    const StereoSupportExt::EyeMatrices& eyes = m_Stereo.matrices;
    const int32_t e = EyeSlot(eye);
    switch (type)
    {
        case kStereoMatrixProjection: out = eyes.projection[e]; break;
        case kStereoMatrixView: out = eyes.view[e]; break;
        case kStereoMatrixViewProj: out = eyes.viewProjection[e]; break;
        case kStereoMatrixWorldToCamera: out = eyes.worldToCamera[e]; break;
        case kStereoMatrixCameraToWorld: out = eyes.cameraToWorld[e]; break;
        case kStereoMatrixCameraProjection: out = eyes.cameraProjection[e]; break;
        case kStereoMatrixCameraInvProjection: out = eyes.cameraInvProjection[e]; break;
        default: ReportStereo("Trying to get an unsupported stereo matrix."); break;
    }
}

void GfxDevice::SetStereoViewport(int32_t eye, const RectInt& rect, bool deferred)
{
    if (eye != kStereoEyeLeft && eye != kStereoEyeRight)
        return;
    m_Stereo.eyeRects[eye] = rect;
    if (!deferred && m_SinglePassStereo == kSinglePassStereoSideBySide && eye == m_Stereo.currentEye)
        m_Stereo.impl->ApplyStereoViewport(rect);
}

void GfxDevice::SetStereoScissor(const RectInt rects[2])
{
    StereoSupportExt& s = m_Stereo;
    s.impl->SetStereoScissorRects(rects);
    s.eyeRects[2] = rects[0];
    s.eyeRects[3] = rects[1];
    s.impl->ApplyStereoScissorRect(s.eyeRects[2 + EyeSlot(s.currentEye)]);
}

void GfxDevice::PushStereoState()
{
    m_Stereo.savedImages.push_back(m_Stereo.images[1]);
}

void GfxDevice::PopStereoState()
{
    StereoSupportExt& s = m_Stereo;
    if (s.savedImages.empty())
        return;
    s.images[1] = s.savedImages.back();
    s.savedImages.pop_back();
    s.impl->UploadStereoConstantBuffer(1, s.images[1].bytes);
}

void GfxDevice::SetSinglePassStereo(int32_t mode)
{
    if (m_SinglePassStereo == mode)
        return;
    StereoSupportExt& s = m_Stereo;
    switch (mode)
    {
        case kSinglePassStereoSideBySide:
            s.impl->ApplyStereoViewport(s.eyeRects[0]);
            s.currentEye = kStereoEyeLeft;
            break;
        case kSinglePassStereoInstancing:
        case kSinglePassStereoMultiview:
            s.currentEye = kStereoEyeLeft;
            break;
        default:
            if (m_SinglePassStereo == kSinglePassStereoSideBySide)
                s.impl->ApplyStereoViewport(GetViewportCopy());
            s.currentEye = kStereoEyeBoth;
            break;
    }
    m_SinglePassStereo = mode;
    m_StateDirty = 1;
}

namespace
{
bool InstancedStereo(int32_t mode) { return mode == kSinglePassStereoInstancing || mode == kSinglePassStereoMultiview; }
}

void GfxDevice::BeforeDrawCallStereo()
{
    StereoSupportExt& s = m_Stereo;
    const int32_t mask = m_StereoActiveEye;
    if (mask != 3 && InstancedStereo(m_SinglePassStereo))
    {
        s.doubleInstances = mask != 1;
        // Only one eye draws: the other eye's projection collapses everything.
        const uint32_t inactive = mask == 1 ? 64 : 0;
        for (uint32_t base : {uint32_t(StereoSupportExt::kOffsetGpuProjection), uint32_t(StereoSupportExt::kOffsetViewProj)})
        {
            s.WriteMatrix(1, base + inactive, kZeroMatrix);
            s.impl->SetStereoConstantBufferMatrix(1, base + inactive, kZeroMatrix);
        }
        if (mask == 2)
        {
            s.impl->ApplyStereoViewport(s.eyeRects[1]);
            if (IsScissorEnabled())
                s.impl->ApplyStereoScissorRect(s.eyeRects[3]);
        }
    }
    if (m_SinglePassStereo == kSinglePassStereoSideBySide && (m_Renderer == kGfxRendererMetal || m_Renderer == kGfxRendererVulkan)
        && (s.currentEye == kStereoEyeLeft || s.currentEye == kStereoEyeRight))
        s.impl->ApplyStereoViewport(s.eyeRects[s.currentEye]);
    s.impl->SetActiveEye(s.currentEye, false);
}

void GfxDevice::AfterDrawCallStereo()
{
    StereoSupportExt& s = m_Stereo;
    const int32_t mask = m_StereoActiveEye;
    if (mask == 3 || !InstancedStereo(m_SinglePassStereo))
        return;
    s.doubleInstances = mask != 1;
    const int32_t zeroed = mask == 1 ? 1 : 0;
    const uint32_t pair = 64 * uint32_t(zeroed);
    s.WriteMatrix(1, StereoSupportExt::kOffsetGpuProjection + pair, s.matrices.gpuProjection[zeroed]);
    s.WriteMatrix(1, StereoSupportExt::kOffsetViewProj + pair, s.matrices.viewProjection[zeroed]);
    s.impl->SetStereoConstantBufferMatrix(1, StereoSupportExt::kOffsetGpuProjection + pair, s.matrices.gpuProjection[zeroed]);
    s.impl->SetStereoConstantBufferMatrix(1, StereoSupportExt::kOffsetViewProj + pair, s.matrices.viewProjection[zeroed]);
    if (mask == 2)
    {
        s.impl->ApplyStereoViewport(s.eyeRects[0]);
        if (IsScissorEnabled())
            s.impl->ApplyStereoScissorRect(s.eyeRects[2]);
    }
}

bool GfxDevice::ShouldDrawStereoEye(int32_t eye, int32_t mask, bool secondPass) const
{
    if (m_SinglePassStereo != kSinglePassStereoSideBySide)
        return true;
    const int32_t tested = secondPass ? 1 - EyeSlot(eye) : EyeSlot(eye);
    return (mask & (1 << tested)) != 0;
}

void GfxDevice::SwitchStereoEye()
{
    StereoSupportExt& s = m_Stereo;
    s.currentEye = s.currentEye == kStereoEyeLeft ? kStereoEyeRight : kStereoEyeLeft;
    s.impl->ApplyStereoViewport(s.eyeRects[s.currentEye]);
    if (IsScissorEnabled())
        s.impl->ApplyStereoScissorRect(s.eyeRects[2 + s.currentEye]);
    s.impl->SetActiveEye(s.currentEye, true);
}

void GfxDevice::DrawBuffersInStereo(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration)
{
    StereoSupportExt& s = m_Stereo;
    const int32_t mask = m_StereoActiveEye;
    auto draw = [&](bool doubled) {
        s.impl->DrawBuffersStereo(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration, doubled);
    };
    if (m_SinglePassStereo == kSinglePassStereoSideBySide && !(mask == 3 && QueryRenderExtension(8, 1)))
    {
        if (ShouldDrawStereoEye(s.currentEye, mask, false))
            draw(false);
        if (ShouldDrawStereoEye(s.currentEye, mask, true))
        {
            SwitchStereoEye();
            draw(false);
        }
        return;
    }
    draw(m_SinglePassStereo == kSinglePassStereoInstancing && s.doubleInstances);
}
