#pragma once
// The GI solver's surface inputs drawn on the GPU: every renderer of a system
// with the meta pass of its materials, laid out in its lightmap UVs, into a
// pooled render texture whose pixels come back at once or through an
// asynchronous read-back the caller polls. Main thread only.
#include <cstdint>

#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Containers/dynamic_array.h"

class AsyncGPUReadbackBuffer;
class ImageReference;
class Material;
class RenderTexture;
class Shader;
struct ChartMask;

struct AlbedoRendererEntry
{
    int32_t instanceID;
    Vector4f lightmapST;
    Vector4f realtimeLightmapST;
};
static_assert(sizeof(AlbedoRendererEntry) == 36);

enum MetaPassRequest : uint32_t
{
    kMetaPassAlbedo = 1,
    kMetaPassRealtimeEmission = 2,
    kMetaPassBakedEmission = 4,
    kMetaPassBakedUVs = 8,
};

// The caller's record of an asynchronous render: the texture drawn (given back
// to the pool once its read-backs are done) and the two requests (null: not asked).
struct AlbedoReadbackSlots
{
    RenderTexture* texture = nullptr;
    AsyncGPUReadbackBuffer* albedo = nullptr;
    AsyncGPUReadbackBuffer* emission = nullptr;
};

// Width and height are the render size; the destination holds the converted
// (dilated, halved) or copied texels, 4 bytes each for albedo and 8 for emission.
bool RenderAlbedoToBuffer(int32_t width, int32_t height, const dynamic_array<AlbedoRendererEntry>& entries,
    void* destination, int32_t downsampleCount, int32_t dilationPasses, uint32_t flags, bool convert,
    const ChartMask* chartMask);
bool RenderEmissionToBuffer(int32_t width, int32_t height, const dynamic_array<AlbedoRendererEntry>& entries,
    void* destination, int32_t downsampleCount, int32_t dilationPasses, uint32_t flags, bool convert,
    const ChartMask* chartMask);
bool RenderAlbedoForReadback(int32_t width, int32_t height, const dynamic_array<AlbedoRendererEntry>& entries,
    AlbedoReadbackSlots& slots, uint32_t flags);
bool RenderEmissionForReadback(int32_t width, int32_t height, const dynamic_array<AlbedoRendererEntry>& entries,
    AlbedoReadbackSlots& slots, uint32_t flags);

// The conversion-or-copy step alone; the chart mask is used when it has the image's size.
void ConvertAlbedoImage(const ImageReference& image, int32_t downsampleCount, int32_t dilationPasses,
    void* destination, bool convert, const ChartMask* chartMask);
void ConvertEmissionImage(const ImageReference& image, int32_t downsampleCount, int32_t dilationPasses,
    void* destination, bool convert, const ChartMask* chartMask);

// The last pass of the shader's active subshader whose light mode is "META"; -1 none.
int32_t FindMetaPass(const Shader* shader);

// The default material the meta passes fall back on: the render pipeline's,
// else one of the "Standard" shader made on first use (null when neither exists).
Material* GetMetaPassDefaultMaterial();

// A property sheet with extra entries appended after its sorted ones: the
// render loops add per-draw values to it without re-sorting.
class DynamicPropertySheet : public ShaderPropertySheet
{
public:
    struct ExtraEntry
    {
        int32_t type;
        int32_t nameID;
        uint32_t descriptor; // bits 0-19 value offset, 20-29 array size, 30 colour
    };
    static_assert(sizeof(ExtraEntry) == 12);

    explicit DynamicPropertySheet(MemLabelId label) : ShaderPropertySheet(label), m_Extra(label) {}
    bool HasDynamicProperties() const override { return !m_Extra.empty(); }

    // The value offset in the high 32 bits, the own entry's index (or -1) in the
    // low ones; flags bit 0 marks a colour, bit 1 appends without searching. A
    // value that would start beyond the 20 offset bits is not added: all ones.
    uint64_t FindOrAddProperty(int32_t nameID, int32_t type, uint32_t size, uint32_t flags, int32_t arraySize);
    // A vector; a colour (flag bit 0, or a slot marked so) is made linear in the linear colour space.
    void SetVector(int32_t nameID, const float value[4], uint32_t flags);
    const dynamic_array<ExtraEntry>& GetExtraEntries() const { return m_Extra; }
    // The four floats at a value offset (zeros past the buffer).
    Vector4f VectorAt(uint32_t offset) const;

private:
    dynamic_array<ExtraEntry> m_Extra;
};
