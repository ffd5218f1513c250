// The matrix of a mesh particle: mirroring, size and its collapse at the end of
// life, the pivot in the meshes' bounds, rotation by three angles or about the
// axis of rotation, and the bases of the view, world, local and velocity
// alignments.
#include <gtest/gtest.h>

#include <cmath>

#include "Modules/ParticleSystem/ParticleGeometryJob.h"
#include "Modules/ParticleSystem/ParticleMeshGeometry.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/VertexData.h"

#include <cstring>
#include <vector>

using Stream = ParticleSystemVertexStream;

namespace
{
// Pi / 180, the factor from degrees to radians.
constexpr float kDegree = 0.017453292f;

// Compares by axis with a small tolerance, because the rotations go through trigonometric
// functions and rarely give exact zeros.
void ExpectVector(const Vector3f& got, const Vector3f& want, const char* what)
{
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(got[a], want[a], 1e-4f) << what << " axis " << a;
}
} // namespace

// Builds one particle per case and compares the columns of its matrix: where the mesh's x, y and z
// axes go, the translation, and the first axis of the basis for normals, which leaves out size and
// mirroring.
TEST(MeshParticleGeometry, TheParticleMatrixFollowsSizeFlipPivotRotationAndAlignment)
{
    struct Case
    {
        const char* what;
        int32_t alignment;
        Vector3f flip, pivot;
        // The age is in percent of the lifetime: 10 is a living particle at full size and 100 one
        // at its end.
        float age, rotationZ;
        bool rotation3D, axisChannel;
        Vector3f rotation3;
        // Expected columns x, y and z include the size of 1.5, t is the translation, and nx has
        // unit length.
        Vector3f x, y, z, t, nx;
    };
    // A particle of size 1.5 at (1, 2, 3); the meshes' bounds span -1..1 on every axis.
    const Vector3f none(0, 0, 0), w(1, 2, 3);
    // The pivot counts in whole bounds sizes: the bounds are 2 wide, so a pivot of 1 along Z moves
    // the mesh back by 1 x 2 x 1.5 = 3, from z 3 to z 0. At the end of life the size is 0, which
    // removes the pivot's shift too and leaves the bare position, while the normal basis keeps its
    // length.
    const Case cases[] = {
        {"world, still", kParticleRenderSpaceWorld, none, none, 10, 0, false, false, none, {1.5f, 0, 0}, {0, 1.5f, 0},
            {0, 0, 1.5f}, w, {1, 0, 0}},
        {"mirrored along x", kParticleRenderSpaceWorld, {1, 0, 0}, none, 10, 0, false, false, none, {-1.5f, 0, 0},
            {0, 1.5f, 0}, {0, 0, 1.5f}, w, {1, 0, 0}},
        {"at the end of life all at its position", kParticleRenderSpaceWorld, none, {0.5f, 0, 0}, 100, 0, false, false,
            none, none, none, none, w, {1, 0, 0}},
        {"pivot (0, 0, 1) moves it back along Z", kParticleRenderSpaceWorld, none, {0, 0, 1}, 10, 0, false, false, none,
            {1.5f, 0, 0}, {0, 1.5f, 0}, {0, 0, 1.5f}, {1, 2, 0}, {1, 0, 0}},
        {"a zero axis of rotation turns about y", kParticleRenderSpaceWorld, none, none, 10, 90 * kDegree, false, true,
            none, {0, 0, -1.5f}, {0, 1.5f, 0}, {1.5f, 0, 0}, w, {0, 0, -1}},
        {"three angles: z by 90 degrees", kParticleRenderSpaceWorld, none, none, 10, 0, true, false, {0, 0, 90 * kDegree},
            {0, 1.5f, 0}, {-1.5f, 0, 0}, {0, 0, 1.5f}, w, {0, 1, 0}},
        {"view: the third axis away from the camera", kParticleRenderSpaceView, none, none, 10, 0, false, false, none,
            {1.5f, 0, 0}, {0, 1.5f, 0}, {0, 0, -1.5f}, w, {1, 0, 0}},
        {"velocity at rest: the identity", kParticleRenderSpaceVelocity, none, none, 10, 0, false, false, none,
            {1.5f, 0, 0}, {0, 1.5f, 0}, {0, 0, 1.5f}, w, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystemParticles ps;
        // The 3D rotation and the axis of rotation are optional channels. They are switched on
        // before the arrays are sized, and their arrays are written below under the same
        // conditions.
        if (c.rotation3D)
            ps.SwitchOnChannel(kParticleChannel3DRotation);
        if (c.axisChannel)
            ps.SwitchOnChannel(kParticleChannelAxisOfRotation);
        ps.Resize(1);
        for (int a = 0; a < 3; ++a)
        {
            ps.position[a][0] = w[a];
            // Both velocity parts are zero, so the velocity alignment has no direction to follow
            // and has to fall back to the identity.
            ps.velocity[a][0] = ps.animatedVelocity[a][0] = 0.0f;
            if (c.axisChannel)
                ps.axisOfRotation[a][0] = 0.0f;
            if (c.rotation3D)
                ps.rotation[a][0] = c.rotation3[a];
        }
        // Without the 3D channel a particle has a single angle, stored in the third rotation
        // array.
        if (!c.rotation3D)
            ps.rotation[2][0] = c.rotationZ;
        // A single size axis is set, and it scales all three axes of the mesh.
        ps.startSize[0][0] = 1.5f;
        ps.agePercent[0] = c.age;
        ps.randomSeed[0] = 7;
        ParticleGeometryFrame frame;
        ParticleRenderSettings settings;
        settings.m_RenderAlignment = c.alignment;
        settings.m_Flip = c.flip;
        settings.m_Pivot = c.pivot;
        settings.meshBoundsMin = Vector3f(-1, -1, -1);
        settings.meshBoundsMax = Vector3f(1, 1, 1);
        // The setup holds what is common to all particles of a draw. It is derived from the frame
        // and the settings, so these have to be complete before this call.
        const MeshTransformSetup setup = PrepareMeshTransformSetup(frame, settings, false);
        MeshParticleTransform m;
        ComputeMeshParticleTransform(setup, frame, ps, 0, m);
        ExpectVector(m.x, c.x, "x");
        ExpectVector(m.y, c.y, "y");
        ExpectVector(m.z, c.z, "z");
        ExpectVector(m.t, c.t, "translation");
        ExpectVector(m.nx, c.nx, "normal basis x");
    }
}

// First the local alignment with a scaled matrix, then the velocity alignment, with the same
// particle in both.
TEST(MeshParticleGeometry, LocalAxesCarryTheMatrixScaleAndMovingParticlesFaceTheirVelocity)
{
    ParticleSystemParticles ps;
    ps.Resize(1);
    for (int a = 0; a < 3; ++a)
        ps.position[a][0] = ps.animatedVelocity[a][0] = 0.0f;
    ps.velocity[0][0] = 2.0f;
    ps.velocity[1][0] = ps.velocity[2][0] = 0.0f;
    ps.rotation[2][0] = 0.0f;
    ps.startSize[0][0] = 1.0f;
    ps.agePercent[0] = 0.0f;
    ps.randomSeed[0] = 1;
    ParticleGeometryFrame frame;
    frame.localToWorld.SetIdentity();
    // The matrix stretches x by 2 and the system scale says 3. With the axes taken from the
    // matrix, x must be 2 and y 1; multiplying by the system scale as well would give 6 and 3.
    frame.localToWorld.Get(0, 0) = 2.0f;
    frame.systemScale = Vector3f(3, 3, 3);
    frame.flags |= kGeometryLocalAxesFromMatrix;
    ParticleRenderSettings settings;
    settings.m_RenderAlignment = kParticleRenderSpaceLocal;
    MeshParticleTransform m;
    // The setup is made anew for each call, because one built earlier would not follow the changes
    // to frame and settings below.
    ComputeMeshParticleTransform(PrepareMeshTransformSetup(frame, settings, false), frame, ps, 0, m);
    ExpectVector(m.x, {2, 0, 0}, "the matrix's own scale, not the system scale again");
    ExpectVector(m.y, {0, 1, 0}, "y");
    // Moving along +x: the mesh's Z axis points along the velocity.
    settings.m_RenderAlignment = kParticleRenderSpaceVelocity;
    // The matrix and the system scale go back to neutral, so the second part shows the turn alone.
    frame.localToWorld.SetIdentity();
    frame.systemScale = Vector3f(1, 1, 1);
    ComputeMeshParticleTransform(PrepareMeshTransformSetup(frame, settings, false), frame, ps, 0, m);
    // Turning z onto +x is a quarter turn about y, which also takes x to -z; y stays where it was.
    ExpectVector(m.z, {1, 0, 0}, "z along the velocity");
    ExpectVector(m.x, {0, 0, -1}, "x across it");
}

namespace
{
// Makes small meshes, particles and settings for the writer tests, with sizes chosen so that the
// written bytes can be worked out by hand.
class MeshParticleWriterTest : public EngineObjectTest
{
protected:
    // A unit quad in x and y with normals along -z, texture coordinates in set 0
    // and, when given, one vertex colour for all.
    Mesh& Quad(const ColorRGBA32* color = nullptr, uint32_t extraVertices = 0)
    {
        Mesh* mesh = Object::Produce<Mesh>();
        m_Created.push_back(mesh->GetInstanceID());
        mesh->Reset();
        std::vector<Vector3f> positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        // Extra vertices sit at the origin and belong to no triangle. They raise the mesh's vertex
        // count for the limit tests without changing what is drawn.
        positions.resize(4 + extraVertices, Vector3f(0, 0, 0));
        mesh->SetVertices(positions.data(), positions.size());
        std::vector<Vector3f> normals(positions.size(), Vector3f(0, 0, -1));
        mesh->SetNormals(normals.data(), normals.size());
        std::vector<float> uv(positions.size() * 2, 0.0f);
        const float corners[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        // The first four vertices get the quad's corners; the extra ones keep coordinates of zero.
        std::memcpy(uv.data(), corners, sizeof(corners));
        mesh->SetUv(0, uv.data(), 2, positions.size());
        // Without a colour the mesh has no colour channel at all, which is a different input for
        // the writer than a white one.
        if (color != nullptr)
        {
            std::vector<ColorRGBA32> colors(positions.size(), *color);
            mesh->SetColors32(colors.data(), colors.size());
        }
        const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles, true, 0);
        return *mesh;
    }
    // The source holds bare pointers into the mesh and the triangle array. The caller owns both
    // and must keep them alive and unchanged while the source is used.
    static MeshParticleSource Source(const Mesh& mesh, dynamic_array<uint32_t>& triangles)
    {
        mesh.GetTriangles(triangles, 0);
        MeshParticleSource source;
        source.vertices = &mesh.GetVertexData();
        source.indices = triangles.data();
        // The indices come from a uint32_t array, so the source must be marked as 32-bit whatever
        // width the output has.
        source.indices32 = true;
        source.indexCount = uint32_t(triangles.size());
        return source;
    }
    // n still particles of size 2 at (10 i, 0, 5), seeds 1..n.
    static void Particles(ParticleSystemParticles& ps, size_t n)
    {
        // The mesh index is an optional channel; it is switched on here because the loop below
        // writes it.
        ps.SwitchOnChannel(kParticleChannelMeshIndex);
        ps.Resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            for (int a = 0; a < 3; ++a)
                ps.velocity[a][i] = ps.animatedVelocity[a][i] = 0.0f;
            ps.position[0][i] = 10.0f * float(i);
            ps.position[1][i] = 0.0f;
            ps.position[2][i] = 5.0f;
            ps.rotation[2][i] = 0.0f;
            // The quad runs from -1 to 1, so size 2 makes it run from -2 to 2 around the particle.
            ps.startSize[0][i] = 2.0f;
            ps.agePercent[i] = 10.0f;
            ps.randomSeed[i] = uint32_t(i + 1);
            ps.meshIndex[i] = 0;
        }
    }
    static ParticleRenderSettings MeshSettings(int texCoordSets)
    {
        ParticleRenderSettings s;
        s.m_RenderMode = kParticleRenderMesh;
        s.m_RenderAlignment = kParticleRenderSpaceWorld;
        s.m_UseCustomVertexStreams = 0;
        const uint8_t codes[] = {Stream::Position, Stream::Normal, Stream::Color, Stream::UV, Stream::UV2};
        // Takes the first three streams and then one or two sets of texture coordinates. The list
        // has five entries, so texCoordSets must not exceed 2.
        s.activeVertexStreams.Assign(codes, size_t(3 + texCoordSets));
        s.texCoordStreamCount = uint16_t(texCoordSets);
        s.meshBoundsMin = Vector3f(-1, -1, 0);
        s.meshBoundsMax = Vector3f(1, 1, 0);
        return s;
    }
};

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble
// with a byte buffer.
float FloatAt(const std::vector<uint8_t>& bytes, size_t at)
{
    float f;
    std::memcpy(&f, bytes.data() + at, 4);
    return f;
}
} // namespace

