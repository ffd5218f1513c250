// The automatic layout's entries and groups: sizes, margins, padding, stretch
// and placement worked through small trees.
#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/IMGUI/Tests/IMGUITestSupport.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace SE = SedgeEngine;

namespace
{
// Builds layout trees by hand and runs the passes directly, without an OnGUI call. The passes go
// in the order CalcWidth, SetHorizontal, CalcHeight, SetVertical: each axis is measured before it
// is placed, and heights come after widths because an entry's height can follow from the width it
// was given.
class LayoutEntryTest : public GUIStateTest
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the whole suite, ahead of any SetUp. The runtime comes up first because
        // each registration below takes an image from it.
        sr::Initialize();
        SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
        SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
        SE::RegisterIMGUIModule(sr::GetOrCreateImage(SE::kIMGUIModuleAssembly));
        RegisterBuildInternalCalls();
    }
    void SetUp() override
    {
        // This override hides the base version, so it has to be called explicitly; without it the
        // display states would carry over from the previous test.
        GUIStateTest::SetUp();
        gameobject_test::EnsureEngine();
    }

    // Gives all four sides the same margin but sets only the left padding. The setters write
    // through the returned RectOffset into the style, so a test can adjust further sides
    // afterwards.
    static SE::GUIStyle* Style(int32_t margin, int32_t padLeft = 0)
    {
        auto* style = sr::New<SE::GUIStyle>();
        SE::RectOffset* m = style->get_margin();
        m->set_left(margin);
        m->set_right(margin);
        m->set_top(margin);
        m->set_bottom(margin);
        style->get_padding()->set_left(padLeft);
        return style;
    }
    // A fixed-size entry, like a button that measured w x h.
    static SE::GUILayoutEntry* Fixed(float w, float h, SE::GUIStyle* style)
    {
        auto* e = sr::New<SE::GUILayoutEntry>(w, w, h, h, style);
        // The constructor leaves stretchWidth at 1 for a plain style, so both weights are cleared
        // here. Otherwise the entry would grow when its group is placed wider than the content.
        e->stretchWidth = e->stretchHeight = 0;
        return e;
    }
    // Passing no style differs from passing a style full of zeros: an unstyled group hands its
    // children's outer margins on as its own, while a styled one turns them into padding.
    static SE::GUILayoutGroup* Horizontal(SE::GUIStyle* style = nullptr)
    {
        auto* g = sr::New<SE::GUILayoutGroup>();
        if (style != nullptr)
            g->set_style(style);
        // A new group stacks its children vertically until this is changed.
        g->isVertical = false;
        return g;
    }
    // The script array gets its length up front and is then filled by index. List order is kept,
    // and it matters because a later option can overwrite an earlier one.
    static SE::LayoutOptions* Options(std::initializer_list<SE::GUILayoutOption*> list)
    {
        auto* a = SE::LayoutOptions::New(static_cast<int32_t>(list.size()));
        int32_t i = 0;
        for (auto* o : list)
            (*a)[i++] = o;
        return a;
    }
    // Boxing keeps the value's type, and size options such as fixedWidth insist on a float.
    // Spacing and stretch options are built with IntOption instead.
    static SE::GUILayoutOption* FloatOption(int32_t kind, float v)
    {
        return sr::New<SE::GUILayoutOption>(kind, sr::Box(v));
    }
    static SE::GUILayoutOption* IntOption(int32_t kind, int32_t v)
    {
        return sr::New<SE::GUILayoutOption>(kind, sr::Box(v));
    }
};
}

