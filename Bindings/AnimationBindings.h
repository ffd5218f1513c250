#pragma once
// Internal calls of the legacy Animation component.
void RegisterBindings_SedgeEngine_Animation();

namespace sr
{
struct Class;
}
// The animation module's script classes, found on first use and cleared with the
// common classes. Null while the module's assembly is not loaded.
struct AnimationScriptingClasses
{
    sr::Class* animationState = nullptr;
};
const AnimationScriptingClasses& GetAnimationScriptingClasses();
