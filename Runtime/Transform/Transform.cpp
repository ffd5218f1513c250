/*
 * Keeps a tree of transforms in two forms at once: parent and child pointers on the objects, and
 * slots in a shared TransformHierarchy block that hold local values, change bits and interest
 * bits. While a transform has a slot, the slot's values count and the fields serve serialization;
 * without one, the fields count. Loading fills fields and pointers, CheckConsistency repairs them,
 * and AwakeFromLoad builds the block for the whole tree. Reparenting, sibling moves and
 * destruction change both forms together and tell the dispatchers. The spatial accessors go
 * through GetTransformAccess, which waits for jobs before a slot is touched.
 */
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "Runtime/BaseClasses/EngineMessages.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"
#include "Runtime/Transform/TransformSpatial.h"

IMPLEMENT_OBJECT_CLASS(Transform, kClassTransform)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassTransform, &Transform::InitializeClass, nullptr, &Transform::CleanupClass)

MessageIdentifier kBeforeTransformParentChanged("OnBeforeTransformParentChanged", MessageIdentifier::kSendToScripts);
// SetParent sends this to the moved subtree once links, slots and activation are settled, so
// handlers see the new parent.
MessageIdentifier kTransformParentChanged("OnTransformParentChanged", MessageIdentifier::kSendToScripts);
// Goes to the game object of the parent whose child list changed, not to the children.
MessageIdentifier kTransformChildrenChanged("OnTransformChildrenChanged", MessageIdentifier::kSendToScripts);

namespace
{

// Each handle is also a bit position in the 64-bit systemChanged and systemInterested words of a
// slot.
TransformChangeSystemHandle s_HasChangedSystem = kInvalidTransformChangeSystemHandle;
TransformChangeSystemHandle s_SyncSystem = kInvalidTransformChangeSystemHandle;

// A handle outside the system range gives mask 0, which matches no bit; handle 3 would give 8.
uint64_t SyncMask() { return s_SyncSystem < kMaxTransformChangeSystems ? uint64_t(1) << s_SyncSystem : 0; }

// Null is accepted because a transform may have no game object.
void SendToGameObject(GameObject* go, const MessageIdentifier& message)
{
    if (go == nullptr)
        return;
    MessageData data;
    go->SendMessageAny(message, data);
}

// Reports events for the slot and what lies below it. Without a dispatcher or a hierarchy nothing
// is sent, so callers need not check either.
void NotifySubtreeEvent(TransformAccess a, uint32_t events)
{
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
        if (a.hierarchy != nullptr)
            d->NotifySubtree(*a.hierarchy, a.index, events);
}

// The upward counterpart of NotifySubtreeEvent. It takes a transform rather than an access so that
// SetParent can pass an old or new parent that is null.
void NotifyAncestorsEvent(Transform* t, uint32_t events)
{
    if (t == nullptr)
        return;
    const TransformAccess a = t->PeekTransformAccess();
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
        if (a.hierarchy != nullptr)
            d->NotifySelfAndAncestors(*a.hierarchy, int32_t(a.index), events);
}

// Runtime type indices of the components whose bound systems apply to a transform:
// its own, then every component of its game object that is not a transform.
uint32_t CollectInterestTypes(const Transform& t, uint32_t* out, uint32_t max)
{
    // The transform's own type is written before max is looked at, so max must be at least 1. It
    // always sits at index 0, which OnDidRemoveComponent relies on.
    uint32_t n = 0;
    out[n++] = t.GetTypeIndex();
    const GameObject* go = t.GetGameObjectPtr();
    if (go == nullptr)
        return n;
    // Each component's class from the list's cached index: the components
    // themselves are not read (a large load's are out of the cache).
    const TypeRecord* transformType = Transform::GetTypeStatic();
    for (int i = 0; i < go->GetComponentCount() && n < max; ++i)
    {
        // Transform types occupy one run of indices, and the unsigned subtraction tests for it
        // with a single comparison. With a base of 10 and a count of 3, types 10 to 12 give 0 to 2
        // and are skipped, while type 9 wraps to a huge number and is kept.
        const uint32_t type = go->GetComponentTypeIndexAtIndex(i);
        if (go->GetComponentPtrAtIndex(i) != nullptr && type - transformType->runtimeTypeIndex >= transformType->descendantCount)
            out[n++] = type;
    }
    return n;
}

// One entry is the transform's own type, so at most 63 component types are gathered; components
// beyond that add no interest.
const uint32_t kMaxInterestTypes = 64;

// Both dispatchers keep their own interest bits for a slot, so both have to be recomputed from the
// same type list.
void ApplyTypeBoundInterest(TransformHierarchy& h, uint32_t slot, const uint32_t* types, uint32_t n)
{
    if (TransformChangeDispatch* d = GetTransformChangeDispatch())
        d->RecomputeTypeBoundInterest(h, slot, types, n);
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
        d->RecomputeTypeBoundInterest(h, slot, types, n);
}

inline bool Finite(float f) { return std::isfinite(f); }

// A component came to the transform's game object: its type's bound systems now
// follow this transform.
void OnDidAddComponent(Object* receiver, int, MessageData& data)
{
    // The cast holds because InitializeClass registers this callback for the Transform class.
    Transform& t = *static_cast<Transform*>(receiver);
    const Sedge::Component* added = data.GetData<Sedge::Component*>();
    // Without a slot there is nowhere to record interest. RebuildHierarchyForRoot collects the
    // component types when it later makes the slot.
    const TransformAccess a = t.GetTransformAccess();
    if (added == nullptr || a.hierarchy == nullptr)
        return;
    if (TransformChangeDispatch* d = GetTransformChangeDispatch())
        d->AddTypeBoundInterest(*a.hierarchy, a.index, added->GetTypeRecord());
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
        d->AddTypeBoundInterest(*a.hierarchy, a.index, added->GetTypeRecord());
}

// A component left: recompute from the components that remain.
void OnDidRemoveComponent(Object* receiver, int, MessageData& data)
{
    Transform& t = *static_cast<Transform*>(receiver);
    const Sedge::Component* removed = data.GetData<Sedge::Component*>();
    const TransformAccess a = t.GetTransformAccess();
    if (removed == nullptr || a.hierarchy == nullptr)
        return;
    // If no system in either dispatcher is bound to the type, its removal cannot change the
    // interest, and the component walk is skipped.
    const uint32_t typeIndex = removed->GetTypeIndex();
    TransformChangeDispatch* changes = GetTransformChangeDispatch();
    TransformHierarchyChangeDispatch* structure = GetTransformHierarchyChangeDispatch();
    const bool bound = (changes != nullptr && changes->GetSystemsBoundToType(typeIndex) != 0) ||
        (structure != nullptr && structure->GetSystemsBoundToType(typeIndex) != 0);
    if (!bound)
        return;
    // Interest bits cannot simply be cleared, because another remaining component may be bound to
    // the same system. They are worked out again from the whole list instead.
    uint32_t types[64];
    uint32_t n = CollectInterestTypes(t, types, 64);
    // The removed component may still be listed while the message is sent.
    for (uint32_t i = 0; i < n; ++i)
        if (types[i] == typeIndex && i > 0)
        {
            // Order does not matter, so the last entry fills the gap. A single entry is dropped:
            // with {T, A, B, A} and A removed, {T, A, B} remains and the second A keeps its
            // interest. Index 0, the transform's own type, is never dropped.
            types[i] = types[--n];
            break;
        }
    if (changes != nullptr)
        changes->RecomputeTypeBoundInterest(*a.hierarchy, a.index, types, n);
    if (structure != nullptr)
        structure->RecomputeTypeBoundInterest(*a.hierarchy, a.index, types, n);
}
}

// Registers the two change systems whose bits this class reads itself, then the callbacks that
// keep type-bound interest in step with the game object's components. Without a change dispatcher
// both handles stay invalid.
void Transform::InitializeClass()
{
    if (TransformChangeDispatch* d = GetTransformChangeDispatch())
    {
        // Bound to the Transform type, so transforms are followed without asking for it.
        s_HasChangedSystem = d->RegisterSystemForType("gHasChangedDeprecatedSystem", GetTypeStatic(),
            kTransformChangePositionMask | kTransformChangeRotationMask | kTransformChangeScaleMask);
        // Bound to no type: a transform is followed by this system once ClaimSyncWatch sets its
        // interest.
        s_SyncSystem = d->RegisterSystem("networkTransformSync",
            kTransformChangePositionMask | kTransformChangeRotationMask | kTransformChangeScaleMask);
        // Read per transform like the script flag, so never queued for collection.
        d->SetHasChangedSystems(GetHasChangedMask() | SyncMask());
    }
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kDidAddComponent, OnDidAddComponent,
        Sedge::Component::GetTypeStatic());
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kDidRemoveComponent, OnDidRemoveComponent,
        Sedge::Component::GetTypeStatic());
}

