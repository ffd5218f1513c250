#pragma once
// Reading the values of a command from the stream, with the same placement the
// client used to write them: 4-byte cells, 8-byte values 8-aligned. Forced inline:
// the worker's command switch has a hundred of these, too many for the compiler to
// inline on its own, and a call each costs more than the read.
#include <cstdint>
#include <cstring>

#include "Runtime/Threads/ThreadedStreamBuffer.h"

namespace gfxstream
{
template<class T>
__attribute__((always_inline)) inline T Read(ThreadedStreamBuffer& s)
{
    T value;
    std::memcpy(&value, s.GetReadPointer(sizeof(T), sizeof(T) >= 8 ? 8 : 4), sizeof(T));
    return value;
}

template<class T>
__attribute__((always_inline)) inline T* ReadPtr(ThreadedStreamBuffer& s)
{
    return reinterpret_cast<T*>(uintptr_t(Read<uint64_t>(s)));
}

__attribute__((always_inline)) inline bool ReadBool(ThreadedStreamBuffer& s) { return Read<uint32_t>(s) != 0; }

__attribute__((always_inline)) inline const uint8_t* ReadRecord(ThreadedStreamBuffer& s, uint32_t size, uint32_t alignment = 4)
{
    return s.GetReadPointer(size, alignment);
}
}
