// The matrix of a mesh particle: mirroring, size and its collapse at the end of
// life, the pivot in the meshes' bounds, rotation by three angles or about the
// axis of rotation, and the bases of the view, world, local and velocity
// alignments.
#include <gtest/gtest.h>

#include <cmath>

#include "Modules/ParticleSystem/ParticleMeshGeometry.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"

namespace
{
constexpr float kDegree = 0.017453292f;

void ExpectVector(const Vector3f& got, const Vector3f& want, const char* what)
{
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(got[a], want[a], 1e-4f) << what << " axis " << a;
}
} // namespace

TEST(MeshParticleGeometry, TheParticleMatrixFollowsSizeFlipPivotRotationAndAlignment)
{
    struct Case
    {
        const char* what;
        int32_t alignment;
        Vector3f flip, pivot;
        float age, rotationZ;
        bool rotation3D, axisChannel;
        Vector3f rotation3;
        Vector3f x, y, z, t, nx;
    };
    // A particle of size 1.5 at (1, 2, 3); the meshes' bounds span -1..1 on every axis.
    const Vector3f none(0, 0, 0), w(1, 2, 3);
    const Case cases[] = {
        {"world, still", kParticleRenderSpaceWorld, none, none, 10, 0, false, false, none, {1.5f, 0, 0}, {0, 1.5f, 0},
            {0, 0, 1.5f}, w, {1, 0, 0}},
        {"mirrored along x", kParticleRenderSpaceWorld, {1, 0, 0}, none, 10, 0, false, false, none, {-1.5f, 0, 0},
            {0, 1.5f, 0}, {0, 0, 1.5f}, w, {1, 0, 0}},
        {"at the end of life all at its position", kParticleRenderSpaceWorld, none, {0.5f, 0, 0}, 100, 0, false, false,
            none, none, none, none, w, {1, 0, 0}},
        {"pivot (0, 0, 1) moves it back along Z", kParticleRenderSpaceWorld, none, {0, 0, 1}, 10, 0, false, false, none,
            {1.5f, 0, 0}, {0, 1.5f, 0}, {0, 0, 1.5f}, {1, 2, 0}, {1, 0, 0}},
        {"a zero axis of rotation turns about y", kParticleRenderSpaceWorld, none, none, 10, 90 * kDegree, false, true,
            none, {0, 0, -1.5f}, {0, 1.5f, 0}, {1.5f, 0, 0}, w, {0, 0, -1}},
        {"three angles: z by 90 degrees", kParticleRenderSpaceWorld, none, none, 10, 0, true, false, {0, 0, 90 * kDegree},
            {0, 1.5f, 0}, {-1.5f, 0, 0}, {0, 0, 1.5f}, w, {0, 1, 0}},
        {"view: the third axis away from the camera", kParticleRenderSpaceView, none, none, 10, 0, false, false, none,
            {1.5f, 0, 0}, {0, 1.5f, 0}, {0, 0, -1.5f}, w, {1, 0, 0}},
        {"velocity at rest: the identity", kParticleRenderSpaceVelocity, none, none, 10, 0, false, false, none,
            {1.5f, 0, 0}, {0, 1.5f, 0}, {0, 0, 1.5f}, w, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystemParticles ps;
        if (c.rotation3D)
            ps.SwitchOnChannel(kParticleChannel3DRotation);
        if (c.axisChannel)
            ps.SwitchOnChannel(kParticleChannelAxisOfRotation);
        ps.Resize(1);
        for (int a = 0; a < 3; ++a)
        {
            ps.position[a][0] = w[a];
            ps.velocity[a][0] = ps.animatedVelocity[a][0] = 0.0f;
            if (c.axisChannel)
                ps.axisOfRotation[a][0] = 0.0f;
            if (c.rotation3D)
                ps.rotation[a][0] = c.rotation3[a];
        }
        if (!c.rotation3D)
            ps.rotation[2][0] = c.rotationZ;
        ps.startSize[0][0] = 1.5f;
        ps.agePercent[0] = c.age;
        ps.randomSeed[0] = 7;
        ParticleGeometryFrame frame;
        ParticleRenderSettings settings;
        settings.m_RenderAlignment = c.alignment;
        settings.m_Flip = c.flip;
        settings.m_Pivot = c.pivot;
        settings.meshBoundsMin = Vector3f(-1, -1, -1);
        settings.meshBoundsMax = Vector3f(1, 1, 1);
        const MeshTransformSetup setup = PrepareMeshTransformSetup(frame, settings, false);
        MeshParticleTransform m;
        ComputeMeshParticleTransform(setup, frame, ps, 0, m);
        ExpectVector(m.x, c.x, "x");
        ExpectVector(m.y, c.y, "y");
        ExpectVector(m.z, c.z, "z");
        ExpectVector(m.t, c.t, "translation");
        ExpectVector(m.nx, c.nx, "normal basis x");
    }
}

TEST(MeshParticleGeometry, LocalAxesCarryTheMatrixScaleAndMovingParticlesFaceTheirVelocity)
{
    ParticleSystemParticles ps;
    ps.Resize(1);
    for (int a = 0; a < 3; ++a)
        ps.position[a][0] = ps.animatedVelocity[a][0] = 0.0f;
    ps.velocity[0][0] = 2.0f;
    ps.velocity[1][0] = ps.velocity[2][0] = 0.0f;
    ps.rotation[2][0] = 0.0f;
    ps.startSize[0][0] = 1.0f;
    ps.agePercent[0] = 0.0f;
    ps.randomSeed[0] = 1;
    ParticleGeometryFrame frame;
    frame.localToWorld.SetIdentity();
    frame.localToWorld.Get(0, 0) = 2.0f;
    frame.systemScale = Vector3f(3, 3, 3);
    frame.flags |= kGeometryLocalAxesFromMatrix;
    ParticleRenderSettings settings;
    settings.m_RenderAlignment = kParticleRenderSpaceLocal;
    MeshParticleTransform m;
    ComputeMeshParticleTransform(PrepareMeshTransformSetup(frame, settings, false), frame, ps, 0, m);
    ExpectVector(m.x, {2, 0, 0}, "the matrix's own scale, not the system scale again");
    ExpectVector(m.y, {0, 1, 0}, "y");
    // Moving along +x: the mesh's Z axis points along the velocity.
    settings.m_RenderAlignment = kParticleRenderSpaceVelocity;
    frame.localToWorld.SetIdentity();
    frame.systemScale = Vector3f(1, 1, 1);
    ComputeMeshParticleTransform(PrepareMeshTransformSetup(frame, settings, false), frame, ps, 0, m);
    ExpectVector(m.z, {1, 0, 0}, "z along the velocity");
    ExpectVector(m.x, {0, 0, -1}, "x across it");
}