TEST_F(MeshParticleWriterTest, EachParticleWritesItsMovedMeshAndItsOffsetTriangles)
{
    const ColorRGBA32 grey(128, 128, 128, 255);
    Mesh& quad = Quad(&grey);
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    const MeshParticleSource source = Source(quad, triangles);
    ParticleSystemParticles ps;
    Particles(ps, 2);
    // Particle 0 is opaque with 0xC8 (200) in each colour channel; particle 1 is white with half
    // alpha. Two different colours show that each particle uses its own entry.
    const uint32_t colors[2] = {0xFFC8C8C8u, 0x80FFFFFFu};
    const ParticleRenderSettings settings = MeshSettings(1);
    const ParticleGeometryFrame frame;
    MeshParticleGeometryInput in;
    in.frame = &frame;
    in.settings = &settings;
    in.particles = &ps;
    in.scratch.colors = colors;
    in.meshes = &source;
    in.meshCount = 1;
    // Two particles of a quad need 2 x 4 = 8 vertices and 2 x 6 = 12 indices, and the buffers
    // below are sized for exactly that.
    in.reservedVertices = 8;
    in.reservedIndices = 12;
    // Position 12, normal 12, colour 4 and one set of texture coordinates 8 make 36 bytes, which
    // puts the colour at 24 and the coordinates at 28.
    const size_t stride = 36;
    std::vector<uint8_t> vertices(8 * stride), indices(12 * 2);
    ASSERT_EQ(GenerateMeshParticleGeometry(in, nullptr, vertices.data(), indices.data()), 2u);
    // Particle 1's vertex 2: the quad's (1, 1, 0) doubled at (10, 0, 5).
    const size_t v = (4 + 2) * stride;
    EXPECT_FLOAT_EQ(FloatAt(vertices, v + 0), 12.0f);
    EXPECT_FLOAT_EQ(FloatAt(vertices, v + 4), 2.0f);
    EXPECT_FLOAT_EQ(FloatAt(vertices, v + 8), 5.0f);
    EXPECT_FLOAT_EQ(FloatAt(vertices, v + 20), -1.0f) << "the normal turns without the size";
    uint8_t color[4];
    std::memcpy(color, vertices.data() + v + 24, 4);
    // Each channel times the mesh's (value + 1) / 256: 255 x 129 / 256 = 128, 255 x 256 / 256 = 255.
    EXPECT_EQ(color[0], 128);
    // The mesh's alpha of 255 gives a factor of 256 / 256, so the particle's 0x80 comes through
    // unchanged.
    EXPECT_EQ(color[3], 128 * 256 / 256);
    EXPECT_FLOAT_EQ(FloatAt(vertices, v + 28), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(vertices, v + 32), 1.0f);
    uint8_t first[4];
    std::memcpy(first, vertices.data() + 24, 4);
    // 200 x 129 / 256 is 100.8, cut down to 100.
    EXPECT_EQ(first[0], uint8_t(0xC8 * 129 / 256)) << "particle 0's colour";
    std::vector<uint16_t> written(12);
    std::memcpy(written.data(), indices.data(), 24);
    // The second particle's indices are the mesh's own plus 4, the number of vertices written
    // before it.
    EXPECT_EQ(written, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
}

TEST_F(MeshParticleWriterTest, WritingStopsAtTheFirstParticleThatWouldPassTheLimitOrTheReservation)
{
    // The big mesh has 30,000 vertices and the small one 4 + 96 = 100.
    Mesh& big = Quad(nullptr, 30000 - 4);
    Mesh& small = Quad(nullptr, 96);
    dynamic_array<uint32_t> bigTriangles(kMemTempAlloc), smallTriangles(kMemTempAlloc);
    const MeshParticleSource sources[2] = {Source(big, bigTriangles), Source(small, smallTriangles)};
    ParticleSystemParticles ps;
    Particles(ps, 4);
    // Three big meshes come before the small one, 90,100 vertices in all. After two big ones the
    // small one would still fit under 65,535, yet the expected count is 2: the writer stops and
    // does not skip ahead.
    const int32_t meshOf[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < 4; ++i)
        ps.meshIndex[i] = meshOf[i];
    const ParticleRenderSettings settings = MeshSettings(1);
    const ParticleGeometryFrame frame;
    struct Case
    {
        const char* what;
        uint32_t limit, reservedVertices;
        size_t written;
    };
    // Two big meshes make 60,000, which equals the second case's reservation and is still allowed;
    // the third would pass it.
    const Case cases[] = {
        {"16-bit indices: the third big mesh would reach 90,000", 0xFFFF, 100000, 2},
        {"32-bit indices, but only two big meshes reserved", 0xFFFFFFFFu, 60000, 2},
        {"room for all", 0xFFFFFFFFu, 90100, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MeshParticleGeometryInput in;
        in.frame = &frame;
        in.settings = &settings;
        in.particles = &ps;
        in.meshes = sources;
        in.meshCount = 2;
        // The output width is 32 bits in every case. What stops the first case is the vertex limit
        // alone.
        in.indices32 = true;
        in.vertexLimit = c.limit;
        in.reservedVertices = c.reservedVertices;
        in.reservedIndices = 24;
        // The vertex buffer is exactly as long as the reservation, so writing past it would leave
        // the allocation.
        std::vector<uint8_t> vertices(size_t(c.reservedVertices) * 36), indices(24 * 4);
        EXPECT_EQ(GenerateMeshParticleGeometry(in, nullptr, vertices.data(), indices.data()), c.written);
    }
}

TEST_F(MeshParticleWriterTest, SheetFramesReplaceTheTextureCoordinateSetsOfTheChannelMask)
{
    Mesh& quad = Quad();
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    const MeshParticleSource source = Source(quad, triangles);
    ParticleSystemParticles ps;
    Particles(ps, 1);
    const ParticleRenderSettings settings = MeshSettings(2);
    MeshParticleSheet sheet;
    sheet.animated = true;
    // Bits 0 and 1 are set, so the sheet replaces both sets of texture coordinates.
    sheet.channelMask = 3;
    sheet.tilesX = sheet.tilesY = 2;
    sheet.frameCount = 4.0f;
    MeshParticleTransform m;
    ComputeMeshParticleTransform(PrepareMeshTransformSetup(ParticleGeometryFrame(), settings, false), ParticleGeometryFrame(),
        ps, 0, m);
    // Position 12, normal 12, colour 4, set 0 (8) and set 1 with its two extra floats (16).
    const size_t stride = 52;
    std::vector<uint8_t> out(4 * stride);
    uint8_t* cursor = out.data();
    // The sheet position 0.6 of 4 frames is 2.4: frame 2 goes to set 0, frame 3 to set 1, and 0.4
    // is the blend between them. The cursor is passed by reference and moves on by what was
    // written.
    WriteMeshParticleVertices(source, m, 0xFFFFFFFFu, settings, nullptr, nullptr, Vector3f(0, 0, 0), sheet, 0.6f, cursor);
    // The cursor must have advanced by 4 x 52 = 208 bytes, or the offsets read below would be
    // wrong.
    ASSERT_EQ(size_t(cursor - out.data()), out.size());
    // Vertex 2 has the mesh coordinates (1, 1): frame 2 is the lower left cell, frame 3 the lower right.
    const size_t v = 2 * stride;
    // Frames are cells of half a unit. The corner (1, 1) of the lower left cell is (0.5, 0.5) and
    // that of the lower right cell (1, 0.5).
    EXPECT_NEAR(FloatAt(out, v + 28), 0.5f, 1e-6f);
    EXPECT_NEAR(FloatAt(out, v + 32), 0.5f, 1e-6f);
    EXPECT_NEAR(FloatAt(out, v + 36), 1.0f, 1e-6f);
    EXPECT_NEAR(FloatAt(out, v + 40), 0.5f, 1e-6f);
    EXPECT_NEAR(FloatAt(out, v + 44), 0.4f, 1e-5f) << "the blend";
    EXPECT_NEAR(FloatAt(out, v + 48), 2.4f, 1e-5f) << "the frame position";
    // Without the sheet, set 1 repeats set 0 (the mesh has no second set) and is followed by zeros.
    cursor = out.data();
    // The same buffer is written again, so the zeros expected at the end must be stored by the
    // writer and cannot be left over from the allocation.
    WriteMeshParticleVertices(source, m, 0xFFFFFFFFu, settings, nullptr, nullptr, Vector3f(0, 0, 0), MeshParticleSheet(),
        0.6f, cursor);
    EXPECT_FLOAT_EQ(FloatAt(out, v + 36), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(out, v + 40), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(out, v + 44), 0.0f);
    EXPECT_FLOAT_EQ(FloatAt(out, v + 48), 0.0f);
}

// Runs a whole geometry job and not the mesh writer directly, to show that mesh settings choose
// the mesh path and that its output stays within the reserved totals.
TEST_F(MeshParticleWriterTest, AMeshJobTakesTheMeshPathWithItsReservedRanges)
{
    Mesh& quad = Quad();
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    const MeshParticleSource source = Source(quad, triangles);
    ParticleSystemParticles ps;
    Particles(ps, 3);
    ParticleSystemGeometryJob job;
    job.settings = MeshSettings(1);
    job.settings.vertexStride = 36;
    job.particles = &ps;
    job.meshes = &source;
    job.meshCount = 1;
    // Three particles of a quad: 3 x 4 vertices and 3 x 6 indices.
    job.totalVertexCount = 12;
    job.totalIndexCount = 18;
    ASSERT_EQ(ParticleGeometryVertexBytes(job), 12u * 36u);
    // A few bytes of 0xAB follow both ranges. They must still be there after the job, which shows
    // that it stopped at its reservation.
    std::vector<uint8_t> vertices(ParticleGeometryVertexBytes(job) + 4, 0xAB), indices(18 * 2 + 2, 0xAB);
    GenerateParticleGeometry(job, vertices.data(), indices.data());
    EXPECT_FLOAT_EQ(FloatAt(vertices, 11 * 36), 20.0f - 2.0f) << "particle 2's last vertex at (18, 2, 5)";
    EXPECT_EQ(vertices[12 * 36], 0xAB) << "nothing past the reserved vertices";
    uint16_t last;
    std::memcpy(&last, indices.data() + 17 * 2, 2);
    // Particle 2 starts at vertex 8, and the quad's last index is 3, so the last index written is
    // 11.
    EXPECT_EQ(last, 11);
    EXPECT_EQ(indices[18 * 2], 0xAB);
    // The totals still ask for 12 vertices, but without a mesh the job must report no bytes.
    job.meshCount = 0;
    EXPECT_EQ(ParticleGeometryVertexBytes(job), 0u) << "no usable mesh, nothing to draw";
}
