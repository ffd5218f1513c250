#include "Modules/ParticleSystem/ParticleOrbitalVelocity.h"

#include <array>
#include <utility>

#include "Modules/ParticleSystem/ParticleSystemCurves.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/Simd/Float4.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
bool NeedsCurves(const MinMaxCurve& c, bool both)
{
    return c.GetMaxCurveBlock() != nullptr && (!both || c.GetMinCurveBlock() != nullptr);
}

ParticleCurveForm SelectTripleForm(const MinMaxCurve* const c[3])
{
    const uint16_t mode = c[0]->GetMode();
    if (mode == kMinMaxCurveTwoConstants)
        return kParticleCurveTwoConstants;
    if (mode == kMinMaxCurveConstant)
        return kParticleCurveConstant;
    const bool flags = c[0]->IsPolynomialValid() && c[1]->IsPolynomialValid() && c[2]->IsPolynomialValid();
    if (!flags)
        return kParticleCurveGeneral;
    const bool two = mode == kMinMaxCurveTwoCurves;
    // Every axis is read in the X curve's form: one that lacks its curves cannot be.
    for (int a = 0; a < 3; ++a)
        if (!NeedsCurves(*c[a], two))
            return kParticleCurveGeneral;
    return two ? kParticleCurvePolynomialTwoCurves : kParticleCurvePolynomial;
}
} // namespace

OrbitalForms SelectOrbitalForms(const MinMaxCurve* const orbital[3], const MinMaxCurve* const offset[3],
    const MinMaxCurve& radial)
{
    OrbitalForms forms;
    forms.orbital = SelectTripleForm(orbital);
    forms.offset = SelectTripleForm(offset);
    const uint16_t mode = radial.GetMode();
    if (mode == kMinMaxCurveTwoConstants)
        forms.radial = kParticleCurveTwoConstants;
    else if (mode == kMinMaxCurveConstant)
        forms.radial = kParticleCurveConstant;
    else if (!radial.IsPolynomialValid() || !NeedsCurves(radial, mode == kMinMaxCurveTwoCurves))
        forms.radial = kParticleCurveGeneral;
    else
        forms.radial = mode == kMinMaxCurveTwoCurves ? kParticleCurvePolynomialTwoCurves : kParticleCurvePolynomial;
    return forms;
}

