/*
 * Draws the match held by Game::MatchSession and passes the player's actions on. Start prepares
 * texts, panels and badges, then has BuildBoard create the cell tokens, cards and hero tokens from
 * the model on the next frame. After that, control arrives mostly through static events, which
 * OnEnable subscribes and OnDisable drops from one shared list. Scores, counts and the crown's
 * place are read from the running game whenever they are shown, so the model stays the one source.
 * Side "one" is player1 and side "two" is player2, whatever colour each one plays.
 */
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/Match/OpeningLight.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/OnlineMatchManager.h"
#include "Game/OnlineMode.h"
#include "Game/Presentation/Match/GameSoundPlayer.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/OnlineTurnClock.h"
#include "Game/Presentation/Match/BoardAnimations.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/TransformWrite.h"
#include "Game/Screens/EndPanels.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/TapRelay.h"
#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "Packages/Tween/Ease.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Core/Graphic.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

using Presentation::TransformWrite;

using SedgeEngine::GameObject;
using SedgeEngine::Vector3;

namespace
{
namespace S = SedgeEngine;
constexpr int kQuartIn = LeanTweenEase::easeInQuart;
// An in-out back ease pulls away a little first and overshoots before it rests, so a badge moved
// with it passes its goal for a moment.
constexpr int kBackInOut = LeanTweenEase::easeInOutBack;
constexpr int32_t kHeroTokenSeed = 9;

// Asks the engine's own object-to-bool conversion instead of testing the pointer. The helpers
// below use it to pass quietly over parts the scene does not have.
bool Exists(S::Object* o)
{
    return S::Object::op_Implicit(o);
}

// Needs a running match, since the result is dereferenced at once. Start leaves early when there
// is none, and OnEnable and OnApplicationQuit read the session's game themselves because they can
// be called without one.
Game::GameMode* Running()
{
    return &*sr::Ref<Game::GameMode>(Game::MatchSession::GetInstance()->game);
}

S::Transform* TransformOf(S::GameObject* go)
{
    return sr::Ref<S::GameObject>(go)->get_transform();
}

// The game object of child `index` of `go`, or null when there is none.
GameObject* ChildOf(GameObject* go, int32_t index)
{
    // A null parent gives null back, so lookups can be nested: in ChildOf(ChildOf(badgeOne, 1), 1)
    // a missing first level ends the chain without a crash. Callers therefore need to test the
    // last result only.
    if (!Exists(go))
        return nullptr;
    S::Transform* t = go->get_transform();
    if (index < 0 || index >= t->get_childCount())
        return nullptr;
    return t->GetChild(index)->get_gameObject();
}

void SetSpriteColour(GameObject* go, float r, float g, float b, float a)
{
    if (!Exists(go))
        return;
    if (auto* sprite = S::Typed::GetComponent<S::SpriteRenderer>(go))
        sprite->set_color(S::Color{r, g, b, a});
}

// Each of the two objects' sprite renderers takes the other's picture.
void TradeSprites(GameObject* a, GameObject* b)
{
    auto* one = Exists(a) ? S::Typed::GetComponent<S::SpriteRenderer>(a) : nullptr;
    auto* two = Exists(b) ? S::Typed::GetComponent<S::SpriteRenderer>(b) : nullptr;
    // Both renderers must be there before either is written. With one missing, both objects keep
    // their pictures, so the two sides never end up showing the same one.
    if (!Exists(one) || !Exists(two))
        return;
    S::Sprite* picture = one->get_sprite();
    one->set_sprite(two->get_sprite());
    two->set_sprite(picture);
}

void SetSortingOrder(S::Component* c, int32_t order)
{
    if (!Exists(c))
        return;
    if (auto* renderer = S::Typed::GetComponent<S::Renderer>(c))
        renderer->set_sortingOrder(order);
}

// Accepts null, so the result of a ChildOf lookup can be handed in unchecked.
void SetSortingOrder(GameObject* go, int32_t order)
{
    if (!Exists(go))
        return;
    if (auto* renderer = S::Typed::GetComponent<S::Renderer>(go))
        renderer->set_sortingOrder(order);
}

void ShowText(S::TextMesh* text, const std::string& value)
{
    if (Exists(text))
        text->set_text(sr::Str(value.c_str()));
}

// A name plate's room for its name, between the ring and the plate's end; a
// longer name (a computer's level in French) shrinks into it.
constexpr float kNameRoom = 2.3f;

// The text is set before the fit, because the fit has to work on the name that will be seen, not
// on the one shown before.
void ShowName(S::TextMesh* text, const std::string& value)
{
    ShowText(text, value);
    if (Exists(text))
        LocalizedMeshLabel::FitWidth(text, kNameRoom);
}

// "Ann Lee" gives "Ann". Without a space, find returns npos and substr keeps the whole text; a
// null string gives an empty one, and so does a text that starts with a space.
std::string FirstWord(System::String* s)
{
    std::string text = s != nullptr ? sr::ToUtf8(s) : std::string();
    return text.substr(0, text.find(' '));
}

void SetPanelActive(S::Component* panel, bool on)
{
    if (Exists(panel))
        panel->get_gameObject()->SetActive(on);
}

// Works in world angles, so a turned parent does not add to the result. The x and y angles are
// read back and written again unchanged.
void SetZRotation(S::Component* c, float z)
{
    if (!Exists(c))
        return;
    S::Transform* t = c->get_transform();
    Vector3 e = t->get_eulerAngles();
    TransformWrite::EulerAngles(t, Vector3{e.x, e.y, z});
}

S::Sprite* LoadSprite(const char* path)
{
    return S::Resources::Load<S::Sprite>(sr::Str(path));
}

// A closed cell's token keeps the neutral folder and stays unseen as an empty
// cell's does, so the board itself shows the wall: a darkened stone of the
// neutral picture on the token (no collider: taps still reach the token), faded
// in with the set-up's tokens.
constexpr char kClosedCellName[] = "ClosedCell";

void ShowClosedCell(GameObject* token, S::Sprite* picture, S::Object* material)
{
    auto* stone = sr::New<GameObject>(sr::Str(kClosedCellName));
    auto* sprite = S::Typed::AddComponent<S::SpriteRenderer>(stone);
    sprite->set_sortingOrder(Presentation::kCellTokenSortingOrder);
    if (S::Object::op_Implicit(material))
        sprite->set_material(material);
    sprite->set_sprite(picture);
    // The false keeps the stone's local position, which is zero for a new object, so it lands
    // exactly on its token and moves along with it.
    stone->get_transform()->SetParent(token->get_transform(), false);
    // Alpha starts at 0 and the tween below raises only the alpha. It waits 1 second and runs 1.5,
    // the same timing CreateCellToken gives an owned cell, so stones and tokens are all fully seen
    // after 2.5 seconds.
    sprite->set_color(S::Color{0.55f, 0.55f, 0.6f, 0});
    LeanTween::alpha(stone, 1.0f, 1.5f)->setDelay(1.0f);
}
}

