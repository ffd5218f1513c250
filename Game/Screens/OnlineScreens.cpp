/*
 * Runs the online screens: signing in and connecting, choosing or being offered an opponent, the
 * ranking lists, and the rematch and opponent-left boxes. Control goes from a button to
 * OnlineMatchManager or StatsCounters and comes back as an event, so each panel that waits for an
 * answer subscribes on start or enable and unsubscribes on destroy or disable. A match begins in
 * one order: StartMatch, then sending the opening state or feeding received data to the mode, then
 * loading scene 8. Panels slide by tweens on their anchored x and are switched off when the slide
 * out completes.
 */
#include "Game/Screens/OnlineScreens.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/OnlineMode.h"
#include "Game/Screens/EndPanels.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/ScreenMotion.h"
#include "Game/Screens/SlidingPanels.h"
#include "Backend/Client/BackendModels.h"
#include "Game/Services/AccountPanel.h"
#include "Game/Stores.h"
#include "Packages/Tween/Ease.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/InputField.h"
#include "Packages/UI/Controls/Slider.h"
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"
#include "Packages/UI/EventSystem/EventTrigger.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;
using Game::OnlineMatchManager;
using Game::OnlineMatchEvents;
using Game::RoomPlayer;

namespace Screens
{
namespace
{

// A null string becomes an empty one, so log lines and name comparisons need no check of their
// own.
std::string Utf8(System::String* s)
{
    return s != nullptr ? sr::ToUtf8(s) : std::string();
}

// A dead or unassigned holder gives null. Callers test for that in the same if that declares the
// pointer, so a missing box is skipped and the rest of the step still runs.
MessageDialog* DialogOn(S::Component* holder)
{
    if (!Alive(holder))
        return nullptr;
    return S::Typed::GetComponent<MessageDialog>(holder);
}

PopupDialog* PopupOn(S::Component* holder)
{
    if (!Alive(holder))
        return nullptr;
    return S::Typed::GetComponent<PopupDialog>(holder);
}

using PopupCallback = PopupDialog::Callback;

using Screens::BackKeyReleased;

// A value tween of the panel's anchored x.
LTDescr* SlideX(S::Object* owner, S::RectTransform* panel, float from, float to, int ease, float y)
{
    // The tween only produces numbers over half a second; SetAnchoredX applies them and tests the
    // panel at each step, so a panel destroyed in mid-slide is left alone. The tween is returned
    // so that callers can attach a completion handler.
    auto* tween = LeanTween::value(from, to, 0.5f)->setEase(ease);
    tween->setOnUpdate(System::Action<float>::FromLambda([panel, y](float x) { SetAnchoredX(panel, x, y); }, owner));
    return tween;
}

// Both strings are lowered before the search, so the part "An" is found in "JOANNA" ("joanna"
// contains "an"). An empty part is found at position 0 and matches every text.
bool ContainsIgnoringCase(const std::string& text, const std::string& part)
{
    auto lower = [](std::string s) {
        // tolower is undefined for negative values other than EOF, and a plain char above 127 may
        // be negative, so each byte is taken as unsigned char.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    return lower(text).find(lower(part)) != std::string::npos;
}
}

System::String* Localised(const char* key)
{
    return LocalizationManager::Get(sr::Str(key));
}

System::String* LocalisedWith(const char* key, System::String* name)
{
    // A null name adds nothing, which leaves the localised text standing alone.
    return System::String::Concat(Localised(key), name != nullptr ? name : sr::EmptyString());
}

void SetText(SUI::Text* text, System::String* value)
{
    if (Alive(text))
        text->set_content(value);
}

// Writes the whole position, not just x: y comes from the caller and z is set to 0. Each slide
// therefore has to pass the panel's own resting y, which is kY for the challenge panel and 0 for
// the two lists.
void SetAnchoredX(S::RectTransform* panel, float x, float y)
{
    if (Alive(panel))
        panel->set_anchoredPosition3D(S::Vector3{x, y, 0.0f});
}

// Asks the engine's own truth test instead of comparing with null, because an engine object can be
// destroyed while a pointer to it remains. The cast is unchecked, so the argument must really be a
// SedgeEngine Object or null.
bool Alive(System::Object* object)
{
    return S::Object::op_Implicit(static_cast<S::Object*>(object));
}

// Places one row under those already stacked and moves below on by the row's height plus
// kListRowGap. In a list 400 high with below at 0, a row 80 high gets y = 200 - 0 - 40 = 160, and
// the next row starts from 80 plus the gap. If either transform is not a live RectTransform, below
// stays as it was.
void StackRow(S::Transform* list, S::Transform* row, float& below)
{
    auto* listRect = sr::As<S::RectTransform>(list);
    auto* rowRect = sr::As<S::RectTransform>(row);
    if (!Alive(listRect) || !Alive(rowRect))
        return;
    // Rows hang from the list's centre: its top is half its height above.
    const float height = rowRect->get_rect().get_height();
    const float top = listRect->get_rect().get_height() * 0.5f;
    rowRect->set_anchoredPosition3D(S::Vector3{0.0f, top - below - height * 0.5f, 0.0f});
    below += height + kListRowGap;
}

// Writes the stacked height into the list's size and then places every row a second time, because
// StackRow measures from the list's top edge and that edge moves with the height. below comes in
// by value as the sum of all rows and gaps, including the gap after the last row. With no rows the
// list keeps its former size.
void FitListToRows(S::Transform* list, const std::vector<S::Transform*>& rows, float below)
{
    auto* content = sr::As<S::RectTransform>(list);
    if (!Alive(content) || rows.empty())
        return;
    content->set_sizeDelta(S::Vector2{content->get_sizeDelta().x, below});
    below = 0.0f;
    for (S::Transform* t : rows)
        StackRow(list, t, below);
}

// Wraps the action in the listener type the button takes. Each call adds one more listener, so
// binding the same button twice would run the action twice per press; callers bind in Start or
// behind a flag.
void Bind(SUI::Button* button, System::Action<>* action, System::Object* owner)
{
    if (Alive(button))
        button->get_onClick()->AddListener(S::Events::EventAction<>::FromLambda([action] { action->Invoke(); }, owner));
}

void SetShownObject(S::Component* c, bool shown)
{
    if (Alive(c))
        c->get_gameObject()->SetActive(shown);
}

void SetShownObject(S::GameObject* go, bool shown)
{
    if (Alive(go))
        go->SetActive(shown);
}
}

using namespace Screens;

// --- session pump

void OnlineSessionPump::Update()
{
    // Hands the frame's tick to the match manager, so its work goes on in whichever scene is
    // loaded while the pump object lives.
    OnlineMatchManager::Instance()->Update();
}

void OnlineSessionPump::OnApplicationPause(bool paused)
{
    OnlineMatchManager::Instance()->OnApplicationPause(paused);
}

// Keeps a single pump: the object is looked up by name and made only when none is found, so the
// lobby can call this on every enable. DontDestroyOnLoad carries it over from the lobby into the
// match scene.
void OnlineSessionPump::Ensure()
{
    if (S::GameObject::Find(sr::Str(kObjectName)) != nullptr)
        return;
    auto* go = sr::New<S::GameObject>(sr::Str(kObjectName));
    S::Typed::AddComponent<OnlineSessionPump>(go);
    S::Object::DontDestroyOnLoad(go);
}

// --- challenge panel

void ChallengePanel::Start()
{
    // The panel begins hidden, yet the events stay subscribed from here until OnDestroy, so a
    // challenge can open it at any time in between.
    HideImmediate();
    Subscriptions(true);
    Bind(acceptButton, System::Action<>::New<&ChallengePanel::OnAcceptPressed>(this), this);
    Bind(declineButton, System::Action<>::New<&ChallengePanel::OnDeclinePressed>(this), this);
}

void ChallengePanel::OnDestroy()
{
    Subscriptions(false);
}

// One list serves both adding and removing, so the two cannot drift apart. Removal passes a newly
// made delegate for the same target and method, not the object that was added.
void ChallengePanel::Subscriptions(bool add)
{
    using A = System::Action<RoomPlayer*>;
    Subscribe(add, OnlineMatchEvents::OnChallenge, A::New<&ChallengePanel::OnChallengeReceived>(this));
    Subscribe(add, OnlineMatchEvents::OnChallengeAccepted, A::New<&ChallengePanel::OnChallengeAccepted>(this));
    Subscribe(add, OnlineMatchEvents::OnChallengeDeclined, A::New<&ChallengePanel::OnChallengeDeclined>(this));
    Subscribe(add, OnlineMatchEvents::OnChallengeWithdrawn, A::New<&ChallengePanel::OnChallengeWithdrawn>(this));
}

void ChallengePanel::SetShown(bool shown)
{
    SetShownObject(panel, shown);
    SetShownObject(background, shown);
}

void ChallengePanel::HideImmediate()
{
    SetAnchoredX(panel, rightX, kY);
    SetShown(false);
}

void ChallengePanel::ShowImmediate()
{
    SetAnchoredX(panel, restX, kY);
    SetShown(true);
}

// The panel is moved to rightX before it is activated; otherwise it would show at its last
// position until the tween's first step.
void ChallengePanel::ShowAnimated()
{
    SetAnchoredX(panel, rightX, kY);
    SetShown(true);
    SlideX(this, panel, rightX, restX, LeanTweenEase::easeOutBack, kY);
}

// The slide starts from restX whatever the present position, so it assumes a panel at rest. Panel
// and background are switched off only when the tween completes, or the movement would not be
// seen.
void ChallengePanel::HideToRight()
{
    SlideX(this, panel, restX, rightX, LeanTweenEase::easeInBack, kY)->setOnComplete(System::Action<>::FromLambda([this] { SetShown(false); }, this));
}

// Slides out to the left and runs callback at the end. Without a live panel a bare tween of the
// same half second takes its place, so the callback still comes, and after the same delay.
void ChallengePanel::HideToLeftThen(System::Action<>* callback)
{
    auto* tween = Alive(panel) ? SlideX(this, panel, restX, leftX, LeanTweenEase::easeInBack, kY) : LeanTween::value(restX, leftX, 0.5f);
    afterHide = callback;
    tween->setOnComplete(System::Action<>::FromLambda(
        [this] {
            // The field is cleared before the call, so a second completion finds nothing to run,
            // and a callback that stores a new action in afterHide does not have it wiped.
            if (System::Action<>* run = afterHide)
            {
                afterHide = nullptr;
                run->Invoke();
            }
            SetShown(false);
        },
        this));
}

// Keeps the challenger, since both buttons answer whoever is stored here. A newer challenge
// replaces the earlier one along with its text.
void ChallengePanel::OnChallengeReceived(RoomPlayer* player)
{
    challenger = player;
    shownText = LocalisedWith("lobby_challenge", sr::Ref<RoomPlayer>(player)->nickName);
    SetText(messageText, shownText);
    ShowAnimated();
}

// The answer is sent when the slide has ended, 0.5 s after the press.
void ChallengePanel::OnAcceptPressed()
{
    HideToLeftThen(System::Action<>::FromLambda([this] { OnlineMatchManager::AnswerChallenge(true, challenger); }, this));
}

// Unlike accepting, declining is sent at once, while the panel is still moving out.
void ChallengePanel::OnDeclinePressed()
{
    HideToRight();
    OnlineMatchManager::AnswerChallenge(false, challenger);
}

// This device opens the match: it creates the online mode, sends the opening state and then loads
// the match scene. StartMatch comes first because SendOpeningState is given no mode and has to
// find one already set up.
void ChallengePanel::OnChallengeAccepted(RoomPlayer* player)
{
    Game::LogInfo("lobby: " + Utf8(sr::Ref<RoomPlayer>(player)->nickName) + " accepted the challenge");
    // matchOrigin is 0 for a match agreed between two named players and 1 for one found by the
    // quick search.
    OnlineMatchManager::Instance()->matchOrigin = 0;
    Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeOnline));
    Game::GameModeE::SendOpeningState();
    Screens::SceneLoads::Load(8);
}

