/*
 * Turns particles into mesh geometry, either as full vertex and index copies on the CPU or as one
 * instance record per particle. Both paths build one MeshTransformSetup for the job, walk the
 * particles in sorted order when there is one, pick a mesh for each and compute its matrix from
 * the shared setup. The CPU path then pushes each mesh vertex through that matrix and writes the
 * renderer's stream layout, moving a cursor that the next particle continues from. With custom
 * streams, a staging buffer is filled for the whole job first, and parts of each record are
 * overwritten before it is copied into the vertices.
 */
#include "Modules/ParticleSystem/ParticleMeshGeometry.h"

#include <cmath>

#include "Modules/ParticleSystem/ParticleBillboardGeometry.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleVertexOutput.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleVectorMath.h"
#include "Runtime/Graphics/Mesh/VertexData.h"

#include <cstring>

using Stream = ParticleSystemVertexStream;

using namespace particle_output;

namespace
{
Matrix3x3f Columns(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    Matrix3x3f m;
    m.SetColumn(0, a);
    m.SetColumn(1, b);
    m.SetColumn(2, c);
    return m;
}

// The first three outputs of the xorshift generator seeded with s.
void FlipDraws(uint32_t s, float u[3])
{
    // The whole generator state is rebuilt from the seed on each call, so a particle with an
    // unchanged seed gets the same three draws every time. The products wrap modulo 2^32, which
    // the unsigned type makes well defined.
    uint32_t x = s, y = 1812433253u * x + 1u, z = 1812433253u * y + 1u, w = 1812433253u * z + 1u;
    for (int k = 0; k < 3; ++k)
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        u[k] = particles::Fraction(w);
    }
}
} // namespace

// Resolves everything that does not depend on the particle, so that ComputeMeshParticleTransform
// only has to build a basis itself for the facing and velocity alignments.
MeshTransformSetup PrepareMeshTransformSetup(const ParticleGeometryFrame& frame, const ParticleRenderSettings& settings,
    bool alignToDirection)
{
    MeshTransformSetup setup;
    const Vector3f& lo = settings.meshBoundsMin;
    const Vector3f& hi = settings.meshBoundsMax;
    const Vector3f& p = settings.m_Pivot;
    // The pivot is a fraction of the common bounds' size, with Z negated: a pivot of (0.5, 0, 0.5)
    // on bounds 2 units wide in each direction gives (1, 0, -1).
    setup.pivotOffset = Vector3f(p.x * (hi.x - lo.x), p.y * (hi.y - lo.y), -p.z * (hi.z - lo.z));
    setup.flip = settings.m_Flip;
    setup.negateAngles = alignToDirection;
    setup.scale = frame.systemScale;
    const bool shadowPass = (frame.flags & kGeometryShadowCasterPass) != 0;
    int32_t alignment = settings.m_RenderAlignment;
    // In the shadow caster pass a facing alignment falls through to the default case below, so all
    // particles share one fixed basis there instead of each deriving its own from the camera
    // position.
    if (alignment == kParticleRenderSpaceFacing && shadowPass)
        alignment = kParticleRenderSpaceView;
    switch (alignment)
    {
    case kParticleRenderSpaceWorld:
        setup.basis = Matrix3x3f();
        break;
    case kParticleRenderSpaceLocal:
        if (frame.flags & kGeometryLocalAxesFromMatrix)
        {
            // The basis takes over the upper 3x3 of the matrix together with any scale it holds,
            // so the separate system scale is set to one and is not applied on top of it.
            setup.basis = Matrix3x3f(frame.localToWorld);
            setup.scale = Vector3f(1, 1, 1);
        }
        else
            QuaternionToMatrix(frame.systemRotation, setup.basis);
        break;
    case kParticleRenderSpaceFacing:
        setup.basisKind = MeshTransformSetup::kFacing;
        break;
    case kParticleRenderSpaceVelocity:
        setup.basisKind = MeshTransformSetup::kVelocity;
        break;
    default:
        // The third axis points away from the camera.
        setup.basis = Columns(frame.cameraRight, frame.cameraUp, frame.cameraForward * -1.0f);
        break;
    }
    // After the shadow substitution this holds for the facing alignment and for whatever the
    // default case handled. World, local and velocity alignments keep a roll of zero.
    const bool rollable = alignment == kParticleRenderSpaceFacing || (alignment != kParticleRenderSpaceWorld &&
                          alignment != kParticleRenderSpaceLocal && alignment != kParticleRenderSpaceVelocity);
    if (rollable && !settings.m_AllowRoll)
        setup.roll = ComputeCameraRollAngle(frame.cameraRotation);
    return setup;
}

