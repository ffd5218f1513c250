#pragma once
// A graphic's geometry as parallel vertex streams and a triangle list, copied
// into an engine mesh at the end; and the mesh effects that rewrite it (a
// shadow, an outline of four shadows, positions copied into the second UV).
#include "Packages/UI/EventSystem/EventSystem.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Mesh.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace SedgeEngine::UI
{
template<class T>
using Stream = System::Collections::Generic::List<T>;

struct VertexHelper : System::Object
{
    Stream<Vector3>* m_PositionStream;
    Stream<Color32>* m_ColourStream;
    Stream<Vector2>* m_Uv0Stream;
    Stream<Vector2>* m_Uv1Stream;
    Stream<Vector2>* m_Uv2Stream;
    Stream<Vector2>* m_Uv3Stream;
    Stream<Vector3>* m_NormalStream;
    Stream<Vector4>* m_TangentStream;
    Stream<int32_t>* m_IndexStream;
    bool m_StreamsReady;

    static constexpr Vector3 kFlatNormal {0, 0, -1};
    static constexpr Vector4 kFlatTangent {1, 0, 0, -1};
    // Meshes take at most this many vertices.
    static constexpr int32_t kMaxVertices = 64999;

    VertexHelper() {}
    explicit VertexHelper(Mesh* mesh);

    void ReleaseStreams();
    void Dispose() { ReleaseStreams(); }
    void ClearStreams();
    int32_t get_vertexCount() { return m_StreamsReady ? m_PositionStream->get_Count() : 0; }
    int32_t get_indexCount() { return m_StreamsReady ? m_IndexStream->get_Count() : 0; }
    void ReadVertex(UIVertex& vertex, int32_t i);
    void WriteVertex(UIVertex vertex, int32_t i);
    void PushVertex(Vector3 position, Color32 colour, Vector2 uv0, Vector2 uv1, Vector2 uv2, Vector2 uv3, Vector3 normal,
        Vector4 tangent);
    void PushVertex(Vector3 position, Color32 colour, Vector2 uv0, Vector2 uv1, Vector3 normal, Vector4 tangent)
    {
        PushVertex(position, colour, uv0, uv1, Vector2 {0, 0}, Vector2 {0, 0}, normal, tangent);
    }
    void PushVertex(Vector3 position, Color32 colour, Vector2 uv0)
    {
        PushVertex(position, colour, uv0, Vector2 {0, 0}, kFlatNormal, kFlatTangent);
    }
    void PushVertex(UIVertex v) { PushVertex(v.position, v.color, v.uv0, v.uv1, v.uv2, v.uv3, v.normal, v.tangent); }
    void PushTriangle(int32_t i0, int32_t i1, int32_t i2);
    void PushQuad(sr::Array<UIVertex>* vertices);
    // One vertex per index, in index order.
    void ReadTriangleList(Stream<UIVertex>* list);
    // The vertices in order, indexed 0 .. n-1.
    void SetTriangleList(Stream<UIVertex>* vertices);
    void SetVertexStream(Stream<UIVertex>* vertices, Stream<int32_t>* indices);
    // Over 64,999 vertices raises the argument error with the mesh left empty.
    void CopyToMesh(Mesh* mesh);

private:
    void TakeStreams();
};

struct IMeshModifier
{
    virtual ~IMeshModifier() = default;
    virtual void ModifyMesh(Mesh* mesh) = 0;
    virtual void ModifyMesh(VertexHelper* helper) = 0;
};

struct Graphic;

struct BaseMeshEffect : EventSystems::UIComponentBase, IMeshModifier
{
    Graphic* m_EffectGraphic;

    // The graphic on this object, looked up again once the cached one is gone.
    Graphic* get_effectGraphic();
    void OnEnable() override { MarkGraphicDirty(); }
    void OnDisable() override { MarkGraphicDirty(); }
    void OnDidApplyAnimationProperties() override { MarkGraphicDirty(); }
    using IMeshModifier::ModifyMesh;
    // Runs the helper form over a helper made from the mesh and copies it back.
    void ModifyMesh(Mesh* mesh) override;

protected:
    void MarkGraphicDirty();
};

struct Shadow : BaseMeshEffect
{
    Color m_ShadowColor;
    Vector2 m_ShadowOffset;
    bool m_MultiplyGraphicAlpha;

    Shadow();
    Color get_shadowColor() { return m_ShadowColor; }
    void set_shadowColor(Color value)
    {
        m_ShadowColor = value;
        MarkGraphicDirty();
    }
    Vector2 get_shadowOffset() { return m_ShadowOffset; }
    // Each component is clamped to -600 .. 600.
    void set_shadowOffset(Vector2 value);
    bool get_multiplyGraphicAlpha() { return m_MultiplyGraphicAlpha; }
    void set_multiplyGraphicAlpha(bool value)
    {
        m_MultiplyGraphicAlpha = value;
        MarkGraphicDirty();
    }
    // Shadows of [start, end) stay there; unchanged copies go after the list's end.
    void AppendShadowCopies(Stream<UIVertex>* vertices, Color32 colour, int32_t start, int32_t end, float dx, float dy);
    using BaseMeshEffect::ModifyMesh;
    void ModifyMesh(VertexHelper* helper) override;
};

struct Outline : Shadow
{
    using Shadow::ModifyMesh;
    void ModifyMesh(VertexHelper* helper) override;
};

struct PositionAsUV1 : BaseMeshEffect
{
    using BaseMeshEffect::ModifyMesh;
    void ModifyMesh(VertexHelper* helper) override;
};

void RegisterVertexHelper(sr::Image* image);
}  // namespace SedgeEngine::UI
