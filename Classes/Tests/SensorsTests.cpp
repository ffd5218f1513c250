/*
 * Checks the path of motion readings from a sensor source to what the engine sees: turning them to
 * the view's orientation, queuing acceleration samples by frame, and deriving attitude and
 * rotation rate from gravity alone. Simple helpers are called with plain numbers, while the start,
 * update and stop calls run against a fake source. The source pointer, gyroscope state and samples
 * are shared by the process, so tests that change them put them back before they end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Classes/SedgeAppController.h"
#include "Classes/Sensors.h"
#include "Classes/ShellWindow.h"
#include "Runtime/Input/iPhoneInputImpl.h"

#include <algorithm>

namespace
{
TEST(ShellSensors, OrientationCompensation)
{
    struct Case
    {
        int32_t orientation;
        float x, y;
    };
    // Traced with (0.5, 0): orientation 2 negates both, 3 gives (-y, x) and 4 gives (y, -x). 1 and
    // 5 leave the reading alone.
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
    // The last two arguments are the time in seconds and the frame number. Samples with the same
    // frame number collect in one list, and the second one's delta is 10.25 - 10.0 = 0.25.
    QueueAccelerationSample(1, 0, 0, 10.0, 1);
    QueueAccelerationSample(2, 0, 0, 10.25, 1);
    ASSERT_EQ(2u, GetAccelerationSamples().size());
    EXPECT_FLOAT_EQ(0.25f, GetAccelerationSamples()[1].deltaTime);
    QueueAccelerationSample(3, 0, 0, 10.5, 2); // a new frame empties the list
    ASSERT_EQ(1u, GetAccelerationSamples().size());
    // 130 samples in a single frame leave exactly the cap in the list, yet the latest acceleration
    // is still the last one queued, x = 129.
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
    // A rate needs an earlier sample to compare with, so the first update returns false and leaves
    // the identity attitude.
    EXPECT_FALSE(motion.Update(flat, 1.0, attitude, rate)); // the first sample
    EXPECT_FLOAT_EQ(1.0f, attitude.w);
    // Tilted by 0.1 rad about x, over half a second.
    const float tilted[3] = {0, std::sin(0.1f), -std::cos(0.1f)};
    EXPECT_FALSE(motion.Update(tilted, 1.0, attitude, rate)); // the same time: no rate
    // A fresh object, so that the interval runs from its own first sample at 1.0 to 1.5.
    DerivedMotion again;
    again.Update(flat, 1.0, attitude, rate);
    ASSERT_TRUE(again.Update(tilted, 1.5, attitude, rate));
    // The magnitudes are summed so that the check does not depend on which component carries the
    // turn or on its sign: 0.1 rad over 0.5 s is 0.2.
    const float turned = std::fabs(rate[0]) + std::fabs(rate[1]) + std::fabs(rate[2]);
    EXPECT_NEAR(0.1f / 0.5f, turned, 1e-3f);
    EXPECT_TRUE(std::isfinite(rate[0]) && std::isfinite(rate[1]) && std::isfinite(rate[2]));
    const float zero[3] = {0, 0, 0};
    const float down[3] = {0, 0, -1};
    const float up[3] = {0, 0, 1};
    // A zero vector has no direction, so the result is the identity instead of a division by zero
    // length.
    EXPECT_FLOAT_EQ(1.0f, QuaternionFromVectors(zero, down).w);
    EXPECT_FLOAT_EQ(1.0f, QuaternionFromVectors(up, down).z);
}

TEST(ShellSensors, ARotationAboutXGivesAPositiveRateAndEqualTimesAreSkipped)
{
    // The device turned by +0.1 rad about x sees gravity at (0, -sin, -cos).
    const float flat[3] = {0, 0, -1};
    const float turned[3] = {0, -std::sin(0.1f), -std::cos(0.1f)};
    DerivedMotion motion;
    Quat attitude;
    float rate[3];
    motion.Update(flat, 2.0, attitude, rate);
    ASSERT_TRUE(motion.Update(turned, 2.25, attitude, rate));
    EXPECT_NEAR(0.1f / 0.25f, rate[1], 1e-3f); // the x angle, turning forwards in time
    EXPECT_GT(attitude.x, 0.0f);
    // A repeated time (SDL's clock has milliseconds) gives no rate and keeps the history.
    EXPECT_FALSE(motion.Update(flat, 2.25, attitude, rate));
    EXPECT_FLOAT_EQ(0.0f, rate[0] + rate[1] + rate[2]);
    // Measured from the turned sample at 2.25, since the skipped one was not stored: -0.1 rad over
    // 0.25 s is -0.4. Had the repeated flat sample replaced the history, flat against flat would
    // give 0.
    ASSERT_TRUE(motion.Update(flat, 2.5, attitude, rate));
    EXPECT_NEAR(-0.1f / 0.25f, rate[1], 1e-3f);
}

// A source whose readings, availability and clock the tests set directly. Time stands still unless
// a test moves it, and opening and closing are counted.
class FakeSensors : public MotionSensorSource
{
public:
    // Opening succeeds even when both sensors are marked absent, so absence shows only through the
    // availability calls and the read results.
    bool Open() override { return ++opened, true; }
    void Close() override { ++closed; }
    bool IsAccelerometerAvailable() override { return accelerometer; }
    bool IsGyroAvailable() override { return gyroscope; }
    // Fills the output even when the accelerometer is absent and reports that by the return value
    // alone. The zeros expected of a machine without sensors therefore show that such a reading is
    // dropped.
    bool ReadAccelerometer(float out[3], double& t) override
    {
        std::copy(acceleration, acceleration + 3, out);
        t = time;
        return accelerometer;
    }
    bool ReadGyroscope(float out[3], double& t) override
    {
        std::copy(rate, rate + 3, out);
        t = time;
        return gyroscope;
    }

    bool accelerometer = true, gyroscope = true;
    float acceleration[3] = {0.5f, 0.0f, -0.8f};
    float rate[3] = {0.25f, 0.0f, 0.0f};
    double time = 1.0;
    int opened = 0, closed = 0;
};

TEST(ShellSensors, TheGyroscopeRunsOnlyWhenEnabledAndAnsweresNotAvailableWithoutOne)
{
    FakeSensors fake;
    // The source is a local object, so it has to be replaced or unset before the test returns.
    SetMotionSensorSource(&fake);
    ResetGyroState();
    SedgeSetGyroEnabled(false);
    SedgeStartSensors();
    SedgeUpdateGyroscope();
    SedgeUpdateAccelerometer();
    // Availability describes the hardware and does not depend on the gyroscope being enabled.
    EXPECT_TRUE(SedgeIsGyroAvailable());
    EXPECT_FLOAT_EQ(0.0f, GetGyroState().rotationRate.x); // not enabled: not read
    // Index 3 is w, so 1 here is the identity attitude.
    EXPECT_FLOAT_EQ(1.0f, GetGyroState().attitude[3]);
    float x, y, z;
    GetLatestAcceleration(x, y, z);
    EXPECT_FLOAT_EQ(0.5f, x); // the accelerometer runs at the settings' frequency
    EXPECT_FLOAT_EQ(-0.8f, z);

    SedgeSetGyroEnabled(true);
    SedgeUpdateGyroscope();
    const GyroState gyro = GetGyroState();
    EXPECT_FLOAT_EQ(0.25f, gyro.rotationRate.x);
    EXPECT_FLOAT_EQ(0.25f, gyro.rotationRateUnbiased.x);
    EXPECT_FLOAT_EQ(0.5f, gyro.gravity.x); // the first reading is all gravity
    // User acceleration is what remains after gravity is taken out, and the first reading leaves
    // 0.5 - 0.5 = 0.
    EXPECT_FLOAT_EQ(0.0f, gyro.userAcceleration.x);
    // The reading (0.5, 0, -0.8) is not straight down, so the attitude must have a tilt in x or y.
    EXPECT_GT(std::fabs(gyro.attitude[0]) + std::fabs(gyro.attitude[1]), 0.0f);
    SedgeStopSensors();
    EXPECT_EQ(1, fake.closed);

    // A machine without sensors: not available, zeros and the identity attitude.
    FakeSensors none;
    none.accelerometer = none.gyroscope = false;
    SetMotionSensorSource(&none);
    // Clears the rate, attitude and, with the next call, the samples of the first machine, which
    // would otherwise pass for readings of this one.
    ResetGyroState();
    ClearAccelerationSamples();
    SedgeStartSensors();
    SedgeUpdateGyroscope();
    SedgeUpdateAccelerometer();
    EXPECT_FALSE(SedgeIsGyroAvailable());
    EXPECT_FALSE(SedgeAlwaysFalseCapability());
    EXPECT_FLOAT_EQ(0.0f, GetGyroState().rotationRate.x);
    EXPECT_FLOAT_EQ(1.0f, GetGyroState().attitude[3]);
    GetLatestAcceleration(x, y, z);
    EXPECT_FLOAT_EQ(0.0f, x);
    SedgeStopSensors();
    SedgeSetGyroEnabled(false);
    SetMotionSensorSource(nullptr);
    ResetGyroState();
}

TEST(ShellSensors, AttitudeTurnsWithTheView)
{
    const Quat identity;
    const Quat upsideDown = CompensateAttitudeForOrientation(identity, 2);
    EXPECT_FLOAT_EQ(1.0f, upsideDown.z);
    EXPECT_FLOAT_EQ(0.0f, upsideDown.w);
    const Quat landscape = CompensateAttitudeForOrientation(identity, 3);
    // Half-angle values: w = -0.7071 is a turn of 270 degrees about z, the same as -90. A
    // quaternion and its negative are the same rotation, but the test fixes the sign too.
    EXPECT_FLOAT_EQ(0.70710677f, landscape.z);
    EXPECT_FLOAT_EQ(-0.70710677f, landscape.w);
    EXPECT_FLOAT_EQ(1.0f, CompensateAttitudeForOrientation(identity, 1).w);
}

// The readings turn with the root view's content, not with the screen alone:
// a view turned to landscape right gets (x, y) as (-y, x).
TEST(ShellSensors, ReadingsTurnWithTheRootViewsContent)
{
    FakeSensors fake;
    SetMotionSensorSource(&fake);
    ClearAccelerationSamples();
    SedgeStartSensors();
    SedgeUpdateAccelerometer();
    float x, y, z;
    GetLatestAcceleration(x, y, z);
    EXPECT_FLOAT_EQ(0.5f, x); // no view, no screen: portrait
    {
        // The inner scope ends the view, engine and controller before the main view is checked for
        // null. The engine refers to the view and the controller to the engine, so they are
        // declared in that order and destroyed in reverse.
        SedgeView view;
        class ViewEngine : public ShellEngine
        {
        public:
            explicit ViewEngine(SedgeView& v) : view(v) {}
            SedgeView* sedgeView() override { return &view; }
            SedgeView& view;
        } engine(view);
        SedgeAppController app(engine);
        app.updateAppOrientation(3);
        EXPECT_EQ(3, SedgeGetContentOrientation());
        EXPECT_EQ(&view, SedgeGetMainView());
        fake.time = 2.0;
        SedgeUpdateAccelerometer();
        GetLatestAcceleration(x, y, z);
        // Orientation 3 turns (0.5, 0) into (0, 0.5); z points out of the screen and stays as
        // read.
        EXPECT_FLOAT_EQ(0.0f, x);
        EXPECT_FLOAT_EQ(0.5f, y);
        EXPECT_FLOAT_EQ(-0.8f, z);
    }
    EXPECT_EQ(nullptr, SedgeGetMainView());
    SedgeStopSensors();
    SetMotionSensorSource(nullptr);
    ClearAccelerationSamples();
}
}
