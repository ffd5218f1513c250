#include "Modules/ParticleSystem/ParticleMeshGeometry.h"

#include <cmath>

#include "Modules/ParticleSystem/ParticleBillboardGeometry.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"

namespace
{
Vector3f Direction(const Vector3f& a, const Vector3f& fallback)
{
    const float sq = SqrMagnitude(a);
    return sq > 1e-30f ? a * (1.0f / std::sqrt(sq)) : fallback;
}

Matrix3x3f Columns(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    Matrix3x3f m;
    m.SetColumn(0, a);
    m.SetColumn(1, b);
    m.SetColumn(2, c);
    return m;
}

// The first three outputs of the xorshift generator seeded with s.
void FlipDraws(uint32_t s, float u[3])
{
    uint32_t x = s, y = 1812433253u * x + 1u, z = 1812433253u * y + 1u, w = 1812433253u * z + 1u;
    for (int k = 0; k < 3; ++k)
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        u[k] = float(w & 0x7FFFFFu) * 1.1920930e-7f;
    }
}
} // namespace

MeshTransformSetup PrepareMeshTransformSetup(const ParticleGeometryFrame& frame, const ParticleRenderSettings& settings,
    bool alignToDirection)
{
    MeshTransformSetup setup;
    const Vector3f& lo = settings.meshBoundsMin;
    const Vector3f& hi = settings.meshBoundsMax;
    const Vector3f& p = settings.m_Pivot;
    setup.pivotOffset = Vector3f(p.x * (hi.x - lo.x), p.y * (hi.y - lo.y), -p.z * (hi.z - lo.z));
    setup.flip = settings.m_Flip;
    setup.negateAngles = alignToDirection;
    setup.scale = frame.systemScale;
    const bool shadowPass = (frame.flags & kGeometryShadowCasterPass) != 0;
    int32_t alignment = settings.m_RenderAlignment;
    if (alignment == kParticleRenderSpaceFacing && shadowPass)
        alignment = kParticleRenderSpaceView;
    switch (alignment)
    {
    case kParticleRenderSpaceWorld:
        setup.basis = Matrix3x3f();
        break;
    case kParticleRenderSpaceLocal:
        if (frame.flags & kGeometryLocalAxesFromMatrix)
        {
            setup.basis = Matrix3x3f(frame.localToWorld);
            setup.scale = Vector3f(1, 1, 1);
        }
        else
            QuaternionToMatrix(frame.systemRotation, setup.basis);
        break;
    case kParticleRenderSpaceFacing:
        setup.basisKind = MeshTransformSetup::kFacing;
        break;
    case kParticleRenderSpaceVelocity:
        setup.basisKind = MeshTransformSetup::kVelocity;
        break;
    default:
        // The third axis points away from the camera.
        setup.basis = Columns(frame.cameraRight, frame.cameraUp, frame.cameraForward * -1.0f);
        break;
    }
    const bool rollable = alignment == kParticleRenderSpaceFacing || (alignment != kParticleRenderSpaceWorld &&
                          alignment != kParticleRenderSpaceLocal && alignment != kParticleRenderSpaceVelocity);
    if (rollable && !settings.m_AllowRoll)
        setup.roll = ComputeCameraRollAngle(frame.cameraRotation);
    return setup;
}

