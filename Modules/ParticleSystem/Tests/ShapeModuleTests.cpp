// The shape module: every primitive shape places its particles on or in the
// shape and inside the bounds it reports; the arc and line walks; a zero arc in
// the walking modes; the stored form's clamps and damaged data. The texture:
// its texel rules, each shape's texture coordinates, the tint and the clip of new
// particles, and its CPU copy as the system's update takes it. Mesh sources: the
// weighted table of each topology, the sub-mesh selection, the coarse lookup, the
// damaged ranges and meshes the module refuses, and the geometry each update holds;
// emission on vertices, edges and triangles with the mesh's colours.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Modules/ParticleSystem/Modules/ShapeModule.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/ParticleSystem/Tests/QuarterTurn.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinningData.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

namespace
{
constexpr float kEps = 1e-4f;

Vector3f PositionOf(const ParticleSystemParticles& ps, size_t i)
{
    return Vector3f(ps.position[0][i], ps.position[1][i], ps.position[2][i]);
}

Vector3f DirectionOf(const ParticleSystemParticles& ps, size_t i)
{
    return Vector3f(ps.velocity[0][i], ps.velocity[1][i], ps.velocity[2][i]);
}

// Emits n particles from the shape into fresh storage.
void EmitFrom(ShapeModule& shape, ParticleSystemParticles& ps, size_t n, ShapeEmitTimes times = {})
{
    ParticleSystemState state;
    ps.Resize(n);
    for (size_t i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a)
        {
            ps.position[a][i] = 0.0f;
            ps.velocity[a][i] = a == 2 ? 1.0f : 0.0f;
        }
    shape.Emit(state, ps, times, Matrix4x4f::identity, 0, false);
}

// Frames of a quarter second through the player loop's particle steps, the jobs done.
void RunFrames(int frames)
{
    for (int f = 0; f < frames; ++f)
    {
        GetTimeManager().NextFrame(0.25);
        (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
        (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
    }
    SyncAllParticleSystems();
}

float Length(const Vector3f& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
} // namespace

TEST(ShapeModule, PrimitiveShapesPlaceParticlesOnTheShapeAndInItsBounds)
{
    struct Case
    {
        const char* name;
        ShapeType type;
        float thickness;
        bool (*inside)(const Vector3f& p);
    };
    const Case cases[] = {
        {"sphere surface", ShapeType::Sphere, 0.0f, [](const Vector3f& p) { return std::fabs(Length(p) - 2.0f) < kEps * 10; }},
        {"sphere volume", ShapeType::Sphere, 1.0f, [](const Vector3f& p) { return Length(p) <= 2.0f + kEps; }},
        {"hemisphere", ShapeType::Hemisphere, 1.0f, [](const Vector3f& p) { return p.z >= -kEps && Length(p) <= 2.0f + kEps; }},
        {"cone base", ShapeType::Cone, 1.0f,
            [](const Vector3f& p) { return p.z == 0.0f && std::hypot(p.x, p.y) <= 2.0f + kEps; }},
        {"cone rim", ShapeType::Cone, 0.0f,
            [](const Vector3f& p) { return std::fabs(std::hypot(p.x, p.y) - 2.0f) < kEps * 10; }},
        {"cone volume", ShapeType::ConeVolume, 1.0f,
            [](const Vector3f& p) {
                const float ang = 25.0f * 3.14159265f / 180.0f;
                return p.z >= -kEps && p.z <= 3.0f + kEps &&
                    std::hypot(p.x, p.y) <= 2.0f + p.z * std::tan(ang) + kEps * 10;
            }},
        {"circle", ShapeType::Circle, 1.0f, [](const Vector3f& p) { return p.z == 0.0f && std::hypot(p.x, p.y) <= 2.0f + kEps; }},
        {"line", ShapeType::Line, 1.0f, [](const Vector3f& p) { return std::fabs(p.x) <= 2.0f + kEps && p.y == 0.0f && p.z == 0.0f; }},
        {"donut", ShapeType::Donut, 1.0f,
            [](const Vector3f& p) { return std::hypot(std::hypot(p.x, p.y) - 2.0f, p.z) <= 0.5f + kEps; }},
        {"rectangle", ShapeType::Rectangle, 1.0f,
            [](const Vector3f& p) { return std::fabs(p.x) <= 0.5f && std::fabs(p.y) <= 0.5f && p.z == 0.0f; }},
        {"box", ShapeType::Box, 1.0f,
            [](const Vector3f& p) { return std::fabs(p.x) <= 0.5f && std::fabs(p.y) <= 0.5f && std::fabs(p.z) <= 0.5f; }},
        {"box faces", ShapeType::BoxFaces, 1.0f,
            [](const Vector3f& p) {
                int onFace = 0;
                for (int a = 0; a < 3; ++a)
                    onFace += std::fabs(std::fabs(p[a]) - 0.5f) < kEps;
                return onFace >= 1 && std::fabs(p.x) <= 0.5f && std::fabs(p.y) <= 0.5f && std::fabs(p.z) <= 0.5f;
            }},
        {"box edges", ShapeType::BoxEdges, 1.0f,
            [](const Vector3f& p) {
                int onFace = 0;
                for (int a = 0; a < 3; ++a)
                    onFace += std::fabs(std::fabs(p[a]) - 0.5f) < kEps;
                return onFace >= 2 && std::fabs(p.x) <= 0.5f && std::fabs(p.y) <= 0.5f && std::fabs(p.z) <= 0.5f;
            }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShapeModule shape;
        shape.type = int32_t(c.type);
        shape.radius.value = 2.0f;
        shape.radiusThickness = c.thickness;
        shape.length = 3.0f;
        shape.donutRadius = 0.5f;
        shape.ResetSeed(11);
        ParticleSystemParticles ps;
        EmitFrom(shape, ps, 203);
        Vector3f lo, hi;
        Vector2f travel(0, 0);
        shape.CalculateBounds(lo, hi, Vector3f(1, 1, 1), travel);
        for (size_t i = 0; i < ps.GetParticleCount(); ++i)
        {
            const Vector3f p = PositionOf(ps, i);
            ASSERT_TRUE(c.inside(p)) << i << ": " << p.x << " " << p.y << " " << p.z;
            for (int a = 0; a < 3; ++a)
            {
                ASSERT_GE(p[a], lo[a] - kEps) << i << " axis " << a;
                ASSERT_LE(p[a], hi[a] + kEps) << i << " axis " << a;
            }
            const Vector3f d = DirectionOf(ps, i);
            ASSERT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z)) << i;
        }
    }
}

// The batch step's options on a box, whose emitter gives every particle the
// direction (0, 0, 1): expected directions and angles from the blend rules.
TEST(ShapeModule, TheBatchStepsDirectionOptionsFollowTheirBlends)
{
    struct Case
    {
        const char* name;
        float spherical, randomDirection, randomPosition;
        bool align;
    };
    const Case cases[] = {
        {"spherical direction", 1.0f, 0.0f, 0.0f, false},
        {"half spherical", 0.5f, 0.0f, 0.0f, false},
        {"random direction", 0.0f, 1.0f, 0.0f, false},
        {"random position", 0.0f, 0.0f, 0.5f, false},
        {"aligned to a spherical direction", 1.0f, 0.0f, 0.0f, true},
    };
    const size_t n = 203;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShapeModule shape;
        shape.type = int32_t(ShapeType::Box);
        shape.sphericalDirectionAmount = c.spherical;
        shape.randomDirectionAmount = c.randomDirection;
        shape.randomPositionAmount = c.randomPosition;
        shape.alignToDirection = c.align;
        shape.ResetSeed(5);
        ParticleSystemParticles ps;
        ps.SwitchOnChannel(kParticleChannel3DRotation);
        ps.Resize(n);
        for (size_t i = 0; i < n; ++i)
            for (int a = 0; a < 3; ++a)
                ps.position[a][i] = ps.velocity[a][i] = ps.rotation[a][i] = 0.0f;
        ParticleSystemState state;
        shape.Emit(state, ps, ShapeEmitTimes {}, Matrix4x4f::identity, 0, false);
        size_t outsideTheBox = 0, downwards = 0;
        for (size_t i = 0; i < n; ++i)
        {
            SCOPED_TRACE(i);
            const Vector3f p = PositionOf(ps, i), d = DirectionOf(ps, i);
            ASSERT_NEAR(1.0f, Length(d), 1e-4f);
            downwards += d.z < 0.0f;
            if (c.spherical > 0.0f)
            {
                // dir + (n - dir) x amount from (0, 0, 1), n the position's direction.
                const float l = Length(p);
                Vector3f want(p.x / l * c.spherical, p.y / l * c.spherical, 1.0f + (p.z / l - 1.0f) * c.spherical);
                const float w = Length(want);
                for (int a = 0; a < 3; ++a)
                    EXPECT_NEAR(want[a] / w, d[a], 1e-4f) << a;
            }
            if (c.align)
            {
                EXPECT_NEAR(std::atan2(-d.y, std::hypot(d.x, d.z)), ps.rotation[0][i], 2e-3f);
                EXPECT_NEAR(std::atan2(d.x, -d.z), ps.rotation[1][i], 2e-3f);
            }
            else
            {
                EXPECT_EQ(0.0f, ps.rotation[0][i]);
            }
            for (int a = 0; a < 3; ++a)
            {
                EXPECT_LE(std::fabs(p[a]), 0.5f + c.randomPosition + kEps) << a;
                outsideTheBox += std::fabs(p[a]) > 0.5f + kEps;
            }
            if (c.randomDirection == 0.0f && c.spherical == 0.0f)
            {
                EXPECT_EQ(Vector3f(0, 0, 1), d);
            }
        }
        // A random direction points anywhere, a random position leaves the box.
        if (c.randomDirection > 0.0f)
        {
            EXPECT_GT(downwards, n / 4);
        }
        EXPECT_EQ(c.randomPosition > 0.0f, outsideTheBox > 0);
    }
}

TEST(ShapeModule, EvenlySpacedWalksCoverTheLineAndTheArc)
{
    ShapeModule line;
    line.type = int32_t(ShapeType::Line);
    line.radius.value = 2.0f;
    line.radius.mode = kShapeModeEvenlySpaced;
    ParticleSystemParticles ps;
    EmitFrom(line, ps, 5);
    const float xs[] = {-2, -1, 0, 1, 2};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(xs[i], ps.position[0][i], 1e-5f) << i;
    EmitFrom(line, ps, 1);
    EXPECT_NEAR(-2.0f, ps.position[0][0], 1e-6f);

    struct Case
    {
        float arc;
        size_t n;
        float degrees[4];
    } cases[] = {{360.0f, 4, {0, 90, 180, 270}}, {180.0f, 3, {0, 90, 180, 0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arc);
        ShapeModule circle;
        circle.type = int32_t(ShapeType::Circle);
        circle.radiusThickness = 0.0f;
        circle.arc.value = c.arc;
        circle.arc.mode = kShapeModeEvenlySpaced;
        EmitFrom(circle, ps, c.n);
        for (size_t i = 0; i < c.n; ++i)
        {
            const float theta = c.degrees[i] * 3.14159265f / 180.0f;
            EXPECT_NEAR(std::cos(theta), ps.position[0][i], 1e-5f) << i;
            EXPECT_NEAR(std::sin(theta), ps.position[1][i], 1e-5f) << i;
        }
    }
}

TEST(ShapeModule, LoopingArcFollowsItsProgress)
{
    for (float arc : {360.0f, 180.0f})
    {
        SCOPED_TRACE(arc);
        ShapeModule circle;
        circle.type = int32_t(ShapeType::Circle);
        circle.radiusThickness = 0.0f;
        circle.arc.value = arc;
        circle.arc.mode = kShapeModeLoop;
        circle.m_ArcProgress = circle.m_ArcProgressPrevious = 1.25f;
        ParticleSystemParticles ps;
        EmitFrom(circle, ps, 4);
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(0.0f, ps.position[0][i], 1e-4f);
            EXPECT_NEAR(1.0f, ps.position[1][i], 1e-4f);
        }
    }
}

TEST(ShapeModule, ZeroArcInTheWalkingModesStaysAtItsStart)
{
    for (int32_t mode : {kShapeModeLoop, kShapeModePingPong, kShapeModeRandom, kShapeModeEvenlySpaced})
        for (float spread : {0.0f, 0.5f})
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " spread " << spread);
            ShapeModule circle;
            circle.type = int32_t(ShapeType::Circle);
            circle.radiusThickness = 0.0f;
            circle.arc.value = 0.0f;
            circle.arc.mode = mode;
            circle.arc.spread = spread;
            circle.m_ArcProgress = 0.3f;
            circle.m_ArcProgressPrevious = 0.1f;
            ParticleSystemParticles ps;
            EmitFrom(circle, ps, 6, ShapeEmitTimes{0.1f, 0.5f});
            for (size_t i = 0; i < 6; ++i)
            {
                EXPECT_EQ(1.0f, ps.position[0][i]) << i;
                EXPECT_EQ(0.0f, ps.position[1][i]) << i;
            }
        }
}

