/*
 * Checks native GUI styles: which state a style picks, where image and text land, how tall a line
 * is, how the stored form survives damage, and what drawing with a control ID records. The fixture
 * starts the engine and destroys whatever Make creates, so tests can hand plain pointers to
 * styles. Several tests walk a table of cases and print the case with a failure. GUI state, the
 * shared hot control and the player loop table outlive a single case, so tests reset or restore
 * them by hand. The last test runs real player loop frames to watch old text layouts go.
 */
#include <random>

#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/IMGUI/Tests/IMGUITestSupport.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"

namespace
{
class GUIStyleTest : public GUIStateTest
{
protected:
    void SetUp() override
    {
        GUIStateTest::SetUp();
        gameobject_test::EnsureEngine();
    }
    void TearDown() override
    {
        // The override and the default font are cleared before the objects go, so neither still
        // names a font that the loop below destroys.
        TextRendering::SetDefaultFontOverride(nullptr);
        SetGUIStyleDefaultFont(0);
        // Goes in reverse order of creation. The list holds instance IDs instead of pointers, so
        // an object that a test has already destroyed is looked up as null and skipped.
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectImmediate(o);
        GUIStateTest::TearDown();
    }
    template<class T>
    T* Make()
    {
        T* object = Object::Produce<T>();
        created.push_back(object->GetInstanceID());
        object->Reset();
        return object;
    }
    std::vector<int32_t> created;
};

// The values are both the indices GetStyleState takes and the bit positions in Case::backgrounds,
// so reordering them would change what the cases test.
enum Which { kNormal, kHover, kActive, kFocused, kOnNormal, kOnHover, kOnActive, kOnFocused };
}

TEST_F(GUIStyleTest, StateSelectionNeedsBackgrounds)
{
    Texture2D* texture = Make<Texture2D>();
    struct Case
    {
        const char* name;
        uint32_t backgrounds; // bit per state
        bool enabled, hover, active, on, focus;
        int expected;
    };
    // Clearing one bit takes away one background: 0xFF & ~(1u << kFocused) is 0xF7, and a focused
    // style then picks the hover state although hover is false.
    const uint32_t all = 0xFF;
    const Case cases[] = {
        {"hover without background", all & ~(1u << kHover), true, true, false, false, false, kNormal},
        {"hover", all, true, true, false, false, false, kHover},
        {"active needs hover", all, true, false, true, false, false, kNormal},
        {"hover and active", all, true, true, true, false, false, kActive},
        {"focus", all, true, false, false, false, true, kFocused},
        {"focus falls back to hover", all & ~(1u << kFocused), true, false, false, false, true, kHover},
        {"disabled", all, false, true, true, false, true, kNormal},
        {"on", all, true, false, false, true, false, kOnNormal},
        {"on hover", all, true, true, false, true, false, kOnHover},
        {"on disabled", all, false, true, true, true, false, kOnNormal},
        {"on normal without background", all & ~(1u << kOnNormal), true, false, false, true, false, kNormal},
        {"no backgrounds", 0, true, true, true, false, true, kNormal},
    };
    GUIState& s = State();
    for (const Case& c : cases)
    {
        // A new style for each case, so that no background from the previous case lingers.
        GUIStyle style;
        for (int i = 0; i < GUIStyle::kStateCount; ++i)
        {
            style.GetStyleState(i)->textColor = ColorRGBAf(float(i), 0, 0, 1);
            if (c.backgrounds & (1u << i))
                style.GetStyleState(i)->background = texture;
        }
        s.onGUI.enabled = c.enabled ? 1 : 0;
        const GUIStyleState& chosen = style.SelectState(s, c.hover, c.active, c.on, c.focus);
        // Compares addresses: SelectState must return the style's own record, not an equal copy.
        // With no background at all the normal state still comes back, so there is always a record
        // to refer to.
        EXPECT_EQ(&chosen, style.GetStyleState(c.expected)) << c.name;
    }
}

