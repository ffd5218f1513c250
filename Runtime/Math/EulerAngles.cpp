#include "Runtime/Math/EulerAngles.h"

#include <array>
#include <cmath>
#include <emmintrin.h>
#include <immintrin.h>
#include <utility>

Quaternionf EulerToQuaternion(const Vector3f& euler, RotationOrder order)
{
    float cx = std::cos(euler.x * 0.5f), sx = std::sin(euler.x * 0.5f);
    float cy = std::cos(euler.y * 0.5f), sy = std::sin(euler.y * 0.5f);
    float cz = std::cos(euler.z * 0.5f), sz = std::sin(euler.z * 0.5f);
    Quaternionf qx(sx, 0.0f, 0.0f, cx);
    Quaternionf qy(0.0f, sy, 0.0f, cy);
    Quaternionf qz(0.0f, 0.0f, sz, cz);
    switch (order)
    {
        case RotationOrderXYZ: return QuaternionMultiply(QuaternionMultiply(qz, qy), qx);
        case RotationOrderXZY: return QuaternionMultiply(QuaternionMultiply(qy, qz), qx);
        case RotationOrderYZX: return QuaternionMultiply(QuaternionMultiply(qx, qz), qy);
        case RotationOrderYXZ: return QuaternionMultiply(QuaternionMultiply(qz, qx), qy);
        case RotationOrderZXY: return QuaternionMultiply(QuaternionMultiply(qy, qx), qz);
        case RotationOrderZYX: return QuaternionMultiply(QuaternionMultiply(qx, qy), qz);
        default: return Quaternionf::identity();
    }
}

namespace
{
// The products every order's formulas draw on, of one rotation (float) or of one
// lane per rotation (a vector of floats): the same operations either way.
template<typename T>
struct QuatTermsOf
{
    T x, y, z, w;
    T xx, yy, zz, ww;
    T xy, xz, xw, yz, yw, zw;

    // Always inlined: the eight-lane form must only be compiled inside the AVX range
    // (gcc 12 at -O0 fails on an out-of-line copy made outside it).
    [[gnu::always_inline]] QuatTermsOf(const T& qx, const T& qy, const T& qz, const T& qw)
        : x(qx), y(qy), z(qz), w(qw),
          xx(qx * qx), yy(qy * qy), zz(qz * qz), ww(qw * qw),
          xy(qx * qy), xz(qx * qz), xw(qx * qw), yz(qy * qz), yw(qy * qw), zw(qz * qw) {}
};

struct QuatTerms : QuatTermsOf<float>
{
    explicit QuatTerms(const Quaternionf& q) : QuatTermsOf<float>(q.x, q.y, q.z, q.w) {}
};

// Sine term of each order; |s| >= this marks the gimbal case.
constexpr float kGimbalThreshold = 0.499999f;

struct Axes
{
    int first, middle, last;
};
constexpr Axes kAxes[6] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

// Sine term, asin sign and the arguments of the two atan2 angles of an order, in
// axis order (the asin axis left out).
template<typename T>
struct OrderTermsOf
{
    T s;
    float asinSign;
    T atanY[3], atanX[3];
    T gimbalN, gimbalD;
};
using OrderTerms = OrderTermsOf<float>;

template<typename T>
inline __attribute__((always_inline)) OrderTermsOf<T> ComputeOrderTerms(const QuatTermsOf<T>& t, int order)
{
    OrderTermsOf<T> o{};
    switch (order)
    {
        case RotationOrderXYZ:
            o.s = t.xz - t.yw;
            o.asinSign = -1.0f;
            o.atanY[0] = 2.0f * (t.yz + t.xw); o.atanX[0] = t.ww - t.xx - t.yy + t.zz;
            o.atanY[2] = 2.0f * (t.xy + t.zw); o.atanX[2] = t.ww + t.xx - t.yy - t.zz;
            o.gimbalN = (t.xz - t.yw) * (t.xw - t.yz) + (t.yz + t.xw) * (t.xz + t.yw);
            o.gimbalD = (t.yz + t.xw) * (t.xw - t.yz) - (t.xz - t.yw) * (t.xz + t.yw);
            break;
        case RotationOrderXZY:
            o.s = t.xy + t.zw;
            o.asinSign = 1.0f;
            o.atanY[0] = 2.0f * (t.xw - t.yz); o.atanX[0] = t.ww - t.xx + t.yy - t.zz;
            o.atanY[1] = 2.0f * (t.yw - t.xz); o.atanX[1] = t.ww + t.xx - t.yy - t.zz;
            o.gimbalN = (t.xy + t.zw) * (t.yz + t.xw) + (t.xw - t.yz) * (t.xy - t.zw);
            o.gimbalD = (t.xw - t.yz) * (t.yz + t.xw) - (t.xy + t.zw) * (t.xy - t.zw);
            break;
        case RotationOrderYZX:
            o.s = t.xy - t.zw;
            o.asinSign = -1.0f;
            o.atanY[0] = 2.0f * (t.yz + t.xw); o.atanX[0] = t.ww - t.xx + t.yy - t.zz;
            o.atanY[1] = 2.0f * (t.xz + t.yw); o.atanX[1] = t.ww + t.xx - t.yy - t.zz;
            o.gimbalN = (t.xy - t.zw) * (t.yw - t.xz) + (t.xz + t.yw) * (t.xy + t.zw);
            o.gimbalD = (t.xz + t.yw) * (t.yw - t.xz) - (t.xy - t.zw) * (t.xy + t.zw);
            break;
        case RotationOrderYXZ:
            o.s = t.yz + t.xw;
            o.asinSign = 1.0f;
            o.atanY[1] = 2.0f * (t.yw - t.xz); o.atanX[1] = t.ww - t.xx - t.yy + t.zz;
            o.atanY[2] = 2.0f * (t.zw - t.xy); o.atanX[2] = t.ww - t.xx + t.yy - t.zz;
            o.gimbalN = (t.yz + t.xw) * (t.xz + t.yw) + (t.yw - t.xz) * (t.yz - t.xw);
            o.gimbalD = (t.yw - t.xz) * (t.xz + t.yw) - (t.yz + t.xw) * (t.yz - t.xw);
            break;
        case RotationOrderZXY:
            o.s = t.yz - t.xw;
            o.asinSign = -1.0f;
            o.atanY[1] = 2.0f * (t.xz + t.yw); o.atanX[1] = t.ww - t.xx - t.yy + t.zz;
            o.atanY[2] = 2.0f * (t.xy + t.zw); o.atanX[2] = t.ww - t.xx + t.yy - t.zz;
            o.gimbalN = (t.xy + t.zw) * (t.yz + t.xw) + (t.xw - t.yz) * (t.xy - t.zw);
            o.gimbalD = (t.xw - t.yz) * (t.yz + t.xw) - (t.xy + t.zw) * (t.xy - t.zw);
            break;
        case RotationOrderZYX:
        default:
            o.s = t.xz + t.yw;
            o.asinSign = 1.0f;
            o.atanY[0] = 2.0f * (t.xw - t.yz); o.atanX[0] = t.ww - t.xx - t.yy + t.zz;
            o.atanY[2] = 2.0f * (t.zw - t.xy); o.atanX[2] = t.ww + t.xx - t.yy - t.zz;
            o.gimbalN = (t.xz + t.yw) * (t.xy + t.zw) + (t.zw - t.xy) * (t.xz - t.yw);
            o.gimbalD = (t.zw - t.xy) * (t.xy + t.zw) - (t.xz + t.yw) * (t.xz - t.yw);
            break;
    }
    return o;
}
}

