// The lobby screen on a fake clock: the menu buttons' slide from either side
// and the connect at its end; the quick match's 45-second countdown and its
// time-out. The online result screen's outcomes, and the winner rule.
#include "Game/Screens/Tests/LobbyTestSupport.h"
#include "Game/Screens/Tests/ScreenTestSupport.h"

#include "Game/Screens/OnlineScreens.h"
#include "Game/Services/AccountPanel.h"
#include "Packages/UI/Controls/InputField.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "Game/StandardModes.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Text.h"
#include "Platform/ScriptRuntime/Tests/TestSupport.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "Network/RealtimeService/RealtimeService.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetworkPeer.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"

#include <chrono>
#include <mutex>
#include <cstdlib>
#include <thread>

namespace
{
namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;
using Game::OnlineMatchManager;
using Game::OnlineMatchEvents;

int g_Logins = 0;

// A list of rows as the lobby's lists are: the list and each row sized as the scene sizes them.
S::RectTransform* Sized(S::Transform* t, float width, float height)
{
    auto* rect = sr::Cast<S::RectTransform>(t);
    rect->set_sizeDelta(S::Vector2{width, height});
    return rect;
}

// Each row of the list stands under the one before it, the first at the list's top: none covers another.
void ExpectStackedFromTheTop(S::Transform* list)
{
    const float top = sr::Cast<S::RectTransform>(list)->get_rect().get_height() * 0.5f;
    float above = top;
    ASSERT_GE(list->get_childCount(), 2);
    for (int32_t i = 0; i < list->get_childCount(); ++i)
    {
        auto* row = sr::Cast<S::RectTransform>(list->GetChild(i));
        const float height = row->get_rect().get_height();
        const float rowTop = row->get_anchoredPosition3D().y + height * 0.5f;
        if (i == 0)
            EXPECT_FLOAT_EQ(rowTop, top) << "the first row starts at the list's top";
        else
            EXPECT_LT(rowTop, above) << "row " << i << " covers the row before it";
        EXPECT_GT(rowTop - height, -top) << "row " << i << " is below the list";
        above = rowTop - height;
    }
}

class LobbyScreenTest : public OnlineClientsTest
{
protected:
    void SetUp() override
    {
        OnlineClientsTest::SetUp();
        g_Logins = 0;
        Screens::LobbyServices::login = [] {
            ++g_Logins;
            return true;
        };
    }
    void TearDown() override
    {
        Screens::LobbyServices::login = nullptr;
        LocalizationManager::Clear();
        OnlineClientsTest::TearDown();
    }
    OnlineLobbyController* MakeLobby()
    {
        auto* lobby = AddTo<OnlineLobbyController>("Lobby");
        lobby->button1 = AddTo<SUI::Button>("SignIn");
        lobby->button2 = AddTo<SUI::Button>("Quick");
        lobby->button3 = AddTo<SUI::Button>("Board");
        lobby->button4 = AddTo<SUI::Button>("Players");
        lobby->button5 = AddTo<SUI::Button>("SignOut");
        m_Popup = MakePopupDialog("Popup");
        m_Message = AddTo<MessageDialog>("Message");
        lobby->popup = m_Popup;
        lobby->messageDialog = m_Message;
        return lobby;
    }
    static float X(SUI::Button* b) { return sr::Cast<S::RectTransform>(b->get_transform())->get_anchoredPosition3D().x; }
    // Every button's x at each of the first frames of the slide.
    std::vector<std::vector<float>> Slide(int32_t directionFlag, FrameClock& clock)
    {
        m_Services.SetInt(OnlineLobbyController::kSlideDirectionKey, directionFlag);
        // The first frame starts the screen.
        OnlineLobbyController* lobby = MakeLobby();
        clock.Frame();
        std::vector<std::vector<float>> frames;
        for (int f = 0; f < 45; ++f)
        {
            clock.Frame();
            frames.push_back({X(lobby->button1), X(lobby->button2), X(lobby->button3), X(lobby->button4), X(lobby->button5)});
        }
        return frames;
    }
    PopupDialog* m_Popup = nullptr;
    MessageDialog* m_Message = nullptr;
    Client me;
};

TEST_F(LobbyScreenTest, ButtonsSlideInFromTheStoredSideAndTheLastOneConnects)
{
    FrameClock clock;
    const auto right = Slide(0, clock);
    EXPECT_EQ(g_Logins, 1);
    LeanTween::reset();
    LeanTween::init(800);
    const auto left = Slide(1, clock);
    EXPECT_EQ(g_Logins, 2);
    // The first button starts its travel at +2972.67 (eased, so a little beyond at first) and
    // ends at 0; the other side mirrors it frame for frame.
    EXPECT_GT(right[0][0], 2972.67f);
    for (size_t f = 0; f < right.size(); ++f)
        for (int b = 0; b < 5; ++b)
            EXPECT_NEAR(left[f][b], -right[f][b], 0.01f) << f << " " << b;
    for (int b = 0; b < 5; ++b)
        EXPECT_NEAR(right.back()[b], 0.0f, 0.01f);
    // Staggered by 0.1 s in the order 1, 5, 4, 3, 2: button 5 waits 0.1 s, button 2 0.4 s.
    // The later buttons start in the order 5, 4, 3, 2, 0.1 s apart (three or four frames),
    // each from just outside 2972.67 (the back ease first swings outwards).
    int previous = -1;
    for (int b : {4, 3, 2, 1})
    {
        int first = 0;
        while (first < static_cast<int>(right.size()) && right[first][b] == 0.0f)
            ++first;
        ASSERT_LT(first, static_cast<int>(right.size()));
        EXPECT_GE(right[first][b], 2972.66f) << b;
        EXPECT_LT(right[first][b], 3000.37f) << b;
        if (previous >= 0)
        {
            EXPECT_GE(first - previous, 3) << b;
            EXPECT_LE(first - previous, 4) << b;
        }
        previous = first;
    }
}

TEST_F(LobbyScreenTest, TheConnectWaitsForTheWholeSlide)
{
    FrameClock clock;
    MakeLobby();
    clock.Frame();
    const int frame = clock.FramesUntil([] { return g_Logins > 0; }, 100);
    // The last button starts at 0.4 s and slides 0.8 s.
    EXPECT_GE(frame, 35);
    EXPECT_LE(frame, 37);
    // The connecting text slides in from the right, without a button.
    EXPECT_TRUE(Shown(m_Popup));
    EXPECT_EQ(TextOf(m_Popup), "lobby_connecting");
    EXPECT_FALSE(m_Popup->button->get_gameObject()->get_activeSelf());
    auto x = [this] { return sr::Cast<S::RectTransform>(m_Popup->panel)->get_anchoredPosition3D().x; };
    EXPECT_GT(x(), 1000.0f);
    clock.Frames(16);
    EXPECT_FLOAT_EQ(x(), 0.0f);
}

TEST_F(LobbyScreenTest, TheQuickMatchCountsDownFrom45AndTimesOut)
{
    Join(me, "Alice");
    FrameClock clock;
    OnlineLobbyController* lobby = MakeLobby();
    // Pressed once the menu has come in and connected.
    clock.Frames(40);
    lobby->OnQuickMatchPressed();
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Searching));
    EXPECT_EQ(OnlineMatchManager::Instance()->matchOrigin, 1);
    std::vector<std::string> texts{TextOf(m_Popup)};
    int timedOut = -1;
    for (int f = 1; f <= 46 * 30 && timedOut < 0; ++f)
    {
        clock.Frame();
        if (!Shown(m_Popup))
            timedOut = f;
        else if (TextOf(m_Popup) != texts.back())
            texts.push_back(TextOf(m_Popup));
    }
    std::string all;
    for (const std::string& t : texts)
        all += t + "|";
    ASSERT_EQ(texts.size(), 45u) << all;
    for (int i = 0; i < 45; ++i)
        EXPECT_EQ(texts[i], "lobby_waiting_opponent (" + std::to_string(45 - i) + ")");
    // The 45th tick, 45 s after the press.
    EXPECT_NEAR(timedOut, 45 * 30, 2);
    EXPECT_TRUE(m_Message->IsShown());
    EXPECT_EQ(sr::ToUtf8(m_Message->message), "lobby_no_opponent_found");
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Idle));
    EXPECT_EQ(lobby->waitTicks, 45);
    // Nothing ticks after the time-out.
    clock.Frames(90);
    EXPECT_EQ(lobby->waitTicks, 45);
}

