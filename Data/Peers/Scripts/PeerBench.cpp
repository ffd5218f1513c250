// The side-by-side benchmarks' script components. The first scene's selector
// loads the scene named by "-peerbench NAME"; that scene's runner makes `count`
// clones of its template (an inactive object of the scene) on a grid, wakes
// them, and measures one of:
//   0  frames: after `warmup` seconds, the frames shown in `seconds` seconds
//      (printed as frames per second, or with `perFrame` as microseconds a frame);
//   1  fixed steps: the wall time of `steps` fixed steps from the first
//      FixedUpdate on (each FixedUpdate comes before its step), in milliseconds;
//   2  ray casts: after two fixed steps, `rays` ray casts straight down onto
//      the grid through Physics.Raycast, in milliseconds;
//   3  frames of updates: the milliseconds a frame over `steps` frames, after
//      60 frames of warm-up.
// Clones of a template with a parent (a control on a canvas) go under it, placed
// by their anchored positions; with
// `texts`, each frame every clone's label gets a new text, as measure 0 counts.
// It prints "PeerBench: value <number>" and quits. Times are wall-clock times
// (DateTime.UtcNow): "-fixedstep" makes the game's own clock a fixed step a
// frame. Only the script API is used, apart from the player's arguments, the
// device's frame statistics (the draw calls a frame of the frames measured),
// a skinned template's vertex and bone counts and "-peerbatching off", which
// turns dynamic batching off as a peer without it draws. Skinned clones are
// noted at the end as posed when their spine or left thigh is off its rest.
#include "Data/Peers/Scripts/PeerBench.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "Data/Peers/Scripts/EngineSide.h"
#include "Runtime/Utilities/Argv.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "Packages/UI/Core/Text.h"
#include "ScriptAPI/PhysicsModule/Physics.h"

namespace PeerBench
{
namespace
{
using namespace SedgeEngine;

[[gnu::format(printf, 1, 2)]] void Print(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Debug::Log(sr::Str((std::string("PeerBench: ") + text).c_str()));
}

double WallSeconds()
{
    return double(System::DateTime::get_UtcNow().get_Ticks()) * 1e-7;
}

enum Measure : int32_t
{
    kFrames = 0,
    kFixedSteps = 1,
    kRays = 2,
    kUpdateFrames = 3,
};

// The script-update workload's object: each frame it reads its local position,
// moves it by its speed times the frame's step and writes it back.
struct Mover : MonoBehaviour
{
    float speed;

    void Update()
    {
        Transform* t = get_transform();
        Vector3 p = t->get_localPosition();
        p.y += speed * Time::get_deltaTime();
        t->set_localPosition(p);
    }
};

struct Selector : MonoBehaviour
{
    void Start()
    {
        const std::string name = GetFirstValueForArgument("peerbench").c_str();
        if (name.empty())
        {
            Debug::LogError(sr::Str("PeerBench: name the workload with -peerbench NAME"));
            Application::Quit(1);
            return;
        }
        SceneManagement::SceneManager::LoadScene(sr::Str(name.c_str()));
    }
};

struct Runner : MonoBehaviour
{
    GameObject* prefab;
    int32_t count;
    // Clone i sits at origin + (i % perRow) * stepX + (i / perRow % rows) * stepY
    // + (i / perLayer) * stepZ, where rows = perLayer / perRow.
    int32_t perRow;
    int32_t perLayer;
    Vector3 origin;
    Vector3 stepX;
    Vector3 stepY;
    Vector3 stepZ;
    // Movers' speeds: 0.001 * (i % 100).
    bool movers;
    int32_t measure;
    float warmup;
    float seconds;
    bool perFrame;
    int32_t steps;
    int32_t rays;
    // A particle system whose live particles are noted with the value.
    GameObject* particles;
    bool texts;
    sr::Array<Transform*>* clones;
    sr::Array<UI::Text*>* labels;
    int32_t ticks;
    double started;
    int32_t frames;
    int32_t fixedSteps;
    int64_t drawCalls;
    bool counting;
    bool done;
    bool skinned;

