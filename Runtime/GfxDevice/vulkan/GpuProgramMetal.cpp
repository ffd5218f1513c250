/*
 * Turns blobs of program data into Vulkan shader modules, layouts and pipelines.
 * CreateGpuProgramMetal picks by the first word between a single program, a vertex and fragment
 * pair, and a tessellated program. Each stage's blob is split by ParseMetalProgramData, copied
 * into `code` and compiled through GetFunction; for pairs and tessellated programs
 * ReflectSpirvInterface then reads what the module declares, MakePairLayout merges the stages into
 * one descriptor set, and BindPairInputs maps vertex channels to locations. A program stays marked
 * notSupported until all of its steps have succeeded. The vertex program owns the other stages,
 * the patch kernel, the layouts and the pipelines, which GetPipelineState makes on first use.
 */
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
uint32_t ReadU32(const uint8_t* p)
{
    // The copy through memcpy lets `p` have any alignment, which matters because blob offsets need
    // not be multiples of four. The value is taken in the host's byte order.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
const uint32_t kSpirvMagic = 0x07230203u;
}

// Accepts two layouts. With the magic there is a header of 32 bytes, or one word more from version
// 2 on. Without it the first word is itself the source offset and the name starts at byte 4. For
// example, a first word of 12 puts the name in bytes 4 to 11 and the code from byte 12 on. `code`
// points into `data` and lives no longer than it does, while the name is copied. On failure `code`
// is null, but `header` may already hold values that were read.
bool ParseMetalProgramData(const uint8_t* data, size_t size, MetalProgramHeader& header, std::string& entryName,
    const uint8_t*& code, size_t& codeSize)
{
    header = MetalProgramHeader();
    entryName.clear();
    code = nullptr;
    codeSize = 0;
    if (data == nullptr || size < 8)
        return false;
    if (ReadU32(data) == kMetalProgramMagic)
    {
        if (size < 32)
            return false;
        header.entryNameOffset = ReadU32(data + 4);
        header.version = ReadU32(data + 8);
        header.sourceOffset = ReadU32(data + 12);
        header.partitionMode = ReadU32(data + 16);
        header.windingOrder = ReadU32(data + 20);
        header.maxTessellationFactor = ReadU32(data + 24);
        header.patchesPerThreadgroup = ReadU32(data + 28);
        if (header.version >= 2)
        {
            if (size < kMetalProgramHeaderSize)
                return false;
            header.patchKernelBufferIndex = ReadU32(data + 32);
        }
    }
    else
    {
        header.sourceOffset = ReadU32(data);
        header.entryNameOffset = 4;
        header.version = 0;
    }
    // Both offsets come from the data, so they are checked before any pointer is formed from them.
    // Being strictly below `size` also means that codeSize is at least 1 on success.
    if (header.sourceOffset >= size || header.entryNameOffset >= size)
        return false;
    // The search for the terminator is bounded by the blob's end, so a name that is never
    // terminated fails here instead of being read past the data.
    const void* end = std::memchr(data + header.entryNameOffset, 0, size - header.entryNameOffset);
    if (end == nullptr)
        return false;
    entryName.assign(reinterpret_cast<const char*>(data + header.entryNameOffset),
        static_cast<const uint8_t*>(end) - (data + header.entryNameOffset));
    code = data + header.sourceOffset;
    codeSize = size - header.sourceOffset;
    return true;
}

// Zero means that the data left the choice open. With 3 control points the default is 32 / 3 = 10
// patches per group. An odd maximum factor is raised to the next even one, so 15 becomes 16, and 0
// becomes 64. With no control points the patch count stays 0, and PatchKernelDispatch later treats
// that as 1.
void ResolveTessellationDefaults(uint32_t& maxFactor, uint32_t& patchesPerThreadgroup, uint32_t controlPoints)
{
    if (patchesPerThreadgroup == 0)
        patchesPerThreadgroup = controlPoints != 0 ? 32 / controlPoints : 0;
    if (maxFactor == 0)
        maxFactor = 64;
    else if (maxFactor & 1)
        maxFactor += 1;
}

// Calls `visit` (opcode, the instruction's words, its word count) for each whole
// instruction until it returns false; stops at the first that does not fit.
template <class Visit>
void VisitSpirvInstructions(const uint32_t* words, size_t count, Visit&& visit)
{
    if (words == nullptr || count < 5 || words[0] != kSpirvMagic)
        return;
    // Instructions start after the five header words. The high half of an instruction's first word
    // is its length including that word, the low half its opcode: 0x00060010 is opcode 16 with six
    // words.
    for (size_t i = 5; i < count;)
    {
        const uint32_t wordCount = words[i] >> 16, op = words[i] & 0xffff;
        // A length of zero would keep the loop at the same place for ever. The length is compared
        // with what is left, `count - i`, rather than added to `i`, so the check cannot overflow.
        if (wordCount == 0 || wordCount > count - i || !visit(op, &words[i], wordCount))
            return;
        i += wordCount;
    }
}

std::vector<std::string> ListSpirvEntryPoints(const uint32_t* words, size_t count)
{
    std::vector<std::string> names;
    VisitSpirvInstructions(words, count, [&](uint32_t op, const uint32_t* in, uint32_t wordCount) {
        if (op == 15 && wordCount > 3)  // OpEntryPoint: model, id, name...
        {
            const char* name = reinterpret_cast<const char*>(&in[3]);
            // The name is packed four characters to a word and followed by interface ids. With a
            // word count of 5 at most (5 - 3) * 4 = 8 bytes are looked at, so a name without a
            // terminator ends with its instruction.
            names.emplace_back(name, strnlen(name, size_t(wordCount - 3) * 4));
        }
        return true;
    });
    return names;
}

