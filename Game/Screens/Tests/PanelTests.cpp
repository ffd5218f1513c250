// The small pieces the menus are built of: the available and unavailable looks
// of menu buttons, the sliding popups and picture panels, and the language
// carousel with its wrap at the ring's edges.
#include "Game/Screens/Tests/ScreenTestSupport.h"

#include <set>

#include "Game/OptionsMenu.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/Screens/LanguageCarousel.h"
#include "Game/Screens/ScreenMotion.h"
#include "Game/Screens/SlidingPanels.h"

namespace ScreenTests
{
namespace
{
using PanelTest = ScreenTest;

// Each look is checked as a pair, whether the button accepts input and the tint of its label. The
// state component finds the label by itself, as the graphic on the button's first child.
TEST_F(PanelTest, MenuButtonStateSwitchesTheFlagAndTheLabelColour)
{
    SUI::Button* button = MakeButton<MenuButtonState>("Button");
    auto* state = S::Typed::GetComponent<MenuButtonState>(button->get_gameObject());
    auto* label = S::Typed::GetComponent<SUI::Graphic>(button->get_transform()->GetChild(0));
    // The second pass shows that Disable sets a fixed tint instead of darkening the present one:
    // 0.6 stays 0.6 and does not become 0.36.
    for (int twice = 0; twice < 2; ++twice)
    {
        state->Disable();
        EXPECT_FALSE(button->get_acceptsInput());
        EXPECT_FLOAT_EQ(label->get_tint().r, 0.6f);
        EXPECT_FLOAT_EQ(label->get_tint().b, 0.6f);
    }
    state->Enable();
    EXPECT_TRUE(button->get_acceptsInput());
    EXPECT_FLOAT_EQ(label->get_tint().r, 0.949f);
    EXPECT_FLOAT_EQ(label->get_tint().g, 0.914f);
    EXPECT_FLOAT_EQ(label->get_tint().b, 0.824f);

    // A label without a graphic fails after the flag has changed.
    GameObject* bare = MakeUI("Bare");
    // The child is there but has no graphic, so the null reference comes from the missing
    // component and not from a missing child.
    MakeUI("PlainChild", bare);
    auto* plain = S::Typed::AddComponent<SUI::Button>(Wrap(bare));
    auto* plainState = S::Typed::AddComponent<MenuButtonState>(Wrap(bare));
    bool raised = false;
    try
    {
        plainState->Disable();
    }
    catch (const sr::ScriptException& e)
    {
        raised = e.Is<System::NullReferenceException>();
    }
    EXPECT_TRUE(raised);
    // The flag went off before the label was looked up, so the button refuses input even though
    // Disable threw.
    EXPECT_FALSE(plain->get_acceptsInput());
}

// The message box's button says what it does: the label it is shown with,
// over the label its scene gives it (and fills from the language table).
TEST_F(PanelTest, AMessagesButtonShowsTheLabelItIsShownWith)
{
    // The table gives the scene's key the text "OK". The cases "Cancel" and "Annuler" therefore
    // tell the label passed to Show from the one the table supplies; the case "OK" reads the same
    // either way.
    LocalizationManager* texts = AddLocalization();
    texts->Awake();
    texts->Load(sr::Str("en"));
    texts->Fill(sr::Str(R"({"items": [{"key": "online_ok", "text": "OK"}]})"));
    GameObject* root = MakeUI("Message");
    auto* dialog = S::Typed::AddComponent<MessageDialog>(Wrap(root));
    dialog->messageText = MakeText("Text", root);
    dialog->button = MakeButton("Button", root);
    S::Transform* labelObject = dialog->button->get_transform()->GetChild(0);
    Wrap(root)->SetActive(false); // as the scene holds it: the label fills itself when shown
    S::Typed::AddComponent<LocalizedLabel>(labelObject->get_gameObject())->key = sr::Str("online_ok");
    auto* label = S::Typed::GetComponent<SUI::Text>(labelObject);
    // The test calls Start itself because the dialog's object is inactive at this point.
    dialog->Start();
    const struct
    {
        const char* shownWith;
        const char* reads;
    } cases[] = {{"Cancel", "Cancel"}, {"OK", "OK"}, {"Annuler", "Annuler"}};
    for (const auto& c : cases)
    {
        // Hiding first makes each Show turn the object from inactive to active again. That is the
        // moment the localized label fills itself, so every case checks that the passed text wins
        // over that fill.
        dialog->HideImmediate();
        dialog->Show(sr::Str("Waiting"), sr::Str(c.shownWith), nullptr, true, true);
        EXPECT_TRUE(dialog->button->get_gameObject()->get_activeSelf()) << c.shownWith;
        EXPECT_EQ(sr::ToUtf8(label->get_content()), c.reads);
    }
    dialog->HideImmediate();
    // The last case left the button active, so this checks that ShowText hides it and does not
    // merely leave it as it was.
    dialog->ShowText(sr::Str("Without a button"));
    EXPECT_FALSE(dialog->button->get_gameObject()->get_activeSelf());
}

class PopupTest : public ScreenTest
{
protected:
    // Wires by hand the references a scene would hold. The popup is returned active and not yet
    // placed, so a test first calls one of the show or hide methods.
    PopupDialog* MakePopup()
    {
        GameObject* root = Make("Popup");
        auto* popup = S::Typed::AddComponent<PopupDialog>(Wrap(root));
        // A rest position other than 0 tells a panel that came to restX from one that was just put
        // at the origin.
        popup->restX = 40.0f;
        popup->panel = Wrap(MakeUI("Panel", root))->get_transform();
        popup->background = Wrap(Make("Background", {"Transform"}, root));
        popup->messageText = MakeText("Message", root);
        popup->button = MakeButton("Button", root);
        // This label is a text of its own beside the button, not the button's child, and it is the
        // one Show writes to.
        popup->buttonLabel = MakeText("ButtonLabel", root);
        return popup;
    }
};

// A slide takes up to 16 frames of the test clock. The hidden places are plus and minus 3100
// whatever restX is, so with restX at 40 the panel parks at 3100 and not at 3140.
TEST_F(PopupTest, ShowAnimatedEntersFromTheRightAndTheHidesLeaveToEitherSide)
{
    PopupDialog* popup = MakePopup();
    popup->HideImmediate();
    EXPECT_FALSE(Active(popup->panel));
    EXPECT_FLOAT_EQ(X(popup->panel), 3100.0f);
    popup->ShowAnimated();
    EXPECT_TRUE(Active(popup->panel));
    EXPECT_TRUE(popup->background->get_activeSelf());
    // One frame into the slide from 3100 to 40 the panel must still be far out, which shows that
    // it starts at the right edge and does not jump to its rest.
    m_Clock->Frame();
    EXPECT_GT(X(popup->panel), 1000.0f);
    m_Clock->Frames(15);
    EXPECT_FLOAT_EQ(X(popup->panel), 40.0f);
    popup->HideToLeft();
    m_Clock->Frames(14);
    EXPECT_TRUE(Active(popup->panel)); // still clickable while it slides
    // Frames 15 and 16 finish the slide. Only then are the panel and the background switched off,
    // because doing it earlier would cut the movement short.
    m_Clock->Frames(2);
    EXPECT_FLOAT_EQ(X(popup->panel), -3100.0f);
    EXPECT_FALSE(Active(popup->panel));
    EXPECT_FALSE(popup->background->get_activeSelf());
    // No frame is run after this call: the panel must go from -3100 to 40 at once, and the next
    // hide starts from there.
    popup->ShowImmediate();
    EXPECT_FLOAT_EQ(X(popup->panel), 40.0f);
    popup->HideToRight();
    m_Clock->Frames(16);
    EXPECT_FLOAT_EQ(X(popup->panel), 3100.0f);
    EXPECT_FALSE(Active(popup->panel));
}

// One popup is shown three times in a row, so each Show also has to undo what the previous one
// left: the text area's size, the button's visibility and its listeners.
TEST_F(PopupTest, ShowLaysOutTheTextAreaForTheButtonAndReplacesItsListeners)
{
    PopupDialog* popup = MakePopup();
    std::vector<std::string> calls;
    auto* callback = S::Events::EventAction<>::FromLambda([&calls] { calls.push_back("callback"); });
    popup->Show(sr::Str("Connecting"), sr::Str("Cancel"), callback);
    S::RectTransform* area = Screens::RectOf(popup->messageText);
    EXPECT_FLOAT_EQ(area->get_anchoredPosition().y, -728.4f);
    EXPECT_FLOAT_EQ(area->get_sizeDelta().y, 1090.8f);
    EXPECT_EQ(sr::ToUtf8(popup->buttonLabel->get_content()), "Cancel");
    EXPECT_EQ(sr::ToUtf8(popup->messageText->get_content()), "Connecting");
    EXPECT_TRUE(Active(popup->button));
    popup->button->get_onClick()->Invoke();
    EXPECT_EQ(calls, std::vector<std::string>{"callback"});
    EXPECT_FALSE(Active(popup->panel)); // the close ran first, immediately after an immediate show

    // Without a button: the taller area 140.9 lower, the button hidden, its listeners kept.
    popup->Show(sr::Str("Waiting"));
    // The area grows by 281.7 in height and its position drops by half of that. With a centred
    // pivot the top edge stays at about -183 in both layouts (-728.4 + 545.4 and -869.3 + 686.25),
    // and only the bottom edge moves.
    EXPECT_FLOAT_EQ(area->get_anchoredPosition().y, -869.3f);
    EXPECT_FLOAT_EQ(area->get_sizeDelta().x, 1581.8f);
    EXPECT_FLOAT_EQ(area->get_sizeDelta().y, 1372.5f);
    EXPECT_FALSE(Active(popup->button));
    // Invoking the event directly works although the button is hidden. The count of 2 shows that a
    // Show without a button leaves the earlier callback bound.
    popup->button->get_onClick()->Invoke();
    EXPECT_EQ(calls.size(), 2u);

    // Not closing on the click: only the callback.
    popup->Show(sr::Str("Again"), sr::Str("OK"), callback, false, false);
    popup->button->get_onClick()->Invoke();
    // Three calls and not four: the new listener replaced the old one. Had the old pair stayed,
    // its close would also have hidden the panel checked next.
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_TRUE(Active(popup->panel));
    popup->ClearText();
    EXPECT_EQ(sr::ToUtf8(popup->messageText->get_content()), "");
}

TEST_F(PopupTest, ThePicturePanelShowsPictureOneToSix)
{
    GameObject* root = Make("Pictures");
    auto* panel = S::Typed::AddComponent<PicturePanel>(Wrap(root));
    panel->panel = Wrap(MakeUI("Panel", root))->get_transform();
    panel->background = Wrap(Make("Background", {"Transform"}, root));
    panel->titleText = MakeText("Title", root);
    panel->secondText = MakeText("Second", root);
    panel->closeButton = MakeButton("Close", root);
    panel->picture = MakeImage("Picture", root);
    m_Clock->Frame();
    std::set<int32_t> seen;
    // If the six pictures are drawn evenly, the chance that 200 shows miss the first or the last
    // is about 2 * (5/6)^200, or 3 in 10^16, so the test does not fail by bad luck.
    for (int i = 0; i < 200; ++i)
    {
        panel->ShowAnimated();
        seen.insert(panel->pictureNumber);
    }
    // The set is ordered, so its first and last elements are the smallest and largest numbers
    // drawn, and nothing outside 1 to 6 can have come up.
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 6);
    EXPECT_FLOAT_EQ(Screens::RectOf(panel->picture)->get_sizeDelta().y, 4747.0f);
    panel->SetTitle(sr::Str("Stage 3"));
    EXPECT_EQ(sr::ToUtf8(panel->titleText->get_content()), "Stage 3");
    // No frame ran during the 200 shows, so their slides are still pending. Dropping them leaves
    // the closing slide as the only one that moves the panel.
    LeanTween::reset();
    panel->closeButton->get_onClick()->Invoke();
    m_Clock->Frames(16);
    EXPECT_FALSE(Active(panel->panel));
}

class CarouselTest : public ScreenTest
{
protected:
    // Five items 455 apart, the default language's in the centre.
    LanguageCarousel* MakeCarousel()
    {
        // Start runs with the next clock frame, so the items can still be filled in after the
        // component is added. A test must run a frame before it looks at the selection.
        auto* carousel = S::Typed::AddComponent<LanguageCarousel>(Wrap(Make("Carousel")));
        carousel->items = sr::Array<S::GameObject*>::New(5);
        // From left to right the indices stand 3, 4, 0, 1, 2.
        const float xs[5] = {0.0f, 455.0f, 910.0f, -910.0f, -455.0f};
        for (int i = 0; i < 5; ++i)
        {
            GameObject* item = MakeUI("Item");
            // The order of these children matters: Look and the tests reach them by index, 0 for
            // the selected picture, 1 for the unselected one and 2 for the button. The alphas
            // start every item as unselected.
            MakeImage("Selected", item, 0.0f);
            MakeImage("Unselected", item, 1.0f);
            MakeButton("Button", item);
            S::Typed::GetComponent<S::RectTransform>(Wrap(item))->set_anchoredPosition(S::Vector2{xs[i], 20.0f});
            (*carousel->items)[i] = Wrap(item);
        }
        return carousel;
    }
    static float ItemX(S::GameObject* item) { return X(item->get_transform()); }
    // The alpha of one of the item's two pictures, which is how the carousel shows whether the
    // item is selected.
    static float Look(S::GameObject* item, int child)
    {
        return S::Typed::GetComponent<SUI::Graphic>(item->get_transform()->GetChild(child))->get_tint().a;
    }
};

// A position beyond an edge is shifted by 1820, twice the edge of 910: 910.5 becomes -909.5 and
// 1365 becomes -455. The edges themselves stay, so 910 is not turned into -910.
TEST_F(CarouselTest, WrapMovesOnlyWhatLiesPastTheEdges)
{
    const std::pair<float, float> cases[] = {{910.0f, 910.0f}, {-910.0f, -910.0f}, {910.5f, -909.5f}, {-911.0f, 909.0f}, {1365.0f, -455.0f}, {0.0f, 0.0f}};
    for (const auto& [in, out] : cases)
        EXPECT_FLOAT_EQ(LanguageCarousel::Wrap(in), out) << in;
}

TEST_F(CarouselTest, StartSelectsTheStoredLanguageAndTouchesTurnTheRing)
{
    // The language has to be stored before the frame that runs Start, which reads it to choose the
    // item.
    Game::OptionsMenu::SetLanguage(sr::Str(Game::OptionsMenu::kDefaultLanguage));
    LanguageCarousel* carousel = MakeCarousel();
    m_Clock->Frame();
    auto& items = *carousel->items;
    EXPECT_FLOAT_EQ(Look(items[0], 0), 1.0f);
    EXPECT_FLOAT_EQ(Look(items[0], 1), 0.0f);
    // Twenty frames are enough for a turn to finish, so an item still at 455 means that none was
    // started.
    m_Clock->Frames(20);
    EXPECT_FLOAT_EQ(ItemX(items[1]), 455.0f); // the centred item: nothing moves

    // German (index 2, at 910) to the centre: every item moves 910 to the left, wrapping.
    S::Typed::GetComponent<SUI::Button>(items[2]->get_transform()->GetChild(2))->get_onClick()->Invoke();
    // The looks change with the click itself, before any frame has run; only the positions take
    // time.
    EXPECT_FLOAT_EQ(Look(items[0], 0), 0.0f);
    EXPECT_FLOAT_EQ(Look(items[2], 0), 1.0f);
    m_Clock->Frames(19);
    EXPECT_NEAR(ItemX(items[2]), 0.0f, 1e-3f);
    // 0 - 910 lands exactly on the left edge, which Wrap leaves alone.
    EXPECT_NEAR(ItemX(items[0]), -910.0f, 1e-3f);
    EXPECT_NEAR(ItemX(items[1]), -455.0f, 1e-3f);
    EXPECT_NEAR(ItemX(items[3]), 0.0f, 1e-3f);   // -910 - 910 wraps to 0
    EXPECT_NEAR(ItemX(items[4]), 455.0f, 1e-3f); // -455 - 910 wraps to 455
    EXPECT_FLOAT_EQ(Y(items[4]->get_transform()), 20.0f);
}

TEST_F(CarouselTest, TheFirstMatchingCodeSelectsAndAnUnknownCodeSelectsNothing)
{
    // The index is the item's place in the carousel's array. The -1 of the unknown code matches no
    // item, so all five must keep a selected picture with alpha 0.
    const std::pair<const char*, int> cases[] = {{Game::OptionsMenu::kFrench, 1}, {Game::OptionsMenu::kSpanish, 4},
        {Game::OptionsMenu::kGerman, 2}, {Game::OptionsMenu::kJapanese, 3}, {"xx", -1}};
    for (const auto& [code, index] : cases)
    {
        Game::OptionsMenu::SetLanguage(sr::Str(code));
        LanguageCarousel* carousel = MakeCarousel();
        m_Clock->Frame();
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(Look((*carousel->items)[i], 0), i == index ? 1.0f : 0.0f) << code << " item " << i;
        // Selecting an item away from the centre starts a turn. Its tweens are dropped here so
        // they do not run on into the next case.
        LeanTween::reset();
    }
}
}
}