namespace
{
// A shape module as older versions stored it: up to version 3 the radius and arc
// were plain floats, up to version 4 scales were their own fields, up to version
// 2 the random direction a switch.
struct ShapeOld
{
    int32_t version = 4;
    int32_t type = 0;
    float radiusThickness = 1.0f;
    bool plainRadiusArc = false;
    float radius = 1.0f, arc = 360.0f;
    bool withMeshScale = false;
    float meshScale = 1.0f;
    bool withBox = false;
    float box[3] = {1.0f, 1.0f, 1.0f};
    bool withRandomDirection = false;
    bool randomDirection = false;
    static const char* GetTypeString() { return "ShapeModule"; }
    template<class T>
    void Transfer(T& transfer)
    {
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        if constexpr (requires { transfer.DeclareVersion(6); })
            transfer.DeclareVersion(version);
        transfer.Transfer(type, "type");
        transfer.Transfer(radiusThickness, "radiusThickness");
        if (plainRadiusArc)
        {
            transfer.Transfer(radius, "radius");
            transfer.Transfer(arc, "arc");
        }
        if (withMeshScale)
            transfer.Transfer(meshScale, "m_MeshScale");
        if (withBox)
        {
            transfer.Transfer(box[0], "boxX");
            transfer.Transfer(box[1], "boxY");
            transfer.Transfer(box[2], "boxZ");
        }
        if (withRandomDirection)
        {
            transfer.Transfer(randomDirection, "randomDirection");
            transfer.Align();
        }
    }
};
} // namespace

