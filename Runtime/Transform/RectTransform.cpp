/*
 * Keeps a rectangle laid out by anchors in step with the position of the transform it extends.
 * Data flows two ways: a changed layout field goes through UpdateRect, which writes the local
 * position and the cached rect and passes a changed rect down to the children, while a transform
 * moved from elsewhere is turned back into an anchored position by the catch-up. The position is
 * written with this class's own change bit excluded, so the first path does not trigger the
 * second. A file-wide depth counter limits the catch-up to the outermost public call.
 */
#include "Runtime/Transform/RectTransform.h"

#include <cstring>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/RectTransformAnimationBinding.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"
#include "Runtime/Transform/TransformSpatial.h"

IMPLEMENT_OBJECT_CLASS(UI::RectTransform, kClassRectTransform)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassRectTransform, &UI::RectTransform::InitializeClass, nullptr,
    &UI::RectTransform::CleanupClass)

namespace
{
MessageIdentifier kRectTransformRemoved("OnRectTransformRemoved", MessageIdentifier::kSendToScripts);
MessageIdentifier kRectTransformDimensionsChange("OnRectTransformDimensionsChange", MessageIdentifier::kSendToScripts);

// Both handles are set by InitializeClass and put back to invalid by CleanupClass;
// UpdateAllChangedRectTransforms returns early while the first is invalid.
TransformChangeSystemHandle s_ChangeSystem = kInvalidTransformChangeSystemHandle;
TransformHierarchyChangeSystemHandle s_ParentHierarchySystem = kInvalidTransformHierarchyChangeSystemHandle;

// Public entries nest (setters inside catch-up inside reads); the catch-up runs
// only at the outermost one.
int s_RectTransformUpdateDepth = 0;
struct UpdateDepthScope
{
    UpdateDepthScope() { ++s_RectTransformUpdateDepth; }
    ~UpdateDepthScope() { --s_RectTransformUpdateDepth; }
};

// Setters treat a value within this many float steps as unchanged. Near 1.0 a step is about
// 0.0000001, so rounding noise from a recomputed position starts no update.
const int32_t kSetterMaxUlps = 10;

const Vector2f kDefaultAnchor(0.5f, 0.5f);
const Vector2f kDefaultSizeDelta(100.0f, 100.0f);
const Vector2f kDefaultPivot(0.5f, 0.5f);

inline Vector2f Mul(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x * b.x, a.y * b.y); }

void SendToGameObject(GameObject* go, const MessageIdentifier& message)
{
    if (go == nullptr)
        return;
    MessageData data;
    go->SendMessageAny(message, data);
}

UI::RectTransform* AsRectTransform(Transform* t)
{
    return t != nullptr && t->Is<UI::RectTransform>() ? static_cast<UI::RectTransform*>(t) : nullptr;
}

// The player-loop cell that brings rect transforms up to date once per frame.
PlayerLoopUpdateFunction* RectTransformUpdateCell()
{
    // Found by name, so a missing or renamed loop entry gives null and the callers then leave the
    // table alone.
    for (int i = 0; i < kPlayerLoopSystemCount; ++i)
        if (std::strcmp(GetPlayerLoopSystemClassName(i), "PostLateUpdate/UpdateRectTransform") == 0)
            return &GetPlayerLoopSystemTable().updateFunctions[i];
    return nullptr;
}

// Pending transform moves are folded into anchored positions before the parent
// changes, so the rect kept across the move is the current one.
void OnBeforeParentChanged(Object*, int, MessageData&)
{
    UI::RectTransform::UpdateAllChangedRectTransforms();
}

void OnParentHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const TransformAccess& a = transforms[i];
        if (a.hierarchy == nullptr)
            continue;
        if (UI::RectTransform* rt = AsRectTransform(a.hierarchy->transforms[a.index]))
        {
            // Holds the depth at one or more while messages go out, so a handler that reads a rect
            // does not start a catch-up in the middle of this update.
            UpdateDepthScope scope;
            // The anchored position is kept and the local position is worked out afresh against
            // the new parent.
            rt->UpdateRect(true);
        }
    }
}
} // namespace

