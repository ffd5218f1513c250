#pragma once
// Ready-made controls: small game-object hierarchies with their components,
// sizes, anchors, colours and sprites set. Every builder returns the root,
// not parented; the caller parents it.
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Sprite.h"

namespace SedgeEngine::UI
{
struct Text;
struct Selectable;

// The sprites the builders give their images; a null one is assigned as null.
struct ControlSprites
{
    Sprite* controlSprite;
    Sprite* backdropSprite;
    Sprite* frameSprite;
    Sprite* knobSprite;
    Sprite* tickSprite;
    Sprite* arrowSprite;
    Sprite* maskSprite;

    static constexpr bool kPointerFree = false;

    static sr::Class* CreateScriptClass();
};

// How the builders create their objects.
struct IObjectMaker
{
    virtual ~IObjectMaker() = default;
    virtual GameObject* MakeObject(System::String* name, sr::Array<System::Type*>* componentTypes) = 0;
};

struct PlainObjectMaker : System::Object, IObjectMaker
{
    GameObject* MakeObject(System::String* name, sr::Array<System::Type*>* componentTypes) override;
};

struct ControlFactory : System::Object
{
    static inline IObjectMaker* s_Maker;
    static inline Vector2 s_ThickSize;
    static inline Vector2 s_ThinSize;
    static inline Vector2 s_PictureSize;
    static inline Color s_ControlColor;
    static inline Color s_PanelTint;
    static inline Color s_LabelColor;

    static void StaticConstructor();
    static IObjectMaker* get_maker();

    static GameObject* MakePanel(ControlSprites sprites);
    static GameObject* MakeButton(ControlSprites sprites);
    static GameObject* MakeText();
    static GameObject* MakeImage();
    static GameObject* MakeRawImage();
    static GameObject* MakeSlider(ControlSprites sprites);
    static GameObject* MakeScrollbar(ControlSprites sprites);
    static GameObject* MakeToggle(ControlSprites sprites);
    static GameObject* MakeInputField(ControlSprites sprites);
    static GameObject* MakeDropdown(ControlSprites sprites);
    static GameObject* MakeScrollView(ControlSprites sprites);

    // Sets the layer of the object and, in child order, of everything below it.
    static void SetLayerTree(GameObject* object, int32_t layer);

private:
    static GameObject* MakeRoot(const char* name, Vector2 size, std::initializer_list<sr::Class*> components);
    static GameObject* MakeChild(const char* name, GameObject* parent, std::initializer_list<sr::Class*> components);
    static void AttachTo(GameObject* child, GameObject* parent);
    static void StyleLabel(Text* text);
};

void RegisterControlFactory(sr::Image* image);
}  // namespace SedgeEngine::UI
