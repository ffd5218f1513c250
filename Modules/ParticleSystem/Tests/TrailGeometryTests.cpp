// The trail strip: vertices reserved and written per trail (two a point and a
// repeat at each end), ribbons joined oldest first, the texture coordinate along
// a trail, the colour without the particle's own, and a writer that never passes
// the room reserved for it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleTrailGeometry.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"

namespace
{
class TrailGeometryTest : public ParticleSystemFixture
{
protected:
    ParticleSystem& MakeTrailing(int mode)
    {
        ParticleSystem& ps = Make("Trails");
        ParticleSystemModules& m = ps.GetModules();
        m.emission.enabled = false;
        m.trail.enabled = true;
        m.trail.mode = mode;
        m.trail.minVertexDistance = 0.0f;
        ps.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
        return ps;
    }
    static ParticleTrailJob JobOf(const ParticleSystem& ps)
    {
        ParticleTrailJob job;
        job.particles = &ps.GetParticles();
        job.modules = &ps.GetModules();
        job.viewTransform.SetIdentity();
        job.outputTransform.SetIdentity();
        job.systemTransform.SetIdentity();
        return job;
    }
    // The strip as written, with guard words after the reserved room.
    static std::vector<TrailVertex> Write(const ParticleTrailJob& job, uint32_t reserved, uint32_t& written)
    {
        std::vector<TrailVertex> out(reserved + 4);
        std::memset(out.data(), 0xAB, out.size() * sizeof(TrailVertex));
        written = GenerateTrailGeometry(job, out.data(), reserved);
        for (size_t k = reserved; k < out.size(); ++k)
            EXPECT_EQ(out[k].color, 0xABABABABu) << "written past the reserved room at " << k;
        out.resize(reserved);
        return out;
    }
};
} // namespace

TEST_F(TrailGeometryTest, AParticleWithThreePointsTakesTenVerticesAndTheirUsRunAlongTheTrail)
{
    ParticleSystem& ps = MakeTrailing(TrailModule::kModeParticles);
    ps.GetModules().trail.textureMode = 3;
    EmitOne(ps, Vector3f::zero, Vector3f(0, 1, 0), 10.0f, Vector3f(1, 1, 1), 5);
    for (int k = 0; k < 3; ++k)
        ps.Simulate(0, 0.25f);
    ASSERT_EQ(ps.GetParticles().trails.GetCount(0), 3);
    const uint32_t reserved = ComputeTrailVertexCount(ps.GetParticles(), ps.GetModules());
    EXPECT_EQ(reserved, 10u);
    uint32_t written = 0;
    const std::vector<TrailVertex> v = Write(JobOf(ps), reserved, written);
    EXPECT_EQ(written, 10u);
    // Repeat-per-segment: u is the point's index; the ends repeat their outer vertex.
    const float us[10] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 3};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(v[size_t(k)].u, us[k]) << k;
    EXPECT_EQ(v[0].x, v[1].x);
    EXPECT_EQ(v[8].x, v[9].x);
    // Width 1 across the vertical line, the head at the particle's position (0.75 up).
    EXPECT_NEAR(v[1].x - v[2].x, 1.0f, 1e-5f);
    EXPECT_NEAR(v[1].y, 0.75f, 1e-5f);
}