namespace UI
{
// The rect starts dirty, so the first GetRect computes it instead of returning the unset cache.
RectTransform::RectTransform(MemLabelId label, ObjectCreationMode mode)
    : Super(label, mode)
    , m_AnchorMin(kDefaultAnchor)
    , m_AnchorMax(kDefaultAnchor)
    , m_AnchoredPosition(0.0f, 0.0f)
    , m_SizeDelta(kDefaultSizeDelta)
    , m_Pivot(kDefaultPivot)
    , m_ApplyAnchoredPositionFirst(0)
    , m_RectDirty(1)
{
}

RectTransform::~RectTransform() = default;

void RectTransform::Reset()
{
    Super::Reset();
    m_AnchorMin = kDefaultAnchor;
    m_AnchorMax = kDefaultAnchor;
    m_AnchoredPosition = Vector2f(0.0f, 0.0f);
    m_SizeDelta = kDefaultSizeDelta;
    m_Pivot = kDefaultPivot;
    // Marks the rect only; it is computed when this transform or a child next needs it.
    m_RectDirty = 1;
}

void RectTransform::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    {
        UpdateDepthScope scope;
        // Moves still pending are folded into the anchored position first; the UpdateRect below
        // would otherwise overwrite them with the old layout.
        if (mode & kActivateAwakeFromLoad)
            CatchUpTransformChanges(true);
        // While this is set, a sync that arrives during the update applies the anchored position
        // to the transform before reading it back, so loaded layout data wins over the transform's
        // position.
        m_ApplyAnchoredPositionFirst = 1;
        // Any of these mode bits updates the rects without sending dimension messages.
        const bool quiet = (mode & (1 | kInstantiateOrCreateFromCodeAwakeFromLoad | kActivateAwakeFromLoad)) != 0;
        UpdateRect(!quiet);
        m_ApplyAnchoredPositionFirst = 0;
    }
    // Sent for exactly kActivateAwakeFromLoad or when none of the three bits is set. Activation
    // combined with another bit does not send it.
    if (mode == kActivateAwakeFromLoad || (mode & (1 | kInstantiateOrCreateFromCodeAwakeFromLoad | kActivateAwakeFromLoad)) == 0)
        SendReapplyDrivenProperties();
}

void RectTransform::ResetLayoutToDefaults()
{
    // Unlike Reset, this leaves m_AnchoredPosition alone. ResetFromContext may then replace the
    // default size and pivot with those of a sprite.
    m_AnchorMin = kDefaultAnchor;
    m_AnchorMax = kDefaultAnchor;
    m_SizeDelta = kDefaultSizeDelta;
    m_Pivot = kDefaultPivot;
    m_RectDirty = 1;
    ResetFromContext();
}

void RectTransform::ResetFromContext()
{
    Super::ResetFromContext();
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr)
        return;
    Sedge::Component* found = go->FindComponentOfType(SpriteRenderer::GetTypeStatic());
    if (found == nullptr)
        return;
    Sprite* sprite = static_cast<SpriteRenderer*>(found)->GetSprite();
    if (sprite == nullptr)
    {
        // The size of a unit sprite.
        SetSizeDelta(Vector2f(1.0f, 1.0f));
        return;
    }
    const ::Rectf& rect = sprite->GetRect();
    // Pixels to units: a sprite 200 pixels wide at 100 pixels per unit gives a width of 2.
    const Vector2f size(rect.width / sprite->GetPixelsToUnits(), rect.height / sprite->GetPixelsToUnits());
    SetSizeDelta(size);
    // A zero size on either axis would divide by zero below, so the pivot then stays as it was.
    if (size.x != 0.0f && size.y != 0.0f)
    {
        // The pivot is the share of the size that lies below the sprite's origin: bounds starting
        // at -0.5 with a width of 2 give 0.25.
        const Vector3f boundsMin = sprite->GetBounds().GetMin();
        SetPivot(Vector2f(-boundsMin.x / size.x, -boundsMin.y / size.y));
    }
}