// The first LocalSize found wins, whichever entry point it belongs to, and ends the walk. `size`
// is not written when the result is false, so the caller has to test the result before reading it.
bool ReadSpirvLocalSize(const uint32_t* words, size_t count, uint32_t size[3])
{
    bool found = false;
    VisitSpirvInstructions(words, count, [&](uint32_t op, const uint32_t* in, uint32_t wordCount) {
        if (op == 16 && wordCount == 6 && in[2] == 17)  // OpExecutionMode entry LocalSize x y z
        {
            std::copy(in + 3, in + 6, size);
            found = true;
        }
        return !found;
    });
    return found;
}

// The layout is the magic, four byte counts, then five parts back to back. With four counts of 100
// the parts start at 20, 120, 220, 320 and 420. The fifth has no count: it takes whatever is left
// and may be empty. CreateTessellatedProgram reads them as vertex, control, evaluation, fragment
// and patch kernel. After a failure in the loop the earlier parts stay filled in, so only the
// result tells whether they may be used.
bool ParseMetalTessellatedProgram(const uint8_t* data, size_t size, const uint8_t* parts[5], size_t sizes[5])
{
    for (int i = 0; i < 5; ++i)
    {
        parts[i] = nullptr;
        sizes[i] = 0;
    }
    if (data == nullptr || size < 20 || ReadU32(data) != kMetalProgramTessellatedMagic)
        return false;
    uint64_t at = 20;
    for (int i = 0; i < 4; ++i)
    {
        const uint64_t bytes = ReadU32(data + 4 + 4 * i);
        // `at` never exceeds `size`, because each count is checked before it is added. The
        // subtraction therefore cannot wrap, and a 32-bit count cannot carry the next part beyond
        // the data.
        if (bytes == 0 || bytes > size - at)
            return false;  // each stage holds something
        parts[i] = data + at;
        sizes[i] = size_t(bytes);
        at += bytes;
    }
    parts[4] = data + at;
    sizes[4] = size_t(size - at);
    return true;
}

namespace
{
void AppendU32(std::vector<uint8_t>& out, uint32_t value)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + 4);
}
}

// Writes what ParseMetalProgramData reads back as version 2: nine words make 36 bytes, the padded
// name adds 8, and so the code starts at 44. A change to the header or the name must also change
// that 44, here and in MakeMetalTessellatedProgram. The tessellation fields are written as zero,
// which ResolveTessellationDefaults later replaces.
void AppendMetalProgramData(std::vector<uint8_t>& out, const uint32_t* words, size_t bytes)
{
    for (uint32_t w : {uint32_t(kMetalProgramMagic), uint32_t(kMetalProgramHeaderSize), 2u, 44u, 0u, 0u, 0u, 0u, 0u})
        AppendU32(out, w);
    const char name[8] = {'m', 'a', 'i', 'n', 0, 0, 0, 0};
    out.insert(out.end(), name, name + 8);
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words) + bytes);
}

std::vector<uint8_t> MakeMetalTessellatedProgram(const uint32_t* const words[5], const size_t bytes[5])
{
    std::vector<uint8_t> out;
    AppendU32(out, kMetalProgramTessellatedMagic);
    // Only the first four parts get a count, each covering the 44 bytes that
    // AppendMetalProgramData puts before the code. The patch kernel is found as the remainder, so
    // when it has no code nothing at all is appended for it, not even a header.
    for (int i = 0; i < 4; ++i)
        AppendU32(out, uint32_t(44 + bytes[i]));
    for (int i = 0; i < 5; ++i)
        if (i < 4 || bytes[i] != 0)
            AppendMetalProgramData(out, words[i], bytes[i]);
    return out;
}

// The control stage supplies the number of control points and the evaluation stage the patch
// shape, 1 for triangles and 2 for quads. Anything not declared there stays 0, including other
// shapes such as isolines, and CreateTessellatedProgram refuses a 0 in either. If a mode is
// repeated, the last one counts.
void ReadSpirvPatch(const uint32_t* control, size_t controlCount, const uint32_t* evaluation, size_t evaluationCount,
    uint32_t& patchType, uint32_t& controlPoints)
{
    enum : uint32_t { kOpExecutionMode = 16, kTriangles = 22, kQuads = 24, kOutputVertices = 26 };
    patchType = controlPoints = 0;
    auto walk = [](const uint32_t* words, size_t count, auto&& visit) {
        if (words == nullptr || count < 5 || words[0] != kSpirvMagic)
            return;
        for (size_t i = 5; i < count;)
        {
            const uint32_t wordCount = words[i] >> 16, op = words[i] & 0xffff;
            if (wordCount == 0 || wordCount > count - i)
                return;
            if (op == kOpExecutionMode && wordCount >= 3)
                visit(words + i, wordCount);
            i += wordCount;
        }
    };
    walk(control, controlCount, [&](const uint32_t* w, uint32_t n) {
        if (w[2] == kOutputVertices && n >= 4)
            controlPoints = w[3];
    });
    walk(evaluation, evaluationCount, [&](const uint32_t* w, uint32_t) {
        if (w[2] == kTriangles)
            patchType = 1;
        else if (w[2] == kQuads)
            patchType = 2;
    });
}

bool ParseMetalProgramPair(const uint8_t* data, size_t size, const uint8_t*& vertex, size_t& vertexSize,
    const uint8_t*& fragment, size_t& fragmentSize)
{
    vertex = fragment = nullptr;
    vertexSize = fragmentSize = 0;
    if (data == nullptr || size < 8 || ReadU32(data) != kMetalProgramPairMagic)
        return false;
    const uint64_t first = ReadU32(data + 4);
    // The vertex part may not reach the end of the data, so the fragment part has at least one
    // byte. With a size of 108 the count may be 1 to 99. A size of exactly 8 fails too, since
    // every count is at least `size - 8`, which is then 0.
    if (first == 0 || first >= size - 8)
        return false;
    vertex = data + 8;
    vertexSize = size_t(first);
    fragment = vertex + vertexSize;
    fragmentSize = size - 8 - vertexSize;
    return true;
}

