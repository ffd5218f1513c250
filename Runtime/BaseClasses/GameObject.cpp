/*
 * Runs a game object: its component list, its active state in the transform hierarchy, its
 * messages, and its loading and repair. Reading only fills the fields; CheckConsistency mends the
 * list and AwakeFromLoad joins the object to the message mask and the active lists. The active
 * state is worked out on demand from the object and its parents and kept in m_ActiveCache, where 0
 * and 1 are answers and 0xFF means unknown. A change of state walks children before their parent's
 * components. Callbacks on the way may destroy or move objects, so loops re-read sizes and look
 * IDs up again.
 */
#include "Runtime/BaseClasses/GameObject.h"

#include "Runtime/BaseClasses/EngineMessages.h"
#include "Runtime/BaseClasses/GameObjectActiveStamp.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"

#include <cstring>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"

IMPLEMENT_OBJECT_CLASS(GameObject, kClassGameObject)

namespace
{
// Null until the first use or the class initialiser, and null again after the cleanup.
ActiveGameObjectLists* s_ActiveLists = nullptr;

void InitializeGameObjectClass()
{
    // GetActiveGameObjectLists calls this too, so a second call must not replace heads that
    // already have nodes.
    if (s_ActiveLists != nullptr)
        return;
    s_ActiveLists = SEDGE_NEW(ActiveGameObjectLists, kMemBaseObject)();
    // The lists are circular and an empty head points at itself, so linking and unlinking need no
    // test for a missing neighbour.
    s_ActiveLists->tagged.next = s_ActiveLists->tagged.prev = &s_ActiveLists->tagged;
    s_ActiveLists->untagged.next = s_ActiveLists->untagged.prev = &s_ActiveLists->untagged;
}

void CleanupGameObjectClass()
{
    if (s_ActiveLists == nullptr)
        return;
    // Live game objects would otherwise point into the freed heads.
    for (GameObjectListNode* head : {&s_ActiveLists->tagged, &s_ActiveLists->untagged})
        while (head->next != head)
            head->next->RemoveFromList();
    SEDGE_DELETE(s_ActiveLists, kMemBaseObject);
    s_ActiveLists = nullptr;
}
}

IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassGameObject, &InitializeGameObjectClass, nullptr, &CleanupGameObjectClass)

// ---------------------------------------------------------------------------
// Joins to the transform hierarchy and to the message tables.

#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Transform/Transform.h"

#include "Runtime/BaseClasses/MessageHandler.h"

namespace
{
const TypeRecord* TransformTypeRecord()
{
    static const TypeRecord* s_Type = nullptr;
    // A null result is not kept: a call made before the type can be found looks it up again next
    // time.
    if (s_Type == nullptr)
        s_Type = FindTypeRecordByClassID(kClassTransform);
    return s_Type;
}

bool IsRectTransformComponent(const Sedge::Component& c)
{
    return c.GetTypeRecord()->classID == kClassRectTransform;
}

// Brent's check on a walk up the parents: true once the walk comes back to an
// object it passed. Loaded data may link game objects into a loop (a transform
// naming another object's game object) until the load's repair has run.
class ParentLoopCheck
{
public:
    explicit ParentLoopCheck(const GameObject* start) : m_Mark(start) {}
    bool Revisits(const GameObject* next)
    {
        if (next == m_Mark)
            return true;
        // The mark jumps forward after 1, 2, 4, 8 and so on steps, so it ends up inside the loop
        // with enough steps left to go round it, and no list of visited objects is needed. For A,
        // B, C, B: the mark starts at A, moves to B on the first step, C is counted as one step of
        // two, and the second B equals the mark.
        if (++m_Steps == m_Power)
        {
            m_Mark = next;
            m_Power *= 2;
            m_Steps = 0;
        }
        return false;
    }

private:
    const GameObject* m_Mark;
    uint64_t m_Power = 1;
    uint64_t m_Steps = 0;
};

GameObject* ParentGameObjectOf(const GameObject& go)
{
    // Null stands for a root, for an object without a transform and for a parent transform that
    // has no game object. The walks up the hierarchy treat all three as the top.
    Transform* t = go.QueryTransform();
    if (t == nullptr)
        return nullptr;
    Transform* parent = t->GetParent();
    return parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
}

void MergeTransformInto(Sedge::Component& source, Sedge::Component& destination, bool copyValues)
{
    // The casts are unchecked, so both components must be transforms; EnsureUniqueTransform tests
    // the class before it gets here.
    MergeTransformForConsistency(static_cast<Transform&>(source), static_cast<Transform&>(destination), copyValues);
}

Sedge::Component* AddTransformForRepair(GameObject& go)
{
    return AddComponent(go, TransformTypeRecord(), nullptr, nullptr);
}

void SendDidRemoveComponent(GameObject& go, Sedge::Component* removed)
{
    MessageData data;
    data.SetData(removed, Sedge::Component::GetTypeStatic());
    go.SendMessageAny(kDidRemoveComponent, data);
}

void SendLayersChanged(GameObject& go)
{
    MessageData data;
    go.SendMessageAny(kLayersChanged, data);
}
}

