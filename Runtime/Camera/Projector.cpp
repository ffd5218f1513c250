/*
 * Turns each enabled projector into a render node that draws the nodes it covers a second time.
 * Enabling puts an instance ID in a shared list; once the queue is filled, that list is walked,
 * each projector's frustum is tested against the earlier nodes, and the hits are stored as indices
 * in memory from the page allocator. Drawing reads those indices back, so nodes must keep their
 * positions between the append and the draw. The node holds a reference to the shared material
 * data from the moment it is added until its cleanup callback runs.
 */
#include "Runtime/Camera/Projector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Transform/Transform.h"

namespace
{
NativeProfilerMarker s_ProjectorRenderMarker(8, "Projector.Render", 0);

// Objects carry no scene assignment of their own: every one is in the main scene.
const uint64_t kMainSceneMask = uint64_t(1) << 63;

// Holds instance IDs instead of pointers, so an ID whose object is gone can be noticed and skipped
// when the list is walked.
dynamic_array<int32_t>& ActiveProjectors()
{
    static dynamic_array<int32_t> projectors(kMemRenderer);
    return projectors;
}

Matrix4x4f Scale(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

Matrix4x4f Translate(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

// Moves local z into x; the other rows stay those of the identity.
Matrix4x4f ZIntoX()
{
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 0) = 0.0f;
    m.Get(0, 2) = 1.0f;
    return m;
}

Matrix4x4f Mul(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return a * b;
}

// Writes a matrix only when the name resolves to an index inside the matrix array; an unknown name
// leaves the values untouched.
void SetProjectorBuiltin(BuiltinShaderParamValues& values, const char* name, const Matrix4x4f& value)
{
    int index = -1;
    if (GetBuiltinMatrixPropertyIndex(name, index) && index >= 0 && index < BuiltinShaderParamValues::kMatrixCount)
        values.matrices[index] = value;
}
}

IMPLEMENT_OBJECT_CLASS_WITH_BASE(Projector, kClassProjector, kClassBehaviour, false)

Projector::Projector(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}

Projector::~Projector() = default;

// These defaults repeat the member initialisers in the header, so a change to one belongs in the
// other as well.
void Projector::Reset()
{
    Super::Reset();
    m_NearClipPlane = 0.1f;
    m_FarClipPlane = 100.0f;
    m_FieldOfView = 60.0f;
    m_AspectRatio = 1.0f;
    m_Orthographic = 0;
    m_OrthographicSize = 10.0f;
    m_IgnoreLayers = 0;
    m_Material = PPtr<Material>();
}

void Projector::CheckConsistency()
{
    Super::CheckConsistency();
    MendProjection();
}

// The near plane is mended first because the far plane is checked against it: near 0.1 with far
// 0.05 gives far 0.11. NaN and infinity fail the test along with zero and negative values. A field
// of view of 200 is clamped to 179, while one of -5 becomes 60.
void Projector::MendProjection()
{
    // Stored values that would make the projection singular or not finite are brought back in range.
    auto usable = [](float v) { return std::isfinite(v) && v > 0.0f; };
    if (!usable(m_NearClipPlane))
        m_NearClipPlane = 0.01f;
    if (!usable(m_FarClipPlane) || !(m_FarClipPlane > m_NearClipPlane))
        m_FarClipPlane = m_NearClipPlane + 0.01f;
    m_FieldOfView = usable(m_FieldOfView) ? std::clamp(m_FieldOfView, 0.01f, 179.0f) : 60.0f;
    if (!usable(m_AspectRatio))
        m_AspectRatio = 1.0f;
    if (!usable(m_OrthographicSize))
        m_OrthographicSize = 0.01f;
}

void Projector::JoinUpdateManagers()
{
    dynamic_array<int32_t>& projectors = ActiveProjectors();
    // An ID already in the list is not added again, since a second entry would draw the projector
    // twice.
    if (std::find(projectors.begin(), projectors.end(), GetInstanceID()) == projectors.end())
        projectors.push_back(GetInstanceID());
}

void Projector::LeaveUpdateManagers()
{
    dynamic_array<int32_t>& projectors = ActiveProjectors();
    auto it = std::find(projectors.begin(), projectors.end(), GetInstanceID());
    if (it != projectors.end())
        projectors.erase(it);
}

Material* Projector::GetMaterial() const { return m_Material; }
void Projector::SetMaterial(Material* material) { m_Material = material; }

template<class TransferFunction>
void Projector::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_NearClipPlane, "m_NearClipPlane");
    transfer.Transfer(m_FarClipPlane, "m_FarClipPlane");
    transfer.Transfer(m_FieldOfView, "m_FieldOfView");
    transfer.Transfer(m_AspectRatio, "m_AspectRatio");
    transfer.Transfer(m_Orthographic, "m_Orthographic");
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "m_OrthographicSize");
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
    // Runs right after reading, so stored values are in range before a matrix is built from them.
    if (transfer.IsReading())
        MendProjection();
}

