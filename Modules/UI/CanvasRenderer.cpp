/*
 * Keeps the mesh, materials, colour and clipping of one UI element and copies changes into the
 * element records its canvas batches from. Setters store a value, add bits to m_Dirty and file the
 * renderer with CanvasManager under m_Canvas; SyncToInstructions later copies the marked parts and
 * clears the bits. Moves, reparenting and group messages feed the same bits or ask the canvas to
 * rebuild its list, which ends in AttachToList. m_Canvas and the two slots are separate state: the
 * canvas may already be forgotten while the elements are still linked in a list.
 */
#include "Modules/UI/CanvasRenderer.h"

#include <algorithm>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasGroup.h"
#include "Modules/UI/CanvasManager.h"
#include "Modules/UI/UIChangeSystems.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

namespace UI
{
IMPLEMENT_OBJECT_CLASS(CanvasRenderer, kClassCanvasRenderer)
IMPLEMENT_OBJECT_SERIALIZE(CanvasRenderer)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassCanvasRenderer, &CanvasRenderer::InitializeClass, nullptr, &CanvasRenderer::CleanupClass)

extern MessageIdentifier kOnCanvasHierarchyChanged;

namespace
{
// One set of change-system handles for the whole class, filled by InitializeClass and given up by
// CleanupClass.
UIChangeSystems s_RendererSystems;

// The alpha is not computed here. The bit makes the next sync walk the parents, so several
// messages before it cost one walk.
void OnCanvasGroupChanged(Object* receiver, int, MessageData&)
{
    if (CanvasRenderer* r = dynamic_cast<CanvasRenderer*>(receiver))
        r->SetDirty(kDirtyAlpha | kDirtyRebatch);
}

void OnHierarchyChanged(Object* receiver, int, MessageData&)
{
    if (CanvasRenderer* r = dynamic_cast<CanvasRenderer*>(receiver))
        r->OnCanvasHierarchyChanged();
}

// Null when the transform has no game object or the object has no canvas renderer; callers skip
// it.
CanvasRenderer* RendererAt(const TransformAccess& a)
{
    GameObject* go = GameObjectAt(a);
    return go != nullptr ? go->QueryComponent<CanvasRenderer>() : nullptr;
}

void OnRenderersReparented(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (CanvasRenderer* r = RendererAt(transforms[i]))
            r->OnParentChanged();
}

// The range test comes before the shift, so a handle outside the range reads as not set. With
// handle 3, bits of 8 give true and bits of 4 give false.
bool IsSet(TransformChangeSystemHandle handle, uint64_t bits)
{
    return handle < kMaxTransformChangeSystems && ((bits >> handle) & 1) != 0;
}
}  // namespace

void CanvasRenderer::InitializeClass()
{
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kOnCanvasGroupChanged, OnCanvasGroupChanged, nullptr);
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kOnCanvasHierarchyChanged, OnHierarchyChanged, nullptr);
    // Reparenting is reported through the callback; moves and sibling changes are collected later
    // by the Consume methods, which ask the dispatch for them.
    s_RendererSystems.Register(GetTypeStatic(), "gCanvasRendererTransformGlobalTRSChangeSystem",
        "gCanvasRendererSiblingHierarchyChangeSystem", "gCanvasRendererParentHierarchyChangeSystem", &OnRenderersReparented);
}

void CanvasRenderer::CleanupClass()
{
    s_RendererSystems.Unregister();
}

TransformChangeSystemHandle CanvasRenderer::GetTransformChangeSystem() { return s_RendererSystems.moved; }
TransformChangeSystemHandle CanvasRenderer::GetSiblingChangeSystem() { return s_RendererSystems.siblingOrder; }
TransformHierarchyChangeSystemHandle CanvasRenderer::GetParentHierarchyChangeSystem() { return s_RendererSystems.reparented; }

