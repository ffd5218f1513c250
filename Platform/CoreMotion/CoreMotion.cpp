#include "Platform/CoreMotion/CoreMotion.h"

#include "Classes/FrameClock.h"
#include "Classes/Sensors.h"

// One sensor stream: its interval, whether it runs, and its handler. A start
// puts a sampling block on the queue that takes a reading when one is due and
// puts itself back for the next turn; a stop (or a new start) retires it.
struct CMMotionManager::Stream
{
    double interval = 1.0 / 60.0;
    bool active = false;
    uint64_t generation = 0;
    double lastSample = -1.0;
    // Takes one reading and hands it to the handler (nothing without a reading).
    std::function<void()> sample;
};

namespace
{
typedef std::shared_ptr<CMMotionManager::Stream> StreamPtr;

void Schedule(NSOperationQueue& queue, const StreamPtr& stream, uint64_t generation)
{
    std::weak_ptr<CMMotionManager::Stream> weak = stream;
    queue.addOperationWithBlock([&queue, weak, generation] {
        StreamPtr s = weak.lock();
        if (!s || !s->active || s->generation != generation)
            return;
        const double now = SecondsSinceClockStart();
        if (s->lastSample < 0.0 || now - s->lastSample >= s->interval - 1e-6)
        {
            s->lastSample = now;
            s->sample();
        }
        // The handler may have stopped or restarted the stream.
        if (s->active && s->generation == generation)
            Schedule(queue, s, generation);
    });
}

void Start(NSOperationQueue& queue, const StreamPtr& stream, std::function<void()> sample)
{
    stream->sample = std::move(sample);
    stream->active = true;
    stream->lastSample = -1.0;
    Schedule(queue, stream, ++stream->generation);
}

void Stop(const StreamPtr& stream)
{
    stream->active = false;
    ++stream->generation;
    stream->sample = nullptr;
}

void SetInterval(const StreamPtr& stream, double seconds)
{
    if (seconds > 0.0)
        stream->interval = seconds;
}
}

CMMotionManager::CMMotionManager()
    : m_Source(GetMotionSensorSource()), m_Accelerometer(std::make_shared<Stream>()), m_Gyroscope(std::make_shared<Stream>()),
      m_DeviceMotion(std::make_shared<Stream>())
{
    m_Opened = m_Source.Open();
}

CMMotionManager::~CMMotionManager()
{
    Stop(m_Accelerometer);
    Stop(m_Gyroscope);
    Stop(m_DeviceMotion);
}

bool CMMotionManager::isAccelerometerAvailable() const { return m_Opened && m_Source.IsAccelerometerAvailable(); }
bool CMMotionManager::isGyroAvailable() const { return m_Opened && m_Source.IsGyroAvailable(); }
// Device motion is worked out from the accelerometer.
bool CMMotionManager::isDeviceMotionAvailable() const { return isAccelerometerAvailable(); }

double CMMotionManager::accelerometerUpdateInterval() const { return m_Accelerometer->interval; }
void CMMotionManager::setAccelerometerUpdateInterval(double seconds) { SetInterval(m_Accelerometer, seconds); }
double CMMotionManager::gyroUpdateInterval() const { return m_Gyroscope->interval; }
void CMMotionManager::setGyroUpdateInterval(double seconds) { SetInterval(m_Gyroscope, seconds); }
double CMMotionManager::deviceMotionUpdateInterval() const { return m_DeviceMotion->interval; }
void CMMotionManager::setDeviceMotionUpdateInterval(double seconds) { SetInterval(m_DeviceMotion, seconds); }

bool CMMotionManager::isAccelerometerActive() const { return m_Accelerometer->active; }
bool CMMotionManager::isGyroActive() const { return m_Gyroscope->active; }
bool CMMotionManager::isDeviceMotionActive() const { return m_DeviceMotion->active; }

void CMMotionManager::startAccelerometerUpdatesToQueue(NSOperationQueue& queue, CMAccelerometerHandler handler)
{
    MotionSensorSource* source = &m_Source;
    Start(queue, m_Accelerometer, [source, handler] {
        float a[3];
        CMAccelerometerData data;
        if (!source->ReadAccelerometer(a, data.timestamp) || !handler)
            return;
        data.acceleration = {a[0], a[1], a[2]};
        handler(&data, nullptr);
    });
}

void CMMotionManager::startGyroUpdatesToQueue(NSOperationQueue& queue, CMGyroHandler handler)
{
    MotionSensorSource* source = &m_Source;
    Start(queue, m_Gyroscope, [source, handler] {
        float r[3];
        CMGyroData data;
        if (!source->ReadGyroscope(r, data.timestamp) || !handler)
            return;
        data.rotationRate = {r[0], r[1], r[2]};
        handler(&data, nullptr);
    });
}

void CMMotionManager::startDeviceMotionUpdatesToQueue(NSOperationQueue& queue, CMDeviceMotionHandler handler)
{
    MotionSensorSource* source = &m_Source;
    auto filter = std::make_shared<DeviceMotionFilter>();
    Start(queue, m_DeviceMotion, [source, handler, filter] {
        float a[3];
        CMDeviceMotion data;
        if (!source->ReadAccelerometer(a, data.timestamp) || !handler)
            return;
        DeviceMotion motion;
        filter->Update(a, motion);
        data.gravity = {motion.gravity[0], motion.gravity[1], motion.gravity[2]};
        data.userAcceleration = {motion.userAcceleration[0], motion.userAcceleration[1], motion.userAcceleration[2]};
        data.attitude.quaternion = {motion.attitude.x, motion.attitude.y, motion.attitude.z, motion.attitude.w};
        handler(&data, nullptr);
    });
}

void CMMotionManager::stopAccelerometerUpdates() { Stop(m_Accelerometer); }
void CMMotionManager::stopGyroUpdates() { Stop(m_Gyroscope); }
void CMMotionManager::stopDeviceMotionUpdates() { Stop(m_DeviceMotion); }
