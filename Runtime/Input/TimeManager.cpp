#include "Runtime/Input/TimeManager.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(TimeManager, kClassTimeManager)
IMPLEMENT_OBJECT_SERIALIZE(TimeManager)

TimeManager::TimeManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_FixedTime(0.0), m_FrameTime(0.0), m_CurTime(0.0), m_FrameCount(0),
    m_FixedDeltaTime(0.02f), m_DeltaTime(0.0f)
{
}

void TimeManager::NextFrame(double deltaTime)
{
    if (deltaTime < 0.0)
        deltaTime = 0.0;
    m_FrameTime += deltaTime;
    m_CurTime = m_FrameTime;
    m_DeltaTime = float(deltaTime);
    ++m_FrameCount;
}

bool TimeManager::StepFixedTime()
{
    if (m_FixedTime + m_FixedDeltaTime > m_FrameTime)
        return false;
    m_FixedTime += m_FixedDeltaTime;
    m_CurTime = m_FixedTime;
    return true;
}

void TimeManager::ResetTime()
{
    m_FixedTime = m_FrameTime = m_CurTime = 0.0;
    m_FrameCount = 0;
    m_DeltaTime = 0.0f;
}

TimeManager* GetTimeManagerPtr()
{
    return static_cast<TimeManager*>(ManagerInstanceAt(kTimeManager));
}

TimeManager& GetTimeManager()
{
    TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
    {
        time = Object::Produce<TimeManager>(0, kMemBaseObject);
        SetManagerInstance(kTimeManager, time);
    }
    return *time;
}
