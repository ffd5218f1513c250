#pragma once
// Renderer: the abstract base component of everything drawn from the scene
// graph. It owns the renderer's transform information (world matrix, local and
// world bounds); derived types supply the local bounds, the base keeps the rest
// in step with the Transform the renderer is drawn with.
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Graphics/BaseRenderer.h"

class GenerateIDFunctor;
class SequentialBinaryRead;
class Material;
class ShaderPropertySheet;
class Transform;
class RenderNodeQueue;
class Renderer;
class RendererScene;
struct RenderNodeFillArgs;
struct SceneNode;

// While one is open (main thread; one at a time: a second made meanwhile stays
// closed), renderers woken outside the renderer scene wait with their scene
// join; Join (or the destructor) adds them as each would have joined at the end
// of its awake, in the order woken, runs of them together. For a set of objects
// woken together none of whose other awakes looks at the renderer scene.
class RendererSceneJoinBatch
{
public:
    explicit RendererSceneJoinBatch(MemLabelId label);
    ~RendererSceneJoinBatch() { Join(); }
    RendererSceneJoinBatch(const RendererSceneJoinBatch&) = delete;
    RendererSceneJoinBatch& operator=(const RendererSceneJoinBatch&) = delete;
    void Join();

private:
    friend class Renderer;
    // Null once it left the batch (deactivated or destroyed).
    dynamic_array<Renderer*> m_Waiting;
    // The awake mode of the first renderer waiting; one woken in another joins at once.
    AwakeFromLoadMode m_Mode = AwakeFromLoadMode(0);
    bool m_Open = false;
};

class Renderer : public Sedge::Component, public BaseRenderer
{
    DECLARE_OBJECT_CLASS(Renderer, Sedge::Component)
public:
    Renderer(RendererType type, MemLabelId label, ObjectCreationMode mode);
    ~Renderer() override;

    // Object and component overrides.
    // Joins mip streaming (leaves it on destruction).
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;
    void CheckConsistency() override;
    // A new renderer gets one material slot and the default sorting layer and order.
    void ResetFromContext() override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;
    bool HasEnabledFlag() const override { return true; }
    bool GetEnabled() const override { return m_Enabled != 0; }
    void SetEnabled(bool enabled) override;
    // Leaves the renderer scene (or its pending additions).
    void Deactivate(int mode) override;
    // Keeps the scene entry's "OnWillRenderObject" bit in step with the scripts.
    void SupportedMessagesDidChange(uint32_t mask) override;

    // BaseRenderer.
    int GetLayer() const override;

    // What writing `source` (of the same class) and reading it into this renderer
    // as an object copy gives, without the bytes: the stored fields copied and
    // their references passed through `remap` (with no field flags). For clones.
    void CopyStoredFieldsForClone(const Renderer& source, GenerateIDFunctor& remap);

    // Material slots, kept by instance ID. An index outside the list is refused
    // with an error (GetMaterialID answers 0): callers size the list first.
    int GetMaterialCount() const override { return int(m_Materials.size()); }
    int32_t GetMaterialInstanceID(int index) const override
    {
        return index >= 0 && size_t(index) < m_Materials.size() ? m_Materials[size_t(index)] : 0;
    }
    int32_t GetMaterialID(int index) const;
    // The streaming manager gathers the renderer's textures again after a change.
    virtual void SetMaterial(int32_t instanceID, int index);
    // Shrinking releases the per-material sheets past the new end.
    void SetMaterialCount(int count);

    // Property overrides of one material slot (null: the renderer's own); the
    // slot holds one reference. The list is sized to the material count on first use.
    void SetMaterialPropertySheet(int index, ShaderPropertySheet* sheet);
    const ShaderPropertySheet* GetMaterialPropertySheet(int index) const;

    // A second switch a renderer type may clear to take the renderer out of the scene.
    void SetTypeRenderingSwitch(bool on);
    bool GetTypeRenderingSwitch() const { return m_TypeRenderingSwitch != 0; }
    // This renderer's own copy of the material in slot index, made on first
    // request and stored back in the slot (the list grows to hold it).
    Material* GetMaterialInstance(int index);