// Common end of a challenge that came to nothing, whether declined or withdrawn. It clears both
// the challenge panel and the popup, so the message that names the player stands alone whichever
// of them was up.
void ChallengePanel::Answered(RoomPlayer* player, const char* key)
{
    HideToRight();
    if (PopupDialog* popup = PopupOn(popupHolder))
        popup->HideImmediate();
    if (MessageDialog* message = DialogOn(messageHolder))
        message->Show(LocalisedWith(key, sr::Ref<RoomPlayer>(player)->nickName), Localised("ok"), nullptr, false, true);
}

void ChallengePanel::OnChallengeDeclined(RoomPlayer* player)
{
    Answered(player, "lobby_challenge_declined");
}

void ChallengePanel::OnChallengeWithdrawn(RoomPlayer* player)
{
    Answered(player, "lobby_challenge_withdrawn");
}

// --- player list

PlayerListPanel::PlayerListPanel()
{
    // Every rebuild clears and fills listed without a null check, so the list has to exist from
    // construction on.
    filter = sr::EmptyString();
    listed = sr::New<System::Collections::Generic::List<System::String*>>();
}

void PlayerListPanel::Start()
{
    HideImmediate();
    Bind(closeButton, System::Action<>::New<&PlayerListPanel::HideToLeft>(this), this);
    if (Alive(searchField))
        searchField->get_onValueChanged()->AddListener(S::Events::EventAction<System::String*>::FromLambda([this](System::String* t) { SetFilter(t); }, this));
}

// Only stores the text. The rows change at the next timed Refresh, so typing does not rebuild the
// list for each key.
void PlayerListPanel::SetFilter(System::String* text)
{
    filter = text;
}

void PlayerListPanel::SetShown(bool shown)
{
    SetShownObject(panel, shown);
    SetShownObject(background, shown);
}

// Cancelling the invokes stops the repeating Refresh that the show methods start; without it the
// hidden list would go on being rebuilt.
void PlayerListPanel::HideImmediate()
{
    SetAnchoredX(panel, rightX, 0.0f);
    SetShown(false);
    isOpen = false;
    S::MonoBehaviour::Internal_CancelInvokeAll(this);
}

void PlayerListPanel::ShowAnimated()
{
    isOpen = true;
    // Refresh is called by name, first after 0.1 s and then every refreshInterval seconds, so it
    // has to stay registered under exactly this name.
    InvokeRepeating(sr::Str("Refresh"), 0.1f, refreshInterval);
    SetAnchoredX(panel, rightX, 0.0f);
    SetShown(true);
    SlideX(this, panel, rightX, restX, LeanTweenEase::easeOutBack, 0.0f);
    if (Alive(scrollbar))
        scrollbar->set_current(1.0f);
}

// The rows are built before the panel appears, because here no slide covers the 0.1 s until the
// first timed Refresh.
void PlayerListPanel::ShowImmediate()
{
    RebuildList();
    SetAnchoredX(panel, restX, 0.0f);
    SetShown(true);
    isOpen = true;
    InvokeRepeating(sr::Str("Refresh"), 0.1f, refreshInterval);
}

// Switching off, clearing isOpen and stopping the timer all wait for the end of the slide, so the
// list stays open and goes on refreshing while it moves.
void PlayerListPanel::HideTo(float x)
{
    SlideX(this, panel, restX, x, LeanTweenEase::easeInBack, 0.0f)
        ->setOnComplete(System::Action<>::FromLambda(
            [this] {
                SetShown(false);
                isOpen = false;
                S::MonoBehaviour::Internal_CancelInvokeAll(this);
            },
            this));
}

void PlayerListPanel::HideToLeft()
{
    HideTo(leftX);
}

void PlayerListPanel::HideToRight()
{
    HideTo(rightX);
}

void PlayerListPanel::Refresh()
{
    RebuildList();
}

