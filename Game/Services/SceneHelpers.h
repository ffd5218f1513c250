#pragma once
// Small components the scenes carry: a hit filter that lets a UI image take
// touches only where its sprite is not transparent, the version label drawn in
// every scene, and a button action that writes a log line.
#include "Packages/UI/Core/Graphic.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine::UI
{
struct Image;
}

struct AlphaHitFilter : SedgeEngine::MonoBehaviour, SedgeEngine::UI::IRaycastGate
{
    // Points whose sprite alpha is at most this do not count.
    static constexpr float kAlphaThreshold = 0.1f;
    static constexpr const char* kUnreadable = "AlphaHitFilter: the image's sprite texture must be readable";

    SedgeEngine::UI::Image* image;

    void Start();
    bool AcceptsRaycastAt(SedgeEngine::Vector2 screenPoint, SedgeEngine::Camera* eventCamera) override;
    bool IsRaycastLocationValid(SedgeEngine::Vector2 screenPoint, SedgeEngine::Camera* eventCamera)
    {
        return AcceptsRaycastAt(screenPoint, eventCamera);
    }
};

struct VersionLabel : SedgeEngine::MonoBehaviour
{
    static constexpr const char* kPrefix = "Version ";
    static inline bool created = false;

    void Awake();
    void OnGUI();
};

struct PressLogger : SedgeEngine::MonoBehaviour
{
    static constexpr const char* kText = "Button pressed";
    void Press();
};

void RegisterSceneHelpers(sr::Image* image);
