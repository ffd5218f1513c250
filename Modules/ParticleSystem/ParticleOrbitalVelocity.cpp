/*
 * Adds the motion of particles around and away from an orbit centre to their animated velocity, in
 * blocks of four. EvaluateOrbitalVelocity prepares the step lanes, and the evaluation forms of the
 * curves then pick one kernel from a table built at compile time. That kernel draws the random
 * fractions, evaluates the curves and hands the lanes to ApplyOrbitalVelocityBlock, which turns a
 * displacement into a velocity. The speed modifier channel is read here, so its values for the
 * step have to be in place before the call.
 */
#include "Modules/ParticleSystem/ParticleOrbitalVelocity.h"

#include <array>
#include <utility>

#include "Modules/ParticleSystem/ParticleCurveKernels.h"
#include "Modules/ParticleSystem/ParticleSystemCurves.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleVectorMath.h"
#include "Modules/ParticleSystem/Simd/Float4.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
// The constant modes return before the polynomial flags are read, because those flags matter only
// to curves. One form then serves three axes, so a single kernel argument covers the triple.
CurveEvalKind SelectTripleForm(const MinMaxCurve* const c[3])
{
    const uint16_t mode = c[0]->GetMode();
    if (mode == kMinMaxCurveTwoConstants)
        return kTwoConstants;
    if (mode == kMinMaxCurveConstant)
        return kConstant;
    const bool flags = c[0]->IsPolynomialValid() && c[1]->IsPolynomialValid() && c[2]->IsPolynomialValid();
    if (!flags)
        return kGenericCurves;
    const bool two = mode == kMinMaxCurveTwoCurves;
    // Every axis is read in the X curve's form: one that lacks its curves cannot be.
    for (int a = 0; a < 3; ++a)
        if (!HasCurvesFor(*c[a], two))
            return kGenericCurves;
    return two ? kPolyTwoCurves : kPolyCurve;
}
} // namespace

OrbitalForms SelectOrbitalForms(const MinMaxCurve* const orbital[3], const MinMaxCurve* const offset[3],
    const MinMaxCurve& radial)
{
    OrbitalForms forms;
    forms.orbital = SelectTripleForm(orbital);
    forms.offset = SelectTripleForm(offset);
    forms.radial = CurveEvalKindOf(radial);
    return forms;
}

