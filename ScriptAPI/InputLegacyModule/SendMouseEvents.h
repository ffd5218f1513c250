#pragma once
// SedgeEngine.SendMouseEvents: once per frame the engine has it find what the
// pointer is over in three slots (legacy GUI element, 3D physics, 2D physics)
// and send the pointer messages to those game objects.
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Geometry.h"

namespace SedgeEngine
{
// The legacy GUI elements and the camera component that hit-tests them (classes
// of the core module).
struct GUIElement : Behaviour
{
};

struct GUILayer : Behaviour
{
    // The nearest element under the screen point, or null.
    GUIElement* HitTest(Vector3 screenPosition);
};

// What one slot hit, and through which camera.
struct HitInfo
{
    GameObject* target;
    Behaviour* camera;

    // Sends `name` to the target; a missing receiver is no error.
    void SendMessage(System::String* name) const;
    // Both the target and the camera exist as engine objects.
    static bool op_Implicit(HitInfo exists);
    static bool Compare(HitInfo lhs, HitInfo rhs);
};

// One ray per camera into the 3D or 2D physics world: the game object hit
// (its rigid body's when it has one), or null.
struct CameraRaycastHelper : System::Object
{
    static GameObject* RaycastTry(Camera* cam, Ray ray, float distance, int32_t layerMask);
    static GameObject* RaycastTry2D(Camera* cam, Ray ray, float distance, int32_t layerMask);
};

struct SendMouseEvents : System::Object
{
    enum : int32_t { kSlotCount = 3 };

    static inline bool mouseUsed;
    static inline sr::Array<HitInfo>* lastHits;
    static inline sr::Array<HitInfo>* pressedHits;
    static inline sr::Array<HitInfo>* currentHits;
    static inline sr::Array<Camera*>* cameraCache;

    static void StaticConstructor();
    // A GUI handler used this frame's event: the next dispatch casts no rays.
    static void SetMouseMoved();
    // The frame's dispatch, called by the engine with `skipTextureCameras` 1.
    static void DoSendMouseEvents(int32_t skipTextureCameras);
    // Sends slot i's messages for this frame's hit.
    static void SendEvents(int32_t i, HitInfo hit);
};

void RegisterSendMouseEvents(sr::Image* image);
}
