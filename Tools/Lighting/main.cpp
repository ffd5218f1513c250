// sedge-lighting: the light-side pictures and numbers on the OpenGL ES device,
// headless. It draws a camera's view under a six-sided sky (one colour per face)
// and under the procedural sky sphere, a picture through three image effects
// (printing which pooled temporaries they pass along), and a GUITexture and a nine-slice GUI
// texture over a cleared screen, writing each frame as a PNG; it prints the
// GUITexture's placement on an 800 x 600 screen, a flare fading in and out and a
// proxy volume's grid. The shaders are packed from the engine's shader folder.
//   sedge-lighting -shaders <folder> [-golden <folder>] <output folder>
// With -golden each written image is compared with the one of the same name in
// that folder (each channel within a small tolerance).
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
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Camera/LightProbeProxyVolume.h"
#include "Runtime/Camera/ReflectionProbe.h"
#include "Runtime/Camera/ReflectionProbeCulling.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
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
#include "Tools/ShaderPacker/ShaderPacker.h"

namespace
{
const int32_t kScreenWidth = 256;
const int32_t kScreenHeight = 128;
const int kPixelTolerance = 3;

int s_ProblemMessages = 0;

void CountProblemMessages(const LogEntryData&, LogType type, bool)
{
    if (type != LogType_Log)
        ++s_ProblemMessages;
}

struct Objects
{
    std::vector<int32_t> ids;
    template<class T>
    T* Make()
    {
        T* object = Object::Produce<T>();
        object->Reset();
        ids.push_back(object->GetInstanceID());
        return object;
    }
    void Destroy()
    {
        for (size_t i = ids.size(); i-- > 0;)
            if (Object* o = Object::IDToPointer(ids[i]))
                DestroyObjectImmediate(o);
        ids.clear();
    }
};

// Packs a shader description and loads the packed form as the player would.
Shader* PackShader(Objects& objects, const std::string& folder, const char* file, const char* name)
{
    Shader* packed = objects.Make<Shader>();
    std::string error;
    if (!PackShaderFile((folder + "/" + file).c_str(), *packed, error))
    {
        ErrorString(FormatText("cannot pack %s: %s", file, error.c_str()));
        return nullptr;
    }
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    packed->WriteBinary(writer);
    Shader* shader = objects.Make<Shader>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    shader->ReadBinary(reader);
    shader->RebuildAfterReload();
    shader->AwakeFromLoad(kDidLoadThreaded);
    GetScriptMapper().AddShader(shader, name);
    return shader;
}

// A texture of one colour, with a frame of another when `frame` is not zero wide.
Texture2D* SolidTexture(Objects& objects, int size, ColorRGBA32 color, int frame = 0, ColorRGBA32 frameColor = {})
{
    Texture2D* texture = objects.Make<Texture2D>();
    texture->CreatePixelStorage(size, size, kTexFormatRGBA32, 0, 1, 1);
    std::vector<ColorRGBA32> pixels(size_t(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const bool edge = x < frame || y < frame || x >= size - frame || y >= size - frame;
            pixels[size_t(y * size + x)] = edge ? frameColor : color;
        }
    texture->SetPixels32(0, pixels.data(), pixels.size());
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->GetSettings().m_WrapU = texture->GetSettings().m_WrapV = kTexWrapClamp;
    texture->UploadToDevice(MainGfxDevice());
    return texture;
}

bool ReadPNG(const char* path, png_image& image, std::vector<uint8_t>& pixels)
{
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

bool CompareWithGolden(const std::string& output, const std::string& golden)
{
    png_image a, b;
    std::vector<uint8_t> pa, pb;
    if (!ReadPNG(output.c_str(), a, pa) || !ReadPNG(golden.c_str(), b, pb))
    {
        ErrorString(FormatText("cannot read '%s' or '%s'", output.c_str(), golden.c_str()));
        return false;
    }
    if (a.width != b.width || a.height != b.height)
    {
        ErrorString(FormatText("%s: size %ux%u differs from the expected %ux%u", output.c_str(), a.width, a.height,
            b.width, b.height));
        return false;
    }
    size_t differing = 0;
    for (size_t i = 0; i < pa.size(); ++i)
        if (std::abs(int(pa[i]) - int(pb[i])) > kPixelTolerance)
            ++differing;
    if (differing != 0)
    {
        ErrorString(FormatText("%s: %zu channel values differ from the expected image by more than %d", output.c_str(),
            differing, kPixelTolerance));
        return false;
    }
    std::printf("Image matches %s\n", golden.c_str());
    return true;
}

// Renders the screen cameras once and writes the presented frame.
bool RenderFrame(GfxDevice& device, const std::string& path)
{
    device.BeginFrame();
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    RenderTexture::SetActive(nullptr);
    std::remove(path.c_str());
    SetPresentImagePathGLES(path.c_str());
    device.PresentFrame();
    SetPresentImagePathGLES("");
    device.EndFrame();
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

// Three image effects from a texture to the screen: each names what it reads and
// writes and how many pooled temporaries are in use, then blits (mirrored in x,
// mirrored in y, copied).
struct EffectChain
{
    RenderTexture* source = nullptr;
    std::vector<RenderTexture*> seen;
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
EffectChain* s_Chain = nullptr;

struct Effect
{
    const char* name;
    Vector2f scale, offset;
};

void RunEffect(void* user, RenderTexture* source, RenderTexture* destination)
{
    const Effect& effect = *static_cast<const Effect*>(user);
    const std::string from = s_Chain->Name(source), to = s_Chain->Name(destination);
    std::printf("effect %s: %s -> %s, temporaries in use %d\n", effect.name, from.c_str(), to.c_str(),
        GetRenderBufferManager()->GetTextures().GetInUseCount());
    ImageFilters::Blit(*GlobalShaderPassContext, source, destination, -1, 0, effect.scale, effect.offset,
        ImageFilters::kBlitSetRenderTarget);
}

bool RenderEffectsFrame(GfxDevice& device, Texture& picture, const std::string& path)
{
    RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
    RenderTexture* source = pool.GetTempBufferBySize(kScreenWidth, kScreenHeight, 2, 8, 0, 1);
    if (source == nullptr)
        return false;
    const int32_t inUse = pool.GetInUseCount();
    static const Effect kEffects[] = {{"mirror x", Vector2f(-1, 1), Vector2f(1, 0)},
        {"mirror y", Vector2f(1, -1), Vector2f(0, 1)}, {"copy", Vector2f(1, 1), Vector2f(0, 0)}};
    std::vector<ImageEffectEntry> effects;
    for (int i = 0; i < 3; ++i)
    {
        ImageEffectEntry entry;
        entry.userData = const_cast<Effect*>(&kEffects[i]);
        entry.callback = &RunEffect;
        entry.kind = kImageEffectFinal;
        entry.position = i;
        effects.push_back(entry);
    }
    EffectChain chain;
    chain.source = source;
    s_Chain = &chain;
    device.BeginFrame();
    ImageFilters::Blit(*GlobalShaderPassContext, &picture, source, -1, 0, Vector2f(1, 1), Vector2f(0, 0),
        ImageFilters::kBlitSetRenderTarget);
    ImageFilters::RenderImageEffects(*GlobalShaderPassContext, source, nullptr, effects);
    s_Chain = nullptr;
    std::printf("effects: %d temporaries taken, %d still in use, the source %s\n", int(chain.seen.size()),
        pool.GetInUseCount() - inUse, source->IsCreated() ? "kept" : "released");
    RenderTexture::SetActive(nullptr);
    std::remove(path.c_str());
    SetPresentImagePathGLES(path.c_str());
    device.PresentFrame();
    SetPresentImagePathGLES("");
    device.EndFrame();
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

Camera& MakeCamera(Objects& objects, const char* name, const std::vector<const char*>& components)
{
    GameObject& go = CreateGameObject(name, components.data(), components.size());
    objects.ids.push_back(go.GetInstanceID());
    Camera& camera = *go.QueryComponent<Camera>();
    camera.SetEnabled(false);
    camera.SetRenderingPath(1);
    camera.SetFieldOfView(90.0f);
    camera.SetEnabled(true);
    return camera;
}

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
        float v = 0.0f;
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
    const bool madeQuality = quality == nullptr;
    if (madeQuality)
    {
        quality = objects.Make<QualitySettings>();
        SetManagerInstance(kQualitySettings, quality);
    }
    if (!quality->GetLevels().empty())
        quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())].realtimeReflectionProbes = true;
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
        probe.m_RefreshMode = kReflectionProbeRefreshViaScripting;
        probe.m_TimeSlicingMode = mode.slicing;
        probe.m_Resolution = 16;
        ReflectionProbes& probes = GetReflectionProbes();
        if (!probes.IsEnabled(probe))
        {
            std::printf("probe (%s): realtime probes are off\n", mode.name);
            continue;
        }
        probes.RequestRefresh(probe, mode.slicing, 0, false);
        int updates = 0;
        while (probe.refreshInProgress && updates < 20)
        {
            MainGfxDevice().BeginFrame();
            probes.Update();
            MainGfxDevice().EndFrame();
            ++updates;
        }
        std::printf("probe (%s): refreshed in %d update%s\n", mode.name, updates, updates == 1 ? "" : "s");
    }
    if (Object* camera = Object::IDToPointer(GetReflectionProbes().GetProbeCameraInstanceID()))
        DestroyObjectImmediate(&static_cast<Camera*>(camera)->GetGameObject());
    GetReflectionProbes().ReleaseUnusedRenderData(true);
    if (madeQuality)
        SetManagerInstance(kQualitySettings, nullptr);
    objects.Destroy();
    // Two probes overlapping a node by volumes 6 and 2, equally important.
    const AABB node(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    const AABB first(Vector3f(1.0f, 0, 0), Vector3f(1.5f, 1, 1));
    const AABB second(Vector3f(-1.0f, 0, 0), Vector3f(0.5f, 1, 1));
    std::printf("probe overlaps %g and %g: blend %g\n", ReflectionProbeOverlapVolume(node, first),
        ReflectionProbeOverlapVolume(node, second),
        ReflectionProbeBlendFactor(1, first, 1, second, node, 1, ReflectionProbeOverlapVolume(node, first),
            ReflectionProbeOverlapVolume(node, second)));
}

int Usage()
{
    std::fprintf(stderr, "usage: sedge-lighting -shaders <folder> [-golden <folder>] <output folder>\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::string shaders, golden, output;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-shaders") == 0 && i + 1 < argc)
            shaders = argv[++i];
        else if (std::strcmp(argv[i], "-golden") == 0 && i + 1 < argc)
            golden = argv[++i];
        else if (argv[i][0] != '-' && output.empty())
            output = argv[i];
        else
            return Usage();
    }
    if (shaders.empty() || output.empty())
        return Usage();

    SetupArgv(argc, argv);
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    GetGlobalCallbacks().logMessage.Register(&CountProblemMessages);
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();

    SetSelectedRenderingAPI(kShellRenderingAPIGLES3);
    SetDisplaySizeGLES(kScreenWidth, kScreenHeight);
    SetPresentImagePathGLES("");
    RegisterGfxDeviceGLES();
    SetGfxThreadingMode(0);
    GfxDevice* device = CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0);
    if (device == nullptr)
    {
        std::fprintf(stderr, "could not create the OpenGL ES device\n");
        return 1;
    }
    SetMainGfxDevice(device);
    CreateScreenManager();
    SetShellScreenSize(kScreenWidth, kScreenHeight, 0.0f);
    SetTextureGfxDevice(device);
    RenderTextureMap::Create();
    CreateRenderBufferManager();
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);

    bool ok = true;
    Objects objects;
    Shader* sixSided = PackShader(objects, shaders, "Skybox-6Sided.shader", "Skybox/6 Sided");
    Shader* procedural = PackShader(objects, shaders, "Skybox-Procedural.shader", "Skybox/Procedural");
    Shader* guiTexture = PackShader(objects, shaders, "Internal-GUITexture.shader", "Hidden/Internal-GUITexture");
    ok = sixSided != nullptr && procedural != nullptr && guiTexture != nullptr;
    // The probes' capture copies and filters with these.
    const char* const filters[][2] = {{"Internal-CubeCopy.shader", "Hidden/CubeCopy"},
        {"Internal-CubeBlur.shader", "Hidden/CubeBlur"}, {"Internal-BlitCopy.shader", "Hidden/BlitCopy"}};
    for (const auto& filter : filters)
        ok = PackShader(objects, shaders, filter[0], filter[1]) != nullptr && ok;

    RenderSettings* settings = objects.Make<RenderSettings>();
    SetManagerInstance(kRenderSettings, settings);
    // (image, written)
    std::vector<std::pair<std::string, bool>> images;
    if (ok)
    {
        // The six-sided sky: each face its own colour; the camera looks along +z, a little up and to the right.
        Material* sky = Material::CreateMaterial(sixSided, 0);
        objects.ids.push_back(sky->GetInstanceID());
        const char* faces[] = {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"};
        const ColorRGBA32 colors[] = {ColorRGBA32(200, 60, 60, 255), ColorRGBA32(60, 200, 60, 255),
            ColorRGBA32(60, 60, 200, 255), ColorRGBA32(200, 200, 60, 255), ColorRGBA32(60, 200, 200, 255),
            ColorRGBA32(200, 60, 200, 255)};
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
        settings->m_SkyboxMaterial = sphere;
        transform.SetRotation(EulerToQuaternion(Vector3f(0.0f, 0.0f, 0.0f)));
        images.push_back({"lighting-procedural.png", RenderFrame(*device, output + "/lighting-procedural.png")});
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
        sliced.QueryTransform()->SetLocalScale(Vector3f(0.0f, 0.0f, 1.0f));
        GUITexture& slicedTexture = *sliced.QueryComponent<GUITexture>();
        slicedTexture.SetTexture(SolidTexture(objects, 16, ColorRGBA32(40, 90, 220, 255), 4, ColorRGBA32(250, 250, 250, 255)));
        slicedTexture.m_PixelInset = Rectf(16, 8, 224, 24);
        slicedTexture.m_LeftBorder = slicedTexture.m_RightBorder = slicedTexture.m_TopBorder = slicedTexture.m_BottomBorder = 4;
        slicedTexture.m_Color = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
        images.push_back({"lighting-guitexture.png", RenderFrame(*device, output + "/lighting-guitexture.png")});
    }
    SetManagerInstance(kRenderSettings, nullptr);
    for (const auto& [name, written] : images)
        ok = ok && written;
    PrintNumbers();
    if (ok)
        PrintProbeRefreshes();
    if (ok && !golden.empty())
        for (const auto& image : images)
            ok = CompareWithGolden(output + "/" + image.first, golden + "/" + image.first) && ok;

    objects.Destroy();
    // The engine's own cached materials (probe filters, blits, GUI textures) go as in the player's exit.
    UnloadAllObjects();
    Material::ReleaseEmptySlotMaterial();
    GetRenderBufferManager()->CleanupAll();
    RenderTextureMap::Destroy();
    SetTextureGfxDevice(nullptr);
    ShutdownGfxDevice();
    SetApiGfxDevice(nullptr);
    ReleaseScreenManager();
    DestroyVirtualFileSystem();
    CallRuntimeCleanups();
    MemoryManagerFrameMaintenance(true);
    MemoryManagerThreadCleanup();
    if (s_ProblemMessages > 0)
    {
        std::printf("%d error- or warning-level messages\n", s_ProblemMessages);
        ok = false;
    }
    return ok ? 0 : 1;
}
