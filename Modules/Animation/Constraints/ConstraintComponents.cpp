/*
 * Stores and loads the constraint components and keeps the constraint manager informed about them.
 * Joining hands the component's list node to the manager and leaving unlinks it again. Changes to
 * the active state or the sources also notify the manager, since its ordering depends on them.
 * Each derived Transfer runs the base one first, so the shared fields come before a class's own.
 */
#include "Modules/Animation/Constraints/ConstraintComponents.h"

#include "Modules/Animation/Constraints/ConstraintManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

template<class TransferFunction>
void ConstraintSource::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(sourceTransform, "sourceTransform");
    transfer.Transfer(weight, "weight");
}

ConstraintBase::ConstraintBase(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode), m_ManagerNode(this)
{
}

namespace
{
// What the manager's ordering reads changed.
void OrderAgain()
{
    // Without a manager there is no order to refresh, so the change is simply kept in the
    // component.
    if (ConstraintManager* manager = GetConstraintManager())
        manager->MembershipChanged();
}
}

// Notifies even when the value stays the same.
void ConstraintBase::SetActive(bool active)
{
    m_Active = active;
    OrderAgain();
}

// Replaces the whole list. A parent constraint's per-source offsets are matched by index and are
// not touched here, so a caller that reorders sources has to reorder those arrays too.
void ConstraintBase::SetSources(dynamic_array<ConstraintSource> sources)
{
    m_Sources = std::move(sources);
    OrderAgain();
}

// Appends without looking for duplicates: the same transform added twice counts twice. A source
// whose reference does not resolve stays in the list and is skipped when the job record is built.
void ConstraintBase::AddSource(Transform* source, float weight)
{
    ConstraintSource entry;
    entry.sourceTransform = PPtr<Transform>(source);
    entry.weight = weight;
    m_Sources.push_back(entry);
    OrderAgain();
}

void ConstraintBase::JoinUpdateManagers()
{
    if (ConstraintManager* manager = GetConstraintManager())
        manager->AddConstraint(m_ManagerNode);
}

// The node is unlinked before the manager is notified, so that the list no longer holds this
// constraint when the order is worked out again. Unlinking itself does not need the manager.
void ConstraintBase::LeaveUpdateManagers()
{
    m_ManagerNode.RemoveFromList();
    OrderAgain();
}

template<class TransferFunction>
void ConstraintBase::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Weight, "m_Weight");
    transfer.Transfer(m_Active, "m_Active");
    transfer.Transfer(m_HasOffsets, "m_HasOffsets");
    // The two bools above take one byte each, so the stream is padded before the source array.
    transfer.Align();
    transfer.Transfer(m_Sources, "m_Sources");
}

template<class TransferFunction>
void PositionConstraint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_TranslationAtRest, "m_TranslationAtRest");
    transfer.Transfer(m_TranslationOffset, "m_TranslationOffset");
    transfer.Transfer(m_TranslationAxis, "m_TranslationAxis");
}

template<class TransferFunction>
void RotationConstraint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_RotationAtRest, "m_RotationAtRest");
    transfer.Transfer(m_RotationOffset, "m_RotationOffset");
    transfer.Transfer(m_RotationAxis, "m_RotationAxis");
}

template<class TransferFunction>
void ScaleConstraint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_ScaleAtRest, "m_ScaleAtRest");
    transfer.Transfer(m_ScaleOffset, "m_ScaleOffset");
    transfer.Transfer(m_ScalingAxis, "m_ScalingAxis");
}

// The offset arrays are stored apart from m_Sources and their lengths are not forced to match; the
// job builder fills missing entries with zero.
template<class TransferFunction>
void ParentConstraint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_TranslationAtRest, "m_TranslationAtRest");
    transfer.Transfer(m_RotationAtRest, "m_RotationAtRest");
    transfer.Transfer(m_TranslationOffsets, "m_TranslationOffsets");
    transfer.Transfer(m_RotationOffsets, "m_RotationOffsets");
    transfer.Transfer(m_AffectAxes, "m_AffectAxes");
}

template<class TransferFunction>
void AimConstraint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_RotationAtRest, "m_RotationAtRest");
    transfer.Transfer(m_RotationOffset, "m_RotationOffset");
    transfer.Transfer(m_AffectRotation, "m_AffectRotation");
    transfer.Transfer(m_AimVector, "m_AimVector");
    transfer.Transfer(m_UpVector, "m_UpVector");
    transfer.Transfer(m_WorldUpVector, "m_WorldUpVector");
    transfer.Transfer(m_WorldUpObject, "m_WorldUpObject");
    transfer.Transfer(m_UpType, "m_UpType");
}

template<class TransferFunction>
void LookAtConstraint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_RotationAtRest, "m_RotationAtRest");
    transfer.Transfer(m_RotationOffset, "m_RotationOffset");
    transfer.Transfer(m_UpAxis, "m_UpAxis");
    transfer.Transfer(m_WorldUpObject, "m_WorldUpObject");
    transfer.Transfer(m_UseUpObject, "m_UseUpObject");
    transfer.Align();
}

// The Transfer templates have their bodies in this file, so whatever instantiates them has to sit
// here too. A new constraint class needs its own pair of lines.
IMPLEMENT_OBJECT_CLASS(ConstraintBase, kClassConstraintBase)
IMPLEMENT_OBJECT_SERIALIZE(ConstraintBase)
IMPLEMENT_OBJECT_CLASS(PositionConstraint, kClassPositionConstraint)
IMPLEMENT_OBJECT_SERIALIZE(PositionConstraint)
IMPLEMENT_OBJECT_CLASS(RotationConstraint, kClassRotationConstraint)
IMPLEMENT_OBJECT_SERIALIZE(RotationConstraint)
IMPLEMENT_OBJECT_CLASS(ScaleConstraint, kClassScaleConstraint)
IMPLEMENT_OBJECT_SERIALIZE(ScaleConstraint)
IMPLEMENT_OBJECT_CLASS(ParentConstraint, kClassParentConstraint)
IMPLEMENT_OBJECT_SERIALIZE(ParentConstraint)
IMPLEMENT_OBJECT_CLASS(AimConstraint, kClassAimConstraint)
IMPLEMENT_OBJECT_SERIALIZE(AimConstraint)
IMPLEMENT_OBJECT_CLASS(LookAtConstraint, kClassLookAtConstraint)
IMPLEMENT_OBJECT_SERIALIZE(LookAtConstraint)
