/*
 * Shows the tutorial's hints in a bubble that keeps out of the way of the play. The constructor
 * expands two small tables into one place and one picture kind per step, Start restores the
 * counter and loads the texts, and ShowStep, which the table's ShowHint event calls, ties them
 * together. The hint number picks the text while shownCount picks the place and the kind, so the
 * two advance independently. The chosen place is a wish: PlaceClearOfPlay tests it against the
 * play as the camera shows it before the frame moves. OnDisable writes the counter back to the
 * preferences.
 */
#include "Game/Presentation/Table/HintBubble.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Game/EngineServices.h"
#include "Game/Presentation/Table/TableController.h"
#include "Game/Presentation/TransformWrite.h"
#include "Game/Services/CsvPanels.h"
#include "Game/Services/CsvTable.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"
#include "Packages/UI/Layout/Fitters.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"

using Presentation::TransformWrite;

using SedgeEngine::Vector3;

namespace
{
namespace S = SedgeEngine;

// Anchored positions of the bubble's frame. Rows of this table go with the wide picture, rows of
// kPlacesB with the side one. Place 6, for example, has table 1 and row 1, so it stands at (-229,
// 1114) with the side picture.
constexpr Vector3 kPlacesA[4] = {{0, 867, 0}, {-270, 877, 0}, {-271, 1315, 0}, {0, 0, 0}};
constexpr Vector3 kPlacesB[4] = {{0, 378, 0}, {-229, 1114, 0}, {0, -582, 0}, {0, 0, 0}};
// Each place: its table (0 = A, 1 = B), which also names its kind, and its row there.
constexpr int32_t kPlaceTable[19] = {0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 0};
// Read with the same index as kPlaceTable, so both need kBubblePlaces entries, and each row must
// stay below 4.
constexpr int32_t kPlaceRow[19] = {0, 0, 0, 1, 0, 0, 1, 2, 2, 3, 2, 1, 2, 0, 2, 2, 3, 1, 3};

// The hierarchy is fixed by child order: the bubble's first child is the frame that carries the
// picture, and the frame's first child is the text. Reordering the children in the scene breaks
// both helpers.
S::Transform* BubbleChild(S::Transform* bubble)
{
    return sr::Ref<S::Transform>(bubble)->GetChild(0);
}

S::UI::Text* TextOf(S::Transform* bubble)
{
    return &*sr::Ref<S::UI::Text>(S::Typed::GetComponent<S::UI::Text>(BubbleChild(bubble)->GetChild(0)));
}
}

HintBubble::HintBubble()
{
    // The words are shared by all bubbles and set as a pair, so testing one of them is enough.
    if (kindWordA == nullptr)
    {
        kindWordA = sr::Str("wide");
        kindWordB = sr::Str("side");
    }
    texts = sr::New<System::Collections::Generic::List<HintEntry*>>();
    places = sr::New<System::Collections::Generic::List<Vector3>>();
    kinds = sr::New<System::Collections::Generic::List<System::String*>>();
    for (int32_t i = 0; i < Presentation::kBubblePlaces; ++i)
    {
        const bool b = kPlaceTable[i] == 1;
        places->Add(b ? kPlacesB[kPlaceRow[i]] : kPlacesA[kPlaceRow[i]]);
        kinds->Add(b ? kindWordB : kindWordA);
    }
}

void HintBubble::OnEnable()
{
    // OnDisable builds a second delegate for the same method and object; the removal relies on
    // delegates comparing by those two, as in .NET.
    TableController::ShowHint.Add(System::Action<int32_t>::New<&HintBubble::ShowStep>(this));
}

void HintBubble::OnDisable()
{
    // The next scene starts at the place and kind of the last bubble shown.
    const int32_t stored = std::max(0, std::min(shownCount, Presentation::kBubblePlaces) - 1);
    // With shownCount at 5 the last bubble stood at index 4, and 4 is stored. The outer maximum
    // keeps a scene without bubbles from storing -1.
    Game::Engine().SetInt(Presentation::kHintCountKey, stored);
    Game::LogInfo("hint bubbles shown: " + std::to_string(shownCount));
    TableController::ShowHint.Remove(System::Action<int32_t>::New<&HintBubble::ShowStep>(this));
}

void HintBubble::Start()
{
    // A stored count outside the places (an older or damaged value) starts at the nearest one.
    shownCount = std::clamp(Game::Engine().GetInt(Presentation::kHintCountKey, 0), 0, Presentation::kBubblePlaces - 1);
    Game::LogInfo("hint bubbles shown before: " + std::to_string(shownCount));
    sr::Ref<S::Transform>(bubble)->get_gameObject()->SetActive(false);
    LoadTexts();
}

int32_t HintBubble::LanguageColumn()
{
    return Game::LanguageColumn();
}