// Undoes InitializeClass for the change systems. The handles are reset afterwards so that no later
// mask is built from a handle that was given back.
void Transform::CleanupClass()
{
    if (TransformChangeDispatch* d = GetTransformChangeDispatch())
    {
        d->UnregisterSystem(s_HasChangedSystem);
        d->UnregisterSystem(s_SyncSystem);
        d->SetHasChangedSystems(0);
    }
    s_HasChangedSystem = kInvalidTransformChangeSystemHandle;
    s_SyncSystem = kInvalidTransformChangeSystemHandle;
}

// The bit that GetHasChanged and SetHasChanged use, and that fresh slots start with. It is 0 when
// the system is not registered.
uint64_t Transform::GetHasChangedMask()
{
    return s_HasChangedSystem < kMaxTransformChangeSystems ? uint64_t(1) << s_HasChangedSystem : 0;
}

Transform::Transform(MemLabelId label, ObjectCreationMode mode)
    : Super(label, mode)
    , m_LocalRotation(0.0f, 0.0f, 0.0f, 1.0f)
    , m_LocalPosition(0.0f, 0.0f, 0.0f)
    , m_LocalScale(1.0f, 1.0f, 1.0f)
    , m_Children(label)
    , m_Father(nullptr)
    , m_Scene(nullptr)
{
    // Leads from a node in a scene's root list back to its transform.
    m_SceneRootNode.transform = this;
}

Transform::~Transform()
{
    // A root deleted without the destroy path must not stay in its scene's list.
    RemoveRootFromScene(m_SceneRootNode, m_Scene);
}

// Changes the fields alone. A transform with a slot goes on answering from the slot until
// PushValuesIntoHierarchy copies the fields over, as a default awake does.
void Transform::Reset()
{
    Super::Reset();
    m_LocalRotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    m_LocalPosition = Vector3f::zero;
    m_LocalScale = Vector3f::one;
}

// Looks the slot up and stores it with the owner and the slot epoch of that moment. An owner that
// is null or has no transform leaves an empty slot and epoch 0.
TransformAccess KeptTransformSlot::Find(const GameObject* owner)
{
    Transform* t = owner != nullptr ? owner->QueryTransform() : nullptr;
    m_Slot = t != nullptr ? t->GetTransformAccess() : TransformAccess();
    m_Owner = owner;
    m_Epoch = m_Slot.hierarchy != nullptr ? GetTransformSlotEpoch() : 0;
    return m_Slot;
}

// Waits for jobs that work on the hierarchy and returns block and index by value. An empty
// hierarchy tells the caller to use the fields. A kept copy goes stale when slots move, as in
// SetParent, a capacity change or a rebuild.
TransformAccess Transform::GetTransformAccess()
{
    // Asked for several times per object: with no job over the hierarchy (the
    // common case) it takes no stack frame; the wait is out of line.
    TransformHierarchy* h = m_TransformAccess.hierarchy;
    // The lambda is called on the spot; it exists so that noinline can be put on the waiting path
    // alone.
    if (h != nullptr && !h->fence.IsEmpty())
        return [this]() __attribute__((noinline)) {
            CompleteHierarchyFence(*m_TransformAccess.hierarchy);
            return m_TransformAccess;
        }();
    if (h != nullptr)
        h->fence.Clear();
    return m_TransformAccess;
}

Transform& Transform::GetRoot()
{
    // Slot 0 holds the root of its hierarchy, so no walk is needed once there is a block.
    if (m_TransformAccess.hierarchy != nullptr)
        return *m_TransformAccess.hierarchy->transforms[0];
    Transform* t = this;
    while (t->m_Father != nullptr)
        t = t->m_Father;
    return *t;
}

// A transform counts as a child of itself. SetParent needs this, since one call then refuses both
// the transform itself and its descendants as a new parent.
bool Transform::IsChildOf(const Transform& other) const
{
    for (const Transform* t = this; t != nullptr; t = t->m_Father)
        if (t == &other)
            return true;
    return false;
}

// A root has depth 0 and its direct children have depth 1.
int Transform::GetDepth() const
{
    int depth = 0;
    for (const Transform* t = m_Father; t != nullptr; t = t->m_Father)
        ++depth;
    return depth;
}

// Counts this transform too, so a leaf gives 1. A listed child that names another parent is left
// out, as in RebuildHierarchyForRoot. The explicit stack keeps deep trees from using up the
// thread's stack.
int Transform::CountTransformsInSubtree() const
{
    dynamic_array<const Transform*> pending(kMemTempAlloc);
    pending.push_back(this);
    int n = 0;
    while (!pending.empty())
    {
        const Transform* t = pending.back();
        pending.pop_back();
        ++n;
        for (const Transform* c : t->m_Children)
            if (c != nullptr && c->m_Father == t)
                pending.push_back(c);
    }
    return n;
}

// deepChildCount includes the slot itself, so slot 0 gives the size of the whole hierarchy. The
// result is 0 while there is no block.
uint32_t Transform::GetTransformCountInHierarchy()
{
    const TransformAccess a = GetTransformAccess();
    return a.hierarchy != nullptr ? a.hierarchy->deepChildCount[0] : 0;
}

// A child that is not listed gives the list's size rather than -1, so callers must compare with
// the size before they use the index.
int Transform::FindChildInList(const Transform* child) const
{
    for (size_t i = 0; i < m_Children.size(); ++i)
        if (m_Children[i] == child)
            return int(i);
    return int(m_Children.size());
}

// Points the transforms of a subtree at their slots after a block or its slots have changed. A
// subtree is one unbroken run along nextIndices, so deepChildCount steps cover it: a count of 3
// visits the slot and its two descendants. Slot numbers themselves need not be adjacent.
void Transform::FixUpSubtree(TransformHierarchy& h, uint32_t firstSlot)
{
    int32_t s = int32_t(firstSlot);
    for (uint32_t n = h.deepChildCount[firstSlot]; n > 0; --n, s = h.nextIndices[s])
        if (Transform* t = h.transforms[s])
            t->m_TransformAccess = TransformAccess{&h, uint32_t(s)};
}

// Gives copied transforms the pointers their sources have, but aimed at the copies. sources is
// indexed by slot in the copy's block, while copySlotOf is indexed by slot in the source's block.
// Child lists follow the source's lists, so sibling order is kept.
void Transform::RebuildPointersFromSource(TransformHierarchy& h, Transform* const* sources, const int32_t* copySlotOf,
    uint32_t firstSlot)
{
    int32_t s = int32_t(firstSlot);
    for (uint32_t n = h.deepChildCount[firstSlot]; n > 0 && s >= 0; --n, s = h.nextIndices[s])
    {
        Transform* t = h.transforms[s];
        if (t == nullptr)
            continue;
        t->m_TransformAccess = TransformAccess{&h, uint32_t(s)};
        const int32_t parent = h.parentIndices[s];
        // The parent comes from the block and not from the source, so the copy's first slot, if it
        // has no parent slot, becomes a root even when its source had a parent.
        t->m_Father = parent >= 0 ? h.transforms[parent] : nullptr;
        t->m_Children.clear();
        const Transform* source = sources[s];
        if (source == nullptr)
            continue;
        t->m_Children.reserve(source->m_Children.size());
        for (const Transform* child : source->m_Children)
        {
            const TransformAccess a = child != nullptr ? child->m_TransformAccess : TransformAccess();
            // Two steps lead from a source child to its copy: with the child in source slot 5 and
            // copySlotOf[5] equal to 2, the copy is transforms[2].
            Transform* copy = a.hierarchy != nullptr ? h.transforms[copySlotOf[a.index]] : nullptr;
            // A child whose copy could not be made is left out rather than kept as a null entry.
            if (copy != nullptr)
                t->m_Children.push_back(copy);
        }
    }
}

void Transform::QueueHierarchyForDispatch()
{
    if (m_TransformAccess.hierarchy != nullptr)
        QueueTransformHierarchy(*m_TransformAccess.hierarchy);
}

Transform* Transform::FindRootCuttingCycles()
{
    // Floyd's walk: a parent chain that loops (damaged data woken before its
    // repair) would otherwise never end.
    for (;;)
    {
        Transform* slow = this;
        Transform* fast = this;
        bool looped = false;
        // The fast walker takes two parents for each one of the slow walker. In a loop it must
        // land on the slow one; in a proper chain it runs out of parents first.
        while (fast->m_Father != nullptr && fast->m_Father->m_Father != nullptr)
        {
            slow = slow->m_Father;
            fast = fast->m_Father->m_Father;
            if (slow == fast)
            {
                looped = true;
                break;
            }
        }
        if (!looped)
        {
            Transform* root = this;
            while (root->m_Father != nullptr)
                root = root->m_Father;
            return root;
        }
        // Cut the link that closes the loop: the transform whose parent is already seen.
        core::hash_map<const Transform*, uint8_t> seen(kMemTempAlloc);
        // Walks up until the next parent is already in the set. For A with parent B, B with parent
        // C and C with parent B, the walk stops at C, whose parent B was seen, and C becomes the
        // root.
        Transform* t = this;
        while (seen.insert(std::make_pair(static_cast<const Transform*>(t), uint8_t(1))).second && seen.find(t->m_Father) == seen.end())
            t = t->m_Father;
        ErrorStringObject("Transform is its own ancestor; it becomes a root.", t);
        // The link is removed on both sides. Every entry for t goes from the parent's list, since
        // damaged data may list it more than once.
        Transform* father = t->m_Father;
        for (size_t i = 0; i < father->m_Children.size();)
        {
            if (father->m_Children[i] == t)
                father->m_Children.erase(father->m_Children.begin() + i);
            else
                ++i;
        }
        // The outer loop then checks the chain again, which now ends at t.
        t->m_Father = nullptr;
    }
}

