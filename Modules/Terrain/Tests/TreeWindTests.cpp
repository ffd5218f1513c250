// Tree wind: the per-frame update the player loop runs feeds registered tree
// winds the scene's wind zones, and each wind's fifteen-vector shader table
// follows its blends and oscillators.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Modules/Terrain/Public/SpeedTreeWind.h"
#include "Modules/Wind/WindZone.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Curve k is the line a + b e over the strength e, so a sample has a closed form.
struct Line
{
    float a, b;
    float At(float e) const { return a + b * e; }
};

Line Fill(TreeWindCurve& curve, int k)
{
    const Line line{0.25f * static_cast<float>(k + 1), 0.5f - 0.125f * static_cast<float>(k % 5)};
    for (int i = 0; i < kTreeWindCurvePoints; ++i)
        curve[i] = line.a + line.b * static_cast<float>(i) / 9.0f;
    return line;
}

struct Closed
{
    TreeWindParameters p;
    float rates[kTreeWindOscillators];
    Line global, A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R;

    Closed()
    {
        p.strengthResponse = 2.0f;
        p.directionResponse = 1.0f;
        p.anchorOffset = 0.0f;
        p.anchorDistance = 1.5f;
        p.sizeScale = 2.0f;
        p.anchorOffsetVector = Vector3f(0, 1, 0);
        p.scaleAdherenceY = true;
        for (int m = 0; m < kTreeWindOscillators; ++m)
        {
            rates[m] = 0.5f + static_cast<float>(m);
            for (float& point : p.oscillatorRates[m])
                point = rates[m]; // a steady rate: phase = rate x elapsed time
        }
        p.globalDivisor = 4.0f;
        p.globalValue = 0.75f;
        int k = 0;
        global = Fill(p.globalCurve, k++);
        A = Fill(p.branchA, k++), B = Fill(p.branchB, k++), C = Fill(p.branchC, k++), D = Fill(p.branchD, k++);
        E = Fill(p.branchE, k++), F = Fill(p.branchF, k++), G = Fill(p.branchG, k++);
        H = Fill(p.leaf1H, k++), I = Fill(p.leaf1I, k++), J = Fill(p.leaf1J, k++), K = Fill(p.leaf1K, k++), L = Fill(p.leaf1L, k++);
        M = Fill(p.leaf2M, k++), N = Fill(p.leaf2N, k++), O = Fill(p.leaf2O, k++), P = Fill(p.leaf2P, k++), Q = Fill(p.leaf2Q, k++);
        R = Fill(p.frondR, k++);
        p.branchValue1 = 0.3f, p.branchValue2 = 0.6f;
        p.branchPair1[0] = 1.5f, p.branchPair1[1] = 2.5f, p.branchPair2[0] = 3.5f, p.branchPair2[1] = 4.5f;
        p.leaf1TwitchSharpness = 0.2f, p.leaf1Ripple = 0.125f;
        p.leaf2TwitchSharpness = 0.4f, p.leaf2Ripple = 0.375f;
        p.frondPair[0] = 5.5f, p.frondPair[1] = 6.5f;
    }

    // The table of a wind blowing along +x at `strength`, blended in from rest
    // from time 0, `t` seconds later.
    void Table(float strength, float t, Vector4f out[kTreeWindTableSize]) const
    {
        const float q = std::fmin(t / (p.strengthResponse * (0.5f + 0.5f * strength)), 1.0f);
        const float e = strength * q * q * (3.0f - 2.0f * q);
        auto phase = [&](int m) { return rates[m] * t; };
        const float anchor = std::sqrt(10.0f); // (0, 1, 0) + (1, 0, 0) x 2 x 1.5
        out[0] = Vector4f(1, 0, 0, e);
        out[1] = Vector4f(phase(0), global.At(e), 0.25f, 0.75f);
        out[2] = Vector4f(phase(1), B.At(e), phase(2), E.At(e));
        out[3] = Vector4f(1.5f, 2.5f, 3.5f, 4.5f);
        out[4] = Vector4f(D.At(e), G.At(e), 0, 0);
        out[5] = Vector4f(3.0f / anchor, 1.0f / anchor, 0, anchor);
        out[6] = Vector4f(A.At(e), C.At(e) * 2.0f, F.At(e), 0);
        out[7] = Vector4f(0.3f, 0.6f, 0, 0);
        out[8] = Vector4f(phase(3), H.At(e), 0.125f, 0);
        out[9] = Vector4f(phase(4), I.At(e), J.At(e), K.At(e));
        out[10] = Vector4f(L.At(e), 10.0f * 0.2f / rates[5], phase(5), 0);
        out[11] = Vector4f(phase(6), M.At(e), 0.375f, 0);
        out[12] = Vector4f(phase(7), N.At(e), O.At(e), P.At(e));
        out[13] = Vector4f(Q.At(e), 10.0f * 0.4f / rates[8], phase(8), 0);
        out[14] = Vector4f(phase(9), R.At(e), 5.5f, 6.5f);
    }
};