TEST_F(LayoutEntryTest, HorizontalWidthPassCollapsesInnerMarginsAndLiftsOuterOnes)
{
    // Neighbouring margins of 4 and 4 count once, giving 30 + 4 + 30 + 4 + 30 = 98. A styled group
    // then adds the larger of its padding and the outer child margin on each side: 98 + 4 + 4 =
    // 106 for padding 2. With padding 10 on the left and none on the right it is 98 + 10 + 4 =
    // 112.
    struct Case
    {
        int32_t groupPadLeft;  // -1: the group has no style
        float minWidth;
        int32_t groupMarginLeft;
    };
    // Three 30-wide children with margins 4: 90 + two collapsed inner margins.
    const Case cases[] = {
        {-1, 98, 4},     // no style: the outer margins become the group's own
        {2, 106, 0},     // padding 2 is raised to the child margin 4 on each side
        {10, 98 + 10 + 4, 0},
    };
    for (const Case& c : cases)
    {
        SE::GUIStyle* childStyle = Style(4);
        SE::GUILayoutGroup* g = Horizontal(c.groupPadLeft < 0 ? nullptr : Style(0, c.groupPadLeft));
        for (int i = 0; i < 3; ++i)
            g->Add(Fixed(30, 20, childStyle));
        g->CalcWidth();
        // The children's own sum is the same in all rows; only minWidth takes in the padding.
        EXPECT_EQ(g->childMinWidth, 98.0f) << c.groupPadLeft;
        EXPECT_EQ(g->minWidth, c.minWidth) << c.groupPadLeft;
        EXPECT_EQ(g->get_marginLeft(), c.groupMarginLeft) << c.groupPadLeft;
        EXPECT_EQ(g->get_marginRight(), c.groupMarginLeft) << c.groupPadLeft;
    }
}

TEST_F(LayoutEntryTest, SurplusIsSharedByInterpolationThenByStretchWeight)
{
    struct Case
    {
        float width;
        int32_t stretchFirst;
        float w0, x1, w1;
    };
    // The two minima add up to 100 and the maxima to 200. At 150, t = (150 - 100) / (200 - 100) =
    // 0.5, so each child gets 50 + 0.5 * 50 = 75. At 250 the 50 left over goes to the only child
    // with a weight. At 80, t stays at 0 and the children run past the group's edge.
    const Case cases[] = {
        {150, 0, 75, 75, 75},    // t = 0.5 between the minimum and maximum sums
        {250, 1, 150, 150, 100}, // past the maxima only the stretching child grows
        {80, 0, 50, 50, 50},     // below the minima children keep their minimum
    };
    for (const Case& c : cases)
    {
        SE::GUILayoutGroup* g = Horizontal();
        auto* a = sr::New<SE::GUILayoutEntry>(50, 100, 10, 10, SE::GUIStyle::get_none());
        auto* b = sr::New<SE::GUILayoutEntry>(50, 100, 10, 10, SE::GUIStyle::get_none());
        // Replaces the weight of 1 set by the constructor; if b kept it, b would claim part of the
        // surplus in the 250 row.
        a->stretchWidth = c.stretchFirst;
        b->stretchWidth = 0;
        g->Add(a);
        g->Add(b);
        g->CalcWidth();
        g->SetHorizontal(0, c.width);
        EXPECT_EQ(a->rect.m_XMin, 0.0f) << c.width;
        EXPECT_EQ(a->rect.m_Width, c.w0) << c.width;
        EXPECT_EQ(b->rect.m_XMin, c.x1) << c.width;
        EXPECT_EQ(b->rect.m_Width, c.w1) << c.width;
    }
}

TEST_F(LayoutEntryTest, PlacementRoundsHalvesToEven)
{
    // 10.5 tells this rule from rounding halves up, which gives 11, and -2.5 from rounding them
    // away from zero, which gives -3.
    const std::pair<float, float> cases[] = {{10.5f, 10}, {11.5f, 12}, {10.4f, 10}, {-2.5f, -2}};
    for (auto [x, expected] : cases)
    {
        SE::GUILayoutGroup* g = Horizontal();
        auto* child = Fixed(20, 10, SE::GUIStyle::get_none());
        g->Add(child);
        g->CalcWidth();
        g->SetHorizontal(x, 20);
        EXPECT_EQ(child->rect.m_XMin, expected) << x;
    }
}

