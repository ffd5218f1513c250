#pragma once
// Stored forms shared by the player's settings records: a GUID as four unsigned
// words "data[0]".."data[3]" (type "GUID"); a byte-swapped stream swaps each word.
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Utilities/Hash128.h"
#include "Runtime/Utilities/SedgeGUID.h"

template<>
struct SerializeTraits<SedgeGUID>
{
    template<class TransferFunction>
    static void Transfer(SedgeGUID& g, TransferFunction& transfer)
    {
        static const char* const kNames[4] = {"data[0]", "data[1]", "data[2]", "data[3]"};
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(g.data[i], kNames[i]);
    }
    static const char* GetTypeString() { return "GUID"; }
};

// Hash128's stored form (sixteen bytes) comes with the serialization's traits.
