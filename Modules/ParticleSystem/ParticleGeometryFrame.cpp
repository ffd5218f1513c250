/*
 * Fills in the frame values that depend on the render mode and the normal setting, reading the
 * camera fields and overwriting the velocity, plane axes, base normal and bend.
 */
#include "Modules/ParticleSystem/ParticleGeometryFrame.h"

#include <cmath>

#include "Modules/ParticleSystem/ParticleSystemRendererSettings.h"
#include "Modules/ParticleSystem/ParticleVectorMath.h"
#include "Runtime/Math/Matrix3x3.h"

void CompleteGeometryFrame(ParticleGeometryFrame& frame, const ParticleRenderSettings& settings)
{
    const Matrix3x3f view(frame.viewMatrix);
    // Rotated in place, so a second call on the same frame would turn the velocity twice.
    frame.cameraVelocity = view.MultiplyVector3(frame.cameraVelocity);

    const uint16_t mode = settings.m_RenderMode;
    const bool planar = mode == kParticleRenderHorizontalBillboard || mode == kParticleRenderVerticalBillboard;
    Vector3f u(-1, 0, 0), v(0, 0, 1);
    if (mode == kParticleRenderVerticalBillboard)
    {
        v = Vector3f(0, 1, 0);
        const Vector3f across = Cross(Vector3f(0, 1, 0), frame.viewMatrix.GetAxisZ());
        const float sq = SqrMagnitude(across);
        // Parallel vectors cross to zero; U, and through it the base normal, then stays zero
        // instead of dividing by zero.
        u = sq > kTinySquaredLength ? across * (1.0f / std::sqrt(sq)) : Vector3f(0, 0, 0);
    }
    frame.planeAxisU = view.MultiplyVector3(u);
    frame.planeAxisV = view.MultiplyVector3(v);

    // 1: flat normals along the base normal; 0: normals leaning out to the corners.
    const float a = settings.m_NormalDirection * 90.0f * 0.017453292f;
    frame.normalBend = std::cos(a) * (mode == kParticleRenderBillboard ? 0.70710677f : 1.0f);
    if (!planar)
    {
        frame.baseNormal = frame.cameraForward * std::sin(a);
        return;
    }
    // The quads' plane in world space: its axes go out through the camera's frame.
    const Vector3f planeNormal = Cross(u, v);
    const float sq = SqrMagnitude(planeNormal);
    // For horizontal quads (-1, 0, 0) x (0, 0, 1) gives (0, 1, 0), scaled by sin(a).
    frame.baseNormal = sq > kTinySquaredLength ? planeNormal * (std::sin(a) / std::sqrt(sq)) : Vector3f(0, 0, 0);
}