// A mesh point passes through the steps in this order: pivot offset, mirrored size, particle
// rotation, system scale, alignment basis, translation. Changing the order changes the result as
// soon as a scale is not uniform.
void ComputeMeshParticleTransform(const MeshTransformSetup& setup, const ParticleGeometryFrame& frame,
    const ParticleSystemParticles& ps, size_t i, MeshParticleTransform& out)
{
    float u[3];
    FlipDraws(ps.randomSeed[i] + kMeshFlipSeedOffset, u);
    // Without the current-size channel the start sizes are used, and without 3D sizes the first
    // component serves all three axes.
    const ParticleFloatArray* sizes = ps.Has(kParticleChannelSize) ? ps.size : ps.startSize;
    const bool size3D = ps.Has(kParticleChannel3DSize);
    Vector3f scale(sizes[0][i], size3D ? sizes[1][i] : sizes[0][i], size3D ? sizes[2][i] : sizes[0][i]);
    // Each axis is mirrored on its own draw, and the comparison is strict: a flip of 0.25 mirrors
    // an axis whose draw is 0.1 but not one whose draw is 0.25.
    for (int a = 0; a < 3; ++a)
        if (setup.flip[a] > u[a])
            scale[a] = -scale[a];
    // An expired particle is collapsed to a point rather than skipped, so it still takes up its
    // vertices, indices or instance slot and the counts do not shift.
    if (ps.agePercent[i] >= 100.0f)
        scale = Vector3f(0, 0, 0);
    const Vector3f position(ps.position[0][i], ps.position[1][i], ps.position[2][i]);
    const Vector3f world = frame.localToWorld.MultiplyPoint3(position);

    Quaternionf q;
    if (ps.Has(kParticleChannel3DRotation))
    {
        // About Z first, then X, then Y.
        float ax = ps.rotation[0][i], ay = ps.rotation[1][i], az = ps.rotation[2][i] - setup.roll;
        // The roll has already been subtracted from az here, so the negation turns the roll around
        // as well.
        if (setup.negateAngles)
            ax = -ax, ay = -ay, az = -az;
        const float cx = std::cos(ax * 0.5f), sx = std::sin(ax * 0.5f);
        const float cy = std::cos(ay * 0.5f), sy = std::sin(ay * 0.5f);
        const float cz = std::cos(az * 0.5f), sz = std::sin(az * 0.5f);
        q = Quaternionf(sx * cy * cz + cx * sy * sz, cx * sy * cz - sx * cy * sz, cx * cy * sz - sx * sy * cz,
            cx * cy * cz + sx * sy * sz);
    }
    else
    {
        Vector3f axis(0, 1, 0);
        if (ps.Has(kParticleChannelAxisOfRotation))
            axis = Normalized(Vector3f(ps.axisOfRotation[0][i], ps.axisOfRotation[1][i], ps.axisOfRotation[2][i]),
                Vector3f(0, 1, 0));
        const float t = ps.rotation[2][i];
        const Quaternionf q1(axis.x * std::sin(t * 0.5f), axis.y * std::sin(t * 0.5f), axis.z * std::sin(t * 0.5f),
            std::cos(t * 0.5f));
        // The roll is a second rotation about Z. As the right-hand factor it acts on the mesh
        // before the turn about the particle's axis.
        const Quaternionf q2(0.0f, 0.0f, std::sin(-setup.roll * 0.5f), std::cos(-setup.roll * 0.5f));
        q = q1 * q2;
    }
    // r0, r1 and r2 are the columns of the rotation matrix of q, that is, where the mesh's X, Y
    // and Z axes end up. The formula relies on q having unit length, which both branches above
    // provide.
    const Vector3f r0(1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y + q.w * q.z), 2 * (q.x * q.z - q.w * q.y));
    const Vector3f r1(2 * (q.x * q.y - q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z + q.w * q.x));
    const Vector3f r2(2 * (q.x * q.z + q.w * q.y), 2 * (q.y * q.z - q.w * q.x), 1 - 2 * (q.x * q.x + q.y * q.y));

    Matrix3x3f basis = setup.basis;
    if (setup.basisKind == MeshTransformSetup::kFacing)
    {
        // The third axis runs from the camera to the particle and the other two are built at right
        // angles to it. With the camera at the origin, its up vector (0, 1, 0) and the particle at
        // (0, 0, 5), d is (0, 0, 1), e is (1, 0, 0) and the basis is the identity.
        const Vector3f d = Normalized(world - frame.cameraPosition, Vector3f(0, 0, 1));
        const Vector3f e = Normalized(Cross(frame.cameraUp, d), Vector3f(1, 0, 0));
        basis = Columns(e, Cross(d, e), d);
    }
    else if (setup.basisKind == MeshTransformSetup::kVelocity)
    {
        // The speed modifier is left out here because only the direction is used, and a positive
        // factor would not change it.
        const Vector3f v(ps.velocity[0][i] + ps.animatedVelocity[0][i], ps.velocity[1][i] + ps.animatedVelocity[1][i],
            ps.velocity[2][i] + ps.animatedVelocity[2][i]);
        const Vector3f d = Normalized(frame.localToWorld.MultiplyVector3(v), Vector3f(0, 0, 1));
        // World Y is the reference for the sideways axis, not the camera's up vector, so the
        // orientation does not depend on the view. Motion straight along Y makes this cross
        // product zero, which is the case the second argument is passed for.
        const Vector3f e = Normalized(Cross(Vector3f(0, 1, 0), d), Vector3f(1, 0, 0));
        basis = Columns(e, Cross(d, e), d);
    }
    const Vector3f& s = setup.scale;
    // Each column is scaled in two ways: k is the particle's size along that mesh axis, while s
    // stretches the rotated vector component by component in the space before the basis.
    auto scaled = [&s](const Vector3f& c, float k) { return Vector3f(c.x * s.x * k, c.y * s.y * k, c.z * s.z * k); };
    // The normal columns take neither the particle's size nor the system scale, so the zero size
    // of an expired particle leaves them unchanged.
    out.nx = basis.MultiplyVector3(r0);
    out.ny = basis.MultiplyVector3(r1);
    out.nz = basis.MultiplyVector3(r2);
    out.x = basis.MultiplyVector3(scaled(r0, scale.x));
    out.y = basis.MultiplyVector3(scaled(r1, scale.y));
    out.z = basis.MultiplyVector3(scaled(r2, scale.z));
    const Vector3f& p = setup.pivotOffset;
    // The pivot goes through the finished columns and therefore follows size, mirroring and
    // rotation. With no rotation and unit scales otherwise, an offset of 1 along X moves a
    // particle of size 2 by 2 units.
    out.t = world + out.x * p.x + out.y * p.y + out.z * p.z;
}

