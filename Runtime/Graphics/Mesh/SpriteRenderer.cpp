/*
 * Keeps one renderer's sprite, bounds, shader values and tiled mesh in step. A new sprite, size or
 * draw mode leads to RebuildTiledRenderData, which completes a running tiling job, prepares a new
 * one in sliced and tiled modes and updates the bounds. PrepareForRender then schedules and
 * finishes that job and uploads the result, and GetRenderDataToDraw picks the tiled mesh or the
 * sprite's own. Tiled records are also listed in a registry under a mutex, through which the
 * graphics clean-up drops their GPU buffers. The two tiling flags and m_TilingJob.mesh together
 * tell who owns the mesh reference, so they must change together.
 */
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"

#include <algorithm>
#include <cmath>

#include "Runtime/2D/Renderer/SpriteRendererJobs.h"
#include "Runtime/2D/SpriteTiling/TilingShapeGenerator.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SpriteRendererAnimationBinding.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Shaders/SedgePropertySheet.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/2D/Sorting/SortingGroupManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(SpriteRenderer, kClassSpriteRenderer)
IMPLEMENT_OBJECT_SERIALIZE(SpriteRenderer)

MessageIdentifier kSpriteTilingPropertyChange("OnSpriteTilingPropertyChange");
namespace
{
void InitializeSpriteRendererClass()
{
    if (!GfxDeviceCleanupCallbacks().IsRegistered(SpriteRenderer::CleanupGraphics))
        GfxDeviceCleanupCallbacks().Register(SpriteRenderer::CleanupGraphics);
    if (!GfxDeviceInitializedCallbacks().IsRegistered(CreateSpriteMaskStencilStates))
    {
        GfxDeviceInitializedCallbacks().Register(CreateSpriteMaskStencilStates);
        // A device made before the class was registered gets its states now.
        CreateSpriteMaskStencilStates();
    }
    InitializeSpriteRendererAnimationBinding();
    RegisterSpriteRenderNodeCallbacks();
    Renderer::UseSharedTransformUpdate(kRendererSprite);
}

// The device callbacks are unregistered before the stencil states are forgotten, so a later device
// event cannot create them again for a class that has been taken down.
void CleanupSpriteRendererClass()
{
    GfxDeviceCleanupCallbacks().Unregister(SpriteRenderer::CleanupGraphics);
    GfxDeviceInitializedCallbacks().Unregister(CreateSpriteMaskStencilStates);
    ForgetSpriteMaskStencilStates();
    CleanupSpriteRendererAnimationBinding();
}
} // namespace

IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassSpriteRenderer, &InitializeSpriteRendererClass, nullptr, &CleanupSpriteRendererClass)

namespace
{
// A rect of 64 by 32 pixels at 100 pixels per unit gives 0.64 by 0.32. The pixels per unit must
// not be zero; GetTilingProperty tests for that before it calls.
Vector2f SpriteSizeInUnits(const Sprite& sprite)
{
    const Rectf& rect = sprite.GetRect();
    return Vector2f(rect.width / sprite.GetPixelsToUnits(), rect.height / sprite.GetPixelsToUnits());
}

// Fails for a NaN or infinite centre or extent and for a negative extent.
// KeepWorldSizeOnDrawModeChange depends on this, since such values would otherwise end up in the
// transform's scale.
bool IsValidBounds(const AABB& bounds)
{
    const Vector3f& c = bounds.GetCenter();
    const Vector3f& e = bounds.GetExtent();
    return IsFinite(c.x) && IsFinite(c.y) && IsFinite(c.z) && IsFinite(e.x) && IsFinite(e.y) && IsFinite(e.z) &&
           e.x >= 0.0f && e.y >= 0.0f && e.z >= 0.0f;
}
} // namespace