CanvasRenderer::CanvasRenderer(MemLabelId label, ObjectCreationMode mode) : Sedge::Component(label, mode)
{
    // Matches what SyncToInstructions computes for an element without a transform, so such an
    // element does not count as moved on its first sync.
    m_LastMatrix.SetIdentity();
}

CanvasRenderer::~CanvasRenderer()
{
    ReleaseMeshData();
}

template<class TransferFunction>
void CanvasRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The one field of this class that is stored. Mesh, materials, colour and clipping start from
    // their defaults after loading and have to be set again.
    transfer.Transfer(m_CullTransparentMesh, "m_CullTransparentMesh", 0x800000);
}

// Gives back the reference taken in SetMesh. Clearing the pointer makes a second call harmless, as
// when the destructor follows Clear. Elements hold references of their own.
void CanvasRenderer::ReleaseMeshData()
{
    if (m_MeshData)
    {
        m_MeshData->Release();
        m_MeshData = nullptr;
    }
}

// Searches from the renderer's own object upwards and returns the nearest usable canvas, which may
// be a nested one. A canvas that is being destroyed or not added to the managers is passed over
// and the search goes on above it.
Canvas* CanvasRenderer::FindCanvas() const
{
    GameObject* go = GetGameObjectPtr();
    for (Transform* t = go ? go->QueryTransform() : nullptr; t != nullptr; t = t->GetParent())
    {
        GameObject& g = t->GetGameObject();
        for (int i = 0; i < g.GetComponentCount(); ++i)
        {
            Sedge::Component* c = g.GetComponentPtrAtIndex(i);
            if (c && c->Is<Canvas>() && static_cast<Canvas*>(c)->IsAddedToManagers() &&
                !static_cast<Canvas*>(c)->IsBeingDestroyed())
                return static_cast<Canvas*>(c);
        }
    }
    return nullptr;
}

void CanvasRenderer::UpdateCanvas()
{
    Canvas* now = FindCanvas();
    // The list the renderer leaves rebuilds without it; the new one with it.
    if (m_Canvas != nullptr && m_Canvas != now)
        m_Canvas->MarkDirty(kListOrderDirty);
    // Also takes the renderer out of the old canvas's dirty set.
    SetCanvas(now);
    // Done even when the canvas stayed the same, because the renderer's place within the list may
    // have changed.
    if (now)
        now->MarkOrderDirtyUpwards();
}

void CanvasRenderer::MarkListOrderDirty()
{
    // The slot's list comes first because a renderer can still be linked after
    // OnCanvasHierarchyChanged has cleared m_Canvas. With neither list nor canvas there is nothing
    // to reorder.
    if (m_MainSlot.list != nullptr)
        m_MainSlot.list->flags |= kListOrderDirty;
    else if (m_Canvas != nullptr)
        m_Canvas->MarkDirty(kListOrderDirty);
}

void CanvasRenderer::OnTransformMoved(bool sendPixelPerfectMessage)
{
    // A snapped element's rectangle depends on where it lands in pixels.
    if (sendPixelPerfectMessage && m_Canvas != nullptr && m_Canvas->GetPixelPerfect() &&
        m_Canvas->GetRenderMode() != kWorldSpace)
        if (GameObject* go = GetGameObjectPtr())
            if (const MessageIdentifier* message = DimensionsMessage())
            {
                MessageData data;
                go->SendMessageAny(*message, data);
            }
    // The clip bit goes along because the sync then rewrites the element's clip data together with
    // its new matrix.
    SetDirty(kDirtyWorldBounds | kDirtyTransform | kDirtyClip | kDirtyRebatch);
}

void CanvasRenderer::OnParentChanged()
{
    UpdateCanvas();
    // The rebuilt list attaches it with everything dirty; outside every list the
    // move waits for the next canvas to take it.
    if (m_Canvas == nullptr && !m_MainSlot.IsLinked())
        SetDirty(kDirtyWorldBounds | kDirtyTransform | kDirtyClip | kDirtyRebatch);
}

