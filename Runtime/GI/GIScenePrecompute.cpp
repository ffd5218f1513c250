/*
 * Precomputes light transport for a set of surfaces and for light probes. PrecomputeGISystem gives
 * each surface a square of texels, packs the squares into one output, makes a cluster for each 2x2
 * block covered by a triangle, then computes the factors between clusters and their view of the
 * sky. PrecomputeGIProbeSet casts rays from probes and credits hits to those clusters, so it needs
 * the earlier result together with the same surfaces in the same order. Both build into a local
 * object and move it out at the end: a failure sets the error text and leaves the output
 * untouched.
 */
#include "Runtime/GI/GIScenePrecompute.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Math/SphericalHarmonicsL2.h"

namespace
{
// Border texels on each side of a square. Like the edges it is even, which keeps each interior
// origin even; the half-size albedo map relies on that to line up with the 2x2 blocks.
constexpr int32_t kGutter = 2;
constexpr float kPi = 3.14159265358979f;

struct V3
{
    float x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(V3 a) { return std::sqrt(Dot(a, a)); }

// World-space corners with their UVs and the index of the owning surface. The winding a, b, c sets
// the side the normal points to.
struct Triangle
{
    V3 a, b, c;
    float ua, va, ub, vb, uc, vc;
    int32_t surface;
};

// Does no bounds check; both callers test the index against the vertex count first.
V3 Vertex(const GISurface& s, uint32_t i)
{
    return {s.positions[size_t(i) * 3], s.positions[size_t(i) * 3 + 1], s.positions[size_t(i) * 3 + 2]};
}

// The barycentric weights of (u, v) in the triangle's UVs; false outside it.
bool UVWeights(const Triangle& t, float u, float v, float& wa, float& wb, float& wc)
{
    // Twice the signed UV area of the triangle. Dividing by it makes the weights come out alike
    // for either winding; a sliver near zero is refused and its weights stay unset.
    const float d = (t.vb - t.vc) * (t.ua - t.uc) + (t.uc - t.ub) * (t.va - t.vc);
    if (std::fabs(d) < 1e-12f)
        return false;
    wa = ((t.vb - t.vc) * (u - t.uc) + (t.uc - t.ub) * (v - t.vc)) / d;
    wb = ((t.vc - t.va) * (u - t.uc) + (t.ua - t.uc) * (v - t.vc)) / d;
    wc = 1.0f - wa - wb;
    // A little slack, so that rounding does not lose a point lying on the edge shared by two
    // triangles. Both may then claim it, and the caller takes the first.
    const float e = -1e-5f;
    return wa >= e && wb >= e && wc >= e;
}

// Where along p + t dir the ray meets the triangle (false when it misses it).
bool RayHit(const Triangle& t, V3 p, V3 dir, float& along)
{
    // The Möller-Trumbore test. It accepts either sign of the determinant, so triangles are hit
    // from both sides. The distance is in multiples of dir's length and can be negative, which
    // callers must filter out.
    const V3 e1 = t.b - t.a, e2 = t.c - t.a;
    const V3 h = Cross(dir, e2);
    const float det = Dot(e1, h);
    if (std::fabs(det) < 1e-12f)
        return false;
    const float inv = 1.0f / det;
    const V3 s = p - t.a;
    const float u = Dot(s, h) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    const V3 qv = Cross(s, e1);
    const float v = Dot(dir, qv) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    along = Dot(e2, qv) * inv;
    return true;
}

// Whether the open segment from p to q crosses a triangle (ends excluded).
bool Blocked(const std::vector<Triangle>& triangles, V3 p, V3 q, bool toInfinity)
{
    // dir is not normalised, so a hit at 1 lies at q and the margins are fractions of the segment:
    // over 10 units, hits within 0.001 of either end are ignored. With toInfinity, q only gives
    // the direction.
    const V3 dir = q - p;
    float along = 0.0f;
    for (const Triangle& t : triangles)
        if (RayHit(t, p, dir, along) && along > 1e-4f && (toInfinity || along < 1.0f - 1e-4f))
            return true;
    return false;
}

bool Finite(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float f) { return std::isfinite(f); });
}

struct Placed
{
    int32_t edge;  // interior texels per side, even
    int32_t x, y;  // interior origin in the output
};
}