// ---------------------------------------------------------------------------
// Active lists

namespace
{
// The list steps inline where every woken game object takes them (the
// position-independent build keeps calls to the members out of line).
inline void UnlinkNode(GameObjectListNode& node)
{
    // A null next means the node is in no list. Both pointers are cleared on the way out, so
    // unlinking twice does no harm.
    if (node.next == nullptr)
        return;
    node.next->prev = node.prev;
    node.prev->next = node.next;
    node.next = node.prev = nullptr;
}

inline void LinkNodeAfter(GameObjectListNode& node, GameObjectListNode& head)
{
    // A node can be in one list at a time, so it leaves its old one first. It then goes right
    // behind the head: linking A and then B gives head, B, A.
    UnlinkNode(node);
    node.next = head.next;
    node.prev = &head;
    head.next->prev = &node;
    head.next = &node;
}
}

void GameObjectListNode::RemoveFromList()
{
    UnlinkNode(*this);
}

void GameObjectListNode::InsertAfter(GameObjectListNode& head)
{
    LinkNodeAfter(*this, head);
}

ActiveGameObjectLists& GameObject::GetActiveGameObjectLists()
{
    // Makes the heads on demand, so the reference does not depend on the class initialiser having
    // run. It stays valid until the class cleanup frees them.
    InitializeGameObjectClass();
    return *s_ActiveLists;
}

// ---------------------------------------------------------------------------
// Construction

GameObject::GameObject(MemLabelId label, ObjectCreationMode mode)
    : EditorExtension(label, mode)
    , m_Component(kDynamicArrayExternalRoom, m_InlineComponents, kInlineComponents, label)
    , m_Layer(0)
    , m_Tag(0)
    , m_IsActive(0)
    , m_ActiveCache(0xFF)
    , m_ActivationState(kGameObjectIdle)
    , m_SupportedMessages(0)
{
    // Lets code that walks an active list get from a node to its game object.
    m_ActiveListNode.owner = this;
}

GameObject::~GameObject()
{
    // The node is part of this object, and its neighbours would go on pointing at it after the
    // memory is gone.
    m_ActiveListNode.RemoveFromList();
}

void GameObject::Reset()
{
    Super::Reset();
    // Only the layer and the tag go back to their defaults here; this function leaves the
    // components, the name and the active flag alone.
    m_Layer = 0;
    m_Tag = 0;
}

void GameObject::SetName(const char* name)
{
    m_Name.Assign(name != nullptr ? name : "", GetMemoryLabel());
}

void GameObject::SetHideFlags(int flags, HideFlagsScope scope)
{
    Super::SetHideFlags(flags);
    if (scope == kHideFlagsOwnOnly)
        return;
    // Components take over the object's flags when they are added, so a later change is passed on
    // to them unless the caller asked for the object alone.
    for (const ComponentPair& pair : m_Component)
        if (pair.component != nullptr)
            pair.component->SetHideFlags(flags);
}

void GameObject::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (mode == kDidLoadThreaded)
    {
        // Drops an answer cached earlier in the load, so that UpdateActiveGONode below works the
        // state out afresh from the current parents.
        m_ActiveCache = 0xFF;
        NoteGameObjectActiveChange();
    }
    RefreshSupportedMessages();
    UpdateActiveGONode();
}

// ---------------------------------------------------------------------------
// Components

int GameObject::GetComponentIndex(const Sedge::Component* component) const
{
    // Compares addresses only. The result is -1 when the component is not in the list, which
    // Component::CheckConsistency uses to notice a one-sided link.
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (m_Component[i].component == component)
            return int(i);
    return -1;
}

Sedge::Component* GameObject::FindComponentOfType(const TypeRecord* type) const
{
    if (type == nullptr)
        return nullptr;
    // A class and its descendants have consecutive type indices, so one unsigned comparison tests
    // the whole family. With index 40 and a descendantCount of 3, the indices 40 to 42 match,
    // while 39 wraps round to a huge number and fails. The first match in list order wins.
    for (const ComponentPair& pair : m_Component)
        if (pair.typeIndex - type->runtimeTypeIndex < type->descendantCount)
            return pair.component;
    return nullptr;
}

Sedge::Component* GameObject::FindComponentExact(const TypeRecord* type) const
{
    if (type == nullptr)
        return nullptr;
    // Equality leaves derived classes out: asking for the plain transform class does not find a
    // rect transform.
    for (const ComponentPair& pair : m_Component)
        if (pair.typeIndex == type->runtimeTypeIndex)
            return pair.component;
    return nullptr;
}

Sedge::Component* GameObject::FindComponentInSelfOrParents(const TypeRecord* type) const
{
    // The nearest object wins, beginning with this one. If the parents form a loop, the search
    // ends with null instead of going round forever.
    ParentLoopCheck loop(this);
    for (const GameObject* go = this; go != nullptr;)
    {
        if (Sedge::Component* c = go->FindComponentOfType(type))
            return c;
        const GameObject* parent = ParentGameObjectOf(*go);
        if (parent != nullptr && loop.Revisits(parent))
            break;
        go = parent;
    }
    return nullptr;
}

