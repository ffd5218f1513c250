/*
 * Holds what controls share while OnGUI runs and decides which events each control sees. A pass is
 * bracketed by BeginOnGUI and EndOnGUI; in between, GetControlID matches controls to the IDs of
 * earlier passes by hint and call order, and on a key press also records the neighbours of the
 * focused control. NextKeyboardControl reads those records afterwards to move the focus. The
 * per-display states point to one shared object with the ID counter and the hot control, and a
 * stack of display indices selects the current state.
 */
#include "Modules/IMGUI/GUIState.h"

#include <climits>
#include <vector>

#include "Modules/IMGUI/GUIWindows.h"

namespace
{
GUISharedState* s_SharedState = nullptr;
GUIState* s_States[kGUIDisplayCount] = {};
std::vector<int32_t> s_DisplayStack;
}

int32_t GUISharedState::TakeNextControlID()
{
    const int32_t id = nextControlID;
    // Compared before adding, since going past INT_MAX would overflow a signed integer.
    nextControlID = nextControlID == INT_MAX ? 1 : nextControlID + 1;
    return id;
}

GUISharedState& GetGUISharedState()
{
    if (s_SharedState == nullptr)
        s_SharedState = new GUISharedState();
    return *s_SharedState;
}

void DestroyGUISharedState()
{
    // Each GUIState keeps a raw pointer to this object, so the states have to be destroyed first.
    // A later GetGUISharedState call starts over with ID 1.
    delete s_SharedState;
    s_SharedState = nullptr;
}

GUIScriptCallbacks& GetGUIScriptCallbacks()
{
    // Every pointer starts out null, so callers test the one they need before calling it.
    static GUIScriptCallbacks s_Callbacks;
    return s_Callbacks;
}

// --- control-ID lists

void ControlIDList::BeginOnGUI()
{
    // Entries stay, which is what lets the next pass find the same IDs again; just the cursor and
    // the per-pass tab records start over.
    cursor = 0;
    firstFocusable = lastFocusable = beforeID = afterID = -1;
    hasKeyboardControl = 0;
    tabState = 1;
}

int32_t ControlIDList::GetNext(int32_t hint, bool focusable, size_t* entryIndex)
{
    // The search goes forward only, so entries passed over are not offered again in this pass.
    // With hints A, B, C stored as IDs 1, 2, 3, asking for A and then C returns 1 and 3; asking
    // for B after that creates a new entry.
    for (size_t i = size_t(cursor); i < entries.size(); ++i)
    {
        if (entries[i].hint != hint)
            continue;
        cursor = int32_t(i + 1);
        if (entries[i].id != 0)
        {
            if (entryIndex != nullptr)
                *entryIndex = i;
            return entries[i].id;
        }
        break;
    }
    Entry entry;
    entry.hint = hint;
    entry.id = GetGUISharedState().TakeNextControlID();
    entry.focusable = focusable ? 1 : 0;
    entries.push_back(entry);
    // The cursor moves behind the new entry, so later requests in this pass also append. The next
    // pass with the same calls finds them in that order.
    cursor = int32_t(entries.size());
    if (entryIndex != nullptr)
        *entryIndex = entries.size() - 1;
    if (focusable)
    {
        if (firstFocusableEver == -1)
            firstFocusableEver = entry.id;
        lastFocusableAssigned = entry.id;
    }
    return entry.id;
}

// --- state

GUIState::GUIState(int32_t display) : shared(&GetGUISharedState()), ownEvent(display), displayIndex(display)
{
    currentEvent = &ownEvent;
}

GUIState::~GUIState()
{
    // Switching back to the built-in event deletes a current event that the state owns.
    SetEvent(&ownEvent);
    DestroyGUIWindowSet(windows);
}

void GUIState::BeginOnGUI(ControlIDList& list)
{
    currentList = &list;
    onGUI.color = onGUI.backgroundColor = onGUI.contentColor = ColorRGBAf(1, 1, 1, 1);
    onGUI.enabled = 1;
    onGUI.changed = 0;
    // Scripts that leave the depth alone therefore sort at 1, the first depth that lies behind the
    // windows.
    onGUI.depth = 1;
    list.BeginOnGUI();
    ++m_OnGUIDepth;
}

void GUIState::EndOnGUI()
{
    // A name no control picked up is dropped here; otherwise it would go to the first control of
    // the next behaviour.
    onGUI.nextControlName.reset();
    onGUI.mouseTooltip.reset();
    onGUI.keyboardTooltip.reset();
    currentList = nullptr;
    --m_OnGUIDepth;
}

