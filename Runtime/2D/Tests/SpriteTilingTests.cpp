// Sprite tiling: cell layout, counts, the generated tiles, and the fallback quad.
#include <gtest/gtest.h>

#include "Runtime/2D/SpriteTiling/SpriteTiling.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
// Each test gets a fresh sprite and a console capture that can be searched for logged messages.
// Tile runs the production path from preparation through the scheduled job to a finished mesh, and
// Position and Uv then read single vertices back from it.
struct SpriteTilingTest : ::testing::Test
{
    gfxtest::ConsoleCapture console;
    Sprite* sprite = nullptr;
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        sprite = Object::Produce<Sprite>();
        // 100 pixels at 100 pixels per unit make the sprite 1 x 1 units, so a draw size of 2.5
        // means 2.5 tiles. The zero pivot puts the mesh's lower left corner at the origin.
        sprite->SetRect(Rectf(0, 0, 100, 100));
        sprite->SetPixelsToUnits(100);
        sprite->SetPivot(Vector2f(0, 0));
    }
    void TearDown() override { DestroyObjectImmediate(sprite); }

    // Prepares and generates; returns the mesh (one reference, the caller's).
    SharedMeshData* Tile(const Vector2f& size, int32_t mode, bool adaptive = false)
    {
        SharedMeshData* mesh = SEDGE_NEW(SharedMeshData, kMemSprites)(kMemSprites);
        mesh->AddRef();
        SpriteTilingJobData job;
        // When preparation returns false no job runs, and the caller gets the mesh as
        // PrepareTiling left it.
        if (SpriteTiling::PrepareTiling(*mesh, size, mode, adaptive, *sprite, job, 0.5f))
        {
            JobFence fence;
            SpriteTiling::ScheduleGenerateJob(fence, mode, job);
            // The tests read the vertex data directly, so the job has to be finished before the
            // mesh is handed back.
            CompleteJobFence(fence);
        }
        return mesh;
    }
    static Vector3f Position(const SharedMeshData& mesh, uint32_t v)
    {
        Vector3f p;
        const StridedChannel c = mesh.m_VertexData.GetChannelData(kVertexChannelPosition);
        // Stepping by the stride keeps this right when other channels are interleaved; 12 bytes
        // are the three floats.
        std::memcpy(&p, c.data + v * c.stride, 12);
        return p;
    }
    static Vector2f Uv(const SharedMeshData& mesh, uint32_t v)
    {
        Vector2f p;
        const StridedChannel c = mesh.m_VertexData.GetChannelData(kVertexChannelTexCoord0);
        std::memcpy(&p, c.data + v * c.stride, 8);
        return p;
    }
};
} // namespace

TEST_F(SpriteTilingTest, SectionsShrinkBordersAndSkipEmptyCells)
{
    SpriteTilingSection sections[9];
    int32_t count = 0;
    // Borders of 0.25 each side on a 1 x 1 sprite drawn 2 x 1: nine cells.
    SpriteTiling::CalculateSections(Vector4f(0.25f, 0.25f, 0.25f, 0.25f), Vector2f(0, 0), Vector2f(2, 1), Vector2f(1, 1),
        sections, count);
    ASSERT_EQ(count, 9);
    // The middle takes what the borders leave, 2 - 0.25 - 0.25 = 1.5, and the right column starts
    // at 2 - 0.25 = 1.75.
    EXPECT_EQ(sections[1].destinationSize.x, 1.5f);
    EXPECT_EQ(sections[2].destinationPosition.x, 1.75f);
    // Borders larger than the draw size shrink and the middle disappears.
    SpriteTiling::CalculateSections(Vector4f(0.5f, 0, 0.5f, 0), Vector2f(0, 0), Vector2f(0.5f, 1), Vector2f(1, 1),
        sections, count);
    // The side borders total 1 on a width of 0.5, so both are halved to 0.25 and no middle column
    // is left. The zero top and bottom borders drop those rows too, leaving two cells.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(sections[0].destinationSize.x, 0.25f);
    // Sections are packed, so the array index is not the cell number. Cells count row by row from
    // the bottom left: 1 * 3 + 2 = 5.
    EXPECT_EQ(sections[1].cell, 5); // right column, middle row
    // A negative draw size lays the cells out from origin + size.
    SpriteTiling::CalculateSections(Vector4f(0, 0, 0, 0), Vector2f(0, 0), Vector2f(-2, 1), Vector2f(1, 1), sections, count);
    ASSERT_EQ(count, 1);
    // The origin moves to 0 + -2 while the size turns positive, so later steps see an ordinary
    // cell.
    EXPECT_EQ(sections[0].destinationPosition.x, -2.0f);
    EXPECT_EQ(sections[0].destinationSize.x, 2.0f);
}

