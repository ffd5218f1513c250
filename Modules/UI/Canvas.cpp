/*
 * Keeps the tree of canvases and turns the UI elements below each one into batches, which are then
 * drawn directly as an overlay or handed to a camera as intermediate renderers. A root canvas, or
 * one that overrides sorting, is filed with the CanvasManager; another nested canvas is filed in
 * its parent's child list, and LeavePlace and JoinPlace bracket a change of place. UpdateBatches
 * takes in transform changes, rebuilds the element order, schedules the batch jobs and then goes
 * down to the children. Dirty flags in m_Elements decide how much of that runs. The jobs write
 * m_BatchData behind its fence, so readers wait for them first.
 */
#include "Modules/UI/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Modules/UI/CanvasBatchIntermediateRenderer.h"
#include "Modules/UI/CanvasGroup.h"
#include "Modules/UI/CanvasManager.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Modules/UI/UIChangeSystems.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/IntermediateRendererManager.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/Mesh/VertexChannelLayout.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/TagManager.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

namespace UI
{
MessageIdentifier kOnCanvasHierarchyChanged("OnCanvasHierarchyChanged", MessageIdentifier::kSendToScripts);

// Found once by name.
const MessageIdentifier* DimensionsMessage()
{
    static const MessageIdentifier* found = nullptr;
    // A failed search leaves the pointer null, so the next call searches again. SendDown accepts
    // the null and sends nothing.
    if (found == nullptr)
    {
        MessageHandler& h = MessageHandler::Get();
        for (int i = 0; i < h.GetMessageCount() && found == nullptr; ++i)
            if (const MessageIdentifier* m = h.GetMessageForID(i))
                if (std::strcmp(m->messageName, "OnRectTransformDimensionsChange") == 0)
                    found = m;
    }
    return found;
}

IMPLEMENT_OBJECT_CLASS(Canvas, kClassCanvas)
IMPLEMENT_OBJECT_SERIALIZE(Canvas)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassCanvas, &Canvas::InitializeClass, nullptr, &Canvas::CleanupClass)

namespace
{
// Only the overlay marker is timed; the others are listed for the profiler's views.
NativeProfilerMarker s_LayoutMarker(26, "Layout", 8);
NativeProfilerMarker s_RenderMarker(27, "Render", 8);
NativeProfilerMarker s_RenderOverlaysMarker(0, "Canvas.RenderOverlays", 8);
NativeProfilerMarker s_BuildBatchMarker(0, "Canvas.BuildBatch", 8);
NativeProfilerMarker s_SyncTransformMarker(0, "CanvasRenderer.SyncTransform", 8);
NativeProfilerMarker s_SyncWorldRectMarker(0, "CanvasRenderer.SyncWorldRect", 8);
NativeProfilerMarker s_SyncClipRectMarker(0, "CanvasRenderer.SyncClipRect", 8);

// Moves of canvas transforms (their canvas matrices follow only when they moved),
// nested canvases reordered among their siblings, re-parented canvases.
UIChangeSystems s_CanvasSystems;

// Calls f for each Canvas component on the game object behind the access, and does nothing when
// the transform has no game object.
template<class F>
void ForEachCanvasAt(const TransformAccess& a, F f)
{
    GameObject* go = GameObjectAt(a);
    if (go == nullptr)
        return;
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Sedge::Component* c = go->GetComponentPtrAtIndex(i);
        if (c != nullptr && c->Is<Canvas>())
            f(*static_cast<Canvas*>(c));
    }
}

// Links are renewed for the whole set of moved transforms first, and the manager's list is sorted
// once at the end instead of once per canvas.
void OnCanvasesReparented(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        ForEachCanvasAt(transforms[i], [](Canvas& canvas) {
            // A canvas outside the managers has no place to leave or join.
            if (canvas.IsAddedToManagers())
                canvas.UpdateParentCanvas();
        });
    if (CanvasManager* m = GetCanvasManager())
        m->SortCanvases();
}

// Without a game object or transform this yields a default access, which is why
// RefreshMovedCanvases tests the hierarchy pointer before it indexes with it.
TransformAccess OwnTransformAccess(Canvas& canvas)
{
    Transform* t = canvas.GetGameObjectPtr() ? canvas.GetGameObject().QueryTransform() : nullptr;
    return t != nullptr ? t->GetTransformAccess() : TransformAccess();
}

// Switched on in JoinUpdateManagers and off in LeaveUpdateManagers, so changes are tracked only
// while the canvas takes part in updates.
void SetChangeInterest(Canvas& canvas, bool interested)
{
    s_CanvasSystems.SetInterest(OwnTransformAccess(canvas), interested);
}
}

void Canvas::InitializeClass()
{
    CreateCanvasManager();
    s_CanvasSystems.Register(Canvas::GetTypeStatic(), "gTransformGlobalTRSChangeSystem", "gSiblingHierarchyChangeSystem",
        "gParentHierarchyChangeSystem", &OnCanvasesReparented);
}

void Canvas::CleanupClass()
{
    // Taken down in the reverse order of InitializeClass: the re-parenting callback uses the
    // manager, so it is unregistered before the manager goes.
    s_CanvasSystems.Unregister();
    DestroyCanvasManager();
}

TransformChangeSystemHandle Canvas::GetTransformChangeSystem() { return s_CanvasSystems.moved; }
TransformChangeSystemHandle Canvas::GetSiblingChangeSystem() { return s_CanvasSystems.siblingOrder; }
TransformHierarchyChangeSystemHandle Canvas::GetParentHierarchyChangeSystem() { return s_CanvasSystems.reparented; }

Canvas::Canvas(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode)
{
    m_Elements.canvasMatrix.SetIdentity();
    // m_Elements points at the fence inside m_BatchData, so element changes can wait for running
    // jobs. The pointer ties both to this object's address.
    m_Elements.batchFence = &m_BatchData.batchJobFence;
}

Canvas::~Canvas()
{
    // CleanupBeforeDestroy empties this list, so the loop has work only for a canvas deleted
    // without that call.
    for (CanvasBatchIntermediateRenderer* r : m_BatchRenderers)
    {
        r->ReleaseEntries();
        r->ForgetCanvas();
    }
    JobFence& fence = m_BatchData.batchJobFence;
    // The fence is passed along because batch jobs may still be reading the elements. The batch
    // data that holds the fence is released last.
    DestroyCanvasElements(fence, m_Elements);
    m_BatchData.Release();
}

// The order of the transfers is the order of the fields in a binary stream, so moving one changes
// how stored data is read.
template<class TransferFunction>
void Canvas::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(3); })
        transfer.DeclareVersion(3);
    transfer.Transfer(m_RenderMode, "m_RenderMode");
    transfer.Transfer(m_Camera, "m_Camera");
    // A remap pass only follows object references. The camera is the one reference here, so the
    // plain values after it are skipped.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    transfer.Transfer(m_PlaneDistance, "m_PlaneDistance");
    transfer.Transfer(m_PixelPerfect, "m_PixelPerfect");
    transfer.Transfer(m_ReceivesEvents, "m_ReceivesEvents");
    transfer.Transfer(m_OverrideSorting, "m_OverrideSorting");
    transfer.Transfer(m_OverridePixelPerfect, "m_OverridePixelPerfect");
    transfer.Transfer(m_SortingBucketNormalizedSize, "m_SortingBucketNormalizedSize");
    transfer.Transfer(m_AdditionalShaderChannelsFlag, "m_AdditionalShaderChannelsFlag");
    // Data stored as version 2 or older gets the channel flags 25 (bits 0, 3 and 4), replacing
    // whatever the line above read.
    if constexpr (requires { transfer.StoredVersionAtMost(2); })
        if (transfer.StoredVersionAtMost(2))
            m_AdditionalShaderChannelsFlag = 25;
    transfer.Align();
    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", 0x800001);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", 1);
    transfer.Transfer(m_TargetDisplay, "m_TargetDisplay", 1);
}

