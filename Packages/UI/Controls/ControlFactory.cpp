/*
 * Builds ready-made UI controls as trees of game objects. A public builder first runs the class
 * constructor through get_maker, then creates the root with its components, adds children beneath
 * it where the control has parts, sets sprites, colours and rects, and hands the parts to the
 * control component. New objects come from one shared maker, and common sizes and colours from
 * static fields that are not set until that constructor has run. The scrollbar builder also serves
 * the dropdown and the scroll view. The function at the end describes the types to the script
 * runtime.
 */
#include "Packages/UI/Controls/ControlFactory.h"

#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/Dropdown.h"
#include "Packages/UI/Controls/InputField.h"
#include "Packages/UI/Controls/Slider.h"
#include "Packages/UI/Controls/Toggle.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Masking.h"
#include "Packages/UI/Core/RawImage.h"
#include "Packages/UI/Core/Text.h"
#include "Packages/UI/Layout/ScrollRect.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace SedgeEngine::UI
{
namespace
{
// Names shared by the builders: one caption name (button, text control and
// both input-field texts), one background, handle and label name, and the
// viewport and content of the scroll view and the dropdown's template.
constexpr const char* kCaptionName = "Text";
constexpr const char* kBackgroundName = "Background";
constexpr const char* kHandleName = "Handle";
constexpr const char* kLabelName = "Label";
constexpr const char* kViewportName = "Viewport";
constexpr const char* kContentName = "Content";
constexpr const char* kScrollbarName = "Scrollbar";
constexpr const char* kButtonName = "Button";
constexpr const char* kToggleName = "Toggle";
constexpr const char* kDefaultText = "New Text";
constexpr const char* kHintText = "Enter text...";
// All three become the choices of a new dropdown; the first is also the text of the template's
// entry label.
constexpr const char* kOptionTexts[] = {"Option A", "Option B", "Option C"};

template<class T>
sr::Class* C()
{
    return sr::ClassOf<T>();
}

// The cast is unchecked and callers use the result without a null test, so T must be in the
// component list the object was made with.
template<class T>
T* ComponentOn(GameObject* go)
{
    return static_cast<T*>(go->GetComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}

// Callers use the result untested. That holds because the component lists in this file all start
// with RectTransform.
RectTransform* RectOf(GameObject* go)
{
    return sr::As<RectTransform>(go->get_transform());
}

// A rect's size is its anchor span times the parent's size, plus the size delta. Anchors at 0 and
// 1 with a delta of 0 therefore match the parent: under a 160 x 30 button the caption is 160 x 30.
// The anchored position is left as it is.
void Stretch(RectTransform* rect)
{
    rect->set_anchorMin(Vector2{0, 0});
    rect->set_anchorMax(Vector2{1, 1});
    rect->set_sizeDelta(Vector2{0, 0});
}

// Sets the anchors alone; size delta and position remain the caller's job.
void Anchor(RectTransform* rect, Vector2 low, Vector2 high)
{
    rect->set_anchorMin(low);
    rect->set_anchorMax(high);
}

// Returns the image so that a control can take it as its state graphic. Without nineSlice the draw
// mode stays as the component was created, as for the slider's knob.
Image* Picture(GameObject* go, Sprite* sprite, bool nineSlice, Color colour)
{
    Image* image = ComponentOn<Image>(go);
    image->set_sprite(sprite);
    if (nineSlice)
        image->set_drawMode(ImageDrawMode::NineSlice);
    image->set_tint(colour);
    return image;
}
}  // namespace

// Describes the struct to the runtime as a value type with its seven sprite pointers. A sprite
// added to the struct needs a Field line here too, or scripts would not see it.
sr::Class* ControlSprites::CreateScriptClass()
{
    using S = ControlSprites;
    return sr::DefineValueType<S>(sr::GetOrCreateImage(kUIAssembly), "SedgeEngine.UI", "ControlSprites")
        .Field("controlSprite", &S::controlSprite)
        .Field("backdropSprite", &S::backdropSprite)
        .Field("frameSprite", &S::frameSprite)
        .Field("knobSprite", &S::knobSprite)
        .Field("tickSprite", &S::tickSprite)
        .Field("arrowSprite", &S::arrowSprite)
        .Field("maskSprite", &S::maskSprite);
}

// The maker that the static constructor installs. It does no parenting; MakeChild does that
// afterwards through AttachTo.
GameObject* PlainObjectMaker::MakeObject(System::String* name, sr::Array<System::Type*>* componentTypes)
{
    return sr::New<GameObject>(name, componentTypes);
}

// Registered below as the class constructor, so get_maker sets it off. Until it has run, s_Maker
// is null and the sizes and colours are not set.
void ControlFactory::StaticConstructor()
{
    s_Maker = sr::New<PlainObjectMaker>();
    s_ThickSize = Vector2{160, 30};
    s_ThinSize = Vector2{160, 20};
    s_PictureSize = Vector2{100, 100};
    s_ControlColor = Color{1, 1, 1, 1};
    // White like the control colour, but with an alpha of 0.392, so that what lies behind a panel
    // or scroll view shows through.
    s_PanelTint = Color{1, 1, 1, 0.392f};
    // Dark grey, written on a 0 to 255 scale: 50 / 255 is about 0.196 per channel.
    s_LabelColor = Color{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1};
}

// Asks for the class constructor before reading s_Maker, since C++ code that touches the static
// fields does not start it by itself. Once it has run, further requests have nothing left to do.
IObjectMaker* ControlFactory::get_maker()
{
    sr::RunClassConstructor(sr::ClassOf<ControlFactory>());
    return s_Maker;
}

// The size is passed by value, so a builder's s_ThickSize argument is read before this body, and
// the get_maker call in it, runs. That is why the builders call get_maker first themselves;
// otherwise the first control made would get a size that is not yet set.
GameObject* ControlFactory::MakeRoot(const char* name, Vector2 size, std::initializer_list<sr::Class*> components)
{
    // The maker takes its component types as a runtime array, so the class list is copied over,
    // one slot per class and in the same order.
    auto* types = sr::Array<System::Type*>::New(int32_t(components.size()));
    int32_t i = 0;
    for (sr::Class* klass : components)
        (*types)[i++] = sr::TypeObjectOf(klass);
    GameObject* go = get_maker()->MakeObject(sr::Str(name), types);
    RectOf(go)->set_sizeDelta(size);
    return go;
}

// Creates the object as MakeRoot does, then puts it under the parent. No size is set, so the
// caller has to lay out the rect.
GameObject* ControlFactory::MakeChild(const char* name, GameObject* parent, std::initializer_list<sr::Class*> components)
{
    auto* types = sr::Array<System::Type*>::New(int32_t(components.size()));
    int32_t i = 0;
    for (sr::Class* klass : components)
        (*types)[i++] = sr::TypeObjectOf(klass);
    GameObject* go = get_maker()->MakeObject(sr::Str(name), types);
    AttachTo(go, parent);
    return go;
}

// A parent that is null or destroyed is accepted: the child then stays a root and keeps its own
// layer.
void ControlFactory::AttachTo(GameObject* child, GameObject* parent)
{
    if (!SedgeEngine::Object::op_Implicit(parent))
        return;
    // False keeps the child's local layout instead of its place in the world, so its anchors and
    // offsets count from the new parent.
    child->get_transform()->SetParent(parent->get_transform(), false);
    // The child may bring a tree of its own. A bar from MakeScrollbar comes with a sliding area
    // and a handle, which must take the parent's layer as well.
    SetLayerTree(child, parent->get_layer());
}

// Recursive, one call per object, so the calls go as deep as the tree. The object is not tested
// and must be live.
void ControlFactory::SetLayerTree(GameObject* object, int32_t layer)
{
    object->set_layer(layer);
    Transform* transform = object->get_transform();
    for (int32_t i = 0; i < transform->get_childCount(); ++i)
        SetLayerTree(transform->GetChild(i)->get_gameObject(), layer);
}

// Overwrites the tint, so a label that wants another colour must set it afterwards or, like the
// input field's hint, do without this method.
void ControlFactory::StyleLabel(Text* text)
{
    text->set_tint(s_LabelColor);
    text->UseBuiltinFont();
}

// Each builder starts with get_maker(), which runs the class constructor that
// sets the sizes and colours. The selectables keep the state colours they were
// created with: their defaults already shade the highlighted, pressed and
// disabled looks.

GameObject* ControlFactory::MakePanel(ControlSprites sprites)
{
    // Called for its effect alone: the static size and tint read below must be set by then.
    get_maker();
    GameObject* root = MakeRoot("Panel", s_ThickSize, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>()});
    RectTransform* rect = RectOf(root);
    // Stretching cancels the size just given to MakeRoot, so the panel fills the parent the caller
    // puts it under.
    Stretch(rect);
    rect->set_anchoredPosition(Vector2{0, 0});
    Picture(root, sprites.backdropSprite, true, s_PanelTint);
    return root;
}

GameObject* ControlFactory::MakeButton(ControlSprites sprites)
{
    get_maker();
    GameObject* root = MakeRoot(kButtonName, s_ThickSize,
        {C<RectTransform>(), C<CanvasRenderer>(), C<Image>(), C<Button>()});
    // The background image doubles as the state graphic, so the state colours act on the
    // background and not on the caption.
    Image* image = Picture(root, sprites.controlSprite, true, s_ControlColor);
    ComponentOn<Button>(root)->set_stateGraphic(image);

    GameObject* caption = MakeChild(kCaptionName, root, {C<RectTransform>(), C<CanvasRenderer>(), C<Text>()});
    Text* text = ComponentOn<Text>(caption);
    text->set_content(sr::Str(kButtonName));
    text->set_alignment(TextAnchor::MiddleCenter);
    StyleLabel(text);
    // The caption covers the whole button, so its middle-centre alignment centres the word on the
    // button.
    Stretch(RectOf(caption));
    return root;
}

// The Text sits on the root itself, so this control has no children.
GameObject* ControlFactory::MakeText()
{
    get_maker();
    GameObject* root = MakeRoot(kCaptionName, s_ThickSize,
        {C<RectTransform>(), C<CanvasRenderer>(), C<Text>()});
    Text* text = ComponentOn<Text>(root);
    text->set_content(sr::Str(kDefaultText));
    StyleLabel(text);
    return root;
}

// Takes no sprites: the image keeps the sprite, tint and draw mode that its component starts with.
GameObject* ControlFactory::MakeImage()
{
    get_maker();
    return MakeRoot("Image", s_PictureSize, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>()});
}