TEST_F(LobbyScreenTest, CancellingTheWaitStopsTheTicks)
{
    Join(me, "Alice");
    FrameClock clock;
    OnlineLobbyController* lobby = MakeLobby();
    clock.Frames(40);
    lobby->OnQuickMatchPressed();
    clock.Frames(95);
    EXPECT_EQ(lobby->waitTicks, 3);
    // Shown again by the last tick without a slide: the button hides it at once.
    Press(m_Popup);
    EXPECT_FALSE(Shown(m_Popup));
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Idle));
    clock.Frames(90);
    EXPECT_EQ(lobby->waitTicks, 3);
}

TEST_F(LobbyScreenTest, AGuestSeesTheConnectedButtonsWithoutTheLeaderboard)
{
    struct Case
    {
        int32_t accountKind;
        bool connected;
        bool expected[5];
    };
    const Case cases[] = {{1, false, {true, false, false, false, false}},
                          {1, true, {false, true, true, true, true}},
                          {Game::kNoAccount, true, {false, true, false, true, true}}};
    OnlineLobbyController* lobby = MakeLobby();
    for (const Case& c : cases)
    {
        lobby->profile->accountKind = c.accountKind;
        lobby->SetConnectedButtons(c.connected);
        SUI::Button* buttons[5] = {lobby->button1, lobby->button2, lobby->button3, lobby->button4, lobby->button5};
        for (int b = 0; b < 5; ++b)
            EXPECT_EQ(buttons[b]->get_acceptsInput(), c.expected[b]) << c.accountKind << " " << c.connected << " button " << b + 1;
    }
}

TEST_F(LobbyScreenTest, LocalisedTextsAreShownAsWrittenBeforeTheName)
{
    LocalizationManager::Set(sr::Str("lobby_connected_as"), sr::Str("Connected as {0}: "));
    OnlineLobbyController* lobby = MakeLobby();
    auto* me = sr::New<Game::RoomPlayer>(sr::Str("{1}Bob"));
    lobby->OnJoined(me);
    EXPECT_EQ(sr::ToUtf8(lobby->status), "Connected as {0}: {1}Bob");
    EXPECT_TRUE(lobby->connectedLook);
}

// The lobby over real sockets: our realtime service on 127.0.0.1 (an ephemeral port), the
// lobby's own sign-in going online. The connection is then stopped (every datagram lost both
// ways, as for a stopped process or a dead link) and continued, or not.
class LobbyReconnectTest : public LobbyScreenTest
{
protected:
    void SetUp() override
    {
        LobbyScreenTest::SetUp();
        RealtimeService::ServiceSettings settings;
        settings.roomRoles = true;
        settings.tcp = false;
        // Tokens that a stop of a few seconds outlives, renewed often while connected.
        settings.rooms.tokenLifetimeMs = kTokenLifetimeMs;
        settings.rooms.tokenRefreshMs = 300;
        m_Service = std::make_unique<RealtimeService::Service>(settings);
        std::string error;
        ASSERT_TRUE(m_Service->Start(&error)) << error;
        setenv("SEDGE_REALTIME_SERVER", ("127.0.0.1:" + std::to_string(m_Service->Port())).c_str(), 1);
        // Real sockets: the in-memory network is not attached.
        OnlineMatchManager::s_LayerStarted = nullptr;
        m_Manager = sr::New<OnlineMatchManager>();
        m_Manager->profile = sr::New<Game::ProfileData>();
        m_Manager->profile->userName = sr::Str("Erin");
        m_Manager->profile->accountKind = 1;
        m_Manager->session = RoomLayer::RoomNetwork::CreateSession();
        m_Handle = sr::NewStrongHandle(m_Manager);
        OnlineMatchManager::SetInstance(m_Manager);
        Screens::LobbyServices::login = [] {
            ++g_Logins;
            OnlineMatchManager::GoOnline();
            return true;
        };
    }
    void TearDown() override
    {
        LobbyScreenTest::TearDown();
        RoomLayer::RoomNetwork::UseSession(nullptr);
        RoomLayer::RoomNetwork::DestroySession(m_Manager->session);
        sr::FreeHandle(m_Handle);
        unsetenv("SEDGE_REALTIME_SERVER");
        m_Service->Stop();
    }
    // Lobby frames with the session pump's, each `pause` of real time apart so the sockets
    // move, until `done` holds; false once `limit` of real time has gone.
    template<class F>
    bool FramesUntil(FrameClock& clock, F done, std::chrono::milliseconds pause, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            clock.Frame();
            m_Manager->Update();
            if (done())
                return true;
            std::this_thread::sleep_for(pause);
        }
        return false;
    }
    static void StopTheConnection(bool stopped)
    {
        RoomLayer::RoomNetworkPeer* peer = RoomLayer::RoomNetwork::Peer();
        Realtime::LinkSimulationSettings& link = peer->SimulationSettings();
        link.OutgoingLoss = link.IncomingLoss = 100;
        // The few the loss lets through are held past the test.
        link.OutgoingLag = link.IncomingLag = 600000;
        peer->SetSimulationEnabled(stopped);
    }
    static constexpr int64_t kTokenLifetimeMs = 2500;
    std::unique_ptr<RealtimeService::Service> m_Service;
    OnlineMatchManager* m_Manager = nullptr;
    sr::GCHandle m_Handle{};
};

