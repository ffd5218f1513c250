// The sample providers a graph's nodes read from: set, inserted and detached
// by command; the ones the graph owns are unregistered when it drops them.
#include <algorithm>

#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/DSPGraph/Public/DSPGraph.h"
#include "Runtime/Logging/LogAssert.h"

// Without insert, the provider replaces the entry at the position, which must exist. With insert,
// a negative position appends and an existing one pushes later entries back; in an array of 2,
// position 2 is an error and -1 appends.
void DSPGraph::ProviderAttach(const DSPProviderAttachPayload& p)
{
    const int32_t n = CheckedNode(p.node, "Invalid DSP node handle when adding sample provider");
    if (n >= 0 && p.slot >= 0 && size_t(p.slot) < m_Nodes[size_t(n)].providerSlots.size())
    {
        DSPProviderSlot& slot = m_Nodes[size_t(n)].providerSlots[size_t(p.slot)];
        bool taken = false;
        if (!p.insert)
        {
            if (p.position >= 0 && size_t(p.position) < slot.size())
            {
                // If the old entry is the same provider, the payload's reference keeps it alive
                // until the AddRef below.
                if (slot[size_t(p.position)])
                    slot[size_t(p.position)]->Release();
                slot[size_t(p.position)] = p.provider;
                taken = true;
            }
            else
                ErrorString(FormatText("Trying to set provider at index %d in array of size %d", p.position, int(slot.size())).c_str());
        }
        else if (p.position < 0)
        {
            slot.push_back(p.provider);
            taken = true;
        }
        else if (size_t(p.position) < slot.size())
        {
            slot.insert(slot.begin() + p.position, p.provider);
            taken = true;
        }
        else
            ErrorString(FormatText("Trying to insert provider at index %d in array of size %d", p.position, int(slot.size())).c_str());
        if (taken && p.provider)
        {
            // The slot needs a reference of its own, because the payload's is dropped at the end
            // whether or not the provider was stored.
            p.provider->AddRef();
            p.provider->SetEnabled(true);
        }
        // Ownership is kept by id, and an id already listed isn't added again.
        if (taken && p.owned && p.provider && !HasOwnedProvider(p.provider->GetId()))
            m_OwnedProviders.push_back(p.provider->GetId());
    }
    // The payload's own reference.
    if (p.provider)
        p.provider->Release();
}

// A negative position empties the whole slot; otherwise one entry is removed and later ones move
// down. The node index is used unchecked, so the caller must have resolved it.
void DSPGraph::ProviderDetach(int32_t n, int32_t slotIndex, int32_t position)
{
    DSPNode& node = m_Nodes[size_t(n)];
    if (slotIndex < 0 || size_t(slotIndex) >= node.providerSlots.size())
        return;
    DSPProviderSlot& slot = node.providerSlots[size_t(slotIndex)];
    auto drop = [&](AudioSampleProvider*& entry) {
        if (!entry)
            return;
        // The slot's counted reference is given up last, after the calls that still use the entry.
        const uint32_t id = entry->GetId();
        auto owned = std::find(m_OwnedProviders.begin(), m_OwnedProviders.end(), id);
        if (owned != m_OwnedProviders.end())
        {
            m_OwnedProviders.erase(owned);
            AudioSampleProvider::Destroy(id);
        }
        entry->SetEnabled(false);
        entry->Release();
        entry = nullptr;
    };
    if (position >= 0)
    {
        if (size_t(position) >= slot.size())
            return;
        drop(slot[size_t(position)]);
        slot.erase(slot.begin() + position);
    }
    else
    {
        for (AudioSampleProvider*& entry : slot)
            drop(entry);
        // Swapping with an empty vector frees the storage too, which clear() need not do.
        std::vector<AudioSampleProvider*>().swap(slot);
    }
}
