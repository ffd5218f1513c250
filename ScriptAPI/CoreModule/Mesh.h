/*
 * Declares the script view of a mesh and the templates that turn typed vertex data into untyped
 * engine calls. A property or list method picks a channel, the short template overloads add the
 * float format and default dimension, and the full overloads pass array and count to the private
 * checked functions. Reads take the same path back and cast the result to the requested element
 * type. Keeping the checks in non-template functions means one copy serves all element types.
 */
#pragma once
// SedgeEngine.Mesh: vertex channels, index lists per submesh and bounds of an
// engine mesh, checked for readability before every data access (errors are
// logged, never raised); SedgeEngine.MeshFilter and MeshRenderer.
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/LowLevel.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
namespace Rendering
{
// SedgeEngine.Rendering.VertexAttribute: 0 position ... 4-11 uv sets 0-7, 12-13 blend data.
enum VertexAttribute : int32_t
{
    // These values go to the engine as plain integers, so they must stay equal to its numbering.
    kPosition = 0,
    kNormal = 1,
    kTangent = 2,
    kColor = 3,
    kTexCoord0 = 4,
};
}

struct Mesh : Object
{
    // SedgeEngine.Mesh/InternalVertexChannelType.
    static constexpr int32_t kFloat = 0;
    // Goes with four components per vertex for Color32 data; the other typed accessors here use
    // the float format.
    static constexpr int32_t kColor32 = 2;

    // Wrapper of an existing engine mesh.
    Mesh() {}
    // A new empty engine mesh.
    explicit Mesh(ScriptConstruct);

    template<class T>
    using List = System::Collections::Generic::List<T>;

    bool get_canAccess();
    int32_t get_subMeshCount();
    Bounds get_bounds();
    void set_bounds(Bounds value);
    bool HasChannel(int32_t channel);
    void PrintErrorCantAccessChannel(int32_t channel);

    // Each typed accessor must pair its element type with a matching format and dimension, here
    // Vector3 with three floats. The cast in GetAllocArrayFromChannel does not verify the pairing.
    sr::Array<Vector3>* get_vertices() { return GetAllocArrayFromChannel<Vector3>(Rendering::kPosition); }
    void set_vertices(sr::Array<Vector3>* value) { SetArrayForChannel(Rendering::kPosition, value); }
    sr::Array<Vector3>* get_normals() { return GetAllocArrayFromChannel<Vector3>(Rendering::kNormal); }
    void set_normals(sr::Array<Vector3>* value) { SetArrayForChannel(Rendering::kNormal, value); }
    sr::Array<Vector4>* get_tangents() { return GetAllocArrayFromChannel<Vector4>(Rendering::kTangent); }
    void set_tangents(sr::Array<Vector4>* value) { SetArrayForChannel(Rendering::kTangent, value); }
    sr::Array<Vector2>* get_uv() { return GetAllocArrayFromChannel<Vector2>(GetUVChannel(0)); }
    void set_uv(sr::Array<Vector2>* value) { SetArrayForChannel(GetUVChannel(0), value); }
    sr::Array<Vector2>* get_uv2() { return GetAllocArrayFromChannel<Vector2>(GetUVChannel(1)); }
    void set_uv2(sr::Array<Vector2>* value) { SetArrayForChannel(GetUVChannel(1), value); }
    sr::Array<Vector2>* get_uv3() { return GetAllocArrayFromChannel<Vector2>(GetUVChannel(2)); }
    sr::Array<Vector2>* get_uv4() { return GetAllocArrayFromChannel<Vector2>(GetUVChannel(3)); }
    // Spells out format and dimension because the short overload would request four floats per
    // vertex instead of Color32.
    sr::Array<Color32>* get_colors32() { return GetAllocArrayFromChannel<Color32>(Rendering::kColor, kColor32, 4); }
    void set_colors32(sr::Array<Color32>* value) { SetArrayForChannel(Rendering::kColor, kColor32, 4, value); }

    void SetVertices(List<Vector3>* inVertices) { SetChannelFromList(Rendering::kPosition, inVertices); }
    void SetNormals(List<Vector3>* inNormals) { SetChannelFromList(Rendering::kNormal, inNormals); }
    void SetTangents(List<Vector4>* inTangents) { SetChannelFromList(Rendering::kTangent, inTangents); }
    void SetColors(List<Color32>* inColors) { SetChannelFromList(Rendering::kColor, kColor32, 4, inColors); }
    // The first argument is a uv set from 0 to 7, not a vertex channel: 1 selects channel 5. Other
    // values log an error and leave the mesh unchanged.
    void SetUVs(int32_t channel, List<Vector2>* uvs) { SetUVChannelFromList(channel, 2, uvs); }

