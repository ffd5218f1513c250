/*
 * Keeps a set of choices and one chosen index, and declares the steps by which the pop-up list is
 * built, faded and destroyed. Click and submit both lead to Open and cancel leads to Close, while
 * the two public ways to change the index meet in Assign and differ in the notify flag they pass.
 * The shield, the list and its entries come from virtual Make methods with matching Drop methods,
 * so a subclass can supply its own objects. The open list, the shield, the entries and the fade
 * driver are held as members between those calls.
 */
#pragma once
// A selectable that shows the chosen entry of a list of text and picture
// choices, and on click or submit opens a pop-up list built from a template:
// one toggle per choice, keyboard navigation between them, a fade, and a
// full-screen shield under the list that closes it.
#include "Packages/UI/Controls/Toggle.h"
#include "Packages/UI/Controls/Tweens.h"
#include "Packages/UI/Core/GraphicRaycaster.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"

namespace SedgeEngine::UI
{
// One choice. The constructors take a label, an icon or both, and keep the references they are
// given.
struct ChoiceData : System::Object
{
    System::String* m_Label;
    Sprite* m_Icon;

    ChoiceData() {}
    explicit ChoiceData(System::String* label) { m_Label = label; }
    explicit ChoiceData(Sprite* icon) { m_Icon = icon; }
    ChoiceData(System::String* label, Sprite* icon)
    {
        m_Label = label;
        m_Icon = icon;
    }
    System::String* get_label() { return m_Label; }
    void set_label(System::String* value) { m_Label = value; }
    Sprite* get_icon() { return m_Icon; }
    void set_icon(Sprite* value) { m_Icon = value; }
};

struct ChoiceList : System::Object
{
    List<ChoiceData*>* m_Items;

    // A new wrapper starts with an empty list and not with null, so items can be added to it at
    // once.
    ChoiceList() { m_Items = sr::New<List<ChoiceData*>>(); }
    List<ChoiceData*>* get_items() { return m_Items; }
    void set_items(List<ChoiceData*>* value) { m_Items = value; }
};

struct DropdownChangedEvent : Events::SedgeEvent<int32_t>
{
};

// Gathers the text, picture, rectangle and toggle of one row, so that code holding a DropdownEntry
// reaches them without searching the row's objects.
struct DropdownEntry : MonoBehaviour, EventSystems::IPointerEnterReceiver, EventSystems::ICancelReceiver
{
    Text* m_LabelText;
    Image* m_IconImage;
    RectTransform* m_EntryRect;
    Toggle* m_EntryToggle;

    Text* get_labelText() { return m_LabelText; }
    void set_labelText(Text* value) { m_LabelText = value; }
    Image* get_iconImage() { return m_IconImage; }
    void set_iconImage(Image* value) { m_IconImage = value; }
    RectTransform* get_entryRect() { return m_EntryRect; }
    void set_entryRect(RectTransform* value) { m_EntryRect = value; }
    Toggle* get_entryToggle() { return m_EntryToggle; }
    void set_entryToggle(Toggle* value) { m_EntryToggle = value; }

    void ReceivePointerEnter(EventSystems::PointerEventRecord* record) override;
    void ReceiveCancel(EventSystems::EventRecordBase* record) override;
};

struct Dropdown : Selectable, EventSystems::IClickReceiver, EventSystems::ISubmitReceiver, EventSystems::ICancelReceiver
{
    RectTransform* m_ListTemplate;
    Text* m_CaptionLabel;
    Image* m_CaptionPicture;
    Text* m_EntryLabel;
    Image* m_EntryPicture;
    int32_t m_Chosen;
    ChoiceList* m_Choices;
    DropdownChangedEvent* m_ValueChangedEvent;
    float m_ListFadeSeconds;

    GameObject* m_OpenList;
    GameObject* m_Shield;
    // Typed as the entry component and not as GameObject, so the toggle and rectangle of a row are
    // one getter away.
    List<DropdownEntry*>* m_Entries;
    TweenDriver<FloatTween>* m_FadeDriver;
    bool m_TemplateReady;

    static inline ChoiceData* s_EmptyChoice;

    Dropdown();
    RectTransform* get_listTemplate() { return m_ListTemplate; }
    void set_listTemplate(RectTransform* value);
    Text* get_captionLabel() { return m_CaptionLabel; }
    void set_captionLabel(Text* value);
    Image* get_captionPicture() { return m_CaptionPicture; }
    void set_captionPicture(Image* value);
    Text* get_entryLabel() { return m_EntryLabel; }
    void set_entryLabel(Text* value);
    Image* get_entryPicture() { return m_EntryPicture; }
    void set_entryPicture(Image* value);
    // Hands out the list itself and not a copy. A change made through it does not pass through
    // set_choices or AddChoices. m_Choices must not be null here.
    List<ChoiceData*>* get_choices() { return m_Choices->m_Items; }
    void set_choices(List<ChoiceData*>* value);
    DropdownChangedEvent* get_onValueChanged() { return m_ValueChangedEvent; }
    void set_onValueChanged(DropdownChangedEvent* value) { m_ValueChangedEvent = value; }
    float get_listFadeSeconds() { return m_ListFadeSeconds; }
    void set_listFadeSeconds(float value) { m_ListFadeSeconds = value; }
    int32_t get_chosen() { return m_Chosen; }
    void set_chosen(int32_t value) { Assign(value, true); }
    void SetWithoutNotify(int32_t value) { Assign(value, false); }

    void AddChoices(List<ChoiceData*>* choices);
    // The three overloads differ just in the element type of the list, so a bare nullptr argument
    // is ambiguous and needs a cast.
    void AddChoices(List<System::String*>* labels);
    void AddChoices(List<Sprite*>* icons);
    void ClearChoices();
    void Open();
    void Close();

    void ReceiveClick(EventSystems::PointerEventRecord*) override { Open(); }
    void ReceiveSubmit(EventSystems::EventRecordBase*) override { Open(); }
    void ReceiveCancel(EventSystems::EventRecordBase*) override { Close(); }

    virtual GameObject* MakeShield(Canvas* root);
    // Counterpart of MakeShield. A subclass that pools its shields has to override both, because
    // this one destroys the object it is given.
    virtual void DropShield(GameObject* shield) { Object::Destroy(shield); }
    virtual GameObject* MakeList(GameObject* listTemplate);
    virtual void DropList(GameObject* list) { Object::Destroy(list); }
    virtual DropdownEntry* MakeEntry(DropdownEntry* entryTemplate);
    // Does nothing by default. It gives a subclass that overrides MakeEntry a place to release
    // what it made.
    virtual void DropEntry(DropdownEntry*) {}

    void Awake() override;
    void Start() override;
    void OnDisable() override;

private:
    void Assign(int32_t value, bool notify);
    void RefreshCaption();
    void PrepareTemplate();
    DropdownEntry* AppendEntry(ChoiceData* choice, DropdownEntry* entryTemplate);
    void OnEntryChosen(Toggle* toggle);
    void FadeList(float duration, float to);
    void FadeList(float duration, float from, float to);
    void ApplyListAlpha(float alpha);
    void DestroyListNow();
    // Written as a static iterator, so the dropdown it works on is handed over as a parameter.
    static sr::Iterator DestroyListLater(Dropdown* self, float delay);
    void CopyRaycasters(GameObject* from, GameObject* to);
};

void RegisterDropdown(sr::Image* image);
}  // namespace SedgeEngine::UI
