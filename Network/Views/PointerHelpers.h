#pragma once
// Components that change UI text colours as the pointer comes and goes or a toggle
// switches, one that holds a scrolling parent still while pressed, and gizmo shapes
// by number for marking places in a scene.
#include "Packages/UI/EventSystem/EventSystem.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine::UI
{
struct Graphic;
struct Toggle;
struct ScrollRect;
}

namespace Rooms
{
struct HoverTextColor : SedgeEngine::MonoBehaviour, SedgeEngine::EventSystems::IPointerEnterReceiver,
                        SedgeEngine::EventSystems::IPointerExitReceiver
{
    SedgeEngine::UI::Graphic* graphic = nullptr;
    SedgeEngine::Color IdleColor{1, 1, 1, 1};
    SedgeEngine::Color PointedColor{0, 0, 0, 1};

    void Start();
    void ReceivePointerEnter(SedgeEngine::EventSystems::PointerEventRecord*) override;
    void ReceivePointerExit(SedgeEngine::EventSystems::PointerEventRecord*) override;
};

struct ToggleTextColors : SedgeEngine::MonoBehaviour, SedgeEngine::EventSystems::IPointerEnterReceiver,
                          SedgeEngine::EventSystems::IPointerExitReceiver
{
    SedgeEngine::UI::Toggle* toggle = nullptr;
    SedgeEngine::UI::Graphic* graphic = nullptr;
    SedgeEngine::Color IdleOnColor{1, 1, 1, 1};
    SedgeEngine::Color IdleOffColor{0, 0, 0, 1};
    SedgeEngine::Color PointedOnColor{0, 0, 0, 1};
    SedgeEngine::Color PointedOffColor{0, 0, 0, 1};
    bool pointerInside = false;
    SedgeEngine::Events::EventAction<bool>* valueChanged = nullptr;

    void OnEnable();
    void OnDisable();
    void ReceivePointerEnter(SedgeEngine::EventSystems::PointerEventRecord*) override;
    void ReceivePointerExit(SedgeEngine::EventSystems::PointerEventRecord*) override;
    void OnValueChanged(bool on);
    void Apply(bool on);
};

// The parent it suspends is the nearest scroll view: its motion stops while pressed.
struct PressSuspendsParent : SedgeEngine::MonoBehaviour, SedgeEngine::EventSystems::IPointerDownReceiver,
                             SedgeEngine::EventSystems::IPointerUpReceiver
{
    SedgeEngine::UI::ScrollRect* target = nullptr;

    void Start();
    void ReceivePointerDown(SedgeEngine::EventSystems::PointerEventRecord*) override;
    void ReceivePointerUp(SedgeEngine::EventSystems::PointerEventRecord*) override;
};

struct GizmoShapes
{
    // 0 wire sphere, 1 solid sphere (radius size / 2), 2 wire cube, 3 solid cube (edge size); others only set the colour.
    static void Draw(int32_t shape, SedgeEngine::Vector3 position, SedgeEngine::Color color, float size);
};

void RegisterPointerHelpers(sr::Image* image);
}