    void set_triangles(sr::Array<int32_t>* value);
    sr::Array<int32_t>* GetTriangles(int32_t submesh, bool applyBaseVertex = true);
    void SetTriangles(List<int32_t>* triangles, int32_t submesh, bool calculateBounds = true, int32_t baseVertex = 0);
    // Indices of one submesh with their topology (a MeshTopology value); the engine
    // logs and keeps the old ones when they do not fit the topology or the vertices.
    void SetIndices(sr::Array<int32_t>* indices, int32_t topology, int32_t submesh, bool calculateBounds = true,
        int32_t baseVertex = 0);
    // Passes true for keepVertexLayout, so scripts calling this have no way to ask for the other
    // mode.
    void Clear() { ClearImpl(true); }
    void RecalculateBounds();
    void MarkDynamic();

    // The channel helpers the typed members end in.
    static int32_t DefaultDimensionForChannel(int32_t channel);
    static int32_t GetUVChannel(int32_t uvIndex);
    // Passes the address of EmptyArray for the same T, so that a refused read still returns an
    // array of the type the cast expects.
    template<class T>
    sr::Array<T>* GetAllocArrayFromChannel(int32_t channel, int32_t format, int32_t dimension)
    {
        return static_cast<sr::Array<T>*>(GetAllocArrayFromChannelChecked(channel, format, dimension, &EmptyArray<T>));
    }
    // The default dimension raises for a channel outside position, normal, tangent, color and uv,
    // and it does so before readability is tested.
    template<class T>
    sr::Array<T>* GetAllocArrayFromChannel(int32_t channel)
    {
        return GetAllocArrayFromChannel<T>(channel, kFloat, DefaultDimensionForChannel(channel));
    }
    // Full form used by the array setters. The length is read here, where the array is still
    // typed, and then both go to the untyped writer.
    template<class T>
    void SetArrayForChannel(int32_t channel, int32_t format, int32_t dimension, sr::Array<T>* values)
    {
        SetSizedArrayForChannel(channel, format, dimension, values, NoAllocHelpers::LengthOrZero(values));
    }
    template<class T>
    void SetArrayForChannel(int32_t channel, sr::Array<T>* values)
    {
        SetArrayForChannel(channel, kFloat, DefaultDimensionForChannel(channel), values);
    }
    // List counterpart of SetArrayForChannel: it sends the list's array with the list's own count,
    // so the array's length is not what decides how many values are used.
    template<class T>
    void SetChannelFromList(int32_t channel, int32_t format, int32_t dimension, List<T>* values)
    {
        System::Array* items = NoAllocHelpers::ExtractArrayFromList(values);
        SetSizedArrayForChannel(channel, format, dimension, items, NoAllocHelpers::CountOrZero(values));
    }
    template<class T>
    void SetChannelFromList(int32_t channel, List<T>* values)
    {
        SetChannelFromList(channel, kFloat, DefaultDimensionForChannel(channel), values);
    }
    template<class T>
    void SetUVChannelFromList(int32_t uvIndex, int32_t dimension, List<T>* values)
    {
        // The unsigned cast rejects negative indices together with those from 8 up. Testing here
        // also keeps GetUVChannel below from raising, so a bad index ends in a log entry.
        if (static_cast<uint32_t>(uvIndex) >= 8)
        {
            LogBadUVIndex();
            return;
        }
        SetChannelFromList(GetUVChannel(uvIndex), kFloat, dimension, values);
    }

private:
    // Converts to the untyped array pointer so that instances for different element types share
    // one function pointer type.
    template<class T>
    static System::Array* EmptyArray() { return sr::Array<T>::New(0); }
    // The last parameter is called only when the mesh is unreadable or lacks the channel, so a
    // successful read allocates no spare empty array.
    System::Array* GetAllocArrayFromChannelChecked(int32_t channel, int32_t format, int32_t dimension,
        System::Array* (*empty)());
    void SetSizedArrayForChannel(int32_t channel, int32_t format, int32_t dimension, System::Array* values, int32_t count);
    bool CheckCanAccessSubmesh(int32_t submesh, bool errorAboutTriangles);
    void LogCantAccessIndices();
    static void LogBadUVIndex();
    void ClearImpl(bool keepVertexLayout);
};

// Its three accessors forward straight to the engine with no check on this side.
struct MeshFilter : Component
{
    void set_sharedMesh(Mesh* value);
    Mesh* get_mesh();
    void set_mesh(Mesh* value);
    // Looked up by name so that the class stays in the build.
    void DontStripMeshFilter() {}
};

struct MeshRenderer : Renderer
{
    void DontStripMeshRenderer() {}
};

void RegisterMesh(sr::Image* image);
}
