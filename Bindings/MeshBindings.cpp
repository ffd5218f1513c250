/*
 * Connects the script Mesh and MeshFilter classes to their native objects. Vertex channels and
 * index lists cross as whole script arrays: reading fills a temporary native buffer and builds an
 * array from it, while writing hands the array's memory to MeshScripting along with its length in
 * the engine's element size. MeshScripting does the actual work and reports a result code, which
 * these functions turn into a null, a false or a script exception. A mesh created by script has to
 * pass through Mesh_Internal_Create, which ties the native mesh to its script object, before the
 * other calls can find it.
 */
#include "Bindings/MeshBindings.h"

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Platform/ScriptRuntime/Object.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshScriptBindings.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

namespace
{
void Mesh_Internal_Create(ScriptingObjectPtr self)
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(Mesh::GetTypeStatic(), Mesh::GetTypeStatic(), 0, kMemBaseObject,
        kCreateObjectDefault));
    // The steps run in a fixed order: the mesh is reset to its starting state, tied to its script
    // object and only then awakened, so AwakeFromLoad already finds both in place.
    mesh->Reset();
    AttachManagedWrapper(self, mesh);
    mesh->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}

// Chooses the script type of one array element. It has to agree in size with what
// GetChannelElementSize reports for the same arguments, because the array is built from both.
ScriptingClassPtr ElementClass(int channel, int format, int dimension)
{
    const CoreScriptingClasses* core = GetCoreScriptingClasses();
    // Colours are told apart by format alone and ignore the dimension: format 0 gives Color, any
    // other gives Color32.
    if (channel == kVertexChannelColor)
        return format != 0 ? core->Color32 : core->Color;
    switch (dimension)
    {
        case 2: return core->Vector2;
        case 3: return core->Vector3;
        case 4: return core->Vector4;
        // A dimension outside 2 to 4 has no vector class to stand for it.
        default: return nullptr;
    }
}

System::Array* Mesh_GetAllocArrayFromChannelImpl(ScriptingObjectPtr self, int32_t channel, int32_t format, int32_t dimension)
{
    const Mesh& mesh = SelfOrRaise<Mesh>(self);
    const uint32_t elementSize = MeshScripting::GetChannelElementSize(channel, format, dimension);
    // A size of 0 means the engine has no element for this mix of channel, format and dimension,
    // and script receives null.
    if (elementSize == 0)
        return nullptr;
    dynamic_array<uint8_t> values(kMemTempAlloc);
    // The buffer holds one element per vertex and starts zeroed: 100 vertices of 12 bytes take
    // 1200 bytes. The product is computed as size_t, so a big mesh does not overflow 32 bits.
    values.resize_initialized(size_t(mesh.GetVertexCount()) * elementSize, 0);
    // Any result other than done also gives script null, so a half-filled buffer is never handed
    // out.
    if (MeshScripting::GetChannel(mesh, channel, format, dimension, values.data()) != MeshScripting::kResultDone)
        return nullptr;
    // The temporary buffer goes away on return, so the values have to be in the script array by
    // then.
    return ScriptingArrayFromValues(ElementClass(channel, format, dimension), values.data(), mesh.GetVertexCount(), elementSize);
}

void Mesh_SetArrayForChannelImpl(ScriptingObjectPtr self, int32_t channel, int32_t format, int32_t dimension,
    System::Array* values, int32_t arraySize)
{
    Mesh& mesh = SelfOrRaise<Mesh>(self);
    const MarshalledArray array(values);
    const uint32_t elementSize = MeshScripting::GetChannelElementSize(channel, format, dimension);
    // Begins as the array's own element count and is then restated in engine elements: 6 floats
    // read as 12-byte vectors count as 6 * 4 / 12 = 2. The product is taken in 64 bits and the
    // division rounds down.
    uint32_t length = array.Length();
    // The count is checked against the array in the element size the engine reads.
    if (length != 0 && elementSize != 0)
        length = uint32_t(uint64_t(length) * ScriptingArrayElementSize(values) / elementSize);
    // An empty array is passed as null with length 0. Only a bad array size raises an exception
    // here; any other result is dropped, and script is not told of it.
    if (MeshScripting::SetArrayForChannel(mesh, channel, format, dimension, length != 0 ? array.ElementAddress() : nullptr,
            length, arraySize) == MeshScripting::kResultBadArraySize)
        RaiseArgumentException("The array holds %u elements; %d were named.", length, int(arraySize));
}

bool Mesh_HasChannel(ScriptingObjectPtr self, int32_t channel)
{
    return MeshScripting::HasChannel(SelfOrRaise<Mesh>(self), channel);
}

void Mesh_PrintErrorCantAccessChannel(ScriptingObjectPtr self, int32_t channel)
{
    MeshScripting::PrintErrorCantAccessChannel(SelfOrRaise<Mesh>(self), channel);
}

System::Array* Mesh_GetIndicesImpl(ScriptingObjectPtr self, int32_t subMesh, bool applyBaseVertex)
{
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    // The result of GetIndices is not checked; whatever it left in the list is returned, down to
    // an empty array.
    MeshScripting::GetIndices(SelfOrRaise<Mesh>(self), subMesh, applyBaseVertex, indices);
    // The indices are unsigned in the engine and int in script; both are 4 bytes wide, so they
    // carry over without conversion.
    return ScriptingArrayFromValues(sr::ClassOf<int32_t>(), indices.data(), indices.size(), sizeof(uint32_t));
}

