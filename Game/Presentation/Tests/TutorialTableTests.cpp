// The tutorial's table scene as the data builder writes it from Data/Tutorial,
// loaded as the player loads a level and run on a fixed 1/30 s frame: its
// wiring, the guidance steps, touches and card states, the hand-over of the
// turn, the hint bubble and a whole guided match played through taps to its
// result panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/Presentation/Match/CardHolder.h"
#include "Game/Presentation/Match/GameSoundPlayer.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/BoardAnimations.h"
#include "Game/Presentation/Match/TurnIndicator.h"
#include "Game/Presentation/Camera/CameraControl.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/Table/HintBubble.h"
#include "Game/Presentation/Table/TableController.h"
#include "Game/Screens/Tests/BestFitCheck.h"
#include "Game/Presentation/Tests/FrameClock.h"
#include "Game/Presentation/Tests/PortraitScreen.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/Screens/EndPanels.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/SceneLoads.h"
#include "Game/Screens/TapRelay.h"
#include "Game/Services/CsvPanels.h"
#include "Game/Services/CsvTable.h"
#include "Game/OptionsMenu.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Transform/Transform.h"
#include "Modules/TextRendering/Public/TextMesh.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"
#include "Tools/MatchDemo/MatchScene.h"

namespace
{
namespace S = SedgeEngine;
using S::GameObject;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TutorialData()
{
    return std::string(SEDGE_MATCH_DATA_DIR) + "/../Tutorial";
}

// The game's hint table, which the data builder packs into the player's resources store.
std::string ShippedHints()
{
    return ReadFile(std::string(SEDGE_MATCH_DATA_DIR) + "/../Hints/HintTable.csv");
}

// A hint table of 65 rows: hint `n` reads "hint n" (or the given text), and row
// s + 1 holds the guidance code of step s.
std::string HintTable(const std::vector<std::pair<int, std::string>>& texts, const std::string& lineEnd = "\n")
{
    std::string table;
    for (int row = 0; row < 65; ++row)
    {
        std::string text;
        for (const auto& [n, t] : texts)
            if (n == row)
                text = t;
        std::string code = row >= 1 && row <= 32 ? "0" : "";
        table += "k" + std::to_string(row);
        for (int c = 0; c < 5; ++c)
            table += ";" + text;
        table += ";" + code + lineEnd;
    }
    return table;
}

bool Active(GameObject* go)
{
    return go != nullptr && go->get_activeSelf();
}

Game::Card* CardOf(GameObject* view)
{
    return HandView::CardOf(view);
}

class TutorialTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        m_Services.persistentDataPath = m_Folder.Path() + "/data";
        m_Services.printErrors = false;
        Game::SetEngineServices(&m_Services);
        Game::GameRandom::Seed(11);
        Game::MatchSession::Reset();
        LocalizationManager::Clear();
        LeanTween::reset();
        LeanTween::init(800);
        TableController::openHint = nullptr;
        m_Clock = std::make_unique<FrameClock>();
        if (s_Folder.empty())
        {
            s_Folder = ScratchFolder();
            std::filesystem::create_directories(s_Folder + "/out");
            // The panels' labels refer to the built-in font, which the builder writes first.
            GetPersistentManager().SetPathRemap("library/sedge default resources", (s_Folder + "/out/sedge default resources").c_str());
            DataBuilder builder;
            s_Built = builder.Build(TutorialData(), s_Folder + "/out");
            s_Error = builder.GetError();
            for (const auto& entry : std::filesystem::directory_iterator(s_Folder + "/out"))
                GetPersistentManager().CloseFile(entry.path().string().c_str(), true);
        }
        m_Hints = Hint(ShippedHints());
        m_ShowHint = System::Action<int32_t>::FromLambda([this](int32_t n) { m_HintNumbers.push_back(n); });
        TableController::ShowHint.Add(m_ShowHint);
        m_Turned = System::Action<>::FromLambda([this] { ++m_TurnsHandedOver; });
        TableController::TurnChanged.Add(m_Turned);
    }

    void TearDown() override
    {
        TableController::ShowHint.Remove(m_ShowHint);
        TableController::TurnChanged.Remove(m_Turned);
        databuilder_test::DestroyLoaded(m_Loaded);
        // The clips and sprites the scene's references loaded from the shared files.
        for (const std::string& file : m_Remapped)
            DestroyLoadedObjectsOfFile(file);
        // And the built-in font the texts loaded through the remapped name; its file
        // closes, so the next suite's remap reads its own copy.
        DestroyLoadedObjectsOfFile("library/sedge default resources");
        GetPersistentManager().CloseFile("library/sedge default resources", true);
        if (!s_Folder.empty())
            databuilder_test::CloseBuiltFiles(s_Folder + "/out", m_Remapped);
        m_Match.reset();
        if (m_Hints != nullptr)
            DestroyObjectHighLevel(m_Hints);
        if (m_Localization != nullptr)
            S::Object::DestroyImmediate(m_Localization);
        if (m_English != nullptr)
            DestroyObjectHighLevel(m_English);
        LeanTween::reset();
        m_Clock.reset();
        TableController::backKeyReleased = nullptr;
        TableController::openHint = nullptr;
        Game::MatchSession::Reset();
        Game::SetEngineServices(nullptr);
        Game::GameRandom::UseClock();
    }

    ::TextAsset* Hint(const std::string& text)
    {
        auto* asset = Object::Produce<::TextAsset>();
        asset->SetScriptText(core::string(text.c_str(), text.size()));
        return asset;
    }

    // Starts the tutorial match, loads the scene as the player loads a level and
    // runs frames until its pieces are on the table.
    void Open(::TextAsset* hints = nullptr)
    {
        ASSERT_TRUE(s_Built) << s_Error;
        m_Game = static_cast<Game::GameModeF*>(Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeTutorial)));
        ASSERT_TRUE(databuilder_test::LoadBuiltLevel(s_Folder + "/out", 0, m_Loaded, m_Remapped));
        PersistentManager& pm = GetPersistentManager();
        // The prefabs of the resources store take the scripts the scene brought.
        m_Match = std::make_unique<MatchDemo::MatchScene>();
        m_Match->Resources().AddResource(core::string(Game::kHintTablePath), *(hints != nullptr ? hints : m_Hints));
        // The boot scene's localisation manager with the default language's table,
        // which the scene's labels find when the game runs.
        m_English = Hint(ReadFile(std::string(SEDGE_MATCH_DATA_DIR) + "/../Localization/en.json"));
        m_Match->Resources().AddResource(core::string("Localization/en"), *m_English);
        m_Localization = sr::New<GameObject>(sr::Str(LocalizationManager::kObjectName));
        S::Typed::AddComponent<LocalizationManager>(m_Localization)->Load(sr::Str("en"));
        // Woken as a scene's objects are: scene objects belong to no file, and the
        // active roots activate their hierarchies.
        for (int32_t id : m_Loaded)
            if (Object* o = Object::IDToPointer(id); o != nullptr && !o->Is<MonoScript>())
                pm.MakeObjectUnpersistent(id, kDontDestroyFromFile);
        for (int32_t id : m_Loaded)
            if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<::GameObject>())
            {
                auto* go = static_cast<::GameObject*>(o);
                ::Transform* t = go->QueryComponent<::Transform>();
                if (go->IsActive() && t != nullptr && t->GetParent() == nullptr && !go->IsActiveInHierarchy())
                {
                    go->Deactivate(kNormalDeactivate);
                    go->Activate();
                }
            }
        m_Table = Script<TableController>("Table");
        ASSERT_NE(m_Table, nullptr);
        m_Bubble = Script<HintBubble>("Hints");
        ASSERT_NE(m_Bubble, nullptr);
        ASSERT_GT(m_Clock->FramesUntil([this] { return m_Table->piecesSet; }, 10), 0);
    }

    template<class T>
    T* Script(const char* name)
    {
        for (int32_t id : m_Loaded)
            if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<::GameObject>() && std::strcmp(o->GetName(), name) == 0)
            {
                MonoBehaviour* behaviour = static_cast<::GameObject*>(o)->QueryComponent<MonoBehaviour>();
                return behaviour != nullptr ? reinterpret_cast<T*>(behaviour->GetScriptInstance()) : nullptr;
            }
        return nullptr;
    }

    // The view of player one's slot, and whether a tap on it would be taken.
    GameObject* View(int32_t slot) { return (*m_Table->p1CardViews)[slot]; }
    static bool Touchable(GameObject* view)
    {
        return S::Object::op_Implicit(view) && !CardOf(view)->tapLocked && S::Typed::GetComponent<TapRelay>(view)->get_enabled();
    }
    void Tap(GameObject* go) { sr::Ref<TapRelay>(S::Typed::GetComponent<TapRelay>(go))->OnTapped(); }
    // A guidance panel closes by its own button, which its popup takes at its
    // start, the frame after the panel is shown.
    void ClosePanel(GameObject* panel)
    {
        m_Clock->Frame();
        auto* guide = S::Typed::GetComponent<GuidePanel>(panel);
        ASSERT_TRUE(S::Object::op_Implicit(guide) && S::Object::op_Implicit(guide->closeButton));
        guide->closeButton->get_onClick()->Invoke();
    }
    std::vector<int32_t> TouchableSlots()
    {
        std::vector<int32_t> slots;
        for (int32_t i = 0; i < m_Table->p1CardViews->get_Length(); ++i)
            if (Touchable(View(i)))
                slots.push_back(i);
        return slots;
    }
    // Frames until player one may touch a card or a panel waits to be closed.
    bool WaitForPlayer(int limit = 400)
    {
        return m_Clock->FramesUntil(
                   [this] {
                       return Active(m_Table->introPanel) || Active(m_Table->stepPanelA) || Active(m_Table->stepPanelB) ||
                              Active(m_Table->endPanel) || (m_Game->current == m_Game->player1 && !TouchableSlots().empty());
                   },
                   limit) > 0;
    }
    // Player one's move of this step: a draw at a free step, else the guided card tapped twice.
    void PlayGuidedMove()
    {
        if (m_Game->IsFreeStep())
        {
            for (int32_t slot : TouchableSlots())
                if (CardOf(View(slot))->state == Game::CardState::Hidden)
                {
                    Tap(View(slot));
                    return;
                }
        }
        std::vector<int32_t> slots = TouchableSlots();
        int32_t slot = slots.front();
        for (int32_t s : slots)
            if (s == m_Game->GuidedSlot())
                slot = s;
        GameObject* view = View(slot);
        Tap(view);
        if (CardOf(view)->state == Game::CardState::Selected)
            Tap(view);
    }

    TestFolder m_Folder;
    Game::HeadlessServices m_Services;
    std::unique_ptr<FrameClock> m_Clock;
    std::unique_ptr<MatchDemo::MatchScene> m_Match;
    std::vector<int32_t> m_Loaded;
    std::vector<std::string> m_Remapped;
    ::TextAsset* m_Hints = nullptr;
    ::TextAsset* m_English = nullptr;
    GameObject* m_Localization = nullptr;
    Game::GameModeF* m_Game = nullptr;
    TableController* m_Table = nullptr;
    HintBubble* m_Bubble = nullptr;
    System::Action<int32_t>* m_ShowHint = nullptr;
    System::Action<>* m_Turned = nullptr;
    std::vector<int32_t> m_HintNumbers;
    int m_TurnsHandedOver = 0;
    static inline std::string s_Folder;
    static inline std::string s_Error;
    static inline bool s_Built = false;
};

