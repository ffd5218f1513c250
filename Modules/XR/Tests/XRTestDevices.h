#pragma once
// Devices for the XR listeners' tests: features packed one after another in the
// state buffer, and the script runtime with the XR script module.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "Modules/XR/XRInputSubsystemRegistry.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/XRModule/XR.h"

struct XRTestFeature
{
    const char* usage; // also the feature's name
    uint32_t type;
};

inline uint32_t XRTestFeatureSize(uint32_t type)
{
    switch (type)
    {
        case kXRInputFeatureBinary: return 1;
        case kXRInputFeatureAxis1D: return 4;
        case kXRInputFeatureAxis2D: return 8;
        default: return 16;
    }
}

inline void MakeXRTestDevice(XRConnectedDevice& device, const char* name, uint32_t role, uint64_t id,
    std::initializer_list<XRTestFeature> features)
{
    device.SetName(name);
    device.SetRole(role);
    device.deviceId = id;
    uint32_t offset = 0;
    for (const XRTestFeature& f : features)
    {
        device.AddFeatureWithUsage(f.usage, f.type, f.usage);
        device.featureOffsets.push_back(offset);
        offset += XRTestFeatureSize(f.type);
    }
    device.state.resize_initialized(offset, 0);
}

template<class T>
void SetXRTestValue(XRConnectedDevice& device, const char* usage, const T& value)
{
    const int32_t index = device.FindFeatureByUsage(MakeXRInputFeatureUsage(usage));
    ASSERT_GE(index, 0) << usage;
    std::memcpy(&device.state[device.featureOffsets[size_t(index)]], &value, sizeof(T));
}

// The script runtime with the core and XR modules, the XR assembly listed.
inline void StartXRScripts()
{
    namespace SE = SedgeEngine;
    ASSERT_TRUE(StartScriptRuntimeForTests([] {
        SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
        SE::XR::RegisterXRModule(sr::GetOrCreateImage(SE::XR::kXRModuleAssembly));
    }));
    SetTestAssemblies({{"SedgeEngine.dll", 0}, {SE::kCoreModuleAssembly, 2}, {SE::XR::kXRModuleAssembly, 2}});
}
