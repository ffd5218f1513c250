// A stored compute shader: read, its runtime state built on a recording device
// (kernels, binding tables, constant-buffer storage), every kernel dispatched,
// then destroyed.
#include "Fuzz/FuzzTarget.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace
{
// Reads the input as a stored ComputeShader, wakes it, dispatches its kernels, sets its parameters
// and destroys it. Init makes one recording device that the inputs share; each run installs it,
// clears its log and takes it out again.
GfxDeviceRecording* s_Device = nullptr;
}

SEDGE_FUZZ_INIT(ComputeShaderAsset)
{
    EnsureFuzzEngine();
    s_Device = new GfxDeviceRecording();
}

SEDGE_FUZZ_TARGET(ComputeShaderAsset)
{
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    SetMainGfxDevice(s_Device);
    SetApiGfxDevice(s_Device);
    // The bit is added to the shared caps and stays set after the run.
    GetGraphicsCaps().shaderCaps |= kShaderCapsCompute;
    ComputeShader* shader = Object::Produce<ComputeShader>();
    SequentialBinaryRead reader(data, size, 0);
    shader->ReadBinary(reader);
    shader->AwakeFromLoad(kDidLoadThreaded);
    // The cap of 64 keeps an input with very many kernels from taking up the run.
    for (int32_t k = 0; k < shader->GetKernelCount() && k < 64; ++k)
        shader->Dispatch(k, 1, 1, 1, nullptr);
    const float value[16] = {};
    // The loop walks a copy of the map, so it does not depend on what SetValue does to the
    // shader's own.
    for (const auto& entry : ComputeShader::ParameterMap(shader->GetParameters()))
        shader->SetValue(entry.first, sizeof(value), value, false);
    // The shader goes while the device is still installed, so releasing its resources can still
    // reach one.
    DestroyObjectImmediate(shader);
    s_Device->ClearLog();
    SetMainGfxDevice(nullptr);
    SetApiGfxDevice(nullptr);
    return 0;
}

SEDGE_FUZZ_SEEDS(ComputeShaderAsset)
{
    // Seeds build engine objects, so the engine is brought up here without relying on init having
    // run.
    EnsureFuzzEngine();
    ComputeShader* shader = Object::Produce<ComputeShader>();
    shader->SetName("Seed");
    ComputeShaderVariant variant;
    variant.targetRenderer = kGfxRendererOpenGLES3x;
    variant.targetLevel = 3;
    variant.resourcesResolved = true;
    ComputeShaderCB cb;
    cb.name = FastPropertyName::PropertyToID("Params");
    cb.byteSize = 32;
    cb.params.push_back(ComputeShaderParam{FastPropertyName::PropertyToID("_Offset"), 0, 16, 0, 1, 4});
    cb.params.push_back(ComputeShaderParam{FastPropertyName::PropertyToID("_Scale"), 0, 0, 2, 1, 1});
    variant.constantBuffers.push_back(cb);
    ComputeShaderKernel kernel;
    kernel.name = FastPropertyName::PropertyToID("Scale");
    const char code[] = "#version 310 es\nlayout(local_size_x = 64) in;\nvoid main() {}\n";
    kernel.code.assign(reinterpret_cast<const uint8_t*>(code), reinterpret_cast<const uint8_t*>(code) + sizeof(code) - 1);
    ComputeShaderResource resource;
    // One resource object is reused and each push_back copies it, so fields carry over: the
    // texDimension of 2 set for _Input is still there when _Result is stored.
    resource.name = cb.name;
    kernel.cbs.push_back(resource);
    resource.name = FastPropertyName::PropertyToID("Data");
    kernel.inBuffers.push_back(resource);
    resource.name = FastPropertyName::PropertyToID("_Input");
    resource.texDimension = 2;
    kernel.textures.push_back(resource);
    kernel.builtinSamplers.push_back(ComputeShaderBuiltinSampler{3, 1});
    resource.name = FastPropertyName::PropertyToID("_Result");
    kernel.outBuffers.push_back(resource);
    variant.kernels.push_back(kernel);
    shader->GetVariants().push_back(variant);
    // The first variant was copied in, so this changes only the second, which differs in its
    // renderer alone.
    variant.targetRenderer = kGfxRendererMetal;
    shader->GetVariants().push_back(variant);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    shader->WriteBinary(writer);
    write("packed-compute-shader", bytes.data(), bytes.size());
    DestroyObjectImmediate(shader);
}