void CanvasRenderer::OnSiblingOrderChanged()
{
    MarkListOrderDirty();
}

void CanvasRenderer::OnCanvasHierarchyChanged()
{
    // The first message clears m_Canvas, so repeated ones stop here until a canvas takes the
    // renderer again.
    if (m_Canvas == nullptr)
        return;
    // The canvas rebuilds its list, attaching whatever belongs to it now; the canvases
    // above rebuild up to the first one with records, where a nested canvas's slot may change.
    m_Canvas->MarkOrderDirtyUpwards();
    // Comes after the marking, which needs the old pointer. The slots stay linked, and
    // AttachToList sets the canvas again during the rebuild.
    SetCanvas(nullptr);
}

void CanvasRenderer::ConsumeSiblingOrderChanges()
{
    TransformChangeDispatch* d = GetTransformChangeDispatch();
    if (d == nullptr || s_RendererSystems.siblingOrder == kInvalidTransformChangeSystemHandle)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    d->GetChangedTransforms(s_RendererSystems.siblingOrder, changed);
    // This merely marks lists for rebuilding and sends no message to scripts, so the renderers are
    // used directly, without the lookup by ID in ConsumeMovedRenderers.
    for (const TransformAccess& a : changed)
        if (CanvasRenderer* r = RendererAt(a))
            r->OnSiblingOrderChanged();
}

void CanvasRenderer::ConsumeMovedRenderers(bool sendPixelPerfectMessage)
{
    TransformChangeDispatch* d = GetTransformChangeDispatch();
    if (d == nullptr || s_RendererSystems.moved == kInvalidTransformChangeSystemHandle)
        return;
    dynamic_array<TransformAccess> moved(kMemTempAlloc);
    d->GetChangedTransforms(s_RendererSystems.moved, moved);
    // Scripts hearing the message may change the hierarchies: the renderers are
    // found first and looked up again by ID.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    for (const TransformAccess& a : moved)
        if (CanvasRenderer* r = RendererAt(a))
            ids.push_back(r->GetInstanceID());
    for (int32_t id : ids)
    {
        // An earlier message may have destroyed this renderer; its ID then resolves to null and it
        // is skipped.
        Object* o = Object::IDToPointer(id);
        if (o != nullptr && o->Is<CanvasRenderer>())
            static_cast<CanvasRenderer*>(o)->OnTransformMoved(sendPixelPerfectMessage);
    }
}

void CanvasRenderer::ConsumeTransformChanges()
{
    ConsumeSiblingOrderChanges();
    // Passes false so that collecting changes sends no pixel-perfect message to scripts.
    ConsumeMovedRenderers(false);
}

// A query with side effects: it first collects pending moves into dirty bits. The bits stay until
// a sync clears them, so it keeps returning true until then, also right after activation, which
// sets kDirtyForce.
bool CanvasRenderer::HasMoved()
{
    ConsumeTransformChanges();
    return (m_Dirty & (kDirtyForce | kDirtyLocalBounds | kDirtyTransform | kDirtyWorldBounds)) != 0;
}

void CanvasRenderer::Deactivate(int mode)
{
    Super::Deactivate(mode);
    // Set in AwakeFromLoad, so a renderer that never became active, or was deactivated before, has
    // no interest to give up.
    if (!m_Registered)
        return;
    m_Registered = false;
    GameObject* go = GetGameObjectPtr();
    Transform* t = go != nullptr ? go->QueryTransform() : nullptr;
    const TransformAccess a = t != nullptr ? t->GetTransformAccess() : TransformAccess();
    if (a.hierarchy == nullptr)
        return;
    // Changes made just before deactivating are not lost: the element takes them
    // when it comes back.
    const uint64_t pending = a.hierarchy->systemChanged[a.index];
    // Other modes skip the catch-up and just leave the change systems.
    if (mode == kNormalDeactivate)
    {
        // Looks the canvas up afresh instead of just marking the list, since the renderer is
        // leaving the systems that would report later changes.
        if (IsSet(s_RendererSystems.siblingOrder, pending))
            UpdateCanvas();
        if (IsSet(s_RendererSystems.moved, pending))
            OnTransformMoved();
    }
    // Comes last, after the pending bits of the interest given up here have been read and used.
    s_RendererSystems.SetInterest(a, false);
}

