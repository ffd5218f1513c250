// The billboard generators' shared group steps: the gather in visiting order,
// the random corner flip, the texture-sheet corners of grid and sprite sheets,
// and the vertices of a group in the fixed form and with custom streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Modules/ParticleSystem/ParticleQuadWriter.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"

using Stream = ParticleSystemVertexStream;

namespace
{
// Five particles: particle i at (i, 2i, 3i), velocity (1, 0, 0) + animated (0, i, 0),
// size 1 + i, seed 100 + i.
void FillFive(ParticleSystemParticles& ps, bool speedModifier)
{
    // The modifier array is written below only under this same flag, and its value of 2 doubles
    // the velocities that the gather test expects.
    if (speedModifier)
        ps.SwitchOnChannel(kParticleChannelSpeedModifier);
    ps.Resize(5);
    for (size_t i = 0; i < 5; ++i)
    {
        const float f = float(i);
        for (int a = 0; a < 3; ++a)
        {
            ps.position[a][i] = f * float(a + 1);
            ps.velocity[a][i] = a == 0 ? 1.0f : 0.0f;
            // The particle's own velocity lies along x and the animated part along y, so their sum
            // is (1, i, 0) and a gather that drops either part is caught. With the modifier,
            // particle 4 comes to (2, 8, 0).
            ps.animatedVelocity[a][i] = a == 1 ? f : 0.0f;
        }
        // The angles about x and y are left alone here; the gather test fills x itself once it has
        // switched on the 3D rotation channel.
        ps.rotation[2][i] = 0.5f * f;
        ps.startSize[0][i] = 1.0f + f;
        ps.agePercent[i] = 10.0f * f;
        ps.randomSeed[i] = 100u + uint32_t(i);
        if (speedModifier)
            ps.speedModifier[i] = 2.0f;
    }
}

float FloatAt(const std::vector<uint8_t>& bytes, size_t at)
{
    // Copying the bytes avoids an unaligned or wrongly typed read at any offset. The caller must
    // keep at + 4 within the vector.
    float f;
    std::memcpy(&f, bytes.data() + at, 4);
    return f;
}

// A unit square group: particle k's corners around (k, 0, 0) with half extent 1,
// axes along x and y.
struct SquareGroup
{
    // The arrays are indexed by component first and lane second, with four particles side by side.
    // The 12 corner rows are four corners of three components each, and the initialisers leave
    // every z at zero.
    float centre[3][4] = {};
    float velocity[3][4] = {};
    float axis0[3][4] = {};
    float axis1[3][4] = {};
    float corners[12][4] = {};
    SquareGroup()
    {
        // Corners run top left, top right, bottom right, bottom left, the same order as the UVs
        // (0, 1), (1, 1), (1, 0), (0, 0) that the vertex tests compare with.
        static const float kCorner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        for (int k = 0; k < 4; ++k)
        {
            centre[0][k] = float(k);
            // The velocity (3, 4, 0) has length 5, while the transform in the custom stream test
            // turns it into (6, 4, 0), so a skipped transform shows in the speed.
            velocity[0][k] = 3.0f;
            velocity[1][k] = 4.0f;
            // The two axes are the offsets of corners 0 and 1 from the centre; corners 2 and 3 are
            // their negatives, (1, -1) and (-1, -1).
            axis0[0][k] = -1.0f;
            axis0[1][k] = 1.0f;
            axis1[0][k] = 1.0f;
            axis1[1][k] = 1.0f;
            for (int c = 0; c < 4; ++c)
            {
                // Row c * 3 + a holds component a of corner c. In lane 2, corner 1 has x = 2 + 1 =
                // 3, stored in row 3.
                corners[c * 3 + 0][k] = float(k) + kCorner[c][0];
                corners[c * 3 + 1][k] = kCorner[c][1];
            }
        }
    }
    // The result refers to this group's arrays and to the arguments, so all of them must outlive
    // it. The caller still has to set particleIndex, and for custom streams the targets, the
    // stride and the velocity transform.
    BillboardQuadWrite Write(const QuadCornerUVs& uvs, const uint8_t (*order)[4], const uint32_t* colors)
    {
        BillboardQuadWrite w;
        w.centre = centre;
        w.velocity = velocity;
        w.axis0 = axis0;
        w.axis1 = axis1;
        w.corners = corners;
        w.uvs = &uvs;
        w.cornerOrder = order;
        w.colors = colors;
        w.baseNormal = Vector3f(0, 0, -1);
        w.normalBend = 0.5f;
        return w;
    }
};
} // namespace