namespace
{
inline __attribute__((always_inline)) void ToEulerInto(const Quaternionf& q, RotationOrder order, uint32_t wanted, Vector3f& out)
{
    if ((uint32_t)order >= (uint32_t)kRotationOrderCount)
    {
        out = Vector3f::zero;
        return;
    }

    QuatTerms t(q);
    OrderTerms o = ComputeOrderTerms(t, order);
    const Axes& axes = kAxes[order];

    // The angles in registers, stored one by one at the end: a vector built by index
    // and returned goes through memory, and its reader waits for the stores.
    float e[3] = {0.0f, 0.0f, 0.0f};
    if (wanted & (1u << axes.middle))
        e[axes.middle] = AsinHelper(o.asinSign, 2.0f * o.s);
    if (std::fabs(o.s) < kGimbalThreshold)
    {
        if (wanted & (1u << axes.first))
            e[axes.first] = Atan2Helper(o.atanY[axes.first], o.atanX[axes.first]);
        if (wanted & (1u << axes.last))
            e[axes.last] = Atan2Helper(o.atanY[axes.last], o.atanX[axes.last]);
    }
    else if (wanted & (1u << axes.last))
        e[axes.last] = Atan2Helper(o.gimbalN, o.gimbalD);
    out.x = e[0];
    out.y = e[1];
    out.z = e[2];
}

inline Vector3f ToEuler(const Quaternionf& q, RotationOrder order, uint32_t wanted)
{
    Vector3f e;
    ToEulerInto(q, order, wanted, e);
    return e;
}
}

Vector3f QuaternionToEuler(const Quaternionf& q, RotationOrder order)
{
    return ToEuler(q, order, 7u);
}

void QuaternionToEulerAxes(const Quaternionf& q, RotationOrder order, uint32_t axes, Vector3f& out)
{
    // One body per order (the same operations): only the wanted angles' terms are computed.
    switch (order)
    {
        case RotationOrderXYZ: return ToEulerInto(q, RotationOrderXYZ, axes, out);
        case RotationOrderXZY: return ToEulerInto(q, RotationOrderXZY, axes, out);
        case RotationOrderYZX: return ToEulerInto(q, RotationOrderYZX, axes, out);
        case RotationOrderYXZ: return ToEulerInto(q, RotationOrderYXZ, axes, out);
        case RotationOrderZXY: return ToEulerInto(q, RotationOrderZXY, axes, out);
        case RotationOrderZYX: return ToEulerInto(q, RotationOrderZYX, axes, out);
        default: out = Vector3f::zero;
    }
}

Vector3f QuaternionToEulerAxes(const Quaternionf& q, RotationOrder order, uint32_t axes)
{
    Vector3f e;
    QuaternionToEulerAxes(q, order, axes, e);
    return e;
}

