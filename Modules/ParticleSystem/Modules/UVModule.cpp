// The texture sheet animation module's stored form and its frame values: each
// particle's place in the sheet over its life, by its speed within the speed
// range, or at a fixed frame rate over its age.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "Modules/ParticleSystem/Modules/SettingsModules.h"
#include "Modules/ParticleSystem/ParticleCurveKernels.h"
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
// Each offset is added to a particle's random seed before the draw, so the start frame, the frame
// curve and the row vary independently of one another. A changed value gives existing effects
// different frames.
constexpr uint32_t kStartFrameOffset = 0x56B3DBB0u;
constexpr uint32_t kRandomRowOffset = 0xAF502044u;

// The values of four settings share this enum: mode, time mode, animation type and row mode. They
// are stored as plain integers, so renumbering one would change the meaning of saved data.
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

// Frame curves stay below one whole pass because WriteGroup wraps 1 back to 0. On a four-frame
// sheet 0.9999 gives 3.9996, still the last frame, where 1 would show the first. Rebuild runs
// after the clamp so that it works from the clamped scalars.
void ClampFrameCurve(MinMaxCurve& curve)
{
    curve.ClampScalars(0.0f, 0.9999f);
    curve.Rebuild();
}
} // namespace

// The member is a bare instance ID, so it is wrapped in a PPtr for the transfer to treat as an
// object reference. The ID is copied back afterwards because a read or a remap may have changed
// it.
template<class TransferFunction>
void UVModuleSprite::Transfer(TransferFunction& transfer)
{
    PPtr<Object> sprite = PPtr<Object>::FromInstanceID(spriteInstanceID);
    transfer.Transfer(sprite, "sprite");
    spriteInstanceID = sprite.GetInstanceID();
}

// One body serves reading, writing and reference remapping. Plain values are skipped while
// remapping, but the clamps stand outside those blocks and run on each pass. The order of the
// calls is the order of the fields in a binary stream, so it cannot be changed freely.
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
    // LayoutOf compares with exactly 1, so a stored 5 has to become 1 here, and a negative value
    // 0.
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
    // Speeds are compared as lengths, so neither bound may be negative. The two bounds are not put
    // in order here.
    speedRange.x = AtLeast(speedRange.x, 0.0f);
    speedRange.y = AtLeast(speedRange.y, 0.0f);
    // Zero and negative counts become 1, which keeps divisions by the tile counts defined. At the
    // other end 50000 becomes 46340.
    tilesX = tilesX < 2 ? 1 : std::min(tilesX, kMaxTiles);
    tilesY = tilesY < 2 ? 1 : std::min(tilesY, kMaxTiles);
    animationType = animationType > 0 ? 1 : 0;
    cycles = ClampFloat(cycles, 0.0001f, 100000.0f);
    rowMode = ClampInt(rowMode, 0, 2);
    // The sprite list holds object references, so unlike the plain values around it, it also takes
    // part in the remap pass.
    transfer.Transfer(sprites, "sprites");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Align();
        transfer.Transfer(flipU, "flipU");
        transfer.Transfer(flipV, "flipV");
        // Data of version 1 or older has a randomRow flag in place of the row mode. True gives 1
        // (random), false gives 0 (the custom row), and a missing property gives 1. This has to
        // follow the read and clamp of rowMode above, whose result it replaces.
        if (StoredVersionAtMost(transfer, 1))
        {
            bool randomRow = true;
            transfer.Transfer(randomRow, "randomRow");
            rowMode = transfer.DidReadLastProperty() ? (randomRow ? 1 : 0) : 1;
        }
    }
}

// The template's body is visible in this source file alone, so its instantiations must be made
// here for other files to link against.
INSTANTIATE_PARTICLE_TRANSFER(UVModule)

