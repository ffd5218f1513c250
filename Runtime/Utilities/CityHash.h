#pragma once
// CityHash64, version 1.1 (Geoff Pike and Jyrki Alakuijala). Used for hash keys.
#include <cstddef>
#include <cstdint>

uint64_t CityHash64(const void* data, size_t length);

// The branch for 0-16 bytes alone (0 bytes give 0x9AE16A3B2F90404F).
uint64_t CityHash64Short(const void* data, size_t length);
