/*
 * Keeps one ControllerEntry per connected pad and queues its full state when an input changes.
 * RefreshGameControllers compares SDL's list with the entries, opening new pads and dropping lost
 * ones; HandleGameControllerEvent routes SDL events to it or to OnControllerValueChanged. A new
 * pad must be reported, given its state, handed its SDL handle and only then bound, since each
 * step uses the one before. SDL instance ids find an entry, while the engine's device ids key the
 * map.
 */
#include "Classes/NewInput.h"

#include <SDL.h>

#include <cstring>
#include <vector>

#include "Runtime/Input/NativeInputEvents.h"
#include "Runtime/Logging/LogAssert.h"

// The game controllers of the event-based input: a device per connected
// controller, its state (16 buttons with values, 4 stick axes) queued whole on
// every change. It opens SDL's controllers itself: the legacy joysticks run
// beside it and share nothing with it.
namespace iphone::NewInput
{
namespace
{
constexpr uint32_t kControllerFormat = 0x49474320; // 'IGC '
// Header 20, format 4, button bits 4, sixteen button values 64 and four stick axes 16 make 108.
constexpr uint16_t kControllerStateSize = 108;

enum ElementKind : int32_t
{
    kButtonElement = 0,
    kDpadElement = 1,
    kThumbstickElement = 3,
};

// Where an SDL element lands in the state. For buttons the index is the bit and value slot; for
// sticks 4 means left and 5 right; the d-pad ignores it.
struct Binding
{
    int32_t kind;
    int32_t index;
};
}

// Owned by the Backend's map through a raw pointer, so whoever erases it also closes the
// controller and deletes the entry. The state buffer is kept between events, and each change edits
// it in place.
struct ControllerEntry
{
    SDL_GameController* controller = nullptr;
    SDL_JoystickID instance = -1;
    uint8_t state[kControllerStateSize] = {};
    // SDL's buttons by number, its axes by number + 1000.
    std::vector<std::pair<int32_t, Binding>> elements;
    bool seen = false;
};

namespace
{
int32_t ButtonElement(int32_t button) { return button; }
// The offset keeps axis numbers apart from button numbers, which start at 0 as well.
int32_t AxisElement(int32_t axis) { return 1000 + axis; }

// Writes a button twice: as a bit in the word at byte 24 and as a float from byte 28 on. Index 14
// uses bit 14 and bytes 84 to 87. The index must stay below 16, or the value would run into the
// stick axes at 92.
void SetButton(ControllerEntry& entry, int32_t index, bool pressed, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, entry.state + 24, 4);
    bits = pressed ? bits | (1u << index) : bits & ~(1u << index);
    std::memcpy(entry.state + 24, &bits, 4);
    std::memcpy(entry.state + 28 + 4 * index, &value, 4);
}

float AxisValue(SDL_GameController* c, SDL_GameControllerAxis axis)
{
    const Sint16 v = SDL_GameControllerGetAxis(c, axis);
    // The raw range is lopsided, so each side has its own divisor: -32768 gives exactly -1 and
    // 32767 exactly 1.
    return v < 0 ? float(v) / 32768.0f : float(v) / 32767.0f;
}

// Only the time changes from one send to the next; type, size and device stay as CreateDeviceState
// wrote them.
void QueueState(ControllerEntry& entry)
{
    const double time = CurrentInputTime();
    std::memcpy(entry.state + 8, &time, 8);
    QueueInputEvent(entry.state, sizeof(entry.state));
}

ControllerEntry* FindEntry(Backend& b, SDL_JoystickID instance, int32_t* device = nullptr)
{
    for (auto& [id, entry] : b.controllers)
        if (entry->instance == instance)
        {
            if (device != nullptr)
                *device = id;
            return entry;
        }
    return nullptr;
}
}

// The controller's description with its capabilities: controllerType 1 for an
// extended gamepad (one with a right stick), 0 otherwise.
std::string ControllerDescription(const char* vendorName, bool extended)
{
    std::string json = InputDeviceDescriptionJSON("iOS", "iOSGameController", vendorName ? vendorName : "Unknown", "", "", "");
    // Takes off the closing brace so that one more member can be added; the added text closes the
    // object again. The capabilities value is itself JSON inside a string, hence the escaped
    // quotes.
    json.pop_back();
    json += extended ? ",\"capabilities\":\"{\\\"controllerType\\\":1}\"}" : ",\"capabilities\":\"{\\\"controllerType\\\":0}\"}";
    return json;
}

int32_t ReportGameController(const std::string& description)
{
    return RegisterInputDevice(description.c_str(), nullptr);
}

