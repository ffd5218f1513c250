// sedge-uidemo: the UI framework on a scene the data builder makes from
// Data/UI. The scene is built into a scratch data folder, whose global managers
// are loaded as the player loads them, and the level is loaded as the player
// loads one (its scripts first, then the level). Headless, it is
// laid out and drawn into a PNG on the OpenGL ES device, then a scripted
// pointer run goes through the shell's input as SDL events (a click, the
// toggle, a slider drag, a scroll past the end, typing into the number field and
// Escape); every callback is printed in order and the end state is drawn into
// "<name>-after.png". With -window the scene runs in an SDL2 window and answers
// the mouse and keyboard until the window closes (or SIGINT or SIGTERM comes);
// -window -run plays the scripted run through the window's event queue instead.
#include <SDL.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Classes/ShellInput.h"
#include "Classes/ShellWindow.h"
#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasManager.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/InputField.h"
#include "Packages/UI/Controls/Slider.h"
#include "Packages/UI/Controls/Toggle.h"
#include "Packages/UI/Core/Text.h"
#include "Packages/UI/EventSystem/EventTrigger.h"
#include "Packages/UI/Layout/ScrollRect.h"
#include "Packages/UI/UIModule.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/SoundKit/SoundKit.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Transform/RectTransform.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;
namespace ES = SedgeEngine::EventSystems;

namespace
{
const int32_t kWidth = 800;
const int32_t kHeight = 600;
// The scripted run steps time by whole frames, so its printout is the same on every run.
const double kFrameSeconds = 1.0 / 60.0;

std::string Narrow(System::String* s)
{
    return s != nullptr ? sr::ToUtf8(s) : std::string();
}

// SIGINT or SIGTERM end a windowed run as closing the window does.
volatile std::sig_atomic_t s_QuitSignal = 0;

void OnQuitSignal(int)
{
    s_QuitSignal = 1;
}

// The callbacks as they come. A run of one source's value changes (a drag, a
// spring back) is folded into one line with its first and last value.
class CallbackLog
{
public:
    void Line(const std::string& text)
    {
        Flush();
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
    void Value(const std::string& source, float value)
    {
        if (source != m_Source)
        {
            Flush();
            m_Source = source;
            m_First = value;
            m_Count = 0;
        }
        m_Last = value;
        ++m_Count;
    }
    void Flush()
    {
        if (m_Count == 1)
            std::printf("%s %.2f\n", m_Source.c_str(), double(m_First));
        else if (m_Count > 1)
            std::printf("%s %.2f to %.2f (%d calls)\n", m_Source.c_str(), double(m_First), double(m_Last), m_Count);
        m_Source.clear();
        m_Count = 0;
        std::fflush(stdout);
    }

private:
    std::string m_Source;
    float m_First = 0.0f;
    float m_Last = 0.0f;
    int m_Count = 0;
};
CallbackLog s_Log;

GameObject* FindBelow(Transform& transform, const char* name)
{
    GameObject* go = transform.GetGameObjectPtr();
    if (go != nullptr && std::strcmp(go->GetName(), name) == 0)
        return go;
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
        if (GameObject* found = FindBelow(transform.GetChild(i), name))
            return found;
    return nullptr;
}

// The loaded level's objects, found by name under its roots.
struct Scene
{
    std::vector<int32_t> loaded;

