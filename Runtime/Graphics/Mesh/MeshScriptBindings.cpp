/*
 * Moves whole vertex channels and index lists between script arrays and a Mesh, answering with a
 * Result. The setters first compare the script's element count with the array's real length, then
 * ask whether the mesh may be accessed, and only then touch the mesh, so a refusal by either check
 * leaves it as it was. Reading a non-colour channel converts it with CopyChannels into tightly
 * packed floats, while colours and all writes go through the mesh's own accessors. Nothing is kept
 * between calls.
 */
#include "Runtime/Graphics/Mesh/MeshScriptBindings.h"

#include <cstring>

#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Logging/LogAssert.h"

namespace MeshScripting
{
namespace
{
// Indexed by channel number, so the order must follow the kVertexChannel values; "uv" is texture
// coordinate set 0 and "uv2" is set 1.
const char* const kChannelNames[kVertexChannelCount] = {"vertices", "normals", "tangents", "colors", "uv", "uv2", "uv3",
    "uv4", "uv5", "uv6", "uv7", "uv8", "blend weights", "blend indices"};

bool IsTexCoord(int channel)
{
    return channel >= kVertexChannelTexCoord0 && channel <= kVertexChannelTexCoord7;
}

// Logs the access error itself, so a caller only has to return kResultNotReadable.
bool Readable(const Mesh& mesh, int channel)
{
    if (mesh.CanAccessFromScript())
        return true;
    PrintErrorCantAccessChannel(mesh, channel);
    return false;
}

bool IndicesReadable(const Mesh& mesh)
{
    if (mesh.CanAccessFromScript())
        return true;
    ErrorString(FormatText("Not allowed to access triangles/indices on mesh '%s' (isReadable is false; Read/Write must "
                           "be enabled in import settings)", mesh.GetName()));
    return false;
}

// The script's count must name elements the array really has.
bool CountFits(uint32_t arrayLength, int32_t arraySize)
{
    // A negative count is refused before the cast can turn it into a large unsigned one. A count
    // of 0 fits even an array of length 0.
    return arraySize >= 0 && uint32_t(arraySize) <= arrayLength;
}
}

const char* GetChannelName(int channel)
{
    return channel >= 0 && channel < kVertexChannelCount ? kChannelNames[channel] : "";
}

bool HasChannel(const Mesh& mesh, int channel)
{
    return channel >= 0 && channel < kVertexChannelCount && mesh.GetVertexData().HasChannel(channel);
}

void PrintErrorCantAccessChannel(const Mesh& mesh, int channel)
{
    ErrorString(FormatText("Not allowed to access %s on mesh '%s' (isReadable is false; Read/Write must be enabled in "
                           "import settings)", GetChannelName(channel), mesh.GetName()));
}

uint32_t GetChannelElementSize(int channel, int format, int dimension)
{
    // Colours ignore `dimension`: they are four floats, or four bytes when `format` is not 0.
    if (channel == kVertexChannelColor)
        return format != 0 ? 4u : 16u;
    if (channel < 0 || channel >= kVertexChannelCount || dimension < 2 || dimension > 4)
        return 0;
    return uint32_t(dimension) * 4u;
}

Result GetChannel(const Mesh& mesh, int channel, int format, int dimension, void* out)
{
    // A size of 0 doubles as the test for a bad channel or dimension; it precedes the access
    // check, so nothing is logged for it.
    const uint32_t elementSize = GetChannelElementSize(channel, format, dimension);
    if (elementSize == 0)
        return kResultUnsupported;
    if (!Readable(mesh, channel))
        return kResultNotReadable;
    const uint32_t count = mesh.GetVertexCount();
    if (count == 0)
        return kResultDone;
    if (channel == kVertexChannelColor)
    {
        if (format != 0)
            mesh.GetColors32(static_cast<ColorRGBA32*>(out));
        else
            mesh.GetColors(static_cast<ColorRGBAf*>(out));
        return kResultDone;
    }
    // The channel converted into one stream of floats over the script's memory.
    std::memset(out, 0, size_t(count) * elementSize);
    const VertexData& vd = mesh.GetVertexData();
    // A channel the mesh lacks reads as the zeros just written and still counts as done.
    if (!vd.HasChannel(channel) || vd.GetDataPtr() == nullptr)
        return kResultDone;
    // Describes the script's array as a single stream holding just this channel at offset 0.
    // Normals with dimension 3 give mask 1 << 1 and a stride of 12.
    VertexStreamDesc streams[kVertexStreamCount] = {};
    streams[0].channelMask = 1u << channel;
    streams[0].stride = elementSize;
    ChannelInfo channels[kVertexChannelCount] = {};
    channels[channel] = ChannelInfo{0, 0, 0, uint8_t(dimension)};
    CopyChannels(count, 1u << channel, vd.GetLayout().streams, vd.GetLayout().channels, vd.GetDataPtr(), streams, channels,
        static_cast<uint8_t*>(out));
    return kResultDone;
}

Result SetArrayForChannel(Mesh& mesh, int channel, int format, int dimension, const void* data, uint32_t arrayLength,
    int32_t arraySize)
{
    // Null data has no elements whatever length was passed, so only a count of 0 gets past the
    // next check.
    if (data == nullptr)
        arrayLength = 0;
    if (!CountFits(arrayLength, arraySize))
    {
        ErrorString(FormatText("Mesh.%s: %d elements named, but the array holds %u.", GetChannelName(channel),
            int(arraySize), arrayLength));
        return kResultBadArraySize;
    }
    if (!Readable(mesh, channel))
        return kResultNotReadable;
    const size_t count = size_t(arraySize);
    // These channels have fixed element types, so `dimension` matters only for texture coordinates
    // below. Blend weights and indices match neither path and end in the error at the bottom.
    switch (channel)
    {
        case kVertexChannelPosition: mesh.SetVertices(static_cast<const Vector3f*>(data), count); return kResultDone;
        case kVertexChannelNormal: mesh.SetNormals(static_cast<const Vector3f*>(data), count); return kResultDone;
        case kVertexChannelTangent: mesh.SetTangents(static_cast<const Vector4f*>(data), count); return kResultDone;
        case kVertexChannelColor:
            if (format != 0)
                mesh.SetColors32(static_cast<const ColorRGBA32*>(data), count);
            else
                mesh.SetColors(static_cast<const ColorRGBAf*>(data), count);
            return kResultDone;
        default: break;
    }
    if (IsTexCoord(channel))
    {
        if (dimension < 2 || dimension > 4)
            return kResultUnsupported;
        // The mesh numbers its sets from 0, so the channel for "uv3" is passed as 2.
        mesh.SetUv(channel - kVertexChannelTexCoord0, static_cast<const float*>(data), dimension,
            data != nullptr ? count : 0);
        return kResultDone;
    }
    ErrorString("Mesh component setting not implemented");
    return kResultUnsupported;
}

Result GetIndices(const Mesh& mesh, int subMesh, bool applyBaseVertex, dynamic_array<uint32_t>& out)
{
    // Cleared before the access check, so a refused call hands back an empty list, not the
    // caller's old contents.
    out.clear();
    if (!IndicesReadable(mesh))
        return kResultNotReadable;
    mesh.GetIndices(out, subMesh, applyBaseVertex);
    return kResultDone;
}

Result SetIndices(Mesh& mesh, int subMesh, int32_t topology, const uint32_t* indices, uint32_t arrayLength,
    int32_t arraySize, bool calculateBounds, int32_t baseVertex)
{
    if (indices == nullptr)
        arrayLength = 0;
    if (!CountFits(arrayLength, arraySize))
    {
        ErrorString(FormatText("Mesh.SetIndices: %d indices named, but the array holds %u.", int(arraySize), arrayLength));
        return kResultBadArraySize;
    }
    if (!IndicesReadable(mesh))
        return kResultNotReadable;
    // Done only after both checks, because reducing the mesh to one submesh already changes it.
    if (subMesh == -1)
    {
        mesh.SetSubMeshCount(1, false);
        subMesh = 0;
    }
    // The mesh logs its own refusals (bad submesh, count, or out-of-range index).
    return mesh.SetIndices(indices, uint32_t(arraySize), subMesh, topology, calculateBounds, uint32_t(baseVertex))
        ? kResultDone : kResultUnsupported;
}
}
