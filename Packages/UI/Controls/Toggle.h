/*
 * Links toggles and groups in both directions: a toggle points to its group through m_OwnerGroup,
 * and the group lists its toggles in m_Members. The list holds a toggle only between OnEnable and
 * OnDisable, so m_OwnerGroup can be set on a toggle that is not listed. State changes made through
 * the setters differ only in the notify flag they hand to Assign.
 */
#pragma once
// A selectable with an on/off state shown by fading a check graphic, and the
// group that keeps at most one (by default exactly one) member on.
#include "Packages/UI/Controls/Selectable.h"

namespace SedgeEngine::UI
{
struct ToggleGroup;

enum class ToggleEffect : int32_t
{
    // Snap changes the graphic's alpha at once; AlphaFade takes 0.1 seconds.
    Snap = 0,
    AlphaFade = 1,
};

// Adds nothing to the bool event but a type of its own, which RegisterToggle registers by name.
struct ToggleChangedEvent : Events::SedgeEvent<bool>
{
};

struct Toggle : Selectable, EventSystems::IClickReceiver, EventSystems::ISubmitReceiver, IRebuildTarget
{
    ToggleEffect m_Effect;
    Graphic* m_CheckGraphic;
    ToggleGroup* m_OwnerGroup;
    ToggleChangedEvent* m_ValueChangedEvent;
    bool m_On;

    Toggle();
    ToggleEffect get_effect() { return m_Effect; }
    void set_effect(ToggleEffect value) { m_Effect = value; }
    Graphic* get_checkGraphic() { return m_CheckGraphic; }
    void set_checkGraphic(Graphic* value) { m_CheckGraphic = value; }
    ToggleChangedEvent* get_onValueChanged() { return m_ValueChangedEvent; }
    void set_onValueChanged(ToggleChangedEvent* value) { m_ValueChangedEvent = value; }
    bool get_switchedOn() { return m_On; }
    void set_switchedOn(bool value) { Assign(value, true); }
    void SetWithoutNotify(bool value) { Assign(value, false); }
    ToggleGroup* get_ownerGroup() { return m_OwnerGroup; }
    void set_ownerGroup(ToggleGroup* value);

    void ReceiveClick(EventSystems::PointerEventRecord* record) override;
    void ReceiveSubmit(EventSystems::EventRecordBase* record) override;
    void Flip();
    // The toggle's one setter.
    void Assign(bool value, bool notify);

    // The rebuild hooks are empty because a toggle changes its look through ShowEffect, not in
    // rebuild stages.
    void PerformRebuild(RebuildStage) override {}
    Transform* get_targetTransform() override { return get_transform(); }
    void OnLayoutStagesDone() override {}
    void OnGraphicStagesDone() override {}
    bool HasBeenDestroyed() override { return UIComponentBase::HasBeenDestroyed(); }

    void OnEnable() override;
    void Start() override { ShowEffect(m_Effect == ToggleEffect::Snap); }
    void OnDisable() override;
    void OnDestroy() override;
    void OnDidApplyAnimationProperties() override;

private:
    void ShowEffect(bool instant);
    void JoinGroup(ToggleGroup* group, bool store);
};

struct ToggleGroup : EventSystems::UIComponentBase
{
    // While false, Assign refuses to leave the group with no member on. The setter only stores the
    // flag, so a new value counts from the next Assign or RepairState.
    bool m_AllowNoneOn;
    List<Toggle*>* m_Members;

    // One predicate serves all groups, as it reads nothing but the toggle it is given. The first
    // AnyOn call creates it.
    static inline System::Predicate<Toggle*>* s_IsOn;

    ToggleGroup();
    bool get_allowNoneOn() { return m_AllowNoneOn; }
    void set_allowNoneOn(bool value) { m_AllowNoneOn = value; }
    void Enlist(Toggle* toggle);
    void Delist(Toggle* toggle);
    // The toggle must already be enlisted, or CheckMember raises an ArgumentException.
    void OnMemberSwitchedOn(Toggle* toggle, bool notify);
    bool AnyOn();
    // The members that are on, in member order.
    List<Toggle*>* OnMembers();
    void SwitchAllOff(bool notify);
    void RepairState();
    void Start() override;

private:
    void CheckMember(Toggle* toggle);
};

void RegisterToggle(sr::Image* image);
}  // namespace SedgeEngine::UI
