/*
 * Finds the light-probe cell around a position with the weights of its corner probes, and looks up
 * scene offsets in a sorted key table. FindProbeCell walks from the hinted cell towards the
 * position; for a hull cell it hands over to ComputeOuterCellWeights, which asks one of the two
 * solvers how far to push the hull triangle out along its rays. The caller's hint is all that
 * carries over between walks. A table has to go through BuildSceneOffsetTable before
 * FindSceneOffset can search it.
 */
#include "Runtime/Camera/LightProbeSearch.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Graphics/RenderingHelpers.h"

namespace
{
const float kPi = 3.14159265358979323846f;

// Row vector times a matrix stored by rows.
Vector3f RowTimesMatrix(const Vector3f& v, const float m[9])
{
    return Vector3f(v.x * m[0] + v.y * m[3] + v.z * m[6], v.x * m[1] + v.y * m[4] + v.z * m[7],
        v.x * m[2] + v.y * m[5] + v.z * m[8]);
}

bool KeyLess(const SceneOffsetRecord& r, const uint64_t key[2])
{
    return r.key[0] < key[0] || (r.key[0] == key[0] && r.key[1] < key[1]);
}
}

float SolveOuterCellCubic(float a, float b, float c)
{
    // Substituting t = u - o removes the square term and leaves u^3 + 3qu + 2r = 0; the sign of d
    // then tells one real root from three.
    const float o = a / 3.0f;
    const float q = b / 3.0f - o * o;
    const float r = o * o * o - o * b / 2.0f + c / 2.0f;
    // With q = 0 the cubic is (t + o)^3 = -2r: its one real root directly, where
    // both general forms would divide zero by zero.
    if (q == 0.0f)
        return std::cbrt(-2.0f * r) - o;
    const float d = q * q * q + r * r;
    if (d > 0.0f)
    {
        const float s = std::cbrt(std::sqrt(d) - r);
        return s - o - q / s;
    }
    // Here q is below zero, so the square roots are real. For t^3 - 6t^2 + 11t - 6, o is -2, q is
    // -1/3 and r is 0; the loop yields 3, 1 and 2, and 1 is returned.
    const float m = std::cbrt(std::sqrt(-q * q * q));
    // The clamp keeps a rounding error from pushing the cosine outside the range acos accepts.
    const float angle = std::acos(std::clamp(-r / std::sqrt(-q * q * q), -1.0f, 1.0f));
    float roots[3];
    for (int k = 0; k < 3; ++k)
        roots[k] = (m - q / m) * std::cos((angle + 2.0f * kPi * float(k)) / 3.0f) - o;
    float best = -1.0f;
    bool found = false;
    for (float t : roots)
        if (t >= 0.0f && (!found || t < best))
        {
            best = t;
            found = true;
        }
    return found ? best : std::max(roots[0], std::max(roots[1], roots[2]));
}

float SolveOuterCellQuadratic(float a, float b, float c)
{
    // A nearly zero a would blow up the division by 2a, so the equation is solved as b t + c = 0.
    if (std::fabs(a) < 1e-5f)
        return std::fabs(b) > 1e-5f ? -c / b : 0.0f;
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return 0.0f;
    return (std::sqrt(disc) - b) / (2.0f * a);
}

void ComputeOuterCellWeights(const Vector3f corners[3], const Vector3f rays[3], const Vector3f& x, const LightProbeCell& cell,
    float weights[4])
{
    const Vector3f n = Cross(corners[2] - corners[0], corners[1] - corners[0]);
    if (Dot(x - corners[0], n) < 0.0f)
    {
        // With these weights FindProbeCell picks corner 3 and so steps through neighbors[3].
        weights[0] = weights[1] = weights[2] = 0.0f;
        weights[3] = -1.0f;
        return;
    }
    // Matrix and vector turn the position into the polynomial's coefficients; the cubic's leading
    // one is fixed at 1.
    const Vector3f k = RowTimesMatrix(x, cell.matrix) + cell.vector;
    const float t = cell.indices[3] == -1 ? SolveOuterCellCubic(k.x, k.y, k.z) : SolveOuterCellQuadratic(k.x, k.y, k.z);
    const Vector3f q0 = corners[0] + rays[0] * t;
    const Vector3f q1 = corners[1] + rays[1] * t;
    const Vector3f q2 = corners[2] + rays[2] * t;
    const Vector3f w = TriangleBarycentricCoordinates(q0, q1, q2, x);
    weights[0] = w.x;
    weights[1] = w.y;
    weights[2] = w.z;
    weights[3] = 0.0f;
}