// --- Derived values ----------------------------------------------------------

Canvas* Canvas::GetRootCanvas()
{
    // The guard ends the walk after 4096 steps, so a looped parent chain yields some canvas of the
    // loop instead of hanging.
    Canvas* c = this;
    for (int guard = 0; c->m_ParentCanvas != nullptr && guard < 4096; ++guard)
        c = c->m_ParentCanvas;
    return c;
}

const Canvas* Canvas::GetRootCanvas() const { return const_cast<Canvas*>(this)->GetRootCanvas(); }

// Walks up to the nearest canvas, this one included, that overrides sorting, or else to the root.
// With root > A (overriding) > B, both A and B sort as A.
Canvas* Canvas::GetSortingCanvas()
{
    Canvas* c = this;
    while (c->m_ParentCanvas != nullptr && !c->m_OverrideSorting)
        c = c->m_ParentCanvas;
    return c;
}

// The camera is always the root's, whatever a nested canvas has stored. It is looked up by
// instance id, so a destroyed camera gives null.
Camera* Canvas::GetWorldCamera() const
{
    Object* o = Object::IDToPointer(GetRootCanvas()->m_Camera.GetInstanceID());
    return o && o->Is<Camera>() ? static_cast<Camera*>(o) : nullptr;
}

int32_t Canvas::GetRenderMode() const
{
    const Canvas* root = GetRootCanvas();
    // Camera mode without a live camera counts as overlay. A result of kScreenSpaceCamera
    // therefore means GetWorldCamera is not null, which UpdateCanvasRectTransform relies on.
    if (root->m_RenderMode == kScreenSpaceCamera && root->GetWorldCamera() == nullptr)
        return kScreenSpaceOverlay;
    return root->m_RenderMode;
}

// A nested canvas inherits the setting until one on the way up overrides it; the root's own value
// ends the search.
bool Canvas::GetPixelPerfect() const
{
    const Canvas* c = this;
    while (c->m_ParentCanvas != nullptr && !c->m_OverridePixelPerfect)
        c = c->m_ParentCanvas;
    return c->m_PixelPerfect;
}

// Depth first, with the parent told before its children, so a child reacting to the message finds
// its parent already notified.
static void SendDown(Transform& t, const MessageIdentifier* message)
{
    if (message == nullptr)
        return;
    MessageData data;
    t.GetGameObject().SendMessageAny(*message, data);
    for (int i = 0; i < t.GetChildrenCount(); ++i)
        SendDown(t.GetChild(i), message);
}

void Canvas::SetScaleFactor(float value)
{
    Canvas* root = GetRootCanvas();
    // NaN would fail both comparisons below and be stored, and from there reach the size and scale
    // of the canvas.
    if (std::isnan(value))
        return;
    // The size of the canvas is divided by this factor, so it is kept above zero.
    if (value < 0.0001f)
        value = 0.0001f;
    if (value == root->m_ScaleFactor)
        return;
    root->m_ScaleFactor = value;
    // The rectangle takes its new size before the message goes out, so receivers that read it see
    // the new dimensions.
    root->UpdateCanvasRectTransform(true);
    root->MarkDirty();
    if (Transform* t = root->GetGameObjectPtr() ? root->GetGameObject().QueryTransform() : nullptr)
        SendDown(*t, DimensionsMessage());
}

void Canvas::SetReferencePixelsPerUnit(float value)
{
    Canvas* root = GetRootCanvas();
    // NaN would poison every text and image size derived from it.
    if (std::isnan(value))
        return;
    if (value < 0.0001f)
        value = 0.0001f;
    if (value == root->m_ReferencePixelsPerUnit)
        return;
    root->m_ReferencePixelsPerUnit = value;
    // The canvas rectangle does not depend on this value, so only the layout below is told and no
    // batches are marked.
    if (Transform* t = root->GetGameObjectPtr() ? root->GetGameObject().QueryTransform() : nullptr)
        SendDown(*t, DimensionsMessage());
}

int32_t Canvas::GetRenderOrder() const
{
    CanvasManager* m = GetCanvasManager();
    return m ? m->IndexOf(this) : 0;
}

void Canvas::SetOverrideSorting(bool value)
{
    // The public setter ignores roots and unchanged values. The animation path in AwakeFromLoad
    // calls the internal one directly.
    if (m_ParentCanvas == nullptr || value == m_OverrideSorting)
        return;
    SetOverrideSortingInternal(value);
}

void Canvas::SetOverrideSortingInternal(bool value)
{
    // Stored even for a root that returns just below, so the next animation pass does not see the
    // same difference again.
    m_CachedOverrideSorting = value;
    // A root canvas sorts on its own anyway.
    if (m_ParentCanvas == nullptr)
        return;
    // The flag decides where the canvas is filed. It has to leave under the old value and join
    // under the new one, or it would stay listed in its old place.
    LeavePlace();
    m_OverrideSorting = value;
    JoinPlace();
    SendHierarchyChanged();
    RecomputeCanvasMatrix();
    // Both sides rebuild: this canvas for its own depths, and the parent because it gains or loses
    // a nested entry in its draw order.
    MarkDirty();
    if (m_ParentCanvas)
        m_ParentCanvas->MarkDirty();
}

void Canvas::SetSortingOrder(int16_t order)
{
    // A nested canvas that does not override takes its order from its sorting canvas, so a value
    // set here is ignored.
    if (m_ParentCanvas != nullptr && !m_OverrideSorting)
        return;
    m_SortingOrder = order;
    // Only overlays need the manager's list sorted again at once. In the other modes
    // AddBatchesToCamera reads the order when it fills the sorting data.
    if (GetRenderMode() == kScreenSpaceOverlay)
        if (CanvasManager* m = GetCanvasManager())
            m->SortCanvases();
}

void Canvas::SetSortingLayerID(int32_t id)
{
    if (GetRenderMode() == kScreenSpaceOverlay || (m_ParentCanvas != nullptr && !m_OverrideSorting))
        return;
    TagManager* tags = TagManagerInstancePtr();
    // An unknown layer id falls back to 0 and is then compared like any other, so repeated bad ids
    // cause no further work.
    if (tags == nullptr || !tags->IsValidSortingLayerID(uint32_t(id)))
        id = 0;
    if (id == m_SortingLayerID)
        return;
    m_SortingLayerID = id;
    // The cached value is what CompareNestedCanvases sorts by.
    m_SortingLayerValue = tags ? int16_t(tags->SortingLayerValueFromID(uint32_t(id))) : 0;
}

