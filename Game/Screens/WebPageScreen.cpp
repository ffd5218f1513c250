/*
 * Runs the in-app web page from scene start to the return to the menu. Awake settles the address
 * or puts up the no-connection message; Start launches a coroutine that creates the web view and
 * loads that address, and the view's callbacks come back through OpenPageLink, OnPageLoaded and
 * OnPageFailed. The address travels in pageUrl, so Awake has to run before the coroutine reads it.
 * The back button, Escape and the message's button share the flag leaving, so whichever comes
 * first makes the scene change.
 */
#include "Game/Screens/WebPageScreen.h"

#include <string>

#include "Game/EngineServices.h"
#include "Game/OptionsMenu.h"
#include "Game/Screens/MatchPanels.h"
#include "Packages/UI/Controls/Button.h"
#include "Platform/ScriptRuntime/System/IO/Stream.h"
#include "Platform/WebView/WebView.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

namespace
{
namespace S = SedgeEngine;
constexpr int32_t kAndroidPlatform = 11;

std::string Utf8(System::String* s)
{
    return s != nullptr ? sr::ToUtf8(s) : std::string();
}

// The action keeps the pointer what, not a copy of its text, so the text must outlive the action;
// PageRoutine passes a literal, which does.
System::Action<System::String*>* Logger(const char* what)
{
    return System::Action<System::String*>::FromLambda([what](System::String* message) {
        std::string line = what;
        line += Utf8(message);
        Game::LogInfo(line);
    });
}

// The scene tests show entry 7 giving MainMenu and 6 giving WebPage. Anything other than load or
// load async unloads, so a misspelt kind would unload the scene it names.
void ChangeScene(const char* what, int32_t entry)
{
    System::String* name = SceneNames::Get(entry);
    // With the hook set, the change is reported and not carried out, so a test sees the calls
    // without losing its scene.
    if (WebPageScreen::sceneChange != nullptr)
    {
        WebPageScreen::sceneChange(what, name);
        return;
    }
    const std::string kind = what;
    if (kind == "load")
        S::SceneManagement::SceneManager::LoadScene(name);
    else if (kind == "load async")
        S::SceneManagement::SceneManager::LoadSceneAsync(name);
    else
        S::SceneManagement::SceneManager::UnloadSceneAsync(name);
}
}

// The handlers do not come in the order WebView::Callbacks takes them, which is message, error,
// started, loaded, httpError. They share one type, so a swapped pair would still compile.
void WebViewObject::Init(System::Action<System::String*>* message, System::Action<System::String*>* error,
                         System::Action<System::String*>* httpError, System::Action<System::String*>* loaded, bool transparent,
                         System::String* userAgent, System::Action<System::String*>* started, bool webKit)
{
    // Set before the view is created, so a callback that comes during creation already finds its
    // handler.
    onMessage = message;
    onError = error;
    onHttpError = httpError;
    onStarted = started;
    onLoaded = loaded;
    // The callbacks stay on this component; the view reaches them through it while it lives.
    auto relay = [this](System::Action<System::String*>* WebViewObject::*slot) {
        // The slot is read when the callback fires, not when it is made. A null handler, such as
        // the httpError PageRoutine passes, is skipped.
        return [this, slot](const std::string& text) {
            if (System::Action<System::String*>* handler = this->*slot)
                handler->Invoke(sr::Str(text.c_str()));
        };
    };
    WebView::Callbacks callbacks{relay(&WebViewObject::onMessage), relay(&WebViewObject::onError), relay(&WebViewObject::onStarted),
                                 relay(&WebViewObject::onLoaded), relay(&WebViewObject::onHttpError)};
    view = WebView::Create(std::move(callbacks), transparent, Utf8(userAgent), webKit);
}

void WebViewObject::SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    WebView::SetMargins(view, left, top, right, bottom);
}

void WebViewObject::SetVisibility(bool visible)
{
    WebView::SetVisibility(view, visible);
}

void WebViewObject::LoadURL(System::String* url)
{
    WebView::LoadURL(view, Utf8(url));
}

void WebViewObject::EvaluateJS(System::String* script)
{
    WebView::EvaluateJS(view, Utf8(script));
}

void WebViewObject::OnDestroy()
{
    // The view is destroyed with its component, and the zero keeps a stale number from being used
    // afterwards.
    WebView::Destroy(view);
    view = 0;
}

int32_t WebPageScreen::Platform()
{
    return platformCode != nullptr ? platformCode() : static_cast<int32_t>(S::Application::get_platform());
}