// Builds one new block for the whole tree this transform belongs to, whichever member was asked.
// Placed transforms that already had slots bring their values and bits along; the others start
// from their fields. Old blocks are destroyed last.
void Transform::RebuildHierarchyForRoot()
{
    Transform* root = FindRootCuttingCycles();

    // The subtree in pre-order, walked with an explicit stack (deep hierarchies
    // must not exhaust the thread's stack). Only children that name this parent
    // back are placed, each once.
    struct Placed
    {
        Transform* transform;
        // Slot of the parent in the new block, -1 for the root. A parent's slot is known before
        // its children are pushed.
        int32_t parentSlot;
    };
    dynamic_array<Placed> order(kMemTempAlloc);
    dynamic_array<Placed> pending(kMemTempAlloc);
    core::hash_map<const Transform*, uint8_t> placed(kMemTempAlloc);
    // Room for a typical tree up front: growing both arrays cost more than the walk.
    order.reserve(64);
    pending.reserve(64);
    pending.push_back(Placed{root, -1});
    while (!pending.empty())
    {
        const Placed p = pending.back();
        pending.pop_back();
        // A transform reached a second time through a repeated list entry is dropped here, so it
        // cannot get two slots.
        if (!placed.insert(std::make_pair(static_cast<const Transform*>(p.transform), uint8_t(1))).second)
            continue;
        const int32_t slot = int32_t(order.size());
        order.push_back(p);
        const dynamic_array<Transform*>& children = p.transform->m_Children;
        // Children are pushed from last to first because the stack hands back the newest entry:
        // for [A, B], B is pushed, then A, and A with its whole subtree is placed before B.
        for (size_t i = children.size(); i-- > 0;)
            if (children[i] != nullptr && children[i]->m_Father == p.transform)
                pending.push_back(Placed{children[i], slot});
    }

    const uint32_t n = uint32_t(order.size());
    TransformHierarchy* h = CreateTransformHierarchy(n, root->GetMemoryLabel());
    // Nothing has been altered yet, so the transforms keep whatever slots they had.
    if (h == nullptr)
        return;
    // Slots are handed out without gaps from 0, so the last one used is n - 1.
    MarkPrefixUsed(*h, int32_t(n) - 1);

    // Old blocks are freed only after every transform has been copied out of them.
    dynamic_array<TransformHierarchy*> old(kMemTempAlloc);
    const uint64_t hasChanged = GetHasChangedMask();
    uint32_t lastTypes[kMaxInterestTypes];
    uint32_t lastCount = 0;
    int32_t lastFresh = -1;
    for (uint32_t slot = 0; slot < n; ++slot)
    {
        Transform* t = order[slot].transform;
        h->parentIndices[slot] = order[slot].parentSlot;
        h->transforms[slot] = t;
        // Each slot first counts only itself; the backward pass below adds the descendants.
        h->deepChildCount[slot] = 1;
        const TransformAccess was = t->m_TransformAccess;
        // The old slot, not the fields, holds the current values here. Change and interest bits
        // come along too, so a rebuild loses no pending change.
        if (was.hierarchy != nullptr)
        {
            const TransformHierarchy& o = *was.hierarchy;
            h->localTransforms[slot] = o.localTransforms[was.index];
            h->scaleFlags[slot] = o.scaleFlags[was.index];
            h->systemChanged[slot] = o.systemChanged[was.index];
            h->systemInterested[slot] = o.systemInterested[was.index];
            h->hierarchySystemInterested[slot] = o.hierarchySystemInterested[was.index];
            bool known = false;
            // Many transforms share one old block, and it must be destroyed once only.
            for (TransformHierarchy* k : old)
                known = known || k == was.hierarchy;
            if (!known)
                old.push_back(was.hierarchy);
        }
        else
        {
            TransformTRS& trs = h->localTransforms[slot];
            trs.position = t->m_LocalPosition;
            trs.positionW = 0.0f;
            trs.rotation = t->m_LocalRotation;
            trs.scale = t->m_LocalScale;
            trs.scaleW = 0.0f;
            h->scaleFlags[slot] = ComputeScaleFlags(t->m_LocalScale);
            // A fresh transform starts as changed and followed for the has-changed flag, before
            // the bound systems are added.
            h->systemChanged[slot] = hasChanged;
            h->systemInterested[slot] = hasChanged;
            h->hierarchySystemInterested[slot] = 0;
            // Fresh slots start alike, so a slot whose component types match the
            // last fresh one's ends with its interest too.
            uint32_t types[kMaxInterestTypes];
            const uint32_t count = CollectInterestTypes(*t, types, kMaxInterestTypes);
            // The comparison covers order as well as types. The same types in another order simply
            // take the slower path, which also refreshes the remembered list.
            if (lastFresh >= 0 && count == lastCount && std::memcmp(types, lastTypes, count * sizeof(uint32_t)) == 0)
            {
                h->systemInterested[slot] = h->systemInterested[lastFresh];
                h->systemChanged[slot] = h->systemChanged[lastFresh];
                h->hierarchySystemInterested[slot] = h->hierarchySystemInterested[lastFresh];
            }
            else
            {
                ApplyTypeBoundInterest(*h, slot, types, count);
                std::memcpy(lastTypes, types, count * sizeof(uint32_t));
                lastCount = count;
                lastFresh = int32_t(slot);
            }
        }
        // The combined words are unions over the slots, so a bit set in one slot must also be set
        // here.
        h->combinedSystemChanged |= h->systemChanged[slot];
        h->combinedSystemInterest |= h->systemInterested[slot];
        t->m_TransformAccess = TransformAccess{h, slot};
    }
    // Pre-order: every slot's parent comes before it, so sizes add up from the back.
    for (uint32_t slot = n; slot-- > 1;)
        h->deepChildCount[order[slot].parentSlot] += h->deepChildCount[slot];

    QueueTransformHierarchy(*h);
    // Every placed transform points at the new block by now, so the old ones are no longer needed
    // for copying.
    for (TransformHierarchy* o : old)
        DestroyTransformHierarchy(o);
    NotifySubtreeEvent(TransformAccess{h, 0}, kHierarchyEventMoved);
}

// Resizes through the global function of the same name, which may return another block. In that
// case the transforms must be pointed at it before anything else uses their slots, and the new
// block is queued.
void Transform::SetHierarchyCapacity(uint32_t capacity)
{
    TransformHierarchy* h = GetTransformAccess().hierarchy;
    if (h == nullptr)
        return;
    TransformHierarchy* grown = ::SetHierarchyCapacity(h, capacity);
    if (grown == h)
        return;
    FixUpSubtree(*grown, 0);
    QueueTransformHierarchy(*grown);
    NotifySubtreeEvent(TransformAccess{grown, 0}, kHierarchyEventMoved);
}

void Transform::EnsureCapacity(uint32_t extra)
{
    TransformHierarchy* h = GetTransformAccess().hierarchy;
    if (h == nullptr)
        return;
    // Asks for twice the need, so attaching children one by one does not resize each time. With 10
    // transforms and 6 more to come, 16 are needed; a capacity of 12 then grows to 32, while one
    // of 16 stays.
    const uint32_t needed = h->deepChildCount[0] + extra;
    if (h->capacity < needed)
        SetHierarchyCapacity(needed * 2);
}

// Refreshes the fields from the slot so that serialization, or life without a slot, sees the
// current values.
void Transform::WriteBackValuesFromHierarchy()
{
    if (m_TransformAccess.hierarchy == nullptr)
        return;
    const TransformTRS& t = m_TransformAccess.hierarchy->localTransforms[m_TransformAccess.index];
    m_LocalPosition = t.position;
    m_LocalRotation = t.rotation;
    m_LocalScale = t.scale;
}

// The reverse of WriteBackValuesFromHierarchy. It neither marks the transform as changed nor
// queues the block, so a caller that wants systems to notice must do both, as AwakeFromLoad does.
void Transform::PushValuesIntoHierarchy()
{
    if (m_TransformAccess.hierarchy == nullptr)
        return;
    TransformHierarchy& h = *m_TransformAccess.hierarchy;
    TransformTRS& t = h.localTransforms[m_TransformAccess.index];
    t.position = m_LocalPosition;
    t.positionW = 0.0f;
    t.rotation = m_LocalRotation;
    t.scale = m_LocalScale;
    t.scaleW = 0.0f;
    // The flags are derived from the scale and would describe the old one if they were not
    // computed again.
    h.scaleFlags[m_TransformAccess.index] = ComputeScaleFlags(m_LocalScale);
}

