// The tutorial table's set-up and life in the scene, and the views it builds:
// cells, both hands (cards and empty draw slots), hero tokens, name plates,
// the current-player pulse, the tokens-left counter and the scores.
#include "Game/Presentation/Table/TableController.h"

#include <string>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/Presentation/Effects/ScreenEffects.h"
#include "Game/Presentation/Match/CardHolder.h"
#include "Game/Presentation/Match/GameSoundPlayer.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/BoardAnimations.h"
#include "Game/Presentation/Match/RunningMatch.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/ScreenLinks.h"
#include "Game/Presentation/Table/HintBubble.h"
#include "Game/Presentation/Table/TableSupport.h"
#include "Game/Presentation/TransformWrite.h"
#include "Game/Screens/EndPanels.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/TapRelay.h"
#include "Game/Services/CsvPanels.h"
#include "Game/StandardModes.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "Packages/Tween/Ease.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Controls/Button.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

using Presentation::TransformWrite;

using SedgeEngine::GameObject;
using SedgeEngine::Vector3;
using namespace TableSupport;

namespace
{
namespace S = SedgeEngine;
// How far left of its target's x a panel comes to stand. PanelsEnter and PanelsGrow share it, so
// both ways of entering aim at the same column.
constexpr float kPanelOffset = 1.1f;
// Indexed by the numeric value of a card's distance, as the next table is by its direction. The
// words also become part of sprite paths in DealCard, so their order must follow the enums and
// their spelling the resources.
const char* const kDistanceNames[] = {"One", "Two", "Three"};
const char* const kDirectionNames[] = {"Up", "Right", "Left", "Down", "UpRight", "UpLeft", "DownRight", "DownLeft"};

GameObject* ChildOf(GameObject* go, int32_t index)
{
    return TransformOf(go)->GetChild(index)->get_gameObject();
}

// The part of a resource path that tells the second variant from the first; the first has no
// suffix. It serves for the side of the table as well as for the colour.
std::string Word(bool second)
{
    return second ? Presentation::kSecondColourSuffix : "";
}

template<class T>
T* LoadAt(const std::string& path)
{
    return S::Resources::Load<T>(sr::Str(path.c_str()));
}

void SetSortingOrder(GameObject* go, int32_t order)
{
    // An object without a renderer is passed over, so groups of mixed objects can be handed in.
    if (auto* renderer = S::Typed::GetComponent<S::Renderer>(sr::Ref<GameObject>(go)))
        renderer->set_sortingOrder(order);
}

void SetText(GameObject* go, System::String* text)
{
    sr::Ref<S::TextMesh>(S::Typed::GetComponent<S::TextMesh>(sr::Ref<GameObject>(go)))->set_text(text);
}

void SetZAngle(GameObject* go, float z)
{
    S::Transform* t = TransformOf(go);
    const Vector3 e = t->get_eulerAngles();
    TransformWrite::EulerAngles(t, Vector3{e.x, e.y, z});
}

void Hide(GameObject* go)
{
    sr::Ref<GameObject>(go)->SetActive(false);
}

// Finds a card's art by position in the hierarchy: child number `first` of the view, then that
// one's child number `second`. The card prefabs must keep this order.
S::SpriteRenderer* ArtAt(GameObject* view, int32_t first, int32_t second)
{
    S::Transform* holder = TransformOf(view)->GetChild(first)->GetChild(second);
    return &*sr::Ref<S::SpriteRenderer>(S::Typed::GetComponentInChildren<S::SpriteRenderer>(holder, true));
}
}

// Closes whichever popup shares the panel's object. The kinds are tried in turn, and an object
// with neither of the first two must carry a LocalizedText. These are the three types whose Closed
// events the table listens to.
void GuidePanel::Close()
{
    GameObject* panel = get_gameObject();
    if (auto* intro = S::Typed::GetComponent<CsvPopup>(panel); Exists(intro))
        intro->Close();
    else if (auto* keyed = S::Typed::GetComponent<KeyedPopup>(panel); Exists(keyed))
        keyed->Close();
    else
        sr::Ref<LocalizedText>(S::Typed::GetComponent<LocalizedText>(panel))->Close();
}

TableController::TableController()
{
    // The size matches the range that CellViewAt accepts and the loops of BuildCells.
    cellViews = CellGrid::New(9, 9);
    tokenRandom = Game::GameRandom::NewSource();
    // An empty list from the start, so the field is usable even when loading the codes fails in
    // Start.
    guidanceCodes = sr::New<Game::IntList>();
}

// Asks the running match on each call instead of keeping the player, so it needs a match to be
// running.
Game::PlayerHand* TableController::PlayerOne()
{
    return sr::Ref<Game::PlayerHand>(Running()->player1);
}

Game::PlayerHand* TableController::PlayerTwo()
{
    return sr::Ref<Game::PlayerHand>(Running()->player2);
}

// Compares colours, not objects, which works as long as the two players have different ones.
bool TableController::CurrentIsPlayerOne()
{
    return sr::Ref<Game::PlayerHand>(Running()->current)->colour == PlayerOne()->colour;
}

// For a running match that is a GameModeF. Code that can meet another mode has to test the type
// first, as ShowScoreEffects does with sr::Is.
Game::GameModeF* TableController::Tutorial()
{
    return sr::Cast<Game::GameModeF>(Running());
}