PlaySceneController::PlaySceneController()
{
    // Indexed by column first, then row. The slots are filled by BuildCells, so CrownCellObject
    // and whatever else needs a cell's token must wait until the board is built.
    cells = CellGrid::New(9, 9);
    savedHeroRotation = Vector3{0, 0, -1};
    // Taken from the game's seedable source, so a seeded run draws its decks alike;
    // placing the hero tokens starts it again from their own seed.
    random = Game::GameRandom::NewSource();
    opponentName = sr::EmptyString();
}

Game::PlayerHand* PlaySceneController::PlayerOne()
{
    return sr::Ref<Game::PlayerHand>(Running()->player1);
}

Game::PlayerHand* PlaySceneController::PlayerTwo()
{
    return sr::Ref<Game::PlayerHand>(Running()->player2);
}

// Compares colours, not hand objects, so it relies on the two players having different colours.
// PlaceHeroToken and UpdateHeroCount choose their side in the same way.
bool PlaySceneController::CurrentIsPlayerOne()
{
    return sr::Ref<Game::PlayerHand>(Running()->current)->colour == PlayerOne()->colour;
}

// GameModeF is recognised by its type before ResumeSettings is asked for; the other modes' code is
// read from their settings. Start, OnEnable and LoadModeOverlay branch on this value, so a new
// mode has to give its code here.
int32_t PlaySceneController::ModeCode()
{
    Game::GameMode* game = Running();
    if (sr::Is<Game::GameModeF>(game))
        return Game::kModeTutorial;
    return sr::Ref<Game::MatchSettings>(game->ResumeSettings())->mode;
}

void PlaySceneController::Start()
{
    // The menus start the match before they load this scene.
    if (Game::RunningGame() == nullptr)
    {
        Game::LogError("the play scene was loaded with no running match: it stays empty");
        return;
    }
    ApplyAudioOptions(Game::OptionsStore::Load());
    if (GameObject* stale = GameObject::Find(sr::Str(Presentation::kStaleObjectName)))
        S::Object::Destroy(stale);
    // Asks for room for 800 tweens before FadeIn or a badge starts the first one here. The board's
    // fade-in can start up to 81 at once, one for each cell that is owned or blocked.
    LeanTween::init(800);
    S::Application::set_targetFrameRate(30);
    const int32_t mode = ModeCode();
    if (mode == Game::kModeLevel)
    {
        // A restarted level comes up at once, while a fresh one fades in. Each branch of Start
        // sets the overlay on or off outright, so the state it was saved with in the scene does
        // not matter.
        if (sr::Ref<Game::GameModeB>(sr::As<Game::GameModeB>(Running()))->restarted)
            sr::Ref<GameObject>(fadeRoot)->SetActive(false);
        else
        {
            sr::Ref<GameObject>(fadeRoot)->SetActive(true);
            FadeIn();
        }
    }
    else
    {
        if (mode == Game::kModeOnline)
        {
            opponentName = Game::OnlineMatchManager::Instance()->opponentName;
            Game::OnlineMatchManager::SendRating();
        }
        sr::Ref<GameObject>(fadeRoot)->SetActive(mode == Game::kModeFixedSetup);
        if (mode == Game::kModeFixedSetup)
            FadeIn();
    }
    S::Screen::set_sleepTimeout(-1);
    // Has to come before BuildBoard, because it creates the card and hero rows at the sizes that
    // dealing and token placing then fill.
    InitView();
    // The board is built once the opening has been set up, on the next frame.
    Invoke(sr::Str("BuildBoard"), 0.0f);
}

void PlaySceneController::ApplyAudioOptions(Game::SavedOptions* options)
{
    GameObject* audio = GameObject::Find(sr::Str(Presentation::kAudioRootName));
    // Without an audio root or without options, every source keeps the mute state it has.
    if (!Exists(audio) || options == nullptr)
        return;
    S::Transform* root = audio->get_transform();
    for (int32_t i = 0; i <= 16 && i < root->get_childCount(); ++i)
    {
        auto* source = S::Typed::GetComponent<S::AudioSource>(root->GetChild(i)->get_gameObject());
        if (!Exists(source))
            continue;
        // A source's place under the audio root alone decides which switch rules it: children 4,
        // 5, 11 and 12 follow musicOn, the others up to 16 follow effectsOn. A child without a
        // source is skipped but still counts, so reordering the children changes what each option
        // mutes.
        const bool music = i == 4 || i == 5 || i == 11 || i == 12;
        source->set_mute(music ? !options->musicOn : !options->effectsOn);
    }
}

// The quartic ease-in holds the overlay back at first and clears it late: halfway, at 0.2 seconds,
// progress is 0.5 to the fourth power, 0.0625, so alpha is still about 0.94. The overlay is
// switched off at the end and no longer covers the scene.
void PlaySceneController::FadeIn()
{
    // Owned by the overlay, so the fade ends with it.
    LeanTween::value(fadeRoot, 1.0f, 0.0f, 0.4f)
        ->setEase(kQuartIn)
        ->setOnUpdate(System::Action<float>::New<&PlaySceneController::SetFadeAlpha>(this))
        ->setOnComplete(System::Action<>::FromLambda([this] { sr::Ref<GameObject>(fadeRoot)->SetActive(false); }, this));
}

void PlaySceneController::SetFadeAlpha(float alpha)
{
    if (!Exists(fadeImage))
        return;
    // The overlay may be a UI graphic or a plain sprite, so the graphic is tried first. White
    // leaves the picture's own colours alone, and only the alpha changes.
    if (auto* graphic = S::Typed::GetComponent<S::UI::Graphic>(fadeImage))
        graphic->set_tint(S::Color{1, 1, 1, alpha});
    else
        SetSpriteColour(fadeImage, 1, 1, 1, alpha);
}