void ExpectTable(const Vector4f* got, const Vector4f* want, float t)
{
    for (int i = 0; i < kTreeWindTableSize; ++i)
    {
        const float* g = &got[i].x;
        const float* w = &want[i].x;
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(g[c], w[c], 2e-4f * (1.0f + std::fabs(w[c]))) << "t " << t << " vector " << i << " lane " << c;
    }
}

// The player loop with only its wind system in it; frames timed by the test.
class TreeWindLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        SetPlayerLoopClassLookup(nullptr);
        m_Saved = GetPlayerLoopSystemTable();
        const int wind = FindPlayerLoopSystemIndex("PreUpdate/WindUpdate");
        ASSERT_EQ(m_Saved.updateFunctions[wind], &SpeedTreeWindManager::WindUpdate);
        for (PlayerLoopUpdateFunction& f : GetPlayerLoopSystemTable().updateFunctions)
            f = nullptr;
        GetPlayerLoopSystemTable().updateFunctions[wind] = m_Saved.updateFunctions[wind];
        ReleaseLoops();
        GetTimeManager().ResetTime();
        ASSERT_NE(SpeedTreeWindManager::Get(), nullptr);
    }
    void TearDown() override
    {
        for (TreeWind* w : m_Winds)
            SpeedTreeWindManager::Get()->RemoveTreeWind(w);
        for (GameObject* go : m_Objects)
            DestroyObjectHighLevel(go);
        ReleaseLoops();
        GetPlayerLoopSystemTable() = m_Saved;
    }
    WindZone& DirectionalZone(float strength)
    {
        const char* components[] = {"Transform", "WindZone"};
        GameObject& go = CreateGameObject("Wind", components, 2);
        m_Objects.push_back(&go);
        go.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f::yAxis, 1.5707964f)); // forward = +x
        WindZone& zone = *go.QueryComponent<WindZone>();
        zone.m_Mode = 0;
        zone.m_WindMain = strength;
        return zone;
    }
    void Register(TreeWind& w)
    {
        SpeedTreeWindManager::Get()->AddTreeWind(&w);
        m_Winds.push_back(&w);
    }
    static float Frame(double seconds)
    {
        GetTimeManager().NextFrame(seconds);
        PlayerLoop();
        return static_cast<float>(GetTimeManager().GetCurTime());
    }

    PlayerLoopSystemTable m_Saved;
    std::vector<GameObject*> m_Objects;
    std::vector<TreeWind*> m_Winds;
};

// A wind zone's wind, fed to a tree wind every frame by the loop's wind system,
// gives the table of the closed form at each of these times.
TEST_F(TreeWindLoopTest, AZonesWindGivesTheClosedFormTableAtFixedTimes)
{
    DirectionalZone(0.5f);
    const Closed closed;
    TreeWind wind;
    wind.params = closed.p;
    Register(wind);
    // A clean wind only follows the clock: its blends start at this frame's time.
    const float start = Frame(0.1);
    EXPECT_EQ(wind.GetLastTime(), start);
    const float checks[] = {0.25f, 0.5f, 1.0f, 1.25f, 2.0f, 3.0f};
    size_t next = 0;
    float t = start;
    Vector4f previous = Vector4f();
    for (int frame = 0; frame < 60 && next < sizeof(checks) / sizeof(checks[0]); ++frame)
    {
        SpeedTreeWindManager::Get()->MarkDirty(&wind);
        t = Frame(0.05);
        // The table changes every frame: the oscillators run.
        EXPECT_NE(wind.GetTable()[TreeWind::kWindGlobal].x, previous.x) << t;
        previous = wind.GetTable()[TreeWind::kWindGlobal];
        if (std::fabs((t - start) - checks[next]) < 1e-3f)
        {
            Vector4f want[kTreeWindTableSize];
            closed.Table(0.5f, t - start, want);
            ExpectTable(wind.GetTable(), want, checks[next]);
            ++next;
        }
    }
    EXPECT_EQ(next, sizeof(checks) / sizeof(checks[0]));
}