IMPLEMENT_OBJECT_SERIALIZE(Projector)
INSTANTIATE_OBJECT_TRANSFER(Projector)

const dynamic_array<int32_t>& GetActiveProjectors() { return ActiveProjectors(); }

// The orthographic size is half the height of the box: size 10 with aspect ratio 2 spans -20 to 20
// across and -10 to 10 up. The field of view is used only in the perspective case.
Matrix4x4f ComputeProjectorProjection(const Projector& projector)
{
    Matrix4x4f p;
    if (projector.m_Orthographic != 0)
    {
        const float h = projector.m_OrthographicSize;
        const float w = h * projector.m_AspectRatio;
        p.SetOrtho(-w, w, -h, h, projector.m_NearClipPlane, projector.m_FarClipPlane);
    }
    else
        p.SetPerspective(projector.m_FieldOfView, projector.m_AspectRatio, projector.m_NearClipPlane, projector.m_FarClipPlane);
    return p;
}

// Needs a far plane that is neither zero nor equal to the near plane, because both are used in
// divisors below. A projector without a transform projects from the world origin.
void ComputeProjectorMatrices(Projector& projector, Material& material, ProjectorNodeData& out, Matrix4x4f* projectorViewProjection)
{
    Matrix4x4f worldToLocal;
    worldToLocal.SetIdentity();
    if (GameObject* go = projector.GetGameObjectPtr())
        if (Transform* transform = go->QueryTransform())
            worldToLocal = transform->GetWorldToLocalMatrix();
    const Matrix4x4f p = ComputeProjectorProjection(projector);
    // The projection looks down negative z while the projector faces along its positive local z,
    // so z is negated first.
    const Matrix4x4f flipped = Mul(Scale(1.0f, 1.0f, -1.0f), worldToLocal);
    // Maps the frustum's cross-section to 0..1 for texture lookup. Halving x and y before the
    // projection and adding 0.5 after it turns -1 into 0 and 1 into 1. The added 0.5 is multiplied
    // by w, so it still holds after the perspective divide.
    out.projectorMatrix = Mul(Translate(0.5f, 0.5f, 0.0f), Mul(p, Mul(Scale(0.5f, 0.5f, 1.0f), flipped)));
    const float nearPlane = projector.m_NearClipPlane;
    const float farPlane = projector.m_FarClipPlane;
    // The x result is local depth divided by the far distance: with far 100, a point 50 in front
    // gives 0.5.
    out.projectorDistanceMatrix = Mul(ZIntoX(), Mul(Scale(1.0f / farPlane, 1.0f / farPlane, 1.0f / farPlane), worldToLocal));
    const float range = 1.0f / (farPlane - nearPlane);
    // The x result runs from 0 at the near plane to 1 at the far plane: with near 10 and far 110,
    // depth 60 gives (60 - 10) / 100 = 0.5.
    out.projectorClipMatrix = Mul(ZIntoX(), Mul(Scale(range, range, range), Mul(Translate(-nearPlane, -nearPlane, -nearPlane), worldToLocal)));
    // Left without the 0..1 remapping, because the frustum planes are extracted from ordinary clip
    // space.
    if (projectorViewProjection != nullptr)
        *projectorViewProjection = Mul(p, flipped);
    out.materialID = material.GetInstanceID();
    out.passCount = material.GetPassCount();
}

