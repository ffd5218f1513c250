// sedge-lighting: the light-side pictures and numbers on the OpenGL ES device,
// headless. It draws a camera's view under a six-sided sky (one colour per face)
// and under the procedural sky sphere, a picture through three image effects
// (printing which pooled temporaries they pass along), a GUITexture and a nine-slice GUI
// texture over a cleared screen, and a board lit by a shadowing sun (hard and soft
// shadows), writing each frame as a PNG. The sun's two-cascade shadow map, a spot
// light's map and a point light's six cube faces are written as grey depth images,
// and a realtime probe's cube faces with their filtered mips as one picture. It prints the
// GUITexture's placement on an 800 x 600 screen, a flare fading in and out and a
// proxy volume's grid. The shaders are packed from the engine's shader folder.
//   sedge-lighting -shaders <folder> [-golden <folder>] <output folder>
// With -golden each written image is compared with the one of the same name in
// that folder (each channel within a small tolerance).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flares.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Camera/LightProbeProxyVolume.h"
#include "Runtime/Camera/ReflectionProbe.h"
#include "Runtime/Camera/ReflectionProbeCulling.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableCullingParameters.h"
#include "Runtime/Camera/ShadowMapPreparation.h"
#include "Runtime/Camera/ShadowMapRendering.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/TextureIdMapGLES.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

namespace
{
// The display is created at this size, and the source texture of the effect chain has it too, so
// the chain runs at screen resolution.
const int32_t kScreenWidth = 256;
const int32_t kScreenHeight = 128;
// The largest difference per colour channel, in steps of 255, that still counts as equal to the
// golden image.
const int kPixelTolerance = 3;

using HeadlessTool::Objects;
using HeadlessTool::PackShader;
using HeadlessTool::ReadPNG;
using HeadlessTool::SolidTexture;

bool CompareWithGolden(const std::string& output, const std::string& golden)
{
    return HeadlessTool::CompareWithGolden(output, golden, kPixelTolerance);
}

// Renders the screen cameras once and writes the presented frame.
bool RenderFrame(GfxDevice& device, const std::string& path)
{
    device.BeginFrame();
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    RenderTexture::SetActive(nullptr);
    // An image left by an earlier run is deleted first; otherwise the read back below would find
    // it and report success for a frame that wrote nothing.
    std::remove(path.c_str());
    // The path is set just before the present and replaced right after it, so it is in force for
    // this one PresentFrame and later frames do not write over this picture.
    SetPresentImagePathGLES(path.c_str());
    device.PresentFrame();
    SetPresentImagePathGLES("");
    device.EndFrame();
    png_image written;
    std::vector<uint8_t> pixels;
    // Reading the file back is the test that it was written; the pixels themselves are dropped
    // here and compared later from disk if a golden folder was given.
    if (!ReadPNG(path.c_str(), written, pixels))
    {
        ErrorString(FormatText("the image '%s' was not written", path.c_str()));
        return false;
    }
    std::printf("Written %s\n", path.c_str());
    return true;
}

// Three image effects from a texture to the screen: each names what it reads and
// writes and how many pooled temporaries are in use, then blits (mirrored in x,
// mirrored in y, copied).
struct EffectChain
{
    // Set by RenderEffectsFrame before the chain runs, so that Name can tell the starting texture
    // from the pooled ones.
    RenderTexture* source = nullptr;
    // Temporaries in the order they were first met; index + 1 is the printed number. The pointers
    // are compared and not owned, so a texture that goes back to the pool and is taken again keeps
    // its number.
    std::vector<RenderTexture*> seen;
    // Gives a texture a stable label, with null meaning the screen. Two unknown textures in turn
    // become "temporary 1" and "temporary 2"; meeting the first again finds it in the list and
    // gives "temporary 1".
    std::string Name(RenderTexture* t)
    {
        if (t == nullptr)
            return "screen";
        if (t == source)
            return "source";
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == t)
                return "temporary " + std::to_string(i + 1);
        seen.push_back(t);
        return "temporary " + std::to_string(seen.size());
    }
};
// The chain RunEffect reports to. The callback's user pointer already carries its Effect, so the
// chain reaches it this way; it is null except while RenderEffectsFrame runs the effects.
EffectChain* s_Chain = nullptr;

// One blit of the chain. Texture coordinates are multiplied by scale and then moved by offset:
// with scale -1 and offset 1 a coordinate of 0.25 reads 0.75, which mirrors that axis while
// staying within 0 to 1.
struct Effect
{
    const char* name;
    Vector2f scale, offset;
};

// Called back by RenderImageEffects once per entry. It reports the textures it was handed and then
// has to fill the destination itself, because the next effect reads it.
void RunEffect(void* user, RenderTexture* source, RenderTexture* destination)
{
    const Effect& effect = *static_cast<const Effect*>(user);
    // The source is named before the destination, so new temporaries are numbered in the order the
    // line is read.
    const std::string from = s_Chain->Name(source), to = s_Chain->Name(destination);
    std::printf("effect %s: %s -> %s, temporaries in use %d\n", effect.name, from.c_str(), to.c_str(),
        GetRenderBufferManager()->GetTextures().GetInUseCount());
    ImageFilters::Blit(*GlobalShaderPassContext, source, destination, -1, 0, effect.scale, effect.offset,
        ImageFilters::kBlitSetRenderTarget);
}

// Draws the picture into a pooled texture, sends that through the three effects to the screen and
// writes the presented frame. Returns false when the pool gives no texture or the image cannot be
// read back.
bool RenderEffectsFrame(GfxDevice& device, Texture& picture, const std::string& path)
{
    RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
    RenderTexture* source = pool.GetTempBufferBySize(kScreenWidth, kScreenHeight, 2, 8, 0, 1);
    if (source == nullptr)
        return false;
    // Counted after the source was taken, so the difference printed later covers the temporaries
    // of the chain and not the source.
    const int32_t inUse = pool.GetInUseCount();
    // The entries below hold pointers into this table, so it has to outlive the RenderImageEffects
    // call. Mirroring in x and then in y turns the picture by half a turn, and the copy leaves it
    // so.
    static const Effect kEffects[] = {{"mirror x", Vector2f(-1, 1), Vector2f(1, 0)},
        {"mirror y", Vector2f(1, -1), Vector2f(0, 1)}, {"copy", Vector2f(1, 1), Vector2f(0, 0)}};
    std::vector<ImageEffectEntry> effects;
    for (int i = 0; i < 3; ++i)
    {
        ImageEffectEntry entry;
        // The entry's user pointer is not const, hence the cast; RunEffect turns it back into a
        // const Effect and just reads it.
        entry.userData = const_cast<Effect*>(&kEffects[i]);
        entry.callback = &RunEffect;
        entry.kind = kImageEffectFinal;
        // The three entries share one kind, so the position is what tells their order apart.
        entry.position = i;
        effects.push_back(entry);
    }
    EffectChain chain;
    chain.source = source;
    s_Chain = &chain;
    device.BeginFrame();
    ImageFilters::Blit(*GlobalShaderPassContext, &picture, source, -1, 0, Vector2f(1, 1), Vector2f(0, 0),
        ImageFilters::kBlitSetRenderTarget);
    // The null destination is the screen, the same meaning Name gives it, so the last effect
    // should be reported as writing there.
    ImageFilters::RenderImageEffects(*GlobalShaderPassContext, source, nullptr, effects);
    // The chain is a local, so the global pointer is cleared before it can dangle.
    s_Chain = nullptr;
    // A difference of 0 means the chain handed back every temporary it took; the source belongs to
    // this function and should still be created at this point.
    std::printf("effects: %d temporaries taken, %d still in use, the source %s\n", int(chain.seen.size()),
        pool.GetInUseCount() - inUse, source->IsCreated() ? "kept" : "released");
    RenderTexture::SetActive(nullptr);
    std::remove(path.c_str());
    SetPresentImagePathGLES(path.c_str());
    device.PresentFrame();
    SetPresentImagePathGLES("");
    device.EndFrame();
    // The source goes back to the pool before the image check, so both the failing and the
    // succeeding return leave the pool as it was.
    pool.ReleaseTempBuffer(source);
    png_image written;
    std::vector<uint8_t> pixels;
    if (!ReadPNG(path.c_str(), written, pixels))
    {
        ErrorString(FormatText("the image '%s' was not written", path.c_str()));
        return false;
    }
    std::printf("Written %s\n", path.c_str());
    return true;
}

