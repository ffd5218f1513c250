#pragma once
// A fresh 2D physics settings object in its manager slot for the length of a
// test, and the one before it back afterwards.
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Runtime/BaseClasses/GameManager.h"

class ScopedPhysics2DSettings
{
public:
    ScopedPhysics2DSettings() : m_Previous(ManagerInstanceAt(kPhysics2DSettings)), m_Settings(Object::Produce<Physics2DSettings>())
    {
        m_Settings->Reset();
        SetManagerInstance(kPhysics2DSettings, m_Settings);
    }
    ~ScopedPhysics2DSettings()
    {
        m_Settings->Reset(); // the defaults' tuning again
        SetManagerInstance(kPhysics2DSettings, m_Previous);
        DeleteObjectAndUnregister(m_Settings);
    }
    ScopedPhysics2DSettings(const ScopedPhysics2DSettings&) = delete;
    ScopedPhysics2DSettings& operator=(const ScopedPhysics2DSettings&) = delete;

    Physics2DSettings* operator->() const { return m_Settings; }
    // The world steps through our own step (or the library's) from the next step on.
    void UseOurStep(bool on)
    {
        m_Settings->m_JobOptions.useMultithreading = on;
        m_Settings->AwakeFromLoad(kDefaultAwakeFromLoad); // publishes the tuning the step reads
    }

private:
    Object* m_Previous;
    Physics2DSettings* m_Settings;
};