void CanvasRenderer::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    GameObject* go = GetGameObjectPtr();
    // An inactive element joins nothing yet; it neither registers nor looks for a canvas.
    if (go == nullptr || !go->IsActiveInHierarchy())
        return;
    if (!m_Registered)
    {
        // Deactivation left the change systems; coming back joins them again.
        Transform* t = go->QueryTransform();
        const TransformAccess a = t != nullptr ? t->GetTransformAccess() : TransformAccess();
        if (a.hierarchy != nullptr)
        {
            // Two dispatches are joined: this one reports moves and sibling changes, the next one
            // reparenting.
            if (TransformChangeDispatch* d = GetTransformChangeDispatch())
                d->AddTypeBoundInterest(*a.hierarchy, a.index, GetTypeStatic());
            if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
                d->AddTypeBoundInterest(*a.hierarchy, a.index, GetTypeStatic());
        }
        m_Registered = true;
    }
    // A renderer still linked keeps its place. Otherwise the nearest canvas is asked to rebuild
    // its list and attach it; if none is found, the bits set below stay in m_Dirty until one takes
    // it.
    if (!m_MainSlot.IsLinked())
    {
        if (Canvas* canvas = FindCanvas())
        {
            SetCanvas(canvas);
            canvas->MarkOrderDirtyUpwards();
        }
    }
    // kDirtyForce lets the next sync go through even if the object is inactive by then.
    SetDirty(kDirtyForce | kDirtyTransform | kDirtyRebatch);
}

void CanvasRenderer::CheckConsistency()
{
    Super::CheckConsistency();
    MarkListOrderDirty();
}

// With the canvas gone, AddDirtyRenderer ignores the null key, so the setters run during cleanup
// cannot file a dying renderer.
void CanvasRenderer::WillDestroy()
{
    SetCanvas(nullptr);
}

void CanvasRenderer::CleanupBeforeDestroy()
{
    // Removing an element waits for the batch job reading it: the canvas is
    // already forgotten here (WillDestroy), the element list is not.
    for (UIRendererSlot* slot : {&m_MainSlot, &m_PopSlot})
        if (CanvasElementList* list = slot->list)
            RemoveCanvasElement(*slot, *list);
    // Clear goes through setters that file the renderer whenever it has a canvas, so the filing is
    // removed after it and not before. It also gives back the mesh reference.
    Clear();
    if (CanvasManager* m = GetCanvasManager())
        m->RemoveDirtyRenderer(m_Canvas, this);
    m_Canvas = nullptr;
    Super::CleanupBeforeDestroy();
}

void CanvasRenderer::SetDirty(uint16_t bits)
{
    // Bits add up until the next sync. Without a canvas the renderer is not filed but keeps them,
    // and AttachToList files it once it has one.
    m_Dirty |= bits;
    File();
}

void CanvasRenderer::File()
{
    if (CanvasManager* m = GetCanvasManager())
        m->AddDirtyRenderer(m_Canvas, this);
}

