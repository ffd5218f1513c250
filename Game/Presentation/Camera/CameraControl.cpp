/*
 * Moves and sizes the main camera and works out how far left an object can go while staying in
 * view. While the pointer is held, each frame's movement becomes a viewport delta, which
 * DragTranslation scales and tests against the panner's box before the camera is translated. A
 * glide runs as a coroutine instead: it writes absolute positions between a start and a target,
 * does not consult the box, and overrides drags of the same transform while it runs. The
 * orthographic fit is computed once, at Start, from the window size and the target's bounds.
 */
#include "Game/Presentation/Camera/CameraControl.h"
#include "Game/Presentation/TransformWrite.h"

#include <algorithm>

#include "Platform/ScriptRuntime/Exception.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

using Presentation::TransformWrite;

using SedgeEngine::Vector3;

void CameraPanner::Update()
{
    if (!panEnabled)
        return;
    // A new press only records where it starts, so every touch drags from its own origin.
    if (SedgeEngine::Input::GetMouseButtonDown(0))
    {
        lastPointer = SedgeEngine::Input::get_mousePosition();
        return;
    }
    if (!SedgeEngine::Input::GetMouseButton(0))
        return;
    SedgeEngine::Camera* camera = SedgeEngine::Camera::get_main();
    if (camera == nullptr)
        return;
    const Vector3 pointer = SedgeEngine::Input::get_mousePosition();
    // The delta as a vector: the viewport origin maps to the screen origin, so
    // converting both ends and subtracting drops the offset.
    const Vector3 delta = camera->ScreenToViewportPoint(pointer - lastPointer) - camera->ScreenToViewportPoint(Vector3{});
    SedgeEngine::Transform* transform = camera->get_transform();
    TransformWrite::TranslateWorld(transform, DragTranslation(transform->get_position(), delta));
    // Stored after the move, so the next delta covers one frame only. Movement on a frozen axis is
    // used up too and is not made good later.
    lastPointer = pointer;
}

Vector3 CameraPanner::DragTranslation(Vector3 cameraPosition, Vector3 viewportDelta) const
{
    // With panSpeed 40 and the camera at x = -8, a delta of 0.1 gives dx = 4; -8 - 4 = -12 is
    // below minX (-11), so x is frozen. A delta of 0.05 gives dx = 2 and a result of -2: the
    // camera moves against the pointer, so the scene follows it.
    float dx = viewportDelta.x * panSpeed;
    float dy = viewportDelta.y * panSpeed;
    // The axes are tested apart, so a diagonal drag still slides along an edge. Landing exactly on
    // a limit is allowed.
    if (cameraPosition.x - dx > maxX || cameraPosition.x - dx < minX)
        dx = 0.0f;
    if (cameraPosition.y - dy > maxY || cameraPosition.y - dy < minY)
        dy = 0.0f;
    return Vector3{-dx, -dy, 0.0f};
}

SedgeEngine::Coroutine* CameraPanner::GlideTo(float x, float y, float z, float duration, float delay)
{
    // The target is not held to the panner's box, and z is interpolated as well, so pass the
    // camera's own z to keep its depth.
    return StartCoroutine(sr::New<CameraGlideRoutine>(this, duration, Vector3{x, y, z}, delay));
}

CameraGlideRoutine::CameraGlideRoutine(CameraPanner* panner_, float duration_, Vector3 target_, float delay_)
{
    panner = panner_;
    duration = duration_;
    target = target_;
    delay = delay_;
    elapsed = 0.0f;
    // A placeholder: MoveNext reads the real start once the delay is over, so moves made during
    // the wait are taken into account.
    start = Vector3{};
    current = nullptr;
    step = 0;
}

// Each call runs up to the next wait: true asks to be resumed, with `current` holding what to wait
// for, and false ends the glide.
bool CameraGlideRoutine::MoveNext()
{
    switch (step)
    {
        case 0:
            step = 1;
            current = sr::New<SedgeEngine::WaitForSeconds>(delay);
            return true;
        case 1:
            step = 2;
            // Despite its name this is the fraction of the glide done, from 0 to 1, not seconds.
            elapsed = 0.0f;
            start = sr::Ref<CameraPanner>(panner)->get_transform()->get_position();
            // Leaves the switch for the shared glide code, so the first movement happens in the
            // same call that ends the delay.
            break;
        case 2:
            break;
        default:
            return false;
    }
    current = nullptr;
    // Tested before advancing, so the end is reported one call after the landing. With duration
    // 0.5, frames of 0.25 s and time scale 1, the calls reach 0.5 and 1.0, and the third returns
    // false.
    if (elapsed >= 1.0f)
    {
        step = 3;
        return false;
    }
    // A glide of no duration lands at once (rather than dividing by zero,
    // which under a zero time scale would give a NaN position).
    if (duration <= 0.0f)
        elapsed = 1.0f;
    else
        elapsed += SedgeEngine::Time::get_deltaTime() * (SedgeEngine::Time::get_timeScale() / duration);
    TransformWrite::Position(panner->get_transform(), Vector3::Lerp(start, target, std::min(elapsed, 1.0f)));
    return true;
}

