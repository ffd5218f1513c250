// Auto tiling at run time: box and polygon colliders on a GameObject with a
// sliced or tiled sprite renderer take the renderer's tiling when added and
// reshape when the renderer's size changes; tiles merge into one outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/CircleCollider2D.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PhysicsScene2D.h"
#include "Modules/Physics2D/Public/PolygonCollider2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

namespace
{
struct Extents
{
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
};

Extents ShapeExtents(const Collider2D& collider)
{
    Extents e;
    for (const b2Fixture* fixture : collider.GetFixtures())
    {
        const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(fixture->GetShape());
        for (int i = 0; i < shape->m_count; ++i)
        {
            e.minX = std::min(e.minX, shape->m_vertices[i].x);
            e.maxX = std::max(e.maxX, shape->m_vertices[i].x);
            e.minY = std::min(e.minY, shape->m_vertices[i].y);
            e.maxY = std::max(e.maxY, shape->m_vertices[i].y);
        }
    }
    return e;
}

// Every fixture vertex's bits in order (a zero of either sign as +0).
uint64_t VertexHash(const Collider2D& collider)
{
    uint64_t hash = 1469598103934665603ull;
    for (const b2Fixture* fixture : collider.GetFixtures())
    {
        const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(fixture->GetShape());
        for (int i = 0; i < shape->m_count; ++i)
            for (float v : {shape->m_vertices[i].x + 0.0f, shape->m_vertices[i].y + 0.0f})
            {
                uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                hash = (hash ^ bits) * 1099511628211ull;
            }
    }
    return hash;
}

// The unit square around the origin, the sprite's own outline.
void SetUnitSquare(PolygonCollider2D& polygon)
{
    Polygon2D::TPath square(kMemTempAlloc);
    for (const Vector2f& p : {Vector2f(-0.5f, -0.5f), Vector2f(0.5f, -0.5f), Vector2f(0.5f, 0.5f), Vector2f(-0.5f, 0.5f)})
        square.push_back(p);
    Polygon2D::TPaths paths(kMemTempAlloc);
    paths.push_back(square);
    polygon.SetPaths(paths);
}

// A box collider on the GameObject tiled as a sprite of one size drawn at another, auto tiling on.
BoxCollider2D* AddTiledBox(GameObject& go, const Vector2f& sprite, const Vector2f& drawn, const Vector4f& border = Vector4f(0, 0, 0, 0),
    int drawMode = 2, bool adaptive = false)
{
    BoxCollider2D* box = static_cast<BoxCollider2D*>(AddComponentByName(go, "BoxCollider2D", nullptr));
    SpriteTilingProperty p;
    p.border = border;
    p.pivot = Vector2f(0.5f, 0.5f);
    p.oldSize = sprite;
    p.newSize = drawn;
    p.drawMode = drawMode;
    p.adaptiveTiling = adaptive ? 1 : 0;
    p.adaptiveTilingThreshold = 0.5f;
    box->m_AutoTiling = true;
    box->SetSpriteTilingProperty(p);
    return box;
}

class ColliderTiling2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        Physics2DSettings* defaults = Object::Produce<Physics2DSettings>();
        defaults->Reset();
        DeleteObjectAndUnregister(defaults);

        // A 100-pixel sprite at 100 pixels per unit with a 25-pixel border.
        m_Texture = Object::Produce<Texture2D>();
        m_Texture->Reset();
        m_Texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        ASSERT_TRUE(m_Texture->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1));
        m_Sprite = Object::Produce<Sprite>();
        m_Sprite->Reset();
        m_Sprite->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        m_Sprite->SetRect(Rectf(0, 0, 100, 100));
        m_Sprite->SetPixelsToUnits(100.0f);
        m_Sprite->SetBorder(Vector4f(25, 25, 25, 25));
        m_Sprite->SetPivot(Vector2f(0.5f, 0.5f));
        m_Sprite->GetRenderData().texture = PPtr<Texture2D>(m_Texture);
    }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        DeleteObjectAndUnregister(m_Sprite);
        DeleteObjectAndUnregister(m_Texture);
    }
    SpriteRenderer* Renderer(SpriteDrawMode mode)
    {
        const char* components[] = {"Transform", "SpriteRenderer"};
        GameObject& go = CreateGameObject("Tiled", components, 2);
        m_Objects.push_back(&go);
        SpriteRenderer* renderer = go.QueryComponent<SpriteRenderer>();
        renderer->SetSprite(m_Sprite->GetInstanceID());
        renderer->SetDrawMode(mode);
        return renderer;
    }
    template<class Collider>
    Collider* Add(SpriteRenderer& renderer, const char* name)
    {
        return static_cast<Collider*>(AddComponentByName(renderer.GetGameObject(), name, nullptr));
    }

    Texture2D* m_Texture = nullptr;
    Sprite* m_Sprite = nullptr;
    std::vector<GameObject*> m_Objects;
};

