// sedge-uibackend: the UI back end and the immediate-mode GUI on the OpenGL ES
// device, headless. One frame holds an overlay canvas (images from two textures,
// a rectangle-clipped child, a stencil-masked child under a mask with its pop
// material, a group at alpha 0.5, text laid out by the script text generator), a
// camera canvas, a sprite mask over two sprites and a GUI window with two
// buttons, a toggle, a slider, a text field and a scroll view of twenty labels.
// The frame is written, then injected input (a click, a toggle, a slider drag, a
// tap and typing on the on-screen keyboard, a wheel) is replayed through the GUI
// event queue, each outcome printed, and the frame after is written.
//   sedge-uibackend [-shaders <folder>] [-check] [-recording] <ui.png> <ui-after.png>
// With -check the frames' pixels are checked at known places. With -recording
// the same frames run on the recording device, which writes no image but prints
// each frame's draw calls from its log; both runs print the frames' draw counts.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>

#include "Modules/IMGUI/GUIManager.h"
#include "Modules/IMGUI/GUIState.h"
#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/IMGUI/IMGUIModule.h"
#include "Modules/IMGUI/IMGUIResources.h"
#include "Modules/SpriteMask/SpriteMask.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasGroup.h"
#include "Modules/UI/CanvasManager.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Text.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/IMGUIModule/GUIContainers.h"
#include "ScriptAPI/IMGUIModule/GUIContent.h"
#include "ScriptAPI/IMGUIModule/GUISkin.h"
#include "ScriptAPI/IMGUIModule/GUIStyle.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

namespace SE = SedgeEngine;

