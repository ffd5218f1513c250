// The forward loop's pixels on the OpenGL ES device (Mesa llvmpipe), through the
// camera: a cube under a directional light is brighter on the face the light
// meets; a transparent quad blends over an opaque one; opaque quads draw front to
// back and transparent ones back to front.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Tests/GLESSceneTestSupport.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Tests/GeneratedTexturesTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Tests/TexturedDrawScenario.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Width and height of the square target in pixels. It is also the row length used to find a pixel
// in the read-back bytes, so target and lookups must keep sharing it.
const int kSize = 64;

// The generated textures made for a test, destroyed with it.
void DestroyGeneratedTexturesForTest()
{
    texturetest::DestroyGeneratedTextures();
}

// World-space positions and normals; the fragment is the main light's Lambert term.
const char kLitProgram[] = R"(
#ifdef VERTEX
#version 300 es
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
out vec3 normal;
void main()
{
    normal = (sedge_ObjectToWorld * vec4(in_NORMAL0, 0.0)).xyz;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * vec4(in_POSITION0, 1.0));
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
in vec3 normal;
out vec4 color;
void main()
{
    float lambert = max(dot(normalize(normal), normalize(_WorldSpaceLightPos0.xyz)), 0.0);
    color = vec4(_LightColor0.rgb * lambert, 1.0);
}
#endif
)";

// The material's colour, alpha included.
const char kColorProgram[] = R"(
#ifdef VERTEX
#version 300 es
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
in vec3 in_POSITION0;
void main()
{
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * vec4(in_POSITION0, 1.0));
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform vec4 _Color;
out vec4 color;
void main()
{
    color = _Color;
}
#endif
)";

// A one-pass shader whose pass state the caller edits before it is stored and read back.
Shader* LoadShaderWith(const char* name, const char* program, const std::function<void(SerializedPass&)>& edit,
    std::initializer_list<SerializedProperty> properties = {})
{
    // This first shader is just a source to serialize. Its form and program are filled in, written
    // to bytes and read back into a second shader, so the returned one has gone through the same
    // reading and rebuilding steps as stored data.
    Shader* source = Object::Produce<Shader>();
    SerializedShader& parsed = *source->GetParsedForm();
    parsed.m_Name = name;
    for (const SerializedProperty& p : properties)
        parsed.m_PropInfo.m_Props.push_back(p);
    SerializedSubShader sub;
    SerializedPass pass;
    pass.m_ProgramMask = (1u << kProgramSlotVertex) | (1u << kProgramSlotFragment);
    // Both stages point at blob entry 0, because a single program text holds the vertex and the
    // fragment code.
    for (int slot : {int(kProgramSlotVertex), int(kProgramSlotFragment)})
    {
        SerializedSubProgram stage;
        stage.m_BlobIndex = 0;
        stage.m_GpuProgramType = kShaderGpuProgramGLES3;
        pass.m_Programs[slot].m_SubPrograms.push_back(stage);
    }
    // The caller's edit has to come before the pushes below, which copy the pass into the
    // subshader and that into the parsed form; later changes to the local would be lost.
    edit(pass);
    sub.m_Passes.push_back(pass);
    parsed.m_SubShaders.push_back(sub);
    SerializedSubProgram record;
    dynamic_array<uint8_t> entry(kMemTempAlloc);
    // The length leaves out the terminating zero.
    const size_t length = std::strlen(program);
    WriteCompiledProgramEntry(record, kShaderGpuProgramGLES3, {}, {}, reinterpret_cast<const uint8_t*>(program), length, entry);
    const dynamic_array<uint8_t>* entries[] = {&entry};
    dynamic_array<uint8_t> slice(kMemTempAlloc);
    BuildShaderProgramSlice(entries, 1, slice);
    ShaderProgramSlices slices;
    AppendShaderProgramSlice(slices, kShaderCompilerPlatformGLES3x, slice);
    // The program has to be attached before WriteBinary, or the stored bytes would lack it.
    source->SetProgramSlicesForWrite(slices);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    source->WriteBinary(writer);
    // The source can go now, as the reader below works from the bytes alone.
    DestroyObjectImmediate(source);
    Shader* shader = Object::Produce<Shader>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    shader->ReadBinary(reader);
    // The rebuild follows the read because it works on the form ReadBinary has just filled;
    // awakening comes last.
    shader->RebuildAfterReload();
    shader->AwakeFromLoad(kDidLoadThreaded);
    return shader;
}

