// The stage map over a small stage table, a resources store of node pictures
// and a main camera with its panner, on the fake clock at 1/30 s frames: the
// first visit's zoom and glide, a won stage unlocking the next, one start per
// visit, the progress and table figures kept inside the table, the labels and
// title bar that name the nodes, and the buttons and Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/Presentation/Camera/CameraControl.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/ScreenLinks.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Presentation/StageMap/StageMapController.h"
#include "Game/Presentation/Tests/FrameClock.h"
#include "Game/Presentation/Tests/PortraitScreen.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/Screens/TapRelay.h"
#include "Game/SetupModes.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Misc/GameObjectHelpers.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/KeyCode.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace StageMapTestDoubles
{
std::vector<std::string> g_Calls;

// The screens' message box as the map calls it.
struct MessageBox : SedgeEngine::MonoBehaviour
{
    void Initialise() { g_Calls.emplace_back("init"); }
    void SetTitle(System::String* text) { g_Calls.push_back("title " + sr::ToUtf8(text)); }
    void ShowText(System::String* text) { g_Calls.push_back("show " + sr::ToUtf8(text)); }
};

void Register()
{
    sr::DefineClass<MessageBox, SedgeEngine::MonoBehaviour>(sr::GetOrCreateImage("StageMapTestDoubles.dll"), "StageMapTestDoubles",
                                                            "MessageBox")
        .Method<&MessageBox::Initialise>("Initialise")
        .Method<&MessageBox::SetTitle>("SetTitle", {"text"})
        .Method<&MessageBox::ShowText>("ShowText", {"text"});
}
}

namespace
{
namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;

std::vector<std::string> g_Scenes;

// The platform and the back key as the tests set them (8 and released by default).
int32_t g_Platform = 8;
bool g_BackReleased = false;
S::RuntimePlatform TestPlatform()
{
    return static_cast<S::RuntimePlatform>(g_Platform);
}
bool TestKeyUp(S::KeyCode key)
{
    return g_BackReleased && static_cast<int32_t>(key) == 27;
}

// Three stages after the header.
const char kSheet[] = "scene, title, cells A, cells B, blocked, neutral, marker, hand A, heroes A, hand B, heroes B, tokens, level\n"
                      "LevelOpen, First Steps, -, -, -, -, E5, 5, 4, 5, 4, 36, 0\n"
                      "LevelTwo, Second Steps, -, -, -, -, E5, 5, 4, 5, 4, 36, 0\n"
                      "LevelThree, Third Steps, -, -, -, -, E5, 5, 4, 5, 4, 36, 0\n";

class StageMapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        ASSERT_TRUE(StartScriptRuntimeForTests(&StageMapTestDoubles::Register));
        SetTestAssemblies({{"SedgeEngine.dll", 0}, {S::kCoreModuleAssembly, 2}, {S::kTextRenderingModuleAssembly, 2},
                           {S::kAudioModuleAssembly, 2}, {kTweenAssembly, 2}, {Game::kGameAssembly, 2},
                           {S::kUIModuleAssembly, 2}, {SUI::kUIAssembly, 2}, {"StageMapTestDoubles.dll", 2}});
        LeanTween::reset();
        StageMapTestDoubles::g_Calls.clear();
        g_Scenes.clear();
        g_Platform = 8;
        g_BackReleased = false;
        sr::RegisterInternalCall("SedgeEngine.Application::get_platform()", reinterpret_cast<const void*>(&TestPlatform));
        sr::RegisterInternalCall("SedgeEngine.Input::GetKeyUpInt(SedgeEngine.KeyCode)", reinterpret_cast<const void*>(&TestKeyUp));
        Presentation::ScreenLinks::loadScene = [](System::String* name) { g_Scenes.push_back(sr::ToUtf8(name)); };

