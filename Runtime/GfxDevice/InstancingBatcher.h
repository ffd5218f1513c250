#pragma once
// GPU instancing: which kind the device supports, the instance layout read from
// a pass's instancing constant buffers, and drawing many instances in fills of at
// most the maximum instance count, each fill's values written by a job.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordSet.h"

class GfxDevice;
class GpuProgramParameters;
class RenderNodeQueue;
class ShaderPropertySheet;
class VertexDeclaration;
struct MeshBuffers;
struct MeshDrawSource;
struct RenderNode;
struct RenderNodeBatchEntry;

enum InstancingFlags : uint32_t
{
    kInstancingAvailable = 1u << 0,
    kInstancingConstantBuffers = 1u << 1,
    kInstancingRoundedCount = 1u << 2,
    kInstancingExactBufferSize = 1u << 3,
};

void ComputeInstancingCaps();
bool IsInstancingAvailable();
bool UsesRoundedInstanceCounts();
uint32_t GetInstancingFlags();
uint32_t GetInstancingMaxBufferSize();
uint32_t GetInstancingMaxInstances();
// Clears "INSTANCING_ON" and "PROCEDURAL_INSTANCING_ON", then sets the first for mode 1, the second for 2.
void SetInstancingKeywords(ShaderKeywordSet& keywords, int32_t mode, int32_t instancingOn, int32_t proceduralOn);

struct InstancedProperty
{
    int32_t name;
    uint8_t bufferIndex;
    uint8_t builtin;       // 0-15, 255 for an ordinary property
    uint8_t formatShape;   // low 4 bits format (0 float, 1 half, 2 int); bit 4 vector, bit 5 matrix
    uint8_t components;
    uint16_t offset;
    uint16_t stride;
    uint32_t Format() const { return formatShape & 0xFu; }
    uint32_t Shape() const { return uint32_t(formatShape) >> 4; }
    uint32_t ElementSize() const { return Format() == 1 ? 2u : 4u; }
};
static_assert(sizeof(InstancedProperty) == 12, "layout entries are 12 bytes");

enum { kBuiltinInstancedPropertyCount = 16, kNoBuiltin = 255 };

// Per-draw values shared by all instances of an explicit draw.
struct InstanceDrawSource
{
    uint32_t exclusionMask = 0x1004;
    const ShaderPropertySheet* sheet = nullptr;
    float sha[3][4] = {};
    float shb[4][4] = {};
    float occlusion[4] = {};
    uint8_t presence = 0;
    int32_t occlusionChannel = -1;
    int32_t indexCount = -1;
    const int32_t* indexList = nullptr;
};

// A batch of render nodes as its fill job reads it: each instance takes `stride`
// entries, the node's entry first, then the values the render loop stored beside it.
struct InstanceSourceView
{
    uint32_t exclusionMask = 0;
    const RenderNodeBatchEntry* entries = nullptr;
    uint32_t stride = 1;
    uint32_t shOffset = 1;
    uint32_t occlusionOffset = 1;
    uint32_t lightmapOffset = 1;
    const RenderNodeQueue* queue = nullptr;
};

// Light-probe values an explicit draw shares among its instances; null blocks are not given.
struct InstanceProbeSetup
{
    const float (*sha)[4] = nullptr;  // 3 vectors
    const float (*shb)[4] = nullptr;  // 4 vectors
    const float* occlusion = nullptr;
    int32_t occlusionChannel = -1;
    bool mirrored = false;
};

// Fills the streams, declaration and one draw range of a node's sub-mesh; false when nothing can be drawn.
typedef bool (*PrepareNodeDrawFunction)(const RenderNode& node, GfxDevice& device, uint32_t channelMask, int32_t subMesh,
    VertexDeclaration*& declaration, MeshBuffers& streams, DrawBuffersRange& range);

class InstancingBatcher
{
public:
    typedef void (*FillFunction)(InstancingBatcher& batcher, uint32_t first, uint32_t count, JobFence& fence, void* const data[], void* user);
    typedef void (*DrawFunction)(InstancingBatcher& batcher, uint32_t first, uint32_t count, void* user);

