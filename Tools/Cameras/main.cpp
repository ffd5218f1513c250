// sedge-cameras: three cameras over a grid of 1,000 mesh renderers on the OpenGL
// ES device, headless. The cameras (depths 1, -1, 1, added in that order) draw
// the left half, the right half and a centre inset of the screen, cleared to red,
// green and blue; a script component on each logs its camera messages, one on
// each renderer its visibility messages. A row of renderers moves each frame, and
// the first camera to render disables and re-enables renderers from its
// "OnPreRender". The printout does not depend on the number of job workers; the
// last frame is written as a PNG.
//   sedge-cameras [-workers N] [-frames N] [-golden expected.png] [output.png]
// With -golden the written image is compared with the expected one (each channel
// within a small tolerance); a difference is reported as an error.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "Tools/Cameras/CameraScripts.h"
#include "Tools/Common/HeadlessTool.h"

namespace
{
const int32_t kScreenWidth = 320;
const int32_t kScreenHeight = 160;
const int kGridWidth = 40;
const int kGridHeight = 25;
const int kMovingRow = 12;
const int kPixelTolerance = 3;

void PrintVisibleRenderers(void*, int32_t count, void*)
{
    CameraScripts::SetVisibleCount(count);
}

// The scripting manager knows the engine's assemblies and ours.
void UseScriptAssemblies()
{
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    dynamic_array<core::string> names;
    dynamic_array<int32_t> kinds;
    const char* assemblies[] = {"SedgeEngine.dll", SedgeEngine::kCoreModuleAssembly, CameraScripts::kAssembly};
    const int32_t assemblyKinds[] = {0, 2, 2};
    for (int i = 0; i < 3; ++i)
    {
        names.push_back(core::string(assemblies[i]));
        kinds.push_back(assemblyKinds[i]);
    }
    MonoManagerInstance().SetAssemblies(names, kinds);
    MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
}

struct Scene
{
    std::vector<int32_t> objects;
    std::vector<MonoScript*> scripts;
    MonoScript* cameraLog = nullptr;
    MonoScript* cell = nullptr;
    std::vector<Transform*> movers;
    std::vector<int32_t> renderers;
    Mesh* mesh = nullptr;
    uint32_t rendererType = 0;

    MonoScript* Script(const char* className)
    {
        sr::Class* klass = sr::FindClass(sr::FindImage(CameraScripts::kAssembly), CameraScripts::kNamespace, className);
        MonoScript* script = klass != nullptr ? CreateMonoScriptForClass(klass) : nullptr;
        if (script != nullptr)
            scripts.push_back(script);
        return script;
    }

    void AddScript(GameObject& go, MonoScript* script)
    {
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        go.AppendComponent(behaviour);
        int32_t id = script->GetInstanceID();
        behaviour->GetScriptReference().SetScript(*behaviour, id, nullptr);
        behaviour->Reset();
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    }

    void MakeMesh()
    {
        mesh = Object::Produce<Mesh>();
        mesh->Reset();
        mesh->SetName("Cell");
        const Vector3f positions[4] = {{-0.4f, -0.4f, 0}, {0.4f, -0.4f, 0}, {0.4f, 0.4f, 0}, {-0.4f, 0.4f, 0}};
        mesh->SetVertices(positions, 4);
        const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles, true, 0);
        mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
        objects.push_back(mesh->GetInstanceID());
    }

    // The grid: one unit apart in x and y; renderer "R<x>_<y>" at (x, y, 0).
    void MakeGrid()
    {
        CameraScripts::ToggleGroups& groups = CameraScripts::GetToggleGroups();
        const char* components[] = {"MeshFilter", "MeshRenderer"};
        for (int y = 0; y < kGridHeight; ++y)
        {
            for (int x = 0; x < kGridWidth; ++x)
            {
                // Appended piece by piece: gcc 12 at -O3 misreads "literal" + string's inline copy.
                std::string name = "R";
                name += std::to_string(x);
                name += '_';
                name += std::to_string(y);
                GameObject& go = CreateGameObject(name.c_str(), components, 2);
                objects.push_back(go.GetInstanceID());
                go.QueryTransform()->SetPosition(Vector3f(float(x), float(y), 0.0f));
                go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
                MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
                renderer.SetMaterialCount(1);
                rendererType = renderer.GetRendererType();
                renderers.push_back(renderer.GetInstanceID());
                AddScript(go, cell);
                if (y == kMovingRow)
                    movers.push_back(go.QueryTransform());
                // Seen by both the left and the right camera.
                if (x == 9 && y >= 8 && y <= 10)
                    groups.togglesAtOnce.push_back(renderer.GetInstanceID());
                if (x == 10 && y >= 14 && y <= 16)
                    groups.staysDisabled.push_back(renderer.GetInstanceID());
            }
        }
    }