bool AddProjectorRenderNode(int32_t sortValue, uint32_t nodeIndex, Projector& projector, RenderNodeQueue& queue,
    PageBumpAllocator& allocator)
{
    Material* material = projector.GetMaterial();
    if (material == nullptr || nodeIndex >= queue.GetNodeCount())
        return false;
    // The camera tests are skipped when no camera is current. A projector without a game object
    // counts as being on layer 0, and a camera with a replacement shader gets no projectors.
    if (RenderManager* manager = GetRenderManagerPtr())
        if (Camera* camera = manager->GetCurrentCamera())
        {
            const GameObject* go = projector.GetGameObjectPtr();
            const uint32_t layerMask = go != nullptr ? go->GetLayerMask() : 1u;
            if ((camera->GetCullingMask() & layerMask) == 0 || (camera->GetSceneCullingMask() & kMainSceneMask) == 0 ||
                camera->GetReplacementShader() != nullptr)
                return false;
        }

    ProjectorNodeData data;
    Matrix4x4f projectorViewProjection;
    ComputeProjectorMatrices(projector, *material, data, &projectorViewProjection);
    Plane planes[6];
    ExtractProjectionPlanes(projectorViewProjection, planes);

    dynamic_array<uint32_t> covered(kMemTempAlloc);
    for (uint32_t i = 0; i < nodeIndex; ++i)
    {
        const RenderNode& node = queue.GetNode(i);
        // Other projectors' nodes are skipped, so projectors never draw onto each other. This test
        // comes before the layer test because a projector node keeps its sort value in the layer
        // field. For ordinary nodes, layer 8 is ignored when bit 8 (value 256) is set.
        if (node.nodeKind == 2 || (projector.m_IgnoreLayers & (1u << (uint32_t(node.layer) & 31u))) != 0)
            continue;
        if (IntersectAABBFrustumFull(node.worldAABB, planes))
            covered.push_back(i);
    }
    if (covered.empty())
        return false;

    // The temporary list ends with this function, so the indices are copied to the page allocator,
    // which has to outlive the node.
    uint32_t* indices = static_cast<uint32_t*>(allocator.Allocate(covered.size() * sizeof(uint32_t), 8));
    std::memcpy(indices, covered.data(), covered.size() * sizeof(uint32_t));
    data.coveredNodes = indices;
    data.coveredCount = uint32_t(covered.size());
    // Taken only after the last early return, so a projector that adds nothing holds no reference
    // that would need releasing.
    data.sharedMaterial = material->AcquireSharedDataForRender(MainGfxDevice());
    ProjectorNodeData* stored = static_cast<ProjectorNodeData*>(allocator.Allocate(sizeof(ProjectorNodeData), 16));
    new (stored) ProjectorNodeData(data);

    RenderNode& node = queue.GetNode(nodeIndex);
    // Resets the slot first, so no field of an earlier node survives in it.
    node = RenderNode();
    node.nodeKind = 2;
    node.layer = sortValue;
    node.customData = stored;
    node.drawCallback = &DrawProjectorNode;
    node.cleanupCallback = &ReleaseProjectorNode;
    return true;
}

uint32_t AppendProjectorRenderNodes(RenderNodeQueue& queue, PageBumpAllocator& allocator)
{
    uint32_t added = 0;
    // A copy: enabling or disabling projectors cannot happen while the list is walked.
    const dynamic_array<int32_t>& projectors = ActiveProjectors();
    for (size_t i = 0; i < projectors.size(); ++i)
    {
        Object* object = Object::IDToPointer(projectors[i]);
        if (object == nullptr || !object->Is(Projector::GetTypeStatic()))
            continue;
        Projector& projector = *static_cast<Projector*>(object);
        Material* material = projector.GetMaterial();
        if (material == nullptr)
            continue;
        // The index moves on only when a node was really added, so a projector that covers nothing
        // leaves its slot to the next one. The queue's filled count is not changed here; the
        // caller learns the number of new nodes from the return value.
        const uint32_t index = queue.filledCount + added;
        if (index >= queue.GetNodeCount())
            queue.ResizeNodes(index + 1);
        if (AddProjectorRenderNode(material->GetActualRenderQueue(), index, projector, queue, allocator))
            ++added;
    }
    return added;
}

