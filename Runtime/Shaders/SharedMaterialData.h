#pragma once
// The runtime record of a material: its built sheet, keywords and the data of the
// per-material constant buffer path (texture ids, the material's copy of the
// shader's "SedgePerMaterial" buffer). Reference counted so render work can hold a
// record while the material goes on: a material that changes a record others hold
// writes a private copy instead (copy on write).
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordSet.h"

class GfxDevice;
class Shader;
class ShaderPropertySheet;
struct GfxBuffer;
struct ShaderPass;
struct ShaderPassContext;
struct ShaderSubProgram;

enum { kMaxMaterialTextures = 64 };

// One member of the shader's "SedgePerMaterial" buffer.
struct PerMaterialLayoutEntry
{
    int32_t nameID = -1;
    int32_t kind = 0;            // 0 float, 1 vector, 2 matrix
    int32_t offset = 0;          // bytes into the buffer
    int32_t componentCount = 0;  // floats written
    int32_t byteSize = 0;
    int32_t parameterType = 0;   // 0 float, 1 int, 2 bool, 3 half, 4 short, 5 uint
};

struct MaterialTextureEntry
{
    int32_t nameID = -1;
    int32_t dimension = 2;
};

// What a shader tells the per-material path: the buffer's size (-1 none), its
// members and the texture table.
struct PerMaterialShaderLayout
{
    int32_t bufferSize = -1;
    std::vector<PerMaterialLayoutEntry> entries;
    std::vector<MaterialTextureEntry> textures;
    bool batcherCompatible = false;
};

// The device writes of a member of the given type, from floats (16-bit floats
// by truncation, integers toward zero).
void ConvertPerMaterialValue(const float* values, int32_t count, int32_t parameterType, uint8_t* destination);

class SharedMaterialData
{
public:
    enum Flags : uint8_t { kBuilt = 1, kInstancingVariants = 2, kHashesDirty = 4 };

    explicit SharedMaterialData(MemLabelId label);
    // Copies everything but the per-material buffer and texture ids, which the copy builds again.
    SharedMaterialData(const SharedMaterialData& other);
    ~SharedMaterialData();
    SharedMaterialData& operator=(const SharedMaterialData&) = delete;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops a reference; the last one frees the record.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    // A record only this holder references: the same one, or a copy when others
    // hold it. The old record keeps its buffer until its last holder lets go, so
    // render work still reading it never sees a buffer handed to someone else.
    static void MakeUnique(SharedMaterialData*& record);

    // Fills the texture ids of the shader's texture table from the sheet. False,
    // with an error, when the table is larger than the record holds.
    bool UpdatePerMaterialTextures(const PerMaterialShaderLayout& layout);
    // The same from the shader's batcher data; an entry without a texture gets
    // the default texture of its dimension.
    bool UpdatePerMaterialTextures(const Shader& shader);
    bool UpdatePerMaterialConstantBuffer(const Shader& shader, GfxDevice& device);
    // Applies a pass with the record's state key and sheet (see ApplyPass):
    // the vertex variant's channel mask, or -1 when nothing may be drawn.
    int ApplyPass(GfxDevice& device, ShaderPass& pass, ShaderPassContext& context, const ShaderKeywordSet& contextKeywords,
        const ShaderSubProgram** variants = nullptr);
    // Writes the members the sheet has into a zeroed buffer of the layout's size
    // (each member checked against the buffer and against the property's values)
    // and uploads it into the record's own device buffer.
    // The buffer comes from the temporary buffer pool.
    bool UpdatePerMaterialConstantBuffer(const PerMaterialShaderLayout& layout, GfxDevice& device);
    // Returns the buffer to the pool (later, from the main thread, when released elsewhere).
    void ReleaseConstantBuffer();

    MemLabelId label;
    ShaderPropertySheet* properties;  // one reference owned
    Shader* shader = nullptr;
    ShaderKeywordSet keywords;
    uint32_t constantHash = 0;
    uint32_t stateKey = 0;
    uint8_t flags = 0;
    int32_t materialInstanceID = 0;
    // Tag IDs of the passes the material switches off, in file order.
    dynamic_array<uint32_t> disabledPasses;
    // The material's override tags (tag name ID, value ID), sorted by name, unique names.
    std::vector<std::pair<int32_t, int32_t>> overrideTags;
    uint32_t materialTextureIDs[kMaxMaterialTextures] = {};
    GfxBuffer* perMaterialBuffer = nullptr;
    GfxDevice* perMaterialBufferDevice = nullptr;
    int32_t perMaterialBufferSize = 0;

private:
    bool UpdateConstantBufferFrom(int32_t size, const PerMaterialLayoutEntry* entries, size_t entryCount, GfxDevice& device);

    std::atomic<int32_t> m_RefCount{1};
};

// Returns buffers of records released off the main thread to the pool (main thread).
void ReturnPendingPerMaterialBuffers();

// The render loop's switch for the per-material constant buffer path.
void SetPerMaterialConstantBufferPathEnabled(bool enabled);
bool IsPerMaterialConstantBufferPathEnabled();