void CanvasRenderer::SetMesh(Mesh* mesh)
{
    // The old data is let go first, so a null or unreadable mesh leaves the renderer with no mesh
    // and default bounds.
    ReleaseMeshData();
    m_LocalBounds = MinMaxAABB();
    if (mesh != nullptr)
    {
        if (!mesh->GetIsReadable())
            ErrorStringObject(FormatText("Mesh '%s' is not readable and can not be used. The CanvasRenderer requires read access to the mesh.",
                                  mesh->GetName()),
                mesh);
        else
        {
            // Takes a counted reference to the mesh data, which ReleaseMeshData gives back.
            m_MeshData = mesh->AcquireSharedMeshData();
            const AABB& b = mesh->GetBounds();
            m_LocalBounds.m_Min = b.GetMin();
            m_LocalBounds.m_Max = b.GetMax();
            if (mesh->GetSubMeshCount() > kMaxElementMaterials)
                WarningStringObject(FormatText("Mesh '%s' has more than the %d submeshes. Extra submeshes will be ignored.",
                                        mesh->GetName(), int(kMaxElementMaterials)),
                    mesh);
        }
    }
    // Reached for a null, an unreadable and an accepted mesh alike, so each of them files the
    // renderer.
    SetDirty(0x825);
}

// Resets mesh, colour, materials and textures. Pop materials, cull state and rectangle clipping
// keep their values.
void CanvasRenderer::Clear()
{
    SetMesh(nullptr);
    SetColor(Vector4f(1, 1, 1, 1));
    SetMaterialCount(0);
    SetTexture(nullptr);
    SetAlphaTexture(nullptr);
    // Needed besides the setters, since several of them return without marking anything when the
    // value is already the cleared one.
    SetDirty(0xC6D);
}

void CanvasRenderer::SetColor(const Vector4f& color)
{
    m_Color = color;
    SetDirty(kDirtyColor | kDirtyRebatch);
}

void CanvasRenderer::SetMaterialCount(int32_t count)
{
    // Limits the count to 0 to 65536: -3 becomes 0 and 70000 becomes 65536. SyncToInstructions
    // copies at most kMaxElementMaterials of them to an element.
    count = std::clamp(count, 0, 1 << 16);
    if (size_t(count) == m_Materials.size())
        return;
    // New entries hold ID 0, which stands for no material.
    m_Materials.resize_initialized(size_t(count), 0);
    SetDirty(kDirtyMaterial | kDirtyRebatch);
}

// Same rules as SetMaterialCount, for the materials of the pop element.
void CanvasRenderer::SetPopMaterialCount(int32_t count)
{
    count = std::clamp(count, 0, 1 << 16);
    if (size_t(count) == m_PopMaterials.size())
        return;
    m_PopMaterials.resize_initialized(size_t(count), 0);
    SetDirty(kDirtyMaterial | kDirtyRebatch);
}

static void SetMaterialIn(dynamic_array<int32_t>& array, Material* material, int32_t index, CanvasRenderer& r)
{
    // The array does not grow here: the count has to be set first. A bad index logs an error and
    // changes nothing.
    if (index < 0 || size_t(index) >= array.size())
    {
        ErrorString("Failed setting material. Index is out of bounds.");
        return;
    }
    const int32_t id = material ? material->GetInstanceID() : 0;
    // Compares the objects, not the IDs. If the entry holds an ID that no longer resolves and null
    // is set, both sides are null: 0 is stored and nothing is marked dirty.
    const bool changed = Object::IDToPointer(array[index]) != static_cast<Object*>(material);
    array[index] = id;
    if (changed)
        r.SetDirty(kDirtyMaterial | kDirtyRebatch);
}

void CanvasRenderer::SetMaterial(Material* material, int32_t index) { SetMaterialIn(m_Materials, material, index, *this); }
void CanvasRenderer::SetPopMaterial(Material* material, int32_t index) { SetMaterialIn(m_PopMaterials, material, index, *this); }

// Null for an index out of range, an empty entry, or an ID that does not resolve to a material.
Material* CanvasRenderer::GetMaterial(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_Materials.size())
        return nullptr;
    Object* o = Object::IDToPointer(m_Materials[index]);
    return o && o->Is<Material>() ? static_cast<Material*>(o) : nullptr;
}

