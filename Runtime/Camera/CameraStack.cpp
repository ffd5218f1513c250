/*
 * Groups enabled cameras into stacks that share a viewport and render targets, then decides where
 * each stack draws: the back buffer, its own target, or an intermediate texture. Stack flags and
 * properties pass through BeginCameraStack, or are built for one camera by InitForSingleCamera,
 * and both end in ChooseTargetType. The resulting target type steers the later queries about
 * source, target and output. GetCurrentTarget obtains the intermediate on demand, and
 * ReleaseTemporaries hands it back together with the cached builtin textures.
 * CameraStackRenderingScope wraps this for a single camera and restores the previous camera and
 * state when it ends.
 */
#include "Runtime/Camera/CameraStack.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Logging/LogAssert.h"

// Viewport floats are compared exactly, so even a tiny difference in one component puts two
// cameras in separate stacks.
bool CameraStackProperties::Equals(const CameraStackProperties& o) const
{
    for (int i = 0; i < 4; ++i)
        if (viewport[i] != o.viewport[i])
            return false;
    for (int i = 0; i < 8; ++i)
        if (colorBuffers[i] != o.colorBuffers[i])
            return false;
    return targetTexture == o.targetTexture && depthBuffer == o.depthBuffer && reserved == o.reserved
        && bufferCount == o.bufferCount && stereo == o.stereo && eyeTextureKind == o.eyeTextureKind;
}

// The result is always within 1 to 8: a setting of 0 gives 1 and 16 gives 8. With no settings
// loaded, or no quality levels, it is 1, meaning no multisampling.
int32_t GetQualityAntiAliasing()
{
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    if (quality == nullptr || quality->GetLevels().empty())
        return 1;
    return std::min(std::max(quality->GetCurrent().antiAliasing, 1), 8);
}

void ComputeCameraStackProperties(const Camera& camera, CameraStackProperties& out)
{
    // The reset matters because bufferCount is only incremented below. InitForSingleCamera passes
    // in its member, which may still hold the count of an earlier camera.
    out = CameraStackProperties();
    const Rectf& v = camera.GetNormalizedViewportRect();
    out.viewport[0] = v.x;
    out.viewport[1] = v.y;
    out.viewport[2] = v.width;
    out.viewport[3] = v.height;
    out.targetTexture = camera.GetTargetTexture();
    RenderSurfaceBase* backBuffer = HasMainGfxDevice() ? MainGfxDevice().GetBackBufferColorSurface() : nullptr;
    for (int i = 0; i < 8; ++i)
    {
        out.colorBuffers[i] = camera.GetTargetColorBuffer(i);
        // The back buffer's own surface is not counted, so a camera that draws straight to the
        // screen ends with bufferCount 0. ChooseTargetType relies on that to consider the back
        // buffer. Without a device backBuffer is null and every non-null surface counts.
        if (out.colorBuffers[i] != nullptr && out.colorBuffers[i] != backBuffer)
            ++out.bufferCount;
    }
    out.depthBuffer = camera.GetTargetDepthBuffer();
    out.stereo = camera.GetStereoEnabled() ? 1 : 0;
    out.eyeTextureKind = 0;
}

namespace
{
// Flags are merged with OR, so one camera that needs a feature turns it on for its whole stack.
// The caller must start with cleared flags and apply the tier and quality limits afterwards.
void AddCameraFlags(const Camera& camera, CameraStackFlags& flags)
{
    flags.intermediate |= camera.HasImageFilters() || camera.GetForceIntoRT();
    flags.effectCommandBuffers |= camera.HasCommandBufferImageFilters();
    flags.hdr |= camera.GetAllowHDR();
    const int32_t path = camera.GetRenderingPath();
    flags.deferred |= path == 2 || path == 3;
    flags.msaa |= camera.GetAllowMSAA();
    // Neither device of this system supports dynamic resolution.
    flags.commandBuffers |= camera.GetCommandBufferCount() > 0;
}

bool TierUsesHDR()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return settings != nullptr && settings->GetActiveTierSettings().useHDR;
}
}

