/*
 * Turns particle trails into camera-facing strips of vertices, in one of two modes: a trail per
 * particle from its recorded points, or ribbons threaded through the particles by age. Both modes
 * gather a point list, BuildLine projects it into the view and works out the sideways direction at
 * each point, and TrailWriter widens, colours and writes it as 2n + 2 vertices.
 * ComputeTrailVertexCount gives the matching upper bound for the output buffer, so a change to the
 * vertices emitted per piece must be made in both places. Whatever part of the reserved buffer is
 * not reached gets zeroed.
 */
#include "Modules/ParticleSystem/ParticleTrailGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleVertexStreams.h"
#include "Runtime/Math/Color.h"

namespace
{
// What one particle contributes to its vertices. A recorded trail uses a single style for all its
// points, a ribbon has one per point and so blends from particle to particle.
struct TrailStyle
{
    // Full width with the system scale applied; widthOverTrail multiplies it later, per point.
    float width;
    float widthRandom;
    ColorRGBA32 color;
    float trailRandom;
};

// The points of one trail in the plane of the view: per point the side it is
// widened to (already lengthened for the miter at inner points) and its distance
// from the first point along the line.
struct BuiltLine
{
    std::vector<Vector3f> points;
    std::vector<Vector3f> sides;
    // Entry i belongs to the segment from point i to point i + 1; the last entry repeats the one
    // before it, so every point has a normal.
    std::vector<Vector3f> segmentNormals;
    std::vector<float> distances;
    float length = 0.0f;
};

// The unit perpendicular of a segment in the view plane; false for a segment of no length.
bool Perpendicular(const Vector3f& a, const Vector3f& b, Vector3f& out)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float l = std::sqrt(dx * dx + dy * dy);
    // Written as a negated comparison so that a NaN length is rejected too. From (0, 0) to (3, 4)
    // the length is 5 and the result is (-0.8, 0.6).
    if (!(l > 1e-12f))
        return false;
    out = Vector3f(-dy / l, dx / l, 0.0f);
    return true;
}

// Needs n of at least 1, because n - 1 would wrap at 0. The caller's line is reused between
// trails, so its vectors keep their capacity.
void BuildLine(const Matrix4x4f& view, const Vector3f* points, size_t n, BuiltLine& line)
{
    line.points.resize(n);
    line.sides.resize(n);
    line.segmentNormals.resize(n);
    line.distances.resize(n);
    for (size_t i = 0; i < n; ++i)
        line.points[i] = view.MultiplyPoint3(points[i]);
    // A segment of no length (a head that has not moved off its newest point) takes
    // the side of the next segment that has one, else of the one before.
    std::vector<char> has(n, 0);
    for (size_t i = 0; i + 1 < n; ++i)
        has[i] = Perpendicular(line.points[i], line.points[i + 1], line.segmentNormals[i]);
    // Runs from the back so that one good normal can cross several empty segments: with only
    // segment 2 valid, it is copied to 1 and then to 0.
    for (size_t i = n - 1; i-- > 1;)
        if (has[i] && !has[i - 1])
        {
            line.segmentNormals[i - 1] = line.segmentNormals[i];
            has[i - 1] = 1;
        }
    const Vector3f previous(0.0f, 1.0f, 0.0f);
    // What is still unset now lies behind the last valid segment and copies forwards. If no
    // segment has a length, all of them end up with (0, 1, 0).
    for (size_t i = 0; i + 1 < n; ++i)
        if (!has[i])
            line.segmentNormals[i] = i > 0 ? line.segmentNormals[i - 1] : previous;
    line.segmentNormals[n - 1] = n >= 2 ? line.segmentNormals[n - 2] : previous;
    float along = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        if (i > 0)
        {
            // Length is measured across the view only; depth does not count towards it.
            const float dx = line.points[i].x - line.points[i - 1].x, dy = line.points[i].y - line.points[i - 1].y;
            along += std::sqrt(dx * dx + dy * dy);
        }
        line.distances[i] = along;
        if (i == 0 || i + 1 == n)
        {
            line.sides[i] = line.segmentNormals[i];
            continue;
        }
        // The miter: the mean of both sides, lengthened to keep the width, capped at 4.
        const Vector3f a = line.segmentNormals[i - 1], b = line.segmentNormals[i];
        // For a right-angled turn with sides (0, 1) and (-1, 0), the mean is (-0.707, 0.707), the
        // cosine 0.707 and the result (-1, 1). A full reversal sums to zero, which cannot be
        // normalised, so the next segment's side is used. The 0.25 floor keeps sharp corners from
        // shooting out.
        Vector3f m(a.x + b.x, a.y + b.y, 0.0f);
        const float l = std::sqrt(m.x * m.x + m.y * m.y);
        m = l > 1e-6f ? Vector3f(m.x / l, m.y / l, 0.0f) : b;
        const float cosine = std::max(m.x * b.x + m.y * b.y, 0.25f);
        line.sides[i] = Vector3f(m.x / cosine, m.y / cosine, 0.0f);
    }
    line.length = along;
}