SpriteRenderer::SpriteRenderer(MemLabelId label, ObjectCreationMode mode)
    : Renderer(kRendererSprite, label, mode), m_CachedSprite(nullptr), m_UserLink(this), m_Color(1.0f, 1.0f, 1.0f, 1.0f),
      m_FlipX(false), m_FlipY(false), m_MaskInteraction(0), m_SpriteSortPoint(0), m_UseOverrideBounds(false),
      m_Size(1.0f, 1.0f), m_DrawMode(kSpriteDrawModeSimple), m_AdaptiveModeThreshold(0.5f),
      m_SpriteTileMode(kSpriteTileModeContinuous), m_PreviousDrawMode(kSpriteDrawModeSimple), m_WasSpriteAssigned(false),
      m_TiledRenderData(SEDGE_NEW(SpriteRenderData, label)(label))
{
    // Listed from the start, so that a device clean-up on the main thread reaches this record
    // however early it comes.
    RegisterTiledRenderData(*m_TiledRenderData);
}

SpriteRenderer::~SpriteRenderer()
{
    // A prepared tiling keeps a mesh reference in m_TilingJob, and scheduling hands that reference
    // to the job. Only a tiling that was prepared but never scheduled is released here; doing so
    // for a scheduled one would drop the same reference twice.
    if (m_TilingPrepared && !m_TilingScheduled && m_TilingJob.mesh != nullptr)
        m_TilingJob.mesh->Release();
    m_TilingJob.mesh = nullptr;
    if (m_TiledRenderData != nullptr)
    {
        // Unregistering comes before the delete, or InvalidateAllTiledRenderData could meet a
        // freed record.
        UnregisterTiledRenderData(*m_TiledRenderData);
        SEDGE_DELETE(m_TiledRenderData, GetMemoryLabel());
    }
    if (m_PropertySheet != nullptr)
        m_PropertySheet->Release();
    if (m_SecondaryTextureSheet != nullptr)
        m_SecondaryTextureSheet->Release();
}

namespace
{
// Renderers are made on the loading thread and destroyed on the batch-delete
// thread as well as on the main thread: the list is only touched under its lock.
struct TiledRenderDataRegistry
{
    Mutex mutex;
    dynamic_array<SpriteRenderData*> list{kMemSprites};
};

TiledRenderDataRegistry& TiledRenderData()
{
    // A function-local static is built on first use and its initialisation is thread-safe, so
    // renderers made on different threads share one registry.
    static TiledRenderDataRegistry registry;
    return registry;
}
} // namespace

bool SpriteRenderer::RegisterTiledRenderData(SpriteRenderData& data)
{
    TiledRenderDataRegistry& registry = TiledRenderData();
    {
        Mutex::AutoLock lock(registry.mutex);
        dynamic_array<SpriteRenderData*>& list = registry.list;
        if (std::find(list.begin(), list.end(), &data) == list.end())
        {
            list.push_back(&data);
            return true;
        }
    }
    // A second entry would outlive the record's own removal and dangle.
    WarningString("Attempt to insert 9Slice RenderData twice");
    return false;
}

void SpriteRenderer::UnregisterTiledRenderData(SpriteRenderData& data)
{
    TiledRenderDataRegistry& registry = TiledRenderData();
    Mutex::AutoLock lock(registry.mutex);
    dynamic_array<SpriteRenderData*>& list = registry.list;
    list.erase(std::remove(list.begin(), list.end(), &data), list.end());
}

size_t SpriteRenderer::GetTiledRenderDataCount()
{
    TiledRenderDataRegistry& registry = TiledRenderData();
    Mutex::AutoLock lock(registry.mutex);
    return registry.list.size();
}

// The lock is held for the whole walk. The renderer unregisters a record under the same lock
// before deleting it, so its pointer cannot go stale during the loop.
void SpriteRenderer::InvalidateAllTiledRenderData()
{
    TiledRenderDataRegistry& registry = TiledRenderData();
    Mutex::AutoLock lock(registry.mutex);
    for (SpriteRenderData* data : registry.list)
        data->Invalidate();
}

