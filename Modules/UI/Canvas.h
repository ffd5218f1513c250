#pragma once
// Canvas: the root of a tree of UI elements. It decides how its geometry
// reaches the screen (render mode), its scale, its sorting against other
// canvases and whether its elements snap to pixels; it owns the element list
// of its renderers and the batches built from it.
#include <cstdint>
#include <vector>

#include "Modules/UI/UIJobs.h"
#include "Modules/UI/UIStructs.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

class Camera;
struct MessageIdentifier;
class Material;
class Transform;

namespace UI
{
class CanvasRenderer;
class CanvasBatchIntermediateRenderer;

enum RenderMode : int32_t
{
    kScreenSpaceOverlay = 0,
    kScreenSpaceCamera = 1,
    kWorldSpace = 2,
};

class Canvas : public Behaviour
{
    DECLARE_OBJECT_CLASS(Canvas, Behaviour)
public:
    Canvas(MemLabelId label, ObjectCreationMode mode);
    ~Canvas() override;

    static void InitializeClass();
    static void CleanupClass();
    static TransformChangeSystemHandle GetTransformChangeSystem();
    static TransformChangeSystemHandle GetSiblingChangeSystem();
    static TransformHierarchyChangeSystemHandle GetParentHierarchyChangeSystem();

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void CleanupBeforeDestroy() override;
    void WillDestroy() override;
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;
    // Drops the built batches; the next update rebuilds them.
    virtual void ReleaseBatchData();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Derived values.
    Canvas* GetRootCanvas();
    const Canvas* GetRootCanvas() const;
    bool IsRootCanvas() const { return m_ParentCanvas == nullptr; }
    Canvas* GetParentCanvas() const { return m_ParentCanvas; }
    Canvas* GetSortingCanvas();
    int32_t GetRenderMode() const;
    Camera* GetWorldCamera() const;
    bool GetPixelPerfect() const;
    int32_t GetTargetDisplay() const { return GetRootCanvas()->m_TargetDisplay; }

    float GetScaleFactor() const { return GetRootCanvas()->m_ScaleFactor; }
    void SetScaleFactor(float value);
    float GetReferencePixelsPerUnit() const { return GetRootCanvas()->m_ReferencePixelsPerUnit; }
    void SetReferencePixelsPerUnit(float value);
    int32_t GetRenderOrder() const;
    bool GetOverrideSorting() const { return m_OverrideSorting; }
    void SetOverrideSorting(bool value);
    void SetOverrideSortingInternal(bool value);
    // Cache and apply a changed value the way its setter would.
    void SetPlaneDistanceInternal(float distance);
    void SetPixelPerfectInternal(bool pixelPerfect);
    int32_t GetSortingOrder() { return GetSortingCanvas()->m_SortingOrder; }
    void SetSortingOrder(int16_t order);
    int32_t GetSortingLayerID() { return GetSortingCanvas()->m_SortingLayerID; }
    void SetSortingLayerID(int32_t id);
    int32_t GetAdditionalShaderChannels() const { return m_AdditionalShaderChannelsFlag; }
    void SetAdditionalShaderChannels(int32_t flags);

    static Material* GetDefaultCanvasMaterial();
    static Material* GetETC1SupportedCanvasMaterial();

    // Hierarchy.
    void UpdateParentCanvas();
    void AddChildCanvas(Canvas* child);
    void RemoveChildCanvas(Canvas* child);
    const std::vector<Canvas*>& GetChildCanvases() const { return m_ChildCanvases; }
    // Canvas-space bounds of this canvas's batches and of its nested canvases.
    const MinMaxAABB& GetCanvasBounds();
    void MarkBoundsDirtyUpwards();

    // Per-frame work.
    void MarkDirty(uint16_t flags = kListAllDirty) { m_Elements.flags |= flags; }
    void MarkOrderDirtyUpwards();
    void UpdateBatches(bool driveRect);
    // Drives a root overlay canvas's rect transform to the target display: centred,
    // sized to the display over the scale factor, scaled by it. A camera canvas is sized
    // to its camera's view at the plane distance and, when re-placing, moved there.
    void UpdateCanvasRectTransform(bool replace);
    void PlaceInFrontOfCamera();
    // Nested canvases reordered among their siblings since the last call: their parents' lists rebuild.
    static void ConsumeSiblingOrderChanges();
    void RebuildRenderOrder();
    // Recomputes the matrix of every canvas whose transform moved, when this one did.
    void RefreshMovedCanvases();
    // Batches and mesh buffers may be read once it returns.
    void WaitForBatchJob();
    void RenderOverlay();
    void SetOverlayMatrices();
    void DrawOverlayBatch(const UIBatch& batch);
    // Child order: sorting layer (not for overlays), sorting order, then place in the walk.
    static bool CompareNestedCanvases(Canvas* a, Canvas* b);
    // One intermediate renderer per batch for the camera, numbered by the running counter.
    void AddBatchesToCamera(Camera* camera, uint16_t& counter, bool force);
    // Newest first; a renderer is listed once, by one canvas.
    void LinkBatchRenderer(CanvasBatchIntermediateRenderer* r);
    void UnlinkBatchRenderer(CanvasBatchIntermediateRenderer* r);
    size_t GetBatchRendererCount() const { return m_BatchRenderers.size(); }
    BatchSettings GetBatchSettings();
    void RecomputeCanvasMatrix();
    float GetCanvasAlpha();

    CanvasElementList& GetElementList() { return m_Elements; }
    CanvasBatchData& GetBatchData() { return m_BatchData; }
    bool IsBeingDestroyed() const { return m_BeingDestroyed; }

    int32_t m_RenderMode = kWorldSpace;
    PPtr<Camera> m_Camera;
    float m_PlaneDistance = 100.0f;
    bool m_PixelPerfect = false;
    bool m_ReceivesEvents = true;
    bool m_OverrideSorting = false;
    bool m_OverridePixelPerfect = false;
    float m_SortingBucketNormalizedSize = 0.0f;
    int32_t m_AdditionalShaderChannelsFlag = 0;
    int32_t m_SortingLayerID = 0;
    int16_t m_SortingOrder = 0;
    int8_t m_TargetDisplay = 0;
    float m_ScaleFactor = 1.0f;
    float m_ReferencePixelsPerUnit = 100.0f;

private:
    void CollectInstructions(Transform& t, int32_t& counter);
    void AssignDepths(Canvas& canvas, int32_t& counter);
    void LeavePlace();
    void JoinPlace();
    void SendHierarchyChanged();

    CanvasElementList m_Elements;
    CanvasBatchData m_BatchData;
    Canvas* m_ParentCanvas = nullptr;
    float m_NestedOrderKey = 0.0f;
    std::vector<Canvas*> m_ChildCanvases;
    std::vector<CanvasBatchIntermediateRenderer*> m_BatchRenderers;
    int16_t m_SortingLayerValue = 0;
    bool m_BeingDestroyed = false;
    MinMaxAABB m_CachedBounds;
    bool m_BoundsDirty = true;
    // The values last applied, against which animated writes are told apart.
    float m_CachedPlaneDistance = 100.0f;
    bool m_CachedPixelPerfect = false;
    bool m_CachedOverrideSorting = false;
    float m_CachedBucketSize = 0.0f;
};

// The rect transform's "OnRectTransformDimensionsChange", or null before it exists.
const MessageIdentifier* DimensionsMessage();

// Mode 0 sorted first; overlays by their sorting root's order, camera canvases
// farther first; instance ID last.
bool CompareCanvases(Canvas* a, Canvas* b);
}  // namespace UI
