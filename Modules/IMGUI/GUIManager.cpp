/*
 * Drives OnGUI for one event at a time. Queued input and repaint requests both become a copied
 * event, which is written into the display's GUIState and dispatched while that display's saved
 * focus, names and windows are swapped in. Behaviours with automatic layout first get a layout
 * event, which also reveals their depth; the sorted result then orders the real event, front to
 * back for input and back to front for repaint. Between calls behaviours are kept as instance IDs,
 * because a script may destroy any of them. Input events that end up used are removed from the
 * queue.
 */
#include "Modules/IMGUI/GUIManager.h"

#include <algorithm>

#include "Modules/IMGUI/GUIWindows.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"

namespace
{
GUIManager* s_Manager = nullptr;

// Scope of one event on one display: the display is current and its own
// keyboard focus is swapped into the state until the scope ends.
class DisplayScope
{
public:
    // The state's own names wait in m_SetAside until the scope ends, and a saved focus of -1 is
    // loaded as 0, which means no control.
    DisplayScope(GUIState& state, GUIManager::DisplayKeyboardState& saved) : m_State(state), m_Saved(saved)
    {
        PushCurrentDisplay(state.displayIndex);
        m_SetAside.swap(state.namedControls);
        state.keyboardControl = saved.keyboardControl == -1 ? 0 : saved.keyboardControl;
        state.namedControls.swap(saved.namedControls);
        saved.namedControls.clear();
        state.windows = saved.windows;
        state.onGUI.showKeyboardFocus = saved.showKeyboardFocus;
        // The window set has one holder at a time. A pointer left here as well would let both the
        // manager's and the state's destructor destroy the same set.
        saved.windows = nullptr;
    }
    ~DisplayScope()
    {
        m_Saved.keyboardControl = m_State.keyboardControl;
        m_Saved.namedControls.swap(m_State.namedControls);
        m_State.namedControls.clear();
        m_Saved.windows = m_State.windows;
        m_Saved.showKeyboardFocus = m_State.onGUI.showKeyboardFocus;
        m_State.windows = nullptr;
        if (m_Saved.windows != nullptr)
            m_Saved.windows->ReleaseScriptHandles();
        m_State.namedControls.swap(m_SetAside);
        PopCurrentDisplay();
    }
    DisplayScope(const DisplayScope&) = delete;
    DisplayScope& operator=(const DisplayScope&) = delete;

private:
    GUIState& m_State;
    GUIManager::DisplayKeyboardState& m_Saved;
    NamedControlMap m_SetAside;
};

// An index outside the range falls back to display 0, so with eight displays both -1 and 8 give 0.
int32_t ClampDisplay(int32_t d)
{
    return d >= 0 && d < kGUIDisplayCount ? d : 0;
}
}

GUIManager* GetGUIManager()
{
    return s_Manager;
}

void SetGUIManager(GUIManager* manager)
{
    s_Manager = manager;
}

GUIManager::GUIManager() : m_Behaviours(new BehaviourListNode())
{
    // An empty circular list is a head linked to itself; the walks below stop when they are back
    // at the head.
    m_Behaviours->prev = m_Behaviours->next = m_Behaviours;
    for (int32_t i = 0; i < kGUIDisplayCount; ++i)
        m_LastEvents[i].displayIndex = i;
}

GUIManager::~GUIManager()
{
    // Behaviour nodes are only unlinked here, not deleted; the head is the one node the manager
    // owns.
    while (m_Behaviours->next != m_Behaviours)
        m_Behaviours->next->RemoveFromList();
    m_Behaviours->prev = m_Behaviours->next = nullptr;
    delete m_Behaviours;
    for (DisplayKeyboardState& s : m_KeyboardStates)
        DestroyGUIWindowSet(s.windows);
}

void GUIManager::AddGUIBehaviour(BehaviourListNode& node)
{
    // Before the head of a circular list is its end, so behaviours are visited in the order they
    // were added.
    node.InsertBefore(*m_Behaviours);
}

float GUIManager::GetLastInputTime(int32_t displayIndex) const
{
    return m_LastInputTime[ClampDisplay(displayIndex)];
}

