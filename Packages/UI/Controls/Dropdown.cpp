/*
 * Runs a dropdown: a caption for the chosen entry and a list that opens on demand. Opening
 * prepares the template if needed, clones it, adds one entry per choice, sizes and places the
 * list, fades it in and puts a shield behind it. Choosing an entry goes through its toggle's
 * listener to Assign, which stores the index, refreshes the caption and raises the event, and then
 * to Close. The open list, its entries and the shield are shared state. The list stays set until
 * its fade-out ends, which blocks reopening; disabling the component destroys it at once.
 */
#include "Packages/UI/Controls/Dropdown.h"

#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Utility/FindOrAttach.h"
#include "Packages/UI/Utility/RecyclePool.h"
#include "ScriptAPI/CoreModule/Attributes.h"

namespace SedgeEngine::UI
{
namespace
{
// The list's canvas sorts at this order and the shield one below it, at 29999, so the shield
// covers what sorts lower but not the list.
constexpr int32_t kListSortingOrder = 30000;

// The object may have no T, so callers test the result with Live, except where PrepareTemplate has
// attached the component.
template<class T>
T* ComponentOf(GameObject* go)
{
    return sr::As<T>(go->GetComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}

// Uses the engine's own test, because a pointer to a destroyed object need not be null.
bool Live(SedgeEngine::Object* o)
{
    return SedgeEngine::Object::op_Implicit(o);
}

// A missing picture is accepted. Without an icon the picture is switched off, since an image
// without a sprite would draw a plain rectangle.
void ShowIcon(Image* picture, Sprite* icon)
{
    if (!Live(picture))
        return;
    picture->set_sprite(icon);
    picture->set_enabled(Live(icon));
}
}  // namespace

// --- entries ---------------------------------------------------------------------------

void DropdownEntry::ReceivePointerEnter(EventSystems::PointerEventRecord*)
{
    // Hovering selects the entry, so keyboard movement goes on from the entry under the pointer.
    EventSystems::EventSystem* system = EventSystems::EventSystem::get_ActiveInstance();
    if (Live(system))
        system->SetSelection(get_gameObject());
}

// Finds the dropdown by walking up from the entry. Open puts the list under the template's parent,
// so that parent has to be the dropdown's object or lie below it.
void DropdownEntry::ReceiveCancel(EventSystems::EventRecordBase*)
{
    auto* dropdown = sr::As<Dropdown>(get_gameObject()->GetComponentInParent(sr::TypeObjectOf(sr::ClassOf<Dropdown>())));
    if (Live(dropdown))
        dropdown->Close();
}

// --- dropdown --------------------------------------------------------------------------

Dropdown::Dropdown()
{
    m_Choices = sr::New<ChoiceList>();
    m_ValueChangedEvent = sr::New<DropdownChangedEvent>();
    // A default: the field is serialised, so a stored value can replace it.
    m_ListFadeSeconds = 0.15f;
    m_Entries = sr::New<List<DropdownEntry*>>();
    // The first dropdown creates the empty choice and later ones share it. RefreshCaption falls
    // back on it when there are no choices.
    if (s_EmptyChoice == nullptr)
        s_EmptyChoice = sr::New<ChoiceData>();
}

void Dropdown::set_listTemplate(RectTransform* value)
{
    m_ListTemplate = value;
    RefreshCaption();
}

void Dropdown::set_captionLabel(Text* value)
{
    m_CaptionLabel = value;
    RefreshCaption();
}

void Dropdown::set_captionPicture(Image* value)
{
    m_CaptionPicture = value;
    RefreshCaption();
}

// PrepareTemplate copies the entry label and picture into the template's entry component, so both
// have to be set before the list is first opened.
void Dropdown::set_entryLabel(Text* value)
{
    m_EntryLabel = value;
    RefreshCaption();
}

void Dropdown::set_entryPicture(Image* value)
{
    m_EntryPicture = value;
    RefreshCaption();
}

// Keeps the caller's list itself, not a copy, so later edits to it change the choices without a
// caption refresh. The chosen index is left alone.
void Dropdown::set_choices(List<ChoiceData*>* value)
{
    m_Choices->m_Items = value;
    RefreshCaption();
}

// Appends the given choice objects themselves, so they stay shared with the caller's list.
void Dropdown::AddChoices(List<ChoiceData*>* choices)
{
    get_choices()->AddRange(sr::Ref<List<ChoiceData*>>(choices));
    RefreshCaption();
}

// Wraps each label in a new choice and refreshes the caption once at the end, not per label. The
// icon overload works the same way.
void Dropdown::AddChoices(List<System::String*>* labels)
{
    for (int32_t i = 0; i < sr::Ref<List<System::String*>>(labels)->get_Count(); ++i)
        get_choices()->Add(sr::New<ChoiceData>(labels->get_Item(i)));
    RefreshCaption();
}

void Dropdown::AddChoices(List<Sprite*>* icons)
{
    for (int32_t i = 0; i < sr::Ref<List<Sprite*>>(icons)->get_Count(); ++i)
        get_choices()->Add(sr::New<ChoiceData>(icons->get_Item(i)));
    RefreshCaption();
}

// The chosen index goes back to 0 without the change event, so listeners are not told.
void Dropdown::ClearChoices()
{
    get_choices()->Clear();
    m_Chosen = 0;
    RefreshCaption();
}

// Limits the index to the list: with three choices, 7 becomes 2 and -1 becomes 0. An empty list
// ends the call early, which also keeps the upper limit, count - 1, from falling below the lower
// one. Assigning the current index raises no event.
void Dropdown::Assign(int32_t value, bool notify)
{
    const int32_t count = get_choices()->get_Count();
    if (value == m_Chosen || count == 0)
        return;
    m_Chosen = std::clamp(value, 0, count - 1);
    // Refreshed before the event, so a listener finds the caption already up to date.
    RefreshCaption();
    if (notify)
    {
        PostValueMarker("Dropdown.value", this);
        m_ValueChangedEvent->Invoke(m_Chosen);
    }
}

void Dropdown::RefreshCaption()
{
    List<ChoiceData*>* choices = get_choices();
    // The limit applies to this lookup alone: with m_Chosen at 4 and two choices, choice 1 is
    // shown and m_Chosen stays 4. An empty list skips the lookup.
    ChoiceData* data = choices->get_Count() == 0 ? s_EmptyChoice
                                                 : choices->get_Item(std::clamp(m_Chosen, 0, choices->get_Count() - 1));
    if (Live(m_CaptionLabel))
        m_CaptionLabel->set_content(data->m_Label != nullptr ? data->m_Label : sr::Str(""));
    ShowIcon(m_CaptionPicture, data->m_Icon);
}

// --- the template ----------------------------------------------------------------------

namespace
{
void LogTemplateError(const char* what, SedgeEngine::Object* context)
{
    Debug::LogError(sr::Str(what), context);
}

bool IsAtOrBelow(Component* part, Transform* root)
{
    Transform* t = part->get_transform();
    return t == root || t->IsChildOf(root);
}
}  // namespace

// Gives the target the kinds of raycaster that the parent canvas has, so the list and the shield
// take pointer input as the UI around them does. Kinds already present are not added twice, and
// without a parent canvas the target gets a GraphicRaycaster.
void Dropdown::CopyRaycasters(GameObject* parentCanvas, GameObject* to)
{
    System::Type* raycasterType = sr::TypeObjectOf(sr::ClassOf<EventSystems::RaycasterBase>());
    if (parentCanvas != nullptr)
    {
        // Borrowed from a pool, so it has to be given back before this branch returns.
        List<Component*>* raycasters = ListRecycler<Component*>::Take();
        parentCanvas->get_transform()->GetComponents(raycasterType, raycasters);
        for (int32_t i = 0; i < raycasters->get_Count(); ++i)
        {
            // The concrete type is needed so that a subclass of RaycasterBase is added as itself.
            System::Type* concrete = raycasters->get_Item(i)->GetType();
            if (!Live(to->GetComponent(concrete)))
                to->AddComponent(concrete);
        }
        ListRecycler<Component*>::GiveBack(raycasters);
        return;
    }
    FindOrAttach<GraphicRaycaster>(to);
}

// Checks the template and fits it out for cloning. A live template ends up inactive whether it
// passes or fails, and m_TemplateReady tells Open the outcome. While the flag is false, the next
// Open tries again.
void Dropdown::PrepareTemplate()
{
    m_TemplateReady = false;
    if (!Live(m_ListTemplate))
    {
        LogTemplateError("This dropdown has no list template to open.", this);
        return;
    }
    GameObject* templateObject = m_ListTemplate->get_gameObject();
    // Has to be active first: the toggle search below passes false for inactive objects and would
    // find nothing in a hidden template.
    templateObject->SetActive(true);
    auto* toggle = sr::As<Toggle>(m_ListTemplate->GetComponentInChildren(sr::TypeObjectOf(sr::ClassOf<Toggle>()), false));
    m_TemplateReady = true;
    // The first failing check decides, and the order matters: the toggle must be live before its
    // parent is looked at. The toggle may not sit on the template itself, because entries are
    // cloned beside it and its parent is the content that Open resizes. A missing entry label or
    // picture passes.
    const char* problem = nullptr;
    if (!Live(toggle) || toggle->get_transform() == m_ListTemplate)
        problem = "A dropdown list template needs a toggle below its own object for the entries.";
    else if (!Live(sr::As<RectTransform>(toggle->get_transform()->GetParent())))
        problem = "The entry toggle of a dropdown list template needs a rect transform parent.";
    else if (Live(m_EntryLabel) && !IsAtOrBelow(m_EntryLabel, toggle->get_transform()))
        problem = "The entry label of a dropdown must sit on the entry toggle or below it.";
    else if (Live(m_EntryPicture) && !IsAtOrBelow(m_EntryPicture, toggle->get_transform()))
        problem = "The entry picture of a dropdown must sit on the entry toggle or below it.";
    if (problem != nullptr)
    {
        m_TemplateReady = false;
        LogTemplateError(problem, m_ListTemplate);
        templateObject->SetActive(false);
        return;
    }
    // AppendEntry reaches the parts of a cloned entry through these four references, so they are
    // filled in on the template before any cloning.
    auto* entry = static_cast<DropdownEntry*>(toggle->get_gameObject()->AddComponent(sr::TypeObjectOf(sr::ClassOf<DropdownEntry>())));
    entry->m_LabelText = m_EntryLabel;
    entry->m_IconImage = m_EntryPicture;
    entry->m_EntryToggle = toggle;
    entry->m_EntryRect = sr::As<RectTransform>(toggle->get_transform());

    // The nearest canvas above. The search starts at the parent, because the template gets a
    // canvas of its own below.
    GameObject* parentCanvas = nullptr;
    for (Transform* t = m_ListTemplate->GetParent(); Live(t); t = t->GetParent())
        if (Live(ComponentOf<Canvas>(t->get_gameObject())))
        {
            parentCanvas = t->get_gameObject();
            break;
        }
    Canvas* listCanvas = FindOrAttach<Canvas>(templateObject);
    // Without the override, a canvas nested in another one would not sort by its own order.
    listCanvas->set_overrideSorting(true);
    listCanvas->set_sortingOrder(kListSortingOrder);
    CopyRaycasters(parentCanvas, templateObject);
    // FadeList and ApplyListAlpha work on the alpha of this group, which the cloned list takes
    // over from the template.
    FindOrAttach<CanvasGroup>(templateObject);
    templateObject->SetActive(false);
    m_TemplateReady = true;
}

// --- open and close --------------------------------------------------------------------

void Dropdown::Open()
{
    // m_OpenList stays live during the fade-out, so a call in that time does nothing;
    // DestroyListNow has to clear it first.
    if (!IsOperational() || !IsUsable() || Live(m_OpenList))
        return;
    // The root canvas: the outermost canvas above, unless a nearer one is a root.
    List<Component*>* canvases = ListRecycler<Component*>::Take();
    // Walks upwards from this object, so the canvases are ordered from nearest to outermost and
    // the last one is the fallback.
    for (Transform* t = get_transform(); Live(t); t = t->GetParent())
        if (Canvas* c = ComponentOf<Canvas>(t->get_gameObject()); Live(c))
            canvases->Add(c);
    Canvas* root = nullptr;
    if (canvases->get_Count() != 0)
    {
        root = static_cast<Canvas*>(canvases->get_Item(canvases->get_Count() - 1));
        for (int32_t i = 0; i < canvases->get_Count(); ++i)
            if (static_cast<Canvas*>(canvases->get_Item(i))->get_isRootCanvas())
            {
                root = static_cast<Canvas*>(canvases->get_Item(i));
                break;
            }
    }
    // Given back here, ahead of the returns below. The pointer in root stays good, as the list did
    // not own the canvas.
    ListRecycler<Component*>::GiveBack(canvases);
    if (root == nullptr)
        return;
    // Preparation is kept once it succeeds. The second test catches a failure, whose reason has
    // been logged by then.
    if (!m_TemplateReady)
        PrepareTemplate();
    if (!m_TemplateReady)
        return;

    GameObject* templateObject = m_ListTemplate->get_gameObject();
    templateObject->SetActive(true);
    Canvas* templateCanvas = ComponentOf<Canvas>(templateObject);
    // Set before cloning, so that the list and, through the list's canvas, the shield get the root
    // canvas's sorting layer.
    templateCanvas->set_sortingLayerID(root->get_sortingLayerID());

    m_OpenList = MakeList(templateObject);
    m_OpenList->set_name(sr::Str("Dropdown List"));
    m_OpenList->SetActive(true);
    auto* listRect = sr::As<RectTransform>(m_OpenList->get_transform());
    // Parented before anything is measured, since stretched rects take their size from the parent.
    listRect->SetParent(m_ListTemplate->GetParent(), false);

    // The entry pattern comes from the cloned list and not from the template, so the new entries
    // land in the clone's content and the template stays unchanged.
    auto* entryTemplate =
        sr::As<DropdownEntry>(m_OpenList->GetComponentInChildren(sr::TypeObjectOf(sr::ClassOf<DropdownEntry>()), true));
    auto* content = sr::As<RectTransform>(entryTemplate->m_EntryRect->GetParent());
    entryTemplate->get_gameObject()->SetActive(true);

    const Rect contentRect = content->get_rect();
    const Rect entryRect = entryTemplate->m_EntryRect->get_rect();
    const Vector3 p3 = entryTemplate->m_EntryRect->get_localPosition();
    const Vector2 p {p3.x, p3.y};
    // The margins between entry and content; p moves the entry's corners into the content's space.
    // For a 20 high entry centred in content 28 high with its pivot at the top, min.y is -10 + 28
    // - 14 = 4 and max.y is 10 - 0 - 14 = -4.
    const Vector2 offsetMin = entryRect.get_min() - contentRect.get_min() + p;
    const Vector2 offsetMax = entryRect.get_max() - contentRect.get_max() + p;
    const Vector2 entrySize = entryRect.get_size();

    m_Entries->Clear();
    Toggle* prev = nullptr;
    List<ChoiceData*>* choices = get_choices();
    for (int32_t i = 0; i < choices->get_Count(); ++i)
    {
        DropdownEntry* entry = AppendEntry(choices->get_Item(i), entryTemplate);
        if (!Live(entry))
            continue;
        Toggle* toggle = entry->m_EntryToggle;
        // Set before the listener is added, so that marking the chosen entry is not taken for a
        // choice, which would close the list.
        toggle->set_switchedOn(i == m_Chosen);
        toggle->get_onValueChanged()->AddListener(Events::EventAction<bool>::FromLambda(
            [this, toggle](bool) { OnEntryChosen(toggle); }, this));
        if (toggle->get_switchedOn())
            toggle->Focus();
        // Links neighbours both ways. The settings are read back before they are changed, so a
        // middle entry keeps the up and left targets from its own turn when the next turn adds
        // down and right.
        if (prev != nullptr)
        {
            Navigation previous = prev->get_nav();
            previous.m_NavMode = NavigationMode::ExplicitTargets;
            previous.m_SelectOnDown = toggle;
            previous.m_SelectOnRight = toggle;
            prev->set_nav(previous);
            Navigation own = toggle->get_nav();
            own.m_NavMode = NavigationMode::ExplicitTargets;
            own.m_SelectOnUp = prev;
            own.m_SelectOnLeft = prev;
            toggle->set_nav(own);
        }
        prev = toggle;
    }

    Vector2 contentSize = content->get_sizeDelta();
    // Room for the entries plus both margins. The upper margin is negative in offsetMax.y, so
    // subtracting adds it: 20 * 3 + 4 + 4 = 68.
    contentSize.y = entrySize.y * float(m_Entries->get_Count()) + offsetMin.y - offsetMax.y;
    content->set_sizeDelta(contentSize);
    // Shrinks a list that is taller than its content but does not stretch one: at 150 with 68 of
    // content it loses 82. Longer content keeps the height and scrolls.
    const float extra = listRect->get_rect().get_height() - content->get_rect().get_height();
    if (extra > 0)
    {
        Vector2 size = listRect->get_sizeDelta();
        size.y -= extra;
        listRect->set_sizeDelta(size);
    }

    // Keep the list on the root canvas: mirror it on an axis it leaves.
    auto* corners = sr::Array<Vector3>::New(4);
    listRect->GetWorldCorners(corners);
    auto* rootRect = sr::As<RectTransform>(root->get_transform());
    const Rect bounds = rootRect->get_rect();
    for (int32_t axis = 0; axis < 2; ++axis)
    {
        for (int32_t c = 0; c < 4; ++c)
        {
            // Compared in the root canvas's own space, where its bounds are given. The corners are
            // taken once, before any mirroring; mirroring on x leaves their y values usable for
            // the second axis.
            const Vector3 local = rootRect->InverseTransformPoint((*corners)[c]);
            const float v = axis == 0 ? local.x : local.y;
            const float lo = axis == 0 ? bounds.get_xMin() : bounds.get_yMin();
            const float hi = axis == 0 ? bounds.get_xMax() : bounds.get_yMax();
            // Touching the edge is allowed, and Approximately keeps a rounding error from
            // mirroring a list that fits. The break is needed: a second corner outside would
            // mirror the list back.
            if ((v < lo && !Mathf::Approximately(v, lo)) || (v > hi && !Mathf::Approximately(v, hi)))
            {
                RectTransformUtility::MirrorLayoutOnAxis(listRect, axis, false, false);
                break;
            }
        }
    }

    const int32_t n = m_Entries->get_Count();
    for (int32_t i = 0; i < n; ++i)
    {
        RectTransform* rect = m_Entries->get_Item(i)->m_EntryRect;
        Vector2 min = rect->get_anchorMin();
        Vector2 max = rect->get_anchorMax();
        // Anchored to the content's bottom edge, so positions count upwards from there.
        min.y = max.y = 0;
        rect->set_anchorMin(min);
        rect->set_anchorMax(max);
        Vector2 position = rect->get_anchoredPosition();
        // The first choice goes on top, and the last term is there because the position is that of
        // the pivot. Three 20 high entries with a margin of 4 and pivot 0.5 get 4 + 40 + 10 = 54,
        // then 34 and 14.
        position.y = offsetMin.y + entrySize.y * float(n - 1 - i) + entrySize.y * rect->get_pivot().y;
        rect->set_anchoredPosition(position);
        Vector2 size = rect->get_sizeDelta();
        size.y = entrySize.y;
        rect->set_sizeDelta(size);
    }

    FadeList(m_ListFadeSeconds, 0.0f, 1.0f);
    // Both patterns are hidden once the clones exist. The entry pattern must stay in the content,
    // because OnEntryChosen counts it.
    templateObject->SetActive(false);
    entryTemplate->get_gameObject()->SetActive(false);
    // Made last, because MakeShield reads the sorting layer and order from the open list's canvas.
    m_Shield = MakeShield(root);
}

// Adds a clone of the entry pattern to the content and to m_Entries. Returns null if the clone is
// not live, and Open then skips that choice.
DropdownEntry* Dropdown::AppendEntry(ChoiceData* choice, DropdownEntry* entryTemplate)
{
    DropdownEntry* entry = MakeEntry(entryTemplate);
    if (!Live(entry))
        return nullptr;
    entry->m_EntryRect->SetParent(entryTemplate->m_EntryRect->GetParent(), false);
    entry->get_gameObject()->SetActive(true);
    // The count before adding is the new entry's position, which gives names such as Item 0:
    // Option A and Item 1: Option B.
    std::string name = "Item " + std::to_string(m_Entries->get_Count());
    if (choice != nullptr && choice->m_Label != nullptr)
        name += ": " + sr::ToUtf8(choice->m_Label);
    entry->get_gameObject()->set_name(sr::Str(name.c_str()));
    // The clone may carry the pattern's on state, so it is cleared; Open then switches on the
    // chosen entry.
    if (Live(entry->m_EntryToggle))
        entry->m_EntryToggle->set_switchedOn(false);
    if (Live(entry->m_LabelText))
        entry->m_LabelText->set_content(choice != nullptr ? choice->m_Label : nullptr);
    ShowIcon(entry->m_IconImage, choice != nullptr ? choice->m_Icon : nullptr);
    m_Entries->Add(entry);
    return entry;
}

GameObject* Dropdown::MakeList(GameObject* listTemplate)
{
    return sr::As<GameObject>(Object::Internal_CloneSingle(listTemplate));
}

DropdownEntry* Dropdown::MakeEntry(DropdownEntry* entryTemplate)
{
    return sr::As<DropdownEntry>(Object::Internal_CloneSingle(entryTemplate));
}

GameObject* Dropdown::MakeShield(Canvas* root)
{
    // With its canvas renderer from the start: the invisible image takes raycasts only once drawn
    // (given a depth), and adding the image does not add the renderer it needs.
    auto* types = sr::Array<System::Type*>::New(2);
    (*types)[0] = sr::TypeObjectOf(sr::ClassOf<RectTransform>());
    (*types)[1] = sr::TypeObjectOf(sr::ClassOf<CanvasRenderer>());
    auto* shield = sr::New<GameObject>(sr::Str("Dropdown Shield"), types);
    auto* rect = sr::As<RectTransform>(shield->get_transform());
    rect->SetParent(root->get_transform(), false);
    rect->set_anchorMin(Vector2{0, 0});
    rect->set_anchorMax(Vector2{1, 1});
    rect->set_sizeDelta(Vector2{0, 0});

    Canvas* listCanvas = Live(m_OpenList) ? ComponentOf<Canvas>(m_OpenList) : nullptr;
    auto* canvas = static_cast<Canvas*>(shield->AddComponent(sr::TypeObjectOf(sr::ClassOf<Canvas>())));
    canvas->set_overrideSorting(true);
    // Places the shield directly behind the list, at 30000 - 1 = 29999 in the same layer. Without
    // a list canvas the sorting keeps its defaults.
    if (Live(listCanvas))
    {
        canvas->set_sortingLayerID(listCanvas->get_sortingLayerID());
        canvas->set_sortingOrder(listCanvas->get_sortingOrder() - 1);
    }
    GameObject* parentCanvas = nullptr;
    // The same search as in PrepareTemplate: the shield has a canvas of its own and needs
    // raycasters to notice a click.
    for (Transform* t = Live(m_ListTemplate) ? m_ListTemplate->GetParent() : nullptr; Live(t); t = t->GetParent())
        if (Live(ComponentOf<Canvas>(t->get_gameObject())))
        {
            parentCanvas = t->get_gameObject();
            break;
        }
    CopyRaycasters(parentCanvas, shield);
    // An invisible image catches the pointer.
    auto* image = static_cast<Image*>(shield->AddComponent(sr::TypeObjectOf(sr::ClassOf<Image>())));
    image->set_tint(Color{0, 0, 0, 0});
    auto* button = static_cast<Button*>(shield->AddComponent(sr::TypeObjectOf(sr::ClassOf<Button>())));
    // A click beside the list lands on the shield and closes the list.
    button->get_onClick()->AddListener(Events::EventAction<>::FromLambda([this] { Close(); }, this));
    return shield;
}

void Dropdown::Close()
{
    // The list fades first and is destroyed when the wait ends. An inactive dropdown starts no
    // coroutine; OnDisable removes its list.
    if (Live(m_OpenList))
    {
        FadeList(m_ListFadeSeconds, 0.0f);
        if (IsOperational())
            StartCoroutine(static_cast<System::Collections::IEnumerator*>(DestroyListLater(this, m_ListFadeSeconds)));
    }
    // The shield does not wait for the fade, so the UI behind it takes clicks again sooner.
    if (Live(m_Shield))
        DropShield(m_Shield);
    m_Shield = nullptr;
    // Takes the selection back from the entry that held it, which is about to be destroyed.
    Focus();
}

void Dropdown::OnEntryChosen(Toggle* toggle)
{
    // Clicking the entry that is already chosen switches it off. Switching it on again raises the
    // change event, which calls this method a second time; Assign then finds the same index and
    // does nothing, and Close runs.
    if (!toggle->get_switchedOn())
    {
        toggle->set_switchedOn(true);
        return;
    }
    Transform* own = toggle->get_transform();
    Transform* parent = own->GetParent();
    // The index comes from the position among the siblings: the third entry is child 3 and gives
    // 2. It stays -1 if the toggle is not found, and child 0 gives -1 as well.
    int32_t index = -1;
    for (int32_t i = 0; Live(parent) && i < parent->get_childCount(); ++i)
        if (parent->GetChild(i) == own)
        {
            // The first child is the inactive entry template.
            index = i - 1;
            break;
        }
    if (index < 0)
        return;
    Assign(index, true);
    Close();
}

// --- fading ----------------------------------------------------------------------------

void Dropdown::FadeList(float duration, float to)
{
    // Starts from the current alpha, so closing during the fade-in does not jump: a list at 0.4
    // goes from 0.4 to 0. Without a group it counts as 1.
    if (!Live(m_OpenList))
        return;
    CanvasGroup* group = ComponentOf<CanvasGroup>(m_OpenList);
    FadeList(duration, Live(group) ? group->get_alpha() : 1.0f, to);
}

void Dropdown::FadeList(float duration, float from, float to)
{
    if (to == from)
        return;
    FloatTween tween {};
    tween.m_Seconds = duration;
    tween.m_From = from;
    tween.m_To = to;
    // Real time matches the unscaled time that DestroyListLater adds up, so the fade and the
    // removal keep step when the game's time scale changes.
    tween.m_RealTime = true;
    tween.Listen(Events::EventAction<float>::FromLambda([this](float a) { ApplyListAlpha(a); }, this));
    m_FadeDriver->Run(tween);
}

void Dropdown::ApplyListAlpha(float alpha)
{
    // A tween can still report after the list is gone, for example when OnDisable has destroyed
    // it.
    if (!Live(m_OpenList))
        return;
    if (CanvasGroup* group = ComponentOf<CanvasGroup>(m_OpenList); Live(group))
        group->set_alpha(alpha);
}

// Adds up frame times until the delay is reached. With a delay of 0.15 and frames of 0.06 it
// yields three times and ends at 0.18; with a delay of 0 it destroys the list without a yield.
SR_ITERATOR_METHOD sr::Iterator Dropdown::DestroyListLater(Dropdown* self, float delay)
{
    float waited = 0.0f;
    while (waited < delay)
    {
        co_yield nullptr;
        waited += Time::get_unscaledDeltaTime();
    }
    self->DestroyListNow();
}

// Also works when no list is open, so OnDisable can call it in any state and a repeated call finds
// nothing to do. Clearing m_OpenList is what lets Open run again.
void Dropdown::DestroyListNow()
{
    for (int32_t i = 0; i < m_Entries->get_Count(); ++i)
        if (Live(m_Entries->get_Item(i)))
            DropEntry(m_Entries->get_Item(i));
    m_Entries->Clear();
    if (Live(m_OpenList))
        DropList(m_OpenList);
    m_OpenList = nullptr;
}

// --- lifecycle -------------------------------------------------------------------------

void Dropdown::Awake()
{
    Selectable::Awake();
    // FadeList uses the driver without a test, so Awake must have run before the list is opened or
    // closed.
    m_FadeDriver = sr::New<TweenDriver<FloatTween>>();
    m_FadeDriver->Bind(this);
    if (Live(m_CaptionPicture))
        m_CaptionPicture->set_enabled(Live(m_CaptionPicture->get_sprite()));
    if (Live(m_ListTemplate))
        m_ListTemplate->get_gameObject()->SetActive(false);
}

void Dropdown::Start()
{
    Selectable::Start();
    // Brings the caption in line with the stored choice, which reached its field without passing
    // through Assign.
    RefreshCaption();
}

void Dropdown::OnDisable()
{
    // No fade here: list, entries and shield go at once, before the base class is disabled.
    DestroyListNow();
    if (Live(m_Shield))
        DropShield(m_Shield);
    m_Shield = nullptr;
    Selectable::OnDisable();
}

// Fields marked SerializeField are stored with their object. The open list, shield, entries, fade
// driver, ready flag and shared empty choice carry no such mark, as they are run-time state.
void RegisterDropdown(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineClass<ChoiceData, System::Object>(image, ns, "ChoiceData")
        .Flags(sr::kClassSerializable)
        .Field("m_Label", &ChoiceData::m_Label, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Icon", &ChoiceData::m_Icon, sr::kFieldPrivate).Attribute<SerializeField>();
    sr::DefineClass<ChoiceList, System::Object>(image, ns, "ChoiceList")
        .Flags(sr::kClassSerializable)
        .Field("m_Items", &ChoiceList::m_Items, sr::kFieldPrivate).Attribute<SerializeField>();
    sr::DefineClass<DropdownChangedEvent, Events::SedgeEvent<int32_t>>(image, ns, "DropdownChangedEvent")
        .Flags(sr::kClassSerializable);
    // The four references are serialised, so cloning an entry carries them over to the clone's own
    // parts. AppendEntry depends on this.
    sr::DefineClass<DropdownEntry, MonoBehaviour>(image, ns, "DropdownEntry")
        .Interface<EventSystems::IPointerEnterReceiver>()
        .Interface<EventSystems::ICancelReceiver>()
        .Field("m_LabelText", &DropdownEntry::m_LabelText, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_IconImage", &DropdownEntry::m_IconImage, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_EntryRect", &DropdownEntry::m_EntryRect, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_EntryToggle", &DropdownEntry::m_EntryToggle, sr::kFieldPrivate).Attribute<SerializeField>();
    using D = Dropdown;
    sr::DefineClass<D, Selectable>(image, ns, "Dropdown")
        .Interface<EventSystems::IClickReceiver>()
        .Interface<EventSystems::ISubmitReceiver>()
        .Interface<EventSystems::ICancelReceiver>()
        .Field("m_ListTemplate", &D::m_ListTemplate, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_CaptionLabel", &D::m_CaptionLabel, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_CaptionPicture", &D::m_CaptionPicture, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_EntryLabel", &D::m_EntryLabel, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_EntryPicture", &D::m_EntryPicture, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Chosen", &D::m_Chosen, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Choices", &D::m_Choices, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ValueChangedEvent", &D::m_ValueChangedEvent, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ListFadeSeconds", &D::m_ListFadeSeconds, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_OpenList", &D::m_OpenList, sr::kFieldPrivate)
        .Field("m_Shield", &D::m_Shield, sr::kFieldPrivate)
        .Field("m_Entries", &D::m_Entries, sr::kFieldPrivate)
        .Field("m_FadeDriver", &D::m_FadeDriver, sr::kFieldPrivate)
        .Field("m_TemplateReady", &D::m_TemplateReady, sr::kFieldPrivate)
        .StaticField("s_EmptyChoice", &D::s_EmptyChoice, sr::kFieldPrivate)
        .Method<&D::get_chosen>("get_chosen")
        .Method<&D::set_chosen>("set_chosen", {"value"})
        .Method<&D::Open>("Open")
        .Method<&D::Close>("Close");
}
}  // namespace SedgeEngine::UI
