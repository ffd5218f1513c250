#pragma once
// Projector: projects a material onto the renderers inside its frustum. Enabled
// projectors sit in an ordered set; after a camera's render nodes are prepared,
// each adds one custom node that redraws the covered nodes' meshes with its
// material and three projection matrices.
#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Matrix4x4.h"

class Material;
class PageBumpAllocator;
class RenderNodeQueue;
class SharedMaterialData;

enum { kClassProjector = 119 };

class Projector : public Behaviour
{
    DECLARE_OBJECT_CLASS(Projector, Behaviour)
public:
    Projector(MemLabelId label, ObjectCreationMode mode);
    ~Projector() override;

    void Reset() override;
    void CheckConsistency() override;
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    Material* GetMaterial() const;
    void SetMaterial(Material* material);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    float m_NearClipPlane = 0.1f;
    float m_FarClipPlane = 100.0f;
    float m_FieldOfView = 60.0f;
    float m_AspectRatio = 1.0f;
    uint8_t m_Orthographic = 0;
    float m_OrthographicSize = 10.0f;
    uint32_t m_IgnoreLayers = 0;
    PPtr<Material> m_Material;

private:
    // Values that would make the projection singular or not finite come back in range.
    void MendProjection();
};

// The enabled projectors, in the order they were enabled (instance IDs).
const dynamic_array<int32_t>& GetActiveProjectors();

// What a projector node draws with.
struct ProjectorNodeData
{
    SharedMaterialData* sharedMaterial = nullptr;  // one reference held
    Matrix4x4f projectorMatrix;
    Matrix4x4f projectorDistanceMatrix;
    Matrix4x4f projectorClipMatrix;
    int32_t materialID = 0;
    int32_t passCount = 0;
    const uint32_t* coveredNodes = nullptr;
    uint32_t coveredCount = 0;
};

// The projector's projection: orthographic or perspective.
Matrix4x4f ComputeProjectorProjection(const Projector& projector);
// The three matrices and the material fields of a node (the shared data is not taken).
void ComputeProjectorMatrices(Projector& projector, Material& material, ProjectorNodeData& out,
    Matrix4x4f* projectorViewProjection = nullptr);
// Fills node nodeIndex with the projector's node covering the nodes already in the
// queue; false when it adds nothing (no material, not seen by the rendering
// camera, or nothing covered).
bool AddProjectorRenderNode(int32_t sortValue, uint32_t nodeIndex, Projector& projector, RenderNodeQueue& queue,
    PageBumpAllocator& allocator);
// Appends the nodes of every enabled projector after the queue's filled nodes;
// the number of nodes added.
uint32_t AppendProjectorRenderNodes(RenderNodeQueue& queue, PageBumpAllocator& allocator);

void DrawProjectorNode(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh);
void ReleaseProjectorNode(RenderNodeQueue& queue, uint32_t nodeIndex);
