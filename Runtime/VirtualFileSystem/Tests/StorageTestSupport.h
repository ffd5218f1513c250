/*
 * Lets tests look at emitted text and feed in repeatable bytes. Each capture class hooks itself in
 * when constructed and out when destroyed, and collects under a mutex. LogCapture keeps its
 * messages in the object, while ConsoleCapture keeps them in statics shared by all instances. The
 * byte generators depend only on their arguments, so a failing seed can be run again.
 */
#pragma once
// Helpers shared by the storage tests: a log capture that any thread may log
// into, seeded test bytes and the seeded damage of the random-damage tests.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"

namespace storage_tests
{
class LogCapture
{
public:
    // The callback list holds this address until the destructor removes the same function and
    // pointer pair, which is why copying is disabled.
    LogCapture() { GetGlobalCallbacks().logMessage.Register(&OnLog, this); }
    ~LogCapture() { GetGlobalCallbacks().logMessage.Unregister(&OnLog, this); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Counts messages, not occurrences: a message that contains the text twice adds one.
    int Count(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        int n = 0;
        for (const std::string& message : m_Messages)
            n += message.find(text) != std::string::npos;
        return n;
    }
    size_t Size() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Messages.size();
    }
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // logging.
    std::vector<std::string> Messages() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Messages;
    }

private:
    static void OnLog(const void* self, const LogEntryData& entry, LogType, bool)
    {
        LogCapture* capture = const_cast<LogCapture*>(static_cast<const LogCapture*>(self));
        std::lock_guard<std::mutex> lock(capture->m_Mutex);
        capture->m_Messages.push_back(entry.message);
    }

    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Messages;
};

// Collects console texts (PrintConsole) while alive.
class ConsoleCapture
{
public:
    // The hook receives no object pointer, hence the static storage. Use one instance at a time: a
    // second would clear the first one's texts, and whichever ends first removes the hook for
    // both.
    ConsoleCapture() { Texts().clear(); SetConsoleHook(&Hook); }
    ~ConsoleCapture() { SetConsoleHook(nullptr); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    int Count(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        int n = 0;
        for (const std::string& t : Texts())
            n += t.find(text) != std::string::npos;
        return n;
    }

private:
    static std::mutex& Mutex() { static std::mutex m; return m; }
    static std::vector<std::string>& Texts() { static std::vector<std::string> t; return t; }
    static int Hook(int, const char* format, va_list args)
    {
        // Longer texts are cut to 4095 characters plus the terminator.
        char buffer[4096];
        va_list copy;
        // Formatting uses up a va_list, so it works on a copy and leaves the caller's args usable.
        va_copy(copy, args);
        vsnprintf(buffer, sizeof(buffer), format, copy);
        va_end(copy);
        std::lock_guard<std::mutex> lock(Mutex());
        Texts().push_back(buffer);
        return 0;
    }
};

// Bytes that compress: runs, repeated phrases and some noise.
inline std::vector<uint8_t> MakeTestBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    static const char kPhrase[] = "the crown moves three cells north-east; ";
    for (size_t i = 0; i < size; ++i)
    {
        const uint32_t r = random();
        // About one byte in eight is noise, taken from bits 8 to 15 because the low three are
        // known to be zero here.
        if ((r & 7) == 0)
            bytes[i] = uint8_t(r >> 8);
        else
            bytes[i] = uint8_t(kPhrase[(i + seed) % (sizeof(kPhrase) - 1)]);
    }
    return bytes;
}

inline std::vector<uint8_t> MakeRandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// One seeded damage of a valid input: a truncation, bit flips, or a 32-bit
// field overwritten with a huge or boundary count.
inline std::vector<uint8_t> Damage(const std::vector<uint8_t>& input, uint32_t seed)
{
    // One generator picks both the kind of damage and its place. The result can equal the input,
    // for example when two flips hit the same bit, so callers cannot demand that it be rejected.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes = input;
    if (bytes.empty())
        return bytes;
    switch (random() % 4)
    {
        case 0:
            // The new size is between 0 and size - 1, so at least one byte goes.
            bytes.resize(random() % bytes.size());
            break;
        case 1:
        {
            const int flips = 1 + int(random() % 8);
            for (int i = 0; i < flips; ++i)
                bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
            break;
        }
        case 2:
        {
            static const uint32_t kCounts[] = { 0xffffffffu, 0x7fffffffu, 0x80000000u, 0x10000000u, 0xffffu, 0 };
            const uint32_t value = kCounts[random() % (sizeof(kCounts) / sizeof(kCounts[0]))];
            // The last start is size - 4, so the field fits: 10 bytes allow starts 0 to 6. Inputs
            // under 4 bytes start at 0, and the loop bound cuts the field short.
            const size_t at = bytes.size() >= 4 ? random() % (bytes.size() - 3) : 0;
            // Writes the highest byte first: 0x10000000 becomes 10 00 00 00.
            for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = uint8_t(value >> (24 - 8 * i));
            break;
        }
        default:
        {
            // Damage near the start, where headers and tables live.
            const size_t span = bytes.size() < 256 ? bytes.size() : 256;
            bytes[random() % span] = uint8_t(random());
            break;
        }
    }
    return bytes;
}
}
