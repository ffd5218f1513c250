/*
 * Opens a list of options by cloning a template, and turns a click on an item into a selected
 * index. show() checks the template until that succeeds once, clones it into openList, clones one
 * item per option into shownItems, lays these out and puts a click catcher behind the list. A
 * choice goes through itemToggled to set_value and then hide(), while a click beside the list goes
 * straight to hide(). Hiding fades the list and destroys it later, so openList stays set during
 * the fade and blocks another show().
 */
#include "Packages/UI/RichText/Dropdown.h"

#include <algorithm>
#include <cmath>

#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/Core/GraphicRaycaster.h"
#include "Packages/UI/EventSystem/EventSystem.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Mathf.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Time.h"

namespace RichText
{
namespace
{
using SedgeEngine::GameObject;
using SedgeEngine::RectTransform;
using SedgeEngine::Vector2;
using SedgeEngine::Vector3;
namespace SUI = SedgeEngine::UI;

// Asks the engine whether the object still exists instead of testing the pointer alone, because a
// pointer can outlast the object it refers to. Null counts as not live.
bool Live(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }

// The result may be missing, so callers test it with Live unless the component is known to be
// there, as the canvas and canvas group are after prepareTemplate.
template<class T>
T* On(GameObject* go)
{
    return static_cast<T*>(go->GetComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}

template<class T>
T* OnOrAdded(GameObject* go)
{
    T* found = On<T>(go);
    return Live(found) ? found : static_cast<T*>(go->AddComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}

// The walk starts at the child itself, so an object counts as being under itself: a label on the
// toggle's own object passes the template check.
bool IsUnder(SedgeEngine::Transform* child, SedgeEngine::Transform* ancestor)
{
    for (SedgeEngine::Transform* t = child; Live(t); t = t->GetParent())
        if (t == ancestor)
            return true;
    return false;
}

// Counts unscaled time, the clock the fade uses too, so both finish even when game time stands
// still. With a delay of 0.5 and frames of 0.25 it yields twice and then destroys the list; a
// delay of zero destroys it without yielding.
SR_ITERATOR_METHOD sr::Iterator DestroyListLater(Weft_Dropdown* self, float delay)
{
    float waited = 0.0f;
    while (waited < delay)
    {
        co_yield nullptr;
        waited += SedgeEngine::Time::get_unscaledDeltaTime();
    }
    self->destroyListNow();
}
}  // namespace

// --- items ---------------------------------------------------------------------------------

void Weft_DropdownItem::ReceivePointerEnter(SedgeEngine::EventSystems::PointerEventRecord*)
{
    // Selection follows the pointer, so moving on by keyboard or controller starts from the item
    // last pointed at.
    if (auto* system = SedgeEngine::EventSystems::EventSystem::get_ActiveInstance(); Live(system))
        system->SetSelection(get_gameObject());
}

void Weft_DropdownItem::ReceiveCancel(SedgeEngine::EventSystems::EventRecordBase*)
{
    // The dropdown is found among the item's ancestors. That works because show() puts the list
    // under the template's own parent, so the template has to lie inside the dropdown.
    if (auto* dropdown = static_cast<Weft_Dropdown*>(GetComponentInParent(sr::TypeObjectOf(sr::ClassOf<Weft_Dropdown>()))); Live(dropdown))
        dropdown->hide();
}

// --- the dropdown ----------------------------------------------------------------------------

Weft_Dropdown::Weft_Dropdown()
{
    optionList = sr::New<Weft_DropdownOptionList>();
    selectionChanged = sr::New<Weft_DropdownEvent>();
    shownItems = sr::New<System::Collections::Generic::List<Weft_DropdownItem*>>();
    // One empty option is shared by all dropdowns and made by the first constructor that runs.
    // refreshCaption uses it when there are no options, so changing it would change each empty
    // dropdown.
    if (emptyOption == nullptr)
        emptyOption = sr::New<Weft_DropdownOption>();
}

// Remains true while a hidden list is still fading out, until destroyListNow clears the pointer.
bool Weft_Dropdown::get_isOpen() { return Live(openList); }

// A null array adds nothing but still refreshes the caption. A list that is already open does not
// change, because its items are made in show().
void Weft_Dropdown::appendOptions(sr::Array<System::String*>* captions)
{
    for (int32_t i = 0; captions != nullptr && i < captions->get_Length(); ++i)
        optionList->entries->Add(sr::New<Weft_DropdownOption>((*captions)[i]));
    refreshCaption();
}

// The index goes back to 0 without an event; setSelectedIndex would do nothing once the options
// are gone.
void Weft_Dropdown::removeAllOptions()
{
    optionList->entries->Clear();
    selectedIndex = 0;
    refreshCaption();
}

void Weft_Dropdown::setSelectedIndex(int32_t value, bool notify)
{
    const int32_t count = optionList->entries->get_Count();
    if (value == selectedIndex || count == 0)
        return;
    // Out-of-range values are clamped and not refused: with three options, 9 is stored as 2 and -1
    // as 0. The caption is refreshed before the event, so listeners find index and caption in
    // step.
    selectedIndex = std::clamp(value, 0, count - 1);
    refreshCaption();
    if (!notify)
        return;
    SedgeEngine::UISystemProfilerApi::AddMarker(sr::Str("Dropdown.value"), this);
    selectionChanged->Invoke(selectedIndex);
}

void Weft_Dropdown::refreshCaption()
{
    Weft_DropdownOption* option = emptyOption;
    const int32_t count = optionList->entries->get_Count();
    // The index is clamped for this lookup only and not written back, so a stored index beyond the
    // end shows the last option instead of failing.
    if (count > 0)
        option = optionList->entries->get_Item(std::clamp(selectedIndex, 0, count - 1));
    if (Live(captionLabel))
        captionLabel->set_text(option != nullptr && option->caption != nullptr ? option->caption : sr::EmptyString());
    if (Live(captionIcon))
    {
        captionIcon->set_sprite(option != nullptr ? option->sprite : nullptr);
        // An image without a sprite would draw as a plain box, so it is switched off instead.
        captionIcon->set_enabled(Live(captionIcon->get_sprite()));
    }
}

void Weft_Dropdown::Awake()
{
    // The runner must exist before the first fade, because fadeList uses it without a test.
    fadeRunner = sr::New<Weft_TweenDriver<FloatTween>>();
    fadeRunner->bind(this);
    if (Live(captionIcon))
        captionIcon->set_enabled(Live(captionIcon->get_sprite()));
    if (Live(listTemplate))
        listTemplate->get_gameObject()->SetActive(false);
}

void Weft_Dropdown::Start()
{
    Selectable::Start();
    refreshCaption();
}

void Weft_Dropdown::OnDisable()
{
    // Destroys the list at once, without a fade, since a component that is being disabled cannot
    // count on finishing one.
    destroyListNow();
    if (Live(clickCatcher))
        destroyClickCatcher(clickCatcher);
    clickCatcher = nullptr;
    Selectable::OnDisable();
}

// On success templateReady stays true and show() does not come back here, which keeps a second
// Weft_DropdownItem from being added to the same template. After a failure the next show() tries
// again.
void Weft_Dropdown::prepareTemplate()
{
    templateReady = false;
    if (!Live(listTemplate))
    {
        SedgeEngine::Debug::LogError(sr::Str("The dropdown has no list template."), this);
        return;
    }
    GameObject* templateObject = listTemplate->get_gameObject();
    // The template has to be active for the search below, which is told to pass over inactive
    // objects.
    templateObject->SetActive(true);
    auto* itemToggle = static_cast<SUI::Toggle*>(listTemplate->GetComponentInChildren(sr::TypeObjectOf(sr::ClassOf<SUI::Toggle>()), false));
    templateReady = true;
    auto fail = [&](const char* why) {
        SedgeEngine::Debug::LogError(sr::Str(why), listTemplate);
        templateReady = false;
    };
    // Only the first failed check is reported. The toggle test must come first because the later
    // ones use the toggle; a label or icon that is not set is accepted.
    if (!Live(itemToggle) || itemToggle->get_transform() == static_cast<SedgeEngine::Transform*>(listTemplate))
        fail("The dropdown's list template has no item with a toggle below it.");
    else if (sr::As<RectTransform>(itemToggle->get_transform()->GetParent()) == nullptr)
        fail("The parent of the dropdown template's item is not a rect transform.");
    else if (Live(itemLabel) && !IsUnder(itemLabel->get_transform(), itemToggle->get_transform()))
        fail("The dropdown's item label is not inside its item.");
    else if (Live(itemIcon) && !IsUnder(itemIcon->get_transform(), itemToggle->get_transform()))
        fail("The dropdown's item image is not inside its item.");
    if (!templateReady)
    {
        templateObject->SetActive(false);
        return;
    }
    // The item component goes onto the template so that every clone carries it. addListItem
    // expects a clone's label, icon and toggle to belong to that clone, which is why the checks
    // above keep them inside the item.
    auto* item = static_cast<Weft_DropdownItem*>(itemToggle->get_gameObject()->AddComponent(sr::TypeObjectOf(sr::ClassOf<Weft_DropdownItem>())));
    item->label = itemLabel;
    item->icon = itemIcon;
    item->toggle = itemToggle;
    item->itemRect = sr::As<RectTransform>(itemToggle->get_transform());
    if (item->itemRect == nullptr)
        sr::Raise<System::InvalidCastException>();
    auto* canvas = OnOrAdded<SedgeEngine::Canvas>(templateObject);
    // A sorting order of its own lifts the list above the canvas around it, and createClickCatcher
    // takes its order from this one.
    canvas->set_overrideSorting(true);
    canvas->set_sortingOrder(30000);
    OnOrAdded<SUI::GraphicRaycaster>(templateObject);
    // fadeList reads the alpha of this group without a test, so the list must have one.
    OnOrAdded<SedgeEngine::CanvasGroup>(templateObject);
    templateObject->SetActive(false);
    templateReady = true;
}

void Weft_Dropdown::show()
{
    // Nothing happens while a list exists, even one that is fading out, so there is never a second
    // list to keep track of.
    if (!IsOperational() || !IsUsable() || Live(openList))
        return;
    SedgeEngine::Canvas* rootCanvas = nullptr;
    SedgeEngine::Canvas* last = nullptr;
    // Climbs to the top, skipping disabled canvases. The nearest one that calls itself a root
    // wins; otherwise the outermost active canvas found is used, and without any the list does not
    // open.
    for (SedgeEngine::Transform* t = get_transform(); Live(t); t = t->GetParent())
    {
        auto* c = On<SedgeEngine::Canvas>(t->get_gameObject());
        if (!Live(c) || !c->get_isActiveAndEnabled())
            continue;
        last = c;
        if (rootCanvas == nullptr && c->get_isRootCanvas())
            rootCanvas = c;
    }
    if (rootCanvas == nullptr)
        rootCanvas = last;
    if (rootCanvas == nullptr)
        return;
    if (!templateReady)
        prepareTemplate();
    if (!templateReady)
        return;
    GameObject* templateObject = listTemplate->get_gameObject();
    templateObject->SetActive(true);
    // Set on the template before it is cloned, so the new list starts in the root canvas's sorting
    // layer.
    On<SedgeEngine::Canvas>(templateObject)->set_sortingLayerID(rootCanvas->get_sortingLayerID());
    openList = createListObject(templateObject);
    openList->set_name(sr::Str("Dropdown List"));
    openList->SetActive(true);
    auto* listRect = sr::As<RectTransform>(openList->get_transform());
    listRect->SetParent(listTemplate->GetParent(), false);

    auto* itemTemplate = static_cast<Weft_DropdownItem*>(openList->GetComponentInChildren(sr::TypeObjectOf(sr::ClassOf<Weft_DropdownItem>()), true));
    auto* content = sr::As<RectTransform>(itemTemplate->itemRect->GetParent());
    itemTemplate->get_gameObject()->SetActive(true);
    const SedgeEngine::Rect contentRect = content->get_rect();
    const SedgeEngine::Rect itemRect = itemTemplate->itemRect->get_rect();
    const Vector3 local = itemTemplate->itemRect->get_localPosition();
    // Measures the margins between item and content, before the content is resized. For the
    // template of createDropdownObject the vertical values are 4 for the lower edge and -4 for the
    // upper one.
    const Vector2 offsetMin{itemRect.m_XMin - contentRect.m_XMin + local.x, itemRect.m_YMin - contentRect.m_YMin + local.y};
    const Vector2 offsetMax{itemRect.m_XMin + itemRect.m_Width - (contentRect.m_XMin + contentRect.m_Width) + local.x,
        itemRect.m_YMin + itemRect.m_Height - (contentRect.m_YMin + contentRect.m_Height) + local.y};
    const Vector2 itemSize{itemRect.m_Width, itemRect.m_Height};

    shownItems->Clear();
    SUI::Toggle* previous = nullptr;
    for (int32_t i = 0; i < optionList->entries->get_Count(); ++i)
    {
        Weft_DropdownItem* item = addListItem(optionList->entries->get_Item(i), itemTemplate);
        if (!Live(item))
            continue;
        SUI::Toggle* toggle = item->toggle;
        // The state is set before the listener is added. The other way round, marking the current
        // option would count as a choice and close the list while it is being built.
        toggle->set_switchedOn(i == selectedIndex);
        toggle->get_onValueChanged()->AddListener(
            SedgeEngine::Events::EventAction<bool>::FromLambda([this, toggle](bool) { itemToggled(toggle); }, this));
        if (toggle->get_switchedOn())
            toggle->Focus();
        if (previous != nullptr)
        {
            // Links neighbours both ways in option order. The navigation is read back, extended
            // and stored again, so the link upwards that an item received in the previous round
            // survives when its link downwards is added. The first and last items get no link past
            // the ends here.
            SUI::Navigation before = previous->get_nav();
            before.m_NavMode = SUI::NavigationMode::ExplicitTargets;
            before.m_SelectOnDown = before.m_SelectOnRight = toggle;
            previous->set_nav(before);
            SUI::Navigation own = toggle->get_nav();
            own.m_NavMode = SUI::NavigationMode::ExplicitTargets;
            own.m_SelectOnUp = own.m_SelectOnLeft = previous;
            toggle->set_nav(own);
        }
        previous = toggle;
    }
    const int32_t n = shownItems->get_Count();
    // The margins are added around all rows: three items of 20 with margins 4 and -4 give 4 + 60 +
    // 4 = 68.
    content->set_sizeDelta(Vector2{content->get_sizeDelta().x, offsetMin.y + itemSize.y * static_cast<float>(n) - offsetMax.y});
    // A list taller than its content shrinks to fit: 150 against 68 leaves 82 to take off. With
    // ten such items the content is 208, so the list keeps its 150 and scrolls.
    const float extra = listRect->get_rect().m_Height - content->get_rect().m_Height;
    if (extra > 0)
        listRect->set_sizeDelta(Vector2{listRect->get_sizeDelta().x, listRect->get_sizeDelta().y - extra});

    // A list that would leave the root canvas opens the other way on that axis.
    auto* corners = sr::Array<Vector3>::New(4);
    listRect->GetWorldCorners(corners);
    auto* rootRect = sr::As<RectTransform>(rootCanvas->get_transform());
    const SedgeEngine::Rect bounds = rootRect->get_rect();
    for (int32_t axis = 0; axis < 2; ++axis)
    {
        const float lo = axis == 0 ? bounds.m_XMin : bounds.m_YMin;
        const float hi = lo + (axis == 0 ? bounds.m_Width : bounds.m_Height);
        bool outside = false;
        for (int32_t k = 0; k < 4; ++k)
        {
            const Vector3 p = rootRect->InverseTransformPoint((*corners)[k]);
            const float v = axis == 0 ? p.x : p.y;
            // A corner that misses the edge only by rounding still counts as inside, so a list
            // that just fits is not turned over.
            if ((v < lo && !SedgeEngine::Mathf::Approximately(v, lo)) || (v > hi && !SedgeEngine::Mathf::Approximately(v, hi)))
                outside = true;
        }
        if (outside)
            SedgeEngine::RectTransformUtility::MirrorLayoutOnAxis(listRect, axis, false, false);
    }
    for (int32_t i = 0; i < n; ++i)
    {
        RectTransform* r = shownItems->get_Item(i)->itemRect;
        r->set_anchorMin(Vector2{r->get_anchorMin().x, 0});
        r->set_anchorMax(Vector2{r->get_anchorMax().x, 0});
        // Positions count up from the content's bottom, so the first option gets the highest one.
        // With three items of 20, a margin of 4 and a centred pivot, the pivots lie at 54, 34 and
        // 14.
        r->set_anchoredPosition(Vector2{r->get_anchoredPosition().x,
            offsetMin.y + itemSize.y * static_cast<float>(n - 1 - i) + itemSize.y * r->get_pivot().y});
        r->set_sizeDelta(Vector2{r->get_sizeDelta().x, itemSize.y});
    }
    fadeList(kFadeSeconds, 0, 1);
    templateObject->SetActive(false);
    // The list's own item template is hidden but stays in the content as its first child;
    // itemToggled counts on that.
    itemTemplate->get_gameObject()->SetActive(false);
    // Comes after the list is made, because the catcher's sorting is derived from the canvas of
    // openList.
    clickCatcher = createClickCatcher(rootCanvas);
}

Weft_DropdownItem* Weft_Dropdown::addListItem(Weft_DropdownOption* option, Weft_DropdownItem* itemTemplate)
{
    Weft_DropdownItem* item = createItemObject(itemTemplate);
    // Each clone is appended behind the earlier ones, so the order of the children matches the
    // order of the options, as itemToggled requires.
    item->itemRect->SetParent(itemTemplate->itemRect->GetParent(), false);
    item->get_gameObject()->SetActive(true);
    // The count is read before the item is added and so equals its option's index, giving names
    // such as "Item 0: Option A".
    std::string name = "Item " + std::to_string(shownItems->get_Count());
    if (option != nullptr && option->caption != nullptr)
        name += ": " + sr::ToUtf8(option->caption);
    item->get_gameObject()->set_name(sr::Str(name.c_str()));
    if (Live(item->toggle))
        item->toggle->set_switchedOn(false);
    if (Live(item->label))
        item->label->set_text(option != nullptr && option->caption != nullptr ? option->caption : sr::EmptyString());
    if (Live(item->icon))
    {
        item->icon->set_sprite(option != nullptr ? option->sprite : nullptr);
        item->icon->set_enabled(Live(item->icon->get_sprite()));
    }
    shownItems->Add(item);
    return item;
}

GameObject* Weft_Dropdown::createClickCatcher(SedgeEngine::Canvas* rootCanvas)
{
    // With its canvas renderer from the start: the invisible image takes raycasts only once drawn
    // (given a depth), and adding the image does not add the renderer it needs.
    auto* types = sr::Array<System::Type*>::New(2);
    (*types)[0] = sr::TypeObjectOf(sr::ClassOf<RectTransform>());
    (*types)[1] = sr::TypeObjectOf(sr::ClassOf<SedgeEngine::CanvasRenderer>());
    auto* catcher = sr::New<GameObject>(sr::Str("Dropdown Click Catcher"), types);
    auto* rect = sr::As<RectTransform>(catcher->get_transform());
    rect->SetParent(rootCanvas->get_transform(), false);
    rect->set_anchorMin(Vector2{0, 0});
    rect->set_anchorMax(Vector2{1, 1});
    rect->set_sizeDelta(Vector2{0, 0});
    auto* canvas = static_cast<SedgeEngine::Canvas*>(catcher->AddComponent(sr::TypeObjectOf(sr::ClassOf<SedgeEngine::Canvas>())));
    canvas->set_overrideSorting(true);
    auto* listCanvas = On<SedgeEngine::Canvas>(openList);
    canvas->set_sortingLayerID(listCanvas->get_sortingLayerID());
    // One below the list, 29999 for its 30000: the list receives clicks on itself first, and the
    // catcher takes those beside it.
    canvas->set_sortingOrder(listCanvas->get_sortingOrder() - 1);
    catcher->AddComponent(sr::TypeObjectOf(sr::ClassOf<SUI::GraphicRaycaster>()));
    auto* image = static_cast<SUI::Image*>(catcher->AddComponent(sr::TypeObjectOf(sr::ClassOf<SUI::Image>())));
    image->set_tint(SedgeEngine::Color{0, 0, 0, 0});
    auto* button = static_cast<SUI::Button*>(catcher->AddComponent(sr::TypeObjectOf(sr::ClassOf<SUI::Button>())));
    button->get_onClick()->AddListener(SedgeEngine::Events::EventAction<>::FromLambda([this] { hide(); }, this));
    return catcher;
}

void Weft_Dropdown::destroyClickCatcher(GameObject* catcher) { SedgeEngine::Object::Destroy(catcher); }

GameObject* Weft_Dropdown::createListObject(GameObject* templateObject)
{
    return sr::As<GameObject>(SedgeEngine::Object::Internal_CloneSingle(templateObject));
}

void Weft_Dropdown::destroyListObject(GameObject* list) { SedgeEngine::Object::Destroy(list); }

// Cloning the component copies its whole object with the children, and the result is the matching
// component on the copy.
Weft_DropdownItem* Weft_Dropdown::createItemObject(Weft_DropdownItem* itemTemplate)
{
    return sr::As<Weft_DropdownItem>(SedgeEngine::Object::Internal_CloneSingle(itemTemplate));
}

// May be called with no list open, in which case it only takes the focus back. The fade starts
// from the present alpha, so hiding a list that is still fading in does not make it jump.
void Weft_Dropdown::hide()
{
    if (Live(openList))
    {
        fadeList(kFadeSeconds, 0);
        // Coroutines are started only while the component is operational; OnDisable removes the
        // list by itself.
        if (IsOperational())
            StartCoroutine(static_cast<System::Collections::IEnumerator*>(DestroyListLater(this, kFadeSeconds)));
    }
    // The catcher goes at once and not after the fade, so the rest of the UI can be clicked again
    // immediately.
    if (Live(clickCatcher))
        destroyClickCatcher(clickCatcher);
    clickCatcher = nullptr;
    Focus();
}

void Weft_Dropdown::itemToggled(SUI::Toggle* toggle)
{
    // Clicking the option that is already chosen switches its toggle off. It is switched on again,
    // and the click still counts as a choice that closes the list.
    if (!toggle->get_switchedOn())
        toggle->set_switchedOn(true);
    SedgeEngine::Transform* t = toggle->get_transform();
    SedgeEngine::Transform* parent = t->GetParent();
    int32_t at = -1;
    for (int32_t i = 0; Live(parent) && i < parent->get_childCount(); ++i)
        if (parent->GetChild(i) == t)
            at = i;
    // Child 0 is the hidden item template, so child 1 stands for option 0. The template itself, or
    // a toggle that was not found, selects nothing.
    if (at <= 0)
        return;
    set_value(at - 1);
    hide();
}

// Can be called repeatedly or with no list open: items already gone are skipped, and both the item
// list and openList end up empty.
void Weft_Dropdown::destroyListNow()
{
    for (int32_t i = 0; i < shownItems->get_Count(); ++i)
        if (Live(shownItems->get_Item(i)))
            destroyItemObject(shownItems->get_Item(i));
    shownItems->Clear();
    if (Live(openList))
        destroyListObject(openList);
    openList = nullptr;
}

void Weft_Dropdown::fadeList(float duration, float from, float to)
{
    // Equal ends need no tween. Two NaN values compare as unequal, so they are tested separately.
    if (to == from || (std::isnan(to) && std::isnan(from)))
        return;
    FloatTween tween{};
    tween.set_seconds(duration);
    tween.set_fromValue(from);
    tween.set_toValue(to);
    tween.set_unscaledTime(true);
    tween.addChangeListener(SedgeEngine::Events::EventAction<float>::FromLambda([this](float alpha) { setListAlpha(alpha); }, this));
    fadeRunner->startTween(tween);
}

// Starts from the alpha the list has now and needs an open list to read it from, unlike the
// overload that is given its start.
void Weft_Dropdown::fadeList(float duration, float to)
{
    if (!Live(openList))
        return;
    fadeList(duration, On<SedgeEngine::CanvasGroup>(openList)->get_alpha(), to);
}

void Weft_Dropdown::setListAlpha(float alpha)
{
    // Called as the fade runs, and the list may have been destroyed since it began, so it is
    // looked up afresh each time.
    if (!Live(openList))
        return;
    if (auto* group = On<SedgeEngine::CanvasGroup>(openList); Live(group))
        group->set_alpha(alpha);
}

void RegisterDropdown(sr::Image* image)
{
    sr::DefineClass<Weft_DropdownOption, System::Object>(image, kNamespace, "Weft_DropdownOption")
        .Field("caption", &Weft_DropdownOption::caption)
        .Field("sprite", &Weft_DropdownOption::sprite);
    sr::DefineClass<Weft_DropdownOptionList, System::Object>(image, kNamespace, "Weft_DropdownOptionList")
        .Field("entries", &Weft_DropdownOptionList::entries);
    sr::DefineClass<Weft_DropdownEvent, SedgeEngine::Events::SedgeEvent<int32_t>>(image, kNamespace, "Weft_DropdownEvent");
    using I = Weft_DropdownItem;
    sr::DefineClass<I, SedgeEngine::EventSystems::UIComponentBase>(image, kNamespace, "Weft_DropdownItem")
        .Interface<SedgeEngine::EventSystems::IPointerEnterReceiver>()
        .Interface<SedgeEngine::EventSystems::ICancelReceiver>()
        .Field("label", &I::label)
        .Field("icon", &I::icon)
        .Field("itemRect", &I::itemRect)
        .Field("toggle", &I::toggle);
    using T = Weft_Dropdown;
    // The open list, catcher, shown items and fade runner are marked as not serialized: they
    // belong to one running dropdown, while the other instance fields hold its set-up.
    sr::DefineClass<T, SedgeEngine::UI::Selectable>(image, kNamespace, "Weft_Dropdown")
        .Interface<SedgeEngine::EventSystems::IClickReceiver>()
        .Interface<SedgeEngine::EventSystems::ISubmitReceiver>()
        .Interface<SedgeEngine::EventSystems::ICancelReceiver>()
        .Field("listTemplate", &T::listTemplate)
        .Field("captionLabel", &T::captionLabel)
        .Field("captionIcon", &T::captionIcon)
        .Field("itemLabel", &T::itemLabel)
        .Field("itemIcon", &T::itemIcon)
        .Field("selectedIndex", &T::selectedIndex)
        .Field("optionList", &T::optionList)
        .Field("selectionChanged", &T::selectionChanged)
        .Field("openList", &T::openList, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("clickCatcher", &T::clickCatcher, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("shownItems", &T::shownItems, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("fadeRunner", &T::fadeRunner, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .StaticField("emptyOption", &T::emptyOption, sr::kFieldPrivate);
}
}  // namespace RichText
