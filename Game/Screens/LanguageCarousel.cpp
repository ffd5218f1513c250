/*
 * Keeps a row of language items in step with one selection. Start hooks each item's button to
 * Select and then selects the stored language's item itself, so opening the screen and touching an
 * item take the same path. Select restyles the items, measures how far the chosen one lies from x
 * 0 and hands that distance to SlideItem for each item; Wrap folds positions back into the ring as
 * they move.
 */
#include "Game/Screens/LanguageCarousel.h"

#include <cstring>

#include "Game/OptionsMenu.h"
#include "Game/Screens/ScreenMotion.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Graphic.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace S = SedgeEngine;

namespace
{
S::UI::Graphic* Look(S::GameObject* item, int32_t child)
{
    return S::Typed::GetComponent<S::UI::Graphic>(sr::Ref<S::GameObject>(item)->get_transform()->GetChild(child));
}

void SetLooks(S::GameObject* item, bool selected)
{
    sr::Ref<S::UI::Graphic>(Look(item, 0))->set_tint(S::Color{1.0f, 1.0f, 1.0f, selected ? 1.0f : 0.0f});
    sr::Ref<S::UI::Graphic>(Look(item, 1))->set_tint(S::Color{1.0f, 1.0f, 1.0f, selected ? 0.0f : 1.0f});
}
}

// One correction is enough while x is within a ring and a half of 0: an item at -546 turned by
// -546 reaches -1092 and comes back as 728. Exactly 910 or -910 stays where it is.
float LanguageCarousel::Wrap(float x)
{
    if (x > kEdge)
        return x - kRing;
    if (x < -kEdge)
        return x + kRing;
    return x;
}

void LanguageCarousel::Start()
{
    sr::Ref<sr::Array<S::GameObject*>> all(items);
    for (int32_t i = 0; i < all->get_Length(); ++i)
    {
        S::GameObject* item = (*all)[i];
        auto* button = S::Typed::GetComponent<S::UI::Button>(sr::Ref<S::GameObject>(item)->get_transform()->GetChild(2));
        sr::Ref<S::UI::Button>(button)->get_onClick()->AddListener(S::Events::EventAction<>::FromLambda([this, item] { Select(item); }, this));
    }
    // Compared in this order; the first match picks its item.
    const std::pair<const char*, int32_t> order[] = {{Game::OptionsMenu::kFrench, 1}, {Game::OptionsMenu::kDefaultLanguage, 0},
        {Game::OptionsMenu::kSpanish, 4}, {Game::OptionsMenu::kGerman, 2}, {Game::OptionsMenu::kJapanese, 3}};
    const std::string current = sr::ToUtf8(Game::OptionsMenu::GetLanguage());
    // A language outside this table selects nothing, and the index check covers an items array
    // shorter than the table expects.
    for (const auto& [code, index] : order)
        if (current == code)
        {
            if (index < all->get_Length())
                Select((*all)[index]);
            return;
        }
}

void LanguageCarousel::ResetItems()
{
    sr::Ref<sr::Array<S::GameObject*>> all(items);
    for (int32_t i = 0; i < all->get_Length(); ++i)
    {
        SetLooks((*all)[i], false);
        sr::Ref<S::GameObject>((*all)[i])->get_transform()->set_localScale(S::Vector3{1.0f, 1.0f, 0.0f});
    }
}

void LanguageCarousel::Select(S::GameObject* item)
{
    ResetItems();
    sr::Ref<S::GameObject>(item)->get_transform()->set_localScale(S::Vector3{1.0f, 1.0f, 0.0f});
    SetLooks(item, true);
    // Read once, before the slides start, because the chosen item moves too; the items must all
    // travel the same distance to keep their spacing.
    const float d = Screens::RectOf(item->get_transform())->get_anchoredPosition().x;
    sr::Ref<sr::Array<S::GameObject*>> all(items);
    for (int32_t i = 0; i < all->get_Length(); ++i)
        SlideItem((*all)[i], d);
}

void LanguageCarousel::SlideItem(S::GameObject* item, float distance)
{
    S::RectTransform* rect = Screens::RectOf(sr::Ref<S::GameObject>(item)->get_transform());
    const float start = rect->get_anchoredPosition().x;
    // Each step is rebuilt from the starting x, so a wrap does not disturb the steps after it. The
    // item may be gone before the turn ends, hence the check.
    Screens::ValueTween(0.0f, -distance, kTurn, [rect, start](float v) {
        if (Screens::Exists(rect))
            rect->set_anchoredPosition(S::Vector2{Wrap(start + v), rect->get_anchoredPosition().y});
    })->setEase(LeanTweenEase::linear);
}

void RegisterLanguageCarousel(sr::Image* image)
{
    sr::DefineClass<LanguageCarousel, S::MonoBehaviour>(image, "", "LanguageCarousel")
        .Field("items", &LanguageCarousel::items)
        .Method<&LanguageCarousel::Start>("Start")
        .Method<&LanguageCarousel::Select>("Select", {"item"})
        .Method<&LanguageCarousel::ResetItems>("ResetItems");
}