void Canvas::SetAdditionalShaderChannels(int32_t flags)
{
    if (flags == m_AdditionalShaderChannelsFlag)
        return;
    // GetBatchSettings passes the flags to the batch jobs, so a change takes effect only when the
    // batches are built again.
    m_AdditionalShaderChannelsFlag = flags;
    MarkDirty();
}

// Kept by instance id: a material someone destroyed is made again, never read through a freed pointer.
static Material* BuiltinUIMaterial(const char* shaderName, const char* materialName, int32_t& cacheId)
{
    if (cacheId != 0)
        if (Material* cached = dynamic_cast<Material*>(Object::IDToPointer(cacheId)))
            return cached;
    // A shader that is not found is replaced by the default one, so the material still gets a
    // shader.
    Shader* shader = GetScriptMapper().FindShader(shaderName);
    if (shader == nullptr)
        shader = Shader::GetDefault();
    Material* made = Material::CreateMaterial(shader, 61);
    // A failed creation stores 0, which makes the next call try again.
    cacheId = made != nullptr ? made->GetInstanceID() : 0;
    if (made)
        made->SetName(materialName);
    return made;
}

Material* Canvas::GetDefaultCanvasMaterial()
{
    static int32_t s_Material = 0;
    return BuiltinUIMaterial("UI/Default", "Default UI Material", s_Material);
}

Material* Canvas::GetETC1SupportedCanvasMaterial()
{
    static int32_t s_Material = 0;
    return BuiltinUIMaterial("UI/DefaultETC1", "ETC1 Supported UI Material", s_Material);
}

// --- Hierarchy ----------------------------------------------------------------

void Canvas::AddChildCanvas(Canvas* child)
{
    // A child already listed is not added twice, since a duplicate would shift the pairing of
    // nested batches with children. The order is marked dirty either way.
    if (std::find(m_ChildCanvases.begin(), m_ChildCanvases.end(), child) == m_ChildCanvases.end())
        m_ChildCanvases.push_back(child);
    MarkDirty(kListOrderDirty);
}

void Canvas::RemoveChildCanvas(Canvas* child)
{
    // Besides leaving the list, the child loses its entry in the manager. Code that moves a child
    // over to the manager must therefore add it after this call.
    m_ChildCanvases.erase(std::remove(m_ChildCanvases.begin(), m_ChildCanvases.end(), child), m_ChildCanvases.end());
    MarkDirty(kListOrderDirty);
    if (CanvasManager* m = GetCanvasManager())
        m->RemoveCanvasEntry(child);
}

// Chooses the list from the present parent and override flag, so it must run before either of them
// changes.
void Canvas::LeavePlace()
{
    if (m_ParentCanvas == nullptr || m_OverrideSorting)
    {
        if (CanvasManager* m = GetCanvasManager())
            m->RemoveCanvas(this);
    }
    else
        m_ParentCanvas->RemoveChildCanvas(this);
}

// Counterpart of LeavePlace, to be called once the new parent and override flag are stored.
void Canvas::JoinPlace()
{
    if (m_ParentCanvas == nullptr || m_OverrideSorting)
    {
        if (CanvasManager* m = GetCanvasManager())
            m->AddCanvas(this);
    }
    else
        m_ParentCanvas->AddChildCanvas(this);
}

// Walks up from t, itself included, and returns the nearest usable canvas, or null when there is
// none.
static Canvas* FindCanvasFrom(Transform* t, const Canvas* skip)
{
    for (; t != nullptr; t = t->GetParent())
    {
        GameObject& g = t->GetGameObject();
        for (int i = 0; i < g.GetComponentCount(); ++i)
        {
            Sedge::Component* c = g.GetComponentPtrAtIndex(i);
            if (c == nullptr || c == skip || !c->Is<Canvas>())
                continue;
            Canvas* canvas = static_cast<Canvas*>(c);
            // Canvases on their way out, or not in the managers, are stepped over. With A > B > C
            // and B being destroyed, C finds A.
            if (canvas->IsBeingDestroyed() || !canvas->IsAddedToManagers())
                continue;
            return canvas;
        }
    }
    return nullptr;
}

void Canvas::UpdateParentCanvas()
{
    Transform* own = GetGameObjectPtr() ? GetGameObject().QueryTransform() : nullptr;
    Canvas* parent = own ? FindCanvasFrom(own->GetParent(), this) : nullptr;
    // A canvas never parents itself through a loop of stale links.
    for (Canvas* c = parent; c != nullptr; c = c->m_ParentCanvas)
        if (c == this)
        {
            parent = nullptr;
            break;
        }
    // With the parent unchanged nothing is filed again, so repeated hierarchy messages are cheap
    // and mark nothing dirty.
    if (parent == m_ParentCanvas)
        return;
    // The old chain is marked while the old link still exists. The new chain is marked from the
    // new parent, as both sets of ancestors change their extent.
    MarkBoundsDirtyUpwards();
    if (parent)
        parent->MarkBoundsDirtyUpwards();
    // LeavePlace reads the old parent and JoinPlace the new one, so the assignment has to stand
    // between them.
    LeavePlace();
    m_ParentCanvas = parent;
    JoinPlace();
}

// An ancestor's cached bounds include those of its nested canvases, so a change here invalidates
// the whole chain up to the root.
void Canvas::MarkBoundsDirtyUpwards()
{
    for (Canvas* c = this; c != nullptr; c = c->m_ParentCanvas)
        c->m_BoundsDirty = true;
}

const MinMaxAABB& Canvas::GetCanvasBounds()
{
    if (!m_BoundsDirty)
        return m_CachedBounds;
    // The batch job writes the bounds, so it must have finished before they are read.
    CompleteJobFence(m_BatchData.batchJobFence);
    m_CachedBounds = m_BatchData.bounds;
    // Merges the children recursively, each from its own cache where that is still valid. Own
    // bounds of 0 to 100 and a child's 50 to 150 on one axis give 0 to 150.
    for (Canvas* child : m_ChildCanvases)
    {
        const MinMaxAABB& b = child->GetCanvasBounds();
        m_CachedBounds.m_Min = Min(m_CachedBounds.m_Min, b.m_Min);
        m_CachedBounds.m_Max = Max(m_CachedBounds.m_Max, b.m_Max);
    }
    m_BoundsDirty = false;
    return m_CachedBounds;
}

void Canvas::ReleaseBatchData()
{
    m_BatchData.Release();
    // The next UpdateBatches has to build again, since the released data holds nothing to draw.
    MarkDirty();
}

// A parent records a nested canvas only when its walk meets a renderer in it, so a canvas gaining
// its first element may need a new entry further up. The climb passes through ancestors without
// records and ends at the first one that had some. With root (5 records) > A (none) > this, all
// three are marked.
void Canvas::MarkOrderDirtyUpwards()
{
    for (Canvas* c = this; c != nullptr; c = c->m_ParentCanvas)
    {
        const bool hadRecords = !c->m_Elements.elements.empty();
        c->MarkDirty(kListOrderDirty);
        if (hadRecords && c != this)
            break;
    }
}