namespace
{
// Up to four float components of a channel's vertex j; false without the channel.
bool ReadFloats(const VertexData& vd, int channel, uint32_t j, int count, float* out)
{
    // A false return leaves `out` untouched, so zeros set beforehand by a caller stand as the
    // default.
    if (!vd.HasChannel(channel) || vd.GetChannel(channel).format != VertexFormat::Float32)
        return false;
    const StridedChannel c = vd.GetChannelData(channel);
    if (c.data == nullptr)
        return false;
    // Only the components the mesh stores are copied and the rest stay zero: reading three
    // components from a two-component channel yields z = 0.
    const int dimension = std::min<int>(vd.GetChannel(channel).dimension, count);
    const uint8_t* at = c.data + size_t(j) * c.stride;
    for (int k = 0; k < count; ++k)
        out[k] = 0.0f;
    std::memcpy(out, at, size_t(dimension) * 4);
    return true;
}

void ReadColor(const VertexData& vd, uint32_t j, uint8_t out[4])
{
    // Opaque white is the neutral factor for the tint, so a mesh without colours, or with colours
    // in a format not handled below, shows the particle's colour unchanged.
    out[0] = out[1] = out[2] = out[3] = 255;
    if (!vd.HasChannel(kVertexChannelColor))
        return;
    const StridedChannel c = vd.GetChannelData(kVertexChannelColor);
    if (c.data == nullptr)
        return;
    const uint8_t* at = c.data + size_t(j) * c.stride;
    if (vd.GetChannel(kVertexChannelColor).format == VertexFormat::UNorm8)
        std::memcpy(out, at, 4);
    else if (vd.GetChannel(kVertexChannelColor).format == VertexFormat::Float32)
    {
        float f[4];
        std::memcpy(f, at, 16);
        // Clamping comes first because converting an out-of-range float to a byte is undefined.
        // Adding 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
        for (int k = 0; k < 4; ++k)
            out[k] = uint8_t(std::clamp(f[k], 0.0f, 1.0f) * 255.0f + 0.5f);
    }
}


Vector3f Apply(const MeshParticleTransform& m, const Vector3f& p)
{
    return m.t + m.x * p.x + m.y * p.y + m.z * p.z;
}

// Directions take no translation and use the normal basis, unlike the points in Apply.
Vector3f Turn(const MeshParticleTransform& m, const Vector3f& d)
{
    return m.nx * d.x + m.ny * d.y + m.nz * d.z;
}

// The cell of the sheet frame a texture-coordinate set shows.
Vector2f SheetUV(const MeshParticleSheet& sheet, int set, float phi, const Vector2f& uv)
{
    // Set 0 shows the current frame and the higher sets the one after it, which gives a shader two
    // frames to blend. Negative positions count as frame 0.
    uint32_t f = uint32_t(std::max(phi, 0.0f)) + (set >= 1 ? 1u : 0u);
    if (sheet.sprites != nullptr && sheet.spriteCount > 0)
    {
        // The frame is held at the last usable sprite, so the following frame never reads past the
        // table. With a frame count of 8 and 6 sprites, `last` is 5.
        const int last = std::max(std::min(int(sheet.frameCount), sheet.spriteCount) - 1, 0);
        const SpriteUVEntry& e = sheet.sprites[std::min(int(f), last)];
        return Vector2f(e.uvMin.x + (e.uvMax.x - e.uvMin.x) * uv.x, e.uvMin.y + (e.uvMax.y - e.uvMin.y) * uv.y);
    }
    const int X = std::max(sheet.tilesX, 1), Y = std::max(sheet.tilesY, 1);
    // Frames run left to right from the top row, while v grows upwards. On a sheet of 4 by 2
    // tiles, frame 5 is column 1, row 1, so u starts at 0.25 and v at 0.5 - 0.5 = 0.
    const int column = int(f) % X, row = int(f) / X;
    return Vector2f(float(column) / float(X) + uv.x / float(X), (1.0f - 1.0f / float(Y)) - float(row) / float(Y) + uv.y / float(Y));
}
} // namespace

