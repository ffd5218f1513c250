#pragma once
// Small shared routines of the realtime client: the datagram checksum, the one
// millisecond clock every time stamp is read from, repeating background calls,
// the random source that guards connections, and the text form of byte arrays.
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace Realtime
{
// CRC-32, reflected polynomial 0xEDB88320, initial 0xFFFFFFFF and no final
// inversion (the JAMCRC variant: "123456789" gives 0x340BC6D9). A length of 0 or
// less gives 0xFFFFFFFF.
uint32_t ComputeCrc32(const uint8_t* bytes, int32_t length);

// Signed 32-bit milliseconds that wrap; differences are taken in wrapping
// arithmetic (TickDifference). Any thread may read it.
using TickFunction = int32_t (*)();
int32_t TickCount();
// Replaces the process-wide clock (tests give a fake one); null restores the platform's.
void SetTickFunction(TickFunction function);
int32_t PlatformTickCount();
inline int32_t TickDifference(int32_t later, int32_t earlier)
{
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}
// Sums of peer-given numbers wrap as the clock does, never overflowing.
inline int32_t WrappingAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Runs the callback on a background thread of its own, again every interval ms
// while it answers true; it ends when the callback answers false. The answer is
// the thread's index in the class-wide list.
uint8_t StartRepeatingCall(std::function<bool()> callback, int32_t intervalMs, const char* threadName = nullptr);
// Waits for the repeating calls whose callback has answered false (each start collects
// the earlier ones); the running ones are left alone. A program calls it before it ends.
void CollectFinishedRepeatingCalls();

// A value in [0, 2^31 - 1) from the shared cryptographic generator.
int32_t NextSharedRandom();
// Bytes from the cryptographic generator (CTR-DRBG over the system's entropy).
// Everything that guards a connection (challenges, secrets, keys) comes from here.
void SecureRandomBytes(uint8_t* out, size_t count);

// SipHash-1-3 under a key drawn once per process: a hash of bytes a peer chose that
// the peer can't aim at one bucket (table keys, addresses).
uint64_t KeyedHash(const void* bytes, size_t count);
uint64_t KeyedHash64(uint64_t value);

// "00-1A-FF"; the empty text for an empty array.
std::string FormatBytes(const uint8_t* bytes, size_t count);
inline std::string FormatBytes(const std::vector<uint8_t>& bytes)
{
    return FormatBytes(bytes.data(), bytes.size());
}

// The error's text and its trace as two lines, to the writer or to the debug
// console (standard error) without one.
void WriteErrorDetails(const std::exception& error, std::ostream* writer = nullptr);
}
