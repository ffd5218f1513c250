#pragma once
// MeshFilter: names the mesh that the MeshRenderer on the same game object
// draws, pushes it to the renderer whenever it is set, loaded or a component is
// added, and hands out a per-filter editable instance of the mesh.
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/PPtr.h"

class GenerateIDFunctor;
class Mesh;

extern MessageIdentifier kMeshFilterChanged;

class MeshFilter : public Sedge::Component
{
    DECLARE_OBJECT_CLASS(MeshFilter, Sedge::Component)
public:
    MeshFilter(MemLabelId label, ObjectCreationMode mode);
    ~MeshFilter() override;

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void WillDestroy() override;

    void SetSharedMesh(int32_t meshInstanceID);
    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    void SetInstantiatedMesh(Mesh* mesh);
    // The filter's own editable mesh: a copy of a readable shared mesh named
    // "<name> Instance", made once and returned again on later calls.
    Mesh* GetInstantiatedMeshFromScript();
    void AssignMeshToRenderer();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // What an object copy through Transfer gives, without the bytes: the mesh
    // reference passed through `remap` (with no field flags). For clones.
    void CopyStoredFieldsForClone(const MeshFilter& source, GenerateIDFunctor& remap);

    static void InitializeClass();

private:
    PPtr<Mesh> m_Mesh;
};