// Throws away all rows and builds the list anew from the manager's players, applying the stored
// filter. A row's index is the place of its name in listed, which ties a press back to a player.
void PlayerListPanel::RebuildList()
{
    // The forward loop relies on Destroy taking effect later: if children left at once, removing
    // child 0 would move child 1 into its place and the loop would step over it.
    if (Alive(listContent))
        for (int32_t i = 0; i < listContent->get_childCount(); ++i)
            S::Object::Destroy(listContent->GetChild(i)->get_gameObject());
    listed->Clear();
    float below = 0.0f;
    std::vector<S::Transform*> rows;
    const std::string wanted = Utf8(filter);
    for (RoomPlayer* player : *OnlineMatchManager::GetPlayers())
    {
        System::String* name = player->nickName;
        // Taken before Add, so it equals the slot this name will fill. Skipped players use up no
        // number: with A, an unnamed player and B, A gets 0 and B gets 1.
        const int32_t index = listed->get_Count();
        // A player whose name has not arrived yet cannot be challenged: it is listed once named.
        if (System::String::IsNullOrEmpty(name))
            continue;
        if (!wanted.empty() && !ContainsIgnoringCase(Utf8(name), wanted))
            continue;
        // The name is added before the prefab is checked, so emptyNotice depends on how many names
        // matched and not on how many rows could be made.
        listed->Add(name);
        if (!Alive(itemPrefab))
            continue;
        auto* item = S::Typed::Instantiate(itemPrefab);
        SetText(S::Typed::GetComponentInChildren<SUI::Text>(item, true), name);
        if (Alive(listContent))
        {
            item->get_transform()->SetParent(listContent, false);
            StackRow(listContent, item->get_transform(), below);
            rows.push_back(item->get_transform());
        }
        if (auto* trigger = S::Typed::GetComponent<S::EventSystems::EventTrigger>(item))
        {
            auto* entry = sr::New<S::EventSystems::TriggerEntry>();
            entry->kind = S::EventSystems::TriggerEventKind::PointerDown;
            // The handler holds the index and looks up the name when the press comes. The bounds
            // check drops a press whose index no longer exists after a rebuild that listed fewer
            // players.
            entry->callback->AddListener(
                S::Events::EventAction<S::EventSystems::EventRecordBase*>::FromLambda([this, index](S::EventSystems::EventRecordBase*) {
                    if (index < listed->get_Count())
                        OnPlayerPressed((*listed)[index]);
                }, this));
            trigger->get_triggers()->Add(entry);
        }
    }
    FitListToRows(listContent, rows, below);
    SetShownObject(emptyNotice, listed->get_Count() == 0);
}

void PlayerListPanel::OnPlayerPressed(System::String* name)
{
    // Kept in a field because the cancel callback runs long after this method has returned and
    // must withdraw the challenge to the same player.
    pressedName = name;
    // A challenge refused before it is sent (the player gone, away or in a match)
    // has its notice and no answer to wait for.
    OnlineMatchManager::ChallengePlayer(name);
    // The local state tells how the call went: it has to be ChallengeSent by the time
    // ChallengePlayer returns, or no waiting box opens.
    if (OnlineMatchManager::Instance()->GetLocalState() != static_cast<int32_t>(Game::OnlineState::ChallengeSent))
        return;
    if (PopupDialog* popup = PopupOn(popupHolder))
        popup->Show(LocalisedWith("lobby_waiting_for", name), Localised("cancel"),
                    PopupCallback::FromLambda([this] { OnlineMatchManager::WithdrawChallenge(pressedName); }, this), true, true);
}

// --- leaderboard

namespace
{
void ClearRows(S::Transform* list)
{
    if (Alive(list))
        for (int32_t i = 0; i < list->get_childCount(); ++i)
            S::Object::Destroy(list->GetChild(i)->get_gameObject());
}
}

void LoadingSpinner::Start()
{
    Begin();
}

void LoadingSpinner::Begin()
{
    if (Alive(image))
        LeanTween::alpha(image->get_gameObject(), 1.0f, 1.0f);
    Spin();
}

// Repeats by naming itself as the completion handler of each turn. The chain ends when a turn
// completes and the image is gone, because the check at the top returns before a new tween is
// made.
void LoadingSpinner::Spin()
{
    if (!Alive(image))
        return;
    // One turn about the back axis in 3 s, then again.
    S::Transform* t = image->get_transform();
    LeanTween::value(0.0f, 360.0f, 3.0f)
        ->setOnUpdate(System::Action<float>::FromLambda(
            [t](float angle) {
                // The image can be destroyed during a turn, so it is tested at each step. The
                // angle is negated: at 90 the z rotation is -90.
                if (Alive(t))
                    t->set_localEulerAngles(S::Vector3{0.0f, 0.0f, -angle});
            },
            this))
        ->setOnComplete(System::Action<>::New<&LoadingSpinner::Spin>(this));
}

// Ends the spinner for good by destroying its game object. The leaderboard hides its spinner
// instead, because the next refresh needs it again.
void LoadingSpinner::Finish()
{
    if (Alive(image))
        image->set_tint(S::Color{1.0f, 1.0f, 1.0f, 0.0f});
    S::Object::Destroy(get_gameObject());
}

void LeaderboardPanel::Start()
{
    HideImmediate();
    Bind(firstButton, System::Action<>::New<&LeaderboardPanel::Toggle>(this), this);
    Bind(secondButton, System::Action<>::New<&LeaderboardPanel::HideToRight>(this), this);
    // The subscription lasts from here to OnDestroy and not from show to hide, so a ranking that
    // arrives after the panel was hidden still fills the rows.
    Subscriptions(true);
}

void LeaderboardPanel::OnDestroy()
{
    Subscriptions(false);
}

void LeaderboardPanel::Subscriptions(bool add)
{
    using Ranking = Game::StatsCounters::Ranking;
    Subscribe(add, Game::StatsCounters::AroundRankingReceived, System::Action<Ranking*>::New<&LeaderboardPanel::OnAroundResults>(this));
    Subscribe(add, Game::StatsCounters::TopRankingReceived, System::Action<Ranking*>::New<&LeaderboardPanel::OnTopResults>(this));
    Subscribe(add, Game::StatsCounters::RankingFailed, System::Action<>::New<&LeaderboardPanel::OnRankingFailed>(this));
}

void LeaderboardPanel::SetShown(bool shown)
{
    SetShownObject(panel, shown);
    SetShownObject(background, shown);
}

// The request goes out before the slide begins, so the answer may arrive while the panel is still
// moving.
void LeaderboardPanel::ShowAnimated(int32_t mode)
{
    Refresh(mode);
    SetAnchoredX(panel, rightX, 0.0f);
    SetShown(true);
    SlideX(this, panel, rightX, restX, LeanTweenEase::easeOutBack, 0.0f);
}

void LeaderboardPanel::ShowImmediate(int32_t mode)
{
    Game::LogInfo("leaderboard: shown");
    Refresh(mode);
    SetAnchoredX(panel, restX, 0.0f);
    SetShown(true);
}

void LeaderboardPanel::HideImmediate()
{
    SetShownObject(spinner, false);
    SetAnchoredX(panel, rightX, 0.0f);
    SetShown(false);
    // Resets the alternation, so the next opening begins with the list around the player,
    // whichever list was shown last.
    showAroundNext = true;
}

void LeaderboardPanel::HideTo(float x)
{
    SlideX(this, panel, restX, x, LeanTweenEase::easeInBack, 0.0f)
        ->setOnComplete(System::Action<>::FromLambda(
            [this] {
                SetShown(false);
                showAroundNext = true;
                SetShownObject(spinner, false);
            },
            this));
}

void LeaderboardPanel::HideToLeft()
{
    HideTo(leftX);
}

void LeaderboardPanel::HideToRight()
{
    HideTo(rightX);
}

// The switching is done inside Refresh, which flips showAroundNext on each call; 0 means there is
// no new rating to wait for.
void LeaderboardPanel::Toggle()
{
    Refresh(0);
}

