// Images over real sprites: the plain, nine-slice, tiled and filled meshes,
// the guarded corners of their arithmetic, and the property rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Packages/UI/Core/Image.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/RectTransform.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

namespace
{
void Register(sr::Image*)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
}

struct Quad
{
    float x0, y0, x1, y1;  // corners 0 and 2
    float u0, v0, u1, v1;
};

class ImageTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("UIImageTest.dll", &Register)); }
    void SetUp() override
    {
        UseTestAssemblies({"UIImageTest.dll", SE::kUIModuleAssembly});
        InstallDelayedCallManager();
    }
    void TearDown() override
    {
        // Only the canvas root, the textures and the sprites are recorded, not the image under the
        // root. Going newest first destroys each sprite before the texture it was cut from, and
        // the ID lookup skips whatever is already gone.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        // Emptying the list lets a test call TearDown after each table row. The call the fixture
        // makes at the end then finds only what was made since.
        made.clear();
        m_Calls->ClearAll();
    }
    // Restored here and not in TearDown, because TearDown uses m_Calls and can run several times
    // within one test.
    ~ImageTest() override { RestoreDelayedCallManager(); }

    // An image of the given size (pivot at its bottom-left unless told) under a canvas.
    SUI::Image* MakeImage(float width, float height, Vector2f pivot = Vector2f(0, 0))
    {
        const char* canvasComponents[] = {"RectTransform", "Canvas"};
        GameObject& root = CreateGameObject("canvas", canvasComponents, 2);
        // Recorded before anything else can go wrong, so that the root, and the image parented to
        // it below, are cleaned up with the test.
        made.push_back(root.GetInstanceID());
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        GameObject& go = CreateGameObject("image", components, 2);
        go.QueryTransform()->SetParent(root.QueryTransform(), Transform::kLocalPositionStays);
        auto* rect = static_cast<UI::RectTransform*>(go.QueryTransform());
        // Both anchors sit on one point, so the size delta is the rect's whole size. With the
        // default pivot a 100 x 50 image spans 0..100 by 0..50 in its own space, which is why the
        // expected quads start at 0.
        rect->SetAnchorMin(Vector2f(0, 0));
        rect->SetAnchorMax(Vector2f(0, 0));
        rect->SetPivot(pivot);
        rect->SetSizeDelta(Vector2f(width, height));
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        // The script class must be set before Reset, AwakeFromLoad and GetScriptInstance, which
        // all work on the Image instance behind the behaviour. The cast at the end relies on this
        // class being the UI assembly's Image.
        behaviour->GetScriptReference().SetScriptByClass(*behaviour,
            sr::FindClass(sr::FindImage(SUI::kUIAssembly), "SedgeEngine.UI", "Image"), nullptr);
        go.AppendComponent(behaviour);
        behaviour->Reset();
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return reinterpret_cast<SUI::Image*>(behaviour->GetScriptInstance());
    }
    // An RGBA texture made on the engine side (tests have no device to ask for formats).
    SE::Texture2D* MakeTexture(int32_t width, int32_t height)
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        texture->CreatePixelStorage(width, height, kTexFormatRGBA32, 0, 1, 1);
        made.push_back(texture->GetInstanceID());
        return static_cast<SE::Texture2D*>(ScriptingWrapperFor(texture));
    }
    // A sprite of its whole texture, 100 pixels per unit; wrap 1 (clamp) unless told.
    SE::Sprite* MakeSprite(int32_t width, int32_t height, SE::Vector4 border = {}, int32_t wrap = 1)
    {
        SE::Texture2D* texture = MakeTexture(width, height);
        texture->set_wrapMode(wrap);
        // The border runs left, bottom, right, top: x and z narrow the width, y and w the height.
        const float borders[4] = {border.x, border.y, border.z, border.w};
        auto* sprite = static_cast<SE::Sprite*>(
            MakeSpriteForTests(texture, 0, 0, float(width), float(height), 0.5f, 0.5f, 100.0f, borders));
        made.push_back(sprite->GetInstanceID());
        return sprite;
    }
    // Calls OnPopulateMesh directly on a fresh helper, so a test sees the image's current settings
    // without waiting for a canvas rebuild. Each four vertices in a row become one Quad.
    static std::vector<Quad> Mesh(SUI::Image* image)
    {
        auto* vh = sr::New<SUI::VertexHelper>();
        image->OnPopulateMesh(vh);
        std::vector<Quad> quads;
        // The i + 3 bound keeps ReadVertex inside the buffer if the count is not a multiple of
        // four, and an empty mesh gives an empty list.
        for (int32_t i = 0; i + 3 < vh->get_vertexCount(); i += 4)
        {
            SE::UIVertex a {}, c {};
            vh->ReadVertex(a, i);
            vh->ReadVertex(c, i + 2);
            quads.push_back(Quad {a.position.x, a.position.y, c.position.x, c.position.y, a.uv0.x, a.uv0.y, c.uv0.x,
                c.uv0.y});
        }
        // A second pass over every vertex, because Quad keeps only corners 0 and 2. A NaN or
        // infinity in corner 1 or 3 would go unnoticed otherwise.
        for (int32_t i = 0; i < vh->get_vertexCount(); ++i)
        {
            SE::UIVertex v {};
            vh->ReadVertex(v, i);
            EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y)) << "vertex " << i;
        }
        return quads;
    }

    // Instance IDs and not pointers, so TearDown can tell a destroyed object from a live one.
    std::vector<int32_t> made;
};

