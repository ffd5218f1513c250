#pragma once
// The raycaster of a canvas: the graphics of its canvas under a pointer,
// front to back, without those that face away or lie behind a nearer
// physics collider that blocks them.
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/EventSystem/EventSystem.h"

namespace SedgeEngine::UI
{
enum class BlockerQuery : int32_t
{
    NoBlockers = 0,
    Blockers2D = 1,
    Blockers3D = 2,
    Blockers2DAnd3D = 3,
};

struct GraphicRaycaster : EventSystems::RaycasterBase
{
    bool m_SkipBackFacing = true;
    BlockerQuery m_BlockerQuery = BlockerQuery::NoBlockers;
    int32_t m_BlockerLayers = -1;
    EventSystems::List<Graphic*>* m_HitGraphics;
    Canvas* hostCanvas;

    static inline EventSystems::List<Graphic*>* s_SortedHits;

    GraphicRaycaster();

    int32_t get_sortOrderPriority() override;
    int32_t get_renderOrderPriority() override;
    Camera* get_EventCamera() override;
    void CastInto(EventSystems::PointerEventRecord* record, EventSystems::List<EventSystems::RaycastResult>* results) override;

    bool get_ignoreReversedGraphics() { return m_SkipBackFacing; }
    void set_ignoreReversedGraphics(bool value) { m_SkipBackFacing = value; }
    BlockerQuery get_blockingObjects() { return m_BlockerQuery; }
    void set_blockingObjects(BlockerQuery value) { m_BlockerQuery = value; }
    int32_t get_blockingMask() { return m_BlockerLayers; }
    void set_blockingMask(int32_t value) { m_BlockerLayers = value; }

    // The graphics of `graphics` that the point hits, deepest first.
    static void CollectGraphicHits(Camera* camera, Vector2 point, IndexedObjects* graphics,
        EventSystems::List<Graphic*>* hits);
    static int32_t CompareDepthDescending(Graphic* a, Graphic* b);

private:
    Canvas* HostCanvas();
    // How far along the ray the nearest blocking collider lies (the largest float when none).
    float NearestBlocker(Camera* camera, Ray ray);
};

void RegisterGraphicRaycaster(sr::Image* image);
}  // namespace SedgeEngine::UI