// The error and warning lines of the rooms layer and of the engine's log while it lives,
// and whether the layer renewed an expired kept token.
class ErrorLines
{
public:
    ErrorLines()
    {
        m_Previous = RoomLayer::SetLogSink([this](RoomLayer::LogLevel level, const std::string& text) {
            std::lock_guard<std::mutex> hold(m_Lock);
            if (level != RoomLayer::LogLevel::Info)
                m_Lines.push_back("rooms: " + text);
            m_Renewed = m_Renewed || text.find("kept token is no longer valid") != std::string::npos;
        });
        GetGlobalCallbacks().logMessage.Register(&OnLog, this);
    }
    ~ErrorLines()
    {
        GetGlobalCallbacks().logMessage.Unregister(&OnLog, this);
        RoomLayer::SetLogSink(std::move(m_Previous));
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        return m_Lines;
    }
    bool Renewed()
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        return m_Renewed;
    }

private:
    static void OnLog(const void* self, const LogEntryData& entry, LogType type, bool)
    {
        if (type == LogType_Log || type == LogType_Debug)
            return;
        auto* lines = const_cast<ErrorLines*>(static_cast<const ErrorLines*>(self));
        std::lock_guard<std::mutex> hold(lines->m_Lock);
        lines->m_Lines.push_back(entry.message);
    }
    RoomLayer::LogSink m_Previous;
    std::mutex m_Lock;
    std::vector<std::string> m_Lines;
    bool m_Renewed = false;
};

TEST_F(LobbyReconnectTest, AConnectionThatComesBackLeavesTheLobbyConnectedAndOneThatDoesNotSaysSo)
{
    struct Case
    {
        const char* what;
        bool continued;
        // Stopped past the kept token's life: the return is refused and a new sign-in renews it.
        bool pastTokenLife;
        bool failureShown;
        bool connected;
    };
    for (const Case c : {Case{"continued", true, false, false, true}, Case{"continued after the token expired", true, true, false, true},
             Case{"not continued", false, false, true, false}})
    {
        SCOPED_TRACE(c.what);
        ErrorLines errors;
        FrameClock clock;
        OnlineLobbyController* lobby = MakeLobby();
        const auto joined = [&] { return lobby->connectedLook; };
        ASSERT_TRUE(FramesUntil(clock, joined, std::chrono::milliseconds(2)));
        EXPECT_EQ(sr::ToUtf8(lobby->status), "lobby_connected_asErin");
        // A lost connection is noticed within a few seconds instead of ten.
        RoomLayer::RoomNetwork::Peer()->ReliableTimeout = 1500;
        OnlineMatchManager::Instance()->OnApplicationPause(true);
        StopTheConnection(true);
        const auto noticed = [&] { return m_Message->IsShown() || !lobby->connectedLook; };
        ASSERT_TRUE(FramesUntil(clock, noticed, std::chrono::milliseconds(10)));
        OnlineMatchManager::Instance()->OnApplicationPause(false);
        EXPECT_FALSE(m_Message->IsShown()) << "a connection being made again is no failure yet";
        EXPECT_TRUE(Shown(m_Popup));
        EXPECT_EQ(TextOf(m_Popup), "lobby_connecting");
        if (c.continued)
        {
            if (c.pastTokenLife)
                FramesUntil(clock, [] { return false; }, std::chrono::milliseconds(10), std::chrono::seconds(kTokenLifetimeMs / 1000 + 1));
            StopTheConnection(false);
            ASSERT_TRUE(FramesUntil(clock, joined, std::chrono::milliseconds(10)));
            // The own-return countdown ends unseen and nothing shows up after it.
            clock.Frames(70 * 30);
            m_Manager->Update();
            // A connection that came back is a normal event: no error or warning line on the way.
            const std::vector<std::string> lines = errors.Lines();
            EXPECT_TRUE(lines.empty()) << lines.size() << " lines, the first: " << lines.front();
            if (c.pastTokenLife)
            {
                EXPECT_TRUE(errors.Renewed()) << "the return was not refused: the stop did not outlive the token";
            }
        }
        else
        {
            // The countdown is counted in the popup and its end is the failure.
            ASSERT_TRUE(FramesUntil(clock, [&] { return TextOf(m_Popup).rfind("online_own_return", 0) == 0; }, std::chrono::milliseconds(1)));
            ASSERT_TRUE(FramesUntil(clock, [&] { return m_Message->IsShown(); }, std::chrono::milliseconds(0)));
        }
        EXPECT_EQ(m_Message->IsShown(), c.failureShown);
        EXPECT_EQ(lobby->connectedLook, c.connected);
        EXPECT_EQ(Shown(m_Popup), false);
        if (c.continued)
        {
            EXPECT_EQ(sr::ToUtf8(lobby->status), "lobby_connected_asErin");
            EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Idle));
            EXPECT_TRUE(g_LoadedScenes.empty());
            // Stopped for the next case: the lobby's connection ends as its back button ends it.
            OnlineMatchManager::Instance()->ResetState();
        }
        else
        {
            EXPECT_EQ(sr::ToUtf8(m_Message->message), "lobby_connection_failed");
            // Its button leaves for the menu and the retries stop there.
            StopTheConnection(false);
            m_Message->Press();
            EXPECT_FALSE(g_LoadedScenes.empty());
            EXPECT_FALSE(FramesUntil(clock, [&] { return lobby->connectedLook || RoomLayer::RoomNetwork::IsReadyForOperations(); },
                std::chrono::milliseconds(5), std::chrono::seconds(2)))
                << "the menu keeps no connection";
        }
        // The next case's lobby is the only one listening.
        lobby->get_gameObject()->SetActive(false);
        FramesUntil(clock, [] { return !RoomLayer::RoomNetwork::IsReadyForOperations(); }, std::chrono::milliseconds(2), std::chrono::seconds(3));
    }
}

