/*
 * Keeps a list of halos under integer handles and draws them as camera-facing fans. A hierarchy
 * callback refreshes a halo's transform pointer when its light's transform is replaced.
 * RenderHalos works out positions for the current view, copies the visible halos into temporary
 * batches, schedules one geometry job item per batch to write the vertices, and draws them with a
 * material made on demand. The temporary memory belongs to RenderHalos until the jobs are
 * scheduled, and to the jobs from then on.
 */
#include "Runtime/Camera/HaloManager.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Transform/Transform.h"

namespace
{
HaloManager* s_HaloManager = nullptr;
const int32_t kHaloMaterialHideFlags = 61;

// The render's batches follow a header that sits right before their geometry
// items, so a job reaching an item finds its batch.
struct HaloRenderHeader
{
    HaloBatch* batches;
    uint32_t batchCount;
    // On a 64-bit build this brings the header to 16 bytes, so the items behind it keep the
    // block's 16-byte alignment.
    uint32_t padding[1];
};

// Needs the start of the item array; a pointer to a later item would give a wrong address.
HaloRenderHeader& HeaderOf(GeometryJobItem* items)
{
    return *reinterpret_cast<HaloRenderHeader*>(reinterpret_cast<uint8_t*>(items) - sizeof(HaloRenderHeader));
}

// Item and batch share an index because closeBatch fills both at the same position.
void WriteHaloBatchJob(GeometryJobItem* items, uint32_t index)
{
    const GeometryJobItem& item = items[index];
    if (item.vertexWrite == nullptr)
        return;
    HaloManager::WriteHaloVertices(HeaderOf(items).batches[index], static_cast<HaloVertex*>(item.vertexWrite));
}

// Runs as the jobs' last step, or directly from RenderHalos when nothing is scheduled. The batches
// go first, as their pointer lives in the header; the second free releases header and items, which
// are one block.
void FreeHaloRenderData(GeometryJobItem* items, uint32_t)
{
    HaloRenderHeader& header = HeaderOf(items);
    SEDGE_FREE(kMemTempJobAlloc, header.batches);
    SEDGE_FREE(kMemTempJobAlloc, &header);
}

// The sRGB decoding curve, by which 0.5 becomes about 0.214. HaloVertexColor passes bytes divided
// by 255, so its inputs stay within 0..1.
float SRGBToLinear(float v)
{
    if (v <= 0.04045f)
        return v / 12.92f;
    if (v < 1.0f)
        return std::pow((v + 0.055f) / 1.055f, 2.4f);
    if (v == 1.0f)
        return 1.0f;
    return std::pow(v, 2.2f);
}

// Has to follow HaloVertex: the position fills bytes 0 to 11, the colour 12 to 15, and the uv
// starts at 16.
VertexChannelsInfo HaloVertexChannels()
{
    VertexChannelsInfo info;
    info.channels[kShaderChannelVertex] = {0, 0, VertexFormat::Float32, 3};
    info.channels[kShaderChannelColor] = {0, 12, VertexFormat::UNorm8, 4};
    info.channels[kShaderChannelTexCoord0] = {0, 16, VertexFormat::Float32, 2};
    return info;
}
}

void CreateHaloManager()
{
    if (s_HaloManager == nullptr)
        s_HaloManager = SEDGE_NEW(HaloManager, kMemDefault)();
}

void DestroyHaloManager()
{
    if (s_HaloManager != nullptr)
        SEDGE_DELETE(s_HaloManager, kMemDefault);
}

HaloManager* GetHaloManagerPtr() { return s_HaloManager; }
HaloManager& GetHaloManager() { return *s_HaloManager; }

HaloManager::HaloManager()
    : m_Halos(kMemDefault)
{
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        for (int i = 0; i < 2; ++i)
            m_Systems[i] = dispatch->RegisterSystem(
                FormatText("s_HierarchySystemHaloTransformReplacement%d", i).c_str(), kHierarchyEventReplaced,
                &HaloManager::OnTransformReplaced);
}

HaloManager::~HaloManager()
{
    // Done while the systems are still registered, since SetHaloTransform passes their handles to
    // the dispatcher.
    for (Halo& halo : m_Halos)
        SetHaloTransform(halo, nullptr);
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        for (TransformHierarchyChangeSystemHandle& system : m_Systems)
            if (system != kInvalidTransformHierarchyChangeSystemHandle)
                dispatch->UnregisterSystem(system);
    m_Systems[0] = m_Systems[1] = kInvalidTransformHierarchyChangeSystemHandle;
}

