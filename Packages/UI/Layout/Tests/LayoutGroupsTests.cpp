// Layout groups on real rect transforms: a horizontal run at 300 and 400
// wide, a vertical group that leaves heights alone, grids of 7 and 10, the
// free grid whose cells take no room, and which groups mark themselves.
#include <cmath>

#include "Packages/UI/Layout/LayoutGroups.h"
#include "Packages/UI/Layout/Tests/LayoutTestSupport.h"

namespace
{
// The image handed in is ignored: the text rendering and UI modules are registered into images of
// their own, so this callback adds no classes to the test assembly.
void RegisterNothing(sr::Image*)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
}

class LayoutGroupsTest : public LayoutFixture
{
protected:
    static void SetUpTestSuite() { StartWith("UILayoutGroupsTest.dll", &RegisterNothing); }
    void SetUp() override
    {
        // The assemblies are named before the base SetUp runs, because that one already reaches
        // for the shared rebuild registry when it flushes.
        UseTestAssemblies({"UILayoutGroupsTest.dll", SUI::kUIAssembly, SE::kUIModuleAssembly});
        LayoutFixture::SetUp();
    }
};
}  // namespace

TEST_F(LayoutGroupsTest, AHorizontalRunBlendsMinimumToPreferredThenSharesFlexibleSpaceOrIsAligned)
{
    struct Row
    {
        const char* what;
        float width;
        bool expand;
        SE::TextAnchor anchor;
        float lefts[3];
        float childWidth;
    };
    // Three children and two gaps of 10 sum to 3 x 50 + 20 = 170 at the least and 3 x 100 + 20 =
    // 320 preferred. A width of 300 lies 130 / 150 of the way between them, so each child gets 50
    // + 43.33 = 93.33 and the third ends at 206.67 + 93.33 = 300.
    const float blended = 50 + 50 * (300.0f - 170) / (320 - 170);
    // The surplus of 80 is split in three: 100 + 26.67 = 126.67 each. The children ask for a
    // flexible width of 0, so the shares come from the group's expanding alone.
    const float grown = 100 + (400.0f - 320) / 3;
    const Row rows[] = {
        {"300 wide: between the summed minimum and preferred", 300, false, SE::TextAnchor::UpperLeft,
         {0, blended + 10, 2 * (blended + 10)}, blended},
        {"400 wide, expanding: the surplus shared out", 400, true, SE::TextAnchor::UpperLeft,
         {0, grown + 10, 2 * (grown + 10)}, grown},
        {"400 wide, not expanding, upper centre: the run of 320 centred", 400, false, SE::TextAnchor::UpperCenter,
         {40, 150, 260}, 100},
    };
    for (const Row& row : rows)
    {
        // Each row builds a fresh root group. Those of earlier rows stay alive until TearDown but
        // have no part in this one's sums.
        SE::RectTransform* group = MakeRect("group", nullptr, row.width, 50);
        SE::RectTransform* children[3];
        for (SE::RectTransform*& child : children)
        {
            // The 5 x 5 size differs from every expected result, so a child that the group failed
            // to place would show.
            child = MakeRect("child", group, 5, 5);
            AddElement(child, 50, 100, 0);
        }
        // Left alone: an excluded child and an inactive one.
        SE::RectTransform* excluded = MakeRect("excluded", group, 7, 7);
        // It asks for the same sizes as the real children, so counting it would be noticed: a
        // fourth child and a third gap would raise the minimum from 170 to 230.
        AddElement(excluded, 50, 100, 0)->set_excludedFromLayout(true);
        SE::RectTransform* inactive = MakeRect("inactive", group, 7, 7);
        AddElement(inactive, 50, 100, 0);
        inactive->get_gameObject()->SetActive(false);
        auto* h = AddUI<SUI::HorizontalLayoutGroup>(group, "HorizontalLayoutGroup");
        h->set_gap(10);
        h->set_expandWidth(row.expand);
        h->set_childAnchor(row.anchor);
        Flush();

        EXPECT_FLOAT_EQ(h->get_widthMinimum(), 170) << row.what;
        EXPECT_FLOAT_EQ(h->get_widthPreferred(), 320) << row.what;
        for (int i = 0; i < 3; ++i)
        {
            const SE::Rect placed = PlacedRect(children[i]);
            EXPECT_NEAR(placed.m_XMin, row.lefts[i], 1e-3) << row.what << " child " << i;
            EXPECT_NEAR(placed.m_Width, row.childWidth, 1e-3) << row.what << " child " << i;
            EXPECT_NEAR(placed.m_YMin, 0, 1e-4) << row.what << ": at the top";
            EXPECT_FLOAT_EQ(placed.m_Height, 50) << row.what << ": expanding height fills the group";
        }
        for (SE::RectTransform* untouched : {excluded, inactive})
        {
            // Placing a child rewrites its size and anchors. These two must still hold the 7 x 7
            // and the bottom-left anchor that MakeRect gave them.
            EXPECT_EQ(untouched->get_sizeDelta(), (SE::Vector2 {7, 7})) << row.what;
            EXPECT_EQ(untouched->get_anchorMin(), (SE::Vector2 {0, 0})) << row.what;
        }
    }
}

