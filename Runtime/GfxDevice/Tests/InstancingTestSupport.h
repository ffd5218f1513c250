#pragma once
// Program parameters of an instanced pass for the instancing tests.
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace gfxtest
{
// One instancing buffer of `arraySize` structs: a matrix then a colour; and a plain uniform.
inline GpuProgramParameters InstancedParams(int32_t arraySize)
{
    GpuProgramParameters params;
    const int32_t cb = params.AddConstantBuffer("SedgeInstancing_PerDraw0", 80 * arraySize, 0, 1);
    StructParameter s;
    s.name = FastPropertyName::PropertyToID("PerDraw0Array");
    s.structSize = 80;
    s.arraySize = arraySize;
    params.GetConstantBuffersForWrite()[cb].structs.push_back(s);
    params.AddMatrixParam("sedge_ObjectToWorldArray", 0, 0, kShaderParamFloat, 4, 4, cb, 0, nullptr);
    params.AddVectorParam("_InstColor", 64, 0, kShaderParamFloat, 4, cb, 0, nullptr);
    params.AddVectorParam("_PlainTint", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    params.Finalize();
    return params;
}
}