// Resets the entry in place, handle and instance included, so the caller fills those in
// afterwards.
void CreateDeviceState(Backend& b, uint32_t format, int32_t device)
{
    if (format != kControllerFormat)
    {
        ErrorStringMsg("Unknown device state: %d", int(format));
        return;
    }
    ControllerEntry*& entry = b.controllers[device];
    if (entry == nullptr)
        entry = new ControllerEntry();
    *entry = ControllerEntry();
    WriteEventHeader(entry->state, kInputEventState, kControllerStateSize, device, 0.0);
    std::memcpy(entry->state + 20, &kControllerFormat, 4);
}

// Needs entry.controller set, as it asks SDL about the right stick. A pad without one gets no
// triggers or sticks bound, and their events are then ignored.
void BindControllerElements(Backend& b, int32_t device)
{
    auto it = b.controllers.find(device);
    if (it == b.controllers.end())
        return;
    ControllerEntry& e = *it->second;
    const bool extended = SDL_GameControllerHasAxis(e.controller, SDL_CONTROLLER_AXIS_RIGHTX) == SDL_TRUE;
    // The four d-pad directions share one kind because a change to one of them reads all four
    // again.
    e.elements = {
        {ButtonElement(SDL_CONTROLLER_BUTTON_A), {kButtonElement, 12}},
        {ButtonElement(SDL_CONTROLLER_BUTTON_X), {kButtonElement, 10}},
        {ButtonElement(SDL_CONTROLLER_BUTTON_B), {kButtonElement, 13}},
        {ButtonElement(SDL_CONTROLLER_BUTTON_Y), {kButtonElement, 11}},
        {ButtonElement(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), {kButtonElement, 6}},
        {ButtonElement(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), {kButtonElement, 7}},
        {ButtonElement(SDL_CONTROLLER_BUTTON_DPAD_UP), {kDpadElement, 0}},
        {ButtonElement(SDL_CONTROLLER_BUTTON_DPAD_DOWN), {kDpadElement, 0}},
        {ButtonElement(SDL_CONTROLLER_BUTTON_DPAD_LEFT), {kDpadElement, 0}},
        {ButtonElement(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), {kDpadElement, 0}},
    };
    if (extended)
    {
        e.elements.push_back({AxisElement(SDL_CONTROLLER_AXIS_TRIGGERLEFT), {kButtonElement, 8}});
        e.elements.push_back({AxisElement(SDL_CONTROLLER_AXIS_TRIGGERRIGHT), {kButtonElement, 9}});
        e.elements.push_back({AxisElement(SDL_CONTROLLER_AXIS_LEFTX), {kThumbstickElement, 4}});
        e.elements.push_back({AxisElement(SDL_CONTROLLER_AXIS_LEFTY), {kThumbstickElement, 4}});
        e.elements.push_back({AxisElement(SDL_CONTROLLER_AXIS_RIGHTX), {kThumbstickElement, 5}});
        e.elements.push_back({AxisElement(SDL_CONTROLLER_AXIS_RIGHTY), {kThumbstickElement, 5}});
    }
}

// The element only says what changed; the value is read from SDL now, not taken from the event.
// Exactly one queued state follows for a bound element.
void OnControllerValueChanged(ControllerEntry& entry, int32_t element)
{
    const Binding* binding = nullptr;
    for (const auto& [code, b] : entry.elements)
        if (code == element)
            binding = &b;
    if (binding == nullptr)
        return; // not an element of this pad
    SDL_GameController* c = entry.controller;
    switch (binding->kind)
    {
        case kButtonElement:
            if (element >= 1000)
            {
                const float value = AxisValue(c, SDL_GameControllerAxis(element - 1000));
                // A trigger counts as pressed past half way: raw 16384 gives just over 0.5 and
                // presses, 16383 stays just under. The analogue value is stored either way.
                SetButton(entry, binding->index, value > 0.5f, value);
            }
            else
            {
                const bool pressed = SDL_GameControllerGetButton(c, SDL_GameControllerButton(element)) != 0;
                SetButton(entry, binding->index, pressed, pressed ? 1.0f : 0.0f);
            }
            break;
        case kDpadElement:
        {
            const SDL_GameControllerButton pad[4] = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
            for (int32_t i = 0; i < 4; ++i)
            {
                const bool pressed = SDL_GameControllerGetButton(c, pad[i]) != 0;
                SetButton(entry, i, pressed, pressed ? 1.0f : 0.0f);
            }
            break;
        }
        case kThumbstickElement:
        {
            const bool left = binding->index == 4;
            // SDL's y grows downwards; the device's stick y grows upwards.
            const float axes[2] = {AxisValue(c, left ? SDL_CONTROLLER_AXIS_LEFTX : SDL_CONTROLLER_AXIS_RIGHTX),
                -AxisValue(c, left ? SDL_CONTROLLER_AXIS_LEFTY : SDL_CONTROLLER_AXIS_RIGHTY)};
            // Both axes are written together: left at bytes 92 to 99, right at 100 to 107.
            std::memcpy(entry.state + 92 + (left ? 0 : 8), axes, sizeof(axes));
            break;
        }
        default:
            ErrorString("Unknown Game Controller event type");
            return;
    }
    QueueState(entry);
}

