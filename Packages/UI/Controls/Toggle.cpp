/*
 * Keeps a toggle's state, its check graphic, its group and its listeners in step. Clicks, submits
 * and the setters end in Assign, which settles the state with the group, then fades the graphic
 * and last raises the event. JoinGroup puts the toggle in the group's member list on enable and
 * takes it out on disable; the toggle must be in that list before OnMemberSwitchedOn accepts it.
 * The group switches members off through their own Assign, so control passes back and forth
 * between the two classes.
 */
#include "Packages/UI/Controls/Toggle.h"

#include "ScriptAPI/CoreModule/Attributes.h"

namespace SedgeEngine::UI
{
Toggle::Toggle()
{
    m_Effect = ToggleEffect::AlphaFade;
    m_ValueChangedEvent = sr::New<ToggleChangedEvent>();
}

void Toggle::set_ownerGroup(ToggleGroup* value)
{
    JoinGroup(value, true);
    ShowEffect(true);
}

void Toggle::ReceiveClick(EventSystems::PointerEventRecord* record)
{
    if (record->buttonKind == EventSystems::PointerButton::Left)
        Flip();
}

void Toggle::ReceiveSubmit(EventSystems::EventRecordBase*)
{
    Flip();
}

void Toggle::Flip()
{
    // These tests guard user input; set_switchedOn and SetWithoutNotify go straight to Assign and
    // skip them.
    if (IsOperational() && IsUsable())
        Assign(!m_On, true);
}

void Toggle::Assign(bool value, bool notify)
{
    // An unchanged value stops here, with no fade and no event. This also ends the recursion
    // between Assign and OnMemberSwitchedOn.
    if (m_On == value)
        return;
    // Stored before the group is asked, so AnyOn below does not count a toggle that is being
    // switched off.
    m_On = value;
    if (SedgeEngine::Object::op_Implicit(m_OwnerGroup) && IsOperational())
    {
        // Switching the last member of a group that needs one off turns it straight back on.
        if (m_On || (!m_OwnerGroup->AnyOn() && !m_OwnerGroup->m_AllowNoneOn))
        {
            m_On = true;
            // In a group that needs one, with A on and B off, A.Assign(false) finds no member on
            // and sets A back to true. Switching B on instead leads to A.Assign(false) from here,
            // which stands because AnyOn then finds B.
            m_OwnerGroup->OnMemberSwitchedOn(this, notify);
        }
    }
    ShowEffect(m_Effect == ToggleEffect::Snap);
    if (notify)
    {
        PostValueMarker("Toggle.value", this);
        // Passes m_On rather than value, since the group branch may have turned the toggle back
        // on.
        m_ValueChangedEvent->Invoke(m_On);
    }
}

void Toggle::ShowEffect(bool instant)
{
    if (SedgeEngine::Object::op_Implicit(m_CheckGraphic))
        m_CheckGraphic->FadeAlphaTo(m_On ? 1.0f : 0.0f, instant ? 0.0f : 0.1f, true);
}

// With store false only the member list changes and m_OwnerGroup is kept. That lets OnDisable
// leave by passing null and OnEnable rejoin the same group.
void Toggle::JoinGroup(ToggleGroup* group, bool store)
{
    // The old group is reached through m_OwnerGroup, so this has to run before the field is
    // overwritten.
    if (SedgeEngine::Object::op_Implicit(m_OwnerGroup))
        m_OwnerGroup->Delist(this);
    if (store)
        m_OwnerGroup = group;
    if (SedgeEngine::Object::op_Implicit(group) && IsOperational())
        group->Enlist(this);
    // Must follow Enlist, because OnMemberSwitchedOn raises for a toggle that is not a member. A
    // toggle that joins while on switches the other members off.
    if (SedgeEngine::Object::op_Implicit(group) && m_On && IsOperational())
        group->OnMemberSwitchedOn(this, true);
}

void Toggle::OnEnable()
{
    Selectable::OnEnable();
    JoinGroup(m_OwnerGroup, false);
    ShowEffect(true);
}

void Toggle::OnDisable()
{
    JoinGroup(nullptr, false);
    Selectable::OnDisable();
}

void Toggle::OnDestroy()
{
    if (SedgeEngine::Object::op_Implicit(m_OwnerGroup))
        m_OwnerGroup->RepairState();
    Selectable::OnDestroy();
}

void Toggle::OnDidApplyAnimationProperties()
{
    if (SedgeEngine::Object::op_Implicit(m_CheckGraphic))
    {
        // An animation can write m_On directly, past Assign. The graphic's alpha still tells which
        // state was last shown.
        const bool visible = !Mathf::Approximately(m_CheckGraphic->get_canvasRenderer()->GetColor().a, 0.0f);
        if (m_On != visible)
        {
            // Going back to the shown state makes Assign see a change and run the group, fade and
            // event steps. If m_On was animated to true while alpha is 0, visible is false, m_On
            // becomes false and Assign(true, true) follows.
            m_On = visible;
            Assign(!visible, true);
        }
    }
    Selectable::OnDidApplyAnimationProperties();
}

// --- group ----------------------------------------------------------------------------

ToggleGroup::ToggleGroup()
{
    m_Members = sr::New<List<Toggle*>>();
}

void ToggleGroup::Enlist(Toggle* toggle)
{
    if (!m_Members->Contains(toggle))
        m_Members->Add(toggle);
}

void ToggleGroup::Delist(Toggle* toggle)
{
    m_Members->Remove(toggle);
}

void ToggleGroup::CheckMember(Toggle* toggle)
{
    if (toggle == nullptr || !m_Members->Contains(toggle))
        sr::Raise<System::ArgumentException>(("Toggle " + sr::ToUtf8(sr::Ref<Toggle>(toggle)->get_name()) +
            " is not part of ToggleGroup " + sr::ToUtf8(get_name())).c_str());
}

void ToggleGroup::OnMemberSwitchedOn(Toggle* toggle, bool notify)
{
    CheckMember(toggle);
    for (int32_t i = 0; i < m_Members->get_Count(); ++i)
    {
        // Members that are already off return early from Assign and raise no event.
        Toggle* other = m_Members->get_Item(i);
        if (other != toggle)
            other->Assign(false, notify);
    }
}

bool ToggleGroup::AnyOn()
{
    if (s_IsOn == nullptr)
        s_IsOn = System::Predicate<Toggle*>::FromLambda([](Toggle* t) { return t->m_On; });
    // Find gives null when no member matches, which converts to false.
    return SedgeEngine::Object::op_Implicit(m_Members->Find(s_IsOn));
}

List<Toggle*>* ToggleGroup::OnMembers()
{
    auto* on = sr::New<List<Toggle*>>();
    for (int32_t i = 0; i < m_Members->get_Count(); ++i)
        if (m_Members->get_Item(i)->m_On)
            on->Add(m_Members->get_Item(i));
    return on;
}

void ToggleGroup::SwitchAllOff(bool notify)
{
    const bool allowed = m_AllowNoneOn;
    // Without this, Assign would turn the last member back on in a group that needs one. The
    // group's own setting is put back after the loop.
    m_AllowNoneOn = true;
    for (int32_t i = 0; i < m_Members->get_Count(); ++i)
        m_Members->get_Item(i)->Assign(false, notify);
    m_AllowNoneOn = allowed;
}

void ToggleGroup::RepairState()
{
    if (m_AllowNoneOn || AnyOn() || m_Members->get_Count() == 0)
        return;
    Toggle* first = m_Members->get_Item(0);
    first->Assign(true, true);
    // Assign skips the group step when the toggle is not operational, so the others are told here.
    // If it did run, they are already off and this changes nothing.
    OnMemberSwitchedOn(first, true);
}

void ToggleGroup::Start()
{
    RepairState();
    UIComponentBase::Start();
}

void RegisterToggle(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineEnum<ToggleEffect>(image, ns, "ToggleEffect")
        .EnumValue("Snap", ToggleEffect::Snap)
        .EnumValue("AlphaFade", ToggleEffect::AlphaFade);
    sr::DefineClass<ToggleChangedEvent, Events::SedgeEvent<bool>>(image, ns, "ToggleChangedEvent");
    sr::DefineClass<ToggleGroup, EventSystems::UIComponentBase>(image, ns, "ToggleGroup")
        .Field("m_AllowNoneOn", &ToggleGroup::m_AllowNoneOn, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Members", &ToggleGroup::m_Members, sr::kFieldPrivate)
        .StaticField("s_IsOn", &ToggleGroup::s_IsOn, sr::kFieldPrivate)
        .Method<&ToggleGroup::get_allowNoneOn>("get_allowNoneOn")
        .Method<&ToggleGroup::set_allowNoneOn>("set_allowNoneOn", {"value"})
        .Method<&ToggleGroup::AnyOn>("AnyOn")
        .Method<&ToggleGroup::SwitchAllOff>("SwitchAllOff", {"notify"});
    using T = Toggle;
    // Each Attribute call applies to the field named just before it, so the tooltip belongs to
    // m_On.
    sr::DefineClass<T, Selectable>(image, ns, "Toggle")
        .Interface<EventSystems::IClickReceiver>()
        .Interface<EventSystems::ISubmitReceiver>()
        .Interface<IRebuildTarget>()
        .Field("m_Effect", &T::m_Effect, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_CheckGraphic", &T::m_CheckGraphic, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_OwnerGroup", &T::m_OwnerGroup, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ValueChangedEvent", &T::m_ValueChangedEvent, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_On", &T::m_On, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<TooltipAttribute>("Is the toggle currently on or off?")
        .Method<&T::get_switchedOn>("get_switchedOn")
        .Method<&T::set_switchedOn>("set_switchedOn", {"value"})
        .Method<&T::SetWithoutNotify>("SetWithoutNotify", {"value"});
}
}  // namespace SedgeEngine::UI
