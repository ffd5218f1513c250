// Material::SetPass with a property changed before every pass, against the raw
// device calls it issues (the same state objects and stencil reference set
// directly, the same program set with its parameter stream prepared from the
// same values). The device is the recording device with the calls of a pass
// made empty (a null device for them): no log line is formatted, so both sides
// measure their own work, not the log's printf. Each side reports the device
// log lines formatted per pass (0 expected).
// Ratio = SetPass time / raw time; goal at most 2.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Benchmarks/BenchSummary.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/Keywords/ShaderKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Each benchmark iteration runs this many passes, so reported times are per 10,000 passes and loop
// overhead per pass is small. ReportLogLines and SetItemsProcessed multiply by it to get back to
// single passes.
constexpr int kPassesPerIteration = 10000;
// One source text carries both stages, picked by the VERTEX and FRAGMENT macros, which is why one
// program can serve both slots. Callers pass sizeof(kCode) - 1 to leave out the terminating zero.
const char kCode[] = "#ifdef VERTEX\nvoid main() {}\n#endif\n#ifdef FRAGMENT\nvoid main() {}\n#endif\n";

// What the program reads: a float and a colour.
SerializedSubProgram ProgramRecord()
{
    // MakeShader stores this record in the shader and RawCalls builds its parameters from it, so a
    // change here reaches both sides and they keep preparing the same values.
    SerializedSubProgram record;
    SerializedVectorParameter tint;
    tint.name = "_Tint";
    tint.m_Dim = 1;
    record.m_VectorParams.push_back(tint);
    SerializedVectorParameter color;
    color.name = "_Color";
    color.m_Dim = 4;
    color.m_Index = 16;
    record.m_VectorParams.push_back(color);
    return record;
}

// Builds the shader in memory, writes it to bytes, destroys it and reads the bytes into a second
// object, which is returned. The caller owns the result and must destroy it with
// DestroyObjectImmediate.
Shader* MakeShader()
{
    Shader* shader = Object::Produce<Shader>();
    SerializedShader& parsed = *shader->GetParsedForm();
    parsed.m_Name = "Bench/SetPass";
    SerializedProperty tint;
    tint.m_Name = "_Tint";
    tint.m_Type = kSerializedPropFloat;
    parsed.m_PropInfo.m_Props.push_back(tint);
    SerializedProperty zwrite;
    zwrite.m_Name = "_ZWrite";
    zwrite.m_Type = kSerializedPropFloat;
    zwrite.m_DefValue[0] = 1;
    parsed.m_PropInfo.m_Props.push_back(zwrite);
    SerializedSubShader sub;
    SerializedPass pass;
    // Depth write is tied to a property by name instead of holding a constant, so its value comes
    // from _ZWrite, whose default above is 1.
    pass.m_State.zWrite.name = FastPropertyName::PropertyToID("_ZWrite");
    // Must stay equal to the dstBlend that RawCalls sets, or the two sides would no longer use the
    // same blend state.
    pass.m_State.rtBlend[0].destBlend.val = 10;
    // The bits must match the slots filled in the loop below, here vertex and fragment.
    pass.m_ProgramMask = (1u << kProgramSlotVertex) | (1u << kProgramSlotFragment);
    // One entry per variant, shared by both stages, as the packer writes them.
    dynamic_array<uint8_t> entries[2] = {dynamic_array<uint8_t>(kMemTempAlloc), dynamic_array<uint8_t>(kMemTempAlloc)};
    const char* variants[] = {"", "FOG_LINEAR"};
    for (int v = 0; v < 2; ++v)
    {
        std::vector<std::string> names;
        if (*variants[v])
            names.push_back(variants[v]);
        WriteCompiledProgramEntry(ProgramRecord(), kShaderGpuProgramGLES3, names, {},
            reinterpret_cast<const uint8_t*>(kCode), sizeof(kCode) - 1, entries[v]);
        for (int slot : {int(kProgramSlotVertex), int(kProgramSlotFragment)})
        {
            SerializedSubProgram program;
            KeywordSetFromString(shader->GetLocalKeywordMap(), variants[v], program.m_KeywordSet);
            program.m_GpuProgramType = kShaderGpuProgramGLES3;
            // The blob index is the entry's position in the pointers array below. For v = 1 both
            // stages store index 1 and so share entries[1], the FOG_LINEAR program.
            program.m_BlobIndex = uint32_t(v);
            pass.m_Programs[slot].m_SubPrograms.push_back(program);
        }
    }
    const dynamic_array<uint8_t>* pointers[] = {&entries[0], &entries[1]};
    dynamic_array<uint8_t> slice(kMemTempAlloc);
    BuildShaderProgramSlice(pointers, 2, slice);
    ShaderProgramSlices slices;
    AppendShaderProgramSlice(slices, kShaderCompilerPlatformGLES3x, slice);
    // The slices have to be attached before WriteBinary, because the loaded shader gets its
    // programs from the written bytes alone.
    shader->SetProgramSlicesForWrite(slices);
    // The pass is copied into the subshader, and the subshader into the parsed form, so both must
    // be complete before they are pushed.
    sub.m_Passes.push_back(pass);
    parsed.m_SubShaders.push_back(sub);
    // Through its stored form, as the player loads it.
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    shader->WriteBinary(writer);
    DestroyObjectImmediate(shader);
    Shader* loaded = Object::Produce<Shader>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    loaded->ReadBinary(reader);
    // The order matters: the data is read first, then the derived state is rebuilt from it, then
    // the object is awakened.
    loaded->RebuildAfterReload();
    loaded->AwakeFromLoad(kDidLoadThreaded);
    return loaded;
}