TEST_F(TutorialTable, TheSceneBuildsTheTableForTheTutorialMatch)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    TableController* t = m_Table;
    EXPECT_EQ(t->p1HandSize, 5);
    EXPECT_EQ(t->p2HandSize, 5);
    EXPECT_EQ(t->p1UsableHeroes, 2);
    EXPECT_EQ(t->p2HeroViews->get_Length(), 2);
    ASSERT_EQ(t->cellAnchors->get_Length(), 81);
    // Every cell has its view over its anchor, touchable as a cell, and the crown stands on 4,4.
    for (int32_t i = 0; i < 81; ++i)
    {
        GameObject* cell = (*t->cellViews)(i % 9, i / 9);
        ASSERT_TRUE(S::Object::op_Implicit(cell));
        EXPECT_TRUE(TableController::IsCell(cell));
        const S::Vector3 anchor = (*t->cellAnchors)[i]->get_position();
        EXPECT_FLOAT_EQ(cell->get_transform()->get_position().z, anchor.z - 5);
    }
    const S::Vector3 crown = t->crownView->get_transform()->get_position();
    EXPECT_FLOAT_EQ(crown.x, 4);
    EXPECT_FLOAT_EQ(crown.y, 4);
    // Both hands hold their five cards, in their own slots; hero tokens tilt by side.
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(CardOf(View(i)), (*m_Game->player1->cards)[i]);
        EXPECT_EQ(CardOf((*t->p2CardViews)[i])->handSlot, i);
    }
    for (GameObject* hero : *t->p1HeroViews)
    {
        float z = hero->get_transform()->get_eulerAngles().z;
        z = z > 180 ? z - 360 : z;
        EXPECT_GE(z, -10);
        EXPECT_LT(z, 10);
    }
    for (GameObject* hero : *t->p2HeroViews)
    {
        const float z = hero->get_transform()->get_eulerAngles().z;
        EXPECT_GE(z, 170);
        EXPECT_LT(z, 190);
    }
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponent<S::TextMesh>(t->tokensLeftText)->get_text()), "32");
    // The name plates read the English table's names.
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponent<S::TextMesh>(t->p1NameText)->get_text()), "You");
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponent<S::TextMesh>(t->p2NameText)->get_text()), "Coach");
    // Panels start hidden, the pointer is shrunk away, and every card is locked until the first turn.
    for (GameObject* panel : {t->pauseMenu, t->resultPanel, t->endPanel, t->hiddenPanel, t->stepPanelA, t->stepPanelB, t->hiddenAtStart})
        EXPECT_FALSE(Active(panel));
    EXPECT_TRUE(TouchableSlots().empty());
    // The guidance codes: row 0 is the header (no code), then one per step.
    ASSERT_EQ(t->guidanceCodes->get_Count(), 65);
    EXPECT_EQ((*t->guidanceCodes)[0], Presentation::kNoGuidance);
    EXPECT_EQ((*t->guidanceCodes)[1], 0);
    EXPECT_EQ((*t->guidanceCodes)[6], 2); // step 5 draws
    EXPECT_EQ((*t->guidanceCodes)[40], Presentation::kNoGuidance);
}

TEST_F(TutorialTable, StepZeroShowsOnlyTheIntroThenTheGuidedCardIsTheOneToTouch)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_GT(m_Clock->FramesUntil([this] { return Active(m_Table->introPanel); }, 60), 0);
    EXPECT_TRUE(m_HintNumbers.empty());
    EXPECT_TRUE(TouchableSlots().empty());
    ClosePanel(m_Table->introPanel);
    // The hint of step 0, the pointer at the guided card, and that card alone to touch.
    EXPECT_EQ(m_HintNumbers, std::vector<int32_t>{1});
    EXPECT_EQ(TableController::openHint, m_Table->hintPanel);
    const int32_t guided = m_Game->GuidedSlot();
    EXPECT_EQ(TouchableSlots(), std::vector<int32_t>{guided});
    const S::Vector3 at = View(guided)->get_transform()->get_position();
    const S::Vector3 pointer = m_Table->pointer->get_transform()->get_position();
    EXPECT_FLOAT_EQ(pointer.x, at.x);
    EXPECT_FLOAT_EQ(pointer.y, at.y - 1.9f);
    EXPECT_FLOAT_EQ(pointer.z, -2.0f);
    m_Clock->Frames(30);
    EXPECT_GT(m_Table->pointer->get_transform()->get_localScale().x, 0.5f);

    // A touch on another card closes the hint and does nothing else.
    const int32_t other = (guided + 1) % 5;
    Tap(View(other));
    EXPECT_EQ(TableController::openHint, nullptr);
    EXPECT_FALSE(Active(m_Table->hintPanel));
    EXPECT_EQ(CardOf(View(other))->state, Game::CardState::InHand);
    // The guided card: selected on the first touch (marker shown, cell previewed), played on the second.
    Tap(View(guided));
    EXPECT_EQ(CardOf(View(guided))->state, Game::CardState::Selected);
    EXPECT_TRUE(m_Table->cardTouched);
    Game::BoardCoord* target = m_Game->board->CardTarget(CardOf(View(guided)))->coord;
    GameObject* marker = GameObject::Find(sr::Str(Presentation::kTargetMarkerName));
    EXPECT_EQ(S::Typed::GetComponent<S::SpriteRenderer>(marker)->get_sortingOrder(), 5);
    EXPECT_EQ(S::Typed::GetComponent<S::SpriteRenderer>(marker)->get_color().a, 1.0f);
    EXPECT_EQ(S::Typed::GetComponent<CellHolder>((*m_Table->cellViews)(target->x, target->y))->cellRecord->marked, 1);
    const int32_t turns = m_TurnsHandedOver;
    Tap(View(guided));
    EXPECT_EQ(m_Game->tokensLeft, 31);
    EXPECT_EQ(m_Game->step, 1);
    EXPECT_EQ(m_Game->current, m_Game->player2);
    EXPECT_EQ(S::Typed::GetComponent<S::SpriteRenderer>(marker)->get_color().a, 0.0f);
    // The freed slot holds an empty draw slot; after the token's flip the crown moves and the turn is handed over.
    EXPECT_EQ(CardOf(View(guided))->state, Game::CardState::Hidden);
    EXPECT_EQ((*m_Game->player1->cards)[guided], nullptr);
    ASSERT_GT(m_Clock->FramesUntil([&] { return m_TurnsHandedOver > turns; }, 60), 0);
    m_Clock->Frames(20);
    const S::Vector3 crown = m_Table->crownView->get_transform()->get_position();
    EXPECT_FLOAT_EQ(crown.x, static_cast<float>(target->x));
    EXPECT_FLOAT_EQ(crown.y, static_cast<float>(8 - target->y));
}

TEST_F(TutorialTable, TheOpponentsScriptedCardIsPlayedAtOnceAndTheTurnComesBack)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(WaitForPlayer());
    ClosePanel(m_Table->introPanel);
    ASSERT_TRUE(WaitForPlayer());
    PlayGuidedMove();
    const int32_t scripted = (*m_Game->opponentScript)[0];
    Game::Card* card = CardOf((*m_Table->p2CardViews)[scripted]);
    ASSERT_TRUE(WaitForPlayer());
    // Player two's card left without a selection, its slot is empty, and player one guided at step 1.
    EXPECT_EQ(m_Game->current, m_Game->player1);
    EXPECT_EQ(m_Game->opponentIndex, 1);
    EXPECT_EQ(m_Game->tokensLeft, 30);
    EXPECT_EQ((*m_Game->player2->cards)[scripted], nullptr);
    EXPECT_NE(CardOf((*m_Table->p2CardViews)[scripted]), card);
    EXPECT_EQ(m_HintNumbers.back(), 3);
    EXPECT_EQ(TouchableSlots(), std::vector<int32_t>{m_Game->GuidedSlot()});
}

