/*
 * Polls the motion sensors once per frame and carries their readings into the engine's input
 * state. SedgeUpdateGyroscope and SedgeUpdateAccelerometer read the motion manager, turn the
 * vectors and the attitude into the content orientation and pass them through the SedgeSend
 * functions; acceleration is also collected per input frame in a list behind a mutex. The manager
 * exists from SedgeStartSensors to SedgeStopSensors, and its presence is what marks the sensors as
 * running. The gyroscope switch is stored beside it, so it can be set before a start and outlasts
 * a stop. The quaternion helpers and the two motion filters work on the vectors they are given and
 * touch none of this shared state.
 */
#include "Classes/Sensors.h"

#include <SDL.h>

#include <cmath>
#include <memory>
#include <mutex>

#include "Classes/FrameClock.h"
#include "Classes/NewInput.h"
#include "Classes/SedgeAppController.h"
#include "Platform/CoreMotion/CoreMotion.h"
#include "PlatformDependent/iPhonePlayer/TouchInput.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Input/iPhoneInputImpl.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
struct AccelerationState
{
    // Recursive because QueueAccelerationSample calls ClearAccelerationSamples while holding it; a
    // plain mutex would deadlock there.
    std::recursive_mutex mutex;
    std::vector<AccelerationSample> samples;
    float latest[3] = {0, 0, 0};
    // Seconds; 0 means no sample yet. Clearing the list leaves it alone, so time is measured
    // across input frames.
    double previousTimestamp = 0.0;
    int32_t frame = -1;
};

// Built on first use, so callers do not depend on the order in which static objects are
// constructed.
AccelerationState& A()
{
    static AccelerationState s;
    return s;
}
}

// Empties the list and zeroes the current acceleration here and in the engine's input. The
// previous timestamp and the frame number stay, so the next sample still gets a true time
// difference.
void ClearAccelerationSamples()
{
    AccelerationState& s = A();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.samples.clear();
    s.latest[0] = s.latest[1] = s.latest[2] = 0.0f;
    SetAcceleration(Vector3f(0.0f, 0.0f, 0.0f));
}

void QueueAccelerationSample(float x, float y, float z, double timestamp, int32_t inputFrame)
{
    AccelerationState& s = A();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // The first sample of another input frame throws out the old list. The zero acceleration this
    // sets is replaced a few lines below, under the same lock.
    if (s.frame != inputFrame)
        ClearAccelerationSamples();
    // Subtracted as doubles and only then narrowed, which keeps small steps exact late in a long
    // run. Samples at 1.00 and 1.02 give 0.02, even when an input frame began between them; the
    // very first sample gives 0.
    const float delta = s.previousTimestamp > 0.0 ? float(timestamp - s.previousTimestamp) : 0.0f;
    // Past the limit a sample is left out of the list, but the latest value and the timestamp
    // below still move on. The next frame's first difference therefore counts from the last sample
    // received, not the last one stored.
    if (s.samples.size() < kMaxAccelerationSamplesPerFrame)
        s.samples.push_back({x, y, z, delta});
    s.latest[0] = x, s.latest[1] = y, s.latest[2] = z;
    SetAcceleration(Vector3f(x, y, z));
    s.previousTimestamp = timestamp;
    s.frame = inputFrame;
}

// Refers to the live list, whose contents change with the next queued sample or clear.
const std::vector<AccelerationSample>& GetAccelerationSamples() { return A().samples; }

void GetLatestAcceleration(float& x, float& y, float& z)
{
    const AccelerationState& s = A();
    x = s.latest[0], y = s.latest[1], z = s.latest[2];
}

// Turns the vector about z, so z needs no change: 2 is a half turn, 3 a quarter turn taking (1, 0)
// to (0, 1), 4 the opposite quarter turn taking (1, 0) to (0, -1).
void CompensateForOrientation(float& x, float& y, int32_t orientation)
{
    // Both inputs are copied first because each result needs the other's old value.
    const float ox = x, oy = y;
    switch (orientation)
    {
        case 2: x = -ox, y = -oy; break;
        case 3: x = -oy, y = ox; break;
        case 4: x = oy, y = -ox; break;
        default: break;
    }
}

