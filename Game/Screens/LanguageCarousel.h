#pragma once
// The five interface languages as a horizontal ring: the current language's
// item is highlighted and centred; touching another highlights it and turns the
// ring until it is centred, items wrapping round at the edges. It only shows
// the choice; the options panel's language buttons store it.
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct GameObject;
}

struct LanguageCarousel : SedgeEngine::MonoBehaviour
{
    // Default, French, German, Japanese, Spanish. Each item: child 0 the selected
    // look, child 1 the unselected look, child 2 its button.
    sr::Array<SedgeEngine::GameObject*>* items;

    static constexpr float kEdge = 910.0f;
    static constexpr float kRing = 1820.0f;
    static constexpr float kTurn = 0.6f;

    void Start();
    void Select(SedgeEngine::GameObject* item);
    void ResetItems();
    void SlideItem(SedgeEngine::GameObject* item, float distance);

    // An x past either edge of the ring, moved to the other side.
    static float Wrap(float x);
};

void RegisterLanguageCarousel(sr::Image* image);