// Adding 1 to the factor makes 255 an exact identity with a plain shift: 128 times 255 stays 128,
// 128 times 127 gives 64, and a factor of 0 gives 0.
ColorRGBA32 Multiply(ColorRGBA32 c, ColorRGBA32 g)
{
    for (int k = 0; k < 4; ++k)
        c[k] = uint8_t((uint32_t(c[k]) * (uint32_t(g[k]) + 1u)) >> 8);
    return c;
}

// Geometric mean of the three axis scales, so (1, 2, 4) gives 2. The sign of a mirrored axis is
// dropped, and one zero axis makes the width zero.
float ScaleFactor(const Vector3f& s)
{
    return std::cbrt(std::fabs(s.x * s.y * s.z));
}

// The random values derive from the particle's seed alone, so a particle keeps the same ones each
// time its geometry is built. Each use has its own seed offset, which keeps width, lifetime colour
// and trail colour from sharing a draw.
TrailStyle ComputeTrailParticleStyle(const ParticleSystemParticles& ps, size_t i, const ParticleTrailJob& job, float s)
{
    const TrailModule& trail = job.modules->trail;
    TrailStyle style;
    float width = 1.0f;
    if (trail.sizeAffectsWidth)
    {
        const ParticleFloatArray* sizes = ps.Has(kParticleChannelSize) ? ps.size : ps.startSize;
        width = sizes[0][i];
        // A trail has one width, so separate axis sizes are reduced to their geometric mean: three
        // axes for meshes, otherwise x and y, where sizes 1 and 4 give 2. The clamp keeps a
        // negative product out of the square root.
        if (ps.Has(kParticleChannel3DSize))
        {
            width *= sizes[1][i];
            width = job.meshRenderMode ? std::cbrt(width * sizes[2][i]) : std::sqrt(std::max(width, 0.0f));
        }
    }
    style.width = width * s;
    const uint32_t seed = ps.randomSeed[i];
    style.widthRandom = ParticleStreamRandom(seed - 19123109u);
    ColorRGBA32 color(255, 255, 255, 255);
    if (trail.inheritParticleColor)
    {
        color = ColorRGBA32(ps.color[i]);
        ParticleRecord record;
        ps.ReadParticles(&record, 1, i);
        if (job.modules->color.enabled)
            job.modules->color.EvaluateForParticle(record, color);
        if (job.modules->colorBySpeed.enabled)
            job.modules->colorBySpeed.EvaluateSingle(record, color);
    }
    // agePercent runs to 100 and can pass it for a particle that has died, hence the clamp.
    const float age = std::clamp(ps.agePercent[i] * 0.01f, 0.0f, 1.0f);
    style.color = Multiply(color, trail.colorOverLifetime.Evaluate(age, ParticleStreamRandom(seed + 1494990940u)));
    style.trailRandom = ParticleStreamRandom(seed + 1827843104u);
    return style;
}

class TrailWriter
{
public:
    // The job is held by reference and must outlive the writer. The output must have room for
    // reserved vertices of the chosen layout; reserved counts vertices, not bytes.
    TrailWriter(const ParticleTrailJob& job, void* output, uint32_t reserved)
        : m_Job(job), m_Out(static_cast<uint8_t*>(output)), m_Reserved(reserved),
          m_Lit(job.modules->trail.generateLightingData), m_Stride(m_Lit ? sizeof(LitTrailVertex) : sizeof(TrailVertex))
    {
    }
    uint32_t Written() const { return m_Written; }
    uint32_t Room() const { return m_Reserved - m_Written; }

