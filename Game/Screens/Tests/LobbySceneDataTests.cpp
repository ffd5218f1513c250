// The lobby scene in Data/Lobby: the data builder writes it, and read back
// through the loader every reference of the lobby's controller and panels
// names the object the scene meant.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "Game/Screens/Tests/BestFitCheck.h"
#include "Game/Screens/Tests/ShippedTable.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/OnlineScreens.h"
#include "Game/Screens/SlidingPanels.h"
#include "Game/Services/AccountPanel.h"
#include "Game/Services/LocalizationManager.h"
#include "Packages/UI/Core/Text.h"
#include "Packages/Tween/LeanTween.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

namespace
{
class LobbySceneData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        m_Folder = ScratchFolder();
        std::filesystem::create_directories(m_Folder + "/out");
        // The texts refer to the built-in font, which the builder writes first.
        GetPersistentManager().SetPathRemap("library/sedge default resources", (m_Folder + "/out/sedge default resources").c_str());
        DataBuilder builder;
        m_Built = builder.Build(SEDGE_LOBBY_DATA_DIR, m_Folder + "/out");
        m_Error = builder.GetError();
        for (const auto& entry : std::filesystem::directory_iterator(m_Folder + "/out"))
            GetPersistentManager().CloseFile(entry.path().string().c_str(), true);
    }
    void TearDown() override
    {
        databuilder_test::DestroyLoaded(m_Loaded);
        databuilder_test::CloseBuiltFiles(m_Folder + "/out", m_Remapped);
    }
    // As the player loads a scene: the scripts, then the whole level.
    void Load()
    {
        ASSERT_TRUE(m_Built) << m_Error;
        ASSERT_TRUE(databuilder_test::LoadBuiltLevel(m_Folder + "/out", 0, m_Loaded, m_Remapped));
    }
    template<class T>
    T* Script(const char* object)
    {
        for (int32_t id : m_Loaded)
            if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>() && std::strcmp(o->GetName(), object) == 0)
                if (auto* behaviour = static_cast<GameObject*>(o)->QueryComponent<MonoBehaviour>())
                    return reinterpret_cast<T*>(behaviour->GetScriptInstance());
        return nullptr;
    }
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
    std::string m_Folder;
    std::string m_Error;
    bool m_Built = false;
    std::vector<int32_t> m_Loaded;
    std::vector<std::string> m_Remapped;
};

