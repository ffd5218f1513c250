#pragma once
// Random bytes from the operating system, for seeding.
#include <cstddef>

// Reads size bytes from "/dev/urandom" (or, when that cannot be opened,
// "/dev/random" without blocking) in one read. True only when exactly size
// bytes arrived; false when neither device opens.
bool ReadSystemRandomBytes(void* buffer, size_t size);

// The same over the given devices; the fallback may be null.
bool ReadRandomBytesFromDevice(const char* device, const char* fallbackDevice, void* buffer, size_t size);