namespace
{
const int32_t kWidth = 400;
const int32_t kHeight = 300;

using HeadlessTool::Objects;
using HeadlessTool::PackShader;
using HeadlessTool::SolidTexture;

// A quad of the given canvas-space rectangle, white, with uvs over the texture.
Mesh* RectMesh(Objects& objects, float x, float y, float w, float h)
{
    Mesh* m = objects.Make<Mesh>();
    const Vector3f p[4] = {Vector3f(x, y, 0), Vector3f(x, y + h, 0), Vector3f(x + w, y + h, 0), Vector3f(x + w, y, 0)};
    m->SetVertices(p, 4);
    const ColorRGBA32 c[4] = {ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255),
        ColorRGBA32(255, 255, 255, 255), ColorRGBA32(255, 255, 255, 255)};
    m->SetColors32(c, 4);
    const float uv[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    m->SetUv(0, uv, 2, 4);
    const uint32_t idx[6] = {0, 1, 2, 2, 3, 0};
    m->SetSubMeshCount(1, false);
    m->SetIndices(idx, 6, 0, kPrimitiveTriangles, true, 0);
    return m;
}

GameObject& MakeObject(Objects& objects, const char* name, Transform* parent, const char* transformClass = "RectTransform")
{
    const char* components[] = {transformClass};
    GameObject& go = CreateGameObject(name, components, 1);
    objects.Keep(&go);
    if (parent != nullptr)
        go.QueryTransform()->SetParent(parent, Transform::kLocalPositionStays);
    return go;
}

template<class T>
T* Add(GameObject& go)
{
    return static_cast<T*>(AddComponent(go, T::GetTypeStatic(), nullptr, nullptr));
}

// An element drawing `mesh` with `material` and `texture` (null: white).
UI::CanvasRenderer* AddElement(GameObject& go, Mesh* mesh, Material* material, Texture* texture, ColorRGBAf tint = {1, 1, 1, 1})
{
    UI::CanvasRenderer* r = Add<UI::CanvasRenderer>(go);
    r->SetMesh(mesh);
    r->SetMaterialCount(1);
    r->SetMaterial(material, 0);
    r->SetTexture(texture);
    r->SetColor(Vector4f(tint.r, tint.g, tint.b, tint.a));
    return r;
}

Material* StencilMaterial(Objects& objects, Shader* shader, float ref, float comp, float op, float colorMask)
{
    Material* m = Material::CreateMaterial(shader, 0);
    objects.Keep(m);
    m->SetFloat(FastPropertyName("_Stencil"), ref);
    m->SetFloat(FastPropertyName("_StencilComp"), comp);
    m->SetFloat(FastPropertyName("_StencilOp"), op);
    m->SetFloat(FastPropertyName("_ColorMask"), colorMask);
    return m;
}

// --- the GUI behaviour: one window of controls, with its state -------------------

struct DemoGUI
{
    BehaviourListNode node;
    ControlIDList list;
    bool toggle = false;
    float slider = 0.0f;
    // Script objects held here are kept alive through handles: the collector does not see this struct.
    System::String* field = nullptr;
    sr::GCHandle fieldHandle = sr::kInvalidHandle;
    sr::GCHandle windowHandle = sr::kInvalidHandle;
    void SetField(System::String* text)
    {
        if (fieldHandle != sr::kInvalidHandle)
            sr::FreeHandle(fieldHandle);
        field = text;
        fieldHandle = sr::NewStrongHandle(text);
    }
    SE::Vector2 scroll {0, 0};
    int clicks[2] = {0, 0};
    System::Action<int32_t>* window = nullptr;
};
DemoGUI* s_GUI = nullptr;

// The window at (190, 10) of the screen, 200 x 280; controls at window-relative rectangles.
const SE::Rect kWindow {190, 10, 200, 280};
const SE::Rect kButton1 {10, 25, 85, 24};
const SE::Rect kButton2 {105, 25, 85, 24};
const SE::Rect kToggle {10, 60, 180, 20};
const SE::Rect kSlider {10, 90, 180, 14};
const SE::Rect kField {10, 115, 180, 22};
const SE::Rect kScroll {10, 150, 180, 120};
const float kRowHeight = 20.0f;

void WindowContents(int32_t)
{
    DemoGUI& g = *s_GUI;
    for (int b = 0; b < 2; ++b)
        if (SE::GUI::Button(b == 0 ? kButton1 : kButton2, sr::Str(b == 0 ? "One" : "Two")))
        {
            ++g.clicks[b];
            std::printf("button %d clicked\n", b + 1);
        }
    SE::GUISkin* skin = SE::GUI::get_skin();
    g.toggle = SE::GUI::Toggle(kToggle, g.toggle, SE::GUIContent::Temp(sr::Str("Sound")), skin->get_toggle());
    g.slider = SE::GUI::HorizontalSlider(kSlider, g.slider, 0.0f, 1.0f, skin->GetBuiltin(SE::GUISkin::kHorizontalSlider),
        skin->GetBuiltin(SE::GUISkin::kHorizontalSliderThumb));
    g.SetField(SE::GUI::TextField(kField, g.field));
    const SE::Rect view {0, 0, 160, 20 * kRowHeight};
    g.scroll = SE::GUIContainers::BeginScrollView(kScroll, g.scroll, view, false, false,
        skin->GetBuiltin(SE::GUISkin::kHorizontalScrollbar), skin->GetBuiltin(SE::GUISkin::kVerticalScrollbar), skin->GetBuiltin(SE::GUISkin::kScrollView));
    for (int i = 0; i < 20; ++i)
        SE::GUI::Label(SE::Rect {4, i * kRowHeight, 150, kRowHeight}, sr::Str(FormatText("Label %d", i + 1).c_str()));
    SE::GUIContainers::EndScrollView(true);
}

ScriptingObjectPtr InvokeDemoOnGUI(ScriptingObjectPtr, ScriptingMethodPtr)
{
    try
    {
        SE::GUIContainers::Window(1, kWindow, s_GUI->window, SE::GUIContent::Temp(sr::Str("Controls")),
            SE::GUI::get_skin()->get_window());
    }
    catch (const sr::ScriptException& e)
    {
        return reinterpret_cast<ScriptingObjectPtr>(e.Object());
    }
    return nullptr;
}

void InstallDemoBehaviour(GUIManager& manager, DemoGUI& gui)
{
    GUIBehaviourAccess& a = manager.Access();
    a.displayMask = [](BehaviourListNode&) { return int32_t(1); };
    a.useGUILayout = [](BehaviourListNode&) { return true; };
    a.instanceID = [](BehaviourListNode&) { return int32_t(1); };
    a.controlIDList = [](BehaviourListNode&) { return &s_GUI->list; };
    a.doGUI = [](BehaviourListNode&, int32_t layoutType, int32_t skinMode, int32_t display) {
        return RunOnGUI(display, s_GUI->list, layoutType, skinMode, nullptr, 1, nullptr);
    };
    a.resolve = [](int32_t id) -> BehaviourListNode* { return id == 1 ? &s_GUI->node : nullptr; };
    a.cursorLocked = [] { return false; };
    GetGUIScriptCallbacks().invokeOnGUI = &InvokeDemoOnGUI;
    manager.AddGUIBehaviour(gui.node);
}

// Input as the shell queues it; GUI positions are from the top left.
void Queue(int32_t type, float x, float y, Vector2f delta = Vector2f(0, 0))
{
    GUIEvent e(0);
    e.type = type;
    e.mousePosition = Vector2f(x, y);
    e.delta = delta;
    e.clickCount = type == kEventMouseDown ? 1 : 0;
    GetGUIEventManager().QueueEvent(e);
}

void SendInput()
{
    if (GUIManager* manager = GetGUIManager())
        manager->SendQueuedEvents();
    GetGUIEventManager().Clear();
}

// --- frames ---------------------------------------------------------------------

struct Scene
{
    Objects objects;
    Camera* camera = nullptr;
    TextRendering::Font* font = nullptr;
};

using HeadlessTool::ReadPNG;


// Draws one frame as the player does: canvases updated, cameras (with the camera
// canvas and the sprites), overlays, then the GUI's repaint.
// Returns the draw calls the frame made.
int32_t DrawFrame(GfxDevice& device)
{
    device.BeginFrame();
    const int32_t start = device.GetFrameStats().drawCalls;
    HeadlessTool::DrawCanvasesAndCameras();
    if (GUIManager* gui = GetGUIManager())
        gui->RepaintDisplay(0);
    return device.GetFrameStats().drawCalls - start;
}

GfxDeviceRecording* s_Recorder = nullptr;

// Ends a frame: on the OpenGL ES device its image is written; on the recording
// device its draw calls are printed from the log.
bool EndFrame(GfxDevice& device, const std::string& path, const char* name, int32_t draws)
{
    std::printf("frame %s: %d draw calls\n", name, int(draws));
    if (s_Recorder == nullptr)
        return HeadlessTool::PresentTo(device, path);
    device.PresentFrame();
    device.EndFrame();
    for (const std::string& line : s_Recorder->GetLog())
        if (line.rfind("Draw", 0) == 0)
            std::printf("recorded %s\n", line.c_str());
    s_Recorder->ClearLog();
    return true;
}


// --- pixel checks -----------------------------------------------------------------

struct Image
{
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    // x, y from the top left, as the GUI counts.
    const uint8_t* At(int32_t x, int32_t y) const { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

bool LoadImage(const std::string& path, Image& image)
{
    png_image info;
    if (!ReadPNG(path.c_str(), info, image.pixels))
        return false;
    image.width = int32_t(info.width);
    image.height = int32_t(info.height);
    return true;
}

const int kTolerance = 8;

// A pixel of the given colour; canvas places are given from the bottom left.
struct ColourCheck
{
    const char* what;
    int32_t x, yFromBottom;
    uint8_t r, g, b;
};

bool CheckColours(const Image& image, const char* name, const ColourCheck* checks, size_t count)
{
    bool ok = true;
    for (size_t i = 0; i < count; ++i)
    {
        const ColourCheck& c = checks[i];
        const uint8_t* p = image.At(c.x, image.height - 1 - c.yFromBottom);
        const bool match = std::abs(p[0] - c.r) <= kTolerance && std::abs(p[1] - c.g) <= kTolerance &&
            std::abs(p[2] - c.b) <= kTolerance;
        std::printf("%s: %s at (%d, %d): (%d, %d, %d) %s\n", name, c.what, c.x, c.yFromBottom, p[0], p[1], p[2],
            match ? "as expected" : FormatText("EXPECTED (%d, %d, %d)", c.r, c.g, c.b).c_str());
        ok = ok && match;
    }
    return ok;
}

// The brightest channel value inside a rectangle (top-left based).
int Brightest(const Image& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int best = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
        {
            const uint8_t* p = image.At(x, y);
            best = std::max(best, std::min({int(p[0]), int(p[1]), int(p[2])}));
        }
    return best;
}

bool CheckFrames(const std::string& beforePath, const std::string& afterPath)
{
    Image before, after;
    if (!LoadImage(beforePath, before) || !LoadImage(afterPath, after))
    {
        std::printf("the frames cannot be read\n");
        return false;
    }
    const uint8_t bg[3] = {38, 38, 51};
    const ColourCheck canvas[] = {
        {"first texture", 30, 260, 220, 50, 50},
        {"second texture", 75, 260, 50, 90, 230},
        {"clipped child inside its rectangle", 30, 210, 51, 204, 76},
        {"clipped child cut at its rectangle", 70, 210, bg[0], bg[1], bg[2]},
        {"masked child inside the mask", 125, 210, 242, 217, 25},
        {"masked area clear left of the mask", 105, 210, bg[0], bg[1], bg[2]},
        {"masked area clear right of the mask", 160, 210, bg[0], bg[1], bg[2]},
        {"group at half alpha", 50, 160, 146, 146, 153},
        {"camera canvas", 170, 80, 242, 140, 25},
        {"sprite shown inside the sprite mask, inside it", 90, 30, 230, 51, 153},
        {"sprite shown inside the sprite mask, outside it", 50, 30, bg[0], bg[1], bg[2]},
        {"sprite shown outside the sprite mask, outside it", 150, 30, 77, 230, 230},
        {"sprite shown outside the sprite mask, inside it", 110, 30, bg[0], bg[1], bg[2]},
    };
    bool ok = CheckColours(before, "ui.png", canvas, sizeof(canvas) / sizeof(canvas[0]));
    ok = CheckColours(after, "ui-after.png", canvas, sizeof(canvas) / sizeof(canvas[0])) && ok;
    // White text from the generator over the dark background.
    const int text = Brightest(before, 10, kHeight - 130, 180, kHeight - 100);
    std::printf("ui.png: text brightest %d %s\n", text, text > 200 ? "as expected" : "EXPECTED over 200");
    ok = ok && text > 200;
    // The field's new text: bright letters where the empty field had none.
    const int32_t fx = int32_t(kWindow.m_XMin + kField.m_XMin), fy = int32_t(kWindow.m_YMin + kField.m_YMin);
    const int fieldBefore = Brightest(before, fx + 4, fy + 4, fx + 60, fy + 18);
    const int fieldAfter = Brightest(after, fx + 4, fy + 4, fx + 60, fy + 18);
    std::printf("field text brightest %d before, %d after %s\n", fieldBefore, fieldAfter,
        fieldAfter > fieldBefore + 80 ? "as expected" : "EXPECTED brighter");
    ok = ok && fieldAfter > fieldBefore + 80;
    // The slider's thumb left its start for three quarters of the way along.
    const int32_t sy = int32_t(kWindow.m_YMin + kSlider.m_YMin + kSlider.m_Height / 2);
    auto differs = [&](int32_t x, int32_t y) {
        const uint8_t* a = before.At(x, y);
        const uint8_t* b = after.At(x, y);
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60;
    };
    const int32_t startX = int32_t(kWindow.m_XMin + kSlider.m_XMin + 5);
    const int32_t endX = int32_t(kWindow.m_XMin + kSlider.m_XMin - 1 + 0.75f * (kSlider.m_Width + 2 - 12) + 6);
    const bool moved = differs(startX, sy) && differs(endX, sy);
    std::printf("slider thumb moved from x %d to x %d: %s\n", startX, endX, moved ? "as expected" : "NOT SEEN");
    return ok && moved;
}

int Usage()
{
    std::fprintf(stderr, "usage: sedge-uibackend [-shaders <folder>] [-check] [-recording] <ui.png> <ui-after.png>\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::string shaders = "Data/Shaders", before, after;
    bool check = false, recording = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-shaders") == 0 && i + 1 < argc)
            shaders = argv[++i];
        else if (std::strcmp(argv[i], "-recording") == 0)
            recording = true;
        else if (std::strcmp(argv[i], "-check") == 0)
            check = true;
        else if (argv[i][0] != '-' && before.empty())
            before = argv[i];
        else if (argv[i][0] != '-' && after.empty())
            after = argv[i];
        else
            return Usage();
    }
    if (before.empty() || after.empty())
        return Usage();

    HeadlessTool::StartEngine(argc, argv, 0);
    GfxDevice* device = nullptr;
    if (recording)
    {
        // The same frames on the recording device, whose log lists every call.
        s_Recorder = new GfxDeviceRecording();
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
        SetApiGfxDevice(s_Recorder);
        SetGfxThreadingMode(0);
        device = s_Recorder;
        HeadlessTool::UseDevice(device, kWidth, kHeight);
    }
    else if ((device = HeadlessTool::StartGLES(kWidth, kHeight)) == nullptr)
        return 1;
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    GfxDeviceInitializedCallbacks().Invoke();

    // The built-in resources: the default skin and font, as the data builder writes them.
    // Each run writes its own folder, removed when the program ends: two runs at
    // once (two build trees) must never read each other's half-written file.
    struct TemporaryFolder
    {
        std::string path;
        ~TemporaryFolder()
        {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    } resourcesFolder;
    std::string folder = (std::filesystem::temp_directory_path() / "sedge-uibackend-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
    {
        std::fprintf(stderr, "cannot make a temporary folder for the built-in resources: %s\n", std::strerror(errno));
        return 1;
    }
    resourcesFolder.path = folder;
    const std::string resources = folder;
    {
        DataBuilder builder;
        if (!builder.WriteBuiltinResources(shaders + "/", resources))
        {
            std::fprintf(stderr, "cannot write the built-in resources: %s\n", builder.GetError().c_str());
            return 1;
        }
    }
    GetPersistentManager().SetPathRemap("library/sedge default resources", (resources + "/sedge default resources").c_str());
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    {
        dynamic_array<core::string> names;
        dynamic_array<int32_t> kinds;
        names.push_back(core::string(SE::kCoreModuleAssembly));
        kinds.push_back(0);
        names.push_back(core::string(SE::kIMGUIModuleAssembly));
        kinds.push_back(2);
        MonoManagerInstance().SetAssemblies(names, kinds);
        MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
    }
    BuiltinResourcesInstance().Initialize();

    bool ok = true;
    Scene scene;
    Objects& objects = scene.objects;
    Shader* uiShader = PackShader(objects, shaders, "UI-Default.shader", "UI/Default");
    Shader* spriteShader = PackShader(objects, shaders, "Sprites-Default.shader", "Sprites/Default");
    Shader* maskShader = PackShader(objects, shaders, "Sprites-Mask.shader", "Sprites/Mask");
    const char* const gui[][2] = {{"Internal-GUITextureBlit.shader", "Hidden/Internal-GUITextureBlit"},
        {"Internal-GUITextureClip.shader", "Hidden/Internal-GUITextureClip"},
        {"Internal-GUITextureClipText.shader", "Hidden/Internal-GUITextureClipText"},
        {"Internal-GUIRoundedRect.shader", "Hidden/Internal-GUIRoundedRect"}};
    for (const auto& g : gui)
        ok = PackShader(objects, shaders, g[0], g[1]) != nullptr && ok;
    ok = ok && uiShader != nullptr && spriteShader != nullptr && maskShader != nullptr;
    if (!ok)
        return 1;

    InitializeIMGUIModule();
    UI::CreateCanvasManager();
    DemoGUI demo;
    s_GUI = &demo;
    demo.SetField(sr::Str(""));
    demo.window = System::Action<int32_t>::FromLambda([](int32_t id) { WindowContents(id); });
    demo.windowHandle = sr::NewStrongHandle(demo.window);
    InstallDemoBehaviour(*GetGUIManager(), demo);

    RenderSettings* settings = objects.Make<RenderSettings>();
    SetManagerInstance(kRenderSettings, settings);

    // The camera: orthographic, one unit a pixel, the screen's centre at the origin.
    {
        const char* components[] = {"Transform", "Camera"};
        GameObject& go = CreateGameObject("Camera", components, 2);
        objects.Keep(&go);
        go.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
        Camera& camera = *go.QueryComponent<Camera>();
        camera.SetEnabled(false);
        camera.SetRenderingPath(1);
        camera.SetOrthographic(true);
        camera.SetOrthographicSize(kHeight / 2.0f);
        camera.SetNear(0.3f);
        camera.SetFar(100.0f);
        camera.SetClearFlags(Camera::kSolidColor);
        camera.SetBackgroundColor(ColorRGBAf(0.15f, 0.15f, 0.2f, 1.0f));
        camera.SetEnabled(true);
        scene.camera = &camera;
    }

    Material* uiMaterial = Material::CreateMaterial(uiShader, 0);
    objects.Keep(uiMaterial);
    Texture2D* red = SolidTexture(objects, 8, ColorRGBA32(220, 50, 50, 255), 1, ColorRGBA32(255, 255, 255, 255));
    Texture2D* blue = SolidTexture(objects, 8, ColorRGBA32(50, 90, 230, 255));
    // Plain coloured elements sample a white texture, as images without a sprite do.
    Texture2D* white = SolidTexture(objects, 16, ColorRGBA32(255, 255, 255, 255));

    // The overlay canvas: positions are from the screen's centre, y up.
    GameObject& root = MakeObject(objects, "Overlay", nullptr);
    UI::Canvas* overlay = Add<UI::Canvas>(root);
    overlay->m_RenderMode = UI::kScreenSpaceOverlay;
    UI::GetCanvasManager()->SortCanvases();
    const float cx = -kWidth / 2.0f, cy = -kHeight / 2.0f; // screen pixel (0, 0), bottom left
    auto element = [&](const char* name, Transform* parent, float x, float y, float w, float h, Material* m, Texture* t,
                       ColorRGBAf tint = {1, 1, 1, 1}) -> UI::CanvasRenderer* {
        GameObject& go = MakeObject(objects, name, parent);
        return AddElement(go, RectMesh(objects, cx + x, cy + y, w, h), m, t, tint);
    };
    Transform* rootT = root.QueryTransform();
    // Two images of each texture.
    element("red 1", rootT, 10, 240, 40, 40, uiMaterial, red);
    element("blue 1", rootT, 55, 240, 40, 40, uiMaterial, blue);
    element("red 2", rootT, 100, 240, 40, 40, uiMaterial, red);
    element("blue 2", rootT, 145, 240, 30, 40, uiMaterial, blue);
    // A green image 80 wide clipped to its left 40.
    UI::CanvasRenderer* clipped = element("clipped", rootT, 10, 190, 80, 40, uiMaterial, white, {0.2f, 0.8f, 0.3f, 1});
    clipped->EnableRectClipping(Rectf(cx + 10, cy + 190, 40, 40));
    // A mask writes 1 into the stencil over (110, 190, 30, 40) without colour; its child, a
    // yellow 70 x 40, shows only there; the pop material clears the mask after the child.
    Material* maskWrite = StencilMaterial(objects, uiShader, 1, 8, 2, 0);   // always, replace, no colour
    Material* maskedRead = StencilMaterial(objects, uiShader, 1, 3, 0, 15); // equal, keep
    Material* maskPop = StencilMaterial(objects, uiShader, 0, 8, 2, 0);     // always, replace with 0
    GameObject& maskGO = MakeObject(objects, "mask", rootT);
    UI::CanvasRenderer* mask = AddElement(maskGO, RectMesh(objects, cx + 110, cy + 190, 30, 40), maskWrite, white);
    mask->SetHasPopInstruction(true);
    mask->SetPopMaterialCount(1);
    mask->SetPopMaterial(maskPop, 0);
    element("masked", maskGO.QueryTransform(), 100, 190, 70, 40, maskedRead, white, {0.95f, 0.85f, 0.1f, 1});
    // A white image under a group at alpha 0.5.
    GameObject& groupGO = MakeObject(objects, "group", rootT);
    Add<UI::CanvasGroup>(groupGO)->SetAlpha(0.5f);
    element("half", groupGO.QueryTransform(), 10, 140, 80, 40, uiMaterial, white);

    // Text laid out by the script text generator in the built-in font.
    TextRendering::Font* font = TextRendering::GetDefaultFont();
    if (font == nullptr)
    {
        std::fprintf(stderr, "the built-in font is missing\n");
        return 1;
    }
    {
        SE::TextGenerator* generator = sr::New<SE::TextGenerator>();
        SE::TextGenerationSettings s {};
        s.font = static_cast<SE::Font*>(reinterpret_cast<System::Object*>(ScriptingWrapperFor(font)));
        s.color = SE::Color {1, 1, 1, 1};
        s.fontSize = 24;
        s.lineSpacing = 1;
        s.scaleFactor = 1;
        s.textAnchor = SE::TextAnchor::LowerLeft;
        s.verticalOverflow = SE::VerticalWrapMode::Overflow;
        s.horizontalOverflow = SE::HorizontalWrapMode::Overflow;
        s.generationExtents = SE::Vector2 {170, 30};
        s.pivot = SE::Vector2 {0, 0};
        if (!generator->Populate(sr::Str("Sedge UI"), s))
        {
            std::fprintf(stderr, "the text generator laid nothing out\n");
            return 1;
        }
        auto* verts = generator->get_vertices();
        const int32_t n = verts->get_Count() / 4 * 4;
        std::vector<Vector3f> p;
        std::vector<ColorRGBA32> c;
        std::vector<float> uv;
        std::vector<uint32_t> idx;
        for (int32_t i = 0; i < n; ++i)
        {
            const SE::UIVertex v = verts->get_Item(i);
            p.push_back(Vector3f(cx + 10 + v.position.x, cy + 100 + v.position.y, 0));
            c.push_back(ColorRGBA32(v.color.r, v.color.g, v.color.b, v.color.a));
            uv.push_back(v.uv0.x);
            uv.push_back(v.uv0.y);
        }
        for (int32_t q = 0; q < n / 4; ++q)
            for (uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u})
                idx.push_back(uint32_t(q * 4) + k);
        Mesh* textMesh = objects.Make<Mesh>();
        textMesh->SetVertices(p.data(), p.size());
        textMesh->SetColors32(c.data(), c.size());
        textMesh->SetUv(0, uv.data(), 2, p.size());
        textMesh->SetSubMeshCount(1, false);
        textMesh->SetIndices(idx.data(), uint32_t(idx.size()), 0, kPrimitiveTriangles, true, 0);
        GameObject& textGO = MakeObject(objects, "text", rootT);
        Texture* fontTexture = dynamic_cast<Texture*>(Object::IDToPointer(font->GetTexture()));
        AddElement(textGO, textMesh, uiMaterial, fontTexture);
        std::printf("text: %d characters, %d vertices\n", int(generator->get_visibleCharacterCount()), int(n));
    }

    // The camera canvas: an orange bar on the camera's plane.
    GameObject& cameraRoot = MakeObject(objects, "Camera canvas", nullptr);
    UI::Canvas* cameraCanvas = Add<UI::Canvas>(cameraRoot);
    cameraCanvas->m_RenderMode = UI::kScreenSpaceCamera;
    cameraCanvas->m_Camera = PPtr<Camera>(scene.camera);
    cameraCanvas->m_PlaneDistance = 5;
    UI::GetCanvasManager()->SortCanvases();
    element("camera bar", cameraRoot.QueryTransform(), 10, 60, 170, 30, uiMaterial, white, {0.95f, 0.55f, 0.1f, 1});

    // A sprite mask (a 40-pixel square) over two sprites 80 wide: one visible inside it, one outside.
    auto makeSprite = [&](float pixelsPerUnit) {
        Sprite* sprite = objects.Make<Sprite>();
        sprite->SetRect(Rectf(0, 0, 16, 16));
        sprite->SetPixelsToUnits(pixelsPerUnit);
        sprite->SetPivot(Vector2f(0.5f, 0.5f));
        sprite->GetRenderData().texture = PPtr<Texture2D>(white);
        return sprite;
    };
    Material* spriteMaterial = Material::CreateMaterial(spriteShader, 0);
    objects.Keep(spriteMaterial);
    Sprite* small = makeSprite(16.0f / 40.0f);
    Sprite* large = makeSprite(16.0f / 80.0f);
    {
        const Vector3f centre(cx + 100, cy + 30, 0);
        const char* maskComponents[] = {"Transform", "SpriteMask"};
        GameObject& maskObject = CreateGameObject("Sprite mask", maskComponents, 2);
        objects.Keep(&maskObject);
        maskObject.QueryTransform()->SetPosition(centre);
        SpriteMask* spriteMask = maskObject.QueryComponent<SpriteMask>();
        spriteMask->m_Sprite = PPtr<Sprite>(small);
        // The mask covers sorting orders 0 to 2; the sprites sort at 1, between its two ends.
        spriteMask->SetCustomRangeActive(true);
        spriteMask->SetSortingOrder(0, 0);
        spriteMask->SetSortingOrder(1, 2);
        spriteMask->AwakeFromLoad(kDefaultAwakeFromLoad);
        const struct
        {
            float dx;
            int32_t interaction;
            ColorRGBAf color;
        } sprites[] = {{-40, kSpriteMaskInteractionVisibleInside, {0.9f, 0.2f, 0.6f, 1}},
            {40, kSpriteMaskInteractionVisibleOutside, {0.3f, 0.9f, 0.9f, 1}}};
        for (const auto& s : sprites)
        {
            const char* components[] = {"Transform", "SpriteRenderer"};
            GameObject& go = CreateGameObject("Sprite", components, 2);
            objects.Keep(&go);
            go.QueryTransform()->SetPosition(centre + Vector3f(s.dx, 0, 0));
            SpriteRenderer* r = go.QueryComponent<SpriteRenderer>();
            r->SetMaterialCount(1);
            r->SetMaterial(spriteMaterial->GetInstanceID(), 0);
            r->SetSprite(large->GetInstanceID());
            r->SetColor(s.color);
            r->SetMaskInteraction(s.interaction);
            r->SetSortingOrder(1);
        }
    }

    // Frame 1.
    ok = EndFrame(*device, before, "ui", DrawFrame(*device)) && ok;

    // Input: a click on the first button, a click on the toggle, a drag of the slider's
    // thumb, a tap on the field and typing, a wheel over the scroll view.
    auto at = [](const SE::Rect& r, float fx, float fy) {
        return Vector2f(kWindow.m_XMin + r.m_XMin + r.m_Width * fx, kWindow.m_YMin + r.m_YMin + r.m_Height * fy);
    };
    const Vector2f b1 = at(kButton1, 0.5f, 0.5f);
    Queue(kEventMouseDown, b1.x, b1.y);
    Queue(kEventMouseUp, b1.x, b1.y);
    SendInput();
    const Vector2f t = at(kToggle, 0.1f, 0.5f);
    Queue(kEventMouseDown, t.x, t.y);
    Queue(kEventMouseUp, t.x, t.y);
    SendInput();
    std::printf("toggle %s\n", demo.toggle ? "on" : "off");
    {
        // The thumb (12 wide) starts at the left end; the value moves by its range over the free
        // width, which the slider's padding of -1 on each side widens by 2.
        const float thumb = 12.0f;
        const Vector2f start = at(kSlider, 0.0f, 0.5f) + Vector2f(thumb / 2 - 1, 0);
        const float dx = 0.75f * (kSlider.m_Width + 2 - thumb);
        Queue(kEventMouseDown, start.x, start.y);
        Queue(kEventMouseDrag, start.x + dx, start.y, Vector2f(dx, 0));
        Queue(kEventMouseUp, start.x + dx, start.y);
        SendInput();
        std::printf("slider %.2f\n", demo.slider);
    }
    {
        const Vector2f f = at(kField, 0.5f, 0.5f);
        Queue(kEventMouseDown, f.x, f.y);
        Queue(kEventMouseUp, f.x, f.y);
        SendInput();
        KeyboardShell::SimulateTyping("crown");
        KeyboardShell::SimulateDone();
        DrawFrame(*device);
        device->EndFrame();
        std::printf("field \"%s\"\n", sr::ToUtf8(demo.field).c_str());
    }
    {
        const Vector2f s = at(kScroll, 0.5f, 0.5f);
        Queue(kEventScrollWheel, s.x, s.y, Vector2f(0, 3));
        SendInput();
    }
    // The view hands its new position back on the next pass.
    ok = EndFrame(*device, after, "ui-after", DrawFrame(*device)) && ok;
    std::printf("scroll view at %g\n", demo.scroll.y);
    std::printf("clicks: button 1 %d, button 2 %d\n", demo.clicks[0], demo.clicks[1]);
    if (check && ok && !recording)
        ok = CheckFrames(before, after);

    SetManagerInstance(kRenderSettings, nullptr);
    UI::DestroyCanvasManager();
    objects.Destroy();
    sr::FreeHandle(demo.fieldHandle);
    sr::FreeHandle(demo.windowHandle);
    s_GUI = nullptr;
    CleanupIMGUIModule();
    ok = HeadlessTool::StopEngine() && ok;
    return ok ? 0 : 1;
}
