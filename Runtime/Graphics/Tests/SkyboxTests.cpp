// The sky: the cube's vertex table, the tessellated sky sphere, and on the
// recording device which passes draw which vertices for six-sided and other
// sky shaders, with the camera's matrices restored afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Transform/Transform.h"

namespace
{
constexpr char kSkyProgram[] = R"(
#ifdef VERTEX
#version 300 es
in vec3 in_POSITION0;
void main()
{
    gl_Position = vec4(in_POSITION0, 1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out vec4 fragColor;
void main()
{
    fragColor = vec4(1.0);
}
#endif
)";

struct SkyboxTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    }
    void TearDown() override
    {
        ReleaseSkyboxBuffers();
        SetShaderBlobRenderer(kGfxRendererNull);
        TextureDeviceTest::TearDown();
    }
    // A material whose shader has one pass per light-mode index given.
    Material* SkyMaterial(std::initializer_list<int32_t> lightModes)
    {
        Shader* shader = drawtest::LoadShader("Test/Sky", kSkyProgram, sizeof(kSkyProgram) - 1);
        created.push_back(shader->GetInstanceID());
        SubShader& sub = shader->GetShaderImpl()->subShaders[0];
        const ShaderPass first = sub.passes[0];
        sub.passes.clear();
        for (int32_t mode : lightModes)
        {
            sub.passes.push_back(first);
            sub.passes.back().lightModeIndex = mode;
        }
        Material* material = Material::CreateMaterial(shader, 0);
        created.push_back(material->GetInstanceID());
        return material;
    }
    Camera& MakeCamera()
    {
        const char* components[] = {"Transform", "Camera"};
        GameObject& go = CreateGameObject("Eye", components, 2);
        created.push_back(go.GetInstanceID());
        go.QueryTransform()->SetPosition(Vector3f(1, 2, 3));
        return *go.QueryComponent<Camera>();
    }
    // (first vertex, vertex count) of every draw.
    std::vector<std::pair<int, int>> Draws()
    {
        std::vector<std::pair<int, int>> out;
        for (const std::string& line : Lines("DrawBuffers"))
        {
            const size_t at = line.find("vfirst=");
            int first = 0, count = 0;
            std::sscanf(line.c_str() + at, "vfirst=%d vcount=%d", &first, &count);
            out.emplace_back(first, count);
        }
        return out;
    }
};

struct Tri
{
    Vector3f a, b, c;
    float MaxAbsY() const { return std::max(std::fabs(a.y), std::max(std::fabs(b.y), std::fabs(c.y))); }
    float Area() const { return 0.5f * Magnitude(Cross(b - a, c - a)); }
};
}

TEST(Skybox, CubeFacesAreTwoWhiteTrianglesEach)
{
    const uint8_t* bytes = GetSkyboxCubeVertices();
    struct Vertex
    {
        float x, y, z;
        uint8_t color[4];
        float u, v;
    };
    std::vector<Vertex> v(kSkyboxCubeVertexCount);
    std::memcpy(v.data(), bytes, sizeof(Vertex) * v.size());
    // Face f: its six vertices lie on the plane of axis f/2 with the face's sign.
    const int axis[6] = {2, 2, 0, 0, 1, 1};
    const float sign[6] = {1, -1, 1, -1, 1, -1};
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < 6; ++i)
        {
            const Vertex& p = v[size_t(f * 6 + i)];
            const float c[3] = {p.x, p.y, p.z};
            EXPECT_EQ(sign[f], c[axis[f]]) << f << " " << i;
            EXPECT_EQ(255, p.color[0] & p.color[1] & p.color[2] & p.color[3]);
        }
    // Spot checks against the table: the first and last vertex of face 0 and face 5.
    EXPECT_EQ(-1.0f, v[0].x);
    EXPECT_EQ(1.0f, v[0].v);
    EXPECT_EQ(0.0f, v[5].u);
    EXPECT_EQ(0.0f, v[5].v);
    EXPECT_EQ(-1.0f, v[35].x);
    EXPECT_EQ(-1.0f, v[35].z);
}

TEST(Skybox, SphereIsRefinedTowardsTheHorizon)
{
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    BuildSkySphere(positions);
    ASSERT_EQ(0u, positions.size() % 3);
    std::vector<Tri> triangles;
    for (size_t i = 0; i < positions.size(); i += 3)
        triangles.push_back({positions[i], positions[i + 1], positions[i + 2]});
    for (const Vector3f& p : positions)
        EXPECT_NEAR(1.0f, Magnitude(p), 1e-5f);
    // 512 after the uniform passes; the horizon passes turn some of them into three.
    size_t high = 0, band = 0, horizon = 0;
    float highArea = 0, bandArea = 0, horizonArea = 0;
    for (const Tri& t : triangles)
    {
        const float y = t.MaxAbsY();
        if (y > 0.5f)
        {
            ++high;
            highArea += t.Area();
        }
        else if (y > 0.25f)
        {
            ++band;
            bandArea += t.Area();
        }
        else
        {
            ++horizon;
            horizonArea += t.Area();
        }
    }
    EXPECT_GT(triangles.size(), 512u);
    EXPECT_GT(band, 0u);
    EXPECT_GT(horizon, 0u);
    // Each horizon pass splits what it reaches into three: the band nearest the horizon is the finest.
    EXPECT_LT(horizonArea / float(horizon), bandArea / float(band));
    EXPECT_LT(bandArea / float(band), highArea / float(high));
    // Building twice gives the same sphere.
    dynamic_array<Vector3f> again(kMemTempAlloc);
    BuildSkySphere(again);
    ASSERT_EQ(positions.size(), again.size());
    EXPECT_EQ(0, std::memcmp(positions.data(), again.data(), sizeof(Vector3f) * positions.size()));
}

