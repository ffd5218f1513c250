/*
 * Holds the trail settings and maintains the history of positions behind each particle.
 * UpdateTrails does the work of a step: it empties the rings if that was requested, advances
 * trailClock, drops vertices older than GetTrailLifetime allows, then appends the current position
 * of chosen particles. Transfer reaches it through resetTrails, which is raised on a change of
 * mode or space and lowered once the rings are empty. UpdateTrails tests neither enabled nor mode,
 * so that choice lies with its caller.
 */
#include "Modules/ParticleSystem/Modules/TrailModule.h"

#include <algorithm>

#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"

namespace
{
// Two different offsets on the same particle seed, so whether a particle has a trail does not
// follow from how long its vertices live.
constexpr uint32_t kRatioRandomOffset = 0x8ABFF360u;
constexpr uint32_t kLifetimeRandomOffset = 0x34BBAB1Bu;
} // namespace

TrailModule::TrailModule(MemLabelId label)
    : lifetime(label), colorOverLifetime(label), widthOverTrail(label), colorOverTrail(label)
{
    TrailModule::ResetToDefaults();
}

void TrailModule::ResetToDefaults()
{
    ParticleSystemModule::ResetToDefaults();
    mode = kModeParticles;
    ratio = 1.0f;
    lifetime.Reset(kMinMaxCurveConstant, 1.0f);
    minVertexDistance = 0.2f;
    textureMode = 0;
    ribbonCount = 1;
    shadowBias = 0.5f;
    worldSpace = false;
    dieWithParticles = true;
    sizeAffectsWidth = true;
    sizeAffectsLifetime = false;
    inheritParticleColor = true;
    generateLightingData = false;
    splitSubEmitterRibbons = false;
    attachRibbonsToTransform = false;
    colorOverLifetime.Reset(kMinMaxGradientColor);
    widthOverTrail.Reset(kMinMaxCurveConstant, 1.0f);
    colorOverTrail.Reset(kMinMaxGradientColor);
    resetTrails = false;
    trailClock = 0.0f;
}

template<class TransferFunction>
void TrailModule::Transfer(TransferFunction& transfer)
{
    using namespace particle_transfer;
    constexpr bool plain = !TransferFunction::IsRemapPPtrTransfer();
    TransferEnabled(transfer);
    // Taken before the read so that the comparison further down can tell whether this pass changed
    // them.
    const int32_t heldMode = mode;
    const bool heldWorldSpace = worldSpace;
    if constexpr (plain)
    {
        transfer.Transfer(mode, "mode");
        transfer.Transfer(ratio, "ratio");
    }
    // Clamped before it is compared with heldMode, so a stored 7 over a held kModeRibbon counts as
    // no change.
    mode = ClampInt(mode, kModeParticles, kModeRibbon);
    ratio = ClampFloat(ratio, 0.0f, 1.0f);
    transfer.Transfer(lifetime, "lifetime");
    // The curve gives a fraction of the particle's own lifetime; GetTrailLifetime turns it into
    // seconds.
    lifetime.ClampScalars(0.0f, 1.0f);
    if constexpr (plain)
    {
        transfer.Transfer(minVertexDistance, "minVertexDistance");
        transfer.Transfer(textureMode, "textureMode");
        transfer.Transfer(ribbonCount, "ribbonCount");
        transfer.Transfer(shadowBias, "shadowBias");
        transfer.Transfer(worldSpace, "worldSpace");
        transfer.Transfer(dieWithParticles, "dieWithParticles");
        transfer.Transfer(sizeAffectsWidth, "sizeAffectsWidth");
        transfer.Transfer(sizeAffectsLifetime, "sizeAffectsLifetime");
        transfer.Transfer(inheritParticleColor, "inheritParticleColor");
        transfer.Transfer(generateLightingData, "generateLightingData");
        transfer.Transfer(splitSubEmitterRibbons, "splitSubEmitterRibbons");
        transfer.Transfer(attachRibbonsToTransform, "attachRibbonsToTransform");
        transfer.Align();
    }
    // Written as a comparison so that NaN, which fails it, becomes 0 as negative values do.
    minVertexDistance = minVertexDistance > 0.0f ? minVertexDistance : 0.0f;
    textureMode = ClampInt(textureMode, 0, 3);
    ribbonCount = std::max(ribbonCount, 1);
    shadowBias = shadowBias > 0.0f ? shadowBias : 0.0f;
    // No trail mixes vertices of two modes or two spaces.
    if (mode != heldMode || worldSpace != heldWorldSpace)
        resetTrails = true;
    transfer.Transfer(colorOverLifetime, "colorOverLifetime");
    TransferCurveNonNegative(transfer, widthOverTrail, "widthOverTrail");
    transfer.Transfer(colorOverTrail, "colorOverTrail");
}

INSTANTIATE_PARTICLE_TRANSFER(TrailModule)