// Declares the _Color that kColorProgram reads, with all default components at 1. The blending
// test then sets a colour of its own on each material.
SerializedProperty ColorProperty()
{
    SerializedProperty property;
    property.m_Name = "_Color";
    property.m_Type = 0;
    for (float& v : property.m_DefValue)
        v = 1.0f;
    return property;
}

// Objects made for one frame, destroyed with it.
struct Scene : MadeObjects
{
    // Null until MakeCamera has got past creating the target.
    Camera* camera = nullptr;
    RenderTexture* target = nullptr;

    // Sets up an orthographic camera at z = -10 looking along +z over opaque black. The size of 5
    // is half the view's height, so 10 units cover 64 pixels, or 6.4 pixels per unit. It returns
    // void because ASSERT_TRUE leaves the function on failure.
    void MakeCamera()
    {
        target = Keep(Object::Produce<RenderTexture>());
        target->Reset();
        target->SetWidth(kSize);
        target->SetHeight(kSize);
        target->SetColorFormat(8);
        ASSERT_TRUE(target->Create());
        GameObject& eye = Make("Eye", {"Transform", "Camera"});
        eye.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
        camera = eye.QueryComponent<Camera>();
        // The camera stays disabled while it is being configured and is enabled once its target is
        // in place.
        camera->SetEnabled(false);
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(5.0f);
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 1));
        camera->SetTargetTexture(target);
        camera->SetEnabled(true);
    }
    // Mesh and material are handed over by instance ID, so the renderer does not keep them alive;
    // callers pass them through Keep so that they last as long as the scene.
    void Renderer(Mesh* mesh, Material* material, const Vector3f& position, const Quaternionf& rotation)
    {
        GameObject& go = Make("Thing", {"MeshFilter", "MeshRenderer"});
        go.QueryTransform()->SetPosition(position);
        go.QueryTransform()->SetRotation(rotation);
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        // The slot has to exist before material 0 can be assigned.
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(material->GetInstanceID(), 0);
    }
    std::vector<uint8_t> Render(GfxDevice& device) { return glestest::RenderOffscreenAndRead(device, target, kSize); }
    // Runs at the end of each loop pass in the tests, so one case's objects do not show up in the
    // next case's frame.
    ~Scene() { DestroyAll(); }
};

// Builds a cube from -2 to 2 with four vertices of its own per face, 24 in all. Corners are not
// shared between faces, as each face needs its own flat normal.
Mesh* MakeCube()
{
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    std::vector<Vector3f> positions, normals;
    std::vector<uint32_t> indices;
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f})
        {
            Vector3f n(0, 0, 0), u(0, 0, 0), v(0, 0, 0);
            n[axis] = side;
            // Taking the next two axes in cyclic order makes u x v point along the positive axis
            // for all three axes. One index order therefore suits the three positive sides, and
            // its reverse the three negative ones.
            u[(axis + 1) % 3] = 1.0f;
            v[(axis + 2) % 3] = 1.0f;
            const uint32_t base = uint32_t(positions.size());
            for (const auto& c : {std::pair(-1.0f, -1.0f), std::pair(1.0f, -1.0f), std::pair(1.0f, 1.0f), std::pair(-1.0f, 1.0f)})
            {
                // Just the position is doubled; the normal stays at unit length. For axis 0, side
                // 1 and corner (-1, -1) this gives (2, -2, -2).
                positions.push_back((n + u * c.first + v * c.second) * 2.0f);
                normals.push_back(n);
            }
            // Front faces wind counter-clockwise seen from outside.
            const uint32_t outward[6] = {0, 1, 2, 0, 2, 3}, inward[6] = {0, 2, 1, 0, 3, 2};
            // The wrong order would turn a face inside out, and the lit pass culls back faces.
            for (uint32_t k : side > 0 ? outward : inward)
                indices.push_back(base + k);
        }
    mesh->SetVertices(positions.data(), positions.size());
    mesh->SetNormals(normals.data(), normals.size());
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, true, 0);
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    return mesh;
}

// A quad in the z = 0 plane, `half` units to each side of its centre. It carries no normals, as
// kColorProgram reads nothing but positions.
Mesh* MakeQuad(float half)
{
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    const Vector3f positions[4] = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    mesh->SetVertices(positions, 4);
    const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles, true, 0);
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    return mesh;
}

// Plain sum of red, green and blue, from 0 to 765. Limits are therefore written as 3 x a channel
// value. Row and column must lie within the target; there is no check.
int Luma(const std::vector<uint8_t>& rgba, int x, int y)
{
    const uint8_t* p = &rgba[size_t(y * kSize + x) * 4];
    return p[0] + p[1] + p[2];
}

