#pragma once
// GUILayer: the component that makes a camera show the legacy GUI elements.
// The camera's GUI step asks it to draw every registered element on a layer of
// the camera's culling mask, lowest local z first; scripts ask it which element
// lies under a screen position.
#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class GUIElement;
struct ShaderPassContext;

class GUILayer : public Behaviour
{
    DECLARE_OBJECT_CLASS(GUILayer, Behaviour)
public:
    GUILayer(MemLabelId label, ObjectCreationMode mode);
    ~GUILayer() override;

    // A layer needs no per-frame work of its own.
    void JoinUpdateManagers() override {}
    void LeaveUpdateManagers() override {}

    // Applies the queued element requests, then draws the elements whose
    // layer is in cullingMask over the camera's pixel rectangle.
    void RenderGUILayer(uint32_t cullingMask, ShaderPassContext& context, const Rectf& cameraRect);
    // The topmost element under the screen position, or null. Elements on
    // layer 2 are never hit; queued requests are not applied here.
    GUIElement* HitTest(const Vector2f& screenPosition);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();
};