void Canvas::SendHierarchyChanged()
{
    // Canvases and renderers below re-find where they belong.
    Transform* own = GetGameObjectPtr() ? GetGameObject().QueryTransform() : nullptr;
    if (own == nullptr)
        return;
    std::vector<Transform*> stack {own};
    // An explicit stack keeps deep hierarchies off the call stack. A transform is handled before
    // its children are pushed, so upper canvases have their new parents before lower ones look for
    // theirs.
    while (!stack.empty())
    {
        Transform* t = stack.back();
        stack.pop_back();
        GameObject& g = t->GetGameObject();
        for (int i = 0; i < g.GetComponentCount(); ++i)
        {
            Sedge::Component* c = g.GetComponentPtrAtIndex(i);
            // This canvas is left out because the caller has already settled its own link.
            if (c && c != this && c->Is<Canvas>() && static_cast<Canvas*>(c)->IsAddedToManagers())
                static_cast<Canvas*>(c)->UpdateParentCanvas();
        }
        // Renderers let go of their canvas; the rebuilt lists take them in again.
        MessageData data;
        g.SendMessageAny(kOnCanvasHierarchyChanged, data);
        for (int i = 0; i < t->GetChildrenCount(); ++i)
            stack.push_back(&t->GetChild(i));
    }
}

void Canvas::SetPlaneDistanceInternal(float distance)
{
    m_PlaneDistance = distance;
    // The cached copy is the value last applied. AwakeFromLoad compares against it to find out
    // whether an animation wrote the field.
    m_CachedPlaneDistance = distance;
    if (m_ParentCanvas != nullptr)
        return;
    // Camera canvases draw farthest first.
    if (CanvasManager* m = GetCanvasManager())
        m->SortCanvases();
    MarkDirty();
}

void Canvas::SetPixelPerfectInternal(bool pixelPerfect)
{
    m_PixelPerfect = pixelPerfect;
    m_CachedPixelPerfect = pixelPerfect;
    if (Transform* t = GetGameObjectPtr() ? GetGameObject().QueryTransform() : nullptr)
        SendDown(*t, DimensionsMessage());
}

static float ClampedBucketSize(float size)
{
    // std::clamp passes NaN through, so NaN is turned into 0 first. GetBatchSettings reads 0 as
    // its default of 0.1.
    return std::clamp(std::isnan(size) ? 0.0f : size, 0.0f, 1.0f);
}

void Canvas::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    MarkDirty();
    if (TagManager* tags = TagManagerInstancePtr())
        m_SortingLayerValue = int16_t(tags->SortingLayerValueFromID(uint32_t(m_SortingLayerID)));
    if (mode & kAnimationAwakeFromLoad)
    {
        // The animation wrote the fields directly; each change runs as its setter would
        // have run it, from the state last applied.
        if (m_PlaneDistance != m_CachedPlaneDistance)
            SetPlaneDistanceInternal(m_PlaneDistance);
        if (m_PixelPerfect != m_CachedPixelPerfect)
            SetPixelPerfectInternal(m_PixelPerfect);
        if (m_OverrideSorting != m_CachedOverrideSorting)
        {
            const bool wanted = m_OverrideSorting;
            // The field already holds the animated value while the canvas is still filed by the
            // old one. The old flag is put back so that LeavePlace looks in the right list.
            m_OverrideSorting = m_CachedOverrideSorting;
            SetOverrideSortingInternal(wanted);
            // For a root the internal setter returns before storing the flag, so the wanted value
            // is written again here.
            m_OverrideSorting = wanted;
        }
        m_SortingBucketNormalizedSize = ClampedBucketSize(m_SortingBucketNormalizedSize);
        if (m_SortingBucketNormalizedSize != m_CachedBucketSize)
        {
            m_CachedBucketSize = m_SortingBucketNormalizedSize;
            MarkDirty();
        }
        // The cached copies were brought up to date one by one above, so the block that copies
        // them all is for the other modes.
        return;
    }
    m_SortingBucketNormalizedSize = ClampedBucketSize(m_SortingBucketNormalizedSize);
    // In these modes the present values become the last applied state without running any setter,
    // and a later animation pass compares against them.
    if (mode & (1 | 2))
    {
        m_CachedPlaneDistance = m_PlaneDistance;
        m_CachedPixelPerfect = m_PixelPerfect;
        m_CachedOverrideSorting = m_OverrideSorting;
        m_CachedBucketSize = m_SortingBucketNormalizedSize;
    }
}

void Canvas::CheckConsistency()
{
    Super::CheckConsistency();
    // Written as a negated comparison so that NaN is caught too: NaN >= 0.001 is false, and the
    // factor becomes 0.001.
    if (!(m_ScaleFactor >= 0.001f))
        m_ScaleFactor = 0.001f;
    if (!(m_ReferencePixelsPerUnit >= 0.0001f))
        m_ReferencePixelsPerUnit = 0.0001f;
    if (m_RenderMode < kScreenSpaceOverlay || m_RenderMode > kWorldSpace)
        m_RenderMode = kWorldSpace;
    // A loaded override flag may disagree with where the canvas is filed.
    if (m_ParentCanvas != nullptr)
    {
        std::vector<Canvas*>& siblings = m_ParentCanvas->m_ChildCanvases;
        const bool filedInParent = std::find(siblings.begin(), siblings.end(), this) != siblings.end();
        CanvasManager* m = GetCanvasManager();
        // An overriding canvas belongs to the manager and any other nested canvas to its parent's
        // list. The two flags being equal is thus the mismatch: filed in the parent though
        // overriding, or missing there though not overriding.
        if (filedInParent == m_OverrideSorting)
        {
            if (m_OverrideSorting)
            {
                // RemoveChildCanvas also drops the manager entry, so AddCanvas has to come after
                // it.
                m_ParentCanvas->RemoveChildCanvas(this);
                if (m)
                    m->AddCanvas(this);
            }
            else
            {
                m_ParentCanvas->AddChildCanvas(this);
                if (m)
                    m->RemoveCanvas(this);
            }
            SendHierarchyChanged();
            RecomputeCanvasMatrix();
            MarkDirty();
        }
    }
    // The sorting order may have been loaded with a new value, and overlays are drawn in the
    // manager's order.
    if (GetRenderMode() == kScreenSpaceOverlay)
        if (CanvasManager* m = GetCanvasManager())
            m->SortCanvases();
    // Canvases lay out in rectangles.
    GameObject* go = GetGameObjectPtr();
    // A canvas needs a rectangle for its size, so a missing or plain transform is answered by
    // adding a RectTransform.
    if (go != nullptr && (go->QueryTransform() == nullptr || !go->QueryTransform()->Is<RectTransform>()))
    {
        core::string error;
        AddComponentByName(*go, "RectTransform", &error);
    }
    MarkDirty();
}

void Canvas::JoinUpdateManagers()
{
    SetChangeInterest(*this, true);
    // FindCanvasFrom skips canvases with this flag set, so it must be cleared before the canvases
    // below search for a parent.
    m_BeingDestroyed = false;
    m_ParentCanvas = nullptr;
    Transform* own = GetGameObjectPtr() ? GetGameObject().QueryTransform() : nullptr;
    // The parent is found before JoinPlace, which files the canvas by it.
    m_ParentCanvas = own ? FindCanvasFrom(own->GetParent(), this) : nullptr;
    JoinPlace();
    SendHierarchyChanged();
    UpdateCanvasRectTransform(true);
    // UpdateCanvasRectTransform returns early for nested and world-space canvases without touching
    // the matrix, so this call covers those.
    RecomputeCanvasMatrix();
    MarkDirty();
    if (m_ParentCanvas)
        m_ParentCanvas->MarkDirty();
}