// Requests one of the two lists and flips showAroundNext, so successive calls alternate: around
// the player, top, around the player again. The old rows stay until the answer arrives; then
// BuildList or OnRankingFailed clears them and hides the spinner.
void LeaderboardPanel::Refresh(int32_t mode)
{
    SetShownObject(spinner, true);
    if (Alive(spinner))
        if (auto* s = S::Typed::GetComponent<LoadingSpinner>(spinner))
            s->Begin();
    // The toggle names the list it switches to.
    if (Alive(firstButton))
        SetText(S::Typed::GetComponentInChildren<SUI::Text>(firstButton, true), Localised(showAroundNext ? "leaderboard_top" : "leaderboard_around"));
    // The button text above is chosen before the flag flips here. With showAroundNext true the
    // title names the list around the player while the button offers the top list.
    if (showAroundNext)
    {
        SetText(title, Localised("leaderboard_around"));
        showAroundNext = false;
        // A mode above 0 is the rating the list should show (after a submission): the service waits for it.
        Game::StatsCounters::GetInstance()->RequestRankingAroundPlayer(mode > 0 ? std::optional<int32_t>(mode) : std::nullopt);
    }
    else
    {
        SetText(title, Localised("leaderboard_top"));
        showAroundNext = true;
        Game::StatsCounters::GetInstance()->RequestTopRanking();
    }
}

void LeaderboardPanel::OnAroundResults(Game::StatsCounters::Ranking* list)
{
    Game::LogInfo("leaderboard: the list around the player arrived");
    BuildList(list);
    // Half way brings up the middle of this list, while the top list uses 1. The position is set
    // after BuildList, because that call changes the height of the content.
    if (Alive(listScrollbar))
        listScrollbar->set_current(0.5f);
}

void LeaderboardPanel::OnTopResults(Game::StatsCounters::Ranking* list)
{
    Game::LogInfo("leaderboard: the top list arrived");
    BuildList(list);
    if (Alive(listScrollbar))
        listScrollbar->set_current(1.0f);
}

// Turns the failure into a single row made from the ordinary row prefab, with the message on child
// 0 and child 1 emptied. The content keeps its height, as FitListToRows is not called.
void LeaderboardPanel::OnRankingFailed()
{
    Game::LogInfo("leaderboard: the list could not be fetched");
    SetShownObject(spinner, false);
    ClearRows(listContent);
    // Checked before a row is created, since without the list there would be nothing to attach it
    // to.
    if (!Alive(listContent))
        return;
    auto* row = S::Typed::Instantiate(rowPrefab);
    S::Transform* t = row->get_transform();
    SetText(S::Typed::GetComponent<SUI::Text>(t->GetChild(0)), Localised("leaderboard_failed"));
    SetText(S::Typed::GetComponent<SUI::Text>(t->GetChild(1)), sr::EmptyString());
    t->SetParent(listContent, false);
    float below = 0.0f;
    StackRow(listContent, t, below);
}

// Fills the list in the order received. The row prefab must have its place text on child 0 and its
// value text on child 1, because both are fetched by position.
void LeaderboardPanel::BuildList(Game::StatsCounters::Ranking* list)
{
    SetShownObject(spinner, false);
    ClearRows(listContent);
    const std::string self = Utf8(Game::ProfileData::Instance()->displayName);
    float below = 0.0f;
    std::vector<S::Transform*> rows;
    for (Backend::Client::RankingEntry* entry : *sr::Ref<Game::StatsCounters::Ranking>(list))
    {
        auto* row = S::Typed::Instantiate(rowPrefab);
        S::Transform* t = row->get_transform();
        auto* place = S::Typed::GetComponent<SUI::Text>(t->GetChild(0));
        auto* value = S::Typed::GetComponent<SUI::Text>(t->GetChild(1));
        // The player's own entry is recognised by display name, compared exactly, case included.
        if (Utf8(entry->displayName) == self)
        {
            for (SUI::Text* text : {place, value})
                if (Alive(text))
                {
                    text->set_tint(S::Color{1.0f, 1.0f, 1.0f, 1.0f});
                    text->set_fontSize(43);
                }
            if (auto* rect = sr::As<S::RectTransform>(t))
            {
                // The new height has to be set before StackRow measures the row. Otherwise the
                // next row would be placed as if this one still had the prefab's height.
                S::Vector2 size = rect->get_sizeDelta();
                rect->set_sizeDelta(S::Vector2{size.x, 93.0f});
            }
        }
        // position counts from 0, so the entry at position 0 is shown as "1. " followed by the
        // name.
        SetText(place, sr::Str((std::to_string(entry->position + 1) + ". " + Utf8(entry->displayName)).c_str()));
        SetText(value, sr::Str(std::to_string(entry->value).c_str()));
        if (Alive(listContent))
        {
            t->SetParent(listContent, false);
            StackRow(listContent, t, below);
            rows.push_back(t);
        }
    }
    FitListToRows(listContent, rows, below);
}

// --- lobby

OnlineLobbyController::OnlineLobbyController()
{
    profile = Game::ProfileData::Instance();
    status = sr::EmptyString();
    joinedHere = reconnecting = failureShown = false;
}

// Called on enable and disable, so a disabled lobby hears no match events, whereas the challenge
// and leaderboard panels listen until they are destroyed.
void OnlineLobbyController::Subscriptions(bool add)
{
    using C = OnlineLobbyController;
    Subscribe(add, OnlineMatchEvents::OnMatchSetup, System::Action<RoomPlayer*, System::Object*>::New<&C::OnMatchDataReceived>(this));
    Subscribe(add, OnlineMatchEvents::OnRandomOpponent, System::Action<RoomPlayer*>::New<&C::OnMatchRequested>(this));
    Subscribe(add, OnlineMatchEvents::OnRoomReady, System::Action<RoomPlayer*>::New<&C::OnJoined>(this));
    Subscribe(add, OnlineMatchEvents::OnNotice, System::Action<int32_t, System::String*>::New<&C::OnOnlineError>(this));
    Subscribe(add, OnlineMatchEvents::OnConnectionFailed, System::Action<int32_t>::New<&C::OnConnectionFailed>(this));
    Subscribe(add, OnlineMatchEvents::OnCountdownText, System::Action<System::String*, bool>::New<&C::OnCountdownText>(this));
    Subscribe(add, OnlineMatchEvents::OnCountdownEnded, System::Action<>::New<&C::OnCountdownEnded>(this));
}

void OnlineLobbyController::OnEnable()
{
    OnlineSessionPump::Ensure();
    S::Application::set_targetFrameRate(30);
    Subscriptions(true);
    if (backBound)
        return;
    // The listeners stay with the buttons; a second enable adds none.
    backBound = true;
    using C = OnlineLobbyController;
    // The numbers stand for sign in, quick match, leaderboard, players and sign out, in that
    // order. SetConnectedButtons and SlideButton depend on the same numbering.
    Bind(button1, System::Action<>::New<&C::OnSignInPressed>(this), this);
    Bind(button2, System::Action<>::New<&C::OnQuickMatchPressed>(this), this);
    Bind(button3, System::Action<>::New<&C::OnLeaderboardPressed>(this), this);
    Bind(button4, System::Action<>::New<&C::OnPlayersPressed>(this), this);
    Bind(button5, System::Action<>::New<&C::OnSignOutPressed>(this), this);
    Bind(backButton, System::Action<>::New<&C::OnBackPressed>(this), this);
}

void OnlineLobbyController::OnDisable()
{
    // The quick-match countdown must stop too, or Tick would go on in a lobby that no longer
    // listens for an opponent.
    CancelInvoke(sr::Str("Tick"));
    Subscriptions(false);
}

// Closes both boxes and leaves only sign in usable. Connecting is not started here but at the end
// of a chain: FadeIn calls SlideButtonsIn, whose last tween calls Connect.
void OnlineLobbyController::Start()
{
    if (PopupDialog* p = PopupOn(popup))
        p->HideImmediate();
    if (MessageDialog* m = DialogOn(messageDialog))
        m->HideImmediate();
    SetConnectedButtons(false);
    FadeIn();
    Screens::ApplyMusicSetting();
}

