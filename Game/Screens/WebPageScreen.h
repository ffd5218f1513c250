#pragma once
// The web page screen: a page chosen by the player's language and the platform,
// shown in the in-app web view over the lower nine tenths of the screen. Without
// a connection, or when the page cannot be loaded, it says so and offers the way
// back to the menu; the title strip's back button and Escape (the phone's back
// key) lead there too. A page that is not remote is first copied with its two
// companion files from the streaming assets into the persistent-data folder.
// Web links the page hands to the game open in the system browser.
#include "Game/GameCommon.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct GameObject;
namespace UI
{
struct Button;
}
}

// The web view plug-in's component: one web view of the platform layer, driven
// through the plug-in's entry points, its callbacks kept with it.
struct WebViewObject : SedgeEngine::MonoBehaviour
{
    int32_t view;
    System::Action<System::String*>* onMessage;
    System::Action<System::String*>* onError;
    System::Action<System::String*>* onHttpError;
    System::Action<System::String*>* onStarted;
    System::Action<System::String*>* onLoaded;

    void Init(System::Action<System::String*>* message, System::Action<System::String*>* error, System::Action<System::String*>* httpError,
              System::Action<System::String*>* loaded, bool transparent, System::String* userAgent, System::Action<System::String*>* started,
              bool webKit);
    void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetVisibility(bool visible);
    void LoadURL(System::String* url);
    void EvaluateJS(System::String* script);
    void OnDestroy();
};

struct WebPageScreen : SedgeEngine::MonoBehaviour
{
    System::String* pageUrl;
    WebViewObject* webView;
    SedgeEngine::GameObject* messageDialog;
    // The title strip's way back to the menu.
    SedgeEngine::UI::Button* backButton;
    // Set once the screen is on its way out: one scene change is all.
    bool leaving;

    // The address texts.
    static constexpr const char* kPrefix = "https://sedge.example.org/help/";
    static constexpr const char* kFrenchPart = "fr";
    static constexpr const char* kSpanishPart = "es";
    static constexpr const char* kGermanPart = "de";
    static constexpr const char* kJapanesePart = "ja";
    static constexpr const char* kDefaultPart = "en";
    static constexpr const char* kJoiner = "/";
    static constexpr const char* kAndroidPart = "android";
    // Every other platform's page is that of the system this build runs on.
#if defined(__linux__)
    static constexpr const char* kOtherPart = "linux";
#else
    static constexpr const char* kOtherPart = "ios";
#endif
    static constexpr const char* kSuffix = ".html";
    static constexpr const char* kRemoteScheme = "http";
    static constexpr const char* kSchemeSeparator = "://";
    static constexpr const char* kLocalPrefix = "file://";
    static constexpr const char* kExtensions[3] = {".css", ".js", ".html"};
    static constexpr const char* kWebViewName = "WebView";
    static constexpr const char* kStaleObjectName = "MenuMusic";
    static constexpr const char* kLoadedScript = "document.body.style.background='transparent';";
    static constexpr const char* kNoConnectionKey = "web_no_connection";
    static constexpr const char* kBackKey = "web_back";

    // What Awake and Update read; tests (and the screenshots' offline step) replace them.
    static inline int32_t (*platformCode)() = nullptr;
    static inline int32_t (*reachability)() = nullptr;
    static inline bool (*backKeyReleased)() = nullptr;
    // Scene changes (load, load in the background, unload), by name; tests watch them.
    static inline void (*sceneChange)(const char* what, System::String* sceneName) = nullptr;

    void Awake();
    void Start();
    sr::Iterator PageRoutine();
    void Update();
    static void ExitToMenu();
    // The screen's back (its button and Escape): ExitToMenu, once.
    void Leave();
    // The no-connection message with its way back; the web view, if any, makes room for it.
    void ShowNoConnection();
    // The web view's error callback: the page did not load.
    void OnPageFailed(System::String* message);
    void OnPageLoaded(System::String* message);

    // The page address for a language identifier and a platform code.
    static System::String* BuildAddress(System::String* language, int32_t platform);
    // A page's message: only http and https addresses open in the browser.
    static void OpenPageLink(System::String* message);
    // Writes the bytes over the target through a temporary file, so a failure keeps the previous copy.
    static void ReplaceFile(System::String* target, sr::Array<uint8_t>* bytes);
    // Every space of the address percent-encoded.
    static System::String* EncodeSpaces(System::String* url);

private:
    static int32_t Platform();
};

void RegisterWebPageScreen(sr::Image* image);
