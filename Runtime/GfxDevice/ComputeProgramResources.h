#pragma once
// The records a device fills when it resolves a compute program's resources
// (GfxDevice::ResolveComputeProgramResources): the kernel's resources, the
// shader's constant buffers and the program's loose uniforms. Names are
// property name IDs.
#include <cstdint>
#include <vector>

struct ComputeProgramParam
{
    int32_t name = -1;
    int32_t type = 0;
    int32_t offset = 0;
    int32_t arraySize = 0;
    int32_t rowCount = 1;
    int32_t colCount = 1;
};

struct ComputeProgramConstantBuffer
{
    int32_t name = -1;
    int32_t byteSize = 0;
    std::vector<ComputeProgramParam> params;
};

// A resource of a kernel. The two resolved values are the device's own (on
// OpenGL ES: a buffer's counter binding and its byte offset in the shared
// counter buffer, -1 for none).
struct ComputeProgramResource
{
    int32_t name = -1;
    int32_t bindPoint = -1;
    int32_t samplerBindPoint = -1;
    int32_t texDimension = -1;
    uint32_t resolved[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
};

struct ComputeProgramKernel
{
    std::vector<ComputeProgramResource> cbs;
    std::vector<ComputeProgramResource> textures;
    std::vector<ComputeProgramResource> inBuffers;
    std::vector<ComputeProgramResource> outBuffers;
    int32_t threadGroupSize[3] = {1, 1, 1};
};

// A value of the program outside any constant buffer, set through
// GfxDevice::SetComputeUniforms. Type: 0 float, 1 signed integer, other unsigned.
struct ComputeUniformParam
{
    int32_t name = -1;
    int32_t type = 0;
    int32_t location = -1;
    int32_t arraySize = 1;
    int32_t colCount = 1;
    int32_t rowCount = 1;
};
