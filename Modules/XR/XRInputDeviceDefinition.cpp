#include "Modules/XR/XRInputDeviceDefinition.h"

#include <cstring>
#include <xxhash.h>

#include "Runtime/Logging/LogAssert.h"

namespace
{
const uint32_t kUsageSeed = 0x8F37154Bu;

// Non-null and shorter than the limit; the length is never measured past it.
bool IsValidText(const char* text)
{
    return text != nullptr && strnlen(text, kXRInputTextLimit) < kXRInputTextLimit;
}

uint32_t Refuse(const char* message, uint32_t result)
{
    WarningString(message);
    return result;
}

uint32_t SetText(core::string& field, const char* text, const char* message)
{
    if (!IsValidText(text))
        return Refuse(message, kXRInputInvalidArgument);
    field = text;
    return 0;
}
}

XRInputFeatureUsage MakeXRInputFeatureUsage(const char* name)
{
    XRInputFeatureUsage usage;
    usage.name = name != nullptr ? name : "";
    usage.id = XXH32(usage.name.c_str(), usage.name.size(), kUsageSeed);
    return usage;
}

uint32_t SedgeXRInputDeviceDefinition::SetName(const char* text)
{
    return SetText(name, text, "XRInput Plugin SDK: XRInputDeviceDefinition::SetName Failed. deviceName was invalid.");
}

uint32_t SedgeXRInputDeviceDefinition::SetRole(uint32_t value)
{
    if (value >= kXRInputDeviceRoleCount)
        return Refuse("XRInput Plugin SDK: XRInputDeviceDefinition::SetRole Failed. deviceRole was out of range. See SedgeXRInputDeviceRole.",
            kXRInputInvalidArgument);
    role = value;
    return 0;
}

uint32_t SedgeXRInputDeviceDefinition::SetManufacturer(const char* text)
{
    return SetText(manufacturer, text, "XRInput Plugin SDK: XRInputDeviceDefinition::SetManufacturer Failed. manufacturer was invalid.");
}

uint32_t SedgeXRInputDeviceDefinition::SetSerialNumber(const char* text)
{
    return SetText(serialNumber, text, "XRInput Plugin SDK: XRInputDeviceDefinition::SetSerialNumber Failed. serialNumber was invalid.");
}

uint32_t SedgeXRInputDeviceDefinition::SetCanQueryForDeviceStateAtTime(bool value)
{
    canQueryForDeviceStateAtTime = value;
    return 0;
}

uint32_t SedgeXRInputDeviceDefinition::AddFeature(const char* featureName, uint32_t featureType)
{
    if (featureType == kXRInputFeatureCustom)
        return Refuse("XRInput Plugin SDK: XRInputDeviceDefinition::AddFeature Failed.  featureType was custom, please use AddCustomFeature.",
            kXRInputFailed);
    if (featureType == 0xFFFFFFFFu)
        return Refuse("XRInput Plugin SDK: XRInputDeviceDefinition::AddFeature Failed.  featureType was out of range. See SedgeXRInputFeatureType.",
            kXRInputFailed);
    if (!IsValidText(featureName))
        return Refuse("XRInput Plugin SDK: XRInputDeviceDefinition::AddFeature Failed. The name was invalid.", kXRInputFailed);
    XRInputFeature& feature = features.emplace_back();
    feature.name = featureName;
    feature.type = static_cast<int32_t>(featureType);
    return static_cast<uint32_t>(features.size() - 1);
}

uint32_t SedgeXRInputDeviceDefinition::AddCustomFeature(const char* featureName, uint32_t size)
{
    if (size > kXRInputCustomFeatureMaxSize)
    {
        WarningStringMsg("XRInput Plugin SDK: XRInputDeviceDefinition::AddCustomFeature Failed.  Size was too big, max size is %i bytes.",
            static_cast<int>(kXRInputCustomFeatureMaxSize));
        return kXRInputFailed;
    }
    if (!IsValidText(featureName))
        return Refuse("XRInput Plugin SDK: XRInputDeviceDefinition::AddCustomFeature Failed. The name was invalid.", kXRInputFailed);
    XRInputFeature& feature = features.emplace_back();
    feature.name = featureName;
    feature.type = kXRInputFeatureCustom;
    feature.customSize = size;
    return static_cast<uint32_t>(features.size() - 1);
}

uint32_t SedgeXRInputDeviceDefinition::AddFeatureWithUsage(const char* featureName, uint32_t featureType, const char* usage)
{
    const uint32_t index = AddFeature(featureName, featureType);
    if (index != kXRInputFailed)
        AddUsage(index, usage);
    return index;
}

uint32_t SedgeXRInputDeviceDefinition::AddUsage(uint32_t featureIndex, const char* usage)
{
    if (featureIndex >= features.size())
        return kXRInputInvalidArgument;
    if (!IsValidText(usage))
        return Refuse("XRInput Plugin SDK: XRInputDeviceDefinition::AddUsage Failed. The usage was invalid.", kXRInputInvalidArgument);
    features[featureIndex].usages.push_back(MakeXRInputFeatureUsage(usage));
    return 0;
}

int32_t SedgeXRInputDeviceDefinition::FindFeatureByUsage(const XRInputFeatureUsage& usage) const
{
    for (size_t i = 0; i < features.size(); ++i)
        for (const XRInputFeatureUsage& u : features[i].usages)
            if (u == usage)
                return static_cast<int32_t>(i);
    return -1;
}
