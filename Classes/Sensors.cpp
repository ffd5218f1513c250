#include "Classes/Sensors.h"

#include <SDL.h>

#include <cmath>
#include <mutex>

#include "Classes/FrameClock.h"
#include "PlatformDependent/iPhonePlayer/TouchInput.h"

namespace
{
struct AccelerationState
{
    std::recursive_mutex mutex;
    std::vector<AccelerationSample> samples;
    float latest[3] = {0, 0, 0};
    double previousTimestamp = 0.0;
    int32_t frame = -1;
};

AccelerationState& A()
{
    static AccelerationState s;
    return s;
}
}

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
    if (s.frame != inputFrame)
        ClearAccelerationSamples();
    const float delta = s.previousTimestamp > 0.0 ? float(timestamp - s.previousTimestamp) : 0.0f;
    if (s.samples.size() < kMaxAccelerationSamplesPerFrame)
        s.samples.push_back({x, y, z, delta});
    s.latest[0] = x, s.latest[1] = y, s.latest[2] = z;
    SetAcceleration(Vector3f(x, y, z));
    s.previousTimestamp = timestamp;
    s.frame = inputFrame;
}

const std::vector<AccelerationSample>& GetAccelerationSamples() { return A().samples; }

void GetLatestAcceleration(float& x, float& y, float& z)
{
    const AccelerationState& s = A();
    x = s.latest[0], y = s.latest[1], z = s.latest[2];
}

void CompensateForOrientation(float& x, float& y, int32_t orientation)
{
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
    if (la < tiny || lb < tiny)
        return Quat();
    const float u[3] = {a[0] / la, a[1] / la, a[2] / la};
    const float v[3] = {b[0] / lb, b[1] / lb, b[2] / lb};
    const float d = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    if (d >= 0.999999f)
        return Quat();
    if (d < -0.999999f)
        return Quat {0, 0, 1, 0};
    const float s = std::sqrt(2.0f * (d + 1.0f));
    Quat q {(u[1] * v[2] - u[2] * v[1]) / s, (u[2] * v[0] - u[0] * v[2]) / s, (u[0] * v[1] - u[1] * v[0]) / s, s / 2.0f};
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return Quat {q.x / n, q.y / n, q.z / n, q.w / n};
}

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
        const Quat inv {-p.x / n, -p.y / n, -p.z / n, p.w / n};
        const Quat d {q.w * inv.x + q.x * inv.w + q.y * inv.z - q.z * inv.y, q.w * inv.y - q.x * inv.z + q.y * inv.w + q.z * inv.x,
            q.w * inv.z + q.x * inv.y - q.y * inv.x + q.z * inv.w, q.w * inv.w - q.x * inv.x - q.y * inv.y - q.z * inv.z};
        const float a = std::atan2(2.0f * (d.w * d.y + d.x * d.z), 1.0f - 2.0f * (d.x * d.x + d.y * d.y));
        const float sb = std::fmax(-1.0f, std::fmin(1.0f, 2.0f * (d.w * d.x - d.y * d.z)));
        const float b = std::asin(sb);
        const float c = std::atan2(2.0f * (d.w * d.z + d.x * d.y), 1.0f - 2.0f * (d.x * d.x + d.z * d.z));
        const float scale = float(1.0 / (time - m_PreviousTime));
        rate[0] = a * scale, rate[1] = b * scale, rate[2] = c * scale;
    }
    if (!m_HasPrevious || time >= m_PreviousTime)
    {
        m_Previous = q;
        m_PreviousTime = time;
        m_HasPrevious = true;
    }
    return hasRate;
}

bool ShellSensors::Start()
{
    if (m_Started)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_SENSOR) != 0)
        return false;
    m_Started = true;
    for (int i = 0; i < SDL_NumSensors(); ++i)
        if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL)
        {
            m_Accelerometer = SDL_SensorOpen(i);
            break;
        }
    return true;
}

void ShellSensors::Stop()
{
    if (!m_Started)
        return;
    if (m_Accelerometer)
        SDL_SensorClose(static_cast<SDL_Sensor*>(m_Accelerometer));
    m_Accelerometer = nullptr;
    SDL_QuitSubSystem(SDL_INIT_SENSOR);
    m_Started = false;
}

void ShellSensors::Update(int32_t inputFrame, int32_t orientation)
{
    if (m_Accelerometer == nullptr)
        return;
    SDL_SensorUpdate();
    float data[3] = {};
    if (SDL_SensorGetData(static_cast<SDL_Sensor*>(m_Accelerometer), data, 3) != 0)
        return;
    // SDL reports metres per second squared; the engine's samples are in g.
    float x = data[0] / SDL_STANDARD_GRAVITY, y = data[1] / SDL_STANDARD_GRAVITY;
    const float z = data[2] / SDL_STANDARD_GRAVITY;
    CompensateForOrientation(x, y, orientation);
    QueueAccelerationSample(x, y, z, SecondsSinceClockStart(), inputFrame);
}