void OnlineLobbyController::Update()
{
    // A panel counts as open when its holder's second child is active, so the holder may itself be
    // active while the panel is closed. Fewer than two children counts as closed.
    auto open = [](S::Component* holder) {
        return Alive(holder) && holder->get_transform()->get_childCount() > 1 && holder->get_transform()->GetChild(1)->get_gameObject()->get_activeSelf();
    };
    // A connect that never answers (a sign-in or a room the service never confirms)
    // would leave "Connecting..." up for good with only Sign in lit: after a bound
    // the lobby says the connection failed and leads back to the menu.
    if (connectingSince >= 0.0f)
    {
        // A negative connectingSince means that no connect is being timed, so writing -1 drops the
        // time limit.
        if (!open(popup))
            connectingSince = -1.0f; // the account panel or another box took the screen over
        else if (S::Time::get_time() - connectingSince >= kConnectSeconds)
        {
            Game::LogInfo("lobby: no connection after " + std::to_string(static_cast<int32_t>(kConnectSeconds)) + " seconds");
            ShowConnectionFailed(0);
        }
    }
    // The time limit above runs every frame and so stands before this return. Below, one press of
    // the back key closes one thing, in the order account panel, popup, players, leaderboard; only
    // with none of them open does it load scene 7.
    if (!BackKeyReleased())
        return;
    if (open(accountPanel))
        sr::Ref<Game::AccountPanel>(S::Typed::GetComponent<Game::AccountPanel>(accountPanel))->SlideOutRight();
    else if (open(popup))
    {
        if (PopupDialog* p = PopupOn(popup))
            p->HideToRight();
        // Over "Connecting..." no search runs, and none is said to be cancelled.
        if (connectingSince < 0.0f)
            CancelWaiting();
        // Cleared after the test above, which still has to know whether this popup was the
        // connecting one.
        connectingSince = -1.0f;
    }
    else if (open(playersPanel))
        sr::Ref<PlayerListPanel>(S::Typed::GetComponent<PlayerListPanel>(playersPanel))->HideToRight();
    else if (open(leaderboardPanel))
        sr::Ref<LeaderboardPanel>(S::Typed::GetComponent<LeaderboardPanel>(leaderboardPanel))->HideToRight();
    else
        Screens::SceneLoads::Load(7);
}

// Gives the order in which the buttons move, used by both slides: 1, 5, 4, 3, 2. Order 4, which is
// button2, moves last. There is no range check, so order must be 0 to 4.
S::UI::Button* OnlineLobbyController::SlideButton(int32_t order)
{
    SUI::Button* buttons[5] = {button1, button5, button4, button3, button2};
    return buttons[order];
}

// Sign in is the reverse of the rest: it works only while disconnected. The leaderboard button
// also needs an account, so a player connected with kNoAccount gets quick match, players and sign
// out but no rankings.
void OnlineLobbyController::SetConnectedButtons(bool connected)
{
    connectedLook = connected;
    auto set = [](SUI::Button* b, bool on) {
        if (Alive(b))
            b->set_acceptsInput(on);
    };
    set(button1, !connected);
    set(button4, connected);
    set(button5, connected);
    set(button2, connected);
    set(button3, connected && sr::Ref<Game::ProfileData>(profile)->accountKind != Game::kNoAccount);
}

// connectedLook stays as it was, because this only blocks presses during the exit and is no change
// of connection.
void OnlineLobbyController::MakeButtonsUninteractable()
{
    for (SUI::Button* b : {button1, button3, button4, button5, button2})
        if (Alive(b))
            b->set_acceptsInput(false);
}

void OnlineLobbyController::FadeIn()
{
    // With keepColour only the alpha of the present tint changes; without it the tint becomes
    // white at that alpha. The title keeps its colour and the backdrop is drawn in white.
    auto alphaOf = [this](SUI::Graphic* g, bool keepColour) {
        return System::Action<float>::FromLambda(
            [g, keepColour](float a) {
                if (!Alive(g))
                    return;
                S::Color c = keepColour ? g->get_tint() : S::Color{1.0f, 1.0f, 1.0f, 1.0f};
                c.a = a;
                g->set_tint(c);
            },
            this);
    };
    LeanTween::value(0.0f, 1.0f, 0.4f)->setEase(LeanTweenEase::easeInCubic)->setOnUpdate(alphaOf(titleGraphic, true));
    LeanTween::value(0.0f, 1.0f, 0.4f)->setEase(LeanTweenEase::easeInCubic)->setOnUpdate(alphaOf(backdrop, false));
    SlideButtonsIn();
}

void OnlineLobbyController::SlideButtonsIn()
{
    // A stored 0, or no stored value, brings the buttons in from one side, and any other value
    // mirrors the movement.
    const float direction = Game::Engine().GetInt(kSlideDirectionKey, 0) == 0 ? 1.0f : -1.0f;
    for (int32_t order = 0; order < 5; ++order)
    {
        SUI::Button* b = SlideButton(order);
        // Each button starts 0.1 s after the one before, so the last ends at 0.4 + 0.8 = 1.2 s.
        // The tween is made even for a missing button, because the last one also has to start the
        // connection.
        auto* tween = LeanTween::value(kSlideFrom, kSlideTo, 0.8f)->setEase(LeanTweenEase::easeInOutBack)->setDelay(0.1f * static_cast<float>(order));
        if (Alive(b))
            tween->setOnUpdate(System::Action<float>::FromLambda(
                [b, direction](float v) {
                    // When v reaches kSlideTo the two terms cancel and the button rests at x = 0
                    // in either direction. If kSlideTo were 1000, v = 250 would give 750 for
                    // direction 1 and -750 for direction -1.
                    if (auto* rect = sr::As<S::RectTransform>(Alive(b) ? b->get_transform() : nullptr))
                        rect->set_anchoredPosition3D(S::Vector3{direction * kSlideTo - direction * v, rect->get_localPosition().y, 0.0f});
                },
                this));
        // Hung on the tween and not on the button, so the lobby connects after the last slide even
        // if button2 is not assigned.
        if (order == 4)
            tween->setOnComplete(System::Action<>::New<&OnlineLobbyController::Connect>(this));
    }
}

// Here v goes straight into x, from kSlideFrom to direction * kSlideTo, so the sign of direction
// picks the side the buttons leave by. The last one is done after 1.2 s, within the 1.25 s that
// FadeOutThen waits.
void OnlineLobbyController::SlideButtonsOut(float direction)
{
    for (int32_t order = 0; order < 5; ++order)
    {
        SUI::Button* b = SlideButton(order);
        if (!Alive(b))
            continue;
        LeanTween::value(kSlideFrom, direction * kSlideTo, 0.8f)
            ->setEase(LeanTweenEase::easeInBack)
            ->setDelay(0.1f * static_cast<float>(order))
            ->setOnUpdate(System::Action<float>::FromLambda(
                [b](float v) {
                    if (auto* rect = sr::As<S::RectTransform>(Alive(b) ? b->get_transform() : nullptr))
                        rect->set_anchoredPosition3D(S::Vector3{v, rect->get_localPosition().y, 0.0f});
                },
                this));
    }
}

// Fades the graphics, blocks the buttons for the length of the exit, slides them out and runs
// callback 1.25 s later. The delayed call itself does nothing; its completion handler does the
// work.
void OnlineLobbyController::FadeOutThen(System::Action<>* callback, float direction)
{
    for (SUI::Graphic* g : {titleGraphic, backdrop, static_cast<SUI::Graphic*>(statusText)})
    {
        const bool keep = g == titleGraphic;
        LeanTween::value(1.0f, 0.0f, 0.4f)
            ->setEase(LeanTweenEase::easeInCubic)
            ->setOnUpdate(System::Action<float>::FromLambda(
                [g, keep](float a) {
                    if (!Alive(g))
                        return;
                    S::Color c = keep ? g->get_tint() : S::Color{1.0f, 1.0f, 1.0f, 1.0f};
                    c.a = a;
                    g->set_tint(c);
                },
                this));
    }
    MakeButtonsUninteractable();
    SlideButtonsOut(direction);
    afterFade = callback;
    LeanTween::delayedCall(1.25f, System::Action<>::FromLambda([] {}))->setOnComplete(System::Action<>::FromLambda(
        [this] {
            // Cleared before it runs, as in HideToLeftThen, so one stored callback runs once.
            if (System::Action<>* run = afterFade)
            {
                afterFade = nullptr;
                run->Invoke();
            }
        },
        this));
}

