// The script side of the GUI over the engine's own internal calls.
#include <thread>
#include <tuple>
#include <vector>

#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/IMGUI/IMGUIResources.h"
#include "Modules/IMGUI/ScriptBindings/IMGUIBindings.h"
#include "Modules/IMGUI/Tests/IMGUITestSupport.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Text.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/FinalizeScriptObjectsAtExit.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/Graphics.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace SE = SedgeEngine;

namespace
{
// Base fixture for tests that call the script classes directly. Engine objects a test makes itself
// are listed in created by instance ID and destroyed in TearDown.
class IMGUIScriptTest : public GUIStateTest
{
protected:
    static void SetUpTestSuite()
    {
        // The runtime comes up before any image is asked for, and the core module is registered
        // before the two modules that build on it. GoogleTest runs this once for each suite, and
        // the derived fixtures inherit it, so these calls must stand being repeated in one
        // process.
        sr::Initialize();
        SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
        SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
        SE::RegisterIMGUIModule(sr::GetOrCreateImage(SE::kIMGUIModuleAssembly));
        RegisterBuildInternalCalls();
    }
    void SetUp() override
    {
        GUIStateTest::SetUp();
        gameobject_test::EnsureEngine();
    }
    void TearDown() override
    {
        // Reverse order of creation; an ID whose object is already gone resolves to null and is
        // skipped.
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectImmediate(o);
        GUIStateTest::TearDown();
    }
    std::vector<int32_t> created;
};

System::String* S(const char* text) { return sr::Str(text); }

::GUIStyle& Native(SE::GUIStyle* style)
{
    // The wrapper keeps its native record as an untyped pointer. The result is a reference into
    // that record, so the style must be alive and stay so while the reference is used.
    return *static_cast<::GUIStyle*>(style->m_Ptr);
}
}

TEST_F(IMGUIScriptTest, KeyboardEventsParseFromShortTexts)
{
    struct Case
    {
        const char* text;
        int32_t keyCode;
        char16_t character;
        int32_t modifiers;
    };
    // Modifier values add up: "#" gives 1, "^" gives 2, all four prefixes give 15, and 64 marks a
    // function key. "^up" is therefore 64 + 2 = 66. An empty text still gives a key-down event,
    // with key code 0.
    const Case cases[] = {
        {"a", 97, u'a', 0},
        {"#a", 97, 0, 1},         // a modifier clears the character
        {"%&^#x", 120, 0, 15},    // all four prefixes
        {"[5]", 261, u'5', 0},
        {"[enter]", 271, u'\n', 0},
        {"left", 276, 0, 64},     // navigation keys are function keys
        {"^up", 273, 0, 66},
        {"pgup", 280, 0, 64},
        {"page up", 280, 0, 64},  // both names of a pair
        {"pgdown", 281, 0, 64},
        {"page down", 281, 0, 64},
        {"return", 13, u'\n', 0},
        {"F12", 293, 0, 64},
        {"space", 32, u' ', 0},
        {"keypadplus", 270, 0, 0}, // a KeyCode name, any case
        {"", 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SE::Event* e = SE::Event::ParseKeyboardEvent(S(c.text));
        EXPECT_EQ(e->get_rawType(), SE::EventType::KeyDown) << c.text;
        EXPECT_EQ(int32_t(e->get_keyCode()), c.keyCode) << c.text;
        EXPECT_EQ(e->get_character(), c.character) << c.text;
        EXPECT_EQ(int32_t(e->get_modifiers()), c.modifiers) << c.text;
    }
    LogCapture log;
    // A prefix with nothing after it leaves no key name to look up. That is logged and the key
    // code stays 0; nothing is raised.
    SE::Event* unknown = SE::Event::ParseKeyboardEvent(S("#"));
    EXPECT_EQ(int32_t(unknown->get_keyCode()), 0);
    EXPECT_TRUE(log.Contains("Unable to find key name"));
}

TEST_F(IMGUIScriptTest, EventEqualityAndHash)
{
    SE::Event* a = SE::Event::ParseKeyboardEvent(S("^a"));
    SE::Event* b = SE::Event::ParseKeyboardEvent(S("^a"));
    // Bit 2 matches the "^" that was parsed and bit 32 is the extra one that must not count.
    b->set_modifiers(SE::EventModifiers(2 | 32)); // caps lock is ignored
    EXPECT_TRUE(a->Equals(b));
    // Multiplication binds before the bitwise or: 97 * 37 = 3589, and 3589 | 2 = 3591.
    EXPECT_EQ(a->GetHashCode(), 97 * 37 | 2);
    EXPECT_FALSE(a->Equals(SE::Event::ParseKeyboardEvent(S("a"))));

    SE::Event* r1 = sr::New<SE::Event>();
    SE::Event* r2 = sr::New<SE::Event>();
    r1->set_type(SE::EventType::Repaint);
    r2->set_type(SE::EventType::Repaint);
    // Two repaint events with the same content are not equal; only the same object equals itself.
    EXPECT_FALSE(r1->Equals(r2));
    EXPECT_TRUE(r1->Equals(r1));
    // With no key and no modifiers, the hash is just the multiplier: 1 * 37 | 0.
    EXPECT_EQ(r1->GetHashCode(), 37);
}

TEST_F(IMGUIScriptTest, ScratchContentsAreSharedAndReset)
{
    SE::GUIContent* first = SE::GUIContent::Temp(S("one"));
    first->set_tooltip(S("tip"));
    SE::GUIContent* second = SE::GUIContent::Temp(S("two"));
    // Temp hands out one shared object, so a caller must use the result before the next call:
    // after this one, first also reads "two". The tooltip set above has to be gone, or it would
    // show up on an unrelated control.
    EXPECT_EQ(first, second);
    EXPECT_EQ(sr::ToUtf8(second->get_text()), "two");
    EXPECT_EQ(sr::ToUtf8(second->get_tooltip()), "");
    EXPECT_NE(SE::GUIContent::none, sr::New<SE::GUIContent>());
    // An empty array gives an empty array back, while a null one raises.
    EXPECT_EQ(SE::GUIContent::Temp(sr::Array<System::String*>::New(0))->get_Length(), 0);
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { SE::GUIContent::Temp(static_cast<sr::Array<System::String*>*>(nullptr)); }));
}

TEST_F(IMGUIScriptTest, LineHeightRoundsHalfToEven)
{
    TextRendering::Font* font = Object::Produce<TextRendering::Font>();
    created.push_back(font->GetInstanceID());
    font->Reset();
    // A font of size 0 returns its line spacing unscaled, so the spacings below reach the rounding
    // step exactly as written.
    font->m_FontSize = 0;
    SE::GUIStyle* style = sr::New<SE::GUIStyle>();
    static_cast<::GUIStyle*>(style->m_Ptr)->m_Font = font;
    // Ties go to the even neighbour: 14.5 becomes 14 and 15.5 becomes 16. Rounding halves up would
    // give 15 for the first. The other two pairs show ordinary rounding on either side of a half.
    for (auto [spacing, expected] : {std::pair{14.5f, 14.0f}, {15.5f, 16.0f}, {14.4f, 14.0f}, {14.6f, 15.0f}})
    {
        font->m_LineSpacing = spacing;
        EXPECT_EQ(style->get_lineHeight(), expected) << spacing;
    }
}