void DrawProjectorNode(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t, int32_t)
{
    const ProjectorNodeData* data = static_cast<const ProjectorNodeData*>(queue.GetNode(nodeIndex).customData);
    if (data == nullptr || data->sharedMaterial == nullptr || data->sharedMaterial->shader == nullptr)
        return;
    ShaderImpl* impl = data->sharedMaterial->shader->GetShaderImpl();
    if (impl == nullptr || impl->subShaders.empty())
        return;
    // Begun after the early returns, so that it is always matched by the end call below.
    s_ProjectorRenderMarker.Begin();
    GfxDevice& device = MainGfxDevice();
    // The world matrix is replaced for each covered node and the draw callbacks may change device
    // state too, so both matrices are saved here and put back at the end.
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    ShaderPassContext& context = *GlobalShaderPassContext;
    SubShader& sub = impl->subShaders[0];
    // The pass count was recorded when the node was added; the smaller number keeps the index
    // inside the subshader's passes.
    const int32_t passCount = std::min<int32_t>(data->passCount, int32_t(sub.passes.size()));
    for (uint32_t c = 0; c < data->coveredCount; ++c)
    {
        const uint32_t coveredIndex = data->coveredNodes[c];
        if (coveredIndex >= queue.GetNodeCount())
            continue;
        RenderNode& covered = queue.GetNode(coveredIndex);
        BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
        // The stored matrices start from world space, so each is combined with the covered node's
        // world matrix to accept that mesh's local positions.
        SetProjectorBuiltin(values, "sedge_Projector", Mul(data->projectorMatrix, covered.worldMatrix));
        SetProjectorBuiltin(values, "sedge_ProjectorDistance", Mul(data->projectorDistanceMatrix, covered.worldMatrix));
        SetProjectorBuiltin(values, "sedge_ProjectorClip", Mul(data->projectorClipMatrix, covered.worldMatrix));
        // The matrices were written straight into the array, so the block is marked as changed by
        // hand.
        values.dirty = 1;
        device.SetWorldMatrix(covered.worldMatrix);
        for (int32_t p = 0; p < passCount; ++p)
        {
            // A negative result means the pass cannot be drawn; otherwise it gives the vertex
            // channels handed to the covered node's own draw callback.
            const int channels = data->sharedMaterial->ApplyPass(device, sub.passes[size_t(p)], context, context.keywords);
            if (channels < 0 || covered.drawCallback == nullptr)
                continue;
            for (int32_t slot = 0; slot < covered.materialCount; ++slot)
            {
                // The slot's own material only decides whether the slot opts out of projectors;
                // the drawing itself uses the projector's material.
                const SharedMaterialData* slotMaterial = covered.materials != nullptr ? covered.materials[slot].material : nullptr;
                if (slotMaterial != nullptr && slotMaterial->shader != nullptr && slotMaterial->shader->GetShaderImpl() != nullptr &&
                    slotMaterial->shader->GetShaderImpl()->ignoreProjector)
                    continue;
                int32_t subMesh = slot;
                // Material slots beyond the batch's submeshes draw the last one again. With 2
                // submeshes starting at 5, slot 3 is limited to 1 and draws submesh 6.
                if (covered.staticBatchSubMeshCount != 0 && subMesh >= int32_t(covered.staticBatchSubMeshCount))
                    subMesh = int32_t(covered.staticBatchSubMeshCount) - 1;
                subMesh += covered.staticBatchFirstSubMesh;
                covered.drawCallback(queue, coveredIndex, uint32_t(channels), subMesh);
            }
        }
    }
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
    s_ProjectorRenderMarker.End();
}

void ReleaseProjectorNode(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    ProjectorNodeData* data = static_cast<ProjectorNodeData*>(node.customData);
    if (data != nullptr && data->sharedMaterial != nullptr)
    {
        data->sharedMaterial->Release();
        // Cleared so that a second cleanup of the same node cannot release the reference twice.
        data->sharedMaterial = nullptr;
    }
}
