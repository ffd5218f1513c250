/*
 * Decides which program types the running renderer accepts and creates programs for them. API
 * devices register their factories first; CreateGpuProgramForRenderer then routes a type to the GL
 * or Metal factory and returns null for a type it cannot build. The main device is held as a bare
 * pointer that the device library sets.
 */
#include "Runtime/GfxDevice/GpuProgram.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
GpuProgramFactoryFunction s_GLESFactory = nullptr;
GpuProgramFactoryFunction s_MetalFactory = nullptr;
GfxDevice* s_MainDevice = nullptr;

bool IsGLRenderer(int32_t r) { return r == kGfxRendererOpenGLES20 || r == kGfxRendererOpenGLES3x || r == kGfxRendererOpenGLCore; }

// Without a main device the renderer counts as the null one.
int32_t MainRenderer() { return s_MainDevice ? s_MainDevice->GetRenderer() : int32_t(kGfxRendererNull); }
}

void SetGpuProgramMainDevice(GfxDevice* device) { s_MainDevice = device; }
GfxDevice* GetGpuProgramMainDevice() { return s_MainDevice; }

void RegisterGLESProgramFactory(GpuProgramFactoryFunction factory) { s_GLESFactory = factory; }
void RegisterMetalProgramFactory(GpuProgramFactoryFunction factory) { s_MetalFactory = factory; }

GpuProgramCreateParams::~GpuProgramCreateParams()
{
    // The parameters made by CreateSeparateParameters belong to this record, so a pointer taken
    // from it must not be used after the record is destroyed.
    if (separateParameters)
        SEDGE_DELETE(separateParameters, kMemShader);
}

GpuProgramParameters* GpuProgramCreateParams::CreateSeparateParameters()
{
    // Created on the first request; later calls return the same object.
    if (separateParameters == nullptr)
        separateParameters = SEDGE_NEW(GpuProgramParameters, kMemShader)();
    return separateParameters;
}

bool IsGpuProgramTypeUnsupported(int32_t type)
{
    const int32_t r = MainRenderer();
    // The null renderer reports no type as unsupported.
    if (r == kGfxRendererNull)
        return false;
    // GL types need both a GL renderer and the capabilities' consent for that exact type.
    if (type >= 2 && type <= 8)
        return !(IsGLRenderer(r) && GetGraphicsCaps().IsGLProgramTypeAccepted(type));
    if (type >= 15 && type <= 22)
        return true;
    if (type == 23 || type == 24)
        return r != kGfxRendererMetal;
    if (type == 1 || (type >= 9 && type <= 14) || type == 25)
        return true;
    return false;
}

GpuProgram* CreateGpuProgramForRenderer(int32_t r, int32_t type, const dynamic_array<uint8_t>& source, GpuProgramCreateParams& params)
{
    if (type >= 2 && type <= 8)
    {
        // A missing factory gives null, just like an unaccepted type.
        if (IsGLRenderer(r) && GetGraphicsCaps().IsGLProgramTypeAccepted(type) && s_GLESFactory)
            return s_GLESFactory(type, source, params);
        return nullptr;
    }
    if (type >= 15 && type <= 22)
        return nullptr;
    if (type == 23 || type == 24)
    {
        if (r != kGfxRendererMetal)
            return nullptr;
        GpuProgram* program = nullptr;
        // An empty vertex source gets the dummy program and needs no factory; an empty fragment
        // source still goes to the factory.
        if (type == 23 && source.size() == 0)
            program = SEDGE_NEW(GpuProgramDummyMetal, kMemShader)();
        else if (s_MetalFactory)
            program = s_MetalFactory(type, source, params);
        if (program == nullptr)
            return nullptr;
        // The channel mask and bindings are copied for the dummy as well as for factory programs.
        // A mask of -1 becomes 0xFFFFFFFF, all channels.
        program->channelMask = uint32_t(params.channelMask);
        for (int i = 0; i < 14; ++i)
            program->inputBindings[i] = params.inputBindings[i];
        return program;
    }
    // These known types return null quietly, while anything that gets past here, such as type 0,
    // also logs a warning.
    if (type == 1 || (type >= 9 && type <= 12) || type == 25)
        return nullptr;
    LogEntryData entry;
    entry.message = "GpuProgram creation error: shader program type is unrecognised. You might have a precompiled shader asset from an old Sedge version.";
    entry.file = "Runtime/GfxDevice/GpuProgram";
    entry.line = 955;
    entry.mode = kScriptingWarning;
    PostLogEntry(entry);
    return nullptr;
}
