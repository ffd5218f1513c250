/*
 * Loads compute shader variants, builds device state for the one that fits the running renderer,
 * and dispatches its kernels. AwakeFromLoad drops the old state and calls CreateRuntimeState,
 * which makes the programs, the binding tables and a CPU copy of the constant buffers. SetValue,
 * SetTexture and SetBuffer mostly write into that state; a dispatch then goes through
 * PrepareKernel, which adds values from a property sheet, validates the bindings and uploads. A
 * name set directly leaves m_Parameters or m_KernelBindings, so sheets stop replacing it. The last
 * part wraps built-in compute shaders for GPU skinning.
 */
#include "Runtime/Shaders/ComputeShader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuSkinning.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/ComputeBuffer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

IMPLEMENT_OBJECT_CLASS(ComputeShader, kClassComputeShader)
IMPLEMENT_OBJECT_SERIALIZE(ComputeShader)

namespace
{
// A property-name id stored as its text.
template<class TransferFunction>
void TransferNameText(TransferFunction& transfer, int32_t& name, const char* field)
{
    // A negative id is written as empty text, and empty text is read back as -1. When the field is
    // absent from the data, DidReadLastProperty is false and name keeps the value it had.
    core::string text;
    if constexpr (TransferFunction::IsWriting())
        text = name >= 0 ? FastPropertyName::FromID(name).GetName() : "";
    transfer.Transfer(text, field);
    if constexpr (TransferFunction::IsReading())
        if (transfer.DidReadLastProperty())
            name = text.empty() ? -1 : FastPropertyName::PropertyToID(text.c_str());
}

bool IsOpenGLFamily(int32_t renderer)
{
    return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore;
}

// With at most 16 buffers of this size the constant data totals no more than 1048576 bytes, so the
// int32_t offsets and total cannot overflow.
const int32_t kMaxConstantBufferBytes = 65536;

// A negative id stands for no name and reads as empty text, so messages can print it without a
// lookup.
const char* NameText(int32_t name) { return name >= 0 ? FastPropertyName::FromID(name).GetName() : ""; }

// A buffer the sheets name by its 32-bit ID, as the device's handle; 0 when no live buffer has it.
ComputeBufferHandle BufferFromID(uint32_t id)
{
    // A live buffer whose GPU creation failed has a null GfxBuffer and therefore gives 0 as well.
    const ComputeBuffer* b = ComputeBuffer::FindByID(id);
    return b != nullptr ? ComputeBufferHandle(uintptr_t(b->GetGfxBuffer())) : 0;
}

// Bytes a parameter takes in its constant buffer.
uint32_t ParamByteSize(const ComputeShaderParam& p)
{
    // A matrix takes 16 bytes per column and element, an array 16 bytes per element whatever its
    // width, and a lone scalar or vector 4 bytes per column. So two 4x4 matrices take 128 bytes, a
    // float array of 3 takes 48, and a lone three-component vector takes 12. An arraySize of 1
    // already counts as an array, and a negative column count gives 0.
    const uint64_t elements = p.arraySize >= 1 ? uint64_t(p.arraySize) : 1;
    if (p.rowCount > 1)
        return uint32_t(std::min<uint64_t>(uint64_t(std::max(p.colCount, 0)) * 16 * elements, UINT32_MAX));
    if (p.arraySize >= 1)
        return uint32_t(std::min<uint64_t>(uint64_t(p.arraySize) * 16, UINT32_MAX));
    return uint32_t(std::max(p.colCount, 0)) * 4;
}

// The device's value of a built-in name: its bytes and element count. Array names
// are cut at their table's end.
bool BuiltinValue(const BuiltinShaderParamValues& values, FastPropertyName name, const uint8_t*& bytes, size_t& byteSize,
    int32_t& count)
{
    // The index is a place in the table of the name's own kind, so it is compared with that
    // table's length only after the kind is known. On false the three outputs are left untouched.
    const int index = name.BuiltinIndex();
    if (name.IsBuiltinVector() && index < BuiltinShaderParamValues::kVectorCount)
    {
        count = std::min<int32_t>(GetBuiltinVectorPropertyArraySize(index), BuiltinShaderParamValues::kVectorCount - index);
        // This points into the device's table rather than at a copy, so the caller has to use the
        // bytes before the table changes.
        bytes = reinterpret_cast<const uint8_t*>(&values.vectors[index]);
        byteSize = size_t(count) * sizeof(values.vectors[0]);
    }
    else if (name.IsBuiltinMatrix() && index < BuiltinShaderParamValues::kMatrixCount)
    {
        count = std::min<int32_t>(GetBuiltinMatrixPropertyArraySize(index), BuiltinShaderParamValues::kMatrixCount - index);
        bytes = reinterpret_cast<const uint8_t*>(&values.matrices[index]);
        byteSize = size_t(count) * sizeof(values.matrices[0]);
    }
    else if (name.IsBuiltinTexture() && index < BuiltinShaderParamValues::kTextureCount)
    {
        count = 1;
        bytes = reinterpret_cast<const uint8_t*>(&values.textures[index]);
        byteSize = sizeof(values.textures[0]);
    }
    else
        return false;
    return true;
}

std::vector<ComputeProgramResource> ToDevice(const dynamic_array<ComputeShaderResource>& list)
{
    // generatedName has no field in the device's record and is left behind here; FromDevice
    // restores it by name.
    std::vector<ComputeProgramResource> out;
    for (const ComputeShaderResource& r : list)
    {
        ComputeProgramResource d;
        d.name = r.name;
        d.bindPoint = r.bindPoint;
        d.samplerBindPoint = r.samplerBindPoint;
        d.texDimension = r.texDimension;
        d.resolved[0] = r.resolved[0];
        d.resolved[1] = r.resolved[1];
        out.push_back(d);
    }
    return out;
}

void FromDevice(const std::vector<ComputeProgramResource>& list, dynamic_array<ComputeShaderResource>& out)
{
    // The result is built apart because out is still searched for the old generatedName of each
    // entry. An entry whose name was not in the old list keeps the default generatedName.
    dynamic_array<ComputeShaderResource> result(kMemShader);
    for (const ComputeProgramResource& d : list)
    {
        ComputeShaderResource r;
        r.name = d.name;
        for (const ComputeShaderResource& old : out)
            if (old.name == d.name)
                r.generatedName = old.generatedName;
        r.bindPoint = d.bindPoint;
        r.samplerBindPoint = d.samplerBindPoint;
        r.texDimension = d.texDimension;
        r.resolved[0] = d.resolved[0];
        r.resolved[1] = d.resolved[1];
        result.push_back(r);
    }
    out = result;
}
}