// The recording device for everything a set-up needs, with the calls of a
// pass doing nothing but keeping what a device answers later (the active stages).
class NullPassDevice : public GfxDeviceRecording
{
public:
    void SetBlendState(const DeviceBlendState*) override {}
    void SetRasterState(const DeviceRasterState*) override {}
    void SetDepthState(const DeviceDepthState*) override {}
    void SetStencilState(const DeviceStencilState*, int32_t) override {}
    void SetShadersThreadable(const GpuProgram* const programs[kShaderTypeCount],
        const GpuProgramParameters* const params[kShaderTypeCount], const uint8_t* const streams[kShaderTypeCount]) override
    {
        // A stage counts as active when it has both a program and parameters. The base class is
        // not called, so this array is the sole record of it.
        for (int s = 0; s < kShaderTypeCount; ++s)
            m_Active[s] = programs[s] != nullptr && params[s] != nullptr;
        // Makes the stream pointer count as used, so the compiler can't drop the work of producing
        // it even though nothing is sent.
        benchmark::DoNotOptimize(streams[0]);
    }
    bool IsShaderStageActive(ShaderType stage) const override { return m_Active[stage]; }

private:
    bool m_Active[kShaderTypeCount] = {};
};

// The caller owns the device and must free it with SEDGE_DELETE under the same kMemGfxDevice
// label.
GfxDeviceRecording* MakeDevice()
{
    GfxDeviceRecording* device = SEDGE_NEW(NullPassDevice, kMemGfxDevice)();
    device->SetKeepLog(false);
    return device;
}

// Device log lines formatted per pass while the loop ran.
void ReportLogLines(benchmark::State& state, const GfxDeviceRecording& device, uint64_t before)
{
    // Three iterations make 30,000 passes, for example, so 30,000 new log lines would report 1.0.
    // With no iterations the result is 0 instead of a division by zero.
    const double passes = double(state.iterations()) * kPassesPerIteration;
    state.counters["log_lines_per_pass"] = passes > 0 ? double(device.GetLoggedCallCount() - before) / passes : 0.0;
}

// Times the material path: change one float, then let SetPass work out state, program and
// parameters. The library may call this function several times while it looks for an iteration
// count, so each call builds and tears down everything it uses.
void SetPass(benchmark::State& state)
{
    GfxDeviceRecording* device = MakeDevice();
    Shader* shader = MakeShader();
    Material* material = Material::CreateMaterial(shader, 0);
    ShaderPassContext context(kMemShader);
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(1, 0.5f, 0.25f, 1));
    const FastPropertyName tint("_Tint");
    // Taken after the set-up, so lines logged while creating objects are not charged to the
    // passes.
    const uint64_t logged = device->GetLoggedCallCount();
    for (auto _ : state)
        for (int i = 0; i < kPassesPerIteration; ++i)
        {
            // The value differs from the previous pass each time, so the prepared parameters can't
            // simply be reused. Every i up to 9999 is exact in a float.
            material->SetFloat(tint, float(i));
            benchmark::DoNotOptimize(material->SetPass(0, context, *device));
        }
    ReportLogLines(state, *device, logged);
    state.SetItemsProcessed(state.iterations() * kPassesPerIteration);
    // Both stages share one program and one variant is drawn, so exactly one live program is
    // expected. Any other count marks the run as failed, but the clean-up below still runs.
    if (CountLiveShaderGpuPrograms() != 1)
        state.SkipWithError("the pass made no device program");
    // Users go before what they use: the material before its shader, and the device programs
    // before the device that made them. Releasing the programs also lets the next call's count
    // start afresh.
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    ReleaseAllShaderGpuPrograms();
    SEDGE_DELETE(device, kMemGfxDevice);
}

