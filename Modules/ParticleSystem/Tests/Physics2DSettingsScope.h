#pragma once
// Fresh 2D physics settings for the bodies a test makes; the settings that were
// there before come back when the scope ends.
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Runtime/BaseClasses/GameManager.h"

class Physics2DSettingsScope
{
public:
    Physics2DSettingsScope() : m_Previous(ManagerInstanceAt(kPhysics2DSettings)), m_Settings(Object::Produce<Physics2DSettings>())
    {
        m_Settings->Reset();
        SetManagerInstance(kPhysics2DSettings, m_Settings);
    }
    ~Physics2DSettingsScope()
    {
        SetManagerInstance(kPhysics2DSettings, m_Previous);
        DeleteObjectAndUnregister(m_Settings);
    }
    Physics2DSettingsScope(const Physics2DSettingsScope&) = delete;
    Physics2DSettingsScope& operator=(const Physics2DSettingsScope&) = delete;

private:
    Object* m_Previous;
    Physics2DSettings* m_Settings;
};
