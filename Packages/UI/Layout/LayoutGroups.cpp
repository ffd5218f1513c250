/*
 * Sizes and places the children of row, column and grid layout groups. In a rebuild, the size
 * steps store minimum, preferred and flexible totals for one axis, and the placement steps then
 * write the children's rects for that axis. Width must be finished before height starts, because
 * the grid's height depends on the width the rect has by then. The grid's width step also fills
 * m_Children, which its later steps reuse. Linear placement reads the stored totals back to share
 * out the space, while the grid works out its cell counts afresh. Changes reach LayoutRebuildJob
 * through MarkDirty, and the last function registers the classes with the script runtime.
 */
#include "Packages/UI/Layout/LayoutGroups.h"

#include <climits>
#include <cmath>

#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/Attributes.h"

namespace SedgeEngine::UI
{
namespace
{
// Uses the same conversion as LayoutRebuildJob::HasBeenDestroyed, so a destroyed object fails this
// test even when the pointer to it is not null.
bool Live(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }

// Axis 0 is x (width) and any other value is y (height); the whole file uses this numbering.
float Axis(Vector2 v, int32_t axis) { return axis == 0 ? v.x : v.y; }
void SetAxis(Vector2& v, int32_t axis, float value) { (axis == 0 ? v.x : v.y) = value; }
float Axis(Vector3 v, int32_t axis) { return axis == 0 ? v.x : v.y; }

// Clamp that tests the lower bound first.
float ClampLowFirst(float value, float low, float high)
{
    // The order matters when low is greater than high, as when a child's minimum exceeds its
    // preferred size. Clamping 5 to low 10 and high 3 gives 10, while clamping 12 to the same
    // bounds gives 3. std::clamp does not allow such bounds.
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

int32_t ClampLowFirst(int32_t value, int32_t low, int32_t high)
{
    // The grid calls this with low 1 and high equal to the child count. With no children, 3
    // clamped to 1 and 0 gives 0.
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Runs as a coroutine: the single yield hands control back to the scheduler, and the mark is made
// on the next resume. MarkDirty uses it so that a mark does not enter the registry while its
// layout stages are running.
SR_ITERATOR_METHOD sr::Iterator DeferredMarkDirty(RectTransform* rect)
{
    co_yield nullptr;
    LayoutRebuildJob::MarkForRebuild(rect);
}
}  // namespace

// --- the common base -------------------------------------------------------------------------

LayoutGroupBase::LayoutGroupBase()
{
    m_Inset = sr::New<RectOffset>();
    m_Children = sr::New<List<RectTransform*>>();
}

RectTransform* LayoutGroupBase::get_ownRect()
{
    // The lookup is cached after it first succeeds. The result stays null on an object without a
    // rect transform, and the cached pointer can outlive its object, so callers test it with Live
    // before reading the rect.
    if (m_RectCache == nullptr)
        m_RectCache = dynamic_cast<RectTransform*>(GetComponent(sr::TypeObjectOf(sr::ClassOf<RectTransform>())));
    return m_RectCache;
}

void LayoutGroupBase::CollectChildren()
{
    // Cleared before the test below, so a group without a live rect ends up with no children
    // instead of the previous list.
    m_Children->Clear();
    RectTransform* rect = get_ownRect();
    if (!Live(rect))
        return;
    // Taken from the recycler only after the early return, so that each list taken is given back
    // at the end. One list serves all children because Collect replaces its content.
    List<Component*>* excludables = LayoutLists::Take();
    const int32_t count = rect->get_childCount();
    for (int32_t i = 0; i < count; ++i)
    {
        RectTransform* child = AsRect(rect->GetChild(i));
        // Skips children that have no rect transform and those inactive in the hierarchy; neither
        // takes up space or a gap.
        if (child == nullptr || !child->get_gameObject()->get_activeInHierarchy())
            continue;
        LayoutLists::Collect<ILayoutExcludable>(child, excludables);
        // A child with no ILayoutExcludable component takes part. Otherwise one component that
        // answers "not excluded" is enough to keep it, so a child is left out only when all its
        // excludable components ask for that.
        bool take = excludables->get_Count() == 0;
        for (int32_t j = 0; j < excludables->get_Count() && !take; ++j)
            take = !dynamic_cast<ILayoutExcludable*>(excludables->get_Item(j))->get_excludedFromLayout();
        if (take)
            m_Children->Add(child);
    }
    LayoutLists::GiveBack(excludables);
}

// Ends the size step for one axis. The other axis keeps its values, so the width totals are still
// there while height is worked out.
void LayoutGroupBase::SetAxisTotals(float minimum, float preferred, float flexible, int32_t axis)
{
    SetAxis(m_SumMinimum, axis, minimum);
    SetAxis(m_SumPreferred, axis, preferred);
    SetAxis(m_SumFlexible, axis, flexible);
}

float LayoutGroupBase::InsetSum(int32_t axis)
{
    if (m_Inset == nullptr)
        return 0;
    return float(axis == 0 ? m_Inset->get_left() + m_Inset->get_right() : m_Inset->get_top() + m_Inset->get_bottom());
}

float LayoutGroupBase::LeadingInset(int32_t axis)
{
    // A group given no inset keeps none.
    if (m_Inset == nullptr)
        return 0;
    return float(axis == 0 ? m_Inset->get_left() : m_Inset->get_top());
}

// Splits the anchor number into a column (remainder by 3) and a row (quotient by 3), each giving
// 0, 0.5 or 1. Anchor 5 gives 5 % 3 = 2, so 1.0 across, and 5 / 3 = 1, so 0.5 down. The enum's
// order must therefore stay row by row, three to a row.
float LayoutGroupBase::AnchorFraction(int32_t axis)
{
    const int32_t anchor = int32_t(m_ChildAnchor);
    return axis == 0 ? float(anchor % 3) * 0.5f : float(anchor / 3) * 0.5f;
}

// Finds where content starts when it is aligned as one block. The argument excludes the inset,
// which is added here. In a rect 200 wide with insets of 10 on both sides, content of 100 needs
// 120 and leaves 80; a fraction of 0.5 gives 10 + 40 = 50. If the content is too large the surplus
// is negative, and the block overflows according to the same fraction.
float LayoutGroupBase::LeadingOffset(int32_t axis, float requiredSpaceWithoutInset)
{
    if (!Live(get_ownRect()))
        return LeadingInset(axis);
    const float required = requiredSpaceWithoutInset + InsetSum(axis);
    const Rect r = get_ownRect()->get_rect();
    const float surplus = (axis == 0 ? r.m_Width : r.m_Height) - required;
    const float lead = LeadingInset(axis);
    return lead + surplus * AnchorFraction(axis);
}

void LayoutGroupBase::PlaceChildScaled(RectTransform* child, int32_t axis, float position, float size, float scale)
{
    if (child == nullptr)
        return;
    // Both anchors go to the parent's top-left corner. With the anchors at one point, sizeDelta is
    // the child's actual size and anchoredPosition is measured from that corner.
    child->set_anchorMin(Vector2 {0, 1});
    child->set_anchorMax(Vector2 {0, 1});
    // Read, changed on one axis and written back, so the size set by the other axis's pass
    // survives. The anchored position below is handled the same way.
    Vector2 sizeDelta = child->get_sizeDelta();
    SetAxis(sizeDelta, axis, size);
    child->set_sizeDelta(sizeDelta);
    const Vector2 pivot = child->get_pivot();
    Vector2 anchored = child->get_anchoredPosition();
    // `position` is the distance to the child's near edge, but the anchored position locates its
    // pivot, so the pivot's share of the scaled size is added. With position 10, size 40, pivot
    // 0.25 and scale 2, x is 10 + 20 = 30. Layout counts downward from the top while y grows
    // upward, hence the negated form that measures from the pivot to the top edge.
    if (axis == 0)
        anchored.x = position + size * pivot.x * scale;
    else
        anchored.y = -position - size * (1 - pivot.y) * scale;
    child->set_anchoredPosition(anchored);
}

// The variant for children whose size the group does not drive: it moves the child and leaves
// sizeDelta as it is, reading it only for the pivot correction.
void LayoutGroupBase::PlaceChildScaled(RectTransform* child, int32_t axis, float position, float scale)
{
    if (child == nullptr)
        return;
    child->set_anchorMin(Vector2 {0, 1});
    child->set_anchorMax(Vector2 {0, 1});
    // Read after the anchors are set, since sizeDelta is the child's size only when both anchors
    // coincide.
    const float size = Axis(child->get_sizeDelta(), axis);
    const Vector2 pivot = child->get_pivot();
    Vector2 anchored = child->get_anchoredPosition();
    if (axis == 0)
        anchored.x = position + size * pivot.x * scale;
    else
        anchored.y = -position - size * (1 - pivot.y) * scale;
    child->set_anchoredPosition(anchored);
}

// True when the parent is missing or has no ILayoutChildDriver component. The list is not filtered
// by activity, so a disabled driver on the parent counts too.
bool LayoutGroupBase::get_isLayoutRoot()
{
    Transform* parent = get_transform()->GetParent();
    if (!Live(parent))
        return true;
    List<Component*>* drivers = LayoutLists::Take();
    LayoutLists::Collect<ILayoutChildDriver>(parent, drivers);
    const bool root = drivers->get_Count() == 0;
    LayoutLists::GiveBack(drivers);
    return root;
}

void LayoutGroupBase::MarkDirty()
{
    // A group that is not operational queues nothing, which is why OnDisable does not go through
    // this method.
    if (!IsOperational())
        return;
    // Marks made while the layout stages run wait one frame.
    if (CanvasRebuildRegistry::IsLayoutPassRunning())
        StartCoroutine(static_cast<System::Collections::IEnumerator*>(DeferredMarkDirty(get_ownRect())));
    else
        LayoutRebuildJob::MarkForRebuild(get_ownRect());
}

void LayoutGroupBase::OnEnable()
{
    UIComponentBase::OnEnable();
    MarkDirty();
}

void LayoutGroupBase::OnDisable()
{
    // Calls the job directly instead of MarkDirty, whose IsOperational test could drop the request
    // just as the group is going away. The layout still has to be rebuilt without it.
    LayoutRebuildJob::MarkForRebuild(get_ownRect());
    UIComponentBase::OnDisable();
}

void LayoutGroupBase::OnRectTransformDimensionsChange()
{
    UIComponentBase::OnRectTransformDimensionsChange();
    // A nested group is laid out again by its parent's pass.
    if (get_isLayoutRoot())
        MarkDirty();
}

// --- one-axis groups ------------------------------------------------------------------------

void LinearLayoutGroup::ChildSizes(RectTransform* child, int32_t axis, bool drive, bool expand, float& minimum, float& preferred,
                                   float& flexible)
{
    // A child whose size is not driven reports its current size as both minimum and preferred, so
    // shrinking or blending cannot change its share.
    if (!drive)
    {
        minimum = preferred = Axis(child->get_sizeDelta(), axis);
        flexible = 0;
    }
    else
    {
        minimum = LayoutQueries::QueryMinimum(child, axis);
        preferred = LayoutQueries::QueryPreferred(child, axis);
        flexible = LayoutQueries::QueryFlexible(child, axis);
    }
    // Expanding gives each child a flexible weight of at least 1. This also applies to children
    // that are not driven: their slot grows while their own size stays the same.
    if (expand)
        flexible = std::max(flexible, 1.0f);
}

void LinearLayoutGroup::AccumulateAxis(int32_t axis, bool isVertical)
{
    const float inset = InsetSum(axis);
    const bool drive = axis == 0 ? m_DriveWidth : m_DriveHeight;
    const bool expand = axis == 0 ? m_ExpandWidth : m_ExpandHeight;
    const bool useScale = axis == 0 ? m_UseScaleWidth : m_UseScaleHeight;
    float totalMinimum = inset;
    float totalPreferred = inset;
    float totalFlexible = 0;
    // True when the axis runs across the group's direction: width in a vertical group, height in a
    // horizontal one. Across, the largest child decides the total; along, the children add up.
    const bool alongOtherAxis = isVertical != (axis == 1);
    const int32_t count = m_Children->get_Count();
    for (int32_t i = 0; i < count; ++i)
    {
        RectTransform* child = m_Children->get_Item(i);
        float minimum, preferred, flexible;
        ChildSizes(child, axis, drive, expand, minimum, preferred, flexible);
        if (useScale)
        {
            const float scale = Axis(child->get_localScale(), axis);
            minimum *= scale;
            preferred *= scale;
            flexible *= scale;
        }
        if (alongOtherAxis)
        {
            // The inset is added to each child before comparing because the running total already
            // includes it.
            totalMinimum = std::max(minimum + inset, totalMinimum);
            totalPreferred = std::max(preferred + inset, totalPreferred);
            totalFlexible = std::max(flexible, totalFlexible);
        }
        else
        {
            // Each child adds a gap here, and the one after the last child is taken off below the
            // loop. Three children of 30 with gap 5 and inset 20 give 20 + 3 * 35 - 5 = 120.
            totalMinimum += minimum + m_Gap;
            totalPreferred += preferred + m_Gap;
            totalFlexible += flexible;
        }
    }
    if (!alongOtherAxis && count > 0)
    {
        totalMinimum -= m_Gap;
        totalPreferred -= m_Gap;
    }
    // Keeps preferred at or above minimum, so the divisor of the blend in PlaceAlongAxis is
    // positive whenever the two totals differ.
    totalPreferred = std::max(totalMinimum, totalPreferred);
    SetAxisTotals(totalMinimum, totalPreferred, totalFlexible, axis);
}

void LinearLayoutGroup::PlaceAlongAxis(int32_t axis, bool isVertical)
{
    // A group on an object without a rect transform places nothing.
    if (!Live(get_ownRect()))
        return;
    const Rect r = get_ownRect()->get_rect();
    const float size = axis == 0 ? r.m_Width : r.m_Height;
    const float fraction = AnchorFraction(axis);
    const bool drive = axis == 0 ? m_DriveWidth : m_DriveHeight;
    const bool expand = axis == 0 ? m_ExpandWidth : m_ExpandHeight;
    const bool useScale = axis == 0 ? m_UseScaleWidth : m_UseScaleHeight;
    const bool alongOtherAxis = isVertical != (axis == 1);
    const int32_t count = m_Children->get_Count();
    if (alongOtherAxis)
    {
        // Across the group's direction each child is sized and aligned by itself, without regard
        // to its siblings.
        const float innerSize = size - InsetSum(axis);
        for (int32_t i = 0; i < count; ++i)
        {
            RectTransform* child = m_Children->get_Item(i);
            float minimum, preferred, flexible;
            ChildSizes(child, axis, drive, expand, minimum, preferred, flexible);
            const float scale = useScale ? Axis(child->get_localScale(), axis) : 1.0f;
            // A flexible child may fill the inner space; others stop at their preferred size. With
            // an inner size of 80, minimum 10 and preferred 50, the child gets 50, or 80 if it is
            // flexible. A minimum of 90 wins over the inner size, and the child overflows.
            const float space = ClampLowFirst(innerSize, minimum, flexible > 0 ? size : preferred);
            const float start = LeadingOffset(axis, space * scale);
            if (drive)
                PlaceChildScaled(child, axis, start, space, scale);
            else
                PlaceChildScaled(child, axis, start + (space - Axis(child->get_sizeDelta(), axis)) * fraction, scale);
        }
        return;
    }
    float position = LeadingInset(axis);
    float multiplier = 0;
    const float totalMinimum = GetAxisTotalMinimum(axis);
    const float totalPreferred = GetAxisTotalPreferred(axis);
    const float totalFlexible = GetAxisTotalFlexible(axis);
    // The preferred total already includes insets and gaps, so this is the space left once every
    // child has its preferred size.
    const float surplus = size - totalPreferred;
    if (surplus > 0)
    {
        // With no flexible child, the spare space moves the whole block according to the anchor;
        // the inset is subtracted because LeadingOffset adds it again. With flexible children, it
        // is divided by weight: 60 spare over a total weight of 2 gives 30 per unit.
        if (totalFlexible == 0)
            position = LeadingOffset(axis, totalPreferred - InsetSum(axis));
        else if (totalFlexible > 0)
            multiplier = surplus / totalFlexible;
    }
    float blend = 0;
    // Between the two totals, all children move from minimum to preferred by the same fraction.
    // With totals 100 and 200 and a size of 150 the blend is 0.5, so a child with minimum 20 and
    // preferred 60 gets 40. Below the minimum total the blend is 0 and the children overflow. The
    // test avoids dividing by zero when the totals are equal.
    if (totalMinimum != totalPreferred)
        blend = Clamp01((size - totalMinimum) / (totalPreferred - totalMinimum));
    for (int32_t i = 0; i < count; ++i)
    {
        RectTransform* child = m_Children->get_Item(i);
        float minimum, preferred, flexible;
        ChildSizes(child, axis, drive, expand, minimum, preferred, flexible);
        const float scale = useScale ? Axis(child->get_localScale(), axis) : 1.0f;
        const float childSize = minimum + (preferred - minimum) * blend + flexible * multiplier;
        // A driven child takes its slot as its size. Any other child keeps its size and is aligned
        // in the slot: 40 in a slot of 60 at fraction 0.5 moves in by 10.
        if (drive)
            PlaceChildScaled(child, axis, position, childSize, scale);
        else
            PlaceChildScaled(child, axis, position + (childSize - Axis(child->get_sizeDelta(), axis)) * fraction, scale);
        // Advances by the scaled slot, not by the child's own size, so undriven children stay in
        // step with the totals.
        position += childSize * scale + m_Gap;
    }
}

// --- the grid --------------------------------------------------------------------------------

int32_t GridLayoutGroup::FitCount(float extent, int32_t axis)
{
    // A line of k cells has only k - 1 gaps, so one gap is added to the space before dividing by
    // cell plus gap. For extent 320, inset 20, cell 90 and gap 10, 310 / 100 gives 3. The 0.001
    // keeps an exact fit from losing a cell to float rounding.
    const float step = Axis(m_Cell, axis) + Axis(m_CellGap, axis);
    if (step <= 0)
        return INT32_MAX;
    const float fit = std::floor((extent - InsetSum(axis) + Axis(m_CellGap, axis) + 0.001f) / step);
    // A huge rect over a tiny step would overflow the count.
    if (!(fit < float(INT32_MAX)))
        return INT32_MAX;
    // At least one cell is reported even when none fits, so callers can divide by the result.
    return std::max(1, int32_t(fit));
}

void GridLayoutGroup::ComputeWidthInputs()
{
    // Must come first: the height step and both placement steps use the list gathered here.
    CollectChildren();
    const int32_t n = m_Children->get_Count();
    float minimumColumns, preferredColumns;
    if (m_CountRule == GridCountRule::FixedColumns)
        minimumColumns = preferredColumns = float(m_FixedCount);
    else if (m_CountRule == GridCountRule::FixedRows)
        minimumColumns = preferredColumns = std::ceil(float(n) / float(m_FixedCount) - 0.001f);
    else
    {
        // With a free count the width may shrink to one column, and the preferred shape is close
        // to a square in cell count: 10 children give ceil(3.16) = 4 columns.
        minimumColumns = 1;
        preferredColumns = std::ceil(std::sqrt(float(n)));
    }
    const float inset = InsetSum(0);
    // One gap is removed because the last column has none after it: 3 columns of 90 with gap 10
    // and inset 20 give 20 + 300 - 10 = 310. The flexible value of -1 follows the
    // ILayoutSizeSource rule that a negative value is not set.
    SetAxisTotals(inset + (m_Cell.x + m_CellGap.x) * minimumColumns - m_CellGap.x,
                  inset + (m_Cell.x + m_CellGap.x) * preferredColumns - m_CellGap.x, -1, 0);
}

// Unless the rule fixes the count, the rows follow from the rect's current width, so the width
// must already have been applied.
void GridLayoutGroup::ComputeHeightInputs()
{
    const int32_t n = m_Children->get_Count();
    float minimumRows;
    if (m_CountRule == GridCountRule::FixedColumns)
        minimumRows = std::ceil(float(n) / float(m_FixedCount) - 0.001f);
    else if (m_CountRule == GridCountRule::FixedRows)
        minimumRows = float(m_FixedCount);
    else
    {
        // A cell and gap of no width fit without limit: one row.
        const int32_t columns = Live(get_ownRect()) ? FitCount(get_ownRect()->get_rect().m_Width, 0) : 1;
        // A part-filled last row counts as a full one: 10 children in 3 columns need 4 rows.
        minimumRows = std::ceil(float(n) / float(columns));
    }
    // Minimum and preferred are the same, because once the column count is known the rows need one
    // definite height.
    const float space = InsetSum(1) + (m_Cell.y + m_CellGap.y) * minimumRows - m_CellGap.y;
    SetAxisTotals(space, space, -1, 1);
}

void GridLayoutGroup::PlaceCells(int32_t axis)
{
    const int32_t n = m_Children->get_Count();
    // The width pass only sets anchors and the full cell size, both axes at once. Positions wait
    // for the height pass, because the number of rows and the vertical alignment need the final
    // height.
    if (axis == 0)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            RectTransform* child = m_Children->get_Item(i);
            child->set_anchorMin(Vector2 {0, 1});
            child->set_anchorMax(Vector2 {0, 1});
            child->set_sizeDelta(m_Cell);
        }
        return;
    }
    if (!Live(get_ownRect()))
        return;
    const Rect r = get_ownRect()->get_rect();
    int32_t columns = 1, rows = 1;
    if (m_CountRule == GridCountRule::FixedColumns)
    {
        columns = m_FixedCount;
        // Integer division rounded up, and at least 1: 7 children in 3 columns give 2 + 1 = 3
        // rows.
        rows = n > columns ? n / columns + (n % columns > 0 ? 1 : 0) : 1;
    }
    else if (m_CountRule == GridCountRule::FixedRows)
    {
        rows = m_FixedCount;
        columns = n > rows ? n / rows + (n % rows > 0 ? 1 : 0) : 1;
    }
    else
    {
        columns = FitCount(r.m_Width, 0);
        rows = FitCount(r.m_Height, 1);
    }
    int32_t perLine, usedColumns, usedRows;
    // perLine keeps the full count, since it decides where lines wrap. The used counts are cut
    // down to the cells that are filled, so alignment works on the visible block: 3 children with
    // room for 5 columns are aligned as a block 3 wide.
    if (m_FillAxis == GridFillAxis::RowFirst)
    {
        perLine = columns;
        usedColumns = ClampLowFirst(columns, 1, n);
        usedRows = ClampLowFirst(rows, 1, int32_t(std::ceil(float(n) / float(columns))));
    }
    else
    {
        perLine = rows;
        usedRows = ClampLowFirst(rows, 1, n);
        usedColumns = ClampLowFirst(columns, 1, int32_t(std::ceil(float(n) / float(rows))));
    }
    // The block's size without insets, as LeadingOffset expects: 3 columns of 90 with gap 10 take
    // 270 + 20 = 290.
    const Vector2 required {float(usedColumns) * m_Cell.x + float(usedColumns - 1) * m_CellGap.x,
                            float(usedRows) * m_Cell.y + float(usedRows - 1) * m_CellGap.y};
    const Vector2 start {LeadingOffset(0, required.x), LeadingOffset(1, required.y)};
    const int32_t corner = int32_t(m_FirstCorner);
    for (int32_t i = 0; i < n; ++i)
    {
        int32_t column, row;
        if (m_FillAxis == GridFillAxis::RowFirst)
        {
            // The remainder walks along a line and the quotient picks the line. With 3 per line,
            // child 4 is at column 1, row 1 in either fill order.
            column = i % perLine;
            row = i / perLine;
        }
        else
        {
            column = i / perLine;
            row = i % perLine;
        }
        // Odd corner values mirror the columns, and 2 and 3 mirror the rows, so the enum's
        // numbering matters here. Mirroring uses the used counts to stay inside the aligned block:
        // with 3 used columns, column 0 becomes 2.
        if (corner % 2 == 1)
            column = usedColumns - 1 - column;
        if (corner == 2 || corner == 3)
            row = usedRows - 1 - row;
        RectTransform* child = m_Children->get_Item(i);
        // Each axis steps by cell plus gap from the block's start: a start of 10, cell 90 and gap
        // 10 put column 2 at 210.
        PlaceChild(child, 0, start.x + (m_Cell.x + m_CellGap.x) * float(column), m_Cell.x);
        PlaceChild(child, 1, start.y + (m_Cell.y + m_CellGap.y) * float(row), m_Cell.y);
    }
}

void RegisterLayoutGroups(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    using B = LayoutGroupBase;
    // Only the inset and the anchor are serialized. The cached rect, the totals and the child list
    // are marked as not serialized because get_ownRect and the layout passes fill them in again at
    // run time.
    sr::DefineClass<B, EventSystems::UIComponentBase>(image, ns, "LayoutGroupBase")
        .Flags(sr::kClassAbstract)
        .Interface<ILayoutSizeSource>()
        .Interface<ILayoutDriver>()
        .Interface<ILayoutChildDriver>()
        .Field("m_Inset", &B::m_Inset, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ChildAnchor", &B::m_ChildAnchor, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_RectCache", &B::m_RectCache, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("m_SumMinimum", &B::m_SumMinimum, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("m_SumPreferred", &B::m_SumPreferred, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("m_SumFlexible", &B::m_SumFlexible, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("m_Children", &B::m_Children, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Method<&B::get_inset>("get_inset")
        .Method<&B::set_inset>("set_inset", {"value"})
        .Method<&B::get_childAnchor>("get_childAnchor")
        .Method<&B::set_childAnchor>("set_childAnchor", {"value"})
        .Method<&B::get_children>("get_children")
        .Method<&B::get_isLayoutRoot>("get_isLayoutRoot")
        .Method<&B::OnTransformChildrenChanged>("OnTransformChildrenChanged");
    using L = LinearLayoutGroup;
    // Abstract like its base; the horizontal and vertical groups registered below add no fields of
    // their own here.
    sr::DefineClass<L, B>(image, ns, "LinearLayoutGroup")
        .Flags(sr::kClassAbstract)
        .Field("m_Gap", &L::m_Gap, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ExpandWidth", &L::m_ExpandWidth, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ExpandHeight", &L::m_ExpandHeight, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_DriveWidth", &L::m_DriveWidth, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_DriveHeight", &L::m_DriveHeight, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_UseScaleWidth", &L::m_UseScaleWidth, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_UseScaleHeight", &L::m_UseScaleHeight, sr::kFieldPrivate).Attribute<SerializeField>()
        .Method<&L::get_gap>("get_gap")
        .Method<&L::set_gap>("set_gap", {"value"});
    sr::DefineClass<HorizontalLayoutGroup, L>(image, ns, "HorizontalLayoutGroup");
    sr::DefineClass<VerticalLayoutGroup, L>(image, ns, "VerticalLayoutGroup");
    sr::DefineEnum<GridCorner>(image, ns, "GridCorner")
        .EnumValue("TopLeft", GridCorner::TopLeft)
        .EnumValue("TopRight", GridCorner::TopRight)
        .EnumValue("BottomLeft", GridCorner::BottomLeft)
        .EnumValue("BottomRight", GridCorner::BottomRight);
    sr::DefineEnum<GridFillAxis>(image, ns, "GridFillAxis")
        .EnumValue("RowFirst", GridFillAxis::RowFirst)
        .EnumValue("ColumnFirst", GridFillAxis::ColumnFirst);
    sr::DefineEnum<GridCountRule>(image, ns, "GridCountRule")
        .EnumValue("Free", GridCountRule::Free)
        .EnumValue("FixedColumns", GridCountRule::FixedColumns)
        .EnumValue("FixedRows", GridCountRule::FixedRows);
    using G = GridLayoutGroup;
    sr::DefineClass<G, B>(image, ns, "GridLayoutGroup")
        .Field("m_FirstCorner", &G::m_FirstCorner, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_FillAxis", &G::m_FillAxis, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Cell", &G::m_Cell, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_CellGap", &G::m_CellGap, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_CountRule", &G::m_CountRule, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_FixedCount", &G::m_FixedCount, sr::kFieldPrivate).Attribute<SerializeField>()
        .Method<&G::get_fixedCount>("get_fixedCount")
        .Method<&G::set_fixedCount>("set_fixedCount", {"value"});
}
}  // namespace SedgeEngine::UI