void Canvas::LeaveUpdateManagers()
{
    // Leaving needs the parent link, which is cleared right after. The old parent is kept aside so
    // it can be marked dirty at the end.
    LeavePlace();
    Canvas* oldParent = m_ParentCanvas;
    m_ParentCanvas = nullptr;
    // With the canvas out of its list, the canvases below look for another parent and the
    // renderers let go of this one.
    SendHierarchyChanged();
    DestroyCanvasElements(m_BatchData.batchJobFence, m_Elements);
    if (oldParent)
        oldParent->MarkDirty();
    SetChangeInterest(*this, false);
}

void Canvas::WillDestroy()
{
    // Set before the message, so that canvases below searching for a parent pass over this one.
    m_BeingDestroyed = true;
    SendHierarchyChanged();
}

// The list holds links only: the canvas tells these renderers to drop their entries but does not
// delete them.
void Canvas::LinkBatchRenderer(CanvasBatchIntermediateRenderer* r)
{
    m_BatchRenderers.insert(m_BatchRenderers.begin(), r);
}

void Canvas::UnlinkBatchRenderer(CanvasBatchIntermediateRenderer* r)
{
    m_BatchRenderers.erase(std::remove(m_BatchRenderers.begin(), m_BatchRenderers.end(), r), m_BatchRenderers.end());
}

void Canvas::CleanupBeforeDestroy()
{
    ClearCanvasElements(m_BatchData.batchJobFence, m_Elements);
    // Renderers still queued for cameras let go of the sheets and buffers before the canvas does.
    for (CanvasBatchIntermediateRenderer* r : m_BatchRenderers)
    {
        r->ReleaseEntries();
        r->ForgetCanvas();
    }
    m_BatchRenderers.clear();
    m_BatchData.Release();
    // A child that has already found another parent keeps it; only links that still point here are
    // cut.
    for (Canvas* child : m_ChildCanvases)
        if (child->m_ParentCanvas == this)
            child->m_ParentCanvas = nullptr;
    m_ChildCanvases.clear();
    if (CanvasManager* m = GetCanvasManager())
        m->RemoveCanvas(this);
    Super::CleanupBeforeDestroy();
}

// --- Per-frame work -------------------------------------------------------------

void Canvas::RecomputeCanvasMatrix()
{
    // Nested canvases use the root's space too, so all batches under one root can be drawn with
    // the root's matrix alone.
    Canvas* root = GetRootCanvas();
    Transform* t = root->GetGameObjectPtr() ? root->GetGameObject().QueryTransform() : nullptr;
    Matrix4x4f m;
    m.SetIdentity();
    if (t)
        m = t->GetWorldToLocalMatrix();
    // Unchanged matrices leave the batches alone, so frequent calls cost no rebuild. Without a
    // transform the matrix is the identity.
    if (!(m == m_Elements.canvasMatrix))
    {
        m_Elements.canvasMatrix = m;
        MarkDirty();
    }
}

float Canvas::GetCanvasAlpha()
{
    Transform* t = GetGameObjectPtr() ? GetGameObject().QueryTransform() : nullptr;
    return ComputeInheritedAlpha(t);
}

BatchSettings Canvas::GetBatchSettings()
{
    BatchSettings s;
    Canvas* root = GetRootCanvas();
    s.screenSpace = GetRenderMode() != kWorldSpace;
    // The bucket size comes from the root. A stored 0 stands for 0.1, since a cell size of zero
    // would be of no use.
    s.bucketSize = root->m_SortingBucketNormalizedSize == 0.0f ? 0.1f : root->m_SortingBucketNormalizedSize;
    s.cellSize = 120;
    Transform* t = GetGameObjectPtr() ? GetGameObject().QueryTransform() : nullptr;
    if (t && t->Is<RectTransform>())
    {
        const Rectf r = static_cast<RectTransform*>(t)->GetRect();
        // The longer side times the bucket size: 1920 by 1080 at 0.1 gives cells of 192. The
        // product is taken in double and capped below 2^31 so the conversion to int cannot
        // overflow. NaN and results under 1 become 1.
        const double size = std::min(double(std::fabs(std::max(r.width, r.height))) * s.bucketSize, 2147483520.0);
        s.cellSize = std::max(1, int32_t(std::isnan(size) ? 1.0 : size));
    }
    s.additionalChannels = m_AdditionalShaderChannelsFlag;
    return s;
}

void Canvas::UpdateCanvasRectTransform(bool replace)
{
    const int32_t mode = GetRenderMode();
    // Only a root in a screen-space mode is driven. Nested and world-space canvases keep the
    // rectangle the user gave them.
    if (m_ParentCanvas != nullptr || mode == kWorldSpace || GetGameObjectPtr() == nullptr)
        return;
    Transform* t = GetGameObject().QueryTransform();
    if (t == nullptr || !t->Is<RectTransform>())
        return;
    RectTransform& rt = *static_cast<RectTransform*>(t);
    // With both anchors at the origin the size delta is the full size, and the centred pivot makes
    // the position the middle of the canvas.
    rt.SetAnchorMin(Vector2f(0, 0));
    rt.SetAnchorMax(Vector2f(0, 0));
    rt.SetPivot(Vector2f(0.5f, 0.5f));
    if (mode == kScreenSpaceCamera)
    {
        // Sized in camera pixels, scaled so one pixel covers its share of the frustum at the plane.
        Camera* camera = GetWorldCamera();
        const Rectf pixels = camera->GetPixelRect();
        float w = pixels.width, h = pixels.height, c = 1.0f;
        // A camera without a usable pixel height keeps the scale at 1, which avoids the division
        // by zero.
        if (h != 0.0f && !std::isnan(h))
        {
            // For 1920 by 1080 pixels and a frustum of 16 by 9 units at the plane, c is 9 / 1080,
            // about 0.00833, and w and h come back as 1920 and 1080. A scale factor of 2 then
            // gives a size of 960 by 540 at scale 0.01667, which again covers 16 by 9 units.
            const Vector2f frustum = camera->GetFrustumSizeAtDistance(m_PlaneDistance);
            c = frustum.y / h;
            w = c == 0.0f ? 0.0f : frustum.x / c;
            h = c == 0.0f ? 0.0f : frustum.y / c;
        }
        const float s = c * m_ScaleFactor, d = m_ScaleFactor;
        const Vector2f size(w / d, h / d);
        // Size and scale are written only when they differ, so a resting canvas does not report a
        // transform change on each update.
        if (rt.GetSizeDelta() != size)
            rt.SetSizeDelta(size);
        if (rt.GetLocalScale() != Vector3f(s, s, s))
            rt.SetLocalScale(Vector3f(s, s, s));
        if (replace)
            PlaceInFrontOfCamera();
        RecomputeCanvasMatrix();
        return;
    }
    ScreenManager* screen = GetScreenManagerPtr();
    const float w = screen ? float(screen->GetWidth()) : 0.0f, h = screen ? float(screen->GetHeight()) : 0.0f;
    const float s = m_ScaleFactor;
    // On a 1920 by 1080 screen with a scale factor of 2 the size is 960 by 540. Scaled by 2 around
    // the centre at (960, 540), it covers the screen exactly.
    rt.SetSizeDelta(Vector2f(w / s, h / s));
    rt.SetAnchoredPosition(Vector2f(w / 2, h / 2));
    rt.SetPositionAndRotation(Vector3f(w / 2, h / 2, 0), Quaternionf::identity());
    rt.SetLocalScale(Vector3f(s, s, s));
    RecomputeCanvasMatrix();
}