Quat QuaternionFromVectors(const float a[3], const float b[3])
{
    const float la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    const float tiny = 1.0f / 8388608.0f;
    // A vector this short has no usable direction, and dividing by its length would blow up or
    // give NaN.
    if (la < tiny || lb < tiny)
        return Quat();
    const float u[3] = {a[0] / la, a[1] / la, a[2] / la};
    const float v[3] = {b[0] / lb, b[1] / lb, b[2] / lb};
    const float d = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    if (d >= 0.999999f)
        return Quat();
    if (d < -0.999999f)
        return Quat {0, 0, 1, 0};
    // With d the cosine of the angle, s is twice the cosine of half the angle. Perpendicular
    // vectors have d = 0, s = 1.414 and w = 0.707, a quarter turn. The checks above keep d away
    // from -1, where s would be 0 and the divisions would fail.
    const float s = std::sqrt(2.0f * (d + 1.0f));
    Quat q {(u[1] * v[2] - u[2] * v[1]) / s, (u[2] * v[0] - u[0] * v[2]) / s, (u[0] * v[1] - u[1] * v[0]) / s, s / 2.0f};
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return Quat {q.x / n, q.y / n, q.z / n, q.w / n};
}

// The attitude is written on every call, also when the result is false; the rate is then zero.
bool DerivedMotion::Update(const float gravity[3], double time, Quat& attitude, float rate[3])
{
    const float down[3] = {0.0f, 0.0f, -1.0f};
    const Quat q = QuaternionFromVectors(gravity, down);
    attitude = q;
    rate[0] = rate[1] = rate[2] = 0.0f;
    const bool hasRate = m_HasPrevious && time > m_PreviousTime;
    if (hasRate)
    {
        // d = q * p^-1
        const Quat& p = m_Previous;
        const float n = p.x * p.x + p.y * p.y + p.z * p.z + p.w * p.w;
        // The conjugate over the squared length is the inverse even if rounding has left p
        // slightly off unit length.
        const Quat inv {-p.x / n, -p.y / n, -p.z / n, p.w / n};
        const Quat d {q.w * inv.x + q.x * inv.w + q.y * inv.z - q.z * inv.y, q.w * inv.y - q.x * inv.z + q.y * inv.w + q.z * inv.x,
            q.w * inv.z + q.x * inv.y - q.y * inv.x + q.z * inv.w, q.w * inv.w - q.x * inv.x - q.y * inv.y - q.z * inv.z};
        const float a = std::atan2(2.0f * (d.w * d.y + d.x * d.z), 1.0f - 2.0f * (d.x * d.x + d.y * d.y));
        // Rounding can push the sine just past 1 or -1, where asin returns NaN.
        const float sb = std::fmax(-1.0f, std::fmin(1.0f, 2.0f * (d.w * d.x - d.y * d.z)));
        const float b = std::asin(sb);
        const float c = std::atan2(2.0f * (d.w * d.z + d.x * d.y), 1.0f - 2.0f * (d.x * d.x + d.z * d.z));
        // Angles in radians over seconds: 0.02 rad in 0.02 s is 1 rad/s. The time is known to have
        // advanced here, so the divisor is above zero.
        const float scale = float(1.0 / (time - m_PreviousTime));
        rate[0] = a * scale, rate[1] = b * scale, rate[2] = c * scale;
    }
    // A sample at the previous time (or earlier) is skipped: it neither gives a
    // rate nor becomes the history the next rate is measured from.
    if (!m_HasPrevious || time > m_PreviousTime)
    {
        m_Previous = q;
        m_PreviousTime = time;
        m_HasPrevious = true;
    }
    return hasRate;
}

