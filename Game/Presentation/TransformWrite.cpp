/*
 * Holds transform values to a finiteness test and a bound for their kind before they reach the
 * engine's setters. A public writer hands its value to Judged, which asks Problem for a reason; an
 * empty reason lets the setter run, another is counted as a refusal. The tween starters go through
 * Start, which pairs the target with a channel of read and write functions, and those write
 * functions call the public writers again. One refusal counter serves them all, so a refusal
 * anywhere keeps later ones out of the log until ResetRefusals.
 */
#include "Game/Presentation/TransformWrite.h"

#include <cmath>
#include <cstdio>

#include "Game/GameCommon.h"
#include "Packages/Tween/LeanTween.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Transform.h"

using SedgeEngine::GameObject;
using SedgeEngine::RectTransform;
using SedgeEngine::Transform;
using SedgeEngine::Vector2;
using SedgeEngine::Vector3;

namespace Presentation
{
namespace
{
uint64_t s_Refusals = 0;

// Six significant digits: 16384 prints whole, but a value barely past 1000 can print as 1000
// beside its own limit.
std::string Number(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
}

std::string Shown(Vector3 v)
{
    return "(" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + ")";
}


// Writes nothing itself: true means the caller may go on to the setter. A gone t is allowed, as
// PathOf has a text for it.
bool Judged(Transform* t, const char* what, TransformWrite::Kind kind, Vector3 value)
{
    const std::string problem = TransformWrite::Problem(kind, value);
    if (problem.empty())
        return true;
    // One report: the first refusal shows where it went wrong; the rest follow from it.
    if (s_Refusals++ == 0)
        Game::LogError("Transform write refused: " + TransformWrite::PathOf(t) + "'s " + what + " " +
                       (kind == TransformWrite::Kind::TweenTime ? Number(value.x) : Shown(value)) + ": " + problem + "; its last good value kept");
    return false;
}

// The same number can pass or fail by parentage: x = 1500 is refused for an object in the world
// and accepted under a canvas.
TransformWrite::Kind PlaceKind(Transform* t)
{
    return TransformWrite::OnCanvas(t) ? TransformWrite::Kind::CanvasPlace : TransformWrite::Kind::Position;
}

// The tweens' channels: each frame's value goes through the checks.
Transform* T(System::Object* subject)
{
    // The cast is unchecked, so it holds only for a channel whose subject comes from
    // TransformOfTarget.
    return static_cast<Transform*>(subject);
}
System::Object* TransformOfTarget(LTDescr* tween)
{
    return static_cast<GameObject*>(tween->target)->get_transform();
}
bool Alive(System::Object* target)
{
    return SedgeEngine::Object::op_Implicit(static_cast<SedgeEngine::Object*>(target));
}
Vector3 ReadPosition(System::Object* t)
{
    return T(t)->get_position();
}
void WritePosition(System::Object* t, Vector3 v)
{
    // The result is dropped: a refused frame leaves the transform as the frame before left it, and
    // nothing here stops the tween.
    TransformWrite::Position(T(t), v);
}
Vector3 ReadLocalPosition(System::Object* t)
{
    return T(t)->get_localPosition();
}
void WriteLocalPosition(System::Object* t, Vector3 v)
{
    TransformWrite::LocalPosition(T(t), v);
}
Vector3 ReadScale(System::Object* t)
{
    return T(t)->get_localScale();
}
void WriteScale(System::Object* t, Vector3 v)
{
    TransformWrite::LocalScale(T(t), v);
}
Vector3 ReadEuler(System::Object* t)
{
    return T(t)->get_eulerAngles();
}
void WriteEuler(System::Object* t, Vector3 v)
{
    TransformWrite::EulerAngles(T(t), v);
}
// An angle of 350 reads as -10, so a tween to 0 turns 10 degrees rather than 350; exactly 180
// stays 180.
Vector3 ReadLocalZ(System::Object* t)
{
    float z = T(t)->get_localEulerAngles().z;
    if (z > 180.0f)
        z -= 360.0f;
    return Vector3{0.0f, 0.0f, z};
}
void WriteLocalZ(System::Object* t, Vector3 v)
{
    // Read afresh at each write so that x and y keep their present values; only v.z is taken from
    // the tween.
    Vector3 euler = T(t)->get_localEulerAngles();
    euler.z = v.z;
    TransformWrite::LocalEulerAngles(T(t), euler);
}

// The last number is a mask of driven axes: 1 is x, 2 is y, 4 is z, so 7 is all three.
const TweenChannel kPosition{TransformOfTarget, ReadPosition, WritePosition, Alive, 7};
const TweenChannel kPositionY{TransformOfTarget, ReadPosition, WritePosition, Alive, 2};
const TweenChannel kLocalX{TransformOfTarget, ReadLocalPosition, WriteLocalPosition, Alive, 1};
const TweenChannel kScale{TransformOfTarget, ReadScale, WriteScale, Alive, 7};
const TweenChannel kScaleX{TransformOfTarget, ReadScale, WriteScale, Alive, 1};
const TweenChannel kEuler{TransformOfTarget, ReadEuler, WriteEuler, Alive, 7};
const TweenChannel kLocalZ{TransformOfTarget, ReadLocalZ, WriteLocalZ, Alive, 4};
// Writes nothing: a refused tween runs out at once with its callbacks.
const TweenChannel kHold{nullptr, nullptr, nullptr, Alive, 0};

// Hands back a tween on both paths, so callers can attach callbacks without asking whether the
// target was refused.
LTDescr* Start(GameObject* target, const TweenChannel* channel, TransformWrite::Kind kind, const char* what, Vector3 to, float time)
{
    Transform* t = SedgeEngine::Object::op_Implicit(target) ? target->get_transform() : nullptr;
    // The move starters all pass Position; the wider canvas bound is chosen here, once the
    // transform is known.
    if (kind == TransformWrite::Kind::Position && t != nullptr)
        kind = PlaceKind(t);
    // The channel's axes alone are the target; the others keep their values.
    const Vector3 aimed{channel->axes & 1 ? to.x : 0.0f, channel->axes & 2 ? to.y : 0.0f, channel->axes & 4 ? to.z : 0.0f};
    // The time travels in x, the one component Problem reads for TweenTime. A bad time ends the
    // test before the aim is judged, so one start counts at most one refusal.
    const std::string timeOf = std::string(what) + " tween's time";
    if (!Judged(t, timeOf.c_str(), TransformWrite::Kind::TweenTime, Vector3{time, 0.0f, 0.0f}) || !Judged(t, what, kind, aimed))
        return LeanTween::custom(target, &kHold, to, 0.0f);
    return LeanTween::custom(target, channel, to, time);
}
}

// Counts and logs nothing, so a value can be tried without using up the one report. The first bad
// axis is the one named.
std::string TransformWrite::Problem(Kind kind, Vector3 value)
{
    if (kind == Kind::TweenTime)
        return std::isfinite(value.x) ? std::string() : std::string("it is not finite");
    // Finiteness has to be tested before the bounds: a NaN compares false with any limit and would
    // pass the loop below.
    const float v[3] = {value.x, value.y, value.z};
    const char* axes[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(v[i]))
            return std::string(axes[i]) + " is not finite";
    float limit = kReach;
    const char* bound = "the table's reach";
    switch (kind)
    {
    case Kind::Position:
        break;
    case Kind::CanvasPlace:
        limit = kCanvasReach, bound = "the canvas's reach";
        break;
    case Kind::Scale:
        limit = kScaleLimit, bound = "the largest scale";
        break;
    case Kind::Rotation:
        limit = kTurnLimit, bound = "ten turns";
        break;
    case Kind::Anchor:
        limit = kAnchorLimit, bound = "the anchors' reach";
        break;
    case Kind::TweenTime:
        break;
    }
    // The bound itself is allowed, on both sides of zero: 1000 and -1000 pass as positions, while
    // x = -1000.5 gives "x lies past the table's reach (1000)".
    for (int i = 0; i < 3; ++i)
        if (std::fabs(v[i]) > limit)
            return std::string(axes[i]) + " lies past " + bound + " (" + Number(limit) + ")";
    return std::string();
}

bool TransformWrite::Position(Transform* t, Vector3 value)
{
    if (!Judged(t, "position", PlaceKind(t), value))
        return false;
    t->set_position(value);
    return true;
}

// The bound applies to the offset from the parent, not to the place in the world where the object
// ends up.
bool TransformWrite::LocalPosition(Transform* t, Vector3 value)
{
    if (!Judged(t, "local position", PlaceKind(t), value))
        return false;
    t->set_localPosition(value);
    return true;
}

// Zero and negative scales pass, since only the magnitude is limited.
bool TransformWrite::LocalScale(Transform* t, Vector3 value)
{
    if (!Judged(t, "scale", Kind::Scale, value))
        return false;
    t->set_localScale(value);
    return true;
}

bool TransformWrite::EulerAngles(Transform* t, Vector3 degrees)
{
    if (!Judged(t, "rotation", Kind::Rotation, degrees))
        return false;
    t->set_eulerAngles(degrees);
    return true;
}

bool TransformWrite::LocalEulerAngles(Transform* t, Vector3 degrees)
{
    if (!Judged(t, "local rotation", Kind::Rotation, degrees))
        return false;
    t->set_localEulerAngles(degrees);
    return true;
}

// The sum is judged, not the step: from x = 990 a step of 20 is refused at 1010, while from -990 a
// step of 1500 lands at 510 and is written.
bool TransformWrite::TranslateWorld(Transform* t, Vector3 by)
{
    const Vector3 at = t->get_position();
    return Position(t, Vector3{at.x + by.x, at.y + by.y, at.z + by.z});
}

// The bound limits this one turn; turns already made are not added to it.
bool TransformWrite::Rotate(Transform* t, Vector3 degrees)
{
    if (!Judged(t, "turn", Kind::Rotation, degrees))
        return false;
    t->Rotate(degrees, SedgeEngine::Space::Self);
    return true;
}

// A RectTransform is itself what OnCanvas looks for, so the canvas bound applies without walking
// the parents.
bool TransformWrite::AnchoredPosition(RectTransform* rect, Vector3 value)
{
    if (!Judged(rect, "anchored position", Kind::CanvasPlace, value))
        return false;
    rect->set_anchoredPosition3D(value);
    return true;
}

bool TransformWrite::SizeDelta(RectTransform* rect, Vector2 value)
{
    if (!Judged(rect, "size", Kind::CanvasPlace, Vector3{value.x, value.y, 0.0f}))
        return false;
    rect->set_sizeDelta(value);
    return true;
}

// Both corners are judged before either is written, so a refused upper corner cannot leave the
// rectangle half changed. Anchors keeps the same order.
bool TransformWrite::Offsets(RectTransform* rect, Vector2 min, Vector2 max)
{
    if (!Judged(rect, "lower offsets", Kind::CanvasPlace, Vector3{min.x, min.y, 0.0f}) ||
        !Judged(rect, "upper offsets", Kind::CanvasPlace, Vector3{max.x, max.y, 0.0f}))
        return false;
    rect->set_offsetMin(min);
    rect->set_offsetMax(max);
    return true;
}

bool TransformWrite::Anchors(RectTransform* rect, Vector2 min, Vector2 max)
{
    if (!Judged(rect, "lower anchors", Kind::Anchor, Vector3{min.x, min.y, 0.0f}) ||
        !Judged(rect, "upper anchors", Kind::Anchor, Vector3{max.x, max.y, 0.0f}))
        return false;
    rect->set_anchorMin(min);
    rect->set_anchorMax(max);
    return true;
}

LTDescr* TransformWrite::Move(GameObject* target, Vector3 to, float time)
{
    return Start(target, &kPosition, Kind::Position, "position", to, time);
}

LTDescr* TransformWrite::MoveY(GameObject* target, float y, float time)
{
    return Start(target, &kPositionY, Kind::Position, "position", Vector3{0.0f, y, 0.0f}, time);
}

LTDescr* TransformWrite::MoveLocalX(GameObject* target, float x, float time)
{
    return Start(target, &kLocalX, Kind::Position, "local position", Vector3{x, 0.0f, 0.0f}, time);
}

LTDescr* TransformWrite::Scale(GameObject* target, Vector3 to, float time)
{
    return Start(target, &kScale, Kind::Scale, "scale", to, time);
}

LTDescr* TransformWrite::ScaleX(GameObject* target, float x, float time)
{
    return Start(target, &kScaleX, Kind::Scale, "scale", Vector3{x, 0.0f, 0.0f}, time);
}

// The start angles are taken as the engine reads them, without the fold to -180..180 that
// RotateLocalZ has.
LTDescr* TransformWrite::RotateTo(GameObject* target, Vector3 toEuler, float time)
{
    return Start(target, &kEuler, Kind::Rotation, "rotation", toEuler, time);
}

LTDescr* TransformWrite::RotateLocalZ(GameObject* target, float z, float time)
{
    return Start(target, &kLocalZ, Kind::Rotation, "local rotation", Vector3{0.0f, 0.0f, z}, time);
}

// The walk begins at t itself and ends past the root; a null t gives false.
bool TransformWrite::OnCanvas(Transform* t)
{
    for (Transform* at = t; SedgeEngine::Object::op_Implicit(at); at = at->get_parent())
        if (sr::As<RectTransform>(at) != nullptr)
            return true;
    return false;
}

std::string TransformWrite::PathOf(Transform* t)
{
    if (!SedgeEngine::Object::op_Implicit(t))
        return "a gone object";
    std::string path;
    // Built from the object upwards, each name put in front: "Object", "Child/Object",
    // "Root/Child/Object".
    for (Transform* at = t; SedgeEngine::Object::op_Implicit(at); at = at->get_parent())
    {
        System::String* name = at->get_gameObject()->get_name();
        path = (name != nullptr ? sr::ToUtf8(name) : std::string("?")) + (path.empty() ? "" : "/") + path;
    }
    return path;
}

uint64_t TransformWrite::Refusals()
{
    return s_Refusals;
}

// Also lets the next refusal be logged again, as Judged reports only when the count was 0.
void TransformWrite::ResetRefusals()
{
    s_Refusals = 0;
}
}