void CanvasRenderer::SetTexture(Texture* texture)
{
    // Keeps the texture's ID rather than the object, with 0 for none.
    const uint32_t id = texture ? uint32_t(texture->GetTextureID()) : 0;
    bool alphaOnly = false;
    if (texture && texture->Is<Texture2D>())
        alphaOnly = static_cast<Texture2D*>(texture)->GetFormat() == 1;
    m_TexelSize = texture ? texture->GetTexelSize() : Vector2f(0, 0);
    m_TextureSize = texture ? Vector2f(float(texture->GetDataWidth()), float(texture->GetDataHeight())) : Vector2f(0, 0);
    // Compared before the new values are stored, or the difference would be lost.
    const bool changed = id != m_TextureID || alphaOnly != m_AlphaOnly;
    m_TextureID = id;
    m_AlphaOnly = alphaOnly;
    if (changed)
        SetDirty(kDirtyMaterial | kDirtyRebatch);
}

void CanvasRenderer::SetAlphaTexture(Texture* texture)
{
    const uint32_t id = texture ? uint32_t(texture->GetTextureID()) : 0;
    if (id == m_AlphaTextureID)
        return;
    m_AlphaTextureID = id;
    SetDirty(kDirtyMaterial | kDirtyRebatch);
}

void CanvasRenderer::SetCull(bool cull)
{
    if (cull == m_Cull)
        return;
    m_Cull = cull;
    // The element stays in the list while culled, but RefreshTotals counts none of its vertices,
    // so toggling needs no new list.
    SetDirty(kDirtyCull | kDirtyRebatch);
}

void CanvasRenderer::EnableRectClipping(const Rectf& rect)
{
    // Setting the same rectangle again costs nothing. The flag is tested too, because
    // DisableRectClipping keeps the old rectangle: enabling it again with equal numbers still has
    // to mark the clip.
    if (m_RectClipping && rect.x == m_ClipRect.x && rect.y == m_ClipRect.y && rect.width == m_ClipRect.width &&
        rect.height == m_ClipRect.height)
        return;
    m_RectClipping = true;
    m_ClipRect = rect;
    SetDirty(kDirtyClip | kDirtyRebatch);
}

void CanvasRenderer::DisableRectClipping()
{
    if (!m_RectClipping)
        return;
    m_RectClipping = false;
    SetDirty(kDirtyClip | kDirtyRebatch);
}

void CanvasRenderer::SetHasPopInstruction(bool pop)
{
    if (pop == m_HasPopInstruction)
        return;
    m_HasPopInstruction = pop;
    // A pop instruction is a second element in the list, attached through m_PopSlot, so a change
    // takes a list rebuild and not just a dirty bit.
    if (m_Canvas)
        m_Canvas->MarkDirty(kListOrderDirty);
}

void CanvasRenderer::SetCanvas(Canvas* canvas)
{
    if (canvas == m_Canvas)
        return;
    // Uses the old m_Canvas, so it has to run before the assignment below. Otherwise the old
    // canvas would keep a pointer to this renderer in its dirty set.
    if (CanvasManager* m = GetCanvasManager())
        m->RemoveDirtyRenderer(m_Canvas, this);
    // These counts were part of the old list's totals; keeping them would make RefreshTotals
    // subtract them from the new list. Filing under the new canvas is left to the caller's
    // SetDirty.
    m_VertexContribution = m_IndexContribution = 0;
    m_Canvas = canvas;
}

void CanvasRenderer::AttachToList(CanvasElementList& list, Canvas* canvas, bool pop)
{
    // Comes before SetDirty, which files the renderer under whatever canvas is set.
    SetCanvas(canvas);
    AddCanvasElement(pop ? m_PopSlot : m_MainSlot, list);
    // SetCanvas returns early when the canvas is unchanged, so the counts are reset here as well.
    // RefreshTotals then adds the full amount to the list just joined.
    m_VertexContribution = m_IndexContribution = 0;
    // The new element holds nothing of this renderer yet, so the next sync has to fill it.
    SetDirty(0xBFF);
}