TEST_F(LayoutGroupsTest, AnInsetKeepsSpaceFreeAndNoInsetObjectCountsAsNone)
{
    SE::RectTransform* group = MakeRect("group", nullptr, 200, 100);
    SE::RectTransform* child = MakeRect("child", group, 5, 5);
    AddElement(child, 50, 100, 0);
    auto* v = AddUI<SUI::VerticalLayoutGroup>(group, "VerticalLayoutGroup");
    // The first two arguments are the left and right insets and the third is the top one. They add
    // 10 + 20 to the preferred width of 100, and leave the child 200 - 30 = 170.
    v->set_inset(sr::New<SE::RectOffset>(10, 20, 5, 15));
    v->set_expandHeight(false);
    Flush();
    EXPECT_FLOAT_EQ(v->get_widthPreferred(), 130) << "100 and the left and right insets";
    EXPECT_FLOAT_EQ(PlacedRect(child).m_XMin, 10);
    EXPECT_FLOAT_EQ(PlacedRect(child).m_YMin, 5);
    EXPECT_FLOAT_EQ(PlacedRect(child).m_Width, 170) << "the expanding width inside the insets";
    // Null is an accepted value and lays out as zero on each side, so the child returns to the
    // left edge and to the full 200.
    v->set_inset(nullptr);
    Flush();
    EXPECT_FLOAT_EQ(PlacedRect(child).m_XMin, 0);
    EXPECT_FLOAT_EQ(PlacedRect(child).m_Width, 200);
}

TEST_F(LayoutGroupsTest, AVerticalGroupThatDoesNotDriveHeightsOffsetsEachChildInItsSlot)
{
    SE::RectTransform* group = MakeRect("group", nullptr, 80, 100);
    SE::RectTransform* first = MakeRect("first", group, 30, 20);
    SE::RectTransform* second = MakeRect("second", group, 30, 40);
    auto* v = AddUI<SUI::VerticalLayoutGroup>(group, "VerticalLayoutGroup");
    // With heights not driven, the children's own 20 and 40 are what the group sums up, and it
    // moves the children without resizing them vertically.
    v->set_driveHeight(false);
    v->set_childAnchor(SE::TextAnchor::MiddleLeft);
    Flush();
    // Preferred 60, 40 of surplus over two expanding slots: 40 and 60 high.
    const SE::Rect a = PlacedRect(first);
    const SE::Rect b = PlacedRect(second);
    EXPECT_FLOAT_EQ(a.m_Height, 20);
    EXPECT_FLOAT_EQ(b.m_Height, 40);
    // Middle anchoring puts half of a slot's spare height above the child: (40 - 20) / 2 = 10 in
    // the first slot, and 40 + (60 - 40) / 2 = 50 in the second, which starts where the first
    // ends.
    EXPECT_NEAR(a.m_YMin, 10, 1e-4);
    EXPECT_NEAR(b.m_YMin, 50, 1e-4);
    EXPECT_FLOAT_EQ(a.m_Width, 80) << "widths are still driven";
}

TEST_F(LayoutGroupsTest, AnElementOutranksTheGroupOnItsObjectOnlyWhereItSetsAValue)
{
    SE::RectTransform* group = MakeRect("group", nullptr, 300, 50);
    for (int i = 0; i < 2; ++i)
        AddElement(MakeRect("child", group, 5, 5), 40, 60, 0);
    AddUI<SUI::HorizontalLayoutGroup>(group, "HorizontalLayoutGroup");
    // A value of -1 leaves a property unset, so the minimum and flexible queries fall through to
    // the group. Only the preferred 500 is an answer of the element's own, and it replaces the
    // group's 60 + 60 = 120.
    AddElement(group, -1, 500, -1);
    Flush();
    EXPECT_FLOAT_EQ(SUI::LayoutQueries::QueryPreferredWidth(group), 500);
    EXPECT_FLOAT_EQ(SUI::LayoutQueries::QueryMinimumWidth(group), 80) << "from the group";
    EXPECT_FLOAT_EQ(SUI::LayoutQueries::QueryFlexibleWidth(group), 2) << "from the group: two expanding children";
}

