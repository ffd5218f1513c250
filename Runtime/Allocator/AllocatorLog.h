#pragma once
// Log entries of the allocators, posted with their fixed source position.
#include <cstdint>

// Posts message with file, line, column -1 and the given mode.
void PostAllocatorLogEntry(const char* message, const char* file, int line, uint32_t mode);