        m_Folder = ::testing::TempDir() + "stagemap-" + std::to_string(getpid());
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder + "/Resources/Sheets");
        std::ofstream(m_Folder + "/Resources/Sheets/LevelSheet.txt") << kSheet;
        m_Services.persistentDataPath = m_Folder;
        m_Services.resourcesFolder = m_Folder + "/Resources";
        m_Services.printErrors = false;
        Game::SetEngineServices(&m_Services);
        Game::MatchSession::Reset();

        m_Resources = Object::Produce<ResourceManager>();
        SetManagerInstance(kResourceManager, m_Resources);
        GameObject* node = Make("Node");
        S::Typed::AddComponent<TapRelay>(Wrap(node));
        S::Typed::AddComponent<TouchKind>(Wrap(node))->kind = TouchKindCode::StageNode;
        m_Resources->AddResource("Prefabs/StageMap/Node", *node);
        for (const char* look : {"StageCompleted", "StageOpen", "SpecialCompleted", "SpecialOpen"})
            m_Resources->AddResource(core::string((std::string("Prefabs/StageMap/") + look).c_str()), *Make(look, {"SpriteRenderer"}));
        m_Clock = std::make_unique<FrameClock>();
    }
    void TearDown() override
    {
        m_Clock.reset();
        LeanTween::reset();
        Presentation::ScreenLinks::loadScene = nullptr;
        LocalizationManager::Clear();
        if (m_Map != nullptr)
            m_Map->OnDisable();
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        m_Objects.clear();
        m_Map = nullptr;
        SetManagerInstance(kResourceManager, nullptr);
        DestroyObjectHighLevel(m_Resources);
        Game::MatchSession::Reset();
        Game::SetEngineServices(nullptr);
        std::filesystem::remove_all(m_Folder);
    }

    GameObject* Make(const char* name, std::initializer_list<const char*> components = {}, GameObject* parent = nullptr)
    {
        std::vector<const char*> names = {"Transform"};
        names.insert(names.end(), components.begin(), components.end());
        GameObject& go = CreateGameObject(name, names.data(), names.size());
        if (parent != nullptr)
            go.QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>(), Transform::kLocalPositionStays);
        else
            m_Objects.push_back(&go);
        return &go;
    }
    GameObject* MakeUI(const char* name)
    {
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        m_Objects.push_back(&CreateGameObject(name, components, 2));
        return m_Objects.back();
    }
    // A panel: its title text, then a picture as its second child.
    GameObject* MakePanel(const char* name)
    {
        GameObject* panel = Make(name);
        Make("Title", {"MeshRenderer", "TextMesh"}, panel);
        Make("Picture", {"SpriteRenderer"}, panel);
        S::Typed::AddComponent<StageNodeRef>(Wrap(panel));
        return panel;
    }
    // The map's scene with the stored introduction step, progress and win marker; started by its first frame.
    void OpenMap(int32_t introStep, int32_t progress, int32_t winMarker)
    {
        Game::LevelProgressStore::Reset(); // the store's list outlives a test
        Game::LevelProgressStore::RecordLevel(progress);
        Game::LevelProgressStore::SetNewLevelFlag(winMarker);
        OpenStoredMap(introStep);
    }
    // The map's scene over the progress and win marker as stored.
    void OpenStoredMap(int32_t introStep)
    {
        Game::GameModeF::SetStoredInt(introStep);
        m_Camera = Make("Main Camera", {"Camera"});
        m_Camera->SetTag(kMainCameraTag);
        m_Panner = S::Typed::AddComponent<CameraPanner>(Wrap(m_Camera));
        Wrap(m_Camera)->get_transform()->set_position(S::Vector3{0.0f, 0.0f, -10.0f});
        auto* anchors = NodeArray::New(5);
        for (int32_t i = 0; i < 5; ++i)
        {
            (*anchors)[i] = Wrap(Make("Anchor"));
            (*anchors)[i]->get_transform()->set_position(S::Vector3{-6.0f + 3.0f * i, 4.0f + i, 0.0f});
        }
        m_Map = S::Typed::AddComponent<StageMapController>(Wrap(Make("Map")));
        m_Map->nodeAnchors = anchors;
        m_Map->infoPanel = Wrap(MakePanel("Info"));
        m_Map->detailPanel = Wrap(MakePanel("Detail"));
        m_Map->firstButton = S::Typed::AddComponent<SUI::Button>(Wrap(MakeUI("First")));
        m_Map->secondButton = S::Typed::AddComponent<SUI::Button>(Wrap(MakeUI("Second")));
        m_Map->overlay = Wrap(Make("Overlay"));
        m_Map->cover = Wrap(Make("Cover"));
        m_Map->coverGraphic = S::Typed::AddComponent<SUI::Image>(Wrap(MakeUI("CoverImage")));
        m_Map->messageBox = S::Typed::AddComponent<StageMapTestDoubles::MessageBox>(Wrap(Make("MessageBox")));
        m_Map->titleText = S::Typed::AddComponent<SUI::Text>(Wrap(MakeUI("Title")));
        m_Map->detailText = S::Typed::AddComponent<SUI::Text>(Wrap(MakeUI("Detail")));
        GameObject* labels = MakeUI("Labels");
        GameObject* label = MakeUI("Label");
        m_Objects.pop_back(); // goes with its parent
        label->QueryComponent<Transform>()->SetParent(labels->QueryComponent<Transform>(), Transform::kLocalPositionStays);
        m_Map->nodeLabel = S::Typed::AddComponent<SUI::Text>(Wrap(label));
        m_Clock->Frame();
        for (int32_t i = 0; i < 5; ++i)
            if (S::GameObject* node = (*m_Map->nodes)[i])
                m_Objects.push_back(static_cast<GameObject*>(node->GetCachedPtr()));
    }
    S::Camera* Camera() { return S::Typed::GetComponent<S::Camera>(Wrap(m_Camera)); }
    S::Vector3 CameraAt() { return Wrap(m_Camera)->get_transform()->get_position(); }
    S::GameObject* Node(int32_t stage) { return (*m_Map->nodes)[stage + 2]; }
    S::Vector3 AnchorAt(int32_t stage) { return (*m_Map->nodeAnchors)[stage + 2]->get_transform()->get_position(); }
    std::string LookOf(int32_t stage)
    {
        auto* art = S::Typed::GetComponentInChildren<S::SpriteRenderer>(Node(stage), true);
        return art != nullptr ? sr::ToUtf8(art->get_gameObject()->get_name()) : "";
    }
    bool Locked(int32_t stage)
    {
        const bool dimmed = S::Typed::GetComponentInChildren<S::SpriteRenderer>(Node(stage), true)->get_color().a < 1.0f;
        const bool hittable = S::Typed::GetComponent<TapRelay>(Node(stage))->get_enabled();
        EXPECT_NE(dimmed, hittable) << stage;
        return dimmed;
    }
    static S::GameObject* Wrap(GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); }

    std::string m_Folder;
    Game::HeadlessServices m_Services;
    ResourceManager* m_Resources = nullptr;
    std::unique_ptr<FrameClock> m_Clock;
    std::vector<GameObject*> m_Objects;
    GameObject* m_Camera = nullptr;
    CameraPanner* m_Panner = nullptr;
    StageMapController* m_Map = nullptr;
};

TEST(StageMapTable, ProgressAndFiguresStayInsideTheStageTable)
{
    ASSERT_TRUE(StartPresentationTests());
    const std::pair<int32_t, int32_t> clamps[] = {{-3, 0}, {0, 0}, {2, 2}, {3, 3}, {4, 3}, {1000, 3}};
    for (const auto& [saved, kept] : clamps)
        EXPECT_EQ(StageMapController::ClampStage(saved, 3), kept) << saved;

    auto* table = Game::SetupSheet::ParseGrid(sr::Str(kSheet));
    EXPECT_EQ(StageMapController::CountStages(table), 3);
    // Every stage number of a longer table has its figure; the later ones repeat the last known.
    sr::Array<int32_t>* figures = StageMapController::FiguresFor(20);
    ASSERT_EQ(figures->get_Length(), 21);
    EXPECT_EQ((*figures)[1], 36);
    EXPECT_EQ((*figures)[20], (*figures)[14]);
}