void ExpectQuad(const Quad& got, const Quad& want, const char* what)
{
    EXPECT_NEAR(got.x0, want.x0, 1e-3f) << what;
    EXPECT_NEAR(got.y0, want.y0, 1e-3f) << what;
    EXPECT_NEAR(got.x1, want.x1, 1e-3f) << what;
    EXPECT_NEAR(got.y1, want.y1, 1e-3f) << what;
    EXPECT_NEAR(got.u0, want.u0, 1e-3f) << what;
    EXPECT_NEAR(got.v0, want.v0, 1e-3f) << what;
    EXPECT_NEAR(got.u1, want.u1, 1e-3f) << what;
    EXPECT_NEAR(got.v1, want.v1, 1e-3f) << what;
}
}  // namespace

// Cells come column by column, each from bottom to top, so the centre of the 3 x 3 grid is index 1
// * 3 + 1 = 4. With the centre left out the later cells move down by one, and index 4 is the top
// cell of the middle column: 10..90 by 40..50. In the 15-wide rect the two borders want 20, so
// both shrink by 15 / 20 to 7.5. The height has room and keeps 10, the UVs stay at thirds, and the
// middle column is still emitted with no width.
TEST_F(ImageTest, NineSliceCellsFollowTheBorderAndShrinkTogetherInANarrowRect)
{
    struct Case
    {
        const char* what;
        float width, height;
        SE::Vector4 border;
        bool drawCentre;
        size_t quads;
        Quad first, centre;  // the bottom-left cell, and the middle one (or the next when the centre is left out)
    };
    const float third = 1.0f / 3.0f;
    const Case cases[] = {
        {"borders of 10 around a 100 x 50 rect", 100, 50, {10, 10, 10, 10}, true, 9, {0, 0, 10, 10, 0, 0, third, third},
            {10, 10, 90, 40, third, third, 2 * third, 2 * third}},
        {"without its centre", 100, 50, {10, 10, 10, 10}, false, 8, {0, 0, 10, 10, 0, 0, third, third},
            {10, 40, 90, 50, third, 2 * third, 2 * third, 1}},
        {"narrower than both borders: they meet", 15, 50, {10, 10, 10, 10}, true, 9,
            {0, 0, 7.5f, 10, 0, 0, third, third}, {7.5f, 10, 7.5f, 40, third, third, 2 * third, 2 * third}},
        {"no border: the plain quad", 100, 50, {0, 0, 0, 0}, true, 1, {0, 0, 100, 50, 0, 0, 1, 1},
            {0, 0, 100, 50, 0, 0, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SUI::Image* image = MakeImage(c.width, c.height);
        image->set_sprite(MakeSprite(30, 30, c.border));
        image->set_drawMode(SUI::ImageDrawMode::NineSlice);
        image->set_drawCentre(c.drawCentre);
        // Keeping the aspect of this square sprite would cut the 100 x 50 rect to 50 x 50, so the
        // borderless row would show it if the flag were obeyed.
        image->set_keepAspect(true);  // never kept in this mode
        const std::vector<Quad> quads = Mesh(image);
        ASSERT_EQ(quads.size(), c.quads);
        ExpectQuad(quads[0], c.first, "first cell");
        // The borderless row has a single quad, which stands for both the first and the centre
        // cell.
        ExpectQuad(quads[c.quads == 1 ? 0 : 4], c.centre, "middle column, middle cell");
        TearDown();
    }
}

// A million one-pixel tiles would need 4,000,000 vertices. The grid is coarsened to 127 x 127
// quads, which is 64,516 vertices. At 400 x 100 the 4 to 1 shape is kept as 254 x 63, or 64,008
// vertices. In the border-only row the tile is 30 - 20 = 10 and the inner rect 50 - 20 = 30, so
// each edge takes 3 tiles: 12, plus 4 corners. In the last row both tile and inner rect come to 20
// - 20 = 0, a division of zero by zero unless guarded, and nothing is drawn.
TEST_F(ImageTest, TilesRegridUnderTheVertexLimitAndGuardEmptyTiles)
{
    struct Case
    {
        const char* what;
        int32_t spriteSize;
        SE::Vector4 border;
        int32_t wrap;
        float width, height;
        bool drawCentre;
        size_t quads;
        // What these hold depends on the row. With the limit logged they are the first quad's size
        // in units. With a single quad tileWidth is the expected right-hand U. Otherwise it is the
        // first quad's width in hundredths, so 0.3 means 30. The height is compared only in the
        // limited rows.
        float tileWidth, tileHeight;
        bool limitLogged;
    };
    const Case cases[] = {
        {"1 x 1 pixel tiles over 1000 x 1000", 1, {}, 1, 1000, 1000, true, 127 * 127, 1000.0f / 127, 1000.0f / 127, true},
        {"400 x 100 keeps the proportion", 1, {}, 1, 400, 100, true, 254 * 63, 400.0f / 254, 100.0f / 63, true},
        {"a few tiles, the last ones cut", 30, {}, 1, 70, 30, true, 3, 0.3f, 0.3f, false},
        {"a repeating texture: one wrapped quad", 1, {}, 0, 1000, 1000, true, 1, 1000, 1000, false},
        {"repeating, centre left out: nothing", 1, {}, 0, 1000, 1000, false, 0, 0, 0, false},
        {"border only: edges and corners", 30, {10, 10, 10, 10}, 1, 50, 50, false, 3 * 4 + 4, 0.1f, 0.1f, false},
        {"no centre in sprite or rect", 20, {10, 10, 10, 10}, 1, 20, 20, true, 0, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new capture for each row, so a message logged by one row cannot satisfy or spoil the
        // next. The check below works both ways: rows within the limit must stay silent.
        LogEntryCapture log;
        SUI::Image* image = MakeImage(c.width, c.height);
        image->set_sprite(MakeSprite(c.spriteSize, c.spriteSize, c.border, c.wrap));
        image->set_drawMode(SUI::ImageDrawMode::TileGrid);
        image->set_drawCentre(c.drawCentre);
        const std::vector<Quad> quads = Mesh(image);
        EXPECT_EQ(quads.size(), c.quads);
        EXPECT_EQ(log.Has("Too many sprite tiles"), c.limitLogged);
        if (c.limitLogged)
        {
            EXPECT_NEAR(quads[0].x1 - quads[0].x0, c.tileWidth, 1e-3f);
            EXPECT_NEAR(quads[0].y1 - quads[0].y0, c.tileHeight, 1e-3f);
            // Fewer tiles must mean larger tiles, not a shorter grid: 127 columns of about 7.87
            // units still end at 1000.
            EXPECT_NEAR(quads.back().x1, c.width, 1e-2f) << "the grid still covers the rect";
        }
        else if (c.quads == 1)
        {
            // The tile is one unit wide, so a rect of 1000 units runs U up to 1000 and leaves the
            // repeating to the texture's wrap mode.
            EXPECT_NEAR(quads[0].u1, c.tileWidth, 1e-3f) << "the UVs repeat the texture once per tile";
        }
        else if (c.quads > 0)
        {
            // The first tile is always a whole one. Over 70 units, tiles of 30 come out as 30, 30
            // and a cut 10.
            EXPECT_NEAR(quads[0].x1 - quads[0].x0, c.tileWidth * 100, 1e-3f);
        }
        TearDown();
    }
}

// Bars cut position and UV by the same fraction: 0.25 from the right leaves x 75..100 and U
// 0.75..1. A full pie splits the rect into four quadrants that each take a quarter of the
// fraction, so 0.25 fills exactly one, 50 x 50, with no slanted edge.
TEST_F(ImageTest, FillsDrawTheirFractionAsBarsAndWedges)
{
    using S = SUI::FillShape;
    struct Case
    {
        const char* what;
        S shape;
        int32_t start;
        float fraction;
        std::vector<Quad> quads;
    };
    const Case cases[] = {
        {"bar from the left", S::HorizontalBar, 0, 0.25f, {{0, 0, 25, 100, 0, 0, 0.25f, 1}}},
        {"bar from the right", S::HorizontalBar, 1, 0.25f, {{75, 0, 100, 100, 0.75f, 0, 1, 1}}},
        {"bar from the top", S::VerticalBar, 1, 0.5f, {{0, 50, 100, 100, 0, 0.5f, 1, 1}}},
        {"a quarter of a full pie: one whole quadrant", S::FullPie, 0, 0.25f, {{0, 0, 50, 50, 0, 0, 0.5f, 0.5f}}},
        {"a full pie at 1: one quad", S::FullPie, 0, 1.0f, {{0, 0, 100, 100, 0, 0, 1, 1}}},
        {"a quarter pie at 1 is not cut", S::QuarterPie, 0, 1.0f, {{0, 0, 100, 100, 0, 0, 1, 1}}},
        {"below the smallest fraction: nothing", S::QuarterPie, 0, 0.0005f, {}},
        {"a start past the corners is kept to the last", S::QuarterPie, 9, 0.5f, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SUI::Image* image = MakeImage(100, 100);
        image->set_sprite(MakeSprite(8, 8));
        image->set_drawMode(SUI::ImageDrawMode::PartialFill);
        // The shape has to be set before the start, because changing the shape puts the start back
        // to 0.
        image->set_fillShape(c.shape);
        image->set_fillStart(c.start);
        image->set_fillFraction(c.fraction);
        const std::vector<Quad> quads = Mesh(image);
        // A Quad cannot describe a slanted wedge in full, so this row is compared with the mesh
        // drawn from corner 3. Its own list of quads stays empty and is not read.
        if (c.start > 3)
        {
            // The same wedge as from the last corner.
            image->set_fillStart(3);
            const std::vector<Quad> last = Mesh(image);
            ASSERT_EQ(quads.size(), last.size());
            ExpectQuad(quads[0], last[0], "clamped start");
        }
        else
        {
            ASSERT_EQ(quads.size(), c.quads.size());
            for (size_t i = 0; i < quads.size(); ++i)
                ExpectQuad(quads[i], c.quads[i], "quad");
        }
        TearDown();
    }

    // Past a quarter the next quadrant gets a wedge; a half pie from the left edge splits top and bottom.
    SUI::Image* image = MakeImage(100, 100);
    image->set_sprite(MakeSprite(8, 8));
    image->set_drawMode(SUI::ImageDrawMode::PartialFill);
    // The shape is left as the image was created with it, a full pie. Of the four quadrants 0.3 *
    // 4 = 1.2 are covered: one whole, a fifth of the next, and none of the other two, hence two
    // quads.
    image->set_fillFraction(0.3f);
    EXPECT_EQ(Mesh(image).size(), 2u);
    image->set_fillShape(S::HalfPie);
    // Set after the shape, which has just returned the start to 0.
    image->set_fillStart(1);
    image->set_fillFraction(1.0f);
    image->set_fillFraction(0.75f);
    // Two halves share the fraction, and 0.75 * 2 = 1.5 fills the first and half of the second, so
    // both emit a quad.
    const std::vector<Quad> halves = Mesh(image);
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_NEAR(halves[0].y0, 50, 1e-3f) << "the top half first";
    EXPECT_NEAR(halves[1].y1, 50, 1e-3f);
}

TEST_F(ImageTest, PlainQuadsKeepAspectAndPaddingAndATinySpriteGivesNoNaN)
{
    // With the pivot in the middle the rect spans -50..50. The sprite is twice as wide as high, so
    // at the full width of 100 it gets a height of 50, from -25 to 25.
    SUI::Image* image = MakeImage(100, 100, Vector2f(0.5f, 0.5f));
    image->set_sprite(MakeSprite(200, 100));
    image->set_keepAspect(true);
    std::vector<Quad> quads = Mesh(image);
    ASSERT_EQ(quads.size(), 1u);
    ExpectQuad(quads[0], Quad {-50, -25, 50, 25, 0, 0, 1, 1}, "a 100 x 50 band, centred");

    // A sprite rect under half a pixel rounds to no pixels: the quad still has finite corners.
    SE::Texture2D* texture = MakeTexture(4, 4);
    auto* tiny = static_cast<SE::Sprite*>(MakeSpriteForTests(texture, 0, 0, 0.4f, 0.4f, 0, 0, 100.0f));
    ASSERT_NE(tiny, nullptr);
    made.push_back(tiny->GetInstanceID());
    // Without the aspect rule the quad takes the rect's full 100 units. Mesh itself checks that
    // all four corners are finite.
    image->set_keepAspect(false);
    image->set_sprite(tiny);
    quads = Mesh(image);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].x1 - quads[0].x0, 100.0f);
}

TEST_F(ImageTest, SettersStoreOnlyCorrectedChangesAndLoadingMendsTheFillStart)
{
    SUI::Image* image = MakeImage(10, 10);
    image->set_fillFraction(1.5f);
    EXPECT_EQ(image->get_fillFraction(), 1.0f);
    image->set_fillShape(SUI::FillShape::QuarterPie);
    image->set_fillStart(3);
    image->set_fillShape(SUI::FillShape::HalfPie);
    EXPECT_EQ(image->get_fillStart(), 0) << "a new shape starts at 0";
    // Zero is raised to a floor of 0.01, so the factor never reaches zero through the setter.
    image->set_pixelsPerUnitFactor(0);
    EXPECT_EQ(image->get_pixelsPerUnitFactor(), 0.01f);
    // The two properties mirror each other around 1: an event threshold of 0.25 is stored as a
    // hit-test minimum of 1 - 0.25 = 0.75.
    image->set_eventAlphaThreshold(0.25f);
    EXPECT_EQ(image->get_alphaHitTestMinimumThreshold(), 0.75f);

    // Loading fills the fields without the setters, so OnAfterDeserialize has to correct them. A
    // start outside the shape's range goes back to 0 and is not moved to the nearest valid one:
    // bars allow 0..1, pies with four starts 0..3. The fraction is clamped, so -2 becomes 0.
    struct Load
    {
        SUI::FillShape shape;
        int32_t start, expected;
    };
    for (const Load& l : {Load {SUI::FillShape::HorizontalBar, 2, 0}, Load {SUI::FillShape::VerticalBar, 1, 1},
             Load {SUI::FillShape::FullPie, 3, 3}, Load {SUI::FillShape::FullPie, 4, 0}, Load {SUI::FillShape::QuarterPie, -1, 0}})
    {
        image->m_FillShape = l.shape;
        image->m_FillStart = l.start;
        image->m_FillFraction = -2;
        image->OnAfterDeserialize();
        EXPECT_EQ(image->m_FillStart, l.expected) << int(l.shape) << " " << l.start;
        EXPECT_EQ(image->m_FillFraction, 0.0f);
    }

    // The same sprite again changes nothing; an image waits for an atlas once.
    SE::Sprite* sprite = MakeSprite(8, 8);
    image->set_sprite(sprite);
    // The first assignment is a real change and marks the image. Emptying the queue and clearing
    // the flag means a flag set afterwards can only come from the repeated assignment.
    SUI::CanvasRebuildRegistry::get_Shared()->m_GraphicQueue->Clear();
    image->m_GeometryDirty = false;
    image->set_sprite(sprite);
    EXPECT_FALSE(image->m_GeometryDirty);
    SUI::Image::AddToAtlasWatch(image);
    SUI::Image::AddToAtlasWatch(image);
    // The waiting list is shared by all images, so these exact counts also need it to be empty
    // beforehand. One removal must undo both additions.
    EXPECT_EQ(SUI::Image::PendingAtlasImages()->get_Count(), 1);
    SUI::Image::RemoveFromAtlasWatch(image);
    EXPECT_EQ(SUI::Image::PendingAtlasImages()->get_Count(), 0);
}

// The point is mapped across the sprite: -25 lies 25 units into the 100-wide image, which is pixel
// 1 of 4 and transparent, while 25 lies 75 units in, on opaque pixel 3. A threshold of 0 accepts
// even the transparent pixel, and one above 1 rejects even the opaque one.
TEST_F(ImageTest, TheAlphaHitTestReadsTheSpritePixelUnderThePoint)
{
    SUI::Image* image = MakeImage(100, 100);
    // Transparent on the left half, opaque on the right.
    SE::Texture2D* texture = MakeTexture(4, 1);
    for (int32_t x = 0; x < 4; ++x)
        texture->SetPixel(x, 0, SE::Color {1, 1, 1, x < 2 ? 0.0f : 1.0f});
    texture->set_wrapMode(1);
    texture->Apply();
    auto* sprite = static_cast<SE::Sprite*>(MakeSpriteForTests(texture, 0, 0, 4, 1, 0, 0, 100.0f));
    made.push_back(sprite->GetInstanceID());
    image->set_sprite(sprite);
    struct Case
    {
        float threshold;
        SE::Vector2 point;
        bool hit;
    };
    // The canvas's rect is centred on the origin, so the image spans -50..50.
    for (const Case& c : {Case {0, {-25, 0}, true}, Case {0.5f, {-25, 0}, false}, Case {0.5f, {25, 0}, true},
             Case {1.5f, {25, 0}, false}})
    {
        image->set_alphaHitTestMinimumThreshold(c.threshold);
        EXPECT_EQ(image->AcceptsRaycastAt(c.point, nullptr), c.hit) << c.threshold << " at " << c.point.x;
    }
}

TEST_F(ImageTest, LayoutAsksTheImageForItsSpriteSize)
{
    struct Row
    {
        const char* what;
        SUI::ImageDrawMode mode;
        SE::Vector4 border;
        float width, height;
    };
    const Row rows[] = {
        {"plain: the sprite's pixels", SUI::ImageDrawMode::Plain, {}, 200, 100},
        {"nine-slice: the borders only", SUI::ImageDrawMode::NineSlice, {10, 20, 30, 40}, 40, 60},
    };
    for (const Row& r : rows)
    {
        // The rect is 10 x 10, unlike any expected value, so a size taken from the rect and not
        // from the sprite would fail.
        SUI::Image* image = MakeImage(10, 10);
        // The nine-slice row adds opposite borders: 10 + 30 = 40 across and 20 + 40 = 60 up. The
        // sprite's own 200 x 100 plays no part there.
        image->set_sprite(MakeSprite(200, 100, r.border));
        image->set_drawMode(r.mode);
        SE::RectTransform* rect = image->get_rectTransform();
        SUI::ILayoutSizeSource* source = nullptr;
        EXPECT_FLOAT_EQ(SUI::LayoutQueries::QueryProperty(rect, &SUI::ILayoutSizeSource::get_widthPreferred, 0, source), r.width) << r.what;
        // The query also reports which component gave the value. The cast is needed to compare the
        // image's interface part, whose address may differ from that of the image.
        EXPECT_EQ(source, static_cast<SUI::ILayoutSizeSource*>(image)) << r.what;
        EXPECT_FLOAT_EQ(SUI::LayoutQueries::QueryPreferredHeight(rect), r.height) << r.what;
        EXPECT_FLOAT_EQ(SUI::LayoutQueries::QueryFlexibleWidth(rect), 0) << r.what << ": no flexible share";
    }
}