int32_t HaloManager::AddHalo(uint32_t systemIndex)
{
    Halo halo;
    // Handles start at 1, as 0 means no halo, and rise along the list. With 1, 2, 3 in use,
    // removing 2 makes the next one 4, but removing 3 makes it 3 again, so a handle must not be
    // kept after RemoveHalo.
    halo.handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    halo.systemIndex = std::min<uint32_t>(systemIndex, 1);
    m_Halos.push_back(halo);
    return halo.handle;
}

Halo* HaloManager::FindHaloForWrite(int32_t handle)
{
    // The returned pointer leads into m_Halos and holds until a halo is added or removed.
    for (Halo& halo : m_Halos)
        if (halo.handle == handle)
            return &halo;
    return nullptr;
}

const Halo* HaloManager::FindHalo(int32_t handle) const
{
    return const_cast<HaloManager*>(this)->FindHaloForWrite(handle);
}

void HaloManager::UpdateHalo(int32_t handle, Transform* transform, ColorRGBA32 color, uint32_t layerMask, Light*, float size)
{
    Halo* halo = FindHaloForWrite(handle);
    if (halo == nullptr)
        return;
    // Goes through the setter so that the interest in hierarchy changes moves along with the
    // pointer.
    SetHaloTransform(*halo, transform);
    halo->color = color;
    halo->size = size;
    halo->layerMask = layerMask;
}

void HaloManager::RemoveHalo(int32_t handle)
{
    for (size_t i = 0; i < m_Halos.size(); ++i)
        if (m_Halos[i].handle == handle)
        {
            // Comes before the erase, because the entry holds the transform and system index
            // needed to withdraw the interest. Erasing keeps the order, so AddHalo still finds the
            // highest handle at the back.
            SetHaloTransform(m_Halos[i], nullptr);
            m_Halos.erase(m_Halos.begin() + i);
            return;
        }
}

void HaloManager::SetHaloTransform(Halo& halo, Transform* transform)
{
    if (halo.transform == transform)
        return;
    TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch();
    const TransformHierarchyChangeSystemHandle system = m_Systems[halo.systemIndex];
    if (dispatch != nullptr && system != kInvalidTransformHierarchyChangeSystemHandle)
    {
        if (halo.transform != nullptr)
        {
            const TransformAccess a = halo.transform->GetTransformAccess();
            if (!a.IsNull())
                dispatch->SetTransformInterest(*a.hierarchy, a.index, system, false);
        }
        if (transform != nullptr)
        {
            const TransformAccess a = transform->GetTransformAccess();
            if (!a.IsNull())
                dispatch->SetTransformInterest(*a.hierarchy, a.index, system, true);
        }
    }
    halo.transform = transform;
}

void HaloManager::OnTransformReplaced(const TransformAccess* transforms, uint32_t count)
{
    if (s_HaloManager == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* t = transforms[i].hierarchy->transforms[transforms[i].index];
        GameObject* go = t != nullptr ? t->GetGameObjectPtr() : nullptr;
        // The light on the same game object holds the halo's handle, which links the transform
        // back to its halo.
        Light* light = go != nullptr ? go->QueryComponent<Light>() : nullptr;
        if (light == nullptr || light->GetHaloHandle() == 0)
            continue;
        // Stored directly, because SetHaloTransform would first call into the old transform, which
        // has been replaced.
        if (Halo* halo = s_HaloManager->FindHaloForWrite(light->GetHaloHandle()))
            halo->transform = t;
    }
}

bool HaloManager::HasHalos(const HaloCameraInfo* camera) const
{
    return !m_Halos.empty() && (camera == nullptr || !camera->hasReplacementShader);
}

void HaloManager::SetHaloShader(Shader* shader)
{
    const int32_t id = shader != nullptr ? shader->GetInstanceID() : 0;
    if (id != m_HaloShader)
    {
        // The material was made for the old shader and belongs to the manager.
        if (Object* material = Object::IDToPointer(m_HaloMaterial))
            DestroyObjectImmediate(material);
        m_HaloMaterial = 0;
    }
    m_HaloShader = id;
}