TEST_F(SkyboxTest, SixPassShadersDrawOneFacePerPass)
{
    Camera& camera = MakeCamera();
    Material* material = SkyMaterial({0, 0, 0, 0, 0, 0});
    device->ClearLog();
    const Matrix4x4f projectionBefore = device->GetProjectionMatrix();
    RenderSkybox(material, camera);
    const auto draws = Draws();
    ASSERT_EQ(6u, draws.size());
    for (int f = 0; f < 6; ++f)
    {
        EXPECT_EQ(6 * f, draws[size_t(f)].first);
        EXPECT_EQ(6, draws[size_t(f)].second);
    }
    // The camera's matrices come back when the sky is drawn.
    EXPECT_EQ(projectionBefore, device->GetProjectionMatrix());
    // Nothing for no material.
    device->ClearLog();
    RenderSkybox(nullptr, camera);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(SkyboxTest, OtherShadersDrawTheSphereOncePerUsablePass)
{
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    BuildSkySphere(positions);
    const int sphereVertices = int(positions.size());
    Camera& camera = MakeCamera();
    const struct
    {
        const char* what;
        std::initializer_list<int32_t> modes;
        size_t draws;
    } cases[] = {
        {"one pass", {0}, 1},
        {"light modes 0, 1 and 4 draw; 2, 3, 5 and 6 do not", {0, 2, 1, 3, 4, 5, 6}, 3},
        {"seven passes", {0, 0, 0, 0, 0, 0, 0}, 7},
    };
    for (const auto& c : cases)
    {
        Material* material = SkyMaterial(c.modes);
        device->ClearLog();
        RenderSkybox(material, camera);
        const auto draws = Draws();
        ASSERT_EQ(c.draws, draws.size()) << c.what;
        for (const auto& d : draws)
        {
            EXPECT_EQ(0, d.first) << c.what;
            EXPECT_EQ(sphereVertices, d.second) << c.what;
        }
    }
}

TEST_F(SkyboxTest, SkyCubeScaleAndProjection)
{
    Camera& camera = MakeCamera();
    camera.SetFar(100);
    Material* material = SkyMaterial({0});
    // Mono: ten times the far distance around the camera, the far plane at infinity.
    device->ClearLog();
    RenderSkyboxWithStereo(material, camera, false);
    const auto worlds = Lines("SetWorldMatrix");
    ASSERT_FALSE(worlds.empty());
    float m[16];
    std::sscanf(worlds[0].c_str(), "SetWorldMatrix (%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", &m[0], &m[1], &m[2],
        &m[3], &m[4], &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11], &m[12], &m[13], &m[14], &m[15]);
    EXPECT_FLOAT_EQ(1000.0f, m[0]);
    EXPECT_FLOAT_EQ(1.0f, m[12]);
    EXPECT_FLOAT_EQ(3.0f, m[14]);
    const auto projections = Lines("SetProjectionMatrix");
    ASSERT_FALSE(projections.empty());
    float p[16];
    std::sscanf(projections[0].c_str(), "SetProjectionMatrix (%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", &p[0],
        &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8], &p[9], &p[10], &p[11], &p[12], &p[13], &p[14], &p[15]);
    EXPECT_FLOAT_EQ(-1.0f, p[10]);             // m22
    EXPECT_FLOAT_EQ(-2.0f * 0.003f, p[14]);    // m23 = near' (epsilon - 2)
    EXPECT_FLOAT_EQ(-1.0f, p[11]);             // m32
    // Stereo: 0.99 / sqrt(3) of the far distance, the camera's projection left alone.
    device->ClearLog();
    RenderSkyboxWithStereo(material, camera, true);
    const auto stereoWorlds = Lines("SetWorldMatrix");
    ASSERT_FALSE(stereoWorlds.empty());
    std::sscanf(stereoWorlds[0].c_str(), "SetWorldMatrix (%f", &m[0]);
    EXPECT_NEAR(100.0f * 0.99f * 0.57735026f, m[0], 1e-3f);
    // Only the restore sets a projection.
    EXPECT_LE(Lines("SetProjectionMatrix").size(), 1u);
}

TEST_F(SkyboxTest, ClearLeavesTheSkyToTheRenderLoop)
{
    Camera& camera = MakeCamera();
    RenderSettings* settings = Make<RenderSettings>();
    Object* previous = ManagerInstanceAtOrNull(kRenderSettings);
    SetManagerInstance(kRenderSettings, settings);
    settings->m_SkyboxMaterial = SkyMaterial({0, 0, 0, 0, 0, 0});
    // The clear only clears; the loop draws the sky once after the opaque objects
    // through RenderSkybox, which draws only for a skybox camera.
    const struct
    {
        uint32_t flags;
        size_t skyDraws;
    } cases[] = {{Camera::kSkybox, 6}, {Camera::kSolidColor, 0}, {Camera::kDepthOnly, 0}};
    for (const auto& c : cases)
    {
        camera.SetClearFlags(c.flags);
        for (bool colorOnly : {false, true})
        {
            device->ClearLog();
            camera.ClearCamera(colorOnly);
            EXPECT_TRUE(Draws().empty()) << c.flags << " " << colorOnly;
        }
        device->ClearLog();
        camera.RenderSkybox();
        EXPECT_EQ(c.skyDraws, Draws().size()) << c.flags;
    }
    // Without a material a skybox camera clears to its colour and draws nothing.
    settings->m_SkyboxMaterial = nullptr;
    camera.SetClearFlags(Camera::kSkybox);
    device->ClearLog();
    camera.ClearCamera(false);
    EXPECT_TRUE(Draws().empty());
    SetManagerInstance(kRenderSettings, previous);
}