void SpriteRenderer::CleanupGraphics()
{
    InvalidateAllTiledRenderData();
    ForgetSpriteMaskStencilStates();
    dynamic_array<Object*> renderers(kMemTempAlloc);
    Object::CollectObjectsOfType(SpriteRenderer::GetTypeStatic(), renderers);
    for (Object* object : renderers)
        static_cast<SpriteRenderer*>(object)->m_ExternalRenderData = nullptr;
}

// With checkOnly it tells whether drawing can go ahead as things stand, and at most starts the
// prepared job without waiting for it. Otherwise it waits for the job and uploads. In sliced and
// tiled modes a prepared tiling keeps the checkOnly answer false, even after the job has run,
// until a full call or a rebuild clears the flags.
bool SpriteRenderer::PrepareForRender(bool checkOnly)
{
    if (m_CachedSprite == nullptr)
        return !checkOnly;
    if (m_DrawMode == kSpriteDrawModeSimple)
        return checkOnly ? m_CachedSprite->IsRenderDataCurrent() : m_CachedSprite->PrepareRenderData(true);
    if (checkOnly)
    {
        // The scheduled flag keeps repeated check passes from starting the same tiling twice.
        if (m_TilingPrepared && !m_TilingScheduled)
        {
            SpriteTiling::ScheduleGenerateJob(m_TilingFence, m_DrawMode, m_TilingJob);
            m_TilingScheduled = true;
        }
        return !m_TilingPrepared && !m_TiledRenderData->needsUpload;
    }
    if (m_TilingPrepared)
    {
        // Each prepared tiling runs once: schedule it unless a job pass did.
        if (!m_TilingScheduled)
            SpriteTiling::ScheduleGenerateJob(m_TilingFence, m_DrawMode, m_TilingJob);
        CompleteJobFence(m_TilingFence);
        // The pointer is dropped without a Release, because the scheduled job took over the
        // reference.
        m_TilingJob.mesh = nullptr;
        m_TilingPrepared = m_TilingScheduled = false;
        // The tiling wrote the texture coordinates with the positions.
        m_TiledRenderData->needsUVs = false;
    }
    m_TiledRenderData->PrepareGPUBuffers();
    return true;
}

SpriteRenderData* SpriteRenderer::GetRenderDataToDraw()
{
    if (m_CachedSprite == nullptr)
        return nullptr;
    if (m_DrawMode != kSpriteDrawModeSimple)
    {
        // The job may still be writing the mesh, so its fence is completed before the submesh and
        // index counts are read. A result with no indices, or with more or fewer than one submesh,
        // falls back to the sprite's own render data.
        CompleteJobFence(m_TilingFence);
        const SharedMeshData& mesh = m_TiledRenderData->GetMesh();
        if (mesh.m_SubMeshes.size() == 1 && mesh.GetIndexCount() != 0)
            return m_TiledRenderData;
    }
    return &m_CachedSprite->GetRenderData();
}

