#pragma once
// WindZone: a wind source placed in a scene, directional (blows along its
// forward axis everywhere) or spherical (blows outwards within its radius).
// While enabled and active it is in the wind manager's source list.
#include "Modules/Wind/WindManager.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Utilities/RuntimeStatic.h"

class WindZone : public Behaviour, public WindSource
{
    DECLARE_OBJECT_CLASS(WindZone, Behaviour)
public:
    WindZone(MemLabelId label, ObjectCreationMode mode);
    ~WindZone() override;

    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    int32_t GetWindKind() const override { return m_Mode == kDirectional ? 0 : 1; }
    Transform* GetWindTransform() const override;

    bool IsInWindList() const { return m_Node.IsLinked(); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    WindSourceNode m_Node;
};

// The manager's start-up slot (order 0), for tests that restart it.
RuntimeStatic<WindManager>& WindManagerStatic();
