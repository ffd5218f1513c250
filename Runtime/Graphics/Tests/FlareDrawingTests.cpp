// Lens-flare drawing: the quads each flare element becomes (place, size, turn,
// colour, texture rectangle) and the draws of a camera's visible flares, one per
// run of flares that share a texture, on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flares.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPassContext.h"

// Feeds one element at a time to BuildFlareGeometry under identity view matrices, so view space
// equals world space and the expected corners can be worked out by hand. The light colour is (1,
// 0.5, 0) in all cases, which is why 255, 128, 0 is the undimmed result: 0.5 x 255 = 127.5 rounds
// to 128.
TEST(FlareGeometry, ElementsArePlacedSizedTurnedAndColoured)
{
    struct Case
    {
        const char* name;
        bool directional;
        Vector3f positionOrDirection;
        // Filled by position in the table: image, place along the flare's axis, size, own colour,
        // then the flags for light colour, turning, zoom and fade. Reordering the fields of
        // FlareElement would silently change what the cases mean.
        FlareElement element;
        float brightness;
        // Vertex 0 is the corner at +x, +y of an unturned quad. In "dimmed" the depth is 10 and
        // the size 10, so h = 10 x 10 x 0.01 = 1 and the corner is (1, 1, -10). In "point turned"
        // the same h grows to 1.4 and lies along (0.6, 0.8), giving (0.84, 1.12).
        Vector3f corner0;
        ColorRGBA32 color;
    } cases[] = {
        // Twice the near plane (0.3) along the reversed light direction; h = z x size x 0.01.
        {"directional", true, Vector3f(0, 0, 1), FlareElement{0, 0.0f, 100.0f, ColorRGBAf(1, 1, 1, 1), true, false, false, true},
            1.0f, Vector3f(0.6f, 0.6f, -0.6f), ColorRGBA32(255, 128, 0, 255)},
        // Position 1 sits at the screen centre; a turned quad follows the flare's direction (0.6, 0.8), 1.4 times larger.
        {"point turned", false, Vector3f(3, 4, -10), FlareElement{0, 1.0f, 10.0f, ColorRGBAf(1, 1, 1, 1), true, true, false, true},
            1.0f, Vector3f(0.84f, 1.12f, -10.0f), ColorRGBA32(255, 128, 0, 255)},
        // Brightness 0.5 is drawn through the sRGB curve (0.7353569), light colour and fade included.
        {"dimmed", false, Vector3f(0, 0, -10), FlareElement{0, 0.0f, 10.0f, ColorRGBAf(1, 1, 1, 1), true, false, false, true},
            0.5f, Vector3f(1, 1, -10), ColorRGBA32(188, 94, 0, 188)},
        // Without fade the light colour is taken at full strength; zoom scales by the brightness.
        {"zoomed no fade", false, Vector3f(0, 0, -10), FlareElement{0, 0.0f, 10.0f, ColorRGBAf(1, 1, 1, 1), true, false, true, false},
            0.5f, Vector3f(0.5f, 0.5f, -10), ColorRGBA32(255, 128, 0, 255)},
        // An element of its own colour is always dimmed.
        {"own colour", false, Vector3f(0, 0, -10), FlareElement{0, 0.0f, 10.0f, ColorRGBAf(0, 1, 0, 1), false, false, false, false},
            0.5f, Vector3f(1, 1, -10), ColorRGBA32(0, 188, 0, 188)},
    };
    for (const Case& c : cases)
    {
        FlareDrawData data;
        data.viewMatrix = Matrix4x4f::identity;
        data.inverseViewMatrix = Matrix4x4f::identity;
        data.brightness = c.brightness;
        data.color = ColorRGBAf(1.0f, 0.5f, 0.0f, 1.0f);
        data.textureLayout = 2;  // the whole texture
        data.directional = c.directional;
        data.positionOrDirection = c.positionOrDirection;
        // The data holds a pointer to the element, not a copy, so the case table has to outlive
        // the BuildFlareGeometry call.
        data.elements = &c.element;
        data.elementCount = 1;
        // One element takes four vertices and six indices; both arrays are sized for exactly that.
        FlareVertex v[4];
        uint16_t indices[6];
        BuildFlareGeometry(data, v, indices);
        EXPECT_NEAR(c.corner0.x, v[0].position.x, 1e-4f) << c.name;
        EXPECT_NEAR(c.corner0.y, v[0].position.y, 1e-4f) << c.name;
        EXPECT_NEAR(c.corner0.z, v[0].position.z, 1e-4f) << c.name;
        // One step of tolerance per channel absorbs rounding: 0.7353569 x 255 is 187.5, right
        // between 187 and 188.
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(int(c.color[ch]), int(v[0].color[ch]), 1) << c.name << " channel " << ch;
        // The whole texture with v flipped: corners (1, 1), (0, 1), (0, 0), (1, 0).
        EXPECT_EQ(1.0f, v[0].u);
        EXPECT_EQ(1.0f, v[0].v);
        EXPECT_EQ(0.0f, v[2].u);
        EXPECT_EQ(0.0f, v[2].v);
        // Two triangles share the diagonal from vertex 0 to vertex 2.
        EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 0, 2, 3}), std::vector<uint16_t>(indices, indices + 6));
    }
}