TEST_F(LayoutEntryTest, SpacesTakeNoSpacingOrMargins)
{
    SE::GUILayoutGroup* g = Horizontal();
    g->spacing = 4;
    auto* first = Fixed(30, 20, SE::GUIStyle::get_none());
    auto* space = Fixed(10, 0, SE::GUIStyle::get_none());
    // Keeps the space out of the spacing count in the width pass, so two real children add a
    // single 4: 30 + 10 + 40 + 4 = 84.
    space->consideredForMargin = false;
    auto* second = Fixed(40, 20, SE::GUIStyle::get_none());
    g->Add(first);
    g->Add(space);
    g->Add(second);
    g->CalcWidth();
    EXPECT_EQ(g->childMinWidth, 30.0f + 40.0f + 10.0f + 4.0f);
    g->SetHorizontal(0, g->minWidth);
    // Placement steps by the spacing after the space as well, so the gap is 4 + 10 + 4 = 18.
    EXPECT_EQ(second->rect.m_XMin - (first->rect.m_XMin + first->rect.m_Width), 18.0f);
}

TEST_F(LayoutEntryTest, VerticalGroupStacksAndSpansItsWidth)
{
    SE::GUIStyle* childStyle = Style(4);
    auto* g = sr::New<SE::GUILayoutGroup>();
    auto* a = Fixed(30, 20, childStyle);
    // Minimum and maximum are both 10, yet the constructor's stretch weight lets it fill the full
    // 100. It starts at 0 despite its margin of 4, because the unstyled group has taken that
    // margin over.
    auto* b = sr::New<SE::GUILayoutEntry>(10, 10, 15, 15, childStyle);  // stretches across
    b->stretchHeight = 0;
    g->Add(a);
    g->Add(b);
    g->CalcWidth();
    g->SetHorizontal(0, 100);
    g->CalcHeight();
    g->SetVertical(0, g->minHeight);
    EXPECT_EQ(g->minHeight, 20.0f + 4.0f + 15.0f);
    EXPECT_EQ(a->rect.m_Width, 30.0f);  // fixed children are held to their maximum
    EXPECT_EQ(b->rect.m_XMin, 0.0f);
    EXPECT_EQ(b->rect.m_Width, 100.0f);
    EXPECT_EQ(b->rect.m_YMin, 24.0f);
    EXPECT_EQ(b->rect.m_Height, 15.0f);
}

TEST_F(LayoutEntryTest, EmptyGroupTakesItsPadding)
{
    // With no children the size is the padding alone, 3 + 5 across and 1 + 2 down, and minimum and
    // maximum coincide.
    SE::GUIStyle* style = Style(0, 3);
    style->get_padding()->set_right(5);
    style->get_padding()->set_top(1);
    style->get_padding()->set_bottom(2);
    auto* g = sr::New<SE::GUILayoutGroup>();
    g->set_style(style);
    g->CalcWidth();
    g->CalcHeight();
    EXPECT_EQ(g->minWidth, 8.0f);
    EXPECT_EQ(g->maxWidth, 8.0f);
    EXPECT_EQ(g->minHeight, 3.0f);
    EXPECT_EQ(g->maxHeight, 3.0f);
}

TEST_F(LayoutEntryTest, WidthOptionOnUnstyledGroupPadsItsHeightPass)
{
    SE::GUILayoutGroup* g = Horizontal();
    // The fixed 200 replaces the 30 measured from the child. In the height pass the child's
    // margins count as padding, 4 + 20 + 4 = 28, which is why the top margin stays 0.
    g->ApplyOptions(Options({FloatOption(SE::GUILayoutOption::fixedWidth, 200)}));
    g->Add(Fixed(30, 20, Style(4)));
    g->CalcWidth();
    g->CalcHeight();
    EXPECT_EQ(g->get_marginLeft(), 4);  // the width pass still lifts the margins
    EXPECT_EQ(g->get_marginTop(), 0);
    EXPECT_EQ(g->minHeight, 28.0f);     // the height pass pads with them instead
    EXPECT_EQ(g->minWidth, 200.0f);
}

