// The content-size fitter sizing its rect before the group on it places the
// children, the aspect-ratio fitter's rules (a ratio of 0 included), and the
// canvas scaler's rules on a real canvas and screen.
#include <cmath>

#include "Modules/UI/Canvas.h"
#include "Packages/UI/Layout/Fitters.h"
#include "Packages/UI/Layout/LayoutGroups.h"
#include "Packages/UI/Layout/ScrollRect.h"
#include "Packages/UI/Layout/Tests/LayoutTestSupport.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Misc/DelayedCallManager.h"

namespace
{
// The suite defines no script class of its own, so the image it is handed goes unused. The modules
// behind the components under test still have to be registered.
void RegisterNothing(sr::Image*)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
}

class FittersTest : public LayoutFixture
{
protected:
    static void SetUpTestSuite() { StartWith("UIFittersTest.dll", &RegisterNothing); }
    // The fixture is set up first, then the screen manager is pointed at the member below, so
    // canvas code reads a screen whose size and DPI each test can choose.
    void SetUp() override
    {
        UseTestAssemblies({"UIFittersTest.dll", SUI::kUIAssembly, SE::kUIModuleAssembly});
        LayoutFixture::SetUp();
        SetScreenManagerForTests(&screen);
    }
    // Runs in the reverse order of SetUp: the fixture goes down while the screen manager is still
    // in place, and then the pointer is cleared so that it does not outlive the screen member it
    // refers to.
    void TearDown() override
    {
        LayoutFixture::TearDown();
        SetScreenManagerForTests(nullptr);
    }
    // A root canvas in the given render mode.
    ::UI::Canvas& MakeCanvas(int32_t renderMode)
    {
        const char* components[] = {"RectTransform", "Canvas"};
        GameObject& go = CreateGameObject("canvas", components, 2);
        // Adds the object to the fixture's list of made objects by its instance ID rather than by
        // pointer.
        made.push_back(go.GetInstanceID());
        ::UI::Canvas& canvas = *go.QueryComponent<::UI::Canvas>();
        // Written straight to the field. The tests use 0 for a canvas on the screen and 2 for one
        // in the world.
        canvas.m_RenderMode = renderMode;
        return canvas;
    }
    // Reads the resulting rect, not the size delta, so the parent's size and the anchors are
    // already counted in.
    static SE::Vector2 SizeOf(SE::RectTransform* rect)
    {
        const SE::Rect r = rect->get_rect();
        return SE::Vector2 {r.m_Width, r.m_Height};
    }

    ScreenManagerIPhone screen;
};
}  // namespace

TEST_F(FittersTest, AContentSizeFitterSizesItsRectBeforeTheGroupOnItPlacesTheChildren)
{
    struct Row
    {
        const char* what;
        SUI::FitTarget fit;
        float width;
    };
    // Each child has a minimum of 50 and a preferred width of 100, with a gap of 10 between them.
    // Preferred gives 100 + 10 + 100 = 210 and minimum gives 50 + 10 + 50 = 110, while none keeps
    // the 50 the rect was made with.
    const Row rows[] = {
        {"preferred", SUI::FitTarget::Preferred, 210},
        {"minimum", SUI::FitTarget::Minimum, 110},
        {"any other value acts as preferred", SUI::FitTarget(7), 210},
        {"none leaves the width", SUI::FitTarget::None, 50},
    };
    for (const Row& row : rows)
    {
        SE::RectTransform* group = MakeRect("group", nullptr, 50, 40);
        SE::RectTransform* a = MakeRect("a", group, 5, 5);
        SE::RectTransform* b = MakeRect("b", group, 5, 5);
        AddElement(a, 50, 100, 0);
        AddElement(b, 50, 100, 0);
        auto* h = AddUI<SUI::HorizontalLayoutGroup>(group, "HorizontalLayoutGroup");
        h->set_gap(10);
        h->set_expandWidth(false);
        // The fitter comes after the group in component order and must still act first; otherwise
        // the group would place its children in the old width of 50.
        auto* fitter = AddUI<SUI::ContentSizeFitter>(group, "ContentSizeFitter");
        fitter->set_widthFit(row.fit);
        // Adding the components and setting the fit only prepares the work. The sizes are read
        // after this flush.
        Flush();
        EXPECT_FLOAT_EQ(SizeOf(group).x, row.width) << row.what;
        EXPECT_FLOAT_EQ(SizeOf(group).y, 40) << row.what << ": the height fit is none";
        // With the full 210 available, a takes 0 to 100 and b starts after the gap at 110. Only
        // the named Preferred row has its placement checked.
        if (row.fit == SUI::FitTarget::Preferred)
        {
            EXPECT_FLOAT_EQ(PlacedRect(b).m_XMin, 110) << "the group laid out at the fitted width";
            EXPECT_FLOAT_EQ(PlacedRect(b).m_Width, 100);
        }
    }
}