GameObject* ControlFactory::MakeRawImage()
{
    get_maker();
    return MakeRoot("RawImage", s_PictureSize, {C<RectTransform>(), C<CanvasRenderer>(), C<RawImage>()});
}

GameObject* ControlFactory::MakeSlider(ControlSprites sprites)
{
    get_maker();
    GameObject* root = MakeRoot("Slider", s_ThinSize, {C<RectTransform>(), C<Slider>()});

    GameObject* background = MakeChild(kBackgroundName, root, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>()});
    Picture(background, sprites.backdropSprite, true, s_ControlColor);
    RectTransform* rect = RectOf(background);
    // Anchors from a quarter to three quarters of the height make the track half as high as the
    // root: 10 of 20, over the full width.
    Anchor(rect, Vector2{0, 0.25f}, Vector2{1, 0.75f});
    rect->set_sizeDelta(Vector2{0, 0});

    GameObject* fillArea = MakeChild("Fill Area", root, {C<RectTransform>()});
    rect = RectOf(fillArea);
    Anchor(rect, Vector2{0, 0.25f}, Vector2{1, 0.75f});
    // With a centre pivot the area is 160 - 20 = 140 wide and its middle lies 5 left of the
    // root's, so it runs from 5 to 145.
    rect->set_anchoredPosition(Vector2{-5, 0});
    rect->set_sizeDelta(Vector2{-20, 0});

    GameObject* fill = MakeChild("Fill", fillArea, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>()});
    Picture(fill, sprites.controlSprite, true, s_ControlColor);
    // The fill's anchors are not set here; the slider receives the rect below. With anchors that
    // span from 0 to the value, the extra 10 make the fill run from 0 to 10 at the low end and
    // from 0 to 150 at the high end.
    RectOf(fill)->set_sizeDelta(Vector2{10, 0});

    GameObject* handleArea = MakeChild("Handle Slide Area", root, {C<RectTransform>()});
    rect = RectOf(handleArea);
    // Also 140 wide, but centred, from 10 to 150. A 20 wide handle whose middle moves along this
    // range stays within 0 to 160, and its middle meets the end of the fill at both extremes, 10
    // and 150.
    rect->set_sizeDelta(Vector2{-20, 0});
    Anchor(rect, Vector2{0, 0}, Vector2{1, 1});

    GameObject* handle = MakeChild(kHandleName, handleArea, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>()});
    // The knob keeps the default draw mode, and its image is the one that takes the slider's state
    // colours.
    Image* knob = Picture(handle, sprites.knobSprite, false, s_ControlColor);
    RectOf(handle)->set_sizeDelta(Vector2{20, 0});

    Slider* slider = ComponentOn<Slider>(root);
    slider->set_fillTarget(RectOf(fill));
    slider->set_knobTarget(RectOf(handle));
    slider->set_stateGraphic(knob);
    slider->set_direction(TravelDirection::Rightward);
    return root;
}

