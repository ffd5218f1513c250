// The match scenes in Data/Match: the data builder writes them, and read back
// through the loader every reference of the screens' controllers names the
// object the scene meant, and the pictures arrive as sprites.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Game/GameMode.h"
#include "Game/OnlineMode.h"
#include "Game/Presentation/Camera/CameraControl.h"
#include "Game/Presentation/Match/GameSoundPlayer.h"
#include "Game/Presentation/Match/OnlineTurnClock.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/Match/ResultPanels.h"
#include "Game/Presentation/Match/TurnIndicator.h"
#include "Game/Presentation/StageMap/StageMapController.h"
#include "Game/Screens/Tests/BestFitCheck.h"
#include "Game/Screens/Tests/ShippedTable.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Screens/EndPanels.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/OnlineScreens.h"
#include "Modules/UI/Canvas.h"
#include "Game/Screens/SceneComponents.h"
#include "Runtime/Transform/Transform.h"
#include "Modules/Physics/Public/Collider.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Screens/TapRelay.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"
#include "Runtime/Transform/RectTransform.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/Tests/ControllerBlobQueries.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/TextMesh.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

namespace
{
namespace S = SedgeEngine;

class MatchSceneData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        if (!s_Folder.empty())
            return;
        // Built once for every test of the suite.
        s_Folder = ScratchFolder();
        std::filesystem::create_directories(s_Folder + "/out");
        // The result panel's texts refer to the built-in font, which the builder writes first.
        GetPersistentManager().SetPathRemap("library/sedge default resources", (s_Folder + "/out/sedge default resources").c_str());
        DataBuilder builder;
        s_Built = builder.Build(SEDGE_MATCH_DATA_DIR, s_Folder + "/out");
        s_Error = builder.GetError();
        for (const auto& entry : std::filesystem::directory_iterator(s_Folder + "/out"))
            GetPersistentManager().CloseFile(entry.path().string().c_str(), true);
    }

    void TearDown() override
    {
        databuilder_test::DestroyLoaded(m_Loaded);
        // The sprites and textures the level's references loaded from the shared files.
        for (const std::string& file : m_Remapped)
            DestroyLoadedObjectsOfFile(file);
        // And the built-in font the texts loaded through the remapped name; its file
        // closes, so the next suite's remap reads its own copy.
        DestroyLoadedObjectsOfFile("library/sedge default resources");
        GetPersistentManager().CloseFile("library/sedge default resources", true);
        databuilder_test::CloseBuiltFiles(s_Folder + "/out", m_Remapped);
    }

    // As the player loads a scene: the scripts, then the whole level.
    void Load(int buildIndex)
    {
        ASSERT_TRUE(s_Built) << s_Error;
        ASSERT_TRUE(databuilder_test::LoadBuiltLevel(s_Folder + "/out", buildIndex, m_Loaded, m_Remapped));
    }

    // An online match against "Rival", its play scene loaded.
    Game::GameModeE* LoadOnlineMatch()
    {
        Game::OnlineMatchManager::Instance()->opponentName = sr::Str("Rival");
        Game::GameModeE* match = Game::GameModeE::Create();
        Game::MatchSession::GetInstance()->game = match;
        Load(1);
        return match;
    }

    GameObject* Find(const char* name)
    {
        return databuilder_test::FindLoaded(m_Loaded, name);
    }

    template<class T>
    T* Script(const char* object)
    {
        GameObject* go = Find(object);
        MonoBehaviour* behaviour = go != nullptr ? go->QueryComponent<MonoBehaviour>() : nullptr;
        return behaviour != nullptr ? reinterpret_cast<T*>(behaviour->GetScriptInstance()) : nullptr;
    }

    // The picture a sprite renderer of the loaded scene shows.
    Sprite* SpriteOf(const char* object)
    {
        GameObject* go = Find(object);
        SpriteRenderer* renderer = go != nullptr ? go->QueryComponent<SpriteRenderer>() : nullptr;
        return renderer != nullptr ? renderer->GetSprite() : nullptr;
    }

    // The screen's re-dress for player one of the second colour, with the
    // pictures it reloads by name in the resources store as the game holds them.
    void RedressForTheSecondColour(PlaySceneController* p, int times = 1)
    {
        ResourceManager* resources = Object::Produce<ResourceManager>();
        SetManagerInstance(kResourceManager, resources);
        const std::pair<const char*, const char*> pictures[] = {{Presentation::kBadgeOnePlate, "BadgeBPlate"},
            {Presentation::kBadgeTwoPlate, "BadgeAPlate"}, {Presentation::kBadgeOneFrame, "BadgeBFrame"},
            {Presentation::kBadgeTwoFrame, "BadgeAFrame"}, {Presentation::kBadgeOneIcon, "BadgeBIcon"}, {Presentation::kBadgeTwoIcon, "BadgeAIcon"}};
        for (const auto& [path, object] : pictures)
        {
            ASSERT_NE(SpriteOf(object), nullptr) << object;
            resources->AddResource(path, *SpriteOf(object));
        }
        Game::GameMode* mode = Game::GameModeC::Create(1);
        mode->player1->colour = Game::PlayerColour::ColourB;
        mode->player2->colour = Game::PlayerColour::ColourA;
        Game::MatchSession::GetInstance()->game = mode;
        // The screen re-dresses when it starts; the turn markers as the scene enables them.
        auto* turns = Script<TurnIndicator>("TurnIndicator");
        ASSERT_NE(turns, nullptr);
        for (int i = 0; i < times; ++i)
        {
            p->SetBadgeColours();
            turns->OnEnable();
            turns->OnDisable();
        }
        Game::MatchSession::Reset();
        SetManagerInstance(kResourceManager, nullptr);
        DestroyObjectHighLevel(resources);
    }

    // A canvas rectangle in the reference size's units from the screen centre:
    // the canvases scale the same reference, so their rectangles compare.
    struct Box
    {
        float x0, y0, x1, y1;
    };

    static Box BoxOf(GameObject* go)
    {
        auto* rect = dynamic_cast<UI::RectTransform*>(go->QueryComponent<Transform>());
        Transform* parent = rect != nullptr ? rect->GetParent() : nullptr;
        if (rect == nullptr || parent == nullptr)
            return Box {-540, -960, 540, 960};
        const Box p = BoxOf(&parent->GetGameObject());
        const Vector2f lo = rect->GetAnchorMin(), hi = rect->GetAnchorMax(), size = rect->GetSizeDelta(), pivot = rect->GetPivot();
        const Vector2f at = rect->GetAnchoredPosition();
        const float ax0 = p.x0 + lo.x * (p.x1 - p.x0), ax1 = p.x0 + hi.x * (p.x1 - p.x0);
        const float ay0 = p.y0 + lo.y * (p.y1 - p.y0), ay1 = p.y0 + hi.y * (p.y1 - p.y0);
        const float w = ax1 - ax0 + size.x, h = ay1 - ay0 + size.y;
        const float cx = ax0 + pivot.x * (ax1 - ax0) + at.x, cy = ay0 + pivot.y * (ay1 - ay0) + at.y;
        return Box {cx - pivot.x * w, cy - pivot.y * h, cx + (1 - pivot.x) * w, cy + (1 - pivot.y) * h};
    }

    // The object and every canvas object beneath it lie inside the box.
    static void ExpectEveryPartInside(GameObject* root, const Box& cover, const char* coverName)
    {
        std::vector<GameObject*> parts {root};
        for (size_t i = 0; i < parts.size(); ++i)
        {
            Transform& t = *parts[i]->QueryComponent<Transform>();
            for (int c = 0; c < t.GetChildrenCount(); ++c)
                parts.push_back(&t.GetChild(c).GetGameObject());
            if (dynamic_cast<UI::RectTransform*>(&t) == nullptr)
                continue; // a sound's holder draws nothing
            const Box b = BoxOf(parts[i]);
            EXPECT_TRUE(b.x0 >= cover.x0 && b.x1 <= cover.x1 && b.y0 >= cover.y0 && b.y1 <= cover.y1)
                << parts[i]->GetName() << " [" << b.x0 << ", " << b.y0 << " .. " << b.x1 << ", " << b.y1 << "] shows around " << coverName << " ["
                << cover.x0 << ", " << cover.y0 << " .. " << cover.x1 << ", " << cover.y1 << "]";
        }
    }

    // The game object behind a script-side reference.
    static std::string OwnerName(const void* wrapper)
    {
        Object* o = wrapper != nullptr ? Object::IDToPointer(InstanceIDOfManagedObject(reinterpret_cast<ScriptingObjectPtr>(const_cast<void*>(wrapper))))
                                       : nullptr;
        if (o == nullptr)
            return "none";
        if (o->Is<GameObject>())
            return o->GetName();
        return static_cast<Sedge::Component*>(o)->GetGameObject().GetName();
    }

    static inline std::string s_Folder;
    static inline std::string s_Error;
    static inline bool s_Built = false;
    std::vector<int32_t> m_Loaded;
    std::vector<std::string> m_Remapped;
};

TEST_F(MatchSceneData, TheStageMapsControllerFindsEveryObjectItNames)
{
    Load(0);
    auto* map = Script<StageMapController>("Map");
    ASSERT_NE(map, nullptr);
    const std::pair<const void*, const char*> references[] = {{map->infoPanel, "InfoPanel"}, {map->detailPanel, "DetailPanel"},
        {map->firstButton, "FirstButton"}, {map->secondButton, "SecondButton"}, {map->overlay, "Overlay"}, {map->cover, "Cover"},
        {map->coverGraphic, "CoverImage"}, {map->messageBox, "MessageBox"}, {map->titleText, "TitleText"},
        {map->detailText, "DetailText"}, {map->nodeLabel, "NodeLabel"}};
    for (const auto& [reference, name] : references)
        EXPECT_EQ(OwnerName(reference), name);
    // One anchor for each of the two special stages and each stage of the shipped level sheet, in stage order.
    std::ifstream sheet(std::string(SEDGE_MATCH_DATA_DIR) + "/../Game/Resources/Sheets/LevelSheet.txt");
    int32_t stages = -1; // the header row names the columns
    for (std::string line; std::getline(sheet, line);)
        if (!line.empty() && line[0] != ',')
            ++stages;
    ASSERT_GT(stages, 0);
    ASSERT_NE(map->nodeAnchors, nullptr);
    ASSERT_EQ(map->nodeAnchors->get_Length(), stages + 2);
    for (int32_t i = 0; i < stages + 2; ++i)
        EXPECT_EQ(OwnerName((*map->nodeAnchors)[i]), "Anchor" + std::to_string(i - 2));
    // The message box is the screens' own.
    EXPECT_NE(Script<MessageDialog>("MessageBox"), nullptr);
    // The info panel shows the board picture through a sprite of the drawn texture.
    GameObject* picture = Find("InfoPicture");
    ASSERT_NE(picture, nullptr);
    auto* renderer = picture->QueryComponent<SpriteRenderer>();
    ASSERT_NE(renderer, nullptr);
    Sprite* sprite = renderer->GetSprite();
    ASSERT_NE(sprite, nullptr);
    EXPECT_STREQ(sprite->GetName(), "BoardSprite");
    EXPECT_EQ(renderer->GetSortingOrder(), 7);
}

