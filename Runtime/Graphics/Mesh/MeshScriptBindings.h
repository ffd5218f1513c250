#pragma once
// What the script-side mesh calls do with a mesh: whole channels and index
// lists moved between script arrays (given here as their element memory and
// real length) and the mesh. Every call checks that the mesh may be read from
// script and that the element count the script names fits the array it passed.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"

class Mesh;

namespace MeshScripting
{
enum Result
{
    kResultDone = 0,
    kResultNotReadable,      // the access error was logged; nothing changed
    kResultBadArraySize,     // the count exceeds the array (or is negative); nothing changed
    kResultUnsupported,      // an error was logged or the dimension is not 2-4; nothing changed
};

// The channel's name in the access error ("vertices", "uv2", ...); "" outside 0-13.
const char* GetChannelName(int channel);
bool HasChannel(const Mesh& mesh, int channel);
void PrintErrorCantAccessChannel(const Mesh& mesh, int channel);

// Bytes per script element: 16 or 4 for colours by format (0 = float colours),
// 16, 12 or 8 for dimensions 4, 3, 2 of other channels; 0 when unsupported.
uint32_t GetChannelElementSize(int channel, int format, int dimension);
// Fills `out` (vertex count elements of GetChannelElementSize bytes) with the
// channel converted to floats of the requested dimension (colours as the format says).
Result GetChannel(const Mesh& mesh, int channel, int format, int dimension, void* out);
// Replaces a channel from `arraySize` of the `arrayLength` elements at `data`
// (null data with a count of 0 removes a texture coordinate set).
Result SetArrayForChannel(Mesh& mesh, int channel, int format, int dimension, const void* data, uint32_t arrayLength,
    int32_t arraySize);

Result GetIndices(const Mesh& mesh, int subMesh, bool applyBaseVertex, dynamic_array<uint32_t>& out);
// Submesh -1 makes the mesh one submesh first and sets submesh 0.
Result SetIndices(Mesh& mesh, int subMesh, int32_t topology, const uint32_t* indices, uint32_t arrayLength,
    int32_t arraySize, bool calculateBounds, int32_t baseVertex);
}
