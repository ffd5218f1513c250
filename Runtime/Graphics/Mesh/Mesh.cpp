#include "Runtime/Graphics/Mesh/Mesh.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(Mesh, kClassMesh)

Mesh::Mesh(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode)
    , m_BindPose(label)
{
}

Mesh::~Mesh() = default;

template<class TransferFunction>
void Mesh::Transfer(TransferFunction& transfer)
{
    // The mesh's stored data (vertices, sub-meshes, skin) arrives with the mesh
    // subsystem; until then only the name is kept.
    Super::Transfer(transfer);
}

IMPLEMENT_OBJECT_SERIALIZE(Mesh)
INSTANTIATE_OBJECT_TRANSFER(Mesh)

void Mesh::SetBindPoses(const Matrix4x4f* poses, int count)
{
    if (count < 0 || (count > 0 && poses == nullptr))
        count = 0;
    m_BindPose.resize_uninitialized(size_t(count));
    for (int i = 0; i < count; ++i)
        m_BindPose[size_t(i)] = poses[i];
}
