#pragma once
// Ready-made object hierarchies of the package's UI: a text, a button, a
// vertical scrollbar, an input field and a dropdown with its list template,
// each returned as its sized, anchored and wired root.
#include "Packages/UI/RichText/Dropdown.h"
#include "Packages/UI/RichText/InputField.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Sprite.h"

namespace RichText
{
struct Weft_DefaultObjects
{
    using GameObject = SedgeEngine::GameObject;
    using Vector2 = SedgeEngine::Vector2;

    struct Resources
    {
        SedgeEngine::Sprite* standard;
        SedgeEngine::Sprite* trackSprite;
        SedgeEngine::Sprite* fieldSprite;
        SedgeEngine::Sprite* spareSprite;
        SedgeEngine::Sprite* tickSprite;
        SedgeEngine::Sprite* arrowSprite;
        SedgeEngine::Sprite* clipSprite;
    };

    static constexpr Vector2 thickSize{160, 30};
    static constexpr Vector2 thinSize{160, 20};
    static constexpr SedgeEngine::Color selectableColor{1, 1, 1, 1};
    static constexpr SedgeEngine::Color defaultTextColor{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1};

    static GameObject* createElementRoot(const char* name, Vector2 size);
    static GameObject* createChildObject(const char* name, GameObject* parent);
    static void attachToParent(GameObject* child, GameObject* parent);
    static void setLayerDeep(GameObject* object, int32_t layer);
    static void applyDefaultTextStyle(Weft_Text* text);

    static GameObject* createTextObject(const Resources& sprites);
    static GameObject* createButtonObject(const Resources& sprites);
    static GameObject* createScrollbarObject(const Resources& sprites);
    static GameObject* createInputFieldObject(const Resources& sprites);
    static GameObject* createDropdownObject(const Resources& sprites);
};
}  // namespace RichText