// The resolved pair is not stored; FromDevice copies it from the device's records after each load.
template<class TransferFunction>
void ComputeShaderResource::Transfer(TransferFunction& transfer)
{
    TransferNameText(transfer, name, "name");
    TransferNameText(transfer, generatedName, "generatedName");
    transfer.Transfer(bindPoint, "bindPoint");
    transfer.Transfer(samplerBindPoint, "samplerBindPoint");
    transfer.Transfer(texDimension, "texDimension");
}

template<class TransferFunction>
void ComputeShaderBuiltinSampler::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(sampler, "sampler");
    transfer.Transfer(bindPoint, "bindPoint");
}

template<class TransferFunction>
void ComputeShaderParam::Transfer(TransferFunction& transfer)
{
    TransferNameText(transfer, name, "name");
    transfer.Transfer(type, "type");
    transfer.Transfer(offset, "offset");
    transfer.Transfer(arraySize, "arraySize");
    transfer.Transfer(rowCount, "rowCount");
    transfer.Transfer(colCount, "colCount");
}

template<class TransferFunction>
void ComputeShaderCB::Transfer(TransferFunction& transfer)
{
    TransferNameText(transfer, name, "name");
    transfer.Transfer(byteSize, "byteSize");
    transfer.Transfer(params, "params");
}

template<class TransferFunction>
void ComputeThreadGroupSize::Transfer(TransferFunction& transfer)
{
    // Both directions leave exactly three values, with 1 for a missing one, so {8, 8} becomes {8,
    // 8, 1}. ResolveKernel reads indices 0 to 2 without a check and depends on this.
    if constexpr (TransferFunction::IsWriting())
        values.resize_initialized(3, 1u);
    transfer.TransferSTLStyleArray(values);
    if constexpr (TransferFunction::IsReading())
        values.resize_initialized(3, 1u);
}

// cbs holds only names and bind points. The sizes and parameters are in the variant's
// constantBuffers, and CreateRuntimeState joins the two by name.
template<class TransferFunction>
void ComputeShaderKernel::Transfer(TransferFunction& transfer)
{
    TransferNameText(transfer, name, "name");
    transfer.Transfer(cbs, "cbs");
    transfer.Transfer(textures, "textures");
    transfer.Transfer(builtinSamplers, "builtinSamplers");
    transfer.Transfer(inBuffers, "inBuffers");
    transfer.Transfer(outBuffers, "outBuffers");
    transfer.Transfer(code, "code");
    transfer.Transfer(threadGroupSize, "threadGroupSize");
}

// In a plain binary stream the order of these calls and the closing Align are the format itself,
// so moving one makes stored shaders unreadable.
template<class TransferFunction>
void ComputeShaderVariant::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(targetRenderer, "targetRenderer");
    transfer.Transfer(targetLevel, "targetLevel");
    transfer.Transfer(kernels, "kernels");
    transfer.Transfer(constantBuffers, "constantBuffers");
    transfer.Transfer(resourcesResolved, "resourcesResolved");
    transfer.Align();
}

template<class TransferFunction>
void ComputeShader::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The variants hold no object references, so a pass that only remaps those has nothing to
    // visit in them.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_Variants, "variants");
        transfer.Align();
    }
}

ComputeKernelState::ComputeKernelState()
{
    // -1 marks a constant buffer that the kernel does not bind; ClearUploadedBits tests for it.
    // CreateRuntimeState overwrites only the entries the kernel uses, so the others keep these
    // values.
    std::fill(std::begin(cbBindPoints), std::end(cbBindPoints), -1);
    std::fill(std::begin(inputResolved), std::end(inputResolved), 0xFFFFFFFFu);
    std::fill(std::begin(inputResolvedSecond), std::end(inputResolvedSecond), 0xFFFFFFFFu);
    std::fill(std::begin(outputResolved), std::end(outputResolved), 0xFFFFFFFFu);
    std::fill(std::begin(outputResolvedSecond), std::end(outputResolvedSecond), 0xFFFFFFFFu);
}

