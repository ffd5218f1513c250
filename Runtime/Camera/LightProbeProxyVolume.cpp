#include "Runtime/Camera/LightProbeProxyVolume.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Transform/Transform.h"

namespace
{
LightProbeProxyVolumeManager* s_Manager = nullptr;

const uint32_t kProxyVolumeUsage = 2;
const int32_t kMaxResolution = 32;

Transform* TransformOf(LightProbeProxyVolume& volume)
{
    GameObject* go = volume.GetGameObjectPtr();
    return go != nullptr ? go->QueryTransform() : nullptr;
}

bool UsesVolume(Renderer& renderer)
{
    const uint32_t usage = (renderer.GetRendererFlags() & kRendererLightProbeUsageMask) >> kRendererLightProbeUsageShift;
    return usage == kProxyVolumeUsage && renderer.GetGameObjectPtr() != nullptr && renderer.GetGameObject().IsActiveInHierarchy();
}

// Every active renderer using a volume in the hierarchy below transform, depth first.
template<class Visit>
void ForEachUsingRenderer(Transform& transform, Visit&& visit)
{
    if (Renderer* renderer = transform.GetGameObject().QueryComponent<Renderer>())
        if (UsesVolume(*renderer))
            visit(*renderer);
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
        ForEachUsingRenderer(transform.GetChild(i), visit);
}

// The renderers' bounds, in world space or carried into the volume's local space.
MinMaxAABB RendererBounds(Transform& transform, bool local)
{
    MinMaxAABB bounds;
    const Matrix4x4f worldToLocal = transform.GetWorldToLocalMatrix();
    ForEachUsingRenderer(transform, [&](Renderer& renderer) {
        const AABB& world = renderer.GetWorldAABB();
        if (!(SqrMagnitude(world.GetExtent()) > 1.1920929e-7f))
            return;
        AABB box = world;
        if (local)
        {
            const Matrix4x4f toVolume = worldToLocal * renderer.GetTransformInfo().worldMatrix;
            TransformAABBSlow(renderer.GetLocalAABB(), toVolume, box);
        }
        bounds.Encapsulate(MinMaxAABB(box));
    });
    return bounds;
}

bool AxisChanged(const int32_t a[3], const int32_t b[3])
{
    return a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
}

// The player always plays: a change marks a volume dirty only when it refreshes automatically.
void MarkChanged(LightProbeProxyVolume& volume)
{
    if (volume.m_RefreshMode == 0)
        volume.dirty = 1;
}
}

IMPLEMENT_OBJECT_CLASS_WITH_BASE(LightProbeProxyVolume, kClassLightProbeProxyVolume, kClassBehaviour, false)

LightProbeProxyVolume::LightProbeProxyVolume(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}

LightProbeProxyVolume::~LightProbeProxyVolume() = default;

void LightProbeProxyVolume::Reset()
{
    Super::Reset();
    m_BoundingBoxMode = kLPPVBoxAutomaticLocal;
    m_ResolutionMode = 0;
    m_RefreshMode = 0;
    m_QualityMode = 0;
    m_ResolutionX = m_ResolutionY = m_ResolutionZ = 1;
    m_ProbeDensity = 1.0f;
    m_BoundingBoxSize = Vector3f(0.0f, 0.0f, 0.0f);
    m_BoundingBoxOrigin = Vector3f(0.0f, 0.0f, 0.0f);
    m_ProbePositionMode = 0;
    dirty = 1;
}

void LightProbeProxyVolume::MendSettings()
{
    if (m_BoundingBoxMode < 0 || m_BoundingBoxMode > 2)
        m_BoundingBoxMode = kLPPVBoxAutomaticLocal;
    for (int32_t* axis : {&m_ResolutionX, &m_ResolutionY, &m_ResolutionZ})
        *axis = std::clamp(*axis, 1, kMaxResolution);
    if (!std::isfinite(m_ProbeDensity))
        m_ProbeDensity = 1.0f;
    for (Vector3f* v : {&m_BoundingBoxSize, &m_BoundingBoxOrigin})
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z))
            *v = Vector3f(0.0f, 0.0f, 0.0f);
}

void LightProbeProxyVolume::JoinUpdateManagers()
{
    LightProbeProxyVolumeManager::Create();
    GetLightProbeProxyVolumeManager()->AddVolume(*this);
}

void LightProbeProxyVolume::LeaveUpdateManagers()
{
    if (LightProbeProxyVolumeManager* manager = GetLightProbeProxyVolumeManager())
        manager->RemoveVolume(*this);
}