TEST_F(TutorialTable, AWholeGuidedMatchPlaysThroughTapsToTheResultPanel)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    int moves = 0;
    int stepPanels = 0;
    while (moves < 80)
    {
        ASSERT_TRUE(WaitForPlayer(600)) << "stuck at step " << m_Game->step << " after " << moves << " moves";
        if (Active(m_Table->endPanel))
            break;
        if (Active(m_Table->introPanel))
        {
            ClosePanel(m_Table->introPanel);
            continue;
        }
        if (Active(m_Table->stepPanelA) || Active(m_Table->stepPanelB))
        {
            EXPECT_TRUE(m_Game->step == 5 || m_Game->step == 29) << m_Game->step;
            ++stepPanels;
            ClosePanel(Active(m_Table->stepPanelA) ? m_Table->stepPanelA : m_Table->stepPanelB);
            continue;
        }
        PlayGuidedMove();
        ++moves;
    }
    ASSERT_TRUE(Active(m_Table->endPanel)) << "after " << moves << " moves";
    EXPECT_TRUE(m_Game->CheckGameOver());
    // The script's 32 steps, both step panels on the way, and every token laid.
    EXPECT_EQ(m_Game->step, 32);
    EXPECT_EQ(stepPanels, 2);
    EXPECT_EQ(m_Game->tokensLeft, 0);
    // Steps 5 and 29 raised no hint of their own; every hint number is odd and below 64.
    for (int32_t n : m_HintNumbers)
        EXPECT_EQ(n % 2, 1) << n;
    // The end panel marks the tutorial done and unlocks the menu (a window closed
    // on it keeps both); its button leads to the result, which leaves nothing to
    // resume and offers the way there.
    EXPECT_EQ(Game::GameModeF::GetStoredInt(), 1);
    EXPECT_EQ(Game::GameModeF::GetMenuUnlocked(), 1);
    S::Transform* button = m_Table->endPanel->get_transform()->GetChild(0)->GetChild(2);
    S::Typed::GetComponent<S::UI::Button>(button->get_gameObject())->get_onClick()->Invoke();
    EXPECT_FALSE(Active(m_Table->endPanel));
    EXPECT_TRUE(Active(m_Table->resultPanel));
    EXPECT_EQ(Game::GameModeF::GetStoredInt(), 2);
    EXPECT_EQ(Game::GameModeF::GetMenuUnlocked(), 1);
    EXPECT_EQ(Game::SavedMatchStore::Load(), nullptr);
    auto* result = Script<ProgressResultPanel>("Result");
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(S::Object::op_Implicit(result->menuButton));
    EXPECT_TRUE(result->menuButton->get_gameObject()->get_activeInHierarchy());
    EXPECT_TRUE(S::Object::op_Implicit(result->listButton));
    EXPECT_NE(Active(result->winObject), Active(result->loseObject));
    // With both names and the match's scores.
    auto* scores = Script<S::UI::Text>("ResultScores");
    ASSERT_NE(scores, nullptr);
    Game::ScorePair* pair = Game::ScorePair::Compute(m_Game->board);
    const std::string line = sr::ToUtf8(scores->get_content());
    EXPECT_NE(line.find(" " + std::to_string(pair->scoreA) + " : " + std::to_string(pair->scoreB) + " "), std::string::npos) << line;
    EXPECT_NE(line.find(sr::ToUtf8(S::Typed::GetComponent<S::TextMesh>(m_Table->p1NameText)->get_text())), std::string::npos) << line;
    EXPECT_TRUE(m_Services.errors.empty()) << m_Services.errors.front();
}

// Escape is the back key on every platform: it walks the panels, opens the
// pause menu and closes it again as its resume button does.
TEST_F(TutorialTable, TheBackKeyWalksThePanelsAndThePauseMenu)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    bool key = false;
    static bool* s_Key;
    s_Key = &key;
    TableController::backKeyReleased = [] { return *s_Key; };
    ASSERT_GT(m_Clock->FramesUntil([this] { return Active(m_Table->introPanel); }, 60), 0);
    m_Table->Update();
    EXPECT_TRUE(Active(m_Table->introPanel)); // no key
    key = true;
    m_Table->Update();
    EXPECT_FALSE(Active(m_Table->introPanel)); // closed, as its own close does
    EXPECT_EQ(m_HintNumbers, std::vector<int32_t>{1});
    m_Table->Update();
    EXPECT_FALSE(Active(m_Table->hintPanel)); // the bubble goes first
    m_Table->Update();
    EXPECT_TRUE(Active(m_Table->pauseMenu));
    EXPECT_TRUE(TouchableSlots().empty()); // the menu holds the table's input
    m_Clock->Frame();
    m_Table->Update();
    EXPECT_FALSE(Active(m_Table->pauseMenu)); // the back key resumes
    EXPECT_TRUE(S::Typed::GetComponent<TapRelay>((*m_Table->cellViews)(0, 0))->get_enabled());
    m_Table->Update();
    EXPECT_FALSE(Active(m_Table->pauseMenu)); // not reopened by the same press
    m_Clock->Frame();
    m_Table->Update();
    EXPECT_TRUE(Active(m_Table->pauseMenu));
    m_Clock->Frame();
    m_Table->Update();
    // While the quit dialog stands, the back key opens no pause menu.
    m_Clock->Frame();
    auto* blocker = sr::New<GameObject>(sr::Str(Presentation::kTableBackBlockerName));
    m_Table->Update();
    EXPECT_FALSE(Active(m_Table->pauseMenu));
    S::Object::DestroyImmediate(blocker);
    // Over the result the back key is the result's way back to the menu: no pause menu.
    m_Clock->Frame();
    m_Table->ShowResultPanel();
    m_Clock->Frame(); // the result binds its buttons
    static std::vector<std::string> s_Loads;
    s_Loads.clear();
    Screens::SceneLoads::loadScene = [](System::String* name, bool) { s_Loads.push_back(sr::ToUtf8(name)); };
    m_Table->Update();
    Screens::SceneLoads::loadScene = nullptr;
    EXPECT_FALSE(Active(m_Table->pauseMenu));
    EXPECT_EQ(s_Loads, std::vector<std::string>{"MainMenu"});
}

TEST_F(TutorialTable, TheMenuButtonPausesInputUntilTheMenuCloses)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(WaitForPlayer());
    ClosePanel(m_Table->introPanel);
    GameObject* menuButton = GameObject::Find(sr::Str("MenuButton"));
    ASSERT_TRUE(S::Object::op_Implicit(menuButton));
    Tap(menuButton);
    EXPECT_TRUE(Active(m_Table->pauseMenu));
    EXPECT_TRUE(TouchableSlots().empty());
    EXPECT_FALSE(S::Typed::GetComponent<TapRelay>((*m_Table->cellViews)(0, 0))->get_enabled());
    sr::Ref<GameMenuOverlay>(S::Typed::GetComponent<GameMenuOverlay>(m_Table->pauseMenu))->Close();
    EXPECT_TRUE(S::Typed::GetComponent<TapRelay>((*m_Table->cellViews)(0, 0))->get_enabled());
    EXPECT_TRUE(S::Typed::GetComponent<TapRelay>(View(0))->get_enabled());
}

TEST_F(TutorialTable, TouchingTheLandingCellPlaysTheSelectedCardAndAnEmptyCellClearsTheSelection)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(WaitForPlayer());
    ClosePanel(m_Table->introPanel);
    const int32_t guided = m_Game->GuidedSlot();
    Tap(View(guided));
    ASSERT_EQ(CardOf(View(guided))->state, Game::CardState::Selected);
    // A cell no card reaches: the selection goes and the marker hides.
    Game::BoardCoord* target = m_Game->board->CardTarget(CardOf(View(guided)))->coord;
    Tap((*m_Table->cellViews)(0, 0));
    EXPECT_EQ(CardOf(View(guided))->state, Game::CardState::InHand);
    GameObject* marker = GameObject::Find(sr::Str(Presentation::kTargetMarkerName));
    EXPECT_EQ(S::Typed::GetComponent<S::SpriteRenderer>(marker)->get_color().a, 0.0f);
    // The landing cell maps back to the card: the first touch selects it, the second plays it.
    GameObject* cell = (*m_Table->cellViews)(target->x, target->y);
    Tap(cell);
    EXPECT_EQ(CardOf(View(guided))->state, Game::CardState::Selected);
    Tap(cell);
    EXPECT_EQ(m_Game->step, 1);
    EXPECT_EQ(m_Game->tokensLeft, 31);
}