// Writes the fields alone; a slot, if there is one, is left as it is. MergeTransformForConsistency
// therefore clears the hierarchy first.
void Transform::SetSerializedLocalValues(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    m_LocalPosition = position;
    m_LocalRotation = rotation;
    m_LocalScale = scale;
}

// Takes the whole hierarchy apart, from the root down, whichever member is asked. Parent and child
// pointers stay, and the transforms live on their fields until a block is built again.
void Transform::ClearHierarchy()
{
    TransformHierarchy* h = GetTransformAccess().hierarchy;
    if (h == nullptr)
        return;
    // Sent first, while the slots that listeners may look at still exist.
    NotifySubtreeEvent(TransformAccess{h, 0}, kHierarchyEventCleared);
    for (int32_t s = 0; s != -1; s = h->nextIndices[s])
        if (Transform* t = h->transforms[s])
        {
            // Must come before the access is emptied, because the write-back finds the slot
            // through it.
            t->WriteBackValuesFromHierarchy();
            t->m_TransformAccess = TransformAccess();
        }
    DestroyTransformHierarchy(h);
}

void Transform::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // One rebuild gives slots to the whole tree, so the others of that tree find theirs in place
    // when they are woken.
    if (m_TransformAccess.hierarchy == nullptr)
        RebuildHierarchyForRoot();
    const TransformAccess a = GetTransformAccess();
    if (a.hierarchy != nullptr && mode == kDefaultAwakeFromLoad)
    {
        // A default awake takes the fields as the values to use. They are copied into the slot,
        // and the systems that follow position, rotation or scale are told, together with those
        // for direct changes.
        PushValuesIntoHierarchy();
        TransformHierarchy& h = *a.hierarchy;
        const uint64_t moved = h.positionChangeSystems | h.rotationChangeSystems | h.scaleChangeSystems;
        MarkTransformChanged(h, int32_t(a.index), moved | h.directChangeSystems, moved);
        QueueTransformHierarchy(h);
    }
    JoinIntegrationSceneIfRoot();
}

// Puts a newly loaded root into the scene that is being integrated. It does nothing for a
// transform that is already linked, so repeated awakes do no harm.
void Transform::JoinIntegrationSceneIfRoot()
{
    // A transform without a game object (detached by a load repair) is no scene root.
    if (m_SceneRootNode.IsInList() || m_Father != nullptr || IsPersistent() || GetGameObjectPtr() == nullptr)
        return;
    SedgeScene* scene = GetSceneManager().GetIntegrationScene();
    if (scene == nullptr)
        return;
    AddRootToScene(*scene, m_SceneRootNode, m_Scene);
    // The previous scene is null because the transform was in no scene's list before.
    GameObjectSceneChanged(GetGameObjectPtr(), scene, nullptr);
}

// Says whether the transform qualifies as a root, not whether it is linked into a scene's list.
bool Transform::IsSceneRoot() const
{
    return m_Father == nullptr && !IsPersistent();
}

// Only a root's list node records the scene, so a child asks its root. The result is null when
// that root is in no scene.
SedgeScene* Transform::GetScene()
{
    if (m_SceneRootNode.IsInList())
        return m_Scene;
    Transform& root = GetRoot();
    if (&root == this || !root.m_SceneRootNode.IsInList())
        return nullptr;
    return root.m_Scene;
}

// The index is checked, but an entry inside the range may itself be null while a damaged list
// awaits CheckConsistency.
Transform* Transform::GetChildChecked(int i) const
{
    return i >= 0 && size_t(i) < m_Children.size() ? m_Children[i] : nullptr;
}

void Transform::SendMessageToSubtree(const MessageIdentifier& message)
{
    // Collected first: handlers may reparent or destroy parts of the tree.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    // A lambda has no name for itself, so it receives itself as an argument to recurse. Parents
    // are collected before their children, and the messages go out in that order.
    auto collect = [&](auto& self, Transform* t) -> void {
        if (GameObject* go = t->GetGameObjectPtr())
            ids.push_back(go->GetInstanceID());
        for (Transform* c : t->m_Children)
            if (c != nullptr)
                self(self, c);
    };
    collect(collect, this);
    // Each ID is looked up again just before sending, so a game object destroyed by an earlier
    // handler is passed over instead of being reached through a dead pointer.
    for (int32_t id : ids)
        if (Object* o = Object::IDToPointer(id))
            SendToGameObject(static_cast<GameObject*>(o), message);
}

// Moves this transform and everything below it. All refusals come before the first change and the
// first message, so false means that nothing was touched. True is also returned when the parent is
// already the requested one, and then no message is sent.
bool Transform::SetParent(Transform* newParent, SetParentOption mode)
{
    // Jobs on either hierarchy may be reading or writing slots that the move is about to shift, so
    // both have to finish first.
    if (m_TransformAccess.hierarchy != nullptr)
        CompleteHierarchyFence(*m_TransformAccess.hierarchy);
    if (newParent != nullptr && newParent->m_TransformAccess.hierarchy != nullptr)
        CompleteHierarchyFence(*newParent->m_TransformAccess.hierarchy);
    if (newParent == m_Father)
        return true;

    GameObject* go = GetGameObjectPtr();
    GameObject* newGo = newParent != nullptr ? newParent->GetGameObjectPtr() : nullptr;
    GameObject* oldGo = m_Father != nullptr ? m_Father->GetGameObjectPtr() : nullptr;
    const char* name = go != nullptr ? go->GetName() : "";
    if (go != nullptr && go->IsDestroying())
    {
        ErrorStringObject(FormatText("Cannot set the parent of the GameObject '%s' while it is being destroyed.", name), this);
        return false;
    }
    if (newGo != nullptr && newGo->IsDestroying())
    {
        ErrorStringObject(FormatText("Cannot set the parent of the GameObject '%s' while its new parent '%s' is being destroyed",
            name, newGo->GetName()), this);
        return false;
    }
    if ((oldGo != nullptr && oldGo->IsActivating()) || (newGo != nullptr && newGo->IsActivating()))
    {
        GameObject* busy = oldGo != nullptr ? oldGo : newGo;
        ErrorStringObject(FormatText("Cannot set the parent of the GameObject '%s' while activating or deactivating the parent GameObject '%s'.",
            name, busy->GetName()), this);
        return false;
    }
    // Refuses the transform itself and its descendants, which would close the parent chain into a
    // loop.
    if (newParent != nullptr && newParent->IsChildOf(*this))
        return false;

    // Sent while the old links are still in place, and only once the move has passed every check.
    SendMessageToSubtree(kBeforeTransformParentChanged);

    Vector3f worldPosition;
    Quaternionf worldRotation;
    Matrix3x3f worldRotationScale;
    const bool keepWorld = mode == kWorldPositionStays && m_TransformAccess.hierarchy != nullptr;
    // Only the exact class: subclasses of the rect transform lay themselves out.
    UI::RectTransform* rect = GetTypeRecord() == UI::RectTransform::GetTypeStatic() ? static_cast<UI::RectTransform*>(this) : nullptr;
    Vector3f rectWorldPosition;
    Vector2f rectSize;
    // The world pose has to be read now, since it depends on the old parents. Rotation and scale
    // are also kept as a matrix, because scale under rotated parents can contain skew that a
    // position, a rotation and a scale vector cannot express.
    if (keepWorld)
    {
        const TransformAccess a = m_TransformAccess;
        GetWorldPositionAndRotationAtSlot(*a.hierarchy, int32_t(a.index), worldPosition, worldRotation);
        worldRotationScale = GetWorldRotationAndScaleAtSlot(*a.hierarchy, int32_t(a.index));
        if (rect != nullptr)
            rect->KeepWorldRectBeforeReparent(rectWorldPosition, rectSize);
    }
    // The scene is found through the root, so it must be asked for before the link to the old
    // parent is cut.
    SedgeScene* const oldScene = GetScene();

    Transform* oldParent = m_Father;
    if (oldParent != nullptr)
    {
        const int i = oldParent->FindChildInList(this);
        if (i < oldParent->GetChildrenCount())
            oldParent->m_Children.erase(oldParent->m_Children.begin() + i);
    }
    // Slots are moved when both sides have them, or when the transform becomes a root. Otherwise
    // the pointers alone change, as during a load repair.
    const bool live = m_TransformAccess.hierarchy != nullptr && (newParent == nullptr || newParent->m_TransformAccess.hierarchy != nullptr);
    const bool sameHierarchy = oldParent != nullptr && newParent != nullptr &&
        oldParent->m_TransformAccess.hierarchy == newParent->m_TransformAccess.hierarchy;
    if (newParent != nullptr)
    {
        // The whole subtree needs free slots in the receiving block before it is moved. Within one
        // hierarchy the slots are already there.
        if (live && !sameHierarchy)
            newParent->EnsureCapacity(m_TransformAccess.hierarchy->deepChildCount[m_TransformAccess.index]);
        newParent->m_Children.push_back(this);
    }
    m_Father = newParent;

    uint32_t movedEvent = kHierarchyEventParentChanged;
    if (live)
    {
        TransformAccess moved;
        if (newParent != nullptr)
        {
            moved = MoveSubtreeUnderParent(m_TransformAccess, newParent->m_TransformAccess);
            // Slots that end up in another block are reported as moved too, so that listeners drop
            // what they kept about the old location.
            movedEvent = sameHierarchy ? uint32_t(kHierarchyEventParentChanged)
                                       : uint32_t(kHierarchyEventParentChanged | kHierarchyEventMoved);
        }
        else
        {
            moved = MoveSubtreeToNewRoot(m_TransformAccess, GetMemoryLabel());
            movedEvent = kHierarchyEventParentChanged | kHierarchyEventMoved;
        }
        if (moved.hierarchy != nullptr)
        {
            // From here on the transforms' accesses are valid again; the restore below and later
            // reads depend on it.
            FixUpSubtree(*moved.hierarchy, moved.index);
            TransformHierarchy& h = *moved.hierarchy;
            uint64_t systems = h.positionChangeSystems | h.rotationChangeSystems | h.scaleChangeSystems;
            // With a dispatcher, systems that follow parent changes are included; without one, the
            // block's own masks for position, rotation and scale have to do.
            if (TransformChangeDispatch* d = GetTransformChangeDispatch())
                systems = d->SystemsInterestedIn(kTransformChangePositionMask | kTransformChangeRotationMask |
                    kTransformChangeScaleMask | kTransformChangeParentMask);
            MarkTransformChanged(h, int32_t(moved.index), systems, systems);
            QueueTransformHierarchy(h);
            if (keepWorld)
            {
                // Writes the pose read earlier, so the local values are recomputed against the new
                // parent. Without keepWorld the local values stay and the world pose changes.
                SetWorldPositionRotationAndScaleMatrixAtSlot(moved, worldPosition, worldRotation, worldRotationScale);
                if (rect != nullptr)
                    rect->RestoreWorldRectAfterReparent(rectWorldPosition, rectSize, true);
            }
            QueueTransformHierarchy(*m_TransformAccess.hierarchy);
            NotifySubtreeEvent(moved, movedEvent);
        }
        // Both chains of ancestors are told, since one lost a child and the other gained one.
        NotifyAncestorsEvent(oldParent, kHierarchyEventChildrenChanged);
        NotifyAncestorsEvent(newParent, kHierarchyEventChildrenChanged);
    }

    // The new parent may be active where the old one was not, or the reverse, so activation is
    // settled before handlers run.
    if (go != nullptr)
        go->RefreshActivationAfterReparent();
    SendMessageToSubtree(kTransformParentChanged);
    if (oldParent != nullptr)
        SendToGameObject(oldParent->GetGameObjectPtr(), kTransformChildrenChanged);
    if (newParent != nullptr)
        SendToGameObject(newParent->GetGameObjectPtr(), kTransformChildrenChanged);

    // A former child that is now a root enters the list of the scene it was in. A former root
    // leaves its list, because a null old parent means that the new one is not null.
    if (oldParent != nullptr && m_Father == nullptr && !IsPersistent() && oldScene != nullptr)
        AddRootToScene(*oldScene, m_SceneRootNode, m_Scene);
    else if (oldParent == nullptr)
        RemoveRootFromScene(m_SceneRootNode, m_Scene);
    SedgeScene* const newScene = GetScene();
    if (newScene != oldScene)
        GameObjectSceneChanged(GetGameObjectPtr(), newScene, oldScene);
    return true;
}

