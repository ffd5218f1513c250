/*
 * Builds small UI object trees in code, with the same steps for each control. A root and its
 * children are created with rect transforms, graphics and controls are added to them, the
 * references between these are set, and the rects are anchored. Children take the layer of their
 * parent when they are attached, while a finished root is returned without a parent, for the
 * caller to place. The dropdown reuses the scrollbar builder and leaves its list template hidden,
 * in the shape that Weft_Dropdown later checks and clones.
 */
#include "Packages/UI/RichText/DefaultObjects.h"

#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/Slider.h"
#include "Packages/UI/Core/Masking.h"
#include "Packages/UI/Core/RectClipping.h"
#include "Packages/UI/Layout/ScrollRect.h"
#include "Packages/UI/RichText/UIText.h"
#include "ScriptAPI/CoreModule/RectTransform.h"

namespace RichText
{
namespace
{
using SedgeEngine::GameObject;
using SedgeEngine::RectTransform;
using SedgeEngine::Vector2;
namespace SUI = SedgeEngine::UI;

// The cast is unchecked and the new component is returned without a null test, so T must be
// exactly the component type that is asked for.
template<class T>
T* Add(GameObject* go)
{
    return static_cast<T*>(go->AddComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}

// Callers use the result without a null test, so this is meant for objects made with a rect
// transform, as createElementRoot and createChildObject make them.
RectTransform* RectOf(GameObject* go) { return sr::As<RectTransform>(go->get_transform()); }

// A graphic draws through the canvas renderer of its object.
void EnsureRenderer(GameObject* go)
{
    // Looks before adding, so an object that already has a renderer does not get a second one.
    System::Type* type = sr::TypeObjectOf(sr::ClassOf<SedgeEngine::CanvasRenderer>());
    if (!SedgeEngine::Object::op_Implicit(go->GetComponent(type)))
        go->AddComponent(type);
}

// The sprite may be null, as for the dropdown's item background, which is then given only its
// tint. Without slicing, the draw mode stays at the image's own default.
SUI::Image* AddImage(GameObject* go, SedgeEngine::Sprite* sprite, bool sliced, SedgeEngine::Color colour)
{
    EnsureRenderer(go);
    auto* image = Add<SUI::Image>(go);
    image->set_sprite(sprite);
    if (sliced)
        image->set_drawMode(SUI::ImageDrawMode::NineSlice);
    image->set_tint(colour);
    return image;
}

Weft_UIText* AddText(GameObject* go, const char* text)
{
    EnsureRenderer(go);
    auto* t = Add<Weft_UIText>(go);
    t->set_text(sr::Str(text));
    return t;
}

// With the anchors on the parent's corners, the size delta is the difference from the parent's
// size, so zero means equally large. The anchored position is left alone: a rect that was moved
// before stays moved.
void Fill(RectTransform* r)
{
    r->set_anchorMin({0, 0});
    r->set_anchorMax({1, 1});
    r->set_sizeDelta({0, 0});
}
}  // namespace

GameObject* Weft_DefaultObjects::createElementRoot(const char* name, Vector2 size)
{
    // Naming the rect transform at construction gives the object one from the start, which the
    // size set below relies on.
    auto* types = sr::Array<System::Type*>::New(1);
    (*types)[0] = sr::TypeObjectOf(sr::ClassOf<RectTransform>());
    auto* go = sr::New<GameObject>(sr::Str(name), types);
    RectOf(go)->set_sizeDelta(size);
    return go;
}

GameObject* Weft_DefaultObjects::createChildObject(const char* name, GameObject* parent)
{
    auto* types = sr::Array<System::Type*>::New(1);
    (*types)[0] = sr::TypeObjectOf(sr::ClassOf<RectTransform>());
    auto* go = sr::New<GameObject>(sr::Str(name), types);
    attachToParent(go, parent);
    return go;
}

// A null or destroyed parent leaves the child where it is, with its own layer. Otherwise the false
// keeps the child's local placement instead of its world placement, and the parent's layer is
// passed on to the child's whole subtree.
void Weft_DefaultObjects::attachToParent(GameObject* child, GameObject* parent)
{
    if (!SedgeEngine::Object::op_Implicit(parent))
        return;
    child->get_transform()->SetParent(parent->get_transform(), false);
    setLayerDeep(child, parent->get_layer());
}

void Weft_DefaultObjects::setLayerDeep(GameObject* object, int32_t layer)
{
    object->set_layer(layer);
    SedgeEngine::Transform* t = object->get_transform();
    for (int32_t i = 0; i < t->get_childCount(); ++i)
        setLayerDeep(t->GetChild(i)->get_gameObject(), layer);
}

void Weft_DefaultObjects::applyDefaultTextStyle(Weft_Text* text)
{
    text->set_color(defaultTextColor);
    text->set_fontSize(14);
}

GameObject* Weft_DefaultObjects::createTextObject(const Resources&)
{
    GameObject* root = createElementRoot("Text", thickSize);
    applyDefaultTextStyle(AddText(root, "Sample text"));
    return root;
}

GameObject* Weft_DefaultObjects::createButtonObject(const Resources& sprites)
{
    GameObject* root = createElementRoot("Button", thickSize);
    GameObject* label = createChildObject("Text", root);
    AddImage(root, sprites.standard, true, selectableColor);
    Add<SUI::Button>(root);
    Weft_UIText* text = AddText(label, "Button");
    text->set_alignment(514);
    applyDefaultTextStyle(text);
    Fill(RectOf(label));
    return root;
}

GameObject* Weft_DefaultObjects::createScrollbarObject(const Resources& sprites)
{
    GameObject* root = createElementRoot("Scrollbar", thinSize);
    GameObject* area = createChildObject("Sliding Area", root);
    GameObject* handle = createChildObject("Handle", area);
    AddImage(root, sprites.trackSprite, true, selectableColor);
    SUI::Image* handleImage = AddImage(handle, sprites.standard, true, selectableColor);
    RectTransform* areaRect = RectOf(area);
    // Inside a root of 160 by 20 the sliding area becomes 140 by 0. The handle's size delta of 20
    // gives the inset back: with anchors spanning the whole area it would measure 160 by 20 again.
    areaRect->set_sizeDelta({-20, -20});
    areaRect->set_anchorMin({0, 0});
    areaRect->set_anchorMax({1, 1});
    RectOf(handle)->set_sizeDelta({20, 20});
    auto* bar = Add<SUI::Scrollbar>(root);
    bar->set_knobTarget(RectOf(handle));
    bar->set_stateGraphic(handleImage);
    return root;
}

GameObject* Weft_DefaultObjects::createInputFieldObject(const Resources& sprites)
{
    GameObject* root = createElementRoot("Input Field", thickSize);
    GameObject* area = createChildObject("Text Area", root);
    GameObject* hint = createChildObject("Placeholder", area);
    GameObject* textObject = createChildObject("Text", area);
    AddImage(root, sprites.fieldSprite, true, selectableColor);
    auto* field = Add<Weft_InputField>(root);
    Add<SUI::RectMask2D>(area);
    RectTransform* areaRect = RectOf(area);
    Fill(areaRect);
    // These offsets replace the exact fill: a field of 160 by 30 leaves an area of 140 by 17, with
    // 10 free on the left and right, 6 below and 7 above.
    areaRect->set_offsetMin({10, 6});
    areaRect->set_offsetMax({-10, -7});
    Weft_UIText* text = AddText(textObject, "");
    text->set_wordWrap(false);
    text->extraPadding = true;
    text->set_markupEnabled(true);
    applyDefaultTextStyle(text);
    Weft_UIText* placeholder = AddText(hint, "Enter text...");
    placeholder->set_fontSize(14);
    placeholder->set_fontStyle(2);
    placeholder->set_wordWrap(false);
    placeholder->extraPadding = true;
    // Read after the default style was applied to the text, so the placeholder takes that colour
    // at half its alpha, 0.5 instead of 1.
    SedgeEngine::Color faded = text->get_color();
    faded.a *= 0.5f;
    placeholder->set_color(faded);
    for (GameObject* go : {textObject, hint})
    {
        RectTransform* r = RectOf(go);
        Fill(r);
        r->set_offsetMin({0, 0});
        r->set_offsetMax({0, 0});
    }
    field->clipViewport = areaRect;
    field->set_textComponent(text);
    field->placeholder = placeholder;
    field->set_fontAsset(text->fontAsset);
    // The field was enabled before it had its label, so it built no caret object and listens to no
    // label: enabled again, as a loaded one would be, it shows its caret and selection.
    field->set_enabled(false);
    field->set_enabled(true);
    return root;
}

GameObject* Weft_DefaultObjects::createDropdownObject(const Resources& sprites)
{
    GameObject* root = createElementRoot("Dropdown", thickSize);
    GameObject* label = createChildObject("Label", root);
    GameObject* arrow = createChildObject("Arrow", root);
    GameObject* list = createChildObject("Template", root);
    GameObject* viewport = createChildObject("Viewport", list);
    GameObject* content = createChildObject("Content", viewport);
    GameObject* item = createChildObject("Item", content);
    GameObject* itemBackground = createChildObject("Item Background", item);
    GameObject* itemCheck = createChildObject("Item Checkmark", item);
    GameObject* itemLabel = createChildObject("Item Label", item);
    // The scrollbar is built as a root of its own and then hung below the list, which also gives
    // its sliding area and handle the list's layer.
    GameObject* scrollbar = createScrollbarObject(sprites);
    scrollbar->set_name(sr::Str("Scrollbar"));
    attachToParent(scrollbar, list);

    auto* bar = static_cast<SUI::Scrollbar*>(scrollbar->GetComponent(sr::TypeObjectOf(sr::ClassOf<SUI::Scrollbar>())));
    bar->ChangeDirection(SUI::TravelDirection::Upward, true);
    RectTransform* barRect = RectOf(scrollbar);
    barRect->set_anchorMin({1, 0});
    barRect->set_anchorMax({1, 1});
    barRect->set_pivot({1, 1});
    // The width is read back after the change of direction, since that may reshape the rect. A
    // height delta of zero between anchors at 0 and 1 makes the bar as tall as the list.
    barRect->set_sizeDelta({barRect->get_sizeDelta().x, 0});

    Weft_UIText* itemText = AddText(itemLabel, "");
    applyDefaultTextStyle(itemText);
    itemText->set_alignment(513);
    auto* background = AddImage(itemBackground, nullptr, false, SedgeEngine::Color{245 / 255.0f, 245 / 255.0f, 245 / 255.0f, 1});
    auto* check = AddImage(itemCheck, sprites.tickSprite, false, SedgeEngine::Color{1, 1, 1, 1});
    auto* toggle = Add<SUI::Toggle>(item);
    toggle->set_stateGraphic(background);
    toggle->set_checkGraphic(check);
    toggle->set_switchedOn(true);

    AddImage(list, sprites.standard, true, SedgeEngine::Color{1, 1, 1, 1});
    auto* scroll = Add<SUI::ScrollRect>(list);
    scroll->set_contentRect(RectOf(content));
    scroll->set_viewportRect(RectOf(viewport));
    scroll->set_scrollX(false);
    scroll->set_limitMode(SUI::ScrollLimitMode::HardStop);
    scroll->set_barY(bar);
    scroll->set_barYShow(SUI::BarShowMode::WhenNeededWidenView);
    scroll->set_barYGap(-3);

    auto* mask = Add<SUI::Mask>(viewport);
    // The viewport's image supplies the shape of the mask but is not itself drawn.
    mask->set_drawMaskGraphic(false);
    AddImage(viewport, sprites.clipSprite, true, SedgeEngine::Color{1, 1, 1, 1});

    Weft_UIText* caption = AddText(label, "");
    applyDefaultTextStyle(caption);
    caption->set_alignment(513);
    AddImage(arrow, sprites.arrowSprite, false, SedgeEngine::Color{1, 1, 1, 1});

    SUI::Image* rootImage = AddImage(root, sprites.standard, true, selectableColor);
    auto* dropdown = Add<Weft_Dropdown>(root);
    dropdown->set_stateGraphic(rootImage);
    // The item label lies below the object that carries the toggle. prepareTemplate demands this,
    // and show() opens nothing if the label is moved elsewhere.
    dropdown->listTemplate = RectOf(list);
    dropdown->captionLabel = caption;
    dropdown->itemLabel = itemText;
    dropdown->refreshCaption();

    const char* samples[] = {"Option A", "Option B", "Option C"};
    itemText->set_text(sr::Str(samples[0]));
    auto* captions = sr::Array<System::String*>::New(3);
    for (int32_t i = 0; i < 3; ++i)
        (*captions)[i] = sr::Str(samples[i]);
    dropdown->appendOptions(captions);

    auto rect = [](GameObject* go) { return RectOf(go); };
    RectTransform* r = rect(label);
    r->set_anchorMin({0, 0});
    r->set_anchorMax({1, 1});
    // In a root of 160 by 30 the label covers 10 to 135 across. The arrow, 20 wide and centred 15
    // from the right edge, covers 135 to 155, so the two meet without overlapping.
    r->set_offsetMin({10, 6});
    r->set_offsetMax({-25, -7});
    r = rect(arrow);
    r->set_anchorMin({1, 0.5f});
    r->set_anchorMax({1, 0.5f});
    r->set_sizeDelta({20, 20});
    r->set_anchoredPosition({-15, 0});
    r = rect(list);
    // Both vertical anchors lie on the root's bottom edge and the pivot is at the list's top, so
    // the list hangs downwards from there, overlapping the root by 2.
    r->set_anchorMin({0, 0});
    r->set_anchorMax({1, 0});
    r->set_pivot({0.5f, 1});
    r->set_anchoredPosition({0, 2});
    r->set_sizeDelta({0, 150});
    r = rect(viewport);
    r->set_anchorMin({0, 0});
    r->set_anchorMax({1, 1});
    r->set_sizeDelta({-18, 0});
    r->set_pivot({0, 1});
    r = rect(content);
    r->set_anchorMin({0, 1});
    r->set_anchorMax({1, 1});
    r->set_pivot({0.5f, 1});
    r->set_anchoredPosition({0, 0});
    // The content is 8 taller than its one item of 20, which leaves 4 above and 4 below. show()
    // measures these margins and keeps them around the full set of items.
    r->set_sizeDelta({0, 28});
    r = rect(item);
    r->set_anchorMin({0, 0.5f});
    r->set_anchorMax({1, 0.5f});
    r->set_sizeDelta({0, 20});
    r = rect(itemBackground);
    Fill(r);
    r = rect(itemCheck);
    // The tick covers 0 to 20 from the item's left edge, and the item label starts at 20.
    r->set_anchorMin({0, 0.5f});
    r->set_anchorMax({0, 0.5f});
    r->set_sizeDelta({20, 20});
    r->set_anchoredPosition({10, 0});
    r = rect(itemLabel);
    r->set_anchorMin({0, 0});
    r->set_anchorMax({1, 1});
    r->set_offsetMin({20, 1});
    r->set_offsetMax({-10, -2});
    // Hidden only after everything is in place; show() activates the template for as long as it
    // needs to clone it.
    list->SetActive(false);
    return root;
}
}  // namespace RichText