TEST_F(IMGUIScriptTest, StyleIndicesAndNullOffsetsAreRefused)
{
    SE::GUIStyle* style = sr::New<SE::GUIStyle>();
    EXPECT_NE(style->get_normal()->m_Ptr, nullptr);
    // Both calls must return the same wrapper object, so a change made through one is seen through
    // the other.
    EXPECT_EQ(style->get_margin(), style->get_margin());
    // The internal calls are looked up by full signature and called directly, which tests their
    // own index and null checks without the script properties in between.
    sr::InternalCall<void* (*)(System::Object*, int32_t)> statePtr("SedgeEngine.GUIStyle::GetStyleStatePtr(System.Int32)");
    sr::InternalCall<void* (*)(System::Object*, int32_t)> offsetPtr("SedgeEngine.GUIStyle::GetRectOffsetPtr(System.Int32)");
    sr::InternalCall<void (*)(System::Object*, int32_t, void*)> assign("SedgeEngine.GUIStyle::AssignRectOffset(System.Int32,System.IntPtr)");
    // 7 is the last of the eight states; 8 and -1 are the first values outside either end.
    EXPECT_NE(statePtr()(style, 7), nullptr);
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { statePtr()(style, 8); }));
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { statePtr()(style, -1); }));
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { offsetPtr()(style, 4); }));
    // The index 2 is valid here, so it is the null source that gets refused. Further down a valid
    // source meets the bad index 4, which separates the two checks.
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] { assign()(style, 2, nullptr); }));
    SE::RectOffset* padding = sr::New<SE::RectOffset>(1, 2, 3, 4);
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { assign()(style, 4, padding->nativePtr); }));
    style->set_padding(padding);
    EXPECT_EQ(style->get_padding()->get_bottom(), 4);
    // The property raises a different exception from the internal call: NullReferenceException
    // here, ArgumentNullException there.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { style->set_padding(nullptr); }));

    // A wrapper whose native record is gone is refused, not dereferenced.
    SE::GUIStyle* dead = sr::New<SE::GUIStyle>();
    // Finalize is called by hand so that the test does not depend on when a collection runs.
    dead->Finalize();
    EXPECT_TRUE(RaisesArgumentNull([&] { dead->get_wordWrap(); }, "_sedge_self"));
}

TEST_F(IMGUIScriptTest, FinalisersOffTheMainThreadQueueTheirFrees)
{
    sr::InternalCall<void* (*)(int32_t)> create("SedgeEngine.Event::Internal_Create(System.Int32)");
    sr::InternalCall<void (*)(void*)> destroy("SedgeEngine.Event::Internal_Destroy(System.IntPtr)");
    // Created on the test's own thread; only the destroy call comes from another one, as it would
    // from a collector thread.
    void* native = create()(0);
    std::thread collector([&] { destroy()(native); });
    collector.join();
    // The join guarantees that the request has been made. The exact count also relies on the queue
    // being empty when the test starts.
    EXPECT_EQ(GetQueuedGUINativeFreeCount(), 1u);
    // The free happens only here, on the thread that drains the queue.
    RunQueuedGUINativeFrees();
    EXPECT_EQ(GetQueuedGUINativeFreeCount(), 0u);
}

TEST_F(IMGUIScriptTest, CustomStylesBeatBuiltInOnesWhateverTheCase)
{
    SE::GUISkin* skin = sr::New<SE::GUISkin>();
    SE::GUIStyle* custom = sr::New<SE::GUIStyle>();
    custom->set_name(S("BUTTON"));
    SE::GUIStyle* later = sr::New<SE::GUIStyle>();
    later->set_name(S("Extra"));
    SE::GUIStyle* earlier = sr::New<SE::GUIStyle>();
    earlier->set_name(S("extra"));
    // "extra" and "Extra" collide when case is ignored, and the array order decides: the entry
    // with the higher index wins the lookup below.
    auto* customs = sr::Array<SE::GUIStyle*>::New(3);
    (*customs)[0] = custom;
    (*customs)[1] = earlier;
    (*customs)[2] = later;
    skin->set_customStyles(customs);
    EXPECT_EQ(skin->FindStyle(S("Button")), custom);
    // A custom style named like a built-in one wins the lookup by name but does not replace the
    // skin's own button property.
    EXPECT_NE(skin->get_button(), custom);
    EXPECT_EQ(skin->FindStyle(S("LABEL")), skin->get_label());
    EXPECT_EQ(sr::ToUtf8(skin->get_label()->get_name()), "label");
    EXPECT_EQ(skin->FindStyle(S("EXTRA")), later);
    EXPECT_EQ(skin->FindStyle(S("missing")), nullptr);
    LogCapture log;
    // GetStyle differs from FindStyle in that a missing name gives the shared error style and a
    // log entry, not null.
    EXPECT_EQ(skin->GetStyle(S("missing")), SE::GUISkin::get_error());
    EXPECT_TRUE(log.Contains("Unable to find style 'missing'"));

    EXPECT_FLOAT_EQ(skin->get_settings()->get_cursorFlashSpeed(), 2.0f);
    // Zero is a real setting: it must read back as 0 and not turn into the default of 2.
    skin->get_settings()->m_CursorFlashSpeed = 0.0f;
    EXPECT_FLOAT_EQ(skin->get_settings()->get_cursorFlashSpeed(), 0.0f);
}

TEST_F(IMGUIScriptTest, ExitSignalIsRecognisedThroughWrappersOnly)
{
    EXPECT_TRUE(SE::GUIUtility::ShouldRethrowException(sr::New<SE::GUIExitException>()));
    EXPECT_FALSE(SE::GUIUtility::ShouldRethrowException(sr::New<System::InvalidOperationException>()));
    // Null is accepted as a plain "no", so a caller need not check first.
    EXPECT_FALSE(SE::GUIUtility::ShouldRethrowException(nullptr));
}

TEST_F(IMGUIScriptTest, WindowDelegateRestoresTheSkinWhenTheWindowThrows)
{
    SE::GUISkin* outer = sr::New<SE::GUISkin>(SE::ScriptConstruct{});
    SE::GUISkin* window = sr::New<SE::GUISkin>(SE::ScriptConstruct{});
    // Both skins must have live native objects before the test goes on. The check comes before the
    // GUI depth is changed, so an early return leaves that untouched.
    ASSERT_TRUE(SE::Object::op_Implicit(outer) && SE::Object::op_Implicit(window));
    State().m_OnGUIDepth = 1; // inside a GUI pass
    SE::GUI::set_skin(outer);
    SE::GUISkin* seen = nullptr;
    // Records the skin in force while the window function runs and then throws, so the restore has
    // to work on the exception path.
    auto* throwing = System::Action<int32_t>::FromLambda([&](int32_t) {
        seen = SE::GUI::get_skin();
        sr::Raise<System::InvalidOperationException>("window failed");
    });
    EXPECT_TRUE(Raises<System::InvalidOperationException>(
        [&] { SE::GUI::CallWindowDelegate(throwing, 1, 0, window, 0, 10, 10, nullptr); }));
    // The window's skin was active inside the call; after the exception both GUI's skin and
    // GUISkin::current are the outer one again.
    EXPECT_EQ(seen, window);
    EXPECT_EQ(SE::GUI::get_skin(), outer);
    EXPECT_EQ(SE::GUISkin::current, outer);
    // At depth 0 there is no GUI pass, and asking for the skin raises. This also puts back the
    // depth set above.
    State().m_OnGUIDepth = 0;
    EXPECT_TRUE(Raises<System::ArgumentException>([] { SE::GUI::get_skin(); }));
    // Skins made by script keep their native objects until destroyed.
    SE::Object::DestroyImmediate(window);
    SE::Object::DestroyImmediate(outer);
}

namespace
{
// A GUI pass on display 0 with the script side's master event current.
class GUIControlTest : public IMGUIScriptTest
{
protected:
    void SetUp() override
    {
        IMGUIScriptTest::SetUp();
        // The master event becomes current before the clip and the pass are begun, because both
        // then work on that event through State().
        SE::Event::Internal_MakeMasterEventCurrent(0);
        State().Clip().BeginEvent(State().Event());
        State().BeginOnGUI(list);
        skin = sr::New<SE::GUISkin>();
        // The pass gets a skin made for this test, so controls that look up styles do not depend
        // on a skin left by another one.
        skin->Apply();
        SE::GUI::currentSkin = skin;
    }
    void TearDown() override
    {
        // The pass is ended while its event is still current; only then does the state go back to
        // its own event, so it does not keep pointing at the script side's one.
        State().EndOnGUI();
        State().SetEvent(&State().ownEvent);
        SE::GUI::currentSkin = nullptr;
        IMGUIScriptTest::TearDown();
    }
    // The next event of the pass: its type, mouse position and key.
    GUIEvent& Next(int32_t type, Vector2f mouse = Vector2f(0, 0), int32_t key = 0, int32_t modifiers = 0)
    {
        // Writes into the native record behind the current script event, so controls and test see
        // the same values. Each call returns the same record: check whether an event was used
        // before calling Next again.
        GUIEvent& e = *static_cast<GUIEvent*>(SE::Event::get_current()->m_Ptr);
        e.type = type;
        e.mousePosition = mouse;
        e.keyCode = uint16_t(key);
        e.modifiers = modifiers;
        // -1 marks the mouse as inside the visible area. With 0, controls would treat it as
        // outside whatever its position.
        State().m_CanvasGUIState.m_GUIClipState.mouseInside = -1;
        State().BeginOnGUI(list); // each event walks the same controls from the start
        // TearDown ends the pass just once however many events were begun, so the depth is set to
        // 1 here and not left to add up.
        State().m_OnGUIDepth = 1;
        return e;
    }
    ControlIDList list;
    SE::GUISkin* skin = nullptr;
};

const SE::Rect kButton{0, 0, 100, 20};
}