float TrailModule::GetTrailLifetime(const ParticleSystemParticles& ps, size_t i) const
{
    // Evaluated at the particle's present age, so all vertices of one trail share a lifetime that
    // may change from step to step.
    float v = lifetime.Evaluate(ps.agePercent[i] * 0.01f, ParticleSeededRandom(ps.randomSeed[i] + kLifetimeRandomOffset));
    if (sizeAffectsLifetime)
    {
        const ParticleFloatArray* sizes = ps.Has(kParticleChannelSize) ? ps.size : ps.startSize;
        v *= ps.Has(kParticleChannel3DSize) ? std::max({sizes[0][i], sizes[1][i], sizes[2][i]}) : sizes[0][i];
    }
    // Dividing by the inverse multiplies by the start lifetime: a curve value of 0.5 on a 4 s
    // particle (inverse 0.25) gives 2 s, and 4 s if size affects it and the size is 2.
    return v / ps.invStartLifetime[i];
}

void TrailModule::EmptyTrails(ParticleSystemParticles& ps)
{
    if (!ps.Has(kParticleChannelTrails))
        return;
    for (size_t i = 0; i < ps.trails.GetTrackedParticles(); ++i)
        ps.trails.ResetParticle(i);
}

void TrailModule::UpdateTrails(const ParticleSystemUpdateData& data, ParticleSystemParticles& ps, size_t first, size_t end, float dt)
{
    if (resetTrails)
    {
        EmptyTrails(ps);
        resetTrails = false;
    }
    // Advances once per call, whatever the range, so splitting one step over two calls would age
    // the vertices twice. It runs on even without a trail channel.
    trailClock += dt;
    if (!ps.Has(kParticleChannelTrails))
        return;
    ParticleTrails& trails = ps.trails;
    const float clock = trailClock;
    // Positions are already in world space when the system simulates there, so they are converted
    // only in the other spaces.
    const bool toWorld = worldSpace && data.settings->moveWithTransform != kSimulationSpaceWorld;
    const Matrix4x4f& simulationToWorld = data.state->simulationToWorld;
    const float minDistance2 = minVertexDistance * minVertexDistance;
    end = std::min({end, ps.GetParticleCount(), trails.GetTrackedParticles(), trails.GetParticleCapacity()});
    for (size_t i = first; i < end; ++i)
    {
        int64_t count = trails.GetCount(i);
        if (count > 0)
        {
            // The oldest vertex stays while its successor has not expired, so the
            // trail's end can be drawn up to the point of expiry.
            const float life = GetTrailLifetime(ps, i);
            int64_t start = trails.GetStartOffset(i);
            const int64_t m = trails.GetPositionsPerTrail();
            // Point(i, 1) is the oldest vertex's successor. With a life of 1, a clock of 5 and
            // times 3.5, 3.9 and 4.2, the first vertex goes because 3.9 has expired; 3.9 then
            // stays because 4.2 has not.
            while (count >= 2 && clock > life + trails.Point(i, 1).time)
            {
                start = (start + 1) % m;
                --count;
                trails.SetRing(i, trails.GetHead(i), start, count);
            }
            // A lone vertex has no successor to wait for and goes by its own time, which leaves
            // the ring empty.
            if (count == 1 && clock > life + trails.Point(i, 0).time)
                trails.SetRing(i, trails.GetHead(i), (start + 1) % m, --count);
        }
        // The draw depends on the seed alone, so a particle is chosen or passed over the same way
        // at each step. A ratio of 0 is tested by itself because a draw of exactly 0 is not
        // greater than it. Expiry has already run, so trails still shrink after the ratio is
        // lowered.
        if (ratio == 0.0f || ParticleSeededRandom(ps.randomSeed[i] + kRatioRandomOffset) > ratio)
            continue;
        // A dead particle kept for its trail records nothing.
        if (ps.agePercent[i] >= 100.0f)
            continue;
        Vector3f p(ps.position[0][i], ps.position[1][i], ps.position[2][i]);
        if (toWorld)
            p = simulationToWorld.MultiplyPoint3(p);
        if (count > 0)
        {
            const ParticleTrailPoint& newest = trails.Point(i, count - 1);
            const Vector3f d(p.x - newest.x, p.y - newest.y, p.z - newest.z);
            // The strict test also skips a particle that has not moved when the minimum distance
            // is 0; the negated form skips NaN distances too.
            if (!(Dot(d, d) > minDistance2))
                continue;
        }
        // A full ring grows for every particle instead of losing its oldest vertex.
        if (count == trails.GetPositionsPerTrail())
            trails.Resize(trails.GetParticleCapacity(), 2 * trails.GetPositionsPerTrail());
        // Read again because Resize may just have changed the ring size; the head and start
        // offsets are fetched afterwards for the same reason.
        const int64_t m = trails.GetPositionsPerTrail();
        // Makes room first, then fills the new last slot: with m = 8, head 2 and three vertices,
        // the head moves to 3, the count becomes 4 and Point(i, 3) is written.
        trails.SetRing(i, (trails.GetHead(i) + 1) % m, trails.GetStartOffset(i), count + 1);
        trails.Point(i, count) = ParticleTrailPoint{p.x, p.y, p.z, clock};
    }
}