bool PrecomputeGISystem(const std::vector<GISurface>& surfaces, const GIPrecomputeSettings& settings,
                        const Geo::GeoGuid& id, GIPrecomputeResult& result, std::string& error)
{
    if (surfaces.empty())
    {
        error = "no surfaces";
        return false;
    }
    // Written as a negated comparison so that NaN is refused too. The smallest allowed output, 6
    // texels, is a 2-texel square with its two gutters.
    if (!(settings.texelsPerUnit > 0.0f) || settings.maxOutputSize < 2 + 2 * kGutter || settings.skyRays < 0)
    {
        error = "the settings are out of range";
        return false;
    }
    std::vector<Triangle> triangles;
    std::vector<Placed> placed(surfaces.size());
    for (size_t s = 0; s < surfaces.size(); ++s)
    {
        const GISurface& surface = surfaces[s];
        const std::string name = "surface " + std::to_string(s);
        const size_t vertices = surface.positions.size() / 3;
        if (surface.positions.size() % 3 != 0 || surface.uv.size() != vertices * 2 || surface.indices.empty() ||
            surface.indices.size() % 3 != 0)
        {
            error = name + " has no triangles, or not one UV per vertex";
            return false;
        }
        if (!Finite(surface.positions) || !Finite(surface.uv))
        {
            error = name + " has numbers that are not finite";
            return false;
        }
        // Small overshoots from rounding pass; they are not clamped.
        for (float t : surface.uv)
            if (t < -1e-4f || t > 1.0f + 1e-4f)
            {
                error = name + " has UVs outside [0, 1]";
                return false;
            }
        double area = 0.0;
        for (size_t i = 0; i < surface.indices.size(); i += 3)
        {
            const uint32_t a = surface.indices[i], b = surface.indices[i + 1], c = surface.indices[i + 2];
            if (a >= vertices || b >= vertices || c >= vertices)
            {
                error = name + " has an index past its vertices";
                return false;
            }
            Triangle t {Vertex(surface, a), Vertex(surface, b), Vertex(surface, c),
                        surface.uv[a * 2], surface.uv[a * 2 + 1], surface.uv[b * 2], surface.uv[b * 2 + 1],
                        surface.uv[c * 2], surface.uv[c * 2 + 1], int32_t(s)};
            area += 0.5 * Length(Cross(t.b - t.a, t.c - t.a));
            triangles.push_back(t);
        }
        // The negated form also catches an area that became NaN through overflow. Single
        // degenerate triangles are fine as long as the surface as a whole has area.
        if (!(area > 1e-8))
        {
            error = name + " has no area";
            return false;
        }
        // The side grows with the root of the area and is rounded up to an even number, since
        // clusters are 2x2 blocks. For 9 square units at 1.5 texels per unit, 3 * 1.5 = 4.5
        // becomes 6.
        const double wanted = std::ceil(std::sqrt(area) * settings.texelsPerUnit / 2.0) * 2.0;
        const int32_t most = settings.maxOutputSize - 2 * kGutter;
        // Compared as doubles before the cast below, because a huge value would not fit an
        // int32_t.
        if (wanted > double(most))
        {
            error = name + " needs more than " + std::to_string(settings.maxOutputSize) + " texels a side";
            return false;
        }
        placed[s].edge = std::max(2, int32_t(wanted));
    }

    // Shelves, largest squares first, in the narrowest power-of-two width they fit.
    std::vector<size_t> order(surfaces.size());
    for (size_t s = 0; s < order.size(); ++s)
        order[s] = s;
    // With sizes descending, the first square on a shelf is its tallest. The stable sort keeps
    // equal squares in input order, so the same input gives the same layout.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return placed[a].edge > placed[b].edge; });
    int32_t width = 0, height = 0;
    // Each width packs from scratch and overwrites the origins, so the ones that remain belong to
    // the width that fits. Two squares of edge 4 take 8 texels each: width 8 would need height 16
    // and fails, while width 16 holds both on one shelf, giving a 16x8 output with interiors at
    // (2, 2) and (10, 2).
    for (int32_t w = 8; w <= settings.maxOutputSize && width == 0; w *= 2)
    {
        int32_t x = 0, y = 0, shelf = 0;
        bool fits = true;
        for (size_t s : order)
        {
            const int32_t size = placed[s].edge + 2 * kGutter;
            if (size > w)
            {
                fits = false;
                break;
            }
            if (x + size > w)
            {
                x = 0;
                y += shelf;
                shelf = 0;
            }
            placed[s].x = x + kGutter;
            placed[s].y = y + kGutter;
            x += size;
            shelf = std::max(shelf, size);
        }
        // The height may not exceed the width, but it is not rounded to a power of two.
        if (fits && y + shelf <= w && y + shelf <= settings.maxOutputSize)
        {
            width = w;
            height = y + shelf;
        }
    }
    if (width == 0)
    {
        error = "the surfaces need an output larger than " + std::to_string(settings.maxOutputSize) + " texels a side";
        return false;
    }

    Enlighten::ClusterGraph graph;
    graph.outputWidth = width;
    graph.outputHeight = height;
    // -1 marks a texel without a cluster, both between squares and where no triangle covers a
    // block.
    graph.texelCluster.assign(size_t(width) * size_t(height), -1);
    std::vector<V3> position, normal;
    std::vector<int32_t> clusterSurface;
    for (size_t s = 0; s < surfaces.size(); ++s)
    {
        const Placed& p = placed[s];
        const int32_t blocks = p.edge / 2;
        std::vector<int32_t> blockCluster(size_t(blocks) * size_t(blocks), -1);
        for (int32_t by = 0; by < blocks; ++by)
            for (int32_t bx = 0; bx < blocks; ++bx)
            {
                // The block's centre in the surface's UVs. With an edge of 6 the three blocks
                // sample at 1/6, 3/6 and 5/6.
                const float u = (2.0f * float(bx) + 1.0f) / float(p.edge), v = (2.0f * float(by) + 1.0f) / float(p.edge);
                for (const Triangle& t : triangles)
                {
                    float wa, wb, wc;
                    if (t.surface != int32_t(s) || !UVWeights(t, u, v, wa, wb, wc))
                        continue;
                    const V3 cross = Cross(t.b - t.a, t.c - t.a);
                    const float worldArea = 0.5f * Length(cross);
                    const float uvArea = 0.5f * std::fabs((t.ub - t.ua) * (t.vc - t.va) - (t.uc - t.ua) * (t.vb - t.va));
                    // The two divisions below need both areas to be positive.
                    if (worldArea <= 0.0f || uvArea <= 0.0f)
                        continue;
                    // The new cluster's index is the size before the push. position, normal,
                    // graph.area and clusterSurface must grow together, as one index addresses all
                    // four.
                    blockCluster[size_t(by * blocks + bx)] = int32_t(position.size());
                    position.push_back(t.a * wa + t.b * wb + t.c * wc);
                    normal.push_back(cross * (1.0f / (2.0f * worldArea)));
                    // The block's share of the UV square times the triangle's ratio of world to UV
                    // area. A 2x2-unit quad filling the UVs with edge 4 gives 4/16 * 2/0.5 = 1 per
                    // block, and its four blocks add up to 4.
                    graph.area.push_back(4.0f / float(p.edge * p.edge) * worldArea / uvArea);
                    clusterSurface.push_back(int32_t(s));
                    break;
                }
            }
        // The gutter repeats the nearest interior texel's cluster.
        for (int32_t y = -kGutter; y < p.edge + kGutter; ++y)
            for (int32_t x = -kGutter; x < p.edge + kGutter; ++x)
            {
                // With an edge of 4, x = -2 reads texel 0 and x = 5 reads texel 3, so filtering at
                // the rim does not pick up a neighbouring square.
                const int32_t ix = std::clamp(x, 0, p.edge - 1), iy = std::clamp(y, 0, p.edge - 1);
                graph.texelCluster[size_t(p.y + y) * size_t(width) + size_t(p.x + x)] =
                    blockCluster[size_t((iy / 2) * blocks + ix / 2)];
            }
    }
    const int32_t clusters = int32_t(position.size());
    if (clusters == 0)
    {
        error = "no texel centre of any surface lies on its triangles";
        return false;
    }

    // Points a little off each surface, so a ray does not stop at its own triangle.
    std::vector<V3> lifted(static_cast<size_t>(clusters));
    for (int32_t i = 0; i < clusters; ++i)
        lifted[size_t(i)] = position[size_t(i)] + normal[size_t(i)] * 1e-3f;
    // Builds one sparse row per receiving cluster i; its entries run from rowStart[i] up to
    // rowStart[i + 1]. Each pair may test each triangle, so the cost grows with clusters squared
    // times triangles.
    for (int32_t i = 0; i < clusters; ++i)
    {
        graph.rowStart.push_back(int32_t(graph.column.size()));
        const size_t rowBegin = graph.factor.size();
        // The row's total decides the scaling below: at 1.2, each factor is multiplied by 0.999 /
        // 1.2. A total below 1 makes repeated bounces shrink, so the light settles.
        double sum = 0.0;
        for (int32_t j = 0; j < clusters; ++j)
        {
            if (j == i)
                continue;
            const V3 d = position[size_t(j)] - position[size_t(i)];
            const float r2 = Dot(d, d);
            // Clusters at the same place have no direction between them, and the division by r
            // would fail.
            if (r2 <= 1e-12f)
                continue;
            const float r = std::sqrt(r2);
            // Both cosines must be positive: the clusters have to face each other.
            const float cosI = Dot(normal[size_t(i)], d) / r, cosJ = -Dot(normal[size_t(j)], d) / r;
            if (cosI <= 0.0f || cosJ <= 0.0f)
                continue;
            const float aj = graph.area[size_t(j)];
            // Adding the sender's area to the denominator keeps the factor below 1 however close
            // the clusters are. Two facing clusters of area 1 at distance 1 give 1 / (3.1416 + 1),
            // about 0.24.
            const float f = cosI * cosJ * aj / (kPi * r2 + aj);
            // The cheap threshold comes first, so that negligible pairs skip the walk over the
            // triangles.
            if (f < 1e-7f || Blocked(triangles, lifted[size_t(i)], lifted[size_t(j)], false))
                continue;
            graph.column.push_back(j);
            graph.factor.push_back(f);
            sum += f;
        }
        // Discretisation can make a row send out more than it gets.
        if (sum > 0.999)
            for (size_t k = rowBegin; k < graph.factor.size(); ++k)
                graph.factor[k] = float(double(graph.factor[k]) * 0.999 / sum);
    }
    // The closing entry gives the last row its end, so rowStart has one element more than there
    // are clusters.
    graph.rowStart.push_back(int32_t(graph.column.size()));

    // Cosine-weighted directions (Hammersley points) about each normal.
    for (int32_t i = 0; i < clusters; ++i)
    {
        const V3 n = normal[size_t(i)];
        // The helper axis must not be nearly parallel to n, or the cross product would be too
        // short to normalise. X serves until n leans strongly along it, then Y.
        const V3 helper = std::fabs(n.x) < 0.9f ? V3 {1, 0, 0} : V3 {0, 1, 0};
        V3 t = Cross(helper, n);
        t = t * (1.0f / Length(t));
        const V3 b = Cross(n, t);
        int32_t open = 0;
        for (int32_t k = 0; k < settings.skyRays; ++k)
        {
            // Reverses the 32 bits of k, swapping halves, then single bits, pairs, nibbles and
            // bytes. Scaled by 2^-32, k = 1, 2, 3 give 0.5, 0.25, 0.75.
            uint32_t bits = uint32_t(k);
            bits = (bits << 16) | (bits >> 16);
            bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
            bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
            bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
            bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
            const float u1 = (float(k) + 0.5f) / float(settings.skyRays), u2 = float(bits) * 2.3283064e-10f;
            // Points spread evenly over the unit disc and raised onto the hemisphere are
            // cosine-weighted. Rays therefore count equally, and the plain share of open ones is
            // the sky visibility.
            const float radius = std::sqrt(u1), angle = 2.0f * kPi * u2;
            const V3 dir = t * (radius * std::cos(angle)) + b * (radius * std::sin(angle)) +
                           n * std::sqrt(std::max(0.0f, 1.0f - u1));
            if (!Blocked(triangles, lifted[size_t(i)], lifted[size_t(i)] + dir, true))
                ++open;
        }
        graph.skyVisibility.push_back(settings.skyRays > 0 ? float(open) / float(settings.skyRays) : 0.0f);
        // The stored position is the one on the surface, not the lifted one used for the rays.
        const V3 p = position[size_t(i)];
        graph.position.insert(graph.position.end(), {p.x, p.y, p.z});
        graph.normal.insert(graph.normal.end(), {n.x, n.y, n.z});
    }

    GIPrecomputeResult made;
    made.source.id = id;
    const int32_t albedoWidth = width / 2, albedoHeight = height / 2;
    made.source.albedo.assign(size_t(albedoWidth) * size_t(albedoHeight), 0u);
    made.source.albedoClusters.assign(made.source.albedo.size(), -1);
    for (int32_t y = 0; y < albedoHeight; ++y)
        for (int32_t x = 0; x < albedoWidth; ++x)
        {
            // One albedo texel stands for a 2x2 block. Since square origins are even, the texel at
            // (2x, 2y) speaks for all four of its block.
            const int32_t c = graph.texelCluster[size_t(2 * y) * size_t(width) + size_t(2 * x)];
            if (c < 0)
                continue;
            made.source.albedo[size_t(y * albedoWidth + x)] = surfaces[size_t(clusterSurface[size_t(c)])].albedo;
            made.source.albedoClusters[size_t(y * albedoWidth + x)] = c;
        }
    // A cluster's material index is its surface index, and materialInstances follows the same
    // order. PrecomputeGIProbeSet uses these indices to find a surface's clusters.
    made.source.clusterMaterials = clusterSurface;
    for (const GISurface& surface : surfaces)
        made.source.materialInstances.push_back(surface.instance);
    // Scale in the first two components, offset in the last two. In the 16x8 example the first
    // surface gets (0.25, 0.5, 0.125, 0.25), which maps its UV (0, 0) to texel (2, 2).
    for (const Placed& p : placed)
        made.surfaceST.push_back(Vector4f(float(p.edge) / float(width), float(p.edge) / float(height),
                                          float(p.x) / float(width), float(p.y) / float(height)));
    // Moved only now, because the albedo loop above still reads the texel map.
    made.source.graph = std::move(graph);
    result = std::move(made);
    return true;
}

