#pragma once
// Tests of particle systems on game objects of their own: each system starts
// stopped, and what a test made is destroyed at its end after every job is done.
#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"

class ParticleSystemFixture : public EngineObjectTest
{
protected:
    void TearDown() override
    {
        SyncAllParticleSystems();
        EngineObjectTest::TearDown();
    }
    ParticleSystem& Make(const char* name)
    {
        const char* components[] = {"Transform", "ParticleSystem"};
        GameObject& go = CreateGameObject(name, components, 2);
        m_Created.push_back(go.GetInstanceID());
        ParticleSystem& ps = *go.QueryComponent<ParticleSystem>();
        ps.Stop(false);
        return ps;
    }
};