ComputeShader::ComputeShader(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_Variants(kMemDynamicArray)
{
}

ComputeShader::~ComputeShader()
{
    // This must precede ReleaseKernelData, because it reads the program pointers from the records
    // that call deletes.
    ReleaseDeviceKernels();
    ReleaseKernelData();
    std::vector<ParameterMap>().swap(m_KernelBindings);
}

// Finds the variant for a renderer and level, or appends an empty one, so there is always
// something to refer to. Outside the OpenGL family the first variant of the renderer wins and the
// level is ignored. Within it an exact level wins; for the running renderer the highest lower
// level of the same band comes next, so a device at level 9 with 6, 8 and 11 stored gets 8.
ComputeShaderVariant& ComputeShader::GetVariant(int32_t renderer, int32_t level)
{
    const bool running = renderer == kRunningRenderer;
    int32_t bandLow = 0, bandHigh = -1;
    if (running)
    {
        GfxDevice* device = GetGpuProgramMainDevice();
        renderer = device ? device->GetRenderer() : int32_t(kGfxRendererNull);
        if (IsOpenGLFamily(renderer))
        {
            level = GetGraphicsCaps().openGLESLevel;
            // Levels 1 to 5 and 6 to 13 form separate bands, so a device at level 7 does not fall
            // back to a variant stored for level 5.
            const bool es = level >= 1 && level <= 5;
            bandLow = es ? 1 : 6;
            bandHigh = es ? 5 : 13;
        }
    }
    if (IsOpenGLFamily(renderer))
    {
        ComputeShaderVariant* candidate = nullptr;
        for (ComputeShaderVariant& v : m_Variants)
        {
            if (v.targetRenderer != renderer)
                continue;
            if (v.targetLevel == level)
                return v;
            // A higher level is not taken even when it is the only one left. A lookup for an
            // explicit renderer skips this fallback and gets the exact level or a new variant.
            if (running && v.targetLevel >= bandLow && v.targetLevel <= bandHigh && v.targetLevel < level &&
                (candidate == nullptr || v.targetLevel > candidate->targetLevel))
                candidate = &v;
        }
        if (candidate)
            return *candidate;
    }
    else
        for (ComputeShaderVariant& v : m_Variants)
            if (v.targetRenderer == renderer)
                return v;
    ComputeShaderVariant empty;
    empty.targetRenderer = renderer;
    empty.targetLevel = level;
    // Growing the array can move its elements, so a reference from an earlier GetVariant call does
    // not outlive this.
    m_Variants.push_back(empty);
    return m_Variants.back();
}

// Gives back what the device owns but keeps the kernel records, now without programs, so
// PrepareKernel reports such a kernel as invalid. Clearing m_Device and the buffer count leaves a
// second call nothing to release, which the destructor relies on after CleanupBeforeDestroy.
void ComputeShader::ReleaseDeviceKernels()
{
    GfxDevice* device = m_Device;
    for (int32_t i = 0; m_Kernels != nullptr && i < m_KernelCount; ++i)
    {
        if (device && m_Kernels[i].program)
            device->DestroyComputeProgram(m_Kernels[i].program);
        m_Kernels[i].program = nullptr;
        m_Kernels[i].uniforms.clear();
    }
    // The device needs the count and the handles together, so both are reset only after this call.
    if (device && m_ConstantBufferCount > 0)
        device->DestroyComputeConstantBuffers(m_ConstantBufferCount, m_ConstantBufferHandles);
    std::fill(std::begin(m_ConstantBufferHandles), std::end(m_ConstantBufferHandles), ComputeBufferHandle(0));
    m_ConstantBufferCount = 0;
    m_Device = nullptr;
    m_VariantIndex = -1;
}

void ComputeShader::ReleaseKernelData()
{
    // delete[] destroys the records from the last to the first.
    delete[] m_Kernels;
    m_Kernels = nullptr;
    m_KernelCount = 0;
    // Values set earlier go with this storage: after a reload the constants start from zero again
    // and have to be set anew.
    delete[] m_ConstantBufferStorage;
    m_ConstantBufferStorage = nullptr;
    m_ConstantBufferTotalSize = 0;
    // CreateRuntimeState only adds bits to the mask, so stale ones have to go here.
    m_DirtyMask = 0;
    m_Parameters.clear();
    while (!m_KernelBindings.empty())
        m_KernelBindings.pop_back(); // the vector keeps its storage for the rebuild
}

void ComputeShader::CleanupBeforeDestroy()
{
    // Only the device objects go at this point; the destructor frees the CPU side later.
    ReleaseDeviceKernels();
    Super::CleanupBeforeDestroy();
}

void ComputeShader::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // A reload can find state from an earlier load. CreateRuntimeState overwrites m_Kernels and
    // m_ConstantBufferStorage without freeing them, so both releases have to come first, device
    // side before CPU side.
    ReleaseDeviceKernels();
    ReleaseKernelData();
    CreateRuntimeState();
}

// Lets the device resolve one kernel's resources and takes its answers back into the variant. The
// constant buffers belong to the whole variant, so what the device adds for one kernel is handed
// to it again with the next. m_Device and state.program must be set before the call.
void ComputeShader::ResolveKernel(ComputeShaderVariant& variant, ComputeShaderKernel& kernel, ComputeKernelState& state)
{
    // The device reads and fills its own records; the file's records follow them.
    ComputeProgramKernel record;
    record.cbs = ToDevice(kernel.cbs);
    record.textures = ToDevice(kernel.textures);
    record.inBuffers = ToDevice(kernel.inBuffers);
    record.outBuffers = ToDevice(kernel.outBuffers);
    for (int i = 0; i < 3; ++i)
        record.threadGroupSize[i] = int32_t(kernel.threadGroupSize.values[i]);
    std::vector<ComputeProgramConstantBuffer> buffers;
    for (const ComputeShaderCB& cb : variant.constantBuffers)
    {
        ComputeProgramConstantBuffer b;
        b.name = cb.name;
        b.byteSize = cb.byteSize;
        for (const ComputeShaderParam& p : cb.params)
            b.params.push_back(ComputeProgramParam{p.name, p.type, p.offset, p.arraySize, p.rowCount, p.colCount});
        buffers.push_back(std::move(b));
    }
    // SetValue later walks state.uniforms for names that no constant buffer holds.
    m_Device->ResolveComputeProgramResources(state.program, &record, &buffers, &state.uniforms, variant.resourcesResolved);

    FromDevice(record.cbs, kernel.cbs);
    FromDevice(record.textures, kernel.textures);
    FromDevice(record.inBuffers, kernel.inBuffers);
    FromDevice(record.outBuffers, kernel.outBuffers);
    for (int i = 0; i < 3; ++i)
        kernel.threadGroupSize.values[i] = uint32_t(record.threadGroupSize[i]);
    // The list is rewritten from the device's answer. The cbBindPoints of kernels already built
    // index it by position, so existing entries have to keep their places.
    variant.constantBuffers.clear();
    for (const ComputeProgramConstantBuffer& b : buffers)
    {
        ComputeShaderCB cb;
        cb.name = b.name;
        cb.byteSize = b.byteSize;
        for (const ComputeProgramParam& p : b.params)
            cb.params.push_back(ComputeShaderParam{p.name, p.type, p.offset, p.arraySize, p.rowCount, p.colCount});
        variant.constantBuffers.push_back(cb);
    }
}

