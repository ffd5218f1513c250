/*
 * Turns pointer, selection and canvas group events into one interaction state and shows that state
 * as a tint, a substitute sprite or an animator trigger. Event handlers and setters change a flag
 * or setting, CurrentState ranks the flags, and ApplyState draws the result. Enabled controls also
 * share a static registry, which FindByDirection scans to find the neighbour for a move event.
 * Disabling a control just marks its registry entry, and PurgeRegistry drops it later, so code
 * that walks the registry purges first. The closing part describes the types and their saved
 * fields to the script runtime.
 */
#include "Packages/UI/Controls/Selectable.h"

#include <cmath>

#include "Packages/UI/Utility/PropertySetters.h"
#include "ScriptAPI/CoreModule/Attributes.h"

namespace SedgeEngine::UI
{
using EventSystems::AxisDirection;
using EventSystems::EventSystem;

namespace
{
// Maps byte channels to the 0 to 1 range: 200 becomes about 0.784 and 128 about 0.502. The divisor
// is a float, so the division does not truncate.
Color FromBytes(int r, int g, int b, int a)
{
    return Color{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

bool SameColor(Color a, Color b)
{
    return Color::op_Equality(a, b);
}

// A member of the animator, found by name (the animation module may be absent);
// null when absent. Arguments as the invoker takes them: objects themselves.
System::Object* CallByName(System::Object* target, const char* name, void** args, int argCount)
{
    // The lookup matches on name and argument count, so a wrong count gives null just as an absent
    // member does.
    const sr::Method* method = sr::FindMethod(target->GetClass(), name, argCount);
    if (method == nullptr)
        return nullptr;
    System::Exception* exception = nullptr;
    System::Object* result = sr::Invoke(method, target, args, &exception);
    // A script exception is logged against the target and goes no further, so a failing animator
    // call does not interrupt the state change that led to it.
    if (exception != nullptr)
        Debug::LogException(exception, sr::As<SedgeEngine::Object>(target));
    return result;
}
}  // namespace


bool Navigation::Equals(const Navigation& other) const
{
    // The targets are compared even when the mode ignores them, so two values that differ in an
    // unused neighbour count as different.
    return m_NavMode == other.m_NavMode && SedgeEngine::Object::op_Equality(m_SelectOnUp, other.m_SelectOnUp) &&
        SedgeEngine::Object::op_Equality(m_SelectOnDown, other.m_SelectOnDown) &&
        SedgeEngine::Object::op_Equality(m_SelectOnLeft, other.m_SelectOnLeft) &&
        SedgeEngine::Object::op_Equality(m_SelectOnRight, other.m_SelectOnRight);
}

StateColors StateColors::get_defaultColors()
{
    // The values follow the field order: normal, highlighted, pressed, focused, disabled,
    // multiplier, fade seconds. Highlighted and focused share one colour, and disabled is the
    // pressed grey at about half alpha (128 / 255).
    return StateColors{FromBytes(255, 255, 255, 255), FromBytes(245, 245, 245, 255), FromBytes(200, 200, 200, 255),
        FromBytes(245, 245, 245, 255), FromBytes(200, 200, 200, 128), 1.0f, 0.1f};
}

bool StateColors::Equals(const StateColors& other) const
{
    // Colours go through the engine's own colour equality, while the multiplier and fade time must
    // match exactly.
    return SameColor(m_Normal, other.m_Normal) && SameColor(m_Highlighted, other.m_Highlighted) &&
        SameColor(m_Pressed, other.m_Pressed) && SameColor(m_Focused, other.m_Focused) &&
        SameColor(m_Disabled, other.m_Disabled) && m_Multiplier == other.m_Multiplier &&
        m_FadeSeconds == other.m_FadeSeconds;
}

bool SpriteState::Equals(const SpriteState& other) const
{
    return SedgeEngine::Object::op_Equality(m_HighlightedSprite, other.m_HighlightedSprite) &&
        SedgeEngine::Object::op_Equality(m_PressedSprite, other.m_PressedSprite) &&
        SedgeEngine::Object::op_Equality(m_FocusedSprite, other.m_FocusedSprite) &&
        SedgeEngine::Object::op_Equality(m_DisabledSprite, other.m_DisabledSprite);
}

StateAnimationTriggers::StateAnimationTriggers()
{
    m_NormalName = sr::Str("Normal");
    m_HighlightedName = sr::Str("Highlighted");
    m_PressedName = sr::Str("Pressed");
    // The default trigger for the focused state is "Selected", unlike the field's name. An
    // animator relying on the defaults needs a trigger with that exact text.
    m_FocusedName = sr::Str("Selected");
    m_DisabledName = sr::Str("Disabled");
}

Selectable::Selectable()
{
    m_Nav = Navigation::get_defaultNavigation();
    m_TransitionKind = StateTransitionKind::Tint;
    m_StateColors = StateColors::get_defaultColors();
    m_StateTriggers = sr::New<StateAnimationTriggers>();
    m_AcceptsInput = true;
    // Input counts as allowed until OnCanvasGroupChanged finds a group that forbids it. That
    // method acts on a change of this flag, so the starting value decides whether its first walk
    // redraws anything.
    m_GroupsAllowInput = true;
    m_GroupScratch = sr::New<List<Component*>>();
}

// --- properties ----------------------------------------------------------------------

void Selectable::set_nav(Navigation value)
{
    // The state is shown again when ChangeValue returns true, so a call that changes nothing
    // starts no new fade or trigger. The other setters follow the same pattern.
    if (PropertySetters::ChangeValue(m_Nav, value))
        ReapplyState();
}

void Selectable::set_transitionKind(StateTransitionKind value)
{
    if (PropertySetters::ChangeValue(m_TransitionKind, value))
        ReapplyState();
}

void Selectable::set_stateColors(StateColors value)
{
    if (PropertySetters::ChangeValue(m_StateColors, value))
        ReapplyState();
}

void Selectable::set_stateSprites(SpriteState value)
{
    if (PropertySetters::ChangeValue(m_StateSprites, value))
        ReapplyState();
}

void Selectable::set_stateTriggers(StateAnimationTriggers* value)
{
    if (PropertySetters::ChangeReference(m_StateTriggers, value))
        ReapplyState();
}

void Selectable::set_stateGraphic(Graphic* value)
{
    if (PropertySetters::ChangeReference(m_StateGraphic, value))
        ReapplyState();
}

void Selectable::set_acceptsInput(bool value)
{
    if (!PropertySetters::ChangeValue(m_AcceptsInput, value))
        return;
    EventSystem* system = EventSystem::get_ActiveInstance();
    // A control that stops accepting input gives up the selection, but just when it is the
    // selected object; a selection held elsewhere stays. This comes before ReapplyState, so the
    // redraw sees whatever the selection change did to the flags.
    if (!value && SedgeEngine::Object::op_Implicit(system) &&
        SedgeEngine::Object::op_Equality(system->get_CurrentSelection(), get_gameObject()))
        system->SetSelection(nullptr);
    ReapplyState();
}

Image* Selectable::get_stateImage()
{
    // The cast gives null for a graphic of another kind, and ShowSprite then does nothing.
    return sr::As<Image>(m_StateGraphic);
}

Behaviour* Selectable::get_stateAnimator()
{
    // The animation module may be absent: then nothing animates.
    sr::Class* animator = sr::FindClass("SedgeEngine", "Animator");
    if (animator == nullptr)
        return nullptr;
    // The component is looked up again on each call, so an animator added or removed at run time
    // is noticed without any cache to refresh.
    return sr::As<Behaviour>(get_gameObject()->GetComponent(sr::TypeObjectOf(animator)));
}

// --- state -----------------------------------------------------------------------------

InteractionState Selectable::CurrentState()
{
    // The order of these tests is the priority of the states. A usable control that is held,
    // focused and under the pointer shows Pressed; after release it shows Focused, and it shows
    // Highlighted once focus has left too. Usability comes first, so a blocked control shows
    // Disabled whatever its flags say.
    if (!IsUsable())
        return InteractionState::Disabled;
    if (m_PointerHeld)
        return InteractionState::Pressed;
    if (m_HasFocus)
        return InteractionState::Focused;
    if (m_PointerInside)
        return InteractionState::Highlighted;
    return InteractionState::Normal;
}

bool Selectable::IsHovered()
{
    if (!IsOperational() || !IsUsable())
        return false;
    // These are the conditions under which CurrentState gives Highlighted, so a focused control
    // does not count as hovered even with the pointer over it.
    return m_PointerInside && !m_PointerHeld && !m_HasFocus;
}

bool Selectable::IsHeld()
{
    if (!IsOperational() || !IsUsable())
        return false;
    return m_PointerHeld;
}

// Picks the colour, sprite and trigger for the state together, then uses the one that the
// transition kind calls for. The caller chooses the state, and nothing here checks it against
// CurrentState.
void Selectable::ApplyState(InteractionState state, bool instant)
{
    // Nothing is drawn on an inactive object. OnEnable applies the state afresh, so changes made
    // while inactive show up then.
    if (!get_gameObject()->get_activeInHierarchy())
        return;
    // These values stand for a state outside the five cases: opaque black, no sprite and an empty
    // trigger name, which FireTrigger ignores.
    Color colour {0, 0, 0, 1};
    Sprite* sprite = nullptr;
    System::String* trigger = sr::Str("");
    switch (state)
    {
    // Normal sets no sprite, so under SpriteChange the null clears the substitute left by an
    // earlier state.
    case InteractionState::Normal:
        colour = m_StateColors.m_Normal;
        trigger = m_StateTriggers->m_NormalName;
        break;
    case InteractionState::Highlighted:
        colour = m_StateColors.m_Highlighted;
        sprite = m_StateSprites.m_HighlightedSprite;
        trigger = m_StateTriggers->m_HighlightedName;
        break;
    case InteractionState::Pressed:
        colour = m_StateColors.m_Pressed;
        sprite = m_StateSprites.m_PressedSprite;
        trigger = m_StateTriggers->m_PressedName;
        break;
    case InteractionState::Focused:
        colour = m_StateColors.m_Focused;
        sprite = m_StateSprites.m_FocusedSprite;
        trigger = m_StateTriggers->m_FocusedName;
        break;
    case InteractionState::Disabled:
        colour = m_StateColors.m_Disabled;
        sprite = m_StateSprites.m_DisabledSprite;
        trigger = m_StateTriggers->m_DisabledName;
        break;
    }
    switch (m_TransitionKind)
    {
    case StateTransitionKind::Tint:
        // The multiplier applies on this path alone; the white tint in ResetVisualState is not
        // scaled.
        TintTo(Color::op_Multiply(colour, m_StateColors.m_Multiplier), instant);
        break;
    case StateTransitionKind::SpriteChange:
        ShowSprite(sprite);
        break;
    case StateTransitionKind::AnimatorTrigger:
        FireTrigger(trigger);
        break;
    case StateTransitionKind::None:
        break;
    }
}

// Clears the pointer and focus flags and removes the visible effect of the current transition
// kind. It calls the drawing helpers directly because ApplyState returns early on an inactive
// object, which this one may already be when OnDisable runs.
void Selectable::ResetVisualState()
{
    System::String* normal = m_StateTriggers->m_NormalName;
    m_PointerInside = false;
    m_PointerHeld = false;
    m_HasFocus = false;
    switch (m_TransitionKind)
    {
    case StateTransitionKind::Tint:
        // White leaves the graphic's own colour unchanged, and the instant flag avoids a fade on a
        // control that is being switched off.
        TintTo(Color{1, 1, 1, 1}, true);
        break;
    case StateTransitionKind::SpriteChange:
        ShowSprite(nullptr);
        break;
    case StateTransitionKind::AnimatorTrigger:
        FireTrigger(normal);
        break;
    case StateTransitionKind::None:
        break;
    }
}

void Selectable::Reevaluate()
{
    // A blocked control ignores pointer and focus events visually, but the handlers have already
    // stored their flags. The right state therefore appears at the next ReapplyState.
    if (IsOperational() && IsUsable())
        ApplyState(CurrentState(), false);
}

void Selectable::ReapplyState()
{
    // Unlike Reevaluate, this has no usability test, because the change that leads here may be the
    // one that makes the control Disabled, and that has to be drawn.
    ApplyState(CurrentState(), false);
}

void Selectable::TintTo(Color colour, bool instant)
{
    // An instant change is a fade of zero seconds, so both cases take the same path. Without a
    // state graphic there is nothing to tint.
    if (SedgeEngine::Object::op_Implicit(m_StateGraphic))
        m_StateGraphic->FadeTintTo(colour, instant ? 0.0f : m_StateColors.m_FadeSeconds, true, true);
}

void Selectable::ShowSprite(Sprite* sprite)
{
    Image* image = get_stateImage();
    if (SedgeEngine::Object::op_Implicit(image))
        image->set_substituteSprite(sprite);
}

void Selectable::FireTrigger(System::String* name)
{
    if (m_TransitionKind != StateTransitionKind::AnimatorTrigger)
        return;
    Behaviour* animator = get_stateAnimator();
    if (!SedgeEngine::Object::op_Implicit(animator) || !animator->get_isActiveAndEnabled())
        return;
    // The value comes back boxed, so a missing member or a failed call can give null, which is
    // tested before unboxing. An empty trigger name also ends here, before the resets, and leaves
    // the animator's triggers as they were.
    System::Object* bound = CallByName(animator, "get_hasBoundPlayables", nullptr, 0);
    if (bound == nullptr || !sr::Unbox<bool>(bound) || name == nullptr || name->get_Length() == 0)
        return;
    // Animator triggers stay set until a transition consumes them. Clearing all five first keeps
    // one left from an earlier state from firing after the new one, so the resets must come before
    // the set.
    for (System::String* each : {m_StateTriggers->m_NormalName, m_StateTriggers->m_HighlightedName,
             m_StateTriggers->m_PressedName, m_StateTriggers->m_FocusedName, m_StateTriggers->m_DisabledName})
    {
        // A string is an object, so its pointer goes into the argument array directly, without
        // boxing.
        void* args[] = {each};
        CallByName(animator, "ResetTriggerString", args, 1);
    }
    void* args[] = {name};
    CallByName(animator, "SetTriggerString", args, 1);
}

// --- navigation ------------------------------------------------------------------------

namespace
{
// A point on the rect's edge (a corner on a diagonal) toward `d`, in local space.
Vector3 EdgePointToward(RectTransform* rect, Vector2 d)
{
    if (rect == nullptr)
        return Vector3{0, 0, 0};
    if (d.x != 0 || d.y != 0)
    {
        // Dividing by the larger component stretches the direction until it meets a square of
        // half-width 1. For (0.6, 0.8) the result is (0.75, 1); on a 100 by 40 rect that gives an
        // offset of (37.5, 20) from the centre, on the top edge. A zero direction skips this and
        // yields the centre.
        const float m = std::max(std::fabs(d.x), std::fabs(d.y));
        d = Vector2{d.x / m, d.y / m};
    }
    const Rect r = rect->get_rect();
    const Vector2 p = r.get_center() + Vector2::Scale(r.get_size(), d * 0.5f);
    return Vector3{p.x, p.y, 0};
}
}  // namespace

// Searches the registry for the best usable control ahead of this one in a world-space direction,
// starting from the edge of its own rect. Returns null when nothing lies ahead.
Selectable* Selectable::FindByDirection(Vector3 direction)
{
    const Vector3 dir = Vector3::Normalize(direction);
    Transform* own = get_transform();
    // The edge point is worked out in the control's local space, so the world direction is first
    // turned back by the control's rotation. TransformPoint then brings the point into world
    // space.
    const Vector3 localDir = Quaternion::Inverse(own->get_rotation()) * dir;
    const Vector3 origin = own->TransformPoint(EdgePointToward(sr::As<RectTransform>(own), Vector2{localDir.x, localDir.y}));
    // Entries of disabled controls stay in the registry until a purge, so without this the loop
    // could pick one of them.
    if (s_RegistryDirty)
        PurgeRegistry();
    Selectable* best = nullptr;
    float bestScore = -INFINITY;
    for (int32_t i = 0; i < s_RegistryCount; ++i)
    {
        Selectable* candidate = (*s_Registry)[i];
        // A candidate with navigation None cannot be reached by the search. One in ExplicitTargets
        // mode still can, because that mode limits where it leads and not who finds it.
        if (candidate == this || !candidate->IsUsable() || candidate->m_Nav.m_NavMode == NavigationMode::None)
            continue;
        Transform* t = candidate->get_transform();
        RectTransform* rect = sr::As<RectTransform>(t);
        // Candidates are measured to the centre of their rect, which differs from the transform's
        // position when the pivot is off centre. Without a rect the position itself is used.
        const Vector2 centre = rect != nullptr ? rect->get_rect().get_center() : Vector2{0, 0};
        const Vector3 v = t->TransformPoint(Vector3{centre.x, centre.y, 0}) - origin;
        const float d = Vector3::Dot(dir, v);
        // Drops candidates behind or exactly sideways. It also drops one whose centre lies on the
        // origin, where the division below would be by zero.
        if (d <= 0)
            continue;
        // This equals the cosine of the angle divided by the distance, so near and well-aligned
        // candidates win. Looking along x, an offset of (100, 0) scores 100 / 10000 = 0.01, while
        // (100, 100) scores 100 / 20000 = 0.005. On a tie the earlier registry entry stays.
        const float score = d / v.get_sqrMagnitude();
        if (score > bestScore)
        {
            best = candidate;
            bestScore = score;
        }
    }
    return best;
}

namespace
{
// Picks the neighbour for one direction by the navigation mode: the stored target, a search, or
// none. An explicit target is returned as it is, null included, with no fallback to the search.
Selectable* Neighbour(Selectable* self, Selectable* explicitTarget, int32_t bit, Vector3 worldDirection)
{
    const NavigationMode mode = self->m_Nav.m_NavMode;
    if (mode == NavigationMode::ExplicitTargets)
        return explicitTarget;
    // The bit is 1 for left and right and 2 for up and down. In UpDown mode (2) a left move gives
    // 2 & 1 = 0 and so no neighbour, while AllDirections (3) passes both tests.
    if ((int32_t(mode) & bit) != 0)
        return self->FindByDirection(self->get_transform()->get_rotation() * worldDirection);
    return nullptr;
}
}  // namespace

Selectable* Selectable::NeighbourLeft() { return Neighbour(this, m_Nav.m_SelectOnLeft, 1, Vector3{-1, 0, 0}); }
Selectable* Selectable::NeighbourRight() { return Neighbour(this, m_Nav.m_SelectOnRight, 1, Vector3{1, 0, 0}); }
Selectable* Selectable::NeighbourUp() { return Neighbour(this, m_Nav.m_SelectOnUp, 2, Vector3{0, 1, 0}); }
Selectable* Selectable::NeighbourDown() { return Neighbour(this, m_Nav.m_SelectOnDown, 2, Vector3{0, -1, 0}); }

void Selectable::MoveSelectionTo(EventSystems::AxisEventRecord* record, Selectable* target)
{
    // Without a usable target object the record is left untouched, so the selection stays where it
    // was.
    if (SedgeEngine::Object::op_Implicit(target) && target->IsOperational())
        record->set_Selection(target->get_gameObject());
}

void Selectable::ReceiveMove(EventSystems::AxisEventRecord* record)
{
    switch (record->m_MoveHeading)
    {
    case AxisDirection::Left:
        MoveSelectionTo(record, NeighbourLeft());
        break;
    case AxisDirection::Up:
        MoveSelectionTo(record, NeighbourUp());
        break;
    case AxisDirection::Right:
        MoveSelectionTo(record, NeighbourRight());
        break;
    case AxisDirection::Down:
        MoveSelectionTo(record, NeighbourDown());
        break;
    case AxisDirection::None:
        break;
    }
}

void Selectable::Focus()
{
    EventSystem* system = EventSystem::get_ActiveInstance();
    // A selection change already in progress is not interrupted by a second one, so a call made
    // during it has no effect.
    if (SedgeEngine::Object::op_Implicit(system) && !system->get_IsSelecting())
        system->SetSelection(get_gameObject());
}

// --- pointer and selection -------------------------------------------------------------

void Selectable::ReceivePointerDown(EventSystems::PointerEventRecord* record)
{
    if (record->buttonKind != EventSystems::PointerButton::Left)
        return;
    EventSystem* system = EventSystem::get_ActiveInstance();
    // The press moves the selection here only if the control is usable and takes part in
    // navigation. With mode None it can still be pressed but does not take the selection.
    if (IsUsable() && m_Nav.m_NavMode != NavigationMode::None && SedgeEngine::Object::op_Implicit(system))
        system->SetSelection(get_gameObject(), record);
    // The flag is set even on a blocked control. CurrentState tests usability first, so Pressed is
    // not shown until input is allowed again.
    m_PointerHeld = true;
    Reevaluate();
}

void Selectable::ReceivePointerUp(EventSystems::PointerEventRecord* record)
{
    if (record->buttonKind != EventSystems::PointerButton::Left)
        return;
    m_PointerHeld = false;
    Reevaluate();
}

void Selectable::ReceivePointerEnter(EventSystems::PointerEventRecord*)
{
    m_PointerInside = true;
    Reevaluate();
}

void Selectable::ReceivePointerExit(EventSystems::PointerEventRecord*)
{
    // The held flag stays set, so dragging off a pressed control keeps it Pressed until the button
    // is released.
    m_PointerInside = false;
    Reevaluate();
}

void Selectable::ReceiveSelect(EventSystems::EventRecordBase*)
{
    m_HasFocus = true;
    Reevaluate();
}

void Selectable::ReceiveDeselect(EventSystems::EventRecordBase*)
{
    m_HasFocus = false;
    Reevaluate();
}

// --- registry ---------------------------------------------------------------------------

void Selectable::PurgeRegistry()
{
    // Each removed entry is replaced by the last one, so the order is not kept. Going backwards
    // means the moved entry has already been checked. With A, B, C and B pending, C is kept, then
    // B's slot takes C and the last slot is cleared, leaving A, C.
    for (int32_t i = s_RegistryCount - 1; i >= 0; --i)
    {
        Selectable* entry = (*s_Registry)[i];
        if (!SedgeEngine::Object::op_Implicit(entry) || entry->m_PendingRemoval)
        {
            --s_RegistryCount;
            (*s_Registry)[i] = (*s_Registry)[s_RegistryCount];
            (*s_Registry)[s_RegistryCount] = nullptr;
        }
    }
    s_RegistryDirty = false;
}

void Selectable::Enlist()
{
    if (s_Registry == nullptr)
        s_Registry = sr::Array<Selectable*>::New(10);
    // The purge must run before the pending flag is cleared. A control disabled and enabled again
    // may still have its old slot; the purge drops it while the flag is set, and the append below
    // then leaves it listed once. Clearing the flag first would list it twice.
    if (s_RegistryDirty)
        PurgeRegistry();
    m_PendingRemoval = false;
    // A full array is replaced by one twice as long, so the capacity goes 10, 20, 40, and the
    // append always has a free slot.
    if (s_RegistryCount == s_Registry->get_Length())
    {
        auto* grown = sr::Array<Selectable*>::New(s_Registry->get_Length() * 2);
        std::copy(s_Registry->data(), s_Registry->data() + s_RegistryCount, grown->data());
        s_Registry = grown;
    }
    (*s_Registry)[s_RegistryCount++] = this;
}

sr::Array<Selectable*>* Selectable::get_allSelectablesArray()
{
    // The purge runs whatever the dirty flag says, so entries that fail the engine's object test
    // are dropped even if nothing marked the registry.
    if (s_Registry != nullptr)
        PurgeRegistry();
    // The caller gets a new array and can change it without touching the registry. Before any
    // control was enabled the count is 0 and the array is empty.
    auto* all = sr::Array<Selectable*>::New(s_RegistryCount);
    for (int32_t i = 0; i < s_RegistryCount; ++i)
        (*all)[i] = (*s_Registry)[i];
    return all;
}

List<Selectable*>* Selectable::get_allSelectablesList()
{
    sr::Array<Selectable*>* all = get_allSelectablesArray();
    auto* list = sr::New<List<Selectable*>>(all->get_Length());
    for (int32_t i = 0; i < all->get_Length(); ++i)
        list->Add((*all)[i]);
    return list;
}

int32_t Selectable::CopyAllInto(sr::Array<Selectable*>* array)
{
    if (array == nullptr)
        sr::Raise<System::ArgumentNullException>("array");
    if (s_Registry != nullptr)
        PurgeRegistry();
    // A short array receives the first entries that fit. In a longer one the slots past the
    // returned count keep their old contents, so callers should read just that many.
    const int32_t count = std::min(array->get_Length(), s_RegistryCount);
    for (int32_t i = 0; i < count; ++i)
        (*array)[i] = (*s_Registry)[i];
    return count;
}

// --- lifecycle -------------------------------------------------------------------------

void Selectable::Awake()
{
    // A graphic assigned beforehand is kept; otherwise the one on the same object is used, and the
    // field stays null if there is none.
    if (!SedgeEngine::Object::op_Implicit(m_StateGraphic))
        m_StateGraphic = sr::As<Graphic>(get_gameObject()->GetComponent(sr::TypeObjectOf(sr::ClassOf<Graphic>())));
}

void Selectable::OnEnable()
{
    UIComponentBase::OnEnable();
    // Enlisting clears the pending mark left by OnDisable. The state is then applied instantly, so
    // the control appears in its proper look without fading from the reset one.
    Enlist();
    m_PointerHeld = false;
    ApplyState(CurrentState(), true);
}

void Selectable::OnDisable()
{
    // The entry is marked and not removed, so disabling needs no search through the array. The
    // dirty flag makes the next search or enable purge it.
    m_PendingRemoval = true;
    s_RegistryDirty = true;
    ResetVisualState();
    UIComponentBase::OnDisable();
}

void Selectable::OnTransformParentChanged()
{
    UIComponentBase::OnTransformParentChanged();
    // A new parent can bring other canvas groups above the control, so permission is worked out
    // again.
    OnCanvasGroupChanged();
}

// Walks from this object up through its parents to decide whether the canvas groups allow input,
// and redraws only if the answer changed. One group that is not interactable is enough to forbid
// it.
void Selectable::OnCanvasGroupChanged()
{
    bool allow = true;
    System::Type* groupType = sr::TypeObjectOf(sr::ClassOf<CanvasGroup>());
    for (Transform* t = get_transform(); SedgeEngine::Object::op_Implicit(t); t = t->GetParent())
    {
        m_GroupScratch->Clear();
        t->GetComponents(groupType, m_GroupScratch);
        bool stop = false;
        for (int32_t i = 0; i < m_GroupScratch->get_Count(); ++i)
        {
            auto* group = static_cast<CanvasGroup*>(m_GroupScratch->get_Item(i));
            if (!group->get_interactable())
            {
                allow = false;
                stop = true;
            }
            // Such a group ends the walk after its own level. If a parent ignores its parent
            // groups and is interactable, a blocking group on the grandparent has no effect and
            // input stays allowed.
            if (group->get_ignoreParentGroups())
                stop = true;
        }
        if (stop)
            break;
    }
    // The list is reused between walks, and emptying it keeps it from holding references to the
    // groups in the meantime.
    m_GroupScratch->Clear();
    if (allow != m_GroupsAllowInput)
    {
        m_GroupsAllowInput = allow;
        ReapplyState();
    }
}

void PostValueMarker(const char* what, SedgeEngine::Object* context)
{
    UISystemProfilerApi::AddMarker(sr::Str(what), context);
}

// --- declarations ----------------------------------------------------------------------

sr::Class* Navigation::CreateScriptClass()
{
    using N = Navigation;
    return sr::DefineValueType<N>(sr::GetOrCreateImage(kUIAssembly), "SedgeEngine.UI", "Navigation")
        .Flags(sr::kClassSerializable)
        .Field("m_NavMode", &N::m_NavMode, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_SelectOnUp", &N::m_SelectOnUp, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_SelectOnDown", &N::m_SelectOnDown, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_SelectOnLeft", &N::m_SelectOnLeft, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_SelectOnRight", &N::m_SelectOnRight, sr::kFieldPrivate).Attribute<SerializeField>()
        .Method<&N::get_mode>("get_mode")
        .Method<&N::set_mode>("set_mode", {"value"})
        .Method<&N::get_defaultNavigation>("get_defaultNavigation");
}

sr::Class* StateColors::CreateScriptClass()
{
    using S = StateColors;
    using Former = Serialization::FormerlySerializedAsAttribute;
    // A former name lets data saved under it load into the field given here. The name
    // m_HighlightedColor leads to the focused colour and not to the highlighted one, so these
    // names must not be matched up by similarity.
    return sr::DefineValueType<S>(sr::GetOrCreateImage(kUIAssembly), "SedgeEngine.UI", "StateColors")
        .Flags(sr::kClassSerializable)
        .Field("m_Normal", &S::m_Normal, sr::kFieldPrivate).Attribute<SerializeField>().Attribute<Former>("normalColor")
        .Field("m_Highlighted", &S::m_Highlighted, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("highlightedColor")
        .Field("m_Pressed", &S::m_Pressed, sr::kFieldPrivate).Attribute<SerializeField>().Attribute<Former>("pressedColor")
        .Field("m_Focused", &S::m_Focused, sr::kFieldPrivate).Attribute<SerializeField>().Attribute<Former>("m_HighlightedColor")
        .Field("m_Disabled", &S::m_Disabled, sr::kFieldPrivate).Attribute<SerializeField>().Attribute<Former>("disabledColor")
        .Field("m_Multiplier", &S::m_Multiplier, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_FadeSeconds", &S::m_FadeSeconds, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("fadeDuration")
        .Method<&S::get_defaultColors>("get_defaultColors");
}

sr::Class* SpriteState::CreateScriptClass()
{
    using S = SpriteState;
    using Former = Serialization::FormerlySerializedAsAttribute;
    return sr::DefineValueType<S>(sr::GetOrCreateImage(kUIAssembly), "SedgeEngine.UI", "SpriteState")
        .Flags(sr::kClassSerializable)
        .Field("m_HighlightedSprite", &S::m_HighlightedSprite, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_PressedSprite", &S::m_PressedSprite, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_FocusedSprite", &S::m_FocusedSprite, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("m_HighlightedSprite")
        .Field("m_DisabledSprite", &S::m_DisabledSprite, sr::kFieldPrivate).Attribute<SerializeField>();
}

void RegisterSelectable(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    using Former = Serialization::FormerlySerializedAsAttribute;
    // The enum members are listed by hand, so a value added to the C++ enum has to be added here
    // too before scripts can see its name.
    sr::DefineEnum<InteractionState>(image, ns, "InteractionState")
        .EnumValue("Normal", InteractionState::Normal)
        .EnumValue("Highlighted", InteractionState::Highlighted)
        .EnumValue("Pressed", InteractionState::Pressed)
        .EnumValue("Focused", InteractionState::Focused)
        .EnumValue("Disabled", InteractionState::Disabled);
    sr::DefineEnum<StateTransitionKind>(image, ns, "StateTransitionKind")
        .EnumValue("None", StateTransitionKind::None)
        .EnumValue("Tint", StateTransitionKind::Tint)
        .EnumValue("SpriteChange", StateTransitionKind::SpriteChange)
        .EnumValue("AnimatorTrigger", StateTransitionKind::AnimatorTrigger);
    sr::DefineEnum<NavigationMode>(image, ns, "NavigationMode")
        .EnumValue("None", NavigationMode::None)
        .EnumValue("LeftRight", NavigationMode::LeftRight)
        .EnumValue("UpDown", NavigationMode::UpDown)
        .EnumValue("AllDirections", NavigationMode::AllDirections)
        .EnumValue("ExplicitTargets", NavigationMode::ExplicitTargets);
    // These value types describe themselves in CreateScriptClass, so just their classes are
    // requested here, ahead of the Selectable fields that use them.
    sr::ClassOf<Navigation>();
    sr::ClassOf<StateColors>();
    sr::ClassOf<SpriteState>();
    using T = StateAnimationTriggers;
    sr::DefineClass<T, System::Object>(image, ns, "StateAnimationTriggers")
        .Flags(sr::kClassSerializable)
        .Field("m_NormalName", &T::m_NormalName, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("normalTrigger")
        .Field("m_HighlightedName", &T::m_HighlightedName, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("highlightedTrigger")
        .Field("m_PressedName", &T::m_PressedName, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("pressedTrigger")
        .Field("m_FocusedName", &T::m_FocusedName, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("m_HighlightedTrigger")
        .Field("m_DisabledName", &T::m_DisabledName, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("disabledTrigger");
    using S = Selectable;
    // Settings carry SerializeField and are saved; the permission, pointer, focus and registry
    // fields are declared without it because they are run-time state. The interface list repeats
    // the base list of the struct and must change with it.
    sr::DefineClass<S, EventSystems::UIComponentBase>(image, ns, "Selectable")
        .Interface<EventSystems::IMoveReceiver>()
        .Interface<EventSystems::IPointerDownReceiver>()
        .Interface<EventSystems::IPointerUpReceiver>()
        .Interface<EventSystems::IPointerEnterReceiver>()
        .Interface<EventSystems::IPointerExitReceiver>()
        .Interface<EventSystems::ISelectReceiver>()
        .Interface<EventSystems::IDeselectReceiver>()
        .Field("m_Nav", &S::m_Nav, sr::kFieldPrivate).Attribute<SerializeField>().Attribute<Former>("navigation")
        .Field("m_TransitionKind", &S::m_TransitionKind, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("transition")
        .Field("m_StateColors", &S::m_StateColors, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("colors")
        .Field("m_StateSprites", &S::m_StateSprites, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("spriteState")
        .Field("m_StateTriggers", &S::m_StateTriggers, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("animationTriggers")
        .Field("m_AcceptsInput", &S::m_AcceptsInput, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<TooltipAttribute>("Can the Selectable be interacted with?")
        .Field("m_StateGraphic", &S::m_StateGraphic, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("highlightGraphic").Attribute<Former>("m_HighlightGraphic")
        .Field("m_GroupsAllowInput", &S::m_GroupsAllowInput, sr::kFieldPrivate)
        .Field("m_PendingRemoval", &S::m_PendingRemoval, sr::kFieldPrivate)
        .Field("m_PointerInside", &S::m_PointerInside, sr::kFieldPrivate)
        .Field("m_PointerHeld", &S::m_PointerHeld, sr::kFieldPrivate)
        .Field("m_HasFocus", &S::m_HasFocus, sr::kFieldPrivate)
        .Field("m_GroupScratch", &S::m_GroupScratch, sr::kFieldPrivate)
        .StaticField("s_Registry", &S::s_Registry, sr::kFieldPrivate)
        .StaticField("s_RegistryCount", &S::s_RegistryCount, sr::kFieldPrivate)
        .StaticField("s_RegistryDirty", &S::s_RegistryDirty, sr::kFieldPrivate)
        .Method<&S::get_acceptsInput>("get_acceptsInput")
        .Method<&S::set_acceptsInput>("set_acceptsInput", {"value"})
        .Method<&S::Focus>("Focus")
        .Method<&S::get_allSelectablesArray>("get_allSelectablesArray")
        .Method<&S::get_LiveCount>("get_LiveCount");
}
}  // namespace SedgeEngine::UI
