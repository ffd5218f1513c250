#include "Runtime/Math/Half.h"

#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
constexpr uint32_t HalfTableEntry(int e)
{
    if (e <= 101)
        return 24u << 16;                                           // too small: signed zero
    if (e <= 112)
        return ((uint32_t)(125 - e) << 16) | (0x400u >> (112 - e)); // half subnormals
    if (e <= 142)
        return (12u << 16) | ((uint32_t)(e - 112) << 11);           // normal halves
    if (e <= 254)
        return (24u << 16) | 0xF800u;                               // overflow to infinity
    return (12u << 16) | 0xF800u;                                   // infinity and NaN keep their mantissa
}

constexpr std::array<uint32_t, 256> MakeHalfTable()
{
    std::array<uint32_t, 256> table{};
    for (int e = 0; e < 256; ++e)
        table[e] = HalfTableEntry(e);
    return table;
}

void InitializeHalfTable(void*)
{
    BuildHalfConversionTable();
}

RegisterRuntimeInitializeAndCleanup s_HalfTableInitializer(InitializeHalfTable, nullptr, 0);
}

// Constant-initialised as well, so conversions made before the runtime
// initialisers run are already correct.
constinit std::array<uint32_t, 256> HalfConversionTable = MakeHalfTable();

void BuildHalfConversionTable()
{
    for (int e = 0; e < 256; ++e)
        HalfConversionTable[e] = HalfTableEntry(e);
}
