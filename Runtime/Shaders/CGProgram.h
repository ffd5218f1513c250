#pragma once
// A text asset that carries compiled program text: kept so that files naming the
// class load; stored exactly as a text asset (its two texts are not stored).
#include "Runtime/Scripting/TextAsset.h"

class CGProgram : public TextAsset
{
    DECLARE_OBJECT_CLASS(CGProgram, TextAsset)
public:
    CGProgram(MemLabelId label, ObjectCreationMode mode)
        : TextAsset(label, mode), auxiliaryText(kMemString), programText(kMemString) {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    virtual const core::string& GetProgramText() const { return programText; }

private:
    core::string auxiliaryText;
    core::string programText;
};
