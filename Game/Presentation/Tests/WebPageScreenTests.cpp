// The web page screen over the platform's web view record: the page address by
// language and platform, the views it is asked for, the way back without a
// connection, after a page that failed to load, by the back button and by
// Escape, the page's links (web addresses only) and the copy of local page
// files that keeps the earlier copy when a write fails.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Bindings/ApplicationBindings.h"
#include "Game/EngineServices.h"
#include "Game/Presentation/Tests/FrameClock.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/WebPageScreen.h"
#include "Packages/UI/Controls/Button.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Platform/ScriptRuntime/Exception.h"
#include "Platform/WebView/WebView.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Screen.h"

namespace
{
namespace S = SedgeEngine;

std::vector<std::string> g_Opened;
std::vector<std::string> g_Scenes;
int32_t g_Platform = 8;
int32_t g_Reach = 1;
bool g_Key = false;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class WebPageScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        m_Services.persistentDataPath = m_Folder.Path() + "/data";
        m_Services.printErrors = false;
        Game::SetEngineServices(&m_Services);
        LocalizationManager::Clear();
        g_Opened.clear();
        g_Scenes.clear();
        g_Platform = 8;
        g_Reach = 1;
        g_Key = false;
        SetURLOpener([](const char* url) {
            g_Opened.push_back(url);
            return true;
        });
        WebPageScreen::platformCode = [] { return g_Platform; };
        WebPageScreen::reachability = [] { return g_Reach; };
        WebPageScreen::backKeyReleased = [] { return g_Key; };
        WebPageScreen::sceneChange = [](const char* what, System::String* name) { g_Scenes.push_back(std::string(what) + " " + sr::ToUtf8(name)); };
        WebView::ClearCalls();
    }
    void TearDown() override
    {
        for (S::GameObject* go : m_Objects)
            if (S::Object::op_Implicit(go))
                S::Object::DestroyImmediate(go);
        SetURLOpener(nullptr);
        WebPageScreen::platformCode = nullptr;
        WebPageScreen::reachability = nullptr;
        WebPageScreen::backKeyReleased = nullptr;
        WebPageScreen::sceneChange = nullptr;
        WebView::SetBrowser(nullptr);
        Game::SetEngineServices(nullptr);
    }

    // The screen with its message dialog and its back button, woken and started.
    WebPageScreen* Open(System::String* configured = nullptr)
    {
        auto* dialog = sr::New<S::GameObject>(sr::Str("Dialog"));
        S::Typed::AddComponent<MessageDialog>(dialog);
        const char* buttonParts[] = {"RectTransform", "CanvasRenderer"};
        auto* back = static_cast<S::GameObject*>(ManagedWrapperForObject(&CreateGameObject("BackButton", buttonParts, 2)));
        auto* root = sr::New<S::GameObject>(sr::Str("WebPage"));
        // A test may open the screen more than once: every opening's objects are destroyed at the end.
        m_Objects.insert(m_Objects.end(), {dialog, back, root});
        root->SetActive(false);
        auto* screen = S::Typed::AddComponent<WebPageScreen>(root);
        screen->messageDialog = dialog;
        screen->backButton = S::Typed::AddComponent<S::UI::Button>(back);
        screen->pageUrl = configured;
        root->SetActive(true);
        m_Clock.Frames(2);
        if (S::Object::op_Implicit(screen->webView))
            m_Objects.push_back(screen->webView->get_gameObject());
        return screen;
    }

    TestFolder m_Folder;
    Game::HeadlessServices m_Services;
    FrameClock m_Clock;
    std::vector<S::GameObject*> m_Objects;
};

