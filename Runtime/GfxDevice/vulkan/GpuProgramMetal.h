#pragma once
// GPU programs of the Vulkan device. Program data carries a header (or the
// headerless older layout) and the program's code: SPIR-V made from our GLSL ES
// sources when the data is built, turned into a shader module on first use. One
// module is kept per output-remap variant; the cache is locked, as a fragment
// program may be asked from several recording threads at once.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/utilities/GfxDoubleCache.h"
#include "Runtime/GfxDevice/vulkan/MetalGlobals.h"
#include "Runtime/GfxDevice/vulkan/PipelineStatesMetal.h"

enum : uint32_t { kMetalProgramMagic = 0xF00DCAFEu, kMetalProgramHeaderSize = 36 };
const uint64_t kNoOutputRemap = 0x0123456701234567ull;

// The fields of a program data block, read with every offset checked.
struct MetalProgramHeader
{
    uint32_t magic = kMetalProgramMagic;
    uint32_t entryNameOffset = kMetalProgramHeaderSize;
    uint32_t version = 2;
    uint32_t sourceOffset = 0;
    uint32_t partitionMode = 0;
    uint32_t windingOrder = 0;
    uint32_t maxTessellationFactor = 0;
    uint32_t patchesPerThreadgroup = 0;
    uint32_t patchKernelBufferIndex = 0;
};
// False when the block is too short for its layout, or the entry name or the
// code lies outside it (or the name is not terminated inside it).
bool ParseMetalProgramData(const uint8_t* data, size_t size, MetalProgramHeader& header, std::string& entryName,
    const uint8_t*& code, size_t& codeSize);

// Valid tessellation settings: factor 0 becomes 64 and an odd one the next even;
// 0 patches per threadgroup become 32 / control points.
void ResolveTessellationDefaults(uint32_t& maxFactor, uint32_t& patchesPerThreadgroup, uint32_t controlPoints);

// The entry points a SPIR-V module declares (empty when the words are not SPIR-V).
std::vector<std::string> ListSpirvEntryPoints(const uint32_t* words, size_t count);
// The function of a compiled library (its SPIR-V words given): the library's module when it
// declares the entry point, which pipelines then name; else null, the library destroyed.
VkShaderModule GetMetalFunction(VkShaderModule library, const uint32_t* words, size_t count, const std::string& entryName);
// A kernel's threadgroup size from its LocalSize execution mode; false when it has none.
bool ReadSpirvLocalSize(const uint32_t* words, size_t count, uint32_t size[3]);
// The device's program-library compile, shared by draw, compute and built-in programs:
// SPIR-V words into a shader module. Null, with the error printed under `name`, when
// the bytes are not whole SPIR-V words or the driver refuses them.
VkShaderModule CompileMetalLibrary(const uint32_t* words, size_t bytes, const char* name);

// A program pair: "SPV2", the vertex program data's byte count, the vertex and
// then the fragment program data. The data builder writes one per shader variant,
// so both stages share one parameter record (the loose uniforms' block at binding 0,
// samplers from binding 1). False when the block is not a pair or a part lies outside it.
enum : uint32_t { kMetalProgramPairMagic = 0x32565053u };
bool ParseMetalProgramPair(const uint8_t* data, size_t size, const uint8_t*& vertex, size_t& vertexSize,
    const uint8_t*& fragment, size_t& fragmentSize);
// A tessellated program: "SPV4", the byte counts of the vertex, tessellation-control,
// tessellation-evaluation and fragment program data, then those four and the patch
// kernel's (each part as in a pair; the kernel's may be empty). False when the block
// is not one or a part lies outside it.
enum : uint32_t { kMetalProgramTessellatedMagic = 0x34565053u };
bool ParseMetalTessellatedProgram(const uint8_t* data, size_t size, const uint8_t* parts[5], size_t sizes[5]);
// Writers of these blocks for programs made in code: one stage's program data
// (header, entry "main", the words), and a tessellated program of five modules'
// words (vertex, control, evaluation, fragment, patch kernel; a kernel of 0 bytes is left out).
void AppendMetalProgramData(std::vector<uint8_t>& out, const uint32_t* words, size_t bytes);
std::vector<uint8_t> MakeMetalTessellatedProgram(const uint32_t* const words[5], const size_t bytes[5]);
// The patch a tessellation pair draws: its type (0 none, 1 triangle, 2 quad) from
// the evaluation stage, and its control points from the control stage.
void ReadSpirvPatch(const uint32_t* control, size_t controlCount, const uint32_t* evaluation, size_t evaluationCount,
    uint32_t& patchType, uint32_t& controlPoints);