TEST_F(GUIControlTest, ButtonReportsAReleaseInsideAfterAPressInside)
{
    struct Case
    {
        const char* name;
        Vector2f press, release;
        bool clicked;
    };
    const Case cases[] = {
        {"inside", Vector2f(10, 10), Vector2f(50, 10), true},
        {"release outside", Vector2f(10, 10), Vector2f(150, 10), false},
        {"press outside", Vector2f(150, 10), Vector2f(50, 10), false},
    };
    for (const Case& c : cases)
    {
        // The flag stays set after a click, so the first case would otherwise leak into the next.
        SE::GUI::set_changed(false);
        Next(kEventMouseDown, c.press);
        // A press alone never counts as a click; it only captures the mouse.
        EXPECT_FALSE(SE::GUI::Button(kButton, S("ok"))) << c.name;
        GUIEvent& up = Next(kEventMouseUp, c.release);
        EXPECT_EQ(SE::GUI::Button(kButton, S("ok")), c.clicked) << c.name;
        EXPECT_EQ(SE::GUI::get_changed(), c.clicked) << c.name;
        // The capture is released and the release used whenever the press was inside.
        EXPECT_EQ(GetHotControl(), 0) << c.name;
        // The button is 100 wide, so x = 150 is outside. When the press was there, the button
        // never captured the mouse and must leave the release for other controls.
        EXPECT_EQ(up.type == kEventUsed, c.press.x < 100) << c.name;
    }
}

TEST_F(GUIControlTest, ToggleFlipsOnlyOnItsActivation)
{
    const SE::Rect r{0, 0, 20, 20};
    SE::GUIContent* content = SE::GUIContent::Temp(S("t"));
    // A repaint first: the toggle returns the value it was given and registers its control ID,
    // which is then read from the end of the list and used for keyboard focus below.
    Next(kEventRepaint);
    EXPECT_TRUE(SE::GUI::Toggle(r, true, content, skin->get_toggle()));
    const int32_t id = list.entries.back().id;
    Next(kEventMouseDown, Vector2f(5, 5));
    // The press returns the value unchanged; the flip comes with the release.
    EXPECT_FALSE(SE::GUI::Toggle(r, false, content, skin->get_toggle()));
    Next(kEventMouseUp, Vector2f(5, 5));
    EXPECT_TRUE(SE::GUI::Toggle(r, false, content, skin->get_toggle()));

    // Keys activate only the focused toggle and only without shift, control, alt or command.
    State().keyboardControl = id;
    // 32 is the space key and 1 the shift modifier, so the focused toggle ignores this one.
    Next(kEventKeyDown, Vector2f(0, 0), 32, 1);
    EXPECT_FALSE(SE::GUI::Toggle(r, false, content, skin->get_toggle()));
    Next(kEventKeyDown, Vector2f(0, 0), 32);
    EXPECT_TRUE(SE::GUI::Toggle(r, false, content, skin->get_toggle()));
    // 271 is the key that "[enter]" parses to. It flips in the other direction, from true to
    // false.
    Next(kEventKeyDown, Vector2f(0, 0), 271);
    EXPECT_FALSE(SE::GUI::Toggle(r, true, content, skin->get_toggle()));
}

TEST_F(GUIControlTest, RepeatButtonReportsEveryRepaintWhileHeld)
{
    SE::GUIContent* content = SE::GUIContent::Temp(S("r"));
    Next(kEventMouseDown, Vector2f(5, 5));
    // The press only captures; the button starts reporting with the next repaint.
    EXPECT_FALSE(SE::GUI::DoRepeatButton(kButton, content, skin->get_button(), SE::FocusType::Passive));
    for (int i = 0; i < 3; ++i)
    {
        Next(kEventRepaint, Vector2f(5, 5));
        EXPECT_TRUE(SE::GUI::DoRepeatButton(kButton, content, skin->get_button(), SE::FocusType::Passive));
    }
    // The mouse is off the button but still held: nothing is reported, yet the capture stays, so
    // the release below is still handled.
    Next(kEventRepaint, Vector2f(500, 5));
    EXPECT_FALSE(SE::GUI::DoRepeatButton(kButton, content, skin->get_button(), SE::FocusType::Passive));
    Next(kEventMouseUp, Vector2f(5, 5));
    // A release over the button reports once more and frees the capture.
    EXPECT_TRUE(SE::GUI::DoRepeatButton(kButton, content, skin->get_button(), SE::FocusType::Passive));
    EXPECT_EQ(GetHotControl(), 0);
}

TEST(GUIScaledTextureRects, ScaleModes)
{
    struct Case
    {
        SE::Rect position;
        int32_t mode;
        float aspect;
        SE::Rect screen, source;
    };
    // A 100 by 100 square has aspect 1 and the 200 by 100 rect has aspect 2, so both wider and
    // narrower textures get tested.
    const SE::Rect square{0, 0, 100, 100};
    const SE::Rect wide{10, 20, 200, 100};
    // Mode 0 stretches, 1 crops the source, 2 fits the screen rect. Cropping aspect 2 into the
    // square keeps 1 / 2 of the width, starting at (1 - 0.5) / 2 = 0.25. Fitting aspect 1 into the
    // wide rect gives width 100, starting at 10 + (200 - 100) / 2 = 60.
    const Case cases[] = {
        {square, 0, 2.0f, square, SE::Rect{0, 0, 1, 1}},
        {square, 1, 2.0f, square, SE::Rect{0.25f, 0, 0.5f, 1}}, // a texture twice as wide, cropped
        {square, 1, 0.5f, square, SE::Rect{0, 0.25f, 1, 0.5f}},
        {square, 2, 2.0f, SE::Rect{0, 25, 100, 50}, SE::Rect{0, 0, 1, 1}},
        {square, 2, 0.5f, SE::Rect{25, 0, 50, 100}, SE::Rect{0, 0, 1, 1}},
        // Off the origin and not square: the fitted rect keeps the position's corner.
        {wide, 2, 1.0f, SE::Rect{60, 20, 100, 100}, SE::Rect{0, 0, 1, 1}},
        {wide, 2, 4.0f, SE::Rect{10, 45, 200, 50}, SE::Rect{0, 0, 1, 1}},
        {wide, 1, 4.0f, wide, SE::Rect{0.25f, 0, 0.5f, 1}},
        {wide, 1, 2.0f, wide, SE::Rect{0, 0, 1, 1}}, // equal aspects crop nothing
    };
    for (const Case& c : cases)
    {
        SE::Rect screen{}, source{};
        ASSERT_TRUE(SE::GUI::ComputeScaledTextureRects(c.position, c.mode, c.aspect, screen, source));
        EXPECT_TRUE(screen == c.screen) << c.mode << " " << c.aspect;
        EXPECT_TRUE(source == c.source) << c.mode << " " << c.aspect;
    }
    for (int32_t mode : {-1, 3})
    {
        // Modes just outside 0 to 2 return false and must leave both outputs as they were, hence
        // the recognisable starting values.
        SE::Rect screen{1, 2, 3, 4}, source{5, 6, 7, 8};
        EXPECT_FALSE(SE::GUI::ComputeScaledTextureRects(square, mode, 1.0f, screen, source));
        EXPECT_TRUE(screen == (SE::Rect{1, 2, 3, 4}));
        EXPECT_TRUE(source == (SE::Rect{5, 6, 7, 8}));
    }
}