TEST_F(WebPageScreenTest, TheAddressFollowsTheLanguageAndThePlatform)
{
    const std::tuple<const char*, int32_t, const char*> cases[] = {
        {"fr", 8, "fr/linux"}, {"es", 11, "es/android"}, {"de", 8, "de/linux"}, {"ja", 11, "ja/android"}, {"en", 8, "en/linux"}, {"pt", 8, "en/linux"},
    };
    for (const auto& [language, platform, part] : cases)
        EXPECT_EQ(sr::ToUtf8(WebPageScreen::BuildAddress(sr::Str(language), platform)),
                  std::string(WebPageScreen::kPrefix) + part + WebPageScreen::kSuffix)
            << language;
    EXPECT_EQ(sr::ToUtf8(WebPageScreen::EncodeSpaces(sr::Str("file:///a b/c d.html"))), "file:///a%20b/c%20d.html");
}

TEST_F(WebPageScreenTest, WithAConnectionTheWebViewShowsTheRemotePage)
{
    WebPageScreen* screen = Open();
    const std::string address = std::string(WebPageScreen::kPrefix) + "en/linux.html";
    EXPECT_EQ(sr::ToUtf8(screen->pageUrl), address);
    const int32_t top = static_cast<int32_t>(static_cast<float>(S::Screen::get_height()) * 0.1f);
    const std::string view = std::to_string(screen->webView->view) + " ";
    const std::vector<std::string> expected = {view + "create transparent=1 agent= webkit=1", view + "margins 0 " + std::to_string(top) + " 0 0",
                                               view + "visible 1", view + "load " + address,
                                               view + "script " + WebPageScreen::kLoadedScript};
    EXPECT_EQ(WebView::Calls(), expected);
    EXPECT_EQ(sr::ToUtf8(screen->webView->get_gameObject()->get_name()), WebPageScreen::kWebViewName);
    EXPECT_FALSE(S::Typed::GetComponent<MessageDialog>(screen->messageDialog)->IsShown());
    // The page's links: web addresses open in the browser as they are, nothing else is started.
    const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)", "https://a b.org/", "-o x", "", "https:///path", "ftp://x.org/"};
    for (const char* link : refused)
        WebView::PostMessage(screen->webView->view, link);
    EXPECT_TRUE(g_Opened.empty());
    WebView::PostMessage(screen->webView->view, "https://sedge.example.org/rules?a=1&b=2");
    EXPECT_EQ(g_Opened, std::vector<std::string>{"https://sedge.example.org/rules?a=1&b=2"});
    // The web view goes with its object.
    const int32_t handle = screen->webView->view;
    S::Object::DestroyImmediate(screen->webView->get_gameObject());
    EXPECT_FALSE(WebView::Exists(handle));
}

TEST_F(WebPageScreenTest, WithoutAConnectionTheDialogLeadsBackToTheMenu)
{
    g_Reach = 0;
    LocalizationManager::Set(sr::Str(WebPageScreen::kNoConnectionKey), sr::Str("No connection"));
    WebPageScreen* screen = Open(sr::Str("https://configured.example.org/page.html"));
    auto* dialog = S::Typed::GetComponent<MessageDialog>(screen->messageDialog);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(sr::ToUtf8(dialog->message), "No connection");
    EXPECT_EQ(sr::ToUtf8(dialog->buttonText), WebPageScreen::kBackKey);
    // The configured address is kept and shown anyway.
    EXPECT_EQ(sr::ToUtf8(screen->pageUrl), "https://configured.example.org/page.html");
    dialog->buttonAction->Invoke();
    EXPECT_EQ(g_Scenes, std::vector<std::string>{"load async MainMenu"});
}

// The strip's button and Escape (the phone's back key, on every platform) leave
// for the menu; pressing again while the menu loads changes nothing.
TEST_F(WebPageScreenTest, TheBackButtonAndEscapeLeaveForTheMenuOnce)
{
    const std::vector<std::string> leave = {"load MainMenu", "unload WebPage"};
    for (int32_t platform : {8, 11})
    {
        g_Platform = platform;
        g_Key = false;
        g_Scenes.clear();
        WebPageScreen* screen = Open();
        screen->Update();
        EXPECT_TRUE(g_Scenes.empty());
        g_Key = true;
        screen->Update();
        screen->Update();
        EXPECT_EQ(g_Scenes, leave) << "Escape on platform " << platform;

        g_Key = false;
        g_Scenes.clear();
        screen = Open();
        screen->backButton->get_onClick()->Invoke();
        screen->backButton->get_onClick()->Invoke();
        EXPECT_EQ(g_Scenes, leave) << "the back button on platform " << platform;
    }
}

