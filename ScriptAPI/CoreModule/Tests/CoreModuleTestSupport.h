#pragma once
// A small stand-in for the engine side of the core module's internal calls:
// native objects are plain structs whose instance ID follows a vtable-sized
// word, as in the engine; wrappers are bound by writing m_CachedPtr.
#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <string>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace CoreModuleTests
{
struct FakeNative
{
    void* vtable = nullptr;
    int32_t instanceID = 0;
    int32_t layer = 0;
    bool enabled = true;
    bool isScriptComponent = false;
    std::string name;
};

// A component whose owner the stand-ins can read (Component itself has no fields).
struct FakeComponent : SedgeEngine::MonoBehaviour
{
    SedgeEngine::GameObject* m_Owner;
};

// Script component declaring its messages as script methods, the way game code does.
struct Mover : SedgeEngine::MonoBehaviour
{
    int32_t updates;
    void Update() { ++updates; }
    void OnDestroy() { updates = -1; }
};

// What the stand-ins record and answer; reset by each test.
struct FakeEngine
{
    std::deque<FakeNative> natives;
    int32_t nextInstanceID = -2;
    int offsetQueries = 0;
    int createCalls = 0;
    std::string lastMessage;
    int32_t lastOptions = -1;
    float lastTime = 0;
    float lastRate = -1;
    int invokeCalls = 0;
    int engineCalls = 0;
    SedgeEngine::Vector3 lastPosition{};
    SedgeEngine::Quaternion lastRotation{};
    float realtime = 0;
    void* lastHandle = nullptr;
};

FakeEngine& Engine();
// Script objects the stand-ins answer with; C++ statics, so the collector sees them.
extern System::Object* g_Answer;
extern System::Object* g_Seen;

FakeNative* NewNative(const char* name = "");
// Binds a fresh native object to the wrapper.
void Bind(SedgeEngine::Object* wrapper, const char* name = "");
// The engine letting go of the wrapper: the native object is gone.
inline void Unbind(SedgeEngine::Object* wrapper)
{
    wrapper->m_CachedPtr = nullptr;
}

sr::Image* CoreImage();
sr::Image* TestImage();

class CoreModuleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
};

using ::Raises;
}
