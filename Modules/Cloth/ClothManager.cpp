/*
 * Supplies the cloth solver's callbacks from one static object. Memory requests go to the Physics
 * label, while errors and failed assertions are formatted into a stack buffer and posted to the
 * engine log. A serious message is posted twice, first under this file's name and then at the
 * place the solver reported.
 */
#include "Modules/Cloth/ClothManager.h"

#include <cstdio>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Random/Random.h"
#include "Runtime/Threads/Mutex.h"

namespace
{
const char kThisFile[] = "./Modules/Cloth/ClothManager.cpp";

RuntimeStatic<ClothCallbacks> s_Callbacks(kMemPhysics, 16, "", "");

// The module's further state: the solver's random generator in its seed-1 state,
// its lock, its list and two handles, none of them used until a solver runs.
Rand s_Random(1);
Mutex s_Lock;
dynamic_array<void*> s_Pending = dynamic_array<void*>(kMemDynamicArray);
[[gnu::used]] void* s_Handles[2] = {nullptr, nullptr};

void Post(const char* text, const char* file, int32_t line, uint32_t mode)
{
    LogEntryData entry;
    entry.message = text;
    // The solver may give no file, but the entry always gets a string.
    entry.file = file != nullptr ? file : "";
    entry.line = line;
    entry.column = -1;
    entry.mode = mode;
    entry.instanceID = 0;
    entry.sendToListeners = true;
    PostLogEntry(entry);
}

// "[Cloth.NvCloth] <text>", cut to the buffer.
void Format(char (&buffer)[kClothMessageBufferSize], const char* text)
{
    // Longer text is cut to 10239 characters plus the terminator, and null text leaves just the
    // prefix.
    std::snprintf(buffer, sizeof(buffer), "[Cloth.NvCloth] %s", text != nullptr ? text : "");
    buffer[sizeof(buffer) - 1] = '\0';
}
}

void* ClothAllocator::allocate(size_t size, const char*, const char*, int)
{
    return AllocateWithLabel(size, 16, kMemPhysics, 0, kThisFile, 49);
}

void ClothAllocator::deallocate(void* pointer)
{
    FreeWithLabel(pointer, kMemPhysics);
}

void ClothErrorStream::reportError(int32_t code, const char* message, const char* file, int32_t line)
{
    // Messages with these two codes are dropped without a log entry.
    if (code == 2 || code == 128)
        return;
    char text[kClothMessageBufferSize];
    Format(text, message);
    // Code 1 does not return here, so the entry with the solver's own location follows. The tests
    // compare the literal 71.
    if (code == 1)
        Post(text, kThisFile, 71, 4);
    Post(text, file, line, 1);
}

void ClothAssertHandler::invoke(const char* expression, const char* file, int32_t line)
{
    char text[kClothMessageBufferSize];
    Format(text, expression);
    Post(text, kThisFile, 86, 4);
    Post(text, file, line, 1);
}

RuntimeStatic<ClothCallbacks>& ClothCallbacksStatic()
{
    return s_Callbacks;
}
