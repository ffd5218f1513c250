#pragma once
// The renderer entries a system's albedo and emission are drawn from.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/GI/AlbedoRenderer.h"

class EnlightenSceneMapping;

// One entry per renderer of the mapping's system (by index), in the mapping's
// order: its place in the system's real-time lightmap, and for the renderer of a
// terrain that system is a chunk of, the chunk's place in the terrain (else the
// identity). None for an index the mapping does not hold.
dynamic_array<AlbedoRendererEntry> BuildAlbedoRendererEntries(const EnlightenSceneMapping& mapping,
                                                              int32_t systemIndex);
