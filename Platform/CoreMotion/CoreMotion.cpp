/*
 * Runs three separate sensor streams over one shared sensor source, each either pushed to a
 * handler from an operation queue or pulled when a caller asks. Both ways end in the same Read
 * functions, which return false when there is no reading. A pushed stream lives as a chain of
 * queue blocks, one adding the next, until its generation number moves on. Device motion draws on
 * the accelerometer directly, so the accelerometer stream need not be started for it.
 */
#include "Platform/CoreMotion/CoreMotion.h"

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Classes/Sensors.h"

// One sensor stream: its interval, whether it runs, and its handler. A start
// puts a sampling block on the queue that takes a reading when one is due and
// puts itself back for the next turn; a stop (or a new start) retires it.
struct CMMotionManager::Stream
{
    double interval = 1.0 / 60.0;
    bool active = false;
    // Goes up on a start and on a stop. Start, stop, start gives 1, 2, 3, so a block still queued
    // with 1 ends its chain even though the stream is active again.
    uint64_t generation = 0;
    // Negative means no sample since the start, which makes the first turn due whatever the
    // interval.
    double lastSample = -1.0;
    // Takes one reading and hands it to the handler (nothing without a reading).
    std::function<void()> sample;
    // Device motion's gravity, worked out over the readings since the start.
    DeviceMotionFilter filter;
};

