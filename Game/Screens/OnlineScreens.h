#pragma once
// The online lobby and its panels: the lobby screen with its menu motion, the
// quick-match countdown and the online events; the challenge panel; the list
// of the room's players; the leaderboard with its spinner; and, in the play
// scene, the rematch prompt and the opponent-left notice.
#include <vector>

#include "Game/OnlineMatchManager.h"
#include "Game/Screens/LobbyServices.h"
#include "Game/Screens/ScreenPrefs.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct Component;
struct GameObject;
struct RectTransform;
struct Transform;
namespace UI
{
struct Button;
struct Graphic;
struct Image;
struct InputField;
struct Scrollbar;
struct Text;
}
}

struct MessageDialog;
struct LeaderboardPanel;
struct PlayerListPanel;

namespace Screens
{
// Texts and helpers the online screens share.
System::String* Localised(const char* key);
// The localised text of the key followed by the name, as one plain text.
System::String* LocalisedWith(const char* key, System::String* name);
void SetText(SedgeEngine::UI::Text* text, System::String* value);
void SetAnchoredX(SedgeEngine::RectTransform* panel, float x, float y);
bool Alive(System::Object* object);
// A list lays out nothing itself: each row goes under the rows before it, from the list's top.
// `below` is how far down the list is taken so far; it grows by the row and the gap.
inline constexpr float kListRowGap = 12.0f;
void StackRow(SedgeEngine::Transform* list, SedgeEngine::Transform* row, float& below);
// The list takes the height of its stacked rows (its view scrolls and clips it), so
// rows past the view can be scrolled to; the rows are stacked again from its new top.
void FitListToRows(SedgeEngine::Transform* list, const std::vector<SedgeEngine::Transform*>& rows, float below);
// The button's click runs the action (a missing button is skipped).
void Bind(SedgeEngine::UI::Button* button, System::Action<>* action, System::Object* owner);
void SetShownObject(SedgeEngine::GameObject* go, bool shown);
void SetShownObject(SedgeEngine::Component* c, bool shown);
// Adds (true) or removes the handler.
template<class E, class H>
void Subscribe(bool add, E& event, H* handler)
{
    if (add)
        event.Add(handler);
    else
        event.Remove(handler);
}
}

// Services the room connection once a frame for the whole run: the lobby makes
// it when it first opens, and it survives the scene changes into and out of a match.
struct OnlineSessionPump : SedgeEngine::MonoBehaviour
{
    static constexpr const char* kObjectName = "OnlineSession";

    void Update();
    // The application's pause reaches the manager (it shows the player away).
    void OnApplicationPause(bool paused);
    // Finds the pump's object or makes it.
    static void Ensure();
};

// The answers to a challenge, on both sides.
struct ChallengePanel : SedgeEngine::MonoBehaviour
{
    static constexpr float kY = -358.0f;

    float rightX = 3050.0f;
    float leftX = -3050.0f;
    float restX;
    SedgeEngine::UI::Button* acceptButton;
    SedgeEngine::UI::Button* declineButton;
    SedgeEngine::RectTransform* panel;
    SedgeEngine::Component* popupHolder;
    SedgeEngine::Component* messageHolder;
    SedgeEngine::GameObject* background;
    SedgeEngine::UI::Text* messageText;
    Game::RoomPlayer* challenger;
    System::String* shownText;
    // Run when the leftward hide ends.
    System::Action<>* afterHide;

    void Start();
    void OnDestroy();
    void HideImmediate();
    void ShowImmediate();
    void ShowAnimated();
    void HideToRight();
    void HideToLeftThen(System::Action<>* callback);

    void OnChallengeReceived(Game::RoomPlayer* player);
    void OnChallengeAccepted(Game::RoomPlayer* player);
    void OnChallengeDeclined(Game::RoomPlayer* player);
    void OnChallengeWithdrawn(Game::RoomPlayer* player);
    void OnAcceptPressed();
    void OnDeclinePressed();

private:
    void Subscriptions(bool add);
    void SetShown(bool shown);
    void Answered(Game::RoomPlayer* player, const char* key);
};

// The room's other players, filtered by a search text; a touch challenges one.
struct PlayerListPanel : SedgeEngine::MonoBehaviour
{
    float rightX = 1755.53f;
    float leftX = -1755.53f;
    float restX;
    float refreshInterval = 1.0f;
    SedgeEngine::Transform* listContent;
    SedgeEngine::UI::Button* closeButton;
    SedgeEngine::GameObject* itemPrefab;
    SedgeEngine::RectTransform* panel;
    SedgeEngine::GameObject* background;
    SedgeEngine::UI::InputField* searchField;
    SedgeEngine::UI::Scrollbar* scrollbar;
    SedgeEngine::GameObject* emptyNotice;
    SedgeEngine::Component* popupHolder;
    bool isOpen;
    System::String* filter;
    // The names listed by the last rebuild, in order.
    System::Collections::Generic::List<System::String*>* listed;
    // The name whose challenge the waiting popup can withdraw.
    System::String* pressedName;

    PlayerListPanel();
    void Start();
    void SetFilter(System::String* text);
    void ShowAnimated();
    void ShowImmediate();
    void HideImmediate();
    void HideToLeft();
    void HideToRight();
    void Refresh();
    void RebuildList();
    void OnPlayerPressed(System::String* name);

private:
    void SetShown(bool shown);
    void HideTo(float x);
};

// The loading spinner on the leaderboard.
struct LoadingSpinner : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Image* image;
    float setting = 1.0f;

    void Start();
    void Begin();
    void Spin();
    void Finish();
};