namespace
{
// A texture of a fixed size with no engine texture behind it.
struct FakeTexture : SE::Texture
{
    // 200 by 100 gives the aspect of 2 that the "own aspect" cases below count on.
    int32_t get_width() override { return 200; }
    int32_t get_height() override { return 100; }
};

// The texture draws the GUI hands the graphics call, and three stand-in
// materials so the choice among them can be seen (the test engine has no GUI shaders).
struct TextureDraws
{
    // Static because internal calls are plain functions with no object to carry state. The list
    // therefore outlives a test and has to be cleared by each one.
    static inline std::vector<SE::Internal_DrawTextureArguments> draws;
    static inline SE::Material* blend = nullptr;
    static inline SE::Material* blit = nullptr;
    static inline SE::Material* rounded = nullptr;
    // The arguments are copied, since the pointer belongs to the caller and may not outlast the
    // call.
    static void Record(SE::Internal_DrawTextureArguments* args) { draws.push_back(*args); }
    static System::Object* Blend() { return blend; }
    static System::Object* Blit() { return blit; }
    static System::Object* Rounded() { return rounded; }
};

class GUIDrawTextureTest : public GUIControlTest
{
protected:
    void SetUp() override
    {
        GUIControlTest::SetUp();
        // Installed once per process: the class must not be defined twice, and the replaced
        // internal calls are not put back afterwards. The class also has to exist before the first
        // FakeTexture is made below.
        static bool s_Installed = false;
        if (!s_Installed)
        {
            s_Installed = true;
            sr::DefineClass<FakeTexture, SE::Texture>(sr::GetOrCreateImage("IMGUITests.dll"), "IMGUITests", "FakeTexture");
            TextureDraws::blend = sr::New<SE::Material>();
            TextureDraws::blit = sr::New<SE::Material>();
            TextureDraws::rounded = sr::New<SE::Material>();
            sr::RegisterInternalCall("SedgeEngine.Graphics::Internal_DrawTexture", &TextureDraws::Record);
            sr::RegisterInternalCall("SedgeEngine.GUI::get_blendMaterial", &TextureDraws::Blend);
            sr::RegisterInternalCall("SedgeEngine.GUI::get_blitMaterial", &TextureDraws::Blit);
            sr::RegisterInternalCall("SedgeEngine.GUI::get_roundedRectMaterial", &TextureDraws::Rounded);
        }
        TextureDraws::draws.clear();
        texture = sr::New<FakeTexture>();
    }
    FakeTexture* texture = nullptr;
};
}

TEST_F(GUIDrawTextureTest, MaterialAndRectsFollowTheArguments)
{
    // These values index the materials array below, so the two orders must match.
    enum Which { kBlend, kBlit, kRounded };
    struct Case
    {
        const char* name;
        int32_t mode;
        bool alphaBlend;
        float aspect, borderWidth, radius;
        Which material;
        SE::Rect screen, source;
    };
    const SE::Rect square{0, 0, 100, 100};
    // An aspect of 0 means the texture's own, 200 / 100 = 2. A border or radius above the
    // tolerance picks the rounded material, whatever alphaBlend says; otherwise alphaBlend chooses
    // between blend and blit. A border of 1e-6 counts as none.
    const Case cases[] = {
        {"stretch", 0, true, 0, 0, 0, kBlend, square, SE::Rect{0, 0, 1, 1}},
        {"crop, own aspect 2", 1, true, 0, 0, 0, kBlend, square, SE::Rect{0.25f, 0, 0.5f, 1}},
        {"fit, own aspect 2", 2, false, 0, 0, 0, kBlit, SE::Rect{0, 25, 100, 50}, SE::Rect{0, 0, 1, 1}},
        {"given aspect", 2, true, 0.5f, 0, 0, kBlend, SE::Rect{25, 0, 50, 100}, SE::Rect{0, 0, 1, 1}},
        {"radius beats no blending", 0, false, 0, 0, 4, kRounded, square, SE::Rect{0, 0, 1, 1}},
        {"border", 0, true, 0, 1, 0, kRounded, square, SE::Rect{0, 0, 1, 1}},
        {"below the tolerance", 0, false, 0, 1e-6f, 0, kBlit, square, SE::Rect{0, 0, 1, 1}},
    };
    SE::Material* const materials[] = {TextureDraws::blend, TextureDraws::blit, TextureDraws::rounded};
    const SE::Color tint{0.5f, 0.25f, 1, 1};
    // One repaint serves all cases, because drawing a texture does not use the event up.
    Next(kEventRepaint);
    for (const Case& c : cases)
    {
        TextureDraws::draws.clear();
        SE::GUI::DrawTexture(square, texture, c.mode, c.alphaBlend, c.aspect, tint, c.borderWidth, c.radius);
        // Must stop the test on failure, since the next line reads the first entry.
        ASSERT_EQ(TextureDraws::draws.size(), 1u) << c.name;
        const SE::Internal_DrawTextureArguments& d = TextureDraws::draws[0];
        EXPECT_EQ(d.mat, materials[c.material]) << c.name;
        EXPECT_TRUE(d.screenRect == c.screen) << c.name;
        EXPECT_TRUE(d.sourceRect == c.source) << c.name;
        EXPECT_EQ(d.texture, texture) << c.name;
        EXPECT_EQ(d.pass, 0) << c.name;
        EXPECT_EQ(d.leftBorder + d.rightBorder + d.topBorder + d.bottomBorder, 0) << c.name;
        // A single width or radius is passed on as a four-part value; one part of each is checked.
        EXPECT_FLOAT_EQ(d.borderWidths.w, c.borderWidth) << c.name;
        EXPECT_FLOAT_EQ(d.cornerRadiuses.x, c.radius) << c.name;
        EXPECT_FLOAT_EQ(d.color.g, 0.25f) << c.name;
    }

    // The short form stretches, blends and tints with the GUI colour.
    TextureDraws::draws.clear();
    // Pure red has a green of 0, which tells the GUI colour apart from the 0.25 green used above.
    // White is put back right after the draw.
    SE::GUI::set_color(SE::Color{1, 0, 0, 1});
    SE::GUI::DrawTexture(square, texture);
    SE::GUI::set_color(SE::Color{1, 1, 1, 1});
    ASSERT_EQ(TextureDraws::draws.size(), 1u);
    EXPECT_EQ(TextureDraws::draws[0].mat, TextureDraws::blend);
    EXPECT_FLOAT_EQ(TextureDraws::draws[0].color.g, 0.0f);
    EXPECT_TRUE(TextureDraws::draws[0].sourceRect == (SE::Rect{0, 0, 1, 1}));

    // Separate widths and radii: one non-zero corner is enough for the rounded material.
    TextureDraws::draws.clear();
    SE::GUI::DrawTexture(square, texture, 0, true, 0, tint, SE::Vector4{0, 0, 0, 0}, SE::Vector4{0, 0, 3, 0});
    ASSERT_EQ(TextureDraws::draws.size(), 1u);
    EXPECT_EQ(TextureDraws::draws[0].mat, TextureDraws::rounded);
}

