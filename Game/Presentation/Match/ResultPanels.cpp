/*
 * Shows how a match ended: one panel for a draw, one for a win or a loss, and a stage screen that
 * chooses between them. Start makes the headlines clear and applies the music option; Show then
 * fades graphics in with staggered delays, so the timings of one outcome belong together.
 * StageResultScreen::ShowResult reads the winner from the session's match, calls Show on one panel
 * and then sets the result text and buttons. The fades share one tween channel that changes a
 * graphic's alpha and nothing else in its colour.
 */
#include "Game/Presentation/Match/ResultPanels.h"

#include "Game/GameMode.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/ScreenLinks.h"
#include "Game/Presentation/TransformWrite.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/SetupModes.h"
#include "Game/Stores.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Core/Text.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"

using SedgeEngine::Color;
using SedgeEngine::GameObject;
using SedgeEngine::Object;
using SedgeEngine::Vector3;
using SedgeEngine::UI::Graphic;

namespace
{
// White like kOpaque but with alpha 0, so a fade from here to alpha 1 ends at the picture's own
// colours without any shift of hue.
constexpr Color kClear{1.0f, 1.0f, 1.0f, 0.0f};
constexpr Color kOpaque{1.0f, 1.0f, 1.0f, 1.0f};
// A lost match earns no star: its stars stand dim, as empty places, not in the win's gold.
constexpr Color kUnearnedStar{0.42f, 0.42f, 0.46f, 1.0f};

// Liveness test for the tween channel. It uses the engine's own object conversion instead of
// comparing the pointer with null.
bool Alive(System::Object* target)
{
    return Object::op_Implicit(static_cast<Object*>(target));
}

// The channel works on Vector3 values, so the alpha travels in x while y and z stay zero.
Vector3 ReadAlpha(System::Object* g)
{
    return Vector3{static_cast<Graphic*>(g)->get_tint().a, 0.0f, 0.0f};
}

// Reads the current tint back on each write and replaces only the alpha. A colour set just before
// or during a fade therefore survives it, which the stars of a win rely on.
void WriteAlpha(System::Object* g, Vector3 v)
{
    auto* graphic = static_cast<Graphic*>(g);
    Color c = graphic->get_tint();
    c.a = v.x;
    graphic->set_tint(c);
}

// Handed to LeanTween by address, so it sits at namespace scope, where it outlives every tween.
const TweenChannel kGraphicAlpha{nullptr, ReadAlpha, WriteAlpha, Alive, 1};

void PlayJingle(SedgeEngine::Component* jingle)
{
    auto* source = SedgeEngine::Typed::GetComponent<SedgeEngine::AudioSource>(sr::Ref<SedgeEngine::Component>(jingle));
    sr::Ref<SedgeEngine::AudioSource>(source)->Play();
}

// Only ever mutes: with music on the source is left as it is. The panels call this from Start, so
// the option counts as it stood then, not when the jingle plays.
void MuteUnlessMusic(SedgeEngine::Component* jingle, bool music)
{
    if (music)
        return;
    auto* source = SedgeEngine::Typed::GetComponent<SedgeEngine::AudioSource>(sr::Ref<SedgeEngine::Component>(jingle));
    sr::Ref<SedgeEngine::AudioSource>(source)->set_mute(true);
}

bool MusicOn()
{
    return sr::Ref<Game::SavedOptions>(Game::OptionsStore::Load())->musicOn;
}

// The headline names the outcome in the player's language (the scene's text is only a placeholder).
void ShowHeadline(Graphic* headline, const char* key)
{
    // A headline that is not a Text, such as a picture, is left unchanged and still fades in.
    if (auto* text = sr::As<SedgeEngine::UI::Text>(headline))
        text->set_content(Presentation::ScreenLinks::Text(sr::Str(key)));
}

// Calls f from the highest index down to 0: with three entries the order is 2, 1, 0. An empty list
// makes no call. The order matters where f keeps a running delay, as it does for the stars.
template<class F>
void LastToFirst(GraphicList* list, F&& f)
{
    sr::Ref<GraphicList> graphics(list);
    for (int32_t i = graphics->get_Count() - 1; i >= 0; --i)
        f((*graphics)[i]);
}
}

