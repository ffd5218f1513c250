#pragma once
// Two (or three) online clients in one process, each with its own rooms-layer
// client, over our realtime service on an in-memory datagram network. Each client
// is a manager with its own profile and its own running match; a client "takes
// the device" (Use) before what arrived for it is delivered, as two phones would
// take their turns.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/OnlineMatchManager.h"
#include "Game/OnlineMode.h"
#include "Game/Presentation/Tests/FrameClock.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/Screens/LobbyServices.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/SlidingPanels.h"
#include "Backend/Client/BackendCatalogue.h"
#include "Backend/Tests/InProcessBackend.h"
#include "Game/Services/StatsCounters.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Text.h"
#include "Runtime/Transform/Transform.h"
#include "Game/Tests/OnlineTestNetwork.h"
#include "Packages/Tween/LeanTween.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"

inline std::vector<std::string> g_LoadedScenes;

class OnlineClientsTest : public ::testing::Test
{
protected:
    struct Client
    {
        Game::OnlineMatchManager* manager = nullptr;
        Game::GameMode* game = nullptr;
    };

    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        LeanTween::reset();
        LeanTween::init(800);
        m_Services.persistentDataPath = ::testing::TempDir() + "lobby-" + std::to_string(getpid());
        std::filesystem::remove_all(m_Services.persistentDataPath);
        std::filesystem::create_directories(m_Services.persistentDataPath);
        m_Services.printErrors = false;
        Game::SetEngineServices(&m_Services);
        Game::GameRandom::Seed(4242);
        Game::MatchSession::Reset();
        m_Network = std::make_unique<Game::OnlineTestNetwork>();
        g_LoadedScenes.clear();
        Screens::SceneLoads::loadScene = [](System::String* name, bool) { g_LoadedScenes.push_back(sr::ToUtf8(name)); };
        m_Previous = Game::OnlineMatchManager::Instance();
    }
    void TearDown() override
    {
        LeanTween::reset();
        for (Client* c : m_Clients)
            if (c->game != nullptr)
                if (auto* mode = sr::As<Game::GameModeE>(c->game))
                    mode->Unsubscribe();
        // By ID: a test may have destroyed some of them already.
        for (int32_t id : m_Objects)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel(object);
        Screens::SceneLoads::loadScene = nullptr;
        if (m_Backend != nullptr)
        {
            m_Backend->Deliver();
            Backend::Client::BackendPlayerApi::ClearCredentials();
            m_Backend.reset();
        }
        Game::StatsCounters::Reset();
        if (s_Keep != nullptr)
            s_Keep->Clear();
        Game::OnlineMatchManager::SetInstance(m_Previous);
        m_Network.reset();
        Game::MatchSession::Reset();
        Game::GameModeFactory::s_OnlineMode = nullptr;
        Game::GameModeFactory::s_OnlineMatchOrigin = nullptr;
        Game::SetEngineServices(nullptr);
        Game::GameRandom::UseClock();
        std::filesystem::remove_all(m_Services.persistentDataPath);
    }

    // A signed-in client in the shared room under its name (a member of the test's fixture).
    void Join(Client& c, const char* name, int32_t accountKind = 1)
    {
        m_Clients.push_back(&c);
        c.manager = m_Network->NewClient(name, accountKind);
        if (s_Keep == nullptr)
            s_Keep = sr::New<System::Collections::Generic::List<Game::OnlineMatchManager*>>();
        s_Keep->Add(c.manager);
        Use(c);
        Game::OnlineMatchManager::GoOnline();
        Settle(c);
    }
    void Settle(Client& target)
    {
        m_Network->Settle(target.manager, [this, &target] { Use(target); });
    }
    // The client takes the device: its manager and its running match.
    void Use(Client& c)
    {
        if (m_Current != nullptr)
            m_Current->game = Game::MatchSession::GetInstance()->game;
        m_Current = &c;
        Game::OnlineMatchManager::SetInstance(c.manager);
        Game::MatchSession::GetInstance()->game = c.game;
    }
    // The client takes the device and hears what arrived for it.
    void Deliver(Client& c)
    {
        Settle(c);
        c.game = Game::MatchSession::GetInstance()->game;
    }
    Game::GameModeE* Mode(Client& c) { return sr::As<Game::GameModeE>(&c == m_Current ? Game::MatchSession::GetInstance()->game : c.game); }
    // Colour 0 takes the first `mine` cells column by column, colour 1 the next `theirs`.
    static void FillBoard(Game::GameMode* game, int32_t mine, int32_t theirs)
    {
        for (int32_t x = 0; x < 9; ++x)
            for (int32_t y = 0; y < 9; ++y)
            {
                const int32_t i = x * 9 + y;
                game->board->GetCell(sr::New<Game::BoardCoord>(x, y))->owner =
                    i < mine ? Game::CellOwner::ColourA : i < mine + theirs ? Game::CellOwner::ColourB : Game::CellOwner::Empty;
            }
    }
    static Game::IntArray* Ints(std::initializer_list<int32_t> values)
    {
        auto* a = Game::IntArray::New(static_cast<intptr_t>(values.size()));
        int32_t i = 0;
        for (int32_t v : values)
            (*a)[i++] = v;
        return a;
    }
    GameObject* MakeUI(const char* name)
    {
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        GameObject& go = CreateGameObject(name, components, 2);
        m_Objects.push_back(go.GetInstanceID());
        return &go;
    }
    static SedgeEngine::GameObject* Wrap(GameObject* go) { return static_cast<SedgeEngine::GameObject*>(ManagedWrapperForObject(go)); }
    template<class T>
    T* AddTo(const char* name)
    {
        return SedgeEngine::Typed::AddComponent<T>(Wrap(MakeUI(name)));
    }
    // A sliding popup with its background (child 0), panel (child 1), text, button and label.
    PopupDialog* MakePopupDialog(const char* name)
    {
        GameObject* root = MakeUI(name);
        auto* popup = SedgeEngine::Typed::AddComponent<PopupDialog>(Wrap(root));
        auto child = [&](const char* childName, GameObject* parent) {
            GameObject* go = MakeUI(childName);
            m_Objects.pop_back(); // goes with its parent
            go->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>(), Transform::kLocalPositionStays);
            return go;
        };
        popup->background = Wrap(child("PopupBackground", root));
        GameObject* panel = child("PopupPanel", root);
        popup->panel = Wrap(panel)->get_transform();
        popup->messageText = SedgeEngine::Typed::AddComponent<SedgeEngine::UI::Text>(Wrap(child("PopupText", panel)));
        GameObject* button = child("PopupButton", panel);
        popup->button = SedgeEngine::Typed::AddComponent<SedgeEngine::UI::Button>(Wrap(button));
        popup->buttonLabel = SedgeEngine::Typed::AddComponent<SedgeEngine::UI::Text>(Wrap(child("PopupButtonLabel", button)));
        return popup;
    }
    // A backend session of an account of the backend service in-process (a fresh store per test), answers delivered by hand;
    // with `realtime`, the records it shares with a realtime service.
    void SignInToBackend(const char* name, Backend::Service::RealtimeRecords* realtime = nullptr)
    {
        std::filesystem::create_directories(m_Services.persistentDataPath);
        m_Backend = std::make_unique<Backend::Testing::InProcessBackend>(m_Services.persistentDataPath + "/backend.sqlite", realtime);
        std::string id, message;
        ASSERT_EQ(m_Backend->Store().Register(name, name, "secret-password", id, message), 0) << message;
        auto* request = sr::New<Backend::Client::PasswordSignInRequest>();
        request->username = sr::Str(name);
        request->password = sr::Str("secret-password");
        Backend::Client::BackendPlayerApi::SignInWithPassword(request, nullptr, nullptr, nullptr, nullptr);
        m_Backend->Deliver();
        ASSERT_TRUE(Backend::Client::BackendPlayerApi::IsSignedIn());
        m_BackendPlayer = id;
    }
    // Answers the backend calls made so far.
    void DeliverBackend()
    {
        if (m_Backend != nullptr)
            m_Backend->Deliver();
    }
    int32_t BackendRating(const std::string& playerId)
    {
        const auto found = m_Backend->Store().Statistics(playerId, {Game::kRatingStatistic});
        return found.empty() ? -1 : found[0].second;
    }
    std::string m_BackendPlayer;
    std::unique_ptr<Backend::Testing::InProcessBackend> m_Backend;
    static bool Shown(PopupDialog* popup) { return popup->panel->get_gameObject()->get_activeSelf(); }
    static std::string TextOf(PopupDialog* popup) { return sr::ToUtf8(popup->messageText->get_content()); }
    static void Press(PopupDialog* popup) { popup->button->get_onClick()->Invoke(); }

    std::unique_ptr<Game::OnlineTestNetwork> m_Network;
    Game::HeadlessServices m_Services;
    std::vector<int32_t> m_Objects;
    std::vector<Client*> m_Clients;
    // Managers held where the collector sees them, even after they leave the room.
    static inline System::Collections::Generic::List<Game::OnlineMatchManager*>* s_Keep = nullptr;
    Client* m_Current = nullptr;
    Game::OnlineMatchManager* m_Previous = nullptr;
};