// A successful SetParent erases the child from the list, so the next one is again at index 0. A
// refusal must end the loop, or the same child would be tried forever.
void Transform::DetachChildren()
{
    while (!m_Children.empty())
        if (!m_Children[0]->SetParent(nullptr, kWorldPositionStays))
            break;
}

void Transform::SetSiblingIndex(int index, bool notify)
{
    // Called for its wait alone; jobs must be done before the order of slots changes.
    GetTransformAccess();
    if (m_Father == nullptr)
        return;
    dynamic_array<Transform*>& siblings = m_Father->m_Children;
    if (index >= 0 && size_t(index) < siblings.size() && siblings[index] == this)
        return;
    const int count = int(siblings.size());
    // An index outside the list is brought to its nearest end: among 4 siblings, 9 becomes 3 and
    // -2 becomes 0.
    int target = index < 0 ? 0 : (index > count - 1 ? count - 1 : index);
    const int current = m_Father->FindChildInList(this);
    if (current < count)
        siblings.erase(siblings.begin() + current);
    // The target counts positions after the removal. Moving A to 2 in [A, B, C, D] gives [B, C, D]
    // and then [B, C, A, D], so A really ends at index 2.
    siblings.insert(siblings.begin() + target, 1, this);
    if (m_TransformAccess.hierarchy == nullptr)
        return;
    // The block keeps its own order of siblings, which has to follow the list.
    MoveSubtreeToSiblingPosition(m_TransformAccess, target);
    if (notify)
    {
        TransformHierarchy& h = *m_TransformAccess.hierarchy;
        NotifyAncestorsEvent(m_Father, kHierarchyEventChildrenChanged);
        if (TransformChangeDispatch* d = GetTransformChangeDispatch())
        {
            const uint64_t systems = d->SystemsInterestedIn(kTransformChangeSiblingOrderMask);
            MarkTransformChanged(h, int32_t(m_TransformAccess.index), systems, systems);
        }
        QueueTransformHierarchy(h);
        SendToGameObject(m_Father->GetGameObjectPtr(), kTransformChildrenChanged);
    }
}

// Takes the subtree out of its parent's list and out of the block, or destroys the whole block
// when there is no parent. The accesses are emptied, so a later CleanupBeforeDestroy returns
// before it touches slots.
void Transform::RemoveFromParentForDestroy()
{
    const TransformAccess a = GetTransformAccess();
    NotifySubtreeEvent(a, kHierarchyEventDestroyed);
    if (m_Father != nullptr)
    {
        dynamic_array<Transform*>& siblings = m_Father->m_Children;
        // Children destroyed from the back of the list are found at once, without a search or a
        // shift of the others.
        if (!siblings.empty() && siblings.back() == this)
            siblings.pop_back();
        else
        {
            const int i = m_Father->FindChildInList(this);
            if (i < int(siblings.size()))
                siblings.erase(siblings.begin() + i);
        }
        if (a.hierarchy != nullptr)
        {
            int32_t s = int32_t(a.index);
            // The accesses are emptied before RemoveSubtree, while the links that this walk
            // follows are still intact.
            for (uint32_t n = a.hierarchy->deepChildCount[a.index]; n > 0; --n, s = a.hierarchy->nextIndices[s])
                if (Transform* t = a.hierarchy->transforms[s])
                    t->m_TransformAccess = TransformAccess();
            RemoveSubtree(a);
            NotifyAncestorsEvent(m_Father, kHierarchyEventChildrenChanged);
        }
        SendToGameObject(m_Father->GetGameObjectPtr(), kTransformChildrenChanged);
    }
    else if (a.hierarchy != nullptr)
    {
        for (int32_t s = 0; s != -1; s = a.hierarchy->nextIndices[s])
            if (Transform* t = a.hierarchy->transforms[s])
                t->m_TransformAccess = TransformAccess();
        DestroyTransformHierarchy(a.hierarchy);
    }
}

// Leaves the scene's list first, then gives up the slots. If they are already gone, as after
// RemoveFromParentForDestroy, nothing else is left to do.
void Transform::CleanupBeforeDestroy()
{
    Super::CleanupBeforeDestroy();
    RemoveRootFromScene(m_SceneRootNode, m_Scene);
    if (m_TransformAccess.hierarchy == nullptr)
        return;
    // A transform destroyed on its own while still linked takes only its subtree along.
    if (m_Father != nullptr)
    {
        RemoveFromParentForDestroy();
        return;
    }
    TransformHierarchy* h = GetTransformAccess().hierarchy;
    NotifySubtreeEvent(TransformAccess{h, 0}, kHierarchyEventDestroyed);
    for (int32_t s = 0; s != -1; s = h->nextIndices[s])
        if (Transform* t = h->transforms[s])
        {
            t->m_TransformAccess = TransformAccess();
            h->transforms[s] = nullptr;
        }
    DestroyTransformHierarchy(h);
}

// Tells whether the parent's list contains this transform. The parent must not be null.
bool Transform::ListedByFather() const
{
    // Siblings are usually checked in their list order, so the entry after the
    // last one found is tried first; a full search only when that misses.
    thread_local const Transform* s_LastFather = nullptr;
    thread_local size_t s_Next = 0;
    const dynamic_array<Transform*>& siblings = m_Father->m_Children;
    size_t i = s_Next;
    // The remembered place is only a hint: it is used when the entry there is this very transform,
    // so a stale one costs a search and never a wrong answer. Children checked in the order 0, 1,
    // 2 hit the hint from the second one on.
    if (s_LastFather != m_Father || i >= siblings.size() || siblings[i] != this)
        i = size_t(m_Father->FindChildInList(this));
    if (i == siblings.size())
        return false;
    s_LastFather = m_Father;
    s_Next = i + 1;
    return true;
}