void ComputeMeshParticleTransform(const MeshTransformSetup& setup, const ParticleGeometryFrame& frame,
    const ParticleSystemParticles& ps, size_t i, MeshParticleTransform& out)
{
    float u[3];
    FlipDraws(ps.randomSeed[i] + kMeshFlipSeedOffset, u);
    const ParticleFloatArray* sizes = ps.Has(kParticleChannelSize) ? ps.size : ps.startSize;
    const bool size3D = ps.Has(kParticleChannel3DSize);
    Vector3f scale(sizes[0][i], size3D ? sizes[1][i] : sizes[0][i], size3D ? sizes[2][i] : sizes[0][i]);
    for (int a = 0; a < 3; ++a)
        if (setup.flip[a] > u[a])
            scale[a] = -scale[a];
    if (ps.agePercent[i] >= 100.0f)
        scale = Vector3f(0, 0, 0);
    const Vector3f position(ps.position[0][i], ps.position[1][i], ps.position[2][i]);
    const Vector3f world = frame.localToWorld.MultiplyPoint3(position);

    Quaternionf q;
    if (ps.Has(kParticleChannel3DRotation))
    {
        // About Z first, then X, then Y.
        float ax = ps.rotation[0][i], ay = ps.rotation[1][i], az = ps.rotation[2][i] - setup.roll;
        if (setup.negateAngles)
            ax = -ax, ay = -ay, az = -az;
        const float cx = std::cos(ax * 0.5f), sx = std::sin(ax * 0.5f);
        const float cy = std::cos(ay * 0.5f), sy = std::sin(ay * 0.5f);
        const float cz = std::cos(az * 0.5f), sz = std::sin(az * 0.5f);
        q = Quaternionf(sx * cy * cz + cx * sy * sz, cx * sy * cz - sx * cy * sz, cx * cy * sz - sx * sy * cz,
            cx * cy * cz + sx * sy * sz);
    }
    else
    {
        Vector3f axis(0, 1, 0);
        if (ps.Has(kParticleChannelAxisOfRotation))
            axis = Direction(Vector3f(ps.axisOfRotation[0][i], ps.axisOfRotation[1][i], ps.axisOfRotation[2][i]),
                Vector3f(0, 1, 0));
        const float t = ps.rotation[2][i];
        const Quaternionf q1(axis.x * std::sin(t * 0.5f), axis.y * std::sin(t * 0.5f), axis.z * std::sin(t * 0.5f),
            std::cos(t * 0.5f));
        const Quaternionf q2(0.0f, 0.0f, std::sin(-setup.roll * 0.5f), std::cos(-setup.roll * 0.5f));
        q = q1 * q2;
    }
    const Vector3f r0(1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y + q.w * q.z), 2 * (q.x * q.z - q.w * q.y));
    const Vector3f r1(2 * (q.x * q.y - q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z + q.w * q.x));
    const Vector3f r2(2 * (q.x * q.z + q.w * q.y), 2 * (q.y * q.z - q.w * q.x), 1 - 2 * (q.x * q.x + q.y * q.y));

    Matrix3x3f basis = setup.basis;
    if (setup.basisKind == MeshTransformSetup::kFacing)
    {
        const Vector3f d = Direction(world - frame.cameraPosition, Vector3f(0, 0, 1));
        const Vector3f e = Direction(Cross(frame.cameraUp, d), Vector3f(1, 0, 0));
        basis = Columns(e, Cross(d, e), d);
    }
    else if (setup.basisKind == MeshTransformSetup::kVelocity)
    {
        const Vector3f v(ps.velocity[0][i] + ps.animatedVelocity[0][i], ps.velocity[1][i] + ps.animatedVelocity[1][i],
            ps.velocity[2][i] + ps.animatedVelocity[2][i]);
        const Vector3f d = Direction(frame.localToWorld.MultiplyVector3(v), Vector3f(0, 0, 1));
        const Vector3f e = Direction(Cross(Vector3f(0, 1, 0), d), Vector3f(1, 0, 0));
        basis = Columns(e, Cross(d, e), d);
    }
    const Vector3f& s = setup.scale;
    auto scaled = [&s](const Vector3f& c, float k) { return Vector3f(c.x * s.x * k, c.y * s.y * k, c.z * s.z * k); };
    out.nx = basis.MultiplyVector3(r0);
    out.ny = basis.MultiplyVector3(r1);
    out.nz = basis.MultiplyVector3(r2);
    out.x = basis.MultiplyVector3(scaled(r0, scale.x));
    out.y = basis.MultiplyVector3(scaled(r1, scale.y));
    out.z = basis.MultiplyVector3(scaled(r2, scale.z));
    const Vector3f& p = setup.pivotOffset;
    out.t = world + out.x * p.x + out.y * p.y + out.z * p.z;
}