GameObject* ControlFactory::MakeScrollbar(ControlSprites sprites)
{
    get_maker();
    GameObject* root = MakeRoot(kScrollbarName, s_ThinSize, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>(), C<Scrollbar>()});
    Picture(root, sprites.backdropSprite, true, s_ControlColor);

    GameObject* area = MakeChild("Sliding Area", root, {C<RectTransform>()});
    RectTransform* rect = RectOf(area);
    // The area is 20 smaller than the bar on both axes, 140 x 0 in a 160 x 20 bar, and the
    // handle's delta of 20 x 20 adds this back. A handle whose anchors span the full area covers
    // the bar exactly, and one with no span still measures 20 x 20.
    rect->set_sizeDelta(Vector2{-20, -20});
    Anchor(rect, Vector2{0, 0}, Vector2{1, 1});

    GameObject* handle = MakeChild(kHandleName, area, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>()});
    Image* knob = Picture(handle, sprites.controlSprite, true, s_ControlColor);
    RectOf(handle)->set_sizeDelta(Vector2{20, 20});

    Scrollbar* scrollbar = ComponentOn<Scrollbar>(root);
    scrollbar->set_knobTarget(RectOf(handle));
    scrollbar->set_stateGraphic(knob);
    return root;
}

GameObject* ControlFactory::MakeToggle(ControlSprites sprites)
{
    get_maker();
    GameObject* root = MakeRoot(kToggleName, s_ThinSize, {C<RectTransform>(), C<Toggle>()});
    Toggle* toggle = ComponentOn<Toggle>(root);
    // The toggle starts switched on, through the setter that does not raise the change event.
    toggle->SetWithoutNotify(true);

    GameObject* background = MakeChild(kBackgroundName, root, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>()});
    Image* box = Picture(background, sprites.controlSprite, true, s_ControlColor);
    RectTransform* rect = RectOf(background);
    Anchor(rect, Vector2{0, 1}, Vector2{0, 1});
    // Anchored to the top left corner with its middle at (10, -10), the 20 x 20 box covers the
    // first 20 of the width and the full height of the root.
    rect->set_anchoredPosition(Vector2{10, -10});
    rect->set_sizeDelta(Vector2{20, 20});

    GameObject* check = MakeChild("Checkmark", background, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>()});
    Image* tick = ComponentOn<Image>(check);
    // Set without Picture, so the tick keeps the tint and draw mode of a new image.
    tick->set_sprite(sprites.tickSprite);
    rect = RectOf(check);
    Anchor(rect, Vector2{0.5f, 0.5f}, Vector2{0.5f, 0.5f});
    rect->set_anchoredPosition(Vector2{0, 0});
    rect->set_sizeDelta(Vector2{20, 20});

    GameObject* label = MakeChild(kLabelName, root, {C<RectTransform>(), C<CanvasRenderer>(), C<Text>()});
    Text* text = ComponentOn<Text>(label);
    text->set_content(sr::Str(kToggleName));
    StyleLabel(text);
    rect = RectOf(label);
    Anchor(rect, Vector2{0, 0}, Vector2{1, 1});
    // On the 160 x 20 root the label runs from 23 to 155 and is 20 - 1 - 2 = 17 high, which leaves
    // 3 between box and text.
    rect->set_offsetMin(Vector2{23, 1});
    rect->set_offsetMax(Vector2{-5, -2});

    toggle->set_checkGraphic(tick);
    // The box, not the tick or the label, takes the state colours.
    toggle->set_stateGraphic(box);
    return root;
}

