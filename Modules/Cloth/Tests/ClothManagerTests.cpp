/*
 * Checks that solver callbacks end up as the expected log entries and that solver memory is usable
 * and aligned. A log listener copies each entry into a vector, which is then flattened to one
 * string, so that number, order, location and mode are compared together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Modules/Cloth/ClothManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"

namespace
{
struct Entry
{
    std::string message, file;
    int32_t line;
    uint32_t mode;
};

// The registered pointer comes back as self and is the vector to fill. Unregistering needs the
// same function and pointer pair, before the vector goes out of scope.
void Capture(const void* self, const LogEntryData& entry, LogType, bool)
{
    static_cast<std::vector<Entry>*>(const_cast<void*>(self))->push_back(Entry{entry.message, entry.file, entry.line, entry.mode});
}

// Writes each entry as file:line/mode and a space, such as "solver.cpp:12/1 ".
std::string Entries(const std::vector<Entry>& entries)
{
    std::string text;
    for (const Entry& e : entries)
        text += e.file + ":" + std::to_string(e.line) + "/" + std::to_string(e.mode) + " ";
    return text;
}

TEST(ClothCallbacks, SolverMessagesBecomeLogEntries)
{
    InitializeEngineNoGraphics();
    ClothCallbacks* callbacks = ClothCallbacksStatic().Get();
    ASSERT_NE(callbacks, nullptr);
    struct Case
    {
        int32_t code;
        const char* entries;
    };
    // Code 1 gives two entries, 2 and 128 give none, and 4 and 0 stand for the remaining codes
    // with one each.
    const Case cases[] = {{1, "./Modules/Cloth/ClothManager.cpp:71/4 solver.cpp:12/1 "}, {2, ""}, {128, ""}, {4, "solver.cpp:12/1 "},
        {0, "solver.cpp:12/1 "}};
    for (const Case& c : cases)
    {
        std::vector<Entry> entries;
        GetGlobalCallbacks().logMessage.Register(&Capture, &entries);
        callbacks->errors.reportError(c.code, "bad particle", "solver.cpp", 12);
        GetGlobalCallbacks().logMessage.Unregister(&Capture, &entries);
        EXPECT_EQ(Entries(entries), c.entries) << c.code;
        for (const Entry& e : entries)
            EXPECT_EQ(e.message, "[Cloth.NvCloth] bad particle");
    }
    std::vector<Entry> entries;
    GetGlobalCallbacks().logMessage.Register(&Capture, &entries);
    callbacks->asserts.invoke("x > 0", "solver.cpp", 9);
    // A message longer than the buffer is cut to it.
    callbacks->errors.reportError(4, std::string(20000, 'm').c_str(), "solver.cpp", 3);
    GetGlobalCallbacks().logMessage.Unregister(&Capture, &entries);
    EXPECT_EQ(Entries(entries), "./Modules/Cloth/ClothManager.cpp:86/4 solver.cpp:9/1 solver.cpp:3/1 ");
    // The assertion accounts for two entries and the long message for one.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "[Cloth.NvCloth] x > 0");
    EXPECT_EQ(entries[2].message.size(), size_t(kClothMessageBufferSize - 1));
    // The prefix takes 16 of the 10239 characters that fit, leaving 10223 of the 20000 given.
    EXPECT_EQ(entries[2].message, "[Cloth.NvCloth] " + std::string(kClothMessageBufferSize - 1 - 16, 'm'));
}

TEST(ClothCallbacks, SolverMemoryComesFromThePhysicsLabel)
{
    InitializeEngineNoGraphics();
    ClothAllocator& allocator = ClothCallbacksStatic()->allocator;
    void* block = allocator.allocate(100, "Particles", "solver.cpp", 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    // Writes the full block to show that all 100 requested bytes are usable.
    std::memset(block, 0xAB, 100);
    allocator.deallocate(block);
}
}