void RectTransform::SendReapplyDrivenProperties()
{
    // Without the scripting manager there is nothing to call, so this returns quietly.
    if (ManagerInstanceAt(kMonoManager) == nullptr)
        return;
    const sr::Method* method = FindManagedMethodByName("SedgeEngine.CoreModule.dll", "SedgeEngine", "RectTransform",
        "SendReapplyDrivenProperties");
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.AddObject(ManagedWrapperForObject(this));
    // Exceptions thrown by the script are logged with this object's ID.
    invocation.SetLogException(true, GetInstanceID());
    invocation.Invoke();
}

void RectTransform::Deactivate(int mode)
{
    Super::Deactivate(mode);
    // Only mode 1 tells the subtree it was removed; the driven properties are reapplied for every
    // mode.
    if (mode == 1)
        SendRemovedToSubtree();
    SendReapplyDrivenProperties();
}

void RectTransform::SendRemovedToSubtree()
{
    // Collected first: handlers may change the tree.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    // Depth first with the parent ahead of its children, starting at this transform. The lambda
    // takes itself as a parameter to be able to recurse.
    auto collect = [&](auto& self, Transform* t) -> void {
        if (GameObject* go = t->GetGameObjectPtr())
            ids.push_back(go->GetInstanceID());
        for (Transform* c : t->GetChildren())
            if (c != nullptr)
                self(self, c);
    };
    collect(collect, this);
    // IDs are looked up again for each send, so an object that an earlier handler destroyed is
    // skipped rather than reached through a stale pointer.
    for (int32_t id : ids)
        if (Object* o = Object::IDToPointer(id))
            SendToGameObject(static_cast<GameObject*>(o), kRectTransformRemoved);
}

uint64_t RectTransform::GetChangeSystemMask()
{
    // Handle 3 gives the mask 8. A handle at or above the limit gives 0, which the catch-up takes
    // as nothing to do.
    return s_ChangeSystem < kMaxTransformChangeSystems ? uint64_t(1) << s_ChangeSystem : 0;
}

void RectTransform::InitializeClass()
{
    // Older data stored the anchored position under its first name.
    RegisterFieldRename("RectTransform", "m_Position", "m_AnchoredPosition");
    // Registered for position changes only: rotation and scale do not enter the anchored position.
    if (TransformChangeDispatch* d = GetTransformChangeDispatch())
        s_ChangeSystem = d->RegisterSystemForType("gRectTransformGlobalTChangeSystem", GetTypeStatic(),
            kTransformChangePositionMask);
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
        s_ParentHierarchySystem = d->RegisterSystemForType("gRectTransformParentHierarchyChangeSystem",
            GetTypeStatic(), kHierarchyEventParentChanged, &OnParentHierarchyChanged);
    if (PlayerLoopUpdateFunction* cell = RectTransformUpdateCell())
        *cell = &UpdateAllChangedRectTransforms;
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kBeforeTransformParentChanged, OnBeforeParentChanged,
        nullptr);
    InitializeRectTransformAnimationBinding();
}

void RectTransform::CleanupClass()
{
    CleanupRectTransformAnimationBinding();
    // The cell is cleared only if it still holds this class's function, so a replacement installed
    // by other code survives.
    if (PlayerLoopUpdateFunction* cell = RectTransformUpdateCell())
        if (*cell == &UpdateAllChangedRectTransforms)
            *cell = nullptr;
    if (TransformChangeDispatch* d = GetTransformChangeDispatch())
        d->UnregisterSystem(s_ChangeSystem);
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
        d->UnregisterSystem(s_ParentHierarchySystem);
    s_ChangeSystem = kInvalidTransformChangeSystemHandle;
    s_ParentHierarchySystem = kInvalidTransformHierarchyChangeSystemHandle;
}

// --- rect computation

void RectTransform::GetParentAnchorPoints(Vector2f& a, Vector2f& b)
{
    // Gives the two anchors as points in the parent's space. A parent rect starting at -50 with
    // width 100 and anchors 0 and 1 give -50 and 50. Without a rect parent both points are zero,
    // so the size is then m_SizeDelta alone.
    RectTransform* parent = AsRectTransform(GetParent());
    if (parent == nullptr)
    {
        a = b = Vector2f(0.0f, 0.0f);
        return;
    }
    // A dirty parent is computed first, which can climb further up through its own parent.
    if (parent->m_RectDirty)
        parent->UpdateRect(false);
    const Rectf& r = parent->m_CachedRect;
    const Vector2f origin(r.x, r.y), size(r.width, r.height);
    a = origin + Mul(size, m_AnchorMin);
    b = origin + Mul(size, m_AnchorMax);
}