// Without a dirty flag a wind keeps its table and only takes the time.
TEST_F(TreeWindLoopTest, ACleanWindTakesTheTimeAndNothingElse)
{
    DirectionalZone(0.5f);
    TreeWind wind;
    wind.params = Closed().p;
    Register(wind);
    Frame(0.1);
    SpeedTreeWindManager::Get()->MarkDirty(&wind);
    Frame(0.1);
    const Vector4f before = wind.GetTable()[TreeWind::kWindGlobal];
    const float t = Frame(0.1);
    EXPECT_EQ(wind.GetLastTime(), t);
    EXPECT_EQ(wind.GetTable()[TreeWind::kWindGlobal].x, before.x);
}

// A local wind adds the spherical zones that reach its box to the global wind.
TEST_F(TreeWindLoopTest, LocalWindsAddTheSphericalZonesAtTheirBox)
{
    DirectionalZone(0.5f);
    const char* components[] = {"Transform", "WindZone"};
    GameObject& go = CreateGameObject("Sphere", components, 2);
    m_Objects.push_back(&go);
    go.QueryTransform()->SetPosition(Vector3f(0, 0, -5));
    WindZone& sphere = *go.QueryComponent<WindZone>();
    sphere.m_Mode = 1;
    sphere.m_Radius = 10.0f;
    sphere.m_WindMain = 1.0f;
    SpeedTreeWindManager& manager = *SpeedTreeWindManager::Get();
    struct Case
    {
        Vector3f centre;
        Vector3f direction;
        float strength;
    };
    const Case cases[] = {{Vector3f::zero, Normalize(Vector3f(0.5f, 0, 1)), Magnitude(Vector3f(0.5f, 0, 1))},
        {Vector3f(0, 0, 50), Vector3f(1, 0, 0), 0.5f}};
    for (const Case& c : cases)
    {
        SpeedTreeWindManager::LocalWind* local = manager.AddLocalWind(AABB(c.centre, Vector3f::zero));
        manager.MarkDirty(&local->wind);
        Frame(0.1);
        EXPECT_NEAR(local->wind.GetTargetDirection().x, c.direction.x, 1e-5f);
        EXPECT_NEAR(local->wind.GetTargetDirection().z, c.direction.z, 1e-5f);
        EXPECT_NEAR(local->wind.GetTargetStrength(), c.strength, 1e-5f);
        manager.RemoveLocalWind(local);
    }
}

// With no wind service the winds get their last target direction and strength 0;
// the global wind is recomputed only when the update time has moved on.
TEST_F(TreeWindLoopTest, NoServiceMeansNoWindAndTheGlobalWindIsCachedPerUpdateTime)
{
    SpeedTreeWindManager& manager = *SpeedTreeWindManager::Get();
    WindZone& zone = DirectionalZone(0.5f);
    TreeWind wind;
    Register(wind);
    manager.MarkDirty(&wind);
    manager.Update(1.0f);
    EXPECT_NEAR(wind.GetTargetDirection().x, 1.0f, 1e-6f);
    EXPECT_EQ(wind.GetTargetStrength(), 0.5f);

    EXPECT_NEAR(manager.GetGlobalWind().x, 0.5f, 1e-6f); // now made at the last update's time, 1
    zone.SetEnabled(false);
    EXPECT_NEAR(manager.GetGlobalWind().x, 0.5f, 1e-6f);
    manager.Update(1.0f);
    EXPECT_NEAR(manager.GetGlobalWind().x, 0.5f, 1e-6f);
    // The update at 2 still starts from the wind made at 1; after it the time has moved on.
    manager.MarkDirty(&wind);
    manager.Update(2.0f);
    EXPECT_EQ(wind.GetTargetStrength(), 0.5f);
    EXPECT_EQ(manager.GetGlobalWind(), Vector3f::zero);

    WindManagerStatic().Destroy();
    zone.SetEnabled(true);
    manager.MarkDirty(&wind);
    manager.Update(3.0f);
    manager.MarkDirty(&wind);
    manager.Update(4.0f);
    WindManagerStatic().Initialize();
    EXPECT_EQ(manager.GetGlobalWind(), Vector3f::zero);
    EXPECT_NEAR(wind.GetTargetDirection().x, 1.0f, 1e-6f);
    EXPECT_EQ(wind.GetTargetStrength(), 0.0f);
}