// A connect that the service never answers (no room joined, no failure heard)
// does not leave "Connecting..." up for good with only Sign in lit: after a
// bound the lobby says the connection failed, and its button leads to the menu.
// A room joined in time leaves the lobby connected, with nothing said.
TEST_F(LobbyScreenTest, AConnectNobodyAnswersEndsInAFailureThatLeadsToTheMenu)
{
    // The lobby's Update reads the back key: through the screens' key double, which the engine binds once.
    ScreenTests::g_Device = ScreenTests::Device{};
    sr::RegisterInternalCall("SedgeEngine.Application::get_platform()", reinterpret_cast<const void*>(&ScreenTests::TestPlatform));
    sr::RegisterInternalCall("SedgeEngine.Input::GetKeyUpInt(SedgeEngine.KeyCode)", reinterpret_cast<const void*>(&ScreenTests::TestKeyUp));
    for (bool joins : {false, true})
    {
        SCOPED_TRACE(joins ? "joined in time" : "never answered");
        g_LoadedScenes.clear();
        FrameClock clock;
        OnlineLobbyController* lobby = MakeLobby();
        clock.Frame();
        ASSERT_GT(clock.FramesUntil([] { return g_Logins > 0; }, 100), 0);
        EXPECT_EQ(TextOf(m_Popup), "lobby_connecting");
        if (joins)
            OnlineMatchEvents::OnRoomReady.Raise(sr::New<Game::RoomPlayer>(sr::Str("Alice")));
        // The clock runs no behaviour's Update: each frame calls the lobby's as the player loop would.
        const auto frames = [&](int n) {
            for (int i = 0; i < n; ++i)
            {
                clock.Frame();
                lobby->Update();
            }
        };
        // Just short of the bound nothing is said; just past it the failure stands.
        frames(static_cast<int>(OnlineLobbyController::kConnectSeconds * 30.0f) - 30);
        EXPECT_FALSE(m_Message->IsShown());
        EXPECT_EQ(Shown(m_Popup), !joins);
        frames(60);
        EXPECT_EQ(m_Message->IsShown(), !joins);
        EXPECT_EQ(lobby->connectedLook, joins);
        EXPECT_FALSE(Shown(m_Popup));
        if (!joins)
        {
            EXPECT_EQ(sr::ToUtf8(m_Message->message), "lobby_connection_failed");
            m_Message->Press();
            EXPECT_EQ(g_LoadedScenes, std::vector<std::string>{"MainMenu"});
        }
        lobby->get_gameObject()->SetActive(false);
        LeanTween::reset();
        LeanTween::init(800);
        g_Logins = 0;
    }
}

TEST_F(LobbyScreenTest, TheBackKeyClosesOnePanelPerPressTheAccountPanelFirst)
{
    // The menu screens' platform and key doubles: the engine keeps the first binding it resolved.
    ScreenTests::g_Device = ScreenTests::Device{};
    sr::RegisterInternalCall("SedgeEngine.Application::get_platform()", reinterpret_cast<const void*>(&ScreenTests::TestPlatform));
    sr::RegisterInternalCall("SedgeEngine.Input::GetKeyUpInt(SedgeEngine.KeyCode)", reinterpret_cast<const void*>(&ScreenTests::TestKeyUp));
    Join(me, "Alice");
    FrameClock clock;
    OnlineLobbyController* lobby = MakeLobby();
    // Each panel's object holds its background first and its moving body second.
    auto holder = [this](const char* name, auto* component) {
        GameObject* background = MakeUI((std::string(name) + "Background").c_str());
        GameObject* body = MakeUI((std::string(name) + "Body").c_str());
        S::Transform* own = component->get_transform();
        Wrap(background)->get_transform()->SetParent(own, false);
        Wrap(body)->get_transform()->SetParent(own, false);
        return std::pair{Wrap(background), sr::Cast<S::RectTransform>(Wrap(body)->get_transform())};
    };
    auto* account = AddTo<Game::AccountPanel>("Account");
    auto [accountOverlay, accountRoot] = holder("Account", account);
    account->overlay = accountOverlay;
    account->root = accountRoot;
    account->nameInput = AddTo<SUI::InputField>("Name");
    account->nameMessage = AddTo<SUI::Text>("NameMessage");
    account->secondMessage = AddTo<SUI::Text>("SecondMessage");
    account->waitIndicator = Wrap(MakeUI("Wait"));
    account->secondStep = Wrap(MakeUI("Step"));
    // Its buttons, which it wires at its start.
    account->signInButton = AddTo<SUI::Button>("SignIn");
    account->nameButton = AddTo<SUI::Button>("NameInfo");
    account->thirdButton = AddTo<SUI::Button>("WithoutAccount");
    account->stepButton1 = AddTo<SUI::Button>("StepOne");
    account->stepButton2 = AddTo<SUI::Button>("StepTwo");
    auto* players = AddTo<PlayerListPanel>("Players");
    auto [playersBackground, playersBody] = holder("Players", players);
    players->background = playersBackground;
    players->panel = playersBody;
    auto* board = AddTo<LeaderboardPanel>("Board");
    auto [boardBackground, boardBody] = holder("Board", board);
    board->background = boardBackground;
    board->panel = boardBody;
    lobby->accountPanel = account;
    lobby->playersPanel = players;
    lobby->leaderboardPanel = board;
    clock.Frames(40); // the lobby has come in and connected
    account->ShowImmediately();
    m_Popup->ShowImmediate();
    players->ShowImmediate();
    boardBody->get_gameObject()->SetActive(true); // shown without asking the backend for a list
    auto press = [&] {
        ScreenTests::g_Device.backReleased = true;
        lobby->Update();
        ScreenTests::g_Device.backReleased = false;
        clock.Frames(20);
    };
    auto open = [&, accountRoot = accountRoot, playersBody = playersBody, boardBody = boardBody] {
        return std::vector<bool>{accountRoot->get_gameObject()->get_activeSelf(), Shown(m_Popup), playersBody->get_gameObject()->get_activeSelf(),
                                 boardBody->get_gameObject()->get_activeSelf()};
    };
    // Escape is the phone's back key on every platform.
    press();
    EXPECT_EQ(open(), (std::vector<bool>{false, true, true, true}));
    press();
    EXPECT_EQ(open(), (std::vector<bool>{false, false, true, true}));
    press();
    EXPECT_EQ(open(), (std::vector<bool>{false, false, false, true}));
    EXPECT_TRUE(g_LoadedScenes.empty());
    press();
    EXPECT_EQ(open(), (std::vector<bool>{false, false, false, false}));
    press();
    EXPECT_EQ(g_LoadedScenes, std::vector<std::string>{"MainMenu"});
    ScreenTests::g_Device = ScreenTests::Device{};
}