// An unlisted or null language keeps the default part. French on platform 11 gives the prefix
// followed by fr/android.html; an unlisted language on another platform of a Linux build gives
// en/linux.html.
System::String* WebPageScreen::BuildAddress(System::String* language, int32_t platform)
{
    const std::string id = Utf8(language);
    const char* part = kDefaultPart;
    if (id == Game::OptionsMenu::kFrench)
        part = kFrenchPart;
    else if (id == Game::OptionsMenu::kSpanish)
        part = kSpanishPart;
    else if (id == Game::OptionsMenu::kGerman)
        part = kGermanPart;
    else if (id == Game::OptionsMenu::kJapanese)
        part = kJapanesePart;
    std::string address = kPrefix;
    for (const char* piece : {part, kJoiner, platform == kAndroidPlatform ? kAndroidPart : kOtherPart, kSuffix})
        address += piece;
    return sr::Str(address.c_str());
}

// A path with My Page becomes My%20Page, and a %20 already in the text stays as it is, so a second
// pass changes nothing.
System::String* WebPageScreen::EncodeSpaces(System::String* url)
{
    return sr::Ref<System::String>(url)->Replace(sr::Str(" "), sr::Str("%20"));
}

void WebPageScreen::OpenPageLink(System::String* message)
{
    const std::string link = Utf8(message);
    // A page hands over web links only: anything else is never started.
    if (!WebView::IsWebAddress(link))
    {
        Game::LogInfo("the page's message is not a web address; ignored");
        return;
    }
    S::Application::OpenURL(message);
}

// The overwriting move comes after the write has finished. An exception from either call passes to
// the caller; PageRoutine catches it.
void WebPageScreen::ReplaceFile(System::String* target, sr::Array<uint8_t>* bytes)
{
    System::String* temporary = System::String::Concat(target, sr::Str(".part"));
    System::IO::File::WriteAllBytes(temporary, bytes);
    System::IO::File::Move(temporary, target, true);
}

// A reachable network ends the method early with the address set. Reachability 0 and an exception
// on the way both fall through to the no-connection message; when offline, pageUrl keeps the value
// it had.
void WebPageScreen::Awake()
{
    sr::Ref<MessageDialog>(S::Typed::GetComponent<MessageDialog>(sr::Ref<S::GameObject>(messageDialog)))->ResetImmediate();
    if (S::GameObject* stale = S::GameObject::Find(sr::Str(kStaleObjectName)))
        S::Object::Destroy(stale);
    if (S::Object::op_Implicit(backButton))
        backButton->get_onClick()->AddListener(S::Events::EventAction<>::FromLambda([this] { Leave(); }, this));
    try
    {
        const int32_t reach = reachability != nullptr ? reachability() : static_cast<int32_t>(S::Application::get_internetReachability());
        if (reach != 0)
        {
            pageUrl = BuildAddress(Game::OptionsMenu::GetLanguage(), Platform());
            return;
        }
    }
    catch (const sr::ScriptException& e)
    {
        Game::LogInfo("the page address could not be made: " + sr::ExceptionMessage(e.Object()));
    }
    Game::LogInfo("no internet connection: the web page is not shown");
    ShowNoConnection();
}

// Awake comes here before there is a web view, and later failures may come while the message is
// already up; a second call leaves it alone.
void WebPageScreen::ShowNoConnection()
{
    if (S::Object::op_Implicit(webView))
        webView->SetVisibility(false);
    auto* dialog = S::Typed::GetComponent<MessageDialog>(messageDialog);
    if (dialog->IsShown())
        return;
    dialog->ShowText(LocalizationManager::Get(sr::Str(kNoConnectionKey)), LocalizationManager::Get(sr::Str(kBackKey)),
                     System::Action<>::FromLambda([this] {
                         if (leaving)
                             return;
                         leaving = true;
                         ChangeScene("load async", 7);
                     }));
}

void WebPageScreen::OnPageFailed(System::String* message)
{
    Game::LogInfo("web page not loaded: " + Utf8(message));
    ShowNoConnection();
}

void WebPageScreen::Leave()
{
    if (leaving)
        return;
    // Set before the change starts, so a further press while the scenes are switching does
    // nothing.
    leaving = true;
    ExitToMenu();
}

void WebPageScreen::Start()
{
    StartCoroutine(static_cast<System::Collections::IEnumerator*>(PageRoutine()));
}