// Fills texts so that a hint's number is its index in the list. Without the table the list stays
// empty, and ShowStep then logs the number and returns.
void HintBubble::LoadTexts()
{
    auto* asset = S::Resources::Load<S::TextAsset>(sr::Str(Game::kHintTablePath));
    if (!S::Object::op_Implicit(asset))
    {
        Game::LogInfo("no hint table: the bubble stays hidden");
        return;
    }
    Game::CsvGrid* grid = Game::CsvTable::SplitCsvGrid(asset->get_text());
    const int32_t column = LanguageColumn();
    // The grid's last row is its spare one.
    const int32_t rows = std::min(Presentation::kHintRows, grid->get_Length() - 1);
    for (int32_t row = 0; row < rows; ++row)
    {
        sr::Array<System::String*>* cells = Game::CsvTable::GetRow(grid, row);
        // A row too short for the language's column still adds an empty entry; skipping it would
        // shift the numbers of all later hints.
        System::String* text = column < cells->get_Length() ? (*cells)[column] : nullptr;
        texts->Add(sr::New<HintEntry>(text != nullptr ? text : sr::EmptyString()));
    }
}

void HintBubble::ViewportRect(Vector3 place, S::Vector2& low, S::Vector2& high)
{
    // The frame is measured, not the bubble's root, because ShowStep moves the frame.
    auto* frame = S::Typed::GetComponent<S::RectTransform>(BubbleChild(bubble));
    const S::Vector2 size = frame->get_sizeDelta();
    const S::Vector2 pivot = frame->get_pivot();
    // The overlay canvas maps its reference size onto the window as its scaler does.
    float width = static_cast<float>(std::max(1, S::Screen::get_width()));
    // At least 1, since both sizes are divisors below and go into a logarithm.
    float height = static_cast<float>(std::max(1, S::Screen::get_height()));
    float factor = 1.0f;
    auto* scaler = S::Typed::GetComponentInParent<S::UI::CanvasScaler>(bubble);
    if (S::Object::op_Implicit(scaler) && scaler->get_scaleRule() == S::UI::CanvasScaleRule::FollowScreenSize)
    {
        const S::Vector2 reference = scaler->get_referenceResolution();
        const float blend = scaler->get_widthHeightBlend();
        // Blends the two ratios as logarithms, so doubling one and halving the other cancel out at
        // a blend of 0.5. A 2000 x 2000 window with a 1000 x 2000 reference has ratios 2 and 1:
        // blend 0 gives 2, blend 1 gives 1, and 0.5 gives about 1.41.
        factor = std::exp((1.0f - blend) * std::log(width / reference.x) + blend * std::log(height / reference.y));
    }
    const float scale = factor * bubble->get_localScale().x;
    // Places count from the window's centre, hence the 0.5. At scale 1, a frame 400 wide with its
    // pivot in the middle, at x = 0 in a window 1000 wide, spans 0.3 to 0.7.
    low = S::Vector2{0.5f + scale * (place.x - pivot.x * size.x) / width, 0.5f + scale * (place.y - pivot.y * size.y) / height};
    high = S::Vector2{0.5f + scale * (place.x + (1.0f - pivot.x) * size.x) / width, 0.5f + scale * (place.y + (1.0f - pivot.y) * size.y) / height};
}

// Tries the candidates in order and returns the first that lies in the window and covers nothing.
// Without a table or a camera there is nothing to measure against, so the wish is returned as it
// is.
Vector3 HintBubble::PlaceClearOfPlay(Vector3 wanted)
{
    auto* table = S::Typed::FindObjectOfType<TableController>();
    S::Camera* camera = S::Camera::get_main();
    if (!S::Object::op_Implicit(table) || !S::Object::op_Implicit(camera))
        return wanted;
    std::vector<std::pair<S::Vector2, S::Vector2>> play;
    for (const S::Bounds& b : table->PlayBounds())
    {
        const Vector3 a = camera->WorldToViewportPoint(b.get_min());
        const Vector3 c = camera->WorldToViewportPoint(b.get_max());
        // Projection can swap the corners, for instance under a turned camera, so they are sorted
        // again on each axis.
        play.push_back({S::Vector2{std::min(a.x, c.x), std::min(a.y, c.y)}, S::Vector2{std::max(a.x, c.x), std::max(a.y, c.y)}});
    }
    std::vector<Vector3> candidates{wanted};
    for (Vector3 place : *places)
        candidates.push_back(place);
    // The fallback grid runs from the top down in 61 rows, each trying the middle, then the left,
    // then the right.
    for (float y = 1500.0f; y >= -1500.0f; y -= 50.0f)
        for (float x : {0.0f, -270.0f, 270.0f})
            candidates.push_back(Vector3{x, y, 0.0f});
    Vector3 best = wanted;
    float least = 1e9f;
    for (const Vector3& place : candidates)
    {
        S::Vector2 low, high;
        ViewportRect(place, low, high);
        if (low.x < 0.0f || low.y < 0.0f || high.x > 1.0f || high.y > 1.0f)
            continue;
        float covered = 0.0f;
        // Sums the overlap areas as fractions of the window. Boxes that merely touch at an edge do
        // not count, so the sum stays exactly 0 for a clear place and the comparison below is
        // reliable.
        for (const auto& [a, b] : play)
        {
            const float w = std::min(high.x, b.x) - std::max(low.x, a.x);
            const float h = std::min(high.y, b.y) - std::max(low.y, a.y);
            if (w > 0.0f && h > 0.0f)
                covered += w * h;
        }
        if (covered == 0.0f)
            return place;
        if (covered < least)
        {
            least = covered;
            best = place;
        }
    }
    // Still the wish itself when no candidate fits inside the window.
    return best;
}

