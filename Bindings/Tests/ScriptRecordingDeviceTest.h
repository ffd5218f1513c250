#pragma once
// Script-side tests that reach textures and the device: the script runtime
// started once per suite, a fresh recording device for each test with textures
// made on it.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

class ScriptRecordingDeviceTest : public gfxtest::RecordingDeviceTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        SetTextureGfxDevice(device);
    }
    void TearDown() override
    {
        SetTextureGfxDevice(nullptr);
        RecordingDeviceTest::TearDown();
    }
};