// Holds the device and the state around it for one test. Tests declare it before their scenes, so
// the scenes are destroyed first.
struct GLESScope
{
    glestest::DeviceFixture fixture{kShellRenderingAPIGLES32};
    // Stays null when no device could be made; the destructor then has nothing to undo, and the
    // test fails on its own device check.
    texturetest::ScenarioScope* scope = nullptr;
    GLESScope()
    {
        gameobject_test::EnsureEngine();
        if (fixture.device == nullptr)
            return;
        // Comes before the generated textures, and the destructor undoes the steps in reverse. The
        // fixture is a member, so the device outlives the destructor's body and is still there
        // when the scope is deleted.
        scope = new texturetest::ScenarioScope(fixture.device);
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        BuildGeneratedTextures();
    }
    ~GLESScope()
    {
        if (scope == nullptr)
            return;
        DestroyGeneratedTexturesForTest();
        SetShaderBlobRenderer(kGfxRendererNull);
        delete scope;
    }
};
} // namespace

// After the 45 degree turn, the two visible faces have normals (-0.71, 0, -0.71) and (0.71, 0,
// -0.71). They are perpendicular, so a light that meets one head on has a Lambert term of 1 there
// and 0 on the other. Turning the sun from 45 to -45 degrees must swap them.
TEST(ForwardLoopGLES, LitCubeIsBrighterOnTheFaceTheLightMeets)
{
    GLESScope gles;
    ASSERT_NE(nullptr, gles.fixture.device);
    GfxDevice& device = *gles.fixture.device;
    // The cube turned 45 degrees about y shows two faces, left and right of the centre.
    // The sun turned one way lights one of them head on and the other not at all.
    int left[2] = {}, right[2] = {};
    const float turns[2] = {45.0f, -45.0f};
    for (int i = 0; i < 2; ++i)
    {
        Scene scene;
        scene.MakeCamera();
        Shader* shader = scene.Keep(LoadShaderWith("Test/LitCube", kLitProgram, [](SerializedPass& pass) {
            // Culling and depth testing leave the two near faces visible, whatever order the
            // triangles come in.
            pass.m_State.culling.val = kCullBack;
            pass.m_State.zTest.val = kFuncLEqual;
            pass.m_State.zWrite.val = 1;
            // Marks the pass as the forward base pass, the one expected to run with the main
            // light's direction and colour set.
            pass.m_State.m_Tags.tags = ShaderTagMap{{ShaderTags::kLightMode, ShaderTags::kLightModeValueIDs[kPassForwardBase]}};
        }));
        Material* material = scene.Keep(Material::CreateMaterial(shader, 0));
        Mesh* cube = scene.Keep(MakeCube());
        const float kDegrees = 3.14159265f / 180.0f;
        scene.Renderer(cube, material, Vector3f(0, 0, 0), AxisAngleToQuaternion(Vector3f(0, 1, 0), 45.0f * kDegrees));
        GameObject& sun = scene.Make("Sun", {"Transform", "Light"});
        sun.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), turns[i] * kDegrees));
        Light& light = *sun.QueryComponent<Light>();
        light.SetType(kLightDirectional);
        light.SetColor(ColorRGBAf(1, 1, 1, 1));
        light.SetIntensity(1.0f);
        const std::vector<uint8_t> rgba = scene.Render(device);
        ASSERT_EQ(rgba.size(), size_t(kSize * kSize * 4));
        drawtest::SavePNG(i == 0 ? "forward-lit-cube-a.png" : "forward-lit-cube-b.png", rgba, kSize);
        // Pixels 24 and 40 lie 8 to either side of the centre, about 1.25 units. The turned cube
        // reaches 2 x 1.41 = 2.83 units each way, so both samples are well inside a face.
        left[i] = Luma(rgba, 24, 32);
        right[i] = Luma(rgba, 40, 32);
        EXPECT_EQ(0, Luma(rgba, 2, 2)) << "the clear shows around the cube";
    }
    // One face lit, the other dark; turning the light swaps them.
    EXPECT_GT(std::max(left[0], right[0]), 3 * 200) << left[0] << " " << right[0];
    // The dark face is allowed a little light, below 30 per channel, while the lit one must exceed
    // 200.
    EXPECT_LT(std::min(left[0], right[0]), 3 * 30) << left[0] << " " << right[0];
    // Compares the two orderings and does not fix which side is lit first, so it checks the swap
    // without depending on the image's left and right.
    EXPECT_EQ(left[0] > right[0], right[1] > left[1]) << left[1] << " " << right[1];
    EXPECT_GT(std::max(left[1], right[1]), 3 * 200);
}