TEST_F(LayoutGroupsTest, GridCellsFollowTheCountRuleFillAxisAndFirstCorner)
{
    struct Row
    {
        const char* what;
        SUI::GridCountRule rule;
        SUI::GridFillAxis fill;
        SUI::GridCorner corner;
        int32_t count;
        int32_t probe;
        float left, top;
    };
    // At three cells per row, child 6 is 6 % 3 = 0 across and 6 / 3 = 2 down. Starting from the
    // bottom right mirrors both within the 3 x 3 cells in use: column 2 - 0 = 2, row 2 - 2 = 0.
    // Filling by columns swaps the roles, so child 4 is in column 4 / 3 = 1 and row 4 % 3 = 1.
    const Row rows[] = {
        {"7 in 3 fixed columns from the top left: child 6 at column 0, row 2", SUI::GridCountRule::FixedColumns,
         SUI::GridFillAxis::RowFirst, SUI::GridCorner::TopLeft, 7, 6, 0, 200},
        {"from the bottom right: column 2, row 0", SUI::GridCountRule::FixedColumns, SUI::GridFillAxis::RowFirst,
         SUI::GridCorner::BottomRight, 7, 6, 200, 0},
        {"3 fixed rows filled by columns: child 4 at column 1, row 1", SUI::GridCountRule::FixedRows,
         SUI::GridFillAxis::ColumnFirst, SUI::GridCorner::TopLeft, 7, 4, 100, 100},
        {"free in 300 x 300: 3 per row, child 4 at column 1, row 1", SUI::GridCountRule::Free,
         SUI::GridFillAxis::RowFirst, SUI::GridCorner::TopLeft, 7, 4, 100, 100},
    };
    for (const Row& row : rows)
    {
        SE::RectTransform* group = MakeRect("grid", nullptr, 300, 300);
        std::vector<SE::RectTransform*> cells;
        for (int32_t i = 0; i < row.count; ++i)
            cells.push_back(MakeRect("cell", group, 1, 1));
        auto* g = AddUI<SUI::GridLayoutGroup>(group, "GridLayoutGroup");
        g->set_countRule(row.rule);
        // The free row arrives at the same 3 from the group's width instead: 300 / 100.
        g->set_fixedCount(3);
        g->set_fillAxis(row.fill);
        g->set_firstCorner(row.corner);
        Flush();
        const SE::Rect placed = PlacedRect(cells[size_t(row.probe)]);
        EXPECT_NEAR(placed.m_XMin, row.left, 1e-3) << row.what;
        EXPECT_NEAR(placed.m_YMin, row.top, 1e-3) << row.what;
        // No cell size is set in this test, so 100 x 100 is the grid's starting value, and it
        // overwrites the 1 x 1 the cells were made with.
        EXPECT_EQ(cells[0]->get_sizeDelta(), (SE::Vector2 {100, 100})) << row.what;
    }
}

