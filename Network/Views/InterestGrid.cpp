#include "Network/Views/InterestGrid.h"

#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/Views/NetworkedObjects.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/IMGUIModule/GUIStyle.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"

#include <algorithm>
#include <map>

namespace Rooms
{
namespace S = SedgeEngine;
using RoomLayer::LogError;

namespace
{
// Working state kept beside the components (their script fields are what a clone copies).
std::map<const InterestGrid*, CellHierarchy>& Hierarchies()
{
    static auto* hierarchies = new std::map<const InterestGrid*, CellHierarchy>();
    return *hierarchies;
}

struct FollowerGroups
{
    std::vector<uint8_t> previousGroups, currentGroups;
};

std::map<const InterestFollower*, FollowerGroups>& Groups()
{
    static auto* groups = new std::map<const InterestFollower*, FollowerGroups>();
    return *groups;
}

void SetCorners(GridCell& cell)
{
    cell.MinCorner = cell.Middle - cell.Extent / 2.0f;
    cell.MaxCorner = cell.Middle + cell.Extent / 2.0f;
}
}

// Each schedule names the finest cell most often, so the nearest clients hear most.
namespace
{
sr::Array<int32_t>* ScheduleOf(std::initializer_list<int32_t> steps)
{
    auto* schedule = sr::Array<int32_t>::New(static_cast<int32_t>(steps.size()));
    int32_t i = 0;
    for (int32_t step : steps)
        (*schedule)[i++] = step;
    return schedule;
}
}

// The finest level most often: the nearest clients hear the most updates.
InterestGrid::InterestGrid()
    : OneLevelSchedule(ScheduleOf({0, 1, 1, 1})), TwoLevelSchedule(ScheduleOf({0, 2, 1, 2, 2, 1, 2, 2})),
      ThreeLevelSchedule(ScheduleOf({0, 3, 2, 3, 1, 3, 3, 2, 3, 3, 1, 3}))
{
}

GridCell* GridCell::AddSubCell(std::unique_ptr<GridCell> cell)
{
    SubCells.push_back(std::move(cell));
    return SubCells.back().get();
}

bool GridCell::Contains(bool verticalPlane, S::Vector3 p) const
{
    if (p.x < MinCorner.x || p.x > MaxCorner.x)
        return false;
    return verticalPlane ? p.y >= MinCorner.y && p.y <= MaxCorner.y : p.z >= MinCorner.z && p.z <= MaxCorner.z;
}

bool GridCell::IsNear(S::Vector3 p)
{
    if (nearRadius == 0)
        nearRadius = (Extent.x + Extent.y + Extent.z) / 2.0f;
    const S::Vector3 d = Middle - p;
    return d.x * d.x + d.y * d.y + d.z * d.z <= nearRadius * nearRadius;
}

void GridCell::CollectGroupsAt(std::vector<uint8_t>& groups, bool verticalPlane, S::Vector3 position)
{
    if (Kind != GridCellKind::Finest)
    {
        for (auto& cell : SubCells)
            cell->CollectGroupsAt(groups, verticalPlane, position);
        return;
    }
    if (!IsNear(position))
        return;
    if (!Contains(verticalPlane, position))
    {
        groups.push_back(GroupNumber);
        return;
    }
    for (const GridCell* cell = this; cell != nullptr; cell = cell->ParentCell)
        groups.insert(groups.begin(), cell->GroupNumber);
}

int32_t GridCell::CountCells() const
{
    int32_t count = 1;
    for (const auto& cell : SubCells)
        count += cell->CountCells();
    return count;
}

sr::Array<int32_t>* InterestGrid::ScheduleFor(int32_t levels) const
{
    sr::Array<int32_t>* schedule = levels == 1 ? OneLevelSchedule : levels == 2 ? TwoLevelSchedule : levels == 3 ? ThreeLevelSchedule : nullptr;
    return schedule != nullptr && schedule->get_Length() > 0 ? schedule : nullptr;
}

void InterestGrid::Start()
{
    if (storedSplits != nullptr)
        for (int32_t i = 0; i < storedSplits->get_Length() && i < int32_t(Splits.size()); ++i)
            Splits[size_t(i)] = (*storedSplits)[i];
    groupCounter = BaseGroup;
    BuildGrid();
}

void InterestGrid::OnDestroy() { Hierarchies().erase(this); }

bool InterestGrid::GroupCountFits()
{
    // Only the levels in use count, each must split its cells at least once along both
    // axes, and every cell of every level needs a group number of its own below the limit.
    int32_t columns = 1, rows = 1, cells = 1;
    FinestCellCount = 1;
    if (SplitLevels < 0 || SplitLevels > 3)
        return false;
    for (int32_t level = 0; level < SplitLevels; ++level)
    {
        const int32_t x = static_cast<int32_t>(Splits[size_t(level)].x), y = static_cast<int32_t>(Splits[size_t(level)].y);
        if (x < 1 || y < 1)
        {
            FinestCellCount = 0;
            return false;
        }
        columns *= x;
        rows *= y;
        if (columns * rows > kGroupLimit)
        {
            FinestCellCount = columns * rows;
            return false;
        }
        cells += columns * rows;
    }
    FinestCellCount = columns * rows;
    return BaseGroup + cells - 1 <= kGroupLimit;
}

bool InterestGrid::BuildGrid()
{
    CellHierarchy& hierarchy = Hierarchies()[this];
    hierarchy.TopCell.reset();
    if (!GroupCountFits())
    {
        LogError("the interest grid's splits give " + std::to_string(FinestCellCount) + " finest cells over " +
                 std::to_string(SplitLevels) + " levels: every level in use needs at least one column and row, and all its cells "
                 "need group numbers from " + std::to_string(BaseGroup) + " up to " + std::to_string(kGroupLimit) + "; no grid is built");
        // A player cannot go on without its grid; cells whose group numbers repeat would not be built either.
        if (!S::Debug::get_isDebugBuild())
            S::Application::Quit();
        return false;
    }
    groupCounter = BaseGroup;
    auto top = std::make_unique<GridCell>(static_cast<uint8_t>(groupCounter++), GridCellKind::Top, nullptr);
    S::Transform* transform = get_transform();
    const S::Vector3 position = transform->get_position();
    const S::Vector3 scale = transform->get_localScale();
    if (VerticalPlane)
    {
        AreaMiddle = S::Vector2{position.x, position.y};
        AreaExtent = S::Vector2{scale.x, scale.y};
        top->Middle = S::Vector3{AreaMiddle.x, AreaMiddle.y, 0};
        top->Extent = S::Vector3{AreaExtent.x, AreaExtent.y, 0};
    }
    else
    {
        AreaMiddle = S::Vector2{position.x, position.z};
        AreaExtent = S::Vector2{scale.x, scale.z};
        top->Middle = S::Vector3{AreaMiddle.x, 0, AreaMiddle.y};
        top->Extent = S::Vector3{AreaExtent.x, 0, AreaExtent.y};
    }
    SetCorners(*top);
    SplitCell(*top, 1);
    hierarchy.TopCell = std::move(top);
    RebuildRequested = false;
    return true;
}

void InterestGrid::SplitCell(GridCell& parent, int32_t level)
{
    if (level > SplitLevels)
        return;
    const int32_t columns = static_cast<int32_t>(Splits[size_t(level - 1)].x);
    const int32_t rows = static_cast<int32_t>(Splits[size_t(level - 1)].y);
    const float width = parent.Extent.x / static_cast<float>(columns);
    const float depth = (VerticalPlane ? parent.Extent.y : parent.Extent.z) / static_cast<float>(rows);
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t r = 0; r < rows; ++r)
        {
            auto cell = std::make_unique<GridCell>(static_cast<uint8_t>(groupCounter++),
                level == SplitLevels ? GridCellKind::Finest : GridCellKind::Inner, &parent);
            const float x = parent.MinCorner.x + static_cast<float>(c) * width + width / 2.0f;
            if (VerticalPlane)
            {
                cell->Middle = S::Vector3{x, parent.MinCorner.y + static_cast<float>(r) * depth + depth / 2.0f, 0};
                cell->Extent = S::Vector3{width, depth, 0};
            }
            else
            {
                cell->Middle = S::Vector3{x, 0, parent.MinCorner.z + static_cast<float>(r) * depth + depth / 2.0f};
                cell->Extent = S::Vector3{width, 0, depth};
            }
            SetCorners(*cell);
            GridCell* added = parent.AddSubCell(std::move(cell));
            SplitCell(*added, level + 1);
        }
}