// The target alpha goes into x, where WriteAlpha picks it up. The returned tween lets callers
// chain a delay.
LTDescr* ResultPanelTweens::FadeGraphic(Graphic* graphic, float to, float seconds)
{
    return LeanTween::custom(&*sr::Ref<Graphic>(graphic), &kGraphicAlpha, Vector3{to, 0.0f, 0.0f}, seconds);
}

LTDescr* ResultPanelTweens::RotateZ(GameObject* target, float to, float seconds)
{
    return Presentation::TransformWrite::RotateLocalZ(&*sr::Ref<GameObject>(target), to, seconds);
}

// Only the headline is cleared here; the art and decorations keep the tint the scene gave them
// until Show.
void DrawResultPanel::Start()
{
    sr::Ref<Graphic>(headline)->set_tint(kClear);
    MuteUnlessMusic(jingle, MusicOn());
}

// Headline and jingle start at once. The art waits 0.4 s and fades for 2 s, so it is complete at
// 2.4 s. The decorations turn opaque immediately, without a tween.
void DrawResultPanel::Show()
{
    ShowHeadline(headline, Presentation::kDrawHeadlineKey);
    ResultPanelTweens::FadeGraphic(headline, 1.0f, 1.0f);
    PlayJingle(jingle);
    ResultPanelTweens::FadeGraphic(leftArt, 1.0f, 2.0f)->setDelay(0.4f);
    ResultPanelTweens::FadeGraphic(rightArt, 1.0f, 2.0f)->setDelay(0.4f);
    LastToFirst(decorations, [](Graphic* g) { sr::Ref<Graphic>(g)->set_tint(kOpaque); });
}

void WinLoseResultPanel::Start()
{
    sr::Ref<Graphic>(headline)->set_tint(kClear);
    sr::Ref<Graphic>(subline)->set_tint(kClear);
    const bool music = MusicOn();
    MuteUnlessMusic(winJingle, music);
    MuteUnlessMusic(loseJingle, music);
}

void WinLoseResultPanel::Show(bool won)
{
    ShowHeadline(headline, won ? Presentation::kWonHeadlineKey : Presentation::kLostHeadlineKey);
    ResultPanelTweens::FadeGraphic(headline, 1.0f, 1.0f);
    ResultPanelTweens::FadeGraphic(subline, 1.0f, 1.0f);
    // Rotation acts on the objects, not on their graphics, and both outcomes tilt the art, so the
    // objects are fetched before the branch.
    GameObject* left = sr::Ref<Graphic>(leftArt)->get_gameObject();
    GameObject* right = sr::Ref<Graphic>(rightArt)->get_gameObject();
    if (won)
    {
        PlayJingle(winJingle);
        // On a win the art comes late, from 4.0 s to 5.5 s, after the first stars have begun at
        // 3.5 s.
        ResultPanelTweens::FadeGraphic(leftArt, 1.0f, 1.5f)->setDelay(4.0f);
        ResultPanelTweens::FadeGraphic(rightArt, 1.0f, 1.5f)->setDelay(4.0f);
        LastToFirst(stars, [this](Graphic* star) {
            // In the picture's own colours, also after a loss shown by the same panel.
            sr::Ref<Graphic>(star)->set_tint(Color{1.0f, 1.0f, 1.0f, star->get_tint().a});
            // The step is both the length of a fade and the gap to the next, so each star starts
            // as the one before it ends. On a first win the last star in the list starts at 3.5 s,
            // the next at 3.57 s, then 3.64 s.
            ResultPanelTweens::FadeGraphic(star, 1.0f, kStarStep)->setDelay(revealDelay);
            revealDelay += kStarStep;
        });
        // The tilt starts half a second before the art is fully visible and ends at 9.2 s. A loss
        // uses the opposite signs.
        ResultPanelTweens::RotateZ(left, -9.0f, 4.2f)->setDelay(5.0f);
        ResultPanelTweens::RotateZ(right, 9.0f, 4.2f)->setDelay(5.0f);
        return;
    }
    PlayJingle(loseJingle);
    ResultPanelTweens::FadeGraphic(leftArt, 1.0f, 2.0f)->setDelay(0.4f);
    ResultPanelTweens::FadeGraphic(rightArt, 1.0f, 2.0f)->setDelay(0.4f);
    // Alpha is 1 in this colour, so the stars appear at once. revealDelay is not touched, so a
    // loss does not push back the stars of a later win.
    LastToFirst(stars, [](Graphic* star) { sr::Ref<Graphic>(star)->set_tint(kUnearnedStar); });
    // Starts at 2.4 s, exactly when the art's fade (0.4 s delay plus 2 s) is done.
    ResultPanelTweens::RotateZ(left, 9.0f, 2.4f)->setDelay(2.4f);
    ResultPanelTweens::RotateZ(right, -9.0f, 2.4f)->setDelay(2.4f);
}