// Works in two steps: one walk over the module fills tables keyed by id, then the variables are
// resolved against them. The second step has to wait because a variable leads to its resource only
// through its pointer type, the type pointed to and the decorations of each. It returns false for
// a broken module or a resource the pair layout cannot express, and `out` may then be partly
// filled.
bool ReflectSpirvInterface(const uint32_t* words, size_t count, SpirvInterfaceMetal& out)
{
    out = SpirvInterfaceMetal();
    if (words == nullptr || count < 5 || words[0] != kSpirvMagic)
        return false;
    enum : uint32_t { kOpName = 5, kOpMemberName = 6, kOpEntryPoint = 15, kOpCapability = 17, kOpTypeImage = 25, kOpTypeSampledImage = 27,
        kOpTypeRuntimeArray = 29, kOpTypeStruct = 30, kOpTypePointer = 32, kOpVariable = 59, kOpDecorate = 71, kOpMemberDecorate = 72 };
    enum : uint32_t { kCapabilityMultiView = 4439 };
    enum : uint32_t { kBufferBlock = 3, kArrayStride = 6, kBuiltIn = 11, kLocation = 30, kBinding = 33, kDescriptorSet = 34 };
    enum : uint32_t { kUniformConstant = 0, kInput = 1, kUniform = 2, kStorageBufferClass = 12 };
    std::map<uint32_t, std::string> names;
    std::map<uint32_t, uint32_t> locations, bindings, sets;
    std::set<uint32_t> builtins, sampledImages, bufferBlocks;
    std::map<uint32_t, bool> depthImages;
    std::map<uint32_t, uint32_t> storageImages;  // type id, its shape
    std::map<uint32_t, uint32_t> imageOfSampled;
    std::map<uint32_t, uint32_t> pointees;
    // A block's first member type, the run-time arrays and the array strides.
    std::map<uint32_t, uint32_t> firstMembers, arrayStrides;
    std::set<uint32_t> runtimeArrays;
    std::vector<std::pair<uint32_t, uint32_t>> variables;  // id, storage class
    std::map<uint32_t, uint32_t> variableTypes;
    // Ids some instruction reads: glslang lists every global in the entry point and
    // gives an unused sampler binding 0 (the loose uniforms' block) without the shift.
    std::set<uint32_t> referenced;
    for (size_t i = 5; i < count;)
    {
        const uint32_t wordCount = words[i] >> 16, op = words[i] & 0xffff;
        if (wordCount == 0 || wordCount > count - i)
            return false;
        const uint32_t* w = words + i;
        if (op == kOpCapability && wordCount >= 2 && w[1] == kCapabilityMultiView)
            out.multiview = true;
        if (op == kOpName && wordCount >= 3)
        {
            const char* name = reinterpret_cast<const char*>(w + 2);
            names[w[1]] = std::string(name, strnlen(name, size_t(wordCount - 2) * 4));
        }
        else if (op == kOpDecorate && wordCount >= 3)
        {
            if (w[2] == kBuiltIn)
                builtins.insert(w[1]);
            else if (w[2] == kBufferBlock)
                bufferBlocks.insert(w[1]);
            else if (wordCount >= 4 && w[2] == kLocation)
                locations[w[1]] = w[3];
            else if (wordCount >= 4 && w[2] == kBinding)
                bindings[w[1]] = w[3];
            else if (wordCount >= 4 && w[2] == kDescriptorSet)
                sets[w[1]] = w[3];
            else if (wordCount >= 4 && w[2] == kArrayStride)
                arrayStrides[w[1]] = w[3];
        }
        else if (op == kOpTypeRuntimeArray && wordCount >= 3)
            runtimeArrays.insert(w[1]);
        else if (op == kOpTypeStruct && wordCount >= 3)
            firstMembers[w[1]] = w[2];
        else if (op == kOpTypeImage && wordCount >= 9)
        {
            // Word 3 is the dimension, 4 the depth flag, 5 the arrayed flag, 6 the multisample
            // flag and 7 the way it is sampled, where 2 means an image used without a sampler.
            // Only those images go into storageImages, which is how they are told from sampled
            // ones below.
            depthImages[w[1]] = w[4] == 1;
            if (w[7] == 2)
                storageImages[w[1]] = StorageShapeOfImageType(w[3], w[5], w[6]);
        }
        else if (op == kOpTypeSampledImage && wordCount >= 3)
        {
            sampledImages.insert(w[1]);
            imageOfSampled[w[1]] = w[2];
        }
        else if (op == kOpTypePointer && wordCount >= 4)
            pointees[w[1]] = w[3];
        else if (op == kOpVariable && wordCount >= 4)
        {
            variables.push_back({w[2], w[3]});
            variableTypes[w[2]] = w[1];
        }
        // Names, decorations, the entry point's list and the declaration itself do not count as
        // use, as otherwise every global would look used. Every word of the other instructions is
        // added, literals and result ids included, so the set can hold too many ids but does not
        // miss one that is used.
        if (op != kOpName && op != kOpMemberName && op != kOpEntryPoint && op != kOpDecorate && op != kOpMemberDecorate &&
            op != kOpVariable)
            referenced.insert(w + 1, w + wordCount);
        i += wordCount;
    }
    for (const auto& variable : variables)
    {
        const uint32_t id = variable.first, storage = variable.second;
        if (storage == kInput)
        {
            // Built-in inputs are left out because no vertex stream feeds them. The name comes
            // from the module's OpName, so a module stripped of debug names gives nameless inputs,
            // which VertexChannelOfInput does not recognise and BindPairInputs then refuses.
            auto location = locations.find(id);
            if (location != locations.end() && builtins.count(id) == 0)
                out.vertexAttributes.push_back({names.count(id) ? names[id] : std::string(), location->second});
            continue;
        }
        if ((storage != kUniform && storage != kUniformConstant && storage != kStorageBufferClass) || referenced.count(id) == 0)
            continue;
        auto binding = bindings.find(id);
        if (binding == bindings.end())
            return false;
        // A variable without a set decoration counts as set 0, the one set that MakePairLayout
        // creates. A used resource in another set would have no place in the layout, so the whole
        // module is refused.
        const uint32_t set = sets.count(id) ? sets[id] : 0;
        if (set != 0 || binding->second > kPairHighestBinding)
            return false;
        uint32_t kind = SpirvInterfaceMetal::kUniformBlock;
        bool compare = false;
        auto block = pointees.find(variableTypes[id]);
        // Storage buffers appear in two forms: in the StorageBuffer class, or in the Uniform class
        // with a type decorated BufferBlock. Both have to be recognised, or the second form would
        // be laid out as a uniform block.
        if (storage == kStorageBufferClass || (block != pointees.end() && bufferBlocks.count(block->second) != 0))
            kind = SpirvInterfaceMetal::kStorageBuffer;
        if (storage == kUniformConstant)
        {
            auto pointee = pointees.find(variableTypes[id]);
            // Storage images share the UniformConstant class with sampled ones, so they are taken
            // out first. The check after this one would otherwise refuse them for not being
            // sampled images.
            if (pointee != pointees.end() && storageImages.count(pointee->second) != 0)
            {
                out.resources.push_back({binding->second, SpirvInterfaceMetal::kStorageImage, false, storageImages[pointee->second]});
                continue;
            }
            if (pointee == pointees.end() || sampledImages.count(pointee->second) == 0)
                return false;  // separate images, samplers or arrays of them: our programs declare none
            kind = SpirvInterfaceMetal::kSampledImage;
            auto image = depthImages.find(imageOfSampled[pointee->second]);
            // A combined sampler is marked for comparison when its image type is declared as
            // depth. MakePairLayout gathers these marks into compareBindings.
            compare = image != depthImages.end() && image->second;
        }
        uint32_t arrayStride = 0;
        if (kind == SpirvInterfaceMetal::kStorageBuffer && block != pointees.end())
        {
            // The stride is known only for a block whose first member is a run-time array: the
            // path is block, member type, then that type's ArrayStride. An array decorated with 48
            // yields 48, and any other block yields 0. CreateTessellatedProgram takes the patch
            // kernel's strides from here.
            auto member = firstMembers.find(block->second);
            auto stride = member != firstMembers.end() && runtimeArrays.count(member->second) != 0 ? arrayStrides.find(member->second)
                                                                                                    : arrayStrides.end();
            arrayStride = stride != arrayStrides.end() ? stride->second : 0;
        }
        out.resources.push_back({binding->second, kind, compare, 0, arrayStride});
    }
    return true;
}

