#pragma once
// What the multiplayer package's drawing programs share: their command line,
// the engine started with the OpenGL ES device (headless, or in a window of
// the display) and the immediate-mode GUI, a frame's drawing and picture, and
// a click as the shell queues one.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Classes/ShellWindow.h"
#include "Modules/IMGUI/GUIManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/Common/HeadlessGUI.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/Common/HeadlessWindow.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/NetDemo/DemoProcess.h"

namespace DemoWindow
{
// `tool [-shaders <folder>] [-resources <folder>] [-window] [-time-factor N] <output folder> [-client PORT] [-client-after SECONDS]`;
// `args` is what a second instance of the first is started with (it adds its own -client).
// -client-after: the first instance starts the second only after that many seconds (a late client).
// -time-factor: every wall-time bound N times its figure (DemoProcess::g_TimeFactor).
struct Options
{
    std::string shaders = "Data/Shaders", built, out;
    bool windowed = false;
    int clientPort = 0;
    int clientAfter = 0;
    std::vector<std::string> args;
};

// False after the usage line on anything else.
inline bool Parse(int argc, char** argv, const char* tool, Options& o)
{
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i)
    {
        if (std::strcmp(argv[i], "-shaders") == 0 && i + 1 < argc)
        {
            o.shaders = argv[++i];
            o.args.insert(o.args.end(), {"-shaders", o.shaders});
        }
        else if (std::strcmp(argv[i], "-resources") == 0 && i + 1 < argc)
            o.built = argv[++i];
        else if (std::strcmp(argv[i], "-window") == 0)
        {
            o.windowed = true;
            o.args.push_back("-window");
        }
        else if (std::strcmp(argv[i], "-client") == 0 && i + 1 < argc)
            ok = HeadlessTool::ParseCount(argv[++i], 1, 65535, o.clientPort);
        else if (std::strcmp(argv[i], "-client-after") == 0 && i + 1 < argc)
            ok = HeadlessTool::ParseCount(argv[++i], 0, 20, o.clientAfter);
        else if (DemoProcess::TakeTimeFactor(argc, argv, i, ok))
        {
            const std::vector<std::string> factor = DemoProcess::TimeFactorArgs();
            o.args.insert(o.args.end(), factor.begin(), factor.end());
        }
        else if (argv[i][0] != '-' && o.out.empty())
        {
            o.out = argv[i];
            o.args.push_back(o.out);
        }
        else
            ok = false;
    }
    if (!ok || o.out.empty())
    {
        std::fprintf(stderr, "usage: %s [-shaders <folder>] [-resources <folder>] [-window] [-time-factor N] <output folder> [-client PORT] [-client-after SECONDS]\n", tool);
        return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(o.out, ignored);
    return true;
}

// The engine (error and warning lines printed as problems), the window when
// asked for, the device, the core, text and GUI modules with what
// `registerScripts` adds, the built-in resources (written once by the first
// instance, into the output folder, for both), the scripting manager with
// these assemblies (the three modules' among them) and the GUI. Null after a line on stderr.
inline GfxDevice* Start(int argc, char** argv, Options& o, const char* tool, const char* title, int width, int height, SedgeView& window,
    const std::function<void()>& registerScripts, std::initializer_list<const char*> assemblies, HeadlessTool::BuiltinResources& resources,
    HeadlessTool::Objects& objects)
{
    HeadlessTool::StartEngine(argc, argv, 0, true);
    if (o.windowed && !HeadlessTool::OpenToolWindow(window, title, width, height))
        return nullptr;
    GfxDevice* device = HeadlessTool::StartDeviceAndScripts(width, height);
    if (device == nullptr)
        return nullptr;
    namespace S = SedgeEngine;
    S::RegisterCoreModule(sr::GetOrCreateImage(S::kCoreModuleAssembly));
    S::RegisterTextRenderingModule(sr::GetOrCreateImage(S::kTextRenderingModuleAssembly));
    S::RegisterIMGUIModule(sr::GetOrCreateImage(S::kIMGUIModuleAssembly));
    registerScripts();
    RegisterBuildInternalCalls();
    if (o.built.empty() && o.clientPort == 0)
    {
        o.built = o.out + "/resources";
        DataBuilder builder;
        if (!builder.WriteBuiltinResources(o.shaders + "/", o.built))
        {
            std::fprintf(stderr, "cannot write the built-in resources: %s\n", builder.GetError().c_str());
            return nullptr;
        }
    }
    o.args.insert(o.args.end(), {"-resources", o.built});
    if (!resources.Use(o.shaders, o.built, tool))
        return nullptr;
    HeadlessTool::StartScriptManagers(assemblies);
    if (!HeadlessTool::StartIMGUI(objects, o.shaders))
        return nullptr;
    return device;
}

// The frame's canvases, cameras and GUI drawn and shown; with `png` drawn
// twice (the GUI's first pass lays out) and written there. False when no picture was written.
inline bool Draw(GfxDevice& device, const std::string& png = {})
{
    bool ok = true;
    for (int pass = 0; pass < (png.empty() ? 1 : 2); ++pass)
    {
        device.BeginFrame();
        HeadlessTool::DrawCanvasesAndCameras();
        if (GUIManager* gui = GetGUIManager())
            gui->RepaintDisplay(0);
        if (png.empty())
        {
            device.PresentFrame();
            device.EndFrame();
        }
        else
            ok = HeadlessTool::PresentTo(device, png);
    }
    return ok;
}

// A click as the shell queues one: down and up at a place of the screen (GUI points from the top left).
inline void Click(float x, float y)
{
    for (int32_t type : {kEventMouseDown, kEventMouseUp})
    {
        GUIEvent e(0);
        e.type = type;
        e.mousePosition = Vector2f(x, y);
        e.clickCount = type == kEventMouseDown ? 1 : 0;
        GetGUIEventManager().QueueEvent(e);
    }
    if (GUIManager* manager = GetGUIManager())
        manager->SendQueuedEvents();
    GetGUIEventManager().Clear();
}
}