// --- the online result screen

class OnlineResultTest : public OnlineClientsTest
{
protected:
    void SetUp() override
    {
        OnlineClientsTest::SetUp();
        Join(alice, "Alice");
        Join(bob, "Bob");
        Use(alice);
        OnlineMatchManager::Instance()->opponentName = sr::Str("Bob");
        mode = Game::GameModeE::Create();
        Game::MatchSession::GetInstance()->game = mode;
        alice.game = mode;
        screen = AddTo<OnlineResultScreen>("Result");
        screen->Start();
        SignInToBackend("alice");
        // The opponent has an account of the same service, which decides the ratings from both reports.
        std::string message;
        ASSERT_EQ(m_Backend->Store().Register("Bob", "Bob", "secret-password", m_Opponent, message), 0) << message;
        Ratings();
        // The ratings the two sides exchanged when the match began.
        Game::StatsCounters::GetInstance()->Prepare(1500, 1200);
    }
    // Both players' ratings as the match began.
    void Ratings()
    {
        std::string message;
        m_Backend->Store().WriteStatistic(m_BackendPlayer, Game::kRatingStatistic, 1500, message);
        m_Backend->Store().WriteStatistic(m_Opponent, Game::kRatingStatistic, 1200, message);
    }
    // The opponent's own report of the match, in its view.
    void OpponentReports(Backend::Service::MatchClaim claim)
    {
        Backend::Service::MatchSettlement settlement;
        std::string message;
        EXPECT_EQ(m_Backend->Store().ReportMatch(m_Opponent, "alice", claim, settlement, message), 0) << message;
    }
    std::string m_Opponent;
    void TearDown() override
    {
        LocalizationManager::Clear();
        OnlineClientsTest::TearDown();
    }
    void Fill(int32_t mine, int32_t theirs) { FillBoard(mode, mine, theirs); }
    int32_t Stored()
    {
        DeliverBackend();
        return BackendRating(m_BackendPlayer);
    }
    Client alice, bob;
    Game::GameModeE* mode = nullptr;
    OnlineResultScreen* screen = nullptr;
};

TEST_F(OnlineResultTest, TheWinnerRuleGivesTwoOnATie)
{
    struct Case
    {
        int32_t mine;
        int32_t theirs;
        int32_t winner;
    };
    // Cells fill column by column: 9 in a row make one group of 81 points.
    const Case cases[] = {{0, 0, 2}, {9, 9, 2}, {10, 9, 0}, {9, 10, 1}, {3, 0, 0}, {0, 1, 1}, {18, 18, 2}};
    for (const Case& c : cases)
    {
        Fill(c.mine, c.theirs);
        EXPECT_EQ(mode->Winner(), c.winner) << c.mine << " " << c.theirs;
    }
}

TEST_F(OnlineResultTest, AReportedLossIsRatedAndNeverRedrawnAsAWin)
{
    screen->OnMatchEnded(false, true);
    // Rated as a loss by the Elo rule (1500 against 1200) and stored by the backend once both reported.
    EXPECT_EQ(screen->newRating, 1483);
    OpponentReports(Backend::Service::MatchClaim::Won);
    EXPECT_EQ(Stored(), 1483);
    EXPECT_EQ(screen->shownEffect, 1);
    EXPECT_EQ(sr::ToUtf8(screen->shownResult), "result_winnerBob");
    // The statistics answer: the leaderboard and the result are shown again, still a loss.
    FrameClock clock;
    clock.Frames(62);
    EXPECT_EQ(screen->shownEffect, 1);
    EXPECT_EQ(sr::ToUtf8(screen->shownResult), "result_winnerBob");

    // A reported win of a signed-in player waits for the statistics, then shows the win.
    auto* other = AddTo<OnlineResultScreen>("Other");
    other->Start();
    Ratings();
    Game::StatsCounters::GetInstance()->Prepare(1500, 1200);
    other->OnMatchEnded(true, true);
    EXPECT_EQ(other->newRating, 1504);
    OpponentReports(Backend::Service::MatchClaim::Lost);
    EXPECT_EQ(Stored(), 1504);
    EXPECT_EQ(other->shownEffect, -1);
    // The statistics tell two seconds after the backend has the rating.
    clock.Frames(55);
    EXPECT_EQ(other->shownEffect, -1);
    clock.Frames(7);
    EXPECT_EQ(other->shownEffect, 0);
    EXPECT_EQ(sr::ToUtf8(other->shownResult), "result_winnerAlice");
}

TEST_F(OnlineResultTest, ASignedInPlayerSeesTheOutcomeTheBoardReportedWhoeverWasToMove)
{
    // The rating follows the report; the line shown after the statistics must too.
    struct Case
    {
        bool won;
        bool localToMove;
        bool drawn;
        const char* shown;
    };
    const Case cases[] = {{true, true, false, "result_winnerAlice"},
                          {true, false, false, "result_winnerAlice"},
                          {false, true, false, "result_winnerBob"},
                          {false, false, false, "result_winnerBob"},
                          {false, true, true, "result_draw"}};
    FrameClock clock;
    int index = 0;
    for (const Case& c : cases)
    {
        auto* shown = AddTo<OnlineResultScreen>(("Case" + std::to_string(index++)).c_str());
        shown->Start();
        if (c.drawn)
        {
            Fill(9, 9);
            mode->tokensLeft = 0;
        }
        mode->current = c.localToMove ? mode->player1 : mode->player2;
        Game::StatsCounters::GetInstance()->Prepare(1500, 1200);
        shown->OnMatchEnded(c.won, false);
        Stored();
        clock.Frames(62);
        EXPECT_EQ(sr::ToUtf8(shown->shownResult), c.shown) << c.won << " " << c.localToMove << " " << c.drawn;
    }
}