// Makes a game object whose component list must contain "Camera", since the query result is used
// unchecked. The object is registered with objects, which destroys it; the caller disables the
// camera once its pictures are done, or it would be drawn into later frames as well.
Camera& MakeCamera(Objects& objects, const char* name, const std::vector<const char*>& components)
{
    GameObject& go = CreateGameObject(name, components.data(), components.size());
    objects.ids.push_back(go.GetInstanceID());
    Camera& camera = *go.QueryComponent<Camera>();
    // The path and field of view are changed while the camera is off, so it is enabled with its
    // final settings.
    camera.SetEnabled(false);
    camera.SetRenderingPath(1);
    camera.SetFieldOfView(90.0f);
    camera.SetEnabled(true);
    return camera;
}

// Prints results of placement, fading and grid calculations without drawing a frame, so it can run
// whether or not the pictures succeeded.
void PrintNumbers()
{
    // A GUITexture at (0.5, 0.5) scaled by half covers the middle of an 800 x 600 screen.
    {
        Objects objects;
        const char* components[] = {"Transform", "GUITexture"};
        GameObject& go = CreateGameObject("Placed", components, 2);
        objects.ids.push_back(go.GetInstanceID());
        go.QueryTransform()->SetPosition(Vector3f(0.5f, 0.5f, 0.0f));
        go.QueryTransform()->SetLocalScale(Vector3f(0.5f, 0.5f, 1.0f));
        const Rectf r = go.QueryComponent<GUITexture>()->GetScreenRect(Rectf(0, 0, 800, 600));
        std::printf("GUITexture at (0.5, 0.5) scale 0.5 on 800 x 600: (%g, %g, %g, %g)\n", r.x, r.y, r.width, r.height);
        objects.Destroy();
    }
    // A flare of fade speed 3 in frames of 0.1 s.
    {
        std::string in, out;
        // The same value runs through both loops: the fade out starts from wherever the fade in
        // stopped.
        float v = 0.0f;
        // The bound of 20 ends the loop even if the visibility never reaches 1. The assignment
        // inside the call both advances v and prints the new value.
        for (int i = 0; i < 20 && v < 1.0f; ++i)
            in += FormatText(" %g", v = FadeFlareVisibility(v, 1.0f, 3.0f, 0.1f));
        int frames = 0;
        while (v > 0.0f && frames < 20)
        {
            v = FadeFlareVisibility(v, 0.0f, 3.0f, 0.1f);
            ++frames;
        }
        std::printf("flare fades in:%s; out in %d frames\n", in.c_str(), frames);
    }
    // A proxy volume's automatic grid.
    std::printf("proxy volume (10, 3, 100) at density 0.5: (%d, %d, %d)\n", ComputeLPPVAutomaticResolution(0.5f, 10.0f),
        ComputeLPPVAutomaticResolution(0.5f, 3.0f), ComputeLPPVAutomaticResolution(0.5f, 100.0f));
}

// A reflection probe refreshed with and without time slicing, captured on the device.
void PrintProbeRefreshes()
{
    Objects objects;
    ReflectionProbes::Initialize();
    QualitySettings* quality = GetQualitySettingsIfLoaded();
    // A quality manager is made here just when none is loaded. The flag remembers that, so an
    // existing manager is left in its slot at the end.
    const bool madeQuality = quality == nullptr;
    if (madeQuality)
    {
        quality = objects.Make<QualitySettings>();
        SetManagerInstance(kQualitySettings, quality);
    }
    // The current index is used on the list of levels, so an empty list has to be passed over.
    if (!quality->GetLevels().empty())
        quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())].realtimeReflectionProbes = true;
    // The same probe set-up is run once per mode, so the two printed update counts differ by the
    // time slicing alone.
    const struct
    {
        const char* name;
        int32_t slicing;
    } modes[] = {{"individual faces", kReflectionProbeIndividualFaces}, {"no time slicing", kReflectionProbeNoTimeSlicing}};
    for (const auto& mode : modes)
    {
        const char* components[] = {"Transform", "ReflectionProbe"};
        GameObject& go = CreateGameObject("Probe", components, 2);
        objects.ids.push_back(go.GetInstanceID());
        ReflectionProbe& probe = *go.QueryComponent<ReflectionProbe>();
        probe.m_Mode = kReflectionProbeRealtime;
        // Refreshed on request, so the RequestRefresh below is what starts the capture being
        // counted.
        probe.m_RefreshMode = kReflectionProbeRefreshViaScripting;
        probe.m_TimeSlicingMode = mode.slicing;
        probe.m_Resolution = 16;
        ReflectionProbes& probes = GetReflectionProbes();
        if (!probes.IsEnabled(probe))
        {
            std::printf("probe (%s): realtime probes are off\n", mode.name);
            // The probe's game object is already in the list of ids, so leaving early here still
            // gets it destroyed at the end.
            continue;
        }
        probes.RequestRefresh(probe, mode.slicing, 0, false);
        int updates = 0;
        // One Update per device frame until the probe reports itself finished. The limit of 20
        // keeps a refresh that never ends from hanging the tool; the count printed is then 20.
        while (probe.refreshInProgress && updates < 20)
        {
            MainGfxDevice().BeginFrame();
            probes.Update();
            MainGfxDevice().EndFrame();
            ++updates;
        }
        std::printf("probe (%s): refreshed in %d update%s\n", mode.name, updates, updates == 1 ? "" : "s");
    }
    // The camera the probes capture with is not among the objects registered here, so it is looked
    // up by id and destroyed by hand. The lookup gives null when there is no such camera.
    if (Object* camera = Object::IDToPointer(GetReflectionProbes().GetProbeCameraInstanceID()))
        DestroyObjectImmediate(&static_cast<Camera*>(camera)->GetGameObject());
    GetReflectionProbes().ReleaseUnusedRenderData(true);
    // The slot is emptied before the objects are destroyed, so the manager instance made above is
    // not left registered after its end.
    if (madeQuality)
        SetManagerInstance(kQualitySettings, nullptr);
    objects.Destroy();
    // Two probes overlapping a node by volumes 6 and 2, equally important.
    const AABB node(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    // The node spans -1 to 1 on each axis. This box spans -0.5 to 2.5 in x and -1 to 1 in y and z,
    // so they share 1.5 * 2 * 2 = 6.
    const AABB first(Vector3f(1.0f, 0, 0), Vector3f(1.5f, 1, 1));
    // This one spans -1.5 to -0.5 in x, sharing 0.5 * 2 * 2 = 2 with the node.
    const AABB second(Vector3f(-1.0f, 0, 0), Vector3f(0.5f, 1, 1));
    std::printf("probe overlaps %g and %g: blend %g\n", ReflectionProbeOverlapVolume(node, first),
        ReflectionProbeOverlapVolume(node, second),
        ReflectionProbeBlendFactor(1, first, 1, second, node, 1, ReflectionProbeOverlapVolume(node, first),
            ReflectionProbeOverlapVolume(node, second)));
}


