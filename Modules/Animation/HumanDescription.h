/*
 * Holds the rig description as plain records with default values, and hands their fields one by
 * one to whatever transfer object is passed in. The records nest: a HumanDescription holds arrays
 * of HumanBone and SkeletonBone, and a HumanBone holds a HumanLimit. Fields go by reference, so
 * one Transfer body can serve both a transfer that reads them and one that fills them. The order
 * of the calls and the label strings form the data layout, so reordering or renaming a call
 * changes that layout even when the members stay as they are.
 */
#pragma once
// What an avatar says about its rig: which hierarchy bone plays each human
// bone (with optional custom limits), the rig's bones at rest, the limbs'
// twist shares and stretch allowances, the feet spacing, the root-motion
// bone and three flags.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

// A fresh limit spans zero degrees on all three axes and has m_Modified at 0, so filling in m_Min
// and m_Max has to go together with setting the flag.
struct HumanLimit
{
    Vector3f m_Min = Vector3f(0.0f, 0.0f, 0.0f); // degrees
    Vector3f m_Max = Vector3f(0.0f, 0.0f, 0.0f); // degrees
    Vector3f m_Value = Vector3f(0.0f, 0.0f, 0.0f);
    float m_Length = 0.0f;
    uint8_t m_Modified = 0; // the limits above replace the built-in ones

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct HumanBone
{
    core::string m_BoneName;  // the hierarchy's name
    core::string m_HumanName; // a human trait bone name
    HumanLimit m_Limit;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct SkeletonBone
{
    core::string m_Name;
    core::string m_ParentName;
    Vector3f m_Position = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf m_Rotation;
    Vector3f m_Scale = Vector3f(1.0f, 1.0f, 1.0f);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Both arrays allocate under the kMemAnimation label, and a default description has no bones at
// all.
struct HumanDescription
{
    dynamic_array<HumanBone> m_Human = dynamic_array<HumanBone>(kMemAnimation);
    dynamic_array<SkeletonBone> m_Skeleton = dynamic_array<SkeletonBone>(kMemAnimation);
    float m_ArmTwist = 0.5f;
    float m_ForeArmTwist = 0.5f;
    float m_UpperLegTwist = 0.5f;
    float m_LegTwist = 0.5f;
    float m_ArmStretch = 0.05f;
    float m_LegStretch = 0.05f;
    float m_FeetSpacing = 0.0f;
    float m_GlobalScale = 1.0f;
    core::string m_RootMotionBoneName;
    uint8_t m_HasTranslationDoF = 0;
    uint8_t m_HasExtraRoot = 0;
    uint8_t m_SkeletonHasParents = 1;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

template<class TransferFunction>
void HumanLimit::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Min, "m_Min");
    transfer.Transfer(m_Max, "m_Max");
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_Length, "m_Length");
    transfer.Transfer(m_Modified, "m_Modified");
    // m_Modified is a single byte, so the transfer is realigned before what follows. Inside
    // m_Human that is the next HumanBone, since the limit is the last thing a bone transfers.
    transfer.Align();
}

template<class TransferFunction>
void HumanBone::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_BoneName, "m_BoneName");
    transfer.Transfer(m_HumanName, "m_HumanName");
    transfer.Transfer(m_Limit, "m_Limit");
}

template<class TransferFunction>
void SkeletonBone::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_ParentName, "m_ParentName");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Rotation, "m_Rotation");
    transfer.Transfer(m_Scale, "m_Scale");
}

template<class TransferFunction>
void HumanDescription::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Human, "m_Human");
    transfer.Transfer(m_Skeleton, "m_Skeleton");
    transfer.Transfer(m_ArmTwist, "m_ArmTwist");
    transfer.Transfer(m_ForeArmTwist, "m_ForeArmTwist");
    transfer.Transfer(m_UpperLegTwist, "m_UpperLegTwist");
    transfer.Transfer(m_LegTwist, "m_LegTwist");
    transfer.Transfer(m_ArmStretch, "m_ArmStretch");
    transfer.Transfer(m_LegStretch, "m_LegStretch");
    transfer.Transfer(m_FeetSpacing, "m_FeetSpacing");
    transfer.Transfer(m_GlobalScale, "m_GlobalScale");
    transfer.Transfer(m_RootMotionBoneName, "m_RootMotionBoneName");
    transfer.Transfer(m_HasTranslationDoF, "m_HasTranslationDoF");
    transfer.Transfer(m_HasExtraRoot, "m_HasExtraRoot");
    transfer.Transfer(m_SkeletonHasParents, "m_SkeletonHasParents");
    // The three one-byte flags are transferred back to back and share this one alignment; aligning
    // between them would alter the layout.
    transfer.Align();
}