Material* HaloManager::GetHaloMaterial()
{
    // Looked up by ID on each call, so a material destroyed elsewhere is made again from the
    // stored shader.
    if (auto* material = dynamic_cast<Material*>(Object::IDToPointer(m_HaloMaterial)))
        return material;
    m_HaloMaterial = 0;
    Shader* shader = dynamic_cast<Shader*>(Object::IDToPointer(m_HaloShader));
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kHaloMaterialHideFlags);
    m_HaloMaterial = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

uint32_t HaloManager::HaloVertexColor(ColorRGBA32 color, float depth, float size, bool linearColorSpace)
{
    // Fades the halo from two sizes away down to one, where RenderHalos drops it, so it doesn't
    // vanish abruptly. With size 2 and depth 3, g is 128 + 1 = 129 and a channel of 255 becomes
    // 255 * 129 >> 8 = 128; at depth 2, g is 1 and the result 0. The depth must not be below the
    // size, which the culling ensures. With size 0 the branch is not taken, so nothing is divided
    // by zero.
    if (depth < 2.0f * size)
    {
        const int g = int(std::floor(255.0f * (depth / size - 1.0f) + 0.5f)) + 1;
        for (int c = 0; c < 4; ++c)
            color[c] = uint8_t((int(color[c]) * g) >> 8);
    }
    if (linearColorSpace)
    {
        ColorRGBAf f(SRGBToLinear(color.r / 255.0f), SRGBToLinear(color.g / 255.0f), SRGBToLinear(color.b / 255.0f),
            color.a / 255.0f);
        color = ColorRGBA32(f);
    }
    return color.GetUInt32();
}

