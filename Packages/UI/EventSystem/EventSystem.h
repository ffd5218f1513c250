#pragma once
// The event side's shared types and its hub: the base of every UI component,
// the event records, one raycast hit, the receiver interfaces and the dispatch
// that delivers an event to one object or up its hierarchy, the bases of
// raycasters and input modules, and the event system that ticks the modules,
// keeps the selection and collects and orders the hits under a pointer.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine::EventSystems
{
struct EventSystem;
struct RaycasterBase;
struct InputModuleBase;

template<class T>
using List = System::Collections::Generic::List<T>;

// Base of every UI framework component: the engine's messages, empty here.
struct UIComponentBase : MonoBehaviour
{
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual bool IsOperational() { return get_isActiveAndEnabled(); }
    virtual void OnRectTransformDimensionsChange() {}
    virtual void OnBeforeTransformParentChanged() {}
    virtual void OnTransformParentChanged() {}
    virtual void OnDidApplyAnimationProperties() {}
    virtual void OnCanvasGroupChanged() {}
    virtual void OnCanvasHierarchyChanged() {}
    bool HasBeenDestroyed() { return !Object::op_Implicit(this); }
};

enum class AxisDirection : int32_t
{
    Left = 0,
    Up = 1,
    Right = 2,
    Down = 3,
    None = 4,
};

enum class PointerButton : int32_t
{
    Left = 0,
    Right = 1,
    Middle = 2,
};

struct EventRecordBase : System::Object
{
    bool m_Consumed;
    virtual void ResetConsumed() { m_Consumed = false; }
    virtual void Consume() { m_Consumed = true; }
    virtual bool IsConsumed() { return m_Consumed; }
};

struct EventRecord : EventRecordBase
{
    EventSystem* m_Owner;
    explicit EventRecord(EventSystem* owner) { m_Owner = owner; }
    InputModuleBase* get_ActiveModule();
    GameObject* get_Selection();
    void set_Selection(GameObject* value);
};

struct AxisEventRecord : EventRecord
{
    Vector2 m_MoveAmount;
    AxisDirection m_MoveHeading;
    explicit AxisEventRecord(EventSystem* owner) : EventRecord(owner) { m_MoveHeading = AxisDirection::None; }
};

// One hit; all zero (references none) means nothing was hit.
struct RaycastResult
{
    GameObject* m_GameObject;
    RaycasterBase* source;
    float rayDistance;
    float order;
    int32_t graphicDepth;
    int32_t sortLayerId;
    int32_t sortOrderInLayer;
    Vector3 worldPosition;
    Vector3 worldNormal;
    Vector2 screenPoint;

    bool IsLive() const;
    void Reset();
};

struct PointerEventRecord : EventRecord
{
    GameObject* hoverTarget;
    GameObject* m_PressTarget;
    GameObject* m_PreviousPressTarget;
    GameObject* rawPressTarget;
    GameObject* dragTarget;
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    List<GameObject*>* hoverChain;
    bool clickEligible;
    int32_t pointerNumber;
    Vector2 screenPoint;
    Vector2 screenMotion;
    Vector2 pressPoint;
    Vector3 worldPosition;
    Vector3 worldNormal;
    float lastClickTime;
    int32_t clickTally;
    Vector2 wheelDelta;
    bool applyDragThreshold;
    bool isDragging;
    PointerButton buttonKind;

    explicit PointerEventRecord(EventSystem* owner);
    GameObject* get_pressTarget() { return m_PressTarget; }
    // A different object (engine equality) moves the old one into the previous press target.
    void set_pressTarget(GameObject* value);
    GameObject* get_previousPressTarget() { return m_PreviousPressTarget; }
    bool HasMotion() const { return screenMotion.x * screenMotion.x + screenMotion.y * screenMotion.y > 0.0f; }
    bool HasWheelMotion() const { return wheelDelta.x * wheelDelta.x + wheelDelta.y * wheelDelta.y > 0.0f; }
    Camera* HoverCamera();
    Camera* PressCamera();
};

// --- receivers ---------------------------------------------------------------------

struct IEventReceiver
{
    virtual ~IEventReceiver() = default;
};

#define SEDGE_UI_RECEIVER(Interface, Operation, Record) \
    struct Interface : IEventReceiver                   \
    {                                                   \
        using RecordType = Record;                      \
        virtual void Operation(Record* record) = 0;     \
        void Deliver(Record* record) { Operation(record); } \
    };
SEDGE_UI_RECEIVER(IPointerEnterReceiver, ReceivePointerEnter, PointerEventRecord)
SEDGE_UI_RECEIVER(IPointerExitReceiver, ReceivePointerExit, PointerEventRecord)
SEDGE_UI_RECEIVER(IPointerDownReceiver, ReceivePointerDown, PointerEventRecord)
SEDGE_UI_RECEIVER(IPointerUpReceiver, ReceivePointerUp, PointerEventRecord)
SEDGE_UI_RECEIVER(IClickReceiver, ReceiveClick, PointerEventRecord)
SEDGE_UI_RECEIVER(IDragPrepareReceiver, ReceiveDragPrepare, PointerEventRecord)
SEDGE_UI_RECEIVER(IDragStartReceiver, ReceiveDragStart, PointerEventRecord)
SEDGE_UI_RECEIVER(IDragReceiver, ReceiveDrag, PointerEventRecord)
SEDGE_UI_RECEIVER(IDragEndReceiver, ReceiveDragEnd, PointerEventRecord)
SEDGE_UI_RECEIVER(IDropReceiver, ReceiveDrop, PointerEventRecord)
SEDGE_UI_RECEIVER(IScrollReceiver, ReceiveScroll, PointerEventRecord)
SEDGE_UI_RECEIVER(ISelectedTickReceiver, ReceiveSelectedTick, EventRecordBase)
SEDGE_UI_RECEIVER(ISelectReceiver, ReceiveSelect, EventRecordBase)
SEDGE_UI_RECEIVER(IDeselectReceiver, ReceiveDeselect, EventRecordBase)
SEDGE_UI_RECEIVER(IMoveReceiver, ReceiveMove, AxisEventRecord)
SEDGE_UI_RECEIVER(ISubmitReceiver, ReceiveSubmit, EventRecordBase)
SEDGE_UI_RECEIVER(ICancelReceiver, ReceiveCancel, EventRecordBase)
#undef SEDGE_UI_RECEIVER

// Delivers events of one receiver kind K to game objects.
struct EventDispatch : System::Object
{
    // Whether one component counts as a receiver of K: it implements K and, when
    // it is a behaviour, is active and enabled.
    template<class K>
    static K* AcceptsEvents(Component* component);
    // Appends the receivers of K on the object, in component order (none for a
    // none or inactive object); a null list raises the argument error.
    template<class K>
    static void CollectReceivers(GameObject* target, List<Component*>* results);
    template<class K>
    static bool HasReceiver(GameObject* target);
    // Every receiver of K on the target gets the event; true when there was one.
    // A receiver that throws is logged and the others still receive it.
    template<class K>
    static bool SendTo(GameObject* target, EventRecordBase* record);
    // The nearest object from `root` up that has a receiver of K receives it; that object, or none.
    template<class K>
    static GameObject* SendUpHierarchy(GameObject* root, EventRecordBase* record);
    template<class K>
    static GameObject* ReceiverOwner(GameObject* root);
    // The record as the kind's record class, or the argument error.
    template<class T>
    static T* CheckRecordKind(EventRecordBase* record);
    // The transforms from `root` to the top of its hierarchy.
    static void CollectParentChain(GameObject* root, List<Transform*>* chain);

    // Lists from the shared list pools.
    static List<Component*>* TakeComponentList();
    static void GiveBack(List<Component*>* list);
    static List<Transform*>* TakeChainList();
    static void GiveBack(List<Transform*>* list);
    static void LogDeliveryException(System::Exception* exception, Component* receiver);
};

// --- raycasters and input modules -------------------------------------------------

// A source of hits under a pointer. Enabled raycasters are listed in the
// registry in the order they were enabled.
struct RaycasterBase : UIComponentBase
{
    // The raycaster nearest the root among this object's and its ancestors' (cached).
    RaycasterBase* m_TopRaycaster;

    virtual void CastInto(PointerEventRecord* record, List<RaycastResult>* results) = 0;
    virtual Camera* get_EventCamera() = 0;
    // Obsolete ("Please use sortOrderPriority and renderOrderPriority"): always 0.
    virtual int32_t get_legacyPriority() { return 0; }
    virtual int32_t get_sortOrderPriority() { return INT32_MIN; }
    virtual int32_t get_renderOrderPriority() { return INT32_MIN; }
    // The event system compares graphic depths only between hits whose sources share it.
    RaycasterBase* get_TopRaycaster();
    void OnEnable() override;
    void OnDisable() override;
    void OnCanvasHierarchyChanged() override;
    void OnTransformParentChanged() override;
};

// Every enabled raycaster, in the order they were enabled.
struct RaycasterRegistry : System::Object
{
    static inline List<RaycasterBase*>* s_Raycasters;
    // Appends unless already listed.
    static void Register(RaycasterBase* raycaster);
    static void Unregister(RaycasterBase* raycaster);
    // The list itself, not a copy.
    static List<RaycasterBase*>* get_All();
};

struct InputSource;

// Turns a frame's input into UI events; the event system runs one at a time.
// It serves only the event system on its own game object.
struct InputModuleBase : UIComponentBase
{
    List<RaycastResult>* m_ResultCache;
    AxisEventRecord* m_AxisRecord;
    EventSystem* m_Owner;
    EventRecord* m_SharedEventRecord;
    InputSource* m_ReaderOverride;
    InputSource* m_DefaultReader;

    InputModuleBase();
    virtual void ProcessFrame() = 0;
    virtual AxisEventRecord* PrepareAxisRecord(float x, float y, float deadZone);
    virtual EventRecord* PrepareSharedRecord();
    virtual bool IsPointerOverObject(int32_t) { return false; }
    virtual bool WantsActivation();
    virtual void Deactivate() {}
    virtual void Activate() {}
    virtual void Tick() {}
    virtual bool IsSupported() { return true; }
    void OnEnable() override;
    void OnDisable() override;

    EventSystem* OwnEventSystem();
    EventSystem* get_OwnerSystem() { return m_Owner; }
    InputSource* get_ReaderOverride() { return m_ReaderOverride; }
    void set_ReaderOverride(InputSource* value) { m_ReaderOverride = value; }
    // The override when there is one, else the plain InputSource of this game object (added when missing).
    InputSource* get_Reader();

    static RaycastResult FirstLiveHit(List<RaycastResult>* results);
    static AxisDirection ClassifyMove(float x, float y, float deadZone = 0.6f);
    static GameObject* CommonAncestor(GameObject* a, GameObject* b);
    // Pointer exit from the old target up to the common ancestor, enter from the new one up to it.
    void UpdateHoverChain(PointerEventRecord* record, GameObject* newTarget);
};

struct EventSystem : UIComponentBase
{
    GameObject* m_FirstSelection;
    bool m_SendNavigation;
    int32_t m_DragThresholdPixels;

    List<InputModuleBase*>* m_Modules;
    InputModuleBase* m_CurrentModule;
    GameObject* m_CurrentSelection;
    bool m_HasAppFocus;
    bool m_IsSelecting;
    EventRecord* m_SharedRecord;

    static inline List<EventSystem*>* s_Live;

    EventSystem();
    static EventSystem* get_ActiveInstance();
    static void set_ActiveInstance(EventSystem* value);
    InputModuleBase* get_CurrentModule() { return m_CurrentModule; }
    GameObject* get_CurrentSelection() { return m_CurrentSelection; }
    bool get_HasAppFocus() { return m_HasAppFocus; }
    bool get_IsSelecting() { return m_IsSelecting; }
    GameObject* get_FirstSelection() { return m_FirstSelection; }
    bool get_SendsNavigation() { return m_SendNavigation; }
    int32_t get_DragThresholdPixels() { return m_DragThresholdPixels; }
    EventRecord* get_SharedRecord();

    void RefreshModules();
    void SetSelection(GameObject* target, EventRecordBase* record);
    void SetSelection(GameObject* target) { SetSelection(target, get_SharedRecord()); }
    void CollectHits(PointerEventRecord* record, List<RaycastResult>* results);
    static int32_t CompareHits(const RaycastResult& a, const RaycastResult& b);
    bool IsPointerOverObject(int32_t pointerId);

    void OnEnable() override;
    void OnDisable() override;
    void Update();
    void OnApplicationFocus(bool hasFocus) { m_HasAppFocus = hasFocus; }

private:
    void SwitchTo(InputModuleBase* module);
    static List<EventSystem*>* Live();
};

void RegisterEventSystem(sr::Image* image);
}  // namespace SedgeEngine::EventSystems

#include "Packages/UI/EventSystem/EventDispatch.inl"