TEST_F(ColliderTiling2DTest, AddedCollidersTakeTheRenderersTiling)
{
    SpriteRenderer* renderer = Renderer(kSpriteDrawModeSliced);
    renderer->SetSize(Vector2f(2, 4));
    BoxCollider2D* box = Add<BoxCollider2D>(*renderer, "BoxCollider2D");
    const SpriteTilingProperty& p = box->GetSpriteTilingProperty();
    EXPECT_EQ(p.drawMode, 1);
    EXPECT_EQ(p.newSize, Vector2f(2, 4));
    EXPECT_EQ(p.oldSize, Vector2f(1, 1));
    EXPECT_EQ(p.border, Vector4f(0.25f, 0.25f, 0.25f, 0.25f));
    EXPECT_EQ(p.pivot, Vector2f(0.5f, 0.5f));
    // Fitted to the renderer's bounds for its draw mode and size; tiling waits for auto tiling.
    EXPECT_EQ(box->GetSize(), Vector2f(2, 4));
    EXPECT_FALSE(box->IsTilingActive());

    PolygonCollider2D* polygon = Add<PolygonCollider2D>(*renderer, "PolygonCollider2D");
    EXPECT_EQ(polygon->GetSpriteTilingProperty().newSize, Vector2f(2, 4));
    EXPECT_EQ(polygon->GetSpriteTilingProperty().drawMode, 1);

    // A renderer without a sprite has nothing to fit to: the box keeps its own size.
    const char* components[] = {"Transform", "SpriteRenderer"};
    GameObject& empty = CreateGameObject("Empty", components, 2);
    m_Objects.push_back(&empty);
    BoxCollider2D* plain = static_cast<BoxCollider2D*>(AddComponentByName(empty, "BoxCollider2D", nullptr));
    EXPECT_EQ(plain->GetSize(), Vector2f(1, 1));
    EXPECT_EQ(plain->GetOffset(), Vector2f(0, 0));
}

