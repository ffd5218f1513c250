/*
 * Turns motion sensor readings into input state events for the engine. InitSensors creates one
 * motion manager and a device object for each kind of sensor the hardware has; each object
 * registers itself to receive commands and prepares its event buffers once. No stream starts here
 * until an enable command reaches DeviceCommand; from then on each update rewrites the time and
 * values in a prepared buffer and queues it. The update handlers hold a bare pointer to their
 * device, so a device has to stop its stream before it goes away.
 */
#include "Classes/NewInput.h"

#include <cstring>

#include "Platform/CoreMotion/CoreMotion.h"
#include "Runtime/Input/NativeInputEvents.h"

// The motion sensors of the event-based input: the accelerometer, the gyroscope
// and the device motion's gravity, attitude and linear acceleration, each a
// device the engine enables and samples at the frequency it sets, over the
// motion manager's streams: each update on the main queue becomes one event.
// Values go out as the sensors read them, with no turning into the view's
// orientation.
namespace iphone::NewInput
{
namespace
{
// Each code packs four characters, the first in the highest byte: 0x47525620 is 'G', 'R', 'V' and
// a space that fills up the short name. The first five are commands that DeviceCommand switches
// on; the rest are formats stamped into events.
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

// Fills in what stays the same for a device's whole life. The header holds the device id, so
// registration must come first; the time is 0.0 here because QueueValues sets it for each sample.
void PrepareStateEvent(uint8_t* event, uint16_t size, int32_t device, uint32_t format)
{
    WriteEventHeader(event, kInputEventState, size, device, 0.0);
    std::memcpy(event + 20, &format, 4);
}

// Expects a buffer that PrepareStateEvent has filled. The values start at byte 24, so size must be
// at least 24 + 4 * count: 36 bytes for three floats, 40 for the attitude's four.
void QueueValues(uint8_t* event, uint16_t size, double time, const float* values, size_t count)
{
    std::memcpy(event + 8, &time, 8);
    std::memcpy(event + 24, values, count * sizeof(float));
    QueueInputEvent(event, size);
}

// The commands every sensor device answers, over its CoreMotion stream: the
// accelerometer's, the gyroscope's or device motion's (one for its three ids).
class SensorDeviceBase : public InputDeviceCallbacks
{
public:
    explicit SensorDeviceBase(std::shared_ptr<CMMotionManager> manager) : m_Manager(std::move(manager)) {}

    // Answers 1 for a command it carried out and -1 for an unknown code, a null buffer or a size
    // that does not match the value exactly.
    int64_t DeviceCommand(uint32_t code, void* buffer, int32_t size) override
    {
        switch (code)
        {
            case kDisable: StopUpdates(); return 1;
            case kEnable: StartUpdates(); return 1;
            case kQueryEnabled:
                if (size != 1 || buffer == nullptr)
                    return -1;
                *static_cast<uint8_t*>(buffer) = IsActive() ? 1 : 0;
                return 1;
            case kGetFrequency:
            {
                if (size != 4 || buffer == nullptr)
                    return -1;
                // The stream keeps an interval in seconds while the engine asks for a frequency:
                // 0.02 s is answered as 50.
                const float frequency = float(1.0 / UpdateInterval());
                std::memcpy(buffer, &frequency, 4);
                return 1;
            }
            case kSetFrequency:
            {
                if (size != 4 || buffer == nullptr)
                    return -1;
                // Copied bytewise, so the engine's buffer need not be aligned for a float.
                float frequency = 0.0f;
                std::memcpy(&frequency, buffer, 4);
                // Zero, negative and NaN all fail this test: the interval stays as it was and the
                // command still answers 1. A frequency of 50 sets 0.02 s.
                if (frequency > 0.0f)
                    SetUpdateInterval(1.0 / double(frequency));
                return 1;
            }
            default: return -1;
        }
    }
    // Samples are pushed by the main queue, so there is nothing to fetch here and the engine is
    // told not to poll.
    void Poll() override {}
    bool NeedsPolling() override { return false; }

protected:
    // One set of overrides for each CoreMotion stream. The derived destructors stop their stream
    // themselves, since the overrides can no longer be reached once this base is being destroyed.
    virtual void StartUpdates() = 0;
    virtual void StopUpdates() = 0;
    virtual bool IsActive() const = 0;
    virtual double UpdateInterval() const = 0;
    virtual void SetUpdateInterval(double seconds) = 0;

