#pragma once
// Motion samples for the engine's legacy input: acceleration samples of the
// current input frame (at most 120, the latest always kept as the current
// acceleration), the orientation compensation of sensor vectors, and the
// attitude and rotation rate derived for controllers that report gravity only.
// SDL's accelerometer (where there is one) feeds the samples.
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

// SDL's accelerometer, polled once per frame into the samples.
class ShellSensors
{
public:
    ~ShellSensors() { Stop(); }
    bool Start();
    void Stop();
    void Update(int32_t inputFrame, int32_t orientation);

private:
    void* m_Accelerometer = nullptr;
    bool m_Started = false;
};