TEST_F(MatchSceneData, ThePlaySceneWiresTheBoardHandsPanelsAndSounds)
{
    Load(1);
    auto* p = Script<PlaySceneController>("PlayScene");
    ASSERT_NE(p, nullptr);
    const std::pair<const void*, const char*> references[] = {{p->scoreTextOne, "ScoreA"}, {p->scoreTextTwo, "ScoreB"},
        {p->scoreBarOne, "BarA"}, {p->scoreBarTwo, "BarB"}, {p->turnMarkOne, "MarkA"}, {p->turnMarkTwo, "MarkB"}, {p->boardRoot, "Board"},
        {p->turnFrameOne, "TurnFrameA"}, {p->turnFrameTwo, "TurnFrameB"}, {p->resultDimmer, "Dimmer"}, {p->heroBadgeOne, "HeroBadgeA"},
        {p->heroBadgeTwo, "HeroBadgeB"}, {p->badgeOne, "BadgeA"}, {p->badgeTwo, "BadgeB"}, {p->badgeSpotOne, "SpotA"},
        {p->badgeSpotTwo, "SpotB"}, {p->crown, "Crown"}, {p->menuPanel, "Menu"}, {p->stageResultPanel, "StageResult"},
        {p->pagesPanel, "Pages"}, {p->duelResultPanel, "DuelResult"}, {p->aiResultPanel, "AiResult"}, {p->onlineResultPanel, "OnlineResult"},
        {p->guidedResultPanel, "GuidedResult"}, {p->confirmPanel, "Confirm"}, {p->sparePanel, "Spare"}, {p->messageBox, "Message"},
        {p->disconnectPanel, "Disconnect"}, {p->timeoutPanel, "Timeout"}, {p->noticePanel, "Notice"}, {p->tokensLeftText, "TokensLeft"},
        {p->scoreFloatOne, "FloatA"}, {p->scoreFloatTwo, "FloatB"}, {p->heroCountOne, "HeroCountA"}, {p->heroCountTwo, "HeroCountB"},
        {p->nameTextOne, "NameA"}, {p->nameTextTwo, "NameB"}, {p->fadeRoot, "Fade"}, {p->fadeImage, "FadeImage"},
        {p->boardView, "Hands"}, {p->tokenView, "Tokens"}, {p->sound, "Sound"}};
    for (const auto& [reference, name] : references)
        EXPECT_EQ(OwnerName(reference), name);
    // Rows in order: five card anchors and four hero anchors a side, and the 81 cells from A1 to I9.
    const std::tuple<ObjectRow*, const char*, int32_t> rows[] = {{p->handAnchorOne, "HandAnchorA", 5}, {p->handAnchorTwo, "HandAnchorB", 5},
        {p->heroAnchorsOne, "HeroAnchorA", 4}, {p->heroAnchorsTwo, "HeroAnchorB", 4}};
    for (const auto& [row, prefix, length] : rows)
    {
        ASSERT_NE(row, nullptr) << prefix;
        ASSERT_EQ(row->get_Length(), length) << prefix;
        for (int32_t i = 0; i < length; ++i)
            EXPECT_EQ(OwnerName((*row)[i]), prefix + std::to_string(i));
    }
    ASSERT_NE(p->cellAnchors, nullptr);
    ASSERT_EQ(p->cellAnchors->get_Length(), 81);
    for (int32_t i = 0; i < 81; ++i)
        EXPECT_EQ(OwnerName((*p->cellAnchors)[i]), std::string("Cell") + char('A' + i / 9) + std::to_string(i % 9 + 1));
    // Every sound slot has its own source.
    auto* sound = Script<GameSoundPlayer>("Sound");
    ASSERT_NE(sound, nullptr);
    for (int32_t slot = 0; slot <= 16; ++slot)
        EXPECT_EQ(OwnerName(sound->Source(slot)), "Source" + std::to_string(slot));
    auto* indicator = Script<TurnIndicator>("TurnIndicator");
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(OwnerName(indicator->p1Marker), "TurnMarkerA");
    EXPECT_EQ(OwnerName(indicator->p2Marker), "TurnMarkerB");
    auto* clock = Script<OnlineTurnClock>("OnlineClock");
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(OwnerName(clock->sideOne), "TurnMarkerA");
    EXPECT_EQ(OwnerName(clock->textOne), "TurnClockA");
    EXPECT_EQ(OwnerName(clock->textTwo), "TurnClockB");
    // The drawn pictures arrive as sprites: the board under its root, the crown, the badges' icons.
    const std::pair<const char*, const char*> sprites[] = {{"BoardPicture", "BoardSprite"}, {"Crown", "CrownSprite"},
        {"BadgeAIcon", "IconASprite"}, {"BadgeBIcon", "IconBSprite"}, {"HeroBadgeB", "HeroRubySprite"}, {"TargetMarker", "MoveTargetSprite"}};
    for (const auto& [object, sprite] : sprites)
    {
        GameObject* go = Find(object);
        ASSERT_NE(go, nullptr) << object;
        SpriteRenderer* renderer = go->QueryComponent<SpriteRenderer>();
        ASSERT_NE(renderer, nullptr) << object;
        ASSERT_NE(renderer->GetSprite(), nullptr) << object;
        EXPECT_STREQ(renderer->GetSprite()->GetName(), sprite) << object;
        // Without a material a sprite draws with the error shader.
        EXPECT_NE(renderer->GetMaterialInstanceID(0), 0) << object;
    }
    // Every sound slot plays a clip: the landing sound's end hands the turn on.
    for (int32_t slot = 0; slot <= 16; ++slot)
    {
        GameObject* source = Find(("Source" + std::to_string(slot)).c_str());
        ASSERT_NE(source, nullptr) << slot;
        ASSERT_NE(source->QueryComponent<AudioSource>(), nullptr) << slot;
        EXPECT_NE(source->QueryComponent<AudioSource>()->GetAudioClip(), nullptr) << slot;
    }
    // Taps reach the cards and cells through the camera's pointer forwarder.
    GameObject* camera = Find("MainCamera");
    ASSERT_NE(camera, nullptr);
    bool forwarder = false;
    for (int i = 0; i < camera->GetComponentCount(); ++i)
        if (auto* b = dynamic_cast<MonoBehaviour*>(&camera->GetComponentAtIndex(i)))
            forwarder = forwarder || sr::As<Rooms::PointerEventForwarder>(reinterpret_cast<System::Object*>(b->GetScriptInstance())) != nullptr;
    EXPECT_TRUE(forwarder);
    // The computer match's result panel: its buttons, text and the three presentations.
    GameObject* panel = Find("AiResult");
    ASSERT_NE(panel, nullptr);
    ResultPanel* result = nullptr;
    for (int i = 0; i < panel->GetComponentCount() && result == nullptr; ++i)
        if (auto* b = dynamic_cast<MonoBehaviour*>(&panel->GetComponentAtIndex(i)))
            result = sr::As<ResultPanel>(reinterpret_cast<System::Object*>(b->GetScriptInstance()));
    ASSERT_NE(result, nullptr);
    const std::pair<const void*, const char*> panelReferences[] = {{result->replayButton, "AiResultReplay"},
        {result->menuButton, "AiResultMenu"}, {result->resultText, "AiResultText"}, {result->effectHolder, "AiResultEffect"},
        {result->drawEffect, "AiResultDraw"}};
    for (const auto& [reference, name] : panelReferences)
        EXPECT_EQ(OwnerName(reference), name);
}

Transform& TransformOf(GameObject* go)
{
    return *go->QueryComponent<Transform>();
}

// The first script of class T on a named object (a panel carries several).
template<class T>
T* ScriptOfClass(GameObject* go)
{
    for (int i = 0; go != nullptr && i < go->GetComponentCount(); ++i)
        if (auto* b = dynamic_cast<MonoBehaviour*>(&go->GetComponentAtIndex(i)))
            if (auto* found = sr::As<T>(reinterpret_cast<System::Object*>(b->GetScriptInstance())))
                return found;
    return nullptr;
}