TEST(ShapeModule, OlderLayoutsAreUpgraded)
{
    // The module read into starts with an arc of 90 in the walking mode, a scale
    // of 3 and a random direction of 0.5: fields a version did not store keep them.
    struct Case
    {
        const char* what;
        ShapeOld stored;
        int32_t type;
        float thickness;
        float radius, arc;
        Vector3f scale;
        float randomDirection;
    };
    auto old = [](int32_t version, int32_t type) {
        ShapeOld o;
        o.version = version;
        o.type = type;
        return o;
    };
    auto plain = [&](int32_t version, int32_t type, float radius, float arc) {
        ShapeOld o = old(version, type);
        o.plainRadiusArc = true;
        o.radius = radius;
        o.arc = arc;
        return o;
    };
    auto meshScale = [&](int32_t version, float scale, bool stored) {
        ShapeOld o = old(version, int32_t(ShapeType::Mesh));
        o.withMeshScale = stored;
        o.meshScale = scale;
        return o;
    };
    auto box = [&](int32_t version) {
        ShapeOld o = old(version, int32_t(ShapeType::Box));
        o.withBox = true;
        o.box[0] = 2.0f;
        o.box[1] = 3.0f;
        o.box[2] = 4.0f;
        return o;
    };
    auto direction = [&](int32_t version, bool on) {
        ShapeOld o = plain(version, int32_t(ShapeType::Cone), 1.0f, 90.0f);
        o.withRandomDirection = true;
        o.randomDirection = on;
        return o;
    };
    const Vector3f three(3, 3, 3), one(1, 1, 1);
    const Case cases[] = {
        {"version 3, cone surface code, radius 0", plain(3, 7, 0.0f, 45.0f), 4, 0.0f, 0.0001f, 45.0f, three, 0.5f},
        {"version 3, plain arc beyond 360", plain(3, 4, 2.0f, 500.0f), 4, 1.0f, 2.0f, 360.0f, three, 0.5f},
        {"version 4, mesh scale 2", meshScale(4, 2.0f, true), 6, 1.0f, 1.0f, 90.0f, Vector3f(2, 2, 2), 0.5f},
        {"version 4, no mesh scale stored", meshScale(4, 2.0f, false), 6, 1.0f, 1.0f, 90.0f, one, 0.5f},
        {"version 5 keeps the scale", meshScale(5, 2.0f, true), 6, 1.0f, 1.0f, 90.0f, three, 0.5f},
        {"version 4, box sides", box(4), 5, 1.0f, 1.0f, 90.0f, Vector3f(2, 3, 4), 0.5f},
        {"version 5 reads no box sides", box(5), 5, 1.0f, 1.0f, 90.0f, three, 0.5f},
        {"version 4, sphere surface code", old(4, 1), 0, 0.0f, 1.0f, 360.0f, three, 0.5f},
        {"version 4, circle edge code", old(4, 11), 10, 0.0f, 1.0f, 90.0f, three, 0.5f},
        {"version 5 keeps code 11", old(5, 11), 11, 1.0f, 1.0f, 90.0f, three, 0.5f},
        {"version 5, hemisphere: a whole arc", old(5, 2), 2, 1.0f, 1.0f, 360.0f, three, 0.5f},
        {"version 6, hemisphere keeps its arc", old(6, 2), 2, 1.0f, 1.0f, 90.0f, three, 0.5f},
        {"version 2, random direction on", direction(2, true), 4, 1.0f, 1.0f, 90.0f, three, 1.0f},
        {"version 2, random direction off", direction(2, false), 4, 1.0f, 1.0f, 90.0f, three, 0.0f},
        {"version 3 reads no switch", direction(3, true), 4, 1.0f, 1.0f, 90.0f, three, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShapeOld stored = c.stored;
        StoredLayout s;
        StoreLayout(s, stored, "ShapeModule");
        ShapeModule read;
        read.arc.value = 90.0f;
        read.arc.mode = kShapeModeLoop;
        read.m_Scale = three;
        read.randomDirectionAmount = 0.5f;
        ReadStoredLayoutRoot(read, s, "ShapeModule");
        EXPECT_EQ(c.type, read.type);
        EXPECT_EQ(c.thickness, read.radiusThickness);
        EXPECT_FLOAT_EQ(c.radius, read.radius.value);
        EXPECT_FLOAT_EQ(c.arc, read.arc.value);
        // A plain stored arc, or one made whole, walks in no mode.
        const bool arcSet = c.stored.plainRadiusArc || c.arc != 90.0f;
        EXPECT_EQ(arcSet ? kShapeModeRandom : kShapeModeLoop, read.arc.mode);
        EXPECT_EQ(c.scale.x, read.m_Scale.x);
        EXPECT_EQ(c.scale.y, read.m_Scale.y);
        EXPECT_EQ(c.scale.z, read.m_Scale.z);
        EXPECT_EQ(c.randomDirection, read.randomDirectionAmount);
    }
}

TEST(ShapeModule, StoredFormClampsAndDamagedData)
{
    struct Case
    {
        int32_t type;
        float angle;
        int32_t readType;
        float readAngle;
    } cases[] = {{25, 120.0f, 20, 90.0f}, {-3, -5.0f, 0, 0.0f}, {12, 30.0f, 12, 30.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        ShapeModule source;
        source.type = c.type;
        source.angle = c.angle;
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        SequentialBinaryWrite w(bytes, 0);
        source.Transfer(w);
        EXPECT_EQ(c.readType, source.type) << "the write pass clamps the live module";
        EXPECT_EQ(c.readAngle, source.angle);
        ShapeModule read;
        SequentialBinaryRead r(bytes.data(), bytes.size(), 0);
        read.Transfer(r);
        EXPECT_FALSE(r.HasError());
        EXPECT_EQ(c.readType, read.type);
        EXPECT_EQ(c.readAngle, read.angle);
    }

    ShapeModule source;
    source.type = int32_t(ShapeType::Donut);
    source.arc.mode = kShapeModePingPong;
    source.arc.speed.Reset(kMinMaxCurveCurve, 2.0f);
    source.arc.speed.EnsureMaxCurve();
    ReadDamagedStoredForms(source, "ShapeModule", [](const ShapeModule& m) {
        EXPECT_GE(m.type, 0);
        EXPECT_LE(m.type, 20);
        EXPECT_GE(m.angle, 0.0f);
        EXPECT_LE(m.angle, 90.0f);
        EXPECT_GE(m.arc.mode, 0);
        EXPECT_LE(m.arc.mode, 3);
        EXPECT_GE(m.arc.spread, 0.0f);
        EXPECT_LE(m.arc.spread, 1.0f);
        // Whatever was read, emitting from it stays finite.
        ShapeModule copy;
        copy.type = m.type;
        copy.radius.value = m.radius.value;
        copy.radius.mode = m.radius.mode;
        copy.arc.value = m.arc.value;
        copy.arc.mode = m.arc.mode;
        copy.arc.spread = m.arc.spread;
        copy.radiusThickness = m.radiusThickness;
        copy.angle = m.angle;
        ParticleSystemParticles ps;
        EmitFrom(copy, ps, 8);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_TRUE(std::isfinite(ps.position[0][i]) && std::isfinite(ps.position[2][i])) << i;
    });
}

namespace
{
class ShapeTextureTest : public ParticleSystemFixture
{
protected:
    // A readable RGBA texture of the given texels, row after row from the bottom.
    Texture2D* MakeTexture(int width, int height, const std::vector<ColorRGBA32>& texels)
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        m_Created.push_back(texture->GetInstanceID());
        texture->Reset();
        EXPECT_TRUE(texture->CreatePixelStorage(width, height, kTexFormatRGBA32, 0, 1, 1));
        texture->SetPixels32(0, texels.data(), texels.size());
        texture->SetIsReadable(true);
        return texture;
    }
    // A shape holding the texture's copy, as each step's source acquisition makes it.
    static void Hold(ShapeModule& shape, Texture2D* texture)
    {
        shape.m_Texture = texture;
        shape.RefreshTexturePixels();
    }
};

ColorRGBA32 Sampled(const ShapeModule& shape, float u, float v)
{
    ShapeTextureSampler sampler;
    EXPECT_TRUE(ShapeTextureSampler::Setup(sampler, shape));
    const float us[4] = {u, u, u, u}, vs[4] = {v, v, v, v};
    ColorRGBA32 out[4];
    sampler.Sample(us, vs, out);
    return out[0];
}

std::string Bytes(const ColorRGBA32& c)
{
    return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " + std::to_string(c.a);
}
} // namespace

// The texel rules on hand-worked texels: point and bilinear lookups, the clip
// channel against the threshold, and which parts of the texel tint.
TEST_F(ShapeTextureTest, TexelsFollowTheLookupClipAndTintRules)
{
    // 2 x 2: (0, 0) black, (1, 0) white, (0, 1) and (1, 1) with alphas 127 and 128.
    Texture2D* texture = MakeTexture(2, 2,
        {ColorRGBA32(0, 0, 0, 255), ColorRGBA32(255, 255, 255, 255), ColorRGBA32(10, 20, 30, 127),
            ColorRGBA32(10, 20, 30, 128)});
    struct Case
    {
        const char* what;
        float u, v;
        bool bilinear, colorAffects, alphaAffects;
        float threshold;
        int channel;
        ColorRGBA32 want;
    };
    const Case cases[] = {
        {"u = v = 1 reads the last texel", 1.0f, 1.0f, false, true, true, 0.0f, 3, ColorRGBA32(10, 20, 30, 128)},
        {"point lookup truncates", 0.74f, 0.2f, false, true, true, 0.0f, 3, ColorRGBA32(255, 255, 255, 255)},
        // x = 0.5 x 2 - 0.5 = 0.5: weight trunc(0.5 x 255) = 127 of white.
        {"bilinear half way along x", 0.5f, 0.0f, true, true, true, 0.0f, 3, ColorRGBA32(126, 126, 126, 255)},
        // Row 0 blended to (126, 126, 126, 255), row 1 to (10, 20, 30, 127), then those by 127
        // (each step rounding down: 126 + (-116 x 127 >> 8) = 68).
        {"bilinear half way both ways", 0.5f, 0.5f, true, true, true, 0.0f, 3, ColorRGBA32(68, 73, 78, 191)},
        {"alpha 127 below 0.5 is clipped", 0.2f, 0.7f, false, true, true, 0.5f, 3, ColorRGBA32(10, 20, 30, 0)},
        {"alpha 128 passes 0.5", 0.7f, 0.7f, false, true, true, 0.5f, 3, ColorRGBA32(10, 20, 30, 128)},
        {"threshold 1 clips every texel", 0.7f, 0.2f, false, true, true, 1.0f, 3, ColorRGBA32(255, 255, 255, 0)},
        {"the red channel clips black", 0.2f, 0.2f, false, true, true, 0.01f, 0, ColorRGBA32(0, 0, 0, 0)},
        {"colour not tinting", 0.7f, 0.7f, false, false, true, 0.0f, 3, ColorRGBA32(255, 255, 255, 128)},
        {"alpha not tinting", 0.7f, 0.7f, false, true, false, 0.0f, 3, ColorRGBA32(10, 20, 30, 255)},
        {"coordinates below 0 read the first texel", -3.0f, -0.5f, false, true, true, 0.0f, 3, ColorRGBA32(0, 0, 0, 255)},
    };
    ShapeModule shape;
    Hold(shape, texture);
    ASSERT_EQ(shape.m_TexturePixels.size(), 4u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        shape.m_TextureBilinearFiltering = c.bilinear;
        shape.m_TextureColorAffectsParticles = c.colorAffects;
        shape.m_TextureAlphaAffectsParticles = c.alphaAffects;
        shape.m_TextureClipThreshold = c.threshold;
        shape.m_TextureClipChannel = c.channel;
        EXPECT_EQ(Bytes(Sampled(shape, c.u, c.v)), Bytes(c.want));
    }
}

// The texel multiplies the particle's colour with rounding; a clipped particle dies
// at the next update only when a threshold is set; nothing past the particles is touched.
TEST_F(ShapeTextureTest, TexelsTintParticlesAndClippedOnesDie)
{
    Texture2D* texture = MakeTexture(2, 1, {ColorRGBA32(128, 64, 255, 0), ColorRGBA32(128, 64, 255, 200)});
    ShapeModule shape;
    Hold(shape, texture);
    for (const float threshold : {0.0f, 0.5f})
    {
        SCOPED_TRACE(threshold);
        shape.m_TextureClipThreshold = threshold;
        ParticleSystemParticles ps;
        ps.Resize(3);
        for (size_t i = 0; i < 3; ++i)
        {
            ps.color[i] = ColorRGBA32(200, 100, 3, 255).GetUInt32();
            ps.agePercent[i] = 10.0f;
        }
        // The group's fourth slot lies past the particles, in the arrays' padding.
        ps.agePercent.data()[3] = 7.0f;
        ps.color.data()[3] = 0xFFFFFFFFu;
        ShapeTextureSampler sampler;
        ASSERT_TRUE(ShapeTextureSampler::Setup(sampler, shape));
        const float u[4] = {0.2f, 0.7f, 0.7f, 0.2f}, v[4] = {0, 0, 0, 0};
        sampler.SampleAndApply(ps, 0, u, v);
        // 200 x 128 / 255 = 100.4, 100 x 64 / 255 = 25.1, 3 x 255 / 255, 255 x 200 / 255.
        EXPECT_EQ(Bytes(ColorRGBA32(ps.color[1])), Bytes(ColorRGBA32(100, 25, 3, 200)));
        EXPECT_EQ(ColorRGBA32(ps.color[0]).a, 0);
        EXPECT_EQ(ps.agePercent[0], threshold > 0.0f ? kParticleDeadAge : 10.0f);
        EXPECT_EQ(ps.agePercent[1], 10.0f);
        EXPECT_EQ(ps.agePercent.data()[3], 7.0f) << "past the particles";
        EXPECT_EQ(ps.color.data()[3], 0xFFFFFFFFu) << "past the particles";
    }
}

// Each primitive shape's texture coordinates, read back through a texture whose
// texel (x, y) holds red x and green y: white particles take the texel of their
// place, which the table gives from the place the shape put them.
TEST_F(ShapeTextureTest, EachShapeSamplesTheTextureAtItsOwnCoordinates)
{
    std::vector<ColorRGBA32> ramp(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            ramp[size_t(x + 256 * y)] = ColorRGBA32(uint8_t(x), uint8_t(y), 0, 255);
    Texture2D* texture = MakeTexture(256, 256, ramp);
    struct Case
    {
        const char* what;
        ShapeType type;
        float thickness;
        Vector2f (*uv)(const Vector3f& p); // radius 2, donut radius 0.5
    };
    const Case cases[] = {
        {"sphere", ShapeType::Sphere, 0.0f,
            [](const Vector3f& p) {
                const float a = std::atan2(p.y, p.x) / 6.2831853f;
                return Vector2f(a < 0.0f ? a + 1.0f : a, (p.z / 2.0f + 1.0f) * 0.5f);
            }},
        {"hemisphere", ShapeType::Hemisphere, 0.0f,
            [](const Vector3f& p) {
                const float a = std::atan2(p.y, p.x) / 6.2831853f;
                return Vector2f(a < 0.0f ? a + 1.0f : a, (p.z / 2.0f + 1.0f) * 0.5f);
            }},
        {"cone", ShapeType::Cone, 1.0f,
            [](const Vector3f& p) {
                const float l = std::hypot(p.x, p.y);
                return Vector2f(0.5f + 0.5f * l * p.x / 4.0f, 0.5f + 0.5f * l * p.y / 4.0f);
            }},
        {"circle", ShapeType::Circle, 1.0f, [](const Vector3f& p) { return Vector2f(0.5f + p.x / 4.0f, 0.5f + p.y / 4.0f); }},
        {"line", ShapeType::Line, 1.0f, [](const Vector3f& p) { return Vector2f((p.x + 2.0f) / 4.0f, 0.0f); }},
        {"donut", ShapeType::Donut, 1.0f,
            [](const Vector3f& p) { return Vector2f(0.5f + (std::hypot(p.x, p.y) - 2.0f), 0.5f + p.z); }},
        {"rectangle", ShapeType::Rectangle, 1.0f, [](const Vector3f& p) { return Vector2f(p.x + 0.5f, p.y + 0.5f); }},
        {"box", ShapeType::Box, 1.0f, [](const Vector3f& p) { return Vector2f(p.x + 0.5f, p.y + 0.5f); }},
        {"box edges", ShapeType::BoxEdges, 1.0f, [](const Vector3f& p) { return Vector2f(p.x + 0.5f, p.y + 0.5f); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShapeModule shape;
        shape.type = int32_t(c.type);
        shape.radius.value = 2.0f;
        shape.donutRadius = 0.5f;
        shape.radiusThickness = c.thickness;
        shape.ResetSeed(77);
        Hold(shape, texture);
        ParticleSystemParticles ps;
        ps.Resize(64);
        for (size_t i = 0; i < 64; ++i)
            ps.color[i] = 0xFFFFFFFFu;
        EmitFrom(shape, ps, 64);
        for (size_t i = 0; i < 64; ++i)
        {
            const Vector2f want = c.uv(PositionOf(ps, i));
            const ColorRGBA32 got(ps.color[i]);
            // Texel x covers u in [x, x + 1) / 256.
            EXPECT_NEAR((float(got.r) + 0.5f) / 256.0f, std::min(want.x, 0.9999f), 0.6f / 256.0f) << i;
            EXPECT_NEAR((float(got.g) + 0.5f) / 256.0f, std::min(want.y, 0.9999f), 0.6f / 256.0f) << i;
        }
    }
}

// The copy is read once per texture object: edits to the same texture are not
// seen, another texture and back are read again; a texture not readable on the
// CPU says so once and is read anyway; none empties the copy.
TEST_F(ShapeTextureTest, TheTexturesCopyIsReadOncePerTextureObject)
{
    Texture2D* red = MakeTexture(1, 1, {ColorRGBA32(255, 0, 0, 255)});
    Texture2D* blue = MakeTexture(1, 1, {ColorRGBA32(0, 0, 255, 255)});
    ShapeModule shape;
    Hold(shape, red);
    ASSERT_EQ(shape.m_TexturePixels.size(), 1u);
    EXPECT_EQ(shape.m_TexturePixels[0].r, 255);
    const ColorRGBA32 green(0, 255, 0, 255);
    red->SetPixels32(0, &green, 1);
    Hold(shape, red);
    EXPECT_EQ(shape.m_TexturePixels[0].r, 255) << "the same texture is not read again";
    Hold(shape, blue);
    EXPECT_EQ(shape.m_TexturePixels[0].b, 255);
    Hold(shape, red);
    EXPECT_EQ(shape.m_TexturePixels[0].g, 255) << "read again after another texture";
    blue->SetIsReadable(false);
    const char* unreadable = "Ensure Read/Write is enabled on the Particle System's Texture.";
    {
        TestLogCapture log;
        Hold(shape, blue);
        EXPECT_TRUE(log.Contains(unreadable));
        EXPECT_EQ(shape.m_TexturePixels.size(), 1u) << "read anyway";
    }
    {
        TestLogCapture log;
        Hold(shape, blue);
        EXPECT_FALSE(log.Contains(unreadable)) << "once per texture";
    }
    Hold(shape, nullptr);
    EXPECT_TRUE(shape.m_TexturePixels.empty());
    ShapeTextureSampler sampler;
    EXPECT_FALSE(ShapeTextureSampler::Setup(sampler, shape));
    // A reset lets the copy go with the settings.
    Hold(shape, red);
    shape.ResetToDefaults();
    EXPECT_EQ(shape.m_CachedTexture, nullptr);
    EXPECT_TRUE(shape.m_TexturePixels.empty());
}

// Through the player loop: a rectangle whose texture's left half is transparent
// loses every particle born there; the rest take the right half's colour.
TEST_F(ShapeTextureTest, ASystemsNewParticlesOnTransparentTexelsDie)
{
    Texture2D* half = MakeTexture(2, 1, {ColorRGBA32(255, 255, 255, 0), ColorRGBA32(255, 0, 0, 255)});
    ParticleSystem& ps = MakeTableSystem();
    ShapeModule& shape = ps.GetModules().shape;
    shape.enabled = true;
    shape.type = int32_t(ShapeType::Rectangle);
    shape.m_Texture = half;
    shape.m_TextureClipThreshold = 0.5f;
    ps.Play();
    RunFrames(24);
    const ParticleSystemParticles& p = ps.GetParticles();
    ASSERT_GT(p.GetParticleCount(), 5u);
    for (size_t i = 0; i < p.GetParticleCount(); ++i)
    {
        EXPECT_GE(p.position[0][i], 0.0f) << i;
        EXPECT_EQ(Bytes(ColorRGBA32(p.color[i])), Bytes(ColorRGBA32(255, 0, 0, 255))) << i;
    }
}

namespace
{
class ShapeSourceTest : public ParticleSystemFixture
{
protected:
    // A readable mesh of the given vertices and, per sub-mesh, its topology and indices.
    Mesh& MakeMesh(const std::vector<Vector3f>& vertices, const std::vector<std::pair<int32_t, std::vector<uint32_t>>>& subMeshes)
    {
        Mesh* mesh = Object::Produce<Mesh>();
        m_Created.push_back(mesh->GetInstanceID());
        mesh->Reset();
        mesh->SetVertices(vertices.data(), vertices.size());
        mesh->SetSubMeshCount(int(subMeshes.size()), false);
        for (size_t i = 0; i < subMeshes.size(); ++i)
            mesh->SetIndices(subMeshes[i].second.data(), uint32_t(subMeshes[i].second.size()), int(i), subMeshes[i].first,
                false, 0);
        mesh->SetIsReadable(true);
        return *mesh;
    }
    // What stored data may hold that the mesh's own setters refuse.
    static SubMesh& StoredSubMesh(Mesh& mesh, int i) { return const_cast<SubMesh&>(mesh.GetSubMesh(i)); }
    // A skinned renderer drawing the mesh, on a game object of its own at the origin.
    SkinnedMeshRenderer& MakeSkinned(Mesh& mesh)
    {
        const char* components[] = {"Transform", "SkinnedMeshRenderer"};
        GameObject& go = CreateGameObject("Skinned", components, 2);
        m_Created.push_back(go.GetInstanceID());
        SkinnedMeshRenderer& renderer = *go.QueryComponent<SkinnedMeshRenderer>();
        renderer.SetMesh(&mesh);
        return renderer;
    }
    // The table system at `at`, emitting from the renderer's mesh for 8 frames.
    ParticleSystem& PlaySkinnedSource(SkinnedMeshRenderer& renderer, const Vector3f& at)
    {
        ParticleSystem& ps = MakeTableSystem();
        ps.GetGameObject().QueryTransform()->SetLocalPosition(at);
        ShapeModule& shape = ps.GetModules().shape;
        shape.enabled = true;
        shape.type = int32_t(ShapeType::SkinnedMeshRenderer);
        shape.m_SkinnedMeshRenderer = &renderer;
        ps.Play();
        RunFrames(8);
        return ps;
    }
    static ShapeModule& MeshShape(ShapeModule& shape, Mesh& mesh)
    {
        shape.type = int32_t(ShapeType::Mesh);
        shape.m_Mesh = &mesh;
        return shape;
    }
};

// A square of side 2 in z = 0 and two points above it.
const std::vector<Vector3f> kSquare = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 3}, {2, 0, 3}};

std::string Places(const ShapeModule& shape)
{
    std::string out;
    for (const ShapePrimitive& p : shape.m_Primitives)
        out += "(" + std::to_string(p.index0) + " " + std::to_string(p.index1) + " " + std::to_string(p.index2) + ")";
    return out;
}
} // namespace

// Each topology's places in index order, with their areas or lengths and the
// number of corners the table's places have.
TEST_F(ShapeSourceTest, EachTopologyGivesItsWeightedPlaces)
{
    struct Case
    {
        const char* what;
        int32_t topology;
        std::vector<uint32_t> indices;
        uint32_t storedCount; // the sub-mesh's index count as stored (0: as set)
        const char* places;
        float totalWeight;
        int corners;
    };
    const Case cases[] = {
        {"a triangle list of 7 indices: the last is left", kPrimitiveTriangles, {0, 1, 2, 0, 2, 3, 4, 4, 4}, 7,
            "(0 1 2)(0 2 3)", 4.0f, 3},
        {"a strip skips its degenerate triangles and swaps the odd ones", kPrimitiveTriangleStrip, {0, 1, 2, 2, 3, 0}, 0,
            "(0 1 2)(3 2 0)", 4.0f, 3},
        {"lines", kPrimitiveLines, {0, 1, 1, 4}, 0, "(0 1 1)(1 4 4)", 2.0f + std::sqrt(13.0f), 2},
        {"a line strip skips repeated indices", kPrimitiveLineStrip, {0, 1, 1, 2}, 0, "(0 1 1)(1 2 2)", 4.0f, 2},
        {"no indices: the vertices in order", kPrimitiveTriangles, {}, 0, "(0 1 1)(1 2 2)(2 3 3)(3 4 4)(4 5 5)",
            2.0f + 2.0f + 2.0f + std::sqrt(13.0f) + 2.0f, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Mesh& mesh = MakeMesh(kSquare, {{c.topology, c.indices}});
        if (c.storedCount != 0)
            StoredSubMesh(mesh, 0).indexCount = c.storedCount;
        ShapeModule shape;
        MeshShape(shape, mesh).PrepareSource();
        EXPECT_EQ(Places(shape), c.places);
        EXPECT_NEAR(shape.m_TotalWeight, c.totalWeight, 1e-5f);
        EXPECT_EQ(shape.m_CornersPerPrimitive, c.corners);
        float sum = 0.0f;
        for (const ShapePrimitive& p : shape.m_Primitives)
        {
            sum += p.weight;
            EXPECT_EQ(p.colorSlot, 0u);
        }
        EXPECT_NEAR(sum, c.totalWeight, 1e-5f);
        ASSERT_EQ(shape.m_SubMeshColors.size(), 1u);
        EXPECT_EQ(shape.m_SubMeshColors[0].GetUInt32(), 0xFFFFFFFFu);
    }
}

// The material index chooses one sub-mesh (clamped to those there are); a quad
// topology makes the mesh unusable; a sub-mesh whose range leaves the index buffer
// is skipped with a warning while the others stay.
TEST_F(ShapeSourceTest, TheSelectionAndTheSubMeshesTheModuleRefuses)
{
    const std::vector<uint32_t> lower = {0, 1, 2}, upper = {0, 2, 3}, side = {0, 1, 5};
    Mesh& mesh = MakeMesh(kSquare, {{kPrimitiveTriangles, lower}, {kPrimitiveTriangles, upper}, {kPrimitiveTriangles, side}});
    ShapeModule shape;
    MeshShape(shape, mesh);
    shape.m_UseMeshMaterialIndex = true;
    shape.m_MeshMaterialIndex = 1;
    shape.PrepareSource();
    EXPECT_EQ(Places(shape), "(0 2 3)");
    ASSERT_EQ(shape.m_SubMeshColors.size(), 1u);
    EXPECT_EQ(shape.m_Primitives[0].colorSlot, 0u);
    shape.m_MeshMaterialIndex = 7;
    shape.PrepareSource();
    EXPECT_EQ(shape.m_MeshMaterialIndex, 2);
    EXPECT_EQ(Places(shape), "(0 1 5)");

    shape.m_UseMeshMaterialIndex = false;
    StoredSubMesh(mesh, 1).firstByte = 4000;
    {
        TestLogCapture log;
        shape.PrepareSource();
        EXPECT_TRUE(log.Contains("Sub-mesh 1 of mesh"));
    }
    EXPECT_EQ(Places(shape), "(0 1 2)(0 1 5)");
    EXPECT_EQ(shape.m_Primitives[1].colorSlot, 2u) << "the skipped sub-mesh keeps its colour slot";
    // A range that starts inside the 18-byte buffer and ends past it.
    StoredSubMesh(mesh, 1).firstByte = 2;
    StoredSubMesh(mesh, 1).indexCount = 9;
    {
        TestLogCapture log;
        shape.PrepareSource();
        EXPECT_TRUE(log.Contains("lies outside its index buffer"));
    }

    Mesh& quads = MakeMesh(kSquare, {{kPrimitiveQuads, {0, 1, 2, 3}}});
    TestLogCapture log;
    MeshShape(shape, quads).PrepareSource();
    EXPECT_TRUE(log.Contains("Mesh used in Particle System Shape Module is not valid"));
    EXPECT_TRUE(shape.m_Primitives.empty());
    EXPECT_EQ(shape.m_CachedMesh, nullptr);
}

// The coarse lookup: min(places, 50) entries, each the weight of the places before it,
// the last place before entry j ending at or below j / L of the total weight.
TEST_F(ShapeSourceTest, TheLookupHoldsTheWeightsBeforeEvenlySpacedPlaces)
{
    for (const int strips : {5, 60})
    {
        SCOPED_TRACE(strips);
        std::vector<Vector3f> vertices;
        for (int k = 0; k <= strips; ++k)
        {
            vertices.push_back(Vector3f(float(k) * float(k % 3 + 1), 0, 0));
            vertices.push_back(Vector3f(float(k) * float(k % 3 + 1), 1, 0));
        }
        std::vector<uint32_t> indices;
        for (uint32_t k = 0; k < uint32_t(strips); ++k)
            for (uint32_t v : {2 * k, 2 * k + 2, 2 * k + 1, 2 * k + 1, 2 * k + 2, 2 * k + 3})
                indices.push_back(v);
        Mesh& mesh = MakeMesh(vertices, {{kPrimitiveTriangles, indices}});
        ShapeModule shape;
        MeshShape(shape, mesh).placementMode = 2;
        shape.PrepareSource();
        const size_t n = shape.m_Primitives.size();
        ASSERT_EQ(n, size_t(2 * strips));
        ASSERT_EQ(shape.m_PrimitiveLookup.size(), std::min<size_t>(n, 50));
        const float step = shape.m_TotalWeight / float(shape.m_PrimitiveLookup.size());
        for (size_t j = 0; j < shape.m_PrimitiveLookup.size(); ++j)
        {
            const ShapePrimitiveLookupEntry& e = shape.m_PrimitiveLookup[j];
            float before = 0.0f;
            for (uint32_t k = 0; k < e.primitiveIndex; ++k)
                before += shape.m_Primitives[k].weight;
            EXPECT_NEAR(e.cumulativeWeight, before, 1e-3f) << j;
            EXPECT_LE(e.cumulativeWeight, step * float(j) + 1e-3f) << j;
            if (e.primitiveIndex < n)
            {
                EXPECT_GT(e.cumulativeWeight + shape.m_Primitives[e.primitiveIndex].weight, step * float(j) - 1e-3f) << j;
            }
        }
    }
}

// A mesh not readable on the CPU is refused with the warning once; the stored
// reference stays, and the mesh is used once it is made readable.
TEST_F(ShapeSourceTest, AnUnreadableMeshIsRefusedOnceAndKeptForLater)
{
    Mesh& mesh = MakeMesh(kSquare, {{kPrimitiveTriangles, {0, 1, 2}}});
    mesh.SetIsReadable(false);
    ShapeModule shape;
    MeshShape(shape, mesh);
    const char* unreadable = "requires Read/Write Enabled to be set in the importer";
    {
        TestLogCapture log;
        shape.PrepareSource();
        EXPECT_TRUE(log.Contains(unreadable));
    }
    EXPECT_EQ(shape.m_Mesh.Get(), &mesh);
    EXPECT_TRUE(shape.m_Primitives.empty());
    {
        TestLogCapture log;
        shape.PrepareSource();
        EXPECT_FALSE(log.Contains(unreadable));
    }
    mesh.SetKeepVertices(true);
    shape.PrepareSource();
    EXPECT_EQ(Places(shape), "(0 1 2)");
}

// Through the player loop: each update prepares the source and holds the mesh's
// geometry only while it runs; an edit of the mesh rebuilds the table; a reset
// lets everything go and the mesh's edits no longer reach the module.
TEST_F(ShapeSourceTest, ASystemsUpdateHoldsTheSourceForItsStepsOnly)
{
    Mesh& mesh = MakeMesh(kSquare, {{kPrimitiveTriangles, {0, 1, 2}}});
    ParticleSystem& ps = MakeTableSystem();
    ShapeModule& shape = ps.GetModules().shape;
    shape.enabled = true;
    MeshShape(shape, mesh);
    ps.Play();
    RunFrames(1);
    EXPECT_EQ(Places(shape), "(0 1 2)");
    EXPECT_EQ(shape.m_PreparedMeshData, nullptr) << "released after the steps";
    EXPECT_EQ(mesh.GetSharedData().GetRefCount(), 1);
    const uint32_t more[6] = {0, 1, 2, 0, 2, 3};
    mesh.SetIndices(more, 6, 0, kPrimitiveTriangles, false, 0);
    EXPECT_EQ(Places(shape), "(0 1 2)(0 2 3)") << "the mesh's edit rebuilt the table";
    RunFrames(1);
    shape.ResetToDefaults();
    EXPECT_EQ(shape.m_CachedMesh, nullptr);
    EXPECT_TRUE(shape.m_Primitives.empty() && shape.m_SubMeshColors.empty());
    mesh.SetIndices(more, 3, 0, kPrimitiveTriangles, false, 0);
    EXPECT_TRUE(shape.m_Primitives.empty()) << "no longer a user of the mesh";
}

namespace
{
// Emits n white particles from a shape whose mesh source is held as an update holds it.
void EmitFromHeld(ShapeModule& shape, Mesh& mesh, ParticleSystemParticles& ps, size_t n, ShapeEmitTimes times = {})
{
    shape.PrepareSource();
    shape.m_PreparedMeshData = mesh.AcquireSharedMeshData();
    ParticleSystemState state;
    const size_t start = ps.GetParticleCount();
    ps.Resize(start + n);
    for (size_t i = start; i < start + n; ++i)
    {
        ps.color[i] = 0xFFFFFFFFu;
        ps.agePercent[i] = 0.0f;
        for (int a = 0; a < 3; ++a)
            ps.position[a][i] = 0.0f;
    }
    shape.Emit(state, ps, times, Matrix4x4f::identity, start, false);
    shape.ReleaseSourceData();
}
} // namespace

// Vertex placement in order: looping on from where the last call ended, or there
// and back over the whole vertex list.
TEST_F(ShapeSourceTest, VerticesInOrderLoopOrGoThereAndBack)
{
    const std::vector<Vector3f> line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    Mesh& mesh = MakeMesh(line, {{kPrimitiveLines, {0, 1, 1, 2, 2, 3, 3, 4}}});
    struct Case
    {
        const char* what;
        int mode;
        std::vector<size_t> calls;
        std::vector<float> xs;
    };
    const Case cases[] = {
        {"there and back", kShapeModePingPong, {12}, {0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 0, 1}},
        {"evenly spaced as there and back", kShapeModeEvenlySpaced, {7}, {0, 1, 2, 3, 4, 4, 3}},
        {"a loop goes on in the next call", kShapeModeLoop, {3, 4}, {0, 1, 2, 3, 4, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShapeModule shape;
        MeshShape(shape, mesh);
        shape.m_MeshSpawn.mode = c.mode;
        shape.ResetSeed(5);
        ParticleSystemParticles ps;
        for (size_t n : c.calls)
            EmitFromHeld(shape, mesh, ps, n);
        ASSERT_EQ(ps.GetParticleCount(), c.xs.size());
        for (size_t i = 0; i < c.xs.size(); ++i)
            EXPECT_EQ(ps.position[0][i], c.xs[i]) << i;
    }
}

// Edge placement by the spawn walk: the walk's progress through the weighted edges,
// snapped to the spread; triangles are walked round their perimeter.
TEST_F(ShapeSourceTest, EdgePlacementFollowsTheWalkAlongTheWeightedEdges)
{
    // Edges of lengths 1 and 3 along x: a weight t lands at 4 t.
    Mesh& line = MakeMesh({{0, 0, 0}, {1, 0, 0}, {4, 0, 0}}, {{kPrimitiveLineStrip, {0, 1, 2}}});
    // A right triangle of sides 2, 2: its perimeter from corner 0 to 1 to 2 and back.
    Mesh& triangle = MakeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{kPrimitiveTriangles, {0, 1, 2}}});
    struct Case
    {
        const char* what;
        Mesh* mesh;
        int mode;
        float progress, spread;
        Vector3f want;
    };
    const Case cases[] = {
        {"loop at 0.3", &line, kShapeModeLoop, 0.3f, 0.0f, {1.2f, 0, 0}},
        {"loop at 0.3 snapped to quarters", &line, kShapeModeLoop, 0.3f, 0.25f, {1.0f, 0, 0}},
        {"loop wraps 1.8 to 0.8", &line, kShapeModeLoop, 1.8f, 0.0f, {3.2f, 0, 0}},
        {"there and back at 1.25", &line, kShapeModePingPong, 1.25f, 0.0f, {3.0f, 0, 0}},
        {"a negative loop counts from the end", &line, kShapeModeLoop, -0.25f, 0.0f, {3.0f, 0, 0}},
        // Fraction 0.5: o = 1.5, half way from corner 1 to corner 2.
        {"a triangle's perimeter half way", &triangle, kShapeModeLoop, 0.5f, 0.0f, {1, 1, 0}},
        {"a triangle's perimeter at a sixth", &triangle, kShapeModeLoop, 1.0f / 6.0f, 0.0f, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShapeModule shape;
        MeshShape(shape, *c.mesh);
        shape.placementMode = 1;
        shape.m_MeshSpawn.mode = c.mode;
        shape.m_MeshSpawn.spread = c.spread;
        shape.m_MeshSpawnProgress = shape.m_MeshSpawnProgressPrevious = c.progress;
        ParticleSystemParticles ps;
        EmitFromHeld(shape, *c.mesh, ps, 4);
        for (size_t i = 0; i < 4; ++i)
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(ps.position[a][i], c.want[a], 1e-4f) << i << " axis " << a;
    }
}

// Triangle placement lands inside the triangles, more often on the larger one; on
// a table of edges it lands on the edges. Normals push places out by the offset.
TEST_F(ShapeSourceTest, TrianglePlacementLandsInsideTheTrianglesByArea)
{
    // Triangle A of area 0.5 at z = 0, triangle B of area 4.5 at z = 1, normals along z.
    Mesh& mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, 0, 1}, {0, 3, 1}},
        {{kPrimitiveTriangles, {0, 1, 2, 3, 4, 5}}});
    const std::vector<Vector3f> normals(6, Vector3f(0, 0, 1));
    mesh.SetNormals(normals.data(), normals.size());
    ShapeModule shape;
    MeshShape(shape, mesh);
    shape.placementMode = 2;
    shape.m_MeshNormalOffset = 0.5f;
    shape.ResetSeed(11);
    ParticleSystemParticles ps;
    EmitFromHeld(shape, mesh, ps, 400);
    int onB = 0;
    for (size_t i = 0; i < 400; ++i)
    {
        const float x = ps.position[0][i], y = ps.position[1][i], z = ps.position[2][i];
        const bool b = std::fabs(z - 1.5f) < 1e-5f;
        EXPECT_TRUE(b || std::fabs(z - 0.5f) < 1e-5f) << i << " z " << z;
        EXPECT_TRUE(x >= -1e-5f && y >= -1e-5f && x + y <= (b ? 3.0f : 1.0f) + 1e-4f) << i;
        // The direction is the normal.
        EXPECT_NEAR(ps.velocity[2][i], 1.0f, 1e-5f) << i;
        onB += b ? 1 : 0;
    }
    // 9 in 10 by area.
    EXPECT_GT(onB, 330);
    EXPECT_LT(onB, 390);
    Mesh& edges = MakeMesh({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, {{kPrimitiveLineStrip, {0, 1, 2}}});
    ShapeModule onEdges;
    MeshShape(onEdges, edges).placementMode = 2;
    ParticleSystemParticles pe;
    EmitFromHeld(onEdges, edges, pe, 40);
    for (size_t i = 0; i < 40; ++i)
    {
        const float x = pe.position[0][i], y = pe.position[1][i];
        EXPECT_TRUE((std::fabs(y) < 1e-5f && x <= 2.0f + 1e-5f) || std::fabs(x - 2.0f) < 1e-5f) << i;
    }
}

// The colour a place takes: white without vertex colours (a plain mesh's slot),
// the vertex's own on a vertex, on an edge the corners' colours by byte weight; a
// particle left transparent dies at the next update.
TEST_F(ShapeSourceTest, PlacesTakeTheMeshsColours)
{
    const std::vector<Vector3f> line = {{0, 0, 0}, {2, 0, 0}};
    const std::vector<ColorRGBA32> colors = {ColorRGBA32(200, 0, 100, 255), ColorRGBA32(0, 200, 100, 0)};
    struct Case
    {
        const char* what;
        bool vertexColors, useMeshColors;
        int placement;
        float progress;
        ColorRGBA32 want; // of the particle at the walk's place
        bool dies;
    };
    const Case cases[] = {
        {"no vertex colours: white", false, true, 1, 0.5f, ColorRGBA32(255, 255, 255, 255), false},
        {"mesh colours not used: white", true, false, 1, 0.5f, ColorRGBA32(255, 255, 255, 255), false},
        // Half way: each corner's colour times 127 / 255, summed.
        {"half way along the edge", true, true, 1, 0.5f, ColorRGBA32(100, 100, 100, 127), false},
        // The far corner's weight just below 1 is the byte 254.
        {"the end with alpha 0 dies", true, true, 1, 0.999999f, ColorRGBA32(0, 199, 100, 0), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Mesh& mesh = MakeMesh(line, {{kPrimitiveLines, {0, 1}}});
        if (c.vertexColors)
            mesh.SetColors32(colors.data(), colors.size());
        ShapeModule shape;
        MeshShape(shape, mesh);
        shape.m_UseMeshColors = c.useMeshColors;
        shape.placementMode = c.placement;
        shape.m_MeshSpawn.mode = kShapeModeLoop;
        shape.m_MeshSpawnProgress = shape.m_MeshSpawnProgressPrevious = c.progress;
        ParticleSystemParticles ps;
        EmitFromHeld(shape, mesh, ps, 1);
        EXPECT_EQ(Bytes(ColorRGBA32(ps.color[0])), Bytes(c.want));
        EXPECT_EQ(ps.agePercent[0] == kParticleDeadAge, c.dies);
    }
}

// Through the player loop: a system on a mesh's triangle emits its particles onto it.
TEST_F(ShapeSourceTest, ASystemEmitsOntoItsMeshThroughItsUpdates)
{
    Mesh& mesh = MakeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{kPrimitiveTriangles, {0, 1, 2}}});
    ParticleSystem& ps = MakeTableSystem();
    ShapeModule& shape = ps.GetModules().shape;
    shape.enabled = true;
    MeshShape(shape, mesh).placementMode = 2;
    ps.Play();
    RunFrames(12);
    const ParticleSystemParticles& p = ps.GetParticles();
    ASSERT_GT(p.GetParticleCount(), 5u);
    bool inside = false;
    for (size_t i = 0; i < p.GetParticleCount(); ++i)
    {
        const float x = p.position[0][i], y = p.position[1][i];
        EXPECT_TRUE(x >= -1e-4f && y >= -1e-4f && x + y <= 4.0f + 1e-3f && std::fabs(p.position[2][i]) < 1e-5f) << i;
        inside |= x > 0.1f && y > 0.1f;
    }
    EXPECT_TRUE(inside);
    EXPECT_EQ(mesh.GetSharedData().GetRefCount(), 1);
}

// A mesh renderer's sub-meshes take their materials' colours: "_Color", else
// "_TintColor", else white (no material); without mesh colours all are white. The
// particles born on each sub-mesh take its colour.
TEST_F(ShapeSourceTest, ARenderersSubMeshesTakeTheirMaterialsColours)
{
    auto property = [](const char* name) {
        SerializedProperty p;
        p.m_Name = name;
        p.m_Type = kSerializedPropColor;
        return p;
    };
    Shader* tintOnly = drawtest::LoadShader("Test/TintOnly", drawtest::kVertexColorProgram,
        sizeof(drawtest::kVertexColorProgram) - 1, {property("_TintColor")});
    Shader* both = drawtest::LoadShader("Test/ColorAndTint", drawtest::kVertexColorProgram,
        sizeof(drawtest::kVertexColorProgram) - 1, {property("_Color"), property("_TintColor")});
    m_Created.push_back(tintOnly->GetInstanceID());
    m_Created.push_back(both->GetInstanceID());
    Material* tinted = Material::CreateMaterial(tintOnly, 0);
    Material* colored = Material::CreateMaterial(both, 0);
    m_Created.push_back(tinted->GetInstanceID());
    m_Created.push_back(colored->GetInstanceID());
    const FastPropertyName color("_Color"), tint("_TintColor");
    ASSERT_TRUE(tinted->HasProperty(tint) && !tinted->HasProperty(color));
    tinted->SetColor(tint, ColorRGBAf(1, 0, 0, 1));
    colored->SetColor(color, ColorRGBAf(0, 0, 1, 0.5f));
    colored->SetColor(tint, ColorRGBAf(0, 1, 0, 1));
    Mesh& mesh = MakeMesh(kSquare,
        {{kPrimitiveTriangles, {0, 1, 2}}, {kPrimitiveTriangles, {0, 2, 3}}, {kPrimitiveTriangles, {0, 1, 4}}});
    const char* components[] = {"Transform", "MeshRenderer"};
    GameObject& go = CreateGameObject("Source", components, 2);
    m_Created.push_back(go.GetInstanceID());
    MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
    renderer.SetSharedMesh(mesh.GetInstanceID());
    renderer.SetMaterialCount(3);
    renderer.SetMaterial(tinted->GetInstanceID(), 0);
    renderer.SetMaterial(colored->GetInstanceID(), 1);
    const ColorRGBA32 red(255, 0, 0, 255), blue(0, 0, 255, 128), white(255, 255, 255, 255);
    for (const bool useMeshColors : {true, false})
    {
        SCOPED_TRACE(useMeshColors);
        ParticleSystem& ps = MakeTableSystem();
        ShapeModule& shape = ps.GetModules().shape;
        shape.enabled = true;
        shape.type = int32_t(ShapeType::MeshRenderer);
        shape.m_MeshRenderer = &renderer;
        shape.m_UseMeshColors = useMeshColors;
        ps.Play();
        RunFrames(8);
        const std::vector<ColorRGBA32> want = useMeshColors ? std::vector<ColorRGBA32>{red, blue, white}
                                                            : std::vector<ColorRGBA32>{white, white, white};
        ASSERT_EQ(shape.m_SubMeshColors.size(), 3u);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(Bytes(shape.m_SubMeshColors[k]), Bytes(want[k])) << k;
        const ParticleSystemParticles& p = ps.GetParticles();
        ASSERT_GT(p.GetParticleCount(), 5u);
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
        {
            // Only sub-mesh 2 rises above z = 0 (its vertex 4 at z = 3).
            const ColorRGBA32 got(p.color[i]);
            const bool onAColour = got == want[0] || got == want[1] || got == want[2];
            EXPECT_TRUE(onAColour) << i << ": " << Bytes(got);
            if (p.position[2][i] > 1.0f)
            {
                EXPECT_EQ(Bytes(got), Bytes(want[2])) << i;
            }
        }
        ps.Stop(true);
    }
}

// A mesh renderer elsewhere emits where it is drawn: the emitter frame is the
// renderer's transform at its full world scale, whatever the system's own
// transform and scaling mode, and follows the renderer when it moves.
TEST_F(ShapeSourceTest, AMeshRendererShapeEmitsWhereTheRendererIs)
{
    const std::vector<Vector3f> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Mesh& mesh = MakeMesh(corners, {{kPrimitiveTriangles, {0, 1, 2}}});
    const char* components[] = {"Transform", "MeshRenderer"};
    GameObject& go = CreateGameObject("Source", components, 2);
    m_Created.push_back(go.GetInstanceID());
    go.QueryComponent<MeshRenderer>()->SetSharedMesh(mesh.GetInstanceID());
    Transform& placed = *go.QueryComponent<Transform>();
    placed.SetPosition(Vector3f(5, 0, 0));
    placed.SetLocalScale(Vector3f(2, 2, 2));
    ParticleSystem& ps = MakeStillTableSystem();
    ps.GetGameObject().QueryTransform()->SetPosition(Vector3f(0, 0, -3));
    ps.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
    ShapeModule& shape = ps.GetModules().shape;
    shape.enabled = true;
    shape.type = int32_t(ShapeType::MeshRenderer);
    shape.m_MeshRenderer = go.QueryComponent<MeshRenderer>();
    shape.placementMode = 0; // on the vertices
    ps.Play();
    RunFrames(4);
    placed.SetPosition(Vector3f(5, 10, 0));
    RunFrames(4);
    const ParticleSystemParticles& p = ps.GetParticles();
    size_t before = 0, after = 0;
    for (size_t i = 0; i < p.GetParticleCount(); ++i)
    {
        // Those born in the frame the renderer moved are spread along its way.
        const float age = p.agePercent[i] * 0.01f / p.invStartLifetime[i];
        if (age >= 0.75f && age < 1.0f)
            continue;
        const float y0 = age < 0.75f ? 10.0f : 0.0f;
        ++(age < 0.75f ? after : before);
        const Vector3f at = PositionOf(p, i);
        bool onACorner = false;
        for (const Vector3f& c : corners)
            onACorner |= Length(Vector3f(at.x - (5.0f + 2.0f * c.x), at.y - (y0 + 2.0f * c.y), at.z - 2.0f * c.z)) < 1e-4f;
        EXPECT_TRUE(onACorner) << i << ": " << at.x << " " << at.y << " " << at.z;
    }
    EXPECT_GT(before, 5u);
    EXPECT_GT(after, 5u);
}

// A sprite, given itself or through the renderer that shows it, emits on its
// generated rectangle (4 x 2 units about its pivot) in white, with no bounds of its own.
TEST_F(ShapeSourceTest, SpritesEmitOnTheirGeneratedMesh)
{
    Texture2D* texture = Object::Produce<Texture2D>();
    m_Created.push_back(texture->GetInstanceID());
    texture->Reset();
    ASSERT_TRUE(texture->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1));
    Sprite* sprite = Object::Produce<Sprite>();
    m_Created.push_back(sprite->GetInstanceID());
    sprite->Reset();
    sprite->SetRect(Rectf(0, 0, 40, 20));
    sprite->SetPixelsToUnits(10.0f);
    sprite->SetPivot(Vector2f(0.5f, 0.5f));
    sprite->GetRenderData().texture = PPtr<Texture2D>(texture);
    const char* components[] = {"Transform", "SpriteRenderer"};
    GameObject& go = CreateGameObject("Shown", components, 2);
    m_Created.push_back(go.GetInstanceID());
    go.QueryComponent<SpriteRenderer>()->SetSprite(sprite->GetInstanceID());
    for (const ShapeType type : {ShapeType::Sprite, ShapeType::SpriteRenderer})
    {
        SCOPED_TRACE(int(type));
        ParticleSystem& ps = MakeTableSystem();
        ShapeModule& shape = ps.GetModules().shape;
        shape.enabled = true;
        shape.type = int32_t(type);
        shape.m_Sprite = sprite;
        shape.m_SpriteRenderer = go.QueryComponent<SpriteRenderer>();
        shape.placementMode = 2;
        ps.Play();
        RunFrames(8);
        EXPECT_EQ(shape.m_CachedSprite, sprite);
        EXPECT_EQ(shape.m_CachedBounds.GetExtent().x + shape.m_CachedBounds.GetExtent().y, 0.0f);
        const ParticleSystemParticles& p = ps.GetParticles();
        ASSERT_GT(p.GetParticleCount(), 5u);
        bool left = false, right = false;
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
        {
            const float x = p.position[0][i], y = p.position[1][i];
            EXPECT_TRUE(std::fabs(x) <= 2.0f + 1e-4f && std::fabs(y) <= 1.0f + 1e-4f && p.position[2][i] == 0.0f) << i;
            EXPECT_EQ(p.color[i], 0xFFFFFFFFu) << i;
            left |= x < -1.0f;
            right |= x > 1.0f;
        }
        EXPECT_TRUE(left && right);
        ps.Stop(true);
    }
}

