#pragma once
// Stored forms inside a Font that have no run-time type of their own: the
// kerning map and the per-character advances of converted grid fonts.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"

namespace TextRendering
{
// Kerning pairs stored as a map of ((left, right), value).
struct KerningKey
{
    uint16_t first = 0;
    uint16_t second = 0;
    static const char* GetTypeString() { return "pair"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};
struct KerningEntry
{
    KerningKey first;
    float second = 0.0f;
    static const char* GetTypeString() { return "pair"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};
struct KerningMap
{
    dynamic_array<KerningEntry> entries = dynamic_array<KerningEntry>(kMemTempAlloc);
};

// The per-character kerning list of converted grid fonts.
struct GridKerningEntry
{
    int32_t first = 0;
    float second = 0.0f;
    static const char* GetTypeString() { return "pair"; }
    template<class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

} // namespace TextRendering

template<>
struct SerializeTraits<TextRendering::KerningMap>
{
    template<class TransferFunction>
    static void Transfer(TextRendering::KerningMap& d, TransferFunction& t) { t.TransferSTLStyleArray(d.entries); }
    static const char* GetTypeString() { return "map"; }
};