Rectf RectTransform::ComputeRectInParentSpace(const Vector2f& a, const Vector2f& b) const
{
    // With anchor points -50 and 50, anchored position 10, size delta -20 and pivot 0.5, x is -50
    // + 10 + 10 = -30 and the width is -20 + 100 = 80.
    return Rectf(a.x + m_AnchoredPosition.x - m_SizeDelta.x * m_Pivot.x,
        a.y + m_AnchoredPosition.y - m_SizeDelta.y * m_Pivot.y,
        m_SizeDelta.x + (b.x - a.x),
        m_SizeDelta.y + (b.y - a.y));
}

Vector3f RectTransform::ComputeLocalPosition(const Vector2f& a, const Vector2f& b)
{
    // The pivot's place between the anchor points plus the offset: for the same numbers -50 + 10 +
    // 50 = 10. Depth is not part of the layout, so z is passed through.
    const Vector2f p = a + m_AnchoredPosition + Mul(b - a, m_Pivot);
    return Vector3f(p.x, p.y, GetLocalPosition().z);
}

void RectTransform::SetLocalPositionExcludingSelfSystem(const Vector3f& p)
{
    const TransformAccess a = GetTransformAccess();
    if (a.hierarchy == nullptr)
    {
        SetLocalPosition(p);
        return;
    }
    // Leaves this class's bit unset for the move. With the bit set, the next catch-up would take
    // the class's own write for an outside move and sync it back.
    SetLocalPositionExcludingAtSlot(a, p, GetChangeSystemMask());
    QueueHierarchyForDispatch();
}

int RectTransform::UpdateRectAndPosition()
{
    // Returns flags for what changed and neither visits children nor sends messages; UpdateRect
    // does both.
    int flags = 0;
    Vector2f a, b;
    GetParentAnchorPoints(a, b);
    const Vector3f local = ComputeLocalPosition(a, b);
    if (!(local == GetLocalPosition()))
    {
        SetLocalPositionExcludingSelfSystem(local);
        flags |= kLocalPositionChanged;
    }
    const Rectf inParent = ComputeRectInParentSpace(a, b);
    // The cached rect is relative to the pivot: width 80 and pivot 0.5 give x = -40. Moving the
    // transform therefore leaves it unchanged.
    const Rectf rect(-inParent.width * m_Pivot.x, -inParent.height * m_Pivot.y, inParent.width, inParent.height);
    if (rect != m_CachedRect)
    {
        m_CachedRect = rect;
        flags |= kRectChanged;
    }
    // Cleared before UpdateRect goes on to the children, whose GetParentAnchorPoints would
    // otherwise compute this rect again.
    m_RectDirty = 0;
    return flags;
}

void RectTransform::UpdateRect(bool sendMessages)
{
    // Children depend on this rect only, so a change of position alone ends the walk here.
    if ((UpdateRectAndPosition() & kRectChanged) == 0)
        return;
    // Children come before this object's own message, so its handler finds the rects below already
    // updated.
    for (Transform* child : GetChildren())
        if (RectTransform* rt = AsRectTransform(child))
            rt->UpdateRect(sendMessages);
    if (sendMessages)
        SendToGameObject(GetGameObjectPtr(), kRectTransformDimensionsChange);
}

void RectTransform::UpdateRect(bool sendMessages, const Rectf& explicitRect)
{
    // Takes the rect as given instead of deriving it from the anchors; this transform's layout
    // fields and local position stay as they are.
    if (explicitRect == m_CachedRect)
        return;
    m_CachedRect = explicitRect;
    for (Transform* child : GetChildren())
        if (RectTransform* rt = AsRectTransform(child))
            rt->UpdateRect(sendMessages);
    if (sendMessages)
        SendToGameObject(GetGameObjectPtr(), kRectTransformDimensionsChange);
}

