#pragma once
// A text asset that carries compiled program text: kept so that files naming the
// class load; stored exactly as a text asset (its two texts are not stored).
#include "Runtime/Scripting/TextAsset.h"

class CGProgram : public TextAsset
{
    DECLARE_OBJECT_CLASS(CGProgram, TextAsset)
public:
    CGProgram(MemLabelId label, ObjectCreationMode mode)
        : TextAsset(label, mode), m_AuxiliaryText(kMemString), m_ProgramText(kMemString) {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    const core::string& GetProgramText() const { return m_ProgramText; }

private:
    core::string m_AuxiliaryText;
    core::string m_ProgramText;
};