void GUIManager::SendQueuedEvents()
{
    GUIEventManager& queue = GetGUIEventManager();
    // Most frames bring no event: nothing to note or send.
    if (queue.GetCount() == 0)
        return;
    // Noted before dispatch, while type and position are still as queued: RepaintDisplay later
    // builds its event from this record, even when the event gets used.
    for (int32_t d = 0; d < kGUIDisplayCount; ++d)
    {
        if (GUIEvent* last = queue.FindLastForDisplay(d))
            m_LastEvents[d] = *last;
    }
    std::vector<size_t> used;
    // The count is read again on each turn, so an event appended by a handler is still sent in
    // this loop.
    for (size_t i = 0; i < queue.GetCount(); ++i)
    {
        GUIEvent copy = queue.GetAt(i);
        // Moves are not dispatched and stay in the queue; their position still reaches the next
        // repaint through m_LastEvents.
        if (copy.type == kEventMouseMove)
            continue;
        if (copy.type == kEventMouseDown || copy.type == kEventMouseUp || copy.type == kEventKeyDown)
        {
            if (m_Access.realtimeSinceStartup != nullptr)
                m_LastInputTime[ClampDisplay(copy.displayIndex)] = m_Access.realtimeSinceStartup();
        }
        DoGUIEvent(copy, true);
        if (copy.type == kEventUsed)
            used.push_back(i);
    }
    // Erasing from the back keeps the remaining indices valid: with 1 and 3 used, removing 1 first
    // would shift event 3 to index 2.
    for (auto it = used.rbegin(); it != used.rend(); ++it)
        queue.EraseAt(*it);
}

void GUIManager::RepaintDisplay(int32_t displayIndex)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetTextFieldInput(false);
    GUIEvent copy = m_LastEvents[ClampDisplay(displayIndex)];
    copy.type = kEventRepaint;
    copy.displayIndex = displayIndex;
    DoGUIEvent(copy, false);
}

void GUIManager::DoGUIEvent(GUIEvent& event, bool isInput)
{
    const int32_t d = ClampDisplay(event.displayIndex);
    // Without any OnGUI behaviour there is nothing to run, not even on the script side.
    if (m_Behaviours->next == m_Behaviours)
    {
        m_MouseUsed = false;
        return;
    }
    GUIState& state = GetGUIStateForDisplay(d);
    state.m_PixelsPerPoint = 1.0f;
    const GUIScriptCallbacks& callbacks = GetGUIScriptCallbacks();
    if (callbacks.makeMasterEventCurrent != nullptr)
        callbacks.makeMasterEventCurrent(d);
    *state.currentEvent = event;
    {
        DisplayScope scope(state, m_KeyboardStates[d]);
        bool used = false;
        RunLayoutAndEvent(state, *state.currentEvent, isInput, d, used);
    }
    // Only the type goes back to the caller, which is how SendQueuedEvents learns that the event
    // was used.
    event.type = state.currentEvent->type;
}