// The statistics lists: around the player (21 entries) and the top list (20).
struct LeaderboardPanel : SedgeEngine::MonoBehaviour
{
    float rightX = 1755.53f;
    float leftX = -1755.53f;
    float restX;
    SedgeEngine::GameObject* background;
    SedgeEngine::RectTransform* panel;
    SedgeEngine::GameObject* rowPrefab;
    SedgeEngine::UI::Button* firstButton;
    SedgeEngine::Transform* listContent;
    SedgeEngine::Component* spinner;
    SedgeEngine::UI::Scrollbar* listScrollbar;
    SedgeEngine::UI::Button* secondButton;
    SedgeEngine::UI::Text* title;
    bool showAroundNext = true;

    void Start();
    void OnDestroy();
    void ShowAnimated(int32_t mode);
    void ShowImmediate(int32_t mode);
    void HideImmediate();
    void HideToLeft();
    void HideToRight();
    void Toggle();
    void Refresh(int32_t mode);
    void OnAroundResults(Game::StatsCounters::Ranking* list);
    void OnTopResults(Game::StatsCounters::Ranking* list);
    // Neither list came: the panel says so where its rows would be.
    void OnRankingFailed();
    void BuildList(Game::StatsCounters::Ranking* list);

private:
    void SetShown(bool shown);
    void HideTo(float x);
    void Subscriptions(bool add);
};

// The lobby screen.
struct OnlineLobbyController : SedgeEngine::MonoBehaviour
{
    static constexpr int32_t kWaitSeconds = 45;
    static constexpr float kSlideFrom = 27.7f;
    static constexpr float kSlideTo = 3000.37f;
    static constexpr int32_t kCauseWithOwnText = 32757;
    static constexpr const char* kSlideDirectionKey = Screens::kLobbySlideKey;
    // How long "Connecting..." may stand before the lobby says the connection failed.
    static constexpr float kConnectSeconds = 30.0f;

    SedgeEngine::Component* accountPanel;
    SedgeEngine::Component* popup;
    SedgeEngine::Component* messageDialog;
    SedgeEngine::Component* playersPanel;
    SedgeEngine::Component* leaderboardPanel;
    SedgeEngine::UI::Graphic* titleGraphic;
    SedgeEngine::UI::Button* button1;
    SedgeEngine::UI::Button* button2;
    SedgeEngine::UI::Button* button3;
    SedgeEngine::UI::Button* button4;
    SedgeEngine::UI::Button* button5;
    SedgeEngine::UI::Button* backButton;
    SedgeEngine::UI::Graphic* backdrop;
    SedgeEngine::UI::Text* statusText;
    System::Object* accountSettings;
    Game::ProfileData* profile;
    int32_t waitTicks;
    // The status line as last written.
    System::String* status;
    // Whether the buttons of the connected state are available.
    bool connectedLook;
    // Run when the fade-out ends.
    System::Action<>* afterFade;
    // Joined the shared room since the screen opened; a lost connection is being made again;
    // the connection-failure box is up.
    bool joinedHere;
    bool reconnecting;
    bool failureShown;
    // When the lobby's own connect began (game seconds), while "Connecting..." stands for it; else -1.
    float connectingSince = -1.0f;

    OnlineLobbyController();
    void OnEnable();
    void Start();
    void Update();
    void OnDisable();

    void OnSignInPressed();
    void OnQuickMatchPressed();
    void OnLeaderboardPressed();
    void OnPlayersPressed();
    void OnSignOutPressed();
    void OnBackPressed();

    void OnJoined(Game::RoomPlayer* local);
    void OnOnlineError(int32_t code, System::String* message);
    void OnConnectionFailed(int32_t cause);
    void OnCountdownText(System::String* text, bool starting);
    void OnCountdownEnded();
    void OnMatchRequested(Game::RoomPlayer* requester);
    void OnMatchDataReceived(Game::RoomPlayer* sender, System::Object* data);

    void SetConnectedButtons(bool connected);
    void MakeButtonsUninteractable();
    void FadeIn();
    void SlideButtonsIn();
    void SlideButtonsOut(float direction);
    void FadeOutThen(System::Action<>* callback, float direction);
    void Connect();
    void Tick();
    void CancelWaiting();
    // The five menu buttons in the order of their slides: 1, 5, 4, 3, 2.
    SedgeEngine::UI::Button* SlideButton(int32_t order);

private:
    void Subscriptions(bool add);
    void ShowWaiting(int32_t seconds, bool animated);
    void LeaveToMenu(bool async);
    void ShowConnectionFailed(int32_t cause);
    bool backBound;
};

// Shown to the player who received a rematch request.
struct RematchPrompt : SedgeEngine::MonoBehaviour
{
    SedgeEngine::Component* panel;
    SedgeEngine::UI::Text* opponentText;
    SedgeEngine::UI::Button* acceptButton;
    SedgeEngine::UI::Button* leaveButton;
    System::String* shownText;
    bool restarted;
    // The online match whose end enabled the prompt (its number).
    int32_t endedMatch = 0;

    void Start();
    void OnEnable();
    void OnDisable();
    void AcceptRematch();
    void LeaveAfterRematchPrompt();
    void OnOpeningData(Game::RoomPlayer* sender, System::Object* content);
    void SlideOut(SedgeEngine::Component* target);
};

// Tells the player that the opponent left.
struct OpponentLeftNotice : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* confirmButton;
    SedgeEngine::UI::Text* noticeText;
    System::String* shownText;

    static inline Game::StaticEvent<System::Action<>> Confirmed;

    void Start();
    void Show();
    void Confirm();
};

void RegisterOnlineScreens(sr::Image* image);
// The lobby's, the online match's and the end-of-match screens.
void RegisterLobbyScreens(sr::Image* image);