SEDGE_PARTICLE_LANES_BEGIN
namespace
{
constexpr bool UsesAge(ParticleCurveForm f) { return f >= kParticleCurvePolynomial; }
constexpr bool UsesRandom(ParticleCurveForm f) { return f == kParticleCurveTwoConstants || f >= kParticleCurvePolynomialTwoCurves; }

// The first `count` outputs of the xorshift128 streams seeded with seed + offset.
void DrawFractions(uint4 seeds, uint32_t offset, int count, float4* out)
{
    const uint4 k = uint4::Splat(1812433253u), one = uint4::Splat(1u);
    uint4 x = seeds + uint4::Splat(offset);
    uint4 y = x * k + one;
    uint4 z = y * k + one;
    uint4 w = z * k + one;
    for (int i = 0; i < count; ++i)
    {
        const uint4 s = x ^ ShiftLeft<11>(x);
        x = y;
        y = z;
        z = w;
        w = w ^ ShiftRight<19>(w) ^ s ^ ShiftRight<8>(s);
        out[i] = Fraction(w);
    }
}

float4 Polynomial(const TwoSegmentPolynomialCurve& p, float4 t)
{
    const float4 split = float4::Splat(p.timeSplit);
    const uint4 second = Min(t, float4::Splat(0.99999f)) >= split;
    const PolynomialSegment& s0 = p.segments[0];
    const PolynomialSegment& s1 = p.segments[1];
    const float4 a = Select(second, float4::Splat(s1.x), float4::Splat(s0.x));
    const float4 b = Select(second, float4::Splat(s1.y), float4::Splat(s0.y));
    const float4 c = Select(second, float4::Splat(s1.z), float4::Splat(s0.z));
    const float4 d = Select(second, float4::Splat(s1.w), float4::Splat(s0.w));
    const float4 u = Select(second, t - split, t);
    return d + u * (c + u * (b + u * a));
}

// The general form of one axis, lane by lane: two curves in mode 2, else the max
// curve; an axis without the curve it would read keeps its own mode's value.
float4 General(const MinMaxCurve& c, float4 t, float4 r)
{
    alignas(16) float out[4];
    for (int i = 0; i < 4; ++i)
    {
        const float ti = t.Lane(i), ri = r.Lane(i);
        // The curves keep their evaluation caches: they are not shared between calls that run together.
        CurveBlock* hi = c.maxCurve;
        CurveBlock* lo = c.minCurve;
        if (c.GetMode() == kMinMaxCurveTwoCurves && hi != nullptr && lo != nullptr)
        {
            const float m = lo->curve.Evaluate(ti) * c.scalar;
            const float M = hi->curve.Evaluate(ti) * c.scalar;
            out[i] = m + ri * (M - m);
        }
        else if (hi != nullptr)
            out[i] = hi->curve.Evaluate(ti) * c.scalar;
        else
            out[i] = c.Evaluate(ti, ri);
    }
    return float4::Load(out);
}

template<ParticleCurveForm F>
float4 EvaluateAxis(const MinMaxCurve& c, float4 t, float4 r)
{
    if constexpr (F == kParticleCurveConstant)
        return float4::Splat(c.scalar);
    else if constexpr (F == kParticleCurveTwoConstants)
        return float4::Splat(c.minScalar) + r * float4::Splat(c.scalar - c.minScalar);
    else if constexpr (F == kParticleCurvePolynomial)
        return Polynomial(c.GetMaxCurveBlock()->polynomial, t);
    else if constexpr (F == kParticleCurvePolynomialTwoCurves)
    {
        const float4 lo = Polynomial(c.GetMinCurveBlock()->polynomial, t);
        return lo + r * (Polynomial(c.GetMaxCurveBlock()->polynomial, t) - lo);
    }
    else
        return General(c, t, r);
}

// cos and sin of theta by the turn polynomial.
float4 TurnPolynomial(float4 u)
{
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
    return (u + sigma) - sigma;
}
void SinCos(float4 theta, float4& s, float4& c)
{
    const float4 u = theta * float4::Splat(0.15915494f);
    c = TurnPolynomial(u - Nearest(u));
    const float4 w = u - float4::Splat(0.25f);
    s = TurnPolynomial(w - Nearest(w));
}

struct OrbitalStep
{
    const Matrix3x3f* direction;
    const Matrix4x4f* position;
    float4 step, inverseStep;
    bool speedModifier;
};

void ApplyOrbitalVelocityBlock(ParticleSystemParticles& ps, size_t i, const OrbitalStep& k, const float4 orbital[3],
    const float4 offset[3], float4 radial)
{
    const float4 zero = float4::Splat(0.0f);
    const float4 m = k.speedModifier ? float4::Load(ps.speedModifier.data() + i) : float4::Splat(1.0f);
    const float4 h = k.speedModifier ? k.step * m : k.step;
    float4 sx, cx, sy, cy, sz, cz;
    SinCos(h * orbital[0], sx, cx);
    SinCos(h * orbital[1], sy, cy);
    SinCos(h * orbital[2], sz, cz);
    const float4 p[3] = {float4::Load(ps.position[0].data() + i), float4::Load(ps.position[1].data() + i),
        float4::Load(ps.position[2].data() + i)};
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
    const float4 n2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const uint4 away = n2 > float4::Splat(1e-30f);
    const float4 push = Select(away, h * radial / Sqrt(Select(away, n2, float4::Splat(1.0f))), zero);
    for (float4& a : v)
        a = a + push * a;
    const float4 d[3] = {v[0] - q[0], v[1] - q[1], v[2] - q[2]};
    const Matrix3x3f& D = *k.direction;
    float4 scale = k.inverseStep;
    if (k.speedModifier)
    {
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

template<ParticleCurveForm O, ParticleCurveForm F, ParticleCurveForm R>
void OrbitalVelocityKernel(const OrbitalCall& call)
{
    ParticleSystemParticles& ps = *call.particles;
    constexpr bool age = UsesAge(O) || UsesAge(F) || UsesAge(R);
    for (size_t i = call.first; i < call.end; i += 4)
    {
        const float4 t = age ? float4::Load(ps.agePercent.data() + i) * float4::Splat(0.01f) : float4::Splat(0.0f);
        const uint4 seeds = uint4::Load(ps.randomSeed.data() + i);
        float4 ro[3] = {t, t, t}, rf[3] = {t, t, t}, rr[1] = {t};
        if constexpr (UsesRandom(O))
            DrawFractions(seeds, kOrbitalRandomOffset, 3, ro);
        if constexpr (UsesRandom(F))
            DrawFractions(seeds, kOrbitalOffsetRandomOffset, 3, rf);
        if constexpr (UsesRandom(R))
            DrawFractions(seeds, kRadialRandomOffset, 1, rr);
        float4 orbital[3], offset[3];
        for (int a = 0; a < 3; ++a)
        {
            orbital[a] = EvaluateAxis<O>(*call.orbital[a], t, ro[a]);
            offset[a] = EvaluateAxis<F>(*call.offset[a], t, rf[a]);
        }
        ApplyOrbitalVelocityBlock(ps, i, call.step, orbital, offset, EvaluateAxis<R>(*call.radial, t, rr[0]));
    }
}

using KernelFunction = void (*)(const OrbitalCall&);

template<int Index>
constexpr KernelFunction KernelAt()
{
    return &OrbitalVelocityKernel<ParticleCurveForm(Index / 25), ParticleCurveForm(Index / 5 % 5), ParticleCurveForm(Index % 5)>;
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
    for (int i = 0; i < 4; ++i)
        inverse[i] = stepLength[i] > 1e-6f ? 1.0f / stepLength[i] : 0.0f;
    call.step.step = particles::float4::Set(stepLength[0], stepLength[1], stepLength[2], stepLength[3]);
    call.step.inverseStep = particles::float4::Set(inverse[0], inverse[1], inverse[2], inverse[3]);
    call.step.speedModifier = particles.Has(kParticleChannelSpeedModifier);
    particles::RunOrbitalVelocityKernel(SelectOrbitalForms(call.orbital, call.offset, radial), call);
}
