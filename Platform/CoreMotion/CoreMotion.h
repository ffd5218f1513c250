#pragma once
// Our own small motion framework in the shape the event-based input expects of
// one: a motion manager with the accelerometer, the gyroscope and device motion
// (gravity, attitude, the user's acceleration), each started with a handler on
// an operation queue and stopped again, sampled at its update interval. The
// readings come from the machine's sensors (MotionSensorSource: SDL's, or a
// test's); device motion is derived from the accelerometer. A started stream
// takes its reading when the queue turns and the interval has passed since the
// last one, so updates arrive on the queue's thread, never inside the start.
// A stream started without a queue is read when asked: its latest reading.
#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Foundation/Foundation.h"

class MotionSensorSource;

struct CMAcceleration
{
    double x = 0.0, y = 0.0, z = 0.0;
};
struct CMRotationRate
{
    double x = 0.0, y = 0.0, z = 0.0;
};
struct CMQuaternion
{
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
};
struct CMAttitude
{
    CMQuaternion quaternion;
};
// Timestamps in seconds on the sensors' clock.
struct CMAccelerometerData
{
    double timestamp = 0.0;
    CMAcceleration acceleration;
};
struct CMGyroData
{
    double timestamp = 0.0;
    CMRotationRate rotationRate;
};
struct CMDeviceMotion
{
    double timestamp = 0.0;
    CMRotationRate rotationRate;
    CMAcceleration gravity;
    CMAcceleration userAcceleration;
    CMAttitude attitude;
};

typedef std::function<void(const CMAccelerometerData*, NSErrorPtr)> CMAccelerometerHandler;
typedef std::function<void(const CMGyroData*, NSErrorPtr)> CMGyroHandler;
typedef std::function<void(const CMDeviceMotion*, NSErrorPtr)> CMDeviceMotionHandler;

class CMMotionManager
{
public:
    // Over the machine's sensors (opened here; absent ones are not available).
    CMMotionManager();
    ~CMMotionManager();
    CMMotionManager(const CMMotionManager&) = delete;
    CMMotionManager& operator=(const CMMotionManager&) = delete;

    bool isAccelerometerAvailable() const;
    bool isGyroAvailable() const;
    bool isDeviceMotionAvailable() const;

    // Seconds between updates (1/60 at first).
    double accelerometerUpdateInterval() const;
    void setAccelerometerUpdateInterval(double seconds);
    double gyroUpdateInterval() const;
    void setGyroUpdateInterval(double seconds);
    double deviceMotionUpdateInterval() const;
    void setDeviceMotionUpdateInterval(double seconds);

    bool isAccelerometerActive() const;
    bool isGyroActive() const;
    bool isDeviceMotionActive() const;

    void startAccelerometerUpdatesToQueue(NSOperationQueue& queue, CMAccelerometerHandler handler);
    void startGyroUpdatesToQueue(NSOperationQueue& queue, CMGyroHandler handler);
    void startDeviceMotionUpdatesToQueue(NSOperationQueue& queue, CMDeviceMotionHandler handler);
    void stopAccelerometerUpdates();
    void stopGyroUpdates();
    void stopDeviceMotionUpdates();

    // Started to be read when asked; the reading is null while the stream is
    // stopped or the sensor has none.
    void startAccelerometerUpdates();
    void startGyroUpdates();
    void startDeviceMotionUpdates();
    const CMAccelerometerData* accelerometerData();
    const CMGyroData* gyroData();
    const CMDeviceMotion* deviceMotion();

    struct Stream;

private:
    MotionSensorSource& m_Source;
    bool m_Opened = false;
    std::shared_ptr<Stream> m_Accelerometer, m_Gyroscope, m_DeviceMotion;
    CMAccelerometerData m_AccelerometerData;
    CMGyroData m_GyroData;
    CMDeviceMotion m_DeviceMotionData;
};