// The order of the writes is the vertex layout: position, normal, tangent, colour, then either the
// texture coordinates or the custom record. A stream added here must take the same place in the
// declared layout.
void WriteMeshParticleVertices(const MeshParticleSource& mesh, const MeshParticleTransform& m, uint32_t color,
    const ParticleRenderSettings& settings, const VertexStreamTargets* targets, uint8_t* record, const Vector3f& velocity,
    const MeshParticleSheet& sheet, float uvFrame, uint8_t*& cursor)
{
    const VertexData& vd = *mesh.vertices;
    const ParticleVertexStreamList& list = settings.activeVertexStreams;
    const bool custom = settings.m_UseCustomVertexStreams != 0 && targets != nullptr;
    const bool normal = list.Contains(Stream::Normal), tangent = list.Contains(Stream::Tangent);
    const bool colorOut = list.Contains(Stream::Color);
    const int sets = std::min<int>(settings.texCoordStreamCount, 4);
    const size_t stride = settings.customStreamBytes;
    if (custom)
    {
        // These values are equal for all vertices of the particle, so they are staged once before
        // the loop. The centre is the matrix translation and thus includes the pivot shift.
        const Vector3f v = Turn(m, velocity);
        const float v3[3] = {v.x, v.y, v.z}, c3[3] = {m.t.x, m.t.y, m.t.z};
        const float speed = std::sqrt(SqrMagnitude(v));
        Stage(record, *targets, Stream::Velocity, v3, 3);
        Stage(record, *targets, Stream::Speed, &speed, 1);
        Stage(record, *targets, Stream::Center, c3, 3);
    }
    // A set the mesh lacks reads the nearest lower set it has.
    int source[4];
    // A mesh with sets 0 and 2 gives {0, 0, 2, 2}. An entry of -1 means there is no set at or
    // below k, and its coordinates are written as zeros.
    for (int k = 0; k < 4; ++k)
    {
        source[k] = -1;
        for (int s = k; s >= 0; --s)
            if (vd.HasChannel(kVertexChannelTexCoord0 + s))
            {
                source[k] = s;
                break;
            }
    }
    // The position within the sheet, counted in frames: a uvFrame of 0.5 on 8 frames gives 4.0.
    const float phi = sheet.frameCount * uvFrame;
    const uint8_t pc[4] = {uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16), uint8_t(color >> 24)};
    for (uint32_t j = 0; j < vd.GetVertexCount(); ++j)
    {
        float p[3];
        ReadFloats(vd, kVertexChannelPosition, j, 3, p);
        PutVector(cursor, Apply(m, Vector3f(p[0], p[1], p[2])));
        if (normal)
        {
            float n[3] = {0, 0, 0};
            ReadFloats(vd, kVertexChannelNormal, j, 3, n);
            PutVector(cursor, Turn(m, Vector3f(n[0], n[1], n[2])));
        }
        if (tangent)
        {
            float t[4] = {0, 0, 0, 0};
            ReadFloats(vd, kVertexChannelTangent, j, 4, t);
            const Vector3f d = Turn(m, Vector3f(t[0], t[1], t[2]));
            const float t4[4] = {d.x, d.y, d.z, t[3]};
            Put(cursor, t4, sizeof(t4));
        }
        if (colorOut)
        {
            uint8_t mc[4];
            ReadColor(vd, j, mc);
            uint8_t out[4];
            // Adding 1 to the mesh colour lets 255 act as exactly one without a division: 200 with
            // 255 stays 200, 200 with 127 gives 25600 >> 8 = 100, and 0 gives 0.
            for (int c = 0; c < 4; ++c)
                out[c] = uint8_t((uint32_t(pc[c]) * (uint32_t(mc[c]) + 1u)) >> 8);
            Put(cursor, out, 4);
        }
        for (int k = 0; k < sets; ++k)
        {
            float uv[2] = {0, 0};
            if (source[k] >= 0)
                ReadFloats(vd, kVertexChannelTexCoord0 + source[k], j, 2, uv);
            const bool replaced = sheet.animated && (sheet.channelMask & (1u << k)) != 0;
            if (replaced)
            {
                const Vector2f r = SheetUV(sheet, k, phi, Vector2f(uv[0], uv[1]));
                uv[0] = r.x;
                uv[1] = r.y;
            }
            if (custom)
            {
                // Coordinates change with each vertex, so they overwrite the same place in the
                // staged record, which is copied out at the end of this vertex.
                Stage(record, *targets, uint8_t(Stream::UV + k), uv, 2);
                continue;
            }
            Put(cursor, uv, sizeof(uv));
            // Without custom streams, set 1 is followed by two more floats: the blend fraction
            // towards the next frame and the frame position. A position of 2.25 writes 0.25 and
            // 2.25. They are written as zeros when the set is not animated, so the vertex size
            // stays the same.
            if (k == 1)
            {
                const float extra[2] = {replaced ? phi - std::trunc(phi) : 0.0f, replaced ? phi : 0.0f};
                Put(cursor, extra, sizeof(extra));
            }
        }
        if (custom)
        {
            const float index = float(j);
            Stage(record, *targets, Stream::VertexIndex, &index, 1);
            // The copy has to come after the coordinates and the corner number are staged, or the
            // vertex would carry the values of the one before it.
            if (record != nullptr && stride > 0)
                Put(cursor, record, stride);
        }
    }
}