void PlaySceneController::InitView()
{
    Game::PlayerHand* one = PlayerOne();
    Game::PlayerHand* two = PlayerTwo();
    // The hand and hero sizes are copied once and size the four rows below. PlaceHeroTokens loops
    // to the copied slot counts, so the copies and the rows must stay equal; changing one without
    // the other would index outside a row.
    handSizeOne = one->handSize;
    handSizeTwo = two->handSize;
    heroSlotsOne = one->shownHeroes;
    heroSlotsTwo = two->shownHeroes;
    cardsOne = ObjectRow::New(handSizeOne);
    cardsTwo = ObjectRow::New(handSizeTwo);
    heroTokensOne = ObjectRow::New(heroSlotsOne);
    heroTokensTwo = ObjectRow::New(heroSlotsTwo);

    // Within one sorting layer a higher order is drawn over a lower one. The score numbers at 6
    // lie under the board picture's 8, the counters and names share that 8, and the badges' own
    // texts at 10 lie over both.
    SetSortingOrder(scoreTextOne, 6);
    SetSortingOrder(scoreTextTwo, 6);
    for (S::Component* text : {static_cast<S::Component*>(tokensLeftText), static_cast<S::Component*>(scoreFloatOne),
                               static_cast<S::Component*>(scoreFloatTwo), static_cast<S::Component*>(heroCountOne),
                               static_cast<S::Component*>(heroCountTwo), static_cast<S::Component*>(nameTextOne),
                               static_cast<S::Component*>(nameTextTwo)})
        SetSortingOrder(text, 8);
    SetSortingOrder(ChildOf(boardRoot, 0), 8);
    SetSortingOrder(ChildOf(ChildOf(badgeOne, 1), 1), 10);
    SetSortingOrder(ChildOf(ChildOf(badgeTwo, 1), 1), 10);

    if (IsOnline())
    {
        Game::OnlineMatchManager* online = Game::OnlineMatchManager::Instance();
        // Online names are set here because SetPlayerLabels leaves an online match alone. Only the
        // first word is shown, and ShowName shrinks it when it is still too wide.
        ShowName(nameTextOne, FirstWord(sr::Ref<Game::ProfileData>(online->profile)->userName));
        ShowName(nameTextTwo, FirstWord(online->opponentName));
    }
    ShowHeroCounts();

    // HandleBackKey tells an open panel by its active state. One left active in the saved scene
    // would take the first back press, so these are all closed before play.
    for (S::Component* panel :
         {static_cast<S::Component*>(menuPanel), stageResultPanel, duelResultPanel, static_cast<S::Component*>(onlineResultPanel),
          sparePanel, confirmPanel, guidedResultPanel, aiResultPanel, static_cast<S::Component*>(pagesPanel),
          static_cast<S::Component*>(timeoutPanel), static_cast<S::Component*>(noticePanel), static_cast<S::Component*>(disconnectPanel)})
        SetPanelActive(panel, false);
    if (Exists(messageBox))
        messageBox->ResetImmediate();

    OrientBoard();
    OrientScoreText();
    OrientTokensText();
    PlaceBadges();
    LoadModeOverlay();
}

// Runs one of two entrances. Online, the badges first slide to the height of their spots in 2
// seconds and SlideBadgesIn carries on from there. In other modes they are put in place at once
// and only swell to 1.2 and shrink back, 1.2 seconds each way.
void PlaySceneController::PlaceBadges()
{
    SetBadgeColours();
    if (IsOnline())
    {
        auto slide = [this](GameObject* badge, GameObject* spot) {
            const float from = TransformOf(badge)->get_position().y;
            LeanTween::value(badge, from, TransformOf(spot)->get_position().y, 2.0f)
                ->setEase(kBackInOut)
                ->setOnUpdate(System::Action<float>::FromLambda(
                    [badge](float v) {
                        // The x position is read again on every step, so this slide changes the
                        // height alone and does not undo a sideways move made meanwhile. The z
                        // position is forced to 0.
                        S::Transform* t = TransformOf(badge);
                        TransformWrite::Position(t, Vector3{t->get_position().x, v, 0});
                    },
                    badge))
                ->setOnComplete(System::Action<>::New<&PlaySceneController::SlideBadgesIn>(this));
        };
        slide(badgeOne, badgeSpotOne);
        slide(badgeTwo, badgeSpotTwo);
        return;
    }
    for (GameObject* badge : {badgeOne, badgeTwo})
        TransformWrite::Scale(badge, Vector3{1.2f, 1.2f, 1}, 1.2f)->setOnComplete(System::Action<>::New<&PlaySceneController::SettleBadges>(this));
    const Vector3 spotOne = TransformOf(badgeSpotOne)->get_position();
    const Vector3 spotTwo = TransformOf(badgeSpotTwo)->get_position();
    TransformWrite::Position(TransformOf(badgeOne), Vector3{spotOne.x - 1.1f, spotOne.y, 0});
    TransformWrite::Position(TransformOf(badgeTwo), Vector3{spotTwo.x - 1.1f, spotTwo.y, 0});
}

void PlaySceneController::SlideBadgesIn()
{
    for (GameObject* badge : {badgeOne, badgeTwo})
        TransformWrite::Scale(badge, Vector3{1.2f, 1.2f, 1}, 1.2f)->setOnComplete(System::Action<>::New<&PlaySceneController::SettleBadges>(this));
    // The 1.2 second delay equals the length of the swell above, so the badges start sideways just
    // as SettleBadges begins to shrink them. With the 2 second slide before it, the entrance takes
    // 2 + 1.2 + 1.5 = 4.7 seconds.
    TransformWrite::MoveLocalX(badgeOne, TransformOf(badgeSpotOne)->get_position().x - 1.1f, 1.5f)->setEase(kBackInOut)->setDelay(1.2f);
    TransformWrite::MoveLocalX(badgeTwo, TransformOf(badgeSpotTwo)->get_position().x - 1.1f, 1.5f)->setEase(kBackInOut)->setDelay(1.2f);
}

void PlaySceneController::SettleBadges()
{
    TransformWrite::Scale(badgeOne, Vector3{1, 1, 1}, 1.2f);
    TransformWrite::Scale(badgeTwo, Vector3{1, 1, 1}, 1.2f);
}

void PlaySceneController::SetBadgeColours()
{
    // The scene's pictures already suit a player one of the other colour, so there is nothing to
    // change unless player one is ColourB.
    if (PlayerOne()->colour != Game::PlayerColour::ColourB)
        return;
    auto dress = [](GameObject* badge, const char* plate, const char* frame, const char* icon) {
        S::Sprite* plateSprite = LoadSprite(plate);
        // The child numbers are the badge's layout in the scene: 1 and 2 carry the plate, 4 the
        // frame, and the icon sits three levels down at 1, 0, 0. A missing part is skipped without
        // a message, so a reordered badge shows up only as a wrong picture.
        for (int32_t child : {1, 2})
            if (GameObject* part = ChildOf(badge, child))
                if (auto* r = S::Typed::GetComponent<S::SpriteRenderer>(part))
                    r->set_sprite(plateSprite);
        if (GameObject* part = ChildOf(badge, 4))
            if (auto* r = S::Typed::GetComponent<S::SpriteRenderer>(part))
                r->set_sprite(LoadSprite(frame));
        if (GameObject* part = ChildOf(ChildOf(ChildOf(badge, 1), 0), 0))
            if (auto* r = S::Typed::GetComponent<S::SpriteRenderer>(part))
                r->set_sprite(LoadSprite(icon));
    };
    dress(badgeOne, Presentation::kBadgeOnePlate, Presentation::kBadgeOneFrame, Presentation::kBadgeOneIcon);
    dress(badgeTwo, Presentation::kBadgeTwoPlate, Presentation::kBadgeTwoFrame, Presentation::kBadgeTwoIcon);
    GameObject* nameOne = ChildOf(ChildOf(badgeOne, 1), 1);
    GameObject* nameTwo = ChildOf(ChildOf(badgeTwo, 1), 1);
    if (auto* t = Exists(nameOne) ? S::Typed::GetComponent<S::TextMesh>(nameOne) : nullptr)
        t->set_color(S::Color{0.4f, 0.4f, 0.4f, 1});
    if (auto* t = Exists(nameTwo) ? S::Typed::GetComponent<S::TextMesh>(nameTwo) : nullptr)
        t->set_color(S::Color{0.2f, 0, 0, 1});
    if (Exists(nameOne) && Exists(nameTwo))
    {
        const Vector3 a = nameOne->get_transform()->get_localPosition();
        TransformWrite::LocalPosition(nameOne->get_transform(), nameTwo->get_transform()->get_localPosition());
        TransformWrite::LocalPosition(nameTwo->get_transform(), a);
    }
    // The names on the traded plates take the plates' text colours.
    auto tint = [](S::TextMesh* name, const float (&rgb)[3]) {
        if (Exists(name))
            name->set_color(S::Color{rgb[0], rgb[1], rgb[2], 1});
    };
    tint(nameTextOne, Presentation::kNameOnSecondColour);
    tint(nameTextTwo, Presentation::kNameOnFirstColour);
    // The sides' other pictures (score ring, score bar, hero badge) are twins,
    // one of each colour: trading them dresses each side in its player's
    // colour (the turn markers trade theirs when they are enabled). Once only:
    // a second trade would give them back.
    if (picturesTraded)
        return;
    picturesTraded = true;
    TradeSprites(turnMarkOne, turnMarkTwo);
    TradeSprites(scoreBarOne, scoreBarTwo);
    TradeSprites(heroBadgeOne, heroBadgeTwo);
}