namespace
{
// Odd minimax polynomial of atan on [-1, 1] (error below 1e-6).
inline float AtanPoly(float v)
{
    float v2 = v * v;
    float p = 0.007862508f;
    p = p * v2 - 0.037013143f;
    p = p * v2 + 0.08387136f;
    p = p * v2 - 0.13487266f;
    p = p * v2 + 0.19881524f;
    p = p * v2 - 0.3332646f;
    p = p * v2 + 0.99999946f;
    return v * p;
}

// The same polynomial in pairs of terms (Estrin's scheme), so its products overlap
// instead of waiting for one another.
inline float AtanPolyPaired(float v)
{
    const float u = v * v, u2 = u * u, u4 = u2 * u2;
    const float low = (0.99999946f - 0.3332646f * u) + u2 * (0.19881524f - 0.13487266f * u);
    const float high = (0.08387136f - 0.037013143f * u) + u2 * 0.007862508f;
    return v * (low + u4 * high);
}

// Within 2e-6 of atan2 (the polynomial's error and the quotient's and reflections'
// rounding); both terms zero or one not finite go to atan2 itself for its signed cases.
inline __attribute__((always_inline)) float Atan2Estimate(float y, float x)
{
    const float ay = std::fabs(y), ax = std::fabs(x);
    if (!(ay + ax > 0.0f) || !std::isfinite(ay + ax))
        return std::atan2(y, x);
    float a = ay > ax ? kHalfPI - AtanPolyPaired(ax / ay) : AtanPolyPaired(ay / ax);
    if (std::signbit(x))
        a = kPI - a;
    return std::signbit(y) ? -a : a;
}

// One body per order and set of wanted axes: only the wanted angles' terms are
// computed, and nothing tests which are wanted.
template<int Order, uint32_t wanted>
void EstimateEuler(const Quaternionf& q, Vector3f& out)
{
    // Every arc tangent's two terms are of one degree in q, so its length drops out;
    // the sine term is divided by the squared length.
    const float length2 = SqrMagnitude(q);
    const QuatTerms t(q);
    const OrderTerms o = ComputeOrderTerms(t, Order);
    // Next to the poles the angles' sensitivity to rounding outgrows the bound (and
    // the gimbal choice must be the exact one's): the exact conversion decides there.
    if (!(length2 > 1e-6f && length2 < 1e6f) || !(std::fabs(o.s) < 0.4975f * length2))
        return ToEulerInto(NormalizeSafe(q), RotationOrder(Order), wanted, out);
    constexpr Axes axes = kAxes[Order];
    float e[3] = {0.0f, 0.0f, 0.0f};
    if constexpr ((wanted & (1u << axes.middle)) != 0)
    {
        // asin as the arc tangent of the sine over its cosine.
        const double sine = 2.0 * double(o.s) / double(length2);
        e[axes.middle] = Atan2Estimate(float(sine), float(std::sqrt(1.0 - sine * sine))) * o.asinSign;
    }
    if constexpr ((wanted & (1u << axes.first)) != 0)
        e[axes.first] = Atan2Estimate(o.atanY[axes.first], o.atanX[axes.first]);
    if constexpr ((wanted & (1u << axes.last)) != 0)
        e[axes.last] = Atan2Estimate(o.atanY[axes.last], o.atanX[axes.last]);
    out.x = e[0];
    out.y = e[1];
    out.z = e[2];
}

using Estimator = void (*)(const Quaternionf&, Vector3f&);
template<int Order, uint32_t... wanted>
constexpr std::array<Estimator, 8> EstimatorsOf(std::integer_sequence<uint32_t, wanted...>)
{
    return {&EstimateEuler<Order, wanted>...};
}
template<int... orders>
constexpr std::array<std::array<Estimator, 8>, kRotationOrderCount> EstimatorTable(std::integer_sequence<int, orders...>)
{
    return {EstimatorsOf<orders>(std::make_integer_sequence<uint32_t, 8>())...};
}
constexpr auto kEstimators = EstimatorTable(std::make_integer_sequence<int, kRotationOrderCount>());
}

void QuaternionToEulerAxesEstimate(const Quaternionf& q, RotationOrder order, uint32_t wanted, Vector3f& out)
{
    if (uint32_t(order) >= uint32_t(kRotationOrderCount))
        out = Vector3f::zero;
    else
        kEstimators[order][wanted & 7u](q, out);
}

Vector3f QuaternionToEulerAxesEstimate(const Quaternionf& q, RotationOrder order, uint32_t wanted)
{
    Vector3f e;
    QuaternionToEulerAxesEstimate(q, order, wanted, e);
    return e;
}