// The fitter changes the group's width from 50 to 100 in the middle of a pass. The group notices
// its own resize, but a mark made while the stages run has to be put off, so it goes through the
// delayed calls instead of the queue.
TEST_F(FittersTest, AGroupResizedByTheFitterOnItDuringThePassMarksItselfAFrameLater)
{
    // Fixed clocks keep the delayed mark from depending on real time.
    DelayedCallClocks clocks {0, 0, 0, 1};
    SetDelayedCallClocksOverride(&clocks);
    SE::RectTransform* group = MakeRect("group", nullptr, 50, 40);
    AddElement(MakeRect("a", group, 5, 5), 50, 100, 0);
    AddUI<SUI::HorizontalLayoutGroup>(group, "HorizontalLayoutGroup");
    AddUI<SUI::ContentSizeFitter>(group, "ContentSizeFitter")->set_widthFit(SUI::FitTarget::Preferred);
    Flush();
    EXPECT_FLOAT_EQ(SizeOf(group).x, 100);
    EXPECT_EQ(QueuedLayoutTargets(), 0) << "the group's own mark waits while the stages run";
    // The three times move from 0 to 0.5 and the last value from 1 to 2 before the delayed calls
    // are run by hand; the flush above did not run them.
    clocks = {0.5, 0.5, 0.5, 2};
    SetDelayedCallClocksOverride(&clocks);
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(QueuedLayoutTargets(), 1) << "and arrives in the next frame";
    // Ends the override so that later tests do not run on this test's clocks.
    SetDelayedCallClocksOverride(nullptr);
}

TEST_F(FittersTest, AnAspectRatioFitterFollowsItsRuleAndARatioOfZeroGivesNoInfiniteSize)
{
    struct Row
    {
        const char* what;
        SUI::AspectRule rule;
        float ratio;
        float width, height;
    };
    // The ratio is width over height. Fitting 2 into 400 x 400 keeps the width and gives 400 / 2 =
    // 200 of height; covering keeps the height and gives 400 * 2 = 800 of width. At 0 a height
    // from the width would be 100 / 0, so the old 30 stays, while a width from the height is
    // simply 400 * 0 = 0.
    const Row rows[] = {
        {"fit inside a 400 x 400 parent at 2", SUI::AspectRule::FitInsideParent, 2, 400, 200},
        {"cover it", SUI::AspectRule::CoverParent, 2, 800, 400},
        {"height from a width of 100", SUI::AspectRule::HeightFromWidth, 2, 100, 50},
        {"width from a height of 30", SUI::AspectRule::WidthFromHeight, 2, 60, 30},
        {"height from width at 0: the height stays", SUI::AspectRule::HeightFromWidth, 0, 100, 30},
        {"cover at 0: no width, the parent's height", SUI::AspectRule::CoverParent, 0, 0, 400},
        {"fit inside at 0: likewise", SUI::AspectRule::FitInsideParent, 0, 0, 400},
        {"off", SUI::AspectRule::Off, 2, 100, 30},
    };
    for (const Row& row : rows)
    {
        SE::RectTransform* parent = MakeRect("parent", nullptr, 400, 400);
        SE::RectTransform* rect = MakeRect("fitted", parent, 100, 30);
        auto* fitter = AddUI<SUI::AspectRatioFitter>(rect, "AspectRatioFitter");
        // The ratio is set before the rule, so the rule finds it in place. No flush follows: the
        // size must already be right when the setters return.
        fitter->set_ratio(row.ratio);
        fitter->set_rule(row.rule);
        const SE::Vector2 size = SizeOf(rect);
        EXPECT_TRUE(std::isfinite(size.x) && std::isfinite(size.y)) << row.what;
        EXPECT_NEAR(size.x, row.width, 1e-3) << row.what;
        EXPECT_NEAR(size.y, row.height, 1e-3) << row.what;
        // The rect is measured from its pivot, so 400 x 200 around a central pivot starts at -200
        // and -100.
        if (row.rule == SUI::AspectRule::FitInsideParent && row.ratio == 2)
        {
            const SE::Rect r = rect->get_rect();
            EXPECT_FLOAT_EQ(r.m_XMin, -200) << "centred on the pivot";
            EXPECT_FLOAT_EQ(r.m_YMin, -100);
        }
    }
}