void PlaySceneController::LoadModeOverlay()
{
    const int32_t mode = ModeCode();
    std::string path;
    if (mode == Game::kModeLevel)
    {
        // Holds a path of up to 63 characters and its end mark. snprintf cuts a longer one instead
        // of writing past the buffer, and the load would then look for the cut name.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, Presentation::kLevelOverlayFormat, sr::As<Game::GameModeB>(Running())->levelRow);
        path = buffer;
    }
    else if (mode == Game::kModeFixedSetup)
        path = Presentation::kSetupOverlayPath;
    else
        return;
    // A mode without an overlay of its own plays without one.
    auto* overlay = S::Resources::Load<GameObject>(sr::Str(path.c_str()));
    if (!Exists(overlay))
    {
        Game::LogInfo("no overlay at " + path);
        return;
    }
    S::Typed::Instantiate(overlay);
}

void PlaySceneController::BuildBoard()
{
    // A second build would deal the hands into slots that are taken.
    if (boardBuilt)
        return;
    boardBuilt = true;
    // Comes before the other steps because they work on what it creates: the hand refresh needs
    // dealt cards, and the crown needs the cell tokens.
    RefreshBoardState();
    LockWaitingHand();
    StartTurnPulse();
    // Both hands are drawn as they stand from the first frame, before any turn starts.
    HandView::RefreshHand(PlayerOne(), cardsOne);
    HandView::RefreshHand(PlayerTwo(), cardsTwo);
    // The crown takes its place from the token of the model's crown cell, not from a position of
    // its own, so it also stands right on a resumed board.
    const Vector3 at = TransformOf(CrownCellObject())->get_position();
    TransformWrite::Position(TransformOf(crown), at);
    SetPlayerLabels();
    // A board that starts finished ends before any move: no turn may start on it.
    if (Running()->CheckGameOver())
        Game::GameEvents::GameOver.Raise();
    else if (auto* online = sr::As<Game::GameModeE>(Running()))
        online->OpenFirstRemoteTurn();
    else if (Game::MatchSession::GetInstance()->resumedFromSave)
        // A kept match resumes on a board in play: like a prepared board it is lit at
        // once, so its turn starts for whichever side is to move (the computer too).
        LightFlash::LightsUp.Raise();
}

GameObject* PlaySceneController::CrownCellObject()
{
    // Model coordinates index the view's grid directly, x as the column and y as the row. A crown
    // at x 4, y 2 finds the token that CreateCellToken made for row letter C and label 5.
    Game::BoardCoord* at = sr::Ref<Game::BoardCoord>(sr::Ref<Game::BoardCell>(sr::Ref<Game::Board>(Running()->board)->crown)->coord);
    return (*cells)(at->x, at->y);
}

// BuildCells and PlaceHeroTokens create new objects and overwrite the stored references without
// destroying the old ones, so this belongs to a scene that is still empty. LockOtherHand comes
// last because it acts on the cards dealt just before.
void PlaySceneController::RefreshBoardState()
{
    ShowTokensLeft();
    ShowScores();
    BuildCells();
    DealHands();
    PlaceHeroTokens();
    HandView::LockOtherHand(Running()->current, cardsOne, cardsTwo);
}

void PlaySceneController::LockWaitingHand()
{
    if (!CurrentIsPlayerOne())
        HandView::LockHand(cardsTwo);
}

void PlaySceneController::PlayerLabels(Game::GameMode* game, std::string& one, std::string& two)
{
    // Two players at one device are players 1 and 2; against the computer the
    // player is "You" and the opponent the computer, at its level when it has one.
    if (sr::Is<Game::GameModeD>(game))
    {
        one = sr::ToUtf8(LocalizationManager::Get(sr::Str(Presentation::kPlayerOneLabel)));
        two = sr::ToUtf8(LocalizationManager::Get(sr::Str(Presentation::kPlayerTwoLabel)));
        return;
    }
    one = sr::ToUtf8(LocalizationManager::Get(sr::Str(Presentation::kYouLabel)));
    const auto* computer = sr::As<Game::GameModeC>(game);
    // The -1 stands for a mode that has no level. It falls through to the plain computer label, as
    // does any difficulty outside 0 to 2.
    const int32_t level = computer != nullptr ? computer->difficulty : -1;
    if (level == 0)
        two = sr::ToUtf8(LocalizationManager::Get(sr::Str(Presentation::kComputerEasyLabel)));
    else if (level == 1)
        two = sr::ToUtf8(LocalizationManager::Get(sr::Str(Presentation::kComputerNormalLabel)));
    else if (level == 2)
        two = sr::ToUtf8(LocalizationManager::Get(sr::Str(Presentation::kComputerHardLabel)));
    else
        two = sr::ToUtf8(LocalizationManager::Get(sr::Str(Presentation::kComputerLabel)));
}

void PlaySceneController::SetPlayerLabels()
{
    if (IsOnline())
        return;
    std::string one, two;
    PlayerLabels(Running(), one, two);
    ShowName(nameTextOne, one);
    ShowName(nameTextTwo, two);
}

void PlaySceneController::ShowHeroCounts()
{
    auto show = [](Game::PlayerHand* hand, GameObject* badge, S::TextMesh* count) {
        // The number appears only from five uses up. With 7 left the badge turns opaque and shows
        // 7; with 4 the text is blank and the badge keeps the colour it has. UpdateHeroCount uses
        // the same limit, so change both together.
        if (hand->heroes < 5)
        {
            ShowText(count, "");
            return;
        }
        SetSpriteColour(badge, 1, 1, 1, 1);
        ShowText(count, std::to_string(hand->heroes));
    };
    show(PlayerOne(), heroBadgeOne, heroCountOne);
    show(PlayerTwo(), heroBadgeTwo, heroCountTwo);
}

