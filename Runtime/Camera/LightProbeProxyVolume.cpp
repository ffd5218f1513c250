/*
 * Keeps the enabled proxy volumes in one list and turns each into a box, a probe grid, filled 3D
 * textures and a render data record. Update drives it all: for each volume it works out box and
 * grid, refills the textures if they are due, then appends a record, so record i belongs to volume
 * i. Changes reach the textures through the volume's dirty flag, which box, grid, probe and
 * settings changes set and a completed refill clears. The refill samples the probes handed over
 * with SetProbeData in parallel jobs, and waits for them before it uploads. Box space, job
 * positions and the record's matrix must all come from the same transform chain.
 */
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
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Null until the first volume joins or Create is called, and null again after Destroy, so callers
// must test the pointer.
LightProbeProxyVolumeManager* s_Manager = nullptr;

const uint32_t kProxyVolumeUsage = 2;
// Probes per axis. Four texel blocks lie side by side along x, so the largest grid gives a texture
// of 128 x 32 x 32 texels.
const int32_t kMaxResolution = 32;

Transform* TransformOf(LightProbeProxyVolume& volume)
{
    GameObject* go = volume.GetGameObjectPtr();
    return go != nullptr ? go->QueryTransform() : nullptr;
}

// The game object is tested for null before its active state is read, so a renderer without one is
// simply not counted.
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
    // Only the renderer on an object is tested for use and activity; the descent goes on into the
    // children whatever the result, so a group object without a renderer still contributes what
    // lies below it.
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
        ForEachUsingRenderer(transform.GetChild(i), visit);
}

// The renderers' bounds, in world space or carried into the volume's local space.
MinMaxAABB RendererBounds(Transform& transform, bool local)
{
    // Stays as constructed when no renderer qualifies, so callers must check IsValid before they
    // use the result.
    MinMaxAABB bounds;
    const Matrix4x4f worldToLocal = transform.GetWorldToLocalMatrix();
    ForEachUsingRenderer(transform, [&](Renderer& renderer) {
        const AABB& world = renderer.GetWorldAABB();
        // Leaves out renderers without a real size, which would otherwise pull the box towards
        // their position. The test is on the squared length, so extents shorter than about
        // 0.000345 are dropped, and the negated form drops NaN as well.
        if (!(SqrMagnitude(world.GetExtent()) > 1.1920929e-7f))
            return;
        AABB box = world;
        if (local)
        {
            // Goes straight from the renderer's local space to the volume's, applying worldMatrix
            // first. Boxing the world box a second time would give a looser fit whenever something
            // is rotated.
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
    // In mode 1 the flag is not needed, since UpdateVolumeTextures refreshes on every update
    // anyway. Other modes are left alone, so there a moved box or new probes do not cause a refill
    // by themselves.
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
    // The settings above decide the content of the textures, so the next update must refill them.
    dirty = 1;
}

// Called after reading, since stored data may hold any value. Later code relies on a known box
// mode and finite vectors.
void LightProbeProxyVolume::MendSettings()
{
    if (m_BoundingBoxMode < 0 || m_BoundingBoxMode > 2)
        m_BoundingBoxMode = kLPPVBoxAutomaticLocal;
    for (int32_t* axis : {&m_ResolutionX, &m_ResolutionY, &m_ResolutionZ})
        *axis = std::clamp(*axis, 1, kMaxResolution);
    // Only non-finite values are replaced here; ComputeLPPVAutomaticResolution limits the range
    // when the density is used.
    if (!std::isfinite(m_ProbeDensity))
        m_ProbeDensity = 1.0f;
    // One bad component clears the whole vector. For a custom box a zero size is meaningful:
    // UpdateVolume then fits the box to the renderers.
    for (Vector3f* v : {&m_BoundingBoxSize, &m_BoundingBoxOrigin})
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z))
            *v = Vector3f(0.0f, 0.0f, 0.0f);
}

void LightProbeProxyVolume::JoinUpdateManagers()
{
    // Create does nothing when the manager exists, so whichever volume joins first makes it and
    // the pointer used next is not null.
    LightProbeProxyVolumeManager::Create();
    GetLightProbeProxyVolumeManager()->AddVolume(*this);
}

void LightProbeProxyVolume::LeaveUpdateManagers()
{
    // The manager may already be destroyed when a volume leaves, and then there is no list to
    // leave.
    if (LightProbeProxyVolumeManager* manager = GetLightProbeProxyVolumeManager())
        manager->RemoveVolume(*this);
}

// Serves both directions: the same calls read or write the fields, so a field added here is both
// stored and loaded. The names are part of the stored data and must stay as they are for existing
// data to load.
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
    // Writing must not alter the volume, so values are mended and the volume marked dirty only
    // after a read.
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
    // Cleared so that a volume leaving later finds no manager and a later Create can make a new
    // one.
    s_Manager = nullptr;
}

