/*
 * Computes a reflected CRC-32 one byte at a time through 256-entry tables. One table is built at
 * compile time and the other at run time, both from the same entry function, so the two update
 * forms agree.
 */
#include "Runtime/Utilities/CRC32.h"

#include <array>
#include <atomic>
#include <mutex>

#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;

constexpr uint32_t Crc32TableEntry(uint32_t index)
{
    // Each step shifts out the low bit and applies the polynomial if that bit was 1. Index 0x80
    // becomes 1 after seven shifts, and the eighth yields 0xEDB88320.
    uint32_t value = index;
    for (int bit = 0; bit < 8; ++bit)
        value = (value & 1u) ? (value >> 1) ^ kCrc32Polynomial : value >> 1;
    return value;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
        table[i] = Crc32TableEntry(i);
    return table;
}

constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

uint32_t s_Crc32StartupTable[256];
std::atomic<bool> s_Crc32StartupTableReady{ false };
std::once_flag s_Crc32StartupTableOnce;
}

uint32_t Crc32UpdateBuffer(uint32_t crc, const void* data, size_t length)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i)
        crc = kCrc32Table[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

void InitializeCrc32Table()
{
    std::call_once(s_Crc32StartupTableOnce, []
    {
        for (uint32_t i = 0; i < 256; ++i)
            s_Crc32StartupTable[i] = Crc32TableEntry(i);
        // The release store pairs with the acquire load in Crc32Update: a thread that sees true
        // also sees the filled table.
        s_Crc32StartupTableReady.store(true, std::memory_order_release);
    });
}

void Crc32Update(uint32_t& state, const uint8_t* begin, const uint8_t* end)
{
    // A caller that runs before the start-up initialisers still gets a correct table.
    if (!s_Crc32StartupTableReady.load(std::memory_order_acquire))
        InitializeCrc32Table();
    // Works on a local copy; an empty range leaves the state unchanged.
    uint32_t crc = state;
    for (const uint8_t* p = begin; p < end; ++p)
        crc = s_Crc32StartupTable[(crc ^ *p) & 0xFFu] ^ (crc >> 8);
    state = crc;
}

namespace
{
void Crc32TableInitializer(void*)
{
    InitializeCrc32Table();
}

// Order -1: ready before every order-0 initialiser.
RegisterRuntimeInitializeAndCleanup s_Crc32TableInit(Crc32TableInitializer, nullptr, -1);
}