void Canvas::PlaceInFrontOfCamera()
{
    if (m_ParentCanvas != nullptr || m_RenderMode != kScreenSpaceCamera || GetGameObjectPtr() == nullptr)
        return;
    Camera* camera = GetWorldCamera();
    Transform* t = GetGameObject().QueryTransform();
    if (camera == nullptr || t == nullptr || camera->GetGameObjectPtr() == nullptr)
        return;
    Transform* ct = camera->GetGameObject().QueryTransform();
    // A canvas carrying its own camera would chase itself.
    if (ct == nullptr || ct->IsChildOf(*t))
        return;
    const Quaternionf rotation = ct->GetRotation();
    // The lens shift is a vector in camera space. It is stretched by the plane distance, turned by
    // the camera's rotation and added to the camera's position.
    const Vector3f target = ct->GetPosition() + RotateVectorByQuat(rotation, camera->GetGateFittedLensShift() * m_PlaneDistance);
    bool changed = false;
    // Both sides are squared, so differences up to 0.00001 units are ignored and rounding noise
    // does not move the canvas each frame.
    if (SqrMagnitude(target - t->GetPosition()) > 0.00001f * 0.00001f)
    {
        t->SetPosition(target);
        changed = true;
    }
    const Quaternionf current = t->GetRotation();
    // Compared component by component without tolerance. Once the rotation has been taken over
    // exactly, nothing is written again.
    if (current.x != rotation.x || current.y != rotation.y || current.z != rotation.z || current.w != rotation.w)
    {
        t->SetRotation(rotation);
        changed = true;
    }
    if (changed)
        RecomputeCanvasMatrix();
}

void Canvas::UpdateBatches(bool driveRect)
{
    // Jobs from the last update may still be using the elements, and everything below rewrites
    // them.
    CompleteJobFence(m_BatchData.batchJobFence);
    if (driveRect)
        UpdateCanvasRectTransform(true);
    // The order matters: canvas matrices are refreshed before elements are placed with them,
    // sibling changes are taken in before the order is rebuilt, and dirty renderers are synced
    // into the finished list.
    RefreshMovedCanvases();
    const bool visible = GetCanvasAlpha() > 0.0f;
    CanvasRenderer::ConsumeSiblingOrderChanges();
    CanvasRenderer::ConsumeMovedRenderers(true);
    RebuildRenderOrder();
    if (CanvasManager* m = GetCanvasManager())
        m->SyncDirtyRenderers(m_BatchData.batchJobFence, this);
    if (m_Elements.flags & kListBatchesDirty)
    {
        // A canvas with no alpha is scheduled with zero elements, which replaces its old batches
        // with an empty set. Its elements stay listed for when it becomes visible again.
        ScheduleBatchJobs(m_BatchData, visible ? uint32_t(m_Elements.elements.size()) : 0, m_Elements.elements.data(),
            m_Elements.vertexTotal, m_Elements.indexTotal, GetBatchSettings());
        m_Elements.flags &= ~kListBatchesDirty;
        // The new batches bring new bounds, so the cached ones are dropped here and in the
        // ancestors.
        MarkBoundsDirtyUpwards();
    }
    // Loops over a copy, so a child's update that changes the child list cannot invalidate the
    // iteration.
    for (Canvas* child : std::vector<Canvas*>(m_ChildCanvases))
        child->UpdateBatches(driveRect);
}

bool Canvas::CompareNestedCanvases(Canvas* a, Canvas* b)
{
    Canvas* sa = a->GetSortingCanvas();
    Canvas* sb = b->GetSortingCanvas();
    // Layers count only outside overlay mode. Children without an override share one sorting
    // canvas, so layer and order tie and the position in the walk decides.
    if (a->GetRenderMode() != kScreenSpaceOverlay && sa->m_SortingLayerValue != sb->m_SortingLayerValue)
        return sa->m_SortingLayerValue < sb->m_SortingLayerValue;
    if (sa->m_SortingOrder != sb->m_SortingOrder)
        return sa->m_SortingOrder < sb->m_SortingOrder;
    // Children not met in the walk (-1) go after every placed one.
    if ((a->m_NestedOrderKey < 0) != (b->m_NestedOrderKey < 0))
        return b->m_NestedOrderKey < 0;
    return a->m_NestedOrderKey < b->m_NestedOrderKey;
}

void Canvas::RefreshMovedCanvases()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || s_CanvasSystems.moved == kInvalidTransformChangeSystemHandle)
        return;
    const TransformAccess a = OwnTransformAccess(*this);
    // The system handle is the bit number in the transform's change mask: handle 3 tests the value
    // 8. The list is fetched only when this canvas's own transform is marked.
    if (a.hierarchy == nullptr || (a.hierarchy->systemChanged[a.index] & (uint64_t(1) << s_CanvasSystems.moved)) == 0)
        return;
    dynamic_array<TransformAccess> moved(kMemTempAlloc);
    dispatch->GetChangedTransforms(s_CanvasSystems.moved, moved);
    // The list names the moved transforms of all canvases, so each canvas found in it is refreshed
    // here, not only this one.
    for (const TransformAccess& access : moved)
        ForEachCanvasAt(access, [](Canvas& canvas) {
            canvas.RecomputeCanvasMatrix();
            canvas.MarkDirty();
        });
}

void Canvas::WaitForBatchJob()
{
    WaitForBatchJobs(m_BatchData);
}

void Canvas::ConsumeSiblingOrderChanges()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || s_CanvasSystems.siblingOrder == kInvalidTransformChangeSystemHandle)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    dispatch->GetChangedTransforms(s_CanvasSystems.siblingOrder, changed);
    for (const TransformAccess& access : changed)
        ForEachCanvasAt(access, [](Canvas& canvas) {
            // The order among siblings shows in the parent's walk, so the parent's list is the one
            // to rebuild. Roots have no such list.
            if (canvas.m_ParentCanvas != nullptr)
                canvas.m_ParentCanvas->MarkDirty(kListOrderDirty);
        });
}

