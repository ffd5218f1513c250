/*
 * Supplies checksums, a replaceable millisecond clock, background repeating calls, random bytes,
 * text output helpers and a keyed hash. Random numbers and the hash key both come from one lazily
 * seeded generator, so the first use of either pays for the seeding and can throw. Repeating calls
 * share one locked list of threads, which is swept for finished ones whenever a new call starts.
 */
#include "Network/Realtime/Support/SupportRoutines.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Realtime
{
// The final inversion of the common CRC-32 is left out, so results are its complement: the ASCII
// digits 1 to 9 give 0x340BC6D9, not 0xCBF43926. Empty input gives 0xFFFFFFFF.
uint32_t ComputeCrc32(const uint8_t* bytes, int32_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    if (length <= 0)
        return crc;
    // Bit by bit, without a table, as the protocol's other side computes it.
    for (int32_t i = 0; i < length; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

int32_t PlatformTickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Keeps the low 32 bits, so the count turns negative after about 24.9 days of clock time and
    // repeats after 49.7. Compare ticks by their wrapped difference, not by size.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
}

namespace
{
// Never null, since SetTickFunction puts the platform clock in place of a null; TickCount can call
// it unchecked.
std::atomic<TickFunction> s_TickFunction{&PlatformTickCount};

struct RepeatingThread
{
    std::thread thread;
    // Shared with the running thread, because the list entry may move when the vector grows.
    std::shared_ptr<std::atomic<bool>> finished;
};

std::mutex s_RepeatingThreadsLock;
std::vector<RepeatingThread>& RepeatingThreads()
{
    static std::vector<RepeatingThread> threads;
    return threads;
}

struct SecureGenerator
{
    std::mutex lock;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;

    SecureGenerator()
    {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        static const unsigned char personal[] = "sedge-realtime";
        if (mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, personal, sizeof(personal) - 1) != 0)
            throw std::runtime_error("the cryptographic random generator could not be seeded");
    }
    ~SecureGenerator()
    {
        // Freed before the entropy context, which the generator was seeded from and still refers
        // to.
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
};

SecureGenerator& SharedGenerator()
{
    static SecureGenerator generator;
    return generator;
}
}

int32_t TickCount()
{
    return s_TickFunction.load(std::memory_order_relaxed)();
}

void SetTickFunction(TickFunction function)
{
    s_TickFunction.store(function ? function : &PlatformTickCount);
}

// The first call runs at once, and the interval is a pause after each call: 100 ms with a 30 ms
// callback starts about every 130 ms. Returning false ends the thread without a further pause. An
// exception leaving the callback would terminate the process.
uint8_t StartRepeatingCall(std::function<bool()> callback, int32_t intervalMs, const char* threadName)
{
    CollectFinishedRepeatingCalls();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([callback = std::move(callback), intervalMs, name = std::string(threadName ? threadName : ""), finished]() {
        // Linux allows 15 characters and a terminator; a longer name would be refused, so it is
        // cut.
        if (!name.empty())
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        while (callback())
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        finished->store(true);
    });
    std::lock_guard<std::mutex> guard(s_RepeatingThreadsLock);
    auto& threads = RepeatingThreads();
    // Nothing waits for a running call: the callback ends it, and a later start or
    // CollectFinishedRepeatingCalls takes its finished thread back.
    threads.push_back(RepeatingThread{std::move(thread), finished});
    return static_cast<uint8_t>(threads.size() - 1);
}

void CollectFinishedRepeatingCalls()
{
    std::lock_guard<std::mutex> guard(s_RepeatingThreadsLock);
    for (RepeatingThread& entry : RepeatingThreads())
        if (entry.thread.joinable() && entry.finished->load())
            entry.thread.join();
}

void SecureRandomBytes(uint8_t* out, size_t count)
{
    SecureGenerator& generator = SharedGenerator();
    std::lock_guard<std::mutex> guard(generator.lock);
    while (count > 0)
    {
        // The generator rejects a larger single request, so long outputs are filled in pieces
        // under one lock. A failure midway throws with the earlier pieces already written.
        const size_t chunk = count < MBEDTLS_CTR_DRBG_MAX_REQUEST ? count : MBEDTLS_CTR_DRBG_MAX_REQUEST;
        if (mbedtls_ctr_drbg_random(&generator.drbg, out, chunk) != 0)
            throw std::runtime_error("the cryptographic random generator failed");
        out += chunk;
        count -= chunk;
    }
}

int32_t NextSharedRandom()
{
    for (;;)
    {
        uint32_t value = 0;
        SecureRandomBytes(reinterpret_cast<uint8_t*>(&value), sizeof(value));
        // Gives 0 to 2147483646. The top value is drawn again instead of being folded in, which
        // keeps the others equally likely.
        value &= 0x7FFFFFFFu;
        if (value != 0x7FFFFFFFu)
            return static_cast<int32_t>(value);
    }
}

// Bytes 0x0A and 0xFF become "0A-FF"; null or no bytes give an empty string.
std::string FormatBytes(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    if (!bytes || count == 0)
        return text;
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i)
    {
        if (i > 0)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

void WriteErrorDetails(const std::exception& error, std::ostream* writer)
{
    std::ostream& out = writer ? *writer : std::cerr;
    // C++ exceptions carry no stack trace; the second line names the error's type instead.
    out << error.what() << '\n' << "  (" << typeid(error).name() << ")\n";
    out.flush();
}
}

namespace Realtime
{
namespace
{
struct SipKey
{
    uint64_t k0, k1;
    SipKey()
    {
        uint8_t bytes[16];
        SecureRandomBytes(bytes, sizeof(bytes));
        std::memcpy(&k0, bytes, 8);
        std::memcpy(&k1, bytes + 8, 8);
    }
};

// Drawn once per process, so hashes differ between runs and must not be stored or sent to another
// process.
const SipKey& TheSipKey()
{
    static const SipKey key;
    return key;
}

// b must lie in 1 to 63, as a shift by 64 is undefined.
inline uint64_t Rotl(uint64_t x, int b)
{
    return (x << b) | (x >> (64 - b));
}

// SipHash with one round for each word taken in and three at the end. The order of the steps in
// Round is part of the result.
struct SipState
{
    uint64_t v0, v1, v2, v3;
    void Round()
    {
        v0 += v1;
        v1 = Rotl(v1, 13);
        v1 ^= v0;
        v0 = Rotl(v0, 32);
        v2 += v3;
        v3 = Rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = Rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = Rotl(v1, 17);
        v1 ^= v2;
        v2 = Rotl(v2, 32);
    }
    void Absorb(uint64_t m)
    {
        v3 ^= m;
        Round();
        v0 ^= m;
    }
    uint64_t Finish()
    {
        v2 ^= 0xFF;
        Round();
        Round();
        Round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

SipState StartSip()
{
    const SipKey& key = TheSipKey();
    return SipState{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
        key.k1 ^ 0x7465646279746573ull};
}
}

uint64_t KeyedHash(const void* bytes, size_t count)
{
    const auto* in = static_cast<const uint8_t*>(bytes);
    SipState state = StartSip();
    size_t at = 0;
    for (; at + 8 <= count; at += 8)
    {
        uint64_t m;
        std::memcpy(&m, in + at, 8);
        state.Absorb(m);
    }
    // The last word carries the length's low byte on top and the 0 to 7 leftover bytes below. For
    // 11 bytes, one full word goes in first, then three bytes in bits 0 to 23 with 0x0B in the top
    // byte.
    uint64_t last = static_cast<uint64_t>(count & 0xFF) << 56;
    for (size_t i = 0; at + i < count; ++i)
        last |= static_cast<uint64_t>(in[at + i]) << (8 * i);
    state.Absorb(last);
    return state.Finish();
}

uint64_t KeyedHash64(uint64_t value)
{
    SipState state = StartSip();
    state.Absorb(value);
    // The closing word KeyedHash builds for 8 bytes, so both functions agree on the same value in
    // memory.
    state.Absorb(uint64_t(8) << 56);
    return state.Finish();
}
}