void WriteMeshParticleIndices(const MeshParticleSource& mesh, uint32_t base, bool indices32, uint8_t*& cursor)
{
    // Leftover indices that do not fill a triangle are dropped, so 7 indices write 6.
    // GenerateMeshParticleGeometry rounds its count the same way, and the two must agree.
    for (uint32_t t = 0; t + 2 < mesh.indexCount; t += 3)
        for (uint32_t c = 0; c < 3; ++c)
        {
            const uint32_t at = t + c;
            const uint32_t value = (mesh.indices32 ? static_cast<const uint32_t*>(mesh.indices)[at]
                                                   : static_cast<const uint16_t*>(mesh.indices)[at]) + base;
            if (indices32)
                Put(cursor, &value, 4);
            else
            {
                // Narrowing keeps the low 16 bits, so the caller's vertex limit has to keep base
                // plus index within that range.
                const uint16_t low = uint16_t(value);
                Put(cursor, &low, 2);
            }
        }
}

size_t GenerateMeshParticleGeometry(const MeshParticleGeometryInput& in, uint8_t* staging, uint8_t* vertices,
    uint8_t* indices)
{
    const ParticleSystemParticles& ps = *in.particles;
    const ParticleRenderSettings& settings = *in.settings;
    const size_t count = ps.GetParticleCount();
    if (in.meshCount <= 0 || count == 0)
        return 0;
    const bool custom = settings.m_UseCustomVertexStreams != 0;
    VertexStreamTargets targets;
    if (custom)
    {
        ParticleStreamSheet sheet;
        sheet.uvFrames = in.scratch.uvFrames;
        sheet.frameCount = in.frame->sheetFrameCount;
        // This fills the records of the job's particles and the targets that the vertex writer
        // stages through, so it must run before the loop.
        WriteParticleStreamValues(settings.activeVertexStreams, staging, settings.customStreamBytes,
            ps.Has(kParticleChannel3DRotation), sheet, in.meshCount, ps, targets, false);
    }
    const MeshTransformSetup setup = PrepareMeshTransformSetup(*in.frame, settings, in.alignToDirection);
    const bool speedModifier = ps.Has(kParticleChannelSpeedModifier);
    uint8_t* vertexCursor = vertices;
    uint8_t* indexCursor = indices;
    uint64_t base = 0, indexTotal = 0;
    size_t written = 0;
    for (size_t k = 0; k < count; ++k)
    {
        // k is the place in the visit order and i the particle itself. The colours, sheet frames
        // and staged records are all indexed by i.
        const size_t i = in.scratch.sortEntries != nullptr ? in.scratch.sortEntries[k].index : k;
        const uint32_t which = in.meshCount == 1 ? 0 : SelectParticleMeshIndex(uint32_t(in.meshCount), ps, i);
        const MeshParticleSource& mesh = in.meshes[which];
        const uint32_t v = mesh.vertices->GetVertexCount();
        // The totals are 64-bit, so the sums in the check below cannot wrap around.
        const uint32_t n = mesh.indexCount / 3 * 3;
        // Within the index width, and never past what was reserved for the job.
        if (base + v >= in.vertexLimit || base + v > in.reservedVertices || indexTotal + n > in.reservedIndices)
            break;
        // Leaving the loop at the first particle that does not fit, instead of trying smaller
        // meshes after it, makes the output an unbroken prefix of the visit order.
        MeshParticleTransform m;
        ComputeMeshParticleTransform(setup, *in.frame, ps, i, m);
        const float speed = speedModifier ? ps.speedModifier[i] : 1.0f;
        const Vector3f velocity((ps.velocity[0][i] + ps.animatedVelocity[0][i]) * speed,
            (ps.velocity[1][i] + ps.animatedVelocity[1][i]) * speed, (ps.velocity[2][i] + ps.animatedVelocity[2][i]) * speed);
        const uint32_t color = in.scratch.colors != nullptr ? in.scratch.colors[i] : 0xFFFFFFFFu;
        uint8_t* record = custom && settings.customStreamBytes > 0 ? staging + i * settings.customStreamBytes : nullptr;
        const float uvFrame = in.scratch.uvFrames != nullptr ? in.scratch.uvFrames[i] : 0.0f;
        WriteMeshParticleVertices(mesh, m, color, settings, custom ? &targets : nullptr, record, velocity, in.sheet, uvFrame,
            vertexCursor);
        // With no index buffer the indices are not written, but they still count towards the
        // reserved total below.
        if (indexCursor != nullptr)
            WriteMeshParticleIndices(mesh, uint32_t(base), in.indices32, indexCursor);
        base += v;
        indexTotal += n;
        ++written;
    }
    return written;
}