TEST_F(GUIDrawTextureTest, OnlyARepaintWithATextureInsideThePassDraws)
{
    const SE::Rect r{0, 0, 10, 10};
    // The mouse lies over the rect, so it is the event type alone that stops this draw.
    Next(kEventMouseDown, Vector2f(5, 5));
    SE::GUI::DrawTexture(r, texture);
    Next(kEventLayout);
    SE::GUI::DrawTexture(r, texture);
    EXPECT_TRUE(TextureDraws::draws.empty());

    Next(kEventRepaint);
    SE::GUI::DrawTexture(r, texture, 7); // an unknown scale mode draws nothing
    EXPECT_TRUE(TextureDraws::draws.empty());
    {
        LogCapture log;
        SE::GUI::DrawTexture(r, nullptr);
        EXPECT_TRUE(log.Contains("Texture to draw is null"));
    }
    EXPECT_TRUE(TextureDraws::draws.empty());

    // Outside a GUI pass the call raises instead of silently drawing nothing. The depth goes back
    // to 1 afterwards, because TearDown still ends the pass.
    State().m_OnGUIDepth = 0;
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { SE::GUI::DrawTexture(r, texture); }));
    State().m_OnGUIDepth = 1;
    EXPECT_TRUE(TextureDraws::draws.empty());
}

TEST_F(IMGUIScriptTest, StateObjectsAreKeptPerControlIDAndExactType)
{
    System::Type* slider = sr::TypeObjectOf(sr::ClassOf<SE::SliderState>());
    System::Type* scrollView = sr::TypeObjectOf(sr::ClassOf<SE::ScrollViewState>());
    auto* first = static_cast<SE::SliderState*>(SE::GUIUtility::GetStateObjectForControl(slider, 5));
    ASSERT_NE(first, nullptr);
    // The object is created on first request with exactly the type asked for.
    EXPECT_EQ(first->GetClass(), sr::ClassOf<SE::SliderState>());
    EXPECT_FALSE(first->dragging);
    // Marks the object, so that a fresh one can be told from a kept one by its flag as well as by
    // its address.
    first->dragging = true;
    EXPECT_EQ(SE::GUIUtility::GetStateObjectForControl(slider, 5), first);
    EXPECT_NE(SE::GUIUtility::GetStateObjectForControl(slider, 6), first);

    // Another kind of control on the same ID replaces the state; coming back starts afresh.
    System::Object* scroll = SE::GUIUtility::GetStateObjectForControl(scrollView, 5);
    EXPECT_EQ(scroll->GetClass(), sr::ClassOf<SE::ScrollViewState>());
    // The template form must find the object that the form taking a type object made, not create a
    // second one.
    EXPECT_EQ(SE::GUIUtility::GetStateObjectForControl<SE::ScrollViewState>(5), scroll);
    SE::SliderState* again = SE::GUIUtility::GetStateObjectForControl<SE::SliderState>(5);
    EXPECT_NE(again, first);
    EXPECT_FALSE(again->dragging);
    // The last argument is the control ID. The handler gets its state from the same store, so it
    // sees the object fetched above.
    SE::SliderHandler handler{SE::Rect{}, 0, 0, 0, 1, nullptr, nullptr, true, 5};
    EXPECT_EQ(handler.State(), again);

    EXPECT_TRUE(RaisesArgumentNull([] { SE::GUIUtility::GetStateObjectForControl(nullptr, 5); }, "type"));
    // String has no constructor without arguments, so no state can be created. As the last check
    // shows, the failed request leaves the state already held for ID 5 in place.
    System::Type* noDefault = sr::TypeObjectOf(sr::ClassOf<System::String>());
    EXPECT_TRUE(Raises<System::MissingMethodException>([&] { SE::GUIUtility::GetStateObjectForControl(noDefault, 5); }));
    EXPECT_EQ(SE::GUIUtility::GetStateObjectForControl(slider, 5), again);
}

namespace
{
// Makes n separate contents labelled "0", "1" and so on. They are new objects because the scratch
// content from Temp would be the same one for each button.
sr::Array<SE::GUIContent*>* Contents(int32_t n)
{
    auto* contents = sr::Array<SE::GUIContent*>::New(n);
    for (int32_t i = 0; i < n; ++i)
        (*contents)[i] = sr::New<SE::GUIContent>(sr::Format("{0}", i));
    return contents;
}
}

TEST_F(GUIControlTest, ToolbarSelectionChangesOnlyOnAReleaseOverThePressedButton)
{
    const SE::Rect bar{0, 0, 400, 20}; // four buttons of 100
    sr::Array<SE::GUIContent*>* contents = Contents(4);
    // Both null arguments are optional lists; without an enabled list the buttons all react.
    auto toolbar = [&](int32_t selected) {
        return SE::GUI::Toolbar(bar, selected, contents, nullptr, skin->get_button(),
            SE::GUI::ToolbarButtonSize::Fixed, nullptr);
    };
    struct Case
    {
        const char* name;
        float press, release;
        int32_t expected;
        bool changed;
    };
    // With buttons 100 wide, x = 250 falls in button 2 and x = 350 in button 3. Only press and
    // release on the same button select it; the first case keeps selection 0 and sets no change
    // flag.
    const Case cases[] = {
        {"press 2, release 3", 250, 350, 0, false},
        {"press 2, release 2", 250, 260, 2, true},
        {"press outside", 450, 250, 0, false},
    };
    for (const Case& c : cases)
    {
        SE::GUI::set_changed(false);
        Next(kEventMouseDown, Vector2f(c.press, 5));
        // A press returns the old selection, so a caller that stores the result sees no change
        // until the release.
        EXPECT_EQ(toolbar(0), 0) << c.name;
        Next(kEventMouseUp, Vector2f(c.release, 5));
        EXPECT_EQ(toolbar(0), c.expected) << c.name;
        EXPECT_EQ(SE::GUI::get_changed(), c.changed) << c.name;
        // The capture is gone after each release, even one over a different button.
        EXPECT_EQ(GetHotControl(), 0) << c.name;
    }
}

TEST_F(GUIControlTest, ButtonRectsKeepTheWiderMarginBetweenNeighbours)
{
    SE::GUIStyle* style = skin->get_button();
    SE::RectOffset* margin = style->get_margin();
    margin->set_left(4);
    margin->set_right(4);
    margin->set_top(4);
    margin->set_bottom(4);
    // Neighbours share the larger of their two margins, not the sum: n buttons leave n - 1 gaps of
    // max(4, 4) = 4, so 5 buttons need 16.
    EXPECT_EQ(SE::GUI::CalcGridSpacing(1, style, style, style), 0);
    EXPECT_EQ(SE::GUI::CalcGridSpacing(2, style, style, style), 4);
    EXPECT_EQ(SE::GUI::CalcGridSpacing(3, style, style, style), 8);
    EXPECT_EQ(SE::GUI::CalcGridSpacing(5, style, style, style), 16);
    // Three buttons of 30 with margins 4 in one row, then a second row below.
    sr::Array<SE::Rect>* rects = SE::GUI::CalcButtonRects(SE::Rect{10, 0, 0, 0}, Contents(4), 3, 30, 20, style, style,
        style, style, false, SE::GUI::ToolbarButtonSize::Fixed);
    // Each step is 30 + 4: 10, 44, 78. The fourth button wraps back to x = 10, one row down at y =
    // 20 + 4 = 24.
    const float xs[] = {10, 44, 78, 10};
    const float ys[] = {0, 0, 0, 24};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ((*rects)[i].m_XMin, xs[i]) << i;
        EXPECT_FLOAT_EQ((*rects)[i].m_YMin, ys[i]) << i;
        EXPECT_FLOAT_EQ((*rects)[i].m_Width, 30) << i;
    }
}

TEST_F(GUIControlTest, ToolbarChecksItsEnabledListAndRestoresEnabled)
{
    const SE::Rect bar{0, 0, 300, 20};
    sr::Array<SE::GUIContent*>* contents = Contents(3);
    // Two flags for three buttons: a list of the wrong length is refused.
    auto* wrong = sr::Array<bool>::New(2);
    Next(kEventRepaint);
    EXPECT_TRUE(Raises<System::ArgumentException>([&] {
        SE::GUI::Toolbar(bar, 0, contents, nullptr, nullptr, SE::GUI::ToolbarButtonSize::Fixed, wrong);
    }));
    // The middle entry is never set, so it keeps the false that a new array starts with.
    auto* enabled = sr::Array<bool>::New(3);
    (*enabled)[0] = true;
    (*enabled)[2] = true;
    // The disabled middle button ignores a press.
    Next(kEventMouseDown, Vector2f(150, 5));
    SE::GUI::Toolbar(bar, 0, contents, nullptr, nullptr, SE::GUI::ToolbarButtonSize::Fixed, enabled);
    EXPECT_EQ(GetHotControl(), 0);
    // The toolbar switches the global enabled flag for each button and must leave it as it found
    // it.
    EXPECT_TRUE(SE::GUI::get_enabled());
    Next(kEventMouseDown, Vector2f(250, 5));
    SE::GUI::Toolbar(bar, 0, contents, nullptr, nullptr, SE::GUI::ToolbarButtonSize::Fixed, enabled);
    // The third button is enabled, so the same kind of press does capture. No release follows,
    // hence the capture is dropped by hand.
    EXPECT_NE(GetHotControl(), 0);
    SetHotControl(0);
}

