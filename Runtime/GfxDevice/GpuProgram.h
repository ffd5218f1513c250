#pragma once
// The device's compiled form of one program stage of a shader sub-program, the
// record a creation request carries, and which program types a device accepts.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"

class GfxDevice;

enum GpuProgramType : int32_t
{
    kShaderGpuProgramUnknown = 0,
    kShaderGpuProgramGLLegacy = 1,
    kShaderGpuProgramGLES31AEP = 2,
    kShaderGpuProgramGLES31 = 3,
    kShaderGpuProgramGLES3 = 4,
    kShaderGpuProgramGLES = 5,
    kShaderGpuProgramGLCore32 = 6,
    kShaderGpuProgramGLCore41 = 7,
    kShaderGpuProgramGLCore43 = 8,
    kShaderGpuProgramMetalVS = 23,
    kShaderGpuProgramMetalFS = 24,
};

class GpuProgram
{
public:
    enum { kImplementationGLES = 6 };
    GpuProgram() { for (int32_t& b : inputBindings) b = -1; }
    virtual ~GpuProgram() {}
    virtual bool IsSupported() const { return !notSupported; }

    int32_t implementationTag = -1;
    bool notSupported = false;
    int32_t flavour = 1;
    uint32_t channelMask = 0xFFFFFFFFu;
    int32_t inputBindings[14];
    // What a tessellated draw of this vertex program shows: 0 the patches, 1 their
    // edges as lines, 2 the patches with their edges added over them.
    int32_t overlayMode = 0;
};

// The empty Metal vertex program: always supported.
class GpuProgramDummyMetal : public GpuProgram
{
};

struct GpuProgramCreateParams
{
    GpuProgramParameters* separateParameters = nullptr;
    dynamic_array<int32_t>* usedPropertyNames = nullptr;
    core::string* name = nullptr;
    int32_t channelMask = -1;
    int32_t inputBindings[14];
    GpuProgramParameters parameters;
    uint8_t requirements[40] = {};
    bool extension = false;

    GpuProgramCreateParams() { for (int32_t& b : inputBindings) b = -1; }
    ~GpuProgramCreateParams();
    GpuProgramCreateParams(const GpuProgramCreateParams&) = delete;
    GpuProgramCreateParams& operator=(const GpuProgramCreateParams&) = delete;
    GpuProgramParameters* CreateSeparateParameters();
};

// The main device as program code sees it. This code is compiled into the
// graphics library, below the device library, so the device library hands the
// main device over when it sets one (null when none).
void SetGpuProgramMainDevice(GfxDevice* device);
GfxDevice* GetGpuProgramMainDevice();

// True when the running device cannot use programs of that type.
bool IsGpuProgramTypeUnsupported(int32_t type);

// Device-specific program constructors; an API device registers its own.
typedef GpuProgram* (*GpuProgramFactoryFunction)(int32_t type, const dynamic_array<uint8_t>& source, GpuProgramCreateParams& params);
void RegisterGLESProgramFactory(GpuProgramFactoryFunction factory);
void RegisterMetalProgramFactory(GpuProgramFactoryFunction factory);

// The creation rule every device uses by default, for the renderer of the main device.
GpuProgram* CreateGpuProgramForRenderer(int32_t renderer, int32_t type, const dynamic_array<uint8_t>& source,
    GpuProgramCreateParams& params);
