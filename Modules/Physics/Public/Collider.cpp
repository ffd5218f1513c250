#include "Modules/Physics/Public/Collider.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(Collider, kClassCollider)
IMPLEMENT_OBJECT_SERIALIZE(Collider)
IMPLEMENT_OBJECT_CLASS(BoxCollider, kClassBoxCollider)
IMPLEMENT_OBJECT_SERIALIZE(BoxCollider)

template<class TransferFunction>
void Collider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_IsTrigger, "m_IsTrigger");
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Align();
}

template<class TransferFunction>
void BoxCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_Center, "m_Center");
}

void BoxCollider::SetSize(const Vector3f& size)
{
    m_Size = Vector3f(std::fabs(size.x), std::fabs(size.y), std::fabs(size.z));
}

void Collider::InsertIgnored(Collider* other)
{
    auto it = std::lower_bound(m_IgnoredColliders.begin(), m_IgnoredColliders.end(), other);
    if (it == m_IgnoredColliders.end() || *it != other)
        m_IgnoredColliders.insert(it, other);
}

void Collider::RemoveIgnored(Collider* other)
{
    auto it = std::lower_bound(m_IgnoredColliders.begin(), m_IgnoredColliders.end(), other);
    if (it != m_IgnoredColliders.end() && *it == other)
        m_IgnoredColliders.erase(it);
}

void Collider::SetIgnoreCollision(Collider* other, bool ignore)
{
    if (other == nullptr || other == this)
        return;
    if (ignore)
    {
        InsertIgnored(other);
        other->InsertIgnored(this);
    }
    else
    {
        RemoveIgnored(other);
        other->RemoveIgnored(this);
    }
}

bool Collider::IgnoresCollisionWith(const Collider* other) const
{
    return std::binary_search(m_IgnoredColliders.begin(), m_IgnoredColliders.end(), const_cast<Collider*>(other));
}

void Collider::CleanupBeforeDestroy()
{
    // Every collider this one ignores holds it too: take it out of theirs.
    std::vector<Collider*> ignored;
    ignored.swap(m_IgnoredColliders);
    for (Collider* other : ignored)
        other->RemoveIgnored(this);
    Super::CleanupBeforeDestroy();
}