TEST_F(LobbySceneData, TheLobbyAndItsPanelsFindEveryObjectTheyName)
{
    Load();
    auto* lobby = Script<OnlineLobbyController>("Lobby");
    ASSERT_NE(lobby, nullptr);
    const std::pair<const void*, const char*> references[] = {{lobby->accountPanel, "Account"}, {lobby->popup, "Popup"}, {lobby->messageDialog, "Message"},
        {lobby->playersPanel, "Players"}, {lobby->leaderboardPanel, "Leaderboard"}, {lobby->titleGraphic, "Title"}, {lobby->button1, "MenuButton1"},
        {lobby->button2, "MenuButton2"}, {lobby->button3, "MenuButton3"}, {lobby->button4, "MenuButton4"}, {lobby->button5, "MenuButton5"},
        {lobby->backButton, "BackButton"}, {lobby->backdrop, "Backdrop"}, {lobby->statusText, "Status"}};
    for (const auto& [reference, name] : references)
        EXPECT_EQ(OwnerName(reference), name);
    auto* players = Script<PlayerListPanel>("Players");
    ASSERT_NE(players, nullptr);
    EXPECT_EQ(OwnerName(players->itemPrefab), "PlayerRow");
    EXPECT_EQ(OwnerName(players->searchField), "PlayersSearch");
    EXPECT_EQ(OwnerName(players->popupHolder), "Popup");
    EXPECT_FLOAT_EQ(players->rightX, 1755.53f);
    auto* board = Script<LeaderboardPanel>("Leaderboard");
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(OwnerName(board->spinner), "Spinner");
    EXPECT_EQ(OwnerName(board->rowPrefab), "LeaderboardRow");
    auto* challenge = Script<ChallengePanel>("Challenge");
    ASSERT_NE(challenge, nullptr);
    EXPECT_EQ(OwnerName(challenge->panel), "ChallengePanelBody");
    EXPECT_EQ(OwnerName(challenge->messageHolder), "Message");
    EXPECT_FLOAT_EQ(challenge->rightX, 3050.0f);
    auto* account = Script<Game::AccountPanel>("Account");
    ASSERT_NE(account, nullptr);
    const std::pair<const void*, const char*> accountReferences[] = {{account->confirmPopup, "Popup"}, {account->messagePopup, "Message"},
        {account->root, "AccountRoot"}, {account->overlay, "AccountOverlay"}, {account->signInButton, "AccountSignIn"},
        {account->nameButton, "AccountAbout"}, {account->thirdButton, "AccountGuest"}, {account->nameInput, "AccountName"},
        {account->waitIndicator, "AccountWait"}, {account->nameMessage, "AccountNameMessage"}, {account->secondStep, "AccountStep"},
        {account->secondMessage, "AccountStepMessage"}, {account->stepButton1, "AccountStepConfirm"}, {account->stepButton2, "AccountStepBack"},
        {account->passwordInput, "AccountPassword"}};
    for (const auto& [reference, name] : accountReferences)
        EXPECT_EQ(OwnerName(reference), name);
    // Hidden until the sign-in button slides it in; the back key finds it open by its second child.
    EXPECT_FALSE(account->root->get_gameObject()->get_activeSelf());
    EXPECT_EQ(OwnerName(account->get_transform()->GetChild(1)), "AccountRoot");
    EXPECT_FLOAT_EQ(account->offRight, 3200.0f);
    // The lobby's sign-in button opens it.
    LeanTween::reset();
    LeanTween::init(800);
    lobby->OnSignInPressed();
    EXPECT_TRUE(account->root->get_gameObject()->get_activeSelf());
    EXPECT_TRUE(account->overlay->get_activeSelf());
    EXPECT_EQ(account->step, 0);
    LeanTween::reset();
    auto* popup = Script<PopupDialog>("Popup");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(OwnerName(popup->panel), "PopupPanel");
    EXPECT_EQ(OwnerName(popup->background), "PopupBackground");
    EXPECT_EQ(OwnerName(popup->buttonLabel), "PopupButtonLabel");
    EXPECT_FLOAT_EQ(popup->rightX, 3100.0f);
    auto* message = Script<MessageDialog>("Message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(OwnerName(message->messageText), "MessageText");
    EXPECT_EQ(OwnerName(message->button), "MessageButton");
}

// A list fitted to fewer rows than fill it keeps its top where the scene put it, so
// one name stands at the top of the players' list, not in its middle.
TEST_F(LobbySceneData, AListFittedToAFewRowsKeepsItsTop)
{
    Load();
    auto* players = Script<PlayerListPanel>("Players");
    auto* board = Script<LeaderboardPanel>("Leaderboard");
    ASSERT_NE(players, nullptr);
    ASSERT_NE(board, nullptr);
    auto topOf = [](SedgeEngine::Transform* t) {
        auto* rect = sr::Cast<SedgeEngine::RectTransform>(t);
        return rect->get_anchoredPosition().y + (1.0f - rect->get_pivot().y) * rect->get_rect().get_height();
    };
    for (auto [name, list, prefab] : {std::tuple{"players", players->listContent, players->itemPrefab},
             std::tuple{"leaderboard", board->listContent, board->rowPrefab}})
    {
        SCOPED_TRACE(name);
        ASSERT_NE(list, nullptr);
        const float top = topOf(list);
        auto* row = SedgeEngine::Typed::Instantiate(prefab);
        row->get_transform()->SetParent(list, false);
        const float height = sr::Cast<SedgeEngine::RectTransform>(row->get_transform())->get_rect().get_height();
        Screens::FitListToRows(list, {row->get_transform()}, height + Screens::kListRowGap);
        EXPECT_FLOAT_EQ(topOf(list), top) << "the list kept its height's middle, not its top";
        const float rowTop = sr::Cast<SedgeEngine::RectTransform>(row->get_transform())->get_anchoredPosition3D().y + height * 0.5f;
        EXPECT_FLOAT_EQ(rowTop, sr::Cast<SedgeEngine::RectTransform>(list)->get_rect().get_height() * 0.5f) << "the row starts at the list's top";
    }
}

// What the account panel says about a name or a refused sign-in stands whole in
// its box in every language: a long sentence wraps or shrinks, none is cut.
TEST_F(LobbySceneData, TheAccountPanelsMessagesStandWholeInEveryLanguage)
{
    Load();
    const std::pair<const char*, std::vector<const char*>> boxes[] = {
        {"AccountNameMessage", {"account_name_length", "account_name_pattern", "account_invalid_input", "account_unreachable"}},
        {"AccountStepMessage", {"account_wrong_password", "account_invalid_input", "account_unreachable"}}};
    auto* generator = sr::New<SedgeEngine::TextGenerator>();
    for (const char* language : {"en", "de", "fr", "es", "ja"})
    {
        for (const auto& [box, keys] : boxes)
        {
            GameObject* object = nullptr;
            for (int32_t id : m_Loaded)
                if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>() && std::strcmp(o->GetName(), box) == 0)
                    object = static_cast<GameObject*>(o);
            ASSERT_NE(object, nullptr) << box;
            auto* text = SedgeEngine::Typed::GetComponent<SedgeEngine::UI::Text>(static_cast<SedgeEngine::GameObject*>(ManagedWrapperForObject(object)));
            ASSERT_NE(text, nullptr) << box;
            const SedgeEngine::Rect rect = text->get_rectTransform()->get_rect();
            for (const char* key : keys)
            {
                const std::string shipped = shipped_table::Text(std::string(SEDGE_LOBBY_DATA_DIR) + "/..", language, key);
                ASSERT_FALSE(shipped.empty()) << language << " " << key;
                System::String* line = sr::Str(shipped.c_str());
                SCOPED_TRACE(std::string(language) + " " + box + ": " + sr::ToUtf8(line));
                text->set_content(line);
                generator->PopulateFresh(line, text->MakeGenerationSettings(SedgeEngine::Vector2{rect.m_Width, rect.m_Height}));
                EXPECT_EQ(generator->get_visibleCharacterCount(), line->get_Length()) << "a part of the message is cut";
                // A box that shrinks a long message shrinks it not far below the largest
                // size at which its lines, broken anywhere, fill the box (lines that end
                // where a sentence or clause does are a little shorter).
                if (text->get_autoSize())
                {
                    bestfit_test::ExpectDrawnAsLargeAsItsBoxLets(generator, text);
                    SedgeEngine::TextGenerationSettings settings = text->MakeGenerationSettings(SedgeEngine::Vector2{rect.m_Width, rect.m_Height});
                    float drawn = 0.0f, depth = 0.0f;
                    ASSERT_NO_FATAL_FAILURE(bestfit_test::LaidLines(generator, text, settings, drawn, depth));
                    settings.resizeTextForBestFit = false;
                    settings.verticalOverflow = SedgeEngine::VerticalWrapMode::Overflow;
                    for (int32_t size = text->get_autoSizeMaximum(); size > text->get_autoSizeMinimum(); --size)
                    {
                        settings.fontSize = size;
                        float line = 0.0f;
                        ASSERT_NO_FATAL_FAILURE(bestfit_test::LaidLines(generator, text, settings, line, depth));
                        if (depth <= rect.m_Height)
                        {
                            EXPECT_GE(drawn, 0.8f * line) << "drawn far smaller than size " << size << ", which its box holds";
                            break;
                        }
                    }
                }
            }
        }
    }
}
}