namespace
{
// Depends on the scene's layout: the named holder must sit under the screen's first child. A
// holder without a Text raises the null-reference error here, so the caller gets a usable pointer.
SedgeEngine::UI::Text* ResultText(SedgeEngine::MonoBehaviour* screen)
{
    SedgeEngine::Transform* holder = screen->get_transform()->GetChild(0)->Find(sr::Str(Presentation::kResultTextName));
    return &*sr::Ref<SedgeEngine::UI::Text>(SedgeEngine::Typed::GetComponent<SedgeEngine::UI::Text>(holder));
}

// The stage title goes where the text has "{0}"; any other brace in a
// translation is shown as written, never read as a format item.
System::String* Formatted(const char* key, System::String* title)
{
    return sr::Ref<System::String>(Presentation::ScreenLinks::Text(sr::Str(key)))->Replace(sr::Str("{0}"), title);
}
}

void StageResultScreen::Start()
{
    // Next and menu share this one action, so both leave the same way; only retry has its own.
    auto leave = SedgeEngine::Events::EventAction<>::FromLambda([this] { LeaveResult(); }, this);
    sr::Ref<SedgeEngine::UI::Button>(nextButton)->get_onClick()->AddListener(leave);
    sr::Ref<SedgeEngine::UI::Button>(menuButton)->get_onClick()->AddListener(leave);
    sr::Ref<SedgeEngine::UI::Button>(retryButton)
        ->get_onClick()
        ->AddListener(SedgeEngine::Events::EventAction<>::FromLambda([this] { Retry(); }, this));
}