SEDGE_PARTICLE_LANES_BEGIN
namespace
{

// The first `count` outputs of the xorshift128 streams seeded with seed + offset.
void DrawFractions(uint4 seeds, uint32_t offset, int count, float4* out)
{
    // Each state word is the previous one times k plus one. The added one keeps the state from
    // being all zero, which xorshift could never leave: a word x of 0 still gives y = 1.
    const uint4 k = uint4::Splat(1812433253u), one = uint4::Splat(1u);
    uint4 x = seeds + uint4::Splat(offset);
    uint4 y = x * k + one;
    uint4 z = y * k + one;
    uint4 w = z * k + one;
    for (int i = 0; i < count; ++i)
    {
        // The oldest word goes into s before the shift below overwrites it.
        const uint4 s = x ^ ShiftLeft<11>(x);
        x = y;
        y = z;
        z = w;
        w = w ^ ShiftRight<19>(w) ^ s ^ ShiftRight<8>(s);
        out[i] = Fraction(w);
    }
}

// cos and sin of theta by the turn polynomial.
float4 TurnPolynomial(float4 u)
{
    // u is an angle in turns, within half a turn of zero. Cosine is even, so |u| is enough, and
    // with v = 0.25 - |u| the odd polynomial approximates sin(2 pi v), which equals cos(2 pi u).
    // For u = 0, v is 0.25 and the result about 1; for u = 0.5, v is -0.25 and the result about
    // -1.
    const float4 x = Select(u < float4::Splat(0.0f), float4::Splat(0.0f) - u, u); // |u|
    const float4 v = float4::Splat(0.25f) - x;
    const float4 v2 = v * v;
    const float4 v4 = v2 * v2;
    return v * (float4::Splat(6.283185f) - float4::Splat(41.34166f) * v2 +
                   v4 * (float4::Splat(81.60182f) - float4::Splat(76.56862f) * v2) + float4::Splat(39.657032f) * v4 * v4);
}
float4 Nearest(float4 u)
{
    // (u + sigma) - sigma, sigma = 2^23 with the sign of u.
    const float4 sigma = AsFloat((AsUInt(u) & uint4::Splat(0x80000000u)) | uint4::Splat(0x4B000000u));
    // At this magnitude floats are spaced one apart, so the addition rounds the fraction away:
    // 1.75 gives 2 and -0.6 gives -1. The order of operations must stay, since regrouping would
    // cancel sigma and return u unrounded.
    return (u + sigma) - sigma;
}
void SinCos(float4 theta, float4& s, float4& c)
{
    // Radians become turns, and subtracting the nearest whole turn brings them into the
    // polynomial's range. The sine is the cosine a quarter turn earlier: for theta = pi / 2, u is
    // 0.25, so c is about 0 and s about 1.
    const float4 u = theta * float4::Splat(0.15915494f);
    c = TurnPolynomial(u - Nearest(u));
    const float4 w = u - float4::Splat(0.25f);
    s = TurnPolynomial(w - Nearest(w));
}

struct OrbitalStep
{
    const Matrix3x3f* direction;
    const Matrix4x4f* position;
    // Lane k holds the step of the k-th particle in a block, and the same four values serve the
    // whole range. The inverse is 0 where the step is too short to divide by.
    float4 step, inverseStep;
    bool speedModifier;
};

void ApplyOrbitalVelocityBlock(ParticleSystemParticles& ps, size_t i, const OrbitalStep& k, const float4 orbital[3],
    const float4 offset[3], float4 radial)
{
    const float4 zero = float4::Splat(0.0f);
    const float4 m = k.speedModifier ? float4::Load(ps.speedModifier.data() + i) : float4::Splat(1.0f);
    // The modifier scales the time spent on the orbit, so it affects both the angles and the
    // outward push.
    const float4 h = k.speedModifier ? k.step * m : k.step;
    float4 sx, cx, sy, cy, sz, cz;
    SinCos(h * orbital[0], sx, cx);
    SinCos(h * orbital[1], sy, cy);
    SinCos(h * orbital[2], sz, cz);
    const float4 p[3] = {float4::Load(ps.position[0].data() + i), float4::Load(ps.position[1].data() + i),
        float4::Load(ps.position[2].data() + i)};
    // Subtracting the offset puts the orbit centre at the origin, about which the rotation and the
    // push below work.
    const Matrix4x4f& P = *k.position;
    float4 q[3];
    for (int r = 0; r < 3; ++r)
        q[r] = float4::Splat(P.Get(r, 0)) * p[0] + float4::Splat(P.Get(r, 1)) * p[1] + float4::Splat(P.Get(r, 2)) * p[2] +
               float4::Splat(P.Get(r, 3)) - offset[r];
    // Ry . Rx . Rz: about z first, then x, then y.
    float4 v[3] = {
        (cy * cz + sx * sy * sz) * q[0] + (sx * sy * cz - cy * sz) * q[1] + (cx * sy) * q[2],
        (cx * sz) * q[0] + (cx * cz) * q[1] - sx * q[2],
        (sx * cy * sz - sy * cz) * q[0] + (sy * sz + sx * cy * cz) * q[1] + (cx * cy) * q[2],
    };
    // The push lengthens v by h * radial along its own direction: with |v| = 2, h = 0.5 and radial
    // = 1 it is 0.25, and the length becomes 2.5. Both sides of a Select are computed, so the
    // inner one gives lanes at the centre a divisor of 1 before the outer one zeroes them.
    const float4 n2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const uint4 away = n2 > float4::Splat(kTinySquaredLength);
    const float4 push = Select(away, h * radial / Sqrt(Select(away, n2, float4::Splat(1.0f))), zero);
    for (float4& a : v)
        a = a + push * a;
    // In a difference of two points the translation and the offset cancel, so a 3x3 matrix is
    // enough for the way back.
    const float4 d[3] = {v[0] - q[0], v[1] - q[1], v[2] - q[2]};
    const Matrix3x3f& D = *k.direction;
    float4 scale = k.inverseStep;
    if (k.speedModifier)
    {
        // Dividing by m undoes the modifier that later scales the velocity: a displacement of 3
        // with step 0.5 and m = 2 adds 3, and 3 * 2 * 0.5 is 3 again. The magnitude is only for
        // the test, so a negative m keeps its sign; a modifier near zero adds nothing.
        const float4 absM = Select(m < zero, zero - m, m);
        scale = Select(absM > float4::Splat(1e-9f), k.inverseStep / Select(absM > float4::Splat(1e-9f), m, float4::Splat(1.0f)), zero);
    }
    for (int r = 0; r < 3; ++r)
    {
        const float4 moved = float4::Splat(D.Get(r, 0)) * d[0] + float4::Splat(D.Get(r, 1)) * d[1] + float4::Splat(D.Get(r, 2)) * d[2];
        (float4::Load(ps.animatedVelocity[r].data() + i) + moved * scale).Store(ps.animatedVelocity[r].data() + i);
    }
}

struct OrbitalCall
{
    const MinMaxCurve* orbital[3];
    const MinMaxCurve* offset[3];
    const MinMaxCurve* radial;
    ParticleSystemParticles* particles;
    size_t first, end;
    OrbitalStep step;
};

template<CurveEvalKind O, CurveEvalKind F, CurveEvalKind R>
void OrbitalVelocityKernel(const OrbitalCall& call)
{
    ParticleSystemParticles& ps = *call.particles;
    // Known at compile time, so a kernel whose three forms ignore time never loads the ages.
    // Percent becomes a fraction: 50 gives 0.5.
    constexpr bool age = KindUsesTime(O) || KindUsesTime(F) || KindUsesTime(R);
    for (size_t i = call.first; i < call.end; i += 4)
    {
        const float4 t = age ? float4::Load(ps.agePercent.data() + i) * float4::Splat(0.01f) : float4::Splat(0.0f);
        const uint4 seeds = uint4::Load(ps.randomSeed.data() + i);
        float4 ro[3] = {t, t, t}, rf[3] = {t, t, t}, rr[1] = {t};
        // The streams restart from the stored seed in every call and the seed is not changed, so a
        // particle keeps its fractions from step to step. The three axes take successive outputs
        // of one stream.
        if constexpr (KindUsesRandom(O))
            DrawFractions(seeds, kOrbitalRandomOffset, 3, ro);
        if constexpr (KindUsesRandom(F))
            DrawFractions(seeds, kOrbitalOffsetRandomOffset, 3, rf);
        if constexpr (KindUsesRandom(R))
            DrawFractions(seeds, kRadialRandomOffset, 1, rr);
        float4 orbital[3], offset[3];
        for (int a = 0; a < 3; ++a)
        {
            orbital[a] = EvaluateCurve4<O>(*call.orbital[a], t, ro[a]);
            offset[a] = EvaluateCurve4<F>(*call.offset[a], t, rf[a]);
        }
        ApplyOrbitalVelocityBlock(ps, i, call.step, orbital, offset, EvaluateCurve4<R>(*call.radial, t, rr[0]));
    }
}

using KernelFunction = void (*)(const OrbitalCall&);

template<int Index>
constexpr KernelFunction KernelAt()
{
    // The index is a three-digit number in base 5: 38 gives forms 1, 2 and 3, as 25 + 10 + 3.
    // RunOrbitalVelocityKernel composes it the same way, so both must change together, along with
    // the table size of 125 if a form is added.
    return &OrbitalVelocityKernel<CurveEvalKind(Index / 25), CurveEvalKind(Index / 5 % 5), CurveEvalKind(Index % 5)>;
}

template<int... I>
constexpr auto MakeKernelTable(std::integer_sequence<int, I...>)
{
    return std::array<KernelFunction, sizeof...(I)> {KernelAt<I>()...};
}
} // namespace