void BuildCameraStacks(const dynamic_array<Camera*>& cameras, std::vector<CameraStack>& stacks)
{
    // Filtering comes first so that a null or disabled camera between two matching ones does not
    // split their stack.
    dynamic_array<Camera*> enabled(kMemTempAlloc);
    for (Camera* camera : cameras)
        if (camera != nullptr && camera->GetEnabled())
            enabled.push_back(camera);
    stacks.clear();
    CameraStackProperties previous;
    for (size_t i = 0; i < enabled.size(); ++i)
    {
        CameraStackProperties properties;
        ComputeCameraStackProperties(*enabled[i], properties);
        // Only the directly preceding camera is compared, which keeps the render order: cameras
        // with properties A, B, A give three stacks, not two. The test for i == 0 guarantees that
        // a stack exists before stacks.back() is used, even if the first camera matches the
        // default properties.
        if (i == 0 || !properties.Equals(previous))
            stacks.emplace_back();
        CameraStack& stack = stacks.back();
        stack.cameras.push_back(enabled[i]->GetInstanceID());
        AddCameraFlags(*enabled[i], stack.flags);
        stack.properties = properties;
        previous = properties;
    }
    const bool tierHDR = TierUsesHDR();
    // This has to wait until all cameras are merged, because a later deferred camera must also
    // cancel the MSAA requested by an earlier one in the same stack.
    for (CameraStack& stack : stacks)
    {
        if (stack.flags.deferred || GetQualityAntiAliasing() <= 1)
            stack.flags.msaa = false;
        stack.flags.hdr = stack.flags.hdr && tierHDR;
    }
}

// The checks run in order of priority: stereo first, then a target texture, then separate colour
// buffers or the screen.
int32_t CameraStackRenderingState::ChooseTargetType(const CameraStackFlags& flags,
    const CameraStackProperties& properties, bool firstStack)
{
    if (properties.stereo)
    {
        // No XR device supplies eye textures: the stereo intermediate it is.
        (void)firstStack;
        return kCameraStackStereoIntermediate;
    }
    if (RenderTexture* target = properties.targetTexture)
    {
        if (flags.effectCommandBuffers)
            return kCameraStackIntermediate;
        const uint32_t format = target->GetGraphicsFormat();
        // A non-float colour target cannot hold the HDR range, so the stack renders to an
        // intermediate first. Depth formats are exempt and fall through to the next check.
        if (flags.hdr && !IsFloatFormat(format) && !IsDepthFormat(format))
            return kCameraStackIntermediate;
        // Only deferred combined with a multisampled target needs the detour: a 4x target is drawn
        // directly in forward rendering but goes through an intermediate in deferred.
        return !flags.deferred || target->GetRenderTextureDesc().antiAliasing <= 1 ? kCameraStackTarget
                                                                                    : kCameraStackIntermediate;
    }
    if (flags.deferred || properties.bufferCount == 0)
    {
        const bool plain = !flags.intermediate && !flags.deferred && !flags.hdr && !flags.dynamicResolution;
        // With quality at 4 and no camera allowing MSAA, the stack goes to an intermediate, which
        // GetTargetDescription then gives one sample. With quality at 1 a plain stack goes
        // straight to the back buffer.
        return plain && (flags.msaa || GetQualityAntiAliasing() == 1) ? kCameraStackBackBuffer
                                                                      : kCameraStackIntermediate;
    }
    return kCameraStackTarget;
}

void CameraStackRenderingState::BeginCameraStack(const CameraStack& stack, bool firstStack)
{
    m_Flags = stack.flags;
    m_Properties = stack.properties;
    m_FirstStack = firstStack;
    // Stacks store instance IDs instead of pointers, so the lookup happens here and the result has
    // to be treated as possibly null.
    m_FirstCamera = stack.cameras.empty() ? nullptr : static_cast<Camera*>(Object::IDToPointer(stack.cameras[0]));
    m_LastCamera = stack.cameras.empty() ? nullptr : static_cast<Camera*>(Object::IDToPointer(stack.cameras.back()));
    m_LeftEyeCamera = m_RightEyeCamera = nullptr;
    if (m_LastCamera != nullptr)
    {
        if (m_LastCamera->GetTargetEye() == 2)
            m_RightEyeCamera = m_LastCamera;
        else if (m_LastCamera->GetTargetEye() == 1)
            m_LeftEyeCamera = m_LastCamera;
    }
    m_TargetType = ChooseTargetType(m_Flags, m_Properties, firstStack);
}

