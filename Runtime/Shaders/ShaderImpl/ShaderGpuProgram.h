#pragma once
// The device program of one compiled program entry. Stages built from the same
// entry share it (one combined GLSL text serves vertex and fragment). It is
// made for the running device the first time a variant is chosen and freed when
// the shader unloads or before the device shuts down. The shader side reaches
// the device only through its virtual interface.
#include <atomic>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"

class GfxDevice;
class GpuProgram;
struct GpuProgramCreateParams;
struct SerializedSubProgram;

class ShaderGpuProgram
{
public:
    ShaderGpuProgram(int32_t type, const uint8_t* code, size_t codeSize, const SerializedSubProgram& record,
        const char* shaderName);
    ~ShaderGpuProgram();
    ShaderGpuProgram(const ShaderGpuProgram&) = delete;
    ShaderGpuProgram& operator=(const ShaderGpuProgram&) = delete;

    // The device program for this device, created on the first call; null when
    // the device cannot make one. A program made for another device is freed first.
    GpuProgram* Get(GfxDevice& device);
    // The parameter layout the device program reads: the device's own reflection
    // when it made one, else the entry's layout. Valid after Get.
    const GpuProgramParameters* GetParameters() const { return m_Parameters ? m_Parameters : &m_EntryParameters; }
    // The vertex channels the program reads: the device's answer, else the entry's.
    int32_t GetChannelMask() const { return m_ChannelMask != -1 ? m_ChannelMask : m_EntryChannelMask; }
    bool HasDeviceProgram() const { return m_Program != nullptr; }
    // Frees the device program (and the device's view of the parameters).
    void Release();
    // Counts the releases of device programs made or tried: a pass's kept choice
    // of device programs holds while it is unchanged.
    static uint64_t GetReleaseCount() { return s_Releases.load(std::memory_order_relaxed); }

    int32_t GetType() const { return m_Type; }
    const dynamic_array<uint8_t>& GetCode() const { return m_Code; }
    const GpuProgramParameters& GetEntryParameters() const { return m_EntryParameters; }

private:
    int32_t m_Type;
    dynamic_array<uint8_t> m_Code;
    GpuProgramParameters m_EntryParameters;
    core::string m_ShaderName;
    GpuProgramCreateParams* m_Created = nullptr;
    GpuProgram* m_Program = nullptr;
    GfxDevice* m_Device = nullptr;
    // Tells a later device made at the same address from the one the program was made on.
    uint64_t m_DeviceSerial = 0;
    const GpuProgramParameters* m_Parameters = nullptr;
    int32_t m_ChannelMask = -1;
    int32_t m_EntryChannelMask = 0;
    bool m_Attempted = false;
    static std::atomic<uint64_t> s_Releases;
};

// Frees the device programs of every loaded shader; the device start-up code
// calls it before the device shuts down (programs are made again on a new device).
void ReleaseAllShaderGpuPrograms();
// How many shader programs hold a device program now.
size_t CountLiveShaderGpuPrograms();
