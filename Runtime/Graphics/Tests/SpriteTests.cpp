// Sprites: bounds, outlines from the physics shape, the texture's pixels and the
// mesh, the texture pixel access they rely on, and the sprite renderer's bounds
// and sprite link.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Geometry/Polygon2D.h"
#include "Runtime/Geometry/SpriteOutline.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/SpriteUtility.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Transform/Transform.h"

using gameobject_test::LogCapture;

namespace
{
// Must match the text that outline generation logs: UnreadableTextureLogsAndGivesNoPaths looks for
// it in the captured log.
const char* const kUnreadableMessage =
    "Sprite outline generation failed - could not read texture pixel data. Did you forget to make the texture readable?";

// Rows top to bottom as drawn; '#' is opaque, anything else transparent.
std::vector<ColorRGBA32> PixelsBottomUp(const std::vector<std::string>& rows)
{
    std::vector<ColorRGBA32> px;
    // The last string supplies the first pixels, because pixel row 0 is the bottom of the image.
    // The colour is the same for opaque and transparent pixels, so the two differ in alpha alone.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        for (char c : *it)
            px.push_back(ColorRGBA32(10, 20, 30, c == '#' ? 255 : 0));
    return px;
}

// A square outline of `size` pixels, `border` thick, inside one transparent pixel.
std::vector<std::string> Ring(int size, int border)
{
    // The two extra rows and columns form the transparent margin. Ring(16, 3) gives 18 x 18
    // characters with a 10 x 10 hole; Ring(8, 2) gives 10 x 10 with a 4 x 4 hole.
    std::vector<std::string> rows(size + 2, std::string(size + 2, '.'));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (x < border || y < border || x >= size - border || y >= size - border)
                rows[y + 1][x + 1] = '#';
    return rows;
}

// Compares the box on x and y with the given limits. Depth is not a parameter: the box is expected
// to be centred on z = 0 with a half depth of 0.1, whatever the rect, offset or pivot.
void ExpectBox(const AABB& box, float minX, float maxX, float minY, float maxY)
{
    EXPECT_FLOAT_EQ(minX, box.GetMin().x);
    EXPECT_FLOAT_EQ(maxX, box.GetMax().x);
    EXPECT_FLOAT_EQ(minY, box.GetMin().y);
    EXPECT_FLOAT_EQ(maxY, box.GetMax().y);
    EXPECT_FLOAT_EQ(0.0f, box.GetCenter().z);
    EXPECT_FLOAT_EQ(0.1f, box.GetExtent().z);
}

// Creates objects for the tests and destroys them afterwards. It keeps instance IDs instead of
// pointers, so a test may destroy an object itself without leaving a dangling entry here.
class SpriteTest : public ::testing::Test
{
protected:
    void SetUp() override { gameobject_test::EnsureEngine(); }
    void TearDown() override
    {
        // Runs newest first, so a sprite goes before the texture it was made from. An ID that no
        // longer resolves to an object is skipped.
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectImmediate(o);
    }
    template<class T>
    T* Make()
    {
        // The new object is registered before it is initialised, then Reset runs before
        // AwakeFromLoad. Tests call setters only after Make returns, so Reset cannot wipe their
        // values.
        T* object = Object::Produce<T>();
        m_Created.push_back(object->GetInstanceID());
        object->Reset();
        object->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return object;
    }
    Texture2D* MakeTexture(const std::vector<std::string>& rows, int32_t format = kTexFormatRGBA32)
    {
        Texture2D* texture = Make<Texture2D>();
        // The width comes from the first row, so there must be at least one row and the rows must
        // have equal length; otherwise the pixel count would not match w * h.
        const int32_t w = int32_t(rows[0].size()), h = int32_t(rows.size());
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value, which does
        // not compile in a function that returns a pointer.
        EXPECT_TRUE(texture->CreatePixelStorage(w, h, format, 0, 1, 1));
        std::vector<ColorRGBA32> px = PixelsBottomUp(rows);
        // The source is RGBA whatever the texture's format. With kTexFormatAlpha8 just the alpha
        // is kept, which is the part the outline tests depend on.
        texture->SetPixels32(0, px.data(), px.size());
        return texture;
    }
    // The texture may be null, which suits tests of bounds, stored fields, physics shapes and
    // meshes, where no pixels are read. The offset is in pixels; ppu is the number of pixels per
    // world unit.
    Sprite* MakeSprite(Texture2D* texture, const Rectf& rect, const Vector2f& offset, float ppu)
    {
        Sprite* sprite = Make<Sprite>();
        sprite->SetRect(rect);
        sprite->SetOffset(offset);
        sprite->SetPixelsToUnits(ppu);
        sprite->GetRenderData().texture = PPtr<Texture2D>(texture);
        return sprite;
    }