// The information control of every shipped stage finds its title and text in
// every language table (a key missing there is shown as the key itself), and
// the shipped table has a figure for each of its stages.
TEST(StageMapTable, EveryShippedStageHasItsInformationInEveryLanguage)
{
    ASSERT_TRUE(StartPresentationTests());
    const std::string data = std::string(SEDGE_MATCH_DATA_DIR) + "/..";
    std::ifstream sheet(data + "/Game/Resources/Sheets/LevelSheet.txt");
    const std::string sheetText((std::istreambuf_iterator<char>(sheet)), std::istreambuf_iterator<char>());
    const int32_t stages = StageMapController::CountStages(Game::SetupSheet::ParseGrid(sr::Str(sheetText.c_str())));
    ASSERT_GT(stages, 0);
    EXPECT_LE(stages + 1, static_cast<int32_t>(std::size(Presentation::kStageFigures)));
    for (const char* language : {"en", "de", "fr", "es", "ja"})
    {
        std::ifstream file(data + "/Localization/" + language + ".json");
        const std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(table.empty()) << language;
        for (int32_t number = 1; number <= stages; ++number)
            for (std::string key : {std::string(Presentation::kStageInfoTitleKeyFormat), std::string(Presentation::kStageInfoTextKeyFormat)})
            {
                key.replace(key.find("{0}"), 3, std::to_string(number));
                EXPECT_TRUE(std::regex_search(table, std::regex("\"key\": \"" + key + "\",\\s*\"text\": \"[^\"]+\"")))
                    << key << " is not in " << language << ".json";
            }
    }
}

// A stage's rules, as its information box shows them in every language, name
// the figures its row of the shipped table plays: tokens, both hands' cards and
// hero uses, then how many cells each set-up list fills (the player's tokens,
// the computer's, closed cells, neutral cells), in that order.
TEST(StageMapTable, EveryShippedStagesRulesNameTheFiguresItPlays)
{
    ASSERT_TRUE(StartPresentationTests());
    const std::string data = std::string(SEDGE_MATCH_DATA_DIR) + "/..";
    std::ifstream sheet(data + "/Game/Resources/Sheets/LevelSheet.txt");
    const std::string sheetText((std::istreambuf_iterator<char>(sheet)), std::istreambuf_iterator<char>());
    sr::Ref<StageGrid> grid(Game::SetupSheet::ParseGrid(sr::Str(sheetText.c_str())));
    const int32_t stages = StageMapController::CountStages(&*grid);
    ASSERT_GT(stages, 0);
    auto cell = [&](int32_t column, int32_t row) {
        const std::string text = sr::ToUtf8((*grid)(column, row));
        const size_t first = text.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
    };
    for (const char* language : {"en", "de", "fr", "es", "ja"})
    {
        std::ifstream file(data + "/Localization/" + language + ".json");
        const std::string table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(table.empty()) << language;
        for (int32_t number = 1; number <= stages; ++number)
        {
            std::vector<std::string> expected;
            for (int32_t column : {11, 7, 8, 9, 10})
                expected.push_back(cell(column, number));
            for (int32_t column : {2, 3, 4, 5})
                if (const std::string list = cell(column, number); !list.empty() && list != "-")
                    expected.push_back(std::to_string(std::count(list.begin(), list.end(), ';') + 1));
            std::string key = Presentation::kStageInfoTextKeyFormat;
            key.replace(key.find("{0}"), 3, std::to_string(number));
            std::smatch found;
            ASSERT_TRUE(std::regex_search(table, found, std::regex("\"key\": \"" + key + "\",\\s*\"text\": \"([^\"]+)\"")))
                << key << " is not in " << language << ".json";
            const std::string text = found[1];
            std::vector<std::string> named;
            const std::regex digits("[0-9]+");
            for (std::sregex_iterator it(text.begin(), text.end(), digits), end; it != end; ++it)
                named.push_back(it->str());
            EXPECT_EQ(named, expected) << language << " " << key << ": " << text;
        }
    }
}

TEST_F(StageMapTest, TheFirstVisitZoomsFrom22To17AndGlidesToTheIntroductionNode)
{
    OpenMap(0, 0, 0);
    EXPECT_FLOAT_EQ(Camera()->get_orthographicSize(), 22.0f);
    EXPECT_FALSE(m_Panner->panEnabled);
    EXPECT_EQ(StageMapTestDoubles::g_Calls, std::vector<std::string>{"init"});
    // Everything but the introduction is locked.
    EXPECT_FALSE(Locked(-2));
    for (int32_t stage : {-1, 0, 1, 2})
        EXPECT_TRUE(Locked(stage)) << stage;
    EXPECT_EQ(LookOf(-2), "SpecialOpen(Clone)");

    m_Clock->Frames(30);
    EXPECT_GT(Camera()->get_orthographicSize(), 17.0f);
    m_Clock->Frames(34);
    EXPECT_FLOAT_EQ(Camera()->get_orthographicSize(), 17.0f);
    const S::Vector3 at = CameraAt();
    EXPECT_FLOAT_EQ(at.x, AnchorAt(-2).x);
    EXPECT_FLOAT_EQ(at.y, AnchorAt(-2).y);
    EXPECT_FLOAT_EQ(at.z, -10.0f);
    EXPECT_TRUE(m_Map->infoPanel->get_activeSelf());
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponentInChildren<S::TextMesh>(m_Map->infoPanel, true)->get_text()), "Introduction");
    EXPECT_EQ(m_Map->pulsingNode, Node(-2));
    EXPECT_FALSE(m_Map->cover->get_activeSelf()); // faded out and hidden
}

