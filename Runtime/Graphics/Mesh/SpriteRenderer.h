#pragma once
// SpriteRenderer: the component that draws one Sprite. In simple draw mode the
// sprite is drawn at its own size; in sliced and tiled modes it is sized by
// m_Size. It registers as a user of its sprite so that it hears of changes and
// of the sprite's destruction.
#include <cstdint>

#include "Runtime/2D/SpriteTiling/SpriteTiling.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"

class ShaderPropertySheet;
struct SpriteTilingProperty;

// Sent to the GameObject, with a pointer to the renderer's SpriteTilingProperty,
// when the tiled or sliced drawing is rebuilt.
extern MessageIdentifier kSpriteTilingPropertyChange;

enum SpriteDrawMode : int32_t
{
    kSpriteDrawModeSimple = 0,
    kSpriteDrawModeSliced = 1,
    kSpriteDrawModeTiled = 2,
};

enum SpriteTileMode : int32_t
{
    kSpriteTileModeContinuous = 0,
    kSpriteTileModeAdaptive = 1,
};

class SpriteRenderer : public Renderer, public SpriteUser
{
    DECLARE_OBJECT_CLASS(SpriteRenderer, Renderer)
public:
    SpriteRenderer(MemLabelId label, ObjectCreationMode mode);
    ~SpriteRenderer() override;

    void CleanupBeforeDestroy() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void ResetFromContext() override;
    void UpdateLocalAABB() override;

    // SpriteUser.
    void OnSpriteDestroyed() override { ClearCachedSprite(); }
    void OnSpriteChanged() override { RefreshSprite(); }

    // The sprite reference resolved; null when unset or missing.
    Sprite* GetSprite() const { return m_Sprite.Get(); }
    PPtr<Sprite> GetSpriteReference() const { return m_Sprite; }
    // The first sprite given to a renderer without one also sets m_Size.
    void SetSprite(int32_t spriteInstanceID);

    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& color) { m_Color = color; }
    bool GetFlipX() const { return m_FlipX; }
    bool GetFlipY() const { return m_FlipY; }
    void SetFlipX(bool flip);
    void SetFlipY(bool flip);
    const Vector2f& GetSize() const { return m_Size; }
    void SetSize(const Vector2f& size);
    SpriteDrawMode GetDrawMode() const { return SpriteDrawMode(m_DrawMode); }
    void SetDrawMode(SpriteDrawMode mode);
    int32_t GetMaskInteraction() const { return m_MaskInteraction; }
    bool GetWasSpriteAssigned() const { return m_WasSpriteAssigned; }

    // Local bounds for a draw mode (override bounds when set).
    AABB GetLocalAABB(SpriteDrawMode drawMode) const;
    using Renderer::GetLocalAABB;
    // The bounds for the current draw mode and size.
    AABB GetLocalBounds() const { return GetLocalAABB(GetDrawMode()); }
    // How the sprite is drawn: its border, pivot and size in units (zero
    // without a sprite), the draw size, draw mode and adaptive tiling.
    void GetTilingProperty(SpriteTilingProperty& property) const;
    void SetOverrideBounds(const AABB& bounds) { m_OverrideBounds = bounds; m_UseOverrideBounds = true; UpdateLocalAABB(); }
    void ClearOverrideBounds() { m_UseOverrideBounds = false; UpdateLocalAABB(); }

    // Resolves the reference; on a change moves the user link to the new sprite
    // and, with updateBounds, recomputes the local bounds.
    void UpdateCachedSprite(bool updateBounds);
    void ClearCachedSprite() { m_CachedSprite = nullptr; }
    Sprite* GetCachedSprite() const { return m_CachedSprite; }
    void RefreshSprite();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Brings what is drawn up to date. checkOnly (render jobs): whether it is
    // ready, scheduling a prepared tiling job; otherwise prepares the sprite's
    // render data or finishes a pending tiling and uploads it, and returns true.
    bool PrepareForRender(bool checkOnly);
    // What to draw: the renderer's own tiled render data in sliced and tiled
    // modes when its mesh holds one submesh with indices, else the sprite's.
    // Null without a sprite.
    SpriteRenderData* GetRenderDataToDraw();
    SpriteRenderData& GetTiledRenderData() { return *m_TiledRenderData; }
    int32_t GetSpriteSortPoint() const { return m_SpriteSortPoint; }
    void SetMaskInteraction(int32_t value) { m_MaskInteraction = value; UpdatePropertySheet(true); }

    // The per-renderer shader values: "_MainTex" (the sprite's texture),
    // "_MainTex_TexelSize" and "_MaskInteractionEnabled"; null before the first
    // sprite. The secondary textures of the sprite have a sheet of their own,
    // null or empty when it has none.
    ShaderPropertySheet* GetPropertySheet() const { return m_PropertySheet; }
    ShaderPropertySheet* GetSecondaryTextureSheet() const { return m_SecondaryTextureSheet; }
    void UpdatePropertySheet(bool skipTextures);

    // Tiled render data the graphics clean-up invalidates. A record is listed
    // once: registering it again changes nothing.
    static bool RegisterTiledRenderData(SpriteRenderData& data);
    static void UnregisterTiledRenderData(SpriteRenderData& data);
    static size_t GetTiledRenderDataCount();
    // Drops the GPU buffers of every tiled render data (the device is going away).
    static void InvalidateAllTiledRenderData();
    // The device's clean-up: the tiled render data above, and every renderer
    // forgets its external render data (it lived on the device).
    static void CleanupGraphics();

    // Render data from outside the renderer; null by default.
    const void* GetExternalRenderData() const { return m_ExternalRenderData; }
    void SetExternalRenderData(const void* data) { m_ExternalRenderData = data; }

private:
    void RebuildTiledRenderData();
    void ReplaceTiledRenderData();
    void KeepWorldSizeOnDrawModeChange();

    Sprite* m_CachedSprite;
    SpriteUserLink m_UserLink;
    PPtr<Sprite> m_Sprite;
    ColorRGBAf m_Color;
    bool m_FlipX;
    bool m_FlipY;
    int32_t m_MaskInteraction;
    int32_t m_SpriteSortPoint;
    AABB m_OverrideBounds;
    bool m_UseOverrideBounds;
    Vector2f m_Size;
    int32_t m_DrawMode;
    float m_AdaptiveModeThreshold;
    int32_t m_SpriteTileMode;
    int32_t m_PreviousDrawMode;
    bool m_WasSpriteAssigned;
    SpriteRenderData* m_TiledRenderData;
    ShaderPropertySheet* m_PropertySheet = nullptr;
    ShaderPropertySheet* m_SecondaryTextureSheet = nullptr;
    const void* m_ExternalRenderData = nullptr;
    SpriteTilingJobData m_TilingJob;
    JobFence m_TilingFence;
    bool m_TilingPrepared = false;
    bool m_TilingScheduled = false;
};