    std::vector<int32_t> m_Created;
};

TEST_F(SpriteTest, BoundsFollowRectOffsetFlipAndPivot)
{
    // 200 x 100 pixels at 100 per unit make a box of 2 x 1 units, hence the half sizes 1 and 0.5
    // below.
    Sprite* sprite = MakeSprite(nullptr, Rectf(0, 0, 200, 100), Vector2f(0, 0), 100.0f);
    const AABB plain = sprite->GetBounds();
    EXPECT_EQ(Vector3f(0, 0, 0), plain.GetCenter());
    EXPECT_EQ(Vector3f(1.0f, 0.5f, 0.1f), plain.GetExtent());

    // 50 pixels are 0.5 units, and the box moves against the offset: x goes from -1..1 to
    // -1.5..0.5.
    sprite->SetOffset(Vector2f(50, 0));
    ExpectBox(sprite->GetBounds(), -1.5f, 0.5f, -0.5f, 0.5f);
    // Flipping x mirrors the shifted box about the origin, so -1.5..0.5 becomes -0.5..1.5.
    // Flipping y on the next line changes nothing, as the box is symmetric in y.
    ExpectBox(sprite->GetBounds(true, false), -0.5f, 1.5f, -0.5f, 0.5f);
    ExpectBox(sprite->GetBounds(false, true), -1.5f, 0.5f, -0.5f, 0.5f);

    // Around the pivot the offset is ignored and the box covers any flip.
    sprite->SetPivot(Vector2f(0, 0));
    // With the pivot in a corner, the far edges are 2 and 1 units away. The box takes that reach
    // on both sides, so it is twice the sprite's size.
    ExpectBox(sprite->GetBounds(false, false, true), -2.0f, 2.0f, -1.0f, 1.0f);
    sprite->SetPivot(Vector2f(0.5f, 0.75f));
    // The larger distance from the pivot decides each axis. In y the pivot leaves 0.75 below and
    // 0.25 above, so the half height is 0.75; in x both sides are 1.
    ExpectBox(sprite->GetBounds(true, true, true), -1.0f, 1.0f, -0.75f, 0.75f);
}

TEST_F(SpriteTest, StoredFormRoundTrip)
{
    // The numbers differ from field to field, so a reader that swaps or skips a field produces a
    // visible mismatch.
    Sprite* source = MakeSprite(nullptr, Rectf(1, 2, 30, 40), Vector2f(5, -6), 32.0f);
    source->SetBorder(Vector4f(1, 2, 3, 4));
    source->SetPivot(Vector2f(0.25f, 0.75f));
    source->SetExtrude(3);
    source->SetIsPolygon(true);
    source->GetRenderData().textureRect = Rectf(8, 9, 10, 11);
    source->GetRenderData().settingsRaw = 0x41;
    source->GetPhysicsShape().resize(1);
    source->GetPhysicsShape()[0] = {Vector2f(1, 2), Vector2f(3, 4), Vector2f(5, 6)};

    dynamic_array<uint8_t> bytes;
    SequentialBinaryWrite writer(bytes, 0);
    source->WriteBinary(writer);
    // Empty name (4), m_Rect (16), m_Offset (8), m_Border (16), then m_PixelsToUnits.
    ASSERT_GT(bytes.size(), 64u);
    float ppu;
    // The listed sizes add up to 4 + 16 + 8 + 16 = 44 bytes before the value. This pins the stored
    // order itself, which a round trip alone would not: a writer and reader that both moved a
    // field would still agree. memcpy avoids a misaligned float read.
    std::memcpy(&ppu, bytes.data() + 44, sizeof(ppu));
    EXPECT_EQ(32.0f, ppu);

    Sprite* copy = Make<Sprite>();
    // Cleared before the read, so that the final IsRenderDataCurrent check shows the effect of
    // reading and not flags left from creating the object.
    copy->GetRenderData().needsUVs = copy->GetRenderData().needsUpload = false;
    SequentialBinaryRead reader(bytes.data(), bytes.size(), kPerformObjectCopy);
    copy->ReadBinary(reader);
    EXPECT_EQ(source->GetRect(), copy->GetRect());
    EXPECT_EQ(source->GetOffset(), copy->GetOffset());
    EXPECT_EQ(source->GetPivot(), copy->GetPivot());
    EXPECT_EQ(32.0f, copy->GetPixelsToUnits());
    EXPECT_EQ(3u, copy->GetExtrude());
    EXPECT_TRUE(copy->GetIsPolygon());
    EXPECT_EQ(Rectf(8, 9, 10, 11), copy->GetRenderData().textureRect);
    EXPECT_EQ(0x41u, copy->GetRenderData().settingsRaw);
    // Stops here if the shape was not restored, since the next line indexes into its first path.
    ASSERT_EQ(1u, copy->GetPhysicsShape().size());
    EXPECT_EQ(Vector2f(5, 6), copy->GetPhysicsShape()[0][2]);
    // A copied sprite rebuilds its mesh.
    EXPECT_FALSE(copy->IsRenderDataCurrent());
}

TEST_F(SpriteTest, GenerateFromCopiesPhysicsShapeAndShiftsByOffset)
{
    Sprite* sprite = MakeSprite(nullptr, Rectf(0, 0, 4, 4), Vector2f(0, 0), 100.0f);
    // A reference to the sprite's own shape, so filling it below changes the sprite. With no
    // texture set, the paths in the polygon can come from nowhere else.
    Sprite::Paths& shape = sprite->GetPhysicsShape();
    shape.resize(2);
    shape[0] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1)};
    // A different point count from the first path and negative coordinates, so mixed-up paths or
    // lost signs would show.
    shape[1] = {Vector2f(-1, -1), Vector2f(-2, -1), Vector2f(-2, -2), Vector2f(-1, -2)};

    Polygon2D polygon(kMemGeometry);
    polygon.SetDefault(); // replaced, not appended to
    // The tracing arguments (200, true, 0.25) have no effect here: a stored physics shape is
    // copied point for point, as the exact comparison below requires.
    polygon.GenerateFrom(sprite, Vector2f(0, 0), 200, true, 0.25f);
    ASSERT_EQ(2, polygon.GetPathCount());
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(shape[i].size(), polygon.GetPath(i).size());
        // The copied path must be allocated under the polygon's own memory label, not under
        // whichever label the sprite's array uses.
        EXPECT_TRUE(polygon.GetPath(i).get_memory_label() == MemLabelId(kMemGeometry));
        for (size_t k = 0; k < shape[i].size(); ++k)
            EXPECT_EQ(shape[i][k], polygon.GetPath(i)[k]);
    }

    // Generating again on the same polygon still gives two paths, not four. The shift is added to
    // the stored points without scaling: (1, 0) becomes (1.5, -2).
    polygon.GenerateFrom(sprite, Vector2f(0.5f, -2.0f), 200, true, 0.25f);
    ASSERT_EQ(2, polygon.GetPathCount());
    for (int i = 0; i < 2; ++i)
        for (size_t k = 0; k < shape[i].size(); ++k)
            EXPECT_EQ(shape[i][k] + Vector2f(0.5f, -2.0f), polygon.GetPath(i)[k]);

    // No sprite: no paths, nothing read.
    polygon.GenerateFrom(nullptr, Vector2f(0, 0), 200, true, 0.25f);
    EXPECT_EQ(0, polygon.GetPathCount());
}