namespace
{
// Tests move this by hand in place of waiting, so the repeat times are exact.
double s_Now = 0.0;

// The slider tests' local clock: s_Now milliseconds after a fixed local time.
System::DateTime TestNow()
{
    return System::DateTime::Create(2026, 3, 1, 12, 0, 0, 0, System::DateTimeKind::Local).AddMilliseconds(s_Now);
}

class GUISliderTest : public GUIControlTest
{
protected:
    void SetUp() override
    {
        GUIControlTest::SetUp();
        trough = sr::New<SE::GUIStyle>();
        thumb = sr::New<SE::GUIStyle>();
        // With the thumb 10 wide in a 100 wide trough, 90 points of travel remain, which keeps the
        // expected values round.
        Native(thumb).m_FixedWidth = 10;
        s_Now = 1000.0;
        // The clock is set after the base SetUp and taken away again in TearDown, so that other
        // suites do not run on frozen time.
        SE::GUI::s_Clock = &TestNow;
        // No scroller is active at the start, so an ID used by an earlier test cannot pass for one
        // that is still repeating.
        SE::GUI::scrollControlId = 0;
    }
    void TearDown() override
    {
        SE::GUI::s_Clock = nullptr;
        SetHotControl(0);
        GUIControlTest::TearDown();
    }
    // Builds a horizontal handler over a 100 by 20 rect. It is returned by value, and it takes the
    // thumb's size from the shared style, so changes made through Native before a call count.
    SE::SliderHandler Handler(float value, float size, float start, float end, int32_t id = 99)
    {
        return SE::SliderHandler{SE::Rect{0, 0, 100, 20}, value, size, start, end, trough, thumb, true, id};
    }
    SE::GUIStyle* trough = nullptr;
    SE::GUIStyle* thumb = nullptr;
};
}

TEST_F(GUISliderTest, ThumbFollowsTheValueAndDragsByValuePerPixel)
{
    SE::SliderHandler h = Handler(4.5f, 0, 0, 9);
    // The result is points per unit of value: (100 - 10) / (9 - 0) = 10. The thumb then starts at
    // 4.5 * 10 = 45.
    EXPECT_FLOAT_EQ(h.ValuePerPixel(), 10.0f);
    SE::Rect t = h.ThumbRect();
    EXPECT_FLOAT_EQ(t.m_XMin, 45.0f);
    EXPECT_FLOAT_EQ(t.m_Width, 10.0f);

    // A thumb of 4 is hard to hit, so its hit rect grows by 4 on either side: from -4, 4 + 2 * 4 =
    // 12 wide. The visible size does not change the drag below, as the width is set back to 10
    // first.
    Native(thumb).m_FixedWidth = 4;
    SE::Rect hit = Handler(0, 0, 0, 9).ThumbHitRect();
    EXPECT_FLOAT_EQ(hit.m_XMin, -4.0f);
    EXPECT_FLOAT_EQ(hit.m_Width, 12.0f);
    Native(thumb).m_FixedWidth = 10;

    // Press on the thumb: no change; drag 20 points right: +2.
    Next(kEventMouseDown, Vector2f(50, 5));
    EXPECT_FLOAT_EQ(SE::GUI::Slider(SE::Rect{0, 0, 100, 20}, 4.5f, 0, 0, 9, trough, thumb, true, 99), 4.5f);
    EXPECT_EQ(GetHotControl(), 99);
    Next(kEventMouseDrag, Vector2f(70, 5));
    // (70 - 50) / 10 = 2, so 4.5 becomes 6.5.
    EXPECT_FLOAT_EQ(SE::GUI::Slider(SE::Rect{0, 0, 100, 20}, 4.5f, 0, 0, 9, trough, thumb, true, 99), 6.5f);
    Next(kEventMouseUp, Vector2f(70, 5));
    SE::GUI::Slider(SE::Rect{0, 0, 100, 20}, 6.5f, 0, 0, 9, trough, thumb, true, 99);
    EXPECT_EQ(GetHotControl(), 0);

    // A reversed slider's thumb spans the whole height, ignoring the trough's vertical padding.
    Native(trough).m_Padding = RectOffset{0, 0, 3, 3};
    // Start 10 and end 0 make the slider run backwards.
    SE::Rect reversed = Handler(5, 0, 10, 0).ThumbRect();
    EXPECT_FLOAT_EQ(reversed.m_YMin, 0.0f);
    EXPECT_FLOAT_EQ(reversed.m_Height, 20.0f);
}

TEST_F(GUISliderTest, TroughPagingRepeatsAfter250AndEvery30Milliseconds)
{
    // A scrollbar-like slider: size 10 over 0..100, thumb at 0, clicked after the thumb.
    const SE::Rect r{0, 0, 100, 20};
    auto run = [&](float value) { return SE::GUI::Slider(r, value, 10, 0, 100, trough, thumb, true, 77); };
    Next(kEventMouseDown, Vector2f(90, 5));
    float value = run(0);
    // One page is 9 for a size of 10, and the first page comes with the press itself.
    EXPECT_FLOAT_EQ(value, 9.0f);
    struct Step
    {
        double at;
        float expected;
    };
    // The press at 1000 allows the next page at 1250, and from then on one each 30: 1280, 1310.
    // Times in between, such as 1260, must leave the value alone. The mouse stays at x = 90,
    // beyond the thumb throughout.
    const Step steps[] = {{1100, 9}, {1249, 9}, {1250, 18}, {1260, 18}, {1280, 27}, {1310, 36}};
    for (const Step& s : steps)
    {
        s_Now = s.at;
        Next(kEventRepaint, Vector2f(90, 5));
        // The result is fed back in, as a script would do, so the pages add up: 9, 18, 27, 36.
        value = run(value);
        EXPECT_FLOAT_EQ(value, s.expected) << s.at;
    }
}

TEST_F(GUISliderTest, NextScrollStepTimeStartsAtClassInitialisationAndScriptsSetIt)
{
    // Set before the class is touched and different from the fixture's 1000, so the value read
    // below can only come from a new initialisation.
    s_Now = 500;
    sr::Class* gui = sr::ClassOf<SE::GUI>();
    gui->classConstructorState = 0; // as if the class had not been used yet
    EXPECT_EQ(SE::GUI::get_nextScrollStepTime(), TestNow());

    // Looks the property up by name and parameter count and calls it through Invoke, the way
    // scripts reach it, instead of through the C++ functions.
    sr::Method* get = sr::FindMethod(gui, "get_nextScrollStepTime", 0);
    sr::Method* set = sr::FindMethod(gui, "set_nextScrollStepTime", 1);
    ASSERT_NE(get, nullptr);
    ASSERT_NE(set, nullptr);
    System::DateTime value = System::DateTime::Create(2030, 6, 15, 8, 30, 0, 250, System::DateTimeKind::Local);
    // A struct argument is passed as a pointer to its value; the returned one comes back boxed.
    void* args[] = {&value};
    System::Exception* exception = nullptr;
    sr::Invoke(set, nullptr, args, &exception);
    EXPECT_EQ(exception, nullptr);
    const System::DateTime back = sr::Unbox<System::DateTime>(sr::Invoke(get, nullptr, nullptr, &exception));
    EXPECT_EQ(exception, nullptr);
    // Compares the raw field because comparing two DateTime values looks only at the ticks and
    // would miss a lost kind.
    EXPECT_EQ(back._dateData, value._dateData) << "ticks and kind";
    EXPECT_EQ(SE::GUI::get_nextScrollStepTime(), value);
}