    // The renderer's own property overrides (values animated or set per
    // renderer); null until the first write. Shared with render nodes: writers
    // take the writable sheet, which is copied first when others hold it.
    const ShaderPropertySheet* GetCustomProperties() const { return m_CustomProperties; }
    ShaderPropertySheet& GetWritablePropertySheet();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // Transfer's read of a stored layout equal to the running one, straight from the bytes.
    bool ReadFixedLayout(SequentialBinaryRead& transfer);

    // The Transform the renderer is drawn with: its game object's Transform, or
    // while statically batched the batch root (the identity transform when that
    // reference is empty or dead). Null for a renderer without a game object.
    Transform* GetTransformForRendering() const;
    Matrix4x4f GetRenderingMatrix() const;

    // Brings the transform information up to date first.
    const TransformInfo& GetUpdatedTransformInfo();
    void UpdateTransformInfo();
    const AABB& GetWorldAABB() { return GetUpdatedTransformInfo().worldAABB; }
    const AABB& GetLocalAABB() { return GetUpdatedTransformInfo().localAABB; }
    const Matrix4x4f& GetWorldMatrix() { return GetUpdatedTransformInfo().worldMatrix; }
    void GetWorldBounds(AABB& out) { out = GetUpdatedTransformInfo().worldAABB; }

    // Local bounds, in the space of the Transform the renderer is drawn with.
    // Derived types recompute them from their source (mesh, sprite ...) in
    // UpdateLocalAABB and store them with SetLocalAABB; the base keeps what was set.
    virtual void UpdateLocalAABB() {}
    void SetLocalAABB(const AABB& bounds);

    // Tells the renderer that its transform-dependent data is stale: while it is
    // in the scene, the renderer update manager runs its type's update for it.
    void MarkTransformChanged();

    void SetStaticBatchInfo(uint16_t firstSubMesh, uint16_t subMeshCount);
    void ClearStaticBatchInfo();
    void SetStaticBatchRoot(Transform* root);
    PPtr<Transform> GetStaticBatchRoot() const { return m_StaticBatchRoot; }

    // The sorting key: layer value (top bit inverted) above order + 0x8000.
    static constexpr uint32_t ComputeSortingFingerprint(int16_t layerValue, int16_t order)
    {
        return (((uint32_t(uint16_t(layerValue)) + 0x8000u) & 0xFFFFu) << 16) | ((uint32_t(uint16_t(order)) + 0x8000u) & 0xFFFFu);
    }
    // The renderer's key from its sorting layer value and order; then, when forced
    // or when the renderer lies in a sorting group, the group registration.
    virtual void UpdateSortingKey(bool force);
    // Refreshes the registration of every sorting group one of the renderer's
    // nodes lies in; with none, every node is reset to no group.
    void UpdateSortingGroup();
    void SetSortingOrder(int16_t order);
    int16_t GetSortingOrder() const { return m_SortingOrder; }
    int16_t GetSortingLayer() const { return m_SortingLayer; }
    // The sorting layer by the tag manager's unique ID: only the ID of an existing
    // layer is accepted (anything else is logged and changes nothing).
    uint32_t GetSortingLayerID() const;
    void SetSortingLayerID(uint32_t uniqueID);

    int GetCastShadows() const { return int((m_RendererFlags & kRendererCastShadowsMask) >> kRendererCastShadowsShift); }
    void SetCastShadows(int mode);
    bool GetReceiveShadows() const { return (m_RendererFlags & kRendererReceiveShadowsBit) != 0; }
    void SetReceiveShadows(bool receive);
    bool IsVisibleInScene() const { return m_VisibleInScene != 0; }

    // Drawn for statically batched renderers whose batch root is missing; made on
    // first use, on a hidden game object.
    static Transform* GetIdentityTransform();