namespace
{
// atan2 of two (y, x) pairs, finite and not both zero, in double lanes: within
// 2e-13 relative, so each rounds to the float nearest the true angle but when that
// angle lies within the margin of a tie. Past tan(pi/8) the quotient (lo - hi) /
// (lo + hi) is taken and pi/4 added back; on [-tan(pi/8), tan(pi/8)] atan(t) =
// t + t u h(u), u = t^2, with h a degree-7 Chebyshev fit (error 1.2e-13). The
// quadrant's offset and sign are settled beside the division, off the result's path.
inline __m128d Atan2Lanes(__m128d y, __m128d x)
{
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d ay = _mm_andnot_pd(sign, y), ax = _mm_andnot_pd(sign, x);
    const __m128d lo = _mm_min_pd(ay, ax), hi = _mm_max_pd(ay, ax);
    const __m128d big = _mm_cmpgt_pd(lo, _mm_mul_pd(hi, _mm_set1_pd(0.41421356237309503)));
    const __m128d steep = _mm_cmpgt_pd(ay, ax), back = _mm_cmplt_pd(x, _mm_setzero_pd());
    // The angle is base + S (big pi/4 + atan t), S = -1 when exactly one of steep and
    // back holds; base is pi/2 when steep, else pi when back, else 0.
    const __m128d flip = _mm_and_pd(sign, _mm_xor_pd(steep, back));
    const __m128d base = _mm_or_pd(_mm_and_pd(steep, _mm_set1_pd(1.5707963267948966)),
                                   _mm_andnot_pd(steep, _mm_and_pd(back, _mm_set1_pd(3.141592653589793))));
    const __m128d offset = _mm_add_pd(base, _mm_xor_pd(flip, _mm_and_pd(big, _mm_set1_pd(0.7853981633974483))));
    // Both sums are exact: lo and hi are floats within a factor of 2.5. S goes into the quotient.
    const __m128d t = _mm_div_pd(_mm_xor_pd(flip, _mm_sub_pd(lo, _mm_and_pd(big, hi))), _mm_add_pd(hi, _mm_and_pd(big, lo)));
    const __m128d u = _mm_mul_pd(t, t), u2 = _mm_mul_pd(u, u), u4 = _mm_mul_pd(u2, u2);
    const auto pair = [&](double high, double low) { return _mm_add_pd(_mm_mul_pd(_mm_set1_pd(high), u), _mm_set1_pd(low)); };
    const __m128d p01 = pair(0.19999999949854794, -0.33333333333266196), p23 = pair(0.11110819716745676, -0.142857081103604);
    const __m128d p45 = pair(0.07604800046078292, -0.09084101895346429), p67 = pair(0.03295679541870136, -0.06027307460946675);
    const __m128d h = _mm_add_pd(_mm_add_pd(p01, _mm_mul_pd(u2, p23)), _mm_mul_pd(u4, _mm_add_pd(p45, _mm_mul_pd(u2, p67))));
    const __m128d a = _mm_add_pd(_mm_add_pd(offset, t), _mm_mul_pd(_mm_mul_pd(t, u), h));
    // a >= 0 here: y's sign bit (negative zero included) is the result's.
    return _mm_xor_pd(a, _mm_and_pd(sign, y));
}

// asin v for |v| <= 1/2: v + v w g(w), w = v^2, g a degree-8 Chebyshev fit (error
// 2.2e-13 relative), in pairs of terms so its products overlap.
inline double AsinSmall(double v)
{
    const double w = v * v, w2 = w * w, w4 = w2 * w2, w8 = w4 * w4;
    const double low = (0.16666666666738633 + 0.07499999953429712 * w) + w2 * (0.044642906474584965 + 0.030379945210024933 * w);
    const double high = (0.022412417726695433 + 0.016902683886393575 * w) + w2 * (0.01686409027396012 + 0.001067506315036312 * w);
    return v + (v * w) * ((low + w4 * high) + w8 * 0.02834674523183333);
}

template<int Order>
void CloseEuler(const Quaternionf& given, uint32_t wanted, Vector3f& out)
{
    // Normalised here, in registers: the caller's copy would be stored and read back.
    const Quaternionf q = NormalizeSafe(given);
    const QuatTerms t(q);
    const OrderTerms o = ComputeOrderTerms(t, Order);
    constexpr Axes axes = kAxes[Order];
    // The gimbal case (and a not finite sine term) is the exact conversion's.
    if (!(std::fabs(o.s) < kGimbalThreshold))
        return ToEulerInto(q, RotationOrder(Order), wanted, out);
    const __m128d ys = _mm_set_pd(double(o.atanY[axes.last]), double(o.atanY[axes.first]));
    const __m128d xs = _mm_set_pd(double(o.atanX[axes.last]), double(o.atanX[axes.first]));
    // A pair of zeros or a not finite term: atan2's own signed and special cases.
    const __m128d sum = _mm_add_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), ys), _mm_andnot_pd(_mm_set1_pd(-0.0), xs));
    if (_mm_movemask_pd(_mm_or_pd(_mm_cmpeq_pd(sum, _mm_setzero_pd()), _mm_cmpnlt_pd(sum, _mm_set1_pd(INFINITY)))) != 0)
        return ToEulerInto(q, RotationOrder(Order), wanted, out);
    // Below the gimbal threshold |2s| < 1, so the exact form's clamp changes nothing;
    // past 1/2, asin v = atan2(v, sqrt((1 - v)(1 + v))), both factors exact in double.
    const double v = double(2.0f * o.s);
    const double middle = std::fabs(v) <= 0.5 ? AsinSmall(v)
        : _mm_cvtsd_f64(Atan2Lanes(_mm_set_sd(v), _mm_set_sd(std::sqrt((1.0 - v) * (1.0 + v)))));
    alignas(16) float angles[4];
    _mm_store_ps(angles, _mm_cvtpd_ps(Atan2Lanes(ys, xs)));
    float e[3] = {0.0f, 0.0f, 0.0f};
    if (wanted & (1u << axes.middle))
        e[axes.middle] = float(middle) * o.asinSign;
    if (wanted & (1u << axes.first))
        e[axes.first] = angles[0];
    if (wanted & (1u << axes.last))
        e[axes.last] = angles[1];
    out.x = e[0];
    out.y = e[1];
    out.z = e[2];
}
}

