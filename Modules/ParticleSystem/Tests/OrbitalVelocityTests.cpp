// The orbital velocity kernels against a scalar reference in double precision
// (every form of the three quantities, world-space transforms, speed modifiers),
// the closed cases (a pure orbit about z, a pure radial push, the centre, a zero
// step), the forms chosen for a triple and the random values that stay with a
// particle.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "Modules/ParticleSystem/ParticleOrbitalVelocity.h"
#include "Modules/ParticleSystem/ParticleSystemCurves.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
// Both slopes facing the segment equal b - a over a length of 1, which makes the cubic a straight
// line: Ramp(-2, 1) gives -0.5 halfway. The expected values are then easy to follow by hand.
AnimationCurve Ramp(float a, float b)
{
    AnimationCurve c;
    Keyframe k0(0.0f, a), k1(1.0f, b);
    k0.outSlope = k1.inSlope = b - a;
    c.AddKey(k0);
    c.AddKey(k1);
    return c;
}

// A value of the form, different for each axis (k) so that a swapped axis shows.
MinMaxCurve CurveOfForm(CurveEvalKind form, float k)
{
    // The script value holds pointers to the two local ramps, so it has to be handed over before
    // this function returns. For k = 2 the two constants are -2 and 3, and the upper ramp runs
    // from 0.5 to 4 before the multiplier of 1.5.
    MinMaxCurve c;
    MinMaxCurveScriptValue v;
    const AnimationCurve lo = Ramp(-k, 0.5f * k), hi = Ramp(0.25f * k, 2.0f * k);
    switch (form)
    {
    case kConstant: v.mode = kMinMaxCurveConstant; v.constantMax = k; break;
    case kTwoConstants: v.mode = kMinMaxCurveTwoConstants; v.constantMin = -k; v.constantMax = 1.5f * k; break;
    case kPolyCurve:
    case kGenericCurves: v.mode = kMinMaxCurveCurve; v.curveMultiplier = 1.5f; v.curveMax = &hi; break;
    case kPolyTwoCurves: v.mode = kMinMaxCurveTwoCurves; v.curveMultiplier = 1.5f; v.curveMin = &lo; v.curveMax = &hi; break;
    }
    c.SetFromScript(v);
    // The general form uses the same curve as the polynomial one and differs in this flag alone,
    // which makes the selection pass over the polynomial evaluation.
    if (form == kGenericCurves)
        c.SetPolynomialValid(false);
    return c;
}

struct Curves
{
    MinMaxCurve orbital[3], offset[3], radial;
    const MinMaxCurve* Orbital(int a) const { return &orbital[a]; }
};

// Recomputes a particle's random place between the bounds with scalar code. Seed plus offset
// starts a four-word xorshift state, output + 1 rounds run, and the low 23 bits are scaled to the
// range 0 to 1. Nothing is stored between calls, so equal arguments give the same place at any
// age.
float Fraction(uint32_t seed, uint32_t offset, int output)
{
    uint32_t x = seed + offset, y = x * 1812433253u + 1u, z = y * 1812433253u + 1u, w = z * 1812433253u + 1u;
    for (int i = 0; i <= output; ++i)
    {
        const uint32_t s = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ s ^ (s >> 8);
    }
    return float(w & 0x7FFFFFu) * 1.1920930e-7f;
}

