#pragma once
// Sedge::Component: the base of everything attached to a game object.
#include "Runtime/BaseClasses/EditorExtension.h"

class GameObject;
class LoadedGraphRepair;

namespace Sedge
{
class Component : public EditorExtension
{
    DECLARE_OBJECT_CLASS(Component, EditorExtension)
public:
    Component(MemLabelId label, ObjectCreationMode mode);
    ~Component() override;

    // Object overrides.
    void AwakeFromLoad(AwakeFromLoadMode) override {}
    void CheckConsistency() override;
    const char* GetName() const override;
    void SetName(const char* name) override;

    // Operations added by components, after Object's.
    virtual uint32_t GetSupportedMessages() { return 0; }
    virtual void SupportedMessagesDidChange(uint32_t /*mask*/) {}
    virtual void WillDestroy() {}
    // Called when the component leaves the active set.
    virtual void Deactivate(int /*mode*/) {}
    virtual bool HasEnabledFlag() const { return false; }
    virtual bool GetEnabled() const { return true; }
    virtual void SetEnabled(bool enabled);

    GameObject* GetGameObjectPtr() const { return m_GameObject; }
    GameObject& GetGameObject() const { return *m_GameObject; }
    int32_t GetGameObjectInstanceID() const;
    bool IsActiveInHierarchy() const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

protected:
    friend class ::GameObject;
    friend class ::LoadedGraphRepair;
    GameObject* m_GameObject;
};
}
