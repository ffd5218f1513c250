#pragma once
// Mesh: for now only what skinned renderers read of it: its bind poses (one
// matrix per bone, mesh space to bind space) and its local bounds.
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"

class Mesh : public NamedObject
{
    DECLARE_OBJECT_CLASS(Mesh, NamedObject)
public:
    Mesh(MemLabelId label, ObjectCreationMode mode);
    ~Mesh() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    const dynamic_array<Matrix4x4f>& GetBindPoses() const { return m_BindPose; }
    int GetBindPoseCount() const { return int(m_BindPose.size()); }
    void SetBindPoses(const Matrix4x4f* poses, int count);

    const AABB& GetBounds() const { return m_LocalAABB; }
    void SetBounds(const AABB& bounds) { m_LocalAABB = bounds; }

private:
    dynamic_array<Matrix4x4f> m_BindPose;
    AABB m_LocalAABB;
};