    // One trail of n >= 2 points with the style of each point's particle.
    void Emit(const BuiltLine& line, const TrailStyle* styles, size_t styleCount, bool biased)
    {
        const TrailModule& trail = m_Job.modules->trail;
        const size_t n = line.points.size();
        for (size_t i = 0; i < n; ++i)
        {
            const TrailStyle& style = styles[std::min(i, styleCount - 1)];
            float t, u;
            // t drives colour and width over the trail, u is the texture coordinate. For points at
            // distances 0, 1 and 4, mode 1 gives u = 0, 1, 4, mode 2 gives 0, 0.5, 1, mode 3 gives
            // 0, 1, 2, and the default gives 0, 0.25, 1. Modes 2 and 3 divide by n - 1, which is
            // why two points are required.
            switch (trail.textureMode)
            {
                case 1:
                    t = line.length > 0.0f ? line.distances[i] / line.length : 0.0f;
                    u = line.distances[i];
                    break;
                case 2:
                    t = u = float(i) / float(n - 1);
                    break;
                case 3:
                    t = float(i) / float(n - 1);
                    u = float(i);
                    break;
                default:
                    t = u = line.length > 0.0f ? line.distances[i] / line.length : 0.0f;
                    break;
            }
            t = std::clamp(t, 0.0f, 1.0f);
            const ColorRGBA32 g = trail.colorOverTrail.Evaluate(t, style.trailRandom);
            ColorRGBA32 color;
            for (int k = 0; k < 4; ++k)
                color[k] = uint8_t((uint32_t(g[k]) * (uint32_t(style.color[k]) + 1u)) >> 8);
            const float width = style.width * trail.widthOverTrail.Evaluate(t, style.widthRandom);
            const float h = 0.5f * width;
            Vector3f p = line.points[i];
            if (biased)
                p.z += m_Job.shadowBias * width;
            const Vector3f side = line.sides[i];
            const Vector3f plus(p.x + h * side.x, p.y + h * side.y, p.z);
            const Vector3f minus(p.x - h * side.x, p.y - h * side.y, p.z);
            const Vector3f& normal = line.segmentNormals[i];
            // The first and last vertices are doubled. In a triangle strip this leaves only
            // triangles without area between one trail and the next, and the even total keeps the
            // winding the same for the next one.
            if (i == 0)
                Vertex(plus, color, u, 1.0f, normal);
            Vertex(plus, color, u, 1.0f, normal);
            Vertex(minus, color, u, 0.0f, normal);
            if (i + 1 == n)
                Vertex(minus, color, u, 0.0f, normal);
        }
    }
    // 2n + 2 vertices at the origin of the output, for a piece too short to draw.
    void Placeholder(size_t n)
    {
        for (size_t k = 0; k < 2 * n + 2; ++k)
            Vertex(Vector3f(0.0f, 0.0f, 0.0f), ColorRGBA32(255, 255, 255, 255), 0.0f, 0.0f, Vector3f(0.0f, 1.0f, 0.0f));
    }
    // Zeroed vertices all share one position, so they span no area even if the whole reservation
    // is drawn.
    void FillRest()
    {
        if (m_Written < m_Reserved)
            std::memset(m_Out + size_t(m_Written) * m_Stride, 0, size_t(m_Reserved - m_Written) * m_Stride);
    }

private:
    void Vertex(const Vector3f& p, ColorRGBA32 color, float u, float v, const Vector3f& perpendicular)
    {
        // Last guard on the buffer; it also keeps Room from wrapping below zero.
        if (m_Written >= m_Reserved)
            return;
        const Vector3f world = m_Job.outputTransform.MultiplyPoint3(p);
        uint8_t* at = m_Out + size_t(m_Written++) * m_Stride;
        if (!m_Lit)
        {
            const TrailVertex vertex{world.x, world.y, world.z, color.GetUInt32(), u, v};
            std::memcpy(at, &vertex, sizeof(vertex));
            return;
        }
        const Matrix4x4f& o = m_Job.outputTransform;
        const Vector3f right = o.GetAxisX(), up = o.GetAxisY(), forward = o.GetAxisZ();
        // Turns the perpendicular back by a quarter to get the direction along the trail: a
        // perpendicular of (0, 1) yields the right axis.
        const Vector3f tangent(right.x * perpendicular.y - up.x * perpendicular.x,
            right.y * perpendicular.y - up.y * perpendicular.x, right.z * perpendicular.y - up.z * perpendicular.x);
        const LitTrailVertex vertex{world.x, world.y, world.z, forward.x, forward.y, forward.z, tangent.x, tangent.y,
            tangent.z, 1.0f, color.GetUInt32(), u, v};
        std::memcpy(at, &vertex, sizeof(vertex));
    }