Rectf RectTransform::GetRect()
{
    UpdateDepthScope scope;
    CatchUpTransformChanges(true);
    // Computed without messages: a read should not set off dimension handlers.
    if (m_RectDirty)
        UpdateRect(false);
    return m_CachedRect;
}

Vector2f RectTransform::GetAnchoredPosition()
{
    UpdateDepthScope scope;
    CatchUpTransformChanges(true);
    return m_AnchoredPosition;
}

// --- setters

#define SEDGE_RECT_SETTER(Name, Field) \
    bool RectTransform::Name(const Vector2f& v) \
    { \
        UpdateDepthScope scope; \
        CatchUpTransformChanges(true); \
        if (ApproximatelyEqualUlps(Field, v, kSetterMaxUlps)) \
            return false; \
        Field = v; \
        UpdateRect(true); \
        return true; \
    }

// Each setter catches up first, because its UpdateRect writes the local position from the anchored
// one and would undo a pending move. The result is false when the value counts as unchanged, and
// nothing is then stored or sent.
SEDGE_RECT_SETTER(SetAnchorMin, m_AnchorMin)
SEDGE_RECT_SETTER(SetAnchorMax, m_AnchorMax)
SEDGE_RECT_SETTER(SetAnchoredPosition, m_AnchoredPosition)
SEDGE_RECT_SETTER(SetSizeDelta, m_SizeDelta)
SEDGE_RECT_SETTER(SetPivot, m_Pivot)

#undef SEDGE_RECT_SETTER

// --- catching up with transform moves

void RectTransform::SyncAnchoredPositionFromTransform(bool sendMessages)
{
    // The inverse of ComputeLocalPosition. With anchor points -50 and 50 and pivot 0.25 the
    // reference is -25, so a local x of 10 gives an anchored x of 35.
    UpdateDepthScope scope;
    Vector2f a, b;
    GetParentAnchorPoints(a, b);
    if (m_ApplyAnchoredPositionFirst)
    {
        SetLocalPositionExcludingSelfSystem(ComputeLocalPosition(a, b));
        m_ApplyAnchoredPositionFirst = 0;
    }
    const Vector3f local = GetLocalPosition();
    const Vector2f anchored = Vector2f(local.x, local.y) - (a + Mul(b - a, m_Pivot));
    // The setter's own catch-up returns at once at this depth, so there is no recursion. The quiet
    // branch stores the field alone, which is enough because the cached rect does not depend on
    // it.
    if (sendMessages)
        SetAnchoredPosition(anchored);
    else
        m_AnchoredPosition = anchored;
}

void RectTransform::CatchUpTransformChanges(bool sendMessages)
{
    UpdateDepthScope scope;
    // Callers must open their own scope first. Called without one, the depth is 1 here and nothing
    // happens; called from a nested entry it is 3 or more.
    if (s_RectTransformUpdateDepth != 2) // 1 for the caller's entry, 1 for this one
        return;
    const uint64_t bit = GetChangeSystemMask();
    TransformAccess self = GetTransformAccess();
    if (bit == 0 || self.hierarchy == nullptr)
        return;
    TransformHierarchy& h = *self.hierarchy;
    int32_t start = int32_t(self.index);
    // Climbs through the unbroken run of changed parents, so that they are synced along with this
    // transform.
    while (h.parentIndices[start] >= 0 && (h.systemChanged[h.parentIndices[start]] & bit) != 0)
        start = h.parentIndices[start];

    // Gathered first: syncing moves transforms, which does not restructure the
    // block but may set bits again on transforms already visited.
    dynamic_array<int32_t> changed(kMemTempAlloc);
    int32_t s = start;
    // Visits as many slots as deepChildCount gives, starting with the start slot itself and
    // following the hierarchy's order.
    for (uint32_t n = h.deepChildCount[start]; n > 0 && s >= 0; --n, s = h.nextIndices[s])
    {
        const bool wasSet = (h.systemChanged[s] & bit) != 0;
        // The bit is cleared on every visited slot, but only objects of exactly this type are
        // gathered for syncing.
        h.systemChanged[s] &= ~bit;
        Transform* t = h.transforms[s];
        if (wasSet && t != nullptr && t->GetTypeRecord() == GetTypeStatic())
            changed.push_back(t->GetInstanceID());
    }
    for (int32_t id : changed)
        if (Object* o = Object::IDToPointer(id))
            static_cast<RectTransform*>(o)->SyncAnchoredPositionFromTransform(sendMessages);
    QueueHierarchyForDispatch();
}

