#pragma once
// The single registry of canvases: keeps them in drawing order, remembers
// which canvas renderers changed since their canvas last synchronised them,
// and holds the per-frame entry points (batch updates, overlay drawing).
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Vector2.h"

class Camera;

namespace UI
{
class Canvas;
class CanvasRenderer;

class CanvasManager
{
public:
    void AddCanvas(Canvas* canvas);
    void RemoveCanvas(Canvas* canvas);
    // Position in the list, or the list size when absent.
    int32_t IndexOf(const Canvas* canvas) const;
    void SortCanvases();
    const std::vector<Canvas*>& GetCanvases() const { return m_Canvases; }

    void AddDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer);
    void RemoveDirtyRenderer(Canvas* canvas, CanvasRenderer* renderer);
    void RemoveCanvasEntry(Canvas* canvas);
    void SyncDirtyRenderers(JobFence& batchFence, Canvas* canvas);
    size_t GetDirtyCount(Canvas* canvas) const;

    // Drives every listed canvas's rect transform without re-placing camera canvases.
    void UpdateCanvasRectTransforms();
    // Moves every camera canvas to its camera's plane.
    void PrepareCameraCanvases();
    // Runs every listed canvas's update.
    void UpdateBatches();
    // Emits the camera and world canvases to the cameras of a list (2 off-screen, 1 on-screen,
    // both bits: off-screen first) whose target display matches (-1: any).
    void EmitGeometryForCameras(int32_t selector, int32_t display);
    // Hands the camera and world canvases the camera renders to it as intermediate renderers.
    void EmitGeometryForCamera(Camera* camera);
    // Draws the overlay canvases of one display after the cameras.
    void RenderOverlays(int32_t display);

    // Run with (camera, camera) after a camera's canvas geometry was emitted, for
    // systems that draw on a camera's plane alongside the canvases.
    typedef CallbackArray<Camera*, Camera*> CameraGeometryCallbacks;
    CameraGeometryCallbacks& GetCameraGeometryCallbacks() { return m_CameraGeometryCallbacks; }

    // Logs the overlay-while-VR warning once per run, with the canvas as context.
    void WarnAboutVR(const Canvas& canvas);
    bool HasWarnedAboutVR() const { return m_WarnedAboutVR; }

private:
    std::vector<Canvas*> m_Canvases;
    std::map<Canvas*, std::set<CanvasRenderer*>> m_DirtyRenderers;
    CameraGeometryCallbacks m_CameraGeometryCallbacks;
    bool m_WarnedAboutVR = false;
};

CanvasManager* GetCanvasManager();
// Size of a display's render surface; the screen's for the main display and unknown ones.
Vector2f GetDisplaySize(int32_t display);
// Only the main display shows camera canvases.
bool IsMainDisplay(int32_t display);
void CreateCanvasManager();
void DestroyCanvasManager();
}  // namespace UI
