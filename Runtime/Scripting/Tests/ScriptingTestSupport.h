#pragma once
// Shared start-up of the script layer for the bridge's test suites: every suite
// sees the same engine script classes, in the real core-module image, whatever
// order the suites run in.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Runtime/Logging/LogAssert.h"

#include <gtest/gtest.h>

class DelayedCallManager;
class GameObject;
class Object;
namespace sr
{
struct Image;
}

// Starts the engine (with the class post-registration steps) and the script
// runtime once and registers the core module once, so test classes can derive
// from the engine's script classes. False when the runtime did not start.
bool StartScriptingForTests();
// Makes the scripting manager know "SedgeEngine.dll", the core module and
// `testAssemblies` (already filled by the caller), and rebuilds its class maps.
void UseTestAssemblies(std::initializer_list<const char*> testAssemblies);
// StartScriptingForTests, then - once per program - `registerOnce` with the image
// of `assembly` (its script classes and the bindings they need), then
// UseTestAssemblies({assembly}). False when the runtime did not start.
bool StartScriptingWithTestAssembly(const char* assembly, void (*registerOnce)(sr::Image* image));

// Adds a script component of class `ns`.`name` from `image` to `go`, reset and
// awoken as a component added from code; returns its script instance.
void* AddScriptComponentForTests(GameObject& go, const char* image, const char* ns, const char* name);
// A sprite over `rect` of the script texture `texture` (its pivot relative to the
// rectangle), as an asset would bring one: the shipped scripts make no sprites,
// so the build has no internal call for it. Returns its script wrapper.
void* MakeSpriteForTests(void* texture, float x, float y, float width, float height, float pivotX, float pivotY,
    float pixelsPerUnit = 100.0f, const float* border = nullptr);
template<class T>
T* AddScriptForTests(GameObject& go, const char* image, const char* ns, const char* name)
{
    return static_cast<T*>(AddScriptComponentForTests(go, image, ns, name));
}

// Fixture of tests that run script components: a fresh delayed-call manager in
// its slot for the test (installed and restored where the fixture says).
class ScriptComponentTest : public ::testing::Test
{
protected:
    void InstallDelayedCallManager();
    // Puts the previous manager back and destroys the test's.
    void RestoreDelayedCallManager();
    // An active game object made from code.
    static GameObject* NewGameObject(const char* name);

    Object* m_PreviousCalls = nullptr;
    DelayedCallManager* m_Calls = nullptr;
};

// One log entry as a listener saw it.
struct CapturedLogEntry
{
    std::string message, alternate, stripped, stack;
    uint32_t mode;
    int32_t instanceID;
    LogType type;
};

// Collects every log entry posted while alive.
class LogEntryCapture
{
public:
    LogEntryCapture();
    ~LogEntryCapture();
    LogEntryCapture(const LogEntryCapture&) = delete;
    LogEntryCapture& operator=(const LogEntryCapture&) = delete;

    // The first entry whose message contains `text`, or null.
    const CapturedLogEntry* Find(const std::string& text) const;
    // Whether an entry contains `text` (and, when `instanceID` is not 0, has that context).
    bool Has(const std::string& text, int32_t instanceID = 0) const;
    int Count(const std::string& text) const;

    std::vector<CapturedLogEntry> entries;
};