    // Writes the node at args.nodeIndex: transform and renderer data as last
    // updated, the LOD fade, property sheets and materials (each holding one
    // reference; an empty slot takes the empty-slot material with queue -1) and the
    // instance ID; no draw callbacks. Safe on job threads once the renderer's
    // materials are ready (AreRendererMaterialsReady): it only reads the renderer,
    // carves from args.allocator and takes references atomically. Returns the
    // index written, or -1 for nothing.
    int32_t FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args) override;
    // The per-material sheets (or the renderer's own) into the node.
    void CollectMaterialPropertySheets(PageBumpAllocator& allocator, struct RenderNode& node) const;

    // Run after the renderer entered the renderer scene and after it left it;
    // renderer types that keep per-scene state extend them.
    virtual void AddToScene() {}
    virtual void RemoveFromScene() {}

    // Scene membership: in the scene while enabled, on an active game object.
    void UpdateSceneRegistration();
    // Membership, sorting key and the scene entry's mirrored fields.
    void RefreshSceneState(bool force);
    bool IsInScene() const { return m_SceneHandle != -1; }
    // Called by the renderer scene after culling and at the end of the frame.
    virtual void BecameVisible();
    virtual void BecameInvisible();

    // Joins the renderer update manager with the shared transform update (world
    // matrix, bounds, the scene's bounds entry) for a renderer type; types call it
    // from their class initialisation, the registration happens when the first
    // renderer of the type enters the scene.
    static void UseSharedTransformUpdate(uint32_t rendererType);

    static void InitializeClass();
    static void CleanupClass();

    Transform* GetProbeAnchor() const;
    // The game object whose light-probe proxy volume this renderer samples when its own has none.
    int32_t GetLightProbeVolumeOverrideID() const { return m_LightProbeVolumeOverride.GetInstanceID(); }
    // Takes effect in the probe anchor registry at the next load or scene entry.
    void SetProbeAnchor(Transform* anchor);

protected:
    friend class RendererSceneJoinBatch;
    // The end of an awake: scene membership, sorting key and what joining asks for.
    void JoinSceneAfterAwake(AwakeFromLoadMode mode);
    // JoinSceneAfterAwake of renderers (of one type, outside the unlocked scene
    // and belonging in it) together.
    static void JoinSceneAfterAwakeTogether(Renderer* const* renderers, size_t count, AwakeFromLoadMode mode);
    void LeaveSceneJoinBatch();
    // Steps of a scene join, one renderer's and a run's alike: the new scene
    // entry's fields; after the update manager took it, the transform update,
    // the probe anchor and the scene's own lists; at the end of the awake, a
    // changed anchor and the change mark (wasInScene: before this awake).
    inline void WriteJoinedSceneNode(SceneNode& node);
    inline void FinishSceneJoin(RendererScene& scene, bool sharedUpdate);
    inline void EndAwakeInScene(bool wasInScene);
    void RegisterInScene();
    void UnregisterFromScene();
    void RegisterProbeAnchor();
    void ReleaseProbeAnchor();

    // Recomputes world matrix and world bounds from the Transform the renderer
    // is drawn with; derived types that keep more transform-dependent data extend it.
    virtual void UpdateTransformInfoFromTransform();

    dynamic_array<int32_t> m_Materials;
    // Room for the first material slots inside the renderer (most have one or
    // two): making a renderer then allocates no slot list.
    enum { kInlineMaterials = 2 };
    int32_t m_InlineMaterials[kInlineMaterials];
    dynamic_array<ShaderPropertySheet*> m_MaterialPropertySheets;
    uint8_t m_Enabled;
    uint8_t m_TypeRenderingSwitch = 1;
    // Set and cleared on the main thread while culling jobs may still read the
    // flags word (renderer type): kept in a byte of its own.
    uint8_t m_VisibleInScene = 0;
    // Set by the last registration in the scene when it marked the renderer changed.
    uint8_t m_MarkedChangedOnJoin = 0;
    int16_t m_SortingOrder;
    int16_t m_SortingLayer;
    int32_t m_SortingLayerID;
    PPtr<Transform> m_StaticBatchRoot;
    PPtr<Transform> m_ProbeAnchor;
    PPtr<GameObject> m_LightProbeVolumeOverride;
    // The anchor held in the probe anchor registry while in the scene (0: none).
    int32_t m_RegisteredProbeAnchor = 0;
    ShaderPropertySheet* m_CustomProperties = nullptr;
};
