#pragma once
// The component that advances the tweens: one on a hidden object kept across
// scene loads, made by LeanTween::init where its script class is registered.
// LateUpdate runs after every behaviour's Update, in scaled time.
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

struct LeanTweenDriver : SedgeEngine::MonoBehaviour
{
    void LateUpdate();
};

constexpr const char* kTweenAssembly = "LeanTween.dll";
// Declares the driver's script class into the package's image.
void RegisterTween(sr::Image* image);
// Whether RegisterTween ran, so init can make the driver.
bool TweenDriverRegistered();