// Reads m_Sprite and not m_CachedSprite, so it can run before UpdateCachedSprite, as it does in
// RefreshSprite and AwakeFromLoad. Without a sprite it returns at once and the sheets keep their
// last values. With skipTextures the bound textures stay as they are, which is enough when only
// the mask interaction changed.
void SpriteRenderer::UpdatePropertySheet(bool skipTextures)
{
    static const FastPropertyName kMainTex("_MainTex");
    static const FastPropertyName kMaskInteractionEnabled("_MaskInteractionEnabled");
    const Sprite* sprite = m_Sprite.Get();
    if (sprite == nullptr)
        return;
    ShaderPropertySheet& sheet = *ShaderPropertySheet::GetWritable(m_PropertySheet, kMemShader);
    const SpriteRenderData& rd = sprite->GetRenderData();
    if (!skipTextures)
    {
        sheet.ReserveProperties(3);
        // Binds the texture with its "_MainTex_TexelSize" companion (zeros without a texture).
        AssignTextureToSheet(sheet, kMainTex, rd.texture.Get());
        if (!rd.secondaryTextures.empty())
        {
            ShaderPropertySheet& secondary = *ShaderPropertySheet::GetWritable(m_SecondaryTextureSheet, kMemShader);
            // Cleared before filling, since the last sprite may have had more secondary textures,
            // or textures under other names.
            secondary.Clear(true);
            secondary.ReserveProperties(rd.secondaryTextures.size());
            for (const SecondarySpriteTexture& entry : rd.secondaryTextures)
                if (const Texture2D* texture = entry.texture.Get())
                    AssignTextureToSheet(secondary, FastPropertyName(entry.name.c_str()), texture);
            secondary.ComputeHash();
        }
        else if (m_SecondaryTextureSheet != nullptr && m_SecondaryTextureSheet->GetPropertyCount() != 0)
            ShaderPropertySheet::GetWritable(m_SecondaryTextureSheet, kMemShader)->Clear(true);
    }
    sheet.SetFloat(kMaskInteractionEnabled, 0, m_MaskInteraction != 0 ? 1.0f : 0.0f);
    // The hash is computed last, after the values it stands for have been set.
    sheet.ComputeHash();
}

template<class TransferFunction>
void SpriteRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Sprite, "m_Sprite");
    // Of the fields below m_Sprite none refers to an object, so a reference-remapping pass stops
    // here. For the other passes the order of the fields and the Align calls make up the stored
    // form: moving one would misread data already saved.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_Color, "m_Color");
        transfer.Align();
        transfer.Transfer(m_FlipX, "m_FlipX");
        transfer.Transfer(m_FlipY, "m_FlipY");
        transfer.Align();
        transfer.Transfer(m_DrawMode, "m_DrawMode");
        transfer.Transfer(m_Size, "m_Size");
        transfer.Transfer(m_AdaptiveModeThreshold, "m_AdaptiveModeThreshold");
        transfer.Transfer(m_SpriteTileMode, "m_SpriteTileMode");
        transfer.Transfer(m_WasSpriteAssigned, "m_WasSpriteAssigned", 0x800001);
        transfer.Align();
        transfer.Transfer(m_MaskInteraction, "m_MaskInteraction");
        transfer.Transfer(m_SpriteSortPoint, "m_SpriteSortPoint", 0x800000);
    }
}

void SpriteRenderer::CleanupBeforeDestroy()
{
    // Once unlinked, the sprite can no longer call OnSpriteChanged or OnSpriteDestroyed on a
    // renderer that is being taken down.
    m_UserLink.Unlink();
    m_CachedSprite = nullptr;
    m_ExternalRenderData = nullptr;
    // A running tiling job holds its own reference to the mesh it writes.
    Super::CleanupBeforeDestroy();
}

// The order matters. The cached sprite must be resolved before m_Size can be taken from it, and
// RebuildTiledRenderData comes last because it sets m_WasSpriteAssigned, which the size step still
// needs to see unset. When one of the low three mode bits is set, the draw mode is accepted as
// loaded. Mode 0 instead treats a difference from m_PreviousDrawMode as a change made to the
// fields directly, and rescales the transform as SetDrawMode would.
void SpriteRenderer::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    UpdateRendererSortingGroup(*this);
    UpdatePropertySheet(false);
    UpdateCachedSprite(true);
    if ((int32_t(mode) & 7) != 0)
    {
        m_PreviousDrawMode = m_DrawMode;
        CompleteJobFence(m_TilingFence);
    }
    else if (mode == 0)
    {
        if (!m_WasSpriteAssigned && m_CachedSprite != nullptr)
            m_Size = SpriteSizeInUnits(*m_CachedSprite);
        const int32_t previous = m_PreviousDrawMode;
        m_PreviousDrawMode = m_DrawMode;
        if (previous != m_DrawMode)
            KeepWorldSizeOnDrawModeChange();
    }
    RebuildTiledRenderData();
}

