/*
 * Turns raw mouse, touch, axis and button state into UI events such as enter, press, click, drag,
 * scroll, move and submit. A reader component supplies the raw state; the pointer base keeps one
 * record per pointer id, raycasts it and runs the press, hover, drag and release steps; the
 * standalone and touch modules choose which steps run in a frame. Tick samples the mouse position,
 * WantsActivation compares the last two samples, and ProcessFrame sends the events. Records
 * outlive the frame and carry press, drag and hover state, so the order of steps matters.
 */
#include "Packages/UI/EventSystem/InputModules.h"

#include <cmath>
#include <string>

#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Mathf.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"
#include "ScriptAPI/CoreModule/Time.h"

namespace SedgeEngine::EventSystems
{
namespace
{
// Uses the engine's conversion operator rather than a pointer test, so the engine decides whether
// an object still counts as present.
bool Live(SedgeEngine::Object* o)
{
    return SedgeEngine::Object::op_Implicit(o);
}
bool Same(SedgeEngine::Object* a, SedgeEngine::Object* b)
{
    return SedgeEngine::Object::op_Equality(a, b);
}
bool CursorLocked()
{
    return Cursor::get_lockState() == CursorLockMode::Locked;
}
// Left squared so that callers compare it with a squared limit and need no square root.
float SquaredLength(Vector2 v)
{
    return v.x * v.x + v.y * v.y;
}
}  // namespace

// --- the input source -------------------------------------------------------------------

System::String* InputSource::get_CompositionText() { return Input::get_compositionString(); }
IMECompositionMode InputSource::get_CompositionMode() { return Input::get_imeCompositionMode(); }
void InputSource::set_CompositionMode(IMECompositionMode value) { Input::set_imeCompositionMode(value); }
Vector2 InputSource::get_CompositionCursor() { return Input::get_compositionCursorPos(); }
void InputSource::set_CompositionCursor(Vector2 value) { Input::set_compositionCursorPos(value); }
bool InputSource::get_HasMouse() { return Input::get_mousePresent(); }
bool InputSource::MouseButtonPressed(int32_t button) { return Input::GetMouseButtonDown(button); }
bool InputSource::MouseButtonReleased(int32_t button) { return Input::GetMouseButtonUp(button); }
bool InputSource::MouseButtonHeld(int32_t button) { return Input::GetMouseButton(button); }
// Drops z, because pointer records hold two-dimensional screen points.
Vector2 InputSource::get_PointerPosition()
{
    const Vector3 p = Input::get_mousePosition();
    return Vector2 {p.x, p.y};
}
Vector2 InputSource::get_WheelDelta() { return Input::get_mouseScrollDelta(); }
bool InputSource::get_TouchAvailable() { return Input::get_touchSupported(); }
int32_t InputSource::get_TouchCount() { return Input::get_touchCount(); }
Touch InputSource::TouchAt(int32_t index) { return Input::GetTouch(index); }
float InputSource::AxisRaw(System::String* axisName) { return Input::GetAxisRaw(axisName); }
bool InputSource::ButtonPressed(System::String* buttonName) { return Input::GetButtonDown(buttonName); }

// --- the module base ----------------------------------------------------------------------

InputModuleBase::InputModuleBase()
{
    // One list serves the raycasts of this module; CastPointer empties it after each use.
    m_ResultCache = sr::New<List<RaycastResult>>();
}

EventSystem* InputModuleBase::OwnEventSystem()
{
    return dynamic_cast<EventSystem*>(GetComponent(sr::TypeObjectOf(sr::ClassOf<EventSystem>())));
}

// Finds the event system through GetComponent on this component and has it refresh its modules.
// Pointer, shared and axis records are constructed with m_Owner, so this has to run before the
// first of them is made.
void InputModuleBase::OnEnable()
{
    m_Owner = OwnEventSystem();
    if (Live(m_Owner))
        m_Owner->RefreshModules();
}

void InputModuleBase::OnDisable()
{
    if (Live(m_Owner))
        m_Owner->RefreshModules();
}

bool InputModuleBase::WantsActivation()
{
    return get_enabled() && get_gameObject()->get_activeInHierarchy();
}

// Resolves the source in order: a live override, then the cached default, then a search of the
// attached components, and finally a newly added source. The override is tested on every call, so
// setting or destroying it takes effect at once, while the default is looked up only until one is
// found.
InputSource* InputModuleBase::get_Reader()
{
    if (Live(m_ReaderOverride))
        return m_ReaderOverride;
    if (m_DefaultReader == nullptr)
    {
        // The list is borrowed from EventDispatch and has to go back on every path, which is why
        // the search stops through the loop condition and not by returning.
        List<Component*>* found = EventDispatch::TakeComponentList();
        GetComponents(sr::TypeObjectOf(sr::ClassOf<InputSource>()), found);
        for (int32_t i = 0; i < found->get_Count() && m_DefaultReader == nullptr; ++i)
        {
            Component* c = found->get_Item(i);
            // Only the plain source: a derived one is there for whoever set it as an override.
            if (Live(c) && c->GetClass() == sr::ClassOf<InputSource>())
                m_DefaultReader = static_cast<InputSource*>(c);
        }
        EventDispatch::GiveBack(found);
        if (m_DefaultReader == nullptr)
            m_DefaultReader = dynamic_cast<InputSource*>(get_gameObject()->AddComponent(sr::TypeObjectOf(sr::ClassOf<InputSource>())));
    }
    return m_DefaultReader;
}

// Reuses one record for events that carry no pointer data. Each call clears the consumed mark on
// the same instance, so the outcome of an earlier send has to be read before the next call.
EventRecord* InputModuleBase::PrepareSharedRecord()
{
    if (m_SharedEventRecord == nullptr)
        m_SharedEventRecord = sr::New<EventRecord>(m_Owner);
    m_SharedEventRecord->ResetConsumed();
    return m_SharedEventRecord;
}

// Also hands out a reused instance, so both the raw vector and the heading derived from it are
// rewritten on each call to leave nothing from the previous move.
AxisEventRecord* InputModuleBase::PrepareAxisRecord(float x, float y, float deadZone)
{
    if (m_AxisRecord == nullptr)
        m_AxisRecord = sr::New<AxisEventRecord>(m_Owner);
    m_AxisRecord->ResetConsumed();
    m_AxisRecord->m_MoveAmount = Vector2 {x, y};
    m_AxisRecord->m_MoveHeading = ClassifyMove(x, y, deadZone);
    return m_AxisRecord;
}

// The first hit whose object is still alive wins, so list order sets the priority. An empty list,
// or one holding only dead objects, gives a default-constructed result.
RaycastResult InputModuleBase::FirstLiveHit(List<RaycastResult>* results)
{
    for (int32_t i = 0; i < results->get_Count(); ++i)
        if (Live(results->get_Item(i).m_GameObject))
            return results->get_Item(i);
    return RaycastResult {};
}

// Compares squared lengths, then lets the larger component choose the axis; a tie goes to
// vertical. With a dead zone of 0.6, (0.5, 0.3) has squared length 0.34, below 0.36, and gives
// None, while (0.5, 0.5) has 0.5 and gives Up.
AxisDirection InputModuleBase::ClassifyMove(float x, float y, float deadZone)
{
    if (x * x + y * y < deadZone * deadZone)
        return AxisDirection::None;
    if (std::fabs(x) > std::fabs(y))
        return x > 0 ? AxisDirection::Right : AxisDirection::Left;
    return y > 0 ? AxisDirection::Up : AxisDirection::Down;
}

// Climbs from a, and at each step climbs the whole way up from b, so the first match is the
// deepest shared object. An object counts as its own ancestor: if b sits below a, the result is a.
// Null means that one side is not alive or that the two share no root.
GameObject* InputModuleBase::CommonAncestor(GameObject* a, GameObject* b)
{
    if (!Live(a) || !Live(b))
        return nullptr;
    for (Transform* t1 = a->get_transform(); Live(t1); t1 = t1->GetParent())
        for (Transform* t2 = b->get_transform(); Live(t2); t2 = t2->GetParent())
            if (Same(t1, t2))
                return t1->get_gameObject();
    return nullptr;
}

// Sends exit and enter events only for the part of the hierarchy that changed. Moving from
// Panel/A/Icon to Panel/B exits Icon and then A, enters B, and leaves Panel alone because it is
// the common ancestor. A null target exits everything that was hovered.
void InputModuleBase::UpdateHoverChain(PointerEventRecord* record, GameObject* newTarget)
{
    // Also taken when the old hover target has been destroyed: its position in the hierarchy can
    // no longer be walked, so the recorded chain is the only way to reach the ancestors that still
    // need an exit.
    if (!Live(newTarget) || !Live(record->hoverTarget))
    {
        // Exits may select or hover elsewhere: walk a copy so the chain can change under it.
        List<GameObject*>* chain = record->hoverChain;
        // Handlers that touch hoverChain during the exits see this temporary list. The original
        // list is emptied and put back afterwards, so additions made in the meantime are dropped.
        record->hoverChain = sr::New<List<GameObject*>>();
        for (int32_t i = 0; i < chain->get_Count(); ++i)
            EventDispatch::SendTo<IPointerExitReceiver>(chain->get_Item(i), record);
        chain->Clear();
        record->hoverChain = chain;
        if (!Live(newTarget))
        {
            record->hoverTarget = nullptr;
            return;
        }
    }
    // Nothing to send while the pointer stays on the same object, which keeps enter events from
    // repeating every frame.
    if (Same(record->hoverTarget, newTarget) && Live(newTarget))
        return;
    GameObject* common = CommonAncestor(record->hoverTarget, newTarget);
    if (Live(record->hoverTarget))
    {
        for (Transform* t = record->hoverTarget->get_transform(); Live(t); t = t->GetParent())
        {
            // The common ancestor and everything above it stay hovered, so the climb stops before
            // sending them an exit. Without a common ancestor it runs to the root.
            if (Live(common) && Same(t, common->get_transform()))
                break;
            GameObject* go = t->get_gameObject();
            EventDispatch::SendTo<IPointerExitReceiver>(go, record);
            record->hoverChain->Remove(go);
        }
    }
    // Set between the two walks: exit handlers still see the old target in the record, and enter
    // handlers already see the new one.
    record->hoverTarget = newTarget;
    if (Live(newTarget))
    {
        // Enters run from the target upward. If the new target is itself the common ancestor, as
        // when the pointer moves from a child to its parent, the loop ends at once and no enter is
        // sent.
        for (Transform* t = newTarget->get_transform(); Live(t) && !Same(t->get_gameObject(), common); t = t->GetParent())
        {
            GameObject* go = t->get_gameObject();
            EventDispatch::SendTo<IPointerEnterReceiver>(go, record);
            record->hoverChain->Add(go);
        }
    }
}

// --- mouse frames ---------------------------------------------------------------------------

bool MouseFrame::AnyPressed()
{
    for (int32_t i = 0; i < m_Slots->get_Count(); ++i)
        if (m_Slots->get_Item(i)->frame->PressedNow())
            return true;
    return false;
}

bool MouseFrame::AnyReleased()
{
    for (int32_t i = 0; i < m_Slots->get_Count(); ++i)
        if (m_Slots->get_Item(i)->frame->ReleasedNow())
            return true;
    return false;
}

// Creates the slot on the first request and finds it again later, so the list holds one slot per
// button asked for and the slots are reused from frame to frame.
ButtonSlot* MouseFrame::SlotFor(PointerButton button)
{
    for (int32_t i = 0; i < m_Slots->get_Count(); ++i)
        if (m_Slots->get_Item(i)->button == button)
            return m_Slots->get_Item(i);
    ButtonSlot* slot = sr::New<ButtonSlot>();
    slot->button = button;
    m_Slots->Add(slot);
    return slot;
}

void MouseFrame::SetButtonFrame(PointerButton button, ButtonFrameState state, PointerEventRecord* record)
{
    MouseButtonFrame* frame = SlotFor(button)->frame;
    frame->buttonState = state;
    frame->buttonRecord = record;
}

// --- pointer modules -----------------------------------------------------------------------

PointerInputModuleBase::PointerInputModuleBase()
{
    m_Pointers = sr::New<System::Collections::Generic::Dictionary<int32_t, PointerEventRecord*>>();
    m_MouseFrame = sr::New<MouseFrame>();
}

// Pointer state lives in m_Pointers under its id from one frame to the next. The created flag is
// written on every path, and callers use it to seed the position of a record that has no history.
// With create false, an unknown id returns null and the table is left unchanged.
PointerEventRecord* PointerInputModuleBase::FindOrCreatePointer(int32_t id, bool create, bool* created)
{
    PointerEventRecord* record = nullptr;
    *created = false;
    if (m_Pointers->TryGetValue(id, sr::Out<PointerEventRecord*>(&record)))
        return record;
    if (!create)
        return nullptr;
    record = sr::New<PointerEventRecord>(m_Owner);
    record->pointerNumber = id;
    m_Pointers->Add(id, record);
    *created = true;
    return record;
}

// Pure lookup: it returns null for a pointer that has not been seen yet, so callers have to check
// the result.
PointerEventRecord* PointerInputModuleBase::LastPointerRecord(int32_t id)
{
    bool created = false;
    return FindOrCreatePointer(id, false, &created);
}

// Once a record is removed, the next contact with the same id gets a fresh one, which
// ReadTouchPointer reports as a press even if the touch phase is not Began.
void PointerInputModuleBase::ForgetPointer(PointerEventRecord* record)
{
    m_Pointers->Remove(record->pointerNumber);
}

// Reduces the hits under the pointer to a single result. The shared list is cleared afterwards so
// that one pointer's hits cannot be read as another's; without a live owner nothing is collected
// and the record gets the empty result.
void PointerInputModuleBase::CastPointer(PointerEventRecord* record)
{
    if (Live(m_Owner))
        m_Owner->CollectHits(record, m_ResultCache);
    record->pointerCurrentRaycast = FirstLiveHit(m_ResultCache);
    m_ResultCache->Clear();
}

// Brings the record for this finger up to date and tells the caller whether the contact began or
// ended. Both flags can be true in one call, for instance when the first sighting of a finger
// already has phase Ended.
PointerEventRecord* PointerInputModuleBase::ReadTouchPointer(const Touch& touch, bool* pressed, bool* released)
{
    bool created = false;
    PointerEventRecord* record = FindOrCreatePointer(touch.m_FingerId, true, &created);
    record->ResetConsumed();
    *pressed = created || touch.m_Phase == TouchPhase::Began;
    *released = touch.m_Phase == TouchPhase::Ended || touch.m_Phase == TouchPhase::Canceled;
    // Seeds the position of a new record so that the next lines do not measure motion from an
    // unset point.
    if (created)
        record->screenPoint = touch.m_Position;
    // The motion has to be taken before screenPoint is overwritten below. Going from (100, 50) to
    // (104, 47) gives (4, -3), while a new press starts with no motion.
    record->screenMotion = *pressed ? Vector2 {0, 0} : Vector2 {touch.m_Position.x - record->screenPoint.x, touch.m_Position.y - record->screenPoint.y};
    record->screenPoint = touch.m_Position;
    record->buttonKind = PointerButton::Left;
    // A canceled touch gets an empty raycast, so the release that follows has no object under the
    // pointer to act on.
    if (touch.m_Phase == TouchPhase::Canceled)
        record->pointerCurrentRaycast = RaycastResult {};
    else
        CastPointer(record);
    return record;
}

// Copies what the buttons of one mouse have in common in a frame. Press and drag state stay
// separate, so each button can hold its own press, and hoverChain is not copied either.
void PointerInputModuleBase::CopyPointerState(PointerEventRecord* from, PointerEventRecord* to)
{
    to->screenPoint = from->screenPoint;
    to->screenMotion = from->screenMotion;
    to->wheelDelta = from->wheelDelta;
    to->pointerCurrentRaycast = from->pointerCurrentRaycast;
    to->hoverTarget = from->hoverTarget;
}

// Both edges can be reported within one frame. That case is tested first, because either single
// test would otherwise hide the other half of a quick click.
ButtonFrameState PointerInputModuleBase::ButtonFrameStateOf(int32_t button)
{
    InputSource* reader = get_Reader();
    const bool pressed = reader->MouseButtonPressed(button);
    const bool released = reader->MouseButtonReleased(button);
    if (pressed && released)
        return ButtonFrameState::PressedAndReleased;
    if (pressed)
        return ButtonFrameState::Pressed;
    if (released)
        return ButtonFrameState::Released;
    return ButtonFrameState::NotChanged;
}

// Samples the mouse once, on the left pointer's record, and copies the result to the right and
// middle records, so one raycast serves all three buttons. The id argument is not used. The
// returned frame is a member that the next call overwrites.
MouseFrame* PointerInputModuleBase::ReadMouseFrame(int32_t)
{
    InputSource* reader = get_Reader();
    bool created = false;
    PointerEventRecord* left = FindOrCreatePointer(MouseLeftPointerId, true, &created);
    left->ResetConsumed();
    // Gives a new record the current position, so its first motion is zero and not a jump from an
    // unset point.
    if (created)
        left->screenPoint = reader->get_PointerPosition();
    const Vector2 position = reader->get_PointerPosition();
    if (CursorLocked())
    {
        // A locked cursor has no meaningful place on screen, so the record is put outside it and
        // its motion is zeroed, which also stops ProcessDragging.
        left->screenPoint = Vector2 {-1, -1};
        left->screenMotion = Vector2 {0, 0};
    }
    else
    {
        left->screenMotion = Vector2 {position.x - left->screenPoint.x, position.y - left->screenPoint.y};
        left->screenPoint = position;
    }
    left->wheelDelta = reader->get_WheelDelta();
    left->buttonKind = PointerButton::Left;
    CastPointer(left);

    // The created flag is not needed for these two, since CopyPointerState overwrites the position
    // of new and old records alike.
    PointerEventRecord* right = FindOrCreatePointer(MouseRightPointerId, true, &created);
    CopyPointerState(left, right);
    right->buttonKind = PointerButton::Right;
    PointerEventRecord* middle = FindOrCreatePointer(MouseMiddlePointerId, true, &created);
    CopyPointerState(left, middle);
    middle->buttonKind = PointerButton::Middle;

    m_MouseFrame->SetButtonFrame(PointerButton::Left, ButtonFrameStateOf(0), left);
    m_MouseFrame->SetButtonFrame(PointerButton::Right, ButtonFrameStateOf(1), right);
    m_MouseFrame->SetButtonFrame(PointerButton::Middle, ButtonFrameStateOf(2), middle);
    return m_MouseFrame;
}

// While the cursor is locked the target is null, so everything hovered receives its exit and
// nothing new is entered.
void PointerInputModuleBase::ProcessHover(PointerEventRecord* record)
{
    UpdateHoverChain(record, CursorLocked() ? nullptr : record->pointerCurrentRaycast.m_GameObject);
}

// Works on squared distance, and reaching the threshold exactly is enough. From (100, 100) to
// (106, 108) the offset is (6, 8) with squared length 100, which passes a threshold of 10. With
// apply false, any distance passes.
bool PointerInputModuleBase::PassesDragThreshold(Vector2 pressPoint, Vector2 currentPoint, float threshold, bool apply)
{
    if (!apply)
        return true;
    const Vector2 d {currentPoint.x - pressPoint.x, currentPoint.y - pressPoint.y};
    return SquaredLength(d) >= threshold * threshold;
}

// Starts a drag once the pointer has moved far enough from the press point, then sends a drag
// event on each later call where it has motion. A resting pointer sends nothing, and a record
// without a live drag target is ignored.
void PointerInputModuleBase::ProcessDragging(PointerEventRecord* record)
{
    if (!record->HasMotion() || CursorLocked() || !Live(record->dragTarget))
        return;
    const float threshold = Live(m_Owner) ? static_cast<float>(m_Owner->get_DragThresholdPixels()) : 10.0f;
    if (!record->isDragging && PassesDragThreshold(record->pressPoint, record->screenPoint, threshold, record->applyDragThreshold))
    {
        // Sent once per drag, and before isDragging is set, so a start handler still reads false
        // there.
        EventDispatch::SendTo<IDragStartReceiver>(record->dragTarget, record);
        record->isDragging = true;
    }
    if (record->isDragging)
    {
        // When the pressed object is not the one being dragged, the drag takes over: the pressed
        // object gets its pointer up now, and clearing clickEligible keeps the later release from
        // clicking it. If both are the same object, its press survives the drag.
        if (!Same(record->get_pressTarget(), record->dragTarget))
        {
            EventDispatch::SendTo<IPointerUpReceiver>(record->get_pressTarget(), record);
            record->clickEligible = false;
            record->set_pressTarget(nullptr);
            record->rawPressTarget = nullptr;
        }
        EventDispatch::SendTo<IDragReceiver>(record->dragTarget, record);
    }
}

// Answers from the hover state of the last processed frame without a new raycast; an id that was
// never seen counts as not over anything.
bool PointerInputModuleBase::IsPointerOverObject(int32_t pointerId)
{
    PointerEventRecord* record = LastPointerRecord(pointerId);
    return record != nullptr && Live(record->hoverTarget);
}

// Exits are sent while the records still exist, because their hover chains are the only list of
// what has to be left. After that the records are dropped and the selection is cleared, so the
// next activation starts without old presses or drags.
void PointerInputModuleBase::ResetPointersAndSelection()
{
    EventRecord* shared = PrepareSharedRecord();
    List<PointerEventRecord*>* records = m_Pointers->get_Values();
    for (int32_t i = 0; i < records->get_Count(); ++i)
        UpdateHoverChain(records->get_Item(i), nullptr);
    m_Pointers->Clear();
    if (Live(m_Owner))
        m_Owner->SetSelection(nullptr, shared);
}

// Clears the selection when the press resolves to a different select receiver, or to none.
// Pressing the object that is already selected keeps it, and selecting a new one is not done here.
void PointerInputModuleBase::DropSelectionIfElsewhere(GameObject* target, EventRecordBase* record)
{
    if (!Live(m_Owner))
        return;
    if (!Same(EventDispatch::ReceiverOwner<ISelectReceiver>(target), m_Owner->get_CurrentSelection()))
        m_Owner->SetSelection(nullptr, record);
}

// Opens a press: resets the click and drag state, sends pointer down, counts clicks and picks the
// drag target. The fields are filled before the first callback, so handlers already see the new
// press point and raycast.
void PointerInputModuleBase::RunPress(PointerEventRecord* record, bool touch)
{
    GameObject* target = record->pointerCurrentRaycast.m_GameObject;
    record->clickEligible = true;
    record->screenMotion = Vector2 {0, 0};
    record->isDragging = false;
    // Restored on every press and set before the prepare event below, so a prepare receiver can
    // switch it off to let that one drag start on the first motion.
    record->applyDragThreshold = true;
    record->pressPoint = record->screenPoint;
    record->pointerPressRaycast = record->pointerCurrentRaycast;
    DropSelectionIfElsewhere(target, record);
    // A finger has no hover before it touches, so the enter events are sent as part of the press.
    // The mouse gets them from ProcessHover.
    if (touch && !Same(record->hoverTarget, target))
    {
        UpdateHoverChain(record, target);
        record->hoverTarget = target;
    }
    // If no object takes the pointer down, the click receiver becomes the press target. RunRelease
    // compares the press target with the click receiver, so without this fallback an object that
    // handles only clicks would never be clicked.
    GameObject* press = EventDispatch::SendUpHierarchy<IPointerDownReceiver>(target, record);
    if (!Live(press))
        press = EventDispatch::ReceiverOwner<IClickReceiver>(target);
    const float now = Time::get_unscaledTime();
    if (Same(press, record->get_previousPressTarget()))
    {
        // Presses on the same object less than 0.3 seconds apart add up. Presses at 10.0, 10.2 and
        // 10.6 give tallies 1, 2 and 1, because the last gap is 0.4. The clock is unscaled, so a
        // change of game speed does not alter the limit.
        record->clickTally = now - record->lastClickTime < 0.3f ? record->clickTally + 1 : 1;
        record->lastClickTime = now;
    }
    else
    {
        record->clickTally = 1;
    }
    record->set_pressTarget(press);
    record->rawPressTarget = target;
    record->lastClickTime = now;
    // Chosen at press time and kept until release, so the drag stays with this object even when
    // the pointer leaves it.
    record->dragTarget = EventDispatch::ReceiverOwner<IDragReceiver>(target);
    if (Live(record->dragTarget))
        EventDispatch::SendTo<IDragPrepareReceiver>(record->dragTarget, record);
    // Remembered so that Tick can finish a drag in progress when the application loses focus.
    m_LastPointer = record;
}

// Closes a press in a fixed order: pointer up, then click or drop, then drag end. The press and
// drag fields are cleared only after the events that depend on them, so the record is ready for
// the next press.
void PointerInputModuleBase::RunRelease(PointerEventRecord* record, GameObject* target, bool touch)
{
    EventDispatch::SendTo<IPointerUpReceiver>(record->get_pressTarget(), record);
    GameObject* clickOwner = EventDispatch::ReceiverOwner<IClickReceiver>(target);
    // A click needs the release to resolve to the object that was pressed, with the press still
    // eligible. Drop is the alternative and is sent only when no click was: releasing a drag over
    // another object drops there, while an object that is both press and drag target is clicked if
    // the release is still over it.
    if (Same(record->get_pressTarget(), clickOwner) && record->clickEligible)
        EventDispatch::SendTo<IClickReceiver>(record->get_pressTarget(), record);
    else if (Live(record->dragTarget) && record->isDragging)
        EventDispatch::SendUpHierarchy<IDropReceiver>(target, record);
    record->clickEligible = false;
    record->set_pressTarget(nullptr);
    record->rawPressTarget = nullptr;
    // Comes after the drop, so the receiving object handles it while the drag is still marked as
    // active.
    if (Live(record->dragTarget) && record->isDragging)
        EventDispatch::SendTo<IDragEndReceiver>(record->dragTarget, record);
    record->isDragging = false;
    record->dragTarget = nullptr;
    // Lifting a finger ends its hover as well, whereas a mouse pointer stays on screen and keeps
    // one.
    if (touch)
    {
        EventDispatch::SendUpHierarchy<IPointerExitReceiver>(record->hoverTarget, record);
        record->hoverTarget = nullptr;
    }
    else if (!Same(target, record->hoverTarget))
    {
        // The first call exits the whole old chain. The second then finds no hover target and
        // enters from the target up to the root, so ancestors shared by both get an exit and an
        // enter.
        UpdateHoverChain(record, nullptr);
        UpdateHoverChain(record, target);
    }
    m_LastPointer = record;
}

// Press runs before release, so a tap that begins and ends within one frame still goes through
// both and can produce a click.
void PointerInputModuleBase::ProcessTouchContact(PointerEventRecord* record, bool pressed, bool released)
{
    if (pressed)
        RunPress(record, true);
    if (released)
        RunRelease(record, record->pointerCurrentRaycast.m_GameObject, true);
}

// Handles each direct touch completely before reading the next one. A finger still down gets hover
// and drag updates, while a lifted one is forgotten so that its id can be used for a new contact.
bool PointerInputModuleBase::ProcessTouches()
{
    InputSource* reader = get_Reader();
    for (int32_t i = 0; i < reader->get_TouchCount(); ++i)
    {
        const Touch touch = reader->TouchAt(i);
        // Indirect touches are skipped here but still count in the return value.
        if (touch.m_Type == TouchType::Indirect)
            continue;
        bool pressed = false;
        bool released = false;
        PointerEventRecord* record = ReadTouchPointer(touch, &pressed, &released);
        ProcessTouchContact(record, pressed, released);
        if (!released)
        {
            ProcessHover(record);
            ProcessDragging(record);
        }
        else
        {
            ForgetPointer(record);
        }
    }
    // True tells ProcessFrame to leave the mouse alone for this frame, so the same contact is not
    // handled a second time as a mouse press.
    return reader->get_TouchCount() > 0;
}

namespace
{
std::string Describe(PointerEventRecord* r)
{
    auto name = [](GameObject* go) { return Live(go) ? sr::ToUtf8(go->get_name()) : std::string("none"); };
    return "position " + std::to_string(r->screenPoint.x) + ", " + std::to_string(r->screenPoint.y) + "; hover " + name(r->hoverTarget) +
           "; press " + name(r->get_pressTarget()) + "; drag " + name(r->dragTarget) + (r->isDragging ? " (dragging)" : "") +
           "; clicks " + std::to_string(r->clickTally);
}
}  // namespace

// Debug text: the class name, then one line for each stored pointer record.
System::String* PointerInputModuleBase::ToString()
{
    std::string text = GetClass()->name;
    for (auto& pair : *m_Pointers)
        if (pair.value != nullptr)
            text += "\nPointer " + std::to_string(pair.key) + ": " + Describe(pair.value);
    return sr::Str(text.c_str());
}

// --- the standalone module -------------------------------------------------------------------

StandaloneInputModule::StandaloneInputModule()
{
    m_HorizontalAxisName = sr::Str("Horizontal");
    m_VerticalAxisName = sr::Str("Vertical");
    m_SubmitButtonName = sr::Str("Submit");
    m_CancelButtonName = sr::Str("Cancel");
    // SendMove divides by this, so 10 actions per second means 0.1 seconds between repeats. The
    // repeat delay applies only between the first move and the second in a held direction.
    m_ActionsPerSecond = 10.0f;
    m_RepeatDelaySeconds = 0.5f;
}

// Families 1 to 3 stop handling input while unfocused; other values carry on.
bool StandaloneInputModule::IgnoresInputWithoutFocus()
{
    const int32_t family = SystemInfo::get_operatingSystemFamily();
    return family >= 1 && family <= 3;
}

// True only with a live owner that reports lost focus on one of those families. Tick, Activate and
// ProcessFrame all test this first, so they stop and resume together.
bool StandaloneInputModule::FocusIgnored()
{
    return Live(m_Owner) && !m_Owner->get_HasAppFocus() && IgnoresInputWithoutFocus();
}

// Keeps the last two mouse positions for WantsActivation, which reads any difference between them
// as motion. While focus is ignored, neither is updated.
void StandaloneInputModule::Tick()
{
    if (FocusIgnored())
    {
        // No release event can be counted on once focus is gone, so a drag in progress is ended
        // here. Clearing m_LastPointer afterwards keeps later unfocused ticks from ending it
        // again.
        PointerEventRecord* last = m_LastPointer;
        if (last != nullptr && Live(last->dragTarget) && last->isDragging)
            ReleasePress(last, last->pointerCurrentRaycast.m_GameObject);
        m_LastPointer = nullptr;
        return;
    }
    m_PreviousMousePosition = m_MousePosition;
    m_MousePosition = get_Reader()->get_PointerPosition();
}

bool StandaloneInputModule::IsSupported()
{
    InputSource* reader = get_Reader();
    return m_ForceActivation || reader->get_HasMouse() || reader->get_TouchAvailable();
}

// Any sign of use is enough: submit, cancel, a non-zero axis, mouse motion, a left press or a
// touch. The base test comes first, so a disabled or inactive module never asks to run.
bool StandaloneInputModule::WantsActivation()
{
    if (!InputModuleBase::WantsActivation())
        return false;
    InputSource* reader = get_Reader();
    bool wants = m_ForceActivation;
    wants |= reader->ButtonPressed(m_SubmitButtonName);
    wants |= reader->ButtonPressed(m_CancelButtonName);
    wants |= !Mathf::Approximately(reader->AxisRaw(m_HorizontalAxisName), 0.0f);
    wants |= !Mathf::Approximately(reader->AxisRaw(m_VerticalAxisName), 0.0f);
    wants |= SquaredLength(Vector2 {m_MousePosition.x - m_PreviousMousePosition.x, m_MousePosition.y - m_PreviousMousePosition.y}) > 0.0f;
    wants |= reader->MouseButtonPressed(0);
    wants |= reader->get_TouchCount() > 0;
    return wants;
}

// Both positions are set to the same point, so the time before activation does not count as
// motion. A selection that is still alive is kept; otherwise the owner's first selection is used,
// so navigation has a starting point.
void StandaloneInputModule::Activate()
{
    if (FocusIgnored())
        return;
    m_MousePosition = get_Reader()->get_PointerPosition();
    m_PreviousMousePosition = m_MousePosition;
    if (!Live(m_Owner))
        return;
    GameObject* select = m_Owner->get_CurrentSelection();
    if (!Live(select))
        select = m_Owner->get_FirstSelection();
    m_Owner->SetSelection(select, PrepareSharedRecord());
}

void StandaloneInputModule::Deactivate()
{
    ResetPointersAndSelection();
}

// The selected object gets its tick first, then pointers, then navigation. Each stage can end the
// navigation part: a consumed tick blocks move, submit and cancel, and a consumed move blocks
// submit and cancel.
void StandaloneInputModule::ProcessFrame()
{
    if (FocusIgnored())
        return;
    bool consumed = SendSelectedTick();
    // Touches are processed first, and the mouse is read only when there were none and a mouse is
    // present.
    if (!ProcessTouches() && get_Reader()->get_HasMouse())
        ProcessMouse();
    if (Live(m_Owner) && m_Owner->get_SendsNavigation())
    {
        if (!consumed)
            consumed = SendMove();
        if (!consumed)
            SendSubmitAndCancel();
    }
}

// Returns whether the selected object consumed the tick, for example a text field that uses the
// keys itself. Without a live selection nothing is sent and navigation may go on.
bool StandaloneInputModule::SendSelectedTick()
{
    if (!Live(m_Owner) || !Live(m_Owner->get_CurrentSelection()))
        return false;
    EventRecord* record = PrepareSharedRecord();
    EventDispatch::SendTo<ISelectedTickReceiver>(m_Owner->get_CurrentSelection(), record);
    return record->IsConsumed();
}

// For each button, press and release come before dragging, so a drag target chosen by this frame's
// press is already in place. All three buttons work from the single raycast made by
// ReadMouseFrame.
void StandaloneInputModule::ProcessMouse(int32_t id)
{
    MouseFrame* frame = ReadMouseFrame(id);
    MouseButtonFrame* left = frame->SlotFor(PointerButton::Left)->frame;
    MouseButtonFrame* right = frame->SlotFor(PointerButton::Right)->frame;
    MouseButtonFrame* middle = frame->SlotFor(PointerButton::Middle)->frame;
    // Recorded before any handler runs, so it names the object under the pointer as the frame
    // began.
    m_FocusTarget = left->buttonRecord->pointerCurrentRaycast.m_GameObject;
    ProcessMouseButton(left);
    ProcessHover(left->buttonRecord);
    ProcessDragging(left->buttonRecord);
    // Right and middle skip ProcessHover: their hover target was copied from the left record, and
    // processing it again would repeat the same enter and exit events.
    ProcessMouseButton(right);
    ProcessDragging(right->buttonRecord);
    ProcessMouseButton(middle);
    ProcessDragging(middle->buttonRecord);
    PointerEventRecord* record = left->buttonRecord;
    // The wheel is carried on the left record, so scrolling is handled once per frame and not once
    // per button.
    if (!Mathf::Approximately(SquaredLength(record->wheelDelta), 0.0f))
    {
        GameObject* owner = EventDispatch::ReceiverOwner<IScrollReceiver>(record->pointerCurrentRaycast.m_GameObject);
        EventDispatch::SendUpHierarchy<IScrollReceiver>(owner, record);
    }
}

// Two separate tests rather than an else, so a button that went down and up within one frame runs
// its press and then its release.
void StandaloneInputModule::ProcessMouseButton(MouseButtonFrame* frame)
{
    PointerEventRecord* record = frame->buttonRecord;
    if (frame->PressedNow())
        RunPress(record, false);
    if (frame->ReleasedNow())
        ReleasePress(record, record->pointerCurrentRaycast.m_GameObject);
}

Vector2 StandaloneInputModule::ReadMoveVector()
{
    InputSource* reader = get_Reader();
    Vector2 move {reader->AxisRaw(m_HorizontalAxisName), reader->AxisRaw(m_VerticalAxisName)};
    if (reader->ButtonPressed(m_HorizontalAxisName))
    {
        if (move.x < 0)
            move.x = -1;
        if (move.x > 0)
            move.x = 1;
    }
    if (reader->ButtonPressed(m_VerticalAxisName))
    {
        if (move.y < 0)
            move.y = -1;
        if (move.y > 0)
            move.y = 1;
    }
    return move;
}

// Sends moves at a controlled rate while a direction is held. With the defaults, a move at 2.0 is
// followed by one after 2.5, once the repeat delay has passed, and then by one after each further
// 0.1 seconds.
bool StandaloneInputModule::SendMove()
{
    const float now = Time::get_unscaledTime();
    const Vector2 move = ReadMoveVector();
    // Letting go of the axes resets the count, so the next press is limited only by the action
    // rate and not by the longer repeat delay.
    if (Mathf::Approximately(move.x, 0.0f) && Mathf::Approximately(move.y, 0.0f))
    {
        m_RepeatCount = 0;
        return false;
    }
    // A positive dot product means the directions lie less than 90 degrees apart. Right after up
    // gives 0 and counts as a new direction, so it skips the repeat delay.
    const bool same = move.x * m_LastMove.x + move.y * m_LastMove.y > 0;
    if (same && m_RepeatCount == 1)
    {
        if (now <= m_PreviousActionTime + m_RepeatDelaySeconds)
            return false;
    }
    else if (now <= m_PreviousActionTime + 1.0f / m_ActionsPerSecond)
    {
        return false;
    }
    // Only a move outside the dead zone updates the time, direction and count used above. A weaker
    // one sends nothing and resets the count.
    AxisEventRecord* record = PrepareAxisRecord(move.x, move.y, 0.6f);
    if (record->m_MoveHeading != AxisDirection::None)
    {
        if (Live(m_Owner))
            EventDispatch::SendTo<IMoveReceiver>(m_Owner->get_CurrentSelection(), record);
        if (!same)
            m_RepeatCount = 0;
        ++m_RepeatCount;
        m_PreviousActionTime = now;
        m_LastMove = move;
    }
    else
    {
        m_RepeatCount = 0;
    }
    return record->IsConsumed();
}

// Both events share one record, so consuming either makes the result true. The selection is read
// again for cancel, so if a submit handler changed it, cancel goes to the new object.
bool StandaloneInputModule::SendSubmitAndCancel()
{
    if (!Live(m_Owner) || !Live(m_Owner->get_CurrentSelection()))
        return false;
    InputSource* reader = get_Reader();
    EventRecord* record = PrepareSharedRecord();
    if (reader->ButtonPressed(m_SubmitButtonName))
        EventDispatch::SendTo<ISubmitReceiver>(m_Owner->get_CurrentSelection(), record);
    if (reader->ButtonPressed(m_CancelButtonName))
        EventDispatch::SendTo<ICancelReceiver>(m_Owner->get_CurrentSelection(), record);
    return record->IsConsumed();
}

// --- the touch module ----------------------------------------------------------------------------

bool TouchInputModule::UsesMouseAsTouch()
{
    return !get_Reader()->get_TouchAvailable();
}

// On lost focus a drag in progress gets its drag end directly, without the pointer up, click or
// drop of a full release. Unlike the standalone module, the mouse position is still sampled
// afterwards.
void TouchInputModule::Tick()
{
    if (Live(m_Owner) && !m_Owner->get_HasAppFocus())
    {
        PointerEventRecord* last = m_LastPointer;
        if (last != nullptr && Live(last->dragTarget) && last->isDragging)
            EventDispatch::SendTo<IDragEndReceiver>(last->dragTarget, last);
        m_LastPointer = nullptr;
    }
    m_PreviousMousePosition = m_MousePosition;
    m_MousePosition = get_Reader()->get_PointerPosition();
}

bool TouchInputModule::IsSupported()
{
    return m_ForceActivation || get_Reader()->get_TouchAvailable();
}

// With the mouse standing in, a left press or any motion since the last Tick is enough; otherwise
// at least one touch is needed. Forcing skips these tests but not the base test for an enabled,
// active module.
bool TouchInputModule::WantsActivation()
{
    if (!InputModuleBase::WantsActivation())
        return false;
    if (m_ForceActivation)
        return true;
    if (UsesMouseAsTouch())
    {
        const Vector2 moved {m_MousePosition.x - m_PreviousMousePosition.x, m_MousePosition.y - m_PreviousMousePosition.y};
        return get_Reader()->MouseButtonPressed(0) || SquaredLength(moved) > 0.0f;
    }
    return get_Reader()->get_TouchCount() > 0;
}

void TouchInputModule::Deactivate()
{
    ResetPointersAndSelection();
}

// Only pointer events are produced here; this module sends no selected tick, move, submit or
// cancel.
void TouchInputModule::ProcessFrame()
{
    if (UsesMouseAsTouch())
        SimulateTouchFromMouse();
    else
        ProcessTouches();
}

// Feeds the left button through the same press and release path as a real touch. The record stays
// in the table after release, so its position carries over to the next frame.
void TouchInputModule::SimulateTouchFromMouse()
{
    MouseFrame* frame = ReadMouseFrame(0);
    MouseButtonFrame* left = frame->SlotFor(PointerButton::Left)->frame;
    PointerEventRecord* record = left->buttonRecord;
    // A real touch also starts with no motion, so whatever the mouse did before the press is
    // discarded.
    if (left->PressedNow())
        record->screenMotion = Vector2 {0, 0};
    ProcessTouchContact(record, left->PressedNow(), left->ReleasedNow());
    // Hover and drag run only while the button is down, as a finger that is not touching has no
    // position. On the release frame RunRelease has already ended them.
    if (get_Reader()->MouseButtonHeld(0))
    {
        ProcessHover(record);
        ProcessDragging(record);
    }
}

// Describes whichever input is in use; the mouse record may not exist before the first frame,
// hence the fallback text.
System::String* TouchInputModule::ToString()
{
    if (UsesMouseAsTouch())
    {
        PointerEventRecord* left = LastPointerRecord(MouseLeftPointerId);
        return sr::Str(("Input simulated from the mouse\n" + (left != nullptr ? Describe(left) : std::string("no pointer"))).c_str());
    }
    return sr::Str(("Input from touches\n" + sr::ToUtf8(PointerInputModuleBase::ToString())).c_str());
}

// --- registration ---------------------------------------------------------------------------------

void RegisterInputSource(sr::Image* image)
{
    const char* ns = "SedgeEngine.EventSystems";
    using S = InputSource;
    // The methods are registered as virtual so that a derived source can replace single readings.
    // Such a source has to be set as the override, because get_Reader adopts only the exact base
    // type by itself.
    sr::DefineClass<S, UIComponentBase>(image, ns, "InputSource")
        .VirtualMethod<&S::get_CompositionText>("get_CompositionText")
        .VirtualMethod<&S::get_CompositionMode>("get_CompositionMode")
        .VirtualMethod<&S::set_CompositionMode>("set_CompositionMode", {"value"})
        .VirtualMethod<&S::get_CompositionCursor>("get_CompositionCursor")
        .VirtualMethod<&S::set_CompositionCursor>("set_CompositionCursor", {"value"})
        .VirtualMethod<&S::get_HasMouse>("get_HasMouse")
        .VirtualMethod<&S::MouseButtonPressed>("MouseButtonPressed", {"button"})
        .VirtualMethod<&S::MouseButtonReleased>("MouseButtonReleased", {"button"})
        .VirtualMethod<&S::MouseButtonHeld>("MouseButtonHeld", {"button"})
        .VirtualMethod<&S::get_PointerPosition>("get_PointerPosition")
        .VirtualMethod<&S::get_WheelDelta>("get_WheelDelta")
        .VirtualMethod<&S::get_TouchAvailable>("get_TouchAvailable")
        .VirtualMethod<&S::get_TouchCount>("get_TouchCount")
        .VirtualMethod<&S::TouchAt>("TouchAt", {"index"})
        .VirtualMethod<&S::AxisRaw>("AxisRaw", {"axisName"})
        .VirtualMethod<&S::ButtonPressed>("ButtonPressed", {"buttonName"});
}

// Exposes the button and mouse frame types, then the pointer base, then the two concrete modules.
// The quoted names are what scripts and saved data refer to, so renaming one breaks them even if
// the native code still builds.
void RegisterInputModules(sr::Image* image)
{
    const char* ns = "SedgeEngine.EventSystems";
    sr::DefineEnum<ButtonFrameState>(image, ns, "ButtonFrameState")
        .EnumValue("Pressed", ButtonFrameState::Pressed)
        .EnumValue("Released", ButtonFrameState::Released)
        .EnumValue("PressedAndReleased", ButtonFrameState::PressedAndReleased)
        .EnumValue("NotChanged", ButtonFrameState::NotChanged);
    sr::DefineClass<MouseButtonFrame, System::Object>(image, ns, "MouseButtonFrame")
        .Field("buttonState", &MouseButtonFrame::buttonState)
        .Field("buttonRecord", &MouseButtonFrame::buttonRecord)
        .Method<&MouseButtonFrame::PressedNow>("PressedNow")
        .Method<&MouseButtonFrame::ReleasedNow>("ReleasedNow");
    sr::DefineClass<ButtonSlot, System::Object>(image, ns, "ButtonSlot")
        .Field("button", &ButtonSlot::button)
        .Field("frame", &ButtonSlot::frame);
    sr::DefineClass<MouseFrame, System::Object>(image, ns, "MouseFrame")
        .Field("m_Slots", &MouseFrame::m_Slots, sr::kFieldPrivate)
        .Method<&MouseFrame::AnyPressed>("AnyPressed")
        .Method<&MouseFrame::AnyReleased>("AnyReleased")
        .Method<&MouseFrame::SlotFor>("SlotFor", {"button"})
        .Method<&MouseFrame::SetButtonFrame>("SetButtonFrame", {"button", "state", "record"});
    using P = PointerInputModuleBase;
    // Marked abstract because it supplies the pointer steps but does not decide when they run.
    // ReadMouseFrame needs the cast to pick the overload that takes an id.
    sr::DefineClass<P, InputModuleBase>(image, ns, "PointerInputModuleBase")
        .Flags(sr::kClassAbstract)
        .Field("m_Pointers", &P::m_Pointers, sr::kFieldPrivate)
        .Field("m_MouseFrame", &P::m_MouseFrame, sr::kFieldPrivate)
        .Field("m_LastPointer", &P::m_LastPointer, sr::kFieldPrivate)
        .VirtualMethod<static_cast<MouseFrame* (P::*)(int32_t)>(&P::ReadMouseFrame)>("ReadMouseFrame", {"id"})
        .VirtualMethod<&P::ProcessHover>("ProcessHover", {"record"})
        .VirtualMethod<&P::ProcessDragging>("ProcessDragging", {"record"})
        .Method<&P::LastPointerRecord>("LastPointerRecord", {"id"})
        .Method<&P::ForgetPointer>("ForgetPointer", {"record"})
        .Method<&P::CopyPointerState>("CopyPointerState", {"from", "to"})
        .Method<&P::ButtonFrameStateOf>("ButtonFrameStateOf", {"button"})
        .Method<&P::PassesDragThreshold>("PassesDragThreshold", {"pressPoint", "currentPoint", "threshold", "apply"})
        .Method<&P::ResetPointersAndSelection>("ResetPointersAndSelection")
        .Method<&P::DropSelectionIfElsewhere>("DropSelectionIfElsewhere", {"target", "record"});
    using Former = Serialization::FormerlySerializedAsAttribute;
    using M = StandaloneInputModule;
    // The mobile device names are aliases: both accessor pairs bind to the same functions, and
    // values saved under the former field name load into m_ForceActivation.
    sr::DefineClass<M, P>(image, ns, "StandaloneInputModule")
        .Field("m_HorizontalAxisName", &M::m_HorizontalAxisName, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_VerticalAxisName", &M::m_VerticalAxisName, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_SubmitButtonName", &M::m_SubmitButtonName, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_CancelButtonName", &M::m_CancelButtonName, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ActionsPerSecond", &M::m_ActionsPerSecond, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_RepeatDelaySeconds", &M::m_RepeatDelaySeconds, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ForceActivation", &M::m_ForceActivation, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("m_AllowActivationOnMobileDevice")
        .Field("m_FocusTarget", &M::m_FocusTarget, sr::kFieldPrivate)
        .Method<&M::get_horizontalAxis>("get_horizontalAxis")
        .Method<&M::set_horizontalAxis>("set_horizontalAxis", {"value"})
        .Method<&M::get_verticalAxis>("get_verticalAxis")
        .Method<&M::set_verticalAxis>("set_verticalAxis", {"value"})
        .Method<&M::get_submitButton>("get_submitButton")
        .Method<&M::set_submitButton>("set_submitButton", {"value"})
        .Method<&M::get_cancelButton>("get_cancelButton")
        .Method<&M::set_cancelButton>("set_cancelButton", {"value"})
        .Method<&M::get_inputActionsPerSecond>("get_inputActionsPerSecond")
        .Method<&M::set_inputActionsPerSecond>("set_inputActionsPerSecond", {"value"})
        .Method<&M::get_repeatDelay>("get_repeatDelay")
        .Method<&M::set_repeatDelay>("set_repeatDelay", {"value"})
        .Method<&M::get_forceModuleActive>("get_forceModuleActive")
        .Method<&M::set_forceModuleActive>("set_forceModuleActive", {"value"})
        .Method<&M::get_forceModuleActive>("get_allowActivationOnMobileDevice")
        .Method<&M::set_forceModuleActive>("set_allowActivationOnMobileDevice", {"value"})
        .Method<&M::get_FocusTarget>("get_FocusTarget")
        .Method<&M::get_inputMode>("get_inputMode")
        .Method<&M::SendSelectedTick>("SendSelectedTick")
        .Method<&M::SendMove>("SendMove")
        .Method<&M::ReadMoveVector>("ReadMoveVector")
        .Method<&M::SendSubmitAndCancel>("SendSubmitAndCancel");
    using T = TouchInputModule;
    // Same arrangement as above: the standalone accessors and the former field name all lead to
    // m_ForceActivation.
    sr::DefineClass<T, P>(image, ns, "TouchInputModule")
        .Field("m_ForceActivation", &T::m_ForceActivation, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("m_AllowActivationOnStandalone")
        .Method<&T::get_forceModuleActive>("get_forceModuleActive")
        .Method<&T::set_forceModuleActive>("set_forceModuleActive", {"value"})
        .Method<&T::get_forceModuleActive>("get_allowActivationOnStandalone")
        .Method<&T::set_forceModuleActive>("set_allowActivationOnStandalone", {"value"})
        .Method<&T::UsesMouseAsTouch>("UsesMouseAsTouch")
        .Method<&T::SimulateTouchFromMouse>("SimulateTouchFromMouse");
}
}  // namespace SedgeEngine::EventSystems