PatchKernelDispatchMetal PatchKernelDispatch(uint32_t patches, uint32_t patchesPerGroup, uint32_t controlPoints, uint32_t instances)
{
    // Rounds the group count up so that a last, partly filled group still runs. Ten patches at 4
    // per group with 3 control points give (10 + 3) / 4 = 3 groups and 4 * 3 = 12 control points
    // per group. Zero patches per group or zero instances count as one, which also avoids dividing
    // by zero.
    const uint32_t perGroup = std::max(1u, patchesPerGroup);
    return {(patches + perGroup - 1) / perGroup, std::max(1u, instances), perGroup * controlPoints};
}

int32_t VertexChannelOfInput(const std::string& name)
{
    // The position in this table is the channel number, so reordering it would feed inputs from
    // the wrong channels. The whole name has to match: in_COLOR0 gives 3, while in_TEXCOORD8 gives
    // -1.
    static const char* const kInputs[14] = {"in_POSITION0", "in_NORMAL0", "in_TANGENT0", "in_COLOR0", "in_TEXCOORD0",
        "in_TEXCOORD1", "in_TEXCOORD2", "in_TEXCOORD3", "in_TEXCOORD4", "in_TEXCOORD5", "in_TEXCOORD6", "in_TEXCOORD7",
        "in_BLENDWEIGHTS0", "in_BLENDINDICES0"};
    for (int32_t c = 0; c < 14; ++c)
        if (name == kInputs[c])
            return c;
    return -1;
}

std::string FormatOutputRemapDefines(uint64_t key)
{
    // The key holds sixteen 4-bit numbers, inputs in the low 32 bits and outputs in the high 32,
    // lowest first. The key 0x0000000100000032 gives inputs 2,3,0,0,0,0,0,0 and outputs
    // 1,0,0,0,0,0,0,0. No number exceeds 15, so the text needs at most 92 bytes with its
    // terminator and fits the buffer.
    int in[8], out[8];
    for (int k = 0; k < 8; ++k)
    {
        in[k] = int((key >> (4 * k)) & 0xf);
        out[k] = int((key >> (32 + 4 * k)) & 0xf);
    }
    char text[160];
    std::snprintf(text, sizeof(text), "#define XLT_REMAP_I {%d,%d,%d,%d,%d,%d,%d,%d}\n#define XLT_REMAP_O {%d,%d,%d,%d,%d,%d,%d,%d}",
        in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]);
    return text;
}

