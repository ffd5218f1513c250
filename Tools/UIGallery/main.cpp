// sedge-uigallery: the eleven ready-made controls of the UI framework, built
// with its control factory on one overlay canvas and drawn headless on the
// OpenGL ES device into a PNG. The picture is then read back and each
// control's place is checked: its own pixels differ from the background,
// its caption, label or hint draws glyphs, a margin around it stays
// background, and the dropdown's inactive list draws nothing below it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasManager.h"
#include "Packages/UI/Controls/ControlFactory.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/UIModule.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Transform/RectTransform.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

namespace
{
const int kWidth = 800;
const int kHeight = 600;
// The camera clears to this; the canvas draws over it.
const ColorRGBA32 kBackground(38, 38, 51, 255);

struct Entry
{
    const char* name;
    std::function<SE::GameObject*()> build;
    float x, y;     // centre of the control on the screen, from the bottom left
    bool sparse;    // glyphs or a small box: some pixel inside differs, not the centre
    bool labelled;  // a caption, label or hint draws dark glyphs inside
};

int32_t DrawFrame(GfxDevice& device)
{
    device.BeginFrame();
    const int32_t start = device.GetFrameStats().drawCalls;
    HeadlessTool::DrawCanvasesAndCameras();
    return device.GetFrameStats().drawCalls - start;
}


// The screen rectangle of a laid-out object, from the bottom left.
Rectf ScreenRect(GameObject& go)
{
    auto* rect = static_cast<UI::RectTransform*>(go.QueryTransform());
    const Rectf r = rect->GetRect();
    const Vector3f low = rect->TransformPoint(Vector3f(r.x, r.y, 0));
    const Vector3f high = rect->TransformPoint(Vector3f(r.x + r.width, r.y + r.height, 0));
    // The overlay canvas's world is the screen in pixels.
    return Rectf(low.x, low.y, high.x - low.x, high.y - low.y);
}

struct Picture
{
    png_image image {};
    std::vector<uint8_t> pixels;

    // (x, y) from the bottom left; false outside the picture.
    bool IsBackground(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height))
            return true;
        const uint8_t* p = &pixels[(size_t(int(image.height) - 1 - y) * image.width + size_t(x)) * 4];
        return std::abs(p[0] - kBackground.r) <= 3 && std::abs(p[1] - kBackground.g) <= 3 && std::abs(p[2] - kBackground.b) <= 3;
    }
    // Pixels darker than the white controls that are not background either: glyphs.
    int CountInked(int x0, int y0, int x1, int y1) const
    {
        int inked = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, int(image.height)); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, int(image.width)); ++x)
            {
                const uint8_t* p = &pixels[(size_t(int(image.height) - 1 - y) * image.width + size_t(x)) * 4];
                inked += !IsBackground(x, y) && p[0] < 200 ? 1 : 0;
            }
        return inked;
    }
    int CountDrawn(int x0, int y0, int x1, int y1) const
    {
        int drawn = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                drawn += IsBackground(x, y) ? 0 : 1;
        return drawn;
    }
};

// Whether the control drew inside its rectangle and nothing in a ring of 6
// pixels 4 pixels outside it (where the dropdown's list would hang if it
// were not left inactive).
bool CheckPlace(const Picture& picture, const char* name, const Rectf& r, bool sparse, bool labelled)
{
    const int x0 = int(std::lround(r.x)), y0 = int(std::lround(r.y));
    const int x1 = int(std::lround(r.x + r.width)), y1 = int(std::lround(r.y + r.height));
    bool ok = true;
    if (sparse ? picture.CountDrawn(x0, y0, x1, y1) == 0 : picture.IsBackground((x0 + x1) / 2, (y0 + y1) / 2))
    {
        std::printf("%s: nothing drawn inside (%d, %d)-(%d, %d)\n", name, x0, y0, x1, y1);
        ok = false;
    }
    if (labelled && picture.CountInked(x0, y0, x1, y1) == 0)
    {
        std::printf("%s: no text drawn inside (%d, %d)-(%d, %d)\n", name, x0, y0, x1, y1);
        ok = false;
    }
    const int outside = picture.CountDrawn(x0 - 10, y0 - 10, x1 + 10, y0 - 4) + picture.CountDrawn(x0 - 10, y1 + 4, x1 + 10, y1 + 10) +
                        picture.CountDrawn(x0 - 10, y0 - 4, x0 - 4, y1 + 4) + picture.CountDrawn(x1 + 4, y0 - 4, x1 + 10, y1 + 4);
    if (outside > 0)
    {
        std::printf("%s: %d pixels drawn around (%d, %d)-(%d, %d)\n", name, outside, x0, y0, x1, y1);
        ok = false;
    }
    if (ok)
        std::printf("%s: drawn at (%d, %d), %d x %d\n", name, x0, y0, x1 - x0, y1 - y0);
    return ok;
}