    Vector3 Place(int32_t i) const
    {
        const int32_t row = perRow > 0 ? perRow : 1;
        const int32_t layer = perLayer >= row ? perLayer : row;
        const float a = float(i % row), b = float(i / row % (layer / row)), c = float(i / layer);
        return Vector3{origin.x + stepX.x * a + stepY.x * b + stepZ.x * c, origin.y + stepX.y * a + stepY.y * b + stepZ.y * c,
            origin.z + stepX.z * a + stepY.z * b + stepZ.z * c};
    }

    void Start()
    {
        const double t0 = WallSeconds();
        if (GetFirstValueForArgument("peerbatching") == "off")
            SetDynamicBatching(false);
        clones = sr::Array<Transform*>::New(count > 0 ? count : 0);
        if (count > 0 && !Object::op_Implicit(prefab))
        {
            Debug::LogError(sr::Str("PeerBench: the runner has no template"));
            Application::Quit(1);
            return;
        }
        int32_t vertices = 0, bones = 0;
        skinned = count > 0 && SkinnedMeshSize(prefab->GetInstanceID(), vertices, bones);
        if (skinned)
            Print("note %d characters of %d vertices and %d bones", int(count), int(vertices), int(bones));
        labels = sr::Array<UI::Text*>::New(texts && count > 0 ? count : 0);
        const Quaternion rotation = count > 0 ? prefab->get_transform()->get_rotation() : Quaternion{0, 0, 0, 1};
        Transform* parent = count > 0 ? prefab->get_transform()->get_parent() : nullptr;
        for (int32_t i = 0; i < count; ++i)
        {
            GameObject* clone = SedgeEngine::Typed::Instantiate(prefab, Place(i), rotation);
            if (parent != nullptr)
            {
                // A control: placed on its canvas from the parent's corner, in pixels.
                clone->get_transform()->SetParent(parent, false);
                const Vector3 at = Place(i);
                SedgeEngine::Typed::Cast<RectTransform>(clone->get_transform())->set_anchoredPosition(Vector2{at.x, at.y});
            }
            if (movers)
                SedgeEngine::Typed::GetComponent<Mover>(clone)->speed = 0.001f * float(i % 100);
            if (texts)
                (*labels)[i] = SedgeEngine::Typed::GetComponentInChildren<UI::Text>(clone, true);
            clone->SetActive(true);
            (*clones)[i] = clone->get_transform();
        }
        Print("note %d clones made in %.1f ms", int(count), (WallSeconds() - t0) * 1e3);
    }

    void Report(double value)
    {
        if (done)
            return;
        done = true;
        Print("value %f", value);
        Application::Quit(0);
    }

    // Clones whose clip has turned a bone off its rest (the clip never rests both at once).
    int32_t Posed() const
    {
        int32_t posed = 0;
        for (int32_t i = 0; i < clones->get_Length(); ++i)
        {
            bool turned = false;
            for (const char* bone : {"Hips/Spine", "Hips/LeftThigh"})
                if (Transform* t = (*clones)[i]->Find(sr::Str(bone)))
                    turned = turned || std::fabs(t->get_localRotation().w) < 0.99999f;
            posed += turned ? 1 : 0;
        }
        return posed;
    }

    // Every label a new text of two digits, as the peer's controls get.
    void ChangeTexts()
    {
        ++ticks;
        char text[16];
        for (int32_t i = 0; i < labels->get_Length(); ++i)
        {
            std::snprintf(text, sizeof(text), "%d", (ticks + i) % 100);
            (*labels)[i]->set_content(sr::Str(text));
        }
    }