namespace
{
class SDLSensors : public MotionSensorSource
{
public:
    // Success means that SDL's sensor subsystem is up, not that a sensor was found; the
    // availability calls tell that. A repeated call returns early, so that the single
    // SDL_QuitSubSystem in Close balances the single init.
    bool Open() override
    {
        if (m_Open)
            return true;
        if (SDL_InitSubSystem(SDL_INIT_SENSOR) != 0)
            return false;
        m_Open = true;
        for (int i = 0; i < SDL_NumSensors(); ++i)
        {
            // The null checks keep the first device of each type that opens; if opening one fails,
            // a later device of that type is still tried.
            const SDL_SensorType type = SDL_SensorGetDeviceType(i);
            if (type == SDL_SENSOR_ACCEL && m_Accelerometer == nullptr)
                m_Accelerometer = SDL_SensorOpen(i);
            else if (type == SDL_SENSOR_GYRO && m_Gyroscope == nullptr)
                m_Gyroscope = SDL_SensorOpen(i);
        }
        return true;
    }
    void Close() override
    {
        if (!m_Open)
            return;
        // Devices are closed before the subsystem they belong to is shut down.
        if (m_Accelerometer != nullptr)
            SDL_SensorClose(m_Accelerometer);
        if (m_Gyroscope != nullptr)
            SDL_SensorClose(m_Gyroscope);
        m_Accelerometer = m_Gyroscope = nullptr;
        SDL_QuitSubSystem(SDL_INIT_SENSOR);
        m_Open = false;
    }
    bool IsAccelerometerAvailable() override { return m_Accelerometer != nullptr; }
    bool IsGyroAvailable() override { return m_Gyroscope != nullptr; }
    bool ReadAccelerometer(float out[3], double& timestamp) override
    {
        if (!Read(m_Accelerometer, out, timestamp))
            return false;
        // SDL reports metres per second squared; the engine's samples are in g.
        for (int i = 0; i < 3; ++i)
            out[i] /= SDL_STANDARD_GRAVITY;
        return true;
    }
    bool ReadGyroscope(float out[3], double& timestamp) override { return Read(m_Gyroscope, out, timestamp); }

private:
    static bool Read(SDL_Sensor* sensor, float out[3], double& timestamp)
    {
        if (sensor == nullptr)
            return false;
        // Has SDL refresh its readings now, so polling does not depend on the event loop having
        // run.
        SDL_SensorUpdate();
        if (SDL_SensorGetData(sensor, out, 3) != 0)
            return false;
        // The time of this poll, not of the measurement: 1500 ms becomes 1.5. Polling again before
        // the device has new data repeats the values under a later time.
        timestamp = double(SDL_GetTicks64()) / 1000.0;
        return true;
    }

