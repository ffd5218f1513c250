#pragma once
// The intro video screen: plays the intro clip of the player's language. The
// first time it cannot be skipped and its end starts the guided match; later a
// tap stops it and fades in the start button, and the end of the clip or the
// button leads to the main menu.
#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct Component;
namespace UI
{
struct Button;
struct RawImage;
}
namespace Video
{
struct VideoPlayer;
}
}

struct IntroVideoScreen : SedgeEngine::MonoBehaviour
{
    SedgeEngine::Video::VideoPlayer* videoPlayer;
    SedgeEngine::UI::Button* startButton;
    SedgeEngine::Component* quitDialog;
    SedgeEngine::Component* localizationManager;
    SedgeEngine::Component* buttonGroup;
    bool finished;
    // Shows the video player's frames on the canvas (optional).
    // The end-of-clip handler added by Start, removed again when the screen is disabled.
    System::Object* endHandler;

    // The player-preferences key of the video-seen flag (0 until the first full viewing).
    static constexpr const char* kVideoSeenKey = "IntroVideoSeen";
    // The clip's resource path: the pattern with the language's suffix.
    static constexpr const char* kClipPathPattern = "Video/Intro_";

    void OnEnable();
    void Start();
    void Update();
    void OnDisable();
    void OnVideoEnd(SedgeEngine::Video::VideoPlayer* player);
    void FadeInStartButton();
    static System::String* ClipSuffix();
};

void RegisterIntroVideoScreen(sr::Image* image);
