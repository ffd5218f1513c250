/*
 * The groups work in a width half and a height half. The width step gathers the child list and
 * adds up its sizes, and the height step reuses that same list, so width inputs have to be
 * computed before height inputs. The totals live in three vectors of the base type, where x serves
 * axis 0 and y serves axis 1, and the layout system reads them back through the size getters. The
 * apply steps then place the children along one axis at a time. Property setters request a new
 * layout through one shared helper.
 */
#pragma once
// Layout groups: components that report the space their children need and
// then size and place those children, along one axis (horizontal, vertical)
// or in a grid. Child positions are measured from the group's left and top
// edges, growing rightwards and downwards.
#include "Packages/UI/Layout/LayoutCore.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace SedgeEngine::UI
{
struct LayoutGroupBase : EventSystems::UIComponentBase, ILayoutSizeSource, ILayoutChildDriver
{
    RectOffset* m_Inset;
    TextAnchor m_ChildAnchor = TextAnchor::UpperLeft;
    RectTransform* m_RectCache;
    // In these three totals x belongs to the horizontal axis and y to the vertical one, so each
    // half of the layout fills in only its own component.
    Vector2 m_SumMinimum;
    Vector2 m_SumPreferred;
    Vector2 m_SumFlexible;
    List<RectTransform*>* m_Children;

    LayoutGroupBase();

    RectOffset* get_inset() { return m_Inset; }
    // The value handed on is the pointer, so editing the numbers inside the current RectOffset
    // does not pass through here and this setter marks nothing for it.
    void set_inset(RectOffset* value) { StoreAndMark(m_Inset, value); }
    TextAnchor get_childAnchor() { return m_ChildAnchor; }
    void set_childAnchor(TextAnchor value) { StoreAndMark(m_ChildAnchor, value); }
    List<RectTransform*>* get_children() { return m_Children; }
    RectTransform* get_ownRect();

    // Gathers children without adding up sizes. An override replaces this body, so it has to call
    // CollectChildren itself, as the groups below do.
    void ComputeWidthInputs() override { CollectChildren(); }
    float get_widthMinimum() override { return m_SumMinimum.x; }
    float get_widthPreferred() override { return m_SumPreferred.x; }
    float get_widthFlexible() override { return m_SumFlexible.x; }
    float get_heightMinimum() override { return m_SumMinimum.y; }
    float get_heightPreferred() override { return m_SumPreferred.y; }
    float get_heightFlexible() override { return m_SumFlexible.y; }
    int32_t get_sizePriority() override { return 0; }

    void SetAxisTotals(float minimum, float preferred, float flexible, int32_t axis);
    // Axis 0 reads x and any other value reads y; there is no range check.
    float GetAxisTotalMinimum(int32_t axis) { return axis == 0 ? m_SumMinimum.x : m_SumMinimum.y; }
    float GetAxisTotalPreferred(int32_t axis) { return axis == 0 ? m_SumPreferred.x : m_SumPreferred.y; }
    float GetAxisTotalFlexible(int32_t axis) { return axis == 0 ? m_SumFlexible.x : m_SumFlexible.y; }
    float LeadingOffset(int32_t axis, float requiredSpaceWithoutInset);
    float AnchorFraction(int32_t axis);
    void PlaceChild(RectTransform* child, int32_t axis, float position, float size) { PlaceChildScaled(child, axis, position, size, 1); }
    // The last argument here is a scale, not a size: four arguments pick the PlaceChildScaled
    // overload that takes no size.
    void PlaceChild(RectTransform* child, int32_t axis, float position) { PlaceChildScaled(child, axis, position, 1.0f); }
    void PlaceChildScaled(RectTransform* child, int32_t axis, float position, float size, float scale);
    void PlaceChildScaled(RectTransform* child, int32_t axis, float position, float scale);
    bool get_isLayoutRoot();
    float InsetSum(int32_t axis);
    float LeadingInset(int32_t axis);

    void MarkDirty();
    void OnEnable() override;
    void OnDisable() override;
    // Animated values are written to the fields without going through the setters, so the layout
    // request has to be made here.
    void OnDidApplyAnimationProperties() override { MarkDirty(); }
    void OnTransformChildrenChanged() { MarkDirty(); }
    void OnRectTransformDimensionsChange() override;

protected:
    void CollectChildren();
    // Requests a layout only when StoreIfChanged reports a change, so setting the same value again
    // costs no rebuild. T is deduced from both arguments, so the field and the value must have
    // exactly the same type.
    template<class T>
    void StoreAndMark(T& field, T value)
    {
        if (StoreIfChanged(field, value))
            MarkDirty();
    }
};

struct LinearLayoutGroup : LayoutGroupBase
{
    float m_Gap = 0;
    bool m_ExpandWidth = true;
    bool m_ExpandHeight = true;
    bool m_DriveWidth = true;
    bool m_DriveHeight = true;
    bool m_UseScaleWidth = false;
    bool m_UseScaleHeight = false;

    float get_gap() { return m_Gap; }
    void set_gap(float value) { StoreAndMark(m_Gap, value); }
    bool get_expandWidth() { return m_ExpandWidth; }
    void set_expandWidth(bool value) { StoreAndMark(m_ExpandWidth, value); }
    bool get_expandHeight() { return m_ExpandHeight; }
    void set_expandHeight(bool value) { StoreAndMark(m_ExpandHeight, value); }
    bool get_driveWidth() { return m_DriveWidth; }
    void set_driveWidth(bool value) { StoreAndMark(m_DriveWidth, value); }
    bool get_driveHeight() { return m_DriveHeight; }
    void set_driveHeight(bool value) { StoreAndMark(m_DriveHeight, value); }
    bool get_useScaleWidth() { return m_UseScaleWidth; }
    void set_useScaleWidth(bool value) { StoreAndMark(m_UseScaleWidth, value); }
    bool get_useScaleHeight() { return m_UseScaleHeight; }
    void set_useScaleHeight(bool value) { StoreAndMark(m_UseScaleHeight, value); }

    // The two arguments together say whether the axis runs along the row or column or across it.
    // Axis 0 with isVertical false runs along a row, while axis 1 with isVertical false runs
    // across it.
    void AccumulateAxis(int32_t axis, bool isVertical);
    void PlaceAlongAxis(int32_t axis, bool isVertical);
    void ChildSizes(RectTransform* child, int32_t axis, bool drive, bool expand, float& minimum, float& preferred, float& flexible);
};

struct HorizontalLayoutGroup : LinearLayoutGroup
{
    // The children are collected before they are measured, and ComputeHeightInputs relies on that
    // list without collecting again.
    void ComputeWidthInputs() override
    {
        CollectChildren();
        AccumulateAxis(0, false);
    }
    void ComputeHeightInputs() override { AccumulateAxis(1, false); }
    void ApplyWidthLayout() override { PlaceAlongAxis(0, false); }
    void ApplyHeightLayout() override { PlaceAlongAxis(1, false); }
};

// Differs from the horizontal group only in passing true for isVertical, which makes axis 1 the
// stacking direction and axis 0 the one across it.
struct VerticalLayoutGroup : LinearLayoutGroup
{
    void ComputeWidthInputs() override
    {
        CollectChildren();
        AccumulateAxis(0, true);
    }
    void ComputeHeightInputs() override { AccumulateAxis(1, true); }
    void ApplyWidthLayout() override { PlaceAlongAxis(0, true); }
    void ApplyHeightLayout() override { PlaceAlongAxis(1, true); }
};

// The numbers combine two choices: 1 stands for right and 2 for bottom, so BottomRight is 1 + 2 =
// 3.
enum class GridCorner : int32_t
{
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3,
};

enum class GridFillAxis : int32_t
{
    RowFirst = 0,
    ColumnFirst = 1,
};

enum class GridCountRule : int32_t
{
    Free = 0,
    FixedColumns = 1,
    FixedRows = 2,
};

struct GridLayoutGroup : LayoutGroupBase
{
    GridCorner m_FirstCorner = GridCorner::TopLeft;
    GridFillAxis m_FillAxis = GridFillAxis::RowFirst;
    Vector2 m_Cell {100, 100};
    Vector2 m_CellGap {0, 0};
    GridCountRule m_CountRule = GridCountRule::Free;
    // Kept at 1 or more by its setter. It is a number of columns or of rows, depending on
    // m_CountRule.
    int32_t m_FixedCount = 2;

    GridCorner get_firstCorner() { return m_FirstCorner; }
    void set_firstCorner(GridCorner value) { StoreAndMark(m_FirstCorner, value); }
    GridFillAxis get_fillAxis() { return m_FillAxis; }
    void set_fillAxis(GridFillAxis value) { StoreAndMark(m_FillAxis, value); }
    Vector2 get_cell() { return m_Cell; }
    void set_cell(Vector2 value) { StoreAndMark(m_Cell, value); }
    Vector2 get_cellGap() { return m_CellGap; }
    void set_cellGap(Vector2 value) { StoreAndMark(m_CellGap, value); }
    GridCountRule get_countRule() { return m_CountRule; }
    void set_countRule(GridCountRule value) { StoreAndMark(m_CountRule, value); }
    int32_t get_fixedCount() { return m_FixedCount; }
    // The clamp comes before the comparison: passing 0 stores 1, and passing 0 again then changes
    // nothing and requests no layout.
    void set_fixedCount(int32_t value) { StoreAndMark(m_FixedCount, std::max(1, value)); }

    void ComputeWidthInputs() override;
    void ComputeHeightInputs() override;
    // Both halves share PlaceCells, and the axis argument tells it which half is running.
    void ApplyWidthLayout() override { PlaceCells(0); }
    void ApplyHeightLayout() override { PlaceCells(1); }
    void PlaceCells(int32_t axis);

private:
    // Cells that fit along one axis of `extent`; unlimited when a cell and its gap take no room.
    int32_t FitCount(float extent, int32_t axis);
};

void RegisterLayoutGroups(sr::Image* image);
}  // namespace SedgeEngine::UI