TEST_F(OnlineResultTest, AGuestSeesTheResultAtOnceAndADrawNamesNobody)
{
    OnlineMatchManager::Instance()->profile->accountKind = Game::kNoAccount;
    screen->OnMatchEnded(true, false);
    EXPECT_EQ(Stored(), 1500);
    EXPECT_EQ(screen->shownEffect, 0);

    auto* drawn = AddTo<OnlineResultScreen>("Drawn");
    drawn->Start();
    Fill(9, 9);
    mode->tokensLeft = 0;
    drawn->ShowResult();
    EXPECT_EQ(drawn->shownEffect, 2);
    EXPECT_EQ(sr::ToUtf8(drawn->shownResult), "result_draw");
}

TEST_F(OnlineResultTest, WithoutRatingDataASignedInPlayerSeesTheResultAtOnceAndNothingIsSubmitted)
{
    Game::StatsCounters::Reset();
    screen->OnMatchEnded(true, true);
    EXPECT_EQ(screen->newRating, Game::kNoRating);
    EXPECT_EQ(Stored(), 1500);
    EXPECT_EQ(screen->shownEffect, 0);
    EXPECT_EQ(sr::ToUtf8(screen->shownResult), "result_winnerAlice");
}

// Both windows say who won, why, and whether the match counts: a signed-in
// player's headline never waits on a report that fails, and a match against a
// guest (an opponent the service has no account of) says it is not counted.
TEST_F(OnlineResultTest, TheResultSaysWhoWonWhyAndWhetherItCounts)
{
    enum End { Board, TimeOut, Left };
    struct Case
    {
        const char* what;
        bool guest;          // the local player plays as a guest
        const char* opponent; // "Bob" has an account; "Guest2" has none
        bool won;
        End end;
        bool reportFails;
        const char* headline;
        const char* why;
        const char* standing;
        int32_t effect;
    };
    const Case cases[] = {
        {"a loss on the board to a guest", false, "Guest2", false, Board, false, "result_winnerGuest2", "result_why_board", "result_unrated_opponent", 1},
        {"a win on the board over a guest", false, "Guest2", true, Board, false, "result_winnerAlice", "result_why_board", "result_unrated_opponent", 0},
        {"a win on time, waiting for Bob", false, "Bob", true, TimeOut, false, "result_winnerAlice", "result_why_timeBob", "result_report_waitingBob", -1},
        {"a loss by leaving", false, "Bob", false, Left, false, "result_winnerBob", "result_opponent_goneAlice", "result_report_waitingBob", 1},
        {"a report that fails", false, "Bob", false, Board, true, "result_winnerBob", "result_why_board", "result_report_failed", 1},
        {"a guest's win on time", true, "Bob", true, TimeOut, false, "result_winnerAlice", "result_why_timeBob", "result_unrated_guest", 0},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OnlineMatchManager::Instance()->profile->accountKind = c.guest ? Game::kNoAccount : Game::kAccountNamed;
        OnlineMatchManager::Instance()->opponentName = sr::Str(c.opponent);
        Ratings();
        Game::StatsCounters::GetInstance()->Prepare(1500, 1200, sr::Str(c.opponent));
        m_Backend->failPath = c.reportFails ? "/Client/ReportMatchResult" : "";
        auto* shown = AddTo<OnlineResultScreen>(("Lines" + std::to_string(index++)).c_str());
        shown->resultText = AddTo<SedgeEngine::UI::Text>(("HeadlineText" + std::to_string(index)).c_str());
        shown->linesText = AddTo<SedgeEngine::UI::Text>(("LinesText" + std::to_string(index)).c_str());
        shown->Start();
        Fill(c.won ? 10 : 9, c.won ? 9 : 10);
        if (c.end == Board)
        {
            mode->tokensLeft = 0;
            shown->OnMatchEnded(c.won, false);
        }
        else
        {
            shown->ShowResult(c.won, c.end == TimeOut ? 0 : 1);
            shown->OnMatchEnded(c.won, true);
        }
        Stored();
        EXPECT_EQ(sr::ToUtf8(shown->shownResult), c.headline);
        EXPECT_EQ(sr::ToUtf8(shown->shownWhy), c.why);
        EXPECT_EQ(sr::ToUtf8(shown->shownStanding), c.standing);
        if (c.effect >= 0)
        {
            EXPECT_EQ(shown->shownEffect, c.effect);
        }
        // What is drawn: the headline, and the two lines beneath the scores.
        EXPECT_EQ(sr::ToUtf8(shown->resultText->get_content()), c.headline);
        EXPECT_EQ(sr::ToUtf8(shown->linesText->get_content()), std::string(c.why) + "\n" + c.standing);
        m_Backend->failPath.clear();
        shown->OnDestroy();
    }
}

TEST_F(OnlineResultTest, ResultTextsAreNotFormatStrings)
{
    LocalizationManager::Set(sr::Str("result_winner"), sr::Str("Winner {0} - "));
    OnlineMatchManager::Instance()->profile->accountKind = Game::kNoAccount;
    OnlineMatchManager::Instance()->opponentName = sr::Str("{0}{1}");
    screen->OnMatchEnded(false, false);
    EXPECT_EQ(sr::ToUtf8(screen->shownResult), "Winner {0} - {0}{1}");
}
}