// --- The board under the sun ----------------------------------------------------

const float kDegrees = 3.14159265f / 180.0f;

// A box of half extent 1 with outward normals and texture coordinates over each face.
Mesh* MakeBox(Objects& objects)
{
    Mesh* mesh = objects.Make<Mesh>();
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    std::vector<uint32_t> indices;
    // Three axes times two sides give six faces. Each has four vertices of its own because normals
    // and texture coordinates differ between faces that meet at a corner: 24 vertices and 36
    // indices in all.
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f})
        {
            Vector3f n(0, 0, 0), u(0, 0, 0), v(0, 0, 0);
            n[axis] = side;
            // The face is spanned by the next two axes in cyclic order, so u cross v points along
            // the positive axis: for axis 0, y cross z is x.
            u[(axis + 1) % 3] = 1.0f;
            v[(axis + 2) % 3] = 1.0f;
            // Taken before the face's corners are added, so the indices 0 to 3 below refer to this
            // face.
            const uint32_t base = uint32_t(positions.size());
            for (const auto& c : {std::pair(-1.0f, -1.0f), std::pair(1.0f, -1.0f), std::pair(1.0f, 1.0f), std::pair(-1.0f, 1.0f)})
            {
                positions.push_back(n + u * c.first + v * c.second);
                normals.push_back(n);
                // Corners at -1 and 1 map to texture coordinates 0 and 1, so the whole texture
                // covers each face.
                uvs.push_back(Vector2f(c.first * 0.5f + 0.5f, c.second * 0.5f + 0.5f));
            }
            // Seen from outside, the corners of a negative side run the other way round. Swapping
            // two indices of each triangle gives both sides the same winding, without which half
            // of the faces would be culled.
            const uint32_t outward[6] = {0, 1, 2, 0, 2, 3}, inward[6] = {0, 2, 1, 0, 3, 2};
            for (uint32_t k : side > 0 ? outward : inward)
                indices.push_back(base + k);
        }
    mesh->SetVertices(positions.data(), positions.size());
    mesh->SetNormals(normals.data(), normals.size());
    mesh->SetUv(0, &uvs[0].x, 2, uvs.size());
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, true, 0);
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    return mesh;
}

// A checkered board of 8 x 8 squares, four tokens on it and the sun, seen from
// one side and above. The settings managers are the board's own while it lives.
struct Board
{
    // Owns the meshes, materials, textures, managers and game objects of the board; the raw
    // pointers below stay valid until its Destroy.
    Objects objects;
    // What the three manager slots held before Build, in the order of its slots array; null where
    // a slot was empty.
    Object* previous[3] = {};
    // Points into the quality manager's list of levels. Build sets it, and the functions that draw
    // the board change shadows and probes through it.
    QualitySetting* level = nullptr;
    Light* sun = nullptr;
    Camera* camera = nullptr;
    GraphicsSettings* graphics = nullptr;
    // Filled by Place with the board and its tokens. WriteLightShadowMap walks this list to gather
    // casters and receivers without a camera's culling.
    std::vector<MeshRenderer*> renderers;