TEST_F(SpriteTest, GenerateFromTracesTexturePixels)
{
    // `holes` goes to both the polygon and the direct tracer call; `paths` is the number of
    // outlines both must produce.
    struct Case
    {
        const char* name;
        std::vector<std::string> rows;
        bool holes;
        size_t paths;
    };
    // The ring has an outer and an inner edge, so it gives two paths with holes and one without.
    // The solid block has no inner edge and gives one even with holes enabled.
    const Case cases[] = {
        {"square with a hole", Ring(16, 3), true, 2},
        {"square with a hole, holes ignored", Ring(16, 3), false, 1},
        {"solid block", {"......", ".####.", ".####.", ".####.", "......"}, true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture2D* texture = MakeTexture(c.rows);
        const int32_t w = texture->GetDataWidth(), h = texture->GetDataHeight();
        // Unequal x and y offsets and a scale other than 1 expose swapped axes or a missing
        // division by the pixels per unit.
        const Vector2f offset(1.0f, -2.0f);
        const float ppu = 8.0f;
        // The physics shape stays empty, so GenerateFrom has to trace the texture instead of
        // copying stored paths.
        Sprite* sprite = MakeSprite(texture, Rectf(0, 0, float(w), float(h)), offset, ppu);

        Polygon2D polygon;
        polygon.GenerateFrom(sprite, Vector2f(0.25f, 0.0f), 200, c.holes, 0.25f);
        ASSERT_EQ(c.paths, size_t(polygon.GetPathCount()));

        // The same outline straight from the tracer with the mapped parameters:
        // detail 0.25 -> 0.75, extrude 0 -> 1, one pixel of outward offset; then
        // relative to the pivot and in world units.
        std::vector<ColorRGBA32> px = PixelsBottomUp(c.rows);
        SpriteOutlineGenerator tracer;
        // Uses the same bottom-up pixels, threshold 200 and hole setting as the polygon, leaving
        // the parameter mapping and the change of coordinates as the things under test.
        tracer.Generate(px.data(), w, h, 200, c.holes, 1, 1, 0.75f, 1.0f);
        ASSERT_EQ(c.paths, tracer.GetOutlineCount());
        // The tracer counts pixels from the rect's lower left corner, while the polygon is
        // relative to the pivot at half the size plus the offset. For the 18 x 18 ring the shift
        // is (10, 7), so pixel point (1, 1) becomes (-9 / 8 + 0.25, -6 / 8) = (-0.875, -0.75).
        const Vector2f shift(float(w) / 2.0f + offset.x, float(h) / 2.0f + offset.y);
        for (size_t i = 0; i < c.paths; ++i)
        {
            dynamic_array<Vector2f> expected;
            tracer.GetOutline(i, expected);
            const Polygon2D::TPath& path = polygon.GetPath(int(i));
            ASSERT_EQ(expected.size(), path.size());
            for (size_t k = 0; k < path.size(); ++k)
            {
                // The 0.25 is added after the division because the caller's offset is in world
                // units, unlike the sprite's own offset, which is in pixels.
                EXPECT_FLOAT_EQ((expected[k].x - shift.x) / ppu + 0.25f, path[k].x);
                EXPECT_FLOAT_EQ((expected[k].y - shift.y) / ppu, path[k].y);
            }
        }
    }
}

TEST_F(SpriteTest, OutlineOfSubRectangleReadsOnlyItsPixels)
{
    // A full-height block on the left; the sprite covers columns 6..11 with a small block.
    const std::vector<std::string> rows = {
        "######......", "######..##..", "######..##..", "######......", "######......"};
    // Columns 6 to 11 of the rows above, cut out by hand. Were the tall left block read as well,
    // the number of outlines or their points would differ from the trace of this crop.
    const std::vector<std::string> crop = {"......", "..##..", "..##..", "......", "......"};
    // The alpha-only format also takes the outline code through pixel access for a texture without
    // colour channels.
    Texture2D* texture = MakeTexture(rows, kTexFormatAlpha8);
    Sprite* sprite = MakeSprite(texture, Rectf(6, 0, 6, 5), Vector2f(0, 0), 1.0f);
    Polygon2D polygon;
    // Detail 0 and extrude 0 reach the tracer as 1 and 1, which the direct call below passes
    // explicitly.
    sprite->GenerateOutline(0, true, polygon, 0, 0.0f);

    std::vector<ColorRGBA32> px = PixelsBottomUp(crop);
    SpriteOutlineGenerator tracer;
    tracer.Generate(px.data(), 6, 5, 0, true, 1, 1, 1.0f, 1.0f);
    ASSERT_EQ(1u, tracer.GetOutlineCount());
    ASSERT_EQ(1, polygon.GetPathCount());
    dynamic_array<Vector2f> expected;
    tracer.GetOutline(0, expected);
    ASSERT_EQ(expected.size(), polygon.GetPath(0).size());
    // (3, 2.5) is the middle of the 6 x 5 rect, not of the 12 x 5 texture: points are relative to
    // the sprite's own centre. At one pixel per unit no scaling is needed.
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(expected[k] - Vector2f(3.0f, 2.5f), polygon.GetPath(0)[k]) << k;
}

TEST_F(SpriteTest, OutlineRejectsRectsOutsideTheTexture)
{
    // Fully opaque, so a rect that is accepted must yield an outline and an empty result can only
    // mean a refusal.
    Texture2D* texture = MakeTexture({"####", "####", "####", "####"});
    SpriteUtility::Paths paths;
    LogCapture log;
    // One pixel beyond the right edge is clamped; two are refused; so is a negative origin.
    SpriteUtility::GenerateOutlineFromTexture(PPtr<Texture2D>(texture), Rectf(1, 0, 4, 4), Vector2f(0, 0), 0, true, 0,
        1, 1.0f, 0.0f, paths);
    // The rect spans x from 1 to 5 on a texture 4 wide. One pixel of overshoot is tolerated and
    // still traced.
    EXPECT_EQ(1u, paths.size());
    // Emptied once, so that the single check at the end covers the three refused calls together.
    paths.clear();
    // Here x runs from 2 to 6, two pixels past the edge, which is no longer clamped.
    SpriteUtility::GenerateOutlineFromTexture(PPtr<Texture2D>(texture), Rectf(2, 0, 4, 4), Vector2f(0, 0), 0, true, 0,
        1, 1.0f, 0.0f, paths);
    SpriteUtility::GenerateOutlineFromTexture(PPtr<Texture2D>(texture), Rectf(-1, 0, 2, 2), Vector2f(0, 0), 0, true, 0,
        1, 1.0f, 0.0f, paths);
    // A null texture is treated like a bad rect: no paths and no message.
    SpriteUtility::GenerateOutlineFromTexture(PPtr<Texture2D>(), Rectf(0, 0, 2, 2), Vector2f(0, 0), 0, true, 0, 1, 1.0f,
        0.0f, paths);
    EXPECT_TRUE(paths.empty());
    // These refusals are silent, unlike the unreadable texture in the next test, which logs an
    // error.
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(SpriteTest, UnreadableTextureLogsAndGivesNoPaths)
{
    Texture2D* texture = MakeTexture(Ring(8, 2));
    texture->SetIsReadable(false);
    // Dropping the CPU copy after clearing the readable flag leaves a texture that still has a
    // size but no pixels to trace.
    texture->ReleasePixelData();
    Sprite* sprite = MakeSprite(texture, Rectf(0, 0, 10, 10), Vector2f(0, 0), 100.0f);

    Polygon2D polygon;
    // The polygon starts with default contents, so zero paths afterwards shows that a failed
    // generation also discards what was there.
    polygon.SetDefault();
    LogCapture log;
    polygon.GenerateFrom(sprite, Vector2f(1, 1), 200, true, 0.25f);
    EXPECT_EQ(0, polygon.GetPathCount());
    EXPECT_TRUE(log.Contains(kUnreadableMessage));
}

TEST_F(SpriteTest, TracerParametersFromCallerParameters)
{
    // The tracer's detail runs the other way: 1 minus the caller's value, with values above 1
    // treated as 1, so 3 gives 0. A negative value is not inverted: -1 stays -1 instead of
    // becoming 2.
    const struct { float in, out; } details[] = {{0.25f, 0.75f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {3.0f, 0.0f}, {-1.0f, -1.0f}};
    for (const auto& d : details)
        EXPECT_FLOAT_EQ(d.out, SpriteUtility::OutlineDetailForTracer(d.in)) << d.in;
    // The extrude is held between 1 and 32. A negative value lands on the upper limit, not the
    // lower one, as it would when compared as an unsigned number.
    const struct { int in, out; } extrudes[] = {{0, 1}, {5, 5}, {31, 31}, {32, 32}, {40, 32}, {-1, 32}};
    for (const auto& e : extrudes)
        EXPECT_EQ(e.out, SpriteUtility::OutlineExtrudeForTracer(e.in)) << e.in;
}

TEST_F(SpriteTest, PolygonSpriteOutlineFollowsMeshBorder)
{
    Sprite* sprite = MakeSprite(nullptr, Rectf(0, 0, 2, 2), Vector2f(0, 0), 1.0f);
    // Together with the missing texture and the empty physics shape, this makes the mesh the
    // source of the outline.
    sprite->SetIsPolygon(true);
    SharedMeshData& mesh = sprite->GetRenderData().GetMeshForWriting();
    ResizeSpriteMeshData(mesh, 4, 6);
    const Vector3f corners[4] = {Vector3f(-1, -1, 0), Vector3f(1, -1, 0), Vector3f(1, 1, 0), Vector3f(-1, 1, 0)};
    // Taken after the resize, since the channel points into the vertex storage that the resize
    // sets up.
    const StridedChannel pos = mesh.m_VertexData.GetChannelData(kVertexChannelPosition);
    for (int v = 0; v < 4; ++v)
        std::memcpy(pos.data + v * pos.stride, &corners[v], 12);
    // Two triangles share the edge 0-2. The edges used once, 0-1, 1-2, 2-3 and 3-0, are the border
    // that must remain.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(mesh.m_IndexBuffer.data(), indices, sizeof(indices));

    Polygon2D polygon;
    polygon.GenerateFrom(sprite, Vector2f(0, 0), 200, true, 0.25f);
    ASSERT_EQ(1, polygon.GetPathCount());
    const Polygon2D::TPath& path = polygon.GetPath(0);
    ASSERT_EQ(4u, path.size());
    // The shared diagonal is dropped; consecutive points are corners one edge apart.
    for (size_t k = 0; k < 4; ++k)
    {
        // Each side of the square is 2 long along one axis, so |dx| + |dy| is 2; a step across the
        // diagonal would give 4. The modulo also checks the closing edge. The starting corner and
        // the winding are left open.
        const Vector2f d = path[(k + 1) % 4] - path[k];
        EXPECT_FLOAT_EQ(2.0f, std::fabs(d.x) + std::fabs(d.y)) << k;
    }
}

TEST_F(SpriteTest, TexturePixelAccess)
{
    Texture2D* texture = Make<Texture2D>();
    {
        LogCapture log;
        EXPECT_FALSE(texture->CreatePixelStorage(16385, 4, kTexFormatRGBA32, 0, 1, 1));
        EXPECT_TRUE(log.Contains("Texture has out of range width / height"));
        EXPECT_FALSE(texture->CreatePixelStorage(4, 4, 99, 0, 1, 1));
        EXPECT_TRUE(log.Contains("Invalid texture format (99) for Texture2D"));
    }
    // A full chain for 4 x 2 has the levels 4 x 2, 2 x 1 and 1 x 1, hence the three mipmaps.
    ASSERT_TRUE(texture->CreatePixelStorage(4, 2, kTexFormatAlpha8, Texture2D::kMipChain, 1, -1));
    EXPECT_EQ(3, texture->GetMipmapCount());
    std::vector<ColorRGBA32> px(8);
    // Alpha is ten times the index: the first row holds 0, 10, 20, 30 and the second 40, 50, 60,
    // 70. The 2 x 2 rectangle at (1, 0) must therefore read 10, 20, 50, 60.
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = ColorRGBA32(1, 2, 3, uint8_t(10 * i));
    texture->SetPixels32(0, px.data(), px.size());

    // Alpha-only data reads back white with its alpha; a rectangle reads row by row.
    ColorRGBA32 rect[4];
    ASSERT_TRUE(texture->GetPixels32Rect(1, 0, 2, 2, 0, rect));
    const uint8_t alphas[4] = {10, 20, 50, 60};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ColorRGBA32(255, 255, 255, alphas[i]), rect[i]) << i;

    LogCapture log;
    EXPECT_FALSE(texture->GetPixels32Rect(3, 0, 2, 1, 0, rect)); // past the right edge
    ColorRGBA32 small[4];
    // Level 0 has eight pixels, so a buffer of four is refused before anything is written past its
    // end.
    EXPECT_FALSE(texture->GetPixels32(0, small, 4));
    // The spelling in this string has to stay as it is, because it is matched against the logged
    // text.
    EXPECT_TRUE(log.Contains("GetPixels32 failed: insufficent pixel buffer size (4), must be at least 4 x 2"));
    // One pixel too few is refused as a whole; no partial write is expected.
    texture->SetPixels32(0, px.data(), px.size() - 1);
    EXPECT_TRUE(log.Contains("SetPixels32 called with invalid number of pixels in the array"));

    // A shared copy is unshared before it is written.
    SharedTextureData* shared = texture->AcquireTextureData();
    const uint8_t before = shared->GetData()[0];
    // One more than the current byte is certain to differ, even when it wraps from 255 to 0, so a
    // write into the shared block could not go unnoticed.
    px[0].a = uint8_t(before + 1);
    texture->SetPixels32(0, px.data(), px.size());
    EXPECT_EQ(before, shared->GetData()[0]);
    shared->Release();

    // Without a CPU copy nothing is read; a zero-sized rectangle asks for nothing.
    texture->ReleasePixelData();
    EXPECT_FALSE(texture->GetPixels32(0, px.data(), px.size()));
    // Height 5 exceeds the texture's two rows and the pixels are gone, yet the call succeeds: a
    // zero size is settled before the range and the data are checked.
    EXPECT_TRUE(texture->GetPixels32Rect(0, 0, 0, 5, 0, rect));
    EXPECT_FALSE(texture->GetPixels32Rect(0, 0, 1, 1, 0, rect));
    EXPECT_TRUE(log.Contains("has no data"));
}

class SpriteRendererTest : public SpriteTest
{
protected:
    // Builds a game object with the renderer attached. The game object's ID is the one recorded,
    // since destroying it takes the component along.
    SpriteRenderer* MakeRenderer()
    {
        const char* components[] = {"SpriteRenderer"};
        GameObject& go = CreateGameObject("Sprite", components, 1);
        m_Created.push_back(go.GetInstanceID());
        SpriteRenderer* renderer = go.QueryComponent<SpriteRenderer>();
        EXPECT_NE(nullptr, renderer);
        return renderer;
    }
};

TEST_F(SpriteRendererTest, SpriteAssignmentSizeAndBounds)
{
    SpriteRenderer* renderer = MakeRenderer();
    ASSERT_NE(nullptr, renderer);
    // Without a sprite the renderer reports default bounds but still has one material slot.
    EXPECT_EQ(nullptr, renderer->GetSprite());
    EXPECT_EQ(AABB(), renderer->GetLocalAABB(kSpriteDrawModeSimple));
    EXPECT_EQ(1, renderer->GetMaterialCount());

    Sprite* first = MakeSprite(nullptr, Rectf(0, 0, 200, 100), Vector2f(0, 0), 100.0f);
    first->SetPivot(Vector2f(0.5f, 0.5f));
    renderer->SetSprite(first->GetInstanceID());
    EXPECT_EQ(first, renderer->GetSprite());
    EXPECT_EQ(first, renderer->GetCachedSprite());
    // The first sprite assigned also sets the renderer's size: 200 x 100 pixels at 100 per unit
    // are 2 x 1.
    EXPECT_EQ(Vector2f(2, 1), renderer->GetSize());
    EXPECT_EQ(first->GetBounds(), renderer->GetLocalAABB());

    Sprite* second = MakeSprite(nullptr, Rectf(0, 0, 50, 50), Vector2f(0, 0), 100.0f);
    renderer->SetSprite(second->GetInstanceID());
    // The second sprite measures 0.5 x 0.5 units, but the size stays at 2 x 1: replacing a sprite
    // does not overwrite a size already set.
    EXPECT_EQ(Vector2f(2, 1), renderer->GetSize());
    renderer->SetSprite(first->GetInstanceID());

    // Sliced: sized by m_Size around the pivot; a flip keeps the extents positive.
    renderer->SetSize(Vector2f(4, 2));
    renderer->SetFlipX(true);
    const AABB sliced = renderer->GetLocalAABB(kSpriteDrawModeSliced);
    EXPECT_EQ(Vector3f(0, 0, 0), sliced.GetCenter());
    EXPECT_EQ(Vector3f(2, 1, 0.1f), sliced.GetExtent());
    first->SetPivot(Vector2f(0, 0));
    // With the pivot at the lower left corner the 4 x 2 box covers x 0..4 and y 0..2. The x flip
    // set above mirrors it to -4..0, while y is unchanged.
    ExpectBox(renderer->GetLocalAABB(kSpriteDrawModeSliced), -4.0f, 0.0f, 0.0f, 2.0f);
}

TEST_F(SpriteRendererTest, DrawModeChangeKeepsWorldSize)
{
    SpriteRenderer* renderer = MakeRenderer();
    Sprite* sprite = MakeSprite(nullptr, Rectf(0, 0, 100, 100), Vector2f(0, 0), 100.0f);
    sprite->SetPivot(Vector2f(0.5f, 0.5f));
    renderer->SetSprite(sprite->GetInstanceID());
    Transform* transform = renderer->GetGameObject().QueryTransform();
    transform->SetLocalScale(Vector3f(2, 2, 1));
    // Set after SetSprite, because assigning the first sprite writes the size itself and would
    // replace this value.
    renderer->SetSize(Vector2f(2, 2));
    // In simple mode the 1-unit sprite at scale 2 is 2 units wide in the world. The sliced size is
    // already 2, so the scale has to drop to 1 to keep that width.
    renderer->SetDrawMode(kSpriteDrawModeSliced);
    EXPECT_EQ(Vector3f(1, 1, 1), transform->GetLocalScale());
}

// An axis with no size before or after the change keeps its scale: never 0, never infinite.
TEST_F(SpriteRendererTest, DrawModeChangeWithAZeroExtentKeepsThatAxisScale)
{
    struct Case
    {
        const char* what;
        Rectf rect;     // the sprite's pixels (100 per unit)
        Vector2f size;  // the sliced size
        Vector3f scale; // after the change from a scale of (2, 2, 1)
    };
    // A regular axis gets old scale * old size / new size: 2 * 1 / 2 = 1, or 2 * 1 / 4 = 0.5 for
    // the width of 4. An axis with zero on either side of that division keeps its 2.
    const Case cases[] = {
        {"new width zero", Rectf(0, 0, 100, 100), Vector2f(0, 2), Vector3f(2, 1, 1)},
        {"new height zero", Rectf(0, 0, 100, 100), Vector2f(4, 0), Vector3f(0.5f, 2, 1)},
        {"new size zero", Rectf(0, 0, 100, 100), Vector2f(0, 0), Vector3f(2, 2, 1)},
        {"old width zero", Rectf(0, 0, 0, 100), Vector2f(2, 2), Vector3f(2, 1, 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new renderer for each case, so the draw mode and size of the previous one do not carry
        // over and the mode change really happens.
        SpriteRenderer* renderer = MakeRenderer();
        Sprite* sprite = MakeSprite(nullptr, c.rect, Vector2f(0, 0), 100.0f);
        sprite->SetPivot(Vector2f(0.5f, 0.5f));
        renderer->SetSprite(sprite->GetInstanceID());
        Transform* transform = renderer->GetGameObject().QueryTransform();
        transform->SetLocalScale(Vector3f(2, 2, 1));
        renderer->SetSize(c.size);
        renderer->SetDrawMode(kSpriteDrawModeSliced);
        const Vector3f scale = transform->GetLocalScale();
        EXPECT_TRUE(std::isfinite(scale.x) && std::isfinite(scale.y));
        EXPECT_EQ(c.scale, scale);
    }
}

TEST_F(SpriteRendererTest, DestroyedSpriteIsForgotten)
{
    SpriteRenderer* renderer = MakeRenderer();
    Sprite* sprite = MakeSprite(nullptr, Rectf(0, 0, 10, 10), Vector2f(0, 0), 10.0f);
    renderer->SetSprite(sprite->GetInstanceID());
    ASSERT_EQ(sprite, renderer->GetCachedSprite());
    EXPECT_TRUE(sprite->HasUsers());

    // The sprite has to tell its users that it is going, since the renderer keeps a cached pointer
    // that would otherwise dangle.
    DestroyObjectImmediate(sprite);
    EXPECT_EQ(nullptr, renderer->GetCachedSprite());
    EXPECT_EQ(nullptr, renderer->GetSprite());
    EXPECT_EQ(AABB(), renderer->GetLocalAABB(kSpriteDrawModeSimple));

    // A renderer destroyed first leaves the sprite's user list.
    Sprite* other = MakeSprite(nullptr, Rectf(0, 0, 10, 10), Vector2f(0, 0), 10.0f);
    renderer->SetSprite(other->GetInstanceID());
    EXPECT_TRUE(other->HasUsers());
    DestroyObjectImmediate(&renderer->GetGameObject());
    // The link is undone from the renderer's side too; a leftover entry would leave the sprite
    // notifying a renderer that no longer exists.
    EXPECT_FALSE(other->HasUsers());
}
} // namespace