// What a module declares that its pipeline needs: the vertex function's attributes
// by name and index (its input location), and the set-0 resources by binding
// (uniform blocks and sampled images).
struct SpirvInterfaceMetal
{
    enum ResourceKind : uint32_t { kUniformBlock = 0, kSampledImage = 1, kStorageBuffer = 2, kStorageImage = 3 };
    struct Input
    {
        std::string name;
        uint32_t attributeIndex;
    };
    struct Resource
    {
        uint32_t binding;
        uint32_t kind;
        bool compare;  // a depth image sampled by comparison (a shadow sampler)
        uint32_t shape = 0;  // a written image's declared type (StorageShapeMetal)
        uint32_t arrayStride = 0;  // a buffer whose block is a run-time array: the bytes of an element
    };
    std::vector<Input> vertexAttributes;
    std::vector<Resource> resources;
    bool multiview = false;  // the module declares the view index capability
};
// Set-0 bindings of a pair: the loose uniforms' block at 0, sampled images and the
// written buffers and images at 1-63, the constant buffer of buffer slot s (1-30) at
// 64 + s, and what a tessellated program's patch kernel writes for the control and
// evaluation stages: the control points at 95, the per-patch data at 96 and the
// tessellation factors at 97.
// Storage buffers at kPairSheetBufferBinding and above (below the blocks) are the ones the
// program reads from its property sheets; those below are the random-write buffers at their slots.
enum : uint32_t { kPairBlockBindingBase = 64, kPairBlockSlotCount = 31, kPairControlPointBinding = 95, kPairPerPatchBinding = 96,
    kPairTessFactorBinding = 97, kPairHighestBinding = 97, kPairSheetBufferBinding = 48 };
inline bool IsPairPatchBinding(uint32_t binding)
{
    return binding >= kPairControlPointBinding && binding <= kPairTessFactorBinding;
}
// A patch kernel's set-0 bindings: its outputs (control points, per-patch data,
// tessellation factors), the draw's parameter block, the index buffer, then the vertex streams.
enum : uint32_t { kKernelControlPoints = 0, kKernelPerPatch = 1, kKernelTessFactors = 2, kKernelParameters = 3, kKernelIndices = 4,
    kKernelFirstStream = 5 };
// Bytes of one patch's tessellation factors (16-bit floats): a triangle's three edges and
// inside, a quad's four edges and two insides.
inline uint32_t TessFactorBytes(uint32_t patchType)
{
    return patchType == 2 ? 12u : 8u;
}
// The buffer slot of a uniform block's binding, or -1 when a block may not lie there.
inline int32_t PairBlockSlot(uint32_t binding)
{
    if (binding == 0)
        return 0;
    return binding > kPairBlockBindingBase && binding < kPairBlockBindingBase + kPairBlockSlotCount ? int32_t(binding - kPairBlockBindingBase)
                                                                                                    : -1;
}
// False when the words are not SPIR-V or a resource lies outside set 0 or past the
// pair's highest binding. Resources no instruction reads take no binding.
bool ReflectSpirvInterface(const uint32_t* words, size_t count, SpirvInterfaceMetal& out);
// The vertex channel an input of our programs reads ("in_POSITION0" 0, ... "in_BLENDINDICES0" 13), or -1.
int32_t VertexChannelOfInput(const std::string& name);

// The remap defines text prepended to a source compiled with a remap key.
std::string FormatOutputRemapDefines(uint64_t remapKey);

// A patch kernel's dispatch: groups of `threads` (patches per group x control points)
// covering the patches, once per instance.
struct PatchKernelDispatchMetal
{
    uint32_t groups, instances, threads;
};
PatchKernelDispatchMetal PatchKernelDispatch(uint32_t patches, uint32_t patchesPerGroup, uint32_t controlPoints, uint32_t instances);

