#pragma once
// The menu screens' fixture: the engine without graphics and the script layer
// (core module, UI framework, tweens, the game), headless services over a
// folder of the test's own, a resources store for the screens' prefabs, fixed
// 1/30 s frames, and the platform, keys and network the screens ask for.
#include <gtest/gtest.h>

#include "Runtime/Scripting/TextAsset.h"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/Presentation/Tests/FrameClock.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/Screens/ExtrasMenu.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/MenuButtonState.h"
#include "Game/Screens/SceneLoads.h"
#include "Game/Screens/ScreenPrefs.h"
#include "Game/Stores.h"
#include "Game/Services/LocalizationManager.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

namespace ScreenTests
{
namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;

// What the fake platform answers.
struct Device
{
    int32_t platform = 8;
    bool backReleased = false; // key code 27 released this frame
    bool backPressed = false;  // the named back key pressed this frame
    bool backHeld = false;     // key code 27 held
    int32_t reachability = 2;
    bool vibrates = true;
    std::vector<std::string> scenes; // "name" loaded at once, "name async" in the background
    std::vector<std::string> urls;
    bool urlHandler = true; // false: the engine reports, as its log's error, that no URL handler took the address
};
inline Device g_Device;

inline S::RuntimePlatform TestPlatform() { return static_cast<S::RuntimePlatform>(g_Device.platform); }
inline bool TestKeyUp(S::KeyCode key) { return g_Device.backReleased && static_cast<int32_t>(key) == 27; }
inline bool TestKey(S::KeyCode key) { return g_Device.backHeld && static_cast<int32_t>(key) == 27; }
inline bool TestKeyDownName(System::String*) { return g_Device.backPressed; }
inline S::NetworkReachability TestReachability() { return static_cast<S::NetworkReachability>(g_Device.reachability); }
inline bool TestVibrates() { return g_Device.vibrates; }
inline void TestOpenUrl(System::String* url)
{
    g_Device.urls.push_back(sr::ToUtf8(url));
    if (!g_Device.urlHandler)
        S::Application::CallLogCallback(sr::Str("Application.OpenURL could not start the URL handler."), sr::EmptyString(), S::LogType::Error, true);
}

// The languages a localisation manager loaded from the tables AddLanguageTables
// gives, in order.
struct LanguageLoads
{
    static inline std::vector<std::string> loads;
    static void Heard() { loads.push_back(sr::ToUtf8(LocalizationManager::Get(sr::Str("language")))); }
};
inline void RegisterDoubles()
{
    sr::GetOrCreateImage("ScreenTestDoubles.dll");
}

class ScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        ASSERT_TRUE(StartScriptRuntimeForTests(&RegisterDoubles));
        SetTestAssemblies({{"SedgeEngine.dll", 0}, {S::kCoreModuleAssembly, 2}, {S::kTextRenderingModuleAssembly, 2},
                           {S::kAudioModuleAssembly, 2}, {kTweenAssembly, 2}, {Game::kGameAssembly, 2}, {S::kUIModuleAssembly, 2},
                           {SUI::kUIAssembly, 2}, {"ScreenTestDoubles.dll", 2}});
        LanguageLoads::loads.clear();
        LeanTween::reset();
        LeanTween::init(800);
        g_Device = Device{};
        sr::RegisterInternalCall("SedgeEngine.Application::get_platform()", reinterpret_cast<const void*>(&TestPlatform));
        sr::RegisterInternalCall("SedgeEngine.Input::GetKeyUpInt(SedgeEngine.KeyCode)", reinterpret_cast<const void*>(&TestKeyUp));
        sr::RegisterInternalCall("SedgeEngine.Input::GetKeyInt(SedgeEngine.KeyCode)", reinterpret_cast<const void*>(&TestKey));
        sr::RegisterInternalCall("SedgeEngine.Input::GetKeyDownString(System.String)", reinterpret_cast<const void*>(&TestKeyDownName));
        sr::RegisterInternalCall("SedgeEngine.Application::get_internetReachability()", reinterpret_cast<const void*>(&TestReachability));
        sr::RegisterInternalCall("SedgeEngine.SystemInfo::SupportsVibration()", reinterpret_cast<const void*>(&TestVibrates));
        sr::RegisterInternalCall("SedgeEngine.Application::OpenURL(System.String)", reinterpret_cast<const void*>(&TestOpenUrl));
        Screens::SceneLoads::loadScene = [](System::String* name, bool async) {
            g_Device.scenes.push_back(sr::ToUtf8(name) + (async ? " async" : ""));
        };
        m_Folder = ::testing::TempDir() + "screens-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
        m_Services.persistentDataPath = m_Folder;
        m_Services.printErrors = false;
        Game::SetEngineServices(&m_Services);
        Game::MatchSession::Reset();
        Game::SavedMatchStore::Save(nullptr);
        m_Resources = Object::Produce<ResourceManager>();
        m_PreviousResources = ManagerInstanceAt(kResourceManager);
        SetManagerInstance(kResourceManager, m_Resources);
        m_Clock = std::make_unique<FrameClock>();
    }

    void TearDown() override
    {
        // The controls' own colour fades end (their coroutines free themselves as they finish).
        m_Clock->Frames(10);
        LeanTween::reset();
        Screens::SceneLoads::loadScene = nullptr;
        Screens::SceneLoads::activeScene = nullptr;
        LocalizationManager::Clear();
        // The screens destroy some objects themselves, and a parent takes its
        // children with it: look each one up again.
        for (auto it = m_ObjectIDs.rbegin(); it != m_ObjectIDs.rend(); ++it)
            if (Object* object = Object::IDToPointer(*it))
                DestroyObjectHighLevel(object);
        // Clones the screens made (faders, popups) that the frames did not destroy.
        for (const char* name : {Screens::kFaderName, Screens::kPopupInstanceName, "MatchTransition(Clone)"})
            while (S::GameObject* left = S::GameObject::Find(sr::Str(name)))
                DestroyObjectHighLevel(static_cast<GameObject*>(left->GetCachedPtr()));
        // After the objects: their coroutines leave the frames' call manager as they go.
        m_Clock.reset();
        if (m_LanguageHeard != nullptr)
            LocalizationManager::LanguageChanged.Remove(m_LanguageHeard);
        m_LanguageHeard = nullptr;
        SetManagerInstance(kResourceManager, m_PreviousResources);
        DestroyObjectHighLevel(m_Resources);
        Game::MatchSession::Reset();
        Game::SetEngineServices(nullptr);
        std::filesystem::remove_all(m_Folder);
        // Records that script objects own (coroutines the controls started) go with their finalizers.
        sr::CollectGarbage();
        sr::RunPendingFinalizers();
    }

    static S::GameObject* Wrap(GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); }
    static GameObject* Native(S::Object* o) { return static_cast<GameObject*>(o->GetCachedPtr()); }

    GameObject* Make(const char* name, std::initializer_list<const char*> components = {"Transform"}, GameObject* parent = nullptr)
    {
        std::vector<const char*> names(components);
        GameObject& go = CreateGameObject(name, names.data(), static_cast<int>(names.size()));
        if (parent != nullptr)
            go.QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>(), Transform::kLocalPositionStays);
        else
            m_ObjectIDs.push_back(go.GetInstanceID());
        return &go;
    }
    GameObject* MakeUI(const char* name, GameObject* parent = nullptr) { return Make(name, {"RectTransform", "CanvasRenderer"}, parent); }
    SUI::Image* MakeImage(const char* name, GameObject* parent = nullptr, float alpha = 1.0f)
    {
        auto* image = S::Typed::AddComponent<SUI::Image>(Wrap(MakeUI(name, parent)));
        image->set_tint(S::Color{1.0f, 1.0f, 1.0f, alpha});
        return image;
    }
    SUI::Text* MakeText(const char* name, GameObject* parent = nullptr)
    {
        return S::Typed::AddComponent<SUI::Text>(Wrap(MakeUI(name, parent)));
    }
    // A button with its image as its target graphic and a text label as its first child.
    template<class... Extra>
    SUI::Button* MakeButton(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go = MakeUI(name, parent);
        auto* image = S::Typed::AddComponent<SUI::Image>(Wrap(go));
        auto* button = S::Typed::AddComponent<SUI::Button>(Wrap(go));
        button->set_stateImage(image);
        MakeText("Label", go);
        (S::Typed::AddComponent<Extra>(Wrap(go)), ...);
        return button;
    }
    // A prefab in the resources store: a live object under a name of its own, so
    // finds by the instances' names never meet it.
    GameObject* AddPrefab(const char* path, GameObject* prefab)
    {
        m_Resources->AddResource(core::string(path), *prefab);
        return prefab;
    }
    // The five language tables, each of one text naming its language, and a
    // localisation manager on the object of that name.
    LocalizationManager* AddLocalization()
    {
        for (const char* code : {"en", "de", "fr", "es", "ja"})
        {
            TextAsset* asset = Object::Produce<TextAsset>();
            asset->SetName(code);
            asset->SetScriptText(core::string((std::string(R"({"items": [{"key": "language", "text": ")") + code + "\"}]}").c_str()));
            m_Resources->AddResource(core::string((std::string("Localization/") + code).c_str()), *asset);
            m_ObjectIDs.push_back(asset->GetInstanceID());
        }
        if (m_LanguageHeard == nullptr)
        {
            m_LanguageHeard = System::Action<>::FromLambda([] { LanguageLoads::Heard(); });
            LocalizationManager::LanguageChanged.Add(m_LanguageHeard);
        }
        return S::Typed::AddComponent<LocalizationManager>(Wrap(Make(Screens::kLocalizationObjectName)));
    }
    // The fader prefab: a cover graphic at the first child's first child.
    void AddFaderPrefab()
    {
        GameObject* fader = MakeUI("FaderPrefab");
        GameObject* holder = MakeUI("Holder", fader);
        S::Typed::AddComponent<SUI::Image>(Wrap(holder));
        MakeImage("Cover", holder, 1.0f);
        AddPrefab(Screens::kFaderPrefab, fader);
    }
    static bool Usable(SUI::Button* button) { return button->get_acceptsInput(); }
    static float X(S::Component* c) { return S::Typed::GetComponent<S::RectTransform>(c)->get_anchoredPosition().x; }
    static float Y(S::Component* c) { return S::Typed::GetComponent<S::RectTransform>(c)->get_anchoredPosition().y; }
    static bool Active(S::Component* c) { return c->get_gameObject()->get_activeSelf(); }
    static float Alpha(SUI::Graphic* g) { return g->get_tint().a; }
    // Frames until `t` seconds have passed since the start of the count.
    void Seconds(double t) { m_Clock->Frames(static_cast<int>(t * 30.0 + 0.5)); }

    std::vector<int32_t> m_ObjectIDs;
    std::unique_ptr<FrameClock> m_Clock;
    ResourceManager* m_Resources = nullptr;
    System::Action<>* m_LanguageHeard = nullptr;
    Object* m_PreviousResources = nullptr;
    Game::HeadlessServices m_Services;
    std::string m_Folder;
};
}

namespace ScreenTests
{
// After the last test: what script objects still hold natively goes back, as at shutdown.
class FinalizeAtExit : public ::testing::Environment
{
public:
    void TearDown() override { sr::RunAllFinalizers(); }
};
inline ::testing::Environment* const g_FinalizeAtExit = ::testing::AddGlobalTestEnvironment(new FinalizeAtExit);
}