    // Installs the managers, then makes the board, tokens, camera and sun. False means the quality
    // manager has no levels; sun, camera and level are then still null and must not be used,
    // though the destructor can restore the slots.
    bool Build(Shader& standard)
    {
        BuildSettings* build = objects.Make<BuildSettings>();
        build->hasShadows = true;
        QualitySettings* quality = objects.Make<QualitySettings>();
        graphics = objects.Make<GraphicsSettings>();
        const int slots[3] = {kBuildSettings, kQualitySettings, kGraphicsSettings};
        Object* mine[3] = {build, quality, graphics};
        for (int i = 0; i < 3; ++i)
        {
            // The old manager is read before it is replaced, so that the destructor can put it
            // back.
            previous[i] = ManagerInstanceAtOrNull(slots[i]);
            SetManagerInstance(slots[i], mine[i]);
        }
        if (quality->GetLevels().empty())
            return false;
        level = &quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())];
        level->shadows = 2;
        // With the eye some ten units from the board's middle, 16 keeps the shadows of the picture
        // within range. RenderBoardImages raises this and the cascade count for its last picture.
        level->shadowDistance = 16.0f;
        level->shadowCascades = 1;

        Mesh* box = MakeBox(objects);
        Texture2D* checker = objects.Make<Texture2D>();
        checker->CreatePixelStorage(8, 8, kTexFormatRGBA32, 0, 1, 1);
        std::vector<ColorRGBA32> squares(64);
        // One texel per square: (0, 0) is light, (1, 0) dark and (1, 1) light again.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                squares[size_t(y * 8 + x)] = (x + y) % 2 == 0 ? ColorRGBA32(235, 220, 190, 255) : ColorRGBA32(120, 80, 50, 255);
        checker->SetPixels32(0, squares.data(), squares.size());
        // Nearest filtering keeps the edges of the 8 x 8 texels hard when they are stretched over
        // the board.
        checker->GetSettings().m_FilterMode = kTexFilterNearest;
        checker->GetSettings().m_WrapU = checker->GetSettings().m_WrapV = kTexWrapClamp;
        checker->UploadToDevice(MainGfxDevice());
        Material* board = Material::CreateMaterial(&standard, 0);
        objects.ids.push_back(board->GetInstanceID());
        board->SetTexture(FastPropertyName("_MainTex"), checker);
        // The board's top at y = 0 over x, z in [-4, 4].
        Place(*box, *board, "Board", Vector3f(0, -0.1f, 0), Vector3f(4, 0.1f, 4));
        // Each position is the foot of a token on the board's top, and the height is its full
        // height.
        const struct
        {
            Vector3f position;
            float height;
            ColorRGBAf color;
        } tokens[] = {{{-2.5f, 0, -1.5f}, 0.6f, {0.9f, 0.2f, 0.2f, 1}}, {{-0.5f, 0, 0.5f}, 1.2f, {0.2f, 0.4f, 0.9f, 1}},
            {{1.5f, 0, -2.5f}, 0.4f, {0.2f, 0.8f, 0.3f, 1}}, {{2.5f, 0, 2.5f}, 0.8f, {0.9f, 0.8f, 0.2f, 1}}};
        for (const auto& token : tokens)
        {
            Material* material = Material::CreateMaterial(&standard, 0);
            objects.ids.push_back(material->GetInstanceID());
            material->SetColor(FastPropertyName("_Color"), token.color);
            // The box reaches from -1 to 1, so it is scaled by half the height and raised by the
            // same amount to stand on y = 0: a height of 1.2 gives scale 0.6 and centre 0.6,
            // spanning 0 to 1.2.
            Place(*box, *material, "Token", token.position + Vector3f(0, token.height * 0.5f, 0),
                Vector3f(0.35f, token.height * 0.5f, 0.35f));
        }

        // The temporary vector lives until the end of the whole call, so its data pointer is valid
        // for CreateGameObject.
        GameObject& eye = CreateGameObject("Eye", std::vector<const char*>{"Transform", "Camera"}.data(), 2);
        objects.ids.push_back(eye.GetInstanceID());
        eye.QueryTransform()->SetPosition(Vector3f(0, 6.5f, -7.5f));
        // Tilted 40 degrees down from a height of 6.5, the view axis meets the board 6.5 / tan(40)
        // = 7.7 further along z, at about z = 0.2, close to the middle.
        eye.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 40.0f * kDegrees));
        camera = eye.QueryComponent<Camera>();
        camera->SetEnabled(false);
        camera->SetRenderingPath(1);
        camera->SetFieldOfView(45.0f);
        camera->SetNear(0.5f);
        camera->SetFar(40.0f);
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(0.25f, 0.3f, 0.4f, 1.0f));
        camera->SetEnabled(true);

        // Low from the left and behind: long shadows towards +x and +z.
        GameObject& light = CreateGameObject("Sun", std::vector<const char*>{"Transform", "Light"}.data(), 2);
        objects.ids.push_back(light.GetInstanceID());
        // The right-hand rotation applies first: the light is pitched 35 degrees down and then
        // turned 50 degrees about y. A token 1.2 high thus throws a shadow 1.2 / tan(35) = 1.7
        // long.
        light.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 50.0f * kDegrees)
            * AxisAngleToQuaternion(Vector3f(1, 0, 0), 35.0f * kDegrees));
        // The shadow type is left to RenderBoardImages, which chooses hard or soft for each
        // picture.
        sun = light.QueryComponent<Light>();
        sun->SetType(kLightDirectional);
        sun->SetColor(ColorRGBAf(1, 0.95f, 0.85f, 1));
        sun->SetIntensity(1.0f);
        sun->SetShadowStrength(0.8f);
        return true;
    }
    // Makes one visible box: registers its game object for destruction, gives it the mesh and
    // material and adds its renderer to the list. The mesh and material are referred to by
    // instance id and must be registered by the caller.
    void Place(Mesh& mesh, Material& material, const char* name, const Vector3f& position, const Vector3f& scale)
    {
        GameObject& go = CreateGameObject(name, std::vector<const char*>{"MeshFilter", "MeshRenderer"}.data(), 2);
        objects.ids.push_back(go.GetInstanceID());
        go.QueryTransform()->SetPosition(position);
        go.QueryTransform()->SetLocalScale(scale);
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh.GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        // The slot has to exist before a material can be put in it.
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(material.GetInstanceID(), 0);
        renderers.push_back(&renderer);
    }
    // Destroys the board's objects and then gives the three slots back what they held. Build must
    // have been called before, because previous would otherwise be all null and would empty the
    // slots.
    ~Board()
    {
        objects.Destroy();
        const int slots[3] = {kBuildSettings, kQualitySettings, kGraphicsSettings};
        for (int i = 0; i < 3; ++i)
            SetManagerInstance(slots[i], previous[i]);
    }
};

// The depth values of a depth texture, read through a framebuffer of our own;
// empty when it cannot be read.
std::vector<float> ReadDepthTexture(uint32_t texture, uint32_t target, int width, int height)
{
    ApiGLES& api = GetGfxDeviceGLES()->GetApi();
    GLuint fbo = 0;
    api.glGenFramebuffers(1, &fbo);
    api.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // The target is either GL_TEXTURE_2D or one face of a cube, which is how the same function
    // serves the spot, sun and point light maps. Level 0 is read.
    api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, target, texture, 0);
    std::vector<float> depth;
    if (api.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    {
        // Which type a depth read takes depends on the depth format: floats, else 32 or 16 bits.
        depth.resize(size_t(width) * size_t(height));
        // Takes away an error recorded earlier, so that the check after the read speaks for that
        // read.
        api.glGetError();
        api.glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        if (api.glGetError() != GL_NO_ERROR)
        {
            std::vector<uint32_t> fixed(depth.size());
            // Full range 4294967295 becomes 1.0. The division is done in double because a float
            // cannot hold all 32-bit integers exactly.
            api.glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, fixed.data());
            if (api.glGetError() == GL_NO_ERROR)
                for (size_t i = 0; i < fixed.size(); ++i)
                    depth[i] = float(double(fixed[i]) / 4294967295.0);
            else
            {
                // The last attempt, with 65535 becoming 1.0. If this fails too, the values are
                // cleared and the caller sees an empty result instead of zeros that would pass for
                // depth.
                std::vector<uint16_t> shorts(depth.size());
                api.glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, shorts.data());
                if (api.glGetError() == GL_NO_ERROR)
                    for (size_t i = 0; i < shorts.size(); ++i)
                        depth[i] = float(shorts[i]) / 65535.0f;
                else
                    depth.clear();
            }
        }
    }
    // Reached whether or not the framebuffer was complete, so the temporary framebuffer is unbound
    // and deleted on each path.
    api.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    api.glDeleteFramebuffers(1, &fbo);
    return depth;
}

