#pragma once
// EditorExtension: the base of every serialisable engine class (GameObject,
// NamedObject, Sedge::Component). It adds no field and no operation.
#include "Runtime/BaseClasses/ObjectDefines.h"

class EditorExtension : public Object
{
    DECLARE_OBJECT_CLASS(EditorExtension, Object)
public:
    EditorExtension(MemLabelId label, ObjectCreationMode) : Object(label) {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};