// Sets the scene up in two stages: the frame of the table now, the pieces on a later call. The
// check for a match comes first because BuildTable reads both players from it.
void TableController::Start()
{
    // The menu starts the tutorial match before it loads this scene.
    if (Game::RunningGame() == nullptr)
    {
        Game::LogError("the tutorial table was loaded with no running match: it stays empty");
        return;
    }
    ApplySoundOptions(Game::OptionsStore::Load());
    if (GameObject* stale = GameObject::Find(sr::Str(Presentation::kTableStaleObjectName)))
        S::Object::Destroy(stale);
    // Sets how many tweens can run at once. It has to precede the first tween, because LeanTween
    // otherwise sets itself up with its default limit and ignores a later init.
    LeanTween::init(800);
    S::Application::set_targetFrameRate(30);
    // Applies the first value at once, so the effect does not depend on when the tween makes its
    // first update. The tween then takes it from 5 to 0 in 0.6 seconds, and EndCameraIntro
    // switches the component off.
    SetCameraEffect(5.0f);
    LeanTween::value(5.0f, 0.0f, 0.6f)
        ->setEase(LeanTweenEase::easeOutQuad)
        ->setOnUpdate(System::Action<float>::New<&TableController::SetCameraEffect>(this))
        ->setOnComplete(System::Action<>::New<&TableController::EndCameraIntro>(this));
    S::Screen::set_sleepTimeout(-1);
    // Allocates the view rows that SetUpPieces fills, so it must run before the call scheduled
    // below.
    BuildTable();
    // The pieces go on the table on the next frame, then the first turn is lit.
    Invoke(sr::Str("SetUpPieces"), 0.0f);
    try
    {
        // Assigned only when loading succeeds; after an exception the constructor's empty list
        // stays in place.
        guidanceCodes = LoadGuidanceCodes();
    }
    catch (const sr::ScriptException& e)
    {
        // The match is still played, without the pointer's guidance.
        Game::LogError("the hint table gives no guidance codes: " + sr::ExceptionMessage(e.Object()));
    }
}

// Carries the player's sound options over to the scene's audio sources. Without the audio root or
// the options the sources keep their state.
void TableController::ApplySoundOptions(Game::SavedOptions* options)
{
    GameObject* audio = GameObject::Find(sr::Str(Presentation::kTableAudioRootName));
    if (!Exists(audio) || options == nullptr)
        return;
    S::Transform* root = audio->get_transform();
    // Sources are known by their position under the root, so moving a child changes which option
    // rules it. The child count also bounds the loop, for a root with fewer than 17 children.
    for (int32_t i = 0; i <= 16 && i < root->get_childCount(); ++i)
    {
        auto* source = S::Typed::GetComponent<S::AudioSource>(root->GetChild(i)->get_gameObject());
        if (!Exists(source))
            continue;
        // Children 11 and 12 follow the music option, the others the effects option. Mute is the
        // opposite of "on", hence the negations.
        const bool music = i == 11 || i == 12;
        source->set_mute(music ? !options->musicOn : !options->effectsOn);
    }
}

// Called for each step of the opening tween. The camera is looked up anew each time, and a missing
// camera or effect is ignored, so the tween can run on in a scene without them.
void TableController::SetCameraEffect(float value)
{
    S::Camera* camera = S::Camera::get_main();
    if (!Exists(camera))
        return;
    if (auto* effect = S::Typed::GetComponent<TexturedScreenEffect>(camera->get_gameObject()))
        effect->amountA = value;
}

void TableController::EndCameraIntro()
{
    S::Camera* camera = S::Camera::get_main();
    if (!Exists(camera))
        return;
    if (auto* effect = S::Typed::GetComponent<TexturedScreenEffect>(camera->get_gameObject()))
        effect->set_enabled(false);
}

// One release of the back key does one thing: the chain below acts on the first open panel it
// finds, and the pause menu opens when none is. The order of the branches is therefore the order
// of priority, and a new panel needs a place in it before the last branch.
void TableController::Update()
{
    // Escape is the phone's back key, and the desktop's.
    const bool released = backKeyReleased != nullptr ? backKeyReleased() : S::Input::GetKeyUp(S::KeyCode::Escape);
    if (!released)
        return;
    // Looks at the object's own active flag, not at its parents', and accepts a missing object as
    // inactive.
    auto active = [](GameObject* go) { return Exists(go) && go->get_activeSelf(); };
    if (active(hintPanel))
        hintPanel->SetActive(false);
    else if (active(introPanel))
        sr::Ref<CsvPopup>(S::Typed::GetComponent<CsvPopup>(introPanel))->Close();
    else if (active(stepPanelA))
        sr::Ref<KeyedPopup>(S::Typed::GetComponent<KeyedPopup>(stepPanelA))->Close();
    else if (active(stepPanelB))
        sr::Ref<LocalizedText>(S::Typed::GetComponent<LocalizedText>(stepPanelB))->Close();
    else if (active(endPanel))
        CloseEndPanel();
    else if (active(resultPanel))
    {
        // The match is over: the back key is the result's way back to the menu, not a pause.
        if (auto* result = S::Typed::GetComponent<ProgressResultPanel>(resultPanel); Exists(result) && Exists(result->menuButton))
            result->menuButton->get_onClick()->Invoke();
    }
    else if (active(pauseMenu))
    {
        // The back key closes the pause menu as its resume button does.
        if (auto* menu = S::Typed::GetComponent<GameMenuOverlay>(pauseMenu); Exists(menu))
            menu->Resume();
    }
    else if (S::Time::get_frameCount() != menuClosedFrame)
    {
        // Not on the frame the menu closed: the same key press would open it again.
        GameObject* blocker = GameObject::Find(sr::Str(Presentation::kTableBackBlockerName));
        // While the object of this name is active, the key does not open the menu.
        if (!active(blocker))
            OpenPauseMenu();
    }
}

