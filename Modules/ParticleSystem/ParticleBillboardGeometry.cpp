/*
 * Turns each particle into the four vertices of a quad, written at a cursor that moves forward.
 * GenerateBillboardGeometry sends plain quads to GenerateFixedFrameBillboards, which computes four
 * particles at a time in lanes. Other combinations go to GenerateBillboardGeometryGeneral, which
 * finds each particle's centre, clamped size and corner offsets, then passes groups of four to
 * WriteBillboardVertices. The two paths are meant to give equal values, so a change to the size
 * clamp, roll, shadow bias or corner order in one has to be made in the other.
 */
#include "Modules/ParticleSystem/ParticleBillboardGeometry.h"

#include <algorithm>
#include <cmath>

#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleVectorMath.h"
#include "Modules/ParticleSystem/Simd/Float4.h"
#include "Runtime/Math/Matrix3x3.h"

namespace
{
Vector3f Scaled(const Vector3f& a, const Vector3f& s)
{
    return Vector3f(a.x * s.x, a.y * s.y, a.z * s.z);
}

// The inverse of the camera axes (world to view directions), conditioned by
// their mean length; a near-singular frame takes the pseudo-inverse.
Matrix3x3f InverseCameraAxes(const Vector3f& r, const Vector3f& u, const Vector3f& f)
{
    // Dividing the axes by their root mean square length makes the determinant test below
    // independent of the camera's scale. The inverse is divided by the same g at the end, since
    // the inverse of g x n is the inverse of n over g.
    float g = std::sqrt((SqrMagnitude(r) + SqrMagnitude(u) + SqrMagnitude(f)) / 3.0f);
    // Written as a negation so that NaN is caught along with zero.
    if (!(g > 0.0f))
        g = 1.0f;
    Matrix3x3f n;
    n.SetColumn(0, r * (1.0f / g));
    n.SetColumn(1, u * (1.0f / g));
    n.SetColumn(2, f * (1.0f / g));
    Matrix3x3f inverse = n;
    // The determinant is tested first, so Invert is not tried on a nearly flat frame. A NaN
    // determinant fails the comparison and takes the pseudo-inverse too.
    if (!(std::fabs(n.GetDeterminant()) > 0.000001f) || !inverse.Invert())
    {
        float in[3][4], out[3][4];
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 4; ++row)
                in[c][row] = row < 3 ? n.Get(row, c) : 0.0f;
        Matrix3x3PseudoInverse(in, out);
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row)
                inverse.Get(row, c) = out[c][row];
    }
    inverse *= 1.0f / g;
    return inverse;
}

// The axes of world and local alignment (view alignment keeps the camera's).
void FixedBillboardAxes(const ParticleGeometryFrame& frame, int32_t alignment, Vector3f& A, Vector3f& B, Vector3f& C,
    Vector3f& scale)
{
    // For alignments other than world and local the arguments stay untouched, so callers must fill
    // in the camera axes and the scale beforehand.
    if (alignment == kParticleRenderSpaceWorld)
        A = Vector3f(1, 0, 0), B = Vector3f(0, 1, 0), C = Vector3f(0, 0, 1);
    else if (alignment == kParticleRenderSpaceLocal)
    {
        if (frame.flags & kGeometryLocalAxesFromMatrix)
        {
            // Axes read from the matrix already carry its scale. Setting the scale to 1 keeps it
            // from being applied twice.
            A = frame.localToWorld.GetAxisX(), B = frame.localToWorld.GetAxisY(), C = frame.localToWorld.GetAxisZ();
            scale = Vector3f(1, 1, 1);
        }
        else
        {
            A = RotateVectorByQuat(frame.systemRotation, Vector3f(1, 0, 0));
            B = RotateVectorByQuat(frame.systemRotation, Vector3f(0, 1, 0));
            C = RotateVectorByQuat(frame.systemRotation, Vector3f(0, 0, 1));
        }
    }
}

enum class Axes
{
    Fixed,    // one frame for every particle
    Facing,   // from the camera position
    Velocity, // across the direction of travel
};
} // namespace

// Measures how far the camera is turned about its own view direction. The shortest turn from +z to
// the view direction carries +y to an up vector without roll, and the signed angle from that to
// the camera's real up is the result, in radians.
float ComputeCameraRollAngle(const Quaternionf& q)
{
    const Vector3f f = RotateVectorByQuat(q, Vector3f(0, 0, 1));
    const Vector3f up = RotateVectorByQuat(q, Vector3f(0, 1, 0));
    // This is the half-angle form of the turn: the cross product of +z and f, with 1 + cos in w,
    // left unnormalised. For a camera looking along -z all four parts are zero, which a plain
    // division by the length could not handle.
    const Quaternionf arc = NormalizeSafe(Quaternionf(-f.y, f.x, 0.0f, Magnitude(f) + f.z));
    const Vector3f reference = RotateVectorByQuat(arc, Vector3f(0, 1, 0));
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
    // return NaN.
    const float d = std::clamp(Dot(reference, up), -1.0f, 1.0f);
    const float angle = std::acos(d);
    // acos gives no direction, so the side on which the cross product lies along the view
    // direction supplies the sign.
    return Dot(f, Cross(reference, up)) < 0.0f ? -angle : angle;
}