// A page the web view cannot show gets the no-connection message over the
// hidden view, with the way back; without a connection and with no configured
// page nothing is loaded and nothing fails.
TEST_F(WebPageScreenTest, APageThatCannotLoadSaysSoAndLeadsBack)
{
    LocalizationManager::Set(sr::Str(WebPageScreen::kNoConnectionKey), sr::Str("No connection"));
    WebView::SetBrowser([](const std::string&) { return false; });
    WebPageScreen* screen = Open();
    auto* dialog = S::Typed::GetComponent<MessageDialog>(screen->messageDialog);
    ASSERT_TRUE(dialog->IsShown());
    EXPECT_EQ(sr::ToUtf8(dialog->message), "No connection");
    // The screen tells the player; its log says what happened without an error line.
    for (std::string line : m_Services.logLines)
    {
        for (char& c : line)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
    }
    const std::vector<std::string> calls = WebView::Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::to_string(screen->webView->view) + " visible 0");
    dialog->buttonAction->Invoke();
    EXPECT_EQ(g_Scenes, std::vector<std::string>{"load async MainMenu"});
    g_Key = true;
    screen->Update(); // already leaving
    EXPECT_EQ(g_Scenes, std::vector<std::string>{"load async MainMenu"});

    WebView::SetBrowser(nullptr);
    g_Reach = 0;
    g_Scenes.clear();
    g_Key = false;
    for (System::String* configured : {static_cast<System::String*>(nullptr), sr::Str("")})
    {
        WebView::ClearCalls();
        m_Services.logLines.clear();
        screen = Open(configured);
        EXPECT_TRUE(S::Typed::GetComponent<MessageDialog>(screen->messageDialog)->IsShown());
        for (const std::string& call : WebView::Calls())
            EXPECT_EQ(call.find(" load "), std::string::npos) << call;
        for (const std::string& line : m_Services.logLines)
            EXPECT_EQ(line.find("could not be copied"), std::string::npos) << line;
    }
}

TEST_F(WebPageScreenTest, APageFileIsReplacedWholeOrNotAtAll)
{
    const std::string target = m_Folder.Path() + "/page.html";
    {
        std::ofstream(target) << "old";
    }
    auto* bytes = sr::Array<uint8_t>::New(3);
    (*bytes)[0] = 'n';
    (*bytes)[1] = 'e';
    (*bytes)[2] = 'w';
    WebPageScreen::ReplaceFile(sr::Str(target.c_str()), bytes);
    EXPECT_EQ(Read(target), "new");
    EXPECT_FALSE(std::filesystem::exists(target + ".part"));
    // A write that fails leaves the earlier copy as it was.
    std::filesystem::create_directories(target + ".part/blocked");
    bool raised = false;
    try
    {
        WebPageScreen::ReplaceFile(sr::Str(target.c_str()), sr::Array<uint8_t>::New(1));
    }
    catch (const sr::ScriptException&)
    {
        raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(Read(target), "new");
}
}

namespace
{
// A page that is not remote is shown from the persistent-data folder; page files
// the streaming assets hold behind a URL are not fetched, so the copies there stay.
TEST_F(WebPageScreenTest, ALocalPageIsShownFromThePersistentDataFolder)
{
    g_Reach = 0;
    WebPageScreen* screen = Open(sr::Str("web://pages/my help.html"));
    m_Clock.Frames(3); // one file a frame
    const std::string target = sr::ToUtf8(S::Application::get_persistentDataPath()) + "/web://pages/my help.html";
    std::string encoded = "file://" + target;
    encoded.replace(encoded.find(' '), 1, "%20");
    const std::vector<std::string> calls = WebView::Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[3], std::to_string(screen->webView->view) + " load " + encoded);
    EXPECT_TRUE(g_Opened.empty());
}
}
