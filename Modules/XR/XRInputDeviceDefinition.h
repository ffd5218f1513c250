#pragma once
// The description of an XR input device that its plug-in fills in through
// ISedgeXRInputDeviceDefinition: name, role, manufacturer, serial number and the
// input features, each a named value of a fixed type with optional usages under
// which engine code looks it up. Bad arguments are refused with a warning and
// change nothing.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

enum
{
    kXRInputFeatureCustom = 0,
    kXRInputFeatureBinary = 1,
    kXRInputFeatureAxis1D = 3,
    kXRInputFeatureAxis2D = 4,
    kXRInputFeatureInvalid = -1,
    kXRInputDeviceRoleCount = 8,
    kXRInputTextLimit = 128,
    kXRInputCustomFeatureMaxSize = 128,
};

inline constexpr uint32_t kXRInputFailed = 0xFFFFFFFFu;
inline constexpr uint32_t kXRInputInvalidArgument = 2;

struct XRInputFeatureUsage
{
    core::string name;
    uint32_t id = 0;
    // Usages are the same when their ids are.
    bool operator==(const XRInputFeatureUsage& other) const { return id == other.id; }
};

// The usage of a name: its id is the name's 32-bit xxHash with the usage seed.
XRInputFeatureUsage MakeXRInputFeatureUsage(const char* name);

struct XRInputFeature
{
    core::string name;
    int32_t type = kXRInputFeatureInvalid;
    dynamic_array<XRInputFeatureUsage> usages{kMemVR};
    uint32_t customSize = 0xFFFFFFFFu;
};

class ISedgeXRInputDeviceDefinition
{
public:
    virtual uint32_t SetName(const char* name) = 0;
    virtual uint32_t SetRole(uint32_t role) = 0;
    virtual uint32_t SetManufacturer(const char* manufacturer) = 0;
    virtual uint32_t SetSerialNumber(const char* serialNumber) = 0;
    virtual uint32_t SetCanQueryForDeviceStateAtTime(bool value) = 0;
    virtual uint32_t AddFeature(const char* name, uint32_t featureType) = 0;
    virtual uint32_t AddCustomFeature(const char* name, uint32_t size) = 0;
    virtual uint32_t AddFeatureWithUsage(const char* name, uint32_t featureType, const char* usage) = 0;
    virtual uint32_t AddUsage(uint32_t featureIndex, const char* usage) = 0;

protected:
    ~ISedgeXRInputDeviceDefinition() = default;
};

class SedgeXRInputDeviceDefinition : public ISedgeXRInputDeviceDefinition
{
public:
    uint32_t SetName(const char* name) override;
    uint32_t SetRole(uint32_t role) override;
    uint32_t SetManufacturer(const char* manufacturer) override;
    uint32_t SetSerialNumber(const char* serialNumber) override;
    uint32_t SetCanQueryForDeviceStateAtTime(bool value) override;
    uint32_t AddFeature(const char* name, uint32_t featureType) override;
    uint32_t AddCustomFeature(const char* name, uint32_t size) override;
    uint32_t AddFeatureWithUsage(const char* name, uint32_t featureType, const char* usage) override;
    // A null or over-long usage is refused like every other text.
    uint32_t AddUsage(uint32_t featureIndex, const char* usage) override;

    // Index of the first feature with this usage; -1 when none has it.
    int32_t FindFeatureByUsage(const XRInputFeatureUsage& usage) const;

    core::string name;
    core::string manufacturer;
    core::string serialNumber;
    uint32_t role = 0;
    bool canQueryForDeviceStateAtTime = false;
    uint64_t deviceId = 0;
    dynamic_array<XRInputFeature> features{kMemVR};
};