// Builds the runtime state in a fixed order: variant, kernel programs, then constant buffers. The
// buffers come last because ResolveKernel can rewrite the variant's list of them, and their sizes
// are final only after the last kernel. Without a device nothing is built, the kernel count stays
// 0 and every kernel index fails the range checks.
void ComputeShader::CreateRuntimeState()
{
    GfxDevice* device = GetGpuProgramMainDevice();
    if (device == nullptr)
        return;
    m_Device = device;
    ComputeShaderVariant& chosen = GetVariant(kRunningRenderer, 0);
    // An index stays valid when m_Variants grows, which a kept pointer would not.
    m_VariantIndex = int32_t(&chosen - m_Variants.begin());
    ComputeShaderVariant& variant = chosen;
    if (IsOpenGLFamily(device->GetRenderer()))
        variant.constantBuffers.clear(); // the device rebuilds them from the programs

    const int32_t count = int32_t(std::min<size_t>(variant.kernels.size(), 0x7FFFFFFF));
    if (count > 0)
    {
        // m_Kernels, m_KernelBindings and variant.kernels share one index, the kernel number that
        // callers pass in.
        m_Kernels = new ComputeKernelState[size_t(count)];
        m_KernelCount = count;
        m_KernelBindings.resize(size_t(count));
    }
    const char* shaderName = GetName();
    for (int32_t k = 0; k < count; ++k)
    {
        ComputeShaderKernel& kernel = variant.kernels[size_t(k)];
        ComputeKernelState& state = m_Kernels[k];
        const char* kernelName = NameText(kernel.name);
        // A kernel with no code, or whose program cannot be created, keeps a null program but also
        // its slot, so the numbers of later kernels do not shift. PrepareKernel refuses to run it.
        if (!kernel.code.empty())
            state.program = device->CreateComputeProgram(kernel.code.data(), uint32_t(std::min<size_t>(kernel.code.size(), UINT32_MAX)),
                FormatText("%s.%s", shaderName, kernelName).c_str());
        if (state.program)
        {
            ResolveKernel(variant, kernel, state);
        }

        // Too many entries are reported and then cut to the limit, so the loops below stay inside
        // the fixed-size tables and the kernel is still built with the entries that fit.
        auto limit = [&](size_t have, uint32_t max, const char* what) {
            if (have > max)
                ErrorStringObject(FormatText("There are more %s (%d) than the maximum supported (%d) in ComputeShader '%s' kernel '%s'.",
                                      what, int(std::min<size_t>(have, 0x7FFFFFFF)), int(max), shaderName, kernelName),
                    this);
            return uint32_t(std::min<size_t>(have, max));
        };
        const uint32_t cbCount = limit(kernel.cbs.size(), kComputeMaxConstantBuffers, "constant buffers");
        state.textureCount = limit(kernel.textures.size(), kComputeMaxTextures, "textures");
        state.samplerCount = limit(kernel.builtinSamplers.size(), kComputeMaxSamplers, "texture samplers");
        state.inputCount = limit(kernel.inBuffers.size(), kComputeMaxInputBuffers, "buffers");
        state.outputCount = limit(kernel.outBuffers.size(), kComputeMaxOutputs, "uavs");

        // cbBindPoints is indexed by the buffer's place in the variant, not in the kernel. If the
        // kernel's first entry names the variant's third buffer, the bind point goes to
        // cbBindPoints[2]. Buffers the kernel does not name stay at -1.
        for (uint32_t c = 0; c < cbCount; ++c)
            for (size_t b = 0; b < variant.constantBuffers.size() && b < kComputeMaxConstantBuffers; ++b)
                if (variant.constantBuffers[b].name == kernel.cbs[c].name)
                {
                    state.cbBindPoints[b] = kernel.cbs[c].bindPoint;
                    break;
                }
        // This map lists the names FillFromSheet looks up for the kernel. emplace keeps the first
        // entry when a name occurs twice.
        ParameterMap& resources = m_KernelBindings[size_t(k)];
        for (uint32_t t = 0; t < state.textureCount; ++t)
        {
            const ComputeShaderResource& r = kernel.textures[t];
            state.textureBindPoints[t] = uint32_t(r.bindPoint);
            state.textureSamplerBindPoints[t] = uint32_t(r.samplerBindPoint);
            // 0 means unbound, and ValidateKernel stops a dispatch that still finds it.
            state.textureIDs[t] = 0;
            state.textureDimensions[t] = kShaderTexDim2D;
            // The -1 says that the name lies in no constant buffer.
            resources.emplace(r.name, Parameter{kParamTexture, 1, -1});
        }
        for (uint32_t s = 0; s < state.samplerCount; ++s)
        {
            state.samplers[s] = kernel.builtinSamplers[s].sampler;
            state.samplerBindPoints[s] = uint32_t(kernel.builtinSamplers[s].bindPoint);
        }
        for (uint32_t i = 0; i < state.inputCount; ++i)
        {
            const ComputeShaderResource& r = kernel.inBuffers[i];
            state.inputBindPoints[i] = uint32_t(r.bindPoint);
            state.inputResolved[i] = r.resolved[0];
            state.inputResolvedSecond[i] = r.resolved[1];
            resources.emplace(r.name, Parameter{kParamBuffer, 1, -1});
        }
        for (uint32_t o = 0; o < state.outputCount; ++o)
        {
            const ComputeShaderResource& r = kernel.outBuffers[o];
            state.outputBindPoints[o] = uint32_t(r.bindPoint);
            state.outputResolved[o] = r.resolved[0];
            state.outputResolvedSecond[o] = r.resolved[1];
            state.outputDimensions[o] = kShaderTexDim2D;
            // Outputs are entered as buffers, so FillFromSheet looks for a buffer property under
            // this name unless a texture of the same name was entered first. Output textures
            // otherwise come through a direct SetTexture call.
            resources.emplace(r.name, Parameter{kParamBuffer, 1, -1});
        }
    }

    // The offset, size and handle tables hold 16 buffers: further ones are refused.
    const size_t bufferCount = variant.constantBuffers.size();
    if (bufferCount > size_t(kMaxConstantBuffers))
        ErrorStringObject(FormatText("There are more constant buffers (%d) than the maximum supported (%d) in ComputeShader '%s'.",
                              int(std::min<size_t>(bufferCount, 0x7FFFFFFF)), kMaxConstantBuffers, shaderName),
            this);
    m_ConstantBufferCount = int32_t(std::min<size_t>(bufferCount, kMaxConstantBuffers));
    uint64_t total = 0;
    uint32_t sizes[kMaxConstantBuffers] = {};
    for (int32_t i = 0; i < m_ConstantBufferCount; ++i)
    {
        const ComputeShaderCB& cb = variant.constantBuffers[size_t(i)];
        int32_t size = cb.byteSize;
        // No graphics API binds a larger constant buffer; a stored size beyond it is damage.
        if (size < 0 || size > kMaxConstantBufferBytes)
        {
            ErrorStringObject(FormatText("Constant buffer '%s' of ComputeShader '%s' has a size of %d bytes (at most %d); it is not used.",
                                  NameText(cb.name), shaderName, size, kMaxConstantBufferBytes),
                this);
            // The refused buffer keeps its index with size 0, so the tables stay aligned with the
            // variant's list. SetValue finds every offset beyond its end and writes nothing.
            size = 0;
        }
        // Buffers lie back to back in the CPU copy: sizes 64, 256 and 32 give offsets 0, 64 and
        // 320 and a total of 352.
        m_ConstantBufferOffsets[i] = int32_t(total);
        m_ConstantBufferSizes[i] = size;
        sizes[i] = uint32_t(size);
        total += uint64_t(size);
        // Each buffer starts dirty, so the first dispatch that binds it uploads it even if no
        // value was set.
        m_DirtyMask |= 1u << i;
    }
    m_ConstantBufferTotalSize = int32_t(total);
    // The trailing parentheses zero the block, so parameters nobody sets read as 0. With a total
    // of 0 the pointer stays null, and SetValue returns before using it because each size is 0.
    if (total > 0)
        m_ConstantBufferStorage = new uint8_t[size_t(total)]();
    if (m_ConstantBufferCount > 0)
        device->CreateComputeConstantBuffers(m_ConstantBufferCount, sizes, m_ConstantBufferHandles);

    for (int32_t i = 0; i < m_ConstantBufferCount; ++i)
        for (const ComputeShaderParam& p : variant.constantBuffers[size_t(i)].params)
        {
            // One column makes a scalar whatever the row count, one row with another column count
            // a vector, and the rest matrices: 1 row by 4 columns is a vector, 4 by 4 a matrix.
            const int32_t kind = p.colCount == 1 ? kParamScalar : p.rowCount == 1 ? kParamVector : kParamMatrix;
            // A name found in two buffers keeps the first, which is also the one SetValue writes.
            // An arraySize of 0 counts as one element.
            m_Parameters.emplace(p.name, Parameter{kind, std::max(p.arraySize, 1), i});
        }
}