// Resets the profile before asking for the menu, scene 7 in both branches; async only chooses how
// the scene is loaded.
void OnlineLobbyController::LeaveToMenu(bool async)
{
    Game::ProfileData::Reset();
    if (async)
        Screens::SceneLoads::LoadAsync(7);
    else
        Screens::SceneLoads::Load(7);
}

// Shows the connecting popup and signs in. Success is not known when this returns: OnJoined
// reports it later, and until then Update watches the time limit set here.
void OnlineLobbyController::Connect()
{
    PopupDialog* p = PopupOn(popup);
    if (p != nullptr)
    {
        p->HideImmediate();
        p->ShowAnimated(Localised("lobby_connecting"));
    }
    Game::LogInfo("lobby: connecting");
    // Without a network no sign-in is tried, and the player gets the same box as after a sign-in
    // that threw.
    bool failed = S::Application::get_internetReachability() == S::NetworkReachability::NotReachable;
    if (!failed)
    {
        try
        {
            // False is not treated as a failure: the popup closes, no message appears and no time
            // limit starts. Only an exception leads to the no-connection box.
            if (!LobbyServices::Login())
            {
                if (p != nullptr)
                    p->HideImmediate();
                return;
            }
            // If OnJoined has already run by the time Login returns, no time limit is started for
            // a player who is connected.
            if (!joinedHere)
                connectingSince = S::Time::get_time();
        }
        catch (const sr::ScriptException&)
        {
            failed = true;
        }
    }
    if (!failed)
        return;
    Game::LogInfo("lobby: no connection");
    if (MessageDialog* m = DialogOn(messageDialog))
        m->Show(Localised("lobby_no_connection"), Localised("ok"), System::Action<>::FromLambda([this] { LeaveToMenu(true); }, this), false, false);
}

void OnlineLobbyController::OnSignInPressed()
{
    if (Alive(accountPanel))
        sr::Ref<Game::AccountPanel>(S::Typed::GetComponent<Game::AccountPanel>(accountPanel))->Show();
}

// Serves both the first display and each second's update. Only the first is animated, so the count
// then changes in place; 12 seconds left reads as the localised text followed by " (12)".
void OnlineLobbyController::ShowWaiting(int32_t seconds, bool animated)
{
    if (PopupDialog* p = PopupOn(popup))
    {
        System::String* text = sr::Str((Utf8(Localised("lobby_waiting_opponent")) + " (" + std::to_string(seconds) + ")").c_str());
        p->Show(text, Localised("cancel"), PopupCallback::FromLambda([this] { CancelWaiting(); }, this), animated, true);
    }
}

void OnlineLobbyController::OnQuickMatchPressed()
{
    OnlineMatchManager::Instance()->matchOrigin = 1;
    // Zeroed before the repeating Tick starts, so each search counts down from the full time.
    waitTicks = 0;
    ShowWaiting(kWaitSeconds, true);
    InvokeRepeating(sr::Str("Tick"), 1.0f, 1.0f);
    OnlineMatchManager::FindRandomOpponent();
}

// Runs once a second while a search is on. If kWaitSeconds were 30, the popup would open at 30,
// the first tick (t = 0) would show 29 and the tick with t = 28 would show 1. The next fails the
// test, since 30 < 30 is false, and ends the search.
void OnlineLobbyController::Tick()
{
    const int32_t t = waitTicks;
    waitTicks = t + 1;
    if (t + 1 < kWaitSeconds)
    {
        ShowWaiting(kWaitSeconds - 1 - t, false);
        return;
    }
    if (PopupDialog* p = PopupOn(popup))
        p->HideImmediate();
    // This also stops the repeating Tick, so the message below is shown once and not every second.
    CancelWaiting();
    if (MessageDialog* m = DialogOn(messageDialog))
        m->Show(Localised("lobby_no_opponent_found"), Localised("close"), nullptr, false, true);
}

void OnlineLobbyController::CancelWaiting()
{
    OnlineMatchManager::CancelRandomSearch();
    // Without this the next Tick would open the popup again through ShowWaiting.
    CancelInvoke(sr::Str("Tick"));
}

void OnlineLobbyController::OnLeaderboardPressed()
{
    if (Alive(leaderboardPanel))
        sr::Ref<LeaderboardPanel>(S::Typed::GetComponent<LeaderboardPanel>(leaderboardPanel))->ShowAnimated(0);
}

void OnlineLobbyController::OnPlayersPressed()
{
    OnlineMatchManager::Instance()->matchOrigin = 0;
    if (Alive(playersPanel))
        sr::Ref<PlayerListPanel>(S::Typed::GetComponent<PlayerListPanel>(playersPanel))->ShowAnimated();
}

// The status and the buttons change before Logout is called, so the signed-out look does not
// depend on any answer coming back.
void OnlineLobbyController::OnSignOutPressed()
{
    status = Localised("lobby_signed_out");
    SetText(statusText, status);
    SetConnectedButtons(false);
    LobbyServices::Logout();
}

void OnlineLobbyController::OnBackPressed()
{
    // FadeOutThen does not fade the back button, so it is made invisible here.
    if (Alive(backButton))
        if (auto* g = S::Typed::GetComponent<SUI::Graphic>(backButton))
            g->set_tint(S::Color{1.0f, 1.0f, 1.0f, 0.0f});
    FadeOutThen(System::Action<>::FromLambda(
                    [this] {
                        // The manager is reset when the exit animation is over and before the menu
                        // is loaded, so the session ends with the lobby.
                        OnlineMatchManager::Instance()->ResetState();
                        LeaveToMenu(true);
                    },
                    this),
                1.0f);
}

void OnlineLobbyController::OnJoined(RoomPlayer* local)
{
    // The localised text is a plain prefix: a name is never read as a format.
    status = LocalisedWith("lobby_connected_as", sr::Ref<RoomPlayer>(local)->nickName);
    SetText(statusText, status);
    if (PopupDialog* p = PopupOn(popup))
        p->HideImmediate();
    SetConnectedButtons(true);
    // joinedHere lets OnConnectionFailed treat a later failure as a loss worth waiting out, and
    // clearing connectingSince ends the time limit that Connect set.
    joinedHere = true;
    reconnecting = false;
    connectingSince = -1.0f;
    // A failure the manager has mended since: the box would send a connected player away.
    if (failureShown)
    {
        failureShown = false;
        if (MessageDialog* m = DialogOn(messageDialog))
            m->HideImmediate();
    }
}

void OnlineLobbyController::OnOnlineError(int32_t code, System::String* message)
{
    Game::LogInfo("lobby: online error " + Utf8(message));
    // For this kind the sign-in is given up as well. Other notices are only shown and leave the
    // connection alone.
    if (code == int32_t(Game::NoticeKind::NameInUse))
        LobbyServices::Logout();
    if (MessageDialog* m = DialogOn(messageDialog))
        m->Show(message, Localised("close"), nullptr, true, true);
}

void OnlineLobbyController::OnConnectionFailed(int32_t cause)
{
    Game::LogInfo("lobby: connection failed, cause " + std::to_string(cause));
    // A connection that was up breaks and the manager makes it again: the lobby waits for
    // it (the own-return countdown) instead of sending the player away at once.
    if (joinedHere && OnlineMatchManager::Instance()->ReconnectsAfterLoss())
    {
        // Failures may be reported again during the wait. The first report has set everything up,
        // and by now the popup may show a countdown that a repeat would overwrite with the
        // connecting text.
        if (reconnecting)
            return;
        reconnecting = true;
        Game::LogInfo("lobby: the connection was lost; waiting for it to come back");
        // A running quick-match Tick would write its own count over the connecting popup.
        CancelInvoke(sr::Str("Tick"));
        SetConnectedButtons(false);
        if (PopupDialog* p = PopupOn(popup))
            p->Show(Localised("lobby_connecting"));
        return;
    }
    ShowConnectionFailed(cause);
}

