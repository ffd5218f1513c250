#pragma once
// CanvasGroup: fades and gates a whole sub-tree of UI. Its alpha multiplies
// into the inherited alpha of every canvas element below it; its switches are
// read by the script-side UI framework. Every change of its effect tells its
// game object and all descendants with "OnCanvasGroupChanged".
#include "Runtime/BaseClasses/Behaviour.h"

struct MessageIdentifier;
class Transform;

namespace UI
{
extern MessageIdentifier kOnCanvasGroupChanged;

class CanvasGroup : public Behaviour
{
    DECLARE_OBJECT_CLASS(CanvasGroup, Behaviour)
public:
    CanvasGroup(MemLabelId label, ObjectCreationMode mode);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void JoinUpdateManagers() override { NotifyChanged(); }
    void LeaveUpdateManagers() override { NotifyChanged(); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    float GetAlpha() const { return m_Alpha; }
    void SetAlpha(float alpha);
    bool GetInteractable() const { return m_Interactable; }
    bool GetBlocksRaycasts() const { return m_BlocksRaycasts; }
    bool GetIgnoreParentGroups() const { return m_IgnoreParentGroups; }

    void NotifyChanged();

    float m_Alpha = 1.0f;
    bool m_Interactable = true;
    bool m_BlocksRaycasts = true;
    bool m_IgnoreParentGroups = false;
};

// Product of the alphas of the enabled groups from `start` upwards, stopping
// after a group that ignores its parents (and at `stop`, when given, exclusive).
float ComputeInheritedAlpha(Transform* start, Transform* stop = nullptr, bool* stoppedByIgnore = nullptr);
}  // namespace UI