// A true result means that a search is worthwhile, not that a repeat exists: any list of 2 to 15
// entries gives true. Null entries are not counted as repeats, since CheckConsistency removes them
// anyway.
bool Transform::MayListAChildTwice() const
{
    // Short lists are searched pair by pair; a long one is sorted once so that
    // a list without repeats skips the quadratic search.
    const size_t n = m_Children.size();
    if (n < 16)
        return n > 1;
    dynamic_array<Transform*> sorted(m_Children, kMemTempAlloc);
    // Sorting a copy brings equal pointers next to each other and leaves the real sibling order
    // alone.
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < n; ++i)
        if (sorted[i] == sorted[i - 1] && sorted[i] != nullptr)
            return true;
    return false;
}

// Repairs what damaged data may hold: values that are not finite, rotations that are not of unit
// length, and links on which parent and child disagree. In a disagreement the child's m_Father
// decides.
void Transform::CheckConsistency()
{
    Super::CheckConsistency();
    float* values[] = {&m_LocalRotation.x, &m_LocalRotation.y, &m_LocalRotation.z, &m_LocalRotation.w,
        &m_LocalPosition.x, &m_LocalPosition.y, &m_LocalPosition.z, &m_LocalScale.x, &m_LocalScale.y, &m_LocalScale.z};
    for (float* v : values)
        if (!Finite(*v))
            *v = 0.0f;
    // Measured after the loop above, so a NaN cannot reach the length. A rotation of (NaN, 0, 0,
    // 0) has become all zero and is replaced by the identity. A length within 1e-5 of 1 is left
    // alone, so good data is not altered.
    const float length = Magnitude(m_LocalRotation);
    if (length < 1e-5f)
        m_LocalRotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    else if (std::fabs(length - 1.0f) >= 1e-5f)
        m_LocalRotation /= length;

    // The child names a parent that does not list it, so it is added at the end of that parent's
    // list.
    if (m_Father != nullptr && !ListedByFather())
        m_Father->m_Children.push_back(this);

    const bool mayRepeat = MayListAChildTwice();
    // i advances only past an entry that stays, because an erase moves the next entry into its
    // place.
    for (size_t i = 0; i < m_Children.size();)
    {
        Transform* child = m_Children[i];
        if (child == nullptr)
        {
            ErrorStringObject("CheckConsistency: Transform child can't be loaded", this);
            m_Children.erase(m_Children.begin() + i);
            continue;
        }
        if (child->m_Father != this)
        {
            ErrorStringObject("CheckConsistency: Transform child has another parent", child);
            m_Children.erase(m_Children.begin() + i);
            continue;
        }
        bool removed = false;
        // Later repeats go and the first entry keeps its position: [A, B, A] becomes [A, B].
        for (size_t j = i + 1; mayRepeat && j < m_Children.size();)
        {
            if (m_Children[j] == child)
            {
                m_Children.erase(m_Children.begin() + j);
                removed = true;
            }
            else
                ++j;
        }
        if (removed)
            ErrorStringObject("CheckConsistency: Transform child is linked multiple times to parent; removed extraneous links from parent", child);
        ++i;
    }
}

// Field for field what Transfer reads (not on an object copy), straight from the
// block that holds the rest of the object; false (nothing read) when the block
// does not hold it all or the bytes do not make a whole transform.
bool Transform::ReadFixedLayout(SequentialBinaryRead& transfer)
{
    using Fixed = SequentialBinaryRead::Fixed;
    // Reads through a cursor of its own and commits it at the end, which lets an early return hand
    // over to the field-by-field path in Transfer.
    Fixed in(transfer);
    if (!in.Ok())
        return false;
    // Rotation, position and scale; the children; the father.
    const uint8_t* values = in.Take(40);
    // Each step runs only if the one before it succeeded, so the single test of father covers them
    // all.
    const int32_t childCount = values != nullptr ? in.TakeCount(Fixed::kRefBytes) : -1;
    const uint8_t* children = childCount >= 0 ? in.Take(size_t(childCount) * Fixed::kRefBytes) : nullptr;
    const uint8_t* father = children != nullptr ? in.Take(Fixed::kRefBytes) : nullptr;
    if (father == nullptr)
        return false;

    float v[10];
    // Copied rather than read through a float pointer, since the bytes need not be aligned. Ten
    // floats make up the 40 bytes: four for rotation, three for position and three for scale.
    std::memcpy(v, values, sizeof(v));
    m_LocalRotation = Quaternionf(v[0], v[1], v[2], v[3]);
    m_LocalPosition = Vector3f(v[4], v[5], v[6]);
    m_LocalScale = Vector3f(v[7], v[8], v[9]);
    // Every ID first, then every look-up, as Transfer does.
    m_Children.resize_uninitialized(size_t(childCount));
    dynamic_array<int32_t> manyIDs(kMemTempAlloc);
    // Up to 16 child IDs fit on the stack; longer lists take a temporary array.
    int32_t fewIDs[16];
    int32_t* ids = fewIDs;
    if (childCount > 16)
    {
        manyIDs.resize_uninitialized(size_t(childCount));
        ids = manyIDs.data();
    }
    for (int32_t i = 0; i < childCount; ++i)
        ids[i] = in.RefAt(children, size_t(i) * Fixed::kRefBytes);
    const int32_t fatherID = in.RefAt(father, 0);
    const uint32_t loadingFlags = transfer.GetReferenceResolveFlags();
    // An ID that leads to nothing, or to an object that is no transform, becomes null. Such child
    // entries stay in the list until CheckConsistency removes them.
    auto resolve = [loadingFlags](int32_t id) -> Transform* {
        Object* o = ResolveForLoading(id, loadingFlags);
        return o != nullptr && o->Is<Transform>() ? static_cast<Transform*>(o) : nullptr;
    };
    for (int32_t i = 0; i < childCount; ++i)
        m_Children[size_t(i)] = resolve(ids[i]);
    m_Father = resolve(fatherID);
    in.Commit();
    return true;
}

template<class TransferFunction>
void Transform::Transfer(TransferFunction& transfer)
{
    // The base class comes first in the stream, ahead of both reading paths below.
    Super::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, SequentialBinaryRead>)
        if (!transfer.IsPerformingObjectCopy() && ReadFixedLayout(transfer))
        {
            PushValuesIntoHierarchy();
            return;
        }
    // The slot holds the current values, so the fields are refreshed from it before they are
    // written.
    if (transfer.IsWriting())
        WriteBackValuesFromHierarchy();
    // ReadFixedLayout expects the same order: rotation, position, scale, children, father. A
    // change here has to be made there as well.
    transfer.Transfer(m_LocalRotation, "m_LocalRotation");
    transfer.Transfer(m_LocalPosition, "m_LocalPosition");
    transfer.Transfer(m_LocalScale, "m_LocalScale");
    // A copy of an object takes over the values but not the links, which would point into the
    // source's tree.
    if (!transfer.IsPerformingObjectCopy())
    {
        const uint32_t loadingFlags = transfer.GetReferenceResolveFlags();
        auto resolve = [loadingFlags](const PPtr<Transform>& p) -> Transform* {
            Object* o = ResolveForLoading(p.GetInstanceID(), loadingFlags);
            return o != nullptr && o->Is<Transform>() ? static_cast<Transform*>(o) : nullptr;
        };
        dynamic_array<PPtr<Transform>> children(kMemTempAlloc);
        for (Transform* c : m_Children)
            children.push_back(PPtr<Transform>(c));
        transfer.Transfer(children, "m_Children", 65);
        PPtr<Transform> father(m_Father);
        transfer.Transfer(father, "m_Father", 1);
        // Remapping may replace the IDs held in the temporary references, so the pointers are
        // resolved again from them, just as after reading.
        if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
        {
            m_Children.resize_uninitialized(children.size());
            for (size_t i = 0; i < children.size(); ++i)
                m_Children[i] = resolve(children[i]);
            m_Father = resolve(father);
        }
    }
    // Copies what was read into the slot, if there is one, since the accessors would otherwise go
    // on returning the old values.
    if (transfer.IsReading())
        PushValuesIntoHierarchy();
}

IMPLEMENT_OBJECT_SERIALIZE(Transform)
// RectTransform's transfer starts with this one.
INSTANTIATE_OBJECT_TRANSFER(Transform)

// Spatial wrappers: each completes the fence and works on the slot.
#define SEDGE_TRANSFORM_SLOT(a) TransformAccess a = GetTransformAccess(); if (a.hierarchy == nullptr)

Vector3f Transform::GetLocalPosition()
{
    // SEDGE_TRANSFORM_SLOT ends in an open if, so the statement behind it on the same line runs
    // only when there is no hierarchy. The next line may then use the slot freely. The accessors
    // below all have this shape.
    SEDGE_TRANSFORM_SLOT(a) return m_LocalPosition;
    return a.hierarchy->localTransforms[a.index].position;
}

Quaternionf Transform::GetLocalRotation()
{
    SEDGE_TRANSFORM_SLOT(a) return m_LocalRotation;
    return a.hierarchy->localTransforms[a.index].rotation;
}