// Every subscription of the table, in one order: OnEnable adds them, OnDisable
// removes them, so the two can never disagree.
template<class Visit>
void TableController::VisitSubscriptions(Visit visit)
{
    visit(TapRelay::Tapped, System::Action<GameObject*>::New<&TableController::OnObjectTouched>(this));
    visit(Game::GameModeF::s_TurnSignal, System::Action<int32_t>::New<&TableController::OnModeEvent>(this));
    visit(Game::GameEvents::GameOver, System::Action<>::New<&TableController::OnGameOver>(this));
    // A hero use ends when the flown token's strike sound has played.
    visit(GameSoundPlayer::ClipFinished, System::Action<>::New<&TableController::FinishMove>(this));
    // The crown moves on once its new cell shows the mover's token.
    visit(CellTokenView::FlipFinished, System::Action<>::New<&TableController::AdvanceCrown>(this));
    visit(GameMenuOverlay::MenuClosed, System::Action<>::New<&TableController::ResumePlay>(this));
    visit(PieceAnimator::CrownMoved, System::Action<>::New<&TableController::ShowScoreEffects>(this));
    visit(PieceAnimator::ScoreFloatDone, System::Action<>::New<&TableController::ShowScores>(this));
    // The intro's closing leads to the scripted card, while the closing of either step panel leads
    // on to the next hint.
    visit(CsvPopup::Closed, System::Action<>::New<&TableController::GuideToScriptedCard>(this));
    visit(KeyedPopup::Closed, System::Action<>::New<&TableController::ShowNextHint>(this));
    visit(LocalizedText::Closed, System::Action<>::New<&TableController::ShowNextHint>(this));
}

void TableController::OnEnable()
{
    VisitSubscriptions([](auto& event, auto* handler) { event.Add(handler); });
}

void TableController::OnDisable()
{
    // The events are static and outlive the table, so a handler left behind would be called for a
    // table that is gone. The delegates are new objects here too; removal works because they
    // compare by method and target.
    VisitSubscriptions([](auto& event, auto* handler) { event.Remove(handler); });
}

// Prepares everything that does not need the pieces: row sizes, drawing order, hidden panels,
// angles and the panels' entrance. It needs a running match but no cell or card view.
void TableController::BuildTable()
{
    Game::PlayerHand* one = PlayerOne();
    Game::PlayerHand* two = PlayerTwo();
    p1HandSize = one->handSize;
    p2HandSize = two->handSize;
    p1UsableHeroes = one->shownHeroes;
    p2UsableHeroes = two->shownHeroes;
    // One place for each hand slot and each shown hero. BuildHeroTokens loops up to the same
    // counts, so its indexes fit these rows.
    p1CardViews = ObjectRow::New(p1HandSize);
    p2CardViews = ObjectRow::New(p2HandSize);
    p1HeroViews = ObjectRow::New(p1UsableHeroes);
    p2HeroViews = ObjectRow::New(p2UsableHeroes);
    for (GameObject* go : {p1ScoreText, p2ScoreText, tokensLeftText, p1ScoreFx, p2ScoreFx, ChildOf(layoutFrame, 0), p1NameText, p2NameText})
        SetSortingOrder(go, 8);
    for (GameObject* go : {pauseMenu, resultPanel, hiddenPanel, endPanel})
        Hide(go);
    SetLayoutFrame();
    SetScoreTextAngle();
    SetCounterAngle();
    PanelsEnter();
    for (GameObject* go : {introPanel, stepPanelA, stepPanelB, hiddenAtStart})
        Hide(go);
}

// Puts the pieces on the table. Start schedules it by name, so the name must stay as RegisterTable
// lists it.
void TableController::SetUpPieces()
{
    // A second run would create another set of cells, cards and tokens on top of the first.
    if (piecesSet)
        return;
    piecesSet = true;
    // Has to come first: the hand refresh, the crown's position and the locks below work on the
    // views it creates.
    RefreshCounters();
    CheckStartingPlayer();
    PulseCurrentPanel();
    HandView::RefreshHand(PlayerOne(), p1CardViews);
    Game::BoardCoord* crown = sr::Ref<Game::BoardCell>(sr::Ref<Game::Board>(Running()->board)->crown)->coord;
    // Takes the position from the cell's view, not from its anchor, so the crown gets the view's
    // shifted depth as well.
    TransformWrite::Position(TransformOf(crownView), TransformOf(CellViewAt(crown))->get_position());
    HandView::LockAll(p1CardViews, p2CardViews);
    ShowPlayerNames();
    // The turn indicator lights the first mover and starts the first turn.
    TurnChanged.Raise();
}

// x is the column and y the row, both 0 to 8. Anything outside raises an index error before the
// grid is read.
GameObject* TableController::CellViewAt(Game::BoardCoord* coord)
{
    sr::Ref<Game::BoardCoord> at(coord);
    if (at->x < 0 || at->x > 8 || at->y < 0 || at->y > 8)
        sr::RaiseIndexOutOfRange();
    return (*cellViews)(at->x, at->y);
}

