// sedge-uidemo: the UI framework on a scene the data builder makes from
// Data/UI. The scene is built into a scratch data folder, loaded as the player
// loads a level (its scripts first, then the level), laid out and drawn once,
// headless, on the OpenGL ES device into a PNG; the laid-out places of the
// controls are printed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasManager.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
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
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/ShaderPacker/ShaderPacker.h"

namespace SE = SedgeEngine;

namespace
{
const int32_t kWidth = 800;
const int32_t kHeight = 600;

int s_ProblemMessages = 0;
void CountProblemMessages(const LogEntryData&, LogType type, bool)
{
    if (type != LogType_Log)
        ++s_ProblemMessages;
}

// The UI shader, packed from its source as the built-in resources carry it.
Shader* PackShader(std::vector<int32_t>& made, const std::string& folder, const char* file, const char* name)
{
    Shader* packed = Object::Produce<Shader>();
    packed->Reset();
    made.push_back(packed->GetInstanceID());
    std::string error;
    if (!PackShaderFile((folder + "/" + file).c_str(), *packed, error))
    {
        ErrorString(FormatText("cannot pack %s: %s", file, error.c_str()));
        return nullptr;
    }
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    packed->WriteBinary(writer);
    Shader* shader = Object::Produce<Shader>();
    shader->Reset();
    made.push_back(shader->GetInstanceID());
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    shader->ReadBinary(reader);
    shader->RebuildAfterReload();
    shader->AwakeFromLoad(kDidLoadThreaded);
    shader->SetName(name);
    GetScriptMapper().AddShader(shader, name);
    return shader;
}

int32_t DrawFrame(GfxDevice& device)
{
    device.BeginFrame();
    const int32_t start = device.GetFrameStats().drawCalls;
    UI::CanvasManager* canvases = UI::GetCanvasManager();
    for (UI::Canvas* c : std::vector<UI::Canvas*>(canvases->GetCanvases()))
        c->UpdateCanvasRectTransform(false);
    canvases->PrepareCameraCanvases();
    canvases->UpdateBatches();
    canvases->EmitGeometryForCameras(1, -1);
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    RenderTexture::SetActive(nullptr);
    canvases->RenderOverlays(0);
    return device.GetFrameStats().drawCalls - start;
}

bool PresentTo(GfxDevice& device, const std::string& path)
{
    std::remove(path.c_str());
    SetPresentImagePathGLES(path.c_str());
    device.PresentFrame();
    SetPresentImagePathGLES("");
    device.EndFrame();
    if (!std::filesystem::exists(path))
    {
        ErrorString(FormatText("the image '%s' was not written", path.c_str()));
        return false;
    }
    std::printf("Written %s\n", path.c_str());
    return true;
}

GameObject* FindObject(const std::vector<int32_t>& loaded, const char* name)
{
    for (int32_t id : loaded)
        if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>() && std::strcmp(o->GetName(), name) == 0)
            return static_cast<GameObject*>(o);
    return nullptr;
}

// An object's rectangle in screen pixels from the top left, as laid out.
void PrintPlace(const std::vector<int32_t>& loaded, const char* name)
{
    GameObject* go = FindObject(loaded, name);
    auto* rect = go != nullptr ? dynamic_cast<UI::RectTransform*>(go->QueryTransform()) : nullptr;
    if (rect == nullptr)
    {
        std::printf("%s: missing\n", name);
        return;
    }
    const Rectf r = rect->GetRect();
    const Vector3f corner = rect->TransformPoint(Vector3f(r.x, r.y + r.height, 0));
    // The overlay canvas's world is the screen in pixels, y up from the bottom.
    std::printf("%s: x %.0f y %.0f, %.0f x %.0f\n", name, double(corner.x), double(kHeight - corner.y),
        double(r.width), double(r.height));
}