// Depth as grey, near black and far white, stretched over the values present in
// each of `tiles` side-by-side tiles (cascades keep their own ranges) so the
// casters stand out; the clear value (1) stays white.
bool WriteDepthImage(const std::vector<float>& depth, int width, int height, int tiles, const std::string& path)
{
    // Starting from 255 makes the image opaque; just the three colour bytes are written below.
    std::vector<uint8_t> rgba(depth.size() * 4, 255);
    // Both limits of 1 matter: one avoids dividing by zero tiles, the other keeps the step above
    // zero so that the loop over tiles ends.
    const int tileWidth = std::max(1, width / std::max(1, tiles));
    for (int tile = 0; tile * tileWidth < width && !depth.empty(); ++tile)
    {
        // Columns left over by the division form a narrower last tile: a width of 10 with 3 tiles
        // gives tiles of 3 starting at 0, 3, 6 and 9, and the last is cut to one column.
        const int x0 = tile * tileWidth, x1 = std::min(width, x0 + tileWidth);
        // The starting values are swapped on purpose, so the first depth below 1 replaces both. A
        // tile holding nothing but the clear value leaves them as they are.
        float nearest = 1.0f, farthest = 0.0f;
        for (int y = 0; y < height; ++y)
            for (int x = x0; x < x1; ++x)
                if (const float d = depth[size_t(y) * size_t(width) + size_t(x)]; d < 1.0f)
                {
                    nearest = std::min(nearest, d);
                    farthest = std::max(farthest, d);
                }
        // A tile with a single depth, or with none, would give a span of zero or less; 1 avoids
        // the division by zero, and a single depth comes out black.
        const float span = farthest > nearest ? farthest - nearest : 1.0f;
        for (int y = 0; y < height; ++y)
            for (int x = x0; x < x1; ++x)
            {
                const size_t i = size_t(y) * size_t(width) + size_t(x);
                // With depths from 0.2 to 0.6 in a tile, 0.4 lies halfway: 0.5 * 0.9 = 0.45,
                // written as 115. The factor 0.9 keeps the farthest caster visibly darker than the
                // white clear value.
                const float t = depth[i] >= 1.0f ? 1.0f : std::clamp((depth[i] - nearest) / span, 0.0f, 1.0f) * 0.9f;
                rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = uint8_t(t * 255.0f + 0.5f);
            }
    }
    // Deleted before the test for empty depth, so a failed read does not leave an older image to
    // be taken for this one.
    std::remove(path.c_str());
    if (depth.empty() || !WriteRGBA8PNG(path.c_str(), rgba.data(), width, height))
    {
        ErrorString(FormatText("the image '%s' was not written", path.c_str()));
        return false;
    }
    std::printf("Written %s\n", path.c_str());
    return true;
}

// The shadow map the sun drew last, named by a command buffer after it is drawn.
const char kCapturedMap[] = "_SedgeCapturedShadowMap";

// Hooks a command buffer to the light that publishes its shadow map under the global name above.
// It has to be added before the frame is rendered; WriteCapturedShadowMap picks the texture up
// afterwards.
void CaptureShadowMaps(Light& light)
{
    RenderingCommandBuffer* capture = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "capture");
    RenderTargetRef active;
    // Not a fixed texture but whichever target is active when the buffer runs, which after the
    // shadow map event is the map just drawn.
    active.builtinType = kBuiltinTargetCurrentActive;
    capture->SetGlobalTexture(FastPropertyName(kCapturedMap).index, active);
    light.AddCommandBuffer(kLightEventAfterShadowMap, capture);
    // Gives up this function's own reference; the buffer goes on being used by the light it was
    // added to.
    capture->Release();
}

// Follows the global name to a texture id and from there to the GL texture with its size. A
// missing property, an id of 0 and an unknown id end in the same error.
bool WriteCapturedShadowMap(int tiles, const std::string& path)
{
    const FastPropertyName name(kCapturedMap);
    const int index = GlobalShaderPassContext->properties.FindPropertyIndex(name, kShaderPropTexture);
    const uint32_t id = index >= 0 ? GlobalShaderPassContext->properties.GetTextureValue(index).binding.textureID : 0;
    const GLESTexture* entry = id != 0 ? TextureIdMapGLES::Get(id) : nullptr;
    if (entry == nullptr)
    {
        ErrorString(FormatText("no shadow map was drawn for '%s'", path.c_str()));
        return false;
    }
    return WriteDepthImage(ReadDepthTexture(entry->name, GL_TEXTURE_2D, int(entry->width), int(entry->height)),
        int(entry->width), int(entry->height), tiles, path);
}

// The RGBA8 pixels of one face and mip of a cube texture; empty when unreadable.
std::vector<uint8_t> ReadCubeFace(uint32_t texture, int face, int mip, int size)
{
    ApiGLES& api = GetGfxDeviceGLES()->GetApi();
    GLuint fbo = 0;
    api.glGenFramebuffers(1, &fbo);
    api.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // The GL constants of the six faces are consecutive in the order +x, -x, +y, -y, +z, -z, so a
    // face number from 0 to 5 can be added to the first. The caller's size must be that of the
    // chosen mip.
    api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), texture, mip);
    std::vector<uint8_t> rgba;
    if (api.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    {
        // Eight-bit faces read as bytes; floating-point (HDR) ones as floats, clamped.
        rgba.resize(size_t(size) * size_t(size) * 4);
        // Clears an earlier error, since the error state after the byte read decides whether the
        // float read is tried.
        api.glGetError();
        api.glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        if (api.glGetError() != GL_NO_ERROR)
        {
            // One float per channel. Values above 1 are cut to 255 and 0.5 becomes 128, so the
            // brightness beyond 1 is lost in the picture.
            std::vector<float> values(rgba.size());
            api.glReadPixels(0, 0, size, size, GL_RGBA, GL_FLOAT, values.data());
            if (api.glGetError() == GL_NO_ERROR)
                for (size_t i = 0; i < values.size(); ++i)
                    rgba[i] = uint8_t(std::clamp(values[i], 0.0f, 1.0f) * 255.0f + 0.5f);
            else
                rgba.clear();
        }
    }
    api.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    api.glDeleteFramebuffers(1, &fbo);
    return rgba;
}

