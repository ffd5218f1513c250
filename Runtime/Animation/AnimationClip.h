#pragma once
// AnimationClip: a named asset that the legacy Animation component plays. Only
// its identity and name are kept for now; the curves come with the sampling.
#include "Runtime/BaseClasses/NamedObject.h"

class AnimationClip : public NamedObject
{
    DECLARE_OBJECT_CLASS(AnimationClip, NamedObject)
public:
    AnimationClip(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
    }
};