// Despite its name this also creates the cells, cards and hero tokens, so it belongs to the
// one-time set-up. To bring only the figures up to date, call ShowTokensLeft or ShowScores. The
// lock at the end needs the card views and so stays last.
void TableController::RefreshCounters()
{
    ShowTokensLeft();
    ShowScores();
    BuildCells();
    BuildHands();
    BuildHeroTokens();
    HandView::LockOtherHand(Running()->current, p1CardViews, p2CardViews);
}

void TableController::BuildCells()
{
    // Rows 0 to 8 become the letters A to I, which CreateCellView uses in the sprite's path.
    for (int32_t row = 0; row < 9; ++row)
        for (int32_t column = 0; column < 9; ++column)
            CreateCellView(static_cast<char16_t>(u'A' + row), column, row);
}

// Builds one cell's view from the board's state: picture, position, touch parts and a record of
// its coordinates. The view is stored under the same column and row that CellViewAt reads.
void TableController::CreateCellView(char16_t rowLetter, int32_t column, int32_t row)
{
    auto* coord = sr::New<Game::BoardCoord>(column, row);
    Game::BoardCell* modelCell = sr::Ref<Game::Board>(Running()->board)->GetCell(coord);
    const char* folder = CellTokenView::FolderForOwner(static_cast<int32_t>(modelCell->owner));
    auto* view = sr::New<GameObject>(sr::Str("Cell"));
    auto* sprite = S::Typed::AddComponent<S::SpriteRenderer>(view);
    // The sprite material of the resources store, where the screen's data has one.
    if (S::Object* material = S::Resources::Load(sr::Str(Presentation::kSpriteMaterialPath)); S::Object::op_Implicit(material))
        sprite->set_material(material);
    // The path names the owner's folder and the cell's label. Column 2 of row 3 ends in the letter
    // D, the separator and 3, as labels count columns from 1.
    std::string path = Presentation::kCellSpritePrefix;
    path += folder;
    path += Presentation::kCellSpriteSeparator;
    path += static_cast<char>(rowLetter);
    path += Presentation::kCellLabelSeparator;
    path += std::to_string(column + 1);
    sprite->set_sprite(LoadAt<S::Sprite>(path));
    // The anchors lie row by row, nine to a row: column 2 of row 3 uses anchor 2 + 9 * 3 = 29. The
    // scene's array must have 81 entries in this order.
    S::Transform* anchor = (*sr::Ref<sr::Array<S::Transform*>>(cellAnchors))[column + 9 * row];
    const Vector3 at = sr::Ref<S::Transform>(anchor)->get_position();
    TransformWrite::Position(view->get_transform(), Vector3{at.x, at.y, at.z - 5});
    // The touch's ray finds the cell by its collider (a unit box, as the cell); its relay passes the touch on.
    S::Typed::AddComponent<S::BoxCollider>(view);
    S::Typed::AddComponent<TapRelay>(view);
    S::Typed::AddComponent<TouchKind>(view)->kind = TouchKindCode::Cell;
    // Starts fully transparent. An empty cell stays so but keeps its collider and can still be
    // touched; an owned one fades in over 1.5 seconds after a delay of one second.
    sprite->set_color(S::Color{1, 1, 1, 0});
    if (modelCell->owner != Game::CellOwner::Empty)
        LeanTween::alpha(view, 1.0f, 1.5f)->setDelay(1.0f);
    // The holder gets a new record made from the coordinates alone, not the board's own cell. Ask
    // the board for the current owner.
    S::Typed::AddComponent<CellHolder>(view)->cellRecord = sr::New<Game::BoardCell>(sr::New<Game::BoardCoord>(column, row));
    (*cellViews)(column, row) = view;
}

// Creates a view for each slot of both hands: a card where the hand holds one, an empty draw slot
// where the entry is null.
void TableController::BuildHands()
{
    for (Game::PlayerHand* hand : {PlayerOne(), PlayerTwo()})
    {
        // The views are laid out from slot 0, so each card gets its own slot.
        hand->fillSlot = 0;
        sr::Array<Game::Card*>* cards = sr::Ref<sr::Array<Game::Card*>>(hand->cards);
        for (int32_t slot = 0; slot < cards->get_Length(); ++slot)
        {
            Game::Card* card = (*cards)[slot];
            if (card != nullptr)
                HandView::DealCard(hand, card, static_cast<int32_t>(card->state), p1CardViews, p2CardViews, p1CardAnchors, p2CardAnchors);
            else
                CreateEmptySlotView(hand, 0, p1CardViews, p2CardViews, p1CardAnchors, p2CardAnchors);
        }
    }
}