GameObject* ControlFactory::MakeInputField(ControlSprites sprites)
{
    get_maker();
    GameObject* root = MakeRoot("InputField", s_ThickSize, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>(), C<InputField>()});
    Picture(root, sprites.frameSprite, true, s_ControlColor);

    // The hint is created before the text, which makes it the earlier sibling, drawn beneath the
    // text.
    GameObject* hintObject = MakeChild(kCaptionName, root, {C<RectTransform>(), C<CanvasRenderer>(), C<Text>()});
    GameObject* textObject = MakeChild(kCaptionName, root, {C<RectTransform>(), C<CanvasRenderer>(), C<Text>()});

    Text* text = ComponentOn<Text>(textObject);
    text->set_content(sr::Str(""));
    // With rich text off, tags that a user types appear as typed instead of styling the text.
    text->set_richText(false);
    StyleLabel(text);

    Text* hint = ComponentOn<Text>(hintObject);
    hint->set_content(sr::Str(kHintText));
    hint->set_fontStyle(FontStyle::Italic);
    // Read after StyleLabel has set the text's tint. The hint gets the label colour at half its
    // alpha, 1 * 0.5 = 0.5.
    Color faded = text->get_tint();
    faded.a *= 0.5f;
    hint->set_tint(faded);
    // A text without a font draws nothing: the hint takes the label's font.
    hint->UseBuiltinFont();

    for (GameObject* child : {hintObject, textObject})
    {
        RectTransform* rect = RectOf(child);
        // Stretch has to come before the offsets: they are stored as size delta and position, and
        // Stretch resets the size delta. In the 160 x 30 field both texts become 140 x 17 and lie
        // on the same spot.
        Stretch(rect);
        rect->set_offsetMin(Vector2{10, 6});
        rect->set_offsetMax(Vector2{-10, -7});
    }

    InputField* field = ComponentOn<InputField>(root);
    field->set_textView(text);
    field->set_emptyHint(hint);
    return root;
}

