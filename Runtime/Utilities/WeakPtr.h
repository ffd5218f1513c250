#pragma once
// The reference-counted record shared by a weak pointer and its target: the
// target clears it when it dies, and whichever side lets go last frees it.
#include "Runtime/Utilities/SharedObject.h"

class WeakPtrSharedData : public ThreadSharedObject<WeakPtrSharedData, SharedObjectFactory<WeakPtrSharedData> >
{
public:
    explicit WeakPtrSharedData(MemLabelId label) : ThreadSharedObject(label) {}
};