    InstancingBatcher();
    ~InstancingBatcher();
    void Reset();
    void Prepare(const GpuProgramParameters* const stages[kShaderTypeCount]);
    bool IsEmpty() const { return m_MaxInstanceCount == 0xFFFFFFFFu; }
    bool IsPropertySheetCompatible(const ShaderPropertySheet& sheet) const;
    uint32_t GetInstanceEntryLayout(uint32_t entryCount, uint32_t* stride, uint32_t* shOffset, uint32_t* occlusionOffset,
        uint32_t* lightmapOffset) const;
    void PrepareBuffers(GfxDevice& device, void* data[], uint64_t boundKeys[], uint32_t sizes[], uint32_t instanceCount);
    // Draws `instanceCount` instances in fills of at most the maximum instance count.
    void DrawInstanceChunks(GfxDevice& device, uint32_t instanceCount, FillFunction fill, DrawFunction draw, void* user);
    // Schedules the job that writes instances first .. first+count-1 of an explicit draw.
    void ScheduleExplicitFill(JobFence& fence, void* const data[], uint32_t first, uint32_t count, const InstanceDrawSource& source);
    void SetMaterialSheet(const ShaderPropertySheet* sheet) { m_MaterialSheet = sheet; }

    // One instanced batch of render nodes: split where the mesh or sub-mesh changes
    // or a fill is full, one fill job per fill (the queue completes its fence).
    void RenderNodes(RenderNodeQueue& queue, const RenderNodeBatchEntry* entries, uint32_t entryCount, uint32_t channelMask,
        PrepareNodeDrawFunction prepareDraw);
    void ScheduleFill(JobFence& fence, void* const data[], uint32_t first, uint32_t count, const InstanceSourceView& view);
    // One mesh drawn once per matrix of the sheet's "sedge_ObjectToWorldArray" (or per
    // entry of the index list), in chunks of at most the maximum instance count.
    void RenderInstances(RenderNodeQueue& queue, ShaderPropertySheet* drawSheet, const InstanceProbeSetup& probes,
        const MeshDrawSource& source, int32_t subMesh, uint32_t channelMask, int32_t indexCount, const int32_t* indexList);
    // Binds the buffers for the maximum instance count and uploads one default
    // instance; false unless the batcher uses constant buffers.
    bool FillDefaultInstance();

    bool UsesConstantBuffers() const { return m_UseConstantBuffers; }
    uint32_t GetMaxInstanceCount() const { return m_MaxInstanceCount; }
    uint32_t GetBuiltinMask() const { return m_BuiltinMask; }
    uint32_t GetGroupedBuiltins() const { return m_GroupedBuiltins; }
    const dynamic_array<InstancedProperty>& GetProperties() const { return m_Properties; }
    const dynamic_array<uint64_t>& GetConstantBufferKeys() const { return m_ConstantBuffers; }
    // Kind of a name: 0-2 instanced scalar/vector/matrix, 3 plain uniform, -1 unknown.
    int32_t GetPropertyKind(int32_t name) const;

private:
    template<class Source>
    void ScheduleFillJob(JobFence& fence, void* const data[], uint32_t first, uint32_t count, const Source& source);
    void AddProperty(int32_t name, uint32_t bufferIndex, int32_t type, int32_t rows, int32_t cols, int32_t stride, int32_t offset);
    void AddKind(int32_t name, int32_t kind);

    bool m_UseConstantBuffers = false;
    uint32_t m_MaxInstanceCount = 0xFFFFFFFFu;
    uint32_t m_BuiltinMask = 0;
    const ShaderPropertySheet* m_MaterialSheet = nullptr;
    struct Kind { int32_t name; int32_t kind; };
    dynamic_array<Kind> m_PropertyKinds;
    dynamic_array<uint64_t> m_ConstantBuffers;
    dynamic_array<uint32_t> m_SizeProperty;
    dynamic_array<InstancedProperty> m_Properties;
    uint32_t m_GroupedBuiltins = 0;
};

// Where a property's value comes from: 0 the instance's sheet, 1 the material's, 2 neither.
int32_t FindInstanceProperty(int32_t nameId, int32_t shape, const ShaderPropertySheet* instanceSheet,
    const ShaderPropertySheet* materialSheet, int32_t* index, uint32_t* offset);

// Writes instances first .. first+count-1 of a render-node batch into the fill's blocks.
void GatherRenderNodeInstances(const InstancedProperty* layout, uint32_t layoutCount, uint32_t groupedBuiltins,
    void* const data[], uint32_t first, uint32_t count, const ShaderPropertySheet* materialSheet, const InstanceSourceView& view);

// Whether the node of the range's first instance is a sprite renderer's; warns when not.
bool CheckSpriteRenderer(const RenderNodeBatchEntry& first, const RenderNodeQueue& queue);

// Writes instances first .. first+count-1 of an explicit draw into the fill's blocks.
void GatherExplicitInstances(const InstancedProperty* layout, uint32_t layoutCount, uint32_t groupedBuiltins,
    void* const data[], uint32_t first, uint32_t count, const ShaderPropertySheet* materialSheet, const InstanceDrawSource& source);
