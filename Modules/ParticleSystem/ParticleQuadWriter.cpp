/*
 * Builds billboard vertices from particles in groups of four, where lane k stands for the same
 * particle from the gather to the writer. The gather resolves the visiting order into particle
 * indices and copies their values; the flip and sheet steps prepare texture corners and
 * coordinates from the seeds and frame values. WriteBillboardVertices reads these results through
 * pointers, so they have to be filled before it runs. It emits the vertices at a moving cursor and
 * uses the staging records as scratch space for values that change from corner to corner.
 */
#include "Modules/ParticleSystem/ParticleQuadWriter.h"

#include <cmath>
#include <cstring>

#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleVectorMath.h"
#include "Modules/ParticleSystem/ParticleVertexOutput.h"

using Stream = ParticleSystemVertexStream;

using namespace particle_output;

namespace
{
void Gather(const ParticleQuadSource& source, size_t first, bool rotation3D, ParticleQuadLanes& out)
{
    const ParticleSystemParticles& ps = *source.particles;
    const size_t count = ps.GetParticleCount();
    const bool speedModifier = ps.Has(kParticleChannelSpeedModifier);
    const bool hasRotation3D = rotation3D && ps.Has(kParticleChannel3DRotation);
    for (int k = 0; k < 4; ++k)
    {
        // The limit applies to the place in the visiting order, before the sort entries are read,
        // so the lookup stays inside them. With 6 particles and first = 4 the lanes take places 4,
        // 5, 5 and 5.
        size_t at = first + size_t(k);
        if (at >= count)
            at = count > 0 ? count - 1 : 0;
        const size_t i = source.sortEntries != nullptr ? size_t(source.sortEntries[at].index) : at;
        out.index[k] = uint32_t(i);
        const float speed = speedModifier ? ps.speedModifier[i] : 1.0f;
        for (int a = 0; a < 3; ++a)
        {
            out.position[a][k] = ps.position[a][i];
            // The same sum and scale that moves the particle, so stretching and the velocity
            // stream follow its real motion.
            out.velocity[a][k] = (ps.velocity[a][i] + ps.animatedVelocity[a][i]) * speed;
        }
        // The x and y angles need both the caller's request and the channel; otherwise they are
        // zero, and z is read either way.
        out.rotation[0][k] = hasRotation3D ? ps.rotation[0][i] : 0.0f;
        out.rotation[1][k] = hasRotation3D ? ps.rotation[1][i] : 0.0f;
        out.rotation[2][k] = ps.rotation[2][i];
        out.sizeX[k] = source.sizeX[i];
        out.sizeY[k] = source.sizeY[i];
        out.agePercent[k] = ps.agePercent[i];
        out.randomSeed[k] = ps.randomSeed[i];
        out.uvFrame[k] = source.uvFrames != nullptr ? source.uvFrames[i] : 0.0f;
    }
}

// a / |a|, or zero for a vector too short to have a direction.
Vector3f Unit(const Vector3f& a)
{
    const float sq = a.x * a.x + a.y * a.y + a.z * a.z;
    if (sq <= kTinySquaredLength)
        return Vector3f(0, 0, 0);
    const float inv = 1.0f / std::sqrt(sq);
    return Vector3f(a.x * inv, a.y * inv, a.z * inv);
}

// Collects one particle's vector from the separate x, y and z rows.
Vector3f Lane(const float (*v)[4], int k)
{
    return Vector3f(v[0][k], v[1][k], v[2][k]);
}

} // namespace

void GatherParticleQuad(const ParticleQuadSource& source, size_t first, ParticleQuadLanes& out)
{
    Gather(source, first, false, out);
}

void GatherParticleQuad3D(const ParticleQuadSource& source, size_t first, ParticleQuadLanes& out)
{
    Gather(source, first, true, out);
}

void ComputeCornerFlipOrder(float flipX, float flipY, const uint32_t randomSeed[4], uint8_t order[4][4])
{
    // Bit 0 of the row mirrors left and right, bit 1 top and bottom. With both set the row is 2,
    // 3, 0, 1, so the top-left corner shows the texture's bottom-right.
    static const uint8_t kOrders[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 1, 0}, {2, 3, 0, 1}};
    for (int k = 0; k < 4; ++k)
    {
        // The two axes add different offsets to the seed, so they are decided by separate draws.
        const bool x = flipX > ParticleStreamRandom(randomSeed[k] + kFlipXStreamOffset);
        const bool y = flipY > ParticleStreamRandom(randomSeed[k] + kFlipYStreamOffset);
        std::memcpy(order[k], kOrders[(x ? 1 : 0) | (y ? 2 : 0)], 4);
    }
}