// Builds the closed control and, below it, the template tree that Dropdown::Open clones. The
// nesting meets the checks in Dropdown::PrepareTemplate: the toggle lies below the template's own
// object, has a rect transform parent, and carries the entry label beneath it.
GameObject* ControlFactory::MakeDropdown(ControlSprites sprites)
{
    get_maker();
    GameObject* root = MakeRoot("Dropdown", s_ThickSize, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>(), C<Dropdown>()});

    GameObject* label = MakeChild(kLabelName, root, {C<RectTransform>(), C<CanvasRenderer>(), C<Text>()});
    // Gets no content here; its text comes from the choices, through Dropdown::RefreshCaption.
    Text* caption = ComponentOn<Text>(label);
    caption->set_alignment(TextAnchor::MiddleLeft);
    StyleLabel(caption);
    RectTransform* rect = RectOf(label);
    Anchor(rect, Vector2{0, 0}, Vector2{1, 1});
    rect->set_offsetMin(Vector2{10, 6});
    // The right inset of 25 leaves room for the arrow, which is 20 wide with its middle 15 from
    // the right edge and so takes the strip from 5 to 25.
    rect->set_offsetMax(Vector2{-25, -7});

    GameObject* arrow = MakeChild("Arrow", root, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>()});
    ComponentOn<Image>(arrow)->set_sprite(sprites.arrowSprite);
    rect = RectOf(arrow);
    Anchor(rect, Vector2{1, 0.5f}, Vector2{1, 0.5f});
    rect->set_sizeDelta(Vector2{20, 20});
    rect->set_anchoredPosition(Vector2{-15, 0});

    GameObject* listTemplate = MakeChild("Template", root, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>(), C<ScrollRect>()});
    Image* templateImage = ComponentOn<Image>(listTemplate);
    templateImage->set_sprite(sprites.controlSprite);
    templateImage->set_drawMode(ImageDrawMode::NineSlice);
    RectTransform* templateRect = RectOf(listTemplate);
    Anchor(templateRect, Vector2{0, 0}, Vector2{1, 0});
    // Anchored to the bottom edge with its pivot at the top, the list hangs below the control, and
    // the y position of 2 makes the two overlap by 2. The height of 150 is an upper limit, since
    // Dropdown::Open shrinks a list with shorter content.
    templateRect->set_pivot(Vector2{0.5f, 1});
    templateRect->set_anchoredPosition(Vector2{0, 2});
    templateRect->set_sizeDelta(Vector2{0, 150});

    GameObject* viewport = MakeChild(kViewportName, listTemplate, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>(), C<Mask>()});
    Image* viewportImage = ComponentOn<Image>(viewport);
    viewportImage->set_sprite(sprites.maskSprite);
    viewportImage->set_drawMode(ImageDrawMode::NineSlice);
    // The image still clips the content but is not drawn itself.
    ComponentOn<Mask>(viewport)->set_drawMaskGraphic(false);
    rect = RectOf(viewport);
    Anchor(rect, Vector2{0, 0}, Vector2{1, 1});
    rect->set_sizeDelta(Vector2{-18, 0});

    GameObject* content = MakeChild(kContentName, viewport, {C<RectTransform>()});
    RectTransform* contentRect = RectOf(content);
    Anchor(contentRect, Vector2{0, 1}, Vector2{1, 1});
    contentRect->set_pivot(Vector2{0.5f, 1});
    // A 20 high item centred in 28 leaves 4 above and 4 below. Dropdown::Open measures these
    // margins and keeps them around the entries: three choices give 3 * 20 + 8 = 68.
    contentRect->set_sizeDelta(Vector2{0, 28});

    GameObject* item = MakeChild("Item", content, {C<RectTransform>(), C<Toggle>()});
    Toggle* itemToggle = ComponentOn<Toggle>(item);
    itemToggle->SetWithoutNotify(true);
    rect = RectOf(item);
    Anchor(rect, Vector2{0, 0.5f}, Vector2{1, 0.5f});
    rect->set_sizeDelta(Vector2{0, 20});

    GameObject* itemBackground = MakeChild("Item Background", item, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>()});
    Image* itemBack = ComponentOn<Image>(itemBackground);
    itemBack->set_tint(Color{245 / 255.0f, 245 / 255.0f, 245 / 255.0f, 1});
    Stretch(RectOf(itemBackground));

    GameObject* itemCheck = MakeChild("Item Checkmark", item, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>()});
    Image* itemTick = ComponentOn<Image>(itemCheck);
    itemTick->set_sprite(sprites.tickSprite);
    rect = RectOf(itemCheck);
    Anchor(rect, Vector2{0, 0.5f}, Vector2{0, 0.5f});
    rect->set_sizeDelta(Vector2{20, 20});
    // The tick takes the first 20 of the row and the label starts at 20, so the two do not
    // overlap.
    rect->set_anchoredPosition(Vector2{10, 0});

    GameObject* itemLabel = MakeChild("Item Label", item, {C<RectTransform>(), C<CanvasRenderer>(), C<Text>()});
    Text* itemText = ComponentOn<Text>(itemLabel);
    itemText->set_alignment(TextAnchor::MiddleLeft);
    StyleLabel(itemText);
    itemText->set_content(sr::Str(kOptionTexts[0]));
    rect = RectOf(itemLabel);
    Anchor(rect, Vector2{0, 0}, Vector2{1, 1});
    rect->set_offsetMin(Vector2{20, 1});
    rect->set_offsetMax(Vector2{-10, -2});

    GameObject* scrollbarObject = MakeScrollbar(sprites);
    scrollbarObject->set_name(sr::Str(kScrollbarName));
    AttachTo(scrollbarObject, listTemplate);
    Scrollbar* scrollbar = ComponentOn<Scrollbar>(scrollbarObject);
    // The bar is made lying down, 160 x 20. It has to be turned before its size is read below, so
    // that the x value kept there is the thickness of 20 and not the length.
    scrollbar->ChangeDirection(TravelDirection::Upward, true);
    rect = RectOf(scrollbarObject);
    Anchor(rect, Vector2{1, 0}, Vector2{1, 1});
    rect->set_pivot(Vector2{1, 1});
    // With anchors from 0 to 1, a y delta of 0 ties the bar's height to the list's, which changes
    // when the list is shrunk to its content.
    rect->set_sizeDelta(Vector2{rect->get_sizeDelta().x, 0});

    itemToggle->set_stateGraphic(itemBack);
    itemToggle->set_checkGraphic(itemTick);

    ScrollRect* scroll = ComponentOn<ScrollRect>(listTemplate);
    scroll->set_contentRect(contentRect);
    scroll->set_viewportRect(RectOf(viewport));
    // The content is anchored to the full width of the viewport, so there is nothing to scroll
    // sideways.
    scroll->set_scrollX(false);
    scroll->set_limitMode(ScrollLimitMode::HardStop);
    scroll->set_barY(scrollbar);
    scroll->set_barYShow(BarShowMode::WhenNeededWidenView);
    scroll->set_barYGap(-3);

    Image* rootImage = Picture(root, sprites.controlSprite, true, s_ControlColor);
    Dropdown* dropdown = ComponentOn<Dropdown>(root);
    dropdown->set_stateGraphic(rootImage);
    dropdown->set_listTemplate(templateRect);
    dropdown->set_captionLabel(caption);
    dropdown->set_entryLabel(itemText);
    auto* options = sr::New<System::Collections::Generic::List<System::String*>>();
    for (const char* option : kOptionTexts)
        options->Add(sr::Str(option));
    // Adding the choices also refreshes the caption, so the control shows a choice before it is
    // first opened.
    dropdown->AddChoices(options);

    // The template is a pattern to clone and must not show. Dropdown::Awake hides it too, but only
    // if the template is set by then, and here it is set after the component was created.
    listTemplate->SetActive(false);
    return root;
}

