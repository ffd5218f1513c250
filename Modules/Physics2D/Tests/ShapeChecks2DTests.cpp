// Shapes the 2D physics library would assert on (and so end the process) are
// left out with a warning before they reach it: a small box far from its body
// (the library's mass step loses its inertia), a box of 400 x 10^17, points or
// circles beyond the coordinates it takes, whether set by script or read from a
// stored collider. Shapes near the limits on the good side are still made.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/CircleCollider2D.h"
#include "Modules/Physics2D/Public/ConvexShape2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PolygonCollider2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
class ShapeChecks2DTest : public ::testing::Test
{
protected:
    void SetUp() override { gameobject_test::EnsureEngine(); }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
    }
    // A dynamic body at the origin with one collider of the class named.
    template<class T>
    T* OnBody(const char* collider)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Body", components, 1);
        m_Objects.push_back(&go);
        EXPECT_NE(AddComponentByName(go, "Rigidbody2D", nullptr), nullptr);
        return static_cast<T*>(AddComponentByName(go, collider, nullptr));
    }
    static void Step()
    {
        PhysicsManager2D* m = GetPhysicsManager2D();
        m->GetPhysicsScene(m->GetDefaultPhysicsScene())->GetWorld()->Step(0.02f, 8, 3);
    }
    std::vector<GameObject*> m_Objects;
};

TEST_F(ShapeChecks2DTest, BoxesTheLibraryCannotTakeAreLeftOutWithAWarning)
{
    const struct
    {
        Vector2f size, offset;
        bool made;
    } cases[] = {
        {Vector2f(1, 1), Vector2f(5000, 0), false},     // the mass step would lose its inertia
        {Vector2f(400, 1e17f), Vector2f(0, 0), false},   // beyond the library's coordinates
        {Vector2f(1e17f, 1e17f), Vector2f(1e9f, 0), false},
        {Vector2f(10, 10), Vector2f(0, 2e7f), false},    // beyond them by its offset
        {Vector2f(1, 1), Vector2f(300, 0), true},       // far, but the inertia survives
        {Vector2f(2000, 2000), Vector2f(5000, 5000), true},
        {Vector2f(1e6f, 1e6f), Vector2f(0, 0), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.size.x) + " x " + std::to_string(c.size.y) + " at " + std::to_string(c.offset.x));
        TestLogCapture log;
        BoxCollider2D* box = OnBody<BoxCollider2D>("BoxCollider2D");
        box->SetSize(c.size);
        box->SetOffset(c.offset);
        EXPECT_EQ(c.made ? 1u : 0u, box->GetFixtures().size());
        EXPECT_EQ(!c.made, log.Contains("leaves out a shape the 2D physics cannot take"));
        Step();
        const b2Body* body = box->GetFixtures().empty() ? nullptr : box->GetFixtures()[0]->GetBody();
        if (body != nullptr)
        {
            EXPECT_TRUE(std::isfinite(body->GetInertia()) && body->GetInertia() > 0.0f);
            EXPECT_TRUE(std::isfinite(body->GetPosition().x));
        }
    }
}

TEST_F(ShapeChecks2DTest, CirclesAndPolygonsAreCheckedTheSameWay)
{
    const struct
    {
        float radius;
        Vector2f offset;
        bool made;
    } circles[] = {{1.0f, Vector2f(1e6f, 0), false}, {0.01f, Vector2f(100, 0), false}, {1.0f, Vector2f(500, 0), true}};
    for (const auto& c : circles)
    {
        TestLogCapture log;
        CircleCollider2D* circle = OnBody<CircleCollider2D>("CircleCollider2D");
        circle->SetRadius(c.radius);
        circle->SetOffset(c.offset);
        EXPECT_EQ(c.made ? 1u : 0u, circle->GetFixtures().size()) << c.radius << " at " << c.offset.x;
        EXPECT_EQ(!c.made, log.Contains("leaves out a shape")) << c.radius;
        Step();
    }
    // One path far away among good ones: only its pieces are left out.
    PolygonCollider2D* polygon = OnBody<PolygonCollider2D>("PolygonCollider2D");
    Polygon2D::TPaths paths(kMemTempAlloc);
    Polygon2D::TPath near(kMemTempAlloc), far(kMemTempAlloc);
    for (const Vector2f& p : {Vector2f(0, 0), Vector2f(2, 0), Vector2f(2, 2), Vector2f(0, 2)})
        near.push_back(p);
    for (const Vector2f& p : {Vector2f(8000, 0), Vector2f(8000.5f, 0), Vector2f(8000.5f, 0.5f), Vector2f(8000, 0.5f)})
        far.push_back(p);
    paths.push_back(near);
    paths.push_back(far);
    TestLogCapture log;
    polygon->SetPaths(paths);
    EXPECT_EQ(1u, polygon->GetFixtures().size());
    EXPECT_TRUE(log.Contains("leaves out a shape"));
    Step();
}

