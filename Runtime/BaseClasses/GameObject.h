#pragma once
// GameObject: the node of the scene graph. A named object with its components
// (the Transform first), a layer, a tag and an active flag. It is active in the
// hierarchy only when it and all its ancestors are active.
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/ConstantString.h"

class Transform;
class SafeBinaryRead;
class SequentialBinaryRead;
struct MessageIdentifier;
struct MessageData;

// One entry of a game object's component list. The class's type index is cached
// so that class tests over the list need no call into the component.
struct ComponentPair
{
    RuntimeTypeIndex typeIndex = kRuntimeTypeIndexUnset;
    Sedge::Component* component = nullptr;

    static ComponentPair FromComponent(Sedge::Component* c)
    {
        ComponentPair p;
        p.component = c;
        p.typeIndex = c != nullptr ? c->GetTypeRecord()->runtimeTypeIndex : 0u;
        return p;
    }
    Sedge::Component* GetComponentPtr() const { return component; }
};

// Link of a game object in one of the two lists of active game objects.
struct GameObjectListNode
{
    GameObjectListNode* next = nullptr;
    GameObjectListNode* prev = nullptr;
    GameObject* owner = nullptr;

    bool IsInList() const { return next != nullptr; }
    void RemoveFromList();
    // Inserts this node right after `head` (the front of head's list).
    void InsertAfter(GameObjectListNode& head);
};

// The two circular lists of game objects that are active in the hierarchy.
struct ActiveGameObjectLists
{
    GameObjectListNode tagged;   // head; m_Tag != 0
    GameObjectListNode untagged; // head
};

enum GameObjectActivationState : uint32_t
{
    kGameObjectIdle = 0,
    kActivatingChildren = 1,
    kActivatingComponents = 2,
    kDeactivatingChildren = 4,
    kDeactivatingComponents = 8,
    kDestroyingGameObject = 16,
    kActivationInProgressMask = 1 | 2 | 4 | 8,
};

// Modes passed to Deactivate.
enum DeactivateOperation : int
{
    kNormalDeactivate = 0,
    kDeprecatedDeactivateToggleForLevelLoad = 1, // a component being destroyed
    kGameObjectDestroyDeactivate = 2,            // a game object being destroyed
};

class GameObject : public EditorExtension
{
    DECLARE_OBJECT_CLASS(GameObject, EditorExtension)
public:
    typedef dynamic_array<ComponentPair> Container;

    GameObject(MemLabelId label, ObjectCreationMode mode);
    ~GameObject() override;

    // Object overrides.
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;
    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override;
    // The game object's flags, and its components' too unless kHideFlagsOwnOnly
    // (for callers that set each component's own).
    enum HideFlagsScope { kHideFlagsWithComponents, kHideFlagsOwnOnly };
    void SetHideFlags(int flags, HideFlagsScope scope);
    void SetHideFlags(int flags) override { SetHideFlags(flags, kHideFlagsWithComponents); }

    // --- components
    int GetComponentCount() const { return int(m_Component.size()); }
    Sedge::Component& GetComponentAtIndex(int i) const { return *m_Component[i].component; }
    Sedge::Component* GetComponentPtrAtIndex(int i) const { return m_Component[i].component; }
    RuntimeTypeIndex GetComponentTypeIndexAtIndex(int i) const { return m_Component[i].typeIndex; }
    int GetComponentIndex(const Sedge::Component* component) const;
    const Container& GetComponentContainer() const { return m_Component; }
    // Room for n components (a clone attaches its source's count one by one).
    void ReserveComponents(size_t n) { m_Component.reserve(n); }

    Sedge::Component* FindComponentOfType(const TypeRecord* type) const;
    Sedge::Component* FindComponentExact(const TypeRecord* type) const;
    template<class T> T* QueryComponent() const { return static_cast<T*>(FindComponentOfType(T::GetTypeStatic())); }
    Sedge::Component* FindComponentInSelfOrParents(const TypeRecord* type) const;
    // The first component that is a Transform or a subclass.
    Transform* QueryTransform() const;