int32_t ComputeShader::FindKernel(int32_t name)
{
    // The first kernel of that name wins. The -1 returned after the message fails the range checks
    // of SetTexture, SetBuffer and PrepareKernel, so a caller may pass it on.
    for (int32_t k = 0; k < m_KernelCount; ++k)
        if (RunningVariant().kernels[size_t(k)].name == name)
            return k;
    ErrorStringObject(FormatText("Kernel '%s' not found", NameText(name)), this);
    return -1;
}

// Writes to the first constant buffer parameter with this name, or, if there is none, sends the
// value as a uniform to each kernel that lists it. A direct call takes the name off m_Parameters,
// so sheets do not replace the value until the shader is loaded again. The result is true even
// when the name is found nowhere or nothing is copied.
bool ComputeShader::SetValue(int32_t name, uint32_t byteCount, const void* data, bool fromSheet)
{
    if (!fromSheet)
        m_Parameters.erase(name);
    for (int32_t b = 0; b < m_ConstantBufferCount && size_t(b) < RunningVariant().constantBuffers.size(); ++b)
        for (const ComputeShaderParam& p : RunningVariant().constantBuffers[size_t(b)].params)
        {
            if (p.name != name)
                continue;
            int32_t converted = 0;
            // Sheets hold floats, so parameters of types 1, 4 and 5 are converted: 3.7 becomes 3,
            // and -2.0 becomes 0 for type 5 but -2 for the others. A direct call's bytes are
            // copied as they come, so its caller must supply integers already.
            if (fromSheet && byteCount >= 4 && (p.type == 1 || p.type == 4 || p.type == 5))
            {
                float f;
                std::memcpy(&f, data, 4);
                if (p.type == 5)
                {
                    // Converting a float outside the integer's range is undefined in C++, hence
                    // the clamps. 4294967040 and, for the signed case, 2147483520 are the largest
                    // floats below 2^32 and 2^31.
                    const uint32_t u = f <= 0.0f ? 0u : f >= 4294967040.0f ? UINT32_MAX : uint32_t(f);
                    std::memcpy(&converted, &u, 4);
                }
                else
                    converted = f <= -2147483648.0f ? INT32_MIN : f >= 2147483520.0f ? INT32_MAX : int32_t(f);
                data = &converted;
                byteCount = 4;
            }
            // The copy stays inside the parameter's buffer, whatever its declared offset and size.
            const uint64_t bufferSize = uint64_t(m_ConstantBufferSizes[b]);
            if (p.offset < 0 || uint64_t(p.offset) >= bufferSize || data == nullptr)
                return true;
            // The smallest of declared size, supplied bytes and room left decides: 64 bytes
            // supplied for a 16-byte parameter at offset 248 of a 256-byte buffer copy 8.
            const uint64_t length = std::min<uint64_t>({ParamByteSize(p), byteCount, bufferSize - uint64_t(p.offset)});
            uint8_t* target = m_ConstantBufferStorage + m_ConstantBufferOffsets[b] + p.offset;
            // A clean buffer is marked only when the bytes differ, so setting the same value again
            // causes no upload. For a dirty one the comparison would gain nothing and is skipped.
            if ((m_DirtyMask >> b & 1u) || std::memcmp(target, data, size_t(length)) != 0)
            {
                m_DirtyMask |= 1u << b;
                std::memcpy(target, data, size_t(length));
            }
            return true;
        }
    // Uniforms have no CPU copy here; they go to the device at once, separately for each kernel's
    // program.
    for (int32_t k = 0; k < m_KernelCount && m_Device; ++k)
        for (const ComputeUniformParam& u : m_Kernels[k].uniforms)
            if (u.name == name)
                m_Device->SetComputeUniforms(m_Kernels[k].program, u, byteCount, data);
    return true;
}

bool ComputeShader::SetTexture(int32_t kernel, int32_t name, uint32_t textureID, int32_t dimension, int32_t mip,
    bool fromSheet, bool notWritable)
{
    if (kernel < 0 || kernel >= m_KernelCount)
        return false;
    // From now on FillFromSheet leaves this name alone, for this kernel only.
    if (!fromSheet)
        m_KernelBindings[size_t(kernel)].erase(name);
    const ComputeShaderKernel& record = RunningVariant().kernels[size_t(kernel)];
    ComputeKernelState& state = m_Kernels[kernel];
    // There is no break, so a name listed several times gets the texture in each of its slots.
    for (uint32_t t = 0; t < state.textureCount; ++t)
        if (record.textures[t].name == name)
        {
            state.textureIDs[t] = textureID;
            state.textureDimensions[t] = uint32_t(dimension);
        }
    for (uint32_t o = 0; o < state.outputCount; ++o)
        if (record.outBuffers[o].name == name)
        {
            // The flag matters only when the name is an output. Input slots of the same name have
            // already been set when this returns false.
            if (notWritable)
            {
                ErrorStringMsg("Attempting to bind Texture ID %d as UAV, the texture wasn't created with the UAV usage flag set!",
                    int(textureID));
                return false;
            }
            state.outputTextureIDs[o] = textureID;
            // The bit marks the slot as holding a texture. ValidateKernel uses it to choose
            // between the texture ID and the buffer handle, and SetBuffer clears it, so the latest
            // binding decides.
            state.outputBindPoints[o] |= kComputeOutputTextureBit;
            state.outputDimensions[o] = uint32_t(dimension);
            state.outputMips[o] = uint8_t(mip);
            break;
        }
    return true;
}