// A realtime probe above the middle of the board, refreshed at once: its six faces
// in a row (+x, -x, +y, -y, +z, -z) and each filtered mip in a row below.
bool WriteProbeFaces(Board& board, const std::string& path)
{
    ReflectionProbes::Initialize();
    // Switched on for this picture and off again at the end, so the board pictures that follow are
    // drawn without realtime probes.
    board.level->realtimeReflectionProbes = true;
    GameObject& go = CreateGameObject("Probe", std::vector<const char*>{"Transform", "ReflectionProbe"}.data(), 2);
    board.objects.ids.push_back(go.GetInstanceID());
    go.QueryTransform()->SetPosition(Vector3f(0, 1.0f, 0));
    ReflectionProbe& probe = *go.QueryComponent<ReflectionProbe>();
    probe.m_Mode = kReflectionProbeRealtime;
    probe.m_RefreshMode = kReflectionProbeRefreshViaScripting;
    // Without time slicing the capture is not spread face by face over frames, so few updates
    // should be needed.
    probe.m_TimeSlicingMode = kReflectionProbeNoTimeSlicing;
    probe.m_Resolution = 32;
    probe.m_HDR = false;
    probe.m_BoxSize = Vector3f(10, 10, 10);
    ReflectionProbes& probes = GetReflectionProbes();
    bool ok = probes.IsEnabled(probe);
    if (ok)
    {
        probes.RequestRefresh(probe, kReflectionProbeNoTimeSlicing, 0, false);
        // Each update gets a device frame of its own; after 20 the loop gives up and whatever the
        // texture holds is written.
        for (int updates = 0; probe.refreshInProgress && updates < 20; ++updates)
        {
            MainGfxDevice().BeginFrame();
            probes.Update();
            MainGfxDevice().EndFrame();
        }
    }
    // Null when probes are off or no texture was made, which leads to the error below instead of a
    // read from a missing texture.
    const GLESTexture* entry = ok && probe.realtimeTexture != nullptr ? TextureIdMapGLES::Get(probe.realtimeTexture->GetTextureID()) : nullptr;
    std::vector<uint8_t> image;
    int width = 0, height = 0;
    if (entry != nullptr && entry->target == GL_TEXTURE_CUBE_MAP)
    {
        const int size = int(entry->width), mips = std::max(1, int(entry->mipCount));
        width = 6 * size;
        // The rows add up to the heights of the mips: a 32 texel face with six mips gives 32 + 16
        // + 8 + 4 + 2 + 1 = 63 rows, 6 * 32 = 192 wide.
        for (int m = 0; m < mips; ++m)
            height += std::max(1, size >> m);
        // Black with full alpha, which remains visible to the right of the smaller mips because
        // their six faces do not fill the width.
        image.assign(size_t(width) * size_t(height) * 4, 0);
        for (size_t i = 3; i < image.size(); i += 4)
            image[i] = 255;
        // Rows are written bottom first: the largest mip at the top of the picture.
        int row = height;
        for (int m = 0; m < mips && ok; ++m)
        {
            const int s = std::max(1, size >> m);
            // Moving down by the mip's height before copying gives its bottom row: from 63 the
            // first mip starts at 31, the second at 15, and the last ends at 0.
            row -= s;
            for (int face = 0; face < 6 && ok; ++face)
            {
                const std::vector<uint8_t> pixels = ReadCubeFace(entry->name, face, m, s);
                // An unreadable face stops the three loops and fails the picture; the check also
                // comes before the copy takes the address of an element.
                ok = !pixels.empty();
                for (int y = 0; y < s && ok; ++y)
                    std::memcpy(&image[(size_t(row + y) * size_t(width) + size_t(face * s)) * 4],
                        &pixels[size_t(y) * size_t(s) * 4], size_t(s) * 4);
            }
        }
    }
    else
        ok = false;
    std::remove(path.c_str());
    ok = ok && WriteRGBA8PNG(path.c_str(), image.data(), width, height);
    if (ok)
        std::printf("Written %s\n", path.c_str());
    else
        ErrorString(FormatText("the probe's faces were not written to '%s'", path.c_str()));
    // The capture camera belongs to the probes and not to the board's objects, so it is destroyed
    // separately.
    if (Object* camera = Object::IDToPointer(probes.GetProbeCameraInstanceID()))
        DestroyObjectImmediate(&static_cast<Camera*>(camera)->GetGameObject());
    // Destroyed now and not with the board, so that the later pictures of the board are drawn
    // without this probe.
    DestroyObjectImmediate(&go);
    probes.ReleaseUnusedRenderData(true);
    board.level->realtimeReflectionProbes = false;
    return ok;
}

// A spot or point light's shadow map, drawn for the board's casters the way a
// render loop draws the main light's, and written as grey: the spot's map as one
// image, the point light's six cube faces (+x, -x, +y, -y, +z, -z) in a row.
bool WriteLightShadowMap(Board& board, LightType type, const std::string& path)
{
    GameObject& go = CreateGameObject("Lamp", std::vector<const char*>{"Transform", "Light"}.data(), 2);
    board.objects.ids.push_back(go.GetInstanceID());
    Light& light = *go.QueryComponent<Light>();
    light.SetType(type);
    light.SetRange(12.0f);
    light.SetShadows(kShadowHard);
    if (type == kLightSpot)
    {
        // Above the near edge, looking down at the board's middle.
        go.QueryTransform()->SetPosition(Vector3f(-1.0f, 5.0f, -3.0f));
        // Tilted 55 degrees down from a height of 5, the axis meets the board 5 / tan(55) = 3.5
        // further along z, at z = 0.5.
        go.QueryTransform()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 55.0f * kDegrees));
        light.SetSpotAngle(80.0f);
    }
    else
        go.QueryTransform()->SetPosition(Vector3f(0.5f, 1.5f, -0.5f));
    // Told by hand after the object was placed, since the shadow map is prepared right below
    // without a camera render in between.
    light.OnTransformChanged();

    // The queue holds the nodes, the list the caster passes that refer to them by index, and
    // casterBounds the boxes of the casters. Receivers grows into one box around all filled nodes.
    RenderNodeQueue queue(kMemTempAlloc);
    ShadowCasterDrawList list;
    dynamic_array<AABB> casterBounds(kMemTempAlloc);
    MinMaxAABB receivers;
    for (MeshRenderer* renderer : board.renderers)
    {
        // The count before growing is the index of the new node.
        const uint32_t at = queue.GetNodeCount();
        queue.ResizeNodes(at + 1);
        RenderNodeFillArgs args;
        args.nodeIndex = int32_t(at);
        // The transform is brought up to date before the node is filled, because the world box
        // read from the node depends on it.
        renderer->UpdateTransformInfo();
        // A renderer that fills nothing leaves its reserved node unused: it adds no bounds and no
        // caster pass, so nothing refers to that index.
        if (renderer->FillRenderNode(queue, args) == -1)
            continue;
        const RenderNode& node = queue.GetNode(at);
        receivers.Encapsulate(node.worldAABB.GetMin());
        receivers.Encapsulate(node.worldAABB.GetMax());
        // A renderer without a shadow caster pass still counts as a receiver, but its box is kept
        // out of the caster bounds.
        if (CollectShadowCasterPasses(queue, at, 0xFF, list))
            casterBounds.push_back(node.worldAABB);
    }
    ShadowCullData cullData;
    ScriptableCullingParameters cameraParameters;
    GetCullingParameters(*board.camera, false, cameraParameters);
    // The shadow distance is the smaller of the camera's far plane and the quality level's
    // distance: at the time of these calls 40 and 16, so 16.
    SetupShadowCullData(cameraParameters, nullptr, 0, nullptr, board.level->shadowProjection, cullData,
        std::min(board.camera->GetFar(), board.level->shadowDistance));
    // The request borrows pointers to the light's data, cullData and casterBounds. These must stay
    // alive, and casterBounds must not grow after its data pointer is taken.
    ShadowMapRequest request;
    request.light = &light.GetWritableLightData();
    request.receiverBounds = receivers;
    request.camera = &cullData;
    request.splitStart = board.camera->GetNear();
    request.casterBounds = casterBounds.data();
    request.casterCount = int32_t(casterBounds.size());
    ShadowMapJobHeader* header = PrepareShadowMap(request, GetShadowMapSettings(*board.level,
        board.graphics->GetActiveTierSettings()), GetShadowMapDeviceLimits(GetGraphicsCaps()));
    RenderTexture* map = nullptr;
    // Without a header there is nothing to draw; map stays null and the function ends in the error
    // below after its clean-up.
    if (header != nullptr)
    {
        // The preparation has to be finished before its result is used for drawing.
        header->Complete();
        MainGfxDevice().BeginFrame();
        map = RenderShadowMap(*header, list, queue, *GlobalShaderPassContext, 0);
        RenderTexture::SetActive(nullptr);
        MainGfxDevice().EndFrame();
    }
    const GLESTexture* entry = map != nullptr ? TextureIdMapGLES::Get(map->GetTextureID()) : nullptr;
    bool ok = entry != nullptr;
    if (ok && type == kLightPoint)
    {
        const int size = int(entry->width);
        // Filled with the clear value 1, which WriteDepthImage shows as white.
        std::vector<float> faces(size_t(6 * size) * size_t(size), 1.0f);
        for (int face = 0; face < 6 && ok; ++face)
        {
            const std::vector<float> depth = ReadDepthTexture(entry->name, GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face),
                size, size);
            ok = !depth.empty();
            // Copies one row of a face into the strip. For faces of size 4 the strip is 24 wide,
            // so row 1 of face 2 starts at 1 * 24 + 2 * 4 = 32.
            for (int y = 0; y < size && ok; ++y)
                std::memcpy(&faces[(size_t(y) * size_t(6 * size) + size_t(face * size))], &depth[size_t(y) * size_t(size)],
                    size_t(size) * sizeof(float));
        }
        // Six tiles, so that the grey range is stretched for each face on its own.
        ok = ok && WriteDepthImage(faces, 6 * size, size, 6, path);
    }
    else if (ok)
        ok = WriteDepthImage(ReadDepthTexture(entry->name, GL_TEXTURE_2D, int(entry->width), int(entry->height)),
            int(entry->width), int(entry->height), 1, path);
    if (!ok)
        ErrorString(FormatText("no shadow map was drawn for '%s'", path.c_str()));
    // The map comes from the temporary pool and is returned once it has been read; this and the
    // header's release happen on failure too.
    if (map != nullptr)
        GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(map);
    if (header != nullptr)
        header->Release();
    queue.Clear(false);
    // The lamp goes now, before the next board picture, which is meant to be lit by the sun.
    DestroyObjectImmediate(&go);
    return ok;
}