    void AppendComponent(Sedge::Component* component);
    void InsertComponentAtFront(Sedge::Component* component);
    void FinishAddComponent(Sedge::Component* component);
    void AttachComponentNoAwake(Sedge::Component* component);
    void RemoveComponentAtIndex(int index);

    // --- state
    bool IsActive() const { return m_IsActive != 0; }
    // The cached answer inline (asked for by every component's awake and
    // registration); the walk up the parents only when unknown.
    bool IsActiveInHierarchy() const { return m_ActiveCache <= 1 ? m_ActiveCache != 0 : ComputeActiveInHierarchy(); }
    void SetActive(bool active);
    void Activate();
    void Deactivate(int mode);
    void ActivateAwakeRecursively(int mode);
    void RefreshActivationAfterReparent();
    uint32_t GetActivationState() const { return m_ActivationState; }
    bool IsActivating() const { return (m_ActivationState & kActivationInProgressMask) != 0; }
    // Loaded objects are woken with their active state still to be computed.
    void MarkActiveStateUnknown() { m_ActiveCache = 0xFF; }
    // A clone's answer, known from its parent's while a tree is copied parent
    // before child: its first IsActiveInHierarchy needs no walk up the parents.
    void SetActiveInHierarchyKnown(bool active) { m_ActiveCache = active ? 1 : 0; }
    bool IsDestroying() const { return (m_ActivationState & kDestroyingGameObject) != 0; }

    uint32_t GetLayer() const { return m_Layer; }
    uint32_t GetLayerMask() const { return 1u << m_Layer; }
    void SetLayer(int layer);
    // The culling mask of the scene holding the transform, else of the active
    // scene, else every bit.
    uint64_t GetSceneCullingMask() const;
    uint16_t GetTag() const { return m_Tag; }
    void SetTag(uint16_t tag);

    uint32_t GetSupportedMessages() const { return m_SupportedMessages; }
    void RecomputeSupportedMessages();
    void RefreshSupportedMessages();

    void WillDestroyGameObject();

    // Messages to the components (re-reads the count; stops when the game
    // object itself was destroyed by a handler).
    void SendMessageAny(const MessageIdentifier& message, MessageData& data);
    bool WillHandleMessage(const MessageIdentifier& message);

    // A caller copying a whole tree notes the active-state change once for all
    // its copies (noteActiveChange false, then NoteGameObjectActiveChange).
    static void CopyGameObjectFields(const GameObject& source, GameObject& destination, bool noteActiveChange = true);

    static ActiveGameObjectLists& GetActiveGameObjectLists();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    // The component list as files of version 4 or lower stored it.
    void ReadOldComponentList(SafeBinaryRead& transfer);
    // Transfer's read of a stored layout equal to the running one, straight from the bytes.
    bool ReadFixedLayout(SequentialBinaryRead& transfer);
    friend class Transform;
    friend class LoadedGraphRepair;
    void ActivateAwakeRecursivelyInternal(int mode, class AwakeFromLoadQueue& queue);
    bool BeginActivationWalk(bool& changed, bool& active);
    void EndActivationWalk(bool changed, bool active, int mode, class AwakeFromLoadQueue& queue);
    void UpdateActiveGONode();
    bool ComputeActiveInHierarchy() const;
    bool EnsureUniqueTransform();

    Container m_Component;
    // Room for the first components inside the game object (most have a few):
    // making one, or a clone of one, then allocates no component list.
    enum { kInlineComponents = 3 };
    ComponentPair m_InlineComponents[kInlineComponents];
    uint32_t m_Layer;
    uint16_t m_Tag;
    uint8_t m_IsActive;
    mutable uint8_t m_ActiveCache; // 0, 1 or 255 = unset
    uint32_t m_ActivationState;
    uint32_t m_SupportedMessages;
    ConstantString m_Name;
    GameObjectListNode m_ActiveListNode;
};

// The game object of a component (null when detached).
inline GameObject* GetGameObjectPtr(const Sedge::Component& c) { return c.GetGameObjectPtr(); }
