// The texture sheet animation module's stored form and its frame values: each
// particle's place in the sheet over its life, by its speed within the speed
// range, or at a fixed frame rate over its age.
#include <algorithm>
#include <cmath>

#include "Modules/ParticleSystem/Modules/SettingsModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/ParticleGeometrySetup.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Modules/ParticleSystem/ParticleVertexStreams.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// Per-particle draws, one offset per use.
constexpr uint32_t kFrameOverTimeOffset = 0x13740583u;
constexpr uint32_t kStartFrameOffset = 0x56B3DBB0u;
constexpr uint32_t kRandomRowOffset = 0xAF502044u;

enum : int32_t
{
    kSheetSprites = 1,
    kSheetTimeLifetime = 0,
    kSheetTimeSpeed = 1,
    kSheetTimeFPS = 2,
    kSheetSingleRow = 1,
    kSheetRowCustom = 0,
    kSheetRowRandom = 1,
    kSheetRowMeshIndex = 2,
};

// Tile counts whose product stays a positive 32-bit integer (46,340 squared is below 2^31).
constexpr int32_t kMaxTiles = 46340;

void ClampFrameCurve(MinMaxCurve& curve)
{
    curve.ClampScalars(0.0f, 0.9999f);
    curve.Rebuild();
}
} // namespace

template<class TransferFunction>
void UVModuleSprite::Transfer(TransferFunction& transfer)
{
    PPtr<Object> sprite = PPtr<Object>::FromInstanceID(spriteInstanceID);
    transfer.Transfer(sprite, "sprite");
    spriteInstanceID = sprite.GetInstanceID();
}

template<class TransferFunction>
void UVModule::Transfer(TransferFunction& transfer)
{
    using namespace particle_transfer;
    TransferEnabled(transfer);
    DeclareVersion(transfer, 2);
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(mode, "mode");
        transfer.Transfer(timeMode, "timeMode");
        transfer.Transfer(fps, "fps");
    }
    mode = mode > 0 ? 1 : 0;
    timeMode = ClampInt(timeMode, 0, 2);
    fps = ClampFloat(fps, 0.0001f, 100000.0f);
    transfer.Transfer(frameOverTime, "frameOverTime");
    ClampFrameCurve(frameOverTime);
    transfer.Transfer(startFrame, "startFrame");
    ClampFrameCurve(startFrame);
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(speedRange, "speedRange");
        transfer.Transfer(tilesX, "tilesX");
        transfer.Transfer(tilesY, "tilesY");
        transfer.Transfer(animationType, "animationType");
        transfer.Transfer(rowIndex, "rowIndex");
        transfer.Transfer(cycles, "cycles");
        transfer.Transfer(uvChannelMask, "uvChannelMask");
        transfer.Transfer(rowMode, "rowMode");
    }
    speedRange.x = AtLeast(speedRange.x, 0.0f);
    speedRange.y = AtLeast(speedRange.y, 0.0f);
    tilesX = tilesX < 2 ? 1 : std::min(tilesX, kMaxTiles);
    tilesY = tilesY < 2 ? 1 : std::min(tilesY, kMaxTiles);
    animationType = animationType > 0 ? 1 : 0;
    cycles = ClampFloat(cycles, 0.0001f, 100000.0f);
    rowMode = ClampInt(rowMode, 0, 2);
    transfer.Transfer(sprites, "sprites");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Align();
        transfer.Transfer(flipU, "flipU");
        transfer.Transfer(flipV, "flipV");
        if (StoredVersionAtMost(transfer, 1))
        {
            bool randomRow = true;
            transfer.Transfer(randomRow, "randomRow");
            rowMode = transfer.DidReadLastProperty() ? (randomRow ? 1 : 0) : 1;
        }
    }
}

INSTANTIATE_PARTICLE_TRANSFER(UVModule)

namespace
{
// The place of each particle from its unwrapped position v (by `position`),
// wrapped into [0, 1) and, for single rows, kept in the particle's row.
template<class Position>
void WriteFrames(const UVModule& m, const ParticleSystemParticles& ps, float* frames, int meshCount, Position position)
{
    const size_t count = ps.GetParticleCount();
    const bool singleRow = m.mode != kSheetSprites && m.animationType == kSheetSingleRow;
    const int32_t tx = std::max(m.tilesX, 1), ty = std::max(m.tilesY, 1);
    const float rowHeight = (1.0f / (float(tx) * float(ty))) * float(tx);
    const int32_t customRow = m.rowIndex < 0 ? 0 : std::min(m.rowIndex, ty - 1);
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t seed = ps.randomSeed[i];
        const float s = m.startFrame.Evaluate(0.0f, ParticleSeededRandom(seed + kStartFrameOffset));
        const float v = s + position(i, seed);
        float w = v - std::floor(v);
        // Rounding can land a value just below 0 on 1: that is frame 0 again.
        if (!(w >= 0.0f && w < 1.0f))
            w = 0.0f;
        if (!singleRow)
        {
            frames[i] = w;
            continue;
        }
        float q = rowHeight * float(customRow);
        if (m.rowMode == kSheetRowRandom)
            q = ParticleSeededRandom(seed + kRandomRowOffset);
        else if (m.rowMode == kSheetRowMeshIndex)
            q = meshCount >= 1 ? float(SelectParticleMeshIndex(uint32_t(meshCount), ps, i)) * (1.0f / float(meshCount)) : 0.0f;
        const float row = std::clamp(std::floor(float(ty) * q), 0.0f, float(ty - 1));
        const float rowStart = row * rowHeight;
        frames[i] = rowStart + ((rowHeight + rowStart) - rowStart) * w;
    }
}
} // namespace