    GameObject* Find(const char* name) const
    {
        for (int32_t id : loaded)
            if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>())
                if (Transform* t = static_cast<GameObject*>(o)->QueryTransform(); t != nullptr && t->GetParent() == nullptr)
                    if (GameObject* found = FindBelow(*t, name))
                        return found;
        return nullptr;
    }
    template<class T>
    T* Script(const char* name) const
    {
        GameObject* go = Find(name);
        for (int i = 0; go != nullptr && i < go->GetComponentCount(); ++i)
            if (auto* behaviour = dynamic_cast<MonoBehaviour*>(&go->GetComponentAtIndex(i)))
                if (T* script = sr::As<T>(reinterpret_cast<System::Object*>(behaviour->GetScriptInstance())))
                    return script;
        return nullptr;
    }
    ::UI::RectTransform* Rect(const char* name) const
    {
        GameObject* go = Find(name);
        return go != nullptr ? dynamic_cast<::UI::RectTransform*>(go->QueryTransform()) : nullptr;
    }
};

// An object's rectangle in screen pixels from the top left, as laid out.
void PrintPlace(const Scene& scene, const char* name)
{
    ::UI::RectTransform* rect = scene.Rect(name);
    if (rect == nullptr)
    {
        std::printf("%s: missing\n", name);
        return;
    }
    const Rectf r = rect->GetRect();
    const Vector3f corner = rect->TransformPoint(Vector3f(r.x, r.y + r.height, 0));
    // The overlay canvas's world is the screen in pixels, y up from the bottom.
    std::printf("%s: x %.0f y %.0f, %.0f x %.0f\n", name, double(corner.x), double(kHeight - corner.y), double(r.width),
        double(r.height));
}

// The callbacks the run prints: the second button's pointer events and every
// control's value callbacks.
bool ListenToCallbacks(const Scene& scene)
{
    auto* trigger = scene.Script<ES::EventTrigger>("Button2");
    auto* toggle = scene.Script<SUI::Toggle>("Toggle");
    auto* slider = scene.Script<SUI::Slider>("Slider");
    auto* bar = scene.Script<SUI::Scrollbar>("Scrollbar");
    auto* field = scene.Script<SUI::InputField>("Field");
    if (trigger == nullptr || toggle == nullptr || slider == nullptr || bar == nullptr || field == nullptr)
    {
        ErrorString("the demo scene lacks one of its controls");
        return false;
    }
    const std::pair<ES::TriggerEventKind, const char*> kinds[] = {{ES::TriggerEventKind::PointerEnter, "enter"},
        {ES::TriggerEventKind::PointerDown, "down"}, {ES::TriggerEventKind::PointerUp, "up"},
        {ES::TriggerEventKind::Click, "click"}, {ES::TriggerEventKind::PointerExit, "exit"}};
    for (const auto& [kind, name] : kinds)
    {
        auto* entry = sr::New<ES::TriggerEntry>();
        entry->kind = kind;
        entry->callback->AddListener(SE::Events::EventAction<ES::EventRecordBase*>::FromLambda(
            [label = name](ES::EventRecordBase*) { s_Log.Line(std::string("Button2 ") + label); }));
        trigger->get_triggers()->Add(entry);
    }
    for (const char* name : {"Button1", "Button2", "Button3"})
    {
        if (auto* button = scene.Script<SUI::Button>(name))
            button->get_onClick()->AddListener(
                SE::Events::EventAction<>::FromLambda([name] { s_Log.Line(std::string(name) + " onClick"); }));
    }
    toggle->get_onValueChanged()->AddListener(SE::Events::EventAction<bool>::FromLambda(
        [](bool on) { s_Log.Line(std::string("Toggle onValueChanged ") + (on ? "on" : "off")); }));
    slider->get_onValueChanged()->AddListener(
        SE::Events::EventAction<float>::FromLambda([](float v) { s_Log.Value("Slider onValueChanged", v); }));
    bar->get_onValueChanged()->AddListener(
        SE::Events::EventAction<float>::FromLambda([](float v) { s_Log.Value("Scrollbar onValueChanged", v); }));
    field->get_onValueChanged()->AddListener(SE::Events::EventAction<System::String*>::FromLambda(
        [](System::String* s) { s_Log.Line("Field onValueChanged \"" + Narrow(s) + "\""); }));
    field->get_onEditEnded()->AddListener(SE::Events::EventAction<System::String*>::FromLambda(
        [](System::String* s) { s_Log.Line("Field onEndEdit \"" + Narrow(s) + "\""); }));
    return true;
}

int32_t DrawFrame(GfxDevice& device)
{
    device.BeginFrame();
    const int32_t start = device.GetFrameStats().drawCalls;
    HeadlessTool::DrawCanvasesAndCameras();
    return device.GetFrameStats().drawCalls - start;
}


// The frame as the player runs it: the shell's touches published and the
// hovering mouse placed, time, input, behaviours and their delayed calls, then
// the canvases drawn.
class Frames
{
public:
    Frames(GfxDevice& device, bool window) : m_Device(device), m_Window(window) {}

    // Headless, events reach the shell at the next frame; in the window they go
    // through SDL's queue, as the window's own events do.
    void Send(SDL_Event event)
    {
        event.common.timestamp = m_Ticks;
        if (m_Window)
            SDL_PushEvent(&event);
        else
            m_Pending.push_back(event);
    }

    // `count` frames of `seconds` each; false once the window was closed.
    bool Run(int count, double seconds = kFrameSeconds)
    {
        for (int i = 0; i < count && !m_Quit; ++i)
        {
            Pump();
            Step(seconds);
            m_Device.PresentFrame();
            m_Device.EndFrame();
        }
        return !m_Quit;
    }

