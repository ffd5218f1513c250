#pragma once
// The one way the presentation writes a transform: positions, rotations and
// scales, a canvas rectangle's place, size and anchors, and every frame of the
// presentation's tweens. A value that is not finite, or lies past the bounds
// below, is not written: the transform keeps its last good value, and the first
// refusal of a run is an error line naming the object, what was written and
// the value. A NaN or a huge value reaching a mesh is a draw a software
// rasteriser may never finish.
#include <cstdint>
#include <string>

#include "ScriptAPI/CoreModule/Vector.h"

struct LTDescr;

namespace SedgeEngine
{
struct GameObject;
struct RectTransform;
struct Transform;
}

namespace Presentation
{
struct TransformWrite
{
    // The table and the stage map lie within a few tens of units of the
    // origin; a canvas spans a large window's pixels; the widest score bar is
    // 95 times its thin sprite; anchors are fractions of the parent's rectangle.
    static constexpr float kReach = 1000.0f;
    static constexpr float kCanvasReach = 16384.0f;
    static constexpr float kScaleLimit = 128.0f;
    static constexpr float kTurnLimit = 3600.0f;
    static constexpr float kAnchorLimit = 16.0f;

    enum class Kind : uint8_t
    {
        Position,
        Scale,
        Rotation,
        CanvasPlace,
        Anchor,
        TweenTime,
    };
    // What is wrong with a value of this kind, empty when nothing.
    static std::string Problem(Kind kind, SedgeEngine::Vector3 value);

    // Each writes the value and says true, or refuses it and says false.
    static bool Position(SedgeEngine::Transform* t, SedgeEngine::Vector3 value);
    static bool LocalPosition(SedgeEngine::Transform* t, SedgeEngine::Vector3 value);
    static bool LocalScale(SedgeEngine::Transform* t, SedgeEngine::Vector3 value);
    static bool EulerAngles(SedgeEngine::Transform* t, SedgeEngine::Vector3 degrees);
    static bool LocalEulerAngles(SedgeEngine::Transform* t, SedgeEngine::Vector3 degrees);
    // A move in world space, judged where it lands.
    static bool TranslateWorld(SedgeEngine::Transform* t, SedgeEngine::Vector3 by);
    // A turn about the object's own axes.
    static bool Rotate(SedgeEngine::Transform* t, SedgeEngine::Vector3 degrees);
    static bool AnchoredPosition(SedgeEngine::RectTransform* rect, SedgeEngine::Vector3 value);
    static bool SizeDelta(SedgeEngine::RectTransform* rect, SedgeEngine::Vector2 value);
    static bool Offsets(SedgeEngine::RectTransform* rect, SedgeEngine::Vector2 min, SedgeEngine::Vector2 max);
    static bool Anchors(SedgeEngine::RectTransform* rect, SedgeEngine::Vector2 min, SedgeEngine::Vector2 max);

    // Tweens of the tween library whose every frame is written through the
    // checks above. A time that is not finite, or a refused target, leaves the
    // object where it stands: the tween then ends at the next frame with its
    // callbacks, so what waits for it goes on.
    static LTDescr* Move(SedgeEngine::GameObject* target, SedgeEngine::Vector3 to, float time);
    static LTDescr* MoveY(SedgeEngine::GameObject* target, float y, float time);
    static LTDescr* MoveLocalX(SedgeEngine::GameObject* target, float x, float time);
    static LTDescr* Scale(SedgeEngine::GameObject* target, SedgeEngine::Vector3 to, float time);
    static LTDescr* ScaleX(SedgeEngine::GameObject* target, float x, float time);
    static LTDescr* RotateTo(SedgeEngine::GameObject* target, SedgeEngine::Vector3 toEuler, float time);
    // The local z rotation (degrees), its x and y kept; read as -180..180, so a
    // tween back from a negative angle takes the short way.
    static LTDescr* RotateLocalZ(SedgeEngine::GameObject* target, float z, float time);

    // Whether the object lies on a canvas (it or a parent is a canvas rectangle),
    // placed in the canvas's units.
    static bool OnCanvas(SedgeEngine::Transform* t);
    // The object's place in its hierarchy, "Root/Child/Object".
    static std::string PathOf(SedgeEngine::Transform* t);

    // Refusals since the last reset; only the first after a reset is reported.
    static uint64_t Refusals();
    static void ResetRefusals();
};
}