void HaloManager::WriteHaloVertices(const HaloBatch& batch, HaloVertex* out)
{
    // The ninth point repeats the first to close the ring, and each uv is (point + 1) / 2.
    static const float kRing[9][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    static const float kRingUV[9][2] = {{0, 0.5f}, {0, 0}, {0.5f, 0}, {1, 0}, {1, 0.5f}, {1, 1}, {0.5f, 1}, {0, 1}, {0, 0.5f}};
    for (uint32_t h = 0; h < batch.count; ++h)
    {
        const Halo& halo = batch.halos[h];
        const float s = halo.size;
        const uint32_t color = HaloVertexColor(halo.color, -halo.viewPosition.z, s, batch.linearColorSpace != 0);
        Vector3f centre, base, right, up;
        if (!batch.stereo)
        {
            // View space, with the camera looking along -z, so adding to z lifts the centre
            // towards it. At the nearest depth kept, z = -s, the centre is at -2/3 s and still in
            // front of the camera.
            base = halo.viewPosition;
            centre = Vector3f(base.x, base.y, base.z + s / 3.0f);
            right = Vector3f(1, 0, 0);
            up = Vector3f(0, 1, 0);
        }
        else
        {
            // In stereo the device's view matrix stays in force, so the vertices are in world
            // space and the fan's axes come from the camera position.
            base = halo.worldPosition;
            const Vector3f toCamera = NormalizeSafe(batch.cameraPosition - base, Vector3f(0, 0, 1));
            centre = base + toCamera * (s / 3.0f);
            // When toCamera is almost vertical, its cross product with the y axis would be close
            // to zero, so the x axis takes over.
            const Vector3f axis = std::fabs(toCamera.y) > 0.999f ? Vector3f(1, 0, 0) : Vector3f(0, 1, 0);
            right = Normalize(Cross(axis, toCamera));
            up = Cross(toCamera, right);
        }
        HaloVertex* v = out + size_t(h) * kHaloVerticesPerHalo;
        const HaloVertex c = {centre, color, 0.5f, 0.5f};
        int n = 0;
        // In this strip a ring point, the centre and the next ring point form a triangle; those
        // with the centre twice have no area. The repeated centres at both ends join one halo to
        // the next invisibly. That makes 1 + 9 * 2 + 2 = 21 vertices, which kHaloVerticesPerHalo
        // has to match.
        v[n++] = c;
        for (int r = 0; r < 9; ++r)
        {
            v[n++] = c;
            const Vector3f p = base + right * (kRing[r][0] * s) + up * (kRing[r][1] * s);
            v[n++] = {p, color, kRingUV[r][0], kRingUV[r][1]};
        }
        v[n++] = c;
        v[n++] = c;
    }
}

int HaloManager::RenderHalos(GfxDevice& device, const HaloCameraInfo* camera, ShaderPassContext& context,
    const Matrix4x4f& viewMatrix)
{
    if (!HasHalos(camera))
        return 0;
    Material* material = GetHaloMaterial();
    if (material == nullptr)
        return 0;

    // -1 has all bits set, so without camera data no layer is masked out.
    const int32_t cullingMask = camera != nullptr ? camera->cullingMask : -1;
    const bool stereo = camera != nullptr && camera->stereo;
    Matrix4x4f cameraToWorld;
    viewMatrix.InvertGeneral(cameraToWorld);
    const Vector3f cameraPosition = cameraToWorld.GetPosition();
    const bool linear = GetActiveColorSpace() == 1;

    // Rounded up, and an upper limit, since culling can only lower the count. HasHalos has ensured
    // at least one halo, so the first slot exists.
    const uint32_t maxBatches = uint32_t((m_Halos.size() + kHaloBatchSize - 1) / kHaloBatchSize);
    HaloBatch* batches = static_cast<HaloBatch*>(SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(HaloBatch) * maxBatches, 16));
    uint8_t* block = static_cast<uint8_t*>(SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc,
        sizeof(HaloRenderHeader) + sizeof(GeometryJobItem) * maxBatches, 16));
    HaloRenderHeader& header = *new(block) HaloRenderHeader{batches, 0, {0}};
    GeometryJobItem* items = reinterpret_cast<GeometryJobItem*>(block + sizeof(HaloRenderHeader));

    uint32_t batchCount = 0;
    auto closeBatch = [&]() {
        HaloBatch& b = batches[batchCount];
        GeometryJobItem& item = *new(&items[batchCount]) GeometryJobItem();
        item.vertexCount = b.count * kHaloVerticesPerHalo;
        item.indexCount = 0;
        item.vertexStride = kHaloVertexStride;
        item.indexStride = 2;
        b.cameraPosition = cameraPosition;
        b.stereo = stereo ? 1 : 0;
        b.linearColorSpace = linear ? 1 : 0;
        ++batchCount;
    };
    new(&batches[0]) HaloBatch();
    for (Halo& halo : m_Halos)
    {
        halo.worldPosition = halo.transform != nullptr ? halo.transform->GetPosition() : Vector3f::zero;
        halo.viewPosition = viewMatrix.MultiplyPoint3(halo.worldPosition);
        // Keeps halos that are at least their size in front of the camera: with size 2, z = -3
        // stays and z = -1.5 is dropped. The negated form drops a NaN depth too.
        if (!(halo.viewPosition.z <= -halo.size) || (halo.layerMask & uint32_t(cullingMask)) == 0)
            continue;
        HaloBatch& b = batches[batchCount];
        // Copied after both positions are set, so the jobs don't read m_Halos, which may change
        // before they run.
        b.halos[b.count++] = halo;
        if (b.count == kHaloBatchSize)
        {
            closeBatch();
            if (batchCount < maxBatches)
                new(&batches[batchCount]) HaloBatch();
        }
    }
    // The first test keeps the index inside the array when the last slot has just been filled.
    if (batchCount < maxBatches && batches[batchCount].count > 0)
        closeBatch();
    header.batchCount = batchCount;
    if (batchCount == 0)
    {
        FreeHaloRenderData(items, 0);
        return 0;
    }

    DynamicVBOGeometryJobs jobs;
    jobs.jobIndex = GetGeometryJobSet().NextJobIndex(device);
    // Without a job index nothing takes over the render data, so it is freed here.
    if (jobs.jobIndex < 0)
    {
        FreeHaloRenderData(items, 0);
        return 0;
    }
    jobs.topology = kPrimitiveTriangleStrip;
    jobs.itemFunction = WriteHaloBatchJob;
    jobs.combineFunction = FreeHaloRenderData;
    jobs.items = items;
    jobs.itemCount = batchCount;
    jobs.vertexStride = kHaloVertexStride;
    jobs.indexStride = 2;
    // From here the render data is the jobs': their last step frees it.
    device.ScheduleDynamicGeometryJobs(jobs);

    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    // Mono vertices are in view space already, so the device's view must not be applied a second
    // time.
    if (!stereo)
        device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);
    material->SetPass(0, context, device);
    VertexDeclaration* declaration = device.GetVertexDeclaration(HaloVertexChannels());
    device.DrawDynamicGeometry(jobs.jobIndex, declaration);
    // Setting the view resets the world matrix: the view goes back first.
    if (!stereo)
        device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
    // The count is of batches, not halos.
    return int(batchCount);
}
