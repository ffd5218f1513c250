#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/LaunchScreen.h"

namespace
{
TEST(LaunchScreen, CandidateNamesFollowTheScreen)
{
    LaunchOrientationMask portrait;
    portrait.portrait = true;
    LaunchOrientationMask landscape;
    landscape.landscapeLeft = landscape.landscapeRight = true;
    const struct
    {
        int32_t idiom;
        LaunchOrientationMask mask;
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
    LaunchOrientationMask none, portrait, landscape;
    portrait.portraitUpsideDown = true;
    landscape.landscapeRight = true;
    EXPECT_STREQ("-Portrait", LaunchOrientationSuffix(2, portrait));
    EXPECT_STREQ("-Portrait", LaunchOrientationSuffix(3, portrait));
    EXPECT_STREQ("-Landscape", LaunchOrientationSuffix(1, landscape));
    EXPECT_STREQ("-Landscape", LaunchOrientationSuffix(4, landscape));
    EXPECT_STREQ("-Landscape", LaunchOrientationSuffix(1, none));
}
}