// Replaces this renderer's share of the list totals instead of recounting the list. A culled
// renderer or one without a mesh contributes 0.
void CanvasRenderer::RefreshTotals(CanvasElementList& list)
{
    uint32_t vertices = 0, indices = 0;
    if (!m_Cull && m_MeshData)
    {
        const size_t n = std::min<size_t>(m_MeshData->m_SubMeshes.size(), kMaxElementMaterials);
        for (size_t i = 0; i < n; ++i)
        {
            vertices += m_MeshData->m_SubMeshes[i].vertexCount;
            indices += m_MeshData->m_SubMeshes[i].indexCount;
        }
        // The mesh is drawn a second time for the pop element: submeshes of 40 and 20 vertices
        // count as 120.
        if (m_HasPopInstruction)
        {
            vertices *= 2;
            indices *= 2;
        }
    }
    if (vertices != m_VertexContribution)
    {
        // With a total of 1000, an old share of 100 and a new one of 150, the result is 1050. A
        // total smaller than the old share starts from 0, since unsigned subtraction would wrap
        // round to a huge number.
        list.vertexTotal = (list.vertexTotal < m_VertexContribution ? 0 : list.vertexTotal - m_VertexContribution) + vertices;
        m_VertexContribution = vertices;
    }
    if (indices != m_IndexContribution)
    {
        list.indexTotal = (list.indexTotal < m_IndexContribution ? 0 : list.indexTotal - m_IndexContribution) + indices;
        m_IndexContribution = indices;
    }
}

