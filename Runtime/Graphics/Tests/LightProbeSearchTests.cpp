// Light-probe cell search: the walk from a hint through inner and outer cells,
// its stop on oscillation, the outer cells' cubic and quadratic parameters
// (including the cubics with q = 0 whose general formulas divide zero by zero),
// and the scene offset table.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Runtime/Camera/LightProbeSearch.h"

namespace
{
// Probes at the unit axes and the origin; cell 0 the tetrahedron between them,
// cell 1 the outer cell on its face x + y + z = 1 (a quadratic cell whose
// parameter moves that face outwards along the shared hull ray).
struct ProbeScene
{
    std::vector<Vector3f> positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    std::vector<Vector3f> rays;
    std::vector<LightProbeCell> cells;

    ProbeScene()
    {
        const Vector3f out = Vector3f(1, 1, 1) / std::sqrt(3.0f);
        rays = {out, out, out, out};
        LightProbeCell inner = {{0, 1, 2, 3}, {-1, -1, -1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, Vector3f(0, 0, 0)};
        LightProbeCell outer = {{0, 2, 1, -2}, {-1, -1, -1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, Vector3f(0, -std::sqrt(3.0f), -1)};
        cells = {inner, outer};
    }
    LightProbeTetrahedralization Tetra() const
    {
        LightProbeTetrahedralization t;
        t.cells = cells.data();
        t.cellCount = uint32_t(cells.size());
        t.hullRays = rays.data();
        t.positions = positions.data();
        t.probeCount = uint32_t(positions.size());
        return t;
    }
};
}

TEST(LightProbeSearch, WalkFindsInnerAndOuterCellsFromAnyHint)
{
    ProbeScene scene;
    struct Case
    {
        int32_t hint;
        Vector3f position;
        int32_t cell;
        float weights[4];
    } cases[] = {
        {0, {0.2f, 0.2f, 0.2f}, 0, {0.2f, 0.2f, 0.2f, 0.4f}},
        {-1, {0.2f, 0.2f, 0.2f}, 0, {0.2f, 0.2f, 0.2f, 0.4f}},
        {7, {0.1f, 0.2f, 0.3f}, 0, {0.1f, 0.2f, 0.3f, 0.4f}},
        // Outside the hull: the outer cell, w3 = 0.
        {0, {1, 1, 1}, 1, {1.0f / 3, 1.0f / 3, 1.0f / 3, 0}},
        // Starting outside but behind the outer cell's face: (0, 0, 0, -1) there, then inwards.
        {1, {0.1f, 0.1f, 0.1f}, 0, {0.1f, 0.1f, 0.1f, 0.7f}},
        // On the shared face: the first cell that accepts it.
        {0, {0.5f, 0.5f, 0}, 0, {0.5f, 0.5f, 0, 0}},
    };
    for (const Case& c : cases)
    {
        int32_t hint = c.hint;
        float w[4] = {};
        FindProbeCell(scene.Tetra(), c.position, hint, w);
        EXPECT_EQ(c.cell, hint) << c.position.x;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(c.weights[i], w[i], 1e-5f) << c.position.x << " weight " << i;
    }
}

TEST(LightProbeSearch, OuterCellsNeverReadAProbeAtTheirNegativeIndex)
{
    // Positions start their block: reading index -1 would leave it (reported by the
    // address sanitizer).
    ProbeScene scene;
    scene.cells[1].indices[3] = -1;  // the cubic kind
    float w[4];
    const Vector3f corners[3] = {scene.positions[0], scene.positions[2], scene.positions[1]};
    const Vector3f rays[3] = {scene.rays[0], scene.rays[0], scene.rays[0]};
    LightProbeCell cubic = scene.cells[1];
    cubic.vector = Vector3f(0, 0, -8);  // t^3 - 8 = 0: t = 2
    for (float& m : cubic.matrix)
        m = 0;
    ComputeOuterCellWeights(corners, rays, Vector3f(1, 1, 1), cubic, w);
    EXPECT_EQ(0.0f, w[3]);
    EXPECT_TRUE(std::isfinite(w[0]) && std::isfinite(w[1]) && std::isfinite(w[2]));

    scene.cells[1] = cubic;
    int32_t hint = 1;
    FindProbeCell(scene.Tetra(), Vector3f(0.1f, 0.1f, 0.1f), hint, w);
    EXPECT_EQ(0, hint);
    EXPECT_NEAR(0.7f, w[3], 1e-5f);
}

TEST(LightProbeSearch, CellsPointingAtEachOtherStopTheWalk)
{
    ProbeScene scene;
    LightProbeCell a = scene.cells[0];
    for (int32_t& n : a.neighbors)
        n = 1;
    LightProbeCell b = a;
    for (int32_t& n : b.neighbors)
        n = 0;
    scene.cells = {a, b, a};
    int32_t hint = 0;
    float w[4];
    FindProbeCell(scene.Tetra(), Vector3f(-1, 0, 0), hint, w);
    // Cells 0, 1, 0 examined: the third visit ends the walk there.
    EXPECT_EQ(0, hint);
    EXPECT_EQ(-1.0f, w[0]);
}

TEST(LightProbeSearch, CubicRootsIncludingTheOnesWithQZero)
{
    struct Case
    {
        float a, b, c;
        float root;
    } cases[] = {
        {0, 0, 8, -2.0f},      // q = 0, r > 0: s would be 0 and q / s 0 / 0
        {3, 3, 1, -1.0f},      // (t + 1)^3: q = 0, D = 0, the angle 0 / 0
        {-6, 12, -8, 2.0f},    // (t - 2)^3
        {0, 0, -8, 2.0f},      // q = 0, r < 0
        {-6, 11, -6, 1.0f},    // roots 1, 2, 3: the smallest one >= 0
        {0, -7, -6, 3.0f},     // roots -2, -1, 3
        {6, 11, 6, -1.0f},     // roots -3, -2, -1: none >= 0, the largest
        {0, 1, -2, 1.0f},      // one real root
    };
    for (const Case& c : cases)
    {
        const float t = SolveOuterCellCubic(c.a, c.b, c.c);
        EXPECT_TRUE(std::isfinite(t)) << c.a << " " << c.b << " " << c.c;
        EXPECT_NEAR(c.root, t, 2e-3f) << c.a << " " << c.b << " " << c.c;
    }
    struct Quadratic
    {
        float a, b, c;
        float t;
    } quadratics[] = {{0, 0, 5, 0}, {0, 2, -4, 2}, {1, 0, 1, 0}, {1, 0, -4, 2}, {1e-6f, 1e-6f, 3, 0}};
    for (const Quadratic& q : quadratics)
        EXPECT_NEAR(q.t, SolveOuterCellQuadratic(q.a, q.b, q.c), 1e-6f) << q.a << " " << q.b << " " << q.c;
}

TEST(LightProbeSearch, SceneOffsetsAreFoundByTheirFullKey)
{
    const SceneOffsetRecord source[] = {{{5, 1}, 50}, {{1, 9}, 10}, {{5, 0}, 40}, {{2, 2}, 20}};
    dynamic_array<SceneOffsetRecord> table(kMemTempAlloc);
    BuildSceneOffsetTable(source, 4, table);
    ASSERT_EQ(4u, table.size());
    EXPECT_EQ(1u, table[0].key[0]);
    EXPECT_EQ(0u, table[2].key[1]);
    const uint64_t keys[][2] = {{5, 1}, {5, 0}, {1, 9}, {5, 2}, {0, 0}, {9, 9}};
    const int32_t expected[] = {50, 40, 10, -1, -1, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], FindSceneOffset(table, keys[i])) << i;
}

TEST(LightProbeSearch, DamagedTetrahedralizationsEndTheWalkWithoutStrayReads)
{
    // Probe and cell data come from files: indices and neighbours of any value.
    std::mt19937 random(206);
    std::uniform_int_distribution<int32_t> anyIndex(-5, 40);
    std::uniform_real_distribution<float> anyFloat(-3.0f, 3.0f);
    for (int round = 0; round < 300; ++round)
    {
        std::vector<Vector3f> positions(1 + random() % 8), rays(positions.size());
        for (size_t i = 0; i < positions.size(); ++i)
        {
            positions[i] = Vector3f(anyFloat(random), anyFloat(random), anyFloat(random));
            rays[i] = Vector3f(anyFloat(random), anyFloat(random), anyFloat(random));
        }
        std::vector<LightProbeCell> cells(1 + random() % 6);
        for (LightProbeCell& c : cells)
        {
            for (int i = 0; i < 4; ++i)
            {
                c.indices[i] = round % 5 == 0 ? int32_t(random()) : anyIndex(random);
                c.neighbors[i] = round % 7 == 0 ? int32_t(random()) : anyIndex(random);
            }
            for (float& m : c.matrix)
                m = anyFloat(random);
            c.vector = Vector3f(anyFloat(random), anyFloat(random), anyFloat(random));
        }
        LightProbeTetrahedralization t;
        t.cells = cells.data();
        t.cellCount = uint32_t(cells.size());
        t.hullRays = rays.data();
        t.positions = positions.data();
        t.probeCount = uint32_t(positions.size());
        int32_t hint = anyIndex(random);
        float w[4] = {};
        FindProbeCell(t, Vector3f(anyFloat(random), anyFloat(random), anyFloat(random)), hint, w);
        EXPECT_GE(hint, 0);
        EXPECT_LT(hint, int32_t(cells.size()));
    }
}
