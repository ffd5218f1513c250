/*
 * Runs the UI event hub: each frame the first live event system ticks its input modules, keeps one
 * of them current and lets it process. Enabled raycasters sit in a registry that CollectHits
 * walks, ordering the gathered hits with CompareHits so the front one comes first. Selection
 * changes go through SetSelection, which sends deselect and then select through EventDispatch. The
 * registry and the list of live event systems are static, so enabling or disabling one component
 * affects every event system. RefreshModules fills the module list that Update works from.
 * RegisterEventSystem describes the types to the script runtime.
 */
#include "Packages/UI/EventSystem/EventSystem.h"

#include "Packages/UI/EventSystem/InputModules.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "Packages/UI/Utility/RecyclePool.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace SedgeEngine::EventSystems
{
// --- records --------------------------------------------------------------------------

InputModuleBase* EventRecord::get_ActiveModule()
{
    // The record stores no module of its own, so the answer follows the owner and can change while
    // the record is in use. A record without an owner reports none.
    return m_Owner != nullptr ? m_Owner->get_CurrentModule() : nullptr;
}
GameObject* EventRecord::get_Selection()
{
    return m_Owner != nullptr ? m_Owner->get_CurrentSelection() : nullptr;
}
void EventRecord::set_Selection(GameObject* value)
{
    // Passes this record along, so the deselect and select receivers get the same record that
    // caused the change. Without an owner the call does nothing.
    if (m_Owner != nullptr)
        m_Owner->SetSelection(value, this);
}

bool RaycastResult::IsLive() const
{
    // Both references must still be alive: a hit whose object or raycaster was destroyed after the
    // cast no longer counts, even though its pointers are not null.
    return SedgeEngine::Object::op_Implicit(source) && SedgeEngine::Object::op_Implicit(m_GameObject);
}

void RaycastResult::Reset()
{
    *this = RaycastResult {};
    // The cleared result keeps an upward normal instead of a zero vector. IsLive looks only at the
    // two references, so a reset result is still not live.
    worldNormal = Vector3 {0, 1, 0};
}

PointerEventRecord::PointerEventRecord(EventSystem* owner) : EventRecord(owner)
{
    // Each record gets its own list up front, so hover tracking can add to it without creating it
    // first.
    hoverChain = sr::New<List<GameObject*>>();
    pointerNumber = -1;
    applyDragThreshold = true;
    buttonKind = PointerButton::Left;
}

void PointerEventRecord::set_pressTarget(GameObject* value)
{
    // Must run before the assignment below, while the old target is still known. Setting A, then
    // B, then none leaves B as the previous target; setting B twice in a row leaves the previous
    // one alone.
    if (SedgeEngine::Object::op_Inequality(m_PressTarget, value))
        m_PreviousPressTarget = m_PressTarget;
    m_PressTarget = value;
}

Camera* PointerEventRecord::HoverCamera()
{
    // Asks the raycaster of the current hit, so the camera changes as the pointer moves onto
    // something hit by another raycaster. None when nothing is hit or the raycaster is gone.
    return SedgeEngine::Object::op_Implicit(pointerCurrentRaycast.source) ? pointerCurrentRaycast.source->get_EventCamera() : nullptr;
}
Camera* PointerEventRecord::PressCamera()
{
    // Uses the hit stored for the press, not the current one, so the answer does not depend on
    // what the pointer is over now.
    return SedgeEngine::Object::op_Implicit(pointerPressRaycast.source) ? pointerPressRaycast.source->get_EventCamera() : nullptr;
}

// --- dispatch ---------------------------------------------------------------------------

// The shared list pools: a list given back twice is refused there, not handed out twice.
List<Component*>* EventDispatch::TakeComponentList()
{
    return UI::ListRecycler<Component*>::Take();
}

void EventDispatch::GiveBack(List<Component*>* list)
{
    // The caller must not use the list after this, since a later Take may hand it to someone else.
    UI::ListRecycler<Component*>::GiveBack(list);
}

List<Transform*>* EventDispatch::TakeChainList()
{
    return UI::ListRecycler<Transform*>::Take();
}

void EventDispatch::GiveBack(List<Transform*>* list)
{
    UI::ListRecycler<Transform*>::GiveBack(list);
}

void EventDispatch::CollectParentChain(GameObject* root, List<Transform*>* chain)
{
    // Clearing first means leftovers in a reused list do not matter, and a dead or missing root
    // yields an empty chain.
    chain->Clear();
    if (!SedgeEngine::Object::op_Implicit(root))
        return;
    // The root's own transform is included and comes first. For a label inside a button inside a
    // panel the chain is label, button, panel.
    for (Transform* t = root->get_transform(); SedgeEngine::Object::op_Implicit(t); t = t->GetParent())
        chain->Add(t);
}

void EventDispatch::LogDeliveryException(System::Exception* exception, Component* receiver)
{
    Debug::LogException(exception, receiver);
}

// --- raycasters and modules ---------------------------------------------------------

List<RaycasterBase*>* RaycasterRegistry::get_All()
{
    // Created on first use, so a raycaster can register no matter which component is enabled
    // first.
    if (s_Raycasters == nullptr)
        s_Raycasters = sr::New<List<RaycasterBase*>>();
    return s_Raycasters;
}

void RaycasterRegistry::Register(RaycasterBase* raycaster)
{
    // A raycaster listed twice would be cast twice by CollectHits and would report each of its
    // hits twice. One that is disabled and enabled again goes to the end of the list.
    if (!get_All()->Contains(raycaster))
        get_All()->Add(raycaster);
}

void RaycasterRegistry::Unregister(RaycasterBase* raycaster)
{
    get_All()->Remove(raycaster);
}

RaycasterBase* RaycasterBase::get_TopRaycaster()
{
    // Looks up again when nothing is cached or the cached raycaster has been destroyed. Otherwise
    // the hierarchy walk is skipped, which matters because CompareHits may call this many times in
    // one sort.
    if (!SedgeEngine::Object::op_Implicit(m_TopRaycaster))
    {
        // This object's raycasters come first, the root's last.
        sr::Array<RaycasterBase*>* found = SedgeEngine::Typed::GetComponentsInParent<RaycasterBase>(get_gameObject());
        // With this object's raycaster R1 and the root's R2, found is R1, R2 and index 2 - 1 = 1
        // picks R2. If nothing is found the cache stays empty and the next call searches again.
        if (found != nullptr && found->get_Length() > 0)
            m_TopRaycaster = found->data()[found->get_Length() - 1];
    }
    return m_TopRaycaster;
}

void RaycasterBase::OnEnable()
{
    // A subclass that overrides OnEnable or OnDisable has to call this base version too, or the
    // registry no longer matches the enabled state.
    RaycasterRegistry::Register(this);
}

void RaycasterBase::OnDisable()
{
    RaycasterRegistry::Unregister(this);
}

void RaycasterBase::OnCanvasHierarchyChanged()
{
    // A change of canvas hierarchy can put a different raycaster nearest the root, so the cached
    // one is dropped and found again on demand.
    m_TopRaycaster = nullptr;
}

void RaycasterBase::OnTransformParentChanged()
{
    // Moving under another parent gives the object new ancestors, which makes the cached answer
    // stale.
    m_TopRaycaster = nullptr;
}

// --- the event system ----------------------------------------------------------------

EventSystem::EventSystem()
{
    m_SendNavigation = true;
    m_DragThresholdPixels = 10;
    m_Modules = sr::New<List<InputModuleBase*>>();
    // Focus is assumed until OnApplicationFocus reports otherwise.
    m_HasAppFocus = true;
}

List<EventSystem*>* EventSystem::Live()
{
    if (s_Live == nullptr)
        s_Live = sr::New<List<EventSystem*>>();
    return s_Live;
}

EventSystem* EventSystem::get_ActiveInstance()
{
    // The first entry is the active one. The list holds enabled event systems only, so this is
    // none when all are disabled.
    return Live()->get_Count() > 0 ? Live()->get_Item(0) : nullptr;
}

void EventSystem::set_ActiveInstance(EventSystem* value)
{
    const int32_t index = Live()->IndexOf(value);
    // An event system that is not enabled, or a null value, is not in the list and is ignored, so
    // the active one stays.
    if (index < 0)
        return;
    // Moves the entry to the front and keeps the others in order: with A, B, C live, choosing C
    // gives C, A, B. Removing it first keeps it from being listed twice.
    Live()->RemoveAt(index);
    Live()->Insert(0, value);
}

EventRecord* EventSystem::get_SharedRecord()
{
    // Made once and then reused, so callers get the same object each time, with its consumed flag
    // as the last user left it.
    if (m_SharedRecord == nullptr)
        m_SharedRecord = sr::New<EventRecord>(this);
    return m_SharedRecord;
}

void EventSystem::RefreshModules()
{
    // Rebuilds the list from the components on this game object, in component order, which is also
    // the priority Update gives them. The current module is not changed here, even when it drops
    // out of the list.
    m_Modules->Clear();
    List<Component*>* found = EventDispatch::TakeComponentList();
    GetComponents(sr::TypeObjectOf(sr::ClassOf<InputModuleBase>()), found);
    for (int32_t i = 0; i < found->get_Count(); ++i)
        if (auto* module = dynamic_cast<InputModuleBase*>(found->get_Item(i)))
            m_Modules->Add(module);
    // The modules have been copied out by now; the borrowed list goes back before the filtering,
    // which works on m_Modules alone.
    EventDispatch::GiveBack(found);
    // Goes backwards because RemoveAt shifts later entries down. Removing index 1 of 3 while
    // counting up would skip the entry that moves from 2 to 1.
    for (int32_t i = m_Modules->get_Count() - 1; i >= 0; --i)
    {
        InputModuleBase* module = m_Modules->get_Item(i);
        if (!SedgeEngine::Object::op_Implicit(module) || !module->IsOperational())
            m_Modules->RemoveAt(i);
    }
}

// Changes the selection and tells both objects about it. Selecting the current object again sends
// nothing, and a none target clears the selection.
void EventSystem::SetSelection(GameObject* target, EventRecordBase* record)
{
    // The deselect and select receivers run inside this call. One that tries to change the
    // selection again is turned away here, so changes cannot nest or recurse.
    if (m_IsSelecting)
    {
        // Only a live target is asked for its name, since a none or destroyed one has none to
        // give.
        const std::string name = SedgeEngine::Object::op_Implicit(target) ? sr::ToUtf8(target->get_name()) : "nothing";
        Debug::LogError(sr::Str(("Attempting to select " + name + " while already selecting an object.").c_str()), this);
        return;
    }
    m_IsSelecting = true;
    if (SedgeEngine::Object::op_Inequality(target, m_CurrentSelection))
    {
        // Sent before the field changes, so a deselect receiver that reads the current selection
        // still sees the old object, while a select receiver sees the new one.
        EventDispatch::SendTo<IDeselectReceiver>(m_CurrentSelection, record);
        m_CurrentSelection = target;
        EventDispatch::SendTo<ISelectReceiver>(m_CurrentSelection, record);
    }
    // Cleared on the unchanged path as well; if it stayed set, every later selection would be
    // refused.
    m_IsSelecting = false;
}

void EventSystem::CollectHits(PointerEventRecord* record, List<RaycastResult>* results)
{
    // The caller's list is reused, so hits from an earlier call must go before the raycasters
    // append theirs.
    results->Clear();
    List<RaycasterBase*>* registry = RaycasterRegistry::get_All();
    for (int32_t i = 0; i < registry->get_Count(); ++i)
    {
        RaycasterBase* caster = registry->get_Item(i);
        // A destroyed entry, or one that is not active and enabled, contributes no hits but stays
        // in the registry.
        if (!SedgeEngine::Object::op_Implicit(caster) || !caster->IsOperational())
            continue;
        caster->CastInto(record, results);
    }
    RaycastResult* data = results->_items->data();
    // Sorts in place in the list's backing array. The end comes from the count, not the array
    // length, because the array can have spare slots past the last hit. Hits that compare equal
    // may come out in any order, as std::sort is not stable.
    std::sort(data, data + results->get_Count(), [](const RaycastResult& a, const RaycastResult& b) { return CompareHits(a, b) < 0; });
}

namespace
{
// Greater first: the three-way compare of b's value with a's.
int32_t GreaterFirst(int32_t a, int32_t b)
{
    // Compares instead of subtracting, because the priorities can be INT32_MIN and a difference
    // would overflow. For a = 5, b = 3 the result is -1, so a goes first.
    return b < a ? -1 : (b > a ? 1 : 0);
}
int32_t SmallerFirst(float a, float b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}
}  // namespace

// Negative means a is in front of b. The keys are tried from coarse to fine, and a later one
// counts only when the earlier ones tie or do not apply.
int32_t EventSystem::CompareHits(const RaycastResult& a, const RaycastResult& b)
{
    // Hits from one raycaster share its camera and priorities, so they go straight to the keys
    // stored in the hits.
    if (SedgeEngine::Object::op_Inequality(a.source, b.source))
    {
        Camera* ca = SedgeEngine::Object::op_Implicit(a.source) ? a.source->get_EventCamera() : nullptr;
        Camera* cb = SedgeEngine::Object::op_Implicit(b.source) ? b.source->get_EventCamera() : nullptr;
        // The camera with the greater depth wins: depth 1 for a and 2 for b gives 1, which puts b
        // first. When either side has no camera, depth says nothing and the priorities decide.
        if (SedgeEngine::Object::op_Implicit(ca) && SedgeEngine::Object::op_Implicit(cb) && ca->get_depth() != cb->get_depth())
            return ca->get_depth() < cb->get_depth() ? 1 : -1;
        // A dead source gets the lowest value, which is also the RaycasterBase default, so it ties
        // with raycasters that do not override the priority.
        const int32_t sa = SedgeEngine::Object::op_Implicit(a.source) ? a.source->get_sortOrderPriority() : INT32_MIN;
        const int32_t sb = SedgeEngine::Object::op_Implicit(b.source) ? b.source->get_sortOrderPriority() : INT32_MIN;
        if (sa != sb)
            return GreaterFirst(sa, sb);
        const int32_t ra = SedgeEngine::Object::op_Implicit(a.source) ? a.source->get_renderOrderPriority() : INT32_MIN;
        const int32_t rb = SedgeEngine::Object::op_Implicit(b.source) ? b.source->get_renderOrderPriority() : INT32_MIN;
        if (ra != rb)
            return GreaterFirst(ra, rb);
    }
    // Layer ids only identify a layer and say nothing about its order, so they are turned into
    // layer values before comparing.
    if (a.sortLayerId != b.sortLayerId)
        return GreaterFirst(SortingLayer::GetLayerValueFromID(a.sortLayerId), SortingLayer::GetLayerValueFromID(b.sortLayerId));
    if (a.sortOrderInLayer != b.sortOrderInLayer)
        return GreaterFirst(a.sortOrderInLayer, b.sortOrderInLayer);
    // Graphic depth has meaning only within one hierarchy, so it is used when both sources share a
    // top raycaster. Otherwise the comparison moves on to distance.
    if (a.graphicDepth != b.graphicDepth && SedgeEngine::Object::op_Implicit(a.source) && SedgeEngine::Object::op_Implicit(b.source) &&
        SedgeEngine::Object::op_Equality(a.source->get_TopRaycaster(), b.source->get_TopRaycaster()))
        return GreaterFirst(a.graphicDepth, b.graphicDepth);
    // From here smaller wins: a hit at distance 2 goes before one at distance 5.
    if (a.rayDistance != b.rayDistance)
        return SmallerFirst(a.rayDistance, b.rayDistance);
    // Last tie-breaker, for hits that agree on everything above.
    return SmallerFirst(a.order, b.order);
}

bool EventSystem::IsPointerOverObject(int32_t pointerId)
{
    // False when no module is current; otherwise the module decides, and the base module answers
    // false unless overridden.
    return SedgeEngine::Object::op_Implicit(m_CurrentModule) && m_CurrentModule->IsPointerOverObject(pointerId);
}

void EventSystem::SwitchTo(InputModuleBase* module)
{
    // Keeps the current module from being deactivated and activated again when it is chosen twice.
    if (SedgeEngine::Object::op_Equality(module, m_CurrentModule))
        return;
    // The old module is shut down before the new one starts, so the two are not active together. A
    // destroyed one is skipped, as it can no longer be called.
    if (SedgeEngine::Object::op_Implicit(m_CurrentModule))
        m_CurrentModule->Deactivate();
    if (SedgeEngine::Object::op_Implicit(module))
        module->Activate();
    // Set last, so code that runs inside Activate and asks for the current module still gets the
    // old one.
    m_CurrentModule = module;
}

void EventSystem::OnEnable()
{
    // Goes to the end, so an event system that is already active stays active when another is
    // enabled.
    Live()->Add(this);
}

void EventSystem::OnDisable()
{
    // The current module is deactivated while this event system is still in the live list. If this
    // one was first, the next in the list becomes active once it is removed.
    if (SedgeEngine::Object::op_Implicit(m_CurrentModule))
    {
        m_CurrentModule->Deactivate();
        m_CurrentModule = nullptr;
    }
    Live()->Remove(this);
}

void EventSystem::Update()
{
    // Several event systems may be enabled, but only the first in the live list runs. The others
    // do not even tick their modules.
    if (SedgeEngine::Object::op_Inequality(get_ActiveInstance(), this))
        return;
    for (int32_t i = 0; i < m_Modules->get_Count(); ++i)
    {
        InputModuleBase* module = m_Modules->get_Item(i);
        // Every live module is ticked, not just the current one, so a waiting module can follow
        // input and decide whether it wants activation below.
        if (SedgeEngine::Object::op_Implicit(module))
            module->Tick();
    }
    bool changed = false;
    // The first supported module that asks for activation wins, so component order is the
    // priority. With A before B and both asking, A is chosen even if B is current.
    for (int32_t i = 0; i < m_Modules->get_Count(); ++i)
    {
        InputModuleBase* module = m_Modules->get_Item(i);
        if (!SedgeEngine::Object::op_Implicit(module) || !module->IsSupported() || !module->WantsActivation())
            continue;
        if (SedgeEngine::Object::op_Inequality(module, m_CurrentModule))
        {
            SwitchTo(module);
            changed = true;
        }
        // Stops at the winner even when it was already current; otherwise a later module that also
        // asks would take over.
        break;
    }
    // Without a usable current module, the first supported one is taken even though it did not
    // ask. The return means it starts processing in the next update.
    if (!SedgeEngine::Object::op_Implicit(m_CurrentModule))
    {
        for (int32_t i = 0; i < m_Modules->get_Count(); ++i)
        {
            InputModuleBase* module = m_Modules->get_Item(i);
            if (SedgeEngine::Object::op_Implicit(module) && module->IsSupported())
            {
                SwitchTo(module);
                return;
            }
        }
    }
    // A module switched to in this update does not process until the next one, so its activation
    // and its first frame of input stay apart.
    if (!changed && SedgeEngine::Object::op_Implicit(m_CurrentModule))
        m_CurrentModule->ProcessFrame();
}

// --- registration ---------------------------------------------------------------------

void RegisterEventSystem(sr::Image* image)
{
    // The strings below are the names the runtime knows, separate from the C++ identifiers, so
    // renaming a member in C++ does not rename it here. Classes are defined base first:
    // UIComponentBase before the raycaster, module and event system classes that name it.
    const char* ns = "SedgeEngine.EventSystems";
    using B = UIComponentBase;
    sr::DefineClass<B, MonoBehaviour>(image, ns, "UIComponentBase")
        .Flags(sr::kClassAbstract)
        .VirtualMethod<&B::Awake>("Awake")
        .VirtualMethod<&B::OnEnable>("OnEnable")
        .VirtualMethod<&B::Start>("Start")
        .VirtualMethod<&B::OnDisable>("OnDisable")
        .VirtualMethod<&B::OnDestroy>("OnDestroy")
        .VirtualMethod<&B::IsOperational>("IsOperational")
        .VirtualMethod<&B::OnRectTransformDimensionsChange>("OnRectTransformDimensionsChange")
        .VirtualMethod<&B::OnBeforeTransformParentChanged>("OnBeforeTransformParentChanged")
        .VirtualMethod<&B::OnTransformParentChanged>("OnTransformParentChanged")
        .VirtualMethod<&B::OnDidApplyAnimationProperties>("OnDidApplyAnimationProperties")
        .VirtualMethod<&B::OnCanvasGroupChanged>("OnCanvasGroupChanged")
        .VirtualMethod<&B::OnCanvasHierarchyChanged>("OnCanvasHierarchyChanged")
        .Method<&B::HasBeenDestroyed>("HasBeenDestroyed");
    sr::DefineEnum<AxisDirection>(image, ns, "AxisDirection")
        .EnumValue("Left", AxisDirection::Left)
        .EnumValue("Up", AxisDirection::Up)
        .EnumValue("Right", AxisDirection::Right)
        .EnumValue("Down", AxisDirection::Down)
        .EnumValue("None", AxisDirection::None);
    sr::DefineEnum<PointerButton>(image, ns, "PointerButton")
        .EnumValue("Left", PointerButton::Left)
        .EnumValue("Right", PointerButton::Right)
        .EnumValue("Middle", PointerButton::Middle);
    sr::DefineClass<EventRecordBase, System::Object>(image, ns, "EventRecordBase")
        .Field("m_Consumed", &EventRecordBase::m_Consumed, sr::kFieldPrivate)
        .VirtualMethod<&EventRecordBase::ResetConsumed>("ResetConsumed")
        .VirtualMethod<&EventRecordBase::Consume>("Consume")
        .VirtualMethod<&EventRecordBase::IsConsumed>("IsConsumed");
    sr::DefineClass<EventRecord, EventRecordBase>(image, ns, "EventRecord")
        .Field("m_Owner", &EventRecord::m_Owner, sr::kFieldPrivate)
        .Method<&EventRecord::get_ActiveModule>("get_ActiveModule")
        .Method<&EventRecord::get_Selection>("get_Selection")
        .Method<&EventRecord::set_Selection>("set_Selection", {"value"});
    sr::DefineClass<AxisEventRecord, EventRecord>(image, ns, "AxisEventRecord")
        .Field("m_MoveAmount", &AxisEventRecord::m_MoveAmount)
        .Field("m_MoveHeading", &AxisEventRecord::m_MoveHeading);
    sr::DefineValueType<RaycastResult>(image, ns, "RaycastResult")
        .Field("m_GameObject", &RaycastResult::m_GameObject)
        .Field("source", &RaycastResult::source)
        .Field("rayDistance", &RaycastResult::rayDistance)
        .Field("order", &RaycastResult::order)
        .Field("graphicDepth", &RaycastResult::graphicDepth)
        .Field("sortLayerId", &RaycastResult::sortLayerId)
        .Field("sortOrderInLayer", &RaycastResult::sortOrderInLayer)
        .Field("worldPosition", &RaycastResult::worldPosition)
        .Field("worldNormal", &RaycastResult::worldNormal)
        .Field("screenPoint", &RaycastResult::screenPoint)
        .Method<&RaycastResult::IsLive>("IsLive")
        .Method<&RaycastResult::Reset>("Reset");
    using P = PointerEventRecord;
    // The two press target fields are registered as private next to their accessors, because only
    // the setter keeps the previous target in step.
    sr::DefineClass<P, EventRecord>(image, ns, "PointerEventRecord")
        .Field("hoverTarget", &P::hoverTarget)
        .Field("m_PressTarget", &P::m_PressTarget, sr::kFieldPrivate)
        .Field("m_PreviousPressTarget", &P::m_PreviousPressTarget, sr::kFieldPrivate)
        .Field("rawPressTarget", &P::rawPressTarget)
        .Field("dragTarget", &P::dragTarget)
        .Field("pointerCurrentRaycast", &P::pointerCurrentRaycast)
        .Field("pointerPressRaycast", &P::pointerPressRaycast)
        .Field("hoverChain", &P::hoverChain)
        .Field("clickEligible", &P::clickEligible)
        .Field("pointerNumber", &P::pointerNumber)
        .Field("screenPoint", &P::screenPoint)
        .Field("screenMotion", &P::screenMotion)
        .Field("pressPoint", &P::pressPoint)
        .Field("worldPosition", &P::worldPosition)
        .Field("worldNormal", &P::worldNormal)
        .Field("lastClickTime", &P::lastClickTime)
        .Field("clickTally", &P::clickTally)
        .Field("wheelDelta", &P::wheelDelta)
        .Field("applyDragThreshold", &P::applyDragThreshold)
        .Field("isDragging", &P::isDragging)
        .Field("buttonKind", &P::buttonKind)
        .Method<&P::get_pressTarget>("get_pressTarget")
        .Method<&P::set_pressTarget>("set_pressTarget", {"value"})
        .Method<&P::get_previousPressTarget>("get_previousPressTarget")
        .Method<&P::HasMotion>("HasMotion")
        .Method<&P::HasWheelMotion>("HasWheelMotion")
        .Method<&P::HoverCamera>("HoverCamera")
        .Method<&P::PressCamera>("PressCamera");

    sr::DefineInterface<IEventReceiver>(image, ns, "IEventReceiver");
// The # operator turns the macro argument into text, so each registered name matches its C++ type
// exactly.
#define SEDGE_UI_DEFINE_RECEIVER(Interface) sr::DefineInterface<Interface>(image, ns, #Interface);
    SEDGE_UI_DEFINE_RECEIVER(IPointerEnterReceiver)
    SEDGE_UI_DEFINE_RECEIVER(IPointerExitReceiver)
    SEDGE_UI_DEFINE_RECEIVER(IPointerDownReceiver)
    SEDGE_UI_DEFINE_RECEIVER(IPointerUpReceiver)
    SEDGE_UI_DEFINE_RECEIVER(IClickReceiver)
    SEDGE_UI_DEFINE_RECEIVER(IDragPrepareReceiver)
    SEDGE_UI_DEFINE_RECEIVER(IDragStartReceiver)
    SEDGE_UI_DEFINE_RECEIVER(IDragReceiver)
    SEDGE_UI_DEFINE_RECEIVER(IDragEndReceiver)
    SEDGE_UI_DEFINE_RECEIVER(IDropReceiver)
    SEDGE_UI_DEFINE_RECEIVER(IScrollReceiver)
    SEDGE_UI_DEFINE_RECEIVER(ISelectedTickReceiver)
    SEDGE_UI_DEFINE_RECEIVER(ISelectReceiver)
    SEDGE_UI_DEFINE_RECEIVER(IDeselectReceiver)
    SEDGE_UI_DEFINE_RECEIVER(IMoveReceiver)
    SEDGE_UI_DEFINE_RECEIVER(ISubmitReceiver)
    SEDGE_UI_DEFINE_RECEIVER(ICancelReceiver)
#undef SEDGE_UI_DEFINE_RECEIVER
    sr::DefineClass<EventDispatch, System::Object>(image, ns, "EventDispatch");

    sr::DefineClass<RaycasterBase, UIComponentBase>(image, ns, "RaycasterBase")
        .Flags(sr::kClassAbstract)
        .Field("m_TopRaycaster", &RaycasterBase::m_TopRaycaster, sr::kFieldPrivate);
    sr::DefineClass<RaycasterRegistry, System::Object>(image, ns, "RaycasterRegistry")
        .StaticField("s_Raycasters", &RaycasterRegistry::s_Raycasters, sr::kFieldPrivate)
        .Method<&RaycasterRegistry::get_All>("get_All");
    // Comes before the module class, whose two reader fields are of the type InputSource.
    RegisterInputSource(image);
    using M = InputModuleBase;
    sr::DefineClass<M, UIComponentBase>(image, ns, "InputModuleBase")
        .Flags(sr::kClassAbstract)
        .Field("m_ResultCache", &M::m_ResultCache, sr::kFieldPrivate)
        .Field("m_AxisRecord", &M::m_AxisRecord, sr::kFieldPrivate)
        .Field("m_Owner", &M::m_Owner, sr::kFieldPrivate)
        .Field("m_SharedEventRecord", &M::m_SharedEventRecord, sr::kFieldPrivate)
        .Field("m_ReaderOverride", &M::m_ReaderOverride, sr::kFieldPrivate)
        .Field("m_DefaultReader", &M::m_DefaultReader, sr::kFieldPrivate)
        .VirtualMethod<&M::PrepareAxisRecord>("PrepareAxisRecord", {"x", "y", "deadZone"})
        .VirtualMethod<&M::PrepareSharedRecord>("PrepareSharedRecord")
        .VirtualMethod<&M::IsPointerOverObject>("IsPointerOverObject", {"pointerId"})
        .VirtualMethod<&M::WantsActivation>("WantsActivation")
        .VirtualMethod<&M::Deactivate>("Deactivate")
        .VirtualMethod<&M::Activate>("Activate")
        .VirtualMethod<&M::Tick>("Tick")
        .VirtualMethod<&M::IsSupported>("IsSupported")
        .Method<&M::get_OwnerSystem>("get_OwnerSystem")
        .Method<&M::get_ReaderOverride>("get_ReaderOverride")
        .Method<&M::set_ReaderOverride>("set_ReaderOverride", {"value"})
        .Method<&M::get_Reader>("get_Reader")
        .Method<&M::FirstLiveHit>("FirstLiveHit", {"results"})
        .Method<&M::CommonAncestor>("CommonAncestor", {"a", "b"})
        .Method<&M::UpdateHoverChain>("UpdateHoverChain", {"record", "newTarget"});
    using E = EventSystem;
    // The first three fields carry SerializeField, which marks private settings to be saved with
    // the component. The module list, current module, selection and shared record are run-time
    // state and do not carry it.
    sr::DefineClass<E, UIComponentBase>(image, ns, "EventSystem")
        .Field("m_FirstSelection", &E::m_FirstSelection, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_SendNavigation", &E::m_SendNavigation, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_DragThresholdPixels", &E::m_DragThresholdPixels, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Modules", &E::m_Modules, sr::kFieldPrivate)
        .Field("m_CurrentModule", &E::m_CurrentModule, sr::kFieldPrivate)
        .Field("m_CurrentSelection", &E::m_CurrentSelection, sr::kFieldPrivate)
        .Field("m_SharedRecord", &E::m_SharedRecord, sr::kFieldPrivate)
        .StaticField("s_Live", &E::s_Live, sr::kFieldPrivate)
        .Method<&E::get_ActiveInstance>("get_ActiveInstance")
        .Method<&E::set_ActiveInstance>("set_ActiveInstance", {"value"})
        .Method<&E::RefreshModules>("RefreshModules")
        .Method<&E::Update>("Update")
        .Method<&E::IsPointerOverObject>("IsPointerOverObject", {"pointerId"})
        .Method<&E::OnApplicationFocus>("OnApplicationFocus", {"hasFocus"});
}
}  // namespace SedgeEngine::EventSystems