void QuaternionToEulerAxesClose(const Quaternionf& q, RotationOrder order, uint32_t axes, Vector3f& out)
{
    switch (order)
    {
        case RotationOrderXYZ: return CloseEuler<RotationOrderXYZ>(q, axes, out);
        case RotationOrderXZY: return CloseEuler<RotationOrderXZY>(q, axes, out);
        case RotationOrderYZX: return CloseEuler<RotationOrderYZX>(q, axes, out);
        case RotationOrderYXZ: return CloseEuler<RotationOrderYXZ>(q, axes, out);
        case RotationOrderZXY: return CloseEuler<RotationOrderZXY>(q, axes, out);
        case RotationOrderZYX: return CloseEuler<RotationOrderZYX>(q, axes, out);
        default: out = Vector3f::zero;
    }
}

bool g_EulerAxesCloseForceNarrow = false;

// The four-lane form is built for AVX (chosen at run time), without FMA: no product
// and sum are fused where the two-lane form rounds twice. clang takes the target as an
// attribute of each function in the range, lambdas included.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace
{
[[gnu::always_inline]] inline __m256d Add4(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
[[gnu::always_inline]] inline __m256d Mul4(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
[[gnu::always_inline]] inline __m256d Lanes4(double value) { return _mm256_set1_pd(value); }

// Atan2Lanes in four lanes: the same operations lane by lane, so the same bits.
[[gnu::always_inline]] inline __m256d Atan2Lanes4(__m256d y, __m256d x)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d ay = _mm256_andnot_pd(sign, y), ax = _mm256_andnot_pd(sign, x);
    const __m256d lo = _mm256_min_pd(ay, ax), hi = _mm256_max_pd(ay, ax);
    const __m256d big = _mm256_cmp_pd(lo, _mm256_mul_pd(hi, _mm256_set1_pd(0.41421356237309503)), _CMP_GT_OS);
    const __m256d steep = _mm256_cmp_pd(ay, ax, _CMP_GT_OS), back = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OS);
    const __m256d flip = _mm256_and_pd(sign, _mm256_xor_pd(steep, back));
    const __m256d base = _mm256_or_pd(_mm256_and_pd(steep, _mm256_set1_pd(1.5707963267948966)),
                                      _mm256_andnot_pd(steep, _mm256_and_pd(back, _mm256_set1_pd(3.141592653589793))));
    const __m256d offset = _mm256_add_pd(base, _mm256_xor_pd(flip, _mm256_and_pd(big, _mm256_set1_pd(0.7853981633974483))));
    const __m256d t =
        _mm256_div_pd(_mm256_xor_pd(flip, _mm256_sub_pd(lo, _mm256_and_pd(big, hi))), _mm256_add_pd(hi, _mm256_and_pd(big, lo)));
    const __m256d u = _mm256_mul_pd(t, t), u2 = _mm256_mul_pd(u, u), u4 = _mm256_mul_pd(u2, u2);
    const __m256d p01 = Add4(Mul4(Lanes4(0.19999999949854794), u), Lanes4(-0.33333333333266196));
    const __m256d p23 = Add4(Mul4(Lanes4(0.11110819716745676), u), Lanes4(-0.142857081103604));
    const __m256d p45 = Add4(Mul4(Lanes4(0.07604800046078292), u), Lanes4(-0.09084101895346429));
    const __m256d p67 = Add4(Mul4(Lanes4(0.03295679541870136), u), Lanes4(-0.06027307460946675));
    const __m256d h = _mm256_add_pd(_mm256_add_pd(p01, _mm256_mul_pd(u2, p23)), _mm256_mul_pd(u4, _mm256_add_pd(p45, _mm256_mul_pd(u2, p67))));
    const __m256d a = _mm256_add_pd(_mm256_add_pd(offset, t), _mm256_mul_pd(_mm256_mul_pd(t, u), h));
    return _mm256_xor_pd(a, _mm256_and_pd(sign, y));
}

// AsinSmall in four lanes, its terms paired the same way.
[[gnu::always_inline]] inline __m256d AsinSmall4(__m256d v)
{
    const __m256d w = Mul4(v, v), w2 = Mul4(w, w), w4 = Mul4(w2, w2), w8 = Mul4(w4, w4);
    const __m256d low = Add4(Add4(Lanes4(0.16666666666738633), Mul4(Lanes4(0.07499999953429712), w)),
                             Mul4(w2, Add4(Lanes4(0.044642906474584965), Mul4(Lanes4(0.030379945210024933), w))));
    const __m256d high = Add4(Add4(Lanes4(0.022412417726695433), Mul4(Lanes4(0.016902683886393575), w)),
                              Mul4(w2, Add4(Lanes4(0.01686409027396012), Mul4(Lanes4(0.001067506315036312), w))));
    return Add4(v, Mul4(Mul4(v, w), Add4(Add4(low, Mul4(w4, high)), Mul4(w8, Lanes4(0.02834674523183333)))));
}

// Atan2Estimate of eight pairs whose terms are finite and not both zero: the same
// quotient, polynomial and reflections lane by lane, so the same bits.
[[gnu::always_inline]] inline __m256 Lanes8(float value) { return _mm256_set1_ps(value); }

[[gnu::always_inline]] inline __m256 Atan2Estimate8(__m256 y, __m256 x)
{
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 ay = _mm256_andnot_ps(sign, y), ax = _mm256_andnot_ps(sign, x);
    const __m256 steep = _mm256_cmp_ps(ay, ax, _CMP_GT_OQ);
    const __m256 v = _mm256_div_ps(_mm256_blendv_ps(ay, ax, steep), _mm256_blendv_ps(ax, ay, steep));
    const __m256 u = _mm256_mul_ps(v, v), u2 = _mm256_mul_ps(u, u), u4 = _mm256_mul_ps(u2, u2);
    const __m256 low = _mm256_add_ps(_mm256_sub_ps(Lanes8(0.99999946f), _mm256_mul_ps(Lanes8(0.3332646f), u)),
                                     _mm256_mul_ps(u2, _mm256_sub_ps(Lanes8(0.19881524f), _mm256_mul_ps(Lanes8(0.13487266f), u))));
    const __m256 high = _mm256_add_ps(_mm256_sub_ps(Lanes8(0.08387136f), _mm256_mul_ps(Lanes8(0.037013143f), u)),
                                      _mm256_mul_ps(u2, Lanes8(0.007862508f)));
    const __m256 p = _mm256_mul_ps(v, _mm256_add_ps(low, _mm256_mul_ps(u4, high)));
    __m256 a = _mm256_blendv_ps(p, _mm256_sub_ps(Lanes8(kHalfPI), p), steep);
    a = _mm256_blendv_ps(a, _mm256_sub_ps(Lanes8(kPI), a), x);
    return _mm256_xor_ps(a, _mm256_and_ps(sign, y));
}

// A chunk's estimates as EstimateEuler makes them: each rotation's terms, then the
// arc tangents of eight at a time. A rotation it hands to the exact conversion or to
// atan2 itself goes to it alone.
template<int Order>
void EstimateEulerWide(const Quaternionf* given, int32_t count, uint32_t wanted, Vector3f* out)
{
    constexpr int kChunk = 16;
    constexpr Axes axes = kAxes[Order];
    alignas(32) float ys[3][kChunk], xs[3][kChunk], angles[3][kChunk];
    float signs[kChunk];
    bool alone[kChunk];
    const bool want[3] = {(wanted & (1u << axes.first)) != 0, (wanted & (1u << axes.middle)) != 0, (wanted & (1u << axes.last)) != 0};
    for (int32_t start = 0; start < count; start += kChunk)
    {
        const int32_t n = count - start < kChunk ? count - start : kChunk;
        for (int32_t i = 0; i < kChunk; ++i)
        {
            for (int k = 0; k < 3; ++k)
            {
                ys[k][i] = 0.0f;
                xs[k][i] = 1.0f;
            }
            signs[i] = 1.0f;
            alone[i] = true;
            if (i >= n)
                continue;
            const Quaternionf& q = given[start + i];
            const float length2 = SqrMagnitude(q);
            const QuatTerms t(q);
            const OrderTerms o = ComputeOrderTerms(t, Order);
            if (!(length2 > 1e-6f && length2 < 1e6f) || !(std::fabs(o.s) < 0.4975f * length2))
                continue;
            if (want[1])
            {
                const double sine = 2.0 * double(o.s) / double(length2);
                ys[1][i] = float(sine);
                xs[1][i] = float(std::sqrt(1.0 - sine * sine));
            }
            ys[0][i] = o.atanY[axes.first];
            xs[0][i] = o.atanX[axes.first];
            ys[2][i] = o.atanY[axes.last];
            xs[2][i] = o.atanX[axes.last];
            bool plain = true;
            for (int k = 0; k < 3; ++k)
            {
                const float sum = std::fabs(ys[k][i]) + std::fabs(xs[k][i]);
                plain = plain && (!want[k] || (sum > 0.0f && std::isfinite(sum)));
            }
            signs[i] = o.asinSign;
            alone[i] = !plain;
        }
        for (int k = 0; k < 3; ++k)
            if (want[k])
                for (int32_t i = 0; i < n; i += 8)
                    _mm256_store_ps(angles[k] + i, Atan2Estimate8(_mm256_load_ps(ys[k] + i), _mm256_load_ps(xs[k] + i)));
        for (int32_t i = 0; i < n; ++i)
        {
            if (alone[i])
            {
                kEstimators[Order][wanted & 7u](given[start + i], out[start + i]);
                continue;
            }
            float e[3] = {0.0f, 0.0f, 0.0f};
            if (want[1])
                e[axes.middle] = angles[1][i] * signs[i];
            if (want[0])
                e[axes.first] = angles[0][i];
            if (want[2])
                e[axes.last] = angles[2][i];
            out[start + i].x = e[0];
            out[start + i].y = e[1];
            out[start + i].z = e[2];
        }
    }
}

// Eight float lanes as a plain vector type, so that the terms' templates take it.
typedef float Floats8 __attribute__((vector_size(32)));

// A chunk's rotations: their terms as CloseEuler takes them, eight rotations a lane
// each (the same float operations, so the same bits), then the arc sines and both arc
// tangents of four at a time. A rotation CloseEuler hands to the exact conversion (the
// gimbal case, zero or not finite terms) goes to it alone.
template<int Order>
void CloseEulerWide(const Quaternionf* given, int32_t count, uint32_t wanted, Vector3f* out)
{
    constexpr int kChunk = 16;
    constexpr Axes axes = kAxes[Order];
    alignas(32) float firstY[kChunk], firstX[kChunk], lastY[kChunk], lastX[kChunk], sines[kChunk];
    alignas(32) float middle[kChunk], first[kChunk], last[kChunk];
    Quaternionf padded[kChunk];
    bool alone[kChunk];
    float asinSign = 1.0f;
    for (int32_t start = 0; start < count; start += kChunk)
    {
        const int32_t n = count - start < kChunk ? count - start : kChunk;
        // A short chunk is read from a copy whose lanes past the end take the
        // identity: harmless terms, never stored.
        const Quaternionf* q = given + start;
        if (n < kChunk)
        {
            for (int32_t i = 0; i < kChunk; ++i)
                padded[i] = i < n ? q[i] : Quaternionf::identity();
            q = padded;
        }
        for (int32_t i = 0; i < n; i += 8)
        {
            // Eight rotations' x, y, z and w, each rotation in a lane of its own.
            __m128 r[8];
            for (int k = 0; k < 8; ++k)
                r[k] = _mm_loadu_ps(&q[i + k].x);
            _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
            _MM_TRANSPOSE4_PS(r[4], r[5], r[6], r[7]);
            const __m256 x = _mm256_set_m128(r[4], r[0]), y = _mm256_set_m128(r[5], r[1]);
            const __m256 z = _mm256_set_m128(r[6], r[2]), w = _mm256_set_m128(r[7], r[3]);
            // NormalizeSafe lane by lane: the length of the same sum, below 1e-5 the identity.
            const __m256 length = _mm256_sqrt_ps(x * x + y * y + z * z + w * w);
            const __m256 small = _mm256_cmp_ps(length, _mm256_set1_ps(1e-5f), _CMP_LT_OQ);
            const __m256 none = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
            const QuatTermsOf<Floats8> t(_mm256_blendv_ps(x / length, none, small), _mm256_blendv_ps(y / length, none, small),
                _mm256_blendv_ps(z / length, none, small), _mm256_blendv_ps(w / length, one, small));
            const OrderTermsOf<Floats8> o = ComputeOrderTerms(t, Order);
            asinSign = o.asinSign;
            // CloseEuler's checks on its double terms, in floats: a pair is usable when both
            // are finite (not a number is not) and not both zero.
            const __m256 sign = _mm256_set1_ps(-0.0f), infinite = _mm256_set1_ps(INFINITY);
            const auto usable = [&](__m256 ty, __m256 tx) {
                const __m256 ay = _mm256_andnot_ps(sign, ty), ax = _mm256_andnot_ps(sign, tx);
                return _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(ay, infinite, _CMP_LT_OQ), _mm256_cmp_ps(ax, infinite, _CMP_LT_OQ)),
                    _mm256_or_ps(_mm256_cmp_ps(ay, none, _CMP_GT_OQ), _mm256_cmp_ps(ax, none, _CMP_GT_OQ)));
            };
            const __m256 y0 = o.atanY[axes.first], x0 = o.atanX[axes.first], y1 = o.atanY[axes.last], x1 = o.atanX[axes.last];
            const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, o.s), _mm256_set1_ps(kGimbalThreshold), _CMP_LT_OQ),
                _mm256_and_ps(usable(y0, x0), usable(y1, x1)));
            _mm256_store_ps(firstY + i, _mm256_blendv_ps(none, y0, inside));
            _mm256_store_ps(firstX + i, _mm256_blendv_ps(one, x0, inside));
            _mm256_store_ps(lastY + i, _mm256_blendv_ps(none, y1, inside));
            _mm256_store_ps(lastX + i, _mm256_blendv_ps(one, x1, inside));
            _mm256_store_ps(sines + i, _mm256_blendv_ps(none, 2.0f * o.s, inside));
            const int mask = _mm256_movemask_ps(inside);
            for (int k = 0; k < 8; ++k)
                alone[i + k] = (mask >> k & 1) == 0;
        }
        for (int32_t i = 0; i < n; i += 4)
        {
            const auto wide = [i](const float* terms) { return _mm256_cvtps_pd(_mm_load_ps(terms + i)); };
            _mm_store_ps(first + i, _mm256_cvtpd_ps(Atan2Lanes4(wide(firstY), wide(firstX))));
            _mm_store_ps(last + i, _mm256_cvtpd_ps(Atan2Lanes4(wide(lastY), wide(lastX))));
            // Past 1/2 the arc sine is the arc tangent over the cosine, as CloseEuler takes it.
            const __m256d v = wide(sines), one = _mm256_set1_pd(1.0);
            const __m256d steep = _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), v), _mm256_set1_pd(0.5), _CMP_GT_OQ);
            __m256d angle = AsinSmall4(v);
            if (_mm256_movemask_pd(steep) != 0)
            {
                const __m256d cosine = _mm256_sqrt_pd(_mm256_mul_pd(_mm256_sub_pd(one, v), _mm256_add_pd(one, v)));
                angle = _mm256_blendv_pd(angle, Atan2Lanes4(v, cosine), steep);
            }
            _mm_store_ps(middle + i, _mm256_cvtpd_ps(angle));
        }
        for (int32_t i = 0; i < n; ++i)
        {
            if (alone[i])
            {
                CloseEuler<Order>(given[start + i], wanted, out[start + i]);
                continue;
            }
            float e[3] = {0.0f, 0.0f, 0.0f};
            if (wanted & (1u << axes.middle))
                e[axes.middle] = middle[i] * asinSign;
            if (wanted & (1u << axes.first))
                e[axes.first] = first[i];
            if (wanted & (1u << axes.last))
                e[axes.last] = last[i];
            out[start + i].x = e[0];
            out[start + i].y = e[1];
            out[start + i].z = e[2];
        }
    }
}

}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace
{
// The conversions of many rotations, one body per order.
struct CloseEulerOfMany
{
    template<int Order>
    static void Run(const Quaternionf* q, int32_t count, uint32_t wanted, Vector3f* out)
    {
        if (EulerAxesCloseUsesWideLanes())
            return CloseEulerWide<Order>(q, count, wanted, out);
        for (int32_t i = 0; i < count; ++i)
            CloseEuler<Order>(q[i], wanted, out[i]);
    }
};

struct EstimateEulerOfMany
{
    template<int Order>
    static void Run(const Quaternionf* q, int32_t count, uint32_t wanted, Vector3f* out)
    {
        if (EulerAxesCloseUsesWideLanes())
            return EstimateEulerWide<Order>(q, count, wanted & 7u, out);
        for (int32_t i = 0; i < count; ++i)
            kEstimators[Order][wanted & 7u](q[i], out[i]);
    }
};

using ManyConversion = void (*)(const Quaternionf*, int32_t, uint32_t, Vector3f*);
template<typename Form, int... orders>
constexpr std::array<ManyConversion, kRotationOrderCount> OrdersOf(std::integer_sequence<int, orders...>)
{
    return {&Form::template Run<orders>...};
}

template<typename Form>
void ConvertMany(const Quaternionf* q, int32_t count, RotationOrder order, uint32_t axes, Vector3f* out)
{
    static constexpr auto kOrders = OrdersOf<Form>(std::make_integer_sequence<int, kRotationOrderCount>());
    if (uint32_t(order) < uint32_t(kRotationOrderCount))
        return kOrders[order](q, count, axes, out);
    for (int32_t i = 0; i < count; ++i)
        out[i] = Vector3f::zero;
}
}

