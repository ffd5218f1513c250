#pragma once
// CanvasRenderer: one UI element's drawable state (mesh, materials, textures,
// colour, clipping, culling). Setters only record dirty bits and file the
// renderer with its canvas; the canvas update copies the changes into the
// renderer's element records, from which the batch jobs build draw calls.
#include <cstdint>

#include "Modules/UI/UIStructs.h"
#include "Modules/UI/UIVertexStreams.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

class Material;
class Mesh;
class Texture;

namespace UI
{
class Canvas;

enum CanvasRendererDirty : uint16_t
{
    kDirtyWorldBounds = 0x001,
    kDirtyTransform = 0x002,
    kDirtyLocalBounds = 0x004,
    kDirtyMaterial = 0x008,
    kDirtyClip = 0x010,
    kDirtyMesh = 0x020,
    kDirtyColor = 0x040,
    kDirtyAlpha = 0x080,
    kDirtyIndex = 0x100,
    kDirtyCull = 0x200,
    kDirtyForce = 0x400,
    kDirtyRebatch = 0x800,
};

class CanvasRenderer : public Sedge::Component
{
    DECLARE_OBJECT_CLASS(CanvasRenderer, Sedge::Component)
public:
    CanvasRenderer(MemLabelId label, ObjectCreationMode mode);
    ~CanvasRenderer() override;
    static void InitializeClass();
    static void CleanupClass();

    // The vertex-list conversions of script code. Each stream takes exactly
    // `count` elements, element k from vertex k.
    static void SplitUIVertexStreams(const UIVertex* vertices, size_t count, UIVertexStreams& out);
    // The indices 0 .. vertexCount - 1: the vertex list drawn as it stands.
    static void SplitIndicesStreams(size_t vertexCount, std::vector<int32_t>& indices);
    // Index k of `indices` builds output vertex k from element indices[k] of every
    // stream. False, writing nothing, when an index is outside any stream.
    static bool CreateUIVertexStream(const UIVertexStreamsView& streams, const int32_t* indices, size_t indexCount, UIVertex* out);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void CleanupBeforeDestroy() override;
    void WillDestroy() override;
    void Deactivate(int mode) override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void SetMesh(Mesh* mesh);
    void Clear();
    void SetColor(const Vector4f& color);
    Vector4f GetColor() const { return m_Color; }
    void SetMaterialCount(int32_t count);
    void SetPopMaterialCount(int32_t count);
    int32_t GetMaterialCount() const { return int32_t(m_Materials.size()); }
    void SetMaterial(Material* material, int32_t index);
    void SetPopMaterial(Material* material, int32_t index);
    Material* GetMaterial(int32_t index) const;
    void SetTexture(Texture* texture);
    void SetAlphaTexture(Texture* texture);
    void SetCull(bool cull);
    bool GetCull() const { return m_Cull; }
    void EnableRectClipping(const Rectf& rect);
    void DisableRectClipping();
    void SetHasPopInstruction(bool pop);
    bool GetHasPopInstruction() const { return m_HasPopInstruction; }
    int32_t GetAbsoluteDepth() const { return m_MainSlot.IsLinked() ? m_MainSlot.absoluteDepth : -1; }
    // Whether the element moved, was resized or must be synchronised since its last
    // synchronisation; transform changes still pending are taken in first.
    bool HasMoved();

    // Used by the canvas update.
    void SetCanvas(Canvas* canvas);
    Canvas* GetCanvas() const { return m_Canvas; }
    void AttachToList(CanvasElementList& list, Canvas* canvas, bool pop);
    void SyncToInstructions();
    void SetDirty(uint16_t bits);
    uint16_t GetDirtyBits() const { return m_Dirty; }
    UIRendererSlot& GetMainSlot() { return m_MainSlot; }
    UIRendererSlot& GetPopSlot() { return m_PopSlot; }
    uint32_t GetVertexContribution() const { return m_VertexContribution; }
    uint32_t GetIndexContribution() const { return m_IndexContribution; }
    // The first enabled canvas on the game object or above it, or null.
    Canvas* FindCanvas() const;
    // Re-finds the canvas after a parent change and marks the orders that change dirty.
    void UpdateCanvas();
    // Both renderer change systems at once, without the pixel-perfect message: what
    // changed since the last collection is taken in (sibling orders, then moves).
    static void ConsumeTransformChanges();
    // The renderers whose siblings changed order: their lists rebuild.
    static void ConsumeSiblingOrderChanges();
    // The renderers that moved take the move; with the message, a pixel-perfect screen
    // canvas's element hears that its rectangle may snap differently.
    static void ConsumeMovedRenderers(bool sendPixelPerfectMessage);
    void OnTransformMoved(bool sendPixelPerfectMessage = false);
    void OnParentChanged();
    void OnSiblingOrderChanged();
    // Re-found by the list's rebuild; the canvases above rebuild too.
    void OnCanvasHierarchyChanged();
    bool IsRegistered() const { return m_Registered; }

    static TransformChangeSystemHandle GetTransformChangeSystem();
    static TransformChangeSystemHandle GetSiblingChangeSystem();
    static TransformHierarchyChangeSystemHandle GetParentHierarchyChangeSystem();

    bool m_CullTransparentMesh = false;

private:
    void File();
    void MarkListOrderDirty();
    void RefreshTotals(CanvasElementList& list);
    void ReleaseMeshData();

    Vector4f m_Color = Vector4f(1, 1, 1, 1);
    SharedMeshData* m_MeshData = nullptr;
    MinMaxAABB m_LocalBounds;
    dynamic_array<int32_t> m_Materials {MemLabelId(kMemDefault)};
    dynamic_array<int32_t> m_PopMaterials {MemLabelId(kMemDefault)};
    uint32_t m_TextureID = 0;
    uint32_t m_AlphaTextureID = 0;
    Vector2f m_TexelSize = Vector2f(0, 0);
    Vector2f m_TextureSize = Vector2f(0, 0);
    bool m_AlphaOnly = false;
    uint16_t m_Dirty = 0;
    bool m_Cull = false;
    bool m_RectClipping = false;
    Rectf m_ClipRect;
    bool m_HasPopInstruction = false;
    Canvas* m_Canvas = nullptr;
    uint32_t m_VertexContribution = 0;
    uint32_t m_IndexContribution = 0;
    UIRendererSlot m_MainSlot;
    UIRendererSlot m_PopSlot;
    Matrix4x4f m_LastMatrix;
    bool m_Registered = false;
};
}  // namespace UI
