// The primitive shapes' emitters: where on or in its shape each of four new
// particles starts, its first direction and its texture coordinates, before the
// shape matrix and the batch step's blends.
#include "Modules/ParticleSystem/Modules/ShapeModuleDetail.h"

#include "Modules/ParticleSystem/ParticleSystemRandom.h"

using namespace shape_detail;
using namespace particles;

namespace
{
// The sphere and the hemisphere differ in the height's range only.
template<bool kHemisphere>
void EmitSphereShape(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random)
{
    float r1[4], r2[4];
    // The draws are made in a fixed order before the loop, so a given seed repeats the same
    // places; adding, dropping or swapping one shifts whatever is read from the stream later.
    NextLaneFractions(random).Store(r1);
    NextLaneFractions(random).Store(r2);
    for (int i = 0; i < 4; ++i)
    {
        const float h = kHemisphere ? 0.5f * r1[i] + 0.5f : r1[i];
        // Equal steps of height cover equal areas of a sphere, so an evenly spread h spreads the
        // directions evenly. The hemisphere's h of 0.5..1 keeps z at or above 0; h = 0.75 gives z
        // = 0.5.
        const float z = 2.0f * h - 1.0f;
        const float w = SafeSqrt(1.0f - z * z);
        b.direction[i] = Vector3f(w * CosRad(theta[i]), w * SinRad(theta[i]), z);
        // The blend runs on the cube of the radius, so the shell fills evenly by volume. With
        // thickness 0.5, sphereK is 0.125: r2 = 0 gives the surface, r2 = 1 half the radius.
        const float g = FastCbrt(k.sphereK * r2[i] + (1.0f - r2[i]));
        b.position[i] = Scale(b.direction[i], k.radius * g);
        b.u[i] = theta[i] * kTurnsPerRadian;
        b.v[i] = h;
    }
}

// The cone's base; the volume moves each place along its direction by a share of
// the length, the cone folds the random direction into its own directions.
template<bool kVolume>
void EmitConeShape(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random)
{
    const float rdA = k.randomDirection;
    // r2 has two uses: the share of the length in a volume, the angle of the random direction in a
    // cone. Turning the random direction on adds two draws and so changes the stream's later
    // values.
    float r1[4], r2[4] = {0, 0, 0, 0}, r3[4] = {0, 0, 0, 0};
    NextLaneFractions(random).Store(r1);
    if (kVolume || rdA > 0.0f)
        NextLaneFractions(random).Store(r2);
    if (!kVolume && rdA > 0.0f)
        NextLaneFractions(random).Store(r3);
    for (int i = 0; i < 4; ++i)
    {
        // q is a squared radius, evenly spread between coneQ and 1, so its root fills the base
        // ring evenly by area: coneQ 0.25 keeps rho within 0.5..1.
        const float q = k.coneQ * r1[i] + (1.0f - r1[i]);
        const float rho = SafeSqrt(q);
        const float bx = rho * CosRad(theta[i]), by = rho * SinRad(theta[i]);
        float dx = bx, dy = by;
        if (!kVolume && rdA > 0.0f)
        {
            const float phi = r2[i];
            // A second point, in a nearly full unit disc, replaces the base point by the share
            // rdA; at rdA = 1 the direction no longer depends on the starting place.
            const float rho2 = SafeSqrt(0.001f * r3[i] + (1.0f - r3[i]));
            dx = bx + (rho2 * Cos2Pi(phi) - bx) * rdA;
            dy = by + (rho2 * Sin2Pi(phi) - by) * rdA;
        }
        b.direction[i] = Vector3f(k.sinAngle * dx, k.sinAngle * dy, k.cosAngle);
        b.position[i] = Vector3f(k.radius * bx, k.radius * by, 0.0f);
        b.u[i] = 0.5f + 0.5f * q * CosRad(theta[i]);
        b.v[i] = 0.5f + 0.5f * q * SinRad(theta[i]);
        if (kVolume)
        {
            // Inside the rim the direction can be shorter than 1; without normalizing, inner
            // particles would spread over less than the full length.
            const Vector3f unit = Normalized(b.direction[i], Vector3f(0, 0, 0));
            b.position[i] = Add(b.position[i], Scale(unit, k.length * r2[i]));
        }
    }
}

// Faces: one axis snapped to a face, the others free; edges: two axes snapped.
// The box thickness pulls each coordinate towards the nearer face.
template<bool kFaces>
void EmitBoxSurface(ShapeBatch& b, const ShapeEmitConstants& k, Rand4& random)
{
    float r[3][4], r5[3][4];
    uint32_t axis[4];
    for (int a = 0; a < 3; ++a)
        NextLaneFractions(random).Store(r[a]);
    NextLanes(random).Store(axis);
    for (int a = 0; a < 3; ++a)
        NextLaneFractions(random).Store(r5[a]);
    for (int i = 0; i < 4; ++i)
    {
        float cc[3] = {r[0][i], r[1][i], r[2][i]};
        const uint32_t kAxis = axis[i] % 3u;
        for (uint32_t a = 0; a < 3; ++a)
        {
            // Faces pin the drawn axis and leave two free; edges pin the other two and let the
            // place run along the drawn one.
            const bool snap = kFaces ? a == kAxis : a != kAxis;
            if (snap)
                cc[a] = cc[a] >= 0.5f ? 1.0f : 0.0f;
        }
        for (int a = 0; a < 3; ++a)
            cc[a] = cc[a] * (k.boxBlend[a] * r5[a][i] + (1.0f - r5[a][i]));
        b.position[i] = Vector3f(cc[0] - 0.5f, cc[1] - 0.5f, cc[2] - 0.5f);
        b.direction[i] = Vector3f(0, 0, 1);
        b.u[i] = cc[0];
        b.v[i] = cc[1];
    }
}
} // namespace