TEST_F(LayoutEntryTest, OptionsAdjustOneEntry)
{
    struct Case
    {
        std::vector<std::pair<int32_t, float>> floats;
        float minW, maxW, minH, maxH;
        int32_t stretchW;
    };
    // Each row starts from widths 10 to 20 and height 5. A minimum of 80 pulls the maximum up with
    // it, and a maximum of 5 pulls the minimum down. Fixed and maximum widths also clear the width
    // stretch, while height options leave it at 1. In the last row the options apply in order, so
    // the fixed 7 overrides the earlier 9.
    const Case cases[] = {
        {{{SE::GUILayoutOption::fixedWidth, 50}}, 50, 50, 5, 5, 0},
        {{{SE::GUILayoutOption::minWidth, 80}}, 80, 80, 5, 5, 1},
        {{{SE::GUILayoutOption::maxWidth, 5}}, 5, 5, 5, 5, 0},
        {{{SE::GUILayoutOption::maxHeight, 2}}, 10, 20, 2, 2, 1},
        {{{SE::GUILayoutOption::minHeight, 9}, {SE::GUILayoutOption::fixedHeight, 7}}, 10, 20, 7, 7, 1},
    };
    for (const Case& c : cases)
    {
        auto* options = SE::LayoutOptions::New(static_cast<int32_t>(c.floats.size()));
        for (size_t i = 0; i < c.floats.size(); ++i)
            (*options)[static_cast<int32_t>(i)] = FloatOption(c.floats[i].first, c.floats[i].second);
        auto* e = sr::New<SE::GUILayoutEntry>(10, 20, 5, 5, SE::GUIStyle::get_none(), options);
        EXPECT_EQ(e->minWidth, c.minW);
        EXPECT_EQ(e->maxWidth, c.maxW);
        EXPECT_EQ(e->minHeight, c.minH);
        EXPECT_EQ(e->maxHeight, c.maxH);
        EXPECT_EQ(e->stretchWidth, c.stretchW);
    }
    auto* g = sr::New<SE::GUILayoutGroup>();
    g->ApplyOptions(Options({IntOption(SE::GUILayoutOption::spacing, 6), IntOption(SE::GUILayoutOption::stretchHeight, 3)}));
    EXPECT_EQ(g->spacing, 6.0f);
    EXPECT_EQ(g->stretchHeight, 3);
}

TEST_F(LayoutEntryTest, BadOptionsAndMismatchesRaise)
{
    auto* e = sr::New<SE::GUILayoutEntry>(0, 0, 0, 0, SE::GUIStyle::get_none());
    // A width option must hold a float.
    EXPECT_TRUE(Raises<System::InvalidCastException>(
        [&] { e->ApplyOptions(Options({IntOption(SE::GUILayoutOption::fixedWidth, 3)})); }));
    // The option list is empty, so the exception comes from the null style itself and not from an
    // option.
    EXPECT_TRUE(Raises<System::NullReferenceException>(
        [&] { sr::New<SE::GUILayoutEntry>(0, 0, 0, 0, nullptr, Options({})); }));
    auto* g = sr::New<SE::GUILayoutGroup>();
    g->Add(e);
    // GetNext hands out children in the order they were added and raises once they run out, so
    // asking for more entries than were laid out is an error. ResetCursor starts again from the
    // first.
    EXPECT_EQ(g->GetNext(), e);
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { g->GetNext(); }));
    g->ResetCursor();
    EXPECT_EQ(g->GetNext(), e);
}

TEST_F(LayoutEntryTest, ScrollGroupShowsBarsOnlyWhenContentDoesNotFit)
{
    struct Case
    {
        float content, placed;
        bool bar;
        float clientWidth, childWidth;
    };
    // Content of 500 placed in 300 keeps its full width as the client width and needs a bar;
    // content of 100 leaves the client width at the placed 300. The outer rect keeps the placed
    // width either way.
    const Case cases[] = {
        {500, 300, true, 500, 500},
        {100, 300, false, 300, 100},
    };
    for (const Case& c : cases)
    {
        auto* s = sr::New<SE::GUIScrollGroup>();
        s->resetCoords = true;
        auto* child = Fixed(c.content, 20, SE::GUIStyle::get_none());
        s->Add(child);
        s->CalcWidth();
        // A scroll view can shrink to 32 however wide its content is, and both rows reach that
        // cap.
        EXPECT_EQ(s->minWidth, std::min(c.content, 32.0f));
        s->SetHorizontal(0, c.placed);
        EXPECT_EQ(s->needsHorizontalScrollbar, c.bar) << c.content;
        EXPECT_EQ(s->rect.m_Width, c.placed);
        EXPECT_EQ(s->clientWidth, c.clientWidth);
        EXPECT_EQ(child->rect.m_Width, c.childWidth);
    }
}