// A skinned source's pose moves each place by its vertex's influences: one bone
// taken as it is, two or four blended by their weights (bones moved 10 along x and
// 10 along y); directions turn with the bones (the second bone a quarter about z).
TEST_F(ShapeSourceTest, ASkinnedPoseMovesPlacesByTheirBones)
{
    // Vertex 0 is the one placed; vertex 1 makes the edge the table needs.
    Mesh& mesh = MakeMesh({{1, 2, 3}, {0, 0, 0}}, {{kPrimitiveTriangles, {}}});
    const Vector3f normals[2] = {{1, 0, 0}, {1, 0, 0}};
    mesh.SetNormals(normals, 2);
    struct Case
    {
        const char* what;
        int bonesPerVertex;
        BoneWeights4 weights;
        Vector3f position, direction;
    };
    const Case cases[] = {
        {"one bone", 1, {{1, 0, 0, 0}, {1, 0, 0, 0}}, {-2, 11, 3}, {0, 1, 0}},
        // 0.75 (11, 2, 3) + 0.25 (-2, 11, 3).
        {"two bones", 2, {{0.75f, 0.25f, 0, 0}, {0, 1, 0, 0}}, {7.75f, 4.25f, 3}, {0.75f, 0.25f, 0}},
        {"four bones, two of them weighted", 4, {{0.5f, 0, 0.5f, 0}, {1, 0, 0, 0}}, {4.5f, 6.5f, 3}, {0.5f, 0.5f, 0}},
        // The per-vertex list: bone 1 at 49151 / 65535, bone 0 at 16384 / 65535.
        {"a list of influences", 255, {}, {1.25f, 8.75f, 3}, {0.25f, 0.75f, 0}},
    };
    Matrix4x4f bones[2];
    bones[0].SetIdentity();
    bones[0].SetPosition(Vector3f(10, 0, 0));
    bones[1] = QuarterTurnAboutZ();
    bones[1].SetPosition(Vector3f(0, 10, 0));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.bonesPerVertex == 255)
        {
            // Offsets 3, 5, 7 of the two vertices' entries, then the entries (weight << 16 | bone).
            const uint32_t list[7] = {3, 5, 7, 49151u << 16 | 1, 16384u << 16, 49151u << 16 | 1, 16384u << 16};
            const_cast<SharedMeshData&>(mesh.GetSharedData()).m_VariableBoneCountWeights.m_Data.assign(list, list + 7);
        }
        else
        {
            const BoneWeights4 both[2] = {c.weights, c.weights};
            mesh.SetBoneWeights(both, 2);
        }
        ShapeModule shape;
        MeshShape(shape, mesh);
        shape.m_MeshSpawn.mode = kShapeModeLoop;
        SkinningPose* pose = SkinningPose::Create(2, 0);
        pose->boneCount = 2;
        pose->vertexCount = 2;
        pose->bonesPerVertex = c.bonesPerVertex;
        pose->sharedMeshData = mesh.AcquireSharedMeshData();
        size_t size = 0;
        pose->boneWeights = pose->sharedMeshData->GetBoneWeights(c.bonesPerVertex, size);
        ASSERT_NE(pose->boneWeights, nullptr);
        pose->skinMatrices[0] = bones[0];
        pose->skinMatrices[1] = bones[1];
        shape.m_SkinningData = pose;
        ParticleSystemParticles ps;
        EmitFromHeld(shape, mesh, ps, 1);
        EXPECT_EQ(shape.m_SkinningData, nullptr) << "released with the steps' geometry";
        const Vector3f direction = c.direction * (1.0f / Length(c.direction));
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_NEAR(ps.position[a][0], c.position[a], 1e-3f) << "axis " << a;
            EXPECT_NEAR(ps.velocity[a][0], direction[a], 1e-3f) << "axis " << a;
        }
    }
}