// The added velocity of particle i as the steps read, in double precision.
void Reference(const Curves& c, const ParticleSystemParticles& ps, size_t i, const Matrix3x3f& D, const Matrix4x4f& P,
    float h, double out[3])
{
    const float t = ps.agePercent[i] * 0.01f;
    const uint32_t seed = ps.randomSeed[i];
    double w[3], center[3];
    for (int a = 0; a < 3; ++a)
    {
        // The three axes take outputs 0, 1 and 2 of one stream, while orbital, offset and radial
        // start from different offsets, so their draws are separate.
        w[a] = c.orbital[a].Evaluate(t, Fraction(seed, kOrbitalRandomOffset, a));
        center[a] = c.offset[a].Evaluate(t, Fraction(seed, kOrbitalOffsetRandomOffset, a));
    }
    const double rho = c.radial.Evaluate(t, Fraction(seed, kRadialRandomOffset, 0));
    const bool speed = ps.Has(kParticleChannelSpeedModifier);
    const double m = speed ? ps.speedModifier[i] : 1.0;
    // The speed modifier stretches the time step: it scales both the angle turned and the radial
    // push, and the division at the end takes it out again. Without the channel m is 1 and drops
    // out.
    const double hp = h * m;
    const double sx = std::sin(hp * w[0]), cx = std::cos(hp * w[0]), sy = std::sin(hp * w[1]), cy = std::cos(hp * w[1]),
                 sz = std::sin(hp * w[2]), cz = std::cos(hp * w[2]);
    // The position in the local frame, measured from the orbit centre. The offset is subtracted
    // after the transform, so it is a local quantity and is not turned or scaled by P.
    double q[3];
    for (int r = 0; r < 3; ++r)
        q[r] = P.Get(r, 0) * double(ps.position[0][i]) + P.Get(r, 1) * double(ps.position[1][i]) +
               P.Get(r, 2) * double(ps.position[2][i]) + P.Get(r, 3) - center[r];
    // The product of three rotations, about z first, then x, then y. With just a z rate the sines
    // of the other two vanish and it reduces to a plain turn in the xy plane.
    double v[3] = {(cy * cz + sx * sy * sz) * q[0] + (sx * sy * cz - cy * sz) * q[1] + cx * sy * q[2],
        cx * sz * q[0] + cx * cz * q[1] - sx * q[2], (sx * cy * sz - sy * cz) * q[0] + (sy * sz + sx * cy * cz) * q[1] + cx * cy * q[2]};
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The push goes along the position after the turn, divided by its length. At the centre there
    // is no direction, and skipping the push avoids dividing by zero.
    if (n * n > 1e-30)
        for (double& a : v)
            a += hp * rho * a / n;
    // A step too short to divide by gives 0, so the particle gains no velocity instead of an
    // infinite one.
    const double inv = h > 1e-6f ? 1.0 / h : 0.0;
    for (int r = 0; r < 3; ++r)
    {
        // Just the displacement goes back through D, which is why D needs no translation. A
        // modifier of about 0 gives 0 here, since there is neither a displacement nor a divisor.
        const double d = D.Get(r, 0) * (v[0] - q[0]) + D.Get(r, 1) * (v[1] - q[1]) + D.Get(r, 2) * (v[2] - q[2]);
        out[r] = speed ? (std::fabs(m) > 1e-9 ? d / m * inv : 0.0) : d * inv;
    }
}

// n particles spread over a box, of varied ages and seeds, animated velocity 0.
void Fill(ParticleSystemParticles& ps, size_t n, bool speedModifier)
{
    ps.Resize(n);
    if (speedModifier)
        ps.SwitchOnChannel(kParticleChannelSpeedModifier);
    // Filled up to a whole block of four, because the kernel writes whole blocks and the lanes
    // past n need defined inputs.
    for (size_t i = 0; i < ParticleSystemParticles::RoundUp4(n); ++i)
    {
        for (int a = 0; a < 3; ++a)
        {
            ps.position[a][i] = float((i * 7 + size_t(a) * 3) % 11) * 0.4f - 2.0f;
            ps.animatedVelocity[a][i] = 0.0f;
        }
        ps.agePercent[i] = float((i * 37) % 101);
        ps.randomSeed[i] = uint32_t(i * 2654435761u + 12345u);
        // Every fifth particle, starting with 0, has modifier 0 and takes the branch that must not
        // divide by it; the others have 0.25, 0.75 or 1.25.
        if (speedModifier)
            ps.speedModifier[i] = i % 5 == 0 ? 0.0f : 0.25f + 0.5f * float(i % 3);
    }
    // A dying particle: t just above 1 still takes a one-segment curve's first segment.
    if (n > 3)
        ps.agePercent[3] = 100.00001f;
}

void Orbit(const Curves& c, ParticleSystemParticles& ps, size_t first, size_t end, const Matrix3x3f& D, const Matrix4x4f& P, float h)
{
    const float steps[4] = {h, h, h, h};
    EvaluateOrbitalVelocity(c.orbital[0], c.orbital[1], c.orbital[2], c.offset[0], c.offset[1], c.offset[2], c.radial, ps,
        first, end, D, P, steps);
}