// The renderer works with exactly one material slot, so none or several are brought to one.
void SpriteRenderer::CheckConsistency()
{
    Super::CheckConsistency();
    if (GetMaterialCount() != 1)
        SetMaterialCount(1);
}

void SpriteRenderer::Reset()
{
    Super::Reset();
    m_DrawMode = kSpriteDrawModeSimple;
    m_AdaptiveModeThreshold = 0.5f;
    m_SpriteTileMode = kSpriteTileModeContinuous;
    m_PreviousDrawMode = kSpriteDrawModeSimple;
    m_Size = Vector2f(1.0f, 1.0f);
}

void SpriteRenderer::ResetFromContext()
{
    Super::ResetFromContext();
    SetMaterialCount(1);
    // No default sprite material exists yet: slot 0 stays empty.
    SetDrawMode(kSpriteDrawModeSimple);
    if (Sprite* sprite = m_Sprite.Get())
        m_Size = SpriteSizeInUnits(*sprite);
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_FlipX = false;
    m_FlipY = false;
    m_MaskInteraction = 0;
    m_SpriteSortPoint = 0;
}

void SpriteRenderer::UpdateLocalAABB()
{
    SetLocalAABB(GetLocalAABB(GetDrawMode()));
}

// Instance IDs are compared, so setting the same reference again does no work. m_Size is taken
// from the new sprite only when the old reference resolves to nothing; swapping one sprite for
// another keeps the current size. That test has to come before m_Sprite is overwritten.
void SpriteRenderer::SetSprite(int32_t spriteInstanceID)
{
    if (spriteInstanceID == m_Sprite.GetInstanceID())
        return;
    const PPtr<Sprite> next = PPtr<Sprite>::FromInstanceID(spriteInstanceID);
    if (m_Sprite.Get() == nullptr)
        if (Sprite* sprite = next.Get())
            m_Size = SpriteSizeInUnits(*sprite);
    m_Sprite = next;
    RefreshSprite();
}

// A flip changes the bounds, which mirror about the pivot, but does not rebuild the tiling.
void SpriteRenderer::SetFlipX(bool flip)
{
    if (m_FlipX == flip)
        return;
    m_FlipX = flip;
    UpdateLocalAABB();
}

void SpriteRenderer::SetFlipY(bool flip)
{
    if (m_FlipY == flip)
        return;
    m_FlipY = flip;
    UpdateLocalAABB();
}

// There is no test for an equal size: each call rebuilds the tiling and the bounds.
void SpriteRenderer::SetSize(const Vector2f& size)
{
    m_Size = size;
    RebuildTiledRenderData();
}

void SpriteRenderer::SetDrawMode(SpriteDrawMode mode)
{
    if (m_DrawMode == mode)
        return;
    m_DrawMode = mode;
    if (mode != kSpriteDrawModeSimple)
        if (Sprite* sprite = m_Sprite.Get())
            if ((sprite->GetRenderData().settingsRaw & SpriteRenderData::kMeshTypeTight) != 0)
                WarningStringObject("Sprite Tiling might not appear correctly because the Sprite used is not generated "
                                    "with Full Rect. To fix this, change the Mesh Type in the Sprite's import setting to "
                                    "Full Rect",
                    this);
    // Must run after m_DrawMode is set and before the rebuild. It measures the new bounds through
    // the new mode, but still needs the old bounds in the transform info, which
    // RebuildTiledRenderData overwrites.
    KeepWorldSizeOnDrawModeChange();
    RebuildTiledRenderData();
}

