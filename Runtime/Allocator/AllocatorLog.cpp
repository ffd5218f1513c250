/*
 * Packs the arguments into a LogEntryData on the stack and hands it to PostLogEntry before
 * returning.
 */
#include "Runtime/Allocator/AllocatorLog.h"

#include "Runtime/Logging/LogAssert.h"

void PostAllocatorLogEntry(const char* message, const char* file, int line, uint32_t mode)
{
    LogEntryData entry;
    entry.message = message;
    entry.file = file;
    entry.line = line;
    entry.column = -1;
    entry.mode = mode;
    PostLogEntry(entry);
}