void TableController::CreateEmptySlotView(Game::PlayerHand* hand, int32_t state, ObjectRow* views1, ObjectRow* views2, ObjectRow* anchors1,
                                          ObjectRow* anchors2)
{
    sr::Ref<Game::PlayerHand> h(hand);
    const bool firstSide = Presentation::OnPlayerOnesSide(hand);
    // Side and colour are separate choices: the side picks the prefab and the rotation, the colour
    // the picture, since either player may have either colour.
    const std::string side = Word(!firstSide);
    const std::string colour = Word(h->colour != Game::PlayerColour::ColourA);
    auto* prefab = LoadAt<GameObject>(std::string(Presentation::kCardPrefabPrefix) + side + Presentation::kCardPrefabName);
    const int32_t slot = h->fillSlot;
    GameObject* anchor = (*sr::Ref<ObjectRow>(firstSide ? anchors1 : anchors2))[slot];
    const Vector3 prefabEuler = sr::Ref<GameObject>(prefab)->get_transform()->get_eulerAngles();
    // Keeps the prefab's x and y angles and turns the second side's slot by 180 degrees to face
    // the other way.
    const auto rotation = S::Quaternion::Euler(prefabEuler.x, prefabEuler.y, firstSide ? 0.0f : 180.0f);
    auto* view = sr::Cast<GameObject>(S::Object::Instantiate(prefab, TransformOf(anchor)->get_position(), rotation));
    sr::Ref<S::SpriteRenderer>(S::Typed::GetComponent<S::SpriteRenderer>(view))
        ->set_sprite(LoadAt<S::Sprite>(std::string(Presentation::kEmptySlotPrefix) + colour + Presentation::kEmptySlotName));
    // The view starts at size zero and springs to full size over 0.8 seconds, half a second later.
    TransformWrite::LocalScale(view->get_transform(), Vector3{});
    TransformWrite::Scale(view, Vector3{1, 1, 1}, 0.8f)->setDelay(0.5f)->setEase(LeanTweenEase::easeSpring);
    S::Typed::AddComponent<CardArrivalNotifier>(view);
    auto* card = sr::New<Game::Card>();
    card->state = Game::CardState::Hidden;
    sr::Ref<CardHolder>(S::Typed::GetComponent<CardHolder>(view))->card = card;
    if (state == 1)
    {
        sr::Ref<CardArrivalNotifier>(S::Typed::GetComponent<CardArrivalNotifier>(view))->silent = true;
        CallAnimator(view, "SetTriggerString", sr::Str(Presentation::kReturnToHandTrigger));
    }
    card->handSlot = slot;
    (*sr::Ref<ObjectRow>(hand == Presentation::RunningMatch()->player1 ? views1 : views2))[slot] = view;
    if (auto* renderer = S::Typed::GetComponent<S::Renderer>(view))
        renderer->set_material(LoadAt<S::Material>(Presentation::kCardMaterialPath));
    // Advanced last, after the slot has been used for the anchor, the card and the row. A caller
    // that lays out a whole hand sets it to 0 first, as BuildHands does, or the index runs past
    // the anchors.
    ++h->fillSlot;
}

// Turns an existing slot view into the drawn card: it changes the animator and the pictures, then
// enters the card in the holder and in the hand. No new view is made, so the one in the card row
// stays valid.
void TableController::DealCard(Game::PlayerHand* hand, GameObject* view, Game::Card* card)
{
    sr::Ref<Game::Card> c(card);
    sr::Ref<Game::PlayerHand> h(hand);
    // The mask and the remainder keep the indexes inside the tables of eight directions and three
    // distances.
    Game::LogInfo(std::string("card drawn: ") + kDirectionNames[static_cast<int32_t>(c->direction) & 7] + " " +
                  kDistanceNames[static_cast<int32_t>(c->distance) % 3]);
    const std::string side = Word(!Presentation::OnPlayerOnesSide(hand));
    const std::string colour = Word(h->colour != Game::PlayerColour::ColourA);
    CallAnimator(view, "set_runtimeAnimatorController",
                 S::Resources::Load(sr::Str((std::string(Presentation::kCardControllerPrefix) + side + Presentation::kCardControllerName + colour).c_str())));
    const std::string art = std::string(Presentation::kCardArtPrefix) + colour;
    // Child 1 of the view's first child shows the distance, child 1 of its second child the
    // direction; the emblem hangs under the latter.
    ArtAt(view, 0, 1)->set_sprite(LoadAt<S::Sprite>(art + Presentation::kCardDistancePart + kDistanceNames[static_cast<int32_t>(c->distance) % 3]));
    ArtAt(view, 1, 1)->set_sprite(LoadAt<S::Sprite>(art + Presentation::kCardDirectionPart + kDirectionNames[static_cast<int32_t>(c->direction) & 7]));
    S::Transform* emblem = TransformOf(view)->GetChild(1)->GetChild(1)->GetChild(0);
    sr::Ref<S::SpriteRenderer>(S::Typed::GetComponent<S::SpriteRenderer>(emblem))->set_sprite(LoadAt<S::Sprite>(art + Presentation::kCardEmblemName));
    auto* sprite = S::Typed::GetComponent<S::SpriteRenderer>(view);
    sr::Ref<S::SpriteRenderer>(sprite)->set_sprite(LoadAt<S::Sprite>(std::string(Presentation::kCardFacePrefix) + colour + Presentation::kCardFaceName));
    CardHolder* holder = sr::Ref<CardHolder>(S::Typed::GetComponent<CardHolder>(sr::Ref<GameObject>(view)));
    // The slot comes from the card that the holder still has, so it must be read before the next
    // line replaces that card. The hand's array is then written at the same slot, which keeps view
    // and hand in step.
    c->handSlot = sr::Ref<Game::Card>(holder->card)->handSlot;
    holder->card = card;
    (*sr::Ref<sr::Array<Game::Card*>>(h->cards))[c->handSlot] = card;
}