TEST_F(StageMapTest, AWonStageUnlocksTheNext)
{
    // Stage 0 was just won: progress now stands at stage 1.
    OpenMap(2, 1, 1);
    EXPECT_FLOAT_EQ(Camera()->get_orthographicSize(), 17.0f);
    EXPECT_EQ(m_Services.GetInt(Game::kNewLevelFlagKey, -1), 0);
    EXPECT_EQ(LookOf(0), "StageOpen(Clone)"); // until its unlock plays
    EXPECT_FALSE(Locked(1));
    EXPECT_TRUE(Locked(2));
    EXPECT_FLOAT_EQ(CameraAt().x, AnchorAt(0).x); // the camera starts on the won stage

    m_Clock->Frames(75); // shrunk from 1.5 s to 2.2 s, then the new look grows back
    EXPECT_EQ(LookOf(0), "StageCompleted(Clone)");
    m_Clock->Frames(15);
    EXPECT_EQ(m_Map->pulsingNode, Node(1));
    m_Clock->Frames(75);
    EXPECT_FLOAT_EQ(CameraAt().x, AnchorAt(1).x);
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponentInChildren<S::TextMesh>(m_Map->infoPanel, true)->get_text()), "Second Steps");
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponentInChildren<S::TextMesh>(m_Map->detailPanel, true)->get_text()), "stage_detail");
}

// The match screen's record of a stage's end is what the map's intro reads: a
// first win of the current stage plays its unlock; a loss, or a win of a stage
// done before, opens the map on the current stage as it stood.
TEST_F(StageMapTest, AStageTheMatchScreenSawWonPlaysItsUnlockOnTheMap)
{
    struct Case
    {
        const char* what;
        int32_t progress; // before the match
        int32_t row;      // the stage played, as its level row
        bool won;
        int32_t current;  // after it
        bool unlock;
    };
    for (const Case c : {Case{"first win", 1, 2, true, 2, true}, Case{"loss", 1, 2, false, 1, false},
             Case{"a stage done before won again", 2, 1, true, 2, false}})
    {
        SCOPED_TRACE(c.what);
        Game::LevelProgressStore::Reset();
        Game::LevelProgressStore::RecordLevel(c.progress);
        Game::LevelProgressStore::SetNewLevelFlag(0);
        Game::GameModeB* stage = Game::GameModeB::Create(c.row);
        Game::MatchSession::GetInstance()->game = stage;
        GameObject* screen = Make("Play");
        auto* play = S::Typed::AddComponent<PlaySceneController>(Wrap(screen));
        play->cardsOne = CardObjects::New(0); // the hands it dims at the end
        play->cardsTwo = CardObjects::New(0);
        const int32_t one = static_cast<int32_t>(stage->player1->colour);
        play->RecordWinner(c.won ? one : 1 - one);
        play->set_enabled(false);

        OpenStoredMap(2);
        EXPECT_EQ(m_Map->currentStage, c.current);
        const int32_t below = c.current - 1;
        EXPECT_EQ(LookOf(below), c.unlock ? "StageOpen(Clone)" : "StageCompleted(Clone)");
        EXPECT_FLOAT_EQ(CameraAt().x, AnchorAt(c.unlock ? below : c.current).x);
        m_Clock->Frames(90);
        EXPECT_EQ(LookOf(below), "StageCompleted(Clone)");
        EXPECT_EQ(m_Map->pulsingNode, Node(c.current));
        EXPECT_EQ(Game::LevelProgressStore::GetNewLevelFlag(), 0);
        TearDown();
        SetUp();
    }
}

// The map's music starts muted (as its scene has it) and is heard once the map
// starts only when the music option is on.
TEST_F(StageMapTest, TheMapsMusicIsHeardOnlyWithTheMusicOn)
{
    for (const bool music : {true, false})
    {
        SCOPED_TRACE(music);
        auto* options = sr::New<Game::SavedOptions>();
        options->musicOn = music;
        Game::OptionsStore::Save(options);
        GameObject* source = Make("MapMusic", {"AudioSource"});
        source->QueryComponent<AudioSource>()->m_Mute = true;
        OpenMap(2, 1, 0);
        EXPECT_EQ(source->QueryComponent<AudioSource>()->m_Mute, !music);
        TearDown();
        SetUp();
    }
}

// The stage's figure takes the place of "{0}"; other braces of a translation
// are shown as written, never read as format items.
TEST_F(StageMapTest, TheDetailShowsBracesOfItsTranslationAsWritten)
{
    LocalizationManager::Set(sr::Str("stage_detail"), sr::Str("{1} {0} } {"));
    OpenMap(2, 1, 1);
    m_Clock->Frames(165);
    const std::string figure = std::to_string((*m_Map->stageFigures)[2]);
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponentInChildren<S::TextMesh>(m_Map->detailPanel, true)->get_text()), "{1} " + figure + " } {");
}

TEST_F(StageMapTest, AStartedStageIgnoresEveryFurtherTap)
{
    OpenMap(2, 1, 0);
    auto startControl = [&](int32_t stage) {
        GameObject* control = Make("Start");
        S::Typed::AddComponent<TouchKind>(Wrap(control))->kind = TouchKindCode::StartControl;
        S::Typed::AddComponent<StageNodeRef>(Wrap(control))->entry = sr::New<Game::LevelProgress>(stage, false);
        return Wrap(control);
    };
    TapRelay::Tapped.Raise(startControl(1)); // before the map has faded in
    m_Clock->Frame();
    TapRelay::Tapped.Raise(startControl(0));
    TapRelay::Tapped.Raise(Node(0));
    m_Clock->Frames(60);
    EXPECT_EQ(g_Scenes, std::vector<std::string>{"Play"});
    auto* level = dynamic_cast<Game::GameModeB*>(Game::MatchSession::GetInstance()->game);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->levelRow, 2);
    EXPECT_FLOAT_EQ(Camera()->get_orthographicSize(), 3.01f);
    EXPECT_TRUE(m_Map->cover->get_activeSelf());
}

TEST_F(StageMapTest, ProgressBeyondTheTableShowsEveryStageDone)
{
    OpenMap(2, 9, 0);
    EXPECT_EQ(m_Map->currentStage, 3);
    for (int32_t stage : {0, 1, 2})
    {
        EXPECT_EQ(LookOf(stage), "StageCompleted(Clone)") << stage;
        EXPECT_FALSE(Locked(stage)) << stage;
    }
}

