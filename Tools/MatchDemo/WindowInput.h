#pragma once
// The match demo's window input: SDL's events of the window (closing it ends
// the run) and the mouse clicks of the person playing player one's side, each
// turned into the object under it by the pointer-event forwarder on the main
// camera: the nearest box collider (cards and cells carry them) met by the
// camera's ray through the pointer.
#include <vector>

#include <SDL.h>

class SedgeView;

namespace SedgeEngine
{
struct GameObject;
}
namespace Rooms
{
struct PointerEventForwarder;
}

namespace MatchDemo
{
class WindowInput
{
public:
    // Null: no window, only the clicks sent through Click.
    explicit WindowInput(SedgeView* window) : m_Window(window) {}

    // Puts a pointer-event forwarder on the main camera's object (switched off:
    // this input, not the engine's, feeds it). False without a main camera.
    bool AttachForwarder();

    // Takes the events of the frame; false once the window was closed.
    bool Pump();
    // A press and release of the left button at a window point, delivered at
    // the next Pump as the window would deliver them.
    void Click(int x, int y);
    // The window point over a card's centre; false without a main camera.
    static bool PointOf(SedgeEngine::GameObject* card, int& x, int& y);
    // The object tapped by the click that ended in this frame's events (the
    // press and the release over the same collider's object), or null.
    SedgeEngine::GameObject* TappedObject();

private:
    void Handle(const SDL_Event& event);
    SedgeEngine::GameObject* ObjectUnderPointer(int x, int y);
    SedgeView* m_Window;
    Rooms::PointerEventForwarder* m_Forwarder = nullptr;
    std::vector<SDL_Event> m_Pending;
    bool m_Pressed = false;
    int m_PressX = 0, m_PressY = 0;
    std::vector<std::pair<int, int>> m_Presses, m_Releases;
};
}
