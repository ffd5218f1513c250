#pragma once
// Planar 4:2:0 YUV (BT.601, video range) to RGBA32.
#include <cstdint>

#include "Runtime/Math/Color.h"

// Writes width x height opaque pixels, top row first. Chroma planes hold
// (width + 1) / 2 x (height + 1) / 2 samples.
void ConvertI420ToRGBA32(const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride, const uint8_t* v,
    int32_t vStride, int32_t width, int32_t height, ColorRGBA32* out);