bool ComputeShader::SetBuffer(int32_t kernel, int32_t name, ComputeBufferHandle handle, bool fromSheet)
{
    if (kernel < 0 || kernel >= m_KernelCount)
    {
        ErrorStringObject(FormatText("Kernel index (%i) out of range", kernel), this);
        return false;
    }
    // As in SetTexture, a direct binding ends the sheet's hold on this name for the kernel.
    if (!fromSheet)
        m_KernelBindings[size_t(kernel)].erase(name);
    const ComputeShaderKernel& record = RunningVariant().kernels[size_t(kernel)];
    ComputeKernelState& state = m_Kernels[kernel];
    for (uint32_t i = 0; i < state.inputCount; ++i)
        if (record.inBuffers[i].name == name)
        {
            // A handle of 0 is accepted here and unbinds the slot; ValidateKernel reports it at
            // the next dispatch.
            state.inputHandles[i] = handle;
            break;
        }
    for (uint32_t o = 0; o < state.outputCount; ++o)
        if (record.outBuffers[o].name == name)
        {
            state.outputHandles[o] = handle;
            state.outputBindPoints[o] &= ~kComputeOutputTextureBit;
            break;
        }
    return true;
}

// Takes what was not set directly from the sheet, in three passes: whole constant buffers, single
// parameters, then the kernel's textures and buffers. The first pass must lead, because it marks
// the buffers whose parameters the second skips. The caller's three tables arrive filled with the
// shader's own buffers, and only replaced entries change.
void ComputeShader::FillFromSheet(int32_t kernel, const ShaderPassContext& context, uint32_t& externalMask,
    ComputeBufferHandle* handles, uint32_t* offsets, uint32_t* sizes)
{
    const ShaderPropertySheet& sheet = context.properties;
    const ComputeShaderVariant& variant = RunningVariant();
    for (int32_t j = 0; j < m_ConstantBufferCount; ++j)
    {
        const int index = sheet.FindPropertyIndex(FastPropertyName::FromID(variant.constantBuffers[size_t(j)].name),
            kShaderPropConstantBuffer);
        if (index < 0)
            continue;
        // The property holds three 32-bit words, used below as buffer ID, offset and size.
        uint32_t binding[3];
        std::memcpy(binding, sheet.GetValueData(index), sizeof(binding));
        const ComputeBufferHandle handle = BufferFromID(binding[0]);
        // If the buffer is gone, the entry is left alone and the shader's own constant buffer
        // serves, so its parameters are still filled below.
        if (handle == 0)
            continue;
        handles[j] = handle;
        // From here the offset counts inside the external buffer and no longer inside
        // m_ConstantBufferStorage.
        offsets[j] = binding[1];
        sizes[j] = binding[2];
        externalMask |= 1u << j;
        m_DirtyMask |= 1u << j;
    }

    // Walking a copy means that a change to m_Parameters during the calls cannot break the
    // iteration.
    for (const auto& entry : ParameterMap(m_Parameters))
    {
        const Parameter& p = entry.second;
        if (p.buffer < 0 || (externalMask >> p.buffer & 1u))
            continue;
        const FastPropertyName name = FastPropertyName::FromID(entry.first);
        int kind = p.kind;
        const uint8_t* value = nullptr;
        size_t valueBytes = 0;
        int32_t available = 0;
        // Built-in names take their value from the device alone; the sheet is not searched for
        // them.
        if (name.IsBuiltin())
        {
            if (!BuiltinValue(m_Device->GetBuiltinParamValues(), name, value, valueBytes, available))
                continue;
        }
        else
        {
            // The cast requires the kParam values used here to equal the matching
            // ShaderPropertyKind values, so the two enumerations must change together.
            int index = sheet.FindPropertyIndex(name, ShaderPropertyKind(kind));
            // A vector parameter can be fed from a matrix property. Switching the kind makes the
            // sizes below count 64 bytes per element, so one matrix fills an array of four
            // vectors.
            if (index < 0 && kind == kParamVector)
            {
                index = sheet.FindPropertyIndex(name, kShaderPropMatrix);
                kind = kParamMatrix;
            }
            if (index < 0)
                continue;
            available = sheet.GetArraySize(index);
            value = sheet.GetValueData(index);
            valueBytes = size_t(std::max(available, 0)) * (kind == kParamMatrix ? 64 : kind == kParamVector ? 16 : 4);
        }
        // The smaller of declared and available elements is written: a parameter of 8 with 3 in
        // the sheet gets 3, and the others keep their earlier bytes.
        const uint32_t count = uint32_t(std::max(std::min(p.count, available), 0));
        // A scalar needs 4 bytes even at count 0, so a property with no elements ends up written
        // as zero.
        const size_t needed = kind == kParamVector ? size_t(count) * 16
            : kind == kParamMatrix                 ? size_t(count) * 64
            : count <= 1                           ? 4
                                                   : size_t(count) * 4;
        // A built-in's record can be shorter than the parameter declared for it: the rest reads as zero.
        std::vector<uint8_t> padded;
        if (valueBytes < needed)
        {
            // A single 16-byte built-in vector read as a matrix, for instance, gets 48 zero bytes
            // behind it, so SetValue does not read past the source.
            padded.assign(needed, 0);
            std::memcpy(padded.data(), value, valueBytes);
            value = padded.data();
        }
        if (kind == kParamVector)
            SetValue(entry.first, count * 16, value, true);
        else if (kind == kParamMatrix)
            SetValue(entry.first, count * 64, value, true);
        else if (count <= 1)
            SetValue(entry.first, 4, value, true);
        else
        {
            // A float array: each float at the start of a 16-byte slot.
            std::vector<float> slots(size_t(count) * 4, 0.0f);
            // The values 1, 2 and 3 land in slots 0, 4 and 8 and are sent as 48 bytes, the same
            // size ParamByteSize gives for an array of three.
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(&slots[size_t(i) * 4], value + size_t(i) * 4, 4);
            SetValue(entry.first, count * 16, slots.data(), true);
        }
    }

    for (const auto& entry : ParameterMap(m_KernelBindings[size_t(kernel)]))
    {
        const FastPropertyName name = FastPropertyName::FromID(entry.first);
        if (entry.second.kind == kParamBuffer)
        {
            const int index = sheet.FindPropertyIndex(name, kShaderPropBuffer);
            // A name missing from the sheet keeps whatever an earlier dispatch bound, because the
            // kernel state persists between calls.
            if (index >= 0)
            {
                uint32_t id;
                std::memcpy(&id, sheet.GetValueData(index), 4);
                // An ID without a live buffer binds 0, so the dispatch fails validation instead of
                // running with the previous buffer. Passing true keeps the name in the map for the
                // next sheet.
                SetBuffer(kernel, entry.first, BufferFromID(id), true);
            }
        }
        else
        {
            const int index = sheet.FindPropertyIndex(name, kShaderPropTexture);
            if (index >= 0)
            {
                const ShaderTextureValue texture = sheet.GetTextureValue(index);
                SetTexture(kernel, entry.first, texture.binding.textureID, texture.binding.dimension, 0, true, false);
            }
        }
    }
}