Transform* GameObject::QueryTransform() const
{
    // Asked for many times per object: the transform is first when there is one.
    const TypeRecord* type = TransformTypeRecord();
    // The quick test relies on the order that EnsureUniqueTransform sets up. The search below
    // still finds a transform that stands elsewhere, as in a list that has not been repaired yet.
    if (type != nullptr && !m_Component.empty() && m_Component[0].typeIndex - type->runtimeTypeIndex < type->descendantCount)
        return static_cast<Transform*>(m_Component[0].component);
    return static_cast<Transform*>(FindComponentOfType(type));
}

void GameObject::AppendComponent(Sedge::Component* component)
{
    m_Component.push_back(ComponentPair::FromComponent(component));
    FinishAddComponent(component);
}

void GameObject::InsertComponentAtFront(Sedge::Component* component)
{
    // The entries already in the list move up by one, so component indices taken earlier no longer
    // fit.
    m_Component.insert(m_Component.begin(), ComponentPair::FromComponent(component));
    FinishAddComponent(component);
}

void GameObject::FinishAddComponent(Sedge::Component* component)
{
    // The owner has to be set before the awake call, as the component reaches its game object
    // through it. The entry is already in the list, so the message mask takes the new component
    // into account.
    component->m_GameObject = this;
    component->SetHideFlags(GetHideFlags());
    RefreshSupportedMessages();
    // On an inactive object the component still gets its awake call, but with the default mode
    // instead of the activation one.
    component->AwakeFromLoad(IsActiveInHierarchy() ? kActivateAwakeFromLoad : kDefaultAwakeFromLoad);
}

void GameObject::AttachComponentNoAwake(Sedge::Component* component)
{
    // A made object's header holds its class index already (no virtual call).
    ComponentPair pair;
    // Only the list entry and the owner are set here. Hide flags, message mask and awake call are
    // left out, so the caller has to see to them before the object is used as a complete one.
    pair.component = component;
    const RuntimeTypeIndex index = component->GetTypeIndex();
    // The common case (class in the header, room in the list) takes no stack
    // frame: the rest is out of line.
    if (index == Object::kTypeIndexUnset || m_Component.size() == m_Component.capacity())
        return [this, component]() __attribute__((noinline)) {
            ComponentPair slow;
            slow.component = component;
            const RuntimeTypeIndex stored = component->GetTypeIndex();
            // The index in the header is used when it is set; otherwise it comes from the type
            // record. This path also serves a full list, where push_back has to grow the storage.
            slow.typeIndex = stored != Object::kTypeIndexUnset ? stored : component->GetTypeRecord()->runtimeTypeIndex;
            m_Component.push_back(slow);
            component->m_GameObject = this;
        }();
    pair.typeIndex = index;
    m_Component.push_back(pair);
    component->m_GameObject = this;
}

void GameObject::RemoveComponentAtIndex(int index)
{
    if (index < 0 || size_t(index) >= m_Component.size())
        return;
    // Taken out before the erase, which moves the following entries down over this one.
    Sedge::Component* component = m_Component[index].component;
    m_Component.erase(m_Component.begin() + index);
    if (component != nullptr)
        component->m_GameObject = nullptr;
    // Sent once both sides of the link are cut, so handlers find a list without the component. The
    // component is detached, not destroyed, by this function.
    SendDidRemoveComponent(*this, component);
    RefreshSupportedMessages();
}

// ---------------------------------------------------------------------------
// Activation

bool GameObject::ComputeActiveInHierarchy() const
{
    // Up to the first known answer, then every object passed shares it (a loop:
    // hierarchies from files may be deep).
    const GameObject* top = this;
    // Stands if the climb reaches a root without meeting a cleared flag, a persistent object or a
    // cached answer.
    bool active = true;
    ParentLoopCheck loop(this);
    for (;;)
    {
        // A cached answer already covers everything above that object, so the climb can stop
        // there.
        if (top->m_ActiveCache <= 1)
        {
            active = top->m_ActiveCache != 0;
            break;
        }
        // Persistent objects count as inactive whatever their own flag says.
        if (top->m_IsActive == 0 || top->IsPersistent())
        {
            active = false;
            break;
        }
        const GameObject* parent = ParentGameObjectOf(*top);
        if (parent == nullptr)
            break;
        // A loop has no top: inactive, and nothing cached (the repair cuts it).
        if (loop.Revisits(parent))
            return false;
        top = parent;
    }
    for (const GameObject* go = this;; go = ParentGameObjectOf(*go))
    {
        // Writes the answer into each object from this one up to top, so the next query on any of
        // them is immediate. With C under B under A and only B switched off, the climb from C
        // stops at B: C and B get 0, while A stays unknown.
        go->m_ActiveCache = active ? 1 : 0;
        if (go == top)
            break;
    }
    return active;
}

void GameObject::SetActive(bool active)
{
    if (active)
        Activate();
    else
        Deactivate(kNormalDeactivate);
}