TEST_F(GUISliderTest, ScrollbarArrowsStepAtOnceThenAfter250ThenEvery30)
{
    const SE::Rect r{0, 0, 20, 20};
    SE::GUIStyle* button = skin->get_button();
    Next(kEventMouseDown, Vector2f(5, 5));
    // The press captures the mouse but takes no step yet; steps are reported on repaints.
    EXPECT_FALSE(SE::GUI::ScrollbarArrowButton(5, r, button));
    struct Step
    {
        double at;
        bool steps;
    };
    // The first repaint steps at once. The next is due at 1000 + 250 = 1250, then at 1280 and
    // 1310, so 1100 and 1270 come too early.
    const Step steps[] = {{1000, true}, {1100, false}, {1250, true}, {1270, false}, {1280, true}, {1310, true}};
    for (const Step& s : steps)
    {
        s_Now = s.at;
        Next(kEventRepaint, Vector2f(5, 5));
        EXPECT_EQ(SE::GUI::ScrollbarArrowButton(5, r, button), s.steps) << s.at;
    }
}

TEST_F(GUIControlTest, CopyBufferIsNeverNullAndUseWarnsDuringRepaint)
{
    GUICopyBufferHooks& hooks = GetGUICopyBufferHooks();
    const GUICopyBufferHooks saved = hooks;
    // With empty hooks there is no system clipboard behind the buffer, so the text set below has
    // to be kept by the GUI itself. The real hooks are put back afterwards.
    hooks = GUICopyBufferHooks();
    System::String* empty = SE::GUIUtility::get_systemCopyBuffer();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->get_Length(), 0);
    SE::GUIUtility::set_systemCopyBuffer(S("crown"));
    EXPECT_EQ(sr::ToUtf8(SE::GUIUtility::get_systemCopyBuffer()), "crown");
    hooks = saved;

    GUIEvent& e = Next(kEventRepaint);
    LogCapture log;
    SE::Event::get_current()->Use();
    // Using up a repaint only warns: the event still becomes used.
    EXPECT_TRUE(log.Contains("should not be called for events of type Repaint"));
    EXPECT_EQ(e.type, kEventUsed);
}

TEST_F(GUIControlTest, ScrollViewsTakeSevenIDsAndScrollByTheWheel)
{
    const SE::Rect position{0, 0, 100, 100};
    SE::GUIStyle* horizontal = skin->FindStyle(S("horizontalscrollbar"));
    SE::GUIStyle* vertical = skin->FindStyle(S("verticalscrollbar"));
    Native(vertical).m_FixedWidth = 10;
    // Runs one begin and end pair and returns the new scroll position, the number of IDs added to
    // the list and the number of IDs walked.
    auto view = [&](SE::Rect content, SE::Vector2 scroll) {
        const size_t before = list.entries.size();
        const size_t cursor = size_t(list.cursor);
        SE::Vector2 result = SE::GUIContainers::BeginScrollView(position, scroll, content, false, false, horizontal,
            vertical, SE::GUIStyle::get_none());
        SE::GUIContainers::EndScrollView(true);
        return std::make_tuple(result, list.entries.size() - before, size_t(list.cursor) - cursor);
    };
    // A view that fits needs no bars, but the ids line up in every event.
    for (int32_t type : {kEventLayout, kEventRepaint, kEventMouseDown})
    {
        Next(type);
        auto [scroll, added, walked] = view(SE::Rect{0, 0, 80, 80}, SE::Vector2{0, 0});
        // Seven IDs are walked in each event type although no bar is shown. If the number depended
        // on the bars, controls after the view would change their IDs when a bar appears.
        EXPECT_EQ(walked, 7u) << type;
        EXPECT_FLOAT_EQ(scroll.y, 0.0f);
        (void)added;
    }
    // A wheel of (0, 3) over a tall view scrolls it by 60 at the next begin.
    GUIEvent& wheel = Next(kEventScrollWheel, Vector2f(50, 50));
    // The delta is set after Next, so the clip has to begin the event again before the view reads
    // it.
    wheel.delta = Vector2f(0, 3);
    State().Clip().BeginEvent(wheel);
    view(SE::Rect{0, 0, 80, 500}, SE::Vector2{0, 0});
    // Checked before Next, which rewrites the same event record.
    EXPECT_EQ(wheel.type, kEventUsed);
    Next(kEventRepaint);
    // The caller passes 0 again, but the view remembers the wheel: 3 * 20 = 60. Content 500 high
    // in a view of 100 can scroll by 400, so nothing is clamped.
    auto [scroll, added, walked] = view(SE::Rect{0, 0, 80, 500}, SE::Vector2{0, 0});
    EXPECT_FLOAT_EQ(scroll.y, 60.0f);
    (void)added;
    (void)walked;
}

TEST_F(GUIControlTest, GroupsOffsetTheMouseAndMustBeClosed)
{
    Next(kEventMouseDown, Vector2f(30, 40));
    // Next changes the mouse position after SetUp began the clip, so the clip has to take the
    // event in again to offset the right position.
    State().Clip().BeginEvent(State().Event());
    // GUIContent::none is read directly as a field below, so the class must be initialised first.
    SE::GUIContent::StaticInitialize();
    SE::GUIContainers::BeginGroup(SE::Rect{10, 10, 100, 100}, SE::GUIContent::none, SE::GUIStyle::get_none(), SE::Vector2{0, 0});
    // Inside the group, positions count from its corner: 30 - 10 = 20. Closing the group brings
    // back 30.
    EXPECT_FLOAT_EQ(SE::Event::get_current()->get_mousePosition().x, 20.0f);
    EXPECT_FLOAT_EQ(SE::GUIClip::get_visibleRect().m_Width, 100.0f);
    SE::GUIContainers::EndGroup();
    EXPECT_FLOAT_EQ(SE::Event::get_current()->get_mousePosition().x, 30.0f);
    // With no scroll view open, the end call raises instead of closing something else.
    EXPECT_TRUE(Raises<System::InvalidOperationException>([] { SE::GUIContainers::EndScrollView(true); }));
}

namespace
{
// The bodies are empty because only the methods' names, static flags and attributes are read.
struct TargetedScript : System::Object
{
    void OnGUI() {}
    void Plain() {}
    static void Static() {}
};
}

TEST_F(IMGUIScriptTest, DisplayMaskComesFromTheInstanceMethodsAttribute)
{
    static bool s_Declared = false;
    if (!s_Declared)
    {
        s_Declared = true;
        // Done once per process, as the static flag guards. An attribute belongs to the method
        // declared just before it: 6 goes to OnGUI and 2 to Static.
        sr::DefineClass<TargetedScript, System::Object>(sr::GetOrCreateImage("IMGUITests.dll"), "IMGUITests", "TargetedScript")
            .Method<&TargetedScript::OnGUI>("OnGUI")
            .Attribute<SE::GUITargetAttribute>(int32_t(6))
            .Method<&TargetedScript::Plain>("Plain")
            .Method<&TargetedScript::Static>("Static")
            .Attribute<SE::GUITargetAttribute>(int32_t(2));
    }
    System::Type* type = sr::TypeObjectOf(sr::ClassOf<TargetedScript>());
    EXPECT_EQ(SE::GUITargetAttribute::GetGUITargetAttrValue(type, S("OnGUI")), 6);
    // -1 has all bits set and stands for "no attribute found". It also comes back for a static
    // method, even one with the attribute, and for a name that does not exist.
    EXPECT_EQ(SE::GUITargetAttribute::GetGUITargetAttrValue(type, S("Plain")), -1);
    EXPECT_EQ(SE::GUITargetAttribute::GetGUITargetAttrValue(type, S("Static")), -1);
    EXPECT_EQ(SE::GUITargetAttribute::GetGUITargetAttrValue(type, S("Missing")), -1);
}