void EmitSphere(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random)
{
    EmitSphereShape<false>(b, k, theta, random);
}

void EmitHemisphere(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random)
{
    EmitSphereShape<true>(b, k, theta, random);
}

void EmitCone(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random)
{
    EmitConeShape<false>(b, k, theta, random);
}

void EmitConeVolume(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random)
{
    EmitConeShape<true>(b, k, theta, random);
}

void EmitCircle(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random)
{
    float r1[4];
    NextLaneFractions(random).Store(r1);
    for (int i = 0; i < 4; ++i)
    {
        // Thickness 0.5 gives circleK 0.25, so rho runs from 0.5 at r1 = 0 to 1, even by area. At
        // thickness 0 the particles sit on the rim, though r1 is still drawn.
        const float rho = SafeSqrt(k.circleK + (1.0f - k.circleK) * r1[i]);
        b.position[i] = Vector3f(k.radius * rho * CosRad(theta[i]), k.radius * rho * SinRad(theta[i]), 0.0f);
        b.direction[i] = Vector3f(CosRad(theta[i]), SinRad(theta[i]), 0.0f);
        b.u[i] = 0.5f + 0.5f * rho * CosRad(theta[i]);
        b.v[i] = 0.5f + 0.5f * rho * SinRad(theta[i]);
    }
}

void EmitLine(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4])
{
    for (int i = 0; i < 4; ++i)
    {
        // theta runs along the radius here, 0..R mapped to -R..R: with R = 3, theta 0.75 gives x =
        // -1.5 and u = 0.25. v stays as the batch holds it.
        b.position[i] = Vector3f(2.0f * theta[i] - k.radius, 0.0f, 0.0f);
        b.direction[i] = Vector3f(0.0f, 1.0f, 0.0f);
        b.u[i] = theta[i] / k.radius;
    }
}

void EmitDonut(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random)
{
    float r1[4], r2[4];
    NextLaneFractions(random).Store(r1);
    NextLaneFractions(random).Store(r2);
    for (int i = 0; i < 4; ++i)
    {
        // r1 turns round the tube, theta round the ring. With radius 2, donutRadius 0.5, theta 0
        // and r1 = 0.25, the place is (2, 0, 0.5 s) and the direction points along z.
        const float cp = Cos2Pi(r1[i]), sp = Sin2Pi(r1[i]);
        const float s = k.donutG + (1.0f - k.donutG) * r2[i];
        const float e = s * k.donutRadius;
        const float ct = CosRad(theta[i]), st = SinRad(theta[i]);
        b.direction[i] = Vector3f(ct * cp, st * cp, sp);
        b.position[i] = Vector3f((k.radius + e * cp) * ct, (k.radius + e * cp) * st, e * sp);
        b.u[i] = 0.5f + 0.5f * s * cp;
        b.v[i] = 0.5f + 0.5f * s * sp;
    }
}

void EmitRectangle(ShapeBatch& b, Rand4& random)
{
    float r1[4], r2[4];
    NextLaneFractions(random).Store(r1);
    NextLaneFractions(random).Store(r2);
    for (int i = 0; i < 4; ++i)
    {
        b.position[i] = Vector3f(r1[i] - 0.5f, r2[i] - 0.5f, 0.0f);
        b.direction[i] = Vector3f(0, 0, 1);
        b.u[i] = r1[i];
        b.v[i] = r2[i];
    }
}

void EmitBox(ShapeBatch& b, Rand4& random)
{
    float r1[4], r2[4], r3[4];
    NextLaneFractions(random).Store(r1);
    NextLaneFractions(random).Store(r2);
    NextLaneFractions(random).Store(r3);
    for (int i = 0; i < 4; ++i)
    {
        // Centred on the origin with sides of 1; the shape matrix gives the box its real size.
        b.position[i] = Vector3f(r1[i] - 0.5f, r2[i] - 0.5f, r3[i] - 0.5f);
        b.direction[i] = Vector3f(0, 0, 1);
        b.u[i] = r1[i];
        b.v[i] = r2[i];
    }
}

void EmitBoxFaces(ShapeBatch& b, const ShapeEmitConstants& k, Rand4& random)
{
    EmitBoxSurface<true>(b, k, random);
}

void EmitBoxEdges(ShapeBatch& b, const ShapeEmitConstants& k, Rand4& random)
{
    EmitBoxSurface<false>(b, k, random);
}