void CanvasRenderer::SyncToInstructions()
{
    // An unlinked renderer keeps its bits for the list that will take it.
    if (!m_MainSlot.IsLinked() || m_Dirty == 0)
        return;
    GameObject* go = GetGameObjectPtr();
    // An inactive element keeps its bits too. SyncDirtyRenderers has already taken it out of the
    // set, and AwakeFromLoad files it again when it comes back.
    if ((go == nullptr || !go->IsActiveInHierarchy()) && !(m_Dirty & kDirtyForce))
        return;
    CanvasElementList& list = *m_MainSlot.list;
    // Moves are noticed here: a changed element matrix counts as a transform change,
    // and the batches hold the geometry at the old place, so they are rebuilt.
    Transform* t = go ? go->QueryTransform() : nullptr;
    // Places the element relative to its canvas. If canvasMatrix moves x by -100, an element at
    // world x 130 lands at 30; when both shift by 50, -150 and 180 again give 30 and nothing
    // counts as moved.
    Matrix4x4f local;
    local.SetIdentity();
    if (t)
        local = list.canvasMatrix * t->GetLocalToWorldMatrix();
    if (!(local == m_LastMatrix))
        m_Dirty |= kDirtyTransform | kDirtyWorldBounds | kDirtyRebatch;
    m_LastMatrix = local;
    // Read after the matrix comparison, so a move found there also rebuilds the batches.
    const bool rebatch = (m_Dirty & kDirtyRebatch) != 0;
    // Outside the loop, because the totals count the renderer once and already include the
    // doubling for a pop element.
    if (m_Dirty & (kDirtyCull | kDirtyMesh))
        RefreshTotals(list);
    float inherited = 1.0f;
    // Walks the whole parent chain, so it runs just when the alpha is marked, and once for both
    // elements.
    if (m_Dirty & kDirtyAlpha)
        inherited = ComputeInheritedAlpha(t);
    // The main element first, then the pop element. Both get the same mesh, matrix and colour and
    // differ in their materials and place in the list.
    for (int pass = 0; pass < 2; ++pass)
    {
        UIRendererSlot& slot = pass == 0 ? m_MainSlot : m_PopSlot;
        // Skips an unlinked slot, one that belongs to another list, and an index beyond the
        // current elements.
        if (!slot.IsLinked() || slot.list != &list || size_t(slot.elementIndex) >= list.elements.size())
            continue;
        UIElementRenderData& e = list.elements[slot.elementIndex];
        const dynamic_array<int32_t>& materials = pass == 0 ? m_Materials : m_PopMaterials;
        const int32_t subMeshes = m_MeshData ? int32_t(m_MeshData->m_SubMeshes.size()) : 0;
        // A submesh needs a material to count: three submeshes and two materials give 2 if the
        // limit allows it, and no mesh gives 0.
        const int32_t used = m_MeshData ? std::min<int32_t>({subMeshes, int32_t(materials.size()), kMaxElementMaterials}) : 0;
        // Changes noted in batches force a rebuild by themselves; those noted in moved do so only
        // together with kDirtyRebatch.
        bool batches = false, moved = false;
        if (m_Dirty & kDirtyIndex)
        {
            e.sequenceIndex = slot.elementIndex;
            batches = true;
        }
        if (m_Dirty & kDirtyTransform)
        {
            e.matrix = local;
            moved = true;
        }
        if (m_Dirty & kDirtyCull)
        {
            e.cull = m_Cull;
            e.cullTransparentMesh = m_CullTransparentMesh;
            batches = true;
        }
        if (m_Dirty & kDirtyMesh)
        {
            // Releasing before AddRef works even when both are the same data, because the
            // renderer's own reference keeps it alive in between.
            if (e.meshData)
                e.meshData->Release();
            e.meshData = m_MeshData;
            // The element's own reference keeps the data alive after SetMesh lets go of the
            // renderer's, until the next sync replaces it.
            if (e.meshData)
                e.meshData->AddRef();
            // Entries past the mesh's submeshes are reset, so nothing of a previous, larger mesh
            // remains.
            for (int i = 0; i < kMaxElementMaterials; ++i)
                e.subMeshes[i] = i < subMeshes ? m_MeshData->m_SubMeshes[i] : SubMesh();
            e.usedSubMeshCount = used;
            batches = true;
        }
        if (m_Dirty & kDirtyLocalBounds)
        {
            e.localBounds = m_LocalBounds;
            batches = true;
        }
        if (m_Dirty & (kDirtyWorldBounds | kDirtyTransform | kDirtyLocalBounds))
        {
            // Runs after the matrix and the local bounds were stored above, so the new bounds come
            // from current values.
            e.UpdateCanvasBounds();
            moved = true;
        }
        if (m_Dirty & kDirtyClip)
        {
            e.rectClipping = m_RectClipping;
            e.clipRect = Vector4f(m_ClipRect.x, m_ClipRect.y, m_ClipRect.width, m_ClipRect.height);
            moved = true;
        }
        if (m_Dirty & kDirtyColor)
        {
            e.color = m_Color;
            batches = true;
        }
        if (m_Dirty & kDirtyAlpha)
        {
            e.inheritedAlpha = inherited;
            batches = true;
        }
        if (m_Dirty & kDirtyMaterial)
        {
            for (int i = 0; i < kMaxElementMaterials; ++i)
                e.materials[i] = size_t(i) < materials.size() ? materials[i] : 0;
            // Written here as well as in the mesh step, because a change in either the materials
            // or the mesh can alter the number.
            e.usedSubMeshCount = used;
            e.mainTexture = m_TextureID;
            e.alphaTexture = m_AlphaTextureID;
            e.textureInfo = Vector4f(m_TexelSize.x, m_TexelSize.y, m_TextureSize.x, m_TextureSize.y);
            e.alphaOnlyTexture = m_AlphaOnly;
            batches = true;
        }
        // A matrix change without the rebatch bit updates the element but leaves the existing
        // batches standing.
        if (batches || (moved && rebatch))
            list.flags |= kListBatchesDirty;
    }
    // Cleared after both passes, since the pop element needs the same bits as the main one.
    m_Dirty = 0;
}
}  // namespace UI