// The curve has several pieces and one input probes each. Negative input gives 0, small input is
// linear (0.001 x 12.92 = 0.01292), and 0.5 takes the sRGB power segment. Input above 1 is not
// clamped: 4 gives 4^(1/2.2) = 1.8778618, a plain power and not the sRGB formula.
TEST(FlareGeometry, GammaCurveOfTheBrightness)
{
    const float cases[][2] = {{-1.0f, 0.0f}, {0.001f, 0.01292f}, {0.5f, 0.7353569f}, {1.0f, 1.0f}, {4.0f, 1.8778618f}};
    for (const auto& c : cases)
        EXPECT_NEAR(c[1], FlareLinearToGamma(c[0]), 1e-5f) << c[0];
}

namespace
{
// The resolver is a free function with no context argument, so it reaches the running fixture's
// map through this pointer. It is set in SetUp and null outside a test.
std::map<int32_t, FlareAsset>* s_Assets = nullptr;
const FlareAsset* FindAsset(int32_t id)
{
    // Dereferences s_Assets unchecked, so the resolver may be installed only while the map is set.
    // The returned pointer stays good when more assets are added, because std::map does not move
    // its nodes.
    auto it = s_Assets->find(id);
    return it != s_Assets->end() ? &it->second : nullptr;
}

// Both stages live in one string, picked by the VERTEX and FRAGMENT defines. The fragment samples
// a fixed point, as these tests look at the recorded draws and not at pixels.
constexpr char kFlareProgram[] = R"(
#ifdef VERTEX
#version 300 es
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
in highp vec4 in_POSITION0;
void main() { gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0); }
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform lowp sampler2D _FlareTexture;
out vec4 color;
void main() { color = texture(_FlareTexture, vec2(0.5)); }
#endif
)";

struct FlareDrawingTest : texturetest::TextureDeviceTest
{
    std::map<int32_t, FlareAsset> assets;
    // The graphics settings that were installed before the test, possibly null; TearDown puts them
    // back.
    Object* previous = nullptr;
    // Indices of the flare records still held. TearDown releases what is left here, so a test that
    // releases records itself must also clear the list.
    std::vector<int32_t> records;
    Shader* flareShader = nullptr;

    // Installs private graphics settings whose lens-flare shader is kFlareProgram, then points the
    // flare manager's asset lookup at this fixture's map. Tests can therefore change the settings
    // without touching those of other tests.
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        previous = ManagerInstanceAtOrNull(kGraphicsSettings);
        GraphicsSettings* settings = Make<GraphicsSettings>();
        SetManagerInstance(kGraphicsSettings, settings);
        // The size drops the terminating zero that sizeof counts.
        Shader* shader = drawtest::LoadShader("Hidden/Internal-Flare", kFlareProgram, sizeof(kFlareProgram) - 1);
        created.push_back(shader->GetInstanceID());
        flareShader = shader;
        settings->GetBuiltinShaderSettings(kBuiltinShaderLensFlare).m_Shader = PPtr<Shader>(shader);
        s_Assets = &assets;
        FlareManager::SetAssetResolveFunction(&FindAsset);
    }
    void TearDown() override
    {
        // Records go first, while the asset lookup still works. The resolver is then removed
        // before s_Assets becomes null, so FindAsset cannot run on a null map.
        for (int32_t r : records)
            GetFlareManagerPtr()->ReleaseFlare(r);
        FlareManager::SetAssetResolveFunction(nullptr);
        s_Assets = nullptr;
        SetManagerInstance(kGraphicsSettings, previous);
        // The material the manager made for this test's shader goes with the shader.
        dynamic_array<Object*> materials(kMemTempAlloc);
        // Materials are gathered into a list before any is destroyed, and matched by shader
        // pointer, so this has to happen while flareShader still exists.
        Object::CollectObjectsOfType(Material::GetTypeStatic(), materials);
        for (Object* o : materials)
            if (static_cast<Material*>(o)->GetShader() == flareShader)
                DestroyObjectImmediate(o);
        SetShaderBlobRenderer(kGfxRendererNull);
        TextureDeviceTest::TearDown();
    }
    Camera& MakeCamera(bool flareLayer)
    {
        std::vector<const char*> components = {"Transform", "Camera"};
        if (flareLayer)
            components.push_back("FlareLayer");
        GameObject& go = CreateGameObject("Eye", components.data(), components.size());
        created.push_back(go.GetInstanceID());
        Camera& camera = *go.QueryComponent<Camera>();
        RenderTexture* target = Make<RenderTexture>();
        target->SetWidth(64);
        target->SetHeight(64);
        camera.SetTargetTexture(target);
        return camera;
    }
    // An asset of `elements` elements on a texture of its own id.
    int32_t Asset(int32_t id, Texture2D* texture, int elements)
    {
        FlareAsset& asset = assets[id];
        asset.texture = texture->GetInstanceID();
        asset.textureLayout = 2;
        // Default elements are enough, since the tests only count vertices: four for each element,
        // so two elements give vcount=8.
        asset.elements.assign(size_t(elements), FlareElement());
        return id;
    }
    Texture2D* NewTexture()
    {
        Texture2D* texture = Make<Texture2D>();
        texture->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1);
        return texture;
    }
    // A point flare ahead of the camera (which looks down +z).
    void AddFlare(int32_t asset, float x)
    {
        FlareManager& manager = *GetFlareManagerPtr();
        const int32_t index = manager.AddFlare(1);
        records.push_back(index);
        // The last argument is the fade speed: at 3, a time step of 1 moves visibility by up to 3,
        // more than the whole range from 0 to 1.
        manager.UpdateFlare(index, asset, nullptr, false, ColorRGBAf(1, 1, 1, 1), -1, 0, 1.0f, 3.0f);
        // GetRecords hands out const records, hence the cast. The position is written after
        // UpdateFlare so that this value is the one that stays.
        const_cast<FlareRecord&>(manager.GetRecords()[size_t(index)]).positionOrDirection = Vector3f(x, 0, 10);
    }
};
} // namespace

