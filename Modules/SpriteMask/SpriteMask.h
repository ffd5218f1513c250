#pragma once
// SpriteMask: a renderer that writes its sprite's shape into the stencil
// buffer, incrementing at the back end of a sorting range and decrementing at
// its front end, so only renderers sorted between the two ends see the mask.
#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/Sprite.h"

class Material;
class RenderNodeQueue;
struct RenderNodePrepareContext;

class SpriteMask : public Renderer, public SpriteUser
{
    DECLARE_OBJECT_CLASS(SpriteMask, Renderer)
public:
    SpriteMask(MemLabelId label, ObjectCreationMode mode);
    ~SpriteMask() override;

    void Reset() override;
    void ResetFromContext() override;
    void CheckConsistency() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;
    // Only the decrement node; the prepare pass writes both.
    int32_t FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args) override;

    // SpriteUser.
    void OnSpriteDestroyed() override { m_CachedSprite = nullptr; m_UserLink.Unlink(); }
    void OnSpriteChanged() override;

    // Puts the sprite's texture and the cutoff into the renderer's own sheet.
    void RefreshMaskProperties();
    // Follows m_Sprite; with `updateBounds` the renderer's bounds take the sprite's.
    void ReevaluateSprite(bool updateBounds);
    Sprite* GetCachedSprite() const { return m_CachedSprite; }
    // Writes node `n` (0 increments the stencil, 1 decrements it) after the renderer's own fill.
    void FillMaskNode(RenderNodeQueue& queue, uint32_t nodeIndex, int n, void* (*alloc)(void*, size_t), void* allocContext);

    // The built-in "Sprites/Mask" material, made on first use.
    static Material* GetMaskMaterial();
    // The increment and decrement stencil states of the main device.
    static void CreateStencilStates();
    static void ForgetStencilStates();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // node 0 is the back (increment) end, node 1 the front (decrement) end.
    void SetSortingLayer(int node, int32_t uniqueID);
    void SetSortingOrder(int node, int16_t order);
    void SetCustomRangeActive(bool active);
    // Per node: the sorting key in the low word, the sorting-group word (group
    // ID in its upper 20 bits, order in group in the lower 12) in the high word.
    uint64_t GetNodeSortingWord(int node) const { return m_NodeSorting[node & 1]; }
    void SetNodeSortingWord(int node, uint64_t word) { m_NodeSorting[node & 1] = word; }
    uint32_t GetNodeSortingKey(int node) const { return uint32_t(m_NodeSorting[node & 1]); }
    int GetSortingGroupSlotCount() const override { return 2; }
    uint32_t GetSortingGroupID(int node) const override { return uint32_t(m_NodeSorting[node & 1] >> 44); }
    void SetSortingGroupID(uint32_t id, int node) override;
    uint32_t GetSortingGroupOrder(int node) const override { return uint32_t(m_NodeSorting[node & 1] >> 32) & 0xFFFu; }
    void SetSortingGroupOrder(uint32_t order, int node) override;

    // (layer value + 32768) in the high half, (order + 32768) in the low half.
    static uint32_t SortingKey(int32_t layerValue, int32_t order);
    // The back end never lies above the front end.
    void ApplyRangeInvariant();
    // The renderer's own key, the invariant and both node keys; then, when forced
    // or when a node lies in a sorting group, the group registration.
    void UpdateSortingKey(bool force) override;

    PPtr<Sprite> m_Sprite;
    float m_MaskAlphaCutoff = 0.2f;
    int32_t m_FrontSortingLayerID = 0;
    int32_t m_BackSortingLayerID = 0;
    bool m_IsCustomRangeActive = false;
    int32_t m_SpriteSortPoint = 0;
    int16_t m_FrontSortingOrder = 0;
    int16_t m_FrontSortingLayer = 0;
    int16_t m_BackSortingOrder = 0;
    int16_t m_BackSortingLayer = 0;

private:
    uint64_t m_NodeSorting[2];
    Sprite* m_CachedSprite = nullptr;
    SpriteUserLink m_UserLink {this};
};