Vector3f Transform::GetLocalScale()
{
    SEDGE_TRANSFORM_SLOT(a) return m_LocalScale;
    return a.hierarchy->localTransforms[a.index].scale;
}

Vector3f Transform::GetPosition()
{
    // Without a slot no parents are applied; the local field is returned as it is.
    SEDGE_TRANSFORM_SLOT(a) return m_LocalPosition;
    return GetWorldPositionAtSlot(*a.hierarchy, int32_t(a.index));
}

Quaternionf Transform::GetRotation()
{
    SEDGE_TRANSFORM_SLOT(a) return m_LocalRotation;
    return GetWorldRotationAtSlot(*a.hierarchy, int32_t(a.index));
}

void Transform::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation)
{
    SEDGE_TRANSFORM_SLOT(a)
    {
        position = m_LocalPosition;
        rotation = m_LocalRotation;
        return;
    }
    GetWorldPositionAndRotationAtSlot(*a.hierarchy, int32_t(a.index), position, rotation);
}

Vector3f Transform::GetLossyScale()
{
    SEDGE_TRANSFORM_SLOT(a) return m_LocalScale;
    return GetLossyScaleAtSlot(*a.hierarchy, int32_t(a.index));
}

Matrix3x3f Transform::GetWorldRotationAndScale()
{
    // The matrix getters fall back to the identity and do not build a matrix from the fields.
    SEDGE_TRANSFORM_SLOT(a) return Matrix3x3f::identity;
    return GetWorldRotationAndScaleAtSlot(*a.hierarchy, int32_t(a.index));
}

Matrix3x3f Transform::GetWorldScaleMatrix()
{
    SEDGE_TRANSFORM_SLOT(a) return Matrix3x3f::identity;
    return GetWorldScaleMatrixAtSlot(*a.hierarchy, int32_t(a.index));
}

uint8_t Transform::GetWorldScaleFlags()
{
    SEDGE_TRANSFORM_SLOT(a) return ComputeScaleFlags(m_LocalScale);
    return GetWorldScaleFlagsAtSlot(*a.hierarchy, int32_t(a.index));
}

Matrix4x4f Transform::GetLocalToWorldMatrix()
{
    SEDGE_TRANSFORM_SLOT(a) return Matrix4x4f::identity;
    return GetLocalToWorldMatrixAtSlot(*a.hierarchy, int32_t(a.index));
}

Matrix4x4f Transform::GetLocalToWorldMatrixAndScaleFlags(uint8_t& scaleFlags)
{
    SEDGE_TRANSFORM_SLOT(a)
    {
        scaleFlags = ComputeScaleFlags(m_LocalScale);
        return Matrix4x4f::identity;
    }
    scaleFlags = GetWorldScaleFlagsAtSlot(*a.hierarchy, int32_t(a.index));
    return GetLocalToWorldMatrixAtSlot(*a.hierarchy, int32_t(a.index));
}

Matrix4x4f Transform::GetWorldToLocalMatrix()
{
    SEDGE_TRANSFORM_SLOT(a) return Matrix4x4f::identity;
    return GetWorldToLocalMatrixAtSlot(*a.hierarchy, int32_t(a.index));
}

