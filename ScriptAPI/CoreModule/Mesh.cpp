/*
 * Carries mesh operations from scripts to the engine and guards them with readability and submesh
 * checks. Typed accessors arrive here as untyped arrays with a channel, format, dimension and
 * count, and pass through one checked reader or one checked writer. Index operations share
 * CheckCanAccessSubmesh, except the whole-mesh triangle setter, which tests readability alone. A
 * failed check logs an error and returns an empty array or leaves the mesh alone; only MarkDynamic
 * stays silent. The end of the code registers the mesh, filter and renderer classes with the
 * script runtime.
 */
#include "ScriptAPI/CoreModule/Mesh.h"

#include <string>

#include "ScriptAPI/CoreModule/Debug.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
// Adjacent string literals join, so each use yields the full engine name with the class prefix.
// The macro is dropped after the mesh calls; the MeshFilter names below are spelled out.
#define SEDGE_MESH_CALL(name) "SedgeEngine.Mesh::" name
sr::InternalCall<void (*)(Self)> s_Create(SEDGE_MESH_CALL("Internal_Create(SedgeEngine.Mesh)"));
sr::InternalCall<System::Array* (*)(Self, int32_t, bool)> s_GetIndices(
    SEDGE_MESH_CALL("GetIndicesImpl(System.Int32,System.Boolean)"));
// Arguments after the mesh are submesh, topology, index array, index count, whether to recalculate
// bounds, and base vertex. The two flags and integers convert into each other silently, so the
// order matters at every call.
sr::InternalCall<bool (*)(Self, int32_t, int32_t, System::Array*, int32_t, bool, int32_t)> s_SetIndices(SEDGE_MESH_CALL(
    "SetIndicesImpl(System.Int32,SedgeEngine.MeshTopology,System.Array,System.Int32,System.Boolean,System.Int32)"));
sr::InternalCall<void (*)(Self, int32_t)> s_PrintErrorCantAccessChannel(
    SEDGE_MESH_CALL("PrintErrorCantAccessChannel(SedgeEngine.Rendering.VertexAttribute)"));
sr::InternalCall<bool (*)(Self, int32_t)> s_HasChannel(SEDGE_MESH_CALL("HasChannel(SedgeEngine.Rendering.VertexAttribute)"));
sr::InternalCall<void (*)(Self, int32_t, int32_t, int32_t, System::Array*, int32_t)> s_SetArrayForChannel(SEDGE_MESH_CALL(
    "SetArrayForChannelImpl(SedgeEngine.Rendering.VertexAttribute,SedgeEngine.Mesh/InternalVertexChannelType,"
    "System.Int32,System.Array,System.Int32)"));
sr::InternalCall<System::Array* (*)(Self, int32_t, int32_t, int32_t)> s_GetAllocArrayFromChannel(SEDGE_MESH_CALL(
    "GetAllocArrayFromChannelImpl(SedgeEngine.Rendering.VertexAttribute,SedgeEngine.Mesh/InternalVertexChannelType,"
    "System.Int32)"));
sr::InternalCall<bool (*)(Self)> s_CanAccess(SEDGE_MESH_CALL("get_canAccess()"));
sr::InternalCall<int32_t (*)(Self)> s_SubMeshCount(SEDGE_MESH_CALL("get_subMeshCount()"));
sr::InternalCall<void (*)(Self, Bounds*)> s_GetBounds(SEDGE_MESH_CALL("get_bounds_Injected(SedgeEngine.Bounds&)"));
sr::InternalCall<void (*)(Self, const Bounds*)> s_SetBounds(SEDGE_MESH_CALL("set_bounds_Injected(SedgeEngine.Bounds&)"));
sr::InternalCall<void (*)(Self, bool)> s_Clear(SEDGE_MESH_CALL("ClearImpl(System.Boolean)"));
sr::InternalCall<void (*)(Self)> s_RecalculateBounds(SEDGE_MESH_CALL("RecalculateBoundsImpl()"));
sr::InternalCall<void (*)(Self)> s_MarkDynamic(SEDGE_MESH_CALL("MarkDynamicImpl()"));
#undef SEDGE_MESH_CALL
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_SetSharedMesh("SedgeEngine.MeshFilter::set_sharedMesh(SedgeEngine.Mesh)");
sr::InternalCall<ScriptObjectPtr (*)(Self)> s_GetMesh("SedgeEngine.MeshFilter::get_mesh()");
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_SetMesh("SedgeEngine.MeshFilter::set_mesh(SedgeEngine.Mesh)");