int32_t GUIState::GetControlID(int32_t hint, int32_t focusType, const Rectf& rect, bool hasRect)
{
    // Outside a pass there is no list to match against, so each call yields a fresh ID that will
    // not repeat in the next pass.
    if (currentList == nullptr)
        return shared->TakeNextControlID();
    const int32_t type = currentEvent->type;
    // Returns before GetNext, so the cursor stays put once the event is used. SetKeyboardControl
    // turns this -1 into 0.
    if (type == kEventUsed)
        return -1;
    const bool focusable = (focusType & 1) != 0 || focusType > 2;
    size_t index = 0;
    const int32_t id = currentList->GetNext(hint, focusable, &index);
    // Rects passed during layout are not stored, because automatic layout settles positions only
    // after that pass.
    if (hasRect && type != kEventLayout && focusType != 0 && focusType != 2)
        currentList->entries[index].rect = rect;

    // tabState is 1 until the focused control is met, 2 until the next focusable one, then 3. With
    // focusable IDs 5, 6, 7 and focus on 6, beforeID becomes 5, afterID 7, firstFocusable 5 and
    // lastFocusable 7. Disabled controls are left out.
    if (type == kEventKeyDown && onGUI.enabled == 1)
    {
        ControlIDList& l = *currentList;
        if (focusable)
        {
            if (l.tabState == 2)
            {
                l.afterID = id;
                l.tabState = 3;
            }
            else if (l.tabState == 1)
            {
                if (l.firstFocusable == -1)
                    l.firstFocusable = id;
                if (id == keyboardControl)
                {
                    l.tabState = 2;
                    l.hasKeyboardControl = 1;
                }
                else
                    l.beforeID = id;
            }
            l.lastFocusable = id;
        }
        else if (id == keyboardControl)
        {
            l.tabState = 2;
            l.hasKeyboardControl = 1;
        }
    }

    if (onGUI.nextControlName)
    {
        // An ID keeps one name at most, so older names of this control go first. If two controls
        // use the same name, the later one wins.
        for (auto it = namedControls.begin(); it != namedControls.end();)
            it = it->second.id == id ? namedControls.erase(it) : std::next(it);
        NamedControl entry;
        entry.id = id;
        entry.windowID = windows != nullptr && windows->currentWindow != nullptr ? windows->currentWindow->id : -1;
        namedControls[*onGUI.nextControlName] = entry;
        onGUI.nextControlName.reset();
    }
    return id;
}

void GUIState::SetNameOfNextControl(const char* name)
{
    onGUI.nextControlName.reset(new std::string(name != nullptr ? name : ""));
}

void GUIState::SetKeyboardControl(int32_t id)
{
    if (id == -1)
        id = 0;
    if (keyboardControl != id)
        keyboardControl = id;
}

void GUIState::FocusKeyboardControl(const char* name)
{
    auto it = namedControls.find(name != nullptr ? name : "");
    if (it != namedControls.end())
    {
        SetKeyboardControl(it->second.id);
        GUIWindows::FocusWindow(*this, it->second.windowID);
    }
    else
    {
        // An unknown name clears the focus instead of leaving it where it was.
        keyboardControl = 0;
        GUIWindows::FocusWindow(*this, -1);
    }
}

void GUIState::SetChanged(bool value)
{
    const int32_t v = value ? 1 : 0;
    const bool differs = onGUI.changed != v;
    onGUI.changed = v;
    // The script side is told only when the value flips, and after the new value is stored.
    if (differs && GetGUIScriptCallbacks().markGUIChanged != nullptr)
        GetGUIScriptCallbacks().markGUIChanged();
}

void GUIState::SetEvent(GUIEvent* event)
{
    // Without this return, passing an owned current event again would delete it and then keep the
    // dangling pointer.
    if (event == currentEvent)
        return;
    if (ownsCurrentEvent && currentEvent != &ownEvent)
        delete currentEvent;
    ownsCurrentEvent = false;
    currentEvent = event;
}

int32_t GUIState::GetEventType(const GUIEvent& event) const
{
    const int32_t t = event.type;
    if (onGUI.enabled != 0)
    {
        if (IsMouseInsideVisibleArea() || t > 16)
            return t;
        // With the mouse outside the visible area, presses, releases and drag-and-drop events are
        // hidden, while moves, drags and keys still pass.
        switch (t)
        {
            case 0: case 1: case 9: case 10: case 16:
                return kEventIgnore;
            default:
                return t;
        }
    }
    // A disabled GUI still has to lay out and paint, so those types pass and input turns into
    // kEventIgnore.
    return t == kEventRepaint || t == kEventLayout || t == kEventUsed ? t : kEventIgnore;
}