void TableController::BuildHeroTokens()
{
    for (int32_t i = 0; i < p1UsableHeroes; ++i)
        CreateHeroToken(static_cast<int32_t>(PlayerOne()->colour), i);
    for (int32_t i = 0; i < p2UsableHeroes; ++i)
        CreateHeroToken(static_cast<int32_t>(PlayerTwo()->colour), i);
}

// Places one hero token at its anchor and stores it under the same index. The owner is found by
// comparing the colour with player one's.
void TableController::CreateHeroToken(int32_t colour, int32_t index)
{
    std::string path = Presentation::kHeroTokenPrefix;
    path += Presentation::kHeroColourNames[colour == 0 ? 0 : 1];
    path += Presentation::kHeroTokenSuffix;
    GameObject* token = S::Typed::Instantiate(LoadAt<GameObject>(path));
    const bool one = colour == static_cast<int32_t>(PlayerOne()->colour);
    ObjectRow* anchors = sr::Ref<ObjectRow>(one ? p1HeroAnchors : p2HeroAnchors);
    S::Transform* t = sr::Ref<GameObject>(token)->get_transform();
    TransformWrite::Position(t, TransformOf((*anchors)[index])->get_position());
    if (auto* renderer = S::Typed::GetComponent<S::Renderer>(token))
        renderer->set_material(S::Resources::Load(sr::Str(Presentation::kHeroTokenMaterial)));
    // A small random tilt makes the tokens look laid down by hand: around 0 degrees for player
    // one, around 180 for the other, whose tokens face the opposite way.
    const int32_t tilt = one ? tokenRandom->Next(-10, 10) : tokenRandom->Next(170, 190);
    TransformWrite::EulerAngles(t, Vector3{0, 0, static_cast<float>(tilt)});
    Vector3 p = t->get_position();
    // Shifts the token by half a unit for each random step, then sets the depth to 0 whatever the
    // anchor's was.
    p.y += 0.5f * static_cast<float>(tokenRandom->Next(-1, 1));
    p.z = 0;
    TransformWrite::Position(t, p);
    (*sr::Ref<ObjectRow>(one ? p1HeroViews : p2HeroViews))[index] = token;
}

void TableController::ShowTokensLeft()
{
    const int32_t left = Running()->tokensLeft;
    SetText(tokensLeftText, sr::Str(std::to_string(left).c_str()));
    // Tests for exactly 3, so later calls with 2, 1 or 0 left do not start a further repeat. The
    // interval of 1.6 seconds is the length of one pulse.
    if (left == 3)
        InvokeRepeating(sr::Str("PulseTokensLeft"), 0.0f, 1.6f);
}

void TableController::PulseTokensLeft()
{
    // The repeat is not cancelled here; with no tokens left its calls simply do nothing.
    if (Running()->tokensLeft <= 0)
        return;
    TransformWrite::Scale(tokensLeftText, Vector3{1.7f, 1.7f, 1}, 0.5f);
    LeanTween::alpha(tokensLeftText, 0.0f, 0.3f)->setDelay(0.5f);
    LeanTween::alpha(tokensLeftText, 1.0f, 0.3f)->setDelay(0.8f);
    TransformWrite::Scale(tokensLeftText, Vector3{1, 1, 1}, 0.5f)->setDelay(1.1f);
}

// Works the scores out from the board on each call, so the bars and the counting texts cannot
// drift from it. Score A goes with player one's text, score B with player two's.
void TableController::ShowScores()
{
    Game::ScorePair* scores = Game::ScorePair::Compute(Running()->board);
    PieceAnimator::SetScoreBars(scoreBarA, scoreBarB, scores->scoreA, scores->scoreB);
    auto text = [](GameObject* go) { return S::Typed::GetComponent<S::TextMesh>(sr::Ref<GameObject>(go)); };
    PieceAnimator::StartScoreCount(this, text(p1ScoreText), scores->scoreA, 0);
    PieceAnimator::StartScoreCount(this, text(p2ScoreText), scores->scoreB, 1);
}

// Runs when the crown has moved. ShowScores follows on ScoreFloatDone, so the texts passed on here
// have not yet been set to count to the new scores.
void TableController::ShowScoreEffects()
{
    // In such a match the second player's floating text is turned upside down.
    if (sr::Is<Game::GameModeD>(Running()))
        TransformWrite::EulerAngles(TransformOf(p2ScoreFx), Vector3{0, 0, 180});
    Game::ScorePair* scores = Game::ScorePair::Compute(Running()->board);
    auto text = [](GameObject* go) { return S::Typed::GetComponent<S::TextMesh>(sr::Ref<GameObject>(go)); };
    PieceAnimator::FloatScoreDelta(p1ScoreFx, text(p1ScoreText), scores->scoreA, crownView);
    PieceAnimator::FloatScoreDelta(p2ScoreFx, text(p2ScoreText), scores->scoreB, crownView);
}

void TableController::ShowPlayerNames()
{
    // An online match keeps the name texts as they are; the others get the general words for
    // player and opponent.
    if (Running()->ResumeSettings()->mode == Game::kModeOnline)
        return;
    SetText(p1NameText, Presentation::ScreenLinks::Text(sr::Str(Presentation::kTablePlayerKey)));
    SetText(p2NameText, Presentation::ScreenLinks::Text(sr::Str(Presentation::kTableOpponentKey)));
}