// The topology value handed to the engine for plain triangle lists.
constexpr int32_t kTriangles = 0;

// The format must contain one %s: without it find returns npos and replace throws
// std::out_of_range. Only the first %s is filled in.
void LogMeshError(const char* format, Object* mesh, Object* context = nullptr)
{
    // A mesh that converts to false gets an empty name, so get_name is not called on it.
    const std::string name = Object::op_Implicit(mesh) ? sr::ToUtf8(mesh->get_name()) : std::string();
    std::string text = format;
    text.replace(text.find("%s"), 2, name);
    if (context != nullptr)
        Debug::LogError(sr::Str(text.c_str()), context);
    else
        Debug::LogError(sr::Str(text.c_str()));
}
}

// The engine mesh is created for this wrapper during construction; the default constructor makes
// no such call.
Mesh::Mesh(ScriptConstruct) { s_Create()(this); }

bool Mesh::get_canAccess() { return s_CanAccess()(this); }
int32_t Mesh::get_subMeshCount() { return s_SubMeshCount()(this); }
bool Mesh::HasChannel(int32_t channel) { return s_HasChannel()(this, channel); }
void Mesh::PrintErrorCantAccessChannel(int32_t channel) { s_PrintErrorCantAccessChannel()(this, channel); }
void Mesh::ClearImpl(bool keepVertexLayout) { s_Clear()(this, keepVertexLayout); }

Bounds Mesh::get_bounds()
{
    Bounds bounds{};
    s_GetBounds()(this, &bounds);
    return bounds;
}

void Mesh::set_bounds(Bounds value) { s_SetBounds()(this, &value); }

// Number of components per vertex for channels set without an explicit dimension: 3 for positions
// and normals, 2 for uv sets, 4 for tangents and colors. Any other channel, such as 12 or 13,
// raises instead of logging.
int32_t Mesh::DefaultDimensionForChannel(int32_t channel)
{
    if (channel == Rendering::kPosition || channel == Rendering::kNormal)
        return 3;
    // Eight uv sets are consecutive, so channels 4 to 11 match.
    if (channel >= Rendering::kTexCoord0 && channel <= Rendering::kTexCoord0 + 7)
        return 2;
    if (channel == Rendering::kTangent || channel == Rendering::kColor)
        return 4;
    sr::Raise<System::ArgumentException>("DefaultDimensionForChannel called for bad channel", "channel");
}

// Maps a uv set to its vertex channel: 0 gives 4 and 7 gives 11. An index outside 0 to 7 raises,
// so callers that prefer a logged error must test the range first, as SetUVChannelFromList does.
int32_t Mesh::GetUVChannel(int32_t uvIndex)
{
    if (uvIndex < 0 || uvIndex > 7)
        sr::Raise<System::ArgumentException>("GetUVChannel called for bad uvIndex", "uvIndex");
    return Rendering::kTexCoord0 + uvIndex;
}

// Non-template core of the typed getters. It does not know the element type, so the caller
// supplies a function that makes an empty array of the right one; script code then gets an empty
// array, not null, on both early exits.
System::Array* Mesh::GetAllocArrayFromChannelChecked(int32_t channel, int32_t format, int32_t dimension,
    System::Array* (*empty)())
{
    if (!get_canAccess())
    {
        PrintErrorCantAccessChannel(channel);
        return empty();
    }
    // A readable mesh without this channel is a normal case and yields an empty array with no
    // error logged.
    if (!HasChannel(channel))
        return empty();
    return s_GetAllocArrayFromChannel()(this, channel, format, dimension);
}