LightProbeProxyVolumeManager* GetLightProbeProxyVolumeManager() { return s_Manager; }

void LightProbeProxyVolumeManager::AddVolume(LightProbeProxyVolume& volume)
{
    // A volume may be listed only once. A second entry would give it two records, and
    // RemoveVolume, which erases a single entry, would leave a pointer behind. The list does not
    // own the volumes.
    if (std::find(m_Volumes.begin(), m_Volumes.end(), &volume) == m_Volumes.end())
        m_Volumes.push_back(&volume);
}

void LightProbeProxyVolumeManager::RemoveVolume(LightProbeProxyVolume& volume)
{
    auto it = std::find(m_Volumes.begin(), m_Volumes.end(), &volume);
    if (it != m_Volumes.end())
        m_Volumes.erase(it);
}

// The owner is searched for through the whole list before the override object is looked at, so a
// volume on the renderer's own object wins wherever it stands in the list.
int32_t LightProbeProxyVolumeManager::GetVolumeIndex(const GameObject* owner, const GameObject* overrideObject) const
{
    for (const GameObject* go : {owner, overrideObject})
    {
        if (go == nullptr)
            continue;
        // A volume added since the last Update has no record yet and must not be returned, because
        // the index is used to look up a record. With three volumes and two records, the volume at
        // position 2 counts as not found.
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

// Goes through MarkChanged, so the refill itself happens in the next Update and only where the
// refresh mode allows it.
void LightProbeProxyVolumeManager::OnLightProbesChanged()
{
    for (LightProbeProxyVolume* volume : m_Volumes)
        MarkChanged(*volume);
}

int32_t ComputeLPPVAutomaticResolution(float density, float size)
{
    // A non-finite density counts as 1, and the lower limit keeps zero or negative densities
    // usable.
    const float d = std::clamp(std::isfinite(density) ? density : 1.0f, 0.01f, 1.0f);
    const float scaled = d * (std::isfinite(size) ? std::max(size, 0.0f) : 0.0f) + 0.5f;
    // Capped before the cast, because converting a float too large for the integer type is
    // undefined behaviour.
    const int64_t n = scaled < 1e9f ? int64_t(scaled) : int64_t(1e9);
    if (n <= 1)
        return 1;
    // After the loop lower <= n < 2 * lower holds, so the two candidates enclose n.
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
    // The format asked about must be the one MakePair creates its textures with; change both
    // together.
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
        // An unset custom size is fitted once and written into the settings themselves. The size
        // is then no longer zero, so later updates keep this box even if the renderers move.
        // Without any renderer it becomes a cube of edge 1 around the origin.
        if (volume.m_BoundingBoxSize == Vector3f(0.0f, 0.0f, 0.0f) && transform != nullptr)
        {
            MinMaxAABB bounds = RendererBounds(*transform, true);
            const AABB box = bounds.IsValid() ? ToAABB(bounds) : AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
            volume.m_BoundingBoxSize = box.GetExtent() * 2.0f;
            volume.m_BoundingBoxOrigin = box.GetCenter();
        }
        // Centred on zero on purpose: the origin offset is applied by the matrix below, and
        // putting it here too would shift the box twice.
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
            // A fallback cube of edge 1. In world mode the box is already in world space, so it
            // has to sit at the transform's position; in local mode the matrix moves it there.
            const Vector3f centre = world && transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
            volume.localBox = AABB(centre, Vector3f(0.5f, 0.5f, 0.5f));
        }
    }
    // Stays the identity in automatic world mode, whose box needs no further transform.
    Matrix4x4f volumeMatrix = Matrix4x4f::identity;
    if (mode != kLPPVBoxAutomaticWorld && transform != nullptr)
    {
        volumeMatrix = transform->GetLocalToWorldMatrix();
        if (mode == kLPPVBoxCustom)
        {
            Matrix4x4f origin;
            origin.SetTranslate(volume.m_BoundingBoxOrigin);
            // The origin is on the right so that it applies first, as an offset in the volume's
            // local space that then turns and scales with the transform.
            volumeMatrix = volumeMatrix * origin;
        }
    }
    AABB worldBox;
    TransformAABBSlow(volume.localBox, volumeMatrix, worldBox);
    // Comparing the world box catches moves of the transform as well as changes of the local box,
    // since either changes where the probes must be sampled.
    if (!(worldBox == volume.worldBox))
        MarkChanged(volume);
    volume.worldBox = worldBox;

    // The grid.
    Vector3f size = volume.localBox.GetExtent() * 2.0f;
    // Brings a local size closer to world units so that the density counts probes per unit of
    // length. Absolute values are used because a mirrored axis has a negative scale: a box 4 wide
    // at scale -2 counts as 8.
    if (mode != kLPPVBoxAutomaticWorld && transform != nullptr)
    {
        const Vector3f scale = transform->GetLocalScale();
        size = Vector3f(size.x * std::fabs(scale.x), size.y * std::fabs(scale.y), size.z * std::fabs(scale.z));
    }
    int32_t next[3];
    if (volume.m_ResolutionMode != 0)
    {
        // These fields are public and can be set without passing through MendSettings, so the
        // lower bound is enforced again; a zero axis would later be a divisor in the job.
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
    // Records are rebuilt from scratch in list order, which keeps record i matched to volume i
    // after volumes came or went.
    m_RenderData.resize_uninitialized(0);
    const LightmapSettings* lightmaps = GetLightmapSettings();
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    const bool probes = (lightmaps != nullptr && lightmaps->HasLightProbesWithData())
        || (m_ProbeData != nullptr && m_ProbeData->tetrahedralization.probeCount > 0 && m_ProbeData->coefficients != nullptr);
    // Probes, device support and the active tier's setting are all required; missing graphics
    // settings count as disabled.
    m_Enabled = probes && IsLightProbeProxyVolumeSupported() &&
                settings != nullptr &&
                const_cast<GraphicsSettings*>(settings)->GetTierSettings(GetGraphicsCaps().activeTier).enableLPPV;
    for (size_t i = 0; i < m_Volumes.size(); ++i)
    {
        LightProbeProxyVolume& volume = *m_Volumes[i];
        UpdateVolume(volume, uint16_t(i));
        // Box and grid are kept current even while disabled; only the texture work is skipped.
        if (m_Enabled)
            UpdateVolumeTextures(volume);
        // Without a combined texture (none is made before a refresh) the default record stands in.
        LightProbeProxyVolumeRenderData data = DefaultRenderData();
        if (Texture3D* combined = GetLPPVTexture(volume, false))
        {
            data.combinedTextureID = combined->GetTextureID();
            Texture3D* realtime = GetLPPVTexture(volume, true);
            if (realtime != nullptr)
                data.realtimeTextureID = realtime->GetTextureID();
            // One texel along x as a fraction of the width: a grid 8 probes wide has 32 texels,
            // giving 0.03125.
            data.texelSizeX = 1.0f / float(combined->GetDataWidth());
            data.worldToTexture = Matrix4x4f::identity;
            if (volume.m_BoundingBoxMode != kLPPVBoxAutomaticWorld)
                if (Transform* transform = TransformOf(volume))
                {
                    // The same chain as in UpdateVolume and RefreshVolume, inverted below, so
                    // world positions come back in the space boxCenter and boxExtent are given in.
                    // If one of the three changes, the lighting shifts against the box.
                    Matrix4x4f localToWorld = transform->GetLocalToWorldMatrix();
                    if (volume.m_BoundingBoxMode == kLPPVBoxCustom)
                    {
                        Matrix4x4f origin;
                        origin.SetTranslate(volume.m_BoundingBoxOrigin);
                        localToWorld = localToWorld * origin;
                    }
                    localToWorld.InvertGeneral(data.worldToTexture);
                }
            data.isLocal = volume.m_BoundingBoxMode != kLPPVBoxAutomaticWorld ? 1 : 0;
            data.quality = volume.m_QualityMode == 1 ? 1 : 0;
            data.boxCenter = volume.localBox.GetCenter();
            Vector3f extent = volume.localBox.GetExtent();
            // Widens the box so that its real edges fall on the centres of the outer texels. With
            // 4 probes and extent 3 the extent becomes 4, so the real edge lies (4 - 3) / 8 =
            // 0.125 into the range, half of a texel that is 0.25 wide. A single probe is left out
            // because it would divide by zero.
            if (volume.m_ProbePositionMode == 0)
                for (int a = 0; a < 3; ++a)
                    if (volume.resolution[a] > 1)
                        extent[a] *= float(volume.resolution[a]) / float(volume.resolution[a] - 1);
            data.boxExtent = extent;
        }
        m_RenderData.push_back(data);
    }
}

// --- Textures ----------------------------------------------------------------

namespace
{
// Textures are held by instance ID and looked up on each use, so one destroyed elsewhere shows up
// as null instead of a dangling pointer.
Texture3D* TextureOf(int32_t id)
{
    Object* object = Object::IDToPointer(id);
    return object != nullptr && object->Is<Texture3D>() ? static_cast<Texture3D*>(object) : nullptr;
}

// Leaves both IDs at zero, whether or not a texture was found for them.
void DestroyPair(int32_t ids[2])
{
    for (int i = 0; i < 2; ++i)
    {
        if (Object* object = Object::IDToPointer(ids[i]))
            DestroyObjectImmediate(object);
        ids[i] = 0;
    }
}

// Both textures must exist and have the right size; one missing or wrong member makes the caller
// rebuild the pair. The width is four times the grid because of the layout in LPPVTexelIndex.
bool PairMatches(const int32_t ids[2], const int32_t resolution[3])
{
    for (int i = 0; i < 2; ++i)
    {
        const Texture3D* t = TextureOf(ids[i]);
        if (t == nullptr || t->GetDataWidth() != 4 * resolution[0] || t->GetDataHeight() != resolution[1]
            || t->GetDepth() != resolution[2])
            return false;
    }
    return true;
}

// Two fresh textures of the grid's size; false (none kept) when one cannot be made.
bool MakePair(int32_t ids[2], const int32_t resolution[3], const char* name)
{
    DestroyPair(ids);
    for (int i = 0; i < 2; ++i)
    {
        Texture3D* texture = Object::Produce<Texture3D>(0, kMemTexture, kCreateObjectDefault);
        texture->Reset();
        texture->SetHideFlags(61);
        texture->SetName(name);
        // On failure this texture is not in ids yet and must be destroyed on its own; DestroyPair
        // then removes the first one if the second failed.
        if (!texture->InitTexture(4 * resolution[0], resolution[1], resolution[2], 52, 0, 1))
        {
            DestroyObjectImmediate(texture);
            DestroyPair(ids);
            return false;
        }
        texture->GetSettings().m_FilterMode = kTexFilterBilinear;
        // Clamping keeps filtering at the outer texels from blending in the opposite side. It does
        // not separate the four blocks that adjoin along x.
        texture->GetSettings().m_WrapU = texture->GetSettings().m_WrapV = texture->GetSettings().m_WrapW = kTexWrapClamp;
        ids[i] = texture->GetInstanceID();
    }
    return true;
}

// Both conditions must hold: real-time lightmaps switched on and more than one LOD group record.
bool RealtimeDataWanted()
{
    LightmapSettings* lightmaps = GetLightmapSettings();
    LODGroupManager* lods = GetLODGroupManager();
    return lightmaps != nullptr && lightmaps->GetGISettings().m_EnableRealtimeLightmaps && lods != nullptr
        && lods->GetGroupRecordCount() > 1;
}

// Shared by all batches and only read by them; the output pointers lead to texture pixel memory.
// It must stay alive until the fence completes.
struct CoefficientJob
{
    const LightProbeProxyVolumeProbeData* probes;
    int32_t resolution[3];
    AABB box;
    Matrix4x4f toWorld;
    int32_t hint;
    float* combined;  // 4 floats per texel
    float* realtime;  // or null
    uint32_t probeCount;
};

// Spreads one probe over four texels, one per block. In a grid 4 wide, the probe at x = 1 writes
// columns 1, 5 and 9 for the colour terms and column 13 for occlusion.
void WriteProbe(float* texels, const int32_t resolution[3], int32_t x, int32_t y, int32_t z, const SphericalHarmonicsL2& sh,
    const Vector4f& occlusion)
{
    Vector4f constants[kSHShaderConstantCount];
    sh.GetShaderConstants(constants);
    for (int term = 0; term < 3; ++term)
    {
        float* texel = texels + 4 * LPPVTexelIndex(resolution, x, y, z, term);
        for (int c = 0; c < 4; ++c)
            texel[c] = constants[term][c];
    }
    float* texel = texels + 4 * LPPVTexelIndex(resolution, x, y, z, 3);
    for (int c = 0; c < 4; ++c)
        texel[c] = occlusion[c];
}

// Handles one batch of up to 64 probes. Batches cover separate ranges and so write separate
// texels, which is why they need no lock. For 100 probes, batch 0 takes 0 to 63 and batch 1 takes
// 64 to 99.
void CoefficientJobFunc(void* userData, unsigned index)
{
    const CoefficientJob& job = *static_cast<const CoefficientJob*>(userData);
    const LightProbeProxyVolumeProbeData& probes = *job.probes;
    const LightProbeTetrahedralization& tetra = probes.tetrahedralization;
    const uint32_t total = uint32_t(job.resolution[0] * job.resolution[1] * job.resolution[2]);
    const uint32_t first = index * 64u;
    const uint32_t last = std::min(first + 64u, total);
    // A copy per batch, because the job is shared. Each search starts from the cell found for the
    // previous probe, which is usually close by.
    int32_t hint = job.hint;
    const Vector3f minimum = job.box.GetMin();
    const Vector3f size = job.box.GetExtent() * 2.0f;
    for (uint32_t p = first; p < last; ++p)
    {
        // z-major, then y, then x.
        const int32_t x = int32_t(p % uint32_t(job.resolution[0]));
        // In a grid of 4 x 2 x 4, probe 27 gives x = 27 % 4 = 3, y = 6 % 2 = 0 and z = 27 / 8 = 3.
        const int32_t y = int32_t((p / uint32_t(job.resolution[0])) % uint32_t(job.resolution[1]));
        const int32_t z = int32_t(p / uint32_t(job.resolution[0] * job.resolution[1]));
        const int32_t cell[3] = {x, y, z};
        Vector3f position;
        // Samples at cell centres: on an axis from -2 to 2 with 4 probes the first sits at -1.5
        // and the last at 1.5.
        for (int a = 0; a < 3; ++a)
            position[a] = minimum[a] + (float(cell[a]) + 0.5f) * size[a] / float(job.resolution[a]);
        // The grid is laid out in the box's space, while the probe search takes world positions.
        position = job.toWorld.MultiplyPoint3(position);
        float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        SphericalHarmonicsL2 sh, realtime;
        Vector4f occlusion(0.0f, 0.0f, 0.0f, 0.0f);
        // With neither cells nor probes, the values stay as initialised above and are still
        // written, so no old texels survive.
        if (tetra.cellCount > 0)
        {
            FindProbeCell(tetra, position, hint, weights);
            // The search may end without a valid cell, so the index is checked before it is used.
            if (hint >= 0 && uint32_t(hint) < tetra.cellCount)
            {
                const LightProbeCell& found = tetra.cells[hint];
                for (int k = 0; k < 4; ++k)
                {
                    const int32_t probe = found.indices[k];
                    // Corners without a probe or without weight add nothing; the index check also
                    // protects the coefficient arrays, which hold one entry per probe.
                    if (probe < 0 || uint32_t(probe) >= tetra.probeCount || weights[k] == 0.0f)
                        continue;
                    sh.AddWeighted(probes.coefficients[probe], weights[k]);
                    if (probes.realtimeCoefficients != nullptr)
                        realtime.AddWeighted(probes.realtimeCoefficients[probe], weights[k]);
                    const Vector4f o = probes.occlusion != nullptr ? probes.occlusion[probe] : Vector4f(1, 1, 1, 1);
                    occlusion = occlusion + o * weights[k];
                }
            }
        }
        else if (tetra.probeCount > 0)
        {
            // A single probe has no cells: it lights the whole grid.
            sh = probes.coefficients[0];
            if (probes.realtimeCoefficients != nullptr)
                realtime = probes.realtimeCoefficients[0];
            occlusion = probes.occlusion != nullptr ? probes.occlusion[0] : Vector4f(1, 1, 1, 1);
        }
        WriteProbe(job.combined, job.resolution, x, y, z, sh, occlusion);
        // The real-time texture has the same layout and repeats the same occlusion in its fourth
        // block.
        if (job.realtime != nullptr)
            WriteProbe(job.realtime, job.resolution, x, y, z, realtime, occlusion);
    }
}
} // namespace

Texture3D* GetLPPVTexture(const LightProbeProxyVolume& volume, bool realtime)
{
    const int32_t* pair = realtime ? volume.realtimeTextures : volume.combinedTextures;
    // One buffer index serves both pairs, so combined and real-time textures always come from the
    // same refill.
    return TextureOf(pair[volume.currentBuffer & 1u]);
}

void LightProbeProxyVolumeManager::UpdateVolumeTextures(LightProbeProxyVolume& volume)
{
    const bool realtime = RealtimeDataWanted();
    const bool hasRealtime = GetLPPVTexture(volume, true) != nullptr;
    // The last test works both ways: it creates the real-time pair when it becomes wanted and
    // drops it when it no longer is. If making that pair failed, it also causes another try on the
    // next update.
    if (volume.dirty != 0 || volume.m_RefreshMode == 1 || hasRealtime != realtime)
        RefreshVolume(volume, realtime);
}

void LightProbeProxyVolumeManager::RefreshVolume(LightProbeProxyVolume& volume, bool realtime)
{
    // Without a combined pair there is nothing to fill. Returning here leaves the dirty flag set,
    // so a later update tries again.
    if (!PairMatches(volume.combinedTextures, volume.resolution)
        && !MakePair(volume.combinedTextures, volume.resolution, "LPPV_CombinedSHCoefficients"))
        return;
    // The real-time pair is optional: if it cannot be made, the refill goes on with the combined
    // texture alone.
    if (!realtime)
        DestroyPair(volume.realtimeTextures);
    else if (!PairMatches(volume.realtimeTextures, volume.resolution))
        MakePair(volume.realtimeTextures, volume.resolution, "LPPV_RealtimeSHCoefficients");

    // Switches to the other texture of each pair before writing, so the one filled last time is
    // not overwritten by this refill. It must come before the lookups below, which read the index.
    volume.currentBuffer ^= 1u;
    Texture3D* combined = GetLPPVTexture(volume, false);
    Texture3D* realtimeTexture = GetLPPVTexture(volume, true);
    if (combined == nullptr || m_ProbeData == nullptr)
        return;

    CoefficientJob job;
    job.probes = m_ProbeData;
    for (int a = 0; a < 3; ++a)
        job.resolution[a] = volume.resolution[a];
    job.box = volume.localBox;
    job.toWorld = Matrix4x4f::identity;
    Transform* transform = TransformOf(volume);
    if (volume.m_BoundingBoxMode != kLPPVBoxAutomaticWorld && transform != nullptr)
    {
        job.toWorld = transform->GetLocalToWorldMatrix();
        if (volume.m_BoundingBoxMode == kLPPVBoxCustom)
        {
            Matrix4x4f origin;
            origin.SetTranslate(volume.m_BoundingBoxOrigin);
            job.toWorld = job.toWorld * origin;
        }
    }
    // Renderers keep no cell of their own here: the walk starts from scratch.
    job.hint = -1;
    job.combined = reinterpret_cast<float*>(combined->GetWritablePixelData());
    job.realtime = realtimeTexture != nullptr ? reinterpret_cast<float*>(realtimeTexture->GetWritablePixelData()) : nullptr;
    const uint32_t total = uint32_t(job.resolution[0] * job.resolution[1] * job.resolution[2]);
    job.probeCount = total;
    JobFence fence;
    // Rounds up so that a partly filled last batch is still run: 100 probes give 163 / 64 = 2
    // batches.
    ScheduleJobForEach(fence, &CoefficientJobFunc, &job, (total + 63u) / 64u);
    // Waiting here is required twice over: the job lives on this stack frame, and Apply must not
    // run before all texels are written.
    CompleteJobFence(fence);
    combined->Apply(false);
    if (realtimeTexture != nullptr)
        realtimeTexture->Apply(false);
    // Cleared only once the textures are filled; the early returns above leave it as it was.
    volume.dirty = 0;
    ++m_RefreshCount;
}
