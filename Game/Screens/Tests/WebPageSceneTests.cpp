// The web page scene in Data/WebPage: the data builder writes it, the loader
// reads it back, and the screen runs on what was read without a connection:
// the no-connection message and its button in the player's language, the
// title strip's back button, and Escape, each leading back to the main menu.
#include "Game/Screens/Tests/ScreenTestSupport.h"

#include <fstream>
#include <sstream>

#include "Game/Screens/WebPageScreen.h"
#include "Platform/WebView/WebView.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

namespace ScreenTests
{
namespace
{
std::vector<std::string> g_WebScenes;

class WebPageSceneData : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        for (const char* code : {"en", "de", "fr", "es", "ja"})
        {
            std::ifstream in(std::string(SEDGE_SCREENS_DATA_DIR) + "/../Localization/" + code + ".json", std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            TextAsset* asset = Object::Produce<TextAsset>();
            asset->SetName(code);
            asset->SetScriptText(core::string(text.str().c_str()));
            m_Resources->AddResource(core::string((std::string("Localization/") + code).c_str()), *asset);
            m_ObjectIDs.push_back(asset->GetInstanceID());
        }
        S::Typed::AddComponent<LocalizationManager>(Wrap(Make("BootLocalization")))->Load(sr::Str("en"));
        g_WebScenes.clear();
        WebPageScreen::sceneChange = [](const char* what, System::String* name) { g_WebScenes.push_back(std::string(what) + " " + sr::ToUtf8(name)); };
        if (!s_Folder.empty())
            return;
        s_Folder = ScratchFolder();
        std::filesystem::create_directories(s_Folder + "/out");
        // The texts refer to the built-in font, which the builder writes first.
        GetPersistentManager().SetPathRemap("library/sedge default resources", (s_Folder + "/out/sedge default resources").c_str());
        {
            DataBuilder builder;
            s_Built = builder.Build(std::string(SEDGE_SCREENS_DATA_DIR) + "/../WebPage", s_Folder + "/out");
            s_Error = builder.GetError();
        }
        sr::CollectGarbage();
        sr::RunPendingFinalizers();
        for (const auto& entry : std::filesystem::directory_iterator(s_Folder + "/out"))
            GetPersistentManager().CloseFile(entry.path().string().c_str(), true);
    }
    void TearDown() override
    {
        WebPageScreen::sceneChange = nullptr;
        for (S::GameObject* view = S::GameObject::Find(sr::Str(WebPageScreen::kWebViewName)); view != nullptr;
             view = S::GameObject::Find(sr::Str(WebPageScreen::kWebViewName)))
            DestroyObjectHighLevel(Native(view));
        databuilder_test::DestroyLoaded(m_Loaded);
        DestroyLoadedObjectsOfFile("globalgamemanagers.assets");
        ScreenTest::TearDown();
        databuilder_test::CloseBuiltFiles(s_Folder + "/out", m_Remapped);
    }
    static void TearDownTestSuite()
    {
        PersistentManager& pm = GetPersistentManager();
        const std::string builtins = "library/sedge default resources";
        dynamic_array<int64_t> pathIDs(kMemTempAlloc);
        dynamic_array<const TypeRecord*> types(kMemTempAlloc);
        pm.CollectFileObjectsAndClasses(builtins.c_str(), pathIDs, types);
        for (int64_t pathID : pathIDs)
            if (Object* o = Object::IDToPointer(pm.InstanceIDFromPathAndLocalID(builtins.c_str(), pathID)))
                DestroyObjectImmediate(o, true);
        pm.CloseFile(builtins.c_str(), true);
        pm.SetPathRemap(builtins.c_str(), "");
    }

    // As the player opens the scene: its objects leave the file and its active roots switch on.
    void Load()
    {
        ASSERT_TRUE(s_Built) << s_Error;
        ASSERT_TRUE(databuilder_test::LoadBuiltLevel(s_Folder + "/out", 0, m_Loaded, m_Remapped));
        PersistentManager& pm = GetPersistentManager();
        for (int32_t id : m_Loaded)
            if (Object* o = Object::IDToPointer(id); o != nullptr && o->GetTypeRecord() != MonoScript::GetTypeStatic())
            {
                pm.MakeObjectUnpersistent(id, kDontDestroyFromFile);
                if (o->Is<GameObject>())
                    static_cast<GameObject*>(o)->MarkActiveStateUnknown();
            }
        for (int32_t id : m_Loaded)
            if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>())
            {
                auto* go = static_cast<GameObject*>(o);
                if (go->QueryComponent<Transform>()->GetParent() == nullptr && go->IsActive())
                {
                    go->Deactivate(kNormalDeactivate);
                    go->Activate();
                }
            }
        m_Clock->Frames(2);
    }
    GameObject* Find(const char* name) { return databuilder_test::FindLoaded(m_Loaded, name); }
    template<class T>
    T* Script(const char* object)
    {
        GameObject* go = Find(object);
        for (int i = 0; go != nullptr && i < go->GetComponentCount(); ++i)
            if (auto* behaviour = dynamic_cast<MonoBehaviour*>(&go->GetComponentAtIndex(i)))
                if (auto* instance = sr::As<T>(reinterpret_cast<System::Object*>(behaviour->GetScriptInstance())))
                    return instance;
        return nullptr;
    }
    std::string Shown(const char* object)
    {
        auto* text = Script<SUI::Text>(object);
        return text != nullptr ? sr::ToUtf8(text->get_content()) : "(no text)";
    }

    static inline std::string s_Folder;
    static inline std::string s_Error;
    static inline bool s_Built = false;
    std::vector<int32_t> m_Loaded;
    std::vector<std::string> m_Remapped;
};

TEST_F(WebPageSceneData, WithoutAConnectionTheSceneSaysSoAndEveryBackLeadsToTheMenu)
{
    g_Device.reachability = 0;
    Load();
    auto* screen = Script<WebPageScreen>("WebPage");
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->backButton, nullptr);
    EXPECT_EQ(screen->backButton->get_gameObject()->GetCachedPtr(), static_cast<Object*>(Find("BackButton")));
    EXPECT_EQ(Shown("BackButtonLabel"), "Back to the menu");
    // The message and its button read in the player's language.
    ASSERT_TRUE(Find("Message")->IsActive());
    EXPECT_EQ(Shown("MessageText"), "There is no internet connection. The help page needs one.");
    EXPECT_EQ(Shown("MessageButtonLabel"), "Back to the menu");
    Script<SUI::Button>("MessageButton")->get_onClick()->Invoke();
    EXPECT_EQ(g_WebScenes, std::vector<std::string>{"load async MainMenu"});
}

TEST_F(WebPageSceneData, TheStripsBackButtonAndEscapeLeaveForTheMenu)
{
    Load();
    auto* screen = Script<WebPageScreen>("WebPage");
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(Find("Message")->IsActive());
    Script<SUI::Button>("BackButton")->get_onClick()->Invoke();
    EXPECT_EQ(g_WebScenes, (std::vector<std::string>{"load MainMenu", "unload WebPage"}));

    g_WebScenes.clear();
    screen->leaving = false;
    g_Device.backReleased = true; // Escape on this desktop platform
    screen->Update();                // the frame's update of the loaded screen
    EXPECT_EQ(g_WebScenes, (std::vector<std::string>{"load MainMenu", "unload WebPage"}));
}
}
}