TEST_F(MatchSceneData, TheStageTwoPlayerAndGuidedPanelsTheNoticeAndThePagesAreWired)
{
    Load(1);
    auto* stage = ScriptOfClass<StageResultScreen>(Find("StageResult"));
    auto* duel = ScriptOfClass<MatchResultPanel>(Find("DuelResult"));
    auto* guided = ScriptOfClass<ProgressResultPanel>(Find("GuidedResult"));
    auto* notice = ScriptOfClass<MatchNotice>(Find("Notice"));
    auto* pages = ScriptOfClass<InstructionsPager>(Find("Pages"));
    auto* timeout = ScriptOfClass<TimeoutPanel>(Find("Timeout"));
    auto* message = ScriptOfClass<MessageDialog>(Find("Message"));
    auto* disconnect = ScriptOfClass<DisconnectPanel>(Find("Disconnect"));
    ASSERT_TRUE(stage != nullptr && duel != nullptr && guided != nullptr && notice != nullptr && pages != nullptr && timeout != nullptr &&
                message != nullptr && disconnect != nullptr);
    // The controller still finds its notice panel on the worded notice.
    EXPECT_NE(ScriptOfClass<NoticePanel>(Find("Notice")), nullptr);
    const std::pair<const void*, const char*> references[] = {{stage->nextButton, "StageResultNext"},
        {stage->retryButton, "StageResultRetry"}, {stage->menuButton, "StageResultMenu"}, {stage->winLoseObject, "StageResultEffect"},
        {stage->drawObject, "StageResultDraw"}, {duel->button1, "DuelResultReplay"}, {duel->button2, "DuelResultMenu"},
        {duel->decoration, "DuelResultBanner"}, {duel->resultText, "DuelResultText"}, {duel->winPresentation, "DuelResultWin"},
        {duel->losePresentation, "DuelResultLose"}, {duel->drawPresentation, "DuelResultDraw"}, {guided->listButton, "GuidedResultList"},
        {guided->menuButton, "GuidedResultMenu"}, {guided->winObject, "GuidedResultWon"}, {guided->loseObject, "GuidedResultLost"},
        {guided->lowerObject, "GuidedResultLower"}, {guided->winEffectHolder, "GuidedResultWinEffect"},
        {guided->loseEffectHolder, "GuidedResultLoseEffect"}, {notice->closeButton, "NoticeClose"}, {notice->noticeText, "NoticeText"},
        {pages->nextButton, "PagesNext"}, {timeout->messageText, "TimeoutText"}, {timeout->closeButton, "TimeoutClose"},
        {message->messageText, "MessageText"}, {message->button, "MessageButton"}, {disconnect->messageText, "DisconnectText"},
        {disconnect->closeButton, "DisconnectClose"}};
    for (const auto& [reference, name] : references)
        EXPECT_EQ(OwnerName(reference), name);
    // The stage screen finds its result text by name under its first child.
    GameObject* frame = Find("StageResultFrame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(&TransformOf(frame), &TransformOf(Find("StageResult")).GetChild(0));
    EXPECT_EQ(&TransformOf(Find(Presentation::kResultTextName)).GetParent()->GetGameObject(), frame);
    // Each presentation the panels start is there to start.
    for (const char* effect : {"StageResultEffect", "DuelResultWin", "DuelResultLose", "GuidedResultWinEffect", "GuidedResultLoseEffect"})
        EXPECT_NE(ScriptOfClass<WinLoseResultPanel>(Find(effect)), nullptr) << effect;
    for (const char* effect : {"StageResultDraw", "DuelResultDraw"})
        EXPECT_NE(ScriptOfClass<DrawResultPanel>(Find(effect)), nullptr) << effect;
    // The guided pages are the first child's first three children.
    Transform& body = TransformOf(Find("Pages")).GetChild(0);
    ASSERT_GE(body.GetChildrenCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(body.GetChild(i).GetGameObject().GetName(), "PagesPage" + std::to_string(i));
}

// The online result's answers are there to answer: the rematch request's
// waiting popup and the opponent-gone message on a dialog over the result,
// and the prompt of a request received, readied only at the match's end (its
// opening-state handler would otherwise take the match's own opening state),
// drawn over the result with its opponent's line and its two buttons.
TEST_F(MatchSceneData, TheOnlineResultsRematchAnswersAreWired)
{
    Load(1);
    auto* result = ScriptOfClass<OnlineResultScreen>(Find("OnlineResult"));
    auto* p = Script<PlaySceneController>("PlayScene");
    ASSERT_TRUE(result != nullptr && p != nullptr);
    const auto order = [&](const char* name) { return Find(name)->QueryComponent<UI::Canvas>()->GetSortingOrder(); };
    for (const void* holder : {static_cast<const void*>(result->popupHolder), static_cast<const void*>(result->messageHolder)})
    {
        ASSERT_NE(OwnerName(holder), "none");
        GameObject* dialog = Find(OwnerName(holder).c_str());
        EXPECT_NE(ScriptOfClass<MessageDialog>(dialog), nullptr) << OwnerName(holder);
        EXPECT_GT(order(OwnerName(holder).c_str()), order("OnlineResult")) << OwnerName(holder);
    }
    ASSERT_EQ(OwnerName(p->rematchPrompt), "RematchPrompt");
    auto* prompt = ScriptOfClass<RematchPrompt>(Find("RematchPrompt"));
    ASSERT_NE(prompt, nullptr);
    const std::pair<const void*, const char*> references[] = {{prompt->panel, "RematchPromptPanel"},
        {prompt->opponentText, "RematchPromptText"}, {prompt->acceptButton, "RematchPromptAccept"}, {prompt->leaveButton, "RematchPromptLeave"}};
    for (const auto& [reference, name] : references)
        EXPECT_EQ(OwnerName(reference), name);
    EXPECT_FALSE(Find("RematchPrompt")->IsActive());
    EXPECT_GT(order("RematchPrompt"), order("OnlineResult"));
    EXPECT_GE(order("RematchPrompt"), order(OwnerName(result->popupHolder).c_str())) << "over the own request's popup";
    // The panel's second child is the part that slides out.
    ASSERT_GE(TransformOf(Find("RematchPromptPanel")).GetChildrenCount(), 2);
    EXPECT_EQ(std::string(TransformOf(Find("RematchPromptPanel")).GetChild(1).GetGameObject().GetName()), "RematchPromptBody");
}

// The opponent's request shows the prompt's panel once the match has ended
// here, its withdrawal hides it; a request heard before the end shows it as the
// end readies the prompt (after the prompt's start, which hides the panel).
TEST_F(MatchSceneData, TheOpponentsRematchRequestShowsThePromptFromTheMatchsEnd)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> before, after;
        bool shown;
    };
    const Case cases[] = {
        {"asked after the end", {}, {Game::kDataRematchRequest}, true},
        {"asked, then withdrawn", {}, {Game::kDataRematchRequest, Game::kDataRematchWithdrawn}, false},
        {"withdrawn, asked again", {}, {Game::kDataRematchRequest, Game::kDataRematchWithdrawn, Game::kDataRematchRequest}, true},
        {"asked before the end", {Game::kDataRematchRequest}, {}, true},
        {"asked and withdrawn before the end", {Game::kDataRematchRequest, Game::kDataRematchWithdrawn}, {}, false},
        {"other answers", {}, {Game::kDataRematchAccepted, Game::kDataOpponentLeft}, false},
    };
    Load(1);
    auto* p = Script<PlaySceneController>("PlayScene");
    ASSERT_NE(p, nullptr);
    const auto wrapped = [](GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); };
    GameObject* panel = Find("RematchPromptPanel");
    ASSERT_TRUE(panel != nullptr && Find("RematchPrompt") != nullptr);
    for (const Case& c : cases)
    {
        // A fresh screen: the prompt put away, as the scene holds it.
        wrapped(Find("RematchPrompt"))->SetActive(false);
        p->rematchArmed = p->rematchRequested = false;
        // As the prompt's start leaves its panel.
        wrapped(panel)->SetActive(false);
        for (int32_t type : c.before)
            p->OnRematchData(type);
        EXPECT_FALSE(Find("RematchPrompt")->IsActive()) << c.what << ": nothing during the match";
        p->ArmRematchPrompt();
        EXPECT_TRUE(Find("RematchPrompt")->IsActive()) << c.what;
        p->ShowRematchPrompt(); // the delayed call the end makes
        for (int32_t type : c.after)
            p->OnRematchData(type);
        EXPECT_EQ(panel->IsActive(), c.shown) << c.what;
    }
}

// The opponent who leaves after the result (to the lobby) is named on the result
// over whatever rematch stood open, and the rematch goes dead: the own request's
// popup, the opponent's prompt and the rematch button have nobody to play.
TEST_F(MatchSceneData, TheOpponentLeavingAfterTheResultIsToldAndEndsTheRematch)
{
    struct Case
    {
        const char* what;
        bool ownRequest, theirRequest;
    };
    const Case cases[] = {{"nothing asked", false, false}, {"this side asked", true, false}, {"the opponent asked", false, true},
        {"both asked", true, true}};
    Game::GameModeE* match = LoadOnlineMatch();
    auto* p = Script<PlaySceneController>("PlayScene");
    auto* result = ScriptOfClass<OnlineResultScreen>(Find("OnlineResult"));
    ASSERT_TRUE(p != nullptr && result != nullptr);
    auto* message = ScriptOfClass<MessageDialog>(Find(OwnerName(result->messageHolder).c_str()));
    GameObject* promptPanel = Find("RematchPromptPanel");
    ASSERT_TRUE(message != nullptr && promptPanel != nullptr);
    const std::string gone = sr::ToUtf8(LocalizationManager::Get(sr::Str("result_opponent_gone"))) + "Rival";
    // The screen hears the online layer while it is enabled.
    p->OnEnable();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The board ended; the result stands with its rematch button live.
        p->resultRecorded = p->rematchArmed = p->rematchRequested = false;
        result->opponentGone = result->opponentLeft = false;
        result->rematchButton->set_acceptsInput(true);
        message->HideImmediate();
        p->ShowResult();
        result->Start();
        ASSERT_TRUE(result->rematchButton->get_gameObject()->get_activeSelf());
        if (c.ownRequest)
            result->RequestRematch();
        if (c.theirRequest)
        {
            p->OnRematchData(Game::kDataRematchRequest);
            p->ShowRematchPrompt();
            ASSERT_TRUE(promptPanel->IsActive());
        }
        // As the online layer tells of the opponent's leave.
        Game::OnlineMatchEvents::OnOpponentLeftMatch.Raise();
        EXPECT_TRUE(result->opponentGone);
        EXPECT_TRUE(message->get_gameObject()->get_activeSelf());
        EXPECT_EQ(sr::ToUtf8(message->message), gone);
        EXPECT_FALSE(result->rematchButton->get_acceptsInput());
        EXPECT_FALSE(promptPanel->IsActive());
        // The prompt's delayed showing, if one was on its way, shows nothing now.
        p->ShowRematchPrompt();
        EXPECT_FALSE(promptPanel->IsActive());
    }
    p->OnDisable();
    match->Unsubscribe();
    Game::MatchSession::Reset();
}

// A match the turn clock decided ends as one the board ended: the opponent's
// rematch request shows the prompt (both players are still there). One decided
// because a player never came back offers no rematch.
TEST_F(MatchSceneData, AMatchDecidedByItsTurnClockTakesTheOpponentsRematchRequest)
{
    struct Case
    {
        const char* what;
        int32_t reason; // -1: the board ended
        bool localWins, open;
    };
    const Case cases[] = {{"the board ended", -1, true, true}, {"the opponent's turn ran out", 0, true, true},
        {"this side's turn ran out, told back", 0, false, true}, {"the opponent did not come back", 1, true, false},
        {"this side did not come back", 1, false, false}};
    Game::GameModeE* match = LoadOnlineMatch();
    auto* p = Script<PlaySceneController>("PlayScene");
    auto* result = ScriptOfClass<OnlineResultScreen>(Find("OnlineResult"));
    ASSERT_TRUE(p != nullptr && result != nullptr);
    const auto wrapped = [](GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); };
    GameObject* promptPanel = Find("RematchPromptPanel");
    ASSERT_TRUE(promptPanel != nullptr && Find("RematchPrompt") != nullptr);
    // Cells as the board's build leaves them: a decided match locks them.
    for (int32_t x = 0; x < 9; ++x)
        for (int32_t y = 0; y < 9; ++y)
            (*p->cells)(x, y) = sr::New<S::GameObject>(sr::Str("Cell"));
    const Game::PlayerColour local = sr::Ref<Game::PlayerHand>(match->player1)->colour;
    const Game::PlayerColour other = local == Game::PlayerColour::ColourA ? Game::PlayerColour::ColourB : Game::PlayerColour::ColourA;
    p->OnEnable();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh end: the prompt put away and the result's buttons as the scene holds them.
        p->resultRecorded = p->rematchArmed = p->rematchRequested = p->timeOutHandled = false;
        wrapped(Find("RematchPrompt"))->SetActive(false);
        wrapped(promptPanel)->SetActive(false);
        result->rematchButton->get_gameObject()->SetActive(true);
        result->resultReady = result->resultShown = false;
        if (c.reason < 0)
            p->ShowResult();
        else
        {
            // As the model tells of the decision; the player closes the time-out panel.
            Game::GameEvents::MatchDecided.Raise(c.reason, c.localWins ? local : other, true);
            ASSERT_TRUE(p->timeoutPanel->get_gameObject()->get_activeSelf());
            p->timeoutPanel->Close();
            ASSERT_TRUE(result->resultShown);
            EXPECT_EQ(result->playerOneWon, c.localWins);
        }
        EXPECT_EQ(result->rematchButton->get_gameObject()->get_activeSelf(), c.open);
        // The opponent asks after the end.
        p->OnRematchData(Game::kDataRematchRequest);
        EXPECT_EQ(Find("RematchPrompt")->IsActive() && promptPanel->IsActive(), c.open);
    }
    p->OnDisable();
    match->Unsubscribe();
    Game::MatchSession::Reset();
}