void GameObject::Activate()
{
    if (IsActiveInHierarchy())
        return;
    if (IsDestroying())
    {
        ErrorStringObject("GameObjects can not be made active when they are being destroyed.", this);
        return;
    }
    // A re-entrant request (from a component's own activation or deactivation
    // callback) is refused by the walk; keep the flag as it was then.
    if (IsActivating())
    {
        ErrorStringObject("GameObject is already being activated or deactivated.", this);
        return;
    }
    // Under an inactive parent, setting the flag does not make the object active. The walk then
    // finds the same state as before and leaves the components alone; the flag takes effect once
    // the parent becomes active.
    m_IsActive = 1;
    ActivateAwakeRecursively(kNormalDeactivate);
}

void GameObject::Deactivate(int mode)
{
    if (IsActivating())
    {
        // With the flag already off the request would change nothing, so it is dropped without a
        // message. With the flag on, a real change is being refused, and that is reported.
        if (m_IsActive)
            ErrorStringObject("GameObject is already being activated or deactivated.", this);
        return;
    }
    if (IsActiveInHierarchy())
    {
        m_IsActive = 0;
        ActivateAwakeRecursively(mode);
    }
    else
    {
        // The object was inactive already, so there is nothing below it to deactivate and the walk
        // can be left out.
        m_IsActive = 0;
    }
}

void GameObject::RefreshActivationAfterReparent()
{
    // With an unknown state there is no old answer to correct: the new parents are taken into
    // account when the state is next asked for.
    if (m_ActiveCache <= 1)
        ActivateAwakeRecursively(kNormalDeactivate);
}

void GameObject::ActivateAwakeRecursively(int mode)
{
    // Components that become active during the walk wake after it, all together.
    AwakeFromLoadQueue queue;
    ActivateAwakeRecursivelyInternal(mode, queue);
    queue.AwakeFromLoad(kActivateAwakeFromLoad);
}

bool GameObject::BeginActivationWalk(bool& changed, bool& active)
{
    if (IsActivating())
    {
        ErrorStringObject("GameObject is already being activated or deactivated.", this);
        return false;
    }
    NoteGameObjectActiveChange();
    // A state that was not known counts as changed, so the components are brought into line with
    // it even when the answer is inactive.
    if (m_ActiveCache > 1)
    {
        changed = true;
        active = IsActiveInHierarchy();
    }
    else
    {
        const uint8_t old = m_ActiveCache;
        // The cache must be emptied first, or the query would return the old answer. Parents are
        // entered before their children, so theirs is up to date: when a parent goes from 1 to 0,
        // a child with an old 1 climbs to that 0 and is found to have changed.
        m_ActiveCache = 0xFF;
        active = IsActiveInHierarchy();
        changed = old != (active ? 1 : 0);
    }
    // Until EndActivationWalk sets the idle state again, a request that a callback makes for this
    // object is refused.
    m_ActivationState = active ? kActivatingChildren : kDeactivatingChildren;
    return true;
}

void GameObject::EndActivationWalk(bool changed, bool active, int mode, AwakeFromLoadQueue& queue)
{
    if (changed)
    {
        m_ActivationState = active ? kActivatingComponents : kDeactivatingComponents;
        // Walks by index and reads the size each time, because a component's Deactivate may change
        // the list.
        for (size_t i = 0; i < m_Component.size(); ++i)
        {
            Sedge::Component* component = m_Component[i].component;
            if (component == nullptr)
                continue;
            if (active)
            {
                component->m_GameObject = this;
                // Waking is put off until the whole walk is over, whereas deactivation below
                // happens at once.
                queue.Add(*component);
            }
            else
            {
                component->Deactivate(mode);
            }
        }
        UpdateActiveGONode();
    }
    // Also reached when nothing changed, since BeginActivationWalk marked the object in either
    // case.
    m_ActivationState = kGameObjectIdle;
}

// Children before their parent's components, with an explicit stack: a
// hierarchy read from a file may be deeper than the thread's stack allows.
void GameObject::ActivateAwakeRecursivelyInternal(int mode, AwakeFromLoadQueue& queue)
{
    // An object whose walk has begun but not ended. The ID is kept beside the pointer to find out
    // later whether the object still exists.
    struct Frame
    {
        GameObject* go;
        int32_t id;
        bool changed;
        bool active;
        size_t begin; // this object's children are childIDs[begin, end)
        size_t next;
        size_t end;
    };
    dynamic_array<Frame> stack(kMemTempAlloc);
    // Children are collected before any is walked: callbacks may reparent or destroy siblings.
    dynamic_array<int32_t> childIDs(kMemTempAlloc);

    auto enter = [&](GameObject& go) {
        bool changed = false;
        bool active = false;
        // An object that is already in a walk is not pushed again, so a loop in the hierarchy ends
        // here too.
        if (!go.BeginActivationWalk(changed, active))
            return;
        // All open frames share one ID array. A parent with children 5 and 6 owns [0, 2); entering
        // 5, which has child 9, adds [2, 3), and closing 5 cuts the array back to length 2.
        const size_t begin = childIDs.size();
        if (Transform* t = go.QueryTransform())
        {
            const int count = t->GetChildrenCount();
            for (int i = 0; i < count; ++i)
                if (GameObject* child = t->GetChild(i).GetGameObjectPtr())
                    childIDs.push_back(child->GetInstanceID());
        }
        stack.push_back(Frame{&go, go.GetInstanceID(), changed, active, begin, begin, childIDs.size()});
    };

    enter(*this);
    while (!stack.empty())
    {
        Frame& top = stack.back();
        if (top.next < top.end)
        {
            // The position moves on before enter is called: enter may grow the stack and move its
            // frames, after which top must not be used.
            const int32_t childID = childIDs[top.next++];
            // Looked up by ID, so a child destroyed since it was collected is skipped.
            if (GameObject* child = static_cast<GameObject*>(Object::IDToPointer(childID)))
                enter(*child);
            continue;
        }
        // Copied, because the frame is gone after pop_back and its values are still needed.
        // Getting here means that all the children have been dealt with.
        const Frame done = top;
        stack.pop_back();
        childIDs.resize_uninitialized(done.begin);
        if (Object::IDToPointer(done.id) != done.go)
            continue; // destroyed by a child's callback
        done.go->EndActivationWalk(done.changed, done.active, mode, queue);
    }
}

