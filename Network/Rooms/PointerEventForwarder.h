#pragma once
// The rooms layer's pointer-event forwarder: a script component on a camera
// that turns mouse clicks and touches on scene objects into messages sent to
// the object under the pointer (found by a ray cast against its colliders):
// OnTapDown when a press begins on it, OnTapped when the press ends over it
// again, OnTapUp when that press ends anywhere, OnSecondaryDown for the
// secondary button. A receiver without the method is no error.
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct Camera;
struct GameObject;
}

namespace Rooms
{
inline constexpr char kRoomsAssembly[] = "Sedge.Rooms.dll";

struct PointerEventForwarder : SedgeEngine::MonoBehaviour
{
    // How far the pointer's ray reaches into the scene.
    static constexpr float kRayLength = 200.0f;

    SedgeEngine::GameObject* pressedObject = nullptr;
    bool TrackPointedObject = false;
    SedgeEngine::Vector2 pressStart{};
    SedgeEngine::Vector2 pointerPosition{};
    bool isPressed = false;
    SedgeEngine::Camera* camera = nullptr;

    // Shared by every forwarder: the world point of the last ray that hit,
    // and the object under the pointer while tracking is on.
    static inline SedgeEngine::Vector3 lastHitPoint{};
    static inline SedgeEngine::GameObject* s_PointedObject = nullptr;
    static SedgeEngine::GameObject* get_pointedObject() { return s_PointedObject; }
    static void set_pointedObject(SedgeEngine::GameObject* value) { s_PointedObject = value; }

    void Start();
    void Update();

    SedgeEngine::Vector2 DragOffset() const;
    // The object of the nearest collider (outside the ignore-raycast layer)
    // under a screen point, or null; a hit also sets lastHitPoint.
    SedgeEngine::GameObject* ObjectUnderPointer(SedgeEngine::Vector2 screenPosition);
    void BeginPress(SedgeEngine::Vector2 screenPosition);
    void EndPress(SedgeEngine::Vector2 screenPosition);

private:
    static void Send(SedgeEngine::GameObject* target, const char* message);
};

// Declares the rooms layer's script classes into its image (once).
void RegisterRooms(sr::Image* image);
}  // namespace Rooms
