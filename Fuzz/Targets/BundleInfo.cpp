// The application bundle's info dictionary ("Info.json").
#include "Classes/ApplicationFacts.h"
#include "Fuzz/FuzzTarget.h"

// Parses the input as JSON text into a fresh BundleInfo and drops the result, so a refused
// document counts as much as an accepted one.
SEDGE_FUZZ_TARGET(BundleInfo)
{
    BundleInfo info;
    (void)ParseBundleInfo(reinterpret_cast<const char*>(data), size, info);
    return 0;
}

SEDGE_FUZZ_SEEDS(BundleInfo)
{
    const char info[] = R"({"CFBundleIdentifier":"com.sedge.game","CFBundleVersion":"41","CFBundleShortVersionString":"1.4"})";
    write("info", reinterpret_cast<const uint8_t*>(info), sizeof(info) - 1);
    // The 7 and the null are elements that are not strings.
    const char orientations[] =
        R"({"UISupportedInterfaceOrientations":["UIInterfaceOrientationPortrait","UIInterfaceOrientationLandscapeLeft",7,null]})";
    write("orientations", reinterpret_cast<const uint8_t*>(orientations), sizeof(orientations) - 1);
}