TEST_F(TutorialTable, APlayerPanelOpensOnlyAfterTheOtherShutsAndBlocksTheCells)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    auto* one = S::Typed::GetComponent<NamePlateToggle>(m_Table->p1Panel);
    auto* two = S::Typed::GetComponent<NamePlateToggle>(m_Table->p2Panel);
    Tap(m_Table->p2Panel);
    EXPECT_TRUE(two->open);
    EXPECT_FALSE(S::Typed::GetComponent<TapRelay>((*m_Table->cellViews)(3, 3))->get_enabled());
    Tap(m_Table->p1Panel);
    EXPECT_TRUE(one->open);
    EXPECT_FALSE(two->open);
    EXPECT_FALSE(S::Typed::GetComponent<TapRelay>((*m_Table->cellViews)(3, 3))->get_enabled());
    Tap(m_Table->p1Panel);
    EXPECT_FALSE(one->open);
    EXPECT_TRUE(S::Typed::GetComponent<TapRelay>((*m_Table->cellViews)(3, 3))->get_enabled());
}

TEST_F(TutorialTable, GuidanceCodesKeepTheirStepsAndAcceptCarriageReturns)
{
    const std::pair<const char*, int32_t> cells[] = {{"0", 0}, {"2", 2}, {"2\r", 2}, {"", Presentation::kNoGuidance},
                                                    {"\r", Presentation::kNoGuidance}, {"17", 17}};
    ASSERT_TRUE(StartPresentationTests());
    for (const auto& [cell, code] : cells)
        EXPECT_EQ(TableController::ParseGuidanceCode(sr::Str(cell)), code) << cell;
    EXPECT_EQ(TableController::ParseGuidanceCode(nullptr), Presentation::kNoGuidance);
    // A table written with CRLF line ends reads the same codes, empty rows kept in place.
    ::TextAsset* crlf = Hint(HintTable({}, "\r\n"));
    m_Match = std::make_unique<MatchDemo::MatchScene>();
    m_Match->Resources().AddResource(core::string(Game::kHintTablePath), *crlf);
    Game::IntList* codes = TableController::LoadGuidanceCodes();
    ASSERT_EQ(codes->get_Count(), 65);
    EXPECT_EQ((*codes)[0], Presentation::kNoGuidance);
    EXPECT_EQ((*codes)[32], 0);
    EXPECT_EQ((*codes)[33], Presentation::kNoGuidance);
    m_Match.reset();
    DestroyObjectHighLevel(crlf);
}

TEST_F(TutorialTable, TheHintBubbleShowsTextsAtItsPlacesAndKeepsItsCount)
{
    const std::string long190(190, 'a');
    const std::string long191(191, 'b');
    ::TextAsset* table = Hint(HintTable({{1, "\"\"Welcome \"\"home\"\"\"\""}, {3, long190}, {5, long191}, {7, "side"}, {9, "x"}, {59, "late"}}));
    m_Services.SetInt(Presentation::kHintCountKey, 0);
    ASSERT_NO_FATAL_FAILURE(Open(table));
    HintBubble* b = m_Bubble;
    ASSERT_EQ(b->texts->get_Count(), 65);
    EXPECT_EQ(b->places->get_Count(), 19);
    EXPECT_FALSE(b->bubble->get_gameObject()->get_activeSelf());
    S::Transform* frame = b->bubble->GetChild(0);
    auto* text = S::Typed::GetComponent<S::UI::Text>(frame->GetChild(0));
    auto* textRect = S::Typed::GetComponent<S::RectTransform>(frame->GetChild(0));
    auto place = [&] { return S::Typed::GetComponent<S::RectTransform>(frame)->get_anchoredPosition3D(); };
    // Numbers above 58 and empty texts show nothing and keep the count.
    b->ShowStep(59);
    b->ShowStep(2);
    EXPECT_EQ(b->shownCount, 0);
    EXPECT_FALSE(b->bubble->get_gameObject()->get_activeSelf());
    // Quotes at both ends go, inner ones stay; place 0 is A0.
    b->ShowStep(1);
    EXPECT_TRUE(b->bubble->get_gameObject()->get_activeSelf());
    EXPECT_EQ(sr::ToUtf8(text->get_content()), "Welcome \"home");
    EXPECT_EQ(text->get_fontSize(), 100);
    EXPECT_FLOAT_EQ(place().y, 867);
    const S::Vector2 before = textRect->get_offsetMin();
    // 190 characters keep the margins (place 1, kind A); 191 would get 110 / -110, but place 2 is a kind-B bubble.
    b->ShowStep(3);
    EXPECT_FLOAT_EQ(textRect->get_offsetMin().x, before.x);
    b->ShowStep(3);
    EXPECT_FLOAT_EQ(place().x, 0);
    EXPECT_FLOAT_EQ(place().y, 378); // B0
    EXPECT_FLOAT_EQ(textRect->get_offsetMin().x, before.x);
    b->ShowStep(5); // place 3, A1, kind A
    EXPECT_FLOAT_EQ(place().x, -270);
    EXPECT_FLOAT_EQ(textRect->get_offsetMin().x, 110);
    EXPECT_FLOAT_EQ(textRect->get_offsetMax().x, -110);
    EXPECT_EQ(b->shownCount, 4);
    b->ShowStep(9);
    // Leaving the scene stores one less than the count: the next scene starts at the last bubble's place.
    b->set_enabled(false);
    EXPECT_EQ(m_Services.GetInt(Presentation::kHintCountKey, -1), 4);
    b->set_enabled(true);
    // Past the nineteenth place the bubble stays at the last one, and so does the stored count.
    for (int i = 0; i < 30; ++i)
        b->ShowStep(9);
    EXPECT_EQ(b->NextPlace(), 18);
    EXPECT_FLOAT_EQ(place().x, 0);
    EXPECT_FLOAT_EQ(place().y, 0); // A3
    b->set_enabled(false);
    EXPECT_EQ(m_Services.GetInt(Presentation::kHintCountKey, -1), 18);
    b->set_enabled(true);
    DestroyObjectHighLevel(table);
}
}

namespace
{
// The game's one hint table: the scripted match's guidance codes in their rows
// (row s + 1 for step s), and a hint at the same rows in every language, each in
// its own words, so that the bubble's places follow the same steps.
TEST_F(TutorialTable, TheShippedHintTableGuidesEveryStepInEveryLanguage)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const int32_t none = Presentation::kNoGuidance;
    const std::vector<int32_t> expected = {none, 0, 0, 0, 0, 0, 2, 0, 2, 2, 0, 2, 0, 2, 0, 2, 0,
                                           2,    0, 2, 0, 2, 0, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2};
    Game::IntList* codes = TableController::LoadGuidanceCodes();
    ASSERT_EQ(codes->get_Count(), 65);
    for (int32_t row = 0; row < 65; ++row)
        EXPECT_EQ((*codes)[row], row < static_cast<int32_t>(expected.size()) ? expected[row] : none) << row;
    auto hints = [this](const char* language) {
        m_Services.SetString(Game::kLanguageKey, language);
        m_Bubble->texts->Clear();
        m_Bubble->LoadTexts();
        std::vector<std::string> texts;
        for (HintEntry* entry : *m_Bubble->texts)
            texts.push_back(sr::ToUtf8(sr::Ref<HintEntry>(entry)->entryText));
        return texts;
    };
    const std::vector<std::string> english = hints("en");
    ASSERT_EQ(english.size(), 65u);
    for (const char* language : {"de", "fr", "es", "ja"})
    {
        const std::vector<std::string> texts = hints(language);
        ASSERT_EQ(texts.size(), 65u) << language;
        for (int32_t row = 0; row <= Presentation::kLastHintNumber; ++row)
        {
            EXPECT_EQ(texts[row].empty(), english[row].empty()) << language << " " << row;
            if (!texts[row].empty())
            {
                EXPECT_NE(texts[row], english[row]) << language << " " << row;
            }
        }
    }
    EXPECT_EQ(english[1].rfind("Welcome to the table!", 0), 0u);
}
}

namespace
{
// The guidance at the steps with their own rules, set up on an opened table.
TEST_F(TutorialTable, GuidanceStepsFollowTheirCodesAndPanels)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(WaitForPlayer());
    ClosePanel(m_Table->introPanel);
    m_HintNumbers.clear();
    auto* highlight = S::Typed::GetComponent<S::SpriteRenderer>(m_Table->stepHighlight);

    // Step 5 shows panel A and raises no hint; closing it raises the step's hint.
    m_Game->step = 5;
    m_Table->ShowGuidanceStep();
    EXPECT_TRUE(Active(m_Table->stepPanelA));
    EXPECT_TRUE(m_HintNumbers.empty());
    ClosePanel(m_Table->stepPanelA);
    EXPECT_EQ(m_HintNumbers, std::vector<int32_t>{11});
    // The step's own choice: every card of the hand is the player's to touch.
    std::vector<int32_t> wholeHand(static_cast<size_t>(m_Table->p1CardViews->get_Length()));
    for (size_t i = 0; i < wholeHand.size(); ++i)
        wholeHand[i] = static_cast<int32_t>(i);
    EXPECT_EQ(TouchableSlots(), wholeHand);
    EXPECT_TRUE(m_Table->pulseEmptySlots); // step 5's code is 2: the empty slots pulse
    EXPECT_TRUE(m_Table->emptySlotPulseStarted);

    // A step whose code is 2: the hint, and the empty slots alone to touch once the hint closes.
    GameObject* slotView = View(2);
    CardOf(slotView)->state = Game::CardState::Hidden;
    m_Game->step = 7;
    m_Table->ShowGuidanceStep();
    EXPECT_EQ(m_HintNumbers.back(), 15);
    EXPECT_EQ(TableController::openHint, m_Table->hintPanel);
    EXPECT_FLOAT_EQ(highlight->get_color().a, 0.0f);
    m_Table->CloseOpenHint();
    EXPECT_EQ(TouchableSlots(), std::vector<int32_t>{2});

