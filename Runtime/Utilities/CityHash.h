#pragma once
// CityHash64, version 1.1 (Geoff Pike and Jyrki Alakuijala). Used for hash keys.
#include <cstddef>
#include <cstdint>

uint64_t CityHash64(const void* data, size_t length);