    SDL_Sensor* m_Accelerometer = nullptr;
    SDL_Sensor* m_Gyroscope = nullptr;
    bool m_Open = false;
};

// Borrowed, not owned: whoever sets a source keeps it alive while it is set. SedgeStopSensors
// closes whichever source is current at that moment.
MotionSensorSource* s_Source = nullptr;

// The shell's sensor state: what is running, what the player settings asked for.
struct SensorState
{
    // The motion manager, from the sensors' start to their stop.
    std::unique_ptr<CMMotionManager> manager;
    // Kept outside the manager so that the choice survives a stop and is applied at the next
    // start.
    bool gyroEnabled = false;
};
SensorState s_Sensors;

// Hamilton product: the result turns by b first, then by a.
Quat Multiply(const Quat& a, const Quat& b)
{
    return Quat {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Needs an existing manager, which both callers make sure of. Gyroscope and device motion are
// checked separately, so a device with just one of them still gets that one.
void StartGyroUpdates()
{
    CMMotionManager& manager = *s_Sensors.manager;
    if (manager.isGyroAvailable())
        manager.startGyroUpdates();
    if (manager.isDeviceMotionAvailable())
        manager.startDeviceMotionUpdates();
}
}

MotionSensorSource& SDLMotionSensors()
{
    static SDLSensors s_SDL;
    return s_SDL;
}

void SetMotionSensorSource(MotionSensorSource* source) { s_Source = source; }
MotionSensorSource& GetMotionSensorSource() { return s_Source != nullptr ? *s_Source : SDLMotionSensors(); }

// The first sample after construction or Reset has k = 1 and becomes gravity outright, so no old
// value has to be cleared. Later ones move gravity a tenth of the way: from x = 0, a reading of
// 0.5 gives gravity 0.05 and user acceleration 0.45. The two always add up to the reading. The
// step is per call, so calling less often makes gravity settle more slowly.
void DeviceMotionFilter::Update(const float a[3], DeviceMotion& out)
{
    // A low-pass of about a tenth of a second at 60 Hz separates gravity.
    const float k = m_HasGravity ? 0.1f : 1.0f;
    for (int i = 0; i < 3; ++i)
        m_Gravity[i] += k * (a[i] - m_Gravity[i]);
    m_HasGravity = true;
    for (int i = 0; i < 3; ++i)
    {
        out.gravity[i] = m_Gravity[i];
        out.userAcceleration[i] = a[i] - m_Gravity[i];
    }
    const float down[3] = {0.0f, 0.0f, -1.0f};
    // Gravity alone does not show a turn about the vertical, so the attitude holds tilt but no
    // measured heading.
    out.attitude = QuaternionFromVectors(out.gravity, down);
}

// The right-hand factor undoes the turn CompensateForOrientation gives the vectors, so attitude
// and vectors stay consistent. In orientation 3 device x becomes view y, and the factor, a quarter
// turn back about z, takes view y to device x again. A quaternion and its negative are the same
// rotation, hence the negative w is no special case.
Quat CompensateAttitudeForOrientation(const Quat& q, int32_t orientation)
{
    const float h = 0.70710677f;
    switch (orientation)
    {
        case 2: return Multiply(q, Quat {0, 0, 1, 0});
        case 3: return Multiply(q, Quat {0, 0, h, -h});
        case 4: return Multiply(q, Quat {0, 0, -h, -h});
        default: return q;
    }
}

int32_t SedgeSensorOrientation() { return SedgeGetContentOrientation(); }

void SedgeStartSensors()
{
    // A call while already running only starts the gyroscope again if it is enabled; the
    // accelerometer is set up once per manager.
    const bool created = !s_Sensors.manager;
    if (created)
        s_Sensors.manager = std::make_unique<CMMotionManager>();
    if (s_Sensors.gyroEnabled)
        StartGyroUpdates();
    if (created)
    {
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        const int32_t frequency = settings != nullptr ? settings->accelerometerFrequency : 60;
        CMMotionManager& manager = *s_Sensors.manager;
        // A frequency of 0 or less leaves the accelerometer off and also keeps the division below
        // from seeing zero. Without player settings 60 Hz is used, an interval of about 0.0167 s.
        if (manager.isAccelerometerAvailable() && frequency >= 1)
        {
            manager.setAccelerometerUpdateInterval(double(1.0f / float(frequency)));
            manager.startAccelerometerUpdates();
        }
    }
}

void SedgeStopSensors()
{
    if (!s_Sensors.manager)
        return;
    // Updates are stopped before the manager is destroyed, and the source is closed last, when
    // that manager is gone.
    CMMotionManager& manager = *s_Sensors.manager;
    manager.stopGyroUpdates();
    manager.stopDeviceMotionUpdates();
    manager.stopAccelerometerUpdates();
    s_Sensors.manager.reset();
    GetMotionSensorSource().Close();
}

void SedgeUpdateAccelerometer()
{
    // Without a reading nothing is queued, so the samples and latest value from before stay as
    // they are.
    const CMAccelerometerData* data = s_Sensors.manager ? s_Sensors.manager->accelerometerData() : nullptr;
    if (data == nullptr)
        return;
    float x = float(data->acceleration.x), y = float(data->acceleration.y);
    CompensateForOrientation(x, y, SedgeSensorOrientation());
    SedgeSendAcceleration(x, y, float(data->acceleration.z), data->timestamp);
}

void SedgeUpdateGyroscope()
{
    const int32_t orientation = SedgeSensorOrientation();
    CMMotionManager* manager = s_Sensors.manager.get();
    const CMGyroData* gyro = manager != nullptr ? manager->gyroData() : nullptr;
    const CMDeviceMotion* device = manager != nullptr ? manager->deviceMotion() : nullptr;
    // Copied, or default-made when there is no device motion, so the code below needs no null
    // checks. Unlike the accelerometer, a missing gyroscope reading still sends values: the raw
    // rate goes out as zero.
    const CMDeviceMotion motion = device != nullptr ? *device : CMDeviceMotion();
    float rate[3] = {0, 0, 0};
    if (gyro != nullptr)
        rate[0] = float(gyro->rotationRate.x), rate[1] = float(gyro->rotationRate.y), rate[2] = float(gyro->rotationRate.z);
    float unbiased[3] = {float(motion.rotationRate.x), float(motion.rotationRate.y), float(motion.rotationRate.z)};
    float user[3] = {float(motion.userAcceleration.x), float(motion.userAcceleration.y), float(motion.userAcceleration.z)};
    float gravity[3] = {float(motion.gravity.x), float(motion.gravity.y), float(motion.gravity.z)};
    const CMQuaternion& q = motion.attitude.quaternion;
    CompensateForOrientation(rate[0], rate[1], orientation);
    CompensateForOrientation(unbiased[0], unbiased[1], orientation);
    CompensateForOrientation(user[0], user[1], orientation);
    CompensateForOrientation(gravity[0], gravity[1], orientation);
    const Quat attitude = CompensateAttitudeForOrientation(Quat {float(q.x), float(q.y), float(q.z), float(q.w)}, orientation);
    SedgeSendGyroRotationRate(rate[0], rate[1], rate[2]);
    SedgeSendGyroRotationRateUnbiased(unbiased[0], unbiased[1], unbiased[2]);
    SedgeSendGyroUserAcceleration(user[0], user[1], user[2]);
    SedgeSendGyroGravity(gravity[0], gravity[1], gravity[2]);
    SedgeSendGyroAttitude(attitude.x, attitude.y, attitude.z, attitude.w);
}

// The input frame is looked up at the moment of sending, and decides whether the sample joins the
// current list or starts a new one.
void SedgeSendAcceleration(float x, float y, float z, double timestamp)
{
    QueueAccelerationSample(x, y, z, timestamp, GetCurrentInputFrame());
}
void SedgeSendGyroRotationRate(float x, float y, float z) { SetGyroRotationRate(x, y, z); }
void SedgeSendGyroRotationRateUnbiased(float x, float y, float z) { SetGyroRotationRateUnbiased(x, y, z); }
void SedgeSendGyroGravity(float x, float y, float z) { SetGyroGravity(x, y, z); }
void SedgeSendGyroUserAcceleration(float x, float y, float z) { SetGyroUserAcceleration(x, y, z); }
void SedgeSendGyroAttitude(float x, float y, float z, float w) { SetGyroAttitude(x, y, z, w); }

// Also false while the sensors are stopped, since only a running manager can be asked.
bool SedgeIsGyroAvailable() { return s_Sensors.manager && s_Sensors.manager->isGyroAvailable(); }
bool SedgeGyroAvailable() { return SedgeIsGyroAvailable(); }
bool SedgeAlwaysFalseCapability() { return false; }

void SedgeSetGyroEnabled(bool enabled)
{
    // Stored before the manager check, so a choice made while the sensors are stopped takes effect
    // at the next start.
    s_Sensors.gyroEnabled = enabled;
    if (!s_Sensors.manager)
        return;
    if (enabled)
        StartGyroUpdates();
    else
    {
        s_Sensors.manager->stopGyroUpdates();
        s_Sensors.manager->stopDeviceMotionUpdates();
    }
}

bool SedgeIsGyroEnabled() { return s_Sensors.gyroEnabled; }

// Always returns true, whether or not the machine has sensors.
bool ShellSensors::Start()
{
    if (m_Started)
        return true;
    SedgeStartSensors();
    m_Started = true;
    return true;
}

// May be called repeatedly, as the destructor does after an explicit stop: without a manager
// SedgeStopSensors returns at once.
void ShellSensors::Stop()
{
    // The engine's start may have opened them without this wrapper.
    SedgeStopSensors();
    m_Started = false;
}

void ShellSensors::Update(int32_t, int32_t)
{
    SedgeUpdateGyroscope();
    SedgeUpdateAccelerometer();
}