namespace
{
// Counts up and is not reset when programs are destroyed, so an identity still tells two programs
// apart when the second is allocated at the first one's address. The atomic lets programs be
// constructed on several threads.
std::atomic<uint64_t> g_NextProgramIdentity {1};
}

GpuProgramMetal::GpuProgramMetal() : identity(g_NextProgramIdentity.fetch_add(1)) { implementationTag = 16; }

VkPipeline GpuProgramMetal::GetPipelineState(const PipeKey& key, GpuProgramMetal& fragment, const RenderPassFormats& formats,
    VkPipelineLayout layout, VkPipelineCache cache, bool* created)
{
    // Creation also asks the programs for their modules; one creation at a time per vertex program.
    if (const VkPipeline found = m_Pipelines.LocklessGet(key))
        return found;
    std::lock_guard<std::mutex> lock(m_PipelineMutex);
    return m_Pipelines.Get(key, [&](const PipeKey& k) {
        if (created != nullptr)
            *created = true;
        return CreateRenderPipelineState(k, formats, *this, fragment, layout, cache);
    });
}

// Merges the resources of up to four stages into one list of bindings, checks it against the fixed
// binding scheme and creates the set and pipeline layouts. The control and evaluation interfaces
// are null for a plain pair. A binding used by several stages becomes one entry with all their
// stage bits, so the stages must agree on its descriptor type.
bool GpuProgramMetal::MakePairLayout(const SpirvInterfaceMetal& vertexInterface, const SpirvInterfaceMetal& fragmentInterface,
    const SpirvInterfaceMetal* controlInterface, const SpirvInterfaceMetal* evaluationInterface)
{
    layoutBindings.clear();
    blockSlots = 0;
    readsViewIndex = vertexInterface.multiview || (evaluationInterface != nullptr && evaluationInterface->multiview);
    std::fill(std::begin(storageShapes), std::end(storageShapes), uint8_t(0));
    const std::pair<const SpirvInterfaceMetal*, VkShaderStageFlags> stagesOfPair[4] = {{&vertexInterface, VK_SHADER_STAGE_VERTEX_BIT},
        {&fragmentInterface, VK_SHADER_STAGE_FRAGMENT_BIT}, {controlInterface, VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT},
        {evaluationInterface, VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT}};
    for (const auto& stageOfPair : stagesOfPair)
    {
        const SpirvInterfaceMetal* stageInterface = stageOfPair.first;
        const VkShaderStageFlags stageBit = stageOfPair.second;
        if (stageInterface == nullptr)
            continue;
        for (const SpirvInterfaceMetal::Resource& r : stageInterface->resources)
        {
            // What the patch kernel wrote moves per instance: a dynamic offset, as the blocks.
            const VkDescriptorType type = r.kind == SpirvInterfaceMetal::kUniformBlock    ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC
                                          : r.kind == SpirvInterfaceMetal::kStorageBuffer && IsPairPatchBinding(r.binding)
                                              ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC
                                          : r.kind == SpirvInterfaceMetal::kStorageBuffer ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER
                                          : r.kind == SpirvInterfaceMetal::kStorageImage  ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE
                                                                                          : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            auto it = std::find_if(layoutBindings.begin(), layoutBindings.end(),
                [&](const VkDescriptorSetLayoutBinding& b) { return b.binding == r.binding; });
            if (r.compare)
                compareBindings |= uint64_t(1) << r.binding;
            if (type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE && r.binding < 8)
            {
                // The shapes are compared only when an earlier stage already put a storage image
                // at this binding. For the first one the stored shape is just the 0 from the reset
                // above and says nothing about a conflict.
                if (it != layoutBindings.end() && it->descriptorType == type && storageShapes[r.binding] != r.shape)
                    return false;  // the stages declare the image as two types
                storageShapes[r.binding] = uint8_t(r.shape);
            }
            if (it == layoutBindings.end())
                layoutBindings.push_back({r.binding, type, 1, stageBit, nullptr});
            else if (it->descriptorType != type)
                return false;  // the two stages disagree about a binding
            else
                it->stageFlags |= stageBit;
        }
    }
    // Uniform blocks lie at their slots' bindings and nothing else does; no more of
    // them than one set may bind at dynamic offsets.
    VkPhysicalDeviceProperties properties {};
    // Without a physical device the limits stay zero, so a single uniform block is then enough for
    // the count check below to fail.
    if (GetMetalGlobals().physicalDevice != VK_NULL_HANDLE)
        vkGetPhysicalDeviceProperties(GetMetalGlobals().physicalDevice, &properties);
    uint32_t blocks = 0;
    for (const VkDescriptorSetLayoutBinding& b : layoutBindings)
    {
        const bool block = b.descriptorType == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
        if (IsPairPatchBinding(b.binding))
        {
            // Only the tessellation stages read the patch kernel's output.
            const VkShaderStageFlags tessellation = VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT | VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT;
            if (b.descriptorType != VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC || (b.stageFlags & ~tessellation) != 0)
                return false;
            continue;
        }
        // A uniform block needs a binding that maps to a slot. Any other resource has to lie
        // strictly between 0 and kPairBlockBindingBase. Patch bindings were dealt with above and
        // do not reach this test.
        if (block ? PairBlockSlot(b.binding) < 0 : (b.binding == 0 || b.binding >= kPairBlockBindingBase))
            return false;
        blocks += block ? 1 : 0;
        if (block)
            blockSlots |= 1u << PairBlockSlot(b.binding);
    }
    if (blocks > properties.limits.maxDescriptorSetUniformBuffersDynamic)
        return false;
    // Vulkan consumes dynamic offsets in ascending order of binding, whereas the list was built in
    // the order the stages named things. Sorting lets code that walks layoutBindings supply its
    // offsets in the order Vulkan expects.
    std::sort(layoutBindings.begin(), layoutBindings.end(),
        [](const VkDescriptorSetLayoutBinding& a, const VkDescriptorSetLayoutBinding& b) { return a.binding < b.binding; });
    hasStorageBuffers = hasStorageImages = false;
    for (const VkDescriptorSetLayoutBinding& b : layoutBindings)
    {
        // Only plain storage buffers count here. The patch kernel's output has the dynamic type
        // and therefore does not set hasStorageBuffers.
        hasStorageBuffers = hasStorageBuffers || b.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        hasStorageImages = hasStorageImages || b.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    }
    const VkDevice device = GetMetalGlobals().device;
    if (device == VK_NULL_HANDLE)
        return false;
    VkDescriptorSetLayoutCreateInfo setInfo = MakeVk<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    setInfo.bindingCount = uint32_t(layoutBindings.size());
    setInfo.pBindings = layoutBindings.data();
    // Both handles go straight into members, so when the pipeline layout cannot be made the set
    // layout is still released by the destructor.
    if (vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &setLayout) != VK_SUCCESS)
        return false;
    VkPipelineLayoutCreateInfo layoutInfo = MakeVk<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout;
    return vkCreatePipelineLayout(device, &layoutInfo, nullptr, &pipelineLayout) == VK_SUCCESS;
}

