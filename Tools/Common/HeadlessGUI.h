#pragma once
// What a headless tool sets up before the immediate-mode GUI draws: the
// built-in resources (the default skin and font), the scripting manager's
// assemblies and the GUI's shaders. Header-only: the tools that draw a GUI
// link the GUI module, the other headless tools do not.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "Modules/IMGUI/IMGUIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace HeadlessTool
{
// The OpenGL ES device of a headless display (or of the shell's window when one
// was set), its shader programs, and the script runtime. Null after a line on stderr.
inline GfxDevice* StartDeviceAndScripts(int width, int height)
{
    GfxDevice* device = StartGLES(width, height);
    if (device == nullptr)
        return nullptr;
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    GfxDeviceInitializedCallbacks().Invoke();
    if (!sr::IsInitialized() && !InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
    {
        std::fprintf(stderr, "the script runtime did not start\n");
        return nullptr;
    }
    return device;
}

// The built-in resources as the data builder writes them: from a folder that
// holds them already, else written from the shaders into a folder of this
// run's own (removed with this object). The engine loads them from there.
class BuiltinResources
{
public:
    BuiltinResources() = default;
    BuiltinResources(const BuiltinResources&) = delete;
    BuiltinResources& operator=(const BuiltinResources&) = delete;
    ~BuiltinResources()
    {
        std::error_code ignored;
        if (!m_Temporary.empty())
            std::filesystem::remove_all(m_Temporary, ignored);
    }

    // False after a line on stderr. `tool` names the temporary folder.
    bool Use(const std::string& shaders, const std::string& built, const char* tool)
    {
        std::string folder = built;
        if (folder.empty())
        {
            folder = (std::filesystem::temp_directory_path() / (std::string(tool) + "-XXXXXX")).string();
            if (mkdtemp(folder.data()) == nullptr)
            {
                std::fprintf(stderr, "cannot make a temporary folder for the built-in resources: %s\n", std::strerror(errno));
                return false;
            }
            m_Temporary = folder;
            DataBuilder builder;
            if (!builder.WriteBuiltinResources(shaders + "/", folder))
            {
                std::fprintf(stderr, "cannot write the built-in resources: %s\n", builder.GetError().c_str());
                return false;
            }
        }
        else if (!std::filesystem::exists(folder + "/sedge default resources"))
        {
            std::fprintf(stderr, "no built-in resources in %s\n", folder.c_str());
            return false;
        }
        GetPersistentManager().SetPathRemap("library/sedge default resources", (folder + "/sedge default resources").c_str());
        return true;
    }

private:
    std::string m_Temporary;
};

// The scripting manager with these assemblies (their classes script components,
// as in the player), the built-in resources loaded and the delayed calls.
inline void StartScriptManagers(std::initializer_list<const char*> assemblies)
{
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    dynamic_array<core::string> names;
    dynamic_array<int32_t> kinds;
    for (const char* name : assemblies)
    {
        names.push_back(core::string(name));
        kinds.push_back(2);
    }
    MonoManagerInstance().SetAssemblies(names, kinds);
    MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
    BuiltinResourcesInstance().Initialize();
    if (ManagerInstanceAt(kDelayedCallManager) == nullptr)
        SetManagerInstance(kDelayedCallManager, Object::Produce<DelayedCallManager>());
}

// The GUI's four shaders packed, then the immediate-mode module started.
inline bool StartIMGUI(Objects& objects, const std::string& shaders)
{
    const char* const gui[][2] = {{"Internal-GUITextureBlit.shader", "Hidden/Internal-GUITextureBlit"},
        {"Internal-GUITextureClip.shader", "Hidden/Internal-GUITextureClip"},
        {"Internal-GUITextureClipText.shader", "Hidden/Internal-GUITextureClipText"},
        {"Internal-GUIRoundedRect.shader", "Hidden/Internal-GUIRoundedRect"}};
    bool ok = true;
    for (const auto& g : gui)
        ok = PackShader(objects, shaders, g[0], g[1]) != nullptr && ok;
    if (ok)
        InitializeIMGUIModule();
    return ok;
}

// The render settings and an orthographic camera a screen high, cleared to `background`, under the GUI.
inline void MakeScreenCamera(Objects& objects, int height, ColorRGBAf background)
{
    SetManagerInstance(kRenderSettings, objects.Make<RenderSettings>());
    const char* components[] = {"Transform", "Camera"};
    GameObject& go = CreateGameObject("Camera", components, 2);
    objects.Keep(&go);
    go.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
    Camera& camera = *go.QueryComponent<Camera>();
    camera.SetOrthographic(true);
    camera.SetOrthographicSize(height / 2.0f);
    camera.SetClearFlags(Camera::kSolidColor);
    camera.SetBackgroundColor(background);
}
}
