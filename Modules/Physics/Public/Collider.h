#pragma once
// Colliders: the shapes physics queries find. Only the box is built; a query
// reads every enabled box on an active game object as it stands then.
#include <vector>

#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Math/Vector3.h"

class Collider : public Sedge::Component
{
    DECLARE_OBJECT_CLASS(Collider, Sedge::Component)
public:
    Collider(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    bool GetEnabled() const override { return m_Enabled; }
    void SetEnabled(bool enabled) override { m_Enabled = enabled; }
    bool GetIsTrigger() const { return m_IsTrigger; }
    void SetIsTrigger(bool trigger) { m_IsTrigger = trigger; }

    // Contacts between the two are ignored (or no longer). Kept on both colliders, so
    // that the pair filter may ask either and a destroyed one leaves no entry behind.
    void SetIgnoreCollision(Collider* other, bool ignore);
    bool IgnoresCollisionWith(const Collider* other) const;
    size_t GetIgnoredColliderCount() const { return m_IgnoredColliders.size(); }
    void CleanupBeforeDestroy() override;

private:
    // One side of the ignore set: sorted by address, no duplicates.
    void InsertIgnored(Collider* other);
    void RemoveIgnored(Collider* other);

    std::vector<Collider*> m_IgnoredColliders;
    bool m_Enabled = true;
    bool m_IsTrigger = false;
};

// A box in its object's space: centre and size, scaled, turned and moved with the object.
class BoxCollider : public Collider
{
    DECLARE_OBJECT_CLASS(BoxCollider, Collider)
public:
    BoxCollider(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center) { m_Center = center; }
    const Vector3f& GetSize() const { return m_Size; }
    // Negative sizes count as their magnitude.
    void SetSize(const Vector3f& size);

private:
    Vector3f m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_Size = Vector3f(1.0f, 1.0f, 1.0f);
};
