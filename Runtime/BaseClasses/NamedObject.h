#pragma once
// NamedObject: the base of all assets, an object that carries a name and
// serialises it.
#include <cstring>

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/Core/Containers/ConstantString.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class NamedObject : public EditorExtension
{
    DECLARE_OBJECT_CLASS(NamedObject, EditorExtension)
public:
    NamedObject(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode) {}

    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        if constexpr (TransferFunction::IsRemapPPtrTransfer())
            return; // a name holds no reference
        else if constexpr (requires(TransferFunction& t) { t.TransferStringInPlace([](const char*, size_t) {}); })
        {
            // Straight from the stored bytes; the name ends at its first NUL, as
            // one taken from a string's characters would.
            transfer.TransferStringInPlace([this](const char* text, size_t length) {
                m_Name.Assign(text, strnlen(text, length), kMemString);
            });
        }
        else
        {
            core::string name(m_Name.c_str(), kMemTempAlloc);
            transfer.Transfer(name, "m_Name", kHideInEditorMask | kIgnoreWithInspectorUndoMask);
            if (TransferFunction::IsReading())
                m_Name.Assign(name.c_str(), kMemString);
        }
    }

    const ConstantString& GetNameString() const { return m_Name; }

private:
    ConstantString m_Name;
};