    const ParticleTrailJob& m_Job;
    uint8_t* m_Out;
    uint32_t m_Reserved;
    uint32_t m_Written = 0;
    bool m_Lit;
    size_t m_Stride;
};

Vector3f Position(const ParticleSystemParticles& ps, size_t i)
{
    return Vector3f(ps.position[0][i], ps.position[1][i], ps.position[2][i]);
}

void RecordedTrails(const ParticleTrailJob& job, TrailWriter& writer)
{
    const ParticleSystemParticles& ps = *job.particles;
    const TrailModule& trail = job.modules->trail;
    const ParticleTrails& rings = ps.trails;
    if (!ps.Has(kParticleChannelTrails))
        return;
    const float s = ScaleFactor(job.systemScale);
    // The smallest of the three counts keeps the index valid for both the particle arrays and the
    // rings.
    const size_t count = std::min({ps.GetParticleCount(), rings.GetTrackedParticles(), rings.GetParticleCapacity()});
    std::vector<Vector3f> points;
    BuiltLine line;
    for (size_t i = 0; i < count; ++i)
    {
        const int64_t p = rings.GetCount(i);
        if (p < 1)
            continue;
        const size_t n = size_t(p) + 1;
        // The first trail that does not fit ends the loop, so no trail is cut in half.
        if (writer.Room() < 2 * n + 2)
            break;
        points.resize(n);
        // Ring entry 0 is the oldest, while the line runs from the head backwards: with p = 3,
        // entry 2 goes to points[1] and entry 0 to points[3].
        for (int64_t k = 0; k < p; ++k)
        {
            const ParticleTrailPoint& point = rings.Point(i, p - 1 - k);
            points[size_t(k) + 1] = Vector3f(point.x, point.y, point.z);
        }
        Vector3f head = Position(ps, i);
        if (job.convertToWorld)
            head = job.systemTransform.MultiplyPoint3(head);
        // A dead particle's head stays on its newest recorded point; transforming its position
        // again would drag the trail along with a moving system.
        points[0] = job.convertToWorld && ps.agePercent[i] > 100.0f ? points[1] : head;
        // Three points mean at least two recorded ones, so entry 1 exists.
        if (n >= 3)
        {
            // The oldest point moves towards its neighbour as it expires.
            const float oldest = rings.Point(i, 0).time, next = rings.Point(i, 1).time;
            // With times 2.0 and 2.5, a clock of 5.1 and a lifetime of 3, the cutoff is 2.1 and
            // the tail has moved 0.2 of the way. Without this the tail would jump a whole segment
            // at each expiry.
            const float span = next - oldest;
            const float f = span > 0.0f
                ? std::clamp((trail.trailClock - trail.GetTrailLifetime(ps, i) - oldest) / span, 0.0f, 1.0f)
                : 0.0f;
            Vector3f& o = points[n - 1];
            const Vector3f& towards = points[n - 2];
            o = Vector3f(o.x + (towards.x - o.x) * f, o.y + (towards.y - o.y) * f, o.z + (towards.z - o.z) * f);
        }
        const TrailStyle style = ComputeTrailParticleStyle(ps, i, job, s);
        BuildLine(job.viewTransform, points.data(), n, line);
        writer.Emit(line, &style, 1, true);
    }
}