// Deletes the stages it owns first, each of which frees its own modules, and then its own Vulkan
// objects. Nothing here waits for the device, and Vulkan forbids destroying a pipeline that
// pending work still uses, so that work must have finished before the program is deleted.
GpuProgramMetal::~GpuProgramMetal()
{
    const VkDevice device = GetMetalGlobals().device;
    if (pairedFragment != nullptr)
        SEDGE_DELETE(pairedFragment, kMemShader);
    if (tessControl != nullptr)
        SEDGE_DELETE(tessControl, kMemShader);
    if (tessEvaluation != nullptr)
        SEDGE_DELETE(tessEvaluation, kMemShader);
    if (device != VK_NULL_HANDLE && m_PatchKernel != VK_NULL_HANDLE)
        vkDestroyShaderModule(device, m_PatchKernel, nullptr);
    if (device != VK_NULL_HANDLE && pipelineLayout != VK_NULL_HANDLE)
        vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
    if (device != VK_NULL_HANDLE && setLayout != VK_NULL_HANDLE)
        vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    if (const auto* table = m_Pipelines.CurrentTable())
        for (const auto& entry : *table)
            if (device != VK_NULL_HANDLE && entry.second != VK_NULL_HANDLE)
                vkDestroyPipeline(device, entry.second, nullptr);
    std::lock_guard<std::mutex> lock(m_FunctionsMutex);
    for (auto& entry : m_Functions)
        if (device != VK_NULL_HANDLE && entry.second != VK_NULL_HANDLE)
            vkDestroyShaderModule(device, entry.second, nullptr);
}

// Compiles at once, so a bad module shows up at load and not at the first draw. It only ever sets
// notSupported and does not clear it, which is why CreatePairStage clears the flag before calling.
// Every type other than the vertex one is stored as 2.
void GpuProgramMetal::CreateFromShadeFormSource(int32_t programType, const std::string& entry, const uint8_t* bytes, size_t size)
{
    stage = kind = programType == kShaderGpuProgramMetalVS ? 1 : 2;
    entryName = entry;
    // The size is rounded up to whole words and the rest filled with zeros: 10 bytes become 3
    // words. The copy also gives the code the word alignment that its place in the blob may lack.
    code.assign((size + 3) / 4, 0);
    if (size > 0)
        std::memcpy(code.data(), bytes, size);
    if (GetFunction(kNoOutputRemap) == VK_NULL_HANDLE)
        notSupported = true;
}

bool GpuProgramMetal::CreateFromSource(int32_t stageArgument, const uint8_t* bytes, size_t size, const char* entry)
{
    // `kind` keeps the argument as given while `stage` reduces it to 1 or 2, so an argument of 3
    // gives kind 3 and stage 2. Unlike CreateFromShadeFormSource, this reports failure through its
    // result and leaves notSupported alone.
    kind = stageArgument;
    stage = stageArgument == 1 ? 1 : 2;
    entryName = entry != nullptr ? entry : "";
    code.assign((size + 3) / 4, 0);
    if (size > 0)
        std::memcpy(code.data(), bytes, size);
    return GetFunction(kNoOutputRemap) != VK_NULL_HANDLE;
}