    // An orthographic camera looking down +z at (x, y) with a half height of `size`.
    void MakeCamera(const char* name, float depth, const Rectf& viewport, const ColorRGBAf& color, float x, float y,
        float size)
    {
        const char* components[] = {"Transform", "Camera"};
        GameObject& go = CreateGameObject(name, components, 2);
        objects.push_back(go.GetInstanceID());
        go.QueryTransform()->SetPosition(Vector3f(x, y, -10.0f));
        Camera& camera = *go.QueryComponent<Camera>();
        camera.SetEnabled(false);
        camera.SetDepth(depth);
        camera.SetClearFlags(Camera::kSolidColor);
        camera.SetBackgroundColor(color);
        camera.SetNormalizedViewportRect(viewport);
        camera.SetOrthographic(true);
        camera.SetOrthographicSize(size);
        camera.SetEnabled(true);
        AddScript(go, cameraLog);
    }

    bool Build()
    {
        cameraLog = Script("CameraLog");
        cell = Script("Cell");
        if (cameraLog == nullptr || cell == nullptr)
            return false;
        MakeMesh();
        MakeGrid();
        // Left sees x 2-10, right x 8-16 (columns 8-10 are seen by both), the inset x 28-32.
        MakeCamera("Left", 1.0f, Rectf(0.0f, 0.0f, 0.5f, 1.0f), ColorRGBAf(1, 0, 0, 1), 6.0f, 12.0f, 4.0f);
        MakeCamera("Right", -1.0f, Rectf(0.5f, 0.0f, 0.5f, 1.0f), ColorRGBAf(0, 1, 0, 1), 12.0f, 12.0f, 4.0f);
        MakeCamera("Inset", 1.0f, Rectf(0.375f, 0.25f, 0.25f, 0.5f), ColorRGBAf(0, 0, 1, 1), 30.0f, 5.0f, 2.0f);
        CameraScripts::GetToggleGroups().togglingCamera = "Right";
        return true;
    }

    void Destroy()
    {
        for (size_t i = objects.size(); i-- > 0;)
            if (Object* o = Object::IDToPointer(objects[i]))
                DestroyObjectImmediate(o);
        for (MonoScript* script : scripts)
            DestroyObjectImmediate(script);
        objects.clear();
        scripts.clear();
    }
};

int Usage()
{
    std::fprintf(stderr, "usage: sedge-cameras [-workers 0-128] [-frames 1-100] [-golden expected.png] [output.png]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    const char* output = "cameras.png";
    const char* golden = nullptr;
    int workers = 0, frames = 6;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-workers") == 0 && i + 1 < argc)
        {
            if (!HeadlessTool::ParseCount(argv[++i], 0, 128, workers))
                return Usage();
        }
        else if (std::strcmp(argv[i], "-frames") == 0 && i + 1 < argc)
        {
            if (!HeadlessTool::ParseCount(argv[++i], 1, 100, frames))
                return Usage();
        }
        else if (std::strcmp(argv[i], "-golden") == 0 && i + 1 < argc)
            golden = argv[++i];
        else if (argv[i][0] != '-')
            output = argv[i];
        else
            return Usage();
    }

    HeadlessTool::StartEngine(argc, argv, workers);

    if (!InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
    {
        std::fprintf(stderr, "could not start the script runtime\n");
        return 1;
    }
    SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
    sr::GetOrCreateImage("SedgeEngine.dll");
    CameraScripts::RegisterCameraScripts(sr::GetOrCreateImage(CameraScripts::kAssembly));
    UseScriptAssemblies();

    GfxDevice* device = HeadlessTool::StartGLES(kScreenWidth, kScreenHeight);
    if (device == nullptr)
        return 1;

    bool ok = true;
    Scene scene;
    if (!scene.Build())
    {
        std::fprintf(stderr, "the camera scripts are not registered\n");
        ok = false;
    }
    std::printf("%zu mesh renderers, %d job workers\n", scene.renderers.size(), GetJobWorkerCount());
    GetGlobalCallbacks().visibleRenderersByType[scene.rendererType].Register(&PrintVisibleRenderers);
    for (int frame = 1; ok && frame <= frames; ++frame)
    {
        CameraScripts::GetToggleGroups().frame = frame;
        std::printf("frame %d\n", frame);
        // The moving row slides one unit right per frame, through both halves' views.
        for (Transform* t : scene.movers)
            t->SetPosition(t->GetPosition() + Vector3f(1.0f, 0.0f, 0.0f));
        device->BeginFrame();
        GetRenderManager().RenderCameras(0, nullptr, nullptr);
        std::printf("end of frame %d\n", frame);
        UpdateRendererSceneFrame();
        if (frame == frames)
        {
            RenderTexture::SetActive(nullptr);
            // An older image at the path must not pass for this run's.
            std::remove(output);
            SetPresentImagePathGLES(output);
            device->PresentFrame();
            SetPresentImagePathGLES("");
        }
        device->EndFrame();
    }
    GetGlobalCallbacks().visibleRenderersByType[scene.rendererType].Unregister(&PrintVisibleRenderers);
    scene.Destroy();
    if (ok)
    {
        // The present writes the image; a path it could not write leaves none.
        png_image written;
        std::vector<uint8_t> pixels;
        if (HeadlessTool::ReadPNG(output, written, pixels))
            std::printf("Written %s\n", output);
        else
        {
            ErrorString(FormatText("the image '%s' was not written", output));
            ok = false;
        }
    }
    if (ok && golden != nullptr)
        ok = HeadlessTool::CompareWithGolden(output, golden, kPixelTolerance);

    ok = HeadlessTool::StopEngine() && ok;
    return ok ? 0 : 1;
}
