/*
 * Declares the dropdown control, the option data it shows and the row component used in its open
 * list. Click and submit both lead to show, cancel leads to hide, and the two value setters meet
 * in setSelectedIndex, which differs for them by its notify flag alone. The virtual create and
 * destroy functions come in pairs for the catcher, the list and the rows, so a subclass that
 * replaces one of a pair should look at the other as well.
 */
#pragma once
// The package's dropdown: a selectable that shows the caption of the selected
// option (rich text) and opens a list cloned from a hidden template; a
// full-screen catcher under the list closes it on a click elsewhere; the list
// fades in and out through the package's float tween, in unscaled time.
#include "Packages/UI/Controls/Selectable.h"
#include "Packages/UI/Controls/Toggle.h"
#include "Packages/UI/RichText/TweenDriver.h"
#include "Packages/UI/RichText/TweenRecords.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/RichText/TextComponent.h"
#include "ScriptAPI/CoreModule/Sprite.h"

namespace RichText
{
struct Weft_DropdownOption : System::Object
{
    System::String* caption;
    SedgeEngine::Sprite* sprite;

    Weft_DropdownOption() {}
    // An option may carry text, a sprite or both; the one-argument constructors assign one field
    // and leave the other untouched.
    explicit Weft_DropdownOption(System::String* text) : caption(text) {}
    explicit Weft_DropdownOption(SedgeEngine::Sprite* image) : sprite(image) {}
    Weft_DropdownOption(System::String* text, SedgeEngine::Sprite* image) : caption(text), sprite(image) {}
};

struct Weft_DropdownOptionList : System::Object
{
    System::Collections::Generic::List<Weft_DropdownOption*>* entries;
    // The list exists as soon as the object does, so get_options can hand out entries without
    // creating it first.
    Weft_DropdownOptionList() { entries = sr::New<System::Collections::Generic::List<Weft_DropdownOption*>>(); }
};

struct Weft_DropdownEvent : SedgeEngine::Events::SedgeEvent<int32_t>
{
};

// One row of the open list. It takes pointer-enter and cancel events itself, beside the toggle it
// refers to.
struct Weft_DropdownItem : SedgeEngine::EventSystems::UIComponentBase,
                           SedgeEngine::EventSystems::IPointerEnterReceiver,
                           SedgeEngine::EventSystems::ICancelReceiver
{
    Weft_Text* label;
    SedgeEngine::UI::Image* icon;
    SedgeEngine::RectTransform* itemRect;
    SedgeEngine::UI::Toggle* toggle;

    void ReceivePointerEnter(SedgeEngine::EventSystems::PointerEventRecord* record) override;
    void ReceiveCancel(SedgeEngine::EventSystems::EventRecordBase* record) override;
};

struct Weft_Dropdown : SedgeEngine::UI::Selectable,
                       SedgeEngine::EventSystems::IClickReceiver,
                       SedgeEngine::EventSystems::ISubmitReceiver,
                       SedgeEngine::EventSystems::ICancelReceiver
{
    using GameObject = SedgeEngine::GameObject;
    SedgeEngine::RectTransform* listTemplate;
    Weft_Text* captionLabel;
    SedgeEngine::UI::Image* captionIcon;
    Weft_Text* itemLabel;
    SedgeEngine::UI::Image* itemIcon;
    int32_t selectedIndex;
    Weft_DropdownOptionList* optionList;
    Weft_DropdownEvent* selectionChanged;
    GameObject* openList;
    GameObject* clickCatcher;
    System::Collections::Generic::List<Weft_DropdownItem*>* shownItems;
    Weft_TweenDriver<FloatTween>* fadeRunner;
    bool templateReady;

    // Static, so one option object is shared by the dropdowns of the whole process; changing its
    // fields would show up in all of them.
    static inline Weft_DropdownOption* emptyOption;
    static constexpr float kFadeSeconds = 0.15f;

    Weft_Dropdown();
    // Returns the live list, not a copy. Edits made through it reach the options directly and pass
    // through no code of the dropdown, and optionList must not be null.
    System::Collections::Generic::List<Weft_DropdownOption*>* get_options() { return optionList->entries; }
    int32_t get_value() { return selectedIndex; }
    void set_value(int32_t value) { setSelectedIndex(value, true); }
    void setValueWithoutNotify(int32_t value) { setSelectedIndex(value, false); }
    bool get_isOpen();
    void appendOptions(sr::Array<System::String*>* captions);
    void removeAllOptions();
    void setSelectedIndex(int32_t value, bool notify);
    void refreshCaption();
    void show();
    void hide();

    void Awake() override;
    void Start() override;
    void OnDisable() override;
    // These handlers test nothing themselves, so any condition for opening or closing belongs in
    // show and hide.
    void ReceiveClick(SedgeEngine::EventSystems::PointerEventRecord*) override { show(); }
    void ReceiveSubmit(SedgeEngine::EventSystems::EventRecordBase*) override { show(); }
    void ReceiveCancel(SedgeEngine::EventSystems::EventRecordBase*) override { hide(); }

    // Replaceable by a subclass.
    virtual GameObject* createClickCatcher(SedgeEngine::Canvas* rootCanvas);
    virtual void destroyClickCatcher(GameObject* catcher);
    virtual GameObject* createListObject(GameObject* templateObject);
    virtual void destroyListObject(GameObject* list);
    virtual Weft_DropdownItem* createItemObject(Weft_DropdownItem* itemTemplate);
    // Does nothing by default; a subclass whose createItemObject hands out rows it must release
    // can do so here.
    virtual void destroyItemObject(Weft_DropdownItem*) {}

    void prepareTemplate();
    Weft_DropdownItem* addListItem(Weft_DropdownOption* option, Weft_DropdownItem* itemTemplate);
    void itemToggled(SedgeEngine::UI::Toggle* toggle);
    void destroyListNow();
    void fadeList(float duration, float from, float to);
    // Takes the target alpha but no starting one, unlike the overload above.
    void fadeList(float duration, float to);
    void setListAlpha(float alpha);
};

void RegisterDropdown(sr::Image* image);
}  // namespace RichText
