/*
 * Brings the engine up for a command-line tool, installs a graphics device, tears it all down
 * again and checks the images the tool wrote. A tool calls StartEngine first, then StartGLES or
 * StartRecording, which both finish in UseDevice, and StopEngine last. The file-level flags
 * remember what was started, so StopEngine undoes only that. A log callback registered in
 * StartEngine counts problem messages, and that count decides what StopEngine returns.
 */
#include "Tools/Common/HeadlessTool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasManager.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace HeadlessTool
{
namespace
{
// Never reset, so the count covers the whole process.
int s_ProblemMessages = 0;
bool s_EchoProblems = false;
bool s_HasJobQueue = false;
// Set by UseDevice and cleared by StopEngine; a tool that installed no device skips the graphics
// part of the exit.
bool s_HasDevice = false;

void CountProblemMessages(const LogEntryData& entry, LogType type, bool)
{
    // Everything except a plain log counts, so a single warning is enough to make StopEngine
    // return false.
    if (type == LogType_Log)
        return;
    ++s_ProblemMessages;
    if (s_EchoProblems)
        std::printf("problem: %s\n", entry.message != nullptr ? entry.message : "");
}
} // namespace

void StartEngine(int argc, char** argv, int workers, bool echoProblems)
{
    SetupArgv(argc, argv);
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    s_EchoProblems = echoProblems;
    // Registered before the engine initializes, so problems logged during its start-up count too.
    GetGlobalCallbacks().logMessage.Register(&CountProblemMessages);
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();
    // Without a queue every job runs at once on the main thread.
    s_HasJobQueue = workers > 0;
    if (s_HasJobQueue)
        CreateJobQueue("Job", "Worker", workers);
}

void UseDevice(GfxDevice* device, int width, int height)
{
    SetMainGfxDevice(device);
    // The screen is the headless display the device presents.
    CreateScreenManager();
    SetShellScreenSize(width, height, 0.0f);
    SetTextureGfxDevice(device);
    RenderTextureMap::Create();
    CreateRenderBufferManager();
    // Set last, once everything that StopEngine takes down under this flag exists.
    s_HasDevice = true;
}

GfxDevice* StartGLES(int width, int height, ShellRenderingAPI api, bool finalizeCaps)
{
    SetSelectedRenderingAPI(api);
    SetDisplaySizeGLES(width, height);
    SetPresentImagePathGLES("");
    RegisterGfxDeviceGLES();
    SetGfxThreadingMode(0);
    GfxDevice* device = CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0);
    if (device == nullptr)
    {
        // Nothing has been installed yet and s_HasDevice is still false, so StopEngine can still
        // run after this failure.
        std::fprintf(stderr, "could not create the OpenGL ES device\n");
        return nullptr;
    }
    SetMainGfxDevice(device);
    // Comes before UseDevice, so the screen, texture map and render buffers are created with the
    // capabilities already settled.
    if (finalizeCaps)
        FinalizeGraphicsCaps(device->GetRenderer());
    UseDevice(device, width, height);
    return device;
}

GfxDevice* StartRecording(int width, int height)
{
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    FillRecordingDeviceCaps(GetGraphicsCaps());
    GfxDevice* device = SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
    // The same object serves as both API device and main device here; StopEngine clears the API
    // pointer after the shutdown.
    SetApiGfxDevice(device);
    UseDevice(device, width, height);
    return device;
}

bool StopEngine()
{
    // Script objects first: their finalizers may still reach engine objects.
    FinalizeAllManagedObjectsAtExit();
    // The engine's own cached materials go as in the player's exit.
    BuiltinResourcesInstance().UnloadAll();
    // Objects go while the device still exists, because they may hold resources on it.
    UnloadAllObjects();
    Material::ReleaseEmptySlotMaterial();
    if (s_HasDevice)
    {
        GetRenderBufferManager()->CleanupAll();
        RenderTextureMap::Destroy();
        SetTextureGfxDevice(nullptr);
        ShutdownGfxDevice();
        SetApiGfxDevice(nullptr);
        ReleaseScreenManager();
        s_HasDevice = false;
    }
    if (s_HasJobQueue)
        DestroyJobQueue();
    s_HasJobQueue = false;
    DestroyVirtualFileSystem();
    CallRuntimeCleanups();
    MemoryManagerFrameMaintenance(true);
    MemoryManagerThreadCleanup();
    // Unregistered only after the teardown, so problems logged while objects, device and file
    // system go away still count.
    GetGlobalCallbacks().logMessage.Unregister(&CountProblemMessages);
    if (s_ProblemMessages > 0)
    {
        std::printf("%d error- or warning-level messages\n", s_ProblemMessages);
        return false;
    }
    return true;
}