    // Step 29 with an empty slot as the guided card: panel B, the highlight,
    // and the pointer resting low without a pulse.
    m_Clock->Frames(30); // the earlier pointer pulses end
    m_Table->pointer->get_transform()->set_localScale(S::Vector3{0, 0, 0});
    m_Game->guidance->set_Item(29, 2);
    m_Game->step = 29;
    m_Table->ShowGuidanceStep();
    EXPECT_TRUE(Active(m_Table->stepPanelB));
    EXPECT_FLOAT_EQ(highlight->get_color().a, 1.0f);
    EXPECT_FLOAT_EQ(m_Table->pointer->get_transform()->get_position().y, -10.26f);
    m_Clock->Frames(30);
    EXPECT_FLOAT_EQ(m_Table->pointer->get_transform()->get_localScale().x, 0.0f);

    // With no tokens left the guidance does nothing.
    m_Table->stepPanelA->SetActive(false);
    m_Game->tokensLeft = 0;
    m_Game->step = 5;
    m_Table->ShowGuidanceStep();
    EXPECT_FALSE(Active(m_Table->stepPanelA));
}

TEST_F(TutorialTable, DrawsAreRecordedForTheScriptUntilItsLastStep)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    auto* drawn = Game::Card::Make(1, 2, Game::CardState::InHand);
    drawn->handSlot = 3;
    m_Game->step = 6;
    m_Table->RecordScriptedCard(drawn);
    EXPECT_EQ(m_Game->fillCount, 1);
    EXPECT_EQ((*m_Game->guidance)[(*m_Game->fillSteps)[0]], 3);
    m_Game->step = 32;
    m_Table->RecordScriptedCard(drawn);
    EXPECT_EQ(m_Game->fillCount, 1);
    // Past the script's last place a draw is not recorded (and raises nothing).
    m_Game->step = 20;
    m_Game->fillCount = m_Game->fillSteps->get_Count();
    m_Table->RecordScriptedCard(drawn);
    EXPECT_EQ(m_Game->fillCount, m_Game->fillSteps->get_Count());
}

TEST_F(TutorialTable, TheOpponentDrawsIntoAnEmptySlotAndTheEndComesAfterItsPause)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(WaitForPlayer());
    // Player two's empty slot at the signalled index: it draws and its turn ends at once.
    GameObject* view = (*m_Table->p2CardViews)[1];
    CardOf(view)->state = Game::CardState::Hidden;
    (*m_Game->player2->cards)[1] = nullptr;
    m_Game->current = m_Game->player2;
    const int32_t tokens = m_Game->tokensLeft;
    const int32_t turns = m_TurnsHandedOver;
    m_Table->OnModeEvent(1);
    EXPECT_EQ(m_Game->current, m_Game->player1);
    EXPECT_EQ(m_Game->tokensLeft, tokens);
    EXPECT_EQ(CardOf(view)->state, Game::CardState::InHand);
    EXPECT_EQ((*m_Game->player2->cards)[1], CardOf(view));
    EXPECT_EQ(m_TurnsHandedOver, turns + 1);
    // A pass at the end of the match locks both hands and hands no turn over.
    m_Game->tokensLeft = 0;
    m_Table->OnModeEvent(Game::kSignalPassed);
    EXPECT_EQ(m_TurnsHandedOver, turns + 1);
    EXPECT_TRUE(TouchableSlots().empty());
    // The end panel comes 2.5 s after the game-over event; its button leads to the result.
    m_Table->OnGameOver();
    m_Clock->Frames(74);
    EXPECT_FALSE(Active(m_Table->endPanel));
    m_Clock->Frames(2);
    EXPECT_TRUE(Active(m_Table->endPanel));
    m_Table->CloseEndPanel();
    EXPECT_FALSE(Active(m_Table->endPanel));
    EXPECT_TRUE(Active(m_Table->resultPanel));
}
}

namespace
{
// Damaged hint tables (cut short, bytes flipped, lines doubled): the guidance
// codes either load or fail with a script error, and the bubble shows what it
// can; nothing crashes.
TEST_F(TutorialTable, DamagedHintTablesNeverCrashTheGuidanceOrTheBubble)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string good = ShippedHints();
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    int failures = 0;
    for (int round = 0; round < 150; ++round)
    {
        std::string text = good;
        switch (round % 3)
        {
            case 0:
                text.resize(next() % text.size());
                break;
            case 1:
                for (int flips = 0; flips < 8; ++flips)
                    text[next() % text.size()] ^= static_cast<char>(1u << (next() % 8));
                break;
            default:
                text += text.substr(next() % text.size());
                break;
        }
        m_Hints->SetScriptText(core::string(text.c_str(), text.size()));
        try
        {
            Game::IntList* codes = TableController::LoadGuidanceCodes();
            EXPECT_EQ(codes->get_Count(), 65);
        }
        catch (const sr::ScriptException&)
        {
            ++failures; // a missing row or a code that is no number
        }
        m_Bubble->texts->Clear();
        m_Bubble->LoadTexts();
        EXPECT_LE(m_Bubble->texts->get_Count(), 65);
        for (int32_t n = 0; n < 70; ++n)
            m_Bubble->ShowStep(n);
        EXPECT_LE(m_Bubble->shownCount, 19);
    }
    EXPECT_GT(failures, 0);
}
}

namespace
{
// The world rectangle the camera shows in a window of this shape, as the
// scene's camera fitter sizes it.
struct WindowView
{
    float left, right, bottom, top;
    bool Holds(S::Vector3 p) const { return p.x >= left && p.x <= right && p.y >= bottom && p.y <= top; }
    bool Holds(const S::Bounds& b) const { return Holds(b.get_min()) && Holds(b.get_max()); }
};

class TutorialTableLayout : public TutorialTable
{
protected:
    WindowView WindowFor(int32_t width, int32_t height)
    {
        auto* fitter = S::Typed::FindObjectOfType<CameraFitter>();
        EXPECT_TRUE(S::Object::op_Implicit(fitter)) << "the camera has no fitter";
        if (!S::Object::op_Implicit(fitter))
            return {};
        auto* area = S::Typed::GetComponent<S::Renderer>(fitter->fitTarget);
        const float size = CameraFitter::OrthographicSizeFor(area->get_bounds().get_size().x, width, height);
        S::Vector3 c = fitter->get_transform()->get_position();
        if (CameraFitter::IsTallScreen(width, height))
            c.y += CameraFitter::kTallScreenLift;
        const float half = size * static_cast<float>(width) / static_cast<float>(height);
        return {c.x - half, c.x + half, c.y - size, c.y + size};
    }
    static S::Bounds BoundsOf(GameObject* go) { return S::Typed::GetComponent<S::Renderer>(go)->get_bounds(); }
    static std::string TextOf(GameObject* go) { return sr::ToUtf8(S::Typed::GetComponent<S::TextMesh>(go)->get_text()); }
    // A drawn picture: a renderer that is on, with a sprite and some opacity.
    static bool Drawn(GameObject* go)
    {
        auto* sprite = S::Typed::GetComponent<S::SpriteRenderer>(go);
        return S::Object::op_Implicit(sprite) && sprite->get_enabled() && S::Object::op_Implicit(sprite->get_sprite()) &&
               sprite->get_color().a > 0.5f && go->get_activeInHierarchy();
    }
    // The top of the player's hand, in world units.
    float HandTop()
    {
        float top = -1e9f;
        for (GameObject* view : *m_Table->p1CardViews)
            if (S::Object::op_Implicit(view))
                top = std::max(top, BoundsOf(view).get_max().y);
        return top;
    }
    // Plays the guided match through; `turn` looks at the table each time the player is to move.
    template<class Turn>
    void PlayGuidedMatch(Turn&& turn)
    {
        for (int moves = 0; moves < 80;)
        {
            ASSERT_TRUE(WaitForPlayer(600)) << "stuck at step " << m_Game->step;
            if (Active(m_Table->endPanel))
                return;
            if (Active(m_Table->introPanel) || Active(m_Table->stepPanelA) || Active(m_Table->stepPanelB))
            {
                ClosePanel(Active(m_Table->introPanel) ? m_Table->introPanel : Active(m_Table->stepPanelA) ? m_Table->stepPanelA : m_Table->stepPanelB);
                continue;
            }
            // The pointer's pulse and the crown's move settle first.
            m_Clock->Frames(30);
            turn();
            PlayGuidedMove();
            ++moves;
        }
    }
};
}