int32_t GUIState::GetEventTypeForControl(const GUIEvent& event, int32_t id) const
{
    const int32_t h = shared->hotControl;
    if (h == 0)
        return GetEventType(event);
    const int32_t t = event.type;
    const bool enabled = onGUI.enabled != 0;
    if (t > 21)
        return t;
    switch (t)
    {
        case 0: case 1: case 2: case 3: case 20: case 21:
            if (!enabled)
                return kEventIgnore;
            if (IsMouseInsideVisibleArea())
                return t;
            // Outside the visible area only the hot control keeps getting mouse events. With hot
            // control 7, a release out there reaches 7 as kEventMouseUp and 8 as kEventIgnore, so
            // a drag can end anywhere.
            return h == id ? t : kEventIgnore;
        case 4: case 5: case 6:
            if (!enabled)
                return kEventIgnore;
            if (h == id || IsMouseInsideVisibleArea())
                return t;
            // Keys and the wheel also reach the control with keyboard focus, wherever the mouse
            // is.
            return keyboardControl == id ? t : kEventIgnore;
        default:
            return t;
    }
}

// --- hot control

int32_t GetHotControl()
{
    return GetGUISharedState().hotControl;
}

void SetHotControl(int32_t id)
{
    const GUIScriptCallbacks& callbacks = GetGUIScriptCallbacks();
    if (id != 0)
    {
        if (callbacks.takeCapture != nullptr)
            callbacks.takeCapture();
    }
    else if (callbacks.removeCapture != nullptr)
        callbacks.removeCapture();
    // Stored after the capture callback, which therefore still reads the previous hot control.
    GetGUISharedState().hotControl = id;
}

// --- per-display states

void CreateGUIStates()
{
    GetGUISharedState();
    for (int32_t i = 0; i < kGUIDisplayCount; ++i)
    {
        // Filled slots are kept, so calling this again neither replaces nor leaks a state.
        if (s_States[i] == nullptr)
            s_States[i] = new GUIState(i);
    }
}

void DestroyGUIStates()
{
    for (GUIState*& state : s_States)
    {
        delete state;
        state = nullptr;
    }
    s_DisplayStack.clear();
}

bool AreGUIStatesCreated()
{
    // Slot 0 can answer for all of them, because the slots are filled and emptied together.
    return s_States[0] != nullptr;
}

GUIState& GetGUIStateForDisplay(int32_t displayIndex)
{
    if (displayIndex < 0 || displayIndex >= kGUIDisplayCount)
        displayIndex = 0;
    if (s_States[displayIndex] == nullptr)
        CreateGUIStates();
    return *s_States[displayIndex];
}

int32_t GetCurrentDisplayIndex()
{
    return s_DisplayStack.empty() ? 0 : s_DisplayStack.back();
}

GUIState& GetGUIState()
{
    return GetGUIStateForDisplay(GetCurrentDisplayIndex());
}

void PushCurrentDisplay(int32_t displayIndex)
{
    s_DisplayStack.push_back(displayIndex);
}

void PopCurrentDisplay()
{
    if (!s_DisplayStack.empty())
        s_DisplayStack.pop_back();
}

// --- tab navigation

int32_t NextKeyboardControl(const std::vector<ControlIDList*>& lists, bool forward)
{
    const int32_t count = int32_t(lists.size());
    if (count == 0)
        return 0;
    int32_t current = -1;
    for (int32_t i = 0; i < count; ++i)
    {
        if (lists[i]->hasKeyboardControl)
        {
            current = i;
            break;
        }
    }
    if (forward)
    {
        if (current >= 0 && lists[current]->afterID != -1)
            return lists[current]->afterID;
        // The search starts at the following list and wraps, trying the current list last. With
        // three lists and focus in list 2 it visits 0, 1, 2; with no focus it starts at 0.
        const int32_t start = current >= 0 ? (current + 1) % count : 0;
        for (int32_t n = 0; n < count; ++n)
        {
            const ControlIDList* list = lists[(start + n) % count];
            if (list->firstFocusable != -1)
                return list->firstFocusable;
        }
        return 0;
    }
    if (current >= 0 && lists[current]->beforeID != -1)
        return lists[current]->beforeID;
    // Adding count keeps the index from going negative: from list 0 of three it starts at 2, then
    // tries 1 and 0.
    const int32_t start = current >= 0 ? (current - 1 + count) % count : count - 1;
    for (int32_t n = 0; n < count; ++n)
    {
        const ControlIDList* list = lists[(start - n + count) % count];
        if (list->lastFocusable != -1)
            return list->lastFocusable;
    }
    // No list has a focusable control, and the caller sets this 0 as the focus, which clears it.
    return 0;
}
