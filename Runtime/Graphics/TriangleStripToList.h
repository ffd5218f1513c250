#pragma once
// Conversion of triangle strips (16- or 32-bit indices) into plain triangle
// lists of 32-bit indices. Degenerate triangles (two equal indices) are the
// joints between strip runs and are dropped; odd triangles have their first two
// indices swapped so that every output triangle keeps the strip's facing.
#include <cstddef>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"

// The growable list the append helpers fill: temporary memory, 16-byte aligned.
typedef dynamic_array<uint32_t, 16> TriangleIndexList;

// Number of non-degenerate triangles of a strip of `count` indices (0 below three).
uint64_t CountStripTriangles16(const uint16_t* strip, size_t count);
uint64_t CountStripTriangles32(const uint32_t* strip, size_t count);

// Writes the non-degenerate triangles at `out`, which must hold three entries per
// counted triangle. Returns the position after the last written index.
uint32_t* StripToTriangles16(const uint16_t* strip, size_t count, uint32_t* out);
uint32_t* StripToTriangles32(const uint32_t* strip, size_t count, uint32_t* out);

// Grows the list once by three zeroed entries per non-degenerate triangle and
// fills them. False (list unchanged) when the grown list could not be sized.
bool AppendStripAsTriangles16(const uint16_t* strip, size_t count, TriangleIndexList& out);
bool AppendStripAsTriangles32(const uint32_t* strip, size_t count, TriangleIndexList& out);

// An empty list in the memory the append helpers expect.
inline TriangleIndexList MakeTriangleIndexList() { return TriangleIndexList(kMemTempAlloc); }