namespace
{
// The portrait window shows the whole table: both hands, both name plates with
// their score rings, names and scores equal to the match, the hero shields, the
// tokens-left counter and the menu button; texts draw with their font.
TEST_F(TutorialTableLayout, TheWindowShowsTheWholeTableAndItsTextsShowTheMatch)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(WaitForPlayer());
    ClosePanel(m_Table->introPanel);
    ASSERT_TRUE(WaitForPlayer());
    PlayGuidedMove();
    ASSERT_TRUE(WaitForPlayer());
    m_Clock->Frames(60);
    TableController* t = m_Table;
    for (const auto& [width, height] : {std::pair{450, 800}, std::pair{1080, 1920}, std::pair{1125, 2436}})
    {
        const WindowView view = WindowFor(width, height);
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        for (ObjectRow* row : {t->p1CardViews, t->p2CardViews, t->p1HeroViews, t->p2HeroViews})
            for (GameObject* go : *row)
                EXPECT_TRUE(view.Holds(BoundsOf(go))) << sr::ToUtf8(go->get_name());
        for (GameObject* go : {t->p1Panel, t->p2Panel})
            for (int32_t child : {1, 2})
            {
                GameObject* part = go->get_transform()->GetChild(child)->get_gameObject();
                EXPECT_TRUE(Drawn(part)) << sr::ToUtf8(part->get_name());
                EXPECT_TRUE(view.Holds(BoundsOf(part))) << sr::ToUtf8(part->get_name());
            }
        for (GameObject* go : {t->p1ScoreText, t->p2ScoreText, t->p1NameText, t->p2NameText, t->tokensLeftText})
            EXPECT_TRUE(view.Holds(go->get_transform()->get_position())) << sr::ToUtf8(go->get_name());
        // The counter says what it counts, as the match's does: its caption under it, clear of the hand.
        GameObject* caption = GameObject::Find(sr::Str("TokensLeftCaption"));
        ASSERT_NE(caption, nullptr) << "the tokens-left counter has no caption";
        EXPECT_EQ(TextOf(caption), "tokens left");
        const S::Bounds words = BoundsOf(caption), number = BoundsOf(t->tokensLeftText);
        EXPECT_TRUE(view.Holds(words));
        EXPECT_GT(words.get_size().x, 0.5f);
        EXPECT_LE(words.get_max().y, number.get_min().y + 0.05f);
        EXPECT_GE(words.get_min().y, HandTop());
        EXPECT_TRUE(words.get_min().x < number.get_center().x && number.get_center().x < words.get_max().x);
        GameObject* menuButton = GameObject::Find(sr::Str("MenuButton"));
        EXPECT_TRUE(Drawn(menuButton));
        EXPECT_TRUE(view.Holds(BoundsOf(menuButton)));
        // The board's grid lies under every cell (an empty cell shows it through), inside the window.
        GameObject* board = GameObject::Find(sr::Str("BoardPicture"));
        ASSERT_TRUE(Drawn(board)) << "the table draws no board";
        // Drawn before the cells, whose tokens lie on it.
        EXPECT_LT(S::Typed::GetComponent<S::SpriteRenderer>(board)->get_sortingOrder(),
                  S::Typed::GetComponent<S::SpriteRenderer>((*t->cellViews)(4, 4))->get_sortingOrder());
        const S::Bounds grid = BoundsOf(board);
        EXPECT_TRUE(view.Holds(grid));
        for (int32_t x : {0, 8})
            for (int32_t y : {0, 8})
            {
                const S::Vector3 cell = (*t->cellViews)(x, y)->get_transform()->get_position();
                EXPECT_TRUE(cell.x > grid.get_min().x && cell.x < grid.get_max().x && cell.y > grid.get_min().y && cell.y < grid.get_max().y)
                    << x << "," << y;
            }
    }
    // Each score sits in its plate's ring.
    for (auto [text, panel] : {std::pair{t->p1ScoreText, t->p1Panel}, std::pair{t->p2ScoreText, t->p2Panel}})
    {
        const S::Bounds ring = BoundsOf(panel->get_transform()->GetChild(2)->get_gameObject());
        const S::Vector3 at = text->get_transform()->get_position();
        EXPECT_NEAR(at.x, ring.get_center().x, 0.01f);
        EXPECT_NEAR(at.y, ring.get_center().y, 0.01f);
    }
    // The texts read the match, and draw with their font's material.
    Game::ScorePair* scores = Game::ScorePair::Compute(m_Game->board);
    EXPECT_GT(scores->scoreA + scores->scoreB, 0);
    EXPECT_EQ(TextOf(t->p1ScoreText), std::to_string(scores->scoreA));
    EXPECT_EQ(TextOf(t->p2ScoreText), std::to_string(scores->scoreB));
    EXPECT_EQ(TextOf(t->tokensLeftText), std::to_string(m_Game->tokensLeft));
    EXPECT_EQ(TextOf(t->p1NameText), "You");
    EXPECT_EQ(TextOf(t->p2NameText), "Coach");
    // Each text names its font and keeps its renderer a slot for the font's material, without which it draws nothing.
    for (GameObject* go : {t->p1ScoreText, t->p2ScoreText, t->p1NameText, t->p2NameText, t->tokensLeftText})
    {
        auto* native = static_cast<TextRenderingPrivate::TextMesh*>(Object::IDToPointer(InstanceIDOfManagedObject(S::Typed::GetComponent<S::TextMesh>(go))));
        ASSERT_NE(native, nullptr);
        EXPECT_NE(native->m_Font.GetInstanceID(), 0) << sr::ToUtf8(go->get_name());
        EXPECT_NE(native->GetFont(), nullptr) << sr::ToUtf8(go->get_name());
        EXPECT_EQ(native->GetGameObject().QueryComponent<MeshRenderer>()->GetMaterialCount(), 1) << sr::ToUtf8(go->get_name());
    }
    // The cells answer the touch's ray.
    EXPECT_TRUE(S::Object::op_Implicit(S::Typed::GetComponent<S::BoxCollider>((*t->cellViews)(4, 4))));
}

// At every step of the guided match the crown stands drawn on its cell inside
// the window, and where the step's guidance points, the hand is drawn under
// the card to play, inside the window.
TEST_F(TutorialTableLayout, TheCrownAndThePointingHandShowAtEveryStep)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const WindowView view = WindowFor(450, 800);
    int pointed = 0;
    ASSERT_NO_FATAL_FAILURE(PlayGuidedMatch([&] {
        SCOPED_TRACE("step " + std::to_string(m_Game->step));
        GameObject* crown = m_Table->crownView;
        EXPECT_TRUE(Drawn(crown));
        EXPECT_TRUE(view.Holds(BoundsOf(crown)));
        Game::BoardCoord* at = m_Game->board->crown->coord;
        const S::Vector3 cell = (*m_Table->cellViews)(at->x, at->y)->get_transform()->get_position();
        EXPECT_FLOAT_EQ(crown->get_transform()->get_position().x, cell.x);
        EXPECT_FLOAT_EQ(crown->get_transform()->get_position().y, cell.y);
        const int32_t step = m_Game->step;
        if (step == 5 || step == 29 || (*m_Table->guidanceCodes)[step + 1] != 0)
            return;
        GameObject* pointer = m_Table->pointer;
        GameObject* card = View(m_Game->GuidedSlot());
        EXPECT_TRUE(Drawn(pointer));
        EXPECT_GT(pointer->get_transform()->get_localScale().x, 0.5f);
        EXPECT_TRUE(view.Holds(BoundsOf(pointer)));
        EXPECT_FLOAT_EQ(pointer->get_transform()->get_position().x, card->get_transform()->get_position().x);
        EXPECT_LT(pointer->get_transform()->get_position().y, card->get_transform()->get_position().y);
        ++pointed;
    }));
    ASSERT_TRUE(Active(m_Table->endPanel));
    EXPECT_GT(pointed, 10);
}

// Each hint comes at the start of its own step and names that step's move:
// a draw at the steps where the player draws, a play at the others; the
// second touch that plays a card is told before the first card is played.
TEST_F(TutorialTableLayout, EveryHintComesAtItsStepAndNamesItsMove)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<std::string> english;
    for (HintEntry* entry : *m_Bubble->texts)
        english.push_back(sr::ToUtf8(entry->entryText));
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    int checked = 0;
    ASSERT_NO_FATAL_FAILURE(PlayGuidedMatch([&] {
        const int32_t step = m_Game->step;
        if (step == 5 || step == 29 || 2 * step + 1 > Presentation::kLastHintNumber)
            return;
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_FALSE(m_HintNumbers.empty());
        EXPECT_EQ(m_HintNumbers.back(), 2 * step + 1);
        const std::string text = lower(english[static_cast<size_t>(m_HintNumbers.back())]);
        const char* move = m_Game->IsFreeStep() ? "draw" : "play";
        EXPECT_NE(text.find(move), std::string::npos) << text;
        if (step == 0)
        {
            EXPECT_NE(text.find("again"), std::string::npos) << text;
        }
        // No hint asks to touch "the same card again" once that card is gone.
        EXPECT_EQ(text.find("same card again"), std::string::npos) << text;
        ++checked;
    }));
    EXPECT_GT(checked, 25);
}