// Common end of the array and list setters. The count travels apart from the array, because the
// two kinds of caller determine it differently: LengthOrZero for arrays, CountOrZero for lists.
void Mesh::SetSizedArrayForChannel(int32_t channel, int32_t format, int32_t dimension, System::Array* values,
    int32_t count)
{
    if (get_canAccess())
        s_SetArrayForChannel()(this, channel, format, dimension, values, count);
    else
        PrintErrorCantAccessChannel(channel);
}

void Mesh::LogBadUVIndex()
{
    Debug::LogError(sr::Str("The uv index is invalid. Must be in the range 0 to 7."));
}

void Mesh::LogCantAccessIndices()
{
    LogMeshError("Not allowed to access triangles/indices on mesh '%s' (isReadable is false; Read/Write must be enabled "
                 "in import settings)",
        this);
}

// Readability is tested first, so an unreadable mesh logs that cause and the submesh count is not
// queried. With two submeshes, 0 and 1 pass while -1 and 2 log an error. The flag only chooses the
// word used in the message.
bool Mesh::CheckCanAccessSubmesh(int32_t submesh, bool errorAboutTriangles)
{
    if (!get_canAccess())
    {
        LogCantAccessIndices();
        return false;
    }
    if (submesh < 0 || submesh >= get_subMeshCount())
    {
        const std::string text = std::string("Failed getting ") + (errorAboutTriangles ? "triangles" : "indices") +
                                 ". Submesh index is out of bounds.";
        Debug::LogError(sr::Str(text.c_str()), this);
        return false;
    }
    return true;
}

void Mesh::set_triangles(sr::Array<int32_t>* value)
{
    if (!get_canAccess())
    {
        LogCantAccessIndices();
        return;
    }
    // Passes -1 in place of a submesh index, so the submesh range check does not apply here.
    // Bounds are recalculated and the base vertex is 0. A null array is sent with the count
    // LengthOrZero gives for it.
    s_SetIndices()(this, -1, kTriangles, value, NoAllocHelpers::LengthOrZero(value), true, 0);
}

sr::Array<int32_t>* Mesh::GetTriangles(int32_t submesh, bool applyBaseVertex)
{
    // A failed check has already logged its reason, so the caller just receives an empty array.
    if (!CheckCanAccessSubmesh(submesh, true))
        return sr::Array<int32_t>::New(0);
    return static_cast<sr::Array<int32_t>*>(s_GetIndices()(this, submesh, applyBaseVertex));
}

void Mesh::SetTriangles(List<int32_t>* triangles, int32_t submesh, bool calculateBounds, int32_t baseVertex)
{
    if (!CheckCanAccessSubmesh(submesh, true))
        return;
    // Array and count are taken from the list separately, and the engine is told how many entries
    // to use through the count, not the array's length.
    System::Array* items = NoAllocHelpers::ExtractArrayFromList(triangles);
    s_SetIndices()(this, submesh, kTriangles, items, NoAllocHelpers::CountOrZero(triangles), calculateBounds, baseVertex);
}

void Mesh::SetIndices(sr::Array<int32_t>* indices, int32_t topology, int32_t submesh, bool calculateBounds,
    int32_t baseVertex)
{
    if (!CheckCanAccessSubmesh(submesh, false))
        return;
    // Unlike the triangle setters, this one forwards the caller's topology unchanged; the value is
    // not checked here.
    s_SetIndices()(this, submesh, topology, indices, NoAllocHelpers::LengthOrZero(indices), calculateBounds, baseVertex);
}