namespace
{
class PlayerListTest : public OnlineClientsTest
{
protected:
    void SetUp() override
    {
        OnlineClientsTest::SetUp();
        Join(alice, "Alice");
        Join(bob, "Bobby");
        Join(carol, "CAROLINE");
        Deliver(alice);
        list = AddTo<PlayerListPanel>("Players");
        list->emptyNotice = Wrap(MakeUI("Empty"));
        popup = MakePopupDialog("Popup");
        list->popupHolder = popup;
    }
    std::vector<std::string> Listed()
    {
        std::vector<std::string> names;
        for (System::String* n : *list->listed)
            names.push_back(sr::ToUtf8(n));
        return names;
    }
    Client alice, bob, carol, dave;
    PlayerListPanel* list = nullptr;
    PopupDialog* popup = nullptr;
};

TEST_F(PlayerListTest, TheFilterMatchesAnywhereIgnoringCase)
{
    struct Case
    {
        const char* filter;
        std::vector<std::string> names;
    };
    const Case cases[] = {{"", {"Bobby", "CAROLINE"}}, {"ro", {"CAROLINE"}}, {"BB", {"Bobby"}}, {"y", {"Bobby"}}, {"zz", {}}};
    for (const Case& c : cases)
    {
        list->SetFilter(sr::Str(c.filter));
        list->RebuildList();
        EXPECT_EQ(Listed(), c.names) << c.filter;
        EXPECT_EQ(list->emptyNotice->get_activeSelf(), c.names.empty()) << c.filter;
    }
}

TEST_F(PlayerListTest, TheOpenListFollowsTheRoomUntilItIsHidden)
{
    FrameClock clock;
    clock.Frame();
    list->ShowAnimated();
    EXPECT_TRUE(list->isOpen);
    clock.Frames(4);
    EXPECT_EQ(Listed().size(), 2u);
    Join(dave, "Dave");
    Use(alice);
    clock.Frames(30);
    Deliver(alice);
    clock.Frames(32);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Bobby", "CAROLINE", "Dave"}));
    list->HideToRight();
    clock.Frames(20);
    EXPECT_FALSE(list->isOpen);
    list->listed->Clear();
    clock.Frames(60);
    EXPECT_TRUE(Listed().empty()) << "a hidden list is no longer rebuilt";
}

// In a list taller than its names and in one too short for them (it grows to hold
// them, its view scrolls), every name stands within the list.
TEST_F(PlayerListTest, TheNamesStandOneUnderTheOtherFromTheListsTop)
{
    auto* row = Wrap(MakeUI("Row"));
    Sized(row->get_transform(), 1100.0f, 120.0f);
    AddTo<SUI::Text>("RowName")->get_transform()->SetParent(row->get_transform(), false);
    list->itemPrefab = row;
    for (float height : {1600.0f, 150.0f})
    {
        SCOPED_TRACE(height);
        list->listContent = Sized(Wrap(MakeUI("Content"))->get_transform(), 1100.0f, height);
        list->RebuildList();
        EXPECT_EQ(Listed(), (std::vector<std::string>{"Bobby", "CAROLINE"}));
        ExpectStackedFromTheTop(list->listContent);
    }
}

// A name the challenge cannot go to gets the notice alone, no wait for an answer.
TEST_F(PlayerListTest, TouchingANameNoChallengeReachesShowsNoWait)
{
    list->OnPlayerPressed(sr::Str("Nobody"));
    EXPECT_EQ(TextOf(popup), "");
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Idle));
}

TEST_F(PlayerListTest, TouchingANameChallengesItAndThePopupWithdraws)
{
    list->OnPlayerPressed(sr::Str("Bobby"));
    EXPECT_TRUE(Shown(popup));
    EXPECT_EQ(TextOf(popup), "lobby_waiting_forBobby");
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::ChallengeSent));
    Deliver(bob);
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Challenged));
    Deliver(alice);
    Press(popup);
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Idle));
    int withdrawn = 0;
    auto* handler = System::Action<Game::RoomPlayer*>::FromLambda([&](Game::RoomPlayer*) { ++withdrawn; });
    OnlineMatchEvents::OnChallengeWithdrawn.Add(handler);
    Deliver(bob);
    OnlineMatchEvents::OnChallengeWithdrawn.Remove(handler);
    EXPECT_EQ(withdrawn, 1);
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Idle));
}
}

namespace
{
class LeaderboardTest : public OnlineClientsTest
{
protected:
    SedgeEngine::GameObject* Row()
    {
        auto* row = Wrap(MakeUI("Row"));
        for (const char* name : {"Place", "Value"})
        {
            auto* text = AddTo<SUI::Text>(name);
            text->get_transform()->SetParent(row->get_transform(), false);
        }
        return row;
    }
    // Accounts of the local store with their ratings; the first is the signed-in player.
    void Accounts(std::initializer_list<std::pair<const char*, int32_t>> accounts)
    {
        bool first = true;
        for (const auto& [name, rating] : accounts)
        {
            std::string id = m_BackendPlayer, message;
            if (first)
                SignInToBackend(name);
            else
                ASSERT_EQ(m_Backend->Store().Register(name, name, "secret-password", id, message), 0) << message;
            ASSERT_EQ(m_Backend->Store().WriteStatistic(first ? m_BackendPlayer : id, Game::kRatingStatistic, rating, message), 0);
            first = false;
        }
    }
    LeaderboardPanel* MakeBoard()
    {
        auto* board = AddTo<LeaderboardPanel>("Leaderboard");
        board->rowPrefab = Row();
        Sized(board->rowPrefab->get_transform(), 1100.0f, 80.0f);
        board->listContent = Wrap(MakeUI("Content"))->get_transform();
        Sized(board->listContent, 1100.0f, 1600.0f);
        board->title = AddTo<SUI::Text>("Title");
        return board;
    }
    std::vector<std::string> Rows(LeaderboardPanel* board)
    {
        std::vector<std::string> rows;
        for (int32_t i = 0; i < board->listContent->get_childCount(); ++i)
        {
            S::Transform* row = board->listContent->GetChild(i);
            rows.push_back(sr::ToUtf8(S::Typed::GetComponent<SUI::Text>(row->GetChild(0))->get_content()) + " " +
                           sr::ToUtf8(S::Typed::GetComponent<SUI::Text>(row->GetChild(1))->get_content()));
        }
        return rows;
    }
    // The answers of one frame, then the rows destroyed by the rebuild are gone.
    void Answer(FrameClock& clock)
    {
        DeliverBackend();
        clock.Frame();
    }
};

TEST_F(LeaderboardTest, TheListMarksThePlayersOwnRowAndTogglesBetweenItsTwoLists)
{
    Accounts({{"Alice", 1650}, {"Bob", 1700}, {"Carol", 1200}});
    Game::ProfileData::Instance()->displayName = sr::Str("Alice");
    FrameClock clock;
    LeaderboardPanel* board = MakeBoard();
    clock.Frame(); // started: bound, subscribed and hidden
    board->ShowImmediate(0);
    EXPECT_EQ(sr::ToUtf8(board->title->get_content()), "leaderboard_around");
    Answer(clock);
    EXPECT_EQ(Rows(board), (std::vector<std::string>{"1. Bob 1700", "2. Alice 1650", "3. Carol 1200"}));
    auto text = [&](int32_t row, int32_t child) {
        return S::Typed::GetComponent<SUI::Text>(board->listContent->GetChild(row)->GetChild(child));
    };
    EXPECT_EQ(text(1, 0)->get_fontSize(), 43);
    EXPECT_EQ(text(1, 1)->get_fontSize(), 43);
    EXPECT_NE(text(0, 0)->get_fontSize(), 43);
    EXPECT_FLOAT_EQ(sr::Cast<S::RectTransform>(board->listContent->GetChild(1))->get_sizeDelta().y, 93.0f);
    ExpectStackedFromTheTop(board->listContent);

    board->Toggle();
    EXPECT_EQ(sr::ToUtf8(board->title->get_content()), "leaderboard_top");
    Answer(clock);
    EXPECT_EQ(Rows(board).size(), 3u);
    board->Toggle();
    EXPECT_EQ(sr::ToUtf8(board->title->get_content()), "leaderboard_around");
    // Every hide starts again from the list around the player.
    board->HideImmediate();
    board->Toggle();
    EXPECT_EQ(sr::ToUtf8(board->title->get_content()), "leaderboard_around");
    Answer(clock);
    board->OnDestroy();
    Game::ProfileData::Reset();
}

// More rows than the list's view holds: the list grows to hold them all (its
// view scrolls and clips it), so the last rows are in it too.
TEST_F(LeaderboardTest, AListLongerThanItsViewHoldsEveryRowTheLastOneToo)
{
    Accounts({{"Alice", 1385}});
    for (int32_t i = 0; i < 24; ++i)
    {
        const std::string name = "Rival" + std::to_string(10 + i);
        std::string id, message;
        ASSERT_EQ(m_Backend->Store().Register(name, name, "secret-password", id, message), 0) << message;
        ASSERT_EQ(m_Backend->Store().WriteStatistic(id, Game::kRatingStatistic, 1500 - 10 * i, message), 0) << message;
    }
    Game::ProfileData::Instance()->displayName = sr::Str("Alice");
    FrameClock clock;
    LeaderboardPanel* board = MakeBoard();
    clock.Frame();
    board->ShowImmediate(0);
    Answer(clock);
    const std::vector<std::string> rows = Rows(board);
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows[10], "13. Alice 1385");
    ExpectStackedFromTheTop(board->listContent);
    board->OnDestroy();
    Game::ProfileData::Reset();
}

