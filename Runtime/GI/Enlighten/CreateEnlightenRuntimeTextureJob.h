#pragma once
// A new texture holding one kind of a system's runtime data, for inspection:
// its albedo (1) or emission (2), the irradiance (3) and directionality (4) of
// its atlas rectangle, or the light that reaches each of its sample points (7).
#include <cstdint>

#include "Runtime/Utilities/Hash128.h"

class EnlightenRuntimeManager;
class Texture2D;

// The identifier is the system's input system hash in the scene's GI mapping.
bool GetRuntimeTextureSize(EnlightenRuntimeManager& manager, const Hash128& identifier, int32_t kind, int32_t& width,
                           int32_t& height);
// A hidden texture owned by the caller, or null when the system, its size or its data is missing.
Texture2D* CreateRuntimeTexture(EnlightenRuntimeManager& manager, const Hash128& identifier, int32_t kind);