void CameraStackRenderingState::InitForSingleCamera(Camera& camera)
{
    CameraStackFlags flags;
    AddCameraFlags(camera, flags);
    // These two lines apply the same limits as the last loop of BuildCameraStacks; change both
    // together, or a camera rendered alone will choose a different target than it does in a stack.
    flags.hdr = flags.hdr && TierUsesHDR();
    flags.msaa = flags.msaa && !flags.deferred && GetQualityAntiAliasing() > 1;
    m_Flags = flags;
    ComputeCameraStackProperties(camera, m_Properties);
    m_FirstCamera = m_LastCamera = m_CurrentCamera = &camera;
    m_FirstStack = true;
    m_TargetType = ChooseTargetType(m_Flags, m_Properties, true);
    // This must come last, since GetCurrentTarget reads the target type, flags and properties set
    // above and may allocate the intermediate.
    camera.SetCurrentTargetTexture(GetCurrentTarget());
}

// True only when the first camera keeps existing colour while drawing into a texture other than
// its real destination, where the colour it expects to keep is not already present.
bool CameraStackRenderingState::IsFirstCameraWithoutClear() const
{
    if (m_TargetType == kCameraStackTarget || m_TargetType == kCameraStackBackBuffer)
        return false;
    return m_CurrentCamera != nullptr && m_CurrentCamera == m_FirstCamera
        && (m_CurrentCamera->GetClearFlags() == Camera::kDepthOnly
            || m_CurrentCamera->GetClearFlags() == Camera::kDontClear);
}

// Unlike GetCurrentTarget this never allocates, so the intermediate it returns is null until
// GetCurrentTarget has obtained one.
RenderTexture* CameraStackRenderingState::GetSourceOrTarget(bool final) const
{
    switch (m_TargetType)
    {
    case kCameraStackBackBuffer:
        return nullptr;
    case kCameraStackTarget:
        if (m_Properties.targetTexture != nullptr)
            return m_Properties.targetTexture;
        if (m_CurrentCamera != nullptr && !IsLastCamera())
            return m_CurrentCamera->GetTargetBufferTexture(0);
        return nullptr;
    case kCameraStackStereoIntermediate:
    case kCameraStackEyeTexture:
    case kCameraStackStereoResolve:
        if (m_TargetType == kCameraStackStereoIntermediate || m_TargetType == kCameraStackStereoResolve)
            return m_Intermediate;
        return nullptr;
    case kCameraStackIntermediate:
        // The last camera's final output leaves the intermediate for the camera's own target;
        // earlier cameras, and non-final passes, stay in the shared texture.
        if (final && IsLastCamera())
            return m_CurrentCamera->GetTargetTexture();
        return m_Intermediate;
    default:
        ErrorString(FormatText("Unknown camera stack stereo target type: %d.", m_TargetType));
        return nullptr;
    }
}

RenderTextureDesc CameraStackRenderingState::GetTargetDescription() const
{
    RenderTextureDesc desc;
    desc.width = -1;
    desc.height = -1;
    desc.antiAliasing = m_Flags.msaa ? GetQualityAntiAliasing() : 1;
    desc.colorFormat = GetCameraTargetGraphicsFormat(m_Flags.hdr, m_Flags.msaa, m_Flags.deferred ? 1u : 0u);
    desc.depthFormat = 2;
    // The two values differ by a single bit, 1024, so dynamic resolution leaves the other flags
    // unchanged.
    desc.flags = m_Flags.dynamicResolution ? 1158u : 134u;
    return desc;
}

