#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Runtime/GI/GIScenePrecompute.h"

namespace
{
struct P
{
    float x, y, z;
};

// A rectangle from its corner o along u and v (its lit side along u x v), UVs over [0, 1].
GISurface Quad(P o, P u, P v, uint32_t albedo = 0xFFFFFFFFu)
{
    GISurface s;
    const P corners[4] = {o, {o.x + u.x, o.y + u.y, o.z + u.z}, {o.x + u.x + v.x, o.y + u.y + v.y, o.z + u.z + v.z},
                          {o.x + v.x, o.y + v.y, o.z + v.z}};
    for (const P& c : corners)
        s.positions.insert(s.positions.end(), {c.x, c.y, c.z});
    s.uv = {0, 0, 1, 0, 1, 1, 0, 1};
    s.indices = {0, 1, 2, 0, 2, 3};
    s.albedo = albedo;
    return s;
}

// The unit cube seen from inside: floor, ceiling, left, right, back, front.
std::vector<GISurface> Box(bool withCeiling)
{
    std::vector<GISurface> faces = {
        Quad({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0xFF808080u),
        Quad({0, 1, 0}, {1, 0, 0}, {0, 0, 1}),
        Quad({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0xFF0000FFu),
        Quad({1, 0, 0}, {0, 0, 1}, {0, 1, 0}),
        Quad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
        Quad({0, 0, 1}, {0, 1, 0}, {1, 0, 0}),
    };
    if (!withCeiling)
        faces.erase(faces.begin() + 1);
    for (size_t i = 0; i < faces.size(); ++i)
        faces[i].instance = Hash128(uint64_t(i) + 1, 3);
    return faces;
}

GIPrecomputeResult Precompute(const std::vector<GISurface>& surfaces, float texelsPerUnit = 4.0f)
{
    GIPrecomputeSettings settings;
    settings.texelsPerUnit = texelsPerUnit;
    GIPrecomputeResult result;
    std::string error;
    EXPECT_TRUE(PrecomputeGISystem(surfaces, settings, Geo::GeoGuid {1, 2}, result, error)) << error;
    return result;
}

double RowSum(const Enlighten::ClusterGraph& g, int32_t i)
{
    double sum = 0.0;
    for (int32_t k = g.rowStart[size_t(i)]; k < g.rowStart[size_t(i) + 1]; ++k)
        sum += g.factor[size_t(k)];
    return sum;
}

float Factor(const Enlighten::ClusterGraph& g, int32_t i, int32_t j)
{
    for (int32_t k = g.rowStart[size_t(i)]; k < g.rowStart[size_t(i) + 1]; ++k)
        if (g.column[size_t(k)] == j)
            return g.factor[size_t(k)];
    return 0.0f;
}

// The cluster whose position is nearest the point.
int32_t ClusterNear(const Enlighten::ClusterGraph& g, P p)
{
    int32_t best = -1;
    float bestD = std::numeric_limits<float>::max();
    for (int32_t i = 0; i < g.GetClusterCount(); ++i)
    {
        const float dx = g.position[size_t(i) * 3] - p.x, dy = g.position[size_t(i) * 3 + 1] - p.y,
                    dz = g.position[size_t(i) * 3 + 2] - p.z;
        if (dx * dx + dy * dy + dz * dz < bestD)
        {
            bestD = dx * dx + dy * dy + dz * dz;
            best = i;
        }
    }
    return best;
}
}

// Inside a closed box everything that leaves a cluster lands on the box: every
// row sends out (nearly) all, nothing sees the sky, and the normals face inwards.
TEST(GIScenePrecompute, AClosedBoxKeepsAllItsLight)
{
    const GIPrecomputeResult r = Precompute(Box(true), 8.0f);
    const Enlighten::ClusterGraph& g = r.source.graph;
    for (int32_t i = 0; i < g.GetClusterCount(); ++i)
    {
        EXPECT_GT(RowSum(g, i), 0.93) << i;
        EXPECT_LE(RowSum(g, i), 1.0) << i;
        EXPECT_EQ(g.skyVisibility[size_t(i)], 0.0f) << i;
        // From the centre of the box a wall's point lies on its lit side.
        float toCentre = 0.0f;
        for (int c = 0; c < 3; ++c)
            toCentre += (0.5f - g.position[size_t(i) * 3 + c]) * g.normal[size_t(i) * 3 + c];
        EXPECT_GT(toCentre, 0.0f) << i;
    }
    // The graph is one the solver accepts.
    std::vector<uint8_t> bytes;
    Enlighten::ClusterGraph back;
    ASSERT_TRUE(Enlighten::WriteClusterGraph(g, bytes));
    EXPECT_TRUE(Enlighten::ReadClusterGraph(bytes.data(), bytes.size(), back));
}

// Without its ceiling the box lets its floor see the sky, its walls less, and
// more near their top than near the floor.
TEST(GIScenePrecompute, AnOpenBoxSeesTheSkyFromWhereItIsOpen)
{
    const GIPrecomputeResult r = Precompute(Box(false), 8.0f);
    const Enlighten::ClusterGraph& g = r.source.graph;
    const int32_t floorCentre = ClusterNear(g, {0.5f, 0, 0.5f});
    const int32_t wallLow = ClusterNear(g, {0, 0.05f, 0.5f}), wallHigh = ClusterNear(g, {0, 0.95f, 0.5f});
    // The opening's view factor from the floor's middle is 0.24.
    EXPECT_GT(g.skyVisibility[size_t(floorCentre)], 0.15f);
    EXPECT_LT(g.skyVisibility[size_t(floorCentre)], 0.35f);
    EXPECT_GT(g.skyVisibility[size_t(wallHigh)], g.skyVisibility[size_t(wallLow)] + 0.2f);
    // What does not reach the box leaves through the opening.
    EXPECT_LT(RowSum(g, floorCentre), 1.0 - g.skyVisibility[size_t(floorCentre)] + 0.05);
}

// Two small facing squares: the form factor of the disc formula, equal
// exchange both ways (A_i F_ij = A_j F_ji), and nothing with a plate between.
TEST(GIScenePrecompute, FacingSquaresExchangeAsTheyShouldUnlessBlocked)
{
    struct Case
    {
        bool blocked;
        float expected;
    } cases[] = {{false, 0.04f / (3.14159265f * 4.0f + 0.04f)}, {true, 0.0f}};
    for (const Case& c : cases)
    {
        std::vector<GISurface> s = {Quad({0, 0, 0}, {0.2f, 0, 0}, {0, 0.2f, 0}),  // lit side +z
                                    Quad({0, 0, 2}, {0, 0.2f, 0}, {0.2f, 0, 0})};  // lit side -z
        if (c.blocked)
            s.push_back(Quad({-1, -1, 1}, {0, 3, 0}, {3, 0, 0}));
        // One cluster a square.
        const GIPrecomputeResult r = Precompute(s, 1.0f);
        const Enlighten::ClusterGraph& g = r.source.graph;
        ASSERT_GE(g.area.size(), 2u);
        EXPECT_EQ(r.source.clusterMaterials[1], 1);
        EXPECT_NEAR(g.area[0], 0.04f, 1e-6f);
        EXPECT_NEAR(Factor(g, 0, 1), c.expected, 1e-4f) << c.blocked;
        EXPECT_NEAR(g.area[0] * Factor(g, 0, 1), g.area[1] * Factor(g, 1, 0), 1e-7f);
    }
}

// The layout: each surface's UV square, through its scale-offset, covers texels
// of its own clusters; the gutter repeats them; the areas add up to the
// surface; the albedo and the materials follow the surface.
TEST(GIScenePrecompute, EachSurfaceOwnsTheTexelsItsScaleOffsetPointsAt)
{
    std::vector<GISurface> s = {Quad({0, 0, 0}, {2, 0, 0}, {0, 3, 0}, 0xFF0000FFu),
                                Quad({0, 0, 1}, {0, 1, 0}, {1, 0, 0}, 0xFF00FF00u)};
    s[0].instance = Hash128(11, 1);
    s[1].instance = Hash128(22, 1);
    const GIPrecomputeResult r = Precompute(s, 4.0f);
    const Enlighten::ClusterGraph& g = r.source.graph;
    ASSERT_EQ(r.surfaceST.size(), 2u);
    const int32_t w = g.outputWidth, h = g.outputHeight;
    EXPECT_EQ(w % 2, 0);
    EXPECT_EQ(h % 2, 0);
    for (size_t k = 0; k < 2; ++k)
    {
        const Vector4f st = r.surfaceST[k];
        double area = 0.0;
        for (int32_t c = 0; c < g.GetClusterCount(); ++c)
            if (r.source.clusterMaterials[size_t(c)] == int32_t(k))
                area += g.area[size_t(c)];
        EXPECT_NEAR(area, k == 0 ? 6.0 : 1.0, 1e-3) << k;
        const float uvs[][2] = {{0.01f, 0.01f}, {0.5f, 0.5f}, {0.99f, 0.2f}, {0.3f, 0.99f}};
        for (const auto& uv : uvs)
        {
            const int32_t x = int32_t((uv[0] * st.x + st.z) * float(w)), y = int32_t((uv[1] * st.y + st.w) * float(h));
            ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h);
            const int32_t cluster = g.texelCluster[size_t(y * w + x)];
            ASSERT_GE(cluster, 0);
            EXPECT_EQ(r.source.clusterMaterials[size_t(cluster)], int32_t(k));
            const int32_t albedoTexel = (y / 2) * (w / 2) + x / 2;
            EXPECT_EQ(r.source.albedo[size_t(albedoTexel)], s[k].albedo);
            EXPECT_EQ(r.source.albedoClusters[size_t(albedoTexel)], cluster);
        }
        // A texel just outside the square (in the gutter) repeats the edge's cluster.
        const int32_t x0 = int32_t(st.z * float(w)), y0 = int32_t(st.w * float(h));
        EXPECT_EQ(g.texelCluster[size_t(y0 * w + x0 - 1)], g.texelCluster[size_t(y0 * w + x0)]);
        EXPECT_EQ(g.texelCluster[size_t((y0 - 1) * w + x0)], g.texelCluster[size_t(y0 * w + x0)]);
    }
    EXPECT_EQ(r.source.materialInstances, (std::vector<Hash128> {Hash128(11, 1), Hash128(22, 1)}));
    GISystemFiles files;
    ASSERT_TRUE(BuildSystemFiles(r.source, files));
    files.Release();
}

TEST(GIScenePrecompute, SurfacesThatCannotBeLaidOutAreRefused)
{
    struct Case
    {
        const char* name;
        void (*damage)(GISurface&);
        float texelsPerUnit;
        const char* error;
    } cases[] = {
        {"no triangles", [](GISurface& s) { s.indices.clear(); }, 4.0f, "has no triangles"},
        {"index past", [](GISurface& s) { s.indices[4] = 4; }, 4.0f, "index past its vertices"},
        {"uv missing", [](GISurface& s) { s.uv.pop_back(); }, 4.0f, "not one UV per vertex"},
        {"uv outside", [](GISurface& s) { s.uv[2] = 1.5f; }, 4.0f, "UVs outside [0, 1]"},
        {"not finite", [](GISurface& s) { s.positions[1] = std::numeric_limits<float>::quiet_NaN(); }, 4.0f,
         "not finite"},
        {"no area", [](GISurface& s) { s.positions.assign(s.positions.size(), 1.0f); }, 4.0f, "has no area"},
        {"too large", [](GISurface&) {}, 300.0f, "needs more than 256 texels"},
    };
    for (const Case& c : cases)
    {
        std::vector<GISurface> s = {Quad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), Quad({0, 0, 1}, {0, 1, 0}, {1, 0, 0})};
        c.damage(s[1]);
        GIPrecomputeSettings settings;
        settings.texelsPerUnit = c.texelsPerUnit;
        GIPrecomputeResult result;
        std::string error;
        EXPECT_FALSE(PrecomputeGISystem(s, settings, Geo::GeoGuid {1, 2}, result, error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        if (c.texelsPerUnit == 4.0f)
        {
            EXPECT_NE(error.find("surface 1"), std::string::npos) << c.name << ": " << error;
        }
    }
}

// Meshes come from scene files: damaged numbers and indices are laid out or
// refused with a reason, never read past their arrays, and what is laid out is
// a graph the solver accepts.
TEST(GIScenePrecompute, DamagedSurfacesAreLaidOutOrRefused)
{
    uint32_t state = 0x9E3779B9u;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e30f,
                              1e30f, 0.0f, -0.0f, 1.0f, 1.0001f, -1e-5f, 3.0f};
    for (int round = 0; round < 300; ++round)
    {
        std::vector<GISurface> s = Box(round % 2 == 0);
        for (int damage = 0; damage < 1 + int(next() % 4); ++damage)
        {
            GISurface& victim = s[next() % s.size()];
            switch (next() % 5)
            {
                case 0: victim.positions[next() % victim.positions.size()] = specials[next() % 10]; break;
                case 1: victim.uv[next() % victim.uv.size()] = specials[next() % 10]; break;
                case 2: victim.indices[next() % victim.indices.size()] = next() % 9; break;
                case 3: victim.indices.resize(next() % (victim.indices.size() + 2)); break;
                default: victim.uv.resize(next() % (victim.uv.size() + 3)); break;
            }
        }
        GIPrecomputeSettings settings;
        settings.texelsPerUnit = float(1 + next() % 12);
        GIPrecomputeResult result;
        std::string error;
        if (PrecomputeGISystem(s, settings, Geo::GeoGuid {1, 2}, result, error))
        {
            std::vector<uint8_t> bytes;
            EXPECT_TRUE(Enlighten::WriteClusterGraph(result.source.graph, bytes)) << round;
            GISystemFiles files;
            EXPECT_TRUE(BuildSystemFiles(result.source, files)) << round;
            files.Release();
        }
        else
            EXPECT_FALSE(error.empty()) << round;
    }
}

namespace
{
// What a probe's weights add up to for one basis function: over the clusters
// it sees (as if every one shone with radiosity 1) and over the sky.
struct ProbeSums
{
    double clusters[9] = {};
    double sky[9] = {};
};

ProbeSums SumsOf(const Enlighten::ProbeGraph& graph, int32_t probe)
{
    ProbeSums sums;
    for (int32_t e = graph.rowStart[size_t(probe)]; e < graph.rowStart[size_t(probe) + 1]; ++e)
        for (int k = 0; k < 9; ++k)
            sums.clusters[k] += graph.entries[size_t(e)].weights[k];
    for (int k = 0; k < 9; ++k)
        sums.sky[k] = graph.skyWeights[size_t(probe) * 9 + size_t(k)];
    return sums;
}

Enlighten::ProbeGraph Probes(const std::vector<GISurface>& surfaces, const std::vector<Vector3f>& positions)
{
    const GIPrecomputeResult system = Precompute(surfaces, 8.0f);
    Enlighten::ProbeGraph graph;
    std::string error;
    EXPECT_TRUE(PrecomputeGIProbeSet(surfaces, system, positions, 1024, graph, error)) << error;
    return graph;
}

// The constant basis function times the whole sphere, over pi: what a probe
// gathers all around from radiance 1 / pi.
constexpr double kWholeSphere = 0.282094806 * 4.0;
}

// Inside a closed box of even radiosity a probe anywhere sees the same light
// from every side: the constant band holds the whole sphere, the others
// nothing, and no sky.
TEST(GIScenePrecompute, AProbeInAClosedBoxGathersTheWholeSphereEvenly)
{
    const std::vector<Vector3f> positions = {{0.5f, 0.5f, 0.5f}, {0.5f, 0.2f, 0.5f}, {0.25f, 0.7f, 0.35f}};
    const Enlighten::ProbeGraph graph = Probes(Box(true), positions);
    ASSERT_EQ(3, graph.GetProbeCount());
    for (int32_t p = 0; p < 3; ++p)
    {
        const ProbeSums sums = SumsOf(graph, p);
        EXPECT_NEAR(sums.clusters[0], kWholeSphere, kWholeSphere * 1e-3) << p;
        for (int k = 1; k < 4; ++k)
            EXPECT_LT(std::fabs(sums.clusters[k]), 0.02 * sums.clusters[0]) << p << " band " << k;
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(0.0, sums.sky[k]) << p;
    }
    // The solver takes the graph.
    std::vector<uint8_t> bytes;
    Enlighten::ProbeGraph back;
    ASSERT_TRUE(Enlighten::WriteProbeGraph(graph, bytes));
    EXPECT_TRUE(Enlighten::ReadProbeGraph(bytes.data(), bytes.size(), back));
}

// Without the ceiling the probe at the centre sees the sky through the top
// face, a sixth of the sphere, and from above: the sky's y band (whose basis
// is -0.4886 y) is negative, the walls still fill the rest of the sphere, and
// a probe lower down sees less sky.
TEST(GIScenePrecompute, AProbeInAnOpenBoxSeesTheSkyAbove)
{
    const Enlighten::ProbeGraph graph = Probes(Box(false), {{0.5f, 0.5f, 0.5f}, {0.5f, 0.1f, 0.5f}});
    const ProbeSums centre = SumsOf(graph, 0), low = SumsOf(graph, 1);
    const double sixth = kWholeSphere / 6.0;
    EXPECT_NEAR(centre.sky[0], sixth, sixth * 0.03);
    EXPECT_LT(centre.sky[1], -0.5 * centre.sky[0]);
    EXPECT_NEAR(centre.sky[3], 0.0, 0.05 * centre.sky[0]);
    EXPECT_NEAR(centre.sky[0] + centre.clusters[0], kWholeSphere, kWholeSphere * 1e-3);
    EXPECT_LT(low.sky[0], centre.sky[0] * 0.5);
    EXPECT_NEAR(low.sky[0] + low.clusters[0], kWholeSphere, kWholeSphere * 1e-3);
}

// A probe behind the red left wall (outside the box) sees only the walls'
// backs: nothing of the box lights it, the sky all but the box does.
TEST(GIScenePrecompute, AProbeSeesNoSurfaceFromBehind)
{
    const Enlighten::ProbeGraph graph = Probes(Box(true), {{-0.5f, 0.5f, 0.5f}});
    const ProbeSums outside = SumsOf(graph, 0);
    EXPECT_EQ(graph.rowStart[0], graph.rowStart[1]);
    EXPECT_GT(outside.sky[0], kWholeSphere * 0.7);
    // The box hides part of the +x side: the x band (basis -0.4886 x) leans to -x, so it is positive.
    EXPECT_GT(outside.sky[3], 0.0);
}

TEST(GIScenePrecompute, ProbeSetsThatCannotBeMadeAreRefused)
{
    const std::vector<GISurface> box = Box(true);
    const GIPrecomputeResult system = Precompute(box, 4.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct
    {
        std::vector<Vector3f> probes;
        int32_t skyRays;
        const char* why;
    } cases[] = {
        {{}, 64, "1 to 4096 probes"},
        {std::vector<Vector3f>(4097, Vector3f(0.5f, 0.5f, 0.5f)), 64, "1 to 4096 probes"},
        {{{0.5f, 0.5f, 0.5f}, {nan, 0.5f, 0.5f}}, 64, "probe 1 has numbers that are not finite"},
        {{{0.5f, inf, 0.5f}}, 64, "probe 0 has numbers that are not finite"},
        {{{0.5f, 0.5f, 0.5f}}, 0, "1 to 65536 rays"},
    };
    for (const auto& c : cases)
    {
        Enlighten::ProbeGraph graph;
        graph.skyWeights.assign(9, 1.0f);
        std::string error;
        EXPECT_FALSE(PrecomputeGIProbeSet(box, system, c.probes, c.skyRays, graph, error)) << c.why;
        EXPECT_NE(std::string::npos, error.find(c.why)) << error;
        // Nothing is made of a refused set.
        EXPECT_EQ(9u, graph.skyWeights.size());
    }
}
