/*
 * Creates the global random generator at runtime initialisation and produces 16-byte seeds. Seeds
 * come from the system's random device, or from a hash of time, process and device data if that
 * cannot be read.
 */
#include "Runtime/Math/Random/Random.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Utilities/SedgeVersion.h"
#include "Runtime/Utilities/SpookyHash.h"

namespace
{
Rand* s_GlobalRand = nullptr;
// Makes two fallback seeds differ in their input even when taken within the same clock tick.
std::atomic<int32_t> s_SeedCounter{0};

bool ReadSystemRandom(uint8_t out[16])
{
    // The second device is opened non-blocking so that startup cannot stall on it. A short read
    // counts as failure, so a partly filled buffer is never used as a seed.
    int fd = open("/dev/urandom", O_RDONLY);
    if (fd < 0)
        fd = open("/dev/random", O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ssize_t got = read(fd, out, 16);
    close(fd);
    return got == 16;
}

// XOR folds the 128-bit hash so that a string of any length fits one record slot.
uint64_t FoldedHash(const void* data, size_t length)
{
    uint64_t h1 = 0, h2 = 0;
    SpookyHash128(data, length, &h1, &h2);
    return h1 ^ h2;
}

void InitializeGlobalRand(void*)
{
    // The record name keeps the allocation attributable in memory reports.
    void* mem = AllocateWithLabel(sizeof(Rand), 4, kMemUtility, kAllocateOptionNone, "./Runtime/Math/Random/rand", 26);
    if (mem == nullptr)
        return;
    // The seed then overwrites the first 16 bytes of the object, so Rand must keep its state there
    // and stay trivially copyable.
    Rand* r = new(mem) Rand(0);
    uint8_t seed[16];
    GenerateRandomSeed(seed);
    std::memcpy(r, seed, sizeof(seed));
    s_GlobalRand = r;
}

void CleanupGlobalRand(void*)
{
    if (s_GlobalRand == nullptr)
        return;
    FreeWithLabel(s_GlobalRand, kMemUtility);
    s_GlobalRand = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_GlobalRandInitializer(InitializeGlobalRand, CleanupGlobalRand, 0);
}

// Valid only between runtime initialisation and cleanup; the pointer is null outside that span.
Rand& GetGlobalRand()
{
    return *s_GlobalRand;
}

void GenerateFallbackRandomSeed(uint8_t out[16])
{
    int64_t record[6];
    timeval tv;
    gettimeofday(&tv, nullptr);
    // 100-nanosecond ticks since 1 January of year 1.
    record[0] = (int64_t)tv.tv_usec * 10 + (int64_t)tv.tv_sec * 10000000 + 621355968000000000LL;
    record[1] = (int64_t)PlatformClockTicks();
    const char* version = GetSedgeVersionAndRevision();
    record[2] = (int64_t)FoldedHash(version, std::strlen(version));
    record[3] = (int64_t)(s_SeedCounter.fetch_add(1) + 1);
    record[4] = (int64_t)getpid();
    const char* device = GetDeviceUniqueIdentifier();
    record[5] = (int64_t)FoldedHash(device, std::strlen(device));

    // Hashing the whole record spreads a change in one field, such as the counter, over all 16
    // output bytes.
    uint64_t h1 = 0, h2 = 0;
    SpookyHash128(record, sizeof(record), &h1, &h2);
    std::memcpy(out, &h1, 8);
    std::memcpy(out + 8, &h2, 8);
}

void GenerateRandomSeed(uint8_t out[16])
{
    if (ReadSystemRandom(out))
        return;
    GenerateFallbackRandomSeed(out);
}