void InitGameControllers(Backend& backend)
{
    // When SDL refuses the subsystem the flag stays false, and the refresh below returns at once.
    backend.controllersStarted = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    RefreshGameControllers();
}

// Controllers are closed while the subsystem is still up. SDL counts subsystem starts, so quitting
// only after a successful start keeps that count balanced for its other users.
void ShutdownGameControllers(Backend& backend)
{
    for (auto& [id, entry] : backend.controllers)
    {
        if (entry->controller != nullptr)
            SDL_GameControllerClose(entry->controller);
        delete entry;
    }
    backend.controllers.clear();
    if (backend.controllersStarted)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    backend.controllersStarted = false;
}

// Works by mark and sweep: all marks are cleared, pads SDL still lists are marked, and unmarked
// entries are removed. Running it again with nothing changed has no effect.
void RefreshGameControllers()
{
    Backend* backend = GetBackend();
    if (backend == nullptr || !backend->controllersStarted)
        return;
    Backend& b = *backend;
    for (auto& [id, entry] : b.controllers)
        entry->seen = false;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
    {
        if (!SDL_IsGameController(i))
            continue;
        // The index i shifts as pads come and go, so a known pad is recognised by its instance id,
        // which stays the same while it is connected.
        if (ControllerEntry* entry = FindEntry(b, SDL_JoystickGetDeviceInstanceID(i)))
        {
            entry->seen = true;
            continue;
        }
        SDL_GameController* c = SDL_GameControllerOpen(i);
        if (c == nullptr)
            continue;
        const bool extended = SDL_GameControllerHasAxis(c, SDL_CONTROLLER_AXIS_RIGHTX) == SDL_TRUE;
        const int32_t device = ReportGameController(ControllerDescription(SDL_GameControllerName(c), extended));
        CreateDeviceState(b, kControllerFormat, device);
        ControllerEntry& entry = *b.controllers[device];
        entry.controller = c;
        entry.instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
        // Without this mark the sweep below would remove the pad just added.
        entry.seen = true;
        BindControllerElements(b, device);
    }
    for (auto it = b.controllers.begin(); it != b.controllers.end();)
    {
        if (it->second->seen)
        {
            ++it;
            continue;
        }
        // The engine is told while the map still holds the device id; erase then returns the next
        // valid position for the loop.
        RemoveInputDevice(it->first, CurrentInputTime());
        if (it->second->controller != nullptr)
            SDL_GameControllerClose(it->second->controller);
        delete it->second;
        it = b.controllers.erase(it);
    }
}

bool HandleGameControllerEvent(const void* sdlEvent)
{
    Backend* backend = GetBackend();
    const SDL_Event& event = *static_cast<const SDL_Event*>(sdlEvent);
    if (backend == nullptr)
        return false;
    switch (event.type)
    {
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            // SDL puts a device index in the added event but an instance id in the removed one; a
            // full rescan needs neither.
            RefreshGameControllers();
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        {
            ControllerEntry* entry = FindEntry(*backend, event.cbutton.which);
            // Still reported as handled: the event was a controller's, though no entry matches it.
            if (entry == nullptr)
                return true;
            // Start has no binding, so it is dealt with here. Two states are queued on the press,
            // and the real release queues nothing.
            if (event.cbutton.button == SDL_CONTROLLER_BUTTON_START)
            {
                // The pause button: a press and its release in one go.
                if (event.type == SDL_CONTROLLERBUTTONDOWN)
                {
                    SetButton(*entry, 14, true, 1.0f);
                    QueueState(*entry);
                    SetButton(*entry, 14, false, 0.0f);
                    QueueState(*entry);
                }
                return true;
            }
            OnControllerValueChanged(*entry, ButtonElement(event.cbutton.button));
            return true;
        }
        case SDL_CONTROLLERAXISMOTION:
            if (ControllerEntry* entry = FindEntry(*backend, event.caxis.which))
                OnControllerValueChanged(*entry, AxisElement(event.caxis.axis));
            return true;
        default:
            return false;
    }
}
}
