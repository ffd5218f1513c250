#include "Modules/Physics/Public/Collider.h"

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