void GUIManager::RunLayoutAndEvent(GUIState& state, GUIEvent& current, bool isInput, int32_t d, bool& used)
{
    if (m_Access.cursorLocked != nullptr && m_Access.cursorLocked())
        current.mousePosition = Vector2f(-10000.0f, -10000.0f);

    // Decided before any script runs, because a handler may change the event's type or character.
    int32_t tabDirection = 0;
    if (current.type == kEventKeyDown && (current.character == 9 || current.character == 25))
        tabDirection = (current.modifiers & 1) != 0 ? -1 : 1;

    // Collect first: the calls may add or remove behaviours.
    std::vector<int32_t> registered;
    for (BehaviourListNode* n = m_Behaviours->next; n != m_Behaviours; n = n->next)
    {
        // Bit d of the mask stands for display d, so display 2 tests the value 4.
        if ((m_Access.displayMask(*n) & (1 << d)) != 0)
            registered.push_back(m_Access.instanceID(*n));
    }
    std::vector<int32_t> candidates;
    for (int32_t id : registered)
    {
        BehaviourListNode* n = m_Access.resolve(id);
        if (n == nullptr)
            continue;
        // Behaviours without automatic layout run right here, once, in list order and ahead of all
        // windows and sorted behaviours. Once one uses the event the rest of them are skipped, but
        // layout candidates are still collected.
        if (m_Access.useGUILayout(*n))
            candidates.push_back(id);
        else if (!used)
            used = m_Access.doGUI(*n, 0, 0, d);
    }

    // Taken before the layout pass, so a modal window opened during this event does not change the
    // order until the next one.
    const bool hasModal = state.windows != nullptr && state.windows->modalWindow != nullptr;
    m_Dispatch.clear();
    if (!candidates.empty())
    {
        const int32_t originalType = current.type;
        current.type = kEventLayout;
        GUIWindows::DoWindowsEvent(state, true, false);
        for (int32_t id : candidates)
        {
            BehaviourListNode* n = m_Access.resolve(id);
            if (n == nullptr)
                continue;
            m_Access.doGUI(*n, 1, 0, d);
            // OnGUI has just run, so the state still holds the depth this behaviour chose.
            // BeginOnGUI resets it to 1, the value for scripts that set none.
            m_Dispatch.push_back(DispatchEntry{state.onGUI.depth, id});
        }
        state.Clip().BeginEvent(current, state.m_PixelsPerPoint);
        GUIWindows::EndWindows(state, !hasModal);
        state.Clip().EndEvent(current);
        // Lower depths come first, and the stable sort keeps list order among equal depths.
        std::stable_sort(m_Dispatch.begin(), m_Dispatch.end(),
            [](const DispatchEntry& a, const DispatchEntry& b) { return a.depth < b.depth; });
        current.type = originalType;
    }

    auto callEntry = [&](const DispatchEntry& entry) {
        BehaviourListNode* n = m_Access.resolve(entry.instanceID);
        return n != nullptr && m_Access.doGUI(*n, 1, 0, d);
    };

    if (isInput)
    {
        state.m_CanvasGUIState.m_IsMouseUsed = m_MouseUsed ? 1 : 0;
        const int32_t inputType = current.type;
        if (!m_Dispatch.empty() && !used)
        {
            const size_t last = m_Dispatch.size() - 1;
            // Windows take their turn just before the first behaviour of depth 1 or more, or
            // before the last one if there is none. Depths -1, 0, 1, 2 give index 2. A modal
            // window moves the turn to index 0, ahead of every sorted behaviour.
            size_t windowsAt = last;
            if (!hasModal)
            {
                for (size_t i = 0; i < last; ++i)
                {
                    if (m_Dispatch[i].depth >= 1)
                    {
                        windowsAt = i;
                        break;
                    }
                }
            }
            else
                windowsAt = 0;
            // Iterating over a copy keeps the loop valid if an OnGUI call leads back into this
            // method and refills m_Dispatch.
            const std::vector<DispatchEntry> entries = m_Dispatch;
            for (size_t i = 0; i < entries.size() && !used; ++i)
            {
                if (i == windowsAt)
                {
                    GUIWindows::DoWindowsEvent(state, true, false);
                    used = current.type == kEventUsed;
                }
                if (!used)
                    used = callEntry(entries[i]);
                // Runs even when the event was used, so each DoWindowsEvent gets its matching
                // EndWindows.
                if (i == windowsAt)
                    GUIWindows::EndWindows(state, false);
            }
        }
        // A click that nothing used takes the keyboard focus away from the current control.
        if (inputType == kEventMouseDown && !used)
            state.SetKeyboardControl(0);
        // The flag is only ever added to here, so once set it lasts through later input events
        // until a repaint clears it.
        if (inputType == kEventMouseDown || inputType == kEventMouseUp)
            state.m_CanvasGUIState.m_IsMouseUsed |= used ? 1 : 0;
    }
    else
    {
        m_MouseUsed = false;
        state.m_CanvasGUIState.m_IsMouseUsed = 0;
        GUIWindows::DoWindowsEvent(state, true, false);
        const std::vector<DispatchEntry> entries = m_Dispatch;
        bool windowsDrawn = false;
        // Painting goes backwards so that the lowest depth, first to get input, is drawn last and
        // on top.
        for (size_t i = entries.size(); i-- > 0;)
        {
            callEntry(entries[i]);
            // Mirrors the input order: windows are painted after the last entry of depth 1 or
            // more. For depths 0, 1, 2 the sequence is 2, 1, windows, 0.
            if (!windowsDrawn && (i == 0 || entries[i - 1].depth < 1))
            {
                state.Clip().BeginEvent(current, state.m_PixelsPerPoint);
                GUIWindows::EndWindows(state, !hasModal);
                state.Clip().EndEvent(current);
                windowsDrawn = true;
            }
        }
        // A modal window was left out of the EndWindows call above and is painted after everything
        // else.
        if (hasModal)
        {
            state.Clip().BeginEvent(current, state.m_PixelsPerPoint);
            GUIWindows::DoModalWindowRepaint(state);
            state.Clip().EndEvent(current);
        }
    }

    if (tabDirection != 0 && !used && !m_Dispatch.empty())
    {
        std::vector<ControlIDList*> lists;
        // With a focused window Tab cycles among that window's controls only; otherwise it runs
        // through the sorted behaviours. The lists were filled by GetControlID while the key event
        // was dispatched, so this must come after the dispatch.
        if (GUIWindowRecord* focused = GUIWindows::GetFocusedWindow(state))
            lists.push_back(&focused->controlIDs);
        else
        {
            for (const DispatchEntry& entry : m_Dispatch)
            {
                if (BehaviourListNode* n = m_Access.resolve(entry.instanceID))
                    lists.push_back(m_Access.controlIDList(*n));
            }
        }
        state.SetKeyboardControl(NextKeyboardControl(lists, tabDirection > 0));
    }

    m_MouseUsed = state.m_CanvasGUIState.m_IsMouseUsed != 0;
    if (m_MouseUsed && GetGUIScriptCallbacks().setMouseMoved != nullptr)
        GetGUIScriptCallbacks().setMouseMoved();
}