// Checks that each slot the kernel uses is bound and returns false at the first that is not, so
// one call reports one problem. It must run after FillFromSheet, which may supply the missing
// bindings.
bool ComputeShader::ValidateKernel(int32_t kernel)
{
    const ComputeShaderKernel& record = RunningVariant().kernels[size_t(kernel)];
    const ComputeKernelState& state = m_Kernels[kernel];
    const char* shaderName = GetName();
    // Returns false itself, so a check can report and leave in one statement.
    auto notSet = [&](int32_t name) {
        LogMessageOnce(FormatText("Compute shader (%s): Property (%s) at kernel index (%i) is not set", shaderName, NameText(name),
                           kernel),
            kError, GetInstanceID());
        return false;
    };
    for (uint32_t t = 0; t < state.textureCount; ++t)
    {
        const ComputeShaderResource& r = record.textures[t];
        if (state.textureIDs[t] == 0)
            return notSet(r.name);
        // A texDimension of -1 accepts a texture of any dimension.
        if (r.texDimension != -1 && uint32_t(r.texDimension) != state.textureDimensions[t])
        {
            LogMessageOnce(FormatText("Compute shader (%s): Property (%s) at kernel index (%i) has mismatching texture dimension (expected %d, got %d)",
                               shaderName, NameText(r.name), kernel, r.texDimension, int(state.textureDimensions[t])),
                kError);
            return false;
        }
    }
    for (uint32_t i = 0; i < state.inputCount; ++i)
        if (state.inputHandles[i] == 0)
            return notSet(record.inBuffers[i].name);
    for (uint32_t o = 0; o < state.outputCount; ++o)
    {
        const ComputeShaderResource& r = record.outBuffers[o];
        if (!(state.outputBindPoints[o] & kComputeOutputTextureBit))
        {
            // An output buffer whose name contains "_counterBuf" may stay unbound; the dispatch
            // goes on with handle 0 in that slot.
            if (state.outputHandles[o] == 0 && std::strstr(NameText(r.name), "_counterBuf") == nullptr)
                return notSet(r.name);
            continue;
        }
        if (state.outputTextureIDs[o] == 0)
            return notSet(r.name);
        if (r.texDimension != -1 && uint32_t(r.texDimension) != state.outputDimensions[o])
        {
            LogMessageOnce(FormatText("Compute shader (%s): Property (%s) at kernel index (%i) has mismatching output texture dimension (expected %d, got %d)",
                               shaderName, NameText(r.name), kernel, r.texDimension, int(state.outputDimensions[o])),
                kError);
            return false;
        }
    }
    return true;
}

// Common path of both dispatches: range and program checks, sheet values, validation, upload. When
// validation fails, the program has already been set on the device and sheet values are already
// stored, but no constant buffers or resources have been uploaded.
bool ComputeShader::PrepareKernel(int32_t kernel, const ShaderPassContext* context)
{
    if (!GetGraphicsCaps().SupportsCompute())
    {
        ErrorStringObject("Platform does not support compute shaders", this);
        return false;
    }
    if (kernel < 0 || kernel >= m_KernelCount)
    {
        ErrorStringObject(FormatText("Kernel index (%i) out of range", kernel), this);
        return false;
    }
    if (m_Kernels[kernel].program == nullptr || m_Device == nullptr)
    {
        ErrorStringObject(FormatText("Kernel at index (%i) is invalid", kernel), this);
        return false;
    }
    ComputeKernelState& state = m_Kernels[kernel];
    m_Device->SetComputeProgram(state.program);

    // Working copies for this dispatch: FillFromSheet may point entries at external buffers while
    // the shader's own handles, offsets and sizes stay as they are.
    ComputeBufferHandle handles[kMaxConstantBuffers] = {};
    uint32_t offsets[kMaxConstantBuffers] = {}, sizes[kMaxConstantBuffers] = {};
    for (int32_t j = 0; j < m_ConstantBufferCount; ++j)
    {
        handles[j] = m_ConstantBufferHandles[j];
        offsets[j] = uint32_t(m_ConstantBufferOffsets[j]);
        sizes[j] = uint32_t(m_ConstantBufferSizes[j]);
    }
    uint32_t externalMask = 0;
    // Without a context from the caller the global one supplies the sheet.
    FillFromSheet(kernel, context ? *context : *GlobalShaderPassContext, externalMask, handles, offsets, sizes);
    if (!ValidateKernel(kernel))
        return false;

    // The dirty mask tells the device which buffers changed, and externalMask which handles come
    // from the sheet. The mask is not cleared here but in ClearUploadedBits, once the dispatch has
    // been issued.
    m_Device->UpdateComputeConstantBuffers(m_ConstantBufferCount, handles, m_DirtyMask, externalMask,
        uint32_t(m_ConstantBufferTotalSize), m_ConstantBufferStorage, sizes, offsets, state.cbBindPoints);
    // The record carries pointers into the kernel's state, not copies.
    ComputeResourceBindings b;
    b.textureCount = state.textureCount;
    b.textureIDs = state.textureIDs;
    b.textureDimensions = state.textureDimensions;
    b.textureBindPoints = state.textureBindPoints;
    b.textureSamplerBindPoints = state.textureSamplerBindPoints;
    b.samplerCount = state.samplerCount;
    b.samplers = state.samplers;
    b.samplerBindPoints = state.samplerBindPoints;
    b.inputCount = state.inputCount;
    b.inputBindPoints = state.inputBindPoints;
    b.inputResolved = state.inputResolved;
    b.inputResolvedSecond = state.inputResolvedSecond;
    b.inputHandles = state.inputHandles;
    b.outputCount = state.outputCount;
    b.outputTextureIDs = state.outputTextureIDs;
    b.outputDimensions = state.outputDimensions;
    b.outputBindPoints = state.outputBindPoints;
    b.outputMips = state.outputMips;
    b.outputResolved = state.outputResolved;
    b.outputResolvedSecond = state.outputResolvedSecond;
    b.outputHandles = state.outputHandles;
    m_Device->UpdateComputeResources(b);
    return true;
}