TEST_F(TrailGeometryTest, RibbonsJoinTheParticlesOldestFirst)
{
    struct Case
    {
        const char* what;
        int particles, ribbons;
        bool attach;
        uint32_t vertices;
    };
    const Case cases[] = {
        {"ten particles in two ribbons", 10, 2, false, 24},
        {"one particle attached to the origin", 1, 1, true, 6},
        {"three ribbons of four particles attached", 4, 3, true, 2 * 4 + 4 * 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakeTrailing(TrailModule::kModeRibbon);
        ps.GetModules().trail.ribbonCount = c.ribbons;
        ps.GetModules().trail.attachRibbonsToTransform = c.attach;
        for (int i = 0; i < c.particles; ++i)
            EmitOne(ps, Vector3f(float(i), 1, 0), Vector3f::zero, 10.0f - float(i), Vector3f(1, 1, 1), uint32_t(i));
        const uint32_t reserved = ComputeTrailVertexCount(ps.GetParticles(), ps.GetModules());
        EXPECT_EQ(reserved, c.vertices);
        uint32_t written = 0;
        Write(JobOf(ps), reserved, written);
        EXPECT_EQ(written, c.vertices);
    }
}

TEST_F(TrailGeometryTest, WithoutTheParticlesColourTheTrailTakesItsOwnGradientsOnWhite)
{
    ParticleSystem& ps = MakeTrailing(TrailModule::kModeParticles);
    TrailModule& trail = ps.GetModules().trail;
    trail.inheritParticleColor = false;
    trail.colorOverLifetime.minColor = trail.colorOverLifetime.maxColor = ColorRGBAf(1, 0.5f, 0, 1);
    trail.colorOverTrail.minColor = trail.colorOverTrail.maxColor = ColorRGBAf(0.5f, 1, 1, 1);
    EmitOne(ps, Vector3f::zero, Vector3f(1, 0, 0), 10.0f, Vector3f(1, 1, 1), 5);
    ps.GetParticles().color[0] = 0xFF0000FFu;
    ps.Simulate(0, 0.25f);
    uint32_t written = 0;
    const std::vector<TrailVertex> v = Write(JobOf(ps), ComputeTrailVertexCount(ps.GetParticles(), ps.GetModules()), written);
    ASSERT_EQ(written, 6u);
    // White through (c (g + 1)) >> 8, then (g (c + 1)) >> 8.
    const ColorRGBA32 c(v[0].color);
    EXPECT_EQ(c.r, (128u * 256u) >> 8);
    EXPECT_EQ(c.g, (255u * 129u) >> 8);
    EXPECT_EQ(c.b, 0u);
}

// Split ribbons are cut where the group changes; with attached ribbons each piece
// also reaches the origin, and the room reserved holds every piece.
TEST_F(TrailGeometryTest, SplitAndAttachedRibbonsFitTheRoomReservedForThem)
{
    ParticleSystem& ps = MakeTrailing(TrailModule::kModeRibbon);
    TrailModule& trail = ps.GetModules().trail;
    trail.ribbonCount = 1;
    trail.splitSubEmitterRibbons = true;
    trail.attachRibbonsToTransform = true;
    for (int i = 0; i < 6; ++i)
        EmitOne(ps, Vector3f(float(i), 0, 0), Vector3f::zero, 10.0f - float(i), Vector3f(1, 1, 1), uint32_t(i));
    ps.GetParticles().SwitchOnChannel(kParticleChannelTrailWord);
    // Six groups of one: six pieces of two points (the particle and the origin).
    for (uint32_t i = 0; i < 6; ++i)
        ps.GetParticles().trailWord[i] = i;
    const uint32_t reserved = ComputeTrailVertexCount(ps.GetParticles(), ps.GetModules());
    EXPECT_GE(reserved, 6u * 6u);
    uint32_t written = 0;
    Write(JobOf(ps), reserved, written);
    EXPECT_EQ(written, 6u * 6u);
}

TEST_F(TrailGeometryTest, TheWriterNeverPassesTheRoomReservedForIt)
{
    for (uint32_t room : {0u, 5u, 11u, 23u})
    {
        SCOPED_TRACE(room);
        ParticleSystem& ps = MakeTrailing(TrailModule::kModeRibbon);
        ps.GetModules().trail.ribbonCount = 2;
        ps.GetModules().trail.attachRibbonsToTransform = true;
        for (int i = 0; i < 10; ++i)
            EmitOne(ps, Vector3f(float(i), 0, 0), Vector3f::zero, 10.0f, Vector3f(1, 1, 1), uint32_t(i));
        uint32_t written = 0;
        Write(JobOf(ps), room, written);
        EXPECT_LE(written, room);
    }
}

// The particles two parents leave at their deaths carry each parent's seed, so a
// split ribbon of them is cut in two pieces: 2n + 2 vertices a piece.
TEST_F(TrailGeometryTest, SubEmittedParticlesSplitTheirRibbonByParent)
{
    ParticleSystem& parent = Make("Parents");
    parent.GetModules().emission.enabled = false;
    ParticleSystem& child = MakeTrailing(TrailModule::kModeRibbon);
    child.GetModules().emission.enabled = true;
    child.GetModules().emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 0.0f);
    child.GetModules().emission.data.burstCount = 1;
    child.GetModules().emission.data.bursts[0].time = 0.0f;
    child.GetModules().emission.data.bursts[0].countCurve.Reset(kMinMaxCurveConstant, 3.0f);
    child.GetModules().trail.splitSubEmitterRibbons = true;
    parent.GetModules().sub.enabled = true;
    SubEmitterData entry;
    entry.emitter = &child;
    entry.type = kSubEmitterDeath;
    parent.GetModules().sub.subEmitters.push_back(entry);
    EmitOne(parent, Vector3f(-2, 0, 0), Vector3f::zero, 0.01f, Vector3f(1, 1, 1), 11);
    EmitOne(parent, Vector3f(2, 0, 0), Vector3f::zero, 0.01f, Vector3f(1, 1, 1), 12);
    parent.Simulate(0, 0.02f);
    ASSERT_EQ(child.GetParticleCount(), 6u);
    const ParticleSystemParticles& ps = child.GetParticles();
    ASSERT_TRUE(ps.Has(kParticleChannelTrailWord));
    for (size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(ps.trailWord[i] == 11u || ps.trailWord[i] == 12u) << i;
    const uint32_t reserved = ComputeTrailVertexCount(ps, child.GetModules());
    uint32_t written = 0;
    Write(JobOf(child), reserved, written);
    EXPECT_EQ(written, 2u * 6u + 2u * 2u);
}