// The board with hard and with soft shadows; the probe, spot and point maps drawn on
// their own; then the board under two cascades with the sun's map as grey.
void RenderBoardImages(Shader& standard, Shader& collector, GfxDevice& device, const std::string& output,
    std::vector<std::pair<std::string, bool>>& images)
{
    // A local, so its destructor puts the earlier managers back on both ways out of this function.
    Board board;
    if (!board.Build(standard))
    {
        // One failed entry is enough, because main turns any image not written into a failing exit
        // code.
        images.push_back({"lighting-board-hard.png", false});
        return;
    }
    board.sun->SetShadows(kShadowHard);
    images.push_back({"lighting-board-hard.png", RenderFrame(device, output + "/lighting-board-hard.png")});
    board.sun->SetShadows(kShadowSoft);
    images.push_back({"lighting-board-soft.png", RenderFrame(device, output + "/lighting-board-soft.png")});
    // The three maps are drawn between the board pictures while the level still has one cascade
    // and a distance of 16.
    images.push_back({"lighting-probe-faces.png", WriteProbeFaces(board, output + "/lighting-probe-faces.png")});
    images.push_back({"lighting-shadowmap-spot.png", WriteLightShadowMap(board, kLightSpot,
        output + "/lighting-shadowmap-spot.png")});
    images.push_back({"lighting-shadowmap-point.png", WriteLightShadowMap(board, kLightPoint,
        output + "/lighting-shadowmap-point.png")});
    // Two cascades: the near one ends over the board's near half.
    // Cascades are collected into a screen-space shadow texture that the receivers read.
    board.graphics->GetActiveTierSettings().useCascadedShadowMaps = true;
    board.graphics->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Shader = PPtr<Shader>(&collector);
    // The level is changed last because nothing sets these values back for the pictures before it.
    board.level->shadowCascades = 2;
    board.level->shadowDistance = 27.0f;
    CaptureShadowMaps(*board.sun);
    // Resets the global name to id 0, so that a frame that draws no shadow map is reported as an
    // error and no older texture is read in its place.
    GlobalShaderPassContext->properties.SetTextureID(FastPropertyName(kCapturedMap), 0, 2, 0);
    const bool drawn = RenderFrame(device, output + "/lighting-board-cascades.png");
    images.push_back({"lighting-board-cascades.png", drawn});
    // The map is looked for only after a frame that was written. Two tiles give each cascade its
    // own grey range.
    images.push_back({"lighting-shadowmap-cascades.png",
        drawn && WriteCapturedShadowMap(2, output + "/lighting-shadowmap-cascades.png")});
    board.camera->SetEnabled(false);
}

// Prints the call and returns the exit code 2, so main can return its result directly.
int Usage()
{
    std::fprintf(stderr, "usage: sedge-lighting -shaders <folder> [-golden <folder>] <output folder>\n");
    return 2;
}
} // namespace

