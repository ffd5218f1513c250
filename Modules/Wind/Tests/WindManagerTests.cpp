// The wind service with wind zones in a scene: what each kind of source adds
// to the sums, and how zones join and leave the list.
#include <gtest/gtest.h>

#include <cmath>

#include "Modules/Wind/WindZone.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// All tests share one manager and its list, so a zone left over from one test would add to the
// sums of the next. The fixture therefore records each object it makes and destroys it at the end.
class WindManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        ASSERT_NE(WindManager::Get(), nullptr);
    }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectHighLevel(go);
    }
    // Main wind 2 and turbulence 0.5 differ, so swapped terms show up. With no pulse the pulse
    // factor is exactly 1, which keeps expected forces free of time. The fields can be set after
    // the zone has joined the list because each query reads them afresh.
    WindZone& Zone(int mode, const Vector3f& at, float radius = 10.0f, float pulse = 0.0f)
    {
        const char* components[] = {"Transform", "WindZone"};
        GameObject& go = CreateGameObject("Wind", components, 2);
        m_Objects.push_back(&go);
        go.QueryTransform()->SetPosition(at);
        WindZone& zone = *go.QueryComponent<WindZone>();
        zone.m_Mode = mode;
        zone.m_Radius = radius;
        zone.m_WindMain = 2.0f;
        zone.m_WindTurbulence = 0.5f;
        zone.m_WindPulseMagnitude = pulse;
        zone.m_WindPulseFrequency = 1.0f;
        return zone;
    }
    // Plain pointers that TearDown destroys: a test that destroys one itself must also remove it
    // here.
    std::vector<GameObject*> m_Objects;
};

void ExpectNear(const Vector4f& a, const Vector4f& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
    EXPECT_NEAR(a.w, b.w, 1e-5f) << what;
}

TEST_F(WindManagerTest, AnEmptyListSumsToZeroForEveryKind)
{
    IWind* wind = GetWindInterface();
    ASSERT_EQ(wind, WindManager::Get());
    const AABB box(Vector3f(3, 4, 5), Vector3f(1, 1, 1));
    ExpectNear(wind->ComputeWindForce(box), Vector4f(), "force");
    // Kind 2 matches no source at all and has to give zero like the others.
    for (int kind : {0, 1, 2})
        EXPECT_EQ(wind->ComputeWindVector(box, kind), Vector3f::zero) << kind;
    // In an empty circular list the head points at itself.
    EXPECT_EQ(wind->GetWindSources().next, &wind->GetWindSources());
}

// A spherical zone at the origin of radius 10 and a directional zone turned to +x.
TEST_F(WindManagerTest, EachSourceKindAddsItsShareAtTheBox)
{
    struct Case
    {
        const char* what;
        int mode;
        AABB box;
        Vector4f force;  // at time 0 without pulse
        Vector3f vector; // of the zone's own kind
    };
    // The force fades with distance and the vector does not: at distance 5 the force is 2 * 0.75 =
    // 1.5 with turbulence 0.5 * 0.75 = 0.375, but the vector keeps the full 2. In the second case
    // the box spans y from -5 to 1 and holds the zone, so the distance is 0; its reference point
    // is at -2 + 6 * 0.25 = -0.5, hence straight down. At the edge the reach is exactly 0, which
    // counts as outside.
    const Case cases[] = {
        // d^2 = 25: a = 0.75, blowing from the zone to the box's reference point.
        {"sphere reaches", 1, AABB(Vector3f(0, 0, 5), Vector3f::zero), Vector4f(0, 0, 1.5f, 0.375f), Vector3f(0, 0, 2)},
        // The reference point is a quarter of the box's height above its centre.
        {"sphere inside box", 1, AABB(Vector3f(0, -2, 0), Vector3f(3, 3, 3)), Vector4f(0, -2, 0, 0.5f), Vector3f(0, -2, 0)},
        {"sphere too far", 1, AABB(Vector3f(0, 0, 11), Vector3f::zero), Vector4f(), Vector3f::zero},
        {"sphere at its edge", 1, AABB(Vector3f(10, 0, 0), Vector3f::zero), Vector4f(), Vector3f::zero},
        {"directional anywhere", 0, AABB(Vector3f(500, 9, -300), Vector3f::zero), Vector4f(2, 0, 0, 0.5f), Vector3f(2, 0, 0)},
    };
    for (const Case& c : cases)
    {
        WindZone& zone = Zone(c.mode, Vector3f::zero);
        // A quarter turn about y takes the forward axis from +z to +x. It must not matter to the
        // spherical cases.
        zone.GetWindTransform()->SetRotation(AxisAngleToQuaternion(Vector3f::yAxis, 1.5707964f));
        ExpectNear(zone.ComputeForce(c.box, 0.0f), c.force, c.what);
        const Vector3f v = GetWindInterface()->ComputeWindVector(c.box, c.mode);
        EXPECT_NEAR(v.x, c.vector.x, 1e-5f) << c.what;
        EXPECT_NEAR(v.y, c.vector.y, 1e-5f) << c.what;
        EXPECT_NEAR(v.z, c.vector.z, 1e-5f) << c.what;
        // The other kind's sum does not see it.
        EXPECT_EQ(GetWindInterface()->ComputeWindVector(c.box, 1 - c.mode), Vector3f::zero) << c.what;
        // Each case needs the list to itself, so its zone goes before the next one is made; the
        // pop keeps TearDown from destroying it twice.
        DestroyObjectHighLevel(m_Objects.back());
        m_Objects.pop_back();
    }
}