void UVModule::Update(const ParticleSystemParticles& particles, float* frames, int meshCount) const
{
    if (timeMode == kSheetTimeLifetime)
        UpdateLifetime(particles, frames, meshCount);
    else if (timeMode == kSheetTimeSpeed)
        UpdateSpeed(particles, frames, meshCount);
    else
        UpdateFPS(particles, frames, meshCount);
}

void UVModule::UpdateLifetime(const ParticleSystemParticles& ps, float* frames, int meshCount) const
{
    WriteFrames(*this, ps, frames, meshCount, [&](size_t i, uint32_t seed) {
        const float t = ps.agePercent[i] * 0.01f;
        return cycles * frameOverTime.Evaluate(t, ParticleSeededRandom(seed + kFrameOverTimeOffset));
    });
}

void UVModule::UpdateFPS(const ParticleSystemParticles& ps, float* frames, int meshCount) const
{
    // Passes through the whole sheet per second of age (the tile counts' product
    // stays a positive 32-bit integer by their clamps).
    const float sheets = fps / float(int64_t(std::max(tilesX, 1)) * int64_t(std::max(tilesY, 1)));
    WriteFrames(*this, ps, frames, meshCount, [&](size_t i, uint32_t) {
        const float age = std::max((ps.agePercent[i] * 0.01f) / ps.invStartLifetime[i], 0.0f);
        return sheets * age;
    });
}

void UVModule::UpdateSpeed(const ParticleSystemParticles& ps, float* frames, int meshCount) const
{
    float scale = 0.0f, offset = 0.0f;
    SpeedRangeToScaleOffset(speedRange, scale, offset);
    // Just below one pass: the top speed shows the last frame, not the first again.
    const float passes = cycles * 0.999999f;
    WriteFrames(*this, ps, frames, meshCount, [&](size_t i, uint32_t) {
        const float x = ps.velocity[0][i] + ps.animatedVelocity[0][i];
        const float y = ps.velocity[1][i] + ps.animatedVelocity[1][i];
        const float z = ps.velocity[2][i] + ps.animatedVelocity[2][i];
        const float d = x * x + (y * y + z * z);
        const float speed = d == 0.0f ? 0.0f : std::sqrt(d);
        return passes * std::min(std::max(offset + speed * scale, 0.0f), 1.0f);
    });
}

namespace
{
const FastPropertyName& SheetMainTexProperty()
{
    static const FastPropertyName name("_MainTex");
    return name;
}

Texture* ResolveTexture(int32_t instanceID)
{
    return dynamic_cast<Texture*>(Object::IDToPointer(instanceID));
}
} // namespace

void UVModule::UpdateSpriteUVData(ParticleSystemRenderer& renderer)
{
    uint32_t& sheetTextureID = renderer.GetRenderData().sheetTextureID;
    sheetTextureID = 0;
    if (!enabled || !IsSpriteMode())
    {
        Material* material = dynamic_cast<Material*>(Object::IDToPointer(renderer.GetMaterialInstanceID(0)));
        if (material == nullptr)
            return;
        Texture* texture = material->HasProperty(SheetMainTexProperty()) ? material->GetTexture(SheetMainTexProperty()) : nullptr;
        if (texture == nullptr)
            texture = GetWhiteTexture();
        if (texture != nullptr)
            sheetTextureID = texture->GetTextureID();
        return;
    }
    spriteUVData.resize_uninitialized(sprites.size());
    size_t appended = 0;
    float referenceWidth = 0.0f;
    const Texture* referenceTexture = nullptr;
    bool sharedTexture = true;
    const SpriteRenderData* firstRenderData = nullptr;
    for (const UVModuleSprite& entry : sprites)
    {
        const Sprite* sprite = dynamic_cast<const Sprite*>(Object::IDToPointer(entry.spriteInstanceID));
        if (sprite == nullptr)
            continue;
        const SpriteRenderData& rd = sprite->GetRenderData();
        if (firstRenderData == nullptr)
            firstRenderData = &rd;
        const float k = rd.downscaleMultiplier;
        const float x = rd.textureRect.x * k, y = rd.textureRect.y * k;
        const float width = rd.textureRect.width * k, height = rd.textureRect.height * k;
        const Texture* texture = ResolveTexture(rd.texture.GetInstanceID());
        if (texture == nullptr)
        {
            sharedTexture = false;
            continue;
        }
        if (referenceTexture == nullptr)
        {
            referenceTexture = texture;
            referenceWidth = width;
        }
        else if (texture != referenceTexture)
            sharedTexture = false;
        const float D = float(texture->GetDataWidth()), H = float(texture->GetDataHeight());
        SpriteUVEntry& out = spriteUVData[appended++];
        out.uvMin = Vector2f(x / D, y / H);
        out.uvMax = Vector2f((x + width) / D, (y + height) / H);
        out.pivotOffset = Vector2f(0.5f, 0.5f) - sprite->GetPivot();
        // A first sprite without width would make every size infinite.
        const float w = referenceWidth > 0.0f ? referenceWidth : 1.0f;
        out.sizeScale = Vector2f(width / w, height / w);
    }
    if (appended > 0)
    {
        spriteUVData.resize_uninitialized(appended);
        // Sprites on several textures cannot share one draw: every frame shows the first.
        if (appended >= 2 && !sharedTexture)
            for (size_t i = 1; i < appended; ++i)
                spriteUVData[i] = spriteUVData[0];
    }
    else
    {
        spriteUVData.resize_uninitialized(1);
        spriteUVData[0] = SpriteUVEntry{Vector2f(0, 0), Vector2f(0, 0), Vector2f(0, 0), Vector2f(1, 1)};
    }
    if (firstRenderData != nullptr)
        if (const Texture* texture = ResolveTexture(firstRenderData->texture.GetInstanceID()))
            sheetTextureID = texture->GetTextureID();
}