// What the check itself says, for shapes made directly: a vertex at 10^17, a
// non-finite radius, a circle without radius; and the boundary of the mass rule.
TEST(ShapeFitsBox2D, SaysWhatTheLibraryWouldReject)
{
    const char* why = "";
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f, b2Vec2(400, 0), 0.0f);
    EXPECT_TRUE(ShapeFitsBox2D(box, why)) << why;
    box.SetAsBox(0.5f, 0.5f, b2Vec2(5000, 0), 0.0f);
    EXPECT_FALSE(ShapeFitsBox2D(box, why));
    EXPECT_NE(std::string::npos, std::string(why).find("too far from its body"));
    box.SetAsBox(0.5f, 0.5f);
    box.m_vertices[2].Set(1e17f, 1e17f);
    EXPECT_FALSE(ShapeFitsBox2D(box, why));
    box.SetAsBox(0.5f, 0.5f);
    box.m_radius = INFINITY;
    EXPECT_FALSE(ShapeFitsBox2D(box, why));
    b2CircleShape circle;
    circle.m_radius = 0.0f;
    EXPECT_FALSE(ShapeFitsBox2D(circle, why));
    circle.m_radius = 1.0f;
    circle.m_p.Set(NAN, 0);
    EXPECT_FALSE(ShapeFitsBox2D(circle, why));
    // The mass the library computes for a shape that passes keeps its inertia.
    box.m_radius = b2_polygonRadius;
    for (float distance : {10.0f, 100.0f, 400.0f})
    {
        box.SetAsBox(0.5f, 0.5f, b2Vec2(distance, 0), 0.0f);
        ASSERT_TRUE(ShapeFitsBox2D(box, why)) << distance << " " << why;
        b2MassData mass;
        box.ComputeMass(&mass, 1.0f);
        const float aboutCentre = mass.I - mass.mass * b2Dot(mass.center, mass.center);
        EXPECT_GT(aboutCentre, 0.0f) << distance;
        EXPECT_NEAR(aboutCentre, 1.0f / 6.0f, 0.1f) << distance;
    }
}
}

// Far out, rounding makes the library's own wrap of a thin sliver go round past
// eight points where ours closed, and its assert ended the process: such points
// give no shape, and shapes the library's wrap closes on are still made.
TEST(MakeConvexShape2D, TakesOnlyWhatTheLibrarysHullCloses)
{
    struct Case
    {
        const char* what;
        std::vector<b2Vec2> points;
        bool made;
    };
    const Case cases[] = {
        {"a sliver far out",
            {{-293665.03125f, -66516.4921875f}, {-293665.3125f, -466458.84375f}, {-271023.9375f, -66516.765625f},
                {-271023.90625f, -66516.21875f}},
            false},
        {"a quad there", {{-271023.9f, -66516.2f}, {-293665.0f, -66516.2f}, {-293665.0f, -466458.8f}, {-271023.9f, -466458.8f}}, true},
        {"a unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true},
        {"a hexagon with a point inside", {{2, 0}, {1, 1.7f}, {-1, 1.7f}, {-2, 0}, {-1, -1.7f}, {1, -1.7f}, {0.1f, 0.1f}}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        b2PolygonShape shape;
        EXPECT_EQ(MakeConvexShape2D(c.points.data(), int(c.points.size()), 6.25e-6f, shape), c.made);
    }
}