GameObject* ControlFactory::MakeScrollView(ControlSprites sprites)
{
    get_maker();
    GameObject* root = MakeRoot("Scroll View", Vector2{200, 200}, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>(), C<ScrollRect>()});

    GameObject* viewport = MakeChild(kViewportName, root, {C<RectTransform>(), C<CanvasRenderer>(), C<Image>(), C<Mask>()});
    Image* viewportImage = ComponentOn<Image>(viewport);
    viewportImage->set_sprite(sprites.maskSprite);
    viewportImage->set_drawMode(ImageDrawMode::NineSlice);
    ComponentOn<Mask>(viewport)->set_drawMaskGraphic(false);
    RectTransform* viewportRect = RectOf(viewport);
    Stretch(viewportRect);
    // With the pivot at the top left, here and on the content, a change of size moves the right
    // and bottom edges and leaves the start of the content in place.
    viewportRect->set_pivot(Vector2{0, 1});

    GameObject* content = MakeChild(kContentName, viewport, {C<RectTransform>()});
    RectTransform* contentRect = RectOf(content);
    Anchor(contentRect, Vector2{0, 1}, Vector2{1, 1});
    // Content 300 high in a 200 high view gives a new scroll view at least 100 to scroll down; its
    // width follows the viewport.
    contentRect->set_sizeDelta(Vector2{0, 300});
    contentRect->set_pivot(Vector2{0, 1});

    GameObject* across = MakeScrollbar(sprites);
    // MakeScrollbar names both bars alike, so they are renamed to tell them apart.
    across->set_name(sr::Str("Scrollbar Horizontal"));
    AttachTo(across, root);
    RectTransform* rect = RectOf(across);
    Anchor(rect, Vector2{0, 0}, Vector2{1, 0});
    rect->set_pivot(Vector2{0, 0});
    // The x delta of 0 makes the bar follow the bottom edge, while y keeps the thickness of 20
    // that MakeScrollbar gave it.
    rect->set_sizeDelta(Vector2{0, rect->get_sizeDelta().y});

    GameObject* down = MakeScrollbar(sprites);
    down->set_name(sr::Str("Scrollbar Vertical"));
    AttachTo(down, root);
    // Turned before its size is read, as in MakeDropdown. The other bar needs no turn, as a new
    // one already lies along x.
    ComponentOn<Scrollbar>(down)->ChangeDirection(TravelDirection::Upward, true);
    rect = RectOf(down);
    Anchor(rect, Vector2{1, 0}, Vector2{1, 1});
    rect->set_pivot(Vector2{1, 1});
    rect->set_sizeDelta(Vector2{rect->get_sizeDelta().x, 0});

    ScrollRect* scroll = ComponentOn<ScrollRect>(root);
    scroll->set_contentRect(contentRect);
    scroll->set_viewportRect(viewportRect);
    scroll->set_barX(ComponentOn<Scrollbar>(across));
    scroll->set_barY(ComponentOn<Scrollbar>(down));
    scroll->set_barXShow(BarShowMode::WhenNeededWidenView);
    scroll->set_barYShow(BarShowMode::WhenNeededWidenView);
    scroll->set_barXGap(-3);
    scroll->set_barYGap(-3);

    Picture(root, sprites.backdropSprite, true, s_PanelTint);
    return root;
}