void FindProbeCell(const LightProbeTetrahedralization& tetra, const Vector3f& position, int32_t& hint, float weights[4])
{
    // Without cells neither the hint nor the weights are written.
    const int32_t n = int32_t(tetra.cellCount);
    if (n <= 0)
        return;
    if (hint < 0 || hint >= n)
        hint = 0;
    Vector3f corners[4];
    int32_t previous[2] = {-1, -1};  // the cells examined one and two steps earlier
    // At most n cells are examined, so a walk that circles still ends; the weights then belong to
    // the last cell examined.
    for (int32_t step = 0; step < n; ++step)
    {
        const LightProbeCell& cell = tetra.cells[hint];
        for (int i = 0; i < 4; ++i)
        {
            // A negative index (an outer cell's fourth) names no probe.
            const int32_t p = cell.indices[i];
            if (p >= 0 && uint32_t(p) < tetra.probeCount)
                corners[i] = tetra.positions[p];
        }
        if (cell.indices[3] >= 0)
        {
            const Vector3f w = RowTimesMatrix(position - corners[3], cell.matrix);
            weights[0] = w.x;
            weights[1] = w.y;
            weights[2] = w.z;
            weights[3] = 1.0f - w.x - w.y - w.z;
        }
        else
        {
            Vector3f rays[3];
            for (int i = 0; i < 3; ++i)
            {
                const int32_t p = cell.indices[i];
                // A zero ray leaves its corner in place whatever t is.
                rays[i] = p >= 0 && uint32_t(p) < tetra.probeCount ? tetra.hullRays[p] : Vector3f(0, 0, 0);
            }
            ComputeOuterCellWeights(corners, rays, position, cell, weights);
        }
        if (weights[0] >= 0.0f && weights[1] >= 0.0f && weights[2] >= 0.0f && weights[3] >= 0.0f)
            return;
        // Near a shared face rounding can send the walk from A to B and back to A; it stops there,
        // even though a weight is still negative.
        if (hint == previous[1])
            return;
        // The lowest weight marks the face the position lies furthest beyond, so the walk leaves
        // through the neighbour opposite that corner.
        int corner;
        if (weights[0] < weights[1] && weights[0] < weights[2] && weights[0] < weights[3])
            corner = 0;
        else if (weights[1] < weights[2] && weights[1] < weights[3])
            corner = 1;
        else if (weights[2] >= weights[3])
            corner = 3;
        else
            corner = 2;
        const int32_t next = cell.neighbors[corner];
        // A neighbour outside the cell list ends the walk where it is.
        if (next < 0 || next >= n)
            return;
        previous[1] = previous[0];
        previous[0] = hint;
        hint = next;
    }
}

int32_t FindSceneOffset(const dynamic_array<SceneOffsetRecord>& table, const uint64_t key[2])
{
    // The binary search needs the order BuildSceneOffsetTable sorts by, which KeyLess repeats:
    // first word, then second.
    const SceneOffsetRecord* it = std::lower_bound(table.begin(), table.end(), key, KeyLess);
    if (it == table.end() || it->key[0] != key[0] || it->key[1] != key[1])
        return -1;
    return it->offset;
}

void BuildSceneOffsetTable(const SceneOffsetRecord* source, size_t count, dynamic_array<SceneOffsetRecord>& table)
{
    table.assign(source, source + count);
    std::sort(table.begin(), table.end(), [](const SceneOffsetRecord& a, const SceneOffsetRecord& b) {
        return a.key[0] < b.key[0] || (a.key[0] == b.key[0] && a.key[1] < b.key[1]);
    });
}