TEST_F(IMGUIScriptTest, FreeingTheCurrentEventGivesTheDisplayItsOwnEventBack)
{
    sr::InternalCall<void* (*)(int32_t)> create("SedgeEngine.Event::Internal_Create(System.Int32)");
    sr::InternalCall<void (*)(void*)> setNative("SedgeEngine.Event::Internal_SetNativeEvent(System.IntPtr)");
    sr::InternalCall<void (*)(void*)> destroy("SedgeEngine.Event::Internal_Destroy(System.IntPtr)");
    // Made for display 1, so the state of display 0, which other tests use, is left alone.
    void* native = create()(1);
    setNative()(native);
    EXPECT_EQ(State(1).currentEvent, native);
    // Called on the main thread, where the record is freed at once and not queued. The state must
    // let go of it, or currentEvent would point at freed memory.
    destroy()(native);
    EXPECT_EQ(State(1).currentEvent, &State(1).ownEvent);
}

TEST_F(GUIControlTest, RotatingAroundAPivotKeepsThePivotInPlace)
{
    Next(kEventRepaint);
    State().Clip().BeginEvent(State().Event());
    SE::GUIUtility::RotateAroundPivot(90, SE::Vector2{10, 10});
    const SE::Matrix4x4 m = SE::GUIContainers::get_matrix();
    const SE::Vector3 pivot = m.MultiplyPoint(SE::Vector3{10, 10, 0});
    // (20, 10) lies 10 to the right of the pivot. A quarter turn moves it to 10 below, since y
    // grows downwards, giving (10, 20).
    const SE::Vector3 right = m.MultiplyPoint(SE::Vector3{20, 10, 0});
    // The tolerance is needed because the cosine of 90 degrees does not come out as exactly zero
    // in floating point.
    EXPECT_NEAR(pivot.x, 10, 1e-4f);
    EXPECT_NEAR(pivot.y, 10, 1e-4f);
    EXPECT_NEAR(right.x, 10, 1e-4f);
    EXPECT_NEAR(right.y, 20, 1e-4f);
}

TEST_F(GUIControlTest, ShortControlIDFormsFillHintZeroAndAnEmptyRect)
{
    const SE::Rect r{5, 5, 10, 10};
    const SE::FocusType passive = SE::FocusType::Passive;
    Next(kEventLayout);
    // Braces evaluate their entries from left to right. That matters, since each call takes the
    // next place in the control list and the repaint below repeats the same order.
    const int32_t ids[] = {SE::GUIUtility::GetControlID(passive), SE::GUIUtility::GetControlID(passive, r),
        SE::GUIUtility::GetControlID(7, passive)};
    // The later event walks the same list with the full form of each call.
    Next(kEventRepaint);
    EXPECT_EQ(SE::GUIUtility::GetControlID(0, passive, SE::Rect{}), ids[0]);
    EXPECT_EQ(SE::GUIUtility::GetControlID(0, passive, r), ids[1]);
    EXPECT_EQ(SE::GUIUtility::GetControlID(7, passive, SE::Rect{}), ids[2]);
}

TEST_F(GUIControlTest, DeviceAlignmentMatchesTheEnginesAndDropsThePixelSizes)
{
    // Fractions and a negative height make rounding errors and mixed-up fields visible.
    const SE::Rect r{0.5f, 1.25f, 10.7f, -3.2f};
    // These start at -1 and the native ones at 0, so sizes that were never written would not
    // compare equal.
    int32_t width = -1, height = -1;
    const SE::Rect aligned = SE::GUIUtility::AlignRectToDevice(r, width, height);
    int32_t nativeWidth = 0, nativeHeight = 0;
    const Rectf expected = AlignRectToDevice(Rectf(0.5f, 1.25f, 10.7f, -3.2f), nativeWidth, nativeHeight);
    EXPECT_FLOAT_EQ(aligned.m_XMin, expected.x);
    EXPECT_FLOAT_EQ(aligned.m_Height, expected.height);
    EXPECT_EQ(width, nativeWidth);
    EXPECT_EQ(height, nativeHeight);
    // The short overload must give the same rect without returning the pixel sizes.
    EXPECT_TRUE(SE::GUIUtility::AlignRectToDevice(r) == aligned);
}

TEST_F(IMGUIScriptTest, HooksAreQuietUntilSetAndThenReachedWithTheirArguments)
{
    System::Exception* error = sr::New<System::Exception>();
    int dummy = 0;
    // With no hooks set, the two questions answer false and the three notifications do nothing.
    EXPECT_FALSE(SE::GUIUtility::ProcessEvent(3, &dummy));
    EXPECT_FALSE(SE::GUIUtility::EndContainerGUIFromException(error));
    SE::GUIUtility::MarkGUIChanged();
    SE::GUIUtility::TakeCapture();
    SE::GUIUtility::RemoveCapture();

    // Static so that the lambdas can reach them without capturing. The counter is set again
    // because a static keeps its value if the test is repeated in one process.
    static int s_Calls = 0;
    static void* s_Event = nullptr;
    s_Calls = 0;
    SE::GUIUtility::processEventHook = System::Func<int32_t, void*, bool>::FromLambda([](int32_t id, void* e) {
        s_Event = e;
        return id == 3;
    });
    SE::GUIUtility::containerExceptionHook =
        System::Func<System::Exception*, bool>::FromLambda([](System::Exception* e) { return e != nullptr; });
    // The three notifications add 1, 10 and 100, so a total of 111 from three calls shows that
    // each one reached its own hook once.
    SE::GUIUtility::guiChangedHook = System::Action<>::FromLambda([] { s_Calls += 1; });
    SE::GUIUtility::captureTakenHook = System::Action<>::FromLambda([] { s_Calls += 10; });
    SE::GUIUtility::captureReleasedHook = System::Action<>::FromLambda([] { s_Calls += 100; });
    EXPECT_TRUE(SE::GUIUtility::ProcessEvent(3, &dummy));
    EXPECT_EQ(s_Event, &dummy);
    // The hook's own answer comes back, so an ID it does not handle gives false.
    EXPECT_FALSE(SE::GUIUtility::ProcessEvent(4, &dummy));
    EXPECT_TRUE(SE::GUIUtility::EndContainerGUIFromException(error));
    SE::GUIUtility::MarkGUIChanged();
    SE::GUIUtility::TakeCapture();
    SE::GUIUtility::RemoveCapture();
    EXPECT_EQ(s_Calls, 111);
    // Hooks are static and outlive the test; left in place, they would be called by whatever runs
    // next.
    SE::GUIUtility::processEventHook = nullptr;
    SE::GUIUtility::containerExceptionHook = nullptr;
    SE::GUIUtility::guiChangedHook = SE::GUIUtility::captureTakenHook = SE::GUIUtility::captureReleasedHook = nullptr;
}

TEST_F(IMGUIScriptTest, ScriptsSeeTheTextureAndStateObjectMembers)
{
    struct Case
    {
        const sr::Class* klass;
        const char* method;
        size_t overloads;
    };
    // The numbers count the overloads scripts can find, not the C++ ones: the template form of
    // GetStateObjectForControl is not among them. Adding or removing a bound overload means
    // changing its count here.
    const Case cases[] = {
        {sr::ClassOf<SE::GUI>(), "DrawTexture", 6},
        {sr::ClassOf<SE::GUI>(), "get_blendMaterial", 1},
        {sr::ClassOf<SE::GUI>(), "get_blitMaterial", 1},
        {sr::ClassOf<SE::GUI>(), "get_roundedRectMaterial", 1},
        {sr::ClassOf<SE::GUIUtility>(), "GetStateObjectForControl", 1},
        {sr::ClassOf<SE::GUIUtility>(), "GetControlID", 4},
        {sr::ClassOf<SE::GUIStateObjectCache>(), "GetStateObject", 1},
    };
    for (const Case& c : cases)
    {
        size_t found = 0;
        // Only static methods count, so an instance method of the same name would not hide a
        // missing one.
        for (const sr::Method* m : c.klass->methods)
            found += m->name == c.method && m->IsStatic() ? 1 : 0;
        EXPECT_EQ(found, c.overloads) << c.method;
    }
}