// Does nothing when player one moves first. The lock on the second hand needs its views, so this
// must come after RefreshCounters.
void TableController::CheckStartingPlayer()
{
    if (CurrentIsPlayerOne())
        return;
    EndTurnNow();
    EndTurnNow();
    HandView::LockHand(p2CardViews);
}

// First half of an endless pulse: part A grows while part B returns to normal size, then
// PulseOtherPanel does the reverse, 0.7 seconds each. The player is looked up in each half, so the
// pulse moves over when the turn changes. Start it once, as each call begins another loop.
void TableController::PulseCurrentPanel()
{
    const bool one = CurrentIsPlayerOne();
    TransformWrite::Scale(one ? p1PulseB : p2PulseB, Vector3{1, 1, 1}, 0.7f);
    TransformWrite::Scale(one ? p1PulseA : p2PulseA, Vector3{1.05f, 1.05f, 1}, 0.7f)
        ->setOnComplete(System::Action<>::New<&TableController::PulseOtherPanel>(this));
}

// Second half of the pulse. It works on the current player's parts too; "other" is the opposite
// phase, not the opponent.
void TableController::PulseOtherPanel()
{
    const bool one = CurrentIsPlayerOne();
    TransformWrite::Scale(one ? p1PulseB : p2PulseB, Vector3{1.05f, 1.05f, 1}, 0.7f);
    TransformWrite::Scale(one ? p1PulseA : p2PulseA, Vector3{1, 1, 1}, 0.7f)
        ->setOnComplete(System::Action<>::New<&TableController::PulseCurrentPanel>(this));
}

void TableController::TurnMarkersToMode()
{
    SetLayoutFrame();
    SetScoreTextAngle();
}

void TableController::SetLayoutFrame()
{
    // The mode's key alone decides the angle: the upright layout leaves the frame's first child at
    // 0, any other key turns it by 90 degrees.
    const bool upright = sr::ToUtf8(Running()->ModeKey()) == Presentation::kUprightOrientation;
    TransformWrite::EulerAngles(TransformOf(ChildOf(layoutFrame, 0)), Vector3{0, 0, upright ? 0.0f : 90.0f});
}

void TableController::SetScoreTextAngle()
{
    SetZAngle(p2ScoreText, Running()->HandAngle());
}

void TableController::SetCounterAngle()
{
    // Half the hand angle, the other way round: a hand angle of 180 puts the counter at -90,
    // sideways to both players.
    SetZAngle(tokensLeftText, -0.5f * Running()->HandAngle());
}

void TableController::SetPanelSprites()
{
    // The panels are given other sprites only when player one has ColourB; otherwise they keep
    // those from the scene.
    if (PlayerOne()->colour != Game::PlayerColour::ColourB)
        return;
    auto dress = [](GameObject* panel, const char* path) {
        S::Sprite* sprite = LoadAt<S::Sprite>(path);
        for (int32_t child : {1, 2})
            sr::Ref<S::SpriteRenderer>(S::Typed::GetComponent<S::SpriteRenderer>(ChildOf(panel, child)))->set_sprite(sprite);
    };
    dress(p1Panel, Presentation::kTablePanelOnePath);
    dress(p2Panel, Presentation::kTablePanelTwoPath);
}

// Brings the name panels in by one of two ways. Online, they slide to their targets' height in 2
// seconds and PanelsGrow carries on from there. In other matches they are put in place at once and
// just swell and shrink.
void TableController::PanelsEnter()
{
    SetPanelSprites();
    if (Running()->ResumeSettings()->mode == Game::kModeOnline)
    {
        auto slide = [this](GameObject* panel, GameObject* target) {
            LeanTween::value(panel, TransformOf(panel)->get_position().y, TransformOf(target)->get_position().y, 2.0f)
                ->setEase(LeanTweenEase::easeInOutBack)
                ->setOnUpdate(System::Action<float>::FromLambda(
                    [panel](float v) {
                        // The tween may still run after the panel has been destroyed, for instance
                        // when the scene is left.
                        if (!Exists(panel))
                            return;
                        S::Transform* t = panel->get_transform();
                        // Takes the x from the panel itself, so the slide changes the height and
                        // leaves the column to PanelsGrow.
                        TransformWrite::Position(t, Vector3{t->get_position().x, v, 0});
                    },
                    panel))
                ->setOnComplete(System::Action<>::New<&TableController::PanelsGrow>(this));
        };
        slide(p1Panel, p1PanelTarget);
        slide(p2Panel, p2PanelTarget);
        return;
    }
    for (GameObject* panel : {p1Panel, p2Panel})
        TransformWrite::Scale(panel, Vector3{1.2f, 1.2f, 1}, 1.2f)->setOnComplete(System::Action<>::New<&TableController::PanelsShrink>(this));
    for (auto [panel, target] : {std::pair{p1Panel, p1PanelTarget}, std::pair{p2Panel, p2PanelTarget}})
    {
        const Vector3 at = TransformOf(target)->get_position();
        TransformWrite::Position(TransformOf(panel), Vector3{at.x - kPanelOffset, at.y, 0});
    }
}