TEST_F(FittersTest, TheCanvasScalerSetsTheRootCanvasByItsRule)
{
    using Rule = SUI::CanvasScaleRule;
    using Match = SUI::ScreenMatchMode;
    struct Row
    {
        const char* what;
        int32_t renderMode;
        Rule rule;
        Match match;
        float blend;
        float dpi;
        float scale, pixelsPerUnit;
    };
    // The screen is twice as wide as the reference and equally high, so the ratios are 1600 / 800
    // = 2 and 600 / 600 = 1. A blend of 0.5 gives the square root of 2 * 1, about 1.414, where a
    // plain average would give 1.5. Physical size in points divides the DPI by 72: 326 / 72 is
    // about 4.53, and the assumed 96 / 72 about 1.33.
    const Row rows[] = {
        {"1600 x 600 over 800 x 600, blend 0.5: the geometric mean", 0, Rule::FollowScreenSize, Match::BlendWidthHeight, 0.5f, 0,
         1.41421f, 100},
        {"blend 0 follows the width", 0, Rule::FollowScreenSize, Match::BlendWidthHeight, 0, 0, 2, 100},
        {"blend 1 follows the height", 0, Rule::FollowScreenSize, Match::BlendWidthHeight, 1, 0, 1, 100},
        {"a blend below 0 acts as 0", 0, Rule::FollowScreenSize, Match::BlendWidthHeight, -3, 0, 2, 100},
        {"a blend above 1 acts as 1", 0, Rule::FollowScreenSize, Match::BlendWidthHeight, 7, 0, 1, 100},
        {"the smaller ratio", 0, Rule::FollowScreenSize, Match::UseSmallerRatio, 0, 0, 1, 100},
        {"the larger ratio", 0, Rule::FollowScreenSize, Match::UseLargerRatio, 0, 0, 2, 100},
        {"points on a 326 DPI screen", 0, Rule::FixedPhysicalSize, Match::BlendWidthHeight, 0, 326, 326.0f / 72, 75},
        {"a screen of 0 DPI: 96 assumed", 0, Rule::FixedPhysicalSize, Match::BlendWidthHeight, 0, 0, 96.0f / 72, 75},
        {"a world canvas takes the generated pixels per unit", 2, Rule::FollowScreenSize, Match::BlendWidthHeight, 0, 0, 3, 100},
        {"fixed pixel size", 0, Rule::FixedPixelSize, Match::BlendWidthHeight, 0, 0, 1.5f, 100},
    };
    for (const Row& row : rows)
    {
        // Set anew for each row, before the scaler exists, because the DPI differs between rows.
        screen.SetPhysicalScreen(1600, 600, row.dpi, 60);
        ::UI::Canvas& canvas = MakeCanvas(row.renderMode);
        SE::RectTransform* rect = Wrap(canvas.GetGameObject());
        auto* scaler = AddUI<SUI::CanvasScaler>(rect, "CanvasScaler");
        scaler->set_scaleRule(row.rule);
        scaler->set_screenMatchMode(row.match);
        scaler->set_widthHeightBlend(row.blend);
        // This 3 and the 1.5 below are set in every row, though only one row should use each. A
        // rule that reads the wrong setting therefore shows up in the scale.
        scaler->set_generatedPixelsPerUnit(3);
        scaler->set_scaleFactor(1.5f);
        // Called by hand, since no player loop runs here.
        scaler->Update();
        EXPECT_NEAR(canvas.GetScaleFactor(), row.scale, 1e-5) << row.what;
        EXPECT_FLOAT_EQ(canvas.GetReferencePixelsPerUnit(), row.pixelsPerUnit) << row.what;
        // A scaler that is switched off must not leave its values behind on the canvas: the scale
        // returns to 1 and the pixels per unit to 100.
        scaler->set_enabled(false);
        EXPECT_EQ(canvas.GetScaleFactor(), 1) << row.what << ": disabling restores the canvas";
        EXPECT_EQ(canvas.GetReferencePixelsPerUnit(), 100) << row.what;
    }
}