// A match decided by a turn clock shows the same on both devices: the side
// whose time ran out at 0 (the device that counted it showed 1 last, the other
// a tick behind), and the time-out panel saying whose time it was from this
// device's side.
TEST_F(MatchSceneData, ATurnThatRanOutShowsItsClockAtZeroAndSaysWhoseOnBothDevices)
{
    struct Case
    {
        const char* what;
        bool localClock; // this device's clock counted the local player's turn out
        bool localWins;
        const char* text;
    };
    const Case cases[] = {{"this player's clock ran out here", true, false, "online_time_up_own"},
        {"the opponent's device told of its time-out", false, true, "online_time_up_opponent"},
        {"this player's time-out told back", false, false, "online_time_up_own"}};
    Game::GameModeE* match = LoadOnlineMatch();
    auto* p = Script<PlaySceneController>("PlayScene");
    auto* clock = Script<OnlineTurnClock>("OnlineClock");
    ASSERT_TRUE(p != nullptr && clock != nullptr);
    for (int32_t x = 0; x < 9; ++x)
        for (int32_t y = 0; y < 9; ++y)
            (*p->cells)(x, y) = sr::New<S::GameObject>(sr::Str("Cell"));
    const Game::PlayerColour local = sr::Ref<Game::PlayerHand>(match->player1)->colour;
    const Game::PlayerColour other = local == Game::PlayerColour::ColourA ? Game::PlayerColour::ColourB : Game::PlayerColour::ColourA;
    const auto text = [](S::TextMesh* mesh) { return mesh->get_text() != nullptr ? sr::ToUtf8(mesh->get_text()) : std::string(); };
    p->OnEnable();
    clock->OnEnable();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        p->timeOutHandled = false;
        clock->ResetClocks();
        clock->ResumeClock();
        const bool localLoses = !c.localWins;
        match->current = localLoses ? match->player1 : match->player2;
        // The count of the turn that runs out: 1 here; the other device is a tick behind at 2.
        (localLoses ? clock->secondsOne : clock->secondsTwo) = c.localClock ? 1.0f : 2.0f;
        clock->Tick();
        if (!c.localClock)
            Game::GameEvents::MatchDecided.Raise(0, c.localWins ? local : other, true);
        ASSERT_TRUE(p->timeoutPanel->get_gameObject()->get_activeSelf());
        EXPECT_EQ(text(localLoses ? clock->textOne : clock->textTwo), "0");
        EXPECT_EQ(text(localLoses ? clock->textTwo : clock->textOne), "");
        EXPECT_TRUE(Find(localLoses ? "TurnMarkerAPart4" : "TurnMarkerBPart4")->IsActive());
        // Paused from there: the 0 stays.
        clock->Tick();
        EXPECT_EQ(text(localLoses ? clock->textOne : clock->textTwo), "0");
        EXPECT_EQ(sr::ToUtf8(p->timeoutPanel->messageText->get_content()), c.text);
        p->timeoutPanel->Hide();
    }
    clock->OnDisable();
    p->OnDisable();
    match->Unsubscribe();
    Game::MatchSession::Reset();
}

