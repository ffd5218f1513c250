#pragma once
// Writing one vertex channel of a sprite mesh from script data.
#include <cstddef>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector2.h"

class SharedMeshData;
class Sprite;

// Writes one element per vertex into the channel, adding the channel (placed
// with the sprite channel order) when the mesh lacks it. The element types are
// Vector3f for positions and normals, Vector4f for tangents, 8-bit RGBA for
// colours, Vector2f for texture coordinates and BoneWeights4 for channel 12
// (weights and indices together). Values are converted to the channel's stored
// format. Other channels, -1 included, are refused with an error. The caller has
// made the mesh data unique. Returns whether anything was written.
bool SetSpriteChannel(SharedMeshData& mesh, int channel, const void* data);

// What the script getters of a sprite copy out of its mesh: the x and y of every
// position, the 16-bit indices in order and the first texture coordinate of
// every vertex (after the sprite's render data was prepared). The mesh is held by
// a counted reference while it is read; a missing channel gives zeros.
void GetSpriteVertices(const Sprite& sprite, dynamic_array<Vector2f>& out);
void GetSpriteIndices(const Sprite& sprite, dynamic_array<uint16_t>& out);
void GetSpriteUVs(Sprite& sprite, dynamic_array<Vector2f>& out);
