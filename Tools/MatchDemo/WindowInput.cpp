/*
 * Gathers left-button presses and releases, from SDL's queue or from scripted clicks, and resolves
 * them to the scene object that was tapped. AttachForwarder needs a main camera and must succeed
 * before taps can be found. Pump then refills the press and release lists, and TappedObject reads
 * them before the next Pump clears them. A press is remembered between calls, so its release may
 * arrive in a later frame.
 */
#include "Tools/MatchDemo/WindowInput.h"

#include <cstring>

#include "Classes/ShellWindow.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Misc/GameObjectHelpers.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "Tools/MatchDemo/TableView.h"

namespace MatchDemo
{
namespace
{
namespace S = SedgeEngine;

SDL_Event Button(uint32_t type, int x, int y)
{
    SDL_Event e;
    // Clears the whole union, so fields not set below, such as the window id, are zero.
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}
}  // namespace

bool WindowInput::AttachForwarder()
{
    S::Camera* camera = S::Camera::get_main();
    if (!S::Object::op_Implicit(camera))
        return false;
    m_Forwarder = S::Typed::AddComponent<Rooms::PointerEventForwarder>(camera->get_gameObject());
    if (m_Forwarder == nullptr)
        return false;
    // The component is disabled and started by hand, since it is used here only to answer
    // ObjectUnderPointer.
    m_Forwarder->set_enabled(false);
    m_Forwarder->Start();
    return true;
}

// What the pointer is over at a window point (origin top left), or null.
S::GameObject* WindowInput::ObjectUnderPointer(int x, int y)
{
    if (m_Forwarder == nullptr)
        return nullptr;
    // Window points count down from the top and the forwarder's count up from the bottom: at
    // height 800, y 100 becomes 700.
    return m_Forwarder->ObjectUnderPointer(S::Vector2{float(x), float(TableView::kHeight - y)});
}

bool WindowInput::Pump()
{
    m_Presses.clear();
    m_Releases.clear();
    bool open = true;
    if (m_Window != nullptr)
    {
        SDL_Event event;
        while (SDL_PollEvent(&event))
        {
            // A close request does not end the loop, so events queued behind it are still handled.
            if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
                open = false;
            else
                Handle(event);
        }
    }
    for (const SDL_Event& event : m_Pending)
        Handle(event);
    m_Pending.clear();
    return open;
}

void WindowInput::Click(int x, int y)
{
    // Down goes before up, and both wait for the next Pump to deliver them.
    for (uint32_t type : {uint32_t(SDL_MOUSEBUTTONDOWN), uint32_t(SDL_MOUSEBUTTONUP)})
    {
        SDL_Event event = Button(type, x, y);
        // In the window the click goes through SDL's queue, as the window's own events do.
        if (m_Window != nullptr && m_Window->Handle() != nullptr)
        {
            event.button.windowID = SDL_GetWindowID(m_Window->Handle());
            SDL_PushEvent(&event);
        }
        else
            m_Pending.push_back(event);
    }
}

bool WindowInput::PointOf(SedgeEngine::GameObject* card, int& x, int& y)
{
    auto* camera = dynamic_cast<Camera*>(FindMainCamera());
    auto* go = dynamic_cast<GameObject*>(Object::IDToPointer(InstanceIDOfManagedObject(card)));
    if (camera == nullptr || go == nullptr)
        return false;
    // The reverse of the flip in ObjectUnderPointer, so the result can be passed to Click. When
    // the function fails, x and y are left as they were.
    const Vector3f at = camera->WorldToScreenPoint(go->QueryComponent<Transform>()->GetPosition());
    x = int(at.x);
    y = TableView::kHeight - int(at.y);
    return true;
}

void WindowInput::Handle(const SDL_Event& event)
{
    // The type is tested first because event is a union: the button fields mean something only for
    // mouse button events.
    if ((event.type != SDL_MOUSEBUTTONDOWN && event.type != SDL_MOUSEBUTTONUP) || event.button.button != SDL_BUTTON_LEFT)
        return;
    if (event.type == SDL_MOUSEBUTTONDOWN)
        m_Presses.emplace_back(event.button.x, event.button.y);
    else
        m_Releases.emplace_back(event.button.x, event.button.y);
}

S::GameObject* WindowInput::TappedObject()
{
    // Presses are taken before releases, so a click that arrives whole in one Pump is a tap. Of
    // several presses the last one counts.
    for (const auto& [x, y] : m_Presses)
    {
        m_Pressed = true;
        m_PressX = x;
        m_PressY = y;
    }
    S::GameObject* tapped = nullptr;
    for (const auto& [x, y] : m_Releases)
    {
        if (!m_Pressed)
            continue;
        // Used up whether or not a tap results, so further releases in this call are ignored and
        // at most one tap is returned.
        m_Pressed = false;
        // A tap: the press and the release over the same object.
        S::GameObject* pressed = ObjectUnderPointer(m_PressX, m_PressY);
        // Both points are looked up now, at the release, not when the button went down. The first
        // test keeps a press and release over nothing from passing as equal nulls.
        if (S::Object::op_Implicit(pressed) && S::Object::op_Equality(pressed, ObjectUnderPointer(x, y)))
            tapped = pressed;
    }
    return tapped;
}
}