int32_t HintBubble::NextPlace() const
{
    return std::clamp(shownCount, 0, Presentation::kBubblePlaces - 1);
}

System::String* HintBubble::Unquoted(System::String* text)
{
    const char16_t* chars = sr::Ref<System::String>(text)->Chars();
    int32_t begin = 0;
    int32_t end = text->get_Length();
    while (begin < end && chars[begin] == u'"')
        ++begin;
    // The bound against begin matters for a text made of quotes alone: the first loop has used it
    // up, and the length must come out as 0, not negative.
    while (end > begin && chars[end - 1] == u'"')
        --end;
    return sr::NewString(chars + begin, end - begin);
}

void HintBubble::ShowStep(int32_t number)
{
    S::UI::Text* text = TextOf(bubble);
    text->set_fontSize(Presentation::kHintFontSize);
    if (number > Presentation::kLastHintNumber)
        return;
    if (number < 0 || number >= texts->get_Count())
    {
        Game::LogInfo("no hint text " + std::to_string(number));
        return;
    }
    // An empty text returns before the bubble is switched on, so it uses up no place.
    System::String* hint = sr::Ref<HintEntry>((*texts)[number])->entryText;
    if (System::String::IsNullOrEmpty(hint))
        return;
    bubble->get_gameObject()->SetActive(true);
    // Read before shownCount goes up, and used for both the place and the picture so that they
    // match.
    const int32_t n = NextPlace();
    auto* frame = S::Typed::GetComponent<S::RectTransform>(BubbleChild(bubble));
    TransformWrite::AnchoredPosition(&*sr::Ref<S::RectTransform>(frame), PlaceClearOfPlay((*places)[n]));
    shownCount = std::min(shownCount + 1, Presentation::kBubblePlaces);
    const char* spritePath = Presentation::kBubbleSpriteWide;
    // The side picture leaves the text's margins alone, whatever the length. With the wide one, a
    // text of 191 characters or more gets new left and right offsets and keeps its vertical ones.
    if (System::String::Equals((*kinds)[n], kindWordB))
        spritePath = Presentation::kBubbleSpriteSide;
    else if (hint->get_Length() > Presentation::kLongHintLength)
    {
        S::RectTransform* rect = &*sr::Ref<S::RectTransform>(S::Typed::GetComponent<S::RectTransform>(BubbleChild(bubble)->GetChild(0)));
        const S::Vector2 low = rect->get_offsetMin();
        const S::Vector2 high = rect->get_offsetMax();
        TransformWrite::Offsets(rect, S::Vector2{Presentation::kLongHintMargin, low.y}, S::Vector2{-Presentation::kLongHintMargin, high.y});
    }
    S::UI::Image* image = &*sr::Ref<S::UI::Image>(S::Typed::GetComponent<S::UI::Image>(BubbleChild(bubble)));
    image->set_sprite(S::Resources::Load<S::Sprite>(sr::Str(spritePath)));
    // The frame keeps the scene's size and stretches the picture's nine slices
    // around it: the pictures are far smaller than a hint in any language.
    image->MarkAllDirty();
    text->set_content(Unquoted(hint));
}

void RegisterHintBubble(sr::Image* image)
{
    sr::DefineClass<HintEntry, System::Object>(image, "", "HintEntry")
        .Field("entryText", &HintEntry::entryText)
        .Field("entryShown", &HintEntry::entryShown)
        .Method<&HintEntry::get_entryText>("get_entryText")
        .Method<&HintEntry::set_entryText>("set_entryText", {"value"})
        .Method<&HintEntry::get_entryShown>("get_entryShown")
        .Method<&HintEntry::set_entryShown>("set_entryShown", {"value"});
    using H = HintBubble;
    // The handlers and lifecycle methods are listed by name for the script runtime; the placing
    // helpers are called from C++ and need no entry.
    sr::DefineClass<H, SedgeEngine::MonoBehaviour>(image, "", "HintBubble")
        .Field("bubble", &H::bubble)
        .Field("shownCount", &H::shownCount)
        .Field("texts", &H::texts)
        .Field("places", &H::places)
        .Field("kinds", &H::kinds)
        .StaticField("kindWordA", &H::kindWordA)
        .StaticField("kindWordB", &H::kindWordB)
        .Method<&H::OnEnable>("OnEnable")
        .Method<&H::OnDisable>("OnDisable")
        .Method<&H::Start>("Start")
        .Method<&H::LoadTexts>("LoadTexts")
        .Method<&H::LanguageColumn>("LanguageColumn")
        .Method<&H::ShowStep>("ShowStep", {"number"});
}