void Canvas::RebuildRenderOrder()
{
    ConsumeSiblingOrderChanges();
    // The sibling changes consumed just above may have set this flag, so it is tested only
    // afterwards.
    if (!(m_Elements.flags & kListOrderDirty))
        return;
    ClearCanvasElements(m_BatchData.batchJobFence, m_Elements);
    // -1 means not yet met. CollectInstructions uses it to record a child once, and the sort puts
    // children that keep it last.
    for (Canvas* child : m_ChildCanvases)
        child->m_NestedOrderKey = -1.0f;
    int32_t counter = 0;
    if (Transform* t = GetGameObjectPtr() ? GetGameObject().QueryTransform() : nullptr)
        CollectInstructions(*t, counter);
    // Brings the children into the order of their records in the element list, so the draw loops
    // can pair the n-th nested batch with the n-th child.
    std::stable_sort(m_ChildCanvases.begin(), m_ChildCanvases.end(), &Canvas::CompareNestedCanvases);
    // Depths run through the whole sorting canvas: a nested canvas rebuilt on its
    // own must not restart its elements' at 0 among its parent's.
    int32_t depth = 0;
    AssignDepths(*GetSortingCanvas(), depth);
    m_Elements.flags = uint16_t((m_Elements.flags & ~kListOrderDirty) | kListBatchesDirty);
}

// Walks the hierarchy depth first, which is the drawing order, attaching this canvas's renderers
// and leaving one placeholder for each nested canvas it meets.
void Canvas::CollectInstructions(Transform& t, int32_t& counter)
{
    GameObject& go = t.GetGameObject();
    CanvasRenderer* renderer = go.QueryComponent<CanvasRenderer>();
    // An object without a renderer, or an inactive one, adds nothing itself, but the objects below
    // it may still belong to this canvas.
    if (renderer == nullptr || !go.IsActive())
    {
        for (int i = 0; i < t.GetChildrenCount(); ++i)
            CollectInstructions(t.GetChild(i), counter);
        return;
    }
    Canvas* owner = renderer->FindCanvas();
    if (owner == this)
    {
        renderer->AttachToList(m_Elements, this, false);
        for (int i = 0; i < t.GetChildrenCount(); ++i)
            CollectInstructions(t.GetChild(i), counter);
        // The second record goes in after the children, closing what the first opened: P with a
        // pop instruction and one child C gives P, C, P.
        if (renderer->GetHasPopInstruction() && go.IsActive())
            renderer->AttachToList(m_Elements, this, true);
        return;
    }
    // The renderer belongs to a nested canvas: find the child canvas between here and this canvas.
    Canvas* child = owner;
    // Climbs from the owner to the canvas directly below this one. With this > A > B and a
    // renderer in B, the placeholder is for A, whose own walk deals with B.
    while (child != nullptr && child->m_ParentCanvas != this)
        child = child->m_ParentCanvas;
    // Nothing is recorded when the owner is not below this canvas, when the child overrides
    // sorting and is filed with the manager, or when an earlier renderer has already recorded it.
    if (child == nullptr || child->m_OverrideSorting || child->m_NestedOrderKey != -1.0f)
        return;
    child->m_NestedOrderKey = float(counter++);
    UIElementRenderData e;
    e.sequenceIndex = int32_t(m_Elements.elements.size());
    e.nestedCanvas = 1;
    Transform* ct = child->GetGameObject().QueryTransform();
    // Takes the child's rectangle from its local space to world space and then into this canvas's
    // space, where the elements are compared for overlap.
    e.matrix = m_Elements.canvasMatrix * ct->GetLocalToWorldMatrix();
    if (ct->Is<RectTransform>())
    {
        const Rectf r = static_cast<RectTransform*>(ct)->GetRect();
        // A rectangle may have a negative width or height, so the ends are ordered first: x 10
        // with width -4 spans 6 to 10.
        e.localBounds.m_Min = Vector3f(std::min(r.x, r.x + r.width), std::min(r.y, r.y + r.height), 0);
        e.localBounds.m_Max = Vector3f(std::max(r.x, r.x + r.width), std::max(r.y, r.y + r.height), 0);
    }
    else
    {
        e.localBounds.m_Min = Vector3f(0, 0, 0);
        e.localBounds.m_Max = Vector3f(0, 0, 0);
    }
    e.UpdateCanvasBounds();
    m_Elements.elements.push_back(e);
}

// Numbers the elements through nested canvases in drawing order, one counter running through all
// of them. A gap between the position and a slot's elementIndex stands for nested records. With A
// at 0, a nested canvas of three elements at 1 and B at 2, A gets depth 0, the nested elements 1
// to 3 and B 4.
void Canvas::AssignDepths(Canvas& canvas, int32_t& counter)
{
    size_t nextChild = 0;
    int32_t position = 0;
    for (UIRendererSlot* slot : canvas.m_Elements.slots)
    {
        while (slot && position < slot->elementIndex && nextChild < canvas.m_ChildCanvases.size())
        {
            AssignDepths(*canvas.m_ChildCanvases[nextChild++], counter);
            ++position;
        }
        if (slot)
            slot->absoluteDepth = counter++;
        ++position;
    }
    // Children after the last slot, and those without a record, take the depths that follow.
    while (nextChild < canvas.m_ChildCanvases.size())
        AssignDepths(*canvas.m_ChildCanvases[nextChild++], counter);
}

namespace
{
struct OverlayNames
{
    FastPropertyName names[6] = {FastPropertyName("_MainTex"), FastPropertyName("_MainTex_TexelSize"),
        FastPropertyName("_AlphaTex"), FastPropertyName("_TextureSampleAdd"), FastPropertyName("_UseClipRect"),
        FastPropertyName("_ClipRect")};
};

// The sub-batch's values reach the pass through a copy of the global context.
void ApplySheet(ShaderPassContext& context, const ShaderPropertySheet& sheet)
{
    static const OverlayNames n;
    for (const FastPropertyName& name : n.names)
    {
        // Looks the name up as a texture, then as a vector, then as a float. A name the sheet
        // lacks keeps the value of the global context.
        int i = sheet.FindPropertyIndex(name, kShaderPropTexture);
        if (i >= 0)
        {
            context.properties.SetTextureValue(name, sheet.GetTextureValue(i));
            continue;
        }
        if ((i = sheet.FindPropertyIndex(name, kShaderPropVector)) >= 0)
            context.properties.SetVector(name, sheet.GetVector(i), 0);
        else if ((i = sheet.FindPropertyIndex(name, kShaderPropFloat)) >= 0)
            context.properties.SetFloat(name, 0, sheet.GetFloat(i));
    }
}
}  // namespace

// The keyword is set for the whole batch, so one sub-batch with a non-zero flag is enough. The
// others still carry their own flag value in their sheets.
static bool BatchNeedsClipping(const CanvasBatchData& data, const UIBatch& batch)
{
    static const FastPropertyName useClipRect("_UseClipRect");
    for (int32_t s = 0; s < batch.subBatchCount; ++s)
    {
        const UISubBatch& sub = data.subBatches[size_t(batch.firstSubBatch + s)];
        if (sub.sheet)
        {
            const int i = sub.sheet->FindPropertyIndex(useClipRect, kShaderPropFloat);
            if (i >= 0 && sub.sheet->GetFloat(i) != 0.0f)
                return true;
        }
    }
    return false;
}

void Canvas::SetOverlayMatrices()
{
    // Pixels of the target display, through the root canvas's placement.
    const Vector2f size = GetDisplaySize(GetTargetDisplay());
    Matrix4x4f projection;
    projection.SetOrtho(0, size.x, 0, size.y, -1000, 1000);
    Canvas* root = GetRootCanvas();
    Transform* rt = root->GetGameObjectPtr() ? root->GetGameObject().QueryTransform() : nullptr;
    Matrix4x4f identity;
    identity.SetIdentity();
    GfxDevice& device = MainGfxDevice();
    // The vertices are in the root canvas's space, so its local-to-world matrix is folded into the
    // projection while view and world stay identity.
    device.SetProjectionMatrix(rt ? projection * rt->GetLocalToWorldMatrix() : projection);
    device.SetViewMatrix(identity);
    device.SetWorldMatrix(identity);
}