void GameObject::UpdateActiveGONode()
{
    // Unlinking comes first in every case: an inactive object then stays out, and an active one
    // may go into the other list, which is how SetTag moves it.
    UnlinkNode(m_ActiveListNode);
    if (!IsActiveInHierarchy())
        return;
    ActiveGameObjectLists& lists = GetActiveGameObjectLists();
    LinkNodeAfter(m_ActiveListNode, m_Tag != 0 ? lists.tagged : lists.untagged);
}

void GameObject::SetLayer(int layer)
{
    // As an unsigned number -1 becomes very large, so this one test refuses both ends of the
    // range.
    if (uint32_t(layer) >= 32)
    {
        ErrorStringObject("A game object can only be in one layer. The layer needs to be in the range [0...31]", this);
        return;
    }
    m_Layer = uint32_t(layer);
    // Sent after the field is set, so handlers read the new layer; it is sent even when the value
    // is the same as before.
    SendLayersChanged(*this);
}

uint64_t GameObject::GetSceneCullingMask() const
{
    Transform* transform = QueryTransform();
    SedgeScene* scene = transform != nullptr ? transform->GetScene() : nullptr;
    // An object without a scene of its own uses the active scene's mask. If there is no such scene
    // either, all 64 bits are set, so that no mask rules it out.
    if (scene == nullptr)
        if (RuntimeSceneManager* scenes = GetSceneManagerPtr())
            scene = scenes->GetActiveScene();
    return scene != nullptr ? scene->GetSceneMask() : ~uint64_t(0);
}

void GameObject::SetTag(uint16_t tag)
{
    m_Tag = tag;
    // An object that is in no list needs no move: the tag picks the list when it becomes active.
    if (m_ActiveListNode.IsInList())
        UpdateActiveGONode();
}

// ---------------------------------------------------------------------------
// Supported messages

namespace
{
// Inline in the refresh every woken game object makes. Only script components
// have bits: the others are told by their class, not read (a large load's
// components are out of the cache).
template<class Components>
inline uint32_t SupportedMessagesOf(const Components& components)
{
    const MessageHandler& handler = MessageHandler::Get();
    // The object's mask is the union of its components' bits: 0x1 and 0x4 give 0x5. With no
    // components it is 0.
    uint32_t mask = 0;
    for (const ComponentPair& pair : components)
        if (pair.component != nullptr && handler.MayHaveSupportedMessages(pair.typeIndex))
            mask |= pair.component->GetSupportedMessages();
    return mask;
}
}

void GameObject::RecomputeSupportedMessages()
{
    // Unlike RefreshSupportedMessages, this does not tell the components about a new mask.
    m_SupportedMessages = SupportedMessagesOf(m_Component);
}

void GameObject::RefreshSupportedMessages()
{
    // While the object is being destroyed its components get no more notices about the mask.
    if (IsDestroying())
        return;
    const uint32_t old = m_SupportedMessages;
    m_SupportedMessages = SupportedMessagesOf(m_Component);
    // Components hear of the mask only when it differs from the old one, so adding a component
    // that brings no new bit stays silent.
    if (old == m_SupportedMessages)
        return;
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (Sedge::Component* c = m_Component[i].component)
            c->SupportedMessagesDidChange(m_SupportedMessages);
}

// ---------------------------------------------------------------------------
// Destruction and copying

void GameObject::WillDestroyGameObject()
{
    // Set before the callbacks, so a component that reacts to WillDestroy finds its object already
    // marked.
    m_ActivationState = kDestroyingGameObject;
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (Sedge::Component* c = m_Component[i].component)
            c->WillDestroy();
}

