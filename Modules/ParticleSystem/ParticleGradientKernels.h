#pragma once
// Colour kernels of the particle modules: four lookups at once in a gradient's
// sampled table (blended or stepped), the blend of two tables per particle, and
// the two 8-bit channel operations every colour kernel ends with.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"

// Per channel a + (f8 x (b - a) + 128) / 256, rounded down: always between a and b.
ColorRGBA32 Lerp8(ColorRGBA32 a, ColorRGBA32 b, int f8);
// Per channel the product divided by 255, rounded.
ColorRGBA32 MultiplyColor8(ColorRGBA32 c, ColorRGBA32 g);

// Four times of one group in [0, 1]. A lane's segment walk starts where the
// group's earliest lane needs it, so all four are looked up together.
void LookupOptimizedGradient4(const OptimizedGradient& table, const float t[4], ColorRGBA32 out[4]);
void LookupOptimizedGradient4Fixed(const OptimizedGradient& table, const float t[4], ColorRGBA32 out[4]);

// tables[0] the max gradient's, tables[1] the min gradient's; each looked up by its
// own mode, then the min colour blended towards the max one by r.
void EvaluateTwoGradients4(const OptimizedGradient tables[2], bool maxFixed, bool minFixed, const float t[4],
    const float r[4], ColorRGBA32 out[4]);