// The last stage just won: the map pulls back and shows the finished campaign's
// banner; a stage tapped after that is not hidden under it, its panels show.
TEST_F(StageMapTest, TheFinishedCampaignsBannerGivesWayToATappedStage)
{
    OpenMap(2, 3, 1);
    EXPECT_FALSE(m_Map->overlay->get_activeSelf());
    m_Clock->Frames(110); // the pull-back: 2.5 s after 0.7 s
    EXPECT_FLOAT_EQ(Camera()->get_orthographicSize(), 25.0f);
    ASSERT_TRUE(m_Map->overlay->get_activeSelf());
    TapRelay::Tapped.Raise(Node(1));
    EXPECT_FALSE(m_Map->overlay->get_activeSelf());
    EXPECT_TRUE(m_Map->infoPanel->get_activeSelf());
    EXPECT_TRUE(m_Map->detailPanel->get_activeSelf());
    EXPECT_EQ(m_Map->focusedNode, Node(1));
}

TEST_F(StageMapTest, AnInformationControlFillsTheMessageBoxForItsStage)
{
    OpenMap(2, 1, 0);
    for (const char* key : {"stage_info_title_2", "stage_info_text_2"})
        LocalizationManager::Set(sr::Str(key), sr::Str((std::string("text of ") + key).c_str()));
    GameObject* control = Make("Info");
    S::Typed::AddComponent<TouchKind>(Wrap(control))->kind = TouchKindCode::InfoControl;
    S::Typed::AddComponent<StageNodeRef>(Wrap(control))->entry = sr::New<Game::LevelProgress>(1, false);
    TapRelay::Tapped.Raise(Wrap(control));
    EXPECT_EQ(StageMapTestDoubles::g_Calls,
              (std::vector<std::string>{"init", "title text of stage_info_title_2", "show text of stage_info_text_2"}));
    EXPECT_TRUE(m_Map->tapGuard);
}

TEST_F(StageMapTest, TheScreensMessageBoxAnswersTheInformationControl)
{
    OpenMap(2, 1, 0);
    auto* dialog = S::Typed::AddComponent<MessageDialog>(Wrap(Make("Dialog")));
    dialog->get_gameObject()->SetActive(false); // hidden until shown, as on the map
    m_Map->messageBox = dialog;
    LocalizationManager::Set(sr::Str("stage_info_title_2"), sr::Str("Stage 2"));
    LocalizationManager::Set(sr::Str("stage_info_text_2"), sr::Str("Three in a row"));
    GameObject* control = Make("Info");
    S::Typed::AddComponent<TouchKind>(Wrap(control))->kind = TouchKindCode::InfoControl;
    S::Typed::AddComponent<StageNodeRef>(Wrap(control))->entry = sr::New<Game::LevelProgress>(1, false);
    TapRelay::Tapped.Raise(Wrap(control));
    EXPECT_EQ(sr::ToUtf8(dialog->title), "Stage 2");
    EXPECT_EQ(sr::ToUtf8(dialog->message), "Three in a row");
    EXPECT_TRUE(dialog->IsShown());
}

// The detail panel's information control, tapped beside a stage node as a
// player does: the box shows the stage's title and rules with its OK button, the
// map behind it takes no tap until OK closes it.
TEST_F(StageMapTest, TheInformationControlBesideAStageShowsItsRulesUntilOk)
{
    OpenMap(2, 1, 0);
    GameObject* box = MakeUI("Box");
    auto* dialog = S::Typed::AddComponent<MessageDialog>(Wrap(box));
    dialog->messageText = S::Typed::AddComponent<SUI::Text>(Wrap(MakeUI("BoxText")));
    GameObject* ok = MakeUI("BoxButton");
    dialog->button = S::Typed::AddComponent<SUI::Button>(Wrap(ok));
    GameObject* okLabel = MakeUI("BoxButtonLabel");
    m_Objects.pop_back(); // goes with its button
    okLabel->QueryComponent<Transform>()->SetParent(ok->QueryComponent<Transform>(), Transform::kLocalPositionStays);
    auto* okText = S::Typed::AddComponent<SUI::Text>(Wrap(okLabel));
    Wrap(ok)->SetActive(false);
    m_Map->messageTitle = S::Typed::AddComponent<SUI::Text>(Wrap(MakeUI("BoxTitle")));
    m_Map->messageBox = dialog;
    Wrap(box)->SetActive(false);
    LocalizationManager::Set(sr::Str("stage_info_title_2"), sr::Str("Stage 2: Four Corners"));
    LocalizationManager::Set(sr::Str("stage_info_text_2"), sr::Str("Four closed corners."));
    LocalizationManager::Set(sr::Str("menu_ok"), sr::Str("OK"));
    GameObject* control = Make("DetailInfo", {}, static_cast<GameObject*>(m_Map->detailPanel->GetCachedPtr()));
    S::Typed::AddComponent<TouchKind>(Wrap(control))->kind = TouchKindCode::InfoControl;

    TapRelay::Tapped.Raise(Node(1)); // the panel beside stage 2's node
    ASSERT_TRUE(m_Map->detailPanel->get_activeSelf());
    TapRelay::Tapped.Raise(Wrap(control));
    m_Clock->Frame();
    ASSERT_TRUE(dialog->IsShown());
    EXPECT_EQ(sr::ToUtf8(m_Map->messageTitle->get_content()), "Stage 2: Four Corners");
    EXPECT_EQ(sr::ToUtf8(dialog->messageText->get_content()), "Four closed corners.");
    EXPECT_TRUE(Wrap(ok)->get_activeSelf());
    EXPECT_EQ(sr::ToUtf8(okText->get_content()), "OK");

    // Behind the box: a node tap and the start control change nothing.
    S::GameObject* focused = m_Map->focusedNode;
    const std::string title = sr::ToUtf8(m_Map->titleText->get_content());
    TapRelay::Tapped.Raise(Node(0));
    GameObject* start = Make("Start", {}, static_cast<GameObject*>(m_Map->infoPanel->GetCachedPtr()));
    S::Typed::AddComponent<TouchKind>(Wrap(start))->kind = TouchKindCode::StartControl;
    TapRelay::Tapped.Raise(Wrap(start));
    EXPECT_EQ(m_Map->focusedNode, focused);
    EXPECT_EQ(sr::ToUtf8(m_Map->titleText->get_content()), title);
    EXPECT_FALSE(m_Map->starting);

    dialog->button->get_onClick()->Invoke();
    EXPECT_FALSE(dialog->IsShown());
    TapRelay::Tapped.Raise(Node(0));
    EXPECT_EQ(m_Map->focusedNode, Node(0));
}