// The centre pixel reveals the draw order, as each case would end in another colour if its quads
// were drawn the other way round. The quads are listed against the expected order, so drawing them
// as created would fail too.
TEST(ForwardLoopGLES, BlendingAndDrawOrders)
{
    GLESScope gles;
    ASSERT_NE(nullptr, gles.fixture.device);
    GfxDevice& device = *gles.fixture.device;
    struct Quad
    {
        // The camera stands at z = -10, so a smaller z is nearer: z = 1 is 11 units away and z = 3
        // is 13. With a half size of 2, quads at x = 1 and x = -1 both cover x from -1 to 1, where
        // the centre pixel lies.
        float x, z;
        ColorRGBAf color;
        bool transparent;
    };
    // Quads overlap at the centre; every pass ignores depth, so the later draw covers
    // (or blends over) the earlier one.
    const struct
    {
        const char* what;
        std::vector<Quad> quads;
        // Worked out on the black clear colour. In the last case red leaves 0.5 x 255 = 128, then
        // blue halves it to 64 and adds 128 of its own; the opposite order would give red 128 and
        // blue 64.
        uint8_t r, g, b;
    } cases[] = {
        // Half-transparent blue over opaque green.
        {"transparent over opaque", {{1, 1, ColorRGBAf(0, 0, 1, 0.5f), true}, {-1, 3, ColorRGBAf(0, 1, 0, 1), false}}, 0,
            128, 128},
        // Opaque front to back: the far green quad is drawn last.
        {"opaque front to back", {{-1, 3, ColorRGBAf(0, 1, 0, 1), false}, {1, 1, ColorRGBAf(1, 0, 0, 1), false}}, 0, 255,
            0},
        // Transparent back to front: far red first, then near blue over it.
        {"transparent back to front",
            {{1, 1, ColorRGBAf(0, 0, 1, 0.5f), true}, {-1, 3, ColorRGBAf(1, 0, 0, 0.5f), true}}, 64, 0, 128},
    };
    for (const auto& c : cases)
    {
        Scene scene;
        scene.MakeCamera();
        // With depth neither tested nor written, a near quad cannot hide a far one that is drawn
        // after it.
        auto noDepth = [](SerializedPass& pass) {
            pass.m_State.culling.val = kCullOff;
            pass.m_State.zTest.val = kFuncAlways;
            pass.m_State.zWrite.val = 0;
        };
        Shader* opaque = scene.Keep(LoadShaderWith("Test/Opaque", kColorProgram, noDepth, {ColorProperty()}));
        // Same program and state as the opaque shader plus source-alpha blending, so the two
        // differ in nothing but how they combine with the target.
        Shader* blended = scene.Keep(LoadShaderWith("Test/Blended", kColorProgram, [&](SerializedPass& pass) {
            noDepth(pass);
            pass.m_State.rtBlend[0].srcBlend.val = kBlendSrcAlpha;
            pass.m_State.rtBlend[0].destBlend.val = kBlendOneMinusSrcAlpha;
        }, {ColorProperty()}));
        Mesh* quad = scene.Keep(MakeQuad(2.0f));
        for (const Quad& q : c.quads)
        {
            // Each quad needs its own material to carry its colour; the mesh is shared.
            Material* material = scene.Keep(Material::CreateMaterial(q.transparent ? blended : opaque, 0));
            material->SetColor(FastPropertyName("_Color"), q.color);
            // Queue 3000 is the transparent queue. It puts the quad after the opaque ones and has
            // it sorted back to front; blending state alone is not what this test relies on for
            // that.
            if (q.transparent)
                material->SetCustomRenderQueue(3000);
            scene.Renderer(quad, material, Vector3f(q.x, 0, q.z), Quaternionf::identity());
        }
        const std::vector<uint8_t> rgba = scene.Render(device);
        ASSERT_EQ(rgba.size(), size_t(kSize * kSize * 4));
        // The first byte of the centre pixel, at row 32 and column 32, four bytes to a pixel.
        const uint8_t* p = &rgba[size_t(32 * kSize + 32) * 4];
        // Two steps of tolerance allow for rounding in two successive blends, where halves such as
        // 127.5 may go either way.
        EXPECT_NEAR(p[0], c.r, 2) << c.what;
        EXPECT_NEAR(p[1], c.g, 2) << c.what;
        EXPECT_NEAR(p[2], c.b, 2) << c.what;
    }
}
