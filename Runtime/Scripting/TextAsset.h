#pragma once
// A block of text or raw bytes from the build's data; any bytes, zeros included.
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Core/Containers/String.h"

class TextAsset : public NamedObject
{
    DECLARE_OBJECT_CLASS(TextAsset, NamedObject)
public:
    TextAsset(MemLabelId label, ObjectCreationMode mode);

    const core::string& GetScriptText() const { return m_Script; }
    void SetScriptText(const core::string& text) { m_Script.assign(text.data(), text.size()); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        if constexpr (!TransferFunction::IsRemapPPtrTransfer())
            transfer.Transfer(m_Script, "m_Script", 0x4000001);
    }

private:
    core::string m_Script;
};