void PlaySceneController::UpdateHeroCount(Game::PlayerHand* hand)
{
    hand = sr::Ref<Game::PlayerHand>(hand);
    // Follows one use during play. Going from 6 to 5 shows "5" and puts a token into slot 3; from
    // 5 to 4 hides the badge, blanks the number and fills slot 3 once more. With three or fewer
    // left it returns here, so used tokens are no longer replaced.
    if (hand->heroes < 4)
        return;
    const bool one = hand->colour == PlayerOne()->colour;
    GameObject* badge = one ? heroBadgeOne : heroBadgeTwo;
    S::TextMesh* count = one ? heroCountOne : heroCountTwo;
    if (hand->heroes == 4)
        SetSpriteColour(badge, 1, 1, 1, 0);
    ShowText(count, hand->heroes < 5 ? std::string() : std::to_string(hand->heroes));
    PlaceHeroToken(static_cast<int32_t>(hand->colour), 3);
}

void PlaySceneController::PlaceHeroTokens()
{
    // Every load of a match tilts and shifts its tokens alike, so they never rearrange on a resume.
    random = sr::New<System::Random>(kHeroTokenSeed);
    // Every token draws two numbers from the same source, first its tilt and then its shift.
    // Adding a draw, or placing player two first, would change the look of every token that
    // follows.
    for (int32_t i = 0; i < heroSlotsOne; ++i)
        PlaceHeroToken(static_cast<int32_t>(PlayerOne()->colour), i);
    for (int32_t i = 0; i < heroSlotsTwo; ++i)
        PlaceHeroToken(static_cast<int32_t>(PlayerTwo()->colour), i);
}

void PlaySceneController::PlaceHeroToken(int32_t colour, int32_t slot)
{
    std::string path = Presentation::kHeroTokenPrefix;
    // Colour 1 takes the second name and any other value the first, so an unexpected colour cannot
    // index outside the table.
    path += Presentation::kHeroColourNames[colour == 1 ? 1 : 0];
    path += Presentation::kHeroTokenSuffix;
    auto* prefab = S::Resources::Load<GameObject>(sr::Str(path.c_str()));
    GameObject* token = S::Typed::Instantiate(prefab);
    const bool one = colour == static_cast<int32_t>(PlayerOne()->colour);
    ObjectRow* anchors = sr::Ref<ObjectRow>(one ? heroAnchorsOne : heroAnchorsTwo);
    S::Transform* t = token->get_transform();
    TransformWrite::Position(t, TransformOf((*anchors)[slot])->get_position());
    if (auto* renderer = S::Typed::GetComponent<S::Renderer>(token))
        renderer->set_material(S::Resources::Load(sr::Str(Presentation::kHeroTokenMaterial)));
    // The upper bound of Next is not included, so side one tilts by -10 to 9 degrees. Side two
    // gets 170 to 189, the same spread turned half round to face the other side of the board.
    const int32_t tilt = one ? random->Next(-10, 10) : random->Next(170, 190);
    TransformWrite::EulerAngles(t, Vector3{0, 0, static_cast<float>(tilt)});
    Vector3 p = t->get_position();
    // Next(-1, 1) yields -1 or 0, so a token either stays level with its anchor or drops by half a
    // unit, and never rises. The z position is then set to 0 whatever the anchor's was.
    p.y += 0.5f * static_cast<float>(random->Next(-1, 1));
    p.z = 0;
    TransformWrite::Position(t, p);
    (*sr::Ref<ObjectRow>(one ? heroTokensOne : heroTokensTwo))[slot] = token;
}

void PlaySceneController::ShowTokensLeft()
{
    const int32_t left = Running()->tokensLeft;
    ShowText(tokensLeftText, std::to_string(left));
    // Tested for equality so that the repeating pulse is started at three tokens and not once more
    // at two and at one. PulseTokensLeft itself does nothing once none are left.
    if (left == 3)
        InvokeRepeating(sr::Str("PulseTokensLeft"), 0.0f, 1.6f);
}

void PlaySceneController::PulseTokensLeft()
{
    if (Running()->tokensLeft <= 0 || !Exists(tokensLeftText))
        return;
    GameObject* text = tokensLeftText->get_gameObject();
    // One pulse is four tweens in a row: grow until 0.5 seconds, fade out until 0.8, fade in until
    // 1.1, shrink until 1.6. That equals the repeat period in ShowTokensLeft, so lengthening a
    // step without the period would make pulses overlap.
    TransformWrite::Scale(text, Vector3{1.7f, 1.7f, 1}, 0.5f);
    LeanTween::alpha(text, 0.0f, 0.3f)->setDelay(0.5f);
    LeanTween::alpha(text, 1.0f, 0.3f)->setDelay(0.8f);
    TransformWrite::Scale(text, Vector3{1, 1, 1}, 0.5f)->setDelay(1.1f);
}

// Both scores are computed from the board on each call, so calling it twice for one move shows the
// same values. That matters because ScoreFloatDone and the delayed call in FloatScores can both
// lead here.
void PlaySceneController::ShowScores()
{
    Game::ScorePair* scores = Game::ScorePair::Compute(Running()->board);
    PieceAnimator::SetScoreBars(scoreBarOne, scoreBarTwo, scores->scoreA, scores->scoreB);
    PieceAnimator::StartScoreCount(this, scoreTextOne, scores->scoreA, 0);
    PieceAnimator::StartScoreCount(this, scoreTextTwo, scores->scoreB, 1);
}

void PlaySceneController::FloatScores()
{
    // With two players at one device, side two's floating label is turned half round so that the
    // player across the table can read it.
    if (ModeCode() == Game::kModeTwoPlayers && Exists(scoreFloatTwo))
        TransformWrite::EulerAngles(scoreFloatTwo->get_transform(), Vector3{0, 0, 180});
    Game::ScorePair* scores = Game::ScorePair::Compute(Running()->board);
    // From the token just laid, on the crown's new cell.
    GameObject* from = CrownCellObject();
    PieceAnimator::FloatScoreDelta(sr::Ref<S::TextMesh>(scoreFloatOne)->get_gameObject(), scoreTextOne, scores->scoreA, from);
    PieceAnimator::FloatScoreDelta(sr::Ref<S::TextMesh>(scoreFloatTwo)->get_gameObject(), scoreTextTwo, scores->scoreB, from);
    // The labels' arrival shows the scores; when a move's arrival goes unheard
    // the scores would stay a move behind, so they are shown once the labels'
    // flight is over in any case (the newer count of a display wins).
    LeanTween::delayedCall(0.7f, System::Action<>::New<&PlaySceneController::ShowScores>(this));
}