size_t WriteMeshParticleInstances(const MeshParticleGeometryInput& in, const uint32_t* instanceCounts, uint32_t stride,
    uint8_t* out)
{
    const ParticleSystemParticles& ps = *in.particles;
    const size_t count = ps.GetParticleCount();
    // The bound of 4 matches the slot arrays below, and 56 bytes is the size of a record: 48 for
    // the matrix, 4 for the colour and 4 for the frame.
    if (in.meshCount <= 0 || in.meshCount > 4 || count == 0 || stride < 56 || out == nullptr)
        return 0;
    // Each mesh's next slot and the end of its slots.
    uint64_t next[4] = {}, end[4] = {};
    // Instance counts of {3, 2} give mesh 0 the slots 0 to 2 and mesh 1 the slots 3 and 4.
    for (int m = 0; m < in.meshCount; ++m)
    {
        next[m] = m == 0 ? 0 : end[m - 1];
        end[m] = next[m] + instanceCounts[m];
    }
    const MeshTransformSetup setup = PrepareMeshTransformSetup(*in.frame, *in.settings, in.alignToDirection);
    size_t written = 0;
    for (size_t k = 0; k < count; ++k)
    {
        const size_t i = in.scratch.sortEntries != nullptr ? in.scratch.sortEntries[k].index : k;
        const uint32_t which = in.meshCount == 1 ? 0 : SelectParticleMeshIndex(uint32_t(in.meshCount), ps, i);
        // A full mesh only skips this particle, since later ones may belong to meshes that still
        // have room. Checking first also saves computing a matrix that would not be stored.
        if (next[which] >= end[which])
            continue;
        MeshParticleTransform m;
        ComputeMeshParticleTransform(setup, *in.frame, ps, i, m);
        // The slot advances only when a record is written, so each mesh's records lie together
        // from its first slot, in visit order.
        uint8_t* record = out + next[which]++ * stride;
        const float columns[12] = {m.x.x, m.x.y, m.x.z, m.y.x, m.y.y, m.y.z, m.z.x, m.z.y, m.z.z, m.t.x, m.t.y, m.t.z};
        std::memcpy(record, columns, sizeof(columns));
        const uint32_t color = in.scratch.colors != nullptr ? in.scratch.colors[i] : 0xFFFFFFFFu;
        std::memcpy(record + 48, &color, 4);
        const float frame = in.scratch.uvFrames != nullptr ? in.scratch.uvFrames[i] * in.frame->sheetFrameCount : 0.0f;
        std::memcpy(record + 52, &frame, 4);
        ++written;
    }
    return written;
}