namespace
{
typedef std::shared_ptr<CMMotionManager::Stream> StreamPtr;

// The queue is captured by reference, so it must outlive the blocks put on it.
void Schedule(NSOperationQueue& queue, const StreamPtr& stream, uint64_t generation)
{
    // Weak, so a waiting block does not keep the stream alive: once the manager is gone, the lock
    // fails and the chain ends.
    std::weak_ptr<CMMotionManager::Stream> weak = stream;
    queue.addOperationWithBlock([&queue, weak, generation] {
        StreamPtr s = weak.lock();
        if (!s || !s->active || s->generation != generation)
            return;
        const double now = SecondsSinceClockStart();
        // The microsecond of slack keeps rounding from costing a whole turn: at 1/60 s, 0.016666 s
        // already counts as due. A turn that is not due only queues the next one.
        if (s->lastSample < 0.0 || now - s->lastSample >= s->interval - 1e-6)
        {
            // Set before the handler runs: a handler that restarts the stream puts -1 here, and a
            // later write would undo that. Counting from now also means missed readings are not
            // made up.
            s->lastSample = now;
            // A copy: the handler may stop the stream, which drops its block.
            const std::function<void()> sample = s->sample;
            sample();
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
    // Last, because the block may run once it is queued and needs the handler and flags in place.
    // The raised generation also retires the chain of a stream that was already running.
    Schedule(queue, stream, ++stream->generation);
}

// Keeps the interval and the filter's state. Clearing the sample also drops the stream's hold on
// the handler and what it captured.
void Stop(const StreamPtr& stream)
{
    stream->active = false;
    ++stream->generation;
    stream->sample = nullptr;
}

// Started to be read when asked: no block on any queue.
void StartPulled(const StreamPtr& stream)
{
    // Retires a queue chain first; otherwise its blocks would see the stream active and carry on.
    Stop(stream);
    stream->active = true;
    stream->filter.Reset();
}

bool ReadAcceleration(MotionSensorSource& source, CMAccelerometerData& data)
{
    float a[3];
    if (!source.ReadAccelerometer(a, data.timestamp))
        return false;
    data.acceleration = {a[0], a[1], a[2]};
    return true;
}

bool ReadRotation(MotionSensorSource& source, CMGyroData& data)
{
    float r[3];
    if (!source.ReadGyroscope(r, data.timestamp))
        return false;
    data.rotationRate = {r[0], r[1], r[2]};
    return true;
}

// Device motion from the accelerometer, with the gyroscope's rate (zero without one).
bool ReadDeviceMotion(MotionSensorSource& source, DeviceMotionFilter& filter, CMDeviceMotion& data)
{
    float a[3];
    // Leaves before the filter is touched, so a missing reading does not disturb its gravity.
    if (!source.ReadAccelerometer(a, data.timestamp))
        return false;
    DeviceMotion motion;
    filter.Update(a, motion);
    // Read into a separate value so that the gyroscope's timestamp does not replace the
    // accelerometer's in the result.
    CMGyroData rate;
    data.rotationRate = ReadRotation(source, rate) ? rate.rotationRate : CMRotationRate();
    data.gravity = {motion.gravity[0], motion.gravity[1], motion.gravity[2]};
    data.userAcceleration = {motion.userAcceleration[0], motion.userAcceleration[1], motion.userAcceleration[2]};
    data.attitude.quaternion = {motion.attitude.x, motion.attitude.y, motion.attitude.z, motion.attitude.w};
    return true;
}

// Zero, negative and NaN intervals are ignored and the former one stays. A running stream uses a
// new interval from its next turn, without a restart.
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
    // Kept because the availability answers are false when opening failed; the start methods do
    // not look at it.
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
    // The address of the source itself, not of the manager, so the block's code does not depend on
    // this object.
    MotionSensorSource* source = &m_Source;
    Start(queue, m_Accelerometer, [source, handler] {
        CMAccelerometerData data;
        // Without a reading the handler is not called, and its error argument is always null. The
        // data lives on this stack, so a handler must copy what it wants to keep.
        if (ReadAcceleration(*source, data) && handler)
            handler(&data, nullptr);
    });
}

void CMMotionManager::startGyroUpdatesToQueue(NSOperationQueue& queue, CMGyroHandler handler)
{
    MotionSensorSource* source = &m_Source;
    Start(queue, m_Gyroscope, [source, handler] {
        CMGyroData data;
        if (ReadRotation(*source, data) && handler)
            handler(&data, nullptr);
    });
}

void CMMotionManager::startDeviceMotionUpdatesToQueue(NSOperationQueue& queue, CMDeviceMotionHandler handler)
{
    MotionSensorSource* source = &m_Source;
    // Start leaves the filter alone, so gravity from an earlier run would carry over without this.
    m_DeviceMotion->filter.Reset();
    // A raw pointer, because the stream stores this function: a shared pointer would make the
    // stream own itself and never be freed. The running block holds the stream meanwhile.
    Stream* stream = m_DeviceMotion.get();
    Start(queue, m_DeviceMotion, [source, handler, stream] {
        CMDeviceMotion data;
        if (ReadDeviceMotion(*source, stream->filter, data) && handler)
            handler(&data, nullptr);
    });
}

void CMMotionManager::startAccelerometerUpdates() { StartPulled(m_Accelerometer); }
void CMMotionManager::startGyroUpdates() { StartPulled(m_Gyroscope); }
void CMMotionManager::startDeviceMotionUpdates() { StartPulled(m_DeviceMotion); }

// Takes a fresh reading into one member on each call, so a pointer returned earlier shows the new
// values too.
const CMAccelerometerData* CMMotionManager::accelerometerData()
{
    return m_Accelerometer->active && ReadAcceleration(m_Source, m_AccelerometerData) ? &m_AccelerometerData : nullptr;
}

const CMGyroData* CMMotionManager::gyroData()
{
    return m_Gyroscope->active && ReadRotation(m_Source, m_GyroData) ? &m_GyroData : nullptr;
}

// Each successful call also moves the filter on by one reading, the same filter that a
// queue-driven stream uses.
const CMDeviceMotion* CMMotionManager::deviceMotion()
{
    return m_DeviceMotion->active && ReadDeviceMotion(m_Source, m_DeviceMotion->filter, m_DeviceMotionData) ? &m_DeviceMotionData : nullptr;
}

void CMMotionManager::stopAccelerometerUpdates() { Stop(m_Accelerometer); }
void CMMotionManager::stopGyroUpdates() { Stop(m_Gyroscope); }
void CMMotionManager::stopDeviceMotionUpdates() { Stop(m_DeviceMotion); }