// Common end for a failed connect, for the time limit in Update and for a lost connection that did
// not come back. connectingSince is cleared first, or Update could report the same failure again
// on a later frame.
void OnlineLobbyController::ShowConnectionFailed(int32_t cause)
{
    connectingSince = -1.0f;
    if (PopupDialog* p = PopupOn(popup))
        p->HideImmediate();
    // Tells OnJoined that the failure box is up, so that a connection made after all takes it
    // down.
    failureShown = true;
    if (MessageDialog* m = DialogOn(messageDialog))
        m->Show(Localised(cause == kCauseWithOwnText ? "lobby_connection_failed_32757" : "lobby_connection_failed"), Localised("ok"),
                System::Action<>::FromLambda(
                    [this] {
                        // Back in the menu nobody waits for this connection: the retries stop.
                        OnlineMatchManager::Instance()->ResetState();
                        LeaveToMenu(false);
                    },
                    this),
                false, false);
}

void OnlineLobbyController::OnCountdownText(System::String* text, bool starting)
{
    // Countdown texts matter here only while the lobby waits for its own connection. Those sent
    // with starting set are left out.
    if (!reconnecting || starting)
        return;
    if (PopupDialog* p = PopupOn(popup))
        p->Show(text);
}

void OnlineLobbyController::OnCountdownEnded()
{
    if (!reconnecting)
        return;
    // The own-return countdown ran out before the connection came back.
    Game::LogInfo("lobby: the connection did not come back in time");
    // Cleared before the failure box appears, so a later countdown text cannot put the popup back
    // up.
    reconnecting = false;
    ShowConnectionFailed(0);
}

// The dealing side of a quick match: this device creates the match and sends the opening state.
// The receiving side is OnMatchDataReceived.
void OnlineLobbyController::OnMatchRequested(RoomPlayer* requester)
{
    Game::LogInfo("lobby: match requested by " + Utf8(sr::Ref<RoomPlayer>(requester)->nickName));
    // Stopped first, or a Tick that ran out before the scene change would cancel the search and
    // announce that no opponent was found.
    CancelInvoke(sr::Str("Tick"));
    OnlineMatchManager::Instance()->matchOrigin = 1;
    Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeOnline));
    Game::GameModeE::SendOpeningState();
    Screens::SceneLoads::Load(8);
}

// The receiving side of a match start. data must be an integer array holding the opening state;
// the mode is started first because the payload is handed to the object that StartMatch returns.
void OnlineLobbyController::OnMatchDataReceived(RoomPlayer*, System::Object* data)
{
    Game::IntArray* deal = sr::Ref<Game::IntArray>(sr::As<Game::IntArray>(data));
    Game::LogInfo("lobby: opening data of " + std::to_string(deal->get_Length()) + " values");
    CancelInvoke(sr::Str("Tick"));
    Game::GameMode* mode = Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeOnline));
    mode->ReceivePayload(deal);
    Screens::SceneLoads::Load(8);
}

// --- rematch prompt and opponent-left notice

void RematchPrompt::Start()
{
    SetShownObject(panel, false);
    Bind(acceptButton, System::Action<>::New<&RematchPrompt::AcceptRematch>(this), this);
    Bind(leaveButton, System::Action<>::New<&RematchPrompt::LeaveAfterRematchPrompt>(this), this);
}

void RematchPrompt::OnEnable()
{
    OnlineMatchEvents::OnMatchSetup.Add(System::Action<RoomPlayer*, System::Object*>::New<&RematchPrompt::OnOpeningData>(this));
    if (Game::GameModeE* mode = Game::RunningOnlineMode())
    {
        // Remembers which match has just ended. AcceptRematch and OnOpeningData compare it with
        // the running match's number, and a difference means the rematch has already begun.
        endedMatch = mode->matchNumber;
        shownText = LocalisedWith("lobby_challenge", OnlineMatchManager::Instance()->opponentName);
        SetText(opponentText, shownText);
    }
}

void RematchPrompt::OnDisable()
{
    OnlineMatchEvents::OnMatchSetup.Remove(System::Action<RoomPlayer*, System::Object*>::New<&RematchPrompt::OnOpeningData>(this));
}

void RematchPrompt::AcceptRematch()
{
    // Once the rematch has begun here (the requester's own accept came first), a
    // late accept would have the requester deal a second time; one answer is enough.
    Game::GameModeE* mode = Game::RunningOnlineMode();
    // Nothing is sent in three cases: no online match is running, a newer match has started, or
    // the rematch was already accepted. The flag is set before sending, so a second press falls
    // under the last case.
    if (mode == nullptr || mode->matchNumber != endedMatch || mode->rematchAccepted)
        return;
    mode->rematchAccepted = true;
    OnlineMatchManager::SendMove(Game::OneCode(Game::kDataRematchAccepted));
}

void RematchPrompt::LeaveAfterRematchPrompt()
{
    // The opponent is told before QuitMatch ends the match on this side.
    OnlineMatchManager::SendMove(Game::OneCode(Game::kDataOpponentLeft));
    SlideOut(panel);
    OnlineMatchManager::QuitMatch();
    Game::GameModeE::DetachEvents();
    Screens::SceneLoads::Load(1);
}

void RematchPrompt::OnOpeningData(RoomPlayer*, System::Object* content)
{
    // The manager passes opening data from the recorded opponent only; a second copy
    // starts nothing, nor does a deal once this device dealt the rematch itself.
    Game::GameModeE* running = Game::RunningOnlineMode();
    if (restarted || (running != nullptr && running->matchNumber != endedMatch))
        return;
    auto* deal = sr::As<Game::IntArray>(content);
    if (deal == nullptr)
    {
        Game::LogError("rematch: the opening data is not a list of numbers; ignored");
        return;
    }
    // Set only after the data has proved to be a list of numbers, so unusable data does not use up
    // the one restart and a later good copy can still begin the rematch.
    restarted = true;
    // The handlers of the ended match are detached before StartMatch sets up the next one.
    Game::GameModeE::DetachEvents();
    Game::GameMode* mode = Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeOnline));
    mode->ReceivePayload(deal);
    Screens::SceneLoads::Load(8);
}

// Moves the target's second child 1600 units to the left and then hides the whole target. From x =
// 0 it ends at -1600, with y and z kept from the start. A target with fewer than two children is
// left as it is, still shown.
void RematchPrompt::SlideOut(S::Component* target)
{
    if (!Alive(target) || target->get_transform()->get_childCount() < 2)
        return;
    auto* child = sr::As<S::RectTransform>(target->get_transform()->GetChild(1));
    if (child == nullptr)
        return;
    const S::Vector3 at = child->get_anchoredPosition3D();
    LeanTween::value(at.x, at.x - 1600.0f, 0.6f)
        ->setEase(LeanTweenEase::easeInBack)
        ->setOnUpdate(System::Action<float>::FromLambda(
            [child, at](float x) {
                if (Alive(child))
                    child->set_anchoredPosition3D(S::Vector3{x, at.y, at.z});
            },
            this))
        ->setOnComplete(System::Action<>::FromLambda([target] { SetShownObject(target, false); }, this));
}

void OpponentLeftNotice::Start()
{
    Bind(confirmButton, System::Action<>::New<&OpponentLeftNotice::Confirm>(this), this);
}

void OpponentLeftNotice::Show()
{
    // Detached first, so online events no longer reach the match the opponent has left while the
    // notice is up.
    Game::GameModeE::DetachEvents();
    get_gameObject()->SetActive(true);
    shownText = LocalisedWith("online_opponent_left", OnlineMatchManager::Instance()->opponentName);
    SetText(noticeText, shownText);
}

