// sedge-glesframe: creates the OpenGL ES device headless (renderer 11), draws one
// frame (a textured, alpha-blended quad through a 4x multisampled surface,
// resolved and copied to the display) and writes the display as a PNG.
//   sedge-glesframe [-gles32] [-mode 0|1|2] [-size W H] [output.png]
// With -gles32 the shell selects OpenGL ES 3.2 and a compute dispatch is read back too.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Tools/GLESFrame/FrameScene.h"

namespace
{
// Each invocation doubles its own element and adds its index, so no two invocations touch the same
// value: element 3 holding 4 becomes 4 * 2 + 3 = 11.
const char kComputeProgram[] = R"(#version 310 es
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Data { uint values[]; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    values[i] = values[i] * 2u + i;
}
)";

// Runs the program over 256 numbers on the device and repeats the sum on the CPU to check it.
// False means the program could not be created or a value differed.
bool RunCompute(GfxDeviceGLES& device)
{
    void* program = device.CreateComputeProgram(reinterpret_cast<const uint8_t*>(kComputeProgram), uint32_t(std::strlen(kComputeProgram)));
    if (program == nullptr)
    {
        std::printf("Compute: not available at this level\n");
        return false;
    }
    GfxBufferDesc desc;
    desc.size = 256 * 4;
    desc.stride = 4;
    desc.target = 0x20;  // a structured random-write buffer
    GfxBuffer* buffer = device.CreateBuffer(desc);
    uint32_t input[256];
    for (uint32_t i = 0; i < 256; ++i)
        input[i] = i + 1;
    device.UpdateBuffer(buffer, input, 0);
    ComputeBufferBindingGLES binding;
    binding.buffer = buffer;
    binding.binding = 0;
    device.SetComputeBuffers(&binding, 1);
    // 4 groups of 64 invocations make 256, one per element; a larger count would index past the
    // buffer.
    device.DispatchCompute(program, 4, 1, 1);
    // Zeroed so that a read back that delivers nothing fails the check, since element 0 must come
    // out as 2.
    uint32_t output[256] = {};
    device.GetComputeBufferData(buffer, output, sizeof(output), 0);
    bool ok = true;
    // The input at i was i + 1, hence (i + 1) * 2 + i; the last value should be 256 * 2 + 255 =
    // 767.
    for (uint32_t i = 0; i < 256; ++i)
        ok = ok && output[i] == (i + 1) * 2 + i;
    std::printf("Compute: %s (values[255] = %u)\n", ok ? "read back correctly" : "WRONG", output[255]);
    device.DeleteBuffer(buffer);
    device.DestroyComputeProgram(program);
    return ok;
}
}

int main(int argc, char** argv)
{
    SetupArgv(argc, argv);
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    const char* output = "glesframe.png";
    int32_t width = 320, height = 240, mode = 0;
    for (int i = 1; i < argc; ++i)
    {
        // The bound keeps both values inside argv. Dash options not handled in this loop, -gles32
        // among them, are passed over, and the last plain argument becomes the output path.
        if (std::strcmp(argv[i], "-size") == 0 && i + 2 < argc)
        {
            width = std::atoi(argv[i + 1]);
            height = std::atoi(argv[i + 2]);
            i += 2;
        }
        else if (std::strcmp(argv[i], "-mode") == 0 && i + 1 < argc)
            mode = std::atoi(argv[++i]);
        else if (argv[i][0] != '-')
            output = argv[i];
    }
    // atoi gives 0 for text that is no number, so a malformed size fails the lower bound of 8.
    if (width < 8 || height < 8 || width > 4096 || height > 4096 || mode < 0 || mode > 2)
    {
        std::fprintf(stderr, "usage: sedge-glesframe [-gles32] [-mode 0|1|2] [-size W H] [output.png]\n");
        return 2;
    }
    const bool gles32 = HasArgument("gles32");
    SetSelectedRenderingAPI(gles32 ? kShellRenderingAPIGLES32 : kShellRenderingAPIGLES3);
    SetDisplaySizeGLES(width, height);
    SetPresentImagePathGLES(output);
    RegisterGfxDeviceGLES();
    SetGfxThreadingMode(mode);
    GfxDevice* device = CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0);
    if (device == nullptr)
    {
        std::fprintf(stderr, "could not create the OpenGL ES device\n");
        return 1;
    }
    SetMainGfxDevice(device);
    const glesframe::FrameResult frame = glesframe::DrawFrame(*device, width, height);
    std::printf("Frame: centre pixel %08x, corner pixel %08x, written to %s\n", frame.centerPixel, frame.cornerPixel, output);
    bool ok = frame.programsSupported;
    // RunCompute stands first in the && so that it runs even when the frame reported unsupported
    // programs.
    if (gles32 && mode == 0)
        ok = RunCompute(*GetGfxDeviceGLES()) && ok;
    ShutdownGfxDevice();
    CallRuntimeCleanups();
    MemoryManagerFrameMaintenance(true);
    MemoryManagerThreadCleanup();
    return ok ? 0 : 1;
}