void DrawCanvasesAndCameras()
{
    UI::CanvasManager* canvases = UI::GetCanvasManager();
    // A copy: laying a canvas out may register or drop others.
    for (UI::Canvas* c : std::vector<UI::Canvas*>(canvases->GetCanvases()))
        c->UpdateCanvasRectTransform(false);
    canvases->PrepareCameraCanvases();
    canvases->UpdateBatches();
    canvases->EmitGeometryForCameras(1, -1);
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    // A camera may leave a render texture active; the overlays belong on the screen.
    RenderTexture::SetActive(nullptr);
    canvases->RenderOverlays(0);
}

bool PresentTo(GfxDevice& device, const std::string& path)
{
    // An image left by an earlier run would satisfy the existence check below.
    std::filesystem::remove(path);
    SetPresentImagePathGLES(path.c_str());
    device.PresentFrame();
    SetPresentImagePathGLES("");
    // The frame is closed before the check, so a failed write does not leave it open.
    device.EndFrame();
    if (!std::filesystem::exists(path))
    {
        ErrorString(FormatText("the image '%s' was not written", path.c_str()));
        return false;
    }
    std::printf("Written %s\n", path.c_str());
    return true;
}

int ProblemMessageCount()
{
    return s_ProblemMessages;
}

// An empty `output` means none was given yet, so it must be empty on entry. An option without its
// value, such as a trailing "-golden", matches no branch and gives false. Strings assigned before
// a failure keep their new values.
bool ParseShaderToolArguments(int argc, char** argv, std::string& shaders, std::string& golden, std::string& output)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-shaders") == 0 && i + 1 < argc)
            shaders = argv[++i];
        else if (std::strcmp(argv[i], "-golden") == 0 && i + 1 < argc)
            golden = argv[++i];
        else if (argv[i][0] != '-' && output.empty())
            output = argv[i];
        else
            return false;
    }
    return true;
}

bool ParseCount(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // "12" passes, while "12x" stops at the x and "" consumes nothing, so both fail. On failure
    // `out` keeps the caller's default.
    if (end == text || *end != '\0' || value < low || value > high)
        return false;
    out = int(value);
    return true;
}

bool ReadPNG(const char* path, png_image& image, std::vector<uint8_t>& pixels)
{
    // libpng's simplified API needs a zeroed structure with its version set before the read
    // begins.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return false;
    // Set between begin and finish, this makes libpng convert any PNG to four bytes per pixel, so
    // 320x160 gives 204,800 bytes.
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

bool CompareWithGolden(const std::string& output, const std::string& golden, int tolerance)
{
    png_image a, b;
    std::vector<uint8_t> pa, pb;
    if (!ReadPNG(output.c_str(), a, pa))
    {
        ErrorString(FormatText("cannot read the written image '%s'", output.c_str()));
        return false;
    }
    if (!ReadPNG(golden.c_str(), b, pb))
    {
        ErrorString(FormatText("cannot read the expected image '%s'", golden.c_str()));
        return false;
    }
    // Both images are RGBA, so equal dimensions mean equally long buffers, and the loop below can
    // index `pb` by the size of `pa`.
    if (a.width != b.width || a.height != b.height)
    {
        ErrorString(FormatText("%s: size %ux%u differs from the expected %ux%u", output.c_str(), a.width, a.height,
            b.width, b.height));
        return false;
    }
    // Counts channels, not pixels: one pixel off in red, green and blue adds 3. With a tolerance
    // of 3, 250 against 253 passes and 250 against 254 counts.
    size_t differing = 0;
    for (size_t i = 0; i < pa.size(); ++i)
        if (std::abs(int(pa[i]) - int(pb[i])) > tolerance)
            ++differing;
    if (differing != 0)
    {
        ErrorString(FormatText("%s: %zu channel values differ from the expected image by more than %d", output.c_str(),
            differing, tolerance));
        return false;
    }
    std::printf("Image matches %s\n", golden.c_str());
    return true;
}
} // namespace HeadlessTool