// The menu button and Escape (on every platform, the phone's back key) lead to
// the main menu once; nothing leaves while a stage is starting.
TEST_F(StageMapTest, TheMenuButtonAndEscapeLeaveForTheMenuOnce)
{
    OpenMap(2, 1, 0);
    m_Map->Update();
    EXPECT_TRUE(g_Scenes.empty());
    g_BackReleased = true;
    m_Map->Update();
    m_Map->Update();
    EXPECT_EQ(g_Scenes, std::vector<std::string>{"MainMenu"});
    EXPECT_TRUE(m_Map->tapGuard);
    m_Map->firstButton->get_onClick()->Invoke();
    EXPECT_EQ(g_Scenes, std::vector<std::string>{"MainMenu"});

    g_Scenes.clear();
    g_BackReleased = false;
    m_Map->starting = false;
    m_Map->firstButton->get_onClick()->Invoke();
    EXPECT_EQ(g_Scenes, std::vector<std::string>{"MainMenu"});

    // A stage on its way keeps the map from leaving.
    g_Scenes.clear();
    m_Map->starting = false;
    m_Map->PlayStage(1);
    g_BackReleased = true;
    m_Map->Update();
    m_Map->firstButton->get_onClick()->Invoke();
    m_Clock->Frames(60);
    EXPECT_EQ(g_Scenes, std::vector<std::string>{"Play"});
}

// A handled tap holds the back key: with a stage chosen, its rules box open and
// after OK closes it, Escape stays on the map; once a button has cleared the
// guard (the buttons' first listener) Escape leaves again.
TEST_F(StageMapTest, EscapeAfterAHandledTapStaysOnTheMapUntilAButtonClearsTheGuard)
{
    OpenMap(2, 1, 0);
    auto* dialog = S::Typed::AddComponent<MessageDialog>(Wrap(Make("Dialog")));
    dialog->get_gameObject()->SetActive(false);
    m_Map->messageBox = dialog;
    GameObject* control = Make("Info");
    S::Typed::AddComponent<TouchKind>(Wrap(control))->kind = TouchKindCode::InfoControl;
    S::Typed::AddComponent<StageNodeRef>(Wrap(control))->entry = sr::New<Game::LevelProgress>(1, false);
    g_BackReleased = true;

    const struct
    {
        const char* after;
        std::function<void()> act;
        bool boxShown;
    } steps[] = {
        {"a node tap", [&] { TapRelay::Tapped.Raise(Node(1)); }, false},
        {"the rules box opened", [&] { TapRelay::Tapped.Raise(Wrap(control)); }, true},
        {"OK pressed", [&] { dialog->Press(); }, false},
    };
    for (const auto& step : steps)
    {
        step.act();
        m_Map->Update();
        EXPECT_TRUE(g_Scenes.empty()) << step.after;
        EXPECT_FALSE(m_Map->starting) << step.after;
        EXPECT_EQ(dialog->IsShown(), step.boxShown) << step.after;
    }

    m_Map->ClearTapGuard();
    m_Map->Update();
    EXPECT_EQ(g_Scenes, std::vector<std::string>{"MainMenu"});
}

// Every node carries its number (the special nodes their names), dimmed while
// locked; the title bar names the focused node and a tap on another node names
// that one; nodes shrunk away by a start take their labels with them. (Where a
// label stands on the screen is seen in the stage map's screenshot: a camera
// without a screen has no viewport here.)
TEST_F(StageMapTest, TheNodesAreLabelledAndATapNamesTheTappedNode)
{
    OpenMap(2, 1, 0);
    const char* expected[] = {"Introduction", "Guided match", "1", "2", "3"};
    for (int32_t i = 0; i < 5; ++i)
    {
        S::RectTransform* label = (*m_Map->labels)[i];
        ASSERT_NE(label, nullptr) << i;
        auto* text = S::Typed::GetComponent<SUI::Text>(label);
        EXPECT_EQ(sr::ToUtf8(text->get_content()), expected[i]);
        EXPECT_EQ(text->get_tint().a < 1.0f, i == 4) << "only stage 2 (index 4) is locked";
        EXPECT_EQ(label->get_transform()->get_parent(), m_Map->nodeLabel->get_transform()->get_parent());
    }
    EXPECT_FALSE(m_Map->nodeLabel->get_gameObject()->get_activeSelf()); // the template stays hidden

    m_Clock->Frames(45);
    EXPECT_EQ(sr::ToUtf8(m_Map->titleText->get_content()), "2. Second Steps");
    // The detail line shows once: in the node's panel, not again in the title bar.
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponentInChildren<S::TextMesh>(m_Map->detailPanel, true)->get_text()), "stage_detail");
    EXPECT_EQ(sr::ToUtf8(m_Map->detailText->get_content()), "");
    TapRelay::Tapped.Raise(Node(0));
    m_Clock->Frame();
    EXPECT_EQ(sr::ToUtf8(m_Map->titleText->get_content()), "1. First Steps");
    TapRelay::Tapped.Raise(Node(-1));
    m_Clock->Frame();
    EXPECT_EQ(sr::ToUtf8(m_Map->titleText->get_content()), "Guided match");
    EXPECT_EQ(sr::ToUtf8(m_Map->detailText->get_content()), "");
    EXPECT_EQ(m_Map->focusedNode, Node(-1));

    m_Map->PlayStage(0);
    m_Clock->Frames(15);
    for (int32_t i : {0, 1, 3, 4})
        EXPECT_FALSE((*m_Map->labels)[i]->get_gameObject()->get_activeSelf()) << i;
}