AABB SpriteRenderer::GetLocalAABB(SpriteDrawMode drawMode) const
{
    if (m_UseOverrideBounds)
        return m_OverrideBounds;
    const Sprite* sprite = m_Sprite.Get();
    if (sprite == nullptr)
        return AABB();
    if (drawMode == kSpriteDrawModeSimple)
        return sprite->GetBounds(m_FlipX, m_FlipY);

    // In sliced and tiled modes the box is m_Size laid around the pivot. With a width of 4 and a
    // pivot of 0.25, x runs from -1 to 3. Flipped, x0 becomes 1 and x1 becomes -3, so min and max
    // are needed to keep the box from turning inside out. In z it reaches 0.1 to either side.
    const Vector2f& pivot = sprite->GetPivot();
    const float sx = m_FlipX ? -1.0f : 1.0f;
    const float sy = m_FlipY ? -1.0f : 1.0f;
    const float x0 = -sx * pivot.x * m_Size.x, x1 = sx * (1.0f - pivot.x) * m_Size.x;
    const float y0 = -sy * pivot.y * m_Size.y, y1 = sy * (1.0f - pivot.y) * m_Size.y;
    MinMaxAABB box(Vector3f(std::min(x0, x1), std::min(y0, y1), -0.1f), Vector3f(std::max(x0, x1), std::max(y0, y1), 0.1f));
    return AABB(box.GetCenter(), box.GetExtent());
}

// Does nothing when the reference still resolves to the cached sprite. A sprite that changed in
// place therefore gets its new bounds from RebuildTiledRenderData, which RefreshSprite calls next.
// The renderer has a single user link, so it leaves the old sprite before it joins the new one.
void SpriteRenderer::UpdateCachedSprite(bool updateBounds)
{
    Sprite* sprite = m_Sprite.Get();
    if (sprite == m_CachedSprite)
        return;
    m_CachedSprite = sprite;
    m_UserLink.Unlink();
    if (updateBounds)
    {
        SetLocalAABB(GetLocalAABB(GetDrawMode()));
        MarkTransformChanged();
    }
    if (sprite != nullptr)
        sprite->AddUser(m_UserLink);
}

void SpriteRenderer::RefreshSprite()
{
    UpdatePropertySheet(false);
    UpdateCachedSprite(true);
    RebuildTiledRenderData();
}

void SpriteRenderer::ReplaceTiledRenderData()
{
    // Nodes hold their own references to the old mesh; the record itself goes.
    UnregisterTiledRenderData(*m_TiledRenderData);
    SEDGE_DELETE(m_TiledRenderData, GetMemoryLabel());
    m_TiledRenderData = SEDGE_NEW(SpriteRenderData, GetMemoryLabel())(GetMemoryLabel());
    // The new record needs its own entry, or the device clean-up would miss its GPU buffers.
    RegisterTiledRenderData(*m_TiledRenderData);
}

