#pragma once
// The main camera's two helpers: CameraPanner drags it over a bounded area and
// glides it to a point; CameraFitter sizes an orthographic camera so that an
// object's renderer fills the screen's width.
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct GameObject;
}

struct CameraPanner : SedgeEngine::MonoBehaviour
{
    float panSpeed = 40.0f; // world units per full viewport of drag
    SedgeEngine::Vector3 lastPointer{};
    float minX = -11.0f;
    float maxX = 9.2f;
    float minY = -10.0f;
    float maxY = 28.0f;
    bool panEnabled = true;

    void Update();
    // Starts a glide of this camera to the target after the delay.
    SedgeEngine::Coroutine* GlideTo(float x, float y, float z, float duration, float delay);

    // The world translation a drag of `viewportDelta` makes from `cameraPosition`:
    // an axis whose move would leave the box is frozen for the frame (never
    // clamped, so a camera outside the box stays put until dragged inwards).
    SedgeEngine::Vector3 DragTranslation(SedgeEngine::Vector3 cameraPosition, SedgeEngine::Vector3 viewportDelta) const;
};

// Moves the panner's camera linearly from where it stands (after the delay) to
// the target over `duration` seconds of scaled time, landing exactly on it.
struct CameraGlideRoutine : System::Object, System::Collections::IEnumerator
{
    CameraPanner* panner;
    float duration;
    SedgeEngine::Vector3 target;
    float delay;
    float elapsed;
    SedgeEngine::Vector3 start;
    System::Object* current;
    int32_t step; // 0 before the delay, 1 waiting, 2 gliding, 3 done

    CameraGlideRoutine(CameraPanner* panner, float duration, SedgeEngine::Vector3 target, float delay);

    bool MoveNext() override;
    System::Object* get_Current() override { return current; }
    // Restarting a glide is not supported.
    void Reset() override;
};

struct CameraFitter : SedgeEngine::MonoBehaviour
{
    SedgeEngine::GameObject* fitTarget;

    void Start();

    // Portrait screens taller than twice their width push the camera up.
    static bool IsTallScreen(int32_t width, int32_t height) { return static_cast<float>(height) / static_cast<float>(width) > 2.0f; }
    static constexpr float kTallScreenLift = 1.1f;
    // The size that shows `boundsWidth` across the screen; the divisor is the
    // width plus one, a hair inside an exact fit.
    static float OrthographicSizeFor(float boundsWidth, int32_t width, int32_t height)
    {
        return boundsWidth * static_cast<float>(height) / (static_cast<float>(width) + 1.0f) * 0.5f;
    }
    // The size that shows the whole of a `boundsWidth` x `boundsHeight` target:
    // the width fit, unless the window is too wide for the target's height
    // (a landscape or square window), where the height decides.
    static float OrthographicSizeFor(float boundsWidth, float boundsHeight, int32_t width, int32_t height)
    {
        const float widthFit = OrthographicSizeFor(boundsWidth, width, height);
        return boundsHeight * 0.5f > widthFit ? boundsHeight * 0.5f : widthFit;
    }
};

// The x nearest `wantedX` at which every picture of `go` lies right of the
// main camera's left edge (`wantedX` itself without a camera): a plate that
// slides left stays whole in any window's shape.
float LeftmostPlaceInView(SedgeEngine::GameObject* go, float wantedX);

void RegisterCameraControl(sr::Image* image);
