// The start scene's probe of the application shell: it prints the touches that
// begin and end ("touch 0 Began (x, y)"), the keys the input reports down, and
// the application's focus and pause as they change. Key names come from the
// engine's key table, which the script API does not expose.
#include "Data/Player/Scripts/ShellProbe.h"

#include <cstdio>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "Runtime/Input/InputManager.h"

namespace SceneRun
{
namespace
{
using SedgeEngine::Debug;
using SedgeEngine::Input;

const char* PhaseName(SedgeEngine::TouchPhase phase)
{
    switch (phase)
    {
        case SedgeEngine::TouchPhase::Began: return "Began";
        case SedgeEngine::TouchPhase::Moved: return "Moved";
        case SedgeEngine::TouchPhase::Stationary: return "Stationary";
        case SedgeEngine::TouchPhase::Ended: return "Ended";
        default: return "Canceled";
    }
}

void Print(const char* text) { Debug::Log(sr::Str(text)); }
}

struct ShellProbe : SedgeEngine::MonoBehaviour
{
    void Update()
    {
        char line[160];
        const int32_t touches = Input::get_touchCount();
        for (int32_t i = 0; i < touches; ++i)
        {
            const SedgeEngine::Touch touch = Input::GetTouch(i);
            const SedgeEngine::TouchPhase phase = touch.get_phase();
            // Moves and still fingers would print every frame: only the ends of a touch.
            if (phase == SedgeEngine::TouchPhase::Moved || phase == SedgeEngine::TouchPhase::Stationary)
                continue;
            std::snprintf(line, sizeof(line), "touch %d %s (%.0f, %.0f)", int(touch.get_fingerId()), PhaseName(phase),
                double(touch.get_position().x), double(touch.get_position().y));
            Print(line);
        }
        // The keyboard's keys; mouse buttons and joysticks follow them in the key table.
        for (int32_t code = 1; code < kMouseButton0; ++code)
        {
            if (!Input::GetKeyDown(SedgeEngine::KeyCode(code)))
                continue;
            std::snprintf(line, sizeof(line), "key down %s", KeyCodeToName(code));
            Print(line);
        }
    }
    void OnApplicationFocus(bool focused) { Print(focused ? "OnApplicationFocus(true)" : "OnApplicationFocus(false)"); }
    void OnApplicationPause(bool paused) { Print(paused ? "OnApplicationPause(true)" : "OnApplicationPause(false)"); }
};

void RegisterShellProbeScript(sr::Image* image)
{
    sr::DefineClass<ShellProbe, SedgeEngine::MonoBehaviour>(image, "SceneRun", "ShellProbe")
        .Method<&ShellProbe::Update>("Update")
        .Method<&ShellProbe::OnApplicationFocus>("OnApplicationFocus")
        .Method<&ShellProbe::OnApplicationPause>("OnApplicationPause");
}
}
