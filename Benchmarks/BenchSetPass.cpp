// Material::SetPass with a property changed before every pass, against the raw
// device calls it issues (the same state objects and stencil reference set
// directly, the same value set and uploaded), on the recording device.
// Ratio = SetPass time / raw time; goal at most 2.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Benchmarks/BenchSummary.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Keywords/ShaderKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
constexpr int kPassesPerIteration = 10000;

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
    pass.m_State.zWrite.name = FastPropertyName::PropertyToID("_ZWrite");
    pass.m_State.rtBlend[0].destBlend.val = 10;
    pass.m_ProgramMask = (1u << kProgramSlotVertex) | (1u << kProgramSlotFragment);
    for (int slot : {int(kProgramSlotVertex), int(kProgramSlotFragment)})
        for (const char* keywords : {"", "FOG_LINEAR"})
        {
            SerializedSubProgram program;
            KeywordSetFromString(shader->GetLocalKeywordMap(), keywords, program.m_KeywordSet);
            program.m_GpuProgramType = 4;
            pass.m_Programs[slot].m_SubPrograms.push_back(program);
        }
    sub.m_Passes.push_back(pass);
    parsed.m_SubShaders.push_back(sub);
    shader->AwakeFromLoad(kDidLoadThreaded);
    return shader;
}

GfxDeviceRecording* MakeDevice()
{
    GfxDeviceRecording* device = SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
    device->SetKeepLog(false);
    return device;
}

void SetPass(benchmark::State& state)
{
    GfxDeviceRecording* device = MakeDevice();
    Shader* shader = MakeShader();
    Material* material = Material::CreateMaterial(shader, 0);
    ShaderPassContext context(kMemShader);
    const FastPropertyName tint("_Tint");
    for (auto _ : state)
        for (int i = 0; i < kPassesPerIteration; ++i)
        {
            material->SetFloat(tint, float(i));
            benchmark::DoNotOptimize(material->SetPass(0, context, *device));
            device->SetShaderPropertiesCopied(material->GetProperties());
        }
    state.SetItemsProcessed(state.iterations() * kPassesPerIteration);
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    SEDGE_DELETE(device, kMemGfxDevice);
}

void RawCalls(benchmark::State& state)
{
    GfxDeviceRecording* device = MakeDevice();
    ResolvedPassState resolved;
    resolved.blend.renderTarget[0].dstBlend = 10;
    DeviceBlendState* blend = device->CreateBlendState(resolved.blend);
    DeviceDepthState* depth = device->CreateDepthState(resolved.depth);
    DeviceRasterState* raster = device->CreateRasterState(resolved.raster);
    DeviceStencilState* stencil = device->CreateStencilState(resolved.stencil);
    ShaderPropertySheet sheet(kMemShader);
    const FastPropertyName tint("_Tint");
    sheet.SetFloat(FastPropertyName("_ZWrite"), 0, 1.0f);
    for (auto _ : state)
        for (int i = 0; i < kPassesPerIteration; ++i)
        {
            sheet.SetFloat(tint, 0, float(i));
            device->SetBlendState(blend);
            device->SetRasterState(raster);
            device->SetDepthState(depth);
            device->SetStencilState(stencil, 0);
            device->SetShaderPropertiesCopied(sheet);
        }
    state.SetItemsProcessed(state.iterations() * kPassesPerIteration);
    SEDGE_DELETE(device, kMemGfxDevice);
}

BENCHMARK(SetPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawCalls)->Unit(benchmark::kMillisecond)->UseRealTime();
}

int main(int argc, char** argv)
{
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
                "(ratio = SetPass time / raw time; goal at most 2)\n", kPassesPerIteration);
    if (ours > 0 && raw > 0)
        std::printf("%-28s %9.2f ms %9.2f ms %8.3f\n", "SetPass", ours / 1e6, raw / 1e6, ours / raw);
    return 0;
}