TEST(TreeWind, BlendsRestartOnlyForANewTarget)
{
    TreeWind wind;
    wind.params.strengthResponse = 2.0f;
    wind.params.directionResponse = 2.0f;
    wind.SetTime(0.0);
    wind.SetWind(Vector4f(1, 0, 0, 1.0f));
    wind.Advance(1.0);
    const float halfway = wind.GetStrength();
    EXPECT_GT(halfway, 0.0f);
    EXPECT_LT(halfway, 1.0f);
    // The same wind again keeps both blends running from time 0.
    wind.SetWind(Vector4f(1, 0, 0, 1.0f));
    wind.Advance(2.0);
    EXPECT_EQ(wind.GetStrength(), 1.0f); // 2 x (0.5 + 0.5) seconds after 0
    EXPECT_EQ(wind.GetDirection(), Vector3f(1, 0, 0));

    // The opposite direction: the blend passes through zero at its middle.
    wind.SetWind(Vector4f(-1, 0, 0, 1.0f)); // e = 1: 2 seconds from time 2
    struct Case
    {
        double t;
        float x;
    };
    const Case cases[] = {{2.5, 1.0f}, {3.0, 0.0f}, {3.5, -1.0f}, {4.0, -1.0f}};
    for (const Case& c : cases)
    {
        wind.Advance(c.t);
        EXPECT_EQ(wind.GetDirection().x, c.x) << c.t;
    }
}

TEST(TreeWind, FullStrengthSamplesTheLastCurvePoint)
{
    TreeWind wind;
    for (int i = 0; i < kTreeWindCurvePoints; ++i)
        wind.params.globalCurve[i] = static_cast<float>(i * i);
    wind.params.strengthResponse = 1.0f;
    struct Case
    {
        float strength;
        float sample;
    };
    // 9e = 4.5 lies between points 4 and 5; strength over 1 is clamped.
    const Case cases[] = {{1.0f, 81.0f}, {0.5f, 20.5f}, {3.0f, 81.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        TreeWind w = wind;
        w.SetTime(0.0);
        w.SetWind(Vector4f(0, 0, 1, c.strength));
        w.Advance(100.0);
        EXPECT_FLOAT_EQ(w.GetTable()[TreeWind::kWindGlobal].y, c.sample) << c.strength;
    }
}

TEST(TreeWind, GustsStayInsideTheirBounds)
{
    ResetWindRandom();
    struct Case
    {
        float strength;
        float gustLow, gustHigh;
    };
    const Case cases[] = {{0.0f, 0.5f, 1.0f}, {0.7f, 0.5f, 1.0f}, {0.2f, 2.0f, 3.0f}};
    for (const Case& c : cases)
    {
        TreeWind wind;
        wind.params.strengthResponse = 0.5f;
        wind.params.gustFrequency = 4000.0f; // a gust may start at every step
        wind.params.gustStrength[0] = c.gustLow;
        wind.params.gustStrength[1] = c.gustHigh;
        wind.params.gustHold[0] = 0.1f;
        wind.params.gustHold[1] = 0.3f;
        wind.SetTime(0.0);
        wind.SetWind(Vector4f(1, 0, 0, c.strength));
        wind.Advance(1.0); // the strength has settled: gust targets are capped by it
        wind.EnableGusting(true);
        float highest = 0.0f;
        for (int step = 1; step < 2000; ++step)
        {
            wind.Advance(1.0 + step * 0.01);
            const float g = wind.GetGustStrength();
            EXPECT_GE(g, 0.0f);
            EXPECT_LE(g, 1.0f - wind.GetStrength() + 1e-5f) << c.strength << " step " << step;
            highest = std::fmax(highest, g);
        }
        EXPECT_GT(highest, 0.1f) << c.strength; // gusts did blow
    }
}

TEST(TreeWind, TheSharedGeneratorStartsFromItsFixedSeed)
{
    ResetWindRandom();
    // xorshift128 from (0, 1, 0x6C078966, 0x714ACB3F): the first word is
    // 0x714ACB3F ^ (0x714ACB3F >> 19) ^ 0, its low 23 bits scaled to [0, 1).
    const uint32_t w = 0x714ACB3Fu ^ (0x714ACB3Fu >> 19);
    EXPECT_EQ(WindRandomDraw(), static_cast<float>(w & 0x7FFFFFu) * 1.1920930e-7f);
    for (int i = 0; i < 1000; ++i)
    {
        const float r = WindRandomDraw();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
}

TEST(TreeWind, TheSheetsHoldZeroWindAndDifferInContent)
{
    gameobject_test::EnsureEngine();
    const SpeedTreeWindManager* manager = SpeedTreeWindManager::Get();
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(manager->GetFullSheetHash(), manager->GetLiteSheetHash());
    ShaderPropertySheet sheet(kMemTempAlloc);
    BuildWindPropertySheet(sheet, false);
    sheet.ComputeHash();
    EXPECT_EQ(sheet.GetContentHash(), manager->GetFullSheetHash());
    EXPECT_EQ(GetTreeWindTableName(TreeWind::kWindFrondRipple).index, FastPropertyName::PropertyToID("_ST_WindFrondRipple"));
}
}
