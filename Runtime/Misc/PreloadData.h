#pragma once
// PreloadData: the first object of a shared-assets file; lists the assets that
// must be loaded before the scene (or the global managers) that owns the file.
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

class PreloadData : public NamedObject
{
    DECLARE_OBJECT_CLASS(PreloadData, NamedObject)
public:
    PreloadData(MemLabelId label, ObjectCreationMode mode);

    // Its references are not followed by the unused-asset collection.
    bool ClassQueryA() const override { return true; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Assets, "m_Assets");
        if constexpr (TransferFunction::IsRemapPPtrTransfer())
            return; // only the asset list holds references
        else
        {
            transfer.Transfer(m_Dependencies, "m_Dependencies");
            transfer.Transfer(m_ExplicitDataLayout, "m_ExplicitDataLayout");
        }
    }

    // The assets in load order, as instance IDs.
    dynamic_array<PPtr<Object>> m_Assets;
    // Kept, not used by the player.
    dynamic_array<core::string> m_Dependencies;
    bool m_ExplicitDataLayout;
};