// Flares merge into one draw only while neighbours in record order share a texture. A, B, A stays
// three draws although both A flares use one texture; A, A, B becomes two, the first with 2 x 2 x
// 4 = 16 vertices.
TEST_F(FlareDrawingTest, RunsOfOneTextureAreDrawnTogetherInRecordOrder)
{
    Texture2D* a = NewTexture();
    Texture2D* b = NewTexture();
    const int32_t assetA = Asset(1, a, 2);
    const int32_t assetB = Asset(2, b, 3);
    struct Case
    {
        std::vector<int32_t> flares;
        std::vector<std::string> vertexCounts;  // per draw
    } cases[] = {
        {{assetA, assetB, assetA}, {"vcount=8", "vcount=12", "vcount=8"}},
        {{assetA, assetA, assetB}, {"vcount=16", "vcount=12"}},
        {{assetB, 99}, {"vcount=12"}},  // an asset that does not resolve is not drawn
    };
    for (const Case& c : cases)
    {
        Camera& camera = MakeCamera(true);
        float x = -1.0f;
        // Spreads the flares over x = -0.5, 0 and 0.5, all at depth 10.
        for (int32_t asset : c.flares)
            AddFlare(asset, x += 0.5f);
        GetFlareManagerPtr()->UpdateVisibility(camera, 1.0f);  // fully faded in
        Matrix4x4f view;
        // A view matrix unlike the identity, so that a missing restore after RenderFlares would
        // show.
        view.SetTranslate(Vector3f(1, 2, 3));
        device->SetViewMatrix(view);
        device->ClearLog();
        GetFlareManagerPtr()->RenderFlares(camera, camera.GetWorldToCameraMatrix());
        const std::vector<std::string> draws = Lines("DrawBuffers");
        // Stops here on a mismatch, because the loop below indexes both lists by the same i.
        ASSERT_EQ(c.vertexCounts.size(), draws.size()) << device->GetLogText();
        for (size_t i = 0; i < draws.size(); ++i)
            EXPECT_NE(std::string::npos, draws[i].find(c.vertexCounts[i])) << draws[i];
        EXPECT_EQ(int32_t(c.vertexCounts.size()), GetFlareManagerPtr()->GetLastBatchCount());
        // The flares are drawn in view space; the view goes back afterwards.
        EXPECT_EQ(0, std::memcmp(view.GetPtr(), device->GetViewMatrix().GetPtr(), 64));
        // Leftover flares would be drawn again in the next case and spoil its counts.
        for (int32_t r : records)
            GetFlareManagerPtr()->ReleaseFlare(r);
        records.clear();
    }
}

// Checks the two conditions separately: first a camera without the layer, then one that has the
// layer and a visible flare but no shader to draw it with.
TEST_F(FlareDrawingTest, NothingIsDrawnWithoutAFlareLayerOrAShader)
{
    const int32_t asset = Asset(1, NewTexture(), 1);
    AddFlare(asset, 0.0f);
    Camera& without = MakeCamera(false);
    device->ClearLog();
    GetFlareManagerPtr()->RenderFlares(without, without.GetWorldToCameraMatrix());
    EXPECT_TRUE(Lines("DrawBuffers").empty());

    Camera& with = MakeCamera(true);
    // Makes the flare visible to this camera, so the missing shader is what keeps it from being
    // drawn.
    GetFlareManagerPtr()->UpdateVisibility(with, 1.0f);
    GetGraphicsSettings().GetBuiltinShaderSettings(kBuiltinShaderLensFlare).m_Shader = PPtr<Shader>();
    GetFlareManagerPtr()->RenderFlares(with, with.GetWorldToCameraMatrix());
    // The log was not cleared since the first half, so this still covers both cameras.
    EXPECT_TRUE(Lines("DrawBuffers").empty());
    EXPECT_EQ(0, GetFlareManagerPtr()->GetLastDrawnFlareCount());
}