    // Shared with the Backend and the other sensor devices, so the manager is still there when a
    // destructor stops its stream.
    std::shared_ptr<CMMotionManager> m_Manager;
};
}

class AccelerometerDevice : public SensorDeviceBase
{
public:
    explicit AccelerometerDevice(std::shared_ptr<CMMotionManager> manager) : SensorDeviceBase(std::move(manager))
    {
        m_Device = RegisterInputDeviceWithDescription("iOS", "Accelerometer", "", "", "", "", this);
        PrepareStateEvent(m_Event, sizeof(m_Event), m_Device, kAccelerometerFormat);
    }
    // The device leaves the engine first, then the stream stops; a stream left running would call
    // a handler whose `this` is gone.
    ~AccelerometerDevice() override
    {
        RemoveInputDevice(m_Device, CurrentInputTime());
        m_Manager->stopAccelerometerUpdates();
    }

protected:
    void StartUpdates() override
    {
        // The main queue runs one operation at a time, so two updates never write m_Event at once.
        m_Manager->startAccelerometerUpdatesToQueue(NSOperationQueue::mainQueue(), [this](const CMAccelerometerData* data, NSErrorPtr) {
            const float v[3] = {float(data->acceleration.x), float(data->acceleration.y), float(data->acceleration.z)};
            QueueValues(m_Event, sizeof(m_Event), ConvertEventTime(data->timestamp), v, 3);
        });
    }
    void StopUpdates() override { m_Manager->stopAccelerometerUpdates(); }
    bool IsActive() const override { return m_Manager->isAccelerometerActive(); }
    double UpdateInterval() const override { return m_Manager->accelerometerUpdateInterval(); }
    void SetUpdateInterval(double seconds) override { m_Manager->setAccelerometerUpdateInterval(seconds); }

private:
    int32_t m_Device = 0;
    // 24 bytes of header, format and padding-free lead-in, then three floats.
    uint8_t m_Event[36] = {};
};

class GyroscopeDevice : public SensorDeviceBase
{
public:
    explicit GyroscopeDevice(std::shared_ptr<CMMotionManager> manager) : SensorDeviceBase(std::move(manager))
    {
        m_Device = RegisterInputDeviceWithDescription("iOS", "Gyroscope", "", "", "", "", this);
        PrepareStateEvent(m_Event, sizeof(m_Event), m_Device, kGyroscopeFormat);
    }
    ~GyroscopeDevice() override
    {
        RemoveInputDevice(m_Device, CurrentInputTime());
        m_Manager->stopGyroUpdates();
    }

protected:
    void StartUpdates() override
    {
        // Same path as the accelerometer, but a stream of its own: enabling the gyroscope or
        // changing its frequency leaves the accelerometer's stream alone.
        m_Manager->startGyroUpdatesToQueue(NSOperationQueue::mainQueue(), [this](const CMGyroData* data, NSErrorPtr) {
            const float v[3] = {float(data->rotationRate.x), float(data->rotationRate.y), float(data->rotationRate.z)};
            QueueValues(m_Event, sizeof(m_Event), ConvertEventTime(data->timestamp), v, 3);
        });
    }
    void StopUpdates() override { m_Manager->stopGyroUpdates(); }
    bool IsActive() const override { return m_Manager->isGyroActive(); }
    double UpdateInterval() const override { return m_Manager->gyroUpdateInterval(); }
    void SetUpdateInterval(double seconds) override { m_Manager->setGyroUpdateInterval(seconds); }

private:
    int32_t m_Device = 0;
    uint8_t m_Event[36] = {};
};

// Gravity, attitude and linear acceleration share one stream: a command to any
// of the three ids turns all three on or off.
class MotionDevice : public SensorDeviceBase
{
public:
    // All three ids are registered with the same `this`, yet each needs its own event buffer,
    // because the id and the format are written into it only once.
    explicit MotionDevice(std::shared_ptr<CMMotionManager> manager) : SensorDeviceBase(std::move(manager))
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
        // Read once, so the three removals carry the same time.
        const double now = CurrentInputTime();
        RemoveInputDevice(m_Gravity, now);
        RemoveInputDevice(m_Attitude, now);
        RemoveInputDevice(m_LinearAcceleration, now);
        m_Manager->stopDeviceMotionUpdates();
    }

protected:
    void StartUpdates() override
    {
        m_Manager->startDeviceMotionUpdatesToQueue(NSOperationQueue::mainQueue(), [this](const CMDeviceMotion* data, NSErrorPtr) {
            // Converted once for the whole sample: the three events below share one time, so the
            // engine can match them up.
            const double time = ConvertEventTime(data->timestamp);
            const CMQuaternion& q = data->attitude.quaternion;
            // The order is x, y, z, w, with the scalar part last.
            const float attitude[4] = {float(q.x), float(q.y), float(q.z), float(q.w)};
            const float linear[3] = {float(data->userAcceleration.x), float(data->userAcceleration.y), float(data->userAcceleration.z)};
            const float gravity[3] = {float(data->gravity.x), float(data->gravity.y), float(data->gravity.z)};
            QueueValues(m_LinearEvent, sizeof(m_LinearEvent), time, linear, 3);
            QueueValues(m_AttitudeEvent, sizeof(m_AttitudeEvent), time, attitude, 4);
            QueueValues(m_GravityEvent, sizeof(m_GravityEvent), time, gravity, 3);
        });
    }
    void StopUpdates() override { m_Manager->stopDeviceMotionUpdates(); }
    bool IsActive() const override { return m_Manager->isDeviceMotionActive(); }
    double UpdateInterval() const override { return m_Manager->deviceMotionUpdateInterval(); }
    // Shared like the on/off state: a frequency set through the gravity id also changes the
    // attitude and linear acceleration.
    void SetUpdateInterval(double seconds) override { m_Manager->setDeviceMotionUpdateInterval(seconds); }

private:
    int32_t m_Gravity = 0, m_Attitude = 0, m_LinearAcceleration = 0;
    uint8_t m_GravityEvent[36] = {};
    // Four bytes longer than the other two, for the quaternion's fourth float.
    uint8_t m_AttitudeEvent[40] = {};
    uint8_t m_LinearEvent[36] = {};
};

void InitSensors(Backend& backend)
{
    // Must exist before the checks below, which ask it what the hardware offers; each device then
    // takes its own share of it.
    backend.motionManager = std::make_shared<CMMotionManager>();
    CMMotionManager& manager = *backend.motionManager;
    // Absent hardware leaves its device out: the engine sees no such sensor.
    if (manager.isAccelerometerAvailable())
        backend.accelerometer = new AccelerometerDevice(backend.motionManager);
    if (manager.isGyroAvailable())
        backend.gyroscope = new GyroscopeDevice(backend.motionManager);
    if (manager.isDeviceMotionAvailable())
        backend.motion = new MotionDevice(backend.motionManager);
}

// Deleting a null pointer does nothing, so devices that InitSensors left out need no check, and a
// second call is harmless because the pointers are cleared.
void ShutdownSensors(Backend& backend)
{
    delete backend.accelerometer;
    delete backend.gyroscope;
    delete backend.motion;
    backend.accelerometer = nullptr;
    backend.gyroscope = nullptr;
    backend.motion = nullptr;
    backend.motionManager.reset();
}
}