TEST_F(FittersTest, ScalerSettersKeepFactorsAndReferencesAwayFromZero)
{
    ::UI::Canvas& canvas = MakeCanvas(0);
    auto* scaler = AddUI<SUI::CanvasScaler>(Wrap(canvas.GetGameObject()), "CanvasScaler");
    // Zero is raised to a small floor that differs by setting: 0.01 for the scale factor, 1 for
    // the sprite DPI and 0.00001 for each side of the reference resolution.
    scaler->set_scaleFactor(0);
    EXPECT_FLOAT_EQ(scaler->get_scaleFactor(), 0.01f);
    scaler->set_spriteDpi(0);
    EXPECT_FLOAT_EQ(scaler->get_spriteDpi(), 1);
    scaler->set_referenceResolution(SE::Vector2 {0, 600});
    EXPECT_EQ(scaler->get_referenceResolution().x, 0.00001f);
    // The floor goes by magnitude: -0.000001 is closer to zero than 0.00001, so it is pushed out
    // to -0.00001 and not up to the positive floor.
    scaler->set_referenceResolution(SE::Vector2 {-0.000001f, 600});
    EXPECT_EQ(scaler->get_referenceResolution().x, -0.00001f) << "the sign is kept";
    screen.SetPhysicalScreen(1600, 600, 0, 60);
    scaler->set_scaleRule(SUI::CanvasScaleRule::FollowScreenSize);
    // This rule divides the screen by the reference. With both sides raised to 0.00001 the ratios
    // are about 160 million and 60 million, which are huge but still finite.
    scaler->set_referenceResolution(SE::Vector2 {0, 0});
    scaler->Update();
    EXPECT_TRUE(std::isfinite(canvas.GetScaleFactor()));
}

TEST_F(FittersTest, LayoutComponentsOnAnObjectWithoutARectTransformDoNothingAndDoNotFail)
{
    const char* components[] = {"Transform"};
    GameObject& go = CreateGameObject("plain", components, 1);
    made.push_back(go.GetInstanceID());
    SE::RectTransform* content = MakeRect("content", nullptr, 10, 10);
    // The components find their transform through the object, not as a rect.
    auto* transform = reinterpret_cast<SE::RectTransform*>(ScriptingWrapperFor(go.QueryTransform()));
    // The pointer is typed as a rect only so that it can be passed here. The object has a plain
    // transform, so no rect member may be called through it.
    auto* h = AddUI<SUI::HorizontalLayoutGroup>(transform, "HorizontalLayoutGroup");
    auto* g = AddUI<SUI::GridLayoutGroup>(transform, "GridLayoutGroup");
    AddUI<SUI::ContentSizeFitter>(transform, "ContentSizeFitter")->set_widthFit(SUI::FitTarget::Preferred);
    AddUI<SUI::AspectRatioFitter>(transform, "AspectRatioFitter")->set_rule(SUI::AspectRule::CoverParent);
    auto* scroll = AddUI<SUI::ScrollRect>(transform, "ScrollRect");
    // The content is a real rect, so the view is the only thing the scroll view lacks.
    scroll->set_contentRect(content);
    EXPECT_FALSE(scroll->IsOperational()) << "no view to scroll in";
    // Calls the layout steps directly in the order a pass uses, width before height and sizes
    // before placing, to show that each one copes with having no rect.
    for (auto* group : {static_cast<SUI::LayoutGroupBase*>(h), static_cast<SUI::LayoutGroupBase*>(g)})
    {
        group->ComputeWidthInputs();
        group->ApplyWidthLayout();
        group->ComputeHeightInputs();
        group->ApplyHeightLayout();
    }
    // Neither the per-frame update nor a position write may move the content when there is no view
    // to measure it against, so it must still be at 0, 0 at the end.
    scroll->LateUpdate();
    scroll->set_normalizedY(0.5f);
    Flush();
    EXPECT_EQ(content->get_anchoredPosition(), (SE::Vector2 {0, 0}));
}