int SpriteIndexForFrame(float frameValue, int spriteCount)
{
    if (spriteCount <= 0)
        return 0;
    // NaN and negative values take the first sprite, values at or past the end the last.
    const float f = std::floor(frameValue);
    // Written as a negated comparison because every comparison with NaN is false, so NaN leaves
    // here as well.
    if (!(f >= 0.0f))
        return 0;
    // The limit is tested in float, before the conversion, because a value too large for int
    // cannot be converted. With 4 sprites 2.9 gives 2 and 4.0 gives 3.
    return f >= float(spriteCount) ? spriteCount - 1 : int(f);
}

// Gives the four lanes the whole texture, with v = 1 along the top edge.
void QuadCornerUVs::SetDefault()
{
    static const float kCorners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
        {
            uv[c][0][k] = kCorners[c][0];
            uv[c][1][k] = kCorners[c][1];
            for (int e = 0; e < 4; ++e)
                next[c][e][k] = 0.0f;
        }
}

void ComputeSheetCornerUVs(const SheetCornerSettings& sheet, const float frameValues[4], bool customStreams,
    QuadCornerUVs& out)
{
    // Tile counts below one act as one, which keeps the divisions below defined.
    const float X = float(sheet.tilesX > 0 ? sheet.tilesX : 1);
    const float Y = float(sheet.tilesY > 0 ? sheet.tilesY : 1);
    // Corner c's rectangle side: u from left (0) or right (1), v from top (1) or bottom (0).
    static const int kRight[4] = {0, 1, 1, 0};
    static const int kTop[4] = {1, 1, 0, 0};
    // Finds the texture rectangle of a whole frame number, from the sprite table or from the grid.
    // Grid frames run left to right from the top row while v grows upward, hence the subtraction
    // from 1. With 4 x 2 tiles, frame 5 is row 1, column 1: u from 0.25 to 0.5 and v from 0 to
    // 0.5.
    auto cell = [&](float frame, float& uL, float& uR, float& vB, float& vT) {
        if (sheet.sprites != nullptr)
        {
            const SpriteUVEntry& e = sheet.sprites[SpriteIndexForFrame(frame, sheet.spriteCount)];
            uL = e.uvMin.x;
            uR = e.uvMax.x;
            vB = e.uvMin.y;
            vT = e.uvMax.y;
            return;
        }
        const float row = std::floor(frame / X);
        const float column = frame - X * row;
        uL = column / X;
        uR = uL + 1.0f / X;
        vB = 1.0f - 1.0f / Y - row / Y;
        vT = vB + 1.0f / Y;
    };
    for (int k = 0; k < 4; ++k)
    {
        const float v = frameValues[k];
        const float f = std::floor(v);
        float uL, uR, vB, vT;
        // Without this bit the coordinates in out are left as they were, so the caller has to have
        // set them, for example with SetDefault.
        if (sheet.uvChannelMask & 1u)
        {
            cell(f, uL, uR, vB, vT);
            for (int c = 0; c < 4; ++c)
            {
                out.uv[c][0][k] = kRight[c] ? uR : uL;
                out.uv[c][1][k] = kTop[c] ? vT : vB;
            }
        }
        if ((sheet.uvChannelMask & 2u) && customStreams)
        {
            // After the last sprite comes the first, since the table lookup would otherwise hold
            // on the last one. Grid frames just run on: with 4 x 2 tiles frame 8 gets v from -0.5
            // to 0, which a repeating texture shows as the top row.
            float nextFrame = f + 1.0f;
            if (sheet.sprites != nullptr && nextFrame >= float(sheet.spriteCount))
                nextFrame = 0.0f;
            cell(nextFrame, uL, uR, vB, vT);
            for (int c = 0; c < 4; ++c)
            {
                out.next[c][0][k] = kRight[c] ? uR : uL;
                out.next[c][1][k] = kTop[c] ? vT : vB;
                // The fraction is the blend towards the next frame: a frame value of 5.25 shows
                // frame 5 with a blend of 0.25.
                out.next[c][2][k] = v - f;
                out.next[c][3][k] = v;
            }
        }
    }
}