// Exits with 0 when the pictures were written and match, 1 when something failed and 2 for a wrong
// call. The device must exist before the shaders are packed, and the shaders before any material
// is made.
int main(int argc, char** argv)
{
    std::string shaders, golden, output;
    if (!HeadlessTool::ParseShaderToolArguments(argc, argv, shaders, golden, output))
        return Usage();
    if (shaders.empty() || output.empty())
        return Usage();

    HeadlessTool::StartEngine(argc, argv, 0);
    GfxDevice* device = HeadlessTool::StartGLES(kScreenWidth, kScreenHeight, kShellRenderingAPIGLES32);
    if (device == nullptr)
        return 1;
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);

    bool ok = true;
    Objects objects;
    Shader* sixSided = PackShader(objects, shaders, "Skybox-6Sided.shader", "Skybox/6 Sided");
    Shader* procedural = PackShader(objects, shaders, "Skybox-Procedural.shader", "Skybox/Procedural");
    Shader* guiTexture = PackShader(objects, shaders, "Internal-GUITexture.shader", "Hidden/Internal-GUITexture");
    ok = sixSided != nullptr && procedural != nullptr && guiTexture != nullptr;
    // The probes' capture copies and filters with these.
    const char* const filters[][2] = {{"Internal-CubeCopy.shader", "Hidden/CubeCopy"},
        {"Internal-CubeBlur.shader", "Hidden/CubeBlur"}, {"Internal-BlitCopy.shader", "Hidden/BlitCopy"},
        {"Internal-CubeBlend.shader", "Hidden/CubeBlend"}};
    // PackShader stands first in the && so that the remaining shaders are still packed, and their
    // problems reported, after one has failed.
    for (const auto& filter : filters)
        ok = PackShader(objects, shaders, filter[0], filter[1]) != nullptr && ok;

    RenderSettings* settings = objects.Make<RenderSettings>();
    SetManagerInstance(kRenderSettings, settings);
    // A flat grey ambient: the lit material takes its ambient from the objects' spherical harmonics.
    settings->m_AmbientMode = RenderSettings::kAmbientCustom;
    // Cleared first because AddAmbient adds to what the probe already holds.
    settings->m_AmbientProbe.SetZero();
    settings->m_AmbientProbe.AddAmbient(ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f));
    settings->UpdateAmbientProbe();
    // (image, written)
    std::vector<std::pair<std::string, bool>> images;
    if (ok)
    {
        // The six-sided sky: each face its own colour; the camera looks along +z, a little up and to the right.
        Material* sky = Material::CreateMaterial(sixSided, 0);
        objects.ids.push_back(sky->GetInstanceID());
        // Paired by index with the colours below, so the front face is red, the back green, the
        // left blue and the right yellow.
        const char* faces[] = {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"};
        const ColorRGBA32 colors[] = {ColorRGBA32(200, 60, 60, 255), ColorRGBA32(60, 200, 60, 255),
            ColorRGBA32(60, 60, 200, 255), ColorRGBA32(200, 200, 60, 255), ColorRGBA32(60, 200, 200, 255),
            ColorRGBA32(200, 60, 200, 255)};
        // The 4 is the size of a texture of one colour; the objects list owns it.
        for (int f = 0; f < 6; ++f)
            sky->SetTexture(FastPropertyName(faces[f]), SolidTexture(objects, 4, colors[f]));
        sky->SetColor(FastPropertyName("_Tint"), ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f));
        settings->m_SkyboxMaterial = sky;
        Camera& camera = MakeCamera(objects, "Sky", {"Transform", "Camera"});
        camera.SetClearFlags(Camera::kSkybox);
        Transform& transform = *camera.GetGameObject().QueryTransform();
        transform.SetRotation(EulerToQuaternion(Vector3f(-0.3f, 0.6f, 0.0f)));
        images.push_back({"lighting-sky6.png", RenderFrame(*device, output + "/lighting-sky6.png")});
        // Four quadrants (red, green; blue, white from the bottom) through three effects
        // from a texture to the screen: mirrored in x and in y, white ends bottom left.
        Texture2D* quadrants = objects.Make<Texture2D>();
        quadrants->CreatePixelStorage(2, 2, kTexFormatRGBA32, 0, 1, 1);
        const ColorRGBA32 corners[4] = {ColorRGBA32(220, 40, 40, 255), ColorRGBA32(40, 220, 40, 255),
            ColorRGBA32(40, 40, 220, 255), ColorRGBA32(240, 240, 240, 255)};
        quadrants->SetPixels32(0, corners, 4);
        quadrants->GetSettings().m_FilterMode = kTexFilterNearest;
        quadrants->GetSettings().m_WrapU = quadrants->GetSettings().m_WrapV = kTexWrapClamp;
        quadrants->UploadToDevice(*device);
        images.push_back({"lighting-effects.png", RenderEffectsFrame(*device, *quadrants, output + "/lighting-effects.png")});

        // The procedural sky sphere with the sun's default direction, seen level.
        Material* sphere = Material::CreateMaterial(procedural, 0);
        objects.ids.push_back(sphere->GetInstanceID());
        // The camera of the first sky is used again; just the material and its rotation change.
        settings->m_SkyboxMaterial = sphere;
        transform.SetRotation(EulerToQuaternion(Vector3f(0.0f, 0.0f, 0.0f)));
        images.push_back({"lighting-procedural.png", RenderFrame(*device, output + "/lighting-procedural.png")});
        // Both the camera and the sky are taken away, so that the GUI picture shows nothing but
        // its own camera's clear colour and textures.
        camera.SetEnabled(false);
        settings->m_SkyboxMaterial = nullptr;

        // GUI textures over a grey screen: a plain one in the middle half and a
        // nine-slice one (4-texel borders) stretched along the bottom.
        Camera& gui = MakeCamera(objects, "GUI", {"Transform", "Camera", "GUILayer"});
        gui.SetClearFlags(Camera::kSolidColor);
        gui.SetBackgroundColor(ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f));
        const char* elementComponents[] = {"Transform", "GUITexture"};
        GameObject& plain = CreateGameObject("Plain", elementComponents, 2);
        objects.ids.push_back(plain.GetInstanceID());
        plain.QueryTransform()->SetPosition(Vector3f(0.5f, 0.5f, 0.0f));
        plain.QueryTransform()->SetLocalScale(Vector3f(0.5f, 0.5f, 1.0f));
        plain.QueryComponent<GUITexture>()->SetTexture(SolidTexture(objects, 8, ColorRGBA32(230, 120, 30, 255)));
        GameObject& sliced = CreateGameObject("Sliced", elementComponents, 2);
        objects.ids.push_back(sliced.GetInstanceID());
        sliced.QueryTransform()->SetPosition(Vector3f(0.0f, 0.0f, 1.0f));
        // With a scale of zero the size comes from the pixel inset alone.
        sliced.QueryTransform()->SetLocalScale(Vector3f(0.0f, 0.0f, 1.0f));
        GUITexture& slicedTexture = *sliced.QueryComponent<GUITexture>();
        slicedTexture.SetTexture(SolidTexture(objects, 16, ColorRGBA32(40, 90, 220, 255), 4, ColorRGBA32(250, 250, 250, 255)));
        // Starting at 16 and 224 wide it ends at 240, leaving 16 pixels free on either side of the
        // 256 wide screen.
        slicedTexture.m_PixelInset = Rectf(16, 8, 224, 24);
        // The same 4 as the border drawn into the texture, so the corners keep their size and just
        // the middle is stretched.
        slicedTexture.m_LeftBorder = slicedTexture.m_RightBorder = slicedTexture.m_TopBorder = slicedTexture.m_BottomBorder = 4;
        slicedTexture.m_Color = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
        images.push_back({"lighting-guitexture.png", RenderFrame(*device, output + "/lighting-guitexture.png")});
        gui.SetEnabled(false);

        // The board under the sun, with the maps its lights draw.
        Shader* error = PackShader(objects, shaders, "Internal-ErrorShader.shader", "Hidden/InternalErrorShader");
        // Each shader is packed only when the one before it was, so a collector that is not null
        // proves that all three are there.
        Shader* standard = error != nullptr ? PackShader(objects, shaders, "Standard.shader", "Standard") : nullptr;
        Shader* collector = standard != nullptr ? PackShader(objects, shaders, "Internal-ScreenSpaceShadows.shader",
            "Hidden/Internal-ScreenSpaceShadows") : nullptr;
        if (collector != nullptr)
        {
            // The generated textures must exist while the lit board is drawn and are destroyed
            // when its pictures are done.
            BuildGeneratedTextures();
            RenderBoardImages(*standard, *collector, *device, output, images);
            DestroyGeneratedTextures();
        }
        else
            ok = false;
    }
    // The slot is emptied before objects destroys the settings it points to.
    SetManagerInstance(kRenderSettings, nullptr);
    for (const auto& [name, written] : images)
        ok = ok && written;
    PrintNumbers();
    // The refreshes capture with the filter shaders packed above, so they are skipped after a
    // failure.
    if (ok)
        PrintProbeRefreshes();
    // The comparison stands before ok in the &&, so once begun it covers each image and reports
    // more than the first difference.
    if (ok && !golden.empty())
        for (const auto& image : images)
            ok = CompareWithGolden(output + "/" + image.first, golden + "/" + image.first) && ok;

    objects.Destroy();
    // The engine's own cached materials (probe filters, blits, GUI textures) go with the exit.
    ok = HeadlessTool::StopEngine() && ok;
    return ok ? 0 : 1;
}