RenderTexture* CameraStackRenderingState::GetCurrentTarget()
{
    switch (m_TargetType)
    {
    case kCameraStackTarget:
        return m_Properties.targetTexture;
    case kCameraStackBackBuffer:
    case kCameraStackEyeTexture:
        return nullptr;
    default:
        // The texture is obtained once and reused by later calls until ReleaseTemporaries clears
        // it. If there is no buffer manager it stays null and the next call tries again.
        if (m_Intermediate == nullptr)
        {
            if (RenderBufferManager* buffers = GetRenderBufferManager())
            {
                RenderTextureDesc desc = GetTargetDescription();
                m_Intermediate = buffers->GetTextures().GetTempBuffer(desc);
            }
        }
        return m_Intermediate;
    }
}

RenderTexture* CameraStackRenderingState::GetOutputTexture() const
{
    if (m_TargetType == kCameraStackBackBuffer)
        return nullptr;
    // This depends on the enum order: the stereo types must keep values from
    // kCameraStackStereoIntermediate upwards, and the plain ones below it.
    if (m_TargetType >= kCameraStackStereoIntermediate)
        return nullptr;
    return m_CurrentCamera != nullptr ? m_CurrentCamera->GetTargetTexture() : nullptr;
}

RenderTexture* CameraStackRenderingState::GetOrCreateTemporaryBuiltin(int32_t type, int32_t width, int32_t height,
    uint32_t depthFormat, uint32_t graphicsFormat, uint32_t flags, uint32_t memoryless, int32_t antiAliasing)
{
    // Type 1 stands for whatever texture is active at the time of the call, so it is never cached
    // or released here.
    if (type == 1)
        return RenderTexture::GetActive();
    if (type < 0 || type >= kBuiltinTextureCount)
        return nullptr;
    // The first request fixes the texture: asking for the same type later with another size or
    // format still returns the existing one.
    if (m_Builtin[type] != nullptr)
        return m_Builtin[type];
    if (m_Flags.dynamicResolution)
        flags |= 0x40;
    RenderTexture* texture = nullptr;
    if (RenderBufferManager* buffers = GetRenderBufferManager())
        texture = buffers->GetTextures().GetTempBufferBySize(width, height, depthFormat, graphicsFormat, flags,
            antiAliasing, memoryless);
    if (texture == nullptr)
        WarningString(FormatText("Failed to create temporary builtin render texture (type %i size %ix%i color format "
            "%i depth format %i)", type, width, height, int(graphicsFormat), int(depthFormat)));
    // A failed allocation stores null, so the slot still counts as empty and the next request
    // tries again.
    m_Builtin[type] = texture;
    return texture;
}

RenderTexture* CameraStackRenderingState::GetTemporaryBuiltin(int32_t type) const
{
    if (type == 1)
        return RenderTexture::GetActive();
    return type >= 0 && type < kBuiltinTextureCount ? m_Builtin[type] : nullptr;
}

void CameraStackRenderingState::ReleaseTemporaries()
{
    RenderBufferManager* buffers = GetRenderBufferManager();
    // Iterating by reference lets the loop clear the slots themselves, so a second call finds
    // nothing to release.
    for (RenderTexture*& texture : m_Builtin)
    {
        if (texture != nullptr && buffers != nullptr)
            buffers->GetTextures().ReleaseTempBuffer(texture);
        texture = nullptr;
    }
    if (m_Intermediate != nullptr && buffers != nullptr)
        buffers->GetTextures().ReleaseTempBuffer(m_Intermediate);
    m_Intermediate = nullptr;
}

CameraStackRenderingScope::CameraStackRenderingScope(Camera& camera)
    : m_PreviousCamera(nullptr), m_PreviousState(nullptr)
{
    RenderManager* manager = GetRenderManagerPtr();
    if (manager != nullptr)
    {
        // The previous camera and state must be read before SetCurrentCamera replaces them, which
        // is what lets scopes nest.
        m_PreviousCamera = manager->GetCurrentCamera();
        m_PreviousState = manager->GetCurrentRenderStack();
        manager->SetCurrentCamera(&camera, &m_State);
    }
    m_State.InitForSingleCamera(camera);
}

// Nested scopes must end in reverse order of creation, because each one puts back exactly what it
// found when it was constructed.
CameraStackRenderingScope::~CameraStackRenderingScope()
{
    m_State.ReleaseTemporaries();
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->SetCurrentCamera(m_PreviousCamera, m_PreviousState);
}
