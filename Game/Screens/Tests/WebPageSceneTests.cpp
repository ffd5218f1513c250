// The web page scene in Data/WebPage: the data builder writes it, the loader
// reads it back, and the screen runs on what was read without a connection:
// the no-connection message and its button in the player's language, the
// title strip's back button, and Escape, each leading back to the main menu.
#include "Game/Screens/Tests/BuiltSceneTestSupport.h"

#include "Game/Screens/WebPageScreen.h"
#include "Platform/WebView/WebView.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"

namespace ScreenTests
{
namespace
{
std::vector<std::string> g_WebScenes;

class WebPageSceneData : public BuiltSceneTest<WebPageSceneData>
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        UseShippedLanguages()->Load(sr::Str("en"));
        g_WebScenes.clear();
        WebPageScreen::sceneChange = [](const char* what, System::String* name) { g_WebScenes.push_back(std::string(what) + " " + sr::ToUtf8(name)); };
        BuildOnce(std::string(SEDGE_SCREENS_DATA_DIR) + "/../WebPage");
    }
    void TearDown() override
    {
        WebPageScreen::sceneChange = nullptr;
        for (S::GameObject* view = S::GameObject::Find(sr::Str(WebPageScreen::kWebViewName)); view != nullptr;
             view = S::GameObject::Find(sr::Str(WebPageScreen::kWebViewName)))
            DestroyObjectHighLevel(Native(view));
        BuiltSceneTest::TearDown();
    }
    // As the player opens the scene, and two frames of it.
    void Load()
    {
        LoadBuilt(0);
        m_Clock->Frames(2);
    }
    std::string Shown(const char* object)
    {
        auto* text = Script<SUI::Text>(object);
        return text != nullptr ? sr::ToUtf8(text->get_content()) : "(no text)";
    }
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