void QuaternionsToEulerAxesEstimate(const Quaternionf* q, int32_t count, RotationOrder order, uint32_t axes, Vector3f* out)
{
    ConvertMany<EstimateEulerOfMany>(q, count, order, axes, out);
}

bool EulerAxesCloseUsesWideLanes()
{
    static const bool hasAvx = __builtin_cpu_supports("avx");
    return hasAvx && !g_EulerAxesCloseForceNarrow;
}

void QuaternionsToEulerAxesClose(const Quaternionf* q, int32_t count, RotationOrder order, uint32_t axes, Vector3f* out)
{
    ConvertMany<CloseEulerOfMany>(q, count, order, axes, out);
}

namespace
{
// Reciprocal and reciprocal square root from the hardware estimates refined by two
// Newton steps; zero (or infinite) input keeps the raw estimate.
inline float RcpEst(float v)
{
    float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(v)));
    if (v == 0.0f || std::isinf(v))
        return r;
    r = r * (2.0f - v * r);
    r = r * (2.0f - v * r);
    return r;
}

inline float RsqrtEst(float v)
{
    float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v)));
    if (v == 0.0f || std::isinf(v))
        return r;
    r = r * (1.5f - 0.5f * v * r * r);
    r = r * (1.5f - 0.5f * v * r * r);
    return r;
}

