/*
 * Binds the hit test of a GUILayer, turning a script's screen position into a 2D test and the
 * result into its script object.
 */
#include "Bindings/GUILayerBindings.h"

#include "Runtime/Camera/GUIElement.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
ScriptingObjectPtr GUILayer_HitTest_Injected(ScriptingObjectPtr self, Vector3f* screenPosition)
{
    GUILayer& layer = SelfOrRaise<GUILayer>(self);
    NotNullOrRaise(screenPosition, "screenPosition");
    // Only x and y count; z is dropped.
    return ScriptingWrapperFor(layer.HitTest(Vector2f(screenPosition->x, screenPosition->y)));
}
}

void RegisterBindings_SedgeEngine_GUILayer()
{
    AddInternalCall("SedgeEngine.GUILayer::HitTest_Injected", &GUILayer_HitTest_Injected);
}
