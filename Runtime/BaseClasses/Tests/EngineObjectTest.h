#pragma once
// Fixture of tests that build engine objects on a started engine: what a test
// tracks is destroyed at its end, newest first.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"

class EngineObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineNoGraphics();
        InitializeEngineGraphics();
    }
    void TearDown() override
    {
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectImmediate(o);
        m_Created.clear();
    }

    std::vector<int32_t> m_Created;
};