void RectTransform::UpdateAllChangedRectTransforms()
{
    TransformChangeDispatch* d = GetTransformChangeDispatch();
    if (d == nullptr || s_ChangeSystem == kInvalidTransformChangeSystemHandle)
        return;
    UpdateDepthScope scope;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    d->GetChangedTransforms(s_ChangeSystem, changed);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    // Access values point into hierarchy storage, and syncing can run script handlers that change
    // the tree. Everything is therefore turned into IDs before the first sync.
    for (const TransformAccess& a : changed)
        if (a.hierarchy != nullptr)
            if (RectTransform* rt = AsRectTransform(a.hierarchy->transforms[a.index]))
                ids.push_back(rt->GetInstanceID());
    for (int32_t id : ids)
        if (Object* o = Object::IDToPointer(id))
        {
            RectTransform* rt = static_cast<RectTransform*>(o);
            rt->SyncAnchoredPositionFromTransform(true);
            rt->QueueHierarchyForDispatch();
        }
}

// --- reparenting with the world rect kept

void RectTransform::KeepWorldRectBeforeReparent(Vector3f& worldPosition, Vector2f& rectSize)
{
    UpdateDepthScope scope;
    // GetRect runs nested here, so it skips the catch-up and only refreshes a dirty rect.
    const Rectf r = GetRect();
    rectSize = Vector2f(r.width, r.height);
    worldPosition = GetPosition();
}

void RectTransform::RestoreWorldRectAfterReparent(const Vector3f& worldPosition, const Vector2f& rectSize,
    bool sendMessages)
{
    UpdateDepthScope scope;
    Vector2f a, b;
    GetParentAnchorPoints(a, b);
    const Rectf r = ComputeRectInParentSpace(a, b);
    // Makes up the difference in size under the new anchors. A kept width of 200 against an anchor
    // span of 300 with size delta 100, so 400 in all, changes the delta to -100, and 300 - 100 is
    // 200 again.
    m_SizeDelta += rectSize - Vector2f(r.width, r.height);
    // Must come before GetPosition below, so that the gap is measured from where the new parent's
    // anchors put the transform.
    UpdateRectAndPosition();
    const Vector3f delta = worldPosition - GetPosition();
    Transform* parent = GetParent();
    const Matrix4x4f m = parent != nullptr ? parent->GetWorldToLocalMatrix() : GetWorldToLocalMatrix();
    // Transformed as a direction, since a difference of two positions must not pick up the
    // matrix's translation.
    const Vector3f local = m.MultiplyVector3(delta);
    // The local position follows the anchored one unit for unit, so the gap is simply added. Its z
    // part is dropped.
    m_AnchoredPosition += Vector2f(local.x, local.y);
    UpdateRect(sendMessages);
}

// --- serialisation

template<class TransferFunction>
void RectTransform::TransferRectFields(TransferFunction& transfer)
{
    // The strings are the names the data is stored under; m_AnchoredPosition is also the target of
    // the rename set up in InitializeClass.
    transfer.Transfer(m_AnchorMin, "m_AnchorMin");
    transfer.Transfer(m_AnchorMax, "m_AnchorMax");
    transfer.Transfer(m_AnchoredPosition, "m_AnchoredPosition");
    transfer.Transfer(m_SizeDelta, "m_SizeDelta");
    transfer.Transfer(m_Pivot, "m_Pivot");
    // The cached rect is not transferred, so after reading it has to be computed again from the
    // new fields.
    if (transfer.IsReading())
        m_RectDirty = 1;
}

// The Transform's fields first, then the rect's.
template<class TransferFunction>
void RectTransform::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferRectFields(transfer);
}
} // namespace UI

IMPLEMENT_OBJECT_SERIALIZE(UI::RectTransform)