bool PrecomputeGIProbeSet(const std::vector<GISurface>& surfaces, const GIPrecomputeResult& system,
                          const std::vector<Vector3f>& probes, int32_t rays, Enlighten::ProbeGraph& graph,
                          std::string& error)
{
    constexpr size_t kMaxProbes = 4096;
    if (probes.empty() || probes.size() > kMaxProbes || rays <= 0 || rays > 1 << 16)
    {
        error = "a probe set needs 1 to " + std::to_string(kMaxProbes) + " probes and 1 to 65536 rays";
        return false;
    }
    for (size_t p = 0; p < probes.size(); ++p)
        if (!std::isfinite(probes[p].x) || !std::isfinite(probes[p].y) || !std::isfinite(probes[p].z))
        {
            error = "probe " + std::to_string(p) + " has numbers that are not finite";
            return false;
        }
    const Enlighten::ClusterGraph& clusters = system.source.graph;
    // The loops below index positions and materials by cluster without further checks, so the
    // sizes must agree first.
    const size_t clusterCount = clusters.area.size();
    if (clusters.position.size() != clusterCount * 3 || system.source.clusterMaterials.size() != clusterCount)
    {
        error = "the system has no cluster positions";
        return false;
    }
    std::vector<Triangle> triangles;
    for (size_t s = 0; s < surfaces.size(); ++s)
    {
        const GISurface& surface = surfaces[s];
        const size_t vertices = surface.positions.size() / 3;
        // Triangles with a bad index and an incomplete last triple are dropped here, not reported.
        // The UVs stay zero because the rays use only positions.
        for (size_t i = 0; i + 2 < surface.indices.size(); i += 3)
            if (surface.indices[i] < vertices && surface.indices[i + 1] < vertices && surface.indices[i + 2] < vertices)
                triangles.push_back({Vertex(surface, surface.indices[i]), Vertex(surface, surface.indices[i + 1]),
                                     Vertex(surface, surface.indices[i + 2]), 0, 0, 0, 0, 0, 0, int32_t(s)});
    }
    // Grouping clusters by surface keeps the nearest-cluster search on the surface that was hit,
    // so a closer cluster of another surface, such as one across a thin wall, is not chosen.
    std::vector<std::vector<int32_t>> surfaceClusters(surfaces.size());
    for (size_t c = 0; c < clusterCount; ++c)
    {
        const int32_t s = system.source.clusterMaterials[c];
        if (s >= 0 && size_t(s) < surfaces.size())
            surfaceClusters[size_t(s)].push_back(int32_t(c));
    }

    // Directions spread evenly over the sphere (a Fibonacci spiral), each
    // standing for an equal share of it, with their basis values.
    std::vector<V3> directions(static_cast<size_t>(rays));
    std::vector<float> basis(size_t(rays) * 9);
    for (int32_t k = 0; k < rays; ++k)
    {
        // Equal steps in z cut the sphere into bands of equal area: 4 rays give 0.75, 0.25, -0.25
        // and -0.75. Directions and basis values are shared by the probes, so they are computed
        // once.
        const float z = 1.0f - (2.0f * float(k) + 1.0f) / float(rays);
        const float radius = std::sqrt(std::max(0.0f, 1.0f - z * z)), angle = 2.39996323f * float(k);
        directions[size_t(k)] = {radius * std::cos(angle), radius * std::sin(angle), z};
        const V3& d = directions[size_t(k)];
        SHEvaluateBasis(Vector3f(d.x, d.y, d.z), &basis[size_t(k) * 9]);
    }
    // Radiance is exitance over pi, and the solver's sky value is the
    // irradiance of an open surface: both enter the probes over pi.
    const float share = 4.0f / float(rays);

    Enlighten::ProbeGraph made;
    made.systems = {system.source.id};
    made.rowStart.push_back(0);
    // Maps a cluster to its entry in the current probe's row, -1 while it has none. This gathers
    // the hits on one cluster into a single entry.
    std::vector<int32_t> entryOf(clusterCount, -1);
    for (const Vector3f& probe : probes)
    {
        const V3 p {probe.x, probe.y, probe.z};
        const size_t rowBegin = made.entries.size();
        float sky[9] = {};
        for (int32_t k = 0; k < rays; ++k)
        {
            const V3 dir = directions[size_t(k)];
            // The nearest triangle along the ray.
            const Triangle* hit = nullptr;
            float nearest = std::numeric_limits<float>::max();
            for (const Triangle& t : triangles)
            {
                float along = 0.0f;
                if (RayHit(t, p, dir, along) && along > 1e-4f && along < nearest)
                {
                    nearest = along;
                    hit = &t;
                }
            }
            const float* b = &basis[size_t(k) * 9];
            // A ray ends in one of three ways: a miss adds to the sky, a front hit adds to a
            // cluster, and a back hit adds to neither, though it still hides what lies beyond.
            if (hit == nullptr)
            {
                // A ray's solid angle is 4 pi / rays; divided by pi that leaves 4 / rays, or about
                // 0.0039 for 1024 rays.
                for (int i = 0; i < 9; ++i)
                    sky[i] += b[i] * share;
                continue;
            }
            // A surface seen from behind sends nothing this way.
            if (Dot(Cross(hit->b - hit->a, hit->c - hit->a), dir) >= 0.0f)
                continue;
            const V3 at = p + dir * nearest;
            int32_t cluster = -1;
            float best = std::numeric_limits<float>::max();
            for (int32_t c : surfaceClusters[size_t(hit->surface)])
            {
                const V3 cp {clusters.position[size_t(c) * 3], clusters.position[size_t(c) * 3 + 1],
                             clusters.position[size_t(c) * 3 + 2]};
                const V3 d = cp - at;
                if (Dot(d, d) < best)
                {
                    best = Dot(d, d);
                    cluster = c;
                }
            }
            // A surface too small or too oddly mapped to have received a cluster contributes
            // nothing.
            if (cluster < 0)
                continue;
            if (entryOf[size_t(cluster)] < 0)
            {
                entryOf[size_t(cluster)] = int32_t(made.entries.size());
                made.entries.push_back({0, cluster, {}});
            }
            // Taken after the push above, which may move the entries and would leave an earlier
            // pointer dangling.
            float* weights = made.entries[size_t(entryOf[size_t(cluster)])].weights;
            for (int i = 0; i < 9; ++i)
                weights[i] += b[i] * share;
        }
        // Clears only the clusters this probe touched, so the map is ready for the next probe
        // without a pass over all clusters.
        for (size_t e = rowBegin; e < made.entries.size(); ++e)
            entryOf[size_t(made.entries[e].cluster)] = -1;
        made.skyWeights.insert(made.skyWeights.end(), sky, sky + 9);
        made.rowStart.push_back(int32_t(made.entries.size()));
    }
    graph = std::move(made);
    return true;
}
