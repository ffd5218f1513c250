#pragma once
// What the menu screens share for their motion: anchored positions set from
// value tweens, white fades of UI graphics, and the existence test of engine
// objects that every tween callback makes before it writes.
#include "Packages/Tween/Ease.h"
#include "Packages/Tween/LeanTween.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct Object;
struct Component;
struct GameObject;
struct RectTransform;
namespace UI
{
struct Button;
struct Graphic;
struct Selectable;
}
}

namespace Screens
{
// An engine object that is set and whose native object still lives.
bool Exists(SedgeEngine::Object* object);
// The component's rectangle transform (the null-reference exception on a missing one).
SedgeEngine::RectTransform* RectOf(SedgeEngine::Component* component);
// Anchored position (x, y, 0) of the component's rectangle.
void SetAnchored(SedgeEngine::Component* component, float x, float y);
// Colour white with that alpha, through the graphic's colour setter.
void SetWhite(SedgeEngine::UI::Graphic* graphic, float alpha);
// The control's image (its target graphic when that is an image), or null.
SedgeEngine::UI::Graphic* ImageOf(SedgeEngine::UI::Selectable* control);

// Adds a click listener to the button.
void Bind(SedgeEngine::UI::Button* button, SedgeEngine::Events::EventAction<>* action);
// Mutes the music object's source unless the stored options have music on.
void ApplyMusicSetting();
// Whether the platform is Android.
bool IsAndroid();
// The back key, released or held this frame: the phone's back button, and
// Escape on a keyboard, which does on every platform what the phone's back does.
bool BackKeyReleased();
bool BackKeyHeld();

// A value tween from `from` to `to` whose every update calls `update` with the value.
template<class F>
LTDescr* ValueTween(float from, float to, float seconds, F update)
{
    return LeanTween::value(from, to, seconds)->setOnUpdate(System::Action<float>::FromLambda(update));
}

// A white fade of a graphic (skipped while the graphic is missing).
LTDescr* FadeWhite(SedgeEngine::UI::Graphic* graphic, float from, float to, float seconds, int ease);
// The same on a control's image, with its label (whose colour it keeps).
LTDescr* FadeImage(SedgeEngine::UI::Selectable* control, float from, float to, float seconds, int ease);
}