// With no handler attached a press does nothing and the notice stays up. Otherwise the handlers
// run first and the notice is hidden after them.
void OpponentLeftNotice::Confirm()
{
    if (!Confirmed.HasHandlers())
        return;
    Confirmed.Raise();
    get_gameObject()->SetActive(false);
}

// The strings are the names by which the engine finds fields and methods. Refresh and Tick are
// also passed as text to InvokeRepeating, so renaming either means changing the string in both
// places.
void RegisterOnlineScreens(sr::Image* image)
{
    using S::MonoBehaviour;
    sr::DefineClass<OnlineSessionPump, MonoBehaviour>(image, "", "OnlineSessionPump")
        .Method<&OnlineSessionPump::Update>("Update")
        .Method<&OnlineSessionPump::OnApplicationPause>("OnApplicationPause", {"paused"});
    sr::DefineClass<ChallengePanel, MonoBehaviour>(image, "", "ChallengePanel")
        .Field("rightX", &ChallengePanel::rightX)
        .Field("leftX", &ChallengePanel::leftX)
        .Field("restX", &ChallengePanel::restX)
        .Field("acceptButton", &ChallengePanel::acceptButton)
        .Field("declineButton", &ChallengePanel::declineButton)
        .Field("panel", &ChallengePanel::panel)
        .Field("popupHolder", &ChallengePanel::popupHolder)
        .Field("messageHolder", &ChallengePanel::messageHolder)
        .Field("background", &ChallengePanel::background)
        .Field("messageText", &ChallengePanel::messageText)
        .Field("challenger", &ChallengePanel::challenger)
        .Field("shownText", &ChallengePanel::shownText)
        .Field("afterHide", &ChallengePanel::afterHide)
        .Method<&ChallengePanel::Start>("Start")
        .Method<&ChallengePanel::OnDestroy>("OnDestroy");
    sr::DefineClass<PlayerListPanel, MonoBehaviour>(image, "", "PlayerListPanel")
        .Field("rightX", &PlayerListPanel::rightX)
        .Field("leftX", &PlayerListPanel::leftX)
        .Field("restX", &PlayerListPanel::restX)
        .Field("refreshInterval", &PlayerListPanel::refreshInterval)
        .Field("listContent", &PlayerListPanel::listContent)
        .Field("closeButton", &PlayerListPanel::closeButton)
        .Field("itemPrefab", &PlayerListPanel::itemPrefab)
        .Field("panel", &PlayerListPanel::panel)
        .Field("background", &PlayerListPanel::background)
        .Field("searchField", &PlayerListPanel::searchField)
        .Field("scrollbar", &PlayerListPanel::scrollbar)
        .Field("emptyNotice", &PlayerListPanel::emptyNotice)
        .Field("popupHolder", &PlayerListPanel::popupHolder)
        .Field("isOpen", &PlayerListPanel::isOpen)
        .Field("filter", &PlayerListPanel::filter)
        .Field("listed", &PlayerListPanel::listed)
        .Field("pressedName", &PlayerListPanel::pressedName)
        .Method<&PlayerListPanel::Start>("Start")
        .Method<&PlayerListPanel::Refresh>("Refresh");
    sr::DefineClass<LoadingSpinner, MonoBehaviour>(image, "", "LoadingSpinner")
        .Field("image", &LoadingSpinner::image)
        .Field("setting", &LoadingSpinner::setting)
        .Method<&LoadingSpinner::Start>("Start");
    sr::DefineClass<LeaderboardPanel, MonoBehaviour>(image, "", "LeaderboardPanel")
        .Field("rightX", &LeaderboardPanel::rightX)
        .Field("leftX", &LeaderboardPanel::leftX)
        .Field("restX", &LeaderboardPanel::restX)
        .Field("background", &LeaderboardPanel::background)
        .Field("panel", &LeaderboardPanel::panel)
        .Field("rowPrefab", &LeaderboardPanel::rowPrefab)
        .Field("firstButton", &LeaderboardPanel::firstButton)
        .Field("listContent", &LeaderboardPanel::listContent)
        .Field("spinner", &LeaderboardPanel::spinner)
        .Field("listScrollbar", &LeaderboardPanel::listScrollbar)
        .Field("secondButton", &LeaderboardPanel::secondButton)
        .Field("title", &LeaderboardPanel::title)
        .Field("showAroundNext", &LeaderboardPanel::showAroundNext)
        .Method<&LeaderboardPanel::Start>("Start")
        .Method<&LeaderboardPanel::OnDestroy>("OnDestroy");
    // The flags joinedHere, reconnecting, failureShown and backBound and the time connectingSince
    // are not registered, so they remain plain C++ state of the lobby object.
    sr::DefineClass<OnlineLobbyController, MonoBehaviour>(image, "", "OnlineLobbyController")
        .Field("accountPanel", &OnlineLobbyController::accountPanel)
        .Field("popup", &OnlineLobbyController::popup)
        .Field("messageDialog", &OnlineLobbyController::messageDialog)
        .Field("playersPanel", &OnlineLobbyController::playersPanel)
        .Field("leaderboardPanel", &OnlineLobbyController::leaderboardPanel)
        .Field("titleGraphic", &OnlineLobbyController::titleGraphic)
        .Field("button1", &OnlineLobbyController::button1)
        .Field("button2", &OnlineLobbyController::button2)
        .Field("button3", &OnlineLobbyController::button3)
        .Field("button4", &OnlineLobbyController::button4)
        .Field("button5", &OnlineLobbyController::button5)
        .Field("backButton", &OnlineLobbyController::backButton)
        .Field("backdrop", &OnlineLobbyController::backdrop)
        .Field("statusText", &OnlineLobbyController::statusText)
        .Field("accountSettings", &OnlineLobbyController::accountSettings)
        .Field("profile", &OnlineLobbyController::profile)
        .Field("waitTicks", &OnlineLobbyController::waitTicks)
        .Field("status", &OnlineLobbyController::status)
        .Field("connectedLook", &OnlineLobbyController::connectedLook)
        .Field("afterFade", &OnlineLobbyController::afterFade)
        .Method<&OnlineLobbyController::OnEnable>("OnEnable")
        .Method<&OnlineLobbyController::Start>("Start")
        .Method<&OnlineLobbyController::Update>("Update")
        .Method<&OnlineLobbyController::OnDisable>("OnDisable")
        .Method<&OnlineLobbyController::Tick>("Tick");
    sr::DefineClass<RematchPrompt, MonoBehaviour>(image, "", "RematchPrompt")
        .Field("panel", &RematchPrompt::panel)
        .Field("opponentText", &RematchPrompt::opponentText)
        .Field("acceptButton", &RematchPrompt::acceptButton)
        .Field("leaveButton", &RematchPrompt::leaveButton)
        .Field("shownText", &RematchPrompt::shownText)
        .Field("restarted", &RematchPrompt::restarted)
        .Method<&RematchPrompt::Start>("Start")
        .Method<&RematchPrompt::OnEnable>("OnEnable")
        .Method<&RematchPrompt::OnDisable>("OnDisable")
        .Method<&RematchPrompt::LeaveAfterRematchPrompt>("LeaveAfterRematchPrompt");
    sr::DefineClass<OpponentLeftNotice, MonoBehaviour>(image, "", "OpponentLeftNotice")
        .Field("confirmButton", &OpponentLeftNotice::confirmButton)
        .Field("noticeText", &OpponentLeftNotice::noticeText)
        .Field("shownText", &OpponentLeftNotice::shownText)
        .Method<&OpponentLeftNotice::Start>("Start")
        .Method<&OpponentLeftNotice::Show>("Show")
        .Method<&OpponentLeftNotice::Confirm>("Confirm");
}

// One call registers the classes above and then those of the end panels.
void RegisterLobbyScreens(sr::Image* image)
{
    RegisterOnlineScreens(image);
    RegisterEndPanels(image);
}