// Indexed by CurveEvalKind, so the names must keep the order of that enumeration.
const char* const kFormNames[] = {"constant", "two constants", "polynomial", "polynomial two curves", "general"};
} // namespace

TEST(OrbitalVelocity, EveryFormOfTheThreeQuantitiesMatchesTheScalarReference)
{
    // World space: positions into a turned, scaled and moved local frame, displacements back.
    Matrix4x4f P;
    P.SetIdentity();
    Matrix3x3f D;
    // A turn of 30 degrees about z. D is that turn times 2; P uses its transpose times 0.5, so the
    // two undo each other apart from the translation that P alone carries.
    const float c30 = 0.8660254f, s30 = 0.5f;
    const float rotation[3][3] = {{c30, -s30, 0}, {s30, c30, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
        {
            P.Get(r, k) = rotation[k][r] * 0.5f; // the inverse of (rotation times 2)
            D.Get(r, k) = rotation[r][k] * 2.0f;
        }
    P.Get(0, 3) = 0.3f;
    P.Get(1, 3) = -0.7f;
    const float h = 1.0f / 30.0f;
    for (const bool speedModifier : {false, true})
        for (int o = 0; o < 5; ++o)
            for (int f = 0; f < 5; ++f)
                for (int r = 0; r < 5; ++r)
                {
                    SCOPED_TRACE(testing::Message() << "orbital " << kFormNames[o] << ", offset " << kFormNames[f] << ", radial "
                                                    << kFormNames[r] << (speedModifier ? ", speed modifiers" : ""));
                    Curves c;
                    for (int a = 0; a < 3; ++a)
                    {
                        // The axes get rates 2, 3 and 4 and offsets 0.2, 0.4 and 0.6 as their k,
                        // so mixing up two axes changes the result.
                        c.orbital[a] = CurveOfForm(CurveEvalKind(o), 2.0f + float(a));
                        c.offset[a] = CurveOfForm(CurveEvalKind(f), 0.2f * float(a + 1));
                    }
                    c.radial = CurveOfForm(CurveEvalKind(r), 0.6f);
                    const MinMaxCurve* orbital[3] = {&c.orbital[0], &c.orbital[1], &c.orbital[2]};
                    const MinMaxCurve* offset[3] = {&c.offset[0], &c.offset[1], &c.offset[2]};
                    const OrbitalForms forms = SelectOrbitalForms(orbital, offset, c.radial);
                    // Checked before the velocities: if the selection fell back to another form,
                    // the numbers could still agree and the intended kernel would go untested.
                    ASSERT_EQ(forms.orbital, o);
                    ASSERT_EQ(forms.offset, f);
                    ASSERT_EQ(forms.radial, r);
                    ParticleSystemParticles ps;
                    // New particles for every combination, because the kernel adds to the velocity
                    // already there. Ten of them make two full blocks and one partly used.
                    Fill(ps, 10, speedModifier);
                    Orbit(c, ps, 0, 10, D, P, h);
                    for (size_t i = 0; i < 10; ++i)
                    {
                        double want[3];
                        Reference(c, ps, i, D, P, h, want);
                        for (int a = 0; a < 3; ++a)
                            ASSERT_NEAR(ps.animatedVelocity[a][i], want[a], 2e-4 * (1.0 + std::fabs(want[a])))
                                << "particle " << i << " axis " << a;
                    }
                }
}

TEST(OrbitalVelocity, ClosedCases)
{
    Matrix4x4f P;
    P.SetIdentity();
    // Used as the identity: the wanted velocities below are in the same frame as the positions.
    const Matrix3x3f D;
    struct Case
    {
        const char* what;
        float wz, radial, h;
        Vector3f position;
        Vector3f want; // the added velocity
    };
    const float h = 0.1f, w = 3.0f;
    const Vector3f p(2.0f, 1.0f, 0.5f);
    const float c = std::cos(h * w), s = std::sin(h * w);
    // The velocity is the chord of the arc divided by the step, not the tangent. An angle of 0.3
    // moves (2, 1) by about (-0.385, 0.546), which gives (-3.85, 5.46), while the tangent would be
    // (-3, 6).
    const Vector3f orbit((c * p.x - s * p.y - p.x) / h, (s * p.x + c * p.y - p.y) / h, 0.0f);
    const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    const Case cases[] = {
        {"an orbit about z: (Rz(h w) p - p) / h", w, 0.0f, h, p, orbit},
        {"a radial push: rho along the unit vector from the centre", 0.0f, 1.5f, h, p, p * (1.5f / len)},
        {"nothing to do: no speed, no push", 0.0f, 0.0f, h, p, {0, 0, 0}},
        {"a step of 0 adds nothing", w, 1.5f, 0.0f, p, {0, 0, 0}},
        {"a particle at the centre stays", w, 1.5f, h, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        Curves curves;
        // All seven curves are set to 0 first, so what a row does not name contributes nothing;
        // the z rate and the push follow from the row.
        for (MinMaxCurve* m : {&curves.orbital[0], &curves.orbital[1], &curves.orbital[2], &curves.offset[0], &curves.offset[1],
                 &curves.offset[2], &curves.radial})
            m->Reset(kMinMaxCurveConstant, 0.0f);
        curves.orbital[2].Reset(kMinMaxCurveConstant, k.wz);
        curves.radial.Reset(kMinMaxCurveConstant, k.radial);
        ParticleSystemParticles ps;
        // Fills a whole block, though just particle 0 is placed by the row and checked.
        Fill(ps, 4, false);
        for (int a = 0; a < 3; ++a)
            ps.position[a][0] = k.position[a];
        Orbit(curves, ps, 0, 1, D, P, k.h);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(ps.animatedVelocity[a][0], k.want[a], 2e-4f) << "axis " << a;
    }
}

TEST(OrbitalVelocity, RangesWriteTheirBlocksOnly)
{
    Matrix4x4f P;
    P.SetIdentity();
    const Matrix3x3f D;
    Curves c;
    for (MinMaxCurve* m : {&c.orbital[0], &c.orbital[1], &c.orbital[2], &c.offset[0], &c.offset[1], &c.offset[2]})
        m->Reset(kMinMaxCurveConstant, 0.0f);
    // A turn and a push together move any particle away from the z axis, so a velocity of zero in
    // x and y means that the particle was not written.
    c.orbital[2].Reset(kMinMaxCurveConstant, 2.0f);
    c.radial.Reset(kMinMaxCurveConstant, 1.0f);
    // (first, end) -> the particles written: whole blocks from first up past end.
    const struct
    {
        // An empty or reversed range writes nothing. [4, 6) fills its block up to 8, and [4, 9)
        // reaches into the next block and writes 4 to 11, so ranges given to different jobs must
        // begin on multiples of four.
        size_t first, end, writtenFrom, writtenTo;
    } cases[] = {{4, 4, 0, 0}, {8, 4, 0, 0}, {4, 6, 4, 8}, {0, 12, 0, 12}, {4, 9, 4, 12}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "[" << k.first << ", " << k.end << ")");
        ParticleSystemParticles ps;
        Fill(ps, 16, false);
        Orbit(c, ps, k.first, k.end, D, P, 0.05f);
        for (size_t i = 0; i < 16; ++i)
        {
            const bool written = i >= k.writtenFrom && i < k.writtenTo;
            EXPECT_EQ(ps.animatedVelocity[0][i] != 0.0f || ps.animatedVelocity[1][i] != 0.0f, written) << i;
        }
    }
}

TEST(OrbitalVelocity, ATriplesFormFollowsItsXCurveAndFallsBackWhereAnAxisLacksItsCurves)
{
    // The X curve proposes the form for all three axes. A constant X settles it whatever Y and Z
    // hold; an X with two curves stands if Y and Z have both curves and valid polynomials, and
    // otherwise the triple takes the general form.
    struct Case
    {
        const char* what;
        CurveEvalKind x, y, z;
        bool clearZFlag;
        CurveEvalKind want;
    };
    const Case cases[] = {
        {"all polynomial", kPolyCurve, kPolyCurve, kPolyCurve, false, kPolyCurve},
        {"X two curves, Z's flag clear", kPolyTwoCurves, kPolyTwoCurves,
            kPolyTwoCurves, true, kGenericCurves},
        {"X constant decides for Y and Z", kConstant, kGenericCurves, kPolyCurve, false,
            kConstant},
        {"X two curves, Y one curve (no min curve)", kPolyTwoCurves, kPolyCurve,
            kPolyTwoCurves, false, kGenericCurves},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        MinMaxCurve x = CurveOfForm(k.x, 1.0f), y = CurveOfForm(k.y, 2.0f), z = CurveOfForm(k.z, 3.0f);
        if (k.clearZFlag)
            z.SetPolynomialValid(false);
        const MinMaxCurve* triple[3] = {&x, &y, &z};
        const MinMaxCurve radial = CurveOfForm(kConstant, 1.0f);
        EXPECT_EQ(SelectOrbitalForms(triple, triple, radial).orbital, k.want);
        // The fallback reads what each axis has: finite velocities.
        Curves c;
        // The triple also serves as the offsets, so the chosen form is evaluated in both places.
        for (int a = 0; a < 3; ++a)
            c.orbital[a] = c.offset[a] = *triple[a];
        c.radial = radial;
        ParticleSystemParticles ps;
        Fill(ps, 8, false);
        Matrix4x4f P;
        P.SetIdentity();
        Orbit(c, ps, 0, 8, Matrix3x3f(), P, 0.02f);
        // A NaN or an infinity in any component makes the sum non-finite, so one check covers all
        // three.
        for (size_t i = 0; i < 8; ++i)
            EXPECT_TRUE(std::isfinite(ps.animatedVelocity[0][i] + ps.animatedVelocity[1][i] + ps.animatedVelocity[2][i])) << i;
    }
}

TEST(OrbitalVelocity, AParticlesRandomPlaceBetweenMinAndMaxStaysForItsLife)
{
    Matrix4x4f P;
    P.SetIdentity();
    const Matrix3x3f D;
    Curves c;
    for (int a = 0; a < 3; ++a)
    {
        c.orbital[a] = CurveOfForm(kTwoConstants, 2.0f);
        c.offset[a].Reset(kMinMaxCurveConstant, 0.0f);
    }
    c.radial.Reset(kMinMaxCurveConstant, 0.0f);
    ParticleSystemParticles ps;
    Fill(ps, 8, false);
    // Particles 0 and 5 share seed and age but not their place: they orbit alike, so
    // the same position gives the same velocity; a repeated step repeats it.
    ps.randomSeed[5] = ps.randomSeed[0];
    ps.agePercent[5] = ps.agePercent[0];
    for (int a = 0; a < 3; ++a)
        ps.position[a][5] = ps.position[a][0];
    Orbit(c, ps, 0, 8, D, P, 0.1f);
    // Keeps the first result and clears the velocity, since the next step adds to it and would
    // otherwise give twice the value.
    float first[3];
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_EQ(ps.animatedVelocity[a][5], ps.animatedVelocity[a][0]);
        first[a] = ps.animatedVelocity[a][0];
        ps.animatedVelocity[a][0] = 0.0f;
    }
    // Two constants do not depend on age, so any change would have to come from a new draw. The
    // position is as before, which allows an exact comparison.
    ps.agePercent[0] = 90.0f; // another step later in life: the same draw
    Orbit(c, ps, 0, 4, D, P, 0.1f);
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(ps.animatedVelocity[a][0], first[a]);
    // Equal bounds: the seed no longer matters.
    for (int a = 0; a < 3; ++a)
        c.orbital[a].minScalar = c.orbital[a].scalar;
    // Both bounds are now 3, and velocities and positions are made equal for all particles. Seed
    // and age are what still differs, and neither may show in the result.
    for (int a = 0; a < 3; ++a)
        for (size_t i = 0; i < 8; ++i)
        {
            ps.animatedVelocity[a][i] = 0.0f;
            ps.position[a][i] = 1.0f;
        }
    Orbit(c, ps, 0, 8, D, P, 0.1f);
    for (size_t i = 1; i < 8; ++i)
        EXPECT_EQ(ps.animatedVelocity[1][i], ps.animatedVelocity[1][0]) << i;
}