void PlaySceneController::BuildCells()
{
    // Rows 0 to 8 become the letters A to I, which the picture paths use.
    for (int32_t row = 0; row < 9; ++row)
        for (int32_t column = 0; column < 9; ++column)
            CreateCellToken(static_cast<char16_t>(u'A' + row), column, row);
}

void PlaySceneController::CreateCellToken(char16_t rowLetter, int32_t column, int32_t row)
{
    auto* coord = sr::New<Game::BoardCoord>(column, row);
    Game::BoardCell* modelCell = sr::Ref<Game::Board>(Running()->board)->GetCell(coord);
    const char* folder = CellTokenView::FolderForOwner(static_cast<int32_t>(modelCell->owner));

    auto* token = sr::New<GameObject>(sr::Str("Cell"));
    auto* sprite = S::Typed::AddComponent<S::SpriteRenderer>(token);
    // Above the board picture, which the screen draws at sorting order 8.
    sprite->set_sortingOrder(Presentation::kCellTokenSortingOrder);
    // The sprite material of the resources store, where the screen's data has one.
    S::Object* material = S::Resources::Load(sr::Str(Presentation::kSpriteMaterialPath));
    if (S::Object::op_Implicit(material))
        sprite->set_material(material);
    // The picture's path is built from the owner's folder, the row letter and the column counted
    // from 1: column 4 of row 2 ends in C and 5, joined by the label separator. Each cell thus has
    // a picture of its own in each owner's folder.
    std::string path = Presentation::kCellSpritePrefix;
    path += folder;
    path += Presentation::kCellSpriteSeparator;
    path += static_cast<char>(rowLetter);
    path += Presentation::kCellLabelSeparator;
    path += std::to_string(column + 1);
    sprite->set_sprite(LoadSprite(path.c_str()));

    // The anchors lie row by row, nine to a row, so column 4 of row 2 is anchor 4 + 9 * 2 = 22.
    // Their order in the scene must match, or tokens would stand on the wrong squares.
    S::Transform* anchor = (*sr::Ref<sr::Array<S::Transform*>>(cellAnchors))[column + 9 * row];
    const Vector3 at = sr::Ref<S::Transform>(anchor)->get_position();
    TransformWrite::Position(token->get_transform(), Vector3{at.x, at.y, at.z - 5});

    // A cell's collider (a unit box, as the cell) meets the pointer forwarder's ray.
    S::Typed::AddComponent<S::BoxCollider>(token);
    S::Typed::AddComponent<TapRelay>(token);
    S::Typed::AddComponent<TouchKind>(token)->kind = TouchKindCode::Cell;

    // Every token starts unseen, and only owned cells with a coloured picture fade in below. An
    // empty cell keeps its collider and tap relay, which do not depend on the colour, so it can
    // still be tapped. The folder is compared as a std::string because comparing char pointers
    // would compare addresses.
    sprite->set_color(S::Color{1, 1, 1, 0});
    if (modelCell->owner != Game::CellOwner::Empty && std::string(folder) != Presentation::kNeutralFolder)
        LeanTween::alpha(token, 1.0f, 1.5f)->setDelay(1.0f);
    if (modelCell->owner == Game::CellOwner::Blocked)
        ShowClosedCell(token, sprite->get_sprite(), material);

    // The holder gets a new BoardCell made from the coordinates alone, not the model's own cell.
    // Its owner does not follow the match, so a cell's present owner has to be looked up on the
    // board.
    auto* holder = S::Typed::AddComponent<CellHolder>(token);
    holder->cellRecord = sr::New<Game::BoardCell>(sr::New<Game::BoardCoord>(column, row));
    (*cells)(column, row) = token;
}

void PlaySceneController::DealHands()
{
    // Unfilled places in a hand are null and are passed over. Each card is dealt with the state
    // the model gives it, so a resumed hand looks as it was left.
    for (Game::PlayerHand* player : {PlayerOne(), PlayerTwo()})
        for (Game::Card* card : *sr::Ref<sr::Array<Game::Card*>>(player->cards))
            if (card != nullptr)
                HandView::DealCard(player, card, static_cast<int32_t>(card->state), cardsOne, cardsTwo, handAnchorOne, handAnchorTwo);
}

void PlaySceneController::OrientBoard()
{
    GameObject* picture = ChildOf(boardRoot, 0);
    if (!Exists(picture))
        return;
    // Only the exact upright key leaves the picture at 0 degrees; any other mode key turns it to
    // 90.
    const bool upright = sr::ToUtf8(Running()->ModeKey()) == Presentation::kUprightOrientation;
    TransformWrite::EulerAngles(picture->get_transform(), Vector3{0, 0, upright ? 0.0f : 90.0f});
}

void PlaySceneController::OrientScoreText()
{
    SetZRotation(scoreTextTwo, Running()->HandAngle());
}

void PlaySceneController::OrientTokensText()
{
    // The counter turns half as far as the second hand, and the other way: a hand angle of 180
    // gives -90, so it lies sideways between the two players, while 0 leaves it upright.
    const float angle = -0.5f * Running()->HandAngle();
    // The caption turns about the counter, so it stays under the number as its reader sees it.
    if (Exists(tokensLeftText) && Exists(tokensLeftCaption))
    {
        S::Transform* caption = tokensLeftCaption->get_transform();
        const Vector3 centre = tokensLeftText->get_transform()->get_position();
        const Vector3 at = caption->get_position();
        // Only the difference to the caption's present angle is turned. From 0 to -90 degrees, a
        // caption one unit below the number, offset (0, -1), moves to (-1, 0) on its left. A later
        // call with the same angle turns by nothing or by a full circle, so the caption does not
        // wander.
        const float turn = (angle - caption->get_eulerAngles().z) * std::numbers::pi_v<float> / 180.0f;
        const float dx = at.x - centre.x, dy = at.y - centre.y;
        TransformWrite::Position(caption, Vector3{centre.x + dx * std::cos(turn) - dy * std::sin(turn),
                                                  centre.y + dx * std::sin(turn) + dy * std::cos(turn), at.z});
    }
    // The rotations are written after the caption has been moved, because the move reads the
    // caption's old angle. Done first, the difference would be zero and the caption would turn on
    // the spot.
    SetZRotation(tokensLeftText, angle);
    SetZRotation(tokensLeftCaption, angle);
}

void PlaySceneController::RefreshOrientation()
{
    OrientBoard();
    OrientScoreText();
}

void PlaySceneController::OpenMenu()
{
    SetPanelActive(menuPanel, true);
    // Hands and cells stay off until ResumeInput runs, which is subscribed to MenuClosed. Closing
    // the panel without raising that event would leave the board untouchable.
    HandView::SetHandsTouchable(cardsOne, cardsTwo, false);
    CellTokenView::SetCellsEnabled(cells, false);
}

void PlaySceneController::ResumeInput()
{
    // The labels are fetched from the localization again, so they show its current texts once the
    // menu or the pages are closed.
    SetPlayerLabels();
    HandView::SetHandsTouchable(cardsOne, cardsTwo, true);
    CellTokenView::SetCellsEnabled(cells, true);
}