// Writes the corners relative to the quad's centre. The pivot shift is added before the turn, so
// the quad rotates about its pivot and not about its middle. The lengths of a, b and c scale the
// result.
void BuildQuadCornerOffsets(const Vector3f& a, const Vector3f& b, const Vector3f& c, float hx, float hy,
    const Vector3f& pivotShift, const Vector3f& angles, bool rotation3D, Vector3f offsets[4])
{
    // The corners run top left, top right, bottom right, bottom left. The texture coordinates in
    // kUV follow the same order, and corners 0 and 2 lie opposite each other, as do 1 and 3.
    static const float kSign[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    if (!rotation3D)
    {
        // A positive angle turns the quad clockwise with a to the right and b up.
        const float cz = std::cos(angles.z), sz = std::sin(angles.z);
        // At 90 degrees r1 is -b and r2 is a, so the top edge moves to the right.
        const Vector3f r1 = a * cz - b * sz;
        const Vector3f r2 = a * sz + b * cz;
        for (int k = 0; k < 4; ++k)
            offsets[k] = r1 * (pivotShift.x + kSign[k][0] * hx) + r2 * (pivotShift.y + kSign[k][1] * hy) + c * pivotShift.z;
        return;
    }
    // Rz(-z), then Rx(-x), then Ry(-y), in the quad's frame.
    const float cx = std::cos(-angles.x), sx = std::sin(-angles.x);
    const float cy = std::cos(-angles.y), sy = std::sin(-angles.y);
    const float cz = std::cos(-angles.z), sz = std::sin(-angles.z);
    // With the angles negated, a turn about z alone gives the same corners as the branch above.
    for (int k = 0; k < 4; ++k)
    {
        const float x = pivotShift.x + kSign[k][0] * hx, y = pivotShift.y + kSign[k][1] * hy, z = pivotShift.z;
        const float x1 = x * cz - y * sz, y1 = x * sz + y * cz, z1 = z;
        const float y2 = y1 * cx - z1 * sx, z2 = y1 * sx + z1 * cx, x2 = x1;
        const float x3 = x2 * cy + z2 * sy, z3 = -x2 * sy + z2 * cy, y3 = y2;
        offsets[k] = a * x3 + b * y3 + c * z3;
    }
}

// Handles each render mode and alignment, one particle at a time within groups of four. The
// staging buffer is used when custom vertex streams are on.
void GenerateBillboardGeometryGeneral(const BillboardGeometryInput& in, uint8_t* staging, uint8_t*& cursor)
{
    const ParticleGeometryFrame& frame = *in.frame;
    const ParticleRenderSettings& settings = *in.settings;
    const ParticleSystemParticles& ps = *in.particles;
    const size_t count = ps.GetParticleCount();
    if (count == 0)
        return;
    const uint16_t mode = settings.m_RenderMode;
    const bool planar = mode == kParticleRenderHorizontalBillboard || mode == kParticleRenderVerticalBillboard;
    const bool stretch = mode == kParticleRenderStretch;
    const bool shadowPass = (frame.flags & kGeometryShadowCasterPass) != 0;
    const float shadowBias = shadowPass ? settings.m_ShadowBias : 0.0f;
    const int32_t alignment = settings.m_RenderAlignment;
    // Planar quads turn by the z angle alone and streaks follow their velocity, so neither gathers
    // three angles.
    const bool rotation3D = ps.Has(kParticleChannel3DRotation) && !planar && !stretch;
    const bool size3D = ps.Has(kParticleChannel3DSize);
    const bool sprites = (frame.flags & kGeometryAnimatedUVs) != 0 && in.sprites != nullptr && in.spriteCount > 0;
    // A pivot shorter than about 0.003 counts as none: (0.003, 0, 0) has a squared length of
    // 0.000009, below the limit. With separate sizes or sprites it is used at any length.
    const bool extended = SqrMagnitude(settings.m_Pivot) > 0.00001f || size3D || sprites;
    const Vector3f pivot = extended ? settings.m_Pivot : Vector3f(0, 0, 0);

    float roll = 0.0f;
    // The roll is later added to each particle's z angle, which keeps the quads level while the
    // camera tilts. World, local and velocity alignment do not take their turn from the camera and
    // need no correction.
    if (!stretch && !settings.m_AllowRoll && (alignment == kParticleRenderSpaceView || alignment == kParticleRenderSpaceFacing))
        roll = ComputeCameraRollAngle(frame.cameraRotation);

    // The fixed frame by alignment, scaled component-wise.
    Axes axes = Axes::Fixed;
    Vector3f A = frame.cameraRight, B = frame.cameraUp, C = frame.cameraForward;
    Vector3f scale = frame.systemScale;
    if (!planar)
        switch (alignment)
        {
        case kParticleRenderSpaceWorld:
        case kParticleRenderSpaceLocal:
            FixedBillboardAxes(frame, alignment, A, B, C, scale);
            break;
        case kParticleRenderSpaceFacing:
            // In the shadow pass facing quads keep the fixed axes of the camera set above.
            if (!shadowPass)
                axes = Axes::Facing;
            break;
        case kParticleRenderSpaceVelocity:
            axes = Axes::Velocity;
            break;
        default:
            break;
        }
    const Vector3f As = Scaled(A, scale), Bs = Scaled(B, scale), Cs = Scaled(C, scale);

    const bool custom = settings.m_UseCustomVertexStreams != 0;
    VertexStreamTargets targets;
    // The per-particle stream values are written for the whole system once, before the loop. The
    // loop then passes the targets found here to the vertex writer.
    if (custom)
    {
        ParticleStreamSheet sheet;
        sheet.uvFrames = in.scratch.uvFrames;
        sheet.frameCount = frame.sheetFrameCount;
        WriteParticleStreamValues(settings.activeVertexStreams, staging, settings.customStreamBytes, rotation3D, sheet, -1,
            ps, targets, false);
    }

    // Without the current-size channel the sizes at birth are used, and without separate sizes the
    // first one serves both directions, giving a square.
    const bool hasCurrentSize = ps.Has(kParticleChannelSize);
    const ParticleFloatArray* sizes = hasCurrentSize ? ps.size : ps.startSize;
    ParticleQuadSource source;
    source.particles = &ps;
    source.sortEntries = in.scratch.sortEntries;
    source.sizeX = sizes[0].data();
    source.sizeY = size3D ? sizes[1].data() : sizes[0].data();
    source.uvFrames = in.scratch.uvFrames;

    SheetCornerSettings sheet;
    sheet.tilesX = frame.TilesX();
    sheet.tilesY = frame.TilesY();
    sheet.uvChannelMask = frame.UVChannelMask();
    sheet.sprites = sprites ? in.sprites : nullptr;
    sheet.spriteCount = in.spriteCount;
    sheet.frameCount = frame.sheetFrameCount;

    // The identity order holds for the whole loop unless the flip step rewrites it for each group.
    uint8_t order[4][4];
    for (auto& lane : order)
        for (int c = 0; c < 4; ++c)
            lane[c] = uint8_t(c);
    QuadCornerUVs uvs;
    uvs.SetDefault();
    // Column by column, the matrix without its translation.
    const float m3[9] = {frame.localToWorld.Get(0, 0), frame.localToWorld.Get(1, 0), frame.localToWorld.Get(2, 0),
        frame.localToWorld.Get(0, 1), frame.localToWorld.Get(1, 1), frame.localToWorld.Get(2, 1),
        frame.localToWorld.Get(0, 2), frame.localToWorld.Get(1, 2), frame.localToWorld.Get(2, 2)};

    // Streaks: view space from the camera axes, simulation velocities into it.
    const Matrix3x3f toView = InverseCameraAxes(frame.cameraRight, frame.cameraUp, frame.cameraForward);
    // The product takes velocities from simulation space to world space and then to view space, so
    // the view matrix has to stand on the left.
    Matrix3x3f velocityToView(frame.viewMatrix);
    velocityToView *= Matrix3x3f(frame.localToWorld);
    const Vector3f cameraTerm = frame.cameraVelocity * (settings.m_CameraVelocityScale * frame.systemScale.x);
    const float lengthFactor = settings.m_LengthScale * frame.systemScale.x;
    // hx is half the width, so the factor 2 makes pivot.x a share of the full width.
    const float pivotAcross = 2.0f * pivot.x * frame.systemScale.x;
    const float pivotAlong = 2.0f * pivot.y * frame.systemScale.y;
    auto fromView = [&frame](const Vector3f& v) {
        return frame.cameraRight * v.x + frame.cameraUp * v.y + frame.cameraForward * v.z;
    };

    ParticleQuadLanes lanes;
    float centre[3][4], axis0[3][4], axis1[3][4], corners[12][4];
    for (size_t off = 0; off < count; off += 4)
    {
        if (rotation3D)
            GatherParticleQuad3D(source, off, lanes);
        else
            GatherParticleQuad(source, off, lanes);
        float frameValues[4];
        for (int k = 0; k < 4; ++k)
        {
            float sizeX = lanes.sizeX[k], sizeY = lanes.sizeY[k];
            const Vector3f p(lanes.position[0][k], lanes.position[1][k], lanes.position[2][k]);
            // The shadow bias moves the centre along the camera's forward axis in proportion to
            // size: a bias of 0.1 moves a quad of size 2 by 0.2.
            const Vector3f c = frame.localToWorld.MultiplyPoint3(p) + frame.cameraForward * (shadowBias * sizeX);
            const float z = frame.depthPlane.x * p.x + frame.depthPlane.y * p.y + frame.depthPlane.z * p.z + frame.depthPlane.w;
            // The stored frame is a share of the sheet: 0.625 of 16 frames is frame 10.
            frameValues[k] = frame.sheetFrameCount * lanes.uvFrame[k];
            Vector2f spritePivot(0, 0);
            if (sprites)
            {
                // The sprite's scale is applied before the size limits, so they act on the size
                // that is drawn.
                const SpriteUVEntry& e = in.sprites[SpriteIndexForFrame(frameValues[k], in.spriteCount)];
                sizeX *= e.sizeScale.x;
                sizeY *= e.sizeScale.y;
                if (!stretch)
                    spritePivot = Vector2f(sizeX * e.pivotOffset.x, sizeY * e.pivotOffset.y);
            }
            // The small floor keeps the division by `big` defined for a particle of size zero.
            const float big = std::max({sizeX, sizeY, 0.000001f});
            // Both limits are linear in the particle's depth. A negative lower limit collapses the
            // quad to nothing, while a negative upper limit means that there is none.
            const float lo = frame.minSizeOffset + z * frame.minSizeSlope;
            const float hi = frame.maxSizeOffset + z * frame.maxSizeSlope;
            float half = lo >= 0.0f ? std::max(big, lo) * 0.5f : 0.0f;
            if (hi >= 0.0f)
                half = std::min(half, hi * 0.5f);
            // One factor scales both directions, so clamping keeps the proportions. For a 2 by 1
            // quad with limits 0.5 and 1, half is 0.5 and f is 0.25, giving half extents of 0.5
            // and 0.25.
            const float f = half / big;
            float hx = sizeX * f, hy = sizeY * f;
            // An expired particle, or one with a NaN age, becomes a quad without area and is not
            // skipped, so each group keeps its four lanes.
            if (!(100.0f > lanes.agePercent[k]))
                hx = hy = 0.0f;
            const Vector3f shift(pivot.x * sizeX + spritePivot.x, pivot.y * sizeY + spritePivot.y, pivot.z * sizeX);
            const Vector3f angles(lanes.rotation[0][k], lanes.rotation[1][k], lanes.rotation[2][k] + roll);

            Vector3f offsets[4], bare0, bare1;
            if (stretch)
            {
                // The head at the centre, the tail behind it along the velocity as the camera sees it.
                const Vector3f v(lanes.velocity[0][k], lanes.velocity[1][k], lanes.velocity[2][k]);
                const Vector3f vView = velocityToView.MultiplyVector3(v) - cameraTerm;
                const float vSq = SqrMagnitude(vView);
                // A particle at rest relative to the camera term gets 0 here, which avoids a
                // division by zero and leaves the streak without length.
                const float inv = vSq > kTinySquaredLength ? 1.0f / std::sqrt(vSq) : 0.0f;
                // The streak's length is the speed times the velocity scale plus a part set by
                // size. At speed 4, a velocity scale of 0.5, a length factor of 2 and a size of
                // 0.25 the factor is 0.5 + 0.5 / 4 = 0.625, so the length is 2.5.
                const Vector3f stretchView = vView * (settings.m_VelocityScale + lengthFactor * sizeY * inv);
                const Vector3f headView = toView.MultiplyVector3(c - frame.cameraPosition);
                const Vector3f tailView = headView - stretchView;
                // The cross product of the two ends, seen from the camera, is perpendicular to
                // both, and its x and y give the streak's width direction on screen. A streak
                // pointing straight at the camera has no such direction and gets no width.
                const Vector3f cross = Cross(tailView, headView);
                const float sideSq = cross.x * cross.x + cross.y * cross.y;
                const Vector3f sideView =
                    sideSq > kTinySquaredLength ? Vector3f(cross.x, cross.y, 0.0f) * (1.0f / std::sqrt(sideSq)) : Vector3f(0, 0, 0);
                const Vector3f streak = fromView(stretchView);
                const Vector3f side = fromView(sideView);
                const Vector3f width = Scaled(side, frame.systemScale) * hx;
                const Vector3f along = Normalized(streak, Vector3f(0, 0, 0));
                const Vector3f shiftWorld = side * (pivotAcross * hx) + along * (pivotAlong * sizeY);
                // The corners go around the streak: head and tail on one side, then tail and head
                // on the other.
                offsets[0] = width + shiftWorld;
                offsets[1] = width - streak + shiftWorld;
                offsets[2] = width * -1.0f - streak + shiftWorld;
                offsets[3] = width * -1.0f + shiftWorld;
                bare0 = bare1 = width;
            }
            else if (planar)
            {
                // The added eighth of a turn points o0 and o1 at two neighbouring corners, and
                // their negatives give the other two. Unturned with half extents of 1, o0 is
                // (0.707, 0.707) and o1 is (-0.707, 0.707) along U and V.
                const float phi = angles.z + 0.7853982f;
                const float cp = std::cos(phi), sp = std::sin(phi);
                const Vector3f& U = frame.planeAxisU;
                const Vector3f& V = frame.planeAxisV;
                const Vector3f o0 = U * (hx * cp) + V * (hy * sp);
                const Vector3f o1 = V * (hy * cp) - U * (hx * sp);
                const Vector3f up(0, 1, 0);
                // The pivot's z leaves the plane of a horizontal quad along up. In a vertical quad
                // up carries the pivot's y, and z goes along V.
                const Vector3f shiftFrame = mode == kParticleRenderHorizontalBillboard
                    ? U * shift.x + V * shift.y + up * shift.z
                    : U * shift.x + up * shift.y + V * shift.z;
                const Vector3f inFrame[4] = {o0, o1, o0 * -1.0f, o1 * -1.0f};
                auto place = [&](const Vector3f& v) { return As * v.x + Bs * v.y + Cs * v.z; };
                for (int j = 0; j < 4; ++j)
                    offsets[j] = place(inFrame[j] + shiftFrame);
                bare0 = place(o0);
                bare1 = place(o1);
            }
            else
            {
                Vector3f a = As, b = Bs, n = Cs;
                if (axes == Axes::Facing)
                {
                    // The frame is built from the line between camera and particle. A particle at
                    // the camera position has no such line, and one straight above or below the
                    // view has no cross product with up, so both steps have a fallback axis.
                    const Vector3f fw = Normalized(c - frame.cameraPosition, Vector3f(0, 0, 1));
                    const Vector3f r = Normalized(Cross(frame.cameraUp, fw), Vector3f(1, 0, 0));
                    a = Scaled(r, scale), b = Scaled(Cross(fw, r), scale), n = Scaled(fw, scale);
                }
                else if (axes == Axes::Velocity)
                {
                    const Vector3f v = Normalized(
                        Vector3f(lanes.velocity[0][k], lanes.velocity[1][k], lanes.velocity[2][k]), Vector3f(0, 0, 1));
                    // (-v.y, v.x, 0) is perpendicular to v in simulation space. Travel along z
                    // makes it zero, and then the x axis is used.
                    const Vector3f r = Normalized(frame.localToWorld.MultiplyVector3(Vector3f(-v.y, v.x, 0)), Vector3f(1, 0, 0));
                    const Vector3f fw = Normalized(frame.localToWorld.MultiplyVector3(v), Vector3f(0, 0, 1));
                    a = Scaled(r, scale), b = Scaled(Cross(fw, r), scale), n = Scaled(fw, scale);
                }
                BuildQuadCornerOffsets(a, b, n, hx, hy, shift, angles, rotation3D, offsets);
                // Corners 0 and 1 are enough to describe the quad, as 2 and 3 mirror them about
                // the centre before any pivot shift.
                bare0 = offsets[0];
                bare1 = offsets[1];
            }
            for (int a = 0; a < 3; ++a)
            {
                centre[a][k] = c[a];
                axis0[a][k] = bare0[a];
                axis1[a][k] = bare1[a];
                // Rows are grouped by corner, then by component: the y of corner 2 is row 7, with
                // one column per particle.
                for (int j = 0; j < 4; ++j)
                    corners[j * 3 + a][k] = c[a] + offsets[j][a];
            }
        }
        if (frame.flags & kGeometryHasFlip)
            ComputeCornerFlipOrder(settings.m_Flip.x, settings.m_Flip.y, lanes.randomSeed, order);
        if (frame.flags & kGeometryAnimatedUVs)
            ComputeSheetCornerUVs(sheet, frameValues, custom, uvs);
        BillboardQuadWrite w;
        w.particleIndex = lanes.index;
        w.customStreams = custom;
        w.targets = &targets;
        w.stagingStride = custom ? settings.customStreamBytes : 0;
        w.velocityTransform = m3;
        w.centre = centre;
        w.velocity = lanes.velocity;
        w.axis0 = axis0;
        w.axis1 = axis1;
        w.normalBend = frame.normalBend;
        w.baseNormal = frame.baseNormal;
        w.corners = corners;
        w.colors = in.scratch.colors;
        w.uvs = &uvs;
        w.cornerOrder = order;
        WriteBillboardVertices(w, staging, cursor);
    }
}

namespace
{
using particles::float4;
using particles::uint4;

// One mebibyte of vertices. At nine floats a vertex a particle takes 144 bytes, so 7282 particles
// reach it.
constexpr size_t kStreamingVertexBytes = size_t(1) << 20;

// Quads in one fixed frame of axes (view, world or local), turned about the
// normal only, with the fixed vertex form, no pivot, flip or sheet: the usual
// particles, four at a time in lanes. The values are the general form's (a zero
// may take the other sign).
void GenerateFixedFrameBillboards(const BillboardGeometryInput& in, const Vector3f& As, const Vector3f& Bs,
    float shadowBias, float roll, uint8_t*& cursor)
{
    const ParticleGeometryFrame& frame = *in.frame;
    const ParticleSystemParticles& ps = *in.particles;
    const size_t count = ps.GetParticleCount();
    const ParticleFloatArray* sizes = ps.Has(kParticleChannelSize) ? ps.size : ps.startSize;
    const float* sizeData = sizes[0].data();
    const float* px = ps.position[0].data();
    const float* py = ps.position[1].data();
    const float* pz = ps.position[2].data();
    const float* rz = ps.rotation[2].data();
    const float* age = ps.agePercent.data();
    const ParticleSortEntry* sorted = in.scratch.sortEntries;
    const uint32_t* colors = in.scratch.colors;
    auto splat = [](float x) { return float4::Splat(x); };

    const Matrix4x4f& m = frame.localToWorld;
    const float4 m0 = splat(m.Get(0, 0)), m1 = splat(m.Get(1, 0)), m2 = splat(m.Get(2, 0));
    const float4 m4 = splat(m.Get(0, 1)), m5 = splat(m.Get(1, 1)), m6 = splat(m.Get(2, 1));
    const float4 m8 = splat(m.Get(0, 2)), m9 = splat(m.Get(1, 2)), m10 = splat(m.Get(2, 2));
    const float4 m12 = splat(m.Get(0, 3)), m13 = splat(m.Get(1, 3)), m14 = splat(m.Get(2, 3));
    const float4 fw[3] = {splat(frame.cameraForward.x), splat(frame.cameraForward.y), splat(frame.cameraForward.z)};
    const float4 dpx = splat(frame.depthPlane.x), dpy = splat(frame.depthPlane.y), dpz = splat(frame.depthPlane.z),
                 dpw = splat(frame.depthPlane.w);
    const float4 a[3] = {splat(As.x), splat(As.y), splat(As.z)};
    const float4 b[3] = {splat(Bs.x), splat(Bs.y), splat(Bs.z)};
    const float4 baseNormal[3] = {splat(frame.baseNormal.x), splat(frame.baseNormal.y), splat(frame.baseNormal.z)};
    const float4 bend = splat(frame.normalBend);
    const float4 bias = splat(shadowBias), zero = splat(0.0f), one = splat(1.0f);
    const float4 half = splat(0.5f), tiny = splat(0.000001f), hundred = splat(100.0f), unitFloor = splat(kTinySquaredLength);
    const float4 minOffset = splat(frame.minSizeOffset), minSlope = splat(frame.minSizeSlope);
    const float4 maxOffset = splat(frame.maxSizeOffset), maxSlope = splat(frame.maxSizeSlope);
    // Corner c's texture coordinates.
    static const float kUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

    alignas(16) float lane[6][4];
    alignas(16) uint32_t color[4];
    // A local write position: the stores could alias the caller's cursor, which
    // would otherwise be reloaded after each one.
    uint8_t* out = cursor;
    const uint4 white = uint4::Splat(0xFFFFFFFFu);
    // A base normal with a negative zero would turn positive when a zero is added.
    const Vector3f& n = frame.baseNormal;
    auto negativeZero = [](float x) { return x == 0.0f && std::signbit(x); };
    const bool flatNormals = frame.normalBend == 0.0f && !negativeZero(n.x) && !negativeZero(n.y) && !negativeZero(n.z);
    // Vertices past a core's cache share would leave the cache before their
    // upload anyway: those go past it, sparing the reads of the lines they fill.
    const bool streaming = (reinterpret_cast<uintptr_t>(out) & 15) == 0 &&
        count * 4 * kFixedBillboardVertexBytes >= kStreamingVertexBytes;
    // Each pass writes four whole quads, even for a short last group, so the output needs room for
    // the count rounded up to a multiple of four. Five particles write eight quads, and the cursor
    // ends behind all eight.
    for (size_t off = 0; off < count; off += 4)
    {
        float4 x, y, z, s, r, g;
        uint4 colorLanes;
        // Unsorted full groups are loaded straight from the particle arrays. Sorting scatters the
        // indices, and a short group would take in lanes beyond the last particle, so both are
        // gathered one by one.
        if (sorted == nullptr && off + 4 <= count)
        {
            x = float4::Load(px + off), y = float4::Load(py + off), z = float4::Load(pz + off);
            s = float4::Load(sizeData + off), r = float4::Load(rz + off), g = float4::Load(age + off);
            // One load: four lane stores read back whole would stall the load.
            colorLanes = colors != nullptr ? uint4::LoadUnaligned(colors + off) : white;
        }
        else
        {
            // Sorted order, or the last group, whose missing lanes repeat the last particle.
            for (int k = 0; k < 4; ++k)
            {
                // With 6 particles the second group reads positions 4, 5, 5 and 5.
                const size_t at = std::min(off + size_t(k), count - 1);
                const size_t i = sorted != nullptr ? size_t(sorted[at].index) : at;
                lane[0][k] = px[i], lane[1][k] = py[i], lane[2][k] = pz[i];
                lane[3][k] = sizeData[i], lane[4][k] = rz[i], lane[5][k] = age[i];
                color[k] = colors != nullptr ? colors[i] : 0xFFFFFFFFu;
            }
            x = float4::Load(lane[0]), y = float4::Load(lane[1]), z = float4::Load(lane[2]);
            s = float4::Load(lane[3]), r = float4::Load(lane[4]), g = float4::Load(lane[5]);
            colorLanes = uint4::Load(color);
        }

        const float4 lift = bias * s;
        const float4 c[3] = {m0 * x + m4 * y + m8 * z + m12 + fw[0] * lift, m1 * x + m5 * y + m9 * z + m13 + fw[1] * lift,
            m2 * x + m6 * y + m10 * z + m14 + fw[2] * lift};
        const float4 depth = dpx * x + dpy * y + dpz * z + dpw;
        // The size clamps, as std::max / std::min order their operands.
        const float4 big = Select(s < tiny, tiny, s);
        const float4 lo = minOffset + depth * minSlope;
        const float4 hi = maxOffset + depth * maxSlope;
        // The same limits as in the general form, with one size for both directions: a negative
        // lower limit gives 0, and a negative upper limit changes nothing.
        float4 h = Select(lo >= zero, Select(big < lo, lo, big) * half, zero);
        const float4 hiHalf = hi * half;
        h = Select(hi >= zero, Select(hiHalf < h, hiHalf, h), h);
        const float4 f = h / big;
        // A lane is alive while its age is below 100; a NaN age compares false and gives an empty
        // quad.
        const uint4 alive = hundred > g;
        const float4 hx = Select(alive, s * f, zero);

        // The turn about the normal: exact for the unturned (cos 1, sin of a zero keeps its sign).
        float4 cz = one, sz = r + splat(roll);
        // Cosine and sine are skipped when there is no roll and all four rotations are zero. The
        // comparison is on bits, so a negative zero counts as turned and takes the branch.
        if (roll != 0.0f || MoveMask(AsUInt(r) == AsUInt(zero)) != 0xF)
        {
            alignas(16) float angle[4], cs[4], sn[4];
            sz.Store(angle);
            for (int k = 0; k < 4; ++k)
            {
                // The library functions are called lane by lane, as the general form does, because
                // a lane approximation could differ in the last bits.
                cs[k] = angle[k] == 0.0f ? 1.0f : std::cos(angle[k]);
                sn[k] = angle[k] == 0.0f ? angle[k] : std::sin(angle[k]);
            }
            cz = float4::Load(cs), sz = float4::Load(sn);
        }
        // The half extents along the turned axes; the corners are their sums
        // and differences. Without a pivot the general form's shift is zero
        // times the size: zero, or NaN for a size that is not finite.
        const float4 shift = zero * s;
        float4 across[3], up[3];
        for (int e = 0; e < 3; ++e)
        {
            across[e] = (a[e] * cz - b[e] * sz) * hx + shift;
            up[e] = (a[e] * sz + b[e] * cz) * hx;
        }
        float4 pos[4][3], nrm[4][3];
        float4 unit[2][3];
        for (int e = 0; e < 3; ++e)
        {
            // These are corners 0 and 1; corners 2 and 3 are the same offsets negated. That is
            // also why two directions are enough for the four normals.
            const float4 o0 = up[e] - across[e], o1 = across[e] + up[e];
            pos[0][e] = c[e] + o0;
            pos[1][e] = c[e] + o1;
            pos[2][e] = c[e] - o0;
            pos[3][e] = c[e] - o1;
            unit[0][e] = o0;
            unit[1][e] = o1;
        }
        // Unbent normals are the base normal itself while the extents are
        // finite (a zero times a finite unit leaves it; a non-finite extent
        // would make the unit NaN).
        bool unbent = false;
        if (flatNormals)
        {
            // A finite value minus itself is 0, while infinity and NaN give NaN, which fails the
            // comparison. One such component in any lane sends the group through the full
            // computation.
            uint4 finite = (unit[0][0] - unit[0][0]) >= zero;
            for (int k = 0; k < 2; ++k)
                for (int e = 0; e < 3; ++e)
                    finite = finite & ((unit[k][e] - unit[k][e]) >= zero);
            unbent = MoveMask(finite) == 0xF;
        }
        if (unbent)
            for (int j = 0; j < 4; ++j)
                for (int e = 0; e < 3; ++e)
                    nrm[j][e] = baseNormal[e];
        else
        {
            for (int k = 0; k < 2; ++k)
            {
                const float4 sq = unit[k][0] * unit[k][0] + unit[k][1] * unit[k][1] + unit[k][2] * unit[k][2];
                // For an extent too short to normalise the division may give infinity, but the
                // Select replaces that lane with zero, and the normal stays the base normal.
                const uint4 none = sq <= unitFloor;
                const float4 inv = one / Sqrt(sq);
                for (int e = 0; e < 3; ++e)
                    unit[k][e] = Select(none, zero, unit[k][e] * inv);
            }
            for (int e = 0; e < 3; ++e)
            {
                // Each normal leans towards its own corner by the bend, so opposite corners lean
                // opposite ways.
                nrm[0][e] = baseNormal[e] + bend * unit[0][e];
                nrm[1][e] = baseNormal[e] + bend * unit[1][e];
                nrm[2][e] = baseNormal[e] - bend * unit[0][e];
                nrm[3][e] = baseNormal[e] - bend * unit[1][e];
            }
        }

        // Each particle's four vertices are 36 floats: nine runs of four, each
        // run one transpose of four values across the lanes.
        const float4 col = AsFloat(colorLanes);
        float4 v[36];
        for (int k = 0; k < 4; ++k)
        {
            // A vertex is position, normal, colour and texture coordinates: 3 + 3 + 1 + 2 = 9
            // floats. The colour travels as raw bits in a float lane, and no arithmetic may touch
            // it.
            float4* at = v + 9 * k;
            at[0] = pos[k][0], at[1] = pos[k][1], at[2] = pos[k][2];
            at[3] = nrm[k][0], at[4] = nrm[k][1], at[5] = nrm[k][2];
            at[6] = col, at[7] = splat(kUV[k][0]), at[8] = splat(kUV[k][1]);
        }
        // Before the transpose a register holds one value for four particles; afterwards it holds
        // four neighbouring floats of one particle. Run 2 covers floats 8 to 11: the last texture
        // coordinate of vertex 0 and the position of vertex 1.
        for (int run = 0; run < 9; ++run)
            Transpose4(v[4 * run], v[4 * run + 1], v[4 * run + 2], v[4 * run + 3]);
        // Streaming stores need addresses on 16 bytes. The start was tested for that, and the
        // steps of 144 bytes per particle and 16 per run keep it.
        if (streaming)
            for (int k = 0; k < 4; ++k)
                for (int run = 0; run < 9; ++run)
                    StoreStreaming(v[4 * run + k], out + size_t(k) * 4 * kFixedBillboardVertexBytes + size_t(run) * 16);
        else
            for (int k = 0; k < 4; ++k)
                for (int run = 0; run < 9; ++run)
                    StoreUnaligned(v[4 * run + k], out + size_t(k) * 4 * kFixedBillboardVertexBytes + size_t(run) * 16);
        out += 4 * 4 * kFixedBillboardVertexBytes;
    }
    // Streaming stores are weakly ordered, so the fence makes them complete before anything
    // written later can announce the vertices as ready.
    if (streaming)
        particles::StoreFence();
    // The caller's cursor moves once, after the last group, so it must not be relied on during the
    // loop.
    cursor = out;
}
} // namespace

void GenerateBillboardGeometry(const BillboardGeometryInput& in, uint8_t* staging, uint8_t*& cursor)
{
    const ParticleGeometryFrame& frame = *in.frame;
    const ParticleRenderSettings& settings = *in.settings;
    const ParticleSystemParticles& ps = *in.particles;
    if (ps.GetParticleCount() == 0)
        return;
    const int32_t alignment = settings.m_RenderAlignment;
    const bool sprites = (frame.flags & kGeometryAnimatedUVs) != 0 && in.sprites != nullptr && in.spriteCount > 0;
    const bool fixedFrame = alignment == kParticleRenderSpaceView || alignment == kParticleRenderSpaceWorld ||
        alignment == kParticleRenderSpaceLocal;
    // Lists what the lane form can draw. A feature added to the general form must be excluded
    // here, or plain quads would ignore it. The pivot limit matches the general form's, so a pivot
    // that it would drop does not force the slower path.
    const bool plain = settings.m_RenderMode == kParticleRenderBillboard && fixedFrame &&
        settings.m_UseCustomVertexStreams == 0 && !ps.Has(kParticleChannel3DRotation) &&
        !ps.Has(kParticleChannel3DSize) && !sprites && !(SqrMagnitude(settings.m_Pivot) > 0.00001f) &&
        (frame.flags & (kGeometryAnimatedUVs | kGeometryHasFlip)) == 0;
    if (!plain)
    {
        GenerateBillboardGeometryGeneral(in, staging, cursor);
        return;
    }
    const bool shadowPass = (frame.flags & kGeometryShadowCasterPass) != 0;
    float roll = 0.0f;
    // View alignment is the one case here that needs the roll correction, as facing quads have
    // already gone to the general form.
    if (!settings.m_AllowRoll && alignment == kParticleRenderSpaceView)
        roll = ComputeCameraRollAngle(frame.cameraRotation);
    Vector3f A = frame.cameraRight, B = frame.cameraUp, C = frame.cameraForward;
    Vector3f scale = frame.systemScale;
    FixedBillboardAxes(frame, alignment, A, B, C, scale);
    GenerateFixedFrameBillboards(
        in, Scaled(A, scale), Scaled(B, scale), shadowPass ? settings.m_ShadowBias : 0.0f, roll, cursor);
}