void Mesh::RecalculateBounds()
{
    if (get_canAccess())
        s_RecalculateBounds()(this);
    else
        LogMeshError("Not allowed to call RecalculateBounds() on mesh '%s'", this);
}

void Mesh::MarkDynamic()
{
    // An unreadable mesh is skipped without a log entry, unlike in RecalculateBounds.
    if (get_canAccess())
        s_MarkDynamic()(this);
}

void MeshFilter::set_sharedMesh(Mesh* value) { s_SetSharedMesh()(this, value); }
// The engine returns a plain script object pointer; the static cast performs no type check.
Mesh* MeshFilter::get_mesh() { return static_cast<Mesh*>(s_GetMesh()(this)); }
void MeshFilter::set_mesh(Mesh* value) { s_SetMesh()(this, value); }

void RegisterMesh(sr::Image* image)
{
    using M = Mesh;
    // The quoted names are what scripts bind to, so renaming a C++ method must leave them
    // unchanged. The braces list parameter names in order.
    sr::DefineClass<M, Object>(image, "SedgeEngine", "Mesh")
        .Method<&M::get_canAccess>("get_canAccess")
        .Method<&M::get_subMeshCount>("get_subMeshCount")
        .Method<&M::get_bounds>("get_bounds")
        .Method<&M::set_bounds>("set_bounds", {"value"})
        .Method<&M::HasChannel>("HasChannel", {"ch"})
        .Method<&M::get_vertices>("get_vertices")
        .Method<&M::set_vertices>("set_vertices", {"value"})
        .Method<&M::get_normals>("get_normals")
        .Method<&M::set_normals>("set_normals", {"value"})
        .Method<&M::get_tangents>("get_tangents")
        .Method<&M::set_tangents>("set_tangents", {"value"})
        .Method<&M::get_uv>("get_uv")
        .Method<&M::set_uv>("set_uv", {"value"})
        .Method<&M::get_uv2>("get_uv2")
        .Method<&M::set_uv2>("set_uv2", {"value"})
        .Method<&M::get_uv3>("get_uv3")
        .Method<&M::get_uv4>("get_uv4")
        .Method<&M::get_colors32>("get_colors32")
        .Method<&M::set_colors32>("set_colors32", {"value"})
        .Method<&M::SetVertices>("SetVertices", {"inVertices"})
        .Method<&M::SetNormals>("SetNormals", {"inNormals"})
        .Method<&M::SetTangents>("SetTangents", {"inTangents"})
        .Method<&M::SetColors>("SetColors", {"inColors"})
        .Method<&M::SetUVs>("SetUVs", {"channel", "uvs"})
        .Method<&M::set_triangles>("set_triangles", {"value"})
        .Method<&M::GetTriangles>("GetTriangles", {"submesh", "applyBaseVertex"})
        .Method<&M::SetTriangles>("SetTriangles", {"triangles", "submesh", "calculateBounds", "baseVertex"})
        .Method<&M::SetIndices>("SetIndices", {"indices", "topology", "submesh", "calculateBounds", "baseVertex"})
        .Method<&M::Clear>("Clear")
        .Method<&M::RecalculateBounds>("RecalculateBounds")
        .Method<&M::MarkDynamic>("MarkDynamic");
    using F = MeshFilter;
    // The base class is given as the second template argument and must match the C++ inheritance.
    sr::DefineClass<F, Component>(image, "SedgeEngine", "MeshFilter")
        .Method<&F::set_sharedMesh>("set_sharedMesh", {"value"})
        .Method<&F::get_mesh>("get_mesh")
        .Method<&F::set_mesh>("set_mesh", {"value"})
        .Method<&F::DontStripMeshFilter>("DontStripMeshFilter");
    sr::DefineClass<MeshRenderer, Renderer>(image, "SedgeEngine", "MeshRenderer")
        .Method<&MeshRenderer::DontStripMeshRenderer>("DontStripMeshRenderer");
}
}