inline float AtanEst(float v)
{
    if (std::fabs(v) <= 1.0f)
        return AtanPoly(v);
    return kHalfPI - AtanPoly(RcpEst(v));
}

inline float Atan2Est(float y, float x)
{
    float a = AtanEst(std::fabs(y * RcpEst(x)));
    float r = x < 0.0f ? kPI - a : a;
    return std::signbit(y) ? -r : r;
}

inline float SqrtEst(float v)
{
    return RcpEst(RsqrtEst(v));
}

inline float AsinEst(float v)
{
    return Atan2Est(v, SqrtEst(1.0f - v * v));
}
}

__m128 QuaternionToEuler4(__m128 qv, RotationOrder order)
{
    if ((uint32_t)order >= (uint32_t)kRotationOrderCount)
        return _mm_setzero_ps();

    alignas(16) float qf[4];
    _mm_store_ps(qf, qv);
    Quaternionf q(qf[0], qf[1], qf[2], qf[3]);
    QuatTerms t(q);
    OrderTerms o = ComputeOrderTerms(t, order);
    const Axes& axes = kAxes[order];

    float e[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float s2 = clamp(2.0f * o.s, -1.0f, 1.0f);
    e[axes.middle] = o.asinSign * AsinEst(s2);
    if (s2 * s2 < 0.99999595f)
    {
        e[axes.first] = Atan2Est(o.atanY[axes.first], o.atanX[axes.first]);
        e[axes.last] = Atan2Est(o.atanY[axes.last], o.atanX[axes.last]);
    }
    else
    {
        // The whole remaining rotation goes to the first-applied axis: with c its
        // quaternion component and k the squared length of the other two vector
        // components, the angle is atan2(2cw, w^2 - c^2), both terms scaled by k.
        int c = axes.first;
        float cv = qf[c];
        float o1 = qf[(c + 1) % 3], o2 = qf[(c + 2) % 3];
        float k = o1 * o1 + o2 * o2;
        e[axes.first] = Atan2Est(2.0f * cv * q.w * k, (q.w * q.w - cv * cv) * k);
        e[axes.last] = 0.0f;
    }
    return _mm_setr_ps(e[0], e[1], e[2], e[3]);
}
