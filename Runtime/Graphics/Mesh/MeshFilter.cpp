/*
 * Holds the mesh reference and mirrors it into the MeshRenderer of the same game object. Loading
 * and added components go through AssignMeshToRenderer, explicit changes through SetSharedMesh,
 * and destruction empties the renderer; these routes end with the filter-changed message if there
 * is a game object. An instance made for scripts is marked with the filter's instance ID as its
 * owner, which is how later calls recognise it.
 */
#include "Runtime/Graphics/Mesh/MeshFilter.h"

#include "Runtime/BaseClasses/EngineMessages.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/TransferFunctions/InstanceIDRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(MeshFilter, kClassMeshFilter)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassMeshFilter, &MeshFilter::InitializeClass, nullptr, nullptr)

MessageIdentifier kMeshFilterChanged("OnMeshFilterChanged", MessageIdentifier::kNoOptions);

namespace
{
void OnDidAddComponent(Object* receiver, int, MessageData&)
{
    static_cast<MeshFilter*>(receiver)->AssignMeshToRenderer();
}

void SendFilterChanged(GameObject& go)
{
    MessageData none;
    go.SendMessageAny(kMeshFilterChanged, none);
}
} // namespace

void MeshFilter::InitializeClass()
{
    // Lets data that stores the reference as m_LodMesh load into the m_Mesh field that Transfer
    // reads.
    RegisterFieldRename("MeshFilter", "m_LodMesh", "m_Mesh");
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kDidAddComponent, OnDidAddComponent,
        Sedge::Component::GetTypeStatic());
}

MeshFilter::MeshFilter(MemLabelId label, ObjectCreationMode mode) : Sedge::Component(label, mode) {}

MeshFilter::~MeshFilter() = default;

template<class TransferFunction>
void MeshFilter::Transfer(TransferFunction& transfer)
{
    // A field added here is copied in CopyStoredFieldsForClone too.
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh");
}

void MeshFilter::CopyStoredFieldsForClone(const MeshFilter& source, GenerateIDFunctor& remap)
{
    m_Mesh.SetInstanceID(RemapCloneReference(remap, source.m_Mesh.GetInstanceID()));
}

IMPLEMENT_OBJECT_SERIALIZE(MeshFilter)
INSTANTIATE_OBJECT_TRANSFER(MeshFilter)

void MeshFilter::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    AssignMeshToRenderer();
}

void MeshFilter::AssignMeshToRenderer()
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr)
        return;
    // A renderer that already has this mesh is not set again, which spares it relinking and new
    // bounds; the message goes out either way.
    if (MeshRenderer* renderer = go->QueryComponent<MeshRenderer>())
        if (renderer->GetSharedMeshID() != m_Mesh.GetInstanceID())
            renderer->SetSharedMesh(m_Mesh.GetInstanceID());
    SendFilterChanged(*go);
}

void MeshFilter::SetSharedMesh(int32_t meshInstanceID)
{
    // Stored before the game object is looked up, so a filter without one keeps the reference, and
    // AssignMeshToRenderer can pass it on later.
    m_Mesh.SetInstanceID(meshInstanceID);
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr)
        return;
    if (MeshRenderer* renderer = go->QueryComponent<MeshRenderer>())
        renderer->SetSharedMesh(meshInstanceID);
    SendFilterChanged(*go);
}

void MeshFilter::SetInstantiatedMesh(Mesh* mesh) { SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : 0); }

void MeshFilter::WillDestroy()
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr)
        return;
    // The renderer may outlive the filter and would go on drawing the mesh, so its ID is set to 0;
    // m_Mesh is left as it is.
    if (MeshRenderer* renderer = go->QueryComponent<MeshRenderer>())
        if (renderer->GetSharedMeshID() != 0)
            renderer->SetSharedMesh(0);
    SendFilterChanged(*go);
}

Mesh* MeshFilter::GetInstantiatedMeshFromScript()
{
    Mesh* shared = m_Mesh.Get();
    Mesh* instance = nullptr;
    if (shared != nullptr && shared->GetOwnerID() == GetInstanceID())
        instance = shared;
    else if (shared != nullptr && shared->GetVertexData().GetDataPtr() != nullptr)
    {
        // A shared mesh is copied, never taken over: other filters keep drawing it.
        instance = Object::Produce<Mesh>();
        instance->CopyFrom(*shared);
        instance->SetName((core::string(shared->GetName()) + " Instance").c_str());
        instance->SetOwnerID(GetInstanceID());
    }
    else
    {
        instance = Object::Produce<Mesh>();
        instance->Reset();
        if (shared != nullptr)
        {
            // Without CPU vertex bytes there is nothing to copy but the name.
            instance->SetName((core::string(shared->GetName()) + " Instance").c_str());
        }
        else
            instance->SetName(GetName());
        // The owner must be set in this branch too, or the next call would make yet another mesh.
        instance->SetOwnerID(GetInstanceID());
        instance->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    }
    // The filter's own instance is already assigned, so neither the renderer nor listeners are
    // told again.
    if (instance->GetInstanceID() == m_Mesh.GetInstanceID())
        return instance;
    GameObject* go = GetGameObjectPtr();
    MeshRenderer* renderer = go != nullptr ? go->QueryComponent<MeshRenderer>() : nullptr;
    if (renderer != nullptr)
    {
        // Copied by value because SetSharedMesh makes the renderer link a different mesh, which
        // clears its static batch info. The range is put back afterwards: with firstSubMesh 4 and
        // subMeshCount 2, submeshes 4 and 5 are still the ones drawn.
        const StaticBatchInfo batch = renderer->GetStaticBatchInfo();
        SetSharedMesh(instance->GetInstanceID());
        renderer->SetStaticBatchInfo(batch.firstSubMesh, batch.subMeshCount);
    }
    else
        SetSharedMesh(instance->GetInstanceID());
    return instance;
}
