#pragma once
// Crunch-compressed texture data (TextureFormat 28, 29, 64, 65 or textures
// created with the crunch flag). This build has no Crunch decoder: every such
// texture reports that it could not be loaded, and nothing is uploaded.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"

// Would unpack levels firstMip.. of every image into ordinary block data owned
// by the caller (freed with memoryLabel), updating size and format. Here it
// logs the "could not be loaded" error and returns null, leaving size and
// format as they were.
uint8_t* DecompressCrunchedTexture(const uint8_t* data, size_t& size, int32_t& format, int32_t mipCount, int32_t width,
    int32_t height, int32_t imageCount, MemLabelId memoryLabel, int32_t firstMip);