std::vector<uint8_t> InterestGrid::CollectGroupsAt(S::Vector3 position)
{
    std::vector<uint8_t> groups;
    const CellHierarchy* hierarchy = Cells();
    if (hierarchy != nullptr && hierarchy->TopCell)
        hierarchy->TopCell->CollectGroupsAt(groups, VerticalPlane, position);
    return groups;
}

const CellHierarchy* InterestGrid::Cells() const
{
    auto found = Hierarchies().find(this);
    return found != Hierarchies().end() ? &found->second : nullptr;
}

// ---- The follower ----------------------------------------------------------------------------

const std::vector<uint8_t>& InterestFollower::CurrentGroups() { return Groups()[this].currentGroups; }

void InterestFollower::FillUp(std::vector<uint8_t>& groups) const
{
    const uint8_t base = S::Object::op_Implicit(grid) ? grid->BaseGroup : 1;
    const int32_t levels = S::Object::op_Implicit(grid) ? grid->SplitLevels : 0;
    while (static_cast<int32_t>(groups.size()) <= levels)
        groups.push_back(base);
}

void InterestFollower::OnEnable()
{
    if (view == nullptr)
    {
        view = NetworkedView::GetView(this);
        if (!S::Object::op_Implicit(view) || !view->get_IsLocallyControlled())
            return;
    }
    if (!S::Object::op_Implicit(grid))
        grid = S::Typed::FindObjectOfType<InterestGrid>();
    Groups()[this] = FollowerGroups();
    positionBefore = positionNow = get_transform()->get_position();
}