// The pulse: 1 + m (cos p + cos 0.375p + cos 0.05p) 0.333 with p = t pi f + 0.1 (x + z).
TEST_F(WindManagerTest, ThePulseFollowsTimeAndTheBoxPosition)
{
    // The zone is not turned, so it blows along +z and the main wind appears in f.z.
    WindZone& zone = Zone(0, Vector3f::zero, 10.0f, 0.5f);
    struct Case
    {
        float t;
        Vector3f centre;
    };
    // At time 0 in the origin all three cosines are 1, so the pulse is 1 + 0.5 * 3 * 0.333 =
    // 1.4995. The third case has p = 0.5 pi + 1; its y of 3 must have no effect.
    const Case cases[] = {{0.0f, Vector3f::zero}, {1.0f, Vector3f::zero}, {0.5f, Vector3f(10, 3, 0)}, {2.25f, Vector3f(-4, 0, 7)}};
    for (const Case& c : cases)
    {
        const double p = c.t * 3.14159265358979 + 0.1 * (c.centre.x + c.centre.z);
        const double pulse = 1.0 + 0.5 * (std::cos(p) + std::cos(0.375 * p) + std::cos(0.05 * p)) * 0.333;
        const Vector4f f = zone.ComputeForce(AABB(c.centre, Vector3f(1, 1, 1)), c.t);
        EXPECT_NEAR(f.z, 2.0 * pulse, 1e-5) << c.t;
        EXPECT_NEAR(f.w, 0.5 * pulse, 1e-5) << c.t;
    }
    zone.m_WindPulseMagnitude = 0.0f;
    // Without a magnitude the factor is exactly 1 at any time, so exact equality holds.
    EXPECT_EQ(zone.ComputeForce(AABB(), 0.7f).w, 0.5f);
}

TEST_F(WindManagerTest, TheForceSumsEveryZoneInTheList)
{
    Zone(0, Vector3f(0, 50, 0));
    Zone(1, Vector3f(0, 0, -5));
    Zone(1, Vector3f(0, 0, 100)); // out of reach
    // This query takes its time from the time manager; the sum is still fixed because no zone here
    // has a pulse. The directional zone's height of 50 plays no part either.
    const Vector4f f = GetWindInterface()->ComputeWindForce(AABB(Vector3f::zero, Vector3f::zero));
    ExpectNear(f, Vector4f(0, 0, 2.0f + 1.5f, 0.5f + 0.375f), "sum");
}

TEST_F(WindManagerTest, ZonesLeaveTheListWhenDisabledAndTheSourceOfAnObjectIsItsZone)
{
    WindZone& zone = Zone(0, Vector3f::zero);
    EXPECT_TRUE(zone.IsInWindList());
    EXPECT_EQ(GetWindInterface()->GetWindSourceOf(zone.GetGameObject()), static_cast<WindSource*>(&zone));
    zone.SetEnabled(false);
    EXPECT_FALSE(zone.IsInWindList());
    EXPECT_EQ(GetWindInterface()->ComputeWindVector(AABB(), 0), Vector3f::zero);
    zone.SetEnabled(true);
    EXPECT_EQ(GetWindInterface()->ComputeWindVector(AABB(), 0), Vector3f(0, 0, 2));

    const char* components[] = {"Transform"};
    GameObject& plain = CreateGameObject("Plain", components, 1);
    m_Objects.push_back(&plain);
    EXPECT_EQ(GetWindInterface()->GetWindSourceOf(plain), nullptr);
}

// Shutdown destroys the manager: nothing may reach it through the accessor after.
TEST_F(WindManagerTest, DestroyingTheManagerClearsTheAccessorAndTheList)
{
    WindZone& zone = Zone(0, Vector3f::zero);
    // The zone is still enabled here, so the destructor has a linked node to let go of.
    WindManagerStatic().Destroy();
    EXPECT_EQ(GetWindInterface(), nullptr);
    EXPECT_FALSE(zone.IsInWindList());
    WindManagerStatic().Initialize();
    ASSERT_NE(GetWindInterface(), nullptr);
    EXPECT_EQ(GetWindInterface(), WindManager::Get());
    // The new manager starts with an empty list: a zone that was enabled all along does not join
    // by itself, only through its join hook, which the toggle below triggers.
    EXPECT_EQ(GetWindInterface()->ComputeWindVector(AABB(), 0), Vector3f::zero);
    zone.SetEnabled(false);
    zone.SetEnabled(true);
    EXPECT_EQ(GetWindInterface()->ComputeWindVector(AABB(), 0), Vector3f(0, 0, 2));
}
}