// False when the engine refused the indices (it logged why).
bool Mesh_SetIndicesImpl(ScriptingObjectPtr self, int32_t subMesh, int32_t topology, System::Array* indices,
    int32_t arraySize, bool calculateBounds, int32_t baseVertex)
{
    Mesh& mesh = SelfOrRaise<Mesh>(self);
    const MarshalledArray array(indices);
    uint32_t length = array.Length();
    // The length is restated in 4-byte indices, so an array of six 2-byte values counts as 6 * 2 /
    // 4 = 3.
    if (length != 0)
        length = uint32_t(uint64_t(length) * ScriptingArrayElementSize(indices) / sizeof(uint32_t));
    const MeshScripting::Result result = MeshScripting::SetIndices(mesh, subMesh, topology,
        length != 0 ? static_cast<const uint32_t*>(array.ElementAddress()) : nullptr, length, arraySize, calculateBounds,
        baseVertex);
    // A count that does not fit the array raises an exception, while every other refusal is
    // reported through the return value.
    if (result == MeshScripting::kResultBadArraySize)
        RaiseArgumentException("The array holds %u indices; %d were named.", length, int(arraySize));
    return result == MeshScripting::kResultDone;
}

bool Mesh_get_canAccess(ScriptingObjectPtr self)
{
    return SelfOrRaise<Mesh>(self).CanAccessFromScript();
}

int32_t Mesh_get_subMeshCount(ScriptingObjectPtr self)
{
    return SelfOrRaise<Mesh>(self).GetSubMeshCount();
}

void Mesh_get_bounds_Injected(ScriptingObjectPtr self, AABB* result)
{
    *result = SelfOrRaise<Mesh>(self).GetBounds();
}

void Mesh_set_bounds_Injected(ScriptingObjectPtr self, const AABB* value)
{
    SelfOrRaise<Mesh>(self).SetBounds(*value);
}

void Mesh_ClearImpl(ScriptingObjectPtr self, bool keepVertexLayout)
{
    SelfOrRaise<Mesh>(self).Clear(keepVertexLayout);
}

void Mesh_RecalculateBoundsImpl(ScriptingObjectPtr self)
{
    SelfOrRaise<Mesh>(self).RecalculateBounds();
}

void Mesh_MarkDynamicImpl(ScriptingObjectPtr self)
{
    SelfOrRaise<Mesh>(self).MarkDynamic();
}

void MeshFilter_set_sharedMesh(ScriptingObjectPtr self, ScriptingObjectPtr mesh)
{
    // The shared mesh is passed on as an instance ID, whereas MeshFilter_set_mesh below resolves
    // its argument to a native mesh.
    SelfOrRaise<MeshFilter>(self).SetSharedMesh(InstanceIDOfArgument(mesh));
}

ScriptingObjectPtr MeshFilter_get_mesh(ScriptingObjectPtr self)
{
    Mesh* mesh = SelfOrRaise<MeshFilter>(self).GetInstantiatedMeshFromScript();
    // When the filter has no mesh to give, script gets null and no wrapper is looked up.
    return mesh != nullptr ? ScriptingWrapperFor(mesh) : nullptr;
}

void MeshFilter_set_mesh(ScriptingObjectPtr self, ScriptingObjectPtr mesh)
{
    // The mesh argument may resolve to null and is passed on as such; only a filter that can't be
    // resolved raises.
    SelfOrRaise<MeshFilter>(self).SetInstantiatedMesh(NativeOrNull<Mesh>(mesh));
}
}

// Kept apart from the Mesh group, so each class can be registered without the other.
void RegisterBindings_SedgeEngine_MeshFilter()
{
    AddInternalCall("SedgeEngine.MeshFilter::set_sharedMesh", &MeshFilter_set_sharedMesh);
    AddInternalCall("SedgeEngine.MeshFilter::get_mesh", &MeshFilter_get_mesh);
    AddInternalCall("SedgeEngine.MeshFilter::set_mesh", &MeshFilter_set_mesh);
}

void RegisterBindings_SedgeEngine_Mesh()
{
    // Each string names the script class and method the function answers for, so renaming either
    // side means changing it here too.
    AddInternalCall("SedgeEngine.Mesh::Internal_Create", &Mesh_Internal_Create);
    AddInternalCall("SedgeEngine.Mesh::GetAllocArrayFromChannelImpl", &Mesh_GetAllocArrayFromChannelImpl);
    AddInternalCall("SedgeEngine.Mesh::SetArrayForChannelImpl", &Mesh_SetArrayForChannelImpl);
    AddInternalCall("SedgeEngine.Mesh::HasChannel", &Mesh_HasChannel);
    AddInternalCall("SedgeEngine.Mesh::PrintErrorCantAccessChannel", &Mesh_PrintErrorCantAccessChannel);
    AddInternalCall("SedgeEngine.Mesh::GetIndicesImpl", &Mesh_GetIndicesImpl);
    AddInternalCall("SedgeEngine.Mesh::SetIndicesImpl", &Mesh_SetIndicesImpl);
    AddInternalCall("SedgeEngine.Mesh::get_canAccess", &Mesh_get_canAccess);
    AddInternalCall("SedgeEngine.Mesh::get_subMeshCount", &Mesh_get_subMeshCount);
    AddInternalCall("SedgeEngine.Mesh::get_bounds_Injected", &Mesh_get_bounds_Injected);
    AddInternalCall("SedgeEngine.Mesh::set_bounds_Injected", &Mesh_set_bounds_Injected);
    AddInternalCall("SedgeEngine.Mesh::ClearImpl", &Mesh_ClearImpl);
    AddInternalCall("SedgeEngine.Mesh::RecalculateBoundsImpl", &Mesh_RecalculateBoundsImpl);
    AddInternalCall("SedgeEngine.Mesh::MarkDynamicImpl", &Mesh_MarkDynamicImpl);
}
