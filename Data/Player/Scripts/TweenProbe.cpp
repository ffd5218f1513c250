// The tween probe: a scene holding only this component, which starts one tween
// of its own object's local x from 0 to 2 over a quarter second and prints the
// position the frames after, until the tween lands and the player quits. The
// tweens only move when the player made the tween library's driver, whose
// LateUpdate advances them. By hand:
//   sedge-databuilder Data/Player/TweenProbe /tmp/tween/Data
//   sedge-player -batchmode -datafolder /tmp/tween/Data
#include "Data/Player/Scripts/TweenProbe.h"

#include <cstdio>
#include <string>

#include "Packages/Tween/LeanTween.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace SceneRun
{
namespace
{
using namespace SedgeEngine;

void Print(const std::string& text)
{
    Debug::Log(sr::Str(("TweenProbe: " + text).c_str()));
}

bool s_Landed = false;

struct TweenProbe : MonoBehaviour
{
    int32_t frames;

    void Start()
    {
        LeanTween::init(800);
        s_Landed = false;
        LeanTween::moveLocalX(get_gameObject(), 2.0f, 0.25f)
            ->setOnComplete(System::Action<>::FromLambda([] { s_Landed = true; }));
        Print("tween of x from 0 to 2 started");
    }

    void Update()
    {
        char text[96];
        std::snprintf(text, sizeof(text), "frame %d x %.3f", int(++frames), double(get_transform()->get_localPosition().x));
        Print(text);
        if (s_Landed)
        {
            Print("landed");
            Application::Quit();
        }
        else if (frames > 600)
        {
            Print("the tween never landed");
            Application::Quit(1);
        }
    }
};
} // namespace

void RegisterTweenProbeScript(sr::Image* image)
{
    sr::DefineClass<TweenProbe, MonoBehaviour>(image, "SceneRun", "TweenProbe")
        .Method<&TweenProbe::Start>("Start")
        .Method<&TweenProbe::Update>("Update");
}
}