TEST_F(SpriteTilingTest, CountsFollowTheTileMode)
{
    SpriteTilingSection section;
    section.sourceSize = Vector2f(1, 1);
    section.destinationSize = Vector2f(2.5f, 1);
    struct Case { int32_t mode; bool adaptive; float threshold; uint32_t vertices; };
    const Case cases[] = {
        {1, false, 0.5f, 4},   // sliced: one quad per cell
        {2, false, 0.5f, 12},  // continuous: 2.5 rounds up to 3
        {2, true, 0.5f, 8},    // adaptive: 0.5 is not above 1 x 0.5
        {2, true, 0.4f, 12},   // adaptive: 0.5 is above 0.4
    };
    for (const Case& c : cases)
    {
        uint32_t indices = 0, vertices = 0;
        SpriteTiling::CountGeometry(c.threshold, c.mode, c.adaptive, &section, 1, indices, vertices);
        EXPECT_EQ(vertices, c.vertices) << c.mode << c.adaptive << c.threshold;
        // Each quad has 4 vertices and 6 indices, so 12 vertices go with 18 indices.
        EXPECT_EQ(indices, c.vertices / 4 * 6);
    }
}

TEST_F(SpriteTilingTest, ContinuousTilingCutsThePartialTile)
{
    SharedMeshData* mesh = Tile(Vector2f(2.5f, 1), 2);
    ASSERT_EQ(mesh->m_VertexData.GetVertexCount(), 12u);
    ASSERT_EQ(mesh->m_SubMeshes.size(), 1u);
    EXPECT_EQ(mesh->m_SubMeshes[0].indexCount, 18u);
    // The third tile is half as wide and shows the left half of the texture.
    EXPECT_FLOAT_EQ(Position(*mesh, 9).x, 2.5f);
    // Vertex 9 is 2 * 4 + 1, the second corner of the third quad, which lies on its right edge.
    EXPECT_FLOAT_EQ(Uv(*mesh, 9).x, 0.5f);
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(mesh->m_IndexBuffer.data());
    // Index 6 opens the second quad, whose vertices start at 4. The next index is 4 + 2, which
    // pins the corner order of the triangle.
    EXPECT_EQ(indices[6], 4);
    EXPECT_EQ(indices[7], 6);
    mesh->Release();
}

TEST_F(SpriteTilingTest, SlicedModeStretchesTheMiddle)
{
    // The border is in pixels: 25 of 100 gives 0.25 units. It has to be set before Tile reads the
    // sprite.
    sprite->SetBorder(Vector4f(25, 25, 25, 25));
    SharedMeshData* mesh = Tile(Vector2f(3, 1), 1);
    ASSERT_EQ(mesh->m_VertexData.GetVertexCount(), 36u);
    // Cell 1 (bottom middle) spans 0.25 .. 2.75.
    EXPECT_FLOAT_EQ(Position(*mesh, 4).x, 0.25f);
    EXPECT_FLOAT_EQ(Position(*mesh, 5).x, 2.75f);
    // The texture coordinate stays at the border line, 0.75, although the cell has grown from 0.5
    // to 2.5 units.
    EXPECT_FLOAT_EQ(Uv(*mesh, 5).x, 0.75f);
    mesh->Release();
}

TEST_F(SpriteTilingTest, TooLargeOrEmptyGivesOneQuad)
{
    // A million tiles would need four million vertices, far beyond the 65536 that 16-bit indices
    // can address.
    SharedMeshData* huge = Tile(Vector2f(1000, 1000), 2);
    EXPECT_TRUE(console.Contains("Cannot generate 9 slice most likely because the size is too big"));
    EXPECT_EQ(huge->m_VertexData.GetVertexCount(), 4u);
    EXPECT_FLOAT_EQ(Position(*huge, 2).x, 1000.0f);
    huge->Release();
    // Without this the message from the huge case would still be found, and the check that an
    // empty size falls back silently would fail.
    console.Clear();
    SharedMeshData* empty = Tile(Vector2f(0, 0), 2);
    EXPECT_FALSE(console.Contains("Cannot generate"));
    EXPECT_EQ(empty->m_VertexData.GetVertexCount(), 4u);
    empty->Release();
}

TEST_F(SpriteTilingTest, CapacityIsCheckedInWholeTiles)
{
    // Room for the 2.5 x 2.5 tiles counted fractionally (6.25 tiles) but not the 9 written.
    SharedMeshData* mesh = SEDGE_NEW(SharedMeshData, kMemSprites)(kMemSprites);
    SpriteTilingJobData job;
    // The job is filled by hand, bypassing PrepareTiling, so that the buffers can be made too
    // small on purpose.
    job.mesh = mesh;
    job.sectionCount = 1;
    job.drawMode = 2;
    job.sections[0].sourceSize = Vector2f(1, 1);
    job.sections[0].destinationSize = Vector2f(2.5f, 2.5f);
    job.spriteSize = Vector2f(1, 1);
    job.uvRect = Vector4f(0, 0, 1, 1);
    // 28 vertices and 42 indices hold 7 quads. That covers 6.25 tiles (25 vertices), but each axis
    // rounds up to 3, and 3 * 3 = 9 quads need 36 and 54.
    SpriteTiling::ResizeSpriteMesh(*mesh, 28, 42);
    SpriteTiling::Generate(job);
    EXPECT_TRUE(console.Contains("Only allocated 28,42 but needs 36, 54 for Sprite tiling generation"));
    mesh->Release();
}