// An online match's menu offers what such a match can do: go on, or leave it
// (in the place of the restart, under a body closed up to it); the other
// matches keep their restart and their save and leave where they stand.
TEST_F(MatchSceneData, AnOnlineMatchsMenuResumesOrLeavesIt)
{
    struct Case
    {
        const char* what;
        Game::GameMode* (*make)();
        bool online;
    };
    // The online match last: the menu changes itself for it.
    const Case cases[] = {{"computer", []() -> Game::GameMode* { return Game::GameModeC::Create(1); }, false},
        {"two players", []() -> Game::GameMode* { return Game::GameModeD::Create(); }, false},
        {"stage", []() -> Game::GameMode* { return Game::GameModeB::Create(1); }, false},
        {"online", []() -> Game::GameMode* { return Game::GameModeE::Create(); }, true}};
    Load(1);
    auto* overlay = ScriptOfClass<GameMenuOverlay>(Find("Menu"));
    ASSERT_NE(overlay, nullptr);
    const auto shown = [](S::UI::Button* b) { return b->get_gameObject()->get_activeSelf(); };
    const auto y = [](S::UI::Button* b) { return S::Typed::GetComponent<S::RectTransform>(b)->get_anchoredPosition().y; };
    auto* body = sr::As<S::RectTransform>(overlay->button1->get_transform()->get_parent());
    ASSERT_NE(body, nullptr);
    const float restartY = y(overlay->button2), quitY = y(overlay->button3), height = body->get_sizeDelta().y;
    LocalizationManager::Set(sr::Str("result_menu"), sr::Str("Menu"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Game::GameMode* mode = c.make();
        Game::MatchSession::GetInstance()->game = mode;
        // The menu's first showing.
        overlay->Start();
        EXPECT_TRUE(shown(overlay->button1));
        EXPECT_TRUE(shown(overlay->button3));
        EXPECT_EQ(shown(overlay->button2), !c.online) << "restart";
        EXPECT_EQ(shown(overlay->button4), !c.online) << "save and leave";
        EXPECT_EQ(y(overlay->button3), c.online ? restartY : quitY);
        EXPECT_EQ(body->get_sizeDelta().y, c.online ? height - (restartY - quitY) : height);
        // The leave stays inside the body.
        const float bottom = y(overlay->button3) - S::Typed::GetComponent<S::RectTransform>(overlay->button3)->get_sizeDelta().y / 2;
        EXPECT_GT(bottom, -body->get_sizeDelta().y);
        // An online match's clock runs on behind the menu: it is no pause.
        auto* title = ScriptOfClass<S::UI::Text>(Find("MenuTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(sr::ToUtf8(title->get_content()), c.online ? "Menu" : "Paused");
        if (auto* online = sr::As<Game::GameModeE>(mode))
            online->Unsubscribe();
    }
    LocalizationManager::Clear();
    Game::MatchSession::Reset();
}

// A person starts a stage by tapping its node, then the start control over its
// information panel; the map's camera forwards the taps.
// The online clock's count of a long turn (below 91 seconds) appears in the
// number holder of the side's turn marker, which the turn indicator grows, and
// leaves the hero counts showing the match's heroes (none for four).
TEST_F(MatchSceneData, TheOnlineTurnClockCountsInItsMarkersNotInTheHeroCounts)
{
    Load(1);
    auto* p = Script<PlaySceneController>("PlayScene");
    auto* clock = Script<OnlineTurnClock>("OnlineClock");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(clock, nullptr);
    Game::GameModeE* match = Game::GameModeE::Create();
    Game::MatchSession::GetInstance()->game = match;
    auto text = [](SedgeEngine::TextMesh* mesh) { return mesh != nullptr && mesh->get_text() != nullptr ? sr::ToUtf8(mesh->get_text()) : std::string("none"); };
    for (bool first : {true, false})
    {
        match->current = first ? match->player1 : match->player2;
        (first ? clock->secondsOne : clock->secondsTwo) = 77.0f;
        clock->Tick();
        SedgeEngine::TextMesh* count = first ? clock->textOne : clock->textTwo;
        EXPECT_EQ(text(count), "77") << first;
        GameObject* holder = Find(first ? "TurnMarkerAPart4" : "TurnMarkerBPart4");
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(TransformOf(Find(OwnerName(count).c_str())).GetParent(), &TransformOf(holder)) << first;
    }
    EXPECT_EQ(text(p->heroCountOne), "");
    EXPECT_EQ(text(p->heroCountTwo), "");
    Game::MatchSession::Reset();
}

// The turn clock's count reads beside the score it stands by: its line at least
// three quarters of the score's, between the score ring and the first hero
// token (a shield 52 of 64 columns wide, tilted up to 10 degrees).
TEST_F(MatchSceneData, TheOnlineTurnClockReadsBetweenTheScoreRingAndTheHeroTokens)
{
    Load(1);
    auto* clock = Script<OnlineTurnClock>("OnlineClock");
    ASSERT_NE(clock, nullptr);
    Game::GameModeE* match = Game::GameModeE::Create();
    Game::MatchSession::GetInstance()->game = match;
    const auto wrapped = [](GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); };
    // Headless the default font, the built-in Arial the counter's caption names, is not loaded by itself.
    TextRendering::SetDefaultFontOverride(Find("TokensLeftCaption")->QueryComponent<TextRenderingPrivate::TextMesh>()->GetFont());
    S::Typed::GetComponent<S::TextMesh>(wrapped(Find("ScoreA")))->set_text(sr::Str("90"));
    const AABB score = Find("ScoreA")->QueryComponent<Renderer>()->GetWorldAABB();
    const float shieldHalf = 0.5f * (26.0f / 64.0f * 2.0f * std::cos(10.0f * kDeg2Rad) + 54.0f / 64.0f * std::sin(10.0f * kDeg2Rad));
    for (const char* side : {"A", "B"})
    {
        SCOPED_TRACE(side);
        const bool one = side[0] == 'A';
        match->current = one ? match->player1 : match->player2;
        (one ? clock->secondsOne : clock->secondsTwo) = 90.0f;
        clock->Tick();
        const AABB count = Find((std::string("TurnClock") + side).c_str())->QueryComponent<Renderer>()->GetWorldAABB();
        EXPECT_GE(2.0f * count.GetExtent().y, 0.75f * 2.0f * score.GetExtent().y);
        const Vector3f ring = TransformOf(Find((std::string("Mark") + side).c_str())).GetPosition();
        const Vector3f hero = TransformOf(Find((std::string("HeroAnchor") + side + "0").c_str())).GetPosition();
        // The ring and the first token lie on either side of the count, which side depends on the player.
        const float ringEdge = ring.x + (hero.x > ring.x ? 0.625f : -0.625f);
        const float heroEdge = hero.x + (hero.x > ring.x ? -shieldHalf : shieldHalf);
        EXPECT_GE(count.GetMin().x, std::min(ringEdge, heroEdge));
        EXPECT_LE(count.GetMax().x, std::max(ringEdge, heroEdge));
    }
    TextRendering::SetDefaultFontOverride(nullptr);
    Game::MatchSession::Reset();
}

TEST_F(MatchSceneData, TheStageMapsPanelsCarryTheirTappableControls)
{
    Load(0);
    EXPECT_NE(ScriptOfClass<Rooms::PointerEventForwarder>(Find("MainCamera")), nullptr);
    const std::tuple<const char*, const char*, TouchKindCode> controls[] = {{"InfoStart", "InfoPanel", TouchKindCode::StartControl},
        {"DetailInfo", "DetailPanel", TouchKindCode::InfoControl}};
    for (const auto& [name, panel, kind] : controls)
    {
        GameObject* control = Find(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(TransformOf(control).GetParent()->GetGameObject().GetName(), std::string(panel)) << name;
        EXPECT_NE(control->QueryComponent<Collider>(), nullptr) << name;
        EXPECT_NE(ScriptOfClass<TapRelay>(control), nullptr) << name;
        auto* touch = ScriptOfClass<TouchKind>(control);
        ASSERT_NE(touch, nullptr) << name;
        EXPECT_EQ(touch->kind, kind) << name;
    }
    // Away from the node the panel stands over, so a tap on it is not the node's.
    EXPECT_GT(TransformOf(Find("InfoStart")).GetLocalPosition().y, 1.0f);
    // The map's two buttons say what they do, and the overlay a finished campaign
    // shows says so, in the player's language.
    for (const auto& [label, key] : {std::pair{"FirstButtonLabel", "result_menu"}, std::pair{"SecondButtonLabel", "menu_play"},
             std::pair{"OverlayText", "stage_last_next"}})
    {
        GameObject* object = Find(label);
        ASSERT_NE(object, nullptr) << label;
        auto* localized = ScriptOfClass<LocalizedLabel>(object);
        ASSERT_NE(localized, nullptr) << label;
        EXPECT_EQ(sr::ToUtf8(localized->key), key);
        EXPECT_NE(ScriptOfClass<SedgeEngine::UI::Text>(object), nullptr) << label;
    }
    EXPECT_EQ(TransformOf(Find("OverlayText")).GetParent()->GetGameObject().GetName(), std::string("Overlay"));
    // The map has its music, playing from the start, muted until the map lets the music option decide.
    ASSERT_NE(Find("MapMusic"), nullptr);
    auto* music = Find("MapMusic")->QueryComponent<AudioSource>();
    ASSERT_NE(music, nullptr);
    EXPECT_NE(music->GetAudioClip(), nullptr);
    EXPECT_TRUE(music->m_Loop);
    EXPECT_TRUE(music->m_PlayOnAwake);
    EXPECT_TRUE(music->m_Mute);
}

// The detail panel's information control is drawn: a button picture as large
// as its tap box, with the localised word "Rules" on it, neither stretched by the
// box's scale; it stands at its own height under the detail line. Its message
// box starts hidden and has the stage's title line, its text and an OK button.
TEST_F(MatchSceneData, TheStageMapsInformationControlIsDrawnAndItsBoxHasTitleTextAndOk)
{
    Load(0);
    GameObject* control = Find("DetailInfo");
    ASSERT_NE(control, nullptr);
    const Vector3f box = TransformOf(control).GetLocalScale();
    EXPECT_LT(TransformOf(control).GetLocalPosition().y, TransformOf(Find("DetailTitle")).GetLocalPosition().y - 0.5f);
    GameObject* picture = Find("DetailInfoPicture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(TransformOf(picture).GetParent(), &TransformOf(control));
    auto* renderer = picture->QueryComponent<SpriteRenderer>();
    ASSERT_NE(renderer, nullptr);
    Sprite* sprite = renderer->GetSprite();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(renderer->GetColor().a, 1.0f);
    const Vector3f pictureScale = TransformOf(picture).GetLocalScale();
    const float ppu = sprite->GetPixelsToUnits();
    EXPECT_NEAR(box.x * pictureScale.x * sprite->GetRect().width / ppu, box.x, 0.01f);
    EXPECT_NEAR(box.y * pictureScale.y * sprite->GetRect().height / ppu, box.y, 0.01f);
    GameObject* label = Find("DetailInfoLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(TransformOf(label).GetParent(), &TransformOf(control));
    EXPECT_NE(label->QueryComponent<TextRenderingPrivate::TextMesh>(), nullptr);
    const Vector3f labelScale = TransformOf(label).GetLocalScale();
    EXPECT_NEAR(box.x * labelScale.x, box.y * labelScale.y, 0.01f);
    EXPECT_LT(TransformOf(label).GetLocalPosition().z, 0.0f); // over its picture
    auto* word = ScriptOfClass<LocalizedMeshLabel>(label);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(sr::ToUtf8(word->key), "extras_rules");

    auto* map = Script<StageMapController>("Map");
    ASSERT_NE(map, nullptr);
    GameObject* messageBox = Find("MessageBox");
    ASSERT_NE(messageBox, nullptr);
    EXPECT_FALSE(messageBox->IsActive());
    auto* dialog = ScriptOfClass<MessageDialog>(messageBox);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(OwnerName(map->messageBox), "MessageBox");
    const std::pair<const void*, const char*> parts[] = {
        {map->messageTitle, "MessageTitle"}, {dialog->messageText, "MessageText"}, {dialog->button, "MessageButton"}};
    for (const auto& [reference, name] : parts)
    {
        EXPECT_EQ(OwnerName(reference), name);
        GameObject* part = Find(name);
        ASSERT_NE(part, nullptr) << name;
        EXPECT_EQ(TransformOf(part).GetParent()->GetGameObject().GetName(), std::string("MessagePanel")) << name;
    }
    auto* ok = ScriptOfClass<LocalizedLabel>(Find("MessageButtonLabel"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(sr::ToUtf8(ok->key), "menu_ok");
}

// The finished campaign pulls the camera back to (0, 0) at size 25: in a portrait
// window every node stands between the title bar and the Menu and Play buttons,
// and the camera's drag reaches every node, so no stage is out of reach or view.
TEST_F(MatchSceneData, TheFinishedCampaignsPullBackShowsEveryNode)
{
    Load(0);
    auto* map = Script<StageMapController>("Map");
    ASSERT_NE(map, nullptr);
    auto* panner = ScriptOfClass<CameraPanner>(Find("MainCamera"));
    ASSERT_NE(panner, nullptr);
    // The canvas's reference window (720 x 1280): the bar is its top 180, the buttons end 145 above its bottom.
    const float size = 25.0f;
    const float top = size - 2.0f * size * 180.0f / 1280.0f;
    const float bottom = -size + 2.0f * size * 145.0f / 1280.0f;
    const float halfWidth = size * 720.0f / 1280.0f;
    // A node's label stands 1.15 under it and shows from 0.16 of the view's height up.
    const float labelDrop = 1.15f;
    const float lowestLabel = -size + 2.0f * size * 0.16f;
    ASSERT_NE(map->nodeAnchors, nullptr);
    for (int32_t i = 0; i < map->nodeAnchors->get_Length(); ++i)
    {
        SCOPED_TRACE(i - 2);
        const Vector3f at = TransformOf(Find(("Anchor" + std::to_string(i - 2)).c_str())).GetPosition();
        EXPECT_LT(at.y + 0.5f, top);
        EXPECT_GT(at.y - 0.5f, bottom);
        EXPECT_GT(at.y - labelDrop, lowestLabel);
        EXPECT_LT(std::abs(at.x) + 1.0f, halfWidth);
        EXPECT_GE(at.y, panner->minY);
        EXPECT_LE(at.y, panner->maxY);
        EXPECT_GE(at.x, panner->minX);
        EXPECT_LE(at.x, panner->maxX);
    }
}

// The map focuses a node at size 17 with the camera on it: in a portrait window
// (the player's 9 : 16) every other node is whole in the view, none cut by its sides.
TEST_F(MatchSceneData, AFocusedNodeKeepsEveryNodeOfThePathInThePortraitWindow)
{
    Load(0);
    auto* map = Script<StageMapController>("Map");
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->nodeAnchors, nullptr);
    const float halfWidth = 17.0f * 720.0f / 1280.0f;
    const float nodeHalfWidth = 0.9f;
    std::vector<float> xs;
    for (int32_t i = 0; i < map->nodeAnchors->get_Length(); ++i)
        xs.push_back(TransformOf(Find(("Anchor" + std::to_string(i - 2)).c_str())).GetPosition().x);
    for (size_t focused = 0; focused < xs.size(); ++focused)
        for (size_t other = 0; other < xs.size(); ++other)
            EXPECT_LE(std::abs(xs[other] - xs[focused]) + nodeHalfWidth, halfWidth)
                << "node " << int(other) - 2 << " with the camera on node " << int(focused) - 2;
}

// The table in the window: the camera fits the table frame (no panner can
// drag the board away), and for a phone, an iPad, a tall phone and a landscape
// window every cell, hand, name plate, score ring, counter and the menu button
// lies inside the view; the texts draw with their font's material.
TEST_F(MatchSceneData, ThePlayTableFitsTheWindowAndItsTextsDraw)
{
    Load(1);
    GameObject* camera = Find("MainCamera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(ScriptOfClass<CameraPanner>(camera), nullptr);
    auto* fitter = ScriptOfClass<CameraFitter>(camera);
    ASSERT_NE(fitter, nullptr);
    EXPECT_EQ(OwnerName(fitter->fitTarget), "TableFrame");
    const Vector3f cameraAt = TransformOf(camera).GetPosition();
    const Vector3f frame = TransformOf(Find("TableFrame")).GetLocalScale();
    // Each piece with its half width and its extent below and above (hero tokens
    // also shift down by up to half a cell).
    const std::tuple<const char*, float, float, float> pieces[] = {{"HandAnchorA0", 1.0f, 1.375f, 1.375f},
        {"HandAnchorA4", 1.0f, 1.375f, 1.375f}, {"HandAnchorB0", 1.0f, 1.375f, 1.375f}, {"HandAnchorB4", 1.0f, 1.375f, 1.375f},
        {"HeroAnchorA0", 0.5f, 1.0f, 0.5f}, {"HeroAnchorA3", 0.5f, 1.0f, 0.5f}, {"HeroAnchorB0", 0.5f, 1.0f, 0.5f},
        {"HeroAnchorB3", 0.5f, 1.0f, 0.5f}, {"BadgeAPlate", 1.5f, 0.375f, 0.375f}, {"BadgeAFrame", 0.625f, 0.625f, 0.625f},
        {"BadgeBPlate", 1.5f, 0.375f, 0.375f}, {"BadgeBFrame", 0.625f, 0.625f, 0.625f}, {"MarkA", 0.625f, 0.625f, 0.625f},
        {"MarkB", 0.625f, 0.625f, 0.625f}, {"TokensLeft", 0.4f, 0.3f, 0.3f}, {"NameA", 1.0f, 0.2f, 0.2f}, {"NameB", 1.0f, 0.2f, 0.2f},
        {"MenuButton", 0.45f, 0.45f, 0.45f}, {"CellA1", 0.5f, 0.5f, 0.5f}, {"CellI9", 0.5f, 0.5f, 0.5f},
        {"BoardPicture", 4.75f, 4.75f, 4.75f}};
    const std::pair<int32_t, int32_t> windows[] = {{450, 800}, {768, 1024}, {1125, 2436}, {800, 450}};
    for (const auto& [w, h] : windows)
    {
        const float size = CameraFitter::OrthographicSizeFor(frame.x, frame.y, w, h);
        const float halfWidth = size * float(w) / float(h);
        const float lift = CameraFitter::IsTallScreen(w, h) ? CameraFitter::kTallScreenLift : 0.0f;
        for (const auto& [name, dx, below, above] : pieces)
        {
            GameObject* go = Find(name);
            ASSERT_NE(go, nullptr) << name;
            const Vector3f at = TransformOf(go).GetPosition();
            EXPECT_GE(at.x - dx, cameraAt.x - halfWidth) << name << " in " << w << "x" << h;
            EXPECT_LE(at.x + dx, cameraAt.x + halfWidth) << name << " in " << w << "x" << h;
            EXPECT_GE(at.y - below, cameraAt.y + lift - size) << name << " in " << w << "x" << h;
            EXPECT_LE(at.y + above, cameraAt.y + lift + size) << name << " in " << w << "x" << h;
        }
        // A turn marker grown on its player's turn (its plate scaled by 1.2)
        // keeps its glow around the name plate's ring and inside the view.
        for (const char* side : {"A", "B"})
        {
            const Vector3f plate = TransformOf(Find((std::string("TurnMarker") + side + "Plate").c_str())).GetPosition();
            const Vector3f glow = TransformOf(Find((std::string("TurnMarker") + side + "Glow").c_str())).GetPosition();
            const Vector3f ring = TransformOf(Find((std::string("Badge") + side + "Frame").c_str())).GetPosition();
            const float grownX = plate.x + 1.2f * (glow.x - plate.x);
            const float grownHalf = 0.625f * 1.2f;
            EXPECT_NEAR(grownX, ring.x, 1e-4f) << side;
            EXPECT_GE(grownX - grownHalf, cameraAt.x - halfWidth) << side << " in " << w << "x" << h;
            EXPECT_LE(grownX + grownHalf, cameraAt.x + halfWidth) << side << " in " << w << "x" << h;
        }
    }
    // The texts' renderers have the empty slot their font's material fills when they load, and a size.
    for (const char* name : {"ScoreA", "ScoreB", "TokensLeft", "NameA", "NameB", "HeroCountA", "HeroCountB", "FloatA", "FloatB", "TurnClockA",
                             "TurnClockB"})
    {
        GameObject* go = Find(name);
        ASSERT_NE(go, nullptr) << name;
        auto* renderer = go->QueryComponent<MeshRenderer>();
        ASSERT_NE(renderer, nullptr) << name;
        EXPECT_EQ(renderer->GetMaterialCount(), 1) << name;
        auto* text = go->QueryComponent<TextRenderingPrivate::TextMesh>();
        ASSERT_NE(text, nullptr) << name;
        EXPECT_LT(text->m_CharacterSize, 0.2f) << name;
        EXPECT_EQ(text->m_Anchor, 4) << name;
    }
    // The way to the menu: a tappable back button.
    GameObject* menu = Find("MenuButton");
    EXPECT_NE(menu->QueryComponent<Collider>(), nullptr);
    auto* touch = ScriptOfClass<TouchKind>(menu);
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->kind, TouchKindCode::BackButton);
    // The menu overlay's four buttons and the leave-match panel's two.
    auto* overlay = ScriptOfClass<GameMenuOverlay>(Find("Menu"));
    ASSERT_NE(overlay, nullptr);
    const std::pair<const void*, const char*> buttons[] = {{overlay->button1, "MenuResume"}, {overlay->button2, "MenuRestart"},
        {overlay->button3, "MenuQuit"}, {overlay->button4, "MenuLeave"}, {overlay->subPanel, "LeavePanel"}};
    for (const auto& [reference, name] : buttons)
        EXPECT_EQ(OwnerName(reference), name);
    auto* leave = ScriptOfClass<LeaveMatchMenu>(Find(LeaveMatchMenu::kMenuObjectName));
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(OwnerName(leave->leaveButton), "LeaveConfirm");
    EXPECT_EQ(OwnerName(leave->closeButton), "LeaveStay");
    // Each result panel has its line of scores.
    for (const char* name : {"AiResultScores", "DuelResultScores", "StageResultScores", "GuidedResultScores"})
        EXPECT_NE(Find(name), nullptr) << name;
}

// A hero token stands clear of every card of both hands, whichever of its two
// drops it draws (none, or half a cell down): a token over a card's edge hides
// the card's corner and reads as a part of the hand.
TEST_F(MatchSceneData, TheHeroTokensStandClearOfBothHands)
{
    Load(1);
    // A card is 2 x 2.75 (its collider); a hero token's picture is one unit square
    // (64 pixels at 64 a unit), its shield the 54 rows and 52 columns in the middle.
    const float cardHalfWidth = 1.0f, cardHalfHeight = 1.375f, tokenHalfWidth = 26.0f / 64.0f, tokenHalfHeight = 27.0f / 64.0f;
    std::vector<Vector3f> cards;
    for (const char* side : {"A", "B"})
        for (int slot = 0; slot < 5; ++slot)
            cards.push_back(TransformOf(Find((std::string("HandAnchor") + side + std::to_string(slot)).c_str())).GetPosition());
    for (const char* side : {"A", "B"})
        for (int slot = 0; slot < 4; ++slot)
            for (const float drop : {0.0f, -0.5f})
            {
                const std::string name = std::string("HeroAnchor") + side + std::to_string(slot);
                const Vector3f token = TransformOf(Find(name.c_str())).GetPosition() + Vector3f(0, drop, 0);
                for (const Vector3f& card : cards)
                {
                    const bool apart = std::abs(token.x - card.x) >= tokenHalfWidth + cardHalfWidth ||
                                       std::abs(token.y - card.y) >= tokenHalfHeight + cardHalfHeight;
                    EXPECT_TRUE(apart) << name << " dropped " << drop << " over the card at (" << card.x << ", " << card.y << ")";
                }
            }
}

// A panel shown over another hides every part of it under its opaque body, so
// no button of the one beneath shows around it: the question the match menu
// asks before restart, quit or save and leave over the menu, and the notice
// that the opponent went away over the online result. The canvases scale the
// same reference, so their rectangles compare in its units from the screen centre.
TEST_F(MatchSceneData, APanelOverAnotherHidesEveryPartOfIt)
{
    Load(1);
    const std::pair<const char*, const char*> cases[] = {{"LeaveBody", "MenuBody"}, {"MessageBody", "OnlineResultBody"}};
    for (const auto& [over, beneath] : cases)
    {
        GameObject* top = Find(over);
        ASSERT_NE(top, nullptr) << over;
        auto* body = ScriptOfClass<SedgeEngine::UI::Image>(top);
        ASSERT_NE(body, nullptr) << over;
        EXPECT_EQ(body->get_tint().a, 1.0f) << over;
        ASSERT_NE(Find(beneath), nullptr) << beneath;
        ExpectEveryPartInside(Find(beneath), BoxOf(top), over);
    }
}

// Every part of a result panel stands on its body: a part beyond the panel's
// edge lies over the board or a hand, a bar with nothing to say.
TEST_F(MatchSceneData, EveryPartOfAResultPanelStandsOnItsBody)
{
    Load(1);
    for (const char* name : {"StageResultBody", "DuelResultBody", "AiResultBody", "OnlineResultBody", "GuidedResultBody"})
    {
        GameObject* body = Find(name);
        ASSERT_NE(body, nullptr) << name;
        ExpectEveryPartInside(body, BoxOf(body), name);
    }
}

// Each result panel's line of scores stands between the ribbons at the panel's
// sides wherever their swing takes them (9 degrees about their middles).
TEST_F(MatchSceneData, EveryLineOfScoresStandsBetweenItsRibbons)
{
    Load(1);
    const char* const panels[][3] = {{"StageResultScores", "StageResultEffectLeftArt", "StageResultEffectRightArt"},
        {"DuelResultScores", "DuelResultWinLeftArt", "DuelResultWinRightArt"}, {"AiResultScores", "AiResultLeftArt", "AiResultRightArt"},
        {"GuidedResultScores", "GuidedResultWinEffectLeftArt", "GuidedResultWinEffectRightArt"}};
    const float swing = std::sin(9.0f * 3.14159265f / 180.0f);
    for (const auto& names : panels)
    {
        for (const char* name : names)
            ASSERT_NE(Find(name), nullptr) << name;
        const Box scores = BoxOf(Find(names[0])), left = BoxOf(Find(names[1])), right = BoxOf(Find(names[2]));
        EXPECT_GE(scores.x0, left.x1 + swing * (left.y1 - left.y0) / 2) << names[0];
        EXPECT_LE(scores.x1, right.x0 - swing * (right.y1 - right.y0) / 2) << names[0];
    }
}

// Player one of the second colour (the side that accepts an online challenge)
// sees the plates in each other's pictures: each badge's plate picture stays
// where its plate lies, its ring picture on its ring and its icon in the ring,
// all inside every window's view.
TEST_F(MatchSceneData, PlayerOneOfTheSecondColourSeesThePlatesRedressedInTheirPlaces)
{
    Load(1);
    auto* p = Script<PlaySceneController>("PlayScene");
    ASSERT_NE(p, nullptr);
    RedressForTheSecondColour(p);

    const Vector3f cameraAt = TransformOf(Find("MainCamera")).GetPosition();
    const Vector3f frame = TransformOf(Find("TableFrame")).GetLocalScale();
    const std::pair<int32_t, int32_t> windows[] = {{450, 800}, {768, 1024}, {1125, 2436}, {800, 450}};
    for (const char* side : {"A", "B"})
    {
        const std::string badge = std::string("Badge") + side;
        const char* other = side[0] == 'A' ? "B" : "A";
        const float x = TransformOf(Find(badge.c_str())).GetPosition().x;
        // Each picture of the other colour, and where its centre lies (the plate 0.4 right of the badge, the ring 1.1 left).
        const std::tuple<std::string, float, int> expected[] = {{std::string("Plate") + other + "Sprite", x + 0.4f, 0},
            {std::string("Frame") + other + "Sprite", x - 1.1f, 0}, {std::string("Icon") + other + "Sprite", x - 1.1f, 0}};
        std::vector<int> found(3, 0);
        std::vector<GameObject*> parts{Find(badge.c_str())};
        for (size_t i = 0; i < parts.size(); ++i)
        {
            Transform& t = TransformOf(parts[i]);
            for (int c = 0; c < t.GetChildrenCount(); ++c)
                parts.push_back(&t.GetChild(c).GetGameObject());
            SpriteRenderer* renderer = parts[i]->QueryComponent<SpriteRenderer>();
            if (renderer == nullptr || renderer->GetSprite() == nullptr)
                continue;
            const std::string name = parts[i]->GetName();
            const std::string picture = renderer->GetSprite()->GetName();
            bool known = false;
            for (size_t e = 0; e < 3; ++e)
                if (picture == std::get<0>(expected[e]))
                {
                    known = true;
                    ++found[e];
                    EXPECT_NEAR(t.GetPosition().x, std::get<1>(expected[e]), 1e-4f) << name << " shows " << picture;
                }
            EXPECT_TRUE(known) << name << " shows " << picture;
            const AABB box = renderer->GetWorldAABB();
            for (const auto& [w, h] : windows)
            {
                const float size = CameraFitter::OrthographicSizeFor(frame.x, frame.y, w, h);
                const float halfWidth = size * float(w) / float(h);
                EXPECT_GE(box.GetMin().x, cameraAt.x - halfWidth - 1e-3f) << name << " shows " << picture << " in " << w << "x" << h;
                EXPECT_LE(box.GetMax().x, cameraAt.x + halfWidth + 1e-3f) << name << " shows " << picture << " in " << w << "x" << h;
            }
        }
        for (size_t e = 0; e < 3; ++e)
            EXPECT_GE(found[e], 1) << badge << " shows no " << std::get<0>(expected[e]);
    }
}

// Player one of the second colour sees every picture of their side in their
// colour, player two in the first: the score rings, the score bars, the hero
// badges and the turn markers' plates and glows, as the name plates. A second
// re-dress keeps them so.
TEST_F(MatchSceneData, PlayerOneOfTheSecondColourSeesEveryPictureOfTheirSideInTheirColour)
{
    Load(1);
    auto* p = Script<PlaySceneController>("PlayScene");
    ASSERT_NE(p, nullptr);
    RedressForTheSecondColour(p, 2);
    const std::pair<const char*, const char*> expected[] = {{"MarkA", "FrameBSprite"}, {"MarkB", "FrameASprite"},
        {"BarA", "BarBSprite"}, {"BarB", "BarASprite"}, {"HeroBadgeA", "HeroRubySprite"}, {"HeroBadgeB", "HeroGoldSprite"},
        {"TurnMarkerAPlate", "TurnPlateBSprite"}, {"TurnMarkerBPlate", "TurnPlateASprite"}, {"TurnMarkerAGlow", "FrameBSprite"},
        {"TurnMarkerBGlow", "FrameASprite"}, {"BadgeAPlate", "PlateBSprite"}, {"BadgeBPlate", "PlateASprite"},
        {"BadgeAFrame", "FrameBSprite"}, {"BadgeBFrame", "FrameASprite"}, {"BadgeAIcon", "IconBSprite"}, {"BadgeBIcon", "IconASprite"}};
    for (const auto& [object, picture] : expected)
    {
        Sprite* shown = SpriteOf(object);
        ASSERT_NE(shown, nullptr) << object;
        EXPECT_STREQ(shown->GetName(), picture) << object;
    }
    // The names read on their new plates: white on the red, dark on the gold.
    auto nameColour = [&](const char* object) { return Find(object)->QueryComponent<TextRenderingPrivate::TextMesh>()->GetColor(); };
    EXPECT_EQ(nameColour("NameA").r, 255);
    EXPECT_LT(nameColour("NameB").r, 40);
}

// The text of `key` in a language table of the game.
std::string TableText(const std::string& language, const std::string& key)
{
    return shipped_table::Text(std::string(SEDGE_MATCH_DATA_DIR) + "/..", language, key);
}

// Sets `line` on `text`, lays it out for the text's box as the text does, and
// gives how many of its characters the box leaves out.
int32_t CutCharacters(S::UI::Text* text, S::TextGenerator* generator, const std::string& line)
{
    System::String* content = sr::Str(line.c_str());
    text->set_content(content);
    const S::Rect rect = text->get_rectTransform()->get_rect();
    generator->PopulateFresh(content, text->MakeGenerationSettings(S::Vector2{rect.m_Width, rect.m_Height}));
    return content->get_Length() - generator->get_visibleCharacterCount();
}

// In every language each name stands on its plate, between the ring and the
// plate's end, and the counter's caption under its counter inside every window,
// large enough to read and clear of the hero tokens.
TEST_F(MatchSceneData, EveryNameAndTheCountersCaptionFitTheirRoomInEveryLanguage)
{
    Load(1);
    auto* p = Script<PlaySceneController>("PlayScene");
    ASSERT_NE(p, nullptr);
    auto* label = Script<LocalizedMeshLabel>("TokensLeftCaption");
    ASSERT_NE(label, nullptr);
    const auto box = [&](const char* name) { return Find(name)->QueryComponent<Renderer>()->GetWorldAABB(); };
    const Vector3f cameraAt = TransformOf(Find("MainCamera")).GetPosition();
    const Vector3f frame = TransformOf(Find("TableFrame")).GetLocalScale();
    const auto wrapped = [](GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); };
    S::TextMesh* caption = S::Typed::GetComponent<S::TextMesh>(wrapped(Find("TokensLeftCaption")));
    ASSERT_NE(caption, nullptr);
    Game::GameMode* const modes[] = {Game::GameModeC::Create(0), Game::GameModeC::Create(1), Game::GameModeC::Create(2), Game::GameModeD::Create()};
    for (const char* language : {"en", "fr", "de", "es", "ja"})
    {
        SCOPED_TRACE(language);
        for (const char* key : {Presentation::kPlayerOneLabel, Presentation::kPlayerTwoLabel, Presentation::kYouLabel,
                 Presentation::kComputerEasyLabel, Presentation::kComputerNormalLabel, Presentation::kComputerHardLabel})
            LocalizationManager::Set(sr::Str(key), sr::Str(TableText(language, key).c_str()));
        for (Game::GameMode* mode : modes)
        {
            Game::MatchSession::GetInstance()->game = mode;
            p->SetPlayerLabels();
            for (const char* side : {"A", "B"})
            {
                const std::string name = std::string("Name") + side;
                SCOPED_TRACE(Find(name.c_str())->QueryComponent<TextRenderingPrivate::TextMesh>()->GetText().c_str());
                const AABB drawn = box(name.c_str());
                EXPECT_GE(drawn.GetMin().x, box((std::string("Badge") + side + "Frame").c_str()).GetMax().x);
                EXPECT_LE(drawn.GetMax().x, box((std::string("Badge") + side + "Plate").c_str()).GetMax().x);
                EXPECT_GE(TransformOf(Find(name.c_str())).GetLocalScale().x, 0.7f) << "shrunk past reading";
            }
        }
        const std::string words = TableText(language, "match_tokens_left");
        ASSERT_FALSE(words.empty());
        caption->set_text(sr::Str(words.c_str()));
        LocalizedMeshLabel::FitWidth(caption, label->maxWidth);
        const AABB drawn = box("TokensLeftCaption");
        EXPECT_NEAR(drawn.GetCenter().x, TransformOf(Find("TokensLeft")).GetPosition().x, 0.3f) << "under its counter";
        // Read at a glance in a window of 405 x 720 (38.9 pixels a unit): a line of 11
        // pixels in English, and the longer languages, shrunk to the room, of 7 at least.
        const float pixels = 2.0f * drawn.GetExtent().y * 405.0f / frame.x;
        EXPECT_GE(pixels, std::string(language) == "en" ? 11.0f : 7.0f) << words;
        // Clear of its counter grown by the last tokens' pulse (1.7 times). The
        // counter draws in the default font, the built-in Arial the caption names,
        // which a headless run does not load by itself.
        {
            Transform& counter = TransformOf(Find("TokensLeft"));
            TextRendering::SetDefaultFontOverride(Find("TokensLeftCaption")->QueryComponent<TextRenderingPrivate::TextMesh>()->GetFont());
            S::Typed::GetComponent<S::TextMesh>(wrapped(Find("TokensLeft")))->set_text(sr::Str("3"));
            const Vector3f kept = counter.GetLocalScale();
            counter.SetLocalScale(Vector3f(1.7f, 1.7f, 1.0f));
            const AABB grown = box("TokensLeft");
            counter.SetLocalScale(kept);
            TextRendering::SetDefaultFontOverride(nullptr);
            EXPECT_LE(drawn.GetMax().y, grown.GetMin().y) << words << " under the grown counter";
        }
        // Clear of the hero tokens beside it (each a unit square, dropped by none or half a cell).
        for (int slot = 0; slot < 4; ++slot)
            for (const float drop : {0.0f, -0.5f})
            {
                const Vector3f token = TransformOf(Find(("HeroAnchorA" + std::to_string(slot)).c_str())).GetPosition() + Vector3f(0, drop, 0);
                EXPECT_TRUE(std::abs(token.x - drawn.GetCenter().x) >= 0.5f + drawn.GetExtent().x ||
                            std::abs(token.y - drawn.GetCenter().y) >= 0.5f + drawn.GetExtent().y)
                    << words << " under hero token " << slot << " dropped " << drop;
            }
        for (const auto& [w, h] : {std::pair{450, 800}, std::pair{768, 1024}, std::pair{1125, 2436}})
        {
            const float size = CameraFitter::OrthographicSizeFor(frame.x, frame.y, w, h);
            const float halfWidth = size * float(w) / float(h);
            EXPECT_GE(drawn.GetMin().x, cameraAt.x - halfWidth) << words << " in " << w << "x" << h;
            EXPECT_LE(drawn.GetMax().x, cameraAt.x + halfWidth) << words << " in " << w << "x" << h;
        }
    }
    Game::MatchSession::Reset();
    LocalizationManager::Clear();
}

// The counter's caption turns with its counter (sideways in a match of two
// at one screen, where both players read it) and stays under the number as its
// reader sees it, inside every window, however often the screen orients it.
TEST_F(MatchSceneData, TheCountersCaptionTurnsWithItsCounter)
{
    Load(1);
    auto* p = Script<PlaySceneController>("PlayScene");
    ASSERT_NE(p, nullptr);
    const Vector3f cameraAt = TransformOf(Find("MainCamera")).GetPosition();
    const Vector3f frame = TransformOf(Find("TableFrame")).GetLocalScale();
    for (Game::GameMode* mode : {static_cast<Game::GameMode*>(Game::GameModeC::Create(1)), static_cast<Game::GameMode*>(Game::GameModeD::Create())})
    {
        Game::MatchSession::GetInstance()->game = mode;
        SCOPED_TRACE(mode->HandAngle());
        for (int times = 0; times < 2; ++times)
        {
            p->OrientTokensText();
            Transform& counter = TransformOf(Find("TokensLeft"));
            Transform& caption = TransformOf(Find("TokensLeftCaption"));
            const float turn = -0.5f * mode->HandAngle() * kDeg2Rad;
            const Vector3f up = caption.TransformDirection(Vector3f(0, 1, 0));
            EXPECT_NEAR(up.x, -std::sin(turn), 1e-4f) << "the caption's turn";
            EXPECT_NEAR(up.y, std::cos(turn), 1e-4f) << "the caption's turn";
            const Vector3f under = counter.InverseTransformPoint(caption.GetPosition());
            EXPECT_LT(under.y, -0.3f / counter.GetLocalScale().y) << "under the number";
            EXPECT_LT(std::abs(under.x), std::abs(under.y)) << "under the number";
            const AABB drawn = Find("TokensLeftCaption")->QueryComponent<Renderer>()->GetWorldAABB();
            for (const auto& [w, h] : {std::pair{450, 800}, std::pair{768, 1024}, std::pair{1125, 2436}})
            {
                const float size = CameraFitter::OrthographicSizeFor(frame.x, frame.y, w, h);
                const float halfWidth = size * float(w) / float(h);
                EXPECT_GE(drawn.GetMin().x, cameraAt.x - halfWidth) << w << "x" << h;
                EXPECT_LE(drawn.GetMax().x, cameraAt.x + halfWidth) << w << "x" << h;
                EXPECT_GE(drawn.GetMin().y, cameraAt.y - size) << w << "x" << h;
            }
        }
    }
    Game::MatchSession::Reset();
}

// True when two convex four-cornered shapes of one plane overlap (no axis of
// their edges separates them).
bool QuadsOverlap(const S::Vector3 (&a)[4], const S::Vector3 (&b)[4])
{
    for (const auto* shape : {&a, &b})
        for (int i = 0; i < 4; ++i)
        {
            const S::Vector3 p = (*shape)[i], q = (*shape)[(i + 1) % 4];
            const float nx = q.y - p.y, ny = p.x - q.x;
            float aLow = 1e30f, aHigh = -1e30f, bLow = 1e30f, bHigh = -1e30f;
            for (int k = 0; k < 4; ++k)
            {
                const float pa = a[k].x * nx + a[k].y * ny, pb = b[k].x * nx + b[k].y * ny;
                aLow = std::min(aLow, pa), aHigh = std::max(aHigh, pa), bLow = std::min(bLow, pb), bHigh = std::max(bHigh, pb);
            }
            if (aHigh <= bLow || bHigh <= aLow)
                return false;
        }
    return true;
}

// The stage result's line - every stage's title, won or lost, in every
// language - is drawn whole and clear of the two ribbons at the panel's
// sides, at either end of their swing.
TEST_F(MatchSceneData, TheStageResultsLineStandsWholeBetweenItsRibbonsInEveryLanguage)
{
    Load(1);
    const auto wrapped = [](GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); };
    ASSERT_NE(Find("ResultText"), nullptr);
    auto* text = S::Typed::GetComponent<S::UI::Text>(wrapped(Find("ResultText")));
    ASSERT_NE(text, nullptr);
    S::Transform* ribbons[] = {wrapped(Find("StageResultEffectLeftArt"))->get_transform(),
        wrapped(Find("StageResultEffectRightArt"))->get_transform()};
    std::vector<std::string> keys = {"stage_title_intro", "stage_title_guided"};
    std::ifstream sheet(std::string(SEDGE_MATCH_DATA_DIR) + "/../Game/Resources/Sheets/LevelSheet.txt");
    std::string row;
    std::getline(sheet, row);
    while (std::getline(sheet, row))
        if (const size_t comma = row.find(','); comma != std::string::npos && comma > 0)
        {
            std::string key = "stage_title_" + row.substr(0, comma);
            for (char& c : key)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            keys.push_back(key);
        }
    auto* generator = sr::New<S::TextGenerator>();
    for (const char* language : {"en", "fr", "de", "es", "ja"})
        for (const char* result : {"stage_result_won", "stage_result_lost"})
            for (const std::string& key : keys)
            {
                std::string line = TableText(language, result);
                const std::string title = TableText(language, key);
                ASSERT_FALSE(title.empty()) << key << " in " << language;
                line.replace(line.find("{0}"), 3, title);
                SCOPED_TRACE(language + (": " + line));
                EXPECT_EQ(CutCharacters(text, generator, line), 0) << "a part of the line is cut";
                S::TextGenerator::VertexList* verts = generator->get_vertices();
                const float unitsPerPixel = 1.0f / text->get_glyphPixelsPerUnit();
                for (const float swing : {-9.0f, 9.0f})
                {
                    ribbons[0]->set_localEulerAngles(S::Vector3{0.0f, 0.0f, swing});
                    ribbons[1]->set_localEulerAngles(S::Vector3{0.0f, 0.0f, -swing});
                    S::Vector3 ribbon[2][4];
                    for (int side = 0; side < 2; ++side)
                    {
                        auto* corners = sr::Array<S::Vector3>::New(4);
                        sr::Cast<S::RectTransform>(ribbons[side])->GetWorldCorners(corners);
                        for (int k = 0; k < 4; ++k)
                            ribbon[side][k] = (*corners)[k];
                    }
                    for (int32_t i = 0; i + 3 < verts->get_Count(); i += 4)
                    {
                        S::Vector3 glyph[4];
                        for (int k = 0; k < 4; ++k)
                            glyph[k] = text->get_transform()->TransformPoint(verts->get_Item(i + k).position * unitsPerPixel);
                        if (glyph[0].x == glyph[1].x)
                            continue; // a space
                        for (int side = 0; side < 2; ++side)
                            EXPECT_FALSE(QuadsOverlap(glyph, ribbon[side])) << "character " << i / 4 << " on the ribbon " << side << " swung " << swing;
                    }
                }
            }
}

// Every sentence the time-out panel says stands whole in its text box in every
// language: a long one wraps onto another line, none is cut.
TEST_F(MatchSceneData, TheTimeOutPanelsSentencesStandWholeInEveryLanguage)
{
    Load(1);
    ASSERT_NE(Find("TimeoutText"), nullptr);
    auto* text = S::Typed::GetComponent<S::UI::Text>(static_cast<S::GameObject*>(ManagedWrapperForObject(Find("TimeoutText"))));
    ASSERT_NE(text, nullptr);
    auto* generator = sr::New<S::TextGenerator>();
    for (const char* language : {"en", "fr", "de", "es", "ja"})
        for (const char* key : {"online_time_up_own", "online_time_up_opponent", "online_own_missing", "online_opponent_missing"})
        {
            const std::string line = TableText(language, key);
            SCOPED_TRACE(language + (": " + line));
            ASSERT_FALSE(line.empty());
            EXPECT_EQ(CutCharacters(text, generator, line), 0) << "a part of the sentence is cut";
        }
}

// The texts of `keys` in every language, each set on the scene's `object` as
// its screen sets it, drawn at the largest
// size the text's box takes.
void ExpectTextsDrawnAsLargeAsTheBoxLets(GameObject* object, const std::vector<std::string>& keys)
{
    ASSERT_NE(object, nullptr);
    auto* text = S::Typed::GetComponent<S::UI::Text>(static_cast<S::GameObject*>(ManagedWrapperForObject(object)));
    auto* generator = sr::New<S::TextGenerator>();
    for (const char* language : {"en", "fr", "de", "es", "ja"})
        for (const std::string& key : keys)
        {
            const std::string line = TableText(language, key);
            SCOPED_TRACE(std::string(object->GetName()) + " " + language + " " + key);
            ASSERT_FALSE(line.empty());
            text->set_content(sr::Str(line.c_str()));
            bestfit_test::ExpectDrawnAsLargeAsItsBoxLets(generator, text);
        }
}

// The match's leave, restart and quit questions fit themselves to their box;
// in every language they are drawn as large as the box takes.
TEST_F(MatchSceneData, TheLeaveQuestionsAreDrawnAsLargeAsTheirBoxLetsThemInEveryLanguage)
{
    Load(1);
    ExpectTextsDrawnAsLargeAsTheBoxLets(Find("LeaveText"), {"match_leave_text", "match_leave_replaces", "confirm_second", "confirm_first", "match_quit_text"});
}

// The stage map's rules box: every stage's title and rules in every language,
// drawn as large as their boxes take.
TEST_F(MatchSceneData, TheStageRulesAreDrawnAsLargeAsTheirBoxesLetThemInEveryLanguage)
{
    Load(0);
    std::vector<std::string> titles, rules;
    for (int stage = 1; !TableText("en", "stage_info_text_" + std::to_string(stage)).empty(); ++stage)
    {
        titles.push_back("stage_info_title_" + std::to_string(stage));
        rules.push_back("stage_info_text_" + std::to_string(stage));
    }
    ASSERT_GE(rules.size(), 14u);
    ExpectTextsDrawnAsLargeAsTheBoxLets(Find("MessageTitle"), titles);
    ExpectTextsDrawnAsLargeAsTheBoxLets(Find("MessageText"), rules);
}

// The stage result's buttons say what they do whole in every language, the
// last stage's next button with its own label too.
TEST_F(MatchSceneData, TheStageResultsButtonLabelsStandWholeInEveryLanguage)
{
    Load(1);
    auto* generator = sr::New<S::TextGenerator>();
    const std::pair<const char*, const char*> labels[] = {{"StageResultNextLabel", "stage_next"},
        {"StageResultNextLabel", "stage_last_next"}, {"StageResultRetryLabel", "stage_retry"}, {"StageResultMenuLabel", "stage_map"}};
    for (const char* language : {"en", "fr", "de", "es", "ja"})
        for (const auto& [name, key] : labels)
        {
            ASSERT_NE(Find(name), nullptr) << name;
            auto* text = S::Typed::GetComponent<S::UI::Text>(static_cast<S::GameObject*>(ManagedWrapperForObject(Find(name))));
            ASSERT_NE(text, nullptr) << name;
            const std::string line = TableText(language, key);
            SCOPED_TRACE(language + (": " + line));
            ASSERT_FALSE(line.empty());
            EXPECT_EQ(CutCharacters(text, generator, line), 0) << "a part of the label is cut";
        }
}

TEST_F(MatchSceneData, ThePlaySceneCarriesTheCardAndHeroTokenControllers)
{
    Load(1);
    const std::string shared = s_Folder + "/out/sharedassets1.assets";
    std::vector<AnimatorController*> controllers = databuilder_test::LoadAll<AnimatorController>(shared);
    ASSERT_EQ(controllers.size(), 2u);
    for (AnimatorController* c : controllers)
        m_Loaded.push_back(c->GetInstanceID());
    AnimatorController* card = controllers[0];
    AnimatorController* hero = controllers[1];
    EXPECT_STREQ(card->GetName(), "CardController");
    EXPECT_STREQ(hero->GetName(), "HeroTokenController");
    // The card arrives by default and rests on the hands' return trigger; its arrival clip reports.
    const gaitora::StateMachineConstant* cardStates = controller_test::FirstStateMachine(*card);
    ASSERT_NE(cardStates, nullptr);
    ASSERT_EQ(cardStates->m_StateConstantArray.count, 2u);
    EXPECT_EQ(cardStates->m_DefaultState, 0u);
    EXPECT_EQ(controller_test::TriggerOf(*cardStates, 1), AnimatorStringToHash(Presentation::kReturnToHandTrigger));
    ASSERT_EQ(card->GetClipList().size(), 2u);
    AnimationClip* arrive = card->GetClipList()[0];
    ASSERT_NE(arrive, nullptr);
    m_Loaded.push_back(arrive->GetInstanceID());
    ASSERT_EQ(arrive->GetEvents().size(), 1u);
    EXPECT_EQ(arrive->GetEvents()[0].functionName, core::string("NotifyArrived"));
    EXPECT_FLOAT_EQ(arrive->GetLength(), 1.3f);
    // The hero tokens answer the spend and spend-reset triggers.
    const gaitora::StateMachineConstant* heroStates = controller_test::FirstStateMachine(*hero);
    ASSERT_NE(heroStates, nullptr);
    std::vector<uint32_t> triggers;
    for (uint32_t s = 0; s < heroStates->m_StateConstantArray.count; ++s)
        if (const uint32_t trigger = controller_test::TriggerOf(*heroStates, s); trigger != 0)
            triggers.push_back(trigger);
    EXPECT_EQ(triggers, (std::vector<uint32_t>{AnimatorStringToHash(Presentation::kSpendTrigger),
                            AnimatorStringToHash(Presentation::kSpendResetTrigger)}));
    for (const PPtr<AnimationClip>& clip : card->GetClipList())
        m_Loaded.push_back(clip.GetInstanceID());
    for (const PPtr<AnimationClip>& clip : hero->GetClipList())
        m_Loaded.push_back(clip.GetInstanceID());
}

// A sprite renderer's record: a sprite named above, a tint and a sorting order;
// anything else fails with its line and builds nothing.
TEST(SpriteRendererRecord, BadFieldsFailWithTheirLine)
{
    ASSERT_TRUE(StartPresentationTests());
    const std::string folder = ScratchFolder();
    std::filesystem::copy_file(std::string(SEDGE_MATCH_DATA_DIR) + "/Pictures/Crown/Crown.png", folder + "/crown.png");
    const std::string head = "asset Texture2D Crown source=crown.png\nasset Sprite CrownSprite texture=Crown rect=0,0,64,64\n"
                             "object Token\n  Transform\n";
    const std::pair<const char*, const char*> cases[] = {
        {"  SpriteRenderer sprite=Nothing\n", "scene.txt:5: \"Nothing\" is not a Sprite above"},
        {"  SpriteRenderer sprite=Crown\n", "scene.txt:5: \"Crown\" is not a Sprite above"},
        {"  SpriteRenderer color=1,0\n", "scene.txt:5: color is not r,g,b,a"},
        {"  SpriteRenderer sortingOrder=40000\n", "scene.txt:5: sortingOrder is not a whole number from -32768 to 32767"},
        {"  SpriteRenderer flip=true\n", "flip"},
        {"  SpriteRenderer material=CrownSprite\n", "scene.txt:5: material \"CrownSprite\" is not a Material above"},
    };
    for (const auto& [line, message] : cases)
    {
        std::string error;
        EXPECT_FALSE(databuilder_test::BuildScene(folder, head + line, error)) << line;
        EXPECT_NE(error.find(message), std::string::npos) << line << " gave: " << error;
    }
    std::string error;
    EXPECT_TRUE(databuilder_test::BuildScene(folder, head + "  SpriteRenderer sprite=CrownSprite color=1,0.5,0.5,1 sortingOrder=-3\n", error))
        << error;
}

// A scene's text mesh: its text, size, anchor, alignment and colour, each
// refused with its line when out of range.
TEST(TextMeshRecord, FieldsAreReadAndBadOnesFailWithTheirLine)
{
    ASSERT_TRUE(StartPresentationTests());
    const std::string folder = ScratchFolder();
    const std::string head = "object Score\n  Transform\n  MeshRenderer\n";
    const std::pair<const char*, const char*> cases[] = {
        {"  TextMesh characterSize=0\n", "scene.txt:4: characterSize is not a number above 0"},
        {"  TextMesh fontSize=900\n", "scene.txt:4: fontSize is not 0-500"},
        {"  TextMesh anchor=9\n", "scene.txt:4: anchor is not 0-8"},
        {"  TextMesh alignment=3\n", "scene.txt:4: alignment is not 0-2"},
        {"  TextMesh color=1,1\n", "scene.txt:4: color is not r,g,b,a"},
        {"  TextMesh font=Arial\n", "font"},
    };
    for (const auto& [line, message] : cases)
    {
        std::string error;
        EXPECT_FALSE(databuilder_test::BuildScene(folder, head + line, error)) << line;
        EXPECT_NE(error.find(message), std::string::npos) << line << " gave: " << error;
    }
    std::string error;
    EXPECT_TRUE(databuilder_test::BuildScene(folder, head + "  TextMesh text=12 characterSize=0.1 fontSize=48 anchor=4 alignment=1 color=1,1,1,1\n",
                                             error))
        << error;
}
}