TEST_F(GUIStyleTest, StateAndOffsetIndicesAreChecked)
{
    GUIStyle style;
    EXPECT_EQ(style.GetStyleState(0), &style.m_Normal);
    EXPECT_EQ(style.GetStyleState(7), &style.m_OnFocused);
    EXPECT_EQ(style.GetRectOffset(3), &style.m_Overflow);
    // Valid indices are 0 to 7 for states and 0 to 3 for offsets. The values just outside both
    // ends must give null, not a neighbouring field.
    for (int32_t bad : {-1, 8, 1000})
        EXPECT_EQ(style.GetStyleState(bad), nullptr);
    for (int32_t bad : {-1, 4})
        EXPECT_EQ(style.GetRectOffset(bad), nullptr);
}

TEST(GUIStylePlacement, ContentIsPlacedByImagePositionAndAlignment)
{
    struct Case
    {
        const char* name;
        Rectf content;
        Vector2f image, text;
        int32_t position, alignment;
        Vector2f offset;
        Rectf imageRect, textRect;
    };
    // Alignment counts from the top left, three to a row. 4 is the centre: x = (100 - 50) / 2 =
    // 25, y = (40 - 10) / 2 = 15. An image above that is 20 high puts the text at y = 20 with no
    // gap. An image of 20 by 40 alone shrinks by 10 / 40 to 5 by 10 and leaves the text rect
    // empty.
    const Case cases[] = {
        // A tall image is scaled down to the content height and rounded; text starts one point right of it.
        {"image left scaled", Rectf(0, 0, 200, 20), Vector2f(40, 40), Vector2f(50, 10), kImageLeft, 0, Vector2f(0, 0),
            Rectf(0, 0, 20, 20), Rectf(21, 5, 50, 10)},
        {"centred", Rectf(0, 0, 100, 40), Vector2f(0, 0), Vector2f(50, 10), kImageLeft, 4, Vector2f(0, 0),
            Rectf(0, 0, 0, 0), Rectf(25, 15, 50, 10)},
        {"bottom right", Rectf(0, 0, 100, 40), Vector2f(0, 0), Vector2f(50, 10), kTextOnly, 8, Vector2f(0, 0),
            Rectf(0, 0, 0, 0), Rectf(50, 30, 50, 10)},
        {"content offset", Rectf(10, 10, 100, 40), Vector2f(10, 10), Vector2f(20, 10), kImageLeft, 0, Vector2f(3, 4),
            Rectf(13, 14, 10, 10), Rectf(24, 14, 20, 10)},
        {"image above", Rectf(0, 0, 100, 100), Vector2f(20, 20), Vector2f(50, 10), kImageAbove, 1, Vector2f(0, 0),
            Rectf(40, 0, 20, 20), Rectf(25, 20, 50, 10)},
        {"image only shrinks", Rectf(0, 0, 10, 10), Vector2f(20, 40), Vector2f(50, 10), kImageOnly, 0, Vector2f(0, 0),
            Rectf(0, 0, 5, 10), Rectf(0, 0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        const GUIStyle::Placement p = GUIStyle::PlaceContent(c.content, c.image, c.text, c.position, c.alignment, c.offset);
        EXPECT_EQ(p.imageRect, c.imageRect) << c.name;
        EXPECT_EQ(p.textRect, c.textRect) << c.name;
    }
}

TEST_F(GUIStyleTest, LineHeightFollowsFontSizeAndSpacing)
{
    TextRendering::Font* font = Make<TextRendering::Font>();
    font->m_LineSpacing = 18.0f;
    struct Case
    {
        int32_t fontSize, styleSize;
        float expected;
    };
    // Spacing scales with the style's size over the font's size: 18 * 32 / 16 = 36.
    const Case cases[] = {
        {0, 0, 18.0f},                 // a font of size 0: its line spacing
        {16, 0, 18.0f},                // the font's own size
        {16, 32, 36.0f},
        {16, 800, 18.0f * 500 / 16},   // sizes are capped at 500
    };
    GUIStyle style;
    style.m_Font = font;
    for (const Case& c : cases)
    {
        font->m_FontSize = c.fontSize;
        style.m_FontSize = c.styleSize;
        EXPECT_FLOAT_EQ(style.GetLineHeight(), c.expected) << c.fontSize << " " << c.styleSize;
    }

    // Empty content measures as the padding around one line.
    font->m_FontSize = 16;
    style.m_FontSize = 0;
    // The order is left, right, top, bottom: width 2 + 3 = 5, height 18 + 4 + 5 = 27.
    style.m_Padding = RectOffset{2, 3, 4, 5};
    EXPECT_EQ(style.CalcSize(State(), GUIContentRecord()), Vector2f(5, 18 + 9));
    // A fixed width replaces the whole measured width, padding included; the height still follows
    // the line.
    style.m_FixedWidth = 100;
    EXPECT_EQ(style.CalcSize(State(), GUIContentRecord()), Vector2f(100, 18 + 9));
}

namespace
{
dynamic_array<uint8_t> WriteStyle(GUIStyle& style)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    style.Transfer(writer);
    return bytes;
}
}

TEST(GUIStyleStoredForm, RoundTripsAndSurvivesDamage)
{
    GUIStyle style;
    style.m_Name = "button";
    style.m_Padding = RectOffset{1, 2, 3, 4};
    style.m_Hover.textColor = ColorRGBAf(0.5f, 0.25f, 1, 1);
    style.m_FontSize = 12;
    style.m_Alignment = 4;
    style.m_ContentOffset = Vector2f(3, -2);
    style.m_StretchHeight = true;
    dynamic_array<uint8_t> bytes = WriteStyle(style);

    GUIStyle read;
    {
        SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
        read.Transfer(reader);
        EXPECT_FALSE(reader.HasError());
    }
    EXPECT_EQ(read.m_Name, style.m_Name);
    EXPECT_EQ(read.m_Padding.bottom, 4);
    EXPECT_EQ(read.m_Hover.textColor, style.m_Hover.textColor);
    EXPECT_EQ(read.m_FontSize, 12);
    EXPECT_EQ(read.m_ContentOffset, style.m_ContentOffset);
    EXPECT_TRUE(read.m_StretchHeight);

    // Truncations, bit flips and a huge name length end in an error or a style, never a crash.
    std::mt19937 random(40);
    // The generator above has a fixed seed, so the damage is the same in each run and a failure
    // can be repeated.
    std::vector<dynamic_array<uint8_t>> damaged;
    // Starts with an empty buffer; steps of 3 also cut in the middle of four-byte fields.
    for (size_t cut = 0; cut < bytes.size(); cut += 3)
        damaged.emplace_back(bytes.begin(), bytes.begin() + cut, kMemTempAlloc);
    for (int i = 0; i < 200; ++i)
    {
        dynamic_array<uint8_t> copy(bytes.begin(), bytes.end(), kMemTempAlloc);
        copy[random() % copy.size()] ^= uint8_t(1u << (random() % 8));
        damaged.push_back(copy);
    }
    dynamic_array<uint8_t> huge(bytes.begin(), bytes.end(), kMemTempAlloc);
    // The name's length comes first, so these four bytes, read as little-endian, make it
    // 0x7FFFFFFF, the largest signed 32-bit value.
    huge[0] = huge[1] = huge[2] = 0xFF;
    huge[3] = 0x7F;
    damaged.push_back(huge);
    for (const dynamic_array<uint8_t>& d : damaged)
    {
        GUIStyle target;
        SequentialBinaryRead reader(d.data(), d.size(), 0);
        target.Transfer(reader);
        // HasError is not checked, because a flipped bit in a number can still read as a valid
        // style. A name longer than its input would mean that the length was believed without the
        // bytes to back it.
        EXPECT_LE(target.m_Name.size(), d.size());
    }
}

TEST_F(GUIStyleTest, DrawingWithAControlIDTakesTooltipsAndMarksTheMouseUsed)
{
    struct Case
    {
        const char* name;
        Vector2f mouse;
        bool mouseInsideVisible;
        int32_t hot, keyboard;
        bool mouseTooltip, keyboardTooltip, mouseUsed;
    };
    const Case cases[] = {
        {"hover", Vector2f(5, 5), true, 0, 0, true, false, true},
        {"outside the control", Vector2f(50, 5), true, 0, 0, false, false, false},
        // The hot control keeps its tooltip even with the mouse outside the visible area.
        {"hot, mouse outside visible area", Vector2f(5, 5), false, 7, 0, true, false, false},
        {"another control is hot", Vector2f(50, 50), false, 8, 0, false, false, false},
        {"keyboard focus", Vector2f(50, 50), false, 0, 7, false, true, false},
    };
    GUIState& s = State();
    GUIStyle style;
    GUIContentRecord content;
    content.tooltip = u"tip";
    for (const Case& c : cases)
    {
        // The results live in the GUI state, so those of the previous case would otherwise count
        // for this one.
        s.onGUI.mouseTooltip.reset();
        s.onGUI.keyboardTooltip.reset();
        s.m_CanvasGUIState.m_IsMouseUsed = 0;
        s.Event().mousePosition = c.mouse;
        s.m_CanvasGUIState.m_GUIClipState.mouseInside = c.mouseInsideVisible ? -1 : 0;
        GetGUISharedState().hotControl = c.hot;
        s.keyboardControl = c.keyboard;
        // The control has ID 7 and covers 10 by 10 points, so a mouse at (5, 5) is inside, (50, 5)
        // is outside, and a hot or keyboard value of 7 means this control.
        style.DrawWithControlID(s, Rectf(0, 0, 10, 10), content, 7, false);
        EXPECT_EQ(s.onGUI.mouseTooltip != nullptr, c.mouseTooltip) << c.name;
        EXPECT_EQ(s.onGUI.keyboardTooltip != nullptr, c.keyboardTooltip) << c.name;
        EXPECT_EQ(s.m_CanvasGUIState.m_IsMouseUsed != 0, c.mouseUsed) << c.name;
    }
    GetGUISharedState().hotControl = 0;
}

#include "Modules/TextRendering/Public/TextMeshGenerator.h"
#include "Modules/TextRendering/TextRenderingModule.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/PlayerLoop.h"

// A label whose text changes every frame leaves one laid-out text behind per
// frame; the player loop's cached-data clean-up, filled by the text module at
// engine start, must drop them without waiting for a scene load.
TEST_F(GUIStyleTest, ChangingLabelsKeepTheTextCacheBoundedOverFrames)
{
    // Checked before the loop table is touched, so an early return here leaves nothing to restore.
    ASSERT_NE(TextRendering::GetTextRenderingInterface(), nullptr);
    TextRendering::Font* font = Make<TextRendering::Font>();
    font->m_FontSize = 16;
    // These characters are all that the labels below are made of: the word, a space and digits.
    AddTestCharacters(*font, u"label 0123456789");
    font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    GUIStyle style;
    style.m_Font = font;

    // The real loop walk with only the frame clock and the cached-data clean-up in it.
    PlayerLoopSystemTable& table = GetPlayerLoopSystemTable();
    // A full copy, because the entries of the table itself are nulled below.
    const PlayerLoopSystemTable saved = table;
    RegisterPlayerLoopCallbacks();
    PlayerLoopUpdateFunction* time = GetPlayerLoopSlot("Initialization/PlayerUpdateTime");
    PlayerLoopUpdateFunction* cleanup = GetPlayerLoopSlot("EarlyUpdate/PlayerCleanupCachedData");
    // The two callbacks are copied out first, since the loop below also nulls the slots that the
    // pointers refer to.
    const PlayerLoopUpdateFunction updateTime = *time, cleanupCachedData = *cleanup;
    for (PlayerLoopUpdateFunction& f : table.updateFunctions)
        f = nullptr;
    *time = updateTime;
    *cleanup = cleanupCachedData;
    ReleaseLoops();

    TextRendering::FlushTextMeshGenerators();
    const int32_t firstFrame = GetTimeManager().GetFrameCount();
    size_t largest = 0;
    for (int frame = 0; frame < 10000; ++frame)
    {
        PlayerLoop();
        GUIContentRecord content;
        const std::string label = "label " + std::to_string(frame);
        content.text.assign(label.begin(), label.end());
        EXPECT_GT(style.CalcSize(State(), content).x, 0.0f);
        // Sampled right after the new label has been laid out, when the frame's count is at its
        // highest.
        largest = std::max(largest, TextRendering::GetTextMeshGeneratorCount());
    }
    // Shows that the clock moved once per PlayerLoop call; without that, a limit given in frames
    // would prove nothing.
    EXPECT_EQ(GetTimeManager().GetFrameCount() - firstFrame, 10000);
    // Five frames to live: the labels of the last few frames at most.
    EXPECT_LE(largest, 7u);
    ReleaseLoops();
    table = saved;
    TextRendering::FlushTextMeshGenerators();
}