    // One more frame, presented into a PNG.
    bool RunInto(const std::string& path)
    {
        Pump();
        Step(kFrameSeconds);
        return HeadlessTool::PresentTo(m_Device, path);
    }

    bool Quit() const { return m_Quit; }

private:
    void Pump()
    {
        if (m_Window)
        {
            SDL_Event event;
            while (SDL_PollEvent(&event))
            {
                if (LifecycleEventForSDLEvent(event) == ShellLifecycleEvent::kTerminate)
                    m_Quit = true;
                else
                    m_Input.HandleEvent(event);
            }
            m_Quit = m_Quit || s_QuitSignal != 0;
        }
        for (const SDL_Event& event : m_Pending)
            m_Input.HandleEvent(event);
        m_Pending.clear();
        // The keyboard a field opened last frame takes the text from here on.
        m_Input.SyncTextInput();
    }

    void Step(double seconds)
    {
        m_Ticks += uint32_t(std::lround(seconds * 1000.0));
        UpdateTouchesForFrame();
        InputManager* input = GetInputManagerPtr();
        float x = 0.0f, y = 0.0f;
        if (input != nullptr && GetTouchCount() == 0 && m_Input.GetHoverPosition(x, y))
            input->SetMousePosition(ConvertTouchLocationToScreen(Vector2f(x, y)));
        GetTimeManager().NextFrame(seconds);
        if (input != nullptr)
            input->ProcessInput();
        DelayedCallManager* calls = GetDelayedCallManagerPtr();
        if (calls != nullptr)
            calls->Update(kRunStartupFrame);
        GetBehaviourManager().Update();
        if (calls != nullptr)
            calls->Update(kRunDynamicFrameRate);
        GetLateBehaviourManager().Update();
        DrawFrame(m_Device);
        if (input != nullptr)
            input->EndFrame();
    }

    GfxDevice& m_Device;
    bool m_Window;
    bool m_Quit = false;
    uint32_t m_Ticks = 0;
    ShellInput m_Input;
    std::vector<SDL_Event> m_Pending;
};

SDL_Event Mouse(uint32_t type, int x, int y, bool held)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    if (type == SDL_MOUSEMOTION)
    {
        e.motion.x = x;
        e.motion.y = y;
        e.motion.state = held ? SDL_BUTTON_LMASK : 0;
    }
    else
    {
        e.button.x = x;
        e.button.y = y;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
    }
    return e;
}

SDL_Event Key(uint32_t type, SDL_Keycode key)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    return e;
}

SDL_Event TextInput(const char* text)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof(e.text.text), "%s", text);
    return e;
}

void Tap(Frames& frames, int x, int y)
{
    frames.Send(Mouse(SDL_MOUSEMOTION, x, y, false));
    frames.Send(Mouse(SDL_MOUSEBUTTONDOWN, x, y, true));
    frames.Run(2);
    frames.Send(Mouse(SDL_MOUSEBUTTONUP, x, y, false));
    frames.Run(2);
}

// A press at `from`, moved to `to` in even steps a frame apart, held there for
// `hold` frames, released.
void Drag(Frames& frames, int fromX, int fromY, int toX, int toY, int steps, int hold,
    const std::function<void()>& beforeRelease = {})
{
    frames.Send(Mouse(SDL_MOUSEBUTTONDOWN, fromX, fromY, true));
    frames.Run(1);
    for (int i = 1; i <= steps; ++i)
    {
        frames.Send(Mouse(SDL_MOUSEMOTION, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps, true));
        frames.Run(1);
    }
    frames.Run(hold);
    if (beforeRelease)
        beforeRelease();
    frames.Send(Mouse(SDL_MOUSEBUTTONUP, toX, toY, false));
    frames.Run(1);
}

// How far the scroll view's content stands past its lower end (0 inside its range).
float ContentOverrun(const Scene& scene)
{
    ::UI::RectTransform* content = scene.Rect("Content");
    ::UI::RectTransform* view = scene.Rect("Viewport");
    if (content == nullptr || view == nullptr)
        return 0.0f;
    const float end = content->GetRect().height - view->GetRect().height;
    return std::max(0.0f, content->GetAnchoredPosition().y - end);
}