void GameObject::CopyGameObjectFields(const GameObject& source, GameObject& destination, bool noteActiveChange)
{
    // Only the object's own fields are copied; components and their links have to be handled by
    // the caller.
    destination.m_Layer = source.m_Layer;
    destination.m_Tag = source.m_Tag;
    destination.m_IsActive = source.m_IsActive;
    // Names never change in place: a clone shares its source's text when it
    // would be allocated under the same label.
    if (source.GetMemoryLabel().identifier == destination.GetMemoryLabel().identifier)
        destination.m_Name = source.m_Name;
    else
        destination.m_Name.Assign(source.m_Name.c_str(), destination.GetMemoryLabel());
    // The source's cached answer is not taken over, since the copy may have other parents.
    destination.m_ActiveCache = 0xFF;
    if (noteActiveChange)
        NoteGameObjectActiveChange();
}

// ---------------------------------------------------------------------------
// Consistency repair after loading

void GameObject::CheckConsistency()
{
    // The order of the steps matters. Removing duplicates comes first, then entries with no usable
    // component go, and from step 3 on the code uses each component without a null test.
    Super::CheckConsistency();

    // 1. Duplicate entries.
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        const int32_t id = m_Component[i].component ? m_Component[i].component->GetInstanceID() : 0;
        // After an erase the next entry slides into place j, so j stays put. For A, B, A, A the
        // entry at 2 is removed twice and A, B is left. Empty entries all count as ID 0, so one of
        // them survives here and falls to step 2.
        for (size_t j = i + 1; j < m_Component.size();)
        {
            const int32_t other = m_Component[j].component ? m_Component[j].component->GetInstanceID() : 0;
            if (other == id)
            {
                const TypeRecord* t = TypeOfRuntimeIndex(m_Component[i].typeIndex);
                ErrorStringObject(FormatText("Object %s (named '%s') has multiple entries of the same %s component. Removing it!",
                    GetClassName(), GetName(), t ? t->className : "Unknown"), this);
                m_Component.erase(m_Component.begin() + j);
            }
            else
            {
                ++j;
            }
        }
    }

    // 2. Components that could not be loaded. One marked by the load's repair is
    // of the registered batch being repaired: available without the look-up.
    for (size_t i = 0; i < m_Component.size();)
    {
        const Sedge::Component* c = m_Component[i].component;
        const int32_t id = c ? c->GetInstanceID() : 0;
        if (id == 0 || (!c->HasScratchMark() && !Object::IsObjectAvailable(id)))
        {
            ErrorStringObject("Component could not be loaded when loading game object. Cleaning up!", this);
            m_Component.erase(m_Component.begin() + i);
        }
        else
        {
            ++i;
        }
    }

    // 3. Cached type indices.
    for (ComponentPair& pair : m_Component)
        pair.typeIndex = pair.component->GetTypeRecord()->runtimeTypeIndex;

    // 4. Ownership.
    for (size_t i = 0; i < m_Component.size();)
    {
        Sedge::Component* c = m_Component[i].component;
        // A component without an owner is adopted. One that names another game object keeps that
        // owner and merely loses its entry in this list.
        if (c->m_GameObject == nullptr)
        {
            ErrorStringObject(FormatText("Component (%s) has a broken GameObject reference. Fixing!", c->GetClassName()), this);
            c->m_GameObject = this;
        }
        else if (c->m_GameObject != this)
        {
            ErrorStringObject(FormatText("Component (%s) added to multiple GameObjects! Removing it!", c->GetClassName()), this);
            m_Component.erase(m_Component.begin() + i);
            continue;
        }
        ++i;
    }

    // 5. Exactly one transform, at index 0.
    if (!EnsureUniqueTransform())
    {
        int count = 0;
        for (const ComponentPair& pair : m_Component)
            if (pair.component != nullptr && pair.component->Is(TransformTypeRecord()))
                ++count;
        if (count >= 2)
            ErrorStringObject(IsPersistent() ? "Prefab has multiple Transform components! Removing them automatically would not be safe."
                                             : "GameObject has multiple Transform components! Merged into single one.", this);
    }
}

bool GameObject::EnsureUniqueTransform()
{
    // Returns true if at most one transform was found, adding one when there was none. False means
    // that there were several, even if they have been merged, or that none could be added.
    const TypeRecord* transformType = TransformTypeRecord();
    int keptIndex = -1;
    int found = 0;
    bool mergedDifferent = false;
    for (size_t i = 0; i < m_Component.size();)
    {
        Sedge::Component* c = m_Component[i].component;
        if (c == nullptr || !c->Is(transformType))
        {
            ++i;
            continue;
        }
        ++found;
        if (keptIndex < 0)
        {
            keptIndex = int(i);
            ++i;
            continue;
        }
        // Transforms of a persistent object are not merged: the list is left as it stands,
        // including its order.
        if (IsPersistent())
            return false;
        Sedge::Component* kept = m_Component[keptIndex].component;
        // Of two transforms of the same class the earlier one stays. After a merge of different
        // classes, further transforms are folded into the kept one in the same way, without
        // copying values.
        if (kept->GetTypeRecord() == c->GetTypeRecord() || mergedDifferent)
        {
            MergeTransformInto(*c, *kept, false);
            m_Component.erase(m_Component.begin() + i);
        }
        else if (IsRectTransformComponent(*kept))
        {
            // When the classes differ the rect transform is kept and takes over the plain
            // transform's values, whichever of the two comes first in the list.
            mergedDifferent = true;
            MergeTransformInto(*c, *kept, true);
            m_Component.erase(m_Component.begin() + i);
        }
        else
        {
            mergedDifferent = true;
            MergeTransformInto(*kept, *c, true);
            m_Component.erase(m_Component.begin() + keptIndex);
            // Erasing the earlier entry moves c down by one, and i now names the entry after it.
            // For plain, X, rect with i at 2, the list becomes X, rect and the kept index is 1;
            // the move to the front below then gives rect, X.
            keptIndex = int(i) - 1;
        }
    }

    if (keptIndex < 0)
    {
        ErrorStringObject("Transform component could not be found on game object. Adding one!", this);
        Sedge::Component* added = AddTransformForRepair(*this);
        if (added == nullptr)
            return false;
        // The new entry's place is looked up, not assumed, because AddComponent decides where it
        // goes.
        keptIndex = GetComponentIndex(added);
        if (keptIndex < 0)
            return false;
    }
    if (keptIndex != 0)
    {
        // Copied before the erase, which would overwrite or drop the entry. The other components
        // keep their order among themselves.
        const ComponentPair pair = m_Component[keptIndex];
        m_Component.erase(m_Component.begin() + keptIndex);
        m_Component.insert(m_Component.begin(), pair);
    }
    return found <= 1;
}