// In another language the map shows every title it has a text for in that
// language: labels, title bar and the focused node's panel; a stage the
// language has no title for keeps the table's own.
TEST_F(StageMapTest, TheTitlesAreThePlayersLanguages)
{
    for (const auto& [key, text] : {std::pair{"stage_title_intro", "Introducción"}, std::pair{"stage_title_guided", "Partida guiada"},
             std::pair{"stage_title_levelopen", "Primeros pasos"}, std::pair{"stage_title_leveltwo", "Segundos pasos"}})
        LocalizationManager::Set(sr::Str(key), sr::Str(text));
    OpenMap(2, 2, 0);
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponent<SUI::Text>((*m_Map->labels)[0])->get_content()), "Introducción");
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponent<SUI::Text>((*m_Map->labels)[1])->get_content()), "Partida guiada");
    const auto panelTitle = [&] { return sr::ToUtf8(S::Typed::GetComponentInChildren<S::TextMesh>(m_Map->infoPanel, true)->get_text()); };
    struct Case
    {
        int32_t node;
        const char* bar;
        const char* panel;
    };
    const Case cases[] = {{-2, "Introducción", "Introducción"}, {-1, "Partida guiada", "Partida guiada"},
        {0, "1. Primeros pasos", "Primeros pasos"}, {1, "2. Segundos pasos", "Segundos pasos"}, {2, "3. Third Steps", "Third Steps"}};
    m_Clock->Frames(45);
    for (const Case& c : cases)
    {
        TapRelay::Tapped.Raise(Node(c.node));
        m_Clock->Frame();
        EXPECT_EQ(sr::ToUtf8(m_Map->titleText->get_content()), c.bar) << c.node;
        EXPECT_EQ(panelTitle(), c.panel) << c.node;
    }
}

// A panel's parts move sideways, as little as they can, to where they cover no
// node and stay inside the view; with nowhere clear, where they cover least.
TEST(StageMapLayout, PanelPartsShiftToTheNearestPlaceClearOfNodes)
{
    using Box = StageMapController::MapBox;
    struct Case
    {
        const char* what;
        std::vector<Box> parts;
        std::vector<Box> nodes;
        float viewLeft, viewRight;
        float shift;
    };
    const Box part{-1.0f, 2.0f, 1.0f, 4.0f};
    const Case cases[] = {
        {"nothing under it", {part}, {{3.0f, 2.0f, 4.0f, 4.0f}}, 0.0f, 0.0f, 0.0f},
        {"a node under it", {part}, {{-0.5f, 2.5f, 0.5f, 3.5f}}, 0.0f, 0.0f, 1.5f},
        {"a node under it, the view's edge to the right", {part}, {{-0.5f, 2.5f, 0.5f, 3.5f}}, -5.0f, 1.2f, -1.5f},
        {"a node to its right", {part}, {{0.5f, 2.5f, 4.0f, 3.5f}}, 0.0f, 0.0f, -0.5f},
        {"two parts, a node under the upper", {part, {-2.0f, 0.0f, 2.0f, 1.0f}}, {{-0.5f, 2.5f, 0.5f, 3.5f}}, 0.0f, 0.0f, 1.5f},
        {"nodes everywhere: the least covered place", {part}, {{-20.0f, 2.0f, 20.0f, 2.5f}, {-0.5f, 3.0f, 0.5f, 4.0f}}, 0.0f, 0.0f, 1.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(StageMapController::ShiftClearOfNodes(c.parts, c.nodes, c.viewLeft, c.viewRight), c.shift) << c.what;
}

// The information panel of a stage whose next node stands where the panel
// slides to moves aside: its picture (here its tappable box) covers no node.
TEST_F(StageMapTest, AStagesPanelStandsClearOfTheNodesAroundIt)
{
    OpenMap(2, 1, 0);
    m_Clock->Frames(45);
    S::Transform* picture = m_Map->infoPanel->get_transform()->GetChild(1);
    core::string error;
    ASSERT_NE(AddComponentByName(*static_cast<GameObject*>(picture->get_gameObject()->GetCachedPtr()), "BoxCollider", &error), nullptr)
        << error.c_str();
    ASSERT_NE(S::Typed::GetComponent<S::BoxCollider>(picture->get_gameObject()), nullptr);
    // Its (unit) tap box twice as big: the part at twice its size.
    picture->set_localScale(S::Vector3{2.0f, 2.0f, 1.0f});
    const S::Vector3 at = Node(0)->get_transform()->get_position();
    Node(1)->get_transform()->set_position(S::Vector3{at.x, at.y + 2.5f, at.z});
    TapRelay::Tapped.Raise(Node(0));
    m_Clock->Frames(30);
    const S::Vector3 p = picture->get_position();
    for (int32_t stage = -2; stage <= 2; ++stage)
    {
        const S::Vector3 n = Node(stage)->get_transform()->get_position();
        const bool apartSideways = p.x + 1.0f <= n.x - 0.9f || p.x - 1.0f >= n.x + 0.9f;
        const bool apartUpright = p.y + 1.0f <= n.y - 1.75f || p.y - 1.0f >= n.y + 0.8f;
        EXPECT_TRUE(apartSideways || apartUpright) << "the picture at " << p.x << ", " << p.y << " covers node " << stage;
    }
}

// The second button plays the focused node as its start control would: on a
// first visit the introduction; never a locked node.
TEST_F(StageMapTest, ThePlayButtonStartsTheFocusedNodeUnlessItIsLocked)
{
    OpenMap(2, 1, 0);
    m_Map->focusedNode = Node(2); // locked: stage 2 is not reached yet
    m_Map->secondButton->get_onClick()->Invoke();
    m_Clock->Frames(60);
    EXPECT_TRUE(g_Scenes.empty());
    EXPECT_FALSE(m_Map->starting);
    m_Map->focusedNode = Node(1);
    m_Map->secondButton->get_onClick()->Invoke();
    m_Clock->Frames(60);
    EXPECT_EQ(g_Scenes, std::vector<std::string>{"Play"});
    ASSERT_NE(dynamic_cast<Game::GameModeB*>(Game::MatchSession::GetInstance()->game), nullptr);
    EXPECT_EQ(dynamic_cast<Game::GameModeB*>(Game::MatchSession::GetInstance()->game)->levelRow, 2);
}

TEST_F(StageMapTest, OnAFirstVisitThePlayButtonStartsTheIntroduction)
{
    OpenMap(0, 0, 0);
    m_Clock->Frames(70);
    EXPECT_EQ(sr::ToUtf8(m_Map->titleText->get_content()), "Introduction");
    m_Map->secondButton->get_onClick()->Invoke();
    m_Clock->Frames(60);
    EXPECT_EQ(g_Scenes, std::vector<std::string>{"Table"});
    EXPECT_NE(dynamic_cast<Game::GameModeF*>(Game::MatchSession::GetInstance()->game), nullptr);
}
}

// The campaign finished: the map seen again opens on the whole path, as the
// last stage's pull-back leaves it, and the Play button, with no node focused,
// plays the last stage again (just after the pull-back too).
TEST_F(StageMapTest, AFinishedCampaignsMapShowsTheWholePathAndPlaysTheLastStage)
{
    for (const int32_t winMarker : {0, 1})
    {
        SCOPED_TRACE(winMarker);
        if (winMarker != 0)
        {
            TearDown(); // a fresh scene for each case
            SetUp();
        }
        OpenMap(2, 3, winMarker);
        m_Clock->Frames(110);
        EXPECT_FLOAT_EQ(Camera()->get_orthographicSize(), 25.0f);
        EXPECT_FLOAT_EQ(CameraAt().x, 0.0f);
        EXPECT_FLOAT_EQ(CameraAt().y, 0.0f);
        EXPECT_EQ(m_Map->focusedNode, nullptr);
        m_Map->secondButton->get_onClick()->Invoke();
        m_Clock->Frames(60);
        ASSERT_EQ(g_Scenes, std::vector<std::string>{"Play"});
        auto* mode = dynamic_cast<Game::GameModeB*>(Game::MatchSession::GetInstance()->game);
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->levelRow, 3);
    }
}