// Times the bare device work: states, program and parameter layout are created once outside the
// loop, and each pass only fills the stream and makes five device calls.
void RawCalls(benchmark::State& state)
{
    GfxDeviceRecording* device = MakeDevice();
    ResolvedPassState resolved;
    resolved.blend.renderTarget[0].dstBlend = 10;
    DeviceBlendState* blend = device->CreateBlendState(resolved.blend);
    DeviceDepthState* depth = device->CreateDepthState(resolved.depth);
    DeviceRasterState* raster = device->CreateRasterState(resolved.raster);
    DeviceStencilState* stencil = device->CreateStencilState(resolved.stencil);
    dynamic_array<uint8_t> code(kMemTempAlloc);
    code.assign(reinterpret_cast<const uint8_t*>(kCode), reinterpret_cast<const uint8_t*>(kCode) + sizeof(kCode) - 1);
    GpuProgramCreateParams create;
    GpuProgram* program = device->CreateGpuProgram(kShaderGpuProgramGLES3, code, create);
    GpuProgramParameters parameters;
    BuildGpuProgramParameters(ProgramRecord(), parameters);
    // The first two stages share the program, and any further entries are null, which the device
    // records as inactive stages.
    const GpuProgram* programs[kShaderTypeCount] = {program, program};
    const GpuProgramParameters* params[kShaderTypeCount] = {&parameters, &parameters};
    ShaderPropertySheet sheet(kMemShader);
    const FastPropertyName tint("_Tint");
    // ProgramRecord does not read this one; it is here so that the sheet holds the same properties
    // as the material side.
    sheet.SetFloat(FastPropertyName("_ZWrite"), 0, 1.0f);
    sheet.SetVector(FastPropertyName("_Color"), Vector4f(1, 0.5f, 0.25f, 1), 0);
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    const uint64_t logged = device->GetLoggedCallCount();
    for (auto _ : state)
        for (int i = 0; i < kPassesPerIteration; ++i)
        {
            sheet.SetFloat(tint, 0, float(i));
            // Emptied before each PrepareValues so that the stream holds this pass's values and
            // does not build up over the passes.
            stream.resize_uninitialized(0);
            parameters.PrepareValues(&sheet, nullptr, stream, 0, nullptr, nullptr);
            // The pointer is fetched after PrepareValues, since filling the stream may move its
            // buffer. Both stages read the same stream.
            const uint8_t* streams[kShaderTypeCount] = {stream.data(), stream.data()};
            device->SetShadersThreadable(programs, params, streams);
            device->SetBlendState(blend);
            device->SetRasterState(raster);
            device->SetDepthState(depth);
            device->SetStencilState(stencil, 0);
        }
    ReportLogLines(state, *device, logged);
    state.SetItemsProcessed(state.iterations() * kPassesPerIteration);
    // The program has to go before the device that created it.
    device->DestroyGpuProgram(program);
    SEDGE_DELETE(device, kMemGfxDevice);
}

BENCHMARK(SetPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawCalls)->Unit(benchmark::kMillisecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    // The main thread and its allocators are set up before the initializers and engine start-up,
    // which may allocate.
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("SetPass"), raw = reporter.RealTimeNs("RawCalls");
    std::printf("\nSetPass of one material %d times with a changing value, against the raw device calls it issues "
                "on a device whose pass calls do nothing (ratio = SetPass time / raw time; goal at most 2)\n", kPassesPerIteration);
    // Skipped unless both benchmarks gave a time, as when a command-line filter leaves one out, so
    // the ratio never divides by zero. Nanoseconds divided by 1e6 give milliseconds per 10,000
    // passes.
    if (ours > 0 && raw > 0)
        std::printf("%-28s %9.2f ms %9.2f ms %8.3f\n", "SetPass", ours / 1e6, raw / 1e6, ours / raw);
    return 0;
}
