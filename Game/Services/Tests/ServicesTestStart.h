#pragma once
// The engine, the script runtime with the modules the services use (the JSON
// reader among them) and the game, started once; each test gets headless
// services over a folder of its own and the objects it made destroyed.
// After the last test every script finalizer runs, so the input fields' events
// are freed before the leak check and an event that leaks is reported.
#include <gtest/gtest.h>

#include <vector>

#include "Game/EngineServices.h"
#include "Game/Services/ServicesModule.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/Tests/FinalizeScriptObjectsAtExit.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"

inline bool StartServicesTests()
{
    if (!StartPresentationTests())
        return false;
    static bool s_Json = [] {
        SedgeEngine::RegisterJSONSerializeModule(sr::GetOrCreateImage(SedgeEngine::kJSONSerializeModuleAssembly));
        // The rules' own suites may have registered the game before the UI framework was.
        Game::RegisterServices(sr::GetOrCreateImage(Game::kGameAssembly));
        return true;
    }();
    return s_Json;
}

class ServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartServicesTests());
        services.persistentDataPath = folder.Path() + "/data";
        services.printErrors = false;
        Game::SetEngineServices(&services);
    }
    void TearDown() override
    {
        // Destroying a parent takes its children with it (and a test may have
        // destroyed some already): look each one up again.
        for (int32_t id : m_Objects)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel(object);
        m_Objects.clear();
        Game::SetEngineServices(nullptr);
    }
    // An active game object with the engine components named.
    SedgeEngine::GameObject* MakeObject(const char* name, std::vector<const char*> components = {"Transform"})
    {
        GameObject& go = CreateGameObject(name, components.data(), static_cast<int>(components.size()));
        Keep(&go);
        return Wrap(&go);
    }
    template<class T>
    T* Add(SedgeEngine::GameObject* go)
    {
        return SedgeEngine::Typed::AddComponent<T>(go);
    }
    static SedgeEngine::GameObject* Wrap(GameObject* go) { return static_cast<SedgeEngine::GameObject*>(ManagedWrapperForObject(go)); }
    static GameObject* Native(SedgeEngine::GameObject* go) { return static_cast<GameObject*>(go->GetCachedPtr()); }

    TestFolder folder;
    Game::HeadlessServices services;
    // Destroyed at the end of the test.
    void Keep(GameObject* go) { m_Objects.push_back(go->GetInstanceID()); }
    std::vector<int32_t> m_Objects;
};
