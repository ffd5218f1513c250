/*
 * Checks what a device definition accepts and refuses: texts, roles, features and usages. Setters
 * give 0 on success and 2 on refusal, while adding a feature gives its index or kXRInputFailed. A
 * refusal is tested by its result, by the warning it logs, if any, and by the definition staying
 * as it was. A OneWarning declared just before an operation captures its message.
 */
#include <gtest/gtest.h>

#include <string>

#include "Modules/XR/XRInputDeviceDefinition.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"

namespace
{
// Each expected message below is this prefix plus the operation's own text.
const char* const kPrefix = "XRInput Plugin SDK: XRInputDeviceDefinition::";

// The one warning an operation left, or "" when it left none.
struct OneWarning
{
    // Captures from construction on, so it must be declared right before the operation it is to
    // watch; Text gives the first message alone.
    TestLogCapture log;
    std::string Text() const { return log.messages.empty() ? "" : log.messages.front(); }
};

TEST(XRInputDeviceDefinition, TextsAndRolesWithinTheirLimits)
{
    // 127 characters is the longest text accepted; 128 is refused.
    const std::string longest(127, 'n');
    const std::string tooLong(128, 'n');
    struct Case
    {
        uint32_t (*set)(SedgeXRInputDeviceDefinition&, const char*);
        // Points to the member the setter writes, const because the test only reads it.
        const core::string SedgeXRInputDeviceDefinition::*field;
        const char* message;
    };
    const Case cases[] = {
        {[](SedgeXRInputDeviceDefinition& d, const char* t) { return d.SetName(t); }, &SedgeXRInputDeviceDefinition::name,
            "SetName Failed. deviceName was invalid."},
        {[](SedgeXRInputDeviceDefinition& d, const char* t) { return d.SetManufacturer(t); },
            &SedgeXRInputDeviceDefinition::manufacturer, "SetManufacturer Failed. manufacturer was invalid."},
        {[](SedgeXRInputDeviceDefinition& d, const char* t) { return d.SetSerialNumber(t); },
            &SedgeXRInputDeviceDefinition::serialNumber, "SetSerialNumber Failed. serialNumber was invalid."},
    };
    for (const Case& c : cases)
    {
        SedgeXRInputDeviceDefinition definition;
        EXPECT_EQ(c.set(definition, longest.c_str()), 0u);
        EXPECT_EQ((definition.*c.field).c_str(), longest);
        // Too long and null get the same answer, and the earlier text stays in the field.
        for (const char* bad : {tooLong.c_str(), static_cast<const char*>(nullptr)})
        {
            OneWarning warning;
            EXPECT_EQ(c.set(definition, bad), 2u);
            EXPECT_EQ(warning.Text(), std::string(kPrefix) + c.message);
            EXPECT_EQ((definition.*c.field).c_str(), longest);
        }
    }
    SedgeXRInputDeviceDefinition definition;
    // Roles run up to 7; the refused 8 below leaves 7 in place.
    EXPECT_EQ(definition.SetRole(7), 0u);
    OneWarning warning;
    EXPECT_EQ(definition.SetRole(8), 2u);
    EXPECT_EQ(definition.role, 7u);
    EXPECT_EQ(warning.Text(), std::string(kPrefix) + "SetRole Failed. deviceRole was out of range. See SedgeXRInputDeviceRole.");
}

TEST(XRInputDeviceDefinition, FeaturesAreAddedOrRefusedWithTheirMessage)
{
    const std::string tooLong(128, 'f');
    struct Case
    {
        uint32_t (*add)(SedgeXRInputDeviceDefinition&);
        uint32_t result;
        // The type and the custom size count only for rows that succeed; they are not read when
        // result is kXRInputFailed.
        int32_t type;
        uint32_t customSize;
        const char* message;
    };
    // A successful row returns 1, the index after First. Features that are not custom carry
    // 0xFFFFFFFF as customSize. A custom one has type 0, must go through AddCustomFeature and may
    // take up to 128 bytes, so 129 fails. AddFeatureWithUsage gives the same refusal and warning
    // as AddFeature.
    const Case cases[] = {
        {[](SedgeXRInputDeviceDefinition& d) { return d.AddFeature("Trigger", 3); }, 1, 3, 0xFFFFFFFFu, nullptr},
        {[](SedgeXRInputDeviceDefinition& d) { return d.AddFeature("Other", 5); }, 1, 5, 0xFFFFFFFFu, nullptr},
        {[](SedgeXRInputDeviceDefinition& d) { return d.AddFeature("Raw", 0); }, kXRInputFailed, 0, 0,
            "AddFeature Failed.  featureType was custom, please use AddCustomFeature."},
        {[](SedgeXRInputDeviceDefinition& d) { return d.AddFeature("Bad", 0xFFFFFFFFu); }, kXRInputFailed, 0, 0,
            "AddFeature Failed.  featureType was out of range. See SedgeXRInputFeatureType."},
        {[](SedgeXRInputDeviceDefinition& d) { return d.AddFeature(nullptr, 1); }, kXRInputFailed, 0, 0,
            "AddFeature Failed. The name was invalid."},
        {[](SedgeXRInputDeviceDefinition& d) { return d.AddCustomFeature("Blob", 128); }, 1, 0, 128, nullptr},
        {[](SedgeXRInputDeviceDefinition& d) { return d.AddCustomFeature("Blob", 129); }, kXRInputFailed, 0, 0,
            "AddCustomFeature Failed.  Size was too big, max size is 128 bytes."},
        // The size is checked before the name.
        {[](SedgeXRInputDeviceDefinition& d) { return d.AddCustomFeature(nullptr, 200); }, kXRInputFailed, 0, 0,
            "AddCustomFeature Failed.  Size was too big, max size is 128 bytes."},
        {[](SedgeXRInputDeviceDefinition& d) { return d.AddCustomFeature(std::string(128, 'c').c_str(), 4); }, kXRInputFailed,
            0, 0, "AddCustomFeature Failed. The name was invalid."},
        {[](SedgeXRInputDeviceDefinition& d) { return d.AddFeatureWithUsage("Grip", 0, "Grip"); }, kXRInputFailed, 0, 0,
            "AddFeature Failed.  featureType was custom, please use AddCustomFeature."},
    };
    for (const Case& c : cases)
    {
        SedgeXRInputDeviceDefinition definition;
        // Takes index 0, so a new feature must return 1, and a refused one can be seen to leave
        // the existing feature alone.
        definition.AddFeature("First", 1);
        OneWarning warning;
        EXPECT_EQ(c.add(definition), c.result);
        EXPECT_EQ(warning.Text(), c.message != nullptr ? std::string(kPrefix) + c.message : "");
        ASSERT_EQ(definition.features.size(), c.result == kXRInputFailed ? 1u : 2u);
        // Still no usage on First: a refused AddFeatureWithUsage does not attach its usage to
        // another feature.
        EXPECT_TRUE(definition.features[0].usages.empty());
        if (c.result != kXRInputFailed)
        {
            EXPECT_EQ(definition.features[1].type, c.type);
            EXPECT_EQ(definition.features[1].customSize, c.customSize);
        }
    }
}

TEST(XRInputDeviceDefinition, UsagesFindTheFirstFeatureByTheirId)
{
    // Ids from an independent implementation of the 32-bit hash with the usage seed.
    EXPECT_EQ(MakeXRInputFeatureUsage("Trigger").id, 0x91F5786Bu);
    EXPECT_EQ(MakeXRInputFeatureUsage("Primary2DAxis").id, 0x9E4372B5u);

    SedgeXRInputDeviceDefinition definition;
    // Returns the feature's index, here 0, whereas the 0 from AddUsage means success.
    EXPECT_EQ(definition.AddFeatureWithUsage("Trigger", 3, "Trigger"), 0u);
    EXPECT_EQ(definition.AddFeature("Stick", 4), 1u);
    EXPECT_EQ(definition.AddUsage(1, "Primary2DAxis"), 0u);
    // Both features now carry Trigger; the lookup below goes to the lower index, 0.
    EXPECT_EQ(definition.AddUsage(1, "Trigger"), 0u);
    EXPECT_EQ(definition.FindFeatureByUsage(MakeXRInputFeatureUsage("Primary2DAxis")), 1);
    EXPECT_EQ(definition.FindFeatureByUsage(MakeXRInputFeatureUsage("Trigger")), 0);
    EXPECT_EQ(definition.FindFeatureByUsage(MakeXRInputFeatureUsage("Menu")), -1);
    // Same id, another name: the same usage.
    XRInputFeatureUsage alias{"Alias", MakeXRInputFeatureUsage("Primary2DAxis").id};
    EXPECT_EQ(definition.FindFeatureByUsage(alias), 1);

    struct Case
    {
        uint32_t index;
        const char* usage;
        uint32_t result;
        bool warned;
    };
    const std::string tooLong(128, 'u');
    // Only indices 0 and 1 exist, so 2 is refused, and without a warning. A null or 128-character
    // usage is refused with one.
    const Case cases[] = {{2, "Menu", 2, false}, {0, nullptr, 2, true}, {0, tooLong.c_str(), 2, true}};
    for (const Case& c : cases)
    {
        OneWarning warning;
        EXPECT_EQ(definition.AddUsage(c.index, c.usage), c.result);
        EXPECT_EQ(warning.Text(), c.warned ? std::string(kPrefix) + "AddUsage Failed. The usage was invalid." : "");
        // Feature 0 keeps just the Trigger it was added with.
        EXPECT_EQ(definition.features[0].usages.size(), 1u);
    }
}
}