Matrix4x4f Transform::GetLocalToWorldMatrixNoScale()
{
    SEDGE_TRANSFORM_SLOT(a) return Matrix4x4f::identity;
    return GetLocalToWorldMatrixNoScaleAtSlot(*a.hierarchy, int32_t(a.index));
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale()
{
    SEDGE_TRANSFORM_SLOT(a) return Matrix4x4f::identity;
    return GetWorldToLocalMatrixNoScaleAtSlot(*a.hierarchy, int32_t(a.index));
}

Vector3f Transform::TransformPoint(const Vector3f& p)
{
    // With no slot to transform by, the input comes back unchanged. The other conversions below do
    // the same.
    SEDGE_TRANSFORM_SLOT(a) return p;
    return TransformPointAtSlot(*a.hierarchy, int32_t(a.index), p);
}

Vector3f Transform::InverseTransformPoint(const Vector3f& p)
{
    SEDGE_TRANSFORM_SLOT(a) return p;
    return InverseTransformPointAtSlot(*a.hierarchy, int32_t(a.index), p);
}

Vector3f Transform::TransformVector(const Vector3f& v)
{
    SEDGE_TRANSFORM_SLOT(a) return v;
    return TransformVectorAtSlot(*a.hierarchy, int32_t(a.index), v);
}

Vector3f Transform::TransformDirection(const Vector3f& d)
{
    SEDGE_TRANSFORM_SLOT(a) return d;
    return TransformDirectionAtSlot(*a.hierarchy, int32_t(a.index), d);
}

Vector3f Transform::InverseTransformDirection(const Vector3f& d)
{
    SEDGE_TRANSFORM_SLOT(a) return d;
    return InverseTransformDirectionAtSlot(*a.hierarchy, int32_t(a.index), d);
}

void Transform::SetLocalPosition(const Vector3f& v)
{
    SEDGE_TRANSFORM_SLOT(a) { m_LocalPosition = v; return; }
    SetLocalPositionAtSlot(a, v);
}

void Transform::SetLocalRotation(const Quaternionf& q)
{
    // The field path normalizes here, so a later PushValuesIntoHierarchy copies a rotation already
    // prepared for storing.
    SEDGE_TRANSFORM_SLOT(a) { m_LocalRotation = NormalizeRotationForStore(q); return; }
    SetLocalRotationAtSlot(a, q);
}

void Transform::SetLocalScale(const Vector3f& s)
{
    SEDGE_TRANSFORM_SLOT(a) { m_LocalScale = s; return; }
    SetLocalScaleAtSlot(a, s);
}

void Transform::SetPosition(const Vector3f& p)
{
    SEDGE_TRANSFORM_SLOT(a) { m_LocalPosition = p; return; }
    // The last argument asks for the block to be queued; SetPositionWithoutQueue passes false.
    SetWorldPositionAtSlot(a, p, true);
}

void Transform::SetRotation(const Quaternionf& q)
{
    SEDGE_TRANSFORM_SLOT(a) { m_LocalRotation = NormalizeRotationForStore(q); return; }
    SetWorldRotationAtSlot(a, q, true);
}

void Transform::SetPositionWithoutQueue(const Vector3f& p)
{
    SEDGE_TRANSFORM_SLOT(a) { m_LocalPosition = p; return; }
    // The caller sees to queuing; after several such writes, one QueueHierarchyForDispatch is
    // enough.
    SetWorldPositionAtSlot(a, p, false);
}

void Transform::SetRotationWithoutQueue(const Quaternionf& q)
{
    SEDGE_TRANSFORM_SLOT(a) { m_LocalRotation = NormalizeRotationForStore(q); return; }
    SetWorldRotationAtSlot(a, q, false);
}

void Transform::SetPositionAndRotation(const Vector3f& p, const Quaternionf& q)
{
    SEDGE_TRANSFORM_SLOT(a)
    {
        m_LocalPosition = p;
        m_LocalRotation = NormalizeRotationForStore(q);
        return;
    }
    SetWorldPositionAndRotationAtSlot(a, p, q);
}

void Transform::RotateAroundInternal(const Vector3f& axis, float angle)
{
    SEDGE_TRANSFORM_SLOT(a) return;
    RotateAroundAtSlot(a, axis, angle);
}

void Transform::LookAt(const Vector3f& target, const Vector3f& worldUp)
{
    const Vector3f forward = target - GetPosition();
    Quaternionf q;
    // If forward and worldUp together give no rotation, worldUp is ignored and the z axis is
    // turned straight onto forward.
    if (!LookRotationToQuaternion(forward, worldUp, &q))
    {
        const float length = Magnitude(forward);
        // A target at the transform's own position gives no direction, so the rotation stays as it
        // was.
        if (length <= 1e-5f)
            return;
        q = FromToQuaternion(Vector3f::zAxis, forward / length);
    }
    SetRotation(q);
}

void Transform::SetWorldPositionRotationAndScaleMatrix(const Vector3f& p, const Quaternionf& q, const Matrix3x3f& rs)
{
    SEDGE_TRANSFORM_SLOT(a) return;
    SetWorldPositionRotationAndScaleMatrixAtSlot(a, p, q, rs);
}

bool Transform::GetHasChanged()
{
    SEDGE_TRANSFORM_SLOT(a) return false;
    return (a.hierarchy->systemChanged[a.index] & GetHasChangedMask()) != 0;
}

void Transform::SetHasChanged(bool value)
{
    SEDGE_TRANSFORM_SLOT(a) return;
    const uint64_t mask = GetHasChangedMask();
    if (value)
    {
        a.hierarchy->systemChanged[a.index] |= mask;
        // The combined word must contain every bit set in a slot. It is not cleared below, because
        // other slots may still have the bit.
        a.hierarchy->combinedSystemChanged |= mask;
    }
    else
        a.hierarchy->systemChanged[a.index] &= ~mask;
}

// Starts following this transform for the sync system. True comes back just for the call that
// started it; without a slot or a registered system, or when it is already followed, the result is
// false.
bool Transform::ClaimSyncWatch()
{
    SEDGE_TRANSFORM_SLOT(a) return false;
    TransformChangeDispatch* d = GetTransformChangeDispatch();
    const uint64_t mask = SyncMask();
    if (d == nullptr || mask == 0 || (a.hierarchy->systemInterested[a.index] & mask) != 0)
        return false;
    d->SetTransformInterest(*a.hierarchy, a.index, s_SyncSystem, true);
    // Marked as changed at once, so the first TakeSyncChanged afterwards reports true and the
    // starting pose is not missed.
    a.hierarchy->systemChanged[a.index] |= mask;
    a.hierarchy->combinedSystemChanged |= mask;
    return true;
}

namespace
{
bool TakeSyncBit(const TransformAccess& a)
{
    uint64_t& changed = a.hierarchy->systemChanged[a.index];
    const uint64_t mask = SyncMask();
    // Unwatched, nothing records its changes: it may have moved.
    const bool was = (a.hierarchy->systemInterested[a.index] & mask) == 0 || (changed & mask) != 0;
    // Taking the bit clears it: for a followed transform a second call gives false until something
    // changes again.
    changed &= ~mask;
    return was;
}
}

bool Transform::TakeSyncChanged()
{
    // Without a slot no change is recorded anywhere, so the answer is that it may have moved.
    SEDGE_TRANSFORM_SLOT(a) return true;
    return TakeSyncBit(a);
}

// Tests and reads in one access. The outputs are written only when the result is true; after false
// they hold what the caller put there.
bool Transform::TakeSyncChangedPose(Vector3f& position, Quaternionf& rotation)
{
    SEDGE_TRANSFORM_SLOT(a)
    {
        position = m_LocalPosition;
        rotation = m_LocalRotation;
        return true;
    }
    const bool was = TakeSyncBit(a);
    if (was)
        GetWorldPositionAndRotationAtSlot(*a.hierarchy, int32_t(a.index), position, rotation);
    return was;
}

#undef SEDGE_TRANSFORM_SLOT

void MergeTransformForConsistency(Transform& source, Transform& destination, bool copyValues)
{
    // Clearing writes the slot values back into the fields, so the values copied below are the
    // current ones.
    source.ClearHierarchy();
    destination.ClearHierarchy();
    if (copyValues)
        destination.SetSerializedLocalValues(source.GetSerializedLocalPosition(), source.GetSerializedLocalRotation(),
            source.GetSerializedLocalScale());
    // Each child once: in damaged data a child may be the destination or its
    // ancestor (it cannot move under it and becomes a root), or list another parent.
    dynamic_array<Transform*> children(kMemTempAlloc);
    // Collected first, because each successful SetParent erases an entry from the source's list.
    for (int i = 0; i < source.GetChildrenCount(); ++i)
        children.push_back(&source.GetChild(i));
    for (Transform* child : children)
        if (!child->SetParent(&destination, Transform::kLocalPositionStays))
            child->SetParent(nullptr, Transform::kLocalPositionStays);
}

// --- path search

namespace
{
// Guards against runaway recursion through ".." and "/" components.
int s_FindPathDepth = 0;
// Both search functions share this counter, since they call each other. Reaching the limit ends
// the search with null, as if nothing had been found.
const int kMaxFindPathDepth = 2001;

// The destructor lowers the counter on every way out, including the early returns.
struct FindPathDepthScope
{
    FindPathDepthScope() { ++s_FindPathDepth; }
    ~FindPathDepthScope() { --s_FindPathDepth; }
};

// Length of the first path component.
size_t FirstComponentLength(const char* path)
{
    const char* slash = std::strchr(path, '/');
    return slash != nullptr ? size_t(slash - path) : std::strlen(path);
}

// Compares a name with a component that is not terminated. For "Arm/Hand" and length 3, "Arm"
// matches and "Armor" fails because name[3] is not the end. A shorter name differs within strncmp,
// so name[length] is not read.
bool NameEquals(const char* name, const char* component, size_t length)
{
    return std::strncmp(name, component, length) == 0 && name[length] == '\0';
}

Transform* SearchActiveList(GameObjectListNode& head, const char* component, size_t length, const char* rest,
    bool absolute)
{
    // Front insertion: the earliest linked game object is at the back.
    for (GameObjectListNode* n = head.prev; n != nullptr && n != &head; n = n->prev)
    {
        GameObject* go = n->owner;
        if (go == nullptr || !NameEquals(go->GetName(), component, length))
            continue;
        Transform* t = go->QueryTransform();
        // An absolute path has to start at a root, so a transform with a parent is passed over.
        if (t == nullptr || (absolute && t->GetParent() != nullptr))
            continue;
        if (rest == nullptr)
            return t;
        // If the rest of the path is not found below this one, the search goes on with other game
        // objects of the same name.
        if (Transform* found = t->FindRelativeTransformWithPath(rest, true))
            return found;
    }
    return nullptr;
}
}

Transform* FindActiveTransformWithPath(const char* path)
{
    if (path == nullptr)
        return nullptr;
    FindPathDepthScope scope;
    if (s_FindPathDepth >= kMaxFindPathDepth)
        return nullptr;
    // "/A/B" is absolute with the first component "A" and the rest "B". A path of "A/" leaves an
    // empty rest, which FindRelativeTransformWithPath answers with the transform itself.
    const bool absolute = path[0] == '/';
    if (absolute)
        ++path;
    if (path[0] == '\0')
        return nullptr;
    const size_t length = FirstComponentLength(path);
    const char* rest = path[length] == '/' ? path + length + 1 : nullptr;
    ActiveGameObjectLists& lists = GameObject::GetActiveGameObjectLists();
    // Tagged game objects are searched first, so they win over untagged ones that match the same
    // path.
    if (Transform* t = SearchActiveList(lists.tagged, path, length, rest, absolute))
        return t;
    return SearchActiveList(lists.untagged, path, length, rest, absolute);
}

Transform* Transform::FindRelativeTransformWithPath(const char* path, bool activeOnly)
{
    if (path == nullptr)
        return nullptr;
    FindPathDepthScope scope;
    if (s_FindPathDepth >= kMaxFindPathDepth)
        return nullptr;
    if (path[0] == '\0')
        return this;
    // Counts as the parent step only when the two dots are the whole component; "..x" is an
    // ordinary name. Above a root the result is null.
    if (path[0] == '.' && path[1] == '.' && (path[2] == '\0' || path[2] == '/'))
    {
        if (path[2] == '\0' || m_Father == nullptr)
            return m_Father;
        return m_Father->FindRelativeTransformWithPath(path + 3, activeOnly);
    }
    // Also reached in the middle of a path: in "A//B" the part after "A/" is "/B", which starts
    // again from the active roots.
    if (path[0] == '/')
        return FindActiveTransformWithPath(path);

    const size_t length = FirstComponentLength(path);
    const bool last = path[length] == '\0';
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        Transform* child = m_Children[i];
        if (child == nullptr)
            continue;
        GameObject* go = child->GetGameObjectPtr();
        if (activeOnly && (go == nullptr || !go->IsActiveInHierarchy()))
            continue;
        if (go == nullptr || !NameEquals(go->GetName(), path, length))
            continue;
        if (last)
            return child;
        // Goes on after the slash. When this branch fails, the next sibling with the same name is
        // tried.
        if (Transform* found = child->FindRelativeTransformWithPath(path + length + 1, false))
            return found;
    }
    return nullptr;
}

// Searches depth first and starts with this transform, so the first match in sibling order wins. A
// transform without a game object cannot match, but its children are still searched. The name must
// not be null.
Transform* Transform::FindDescendantByName(const char* name)
{
    GameObject* go = GetGameObjectPtr();
    if (go != nullptr && std::strcmp(go->GetName(), name) == 0)
        return this;
    for (Transform* child : m_Children)
        if (child != nullptr)
            if (Transform* found = child->FindDescendantByName(name))
                return found;
    return nullptr;
}

// The slash is written only between components, so a path never starts with one added here.
void AppendPathComponent(core::string& path, const char* name)
{
    if (path.empty())
        path.assign(name);
    else
    {
        path.append("/");
        path.append(name);
    }
}

// Gives the names from below ancestor down to this transform. For Hand in Arm in Root, ancestor
// Root gives "Arm/Hand" and null gives "Root/Arm/Hand". An ancestor that is not above this
// transform has the same effect as null, and the transform itself as ancestor gives an empty path.
core::string Transform::BuildPathFrom(const Transform* ancestor) const
{
    dynamic_array<const Transform*> chain(kMemTempAlloc);
    chain.reserve(32);
    for (const Transform* t = this; t != nullptr && t != ancestor; t = t->m_Father)
        chain.push_back(t);
    core::string path(kMemString);
    path.reserve(512);
    // The chain was gathered from the bottom up, so it is read backwards to put the topmost name
    // first.
    for (size_t i = chain.size(); i > 0; --i)
    {
        const GameObject* go = chain[i - 1]->GetGameObjectPtr();
        AppendPathComponent(path, go != nullptr ? go->GetName() : "");
    }
    return path;
}