// What each shipped hint says of its moment holds at the step it comes: the
// crown has left the player's token, the opponent has moved, a card is dimmed,
// tokens touch side by side, there is a slot to draw into, the card "just
// drawn" is the one the hand points at, the guided card lands on an
// opponent's token with a hero left.
TEST_F(TutorialTableLayout, EveryHintsClaimHoldsAtItsStep)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // The table as the player finds it when the hint comes.
    struct Moment
    {
        Game::GameModeF* game;
        int ownTokens, ownBefore, theirTokens, theirBefore;
        std::vector<int32_t> drawnSlots; // slots empty at the player's last move and filled now
    };
    auto owned = [](Game::Board* board, Game::PlayerHand* player, int32_t x, int32_t y) {
        return Game::OnBoard(x, y) && static_cast<int32_t>(board->GetCell(sr::New<Game::BoardCoord>(x, y))->owner) == static_cast<int32_t>(player->colour);
    };
    auto tokensOf = [&](Game::PlayerHand* player) {
        int n = 0;
        for (int32_t y = 0; y < Game::kBoardSize; ++y)
            for (int32_t x = 0; x < Game::kBoardSize; ++x)
                n += owned(m_Game->board, player, x, y) ? 1 : 0;
        return n;
    };
    auto emptySlot = [](const Moment& m) {
        for (Game::Card* card : *m.game->player1->cards)
            if (card == nullptr || card->state == Game::CardState::Hidden)
                return true;
        return false;
    };
    auto guidedCard = [](const Moment& m) { return (*m.game->player1->cards)[m.game->GuidedSlot()]; };
    auto justDrawn = [&](const Moment& m) {
        return std::find(m.drawnSlots.begin(), m.drawnSlots.end(), m.game->GuidedSlot()) != m.drawnSlots.end();
    };
    auto touchingGroup = [&](const Moment& m) {
        for (int32_t y = 0; y < Game::kBoardSize; ++y)
            for (int32_t x = 0; x < Game::kBoardSize; ++x)
                if (owned(m.game->board, m.game->player1, x, y) &&
                    (owned(m.game->board, m.game->player1, x + 1, y) || owned(m.game->board, m.game->player1, x, y + 1)))
                    return true;
        return false;
    };
    // A claim is checked wherever its words stand, so a text moved to another step takes its check along.
    struct Claim
    {
        std::vector<const char*> words;
        std::function<bool(const Moment&)> holds;
    };
    const std::vector<Claim> claims = {
        {{"left one of your tokens"}, [](const Moment& m) { return m.ownTokens == m.ownBefore + 1; }},
        {{"has moved"}, [](const Moment& m) { return m.theirTokens > m.theirBefore; }},
        {{"dimmed"},
         [](const Moment& m) {
             for (Game::Card* card : *m.game->player1->cards)
                 if (card != nullptr && card->state != Game::CardState::Hidden && !m.game->board->IsPlayable(m.game->player1, card))
                     return true;
             return false;
         }},
        {{"side by side"}, touchingGroup},
        {{"empty slot", "draw a", "draw one", "draw again"}, emptySlot},
        {{"just drawn", "your new card"}, justDrawn},
        {{"opponent's token"},
         [&](const Moment& m) {
             Game::BoardCell* target = m.game->board->CardTarget(guidedCard(m));
             return m.game->player1->heroes > 0 &&
                    static_cast<int32_t>(m.game->board->GetCell(target->coord)->owner) == static_cast<int32_t>(m.game->player2->colour);
         }},
    };
    std::vector<std::string> english;
    for (HintEntry* entry : *m_Bubble->texts)
    {
        std::string text = sr::ToUtf8(entry->entryText);
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        english.push_back(text);
    }
    std::vector<int> reached;
    Moment last{m_Game, 0, 0, 0, 0, {}};
    std::vector<int32_t> emptyAtLastMove;
    ASSERT_NO_FATAL_FAILURE(PlayGuidedMatch([&] {
        Moment now{m_Game, tokensOf(m_Game->player1), last.ownTokens, tokensOf(m_Game->player2), last.theirTokens, {}};
        for (int32_t slot : emptyAtLastMove)
            if (Game::Card* card = (*m_Game->player1->cards)[slot]; card != nullptr && card->state != Game::CardState::Hidden)
                now.drawnSlots.push_back(slot);
        if (!m_HintNumbers.empty() && m_HintNumbers.back() == 2 * m_Game->step + 1)
            for (size_t c = 0; c < claims.size(); ++c)
                for (const char* words : claims[c].words)
                    if (english[static_cast<size_t>(m_HintNumbers.back())].find(words) != std::string::npos)
                    {
                        EXPECT_TRUE(claims[c].holds(now)) << "hint " << m_HintNumbers.back() << " at step " << m_Game->step << " says \"" << words << "\"";
                        reached.push_back(static_cast<int>(c));
                    }
        emptyAtLastMove.clear();
        for (int32_t slot = 0; slot < m_Game->player1->cards->get_Length(); ++slot)
            if (Game::Card* card = (*m_Game->player1->cards)[slot]; card == nullptr || card->state == Game::CardState::Hidden)
                emptyAtLastMove.push_back(slot);
        last = now;
    }));
    for (size_t c = 0; c < claims.size(); ++c)
        EXPECT_NE(std::find(reached.begin(), reached.end(), static_cast<int>(c)), reached.end()) << "no hint says \"" << claims[c].words[0] << "\" at its step";
}

// No hint covers the play in a portrait window: at every step the bubble
// leaves the crown, the last two tokens laid, the cell the guided card
// reaches, the menu button, both name plates with their rings and scores and
// the player's hand in view, and lies inside the window.
TEST_F(TutorialTableLayout, NoHintCoversThePlay)
{
    PortraitScreen screen;
    ASSERT_NO_FATAL_FAILURE(Open());
    using Rect = std::pair<S::Vector2, S::Vector2>;
    auto viewOf = [](GameObject* go, std::vector<Rect>& into) {
        if (!S::Object::op_Implicit(go) || !go->get_activeInHierarchy())
            return;
        S::Camera* camera = S::Camera::get_main();
        for (S::Renderer* r : *S::Typed::GetComponentsInChildren<S::Renderer>(go))
        {
            const S::Vector3 a = camera->WorldToViewportPoint(r->get_bounds().get_min());
            const S::Vector3 b = camera->WorldToViewportPoint(r->get_bounds().get_max());
            into.push_back({S::Vector2{std::min(a.x, b.x), std::min(a.y, b.y)}, S::Vector2{std::max(a.x, b.x), std::max(a.y, b.y)}});
        }
    };
    // A cell's square on the screen, whatever its picture: tokens are drawn in it.
    auto cellOf = [](GameObject* cell, std::vector<Rect>& into) {
        S::Camera* camera = S::Camera::get_main();
        S::Transform* t = cell->get_transform();
        const S::Vector3 half = t->get_lossyScale() * 0.5f;
        const S::Vector3 a = camera->WorldToViewportPoint(t->get_position() - half);
        const S::Vector3 b = camera->WorldToViewportPoint(t->get_position() + half);
        into.push_back({S::Vector2{std::min(a.x, b.x), std::min(a.y, b.y)}, S::Vector2{std::max(a.x, b.x), std::max(a.y, b.y)}});
    };
    std::vector<int32_t> laid; // the crown's cells, one per move: each holds the token laid there
    size_t hintsSeen = 0;
    int checked = 0;
    ASSERT_NO_FATAL_FAILURE(PlayGuidedMatch([&] {
        const Game::BoardCoord* crown = m_Game->board->crown->coord;
        if (laid.empty() || laid.back() != crown->x + 9 * crown->y)
            laid.push_back(crown->x + 9 * crown->y);
        if (m_HintNumbers.size() == hintsSeen || !Active(m_Bubble->bubble->get_gameObject()))
            return;
        hintsSeen = m_HintNumbers.size();
        SCOPED_TRACE("step " + std::to_string(m_Game->step) + ", hint " + std::to_string(m_HintNumbers.back()));
        S::Vector2 low, high;
        m_Bubble->ViewportRect(S::Typed::GetComponent<S::RectTransform>(m_Bubble->bubble->GetChild(0))->get_anchoredPosition3D(), low, high);
        EXPECT_TRUE(low.x >= 0 && low.y >= 0 && high.x <= 1 && high.y <= 1) << "the bubble leaves the window";
        std::vector<Rect> play;
        viewOf(m_Table->crownView, play);
        for (int32_t cell : laid)
            if (m_Game->board->GetCell(sr::New<Game::BoardCoord>(cell % 9, cell / 9))->owner != Game::CellOwner::Empty)
                cellOf((*m_Table->cellViews)(cell % 9, cell / 9), play);
        if (!m_Game->IsFreeStep())
        {
            Game::BoardCell* target = m_Game->board->CardTarget(HandView::CardOf(View(m_Game->GuidedSlot())));
            cellOf((*m_Table->cellViews)(target->coord->x, target->coord->y), play);
        }
        viewOf(GameObject::Find(sr::Str("MenuButton")), play);
        for (GameObject* go : {m_Table->p1Panel, m_Table->p2Panel, m_Table->p1ScoreText, m_Table->p2ScoreText})
            viewOf(go, play);
        for (GameObject* view : *m_Table->p1CardViews)
            viewOf(view, play);
        for (GameObject* view : *m_Table->p2CardViews)
            viewOf(view, play);
        for (const Rect& r : play)
            EXPECT_FALSE(std::min(high.x, r.second.x) > std::max(low.x, r.first.x) && std::min(high.y, r.second.y) > std::max(low.y, r.first.y))
                << "the bubble (" << low.x << "," << low.y << ")-(" << high.x << "," << high.y << ") covers (" << r.first.x << "," << r.first.y
                << ")-(" << r.second.x << "," << r.second.y << ")";
        ++checked;
    }));
    EXPECT_GT(checked, 15);
}