template<class TransferFunction>
void LightProbeProxyVolume::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_BoundingBoxMode, "m_BoundingBoxMode");
    transfer.Transfer(m_ResolutionMode, "m_ResolutionMode");
    transfer.Transfer(m_ProbePositionMode, "m_ProbePositionMode");
    transfer.Transfer(m_RefreshMode, "m_RefreshMode");
    transfer.Transfer(m_QualityMode, "m_QualityMode");
    transfer.Transfer(m_ProbeDensity, "m_ProbeDensity");
    transfer.Transfer(m_BoundingBoxSize, "m_BoundingBoxSize");
    transfer.Transfer(m_BoundingBoxOrigin, "m_BoundingBoxOrigin");
    transfer.Transfer(m_ResolutionX, "m_ResolutionX");
    transfer.Transfer(m_ResolutionY, "m_ResolutionY");
    transfer.Transfer(m_ResolutionZ, "m_ResolutionZ");
    if (transfer.IsReading())
    {
        MendSettings();
        dirty = 1;
    }
}

IMPLEMENT_OBJECT_SERIALIZE(LightProbeProxyVolume)
INSTANTIATE_OBJECT_TRANSFER(LightProbeProxyVolume)

// --- Manager -----------------------------------------------------------------

LightProbeProxyVolumeManager::LightProbeProxyVolumeManager() : m_Volumes(kMemDynamicArray), m_RenderData(kMemRenderer) {}

void LightProbeProxyVolumeManager::Create()
{
    if (s_Manager == nullptr)
        s_Manager = SEDGE_NEW(LightProbeProxyVolumeManager, kMemDefault)();
}

void LightProbeProxyVolumeManager::Destroy()
{
    SEDGE_DELETE(s_Manager, kMemDefault);
    s_Manager = nullptr;
}

LightProbeProxyVolumeManager* GetLightProbeProxyVolumeManager() { return s_Manager; }

void LightProbeProxyVolumeManager::AddVolume(LightProbeProxyVolume& volume)
{
    if (std::find(m_Volumes.begin(), m_Volumes.end(), &volume) == m_Volumes.end())
        m_Volumes.push_back(&volume);
}

void LightProbeProxyVolumeManager::RemoveVolume(LightProbeProxyVolume& volume)
{
    auto it = std::find(m_Volumes.begin(), m_Volumes.end(), &volume);
    if (it != m_Volumes.end())
        m_Volumes.erase(it);
}

int32_t LightProbeProxyVolumeManager::GetVolumeIndex(const GameObject* owner, const GameObject* overrideObject) const
{
    for (const GameObject* go : {owner, overrideObject})
    {
        if (go == nullptr)
            continue;
        for (size_t i = 0; i < m_Volumes.size(); ++i)
            if (m_Volumes[i]->GetGameObjectPtr() == go && i < m_RenderData.size())
                return int32_t(i);
    }
    return -1;
}

LightProbeProxyVolumeRenderData LightProbeProxyVolumeManager::DefaultRenderData()
{
    LightProbeProxyVolumeRenderData data;
    return data;
}

void LightProbeProxyVolumeManager::OnLightProbesChanged()
{
    for (LightProbeProxyVolume* volume : m_Volumes)
        MarkChanged(*volume);
}

int32_t ComputeLPPVAutomaticResolution(float density, float size)
{
    const float d = std::clamp(std::isfinite(density) ? density : 1.0f, 0.01f, 1.0f);
    const float scaled = d * (std::isfinite(size) ? std::max(size, 0.0f) : 0.0f) + 0.5f;
    const int64_t n = scaled < 1e9f ? int64_t(scaled) : int64_t(1e9);
    if (n <= 1)
        return 1;
    int64_t lower = 1;
    while (lower * 2 <= n)
        lower *= 2;
    const int64_t upper = lower * 2;
    const int64_t nearest = (n - lower < upper - n) ? lower : upper;
    return int32_t(std::min<int64_t>(nearest, kMaxResolution));
}

bool IsLightProbeProxyVolumeSupported()
{
    static const int32_t kRenderers[] = {2, 18, 17, 14, 13, 21, 16, 23, 22};
    const int32_t renderer = PeekMainGfxDevice().GetRenderer();
    if (std::find(std::begin(kRenderers), std::end(kRenderers), renderer) == std::end(kRenderers))
        return false;
    const GraphicsCaps& caps = GetGraphicsCaps();
    return caps.supports3DTextures && caps.IsFormatSupported(52, 0, 0);
}