SR_ITERATOR_METHOD sr::Iterator WebPageScreen::PageRoutine()
{
    auto* holder = sr::New<S::GameObject>(sr::Str(kWebViewName));
    webView = S::Typed::AddComponent<WebViewObject>(holder);
    webView->Init(System::Action<System::String*>::FromLambda([](System::String* m) { OpenPageLink(m); }),
                  System::Action<System::String*>::New<&WebPageScreen::OnPageFailed>(this), nullptr, System::Action<System::String*>::New<&WebPageScreen::OnPageLoaded>(this), true,
                  sr::EmptyString(), Logger("web page started: "), true);
    // The top tenth stays free for the title strip: a screen 1080 high gives a top margin of 108.
    webView->SetMargins(0, static_cast<int32_t>(static_cast<float>(S::Screen::get_height()) * 0.1f), 0, 0);
    webView->SetVisibility(true);
    // Without a connection and with no configured page there is nothing to load;
    // the message already offers the way back.
    if (pageUrl == nullptr || pageUrl->get_Length() == 0)
        co_return;
    System::String* url = pageUrl;
    if (url->StartsWith(sr::Str(kRemoteScheme)))
    {
        webView->LoadURL(EncodeSpaces(url));
        co_return;
    }
    const std::string address = Utf8(url);
    // Cuts the last extension off: help.en.html gives help.en, and a name without a dot is used
    // whole.
    const size_t dot = address.rfind('.');
    const std::string stem = dot == std::string::npos ? address : address.substr(0, dot);
    for (const char* extension : kExtensions)
    {
        System::String* name = sr::Str((stem + extension).c_str());
        System::String* source = System::IO::Path::Combine(S::Application::get_streamingAssetsPath(), name);
        System::String* target = System::IO::Path::Combine(S::Application::get_persistentDataPath(), name);
        if (Utf8(source).find(kSchemeSeparator) != std::string::npos)
        {
            // Streaming assets behind a URL are not fetched here: the copy already in place is kept.
            Game::LogInfo("the page file " + Utf8(name) + " is not copied from a URL; the earlier copy stays");
        }
        else
        {
            bool copied = true;
            try
            {
                ReplaceFile(target, System::IO::File::ReadAllBytes(source));
            }
            catch (const sr::ScriptException& e)
            {
                Game::LogInfo("the page file " + Utf8(name) + " could not be copied: " + sr::ExceptionMessage(e.Object()));
                copied = false;
            }
            if (!copied)
            {
                ShowNoConnection();
                co_return;
            }
        }
        // The page comes last in kExtensions, so its style sheet and script are dealt with before
        // the view opens it; index 2 has to stay the page.
        if (std::string(extension) == kExtensions[2])
        {
            webView->LoadURL(EncodeSpaces(System::String::Concat(sr::Str(kLocalPrefix), target)));
            co_return;
        }
        co_yield nullptr;
    }
}

void WebPageScreen::Update()
{
    // Escape is the phone's back key and the desktop's: either leaves as the back button does.
    const bool released = backKeyReleased != nullptr ? backKeyReleased() : S::Input::GetKeyUp(S::KeyCode::Escape);
    if (released)
        Leave();
}

// The menu's load is asked for before this scene's unload. The method does not look at leaving;
// calls that may repeat go through Leave.
void WebPageScreen::ExitToMenu()
{
    ChangeScene("load", 7);
    ChangeScene("unload", 6);
}

// Init asked for a transparent view; the script clears the page's own body background to match and
// needs a loaded document, hence this callback.
void WebPageScreen::OnPageLoaded(System::String* message)
{
    Game::LogInfo("web page loaded: " + Utf8(message));
    sr::Ref<WebViewObject>(webView)->EvaluateJS(sr::Str(kLoadedScript));
}

// The strings are the names the classes and members are registered under, so a renamed member
// needs its string checked too. Init and the leaving flag are not registered.
void RegisterWebPageScreen(sr::Image* image)
{
    using W = WebViewObject;
    sr::DefineClass<W, S::MonoBehaviour>(image, "", "WebViewObject")
        .Field("view", &W::view)
        .Field("onMessage", &W::onMessage)
        .Field("onError", &W::onError)
        .Field("onHttpError", &W::onHttpError)
        .Field("onStarted", &W::onStarted)
        .Field("onLoaded", &W::onLoaded)
        .Method<&W::SetMargins>("SetMargins", {"left", "top", "right", "bottom"})
        .Method<&W::SetVisibility>("SetVisibility", {"visible"})
        .Method<&W::LoadURL>("LoadURL", {"url"})
        .Method<&W::EvaluateJS>("EvaluateJS", {"script"})
        .Method<&W::OnDestroy>("OnDestroy");
    using P = WebPageScreen;
    sr::DefineClass<P, S::MonoBehaviour>(image, "", "WebPageScreen")
        .Field("pageUrl", &P::pageUrl)
        .Field("webView", &P::webView)
        .Field("messageDialog", &P::messageDialog)
        .Field("backButton", &P::backButton)
        .Method<&P::Awake>("Awake")
        .Method<&P::Start>("Start")
        .Method<&P::Update>("Update")
        .Method<&P::ExitToMenu>("ExitToMenu")
        .Method<&P::OnPageLoaded>("OnPageLoaded", {"message"});
}