void Ribbons(const ParticleTrailJob& job, TrailWriter& writer)
{
    const ParticleSystemParticles& ps = *job.particles;
    const TrailModule& trail = job.modules->trail;
    const size_t n = ps.GetParticleCount();
    if (n == 0)
        return;
    // By group, then oldest first (the key grows with the age).
    const bool split = trail.splitSubEmitterRibbons && ps.Has(kParticleChannelTrailWord);
    // Without splitting, everything falls into group 0 and the sort is by age alone.
    auto group = [&](uint32_t i) { return split ? ps.trailWord[i] : 0u; };
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = uint32_t(i);
    // Stable, so particles of equal age keep their index order.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (group(a) != group(b))
            return group(a) > group(b);
        // Dividing by the inverse lifetime gives age in hundredths of a second: 50 percent of 4
        // seconds is 200, older than 80 percent of 2 seconds at 160.
        return ps.agePercent[a] / ps.invStartLifetime[a] > ps.agePercent[b] / ps.invStartLifetime[b];
    });
    const float s = ScaleFactor(job.systemScale);
    const size_t ribbons = size_t(std::max(trail.ribbonCount, 1));
    std::vector<Vector3f> points;
    std::vector<TrailStyle> styles;
    BuiltLine line;
    // One piece of a ribbon: false once the reserved room is used up (a piece that
    // does not fit is left out whole).
    auto piece = [&]() {
        // The origin follows the newest particle and borrows its style, so a piece must already
        // hold a particle when it is closed.
        if (trail.attachRibbonsToTransform)
        {
            points.push_back(Vector3f(0.0f, 0.0f, 0.0f));
            styles.push_back(styles.back());
        }
        const size_t m = points.size();
        if (writer.Room() < 2 * m + 2)
            return false;
        // A lone point still takes its 2m + 2 vertices, in step with the count reserved for it.
        if (m < 2)
            writer.Placeholder(m);
        else
        {
            BuildLine(job.viewTransform, points.data(), m, line);
            writer.Emit(line, styles.data(), styles.size(), false);
        }
        points.clear();
        styles.clear();
        return true;
    };
    for (size_t k = 0; k < ribbons && k < n; ++k)
    {
        points.clear();
        styles.clear();
        bool room = true;
        // Ribbons take the sorted particles in turn: five particles over two ribbons give 0, 2, 4
        // and 1, 3. The previous point of the same ribbon is therefore ribbons places back.
        for (size_t j = k; j < n && room; j += ribbons)
        {
            // With split ribbons a change of group cuts the ribbon.
            if (!points.empty() && group(order[j]) != group(order[j - ribbons]))
                room = piece();
            points.push_back(Position(ps, order[j]));
            styles.push_back(ComputeTrailParticleStyle(ps, order[j], job, s));
        }
        if (!room || !piece())
            break;
    }
}
} // namespace

uint32_t ComputeTrailVertexCount(const ParticleSystemParticles& ps, const ParticleSystemModules& modules)
{
    const TrailModule& trail = modules.trail;
    if (!trail.enabled)
        return 0;
    const uint64_t n = ps.GetParticleCount();
    // Summed in 64 bits, so the cap at the end sees the true total and not a wrapped one.
    uint64_t c = 0;
    if (trail.mode == TrailModule::kModeRibbon)
    {
        const uint64_t r = std::min<uint64_t>(n, uint64_t(std::max(trail.ribbonCount, 1)));
        // Every piece of m points takes 2m + 2 vertices, its attached point included;
        // split ribbons have up to one piece a particle.
        const uint64_t pieces = trail.splitSubEmitterRibbons ? n : r;
        // Five particles on two attached ribbons give 10 + 4 * 2 = 18: pieces of 4 and 3 points,
        // taking 10 and 8 vertices.
        c = n == 0 ? 0 : 2 * n + (trail.attachRibbonsToTransform ? 4 : 2) * pieces;
    }
    else if (ps.Has(kParticleChannelTrails))
    {
        const size_t count = std::min({size_t(n), ps.trails.GetTrackedParticles(), ps.trails.GetParticleCapacity()});
        // p recorded points plus the live head make p + 1 points, hence 2p + 4 vertices.
        for (size_t i = 0; i < count; ++i)
            if (ps.trails.GetCount(i) > 0)
                c += 2 * uint64_t(ps.trails.GetCount(i)) + 4;
    }
    return uint32_t(std::min<uint64_t>(c, 0x7FFFFFFFu));
}

// Returns the vertices really written, which can be fewer than reserved, since split ribbons are
// counted at their worst case.
uint32_t GenerateTrailGeometry(const ParticleTrailJob& job, void* output, uint32_t reserved)
{
    TrailWriter writer(job, output, reserved);
    if (job.particles != nullptr && job.modules != nullptr)
    {
        if (job.modules->trail.mode == TrailModule::kModeRibbon)
            Ribbons(job, writer);
        else
            RecordedTrails(job, writer);
    }
    const uint32_t written = writer.Written();
    writer.FillRest();
    return written;
}