TEST_F(LayoutEntryTest, WordWrapEntryKeepsAFixedHeight)
{
    auto* style = sr::New<SE::GUIStyle>();
    style->set_wordWrap(true);
    auto* e = sr::New<SE::GUIWordWrapEntry>(style, sr::New<SE::GUIContent>(sr::Str("some words")),
        Options({FloatOption(SE::GUILayoutOption::fixedHeight, 40)}));
    // The height of wrapped text normally depends on the width from SetHorizontal, so a very
    // narrow and a very wide placement show that the option wins over measuring.
    for (float width : {10.0f, 500.0f})
    {
        e->SetHorizontal(0, width);
        e->CalcHeight();
        EXPECT_EQ(e->minHeight, 40.0f);
        EXPECT_EQ(e->maxHeight, 40.0f);
    }
}

TEST_F(LayoutEntryTest, TallScrollContentIsPlacedAgainBesideTheVerticalBar)
{
    auto* bar = sr::New<SE::GUIStyle>();
    // Writes the native style behind the script object directly; the cast relies on m_Ptr holding
    // a ::GUIStyle.
    static_cast<::GUIStyle*>(bar->m_Ptr)->m_FixedWidth = 15;
    bar->get_margin()->set_left(1);
    auto* s = sr::New<SE::GUIScrollGroup>();
    s->resetCoords = true;
    s->verticalScrollbar = bar;
    auto* child = sr::New<SE::GUILayoutEntry>(100, 100, 500, 500, SE::GUIStyle::get_none());
    child->stretchWidth = 1;  // spans the client width
    child->stretchHeight = 0;
    s->Add(child);
    s->CalcWidth();
    // No heights are known yet, so the child first gets the whole 200.
    s->SetHorizontal(0, 200);
    EXPECT_EQ(child->rect.m_Width, 200.0f);
    s->CalcHeight();
    EXPECT_EQ(s->minHeight, 32.0f);  // the view may shrink far below its content
    // Content 500 tall in a view of 100 needs the vertical bar, which takes its width of 15 plus
    // its left margin of 1. The child is then placed again across 200 - 16 = 184, still above its
    // minimum of 100, so no horizontal bar appears.
    s->SetVertical(0, 100);
    EXPECT_EQ(child->rect.m_Width, 184.0f);
    EXPECT_EQ(s->clientWidth, 184.0f);
    EXPECT_EQ(s->rect.m_Width, 200.0f);
    EXPECT_EQ(s->rect.m_Height, 100.0f);
    EXPECT_EQ(s->clientHeight, 500.0f);
    EXPECT_EQ(child->rect.m_Height, 500.0f);
    EXPECT_FALSE(s->needsHorizontalScrollbar);
}

TEST_F(LayoutEntryTest, TextDescriptionIndentsChildren)
{
    SE::GUILayoutGroup* g = Horizontal();
    // Nesting a group gives the description a second level, and no layout pass is needed before
    // ToString.
    auto* inner = sr::New<SE::GUILayoutGroup>();
    inner->Add(Fixed(30, 20, SE::GUIStyle::get_none()));
    g->Add(inner);
    g->Add(Fixed(10, 5, SE::GUIStyle::get_none()));
    std::string text = sr::ToUtf8(g->ToString());
    EXPECT_NE(text.find("\n    "), std::string::npos) << text;      // children one level in
    EXPECT_NE(text.find("\n        "), std::string::npos) << text;  // grandchildren two
    EXPECT_NE(text.find("GUILayoutEntry"), std::string::npos) << text;
    // The indent is static and shared by all entries, so ToString must bring it back to 0 or the
    // next description would start shifted.
    EXPECT_EQ(SE::GUILayoutEntry::indent, 0);
}