void CameraGlideRoutine::Reset()
{
    sr::Raise<System::NotSupportedException>("A camera glide cannot be restarted.");
}

void CameraFitter::Start()
{
    // Without a main camera or a target renderer the script layer's null-reference error is raised.
    SedgeEngine::Camera* camera = sr::Ref<SedgeEngine::Camera>(SedgeEngine::Camera::get_main());
    const int32_t width = SedgeEngine::Screen::get_width();
    const int32_t height = SedgeEngine::Screen::get_height();
    // A 1080 x 2400 screen (2.22) is lifted; 1080 x 2160 is exactly 2.0 and is not.
    if (IsTallScreen(width, height))
        TransformWrite::TranslateWorld(camera->get_transform(), Vector3{0.0f, kTallScreenLift, 0.0f});
    SedgeEngine::Renderer* renderer = sr::Ref<SedgeEngine::Renderer>(SedgeEngine::Typed::GetComponent<SedgeEngine::Renderer>(sr::Ref<SedgeEngine::GameObject>(fitTarget)));
    const Vector3 size = renderer->get_bounds().get_size();
    // For a 10 x 12 target, a 1080 x 1920 window gives a width fit of about 8.88, which beats the
    // half height of 6. At 1920 x 1080 the width fit is about 2.81, so 6 is used.
    camera->set_orthographicSize(OrthographicSizeFor(size.x, size.y, width, height));
}

float LeftmostPlaceInView(SedgeEngine::GameObject* go, float wantedX)
{
    SedgeEngine::Camera* camera = SedgeEngine::Camera::get_main();
    if (!SedgeEngine::Object::op_Implicit(camera) || !SedgeEngine::Object::op_Implicit(go))
        return wantedX;
    const Vector3 at = go->get_transform()->get_position();
    // The window's left edge at the object's depth, from two points a unit apart.
    const float here = camera->WorldToViewportPoint(at).x;
    const float perUnit = camera->WorldToViewportPoint(Vector3{at.x + 1.0f, at.y, at.z}).x - here;
    // Written as a negated test so that NaN is turned away along with zero and negative values;
    // the division below needs a positive scale.
    if (!(perUnit > 0.0f))
        return wantedX;
    // An object at x = 2 seen at viewport 0.25, with 0.125 per unit, puts the left edge at 2 - 2 =
    // 0.
    const float windowLeft = at.x - here / perUnit;
    // How far the object's pictures reach left of its place.
    float reach = 0.0f;
    for (SedgeEngine::Renderer* renderer : *sr::Ref<sr::Array<SedgeEngine::Renderer*>>(SedgeEngine::Typed::GetComponentsInChildren<SedgeEngine::Renderer>(go)))
    {
        // A renderer with nothing to draw has an empty box, which says nothing.
        const SedgeEngine::Bounds box = SedgeEngine::Object::op_Implicit(renderer) ? renderer->get_bounds() : SedgeEngine::Bounds{};
        if (box.get_size().x > 0.0f)
            reach = std::max(reach, at.x - box.get_min().x);
    }
    // With the edge at 0 and a reach of 1.5, a wanted x of -3 becomes 1.5 while 4 stays 4. As
    // reach starts at 0, the object's own origin is also kept inside the edge.
    return std::max(wantedX, windowLeft + reach);
}

void RegisterCameraControl(sr::Image* image)
{
    using SedgeEngine::MonoBehaviour;
    sr::DefineClass<CameraPanner, MonoBehaviour>(image, "", "CameraPanner")
        .Field("panSpeed", &CameraPanner::panSpeed)
        .Field("lastPointer", &CameraPanner::lastPointer)
        .Field("minX", &CameraPanner::minX)
        .Field("maxX", &CameraPanner::maxX)
        .Field("minY", &CameraPanner::minY)
        .Field("maxY", &CameraPanner::maxY)
        .Field("panEnabled", &CameraPanner::panEnabled)
        .Method<&CameraPanner::Update>("Update")
        .Method<&CameraPanner::GlideTo>("GlideTo", {"x", "y", "z", "duration", "delay"});
    sr::DefineClass<CameraGlideRoutine, System::Object>(image, "", "CameraGlideRoutine")
        .Interface<System::Collections::IEnumerator>()
        .VirtualMethod<&CameraGlideRoutine::get_Current>("get_Current")
        .VirtualMethod<&CameraGlideRoutine::MoveNext>("MoveNext")
        .VirtualMethod<&CameraGlideRoutine::Reset>("Reset");
    sr::DefineClass<CameraFitter, MonoBehaviour>(image, "", "CameraFitter")
        .Field("fitTarget", &CameraFitter::fitTarget)
        .Method<&CameraFitter::Start>("Start");
}