// The run the issue of the demo describes, in the order its printout is checked.
bool PointerRun(Frames& frames, const Scene& scene)
{
    s_Log.Line("-- click the second button");
    Tap(frames, 120, 95);
    s_Log.Line("-- switch the toggle");
    Tap(frames, 50, 170);
    s_Log.Line("-- drag the slider's handle from 0.25 to 0.75");
    // The handle travels 140 pixels from x 50: 0.25 is x 85, 0.75 is x 155.
    Drag(frames, 85, 200, 155, 200, 1, 1);
    s_Log.Line("-- drag the scroll view past its end");
    // Moves of 10 pixels: the drag begins past the 10-pixel threshold, so little of each stroke is lost.
    Drag(frames, 600, 420, 600, 60, 36, 30);
    Drag(frames, 600, 430, 600, 30, 40, 30, [&] {
        s_Log.Flush();
        std::printf("ScrollView: content %.0f px past its end (rubber band)\n", double(ContentOverrun(scene)));
    });
    frames.Run(60);
    s_Log.Flush();
    auto* bar = scene.Script<SUI::Scrollbar>("Scrollbar");
    std::printf("ScrollView: content %.0f px past its end after the spring back, scrollbar value %.2f\n",
        double(ContentOverrun(scene)), bar != nullptr ? double(bar->get_current()) : -1.0);
    s_Log.Line("-- type \"12a4\" into the number field, then Escape");
    Tap(frames, 120, 235);
    frames.Run(2);
    frames.Send(TextInput("12a4"));
    frames.Run(2);
    auto* field = scene.Script<SUI::InputField>("Field");
    s_Log.Line("Field shows \"" + (field != nullptr ? Narrow(field->get_textView()->get_content()) : std::string()) + "\"");
    frames.Send(Key(SDL_KEYDOWN, SDLK_ESCAPE));
    frames.Send(Key(SDL_KEYUP, SDLK_ESCAPE));
    frames.Run(2);
    s_Log.Line("Field shows \"" + (field != nullptr ? Narrow(field->get_textView()->get_content()) : std::string()) + "\"");
    s_Log.Flush();
    return !frames.Quit();
}

bool ReadPicture(const std::string& path, png_image& image, std::vector<uint8_t>& pixels)
{
    if (HeadlessTool::ReadPNG(path.c_str(), image, pixels))
        return true;
    ErrorString(FormatText("cannot read '%s'", path.c_str()));
    return false;
}

