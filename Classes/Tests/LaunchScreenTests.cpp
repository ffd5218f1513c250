/*
 * Turns a screen's idiom, allowed orientations, size, orientation and scale into an ordered list
 * of launch image names, and turns a bundle's orientation names into the bit mask a splash
 * controller reports, checking both against tables of expected results. Two tests call the naming
 * functions directly. The third goes through OrientationMaskFromNames, first with handwritten
 * lists and then with what ParseBundleInfo reads from JSON text. Table rows do not depend on one
 * another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/ApplicationFacts.h"
#include "Classes/LaunchScreen.h"

namespace
{
TEST(LaunchScreen, CandidateNamesFollowTheScreen)
{
    // A default mask allows nothing, so each mask turns on just the flags its rows need.
    OrientationMask portrait;
    portrait.portrait = true;
    OrientationMask landscape;
    landscape.landscapeLeft = landscape.landscapeRight = true;
    // The vectors are compared whole, so order and length count: names run from the most specific
    // to the bare "LaunchImage". For 414x736 at scale 3 the list is the 736h@3x name, then ~736h,
    // then @2x, then the bare name. The 375x812 row asks for orientation 1 under a landscape mask
    // and gets Landscape names; 1280x720 matches no phone size and keeps just the bare name.
    const struct
    {
        int32_t idiom;
        OrientationMask mask;
        float width, height;
        int32_t orientation;
        float scale;
        std::vector<std::string> names;
    } cases[] = {
        {0, portrait, 375, 667, 1, 2, {"LaunchImage-800-667h@2x", "LaunchImage~667h", "LaunchImage@2x", "LaunchImage"}},
        {0, portrait, 414, 736, 1, 3, {"LaunchImage-800-Portrait-736h@3x", "LaunchImage~736h", "LaunchImage@2x", "LaunchImage"}},
        {1, landscape, 1024, 768, 3, 2, {"LaunchImage-700-Landscape@2x~ipad", "LaunchImage"}},
        {1, portrait, 768, 1024, 1, 1, {"LaunchImage-700-Portrait~ipad", "LaunchImage"}},
        // A landscape phone: the width names the size when the height does not.
        {0, landscape, 667, 375, 3, 1, {"LaunchImage-800-667h", "LaunchImage-800-667h@2x", "LaunchImage~667h", "LaunchImage"}},
        {0, landscape, 375, 812, 1, 2, {"LaunchImage-1100-Landscape-2436h", "LaunchImage-1100-Landscape-2436h@3x", "LaunchImage@2x", "LaunchImage"}},
        {0, portrait, 320, 568, 1, 2, {"LaunchImage-700-568h@2x", "LaunchImage~568h", "LaunchImage@2x", "LaunchImage"}},
        {0, portrait, 1280, 720, 3, 1, {"LaunchImage"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.names, LaunchImageNames(c.idiom, c.mask, c.width, c.height, c.orientation, c.scale)) << c.width << "x" << c.height;
}

TEST(LaunchScreen, OrientationSuffixFallsBackToWhatIsAllowed)
{
    // The mask called none stays empty on purpose: with nothing allowed, even orientation 1 ends
    // at "-Landscape".
    OrientationMask none, portrait, landscape;
    portrait.portraitUpsideDown = true;
    landscape.landscapeRight = true;
    EXPECT_STREQ("-Portrait", LaunchOrientationSuffix(2, portrait));
    EXPECT_STREQ("-Portrait", LaunchOrientationSuffix(3, portrait));
    EXPECT_STREQ("-Landscape", LaunchOrientationSuffix(1, landscape));
    EXPECT_STREQ("-Landscape", LaunchOrientationSuffix(4, landscape));
    EXPECT_STREQ("-Landscape", LaunchOrientationSuffix(1, none));
}

// The bundle's supported orientations in the system's names; the system's
// "LandscapeRight" is the device's landscape left. A bundle listing none
// allows all four.
TEST(LaunchScreen, TheControllerAllowsWhatTheBundleSupports)
{
    const struct
    {
        std::vector<std::string> names;
        // Kept apart from names because an empty list and an absent list differ: the first gives
        // mask 0, the second gives 2 + 4 + 8 + 16 = 30.
        bool listed;
        uint32_t mask;
    } cases[] = {
        {{"UIInterfaceOrientationPortrait"}, true, 2u},
        {{"UIInterfaceOrientationLandscapeRight"}, true, 8u},
        {{"UIInterfaceOrientationLandscapeLeft", "UIInterfaceOrientationPortraitUpsideDown"}, true, 16u | 4u},
        {{"Portrait", "UIInterfaceOrientationportrait"}, true, 0u},
        {{}, true, 0u},
        {{}, false, 2u | 4u | 8u | 16u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mask, SplashScreenController(OrientationMaskFromNames(c.names, c.listed)).supportedInterfaceOrientations())
            << c.names.size();
    BundleInfo info;
    // The stray number 3 sits between two valid names to show that an entry that is not a string
    // is skipped without failing the parse or losing the name after it: the mask is still 2 | 16.
    const std::string text = R"({"UISupportedInterfaceOrientations": ["UIInterfaceOrientationPortrait", 3,
        "UIInterfaceOrientationLandscapeLeft"]})";
    ASSERT_TRUE(ParseBundleInfo(text.data(), text.size(), info));
    EXPECT_TRUE(info.listsOrientations);
    EXPECT_EQ(2u | 16u, SplashScreenController(OrientationMaskFromNames(info.supportedOrientations, info.listsOrientations))
        .supportedInterfaceOrientations());
    // The same info is parsed into again, so this also shows that the two names left by the first
    // parse are cleared. A plain string in place of the list still parses, but counts as no list
    // at all.
    const std::string notAList = R"({"UISupportedInterfaceOrientations": "UIInterfaceOrientationPortrait"})";
    ASSERT_TRUE(ParseBundleInfo(notAList.data(), notAList.size(), info));
    EXPECT_FALSE(info.listsOrientations);
    EXPECT_TRUE(info.supportedOrientations.empty());
}
}

