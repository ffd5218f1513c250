#pragma once
// The speech bubble of the tutorial's hints: on each hint number of the table
// it shows that row of the hint table in the current language at the next of
// 19 prepared places, with one of two bubble pictures, and keeps the number
// of bubbles shown in the player preferences for the next scene.
#include "Game/GameCommon.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct Transform;
}

namespace Presentation
{
inline constexpr const char kHintCountKey[] = "HintBubbleCount";
inline constexpr const char kBubbleSpriteSide[] = "Sprites/Hints/BubbleSide";
inline constexpr const char kBubbleSpriteWide[] = "Sprites/Hints/BubbleWide";
// Hint numbers above this show nothing.
inline constexpr int32_t kLastHintNumber = 58;
inline constexpr int32_t kBubblePlaces = 19;
// Texts longer than this get the wide bubble's inner margins.
inline constexpr int32_t kLongHintLength = 190;
inline constexpr float kLongHintMargin = 110.0f;
inline constexpr int32_t kHintFontSize = 100;
}

struct HintEntry : System::Object
{
    System::String* entryText;
    bool entryShown;

    HintEntry() {}
    explicit HintEntry(System::String* text)
    {
        entryText = text;
        entryShown = true;
    }
    System::String* get_entryText() { return entryText; }
    void set_entryText(System::String* value) { entryText = value; }
    bool get_entryShown() { return entryShown; }
    void set_entryShown(bool value) { entryShown = value; }
};

struct HintBubble : SedgeEngine::MonoBehaviour
{
    SedgeEngine::Transform* bubble;
    int32_t shownCount;
    System::Collections::Generic::List<HintEntry*>* texts;
    System::Collections::Generic::List<SedgeEngine::Vector3>* places;
    System::Collections::Generic::List<System::String*>* kinds;

    static inline System::String* kindWordA = nullptr;
    static inline System::String* kindWordB = nullptr;

    HintBubble();

    void OnEnable();
    void OnDisable();
    void Start();
    void LoadTexts();
    static int32_t LanguageColumn();
    void ShowStep(int32_t number);

    // The index of the place and kind of the next bubble: past the last place
    // the bubble stays there.
    int32_t NextPlace() const;
    // The bubble's frame, at `place` (its anchored position), on the screen:
    // min and max corners as fractions of the window (0 to 1 from the bottom left).
    void ViewportRect(SedgeEngine::Vector3 place, SedgeEngine::Vector2& low, SedgeEngine::Vector2& high);
    // The place nearest the table's choice that covers none of the play (the
    // table's PlayBounds) and lies inside the window: the table's place when it
    // does, else the first of the other places, else of a column of places down
    // the window; where every place covers some, the one that covers least.
    SedgeEngine::Vector3 PlaceClearOfPlay(SedgeEngine::Vector3 wanted);
    // The text without the double quotes at its start and its end.
    static System::String* Unquoted(System::String* text);
};

void RegisterHintBubble(sr::Image* image);