// ---------------------------------------------------------------------------
// Messages

void GameObject::SendMessageAny(const MessageIdentifier& message, MessageData& data)
{
    // Delivery stops once this game object no longer resolves (a handler
    // destroyed it); the component count is re-read for each index.
    SendMessageToComponents(*this, message, data,
        [this]() { return m_Component.size(); },
        [this](size_t i, RuntimeTypeIndex& typeIndex) -> Object* {
            typeIndex = m_Component[i].typeIndex;
            return m_Component[i].component;
        });
}

bool GameObject::WillHandleMessage(const MessageIdentifier& message)
{
    MessageHandler& handler = GetMessageHandler();
    // A class-level test comes first, and only a component whose class has a callback for the
    // message is asked itself. One willing component is enough.
    for (const ComponentPair& pair : m_Component)
        if (pair.component != nullptr && handler.HasMessageCallback(pair.typeIndex, message)
            && handler.WillHandleMessage(pair.component, pair.typeIndex, message))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Serialisation

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
// The stored form of one component entry.
struct StoredComponentPair
{
    // The type index of an entry is not stored: it is worked out again from the component after
    // loading.
    PPtr<Sedge::Component> component;

    static const char* GetTypeString() { return "ComponentPair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(component, "component"); }
};

// Files of version 4 or lower kept a class ID beside each component; the
// component's own class is trusted instead.
struct OldStoredComponentPair
{
    // Read only to step over it in the stored layout; nothing uses the value afterwards.
    int32_t first = 0;
    PPtr<Sedge::Component> second;

    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

Sedge::Component* ResolveComponent(int32_t instanceID, uint32_t loadingFlags)
{
    // A reference that is not a component becomes null.
    Object* resolved = ResolveForLoading(instanceID, loadingFlags);
    return resolved != nullptr && resolved->Is<Sedge::Component>() ? static_cast<Sedge::Component*>(resolved) : nullptr;
}
}

void GameObject::ReadOldComponentList(SafeBinaryRead& transfer)
{
    dynamic_array<OldStoredComponentPair> stored(kMemTempAlloc);
    transfer.Transfer(stored, "m_Component", 0x10000041);
    if (!transfer.DidReadLastProperty())
        return; // not stored: the list stays
    m_Component.clear();
    for (const OldStoredComponentPair& entry : stored)
        if (Sedge::Component* c = ResolveComponent(entry.second.GetInstanceID(), transfer.GetReferenceResolveFlags()))
            m_Component.push_back(ComponentPair::FromComponent(c));
}

// Field for field what Transfer reads (not on an object copy), straight from the
// block that holds the rest of the object; false (nothing read) when the block
// does not hold it all or the bytes do not make a whole game object.
bool GameObject::ReadFixedLayout(SequentialBinaryRead& transfer)
{
    using Fixed = SequentialBinaryRead::Fixed;
    Fixed in(transfer);
    if (!in.Ok())
        return false;
    // The components, the layer, the name and its padding, the tag and the active flag.
    const int32_t componentCount = in.TakeCount(Fixed::kRefBytes);
    // Each step runs only if the one before it succeeded, so a null tail stands for a failure at
    // any point. Nothing in the object has been changed by then.
    const uint8_t* components = componentCount >= 0 ? in.Take(size_t(componentCount) * Fixed::kRefBytes) : nullptr;
    const uint8_t* layer = components != nullptr ? in.Take(4) : nullptr;
    const int32_t nameLength = layer != nullptr ? in.TakeCount(1) : -1;
    const uint8_t* name = nameLength >= 0 ? in.Take(size_t(nameLength)) : nullptr;
    // Three bytes remain: the tag in bytes 0 and 1, the active flag in byte 2.
    const uint8_t* tail = name != nullptr && in.Align() ? in.Take(3) : nullptr;
    if (tail == nullptr)
        return false;

    const uint32_t loadingFlags = transfer.GetReferenceResolveFlags();
    // All the bytes are known to be there from here on, so the object can be overwritten.
    m_Component.clear();
    m_Component.reserve(size_t(componentCount));
    for (int32_t i = 0; i < componentCount; ++i)
        m_Component.push_back(ComponentPair::FromComponent(
            ResolveComponent(in.RefAt(components, size_t(i) * Fixed::kRefBytes), loadingFlags)));
    m_Layer = Fixed::At<uint32_t>(layer, 0);
    // Named up to a first NUL, as from a string.
    const char* characters = reinterpret_cast<const char*>(name);
    m_Name.Assign(characters, strnlen(characters, size_t(nameLength)), GetMemoryLabel());
    m_Tag = Fixed::At<uint16_t>(tail, 0);
    m_IsActive = Fixed::BoolAt(tail, 2) ? 1 : 0;
    // The visitor moves on only now. After an earlier false return, Transfer reads the same bytes
    // again field by field.
    in.Commit();
    return true;
}

template<class TransferFunction>
void GameObject::Transfer(TransferFunction& transfer)
{
    // One body serves reading, writing, remapping and copying. The order of the fields is the
    // stored layout, so a change here has to be made in ReadFixedLayout as well.
    Super::Transfer(transfer);
    if constexpr (std::is_same_v<TransferFunction, SequentialBinaryRead>)
        if (!transfer.IsPerformingObjectCopy() && ReadFixedLayout(transfer))
            return;
    constexpr bool kTolerantRead = std::is_same_v<TransferFunction, SafeBinaryRead>;
    // Visitors that have no such call are compiled without it.
    if constexpr (requires { transfer.DeclareVersion(6); })
        transfer.DeclareVersion(6);
    // An object copy passes over the component list, so the copy does not end up naming its
    // source's components.
    if (!transfer.IsPerformingObjectCopy())
    {
        bool oldForm = false;
        if constexpr (kTolerantRead)
            oldForm = transfer.StoredVersionAtMost(4);
        if (oldForm)
        {
            if constexpr (kTolerantRead)
                ReadOldComponentList(transfer);
        }
        else
        {
            // A game object has few components: those pass through here without a heap block.
            StoredComponentPair fewStored[8];
            dynamic_array<StoredComponentPair> stored(kMemTempAlloc);
            stored.assign_external(fewStored, fewStored + 8);
            // The array borrows the eight local entries as storage and has to start out empty, or
            // they would count as components.
            stored.resize_uninitialized(0);
            // For a write or a remap the visitor must see the current references; for a read the
            // array is filled from the data.
            if (!transfer.IsReading())
            {
                stored.resize(m_Component.size());
                for (size_t i = 0; i < m_Component.size(); ++i)
                    stored[i].component = PPtr<Sedge::Component>(m_Component[i].component);
            }
            transfer.Transfer(stored, "m_Component", 0x10000041);
            // A remap changes the IDs in the temporary array, so the real list has to be rebuilt
            // from it, as after a read. A plain write leaves the list alone.
            bool rebuild = transfer.IsReading() || transfer.IsRemapPPtrTransfer();
            if constexpr (kTolerantRead)
                rebuild = transfer.DidReadLastProperty(); // not stored: the list stays
            if (rebuild)
            {
                m_Component.clear();
                m_Component.reserve(stored.size());
                for (const StoredComponentPair& entry : stored)
                    m_Component.push_back(ComponentPair::FromComponent(
                        ResolveComponent(entry.component.GetInstanceID(), transfer.GetReferenceResolveFlags())));
            }
        }
    }
    transfer.Transfer(m_Layer, "m_Layer");
    if constexpr (std::is_same_v<TransferFunction, SequentialBinaryRead>)
    {
        // Named straight from the stored characters (up to a first NUL, as from a string).
        transfer.TransferStringInPlace([&](const char* characters, size_t length) {
            m_Name.Assign(characters, strnlen(characters, length), GetMemoryLabel());
        });
    }
    else
    {
        // The name passes through a temporary string, and m_Name is assigned only after a read,
        // using the object's own memory label.
        core::string name(m_Name.c_str());
        transfer.Transfer(name, "m_Name");
        if (transfer.IsReading())
            m_Name.Assign(name.c_str(), GetMemoryLabel());
    }
    transfer.Transfer(m_Tag, "m_Tag");
    // The flag is stored as a bool but held as a number, so it is converted on the way out and
    // back to exactly 0 or 1 after a read.
    bool active = m_IsActive != 0;
    transfer.Transfer(active, "m_IsActive");
    if (transfer.IsReading())
        m_IsActive = active ? 1 : 0;
    // Files of version 3 or lower did not store the flag for their objects.
    if constexpr (kTolerantRead)
    {
        // A persistent object counts as inactive even so; the flag matters for copies made from
        // it, which take it over.
        if (transfer.StoredVersionAtMost(3) && IsPersistent())
            m_IsActive = 1;
    }
}

IMPLEMENT_OBJECT_SERIALIZE(GameObject)
