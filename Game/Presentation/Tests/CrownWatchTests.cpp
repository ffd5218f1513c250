// The crown watch's judgement of a world matrix.
#include <gtest/gtest.h>

#include <limits>

#include "Game/Presentation/Match/CrownWatch.h"

using Presentation::CrownWatch;

TEST(CrownWatch, JudgesTheCrownsWorldMatrix)
{
    // A crown popped to twice its size, turned, standing at a cell.
    const float popped[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 1, 0, 1.5f, -2.0f, 0.1f, 1};
    EXPECT_EQ("", CrownWatch::Problem(popped));
    struct Case
    {
        int index;
        float value;
        const char* problem;
    };
    const Case cases[] = {
        {5, std::numeric_limits<float>::quiet_NaN(), "value 5 is nan"},
        {10, std::numeric_limits<float>::infinity(), "value 10 is inf"},
        {1, 20.0f, "axis 0 is scaled 20.000000 times"},
        {13, -5000.0f, "the position's coordinate 1 is -5000.000000"},
    };
    for (const Case& c : cases)
    {
        float m[16];
        std::copy(popped, popped + 16, m);
        m[c.index] = c.value;
        EXPECT_EQ(c.problem, CrownWatch::Problem(m)) << c.index;
    }
}