void SpriteRenderer::RebuildTiledRenderData()
{
    // A job still writing the old mesh finishes first.
    CompleteJobFence(m_TilingFence);
    if (m_CachedSprite == nullptr || m_CachedSprite->GetRenderData().texture.Get() == nullptr)
    {
        // Without a sprite or its texture there is nothing to tile. The reference of an
        // unscheduled tiling is given back, and a record that still holds vertices is replaced by
        // an empty one so that old geometry does not linger. The bounds are not touched on this
        // path.
        m_WasSpriteAssigned = m_CachedSprite != nullptr;
        if (m_TilingPrepared && !m_TilingScheduled && m_TilingJob.mesh != nullptr)
            m_TilingJob.mesh->Release();
        m_TilingJob.mesh = nullptr;
        m_TilingPrepared = m_TilingScheduled = false;
        if (m_TiledRenderData->GetMesh().m_VertexData.GetVertexCount() != 0)
            ReplaceTiledRenderData();
        return;
    }
    m_WasSpriteAssigned = true;
    if (m_DrawMode != kSpriteDrawModeSimple)
    {
        const SpriteRenderData& source = m_CachedSprite->GetRenderData();
        m_TiledRenderData->texture = source.texture;
        m_TiledRenderData->alphaTexture = source.alphaTexture;
        // A prepared record that was never scheduled still holds its reference.
        if (m_TilingPrepared && !m_TilingScheduled && m_TilingJob.mesh != nullptr)
            m_TilingJob.mesh->Release();
        m_TilingJob.mesh = nullptr;
        m_TilingScheduled = false;
        // Nodes may still hold the old mesh: the record writes a private copy.
        SharedMeshData* mesh = m_TiledRenderData->AcquireUniqueSharedMeshData();
        // PrepareTiling fills m_TilingJob, and its result becomes the flag by which
        // PrepareForRender decides whether there is a job to schedule and complete.
        m_TilingPrepared = SpriteTiling::PrepareTiling(*mesh, m_Size, m_DrawMode,
            m_SpriteTileMode == kSpriteTileModeAdaptive, *m_CachedSprite, m_TilingJob, m_AdaptiveModeThreshold);
        m_TiledRenderData->Invalidate();
    }
    SetLocalAABB(GetLocalAABB(GetDrawMode()));
    MarkTransformChanged();
    // Colliders that follow the tiling hear of it; while loading they read it themselves.
    if (GetGameObjectPtr() != nullptr && (GetScriptCallRestrictions() & kScriptCallRestrictionAwakeFromLoad) == 0)
    {
        // The property lives on this stack frame, so a receiver must read it during the message
        // and not keep the pointer.
        SpriteTilingProperty property;
        GetTilingProperty(property);
        MessageData data;
        data.SetData(&property, nullptr);
        GetGameObject().SendMessageAny(kSpriteTilingPropertyChange, data);
    }
}

// The property is reset first, so without a usable sprite the border, pivot and old size hold
// their defaults. Borders are turned from pixels into units: 10 pixels at 100 pixels per unit
// become 0.1.
void SpriteRenderer::GetTilingProperty(SpriteTilingProperty& property) const
{
    property = SpriteTilingProperty();
    const Sprite* sprite = m_Sprite.Get();
    if (sprite != nullptr && sprite->GetPixelsToUnits() > 0.0f)
    {
        const float ppu = sprite->GetPixelsToUnits();
        const Vector4f& b = sprite->GetBorder();
        property.border = Vector4f(b.x / ppu, b.y / ppu, b.z / ppu, b.w / ppu);
        property.pivot = sprite->GetPivot();
        property.oldSize = SpriteSizeInUnits(*sprite);
    }
    property.newSize = m_Size;
    property.drawMode = m_DrawMode;
    property.adaptiveTiling = m_SpriteTileMode == kSpriteTileModeAdaptive ? 1 : 0;
    property.adaptiveTilingThreshold = m_AdaptiveModeThreshold;
}

// Scales the transform by old extent over new extent, so the sprite covers the same space in the
// new mode. With a scale of 2, an old extent of 1 and a new one of 4, the scale becomes 0.5, and
// 0.5 times 4 is again 2. The z scale is left alone.
void SpriteRenderer::KeepWorldSizeOnDrawModeChange()
{
    if (m_Sprite.Get() == nullptr)
        return;
    const AABB& current = GetTransformInfo().localAABB;
    if (!IsValidBounds(current))
        return;
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->QueryTransform() : nullptr;
    if (transform == nullptr)
        return;
    const Vector3f oldExtent = current.GetExtent();
    const Vector3f newExtent = GetLocalAABB(GetDrawMode()).GetExtent();
    Vector3f scale = transform->GetLocalScale();
    // An axis without size on either side keeps its scale instead of becoming 0 or infinite.
    if (oldExtent.x != 0.0f && newExtent.x != 0.0f)
        scale.x = scale.x * oldExtent.x / newExtent.x;
    if (oldExtent.y != 0.0f && newExtent.y != 0.0f)
        scale.y = scale.y * oldExtent.y / newExtent.y;
    transform->SetLocalScale(scale);
}
