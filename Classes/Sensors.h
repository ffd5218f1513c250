#pragma once
// Motion samples for the engine's legacy input: acceleration samples of the
// current input frame (at most 120, the latest always kept as the current
// acceleration), the orientation compensation of sensor vectors, and the
// attitude and rotation rate derived for controllers that report gravity only.
// SDL's accelerometer and gyroscope (where the machine has them) feed the
// samples and the engine's gyroscope state.
#include <cstddef>
#include <cstdint>
#include <vector>

struct AccelerationSample
{
    float x, y, z;
    float deltaTime;
};

constexpr size_t kMaxAccelerationSamplesPerFrame = 120;

// `inputFrame` is the input frame counter; a new frame starts a new list.
void QueueAccelerationSample(float x, float y, float z, double timestamp, int32_t inputFrame);
void ClearAccelerationSamples();
const std::vector<AccelerationSample>& GetAccelerationSamples();
void GetLatestAcceleration(float& x, float& y, float& z);

// Sensor x and y turned into the view's orientation (1-4; others leave them).
void CompensateForOrientation(float& x, float& y, int32_t orientation);

struct Quat
{
    float x = 0, y = 0, z = 0, w = 1;
};
// The rotation taking a onto b (identity for a vanishing vector or the same direction).
Quat QuaternionFromVectors(const float a[3], const float b[3]);

// Attitude from gravity and the rate of turning since the previous sample. The
// rate divides the angles by the time passed (t - t0); the first sample and a
// sample at the same time give no rate (false).
class DerivedMotion
{
public:
    bool Update(const float gravity[3], double time, Quat& attitude, float rate[3]);

private:
    Quat m_Previous;
    double m_PreviousTime = 0.0;
    bool m_HasPrevious = false;
};

// Where the motion readings come from: SDL's sensor API on a machine that has
// sensors, a test's readings otherwise. A reading is the latest the device made,
// stamped in seconds on SDL's clock.
class MotionSensorSource
{
public:
    virtual ~MotionSensorSource() = default;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsAccelerometerAvailable() = 0;
    virtual bool IsGyroAvailable() = 0;
    // Acceleration in g, with gravity; false without a reading.
    virtual bool ReadAccelerometer(float out[3], double& timestamp) = 0;
    // Rotation rate in radians per second; false without a reading.
    virtual bool ReadGyroscope(float out[3], double& timestamp) = 0;
};
// SDL's first accelerometer and gyroscope; none on a machine without sensors.
MotionSensorSource& SDLMotionSensors();
// Null restores SDL's (tests put their own readings in).
void SetMotionSensorSource(MotionSensorSource* source);
MotionSensorSource& GetMotionSensorSource();

// The device's own motion from its accelerometer: gravity is the low-passed
// acceleration, the user's acceleration what is left, the attitude the turn
// from "down" to gravity.
struct DeviceMotion
{
    float gravity[3] = {0, 0, 0};
    float userAcceleration[3] = {0, 0, 0};
    Quat attitude;
};
class DeviceMotionFilter
{
public:
    void Update(const float acceleration[3], DeviceMotion& out);
    void Reset() { m_HasGravity = false; }

private:
    float m_Gravity[3] = {0, 0, 0};
    bool m_HasGravity = false;
};

// The attitude turned into the view's orientation (right-multiplied).
Quat CompensateAttitudeForOrientation(const Quat& q, int32_t orientation);

// --- the flat sensor entry points of the shell (main thread)
// Opens the sensors: the gyroscope and device motion when enabled, the
// accelerometer at the player settings' frequency (none below 1 Hz).
void SedgeStartSensors();
void SedgeStopSensors();
// Once per frame, gyroscope first: the engine's gyroscope state, then the
// frame's acceleration sample; both turned into the content orientation.
void SedgeUpdateGyroscope();
void SedgeUpdateAccelerometer();
bool SedgeIsGyroAvailable();
// The same for the engine (the scripts' SystemInfo.supportsGyroscope).
bool SedgeGyroAvailable();
// The shell's readings on their way into the engine's input state; the
// acceleration joins the current input frame's samples.
void SedgeSendAcceleration(float x, float y, float z, double timestamp);
void SedgeSendGyroRotationRate(float x, float y, float z);
void SedgeSendGyroRotationRateUnbiased(float x, float y, float z);
void SedgeSendGyroGravity(float x, float y, float z);
void SedgeSendGyroUserAcceleration(float x, float y, float z);
void SedgeSendGyroAttitude(float x, float y, float z, float w);
bool SedgeAlwaysFalseCapability();
// Off at start; turning it on while the sensors run starts the gyroscope.
void SedgeSetGyroEnabled(bool enabled);
bool SedgeIsGyroEnabled();
// The orientation the sensor vectors are turned into (1-4): the root view's
// content orientation (the screen's without a view).
int32_t SedgeSensorOrientation();

// The player's handle on the sensors (start, stop, the per-frame poll).
class ShellSensors
{
public:
    ~ShellSensors() { Stop(); }
    bool Start();
    void Stop();
    // `inputFrame` and `orientation` are read from the engine; kept for callers.
    void Update(int32_t inputFrame, int32_t orientation);

private:
    bool m_Started = false;
};