void StageResultScreen::ShowResult()
{
    Game::GameMode* game = &*sr::Ref<Game::GameMode>(Game::MatchSession::GetInstance()->game);
    Game::SavedMatchStore::Forget(game);
    const int32_t winner = game->Winner();
    // Null for any mode other than GameModeB. The title lookup and the last-stage test below both
    // check for that first.
    auto* stage = sr::As<Game::GameModeB>(game);
    System::String* title = stage != nullptr && stage->setup != nullptr
                                ? Presentation::ScreenLinks::StageTitle(stage->setup->sceneObjectName, stage->setup->title)
                                : sr::Str("");
    SedgeEngine::UI::Text* text = ResultText(this);
    auto* panel = SedgeEngine::Typed::GetComponent<WinLoseResultPanel>(sr::Ref<GameObject>(winLoseObject));
    // Winner() gives a colour value, not a player's index, so it is compared with the colour
    // player one holds in this match. Of the other values, 2 selects the draw panel and the rest
    // count as a loss.
    if (winner == static_cast<int32_t>(sr::Ref<Game::PlayerHand>(game->player1)->colour))
    {
        sr::Ref<WinLoseResultPanel>(panel)->Show(true);
        text->set_content(Formatted(Presentation::kStageWonKey, title));
        // Each outcome sets both the retry and the next button, so nothing depends on how the
        // scene or an earlier result left them.
        retryButton->get_gameObject()->SetActive(false);
        if (stage != nullptr && stage->levelRow == kLastStage)
        {
            // The last stage's next button leads out of the campaign.
            SedgeEngine::Transform* label = nextButton->get_transform()->GetChild(0);
            // The label's key changes too, so a later change of language keeps it.
            if (auto* localised = SedgeEngine::Typed::GetComponent<LocalizedLabel>(label))
                localised->key = sr::Str(Presentation::kLastStageNextKey);
            // The visible text is set as well as the key, and separately, because the label may
            // carry either component without the other.
            if (auto* labelText = SedgeEngine::Typed::GetComponent<SedgeEngine::UI::Text>(label))
                labelText->set_content(Presentation::ScreenLinks::Text(sr::Str(Presentation::kLastStageNextKey)));
        }
        nextButton->get_gameObject()->SetActive(true);
        return;
    }
    // A draw differs from a loss only in its panel: it gets the same lost text, with retry shown
    // and next hidden.
    if (winner == 2)
        sr::Ref<DrawResultPanel>(SedgeEngine::Typed::GetComponent<DrawResultPanel>(sr::Ref<GameObject>(drawObject)))->Show();
    else
        sr::Ref<WinLoseResultPanel>(panel)->Show(false);
    text->set_content(Formatted(Presentation::kStageLostKey, title));
    retryButton->get_gameObject()->SetActive(true);
    nextButton->get_gameObject()->SetActive(false);
}

void StageResultScreen::LeaveResult()
{
    Presentation::ScreenLinks::LoadScene(3);
}

void StageResultScreen::Retry()
{
    // The session's existing match is restarted before the scene load is requested; no new match
    // is created here.
    sr::Ref<Game::GameMode>(Game::MatchSession::GetInstance()->game)->Restart();
    Presentation::ScreenLinks::LoadScene(8);
}

void RegisterResultPanels(sr::Image* image)
{
    using SedgeEngine::MonoBehaviour;
    using D = DrawResultPanel;
    using W = WinLoseResultPanel;
    // The registered names are plain strings, so renaming a C++ member does not rename them; the
    // two have to be kept in step by hand.
    sr::DefineClass<D, MonoBehaviour>(image, "", "DrawResultPanel")
        .Field("headline", &D::headline)
        .Field("decorations", &D::decorations)
        .Field("leftArt", &D::leftArt)
        .Field("rightArt", &D::rightArt)
        .Field("jingle", &D::jingle)
        .Method<&D::Start>("Start")
        .Method<&D::Show>("Show");
    sr::DefineClass<W, MonoBehaviour>(image, "", "WinLoseResultPanel")
        .Field("headline", &W::headline)
        .Field("subline", &W::subline)
        .Field("stars", &W::stars)
        .Field("leftArt", &W::leftArt)
        .Field("rightArt", &W::rightArt)
        .Field("winJingle", &W::winJingle)
        .Field("loseJingle", &W::loseJingle)
        .Field("revealDelay", &W::revealDelay)
        .Method<&W::Start>("Start")
        .Method<&W::Show>("Show", {"won"});
    using R = StageResultScreen;
    sr::DefineClass<R, MonoBehaviour>(image, "", "StageResultScreen")
        .Field("nextButton", &R::nextButton)
        .Field("retryButton", &R::retryButton)
        .Field("menuButton", &R::menuButton)
        .Field("winLoseObject", &R::winLoseObject)
        .Field("drawObject", &R::drawObject)
        .Method<&R::Start>("Start")
        .Method<&R::ShowResult>("ShowResult")
        .Method<&R::LeaveResult>("LeaveResult")
        .Method<&R::Retry>("Retry");
}