// Also switches the board's own tap relay, which OpenMenu and ResumeInput do not touch. Input
// turned off through here therefore has to be turned on through here as well.
void PlaySceneController::SetInputEnabled(bool on)
{
    HandView::SetHandsTouchable(cardsOne, cardsTwo, on);
    CellTokenView::SetCellsEnabled(cells, on);
    // The board's own tap switch stands for its collider.
    if (Exists(boardRoot))
        if (auto* relay = S::Typed::GetComponent<TapRelay>(boardRoot))
            relay->set_enabled(on);
}

// When backKeyReleased is set, it is asked instead of the keyboard, so Escape then counts only if
// that function reports it. The release is used, not the press, so holding the key down acts once.
void PlaySceneController::Update()
{
    // The back key: Android's, or Escape wherever a keyboard has one (a phone
    // without either never sends it), so a window's Escape does what the
    // screen's back does.
    const bool released = backKeyReleased != nullptr ? backKeyReleased() : S::Input::GetKeyUp(S::KeyCode::Escape);
    if (released)
        HandleBackKey();
}

void PlaySceneController::HandleBackKey()
{
    // The panels are tried in a fixed order and each case returns, so one press acts on a single
    // panel even when several are open. The pause menu comes last, when none of them took the key.
    auto active = [](S::Component* panel) { return Exists(panel) && panel->get_gameObject()->get_activeSelf(); };
    // Back on the open confirm panel counts as agreeing: the online match is quit, and the panel
    // is not merely closed.
    if (active(confirmPanel))
    {
        Game::LogInfo("back key: leaving the online match");
        Game::OnlineMatchManager::QuitMatch();
        return;
    }
    if (active(pagesPanel))
    {
        // Back moves the pages forward rather than closing them.
        pagesPanel->NextPage();
        return;
    }
    if (active(timeoutPanel))
    {
        timeoutPanel->Close();
        return;
    }
    if (active(noticePanel))
    {
        noticePanel->Close();
        return;
    }
    if (active(disconnectPanel))
    {
        disconnectPanel->Close();
        return;
    }
    // A finished match offers its result's own buttons, never the pause menu.
    if (active(menuPanel) || PlayEnded())
        return;
    sr::Ref<GameSoundPlayer>(sound)->Play(8);
    OpenMenu();
}

// Every subscription of the screen, in one order: OnEnable adds them, OnDisable
// removes them, so the two can never disagree.
template<class Visit>
void PlaySceneController::VisitSubscriptions(Visit visit)
{
    visit(TapRelay::Tapped, System::Action<GameObject*>::New<&PlaySceneController::OnTap>(this));
    auto modeEvent = [this] { return System::Action<int32_t>::New<&PlaySceneController::OnModeEvent>(this); };
    // The same value of onlineMode must stand when handlers are added and when they are removed,
    // or this signal would be visited on one walk and not on the other.
    if (onlineMode != nullptr)
        visit(onlineMode->TurnSignal(), modeEvent());
    visit(Game::GameModeC::s_TurnSignal, modeEvent());
    visit(Game::GameModeB::s_TurnSignal, modeEvent());
    visit(Game::GameModeD::s_TurnSignal, modeEvent());
    visit(Game::GameModeA::s_TurnSignal, modeEvent());
    visit(OnlineTurnClock::TimeUp, System::Action<int32_t, int32_t, int32_t>::New<&PlaySceneController::OnTimeOut>(this));
    visit(Game::GameEvents::GameOver, System::Action<>::New<&PlaySceneController::OnGameOver>(this));
    // The online layer's decision (a player who did not come back) is the model's move time-out.
    visit(Game::GameEvents::MatchDecided, System::Action<int32_t, Game::PlayerColour, bool>::New<&PlaySceneController::OnMatchDecided>(this));
    // The steps of a move are chained through events: a finished sound clip completes the card
    // play, a finished flip moves the crown, the landed crown calls OnCrownLanded, and arriving
    // labels show the scores. Each step waits for the one before to raise its event.
    visit(GameSoundPlayer::ClipFinished, System::Action<>::New<&PlaySceneController::CompleteCardPlay>(this));
    visit(CellTokenView::FlipFinished, System::Action<>::New<&PlaySceneController::MoveCrownToCell>(this));
    visit(GameMenuOverlay::MenuClosed, System::Action<>::New<&PlaySceneController::ResumeInput>(this));
    visit(PieceAnimator::CrownMoved, System::Action<>::New<&PlaySceneController::OnCrownLanded>(this));
    // The score numbers and bars follow the floating labels' arrival.
    visit(PieceAnimator::ScoreFloatDone, System::Action<>::New<&PlaySceneController::ShowScores>(this));
    visit(Game::OnlineMatchEvents::OnCountdownText, System::Action<System::String*, bool>::New<&PlaySceneController::OnOnlineMessage>(this));
    visit(Game::OnlineMatchEvents::OnCountdownEnded, System::Action<>::New<&PlaySceneController::OnWaitEnded>(this));
    // Input comes back when the pages are read.
    visit(InstructionsPager::Finished, System::Action<>::New<&PlaySceneController::ResumeInput>(this));
    visit(Game::GameModeA::Milestone, System::Action<>::New<&PlaySceneController::OpenPagesPanel>(this));
    visit(TimeoutPanel::Closed, System::Action<int32_t, int32_t>::New<&PlaySceneController::ShowTimeOutResult>(this));
    visit(NoticePanel::Closed, System::Action<>::New<&PlaySceneController::ShowResult>(this));
    visit(MatchNotice::NoticeClosed, System::Action<>::New<&PlaySceneController::ShowResult>(this));
    visit(DisconnectPanel::Closed, System::Action<>::New<&PlaySceneController::ResumeInput>(this));
    visit(Game::OnlineMatchEvents::OnOpponentLeftMatch, System::Action<>::New<&PlaySceneController::OnOpponentLeft>(this));
    // The rooms layer's report of a lost or failed connection, as the online layer passes it on.
    visit(Game::OnlineMatchEvents::OnConnectionFailed, System::Action<int32_t>::New<&PlaySceneController::OnConnectionLost>(this));
}

void PlaySceneController::OnEnable()
{
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    // The null test comes first because ModeCode dereferences the running game, and the scene can
    // be enabled without a match.
    onlineMode = game != nullptr && ModeCode() == Game::kModeOnline ? game : nullptr;
    VisitSubscriptions([](auto& event, auto* handler) { event.Add(handler); });
    // The opponent may ask for a rematch before this side has shown the match's end.
    if (onlineMode != nullptr)
        Game::GameModeE::AddHandler(System::Action<int32_t>::New<&PlaySceneController::OnRematchData>(this));
}