int Usage()
{
    std::fprintf(stderr, "usage: sedge-uigallery [-shaders <folder>] <gallery.png>\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string shaders = "Data/Shaders", picturePath;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-shaders") == 0 && i + 1 < argc)
            shaders = argv[++i];
        else if (argv[i][0] != '-' && picturePath.empty())
            picturePath = argv[i];
        else
            return Usage();
    }
    if (picturePath.empty())
        return Usage();
    if (const std::filesystem::path folder = std::filesystem::path(picturePath).parent_path(); !folder.empty())
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }

    HeadlessTool::StartEngine(argc, argv, 0);
    GfxDevice* device = HeadlessTool::StartGLES(kWidth, kHeight);
    if (device == nullptr)
        return 1;
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    GfxDeviceInitializedCallbacks().Invoke();

    // The built-in resources hold the labels' font.
    // Beside the picture, so that two builds running the gallery at once keep apart.
    const std::filesystem::path pictureFolder = std::filesystem::path(picturePath).parent_path();
    const std::string resources = ((pictureFolder.empty() ? std::filesystem::path(".") : pictureFolder) / "uigallery-resources").string();
    {
        DataBuilder builder;
        if (!builder.WriteBuiltinResources(shaders + "/", resources))
        {
            std::fprintf(stderr, "cannot write the built-in resources: %s\n", builder.GetError().c_str());
            return 1;
        }
    }
    GetPersistentManager().SetPathRemap("library/sedge default resources", (resources + "/sedge default resources").c_str());

    // The script runtime with the UI framework, listed as the player lists it.
    if (!sr::IsInitialized() && !InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
    {
        std::fprintf(stderr, "the script runtime did not start\n");
        return 1;
    }
    SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    {
        dynamic_array<core::string> names;
        dynamic_array<int32_t> kinds;
        for (const char* name : {SE::kCoreModuleAssembly, SE::kTextRenderingModuleAssembly, SE::kUIModuleAssembly, SUI::kUIAssembly})
        {
            names.push_back(core::string(name));
            kinds.push_back(names.size() == 1 ? 0 : 2);
        }
        MonoManagerInstance().SetAssemblies(names, kinds);
        MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
    }
    BuiltinResourcesInstance().Initialize();
    // Images without a sprite draw the white texture.
    BuildGeneratedTextures();

    HeadlessTool::Objects objects;
    if (HeadlessTool::PackShader(objects, shaders, "UI-Default.shader", "UI/Default") == nullptr)
        return 1;
    RenderSettings* settings = objects.Make<RenderSettings>();
    SetManagerInstance(kRenderSettings, settings);
    UI::CreateCanvasManager();

    // A camera only clears the screen; the controls are on an overlay canvas.
    {
        const char* components[] = {"Transform", "Camera"};
        GameObject& go = CreateGameObject("Camera", components, 2);
        objects.Keep(&go);
        go.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
        Camera& camera = *go.QueryComponent<Camera>();
        camera.SetEnabled(false);
        camera.SetOrthographic(true);
        camera.SetOrthographicSize(kHeight / 2.0f);
        camera.SetCullingMask(0);
        camera.SetClearFlags(Camera::kSolidColor);
        camera.SetBackgroundColor(ColorRGBAf(kBackground.r / 255.0f, kBackground.g / 255.0f, kBackground.b / 255.0f, 1.0f));
        camera.SetEnabled(true);
    }
    GameObject* canvasObject = nullptr;
    {
        const char* components[] = {"RectTransform", "Canvas"};
        canvasObject = &CreateGameObject("Canvas", components, 2);
        objects.Keep(canvasObject);
        canvasObject->QueryComponent<UI::Canvas>()->m_RenderMode = UI::kScreenSpaceOverlay;
    }
    UI::GetCanvasManager()->SortCanvases();

    // Four columns and three rows of cells 200 x 200; the panel fills a
    // holder of its own, as a panel fills whatever it is put in.
    using F = SUI::ControlFactory;
    const SUI::ControlSprites sprites {};
    const Entry entries[] = {
        {"Panel", [&] { return F::MakePanel(sprites); }, 100, 500, false, false},
        {"Button", [&] { return F::MakeButton(sprites); }, 300, 500, false, true},
        {"Text", [] { return F::MakeText(); }, 500, 500, true, true},
        {"Image", [] { return F::MakeImage(); }, 700, 500, false, false},
        {"RawImage", [] { return F::MakeRawImage(); }, 100, 300, false, false},
        {"Slider", [&] { return F::MakeSlider(sprites); }, 300, 300, false, false},
        {"Scrollbar", [&] { return F::MakeScrollbar(sprites); }, 500, 300, false, false},
        {"Toggle", [&] { return F::MakeToggle(sprites); }, 700, 300, true, true},
        {"InputField", [&] { return F::MakeInputField(sprites); }, 100, 100, false, true},
        {"Dropdown", [&] { return F::MakeDropdown(sprites); }, 300, 160, false, true},
        {"Scroll View", [&] { return F::MakeScrollView(sprites); }, 600, 120, false, false},
    };
    std::vector<GameObject*> roots;
    for (const Entry& e : entries)
    {
        Transform* parent = canvasObject->QueryTransform();
        Vector2f at(e.x - kWidth / 2.0f, e.y - kHeight / 2.0f);
        if (std::strcmp(e.name, "Panel") == 0)
        {
            const char* components[] = {"RectTransform"};
            GameObject& holder = CreateGameObject("Panel Holder", components, 1);
            objects.Keep(&holder);
            holder.QueryTransform()->SetParent(parent, Transform::kLocalPositionStays);
            auto* rect = static_cast<UI::RectTransform*>(holder.QueryTransform());
            rect->SetSizeDelta(Vector2f(160, 120));
            rect->SetAnchoredPosition(at);
            parent = holder.QueryTransform();
            at = Vector2f(0, 0);
        }
        auto* go = static_cast<GameObject*>(e.build()->GetCachedPtr());
        objects.Keep(go);
        go->QueryTransform()->SetParent(parent, Transform::kLocalPositionStays);
        if (std::strcmp(e.name, "Panel") != 0)
            static_cast<UI::RectTransform*>(go->QueryTransform())->SetAnchoredPosition(at);
        roots.push_back(go);
    }

    // The first frame lays the canvas out; the second draws it as laid out.
    for (int frame = 0; frame < 2; ++frame)
    {
        DrawFrame(*device);
        device->PresentFrame();
        device->EndFrame();
    }
    std::printf("frame gallery: %d draw calls\n", int(DrawFrame(*device)));
    bool ok = HeadlessTool::PresentTo(*device, picturePath);

    Picture picture;
    if (ok && !HeadlessTool::ReadPNG(picturePath.c_str(), picture.image, picture.pixels))
        ok = false;
    if (ok)
    {
        for (size_t i = 0; i < roots.size(); ++i)
            ok = CheckPlace(picture, entries[i].name, ScreenRect(*roots[i]), entries[i].sparse, entries[i].labelled) && ok;
    }

    SetManagerInstance(kRenderSettings, nullptr);
    UI::DestroyCanvasManager();
    objects.Destroy();
    DestroyGeneratedTextures();
    ok = HeadlessTool::StopEngine() && ok;
    std::error_code ec;
    std::filesystem::remove_all(resources, ec);
    return ok ? 0 : 1;
}
