/*
 * Gathers interface geometry in eight vertex streams and one index stream, lets effects rework it,
 * and writes the result to a mesh. The streams are created on first use, and a flag records
 * whether they exist. Vertices come in from a mesh, one by one, as quads or as whole lists, and
 * CopyToMesh is the way out to a mesh. The shadow effects flatten the helper into a pooled list,
 * grow that list, clear the helper and load it again, while the UV effect edits vertices in place.
 * An effect handed a bare mesh wraps it in a temporary helper first.
 */
#include "Packages/UI/Core/VertexHelper.h"

#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Utility/RecyclePool.h"

#include <algorithm>

namespace SedgeEngine::UI
{
namespace
{
using Obj = System::Object*;
// The canvas renderer's stream functions: vertex lists to and from channel lists.
sr::InternalCall<void (*)(Obj, Obj, Obj, Obj, Obj, Obj, Obj, Obj, Obj)> s_SplitStreams(
    "SedgeEngine.CanvasRenderer::SplitUIVertexStreamsInternal");
sr::InternalCall<void (*)(Obj, Obj)> s_SplitIndices("SedgeEngine.CanvasRenderer::SplitIndicesStreamsInternal");
// All arguments are plain object pointers, so two swapped streams would still compile. The calls
// pass the vertex list first, then positions, colours, the four UV sets, normals, tangents and,
// here, the indices.
sr::InternalCall<void (*)(Obj, Obj, Obj, Obj, Obj, Obj, Obj, Obj, Obj, Obj)> s_BuildStream(
    "SedgeEngine.CanvasRenderer::CreateUIVertexStreamInternal");

// Replaces the list's content; a null array leaves the list empty.
template<class T>
void FillFromArray(Stream<T>* list, sr::Array<T>* values)
{
    list->Clear();
    if (values != nullptr)
        for (int32_t i = 0; i < values->get_Length(); ++i)
            list->Add((*values)[i]);
}
}  // namespace

void VertexHelper::TakeStreams()
{
    // Without this early return, each later call would swap filled streams for empty ones.
    if (m_StreamsReady)
        return;
    m_PositionStream = sr::New<Stream<Vector3>>();
    m_ColourStream = sr::New<Stream<Color32>>();
    m_Uv0Stream = sr::New<Stream<Vector2>>();
    m_Uv1Stream = sr::New<Stream<Vector2>>();
    m_Uv2Stream = sr::New<Stream<Vector2>>();
    m_Uv3Stream = sr::New<Stream<Vector2>>();
    m_NormalStream = sr::New<Stream<Vector3>>();
    m_TangentStream = sr::New<Stream<Vector4>>();
    m_IndexStream = sr::New<Stream<int32_t>>();
    m_StreamsReady = true;
}

// The mesh counts its UV sets from one and the helper from zero, so uv2 lands in the uv1 stream
// and uv4 in uv3. Only the triangles of submesh 0 are read, and CopyToMesh writes back to that
// same submesh.
VertexHelper::VertexHelper(Mesh* mesh)
{
    TakeStreams();
    FillFromArray(m_PositionStream, mesh->get_vertices());
    FillFromArray(m_ColourStream, mesh->get_colors32());
    FillFromArray(m_Uv0Stream, mesh->get_uv());
    FillFromArray(m_Uv1Stream, mesh->get_uv2());
    FillFromArray(m_Uv2Stream, mesh->get_uv3());
    FillFromArray(m_Uv3Stream, mesh->get_uv4());
    FillFromArray(m_NormalStream, mesh->get_normals());
    FillFromArray(m_TangentStream, mesh->get_tangents());
    FillFromArray(m_IndexStream, mesh->GetTriangles(0));
}

// Drops the lists themselves, after which both counts read as 0. The helper stays usable, since
// the next access through TakeStreams starts with new, empty lists. A second call does nothing.
void VertexHelper::ReleaseStreams()
{
    if (!m_StreamsReady)
        return;
    m_PositionStream = nullptr;
    m_ColourStream = nullptr;
    m_Uv0Stream = m_Uv1Stream = m_Uv2Stream = m_Uv3Stream = nullptr;
    m_NormalStream = nullptr;
    m_TangentStream = nullptr;
    m_IndexStream = nullptr;
    m_StreamsReady = false;
}

// Empties the streams but keeps the list objects and the ready flag, so refilling needs no new
// lists.
void VertexHelper::ClearStreams()
{
    if (!m_StreamsReady)
        return;
    m_PositionStream->Clear();
    m_ColourStream->Clear();
    m_Uv0Stream->Clear();
    m_Uv1Stream->Clear();
    m_Uv2Stream->Clear();
    m_Uv3Stream->Clear();
    m_NormalStream->Clear();
    m_TangentStream->Clear();
    m_IndexStream->Clear();
}

// Index i has to exist in all eight vertex streams, not just in the positions. PushVertex keeps
// them level by adding one entry to each.
void VertexHelper::ReadVertex(UIVertex& v, int32_t i)
{
    TakeStreams();
    v.position = m_PositionStream->get_Item(i);
    v.normal = m_NormalStream->get_Item(i);
    v.tangent = m_TangentStream->get_Item(i);
    v.color = m_ColourStream->get_Item(i);
    v.uv0 = m_Uv0Stream->get_Item(i);
    v.uv1 = m_Uv1Stream->get_Item(i);
    v.uv2 = m_Uv2Stream->get_Item(i);
    v.uv3 = m_Uv3Stream->get_Item(i);
}

// Overwrites every channel of an existing vertex and never appends. To change one channel, fill
// the vertex with ReadVertex first, as PositionAsUV1 does.
void VertexHelper::WriteVertex(UIVertex v, int32_t i)
{
    TakeStreams();
    m_PositionStream->set_Item(i, v.position);
    m_ColourStream->set_Item(i, v.color);
    m_Uv0Stream->set_Item(i, v.uv0);
    m_Uv1Stream->set_Item(i, v.uv1);
    m_Uv2Stream->set_Item(i, v.uv2);
    m_Uv3Stream->set_Item(i, v.uv3);
    m_NormalStream->set_Item(i, v.normal);
    m_TangentStream->set_Item(i, v.tangent);
}

void VertexHelper::PushVertex(Vector3 position, Color32 colour, Vector2 uv0, Vector2 uv1, Vector2 uv2, Vector2 uv3,
    Vector3 normal, Vector4 tangent)
{
    TakeStreams();
    m_PositionStream->Add(position);
    m_ColourStream->Add(colour);
    m_Uv0Stream->Add(uv0);
    m_Uv1Stream->Add(uv1);
    m_Uv2Stream->Add(uv2);
    m_Uv3Stream->Add(uv3);
    m_NormalStream->Add(normal);
    m_TangentStream->Add(tangent);
}

// The indices are stored as given, with no check against the vertex count.
void VertexHelper::PushTriangle(int32_t i0, int32_t i1, int32_t i2)
{
    TakeStreams();
    m_IndexStream->Add(i0);
    m_IndexStream->Add(i1);
    m_IndexStream->Add(i2);
}

// Takes four corners in order around the quad and splits it along the diagonal from first to
// third. With 8 vertices already present, the triangles are 8, 9, 10 and 10, 11, 8. The overload
// used here sets uv2 and uv3 to zero, whatever the array holds in them.
void VertexHelper::PushQuad(sr::Array<UIVertex>* vertices)
{
    // Read before the loop, because each push raises the count.
    const int32_t start = get_vertexCount();
    for (int32_t i = 0; i < 4; ++i)
    {
        const UIVertex& v = (*vertices)[i];
        PushVertex(v.position, v.color, v.uv0, v.uv1, v.normal, v.tangent);
    }
    PushTriangle(start, start + 1, start + 2);
    PushTriangle(start + 2, start + 3, start);
}

void VertexHelper::ReadTriangleList(Stream<UIVertex>* list)
{
    if (list == nullptr)
        return;
    TakeStreams();
    s_BuildStream()(list, m_PositionStream, m_ColourStream, m_Uv0Stream, m_Uv1Stream, m_Uv2Stream, m_Uv3Stream,
        m_NormalStream, m_TangentStream, m_IndexStream);
}

void VertexHelper::SetTriangleList(Stream<UIVertex>* vertices)
{
    if (vertices == nullptr)
        return;
    TakeStreams();
    s_SplitStreams()(vertices, m_PositionStream, m_ColourStream, m_Uv0Stream, m_Uv1Stream, m_Uv2Stream, m_Uv3Stream,
        m_NormalStream, m_TangentStream);
    s_SplitIndices()(vertices, m_IndexStream);
}

// Either argument may be null, which skips that half. Indices are appended after those already
// held and are not shifted, so they must already count from the helper's first vertex.
void VertexHelper::SetVertexStream(Stream<UIVertex>* vertices, Stream<int32_t>* indices)
{
    TakeStreams();
    if (vertices != nullptr)
        s_SplitStreams()(vertices, m_PositionStream, m_ColourStream, m_Uv0Stream, m_Uv1Stream, m_Uv2Stream, m_Uv3Stream,
            m_NormalStream, m_TangentStream);
    if (indices != nullptr)
        for (int32_t i = 0; i < indices->get_Count(); ++i)
            m_IndexStream->Add(indices->get_Item(i));
}

void VertexHelper::CopyToMesh(Mesh* mesh)
{
    TakeStreams();
    // Clearing comes before the size check, so a mesh that is refused does not keep its old
    // geometry.
    mesh->Clear();
    if (m_PositionStream->get_Count() > kMaxVertices)
        sr::Raise<System::ArgumentException>("Mesh can not have more than 65000 vertices");
    mesh->SetVertices(m_PositionStream);
    mesh->SetColors(m_ColourStream);
    mesh->SetUVs(0, m_Uv0Stream);
    mesh->SetUVs(1, m_Uv1Stream);
    mesh->SetUVs(2, m_Uv2Stream);
    mesh->SetUVs(3, m_Uv3Stream);
    mesh->SetNormals(m_NormalStream);
    mesh->SetTangents(m_TangentStream);
    // Set after the vertices, because the indices refer to them.
    mesh->SetTriangles(m_IndexStream, 0);
    mesh->RecalculateBounds();
}

// --- mesh effects --------------------------------------------------------------------

Graphic* BaseMeshEffect::get_effectGraphic()
{
    if (!Object::op_Implicit(m_EffectGraphic))
        m_EffectGraphic = dynamic_cast<Graphic*>(GetComponent(sr::TypeObjectOf(sr::ClassOf<Graphic>())));
    return m_EffectGraphic;
}

// Does nothing when the object has no graphic. Otherwise the graphic's geometry is marked for
// rebuilding, which is how a changed effect setting reaches the screen.
void BaseMeshEffect::MarkGraphicDirty()
{
    if (Graphic* graphic = get_effectGraphic(); Object::op_Implicit(graphic))
        graphic->MarkGeometryDirty();
}

void BaseMeshEffect::ModifyMesh(Mesh* mesh)
{
    VertexHelper* helper = sr::New<VertexHelper>(mesh);
    try
    {
        // Dispatches to the concrete effect's override. If it throws, the copy is skipped and the
        // mesh keeps its earlier content; the streams are released on both paths.
        ModifyMesh(helper);
        helper->CopyToMesh(mesh);
    }
    catch (...)
    {
        helper->ReleaseStreams();
        throw;
    }
    helper->ReleaseStreams();
}

Shadow::Shadow()
{
    m_ShadowColor = Color {0, 0, 0, 0.5f};
    m_ShadowOffset = Vector2 {1, -1};
    m_MultiplyGraphicAlpha = true;
}

void Shadow::set_shadowOffset(Vector2 value)
{
    // Clamped before the comparison, so setting x to 700 while it is already 600, with y the same,
    // counts as no change and triggers no rebuild.
    value.x = std::clamp(value.x, -600.0f, 600.0f);
    value.y = std::clamp(value.y, -600.0f, 600.0f);
    if (Vector2::op_Equality(value, m_ShadowOffset))
        return;
    m_ShadowOffset = value;
    MarkGraphicDirty();
}

// Turns each vertex in the range into its own shadow and appends the untouched original. With 6
// vertices and the range 0 to 6, slots 0 to 5 become the shadow and 6 to 11 the graphic. Triangles
// are drawn in list order, so the earlier shadow ends up behind. The bound is fixed on entry, so
// appended vertices are not visited.
void Shadow::AppendShadowCopies(Stream<UIVertex>* vertices, Color32 colour, int32_t start, int32_t end, float dx, float dy)
{
    // Reserves room for one extra vertex per vertex in the range, so the list need not grow during
    // the loop.
    const int32_t needed = vertices->get_Count() + end - start;
    if (vertices->get_Capacity() < needed)
        vertices->set_Capacity(needed);
    for (int32_t i = start; i < end; ++i)
    {
        UIVertex v = vertices->get_Item(i);
        // The original has to be appended before the local copy is moved and recoloured.
        vertices->Add(v);
        v.position.x += dx;
        v.position.y += dy;
        uint8_t alpha = colour.a;
        // Slot i still holds the original colour here, as it is overwritten only below. A shadow
        // alpha of 128 over a vertex alpha of 128 gives 16384 / 255, cut to 64, so a fading
        // graphic takes its shadow with it.
        if (m_MultiplyGraphicAlpha)
            alpha = uint8_t(uint32_t(colour.a) * uint32_t(vertices->get_Item(i).color.a) / 255u);
        v.color = Color32 {colour.r, colour.g, colour.b, alpha};
        vertices->set_Item(i, v);
    }
}

void Shadow::ModifyMesh(VertexHelper* helper)
{
    if (!IsOperational())
        return;
    // A pooled list: effects run for every rebuilt graphic of every frame.
    auto* list = ListRecycler<UIVertex>::Take();
    helper->ReadTriangleList(list);
    AppendShadowCopies(list, Color32::op_Implicit(m_ShadowColor), 0, list->get_Count(), m_ShadowOffset.x, m_ShadowOffset.y);
    // The old vertices and indices are dropped before the longer list is loaded, since that list
    // already contains the originals.
    helper->ClearStreams();
    helper->SetTriangleList(list);
    ListRecycler<UIVertex>::GiveBack(list);
}

void Outline::ModifyMesh(VertexHelper* helper)
{
    if (!IsOperational())
        return;
    auto* list = ListRecycler<UIVertex>::Take();
    helper->ReadTriangleList(list);
    const int32_t n = list->get_Count();
    // Four shadows plus the graphic itself make five times the vertices, reserved once here.
    if (list->get_Capacity() < 5 * n)
        list->set_Capacity(5 * n);
    const Color32 c = Color32::op_Implicit(m_ShadowColor);
    const float x = m_ShadowOffset.x, y = m_ShadowOffset.y;
    const float signs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    int32_t start = 0;
    // Each pass shadows the originals that the previous pass appended. With n = 6 the ranges are 0
    // to 6, 6 to 12, 12 to 18 and 18 to 24, which leaves the graphic in 24 to 29, last and
    // therefore on top. Starting every pass at 0 would make shadows of shadows.
    for (const auto& s : signs)
    {
        const int32_t end = list->get_Count();
        AppendShadowCopies(list, c, start, end, s[0] * x, s[1] * y);
        start = end;
    }
    helper->ClearStreams();
    helper->SetTriangleList(list);
    ListRecycler<UIVertex>::GiveBack(list);
}

void PositionAsUV1::ModifyMesh(VertexHelper* helper)
{
    // ReadVertex refills every channel on each turn, so nothing carries over between vertices and
    // only uv1 changes.
    UIVertex v {};
    for (int32_t i = 0; i < helper->get_vertexCount(); ++i)
    {
        helper->ReadVertex(v, i);
        v.uv1 = Vector2 {v.position.x, v.position.y};
        helper->WriteVertex(v, i);
    }
}

void RegisterVertexHelper(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    using V = VertexHelper;
    // The strings are the names given to the script runtime, and some differ from the C++ ones:
    // ClearStreams is registered as Clear, and get_vertexCount as get_currentVertCount. Renaming a
    // C++ member leaves its registered name as it was.
    sr::DefineClass<V, System::Object>(image, ns, "VertexHelper")
        .Field("m_PositionStream", &V::m_PositionStream, sr::kFieldPrivate)
        .Field("m_ColourStream", &V::m_ColourStream, sr::kFieldPrivate)
        .Field("m_Uv0Stream", &V::m_Uv0Stream, sr::kFieldPrivate)
        .Field("m_Uv1Stream", &V::m_Uv1Stream, sr::kFieldPrivate)
        .Field("m_Uv2Stream", &V::m_Uv2Stream, sr::kFieldPrivate)
        .Field("m_Uv3Stream", &V::m_Uv3Stream, sr::kFieldPrivate)
        .Field("m_NormalStream", &V::m_NormalStream, sr::kFieldPrivate)
        .Field("m_TangentStream", &V::m_TangentStream, sr::kFieldPrivate)
        .Field("m_IndexStream", &V::m_IndexStream, sr::kFieldPrivate)
        .Field("m_StreamsReady", &V::m_StreamsReady, sr::kFieldPrivate)
        .Method<&V::ClearStreams>("Clear")
        .Method<&V::get_vertexCount>("get_currentVertCount")
        .Method<&V::get_indexCount>("get_currentIndexCount")
        .Method<&V::Dispose>("Dispose");
    // Defined ahead of BaseMeshEffect, which lists it as an interface; likewise each effect class
    // below follows its base.
    sr::DefineInterface<IMeshModifier>(image, ns, "IMeshModifier");
    sr::DefineClass<BaseMeshEffect, EventSystems::UIComponentBase>(image, ns, "BaseMeshEffect")
        .Field("m_EffectGraphic", &BaseMeshEffect::m_EffectGraphic, sr::kFieldPrivate)
        .Flags(sr::kClassAbstract)
        .Interface<IMeshModifier>();
    sr::DefineClass<Shadow, BaseMeshEffect>(image, ns, "Shadow")
        .Field("m_ShadowColor", &Shadow::m_ShadowColor, sr::kFieldPrivate)
        .Field("m_ShadowOffset", &Shadow::m_ShadowOffset, sr::kFieldPrivate)
        .Field("m_MultiplyGraphicAlpha", &Shadow::m_MultiplyGraphicAlpha, sr::kFieldPrivate);
    sr::DefineClass<Outline, Shadow>(image, ns, "Outline");
    sr::DefineClass<PositionAsUV1, BaseMeshEffect>(image, ns, "PositionAsUV1");
}
}  // namespace SedgeEngine::UI