// Glyphs are drawn from the font atlas's coverage: inside the box around the ink
// of a label, most pixels keep the button's colour (counters, gaps between
// letters). A label of solid blocks fills its box.
bool CheckGlyphs(const std::string& picture)
{
    png_image image;
    std::vector<uint8_t> pixels;
    if (!HeadlessTool::ReadPNG(picture.c_str(), image, pixels))
    {
        ErrorString(FormatText("cannot read '%s'", picture.c_str()));
        return false;
    }
    // The "Options" label of the second button: x 40-200, y 80-110 from the top.
    auto dark = [&](int x, int y) {
        const uint8_t* p = &pixels[(size_t(y) * image.width + size_t(x)) * 4];
        return p[0] + p[1] + p[2] < 3 * 128;
    };
    int x0 = 200, y0 = 110, x1 = 40, y1 = 80;
    for (int y = 80; y < 110; ++y)
        for (int x = 40; x < 200; ++x)
            if (dark(x, y))
            {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            ink += dark(x, y) ? 1 : 0;
    const int box = std::max(0, x1 - x0) * std::max(0, y1 - y0);
    if (box < 200 || ink * 2 > box)
    {
        ErrorString(FormatText("the Options label is not drawn as glyphs: %d of the %d pixels around its ink are ink", ink, box));
        return false;
    }
    std::printf("Options label: glyphs with open counters (ink %d of %d pixels)\n", ink, box);
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: sedge-uidemo [-source <Data/UI folder>] [-shaders <folder>] <ui.png>\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string source = "Data/UI", shaders = "Data/Shaders", picture;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-source") == 0 && i + 1 < argc)
            source = argv[++i];
        else if (std::strcmp(argv[i], "-shaders") == 0 && i + 1 < argc)
            shaders = argv[++i];
        else if (argv[i][0] != '-' && picture.empty())
            picture = argv[i];
        else
            return Usage();
    }
    if (picture.empty())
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
    SetDisplaySizeGLES(kWidth, kHeight);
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
    SetShellScreenSize(kWidth, kHeight, 0.0f);
    SetTextureGfxDevice(device);
    RenderTextureMap::Create();
    CreateRenderBufferManager();
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    GfxDeviceInitializedCallbacks().Invoke();

    // The script runtime with the UI framework, listed as the player lists it.
    if (!sr::IsInitialized() && !InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
    {
        std::fprintf(stderr, "the script runtime did not start\n");
        return 1;
    }
    SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SE::UI::RegisterUIModule(sr::GetOrCreateImage(SE::UI::kUIAssembly));
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    {
        dynamic_array<core::string> names;
        dynamic_array<int32_t> kinds;
        for (const char* name : {SE::kCoreModuleAssembly, SE::kTextRenderingModuleAssembly, SE::kUIModuleAssembly, SE::UI::kUIAssembly})
        {
            names.push_back(core::string(name));
            kinds.push_back(names.size() == 1 ? 0 : 2);
        }
        MonoManagerInstance().SetAssemblies(names, kinds);
        MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
    }

    // The scene's data folder, with the built-in resources beside it.
    const std::string data = (std::filesystem::temp_directory_path() / "sedge-uidemo-data").string();
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    PersistentManager& pm = GetPersistentManager();
    // The built-in resources are written before the scene, whose texts load the font from them.
    pm.SetPathRemap("library/sedge default resources", (data + "/sedge default resources").c_str());
    {
        DataBuilder builder;
        if (!builder.Build(source, data))
        {
            std::fprintf(stderr, "cannot build the scene: %s\n", builder.GetError().c_str());
            return 1;
        }
    }
    for (const char* file : {"globalgamemanagers.assets", "sharedassets0.assets", "level0"})
        pm.CloseFile(file, true);
    for (const char* file : {"globalgamemanagers.assets", "sharedassets0.assets"})
        pm.SetPathRemap(file, (data + "/" + file).c_str());
    BuiltinResourcesInstance().Initialize();
    // The textures graphics without one draw with ("white" for images without a sprite).
    BuildGeneratedTextures();

    std::vector<int32_t> made;
    if (PackShader(made, shaders, "UI-Default.shader", "UI/Default") == nullptr)
        return 1;
    RenderSettings* settings = Object::Produce<RenderSettings>();
    settings->Reset();
    made.push_back(settings->GetInstanceID());
    SetManagerInstance(kRenderSettings, settings);
    UI::CreateCanvasManager();

    // As the player loads a level: the scripts the preload list names, then the level.
    std::vector<int32_t> loaded;
    {
        const int32_t preloadID = pm.InstanceIDFromPathAndLocalID("globalgamemanagers.assets", 1);
        auto* preload = dynamic_cast<PreloadData*>(ResolvePPtr(preloadID));
        if (preload == nullptr)
        {
            std::fprintf(stderr, "the scripts' preload list is missing\n");
            return 1;
        }
        loaded.push_back(preloadID);
        for (const PPtr<Object>& script : preload->m_Assets)
            if (ResolvePPtr(script.GetInstanceID()) != nullptr)
                loaded.push_back(script.GetInstanceID());
        const std::string level = data + "/level0";
        // Scene objects take IDs of their own: they belong to the scene, not to the file.
        dynamic_array<int32_t> ids(kMemTempAlloc);
        if (pm.LoadWholeFile(level.c_str(), PersistentManager::kLoadWithReservedIDs, nullptr, &ids) != 0)
        {
            std::fprintf(stderr, "cannot load %s\n", level.c_str());
            return 1;
        }
        pm.IntegrateAll();
        loaded.insert(loaded.end(), ids.begin(), ids.end());
    }
    // The level's objects wake as a scene's do when it activates: from each root down.
    for (int32_t id : loaded)
        if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>())
        {
            GameObject* go = static_cast<GameObject*>(o);
            if (go->QueryTransform() != nullptr && go->QueryTransform()->GetParent() == nullptr)
                go->ActivateAwakeRecursively(kDidLoadThreaded);
        }
    UI::GetCanvasManager()->SortCanvases();
    std::printf("canvases: %d\n", int(UI::GetCanvasManager()->GetCanvases().size()));

    // The first frame lays the canvas out; the second draws it as laid out.
    for (int frame = 0; frame < 2; ++frame)
    {
        DrawFrame(*device);
        device->PresentFrame();
        device->EndFrame();
    }
    const int32_t draws = DrawFrame(*device);
    std::printf("frame ui: %d draw calls\n", int(draws));
    bool ok = PresentTo(*device, picture);
    for (const char* name : {"Button1", "Button2", "Button3", "Toggle", "Slider", "ScrollView", "Content", "Row2"})
        PrintPlace(loaded, name);
    ok = CheckGlyphs(picture) && ok;

    // Exit as the player does: the scene's objects, then the engine's.
    for (int32_t id : loaded)
        if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>())
            DestroyObjectImmediate(o, true);
    SetManagerInstance(kRenderSettings, nullptr);
    UI::DestroyCanvasManager();
    for (size_t i = made.size(); i-- > 0;)
        if (Object* o = Object::IDToPointer(made[i]))
            DestroyObjectImmediate(o);
    FinalizeAllManagedObjectsAtExit();
    DestroyGeneratedTextures();
    BuiltinResourcesInstance().UnloadAll();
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
    std::filesystem::remove_all(data);
    if (s_ProblemMessages > 0)
    {
        std::printf("%d error- or warning-level messages\n", s_ProblemMessages);
        ok = false;
    }
    return ok ? 0 : 1;
}
