#pragma once
// The visual-effect module's static data: the buffer descriptors' default
// instance, the empty system defaults, the event names and the profiler markers.
// No effect runtime uses them on this platform.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

class VFXBufferDesc
{
public:
    explicit VFXBufferDesc(MemLabelId label = kMemDefault) : m_Layout(label) {}
    virtual ~VFXBufferDesc() = default;
    dynamic_array<uint32_t>& GetLayout() { return m_Layout; }

private:
    dynamic_array<uint32_t> m_Layout;
};

class VFXCPUBufferDesc : public VFXBufferDesc
{
public:
    explicit VFXCPUBufferDesc(MemLabelId label = kMemDefault) : VFXBufferDesc(label), m_Data(label) {}
    ~VFXCPUBufferDesc() override = default;
    dynamic_array<uint8_t>& GetData() { return m_Data; }

private:
    dynamic_array<uint8_t> m_Data;
};

struct VFXSystemDefaultsEntry
{
    dynamic_array<uint32_t> arrays[4] = {dynamic_array<uint32_t>(kMemDefault), dynamic_array<uint32_t>(kMemDefault),
        dynamic_array<uint32_t>(kMemDefault), dynamic_array<uint32_t>(kMemDefault)};
};

struct VFXSystemDefaults
{
    uint64_t leading[4] = {};
    dynamic_array<uint32_t> first = dynamic_array<uint32_t>(kMemDefault);
    dynamic_array<uint32_t> second = dynamic_array<uint32_t>(kMemDefault);
    dynamic_array<VFXSystemDefaultsEntry> third{kMemDefault};
};

const VFXCPUBufferDesc& GetDefaultVFXCPUBufferDesc();
const VFXSystemDefaults& GetVFXSystemDefaults();
FastPropertyName GetVFXEventName(int which); // 0 "OnPlay", 1 "OnStop"
