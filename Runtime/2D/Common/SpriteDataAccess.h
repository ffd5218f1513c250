#pragma once
// Writing one vertex channel of a sprite mesh from script data.
#include <cstddef>

class SharedMeshData;

// Writes one element per vertex into the channel, adding the channel (placed
// with the sprite channel order) when the mesh lacks it. The element types are
// Vector3f for positions and normals, Vector4f for tangents, 8-bit RGBA for
// colours, Vector2f for texture coordinates and BoneWeights4 for channel 12
// (weights and indices together). Values are converted to the channel's stored
// format. Other channels, -1 included, are refused with an error. The caller has
// made the mesh data unique. Returns whether anything was written.
bool SetSpriteChannel(SharedMeshData& mesh, int channel, const void* data);