void ComputeShader::ClearUploadedBits(int32_t kernel)
{
    // Only buffers this kernel binds lose their bit; the others stay dirty for the kernel that
    // uses them. With buffers 0, 1 and 2 dirty and a kernel binding 0 and 2, buffer 1 remains.
    for (int32_t j = 0; j < m_ConstantBufferCount; ++j)
        if (m_Kernels[kernel].cbBindPoints[j] >= 0)
            m_DirtyMask &= ~(1u << j);
}

bool ComputeShader::Dispatch(int32_t kernel, int32_t x, int32_t y, int32_t z, const ShaderPassContext* context)
{
    if (!PrepareKernel(kernel, context))
        return false;
    // The counts are checked after the preparation, so binding errors are reported first. A
    // refused count returns before ClearUploadedBits, and the next dispatch uploads the dirty
    // buffers again.
    if (x < 1 || y < 1 || z < 1)
    {
        ErrorStringObject("Thread group size must be above zero", this);
        return false;
    }
    if (x >= 65536 || y >= 65536 || z >= 65536)
    {
        ErrorStringObject("Thread group count is above the maximum allowed limit. Maximum allowed thread group count is 65535.", this);
        return false;
    }
    m_Device->DispatchCompute(m_Kernels[kernel].program, uint32_t(x), uint32_t(y), uint32_t(z));
    ClearUploadedBits(kernel);
    return true;
}

// The group counts lie in the arguments buffer, so the limits Dispatch applies cannot be checked
// here. The buffer and offset go to the device as given, and the caller answers for both.
bool ComputeShader::DispatchIndirect(int32_t kernel, GfxBuffer* arguments, uint32_t byteOffset, const ShaderPassContext* context)
{
    if (!PrepareKernel(kernel, context))
        return false;
    m_Device->DispatchComputeIndirect(m_Kernels[kernel].program, arguments, byteOffset);
    ClearUploadedBits(kernel);
    return true;
}

namespace
{
// What GPU skinning and blend shapes drive: a built-in compute shader, found again by
// instance ID on every call so that an unloaded one is loaded again, or skipped when gone.
class BuiltinSkinningShader : public GpuSkinningComputeShader
{
public:
    explicit BuiltinSkinningShader(int32_t instanceID) : m_InstanceID(instanceID) {}
    int32_t GetInstanceID() const { return m_InstanceID; }

    int32_t PropertyID(const char* name) override { return FastPropertyName::PropertyToID(name); }
    // The kernel index is ignored because constant data belongs to the whole shader.
    void SetValue(int32_t, int32_t name, const void* data, uint32_t size) override
    {
        if (ComputeShader* shader = Get())
            shader->SetValue(name, size, data, false);
    }
    void SetBuffer(int32_t kernel, int32_t name, GfxBuffer* buffer) override
    {
        if (ComputeShader* shader = Get())
            shader->SetBuffer(kernel, name, ComputeBufferHandle(uintptr_t(buffer)), false);
    }
    void Dispatch(int32_t kernel, uint32_t x, uint32_t y, uint32_t z) override
    {
        // Counts past the limit stay past it, so the dispatch reports them.
        auto groups = [](uint32_t count) { return int32_t(std::min<uint32_t>(count, 65536u)); };
        // A count of 70000 becomes 65536 and is refused as too large. A plain cast of 4294967295
        // would give -1 and produce the message for counts below one.
        if (ComputeShader* shader = Get())
            shader->Dispatch(kernel, groups(x), groups(y), groups(z), nullptr);
    }

private:
    ComputeShader* Get() const
    {
        // Resolved anew on each call, so the wrapper holds no pointer that an unload could leave
        // dangling. The type test covers an ID that leads to another kind of object.
        Object* object = DereferencePPtr(m_InstanceID);
        return object != nullptr && object->Is<ComputeShader>() ? static_cast<ComputeShader*>(object) : nullptr;
    }
    int32_t m_InstanceID;
};

// Owns the wrappers handed out as raw pointers. Holding them through unique_ptr keeps their
// addresses fixed while the vector grows.
std::vector<std::unique_ptr<BuiltinSkinningShader>> s_SkinningShaders;

// Null, without a message, until the built-in resources hold the shader.
GpuSkinningComputeShader* LoadBuiltinSkinningShader(const char* name)
{
    BuiltinResources& resources = BuiltinResourcesInstance();
    if (!resources.IsReady())
        return nullptr;
    const int32_t id = resources.GetResourceInstanceID(ComputeShader::GetTypeStatic(), name);
    Object* object = id != 0 ? DereferencePPtr(id) : nullptr;
    if (object == nullptr || !object->Is<ComputeShader>())
        return nullptr;
    // One wrapper serves each instance ID, so repeated loads return the same pointer and the list
    // does not grow.
    for (const std::unique_ptr<BuiltinSkinningShader>& shader : s_SkinningShaders)
        if (shader->GetInstanceID() == id)
            return shader.get();
    s_SkinningShaders.push_back(std::make_unique<BuiltinSkinningShader>(id));
    return s_SkinningShaders.back().get();
}

void InstallSkinningShaderLoader(void*)
{
    SetGpuSkinningShaderLoader(&LoadBuiltinSkinningShader);
}

void RemoveSkinningShaderLoader(void*)
{
    // The order matters: with the loader gone no new wrapper can be handed out, and the wrappers
    // are destroyed only after ResetGpuSkinningShaders, since the skinning side may still hold
    // pointers to them.
    SetGpuSkinningShaderLoader(nullptr);
    ResetGpuSkinningShaders();
    s_SkinningShaders.clear();
}

// Constructing this static object registers both functions, so nothing here has to call them.
RegisterRuntimeInitializeAndCleanup s_SkinningShaderLoader(InstallSkinningShaderLoader, RemoveSkinningShaderLoader);
}