SEDGE_PARTICLE_LANES_BEGIN
namespace
{
// The values are indices into the kernel tables below. They must start at 0 without gaps, and a
// new layout needs the factor 3 raised in each Run function.
enum SheetLayout
{
    kLayoutSprites,
    kLayoutSingleRow,
    kLayoutWholeSheet,
};

// Sprite mode is tested first, so the animation type has no effect on a list of sprites.
SheetLayout LayoutOf(const UVModule& m)
{
    if (m.mode == kSheetSprites)
        return kLayoutSprites;
    return m.animationType == kSheetSingleRow ? kLayoutSingleRow : kLayoutWholeSheet;
}

// Floor by truncation toward zero, one less where that lies above v.
float4 Floor4(float4 v)
{
    // For -0.25 the truncation gives 0, which lies above v, so the result is -1. The truncated
    // value has to fit a 32-bit integer.
    const float4 t = ToFloat(TruncateToUInt(v));
    return Select(t > v, t - float4::Splat(1.0f), t);
}

// What every frame kernel shares: the sheet's settings read once per call.
struct SheetCall
{
    // The pointers are borrowed for the length of one kernel call; nothing here owns or frees
    // them.
    const UVModule* module;
    const ParticleSystemParticles* particles;
    float* frames;
    int meshCount;
    float rowHeight; // of one row, as a share of the sheet
    float customRowStart;
    int32_t tilesY;
};

// Transfer does not clamp rowIndex, so it is brought inside the sheet here: with four rows, index
// 9 becomes 3 and a negative one 0. The tile counts are raised to at least 1 again before the
// division.
SheetCall MakeSheetCall(const UVModule& m, const ParticleSystemParticles& ps, float* frames, int meshCount)
{
    SheetCall call {&m, &ps, frames, meshCount, 0.0f, 0.0f, std::max(m.tilesY, 1)};
    const int32_t tx = std::max(m.tilesX, 1);
    call.rowHeight = (1.0f / (float(tx) * float(call.tilesY))) * float(tx);
    const int32_t customRow = m.rowIndex < 0 ? 0 : std::min(m.rowIndex, call.tilesY - 1);
    call.customRowStart = call.rowHeight * float(customRow);
    return call;
}

// The group at i from its unwrapped positions v: wrapped into [0, 1) and, for
// single rows, kept in the particle's row.
template<SheetLayout L>
void WriteGroup(const SheetCall& call, size_t i, uint4 seeds, float4 v)
{
    // Whole passes drop out: 2.75 and -0.25 both give 0.75. A NaN fails the comparisons that
    // follow and ends as 0.
    float4 w = v - Floor4(v);
    // Rounding can land a value just below 0 on 1: that is frame 0 again.
    w = Select(AndNot(w >= float4::Splat(0.0f), w >= float4::Splat(1.0f)), w, float4::Splat(0.0f));
    if constexpr (L == kLayoutSingleRow)
    {
        const UVModule& m = *call.module;
        // q is a share of the sheet's height that is turned into a row below. The random draw
        // depends on the seed alone, so a particle keeps its row for life.
        float4 q = float4::Splat(call.customRowStart);
        if (m.rowMode == kSheetRowRandom)
            q = ParticleSeededRandom(seeds + uint4::Splat(kRandomRowOffset));
        else if (m.rowMode == kSheetRowMeshIndex)
        {
            // Lanes past the particle count stay 0, as the mesh lookup may only be asked about
            // real particles. The meshes spread evenly over the rows: with two meshes and four
            // rows, mesh 1 gives 0.5 and so row 2.
            alignas(16) float rows[4] = {0, 0, 0, 0};
            const size_t count = call.particles->GetParticleCount();
            if (call.meshCount >= 1)
                for (size_t k = 0; k < 4 && i + k < count; ++k)
                    rows[k] = float(SelectParticleMeshIndex(uint32_t(call.meshCount), *call.particles, i + k)) *
                        (1.0f / float(call.meshCount));
            q = float4::Load(rows);
        }
        const float4 h = float4::Splat(call.rowHeight);
        // The upper clamp matters when q reaches 1: with four rows that would be row 4, one past
        // the last.
        const float4 row = Clamp(Floor4(float4::Splat(float(call.tilesY)) * q), float4::Splat(0.0f),
            float4::Splat(float(call.tilesY - 1)));
        const float4 rowStart = row * h;
        // The position within a pass is squeezed into the row. In row 2 of 4, w = 0.5 gives 0.5 +
        // 0.25 x 0.5 = 0.625. The sum and difference around h cancel except for rounding, so
        // shortening them can change the last bits.
        w = rowStart + ((h + rowStart) - rowStart) * w;
    }
    // Four floats are written even for a partly filled last group, so the output needs room for
    // the count rounded up to a multiple of four.
    w.Store(call.frames + i);
}

// The start frame s of a group: the start curve at time 0 with its own draw.
template<CurveEvalKind S>
float4 StartFrames(const UVModule& m, uint4 seeds)
{
    // The curve kind is a template argument, so kinds without randomness skip the draw. The others
    // draw from the seed alone, which keeps the start frame fixed over the particle's life.
    const float4 r = KindUsesRandom(S) ? ParticleSeededRandom(seeds + uint4::Splat(kStartFrameOffset)) : float4::Splat(0.0f);
    return EvaluateCurve4<S>(m.startFrame, float4::Splat(0.0f), r);
}

// Over the life: v = s + cycles x f, with f the frame-over-time curve at the age.
template<SheetLayout L, CurveEvalKind F, CurveEvalKind S>
void EvaluateLifetimeFrames(const SheetCall& call)
{
    const UVModule& m = *call.module;
    const ParticleSystemParticles& ps = *call.particles;
    const float4 cycles = float4::Splat(m.cycles);
    for (size_t i = 0; i < ps.GetParticleCount(); i += 4)
    {
        const uint4 seeds = uint4::Load(ps.randomSeed.data() + i);
        // Ages are stored as percentages, and the curves take 0 to 1.
        const float4 t = float4::Load(ps.agePercent.data() + i) * float4::Splat(0.01f);
        const float4 r = KindUsesRandom(F) ? ParticleSeededRandom(seeds + uint4::Splat(kFrameOverTimeOffset)) : float4::Splat(0.0f);
        const float4 f = EvaluateCurve4<F>(m.frameOverTime, t, r);
        // With a start of 0.25, two cycles and f = 0.5 the sum is 1.25, which WriteGroup wraps to
        // 0.25.
        WriteGroup<L>(call, i, seeds, StartFrames<S>(m, seeds) + cycles * f);
    }
}

// By speed: the speed mapped onto 0..1 by the remap plays `cycles` passes, just
// below one pass each so the top speed shows the last frame, not the first again.
template<SheetLayout L, CurveEvalKind S>
void EvaluateSpeedFrames(const SheetCall& call)
{
    const UVModule& m = *call.module;
    const ParticleSystemParticles& ps = *call.particles;
    float scale = 0.0f, offset = 0.0f;
    SpeedRangeToScaleOffset(m.speedRange, scale, offset);
    const float4 passes = float4::Splat(m.cycles * 0.999999f);
    const float4 zero = float4::Splat(0.0f);
    for (size_t i = 0; i < ps.GetParticleCount(); i += 4)
    {
        float4 v[3];
        // The speed includes the animated velocity that modules add, not just the particle's own.
        for (int a = 0; a < 3; ++a)
            v[a] = float4::Load(ps.velocity[a].data() + i) + float4::Load(ps.animatedVelocity[a].data() + i);
        const float4 d = v[0] * v[0] + (v[1] * v[1] + v[2] * v[2]);
        const float4 speed = Select(d > zero, Sqrt(d), zero);
        const float4 along = Min(Max(float4::Splat(offset) + speed * float4::Splat(scale), zero), float4::Splat(1.0f));
        const uint4 seeds = uint4::Load(ps.randomSeed.data() + i);
        WriteGroup<L>(call, i, seeds, StartFrames<S>(m, seeds) + passes * along);
    }
}

// At a fixed frame rate: passes through the whole sheet per second of age (the
// tile counts' product stays a positive 32-bit integer by their clamps).
template<SheetLayout L, CurveEvalKind S>
void EvaluateFPSFrames(const SheetCall& call)
{
    const UVModule& m = *call.module;
    const ParticleSystemParticles& ps = *call.particles;
    // A 4 by 4 sheet at 8 frames per second plays half a sheet each second, so an age of 3 seconds
    // gives 1.5, wrapped to 0.5. The product is taken in 64 bits.
    const float4 sheets = float4::Splat(m.fps / float(int64_t(std::max(m.tilesX, 1)) * int64_t(std::max(m.tilesY, 1))));
    for (size_t i = 0; i < ps.GetParticleCount(); i += 4)
    {
        // Dividing by the inverse lifetime turns the share of life into seconds: 50 percent with
        // an inverse of 0.25 is 0.5 / 0.25 = 2 seconds.
        const float4 age = Max((float4::Load(ps.agePercent.data() + i) * float4::Splat(0.01f)) /
                float4::Load(ps.invStartLifetime.data() + i), float4::Splat(0.0f));
        const uint4 seeds = uint4::Load(ps.randomSeed.data() + i);
        WriteGroup<L>(call, i, seeds, StartFrames<S>(m, seeds) + sheets * age);
    }
}

using SheetKernel = void (*)(const SheetCall&);

// Unpacks a table index built as layout x 25 + frame curve kind x 5 + start curve kind. Index 38
// is layout 1, kind 2 and kind 3. RunLifetimeFrames must pack it the same way.
template<int Index>
constexpr SheetKernel LifetimeKernelAt()
{
    return &EvaluateLifetimeFrames<SheetLayout(Index / 25), CurveEvalKind(Index / 5 % 5), CurveEvalKind(Index % 5)>;
}
template<int Index>
constexpr SheetKernel SpeedKernelAt()
{
    return &EvaluateSpeedFrames<SheetLayout(Index / 5), CurveEvalKind(Index % 5)>;
}
template<int Index>
constexpr SheetKernel FPSKernelAt()
{
    return &EvaluateFPSFrames<SheetLayout(Index / 5), CurveEvalKind(Index % 5)>;
}
template<int... I>
constexpr auto LifetimeKernels(std::integer_sequence<int, I...>)
{
    return std::array<SheetKernel, sizeof...(I)> {LifetimeKernelAt<I>()...};
}
template<int... I>
constexpr auto SpeedKernels(std::integer_sequence<int, I...>)
{
    return std::array<SheetKernel, sizeof...(I)> {SpeedKernelAt<I>()...};
}
template<int... I>
constexpr auto FPSKernels(std::integer_sequence<int, I...>)
{
    return std::array<SheetKernel, sizeof...(I)> {FPSKernelAt<I>()...};
}
} // namespace

