#include "Classes/NewInput.h"

#include <cstring>

#include "Classes/FrameClock.h"
#include "Classes/Sensors.h"
#include "Runtime/Input/NativeInputEvents.h"

// The motion sensors of the event-based input: the accelerometer, the gyroscope
// and the device motion's gravity, attitude and linear acceleration, each a
// device the engine enables and samples at the frequency it sets. Values go out
// as the sensors read them, with no turning into the view's orientation.
namespace iphone::NewInput
{
namespace
{
enum : uint32_t
{
    kDisable = 0x4453424C,   // 'DSBL'
    kEnable = 0x454E424C,    // 'ENBL'
    kQueryEnabled = 0x51454E42, // 'QENB'
    kGetFrequency = 0x534D504C, // 'SMPL'
    kSetFrequency = 0x5353504C, // 'SSPL'
    kAccelerometerFormat = 0x4143434C, // 'ACCL'
    kGyroscopeFormat = 0x4759524F,     // 'GYRO'
    kGravityFormat = 0x47525620,       // 'GRV '
    kAttitudeFormat = 0x41545444,      // 'ATTD'
    kLinearAccelerationFormat = 0x4C414343, // 'LACC'
};

void PrepareStateEvent(uint8_t* event, uint16_t size, int32_t device, uint32_t format)
{
    WriteEventHeader(event, kInputEventState, size, device, 0.0);
    std::memcpy(event + 20, &format, 4);
}

void QueueValues(uint8_t* event, uint16_t size, double time, const float* values, size_t count)
{
    std::memcpy(event + 8, &time, 8);
    std::memcpy(event + 24, values, count * sizeof(float));
    QueueInputEvent(event, size);
}

// The stream one device (or the three of device motion) reads: on or off, and
// the update interval in seconds (1/60 at first, as the motion manager's).
class SensorStream : public InputDeviceCallbacks
{
public:
    int64_t DeviceCommand(uint32_t code, void* buffer, int32_t size) override
    {
        switch (code)
        {
            case kDisable: m_Active = false; return 1;
            case kEnable: m_Active = true, m_LastSample = -1.0; return 1;
            case kQueryEnabled:
                if (size != 1 || buffer == nullptr)
                    return -1;
                *static_cast<uint8_t*>(buffer) = m_Active ? 1 : 0;
                return 1;
            case kGetFrequency:
            {
                if (size != 4 || buffer == nullptr)
                    return -1;
                const float frequency = float(1.0 / m_Interval);
                std::memcpy(buffer, &frequency, 4);
                return 1;
            }
            case kSetFrequency:
            {
                if (size != 4 || buffer == nullptr)
                    return -1;
                float frequency = 0.0f;
                std::memcpy(&frequency, buffer, 4);
                if (frequency > 0.0f)
                    m_Interval = 1.0 / double(frequency);
                return 1;
            }
            default: return -1;
        }
    }
    void Poll() override {}
    bool NeedsPolling() override { return false; }
    bool IsActive() const { return m_Active; }
    double GetInterval() const { return m_Interval; }
    // Whether a reading is due now; marks it taken.
    bool Due(double now)
    {
        if (!m_Active || (m_LastSample >= 0.0 && now - m_LastSample < m_Interval - 1e-6))
            return false;
        m_LastSample = now;
        return true;
    }

protected:
    void Stop() { m_Active = false; }

private:
    bool m_Active = false;
    double m_Interval = 1.0 / 60.0;
    double m_LastSample = -1.0;
};
}

// One three-value sensor as its own device: the accelerometer or the gyroscope.
class ThreeAxisSensorDevice : public SensorStream
{
public:
    using Reader = bool (MotionSensorSource::*)(float out[3], double& timestamp);
    ThreeAxisSensorDevice(MotionSensorSource& source, const char* product, uint32_t format, Reader read)
        : m_Source(source), m_Read(read)
    {
        m_Device = RegisterInputDeviceWithDescription("iOS", product, "", "", "", "", this);
        PrepareStateEvent(m_Event, sizeof(m_Event), m_Device, format);
    }
    ~ThreeAxisSensorDevice() override
    {
        RemoveInputDevice(m_Device, CurrentInputTime());
        Stop();
    }
    void Update(double now)
    {
        float v[3];
        double timestamp = 0.0;
        if (Due(now) && (m_Source.*m_Read)(v, timestamp))
            QueueValues(m_Event, sizeof(m_Event), ConvertEventTime(timestamp), v, 3);
    }
    int32_t GetDevice() const { return m_Device; }

private:
    MotionSensorSource& m_Source;
    Reader m_Read;
    int32_t m_Device = 0;
    uint8_t m_Event[36] = {};
};

class AccelerometerDevice : public ThreeAxisSensorDevice
{
public:
    explicit AccelerometerDevice(MotionSensorSource& source)
        : ThreeAxisSensorDevice(source, "Accelerometer", kAccelerometerFormat, &MotionSensorSource::ReadAccelerometer)
    {
    }
};

class GyroscopeDevice : public ThreeAxisSensorDevice
{
public:
    explicit GyroscopeDevice(MotionSensorSource& source)
        : ThreeAxisSensorDevice(source, "Gyroscope", kGyroscopeFormat, &MotionSensorSource::ReadGyroscope)
    {
    }
};

// Gravity, attitude and linear acceleration share one stream: a command to any
// of the three ids turns all three on or off.
class MotionDevice : public SensorStream
{
public:
    explicit MotionDevice(MotionSensorSource& source) : m_Source(source)
    {
        m_Gravity = RegisterInputDeviceWithDescription("iOS", "Gravity", "", "", "", "", this);
        m_Attitude = RegisterInputDeviceWithDescription("iOS", "Attitude", "", "", "", "", this);
        m_LinearAcceleration = RegisterInputDeviceWithDescription("iOS", "LinearAcceleration", "", "", "", "", this);
        PrepareStateEvent(m_GravityEvent, sizeof(m_GravityEvent), m_Gravity, kGravityFormat);
        PrepareStateEvent(m_AttitudeEvent, sizeof(m_AttitudeEvent), m_Attitude, kAttitudeFormat);
        PrepareStateEvent(m_LinearEvent, sizeof(m_LinearEvent), m_LinearAcceleration, kLinearAccelerationFormat);
    }
    ~MotionDevice() override
    {
        const double now = CurrentInputTime();
        RemoveInputDevice(m_Gravity, now);
        RemoveInputDevice(m_Attitude, now);
        RemoveInputDevice(m_LinearAcceleration, now);
        Stop();
    }
    void Update(double now)
    {
        float a[3];
        double timestamp = 0.0;
        if (!Due(now) || !m_Source.ReadAccelerometer(a, timestamp))
            return;
        DeviceMotion motion;
        m_Filter.Update(a, motion);
        const double time = ConvertEventTime(timestamp);
        const float attitude[4] = {motion.attitude.x, motion.attitude.y, motion.attitude.z, motion.attitude.w};
        QueueValues(m_LinearEvent, sizeof(m_LinearEvent), time, motion.userAcceleration, 3);
        QueueValues(m_AttitudeEvent, sizeof(m_AttitudeEvent), time, attitude, 4);
        QueueValues(m_GravityEvent, sizeof(m_GravityEvent), time, motion.gravity, 3);
    }

private:
    MotionSensorSource& m_Source;
    DeviceMotionFilter m_Filter;
    int32_t m_Gravity = 0, m_Attitude = 0, m_LinearAcceleration = 0;
    uint8_t m_GravityEvent[36] = {};
    uint8_t m_AttitudeEvent[40] = {};
    uint8_t m_LinearEvent[36] = {};
};

void InitSensors(Backend& backend)
{
    MotionSensorSource& source = GetMotionSensorSource();
    if (!source.Open())
        return;
    // Absent hardware leaves its device out: the engine sees no such sensor.
    if (source.IsAccelerometerAvailable())
        backend.accelerometer = new AccelerometerDevice(source);
    if (source.IsGyroAvailable())
        backend.gyroscope = new GyroscopeDevice(source);
    if (source.IsAccelerometerAvailable())
        backend.motion = new MotionDevice(source);
}

void ShutdownSensors(Backend& backend)
{
    delete backend.accelerometer;
    delete backend.gyroscope;
    delete backend.motion;
    backend.accelerometer = nullptr;
    backend.gyroscope = nullptr;
    backend.motion = nullptr;
}

void UpdateSensors()
{
    Backend* backend = GetBackend();
    if (backend == nullptr)
        return;
    const double now = SecondsSinceClockStart();
    if (backend->accelerometer != nullptr)
        backend->accelerometer->Update(now);
    if (backend->gyroscope != nullptr)
        backend->gyroscope->Update(now);
    if (backend->motion != nullptr)
        backend->motion->Update(now);
}
}