// Glyphs are drawn from the font atlas's coverage: inside the box around the ink
// of a label, most pixels keep the button's colour (counters, gaps between
// letters). A label of solid blocks fills its box.
bool CheckGlyphs(const std::string& picture)
{
    png_image image;
    std::vector<uint8_t> pixels;
    if (!ReadPicture(picture, image, pixels))
        return false;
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

// Pixels of the end state, each the colour of the graphic drawn on top there,
// and the scroll view's rows drawn where its content moved them.
bool CheckEndState(const std::string& first, const std::string& picture)
{
    png_image image, start;
    std::vector<uint8_t> pixels, startPixels;
    if (!ReadPicture(picture, image, pixels) || !ReadPicture(first, start, startPixels))
        return false;
    struct Probe
    {
        const char* what;
        int x, y;
        float r, g, b;
    };
    const Probe probes[] = {
        {"the toggle's check mark is shown", 50, 170, 0.2f, 0.6f, 0.3f},
        {"the slider's fill reaches past the middle", 140, 200, 0.3f, 0.55f, 0.95f},
        {"the slider's track is bare right of the handle", 180, 200, 0.4f, 0.42f, 0.48f},
        {"the scrollbar's thumb stands at the bottom of its bar", 750, 430, 0.8f, 0.82f, 0.88f},
        {"the scrollbar's bar is bare at its top", 750, 50, 0.3f, 0.32f, 0.38f},
    };
    bool ok = true;
    for (const Probe& p : probes)
    {
        const uint8_t* px = &pixels[(size_t(p.y) * image.width + size_t(p.x)) * 4];
        const float want[3] = {p.r * 255.0f, p.g * 255.0f, p.b * 255.0f};
        bool match = true;
        for (int c = 0; c < 3; ++c)
            match = match && std::fabs(float(px[c]) - want[c]) <= 3.0f;
        if (!match)
        {
            ErrorString(FormatText("%s: not so at (%d, %d), which is %d %d %d", p.what, p.x, p.y, px[0], px[1], px[2]));
            ok = false;
        }
        else
            std::printf("end state: %s\n", p.what);
    }
    // The row labels' column of the view: the last rows stand where the first ones stood.
    int changed = 0;
    for (int y = 40; y < 440; ++y)
        for (int x = 460; x < 540; ++x)
            for (int c = 0; c < 3; ++c)
                changed += pixels[(size_t(y) * image.width + size_t(x)) * 4 + c] !=
                    startPixels[(size_t(y) * start.width + size_t(x)) * 4 + c] ? 1 : 0;
    if (changed < 1000)
    {
        ErrorString(FormatText("the scroll view's rows did not move with its content (%d channel values changed)", changed));
        ok = false;
    }
    else
        std::printf("end state: the scroll view's rows moved with its content (%d)\n", changed);
    return ok;
}

int Usage()
{
    std::fprintf(stderr, "usage: sedge-uidemo [-source <Data/UI folder>] [-shaders <folder>] [-window [-run]] <ui.png>\n");
    return 2;
}

// "folder/ui.png" -> "folder/ui-after.png".
std::string AfterPicture(const std::string& picture)
{
    std::filesystem::path path(picture);
    return (path.parent_path() / (path.stem().string() + "-after" + path.extension().string())).string();
}

// The global managers the data builder wrote, loaded as the player loads them:
// the settings first, then the others (the script manager with the data's
// assembly list, time, the delayed calls coroutines resume through, ...) and the
// scripts the preload list names.
bool LoadManagers()
{
    core::string error = LoadEarlyGlobalManagers("globalgamemanagers");
    if (error.empty())
        error = LoadGlobalManagers("globalgamemanagers", "globalgamemanagers.assets", 0xFFFFFFFFu);
    if (error.empty() && (MonoManagerInstanceOrNull() == nullptr || GetDelayedCallManagerPtr() == nullptr))
        error = "the data has no script manager or no delayed-call manager";
    if (!error.empty())
    {
        std::fprintf(stderr, "cannot load the global managers: %s\n", error.c_str());
        return false;
    }
    return true;
}

// As the player loads a level: the scripts the preload list names, then the
// level, whose objects wake from each root down.
bool LoadScene(const std::string& data, Scene& scene)
{
    PersistentManager& pm = GetPersistentManager();
    const int32_t preloadID = pm.InstanceIDFromPathAndLocalID("globalgamemanagers.assets", 1);
    auto* preload = dynamic_cast<PreloadData*>(ResolvePPtr(preloadID));
    if (preload == nullptr)
    {
        std::fprintf(stderr, "the scripts' preload list is missing\n");
        return false;
    }
    scene.loaded.push_back(preloadID);
    for (const PPtr<Object>& script : preload->m_Assets)
        if (ResolvePPtr(script.GetInstanceID()) != nullptr)
            scene.loaded.push_back(script.GetInstanceID());
    const std::string level = data + "/level0";
    // Scene objects take IDs of their own: they belong to the scene, not to the file.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    if (pm.LoadWholeFile(level.c_str(), PersistentManager::kLoadWithReservedIDs, nullptr, &ids) != 0)
    {
        std::fprintf(stderr, "cannot load %s\n", level.c_str());
        return false;
    }
    pm.IntegrateAll();
    scene.loaded.insert(scene.loaded.end(), ids.begin(), ids.end());
    for (int32_t id : scene.loaded)
        if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>())
        {
            GameObject* go = static_cast<GameObject*>(o);
            if (go->QueryTransform() != nullptr && go->QueryTransform()->GetParent() == nullptr)
                go->ActivateAwakeRecursively(kDidLoadThreaded);
        }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string source = "Data/UI", shaders = "Data/Shaders", picture;
    bool window = false, scripted = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-source") == 0 && i + 1 < argc)
            source = argv[++i];
        else if (std::strcmp(argv[i], "-shaders") == 0 && i + 1 < argc)
            shaders = argv[++i];
        else if (std::strcmp(argv[i], "-window") == 0)
            window = true;
        else if (std::strcmp(argv[i], "-run") == 0)
            scripted = true;
        else if (argv[i][0] != '-' && picture.empty())
            picture = argv[i];
        else
            return Usage();
    }
    if (picture.empty() || (scripted && !window))
        return Usage();
    // Headless, the scripted run is what the program is for.
    scripted = scripted || !window;

    HeadlessTool::StartEngine(argc, argv, 0);
    // The scene makes no sound: the audio manager of the global managers mixes
    // into the no-sound output, wherever the demo runs.
    SoundKit::SetDefaultOutput(SoundKit::kOutputNoSound);
    SedgeView shellWindow;
    int32_t pointsWide = kWidth, pointsHigh = kHeight;
    if (window)
    {
        if (!SedgeView::DisplayAvailable() || !shellWindow.Open("Sedge UI demo", kWidth, kHeight))
        {
            std::fprintf(stderr, "no window can be opened (is a display named?)\n");
            return 1;
        }
        std::signal(SIGINT, OnQuitSignal);
        std::signal(SIGTERM, OnQuitSignal);
        // The device draws into the window; touches come in the window's points.
        SetShellWindowGLES(&shellWindow.GetGLESHooks());
        shellWindow.GetSizeInPoints(pointsWide, pointsHigh);
    }
    GfxDevice* device = HeadlessTool::StartGLES(kWidth, kHeight);
    if (device == nullptr)
        return 1;

    // The script runtime with the script modules the scene uses, registered as the player registers them.
    if (!sr::IsInitialized() && !InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
    {
        std::fprintf(stderr, "the script runtime did not start\n");
        return 1;
    }
    SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SE::RegisterInputLegacyModule(sr::GetOrCreateImage(SE::kInputLegacyModuleAssembly));
    SE::RegisterIMGUIModule(sr::GetOrCreateImage(SE::kIMGUIModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));

    // The scene's data folder, with the built-in resources beside it.
    // One folder per run: runs side by side (tests in parallel) never share one.
    const std::string data =
        (std::filesystem::temp_directory_path() / ("sedge-uidemo-data-" + std::to_string(getpid()))).string();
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
    for (const char* file : {"globalgamemanagers", "globalgamemanagers.assets", "sharedassets0.assets", "level0"})
        pm.CloseFile(file, true);
    for (const char* file : {"globalgamemanagers", "globalgamemanagers.assets", "sharedassets0.assets"})
        pm.SetPathRemap(file, (data + "/" + file).c_str());
    if (!LoadManagers())
        return 1;
    BuiltinResourcesInstance().Initialize();
    // The textures graphics without one draw with ("white" for images without a sprite).
    BuildGeneratedTextures();

    HeadlessTool::Objects objects;
    if (HeadlessTool::PackShader(objects, shaders, "UI-Default.shader", "UI/Default") == nullptr)
        return 1;
    RenderSettings* settings = objects.Make<RenderSettings>();
    SetManagerInstance(kRenderSettings, settings);
    ::UI::CreateCanvasManager();
    InitInput();
    SetTouchViewBounds(float(pointsWide), float(pointsHigh));

    Scene scene;
    if (!LoadScene(data, scene))
        return 1;
    ::UI::GetCanvasManager()->SortCanvases();
    std::printf("canvases: %d\n", int(::UI::GetCanvasManager()->GetCanvases().size()));
    bool ok = ListenToCallbacks(scene);

    // The first frame lays the canvas out; the second draws it as laid out.
    Frames frames(*device, window);
    frames.Run(2);
    {
        ok = frames.RunInto(picture) && ok;
        for (const char* name : {"Button1", "Button2", "Button3", "Toggle", "Slider", "Field", "ScrollView", "Content",
                 "Row2", "Scrollbar", "Thumb"})
            PrintPlace(scene, name);
        ok = CheckGlyphs(picture) && ok;
    }
    if (scripted)
    {
        ok = PointerRun(frames, scene) && ok;
        const std::string after = AfterPicture(picture);
        ok = frames.RunInto(after) && ok;
        ok = CheckEndState(picture, after) && ok;
    }
    else
    {
        // Until the window closes, at the pace of real time.
        auto last = std::chrono::steady_clock::now();
        while (!frames.Quit())
        {
            const auto now = std::chrono::steady_clock::now();
            const double seconds = std::min(0.1, std::chrono::duration<double>(now - last).count());
            last = now;
            frames.Run(1, std::max(seconds, 0.001));
            s_Log.Flush();
            SDL_Delay(10);
        }
    }

    // Exit as the player does: the scene's objects, then the engine's.
    for (int32_t id : scene.loaded)
        if (Object* o = Object::IDToPointer(id); o != nullptr && o->Is<GameObject>())
            DestroyObjectImmediate(o, true);
    ShutdownInput();
    SetManagerInstance(kRenderSettings, nullptr);
    ::UI::DestroyCanvasManager();
    objects.Destroy();
    DestroyGeneratedTextures();
    ok = HeadlessTool::StopEngine() && ok;
    if (window)
    {
        SetShellWindowGLES(nullptr);
        shellWindow.Close();
    }
    std::filesystem::remove_all(data);
    return ok ? 0 : 1;
}