// The finished campaign's whole-path view: a node tapped there, the lowest or
// the highest of a path as tall as the view holds, is shown without gliding the
// rest of the path under the title bar or below the buttons.
TEST_F(StageMapTest, AFinishedCampaignsTappedNodeKeepsTheWholePathInView)
{
    PortraitScreen screen;
    OpenMap(2, 3, 0);
    m_Camera->QueryComponent<::Camera>()->SetOrthographic(true); // as the map's scene has it
    ASSERT_FLOAT_EQ(Camera()->get_orthographicSize(), 25.0f);
    for (int32_t stage = -2; stage <= 2; ++stage)
        Node(stage)->get_transform()->set_position(S::Vector3{0.0f, 7.0f * static_cast<float>(stage), 0.0f});
    for (int32_t tapped : {-2, 2, 0})
    {
        SCOPED_TRACE(tapped);
        TapRelay::Tapped.Raise(Node(tapped));
        m_Clock->Frames(40);
        EXPECT_EQ(m_Map->focusedNode, Node(tapped));
        EXPECT_TRUE(m_Map->infoPanel->get_activeSelf());
        // Toward the tapped node, as far as the path allows.
        if (tapped != 0)
        {
            EXPECT_GT(CameraAt().y * static_cast<float>(tapped), 0.0f);
        }
        for (int32_t stage = -2; stage <= 2; ++stage)
        {
            const S::Vector3 at = Node(stage)->get_transform()->get_position();
            const float top = Camera()->WorldToViewportPoint(S::Vector3{at.x, at.y + 0.8f, at.z}).y;
            const float label = Camera()->WorldToViewportPoint(S::Vector3{at.x, at.y - 1.15f, at.z}).y;
            EXPECT_LE(top, 0.85f) << "node " << stage << " under the title bar";
            EXPECT_GE(label, 0.16f) << "node " << stage << " below the buttons";
        }
    }
}

// The last stage just won, a stage chosen while the map pulls back: the pull-back
// stops there, so the camera stays on the tapped node (or takes the start's zoom)
// and the finished campaign's banner never comes up over the chosen stage.
TEST_F(StageMapTest, AStageChosenDuringTheFinishedCampaignsPullBackStopsIt)
{
    struct Case
    {
        const char* name;
        int32_t framesBefore; // into the pull-back: before its glide and zoom start, and midway
        bool play;            // the Play button, else a tap on stage 1's node
    };
    for (const Case& c : {Case{"tap before", 10, false}, Case{"tap midway", 50, false}, Case{"play midway", 50, true}})
    {
        SCOPED_TRACE(c.name);
        TearDown(); // a fresh scene for each case
        SetUp();
        OpenMap(2, 3, 1);
        m_Clock->Frames(c.framesBefore);
        const float sizeThen = Camera()->get_orthographicSize();
        if (c.play)
            m_Map->secondButton->get_onClick()->Invoke();
        else
            TapRelay::Tapped.Raise(Node(1));
        m_Clock->Frames(120); // past the pull-back's end
        EXPECT_FALSE(m_Map->overlay->get_activeSelf());
        if (c.play)
        {
            // The start's own zoom ran alone, in toward the chosen stage.
            EXPECT_LT(Camera()->get_orthographicSize(), 17.0f);
            EXPECT_EQ(g_Scenes, std::vector<std::string>{"Play"});
            continue;
        }
        // A tap glides and never zooms: the view keeps its size of the moment.
        EXPECT_NEAR(Camera()->get_orthographicSize(), sizeThen, 0.2f);
        EXPECT_FLOAT_EQ(CameraAt().x, AnchorAt(1).x);
        EXPECT_FLOAT_EQ(CameraAt().y, AnchorAt(1).y);
        EXPECT_TRUE(m_Map->infoPanel->get_activeSelf());
        EXPECT_EQ(m_Map->focusedNode, Node(1));
    }
}