class GpuProgramMetal : public GpuProgram
{
public:
    GpuProgramMetal();
    ~GpuProgramMetal() override;

    // From program data of type 23 (vertex) or 24 (fragment).
    void CreateFromShadeFormSource(int32_t programType, const std::string& entry, const uint8_t* code, size_t codeSize);
    // For the device's built-in programs: stage 1 vertex, else fragment; true when it compiled.
    bool CreateFromSource(int32_t stage, const uint8_t* code, size_t codeSize, const char* entry);
    // The module of a remap variant (made once), or null.
    VkShaderModule GetFunction(uint64_t remapKey);

    // The pipeline of a key (vertex programs keep the cache), made on first use.
    // `formats` is the record of the key's render-pass format index; `created`, when
    // given, tells whether this lookup made the pipeline.
    VkPipeline GetPipelineState(const PipeKey& key, GpuProgramMetal& fragment, const RenderPassFormats& formats, VkPipelineLayout layout,
        VkPipelineCache cache, bool* created = nullptr);
    size_t GetPipelineCount() const { return m_Pipelines.Size(); }
    // A pair's vertex program owns its fragment program and the descriptor layout
    // both stages read (uniform blocks as dynamic uniform buffers at their slots'
    // bindings, the rest sampled images and written buffers and images).
    bool MakePairLayout(const SpirvInterfaceMetal& vertexInterface, const SpirvInterfaceMetal& fragmentInterface,
        const SpirvInterfaceMetal* controlInterface = nullptr, const SpirvInterfaceMetal* evaluationInterface = nullptr);

    GpuProgramMetal* pairedFragment = nullptr;
    // A vertex program with a patch type owns its tessellation stages.
    GpuProgramMetal* tessControl = nullptr;
    GpuProgramMetal* tessEvaluation = nullptr;
    uint32_t patchType = 0;           // 0 none, 1 triangle, 2 quad
    bool readsViewIndex = false;      // its vertex processing reads the view index (multiview)
    uint32_t patchControlPointCount = 0;  // control points per patch
    // The compute kernel a tessellated program brings with its stages; null when it
    // brought none or the driver refused it (its patches are then not drawn).
    VkShaderModule GetPatchKernel() const { return m_PatchKernel; }
    void SetPatchKernel(VkShaderModule kernel) { m_PatchKernel = kernel; }
    // The kernel's set-0 resources, at the kKernel bindings.
    std::vector<SpirvInterfaceMetal::Resource> patchKernelResources;
    // Bytes of a control point and of a patch's data as the kernel writes them (its
    // outputs' array strides; 0 when it writes none), and its tessellation factors' step
    // function: 1 (per patch) once it has a kernel.
    uint32_t controlPointStride = 0, perPatchStride = 0;
    uint64_t tessFactorStepFunction = 0;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayoutBinding> layoutBindings;
    uint64_t compareBindings = 0;  // bit per binding sampled by depth comparison
    uint32_t blockSlots = 0;       // bit per buffer slot whose uniform block the layout holds
    // Whether the layout holds storage buffers, storage images (draws skip looking for none).
    bool hasStorageBuffers = false, hasStorageImages = false;
    uint8_t storageShapes[8] = {};  // the declared type of each written image at slots 0-7

    MetalProgramHeader header;
    // Unique for the process: a new program never takes an old one's identity.
    const uint64_t identity;
    int32_t stage = 0;   // 1 vertex, 2 fragment
    int32_t kind = 0;
    std::string label;
    std::string entryName;
    std::vector<uint32_t> code;
    size_t GetFunctionCount()
    {
        std::lock_guard<std::mutex> lock(m_FunctionsMutex);
        return m_Functions.size();
    }

private:
    std::mutex m_FunctionsMutex;
    std::unordered_map<uint64_t, VkShaderModule> m_Functions;
    VkShaderModule m_PatchKernel = VK_NULL_HANDLE;
    GfxDoubleCache<PipeKey, VkPipeline> m_Pipelines {kMemGfxDevice};
    std::mutex m_PipelineMutex;
};

// The device's program factory for types 23 and 24; never null.
GpuProgram* CreateGpuProgramMetal(int32_t type, const dynamic_array<uint8_t>& data, GpuProgramCreateParams& params);