// IObjectMaker is defined before PlainObjectMaker, which names it as its interface. SetLayerTree
// and the private helpers are not registered, so scripts do not get them from here.
void RegisterControlFactory(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    // The returned class is not used; the call is made so that the sprite struct is known before
    // the builders that take it are registered.
    sr::ClassOf<ControlSprites>();
    sr::DefineInterface<IObjectMaker>(image, ns, "IObjectMaker")
        .Method<&IObjectMaker::MakeObject>("MakeObject", {"name", "componentTypes"});
    sr::DefineClass<PlainObjectMaker, System::Object>(image, ns, "PlainObjectMaker")
        .Interface<IObjectMaker>()
        .Method<&PlainObjectMaker::MakeObject>("MakeObject", {"name", "componentTypes"});
    using F = ControlFactory;
    // Abstract and sealed together mark a class that can be neither instantiated nor derived from,
    // the runtime's form of a static class. The ClassConstructor line at the end is what lets
    // get_maker start StaticConstructor.
    sr::DefineClass<F, System::Object>(image, ns, "ControlFactory")
        .Flags(sr::kClassAbstract | sr::kClassSealed)
        .StaticField("s_Maker", &F::s_Maker, sr::kFieldPrivate)
        .StaticField("s_ThickSize", &F::s_ThickSize, sr::kFieldPrivate)
        .StaticField("s_ThinSize", &F::s_ThinSize, sr::kFieldPrivate)
        .StaticField("s_PictureSize", &F::s_PictureSize, sr::kFieldPrivate)
        .StaticField("s_ControlColor", &F::s_ControlColor, sr::kFieldPrivate)
        .StaticField("s_PanelTint", &F::s_PanelTint, sr::kFieldPrivate)
        .StaticField("s_LabelColor", &F::s_LabelColor, sr::kFieldPrivate)
        .Method<&F::get_maker>("get_maker")
        .Method<&F::MakePanel>("MakePanel", {"sprites"})
        .Method<&F::MakeButton>("MakeButton", {"sprites"})
        .Method<&F::MakeText>("MakeText")
        .Method<&F::MakeImage>("MakeImage")
        .Method<&F::MakeRawImage>("MakeRawImage")
        .Method<&F::MakeSlider>("MakeSlider", {"sprites"})
        .Method<&F::MakeScrollbar>("MakeScrollbar", {"sprites"})
        .Method<&F::MakeToggle>("MakeToggle", {"sprites"})
        .Method<&F::MakeInputField>("MakeInputField", {"sprites"})
        .Method<&F::MakeDropdown>("MakeDropdown", {"sprites"})
        .Method<&F::MakeScrollView>("MakeScrollView", {"sprites"})
        .ClassConstructor<&F::StaticConstructor>();
}
}  // namespace SedgeEngine::UI