void PlaySceneController::OnDisable()
{
    // The handlers are built anew for this walk, so removal depends on each one naming the same
    // method and target as when it was added.
    VisitSubscriptions([](auto& event, auto* handler) { event.Remove(handler); });
    Game::GameModeE::RemoveHandler(System::Action<int32_t>::New<&PlaySceneController::OnRematchData>(this));
    // Cleared after the walk, which needs it to reach the online turn signal. Clearing it sooner
    // would leave this scene's handler on that signal.
    onlineMode = nullptr;
}

// A window closed mid-match keeps the match for Resume, as "Save and leave"
// does; a match kept before stays instead, since nobody was asked to replace it.
void PlaySceneController::OnApplicationQuit()
{
    Game::GameMode* mode = Game::MatchSession::GetInstance()->game;
    // With no match, an online match or a finished one, the store is left as it is. The null test
    // has to stay first, since IsOver is called on the mode.
    if (mode == nullptr || sr::Is<Game::GameModeE>(mode) || mode->IsOver())
        return;
    if (Game::SavedMatchStore::WouldReplace(mode))
    {
        Game::LogInfo("closed mid-match: the match kept before stays for Resume");
        return;
    }
    Game::SavedMatchStore::Save(mode);
    Game::LogInfo("closed mid-match: the match is kept for Resume");
}

// Makes the fields and methods known to the script runtime by name. Invoke and InvokeRepeating ask
// for "BuildBoard" and "PulseTokensLeft" as plain text, so renaming a method means changing its
// entry here and those calls too; the compiler does not notice a mismatch.
void RegisterPlaySceneController(sr::Image* image)
{
    using P = PlaySceneController;
    sr::DefineClass<NamePlateToggle, S::MonoBehaviour>(image, "", "NamePlateToggle").Field("open", &NamePlateToggle::open);
    sr::DefineClass<P, S::MonoBehaviour>(image, "", "PlaySceneController")
        .Field("handAnchorOne", &P::handAnchorOne)
        .Field("handAnchorTwo", &P::handAnchorTwo)
        .Field("cardsOne", &P::cardsOne)
        .Field("cardsTwo", &P::cardsTwo)
        .Field("heroAnchorsOne", &P::heroAnchorsOne)
        .Field("heroAnchorsTwo", &P::heroAnchorsTwo)
        .Field("heroTokensOne", &P::heroTokensOne)
        .Field("heroTokensTwo", &P::heroTokensTwo)
        .Field("scoreTextOne", &P::scoreTextOne)
        .Field("scoreTextTwo", &P::scoreTextTwo)
        .Field("scoreBarOne", &P::scoreBarOne)
        .Field("scoreBarTwo", &P::scoreBarTwo)
        .Field("turnMarkOne", &P::turnMarkOne)
        .Field("turnMarkTwo", &P::turnMarkTwo)
        .Field("boardRoot", &P::boardRoot)
        .Field("turnFrameTwo", &P::turnFrameTwo)
        .Field("turnFrameOne", &P::turnFrameOne)
        .Field("resultDimmer", &P::resultDimmer)
        .Field("heroBadgeOne", &P::heroBadgeOne)
        .Field("heroBadgeTwo", &P::heroBadgeTwo)
        .Field("badgeOne", &P::badgeOne)
        .Field("badgeTwo", &P::badgeTwo)
        .Field("badgeSpotOne", &P::badgeSpotOne)
        .Field("badgeSpotTwo", &P::badgeSpotTwo)
        .Field("crown", &P::crown)
        .Field("menuPanel", &P::menuPanel)
        .Field("stageResultPanel", &P::stageResultPanel)
        .Field("pagesPanel", &P::pagesPanel)
        .Field("duelResultPanel", &P::duelResultPanel)
        .Field("aiResultPanel", &P::aiResultPanel)
        .Field("onlineResultPanel", &P::onlineResultPanel)
        .Field("rematchPrompt", &P::rematchPrompt)
        .Field("guidedResultPanel", &P::guidedResultPanel)
        .Field("confirmPanel", &P::confirmPanel)
        .Field("sparePanel", &P::sparePanel)
        .Field("messageBox", &P::messageBox)
        .Field("disconnectPanel", &P::disconnectPanel)
        .Field("timeoutPanel", &P::timeoutPanel)
        .Field("noticePanel", &P::noticePanel)
        .Field("cells", &P::cells)
        .Field("cellAnchors", &P::cellAnchors)
        .Field("tokensLeftText", &P::tokensLeftText)
        .Field("tokensLeftCaption", &P::tokensLeftCaption)
        .Field("scoreFloatOne", &P::scoreFloatOne)
        .Field("scoreFloatTwo", &P::scoreFloatTwo)
        .Field("heroCountOne", &P::heroCountOne)
        .Field("heroCountTwo", &P::heroCountTwo)
        .Field("nameTextOne", &P::nameTextOne)
        .Field("nameTextTwo", &P::nameTextTwo)
        .Field("fadeRoot", &P::fadeRoot)
        .Field("fadeImage", &P::fadeImage)
        .Field("handSizeOne", &P::handSizeOne)
        .Field("handSizeTwo", &P::handSizeTwo)
        .Field("heroSlotsOne", &P::heroSlotsOne)
        .Field("heroSlotsTwo", &P::heroSlotsTwo)
        .Field("matchEnded", &P::matchEnded)
        .Field("savedHeroRotation", &P::savedHeroRotation)
        .Field("boardView", &P::boardView)
        .Field("tokenView", &P::tokenView)
        .Field("sound", &P::sound)
        .Field("random", &P::random)
        .Field("opponentName", &P::opponentName)
        .Field("timeOutHandled", &P::timeOutHandled)
        .Field("resultRecorded", &P::resultRecorded)
        .Field("crownInFlight", &P::crownInFlight)
        .Field("gameOverShown", &P::gameOverShown)
        .Field("boardBuilt", &P::boardBuilt)
        .Field("onlineMode", &P::onlineMode)
        .Method<&P::Start>("Start")
        .Method<&P::Update>("Update")
        .Method<&P::OnEnable>("OnEnable")
        .Method<&P::OnDisable>("OnDisable")
        .Method<&P::OnApplicationQuit>("OnApplicationQuit")
        .Method<&P::BuildBoard>("BuildBoard")
        .Method<&P::RefreshOrientation>("RefreshOrientation")
        .Method<&P::PulseTokensLeft>("PulseTokensLeft")
        .Method<&P::ShowRematchPrompt>("ShowRematchPrompt")
        .Method<&P::EndTurnLogged>("EndTurnLogged")
        .Method<&P::OnDisconnected>("OnDisconnected")
        .Method<&P::OnConnectionLost>("OnConnectionLost", {"cause"})
        .Method<&P::OpenPagesPanel>("OpenPagesPanel")
        .Method<&P::ShowResult>("ShowResult")
        .Method<&P::SetFadeAlpha>("SetFadeAlpha", {"alpha"})
        .Method<&P::OnTap>("OnTap", {"obj"})
        .Method<&P::OnModeEvent>("OnModeEvent", {"code"});
}