// One kernel per layout and curve kinds, chosen once per call.
void RunLifetimeFrames(const UVModule& m, const ParticleSystemParticles& ps, float* frames, int meshCount)
{
    static constexpr auto kKernels = LifetimeKernels(std::make_integer_sequence<int, 3 * 25>());
    // The lookup has no bounds check and relies on five curve kinds numbered from 0. Another kind
    // would need the factors 5 and 25 changed here and in LifetimeKernelAt together.
    kKernels[size_t(LayoutOf(m)) * 25 + size_t(CurveEvalKindOf(m.frameOverTime)) * 5 + size_t(CurveEvalKindOf(m.startFrame))](
        MakeSheetCall(m, ps, frames, meshCount));
}

// Neither this nor RunFPSFrames looks at the frame-over-time curve, so the layout and the start
// curve's kind are enough: 3 x 5 kernels.
void RunSpeedFrames(const UVModule& m, const ParticleSystemParticles& ps, float* frames, int meshCount)
{
    static constexpr auto kKernels = SpeedKernels(std::make_integer_sequence<int, 3 * 5>());
    kKernels[size_t(LayoutOf(m)) * 5 + size_t(CurveEvalKindOf(m.startFrame))](MakeSheetCall(m, ps, frames, meshCount));
}

void RunFPSFrames(const UVModule& m, const ParticleSystemParticles& ps, float* frames, int meshCount)
{
    static constexpr auto kKernels = FPSKernels(std::make_integer_sequence<int, 3 * 5>());
    kKernels[size_t(LayoutOf(m)) * 5 + size_t(CurveEvalKindOf(m.startFrame))](MakeSheetCall(m, ps, frames, meshCount));
}
SEDGE_PARTICLE_LANES_END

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
    particles::RunLifetimeFrames(*this, ps, frames, meshCount);
}

