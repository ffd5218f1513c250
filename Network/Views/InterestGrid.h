#pragma once
// Interest groups by position: a rectangular area cut into up to three levels of
// cells, each cell one interest group, and the follower that subscribes its client
// to the groups around its object and sends the object's updates to them in turn.
#include "Network/Views/NetworkedView.h"
#include "ScriptAPI/CoreModule/Vector.h"

#include <array>
#include <memory>
#include <vector>

namespace Rooms
{
enum class GridCellKind : int32_t
{
    Top = 0,
    Inner = 1,
    Finest = 2,
};

struct GridCell
{
    uint8_t GroupNumber = 0;
    SedgeEngine::Vector3 Middle{};
    SedgeEngine::Vector3 Extent{};
    SedgeEngine::Vector3 MinCorner{};
    SedgeEngine::Vector3 MaxCorner{};
    GridCellKind Kind = GridCellKind::Top;
    GridCell* ParentCell = nullptr;
    std::vector<std::unique_ptr<GridCell>> SubCells;

    GridCell() = default;
    GridCell(uint8_t group, GridCellKind kind, GridCell* parent) : GroupNumber(group), Kind(kind), ParentCell(parent) {}
    GridCell* AddSubCell(std::unique_ptr<GridCell> cell);
    void CollectGroupsAt(std::vector<uint8_t>& groups, bool verticalPlane, SedgeEngine::Vector3 position);
    bool Contains(bool verticalPlane, SedgeEngine::Vector3 point) const;
    bool IsNear(SedgeEngine::Vector3 point);
    int32_t CountCells() const;

private:
    float nearRadius = 0;
};

struct CellHierarchy
{
    std::unique_ptr<GridCell> TopCell;
};

struct InterestGrid : SedgeEngine::MonoBehaviour
{
    static constexpr int32_t kGroupLimit = 250;

    InterestGrid();
    uint8_t BaseGroup = 1;
    int32_t groupCounter = 0;
    // Per level count: indexes into a follower's groups (0 the whole area, k its level-k cell), sent to in turn.
    sr::Array<int32_t>* OneLevelSchedule = nullptr;
    sr::Array<int32_t>* TwoLevelSchedule = nullptr;
    sr::Array<int32_t>* ThreeLevelSchedule = nullptr;
    SedgeEngine::Vector2 AreaMiddle{};
    SedgeEngine::Vector2 AreaExtent{25, 25};
    std::array<SedgeEngine::Vector2, 3> Splits{};
    // The script field of the splits (what a scene stores); Start takes it into Splits.
    sr::Array<SedgeEngine::Vector2>* storedSplits = nullptr;
    int32_t SplitLevels = 0;
    int32_t FinestCellCount = 0;
    bool VerticalPlane = false;
    // Whatever the game keeps with the grid; the layer never reads it.
    System::Object* Extra = nullptr;
    bool RebuildRequested = false;

    void Start();
    void OnDestroy();
    // Builds the cells over the area the object's position and scale give; false (an
    // error logged, nothing built) when the splits cannot give every cell a group.
    bool BuildGrid();
    bool GroupCountFits();
    std::vector<uint8_t> CollectGroupsAt(SedgeEngine::Vector3 position);
    const CellHierarchy* Cells() const;
    // The schedule of the levels in use; null for none (or an empty stored one).
    sr::Array<int32_t>* ScheduleFor(int32_t levels) const;

private:
    void SplitCell(GridCell& parent, int32_t level);
};

struct InterestFollower : SedgeEngine::MonoBehaviour, ViewObserver
{
    int32_t scheduleStep = 0;
    InterestGrid* grid = nullptr;
    NetworkedView* view = nullptr;
    SedgeEngine::Vector3 positionBefore{};
    SedgeEngine::Vector3 positionNow{};

    void OnEnable();
    void Start();
    void Update();
    void OnDestroy();
    // The groups it sends in, its cells and what it receives, at the lower left.
    void OnGUI();
    void OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo& info) override;
    bool GroupsChanged();
    void ApplyGroupChange();
    const std::vector<uint8_t>& CurrentGroups();

private:
    void FillUp(std::vector<uint8_t>& groups) const;
};

void RegisterInterestGrid(sr::Image* image);
}