void LightProbeProxyVolumeManager::UpdateVolume(LightProbeProxyVolume& volume, uint16_t i)
{
    volume.index = i;
    Transform* transform = TransformOf(volume);
    const int32_t mode = volume.m_BoundingBoxMode;

    // The box.
    if (mode == kLPPVBoxCustom)
    {
        if (volume.m_BoundingBoxSize == Vector3f(0.0f, 0.0f, 0.0f) && transform != nullptr)
        {
            MinMaxAABB bounds = RendererBounds(*transform, true);
            const AABB box = bounds.IsValid() ? ToAABB(bounds) : AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
            volume.m_BoundingBoxSize = box.GetExtent() * 2.0f;
            volume.m_BoundingBoxOrigin = box.GetCenter();
        }
        volume.localBox = AABB(Vector3f(0.0f, 0.0f, 0.0f), volume.m_BoundingBoxSize * 0.5f);
    }
    else
    {
        const bool world = mode == kLPPVBoxAutomaticWorld;
        MinMaxAABB bounds = transform != nullptr ? RendererBounds(*transform, !world) : MinMaxAABB();
        if (bounds.IsValid())
            volume.localBox = ToAABB(bounds);
        else
        {
            const Vector3f centre = world && transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
            volume.localBox = AABB(centre, Vector3f(0.5f, 0.5f, 0.5f));
        }
    }
    Matrix4x4f volumeMatrix = Matrix4x4f::identity;
    if (mode != kLPPVBoxAutomaticWorld && transform != nullptr)
    {
        volumeMatrix = transform->GetLocalToWorldMatrix();
        if (mode == kLPPVBoxCustom)
        {
            Matrix4x4f origin;
            origin.SetTranslate(volume.m_BoundingBoxOrigin);
            volumeMatrix = volumeMatrix * origin;
        }
    }
    AABB worldBox;
    TransformAABBSlow(volume.localBox, volumeMatrix, worldBox);
    if (!(worldBox == volume.worldBox))
        MarkChanged(volume);
    volume.worldBox = worldBox;

    // The grid.
    Vector3f size = volume.localBox.GetExtent() * 2.0f;
    if (mode != kLPPVBoxAutomaticWorld && transform != nullptr)
    {
        const Vector3f scale = transform->GetLocalScale();
        size = Vector3f(size.x * std::fabs(scale.x), size.y * std::fabs(scale.y), size.z * std::fabs(scale.z));
    }
    int32_t next[3];
    if (volume.m_ResolutionMode != 0)
    {
        next[0] = std::max(volume.m_ResolutionX, 1);
        next[1] = std::max(volume.m_ResolutionY, 1);
        next[2] = std::max(volume.m_ResolutionZ, 1);
    }
    else
        for (int a = 0; a < 3; ++a)
            next[a] = ComputeLPPVAutomaticResolution(volume.m_ProbeDensity, size[a]);
    if (AxisChanged(next, volume.resolution))
        MarkChanged(volume);
    for (int a = 0; a < 3; ++a)
        volume.resolution[a] = std::min(next[a], kMaxResolution);
}

void LightProbeProxyVolumeManager::Update()
{
    if (m_Volumes.empty())
        return;
    m_RenderData.resize_uninitialized(0);
    const LightmapSettings* lightmaps = GetLightmapSettings();
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    m_Enabled = lightmaps != nullptr && lightmaps->HasLightProbesWithData() && IsLightProbeProxyVolumeSupported() &&
                settings != nullptr &&
                const_cast<GraphicsSettings*>(settings)->GetTierSettings(GetGraphicsCaps().activeTier).enableLPPV;
    for (size_t i = 0; i < m_Volumes.size(); ++i)
    {
        LightProbeProxyVolume& volume = *m_Volumes[i];
        UpdateVolume(volume, uint16_t(i));
        // Without a combined texture (none is made before a refresh) the default record stands in.
        LightProbeProxyVolumeRenderData data = DefaultRenderData();
        if (volume.combinedTextures[volume.currentBuffer & 1u] != 0)
        {
            data.isLocal = volume.m_BoundingBoxMode != kLPPVBoxAutomaticWorld ? 1 : 0;
            data.quality = volume.m_QualityMode == 1 ? 1 : 0;
            data.boxCenter = volume.localBox.GetCenter();
            Vector3f extent = volume.localBox.GetExtent();
            if (volume.m_ProbePositionMode == 0)
                for (int a = 0; a < 3; ++a)
                    if (volume.resolution[a] > 1)
                        extent[a] *= float(volume.resolution[a]) / float(volume.resolution[a] - 1);
            data.boxExtent = extent;
        }
        m_RenderData.push_back(data);
    }
}