// Resizing the renderer sends its tiling to the colliders, which reshape when auto tiling is on.
TEST_F(ColliderTiling2DTest, RendererSizeChangeReshapesAutoTiledColliders)
{
    struct Case
    {
        const char* what;
        const char* collider;
        SpriteDrawMode mode;
        bool autoTiling;
        float halfX, halfY;
    };
    const Case cases[] = {
        {"sliced box", "BoxCollider2D", kSpriteDrawModeSliced, true, 1.5f, 1.0f},
        {"tiled box", "BoxCollider2D", kSpriteDrawModeTiled, true, 1.5f, 1.0f},
        {"sliced polygon", "PolygonCollider2D", kSpriteDrawModeSliced, true, 1.5f, 1.0f},
        {"tiled polygon", "PolygonCollider2D", kSpriteDrawModeTiled, true, 1.5f, 1.0f},
        {"box without auto tiling", "BoxCollider2D", kSpriteDrawModeSliced, false, 0.5f, 0.5f},
        {"polygon without auto tiling", "PolygonCollider2D", kSpriteDrawModeTiled, false, 0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SpriteRenderer* renderer = Renderer(c.mode);
        Collider2D* collider = Add<Collider2D>(*renderer, c.collider);
        ColliderTilingExtension* tiling = dynamic_cast<ColliderTilingExtension*>(collider);
        ASSERT_NE(tiling, nullptr);
        if (PolygonCollider2D* polygon = dynamic_cast<PolygonCollider2D*>(collider))
            SetUnitSquare(*polygon);
        if (c.autoTiling)
        {
            tiling->m_AutoTiling = true;
            tiling->OnTilingChanged();
        }
        renderer->SetSize(Vector2f(3, 2));
        EXPECT_EQ(tiling->GetSpriteTilingProperty().newSize, Vector2f(3, 2));
        ASSERT_FALSE(collider->GetFixtures().empty());
        const Extents e = ShapeExtents(*collider);
        EXPECT_NEAR(e.minX, -c.halfX, 1e-3f);
        EXPECT_NEAR(e.maxX, c.halfX, 1e-3f);
        EXPECT_NEAR(e.minY, -c.halfY, 1e-3f);
        EXPECT_NEAR(e.maxY, c.halfY, 1e-3f);
    }
}

// The tiles of a tiled square meet edge to edge: merged, they are one rectangle.
TEST_F(ColliderTiling2DTest, TiledPolygonOutlineMergesIntoOneRectangle)
{
    SpriteRenderer* renderer = Renderer(kSpriteDrawModeTiled);
    PolygonCollider2D* polygon = Add<PolygonCollider2D>(*renderer, "PolygonCollider2D");
    SetUnitSquare(*polygon);
    polygon->m_AutoTiling = true;
    renderer->SetSize(Vector2f(2, 1));
    ASSERT_EQ(polygon->GetFixtures().size(), 1u);
    const b2PolygonShape* shape = static_cast<const b2PolygonShape*>(polygon->GetFixtures()[0]->GetShape());
    EXPECT_EQ(shape->m_count, 4);
    const Extents e = ShapeExtents(*polygon);
    EXPECT_NEAR(e.maxX - e.minX, 2.0f, 1e-3f);
    EXPECT_NEAR(e.maxY - e.minY, 1.0f, 1e-3f);
    EXPECT_EQ(polygon->GetErrorState(), 0);
}

// Tiled copies of an outline merged over long rows and wide fields: copies
// meeting edge to edge become one rectangle, copies apart keep a piece each,
// and a row of notched copies is an outline of one point more per tile, too
// complex past some thousands of tiles: a warning and no shape.
TEST_F(ColliderTiling2DTest, TiledOutlinesMergeOverManyTiles)
{
    m_Sprite->SetBorder(Vector4f(0, 0, 0, 0));
    const std::vector<Vector2f> square = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    const std::vector<Vector2f> inset = {{-0.25f, -0.25f}, {0.25f, -0.25f}, {0.25f, 0.25f}, {-0.25f, 0.25f}};
    const std::vector<Vector2f> notched = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {0.1f, 0.5f}, {0.0f, 0.2f}, {-0.1f, 0.5f}, {-0.5f, 0.5f}};
    const struct
    {
        const char* what;
        const std::vector<Vector2f>& outline;
        Vector2f size;
        size_t fixtures; // 0: any number but some
        bool shaped;
    } cases[] = {
        {"a row of 3000", square, Vector2f(3000, 1), 1, true},
        {"a field of 90 x 90", square, Vector2f(90, 90), 1, true},
        {"a column of 2000", square, Vector2f(1, 2000), 1, true},
        {"300 copies apart", inset, Vector2f(300, 1), 300, true},
        {"a row of 1000 notched", notched, Vector2f(1000, 1), 0, true},
        {"a row of 4000 notched", notched, Vector2f(4000, 1), 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SpriteRenderer* renderer = Renderer(kSpriteDrawModeTiled);
        PolygonCollider2D* polygon = Add<PolygonCollider2D>(*renderer, "PolygonCollider2D");
        Polygon2D::TPath path(kMemTempAlloc);
        for (const Vector2f& p : c.outline)
            path.push_back(p);
        Polygon2D::TPaths paths(kMemTempAlloc);
        paths.push_back(path);
        polygon->SetPaths(paths);
        polygon->m_AutoTiling = true;
        gameobject_test::LogCapture log;
        renderer->SetSize(c.size);
        EXPECT_EQ(log.Contains("too complex"), !c.shaped);
        if (!c.shaped)
        {
            EXPECT_TRUE(polygon->GetFixtures().empty());
            continue;
        }
        ASSERT_FALSE(polygon->GetFixtures().empty());
        if (c.fixtures != 0)
        {
            EXPECT_EQ(polygon->GetFixtures().size(), c.fixtures);
        }
        const Extents e = ShapeExtents(*polygon);
        const float margin = c.outline == inset ? 0.25f : 0.0f;
        EXPECT_NEAR(e.minX, -c.size.x / 2 + margin, 1e-2f);
        EXPECT_NEAR(e.maxX, c.size.x / 2 - margin, 1e-2f);
        EXPECT_NEAR(e.minY, -c.size.y / 2 + margin, 1e-2f);
        EXPECT_NEAR(e.maxY, c.size.y / 2 - margin, 1e-2f);
    }
}

// A stored tiled outline (a fuzzed one: 59 points, most near 0 and some far out,
// sizes negative) placed 2,651 tiles of 26,505 points, under the tiling's cap, but
// the groups' unions grown came to five times that, and the merge and its 52,000
// pieces took over a second and 400 MB. More points grown than twice the most the
// tiles may place is too complex: a warning and no shape.
TEST_F(ColliderTiling2DTest, ATiledOutlineGrownFarPastItsTilesGivesNoShape)
{
    const char* components[] = {"Transform", "Rigidbody2D"};
    GameObject& go = CreateGameObject("Tiled outline", components, 2);
    m_Objects.push_back(&go);
    PolygonCollider2D* polygon = static_cast<PolygonCollider2D*>(AddComponentByName(go, "PolygonCollider2D", nullptr));
    const Vector2f points[] = {
        {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f},
        {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f},
        {-0x1.829e36p+75f, 0x1.02030cp-125f}, {-0x1.000004p+101f, 0x1.fffffep-126f}, {0x0p+0f, 0x1p-125f},
        {0x1p-149f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {0x1.8b5c8p+87f, 0x1.adacp-135f},
        {0x1.7c0004p-3f, 0x1.8a7c7cp-3f}, {-0x1.838382p+4f, -0x1.fdfdfcp+12f}, {0x1.fd83fcp-124f, 0x1.024202p-125f},
        {0x0p+0f, 0x0p+0f}, {0x1.03fd82p-125f, 0x1.020242p-123f}, {0x0p+0f, 0x0p+0f}, {-0x1.03fffep-71f, 0x0p+0f},
        {0x0p+0f, 0x1.dcp+91f}, {0x1.140184p-127f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f},
        {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {0x1.484848p-55f, 0x1.484848p-55f}, {0x0p+0f, 0x0p+0f},
        {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {-0x1.ca829ep-114f, 0x1.020202p-123f},
        {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x1.02p-125f}, {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x0p+0f}, {0x0p+0f, 0x1p+1f},
        {0x1.d68b5cp+87f, 0x1.0000d6p-123f}, {0x1.7c7cp-3f, -0x1.7c8a7cp+3f}, {-0x1.838382p+126f, -0x1.8bfdfcp+126f},
        {0x1.03fd82p-125f, 0x1.020242p-123f}, {0x1.ff8382p-54f, 0x1.484848p-55f}, {0x1.484848p-55f, 0x1.484848p-55f},
        {0x1.484848p-55f, 0x1.484848p-55f}, {0x1.484848p-55f, 0x1.484848p-55f}, {0x1.484848p-55f, 0x1.484848p-55f},
        {-0x1.964848p+24f, -0x1.979796p+24f}, {-0x1.979796p+24f, -0x1.979796p+24f}, {-0x1.6d9796p+0f, -0x1.6d6d6cp-18f},
        {-0x1.6d6d6cp-18f, -0x1.6d6d6cp-18f}, {0x1.484848p-55f, 0x1p-148f}, {0x1.581p-136f, 0x1.706a68p-27f},
        {0x0p+0f, 0x1.36p-142f}, {0x0p+0f, 0x0p+0f}};
    Polygon2D::TPath path(kMemTempAlloc);
    for (const Vector2f& p : points)
        path.push_back(p);
    Polygon2D::TPaths paths(kMemTempAlloc);
    paths.push_back(path);
    SpriteTilingProperty p;
    p.border = Vector4f(0x1.13cp-131f, 0x1.6ep-19f, 0x1.50686ep-15f, 0x1.19819p-128f);
    p.pivot = Vector2f(0x1.02p-25f, 0x1.8a7c04p-3f);
    p.oldSize = Vector2f(0x1.8a7c7cp-3f, -0x1.827b82p+4f);
    p.newSize = Vector2f(-0x1.fdfdfcp+8f, 0x1.fd83fcp-124f);
    p.drawMode = 2;
    p.adaptiveTiling = 0;
    p.adaptiveTilingThreshold = 0x1.024202p-125f;
    gameobject_test::LogCapture log;
    polygon->SetPaths(paths);
    polygon->m_AutoTiling = true;
    polygon->SetSpriteTilingProperty(p);
    EXPECT_TRUE(log.Contains("too complex to merge"));
    EXPECT_TRUE(polygon->GetFixtures().empty());
    EXPECT_EQ(polygon->GetErrorState(), 1);
}

// A stored tiled outline (a fuzzed one) whose 2,651 tiles placed 15,901 points,
// shrunk to specks each grown into a box: 65,002 points grown, four times what was
// placed and just under the cap on all grown points, and a second of merging under
// the address checker. Past three times what the tiles placed is too complex.
TEST_F(ColliderTiling2DTest, AnOutlineGrownPastThreeTimesWhatItsTilesPlacedGivesNoShape)
{
    static const uint8_t kStored[] = {
        0x00, 0xff, 0xff, 0x9e, 0x3e, 0x17, 0x79, 0x16, 0xbf, 0xc0, 0x1b, 0x4f, 0xbf, 0x1a, 0x79, 0xfe,
        0xfe, 0xfe, 0xfe, 0x01, 0xfe, 0x02, 0x01, 0x01, 0x01, 0x4c, 0x00, 0xfc, 0xfe, 0x01, 0xa7, 0xfe,
        0xfe, 0x3f, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4f, 0x04, 0x00,
        0x00, 0x00, 0x37, 0x36, 0x37, 0x34, 0x28, 0x38, 0x32, 0x30, 0x23, 0x00, 0x00, 0x00, 0x01, 0x33,
        0x02, 0x3e, 0x45, 0x3e, 0x3e, 0x3e, 0x45, 0x3e, 0xc1, 0x3d, 0xc1, 0xc1, 0xfe, 0xfe, 0xfe, 0xc3,
        0xfe, 0xc1, 0xfe, 0x01, 0x01, 0x21, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x4f, 0xbf, 0x1a,
        0x79, 0xc1, 0x3f, 0xbc, 0x1b, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x80, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xdf, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xc0, 0x1b, 0x4f, 0x41, 0xe5, 0x86, 0x01, 0x01, 0x01, 0x02, 0x00, 0x00, 0xf2,
        0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x40, 0xae, 0x45, 0x6b, 0x6b, 0x6b, 0x00, 0x00, 0x02, 0x00, 0x3e, 0x3e,
        0x3e, 0x3e, 0x45, 0x3e, 0xc1, 0xc1, 0xc1, 0xc1, 0xfe, 0xfe, 0xfe, 0xc5, 0xfe, 0xc1, 0xfe, 0x01,
        0x01, 0x21, 0x01, 0x01, 0x02, 0xc1, 0xc1, 0xff, 0x03, 0xfe, 0xc5, 0xfe, 0xc1, 0xfe, 0x01, 0x01,
        0x21, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x4f, 0x00, 0xff, 0xff, 0xff, 0xff, 0x01, 0x9c,
        0x00, 0x00, 0x00, 0x00, 0x00, 0xb6, 0xb6, 0xb6, 0xb6, 0xb6, 0xb6, 0xb6, 0xb6, 0xb6, 0xb6, 0xb6,
        0x24, 0x24, 0x24, 0x24, 0x02, 0x00, 0x00, 0x00, 0x02, 0x2b, 0x00, 0x00, 0x34, 0x35, 0x38, 0x32,
        0x00, 0x00, 0x00, 0x00, 0x9b, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    const char* components[] = {"Transform"};
    GameObject& go = CreateGameObject("Tiled specks", components, 1);
    m_Objects.push_back(&go);
    go.QueryComponent<Transform>()->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    go.SetActive(false);
    AddComponentByName(go, "Rigidbody2D", nullptr);
    PolygonCollider2D* polygon = static_cast<PolygonCollider2D*>(AddComponentByName(go, "PolygonCollider2D", nullptr));
    SequentialBinaryRead in(kStored, sizeof(kStored), 0);
    polygon->ReadBinary(in);
    polygon->CheckConsistency();
    polygon->AwakeFromLoad(kDefaultAwakeFromLoad);
    ASSERT_TRUE(polygon->m_AutoTiling);
    gameobject_test::LogCapture log;
    go.SetActive(true);
    EXPECT_TRUE(log.Contains("times what its tiles placed"));
    EXPECT_TRUE(polygon->GetFixtures().empty());
    EXPECT_EQ(polygon->GetErrorState(), 1);
}

// A tiled outline that the renderer's size takes past what a shape can use
// gives no shape and keeps the process (the tiles' merge once cast such points
// to integers, which Clipper refuses by throwing, and a million tiles took
// seconds and gigabytes); back at a sound size the collider is shaped again.
TEST_F(ColliderTiling2DTest, TiledOutlinesOutOfRangeGiveNoShape)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        Vector2f size;
    } cases[] = {
        {"huge", Vector2f(1e12f, 1)},
        {"infinite", Vector2f(2, inf)},
        {"not a number", Vector2f(nan, 1)},
        {"a million tiles", Vector2f(600, 600)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SpriteRenderer* renderer = Renderer(kSpriteDrawModeTiled);
        PolygonCollider2D* polygon = Add<PolygonCollider2D>(*renderer, "PolygonCollider2D");
        polygon->m_AutoTiling = true;
        SetUnitSquare(*polygon);
        renderer->SetSize(c.size);
        EXPECT_TRUE(polygon->GetFixtures().empty());
        renderer->SetSize(Vector2f(2, 1));
        SetUnitSquare(*polygon);
        EXPECT_EQ(polygon->GetFixtures().size(), 1u);
    }
}

// A tiled box over a billion tiles is placed from its first and last tiles
// alone (each tile once took memory of its own, gigabytes in all) and keeps the
// renderer's extents.
TEST_F(ColliderTiling2DTest, ATiledBoxOverABillionTilesKeepsItsExtents)
{
    // Without a border the corners lie in the one middle section of all the tiles.
    m_Sprite->SetBorder(Vector4f(0, 0, 0, 0));
    SpriteRenderer* renderer = Renderer(kSpriteDrawModeTiled);
    BoxCollider2D* box = Add<BoxCollider2D>(*renderer, "BoxCollider2D");
    box->m_AutoTiling = true;
    box->OnTilingChanged();
    renderer->SetSize(Vector2f(40000, 30000));
    ASSERT_FALSE(box->GetFixtures().empty());
    const Extents e = ShapeExtents(*box);
    EXPECT_NEAR(e.minX, -20000.0f, 1e-1f);
    EXPECT_NEAR(e.maxX, 20000.0f, 1e-1f);
    EXPECT_NEAR(e.minY, -15000.0f, 1e-1f);
    EXPECT_NEAR(e.maxY, 15000.0f, 1e-1f);
}

// A tiled box on a dynamic body: its rectangles, in order, and the mass they give
// the body, as they were when every tile edge of every section was sorted (the
// cuts are now merged section by section and stop past the grid's most).
TEST_F(ColliderTiling2DTest, TiledBoxesKeepTheirRectanglesAndMass)
{
    struct Case
    {
        const char* what;
        int drawMode;
        bool adaptive;
        Vector2f sprite, drawn, border2;  // border: left/bottom, then right/top in border2
        Vector2f size, offset;
        size_t fixtures;
        float mass, inertia;
        Vector2f centre;
        uint64_t hash;
    };
    const Case cases[] = {
        {"sliced", 1, false, {1, 1}, {3, 2}, {0.25f, 0.25f}, {3, 2}, {0, 0}, 1, 15, 42.4999695, {-2.38418579e-07, 1.1920929e-07}, 0x9d4992b64ce51e3ull},
        {"partial tiles", 2, false, {1, 1}, {3.3f, 2.6f}, {0.25f, 0.25f}, {3.3f, 2.6f}, {0, 0}, 90, 23.5200005, 96.039978, {-3.04105328e-08, -2.53421106e-08}, 0x5dc6dd080e9c8b63ull},
        {"box over part of the tiles", 2, false, {1, 1}, {6.5f, 4}, {0.25f, 0.25f}, {2.2f, 1.7f}, {1.3f, -0.7f}, 126, 36.1900177, 324.322754, {1.29999924, -0.699999511}, 0xf3f89547dea67f9bull},
        {"adaptive", 2, true, {1, 1}, {5.3f, 2.2f}, {0.25f, 0.25f}, {5.3f, 2.2f}, {0, 0}, 112, 32.6400185, 282.118408, {1.46089736e-08, 3.6522434e-09}, 0x63c700821cdc8783ull},
        {"flipped", 2, false, {1, 1}, {-3.3f, 2.6f}, {0.25f, 0.1f}, {3.3f, 2.6f}, {0.2f, 0}, 70, 23.519989, 96.9807739, {0.200000092, -1.16573759e-07}, 0x92b5b79d2f0199full},
        {"the grid's most", 2, false, {1, 1}, {128, 128}, {0, 0}, {128, 128}, {0, 0}, 16384, 16384, 44734904, {0, 0}, 0x51996d32b7ed0383ull},
        {"one row past it", 2, false, {1, 1}, {128, 128.5f}, {0, 0}, {128, 128.5f}, {0, 0}, 1, 16448, 45089824, {0, 0}, 0x87fd2cb8ebc051e3ull},
        {"a row one past it", 2, false, {1, 1}, {16385, 1}, {0, 0}, {16385, 1}, {0, 0}, 1, 16385, 3.66570897e+11, {-0.0009765625, 0}, 0xc6d5f59916ad11e3ull},
        {"tiles finer than cuts merge", 2, false, {1e-6f, 1}, {0.05f, 3}, {0, 0}, {0.05f, 3}, {0, 0}, 0, 1, 1, {0, 0}, 0x14650fb0739d0383ull},
        {"the thinnest box", 2, false, {1, 1}, {3, 2}, {0, 0}, {3, 1e-6f}, {0, 0}, 6, 3.00030017, 2.50029993, {-7.94649111e-08, 2.97993417e-08}, 0xc79705589bdbdf63ull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const char* components[] = {"Transform", "Rigidbody2D"};
        GameObject& go = CreateGameObject("Tiled box", components, 2);
        m_Objects.push_back(&go);
        Rigidbody2D* body = go.QueryComponent<Rigidbody2D>();
        body->SetUseAutoMass(true);
        BoxCollider2D* box = AddTiledBox(go, c.sprite, c.drawn, Vector4f(c.border2.x, c.border2.y, c.border2.x, c.border2.y), c.drawMode, c.adaptive);
        box->SetSize(c.size);
        box->SetOffset(c.offset);
        const uint64_t hash = VertexHash(*box);
        const b2Body* b = body->GetBody();
        EXPECT_EQ(box->GetFixtures().size(), c.fixtures);
        EXPECT_FLOAT_EQ(b->GetMass(), c.mass);
        EXPECT_FLOAT_EQ(b->GetInertia(), c.inertia);
        EXPECT_FLOAT_EQ(b->GetLocalCenter().x, c.centre.x);
        EXPECT_FLOAT_EQ(b->GetLocalCenter().y, c.centre.y);
        EXPECT_EQ(hash, c.hash);
    }
}

// A tiled box of 4,096 rectangles leaves a moving body that keeps a circle
// beside it: the body's mass, centre and velocity are as the library leaves them
// removing the rectangles one by one (its mass then recomputed after each).
TEST_F(ColliderTiling2DTest, ATiledBoxGoingLeavesItsBodyAsBefore)
{
    struct Case
    {
        const char* what;
        RigidbodyType2D type;
        bool autoMass;
        float mass, inertia;
        Vector2f centre, velocity;
    };
    const Case cases[] = {
        {"dynamic", kDynamicBody2D, true, 0.785398185f, 7.95215654f, {-3, 1}, {-0.570495248f, -4.21148586f}},
        {"dynamic of a set mass", kDynamicBody2D, false, 1, 10.125f, {-3, 1}, {-0.570495248f, -4.21148586f}},
        {"kinematic", kKinematicBody2D, true, 0, 0, {0, 0}, {1, 0.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const char* components[] = {"Transform", "Rigidbody2D"};
        GameObject& go = CreateGameObject("Spinning", components, 2);
        m_Objects.push_back(&go);
        Rigidbody2D* body = go.QueryComponent<Rigidbody2D>();
        body->SetBodyType(c.type);
        body->SetUseAutoMass(c.autoMass);
        CircleCollider2D* circle = static_cast<CircleCollider2D*>(AddComponentByName(go, "CircleCollider2D", nullptr));
        circle->SetOffset(Vector2f(-3, 1));
        BoxCollider2D* box = AddTiledBox(go, Vector2f(1, 1), Vector2f(64, 64));
        box->SetSize(Vector2f(64, 64));
        box->SetOffset(Vector2f(20, 5));
        ASSERT_EQ(box->GetFixtures().size(), 4096u);
        body->SetVelocity(Vector2f(1, 0.5f));
        body->SetAngularVelocity(90);
        box->SetEnabled(false);
        ASSERT_TRUE(box->GetFixtures().empty());
        const b2Body* b = body->GetBody();
        EXPECT_FLOAT_EQ(b->GetMass(), c.mass);
        EXPECT_FLOAT_EQ(b->GetInertia(), c.inertia);
        EXPECT_FLOAT_EQ(b->GetLocalCenter().x, c.centre.x);
        EXPECT_FLOAT_EQ(b->GetLocalCenter().y, c.centre.y);
        EXPECT_FLOAT_EQ(b->GetLinearVelocity().x, c.velocity.x);
        EXPECT_FLOAT_EQ(b->GetLinearVelocity().y, c.velocity.y);
        EXPECT_EQ(b->GetType(), c.type == kDynamicBody2D ? b2_dynamicBody : b2_kinematicBody);
    }
}

// A tiled box of 4,096 rectangles made and rebuilt before a step takes its own
// out of the broad phase's new proxies, not another's: a ball and a box made in
// the same frame still meet at the step.
TEST_F(ColliderTiling2DTest, ATiledBoxRebuiltBeforeAStepLeavesOthersMeeting)
{
    // Nothing is moved once made: the step brings no pose over and rebuilds nothing
    // (either would put the proxies into the buffer again).
    const char* ground[] = {"Transform"};
    GameObject& floor = CreateGameObject("Floor", ground, 1);
    m_Objects.push_back(&floor);
    static_cast<BoxCollider2D*>(AddComponentByName(floor, "BoxCollider2D", nullptr))->SetOffset(Vector2f(0, -0.6f));
    const char* moving[] = {"Transform", "Rigidbody2D"};
    GameObject& ball = CreateGameObject("Ball", moving, 2);
    m_Objects.push_back(&ball);
    AddComponentByName(ball, "CircleCollider2D", nullptr);
    GameObject& tiled = CreateGameObject("Far", ground, 1);
    m_Objects.push_back(&tiled);
    tiled.QueryComponent<Transform>()->SetPosition(Vector3f(500, 0, 0));
    AddComponentByName(tiled, "Rigidbody2D", nullptr);
    BoxCollider2D* box = AddTiledBox(tiled, Vector2f(1, 1), Vector2f(64, 64));
    box->SetSize(Vector2f(64, 64));
    box->SetOffset(Vector2f(1, 0));
    ASSERT_EQ(box->GetFixtures().size(), 4096u);

    PhysicsManager2D* manager = GetPhysicsManager2D();
    manager->GetPhysicsScene(manager->GetDefaultPhysicsScene())->Step(8, 3, 0.02f);
    bool touching = false;
    for (const b2ContactEdge* edge = ball.QueryComponent<Rigidbody2D>()->GetBody()->GetContactList(); edge != nullptr; edge = edge->next)
        touching = touching || (edge->contact->IsTouching() && edge->other->GetType() == b2_staticBody);
    EXPECT_TRUE(touching);
}

// Tiled polygon outlines on a dynamic body: their pieces, in order, and the mass
// they give the body, as they were when a part re-united every part it met one
// by one (parts meeting at one level of the merge are now united once).
TEST_F(ColliderTiling2DTest, TiledOutlinesKeepTheirPiecesAndMass)
{
    typedef std::vector<std::vector<Vector2f>> Outline;
    const Outline notched = {{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {0.1f, 0.5f}, {0.0f, 0.2f}, {-0.1f, 0.5f}, {-0.5f, 0.5f}}};
    const Outline inset = {{{-0.25f, -0.25f}, {0.25f, -0.25f}, {0.25f, 0.25f}, {-0.25f, 0.25f}}};
    const Outline wide = {{{-0.8f, -0.5f}, {0.8f, -0.5f}, {0.0f, 0.5f}}};
    // The hole runs the other way round: the union keeps it open.
    const Outline ring = {{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}, {{-0.2f, -0.2f}, {-0.2f, 0.2f}, {0.2f, 0.2f}, {0.2f, -0.2f}}};
    const Outline ell = {{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.5f}, {-0.5f, 0.5f}}};
    struct Case
    {
        const char* what;
        const Outline& outline;
        SpriteDrawMode mode;
        bool border;
        Vector2f size;
        int errorState; // 2: a sliver the library would not take was left out
        size_t fixtures;
        float mass, inertia;
        Vector2f centre;
        uint64_t hash;
    };
    const Case cases[] = {
        {"a row of 200 notched", notched, kSpriteDrawModeTiled, false, {200, 1}, 0, 236, 194, 646683.5, {4.2866186e-06, -0.0123713762}, 0x29d1abd0199d4defull},
        {"a field of 24 x 10 notched", notched, kSpriteDrawModeTiled, false, {24, 10}, 2, 509, 232.799835, 13114.415, {-1.420476e-06, -0.0123716714}, 0xc1fbe48f331b03c7ull},
        {"copies apart over 30 x 4", inset, kSpriteDrawModeTiled, false, {30, 4}, 0, 120, 29.9996033, 2286.22363, {-1.43053043e-07, -1.26363523e-06}, 0x68ffb499657ff5bbull},
        {"partial notched tiles", notched, kSpriteDrawModeTiled, false, {7.4f, 3.3f}, 0, 58, 23.7900143, 130.588898, {0.00529571064, -0.00662062224}, 0xbfd45f23f5e383cbull},
        {"overlapping triangles", wide, kSpriteDrawModeTiled, false, {40, 3}, 0, 325, 82.4997864, 11059.4082, {-4.85508167e-07, -0.132577077}, 0xb6c5a481b2fde95full},
        {"nine slices of an L", ell, kSpriteDrawModeTiled, true, {6.5f, 4.5f}, 2, 218, 21.9375935, 114.25795, {-0.118589066, -0.115740724}, 0xdf0d5823b9f5a513ull},
        {"a sliced ring", ring, kSpriteDrawModeSliced, true, {3, 2}, 0, 4, 3.599998, 5.41197872, {-7.28501448e-07, -1.27487783e-06}, 0x3c0e4d41b2f81a17ull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Sprite->SetBorder(c.border ? Vector4f(25, 25, 25, 25) : Vector4f(0, 0, 0, 0));
        SpriteRenderer* renderer = Renderer(c.mode);
        Rigidbody2D* body = static_cast<Rigidbody2D*>(AddComponentByName(renderer->GetGameObject(), "Rigidbody2D", nullptr));
        body->SetUseAutoMass(true);
        PolygonCollider2D* polygon = Add<PolygonCollider2D>(*renderer, "PolygonCollider2D");
        Polygon2D::TPaths paths(kMemTempAlloc);
        for (const std::vector<Vector2f>& points : c.outline)
        {
            Polygon2D::TPath path(kMemTempAlloc);
            for (const Vector2f& p : points)
                path.push_back(p);
            paths.push_back(path);
        }
        polygon->SetPaths(paths);
        polygon->m_AutoTiling = true;
        renderer->SetSize(c.size);
        const b2Body* b = body->GetBody();
        EXPECT_EQ(polygon->GetErrorState(), c.errorState);
        EXPECT_EQ(polygon->GetFixtures().size(), c.fixtures);
        EXPECT_FLOAT_EQ(b->GetMass(), c.mass);
        EXPECT_FLOAT_EQ(b->GetInertia(), c.inertia);
        EXPECT_FLOAT_EQ(b->GetLocalCenter().x, c.centre.x);
        EXPECT_FLOAT_EQ(b->GetLocalCenter().y, c.centre.y);
        EXPECT_EQ(VertexHash(*polygon), c.hash);
    }
}

// Tiles that make one part only through another's box (a wide tile grouped with
// the first teeth of a long row it spans, as fuzzed outlines came) once had the
// part re-united with each group of teeth it met: work growing with the square of
// the teeth. A part's union now takes each tile's points once per level of the
// merge; the merged outline is as it was.
TEST_F(ColliderTiling2DTest, TiledOutlineMergeWorkStaysBoundedPerLevel)
{
    struct Case
    {
        const char* what;
        int teeth;
        bool joined; // teeth touching their neighbours, or apart
        bool merges;
        uint64_t hash;
    };
    const Case cases[] = {
        {"a wide tile beside a row of teeth apart", 1024, false, true, 0x7c2b7c36a42d7581ull},
        {"past the most points", 2048, false, false, 0x14650fb0739d0383ull},
        {"a wide tile beside a row of joined teeth", 1024, true, true, 0xe361a3ddd89f8a53ull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The wide tile lies lowest, so it comes first and joins the first group of teeth.
        dynamic_array<dynamic_array<Vector2f>> tiles(kMemTempAlloc);
        dynamic_array<Vector2f> wideTile(kMemTempAlloc);
        for (const Vector2f& p : {Vector2f(float(c.teeth) + 1.0f, -10.0f), Vector2f(float(c.teeth) + 2.0f, 0.0f), Vector2f(float(c.teeth) + 1.0f, 0.0f)})
            wideTile.push_back(p);
        tiles.push_back(wideTile);
        size_t points = wideTile.size();
        for (int i = 0; i < c.teeth; ++i)
        {
            const float x = float(i), w = c.joined ? 1.0f : 0.8f;
            dynamic_array<Vector2f> tooth(kMemTempAlloc);
            for (const Vector2f& p : {Vector2f(x, 0.0f), Vector2f(x + w, -0.1f), Vector2f(x + w, 0.0f)})
                tooth.push_back(p);
            tiles.push_back(tooth);
            points += tooth.size();
        }
        dynamic_array<dynamic_array<Vector2f>> merged(kMemTempAlloc);
        std::vector<size_t> partStarts;
        size_t swept = 0;
        const bool merges = MergeTiledOutline2D(tiles, {}, merged, partStarts, &swept);
        uint64_t hash = 1469598103934665603ull;
        for (size_t start : partStarts)
            hash = (hash ^ start) * 1099511628211ull;
        for (const auto& path : merged)
            for (const Vector2f& p : path)
                for (float v : {p.x + 0.0f, p.y + 0.0f})
                {
                    uint32_t bits;
                    std::memcpy(&bits, &v, sizeof bits);
                    hash = (hash ^ bits) * 1099511628211ull;
                }
        int levels = 0;
        while ((size_t(16) << levels) < tiles.size())
            ++levels;
        EXPECT_EQ(merges, c.merges);
        EXPECT_EQ(hash, c.hash);
        // The groups' unions, then each level's: grown, a tile has at most twice its points.
        EXPECT_LE(swept, points * size_t(1 + 2 * levels));
    }
}

// A tiled outline with a hole keeps the hole in every tile: the tiles' paths are
// one union by the non-zero rule, so a hole running against its outline stays
// open and one running with it is filled. (A hole's path once fell into another
// group of tiles than its outline and was merged as a filled region of its own.)
TEST_F(ColliderTiling2DTest, TiledOutlinesKeepTheHolesOfEveryTile)
{
    m_Sprite->SetBorder(Vector4f(0, 0, 0, 0));
    const std::vector<Vector2f> outer = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    const std::vector<Vector2f> against = {{-0.2f, -0.2f}, {-0.2f, 0.2f}, {0.2f, 0.2f}, {0.2f, -0.2f}};
    const std::vector<Vector2f> with = {{-0.2f, -0.2f}, {0.2f, -0.2f}, {0.2f, 0.2f}, {-0.2f, 0.2f}};
    const struct
    {
        const char* what;
        const std::vector<Vector2f>& hole;
        bool holeFirst;
        Vector2f size;
        float area;
        Vector2f lastHole; // the middle of the last tile's hole
    } cases[] = {
        {"a field of 10 x 10", against, false, {10, 10}, 84.0f, {4.5f, 4.5f}},
        {"a row of 40", against, false, {40, 1}, 33.6f, {19.5f, 0}},
        {"the hole's path first", against, true, {12, 7}, 70.56f, {5.5f, 3}},
        {"holes running with their outlines", with, false, {10, 10}, 100.0f, {4.5f, 4.5f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SpriteRenderer* renderer = Renderer(kSpriteDrawModeTiled);
        Rigidbody2D* body = static_cast<Rigidbody2D*>(AddComponentByName(renderer->GetGameObject(), "Rigidbody2D", nullptr));
        body->SetUseAutoMass(true);
        PolygonCollider2D* polygon = Add<PolygonCollider2D>(*renderer, "PolygonCollider2D");
        Polygon2D::TPaths paths(kMemTempAlloc);
        for (const std::vector<Vector2f>* points : {c.holeFirst ? &c.hole : &outer, c.holeFirst ? &outer : &c.hole})
        {
            Polygon2D::TPath path(kMemTempAlloc);
            for (const Vector2f& p : *points)
                path.push_back(p);
            paths.push_back(path);
        }
        polygon->SetPaths(paths);
        polygon->m_AutoTiling = true;
        renderer->SetSize(c.size);
        ASSERT_FALSE(polygon->GetFixtures().empty());
        EXPECT_NEAR(body->GetBody()->GetMass(), c.area, 1e-2f);
        bool covered = false;
        for (const b2Fixture* f : polygon->GetFixtures())
            covered = covered || f->TestPoint(b2Vec2(c.lastHole.x, c.lastHole.y));
        EXPECT_EQ(covered, c.hole == with);
    }
}

// A polygon collider added beside a sprite renderer takes the sprite's physics
// outline as it is, every path of it, and builds its shapes from it.
TEST_F(ColliderTiling2DTest, APolygonColliderTakesItsOutlineFromItsSprite)
{
    struct Case { const char* what; std::vector<std::vector<Vector2f>> shape; Vector2f inside, outside; };
    const Case cases[] = {
        {"a triangle", {{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.0f, 0.5f}}}, Vector2f(0, 0), Vector2f(-0.4f, 0.4f)},
        {"two squares apart",
            {{{-2, 0}, {-1, 0}, {-1, 1}, {-2, 1}}, {{1, 0}, {2, 0}, {2, 1}, {1, 1}}},
            Vector2f(1.5f, 0.5f), Vector2f(0, 0.5f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Sprite::Paths& shape = m_Sprite->GetPhysicsShape();
        shape.clear();
        for (const std::vector<Vector2f>& points : c.shape)
        {
            Sprite::Path path(kMemTempAlloc);
            for (const Vector2f& p : points)
                path.push_back(p);
            shape.push_back(path);
        }
        SpriteRenderer* renderer = Renderer(kSpriteDrawModeSimple);
        PolygonCollider2D* polygon = Add<PolygonCollider2D>(*renderer, "PolygonCollider2D");
        const Polygon2D& outline = polygon->GetPoints();
        ASSERT_EQ(outline.GetPathCount(), int(c.shape.size()));
        for (size_t i = 0; i < c.shape.size(); ++i)
        {
            ASSERT_EQ(outline.GetPath(int(i)).size(), c.shape[i].size());
            for (size_t j = 0; j < c.shape[i].size(); ++j)
                EXPECT_EQ(outline.GetPath(int(i))[j], c.shape[i][j]);
        }
        EXPECT_EQ(polygon->GetErrorState(), 0);
        bool inside = false, outside = false;
        for (const b2Fixture* f : polygon->GetFixtures())
        {
            inside = inside || f->TestPoint(b2Vec2(c.inside.x, c.inside.y));
            outside = outside || f->TestPoint(b2Vec2(c.outside.x, c.outside.y));
        }
        EXPECT_TRUE(inside);
        EXPECT_FALSE(outside);
    }
    m_Sprite->GetPhysicsShape().clear();
}
} // namespace