TEST_F(LayoutGroupsTest, GridSizesAndTheFreeGridWhoseCellsTakeNoWidth)
{
    SE::RectTransform* group = MakeRect("grid", nullptr, 300, 300);
    std::vector<SE::RectTransform*> cells;
    for (int32_t i = 0; i < 10; ++i)
        cells.push_back(MakeRect("cell", group, 1, 1));
    auto* g = AddUI<SUI::GridLayoutGroup>(group, "GridLayoutGroup");
    Flush();
    // Four columns make the squarest grid that holds 10 cells, since 3 x 3 has room for only 9.
    EXPECT_FLOAT_EQ(g->get_widthPreferred(), 400) << "10 free cells prefer 4 columns";
    EXPECT_FLOAT_EQ(g->get_widthMinimum(), 100) << "and need 1";
    // The height follows from the width the grid really has, not from the one it prefers: 10 cells
    // in 3 columns need 4 rows of 100.
    EXPECT_FLOAT_EQ(g->get_heightMinimum(), 400) << "3 columns fit 300: 4 rows";
    EXPECT_FLOAT_EQ(g->get_widthFlexible(), -1) << "the grid sets no flexible size";

    // A count of zero is raised to 1. The rule in force is still the free one, so the sizes
    // checked below do not depend on this count.
    g->set_fixedCount(0);
    EXPECT_EQ(g->get_fixedCount(), 1);

    // Cells and gaps of no width: unlimited columns, so one row, in both the
    // height the grid asks for and the placement.
    g->set_cell(SE::Vector2 {0, 50});
    // Cell width plus horizontal gap is now 0, which leaves nothing to divide the group's width
    // by. The vertical gap of 10 makes a second row visible in the height: two rows would need 50
    // + 10 + 50 = 110.
    g->set_cellGap(SE::Vector2 {0, 10});
    Flush();
    EXPECT_FLOAT_EQ(g->get_heightMinimum(), 50);
    for (SE::RectTransform* cell : cells)
    {
        const SE::Rect placed = PlacedRect(cell);
        // A division by the zero width would surface here as an infinite or undefined position.
        EXPECT_TRUE(std::isfinite(placed.m_XMin) && std::isfinite(placed.m_YMin));
        EXPECT_NEAR(placed.m_YMin, 0, 1e-4) << "one row";
    }
}

TEST_F(LayoutGroupsTest, OnlyAGroupThatIsItsLayoutRootMarksItselfWhenItsRectChanges)
{
    SE::RectTransform* outer = MakeRect("outer", nullptr, 300, 300);
    SE::RectTransform* inner = MakeRect("inner", outer, 100, 100);
    auto* outerGroup = AddUI<SUI::VerticalLayoutGroup>(outer, "VerticalLayoutGroup");
    auto* innerGroup = AddUI<SUI::HorizontalLayoutGroup>(inner, "HorizontalLayoutGroup");
    // Clears what adding the groups queued, so the counts below come from the size changes alone.
    Flush();
    EXPECT_TRUE(outerGroup->get_isLayoutRoot());
    EXPECT_FALSE(innerGroup->get_isLayoutRoot());
    // The outer pass drives the inner rect; a change there leaves nothing queued.
    inner->set_sizeDelta(SE::Vector2 {120, 100});
    EXPECT_EQ(QueuedLayoutTargets(), 0);
    // The count is read before the next flush, so the size change itself has to queue the root.
    // The pass then carries the new 320 down to the inner group.
    outer->set_sizeDelta(SE::Vector2 {320, 300});
    EXPECT_EQ(QueuedLayoutTargets(), 1);
    Flush();
    EXPECT_FLOAT_EQ(PlacedRect(inner).m_Width, 320) << "the outer pass sized the inner group";
}

TEST_F(LayoutGroupsTest, DisablingAChildsElementRebuildsTheGroupWithoutItsValues)
{
    SE::RectTransform* group = MakeRect("group", nullptr, 300, 50);
    SE::RectTransform* child = MakeRect("child", group, 5, 5);
    SUI::LayoutElement* element = AddElement(child, 50, 100, 0);
    auto* h = AddUI<SUI::HorizontalLayoutGroup>(group, "HorizontalLayoutGroup");
    // If the group expanded widths, the lone child would be stretched to 300 with or without its
    // element, and the loss of the element would not show.
    h->set_expandWidth(false);
    Flush();
    EXPECT_FLOAT_EQ(PlacedRect(child).m_Width, 100);
    element->set_enabled(false);
    EXPECT_EQ(QueuedLayoutTargets(), 1);
    Flush();
    EXPECT_FLOAT_EQ(PlacedRect(child).m_Width, 0) << "no size source left on the child";
}

TEST_F(LayoutGroupsTest, TheEnginesReapplyNotificationRebuildsTheLayoutRoot)
{
    SE::RectTransform* group = MakeRect("group", nullptr, 300, 50);
    SE::RectTransform* child = MakeRect("child", group, 5, 5);
    AddUI<SUI::VerticalLayoutGroup>(group, "VerticalLayoutGroup");
    Flush();
    // The notice is sent for the child, which has no group of its own, and one target is queued.
    // The flush before it rules out a count left over from the setup.
    SE::RectTransform::SendReapplyDrivenProperties(child);
    EXPECT_EQ(QueuedLayoutTargets(), 1);
}
