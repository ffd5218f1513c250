/*
 * Keeps a compiled entry's code and layout, and makes the device program from them when Get is
 * first called. Get and Release are a pair: Get stores the program with its device and serial, and
 * Release undoes all of it, so Get can start again on another device. A locked, process-wide set
 * of the objects holding a program lets ReleaseAllShaderGpuPrograms reach them before the device
 * shuts down.
 */
#include "Runtime/Shaders/ShaderImpl/ShaderGpuProgram.h"

#include <mutex>
#include <unordered_set>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"

namespace
{
// Guards the set only, not the fields of the programs in it.
std::mutex s_LiveLock;
// Built on first use, so it does not depend on the order in which static objects are initialised.
std::unordered_set<ShaderGpuProgram*>& Live()
{
    static std::unordered_set<ShaderGpuProgram*> live;
    return live;
}

bool IsEmptyLayout(const GpuProgramParameters& p)
{
    return p.GetValues().empty() && p.GetTextures().empty() && p.GetConstantBuffers().empty() && p.GetBuffers().empty() &&
        p.GetUAVs().empty() && p.GetSamplers().empty();
}
}

std::atomic<uint64_t> ShaderGpuProgram::s_Releases{0};

ShaderGpuProgram::ShaderGpuProgram(int32_t type, const uint8_t* code, size_t codeSize, const SerializedSubProgram& record,
    const char* shaderName)
    : m_Type(type), m_Code(kMemShader), m_ShaderName(shaderName ? shaderName : "")
{
    // The code is copied, so the caller's entry bytes may go away afterwards.
    m_Code.assign(code, code + codeSize);
    BuildGpuProgramParameters(record, m_EntryParameters);
    m_EntryChannelMask = record.m_Channels.m_SourceMap;
}

ShaderGpuProgram::~ShaderGpuProgram()
{
    Release();
}

GpuProgram* ShaderGpuProgram::Get(GfxDevice& device)
{
    // A failed attempt is remembered too: null is returned again without asking the device, until
    // Release.
    if (m_Attempted && m_Device == &device && m_DeviceSerial == device.GetDeviceSerial())
        return m_Program;
    Release();
    m_Attempted = true;
    m_Device = &device;
    m_DeviceSerial = device.GetDeviceSerial();
    m_Created = SEDGE_NEW(GpuProgramCreateParams, kMemShader)();
    m_Created->name = &m_ShaderName;
    m_Program = device.CreateGpuProgram(m_Type, m_Code, *m_Created);
    // The name pointer is lent for the creation call only.
    m_Created->name = nullptr;
    if (m_Program == nullptr)
    {
        SEDGE_DELETE(m_Created, kMemShader);
        m_Created = nullptr;
        return nullptr;
    }
    device.SetGpuProgramName(m_Program, m_ShaderName.c_str());
    // A device that reflects the linked program fills the layout itself (and keeps
    // pointing at it); others take the entry's layout.
    if (IsEmptyLayout(m_Created->parameters))
        m_Created->parameters = m_EntryParameters;
    // The render thread reads the layout for draws queued before the release:
    // it lives on its own, and the device frees it after them (Release).
    if (m_Created->separateParameters == nullptr)
        *m_Created->CreateSeparateParameters() = m_Created->parameters;
    m_Parameters = m_Created->separateParameters;
    m_ChannelMask = m_Created->channelMask;
    std::lock_guard<std::mutex> lock(s_LiveLock);
    Live().insert(this);
    return m_Program;
}

void ShaderGpuProgram::Release()
{
    // Failed attempts count as well, so a kept choice of null is also made again.
    if (m_Attempted || m_Program != nullptr)
        s_Releases.fetch_add(1, std::memory_order_relaxed);
    // A program of a device that is gone went with it.
    if (m_Program != nullptr && m_Device != nullptr && GfxDevice::IsLiveDevice(m_DeviceSerial))
    {
        m_Device->DestroyGpuProgram(m_Program);
        // Queued behind the program's draws, as the program is.
        if (m_Created != nullptr && m_Created->separateParameters != nullptr)
        {
            m_Device->DestroyGpuProgramParameters(m_Created->separateParameters);
            m_Created->separateParameters = nullptr;
        }
    }
    if (m_Created != nullptr)
        SEDGE_DELETE(m_Created, kMemShader);
    m_Program = nullptr;
    m_Created = nullptr;
    m_Parameters = nullptr;
    m_Device = nullptr;
    m_DeviceSerial = 0;
    m_Attempted = false;
    m_ChannelMask = -1;
    std::lock_guard<std::mutex> lock(s_LiveLock);
    // Harmless for an object that was never inserted, such as one whose creation failed.
    Live().erase(this);
}

void ReleaseAllShaderGpuPrograms()
{
    std::unordered_set<ShaderGpuProgram*> programs;
    {
        std::lock_guard<std::mutex> lock(s_LiveLock);
        // The set is emptied under the lock but released outside it: Release takes the same mutex,
        // which is not recursive, and would deadlock.
        programs.swap(Live());
    }
    for (ShaderGpuProgram* program : programs)
        program->Release();
}

size_t CountLiveShaderGpuPrograms()
{
    std::lock_guard<std::mutex> lock(s_LiveLock);
    return Live().size();
}