// Through the player loop: a skinned renderer without bones still moves its
// vertices by its blend shapes (half of a frame of full weight 100 at weight 50).
TEST_F(ShapeSourceTest, ASkinnedRendererWithoutBonesAppliesItsBlendShapes)
{
    Mesh& mesh = MakeMesh({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{kPrimitiveTriangles, {0, 1, 2}}});
    BlendShapeData& shapes = mesh.GetBlendShapes();
    BlendShapeVertex delta;
    delta.index = 1;
    delta.vertex = Vector3f(0, 0, 2);
    shapes.vertices.push_back(delta);
    MeshBlendShape frame;
    frame.vertexCount = 1;
    shapes.shapes.push_back(frame);
    shapes.fullWeights.push_back(100.0f);
    MeshBlendShapeChannel channel;
    channel.frameCount = 1;
    shapes.channels.push_back(channel);
    SkinnedMeshRenderer& renderer = MakeSkinned(mesh);
    renderer.SetBlendShapeWeight(0, 50.0f);
    ParticleSystem& ps = PlaySkinnedSource(renderer, Vector3f(0, 0, 0));
    const ParticleSystemParticles& p = ps.GetParticles();
    ASSERT_GT(p.GetParticleCount(), 5u);
    bool moved = false;
    for (size_t i = 0; i < p.GetParticleCount(); ++i)
    {
        const Vector3f at = PositionOf(p, i);
        const bool one = std::fabs(at.x - 4.0f) < 1e-4f;
        EXPECT_NEAR(at.z, one ? 1.0f : 0.0f, 1e-4f) << i;
        moved |= one;
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(ps.GetModules().shape.m_SkinningData, nullptr);
}

// Randomly damaged mesh data, as a damaged file could leave it: ranges, counts and
// topologies of sub-meshes and the index bytes themselves. The table never names a
// vertex outside the mesh and every placement mode emits finite places.
TEST_F(ShapeSourceTest, DamagedMeshDataNeverLeadsOutsideTheMesh)
{
    Rand random(2027);
    for (int round = 0; round < 150; ++round)
    {
        SCOPED_TRACE(round);
        Mesh& mesh = MakeMesh(kSquare, {{kPrimitiveTriangles, {0, 1, 2, 0, 2, 3}}, {kPrimitiveLineStrip, {0, 4, 5, 1}}});
        SharedMeshData& data = const_cast<SharedMeshData&>(mesh.GetSharedData());
        for (int k = 0; k < 4; ++k)
        {
            SubMesh& sm = data.m_SubMeshes[random.Get() % 2];
            switch (random.Get() % 4)
            {
            case 0: sm.firstByte = random.Get() % 40; break;
            case 1: sm.indexCount = random.Get() % 30; break;
            case 2: sm.topology = int32_t(random.Get() % 6); break;
            default:
                if (!data.m_IndexBuffer.empty())
                    data.m_IndexBuffer[random.Get() % data.m_IndexBuffer.size()] = uint8_t(random.Get());
                break;
            }
        }
        for (const int placement : {0, 1, 2})
        {
            ShapeModule shape;
            MeshShape(shape, mesh).placementMode = placement;
            TestLogCapture quiet;
            ParticleSystemParticles ps;
            EmitFromHeld(shape, mesh, ps, 8);
            for (const ShapePrimitive& p : shape.m_Primitives)
                ASSERT_TRUE(p.index0 < 6 && p.index1 < 6 && p.index2 < 6);
            for (size_t i = 0; i < ps.GetParticleCount(); ++i)
                for (int a = 0; a < 3; ++a)
                    ASSERT_TRUE(std::isfinite(ps.position[a][i])) << placement;
        }
    }
}

// Through the player loop with a real bone: the pose's skin matrices reach the
// renderer's root, the emitter frame of a skinned source, so a system 10 along x
// from a bone raised 5 along y emits at the vertices raised 5 along y in the world.
TEST_F(ShapeSourceTest, ASkinnedSourcesBonesReachTheSystemsSpace)
{
    const std::vector<Vector3f> corners = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    Mesh& mesh = MakeMesh(corners, {{kPrimitiveTriangles, {0, 1, 2}}});
    const Matrix4x4f bind = Matrix4x4f::identity;
    mesh.SetBindPoses(&bind, 1);
    BoneWeights4 weights[3];
    for (BoneWeights4& w : weights)
        w = {{1, 0, 0, 0}, {0, 0, 0, 0}};
    mesh.SetBoneWeights(weights, 3);
    const char* boneComponents[] = {"Transform"};
    GameObject& boneObject = CreateGameObject("Bone", boneComponents, 1);
    m_Created.push_back(boneObject.GetInstanceID());
    boneObject.QueryTransform()->SetLocalPosition(Vector3f(0, 5, 0));
    SkinnedMeshRenderer& renderer = MakeSkinned(mesh);
    const PPtr<Transform> bones[1] = {PPtr<Transform>(boneObject.QueryTransform())};
    renderer.SetBones(bones, 1);
    ParticleSystem& ps = PlaySkinnedSource(renderer, Vector3f(10, 0, 0));
    const ParticleSystemParticles& p = ps.GetParticles();
    ASSERT_GT(p.GetParticleCount(), 5u);
    for (size_t i = 0; i < p.GetParticleCount(); ++i)
    {
        const Vector3f at = ps.GetState().simulationToWorld.MultiplyPoint3(PositionOf(p, i));
        bool onACorner = false;
        for (const Vector3f& c : corners)
            onACorner |= Length(Vector3f(at.x - c.x, at.y - (c.y + 5.0f), at.z - c.z)) < 1e-4f;
        EXPECT_TRUE(onACorner) << i << ": " << at.x << " " << at.y << " " << at.z;
    }
}
