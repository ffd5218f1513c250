// The shape module: every primitive shape places its particles on or in the
// shape and inside the bounds it reports; the arc and line walks; a zero arc in
// the walking modes; the stored form's clamps and damaged data.
#include <gtest/gtest.h>

#include <cmath>

#include "Modules/ParticleSystem/Modules/ShapeModule.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"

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