VkShaderModule CompileMetalLibrary(const uint32_t* words, size_t bytes, const char* name)
{
    const VkDevice device = GetMetalGlobals().device;
    if (device == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    // Twenty bytes are the five header words of a SPIR-V module. Vulkan requires a code size in
    // multiples of four, so other sizes are turned away here with a message rather than passed to
    // the driver.
    if (words == nullptr || bytes < 20 || bytes % 4 != 0 || words[0] != kSpirvMagic)
    {
        ErrorStringMsg("Metal: program '%s' holds no SPIR-V code\n", name != nullptr ? name : "");
        return VK_NULL_HANDLE;
    }
    VkShaderModuleCreateInfo info = MakeVk<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = bytes;
    info.pCode = words;
    VkShaderModule module = VK_NULL_HANDLE;
    const VkResult result = vkCreateShaderModule(device, &info, nullptr, &module);
    if (result != VK_SUCCESS)
    {
        ErrorStringMsg("Metal: the library of program '%s' was refused (%d)\n", name != nullptr ? name : "", int(result));
        return VK_NULL_HANDLE;
    }
    return module;
}

VkShaderModule GpuProgramMetal::GetFunction(uint64_t remapKey)
{
    // The lock is held through the compile, so two threads asking for the same key cannot both
    // create a module and lose one of them.
    std::lock_guard<std::mutex> lock(m_FunctionsMutex);
    auto it = m_Functions.find(remapKey);
    if (it != m_Functions.end())
        return it->second;
    if (code.empty())
        return VK_NULL_HANDLE;
    // The code is SPIR-V made when the data was built; output remaps need a
    // source compile, which this device's data does not carry.
    if (code[0] != kSpirvMagic)
    {
        ErrorStringMsg("Metal: program '%s' holds no SPIR-V code\n", label.c_str());
        return VK_NULL_HANDLE;
    }
    if (remapKey != kNoOutputRemap)
        return VK_NULL_HANDLE;
    const VkShaderModule library = CompileMetalLibrary(code.data(), code.size() * 4, label.c_str());
    if (library == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    // Failures are not remembered: the next call compiles again.
    const VkShaderModule function = GetMetalFunction(library, code.data(), code.size(), entryName);
    if (function != VK_NULL_HANDLE)
        m_Functions[remapKey] = function;
    return function;
}

// A Vulkan module holds all of its entry points, and the pipeline picks one by name. "Getting the
// function" thus means checking that the name exists and handing the module back. Names are
// compared without regard to the entry point's stage.
VkShaderModule GetMetalFunction(VkShaderModule library, const uint32_t* words, size_t count, const std::string& entryName)
{
    for (const std::string& name : ListSpirvEntryPoints(words, count))
        if (name == entryName)
            return library;
    ErrorStringMsg("Metal: Failed to get shader entry point '%s'\n", entryName.c_str());
    vkDestroyShaderModule(GetMetalGlobals().device, library, nullptr);
    return VK_NULL_HANDLE;
}

namespace
{
// One stage of a pair (or of a tessellated program) from its program data, with what
// its module declares; false when it cannot be made.
bool CreatePairStage(GpuProgramMetal& stage, int32_t programType, const uint8_t* data, size_t size, SpirvInterfaceMetal& out)
{
    std::string entry;
    const uint8_t* code = nullptr;
    size_t codeSize = 0;
    // The size must be a whole number of words here, so the rounding in CreateFromShadeFormSource
    // adds no padding to a pair's stage.
    if (!ParseMetalProgramData(data, size, stage.header, entry, code, codeSize) || (codeSize & 3) != 0)
        return false;
    stage.notSupported = false;
    stage.CreateFromShadeFormSource(programType, entry, code, codeSize);
    return stage.IsSupported() && ReflectSpirvInterface(stage.code.data(), stage.code.size(), out);
}

// The vertex inputs at the locations the module gives them; false for an input no vertex channel feeds.
bool BindPairInputs(GpuProgramMetal& program, const SpirvInterfaceMetal& vertexInterface, GpuProgramCreateParams& params)
{
    // An input in_TEXCOORD0 at location 2 gives channel 4, so inputBindings[4] becomes 2 and bit
    // 4, value 16, is set in the mask. The program and `params` receive the same values. The masks
    // are stored only once every input has been matched.
    uint32_t channels = 0;
    for (const SpirvInterfaceMetal::Input& input : vertexInterface.vertexAttributes)
    {
        const int32_t channel = VertexChannelOfInput(input.name);
        if (channel < 0)
            return false;
        program.inputBindings[channel] = int32_t(input.attributeIndex);
        params.inputBindings[channel] = int32_t(input.attributeIndex);
        channels |= 1u << channel;
    }
    params.channelMask = int32_t(channels);
    program.channelMask = channels;
    return true;
}

// A pair: the vertex program (owning the fragment one) with the layout both read
// and the vertex inputs at the locations the module gives them.
void CreatePairProgram(GpuProgramMetal& program, const uint8_t* data, size_t size, GpuProgramCreateParams& params)
{
    // The flag is set before anything can fail, so each early return leaves a program that exists
    // but is marked as not supported. The fragment program is allocated only after the data has
    // been split, and from then on the destructor of `program` frees it.
    program.stage = program.kind = 1;
    program.notSupported = true;
    const uint8_t* parts[2] = {nullptr, nullptr};
    size_t sizes[2] = {0, 0};
    if (!ParseMetalProgramPair(data, size, parts[0], sizes[0], parts[1], sizes[1]))
        return;
    program.pairedFragment = SEDGE_NEW(GpuProgramMetal, kMemShader)();
    SpirvInterfaceMetal interfaces[2];
    const bool stagesMade = CreatePairStage(program, kShaderGpuProgramMetalVS, parts[0], sizes[0], interfaces[0]) &&
        CreatePairStage(*program.pairedFragment, kShaderGpuProgramMetalFS, parts[1], sizes[1], interfaces[1]);
    program.notSupported = true;  // until the whole pair is made (making a stage clears it)
    if (!stagesMade || !program.MakePairLayout(interfaces[0], interfaces[1]) || !BindPairInputs(program, interfaces[0], params))
        return;
    program.notSupported = false;
}

// The patch kernel's module from its program data, or null when there is none or it
// is not a compute kernel (the driver's refusal is printed by the compile).
VkShaderModule CreatePatchKernel(const uint8_t* data, size_t size, std::vector<SpirvInterfaceMetal::Resource>& resources)
{
    MetalProgramHeader header;
    std::string entry;
    const uint8_t* code = nullptr;
    size_t codeSize = 0;
    if (size == 0 || !ParseMetalProgramData(data, size, header, entry, code, codeSize) || codeSize % 4 != 0)
        return VK_NULL_HANDLE;
    // The words are copied out because `code` points into the blob and may not be aligned for
    // 32-bit reads.
    std::vector<uint32_t> words(codeSize / 4);
    if (!words.empty())
        std::memcpy(words.data(), code, codeSize);
    uint32_t groupSize[3];
    SpirvInterfaceMetal kernel;
    // Only a module that declares a LocalSize is accepted as a compute kernel; vertex or fragment
    // code normally carries none and ends here.
    if (!ReadSpirvLocalSize(words.data(), words.size(), groupSize) || !ReflectSpirvInterface(words.data(), words.size(), kernel))
        return VK_NULL_HANDLE;
    // Buffers alone, at the bindings the draw fills.
    for (const SpirvInterfaceMetal::Resource& r : kernel.resources)
        if (r.kind == SpirvInterfaceMetal::kSampledImage || r.kind == SpirvInterfaceMetal::kStorageImage ||
            r.binding >= kKernelFirstStream + uint32_t(kMaxVertexStreams))
            return VK_NULL_HANDLE;
    // The list is handed over before the compile, so it can be filled even though the driver then
    // refuses the module. The caller below reads it only when the kernel is not null.
    resources = kernel.resources;
    return CompileMetalLibrary(words.data(), codeSize, "patch kernel");
}

// A tessellated program: a pair whose vertex program also owns the control and
// evaluation stages, drawn as patches; only where the device tessellates.
void CreateTessellatedProgram(GpuProgramMetal& program, const uint8_t* data, size_t size, GpuProgramCreateParams& params)
{
    program.stage = program.kind = 1;
    program.notSupported = true;
    const uint8_t* parts[5];
    size_t sizes[5];
    if (!ParseMetalTessellatedProgram(data, size, parts, sizes))
        return;
    program.pairedFragment = SEDGE_NEW(GpuProgramMetal, kMemShader)();
    program.tessControl = SEDGE_NEW(GpuProgramMetal, kMemShader)();
    program.tessEvaluation = SEDGE_NEW(GpuProgramMetal, kMemShader)();
    // The order has to match that of the parts in the blob: vertex, control, evaluation, fragment.
    // Below, `interfaces` follows the same order, which is why the fragment interface is number 3
    // in the call to MakePairLayout.
    GpuProgramMetal* stages[4] = {&program, program.tessControl, program.tessEvaluation, program.pairedFragment};
    SpirvInterfaceMetal interfaces[4];
    bool stagesMade = true;
    for (int i = 0; i < 4 && stagesMade; ++i)
        stagesMade = CreatePairStage(*stages[i], i == 0 ? kShaderGpuProgramMetalVS : kShaderGpuProgramMetalFS, parts[i], sizes[i], interfaces[i]);
    program.notSupported = true;  // until the whole program is made (making a stage clears it)
    if (!stagesMade)
        return;
    uint32_t patchType = 0, controlPoints = 0;
    ReadSpirvPatch(program.tessControl->code.data(), program.tessControl->code.size(), program.tessEvaluation->code.data(),
        program.tessEvaluation->code.size(), patchType, controlPoints);
    // The limit of 32 control points also keeps the default of 32 / controlPoints at 1 or more in
    // the call that follows.
    if (!GetMetalCaps().tessellation || patchType == 0 || controlPoints == 0 || controlPoints > 32)
        return;
    program.patchType = patchType;
    program.patchControlPointCount = controlPoints;
    ResolveTessellationDefaults(program.header.maxTessellationFactor, program.header.patchesPerThreadgroup, controlPoints);
    if (!program.MakePairLayout(interfaces[0], interfaces[3], &interfaces[1], &interfaces[2]) ||
        !BindPairInputs(program, interfaces[0], params))
        return;
    // The kernel is optional. Without one the program is still marked supported, and the step
    // function and both strides keep the values they had.
    program.SetPatchKernel(CreatePatchKernel(parts[4], sizes[4], program.patchKernelResources));
    if (program.GetPatchKernel() != VK_NULL_HANDLE)
    {
        program.tessFactorStepFunction = 1;
        for (const SpirvInterfaceMetal::Resource& r : program.patchKernelResources)
        {
            if (r.binding == kKernelControlPoints)
                program.controlPointStride = r.arrayStride;
            else if (r.binding == kKernelPerPatch)
                program.perPatchStride = r.arrayStride;
        }
    }
    program.notSupported = false;
}
}

GpuProgram* CreateGpuProgramMetal(int32_t type, const dynamic_array<uint8_t>& data, GpuProgramCreateParams& params)
{
    // Every path returns the program object, even for data that cannot be read, so callers learn
    // of a failure from its supported state and not from a null pointer. Empty data returns the
    // program just as its constructor left it.
    GpuProgramMetal* program = SEDGE_NEW(GpuProgramMetal, kMemShader)();
    if (data.size() == 0)
        return program;
    // The pair and tessellated magics are tested before the general parse. ParseMetalProgramData
    // knows only its own magic and would take either of these words for a source offset.
    if (data.size() >= 4 && ReadU32(data.data()) == kMetalProgramPairMagic)
    {
        CreatePairProgram(*program, data.data(), data.size(), params);
        return program;
    }
    if (data.size() >= 4 && ReadU32(data.data()) == kMetalProgramTessellatedMagic)
    {
        CreateTessellatedProgram(*program, data.data(), data.size(), params);
        return program;
    }
    std::string entry;
    const uint8_t* code = nullptr;
    size_t codeSize = 0;
    if (!ParseMetalProgramData(data.data(), data.size(), program->header, entry, code, codeSize))
    {
        program->stage = program->kind = type == kShaderGpuProgramMetalVS ? 1 : 2;
        program->notSupported = true;
        return program;
    }
    program->CreateFromShadeFormSource(type, entry, code, codeSize);
    return program;
}