TEST(ParticleQuadWriter, TheGatherVisitsTheSortOrderAndRepeatsTheLastParticlePastTheCount)
{
    ParticleSystemParticles ps;
    FillFive(ps, true);
    // Five particles are padded to eight entries by repeating the last one visited, particle 2, so
    // the group at 4 reads 2 in all lanes. The consecutive order has no such padding: there the
    // gather itself must hold indices 4, 5, 6, 7 at the last particle, 4.
    const ParticleSortEntry sorted[8] = {{3, 0}, {0, 0}, {4, 0}, {1, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}};
    struct Case
    {
        const char* what;
        const ParticleSortEntry* order;
        size_t first;
        uint32_t want[4];
    };
    const Case cases[] = {
        {"consecutive", nullptr, 0, {0, 1, 2, 3}},
        {"consecutive, last group", nullptr, 4, {4, 4, 4, 4}},
        {"sorted", sorted, 0, {3, 0, 4, 1}},
        {"sorted, last group", sorted, 4, {2, 2, 2, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleQuadSource source;
        source.particles = &ps;
        source.sortEntries = c.order;
        // Without 3D size both axes read the same array, so one source serves x and y.
        source.sizeX = ps.startSize[0].data();
        source.sizeY = ps.startSize[0].data();
        ParticleQuadLanes lanes;
        GatherParticleQuad(source, c.first, lanes);
        for (int k = 0; k < 4; ++k)
        {
            const float i = float(c.want[k]);
            EXPECT_EQ(lanes.index[k], c.want[k]) << k;
            EXPECT_EQ(lanes.position[2][k], 3.0f * i) << k;
            EXPECT_EQ(lanes.velocity[0][k], 2.0f) << k;
            EXPECT_EQ(lanes.velocity[1][k], 2.0f * i) << k;
            EXPECT_EQ(lanes.sizeX[k], 1.0f + i) << k;
            EXPECT_EQ(lanes.randomSeed[k], 100u + c.want[k]) << k;
            // These particles have no 3D rotation channel yet, so the 2D gather has to supply zero
            // for the x angle.
            EXPECT_EQ(lanes.rotation[0][k], 0.0f) << "2D gather" << k;
            EXPECT_EQ(lanes.rotation[2][k], 0.5f * i) << k;
        }
    }
    // The 3D gather reads the x and y angles where the particles carry them.
    ps.SwitchOnChannel(kParticleChannel3DRotation);
    // Each particle gets the same x angle, so one lane is enough to show that the 3D gather read
    // the array.
    for (size_t i = 0; i < 5; ++i)
        ps.rotation[0][i] = 7.0f;
    ParticleQuadSource source;
    source.particles = &ps;
    source.sizeX = source.sizeY = ps.startSize[0].data();
    ParticleQuadLanes lanes;
    GatherParticleQuad3D(source, 0, lanes);
    EXPECT_EQ(lanes.rotation[0][1], 7.0f);
}

TEST(ParticleQuadWriter, FlipSharesMirrorTheCornerOrder)
{
    const uint32_t seeds[4] = {1, 2, 3, 4};
    struct Case
    {
        float x, y;
        uint8_t want[4];
    };
    // A flip in x swaps corners 0 with 1 and 2 with 3, a flip in y swaps 0 with 3 and 1 with 2,
    // and both together give each corner the opposite one. Shares of 0 and 1 leave the random draw
    // no say, so the four seeds must agree.
    const Case cases[] = {
        {0, 0, {0, 1, 2, 3}}, {1, 0, {1, 0, 3, 2}}, {0, 1, {3, 2, 1, 0}}, {1, 1, {2, 3, 0, 1}}};
    for (const Case& c : cases)
    {
        uint8_t order[4][4];
        ComputeCornerFlipOrder(c.x, c.y, seeds, order);
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(order[k][j], c.want[j]) << c.x << c.y << " lane " << k;
    }
    // A share of one half mirrors the particles whose draw falls below it.
    uint8_t order[4][4];
    ComputeCornerFlipOrder(0.5f, 0.0f, seeds, order);
    // With a y share of zero, entry 0 is 1 exactly when x is mirrored. The comparison is strict,
    // so a draw of exactly one half is not mirrored.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(order[k][0] == 1, 0.5f > ParticleStreamRandom(seeds[k] + kFlipXStreamOffset)) << k;
}

TEST(ParticleQuadWriter, SheetCornersOfGridCellsAndSprites)
{
    const SpriteUVEntry sprites[2] = {
        {{0.0f, 0.5f}, {0.5f, 1.0f}, {0, 0}, {1, 1}},
        {{0.5f, 0.0f}, {1.0f, 0.5f}, {0, 0}, {1, 1}},
    };
    struct Case
    {
        const char* what;
        const SpriteUVEntry* sprites;
        float frame;
        float uL, uR, vB, vT;     // the frame's cell
        float nL, nR, nB, nT;     // the next frame's cell
    };
    // Grid rows count from the top. Frame 5.5 is cell 5: column 1 gives u 0.25 to 0.5, row 1 gives
    // v 0.5 to 0.75, and the next cell is column 2. Cell 15 is followed by 16, which is column 0
    // of row 4 and so has v from -0.25 to 0. A sprite table wraps instead: after entry 1 of 2
    // comes entry 0.
    const Case cases[] = {
        {"grid 4 x 4, frame 5.5", nullptr, 5.5f, 0.25f, 0.5f, 0.5f, 0.75f, 0.5f, 0.75f, 0.5f, 0.75f},
        {"grid, last frame: the next cell lies below the sheet", nullptr, 15.2f, 0.75f, 1.0f, 0.0f, 0.25f, 0.0f, 0.25f,
            -0.25f, 0.0f},
        {"sprites, first", sprites, 0.4f, 0.0f, 0.5f, 0.5f, 1.0f, 0.5f, 1.0f, 0.0f, 0.5f},
        {"sprites, the next wraps to the first", sprites, 1.5f, 0.5f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f, 1.0f},
        {"sprites, a frame past the table takes the last", sprites, 7.0f, 0.5f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f,
            1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SheetCornerSettings sheet;
        // The tile counts are set in the sprite cases too, and the sprite count in the grid cases;
        // whether the table pointer is null decides which of them is used.
        sheet.tilesX = sheet.tilesY = 4;
        sheet.uvChannelMask = 3;
        sheet.sprites = c.sprites;
        sheet.spriteCount = 2;
        const float frames[4] = {c.frame, c.frame, c.frame, c.frame};
        QuadCornerUVs uvs;
        uvs.SetDefault();
        ComputeSheetCornerUVs(sheet, frames, true, uvs);
        const float want[4][2] = {{c.uL, c.vT}, {c.uR, c.vT}, {c.uR, c.vB}, {c.uL, c.vB}};
        const float next[4][2] = {{c.nL, c.nT}, {c.nR, c.nT}, {c.nR, c.nB}, {c.nL, c.nB}};
        for (int corner = 0; corner < 4; ++corner)
        {
            // Reading the last lane shows that the whole group was computed, not just its first
            // particle.
            EXPECT_FLOAT_EQ(uvs.uv[corner][0][3], want[corner][0]) << corner;
            EXPECT_FLOAT_EQ(uvs.uv[corner][1][3], want[corner][1]) << corner;
            EXPECT_FLOAT_EQ(uvs.next[corner][0][3], next[corner][0]) << corner;
            EXPECT_FLOAT_EQ(uvs.next[corner][1][3], next[corner][1]) << corner;
            // The blend is the fraction of the frame as given: 5.5 gives 0.5, and the frame 7 that
            // is held at the last sprite still gives 0.
            EXPECT_FLOAT_EQ(uvs.next[corner][2][3], c.frame - std::floor(c.frame)) << corner;
        }
    }
    // Without custom streams the next frame is not computed.
    SheetCornerSettings sheet;
    sheet.tilesX = sheet.tilesY = 4;
    sheet.uvChannelMask = 3;
    const float frames[4] = {5.5f, 5.5f, 5.5f, 5.5f};
    QuadCornerUVs uvs;
    uvs.SetDefault();
    ComputeSheetCornerUVs(sheet, frames, false, uvs);
    // With the flag set, frame 5.5 would give 0.5 here, so zero tells the two cases apart.
    EXPECT_EQ(uvs.next[0][0][0], 0.0f);
    EXPECT_FLOAT_EQ(uvs.uv[0][0][0], 0.25f);
}

TEST(ParticleQuadWriter, TheFixedFormWritesPositionBentNormalColourAndTheFlippedCornersUV)
{
    SquareGroup group;
    QuadCornerUVs uvs;
    uvs.SetDefault();
    // Each particle has its own order: the second is mirrored in x and the fourth in both
    // directions.
    uint8_t order[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {0, 1, 2, 3}, {2, 3, 0, 1}};
    const uint32_t colors[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
    BillboardQuadWrite w = group.Write(uvs, order, colors);
    const uint32_t lanes[4] = {0, 1, 2, 3};
    w.particleIndex = lanes;
    // The four bytes of 0xEE beyond the 16 vertices reveal a write that runs past the group.
    std::vector<uint8_t> out(16 * kFixedBillboardVertexBytes + 4, 0xEE);
    uint8_t* cursor = out.data();
    // The fixed form has no staged record, hence the null pointer. The cursor is advanced past
    // what was written, which the next check relies on.
    WriteBillboardVertices(w, nullptr, cursor);
    ASSERT_EQ(size_t(cursor - out.data()), 16u * kFixedBillboardVertexBytes);
    EXPECT_EQ(out[16 * kFixedBillboardVertexBytes], 0xEE) << "nothing past the group";
    // One component of a unit diagonal, 0.7071, times the bend of 0.5 gives about 0.3536. It is
    // added to the base normal without renormalising, so z stays at -1.
    const float s = 0.70710678f * 0.5f;
    // Corner normals lean along the unit corner offsets by the bend.
    const float normals[4][3] = {{-s, s, -1}, {s, s, -1}, {s, -s, -1}, {-s, -s, -1}};
    const float defaultUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c)
        {
            SCOPED_TRACE(testing::Message() << "particle " << k << " corner " << c);
            const size_t v = size_t(k * 4 + c) * kFixedBillboardVertexBytes;
            EXPECT_FLOAT_EQ(FloatAt(out, v + 0), group.corners[c * 3 + 0][k]);
            EXPECT_FLOAT_EQ(FloatAt(out, v + 4), group.corners[c * 3 + 1][k]);
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(FloatAt(out, v + 12 + 4 * size_t(a)), normals[c][a], 1e-6f);
            uint32_t color;
            std::memcpy(&color, out.data() + v + 24, 4);
            EXPECT_EQ(color, colors[k]);
            // Flipping moves the UVs and leaves the positions: corner 0 of particle 1 keeps its
            // own place but takes the UV of corner 1, (1, 1).
            EXPECT_FLOAT_EQ(FloatAt(out, v + 28), defaultUV[order[k][c]][0]);
            EXPECT_FLOAT_EQ(FloatAt(out, v + 32), defaultUV[order[k][c]][1]);
        }
}

TEST(ParticleQuadWriter, CustomStreamsAppendEachParticlesStagedRecordWithTheCornersValues)
{
    // Position, tangent, then staged: size xy, corner number, UV, centre, speed.
    ParticleSystemParticles ps;
    FillFive(ps, false);
    // Position and tangent take 12 + 16 bytes at the front of the vertex and are not staged. The
    // other five streams form a 36-byte record in list order, which makes a vertex of 64 bytes.
    const uint8_t codes[] = {Stream::Position, Stream::Tangent, Stream::SizeXY, Stream::VertexIndex, Stream::UV,
        Stream::Center, Stream::Speed};
    ParticleVertexStreamList list;
    list.Assign(codes, sizeof(codes));
    const VertexStreamSizes sizes = MeasureVertexStreams(list, false);
    ASSERT_EQ(sizes.stagingBytes, 8 + 4 + 8 + 12 + 4);
    ASSERT_EQ(sizes.vertexStride, 12 + 16 + sizes.stagingBytes);
    // There is room for eight records: five particles rounded up to whole groups of four.
    std::vector<uint8_t> staging(8 * sizes.stagingBytes);
    VertexStreamTargets targets;
    // Records are staged by particle index before any vertex is written, and targets receives the
    // places inside a record that the vertex writer must fill for each corner.
    WriteParticleStreamValues(list, staging.data(), sizes.stagingBytes, false, {}, -1, ps, targets, false);

    SquareGroup group;
    QuadCornerUVs uvs;
    uvs.SetDefault();
    // Lanes holding particles 4, 3, 2, 1.
    BillboardQuadWrite w = group.Write(uvs, nullptr, nullptr);
    w.customStreams = true;
    w.targets = &targets;
    w.stagingStride = sizes.stagingBytes;
    // The lanes run against the particle order, so a writer that took record k for lane k would
    // give size 1 instead of 5 in lane 0.
    const uint32_t lanes[4] = {4, 3, 2, 1};
    w.particleIndex = lanes;
    // Simulation to world doubles x.
    const float m[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
    w.velocityTransform = m;
    std::vector<uint8_t> out(16 * sizes.vertexStride);
    uint8_t* cursor = out.data();
    WriteBillboardVertices(w, staging.data(), cursor);
    ASSERT_EQ(size_t(cursor - out.data()), out.size());
    const float defaultUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c)
        {
            SCOPED_TRACE(testing::Message() << "lane " << k << " corner " << c);
            const size_t v = size_t(k * 4 + c) * sizes.vertexStride;
            const float particleSize = 1.0f + float(lanes[k]);
            // The 16 floats follow the stream list. Size comes from the staged record of particle
            // lanes[k], while the centre comes from the group's lane k, so lane 0 pairs size 5
            // with centre 0.
            const float want[] = {
                group.corners[c * 3 + 0][k], group.corners[c * 3 + 1][k], 0, // position
                1, 0, 0, -1,                                                  // tangent: corner 0 to corner 1
                particleSize, particleSize,                                   // size xy without 3D size
                float(c),                                                     // corner number
                defaultUV[c][0], defaultUV[c][1],                             // UV
                float(k), 0, 0,                                               // centre
                std::sqrt(36.0f + 16.0f),                                     // speed of (6, 4, 0)
            };
            for (size_t f = 0; f < sizeof(want) / sizeof(want[0]); ++f)
                EXPECT_NEAR(FloatAt(out, v + 4 * f), want[f], 1e-5f) << "float " << f;
        }
}
