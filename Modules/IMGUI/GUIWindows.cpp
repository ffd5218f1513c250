/*
 * Keeps the windows that scripts register during OnGUI and runs their functions for the right
 * events. DoWindow creates or refreshes a record in the GUIState's GUIWindowSet; DoWindowsEvent
 * picks one record for an event through PickWindow, and EndWindows runs the whole list for layout
 * and repaint. Both routes end in DoWindowFunction, which sets currentWindow while the script
 * callback runs; DragWindow depends on that. A layout pass clears the used marks, DoWindow sets
 * them again and EndWindows deletes the records left unmarked, so the three must run in that
 * order.
 */
#include "Modules/IMGUI/GUIWindows.h"

#include <algorithm>

#include "Runtime/Logging/LogAssert.h"

namespace
{
// Dragging state kept for the whole process.
Vector2f s_DragStartOffset(0, 0);
// Window size at the press. One pair of statics serves all windows because DragWindow reads them
// only while its own control is hot.
Vector2f s_DragSize(0, 0);

// Half-open test: x = 10 with width 20 covers 10 up to but not including 30, so windows that share
// an edge do not both claim a point on it. A rect of zero size contains nothing.
bool Contains(const Rectf& r, const Vector2f& p)
{
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

void SetUserMatrix(GUIState& state, const Matrix4x4f& m)
{
    state.Clip().SetMatrix(state.currentEvent, m, state.m_PixelsPerPoint);
}

// Leaves the user matrix changed: the rect is in the space of the window's own matrix, so the
// mouse position has to be read in that space too. The caller must put the old matrix back, as
// WindowUnderMouse does.
bool MouseInWindow(GUIState& state, const GUIWindowRecord& window)
{
    SetUserMatrix(state, window.matrix);
    return Contains(window.rect, state.Event().mousePosition);
}

// The modal window when the mouse is inside it, else the front-most window under the mouse.
GUIWindowRecord* WindowUnderMouse(GUIState& state, GUIWindowSet& set)
{
    const Matrix4x4f saved = state.Clip().GetUserMatrix();
    GUIWindowRecord* found = nullptr;
    if (set.modalWindow != nullptr && MouseInWindow(state, *set.modalWindow))
        found = set.modalWindow;
    // The list runs front to back once sorted, so the first hit wins; a hit on the modal window
    // skips the loop.
    for (size_t i = 0; found == nullptr && i < set.windows.size(); ++i)
    {
        if (MouseInWindow(state, *set.windows[i]))
            found = set.windows[i];
    }
    SetUserMatrix(state, saved);
    return found;
}

// Snapshot of the values DoWindowFunction overwrites and does not put back itself. Take it before
// the first window runs and call Restore after the last; no destructor does it, so an early return
// in between would leave a window's colours and matrix in force.
struct SavedGUIValues
{
    Matrix4x4f matrix;
    ColorRGBAf color, backgroundColor, contentColor;
    int32_t enabled;

    explicit SavedGUIValues(GUIState& state)
        : matrix(state.Clip().GetUserMatrix()), color(state.onGUI.color), backgroundColor(state.onGUI.backgroundColor),
          contentColor(state.onGUI.contentColor), enabled(state.onGUI.enabled)
    {
    }
    void Restore(GUIState& state) const
    {
        SetUserMatrix(state, matrix);
        state.onGUI.color = color;
        state.onGUI.backgroundColor = backgroundColor;
        state.onGUI.contentColor = contentColor;
        state.onGUI.enabled = enabled;
    }
};

// Chooses the record that receives the event, or nullptr for none, and updates focus, order and
// hover on the way. With noModal the modal window loses its priority over the others.
GUIWindowRecord* PickWindow(GUIState& state, GUIWindowSet& set, bool noModal)
{
    GUIWindowRecord* modal = !noModal ? set.modalWindow : nullptr;
    const int32_t hot = state.shared->hotControl;
    switch (state.Event().type)
    {
        case kEventMouseDown:
        {
            // Cleared first, so a press outside the windows drops the focus.
            set.focusedWindow = -1;
            GUIWindowRecord* target = modal != nullptr ? modal : WindowUnderMouse(state, set);
            if (target == nullptr)
                return nullptr;
            // Depth -1 sorts ahead of the renumbered depths. With 0, 1, 2 and a press on the last
            // window the keys become 0, 1, -1; the sort moves it to the front and renumbers the
            // list 0, 1, 2.
            target->depth = -1;
            set.focusedWindow = target->id;
            set.needsSort = 1;
            set.SortIfNeeded();
            return target;
        }
        case kEventMouseUp:
        case kEventMouseMove:
        case kEventMouseDrag:
            if (modal != nullptr)
                return modal;
            // While a control is hot the focused window keeps getting these events, so a drag goes
            // on after the pointer leaves the window's rect.
            return hot == 0 ? WindowUnderMouse(state, set) : GUIWindows::GetFocusedWindow(state);
        case kEventScrollWheel:
        case kEventDragUpdated:
        case kEventDragPerform:
        case 15:
            return modal != nullptr ? modal : WindowUnderMouse(state, set);
        case kEventRepaint:
            // No window is drawn from here, as EndWindows and DoModalWindowRepaint do that. GUI
            // outside the windows may show hover only when no window lies under the mouse.
            state.shared->hoverAllowed = modal == nullptr && WindowUnderMouse(state, set) == nullptr ? 1 : 0;
            return nullptr;
        // Returns no record because EndWindows lays out the whole list later in the pass.
        case kEventLayout:
            for (GUIWindowRecord* w : set.windows)
                w->used = 0;
            if (set.modalWindow != nullptr)
                set.modalWindow->used = 0;
            return nullptr;
        default:
            return modal != nullptr ? modal : GUIWindows::GetFocusedWindow(state);
    }
}
}

// Can run several times on one record: before DoWindow acquires new handles, at the end of a pass
// and from the destructor.
void GUIWindowRecord::ReleaseHandles()
{
    ManagedObjectHandle::Release(callback);
    ManagedObjectHandle::Release(skin);
    ManagedObjectHandle::Release(style);
}

// Owns the listed records and the modal one. DoWindow takes a record out of the list before making
// it modal, so none is deleted twice.
GUIWindowSet::~GUIWindowSet()
{
    for (GUIWindowRecord* w : windows)
        delete w;
    delete modalWindow;
}

// Searches the list only; callers that also accept the modal window compare its id themselves.
GUIWindowRecord* GUIWindowSet::Find(int32_t id) const
{
    for (GUIWindowRecord* w : windows)
    {
        if (w->id == id)
            return w;
    }
    return nullptr;
}

void GUIWindowSet::SortIfNeeded()
{
    if (!needsSort)
        return;
    // The sort must be stable: windows created in the same pass all have depth -1 and keep the
    // order in which they were registered, ahead of the older ones.
    std::stable_sort(windows.begin(), windows.end(),
        [](const GUIWindowRecord* a, const GUIWindowRecord* b) { return a->depth < b->depth; });
    // Renumbering from 0 keeps -1 free as the key that brings a window to the front.
    for (size_t i = 0; i < windows.size(); ++i)
        windows[i]->depth = int32_t(i);
    needsSort = 0;
}

void GUIWindowSet::ReleaseScriptHandles()
{
    for (GUIWindowRecord* w : windows)
        w->ReleaseHandles();
    if (modalWindow != nullptr)
        modalWindow->ReleaseHandles();
}

// Takes the pointer by reference to clear the caller's copy; the functions below treat a null set
// as having no windows, and DoWindow then creates a new one.
void DestroyGUIWindowSet(GUIWindowSet*& set)
{
    delete set;
    set = nullptr;
}

namespace GUIWindows
{
// Registers a window for this pass and returns the rect the script should go on using. The script
// callback is only stored here and runs later, so the current colours, enabled state and matrix
// are stored with it.
Rectf DoWindow(GUIState& state, const WindowArguments& args)
{
    if (state.windows == nullptr)
        state.windows = new GUIWindowSet();
    GUIWindowSet& set = *state.windows;
    if (set.currentWindow != nullptr)
    {
        ErrorString("GUI Error: You called GUI.Window inside a another window's function. Ensure to call it in a "
                    "OnGUI code path.");
        return Rectf(0, 0, 0, 0);
    }
    const bool modal = (args.flags & kModalFlag) != 0;
    GUIWindowRecord* window = set.Find(args.id);
    // Find does not see the modal window, so without this check its next registration would look
    // like a new window.
    if (window == nullptr && set.modalWindow != nullptr && set.modalWindow->id == args.id)
        window = set.modalWindow;
    if (window == nullptr)
    {
        if (modal && set.modalWindow != nullptr)
        {
            ErrorString("You cannot show two modal windows at once");
            return args.rect;
        }
        window = new GUIWindowRecord();
        window->id = args.id;
        window->instanceID = args.instanceID;
        // Puts a new window in front at the next sort.
        window->depth = -1;
        if (modal)
            set.modalWindow = window;
        else
        {
            set.windows.push_back(window);
            set.needsSort = 1;
        }
    }
    else if (modal && window != set.modalWindow)
    {
        if (set.modalWindow == nullptr)
        {
            // An existing window turns modal: its pointer leaves the list but the record lives on,
            // keeping its control IDs. The gap in the depths is closed by the next sort.
            set.windows.erase(std::find(set.windows.begin(), set.windows.end(), window));
            set.needsSort = 1;
            set.modalWindow = window;
        }
        else
            ErrorString("Attempting to show modal windows at once; the newer windows will not be modal");
    }

    // After a drag or MoveWindow the stored rect wins once over the script's. If the window was
    // dragged from x = 10 to 25 and the script still passes 10, this call returns 25; the call
    // after it follows the argument again.
    if (window->moved)
        window->moved = 0;
    else
        window->rect = args.rect;
    window->title = args.title;
    // Lets go of the previous pass's script objects before the handles take the new ones.
    window->ReleaseHandles();
    ManagedObjectHandle::AcquireStrong(window->callback, args.callback);
    ManagedObjectHandle::AcquireStrong(window->skin, args.skin);
    ManagedObjectHandle::AcquireStrong(window->style, args.style);
    window->nativeStyle = args.nativeStyle;
    window->used = 1;
    window->enabled = state.onGUI.enabled != 0 ? 1 : 0;
    window->color = state.onGUI.color;
    window->backgroundColor = state.onGUI.backgroundColor;
    window->contentColor = state.onGUI.contentColor;
    window->matrix = state.Clip().GetUserMatrix();
    // Only the low byte is kept, so the modal bit is cut off: flags 257 gives forceRect 1.
    window->forceRect = uint8_t(args.flags & 0xFF);
    return window->rect;
}

// Runs one window's script function with the GUI values stored at registration. Colours, enabled
// state and matrix stay at the window's values afterwards; DoWindowsEvent and EndWindows restore
// them through SavedGUIValues.
void DoWindowFunction(GUIState& state, GUIWindowRecord& window)
{
    GUIWindowSet& set = *state.windows;
    state.onGUI.color = window.color;
    state.onGUI.backgroundColor = window.backgroundColor;
    state.onGUI.contentColor = window.contentColor;
    state.onGUI.enabled = window.enabled;
    SetUserMatrix(state, window.matrix);
    set.currentWindow = &window;

    const bool repaint = state.Event().type == kEventRepaint;
    // Tested before the window's clip is pushed, while the mouse position is still in the space
    // that window.rect uses.
    const bool inside = Contains(window.rect, state.Event().mousePosition);
    if (repaint && inside)
        state.m_CanvasGUIState.m_IsMouseUsed = 1;
    const int32_t previousShowFocus = state.onGUI.showKeyboardFocus;
    const bool focused = set.focusedWindow == window.id;
    state.onGUI.showKeyboardFocus = focused ? 1 : 0;
    if (repaint && window.nativeStyle != nullptr)
        window.nativeStyle->Draw(state, window.rect, window.title, inside, false, focused, false);

    state.Clip().Push(state.currentEvent, window.rect, Vector2f(0, 0), Vector2f(0, 0), false, state.m_PixelsPerPoint);
    ControlIDList* previousList = state.currentList;
    // The window numbers its controls from its own list, so the IDs inside it do not shift when
    // windows are reordered or the controls outside change.
    state.currentList = &window.controlIDs;
    window.controlIDs.BeginOnGUI();

    const GUIScriptCallbacks& callbacks = GetGUIScriptCallbacks();
    // The manager runs windows between its behaviours' OnGUI calls: the window
    // function is part of the GUI pass, so GUI calls inside it are allowed.
    ++state.m_OnGUIDepth;
    if (callbacks.callWindowDelegate != nullptr)
    {
        ScriptingObjectPtr exception = callbacks.callWindowDelegate(window.callback.Target(), window.id,
            window.instanceID, window.skin.Target(), window.forceRect, window.rect.width, window.rect.height,
            window.style.Target());
        // The script exception arrives as a return value, so the clean-up below runs in either
        // case. It is logged only if endGUIFromException does not claim it.
        if (exception != nullptr)
        {
            const bool handled = callbacks.endGUIFromException != nullptr && callbacks.endGUIFromException(exception);
            if (!handled && callbacks.logException != nullptr)
                callbacks.logException(exception, window.instanceID);
        }
    }

    --state.m_OnGUIDepth;
    state.currentList = previousList;
    state.Clip().Pop(state.currentEvent, state.m_PixelsPerPoint);
    // Must be cleared: DoWindow refuses to register anything while it is set.
    set.currentWindow = nullptr;
    state.onGUI.showKeyboardFocus = previousShowFocus;
}

// Makes dragRect, given in the window's own coordinates, a handle for moving the current window.
// Press takes the hot control, drag moves the rect, release gives the control back.
void DragWindow(GUIState& state, const Rectf& dragRect)
{
    if (state.windows == nullptr || state.windows->currentWindow == nullptr)
    {
        ErrorString("Dragwindow can only be called within a window callback");
        return;
    }
    GUIWindowRecord& w = *state.windows->currentWindow;
    // Requested before the switch, for each event type, so that the sequence of IDs in the window
    // is the same in each pass.
    const int32_t id = state.GetControlID(0, 2, Rectf(), false);
    GUIEvent& event = state.Event();
    const GUIClipState& clip = state.Clip();
    switch (state.GetEventTypeForControl(event, id))
    {
        case kEventMouseDown:
            if (Contains(dragRect, event.mousePosition))
            {
                SetHotControl(id);
                event.type = kEventUsed;
                // Measured in absolute coordinates, because positions relative to the window
                // change as it moves. With an identity matrix, a corner at (100, 50) and a press
                // at (110, 60) give (10, 10); dragging to (200, 90) then puts the corner at (190,
                // 80).
                s_DragStartOffset = clip.absoluteMousePosition - GUIProjectPoint(w.matrix, Vector2f(w.rect.x, w.rect.y));
                s_DragSize = Vector2f(w.rect.width, w.rect.height);
            }
            break;
        case kEventMouseDrag:
            if (state.shared->hotControl == id)
            {
                Matrix4x4f inverse;
                // A matrix without an inverse cannot map the point back, so it is used unchanged.
                if (!w.matrix.InvertGeneral(inverse))
                    inverse.SetIdentity();
                const Vector2f p = GUIProjectPoint(inverse, clip.absoluteMousePosition - s_DragStartOffset);
                w.rect = Rectf(p.x, p.y, s_DragSize.x, s_DragSize.y);
                // Makes the next DoWindow keep this rect instead of the one the script passes.
                w.moved = 1;
                event.type = kEventUsed;
            }
            break;
        case kEventMouseUp:
            if (state.shared->hotControl == id)
            {
                SetHotControl(0);
                event.type = kEventUsed;
            }
            break;
        default:
            break;
    }
}

Rectf GetWindowRect(GUIState& state, int32_t id)
{
    if (state.windows == nullptr)
        return Rectf(0, 0, 0, 0);
    GUIWindowRecord* w = state.windows->Find(id);
    if (w == nullptr && state.windows->modalWindow != nullptr && state.windows->modalWindow->id == id)
        w = state.windows->modalWindow;
    return w != nullptr ? w->rect : Rectf(0, 0, 0, 0);
}

// Marks the window as moved only on a real change, since the mark makes the next DoWindow ignore
// the script's rect. An unknown id does nothing.
void MoveWindow(GUIState& state, int32_t id, const Rectf& rect)
{
    if (state.windows == nullptr)
        return;
    GUIWindowRecord* w = state.windows->Find(id);
    if (w == nullptr && state.windows->modalWindow != nullptr && state.windows->modalWindow->id == id)
        w = state.windows->modalWindow;
    if (w != nullptr && w->rect != rect)
    {
        w->rect = rect;
        w->moved = 1;
    }
}

// While a modal window exists, requests for other ids are ignored. The id is not checked against
// the list; GetFocusedWindow returns nullptr if no record has it.
void FocusWindow(GUIState& state, int32_t id)
{
    if (state.windows == nullptr)
        return;
    GUIWindowSet& set = *state.windows;
    if (set.modalWindow == nullptr || set.modalWindow->id == id)
        set.focusedWindow = id;
}

GUIWindowRecord* GetFocusedWindow(GUIState& state)
{
    if (state.windows == nullptr)
        return nullptr;
    GUIWindowSet& set = *state.windows;
    if (set.modalWindow != nullptr && set.modalWindow->id == set.focusedWindow)
        return set.modalWindow;
    return set.Find(set.focusedWindow);
}

// Offers the event to one window at most. With resetClip the clip stack's BeginEvent and EndEvent
// bracket the work, so both must stay under the same condition.
void DoWindowsEvent(GUIState& state, bool resetClip, bool noModal)
{
    if (state.windows == nullptr)
        return;
    GUIWindowSet& set = *state.windows;
    const SavedGUIValues saved(state);
    if (resetClip)
        state.Clip().BeginEvent(state.Event(), state.m_PixelsPerPoint);
    // Windows added since the last sort still have depth -1 at the end of the list; picking relies
    // on front-to-back order.
    set.SortIfNeeded();
    GUIWindowRecord* target = PickWindow(state, set, noModal);
    // The callback may be gone, because the handles are released at the end of passes other than
    // layout.
    if (target != nullptr && target->callback.HasTarget())
        DoWindowFunction(state, *target);
    if (!noModal && set.modalWindow != nullptr)
    {
        // Whatever the modal window did not use does not reach what lies behind it.
        GUIEvent& event = state.Event();
        const int32_t t = event.type;
        // Read after the window function ran, so a used event keeps its type. Release, move and
        // drag still pass while a control is hot, so that the control can finish its drag.
        if (t == kEventMouseDown || t == kEventScrollWheel ||
            ((t == kEventMouseUp || t == kEventMouseMove || t == kEventMouseDrag) && state.shared->hotControl == 0))
            event.type = kEventIgnore;
    }
    saved.Restore(state);
    if (resetClip)
        state.Clip().EndEvent(state.Event());
}

// Closes the pass: repaint draws the listed windows, and layout first drops the stale ones and
// then lays out the rest. Other types only reach the handle release at the end.
void EndWindows(GUIState& state, bool noModal)
{
    if (state.windows == nullptr)
        return;
    GUIWindowSet& set = *state.windows;
    const SavedGUIValues saved(state);
    const int32_t type = state.Event().type;
    if (type == kEventRepaint)
    {
        GUIWindowRecord* highlighted = set.modalWindow != nullptr ? set.modalWindow : WindowUnderMouse(state, set);
        // Copies the pointers, not the records, so the loop's iterators stay valid if the list
        // changes while a window's script runs.
        const std::vector<GUIWindowRecord*> windows = set.windows;
        // Reverse order draws the back window first and the front one last, on top.
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        {
            // With a modal window present no listed window shows hover; otherwise only the one
            // under the mouse does.
            state.shared->hoverAllowed = *it == highlighted && set.modalWindow == nullptr ? 1 : 0;
            DoWindowFunction(state, **it);
        }
        state.shared->hoverAllowed = noModal || set.modalWindow == nullptr ? 1 : 0;
    }
    else if (type == kEventLayout)
    {
        // Walks backwards so that an erase moves only entries already visited. For A, B, C with B
        // unused, C is checked, B is erased and A is still at index 0.
        for (size_t i = set.windows.size(); i-- > 0;)
        {
            if (!set.windows[i]->used)
            {
                delete set.windows[i];
                set.windows.erase(set.windows.begin() + std::ptrdiff_t(i));
                set.needsSort = 1;
            }
        }
        if (!noModal && set.modalWindow != nullptr && !set.modalWindow->used)
        {
            delete set.modalWindow;
            set.modalWindow = nullptr;
        }
        bool focusKept = false;
        for (const GUIWindowRecord* w : set.windows)
            focusKept = focusKept || (w->used && w->id == set.focusedWindow);
        if (!focusKept)
            set.focusedWindow = -1;
        set.SortIfNeeded();
        if (!noModal && set.modalWindow != nullptr)
            DoWindowFunction(state, *set.modalWindow);
        const std::vector<GUIWindowRecord*> windows = set.windows;
        for (GUIWindowRecord* w : windows)
            DoWindowFunction(state, *w);
    }
    saved.Restore(state);
    // Layout keeps the handles so that the next DoWindowsEvent finds its callback. They are also
    // kept while a modal window is being served, as DoModalWindowRepaint needs its callback and
    // does its own release.
    if (type != kEventLayout && !(!noModal && set.modalWindow != nullptr))
        set.ReleaseScriptHandles();
}

// Draws the modal window, which EndWindows leaves out on repaint, and then releases the script
// handles of the whole set. Run it after EndWindows so that the modal window lies on top.
void DoModalWindowRepaint(GUIState& state)
{
    if (state.windows == nullptr)
        return;
    GUIWindowSet& set = *state.windows;
    const int32_t type = state.Event().type;
    if (type == kEventRepaint)
    {
        state.shared->hoverAllowed = 1;
        if (set.modalWindow != nullptr)
            DoWindowFunction(state, *set.modalWindow);
    }
    if (type != kEventLayout)
        set.ReleaseScriptHandles();
}
}
