#include <gtest/gtest.h>

#include <cmath>

#include "Classes/Sensors.h"

namespace
{
TEST(ShellSensors, OrientationCompensation)
{
    struct Case
    {
        int32_t orientation;
        float x, y;
    };
    const Case cases[] = {{1, 0.5f, 0.0f}, {2, -0.5f, -0.0f}, {3, -0.0f, 0.5f}, {4, 0.0f, -0.5f}, {5, 0.5f, 0.0f}};
    for (const Case& c : cases)
    {
        float x = 0.5f, y = 0.0f;
        CompensateForOrientation(x, y, c.orientation);
        EXPECT_FLOAT_EQ(c.x, x) << c.orientation;
        EXPECT_FLOAT_EQ(c.y, y) << c.orientation;
    }
}

TEST(ShellSensors, SamplesOfAFrameAndTheirDeltas)
{
    ClearAccelerationSamples();
    QueueAccelerationSample(1, 0, 0, 10.0, 1);
    QueueAccelerationSample(2, 0, 0, 10.25, 1);
    ASSERT_EQ(2u, GetAccelerationSamples().size());
    EXPECT_FLOAT_EQ(0.25f, GetAccelerationSamples()[1].deltaTime);
    QueueAccelerationSample(3, 0, 0, 10.5, 2); // a new frame empties the list
    ASSERT_EQ(1u, GetAccelerationSamples().size());
    for (int i = 0; i < 130; ++i)
        QueueAccelerationSample(float(i), 0, 0, 11.0 + i, 3);
    EXPECT_EQ(kMaxAccelerationSamplesPerFrame, GetAccelerationSamples().size());
    float x, y, z;
    GetLatestAcceleration(x, y, z);
    EXPECT_FLOAT_EQ(129.0f, x);
    ClearAccelerationSamples();
}

TEST(ShellSensors, DerivedRateDividesByTheTimePassedAndNeedsTwoSamples)
{
    DerivedMotion motion;
    Quat attitude;
    float rate[3];
    const float flat[3] = {0, 0, -1};
    EXPECT_FALSE(motion.Update(flat, 1.0, attitude, rate)); // the first sample
    EXPECT_FLOAT_EQ(1.0f, attitude.w);
    // Tilted by 0.1 rad about x, over half a second.
    const float tilted[3] = {0, std::sin(0.1f), -std::cos(0.1f)};
    EXPECT_FALSE(motion.Update(tilted, 1.0, attitude, rate)); // the same time: no rate
    DerivedMotion again;
    again.Update(flat, 1.0, attitude, rate);
    ASSERT_TRUE(again.Update(tilted, 1.5, attitude, rate));
    const float turned = std::fabs(rate[0]) + std::fabs(rate[1]) + std::fabs(rate[2]);
    EXPECT_NEAR(0.1f / 0.5f, turned, 1e-3f);
    EXPECT_TRUE(std::isfinite(rate[0]) && std::isfinite(rate[1]) && std::isfinite(rate[2]));
    const float zero[3] = {0, 0, 0};
    const float down[3] = {0, 0, -1};
    const float up[3] = {0, 0, 1};
    EXPECT_FLOAT_EQ(1.0f, QuaternionFromVectors(zero, down).w);
    EXPECT_FLOAT_EQ(1.0f, QuaternionFromVectors(up, down).z);
}
}