void RunOrbitalVelocityKernel(const OrbitalForms& forms, const OrbitalCall& call)
{
    static constexpr auto kKernels = MakeKernelTable(std::make_integer_sequence<int, 125>());
    kKernels[size_t(forms.orbital) * 25 + size_t(forms.offset) * 5 + size_t(forms.radial)](call);
}
SEDGE_PARTICLE_LANES_END

void EvaluateOrbitalVelocity(const MinMaxCurve& orbitalX, const MinMaxCurve& orbitalY, const MinMaxCurve& orbitalZ,
    const MinMaxCurve& offsetX, const MinMaxCurve& offsetY, const MinMaxCurve& offsetZ, const MinMaxCurve& radial,
    ParticleSystemParticles& particles, size_t first, size_t end, const Matrix3x3f& directionTransform,
    const Matrix4x4f& positionTransform, const float stepLength[4])
{
    // Ranges start on whole groups of four.
    first &= ~size_t(3);
    if (first >= end)
        return;
    particles::OrbitalCall call {{&orbitalX, &orbitalY, &orbitalZ}, {&offsetX, &offsetY, &offsetZ}, &radial, &particles,
        first, end, {}};
    call.step.direction = &directionTransform;
    call.step.position = &positionTransform;
    float inverse[4];
    // A step of 1e-6 or less, zero and negative ones included, gets an inverse of 0, so its lane
    // adds no velocity.
    for (int i = 0; i < 4; ++i)
        inverse[i] = stepLength[i] > 1e-6f ? 1.0f / stepLength[i] : 0.0f;
    call.step.step = particles::float4::Set(stepLength[0], stepLength[1], stepLength[2], stepLength[3]);
    call.step.inverseStep = particles::float4::Set(inverse[0], inverse[1], inverse[2], inverse[3]);
    call.step.speedModifier = particles.Has(kParticleChannelSpeedModifier);
    particles::RunOrbitalVelocityKernel(SelectOrbitalForms(call.orbital, call.offset, radial), call);
}