TEST_F(LeaderboardTest, AnExpectedRatingIsAskedForUntilTheListShowsItAtMostFiftyTimesEachAfterALongerPause)
{
    Accounts({{"Alice", 1650}, {"Bob", 1700}});
    Game::ProfileData::Instance()->displayName = sr::Str("Alice");
    FrameClock clock;
    LeaderboardPanel* board = MakeBoard();
    clock.Frame();
    auto clear = [board] {
        for (int32_t i = board->listContent->get_childCount() - 1; i >= 0; --i)
            DestroyObjectHighLevel(static_cast<GameObject*>(board->listContent->GetChild(i)->get_gameObject()->GetCachedPtr()));
    };
    // Shown at once: the first answer holds the expected rating.
    board->HideImmediate();
    board->ShowImmediate(1650);
    Answer(clock);
    EXPECT_GT(board->listContent->get_childCount(), 0);
    EXPECT_EQ(Game::StatsCounters::GetInstance()->pollCount, 0);
    clear();

    // Never there: asked again after 0.1, 0.2, 0.4, 0.8 s, then every second, fifty answers in all.
    board->HideImmediate();
    board->ShowImmediate(1651);
    int frames = 0;
    while (board->listContent->get_childCount() == 0 && frames < 60)
    {
        Answer(clock);
        ++frames;
    }
    // Two seconds in: not a burst of fifty, but four or five answers.
    EXPECT_EQ(board->listContent->get_childCount(), 0);
    EXPECT_GE(Game::StatsCounters::GetInstance()->pollCount, 4);
    EXPECT_LE(Game::StatsCounters::GetInstance()->pollCount, 5);
    while (board->listContent->get_childCount() == 0 && frames < 60 * 30)
    {
        Answer(clock);
        ++frames;
    }
    // The last list is shown all the same, after 1.5 + 46 seconds of pauses.
    EXPECT_GT(board->listContent->get_childCount(), 0);
    EXPECT_NEAR(frames / 30.0, 47.5, 1.0);
    EXPECT_EQ(Game::StatsCounters::GetInstance()->pollCount, 0);
    clear();
    board->OnDestroy();
    Game::ProfileData::Reset();
}

// A list that cannot be fetched is said in the panel where its rows go, in place of
// the rows of an earlier list, and the next list that comes replaces the message.
TEST_F(LeaderboardTest, AListThatCannotBeFetchedIsSaidInThePanel)
{
    struct Case
    {
        const char* name;
        const char* failPath; // nullptr: nobody signed in
        bool top;
    };
    const Case cases[] = {
        {"around the player", "/Client/GetPlayerRanking", false},
        {"top", "/Client/GetRanking", true},
        {"not signed in", nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.failPath != nullptr)
            Accounts({{"Alice", 1650}, {"Bob", 1700}});
        Game::ProfileData::Instance()->displayName = sr::Str("Alice");
        FrameClock clock;
        LeaderboardPanel* board = MakeBoard();
        clock.Frame();
        board->ShowImmediate(0);
        if (c.failPath != nullptr)
        {
            Answer(clock);
            ASSERT_EQ(Rows(board).size(), 2u);
            if (!c.top)
            {
                board->Toggle();
                Answer(clock);
            }
            m_Backend->failPath = c.failPath;
            board->Toggle();
            Answer(clock);
        }
        EXPECT_EQ(Rows(board), (std::vector<std::string>{"leaderboard_failed "}));
        if (c.failPath != nullptr)
        {
            m_Backend->failPath.clear();
            board->Toggle();
            Answer(clock);
            EXPECT_EQ(Rows(board).size(), 2u);
        }
        board->OnDestroy();
        Game::ProfileData::Reset();
        if (m_Backend != nullptr)
        {
            m_Backend->Deliver();
            Backend::Client::BackendPlayerApi::ClearCredentials();
            m_Backend.reset();
            std::filesystem::remove(m_Services.persistentDataPath + "/backend.sqlite");
        }
    }
}

TEST_F(LeaderboardTest, AnOnlineMatchFromTheMenuIsRefusedWithoutARoomConnection)
{
    EXPECT_TRUE(ScriptRaises<Game::GameModeError>([] { Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeOnline)); }));
}
}
