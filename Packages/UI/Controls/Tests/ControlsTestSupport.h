#pragma once
// Shared fixture of the controls' tests: UI objects under one canvas, script
// components added the way the engine adds them, and frames that advance time
// and the coroutines.
#include <gtest/gtest.h>

#include <vector>

#include "Packages/UI/UIModule.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/GameObject.h"

class GameObject;

class UIControlsTest : public ScriptComponentTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A new root canvas (screen space) holding nothing yet.
    GameObject& MakeCanvas(const char* name = "canvas");
    // A UI object of the given size under `parent` (the canvas when null), anchored at its lower left corner.
    GameObject& MakeUIObject(const char* name, float width = 100, float height = 30, GameObject* parent = nullptr);
    // Adds the script component `ns.name` of `image` and returns its script object.
    template<class T>
    static T* Add(GameObject& go, const char* image, const char* ns, const char* name)
    {
        return reinterpret_cast<T*>(AddScriptComponent(go, image, ns, name));
    }
    static void* AddScriptComponent(GameObject& go, const char* image, const char* ns, const char* name);
    static SedgeEngine::GameObject* Wrap(GameObject& go);
    static void SetActive(GameObject& go, bool active);

    // One frame of `seconds`: time advances at the current time scale, then the coroutines step.
    void Frame(float seconds);
    static void SetTimeScale(float scale);

    // The test's own script image, used beside the UI modules.
    const char* m_Assembly = nullptr;
    GameObject* m_Canvas = nullptr;
    std::vector<int32_t> m_Made;
    DelayedCallClocks m_Clocks {};
};