void InterestFollower::Start()
{
    if (!S::Object::op_Implicit(view) || !view->get_IsLocallyControlled() || !RoomLayer::RoomNetwork::IsRoomJoined())
        return;
    if (!S::Object::op_Implicit(grid))
    {
        LogError("an interest follower needs an interest grid in the scene");
        return;
    }
    if (grid->SplitLevels == 0)
    {
        view->interestGroup = grid->BaseGroup;
        RoomNetworkObjects::SetInterestGroups(grid->BaseGroup, true);
        return;
    }
    view->AddObserved(this);
}

void InterestFollower::OnDestroy() { Groups().erase(this); }

void InterestFollower::Update()
{
    if (!S::Object::op_Implicit(view) || !view->get_IsLocallyControlled())
        return;
    positionBefore = positionNow;
    positionNow = get_transform()->get_position();
    if (S::Vector3::op_Inequality(positionBefore, positionNow) && GroupsChanged())
        ApplyGroupChange();
}

bool InterestFollower::GroupsChanged()
{
    if (!S::Object::op_Implicit(grid) || grid->SplitLevels == 0)
        return false;
    FollowerGroups& groups = Groups()[this];
    groups.previousGroups = groups.currentGroups;
    groups.currentGroups = grid->CollectGroupsAt(get_transform()->get_position());
    FillUp(groups.currentGroups);
    const size_t finest = static_cast<size_t>(grid->SplitLevels);
    return groups.previousGroups.size() != groups.currentGroups.size() || groups.previousGroups.size() <= finest ||
           groups.previousGroups[finest] != groups.currentGroups[finest];
}