// Every one of the bubble's places keeps the bubble inside the window and
// above the player's hand.
TEST_F(TutorialTableLayout, EveryBubblePlaceLiesInsideTheWindowAboveThePlayersHand)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    HintBubble* b = m_Bubble;
    // The canvas of a 9 : 16 window is its reference size, 1080 x 1920, centred on the bubble's root.
    const float halfWidth = 540, halfHeight = 960;
    const WindowView view = WindowFor(450, 800);
    const float handTop = (HandTop() - (view.bottom + view.top) / 2) / ((view.top - view.bottom) / 2) * halfHeight;
    S::Transform* frame = b->bubble->GetChild(0);
    auto* rect = S::Typed::GetComponent<S::RectTransform>(frame);
    const float scale = b->bubble->get_localScale().x;
    for (int32_t place = 0; place < Presentation::kBubblePlaces; ++place)
    {
        SCOPED_TRACE("place " + std::to_string(place));
        b->shownCount = place;
        b->ShowStep(1);
        const S::Vector3 at = rect->get_anchoredPosition3D();
        const S::Vector2 size = rect->get_sizeDelta();
        const S::Vector2 pivot = rect->get_pivot();
        const float left = scale * (at.x - pivot.x * size.x), right = scale * (at.x + (1 - pivot.x) * size.x);
        const float bottom = scale * (at.y - pivot.y * size.y), top = scale * (at.y + (1 - pivot.y) * size.y);
        EXPECT_GE(left, -halfWidth);
        EXPECT_LE(right, halfWidth);
        EXPECT_LE(top, halfHeight);
        EXPECT_GT(bottom, handTop);
    }
}

// Wherever the table would put a hint, the bubble leaves both hands in view:
// the coach's cards show what it may play next, the player's what it may play.
TEST_F(TutorialTableLayout, EveryBubblePlaceLeavesBothHandsInView)
{
    PortraitScreen screen;
    ASSERT_NO_FATAL_FAILURE(Open());
    // Headless no animator dresses the cards' faces: each takes a picture of a
    // card's size (the slot picture's 128 x 176 at 64 a unit).
    Sprite* face = Object::Produce<Sprite>();
    face->SetRect(Rectf(0, 0, 128, 176));
    face->SetPixelsToUnits(64);
    face->SetPivot(Vector2f(0.5f, 0.5f));
    using Rect = std::pair<S::Vector2, S::Vector2>;
    std::vector<Rect> hands;
    S::Camera* camera = S::Camera::get_main();
    for (ObjectRow* hand : {m_Table->p1CardViews, m_Table->p2CardViews})
        for (GameObject* view : *hand)
            S::Typed::GetComponent<S::SpriteRenderer>(view)->set_sprite(static_cast<S::Sprite*>(ManagedWrapperForObject(face)));
    m_Clock->Frames(60); // the dealt cards grow to their size
    for (ObjectRow* hand : {m_Table->p1CardViews, m_Table->p2CardViews})
        for (GameObject* view : *hand)
        {
            auto* renderer = S::Typed::GetComponent<S::SpriteRenderer>(view);
            const S::Vector3 a = camera->WorldToViewportPoint(renderer->get_bounds().get_min());
            const S::Vector3 b = camera->WorldToViewportPoint(renderer->get_bounds().get_max());
            hands.push_back({S::Vector2{std::min(a.x, b.x), std::min(a.y, b.y)}, S::Vector2{std::max(a.x, b.x), std::max(a.y, b.y)}});
        }
    ASSERT_EQ(hands.size(), 10u);
    HintBubble* b = m_Bubble;
    auto* frame = S::Typed::GetComponent<S::RectTransform>(b->bubble->GetChild(0));
    for (int32_t place = 0; place < Presentation::kBubblePlaces; ++place)
    {
        SCOPED_TRACE("place " + std::to_string(place));
        b->shownCount = place;
        b->ShowStep(1);
        S::Vector2 low, high;
        b->ViewportRect(frame->get_anchoredPosition3D(), low, high);
        for (const Rect& r : hands)
            EXPECT_FALSE(std::min(high.x, r.second.x) > std::max(low.x, r.first.x) && std::min(high.y, r.second.y) > std::max(low.y, r.first.y))
                << "the bubble (" << low.x << "," << low.y << ")-(" << high.x << "," << high.y << ") covers the card at (" << r.first.x << ","
                << r.first.y << ")-(" << r.second.x << "," << r.second.y << ")";
    }
    DestroyObjectHighLevel(face);
}

// The end panel reads: its title and text come from the hint table's closing
// line in the player's language, every text names its font, and its button
// carries a label.
TEST_F(TutorialTableLayout, TheEndPanelReadsAndItsButtonIsLabelled)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    m_Table->ShowEndPanel();
    m_Clock->Frame();
    S::Transform* body = m_Table->endPanel->get_transform()->GetChild(0);
    for (int32_t child : {0, 1})
    {
        auto* text = S::Typed::GetComponent<S::UI::Text>(body->GetChild(child));
        ASSERT_TRUE(S::Object::op_Implicit(text));
        EXPECT_TRUE(S::Object::op_Implicit(text->get_font()));
    }
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponent<S::UI::Text>(body->GetChild(0))->get_content()), "Tutorial complete");
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponent<S::UI::Text>(body->GetChild(1))->get_content()).rfind("You are ready", 0), 0u);
    S::Transform* button = body->GetChild(2);
    ASSERT_GT(button->get_childCount(), 0);
    auto* label = S::Typed::GetComponent<S::UI::Text>(button->GetChild(0));
    ASSERT_TRUE(S::Object::op_Implicit(label));
    EXPECT_TRUE(S::Object::op_Implicit(label->get_font()));
    EXPECT_EQ(sr::ToUtf8(label->get_content()), "OK");
}

// The way out: the pause menu the menu button opens offers to resume and to
// leave for the main menu, both labelled.
TEST_F(TutorialTableLayout, ThePauseMenuOffersToResumeAndToLeave)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(WaitForPlayer());
    ClosePanel(m_Table->introPanel);
    Tap(GameObject::Find(sr::Str("MenuButton")));
    m_Clock->Frame();
    auto* menu = S::Typed::GetComponent<GameMenuOverlay>(m_Table->pauseMenu);
    ASSERT_TRUE(S::Object::op_Implicit(menu));
    for (S::UI::Button* button : {menu->button1, menu->button3})
    {
        ASSERT_TRUE(S::Object::op_Implicit(button));
        EXPECT_TRUE(button->get_gameObject()->get_activeInHierarchy());
        auto* label = S::Typed::GetComponent<S::UI::Text>(button->get_transform()->GetChild(0));
        ASSERT_TRUE(S::Object::op_Implicit(label));
        EXPECT_FALSE(System::String::IsNullOrEmpty(label->get_content()));
    }
    EXPECT_EQ(sr::ToUtf8(S::Typed::GetComponent<S::UI::Text>(menu->button1->get_transform()->GetChild(0))->get_content()), "Resume");
    menu->button1->get_onClick()->Invoke();
    EXPECT_FALSE(Active(m_Table->pauseMenu));
    EXPECT_FALSE(TouchableSlots().empty());
}
}

namespace
{
// The guide's texts fit themselves to their boxes, and a line counts as fitting
// only where it breaks at a space or a line break: a sentence without them (a
// Japanese one) would be drawn at its least size in a box with room for more.
// Every panel text and hint, in every language, is drawn at the largest size its
// box takes.
TEST_F(TutorialTableLayout, TheGuideTextsAreDrawnAsLargeAsTheirBoxesLetThemInEveryLanguage)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::vector<std::string> languages = {"en", "fr", "de", "es", "ja"};
    std::vector<::TextAsset*> tables;
    // English is the boot table's.
    for (size_t i = 1; i < languages.size(); ++i)
    {
        const std::string& language = languages[i];
        tables.push_back(Hint(ReadFile(std::string(SEDGE_MATCH_DATA_DIR) + "/../Localization/" + language + ".json")));
        m_Match->Resources().AddResource(core::string(("Localization/" + language).c_str()), *tables.back());
    }
    auto* generator = sr::New<S::TextGenerator>();
    const auto check = [&](const std::string& what, S::UI::Text* text) {
        SCOPED_TRACE(what);
        bestfit_test::ExpectDrawnAsLargeAsItsBoxLets(generator, text);
    };
    const auto shown = [](const char* name) { return S::Typed::GetComponent<S::UI::Text>(GameObject::Find(sr::Str(name))); };
    auto* localization = S::Typed::GetComponent<LocalizationManager>(m_Localization);
    for (const std::string& language : languages)
    {
        m_Services.SetString(Game::kLanguageKey, language.c_str());
        localization->Load(sr::Str(language.c_str()));
        m_Table->introPanel->SetActive(false);
        m_Table->introPanel->SetActive(true);
        check(language + " IntroTitle", shown("IntroTitle"));
        check(language + " IntroText", shown("IntroText"));
        m_Table->introPanel->SetActive(false);
        for (GameObject* panel : {m_Table->stepPanelA, m_Table->stepPanelB})
        {
            panel->SetActive(true);
            check(language + " " + (panel == m_Table->stepPanelA ? "StepAText" : "StepBText"), shown(panel == m_Table->stepPanelA ? "StepAText" : "StepBText"));
            panel->SetActive(false);
        }
        m_Table->ShowEndPanel();
        check(language + " EndTitle", shown("EndTitle"));
        check(language + " EndText", shown("EndText"));
        m_Table->endPanel->SetActive(false);
        m_Bubble->texts->Clear();
        m_Bubble->LoadTexts();
        auto* bubbleText = S::Typed::GetComponent<S::UI::Text>(m_Bubble->bubble->GetChild(0)->GetChild(0));
        for (int32_t row = 1; row <= Presentation::kLastHintNumber; ++row)
            if (!System::String::IsNullOrEmpty(sr::Ref<HintEntry>((*m_Bubble->texts)[row])->entryText))
            {
                m_Bubble->ShowStep(row);
                check(language + " hint " + std::to_string(row), bubbleText);
            }
    }
    m_Match.reset();
    for (::TextAsset* table : tables)
        DestroyObjectHighLevel(table);
}
}