    void Update()
    {
        if (texts)
            ChangeTexts();
        const double now = WallSeconds();
        if (measure == kUpdateFrames)
        {
            ++frames;
            if (frames == 60)
                started = now;
            else if (frames == 60 + steps)
                Report((now - started) * 1e3 / steps);
            return;
        }
        if (measure != kFrames)
            return;
        if (started == 0.0)
        {
            started = now;
            return;
        }
        if (!counting)
        {
            if (now - started >= warmup)
            {
                counting = true;
                started = now;
                frames = 0;
            }
            return;
        }
        ++frames;
        // The previous frame's counts: the frames measured, one behind.
        drawCalls += LastFrameDrawCalls();
        const double elapsed = now - started;
        if (elapsed >= seconds)
        {
            Print("note %.1f draw calls a frame, dynamic batching %s", double(drawCalls) / frames, DynamicBatching() ? "on" : "off");
            Print("note window %d x %d", int(Screen::get_width()), int(Screen::get_height()));
            if (Object::op_Implicit(particles))
                Print("note %d live particles", int(LiveParticles(particles->GetInstanceID())));
            if (skinned)
                Print("note %d of %d characters posed", int(Posed()), int(clones->get_Length()));
            Report(perFrame ? elapsed * 1e6 / frames : frames / elapsed);
        }
    }

    void FixedUpdate()
    {
        if (measure == kFixedSteps)
        {
            ++fixedSteps;
            if (fixedSteps == 1)
                started = WallSeconds();
            else if (fixedSteps == steps + 1)
            {
                const double elapsed = WallSeconds() - started;
                float lowest = 1e9f;
                for (int32_t i = 0; i < clones->get_Length(); ++i)
                    lowest = std::fmin(lowest, (*clones)[i]->get_position().y);
                Print("note lowest body at %f", double(lowest));
                Report(elapsed * 1e3);
            }
        }
        else if (measure == kRays && ++fixedSteps == 3)
            CastRays();
    }

    // Straight down onto the grid's boxes, as the peer's rays go.
    void CastRays()
    {
        int32_t hits = 0;
        const Vector3 down{0, -1, 0};
        const double t0 = WallSeconds();
        for (int32_t i = 0; i < rays; ++i)
        {
            const int32_t x = (i * 37) % 100, z = (i * 91) % 100;
            RaycastHit hit;
            if (Physics::Raycast(Vector3{float(x) * 2.0f, 10.0f, float(z) * 2.0f}, down, hit, 100.0f))
                ++hits;
        }
        const double elapsed = WallSeconds() - t0;
        Print("note %d of %d rays hit", int(hits), int(rays));
        Report(elapsed * 1e3);
    }
};
}

void RegisterPeerBenchScripts(sr::Image* image)
{
    sr::DefineClass<Mover, MonoBehaviour>(image, "PeerBench", "Mover").Field("speed", &Mover::speed).Method<&Mover::Update>("Update");
    sr::DefineClass<Selector, MonoBehaviour>(image, "PeerBench", "Selector").Method<&Selector::Start>("Start");
    sr::DefineClass<Runner, MonoBehaviour>(image, "PeerBench", "Runner")
        .Field("prefab", &Runner::prefab)
        .Field("count", &Runner::count)
        .Field("perRow", &Runner::perRow)
        .Field("perLayer", &Runner::perLayer)
        .Field("origin", &Runner::origin)
        .Field("stepX", &Runner::stepX)
        .Field("stepY", &Runner::stepY)
        .Field("stepZ", &Runner::stepZ)
        .Field("movers", &Runner::movers)
        .Field("measure", &Runner::measure)
        .Field("warmup", &Runner::warmup)
        .Field("seconds", &Runner::seconds)
        .Field("perFrame", &Runner::perFrame)
        .Field("steps", &Runner::steps)
        .Field("rays", &Runner::rays)
        .Field("particles", &Runner::particles)
        .Field("texts", &Runner::texts)
        .Method<&Runner::Start>("Start")
        .Method<&Runner::Update>("Update")
        .Method<&Runner::FixedUpdate>("FixedUpdate");
}
}