void WriteBillboardVertices(const BillboardQuadWrite& w, uint8_t* staging, uint8_t*& cursor)
{
    // Null targets select the fixed form from here on, whether custom streams are off or no
    // targets were given. That form has a normal and a colour but no tangent.
    const VertexStreamTargets* targets = w.customStreams ? w.targets : nullptr;
    const bool wantNormal = targets == nullptr || targets->IsSet(Stream::Normal);
    const bool wantTangent = targets != nullptr && targets->IsSet(Stream::Tangent);
    const bool wantColor = targets == nullptr || targets->IsSet(Stream::Color);
    const bool wantVelocity = targets != nullptr && (targets->IsSet(Stream::Velocity) || targets->IsSet(Stream::Speed));
    for (int k = 0; k < 4; ++k)
    {
        const uint32_t particle = w.particleIndex[k];
        const Vector3f d0 = Unit(Lane(w.axis0, k));
        const Vector3f d1 = Unit(Lane(w.axis1, k));
        const Vector3f& n = w.baseNormal;
        const float b = w.normalBend;
        // Corners 2 and 3 lie opposite corners 0 and 1, so they use the negated directions. The
        // normals lean outwards by the bend: base (0, 0, 1), bend 1 and d0 (1, 0, 0) give (1, 0,
        // 1) at corner 0 and (-1, 0, 1) at corner 2. They are not brought back to unit length, and
        // a bend of 0 leaves the base normal.
        const Vector3f normals[4] = {
            Vector3f(n.x + b * d0.x, n.y + b * d0.y, n.z + b * d0.z),
            Vector3f(n.x + b * d1.x, n.y + b * d1.y, n.z + b * d1.z),
            Vector3f(n.x - b * d0.x, n.y - b * d0.y, n.z - b * d0.z),
            Vector3f(n.x - b * d1.x, n.y - b * d1.y, n.z - b * d1.z),
        };
        Vector3f position[4];
        for (int c = 0; c < 4; ++c)
            position[c] = Vector3f(w.corners[c * 3 + 0][k], w.corners[c * 3 + 1][k], w.corners[c * 3 + 2][k]);
        const uint32_t color = w.colors != nullptr ? w.colors[particle] : 0xFFFFFFFFu;
        const uint8_t* order = w.cornerOrder != nullptr ? w.cornerOrder[k] : nullptr;
        // Records are found by particle index, not by lane, so lanes that repeat the last particle
        // rewrite the same record. With a stride of 0 the staging memory is not touched.
        uint8_t* record = targets != nullptr && w.stagingStride != 0 ? staging + size_t(particle) * w.stagingStride : nullptr;
        if (record != nullptr)
        {
            const Vector3f centre = Lane(w.centre, k);
            const float c3[3] = {centre.x, centre.y, centre.z};
            // Centre, velocity and speed are the same at the four corners, so they are staged
            // once, ahead of the corner loop.
            Stage(record, *targets, Stream::Center, c3, 3);
            if (wantVelocity)
            {
                const Vector3f v = Lane(w.velocity, k);
                const float* m = w.velocityTransform;
                const Vector3f o = m != nullptr ? Vector3f(m[0] * v.x + m[3] * v.y + m[6] * v.z,
                                                      m[1] * v.x + m[4] * v.y + m[7] * v.z,
                                                      m[2] * v.x + m[5] * v.y + m[8] * v.z)
                                                : v;
                const float v3[3] = {o.x, o.y, o.z};
                Stage(record, *targets, Stream::Velocity, v3, 3);
                // Measured after the transform, so a scale in the matrix counts towards the speed.
                const float speed = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
                Stage(record, *targets, Stream::Speed, &speed, 1);
            }
        }
        Vector3f tangent(0, 0, 0);
        // Follows the top edge from corner 0 to corner 1, and is zero when the two coincide.
        if (wantTangent)
            tangent = Unit(Vector3f(position[1].x - position[0].x, position[1].y - position[0].y, position[1].z - position[0].z));
        for (int c = 0; c < 4; ++c)
        {
            // The flip changes only which texture corner is read; position, normal and corner
            // number keep c.
            const int t = order != nullptr ? order[c] : c;
            // The order of these writes is the vertex layout: position, normal, tangent, colour,
            // then the staged record. It has to match the layout the vertices are drawn with.
            PutVector(cursor, position[c]);
            if (wantNormal)
                PutVector(cursor, normals[c]);
            if (wantTangent)
            {
                const float t4[4] = {tangent.x, tangent.y, tangent.z, -1.0f};
                Put(cursor, t4, sizeof(t4));
            }
            if (wantColor)
                Put(cursor, &color, 4);
            if (targets == nullptr)
            {
                const float uv[2] = {w.uvs->uv[t][0][k], w.uvs->uv[t][1][k]};
                Put(cursor, uv, sizeof(uv));
                continue;
            }
            if (record == nullptr)
                continue;
            const float uv[2] = {w.uvs->uv[t][0][k], w.uvs->uv[t][1][k]};
            Stage(record, *targets, Stream::UV, uv, 2);
            const float uv2[2] = {w.uvs->next[t][0][k], w.uvs->next[t][1][k]};
            Stage(record, *targets, Stream::UV2, uv2, 2);
            const float corner = float(c);
            Stage(record, *targets, Stream::VertexIndex, &corner, 1);
            // The copy must follow the staging above, because the next corner overwrites the same
            // places in the record. It takes the whole record, including values placed there
            // before this call.
            Put(cursor, record, w.stagingStride);
        }
    }
}