void UVModule::UpdateFPS(const ParticleSystemParticles& ps, float* frames, int meshCount) const
{
    particles::RunFPSFrames(*this, ps, frames, meshCount);
}

void UVModule::UpdateSpeed(const ParticleSystemParticles& ps, float* frames, int meshCount) const
{
    particles::RunSpeedFrames(*this, ps, frames, meshCount);
}

namespace
{
// The name is built on the first call and then reused, not at program start.
const FastPropertyName& SheetMainTexProperty()
{
    static const FastPropertyName name("_MainTex");
    return name;
}

// Gives null both for an ID without an object and for an object that is not a texture.
Texture* ResolveTexture(int32_t instanceID)
{
    return dynamic_cast<Texture*>(Object::IDToPointer(instanceID));
}
} // namespace

void UVModule::UpdateSpriteUVData(ParticleSystemRenderer& renderer)
{
    uint32_t& sheetTextureID = renderer.GetRenderData().sheetTextureID;
    // Cleared first, so an early return or a missing texture leaves 0 rather than the ID of an
    // earlier call.
    sheetTextureID = 0;
    if (!enabled || !IsSpriteMode())
    {
        Material* material = dynamic_cast<Material*>(Object::IDToPointer(renderer.GetMaterialInstanceID(0)));
        if (material == nullptr)
            return;
        // A material without the property, or with nothing assigned to it, draws with the white
        // texture. This path leaves spriteUVData as it was.
        Texture* texture = material->HasProperty(SheetMainTexProperty()) ? material->GetTexture(SheetMainTexProperty()) : nullptr;
        if (texture == nullptr)
            texture = GetWhiteTexture();
        if (texture != nullptr)
            sheetTextureID = texture->GetTextureID();
        return;
    }
    // Sized for the case that each sprite is usable, then cut to the appended count. Skipped
    // sprites leave no gap, so later ones move down an index.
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
        // The rectangle is scaled to the texture's stored pixels before the division. With x and
        // width 64, a multiplier of 0.5 and 128 pixels of data, u runs from 32 / 128 = 0.25 to 64
        // / 128 = 0.5.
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
        // A centred pivot gives no offset; a pivot at the bottom centre (0.5, 0) gives (0, 0.5),
        // which lifts the quad by half its height.
        out.pivotOffset = Vector2f(0.5f, 0.5f) - sprite->GetPivot();
        // A first sprite without width would make every size infinite.
        const float w = referenceWidth > 0.0f ? referenceWidth : 1.0f;
        // Both sizes are divided by the first sprite's width, which keeps proportions within and
        // between sprites. If the first is 64 by 32 it gets (1, 0.5), and a second of 128 by 128
        // gets (2, 2).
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
        // Without a usable sprite one neutral entry remains, at unit size, so the list is not
        // empty.
        spriteUVData.resize_uninitialized(1);
        spriteUVData[0] = SpriteUVEntry{Vector2f(0, 0), Vector2f(0, 0), Vector2f(0, 0), Vector2f(1, 1)};
    }
    if (firstRenderData != nullptr)
        if (const Texture* texture = ResolveTexture(firstRenderData->texture.GetInstanceID()))
            sheetTextureID = texture->GetTextureID();
}