void Canvas::DrawOverlayBatch(const UIBatch& batch)
{
    // The batch keeps an instance id, so a material destroyed since the build is noticed here and
    // the batch is skipped.
    Object* o = Object::IDToPointer(batch.material);
    if (o == nullptr || !o->Is<Material>())
        return;
    Material& material = *static_cast<Material*>(o);
    GfxDevice& device = MainGfxDevice();
    // The keyword holds for the scope of this object, so it must outlive the draw loops below.
    ScopedClipRectKeyword keyword(material, BatchNeedsClipping(m_BatchData, batch));
    VertexChannelLayout layout;
    // Layout and stride come from the channel mask stored with the batch data, so they match the
    // vertices as written, even if the canvas's flags have changed since.
    VertexChannelLayout::FromChannelMask(layout, m_BatchData.channelMask, 0);
    VertexDeclaration* declaration = device.GetVertexDeclaration(layout.channels);
    const uint32_t stride = layout.stride;
    GfxBuffer* vb = m_BatchData.meshBuffers->vertexBuffer;
    // Passes form the outer loop: pass 0 draws all sub-batches before pass 1 begins.
    for (int pass = 0; pass < material.GetPassCount(); ++pass)
        for (int32_t s = 0; s < batch.subBatchCount; ++s)
        {
            const UISubBatch& sub = m_BatchData.subBatches[size_t(batch.firstSubBatch + s)];
            // A fresh copy for each sub-batch keeps one sheet's values from carrying over into the
            // next.
            ShaderPassContext context(kMemTempAlloc, *GlobalShaderPassContext);
            if (sub.sheet)
                ApplySheet(context, *sub.sheet);
            if (material.SetPass(pass, context, device) == -1)
                continue;
            // The material's own values (its default clip rect and sample add) would
            // shadow the context's: the batch's values go over them on the device.
            if (sub.sheet)
                device.ApplyPropertySheetShared(*sub.sheet);
            device.DrawBuffers(m_BatchData.meshBuffers->indexBuffer, &vb, &stride, 1, &sub.range, 1, declaration);
        }
}

void Canvas::RenderOverlay()
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !HasMainGfxDevice())
        return;
    ProfilerMarkerScope profile(s_RenderOverlaysMarker);
    // The destructor closes the group, so the early returns below leave the device's debug groups
    // balanced.
    struct DebugGroup
    {
        GfxDevice& device;
        explicit DebugGroup(GfxDevice& d) : device(d) { device.BeginDebugGroup(s_RenderOverlaysMarker.GetName()); }
        ~DebugGroup() { device.EndDebugGroup(s_RenderOverlaysMarker.GetName()); }
    } group(MainGfxDevice());
    // Overlays belong to the main stage: a scene culled away from it shows none.
    if ((go->GetSceneCullingMask() & IntermediateRenderers::kDefaultSceneCullingMask) == 0)
        return;
    WaitForBatchJob();
    size_t nextChild = 0;
    // A canvas with no batches has no nested markers to place its children by, so they are drawn
    // in list order.
    if (m_BatchData.batches.empty())
    {
        for (Canvas* child : m_ChildCanvases)
            child->RenderOverlay();
        return;
    }
    for (const UIBatch& batch : m_BatchData.batches)
    {
        if (batch.kind == UIBatch::kNestedCanvas)
        {
            // Markers and children are paired by position. The size check covers a child list that
            // has become shorter since the batches were built.
            if (nextChild < m_ChildCanvases.size())
                m_ChildCanvases[nextChild++]->RenderOverlay();
            continue;
        }
        SetOverlayMatrices();
        // The acquire load keeps the reads of the buffers from moving ahead of the test that their
        // geometry has been written.
        if (m_BatchData.meshBuffers != nullptr && m_BatchData.geometryWritten.load(std::memory_order_acquire))
            DrawOverlayBatch(batch);
    }
    // Child canvases without a record are not drawn.
}

// The counter is passed by reference through the nested canvases, so batches keep one drawing
// order across the whole group. A marker adds its child's batches in its place.
void Canvas::AddBatchesToCamera(Camera* camera, uint16_t& counter, bool force)
{
    WaitForBatchJob();
    if (camera == nullptr || (!force && !camera->IsAddedToManagers()))
        return;
    Canvas* sorting = GetSortingCanvas();
    // The sorting canvas's bounds take in its nested canvases, so every batch of a sorted
    // group culls and sorts as one.
    const MinMaxAABB box = sorting->GetCanvasBounds();
    size_t nextChild = 0;
    for (const UIBatch& batch : m_BatchData.batches)
    {
        if (batch.kind == UIBatch::kNestedCanvas)
        {
            if (nextChild < m_ChildCanvases.size())
                m_ChildCanvases[nextChild++]->AddBatchesToCamera(camera, counter, force);
            continue;
        }
        // Counted before the checks, so a batch that is skipped still uses up its number and the
        // later ones keep theirs.
        ++counter;
        if (!box.IsValid() || m_BatchData.meshBuffers == nullptr || !m_BatchData.geometryWritten.load(std::memory_order_acquire))
            continue;
        const bool clip = BatchNeedsClipping(m_BatchData, batch);
        Canvas* root = GetRootCanvas();
        Transform* rt = root->GetGameObjectPtr() ? root->GetGameObject().QueryTransform() : nullptr;
        Matrix4x4f matrix;
        matrix.SetIdentity();
        // The vertices were written in the root canvas's space, so the root's matrix places those
        // of nested canvases too.
        if (rt)
            matrix = rt->GetLocalToWorldMatrix();
        const AABB bounds(box.GetCenter(), box.GetExtent());
        CanvasBatchIntermediateRenderer* r = CanvasBatchIntermediateRenderer::Create(this, m_BatchData.meshBuffers,
            m_BatchData.channelMask, matrix, counter, bounds, batch.material, int(GetGameObject().GetLayer()), 0, camera, clip);
        if (r == nullptr)
            continue;
        // The layer's value is read afresh: layers may have been reordered since it was cached.
        TagManager* tags = TagManagerInstancePtr();
        const int16_t layerValue = tags ? int16_t(tags->SortingLayerValueFromID(uint32_t(sorting->m_SortingLayerID))) : 0;
        // Layer and order are those of the sorting canvas, so its nested canvases share one key
        // and the counter separates their batches. The constant sets bits 44 to 63 alike for all
        // of them.
        r->SetSortingData(uint64_t(Renderer::ComputeSortingFingerprint(layerValue, sorting->m_SortingOrder)) |
            (uint64_t(0xFFFFF000u) << 32));
        for (int32_t s = 0; s < batch.subBatchCount; ++s)
        {
            const UISubBatch& sub = m_BatchData.subBatches[size_t(batch.firstSubBatch + s)];
            r->AddSubBatch(sub.range, sub.sheet);
        }
    }
}
}  // namespace UI
