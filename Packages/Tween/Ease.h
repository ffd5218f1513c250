#pragma once
// The tweening library's numbered ease types and their curves over a unit step.
namespace LeanTweenEase
{
enum LeanTweenType : int
{
    notUsed = 0,
    linear = 1,
    easeOutQuad = 2,
    easeInQuad = 3,
    easeInCubic = 5,
    easeInQuart = 8,
    easeInCirc = 20,
    easeInOutCirc = 22,
    easeInBack = 26,
    easeOutBack = 27,
    easeInOutBack = 28,
    easeOutElastic = 30,
    easeSpring = 32,
};

// The eased fraction at fraction t (0..1) of a tween's time. Every curve starts at
// exactly 0 and ends at exactly 1; unknown types are linear.
float Evaluate(int type, float t);
}