void InterestFollower::ApplyGroupChange()
{
    FollowerGroups& groups = Groups()[this];
    std::vector<uint8_t> disable;
    for (uint8_t group : groups.previousGroups)
        if (std::find(groups.currentGroups.begin(), groups.currentGroups.end(), group) == groups.currentGroups.end())
            disable.push_back(group);
    RoomNetworkObjects::SetInterestGroups(&disable, &groups.currentGroups);
}

void InterestFollower::OnViewSerialize(RoomLayer::SerializationStream&, const ViewMessageInfo&)
{
    if (!S::Object::op_Implicit(grid) || !S::Object::op_Implicit(view))
        return;
    std::vector<uint8_t>& current = Groups()[this].currentGroups;
    FillUp(current);
    sr::Array<int32_t>* schedule = grid->ScheduleFor(grid->SplitLevels);
    if (schedule == nullptr)
        return;
    scheduleStep = (scheduleStep + 1) % schedule->get_Length();
    // A stored step outside the groups is passed over.
    const int32_t index = (*schedule)[scheduleStep];
    if (index >= 0 && static_cast<size_t>(index) < current.size())
        view->interestGroup = current[static_cast<size_t>(index)];
}

void InterestFollower::OnGUI()
{
    if (!S::Object::op_Implicit(view) || !view->get_IsLocallyControlled() || !S::Object::op_Implicit(grid))
        return;
    auto* style = sr::New<S::GUIStyle>();
    style->set_alignment(S::TextAnchor::UpperLeft);
    style->set_fontSize(16);
    const std::vector<uint8_t>& current = CurrentGroups();
    auto list = [&](size_t count) {
        std::string text;
        for (size_t i = 0; i < std::min(count, current.size()); ++i)
            text += std::to_string(current[i]) + ", ";
        return text;
    };
    const float h = static_cast<float>(S::Screen::get_height());
    S::GUI::Label(S::Rect{20, h - 120, 200, 40}, sr::Str(("sending in group " + std::to_string(view->interestGroup)).c_str()), style);
    S::GUI::Label(S::Rect{20, h - 100, 200, 40},
        sr::Str(("cells: " + list(static_cast<size_t>(grid->SplitLevels) + 1)).c_str()), style);
    S::GUI::Label(S::Rect{20, h - 60, 200, 40}, sr::Str(("receiving: " + list(current.size())).c_str()), style);
}

void RegisterInterestGrid(sr::Image* image)
{
    sr::DefineClass<InterestGrid, S::MonoBehaviour>(image, "", "InterestGrid")
        .Field("BaseGroup", &InterestGrid::BaseGroup)
        .Field("OneLevelSchedule", &InterestGrid::OneLevelSchedule)
        .Field("TwoLevelSchedule", &InterestGrid::TwoLevelSchedule)
        .Field("ThreeLevelSchedule", &InterestGrid::ThreeLevelSchedule)
        .Field("AreaExtent", &InterestGrid::AreaExtent)
        .Field("Splits", &InterestGrid::storedSplits)
        .Field("SplitLevels", &InterestGrid::SplitLevels)
        .Field("VerticalPlane", &InterestGrid::VerticalPlane)
        .Field("Extra", &InterestGrid::Extra)
        .Method<&InterestGrid::Start>("Start")
        .Method<&InterestGrid::OnDestroy>("OnDestroy");
    sr::DefineClass<InterestFollower, S::MonoBehaviour>(image, "", "InterestFollower")
        .Field("grid", &InterestFollower::grid)
        .Method<&InterestFollower::OnEnable>("OnEnable")
        .Method<&InterestFollower::Start>("Start")
        .Method<&InterestFollower::Update>("Update")
        .Method<&InterestFollower::OnDestroy>("OnDestroy")
        .Method<&InterestFollower::OnGUI>("OnGUI");
}
}