// Continues the online entrance: the panels grow for 1.2 seconds. The sideways move waits just as
// long, so it starts as PanelsShrink brings them back to normal size.
void TableController::PanelsGrow()
{
    for (auto [panel, target] : {std::pair{p1Panel, p1PanelTarget}, std::pair{p2Panel, p2PanelTarget}})
    {
        TransformWrite::Scale(panel, Vector3{1.2f, 1.2f, 1}, 1.2f)->setOnComplete(System::Action<>::New<&TableController::PanelsShrink>(this));
        TransformWrite::MoveLocalX(panel, TransformOf(target)->get_position().x - kPanelOffset, 1.5f)
            ->setEase(LeanTweenEase::easeInOutBack)
            ->setDelay(1.2f);
    }
}

void TableController::PanelsShrink()
{
    TransformWrite::Scale(p1Panel, Vector3{1, 1, 1}, 1.2f);
    TransformWrite::Scale(p2Panel, Vector3{1, 1, 1}, 1.2f);
}

// Gives the script runtime the names of the classes, their fields and methods. Calls by name
// depend on it: Invoke of SetUpPieces and InvokeRepeating of PulseTokensLeft use the strings
// listed here, so a renamed method has to change in both places.
void RegisterTable(sr::Image* image)
{
    sr::DefineClass<GuidePanel, S::MonoBehaviour>(image, "", "GuidePanel")
        .Field("closeButton", &GuidePanel::closeButton)
        .Method<&GuidePanel::Close>("Close");
    using T = TableController;
    sr::DefineClass<T, S::MonoBehaviour>(image, "", "TableController")
        .Field("p1CardAnchors", &T::p1CardAnchors)
        .Field("p2CardAnchors", &T::p2CardAnchors)
        .Field("p1CardViews", &T::p1CardViews)
        .Field("p2CardViews", &T::p2CardViews)
        .Field("p1HeroAnchors", &T::p1HeroAnchors)
        .Field("p2HeroAnchors", &T::p2HeroAnchors)
        .Field("p1HeroViews", &T::p1HeroViews)
        .Field("p2HeroViews", &T::p2HeroViews)
        .Field("p1ScoreText", &T::p1ScoreText)
        .Field("p2ScoreText", &T::p2ScoreText)
        .Field("scoreBarA", &T::scoreBarA)
        .Field("scoreBarB", &T::scoreBarB)
        .Field("p1PulseA", &T::p1PulseA)
        .Field("p2PulseA", &T::p2PulseA)
        .Field("layoutFrame", &T::layoutFrame)
        .Field("p2PulseB", &T::p2PulseB)
        .Field("p1PulseB", &T::p1PulseB)
        .Field("pointer", &T::pointer)
        .Field("p1Panel", &T::p1Panel)
        .Field("p2Panel", &T::p2Panel)
        .Field("p1PanelTarget", &T::p1PanelTarget)
        .Field("p2PanelTarget", &T::p2PanelTarget)
        .Field("stepHighlight", &T::stepHighlight)
        .Field("hiddenAtStart", &T::hiddenAtStart)
        .Field("crownView", &T::crownView)
        .Field("pauseMenu", &T::pauseMenu)
        .Field("resultPanel", &T::resultPanel)
        .Field("hintPanel", &T::hintPanel)
        .Field("introPanel", &T::introPanel)
        .Field("stepPanelA", &T::stepPanelA)
        .Field("stepPanelB", &T::stepPanelB)
        .Field("endPanel", &T::endPanel)
        .Field("hiddenPanel", &T::hiddenPanel)
        .Field("cellViews", &T::cellViews)
        .Field("cellAnchors", &T::cellAnchors)
        .Field("tokensLeftText", &T::tokensLeftText)
        .Field("p1ScoreFx", &T::p1ScoreFx)
        .Field("p2ScoreFx", &T::p2ScoreFx)
        .Field("p1NameText", &T::p1NameText)
        .Field("p2NameText", &T::p2NameText)
        .Field("p1HandSize", &T::p1HandSize)
        .Field("p2HandSize", &T::p2HandSize)
        .Field("p1UsableHeroes", &T::p1UsableHeroes)
        .Field("p2UsableHeroes", &T::p2UsableHeroes)
        .Field("handView", &T::handView)
        .Field("cellSpriteView", &T::cellSpriteView)
        .Field("soundPlayer", &T::soundPlayer)
        .Field("tokenRandom", &T::tokenRandom)
        .Field("guidanceCodes", &T::guidanceCodes)
        .Field("pulseEmptySlots", &T::pulseEmptySlots)
        .Field("emptySlotPulseStarted", &T::emptySlotPulseStarted)
        .Field("cardTouched", &T::cardTouched)
        .Field("piecesSet", &T::piecesSet)
        .Field("menuClosedFrame", &T::menuClosedFrame)
        .StaticField("openHint", &T::openHint)
        .Method<&T::Start>("Start")
        .Method<&T::Update>("Update")
        .Method<&T::OnEnable>("OnEnable")
        .Method<&T::OnDisable>("OnDisable")
        .Method<&T::SetCameraEffect>("SetCameraEffect", {"value"})
        .Method<&T::SetUpPieces>("SetUpPieces")
        .Method<&T::PulseTokensLeft>("PulseTokensLeft")
        .Method<&T::PulseEmptySlots>("PulseEmptySlots")
        .Method<&T::OnObjectTouched>("OnObjectTouched", {"obj"})
        .Method<&T::OnModeEvent>("OnModeEvent", {"code"})
        .Method<&T::CloseEndPanel>("CloseEndPanel");
    // The hint bubble is registered along with the table, so callers of RegisterTable need not do
    // it themselves.
    RegisterHintBubble(image);
}
